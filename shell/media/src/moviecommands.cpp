// The movie library's keys and command words: the letter jump, opening a movie, marking files
// to play, the Movie Tools, filter value, genre, catalogue and DVD menus, deleting movies and
// files, stepping to the next or previous movie and stopping the player.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <optional>

#include "app/details.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "media/movieprovider.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/dialog/common.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "skin/htpcmenu.h"
#include "skin/srchkeyboard.h"
#include "store/catalogs.h"

namespace {

using MenuLines = std::vector<std::pair<int, std::string>>;

// Media stop and media play as application commands.
constexpr plat::LParam kMediaStop = 0xD0000;
// As in a WM_APPCOMMAND lParam, the command number sits in the high word: 0xD0000 >> 16 is 13 and
// 0x2E0000 >> 16 is 46.
constexpr plat::LParam kMediaPlay = 0x2E0000;

// Whether a movie is a DVD: its first file is a VIDEO_TS.IFO.
bool IsDVDMovie(const CMovieData& movie) {
    // The emptiness test has to come first, since front() on an empty file list is undefined. The
    // name is matched in any letter case and anywhere in the path.
    return !movie.Files().empty() && plat::toUpper(movie.Files().front().m_sPath).find("VIDEO_TS.IFO") != std::string::npos;
}

// A path without its trailing separators, by its real location where it exists.
std::string RealFolder(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // realpath allocates its result, which is freed here once copied. For a path that does not
    // exist it returns null, and the path stays as stripped above: "/films/new/" gives
    // "/films/new", while "/" keeps its only character.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        path = real;
        free(real);
    }
    return path;
}

// Inserts value before the first larger entry (ignoring case) unless an equal one is there.
void InsertOnce(std::vector<std::string>& values, const std::string& value) {
    // Relies on the list being sorted already, which holds when it is filled through this function
    // alone. With "Action" and "Drama" present, "comedy" stops at "Drama" and goes before it,
    // while "drama" is dropped and the first spelling stays. A value larger than all the others is
    // inserted at the end.
    const auto at = std::find_if(values.begin(), values.end(), [&](const std::string& v) { return plat::icompare(v, value) >= 0; });
    if (at != values.end() && plat::icompare(*at, value) == 0) return;
    values.insert(at, value);
}

// The text inputs of the Movie Tools menu: id, pending input kind, keyboard title, the
// information field the edit text comes from (none: empty, "*": the current file's name) and
// the design text the edit box is placed over (none: inside the keyboard; "*": the whole
// "moviedesc" view, else the first text of "moviedesc1" holding that variable).
struct TextInput {
    int id;
    int kind;
    const char* title;
    const char* field;
    const char* place;
};
// StartTextInput looks entries up by id, so their order does not matter, and an id without an
// entry opens no keyboard. An entry with no field needs no current movie.
constexpr TextInput kTextInputs[] = {
    {CMoviesDataProvider::kToolAddTitle, 3, "@Add Movie Title", nullptr, nullptr},
    {CMoviesDataProvider::kToolEditTitle, 4, "@Edit Movie Title", "Title", nullptr},
    {CMoviesDataProvider::kToolFileTitle, 12, "@Edit File Title", "*", nullptr},
    {CMoviesDataProvider::kToolLocation, 6, "@Edit Movie Location", "Location", "[%Location%]"},
    {CMoviesDataProvider::kToolOverview, 11, "@Edit Movie Overview", "Overview", "*"},
    {CMoviesDataProvider::kToolRating, 8, "@Edit Movie Rating", "Rating", "[%Rating%]"},
    {CMoviesDataProvider::kToolTime, 9, "@Edit Movie Time", "RunningTime", "[%RunningTime%]"},
    {CMoviesDataProvider::kToolDate, 5, "@Edit Movie Date", "Released", "[%Released%]"},
    {CMoviesDataProvider::kToolGenre, 10, "@Edit Movie Genre", "Genres/Genre", "[%Genres/Genre%]"},
    {CMoviesDataProvider::kToolReviewFilm, 14, "@Edit Movie Review Rating", "Review/ReviewFilm", "[%Review/ReviewFilm%]"},
    {CMoviesDataProvider::kToolReviewVideo, 15, "@Edit Video Review Rating", "Review/ReviewVideo", "[%Review/ReviewVideo%]"},
};

// The rectangle of the first text of the panel, or of its details panels, whose template
// holds the variable.
std::optional<plat::Rect> TextShowing(const _CViewPanel& view, std::string_view variable) {
    auto find = [&](const std::vector<_CTextStyle>& texts) -> std::optional<plat::Rect> {
        for (const _CTextStyle& t : texts)
            if (t.m_sText.find(variable) != std::string::npos) return t.m_rcItem;
        return std::nullopt;
    };
    // The panel's own texts win over those of its details panels, and within one panel the first
    // match wins.
    if (auto rc = find(view.m_texts)) return rc;
    for (const _CBasicPanelStyle& details : view.m_details)
        if (auto rc = find(details.m_texts)) return rc;
    return std::nullopt;
}

}  // namespace

