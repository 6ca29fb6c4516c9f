#include "media/movieprovider.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "app/details.h"
#include "app/mainframe.h"
#include "design/frame.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/registry/profile.h"
#include "plat/xml/dom.h"
#include "skin/genwait.h"
#include "skin/popups.h"
#include "skin/skinframe.h"

namespace {

CMainFrame* Frame() { return dynamic_cast<CMainFrame*>(GetDesignFrame()); }

void Log(const std::string& line) {
    if (CMainFrame* f = Frame()) f->LogMessage(line);
}

// A file's creation time (its birth, else its status change) and last-write time, seconds
// since 1970; 0 each when the file cannot be asked.
void FileTimes(const std::string& path, int64_t& created, int64_t& written) {
    created = written = 0;
    struct statx st {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_CTIME | STATX_MTIME, &st) != 0) return;
    written = st.stx_mtime.tv_sec;
    created = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_ctime.tv_sec;
}

// plat::icompare, with its common ASCII stretch compared here byte by byte: ASCII letters
// fold to lower case; from the first byte beyond ASCII the rest goes to icompare.
int CompareKeys(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 0x80 || y >= 0x80) return plat::icompare(a.substr(i), b.substr(i));
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() > b.size() ? 1 : -1;
}

// The fixed disc image types.
constexpr const char* kImageTypes = "iso;cue;ccd;bwt;mds;cdi;nrg;pdi;b5t";

// Whether "." + type occurs in path (lower case) where it ends the path or is followed by a
// further "." (so "x.iso.part" holds an image type, "The.Isolation.mkv" does not).
bool TypeAtNameEnd(const std::string& path, const std::string& type, bool inside) {
    const std::string dotted = "." + type;
    if (!inside) return path.size() >= dotted.size() && path.compare(path.size() - dotted.size(), dotted.size(), dotted) == 0;
    for (size_t pos = path.find(dotted); pos != std::string::npos; pos = path.find(dotted, pos + 1)) {
        const size_t end = pos + dotted.size();
        if (end == path.size() || path[end] == '.') return true;
    }
    return false;
}

