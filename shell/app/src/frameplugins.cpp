// The frame's plug-in list and feed maps, read at start-up.
#include "app/mainframe.h"
#include "plat/base/paths.h"
#include "store/feeds.h"

void CMainFrame::LoadPlugins() {
    // 1. Each handler unloads its plug-in as it goes.
    m_arPlugins.clear();
    // 2.-3.
    m_arPlugins = ReadPluginList(plat::joinPath(m_sDataFolder.empty() ? plat::dataFolder() : m_sDataFolder, "Plugins.xml"));
}

void CMainFrame::LoadFeeds() {
    CFeedMaps maps;
    maps.Load(plat::joinPath(m_sDataFolder.empty() ? plat::dataFolder() : m_sDataFolder, "Feeds.xml"));
    m_feedMaps.clear();
    for (auto& m : maps) m_feedMaps.push_back(std::move(m));
}

void CMainFrame::OpenWebAddress(const std::string& url) {
    m_pWebProvider = std::make_unique<CWebProvider>(this);
    const bool rss = m_pWebProvider->IsRssFeed(url);
    m_pWebProvider->OpenWebPlace(url, rss);
}
