// The movie library's keyboard input (title search, online lookup, filter value, new movie,
// information edits, file title, catalogue password) and the play application command.
#include <sys/statvfs.h>
#include <fcntl.h>
#include <stdio.h>

#include <QDate>
#include <QLocale>
#include <QString>
#include <algorithm>

#include "app/details.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "media/movieprovider.h"
#include "plat/base/file.h"
#include "plat/base/log.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/ui/messages.h"
#include "plat/xml/dom.h"
#include "plat/xml/writer.h"
#include "store/catalogs.h"
#include "store/filenames.h"

namespace {

// A date typed in the user's format: the locale's short and long forms, the short form with
// a four-digit year, and year-month-day.
bool ParseUserDate(const std::string& text, int& year, int& month, int& day) {
    // Tries the formats in turn and takes the first that fits; the outputs are set only on
    // success. The form with four-digit years comes before the short one, so a year typed in full
    // is read as such.
    const QLocale locale = QLocale::system();
    const QString typed = QString::fromStdString(plat::trim(text));
    const QString shortFormat = locale.dateFormat(QLocale::ShortFormat);
    QString longYears = shortFormat;
    // For example "dd.MM.yy" becomes "dd.MM.yyyy"; a format that already has four digits is left
    // alone.
    if (!longYears.contains(QStringLiteral("yyyy"))) longYears.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    QDate date;
    for (const QString& format : {longYears, shortFormat, locale.dateFormat(QLocale::LongFormat), QStringLiteral("yyyy-MM-dd")}) {
        date = locale.toDate(typed, format);
        if (date.isValid()) {
            // Two-digit years name the years from 1930 to 2029.
            if (format == shortFormat && format != longYears && date.year() < 1930) date = date.addYears(100);
            break;
        }
    }
    if (!date.isValid()) return false;
    year = date.year();
    month = date.month();
    day = date.day();
    return true;
}

// A copy for the frame's selection: information text, image and files.
std::unique_ptr<CMovieData> SelectionCopy(const CMovieData& movie) {
    auto copy = std::make_unique<CMovieData>();
    copy->SetInfoText(std::string(movie.InfoText()));
    copy->SetImage(std::string(movie.Image()));
    copy->Files() = movie.Files();
    return copy;
}

}  // namespace

void CMoviesDataProvider::HandToFrame(const CMovieData& movie) {
    // The frame gets a record of its own and takes it over through release(), so later changes to
    // the movie do not reach it until it is handed over again.
    if (CMainFrame* f = MoviesFrame()) f->SetSelectedRecord(SelectionCopy(movie).release());
}

// Mode -1 serves only the title search, which is input kind 0. Mode 0 carries out the other kinds,
// chosen by the m_nInputKind set when the keyboard was opened; any other mode is ignored.
void CMoviesDataProvider::OnSearch(std::string_view sText, int nMode) {
    const std::string text(sText);
    if (nMode == -1) {
        if (m_nInputKind == 0) SearchTitle(text);
        return;
    }
    if (nMode != 0) return;
    switch (m_nInputKind) {
    case 1: LookUpOnline(text); break;
    case 2: {
        m_sFilterValue = text;
        ApplyFilter();
        ResetListPlace();
        if (CMainFrame* f = MoviesFrame())
            for (const auto& details : f->m_arDetails)
                if (details && details->exists()) details->invalidate();
        break;
    }
    case 3: AddMovie(text); break;
    case 4: case 5: case 6: case 8: case 9: case 10: case 11: case 14: case 15: EditInfo(m_nInputKind, text); break;
    case 12: RenameFile(text); break;
    case 13:
        // The same password would only load the same list again.
        if (text == m_sCatPassword) break;
        m_nCatIndex = -1;
        m_sCatPassword = text;
        // m_arShown holds plain pointers to the movies owned by m_arMovies, so it is emptied
        // first.
        m_arShown.clear();
        m_arMovies.clear();
        InitData();
        break;
    default: break;
    }
}

