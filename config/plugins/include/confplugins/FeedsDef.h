#pragma once
// The Feeds Assignment dialog: which feeds of the registered plug-ins fill the feed
// placeholders of the chosen design, in which order, at which update rate and for how many
// updates each. OK writes "Feeds.xml"; Cancel discards every change.
#include <memory>
#include <string>
#include <vector>

#include "plat/dialog/dialog.h"
#include "plat/xml/dom.h"
#include "store/feeds.h"
#include "store/plugins.h"

// One feed a plug-in offers: a "feedview" of its design file.
struct CFeedView {
    std::string m_sId;
    std::string m_sDesc;
    int m_nUpdateRate = 0;  // milliseconds
};

struct CPluginFeeds {
    std::unique_ptr<CPluginRec> m_pRec;
    std::vector<CFeedView> m_feeds;
};

class CPluginFeedsRecs : public std::vector<std::unique_ptr<CPluginFeeds>> {
public:
    // Key of the first plug-in of that id offering a feed of that id (plug-in position
    // * 1000 + feed position); -1 when none.
    int FindFeed(std::string_view pluginId, std::string_view feedId) const;
};

// A feed placeholder of the design: the id of a panel's feed.
using CFeedLoc = std::string;

class CFeedsDef : public plat::Dialog {
public:
    static constexpr int IDD = 178;
    enum {
        IDC_TREE = 1346, IDC_AVAILABLE = 1131, IDC_SELECTED = 1132, IDC_ADD = 1142, IDC_REMOVE = 1472,
        IDC_UP = 1017, IDC_DOWN = 1018, IDC_RATE = 1210, IDC_UPDATES = 1211,
    };
    static plat::DialogTemplate Template();

    CFeedsDef(std::string installFolder, std::string dataFolder);
    bool OnInitDialog() override;
    void OnOK() override;

    // The feeds of a plug-in: the "feedview" elements of its design file.
    static void LoadPluginFeeds(const CPluginRec& rec, std::vector<CFeedView>& feeds);
    // The files a design file includes ("include" elements' "file"), appended to files.
    static void FindIncludes(const std::string& designFile, std::vector<std::string>& files);
    // The placeholders of one file: feeds of the panels of its styles, then of its views.
    void ScanDesignFile(const std::string& file);
    // The first feed of each panel directly below a style or view.
    void AddPlaceholders(const plat::xml::Node& owner);

    void FillFeedLists();
    void UpdateButtons();
    void OnAdd();
    void OnRemove();
    void OnMoveUp() { OnMove(-1); }
    void OnMoveDown() { OnMove(1); }
    void OnMove(int delta);
    void OnSelectedClick();
    void OnUpdateRateChange();
    void OnUpdatesChange();

    CFeedMaps m_maps;
    CPluginFeedsRecs m_plugins;
    std::vector<CFeedLoc> m_placeholders;  // first occurrence kept

private:
    CFeedMap* CurrentMap() const;
    std::string CurrentPlaceholder() const;
    const CFeedView* FeedOfKey(int key, const CPluginFeeds** plugin = nullptr) const;
    void AddRow(int list, int row, int key);
    int Selected(int list) const;

    std::string m_sInstallFolder;
    std::string m_sDataFolder;
    bool m_bFilling = false;
};
