/*
 * Runs a configuration page for media catalogues and the dialog that edits one catalogue's
 * options. Opening the page loads the catalogues into m_pModules and fills the module combo;
 * choosing a module fills the list, and clicking a row fills the path box. Add and Update hand a
 * CCatRec by reference to CCatOptions, check the name, then store the record, while the path
 * buttons write straight to the stored record. List row i stands for m_arCatalogs[i], so both must
 * change together. Catalogue edits stay in memory until OnApply, which purges movie caches and
 * saves.
 */
#include "catalogs/Catalogs.h"

#include <algorithm>

#include "catalogs/InfoEdit.h"
#include "design/commandsfile.h"
#include "events/EventModel.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/registry/profile.h"
#include "plat/xml/dom.h"

using namespace plat;

namespace {
constexpr const char* kCatalogsCaption = "Nuvadex Configuration";
// The position in this array is the module number that CurrentModule passes to Find, so "Music" at
// index 1 must stay there. The code below also uses a literal 4 for the length: adding a name here
// means changing each of those places.
constexpr const char* kBuiltIn[] = {"Movies", "Music", "Photos", "Recorded TV"};
}  // namespace

// The cache file is found by catalogue name alone, after CleanFileName: "Pics" gives
// DataCache/Movies/Pics.dat under the data folder. Catalogues of the same name in two modules
// therefore share one cache file.
void PurgeMovieCache(const std::string& dataFolder, const std::string& name) {
    removeFile(joinPath(dataFolder, "DataCache/Movies/" + CleanFileName(name) + ".dat"));
}

// --- catalogue options --------------------------------------------------------------------------

DialogTemplate CCatOptions::Template() {
    // The labels for scanning, information and skipped directories have ids of their own instead
    // of IDC_STATIC, because OnInitDialog must find them to hide them for the built-in modules.
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Catalog Settings";
    t.cx = 260;
    t.cy = 262;
    const uint32_t tab = WS_TABSTOP;
    t.controls = {
        ltext(IDC_STATIC, "Name:", 7, 9, 80, 8),
        editText(IDC_NAME, 90, 7, 163, 13, ES_AUTOHSCROLL | tab),
        ltext(IDC_STATIC, "Include File Extensions (; seperated):", 7, 25, 246, 8),
        editText(IDC_EXT, 7, 35, 246, 13, ES_AUTOHSCROLL | tab),
        ltext(IDC_STATIC, "Exclude File Extensions (; seperated):", 7, 52, 246, 8),
        editText(IDC_EXCLUDE, 7, 62, 246, 13, ES_AUTOHSCROLL | tab),
        ltext(IDC_STATIC, "Initial display mode:", 7, 82, 80, 8),
        comboBox(IDC_DISPLAY, 90, 80, 80, 60, CBS_DROPDOWNLIST | tab),
        checkBox(IDC_QUEUE, "Start with queue mode", 7, 98, 120, 10, tab),
        ltext(IDC_SCAN_LABEL, "Scanning Mode:", 7, 115, 80, 8),
        comboBox(IDC_SCAN, 90, 113, 163, 60, CBS_DROPDOWNLIST | tab),
        checkBox(IDC_DIRIMAGE, "Display Directory Images", 7, 131, 120, 10, tab),
        ltext(IDC_INFO_LABEL, "Information Extensions (; seperated):", 7, 145, 246, 8),
        editText(IDC_INFO, 7, 155, 246, 13, ES_AUTOHSCROLL | tab),
        checkBox(IDC_SHOWEXT, "Show File Extentions", 7, 172, 100, 10, tab),
        checkBox(IDC_AUTOPLAY, "Auto Play when 1 File", 130, 172, 110, 10, tab),
        ltext(IDC_SKIP_LABEL, "Skip Directories (; seperated):", 7, 186, 246, 8),
        editText(IDC_SKIP, 7, 196, 246, 13, ES_AUTOHSCROLL | tab),
        checkBox(IDC_PROTECT, "Protect This Catalog", 7, 216, 100, 10, tab),
        ltext(IDC_STATIC, "Password:", 115, 217, 40, 8),
        editText(IDC_PASSWORD, 158, 214, 95, 13, ES_AUTOHSCROLL | ES_PASSWORD | tab),
        defPushButton(IDOK, "OK", 149, 241, 50, 14, tab),
        pushButton(IDCANCEL, "Cancel", 203, 241, 50, 14, tab),
    };
    return t;
}

