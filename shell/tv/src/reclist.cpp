/*
 * Keeps the recordings found on disk and serves them as rows to the frame's list window. InitData
 * picks the folders, ScanFolder reads them into m_arAll in sorted order, and ApplyFilter then
 * fills m_arShown with pointers into m_arAll. Row numbers taken from the list window index
 * m_arShown, so ApplyFilter has to run after m_arAll changes and before a row is looked up. The
 * sort key and direction live in the frame, which lets a later scan keep the order the user chose.
 * Keys, application commands and searches either move the window's cursor or act on the record
 * under it.
 */
#include "shelltv/reclist.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <set>
#include <stdexcept>
#include <utility>

#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "skin/htpcmenu.h"
#include "tv/TunerSettings.h"
#include "design/records.h"
#include "design/templates.h"
#include "plat/base/file.h"
#include "plat/base/log.h"
#include "plat/base/paths.h"
#include "plat/registry/profile.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/window.h"
#include "records/recinfo.h"
#include "records/guidetime.h"
#include "shelltv/epgprovider.h"
#include "shelltv/guiderecs.h"
#include "store/catalogs.h"

namespace {

constexpr int kModuleRecordedTV = CCatModule::modRecordedTV;
constexpr int kAppCommandMediaPlay = 46;

// The recording's channel and programme variables and pictures, as the guide's display records
// show them.
void ExpandChanProg(const CChanProgData& rec, std::string& text) {
    ExpandProgText(rec.m_Prog, text);
    ExpandChannelText(rec.m_Channel, text, nullptr);
}
std::shared_ptr<const plat::Image> ChanProgImage(const CChanProgData& rec, std::string_view name, std::string_view arg,
                                                 int value, bool& bKept) {
    // The display record is a local built for this one request; the picture is handed back as a
    // shared pointer.
    CChanProgRec shown(rec);
    return shown.GetImage(name, arg, value, bKept);
}
// The initialiser runs for its side effect of installing both hooks in CSelData. The provider's
// constructor names the constant so that it counts as used.
const bool kDisplaySet = [] {
    CSelData::s_display.expand = &ExpandChanProg;
    CSelData::s_display.image = &ChanProgImage;
    return true;
}();

// Whether a file name counts as a recording: one of the video extensions anywhere in its
// upper-cased name.
bool IsRecordingName(std::string_view name) {
    // The extensions are in capitals because the name is upper-cased first: "News.ts" becomes
    // "NEWS.TS" and matches ".TS".
    static const char* const kExt[] = {".MPG", ".MPEG", ".AVI", ".WMV", ".TP", ".TS", ".DVR-MS"};
    const std::string upper = plat::toUpper(name);
    for (const char* e : kExt)
        if (upper.find(e) != std::string::npos) return true;
    return false;
}

uint64_t FileTimeOf(const struct statx_timestamp& t) { return FileTimeFromUnix(t.tv_sec, t.tv_nsec); }

// "Actor" crew members (or the others) as "first last".
void CollectCrew(const CSelData& rec, bool actors, std::vector<std::string>& out) {
    // Comparing the role test with the flag makes one loop serve both cases: with actors false,
    // everyone whose role is not "Actor" is taken, whatever the role is.
    for (const CProgCrew& c : rec.m_Prog.m_arCrew)
        if (plat::iequals(c.m_sRole, "Actor") == actors) out.push_back(c.m_sFirstName + " " + c.m_sLastName);
}

// Expects upperValue already in capitals, since only the list's values are converted here. An
// empty list gives false, so a recording without the data in question does not pass a filter.
bool SomeContains(const std::vector<std::string>& values, const std::string& upperValue) {
    for (const std::string& v : values)
        if (plat::toUpper(v).find(upperValue) != std::string::npos) return true;
    return false;
}

}  // namespace

// --- the provider ------------------------------------------------------------------------------

CRecListDataProvider::CRecListDataProvider(CMainFrame* frame) : m_pFrame(frame) { (void)kDisplaySet; }

