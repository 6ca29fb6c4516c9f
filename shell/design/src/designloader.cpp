// The design catalogue, the colour sets and the layered loading of a design's files.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <functional>

#include "design/designloader.h"
#include "design/colors.h"
#include "store/sysvars.h"
#include "plat/base/file.h"
#include "plat/base/log.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

namespace {

// Counts the files open on one include chain: sixteen may be nested, and the seventeenth is
// refused.
constexpr size_t kMaxIncludeDepth = 16;


std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

// Tells a design given as a file from one given by its catalogue name; the extension may stand
// anywhere in the text.
bool ContainsXml(std::string_view s) { return plat::toUpper(s).find(".XML") != std::string::npos; }
bool EndsXml(std::string_view s) { return plat::iendsWith(s, ".xml"); }

// A file that cannot be examined gets time 0 and no error.
int64_t FileTime(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
}


// A deep copy of an element in a document of its own, kept until its deferred reading.
std::unique_ptr<plat::xml::Document> KeepElement(const plat::xml::Node& el) {
    // The copy must be deep and in its own document, since the parsed file's document is gone by
    // the time the element is read.
    auto doc = std::make_unique<plat::xml::Document>();
    doc->appendChild(doc->importNode(el, true));
    return doc;
}

// A colour text of the design is three numbers separated by commas.
bool IsColorText(std::string_view v) {
    // Digits only, so signs and decimals fail, but the range is not checked: "300,0,0" passes.
    const std::vector<std::string> parts = plat::split(v, ',', true);
    if (parts.size() != 3) return false;
    for (const std::string& p : parts) {
        const std::string t = plat::trim(p);
        if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos) return false;
    }
    return true;
}

}  // namespace

// Design files may write paths with backslashes and in any letter case. An absolute path ignores
// folder, and a relative one is taken from it.
std::string DesignPath(const std::string& folder, std::string_view name) {
    std::string rel = plat::replaceAll(name, "\\", "/");
    if (!rel.empty() && rel[0] == '/') return plat::resolveCaseInsensitive(rel);
    return plat::resolveCaseInsensitive(folder.empty() ? rel : folder + "/" + rel);
}

// stat follows symbolic links, so a link to a file counts and a folder does not.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// kNoColor marks a base colour as not set; DefineColor tests the first one for it.
CDesignLoader::CDesignLoader() { m_arBaseColors.fill(kNoColor); }

CDesignLoader::~CDesignLoader() = default;

// --- lookups and colours ----------------------------------------------------------------

CAttrVal* CDesignLoader::FindNamedValue(std::string_view name) {
    // The '@' is optional, so a reference and a plain name find the same entry. The pointer stays
    // good while the list grows, as the entries are held by unique_ptr, but ends when LoadDesign
    // clears the list.
    if (!name.empty() && name[0] == '@') name.remove_prefix(1);
    for (const auto& nv : m_arNamedValues)
        if (plat::iequals(nv->m_sName, name)) return nv.get();
    return nullptr;
}

// An unknown name gives 0, the same as black.
plat::Color CDesignLoader::GetNamedColor(std::string_view name) {
    const CAttrVal* nv = FindNamedValue(name);
    return nv ? NamedColorValue(nv->m_sValue) : 0;
}

// The pointer is borrowed. A reload, or a later template of the same name added by AddTemplate,
// deletes what it points to.
_CViewPanel* CDesignLoader::FindPanelStyle(std::string_view name) {
    for (const auto& p : m_arPanelStyles)
        if (plat::iequals(p->m_sName, name)) return p.get();
    return nullptr;
}

_CTextStyle* CDesignLoader::FindTextStyle(std::string_view name) {
    for (const auto& t : m_arTextStyles)
        if (plat::iequals(t->m_sName, name)) return t.get();
    return nullptr;
}

// Ties the free function to this loader's named values, so a reference sees only what is defined
// at the time of the call.
std::string CDesignLoader::ResolveColorText(std::string_view text) {
    return ::ResolveColorText(text, [this](std::string_view n) -> const CAttrVal* {
        return FindNamedValue(n);
    });
}

