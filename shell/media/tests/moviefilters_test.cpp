// The movie library's filters, sorts, pick lists, settings and every kind of keyboard input.
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <algorithm>

#include "design/records.h"
#include "media/movieprovider.h"
#include "movie_frame.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "plat/xml/dom.h"
#include "plat/xml/writer.h"
#include "store/catalogs.h"

namespace {

using movie_test::Cat;

// Gives each caller an empty folder. A tree left by an earlier run is removed first, so old files
// can't be scanned as movies. The path goes through realpath, which resolves links and allocates
// its result, hence the free; freeing null is harmless when the call fails and /tmp is used.
std::string TempRoot(const char* name) {
    const char* tmp = getenv("TMPDIR");
    char* real = ::realpath(tmp ? tmp : "/tmp", nullptr);
    std::string root = std::string(real ? real : "/tmp") + "/" + name;
    free(real);
    plat::removeTree(root);
    EXPECT_TRUE(plat::makeFolders(root));
    return root;
}

// Builds a movie in memory only: the paths, such as /m/Moss0.avi and /m/Moss1.avi for two files,
// are never created on disk. The written value goes into m_nWriteTime, which the date sort is
// checked against, and MakeGenreTag has to be called here because no scan runs that would prepare
// the genre.
std::unique_ptr<CMovieData> Movie(const std::string& title, const std::string& info, int files = 1, int64_t written = 0) {
    auto m = std::make_unique<CMovieData>();
    m->SetTitle(title);
    m->SetInfoText(info);
    m->MakeGenreTag(info);
    m->m_nWriteTime = written;
    for (int i = 0; i < files; ++i) m->Files().push_back({});
    for (int i = 0; i < files; ++i) m->Files()[static_cast<size_t>(i)].m_sPath = "/m/" + title + std::to_string(i) + ".avi";
    return m;
}

// Lists the titles given to SetTitle, so the first movie reads as Matrix here although its
// information calls it The Matrix. The order is that of m_arShown, which lets one comparison check
// both the filter and the sort.
std::vector<std::string> Shown(CMoviesDataProvider& p) {
    std::vector<std::string> titles;
    for (CMovieData* m : p.m_arShown) titles.emplace_back(m->Title());
    return titles;
}

// A small library: genres, reviews, ratings, people, years and dates; one movie without
// files and one without information.
void Fill(CMoviesDataProvider& p) {
    // Two actors contain the letter e, so the actor filter "E" would show a movie listed twice.
    // The surname Moss is also the title of the next movie, which makes the filter "moss" match
    // two movies through their actors.
    p.m_arMovies.push_back(Movie("Matrix",
                                 "<DVD><Title>The Matrix</Title><Genres><Genre>Action</Genre><Genre>SciFi</Genre></Genres>"
                                 "<Review><ReviewFilm>5</ReviewFilm><ReviewVideo>3</ReviewVideo></Review><Rating>R</Rating>"
                                 "<Actors><Actor><FirstName>Keanu</FirstName><LastName>Reeves</LastName></Actor>"
                                 "<Actor><FirstName>Carrie-Anne</FirstName><LastName>Moss</LastName></Actor></Actors>"
                                 "<Directors><Director><FirstName>Lana</FirstName><LastName>Wachowski</LastName></Director></Directors>"
                                 "<ProductionYear>1999</ProductionYear><Released>1999-03-31</Released></DVD>",
                                 1, 300));
    // The film review is written as two asterisks instead of a digit and still has to be found by
    // the filter text "2 STARS **". The empty first name leaves the surname alone to match, and
    // the genre Dramas is the near miss for the whole-value genre comparison.
    p.m_arMovies.push_back(Movie("Moss",
                                 "<DVD><Title>Moss Garden</Title><Genres><Genre>Dramas</Genre></Genres>"
                                 "<Review><ReviewFilm>**</ReviewFilm></Review><Rating>PG-13</Rating>"
                                 "<Actors><Actor><FirstName></FirstName><LastName>Moss</LastName></Actor></Actors>"
                                 "<ProductionYear>2005</ProductionYear><Released>2005-11-02</Released></DVD>",
                                 2, 100));
    p.m_arMovies.push_back(Movie("Drama", "<DVD><Title>Drama Queen</Title><Genres><Genre>drama</Genre></Genres></DVD>", 1, 200));
    // The count of 0 makes this the movie that disappears whenever show all is off, even when its
    // genre matches.
    p.m_arMovies.push_back(Movie("Shelf", "<DVD><Title>Shelf</Title><Genres><Genre>Drama</Genre></Genres></DVD>", 0, 50));
    // Empty information gives this movie no genre, review or date, so a filter with a value never
    // lists it, while an empty value does.
    p.m_arMovies.push_back(Movie("Bare", "", 1, 400));
}

// Every case runs on the same provider, so each sets all three filter fields before ApplyFilter.
// The list must be rebuilt from m_arMovies each time: a case that shows nothing is followed by
// ones that show movies again. The expected order is the one in which Fill added them.
TEST(MovieFilters, FilterTable) {
    struct Case {
        const char* id;
        const char* value;
        bool showAll;
        std::vector<std::string> shown;
    };
    // Part matches work on the stored text: "pg" is inside PG-13, "199" inside 1999 and "-11-"
    // inside 2005-11-02. An unknown filter id has no text to search, so a value finds nothing, but
    // an empty value still lets everything through.
    const Case cases[] = {
        {"_movie_flt_genre_", "", true, {"Matrix", "Moss", "Drama", "Shelf", "Bare"}},
        // Without show all a movie without files is never listed.
        {"_movie_flt_genre_", "", false, {"Matrix", "Moss", "Drama", "Bare"}},
        {"_movie_flt_genre_", "Drama", false, {"Drama"}},
        // The genre compares whole values in any case: drama is not Dramas.
        {"_movie_flt_genre_", "drama", true, {"Drama", "Shelf"}},
        {"_movie_flt_genre_", "dram", true, {}},
        // The others look for the value inside, in any case; two matching actors list once.
        {"_movie_flt_actor_", "moss", true, {"Matrix", "Moss"}},
        {"_movie_flt_actor_", "E", true, {"Matrix"}},
        {"_movie_flt_actor_", "keanu reeves", true, {"Matrix"}},
        {"_movie_flt_director_", "wachowski", true, {"Matrix"}},
        {"_movie_flt_rmovie_", "5 stars", true, {"Matrix"}},
        {"_movie_flt_rmovie_", "2 STARS **", true, {"Moss"}},
        {"_movie_flt_rvideo_", "3 stars ***", true, {"Matrix"}},
        {"_movie_flt_rate_", "pg", true, {"Moss"}},
        {"_movie_flt_prodyear_", "199", true, {"Matrix"}},
        {"_movie_flt_reldate_", "-11-", true, {"Moss"}},
        {"_movie_flt_reldate_", "1999-03-31", true, {"Matrix"}},
        {"_movie_flt_unknown_", "x", true, {}},
        {"_movie_flt_unknown_", "", true, {"Matrix", "Moss", "Drama", "Shelf", "Bare"}},
    };
    movie_test::MovieFrame w;
    CMoviesDataProvider& p = *w.p;
    Fill(p);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " = " + c.value);
        p.m_sFilterId = c.id;
        p.m_sFilterValue = c.value;
        p.m_bShowAll = c.showAll;
        p.ApplyFilter();
        EXPECT_EQ(Shown(p), c.shown);
    }
}