CRecListDataProvider::~CRecListDataProvider() = default;

CMainFrame* CRecListDataProvider::Frame() const { return GuideRecFrame(m_pFrame); }

// Returns 0 when there is nothing to draw on (no frame, info, view or usable window) and 1 once
// the view has been laid out, even if its panel turned out to have no area. A view without the
// expected panels throws instead. From info it uses items 0 and 1 as the target picture's width
// and height and item 6 as the video window's handle.
int CRecListDataProvider::ShowInfoOverVideo(const int32_t* info) {
    CMainFrame* f = Frame();
    if (!f || !info) return 0;
    _CViewPanel* view = f->FindView("_tvview_");
    if (!view) return 0;
    if (view->m_details.empty()) throw std::invalid_argument("the TV view has no panel");
    if (view->m_details.front().m_cellTypes.empty())
        throw std::invalid_argument("the TV view's first panel has no child panel");
    // The view laid out over the video window's client area.
    const plat::Window* video = plat::Window::fromHandle(static_cast<plat::WindowHandle>(info[6]));
    if (!video || !video->exists()) return 0;
    const plat::Rect client = video->clientRect();
    if (client.width() <= 0 || client.height() <= 0) return 0;
    // The view's rectangle has to be set before LayoutView, and the panel is copied only after it,
    // because the copy's m_rcItem is read as the laid-out position.
    view->m_rcItem = client;
    f->LayoutView(view);
    // A copy keeps the design's own panel as the layout left it.
    _CBasicPanelStyle panel;
    panel.CopyFrom(view->m_details.front());
    const plat::Rect at = panel.m_rcItem;
    if (at.width() <= 0 || at.height() <= 0) return 1;
    plat::Image bitmap(at.width(), at.height());
    bitmap.fill(0);
    {
        plat::Canvas dc(bitmap);
        // Painting starts at 0,0 because the bitmap is only as large as the panel; the panel's
        // place in the window stays in "at" and is used again when the position is scaled below.
        const plat::Rect rc{0, 0, at.width(), at.height()};
        panel.m_cellTypes.front()->Paint(dc, rc);
        dc.setTextColor(plat::rgb(255, 255, 255));
        dc.setBackTransparent(true);
        if (!panel.m_texts.empty() || !panel.m_images.empty() || !panel.m_options.empty() ||
            !panel.m_customs.empty()) {
            f->CalcStyleRects(panel, nullptr, &f->m_playedRec);
            panel.DrawElements(dc, rc, &f->m_playedRec, 0, nullptr, false);
        }
    }
    // From the window's coordinates into the picture's.
    auto scale = [](int v, int32_t source, int window) {
        // Multiplying in 64 bits before dividing avoids overflow and early rounding: 960 in a
        // window 1280 wide becomes 960 * 1920 / 1280 = 1440 in a picture 1920 wide. The divisor
        // cannot be zero, as an empty client area returned earlier.
        return static_cast<int>(static_cast<int64_t>(v) * source / window);
    };
    const int cw = client.width(), ch = client.height();
    f->RenderOSDBitmap("Global\\KetTVPVR_Image2", nullptr, bitmap, scale(at.left, info[0], cw),
                       scale(at.top, info[1], ch), scale(at.width(), info[0], cw), scale(at.height(), info[1], ch),
                       100);
    return 1;
}

int CRecListDataProvider::GetDataCount(int) { return static_cast<int>(m_arShown.size()); }

// Turns a row of the filtered list into its record, or null when the row is out of range. The
// pointer is borrowed from m_arAll, so it must not be kept across a reload or a sort.
CSelData* CRecListDataProvider::ShownAt(int i) const {
    if (i < 0 || static_cast<size_t>(i) >= m_arShown.size()) return nullptr;
    return m_arShown[static_cast<size_t>(i)];
}

_CDataRec* CRecListDataProvider::GetDataRec(int nIndex, int) { return ShownAt(nIndex); }

_CBasicPanelStyle* CRecListDataProvider::GetViewPanel() { return CurrentViewMainPanel(); }