// The dialog keeps a reference to the caller's record and writes to it in OnOK, so the record must
// outlive the dialog. Callers that may still reject the result pass a copy or a new record.
CCatOptions::CCatOptions(int module, CCatRec& rec) : Dialog(Template()), m_nModule(module), m_rec(rec) {
    onCommand(IDC_PROTECT, [this] { OnProtect(); });
}

bool CCatOptions::OnInitDialog() {
    Dialog::OnInitDialog();
    auto* display = controlAs<ComboBox>(IDC_DISPLAY);
    for (const char* s : {"Auto", "Art", "List"}) display->addString(s);
    // The combo index stands for a flag: 0 is neither bit, 1 is flgDisplay2 and 2 is flgDisplay3.
    // If both bits are set, flgDisplay2 wins. OnOK uses the same mapping in reverse, so the order
    // of the strings above matters.
    display->setCurSel((m_rec.m_nFlags & CCatRec::flgDisplay2) ? 1 : (m_rec.m_nFlags & CCatRec::flgDisplay3) ? 2 : 0);
    checkDlgButton(IDC_QUEUE, (m_rec.m_nFlags & CCatRec::flgQueueMode) ? BST_CHECKED : BST_UNCHECKED);
    setDlgItemText(IDC_NAME, m_rec.m_sName);
    setDlgItemText(IDC_EXT, m_rec.m_sExt);
    setDlgItemText(IDC_EXCLUDE, m_rec.m_sExcludeExt);
    checkDlgButton(IDC_PROTECT, m_rec.m_bProtected ? BST_CHECKED : BST_UNCHECKED);
    if (m_rec.m_bProtected) setDlgItemText(IDC_PASSWORD, m_rec.m_sPassword);
    // Brings the password box in line with the check box just set; otherwise an unprotected
    // catalogue would open with the box enabled.
    OnProtect();
    if (m_nModule == CCatModule::modGeneral) {
        auto* scan = controlAs<ComboBox>(IDC_SCAN);
        scan->addString("Directory with Files");
        scan->addString("Directories & Files Navigation");
        // Stored scan types count from 1 and combo indexes from 0. Type 2 selects index 1, zero or
        // less falls back to index 0, and anything above 2 is held at index 1.
        scan->setCurSel(m_rec.m_nScanType <= 0 ? 0 : std::min(m_rec.m_nScanType - 1, 1));
        checkDlgButton(IDC_DIRIMAGE, m_rec.m_bShowDirImage ? BST_CHECKED : BST_UNCHECKED);
        setDlgItemText(IDC_INFO, m_rec.m_sInfoExt);
        setDlgItemText(IDC_SKIP, m_rec.m_sSkipDirs);
        // The flag says hide while the box says show, so the test is inverted here and again in
        // OnOK.
        checkDlgButton(IDC_SHOWEXT, (m_rec.m_nFlags & CCatRec::flgHideExt) ? BST_UNCHECKED : BST_CHECKED);
        checkDlgButton(IDC_AUTOPLAY, (m_rec.m_nFlags & CCatRec::flgPlaySingle) ? BST_CHECKED : BST_UNCHECKED);
    } else {
        // These rows apply to general modules alone. They are hidden and left unfilled for the
        // others, and OnOK does not read them there.
        for (int id : {IDC_SCAN_LABEL, IDC_SCAN, IDC_INFO_LABEL, IDC_INFO, IDC_DIRIMAGE, IDC_SHOWEXT, IDC_AUTOPLAY,
                       IDC_SKIP_LABEL, IDC_SKIP})
            control(id)->show(SW_HIDE);
    }
    return true;
}

void CCatOptions::OnProtect() { control(IDC_PASSWORD)->enable(isDlgButtonChecked(IDC_PROTECT) == BST_CHECKED); }

