// The movie library's keys and command words over a frame with its list window: the letter
// jump, opening a movie and marking its files, the Movie Tools menu per kind of movie and its
// text inputs, deleting movies and files on disk, the filter value, genre, catalogue and DVD
// menus, stepping between movies and stopping the player.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "frame_fixture.h"
#include "media/movieprovider.h"
#include "ndxui/messages.h"
#include "ndx_test.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "skin/htpcmenu.h"
#include "skin/srchkeyboard.h"
#include "store/catalogs.h"

namespace {

using Names = std::vector<std::string>;
using Ids = std::vector<int>;

// An empty folder of the test's own.
std::string TestRoot(const char* name) {
    const std::string root = plat::joinPath(ndx::test::home(), name);
    plat::removeTree(root);
    EXPECT_TRUE(plat::makeFolders(root));
    return root;
}

// A frame whose menus and questions the test answers; each menu is kept.
class CommandsFrame : public frame_test::TestFrame {
public:
    struct Menu {
        std::string title;
        Ids ids;
        Names texts;
        int preselected = 0;
        plat::WindowHandle owner = plat::kNoWindow;
    };
    int RunChoiceMenu(const std::string& title, const std::vector<std::pair<int, std::string>>& items, int preselected,
                      plat::WindowHandle owner, int) override {
        Menu m{title, {}, {}, preselected, owner};
        for (const auto& [id, text] : items) {
            m.ids.push_back(id);
            m.texts.push_back(text);
        }
        menus.push_back(std::move(m));
        if (choices.empty()) return -1;
        const int id = choices.front();
        choices.pop_front();
        return id;
    }
    int PopMessage(const std::string& text, int flags, plat::WindowHandle = plat::kNoWindow) override {
        messages.push_back(text);
        if (flags != 4) return 1;
        if (answers.empty()) return 0;
        const int yes = answers.front();
        answers.pop_front();
        return yes;
    }
    std::vector<Menu> menus;
    std::deque<int> choices;
    std::deque<int> answers;
};

// A window that keeps the application commands and keys it gets.
class Sink : public plat::Window {
public:
    Sink() {
        plat::CreateParams cp;
        cp.className = "NuvadexMovieSink";
        cp.style = plat::WS_POPUP;
        cp.rect = {0, 0, 40, 40};
        create(cp);
        onMessage(plat::WM_APPCOMMAND, [this](plat::WParam, plat::LParam l) {
            got.push_back("command " + std::to_string((l >> 16) & 0xFFF));
            return plat::LResult(1);
        });
        onMessage(plat::WM_KEYDOWN, [this](plat::WParam w, plat::LParam) {
            got.push_back("key " + std::to_string(w));
            return plat::LResult(0);
        });
    }
    // Posts a key and runs the messages until it arrived: what was posted before it is in.
    bool Settle() {
        const std::string marker = "key " + std::to_string(plat::VK_F1);
        plat::postMessage(handle(), plat::WM_KEYDOWN, plat::VK_F1, 0);
        const auto r = plat::runUntil([&] { return std::find(got.begin(), got.end(), marker) != got.end(); },
                                      plat::LoopOptions{.filter = {}, .timeoutMs = 20000, .pollMs = 0});
        got.erase(std::remove(got.begin(), got.end(), marker), got.end());
        return r == plat::LoopResult::Done;
    }
    Names got;
};

class MovieCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ndx::test::ensureUi());
        app_.m_bWindowMode = false;
        app_.m_rcFrame = {0, 0, 640, 480};
        ASSERT_TRUE(frame_test::CreateFrameWindow(f_, app_.m_rcFrame));
        f_.show(plat::SW_SHOW);
        auto provider = std::make_unique<CMoviesDataProvider>(0);
        p_ = provider.get();
        f_.m_pMoviesProvider = std::move(provider);
        f_.m_pCurProvider = p_;
        p_->m_pFrame = &f_;
        p_->m_pCatalogs = &cats_;
        p_->m_sDataFolder = root_ + "/data";
        p_->m_sFilterId = "_movie_flt_genre_";
        p_->m_sFilterCaption = "Genre";
        p_->m_sFilterValue.clear();
        p_->m_nSortType = CMoviesDataProvider::kSortTitle;
        p_->m_bSortAscending = 1;
        p_->m_bShowAll = 1;
        p_->m_bQueueMode = 1;
        p_->m_events = [this](int module, int event, const std::vector<CParamValue>& values) {
            std::string name;
            for (const CParamValue& v : values)
                if (v.m_sName == "movieName") name = v.m_sValue;
            events_.push_back(std::to_string(module) + "/" + std::to_string(event) + " " + name);
            return false;
        };
        f_.m_pViewList = std::make_unique<CViewListWnd>(p_, &f_);
        ASSERT_TRUE(f_.m_pViewList->Create(f_.handle(), {0, 0, 400, 300}));
        f_.m_pListWnd = f_.m_pViewList.get();
    }
    void TearDown() override {
        if (p_->m_pKeyboard && p_->m_pKeyboard->exists()) p_->m_pKeyboard->DestroyWindow();
        p_->m_pKeyboard.reset();
        f_.m_pViewList.reset();
        f_.m_pListWnd = nullptr;
        f_.m_pCurProvider = nullptr;
        f_.m_pSelRecord.reset();
        f_.m_pMoviesProvider.reset();
        frame_test::DestroyFrameWindows(f_);
    }

    // A catalogue of the Movies module (folders joined by ";").
    void Catalogue(const std::string& name, const std::string& folders, const std::string& password = {}) {
        if (cats_.empty() || cats_.back()->m_nModule != CCatModule::modVideos) {
            auto mod = std::make_unique<CCatModule>();
            mod->m_nModule = CCatModule::modVideos;
            cats_.push_back(std::move(mod));
        }
        CCatRec c;
        c.m_sName = name;
        c.m_sPath = folders;
        c.m_bProtected = !password.empty();
        c.m_sPassword = password;
        cats_.back()->m_arCatalogs.push_back(std::move(c));
    }
    // The frame reads the design (written into the test's design folder) and the Movies
    // module's catalogue "Films" is the test's films folder.
    void DesignAndFilms(const std::string& xml) {
        const std::string design = File("design/movies.xml", xml);
        f_.m_sDataFolder = root_ + "/data";
        f_.m_sDesignFolder = root_ + "/design";
        f_.ReadDesignFile(design, false);
        Catalogue("Films", root_ + "/films");
    }
    std::string File(const std::string& rel, const std::string& text = "x") {
        const std::string path = root_ + "/" + rel;
        plat::makeFolders(plat::parentPath(path));
        EXPECT_TRUE(plat::writeFileAtomic(path, text));
        return path;
    }
    static std::string Info(const std::string& title, const Names& genres = {}) {
        std::string info = "<DVD><Title>" + title + "</Title><Genres>";
        for (const std::string& g : genres) info += "<Genre>" + g + "</Genre>";
        return info + "</Genres><Rating>PG</Rating><RunningTime>97</RunningTime><Location>Shelf 2</Location>"
                      "<Overview>Long story</Overview><Review><ReviewFilm>4</ReviewFilm><ReviewVideo>3</ReviewVideo></Review></DVD>";
    }
    // A movie in memory: its title, genres and files.
    void Add(const std::string& title, const Names& genres = {}, const Names& files = {}) {
        auto m = std::make_unique<CMovieData>();
        m->SetTitle(title);
        m->SetInfoText(Info(title, genres));
        m->MakeGenreTag(m->InfoText());
        for (const std::string& file : files) {
            CDVDFileRec r;
            r.m_sPath = file;
            m->Files().push_back(r);
        }
        CMoviesDataProvider::InsertSorted(std::move(m), CMoviesDataProvider::kSortTitle, true, p_->m_arMovies);
        p_->ApplyFilter();
    }
    Names Shown() const {
        Names t;
        for (CMovieData* m : p_->m_arShown) t.push_back(m->GetValue("Title"));
        return t;
    }
    int IndexOf(const std::string& title) const {
        for (size_t i = 0; i < p_->m_arShown.size(); ++i)
            if (p_->m_arShown[i]->GetValue("Title") == title) return static_cast<int>(i);
        return -1;
    }
    void Current(int index) {
        CViewListWnd& w = *f_.m_pViewList;
        w.m_nCurIndex = index;
        w.m_nTopRow = w.m_nCursorRow = w.m_nCursorCol = 0;
    }
    // Opens the movie's files (Enter on it in the movie list).
    void Open(const std::string& title) {
        p_->m_nListMode = CMoviesDataProvider::kMovies;
        Current(IndexOf(title));
        ASSERT_TRUE(p_->OnKey(plat::VK_RETURN, -1));
        ASSERT_EQ(p_->m_nListMode, CMoviesDataProvider::kFiles);
    }
    Names Files(const std::string& title) const {
        Names files;
        const int i = IndexOf(title);
        if (i >= 0)
            for (const CDVDFileRec& r : p_->m_arShown[static_cast<size_t>(i)]->Files()) files.push_back(r.m_sPath);
        return files;
    }
    const CommandsFrame::Menu& LastMenu() const {
        static const CommandsFrame::Menu none;
        return f_.menus.empty() ? none : f_.menus.back();
    }

    std::string root_ = TestRoot("moviecommands");
    CKetTVPVRApp app_;
    CommandsFrame f_;
    CCatModules cats_;
    CMoviesDataProvider* p_ = nullptr;
    Names events_;
};

