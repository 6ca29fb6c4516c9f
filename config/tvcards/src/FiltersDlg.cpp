/*
 * Lets the user pick a filter by name, either from a prepared candidate list or from all
 * registered filters. CFilterQuery builds sorted names from media types, and the dialog shows
 * m_arFilters, switching to the full category when asked or when the current name is not a
 * candidate. m_sFilter carries the choice in and out, with an empty string meaning none.
 */
#include "tvcards/FiltersDlg.h"

#include <algorithm>

#include "plat/base/text.h"
#include "plat/dialog/consts.h"
#include "plat/dialog/control.h"
#include "plat/media/capture.h"
#include "plat/media/filters.h"

using namespace plat;

void CFilterQuery::AddInputType(const Guid& major, const Guid& subtype) { m_arTypes.emplace_back(major, subtype); }

// Keeps the list ordered without regard to case. Equal names are not dropped: upper_bound places
// the new one after those already there.
void InsertSorted(std::vector<std::string>& list, const std::string& name) {
    auto it = std::upper_bound(list.begin(), list.end(), name,
                               [](const std::string& a, const std::string& b) { return icompare(a, b) < 0; });
    list.insert(it, name);
}

void CFilterQuery::FindFilters(std::vector<std::string>& names, uint32_t merit, bool exactMatch) const {
    names.clear();
    std::vector<MediaType> types;
    for (const auto& [major, sub] : m_arTypes) types.emplace_back(major, sub);
    std::vector<FilterRegistration> found;
    if (exactMatch) {
        // The exact search passes all types in one request. The other branch asks once per type
        // and merges the answers.
        found = matchingFilters(merit, types, false);
    } else {
        for (const MediaType& t : types)
            for (FilterRegistration& r : FilterMapper::enumMatchingFilters(merit, &t, nullptr))
                if (std::none_of(found.begin(), found.end(), [&](const FilterRegistration& o) { return o.clsid == r.clsid; }))
                    found.push_back(std::move(r));
    }
    for (const FilterRegistration& r : found) InsertSorted(names, r.friendlyName);
}

DialogTemplate CFiltersDlg::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Filters";
    t.cx = 232;
    t.cy = 186;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    t.controls = {
        ctl("LISTBOX", IDC_LIST, "", 7, 7, 218, 140,
            WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_SORT | LBS_NOTIFY),
        checkBox(IDC_SHOW_ALL, "Show All Filters", 7, 152, 100, 10, BS_AUTOCHECKBOX | WS_TABSTOP),
        defPushButton(IDOK, "OK", 121, 165, 50, 14, WS_TABSTOP),
        pushButton(IDCANCEL, "Cancel", 175, 165, 50, 14, WS_TABSTOP),
    };
    return t;
}

CFiltersDlg::CFiltersDlg(std::string caption) : Dialog(Template()), m_sCaption(std::move(caption)) {
    onCommand(IDC_SHOW_ALL, [this] { OnShowAll(); });
}

bool CFiltersDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    if (!m_sCaption.empty()) setTitle(m_sCaption);
    // Callers may pass such display texts in place of a filter name. They count as no choice, so
    // the first row gets selected.
    if (m_sFilter.find("Don't Care") != std::string::npos || m_sFilter.find("Inherit from") != std::string::npos)
        m_sFilter.clear();
    // Without candidates the full list is the only one available, so the box is ticked and locked.
    checkDlgButton(IDC_SHOW_ALL, m_arFilters.empty() ? BST_CHECKED : BST_UNCHECKED);
    if (Control* c = control(IDC_SHOW_ALL)) c->enable(!m_arFilters.empty());
    FillList();
    return true;
}

void CFiltersDlg::FillList() {
    auto* list = controlAs<ListBox>(IDC_LIST);
    if (!list) return;
    list->resetContent();
    bool all = isDlgButtonChecked(IDC_SHOW_ALL) == BST_CHECKED;
    if (!all) {
        for (const std::string& f : m_arFilters) list->addString(f);
        // A name outside the candidates is looked for among all filters.
        if (!m_sFilter.empty() && list->findStringExact(-1, m_sFilter) < 0) all = true;
    }
    if (all) {
        // Removes candidates added above before the switch to the full list, which would otherwise
        // contain them twice.
        list->resetContent();
        checkDlgButton(IDC_SHOW_ALL, BST_CHECKED);
        m_sFilter = trim(m_sFilter);
        for (const DeviceMoniker& m : enumerateCategory(CLSID_LegacyAmFilterCategory)) {
            const std::string name = m.property("FriendlyName");
            if (!name.empty()) list->addString(name);
        }
    }
    // Inserted last and by position, because insertString ignores LBS_SORT and so keeps this row
    // on top. OnOK relies on row 0 meaning no filter.
    list->insertString(0, kNone);
    // Stays 0 if m_sFilter is empty or not found, which selects the "none" row.
    int sel = 0;
    for (int i = 0; i < list->getCount(); ++i)
        if (iequals(list->getText(i), m_sFilter)) {
            sel = i;
            break;
        }
    list->setCurSel(sel);
}

void CFiltersDlg::OnShowAll() {
    // The name must go before the refill. If it were outside the candidates, FillList would tick
    // the box again and the user could never leave the full list.
    m_sFilter.clear();
    FillList();
}

void CFiltersDlg::OnOK() {
    if (auto* list = controlAs<ListBox>(IDC_LIST)) {
        const int sel = list->getCurSel();
        // With no selection the index is negative, and m_sFilter keeps its value.
        if (sel == 0) m_sFilter.clear();
        else if (sel > 0) m_sFilter = list->getText(sel);
    }
    EndDialog(IDOK);
}