void CCatOptions::OnOK() {
    // The flags are rebuilt from zero, so bits that this dialog does not write for the current
    // module are dropped. Starting from zero is also what lets the later += act as setting a bit;
    // on a bit already set it would carry into the next one.
    m_rec.m_nFlags = 0;
    m_rec.m_sName = getDlgItemText(IDC_NAME);
    m_rec.m_sExt = getDlgItemText(IDC_EXT);
    m_rec.m_sExcludeExt = getDlgItemText(IDC_EXCLUDE);
    if (isDlgButtonChecked(IDC_PROTECT) == BST_CHECKED) {
        m_rec.m_bProtected = true;
        m_rec.m_sPassword = getDlgItemText(IDC_PASSWORD);
    } else {
        m_rec.m_bProtected = false;
        m_rec.m_sPassword.clear();
        // The login-only switch has no control here. It is cleared along with the protection and
        // otherwise keeps the value it had.
        m_rec.m_bShowLoginOnly = false;
    }
    const int display = controlAs<ComboBox>(IDC_DISPLAY)->getCurSel();
    if (display == 1) m_rec.m_nFlags += CCatRec::flgDisplay2;
    if (display == 2) m_rec.m_nFlags += CCatRec::flgDisplay3;
    if (isDlgButtonChecked(IDC_QUEUE) == BST_CHECKED) m_rec.m_nFlags += CCatRec::flgQueueMode;
    // For a built-in module the scan type, directory image, information extensions and skipped
    // directories keep the values already in the record.
    if (m_nModule == CCatModule::modGeneral) {
        m_rec.m_nScanType = controlAs<ComboBox>(IDC_SCAN)->getCurSel() + 1;
        m_rec.m_bShowDirImage = isDlgButtonChecked(IDC_DIRIMAGE) == BST_CHECKED;
        m_rec.m_sInfoExt = getDlgItemText(IDC_INFO);
        m_rec.m_sSkipDirs = getDlgItemText(IDC_SKIP);
        if (isDlgButtonChecked(IDC_SHOWEXT) != BST_CHECKED) m_rec.m_nFlags += CCatRec::flgHideExt;
        if (isDlgButtonChecked(IDC_AUTOPLAY) == BST_CHECKED) m_rec.m_nFlags += CCatRec::flgPlaySingle;
    }
    EndDialog(IDOK);
}

// --- the page -----------------------------------------------------------------------------------

DialogTemplate CCatalogs::Template() {
    DialogTemplate t = PageTemplate(IDD, 450, 284);
    const uint32_t tab = WS_TABSTOP;
    t.controls = {
        ltext(IDC_STATIC, "Module Type:", 7, 9, 50, 8),
        comboBox(IDC_MODULE, 60, 7, 160, 120, CBS_DROPDOWNLIST | WS_VSCROLL | tab),
        ctl("SysListView32", IDC_LIST, "", 7, 25, 436, 120,
            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | tab | WS_CHILD | WS_VISIBLE),
        pushButton(IDC_ADD, "Add", 283, 149, 50, 14, tab),
        pushButton(IDC_UPDATE, "Update", 338, 149, 50, 14, tab),
        pushButton(IDC_DELETE, "Delete", 393, 149, 50, 14, tab),
        ltext(IDC_STATIC, "Catalog Data Path(s):", 7, 160, 100, 8),
        ctl("LISTBOX", IDC_PATHS, "", 7, 170, 370, 90, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | tab | WS_CHILD | WS_VISIBLE),
        pushButton(IDC_ADD_PATH, "Add Path...", 383, 170, 60, 14, tab),
        pushButton(IDC_REMOVE_PATH, "Remove Path", 383, 188, 60, 14, tab),
        pushButton(IDC_CLEAR_PATHS, "Clear Paths", 383, 206, 60, 14, tab),
        pushButton(IDC_EDIT_INFO, "Edit Info...", 383, 230, 60, 14, tab),
        pushButton(IDC_APPLY, "Apply", 393, 264, 50, 14, tab),
    };
    return t;
}

