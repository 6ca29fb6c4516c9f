/*
 * Keeps the media catalogues of "Catalogs.xml" in memory as modules, each owning its catalogues.
 * Loading reads the flat list of "catalog" elements and groups them by module; saving walks the
 * modules and writes the flat list again, so elements of one module end up next to each other.
 * Passwords are unscrambled on load and scrambled on save, which leaves them readable in memory.
 * The recorded TV list is read straight from the file without building modules. Two helpers stand
 * apart: one resets saved browse settings, the other cleans a name for use as a file name.
 */
#include "store/catalogs.h"

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/registry/profile.h"
#include "plat/xml/dom.h"
#include "plat/xml/writer.h"
#include "store/storefile.h"
#include "store/scramble.h"

namespace {

int toInt(std::string_view s) { return static_cast<int>(plat::leadingInt(s)); }
bool isOne(std::string_view s) { return plat::leadingInt(s) == 1; }
// Declared here because Load needs it before its definition; both unnamed namespace blocks in this
// source are the same namespace.
int ModuleOf(const std::string& text, std::string* moduleId);

} // namespace

bool CCatModules::Load(const std::string& folder) {
    // Cleared before the file is opened, so a failed load leaves an empty list and not the old
    // one.
    clear();
    plat::xml::Document doc;
    if (!doc.load(plat::joinPath(folder, "Catalogs.xml"))) return false;
    for (const auto& e : doc.documentElement().childElements("catalog")) {
        std::string moduleId;
        const int module = ModuleOf(e.attributeOr("module"), &moduleId);
        // An absent attribute leaves the member at the default CCatRec gives it; a present but
        // empty one overwrites it.
        CCatRec c;
        if (auto v = e.attribute("name")) c.m_sName = *v;
        if (auto v = e.attribute("path")) c.m_sPath = *v;
        if (auto v = e.attribute("ext")) c.m_sExt = *v;
        if (auto v = e.attribute("excludeext")) c.m_sExcludeExt = *v;
        if (auto v = e.attribute("skipdirs")) c.m_sSkipDirs = *v;
        if (auto v = e.attribute("flags")) c.m_nFlags = toInt(*v);
        if (auto v = e.attribute("protected")) c.m_bProtected = isOne(*v);
        if (auto v = e.attribute("showloginonly")) c.m_bShowLoginOnly = isOne(*v);
        if (auto v = e.attribute("password")) c.m_sPassword = ReadStoredPassword(*v);
        if (module == CCatModule::modGeneral)
            if (auto v = e.attribute("scantype")) c.m_nScanType = toInt(*v);
        if (auto v = e.attribute("showdirimage")) c.m_bShowDirImage = isOne(*v);
        if (auto v = e.attribute("infoext")) c.m_sInfoExt = *v;

        // Catalogues join the first module that matches, wherever they stand in the file. Modules
        // therefore come in the order of their first catalogue, and catalogues keep the file's
        // order within their module.
        CCatModule* target = nullptr;
        for (const auto& m : *this) {
            // A general module record matches general catalogues with its id only.
            bool match = m->m_nModule == CCatModule::modGeneral
                             ? module == CCatModule::modGeneral && m->m_sModuleId == moduleId
                             : m->m_nModule == module;
            if (match) {
                target = m.get();
                break;
            }
        }
        if (!target) {
            auto m = std::make_unique<CCatModule>();
            m->m_nModule = module;
            m->m_sModuleId = moduleId;
            target = m.get();
            push_back(std::move(m));
        }
        target->m_arCatalogs.push_back(std::move(c));
    }
    return true;
}

// The id is compared for general modules only; for other module numbers moduleId is ignored. The
// pointer belongs to the list, and null means no such module.
CCatModule* CCatModules::Find(int nModule, std::string_view moduleId) const {
    for (const auto& m : *this) {
        if (m->m_nModule != nModule) continue;
        if (nModule == CCatModule::modGeneral && m->m_sModuleId != moduleId) continue;
        return m.get();
    }
    return nullptr;
}

namespace {

constexpr const char* kCatalogsFile = "Catalogs.xml";
constexpr const char* kCatalogsLock = "Catalogs.lock";

// The leading blank lets calls be chained directly after the element name. Values are escaped
// here, so callers pass raw text.
std::string Attr(std::string_view name, std::string_view value) {
    return " " + std::string(name) + "=\"" + plat::xml::escape(value) + "\"";
}

// "module" as the file holds it: a general module's id text, else the number.
int ModuleOf(const std::string& text, std::string* moduleId) {
    // An id text starts with a brace and so has no leading number: it reads as 0, and the brace
    // then tells it from a real "0". A text "3" returns 3 and leaves moduleId untouched.
    int module = toInt(text);
    if (module == 0 && !text.empty() && text[0] == '{') {
        if (moduleId) *moduleId = text;
        return CCatModule::modGeneral;
    }
    return module;
}

} // namespace

