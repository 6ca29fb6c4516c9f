/*
 * Shows the registered plug-ins on a configuration page where they can be added, updated,
 * configured and removed. The page keeps them in m_plugins, with row n of the list showing record
 * n, and list edits stay in memory until Apply or Select Feeds writes Plugins.xml. Adding and
 * updating open a modal dialog that loads the chosen library, has it describe itself and copies
 * the description into a record on OK. Adding takes a new record from that dialog, whereas
 * updating lets it write into the listed record and restores a copy if the path is already taken.
 */
#include "confplugins/Plugins.h"

#include "confplugins/Designs.h"
#include "confplugins/FeedsDef.h"
#include "confplugins/NDXServices.h"
#include "confplugins/PluginLoad.h"
#include "pages/AboutLogs.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/ui/loop.h"
#include "tv/TvPaths.h"

using namespace plat;

namespace {

constexpr const char* kPluginsCaption = "Nuvadex Configuration";
constexpr const char* kNotValid = "This is not a Valid NDX Plugin.";
constexpr const char* kAlreadyRegistered = "Sorry, this plugin is already registered.";

float VersionFromText(std::string_view text) { return static_cast<float>(leadingDouble(text)); }

// The record passed as except does not count, so an updated plug-in may keep its own path. Paths
// that differ only in letter case are the same path here.
bool PathTaken(const CPluginRecs& list, const std::string& path, const CPluginRec* except) {
    for (const auto& r : list)
        if (r.get() != except && iequals(r->m_sPath, path)) return true;
    return false;
}

}  // namespace

// Uses the trimmed name, or the id if the name is blank. The name is made fit for a file system
// before the search for a free one, because cleaning can turn two different names into the same
// text. The record's own present folder name does not count as taken.
std::string MakePluginDirName(const CPluginRec& rec, const CPluginRecs& list) {
    std::string name = trim(rec.m_sName);
    if (name.empty()) name = rec.m_sId;
    MakeSafeFileName(name);
    return UniqueFolderName(name, [&](const std::string& n) {
        for (const auto& r : list)
            if (r.get() != &rec && iequals(r->m_sDirName, n)) return true;
        return false;
    });
}

// --- Plugin Registration -----------------------------------------------------------------

DialogTemplate CPluginDef::Template() {
    DialogTemplate t;
    t.id = IDD;
    t.caption = "Plugin Registration";
    t.cx = 300;
    t.cy = 158;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    // Read-only, so the fields hold just what the code put there. OnOK relies on this when it
    // builds the record from their text.
    const uint32_t ro = ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
    struct Row { int id; const char* label; };
    const Row rows[] = {{IDC_LOCATION, "Plugin Location:"}, {IDC_NAME, "Name:"}, {IDC_DESC, "Description:"},
                        {IDC_VERSION, "Version:"}, {IDC_DESIGN, "Design File:"}, {IDC_IMAGES, "Images Folder:"},
                        {IDC_COPYRIGHT, "Copyright:"}};
    // Seven rows, 18 units apart, start at 8, so the last begins at 116 and its field ends at 128,
    // above the buttons at 136.
    int y = 8;
    for (const Row& r : rows) {
        t.controls.push_back(ltext(IDC_STATIC, r.label, 7, y + 2, 60, 8));
        // The location field is shorter to make room for the browse button: 274 + 19 = 293 is also
        // where the other fields end, 70 + 223.
        t.controls.push_back(editText(r.id, 70, y, r.id == IDC_LOCATION ? 200 : 223, 12, ro));
        if (r.id == IDC_LOCATION) t.controls.push_back(pushButton(IDC_BROWSE, "...", 274, y, 19, 12, WS_TABSTOP));
        y += 18;
    }
    t.controls.push_back(defPushButton(IDOK, "OK", 188, 136, 50, 14, WS_TABSTOP));
    t.controls.push_back(pushButton(IDCANCEL, "Cancel", 243, 136, 50, 14, WS_TABSTOP));
    return t;
}

// A null rec means registering a new plug-in. Otherwise OnOK writes into rec, which stays the
// caller's.
CPluginDef::CPluginDef(CPluginRec* rec, std::string installFolder)
    : Dialog(Template()), m_pRec(rec), m_sInstallFolder(std::move(installFolder)) {
    onCommand(IDC_BROWSE, [this] { OnBrowse(); });
}