CCatalogs::CCatalogs(WindowHandle parent) : CConfigPage(IDD, "Media Catalogs", parent) {
    // The base class is built with the id only, so the real template has to be in place before the
    // page window is created.
    tmpl_ = Template();
    onCommand(IDC_ADD, [this] { OnAdd(); });
    onCommand(IDC_UPDATE, [this] { OnUpdate(); });
    onCommand(IDC_DELETE, [this] { OnDelete(); });
    onCommand(IDC_ADD_PATH, [this] { OnAddPath(); });
    onCommand(IDC_REMOVE_PATH, [this] { OnRemovePath(); });
    onCommand(IDC_CLEAR_PATHS, [this] { OnClearPaths(); });
    onCommand(IDC_EDIT_INFO, [this] { OnEditInfo(); });
    onCommand(IDC_APPLY, [this] { OnApply(); });
    onMessage(WM_COMMAND, [this](WParam w, LParam l) -> LResult {
        if (!control(loWord(w))) return defaultProc(WM_COMMAND, w, l);  // a control that is going
        // The page refreshes when the drop-down list closes, not on each selection change, so
        // moving through the open list does not reload the catalogues for every entry passed.
        if (loWord(w) == IDC_MODULE && hiWord(w) == CBN_CLOSEUP) OnModuleCloseUp();
        return defaultProc(WM_COMMAND, w, l);
    });
    onMessage(WM_NOTIFY, [this](WParam w, LParam l) -> LResult {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        if (hdr && hdr->idFrom == IDC_LIST) {
            if (hdr->code == NM_CLICK) OnCatalogClick();
            // A double click on empty space leaves no row selected, so the row is checked before
            // the handler runs.
            if (hdr->code == NM_DBLCLK && SelectedRow() >= 0) OnCatalogDblClk();
            return 0;
        }
        return defaultProc(WM_NOTIFY, w, l);
    });
    onMessage(WM_DESTROY, [this](WParam w, LParam l) -> LResult {
        // The catalogues go with the window. Handlers that run later find m_pModules null:
        // OnModuleCloseUp and OnAdd return early, and OnApply reports false without writing.
        m_pModules.reset();
        return defaultProc(WM_DESTROY, w, l);
    });
}

CCatalogs::~CCatalogs() = default;

bool CCatalogs::OnInitDialog() {
    CConfigPage::OnInitDialog();
    // A folder set before the page is created is kept; the default fills in only when none was
    // given.
    if (m_sDataFolder.empty()) m_sDataFolder = dataFolder();
    auto* list = controlAs<ListView>(IDC_LIST);
    list->insertColumn(0, "Catalog Name", LVCFMT_LEFT, 150);
    list->insertColumn(1, "Data Path(s)", LVCFMT_LEFT, 400);
    list->setExtendedStyle(list->getExtendedStyle() | LVS_EX_FULLROWSELECT);
    auto* modules = controlAs<ComboBox>(IDC_MODULE);
    // The built-in names must go in before the menu modules: CurrentModule treats entries 0 to 3
    // as built-in and takes entry 4 as m_arModuleIds[0].
    for (const char* m : kBuiltIn) modules->addString(m);
    m_arModuleIds.clear();
    m_arModuleNames.clear();
    xml::Document doc;
    // If the commands file does not load, or has no menu element, both arrays stay empty and the
    // combo offers just the four built-in modules.
    if (LoadCommandsFile(m_sDataFolder, doc) == CommandsLoad::Loaded)
        if (const xml::Node menu = doc.documentElement().firstChildElement("menu"))
            CollectMenuModules(menu, m_arModuleIds, m_arModuleNames);
    for (const std::string& name : m_arModuleNames) modules->addString(name);
    modules->setCurSel(0);
    // This must exist before OnModuleCloseUp is called below, which returns at once while
    // m_pModules is null.
    m_pModules = std::make_unique<CCatModules>();
    m_pModules->Load(m_sDataFolder);
    OnModuleCloseUp();
    return true;
}

int CCatalogs::CurrentEntry() const { return controlAs<ComboBox>(IDC_MODULE)->getCurSel(); }

// Returns null both when nothing is selected and when the chosen module has no catalogue record
// yet; OnAdd relies on the second case to create one. With entry 5, g is 1, so the general module
// is looked up by the second menu id. The pointer belongs to m_pModules.
CCatModule* CCatalogs::CurrentModule() const {
    const int entry = CurrentEntry();
    if (!m_pModules || entry < 0) return nullptr;
    if (entry < 4) return m_pModules->Find(entry);
    const size_t g = size_t(entry - 4);
    return g < m_arModuleIds.size() ? m_pModules->Find(CCatModule::modGeneral, m_arModuleIds[g]) : nullptr;
}

