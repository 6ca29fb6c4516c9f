#pragma once
// "XMLTV": how the guide service runs an outside XMLTV grabber (program, country, days,
// command line, priority, an optional script afterwards and the import plug-in). Edits
// only the profile section "EPG".
#include <string>
#include <utility>
#include <vector>

#include "plat/dialog/dialog.h"

class CXMLTV : public plat::Dialog {
public:
    static constexpr int IDD = 177;
    static constexpr int IDC_APP = 1311;
    static constexpr int IDC_BROWSE_APP = 1429;
    static constexpr int IDC_COUNTRY = 1034;
    static constexpr int IDC_DAYS = 1310;
    static constexpr int IDC_PARAMS = 1322;
    static constexpr int IDC_PARAMS_MENU = 1418;
    static constexpr int IDC_PRIORITY = 1035;
    static constexpr int IDC_RUN_SCRIPT = 1312;
    static constexpr int IDC_SCRIPT = 1313;
    static constexpr int IDC_BROWSE_SCRIPT = 1428;
    static constexpr int IDC_SCRIPT_MENU = 1419;
    static constexpr int IDC_IMPORT = 1324;
    static constexpr int IDC_BROWSE_IMPORT = 1430;
    // Commands of the two placeholder menus.
    enum { ID_CONFIG = 32801, ID_DAYS, ID_EPG_FILE, ID_SOURCE_FILE, ID_DEST_FILE };

    static plat::DialogTemplate Template();
    CXMLTV();
    bool OnInitDialog() override;
    void OnOK() override;
    void OnParamsMenu();
    void OnScriptMenu();
    void OnRunScript();
    void OnBrowse(int button);

    // The country table shown (display name, grabber name).
    std::vector<std::pair<std::string, std::string>> m_arGrabbers;
};