// --- keys --------------------------------------------------------------------------------------

int CMoviesDataProvider::ListCurrentItem() const {
    // Gives -1 without a frame or a list window, so callers have to check the item before they
    // index with it.
    CMainFrame* f = MoviesFrame();
    const CViewListWnd* list = f ? f->m_pViewList.get() : nullptr;
    return list ? list->m_nCurIndex : -1;
}

// Returning true takes the key; false lets it go on to other handling. The order of the tests
// matters: Backspace comes before the check for a valid row, and what follows that check can rely
// on current being a row of the list.
bool CMoviesDataProvider::OnKey(uint32_t nKey, int) {
    try {
        CMainFrame* f = MoviesFrame();
        CViewListWnd* list = f ? f->m_pViewList.get() : nullptr;
        const bool ctrl = plat::isKeyDown(plat::VK_CONTROL), shift = plat::isKeyDown(plat::VK_SHIFT);
        const int current = list ? list->m_nCurIndex : -1;
        // Keeps the scroll position and the cursor cell in the provider, so they outlast the
        // switch to another view. A refresh or a change of catalogue sets them back to 0.
        auto savePlace = [&] {
            if (!list) return;
            m_nSavedTop = list->m_nTopRow;
            m_nSavedRow = list->m_nCursorRow;
            m_nSavedCol = list->m_nCursorCol;
        };
        // Backspace leaves the movie list also when it is empty: the list window hands every
        // key of an empty list to the provider, and only the keys it does not take go on.
        if (nKey == plat::VK_BACK && m_nListMode == kMovies) {
            // The place and the settings are stored first because the key, not taken here, goes on
            // and leaves the list.
            savePlace();
            SaveSettings();
            return false;
        }
        // With no list or an empty one (current is -1 or past the end), the key is swallowed.
        if (current < 0 || current >= GetDataCount(-1)) return true;

        // The letter jump: the next title that starts with the letter, from the top when the
        // letter comes before the current title's, else after the current one, wrapping.
        if (m_nListMode == kMovies && !ctrl && !shift && nKey >= 'A' && nKey <= 'Z') {
            const int n = static_cast<int>(m_arShown.size());
            const char letter = static_cast<char>(nKey);
            // An untitled movie yields '\0', which matches no letter and sorts before all of them,
            // so a jump from such a movie searches forward.
            auto initial = [&](int i) {
                const std::string title = m_arShown[static_cast<size_t>(i)]->FormatText("[%Title%]", i);
                return title.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
            };
            int hit = -1;
            // Titles are taken to be in ascending order here: from a title in M, the letter C is
            // looked for only above the cursor, and the cursor stays when there is none. Pressing
            // M again goes to the other branch and so steps through the M titles.
            if (letter < initial(current)) {
                for (int i = 0; i < current && hit < 0; ++i)
                    if (initial(i) == letter) hit = i;
            } else {
                // Starting at 1 and stopping before n visits every movie except the current one.
                // With n = 5 and current = 3 the order is 4, 0, 1, 2.
                for (int k = 1; k < n && hit < 0; ++k) {
                    const int i = (current + k) % n;
                    if (initial(i) == letter) hit = i;
                }
            }
            if (hit >= 0) {
                m_nCurMovie = hit;
                if (list) {
                    // The hit's row becomes the top row of the list. With 3 columns, hit 7 gives
                    // top row 2, cursor row 0 and column 1, and 2 * 3 + 1 is 7 again, so the four
                    // values agree. Without a window or a cell width one column is assumed, which
                    // also avoids a division by zero.
                    int columns = 1;
                    if (list->exists() && list->m_nCellWidth > 0) columns = std::max(1, list->clientRect().width() / list->m_nCellWidth);
                    list->m_nCurIndex = hit;
                    list->m_nTopRow = hit / columns;
                    list->m_nCursorRow = 0;
                    list->m_nCursorCol = hit % columns;
                    if (list->exists()) list->invalidate();
                }
            }
            // The letter counts as taken even when no title starts with it.
            return true;
        }

        if (nKey == plat::VK_RETURN) {
            if (m_nListMode == kResults) return true;
            if (m_nListMode == kFiles) {
                if (!m_bQueueMode) return OnCommand("_movie_play_", -1);
                if (CDVDFileRec* file = CurrentFile(current)) {
                    // Return toggles the mark of the file at the cursor. Marks are kept as paths
                    // in the order they were made, and a file unmarked and marked again moves to
                    // the end.
                    const auto at = std::find(m_arFileSel.begin(), m_arFileSel.end(), file->m_sPath);
                    if (at != m_arFileSel.end()) m_arFileSel.erase(at);
                    else m_arFileSel.push_back(file->m_sPath);
                }
                if (list && list->exists()) list->invalidate();
                return true;
            }
            // The place is saved while the list window still shows the movies, before the view
            // changes to the files. The marks are emptied because they belong to the movie opened
            // before.
            m_nCurMovie = current;
            savePlace();
            m_nListMode = kFiles;
            m_arFileSel.clear();
            FireEvent(209, CurrentMovie());
            if (f) f->InitMoviesView("_movie_files_");
            return true;
        }

        // Ctrl+Shift+P acts as the media play command. It gets this far because the letter jump
        // above ignores keys pressed with Ctrl or Shift.
        if (nKey == 'P' && ctrl && shift) return OnAppCommand(plat::kNoWindow, kMediaPlay, -1);
        return false;
    } catch (const std::exception& e) {
        // No exception leaves the key handler: it is logged where a frame exists, and the key then
        // counts as not taken.
        if (CMainFrame* f = MoviesFrame()) f->LogMessage(std::string("Movies: key: ") + e.what());
        return false;
    } catch (...) {
        return false;
    }
}