// Sorting is driven through ChangePickList, which sets the type and its fixed direction and
// reorders m_arShown. The cases depend on their order, since movies with equal reviews are placed
// according to the list the previous sort left.
TEST(MovieFilters, SortsAndTheirDirection) {
    movie_test::MovieFrame w;
    CMoviesDataProvider& p = *w.p;
    Fill(p);
    p.ApplyFilter();
    struct Case {
        const char* pick;
        int type;
        bool ascending;
        std::vector<std::string> order;
    };
    // By date the write times run 400, 300, 200, 100, 50. By title the information's title counts,
    // so Matrix comes last as The Matrix. The first rating sort then starts from that title order:
    // Bare, Drama and Shelf have no review and come out reversed as Shelf, Drama, Bare behind the
    // 5 and 2 star movies.
    const Case cases[] = {
        {"_movie_srt_date_", 1, false, {"Bare", "Matrix", "Drama", "Moss", "Shelf"}},
        {"_movie_srt_title_", 0, true, {"Bare", "Drama", "Moss", "Shelf", "Matrix"}},
        // The film review as text, "" < "2 stars ** " < "5 stars ***** ", descending: equal
        // ones in the reverse of their order before.
        {"_movie_srt_rating_", 2, false, {"Matrix", "Moss", "Shelf", "Drama", "Bare"}},
        {"_movie_srt_other_", 2, false, {"Matrix", "Moss", "Shelf", "Drama", "Bare"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pick);
        p.ChangePickList("_movie_sort_type_", c.pick);
        EXPECT_EQ(p.m_nSortType, c.type);
        EXPECT_EQ(static_cast<bool>(p.m_bSortAscending), c.ascending);
        EXPECT_EQ(Shown(p), c.order);
        // An id that is not known as a sort, _movie_srt_other_, is taken as the rating sort and
        // reads back under the rating's id, not under the one that was picked.
        EXPECT_EQ(p.GetPickListId("_movie_sort_type_"), c.type == 0   ? "_movie_srt_title_"
                                                        : c.type == 1 ? "_movie_srt_date_"
                                                                      : "_movie_srt_rating_");
    }
}

TEST(MovieFilters, PickLists) {
    movie_test::MovieFrame w;
    CMoviesDataProvider& p = *w.p;
    Fill(p);
    // The filter pick list: a new id starts with an empty value and the id as caption (no
    // view names it).
    p.m_sFilterValue = "x";
    // A saved list position belongs to the values of the old filter, so choosing another filter
    // must set all three parts back to 0.
    p.m_nSavedTop = p.m_nSavedCol = p.m_nSavedRow = 4;
    p.ChangePickList("_movie_flt_type_", "_movie_flt_actor_");
    EXPECT_EQ(p.m_sFilterId, "_movie_flt_actor_");
    EXPECT_EQ(p.m_sFilterCaption, "_movie_flt_actor_");
    EXPECT_EQ(p.m_sFilterValue, "");
    EXPECT_EQ(p.m_nSavedTop + p.m_nSavedCol + p.m_nSavedRow, 0);
    EXPECT_EQ(p.GetPickListId("_movie_flt_type_"), "_movie_flt_actor_");
    // The new filter has an empty value, which passes every movie, including those without actors.
    EXPECT_EQ(Shown(p).size(), 5u);
    // The caption of the current view's pick list entry, found in a sub-menu.
    _CViewPanel view;
    // The pick list sits one level down, in the sub-menu of a line, so the caption search has to
    // descend into sub-menus and not just walk the view's top lines.
    auto line = std::make_unique<_CMenuLine>();
    line->m_pSubMenu = std::make_unique<_CMenuStyle>();
    auto pick = std::make_unique<_CMenuLine>();
    pick->m_pPickList = std::make_unique<_CLineIdList>();
    // The function name ties the entries to the list being changed; the caption is the text of the
    // entry whose id equals the new filter.
    pick->m_pPickList->m_sFunction = "_movie_flt_type_";
    pick->m_pPickList->m_ids.push_back({1, "Director", {}, "_movie_flt_director_"});
    pick->m_pPickList->m_ids.push_back({2, "Year", {}, "_movie_flt_prodyear_"});
    line->m_pSubMenu->m_lines.push_back(std::move(pick));
    view.m_menu.m_lines.push_back(std::move(line));
    w.frame.m_pCurrentView = &view;
    p.ChangePickList("_movie_flt_type_", "_movie_flt_prodyear_");
    EXPECT_EQ(p.m_sFilterCaption, "Year");
    // The view has this pick list but no entry for the rating filter, so the caption falls back to
    // the id, as it does without a view.
    p.ChangePickList("_movie_flt_type_", "_movie_flt_rate_");
    EXPECT_EQ(p.m_sFilterCaption, "_movie_flt_rate_");
    // The frame only borrows the pointer. The view is declared after the frame and destroyed
    // before it, so the pointer must be cleared before the test ends.
    w.frame.m_pCurrentView = nullptr;

    // Show all, kept as DVD\OnlineOnly.
    p.ChangePickList("_movie_showtype_", "_movies_online_");
    EXPECT_FALSE(p.m_bShowAll);
    // The stored value is the opposite of m_bShowAll: 1 when only movies with files are shown, 0
    // when all are. The default of -1 makes a missing entry fail the check.
    EXPECT_EQ(plat::appProfile().getInt("DVD", "OnlineOnly", -1), 1);
    EXPECT_EQ(p.GetPickListId("_movie_showtype_"), "_movies_online_");
    // Changing the show type filters again at once: Shelf, the one movie without files, drops out
    // of the five.
    EXPECT_EQ(Shown(p).size(), 4u);
    p.ChangePickList("_movie_showtype_", "_movies_all_");
    EXPECT_TRUE(p.m_bShowAll);
    EXPECT_EQ(plat::appProfile().getInt("DVD", "OnlineOnly", -1), 0);

    // Queue mode.
    p.m_arFileSel = {"/m/a.avi"};
    p.ChangePickList("_movie_sel_type_", "_movie_sel_queue_");
    EXPECT_TRUE(p.m_bQueueMode);
    EXPECT_EQ(p.m_arFileSel.size(), 1u);
    // Going into queue mode keeps the selected files, going back to play mode empties the
    // selection.
    p.ChangePickList("_movie_sel_type_", "_movie_sel_play_");
    EXPECT_FALSE(p.m_bQueueMode);
    EXPECT_TRUE(p.m_arFileSel.empty());

    // The current movie's files decide the file pick lists.
    struct Case {
        std::vector<std::string> files;
        const char* fileType;
        const char* selType;  // with queue mode set before
    };
    // The three file lists share one answer: multi-file for two ordinary videos and also for no
    // files, nothing for a single file or when a DVD folder, disc image or stream address is among
    // them. For the queue the first file decides in these cases: with a DVD folder or a stream
    // address in front, or no file, the answer is play although queue mode is on.
    const Case cases[] = {
        {{"/m/a.avi"}, "", "_movie_sel_queue_"},
        {{"/m/a.avi", "/m/b.avi"}, "_movie_multifile_", "_movie_sel_queue_"},
        {{"/m/a.avi", "/m/Film/VIDEO_TS/video_ts.ifo"}, "", "_movie_sel_queue_"},
        {{"/m/Film/VIDEO_TS/VIDEO_TS.IFO"}, "", "_movie_sel_play_"},
        {{"/m/a.avi", "/m/disc.iso"}, "", "_movie_sel_queue_"},
        {{"http://127.0.0.1/live", "/m/a.avi"}, "", "_movie_sel_play_"},
        {{}, "_movie_multifile_", "_movie_sel_play_"},
    };
    // No catalogue is loaded in this test, so the video file types have to be set by hand before
    // the files are judged.
    p.m_sIncludeTypes = kCatalogVideoExt;
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::join(c.files, ";"));
        // The files are changed in place without filtering again, so the movie stays at index 0 of
        // m_arShown even in the case that leaves it without files.
        p.m_arShown[0]->Files().clear();
        for (const std::string& f : c.files) {
            CDVDFileRec r;
            r.m_sPath = f;
            p.m_arShown[0]->Files().push_back(r);
        }
        p.m_nCurMovie = 0;
        for (const char* list : {"_movie_file_type_", "_movie_select_type_", "_movie_clear_type_"})
            EXPECT_EQ(p.GetPickListId(list), c.fileType) << list;
        // With queue mode on in every case, an answer of play can come only from the movie's files
        // and not from the mode.
        p.m_bQueueMode = true;
        EXPECT_EQ(p.GetPickListId("_movie_sel_type_"), c.selType);
    }
    // Outside the list: nothing, and no fault.
    p.m_nCurMovie = 99;
    EXPECT_EQ(p.GetPickListId("_movie_file_type_"), "");
    EXPECT_EQ(p.GetPickListId("_movie_unknown_"), "");
}

