/*
 * Builds the web server's view of the guide from files in the data folder and keeps it until a
 * signature of its sources changes. GuideData::Get computes the signature, hands out the kept
 * snapshot while it matches, and otherwise runs BuildGuideSnapshot without holding the data lock
 * and swaps the result in. The order inside the build matters: guide channels are read before the
 * line-up, which may fall back on them, and the guide store is loaded before both lists are
 * trimmed.
 */
#include "guide_data.h"

#include <strings.h>
#include <sys/stat.h>

#include "guidestore/channellist.h"
#include "guidestore/guidemodel.h"
#include "plat/registry/profile.h"
#include "tv/CaptureDevices.h"
#include "tv/Lineups.h"
#include "tv/TvPaths.h"

namespace ndxweb {

// The pointer belongs to this snapshot, so a caller must hold the snapshot for as long as it uses
// the channel.
const CChannelTrans* GuideSnapshot::FindGuideChannel(const std::string& key) const {
    for (const auto& c : guide)
        if (c->m_Channel.m_sId.size() == key.size() && strcasecmp(c->m_Channel.m_sId.c_str(), key.c_str()) == 0)
            return c.get();
    return nullptr;
}

std::string GuidePaths::LineupsPath(const std::string& deviceFolder) const {
    return dataFolder + "/Guide/Tuners/" + MakeSafeFileNameCopy(deviceFolder) + "/lineups.xml";
}

std::shared_ptr<const GuideSnapshot> BuildGuideSnapshot(const GuidePaths& paths, const std::string& lineupName,
                                                        int viewCapIndex) {
    auto snap = std::make_shared<GuideSnapshot>();
    snap->deviceOrder.fill(-1);
    snap->lineupName = lineupName;

    std::vector<CCaptureDef> defs;
    ReadCaptureDefs(paths.CapDefsPath(), defs);
    // Sorts the definitions by their number without a sort: slot n holds the index of the first
    // definition numbered n. With numbers 3, 1, 3 slot 1 gets index 1 and slot 3 gets index 0, so
    // deviceOrder becomes 1, 0, -1 and so on. A repeated number or one outside 0 to 9 leaves its
    // definition out of the order, though its names stay listed.
    std::array<int, 10> byNumber;
    byNumber.fill(-1);
    for (size_t i = 0; i < defs.size(); ++i) {
        snap->deviceNames.push_back(defs[i].m_sDisplayName);
        snap->deviceFolders.push_back(defs[i].m_sDeviceName);
        const int number = defs[i].m_nRecPriority;
        if (number >= 0 && number <= 9 && byNumber[static_cast<size_t>(number)] < 0)
            byNumber[static_cast<size_t>(number)] = static_cast<int>(i);
    }
    size_t used = 0;
    for (int idx : byNumber)
        if (idx >= 0)
            snap->deviceOrder[used++] = idx;
    std::string deviceFolder;
    // An index outside the definitions leaves the folder empty, which skips the line-up file
    // below.
    if (viewCapIndex >= 0 && static_cast<size_t>(viewCapIndex) < defs.size())
        deviceFolder = defs[static_cast<size_t>(viewCapIndex)].m_sDeviceName;

    ndx::ReadChannelList(paths.ChannelListPath(), snap->guide);
    ndx::ApplyLogoMap(paths.LogoMapPath(), paths.ImagesFolder(), snap->guide);
    // Without guide channels nothing tells which line-up channels have guide data: the
    // line-up stays whole.
    const bool filterLineup = !snap->guide.empty();

    bool haveLineup = false;
    if (!deviceFolder.empty()) {
        CLineupArray lineups;
        if (ReadLineupsFile(paths.LineupsPath(deviceFolder), lineups) && !lineups.empty()) {
            const CLineupData* chosen = &lineups.front();
            for (const auto& l : lineups)
                if (l.m_sName == lineupName) {
                    chosen = &l;
                    break;
                }
            for (const auto& c : *chosen->m_pChannels)
                snap->lineup.push_back(c->m_Channel);
            haveLineup = !snap->lineup.empty();
        }
    }
    // Also reached when the chosen line-up exists but has no channels. The copies are made before
    // guide channels are dropped, so they go through the trimming below too.
    if (!haveLineup)
        for (const auto& c : snap->guide)
            snap->lineup.push_back(c->m_Channel);

    if (!snap->guide.empty()) {
        LoadGuideStore(snap->guide, paths.StorePath());
        // Runs from the back so that an erase does not shift the channels still to be checked.
        for (size_t i = snap->guide.size(); i-- > 0;)
            if (snap->guide[i]->m_arProgs.empty())
                snap->guide.erase(snap->guide.begin() + static_cast<long>(i));
    }
    // The line-up keeps only channels whose guide key is a guide channel's id (exactly).
    if (!filterLineup)
        return snap;
    // If the store left no guide channel with programmes, nothing matches here and the line-up
    // ends up empty.
    std::vector<CChannelData> kept;
    for (auto& c : snap->lineup) {
        bool found = false;
        for (const auto& g : snap->guide)
            if (g->m_Channel.m_sId == c.GuideKey()) {
                found = true;
                break;
            }
        if (found)
            kept.push_back(std::move(c));
    }
    snap->lineup = std::move(kept);
    return snap;
}

namespace {

// A missing file has a stamp of its own, so its appearing or vanishing changes the signature. The
// inode tells a file replaced by another of the same size and time.
std::string fileStamp(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return "-|";
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
           std::to_string(st.st_size) + ":" + std::to_string(st.st_ino) + "|";
}

} // namespace

// Hands back the two settings it read, so that the build uses the same values the signature was
// made from.
std::string GuideData::Signature(std::string& lineupName, int& viewCapIndex) const {
    lineupName = plat::appProfile().getString("Settings", "CurLineup", "Default");
    viewCapIndex = plat::appProfile().getInt("Settings", "ViewCapIndex", 0);
    std::string sig = lineupName + "|" + std::to_string(viewCapIndex) + "|";
    sig += fileStamp(paths_.StorePath());
    sig += fileStamp(paths_.ChannelListPath());
    sig += fileStamp(paths_.CapDefsPath());
    std::vector<CCaptureDef> defs;
    ReadCaptureDefs(paths_.CapDefsPath(), defs);
    if (viewCapIndex >= 0 && static_cast<size_t>(viewCapIndex) < defs.size())
        sig += fileStamp(paths_.LineupsPath(defs[static_cast<size_t>(viewCapIndex)].m_sDeviceName));
    return sig;
}

std::shared_ptr<const GuideSnapshot> GuideData::Get(bool force) {
    std::string name;
    int view = 0;
    const std::string sig = Signature(name, view);
    {
        std::lock_guard lock(m_);
        if (!force && !stale_ && snap_ && sig == signature_)
            return snap_;
    }
    // Callers that need a reload queue here; m_ stays free during the build, so callers whose
    // signature still matches get the old snapshot at once.
    std::lock_guard reload(reload_);
    {
        std::lock_guard lock(m_);
        if (!force && !stale_ && snap_ && sig == signature_)
            return snap_;  // another request reloaded meanwhile
        // Cleared before the build, not after it: an Invalidate that arrives while the files are
        // being read sets it again and the next Get reloads.
        stale_ = false;
    }
    auto fresh = BuildGuideSnapshot(paths_, name, view);
    std::lock_guard lock(m_);
    snap_ = fresh;
    // This signature was taken before the files were read, so a change to a stamped file during
    // the build shows as a difference at the next Get.
    signature_ = sig;
    ++reloads_;
    return snap_;
}

void GuideData::Invalidate() {
    std::lock_guard lock(m_);
    stale_ = true;
}

int GuideData::ReloadCount() const {
    std::lock_guard lock(m_);
    return reloads_;
}

} // namespace ndxweb