TEST_F(MovieCommands, LetterJumpWrapsAndPlacesTheList) {
    for (const char* t : {"Alien", "Amadeus", "Brazil", "eraserhead", "Matrix", "Memento", "Shining", "Solaris"}) Add(t);
    ASSERT_EQ(Shown(), (Names{"Alien", "Amadeus", "Brazil", "eraserhead", "Matrix", "Memento", "Shining", "Solaris"}));
    struct Case {
        const char* from;
        char key;
        const char* to;  // the movie the cursor ends on
    };
    const Case cases[] = {
        {"Shining", 'M', "Matrix"},      // before the current letter: searched from the top
        {"Matrix", 'B', "Brazil"},
        {"Alien", 'A', "Amadeus"},       // the same letter: after the current one
        {"Amadeus", 'A', "Alien"},       // wraps to the top
        {"Memento", 'M', "Matrix"},      // wraps past the end and the other letters
        {"Solaris", 'S', "Shining"},
        {"Brazil", 'E', "eraserhead"},   // letters compared upper-cased
        {"Brazil", 'Z', "Brazil"},       // no title with the letter: the cursor stays
        {"Alien", 'L', "Alien"},         // after the current letter, none to the end and round
    };
    f_.m_pViewList->m_nCellWidth = 100;  // 400 pixels wide: four columns
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + c.key);
        Current(IndexOf(c.from));
        EXPECT_TRUE(p_->OnKey(static_cast<uint32_t>(c.key), -1));
        const int to = IndexOf(c.to);
        EXPECT_EQ(f_.m_pViewList->m_nCurIndex, to);
        if (std::string(c.from) != c.to) {
            EXPECT_EQ(p_->m_nCurMovie, to);
            EXPECT_EQ(f_.m_pViewList->m_nTopRow, to / 4);
            EXPECT_EQ(f_.m_pViewList->m_nCursorCol, to % 4);
            EXPECT_EQ(f_.m_pViewList->m_nCursorRow, 0);
        }
    }
    // In a list not in title order (sorted by date), a letter before the current title's
    // is looked for above the cursor only.
    p_->m_arShown = {p_->m_arShown[6], p_->m_arShown[4], p_->m_arShown[7], p_->m_arShown[5]};
    ASSERT_EQ(Shown(), (Names{"Shining", "Matrix", "Solaris", "Memento"}));
    Current(2);
    EXPECT_TRUE(p_->OnKey('M', -1));
    EXPECT_EQ(f_.m_pViewList->m_nCurIndex, 1);
    EXPECT_TRUE(p_->OnKey('S', -1));
    EXPECT_EQ(f_.m_pViewList->m_nCurIndex, 2);
    p_->ApplyFilter();

    // In a movie's file list letters are not the jump's.
    p_->m_nListMode = CMoviesDataProvider::kFiles;
    p_->m_nCurMovie = IndexOf("Alien");
    Add("Alien 2", {}, {"/m/a.avi"});
    p_->m_nCurMovie = IndexOf("Alien 2");
    Current(0);
    EXPECT_FALSE(p_->OnKey('B', -1));
    EXPECT_EQ(f_.m_pViewList->m_nCurIndex, 0);
}

