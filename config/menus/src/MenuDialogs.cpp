/*
 * Edits one menu line, or one command of it, in dialogs that fill their fields from the records
 * when they open and write the fields back on OK. The caller sets m_pLine, m_nIndex and m_nFlag
 * beforehand, because OnInitDialog already chooses by them what to show. LineProgram and LineMenu
 * supply the command list or menu behind the line. In the command dialogs an index inside the list
 * edits that command in place, and any other index appends a new one. Where a row number says too
 * little, the item data of a combo box leads back to the table or plug-in entry.
 */
#include "menus/MenuDialogs.h"

#include <cstdlib>
#include <variant>

#include "menus/MenuTables.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/xml/dom.h"
#include "store/plugins.h"

using namespace plat;

namespace {

// The dialogs share these ids, and one id can stand for different things: IDC_FIELD4 is the wait
// time in the system and program dialogs but the version in the plug-in dialog. IDC_FIELD3 to
// IDC_FIELD7 must stay consecutive, because the plug-in dialog reaches them by adding a loop
// counter to the first.
enum {
    IDC_TITLE = 1348, IDC_FIELD1 = 1210, IDC_FIELD2 = 1211, IDC_FIELD3 = 1212, IDC_FIELD4 = 1213,
    IDC_FIELD5 = 1214, IDC_FIELD6 = 1215, IDC_FIELD7 = 1216, IDC_COMBO1 = 1220, IDC_COMBO2 = 1221,
    IDC_COMBO3 = 1222, IDC_WAIT_END = 1230, IDC_BROWSE_FILE = 1103, IDC_BROWSE = 1427,
};

constexpr uint32_t kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// The list style takes no typed text, so OnOK needs to look only at the selection. Without a sort
// style the rows keep the order in which they were added, which OnPluginChanged relies on.
constexpr uint32_t kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;

DialogTemplate Base(int id, const char* caption, int cx, int cy) {
    DialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.cx = cx;
    t.cy = cy;
    return t;
}

// Needs the size that Base has set, as both buttons are placed from the lower right corner. In a
// dialog of 240 by 52, OK starts at 128 and Cancel at 183, both at row 31, which leaves a margin
// of 7 on the right and below.
void OkCancel(DialogTemplate& t) {
    t.controls.push_back(defPushButton(IDOK, "OK", t.cx - 112, t.cy - 21, 50, 14, WS_TABSTOP));
    t.controls.push_back(pushButton(IDCANCEL, "Cancel", t.cx - 57, t.cy - 21, 50, 14, WS_TABSTOP));
}

// The field starts at 80 and ends 7 short of the right edge, so it is 153 wide in a dialog of 240.
void TitleRow(DialogTemplate& t) {
    t.controls.push_back(ltext(IDC_STATIC, "Menu Title:", 7, 9, 70, 8));
    t.controls.push_back(editText(IDC_TITLE, 80, 7, t.cx - 87, 13, kEdit));
}

// "Wait to End" and "Wait ... seconds" at row y.
void WaitRow(DialogTemplate& t, int y) {
    t.controls.push_back(checkBox(IDC_WAIT_END, "Wait to End", 80, y, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP));
    t.controls.push_back(ltext(IDC_STATIC, "Wait", 150, y + 1, 18, 8));
    t.controls.push_back(editText(IDC_FIELD4, 170, y - 2, 30, 13, kEdit));
    t.controls.push_back(ltext(IDC_STATIC, "seconds", 204, y + 1, 30, 8));
}

// Leading decimal integer of a text, 0 for text without digits.
int NumberOf(const std::string& text) { return static_cast<int>(plat::leadingInt(text)); }

// An id without a control is passed over, so callers need no check of their own.
void Enable(Dialog& d, int id, bool on) {
    if (Control* c = d.control(id)) c->enable(on);
}

}  // namespace