// False covers both a missing and an unreadable file, with modules empty in either case. A name in
// pAside tells that an unreadable file was there and has been renamed, which keeps the next save
// from overwriting it.
bool LoadCatalogs(CCatModules& modules, const std::string& folder, std::string* pAside) {
    if (pAside) pAside->clear();
    const std::string path = plat::joinPath(folder, kCatalogsFile);
    if (modules.Load(folder)) return true;
    if (!plat::fileExists(path)) return false;
    const std::string aside = KeepFileAside(path);
    if (!aside.empty() && pAside) *pAside = aside;
    return false;
}

// The text is put together by hand, so the order of the Attr calls is the order of attributes in
// the file. A module without catalogues writes nothing and is gone after the next load. Four
// attributes (skipdirs, scantype, showdirimage, infoext) are written for general modules only.
std::string CatalogsText(const CCatModules& modules) {
    std::string out = "<catalogs>\r\n";
    for (const auto& m : modules) {
        const bool general = m->m_nModule == CCatModule::modGeneral;
        for (const CCatRec& c : m->m_arCatalogs) {
            out += "\t<catalog";
            out += Attr("module", general ? m->m_sModuleId : std::to_string(m->m_nModule));
            out += Attr("name", c.m_sName);
            out += Attr("path", c.m_sPath);
            out += Attr("ext", c.m_sExt);
            out += Attr("excludeext", c.m_sExcludeExt);
            if (general) out += Attr("skipdirs", c.m_sSkipDirs);
            out += Attr("flags", std::to_string(c.m_nFlags));
            if (general) {
                out += Attr("scantype", std::to_string(c.m_nScanType));
                out += Attr("showdirimage", c.m_bShowDirImage ? "1" : "0");
                out += Attr("infoext", c.m_sInfoExt);
            }
            out += Attr("protected", c.m_bProtected ? "1" : "0");
            out += Attr("showloginonly", c.m_bShowLoginOnly ? "1" : "0");
            out += Attr("password", MakeStoredPassword(c.m_sPassword));
            out += " />\r\n";
        }
    }
    out += "</catalogs>\r\n";
    return out;
}

bool SaveCatalogs(const CCatModules& modules, const std::string& folder) {
    // The lock is a file of its own beside the catalogue file and is held until the function
    // returns, so it covers the whole replacement.
    plat::FileLock lock(plat::joinPath(folder, kCatalogsLock));
    return plat::writeFileAtomic(plat::joinPath(folder, kCatalogsFile), CatalogsText(modules));
}

std::vector<std::pair<std::string, std::string>> LoadRecordedTVCatalogs(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> out;
    plat::xml::Document doc;
    if (!doc.load(plat::joinPath(folder, kCatalogsFile))) return out;
    for (const auto& e : doc.documentElement().childElements("catalog"))
        if (ModuleOf(e.attributeOr("module"), nullptr) == CCatModule::modRecordedTV)
            out.emplace_back(e.attributeOr("name"), e.attributeOr("path"));
    return out;
}

// Kind 1 resets the music settings and kind 0 the video settings; another value changes nothing.
// The values go back to 0 or empty text, except VideosSortAcc, which goes to 1.
void ResetBrowseSettings(plat::Profile& p, int kind) {
    const char* s = "Settings";
    if (kind == 1) {
        p.writeInt(s, "MusicCatIndex", 0);
        p.writeString(s, "MusicFilterName", "");
        p.writeString(s, "MusicFilterDesc", "");
        p.writeString(s, "MusicFilterVal", "");
        p.writeInt(s, "MusicArtistView", 0);
        p.writeInt(s, "MusicSortArtist", 0);
        p.writeInt(s, "MusicDataRow", 0);
        p.writeInt(s, "MusicDataCol", 0);
        p.writeInt(s, "MusicRowIndex", 0);
    } else if (kind == 0) {
        p.writeInt(s, "VideosCatIndex", 0);
        p.writeString(s, "VideosFilterName", "");
        p.writeString(s, "VideosFilterDesc", "");
        p.writeString(s, "VideosFilterVal", "");
        p.writeInt(s, "VideosDataRow", 0);
        p.writeInt(s, "VideosDataCol", 0);
        p.writeInt(s, "VideosRowIndex", 0);
        p.writeInt(s, "VideosSortType", 0);
        p.writeInt(s, "VideosSortAcc", 1);
    }
}

// Each forbidden character becomes one blank, so neighbouring blanks inside the name are not
// merged: "What: now?" becomes "What  now" with two blanks, the last one being trimmed.
std::string CleanFileName(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (std::string_view("\":\\/?*><|").find(c) != std::string_view::npos) c = ' ';
    return plat::trim(s);
}