TEST_F(MovieCommands, ModifiersStopTheLetterJumpAndCtrlShiftPPlays) {
    Add("Alien", {}, {"/m/a1.avi", "/m/a2.avi"});
    Add("Brazil", {}, {"/m/b1.avi", "/m/b2.avi"});
    struct KeysUp {
        ~KeysUp() {
            plat::setKeyDown(plat::VK_CONTROL, false);
            plat::setKeyDown(plat::VK_SHIFT, false);
        }
    } keysUp;
    for (uint32_t modifier : {plat::VK_CONTROL, plat::VK_SHIFT}) {
        SCOPED_TRACE(modifier);
        plat::setKeyDown(modifier, true);
        Current(0);
        EXPECT_FALSE(p_->OnKey('B', -1));
        EXPECT_EQ(f_.m_pViewList->m_nCurIndex, 0);
        plat::setKeyDown(modifier, false);
    }
    // Ctrl+Shift+P plays every file of the movie under the cursor.
    plat::setKeyDown(plat::VK_CONTROL, true);
    plat::setKeyDown(plat::VK_SHIFT, true);
    Current(1);
    EXPECT_TRUE(p_->OnKey('P', -1));
    EXPECT_EQ(p_->m_nCurMovie, 1);
    EXPECT_EQ(p_->m_arFileSel, (Names{"/m/b1.avi", "/m/b2.avi"}));
}

TEST_F(MovieCommands, AnEmptyListTakesEveryKeyButBackspace) {
    f_.m_pViewList->m_nTopRow = 2;
    f_.m_pViewList->m_nCursorRow = 1;
    f_.m_pViewList->m_nCursorCol = 3;
    for (uint32_t key : {uint32_t('A'), uint32_t(plat::VK_RETURN), uint32_t('P'), uint32_t(plat::VK_F1 + 1)}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(p_->OnKey(key, -1));
    }
    EXPECT_EQ(p_->m_nListMode, CMoviesDataProvider::kMovies);
    EXPECT_TRUE(events_.empty());
    // Backspace goes on to the frame, which leaves the view; the list's place is kept.
    EXPECT_FALSE(p_->OnKey(plat::VK_BACK, -1));
    EXPECT_EQ(p_->m_nSavedTop, 2);
    EXPECT_EQ(p_->m_nSavedRow, 1);
    EXPECT_EQ(p_->m_nSavedCol, 3);
}