// Asks the library for its description and shows it. On failure neither clsid nor any field
// changes.
bool CPluginDef::InspectPlugin(const std::string& path, Guid& clsid) {
    CPluginSelfDesc d;
    Guid found;
    // Stays false both when the library cannot be used and when its describing call fails; the
    // result of UsePluginLibrary would reveal only the first.
    bool ok = false;
    UsePluginLibrary(m_sInstallFolder, path, [&](Dispatch* plugin, const Guid& id) {
        ok = CallRegisterNDXPlugin(plugin, d);
        found = id;
    });
    if (!ok) return false;
    clsid = found;
    setDlgItemText(IDC_NAME, d.name);
    setDlgItemText(IDC_DESC, d.desc);
    setDlgItemText(IDC_VERSION, FormatPluginVersion(d.version));
    setDlgItemText(IDC_DESIGN, d.design);
    setDlgItemText(IDC_IMAGES, d.images);
    setDlgItemText(IDC_COPYRIGHT, d.copyright);
    return true;
}

bool CPluginDef::OnInitDialog() {
    Dialog::OnInitDialog();
    // A registered plug-in is inspected again, so the fields show what the library reports now and
    // not what the record holds. If that fails, OnOK refuses until a browse succeeds.
    if (m_pRec) {
        setDlgItemText(IDC_LOCATION, m_pRec->m_sPath);
        m_bInspected = InspectPlugin(m_pRec->m_sPath, m_clsid);
        if (!m_bInspected) messageBox(handle(), kNotValid, kPluginsCaption, MB_OK | MB_ICONERROR);
    } else {
        // Posted rather than called, so that the file dialog opens after this method has returned.
        postMainTask([this] { OnBrowse(); });
    }
    return true;
}

void CPluginDef::OnBrowse() {
    std::string start = getDlgItemText(IDC_LOCATION);
    if (start.size() > 260) start.resize(260);
    // Plug-in libraries are shared objects here.
    FileDialog fd(true, ".so", start, OFN_HIDEREADONLY | OFN_NOCHANGEDIR, "Plugin DLL (*.so)|*.so|", handle());
    fd.request().title = "Plugin File";
    if (fd.DoModal() != IDOK) {
        // A new registration has nothing to show without a file, so the whole dialog closes. For a
        // registered plug-in it stays open as it was.
        if (!m_pRec) EndDialog(IDCANCEL);
        return;
    }
    const std::string path = fd.pathName();
    // Cleared first, because a failed inspection leaves it alone and the id of the plug-in shown
    // before must not survive.
    m_clsid = Guid{};
    if (InspectPlugin(path, m_clsid)) {
        m_bInspected = true;
        // Set only after a successful inspection, so the path and the description belong to the
        // same library.
        setDlgItemText(IDC_LOCATION, path);
        return;
    }
    // The fields may still show the earlier plug-in, so this flag is what keeps OnOK from saving
    // them with a cleared id.
    m_bInspected = false;
    messageBox(handle(), kNotValid, kPluginsCaption, MB_OK | MB_ICONERROR);
    if (!m_pRec) EndDialog(IDCANCEL);
}

void CPluginDef::OnOK() {
    // Fields that no inspection filled would register nothing usable.
    if (!m_bInspected) {
        messageBox(handle(), kNotValid, kPluginsCaption, MB_OK | MB_ICONERROR);
        return;
    }
    CPluginRec* rec = m_pRec;
    if (!rec) {
        // Owned by the dialog until CPlugins::OnAdd moves it out.
        m_pNewRec = std::make_unique<CPluginRec>();
        rec = m_pNewRec.get();
    }
    rec->m_sPath = getDlgItemText(IDC_LOCATION);
    rec->m_sName = getDlgItemText(IDC_NAME);
    rec->m_sDesc = getDlgItemText(IDC_DESC);
    // The version goes through its displayed text, so the record gets the value as formatted.
    rec->m_fVersion = VersionFromText(getDlgItemText(IDC_VERSION));
    rec->m_sDesign = getDlgItemText(IDC_DESIGN);
    rec->m_sImages = getDlgItemText(IDC_IMAGES);
    rec->m_sCopyright = getDlgItemText(IDC_COPYRIGHT);
    // Updating with another library can change the id. Feed assignments stored under the old id
    // then find no plug-in, and CFeedsDef drops them.
    rec->m_sId = m_clsid.isNull() ? std::string() : m_clsid.toString();
    EndDialog(IDOK);
}