// Stores the resolved value at once, so a reference must name a colour defined before it; an
// unknown one stays in its "@" form.
void CDesignLoader::DefineColor(std::string_view name, std::string_view value) {
    std::string resolved;
    // A base colour set on the loader wins over any value from a file, and colours derived from
    // "@baseColor" afterwards follow it. The name must match in case here, unlike in the lookups.
    if (name == "baseColor" && m_arBaseColors[0] != kNoColor) {
        const plat::Color c = m_arBaseColors[0];
        resolved = plat::strprintf("%d,%d,%d", plat::redOf(c), plat::greenOf(c), plat::blueOf(c));
    } else {
        resolved = ResolveColorText(value);
    }
    // Redefining changes only the value and keeps the first raw text. Colours already resolved
    // from the old value are not worked out again.
    if (CAttrVal* nv = FindNamedValue(name)) {
        nv->m_sValue = std::move(resolved);
        return;
    }
    auto nv = std::make_unique<CAttrVal>();
    nv->m_sName.assign(name);
    nv->m_sRaw.assign(value);
    nv->m_sValue = std::move(resolved);
    m_arNamedValues.push_back(std::move(nv));
}

// Fails only for an unreadable file or one without a root; a table with no colours still succeeds.
// Entries are defined in document order, so later ones can refer to earlier ones.
bool CDesignLoader::LoadColorTable(const std::string& path) {
    plat::xml::Document doc;
    if (!doc.load(path)) return false;
    const plat::xml::Node root = doc.documentElement();
    if (!root) return false;
    for (const plat::xml::Node& c : root.selectNodes("color"))
        DefineColor(c.attributeOr("name"), c.attributeOr("value"));
    return true;
}

// Takes the path of one colour file but lists every colour set in that file's folder. Only the
// headers are read here; the colours come from LoadColorTable.
bool CDesignLoader::LoadColorTableList(const std::string& colorFilePath) {
    const size_t slash = colorFilePath.find_last_of('/');
    const size_t cut = slash != std::string::npos ? slash : colorFilePath.find_last_of('\\');
    const std::string folder =
        cut == std::string::npos ? std::string(".") : colorFilePath.substr(0, cut);
    // Each call replaces the list, so after LoadDesign it holds the sets of the design read last,
    // and pointers into the old list are dead.
    m_arColorTables.clear();
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            // The leading dot rules out "." and ".." as well as hidden files.
            if (n.empty() || n[0] == '.' || !plat::iendsWith(n, ".xml")) continue;
            names.push_back(n);
        }
        closedir(d);
    }
    // A stable order: the directory's own order differs between file systems.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        _CDesignHeader h;
        h.m_sPath = folder + "/" + n;
        struct stat st {};
        // A folder may also be named like an XML file, so the type is checked too.
        if (stat(h.m_sPath.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        if (ReadDesignHeader(h.m_sPath, h)) m_arColorTables.push_back(std::move(h));
    }
    return !m_arColorTables.empty();
}

// --- catalogue ------------------------------------------------------------------------

void CDesignLoader::LoadDesignList() {
    // Used when the main settings are missing or name no folder of their own.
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
    // Keeps the list from ever being empty, so that front() below is valid. The entry is added
    // without checking that its file exists.
    if (m_arDesigns.empty())
        m_arDesigns.push_back({"Default", DesignPath(m_sInstallFolder, "Designs/default.xml"), ""});
    // Without a default in the settings, the first design by file name takes that part.
    if (m_sDefaultDesign.empty()) m_sDefaultDesign = m_arDesigns.front().m_sName;
}

