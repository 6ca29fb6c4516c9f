#pragma once
// The analogue auto-tune tables in the settings store: HKLM
// "SOFTWARE\Microsoft\TV System Services\TVAutoTune\TS<country>-<cable>" (cable 1 for a
// cable input, 0 for antenna). "AutoTune" holds consecutive 32-bit frequencies in Hz,
// position i for channel i + 1, 0 where no signal was found; every value named by a channel
// number in decimal holds a frequency set by hand. Every reader and writer of these tables goes through here.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tv/ChannelModel.h"

// The key path of a table.
std::string AutoTuneKeyPath(int country, bool cable);

// Empties array, then fills it from the table: with perChannel false from "AutoTune"
// (only channels with a frequency; flags 0), with perChannel true from the hand-set values
// (flags 1). A missing key leaves it empty.
void ReadAutoTune(CChansArray& array, int country, bool cable, bool perChannel);
// With perChannel false writes "AutoTune" from every entry's frequency in array order;
// with perChannel true replaces the hand-set values by the entries whose flag bit 0 is
// set. The key must exist unless createKey (the tuner's own scan creates it); false when
// it does not or the store cannot be written.
bool WriteAutoTune(const CChansArray& array, int country, bool cable, bool perChannel, bool createKey = false);

// One hand-set value: written (the key made when missing), or deleted without frequency.
bool WriteAutoTuneValue(int country, bool cable, int channel, std::optional<uint32_t> frequency);

// The table as frequencies by position (channel = position + 1).
std::vector<uint32_t> ReadAutoTuneFrequencies(int country, bool cable);
bool WriteAutoTuneFrequencies(const std::vector<uint32_t>& frequencies, int country, bool cable, bool createKey = false);

// One record of the TV control's frequency table.
struct CAutoTuneEntry {
    int32_t nChannel = 0;
    int32_t nFreq = 0;
    bool bOverride = false;  // came only from a hand-set value
    bool operator==(const CAutoTuneEntry&) const = default;
};

// Empties table, then fills it with the stored channels ("AutoTune", zeros skipped) in
// channel order; with readOverrides each hand-set value then changes the frequency of its
// channel's stored record, or is appended with bOverride set. False when "AutoTune" could
// not be read.
bool ReadAutoTuneRegistry(std::vector<CAutoTuneEntry>& table, int country, bool cable, bool readOverrides);
// Index of the first record of the channel (only stored records unless all), or -1.
int FindFrequencyEntry(const std::vector<CAutoTuneEntry>& table, int channel, bool all);
