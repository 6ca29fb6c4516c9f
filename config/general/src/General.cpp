/*
 * Fills the General page from the profile section "Settings", writes it back, and keeps the
 * language list in step with the files in the "Language" folder. Tables tie control ids to value
 * names, so loading and saving walk the same rows. The lists point into vectors in three ways: a
 * design by its position, a language through its item data, a remote-control plug-in by its
 * position less one. Loading has to fill these vectors before saving, editing or deleting can make
 * use of them.
 */
#include "general/General.h"

#include "general/LangDef.h"
#include "irplugin.h"
#include "confplugins/Designs.h"
#include "pages/AboutLogs.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom.h"
#include "store/language.h"
#include "store/plugins.h"

using namespace plat;

namespace {

constexpr const char* kGeneralCaption = "Nuvadex Configuration";
constexpr const char* kSettings = "Settings";

// One row serves both directions: Load reads the value into the control and Save writes the
// control back to the same value.
struct CheckValue {
    int id;
    const char* value;
    // Used when the profile has no such value. For a check box 1 means checked, for a number box
    // it is the number itself.
    int def;
};
// Check boxes and number boxes of the page with their values and defaults.
constexpr CheckValue kFirstChecks[] = {
    {CGeneral::IDC_FADE, "UseFade", 1}, {CGeneral::IDC_SEND_MUSIC, "SendVurerEduz", 0},
    {CGeneral::IDC_SEND_MOVIE, "SendMovieInfo", 0}};
// These rows share the struct with the check boxes but travel as text: Load prints the integer
// into the box, Save parses the box again.
constexpr CheckValue kNumbers[] = {
    {CGeneral::IDC_APP_LEFT, "AppLeft", 0},     {CGeneral::IDC_APP_TOP, "AppTop", 0},
    {CGeneral::IDC_APP_WIDTH, "AppWidth", 0},   {CGeneral::IDC_APP_HEIGHT, "AppHeight", 0},
    {CGeneral::IDC_FULL_LEFT, "FullLeft", 0},   {CGeneral::IDC_FULL_TOP, "FullTop", 0},
    {CGeneral::IDC_FULL_WIDTH, "FullWidth", 0}, {CGeneral::IDC_FULL_HEIGHT, "FullHeight", 0},
    {CGeneral::IDC_DES_LEFT, "DesLeft", 0},     {CGeneral::IDC_DES_TOP, "DesTop", 0},
    {CGeneral::IDC_DES_RIGHT, "DesRight", 0},   {CGeneral::IDC_DES_BOTTOM, "DesBottom", 0},
    {CGeneral::IDC_SCREENSAVER, "ScrSvrMinutes", 1}};
// The mode check boxes in the order they are saved.
constexpr CheckValue kModeChecks[] = {
    {CGeneral::IDC_FULL_ONECLICK, "FullOneClick", 0},      {CGeneral::IDC_FULL_CURSOR, "FullShowCursor", 1},
    {CGeneral::IDC_FULL_FOLLOW, "FullFollowCursor", 0},    {CGeneral::IDC_FULL_MENUFOLLOW, "FullMenuFollowCursor", 0},
    {CGeneral::IDC_FULL_TASKBAR, "FullHideTaskbar", 0},    {CGeneral::IDC_FULL_SYSMENU, "FullShowSysMenu", 1},
    {CGeneral::IDC_WIN_ONECLICK, "WinOneClick", 0},        {CGeneral::IDC_WIN_CURSOR, "WinShowCursor", 1},
    {CGeneral::IDC_WIN_FOLLOW, "WinFollowCursor", 0},      {CGeneral::IDC_WIN_MENUFOLLOW, "WinMenuFollowCursor", 1},
    {CGeneral::IDC_WIN_TASKBAR, "WinHideTaskbar", 0},      {CGeneral::IDC_WIN_SYSMENU, "WinShowSysMenu", 1}};

// The first letter in upper case, the rest in lower case.
std::string Capitalised(const std::string& s) {
    // Lowering the whole string first turns "ENGLISH" into "English". Later words stay lower case
    // as well, so "Brazilian Portuguese" becomes "Brazilian portuguese".
    std::string out = toLower(s);
    // std::toupper is defined for unsigned char values and EOF, so a negative char has to be
    // converted first. The test keeps an empty string from being indexed.
    if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

}  // namespace

DialogTemplate CGeneral::Template() {
    DialogTemplate t = PageTemplate(IDD, 450, 305);
    const uint32_t num = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    const uint32_t chk = WS_TABSTOP;
    // Adds a group box with four label and number pairs, 51 units apart. The pairs start at x =
    // 11, 62, 113 and 164; the last number box ends at 164 + 28 + 22 = 214, inside the frame,
    // which ends at 219. ids and labels must be in the same order.
    auto four = [&](int group, const char* title, int y, const int ids[4], const char* const labels[4]) {
        t.controls.push_back(groupBox(group, title, 7, y, 212, 32));
        for (int i = 0; i < 4; ++i) {
            const int x = 11 + i * 51;
            t.controls.push_back(ltext(IDC_STATIC, labels[i], x, y + 15, 28, 8));
            t.controls.push_back(editText(ids[i], x + 28, y + 13, 22, 12, num));
        }
    };
    // This assignment replaces the whole control list, so it has to come before the calls of four
    // and the final insert, which append to it.
    t.controls = {
        ltext(IDC_STATIC, "Use screen design:", 7, 7, 70, 8),
        comboBox(IDC_DESIGN, 80, 5, 139, 120, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        checkBox(IDC_FADE, "Use fade effect for screen display", 7, 22, 180, 10, chk),
        ltext(IDC_STATIC, "Use Remote Control:", 7, 38, 70, 8),
        comboBox(IDC_REMOTE, 80, 36, 139, 120, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        checkBox(IDC_FULLSCREEN, "Start in Fullscreen Mode", 7, 53, 120, 10, chk),
    };
    const char* const lt[4] = {"Left:", "Top:", "Width:", "Height:"};
    const char* const lb[4] = {"Left:", "Top:", "Right:", "Bottom:"};
    const int full[4] = {IDC_FULL_LEFT, IDC_FULL_TOP, IDC_FULL_WIDTH, IDC_FULL_HEIGHT};
    const int des[4] = {IDC_DES_LEFT, IDC_DES_TOP, IDC_DES_RIGHT, IDC_DES_BOTTOM};
    const int app[4] = {IDC_APP_LEFT, IDC_APP_TOP, IDC_APP_WIDTH, IDC_APP_HEIGHT};
    four(IDC_STATIC, "Video Fullscreen position", 67, full, lt);
    four(IDC_STATIC, "Design borders", 102, des, lb);
    four(IDC_STATIC, "Application position", 137, app, lt);
    // Held back in a list of its own so that the three rectangle groups come before it. In a
    // dialog template the order of the controls is also the tab order.
    const std::vector<ControlTemplate> rest = {
        ltext(IDC_STATIC, "Screen saver wait:", 7, 176, 62, 8),
        editText(IDC_SCREENSAVER, 70, 174, 26, 12, num),
        ltext(IDC_STATIC, "minutes (0 to disable)", 100, 176, 90, 8),
        groupBox(IDC_STATIC, "Program strings Language:", 7, 193, 212, 34),
        comboBox(IDC_LANGUAGE, 12, 206, 92, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP),
        pushButton(IDC_LANG_EDIT, "Edit...", 108, 205, 34, 14, WS_TABSTOP),
        pushButton(IDC_LANG_ADD, "Add", 145, 205, 34, 14, WS_TABSTOP),
        pushButton(IDC_LANG_DELETE, "Delete", 182, 205, 34, 14, WS_TABSTOP),

        groupBox(IDC_STATIC, "Fullscreen Mode Settings", 228, 3, 215, 82),
        checkBox(IDC_FULL_CURSOR, "Show mouse cursor", 236, 15, 150, 10, chk),
        checkBox(IDC_FULL_ONECLICK, "Data one click activation", 246, 27, 150, 10, chk),
        checkBox(IDC_FULL_FOLLOW, "Data selection follows cursor", 246, 39, 150, 10, chk),
        checkBox(IDC_FULL_MENUFOLLOW, "Menu selection follows cursor", 246, 51, 150, 10, chk),
        checkBox(IDC_FULL_TASKBAR, "Hide TaskBar", 236, 63, 150, 10, chk),
        checkBox(IDC_FULL_SYSMENU, "Show System Menu", 236, 73, 150, 10, chk),
        groupBox(IDC_STATIC, "Window Mode Settings", 228, 89, 215, 82),
        checkBox(IDC_WIN_CURSOR, "Show mouse cursor", 236, 101, 150, 10, chk),
        checkBox(IDC_WIN_ONECLICK, "Data one click activation", 246, 113, 150, 10, chk),
        checkBox(IDC_WIN_FOLLOW, "Data selection follows cursor", 246, 125, 150, 10, chk),
        checkBox(IDC_WIN_MENUFOLLOW, "Menu selection follows cursor", 246, 137, 150, 10, chk),
        checkBox(IDC_WIN_TASKBAR, "Hide TaskBar", 236, 149, 150, 10, chk),
        checkBox(IDC_WIN_SYSMENU, "Show System Menu", 236, 159, 150, 10, chk),
        groupBox(IDC_STATIC, "'Now Playing' Online Gallery", 228, 175, 215, 40),
        checkBox(IDC_SEND_MUSIC, "Send Music Information to Online Gallery", 236, 187, 200, 10, chk),
        checkBox(IDC_SEND_MOVIE, "Send Movie Information to Online Gallery", 236, 199, 200, 10, chk),

        pushButton(IDC_WIZARD, "Run Configuration Wizard...", 7, 284, 110, 16, WS_TABSTOP),
        pushButton(IDC_APPLY, "Apply", 393, 284, 50, 16, WS_TABSTOP),
    };
    t.controls.insert(t.controls.end(), rest.begin(), rest.end());
    return t;
}

CGeneral::CGeneral(WindowHandle parent) : CConfigPage(IDD, "General", parent) {
    // The template must be in place before the window is created from it. The handlers below are
    // registered here too, so they are ready for the first message.
    tmpl_ = Template();
    onCommand(IDC_APPLY, [this] { Save(); });
    onCommand(IDC_FULL_CURSOR, [this] { OnCursorRule(true); });
    onCommand(IDC_WIN_CURSOR, [this] { OnCursorRule(false); });
    onCommand(IDC_LANG_EDIT, [this] { OnEditLanguage(); });
    onCommand(IDC_LANG_ADD, [this] { OnAddLanguage(); });
    onCommand(IDC_LANG_DELETE, [this] { OnDeleteLanguage(); });
    onCommand(IDC_WIZARD, [this] {
        // The wizard rebuilds this page's window: it runs after the click is handled.
        postMainTask([this] {
            // Tested when the posted task runs. Calling an empty std::function would throw, so
            // without a wizard set the button does nothing.
            if (m_fnRunWizard) m_fnRunWizard();
        });
    });
    // The low word of wParam is the control id and the high word the notification code. Just the
    // language list's selection change is handled here; other commands must go on to defaultProc
    // or they would be lost.
    onMessage(WM_COMMAND, [this](WParam w, LParam l) -> LResult {
        if (loWord(w) == IDC_LANGUAGE && hiWord(w) == CBN_SELCHANGE) {
            OnLanguageChanged();
            return 0;
        }
        return defaultProc(WM_COMMAND, w, l);
    });
}

// A folder set by the caller wins over the registry. The result can be empty, which Load tests
// before it looks for plug-ins.
std::string CGeneral::InstallFolder() const { return m_sInstallFolder.empty() ? ReadInstallFolder() : m_sInstallFolder; }

bool CGeneral::OnInitDialog() {
    CConfigPage::OnInitDialog();
    // Has to be settled before Load, which builds the paths of "Designs.xml" and the "Language"
    // folder from it.
    if (m_sDataFolder.empty()) m_sDataFolder = dataFolder();
    Load();
    return true;
}

// The one-click and follow-cursor boxes make sense only with a visible cursor, so they are enabled
// and disabled with its box. Their ticks are left alone, and Save still writes them while they are
// disabled.
void CGeneral::OnCursorRule(bool full) {
    const bool on = isDlgButtonChecked(full ? IDC_FULL_CURSOR : IDC_WIN_CURSOR) == BST_CHECKED;
    // Row 0 is full-screen mode, row 1 window mode.
    const int ids[2][3] = {{IDC_FULL_ONECLICK, IDC_FULL_FOLLOW, IDC_FULL_MENUFOLLOW},
                           {IDC_WIN_ONECLICK, IDC_WIN_FOLLOW, IDC_WIN_MENUFOLLOW}};
    for (int id : ids[full ? 0 : 1])
        if (Control* c = control(id)) c->enable(on);
}

void CGeneral::Load() {
    const Profile& p = appProfile();
    auto check = [&](const CheckValue& v) {
        // Exactly 1 counts as checked; a stored 2 shows as unchecked.
        checkDlgButton(v.id, p.getInt(kSettings, v.value, v.def) == 1 ? BST_CHECKED : BST_UNCHECKED);
    };
    // 1. Fade, gallery, numbers.
    for (const CheckValue& v : kFirstChecks) check(v);
    for (const CheckValue& v : kNumbers) setDlgItemText(v.id, strprintf("%d", p.getInt(kSettings, v.value, v.def)));
    // 2. Designs.
    ListDesigns();
    if (auto* combo = controlAs<ComboBox>(IDC_DESIGN); combo && combo->getCount() > 0) {
        // m_sDefaultDesign is filled by ListDesigns, so the list must be built before this line.
        const std::string design = p.getString(kSettings, "Design", m_sDefaultDesign);
        int sel = 0;
        // The index found here is used directly as the list position. That works because the list
        // has no sort style and ListDesigns adds one value per item in the same order. Without a
        // match the first item is selected.
        for (size_t i = 0; i < m_designValues.size(); ++i)
            if (iequals(m_designValues[i], design)) {
                sel = static_cast<int>(i);
                break;
            }
        combo->setCurSel(sel);
    }
    // 3. Languages.
    ListLanguages();
    if (auto* combo = controlAs<ComboBox>(IDC_LANGUAGE); combo && combo->getCount() > 0) {
        // Both sides are lowered, so a stored "german.xml" finds the file "German.xml".
        const std::string language = toLower(p.getString(kSettings, "Language", "English.xml"));
        int sel = 0;
        for (int i = 0; i < combo->getCount(); ++i) {
            // The item data is an index into the language vectors, and it is checked against their
            // size before use.
            const auto entry = static_cast<size_t>(combo->getItemData(i));
            if (entry < m_langFiles.size() && toLower(m_langFiles[entry]) == language) {
                sel = i;
                break;
            }
        }
        combo->setCurSel(sel);
    }
    // A selection set from code does not go through the handler for the user's choice, so the Edit
    // and Delete buttons are brought up to date here.
    OnLanguageChanged();
    // 4. The install folder, 5. the remote-control plug-ins.
    const std::string install = InstallFolder();
    if (install.empty()) {
        messageBox(handle(), "Cannot find Nuvadex settings.", kGeneralCaption, MB_OK);
        return;
    }
    FindIRPlugins(install);
    if (auto* combo = controlAs<ComboBox>(IDC_REMOTE)) {
        combo->resetContent();
        // Item 0 is the built-in choice and has no entry in m_irPlugins, so plug-in i sits at item
        // i + 1. Save takes the one off again.
        combo->addString("MCE Remote (Default)");
        const std::string remote = p.getString(kSettings, "IRRemote", "");
        int sel = 0;
        for (size_t i = 0; i < m_irPlugins.size(); ++i) {
            combo->addString(m_irPlugins[i].desc);
            // Testing sel for 0 keeps the first match. The third plug-in, index 2, gives item 3.
            if (sel == 0 && iequals(m_irPlugins[i].file, remote)) sel = static_cast<int>(i) + 1;
        }
        combo->setCurSel(sel);
    }
    // 6. Window mode and the mode groups.
    checkDlgButton(IDC_FULLSCREEN, p.getInt(kSettings, "WindowMode", 1) == 0 ? BST_CHECKED : BST_UNCHECKED);
    for (const CheckValue& v : kModeChecks) check(v);
    // Both calls follow the loop above because they read the cursor boxes it has just set.
    OnCursorRule(true);
    OnCursorRule(false);
}

// Reached from both OK and Apply. It reads the controls and the vectors that Load filled, so it
// needs a page that has been loaded.
void CGeneral::Save() {
    Profile& p = appProfile();
    for (const CheckValue& v : kFirstChecks) p.writeInt(kSettings, v.value, isDlgButtonChecked(v.id) == BST_CHECKED ? 1 : 0);
    for (const CheckValue& v : kNumbers)
        p.writeInt(kSettings, v.value, static_cast<int>(leadingInt(getDlgItemText(v.id))));
    // With an empty list or no selection the stored design is left as it is, not cleared.
    if (auto* combo = controlAs<ComboBox>(IDC_DESIGN); combo && combo->getCount() > 0) {
        const int sel = combo->getCurSel();
        if (sel >= 0 && sel < static_cast<int>(m_designValues.size()))
            p.writeString(kSettings, "Design", m_designValues[static_cast<size_t>(sel)]);
    }
    if (auto* combo = controlAs<ComboBox>(IDC_LANGUAGE); combo && combo->getCount() > 0) {
        const int sel = combo->getCurSel();
        // Without a selection the index becomes the vector's size, which fails the next test, so
        // the stored language is kept.
        const auto entry = sel >= 0 ? static_cast<size_t>(combo->getItemData(sel)) : m_langFiles.size();
        if (entry < m_langFiles.size()) p.writeString(kSettings, "Language", m_langFiles[entry]);
    }
    {
        auto* combo = controlAs<ComboBox>(IDC_REMOTE);
        // Unlike design and language, this value is written in each case: item 0, no selection or
        // no list stores an empty string. Item 2 stores the file of m_irPlugins[1].
        const int sel = combo ? combo->getCurSel() : -1;
        p.writeString(kSettings, "IRRemote",
                      sel >= 1 && sel <= static_cast<int>(m_irPlugins.size()) ? m_irPlugins[static_cast<size_t>(sel - 1)].file
                                                                             : std::string());
    }
    for (const CheckValue& v : kModeChecks) p.writeInt(kSettings, v.value, isDlgButtonChecked(v.id) == BST_CHECKED ? 1 : 0);
    // The value is the reverse of the box: checked for full screen stores 0, unchecked stores 1.
    // Load turns it back the same way.
    p.writeInt(kSettings, "WindowMode", isDlgButtonChecked(IDC_FULLSCREEN) == BST_CHECKED ? 0 : 1);
}

// Rebuilds the list and m_designValues together. Each item added needs its value pushed in the
// same step, because Load and Save match them by position.
void CGeneral::ListDesigns() {
    m_designValues.clear();
    m_sDefaultDesign.clear();
    auto* combo = controlAs<ComboBox>(IDC_DESIGN);
    if (!combo) return;
    combo->resetContent();
    // Shipped designs: the designs folder that "Nuvadex.xml" names.
    std::vector<std::string> names, paths;
    ListInstalledDesigns(InstallFolder(), names, paths, m_sDefaultDesign);
    for (const std::string& n : names) {
        combo->addString(n);
        // A shipped design is stored by its name, while an installed one further down is stored by
        // its path.
        m_designValues.push_back(n);
    }
    // Installed designs that are enabled.
    CDesignRecs recs;
    recs.LoadDesignsXml(joinPath(m_sDataFolder, "Designs.xml"));
    for (const auto& r : recs) {
        // Skips the item and its value alike, so the positions stay in step.
        if (!r->m_bEnabled) continue;
        // Without a description the name and version identify the design. %G drops trailing zeros,
        // so version 1.50 shows as 1.5 and 2.0 as 2.
        combo->addString(r->m_sDesc.empty()
                             ? strprintf("User - %s %G", r->m_sName.c_str(), static_cast<double>(r->m_fVersion))
                             : strprintf("User - %s", r->m_sDesc.c_str()));
        m_designValues.push_back(r->m_sPath);
    }
}

// Fills the two parallel vectors, one entry per language file, and then the list. A file gets an
// entry in both or in neither.
void CGeneral::ListLanguages() {
    m_langNames.clear();
    m_langFiles.clear();
    const std::string folder = joinPath(m_sDataFolder, "Language");
    for (const DirEntry& e : listFolder(folder, "*.xml")) {
        if (e.isFolder || e.name.starts_with(".")) continue;
        xml::Document doc;
        // A file that cannot be parsed or has no content is left out and does not stop the others
        // from being listed.
        if (!doc.load(joinPath(folder, e.name)) || doc.empty()) continue;
        const xml::Node root = doc.documentElement();
        // A root without a "name" attribute falls back to the file name without its extension, so
        // "German.xml" is listed as "German".
        m_langNames.push_back(root.hasAttribute("name") ? root.attributeOr("name") : fileStem(e.name));
        m_langFiles.push_back(e.name);
    }
    // With no usable file in the folder, the English one is provided and listed, so the page has a
    // language to select.
    if (m_langNames.empty()) {
        EnsureEnglishLanguageFile(m_sDataFolder, InstallFolder());
        m_langNames.push_back("English");
        m_langFiles.push_back("English.xml");
    }
    FillLanguageCombo();
}

void CGeneral::FillLanguageCombo() {
    auto* combo = controlAs<ComboBox>(IDC_LANGUAGE);
    if (!combo) return;
    combo->resetContent();
    for (size_t i = 0; i < m_langNames.size(); ++i) {
        // The position comes from addString and the vector index goes into the item data, so a
        // language can be found from its item without relying on the list's order.
        const int item = combo->addString(Capitalised(m_langNames[i]));
        combo->setItemData(item, static_cast<int64_t>(i));
    }
}

bool QueryIRPlugin(const std::string& installFolder, const std::string& path, std::string& id, std::string& desc) {
    // This check has to come before the load, because loading a shared library already runs its
    // initialisers.
    if (!IsTrustedPluginLibrary(installFolder, path)) return false;
    Library lib;
    if (!lib.load(path)) return false;
    auto info = lib.function<PFN_GetIRPluginInfo>("GetIRPluginInfo");
    if (!info) return false;
    // The buffers are zeroed and one byte longer than the size passed, so a plug-in that fills all
    // 255 bytes still leaves a terminating zero.
    char idBuf[256] = {}, descBuf[256] = {};
    if (!info(idBuf, 255, descBuf, 255)) return false;
    // The caller's strings are written after the last test, so they are unchanged when the
    // function returns false.
    id = idBuf;
    desc = descBuf;
    return true;
}

void CGeneral::FindIRPlugins(const std::string& installFolder) {
    m_irPlugins.clear();
    // On a case-sensitive file system the folder may be spelled differently, for example
    // "plugins/ir"; this finds the spelling in use.
    const std::string folder = resolveCaseInsensitive(joinPath(installFolder, "Plugins/IR"));
    for (const DirEntry& e : listFolder(folder, "*.so")) {
        if (e.isFolder || e.name == "." || e.name == "..") continue;
        const std::string path = joinPath(folder, e.name);
        IRPlugin p;
        // A library that fails the query gets no entry. The bare file name is kept, not the path,
        // since that is what "IRRemote" stores and Load compares.
        if (QueryIRPlugin(installFolder, path, p.id, p.desc)) {
            p.file = e.name;
            m_irPlugins.push_back(std::move(p));
        }
    }
}

void CGeneral::OnLanguageChanged() {
    auto* combo = controlAs<ComboBox>(IDC_LANGUAGE);
    const int sel = combo ? combo->getCurSel() : -1;
    const auto entry = sel >= 0 ? static_cast<size_t>(combo->getItemData(sel)) : m_langFiles.size();
    // No selection is treated like English, so Edit and Delete are both off. English is protected
    // because new languages start from it and deletion falls back to it.
    const bool english = entry >= m_langFiles.size() || iequals(m_langFiles[entry], "English.xml");
    for (int id : {IDC_LANG_EDIT, IDC_LANG_DELETE})
        if (Control* c = control(id)) c->enable(!english);
}

void CGeneral::OnEditLanguage() {
    auto* combo = controlAs<ComboBox>(IDC_LANGUAGE);
    if (!combo || combo->getCount() == 0) return;
    const int sel = combo->getCurSel();
    if (sel < 0) return;
    const auto entry = static_cast<size_t>(combo->getItemData(sel));
    if (entry >= m_langFiles.size()) return;
    CLangDef dlg(m_sDataFolder, m_langNames);
    // A name and file name set beforehand tell the dialog to edit an existing language;
    // OnAddLanguage leaves them empty.
    dlg.m_sName = m_langNames[entry];
    dlg.m_sFileName = m_langFiles[entry];
    if (dlg.DoModal(handle()) != IDOK) return;
    m_langNames[entry] = dlg.m_sName;
    // The item is replaced to change its text. Its data and the selection go with the deleted
    // item, so both are set again below at the same position.
    combo->deleteString(sel);
    combo->insertString(sel, dlg.m_sName);
    combo->setItemData(sel, static_cast<int64_t>(entry));
    combo->setCurSel(sel);
    OnLanguageChanged();
}

void CGeneral::OnAddLanguage() {
    auto* combo = controlAs<ComboBox>(IDC_LANGUAGE);
    if (!combo) return;
    CLangDef dlg(m_sDataFolder, m_langNames);
    if (dlg.DoModal(handle()) != IDOK) return;
    m_langFiles.push_back(dlg.m_sFileName);
    m_langNames.push_back(dlg.m_sName);
    const int item = combo->addString(dlg.m_sName);
    // Both vectors have grown by now, so the new entry is the last one: with three languages
    // before, the size is 4 and the index 3.
    combo->setItemData(item, static_cast<int64_t>(m_langNames.size() - 1));
    combo->setCurSel(item);
    OnLanguageChanged();
}

void CGeneral::OnDeleteLanguage() {
    auto* combo = controlAs<ComboBox>(IDC_LANGUAGE);
    const int sel = combo ? combo->getCurSel() : -1;
    if (sel < 0) return;
    const auto entry = static_cast<size_t>(combo->getItemData(sel));
    // English is refused here as well, so the rule does not rest on the button being disabled.
    if (entry >= m_langFiles.size() || iequals(m_langFiles[entry], "English.xml")) return;
    const std::string text = strprintf("Are you sure you want to remove the '%s' language ?", m_langNames[entry].c_str());
    if (messageBox(handle(), text, kGeneralCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    const std::string file = m_langFiles[entry];
    removeFile(joinPath(joinPath(m_sDataFolder, "Language"), file));
    // The shell would otherwise look for a file that is gone.
    Profile& p = appProfile();
    // Written at once and not left to Apply, because the file is already gone even if the user
    // closes the page without saving.
    if (iequals(p.getString(kSettings, "Language", "English.xml"), file)) p.writeString(kSettings, "Language", "English.xml");
    // Both vectors lose the same position and so stay parallel.
    m_langNames.erase(m_langNames.begin() + static_cast<std::ptrdiff_t>(entry));
    m_langFiles.erase(m_langFiles.begin() + static_cast<std::ptrdiff_t>(entry));
    // Entries after the removed one have moved down, so their item data is out of date: after
    // deleting index 1, the former index 2 is 1. Rebuilding the list numbers them afresh.
    FillLanguageCombo();
    // The rebuilt list has the vectors' order, so the vector index serves as the list position.
    // Without an English entry the first item is taken.
    int english = 0;
    for (size_t i = 0; i < m_langFiles.size(); ++i)
        if (iequals(m_langFiles[i], "English.xml")) english = static_cast<int>(i);
    if (combo->getCount() > 0) combo->setCurSel(english);
    OnLanguageChanged();
}
