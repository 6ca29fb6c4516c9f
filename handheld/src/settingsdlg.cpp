/*
 * Edits the stored server address and port. Opening fills both edits from the settings; OK passes
 * the two texts to WriteServer and ends the dialog with IDOK only when that succeeds.
 */
#include "settingsdlg.h"

#include "musctrldlg.h"
#include "musctrlsettings.h"

using namespace plat;

DialogTemplate CSettingsDlg::Template() {
    DialogTemplate t;
    t.id = IDD_SETTINGS;
    t.caption = "Settings";
    t.cx = 150;
    t.cy = 76;
    // The edit of the name ends at 6 + 138 = 144 and Cancel at 94 + 50 = 144, which leaves the
    // left margin of 6 on the right of the 150 wide dialog too.
    t.controls = {
        ltext(IDC_STATIC, "Server Name/IP:", 6, 6, 138, 8),
        editText(IDC_SERVER_NAME, 6, 16, 138, 12, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "Server Port:", 6, 32, 138, 8),
        editText(IDC_SERVER_PORT, 6, 42, 60, 12, ES_AUTOHSCROLL | WS_TABSTOP),
        defPushButton(IDOK, "OK", 40, 58, 50, 14, WS_TABSTOP),
        pushButton(IDCANCEL, "Cancel", 94, 58, 50, 14, WS_TABSTOP),
    };
    return t;
}

CSettingsDlg::CSettingsDlg() : Dialog(Template()) {}

bool CSettingsDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    setDlgItemText(IDC_SERVER_NAME, musctrl::Address(musctrl::kSettingsDefaultHost));
    setDlgItemText(IDC_SERVER_PORT, musctrl::Port());
    return true;
}

void CSettingsDlg::OnOK() {
    if (!musctrl::WriteServer(getDlgItemText(IDC_SERVER_NAME), getDlgItemText(IDC_SERVER_PORT))) {
        // Nothing was kept: the dialog stays open for another try or Cancel.
        messageBox(handle(), "The settings could not be saved.", "Settings", MB_OK | MB_ICONERROR);
        return;
    }
    EndDialog(IDOK);
}