// --- command words -----------------------------------------------------------------------------

bool CMoviesDataProvider::OnCommand(std::string_view sCommand, int) {
    // The word is lower-cased once, so every comparison below ignores the caller's letter case.
    // The tests run in order, and cmd may be replaced on the way; a word that nothing takes
    // returns false at the end.
    try {
        std::string cmd = plat::toLower(sCommand);
        CMainFrame* f = MoviesFrame();
        CViewListWnd* list = f ? f->m_pViewList.get() : nullptr;
        auto invalidateList = [&] {
            if (list && list->exists()) list->invalidate();
        };
        // These two go on to the words below: a tools choice can hand over to one.
        if (cmd == "_movie_clear_") {
            m_arFileSel.clear();
            invalidateList();
        }
        if (cmd == "_movie_tools_") {
            const int chosen = RunMovieMenu("@Movie Tools", ToolsMenuLines(), 0);
            // RunToolChoice either finishes the work itself and returns an empty string, or names
            // a command to carry on with. For "Add Movie Info" cmd becomes "_movie_info_" and
            // meets the tests below as if it had been sent directly.
            const std::string next = RunToolChoice(chosen);
            if (!next.empty()) cmd = next;
        }
        if (cmd == "_movie_filter_val_") {
            ChooseFilterValue();
            return false;
        }
        if (cmd == "_movies_refresh_") {
            // The cached pictures are released while the movies that hold their names still exist;
            // both lists are emptied right after.
            for (const auto& movie : m_arMovies)
                if (f && !movie->Image().empty()) f->ReleaseCachedImage(movie->Image());
            m_arShown.clear();
            m_arMovies.clear();
            // The cache file has to go before InitData runs, otherwise the old list could be read
            // back from it.
            plat::removeFile(MoviesCacheFile());
            m_nSavedTop = m_nSavedRow = m_nSavedCol = 0;
            InitData();
            return false;
        }
        if (cmd == "_movie_dvd_tools_") {
            DVDToolsMenu();
            return false;
        }
        if (cmd == "_movie_dvd_copy_") {
            BackupDVD();
            return false;
        }
        // Turns queue mode on when the current movie has files, then replaces the marks with all
        // its files in their order. Outside queue mode a movie without files leaves the marks
        // alone; in queue mode it empties them.
        auto selectAll = [&] {
            CMovieData* movie = CurrentMovie();
            if (movie && !movie->Files().empty()) m_bQueueMode = 1;
            if (!m_bQueueMode) return;
            m_arFileSel.clear();
            if (movie)
                for (const CDVDFileRec& file : movie->Files()) m_arFileSel.push_back(file.m_sPath);
            invalidateList();
        };
        if (cmd == "_movie_select_all_") {
            selectAll();
            return false;
        }
        // OnInfoCommand reports through its result whether it took the word and through answer
        // what to return, so an answer of false is still passed on and ends the chain.
        if (bool answer = false; OnInfoCommand(cmd, answer)) return answer;
        // The result is inverted: false once the menu had catalogues to offer, even when it was
        // cancelled, and true when there was nothing to choose from.
        if (cmd == "_movie_catalog_") return !ChooseCatalogMenu();
        if (cmd == "_movie_search_") {
            m_nInputKind = 0;
            OpenKeyboard(nullptr, {}, 0);
            return false;
        }
        if (cmd == "_movie_play_all_") {
            // The marks are set before playback starts, so PlayMovie finds the whole movie marked.
            selectAll();
            PlayMovie();
            return true;
        }
        if (cmd == "_movie_stop_") {
            const plat::WindowHandle player = f ? f->GetPlayerWindow() : plat::kNoWindow;
            // The stop is posted, not sent, so this returns before the player has acted on it. A
            // hidden or closed player window gets nothing, yet the word still counts as handled.
            if (player != plat::kNoWindow && plat::isWindow(player) && plat::isWindowVisible(player))
                plat::postMessage(player, plat::WM_APPCOMMAND, 0, kMediaStop);
            return true;
        }
        if (cmd == "_movie_play_") {
            PlayMovie();
            return true;
        }
        if (cmd == "_movie_details_") {
            const int item = ListCurrentItem();
            if (!ShownMovie(item)) return false;
            m_nCurMovie = item;
            FireEvent(209, CurrentMovie());
            if (f) f->InitMoviesView("_movie_files_");
            return false;
        }
        if (cmd == "_movie_genre_") {
            ChooseGenre();
            return false;
        }
        if (cmd == "_movie_next_" || cmd == "_movie_prev_") {
            StepMovie(cmd == "_movie_next_" ? 1 : -1);
            return false;
        }
    } catch (const std::exception& e) {
        if (CMainFrame* f = MoviesFrame()) f->LogMessage("Movies: command " + std::string(sCommand) + ": " + e.what());
    }
    return false;
}

