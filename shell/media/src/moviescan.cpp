// The movie catalogue's loading: the choice of the catalogue, its list from the cache file
// or from a scan of its folders, and the list style of the view.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "design/frame.h"
#include "design/records.h"
#include "media/movieprovider.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/shortcut.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/xml/writer.h"
#include "store/catalogs.h"

namespace {

// What the scan reads of an entry (a link followed).
struct EntryStat {
    bool ok = false;
    bool isFolder = false;
    bool isLink = false;  // (not followed)
    int64_t size = 0;
    int64_t modified = 0;
    int64_t created = 0;
    dev_t dev = 0;
    ino_t ino = 0;
};

EntryStat StatEntry(const std::string& path, bool follow) {
    EntryStat e;
    struct statx sx{};
    const int flags = AT_STATX_SYNC_AS_STAT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
    if (::statx(AT_FDCWD, path.c_str(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return e;
    e.ok = true;
    e.isFolder = S_ISDIR(sx.stx_mode);
    e.isLink = S_ISLNK(sx.stx_mode);
    e.size = static_cast<int64_t>(sx.stx_size);
    e.modified = sx.stx_mtime.tv_sec;
    // File systems without a birth time give the change time as the nearest.
    e.created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
    e.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    e.ino = sx.stx_ino;
    return e;
}

// A size in whole KB; sizes beyond the 32-bit count keep its largest value.
int32_t SizeInKB(int64_t bytes) {
    const int64_t kb = bytes / 1024;
    return kb > INT32_MAX ? INT32_MAX : static_cast<int32_t>(std::max<int64_t>(kb, 0));
}

std::string LastComponent(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

CMovieData* CMoviesDataProvider::FindListedInfoFile(std::string_view infoFile) {
    if (infoFile.empty()) return nullptr;
    // During a scan, which asks for every file it finds, the listed movies are indexed by
    // information file (the scan alone adds to the list then).
    if (m_nInfoIndexed == m_arMovies.size()) {
        const auto it = m_infoIndex.find(infoFile);
        return it == m_infoIndex.end() ? nullptr : it->second;
    }
    for (const auto& m : m_arMovies)
        if (m->InfoFile() == infoFile) return m.get();
    return nullptr;
}

void CMoviesDataProvider::ListScanned(std::unique_ptr<CMovieData>& owner) {
    if (!owner) return;  // listed already
    CMovieData* rec = owner.get();
    const bool indexed = m_nInfoIndexed == m_arMovies.size();
    InsertSorted(std::move(owner), m_nSortType, m_bSortAscending, m_arMovies);
    if (!indexed) return;
    if (!rec->InfoFile().empty()) m_infoIndex.emplace(rec->InfoFile(), rec);
    m_nInfoIndexed = m_arMovies.size();
}

bool CMoviesDataProvider::ScanFolder(const std::string& folder, CMovieData& rec, std::unique_ptr<CMovieData>& owner) {
    const EntryStat self = StatEntry(folder, true);
    if (!self.ok || !self.isFolder) return false;
    return ScanFolderAt(folder, static_cast<uint64_t>(self.dev), static_cast<uint64_t>(self.ino), rec, owner);
}

bool CMoviesDataProvider::ScanFolderAt(const std::string& folder, uint64_t dev, uint64_t ino, CMovieData& rec,
                                       std::unique_ptr<CMovieData>& owner) {
    // A folder reached again (a link back up the tree, or two links to one folder) adds
    // nothing the first visit did not.
    if (!m_scanEntered.insert({dev, ino}).second) return false;

    // The folder's own information, read once: nothing a movie file or a sub-folder adds
    // changes what a second reading would find. One listing of the folder serves both it
    // and the entries.
    const std::string inside = folder + "/";
    std::vector<FolderEntry> entries;
    const bool listed = ListFolderEntries(folder, entries);
    ReadFolderInfo(folder, entries, rec);
    if (!listed) return true;
    ++m_nFoldersListed;
    for (FolderEntry& entry : entries) {
        std::string name = std::move(entry.name);
        if (name.empty() || name[0] == '.') continue;
        std::string fullPath = inside + name;
        const std::string linkPath = fullPath;
        std::string desc;
        const bool lnkName = plat::iendsWith(name, ".lnk");
        // A plain file the listing names as such is asked no more unless it is a movie.
        const bool plainFile = entry.type == DT_REG && !lnkName;
        EntryStat st;
        if (plainFile) {
            st.ok = true;
        } else {
            st = StatEntry(fullPath, false);
            if (!st.ok) continue;
        }
        bool isFolder = st.isFolder;
        // Shell links: symbolic links, and ".lnk" files that name a target.
        std::string target, linkDesc;
        // A link whose target is gone cannot be resolved: it stays a plain entry.
        EntryStat t;
        if ((st.isLink || (lnkName && !isFolder)) && plat::resolveShortcut(fullPath, &target, &linkDesc) &&
            (t = StatEntry(target, true)).ok) {
            desc = !linkDesc.empty() ? linkDesc : (lnkName ? name.substr(0, name.size() - 4) : name);
            st = t;
            isFolder = t.isFolder;
            if (isFolder) {
                // The folder by its own path, as the link's owner would open it.
                char* real = ::realpath(target.c_str(), nullptr);
                fullPath = real ? real : target;
                free(real);
            } else {
                name = LastComponent(target);
            }
        }

        if (!isFolder) {
            const std::string upper = plat::toUpper(name);
            const bool station = upper.find(".IPTV") != std::string::npos || upper.find("IPTV.XML") != std::string::npos;
            const bool movie = station || IsMovieFile(name) || IsDiscImage(name) ||
                               upper.find(".DVR-MS") != std::string::npos ||
                               upper.find("VIDEO_TS.IFO") != std::string::npos;
            if (!movie) continue;
            if (plainFile && !(st = StatEntry(fullPath, false)).ok) continue;
            if (station) {
                const size_t before = rec.Files().size();
                LoadStationList(linkPath, rec);
                if (!owner || owner.get() != &rec) continue;  // listed already: its stations stay with it
                CMovieData* same = FindListedInfoFile(rec.InfoFile());
                if (!same) {
                    ListScanned(owner);
                } else {
                    // The movie of the same information file takes the stations, so they
                    // stay playable.
                    for (size_t i = before; i < rec.Files().size(); ++i) same->Files().push_back(rec.Files()[i]);
                    rec.Files().resize(before);
                }
                continue;
            }
            CDVDFileRec file;
            file.m_sPath = linkPath;
            file.m_sDesc = desc;
            file.m_nSize = SizeInKB(st.size);
            file.m_nTime = st.modified;
            rec.Files().push_back(file);
            rec.m_nWriteTime = std::max(rec.m_nWriteTime, st.modified);
            rec.m_nCreateTime = std::max(rec.m_nCreateTime, st.created);
            if (rec.Files().size() != 1) continue;  // registered with its first file
            CMovieData* same = FindListedInfoFile(rec.InfoFile());
            if (same && same != &rec) same->Files().push_back(file);
            else if (!same) ListScanned(owner);
            continue;
        }

        auto child = std::make_unique<CMovieData>();
        CMovieData& c = *child;
        c.SetCatFolder(m_sScanRoot);
        c.SetImage(std::string(rec.Image()));
        c.SetInfoFile(std::string(rec.InfoFile()));
        c.SetTitle(std::string(rec.Title()));
        c.m_nCreateTime = st.created;
        c.m_nWriteTime = st.modified;
        rec.m_nCreateTime = std::max(rec.m_nCreateTime, c.m_nCreateTime);
        rec.m_nWriteTime = std::max(rec.m_nWriteTime, c.m_nWriteTime);
        if (!rec.InfoText().empty()) {
            c.SetInfoText(std::string(rec.InfoText()));
            for (const auto& tag : rec.Tags()) c.Tags().push_back(std::make_unique<CTagVal>(*tag));
        } else if (!desc.empty()) {
            c.SetInfoText("<Info><Title>" + plat::xml::escape(desc) + "</Title></Info>");
        }
        // The folder (a link's target) as its entry's own reading found it.
        if (!ScanFolderAt(fullPath, static_cast<uint64_t>(st.dev), static_cast<uint64_t>(st.ino), c, child)) continue;
        // A catalogued movie whose files are elsewhere (a disc on the shelf) is listed by
        // its information file alone.
        if (child && c.Files().empty() && !c.InfoFile().empty() && !FindListedInfoFile(c.InfoFile()))
            ListScanned(child);
    }
    return true;
}

CMainFrame* CMoviesDataProvider::MoviesFrame() const {
    return m_pFrame ? m_pFrame : dynamic_cast<CMainFrame*>(GetDesignFrame());
}

const CCatModules* CMoviesDataProvider::MovieCatalogs() const {
    if (m_pCatalogs) return m_pCatalogs;
    CMainFrame* f = MoviesFrame();
    return f ? &f->m_catalogs : nullptr;
}

void CMoviesDataProvider::SetFrameCatIndex(int index) {
    if (CMainFrame* f = MoviesFrame()) f->m_nVideosCatIndex = index;
}

std::string CMoviesDataProvider::MoviesCacheFile() const {
    return CachePath(m_sDataFolder.empty() ? plat::dataFolder() : m_sDataFolder, m_sCatName);
}

void CMoviesDataProvider::ChooseCatalog(std::string& folders) {
    const CCatModules* modules = MovieCatalogs();
    if (!modules) return;
    auto take = [&](const CCatRec& cat) {
        m_sCatName = cat.m_sName;
        m_sIncludeTypes = cat.m_sExt;
        m_sExcludeTypes = cat.m_sExcludeExt;
        m_nCatFlags = cat.m_nFlags;
        folders = cat.m_sPath;
    };
    // A protected catalogue opens only to its password: remembered or not, and also when no
    // other catalogue is open (the list then stays empty until the password is typed).
    auto open = [&](const CCatRec& cat) { return !cat.m_bProtected || cat.m_sPassword == m_sCatPassword; };
    for (const auto& mod : *modules) {
        if (mod->m_nModule != CCatModule::modVideos) continue;
        const auto& cats = mod->m_arCatalogs;
        if (m_nCatIndex >= 0 && static_cast<size_t>(m_nCatIndex) < cats.size() &&
            open(cats[static_cast<size_t>(m_nCatIndex)])) {
            take(cats[static_cast<size_t>(m_nCatIndex)]);
        } else if (m_nCatIndex == -1 || (m_nCatIndex >= 0 && static_cast<size_t>(m_nCatIndex) < cats.size())) {
            for (size_t i = 0; i < cats.size(); ++i) {
                if (!open(cats[i])) continue;
                take(cats[i]);
                m_nCatIndex = static_cast<int>(i);
                SetFrameCatIndex(m_nCatIndex);
                break;
            }
        }
    }
    if (!m_sCatName.empty()) return;
    for (const auto& mod : *modules) {
        if (mod->m_nModule != CCatModule::modVideos || mod->m_arCatalogs.empty()) continue;
        if (!open(mod->m_arCatalogs.front())) {
            if (CMainFrame* f = MoviesFrame()) f->LogMessage("Movies: every catalogue is protected; none opens until its password is typed");
            break;
        }
        take(mod->m_arCatalogs.front());
        m_nCatIndex = 0;
        SetFrameCatIndex(0);
        break;
    }
}

void CMoviesDataProvider::InitData() {
    ++m_nLoads;
    if (m_source) {
        m_source(*this);
        return;
    }
    // 1.
    m_arFileSel.clear();
    if (m_nListMode != kMovies) return;
    CMainFrame* f = MoviesFrame();
    CViewListWnd* list = f ? f->m_pViewList.get() : nullptr;
    // 2.
    if (list) {
        list->m_nTopRow = m_nSavedTop;
        list->m_nCursorCol = m_nSavedCol;
        list->m_nCurIndex = m_nSavedRow;
    }
    // 3.
    if (m_sFilterCaption.empty()) {
        const std::optional<std::string> caption = PickListText("_movie_filter_", m_sFilterId);
        m_sFilterCaption = caption ? *caption : m_sFilterId;
    }
    // 4.
    if (!m_arMovies.empty()) return;
    // 5.
    std::optional<plat::WaitCursor> wait;
    if (f) wait.emplace();
    auto root = std::make_unique<CMovieData>();
    CMovieData& rootRec = *root;
    m_arShown.clear();
    m_arMovies.clear();
    m_sCatName.clear();
    m_sIncludeTypes.clear();
    m_sExcludeTypes.clear();
    // 6.
    std::string folders;
    ChooseCatalog(folders);
    // 7.
    if (!folders.empty()) {
        // 8.
        m_sIncludeTypes = plat::toLower(plat::trim(m_sIncludeTypes));
        if (m_sIncludeTypes.empty()) m_sIncludeTypes = kCatalogVideoExt;
        m_sExcludeTypes = plat::toLower(plat::trim(m_sExcludeTypes));
        // 9.
        const std::string cache = MoviesCacheFile();
        if (!LoadCache(cache) || m_arMovies.empty()) {
            m_arMovies.clear();
            if (f) f->OpenWait("Reading...", false);
            m_scanEntered.clear();
            m_infoIndex.clear();
            m_nInfoIndexed = 0;
            for (std::string folder : plat::split(folders, ';', false)) {
                while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
                if (folder.empty()) continue;
                m_sScanRoot = folder;
                if (root) rootRec.SetCatFolder(folder);
                ScanFolder(folder, rootRec, root);
            }
            m_scanEntered.clear();
            m_infoIndex.clear();
            m_nInfoIndexed = std::string::npos;
            plat::makeFolders(cache.substr(0, cache.find_last_of('/')));
            SaveCache(cache);
            if (f) f->CloseWait();
        }
        // 10.
        ApplyFilter();
    }
    // 11.
    ChooseListStyle();
    RepaintList();
}

int CMoviesDataProvider::ChooseListStyle() {
    int style = kListStyle;
    if (m_nCatFlags & CCatRec::flgDisplay2) style = kArtStyle;
    else if (m_nCatFlags & CCatRec::flgDisplay3) style = kListStyle;
    else if (std::any_of(m_arMovies.begin(), m_arMovies.end(), [](const auto& m) { return !m->Image().empty(); }))
        style = kArtStyle;
    m_nListStyle = style;
    // The design's movie views hold the two styles as their first two list panels.
    CMainFrame* f = MoviesFrame();
    _CViewPanel* view = f && f->m_pCurProvider == this ? f->m_pCurrentView : nullptr;
    if (!view || static_cast<size_t>(style) >= view->m_mainPanels.size() || view->m_nMainPanel == style) return style;
    view->m_nMainPanel = style;
    view->RelinkLayout();
    if (!f->exists()) return style;
    f->LayoutView();
    if (CViewListWnd* list = f->m_pViewList.get(); list && list->exists())
        list->move(view->m_mainPanels[static_cast<size_t>(style)].m_rcItem, true);
    return style;
}
