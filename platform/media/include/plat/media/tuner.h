#pragma once
// Digital tuning: tune requests by network code, tuner faces with signal statistics, the
// virtual tuner filter and the "MPEG-2 Sections and Tables" filter that reads whole
// tables out of the transport stream it is given.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/media/graph.h"
#include "plat/media/mpegts.h"

namespace plat {

// Network codes of the tuning spaces.
constexpr int32_t kNetworkCodeAtscAntenna = 3;
constexpr int32_t kNetworkCodeAtscCable = 5;
constexpr int32_t kNetworkCodeDvbT = 21;
constexpr int32_t kNetworkCodeDvbS = 22;
constexpr int32_t kNetworkCodeDvbC = 23;

// Polarisations of satellite locators.
constexpr int32_t kPolarisationNotSet = 0;
constexpr int32_t kPolarisationHorizontal = 1;
constexpr int32_t kPolarisationVertical = 2;
constexpr int32_t kPolarisationLeft = 3;
constexpr int32_t kPolarisationRight = 4;

// A tune request: ATSC by physical channel (and major/minor), DVB by locator.
struct TuneRequest {
    int32_t networkCode = kNetworkCodeDvbT;
    int64_t frequencyKHz = -1;   // carrier frequency (DVB locator; ATSC: from the physical channel when -1)
    int32_t bandwidthMHz = -1;
    int32_t symbolRate = -1;
    int32_t modulation = -1;
    int32_t onid = -1, tsid = -1, sid = -1;
    int32_t physicalChannel = -1, majorChannel = -1, minorChannel = -1;
    // Satellite: the locator's polarisation (kPolarisation*) and the tuning space's LNB
    // oscillators and switch frequency (kHz; -1: a universal LNB's).
    int32_t polarisation = kPolarisationNotSet;
    int64_t lnbLowKHz = -1, lnbHighKHz = -1, lnbSwitchKHz = -1;
};

// The universal LNB: 9.75 GHz below the switch frequency, 10.6 GHz from it on.
constexpr int64_t kUniversalLnbLowKHz = 9750000;
constexpr int64_t kUniversalLnbHighKHz = 10600000;
constexpr int64_t kUniversalLnbSwitchKHz = 11700000;
// The intermediate frequency band an LNB hands to the tuner.
constexpr int64_t kSatelliteIfLowKHz = 950000;
constexpr int64_t kSatelliteIfHighKHz = 2150000;

// Intermediate frequency (kHz) of a satellite request through its LNB values; -1 when the
// LNB cannot bring the frequency into the tuner's band.
int64_t satelliteIntermediateKHz(const TuneRequest& request, bool* highBand = nullptr);

// Centre frequency in kHz of an ATSC physical channel (US antenna or cable plan); -1 when
// out of range.
int64_t atscChannelFrequencyKHz(int32_t physicalChannel, bool cable);

struct SignalStatistics {
    bool present = false;
    bool locked = false;
    int32_t strength = 0;   // 0..100
    int32_t quality = 0;    // 0..100
};

class DigitalTuner : public virtual Object {
public:
    // Tunes; S_OK once the request is taken (the lock follows within the device's time),
    // E_INVALIDARG for a request without a frequency.
    virtual HResult tune(const TuneRequest& request) = 0;
    virtual HResult currentRequest(TuneRequest* request) = 0;
    virtual HResult signalStatistics(SignalStatistics* stats) = 0;
};

// The section reader. A whole table is every section (0..last) of one version and table
// id extension. Sections with a bad CRC or cut short are never returned.
class Mpeg2Data : public virtual Object {
public:
    // Waits up to timeoutMs for a whole table by PID and table id; VFW_E_TIMEOUT when none
    // came, E_ABORT when cancelled.
    virtual HResult getTable(uint16_t pid, uint8_t tableId, int32_t timeoutMs, std::vector<ts::Bytes>* sections) = 0;
    // Ends every waiting request with E_ABORT and forgets what was collected (a new tune).
    virtual void cancelRequests() = 0;
};

extern const Guid CLSID_Mpeg2Sections;    // "MPEG-2 Sections and Tables"
extern const Guid CLSID_VirtualTuner;     // virtual digital tuner
extern const Guid KSCATEGORY_BDA_TRANSPORT_INFORMATION;

// Makes the section filter (input pin "In", transport stream).
Ref<Filter> createSectionsFilter();

// Makes a virtual digital tuner playing the multiplexes of a scan-table file at bitrate
// (0: no padding) with its output pin "MPEG2 Transport"; null when the file cannot be read.
// Pacing follows the suite's clock (plat/base/testclock.h). systems lists the delivery
// systems the tuner receives (as the file names them, e.g. "DVBT"); the multiplexes of any
// other system give no signal. Empty: every system of the file.
Ref<Filter> createVirtualTuner(const std::string& scanTablePath, uint64_t bitrate, std::string friendlyName = "",
                               std::vector<std::string> systems = {});

struct MediaDevice;
// The capture or tuner filter of a catalogue device: virtual devices are made from their
// options, the machine's own through createHardwareDeviceFilter (devices.h); E_INVALIDARG
// for a virtual device whose options do not work (a missing scan table).
HResult createDeviceFilter(const MediaDevice& device, Ref<Filter>* out);
// Why a catalogue device cannot be made (a virtual tuner's scan table that cannot be
// used, with its reason); empty when nothing is known against it.
std::string deviceProblem(const MediaDevice& device);

} // namespace plat