// A line has one target, held in a variant: when it holds something other than a command list,
// that is destroyed and an empty list takes its place. Call this only for lines that are meant to
// have commands. The reference is good until the target is replaced.
_CProgParams& LineProgram(_CMenuLine& line) {
    if (auto* p = std::get_if<std::unique_ptr<_CProgParams>>(&line.m_pTarget); p && *p) return **p;
    auto prog = std::make_unique<_CProgParams>();
    // Taken before the move, which leaves prog null; the object itself stays where it is, so the
    // reference remains valid.
    _CProgParams& ref = *prog;
    line.m_pTarget = std::move(prog);
    return ref;
}

// The counterpart of LineProgram for the same variant: calling it on a line that holds a command
// list replaces that list with an empty menu.
_CMenuStyle& LineMenu(_CMenuLine& line) {
    if (auto* m = std::get_if<std::unique_ptr<_CMenuStyle>>(&line.m_pTarget); m && *m) return **m;
    auto menu = std::make_unique<_CMenuStyle>();
    _CMenuStyle& ref = *menu;
    line.m_pTarget = std::move(menu);
    return ref;
}

std::vector<std::string> ReadPluginFunctions(const std::string& libraryPath) {
    std::vector<std::string> names;
    plat::Library lib;
    if (libraryPath.empty() || !lib.load(libraryPath)) return names;
    using GetFuncNameFn = int (*)(int, char*);
    auto fn = lib.function<GetFuncNameFn>("GetFuncName");
    if (!fn) return names;
    // A call without a buffer asks for the number of functions; the calls in the loop then fetch
    // the names by position. A count of zero or less gives an empty result, and the loop stops at
    // 4096 whatever the library answers.
    const int count = fn(0, nullptr);
    for (int i = 0; i < count && i < 4096; ++i) {
        // Zeroed anew for each name, so a call that writes nothing yields an empty name and not
        // the one before it. The position in the result stays equal to the plug-in's own function
        // number.
        char buffer[257] = {};
        fn(i, buffer);
        buffer[256] = 0;  // a name that fills the buffer is cut, never read past it
        names.emplace_back(buffer);
    }
    return names;
}

std::vector<std::string> ReadDesignViewIds(const std::string& designFile) {
    std::vector<std::string> ids;
    const std::string path = plat::trim(designFile);
    if (path.empty()) return ids;
    plat::xml::Document doc;
    // Design paths may be written with backslashes and in another letter case than on disk, so
    // both are evened out before the file is opened.
    if (!doc.load(plat::resolveCaseInsensitive(plat::replaceAll(path, "\\", "/")))) return ids;
    // Only views directly below the root element count. One without a "module" attribute is
    // skipped, and repeated values are all kept.
    for (const plat::xml::Node& v : doc.documentElement().childElements("view"))
        if (auto m = v.attribute("module")) ids.push_back(*m);
    return ids;
}

// --- CMenuTitle -----------------------------------------------------------------------------

CMenuTitle::CMenuTitle() : CMenuLineDlg([] {
    // The template is built while the base class is being constructed, so this function may use
    // constants such as IDD but no members of the dialog.
    DialogTemplate t = Base(IDD, "Menu Title", 240, 52);
    TitleRow(t);
    OkCancel(t);
    return t;
}()) {}

bool CMenuTitle::OnInitDialog() {
    CMenuLineDlg::OnInitDialog();
    if (m_pLine) setDlgItemText(IDC_TITLE, m_pLine->m_sText);
    return true;
}

void CMenuTitle::OnOK() {
    if (m_pLine) m_pLine->m_sText = getDlgItemText(IDC_TITLE);
    EndDialog(IDOK);
}

// --- CMenuParams ----------------------------------------------------------------------------

