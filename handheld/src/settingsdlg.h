#pragma once
// The settings dialog (131): the server's name or address and the web server's port.
#include "plat/dialog/dialog.h"

class CSettingsDlg : public plat::Dialog {
public:
    CSettingsDlg();
    static plat::DialogTemplate Template();

    // The edits show the stored Address (the settings' default host when none) and Port
    // ("8080" when none).
    bool OnInitDialog() override;
    // Writes both texts back as they stand.
    void OnOK() override;
};
