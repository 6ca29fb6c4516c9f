// Online movie information: the search started from the keyboard, its results stepped
// through (pictures and overviews), a result saved as a new movie or into the edited one, and
// the information of every movie that lacks some fetched at once.
#include <algorithm>
#include <optional>

#include "app/details.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "media/moviefileops.h"
#include "media/movieprovider.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/xml/dom.h"
#include "skin/genprogress.h"
#include "skin/srchkeyboard.h"
#include "store/catalogs.h"
#include "store/dvdinf.h"

namespace {

// A folder as the new-movie menu shows it: with its free space when that can be read.
std::string FolderWithFreeSpace(const std::string& folder) {
    const std::optional<uint64_t> free = movieops::FreeSpace(folder);
    return free ? folder + "\n(" + movieops::FreeSpaceText(*free) + " free)" : folder;
}

// Key presses that came in while the download ran were meant for it.
void DiscardKeys() {
    plat::Message m;
    // Each pass takes one key message off the queue, and the loop ends when none is left.
    while (plat::peekMessage(m, plat::kNoWindow, plat::WM_KEYFIRST, plat::WM_KEYLAST, true)) {
    }
}

}  // namespace

// Drops the characters that cannot stand in a file name, so "Mission: Impossible" becomes "Mission
// Impossible". Trimming comes after that, and thus "/.. " is first reduced to ".." and then
// refused. An empty result tells the callers that the title gives no usable folder name.
std::string CMoviesDataProvider::MovieFileTitle(std::string_view title) {
    std::string out;
    for (char c : title)
        if (std::string_view("\":\\/?*><|").find(c) == std::string_view::npos) out += c;
    out = plat::trim(out);
    return out == "." || out == ".." ? std::string() : out;
}

