/*
 * Keeps a list of file bookmarks in an XML file. Loading turns each "bookmark" child of the root
 * into a record, in document order; saving builds a new document from the whole list. Both sides
 * must agree on the five attribute names.
 */
#include "providers/bookmarks.h"

#include <cstdint>
#include <cstdlib>

#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

std::string FileBookmarksPath(const std::string& dataFolder) {
    return plat::joinPath(dataFolder, "FileBookmarks.xml");
}

CFileBookmarks LoadFileBookmarks(const std::string& path) {
    CFileBookmarks out;
    plat::xml::Document doc;
    // A failed load returns an empty list, which callers cannot tell from a file without
    // bookmarks.
    if (!doc.load(path)) return out;
    const plat::xml::Node root = doc.documentElement();
    if (!root) return out;
    for (const plat::xml::Node& n : root.childElements("bookmark")) {
        auto rec = std::make_unique<CFileDataRec>();
        // An absent attribute leaves the new record's default in place.
        if (auto v = n.attribute("type")) rec->m_nType = static_cast<int>(plat::leadingInt(*v));
        if (auto v = n.attribute("title")) rec->m_sTitle = *v;
        if (auto v = n.attribute("path")) rec->m_sPath = *v;
        if (auto v = n.attribute("date")) {
            // For example, -1 becomes 4294967295; values below INT32_MIN stay negative.
            int64_t t = plat::leadingInt(*v);
            // Older files kept only the low 32 bits, signed: a negative value there is a
            // time between 2038 and 2106, since no file time lies before 1970.
            if (t < 0 && t >= INT32_MIN) t += int64_t(1) << 32;
            rec->m_nTime = t;
        }
        if (auto v = n.attribute("size")) {
            // strtoull would wrap "-1" to its largest value, so a leading minus gives 0; trimming
            // first puts the sign at s[0].
            const std::string s = plat::trim(*v);
            rec->m_nSize = (!s.empty() && s[0] != '-') ? std::strtoull(s.c_str(), nullptr, 10) : 0;
        }
        out.push_back(std::move(rec));
    }
    return out;
}

bool SaveFileBookmarks(const std::string& path, const CFileBookmarks& bookmarks) {
    plat::xml::Document doc;
    // Supplies the root to append to, so an empty list still saves as a loadable document.
    if (!doc.loadXml("<bookmarks></bookmarks>")) return false;
    plat::xml::Node root = doc.documentElement();
    for (const auto& b : bookmarks) {
        plat::xml::Node e = root.appendElement("bookmark");
        e.setAttribute("type", std::to_string(b->m_nType));
        e.setAttribute("title", b->m_sTitle);
        e.setAttribute("path", b->m_sPath);
        e.setAttribute("date", std::to_string(b->m_nTime));
        e.setAttribute("size", std::to_string(b->m_nSize));
    }
    return doc.save(path);
}