// --- menus -------------------------------------------------------------------------------------

int CMoviesDataProvider::RunMovieMenu(const std::string& title, const MenuLines& lines, int preselected) {
    CMainFrame* f = MoviesFrame();
    if (!f || lines.empty()) return -1;
    const CViewListWnd* list = f->m_pViewList.get();
    const plat::WindowHandle owner = list && list->exists() ? list->handle() : plat::kNoWindow;
    // The preselection is a position among the lines, not a line id, and is clamped to the lines
    // there are; the check above for an empty menu keeps the clamp's upper bound from falling
    // below 0. Callers get back the id of the chosen line, and a negative value means no choice.
    return f->RunChoiceMenu(title, lines, std::clamp(preselected, 0, static_cast<int>(lines.size()) - 1), owner);
}

MenuLines CMoviesDataProvider::ToolsMenuLines() {
    if (m_nListMode == kMovies)
        return {{kToolGetAllInfo, "@Get All Missing Movie Info"},
                {kToolGetInfo, "@Add Movie Info"},
                {kToolAddTitle, "@Add Movie Title"},
                {kToolDeleteMovie, "@Delete Movie"},
                {kToolPassword, "@Set Catalog Password"}};
    // Outside the movie list the menu follows the current movie. File lines appear only when it
    // has files and is no DVD, and the location line only when it has none or there is no current
    // movie.
    CMovieData* movie = CurrentMovie();
    const bool files = movie && !movie->Files().empty();
    MenuLines lines = {{kToolGetInfo, "@Get Movie Info"}, {kToolEditTitle, "@Edit Movie Title"}};
    // The files flag is tested first because movie may be null; the flag is true only with a
    // movie.
    if (files && !IsDVDMovie(*movie)) {
        lines.emplace_back(kToolFileTitle, "@Edit File Title");
        lines.emplace_back(kToolDeleteFiles, "@Delete Selected Files");
    }
    lines.insert(lines.end(), {{kToolImport, "@Import Movie Files"},
                               {kToolDate, "@Edit Movie Date"},
                               {kToolGenre, "@Edit Movie Genre"},
                               {kToolReviewFilm, "@Edit Movie Review Rate"},
                               {kToolReviewVideo, "@Edit Video Review Rate"},
                               {kToolRating, "@Edit Movie Rating"},
                               {kToolTime, "@Edit Movie Time"},
                               {kToolOverview, "@Edit Movie Overview"}});
    if (!files) lines.emplace_back(kToolLocation, "@Edit Movie Location");
    return lines;
}

// Runs the chosen tool and returns the command word OnCommand should go on with, or an empty
// string when nothing is left to do. Both deletions need an answer of 1 to their question first.
std::string CMoviesDataProvider::RunToolChoice(int id) {
    CMainFrame* f = MoviesFrame();
    switch (id) {
    case kToolImport:
        if (f) f->InitImportView(0, -1);
        return {};
    case kToolGetInfo: return "_movie_info_";
    case kToolDeleteFiles:
        if (f && f->PopMessage("@Are you sure you want to delete these files?", 4) == 1) DeleteSelectedFiles();
        return {};
    case kToolDeleteMovie:
        if (f && f->PopMessage("@Are you sure you want to delete the selected movie and files ?", 4) == 1) DeleteMovie();
        return {};
    case kToolPassword:
        m_nInputKind = 13;
        OpenKeyboard("@Set Catalog Password", {}, 1);
        return {};
    case kToolGetAllInfo:
        if (f && f->exists()) {
            f->invalidate();
            f->update();
            plat::Message m;
            // Handles all waiting messages, so the window is up to date before the fetch of all
            // missing information begins. Handlers run inside this loop and may change the
            // provider's state.
            while (plat::peekMessage(m, plat::kNoWindow, 0, 0, true)) {
                plat::translateMessage(m);
                plat::dispatchMessage(m);
            }
        }
        return "_movie_info_all_";
    // A cancelled menu ends here too: its id of -1 is not in the input table, so StartTextInput
    // returns at once.
    default: StartTextInput(id); return {};
    }
}