TEST(MovieFilters, SettingsRoundTrip) {
    plat::Profile& profile = plat::appProfile();
    // The profile is shared by the whole test program and written by every provider that ends. The
    // keys are deleted so that the first LoadSettings shows the defaults and not the values of an
    // earlier test.
    for (const char* key : {"VideosFilterName", "VideosFilterDesc", "VideosFilterVal", "VideosDataRow", "VideosDataCol",
                            "VideosRowIndex", "VideosSortType", "VideosSortAcc"})
        profile.deleteEntry("Settings", key);
    {
        // The inner scope matters: the first provider is gone before the second one loads, so the
        // values can have travelled only through the profile.
        movie_test::MovieFrame w;
        CMoviesDataProvider& p = *w.p;
        p.LoadSettings();
        EXPECT_EQ(p.m_sFilterId, "_movie_flt_genre_");
        EXPECT_EQ(p.m_nSortType, 0);
        EXPECT_TRUE(p.m_bSortAscending);
        p.m_sFilterId = "_movie_flt_actor_";
        p.m_sFilterCaption = "Actor";
        p.m_sFilterValue = "moss";
        p.m_nSavedTop = 2;
        p.m_nSavedCol = 3;
        p.m_nSavedRow = 11;
        p.m_nSortType = 1;
        p.m_bSortAscending = false;
        p.SaveSettings();
    }
    EXPECT_EQ(profile.getInt("Settings", "VideosSortAcc", -1), 0);
    movie_test::MovieFrame w;
    CMoviesDataProvider& q = *w.p;
    q.LoadSettings();
    EXPECT_EQ(q.m_sFilterId, "_movie_flt_actor_");
    EXPECT_EQ(q.m_sFilterCaption, "Actor");
    EXPECT_EQ(q.m_sFilterValue, "moss");
    EXPECT_EQ(q.m_nSavedTop, 2);
    EXPECT_EQ(q.m_nSavedCol, 3);
    EXPECT_EQ(q.m_nSavedRow, 11);
    EXPECT_EQ(q.m_nSortType, 1);
    EXPECT_FALSE(q.m_bSortAscending);
    // An empty filter name is the genre's.
    profile.writeString("Settings", "VideosFilterName", "");
    q.LoadSettings();
    EXPECT_EQ(q.m_sFilterId, "_movie_flt_genre_");
    // A new provider starts from the settings, and a provider that ends keeps its own.
    {
        CMoviesDataProvider fresh;
        EXPECT_EQ(fresh.m_nSortType, 1);
        EXPECT_EQ(fresh.m_sFilterValue, "moss");
        // Nothing saves this change explicitly; it reaches the profile when the provider is
        // destroyed at the end of this scope, which the check after it relies on.
        fresh.m_nSortType = 2;
    }
    EXPECT_EQ(profile.getInt("Settings", "VideosSortType", -1), 2);
    // This provider also writes its values when it ends. Without the reset it would put the filter
    // value "moss" and the date sort back into the profile, and later tests would start with
    // movies filtered out.
    q.m_sFilterValue.clear();
    q.m_nSortType = 0;
    q.m_bSortAscending = true;
    q.m_nSavedTop = q.m_nSavedCol = q.m_nSavedRow = 0;
    q.SaveSettings();  // (and again as it ends) the defaults for the tests after this one
}