// A cursor row or column of -1 means that nothing is selected, even if m_nCurIndex still holds a
// number, so both are tested before the index is used.
CSelData* CRecListDataProvider::Current() const {
    CMainFrame* f = Frame();
    const CViewListWnd* w = f ? f->m_pViewList.get() : nullptr;
    if (!w || w->m_nCursorRow == -1 || w->m_nCursorCol == -1) return nullptr;
    return ShownAt(w->m_nCurIndex);
}

// Without a frame the order falls back to key 1, and SortAscending to descending, the same pairing
// that SortBy gives key 1.
int CRecListDataProvider::SortKey() const {
    CMainFrame* f = Frame();
    return f ? f->m_nRecListSort : 1;
}

bool CRecListDataProvider::SortAscending() const {
    CMainFrame* f = Frame();
    return f ? f->m_bRecListAscending : false;
}

// Rebuilds everything from the settings and the disk. m_nCatalog and m_sPassword are not reset
// here: they carry the user's choice into the reload, so a caller that wants another catalog has
// to set them first.
void CRecListDataProvider::InitData() {
    m_arAll.clear();
    m_arShown.clear();
    CMainFrame* f = Frame();
    const plat::Profile& profile = plat::appProfile();
    const std::string defCats = profile.getString("Settings", "DefRecordingCats", "");
    std::string defPath = profile.getString("Settings", "DefRecordingPath", "");
    // The default folder is created only when neither categories nor a path are configured; a
    // configured path is used as it stands.
    if (defCats.empty() && defPath.empty()) {
        defPath = plat::joinPath(f ? f->GetDataFolder() : plat::dataPath(""), "Recorded TV");
        plat::makeFolders(defPath);
    }
    m_sCatalogName.clear();
    m_arCategories.clear();
    m_nCatalogFlags = 0;

    std::string folder = defPath, cats = defCats;
    // Once the TV view has a window, its settings replace both profile values together. They are
    // cleared first, so a profile path is not mixed with the view's categories, and without a
    // settings object both stay empty.
    if (f && f->m_pTVView && f->m_pTVView->HasWindow()) {
        folder.clear();
        cats.clear();
        if (f->m_pTVView->m_pSettings) {
            folder = f->m_pTVView->m_pSettings->m_sRecordedPath;
            cats = f->m_pTVView->m_pSettings->m_sRecordedTVCats;
        }
    }
    for (const std::string& piece : plat::split(cats, ';', false)) {
        CTVCat c;
        c.m_sName = piece;
        m_arCategories.push_back(std::move(c));
    }

    std::string catalogFolder;
    if (f && !m_arCategories.empty()) {
        for (const auto& module : f->m_catalogs) {
            if (!module || module->m_nModule != kModuleRecordedTV) continue;
            const auto& catalogs = module->m_arCatalogs;
            // Marks catalogs already claimed by a category, so that equal names pair up one to
            // one: for "Films;Films" and catalogs 0 and 3 both named "Films", the first category
            // gets 0 and the second gets 3.
            std::vector<bool> given(catalogs.size(), false);
            for (CTVCat& c : m_arCategories)
                for (size_t i = 0; i < catalogs.size(); ++i)
                    if (!given[i] && catalogs[i].m_sName == c.m_sName) {
                        given[i] = true;
                        c.m_nCatalog = static_cast<int>(i);
                        c.m_sPath = catalogs[i].m_sPath;
                        break;
                    }
            auto take = [&](size_t i) {
                m_nCatalog = static_cast<int>(i);
                m_sCatalogName = catalogs[i].m_sName;
                m_nCatalogFlags = catalogs[i].m_nFlags;
                catalogFolder = catalogs[i].m_sPath;
            };
            // -1 means that no catalog has been chosen yet. The first one claimed by a category is
            // taken, passing over protected ones whose password differs from m_sPassword; if none
            // fits, m_nCatalog stays -1 and the plain folder is used.
            if (m_nCatalog == -1) {
                for (size_t i = 0; i < catalogs.size(); ++i) {
                    if (!given[i]) continue;
                    if (catalogs[i].m_bProtected && catalogs[i].m_sPassword != m_sPassword) continue;
                    take(i);
                    break;
                }
            } else if (static_cast<size_t>(m_nCatalog) < catalogs.size()) {
                // A choice made earlier is kept across reloads, but only while the index still
                // exists in the module's list.
                take(static_cast<size_t>(m_nCatalog));
            }
        }
    }

    // The scan below runs to its end before this method returns, so a visible menu gets its
    // pending painting done first.
    if (f && f->m_pMenuWnd && f->m_pMenuWnd->exists() && f->m_pMenuWnd->isVisible()) f->m_pMenuWnd->update();
    if (!catalogFolder.empty()) {
        // A catalog's path can name several folders separated by semicolons; each scan adds to the
        // same m_arAll. The plain folder is read only when no catalog supplied a path.
        for (const std::string& one : plat::split(catalogFolder, ';', false)) ScanFolder(m_arAll, true, one);
    } else if (!folder.empty()) {
        ScanFolder(m_arAll, true, folder);
        m_sRecordingFolder = folder;
    }
    // Has to follow the last scan, because m_arShown points at records in m_arAll.
    ApplyFilter();
    if (f && f->m_pViewList && f->m_pViewList->exists()) {
        f->m_pViewList->invalidate();
        f->m_pViewList->update();
    }
}