void CMoviesDataProvider::StartTextInput(int id) {
    const auto* input = std::find_if(std::begin(kTextInputs), std::end(kTextInputs), [&](const TextInput& t) { return t.id == id; });
    if (input == std::end(kTextInputs)) return;
    std::string text;
    if (input->field) {
        CMovieData* movie = CurrentMovie();
        if (!movie) return;
        // The "*" field edits the name of the file at the list's cursor, so besides a current
        // movie it needs a file there. Each early return leaves the pending input kind and text as
        // they were.
        if (std::string_view(input->field) == "*") {
            const int item = ListCurrentItem();
            CDVDFileRec* file = CurrentFile(item);
            if (!file) return;
            text = file->FormatText("[%filename%]", item);
        } else {
            text = movie->GetValue(input->field);
        }
    }
    // The starting text and the input kind are stored before the keyboard opens, as the kind tells
    // what the entered text is for.
    m_sEditText = text;
    m_nInputKind = input->kind;
    OpenKeyboard(input->title, m_sEditText, 0, input->place);
}

// Puts the keyboard's edit box over the design text that shows the value. False means no box was
// made here: no place asked for, view or variable not in the design, an empty rectangle, or a
// failed creation.
bool CMoviesDataProvider::PlaceKeyboardEdit(CGenSearch& keyboard, const char* place, plat::Window& over) {
    CMainFrame* f = MoviesFrame();
    if (!place || !f) return false;
    const bool overview = std::string_view(place) == "*";
    _CViewPanel* view = f->FindView(overview ? "moviedesc" : "moviedesc1");
    if (!view) return false;
    // The overview covers its whole panel; for the other inputs only the rectangle of the text
    // holding the variable is used.
    const std::optional<plat::Rect> rc = overview ? std::optional<plat::Rect>(view->m_rcItem) : TextShowing(*view, place);
    if (!rc || rc->width() <= 0 || rc->height() <= 0) return false;
    const uint32_t style = plat::WS_CHILD | plat::WS_BORDER | plat::WS_VISIBLE |
                           (overview ? plat::ES_MULTILINE | plat::ES_AUTOVSCROLL : plat::ES_AUTOHSCROLL);
    // The box is a child of the window beneath, not of the keyboard, so the design rectangle is
    // taken in that window's client coordinates.
    if (!keyboard.m_edit.create(over, 110, "", *rc, style)) return false;
    keyboard.m_edit.setText(keyboard.m_sText);
    return true;
}

void CMoviesDataProvider::OpenKeyboard(const char* title, const std::string& text, int mode, const char* place) {
    // An open keyboard window is destroyed before its object is replaced, so two are not on screen
    // at once. The new object is made even when there is no frame window to show it over.
    if (m_pKeyboard && m_pKeyboard->exists()) m_pKeyboard->DestroyWindow();
    m_pKeyboard = std::make_shared<CGenSearch>(title, text.empty() ? nullptr : text.c_str(), mode);
    CMainFrame* f = MoviesFrame();
    if (!f || !f->exists()) return;
    plat::Window* over = f;
    for (const auto& details : f->m_arDetails)
        if (details && details->exists()) {
            // The first details window that exists is covered; without one the keyboard lies over
            // the frame.
            over = details.get();
            break;
        }
    // The edit box over the design text that shows the value, in the information window.
    PlaceKeyboardEdit(*m_pKeyboard, place, *over);
    if (!m_pKeyboard->CreateEx(0, over->windowRect(), f->handle())) return;
    m_pKeyboard->show(plat::SW_SHOW);
    m_pKeyboard->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    // Focus is given last, when the keyboard is shown and on top, so typing goes straight to the
    // edit box.
    if (m_pKeyboard->m_edit.exists()) m_pKeyboard->m_edit.setFocus();
}

std::vector<std::string> CMoviesDataProvider::FilterMenuValues(std::string_view filterId) {
    std::vector<std::string> values;
    for (const auto& movie : m_arMovies) {
        // Movies without files are left out unless all movies are shown, so the menu offers no
        // value that only they carry.
        if (!m_bShowAll && !movie->HasFiles()) continue;
        for (const std::string& v : FilterValues(*movie, filterId))
            if (!v.empty()) InsertOnce(values, v);
    }
    return values;
}