// --- keyboard input ------------------------------------------------------------------------------

class MovieKeyboard : public ::testing::Test {
protected:
    // The order of these members matters. The paths build on the root, m_p and m_messages refer
    // into m_w, and m_cats stands before m_w so that the catalogues outlive the provider that
    // points to them.
    std::string m_root = TempRoot("moviekeys");
    std::string m_cat = m_root + "/cat";
    CCatModules m_cats;
    movie_test::MovieFrame m_w{0};
    CMoviesDataProvider* m_p = m_w.p;
    std::vector<std::string>& m_messages = m_w.frame.messages;

    // Prepares one catalogue with two movie folders: Matrix has an information file, so its title
    // is The Matrix, while Alien has none and takes its folder's name. The catalogues and the data
    // folder must be set before InitData, which reads both. If an ASSERT fails here, the test body
    // is not run.
    void SetUp() override {
        auto mod = std::make_unique<CCatModule>();
        mod->m_nModule = CCatModule::modVideos;
        mod->m_arCatalogs.push_back(Cat("Keys", m_cat));
        m_cats.push_back(std::move(mod));
        ASSERT_TRUE(plat::makeFolders(m_cat + "/Matrix"));
        ASSERT_TRUE(plat::writeFileAtomic(m_cat + "/Matrix/matrix.avi", "avi"));
        ASSERT_TRUE(plat::writeFileAtomic(m_cat + "/Matrix/matrix.dvdinf",
                                          "<DVD><Title>The Matrix</Title><Review><ReviewFilm>4</ReviewFilm></Review></DVD>"));
        ASSERT_TRUE(plat::makeFolders(m_cat + "/Alien"));
        ASSERT_TRUE(plat::writeFileAtomic(m_cat + "/Alien/alien.mkv", "mkv"));
        m_p->m_pCatalogs = &m_cats;
        m_p->m_sDataFolder = m_root + "/data";
        m_p->InitData();
        ASSERT_EQ(m_p->m_arShown.size(), 2u);
    }

