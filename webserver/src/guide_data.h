#pragma once
// The guide as the web server's pages see it: the line-up channels in use, the guide
// channels with their programmes and the capture devices. A reload builds a new snapshot
// and swaps it in whole under one lock; a page holds its snapshot for as long as it
// needs it, so a reload never frees what a page still reads.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "records/records.h"

namespace ndxweb {

struct GuideSnapshot {
    std::vector<CChannelData> lineup;     // channels of the line-up in use
    CChannelTransArray guide;             // guide channels with programmes (none empty)
    std::vector<std::string> deviceNames; // capture definitions' names by index
    std::vector<std::string> deviceFolders; // their device (folder) names by index
    std::string lineupName;               // the line-up named in the settings
    std::array<int, 10> deviceOrder{};    // capture definition indexes in device order, -1 ends

    // The guide channel of a line-up channel's guide key (without regard to case).
    const CChannelTrans* FindGuideChannel(const std::string& key) const;
};

// Where the stores are read from.
struct GuidePaths {
    std::string dataFolder;
    std::string StorePath() const { return dataFolder + "/Guide/Data/EpgData.db"; }
    std::string ChannelListPath() const { return dataFolder + "/Guide/Data/channels.xml"; }
    std::string ImagesFolder() const { return dataFolder + "/Guide/Data/Images"; }
    std::string LogoMapPath() const { return ImagesFolder() + "/map.xml"; }
    std::string CapDefsPath() const { return dataFolder + "/TV/CapDefs.dat"; }
    std::string LineupsPath(const std::string& deviceFolder) const;
};

// Reads the stores into a new snapshot: capture definitions, guide channels, the line-up
// named lineupName of the viewed device (else its first; else the guide channels), the
// logos of the logo map, the guide store; channels without programmes are dropped and the
// line-up is trimmed to the channels that have guide data (kept whole when the channel
// list has no channel).
std::shared_ptr<const GuideSnapshot> BuildGuideSnapshot(const GuidePaths& paths, const std::string& lineupName,
                                                        int viewCapIndex);

class GuideData {
public:
    explicit GuideData(GuidePaths paths) : paths_(std::move(paths)) {}

    // The current snapshot, reloaded first when a source file or the line-up settings
    // changed since the last load (or force is set).
    std::shared_ptr<const GuideSnapshot> Get(bool force = false);
    // Marks the snapshot stale: the guide service wrote a new guide.
    void Invalidate();
    const GuidePaths& Paths() const { return paths_; }
    int ReloadCount() const;

private:
    std::string Signature(std::string& lineupName, int& viewCapIndex) const;

    GuidePaths paths_;
    mutable std::mutex m_;
    std::mutex reload_;  // one reload at a time; readers keep the old snapshot meanwhile
    std::shared_ptr<const GuideSnapshot> snap_;
    std::string signature_;
    bool stale_ = true;
    int reloads_ = 0;
};

} // namespace ndxweb