void CMoviesDataProvider::ChooseFilterValue() {
    const std::vector<std::string> values = FilterMenuValues(m_sFilterId);
    MenuLines lines = {{0, "@All"}};
    int pre = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        lines.emplace_back(static_cast<int>(i) + 1, values[i]);
        if (values[i] == m_sFilterValue) pre = static_cast<int>(i) + 1;
    }
    const int chosen = RunMovieMenu(m_sFilterCaption, lines, pre);
    if (chosen < 0 || static_cast<size_t>(chosen) > values.size()) return;
    // An empty filter value stands for "All". The return above has already left the filter
    // untouched for a cancelled menu.
    m_sFilterValue = chosen == 0 ? std::string() : values[static_cast<size_t>(chosen) - 1];
    ApplyFilter();
    ResetListPlace();
    if (CMainFrame* f = MoviesFrame())
        for (const auto& details : f->m_arDetails)
            if (details && details->exists()) details->invalidate();
}

void CMoviesDataProvider::ChooseGenre() {
    // Every genre of the catalogue; a choice shows the movies of that genre, as the genre
    // filter does.
    std::vector<std::string> genres;
    // Unlike FilterMenuValues, this also counts movies without files, whatever m_bShowAll says.
    for (const auto& movie : m_arMovies)
        for (const std::string& g : FilterValues(*movie, "_movie_flt_genre_"))
            if (!g.empty()) InsertOnce(genres, g);
    MenuLines lines = {{0, "@All"}};
    for (size_t i = 0; i < genres.size(); ++i) lines.emplace_back(static_cast<int>(i) + 1, genres[i]);
    const int chosen = RunMovieMenu("@Genre", lines, 0);
    if (chosen < 0 || static_cast<size_t>(chosen) > genres.size()) return;
    // The id, caption and value are replaced together, and only after a valid choice, so the
    // filter menu opened next offers genres under the matching caption.
    m_sFilterId = "_movie_flt_genre_";
    m_sFilterCaption = PickListText("_movie_filter_", m_sFilterId).value_or("Genre");
    m_sFilterValue = chosen == 0 ? std::string() : genres[static_cast<size_t>(chosen) - 1];
    ApplyFilter();
    ResetListPlace();
    if (CMainFrame* f = MoviesFrame())
        for (const auto& details : f->m_arDetails)
            if (details && details->exists()) details->invalidate();
}

// Returns false only when there is no video module or no catalogue to list; a cancelled menu
// returns true and changes nothing.
bool CMoviesDataProvider::ChooseCatalogMenu() {
    const CCatModules* modules = MovieCatalogs();
    const CCatModule* mod = modules ? modules->Find(CCatModule::modVideos) : nullptr;
    if (!mod) return false;
    MenuLines lines;
    int pre = 0;
    for (size_t i = 0; i < mod->m_arCatalogs.size(); ++i) {
        const CCatRec& cat = mod->m_arCatalogs[i];
        // A protected catalogue is listed only while the password entered matches its own. Ids are
        // therefore built from the catalogue's index, not its line: with the second of three
        // hidden, the lines have ids 1 and 3, and choosing 3 gives index 2. The preselection uses
        // the line count instead, since it is a position.
        if (cat.m_bProtected && cat.m_sPassword != m_sCatPassword) continue;
        if (static_cast<int>(i) == m_nCatIndex) pre = static_cast<int>(lines.size());
        lines.emplace_back(static_cast<int>(i) + 1, cat.m_sName);
    }
    if (lines.empty()) return false;
    const int chosen = RunMovieMenu("@Catalog", lines, pre);
    if (chosen <= 0) return true;
    CMainFrame* f = MoviesFrame();
    m_nCatIndex = chosen - 1;
    SetFrameCatIndex(m_nCatIndex);
    // Painted at once, so the closed menu does not stay on screen while InitData loads the new
    // catalogue.
    if (f && f->exists()) {
        f->invalidate();
        f->update();
    }
    // The saved place and the list's cursor belong to the old catalogue and could lie past the end
    // of the new one.
    m_nSavedTop = m_nSavedRow = m_nSavedCol = 0;
    CViewListWnd* list = f ? f->m_pViewList.get() : nullptr;
    if (list) list->m_nCurIndex = list->m_nTopRow = list->m_nCursorRow = list->m_nCursorCol = 0;
    m_arShown.clear();
    m_arMovies.clear();
    plat::Window* info = nullptr;
    if (f && !f->m_arDetails.empty() && f->m_arDetails[0] && f->m_arDetails[0]->exists() && f->m_arDetails[0]->isVisible())
        info = f->m_arDetails[0].get();
    if (info) info->invalidate();
    InitData();
    // An empty catalogue leaves no row to work with, so the focus goes to the information window
    // if that is visible.
    if (list && list->exists() && GetDataCount(-1) > 0) list->setFocus();
    else if (info) info->setFocus();
    return true;
}