    // Searches only the movies that pass the current filter and returns null for the others. The
    // provider owns the result, so it must not be kept across a reload of the catalogue.
    CMovieData* Find(const std::string& title) {
        for (CMovieData* m : m_p->m_arShown)
            if (m->GetValue("Title") == title) return m;
        return nullptr;
    }
    // The index counts within m_arShown, as m_nCurMovie does, and goes stale when the list is
    // filtered or sorted again. A title that is not shown gives -1.
    int IndexOf(const std::string& title) {
        for (size_t i = 0; i < m_p->m_arShown.size(); ++i)
            if (m_p->m_arShown[i]->GetValue("Title") == title) return static_cast<int>(i);
        return -1;
    }
    // Stands in for the on-screen keyboard. The kind says what the text is for and has to be set
    // before OnSearch. Mode -1 is a change while typing, mode 0 the confirmed text; the title
    // search acts on the first, the other kinds tried here on the second.
    void Type(int kind, const std::string& text, int mode = 0) {
        m_p->m_nInputKind = kind;
        m_p->OnSearch(text, mode);
    }
    std::string InfoFile(const std::string& title) {
        CMovieData* m = Find(title);
        return m ? plat::readFile(std::string(m->InfoFile())).value_or("") : "";
    }
};

TEST_F(MovieKeyboard, TitleSearchMatchesTheStartOfAnyWord) {
    struct Case {
        const char* typed;
        const char* found;
    };
    // Each typed word is tried by itself, so "x ma" still finds The Matrix through "ma". "atrix"
    // is inside a word but starts none, so the current movie stays, as it does for empty text.
    const Case cases[] = {{"ma", "The Matrix"}, {"ALI", "Alien"}, {"x ma", "The Matrix"}, {"atrix", "Alien"}, {"", "Alien"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Starting each case on Alien makes "nothing found" visible as an unchanged index.
        m_p->m_nCurMovie = IndexOf("Alien");
        Type(0, c.typed, -1);
        EXPECT_EQ(m_p->m_nCurMovie, IndexOf(c.found));
    }
    // Confirming does not search.
    m_p->m_nCurMovie = IndexOf("Alien");
    Type(0, "ma", 0);
    EXPECT_EQ(m_p->m_nCurMovie, IndexOf("Alien"));
}

TEST_F(MovieKeyboard, FilterValue) {
    m_p->m_sFilterId = "_movie_flt_rmovie_";
    // Confirming stores the value and filters straight away. The review 4 is compared as text
    // beginning with "4 stars", so one movie of the two remains.
    Type(2, "4 stars");
    EXPECT_EQ(m_p->m_sFilterValue, "4 stars");
    ASSERT_EQ(m_p->m_arShown.size(), 1u);
    EXPECT_EQ(m_p->m_arShown[0]->GetValue("Title"), "The Matrix");
    Type(2, "", -1);  // typing changes nothing yet
    EXPECT_EQ(m_p->m_sFilterValue, "4 stars");
}

TEST_F(MovieKeyboard, NewMovies) {
    struct Case {
        const char* typed;
        const char* folder;  // empty: refused
    };
    // Characters that don't suit a file name are dropped for the folder: "Star: Wars" becomes Star
    // Wars, while & and accented letters stay. What remains is trimmed and refused when it is
    // empty, "." or "..". "/." shows that the check comes after the cleaning, since it turns into
    // "." only then.
    const Case cases[] = {
        {"Star: Wars", "Star Wars"},
        {"  <Tom> & \"Jerry\"?  ", "Tom & Jerry"},
        {"Déjà vu", "Déjà vu"},
        {":?*", ""},
        {"..", ""},
        {".", ""},
        {"/.", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const size_t before = m_p->m_arMovies.size();
        // A new movie has no files and would be hidden with show all off, so adding one has to
        // switch it on and go back to the genre filter. Clearing it per case proves that this
        // happens each time.
        m_p->m_bShowAll = false;
        Type(3, c.typed);
        if (!*c.folder) {
            EXPECT_EQ(m_p->m_arMovies.size(), before);
            continue;
        }
        const std::string folder = m_cat + "/" + c.folder;
        const std::string info = folder + "/" + c.folder + ".dvdinf";
        ASSERT_TRUE(plat::fileExists(info));
        // The title as typed, readable again whatever it holds.
        plat::xml::Document doc;
        ASSERT_TRUE(doc.load(info)) << plat::readFile(info).value_or("");
        EXPECT_EQ(doc.documentElement().firstChildElement("Title").text(), plat::trim(c.typed));
        // The file keeps the title with the blanks around it as typed, only escaped; they
        // disappear when the text is read, which is why the check before this one compares with
        // the trimmed title.
        EXPECT_NE(plat::readFile(info).value_or("").find(plat::xml::escape(c.typed)), std::string::npos);
        ASSERT_EQ(m_p->m_arMovies.size(), before + 1);
        EXPECT_TRUE(m_p->m_bShowAll);
        EXPECT_EQ(m_p->m_sFilterId, "_movie_flt_genre_");
        // The new movie must also become the current one, so that edits made next go to it.
        CMovieData* movie = m_p->ShownMovie(m_p->m_nCurMovie);
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->GetValue("Title"), plat::trim(c.typed));
        EXPECT_EQ(movie->InfoFile(), info);
        EXPECT_EQ(movie->CatFolder(), m_cat);
        EXPECT_TRUE(movie->Files().empty());
    }
    // The same name again: the message, nothing new.
    const size_t before = m_p->m_arMovies.size();
    // This collides with the folder made for "Star: Wars", because the comparison is by cleaned
    // name. The message check that follows covers the loop too: the refused names gave no message.
    Type(3, "Star Wars");
    EXPECT_EQ(m_p->m_arMovies.size(), before);
    EXPECT_EQ(m_messages, std::vector<std::string>{"@This Title Already Exists!"});
    // The new movies are in the cache: a new provider lists them without a scan.
    movie_test::MovieFrame again(0);
    again->m_pCatalogs = &m_cats;
    again->m_sDataFolder = m_root + "/data";
    again->InitData();
    // Zero listed folders shows that the list came from the data folder's cache and that the cache
    // was updated as each movie was added.
    EXPECT_EQ(again->m_nFoldersListed, 0);
    EXPECT_EQ(again->m_arMovies.size(), before);
}

TEST_F(MovieKeyboard, NewMovieInOneOfSeveralFolders) {
    ASSERT_TRUE(plat::makeFolders(m_root + "/second"));
    // One catalogue can hold several folders, separated by semicolons. Only then must the user be
    // asked where the new movie goes.
    m_cats[0]->m_arCatalogs[0].m_sPath = m_cat + ";" + m_root + "/second";
    m_w.frame.menuChoice = 1;
    Type(3, "Second Film");
    EXPECT_EQ(m_w.frame.menuTitles, std::vector<std::string>{"@Save Base"});
    EXPECT_EQ(m_w.frame.menuWidth, 450);
    // Each folder with its free space.
    ASSERT_EQ(m_w.frame.menuLines.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& [id, text] = m_w.frame.menuLines[i];
        // The id of a menu line is the folder's position in the catalogue path, so the menu choice
        // of 1 set earlier stands for the second folder.
        EXPECT_EQ(id, static_cast<int>(i));
        EXPECT_TRUE(text.starts_with((i == 0 ? m_cat : m_root + "/second") + "\n(")) << text;
        EXPECT_TRUE(text.ends_with(" free)")) << text;
    }
    EXPECT_TRUE(plat::fileExists(m_root + "/second/Second Film/Second Film.dvdinf"));
    // Closed without a choice: nothing made.
    m_w.frame.menuChoice = -1;
    Type(3, "Third Film");
    EXPECT_FALSE(plat::folderExists(m_root + "/second/Third Film"));
    EXPECT_FALSE(plat::folderExists(m_cat + "/Third Film"));
}

TEST_F(MovieKeyboard, InformationEdits) {
    // Written in the short format of the machine's own locale, because that is what a user types.
    // The ISO form is tried as well, and both must be stored as year-month-day.
    const QString typedDate = QLocale::system().toString(QDate(2003, 4, 7), QLocale::ShortFormat);
    struct Case {
        int kind;
        std::string typed;
        const char* path;  // XPath under the document element
        std::vector<std::string> stored;
    };
    // The cases build on each other in one file. The film review is still 4 after the video review
    // was edited and becomes 5 only in the last case. "Action,,Drama" is split at the commas
    // without its empty piece, and the next genre edit replaces the whole list instead of adding
    // to it.
    const Case cases[] = {
        {4, "Matrix Reloaded", "Title", {"Matrix Reloaded"}},
        {5, typedDate.toStdString(), "Released", {"2003-04-07"}},
        {5, "2003-04-08", "Released", {"2003-04-08"}},
        {6, "Shelf 3", "Location", {"Shelf 3"}},
        {8, "PG", "Rating", {"PG"}},
        {9, "136", "RunningTime", {"136"}},
        {10, "Action,,Drama", "Genres/Genre", {"Action", "Drama"}},
        {10, " SciFi", "Genres/Genre", {"SciFi"}},
        {11, "Neo & <friends>", "Overview", {"Neo & <friends>"}},
        // A video review is added beside the film review, which stays.
        {15, "3", "Review/ReviewVideo", {"3"}},
        {15, "2", "Review/ReviewFilm", {"4"}},
        {14, "5", "Review/ReviewFilm", {"5"}},
    };
    // The index is taken once, before the loop: the first case renames the movie to Matrix
    // Reloaded, and a search for The Matrix would fail from then on.
    const int matrix = IndexOf("The Matrix");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.typed);
        m_p->m_nCurMovie = matrix;
        CMovieData* movie = m_p->ShownMovie(matrix);
        ASSERT_TRUE(movie);
        Type(c.kind, c.typed);
        plat::xml::Document doc;
        // The file is read again from disk for each case, so an edit that changed only the movie
        // in memory would be noticed.
        ASSERT_TRUE(doc.load(std::string(movie->InfoFile())));
        std::vector<std::string> stored;
        for (const plat::xml::Node& n : doc.documentElement().selectNodes(c.path)) stored.push_back(n.text());
        EXPECT_EQ(stored, c.stored);
        // The file from SetUp starts directly with the DVD element, so saving an edit has to add
        // the XML declaration in front.
        EXPECT_EQ(doc.node().firstChild().type(), plat::xml::NodeType::ProcessingInstruction);
        // One review and one genre list, however often they are edited.
        EXPECT_LE(doc.documentElement().selectNodes("Review").size(), 1u);
        EXPECT_LE(doc.documentElement().selectNodes("Genres").size(), 1u);
    }
    // The movie's tags follow the file.
    CMovieData* movie = m_p->ShownMovie(matrix);
    const CTagVal* genre = movie->FindTag("Genre");
    ASSERT_TRUE(genre);
    EXPECT_EQ(genre->m_arValues, std::vector<std::string>{"SciFi"});
    // The pieces are stored as typed.
    EXPECT_NE(plat::readFile(std::string(movie->InfoFile())).value_or("").find("<Genre> SciFi</Genre>"), std::string::npos);
    EXPECT_TRUE(m_messages.empty());

    // A date that does not read: the message, the file unchanged.
    const std::string before = plat::readFile(std::string(movie->InfoFile())).value_or("");
    Type(5, "31.31.yesterday");
    EXPECT_EQ(m_messages, std::vector<std::string>{"@Bad Date Format!"});
    EXPECT_EQ(plat::readFile(std::string(movie->InfoFile())).value_or(""), before);

    // A movie without an information file gets one in its catalogue folder.
    const int alien = IndexOf("Alien");
    m_p->m_nCurMovie = alien;
    Type(8, "R");
    // The new file takes the name of the movie's folder, Alien, and not that of its video,
    // alien.mkv.
    EXPECT_EQ(m_p->ShownMovie(alien)->InfoFile(), m_cat + "/Alien/Alien.dvdinf");
    EXPECT_EQ(m_p->ShownMovie(alien)->GetValue("Rating"), "R");
    // Outside the list: nothing.
    m_p->m_nCurMovie = 42;
    Type(4, "Nobody");
    EXPECT_FALSE(Find("Nobody"));
}