// Takes one folder or several joined by ';' and asks the user only in the second case. An empty
// result means no folder was given, no frame exists to show the menu, or the menu was left without
// a choice. Trailing slashes are cut, so "/films/" gives "/films", while a lone "/" stays.
std::string CMoviesDataProvider::ChooseSaveBase(const std::string& folders) {
    std::string base = folders;
    if (folders.find(';') != std::string::npos) {
        CMainFrame* f = MoviesFrame();
        if (!f) return {};
        const std::vector<std::string> list = plat::split(folders, ';', false);
        std::vector<std::pair<int, std::string>> items;
        // The item id is the position in the list, which is how the choice leads back to the plain
        // path without the free-space text.
        for (size_t i = 0; i < list.size(); ++i) items.emplace_back(static_cast<int>(i), FolderWithFreeSpace(list[i]));
        const int choice = f->RunChoiceMenu("@Save Base", items, 0, plat::kNoWindow, 450);
        if (choice < 0 || static_cast<size_t>(choice) >= list.size()) return {};
        base = list[static_cast<size_t>(choice)];
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
}

int CMoviesDataProvider::ListNewMovie(std::unique_ptr<CMovieData> movie) {
    // Taken before ownership moves on, since the pointer no longer holds the movie afterwards and
    // the search below compares with it.
    const CMovieData& rec = *movie;
    const int inserted = InsertSorted(std::move(movie), m_nSortType, m_bSortAscending, m_arMovies);
    // The filter goes back to showing everything, so that the one in use does not hide the new
    // movie.
    m_sFilterId = "_movie_flt_genre_";
    m_sFilterValue.clear();
    m_bShowAll = true;
    ApplyFilter();
    // The insert position counts in m_arMovies, but m_nCurMovie is used as a position in
    // m_arShown. It serves only as a fallback until the loop finds the movie there.
    m_nCurMovie = inserted;
    for (size_t i = 0; i < m_arShown.size(); ++i)
        if (m_arShown[i] == &rec || (m_arShown[i]->Image() == rec.Image() && m_arShown[i]->Title() == rec.Title())) {
            m_nCurMovie = static_cast<int>(i);
            break;
        }
    SaveCache(MoviesCacheFile());
    return m_nCurMovie;
}

// Gives back an empty function when no search is possible, which callers must test before calling.
// A function set in m_lookUpOnline takes precedence, and the library is then not loaded.
std::function<void(const std::string&, plat::xml::Document&)> CMoviesDataProvider::OnlineSearch() {
    if (m_lookUpOnline) return m_lookUpOnline;
    CMainFrame* f = MoviesFrame();
    if (!f || !f->LoadComponent(f->m_varnex, "Varnex.so")) return {};
    const auto get = f->m_varnex.function<GetVarnexFn>("GetVarnex");
    if (!get) return {};
    // The function keeps a pointer to this provider and reads the key at the time of the call, so
    // it must not outlive the provider.
    return [this, get](const std::string& title, plat::xml::Document& doc) { get(m_sVarnexKey.c_str(), title.c_str(), &doc); };
}

// Always returns a record. If the text cannot be parsed, the record holds just that text, with no
// counts, picture or overview set.
std::unique_ptr<CMovieData> CMoviesDataProvider::MakeOnlineResult(std::string infoText, int number) {
    auto rec = std::make_unique<CMovieData>();
    rec->SetInfoText(std::move(infoText));
    plat::xml::Document doc;
    if (!doc.loadXml(rec->InfoText()) || !doc.documentElement()) return rec;
    const plat::xml::Node dvd = doc.documentElement();
    const std::vector<plat::xml::Node> images = dvd.selectNodes("Images/Image");
    rec->m_nImageCount = static_cast<int32_t>(images.size());
    std::string cover;
    // Only the first picture is fetched here; StepOnlineResult loads the others when asked. The
    // current index is set only after a successful download, so it does not name a picture that
    // was not loaded.
    if (!images.empty() && !images[0].text().empty() && DownloadDVDCover(images[0].text(), number, cover)) {
        rec->m_nCurImage = 0;
        rec->SetImage(cover);
    }
    const std::vector<plat::xml::Node> overviews = dvd.selectNodes("Overviews/Overview");
    rec->m_nOverviewCount = static_cast<int32_t>(overviews.size());
    if (!overviews.empty() && !overviews[0].text().empty()) {
        rec->m_nCurOverview = 0;
        rec->m_sOverview = overviews[0].text();
    }
    return rec;
}

// Builds the text to be saved from a copy of the result's XML, leaving the result itself alone.
// The list of overviews is replaced by a single Overview element: with three on offer and the
// second selected, only the second is written. The output string is set only on success.
bool CMoviesDataProvider::OnlineInfoText(const CMovieData& result, std::string& xml) {
    plat::xml::Document source;
    if (!source.loadMemory(result.InfoText().data(), result.InfoText().size()) || !source.documentElement()) return false;
    plat::xml::Document doc;
    doc.appendChild(doc.importNode(source.documentElement(), true));
    plat::xml::Node root = doc.documentElement();
    if (const plat::xml::Node overviews = root.firstChildElement("Overviews")) root.removeChild(overviews);
    // The chosen overview is the one the file keeps.
    while (const plat::xml::Node old = root.firstChildElement("Overview")) root.removeChild(old);
    root.appendElement("Overview").setText(result.m_sOverview);
    xml = root.xml();
    return true;
}

// The return value says whether the word belongs here; what the command itself yields goes into
// result, which stays untouched for other words.
bool CMoviesDataProvider::OnInfoCommand(std::string_view word, bool& result) {
    if (word == "_movie_info_") {
        // Remembers where the search began, because SaveOnlineResult decides by it whether to make
        // a new movie or to fill the existing one.
        if (m_nListMode == kMovies || m_nListMode == kFiles) m_nInfoTarget = m_nListMode;
        if (m_nListMode == kFiles) {
            // Kept apart from m_nCurMovie, which StepOnlineResult later reuses as a position among
            // the search results.
            m_nInfoMovie = m_nCurMovie;
            CMovieData* movie = ShownMovie(m_nCurMovie);
            m_sEditText = movie ? movie->GetValue("Title") : std::string();
        } else if (m_nListMode == kMovies) {
            m_sEditText.clear();
        }
        // Kind 1 makes OnSearch pass the typed text to LookUpOnline.
        m_nInputKind = 1;
        OpenKeyboard("@Search Movie Info", m_sEditText, 0);
        result = true;
        return true;
    }
    if (word == "_movie_img_next_" || word == "_movie_img_prev_" || word == "_movie_desc_next_" || word == "_movie_desc_prev_") {
        result = StepOnlineResult(word);
        return true;
    }
    if (word == "_movie_info_save_") {
        result = SaveOnlineResult();
        return true;
    }
    if (word == "_movie_info_all_") {
        FetchMissingInfo();
        result = false;
        return true;
    }
    return false;
}

// Returns true only when there is no readable result to step through. Reaching either end, an
// empty entry and a failed download all return false and change nothing in the record.
bool CMoviesDataProvider::StepOnlineResult(std::string_view word) {
    // 1.
    CMainFrame* f = MoviesFrame();
    if (f && f->m_pViewList) m_nCurMovie = f->m_pViewList->m_nCurIndex;
    CMovieData* rec = SearchResult(m_nCurMovie);
    plat::xml::Document doc;
    if (!rec || !doc.loadXml(rec->InfoText()) || !doc.documentElement()) return true;
    const bool pictures = word.starts_with("_movie_img_");
    const bool next = word.ends_with("_next_");
    // 2., 3.
    const std::vector<plat::xml::Node> items = doc.documentElement().selectNodes(pictures ? "Images/Image" : "Overviews/Overview");
    const int count = static_cast<int>(items.size());
    const int index = pictures ? rec->m_nCurImage : rec->m_nCurOverview;
    int candidate = -1;
    // There is no wrapping round: with three pictures, next goes from index 1 to 2, and at 2 the
    // candidate stays -1 and the step is ignored.
    if (next && index < count - 1) candidate = index + 1;
    if (!next && index > 0 && count > 0) candidate = index - 1;
    if (candidate < 0 || candidate >= count) return false;
    const std::string text = items[static_cast<size_t>(candidate)].text();
    if (text.empty()) return false;
    if (pictures) {
        std::optional<plat::WaitCursor> wait;
        if (f) wait.emplace();
        std::string cover;
        // The index moves only after the download has worked, so the picture shown and its number
        // stay together.
        if (!DownloadDVDCover(text, m_nCurMovie, cover)) return false;
        rec->m_nCurImage = candidate;
        rec->SetImage(cover);
    } else {
        rec->m_nCurOverview = candidate;
        rec->m_sOverview = text;
    }
    // Formatted text made with the previous picture or overview must not be kept.
    rec->m_sFormatted.clear();
    rec->m_sFormatTemplate.clear();
    OnSelChanged(m_nCurMovie, kResults);
    RepaintList();
    return false;
}

// Returns false once the result has been saved and true when it stops early, for instance without
// a result, a usable title or a folder.
bool CMoviesDataProvider::SaveOnlineResult() {
    CMainFrame* f = MoviesFrame();
    // 1., 2.
    const int index = f && f->m_pViewList ? f->m_pViewList->m_nCurIndex : m_nCurMovie;
    CMovieData* result = SearchResult(index);
    std::string xml;
    if (!result || !OnlineInfoText(*result, xml)) return true;
    // 3. A title that names no folder of its own is not saved.
    const std::string title = result->GetValue("Title");
    const std::string fileTitle = MovieFileTitle(title);
    if (title.empty() || fileTitle.empty()) return true;
    // 4.
    const std::string folders = CatalogFolders();
    if (folders.empty()) return true;
    if (m_nInfoTarget == kMovies) {
        // 5.1.
        const std::string base = ChooseSaveBase(folders);
        if (base.empty()) return true;
        // 5.2.-5.4. An information file or cover already there stays as it is; a movie whose
        // information file cannot be written is not made.
        const std::string folder = plat::joinPath(base, fileTitle);
        plat::makeFolders(folder);
        const std::string cover = plat::joinPath(folder, fileTitle + ".jpg");
        if (!plat::readFile(cover) && !result->Image().empty()) plat::copyFile(std::string(result->Image()), cover);
        const std::string infoFile = plat::joinPath(folder, fileTitle + ".dvdinf");
        // The file is written only if it is not there yet, and only a failed write ends the save.
        if (!plat::readFile(infoFile) && !WriteDvdInfoText(infoFile, xml)) {
            if (f) f->LogMessage("Movies: cannot write " + infoFile);
            return true;
        }
        // 5.5.-5.7.
        auto movie = std::make_unique<CMovieData>();
        movie->SetCatFolder(base);
        movie->SetInfoFile(infoFile);
        // The movie is filled by reading its folder rather than by copying the result, so files
        // that were already there count.
        ReadMovieInfo(plat::joinPath(folder, fileTitle), *movie);
        const int shown = ListNewMovie(std::move(movie));
        // 5.8. Going back shows the new movie.
        if (f && !f->m_arViewHistory.empty()) {
            int columns = 1;
            if (CViewListWnd* list = f->m_pViewList.get(); list && list->exists() && list->m_nCellWidth > 0)
                columns = std::max(1, list->clientRect().width() / list->m_nCellWidth);
            CViewHistRec& back = f->m_arViewHistory.back();
            // Turns the position into a place in the grid: with 4 columns, position 10 gives top
            // row 2 and column 2, and the cursor stands in the first visible row.
            back.m_nListTop = shown / columns;
            back.m_nListColumn = shown % columns;
            back.m_nListRow = 0;
        }
    } else {
        // 6.
        CMovieData* movie = ShownMovie(m_nInfoMovie);
        if (!movie) return true;
        ShowWait("Saving...");
        SaveOnlineInfo(*movie, *result);
        SaveCache(MoviesCacheFile());
    }
    // 7. The busy popup stays 2 s, closed by a timer.
    if (m_pWait && f && f->exists()) {
        auto pause = std::make_unique<plat::Window>();
        plat::CreateParams cp;
        cp.className = "NuvadexMovieInfoPause";
        cp.style = plat::WS_POPUP;
        if (pause->create(cp)) {
            pause->onMessage(plat::WM_TIMER, [this](plat::WParam, plat::LParam) -> plat::LResult {
                // The timer would repeat, so it is stopped the first time it fires. The window is
                // kept rather than destroyed, because this handler belongs to it.
                if (m_pInfoPause) m_pInfoPause->killTimer(1);
                CloseWait();
                return 0;
            });
            pause->setTimer(1, kInfoPauseMs);
            // The member keeps the window alive after this method returns; as a local it would be
            // destroyed here and its timer would not close the popup.
            m_pInfoPause = std::move(pause);
        } else {
            CloseWait();
        }
    } else {
        CloseWait();
    }
    return false;
}

void CMoviesDataProvider::FetchMissingInfo() {
    // 1.
    std::vector<CMovieData*> missing;
    // The list is gathered before anything is fetched, so it gives the progress total and stays
    // fixed while movies are filled in.
    for (CMovieData* m : m_arShown)
        if (m && (m->GetValue("Overview").empty() || m->Image().empty())) missing.push_back(m);
    if (missing.empty()) return;
    // 2., 4. Without the library or its export nothing is fetched.
    const auto search = OnlineSearch();
    if (!search) return;
    // 3.
    CMainFrame* f = MoviesFrame();
    std::optional<plat::WaitCursor> wait;
    if (f) wait.emplace();
    m_pInfoProgress = std::make_unique<CGenProgress>("Downloading...", true, false, false, "Movie");
    m_pInfoProgress->m_nTotal = static_cast<int>(missing.size());
    m_pInfoProgress->m_nCurrent = 0;
    if (f && f->exists()) m_pInfoProgress->Open(f->handle());
    // 5.
    bool stored = false;
    for (size_t i = 0; i < missing.size(); ++i) {
        CGenProgress& progress = *m_pInfoProgress;
        // 5.1. A "no" goes on with this movie.
        if (progress.exists()) progress.Step();
        if (progress.m_bCancelled) {
            // Keys pressed during a download must not answer the question that follows.
            DiscardKeys();
            if (f && f->PopMessage("@Do you want stop the download?", 4) == 1) break;
            progress.m_bCancelled = false;
        }
        // 5.2.
        progress.m_nCurrent = static_cast<int>(i) + 1;
        CMovieData& movie = *missing[i];
        const std::string title = movie.GetValue("Title");
        // Without a title there is nothing to search for, but the movie still counts in the
        // progress.
        if (title.empty()) continue;
        progress.m_sText2 = title;
        if (progress.exists()) progress.Repaint();
        // 5.3., 5.4.
        plat::xml::Document doc;
        search(title, doc);
        const plat::xml::Node root = doc.documentElement();
        // Only the first DVD element is used, as no one is there to choose between several hits.
        const plat::xml::Node dvd = root ? root.firstChildElement("DVD") : plat::xml::Node();
        if (!dvd) continue;
        std::unique_ptr<CMovieData> result = MakeOnlineResult(dvd.xml(), 0);
        SaveOnlineInfo(movie, *result);
        stored = true;
    }
    // 6.
    if (m_pInfoProgress->exists()) m_pInfoProgress->DestroyWindow();
    m_pInfoProgress.reset();
    // The cache is written once, after the loop, and so also covers the movies stored before the
    // user stopped it.
    if (stored) SaveCache(MoviesCacheFile());
}
