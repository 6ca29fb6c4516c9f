// The design catalogue, the layered loading of a design's files and the run-time design
// and colour-set switches.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <functional>

#include "app/mainframe.h"
#include "design/colors.h"
#include "plat/base/file.h"
#include "plat/base/log.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/xml/dom.h"

namespace {

constexpr size_t kMaxIncludeDepth = 16;

const char kErrLoadDesign[] = "Error Loading Design.\r\nProgram Will Close.";
const char kErrSelectDesign[] = "Error Loading the Selected Design";
const char kErrSelectColors[] = "Error Loading the Selected Design Colors";

// A file a design names, relative to the folder of the file that names it; designs write
// "\" between folders.
std::string DesignPath(const std::string& folder, std::string_view name) {
    std::string rel = plat::replaceAll(name, "\\", "/");
    if (!rel.empty() && rel[0] == '/') return plat::resolveCaseInsensitive(rel);
    return plat::resolveCaseInsensitive(folder.empty() ? rel : folder + "/" + rel);
}

std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

bool ContainsXml(std::string_view s) { return plat::toUpper(s).find(".XML") != std::string::npos; }
bool EndsXml(std::string_view s) { return plat::iendsWith(s, ".xml"); }

int64_t FileTime(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A deep copy of an element in a document of its own, kept until its deferred reading.
std::unique_ptr<plat::xml::Document> KeepElement(const plat::xml::Node& el) {
    auto doc = std::make_unique<plat::xml::Document>();
    doc->appendChild(doc->importNode(el, true));
    return doc;
}

// A colour text of the design is three numbers separated by commas.
bool IsColorText(std::string_view v) {
    const std::vector<std::string> parts = plat::split(v, ',', true);
    if (parts.size() != 3) return false;
    for (const std::string& p : parts) {
        const std::string t = plat::trim(p);
        if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos) return false;
    }
    return true;
}

}  // namespace

void CMainFrame::LogDesignError(std::string_view line) {
    m_designLog.emplace_back(line);
    if (m_pLog) m_pLog->write(std::string(line) + "\n");
}

void CMainFrame::ShowDesignMessage(const std::string& text) {
    m_sLastMessage = text;
    LogDesignError(plat::replaceAll(text, "\r\n", " "));
}

std::unique_ptr<plat::Image> CMainFrame::GetCachedImage(std::string_view name) {
    auto pic = GetSharedImage(name, false);
    return pic ? std::make_unique<plat::Image>(*pic) : nullptr;  // the caller's own copy
}

std::shared_ptr<const plat::Image> CMainFrame::GetSharedImage(std::string_view name, bool background) {
    std::string rel = plat::replaceAll(name, "\\", "/");
    if (rel.empty()) return nullptr;
    std::string path;
    if (!m_pictureCache.Contains(rel)) {
        std::vector<std::string> tries;
        // Element readers hand over names already resolved against their file's folder.
        if (rel[0] != '~' && IsRegularFile(rel)) tries.push_back(rel);
        if (rel[0] == '~') {
            tries.push_back(DesignPath(m_sDefDesignFolder, rel.substr(1)));
        } else {
            if (!m_sDesignFolder.empty()) tries.push_back(DesignPath(m_sDesignFolder, rel));
            if (!m_sDefDesignFolder.empty()) tries.push_back(DesignPath(m_sDefDesignFolder, rel));
        }
        for (const std::string& p : tries)
            if (IsRegularFile(p)) {
                path = p;
                break;
            }
    }
    if (background && exists()) m_pImageNotify->store(handle());
    bool found = false;
    auto pic = m_pictureCache.Get(rel, path, background, &found);
    // A missing one stays cached as none, so it is looked for and logged once.
    if (!pic && !found && !background)
        LogDesignError(plat::strprintf("design: picture \"%s\" not found", rel.c_str()));
    return pic;
}

void CMainFrame::ReleaseCachedImage(std::string_view name) {
    m_pictureCache.Release(plat::replaceAll(name, "\\", "/"));
}

// --- catalogue ------------------------------------------------------------------------

