#pragma once
// The General page: the shell's screen design, remote-control plug-in, window and
// full-screen behaviour, rectangles, screen saver, fade, online-gallery switches and the
// language of the program strings (values of the profile section "Settings").
#include <functional>
#include <string>
#include <vector>

#include "pages/ConfigPage.h"

// Loads an IR plug-in library (when IsTrustedPluginLibrary allows it) and asks its
// identifier and description; false when it does not load, lacks GetIRPluginInfo or
// answers false. No other export is called.
bool QueryIRPlugin(const std::string& installFolder, const std::string& path, std::string& id, std::string& desc);

class CGeneral : public CConfigPage {
public:
    static constexpr int IDD = 156;
    enum {
        IDC_DESIGN = 1220, IDC_FADE = 1232, IDC_REMOTE = 1433, IDC_FULLSCREEN = 1233,
        IDC_FULL_LEFT = 1214, IDC_FULL_TOP = 1215, IDC_FULL_WIDTH = 1216, IDC_FULL_HEIGHT = 1217,
        IDC_DES_LEFT = 1225, IDC_DES_TOP = 1226, IDC_DES_RIGHT = 1227, IDC_DES_BOTTOM = 1228,
        IDC_SCREENSAVER = 1345,
        IDC_FULL_CURSOR = 1235, IDC_FULL_ONECLICK = 1234, IDC_FULL_FOLLOW = 1208, IDC_FULL_MENUFOLLOW = 1221,
        IDC_FULL_TASKBAR = 1223, IDC_FULL_SYSMENU = 1236,
        IDC_APP_LEFT = 1210, IDC_APP_TOP = 1211, IDC_APP_WIDTH = 1212, IDC_APP_HEIGHT = 1213,
        IDC_WIN_CURSOR = 1239, IDC_WIN_ONECLICK = 1209, IDC_WIN_FOLLOW = 1219, IDC_WIN_MENUFOLLOW = 1222,
        IDC_WIN_TASKBAR = 1224, IDC_WIN_SYSMENU = 1237,
        IDC_LANGUAGE = 1229, IDC_LANG_EDIT = 1014, IDC_LANG_ADD = 1015, IDC_LANG_DELETE = 1016,
        IDC_SEND_MUSIC = 1230, IDC_SEND_MOVIE = 1231, IDC_WIZARD = 1013, IDC_APPLY = 1012,
    };
    static plat::DialogTemplate Template();

    explicit CGeneral(plat::WindowHandle parent);
    bool OnInitDialog() override;
    void OnOK() override { Save(); }

    void Load();
    void Save();
    void ListDesigns();
    void ListLanguages();
    void FindIRPlugins(const std::string& installFolder);
    void OnLanguageChanged();
    void OnEditLanguage();
    void OnAddLanguage();
    void OnDeleteLanguage();
    void OnCursorRule(bool full);

    // Design entries: the value "Design" takes for each item of the design list.
    std::vector<std::string> m_designValues;
    std::string m_sDefaultDesign;
    // Language entries, parallel.
    std::vector<std::string> m_langNames, m_langFiles;
    struct IRPlugin {
        std::string file, id, desc;
    };
    std::vector<IRPlugin> m_irPlugins;

    // Runs the main dialog's setup wizard (set by the main dialog).
    std::function<void()> m_fnRunWizard;
    // Folders (empty: the program's own; the install folder from the registry).
    std::string m_sInstallFolder;
    std::string m_sDataFolder;

private:
    void FillLanguageCombo();
    std::string InstallFolder() const;
};