TEST_F(MovieKeyboard, FileTitleKeepsTheExtension) {
    CMovieData* movie = Find("The Matrix");
    ASSERT_TRUE(movie);
    m_p->m_nCurMovie = IndexOf("The Matrix");
    // The selection tells the edit which of the movie's files to rename, so it has to be filled
    // before the title is typed.
    m_p->m_arFileSel = {m_cat + "/Matrix/matrix.avi"};
    // The outer blanks are trimmed, the colon turns into a blank and the old extension is added
    // again, which gives "The  Matrix.avi" with two blanks. This differs from the folder of a new
    // movie, where the colon just disappears.
    Type(12, "  The: Matrix  ");
    const std::string renamed = m_cat + "/Matrix/The  Matrix.avi";
    EXPECT_EQ(movie->Files().at(0).m_sPath, renamed);
    EXPECT_TRUE(plat::fileExists(renamed));
    EXPECT_FALSE(plat::fileExists(m_cat + "/Matrix/matrix.avi"));
    // The selection must follow the rename; otherwise it would name a file that no longer exists
    // and the next edit would miss its target.
    EXPECT_EQ(m_p->m_arFileSel, std::vector<std::string>{renamed});

    // Another file of the new name is not replaced.
    ASSERT_TRUE(plat::writeFileAtomic(m_cat + "/Matrix/Taken.avi", "other"));
    // The extension is added before the check for an existing file: "Taken" becomes Taken.avi,
    // which is there, so both files and the movie's path stay as they are.
    Type(12, "Taken");
    EXPECT_EQ(movie->Files().at(0).m_sPath, renamed);
    EXPECT_EQ(plat::readFile(m_cat + "/Matrix/Taken.avi").value_or(""), "other");
    // A path without a full stop keeps its name; an empty title changes nothing.
    movie->Files().at(0).m_sPath = m_cat + "/Matrix/noext";
    ASSERT_TRUE(plat::writeFileAtomic(m_cat + "/Matrix/noext", "x"));
    Type(12, "Named");
    EXPECT_EQ(movie->Files().at(0).m_sPath, m_cat + "/Matrix/noext");
    movie->Files().at(0).m_sPath = renamed;
    Type(12, " ? ");
    EXPECT_EQ(movie->Files().at(0).m_sPath, renamed);
}