// Lists only the direct includes; nested ones are followed later by ReadDesignFileIn. Order
// matters, since the files are read in the order listed here. The folder kept is that of the last
// include found.
void CDesignLoader::CollectIncludes(const std::string& designPath, bool bDefault) {
    plat::xml::Document doc;
    if (!doc.load(designPath)) {
        LogDesignError(plat::strprintf("%s: cannot read the design file (%s)", designPath.c_str(),
                                       doc.parseError().reason.c_str()));
        return;
    }
    const std::string folder = FolderOf(designPath);
    for (const plat::xml::Node& inc : doc.documentElement().childElements("include")) {
        // "file" is preferred, and "style" is looked at only when it is absent.
        auto name = inc.attribute("file");
        if (!name) name = inc.attribute("style");
        if (!name) continue;
        const std::string path = DesignPath(folder, *name);
        // A missing include costs only itself; the others are still listed.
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

bool CDesignLoader::LoadDesign(const std::string& design, const std::string& colorSet) {
    // A name ending in ".xml" lies under the data folder's Designs, while anything else is used as
    // given.
    const std::string designFile =
        EndsXml(design) ? DesignPath(m_sDataFolder, "Designs/" + design) : design;
    // Files and named values are gathered afresh. This must come before the default layer, which
    // starts filling both.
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
    // A default given as a file is looked for in the install folder, one given by name in the
    // catalogue.
    if (ContainsXml(m_sDefaultDesign)) {
        def.m_sPath = DesignPath(m_sInstallFolder, m_sDefaultDesign);
        haveDef = ReadDesignHeader(def.m_sPath, def);
    } else if (const _CDesignHeader* h = findDesign(m_sDefaultDesign)) {
        def = *h;
        haveDef = true;
    }
    if (haveDef) {
        CollectIncludes(def.m_sPath, true);
        // The default's colours are defined first, so the chosen design's colours replace those of
        // the same name.
        LoadColorTableList(def.m_sColors);
        LoadColorTable(def.m_sColors);
    }
    // Marks where the default layer ends, so the fallback below can cut off just the failed
    // design's files.
    const size_t defaultFiles = m_arDesignFiles.size();

    bool ok = false;
    // A design given as a file brings its own colour file, and colorSet is not consulted.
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
        // The requested colour set is looked up by name among the sets in the design's colour
        // folder. An unknown or empty name falls to the first set, and with no sets at all the
        // default's colours remain.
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

    // Reached when the design is unknown, its header cannot be read or not one file could be read.
    if (!ok && !m_arDesigns.empty()) {
        const _CDesignHeader first = m_arDesigns.front();
        LogDesignError(plat::strprintf("design \"%s\" could not be loaded; loading \"%s\"",
                                       design.c_str(), first.m_sName.c_str()));
        // The failed design's own files are dropped; the first design's are read instead.
        m_arDesignFiles.resize(defaultFiles);
        CollectIncludes(first.m_sPath, false);
        // Cleared first, so the failed design's set name does not remain when this design has no
        // colour sets.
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

// Works in two passes. The listed files are read first, keeping their views, templates and text
// styles as copies of the XML, and the copies are read once all names are known. An early element
// can therefore use a colour from a later file.
bool CDesignLoader::LoadDesignFiles(const std::string& designPath) {
    (void)designPath;
    // Called while the old styles and views still exist, so holders of pointers can let go before
    // the lists are emptied.
    OnDesignCleared();
    m_arPanelStyles.clear();
    m_arTextStyles.clear();
    m_arViews.clear();
    m_styleSheets.clear();

    size_t read = 0;
    for (const std::string& path : m_arDesignFiles) {
        // Every listed file starts a new chain, so two files that share an include are not taken
        // for a cycle.
        std::vector<std::string> chain;
        if (ReadDesignFileIn(path, true, chain)) ++read;
    }

    // Every colour and constant is known now: the kept elements are read.
    auto guarded = [this](const std::string& what, auto&& fn) {
        // An exception from one element is logged and costs that element only; the rest of the
        // design is still read.
        try {
            fn();
        } catch (const std::exception& e) {
            LogDesignError(what + ": " + e.what());
        }
    };
    // Text styles come first, then templates, then views, so what a view builds on has been read
    // before it.
    for (auto& t : m_arTextStyles)
        if (t->m_pPendingNode) {
            guarded("textstyle \"" + t->m_sName + "\"", [&] {
                t->Read(t->m_pPendingNode->documentElement(), t->m_sPendingFolder);
            });
            // Releases the XML copy and marks the style as read.
            t->m_pPendingNode.reset();
        }
    for (auto* list : {&m_arPanelStyles, &m_arViews}) {
        // The mode passed to ReadView: 1 for a template, 0 for a view.
        const int mode = list == &m_arPanelStyles ? 1 : 0;
        // Entries without a kept node come from nested includes and were already read during the
        // first pass.
        for (auto& v : *list)
            if (v->m_pPendingNode) {
                guarded(v->m_sSourceFile + ": " + (mode ? "style \"" + v->m_sName + "\""
                                                        : "view \"" + v->m_sModule + "\""),
                        [&] { v->ReadView(v->m_pPendingNode->documentElement(), v->m_sPendingFolder, mode); });
                v->m_pPendingNode.reset();
            }
    }
    // Must come last, since the menus and view ids it compares are complete only after every view
    // has been read.
    CheckViewReferences();
    // One readable file is enough for success, and it may belong to the default layer.
    return read > 0;
}

// Only reports: the menus stay as they are. The walk goes down through submenus, left menus and
// menus that are a line's target, logging each under the view it started from.
void CDesignLoader::CheckViewReferences() {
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
                // The target can hold other kinds of value; only a menu that is really there is
                // followed.
                if (auto* m = std::get_if<std::unique_ptr<_CMenuStyle>>(&line->m_pTarget); m && *m)
                    walk(**m, where);
            }
        };
    for (const auto& v : m_arViews)
        walk(v->m_menu, v->m_sSourceFile + ": view \"" + v->m_sModule + "\"");
}

// Reads a single file outside the usual load, with a chain of its own; a failure shows only in the
// log.
void CDesignLoader::ReadDesignFile(const std::string& path, bool deferred) {
    std::vector<std::string> chain;
    ReadDesignFileIn(path, deferred, chain);
}

// Reads the file's includes before its own elements, so its constants and templates come later and
// replace included ones of the same name. False means this file was not read; a failed include
// does not change the result.
bool CDesignLoader::ReadDesignFileIn(const std::string& path, bool deferred,
                                  std::vector<std::string>& chain) {
    // Paths are compared as text, so this relies on DesignPath spelling a file the same way each
    // time. A cycle it misses ends at the depth limit.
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

    // The chain holds only the files now being read. If A includes B and C and both include D, D
    // is read twice and no cycle is reported.
    chain.push_back(path);
    // Nested includes are never deferred: their elements are read at once, with the names known so
    // far.
    for (const plat::xml::Node& inc : root.childElements("include"))
        if (auto f = inc.attribute("file")) ReadDesignFileIn(DesignPath(folder, *f), false, chain);
    chain.pop_back();

    // The root's name decides how the content is read. Under another root only the includes count,
    // and the file is still taken as read.
    const std::string kind = root.name();
    if (kind == "colors") {
        for (const plat::xml::Node& c : root.childElements("color")) {
            auto nv = std::make_unique<CAttrVal>();
            nv->m_sName = c.attributeOr("name");
            nv->m_sRaw = c.attributeOr("value");
            nv->m_sValue = nv->m_sRaw;
            // Only a plain reference to a known name is followed here. One with shading steps
            // finds no entry and stays as written.
            if (!nv->m_sRaw.empty() && nv->m_sRaw[0] == '@')
                if (const CAttrVal* ref = FindNamedValue(nv->m_sRaw)) nv->m_sValue = ref->m_sValue;
            // A bad value is logged but still kept under its name.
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
            // Name and module are filled in ahead of the reading, so the view can already be found
            // and named in error messages.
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

// Reads a sheet when it has no name or its name is the chosen style set's. Colours and constants
// come before the styles, because a sheet that is not deferred uses them straight away.
void CDesignLoader::ReadStyleSheet(const plat::xml::Node& root, const std::string& path,
                                const std::string& folder, int64_t mtime, bool deferred) {
    const std::string sheet = root.attributeOr("name");
    // Noted before the filter below, so sheets that are skipped are listed too.
    m_styleSheets.emplace_back(sheet, root.attributeOr("desc"));
    // With no set chosen, the first sheet named "default" becomes the choice. Named sheets met
    // before it are skipped.
    if (m_sStyleSet.empty() && plat::iequals(sheet, "default")) m_sStyleSet = sheet;
    if (!sheet.empty() && !plat::iequals(sheet, m_sStyleSet)) return;

    for (const plat::xml::Node& c : root.selectNodes("colors/color")) {
        const std::string name = c.attributeOr("name");
        const std::string value = c.attributeOr("value");
        DefineColor(name, value);
        // Looked up again because DefineColor stores the resolved text, which may differ from the
        // one in the file.
        const CAttrVal* nv = FindNamedValue(name);
        if (nv && !IsColorText(nv->m_sValue))
            LogDesignError(plat::strprintf("%s: colors/color \"%s\": \"%s\" is not a colour",
                                           path.c_str(), name.c_str(), value.c_str()));
    }
    // Constants share one list with the colours, so a constant named like a colour replaces that
    // colour's value.
    for (const plat::xml::Node& c : root.selectNodes("constants/constant")) {
        const std::string name = c.attributeOr("name");
        const std::string raw = c.attributeOr("value");
        std::string resolved = raw;
        // A reference to a value read before takes its value; a later one stays as written.
        if (!raw.empty() && raw[0] == '@')
            if (const CAttrVal* ref = FindNamedValue(raw)) resolved = ref->m_sValue;
        // Only the value changes; the raw text and sheet name remain those of the first
        // definition.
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
    // Variables are set at once even in a deferred reading. Any type other than "image", or none,
    // counts as 1.
    for (const plat::xml::Node& v : root.selectNodes("vars/var"))
        GetSysVars().SetText(v.attributeOr("name"), v.attributeOr("desc"), v.attributeOr("value"),
                          v.attributeOr("type") == "image" ? 2 : 1);
    for (const plat::xml::Node& el : root.selectNodes("textstyles/textstyle")) {
        auto t = std::make_unique<_CTextStyle>();
        t->m_sDesign = sheet;
        // Deferred, only the name is taken now; the full reading waits for LoadDesignFiles.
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

// Keeps template names unique: a second one takes over the first one's place in the list.
void CDesignLoader::AddTemplate(const plat::xml::Node& el, const std::string& path,
                             const std::string& folder, const std::string& sheet, int64_t mtime,
                             bool deferred) {
    auto v = std::make_unique<_CViewPanel>();
    v->m_sSourceFile = path;
    v->m_sDesign = sheet;
    v->m_ftFile = mtime;
    // The name is needed even when deferred, as the replacement below goes by it.
    if (deferred) {
        v->m_sName = el.attributeOr("name");
        v->m_pPendingNode = KeepElement(el);
        v->m_sPendingFolder = folder;
    } else {
        v->ReadView(el, folder, 1);
    }
    // The replaced template is deleted; if it was still deferred, it is never read at all.
    for (auto& existing : m_arPanelStyles)
        if (plat::iequals(existing->m_sName, v->m_sName)) {
            existing = std::move(v);  // a later file's template replaces the earlier one
            return;
        }
    m_arPanelStyles.push_back(std::move(v));
}

// Goes by the module id and not by the view's name, and gives null when no view has it.
_CViewPanel* CDesignLoader::FindView(std::string_view id) {
    for (const auto& v : m_arViews)
        if (plat::iequals(v->m_sModule, id)) return v.get();
    return nullptr;
}

// --- start-up and switches ------------------------------------------------------------


bool CDesignLoader::LoadCurrentDesign(const std::string& design, const std::string& colorSet) {
    // Must run first, as it fills the catalogue and the default design that the lines below and
    // LoadDesign rely on.
    LoadDesignList();
    m_designRecs.LoadDesignsXml(m_sDataFolder + "/Designs.xml");
    // An empty design means the default one.
    m_sDesign = design.empty() ? m_sDefaultDesign : design;
    m_sDesignColor = colorSet;
    // The arguments are references to members that LoadDesign itself assigns, so there colorSet
    // has to be used before m_sDesignColor is changed.
    return LoadDesign(m_sDesign, m_sDesignColor);
}