CMenuParams::CMenuParams() : CMenuLineDlg([] {
    DialogTemplate t = Base(IDD, "Menu Parameters", 300, 130);
    TitleRow(t);
    t.controls.push_back(ltext(IDC_STATIC, "Page Title:", 7, 27, 70, 8));
    t.controls.push_back(editText(IDC_FIELD1, 80, 25, 213, 13, kEdit));
    t.controls.push_back(ltext(IDC_STATIC, "Design (leave empty for default):", 7, 43, 120, 8));
    t.controls.push_back(editText(IDC_FIELD2, 7, 53, 266, 13, kEdit));
    t.controls.push_back(pushButton(IDC_BROWSE, "...", 276, 53, 17, 13, WS_TABSTOP));
    t.controls.push_back(ltext(IDC_STATIC, "Main Design View:", 7, 73, 90, 8));
    t.controls.push_back(comboBox(IDC_COMBO2, 100, 71, 193, 80, kList));
    t.controls.push_back(ltext(IDC_STATIC, "Secondary Design View:", 7, 89, 90, 8));
    t.controls.push_back(comboBox(IDC_COMBO3, 100, 87, 193, 80, kList));
    OkCancel(t);
    return t;
}()) {
    onCommand(IDC_BROWSE, [this] { OnBrowseDesign(); });
    onMessage(WM_COMMAND, [this](WParam w, LParam l) -> LResult {
        // Each change of the design field reads the file again, also while a path is being typed;
        // until the text names a readable design, both lists are empty. Other commands go on to
        // defaultProc.
        if (loWord(w) == IDC_FIELD2 && hiWord(w) == EN_CHANGE) {
            FillViews();
            return 0;
        }
        return defaultProc(WM_COMMAND, w, l);
    });
}

// Emptying the lists also drops their selections, so whoever changes the design file has to select
// the views afterwards.
void CMenuParams::FillViews() {
    auto* main = controlAs<ComboBox>(IDC_COMBO2);
    auto* second = controlAs<ComboBox>(IDC_COMBO3);
    if (!main || !second) return;
    main->resetContent();
    second->resetContent();
    for (const std::string& id : ReadDesignViewIds(getDlgItemText(IDC_FIELD2))) {
        main->addString(id);
        second->addString(id);
    }
}

bool CMenuParams::OnInitDialog() {
    CMenuLineDlg::OnInitDialog();
    FillViews();
    if (!m_pLine) return true;
    // Gives the line an empty menu when it has none, so the fields below can be read without a
    // null check.
    _CMenuStyle& menu = LineMenu(*m_pLine);
    setDlgItemText(IDC_TITLE, m_pLine->m_sText);
    setDlgItemText(IDC_FIELD1, menu.m_sMenuTitle);
    setDlgItemText(IDC_FIELD2, menu.m_sDesignFile);  // refills the view lists
    // Compares without regard to case. A view name that the design file does not offer leaves the
    // box without a selection, and OnOK then stores an empty name for it.
    auto select = [](ComboBox* box, const std::string& value) {
        if (!box) return;
        box->setCurSel(-1);
        for (int i = 0; i < box->getCount(); ++i)
            if (plat::iequals(box->getLBText(i), value)) {
                box->setCurSel(i);
                break;
            }
    };
    // Must come after the design file has been set above, as that refill would clear any selection
    // made earlier.
    select(controlAs<ComboBox>(IDC_COMBO2), menu.m_sDesignView);
    select(controlAs<ComboBox>(IDC_COMBO3), menu.m_sSecDesignView);
    return true;
}

void CMenuParams::OnBrowseDesign() {
    FileDialog dlg(true, ".xml", getDlgItemText(IDC_FIELD2), OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                   "Designs (*.xml)|*.xml|", handle());
    dlg.request().title = "Designs";
    if (dlg.DoModal() != IDOK) return;
    setDlgItemText(IDC_FIELD2, dlg.pathName());
    // The new path has refilled both lists by now, which leaves them unselected. The first view is
    // proposed in both; a design without views leaves them empty.
    for (int id : {IDC_COMBO2, IDC_COMBO3})
        if (auto* box = controlAs<ComboBox>(id); box && box->getCount() > 0) box->setCurSel(0);
}