TEST_F(MovieKeyboard, CataloguePassword) {
    // A second, protected catalogue.
    ASSERT_TRUE(plat::makeFolders(m_root + "/secret/Hidden"));
    ASSERT_TRUE(plat::writeFileAtomic(m_root + "/secret/Hidden/h.avi", "avi"));
    // Index 0 is still the Keys catalogue here. The insertion that follows puts Secret in front
    // and moves Keys to index 1, so the password has to be set first.
    m_cats[0]->m_arCatalogs[0].m_bProtected = true;
    m_cats[0]->m_arCatalogs[0].m_sPassword = "open";
    m_cats[0]->m_arCatalogs.insert(m_cats[0]->m_arCatalogs.begin(),
                                   Cat("Secret", m_root + "/secret", 0, "", "", true, "pw"));
    m_p->m_sCatPassword = "pw";
    // Kept to compare identity: a reload would build new movie objects, so the same address
    // afterwards means that nothing was loaded again. It must not be used once another password
    // has been typed.
    const auto* firstMovie = m_p->m_arMovies.front().get();
    // The same password again does nothing.
    Type(13, "pw");
    EXPECT_EQ(m_p->m_arMovies.front().get(), firstMovie);
    EXPECT_EQ(m_p->m_nCatIndex, 0);
    // Another one chooses the first catalogue it opens.
    Type(13, "open");
    EXPECT_EQ(m_p->m_sCatPassword, "open");
    EXPECT_EQ(m_p->m_nCatIndex, 1);
    EXPECT_EQ(m_p->m_sCatName, "Keys");
    Type(13, "pw");
    EXPECT_EQ(m_p->m_nCatIndex, 0);
    EXPECT_EQ(m_p->m_sCatName, "Secret");
    // Choosing a catalogue also replaces the movies: the two from Keys are gone and only the
    // folder of Secret is listed.
    ASSERT_EQ(m_p->m_arShown.size(), 1u);
    EXPECT_EQ(m_p->m_arShown[0]->GetValue("Title"), "Hidden");
}

