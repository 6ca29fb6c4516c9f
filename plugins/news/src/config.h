#pragma once
// The "Feed Sources" dialog of the news plug-in: which catalogue sites the feeds show,
// in which order, and how many messages of each.
#include "ndxplugin/plugin.h"
#include "plat/dialog.h"

namespace ndx::news {

class CNDXNews;

constexpr int IDD_FEED_SOURCES = 2000;
constexpr int IDC_SITE_TREE = 2000;
constexpr int IDC_CHOSEN_LIST = 2001;
constexpr int IDC_UP = 2003;
constexpr int IDC_DOWN = 2004;
constexpr int IDC_FEEDS_NUM = 2005;
constexpr int IDC_ADD = 3;
constexpr int IDC_REMOVE = 4;

class CConfig : public plat::Dialog {
public:
    CConfig(CNDXNews& plugin, INDXServices* services);

    bool OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(plat::DataExchange& dx) override;

    void OnAdd();
    void OnRemove();
    void OnUp();
    void OnDown();

    plat::TreeView* m_tree = nullptr;
    plat::ListView* m_list = nullptr;

private:
    void MoveSelected(int delta);
    std::string Value(const std::string& name) const;

    CNDXNews& m_plugin;
    INDXServices* m_srv;
};

// Runs the dialog modally; IDOK or IDCANCEL.
int RunFeedSourcesDialog(CNDXNews& plugin, INDXServices* services);

} // namespace ndx::news
