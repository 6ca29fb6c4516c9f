#pragma once
// The scanner's pure rules: row labels, what a scanned service becomes, the analogue
// auto-tune table and tuned list built from the dialog's lists, and service types read
// from a service description table section.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tv/ChannelModel.h"

enum : int32_t { kTypeAnalog = 0, kTypeATSC = 3, kTypeDVBT = 4, kTypeDVBS = 5, kTypeDVBC = 6 };
// Polarisations a satellite scan asks for (the tune request's values).
enum : int32_t { kPolarHorizontal = 1, kPolarVertical = 2 };
inline bool IsDigitalType(int32_t type) { return type != kTypeAnalog; }
inline bool IsDVBType(int32_t type) { return type != kTypeAnalog && type != kTypeATSC; }

// Column 0 of an analogue row: the channel, or above 10000 a frequency in MHz.
std::string AnalogLabel(int32_t value);
// Column 0 of a digital row: ATSC "57  D7-1", DVB "3  D3-1025 28106".
std::string DigitalLabel(int32_t deviceType, const CDgChan& c, int32_t value);

// The record of DVB service i (from 1) of the k-th scanned frequency; null when the Type
// filter (0 all) drops it. The service type rides in the high 16 bits of the service word
// when known; typed services other than the filter's are dropped.
struct CScannedService {
    int32_t nNetId = -1;
    int32_t nTransId = -1;
    int32_t nServiceWord = 0;  // (type << 16) | service id
    std::string sName;
};
std::unique_ptr<CDgChan> MakeDVBRecord(const CScannedService& s, int32_t k, int32_t i, int32_t freq, int32_t band,
                                       int32_t typeFilter);
std::unique_ptr<CDgChan> MakeATSCRecord(int32_t physical, int32_t i, int32_t major, int32_t minor,
                                        const std::string& name, int32_t input);

// Service id -> service type of one service description table section (table 0x42/0x46);
// services without a service descriptor are absent.
std::map<int32_t, int32_t> ServiceTypesFromSdt(const std::vector<uint8_t>& section);

// The "AutoTune" table: one entry per channel from 1 to max (the reader takes position i as
// channel i + 1, so channels below min are written as 0), each the first found entry of
// the channel that was not set by hand. Empty for ranges of 1000 channels or more (an FM
// range counted in hertz), which no table describes.
CChansArray BuildAutoTuneTable(const CChansArray& found, int32_t min, int32_t max);
// Tuned_<n>.xml of an analogue tuner: the found channels, hand-set frequencies applied.
CChansArray BuildTunedList(const CChansArray& found, const CChansArray& custom);
// Position of the channel in the list, or -1.
int FindChannel(const CChansArray& list, int32_t channel);