void CMenuParams::OnOK() {
    if (m_pLine) {
        _CMenuStyle& menu = LineMenu(*m_pLine);
        m_pLine->m_sText = getDlgItemText(IDC_TITLE);
        menu.m_sMenuTitle = getDlgItemText(IDC_FIELD1);
        menu.m_sDesignFile = getDlgItemText(IDC_FIELD2);
        // Having no selection is a valid state here and is stored as an empty view name.
        auto selected = [this](int id) {
            auto* box = controlAs<ComboBox>(id);
            const int sel = box ? box->getCurSel() : -1;
            return sel >= 0 ? box->getLBText(sel) : std::string();
        };
        menu.m_sDesignView = selected(IDC_COMBO2);
        menu.m_sSecDesignView = selected(IDC_COMBO3);
    }
    EndDialog(IDOK);
}

// --- CSysParams -----------------------------------------------------------------------------

CSysParams::CSysParams() : CMenuLineDlg([] {
    DialogTemplate t = Base(IDD, "System Function", 250, 86);
    TitleRow(t);
    t.controls.push_back(ltext(IDC_STATIC, "Command:", 7, 27, 70, 8));
    t.controls.push_back(comboBox(IDC_COMBO1, 80, 25, 163, 120, kList));
    WaitRow(t, 45);
    OkCancel(t);
    return t;
}()) {}

bool CSysParams::OnInitDialog() {
    CMenuLineDlg::OnInitDialog();
    // With m_nFlag at 0 the title is neither shown nor editable, and OnOK leaves the line's text
    // alone to match. Filling, enabling and storing must follow the same flag, or an empty field
    // would overwrite the title.
    if (m_nFlag && m_pLine) setDlgItemText(IDC_TITLE, m_pLine->m_sText);
    Enable(*this, IDC_TITLE, m_nFlag != 0);
    auto* box = controlAs<ComboBox>(IDC_COMBO1);
    if (!box) return true;
    for (int i = kFirstSystemFunction; i < kMenuFunctionCount; ++i) {
        const CMenuFunction& f = kMenuFunctions[i];
        // Running a program has a dialog of its own, CProgParams, with the path and folder fields
        // that this one lacks.
        if (f.kind != kKindSystem || std::string_view(f.word) == "_sys_run_prog_") continue;
        const int row = box->addString(f.caption);
        // Rows are skipped and the loop starts at 10, so a row number is not a table position. The
        // position is kept as item data: row 0 already holds 10 or more.
        box->setItemData(row, i);
    }
    // Stays null for a new command (index -1) and for an index past the end of the list; the
    // fields then get the defaults of a new command.
    const _CCmdParams* cmd = nullptr;
    if (m_pLine && m_nIndex >= 0) {
        _CProgParams& prog = LineProgram(*m_pLine);
        if (m_nIndex < static_cast<int>(prog.m_commands.size())) cmd = &prog.m_commands[m_nIndex];
    }
    // A new command starts with the first function; for an existing one the loop below moves the
    // selection to the row whose command word is equal.
    box->setCurSel(0);
    if (cmd) {
        for (int row = 0; row < box->getCount(); ++row)
            if (kMenuFunctions[box->getItemData(row)].word == cmd->m_sFunction) box->setCurSel(row);
        checkDlgButton(IDC_WAIT_END, cmd->m_bWaitToEnd ? BST_CHECKED : BST_UNCHECKED);
        setDlgItemInt(IDC_FIELD4, cmd->m_nWaitTime);
    } else {
        setDlgItemText(IDC_FIELD4, "0");
    }
    return true;
}