// Walks the folder tree depth first, gathers the recordings in a local queue and hands them to the
// list in one sorted step at the end. With bReadInfo false a record gets only its path and the
// file's own facts, and no recording information is read.
void CRecListDataProvider::ScanFolder(CSelListData& list, bool bReadInfo, const std::string& folder) {
    // Each folder (device, inode) is entered once: a link back up ends there.
    std::set<std::pair<uint64_t, uint64_t>> entered;
    // The recordings found, in scan order, each built in place (nothing moves while the
    // queue grows) and read while its folder is fresh in the caches.
    std::deque<CSelData> built;
    // Held in a std::function because the lambda calls itself for sub-folders, which it could not
    // do through an auto variable.
    std::function<void(const std::string&, int)> scan = [&](const std::string& dir, int depth) {
        // The files' status is asked relative to the folder, without walking its path again
        // for every file; by path when the folder cannot be held open, and below a depth
        // where the held folders would use up the file descriptors the reading needs.
        constexpr int kHeldDepth = 32;
        // Closes the folder on every way out of the call, including the early returns. It stays
        // open while sub-folders are scanned, so one descriptor is held per level, at most 32 for
        // depths 0 to 31.
        struct Held {
            int fd;
            ~Held() {
                if (fd >= 0) ::close(fd);
            }
        } held{depth < kHeldDepth ? ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1};
        struct stat st {};
        // A folder whose status cannot be read is passed over quietly, and the rest of the scan
        // goes on.
        if ((held.fd >= 0 ? ::fstat(held.fd, &st) : ::stat(dir.c_str(), &st)) != 0) return;
        if (!entered.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}).second) return;
        for (plat::DirEntry& e : plat::listFolder(dir, "*", false)) {
            // Names starting with a dot are skipped, which also keeps the scan out of hidden
            // folders.
            if (e.name.empty() || e.name[0] == '.') continue;
            std::string path = plat::joinPath(dir, e.name);
            if (e.isFolder) {
                scan(path, depth + 1);
                continue;
            }
            if (!IsRecordingName(e.name)) continue;
            struct statx sx {};
            // Flags of 0 make statx follow links, so a link to a regular file is listed with the
            // size and times of the file it points to.
            const bool stated = held.fd >= 0
                                    ? ::statx(held.fd, e.name.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0
                                    : ::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0;
            if (!stated) continue;
            if (!S_ISREG(sx.stx_mode)) continue;
            CSelData& rec = built.emplace_back();
            rec.m_nSize = sx.stx_size;
            // The size in KB is capped to fit 32 bits: a 3 TiB file would be 3221225472 KB and is
            // stored as 2147483647, while m_nSize keeps the full byte count.
            rec.m_nSizeKB = static_cast<int32_t>(std::min<uint64_t>(sx.stx_size / 1024, INT32_MAX));
            // The name may be moved out only here, after the extension test and the statx call
            // have used it.
            rec.m_sFileName = std::move(e.name);
            // Not every file system reports a birth time. The mask tells whether it was filled in;
            // otherwise the time of the last status change stands in for it.
            rec.m_ftCreated = FileTimeOf((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime);
            rec.m_ftModified = FileTimeOf(sx.stx_mtime);
            rec.m_ftAccessed = FileTimeOf(sx.stx_atime);
            if (bReadInfo)
                ReadRecordingInfo(std::move(path), rec);
            else
                rec.m_sPath = std::move(path);
        }
    };
    scan(folder, 0);
    // Sorting once over the whole batch uses the frame's current key and direction, so a reload
    // comes back in the order last chosen.
    list.AddAllSorted(std::move(built), SortKey(), SortAscending());
}