// Jumps to the first shown movie in which some typed word begins some title word, whatever the
// case. One hit is enough: "ring two" finds "The Ring" through RING, although TWO matches nothing.
// Without a match the selection stays where it is.
void CMoviesDataProvider::SearchTitle(const std::string& text) {
    static constexpr std::string_view kCuts = "_-,.:; ";
    const std::vector<std::string> words = plat::splitAny(plat::toUpper(text), kCuts, false);
    if (words.empty()) return;
    for (size_t i = 0; i < m_arShown.size(); ++i) {
        const std::vector<std::string> titleWords = plat::splitAny(plat::toUpper(m_arShown[i]->GetValue("Title")), kCuts, false);
        const bool match = std::any_of(words.begin(), words.end(), [&](const std::string& w) {
            return std::any_of(titleWords.begin(), titleWords.end(), [&](const std::string& t) { return t.starts_with(w); });
        });
        if (!match) continue;
        m_nCurMovie = static_cast<int>(i);
        CMainFrame* f = MoviesFrame();
        if (CViewListWnd* list = f ? f->m_pViewList.get() : nullptr) {
            int columns = 1;
            if (list->exists() && list->m_nCellWidth > 0) columns = std::max(1, list->clientRect().width() / list->m_nCellWidth);
            list->m_nCurIndex = static_cast<int>(i);
            // Row and column follow from the position: with 3 columns, movie 7 is in row 2, column
            // 1.
            list->m_nTopRow = static_cast<int>(i) / columns;
            list->m_nCursorRow = 0;
            list->m_nCursorCol = static_cast<int>(i) % columns;
        }
        RepaintList();
        return;
    }
}

// Replaces the result list with one record for each DVD element found. If no search is available
// the old results stay, and the results view opens in either case.
void CMoviesDataProvider::LookUpOnline(const std::string& text) {
    m_sEditText = text;
    CMainFrame* f = MoviesFrame();
    // Without the copy library (or its export) no search is made.
    const auto online = OnlineSearch();
    std::function<void(plat::xml::Document&)> search;
    // Captures by reference, which is fine only because it is called before this method returns.
    if (online) search = [&](plat::xml::Document& doc) { online(text, doc); };
    if (search) {
        plat::xml::Document doc;
        std::optional<plat::WaitCursor> wait;
        if (f) wait.emplace();
        ShowWait("Downloading Info...");
        search(doc);
        m_arResults.RemoveAll();
        int i = 0;
        // The running number goes with each result to the cover download, so it matches the
        // position in the list.
        if (const plat::xml::Node root = doc.documentElement())
            for (const plat::xml::Node& dvd : root.childElements("DVD")) m_arResults.push_back(MakeOnlineResult(dvd.xml(), i++));
        CloseWait();
    }
    if (f) f->InitMoviesView("_movie_imdb_res_");
}

// The path returned may name several folders joined by ';', which ChooseSaveBase takes apart. It
// is empty when there is no video catalogue.
std::string CMoviesDataProvider::CatalogFolders() {
    const CCatModules* modules = MovieCatalogs();
    const CCatModule* mod = modules ? modules->Find(CCatModule::modVideos) : nullptr;
    if (!mod || mod->m_arCatalogs.empty()) return {};
    // An index outside the list, such as the -1 set by a password change, falls back to the first
    // catalogue, and the frame is told so that both agree.
    if (m_nCatIndex < 0 || static_cast<size_t>(m_nCatIndex) >= mod->m_arCatalogs.size()) {
        m_nCatIndex = 0;
        SetFrameCatIndex(0);
    }
    return mod->m_arCatalogs[static_cast<size_t>(m_nCatIndex)].m_sPath;
}

