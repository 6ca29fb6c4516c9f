// The programme guide in the shell's memory: the guide's channel list with every programme,
// the capture device's line-ups and the current channel list, loaded at start-up and again
// when the guide service reports a new guide.
#include <string>
#include <vector>

#include "app/mainframe.h"
#include "guidestore/channellist.h"
#include "guidestore/guidemodel.h"
#include "plat/base/paths.h"
#include "plat/registry/profile.h"
#include "shelltv/epgview.h"
#include "skin/htpcmenu.h"

namespace {

constexpr const char* kGuideChannelsLineup = "Guide Channels";

// The guide store read into the channels; every stored channel the list lacks is logged.
bool ReadGuideStore(CMainFrame& frame, CChannelTransArray& arr, const std::string& store) {
    std::vector<std::string> skipped;
    const bool ok = LoadGuideStore(arr, store, 81920, &skipped);
    for (const std::string& id : skipped)
        frame.LogMessage("Guide store: channel \"" + id + "\" is not in the channel list");
    return ok;
}

bool HasLineupKind(const CLineupArray& lineups, int32_t kind) {
    for (const CLineupData& l : lineups)
        if (l.m_nKind == kind) return true;
    return false;
}

}  // namespace

void CMainFrame::LoadGuideChannels(const std::string& path) {
    m_arGuideChannels.clear();
    // A list that does not load adds nothing; the logo map is always the shell's own.
    ndx::ReadChannelList(path, m_arGuideChannels);
    const std::string images = plat::joinPath(m_sDataFolder, "Guide/Data/Images");
    ndx::ApplyLogoMap(plat::joinPath(images, "map.xml"), images, m_arGuideChannels);
    m_nGuideChannels = static_cast<int>(m_arGuideChannels.size());
}

int CMainFrame::FindLineup(std::string_view name) const {
    for (size_t i = 0; i < m_arLineups.size(); ++i)
        if (m_arLineups[i].m_sName == name) return static_cast<int>(i);
    return 0;
}

void CMainFrame::LoadGuideData(const std::string& folder, const std::string& device, const std::string& lineup,
                               int32_t deviceType, int32_t tunedIndex) {
    const std::string store = plat::joinPath(folder, "Guide/Data/EpgData.db");
    LoadGuideChannels(plat::joinPath(folder, "Guide/Data/channels.xml"));

    m_pCurChannels = &m_arGuideChannels;
    if (!device.empty()) {
        m_arLineups = LoadLineups(device, deviceType, tunedIndex, m_arGuideChannels);
        if (!m_arLineups.empty()) {
            CLineupData& chosen = m_arLineups[static_cast<size_t>(FindLineup(lineup))];
            m_sCurLineup = chosen.m_sName;
            if (!chosen.m_pChannels->empty()) m_pCurChannels = chosen.m_pChannels.get();
        }
    }

    if (!m_arGuideChannels.empty()) {
        ReadGuideStore(*this, m_arGuideChannels, store);
        // Channels the store gave nothing are no part of the guide.
        for (size_t i = m_arGuideChannels.size(); i-- > 0;)
            if (m_arGuideChannels[i]->m_arProgs.empty())
                m_arGuideChannels.erase(m_arGuideChannels.begin() + static_cast<std::ptrdiff_t>(i));
    }
    m_nGuideChannels = static_cast<int>(m_arGuideChannels.size());
}

plat::LResult CMainFrame::OnGuideUpdated(plat::WParam wParam, plat::LParam lParam) {
    (void)lParam;
    if (wParam != 0) return 0;  // nothing new
    if (m_arGuideChannels.empty()) {
        LoadGuideChannels(plat::joinPath(m_sDataFolder, "Guide/Data/channels.xml"));
        if (!m_arGuideChannels.empty() && !HasLineupKind(m_arLineups, kLineupGuide)) {
            CLineupData guide;
            guide.m_nKind = kLineupGuide;
            guide.m_sName = kGuideChannelsLineup;
            for (const auto& c : m_arGuideChannels) {
                auto copy = std::make_unique<CChannelTrans>();
                copy->CopyFrom(*c);
                guide.m_pChannels->push_back(std::move(copy));
            }
            const bool haveFileLineup = HasLineupKind(m_arLineups, kLineupFile);
            m_arLineups.push_back(std::move(guide));
            if (!haveFileLineup) {
                m_pCurChannels = &m_arGuideChannels;
                m_sCurLineup = kGuideChannelsLineup;
                plat::appProfile().writeString("Settings", "CurLineup", m_sCurLineup);
            }
            if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->invalidate();
        }
    }
    if (!m_arGuideChannels.empty()) ReadGuideStore(*this, m_arGuideChannels, m_sGuideStore);
    m_nGuideChannels = static_cast<int>(m_arGuideChannels.size());
    if (m_nViewId == 2 && m_pEPGView && m_pEPGView->exists()) {
        m_pEPGView->invalidate();
        m_pEPGView->update();
    }
    return 0;
}
