/*
 * Moves design descriptions between XML files and memory. ReadDesignHeader takes a few root
 * attributes from one design or colour file, while LoadDesignsXml and SaveDesignsXml carry a whole
 * list of records in and out through the same attribute names. A load replaces the list, and a
 * save rewrites the file from it under a lock. DesignVersionText exists for the save path, so that
 * a float version is written as the short text a reader expects.
 */
#include "design/header.h"

#include <charconv>

#include "plat/base/file.h"
#include "store/storefile.h"

#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

bool ReadDesignHeader(const std::string& path, _CDesignHeader& header) {
    plat::xml::Document doc;
    if (!doc.load(path)) return false;
    const plat::xml::Node root = doc.documentElement();
    const std::string kind = root.name();
    if (kind != "design" && kind != "colors") return false;
    if (kind == "design")
        if (auto colors = root.attribute("colors")) {
            // The colours path is relative to the folder of the design: path "a/b/x.xml" with
            // colors "c\d.xml" looks for "a/b/c/d.xml".
            const size_t slash = path.find_last_of("/\\");
            // Designs write "\\" between folders; the file is found whatever its case.
            const std::string rel = plat::replaceAll(*colors, "\\", "/");
            header.m_sColors = plat::resolveCaseInsensitive(
                slash == std::string::npos ? rel : path.substr(0, slash) + "/" + rel);
        }
    auto name = root.attribute("name");
    // m_sColors may already be set at this point, so the header counts only when the result is
    // true.
    if (!name) return false;
    header.m_sName = *name;
    return true;
}

bool CDesignRecs::LoadDesignsXml(const std::string& path) {
    // Emptied before the load, so a file that can't be read leaves an empty list, not the former
    // one.
    RemoveAll();
    plat::xml::Document doc;
    if (!doc.load(path)) return false;
    for (const plat::xml::Node& d : doc.documentElement().childElements("design")) {
        auto rec = std::make_unique<CDesignRec>();
        // Taken before the push_back, hence the one added: records are numbered from 1 in file
        // order.
        rec->m_nNumber = static_cast<int>(size()) + 1;
        rec->m_sId = d.attributeOr("id");
        rec->m_sName = d.attributeOr("name");
        rec->m_sDirName = d.attributeOr("dirname");
        rec->m_sDesc = d.attributeOr("desc");
        rec->m_sPath = d.attributeOr("path");
        rec->m_sCopyright = d.attributeOr("copyright");
        if (auto v = d.attribute("version")) rec->m_fVersion = static_cast<float>(plat::leadingDouble(*v));
        // A leading integer other than 1 disables the record; without the attribute its default
        // stays.
        if (auto v = d.attribute("enabled")) rec->m_bEnabled = plat::leadingInt(*v) == 1 ? 1 : 0;
        push_back(std::move(rec));
    }
    return true;
}

// Seven significant digits hide the noise of widening a float: 1.1f becomes 1.10000002... as a
// double and is written as "1.1".
std::string DesignVersionText(float version) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(version),
                                 std::chars_format::general, 7);
    return std::string(buf, r.ptr);
}

bool CDesignRecs::SaveDesignsXml(const std::string& path) const {
    plat::xml::Document doc;
    doc.setPreserveWhiteSpace(true);  // nothing between the elements
    if (!doc.loadXml("<designs></designs>")) return false;
    plat::xml::Node root = doc.documentElement();
    for (const auto& r : *this) {
        plat::xml::Node e = doc.createElement("design");
        e.setAttribute("id", r->m_sId);
        e.setAttribute("name", r->m_sName);
        e.setAttribute("dirname", r->m_sDirName);
        e.setAttribute("desc", r->m_sDesc);
        e.setAttribute("path", r->m_sPath);
        e.setAttribute("copyright", r->m_sCopyright);
        e.setAttribute("version", DesignVersionText(r->m_fVersion));
        e.setAttribute("enabled", r->m_bEnabled ? "1" : "0");
        root.appendChild(e);
    }
    plat::makeFolders(plat::parentPath(path));
    // The lock file sits beside the target, so the folders must exist first. The lock object lives
    // until the return and so spans the write.
    plat::FileLock lock(path + ".lock");
    return SaveCompactXml(doc, path);
}

// A description replaces both name and version. %G drops trailing zeros, so name "Blue" with
// version 1.50 gives "User - Blue 1.5".
std::string CDesignRec::GetDisplayName() const {
    if (!m_sDesc.empty()) return "User - " + m_sDesc;
    return plat::strprintf("User - %s %G", m_sName.c_str(), static_cast<double>(m_fVersion));
}

// The comparison is exact, including case, and the first match wins. The list keeps ownership of
// the record returned.
const CDesignRec* CDesignRecs::FindByPath(std::string_view path) const {
    for (const auto& r : *this)
        if (r && r->m_sPath == path) return r.get();
    return nullptr;
}
