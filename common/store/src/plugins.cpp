/*
 * Keeps the list of plugin records in one XML file and judges by place, owner and mode whether a
 * library file is accepted as a plugin. LoadPlugins replaces the list with what the file holds,
 * and SavePlugins writes the whole list back; both take the lock named after the file with ".lock"
 * added. A version is a float: VersionText and VersionValue carry it to and from the file without
 * loss, while FormatPluginVersion makes a rounded text.
 */
#include "store/plugins.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

namespace {

// Locale-free text of a float: the shortest digits that read back as the same value.
std::string VersionText(float v) {
    // to_chars writes no closing zero, so the string is built from the start of the buffer up to
    // r.ptr.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Reading stops at the first character that cannot belong to the number, so "1.5beta" gives 1.5.
// Text without a number, or one out of range for a float, gives 0.
float VersionValue(std::string_view text) {
    const std::string t = plat::trim(text);
    std::string_view s = t;
    // from_chars accepts no leading plus sign; without this step "+1.5" would read as 0.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    float v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() ? v : 0.0f;
}

}  // namespace

namespace {

// Resolves links and ".." so that paths can be compared as text. An empty result means that the
// path could not be resolved, and callers test for that.
std::string RealPath(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// The owner must be the current user or root, and neither group nor others may have the write bit:
// mode 0755 passes, 0775 does not.
bool SafeOwnerAndMode(const struct stat& st) {
    return (st.st_uid == ::getuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

// The checks run in order and the first that fails gives the reason in why, which may be null. On
// success why is emptied.
bool IsTrustedPluginLibrary(const std::string& installFolder, const std::string& path, std::string* why) {
    auto refuse = [why](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    if (installFolder.empty()) return refuse("no install folder");
    const std::string root = RealPath(plat::resolveCaseInsensitive(plat::joinPath(installFolder, "Plugins")));
    const std::string file = RealPath(path);
    if (root.empty()) return refuse("the install folder has no Plugins folder");
    if (file.empty()) return refuse("the library does not exist");
    // The size test keeps file[root.size()] in range and asks for a name after the slash. The
    // slash test stops a sibling with the same beginning: for root "/opt/app/Plugins",
    // "/opt/app/Plugins2/a.so" has '2' where the slash must be.
    if (file.size() <= root.size() + 1 || file.compare(0, root.size(), root) != 0 || file[root.size()] != '/')
        return refuse("the library is not below the install folder's Plugins folder");
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse("the library is not a regular file");
    if (!SafeOwnerAndMode(st)) return refuse("others than its owner can change the library");
    // Whoever can write to a folder can replace what is in it, so each folder from the library's
    // own up to Plugins has to pass as well.
    for (std::string dir = plat::parentPath(file); dir.size() >= root.size(); dir = plat::parentPath(dir)) {
        if (::stat(dir.c_str(), &st) != 0 || !SafeOwnerAndMode(st))
            return refuse("others than its owner can change the folder " + dir);
        if (dir.size() == root.size()) break;
    }
    if (why) why->clear();
    return true;
}

// Gives six significant digits in the "%G" style: 1.5 becomes "1.5", and 1234567 becomes
// "1.23457e+06" and then "1.23457E+06".
std::string FormatPluginVersion(float version) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(version),
                                 std::chars_format::general, 6);
    std::string text(buf, r.ptr);
    // "%G" keeps no trailing zeros and writes its exponent in capitals with two digits.
    const size_t e = text.find('e');
    if (e != std::string::npos) {
        std::string mant = text.substr(0, e), exp = text.substr(e + 1);
        const char sign = exp[0] == '-' ? '-' : '+';
        if (exp[0] == '-' || exp[0] == '+') exp.erase(0, 1);
        while (exp.size() < 2) exp.insert(0, "0");
        text = mant + "E" + sign + exp;
    }
    return text;
}

std::string CPluginRecs::DefaultPath() { return plat::joinPath(plat::dataFolder(), "Plugins.xml"); }

// The list is cleared first, so a file that cannot be loaded leaves it empty.
void CPluginRecs::LoadPlugins(const std::string& path) {
    clear();
    plat::xml::Document doc;
    {
        // The lock covers only the reading; the records are built from doc after it is released.
        plat::FileLock lock(path + ".lock", false);
        if (!doc.load(path)) return;
    }
    for (const plat::xml::Node& e : doc.documentElement().childElements("plugin")) {
        auto r = std::make_unique<CPluginRec>();
        r->m_sId = e.attributeOr("id");
        r->m_sName = e.attributeOr("name");
        r->m_sDirName = e.attributeOr("dirname");
        r->m_sDesc = e.attributeOr("desc");
        r->m_sDesign = e.attributeOr("design");
        r->m_sImages = e.attributeOr("images");
        r->m_sPath = e.attributeOr("path");
        r->m_sCopyright = e.attributeOr("copyright");
        // Without the attribute the record keeps its initial version.
        if (auto v = e.attribute("version")) r->m_fVersion = VersionValue(*v);
        push_back(std::move(r));
    }
}

bool CPluginRecs::SavePlugins(const std::string& path) const {
    plat::xml::Document doc;
    doc.setPreserveWhiteSpace(true);  // written without line breaks or indentation
    if (!doc.loadXml("<plugins></plugins>")) return false;
    plat::xml::Node root = doc.documentElement();
    for (const auto& r : *this) {
        plat::xml::Node e = doc.createElement("plugin");
        e.setAttribute("id", r->m_sId);
        e.setAttribute("name", r->m_sName);
        e.setAttribute("dirname", r->m_sDirName);
        e.setAttribute("desc", r->m_sDesc);
        e.setAttribute("design", r->m_sDesign);
        e.setAttribute("images", r->m_sImages);
        e.setAttribute("path", r->m_sPath);
        e.setAttribute("copyright", r->m_sCopyright);
        // The exact text is stored here, since the six digits of FormatPluginVersion could change
        // the value on the next load.
        e.setAttribute("version", VersionText(r->m_fVersion));
        root.appendChild(e);
    }
    // The shell reads it while it starts: replaced whole, under its lock.
    plat::FileLock lock(path + ".lock");
    return doc.save(path);
}

// The list still owns the returned record, so the pointer must not be used after clear or
// LoadPlugins. Null means no such id.
CPluginRec* CPluginRecs::FindById(std::string_view id) const {
    for (const auto& r : *this)
        if (r->m_sId == id) return r.get();
    return nullptr;
}