void CMoviesDataProvider::DVDToolsMenu() {
    MenuLines lines = {{1, "@Backup DVD"}};
    if (CMovieData* movie = CurrentMovie(); movie && IsDVDMovie(*movie)) lines.emplace_back(2, "@Run IfoUpdate for Region Free");
    const int chosen = RunMovieMenu("@Movie Tools", lines, 0);
    // Redraws the area the menu covered before the chosen tool starts its work.
    if (CMainFrame* f = MoviesFrame(); f && f->exists()) {
        f->invalidate();
        f->update();
    }
    if (chosen == 1) BackupDVD();
    else if (chosen == 2) RunIfoUpdate();
}

// --- deleting ----------------------------------------------------------------------------------

bool CMoviesDataProvider::HoldsCatalogFolder(const std::string& folder) const {
    // Tells whether deleting the folder would take a catalogue folder with it, being the same
    // folder or one above it. Both sides go through RealFolder, so symbolic links and trailing
    // slashes do not hide a match.
    const std::string mine = RealFolder(folder);
    const CCatModules* modules = MovieCatalogs();
    if (!modules) return false;
    for (const auto& mod : *modules) {
        if (!mod || mod->m_nModule != CCatModule::modVideos) continue;
        for (const CCatRec& cat : mod->m_arCatalogs)
            for (const std::string& piece : plat::split(cat.m_sPath, ';', false)) {
                // A catalogue path may list several folders separated by semicolons; blank pieces,
                // as after a trailing semicolon, are skipped.
                if (plat::trim(piece).empty()) continue;
                const std::string catFolder = RealFolder(plat::trim(piece));
                // The character after the common start must be a slash: for the catalogue
                // "/m/films", "/m" matches but "/m/fi" does not. The root needs its own case
                // because its slash is already part of the common start.
                if (catFolder == mine || (catFolder.size() > mine.size() && catFolder.starts_with(mine) &&
                                          (mine == "/" || catFolder[mine.size()] == '/')))
                    return true;
            }
    }
    return false;
}

bool CMoviesDataProvider::DeleteMovie() {
    const int item = ListCurrentItem();
    CMovieData* movie = ShownMovie(item);
    if (!movie) return false;
    const std::string infoFile(movie->InfoFile());
    const size_t cut = infoFile.find_last_of("/\\");
    // The movie's folder is known only from its information file, so without one, or without a
    // folder in its path, nothing is deleted.
    if (infoFile.empty() || cut == std::string::npos) return false;
    const std::string folder = infoFile.substr(0, cut);
    CMainFrame* f = MoviesFrame();
    {
        std::optional<plat::WaitCursor> wait;
        if (f) wait.emplace();
        ShowWait("Removing...");
        // This check decides how much goes: a folder of the movie's own is emptied and removed,
        // while one that is or contains a catalogue folder loses only this movie's files and
        // information file.
        if (HoldsCatalogFolder(folder)) {
            // The other movies of the catalogue stay: only this one's files go.
            for (const CDVDFileRec& file : movie->Files()) plat::removeFile(file.m_sPath);
            plat::removeFile(infoFile);
        } else {
            DeleteFolderContents(folder);
            ::rmdir(folder.c_str());
        }
        CloseWait();
    }
    // The movie itself leaves both lists (movies of the same information file stay listed).
    m_arShown.erase(m_arShown.begin() + item);
    // Found by object, not by path, so another movie with the same information file is not removed
    // in its place. The movie pointer must not be used after this erase.
    const auto owned = std::find_if(m_arMovies.begin(), m_arMovies.end(), [&](const auto& m) { return m.get() == movie; });
    if (owned != m_arMovies.end()) m_arMovies.erase(owned);
    if (m_nCurMovie >= static_cast<int>(m_arShown.size())) m_nCurMovie = std::max(0, static_cast<int>(m_arShown.size()) - 1);
    // The list window's place stays inside the shorter list.
    if (CViewListWnd* list = f ? f->m_pViewList.get() : nullptr) {
        if (list->m_nCurIndex >= static_cast<int>(m_arShown.size())) {
            --list->m_nCurIndex;
            if (list->m_nCursorCol > 0) --list->m_nCursorCol;
            else if (list->m_nTopRow > 0) --list->m_nTopRow;
            else if (list->m_nCursorRow > 0) --list->m_nCursorRow;
        }
        // Deleting the only movie takes the index from 0 to -1 above; it goes back to 0 for the
        // empty list.
        if (list->m_nCurIndex < 0) list->m_nCurIndex = 0;
    }
    RepaintList();
    // The cache is written again so that the deleted movie does not come back from it.
    SaveCache(MoviesCacheFile());
    return true;
}

