/*
 * Lets the user enter a place and pick units, then fetches and stores the choice through the
 * plug-in. RunSettingsDialog runs CConfig modally; its OnOK searches for the text and opens
 * CLocation on top when there are several matches. LastID is written only after a forecast for it
 * has arrived, and Units last, so an early return leaves the dialog open with both settings as
 * they were.
 */
#include "config.h"

namespace ndx::weather {

using namespace plat;

namespace {

constexpr uint32_t kFrame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr const char* kNoInfo = "No weather info available for this location.";

DialogTemplate settingsTemplate() {
    DialogTemplate t;
    t.id = IDD_SETTINGS;
    t.caption = "Settings";
    t.cx = 155;
    t.cy = 66;
    t.style = kFrame;
    t.controls = {
        ltext(IDC_STATIC, "Zip-Code or City:", 7, 6, 56, 8),
        editText(IDC_LOCATION_TEXT, 67, 4, 77, 14, ES_AUTOHSCROLL),
        ltext(IDC_STATIC, "Units:", 7, 24, 20, 8),
        comboBox(IDC_UNITS, 67, 22, 78, 36, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP),
        defPushButton(IDOK, "OK", 38, 46, 50, 14),
        pushButton(IDCANCEL, "Cancel", 94, 46, 50, 14),
    };
    return t;
}

DialogTemplate locationTemplate() {
    DialogTemplate t;
    t.id = IDD_LOCATION;
    t.caption = "Select Location";
    t.cx = 155;
    t.cy = 100;
    t.style = kFrame;
    t.controls = {
        ctl("LISTBOX", IDC_LOCATIONS, "", 12, 4, 130, 66,
            WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY),
        defPushButton(IDOK, "OK", 34, 78, 50, 14),
        pushButton(IDCANCEL, "Cancel", 91, 78, 50, 14),
    };
    return t;
}

} // namespace

CLocation::CLocation(CNDX3Weather& plugin, const std::vector<CLocRec>& matches)
    : Dialog(locationTemplate()), m_plugin(plugin), m_matches(matches) {}

void CLocation::DoDataExchange(DataExchange& dx) { DDX_Control(dx, IDC_LOCATIONS, m_list); }

bool CLocation::OnInitDialog() {
    Dialog::OnInitDialog();
    m_iChosen = -1;
    if (!m_list) return true;
    // Rows go in match order and the list box has no LBS_SORT style, so a row number is also the
    // index into the matches. Sorting the list would make the caller fetch the wrong place.
    for (const CLocRec& r : m_matches) m_list->addString(r.sName);
    if (m_list->getCount() > 0) m_list->setCurSel(0);
    return true;
}

void CLocation::OnOK() {
    // Keeps the row for the caller, which reads it after DoModal returns; -1 stands for no row.
    m_iChosen = m_list ? m_list->getCurSel() : -1;
    Dialog::OnOK();
}

CConfig::CConfig(CNDX3Weather& plugin) : Dialog(settingsTemplate()), m_plugin(plugin) {}

void CConfig::DoDataExchange(DataExchange& dx) { DDX_Control(dx, IDC_UNITS, m_units); }

bool CConfig::OnInitDialog() {
    Dialog::OnInitDialog();
    if (m_units) {
        m_units->addString("English");
        m_units->addString("Metric");
        std::string unit = m_plugin.Value("Units");
        if (unit.empty()) unit = "s";
        // Row 0 is English ("s") and row 1 Metric. CBS_SORT keeps this order only because the
        // names are already alphabetical.
        m_units->setCurSel(unit == "s" ? 0 : 1);
    }
    return true;
}

void CConfig::OnOK() {
    const std::string text = getDlgItemText(IDC_LOCATION_TEXT);
    std::vector<CLocRec> matches;
    // A failed request and an empty result both come back as false, so from here on there is at
    // least one match.
    if (!m_plugin.SearchLocations(text, matches)) {
        messageBox(handle(), kNoInfo, "Settings", MB_OK);
        return;
    }
    auto fetchAndStore = [&](const CLocRec& loc) {
        if (!m_plugin.FetchForecast(loc.sId)) {
            messageBox(handle(), kNoInfo, "Settings", MB_OK);
            return false;
        }
        m_plugin.SetValue("LastID", loc.sId);
        messageBox(handle(), "Weather information saved.", "Settings", MB_OK);
        return true;
    };
    if (matches.size() == 1) {
        if (!fetchAndStore(matches.front())) return;
    } else {
        // The chooser keeps a reference to matches, which outlives it here. Cancelling falls
        // through to storing the units, while a failed fetch of the chosen row returns and keeps
        // this dialog open.
        CLocation pick(m_plugin, matches);
        // No row chosen counts as a cancelled choice.
        if (pick.DoModal(handle()) == IDOK && pick.m_iChosen >= 0 &&
            static_cast<size_t>(pick.m_iChosen) < matches.size()) {
            if (!fetchAndStore(matches[pick.m_iChosen])) return;
        }
    }
    // The && binds tighter than the ?:, so only a selected row 0 gives "s".
    m_plugin.SetValue("Units", m_units && m_units->getCurSel() == 0 ? "s" : "m");
    EndDialog(IDOK);
}

int RunSettingsDialog(CNDX3Weather& plugin) {
    CConfig dlg(plugin);
    return dlg.DoModal();
}

} // namespace ndx::weather
