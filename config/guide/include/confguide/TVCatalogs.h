#pragma once
// The Recorded TV catalogues: the list of Catalogs.xml's module-3 catalogues, and the
// chooser that ticks some of them by name.
#include <string>
#include <utility>
#include <vector>

#include "plat/dialog/dialog.h"

// Appends (name, folders) of every Recorded TV catalogue of the data folder's Catalogs.xml.
// Without the suite's "Installation" value it shows "Cannot find Nuvadex settings." and
// appends nothing; a missing file appends nothing.
void LoadTVCatalogList(std::vector<std::pair<std::string, std::string>>& list, plat::WindowHandle owner = plat::kNoWindow);

class CTVCatalogs : public plat::Dialog {
public:
    static constexpr int IDD = 1271;
    static constexpr int IDC_LIST = 1131;
    static plat::DialogTemplate Template();
    CTVCatalogs();
    bool OnInitDialog() override;
    void OnOK() override;
    // Before: the names to tick; after OK: the ticked names in list order, ";"-joined.
    std::string m_sText;
};