void CMainFrame::LoadDesignList() {
    std::string folder = "Designs";
    plat::xml::Document doc;
    if (!m_sMainSettingsPath.empty() && doc.load(m_sMainSettingsPath)) {
        const plat::xml::Node settings = doc.documentElement().selectSingleNode("settings");
        if (settings) {
            if (auto v = settings.attribute("designs")) folder = *v;
            if (auto v = settings.attribute("default")) m_sDefaultDesign = *v;
        }
    }
    m_sDesignsFolder = DesignPath(m_sInstallFolder, folder);
    m_arDesigns.clear();
    std::vector<std::string> names;
    if (DIR* d = opendir(m_sDesignsFolder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (!n.empty() && n[0] != '.' && EndsXml(n)) names.push_back(n);
        }
        closedir(d);
    }
    // One order on every file system.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        _CDesignHeader h;
        h.m_sPath = m_sDesignsFolder + "/" + n;
        if (IsRegularFile(h.m_sPath) && ReadDesignHeader(h.m_sPath, h))
            m_arDesigns.push_back(std::move(h));
    }
    if (m_arDesigns.empty())
        m_arDesigns.push_back({"Default", DesignPath(m_sInstallFolder, "Designs/default.xml"), ""});
    if (m_sDefaultDesign.empty()) m_sDefaultDesign = m_arDesigns.front().m_sName;
}

void CMainFrame::CollectIncludes(const std::string& designPath, bool bDefault) {
    plat::xml::Document doc;
    if (!doc.load(designPath)) {
        LogDesignError(plat::strprintf("%s: cannot read the design file (%s)", designPath.c_str(),
                                       doc.parseError().reason.c_str()));
        return;
    }
    const std::string folder = FolderOf(designPath);
    for (const plat::xml::Node& inc : doc.documentElement().childElements("include")) {
        auto name = inc.attribute("file");
        if (!name) name = inc.attribute("style");
        if (!name) continue;
        const std::string path = DesignPath(folder, *name);
        if (!IsRegularFile(path)) {
            LogDesignError(plat::strprintf("%s: include \"%s\" not found", designPath.c_str(),
                                           name->c_str()));
            continue;
        }
        (bDefault ? m_sDefDesignFolder : m_sDesignFolder) = FolderOf(path);
        m_arDesignFiles.push_back(path);
    }
}

// --- loading --------------------------------------------------------------------------