TEST_F(MovieCommands, EnterOpensAMovieAndMarksItsFiles) {
    Add("Alien");
    Add("Brazil", {}, {"/m/b1.avi", "/m/b2.avi", "/m/b3.avi"});
    p_->m_arFileSel = {"/m/old.avi"};
    f_.m_pViewList->m_nTopRow = 0;
    Current(1);
    f_.m_pViewList->m_nCursorCol = 1;
    ASSERT_TRUE(p_->OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(p_->m_nListMode, CMoviesDataProvider::kFiles);
    EXPECT_EQ(p_->m_nCurMovie, 1);
    EXPECT_EQ(p_->m_nSavedCol, 1);
    EXPECT_TRUE(p_->m_arFileSel.empty());
    EXPECT_EQ(events_, (Names{"3/209 Brazil"}));

    // Queue mode: Enter marks and unmarks the file under the cursor, in the order marked.
    struct Step {
        int item;
        Names selection;
    };
    const Step steps[] = {{0, {"/m/b1.avi"}},
                          {2, {"/m/b1.avi", "/m/b3.avi"}},
                          {0, {"/m/b3.avi"}},
                          {1, {"/m/b3.avi", "/m/b2.avi"}},
                          {7, {"/m/b3.avi", "/m/b2.avi"}}};  // no such file: the key is taken, nothing marked
    for (const Step& s : steps) {
        SCOPED_TRACE(s.item);
        Current(s.item);
        EXPECT_TRUE(p_->OnKey(plat::VK_RETURN, -1));
        EXPECT_EQ(p_->m_arFileSel, s.selection);
    }
    // All files in their order; cleared again.
    EXPECT_FALSE(p_->OnCommand("_Movie_Select_All_", 0));
    EXPECT_EQ(p_->m_arFileSel, (Names{"/m/b1.avi", "/m/b2.avi", "/m/b3.avi"}));
    EXPECT_FALSE(p_->OnCommand("_movie_clear_", 0));
    EXPECT_TRUE(p_->m_arFileSel.empty());
    EXPECT_TRUE(p_->OnCommand("_movie_play_all_", 0));
    EXPECT_EQ(p_->m_arFileSel, (Names{"/m/b1.avi", "/m/b2.avi", "/m/b3.avi"}));

    // Without queue mode Enter plays and marks nothing; the search results take Enter.
    p_->m_arFileSel.clear();
    p_->m_bQueueMode = 0;
    Current(0);
    EXPECT_TRUE(p_->OnKey(plat::VK_RETURN, -1));
    EXPECT_TRUE(p_->m_arFileSel.empty());
    p_->m_nListMode = CMoviesDataProvider::kResults;
    p_->m_arResults.push_back(std::make_unique<CMovieData>());
    EXPECT_TRUE(p_->OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(p_->m_nListMode, CMoviesDataProvider::kResults);

    // "_movie_details_" opens the movie under the cursor too.
    p_->m_nListMode = CMoviesDataProvider::kMovies;
    Current(0);
    events_.clear();
    EXPECT_FALSE(p_->OnCommand("_movie_details_", 0));
    EXPECT_EQ(p_->m_nCurMovie, 0);
    EXPECT_EQ(events_, (Names{"3/209 Alien"}));
    // A cursor outside the list opens nothing.
    Current(5);
    EXPECT_FALSE(p_->OnCommand("_movie_details_", 0));
    EXPECT_EQ(p_->m_nCurMovie, 0);
    EXPECT_EQ(events_.size(), 1u);
}

TEST_F(MovieCommands, ToolsMenuPerKindOfMovie) {
    Add("Plain", {}, {"/m/p1.avi", "/m/p2.avi"});
    Add("Disc", {}, {"/m/Disc/VIDEO_TS/video_ts.ifo"});
    Add("Shelved");
    struct Case {
        const char* movie;  // null: the movie list
        Ids ids;
    };
    const Case cases[] = {
        {nullptr, {30, 4, 2, 20, 24}},
        {"Plain", {4, 3, 7, 8, 1, 13, 15, 25, 26, 11, 12, 10}},
        {"Disc", {4, 3, 1, 13, 15, 25, 26, 11, 12, 10}},
        {"Shelved", {4, 3, 1, 13, 15, 25, 26, 11, 12, 10, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie ? c.movie : "list");
        p_->m_nListMode = CMoviesDataProvider::kMovies;
        if (c.movie) Open(c.movie);
        f_.menus.clear();
        EXPECT_FALSE(p_->OnCommand("_movie_tools_", 0));
        ASSERT_EQ(f_.menus.size(), 1u);
        EXPECT_EQ(LastMenu().title, "@Movie Tools");
        EXPECT_EQ(LastMenu().ids, c.ids);
        EXPECT_EQ(LastMenu().owner, f_.m_pViewList->handle());
    }
    EXPECT_EQ(f_.menus.back().texts.front(), "@Get Movie Info");
    EXPECT_EQ(f_.menus.back().texts.back(), "@Edit Movie Location");

    // The DVD tools: the region tool only for a DVD.
    for (const auto& [movie, ids] : {std::pair<const char*, Ids>{"Plain", {1}}, {"Disc", {1, 2}}}) {
        SCOPED_TRACE(movie);
        Open(movie);
        EXPECT_FALSE(p_->OnCommand("_movie_dvd_tools_", 0));
        EXPECT_EQ(LastMenu().ids, ids);
        EXPECT_EQ(LastMenu().title, "@Movie Tools");
    }
    EXPECT_EQ(LastMenu().texts, (Names{"@Backup DVD", "@Run IfoUpdate for Region Free"}));
    // The backup, from the menu and by its own word, starts with the copyright question
    // (said no here).
    for (const char* word : {"_movie_dvd_tools_", "_movie_dvd_copy_"}) {
        SCOPED_TRACE(word);
        f_.messages.clear();
        f_.choices = {1};
        f_.answers = {0};
        EXPECT_FALSE(p_->OnCommand(word, 0));
        ASSERT_EQ(f_.messages.size(), 1u);
        EXPECT_NE(f_.messages[0].find("Do you want to backup this DVD ?"), std::string::npos);
    }
}

TEST_F(MovieCommands, ToolsTextInputsStartTheKeyboard) {
    Catalogue("Films", root_ + "/films");
    File("films/Brazil/brazil.avi");
    File("films/Brazil/brazil.dvdinf", Info("Brazil", {"Satire", "SciFi"}));
    p_->InitData();
    ASSERT_EQ(Shown(), (Names{"Brazil"}));
    Open("Brazil");
    CMovieData& movie = *p_->CurrentMovie();
    struct Case {
        int id;
        int kind;
        const char* title;  // as the keyboard shows it
        std::string text;
        int mode;
    };
    const Case cases[] = {
        {3, 4, "Edit Movie Title", "Brazil", 0},
        {7, 12, "Edit File Title", "brazil", 0},
        {9, 6, "Edit Movie Location", "Shelf 2", 0},
        {10, 11, "Edit Movie Overview", "Long story", 0},
        {11, 8, "Edit Movie Rating", "PG", 0},
        {12, 9, "Edit Movie Time", "97", 0},
        {13, 5, "Edit Movie Date", movie.GetValue("Released"), 0},
        {15, 10, "Edit Movie Genre", movie.GetValue("Genres/Genre"), 0},
        {25, 14, "Edit Movie Review Rating", movie.GetValue("Review/ReviewFilm"), 0},
        {26, 15, "Edit Video Review Rating", movie.GetValue("Review/ReviewVideo"), 0},
    };
    EXPECT_NE(movie.GetValue("Genres/Genre"), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Current(0);
        p_->m_nInputKind = -1;
        f_.choices = {c.id};
        EXPECT_FALSE(p_->OnCommand("_movie_tools_", 0));
        EXPECT_EQ(p_->m_nInputKind, c.kind);
        EXPECT_EQ(p_->m_sEditText, c.text);
        ASSERT_TRUE(p_->m_pKeyboard);
        EXPECT_EQ(p_->m_pKeyboard->m_sTitle, c.title);
        EXPECT_EQ(p_->m_pKeyboard->m_sText, c.text);
        EXPECT_EQ(p_->m_pKeyboard->m_nMode, c.mode);
        EXPECT_TRUE(p_->m_pKeyboard->exists());
        EXPECT_FALSE(p_->m_pKeyboard->m_bPlacedEdit) << "no design view shows the value";
    }
    // The typed text reaches the information file.
    f_.choices = {11};
    p_->OnCommand("_movie_tools_", 0);
    p_->OnSearch("R", 0);
    EXPECT_NE(plat::readFile(root_ + "/films/Brazil/brazil.dvdinf").value_or("").find("<Rating>R</Rating>"), std::string::npos);

    // The movie list's inputs: a new title, the catalogue password, the title search.
    p_->m_nListMode = CMoviesDataProvider::kMovies;
    f_.choices = {2};
    p_->OnCommand("_movie_tools_", 0);
    EXPECT_EQ(p_->m_nInputKind, 3);
    EXPECT_EQ(p_->m_pKeyboard->m_sTitle, "Add Movie Title");
    EXPECT_EQ(p_->m_pKeyboard->m_sText, "");
    f_.choices = {24};
    p_->OnCommand("_movie_tools_", 0);
    EXPECT_EQ(p_->m_nInputKind, 13);
    EXPECT_EQ(p_->m_pKeyboard->m_sTitle, "Set Catalog Password");
    EXPECT_EQ(p_->m_pKeyboard->m_nMode, 1);
    EXPECT_FALSE(p_->OnCommand("_movie_search_", 0));
    EXPECT_EQ(p_->m_nInputKind, 0);
    EXPECT_EQ(p_->m_pKeyboard->m_sTitle, "");
}

// With the design's views that show a movie's values, the edit box of a value's input lies
// over the text showing it (the overview's over the whole "moviedesc" view, several lines),
// in the window that shows the details; a value the design does not show, and the title,
// keep the edit box inside the keyboard. What is typed there is the input's text, and the
// box goes with the keyboard.
TEST_F(MovieCommands, ToolsInputsEditOverTheTextShowingTheValue) {
    DesignAndFilms(R"(<views>
  <view module="moviedesc" title="Overview"><details id="o"><text1 text="[%Overview%]"/></details></view>
  <view module="moviedesc1" title="Values">
    <details id="v"><text1 text="[%Title%]"/><text2 text="Rated [%Rating%]"/><text3 text="[%Location%]"/>
      <text4 text="[%Rating%] again"/><text5 text="[%Released%]"/></details>
  </view>
</views>)");
    _CViewPanel* overview = f_.FindView("moviedesc");
    _CViewPanel* values = f_.FindView("moviedesc1");
    ASSERT_TRUE(overview && values);
    ASSERT_EQ(values->m_details.size(), 1u);
    ASSERT_EQ(values->m_details[0].m_texts.size(), 5u);
    // Where the last layout put them; the release date's text was never laid out.
    overview->m_rcItem = {10, 10, 310, 130};
    const plat::Rect rating{20, 150, 220, 180}, location{20, 190, 220, 220};
    values->m_details[0].m_texts[1].m_rcItem = rating;
    values->m_details[0].m_texts[2].m_rcItem = location;
    values->m_details[0].m_texts[3].m_rcItem = {20, 230, 220, 260};
    values->m_details[0].m_texts[4].m_rcItem = {};

    File("films/Brazil/brazil.avi");
    File("films/Brazil/brazil.dvdinf", Info("Brazil"));
    p_->InitData();
    Open("Brazil");
    struct Case {
        int id;
        std::optional<plat::Rect> place;  // none: inside the keyboard
        bool lines;
        const char* text;
    };
    const Case cases[] = {
        {11, rating, false, "PG"},
        {9, location, false, "Shelf 2"},
        {10, plat::Rect{10, 10, 310, 130}, true, "Long story"},
        {13, std::nullopt, false, ""},
        {3, std::nullopt, false, "Brazil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        f_.choices = {c.id};
        EXPECT_FALSE(p_->OnCommand("_movie_tools_", 0));
        ASSERT_TRUE(p_->m_pKeyboard && p_->m_pKeyboard->exists());
        const CSrchEdit& edit = p_->m_pKeyboard->m_edit;
        ASSERT_TRUE(edit.exists());
        EXPECT_EQ(p_->m_pKeyboard->m_bPlacedEdit, c.place.has_value());
        if (c.place) {
            EXPECT_EQ(edit.rectInParent(), *c.place);
            EXPECT_EQ(plat::getParent(edit.handle()), f_.handle());
            EXPECT_EQ((edit.style() & plat::ES_MULTILINE) != 0, c.lines);
        } else {
            EXPECT_EQ(plat::getParent(edit.handle()), p_->m_pKeyboard->handle());
        }
        if (!std::string_view(c.text).empty()) {
            EXPECT_EQ(edit.text(), c.text);
        }
    }

    // Typed over the rating: the information file takes it and the box closes with the keyboard.
    f_.choices = {11};
    p_->OnCommand("_movie_tools_", 0);
    std::shared_ptr<CGenSearch> keyboard = p_->m_pKeyboard;
    ASSERT_TRUE(keyboard->m_bPlacedEdit);
    keyboard->m_edit.setText("R");
    keyboard->Accept();
    EXPECT_NE(plat::readFile(root_ + "/films/Brazil/brazil.dvdinf").value_or("").find("<Rating>R</Rating>"), std::string::npos);
    ASSERT_EQ(plat::runUntil([&] { return !keyboard->exists(); }, plat::LoopOptions{.filter = {}, .timeoutMs = 20000, .pollMs = 0}),
              plat::LoopResult::Done);
    EXPECT_FALSE(keyboard->m_edit.exists());
}

TEST_F(MovieCommands, DeleteMovieRemovesItsFolder) {
    Catalogue("Films", root_ + "/films");
    File("films/Alien/alien.avi");
    File("films/Alien/alien.dvdinf", Info("Alien"));
    File("films/Alien/Extras/making.avi");
    File("films/Brazil/brazil.avi");
    File("films/Brazil/brazil.dvdinf", Info("Brazil"));
    File("films/Crash/crash.avi");  // no information file
    p_->InitData();
    ASSERT_EQ(Shown(), (Names{"Alien", "Brazil", "Crash"}));
    // Said no: nothing goes.
    Current(0);
    f_.choices = {20};
    f_.answers = {0};
    p_->OnCommand("_movie_tools_", 0);
    EXPECT_EQ(f_.messages.back(), "@Are you sure you want to delete the selected movie and files ?");
    EXPECT_TRUE(plat::fileExists(root_ + "/films/Alien/alien.avi"));
    EXPECT_EQ(Shown().size(), 3u);
    // A movie without information file stays.
    Current(2);
    f_.choices = {20};
    f_.answers = {1};
    p_->OnCommand("_movie_tools_", 0);
    EXPECT_TRUE(plat::fileExists(root_ + "/films/Crash/crash.avi"));
    EXPECT_EQ(Shown().size(), 3u);
    // The last movie of the list: the cursor moves back with it.
    Current(2);
    f_.m_pViewList->m_nCursorCol = 2;
    std::swap(p_->m_arShown[0], p_->m_arShown[2]);  // Alien last
    f_.choices = {20};
    f_.answers = {1};
    p_->OnCommand("_movie_tools_", 0);
    EXPECT_FALSE(plat::folderExists(root_ + "/films/Alien"));
    EXPECT_TRUE(plat::fileExists(root_ + "/films/Brazil/brazil.avi"));
    EXPECT_EQ(Shown(), (Names{"Crash", "Brazil"}));
    EXPECT_EQ(p_->m_arMovies.size(), 2u);
    EXPECT_EQ(f_.m_pViewList->m_nCurIndex, 1);
    EXPECT_EQ(f_.m_pViewList->m_nCursorCol, 1);
    // The cache holds the shorter list.
    CMoviesDataProvider reread;
    ASSERT_TRUE(reread.LoadCache(p_->MoviesCacheFile()));
    EXPECT_EQ(reread.m_arMovies.size(), 2u);
}

TEST_F(MovieCommands, DeletingAMovieNeverEmptiesACatalogueFolder) {
    // The catalogue's own folder holds a movie (its information file and a file) beside the
    // folders of other movies; a second catalogue lies inside a movie's folder.
    Catalogue("Films", root_ + "/films");
    Catalogue("Extras", root_ + "/films/Brazil/Extras");
    File("films/films.dvdinf", Info("Loose"));
    File("films/loose.avi");
    File("films/Alien/alien.avi");
    File("films/Alien/alien.dvdinf", Info("Alien"));
    File("films/Brazil/brazil.avi");
    File("films/Brazil/brazil.dvdinf", Info("Brazil"));
    File("films/Brazil/Extras/Short/short.avi");
    File("films/Brazil/Extras/Short/short.dvdinf", Info("Short"));
    p_->InitData();
    ASSERT_EQ(Shown(), (Names{"Alien", "Brazil", "Loose", "Short"}));
    struct Case {
        const char* movie;
        Names gone, kept;
    };
    const Case cases[] = {
        {"Loose", {"films/loose.avi", "films/films.dvdinf"},
         {"films/Alien/alien.avi", "films/Alien/alien.dvdinf", "films/Brazil/brazil.avi", "films/Brazil/Extras/Short/short.avi"}},
        {"Brazil", {"films/Brazil/brazil.avi", "films/Brazil/brazil.dvdinf"},
         {"films/Brazil/Extras/Short/short.avi", "films/Brazil/Extras/Short/short.dvdinf", "films/Alien/alien.avi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie);
        p_->m_nListMode = CMoviesDataProvider::kMovies;
        Current(IndexOf(c.movie));
        f_.choices = {20};
        f_.answers = {1};
        p_->OnCommand("_movie_tools_", 0);
        for (const std::string& g : c.gone) EXPECT_FALSE(plat::fileExists(root_ + "/" + g)) << g;
        for (const std::string& k : c.kept) EXPECT_TRUE(plat::fileExists(root_ + "/" + k)) << k;
        EXPECT_EQ(IndexOf(c.movie), -1);
    }
    EXPECT_EQ(Shown(), (Names{"Alien", "Short"}));
    EXPECT_TRUE(plat::folderExists(root_ + "/films"));
}

TEST_F(MovieCommands, DeleteSelectedFiles) {
    Catalogue("Films", root_ + "/films");
    File("films/Heat/heat1.avi");
    File("films/Heat/heat2.avi");
    File("films/Heat/heat3.avi");
    File("films/Heat/heat.dvdinf", Info("Heat"));
    p_->InitData();
    Open("Heat");
    const Names files = Files("Heat");  // in the order the scan found them
    ASSERT_EQ(files.size(), 3u);
    const std::string a = files[0], b = files[1], c = files[2];
    // Said no.
    p_->m_arFileSel = {a, c};
    f_.choices = {8};
    f_.answers = {0};
    p_->OnCommand("_movie_tools_", 0);
    EXPECT_EQ(f_.messages.back(), "@Are you sure you want to delete these files?");
    EXPECT_EQ(Files("Heat"), files);
    // The marked files.
    f_.choices = {8};
    f_.answers = {1};
    p_->OnCommand("_movie_tools_", 0);
    EXPECT_EQ(Files("Heat"), (Names{b}));
    EXPECT_FALSE(plat::fileExists(a));
    EXPECT_FALSE(plat::fileExists(c));
    EXPECT_TRUE(plat::fileExists(b));
    EXPECT_TRUE(p_->m_arFileSel.empty());
    auto* selected = dynamic_cast<CMovieData*>(f_.m_pSelRecord.get());
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->Files().size(), 1u);
    // None marked: the file under the cursor.
    Current(0);
    f_.choices = {8};
    f_.answers = {1};
    p_->OnCommand("_movie_tools_", 0);
    EXPECT_TRUE(Files("Heat").empty());
    EXPECT_FALSE(plat::fileExists(b));
    CMoviesDataProvider reread;
    ASSERT_TRUE(reread.LoadCache(p_->MoviesCacheFile()));
    ASSERT_EQ(reread.m_arMovies.size(), 1u);
    EXPECT_TRUE(reread.m_arMovies[0]->Files().empty());
}

TEST_F(MovieCommands, FilterValueMenuListsEachValueOnceIgnoringCase) {
    Add("Alien", {"SciFi", "Horror"}, {"/m/a.avi"});
    Add("Brazil", {"scifi", "Satire"}, {"/m/b.avi"});
    Add("Crash", {"Drama", "HORROR"}, {"/m/c.avi"});
    Add("Shelved", {"Western"});
    struct Case {
        bool showAll;
        int choice;
        Names lines;
        std::string value;
        Names shown;
    };
    const Case cases[] = {
        {true, 5, {"@All", "Drama", "Horror", "Satire", "SciFi", "Western"}, "Western", {"Shelved"}},
        {false, 2, {"@All", "Drama", "Horror", "Satire", "SciFi"}, "Horror", {"Alien", "Crash"}},
        {true, 4, {"@All", "Drama", "Horror", "Satire", "SciFi", "Western"}, "SciFi", {"Alien", "Brazil"}},
        {true, 0, {"@All", "Drama", "Horror", "Satire", "SciFi", "Western"}, "", {"Alien", "Brazil", "Crash", "Shelved"}},
    };
    std::string before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        p_->m_bShowAll = c.showAll;
        const std::string was = p_->m_sFilterValue;
        Current(2);
        f_.m_pViewList->m_nTopRow = 1;
        f_.choices = {c.choice};
        EXPECT_FALSE(p_->OnCommand("_movie_filter_val_", 0));
        EXPECT_EQ(LastMenu().title, "Genre");
        EXPECT_EQ(LastMenu().texts, c.lines);
        EXPECT_EQ(LastMenu().ids.back(), static_cast<int>(c.lines.size()) - 1);
        // The value chosen before is preselected.
        const auto at = std::find(c.lines.begin(), c.lines.end(), was.empty() ? "@All" : was);
        EXPECT_EQ(LastMenu().preselected, at == c.lines.end() ? 0 : static_cast<int>(at - c.lines.begin()));
        EXPECT_EQ(p_->m_sFilterValue, c.value);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(f_.m_pViewList->m_nCurIndex, 0);
        EXPECT_EQ(f_.m_pViewList->m_nTopRow, 0);
    }
    // Cancelled: the filter stays.
    p_->m_sFilterValue = "Drama";
    p_->ApplyFilter();
    f_.choices.clear();
    p_->OnCommand("_movie_filter_val_", 0);
    EXPECT_EQ(p_->m_sFilterValue, "Drama");
    EXPECT_EQ(Shown(), (Names{"Crash"}));
    // Another filter's values come from its reader.
    p_->m_sFilterId = "_movie_flt_rate_";
    p_->m_sFilterCaption = "Rating";
    p_->m_sFilterValue.clear();
    f_.choices.clear();
    p_->OnCommand("_movie_filter_val_", 0);
    EXPECT_EQ(LastMenu().title, "Rating");
    EXPECT_EQ(LastMenu().texts, (Names{"@All", "PG"}));

    // The genre menu lists every genre once and shows the chosen one's movies.
    p_->m_bShowAll = true;
    f_.choices = {3};
    EXPECT_FALSE(p_->OnCommand("_movie_genre_", 0));
    EXPECT_EQ(LastMenu().title, "@Genre");
    EXPECT_EQ(LastMenu().texts, (Names{"@All", "Drama", "Horror", "Satire", "SciFi", "Western"}));
    EXPECT_EQ(p_->m_sFilterId, "_movie_flt_genre_");
    EXPECT_EQ(p_->m_sFilterValue, "Satire");
    EXPECT_EQ(Shown(), (Names{"Brazil"}));
}

TEST_F(MovieCommands, CatalogueMenuOffersProtectedOnesWithTheirPassword) {
    Catalogue("Open", root_ + "/open");
    Catalogue("Secret", root_ + "/secret", "pw");
    Catalogue("Other", root_ + "/other");
    File("open/Alien/alien.avi");
    File("secret/Hidden/hidden.avi");
    File("other/Brazil/brazil.avi");
    p_->m_nCatIndex = 0;
    p_->InitData();
    ASSERT_EQ(Shown(), (Names{"Alien"}));
    struct Case {
        const char* password;
        int choice;
        Names lines;
        int preselected;
        Names shown;
    };
    const Case cases[] = {
        {"", 3, {"Open", "Other"}, 0, {"Brazil"}},
        {"wrong", -1, {"Open", "Other"}, 1, {"Brazil"}},
        {"pw", 2, {"Open", "Secret", "Other"}, 2, {"Hidden"}},
        {"pw", 1, {"Open", "Secret", "Other"}, 1, {"Alien"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.password) + " " + std::to_string(c.choice));
        p_->m_sCatPassword = c.password;
        f_.m_pViewList->m_nCurIndex = f_.m_pViewList->m_nTopRow = 1;
        p_->m_nSavedTop = 2;
        f_.choices = {c.choice};
        EXPECT_FALSE(p_->OnCommand("_movie_catalog_", 0));
        EXPECT_EQ(LastMenu().title, "@Catalog");
        EXPECT_EQ(LastMenu().texts, c.lines);
        EXPECT_EQ(LastMenu().preselected, c.preselected);
        EXPECT_EQ(Shown(), c.shown);
        if (c.choice > 0) {
            EXPECT_EQ(p_->m_nCatIndex, c.choice - 1);
            EXPECT_EQ(f_.m_nVideosCatIndex, c.choice - 1);
            EXPECT_EQ(p_->m_nSavedTop, 0);
            EXPECT_EQ(f_.m_pViewList->m_nTopRow, 0);
        }
    }
    // Only protected catalogues and no password: no menu, and the command is taken.
    cats_.back()->m_arCatalogs.erase(cats_.back()->m_arCatalogs.begin());
    cats_.back()->m_arCatalogs.pop_back();
    p_->m_sCatPassword.clear();
    f_.menus.clear();
    EXPECT_TRUE(p_->OnCommand("_MOVIE_CATALOG_", 0));
    EXPECT_TRUE(f_.menus.empty());
}

TEST_F(MovieCommands, NextAndPreviousMovie) {
    Add("Alien", {}, {"/m/a1.avi", "/m/a2.avi"});
    Add("Brazil");
    Add("Crash", {}, {"/m/c.avi"});
    p_->m_nListMode = CMoviesDataProvider::kFiles;
    p_->m_nCurMovie = 0;
    p_->m_arFileSel = {"/m/a1.avi"};
    struct Step {
        const char* command;
        const char* movie;  // the current movie afterwards
        bool list;          // a list window
    };
    const Step steps[] = {
        {"_movie_prev_", "Alien", true},   // the first: stays
        {"_movie_next_", "Brazil", false},  // no files: the list window goes
        {"_movie_next_", "Crash", true},    // files: a list window again
        {"_movie_next_", "Crash", true},    // the last: stays
        {"_movie_prev_", "Brazil", false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.command) + " " + s.movie);
        EXPECT_FALSE(p_->OnCommand(s.command, 0));
        ASSERT_TRUE(p_->CurrentMovie());
        EXPECT_EQ(p_->CurrentMovie()->GetValue("Title"), s.movie);
        EXPECT_EQ(static_cast<bool>(f_.m_pViewList), s.list);
        if (s.list) {
            EXPECT_EQ(f_.m_pViewList->m_nCurIndex, 0);
        }
    }
    EXPECT_TRUE(p_->m_arFileSel.empty());
    auto* selected = dynamic_cast<CMovieData*>(f_.m_pSelRecord.get());
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->GetValue("Title"), "Brazil");
}

TEST_F(MovieCommands, StopGoesToAVisiblePlayerWindow) {
    Sink player;
    ASSERT_TRUE(player.exists());
    f_.m_hPlayerWnd = player.handle();
    // Hidden: nothing is sent, the command is taken.
    EXPECT_TRUE(p_->OnCommand("_movie_stop_", 0));
    ASSERT_TRUE(player.Settle());
    EXPECT_TRUE(player.got.empty());
    player.show(plat::SW_SHOW);
    EXPECT_TRUE(p_->OnCommand("_Movie_Stop_", 0));
    ASSERT_TRUE(player.Settle());
    EXPECT_EQ(player.got, (Names{"command " + std::to_string(plat::APPCOMMAND_MEDIA_STOP)}));
    f_.m_hPlayerWnd = plat::kNoWindow;
}

TEST_F(MovieCommands, RefreshScansTheCatalogueAgain) {
    Catalogue("Films", root_ + "/films");
    File("films/Alien/alien.avi");
    p_->InitData();
    ASSERT_EQ(Shown(), (Names{"Alien"}));
    ASSERT_TRUE(plat::fileExists(p_->MoviesCacheFile()));
    // The cache keeps the list as it was until the refresh.
    File("films/Brazil/brazil.avi");
    p_->m_arShown.clear();
    p_->m_arMovies.clear();
    p_->InitData();
    EXPECT_EQ(Shown(), (Names{"Alien"}));
    p_->m_nSavedTop = 3;
    EXPECT_FALSE(p_->OnCommand("_movies_refresh_", 0));
    EXPECT_EQ(Shown(), (Names{"Alien", "Brazil"}));
    EXPECT_EQ(p_->m_nSavedTop, 0);
}

// The movie list and a movie's file list as the frame's views of a design: Enter opens the
// movie's files; stepping to a movie without files closes the list window, to one with files
// makes it again in the view's list panel, and the view's menu is built again each time.
TEST_F(MovieCommands, OpeningAndSteppingThroughTheFrameViews) {
    plat::appProfile().writeInt("Settings", "UseFade", 0);
    plat::appProfile().deleteEntry("DVD", "InitView");
    DesignAndFilms(R"(<views>
  <style name="lineLook">
    <celltype1><filltype type="solid" color="10,20,30"/><text1 align="left"/></celltype1>
    <celltype2><filltype type="solid" color="40,50,60"/><text1 align="left"/></celltype2>
  </style>
  <view module="_mainview_" title="Main">
    <menu linestyle="lineLook"><menuline text="Movies" function="_movies_"/></menu>
    <layout xoff="0" yoff="0"><row space="*"><col space="100%"><menu/></col></row></layout>
  </view>
  <view module="_movies_" title="Movies">
    <mainpanel id="movielist"/>
    <details id="info"><text1 text="[%Title%]"/></details>
    <menu linestyle="lineLook"><menuline text="Tools" function="_movie_tools_"/></menu>
    <layout xoff="0" yoff="0">
      <row space="*"><col space="30%"><menu/></col><col space="40%"><mainpanel/></col><col space="*"><details/></col></row>
    </layout>
  </view>
  <view module="_movie_files_" title="Movie files">
    <mainpanel id="files"/>
    <details id="info"><text1 text="[%Title%]"/></details>
    <menu linestyle="lineLook">
      <menuline text="Details" function="_movie_details_"/>
      <menuline text="Stateless" function="_movie_files_"><picklist function="_no_state_here_"><pickline id="a" text="A"/></picklist></menuline>
      <menuline text="Back" function="_back_"/>
    </menu>
    <layout xoff="0" yoff="0">
      <row space="*"><col space="30%"><menu/></col><col space="40%"><mainpanel/></col><col space="*"><details/></col></row>
    </layout>
  </view>
</views>)");
    File("films/Alien/alien.avi");
    File("films/Alien/alien.dvdinf", Info("Alien"));
    File("films/Brazil/brazil.dvdinf", Info("Brazil"));  // on the shelf: no files
    File("films/Crash/crash1.avi");
    File("films/Crash/crash2.avi");
    File("films/Crash/crash.dvdinf", Info("Crash"));
    f_.InitMoviesView();
    ASSERT_TRUE(f_.m_pCurrentView);
    ASSERT_EQ(f_.m_pCurrentView->m_sModule, "_movies_");
    ASSERT_EQ(Shown(), (Names{"Alien", "Brazil", "Crash"}));
    ASSERT_TRUE(f_.m_pViewList && f_.m_pViewList->exists());

    Current(0);
    events_.clear();
    ASSERT_TRUE(p_->OnKey(plat::VK_RETURN, -1));
    ASSERT_EQ(f_.m_pCurrentView->m_sModule, "_movie_files_");
    EXPECT_EQ(p_->m_nListMode, CMoviesDataProvider::kFiles);
    EXPECT_EQ(p_->CurrentMovie()->GetValue("Title"), "Alien");
    EXPECT_EQ(p_->GetDataCount(-1), 1);
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_.front(), "3/209 Alien");
    // The frame's menu of the view leaves out the line whose pick list has no current state.
    const Names menuTexts = frame_test::MenuTexts(f_);
    EXPECT_EQ(menuTexts, (Names{"Details", "Back"}));
    ASSERT_FALSE(f_.m_arDetails.empty());

    const CHTPCMenu* menu = f_.m_pMenuWnd.get();
    EXPECT_FALSE(p_->OnCommand("_movie_next_", 0));
    EXPECT_EQ(p_->CurrentMovie()->GetValue("Title"), "Brazil");
    EXPECT_FALSE(f_.m_pViewList);
    EXPECT_NE(f_.m_pMenuWnd.get(), menu);
    EXPECT_EQ(frame_test::MenuTexts(f_), menuTexts);

    EXPECT_FALSE(p_->OnCommand("_movie_next_", 0));
    EXPECT_EQ(p_->CurrentMovie()->GetValue("Title"), "Crash");
    ASSERT_TRUE(f_.m_pViewList && f_.m_pViewList->exists());
    EXPECT_TRUE(f_.m_pViewList->isVisible());
    const _CViewPanel& view = *f_.m_pCurrentView;
    EXPECT_EQ(f_.m_pViewList->rectInParent(), view.m_mainPanels[static_cast<size_t>(view.m_nMainPanel)].m_rcItem);
    EXPECT_EQ(f_.m_pViewList->GetDataCount(), 2);
    EXPECT_EQ(frame_test::MenuTexts(f_), menuTexts);
    auto* selected = dynamic_cast<CMovieData*>(f_.m_pSelRecord.get());
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->Files().size(), 2u);
}