void CRecListDataProvider::CollectRatings(const CSelData& rec, std::vector<std::string>& out) {
    if (!rec.m_Prog.m_sProgRating.empty()) out.push_back(rec.m_Prog.m_sProgRating);
}
void CRecListDataProvider::CollectYears(const CSelData& rec, std::vector<std::string>& out) {
    if (!rec.m_Prog.m_sProgYear.empty()) out.push_back(rec.m_Prog.m_sProgYear);
}
void CRecListDataProvider::CollectActors(const CSelData& rec, std::vector<std::string>& out) {
    CollectCrew(rec, true, out);
}
void CRecListDataProvider::CollectDirectors(const CSelData& rec, std::vector<std::string>& out) {
    CollectCrew(rec, false, out);
}

// Rebuilds the rows from scratch. An empty filter value shows everything, whatever the filter type
// is. m_nListIndex records the position in m_arAll, which differs from the row number as soon as
// the filter hides something.
void CRecListDataProvider::ApplyFilter() {
    m_arShown.clear();
    const std::string upper = plat::toUpper(m_sFilterValue);
    for (size_t i = 0; i < m_arAll.size(); ++i) {
        CSelData& rec = m_arAll[i];
        rec.m_nListIndex = static_cast<int>(i);
        bool shown = m_sFilterValue.empty();
        if (!shown) {
            std::vector<std::string> values;
            // A genre has to match as a whole, ignoring case, while the other types match any
            // part: the genre filter "Drama" leaves out "Melodrama", but the year filter "199"
            // finds "1994". An unknown type collects no values and so shows nothing.
            if (m_sFilterType == "_reclist_flt_genre_") {
                for (const std::string& g : rec.m_Prog.m_arCategories)
                    if (plat::iequals(g, m_sFilterValue)) shown = true;
            } else {
                if (m_sFilterType == "_reclist_flt_rate_") CollectRatings(rec, values);
                else if (m_sFilterType == "_reclist_flt_actor_") CollectActors(rec, values);
                else if (m_sFilterType == "_reclist_flt_director_") CollectDirectors(rec, values);
                else if (m_sFilterType == "_reclist_flt_prodyear_") CollectYears(rec, values);
                shown = SomeContains(values, upper);
            }
        }
        if (shown) m_arShown.push_back(&rec);
    }
}