bool CMainFrame::LoadDesign(const std::string& design, const std::string& colorSet) {
    const std::string designFile =
        EndsXml(design) ? DesignPath(m_sDataFolder, "Designs/" + design) : design;
    m_arDesignFiles.clear();
    m_arNamedValues.clear();
    auto findDesign = [this](std::string_view name) -> const _CDesignHeader* {
        for (const _CDesignHeader& h : m_arDesigns)
            if (plat::iequals(h.m_sName, name)) return &h;
        return nullptr;
    };

    // The default design's layer comes first, so the chosen design's files override it.
    _CDesignHeader def;
    bool haveDef = false;
    if (ContainsXml(m_sDefaultDesign)) {
        def.m_sPath = DesignPath(m_sInstallFolder, m_sDefaultDesign);
        haveDef = ReadDesignHeader(def.m_sPath, def);
    } else if (const _CDesignHeader* h = findDesign(m_sDefaultDesign)) {
        def = *h;
        haveDef = true;
    }
    if (haveDef) {
        CollectIncludes(def.m_sPath, true);
        LoadColorTableList(def.m_sColors);
        LoadColorTable(def.m_sColors);
    }
    const size_t defaultFiles = m_arDesignFiles.size();

    bool ok = false;
    if (ContainsXml(design)) {
        _CDesignHeader h;
        h.m_sPath = designFile;
        if (ReadDesignHeader(designFile, h)) {
            m_sDesignFile = designFile;
            m_sDesign = design;
            CollectIncludes(designFile, false);
            LoadColorTableList(h.m_sColors);
            LoadColorTable(h.m_sColors);
            ok = LoadDesignFiles(m_sDesignFile);
        }
    } else if (const _CDesignHeader* h = findDesign(design)) {
        const _CDesignHeader entry = *h;
        m_sDesignFile = entry.m_sPath;
        m_sDesign = entry.m_sName;
        // The default design chosen itself is read once, as the default layer.
        if (haveDef && entry.m_sPath == def.m_sPath)
            m_sDesignFolder = m_sDefDesignFolder;
        else
            CollectIncludes(entry.m_sPath, false);
        LoadColorTableList(entry.m_sColors);
        const _CDesignHeader* set = nullptr;
        for (const _CDesignHeader& c : m_arColorTables)
            if (plat::iequals(c.m_sName, colorSet)) {
                set = &c;
                break;
            }
        if (!set && !m_arColorTables.empty()) set = &m_arColorTables.front();
        if (set) {
            LoadColorTable(set->m_sPath);
            m_sDesignColor = set->m_sName;
        }
        ok = LoadDesignFiles(m_sDesignFile);
    }

    if (!ok && !m_arDesigns.empty()) {
        const _CDesignHeader first = m_arDesigns.front();
        LogDesignError(plat::strprintf("design \"%s\" could not be loaded; loading \"%s\"",
                                       design.c_str(), first.m_sName.c_str()));
        // The failed design's own files are dropped; the first design's are read instead.
        m_arDesignFiles.resize(defaultFiles);
        CollectIncludes(first.m_sPath, false);
        m_sDesignColor.clear();
        m_sDesign = first.m_sName;
        m_sDesignFile = first.m_sPath;
        LoadColorTableList(first.m_sColors);
        if (!m_arColorTables.empty()) {
            LoadColorTable(m_arColorTables.front().m_sPath);
            m_sDesignColor = m_arColorTables.front().m_sName;
        }
        ok = LoadDesignFiles(m_sDesignFile);
    }
    return ok;
}

bool CMainFrame::LoadDesignFiles(const std::string& designPath) {
    (void)designPath;
    KillPanelTimers();
    m_pCurrentView = nullptr;
    m_arPanelStyles.clear();
    m_arTextStyles.clear();
    m_arViews.clear();
    m_pictureCache.Clear();
    m_styleSheets.clear();

    size_t read = 0;
    for (const std::string& path : m_arDesignFiles) {
        std::vector<std::string> chain;
        if (ReadDesignFileIn(path, true, chain)) ++read;
    }

    // Every colour and constant is known now: the kept elements are read.
    auto guarded = [this](const std::string& what, auto&& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            LogDesignError(what + ": " + e.what());
        }
    };
    for (auto& t : m_arTextStyles)
        if (t->m_pPendingNode) {
            guarded("textstyle \"" + t->m_sName + "\"", [&] {
                t->Read(t->m_pPendingNode->documentElement(), t->m_sPendingFolder);
            });
            t->m_pPendingNode.reset();
        }
    for (auto* list : {&m_arPanelStyles, &m_arViews}) {
        const int mode = list == &m_arPanelStyles ? 1 : 0;
        for (auto& v : *list)
            if (v->m_pPendingNode) {
                guarded(v->m_sSourceFile + ": " + (mode ? "style \"" + v->m_sName + "\""
                                                        : "view \"" + v->m_sModule + "\""),
                        [&] { v->ReadView(v->m_pPendingNode->documentElement(), v->m_sPendingFolder, mode); });
                v->m_pPendingNode.reset();
            }
    }
    CheckViewReferences();
    return read > 0;
}

void CMainFrame::CheckViewReferences() {
    // Menus that open a design view by id: an id no view has is a fault of the design.
    std::function<void(const _CMenuStyle&, const std::string&)> walk =
        [&](const _CMenuStyle& menu, const std::string& where) {
            for (const std::string* id : {&menu.m_sDesignView, &menu.m_sSecDesignView})
                if (!id->empty() && !FindView(*id))
                    LogDesignError(plat::strprintf("%s: menu \"%s\" names unknown view \"%s\"",
                                                   where.c_str(), menu.m_sMenuTitle.c_str(),
                                                   id->c_str()));
            for (const auto& line : menu.m_lines) {
                if (line->m_pSubMenu) walk(*line->m_pSubMenu, where);
                if (line->m_pLeftMenu) walk(*line->m_pLeftMenu, where);
                if (auto* m = std::get_if<std::unique_ptr<_CMenuStyle>>(&line->m_pTarget); m && *m)
                    walk(**m, where);
            }
        };
    for (const auto& v : m_arViews)
        walk(v->m_menu, v->m_sSourceFile + ": view \"" + v->m_sModule + "\"");
}