// Searching from -1 starts before the first row, and the result is -1 when no row is selected.
// Callers test for that before indexing.
int CCatalogs::SelectedRow() const { return controlAs<ListView>(IDC_LIST)->getNextItem(-1, LVNI_SELECTED); }

// With insert set, a new row is created first; without it the row must already exist. Both columns
// are then written from the record, so callers change the record before calling this.
void CCatalogs::SetRow(int row, const CCatRec& rec, bool insert) {
    auto* list = controlAs<ListView>(IDC_LIST);
    if (insert) list->insertItem(row, rec.m_sName);
    list->setItemText(row, 0, rec.m_sName);
    list->setItemText(row, 1, rec.m_sPath);
}

void CCatalogs::SelectRow(int row) {
    auto* list = controlAs<ListView>(IDC_LIST);
    // Index -1 addresses all rows, so the old selection is cleared even when the requested row is
    // out of range. Passing -1 is thus the way to select nothing, as OnDelete does with an emptied
    // list.
    list->setItemState(-1, 0, LVIS_SELECTED);
    if (row < 0 || row >= list->getItemCount()) return;
    list->setItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list->ensureVisible(row);
}

void CCatalogs::OnModuleCloseUp() {
    auto* list = controlAs<ListView>(IDC_LIST);
    if (!list || !m_pModules) return;  // the window is going
    list->deleteAllItems();
    if (CCatModule* m = CurrentModule())
        for (size_t i = 0; i < m->m_arCatalogs.size(); ++i) SetRow(int(i), m->m_arCatalogs[i], true);
    if (list->getItemCount() > 0) SelectRow(0);
    // Selecting a row from code does not go through the NM_CLICK branch, so the path box is
    // refreshed by hand. With no rows this simply empties it.
    OnCatalogClick();
}

void CCatalogs::OnCatalogClick() {
    auto* paths = controlAs<ListBox>(IDC_PATHS);
    if (!paths) return;
    paths->resetContent();
    CCatModule* m = CurrentModule();
    const int row = SelectedRow();
    if (!m || row < 0 || row >= int(m->m_arCatalogs.size())) return;
    for (const std::string& p : split(m->m_arCatalogs[size_t(row)].m_sPath, ';', false)) paths->addString(p);
    paths->setCurSel(0);
}

// The inverse of the split in OnCatalogClick: entries "/m/a" and "/m/b" become "/m/a;/m/b". A
// folder name containing a semicolon would come back as two paths.
std::string CCatalogs::PathFromFolders() const {
    auto* paths = controlAs<ListBox>(IDC_PATHS);
    std::vector<std::string> parts;
    for (int i = 0; i < paths->getCount(); ++i) parts.push_back(paths->getText(i));
    return join(parts, ";");
}

// m_fnRunOptions, when set, takes the place of the modal call and must return IDOK for the edit to
// be accepted.
int CCatalogs::RunOptions(CCatOptions& dlg) { return m_fnRunOptions ? m_fnRunOptions(dlg) : dlg.DoModal(handle()); }

// Trims the name in the record itself, so the trimmed form is what gets stored. The comparison is
// case-sensitive and stays within the current module. Pass the row being edited as except so that
// it does not clash with itself, or -1 for a new catalogue.
bool CCatalogs::CheckName(CCatRec& rec, int except) {
    rec.m_sName = trim(rec.m_sName);
    if (rec.m_sName.empty()) {
        messageBox(handle(), "Please enter catalog name", kCatalogsCaption, MB_OK);
        return false;
    }
    if (CCatModule* m = CurrentModule())
        for (size_t i = 0; i < m->m_arCatalogs.size(); ++i)
            if (int(i) != except && m->m_arCatalogs[i].m_sName == rec.m_sName) {
                messageBox(handle(), "This name already used, Please use another catalog name", kCatalogsCaption, MB_OK);
                return false;
            }
    return true;
}