// Sorts what is already loaded without going back to the disk, then puts the cursor back on the
// recording it was on. Key 1 sorts descending and every other key ascending.
void CRecListDataProvider::SortBy(int key) {
    if (m_arAll.empty()) return;
    CMainFrame* f = Frame();
    CViewListWnd* w = f ? f->m_pViewList.get() : nullptr;
    const CSelData* current = Current();
    if (w && !current) return;  // the list window has no current row
    // The path is copied because the records are moved into a new list below, after which the old
    // pointer can no longer be relied on. It also identifies the recording afterwards, when its
    // row has changed.
    const std::string currentPath = current ? current->m_sPath : std::string();
    const bool ascending = key != 1;
    CSelListData sorted;
    sorted.AddAllSorted(std::move(m_arAll), key, ascending);
    m_arAll = std::move(sorted);
    // Stored in the frame so that SortKey and SortAscending give later scans the same order.
    if (f) {
        f->m_nRecListSort = key;
        f->m_bRecListAscending = ascending;
    }
    ApplyFilter();
    if (!w) return;
    int found = -1;
    for (size_t i = 0; i < m_arShown.size(); ++i)
        if (m_arShown[i]->m_sPath == currentPath) found = static_cast<int>(i);
    if (found >= 0) {
        // Both counts are kept at 1 or more, because a cell size of zero or a very small window
        // would otherwise lead to a division by zero further down.
        const int columns = std::max(1, w->m_nCellWidth > 0 ? w->clientRect().width() / w->m_nCellWidth : 1);
        const int visible = std::max(1, w->m_nRowHeight > 0 ? w->clientRect().height() / w->m_nRowHeight : 1);
        const int row = found / columns;
        w->m_nCurIndex = found;
        w->m_nCursorCol = found % columns;
        // Scrolls only when the row is out of view, and then puts it near the middle. With 4
        // columns, 8 visible rows and the top at 0, item 50 is row 12, column 2; the top row
        // becomes 12 - 4 = 8 and the cursor row, counted from the top, 4.
        if (row < w->m_nTopRow || row > w->m_nTopRow + visible) w->m_nTopRow = std::max(0, row - visible / 2);
        w->m_nCursorRow = row - w->m_nTopRow;
    }
    if (w->exists()) {
        w->invalidate();
        w->update();
    }
}

// Makes the item's row the top one: item 10 in 4 columns gives top row 2, cursor row 0 and column
// 2. The index is not checked, so callers pass one they found in m_arShown.
void CRecListDataProvider::JumpTo(int i) {
    CMainFrame* f = Frame();
    CViewListWnd* w = f ? f->m_pViewList.get() : nullptr;
    if (!w) return;
    const int columns = std::max(1, w->m_nCellWidth > 0 ? w->clientRect().width() / w->m_nCellWidth : 1);
    w->m_nCurIndex = i;
    w->m_nTopRow = i / columns;
    w->m_nCursorRow = 0;
    w->m_nCursorCol = i % columns;
    if (w->exists()) w->invalidate();
}

// Searches forward from the item after start and wraps round, looking at start itself last: with 5
// items and start 3 the order is 4, 0, 1, 2, 3. The clamp lets an outdated cursor position still
// serve as a start.
int CRecListDataProvider::FindFrom(int start, const std::function<bool(const CSelData&)>& match) const {
    const int n = static_cast<int>(m_arShown.size());
    if (n == 0) return -1;
    const int from = std::clamp(start, 0, n - 1);
    for (int k = 1; k <= n; ++k) {
        const int i = (from + k) % n;
        if (match(*m_arShown[static_cast<size_t>(i)])) return i;
    }
    return -1;
}