// Whether path (lower case, trimmed) matches one of the ";"-separated types: a piece with a
// "." is a whole name, "*" matches every path, another piece is a type (at the end, or for
// disc images also before a further ".").
bool MatchesTypes(const std::string& path, const std::string& types, bool inside) {
    for (const std::string& raw : plat::split(types, ';', false)) {
        const std::string piece = plat::trim(raw);
        if (piece.empty()) continue;
        if (piece.find('.') != std::string::npos) {
            if (plat::iequals(piece, path)) return true;
        } else if (piece == "*") {
            return true;
        } else if (TypeAtNameEnd(path, piece, inside)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// --- the provider ----------------------------------------------------------------------------

CMoviesDataProvider::CMoviesDataProvider(int catIndex) : m_nCatIndex(catIndex) {
    m_bShowAll = plat::appProfile().getInt("DVD", "OnlineOnly", 0) ? 0 : 1;
    LoadSettings();
}

CMoviesDataProvider::~CMoviesDataProvider() {
    CloseInfoOverVideo();
    SaveSettings();
    m_galleryThread.StopUpload();
    ClosePrompt();
    CloseWait();
    CloseDiscWait();
    m_pRemote.reset();
    m_arShown.clear();
    m_arMovies.RemoveAll();
    m_arResults.RemoveAll();
}

void CMoviesDataProvider::LogBadIndex(int list, int index, size_t size) {
    const unsigned bit = 1u << (list & 3);
    if (m_nLoggedBad & bit) return;
    m_nLoggedBad |= bit;
    static const char* const kLists[] = {"movie", "file", "search result", "movie"};
    Log(plat::strprintf("Movies: %s %d asked of %zu", kLists[list & 3], index, size));
}

CMovieData* CMoviesDataProvider::ShownMovie(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_arShown.size()) {
        LogBadIndex(kMovies, index, m_arShown.size());
        return nullptr;
    }
    return m_arShown[static_cast<size_t>(index)];
}

CMovieData* CMoviesDataProvider::CurrentMovie() {
    if (m_nCurMovie < 0 || static_cast<size_t>(m_nCurMovie) >= m_arShown.size()) return nullptr;
    return m_arShown[static_cast<size_t>(m_nCurMovie)];
}

CDVDFileRec* CMoviesDataProvider::CurrentFile(int index) {
    CMovieData* movie = CurrentMovie();
    if (!movie) {
        LogBadIndex(kFiles, m_nCurMovie, m_arShown.size());
        return nullptr;
    }
    if (index < 0 || static_cast<size_t>(index) >= movie->Files().size()) {
        LogBadIndex(kFiles, index, movie->Files().size());
        return nullptr;
    }
    return &movie->Files()[static_cast<size_t>(index)];
}

CMovieData* CMoviesDataProvider::SearchResult(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_arResults.size()) {
        LogBadIndex(kResults, index, m_arResults.size());
        return nullptr;
    }
    return m_arResults[static_cast<size_t>(index)].get();
}

int CMoviesDataProvider::GetDataCount(int) {
    switch (m_nListMode) {
    case kMovies: return static_cast<int>(m_arShown.size());
    case kFiles: {
        CMovieData* movie = CurrentMovie();
        if (!movie) {
            if (!m_arShown.empty() || m_nCurMovie != 0) LogBadIndex(kFiles, m_nCurMovie, m_arShown.size());
            return 0;
        }
        return static_cast<int>(movie->Files().size());
    }
    case kResults: return static_cast<int>(m_arResults.size());
    default: return 0;
    }
}

_CDataRec* CMoviesDataProvider::GetDataRec(int nIndex, int) {
    switch (m_nListMode) {
    case kMovies: return ShownMovie(nIndex);
    case kFiles: return CurrentFile(nIndex);
    case kResults: return SearchResult(nIndex);
    default: return nullptr;
    }
}

bool CMoviesDataProvider::OnSelChanged(int nIndex, int) {
    if (m_nListMode == kFiles) return false;
    CMovieData* from = m_nListMode == kMovies ? ShownMovie(nIndex) : SearchResult(nIndex);
    if (!from) return false;
    auto rec = std::make_unique<CMovieData>();
    rec->SetTitle(std::string(from->Title()));
    rec->SetInfoText(std::string(from->InfoText()));
    rec->SetImage(std::string(from->Image()));
    if (m_nListMode == kMovies) {
        rec->Files() = from->Files();
    } else {
        rec->m_nCurImage = from->m_nCurImage;
        rec->m_nImageCount = from->m_nImageCount;
        rec->m_nCurOverview = from->m_nCurOverview;
        rec->m_nOverviewCount = from->m_nOverviewCount;
        rec->m_sOverview = from->m_sOverview;
    }
    if (CMainFrame* f = Frame()) f->SetSelectedRecord(rec.release());
    return m_nListMode == kMovies;
}

void CMoviesDataProvider::GetRecTypes(std::vector<std::string>& arTypes) { arTypes.push_back("MovieDataRec"); }

std::string CMoviesDataProvider::FormatText(std::string_view sText, CFeedInfo*) {
    std::string text(sText);
    if (text.find("[%") == std::string::npos) return text;
    text = plat::replaceAll(text, "[%filter_name%]", m_sFilterCaption);
    if (text.find("[%filter_value%]") != std::string::npos) {
        std::string value = m_sFilterValue;
        if (value.empty()) {
            CMainFrame* f = Frame();
            value = f ? f->Translate("@All") : std::string("All");
        }
        text = plat::replaceAll(text, "[%filter_value%]", value);
    }
    return plat::replaceAll(text, "[%catalog_name%]", m_sCatName);
}

bool CMoviesDataProvider::FireEvent(int event, CMovieData* rec, int item, int64_t length, int64_t position) {
    // 1. A played file or disc image sends the movie to the gallery service when the user
    // wants that; a running upload is cancelled first (the worker's fields change only once
    // it has ended: a worker that does not end within the limit keeps its movie).
    if ((event == 202 || event == 210) && plat::appProfile().getInt("Settings", "SendMovieInfo", 0) == 1 &&
        m_galleryThread.StopUpload()) {
        m_galleryThread.SetMovie("", rec);
        m_galleryThread.StartWorker();
    }
    // 2. Nothing runs while the recorded-TV view is the current view.
    if (!m_events || (m_isRecordedView && m_isRecordedView())) return false;
    // 3. The values of the movies module's parameters; the frame keeps those the event's
    // definition declares, in its order and with its types, and leaves the empty ones out.
    std::vector<CParamValue> values;
    auto add = [&](std::string name, std::string value, int type = ptString) {
        values.push_back({std::move(name), std::move(value), type});
    };
    std::string drive = plat::appProfile().getString("DVD", "Drive", "");
    if (rec) {
        add("movieName", rec->GetValue("Title"));
        add("movieDesc", rec->GetValue("Overview"));
        add("movieYear", rec->GetValue("ProductionYear"));
        add("movieYear2", rec->GetValue("Released"));
        add("movieLength", rec->GetValue("RunningTime"));
        add("movieRating", rec->GetValue("Rating"));
        add("movieGenre", rec->GetValue("//Genres/Genre"));
        add("moviePart", plat::strprintf("%d", item), ptInt);
        // "tag:" and a field name: that field's value (a tag's values when the field has none).
        for (const std::string& name : DefinedTagNames()) {
            const std::string field = name.substr(4);
            std::string value = rec->GetValue(field);
            if (value.empty())
                if (const CTagVal* tag = rec->FindTag(field)) value = plat::join(tag->m_arValues, ",");
            add(name, std::move(value));
        }
        if (item >= 0 && static_cast<size_t>(item) < rec->Files().size()) {
            const std::string& file = rec->Files()[static_cast<size_t>(item)].m_sPath;
            add("playFile", file);
            // A DVD's VIDEO_TS.IFO names the folder it plays from.
            const std::string upper = plat::toUpper(file);
            if (upper.find("/VIDEO_TS.IFO") != std::string::npos || upper.find("\\VIDEO_TS.IFO") != std::string::npos)
                drive = file.substr(0, file.find_last_of("\\/"));
        }
        for (size_t i = 0; i < 10 && i < rec->Files().size(); ++i)
            add(plat::strprintf("playFile%zu", i + 1), rec->Files()[i].m_sPath);
        for (size_t i = 0; i < 10 && i < m_arFileSel.size(); ++i)
            add(plat::strprintf("selFile%zu", i + 1), m_arFileSel[i]);
    }
    add("playLength", plat::strprintf("%lld", static_cast<long long>(length)), ptInt);
    add("playPosition", plat::strprintf("%lld", static_cast<long long>(position)), ptInt);
    add("dvdDrive", drive);
    // 4.-5. Logged and run by the frame's engine; true when an action cancels the default.
    return m_events(3, event, values);
}

std::vector<std::string> CMoviesDataProvider::DefinedTagNames() const {
    std::vector<std::string> names;
    CMainFrame* f = MoviesFrame();
    const CModuleEventRec* module = f ? f->FindEvent(3, {}) : nullptr;
    if (!module) return names;
    for (const auto& p : module->m_arParams)
        if (p && p->m_sName.size() > 4 && p->m_sName.compare(0, 4, "tag:") == 0) names.push_back(p->m_sName);
    return names;
}

// --- the movie model -------------------------------------------------------------------------

int CMoviesDataProvider::InsertSorted(std::unique_ptr<CMovieData> rec, int sortType, bool ascending, CMovieDataArray& arr) {
    // Whether the element compares greater than the record: the title and review texts are
    // the fields' own values (kept per record), so the order does not depend on a display
    // template and a sort parses each information text once.
    if (sortType != kSortDate && sortType != kSortRating) sortType = kSortTitle;
    const int64_t time = rec->m_nWriteTime;
    static const std::string kNoKey;
    auto keyOf = [&](CMovieData& m) -> const std::string& { return m.SortKey(sortType); };
    const std::string& key = sortType == kSortDate ? kNoKey : keyOf(*rec);
    auto greater = [&](const std::unique_ptr<CMovieData>& element) {
        if (sortType == kSortDate) return element->m_nWriteTime > time;
        return CompareKeys(keyOf(*element), key) > 0;
    };
    // The array is in this order already (the full list always is), so the elements greater
    // than the record are its tail (ascending) or its head (descending): the place is found
    // by halving, the same place the walk from the start finds. Records arriving in order
    // (a cache written from the sorted list) go to the end after one comparison.
    if (!arr.empty() && greater(arr.back()) != ascending) {
        arr.push_back(std::move(rec));
        return static_cast<int>(arr.size() - 1);
    }
    auto at = ascending ? std::partition_point(arr.begin(), arr.end(), [&](const auto& e) { return !greater(e); })
                        : std::partition_point(arr.begin(), arr.end(), [&](const auto& e) { return greater(e); });
    const auto index = at - arr.begin();
    arr.insert(at, std::move(rec));
    return static_cast<int>(index);
}

void CMoviesDataProvider::ReadMovieInfo(const std::string& path, CMovieData& rec) {
    const size_t sep = path.find_last_of("/\\");
    const std::string folder = sep == std::string::npos ? std::string() : path.substr(0, sep);
    std::vector<FolderEntry> entries;
    ListFolderEntries(folder, entries);
    ReadFolderInfo(folder, entries, rec);
}

bool CMoviesDataProvider::ListFolderEntries(const std::string& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    while (const dirent* ent = ::readdir(dir)) {
        const char* n = ent->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        entries.push_back({n, ent->d_type});
    }
    ::closedir(dir);
    return true;
}

void CMoviesDataProvider::ReadFolderInfo(const std::string& folder, const std::vector<FolderEntry>& entries,
                                         CMovieData& rec) {
    // The first file by name that matches the pattern (a link counts as what it names, and
    // as a file when that is gone).
    auto first = [&](std::string_view pattern) -> const std::string* {
        const std::string* best = nullptr;
        for (const FolderEntry& e : entries) {
            if (best && !(e.name < *best)) continue;
            if (!plat::wildcardMatch(pattern, e.name)) continue;
            bool isFolder = e.type == DT_DIR;
            if (e.type != DT_DIR && e.type != DT_REG) {
                struct stat st;
                isFolder = ::stat(plat::joinPath(folder, e.name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            if (!isFolder) best = &e.name;
        }
        return best;
    };
    for (const char* pattern : {"*.jpg", "*.bmp", "*.gif", "*.png"}) {
        if (const std::string* name = first(pattern)) {
            rec.SetImage(plat::joinPath(folder, *name));
            break;
        }
    }
    const size_t fsep = folder.find_last_of("/\\");
    rec.SetTitle(fsep == std::string::npos ? folder : folder.substr(fsep + 1));
    if (plat::iequals(rec.Title(), "VIDEO_TS")) {
        const std::string parent = fsep == std::string::npos ? std::string() : folder.substr(0, fsep);
        const size_t psep = parent.find_last_of("/\\");
        rec.SetTitle(psep == std::string::npos ? parent : parent.substr(psep + 1));
    }
    const std::string* infoName = first("*.dvdinf");
    if (!infoName) return;
    const std::string info = plat::joinPath(folder, *infoName);
    rec.SetInfoFile(info);
    // The times and the text from one opening of the file; a file that cannot be opened
    // still gives its times.
    int64_t created = 0, written = 0;
    const int fd = ::open(info.c_str(), O_RDONLY | O_CLOEXEC);
    struct statx st {};
    if (fd >= 0 && statx(fd, "", AT_EMPTY_PATH, STATX_BTIME | STATX_CTIME | STATX_MTIME | STATX_SIZE, &st) == 0) {
        written = st.stx_mtime.tv_sec;
        created = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_ctime.tv_sec;
    } else {
        FileTimes(info, created, written);
    }
    rec.m_nWriteTime = std::max(rec.m_nWriteTime, written);
    rec.m_nCreateTime = std::max(rec.m_nCreateTime, created);
    if (fd < 0) return;
    std::string text;
    text.reserve(static_cast<size_t>(st.stx_size));
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    rec.SetInfoText(std::move(text));
    rec.MakeGenreTag(rec.InfoText());
}

bool CMoviesDataProvider::IsMovieFile(const std::string& path) const {
    const std::string p = plat::trim(plat::toLower(path));
    if (!MatchesTypes(p, m_sIncludeTypes, false)) return false;
    return !MatchesTypes(p, m_sExcludeTypes, false);
}

bool CMoviesDataProvider::IsDiscImage(const std::string& path) const {
    const std::string p = plat::toLower(path);
    if (!MatchesTypes(p, kImageTypes, true)) return false;
    return !MatchesTypes(p, m_sExcludeTypes, true);
}

void CMoviesDataProvider::LoadStationList(const std::string& listFile, CMovieData& rec) {
    plat::xml::Document doc;
    if (!doc.load(listFile) || !doc.documentElement()) return;
    for (const plat::xml::Node& station : doc.documentElement().childElements("station")) {
        CDVDFileRec file;
        file.m_sDesc = station.attributeOr("name");
        file.m_sPath = station.attributeOr("url");
        rec.Files().push_back(std::move(file));
    }
}

// --- prompt and wait windows ----------------------------------------------------------------------------

void CMoviesDataProvider::ShowPrompt(const std::string& text, int buttons, const char* button1, const char* button2) {
    ClosePrompt();
    CMainFrame* f = Frame();
    if (!f || !f->exists()) return;
    m_pPrompt = std::make_unique<CPopMessage>(f->handle(), text, buttons, button1, button2);
    m_nPromptResult = kPromptOpen;
    if (!m_pPrompt->CreateModeless()) {
        m_pPrompt.reset();
        m_nPromptResult = kPromptOther;
        return;
    }
    m_pPrompt->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    m_pPrompt->invalidate();
    m_pPrompt->update();
    CGenMessage& message = m_pPrompt->m_wndMessage;
    message.setFocus();
    message.setCapture();
    const plat::Rect rc = message.windowRect();
    plat::setCursorPos({(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
}

int CMoviesDataProvider::GetPromptState() {
    if (m_pPrompt && m_pPrompt->exists() && m_pPrompt->isVisible()) {
        const plat::WindowHandle focus = plat::getFocus();
        if (focus != plat::kNoWindow && (focus == m_pPrompt->handle() || focus == m_pPrompt->m_wndMessage.handle()))
            return 1;
    }
    return m_nPromptResult;
}

void CMoviesDataProvider::ClosePrompt() {
    if (!m_pPrompt) return;
    plat::Rect rc;
    if (m_pPrompt->exists()) {
        rc = m_pPrompt->windowRect();
        if (m_pPrompt->m_wndMessage.exists()) m_pPrompt->m_wndMessage.releaseCapture();
        // Still open: closing it is its Cancel.
        if (m_nPromptResult == kPromptOpen) m_pPrompt->OnCancel();
    }
    m_pPrompt.reset();
    // What lay under the prompt is drawn again.
    if (CMainFrame* f = Frame(); f && f->exists() && !rc.isEmpty()) {
        const plat::Rect client = f->windowRect();
        f->invalidate(rc.offset(-client.left, -client.top));
        f->update();
    }
}

void CMoviesDataProvider::ShowWait(const std::string& text) {
    CloseWait();
    CMainFrame* f = Frame();
    if (!f || !f->exists()) return;
    m_pWait = std::make_unique<CGenWait>();
    m_pWait->ShowWait(f->handle(), text, f->windowRect());
    if (m_pWait->exists()) {
        m_pWait->show(plat::SW_SHOW);
        m_pWait->invalidate();
        m_pWait->update();
    }
}

void CMoviesDataProvider::CloseWait() {
    if (m_pWait && m_pWait->exists()) m_pWait->DestroyWindow();
    m_pWait.reset();
}

void CMoviesDataProvider::ShowDiscWait(const std::string& text) {
    CloseDiscWait();
    CMainFrame* f = Frame();
    if (!f || !f->exists()) return;
    std::string face;
    int height = 20;
    plat::Color colour = 0xFFFFFF;
    CDVDWaitDlg::DesignFont(face, height, colour);
    m_nPromptResult = kPromptOpen;
    m_pDiscWait = std::make_unique<CDVDWaitDlg>(this);
    if (!m_pDiscWait->Create(f->handle())) return;
    m_pDiscWait->m_sText = text;
    m_pDiscWait->SetTextFont(face, height, colour);
    m_pDiscWait->show(plat::SW_SHOW);
    m_pDiscWait->invalidate();
    m_pDiscWait->update();
    m_pDiscWait->setFocus();
}

void CMoviesDataProvider::CloseDiscWait() {
    if (m_pDiscWait && m_pDiscWait->exists()) m_pDiscWait->OnCancel();
    m_pDiscWait.reset();
}
