#pragma once
// The Plugins page: the registered plug-ins ("Plugins.xml"), their registration from a
// library, their settings dialogs and the Feeds Assignment dialog; and the Plugin
// Registration dialog that inspects a library.
#include <memory>
#include <string>

#include "pages/ConfigPage.h"
#include "plat/base/guid.h"
#include "store/plugins.h"

// The folder name of rec among the other records of list (rec itself is skipped): its
// name (or id when the name is blank) made safe for a file name, then "_1", "_2" ...
// appended while another record's folder has that name, ignoring case.
std::string MakePluginDirName(const CPluginRec& rec, const CPluginRecs& list);

// Dialog 172 "Plugin Registration".
class CPluginDef : public plat::Dialog {
public:
    static constexpr int IDD = 172;
    enum {
        IDC_LOCATION = 1210, IDC_NAME = 1211, IDC_DESC = 1212, IDC_VERSION = 1213,
        IDC_DESIGN = 1214, IDC_IMAGES = 1215, IDC_COPYRIGHT = 1216, IDC_BROWSE = 1103,
    };
    static plat::DialogTemplate Template();

    // rec null: add mode (a new record is made on OK, owned by the caller); else update
    // mode, and OK writes into rec.
    CPluginDef(CPluginRec* rec, std::string installFolder);
    bool OnInitDialog() override;
    void OnOK() override;
    void OnBrowse();
    // Loads the library and asks it for its self-description; fills the fields and the
    // class id on success; false (fields and class id unchanged) otherwise.
    bool InspectPlugin(const std::string& path, plat::Guid& clsid);

    CPluginRec* m_pRec = nullptr;
    std::unique_ptr<CPluginRec> m_pNewRec;  // add mode's record after OK
    plat::Guid m_clsid;
    bool m_bInspected = false;  // the shown fields come from a successful inspection

private:
    std::string m_sInstallFolder;
};

class CPlugins : public CConfigPage {
public:
    static constexpr int IDD = 1281;
    enum {
        IDC_LIST = 1467, IDC_CONFIGURE = 1385, IDC_SELECT_FEEDS = 1471, IDC_ADD = 1142,
        IDC_UPDATE = 1013, IDC_REMOVE = 1302, IDC_APPLY = 1012,
    };
    static plat::DialogTemplate Template();

    explicit CPlugins(plat::WindowHandle parent);
    bool OnInitDialog() override;
    void OnOK() override {}

    void OnListClick();
    void OnConfigurePlugin();
    void OnSelectFeeds();
    void OnAdd();
    void OnUpdate();
    void OnRemove();
    void OnApply();

    CPluginRecs m_plugins;
    // Folders (empty: the program's own).
    std::string m_sInstallFolder;
    std::string m_sDataFolder;

private:
    int SelectedRow() const;
    void SetRow(int row, const CPluginRec& rec, bool insert);
    void EnableSelectionButtons(bool on);
    std::string PluginsXml() const;
};