// The player's events reach the frame as WM_NDX_PLAYER_EVENT and become movie events of the
// playing movie's information (trimmed; none: an empty record): the event's number and the
// file's index from wParam's words, length and position from lParam's (unsigned words).
// Nothing goes out while the recorded-TV view is the frame's.
TEST_F(MovieCommands, PlayerEventsBecomeMovieEvents) {
    plat::appProfile().writeInt("Settings", "UseFade", 0);
    plat::appProfile().deleteEntry("DVD", "InitView");
    DesignAndFilms(R"(<views>
  <view module="_mainview_" title="Main"><layout xoff="0" yoff="0"><row space="*"><col space="100%"><menu/></col></row></layout></view>
  <view module="_movies_" title="Movies">
    <mainpanel id="movielist"/>
    <layout xoff="0" yoff="0"><row space="*"><col space="100%"><mainpanel/></col></row></layout>
  </view>
</views>)");
    f_.InitMoviesView();
    ASSERT_EQ(f_.m_pMoviesProvider.get(), p_);
    Names got;
    p_->m_events = [&](int module, int event, const std::vector<CParamValue>& values) {
        std::string line = std::to_string(module) + "/" + std::to_string(event);
        for (const CParamValue& v : values)
            if (v.m_sName == "movieName" || v.m_sName == "moviePart" || v.m_sName == "playLength" ||
                v.m_sName == "playPosition")
                line += " " + v.m_sValue;
        got.push_back(line);
        return false;
    };
    auto words = [](unsigned low, unsigned high) { return (static_cast<uint64_t>(high) << 16) | low; };
    struct Case {
        const char* info;  // the frame's information text of the playing movie
        int view;          // the frame's view
        uint64_t wParam, lParam;
        const char* event;  // the movie event sent (empty: none)
    } cases[] = {
        {"  <DVD><Title>Heat</Title></DVD>\n", 10, words(204, 2), words(5400, 61), "3/204 Heat 2 5400 61"},
        {"", 10, words(207, 0), words(0, 0), "3/207  0 0 0"},
        {" \n", 11, words(208, 0xFFFF), words(0xFFFF, 0x8000), "3/208  65535 65535 32768"},
        {"<DVD><Title>Heat</Title></DVD>", 8, words(204, 0), words(1, 1), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wParam);
        got.clear();
        f_.m_sCurMovieInfo = c.info;
        f_.m_nViewId = c.view;
        EXPECT_EQ(plat::sendMessage(f_.handle(), ndx::ui::WM_NDX_PLAYER_EVENT, c.wParam, static_cast<plat::LParam>(c.lParam)), 1);
        EXPECT_EQ(got, std::string(c.event).empty() ? Names{} : Names{c.event});
    }
    EXPECT_EQ(p_->OnPlayerEvent(words(204, 1), 0), 1);
}

}  // namespace
