/*
 * Edits the settings for an external guide download program: the program, its parameters and
 * priority, the country, the number of days, an optional script and the import plugin.
 * OnInitDialog fills the controls from the EPG section of the profile and OnOK writes them back,
 * so nothing is stored before OK. Country and priority are stored as list positions, which makes
 * the order of their entries part of the stored data. The menu and browse buttons only change the
 * text of the edits.
 */
#include "confguide/XMLTV.h"

#include "confguide/GuideSetup.h"
#include "pages/AboutLogs.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/registry/profile.h"
#include "plat/ui/window.h"

using namespace plat;

namespace {
constexpr const char* kSection = "EPG";
// The position in this array is the value stored under Priority, so reordering or inserting
// entries would change the meaning of existing settings.
const char* const kPriorities[] = {"High", "Above High", "Normal", "Below Normal", "Low"};

// Text that does not parse as a number, including an empty field, counts as 0.
int numberIn(const Dialog& dlg, int id) {
    bool ok = false;
    const int v = dlg.getDlgItemInt(id, &ok);
    return ok ? v : 0;
}

// Inserts a placeholder chosen from a pop-up menu at the caret of an edit.
void insertFromMenu(Dialog& dlg, int edit, const std::vector<std::pair<int, std::pair<const char*, const char*>>>& items) {
    PopupMenu menu;
    for (const auto& [id, texts] : items) menu.appendMenu(MF_STRING, id, texts.first);
    const Point at = cursorPos();
    // TPM_RETURNCMD makes the call return the chosen id instead of sending a command to the
    // dialog. Dismissing the menu returns 0, which matches no item as long as the items have
    // nonzero ids.
    const int chosen = menu.trackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, at.x, at.y, dlg.handle());
    // replaceSel overwrites selected text, or inserts at the caret when nothing is selected.
    for (const auto& [id, texts] : items)
        if (id == chosen)
            if (auto* e = dlg.controlAs<Edit>(edit)) e->replaceSel(texts.second);
}

} // namespace