// Returns true when the key was used up. A plain letter counts as used even if no title starts
// with it, and an exception from any action is turned into false.
bool CRecListDataProvider::OnKey(uint32_t nKey, int nList) {
    (void)nList;
    try {
        CMainFrame* f = Frame();
        const bool ctrl = plat::isKeyDown(plat::VK_CONTROL), shift = plat::isKeyDown(plat::VK_SHIFT);
        if (nKey >= 'A' && nKey <= 'Z' && !ctrl && !shift) {
            const CViewListWnd* w = f ? f->m_pViewList.get() : nullptr;
            const int cursor = w ? w->m_nCurIndex : 0;
            const char letter = static_cast<char>(nKey);
            // Since FindFrom begins after the cursor, pressing the same letter again steps through
            // the titles that share it. Comparing a single byte is enough, as the key is one of A
            // to Z.
            const int hit = FindFrom(cursor, [&](const CSelData& r) {
                const std::string& t = r.m_Prog.m_sProgName;
                return !t.empty() && plat::toUpper(t.substr(0, 1)) == std::string(1, letter);
            });
            if (hit >= 0) JumpTo(hit);
            return true;
        }
        if (nKey == plat::VK_RETURN) {
            CSelData* rec = Current();
            if (!rec || !f) return false;
            // The list window needs no test of its own here: Current() returns a record only when
            // the window exists.
            const int index = f->m_pViewList->m_nCurIndex;
            // A select command defined in the view's design takes the place of the normal action,
            // which is to play the recording.
            if (const _CBasicPanelStyle* panel = CurrentViewMainPanel(); panel && !panel->m_sOnSelect.empty()) {
                f->RunElementCommand(panel->m_sOnSelect, index, rec);
                return true;
            }
            if (f->m_pTVView) f->m_pTVView->PlayRecording(rec->m_sPath, *rec);
            return true;
        }
        if (nKey == 'P' && ctrl && shift)
            return OnAppCommand(plat::kNoWindow, static_cast<plat::LParam>(kAppCommandMediaPlay) << 16, nList), true;
        return false;
    } catch (...) {
        return false;
    }
}

bool CRecListDataProvider::OnAppCommand(plat::WindowHandle, plat::LParam lParam, int) {
    // The command sits in the upper word, below four bits that Windows uses for the input device;
    // the mask removes those. The value built by OnKey, 46 << 16, comes back here as 46.
    if (((lParam >> 16) & 0x0FFF) != kAppCommandMediaPlay) return false;
    // Play means the same as Return on the current row. The command is reported as handled even
    // when there is no current row to act on.
    OnKey(plat::VK_RETURN, -1);
    return true;
}

bool CRecListDataProvider::OnSelChanged(int nIndex, int) {
    CSelData* rec = ShownAt(nIndex);
    if (!rec) return false;
    CMainFrame* f = Frame();
    if (!f) return false;
    // The details windows get a copy, its channel as the current line-up has it.
    auto sel = std::make_unique<CSelData>(*rec);
    // Looks the channel up by its guide key in the current line-up; if it is not there, the copy
    // keeps the channel stored with the recording.
    const std::string& key = rec->m_Channel.GuideKey();
    if (const CChannelTransArray* lineup = f->m_pCurChannels) {
        const int at = lineup->FindChannelByName(key);
        if (at >= 0) sel->m_Channel = (*lineup)[static_cast<size_t>(at)]->m_Channel;
    }
    // The copy is owned by the unique pointer until this point, so a failure during the lookup
    // frees it; release() then gives it up to the frame.
    f->SetSelectedRecord(sel.release());
    return true;
}

// Replaces the contents of out with the words of the text: "Late-Night: News" gives Late, Night
// and News. Pieces that are empty after trimming are dropped.
void CRecListDataProvider::SplitSearchWords(std::string_view text, std::vector<std::string>& out) {
    out.clear();
    for (const std::string& piece : plat::splitAny(text, "_-,.:; ", false)) {
        std::string t = plat::trim(piece);
        if (!t.empty()) out.push_back(std::move(t));
    }
}

// One input box serves three purposes, chosen by the mode flags: finding a title, entering a
// catalog password, or renaming the current recording. Searching acts on mode -1, the other two on
// mode 0.
void CRecListDataProvider::OnSearch(std::string_view sText, int nMode) {
    if (m_bSearchMode) {
        if (nMode != -1) return;
        std::vector<std::string> words;
        SplitSearchWords(plat::toUpper(sText), words);
        if (words.empty()) return;
        const int n = static_cast<int>(m_arShown.size());
        for (int i = 0; i < n; ++i) {
            std::vector<std::string> titleWords;
            SplitSearchWords(plat::toUpper(m_arShown[static_cast<size_t>(i)]->m_Prog.m_sProgName), titleWords);
            bool hit = false;
            // One search word that begins one title word is enough, so "ne" finds "Late News". The
            // rows are tried from the top rather than from the cursor, and the first hit wins.
            for (const std::string& w : words)
                for (const std::string& t : titleWords)
                    if (t.size() >= w.size() && plat::iequals(t.substr(0, w.size()), w)) hit = true;
            if (hit) {
                JumpTo(i);
                return;
            }
        }
        return;
    }
    if (m_bPasswordMode) {
        if (nMode != 0 || sText == m_sPassword) return;
        // The choice is reset and the password stored before InitData, which then picks a catalog
        // again using the new password. Entering the same password returned above, without a
        // rescan.
        m_nCatalog = -1;
        m_sPassword = std::string(sText);
        m_arAll.clear();
        m_arShown.clear();
        InitData();
        return;
    }
    if (nMode == 0) EditTitle(sText);
}

