/*
 * Keeps name and value pairs in a Vars.xml below the data folder's Plugins folder. Load, Save and
 * Change take the file's lock and then call ReadLocked or WriteLocked, which take none and rely on
 * their caller for it. Change holds the lock from reading to writing, whereas Load followed by
 * Save lets go of it in between.
 */
#include "store/pluginvars.h"

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/time.h"
#include "plat/xml/dom.h"
#include "store/storefile.h"

std::string CPluginVars::PathFor(std::string_view dirName) { return PathFor(plat::dataFolder(), dirName); }

// An empty dirName gives the Vars.xml directly in Plugins.
std::string CPluginVars::PathFor(const std::string& dataFolder, std::string_view dirName) {
    std::string folder = plat::joinPath(dataFolder, "Plugins");
    if (!dirName.empty()) folder = plat::joinPath(folder, dirName);
    return plat::joinPath(folder, "Vars.xml");
}

// A missing file just leaves the list empty. One that cannot be parsed is renamed first, so that
// the next write does not replace its content; pAside gets the new name, or an empty text if the
// renaming failed.
void CPluginVars::ReadLocked(const std::string& path, std::string* pAside) {
    clear();
    plat::xml::Document doc;
    if (!plat::fileExists(path)) return;
    if (!doc.load(path) || doc.empty()) {
        const std::string aside = KeepFileAside(path);
        if (pAside) *pAside = aside;
        return;
    }
    for (const plat::xml::Node& e : doc.documentElement().childElements("var"))
        push_back({e.attributeOr("name"), e.attributeOr("value")});
}

bool CPluginVars::WriteLocked(const std::string& path) const {
    plat::xml::Document doc;
    doc.setPreserveWhiteSpace(true);  // no line breaks or indentation
    if (!doc.loadXml("<vars></vars>")) return false;
    plat::xml::Node root = doc.documentElement();
    for (const CPluginVar& v : *this) {
        plat::xml::Node e = doc.createElement("var");
        e.setAttribute("name", v.m_sName);
        e.setAttribute("value", v.m_sValue);
        root.appendChild(e);
    }
    return SaveCompactXml(doc, path);
}

void CPluginVars::Load(const std::string& path, std::string* pAside) {
    if (pAside) pAside->clear();
    // The lock file lies in the same folder, so the folder has to exist before the lock is taken.
    plat::makeFolders(plat::parentPath(path));
    plat::FileLock lock(path + ".lock");
    ReadLocked(path, pAside);
}

bool CPluginVars::Save(const std::string& path) const {
    plat::makeFolders(plat::parentPath(path));
    plat::FileLock lock(path + ".lock");
    return WriteLocked(path);
}

// The callback gets the pairs read from the file, not those this object held. They replace this
// object's pairs even when the write then fails.
bool CPluginVars::Change(const std::string& path, const std::function<void(CPluginVars&)>& change,
                         std::string* pAside) {
    if (pAside) pAside->clear();
    plat::makeFolders(plat::parentPath(path));
    plat::FileLock lock(path + ".lock");
    CPluginVars file;
    file.ReadLocked(path, pAside);
    change(file);
    *this = std::move(file);
    return WriteLocked(path);
}

const std::string* CPluginVars::Find(std::string_view name) const {
    for (const CPluginVar& v : *this)
        if (v.m_sName == name) return &v.m_sValue;
    return nullptr;
}

void CPluginVars::Set(std::string_view name, std::string_view value) {
    for (CPluginVar& v : *this)
        if (v.m_sName == name) {
            v.m_sValue = value;
            return;
        }
    push_back({std::string(name), std::string(value)});
}

// Searches from the end, while Find searches from the front: with "a"=1 and "a"=2 in the list,
// Delete removes the 2 and Find still returns the 1.
bool CPluginVars::Delete(std::string_view name) {
    for (size_t i = size(); i-- > 0;)
        if ((*this)[i].m_sName == name) {
            erase(begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
    return false;
}