void CSysParams::OnOK() {
    if (m_pLine) {
        if (m_nFlag) m_pLine->m_sText = getDlgItemText(IDC_TITLE);
        auto* box = controlAs<ComboBox>(IDC_COMBO1);
        const int sel = box ? box->getCurSel() : -1;
        _CProgParams& prog = LineProgram(*m_pLine);
        _CCmdParams fresh;
        const bool editing = m_nIndex >= 0 && m_nIndex < static_cast<int>(prog.m_commands.size());
        // Both cases are written through one reference. A new command is built in a local record
        // and appended last, so the list does not grow while the reference points into it.
        _CCmdParams& cmd = editing ? prog.m_commands[m_nIndex] : fresh;
        // Without a selection the command word stays as it was.
        if (sel >= 0) cmd.m_sFunction = kMenuFunctions[box->getItemData(sel)].word;
        cmd.m_bWaitToEnd = isDlgButtonChecked(IDC_WAIT_END) == BST_CHECKED ? 1 : 0;
        // Text after the number is ignored and a field without digits counts as 0: "12 s" gives
        // 12, an empty field 0.
        cmd.m_nWaitTime = NumberOf(getDlgItemText(IDC_FIELD4));
        if (!editing) prog.m_commands.push_back(std::move(fresh));
    }
    EndDialog(IDOK);
}

// --- CProgParams ----------------------------------------------------------------------------

const CProgParams::DisplayType CProgParams::kDisplayTypes[4] = {
    {"Normal", 1}, {"Maximized", 3}, {"Minimized", 6}, {"Hidden", 0},
};

CProgParams::CProgParams() : CMenuLineDlg([] {
    DialogTemplate t = Base(IDD, "Program Parameters", 300, 140);
    TitleRow(t);
    t.controls.push_back(ltext(IDC_STATIC, "Program Path:", 7, 27, 70, 8));
    t.controls.push_back(editText(IDC_FIELD1, 80, 25, 193, 13, kEdit));
    t.controls.push_back(pushButton(IDC_BROWSE_FILE, "...", 276, 25, 17, 13, WS_TABSTOP));
    t.controls.push_back(ltext(IDC_STATIC, "Parameters:", 7, 45, 70, 8));
    t.controls.push_back(editText(IDC_FIELD2, 80, 43, 213, 13, kEdit));
    t.controls.push_back(ltext(IDC_STATIC, "Start in Directory:", 7, 63, 70, 8));
    t.controls.push_back(editText(IDC_FIELD3, 80, 61, 193, 13, kEdit));
    t.controls.push_back(pushButton(IDC_BROWSE, "...", 276, 61, 17, 13, WS_TABSTOP));
    t.controls.push_back(ltext(IDC_STATIC, "Display Type:", 7, 81, 70, 8));
    t.controls.push_back(comboBox(IDC_COMBO1, 80, 79, 100, 80, kList));
    WaitRow(t, 99);
    OkCancel(t);
    return t;
}()) {
    onCommand(IDC_BROWSE_FILE, [this] { OnBrowseProgram(); });
    onCommand(IDC_BROWSE, [this] { OnBrowseFolder(); });
}

bool CProgParams::OnInitDialog() {
    CMenuLineDlg::OnInitDialog();
    auto* box = controlAs<ComboBox>(IDC_COMBO1);
    // The item data is the show type that is stored with the command, not the row: "Maximized"
    // carries 3 and "Hidden" 0.
    if (box)
        for (const DisplayType& d : kDisplayTypes) box->setItemData(box->addString(d.text), d.showType);
    if (m_nFlag && m_pLine) setDlgItemText(IDC_TITLE, m_pLine->m_sText);
    Enable(*this, IDC_TITLE, m_nFlag != 0);
    // A new command leaves the fields empty and the display type unselected, which OnOK turns into
    // "Normal".
    if (!m_pLine || m_nIndex < 0) return true;
    _CProgParams& prog = LineProgram(*m_pLine);
    if (m_nIndex >= static_cast<int>(prog.m_commands.size())) return true;
    const _CCmdParams& cmd = prog.m_commands[m_nIndex];
    setDlgItemText(IDC_FIELD1, cmd.m_sCommand);
    setDlgItemText(IDC_FIELD2, cmd.m_sParams);
    setDlgItemText(IDC_FIELD3, cmd.m_sDir);
    checkDlgButton(IDC_WAIT_END, cmd.m_bWaitToEnd ? BST_CHECKED : BST_UNCHECKED);
    setDlgItemInt(IDC_FIELD4, cmd.m_nWaitTime);
    // A stored show type that is not among the four rows selects nothing, and OnOK then keeps the
    // stored value.
    if (box)
        for (int row = 0; row < box->getCount(); ++row)
            if (box->getItemData(row) == cmd.m_nShowType) box->setCurSel(row);
    return true;
}