void CCatalogs::OnAdd() {
    const int entry = CurrentEntry();
    if (entry < 0 || !m_pModules) return;
    // Menu entries from 4 upward share the one general module number and are told apart by their
    // module id.
    const int module = entry < 4 ? entry : int(CCatModule::modGeneral);
    CCatRec rec;
    rec.m_bShowDirImage = true;
    if (entry == CCatModule::modMusic) rec.m_nFlags |= CCatRec::flgQueueMode;
    if (rec.m_sExt.empty()) rec.m_sExt = CatalogIncludeExt(module);
    CCatOptions dlg(module, rec);
    // Nothing has been stored up to here, so Cancel or a rejected name discards the new record and
    // leaves the page as it was.
    if (RunOptions(dlg) != IDOK) return;
    if (!CheckName(rec, -1)) return;
    CCatModule* m = CurrentModule();
    // The module record is made only once a catalogue is certain to go into it. For a menu entry
    // it must carry the module id, or CurrentModule could not find it again.
    if (!m) {
        auto created = std::make_unique<CCatModule>();
        created->m_nModule = module;
        if (entry >= 4) created->m_sModuleId = m_arModuleIds[size_t(entry - 4)];
        // The raw pointer is taken before ownership moves. The object stays at the same address,
        // so m is still valid after push_back.
        m = created.get();
        m_pModules->push_back(std::move(created));
    }
    // The new catalogue has no paths, and SelectRow does not refresh the path box, so the previous
    // catalogue's folders are cleared here.
    controlAs<ListBox>(IDC_PATHS)->resetContent();
    ResetBrowseSettings(appProfile(), entry);
    m->m_arCatalogs.push_back(rec);
    const int row = int(m->m_arCatalogs.size()) - 1;
    SetRow(row, rec, true);
    SelectRow(row);
}

void CCatalogs::OnUpdate() {
    CCatModule* m = CurrentModule();
    const int row = SelectedRow();
    if (!m || row < 0 || row >= int(m->m_arCatalogs.size())) return;
    const int entry = CurrentEntry();
    // Everything is done on a copy, including the forced queue flag and the default extensions.
    // Cancel or a refused name leaves the stored record unchanged.
    CCatRec copy = m->m_arCatalogs[size_t(row)];
    if (entry == CCatModule::modMusic) copy.m_nFlags |= CCatRec::flgQueueMode;
    if (copy.m_sExt.empty()) copy.m_sExt = CatalogIncludeExt(m->m_nModule);
    CCatOptions dlg(m->m_nModule, copy);
    if (RunOptions(dlg) != IDOK) return;
    if (!CheckName(copy, row)) return;
    copy.m_bChanged = true;
    // The options dialog has no path field; the paths are taken from the page's own list box.
    copy.m_sPath = PathFromFolders();
    m->m_arCatalogs[size_t(row)] = copy;
    SetRow(row, copy, false);
}

void CCatalogs::OnDelete() {
    CCatModule* m = CurrentModule();
    const int row = SelectedRow();
    if (!m || row < 0 || row >= int(m->m_arCatalogs.size())) return;
    // Its movie cache goes at Apply, as a changed catalogue's does.
    m_arDeleted.push_back(m->m_arCatalogs[size_t(row)].m_sName);
    m->m_arCatalogs.erase(m->m_arCatalogs.begin() + row);
    ResetBrowseSettings(appProfile(), CurrentEntry());
    auto* list = controlAs<ListView>(IDC_LIST);
    list->deleteItem(row);
    // Selects the row that moved up into the gap, or the new last row. Deleting row 2 of 3 rows
    // gives min(2, 1) = 1; deleting the sole row gives -1, which selects nothing.
    SelectRow(std::min(row, list->getItemCount() - 1));
    OnCatalogClick();
}