bool CMoviesDataProvider::AddMovie(const std::string& text) {
    // 1. A name that is empty or only points at a folder ("." or "..") makes no movie.
    const std::string name = MovieFileTitle(text);
    if (name.empty()) return false;
    // 2.
    const std::string folders = CatalogFolders();
    const std::string base = ChooseSaveBase(folders);
    // Covers both a missing catalogue and a menu left without a choice, as ChooseSaveBase returns
    // an empty string for each.
    if (base.empty()) return false;
    // 3.
    const std::string folder = base + "/" + name;
    if (plat::fileExists(folder) || plat::folderExists(folder)) {
        ShowMessage("@This Title Already Exists!");
        return false;
    }
    // 4. The typed title goes into the information text escaped, so any title reads back.
    if (!plat::makeFolders(folder)) return false;
    const std::string infoFile = folder + "/" + name + ".dvdinf";
    if (!plat::readFile(infoFile))
        plat::writeFileAtomic(infoFile, "<DVD><Title>" + plat::xml::escape(text) + "</Title></DVD>");
    // 5.-7.
    auto movie = std::make_unique<CMovieData>();
    movie->SetCatFolder(base);
    movie->SetInfoFile(infoFile);
    ReadMovieInfo(folder + "/" + name, *movie);
    ListNewMovie(std::move(movie));
    return true;
}

void CMoviesDataProvider::ShowMessage(const std::string& text) {
    if (CMainFrame* f = MoviesFrame()) f->PopMessage(text, 0);
}

// Changes one field of the current movie in its information file and then loads the movie from
// that file. The edit is made in a separate document, so a failure before or during the write
// leaves the record in memory as it was.
bool CMoviesDataProvider::EditInfo(int kind, std::string text) {
    // 1.
    if (kind == 5) {
        int y = 0, m = 0, d = 0;
        if (!ParseUserDate(text, y, m, d)) {
            ShowMessage("@Bad Date Format!");
            return false;
        }
        // Dates are stored in one form whatever the user's format, for example 2024-03-05.
        text = plat::strprintf("%04d-%02d-%02d", y, m, d);
    }
    // 2.
    CMovieData* movie = ShownMovie(m_nCurMovie);
    if (!movie) return false;
    // 3.
    std::string info = plat::trim(movie->InfoText());
    if (info.empty()) info = "<DVD></DVD>";
    std::string infoFile = plat::trim(movie->InfoFile());
    if (infoFile.empty()) {
        // A movie without an information file gets one named after its title, in a folder of that
        // name below its catalogue folder.
        const std::string title = MakeValidFileName(movie->Title());
        infoFile = std::string(movie->CatFolder()) + "/" + title + "/" + title + ".dvdinf";
    }
    // 4.
    plat::xml::Document doc;
    if (!doc.loadXml(info)) return false;
    plat::xml::Node root = doc.documentElement();
    if (!root) return false;
    // 5.
    auto child = [&](plat::xml::Node parent, std::string_view name) {
        plat::xml::Node n = parent.firstChildElement(name);
        return n ? n : parent.appendChild(doc.createElement(name));
    };
    if (kind == 14 || kind == 15) {
        child(child(root, "Review"), kind == 14 ? "ReviewFilm" : "ReviewVideo").setText(text);
    } else if (kind == 10) {
        // The whole list is replaced: "Drama,Crime" leaves exactly two Genre elements, whatever
        // was there before.
        if (plat::xml::Node old = root.firstChildElement("Genres")) root.removeChild(old);
        plat::xml::Node genres = doc.createElement("Genres");
        for (const std::string& piece : plat::split(text, ',', false)) genres.appendElement("Genre").setText(piece);
        root.appendChild(genres);
    } else {
        static const std::pair<int, const char*> kFields[] = {{4, "Title"},     {5, "Released"},   {6, "Location"},
                                                              {8, "Rating"},    {9, "RunningTime"}, {11, "Overview"}};
        const auto* field = std::find_if(std::begin(kFields), std::end(kFields), [&](const auto& e) { return e.first == kind; });
        if (field == std::end(kFields)) return false;
        child(root, field->second).setText(text);
    }
    // 6.
    const plat::xml::Node first = doc.node().firstChild();
    if (!first || first.type() != plat::xml::NodeType::ProcessingInstruction)
        doc.insertBefore(doc.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"ISO-8859-1\""), root);
    // 7.
    std::string bytes;
    // The file is written first, because the next step reads the record back from it.
    if (!doc.saveToString(bytes) || !plat::writeFileAtomic(infoFile, bytes)) return false;
    ReadMovieInfo(infoFile, *movie);
    SaveCache(MoviesCacheFile());
    HandToFrame(*movie);
    return true;
}