void CRecListDataProvider::EditTitle(std::string_view sText) {
    CSelData* rec = Current();
    if (!rec) return;
    rec->m_sInfoPath = plat::trim(rec->m_sInfoPath);
    // A recording without an information file path gets one derived from its own path, and the
    // record keeps it for the next edit.
    if (rec->m_sInfoPath.empty()) rec->m_sInfoPath = RecordingInfoPath(rec->m_sPath);
    // The file is written first, and the title in memory changes only if that worked, so the list
    // does not show a name that was not saved.
    if (!WriteRecordingTitle(rec->m_sInfoPath, sText)) return;
    rec->m_Prog.m_sProgName = std::string(sText);
    // The details windows hold a copy of the record, so the selection is announced again to give
    // them the new title.
    if (CMainFrame* f = Frame(); f && f->m_pViewList) OnSelChanged(f->m_pViewList->m_nCurIndex, -1);
}

void CRecListDataProvider::ChangePickList(std::string_view sFunc, std::string_view sID) {
    if (sFunc != "_reclist_flt_type_") return;
    m_sFilterType = std::string(sID);
    CMainFrame* f = Frame();
    // The id serves as the display name until the view's pick list supplies a text for it.
    m_sFilterName = m_sFilterType;
    if (f)
        if (const _CLineIdList* list = FindPickList(f->m_pCurrentView, sFunc))
            for (const _CLineId& c : list->m_ids)
                if (c.m_sId == sID) {
                    m_sFilterName = c.m_sText;
                    break;
                }
    // A value chosen for the old filter type means nothing for the new one. With it cleared,
    // ApplyFilter shows every recording, and the cursor returns to the first.
    m_sFilterValue.clear();
    ApplyFilter();
    if (CViewListWnd* w = f ? f->m_pViewList.get() : nullptr) {
        w->m_nTopRow = w->m_nCursorRow = w->m_nCursorCol = w->m_nCurIndex = 0;
        if (w->exists()) {
            w->invalidate();
            // Focus moves to the list only when it has a row to put the cursor on.
            if (GetDataCount(-1) > 0) w->setFocus();
        }
    }
}

std::string CRecListDataProvider::GetPickListId(std::string_view sFunc) {
    return sFunc == "_reclist_flt_type_" ? m_sFilterType : std::string();
}

std::string CRecListDataProvider::FormatText(std::string_view sText, CFeedInfo*) {
    CMainFrame* f = Frame();
    // Without a frame there is no translation, so the key itself is used without its leading "@":
    // "@All" becomes "All".
    auto tr = [&](const char* s) { return f ? f->Translate(s) : std::string(s + 1); };
    std::string text(sText);
    text = plat::replaceAll(text, "[%filter_name%]", m_sFilterName);
    if (text.find("[%filter_value%]") != std::string::npos)
        text = plat::replaceAll(text, "[%filter_value%]", m_sFilterValue.empty() ? tr("@All") : m_sFilterValue);
    if (text.find("[%catalog_name%]") != std::string::npos)
        text = plat::replaceAll(text, "[%catalog_name%]", m_sCatalogName.empty() ? tr("@Default") : m_sCatalogName);
    return text;
}

void CRecListDataProvider::GetRecTypes(std::vector<std::string>& arTypes) { arTypes.push_back("TVRecDataRec"); }