void CProgParams::OnBrowseProgram() {
    FileDialog dlg(true, ".exe", getDlgItemText(IDC_FIELD1), OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                   "Programs (*.exe)|*.exe|(*.cmd)|*.cmd|(*.bat)|*.bat|", handle());
    dlg.request().title = "Program";
    if (dlg.DoModal() != IDOK) return;
    const std::string path = dlg.pathName();
    setDlgItemText(IDC_FIELD1, path);
    // The program's own folder is proposed only while the start folder is blank, so a folder
    // entered before survives a new choice of program.
    if (plat::trim(getDlgItemText(IDC_FIELD3)).empty()) setDlgItemText(IDC_FIELD3, plat::parentPath(path));
}

void CProgParams::OnBrowseFolder() {
    // When no folder comes back, the field keeps its text.
    if (auto folder = browseForFolder(handle(), "Start In...", getDlgItemText(IDC_FIELD3)))
        setDlgItemText(IDC_FIELD3, *folder);
}

void CProgParams::OnOK() {
    if (m_pLine) {
        if (m_nFlag) m_pLine->m_sText = getDlgItemText(IDC_TITLE);
        _CProgParams& prog = LineProgram(*m_pLine);
        _CCmdParams fresh;
        // Only a new command is given this word. An edited command keeps the function it has,
        // since the dialog shows no field for it.
        fresh.m_sFunction = "_sys_run_prog_";
        const bool editing = m_nIndex >= 0 && m_nIndex < static_cast<int>(prog.m_commands.size());
        _CCmdParams& cmd = editing ? prog.m_commands[m_nIndex] : fresh;
        cmd.m_sCommand = getDlgItemText(IDC_FIELD1);
        cmd.m_sParams = getDlgItemText(IDC_FIELD2);
        cmd.m_sDir = getDlgItemText(IDC_FIELD3);
        // Without a chosen display type a program starts "Normal".
        auto* box = controlAs<ComboBox>(IDC_COMBO1);
        const int sel = box ? box->getCurSel() : -1;
        // An edited command without a selection keeps its type: a stored 7 matches no row and is
        // written back as 7. A new one gets 1.
        cmd.m_nShowType = sel >= 0 ? static_cast<int>(box->getItemData(sel)) : (editing ? cmd.m_nShowType : 1);
        cmd.m_bWaitToEnd = isDlgButtonChecked(IDC_WAIT_END) == BST_CHECKED ? 1 : 0;
        cmd.m_nWaitTime = NumberOf(getDlgItemText(IDC_FIELD4));
        if (!editing) prog.m_commands.push_back(std::move(fresh));
    }
    EndDialog(IDOK);
}

// --- CPluginParams --------------------------------------------------------------------------

