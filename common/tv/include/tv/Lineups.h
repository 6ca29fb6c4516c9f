#pragma once
// Channel line-ups of a capture device: the guide's channels, the named line-ups that the
// configuration program stores in lineups.xml, the channels the scanner tuned, or
// "Default".
#include "records/records.h"

#include <memory>
#include <string>
#include <vector>

enum : int32_t {
    kLineupTuned = 0,  // "Tuned Channels"
    kLineupGuide = 1,  // "Guide Channels" or "Default"
    kLineupFile = 2,   // a line-up of lineups.xml
};

struct CLineupData {
    int32_t m_nKind = kLineupFile;
    std::string m_sName;
    std::unique_ptr<CChannelTransArray> m_pChannels = std::make_unique<CChannelTransArray>();
};
using CLineupArray = std::vector<CLineupData>;

// Appends the line-ups of a lineups.xml (kind 2, in file order); false when the file is
// missing or not XML.
bool ReadLineupsFile(const std::string& path, CLineupArray& lineups);
// Writes lineups.xml in the configuration program's layout (CR LF lines, ISO-8859-1
// declaration, every text escaped; characters beyond ASCII as references). Atomic.
bool WriteLineupsFile(const std::string& path, const CLineupArray& lineups);
// The same for a device: <data>/Guide/Tuners/<safe device name>/lineups.xml, folders made.
bool SaveLineups(const std::string& deviceName, const CLineupArray& lineups);

// Copies a guide channel into a line-up entry: number, entry, connection, input number,
// capture device index, id, name, guide channel id, profile, digital number and
// sub-channel. The entry's minor number, FCC number, digital id, other name and affiliate
// stay as they were.
void CopyGuideChannel(const CChannelData& guide, CChannelData& entry);

// The channels the scanner tuned on input tunedIndex of a device, as line-up entries:
// analogue ones (deviceType 0) with id "Channel<number>" and the number (or, above 10000,
// the frequency in MHz) as name; digital ones with id "Channel<number>-<sub-channel>",
// the ATSC major and minor (type 3) or the transport stream and service id as digital
// number and sub-channel, and sub-channel x 100 + number - 100 as entry.
void AppendTunedChannels(CChannelTransArray& out, const std::string& deviceName, int32_t deviceType,
                         int32_t tunedIndex);

// The line-ups of a device, in this order: "Guide Channels" (when the guide has channels),
// the line-ups of its lineups.xml, "Tuned Channels" (when tunedIndex is not -1 and its
// tuned-channel file gives channels); or, when none of these gives one, "Default" with
// the guide's channels. deviceType is the capture device's type (0 analogue).
CLineupArray LoadLineups(const std::string& deviceName, int32_t deviceType, int32_t tunedIndex,
                         const CChannelTransArray& guideChannels);
