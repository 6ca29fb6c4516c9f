/*
 * Reads and writes the guide's channel list and a device's line-ups, and builds line-up entries
 * from guide channels or from the channels a device has tuned.
 */
#include "tvcards/LineupFiles.h"

#include "guidestore/channellist.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "tv/TvPaths.h"

std::string GuideChannelsPath() { return plat::joinPath(plat::dataFolder(), "Guide/Data/channels.xml"); }

void LoadGuideChannels(CChannelTransArray& guide) { ndx::ReadChannelList(GuideChannelsPath(), guide); }

void LoadLineupFile(const std::string& deviceName, CLineupArray& lineups) {
    ReadLineupsFile(LineupsPath(deviceName), lineups);
}

bool SaveChannels(const std::string& deviceName, const CChannelTransArray& guide, const CLineupArray& lineups) {
    const std::string path = GuideChannelsPath();
    // The folder may not exist yet, so it is created before the writer opens the file.
    plat::makeFolders(plat::parentPath(path));
    ndx::CChannelListWriter w;
    bool ok = false;
    if (w.Open(path)) {
        for (const auto& c : guide) w.Add(c->m_Channel);
        ok = w.Close();
    }
    // SaveLineups stands first so that it runs even when writing the guide failed. The result is
    // true only if both succeeded.
    return SaveLineups(deviceName, lineups) && ok;
}

CChannelTrans& AppendGuideCopy(CChannelTransArray& lineup, const CChannelData& guide) {
    auto c = std::make_unique<CChannelTrans>();
    CopyGuideChannel(guide, c->m_Channel);
    lineup.push_back(std::move(c));
    // The array holds pointers, so this reference stays valid while the line-up grows, until that
    // entry is removed.
    return *lineup.back();
}

void AppendTunedToLineup(CChannelTransArray& lineup, const std::string& deviceName, int deviceType, int tunedIndex,
                         const CChannelTransArray& guide) {
    CChannelTransArray tuned;
    AppendTunedChannels(tuned, deviceName, deviceType, tunedIndex);
    for (auto& t : tuned) {
        const CChannelTrans* match = nullptr;
        // Only device type 0 is matched against the guide, by channel number, and the first match
        // wins. A tuned channel 7 is replaced by a copy of guide channel 7; without a match the
        // tuned entry itself moves into the line-up.
        if (deviceType == 0) {
            for (const auto& g : guide)
                if (g->m_Channel.m_nNumber == t->m_Channel.m_nNumber) {
                    match = g.get();
                    break;
                }
        }
        if (match)
            AppendGuideCopy(lineup, match->m_Channel);
        else
            lineup.push_back(std::move(t));
    }
}