void CMainFrame::ReadDesignFile(const std::string& path, bool deferred) {
    std::vector<std::string> chain;
    ReadDesignFileIn(path, deferred, chain);
}

bool CMainFrame::ReadDesignFileIn(const std::string& path, bool deferred,
                                  std::vector<std::string>& chain) {
    if (std::find(chain.begin(), chain.end(), path) != chain.end()) {
        std::string text;
        for (const std::string& c : chain) text += c + " -> ";
        LogDesignError(plat::strprintf("%s: include cycle skipped (%s%s)", path.c_str(), text.c_str(),
                                       path.c_str()));
        return false;
    }
    if (chain.size() >= kMaxIncludeDepth) {
        LogDesignError(plat::strprintf("%s: includes nested deeper than %zu, skipped", path.c_str(),
                                       kMaxIncludeDepth));
        return false;
    }
    plat::xml::Document doc;
    if (!doc.load(path)) {
        const plat::xml::ParseError& e = doc.parseError();
        LogDesignError(plat::strprintf("%s: cannot read (line %d: %s)", path.c_str(), e.line,
                                       e.reason.c_str()));
        return false;
    }
    const std::string folder = FolderOf(path);
    const int64_t mtime = FileTime(path);
    const plat::xml::Node root = doc.documentElement();

    chain.push_back(path);
    for (const plat::xml::Node& inc : root.childElements("include"))
        if (auto f = inc.attribute("file")) ReadDesignFileIn(DesignPath(folder, *f), false, chain);
    chain.pop_back();

    const std::string kind = root.name();
    if (kind == "colors") {
        for (const plat::xml::Node& c : root.childElements("color")) {
            auto nv = std::make_unique<CAttrVal>();
            nv->m_sName = c.attributeOr("name");
            nv->m_sRaw = c.attributeOr("value");
            nv->m_sValue = nv->m_sRaw;
            if (!nv->m_sRaw.empty() && nv->m_sRaw[0] == '@')
                if (const CAttrVal* ref = FindNamedValue(nv->m_sRaw)) nv->m_sValue = ref->m_sValue;
            if (!IsColorText(nv->m_sValue))
                LogDesignError(plat::strprintf("%s: colors/color \"%s\": \"%s\" is not a colour",
                                               path.c_str(), nv->m_sName.c_str(), nv->m_sRaw.c_str()));
            m_arNamedValues.push_back(std::move(nv));
        }
    } else if (kind == "styles") {
        ReadStyleSheet(root, path, folder, mtime, deferred);
    } else if (kind == "views") {
        // Templates first, so a view read at once finds one its file defines later.
        for (const plat::xml::Node& el : root.childElements("style"))
            AddTemplate(el, path, folder, {}, mtime, deferred);
        for (const plat::xml::Node& el : root.childElements("view")) {
            auto v = std::make_unique<_CViewPanel>();
            v->m_sSourceFile = path;
            v->m_ftFile = mtime;
            if (deferred) {
                v->m_sName = el.attributeOr("name");
                v->m_sModule = el.attributeOr("module");
                v->m_pPendingNode = KeepElement(el);
                v->m_sPendingFolder = folder;
            } else {
                v->ReadView(el, folder, 0);
            }
            m_arViews.push_back(std::move(v));
        }
    }
    return true;
}