DialogTemplate CXMLTV::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "XMLTV";
    t.cx = 300;
    t.cy = 214;
    t.controls = {
        ltext(IDC_STATIC, "Guide Download Program Location (XMLTV or other):", 7, 7, 250, 8),
        editText(IDC_APP, 7, 18, 262, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_BROWSE_APP, "...", 273, 18, 20, 13, WS_TABSTOP),
        ltext(IDC_STATIC, "Country:", 7, 39, 40, 8),
        comboBox(IDC_COUNTRY, 50, 37, 120, 150, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "Download ", 185, 39, 35, 8),
        editText(IDC_DAYS, 221, 37, 25, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        ltext(IDC_STATIC, "days", 250, 39, 20, 8),
        groupBox(IDC_STATIC, "Advanced Settings:", 7, 56, 286, 130),
        ltext(IDC_STATIC, "Program Parameters:", 14, 70, 75, 8),
        editText(IDC_PARAMS, 90, 68, 173, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_PARAMS_MENU, " > ", 266, 68, 20, 13, WS_TABSTOP),
        ltext(IDC_STATIC, "Program Priority:", 14, 88, 75, 8),
        comboBox(IDC_PRIORITY, 14, 98, 100, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        checkBox(IDC_RUN_SCRIPT, "Run script after the program ([%1%]=source file, [%2%]=destination file):", 14, 118,
                 270, 10, WS_TABSTOP),
        editText(IDC_SCRIPT, 14, 131, 225, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_BROWSE_SCRIPT, "...", 243, 131, 20, 13, WS_TABSTOP),
        pushButton(IDC_SCRIPT_MENU, " > ", 266, 131, 20, 13, WS_TABSTOP),
        ltext(IDC_STATIC, "Guide Import Plugin:", 14, 156, 70, 8),
        editText(IDC_IMPORT, 86, 154, 177, 13, ES_AUTOHSCROLL | WS_TABSTOP),
        pushButton(IDC_BROWSE_IMPORT, "...", 266, 154, 20, 13, WS_TABSTOP),
        defPushButton(IDOK, "OK", 185, 193, 50, 14, WS_TABSTOP),
        pushButton(IDCANCEL, "Cancel", 243, 193, 50, 14, WS_TABSTOP),
    };
    return t;
}

CXMLTV::CXMLTV() : Dialog(Template()) {
    onCommand(IDC_PARAMS_MENU, [this] { OnParamsMenu(); });
    onCommand(IDC_SCRIPT_MENU, [this] { OnScriptMenu(); });
    onCommand(IDC_RUN_SCRIPT, [this] { OnRunScript(); });
    // One handler serves the three browse buttons; b is captured by value because the loop
    // variable is gone by the time a button is clicked.
    for (int b : {IDC_BROWSE_APP, IDC_BROWSE_SCRIPT, IDC_BROWSE_IMPORT}) onCommand(b, [this, b] { OnBrowse(b); });
}

bool CXMLTV::OnInitDialog() {
    Dialog::OnInitDialog();
    Profile& p = appProfile();
    auto* country = controlAs<ComboBox>(IDC_COUNTRY);
    // Kept as a member because OnOK turns the selected position back into a grabber name. The
    // combo box has no sort style, so its positions match the table's.
    m_arGrabbers = guidesetup::LoadGrabberTable();
    for (const auto& g : m_arGrabbers) country->addString(g.first);

    std::string params = trim(p.getString(kSection, "EPGAppParams"));
    int sel = 0;
    // A stored index takes precedence. Without one, the first word of the parameters is compared
    // with the grabber names, ignoring case: with the built-in table, "tv_grab_fr --quiet" selects
    // index 4, France. If there is no blank or no match, the first country stays selected.
    if (p.hasEntry(kSection, "Country")) {
        sel = p.getInt(kSection, "Country", -1);
    } else if (!params.empty() && params.find(' ') != std::string::npos) {
        const std::string word = trim(params.substr(0, params.find(' ')));
        for (size_t i = 0; i < m_arGrabbers.size(); ++i)
            if (iequals(m_arGrabbers[i].second, word)) {
                sel = static_cast<int>(i);
                break;
            }
    }
    country->setCurSel(sel);  // an index beyond the list selects nothing
    // Filled in only after the country lookup, so that the default text cannot influence which
    // country is picked.
    if (params.empty()) params = guidesetup::kDefaultParams;
    setDlgItemText(IDC_PARAMS, params);

    auto* priority = controlAs<ComboBox>(IDC_PRIORITY);
    for (const char* s : kPriorities) priority->addString(s);
    // The default 3 is "Below Normal", counting from 0.
    priority->setCurSel(p.getInt(kSection, "Priority", 3));

    setDlgItemText(IDC_APP, p.getString(kSection, "EPGApp"));
    setDlgItemText(IDC_DAYS, strprintf("%d", p.getInt(kSection, "DownloadDays", 4)));
    checkDlgButton(IDC_RUN_SCRIPT, p.getInt(kSection, "RunScript", 0) != 0 ? BST_CHECKED : BST_UNCHECKED);
    setDlgItemText(IDC_SCRIPT, p.getString(kSection, "ScriptPath"));
    std::string import = p.getString(kSection, "EPGImport");
    // The fallback path is placed in the edit like a stored one, so pressing OK writes it to the
    // profile.
    if (import.empty()) import = joinPath(ReadInstallFolder(), "Plugins/epg/XMLTV2NDX.so");
    setDlgItemText(IDC_IMPORT, import);
    // Has to follow the setting of the check box, whose state decides whether the script edit is
    // enabled.
    OnRunScript();
    return true;
}

// Runs at start-up and on each click of the check box, keeping the script edit enabled only while
// the box is ticked.
void CXMLTV::OnRunScript() {
    if (Control* c = control(IDC_SCRIPT)) c->enable(isDlgButtonChecked(IDC_RUN_SCRIPT) == BST_CHECKED);
}

// The placeholders go into the edit as literal text and are stored that way; this dialog does not
// expand them.
void CXMLTV::OnParamsMenu() {
    insertFromMenu(*this, IDC_PARAMS,
                   {{ID_CONFIG, {"Country Config", "[config]"}},
                    {ID_DAYS, {"Number Of Days", "[days]"}},
                    {ID_EPG_FILE, {"EPG File", "[EPG_file]"}}});
}

void CXMLTV::OnScriptMenu() {
    insertFromMenu(*this, IDC_SCRIPT, {{ID_SOURCE_FILE, {"Source File", "[%1%]"}}, {ID_DEST_FILE, {"Destination File", "[%2%]"}}});
}

void CXMLTV::OnBrowse(int button) {
    // The initial values serve the program button; the branches below replace them for the script
    // and the plugin.
    int edit = IDC_APP;
    const char *title = "EPG Download Program", *filter = "EPG Download Program (*.exe)|*.exe|(*.cmd)|*.cmd|", *ext = ".exe";
    if (button == IDC_BROWSE_SCRIPT) {
        edit = IDC_SCRIPT;
        title = "Script File";
        filter = "Script File (*.cmd)|*.cmd|(*.bat)|*.bat|";
        ext = ".cmd";
    } else if (button == IDC_BROWSE_IMPORT) {
        edit = IDC_IMPORT;
        title = "EPG Import Plugin";
        filter = "EPG Download Program (*.dll)|*.dll|";
        ext = ".dll";
    }
    // The edit's current text is offered as the initial file name, and cancelling leaves the edit
    // unchanged.
    FileDialog fd(true, ext, getDlgItemText(edit), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter, handle());
    fd.request().title = title;
    if (fd.DoModal() == IDOK) setDlgItemText(edit, fd.pathName());
}

void CXMLTV::OnOK() {
    Profile& p = appProfile();
    const int country = controlAs<ComboBox>(IDC_COUNTRY)->getCurSel();
    // No country chosen (a stored index beyond the list): both values stay as stored.
    if (country >= 0 && country < static_cast<int>(m_arGrabbers.size())) {
        // The index and the grabber name are written as a pair so that they describe the same
        // country. OnInitDialog reads back only the index.
        p.writeInt(kSection, "Country", country);
        p.writeString(kSection, "ConfigName", m_arGrabbers[static_cast<size_t>(country)].second);
    }
    p.writeInt(kSection, "Priority", controlAs<ComboBox>(IDC_PRIORITY)->getCurSel());
    // An empty or unreadable day count is stored as 0 through numberIn.
    p.writeInt(kSection, "DownloadDays", numberIn(*this, IDC_DAYS));
    p.writeString(kSection, "EPGApp", getDlgItemText(IDC_APP));
    const bool script = isDlgButtonChecked(IDC_RUN_SCRIPT) == BST_CHECKED;
    p.writeInt(kSection, "RunScript", script ? 1 : 0);
    // With the box unticked an empty path is stored, so a path still visible in the disabled edit
    // is not remembered for the next time.
    p.writeString(kSection, "ScriptPath", script ? getDlgItemText(IDC_SCRIPT) : std::string());
    p.writeString(kSection, "EPGImport", getDlgItemText(IDC_IMPORT));
    p.writeString(kSection, "EPGAppParams", getDlgItemText(IDC_PARAMS));
    EndDialog(IDOK);
}
