#pragma once
// The Media Catalogs page: per media module the catalogues the shell offers (name,
// folders, scanning and display options), edited in memory and written to
// "Catalogs.xml" by Apply; the catalogue options dialog.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pages/ConfigPage.h"
#include "store/catalogs.h"

// Deletes the shell's cached movie list of a catalogue:
// <data>/DataCache/Movies/<CleanFileName(name)>.dat; a missing file is no error.
void PurgeMovieCache(const std::string& dataFolder, const std::string& name);

// "Catalog Settings": one catalogue's name, extensions and options; the rows of general
// modules only for module 6. Writes into the record only on OK.
class CCatOptions : public plat::Dialog {
public:
    static constexpr int IDD = 157;
    enum {
        IDC_NAME = 1332, IDC_EXT = 1210, IDC_EXCLUDE = 1212, IDC_DISPLAY = 1220, IDC_QUEUE = 1230,
        IDC_SCAN_LABEL = 1340, IDC_SCAN = 1221, IDC_DIRIMAGE = 1231, IDC_INFO_LABEL = 1341, IDC_INFO = 1211,
        IDC_SHOWEXT = 1232, IDC_AUTOPLAY = 1233, IDC_SKIP_LABEL = 1342, IDC_SKIP = 1213, IDC_PROTECT = 1234,
        IDC_PASSWORD = 1215,
    };
    static plat::DialogTemplate Template();
    CCatOptions(int module, CCatRec& rec);
    bool OnInitDialog() override;
    void OnOK() override;
    void OnProtect();

private:
    int m_nModule;
    CCatRec& m_rec;
};

class CCatalogs : public CConfigPage {
public:
    static constexpr int IDD = 1267;
    enum {
        IDC_MODULE = 1330, IDC_LIST = 1334, IDC_PATHS = 1131, IDC_ADD = 1335, IDC_UPDATE = 1336, IDC_DELETE = 1337,
        IDC_ADD_PATH = 1338, IDC_REMOVE_PATH = 1339, IDC_CLEAR_PATHS = 1340, IDC_EDIT_INFO = 1341, IDC_APPLY = 1012,
    };
    static plat::DialogTemplate Template();

    explicit CCatalogs(plat::WindowHandle parent);
    ~CCatalogs() override;

    bool OnInitDialog() override;
    void OnOK() override { OnApply(); }
    void OnModuleCloseUp();
    void OnCatalogClick();
    void OnCatalogDblClk() { OnUpdate(); }
    void OnAdd();
    void OnUpdate();
    void OnDelete();
    void OnAddPath();
    void OnRemovePath();
    void OnClearPaths();
    void OnEditInfo();
    bool OnApply();

    // The catalogue module of the module list's current entry; null when there is none yet.
    CCatModule* CurrentModule() const;
    int CurrentEntry() const;

    std::unique_ptr<CCatModules> m_pModules;
    std::vector<std::string> m_arModuleIds;    // general modules of the menus file
    std::vector<std::string> m_arModuleNames;
    std::vector<std::string> m_arDeleted;      // names whose cache Apply purges
    std::string m_sDataFolder;  // empty: the user's data folder
    // Runs a catalogue options dialog (tests answer it); default: modally.
    std::function<int(CCatOptions&)> m_fnRunOptions;

private:
    int RunOptions(CCatOptions& dlg);
    bool CheckName(CCatRec& rec, int except);
    std::string PathFromFolders() const;
    void SetRow(int row, const CCatRec& rec, bool insert);
    void SelectRow(int row);
    int SelectedRow() const;
};