void CCatalogs::OnAddPath() {
    auto* paths = controlAs<ListBox>(IDC_PATHS);
    const int sel = paths->getCurSel();
    const std::string start = sel >= 0 ? paths->getText(sel) : std::string();
    const std::optional<std::string> chosen = browseForFolder(handle(), "Add Data Path...", start);
    if (!chosen || chosen->empty()) return;
    int found = -1;
    for (int i = 0; i < paths->getCount(); ++i)
        if (iequals(paths->getText(i), *chosen)) found = i;
    if (found >= 0) {
        paths->setCurSel(found);
    } else {
        paths->setCurSel(paths->addString(*chosen));
    }
    CCatModule* m = CurrentModule();
    const int row = SelectedRow();
    if (!m || row < 0 || row >= int(m->m_arCatalogs.size())) return;
    ResetBrowseSettings(appProfile(), CurrentEntry());
    CCatRec& rec = m->m_arCatalogs[size_t(row)];
    // The path buttons change the stored record at once, without a press of Update, and the flag
    // makes OnApply purge its cache.
    rec.m_bChanged = true;
    rec.m_sPath = PathFromFolders();
    SetRow(row, rec, false);
}

void CCatalogs::OnRemovePath() {
    auto* paths = controlAs<ListBox>(IDC_PATHS);
    const int sel = paths->getCurSel();
    if (sel >= 0) {
        paths->deleteString(sel);
        // Keeps the selection at the same position, so repeated presses remove folders one after
        // another. After the last entry goes, the index is -1.
        paths->setCurSel(std::min(sel, paths->getCount() - 1));
    }
    CCatModule* m = CurrentModule();
    const int row = SelectedRow();
    if (!m || row < 0 || row >= int(m->m_arCatalogs.size())) return;
    CCatRec& rec = m->m_arCatalogs[size_t(row)];
    rec.m_bChanged = true;
    ResetBrowseSettings(appProfile(), CurrentEntry());
    rec.m_sPath = PathFromFolders();
    SetRow(row, rec, false);
}

void CCatalogs::OnClearPaths() {
    // The question comes before anything is touched, so any answer but Yes leaves the box, the
    // record and its changed flag alone.
    if (messageBox(handle(), "Are you sure you want to remove all the paths for this catalog ?", kCatalogsCaption,
                   MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    controlAs<ListBox>(IDC_PATHS)->resetContent();
    CCatModule* m = CurrentModule();
    const int row = SelectedRow();
    if (!m || row < 0 || row >= int(m->m_arCatalogs.size())) return;
    CCatRec& rec = m->m_arCatalogs[size_t(row)];
    rec.m_bChanged = true;
    rec.m_sPath.clear();
    SetRow(row, rec, false);
}

void CCatalogs::OnEditInfo() {
    std::string filter;
    auto* paths = controlAs<ListBox>(IDC_PATHS);
    const int sel = paths->getCurSel();
    FileDialog fd(true, "", "", OFN_HIDEREADONLY | OFN_NOCHANGEDIR, "", handle());
    fd.request().title = "Data Information";
    if (sel >= 0) {
        fd.request().initialDir = paths->getText(sel);
        CCatModule* m = CurrentModule();
        const int row = SelectedRow();
        if (m && row >= 0 && row < int(m->m_arCatalogs.size()) && !m->m_arCatalogs[size_t(row)].m_sInfoExt.empty()) {
            std::vector<std::string> patterns;
            // Bare extensions become file patterns: "nfo;xml" turns into "*.nfo;*.xml". This
            // filter is added before "All Files", so it comes first in the list.
            for (const std::string& e : split(m->m_arCatalogs[size_t(row)].m_sInfoExt, ';', false)) patterns.push_back("*." + e);
            fd.request().filters.push_back({"Catalog Info Files", join(patterns, ";")});
        }
    }
    fd.request().filters.push_back({"All Files", "*.*"});
    if (fd.DoModal() != IDOK) return;
    CInfoEdit edit;
    // The editor loads its file while the dialog opens, so the path has to be set before DoModal.
    edit.m_sPath = fd.pathName();
    edit.DoModal(handle());
}

// Walks all modules, not just the one on display, because edits may have been made in several. The
// return value is that of the save.
bool CCatalogs::OnApply() {
    if (!m_pModules) return false;
    for (const auto& m : *m_pModules)
        for (const CCatRec& c : m->m_arCatalogs)
            if (c.m_bChanged) PurgeMovieCache(m_sDataFolder, c.m_sName);
    for (const std::string& name : m_arDeleted) PurgeMovieCache(m_sDataFolder, name);
    return SaveCatalogs(*m_pModules, m_sDataFolder);
}