// Deletes the marked files, or the file at the list's cursor when none is marked, both from disk
// and from the movie's file list.
bool CMoviesDataProvider::DeleteSelectedFiles() {
    CMovieData* movie = CurrentMovie();
    if (!movie) return false;
    auto removeLast = [&](const std::string& path) {
        for (auto it = movie->Files().rbegin(); it != movie->Files().rend(); ++it)
            if (it->m_sPath == path) {
                // std::next(it).base() is the forward iterator to the element it refers to. The
                // return has to follow at once, since the erase invalidates the iterators of the
                // loop; one entry goes per marked path.
                movie->Files().erase(std::next(it).base());
                return;
            }
    };
    if (!m_arFileSel.empty()) {
        for (const std::string& path : m_arFileSel) {
            plat::removeFile(path);
            removeLast(path);
        }
        // The queue holds no file that is gone.
        m_arFileSel.clear();
    } else {
        const int item = ListCurrentItem();
        CDVDFileRec* file = CurrentFile(item);
        if (!file) return false;
        plat::removeFile(file->m_sPath);
        // The cursor's row doubles as the index into the file list, so this holds only while the
        // list window shows this movie's files.
        movie->Files().erase(movie->Files().begin() + item);
    }
    HandToFrame(*movie);
    CMainFrame* f = MoviesFrame();
    if (CViewListWnd* list = f ? f->m_pViewList.get() : nullptr) {
        // The cursor moves to the new last file when it would lie past the end, or to 0 when no
        // file is left.
        if (list->m_nCurIndex >= static_cast<int>(movie->Files().size()))
            list->m_nCurIndex = std::max(0, static_cast<int>(movie->Files().size()) - 1);
        if (list->exists()) list->invalidate();
    }
    SaveCache(MoviesCacheFile());
    return true;
}

// --- next and previous movie -------------------------------------------------------------------

void CMoviesDataProvider::StepMovie(int step) {
    const int to = m_nCurMovie + step;
    // Stepping does not wrap: at either end of the shown list nothing changes. The check also
    // keeps m_nCurMovie on a real entry for CurrentMovie below.
    if (to < 0 || to >= static_cast<int>(m_arShown.size())) return;
    m_nCurMovie = to;
    // Marks are paths of the movie just left and must not carry over to the next.
    m_arFileSel.clear();
    CMovieData* movie = CurrentMovie();
    HandToFrame(*movie);
    CMainFrame* f = MoviesFrame();
    if (!f) return;
    _CViewPanel* view = f->m_pCurrentView;
    const bool info = !f->m_arDetails.empty() && f->m_arDetails[0] && f->m_arDetails[0]->exists();
    if (!movie->Files().empty()) {
        // A movie without files has its list window deleted further down, so stepping on from it
        // may have to build the list anew.
        if (!f->m_pViewList) {
            f->m_pViewList = std::make_unique<CViewListWnd>(this, f);
            f->m_pViewList->m_nViewId = 11;
            // m_pListWnd is a plain pointer to the window m_pViewList owns, so it has to be set
            // whenever that one is replaced.
            f->m_pListWnd = f->m_pViewList.get();
        }
        CViewListWnd* list = f->m_pViewList.get();
        if (!list->exists() && view && f->exists()) {
            f->ShowListWindow(view);
            // With the information window open, the focus is set on it after the list appears, so
            // stepping on with the keys continues from there.
            if (info) f->m_arDetails[0]->setFocus();
        }
        // The new movie's files start at the first row, as the old cursor could lie past their
        // end.
        list->m_nCurIndex = list->m_nTopRow = list->m_nCursorRow = list->m_nCursorCol = 0;
        if (list->exists()) {
            list->show(plat::SW_SHOW);
            list->invalidate();
        }
    } else {
        f->DeleteListWindow();
    }
    if (info && view) {
        // The menu again, its lines' command words as the new movie makes them.
        int sel = 0, top = 0;
        if (f->m_pMenuWnd) {
            // The selected and first visible line are read before BuildMainMenu replaces the menu,
            // then handed to it so the menu keeps its place.
            sel = f->m_pMenuWnd->m_nSel;
            top = f->m_pMenuWnd->m_nFirst;
        }
        // Leaves out a line whose pick list names a function for which the frame now has no state
        // command; lines without a pick list or function stay.
        f->m_skipMenuLine = [f](const _CMenuLine& line) {
            return line.m_pPickList && !line.m_pPickList->m_sFunction.empty() &&
                   f->GetStateCommand(line.m_pPickList->m_sFunction).empty();
        };
        f->BuildMainMenu(view, nullptr, true, true, sel, top);
        // Reset right after, so the condition applies to this one rebuild and not to menus built
        // later.
        f->m_skipMenuLine = nullptr;
    }
}