CPluginParams::CPluginParams(const CPluginRecs* plugins) : CMenuLineDlg([] {
    DialogTemplate t = Base(IDD, "Plugin Parameters", 300, 190);
    TitleRow(t);
    t.controls.push_back(ltext(IDC_STATIC, "Plugin:", 7, 27, 70, 8));
    t.controls.push_back(comboBox(IDC_COMBO1, 80, 25, 213, 80, kList));
    t.controls.push_back(ltext(IDC_STATIC, "Function:", 7, 45, 70, 8));
    t.controls.push_back(comboBox(IDC_COMBO2, 80, 43, 213, 80, kList));
    t.controls.push_back(ltext(IDC_STATIC, "Parameters (; seperated):", 7, 63, 90, 8));
    t.controls.push_back(editText(IDC_FIELD1, 100, 61, 193, 13, kEdit));
    const char* labels[] = {"Description:", "Version:", "Design File:", "Images Folder:", "Copyright:"};
    // The five read-only fields take the ids IDC_FIELD3 to IDC_FIELD7 and stand 16 units apart,
    // from row 81 to row 145. OnPluginChanged fills them in the order of the labels.
    for (int i = 0; i < 5; ++i) {
        t.controls.push_back(ltext(IDC_STATIC, labels[i], 7, 83 + i * 16, 70, 8));
        t.controls.push_back(editText(IDC_FIELD3 + i, 80, 81 + i * 16, 213, 13, kEdit | ES_READONLY));
    }
    OkCancel(t);
    return t;
}()),
      m_pPlugins(plugins) {
    onMessage(WM_COMMAND, [this](WParam w, LParam l) -> LResult {
        // Covers a choice made by the user; OnInitDialog calls OnPluginChanged itself once the
        // first selection is set.
        if (loWord(w) == IDC_COMBO1 && hiWord(w) == CBN_SELCHANGE) {
            OnPluginChanged();
            return 0;
        }
        return defaultProc(WM_COMMAND, w, l);
    });
}

bool CPluginParams::OnInitDialog() {
    CMenuLineDlg::OnInitDialog();
    if (m_pLine) setDlgItemText(IDC_TITLE, m_pLine->m_sText);
    auto* box = controlAs<ComboBox>(IDC_COMBO1);
    if (!box) return true;
    std::string wanted;
    // A plug-in line names its plug-in in the line itself, a command in its own record. For a new
    // command the wanted id stays empty and the first plug-in is selected.
    if (m_pLine && m_nFlag == 0) {
        wanted = m_pLine->m_sModuleId;
    } else if (m_pLine && m_nIndex >= 0) {
        _CProgParams& prog = LineProgram(*m_pLine);
        if (m_nIndex < static_cast<int>(prog.m_commands.size())) wanted = prog.m_commands[m_nIndex].m_sPluginId;
    }
    int select = 0;
    if (m_pPlugins)
        for (size_t i = 0; i < m_pPlugins->size(); ++i) {
            const int row = box->addString((*m_pPlugins)[i]->m_sName);
            // The item data is a position in m_pPlugins, which the dialog only borrows: the list
            // must outlive the dialog and keep its order while it is open.
            box->setItemData(row, static_cast<int64_t>(i));
            if (!wanted.empty() && (*m_pPlugins)[i]->m_sId == wanted) select = row;
        }
    if (box->getCount() > 0) box->setCurSel(select);
    OnPluginChanged();
    return true;
}

