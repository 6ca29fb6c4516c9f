/*
 * Lets the user tick recorded TV catalogs and hands the choice back in m_sText as names joined by
 * semicolons. OnInitDialog lists the catalogs found in the data folder and ticks those named in
 * m_sText; OnOK rebuilds the text from the ticked rows.
 */
#include "confguide/TVCatalogs.h"

#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/registry/registry.h"
#include "store/catalogs.h"

using namespace plat;

// Appends to list without clearing it. The Installation value is only tested for presence; the
// catalogs themselves are read from dataFolder(). If the value is missing or empty, a message is
// shown and list stays unchanged.
void LoadTVCatalogList(std::vector<std::pair<std::string, std::string>>& list, WindowHandle owner) {
    const auto inst = readRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation");
    if (!inst || inst->empty()) {
        messageBox(owner, "Cannot find Nuvadex settings.", "Nuvadex Configuration", MB_OK);
        return;
    }
    for (auto& entry : LoadRecordedTVCatalogs(dataFolder())) list.push_back(std::move(entry));
}

DialogTemplate CTVCatalogs::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Recorded TV Catalogs";
    t.cx = 200;
    t.cy = 160;
    t.controls = {
        ltext(IDC_STATIC, "Select Recorded TV Catalogs:", 7, 7, 180, 8),
        ctl("SysListView32", IDC_LIST, "", 7, 18, 186, 114,
            WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS),
        defPushButton(IDOK, "OK", 85, 139, 50, 14, WS_TABSTOP),
        pushButton(IDCANCEL, "Cancel", 143, 139, 50, 14, WS_TABSTOP),
    };
    return t;
}

CTVCatalogs::CTVCatalogs() : Dialog(Template()) {}

bool CTVCatalogs::OnInitDialog() {
    Dialog::OnInitDialog();
    auto* list = controlAs<ListView>(IDC_LIST);
    list->setExtendedStyle(list->getExtendedStyle() | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    list->insertColumn(0, "Name", LVCFMT_LEFT, 250);
    std::vector<std::pair<std::string, std::string>> cats;
    LoadTVCatalogList(cats, handle());
    const std::vector<std::string> chosen = split(m_sText, ';');
    for (const auto& c : cats) {
        const int row = list->insertItem(list->getItemCount(), c.first);
        bool on = false;
        // Names must match exactly, including case.
        for (const std::string& n : chosen) on = on || n == c.first;
        list->setCheck(row, on);
    }
    return true;
}

void CTVCatalogs::OnOK() {
    auto* list = controlAs<ListView>(IDC_LIST);
    std::string text;
    // Ticked rows are joined in list order: A and C ticked out of A, B, C give "A;C", and no ticks
    // give an empty text. Names that were in m_sText but have no row are not carried over.
    for (int i = 0; i < list->getItemCount(); ++i) {
        if (!list->getCheck(i)) continue;
        if (!text.empty()) text += ";";
        text += list->getItemText(i, 0);
    }
    m_sText = text;
    EndDialog(IDOK);
}