bool CMoviesDataProvider::RenameFile(const std::string& text) {
    // 1.
    const std::string title = plat::trim(text);
    CMovieData* movie = ShownMovie(m_nCurMovie);
    CMainFrame* f = MoviesFrame();
    // In the file list the view's index counts files, not movies; the movie itself comes from
    // m_nCurMovie.
    const int item = f && f->m_pViewList ? f->m_pViewList->m_nCurIndex : 0;
    if (!movie || item < 0 || static_cast<size_t>(item) >= movie->Files().size()) return false;
    CDVDFileRec& file = movie->Files()[static_cast<size_t>(item)];
    // 2.
    const std::string oldPath = file.m_sPath;
    const size_t slash = oldPath.find_last_of('/');
    const size_t dot = oldPath.find_last_of('.');
    if (slash == std::string::npos || dot == std::string::npos) return false;
    const std::string folder = oldPath.substr(0, slash);
    // The extension is kept, so typing "Ring" for "/films/a/cd1.avi" gives "/films/a/Ring.avi".
    const std::string ext = oldPath.substr(dot + 1);
    // 3.
    const std::string name = plat::trim(MakeValidFileName(title));
    if (name.empty()) return false;
    // 4. Another file of that name stays as it is.
    const std::string newPath = folder + "/" + name + "." + ext;
    if (newPath == oldPath) return false;
    // RENAME_NOREPLACE makes the system refuse an existing target within the rename itself, so no
    // file can appear between a check and the rename.
    if (::renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) != 0) {
        if (f) f->LogMessage(plat::strprintf("Movies: cannot rename \"%s\" to \"%s\"", oldPath.c_str(), newPath.c_str()));
        return false;
    }
    // 5.
    file.m_sPath = newPath;
    // The selection stores paths, so it has to follow the rename; the search runs from the end and
    // changes only the last matching entry.
    for (auto it = m_arFileSel.rbegin(); it != m_arFileSel.rend(); ++it)
        if (*it == oldPath) {
            *it = newPath;
            break;
        }
    // Comes after the path change, so that the frame's copy holds the new name.
    HandToFrame(*movie);
    RepaintList();
    SaveCache(MoviesCacheFile());
    return true;
}

bool CMoviesDataProvider::OnAppCommand(plat::WindowHandle, plat::LParam lParam, int) {
    // The command sits in bits 16 to 27; the mask removes the four bits above, which name the
    // input device. So 0x802E0000 gives 0x02E.
    const int code = static_cast<int>((static_cast<uint64_t>(lParam) >> 16) & 0xFFF);
    if (code != plat::APPCOMMAND_MEDIA_PLAY) return false;
    CMainFrame* f = MoviesFrame();
    // 1. A player that plays takes the key itself.
    if (f) {
        const plat::WindowHandle player = f->GetPlayerWindow();
        if (player != plat::kNoWindow && plat::isWindow(player) && plat::isWindowVisible(player) && f->m_bPlayerActive) {
            // The message is posted on with its original lParam, so the player can decode the same
            // command.
            plat::postMessage(player, plat::WM_APPCOMMAND, 0, lParam);
            if (plat::Window* w = plat::Window::fromHandle(player)) w->setFocus();
            return true;
        }
    }
    // 2.-4.
    if (m_nListMode == kFiles) {
        OnCommand("_movie_play_", -1);
        return true;
    }
    if (m_nListMode != kMovies) return false;
    // The list's cursor may have moved since m_nCurMovie was last set, so it is taken over before
    // the movie is looked up.
    if (f && f->m_pViewList) m_nCurMovie = f->m_pViewList->m_nCurIndex;
    // An earlier choice of files must not carry over into playing the whole movie.
    m_arFileSel.clear();
    // The frame receives the movie before the play command is issued, so its selected record is
    // already the current one.
    if (CMovieData* movie = ShownMovie(m_nCurMovie)) HandToFrame(*movie);
    OnCommand("_movie_play_all_", -1);
    return true;
}