TEST_F(MovieKeyboard, PlayCommandAndOnlineLookUp) {
    // An application command carries its number in the upper 16 bits of the parameter, hence the
    // shift.
    const plat::LParam play = static_cast<plat::LParam>(plat::APPCOMMAND_MEDIA_PLAY) << 16;
    EXPECT_TRUE(m_p->OnAppCommand(plat::kNoWindow, play, -1));
    EXPECT_FALSE(m_p->OnAppCommand(plat::kNoWindow, static_cast<plat::LParam>(plat::APPCOMMAND_MEDIA_STOP) << 16, -1));
    // Play is taken only in the movie list; among the look-up results the same command must be
    // left for others to handle, so the mode is set back afterwards.
    m_p->m_nListMode = CMoviesDataProvider::kResults;
    EXPECT_FALSE(m_p->OnAppCommand(plat::kNoWindow, play, -1));
    m_p->m_nListMode = CMoviesDataProvider::kMovies;

    // The look-up's results: one record per DVD element, with its counts and first overview.
    m_p->m_lookUpOnline = [](const std::string& title, plat::xml::Document& doc) {
        // Replaces the online service, so the test needs no network. The typed title is built into
        // the answer, which shows that it was passed on.
        ASSERT_TRUE(doc.loadXml("<Results><DVD><Title>" + title + " 1</Title><Overviews><Overview>First</Overview>"
                                "<Overview>Second</Overview></Overviews></DVD><DVD><Title>" + title +
                                " 2</Title><Images><Image></Image><Image>x</Image></Images></DVD></Results>"));
    };
    // Typing alone must not start a look-up; only the confirmed text does.
    Type(1, "Alien", -1);
    EXPECT_TRUE(m_p->m_arResults.empty());
    Type(1, "Alien");
    EXPECT_EQ(m_p->m_sEditText, "Alien");
    ASSERT_EQ(m_p->m_arResults.size(), 2u);
    EXPECT_EQ(m_p->m_arResults[0]->GetValue("Title"), "Alien 1");
    EXPECT_EQ(m_p->m_arResults[0]->m_nOverviewCount, 2);
    EXPECT_EQ(m_p->m_arResults[0]->m_sOverview, "First");
    // The empty image element counts as well, which gives 2, and the first image is taken as it
    // stands, so Image returns empty text instead of skipping to "x".
    EXPECT_EQ(m_p->m_arResults[1]->m_nImageCount, 2);
    EXPECT_EQ(m_p->m_arResults[1]->Image(), "");
}

}  // namespace