void CMainFrame::ReadStyleSheet(const plat::xml::Node& root, const std::string& path,
                                const std::string& folder, int64_t mtime, bool deferred) {
    const std::string sheet = root.attributeOr("name");
    m_styleSheets.emplace_back(sheet, root.attributeOr("desc"));
    if (m_sStyleSet.empty() && plat::iequals(sheet, "default")) m_sStyleSet = sheet;
    if (!sheet.empty() && !plat::iequals(sheet, m_sStyleSet)) return;

    for (const plat::xml::Node& c : root.selectNodes("colors/color")) {
        const std::string name = c.attributeOr("name");
        const std::string value = c.attributeOr("value");
        DefineColor(name, value);
        const CAttrVal* nv = FindNamedValue(name);
        if (nv && !IsColorText(nv->m_sValue))
            LogDesignError(plat::strprintf("%s: colors/color \"%s\": \"%s\" is not a colour",
                                           path.c_str(), name.c_str(), value.c_str()));
    }
    for (const plat::xml::Node& c : root.selectNodes("constants/constant")) {
        const std::string name = c.attributeOr("name");
        const std::string raw = c.attributeOr("value");
        std::string resolved = raw;
        // A reference to a value read before takes its value; a later one stays as written.
        if (!raw.empty() && raw[0] == '@')
            if (const CAttrVal* ref = FindNamedValue(raw)) resolved = ref->m_sValue;
        if (CAttrVal* nv = FindNamedValue(name)) {
            nv->m_sValue = resolved;
            continue;
        }
        auto nv = std::make_unique<CAttrVal>();
        nv->m_sName = name;
        nv->m_sRaw = raw;
        nv->m_sValue = resolved;
        nv->m_sDesign = sheet;
        m_arNamedValues.push_back(std::move(nv));
    }
    for (const plat::xml::Node& v : root.selectNodes("vars/var"))
        m_SysVars.SetText(v.attributeOr("name"), v.attributeOr("desc"), v.attributeOr("value"),
                          v.attributeOr("type") == "image" ? 2 : 1);
    for (const plat::xml::Node& el : root.selectNodes("textstyles/textstyle")) {
        auto t = std::make_unique<_CTextStyle>();
        t->m_sDesign = sheet;
        if (deferred) {
            t->m_sName = el.attributeOr("name");
            t->m_pPendingNode = KeepElement(el);
            t->m_sPendingFolder = folder;
        } else {
            t->Read(el, folder);
        }
        m_arTextStyles.push_back(std::move(t));
    }
    for (const plat::xml::Node& el : root.childElements("style"))
        AddTemplate(el, path, folder, sheet, mtime, deferred);
}

void CMainFrame::AddTemplate(const plat::xml::Node& el, const std::string& path,
                             const std::string& folder, const std::string& sheet, int64_t mtime,
                             bool deferred) {
    auto v = std::make_unique<_CViewPanel>();
    v->m_sSourceFile = path;
    v->m_sDesign = sheet;
    v->m_ftFile = mtime;
    if (deferred) {
        v->m_sName = el.attributeOr("name");
        v->m_pPendingNode = KeepElement(el);
        v->m_sPendingFolder = folder;
    } else {
        v->ReadView(el, folder, 1);
    }
    for (auto& existing : m_arPanelStyles)
        if (plat::iequals(existing->m_sName, v->m_sName)) {
            existing = std::move(v);  // a later file's template replaces the earlier one
            return;
        }
    m_arPanelStyles.push_back(std::move(v));
}

_CViewPanel* CMainFrame::FindView(std::string_view id) {
    for (const auto& v : m_arViews)
        if (plat::iequals(v->m_sModule, id)) return v.get();
    return nullptr;
}

// --- start-up and switches ------------------------------------------------------------

bool CMainFrame::LoadStartupDesign(const plat::Profile& profile) {
    LoadDesignList();
    m_designRecs.LoadDesignsXml(m_sDataFolder + "/Designs.xml");
    m_sDesign = profile.getString("Settings", "Design", m_sDefaultDesign);
    m_sDesignColor = profile.getString("Settings", "DesignColor", "");
    if (LoadDesign(m_sDesign, m_sDesignColor)) {
        AddMainScreenLogo();
        LoadCommandsXml();
        return true;
    }
    ShowDesignMessage(kErrLoadDesign);
    return false;
}