// --- the page ------------------------------------------------------------------------------

DialogTemplate CPlugins::Template() {
    DialogTemplate t = PageTemplate(IDD, 450, 284);
    const uint32_t push = WS_TABSTOP;
    t.controls = {
        ltext(IDC_STATIC, "Registered Plugins:", 7, 4, 100, 8),
        ctl("SysListView32", IDC_LIST, "", 7, 14, 436, 226,
            LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP | WS_CHILD | WS_VISIBLE),
        pushButton(IDC_CONFIGURE, "Configure...", 7, 246, 60, 14, push),
        pushButton(IDC_SELECT_FEEDS, "Select Feeds...", 72, 246, 64, 14, push),
        pushButton(IDC_ADD, "Add...", 190, 246, 50, 14, push),
        pushButton(IDC_UPDATE, "Update...", 245, 246, 50, 14, push),
        pushButton(IDC_REMOVE, "Remove", 300, 246, 50, 14, push),
        pushButton(IDC_APPLY, "Apply", 393, 264, 50, 16, push),
    };
    return t;
}

CPlugins::CPlugins(WindowHandle parent) : CConfigPage(IDD, "Plugins", parent) {
    tmpl_ = Template();
    onCommand(IDC_CONFIGURE, [this] { OnConfigurePlugin(); });
    onCommand(IDC_SELECT_FEEDS, [this] { OnSelectFeeds(); });
    onCommand(IDC_ADD, [this] { OnAdd(); });
    onCommand(IDC_UPDATE, [this] { OnUpdate(); });
    onCommand(IDC_REMOVE, [this] { OnRemove(); });
    onCommand(IDC_APPLY, [this] { OnApply(); });
    onMessage(WM_NOTIFY, [this](WParam w, LParam l) -> LResult {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        if (!hdr || hdr->idFrom != IDC_LIST) return defaultProc(WM_NOTIFY, w, l);
        if (hdr->code == NM_CLICK || hdr->code == LVN_KEYDOWN || hdr->code == LVN_ITEMCHANGED) OnListClick();
        if (hdr->code == NM_DBLCLK && SelectedRow() >= 0) OnUpdate();
        return 0;
    });
}

std::string CPlugins::PluginsXml() const { return joinPath(m_sDataFolder, "Plugins.xml"); }

