/*
 * Scans root folders into a list of items and answers filter, genre and selection queries.
 * InitData stores the settings first because the scan reads them; ScanRoot then fills m_pending,
 * which is sorted by title and moved into m_items. Filter picks from m_items into m_view, which
 * holds bare pointers, so both are emptied together and a view must be rebuilt after each scan.
 * The folder path handed through the scan is a stack that guards against loops: each successful
 * Enter needs one pop.
 */
#include "genmodule.h"

#include <sys/stat.h>

#include <algorithm>

#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"

std::vector<plat::DirEntry> ListFolderSorted(const std::string& folder) {
    std::vector<plat::DirEntry> entries = plat::listFolder(folder, "*", false);
    std::stable_sort(entries.begin(), entries.end(), [](const plat::DirEntry& a, const plat::DirEntry& b) {
        return plat::icompare(a.name, b.name) < 0;
    });
    return entries;
}

namespace {

// Folder pictures, in order of preference.
constexpr std::string_view kPictureExtensions[] = {".jpg", ".bmp", ".gif", ".png"};

bool EntryMatches(std::string_view entry, std::string_view lowerName, bool ignoreCase) {
    if (entry == "*") return true;
    // An entry with a dot names one file exactly ("folder.jpg"), any other is a kind
    // that may stand after any dot of the name ("mp3" takes "a.mp3" and "a.mp3.bak").
    if (entry.find('.') != std::string_view::npos) return plat::iequals(entry, lowerName);
    // The dot ties the kind to the start of an extension, not to its end: "mp3" takes "a.mp3x" but
    // not "my_mp3.txt". Without ignoreCase the kind must itself be in lower case to match, since
    // the name is.
    std::string dotted = std::string(".") + std::string(entry);
    return ignoreCase ? plat::ifind(lowerName, dotted) != std::string::npos
                      : lowerName.find(dotted) != std::string_view::npos;
}

}  // namespace

CGetModuleApp::CGetModuleApp() = default;
CGetModuleApp::~CGetModuleApp() = default;

void CGetModuleApp::InitData(std::string_view paths, std::string_view extensions, std::string_view excluded,
                             bool queueMode, int scanType, uint8_t folderImages,
                             std::string_view descExtensions, std::string_view skipFolders) {
    m_sExtensions = plat::toLower(plat::trim(extensions));
    m_sExcluded = std::string(excluded);
    m_nFolderImages = folderImages;
    m_sDescExtensions = std::string(descExtensions);
    m_sSkipFolders = std::string(skipFolders);
    m_bQueueMode = queueMode;
    m_nScanType = scanType;
    m_extList = plat::split(m_sExtensions, ';', false);
    m_excludedList = plat::split(m_sExcluded, ';', false);
    m_descList = plat::split(m_sDescExtensions, ';', false);
    m_skipList = plat::split(m_sSkipFolders, ';', false);

    ClearData();
    for (const std::string& root : plat::split(paths, ';', false)) {
        // Each root starts with a fresh path, so loops are looked for within one root only; a
        // folder reached from two roots is listed twice.
        FolderPath path;
        ScanRoot(plat::resolveCaseInsensitive(root), path);
    }
    // Equal titles keep the scan order, so those of an earlier root come first. The place in
    // m_items is from then on the item's real index.
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const auto& a, const auto& b) { return plat::icompare(a.first, b.first) < 0; });
    m_items.reserve(m_pending.size());
    for (auto& [key, item] : m_pending) m_items.push_back(std::move(item));
    m_pending.clear();
    m_pending.shrink_to_fit();
}

void CGetModuleApp::ClearData() {
    m_view.clear();
    m_items.clear();
    m_pending.clear();
}