std::vector<std::string> CMainFrame::DesignChoices() const {
    std::vector<std::string> out;
    for (const _CDesignHeader& h : m_arDesigns) out.push_back(h.m_sName);
    for (const auto& r : m_designRecs)
        if (r->m_bEnabled) out.push_back(r->m_sPath);
    return out;
}

bool CMainFrame::RefreshDesign() {
    const _CDesignHeader* set = nullptr;
    for (const _CDesignHeader& c : m_arColorTables)
        if (c.m_sName == m_sDesignColor) {
            set = &c;
            break;
        }
    if (!set && !m_arColorTables.empty()) set = &m_arColorTables.front();
    // Without any colour set the files are read again over the colours there are.
    if (set) LoadColorTable(set->m_sPath);
    const bool ok = LoadDesignFiles(m_sDesignFile);
    AddMainScreenLogo();
    ReloadCommandMenus();
    return ok;
}

bool CMainFrame::SelectDesign(const std::string& design, plat::Profile* profile) {
    const bool ok = LoadDesign(design, {});
    if (!ok) ShowDesignMessage(kErrSelectDesign);
    AddMainScreenLogo();
    ReloadCommandMenus();
    m_pCurrentView = nullptr;  // the old view's menu is gone with its records
    if (profile) profile->writeString("Settings", "Design", m_sDesign);
    return ok;
}

bool CMainFrame::SelectDesignColor(const std::string& colorSet, plat::Profile* profile) {
    const _CDesignHeader* set = nullptr;
    for (const _CDesignHeader& c : m_arColorTables)
        if (plat::iequals(c.m_sName, colorSet)) {
            set = &c;
            break;
        }
    bool ok = false;
    if (set) {
        const std::string name = set->m_sName;
        if (LoadColorTable(set->m_sPath)) {
            ok = LoadDesignFiles(m_sDesignFile);
            if (ok) m_sDesignColor = name;
        }
    }
    if (!ok) ShowDesignMessage(kErrSelectColors);
    ReloadCommandMenus();
    if (profile) profile->writeString("Settings", "DesignColor", m_sDesignColor);
    return ok;
}

bool CMainFrame::AddMainScreenLogo() {
    if (!m_pLogoImage || m_pLogoImage->width() == 0) return false;
    _CViewPanel* main = FindView("_mainview_");
    if (!main) return false;
    CBackPanel* logo = nullptr;
    for (auto& b : main->m_backPanels)
        if (b->m_sName == "mainscreenlogo") logo = b.get();
    if (!logo) {
        auto b = std::make_unique<CBackPanel>();
        b->m_sName = "mainscreenlogo";
        b->m_nFillType = 2;
        b->m_left.SetText("$appscreen.width*6/14");
        b->m_top.SetText("3%");
        b->m_width.SetText("$appscreen.width/7");
        b->m_height.SetText("$appscreen.width/14");
        auto row = std::make_unique<_CRowStyle>();
        row->m_space.SetText("100%");
        _CColStyle cell;
        cell.m_space.SetText("100%");
        cell.m_sKind = "image1";
        cell.m_nImage = 0;
        row->m_cols.push_back(std::move(cell));
        b->m_design.m_rows.push_back(std::move(row));
        b->m_pWnd = this;
        logo = b.get();
        main->m_backPanels.push_back(std::move(b));
    }
    if (logo->m_images.empty()) logo->m_images.emplace_back();
    logo->m_images[0].m_pImage.reset(new plat::Image(*m_pLogoImage), true);
    return true;
}

// --- command menus ----------------------------------------------------------------------

void CMainFrame::ReloadCommandMenus() {
    LoadCommandsXml();
    if (!m_CmdMenu.m_lines.empty()) MergeDesignMenu();
}

bool CMainFrame::WriteCommandsXml(_CMenuStyle& menu) {
    plat::xml::Document doc;
    if (!doc.loadXml("<commands/>")) {
        ShowDesignMessage("Cannot create XML document");
        return false;
    }
    plat::xml::Node el = doc.createElement("menu");
    menu.WriteMenu(doc, el);
    doc.documentElement().appendChild(el);
    const std::string path = m_sDataFolder + "/Commands.xml";
    // Shared with the configuration program: replaced whole, under its lock.
    plat::FileLock lock(m_sDataFolder + "/Commands.lock");
    if (!doc.save(path)) {
        LogDesignError(path + ": cannot be written");
        return false;
    }
    return true;
}

