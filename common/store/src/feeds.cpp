/*
 * Keeps the maps that tie one feed id to a set of plugin feeds, each with a timer and a count, in
 * an XML file. Loading and saving take the same lock file next to it, so neither sees the other's
 * half-done work. A file that exists but cannot be read is put aside rather than lost, and loading
 * then ends with an empty list.
 */
#include "store/feeds.h"

#include <climits>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "store/storefile.h"

namespace {

// A decimal number as far as the text has digits; 0 when it starts with none.
int DecimalPrefix(std::string_view text) {
    const long long v = plat::leadingInt(text);
    // Values beyond the range of int are clamped instead of wrapping: "3000000000" gives INT_MAX.
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

}  // namespace

// Both ids must match, and the first match wins. The result is an index into m_items, valid until
// the items change, or -1.
int CFeedMap::FindRec(std::string_view pluginId, std::string_view pluginFeedId) const {
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].m_sPluginId == pluginId && m_items[i].m_sPluginFeedId == pluginFeedId)
            return static_cast<int>(i);
    return -1;
}

std::string CFeedMaps::DefaultPath() { return plat::joinPath(plat::dataFolder(), "Feeds.xml"); }

// Nothing is returned, so pAside, which may be null, is how a caller learns that a damaged file
// was found.
void CFeedMaps::Load(const std::string& path, std::string* pAside) {
    if (pAside) pAside->clear();
    clear();
    plat::xml::Document doc;
    plat::FileLock lock(path + ".lock");
    // No file yet is a normal start with an empty list, and nothing is put aside.
    if (!plat::fileExists(path)) return;
    if (!doc.load(path) || doc.empty()) {
        // This has to happen before returning, because a later Save would write over the
        // unreadable contents.
        const std::string aside = KeepFileAside(path);
        if (pAside) *pAside = aside;
        return;
    }
    for (const plat::xml::Node& m : doc.documentElement().childElements("map")) {
        auto map = std::make_unique<CFeedMap>();
        map->m_sFeedId = m.attributeOr("feedid");
        for (const plat::xml::Node& f : m.childElements("feed")) {
            CFeedMapRec r;
            r.m_sPluginId = f.attributeOr("pluginid");
            r.m_sPluginFeedId = f.attributeOr("pluginfeedid");
            r.m_nTimer = DecimalPrefix(f.attributeOr("timer"));
            r.m_nTimes = DecimalPrefix(f.attributeOr("times"));
            map->m_items.push_back(std::move(r));
        }
        push_back(std::move(map));
    }
}

// The document is built from memory without the lock, which is taken only for the write itself.
bool CFeedMaps::Save(const std::string& path) const {
    plat::xml::Document doc;
    doc.setPreserveWhiteSpace(true);  // no line breaks or indentation
    if (!doc.loadXml("<feeds></feeds>")) return false;
    plat::xml::Node root = doc.documentElement();
    for (const auto& map : *this) {
        plat::xml::Node m = doc.createElement("map");
        m.setAttribute("feedid", map->m_sFeedId);
        for (const CFeedMapRec& r : map->m_items) {
            plat::xml::Node f = doc.createElement("feed");
            f.setAttribute("pluginid", r.m_sPluginId);
            f.setAttribute("pluginfeedid", r.m_sPluginFeedId);
            f.setAttribute("timer", std::to_string(r.m_nTimer));
            f.setAttribute("times", std::to_string(r.m_nTimes));
            m.appendChild(f);
        }
        root.appendChild(m);
    }
    // The folder comes first, since the lock file lies in it.
    plat::makeFolders(plat::parentPath(path));
    plat::FileLock lock(path + ".lock");
    return SaveCompactXml(doc, path);
}

// Returns the index of the first map with this feed id, or -1.
int CFeedMaps::FindMap(std::string_view feedId) const {
    for (size_t i = 0; i < size(); ++i)
        if ((*this)[i]->m_sFeedId == feedId) return static_cast<int>(i);
    return -1;
}