std::optional<CGetModuleApp::FolderId> CGetModuleApp::IdOf(const std::string& folder) {
    struct stat st;
    // stat follows links, so a link gets the identity of its target; this is what makes a loop
    // visible to Enter.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return FolderId{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// True means the folder was pushed and the caller has to pop it; after false no pop is due. With
// check off the identity stays empty until a folder below is checked.
bool CGetModuleApp::Enter(const std::string& folder, FolderPath& path, bool check) const {
    // The root is entered at size 0, so the root and 64 levels below it pass; at size 65 the
    // folder is refused.
    if (path.size() > kMaxDepth) return false;
    std::optional<FolderId> id;
    if (check) {
        id = IdOf(folder);
        if (!id) return false;
        for (Level& level : path) {
            if (!level.id) level.id = IdOf(level.folder);
            // A level whose lookup failed stays empty and cannot equal id, which is set by now. If
            // /m/a/back links to the root /m, it matches level 0 and is refused.
            if (level.id == id) return false;
        }
    }
    path.push_back({folder, id});
    return true;
}

void CGetModuleApp::ScanRoot(const std::string& folder, FolderPath& path) {
    if (!Enter(folder, path, true)) return;
    for (const plat::DirEntry& e : ListFolderSorted(folder)) {
        std::string full = plat::joinPath(folder, e.name);
        if (e.isFolder) {
            bool skip = std::any_of(m_skipList.begin(), m_skipList.end(),
                                    [&](const std::string& s) { return plat::iequals(s, e.name); });
            if (skip) {
                // A skip folder gives no item of its own; the folders in it become items as if
                // they lay in the root.
                ScanRoot(full, path);
                continue;
            }
            auto item = std::make_unique<CGenData>();
            item->m_bIsDirectory = true;
            std::vector<plat::DirEntry> entries = ListFolderSorted(full);
            if (m_nScanType == 1) {
                // Gathering files goes down into subfolders: the item's folder must not
                // be one it lies in already.
                bool descends = std::any_of(entries.begin(), entries.end(), [](const auto& x) { return x.isFolder; });
                // A folder refused here gives no item at all. Without subfolders the check is off
                // and costs no stat.
                if (!Enter(full, path, descends)) continue;
                ReadFolderInfo(full, entries, *item);
                ScanFiles(full, entries, *item, path);
                path.pop_back();
            } else {
                ReadFolderInfo(full, entries, *item);
                // The folder stands in as its own single file, so Filter does not drop the item as
                // one without files.
                item->m_files.emplace_back(this, full);
            }
            AddSorted(std::move(item));
        } else if (m_nScanType == 2 && IsFileIncluded(plat::toLower(e.name))) {
            auto item = std::make_unique<CGenData>();
            item->m_bIsDirectory = false;
            // A file item gets no tags here, so a filter by tag value leaves it out.
            item->m_sTitle = e.name;
            item->m_files.emplace_back(this, full);
            AddSorted(std::move(item));
        }
    }
    path.pop_back();
}

// Goes depth first in name order: with "a.mp3", a folder "CD1" and "d.mp3", the files of CD1 come
// between the two. The caller passes the listing, so the item's folder is not read twice.
void CGetModuleApp::ScanFiles(const std::string& folder, const std::vector<plat::DirEntry>& entries,
                              CGenData& item, FolderPath& path) {
    for (const plat::DirEntry& e : entries) {
        std::string full = plat::joinPath(folder, e.name);
        if (e.isFolder) {
            if (!Enter(full, path, true)) continue;
            ScanFiles(full, ListFolderSorted(full), item, path);
            path.pop_back();
        } else if (IsFileIncluded(plat::toLower(e.name))) {
            item.m_files.emplace_back(this, std::move(full));
        }
    }
}

void CGetModuleApp::ReadFolderInfo(const std::string& folder, const std::vector<plat::DirEntry>& entries,
                                   CGenData& item) const {
    auto firstFile = [&](const std::string& pattern) -> const plat::DirEntry* {
        for (const plat::DirEntry& e : entries)
            if (!e.isFolder && plat::wildcardMatch(pattern, e.name)) return &e;
        return nullptr;
    };
    // The kind outranks the name: "z.jpg" wins over "a.png".
    for (std::string_view ext : kPictureExtensions) {
        if (const plat::DirEntry* e = firstFile("*" + std::string(ext))) {
            item.m_sImage = plat::joinPath(folder, e->name);
            break;
        }
    }
    item.m_sTitle = plat::fileName(folder);
    for (const std::string& ext : m_descList) {
        const plat::DirEntry* e = firstFile("*." + ext);
        if (!e) continue;
        std::optional<std::string> text = plat::readFile(plat::joinPath(folder, e->name));
        // An unreadable file lets the next kind try, but a readable empty one ends the search
        // without a description.
        if (!text) continue;
        size_t zero = text->find('\0');
        if (zero != std::string::npos) text->resize(zero);
        item.m_sDescription = std::move(*text);
        break;
    }
    item.m_tags.clear();
    if (item.m_sDescription.empty()) return;
    plat::xml::Document doc;
    // A description that does not load as XML stays as text; the item just has no tags.
    if (!doc.loadMemory(item.m_sDescription.data(), item.m_sDescription.size())) return;
    plat::xml::Node root = doc.documentElement();
    if (!root) return;
    CTagVal tag;
    tag.name = "Genre";
    for (const plat::xml::Node& n : root.selectNodes("Genres/Genre")) tag.values.push_back(n.text());
    item.m_tags.push_back(std::move(tag));
}

void CGetModuleApp::AddSorted(std::unique_ptr<CGenData> item) {
    // The title must be set by now. The key is copied out in its own statement, before the item is
    // moved from.
    std::string key = item->ExpandText("[%Title%]");
    m_pending.emplace_back(std::move(key), std::move(item));
}

// Refusal wins: with "mp3" accepted and "bak" refused, "a.mp3.bak" is out. An empty accepted list
// takes nothing.
bool CGetModuleApp::IsFileIncluded(std::string_view lowerName) const {
    bool accepted = std::any_of(m_extList.begin(), m_extList.end(),
                                [&](const std::string& e) { return EntryMatches(e, lowerName, true); });
    if (!accepted) return false;
    return std::none_of(m_excludedList.begin(), m_excludedList.end(),
                        [&](const std::string& e) { return EntryMatches(e, lowerName, false); });
}

// View rows keep the title order of m_items. The scan makes only "Genre" tags, so another name
// given with a value selects nothing.
void CGetModuleApp::Filter(std::string_view tagName, std::string_view tagValue, bool keepWithoutFiles) {
    m_view.clear();
    bool all = tagName.empty() || tagValue.empty();
    for (size_t i = 0; i < m_items.size(); ++i) {
        CGenData* item = m_items[i].get();
        if (!keepWithoutFiles && item->m_files.empty()) continue;
        bool add = all || std::any_of(item->m_tags.begin(), item->m_tags.end(), [&](const CTagVal& t) {
                       return plat::iequals(t.name, tagName) &&
                              std::any_of(t.values.begin(), t.values.end(),
                                          [&](const std::string& v) { return plat::iequals(v, tagValue); });
                   });
        if (!add) continue;
        item->m_nRealIndex = static_cast<int>(i);
        m_view.push_back(item);
    }
}

std::string CGetModuleApp::GetGenres() const {
    std::vector<std::string> kept;
    for (const auto& item : m_items) {
        for (const CTagVal& tag : item->m_tags) {
            if (!plat::iequals(tag.name, "Genre")) continue;
            for (const std::string& v : tag.values) {
                // The list stays sorted, so the first entry not below v is either its equal or the
                // place to insert before. "Rock", "jazz", "ROCK" give "jazz;Rock".
                auto pos = std::find_if(kept.begin(), kept.end(),
                                        [&](const std::string& k) { return plat::icompare(k, v) >= 0; });
                if (pos != kept.end() && plat::iequals(*pos, v)) continue;  // first spelling wins
                kept.insert(pos, v);
            }
        }
    }
    return plat::join(kept, ";");
}

bool CGetModuleApp::IsFileSelected(std::string_view path) const {
    return std::find(m_selected.begin(), m_selected.end(), path) != m_selected.end();
}

int CGetModuleApp::AddToSelected(std::string_view path) {
    if (IsFileSelected(path)) return 0;
    m_selected.emplace_back(path);
    return static_cast<int>(m_selected.size() - 1);
}

void CGetModuleApp::RemoveFromSelected(std::string_view path) {
    auto it = std::find(m_selected.begin(), m_selected.end(), path);
    // Later entries move down by one, so indexes that AddToSelected gave for them no longer fit.
    if (it != m_selected.end()) m_selected.erase(it);
}

CGenData* CGetModuleApp::Item(int64_t realIndex) const {
    if (realIndex < 0 || static_cast<uint64_t>(realIndex) >= m_items.size()) return nullptr;
    return m_items[static_cast<size_t>(realIndex)].get();
}

CGenData* CGetModuleApp::ViewItem(int64_t row) const {
    if (row < 0 || static_cast<uint64_t>(row) >= m_view.size()) return nullptr;
    return m_view[static_cast<size_t>(row)];
}