bool CPlugins::OnInitDialog() {
    CConfigPage::OnInitDialog();
    // A folder set before the page is created is kept; only an empty one is looked up.
    if (m_sInstallFolder.empty()) m_sInstallFolder = ReadInstallFolder();
    if (m_sDataFolder.empty()) m_sDataFolder = dataFolder();
    EnableSelectionButtons(false);
    m_plugins.LoadPlugins(PluginsXml());
    if (auto* list = controlAs<ListView>(IDC_LIST)) {
        list->insertColumn(0, "Name", LVCFMT_LEFT, 150);
        list->insertColumn(1, "Description", LVCFMT_LEFT, 300);
        list->insertColumn(2, "Version", LVCFMT_LEFT, 100);
        list->setExtendedStyle(list->getExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
        // Inserting in list order makes row and record index equal, which the handlers rely on
        // when they use the selected row as an index.
        for (size_t i = 0; i < m_plugins.size(); ++i) SetRow(static_cast<int>(i), *m_plugins[i], true);
    }
    return true;
}

int CPlugins::SelectedRow() const {
    auto* list = controlAs<ListView>(IDC_LIST);
    return list ? list->getNextItem(-1, LVNI_SELECTED) : -1;
}

// With insert the row is created first; without it the existing row is rewritten, as after an
// update.
void CPlugins::SetRow(int row, const CPluginRec& rec, bool insert) {
    auto* list = controlAs<ListView>(IDC_LIST);
    if (!list) return;
    if (insert) list->insertItem(row, rec.m_sName);
    else list->setItemText(row, 0, rec.m_sName);
    list->setItemText(row, 1, rec.m_sDesc);
    list->setItemText(row, 2, FormatPluginVersion(rec.m_fVersion));
}

void CPlugins::EnableSelectionButtons(bool on) {
    for (int id : {IDC_CONFIGURE, IDC_UPDATE, IDC_REMOVE})
        if (Control* c = control(id)) c->enable(on);
}

void CPlugins::OnListClick() {
    if (Control* c = control(IDC_CONFIGURE)) c->enable(false);
    if (SelectedRow() >= 0) EnableSelectionButtons(true);
}

void CPlugins::OnConfigurePlugin() {
    const int row = SelectedRow();
    if (row < 0 || row >= static_cast<int>(m_plugins.size())) return;
    CPluginRec& rec = *m_plugins[static_cast<size_t>(row)];
    // Everything happens inside the callback, while the library is loaded. The variables are read
    // afresh from the plug-in's file, and Bind ties the services to the same record and path, so
    // that changes made through them reach both.
    UsePluginLibrary(m_sInstallFolder, rec.m_sPath, [&](Dispatch* plugin, const Guid&) {
        const std::string vars = CPluginVars::PathFor(m_sDataFolder, rec.m_sDirName);
        rec.m_vars.Load(vars);
        CNDXServices* made = nullptr;
        if (CNDXServices::CreateInstance(&made) != S_OK) return;
        Ref<CNDXServices> services(made);
        services->Bind(&rec, vars);
        CallConfigPlugin(plugin, services.get());
    });
}

void CPlugins::OnSelectFeeds() {
    // CFeedsDef reads the plug-ins from the file and not from this page, so pending edits must be
    // written first. Opening the feeds dialog therefore has the effect of Apply as well.
    m_plugins.SavePlugins(PluginsXml());
    CFeedsDef dlg(m_sInstallFolder, m_sDataFolder);
    dlg.DoModal(handle());
}

void CPlugins::OnAdd() {
    CPluginDef dlg(nullptr, m_sInstallFolder);
    if (dlg.DoModal(handle()) != IDOK || !dlg.m_pNewRec) return;
    std::unique_ptr<CPluginRec> rec = std::move(dlg.m_pNewRec);
    if (PathTaken(m_plugins, rec->m_sPath, nullptr)) {
        messageBox(handle(), kAlreadyRegistered, kPluginsCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    if (rec->m_sId.empty()) rec->m_sId = Guid::create().toString();
    // The folder name needs the id, its fallback for a blank name, so the id is settled first.
    rec->m_sDirName = MakePluginDirName(*rec, m_plugins);
    // The size before the push is the index of the new record. After the move rec is null, hence
    // back() below.
    const int row = static_cast<int>(m_plugins.size());
    m_plugins.push_back(std::move(rec));
    SetRow(row, *m_plugins.back(), true);
}

void CPlugins::OnUpdate() {
    const int row = SelectedRow();
    if (row < 0 || row >= static_cast<int>(m_plugins.size())) return;
    CPluginRec& rec = *m_plugins[static_cast<size_t>(row)];
    // The dialog writes directly into the listed record, and the path can be checked only
    // afterwards, so a copy is needed to go back to.
    const CPluginRec before = rec;
    CPluginDef dlg(&rec, m_sInstallFolder);
    if (dlg.DoModal(handle()) != IDOK) return;
    if (PathTaken(m_plugins, rec.m_sPath, &rec)) {
        // The record keeps what it had before the dialog wrote into it.
        rec = before;
        messageBox(handle(), kAlreadyRegistered, kPluginsCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    // The name may have changed with the library. OnConfigurePlugin finds the variables through
    // this folder name.
    rec.m_sDirName = MakePluginDirName(rec, m_plugins);
    SetRow(row, rec, false);
}

void CPlugins::OnRemove() {
    const int row = SelectedRow();
    if (row < 0 || row >= static_cast<int>(m_plugins.size())) return;
    const std::string text =
        strprintf("Are you sure you want to remove the '%s' plugin ?", m_plugins[static_cast<size_t>(row)]->m_sName.c_str());
    if (messageBox(handle(), text, kPluginsCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // Record and row go together, or every later row would point at the wrong record. Nothing on
    // disk changes until the list is saved.
    m_plugins.erase(m_plugins.begin() + row);
    if (auto* list = controlAs<ListView>(IDC_LIST)) list->deleteItem(row);
    // The selected row is gone, so there is nothing left for these buttons to act on.
    EnableSelectionButtons(false);
}

void CPlugins::OnApply() { m_plugins.SavePlugins(PluginsXml()); }