// Brings everything below the plug-in box in line with the selected plug-in. With no selection or
// no plug-in list, rec is null, the details are blank and there are no functions to choose.
void CPluginParams::OnPluginChanged() {
    auto* box = controlAs<ComboBox>(IDC_COMBO1);
    auto* functions = controlAs<ComboBox>(IDC_COMBO2);
    const int sel = box ? box->getCurSel() : -1;
    const CPluginRec* rec =
        sel >= 0 && m_pPlugins ? (*m_pPlugins)[static_cast<size_t>(box->getItemData(sel))].get() : nullptr;
    if (functions) functions->resetContent();
    const _CCmdParams* cmd = nullptr;
    if (m_pLine && m_nFlag == 1 && m_nIndex >= 0) {
        _CProgParams& prog = LineProgram(*m_pLine);
        if (m_nIndex < static_cast<int>(prog.m_commands.size())) cmd = &prog.m_commands[m_nIndex];
    }
    if (m_nFlag == 1) {
        // Loads the plug-in library to ask for its names, so this happens at opening and at each
        // change of plug-in, and only in mode 1. A library that cannot be loaded gives an empty
        // list.
        const std::vector<std::string> names = rec ? ReadPluginFunctions(rec->m_sPath) : std::vector<std::string>{};
        if (functions) {
            int pick = 0;
            for (size_t i = 0; i < names.size(); ++i) {
                functions->addString(names[i]);
                // The stored function is looked for only under its own plug-in, because another
                // plug-in may offer the same name. Without a match the first function is picked.
                if (cmd && rec && cmd->m_sPluginId == rec->m_sId && plat::iequals(names[i], cmd->m_sFunction))
                    pick = static_cast<int>(i);
            }
            if (!names.empty()) functions->setCurSel(pick);
        }
        Enable(*this, IDC_COMBO2, !names.empty());
        // Parameters need a function to go to: the field is open for a new command, or for a
        // stored one that names a function, provided the plug-in offers any.
        Enable(*this, IDC_FIELD1, !names.empty() && (!cmd || !cmd->m_sFunction.empty()));
        if (cmd) setDlgItemText(IDC_FIELD1, cmd->m_sParams);
    } else {
        // A plug-in line stores just the plug-in's id, so function and parameters do not apply.
        Enable(*this, IDC_COMBO2, false);
        Enable(*this, IDC_FIELD1, false);
    }
    setDlgItemText(IDC_FIELD3, rec ? rec->m_sDesc : "");
    setDlgItemText(IDC_FIELD4, rec ? FormatPluginVersion(rec->m_fVersion) : "");
    setDlgItemText(IDC_FIELD5, rec ? rec->m_sDesign : "");
    setDlgItemText(IDC_FIELD6, rec ? rec->m_sImages : "");
    setDlgItemText(IDC_FIELD7, rec ? rec->m_sCopyright : "");
}

void CPluginParams::OnOK() {
    if (!m_pLine) {
        EndDialog(IDOK);
        return;
    }
    auto* box = controlAs<ComboBox>(IDC_COMBO1);
    const int sel = box ? box->getCurSel() : -1;
    const CPluginRec* rec =
        sel >= 0 && m_pPlugins ? (*m_pPlugins)[static_cast<size_t>(box->getItemData(sel))].get() : nullptr;
    auto* functions = controlAs<ComboBox>(IDC_COMBO2);
    // Checked before anything is stored: the dialog stays open with the line unchanged, and
    // another plug-in can be chosen. It also guarantees that the function box exists when mode 1
    // reads it below.
    if (rec && m_nFlag == 1 && (!functions || functions->getCount() == 0)) {
        messageBox(handle(), "No functions available for this plugin.", "Plugin Parameters", MB_OK);
        return;
    }
    m_pLine->m_sText = getDlgItemText(IDC_TITLE);
    // Without a selected plug-in only the title is stored, and the line keeps the id or commands
    // it had.
    if (rec) {
        if (m_nFlag == 0) {
            m_pLine->m_sModuleId = rec->m_sId;
        } else {
            _CProgParams& prog = LineProgram(*m_pLine);
            _CCmdParams fresh;
            const bool editing = m_nIndex >= 0 && m_nIndex < static_cast<int>(prog.m_commands.size());
            _CCmdParams& cmd = editing ? prog.m_commands[m_nIndex] : fresh;
            const int f = functions->getCurSel();
            cmd.m_sFunction = f >= 0 ? functions->getLBText(f) : std::string();
            cmd.m_sParams = getDlgItemText(IDC_FIELD1);
            // Function name and plug-in id are stored together, since OnPluginChanged finds the
            // function again only when both match.
            cmd.m_sPluginId = rec->m_sId;
            if (!editing) prog.m_commands.push_back(std::move(fresh));
        }
    }
    EndDialog(IDOK);
}