void CMainFrame::LoadCommandsXml() {
    const std::string path = m_sDataFolder + "/Commands.xml";
    plat::xml::Document doc;
    if (!doc.load(path)) {
        _CViewPanel* main = FindView("_mainview_");
        if (plat::fileExists(path)) {
            // Never silently replaced: the unreadable file is kept for the user.
            char stamp[32] = {};
            const std::time_t now = std::time(nullptr);
            std::tm tm {};
            gmtime_r(&now, &tm);
            std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
            const std::string bad = path + ".bad-" + stamp;
            const plat::xml::ParseError& e = doc.parseError();
            LogDesignError(plat::strprintf("%s: cannot be read (line %d: %s); kept as %s",
                                           path.c_str(), e.line, e.reason.c_str(), bad.c_str()));
            if (!main || !plat::renameFile(path, bad)) return;
        }
        if (!main || !WriteCommandsXml(main->m_menu) || !doc.load(path)) return;
    }
    m_bCommandsLoaded = true;
    const plat::xml::Node menuEl = doc.documentElement().firstChildElement("menu");
    if (!menuEl) return;
    _CViewPanel* main = FindView("_mainview_");
    _CViewPanel* templ = nullptr;
    if (main) {
        const _CMenuStyle& vm = main->m_menu;
        m_CmdMenu.m_sOnSelect = vm.m_sOnSelect;
        m_CmdMenu.m_bHorizontal = vm.m_bHorizontal;
        m_CmdMenu.m_nSpot = vm.m_nSpot;
        m_CmdMenu.m_nScrollPos = vm.m_nScrollPos;
        m_CmdMenu.m_nScrollPosAlign = vm.m_nScrollPosAlign;
        m_CmdMenu.m_nSlideFrom = vm.m_nSlideFrom;
        if (!main->m_sStyle.empty()) templ = FindPanelStyle(main->m_sStyle);
    }
    m_CmdMenu.ReadStyle(menuEl, m_sDesignFolder, templ, 0);
    if (main) {
        m_CmdMenu.m_nScrollPos = main->m_menu.m_nScrollPos;
        m_CmdMenu.m_nScrollPosAlign = main->m_menu.m_nScrollPosAlign;
    }
    if (templ)
        for (auto& line : m_CmdMenu.m_lines) {
            if (!line->m_sOnSet.empty()) continue;
            for (const auto& tl : templ->m_menu.m_lines)
                if (tl->m_sModule == line->m_sModule) {
                    line->m_sOnSet = tl->m_sOnSet;
                    break;
                }
            if (line->m_sOnSet.empty() && main) line->m_sOnSet = main->m_menu.m_sOnSet;
        }
}

void CMainFrame::MergeDesignMenu() {
    _CViewPanel* main = FindView("_mainview_");
    if (!main) return;
    m_CmdMenu.m_nFillType = 2;
    const _CMenuStyle& design = main->m_menu;
    auto take = [](_CMenuLine& dst, const _CMenuLine& src) {
        const int number = dst.m_nLineId;
        CopyMenuLine(dst, src);
        dst.m_nLineId = number;
    };
    for (auto& line : m_CmdMenu.m_lines)
        for (const auto& dl : design.m_lines)
            if (dl->m_sFunction == line->m_sFunction) {
                take(*line, *dl);
                break;
            }
    int next = 100;
    for (const auto& dl : design.m_lines) {
        bool known = false;
        for (const auto& line : m_CmdMenu.m_lines)
            if (line->m_sFunction == dl->m_sFunction) known = true;
        if (known) continue;
        auto line = std::make_unique<_CMenuLine>();
        line->m_nLineId = next++;
        take(*line, *dl);
        m_CmdMenu.m_lines.push_back(std::move(line));
    }
    m_CmdMenu.m_nFillType = 2;
    WriteCommandsXml(m_CmdMenu);
}
