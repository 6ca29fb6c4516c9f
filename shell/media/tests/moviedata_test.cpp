// The movie records and the movies provider's model: information fields and display
// templates, the sorted insertion, the folder information, the type tests, the station lists,
// the lists' answers for indexes outside them and the selection handed to the frame.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "frame_fixture.h"
#include "moviefixture.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/gfx/image.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom.h"
#include "skin/genwait.h"
#include "skin/popups.h"

using movietest::Movie;
using movietest::MovieFrame;

namespace {

// Several expected texts rest on the shape of this sample. It has six genres, so that a shown list
// can be cut after four, a third actor without LastName, one review given as a number and one as
// stars, and no Location, so that an optional block has a field to fail on. Changing an element
// here means tracing the tests that read it.
const char* const kInfo =
    "<DVD><Title>Alien</Title><Overview>In space.</Overview>"
    "<Genres><Genre>Horror</Genre><Genre>SciFi</Genre><Genre>Thriller</Genre><Genre>Drama</Genre>"
    "<Genre>Action</Genre><Genre>Classic</Genre></Genres>"
    "<Actors><Actor><FirstName>Sigourney</FirstName><LastName>Weaver</LastName><Role>Ripley</Role></Actor>"
    "<Actor><FirstName>Tom</FirstName><LastName>Skerritt</LastName></Actor><Actor><FirstName>Solo</FirstName></Actor></Actors>"
    "<Review><ReviewFilm>4</ReviewFilm><ReviewVideo>***</ReviewVideo></Review>"
    "<Rating>R</Rating><ProductionYear>1979</ProductionYear><Released>2007-03-15</Released></DVD>";

// A scoped environment variable (restored, or removed, at the end).
struct EnvVar {
    // The old value counts when had is true; otherwise old stays empty, and the destructor must
    // remove the variable rather than set it to an empty text.
    std::string name, old;
    bool had;
    // The earlier value is copied into a string before setenv runs, because the pointer from
    // getenv may point at storage that setenv changes.
    EnvVar(const char* n, const std::string& value) : name(n) {
        const char* o = std::getenv(n);
        had = o != nullptr;
        if (had) old = o;
        ::setenv(n, value.c_str(), 1);
    }
    // Takes the variable away for the scope. ReleasedInTheUsersDateFormat needs this for LC_ALL,
    // which would otherwise override LC_TIME.
    EnvVar(const char* n) : name(n) {
        const char* o = std::getenv(n);
        had = o != nullptr;
        if (had) old = o;
        ::unsetenv(n);
    }
    // Guards for the same variable may be nested: C++ destroys locals in reverse order, so each
    // one puts back what it found.
    ~EnvVar() {
        if (had) ::setenv(name.c_str(), old.c_str(), 1);
        else ::unsetenv(name.c_str());
    }
};

// A folder holding the compiled German locale ("de_DE.UTF-8"), made once per build.
std::string GermanLocaleFolder() {
    // The script ignores localedef's exit status, which can be nonzero for mere warnings, and
    // judges by whether LC_TIME was written. The result of test and tar is held in r, since the rm
    // that clears the temporary folder would replace it.
    const std::string tar = ndx::test::sharedMedia(
        "de_DE-locale.tar",
        "d=$(mktemp -d) && localedef -i de_DE -f UTF-8 $d/de_DE.UTF-8 >/dev/null 2>&1; "
        "test -f $d/de_DE.UTF-8/LC_TIME && tar -C $d -cf {out} de_DE.UTF-8; r=$?; rm -rf $d; exit $r");
    // An empty path reports failure to the caller, which asserts on it, so a machine without
    // localedef gives a clear message instead of a wrong date.
    if (tar.empty()) return {};
    const std::string folder = plat::joinPath(ndx::test::home(), "locales");
    plat::makeFolders(folder);
    // The archive's top entry is the folder de_DE.UTF-8, so after unpacking the returned folder
    // can serve as LOCPATH: the C library then looks for de_DE.UTF-8/LC_TIME below it.
    if (std::system(("tar -C '" + folder + "' -xf '" + tar + "'").c_str()) != 0) return {};
    return folder;
}

}  // namespace

// Information fields and display templates of a movie, as the list shows them.
TEST(MovieRecords, TemplatesShowTheInformationFields) {
    // The frame has to exist before a movie formats anything: FormatText asks the frame's movies
    // provider, and ResultsCountersAndTheKeptExpansion shows that it answers an empty text without
    // one.
    MovieFrame f;
    // Each row gives the information text, the template and the exact result. Items of a list are
    // joined by CR LF with none after the last, so the actor template ends in "Solo " with the
    // blank that stood before the absent last name. Genres are joined by commas and end after
    // four, or before an entry "more": Drama, more, War shows just "Drama". A block in braces goes
    // away whole when its field is empty, which is why Location leaves no trace after "Rated R".
    struct Case {
        const char* what;
        const char* info;
        const char* templ;
        const char* shown;
    } cases[] = {
        {"a field", kInfo, "[%Rating%] ([%ProductionYear%])", "R (1979)"},
        {"the actor template: a line per actor, a missing child removed", kInfo,
         "[%Actors/Actor[%FirstName%] [%LastName%]%]", "Sigourney Weaver\r\nTom Skerritt\r\nSolo "},
        {"a list without template", kInfo, "[%Actors/Actor/LastName%]", "Weaver\r\nSkerritt"},
        {"genres cut after the fourth", kInfo, "[%Genres/Genre%]", "Horror,SciFi,Thriller,Drama"},
        {"genres cut before more", "<DVD><Genres><Genre>Drama</Genre><Genre>more</Genre><Genre>War</Genre></Genres></DVD>",
         "[%Genres/Genre%]", "Drama"},
        {"three genres stay", "<DVD><Genres><Genre>A</Genre><Genre>B</Genre><Genre>C</Genre></Genres></DVD>",
         "[%Genres/Genre%]", "A,B,C"},
        {"a review number", kInfo, "[%Review/ReviewFilm%]", "4 stars **** "},
        {"a review of stars", kInfo, "[%Review/ReviewVideo%]", "3 stars *** "},
        {"an empty review", "<DVD><Review><ReviewFilm></ReviewFilm></Review></DVD>", "<[%Review/ReviewFilm%]>", "<>"},
        {"a title from the text", kInfo, "[%Title%]", "Alien"},
        {"no information: the folder's title", "", "[%Title%]|[%Rating%]", "Folder Title|"},
        {"a text that does not parse", "<DVD><Title>Broken", "[%Title%]|[%Rating%]", "Folder Title|"},
        {"optional blocks", kInfo, "{Rated [%Rating%]}{ Location [%Location%]}", "Rated R"},
        {"the provider's variables", kInfo, "[%filter_name%]: [%filter_value%] in [%catalog_name%]", "Genre: @All in Films"},
        {"no search counters outside results", kInfo, "[[%curimage%]/[%numimages%]]", "[/]"},
        {"the overview field outside results", kInfo, "[%Overview%]", "In space."},
        {"line marks", kInfo, "[%Rating%][%nl%][%ProductionYear%]", "R\r\n1979"},
        {"an edited file's declared encoding",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><DVD><Title>Am\xE9lie</Title></DVD>", "[%Title%]",
         "Am\xC3\xA9lie"},
    };
    // Feeds [%catalog_name%] in the row about the provider's variables. The filter's name and
    // value in that row come from the provider as the fixture leaves it.
    f.movies->m_sCatName = "Films";
    for (const Case& c : cases) {
        // A new record for each row, because a record keeps its last expansion and the rows must
        // not see one another's.
        auto m = Movie("Folder Title", c.info);
        EXPECT_EQ(m->FormatText(c.templ, 0), c.shown) << c.what;
    }
}

// A review is a number of stars, or a text whose length counts (so "0", not a number of
// one or more, shows one star).
TEST(MovieRecords, ReviewValues) {
    MovieFrame f;
    // Blanks around the value are dropped first, so " 2 " gives two stars and "  " gives nothing.
    // "10" is taken as a number and gives ten stars, not the two its length would give. The blank
    // after the stars belongs to the shown text.
    struct Case {
        const char* value;
        const char* shown;
    } cases[] = {{"4", "4 stars **** "}, {"****", "4 stars **** "}, {" 2 ", "2 stars ** "}, {"", ""}, {"  ", ""},
                 {"0", "1 stars * "}, {"10", "10 stars ********** "}};
    for (const Case& c : cases) {
        auto m = Movie("t", std::string("<DVD><Review><ReviewFilm>") + c.value + "</ReviewFilm></Review></DVD>");
        EXPECT_EQ(m->GetValue("Review/ReviewFilm"), c.shown) << c.value;
    }
}

// The release date in the user's short date format, in two locales.
TEST(MovieRecords, ReleasedInTheUsersDateFormat) {
    MovieFrame f;
    const std::string locales = GermanLocaleFolder();
    ASSERT_FALSE(locales.empty()) << "the German locale could not be compiled";
    // LC_ALL outranks LC_TIME, so if it were set for the test run both blocks below would format
    // in the same locale. This guard and the next one last until the end of the test, around the
    // inner LC_TIME guards.
    EnvVar all("LC_ALL");
    EnvVar path("LOCPATH", locales);
    auto m = Movie("t", kInfo);
    {
        // The same record is asked again in the German block below, so the date has to be
        // formatted by the locale in force at each call; a text kept from here would fail there.
        EnvVar time("LC_TIME", "C");
        EXPECT_EQ(m->GetValue("Released"), "03/15/07");
    }
    {
        EnvVar time("LC_TIME", "de_DE.UTF-8");
        EXPECT_EQ(m->GetValue("Released"), "15.03.2007");
        EXPECT_EQ(m->FormatText("Released [%Released%]", 0), "Released 15.03.2007");
        // Empty stays empty; a date that does not exist shows nothing.
        auto none = Movie("t", "<DVD><Released></Released><Title>x</Title></DVD>");
        EXPECT_EQ(none->GetValue("Released"), "");
        // The text has the right form, but February has no 30th day, so the check must go beyond
        // the digits and must not roll over into March.
        auto bad = Movie("t", "<DVD><Released>2007-02-30</Released></DVD>");
        EXPECT_EQ(bad->GetValue("Released"), "");
    }
}

// The list reference's design marks are carried before each item of a template.
TEST(MovieRecords, ListReferencePrefixes) {
    MovieFrame f;
    auto m = Movie("t", kInfo);
    // The template is applied once per Actor, not per LastName. Solo has no last name and still
    // takes a line, hence the CR LF at the end; the plain path Actors/Actor/LastName in the first
    // test finds two nodes and ends without it.
    EXPECT_EQ(m->GetValue("Actors/Actor^s[%LastName%]"), "Weaver\r\nSkerritt\r\n");
    // The text between ^s and ^e is put before each item. Two LastName nodes match and the item
    // template [%x%] comes out empty, which leaves the prefix twice, joined by one CR LF.
    EXPECT_EQ(m->GetValue("^sCast: ^eActors/Actor/LastName^s[%x%]"), "Cast: \r\nCast: ");
    EXPECT_EQ(m->GetValue("Actors/Actor/FirstName"), "Sigourney\r\nTom\r\nSolo");
    EXPECT_EQ(m->GetValue("Genres/Genre"), "Horror,SciFi,Thriller,Drama,Action,Classic");  // cut only when shown
    // A path that matches nothing answers an empty text, whether its parent element is absent, as
    // here, or the name itself is unknown, as on the next line.
    EXPECT_EQ(m->GetValue("Directors/Director"), "");
    EXPECT_EQ(m->GetValue("Nothing"), "");
}

// The search results' counters and overview show only in the results list; a kept
// expansion answers the same template; without the frame's provider nothing is expanded.
TEST(MovieRecords, ResultsCountersAndTheKeptExpansion) {
    MovieFrame f;
    auto r = Movie("t", kInfo);
    // Positions count from zero and are shown from one: image 1 of 3 appears as "2/3", and
    // overview 0 of 2 as "1/2".
    r->m_nCurImage = 1;
    r->m_nImageCount = 3;
    r->m_nCurOverview = 0;
    r->m_nOverviewCount = 2;
    r->m_sOverview = "Chosen overview";
    // The mode lives in the provider, not in the record, so the same record shows its chosen
    // overview here and the one from its information text once the mode goes back to kMovies.
    f.movies->m_nListMode = CMoviesDataProvider::kResults;
    EXPECT_EQ(r->FormatText("[%curimage%]/[%numimages%] [%curdesc%]/[%numdescs%]: [%Overview%]", 0),
              "2/3 1/2: Chosen overview");
    // Setting the field directly does not drop the kept expansion, so the same template still
    // answers the old overview. The shorter template after it is a different one, is expanded anew
    // and sees "Changed".
    r->m_sOverview = "Changed";
    EXPECT_EQ(r->FormatText("[%curimage%]/[%numimages%] [%curdesc%]/[%numdescs%]: [%Overview%]", 0),
              "2/3 1/2: Chosen overview");
    EXPECT_EQ(r->FormatText("[%Overview%]", 0), "Changed");
    f.movies->m_nListMode = CMoviesDataProvider::kMovies;
    // The angle brackets make this a template the record has not expanded before, so the answer
    // comes from the new mode and not from the kept text.
    EXPECT_EQ(r->FormatText("<[%Overview%]>", 0), "<In space.>");

    // The current provider pointer is cleared before the provider itself is released, so that the
    // frame is not left pointing at a destroyed object. Nothing after this may go through
    // f.movies.
    f.frame.m_pCurProvider = nullptr;
    f.frame.m_pMoviesProvider.reset();
    // A record made after the provider went has no kept expansion to answer with, so the empty
    // text shows that nothing was expanded.
    auto lone = Movie("t", kInfo);
    EXPECT_EQ(lone->FormatText("[%Title%]", 0), "");
    EXPECT_EQ(lone->GetValue("Title"), "Alien");  // the field lookup needs no provider
}

// A file shows its description, else its name; the selection mark only in queue mode.
TEST(MovieRecords, FileNamesAndSelection) {
    MovieFrame f;
    // A description wins over the path. Otherwise the last path part is shown without its
    // extension, so "Alien.1979.avi" gives "Alien.1979". For a VIDEO_TS.IFO inside VIDEO_TS, in
    // any letter case, the folder above is taken and its name is cut at the last dot too:
    // "Alien.1979" becomes "Alien". With no folder above, the name is empty. Both kinds of slash
    // separate parts.
    struct Case {
        const char* path;
        const char* desc;
        const char* shown;
    } cases[] = {
        {"D:\\Movies\\Alien\\VIDEO_TS\\VIDEO_TS.IFO", "", "Alien"},
        {"/movies/Alien/video_ts/video_ts.ifo", "", "Alien"},
        {"D:\\Movies\\Alien.1979.avi", "", "Alien.1979"},
        {"D:\\Movies\\Alien.1979\\VIDEO_TS\\VIDEO_TS.IFO", "", "Alien"},
        {"/movies/Heat/part 1.mkv", "", "part 1"},
        {"/movies/Heat/noext", "", "noext"},
        {"/movies/Heat/part 1.mkv", "The first half", "The first half"},
        {"http://radio.example/stream.mp3", "Station", "Station"},
        {"/VIDEO_TS/VIDEO_TS.IFO", "", ""},
    };
    for (const Case& c : cases) {
        CDVDFileRec file;
        file.m_sPath = c.path;
        file.m_sDesc = c.desc;
        EXPECT_EQ(file.FormatText("[%filename%]", 0), c.shown) << c.path;
    }
    CDVDFileRec file;
    file.m_sPath = "/movies/Heat/part 1.mkv";
    // The wanted path stands second, so a look at the first entry alone would not find it.
    f.movies->m_arFileSel = {"/movies/Heat/part 2.mkv", "/movies/Heat/part 1.mkv"};
    // The same record is asked the same template three times with different answers. The mark must
    // follow the provider's current state on each call, unlike a movie's kept expansion.
    EXPECT_EQ(file.FormatText("[%selstatus%]", 0), "1");
    f.movies->m_bQueueMode = 0;
    EXPECT_EQ(file.FormatText("[%selstatus%]", 0), "0");  // the path is selected, queue mode off
    // Queue mode goes back on, so that the "0" below can come from nothing but the small "h" in
    // the selected path.
    f.movies->m_bQueueMode = 1;
    f.movies->m_arFileSel = {"/movies/heat/part 1.mkv"};
    EXPECT_EQ(file.FormatText("[%selstatus%]", 0), "0");  // exact comparison

    struct Stream {
        const char* path;
        bool stream;
    } streams[] = {{"http://x/y", true},         {"MMS://host/a", true},      {"/a/hTtP://b", true},
                   {"/movies/http.avi", false},  {"rtsp://x", false},         {"https://x", false},
                   {"ttp://x", false},           {"://x", false},             {"http:/x", false},
                   {"/a/xhttp://b", true},       {"file:///m/mms://b", true}, {"/m/a://b/http://c", true},
                   {"/m/http//x", false},        {"/m/mms:", false}};
    for (const Stream& s : streams) {
        CDVDFileRec r;
        r.m_sPath = s.path;
        EXPECT_EQ(r.IsStream(), s.stream) << s.path;
    }
}

// Equal keys keep their arrival order ascending and reverse it descending.
TEST(MovieModel, InsertSortedIsStable) {
    MovieFrame f;
    // The indexes are the places returned at the moment of each insertion, not the final ones.
    // Titles descending: beta goes to 0, Alpha behind it to 1, alpha in front of its equal Alpha
    // also to 1, and Gamma to 0, which leaves Gamma, beta, alpha, Alpha. Letter case does not
    // count when titles are compared.
    struct Case {
        const char* what;
        // 0 sorts by title, 1 by write time and 2 by the film review as it is shown.
        int sortType;
        bool ascending;
        std::vector<std::pair<std::string, int64_t>> arrivals;  // title (with "#n" after a blank for the key) and time
        std::vector<std::string> order;
        std::vector<int> indexes;
    } cases[] = {
        {"titles ascending", 0, true, {{"beta", 0}, {"Alpha", 0}, {"alpha", 0}, {"Gamma", 0}},
         {"Alpha", "alpha", "beta", "Gamma"}, {0, 0, 1, 3}},
        {"titles descending", 0, false, {{"beta", 0}, {"Alpha", 0}, {"alpha", 0}, {"Gamma", 0}},
         {"Gamma", "beta", "alpha", "Alpha"}, {0, 1, 1, 0}},
        {"dates ascending", 1, true, {{"a", 20}, {"b", 10}, {"c", 20}, {"d", 5000000000}}, {"b", "a", "c", "d"}, {0, 0, 2, 3}},
        {"dates descending", 1, false, {{"a", 20}, {"b", 10}, {"c", 20}}, {"c", "a", "b"}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        CMovieDataArray arr;
        std::vector<int> indexes;
        for (const auto& [title, time] : c.arrivals) {
            auto m = Movie(title);
            // The time must be set before the insertion: sort type 1 reads it there, and the
            // record is moved into the array by the same call.
            m->m_nWriteTime = time;
            indexes.push_back(CMoviesDataProvider::InsertSorted(std::move(m), c.sortType, c.ascending, arr));
        }
        std::vector<std::string> order;
        for (const auto& m : arr) order.emplace_back(m->Title());
        EXPECT_EQ(order, c.order) << c.what;
        EXPECT_EQ(indexes, c.indexes) << c.what;
    }
    // By the film review's text: "**" and "2" both show as two stars and keep their order.
    CMovieDataArray arr;
    // The keys are the shown texts: "2" and "**" both become "2 stars ** ", so "two" stays ahead
    // of "stars" by arrival. The empty review gives an empty key and sorts first.
    const char* reviews[][2] = {{"two", "2"}, {"five", "5"}, {"stars", "**"}, {"none", ""}};
    for (const auto& r : reviews)
        CMoviesDataProvider::InsertSorted(
            Movie(r[0], std::string("<DVD><Review><ReviewFilm>") + r[1] + "</ReviewFilm></Review></DVD>"), 2, true, arr);
    std::vector<std::string> order;
    for (const auto& m : arr) order.emplace_back(m->Title());
    EXPECT_EQ(order, (std::vector<std::string>{"none", "two", "stars", "five"}));

    // A record's kept sort key follows its title and information text.
    auto m = Movie("mid");
    // Without information text the key for sort type 0 is the record's own title. This call also
    // makes the record keep the key, so that the next SetTitle has something to drop.
    EXPECT_EQ(m->SortKey(0), "mid");
    m->SetTitle("zed");
    EXPECT_EQ(m->SortKey(0), "zed");
    // From here the Title in the information text outranks the record's own "zed".
    m->SetInfoText("<DVD><Title>Abc</Title><Review><ReviewFilm>3</ReviewFilm></Review></DVD>");
    EXPECT_EQ(m->SortKey(0), "Abc");
    EXPECT_EQ(m->SortKey(2), "3 stars *** ");
    // Set again at the same length: a text of the same size is not taken as the same.
    m->SetInfoText("<DVD><Title>Xbc</Title><Review><ReviewFilm>3</ReviewFilm></Review></DVD>");
    EXPECT_EQ(m->SortKey(0), "Xbc");
    m->SetInfoText("<DVD><Title>Abc</Title><Review><ReviewFilm>4</ReviewFilm></Review></DVD>");
    EXPECT_EQ(m->SortKey(2), "4 stars **** ");
    // Emptying the information text hands the key back to the record's own title. "zee" and then
    // "bee" have the same length, which repeats the check above for titles.
    m->SetInfoText("");
    m->SetTitle("zee");
    EXPECT_EQ(m->SortKey(0), "zee");
    m->SetTitle("bee");
    EXPECT_EQ(m->SortKey(0), "bee");
    // MakePlainTitleKey makes the title key without the parser and reports whether it could. With
    // no information text the own title is the key, so it can.
    EXPECT_TRUE(m->MakePlainTitleKey());
    EXPECT_EQ(m->SortKey(0), "bee");
    m->SetInfoText("<DVD><!-- a comment --><Title>Parsed</Title></DVD>");
    EXPECT_FALSE(m->MakePlainTitleKey());  // left to the parser
    // After the refusal SortKey parses the document itself, so a caller that ignores the false
    // result still gets the right key.
    EXPECT_EQ(m->SortKey(0), "Parsed");
    // The next insertion tells a stale key from a fresh one. "Abc" belongs before "b" and "c", at
    // 0; the earlier key "Parsed" would give 2, and the own title "bee" would give 1.
    m->SetInfoText("<DVD><Title>Abc</Title></DVD>");
    CMovieDataArray titles;
    CMoviesDataProvider::InsertSorted(Movie("b"), 0, true, titles);
    CMoviesDataProvider::InsertSorted(Movie("c"), 0, true, titles);
    EXPECT_EQ(CMoviesDataProvider::InsertSorted(std::move(m), 0, true, titles), 0);
}

// The quick reading of an information text's title and genres answers what the parser
// answers, or leaves the text to it; the sort key and the genre tag agree with the parsed
// document either way.
TEST(MovieModel, InfoOutlineAgreesWithTheParser) {
    MovieFrame f;
    const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
    // Some literals are split on purpose. In "Com\xE9" "die" the "d" is a hexadecimal digit and
    // would be drawn into the escape if it followed directly; the same holds for "\x01" before
    // "B".
    struct Case {
        const char* what;
        std::string info;
        // True promises that title and genres match the parser's answer. False promises nothing
        // about the content, which is why well-formed texts, such as one with a comment or a CDATA
        // title, may stand among the false rows.
        bool quick;  // read without the parser
    } cases[] = {
        {"declared Latin-1, title and genres", latin1 + "<DVD><Title>Movie 0042</Title><Genres><Genre>Drama</Genre>"
                                                       "<Genre>Action</Genre></Genres><Overview>Text.</Overview></DVD>", true},
        {"no declaration, blanks and CR LF between elements",
         "\r\n <DVD>\r\n  <Title>Heat</Title>\r\n  <Genres>\r\n   <Genre>Crime</Genre>\r\n  </Genres>\r\n</DVD>\r\n", true},
        {"named references", "<DVD><Title>Tom &amp; Jerry &lt;3&gt; &quot;&apos;</Title></DVD>", true},
        {"blanks trimmed, a line end inside read as a line feed", "<DVD><Title> \t A\r\nB\rC \n</Title></DVD>", true},
        {"Latin-1 letters as UTF-8", latin1 + "<DVD><Title>Am\xE9lie \xC0 la carte</Title><Genres><Genre>Com\xE9" "die</Genre>"
                                              "</Genres></DVD>", true},
        {"the root's child, not a deeper Title", "<DVD><Info><Title>Inner</Title></Info><Title>Outer</Title><Title>Second</Title></DVD>", true},
        {"an empty title", "<DVD><Title/><Genres><Genre/><Genre>  </Genre></Genres></DVD>", true},
        {"no title, no genres", "<DVD><Overview>x</Overview></DVD>", true},
        {"genres of every Genres child of the root only",
         "<DVD><Genre>no</Genre><Genres><Genre> A </Genre></Genres><Other><Genres><Genre>no</Genre></Genres></Other>"
         "<Genres><Genre>B</Genre><Sub><Genre>no</Genre></Sub></Genres></DVD>", true},
        {"attributes", "<DVD version=\"2\" lang='en'><Title id=\"1\" note='a &amp; b > c'>X</Title></DVD>", true},
        {"a link's own text", "<Info><Title>Linked Film</Title></Info>", true},
        {"standalone, single quotes", "<?xml version='1.0' encoding='utf-8' standalone='yes' ?>\n<DVD><Title>S</Title></DVD>", true},
        // Left to the parser: it reads them (or refuses them) its own way.
        {"UTF-8 letters", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DVD><Title>Am\xC3\xA9lie</Title></DVD>", false},
        {"Latin-1 bytes without a declaration", "<DVD><Title>Am\xE9lie</Title></DVD>", false},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><DVD><Title>W</Title></DVD>", false},
        {"a numeric reference", "<DVD><Title>Caf&#233;</Title></DVD>", false},
        {"an unknown reference", "<DVD><Title>A&nbsp;B</Title></DVD>", false},
        {"a comment hiding a title", "<DVD><!-- <Title>Hidden</Title> --><Title>Shown</Title></DVD>", false},
        {"a CDATA title", "<DVD><Title><![CDATA[A < B]]></Title></DVD>", false},
        {"markup inside the title", "<DVD><Title>A<i>B</i></Title></DVD>", false},
        {"markup inside a genre", "<DVD><Title>T</Title><Genres><Genre>X<b/></Genre></Genres></DVD>", false},
        {"a default namespace", "<DVD xmlns=\"urn:x\"><Title>N</Title></DVD>", false},
        {"a prefixed name", "<DVD><x:Title xmlns:x=\"urn:x\">P</x:Title><Title>T</Title></DVD>", false},
        {"a duplicate attribute", "<DVD a=\"1\" a=\"2\"><Title>D</Title></DVD>", false},
        {"cut short", "<DVD><Title>Bro", false},
        {"crossed end tags", "<DVD><Title>X</DVD></Title>", false},
        {"text after the root", "<DVD><Title>X</Title></DVD>tail", false},
        {"a second root", "<DVD><Title>X</Title></DVD><DVD/>", false},
        {"a CDATA end in text", "<DVD><Title>A]]>B</Title></DVD>", false},
        {"a control character", std::string("<DVD><Title>A\x01") + "B</Title></DVD>", false},
        {"a declaration after blanks", " <?xml version=\"1.0\"?><DVD><Title>X</Title></DVD>", false},
        {"a document type", "<!DOCTYPE DVD><DVD><Title>X</Title></DVD>", false},
        {"no root", "just text", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::xml::Document doc;
        // The parser is the reference for every row. A text counts as parsed when it loads and
        // also has a root element.
        const bool parses = doc.loadMemory(c.info.data(), c.info.size()) && doc.documentElement();
        // The path is relative to the root, so it finds a Title directly below it and not the one
        // inside Info. When nothing parses, a null node stands in, and its place is taken by
        // "Folder" in the key check below.
        const plat::xml::Node title = parses ? doc.documentElement().selectSingleNode("Title") : plat::xml::Node();
        std::vector<std::string> genres;
        if (parses)
            for (const plat::xml::Node& g : doc.documentElement().selectNodes("Genres/Genre")) genres.push_back(g.text());

        CMovieInfoOutline outline;
        // Checked in both directions: a true for a text on the parser's list could bring a wrong
        // title, and a false for a plain one would send it through the parser needlessly.
        EXPECT_EQ(ReadInfoOutline(c.info, outline), c.quick);
        if (c.quick) {
            // A quick answer for a text the parser refuses would give a sort key that differs from
            // the title shown, so the loop must not go on to compare the contents.
            ASSERT_TRUE(parses);
            EXPECT_EQ(outline.hasTitle, !title.isNull());
            EXPECT_EQ(outline.title, title.text());
            EXPECT_EQ(outline.genres, genres);
        }
        auto m = Movie("Folder", c.info);
        EXPECT_EQ(m->SortKey(0), m->GetValue("Title"));
        // A document that parses decides the title even when its Title is empty or absent; the
        // folder's title steps in when the text does not parse.
        EXPECT_EQ(m->SortKey(0), parses ? title.text() : "Folder");
        // The result says whether the text could be read, not whether it had genres: the row
        // without any still answers true.
        EXPECT_EQ(m->MakeGenreTag(c.info), parses);
        if (parses) {
            // One Genre tag is made even for an empty genre list. This is an ASSERT because the
            // next lines index the first tag.
            ASSERT_EQ(m->Tags().size(), 1u);
            EXPECT_EQ(m->Tags()[0]->m_sName, "Genre");
            EXPECT_EQ(m->Tags()[0]->m_arValues, genres);
        } else {
            EXPECT_TRUE(m->Tags().empty());
        }
    }
}

// A plain beginning that holds the movie's own title as the root's first Title gives the
// title key however the text goes on; one that holds another title does not, and the key is
// then whatever the parsed document (or the title, when it does not parse) gives.
TEST(MovieModel, TitleKeyFromAPlainBeginning) {
    MovieFrame f;
    // The blanks around Heat check that the quick title is trimmed as the parsed one is, and the
    // Genres element before it that elements ahead of the Title are passed over.
    const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><DVD><Genres><Genre>A</Genre></Genres>"
                             "<Title> Heat </Title>";
    struct Case {
        const char* what;
        std::string info;
        // Whether the whole text parses. The beginning up to the title is plain in each row, so
        // the rows differ in what follows it.
        bool parses;
    } cases[] = {
        {"plain to the end", head + "<Overview>x</Overview></DVD>", true},
        {"a comment after the title", head + "<!-- <Title>Other</Title> --></DVD>", true},
        {"a numeric reference after it", head + "<Overview>Caf&#233;</Overview></DVD>", true},
        {"a second title", head + "<Title>Other</Title></DVD>", true},
        {"cut short after it", head + "<Overview>x", false},
        {"crossed end tags after it", head + "<A><B></A></B></DVD>", false},
        {"text after the root", head + "</DVD>tail", false},
        {"a control character after it", head + "<A>\x01</A></DVD>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::xml::Document doc;
        // Tests the row itself against the parser, so that a wrong expectation in the table is not
        // taken for a fault in the key.
        ASSERT_EQ(doc.loadMemory(c.info.data(), c.info.size()) && doc.documentElement(), c.parses);
        std::string title;
        // The reading ends with the first Title of the root, so it succeeds even where the rest is
        // cut short or crossed.
        ASSERT_TRUE(ReadInfoTitle(c.info, title));
        EXPECT_EQ(title, "Heat");
        CMovieInfoOutline outline;
        // Tells whether the whole text can be read without the parser. That decides the outcome
        // below for a record whose own title is not the one in the text.
        const bool plain = ReadInfoOutline(c.info, outline, false);
        for (const char* own : {"Heat", "Folder"}) {
            auto m = Movie(own, c.info);
            // With the own title "Heat" the rest of the text does not matter: if it parses, its
            // title is Heat, and if not, the own title Heat is used. With "Folder" the two
            // outcomes differ, so the key may be made early just when the whole text is plain.
            EXPECT_EQ(m->MakePlainTitleKey(), std::string(own) == "Heat" || plain) << own;
            // Asked after MakePlainTitleKey on purpose, so that a wrongly kept key would show up
            // here. For the text cut short, "Folder" must come out as "Folder" and not as Heat.
            const std::string key = m->SortKey(0);
            EXPECT_EQ(key, m->GetValue("Title")) << own;
            EXPECT_EQ(key, c.parses ? "Heat" : own) << own;
        }
    }
    // Not plain before the title ends, or no title: the whole text is read as before.
    std::string title;
    // Here the title cannot be settled early: a comment comes first, the title holds a numeric
    // reference, there is no Title, or its end tag is not reached.
    for (const std::string& info : {std::string("<DVD><!-- c --><Title>Heat</Title></DVD>"), std::string("<DVD><Title>He&#97;t</Title></DVD>"),
                                    std::string("<DVD><Overview>x</Overview></DVD>"), std::string("<DVD><Title>Heat")})
        EXPECT_FALSE(ReadInfoTitle(info, title)) << info;
}

// The type tests: movie files by the catalogue's types at the end of the name, disc images
// where the type ends the name or comes before a further ".".
TEST(MovieModel, FileTypes) {
    MovieFrame f;
    CMoviesDataProvider& p = *f.movies;
    // The two answers are independent. "x.iso.part" is no movie, since the name does not end in
    // iso, but it is an image, since a dot follows ".iso"; in "The.Isolation.mkv" a letter
    // follows, so it is none. An entry may also be a whole path, compared without regard to letter
    // case. An excluded type or path wins over an included one and, for iso, stops the image test
    // too. Image types such as nrg count even when both lists are empty.
    struct Case {
        const char* include;
        const char* exclude;
        const char* path;
        bool movie, image;
    } cases[] = {
        {"avi;mkv", "", "/m/a.avi", true, false},
        {"avi;mkv", "", "/m/A.MKV  ", true, false},
        {"iso", "", "/m/x.iso.part", false, true},
        {"mkv", "", "/m/The.Isolation.mkv", true, false},
        {"mkv", "", "/m/a.mkv.b.mkv", true, false},
        {"mkv", "", "/m/a.mkv.avi", false, false},
        {"mkvx", "", "/m/a.mkv", false, false},
        {"*", "", "/m/readme.txt", true, false},
        {"*", "txt", "/m/readme.txt", false, false},
        {"avi;/m/special.bin", "", "/M/Special.BIN", true, false},
        {"avi", "/m/sample.avi", "/m/sample.avi", false, false},
        {"iso;avi", "iso", "/m/disc.iso", false, false},
        {"", "", "/m/disc.nrg", false, true},
        {"", "", "/m/disc.ISO", false, true},
        {"", "", "/m/discs.isolated/a.avi", false, false},
        {"", "", "/m/disc.b5t.001", false, true},
        {" avi ; ", "", "/m/a.avi", true, false},
    };
    for (const Case& c : cases) {
        // One provider serves all rows, so both lists are set each time, even to empty; otherwise
        // a row would inherit the types of the one before.
        p.m_sIncludeTypes = c.include;
        p.m_sExcludeTypes = c.exclude;
        EXPECT_EQ(p.IsMovieFile(c.path), c.movie) << c.include << " " << c.path;
        EXPECT_EQ(p.IsDiscImage(c.path), c.image) << c.exclude << " " << c.path;
    }
}

// A movie folder's cover (by type order), title and information file.
TEST(MovieModel, ReadMovieInfo) {
    MovieFrame f;
    // The png comes first by name, yet the jpg is expected: the order of types decides before the
    // order of names.
    f.Write("Heat/b.png", "png");
    f.Write("Heat/z.jpg", "jpg");
    // Folders named like covers, and a link to one, are passed over.
    f.Write("Heat/a.jpg/inside.txt", "text");
    // The link b.jpg sorts before z.jpg and leads to a folder. A test that looked at the link
    // itself and not at its target would choose it as the cover.
    ASSERT_EQ(::symlink(f.Path("Heat/a.jpg").c_str(), f.Path("Heat/b.jpg").c_str()), 0);
    const std::string info = f.Write("Heat/Heat.dvdinf", "<DVD><Title>Heat</Title><Genres><Genre>Crime</Genre>"
                                                         "<Genre>Drama</Genre></Genres></DVD>");
    CMovieData heat;
    // An old time, so that the information file's later one has to replace it.
    heat.m_nWriteTime = 5;
    // A tag from an earlier reading. The list must be replaced and not added to, so one tag is
    // expected afterwards.
    heat.Tags().push_back(std::make_unique<CTagVal>(CTagVal{"Old", {"x"}}));
    // Heat.mkv is not created: the reading works from the folder in the path, not from the movie
    // file itself.
    CMoviesDataProvider::ReadMovieInfo(f.Path("Heat/Heat.mkv"), heat);
    EXPECT_EQ(heat.Image(), f.Path("Heat/z.jpg"));
    EXPECT_EQ(heat.Title(), "Heat");
    EXPECT_EQ(heat.InfoFile(), info);
    EXPECT_EQ(heat.InfoText(), plat::readFile(info).value_or(""));
    EXPECT_EQ(heat.m_nWriteTime, plat::fileModified(info));
    EXPECT_GT(heat.m_nCreateTime, 0);
    ASSERT_EQ(heat.Tags().size(), 1u);
    EXPECT_EQ(heat.Tags()[0]->m_sName, "Genre");
    EXPECT_EQ(heat.Tags()[0]->m_arValues, (std::vector<std::string>{"Crime", "Drama"}));

    // A DVD folder takes the title of the folder above VIDEO_TS; a gif before a png; no
    // information file leaves the rest alone; a later time already known stays.
    f.Write("Alien/video_ts/VIDEO_TS.IFO", "ifo");
    f.Write("Alien/video_ts/b.png", "png");
    f.Write("Alien/video_ts/c.GIF", "gif");
    CMovieData alien;
    // A text set beforehand shows that a folder without an information file leaves it untouched.
    alien.SetInfoText("kept");
    CMoviesDataProvider::ReadMovieInfo(f.Path("Alien/video_ts/VIDEO_TS.IFO"), alien);
    EXPECT_EQ(alien.Title(), "Alien");
    // The extension is compared without regard to letter case, and the path keeps the spelling
    // found on disk.
    EXPECT_EQ(alien.Image(), f.Path("Alien/video_ts/c.GIF"));
    EXPECT_EQ(alien.InfoFile(), "");
    EXPECT_EQ(alien.InfoText(), "kept");

    // An information file that does not parse: its text is kept, no tags, the title shows.
    f.Write("Broken/x.dvdinf", "<DVD><Title>Bro");
    CMovieData broken;
    // A time later than the file's own. The later of the two stays, so reading the folder must not
    // turn it back.
    broken.m_nWriteTime = int64_t{1} << 40;
    CMoviesDataProvider::ReadMovieInfo(f.Path("Broken/film.avi"), broken);
    EXPECT_EQ(broken.InfoText(), "<DVD><Title>Bro");
    EXPECT_TRUE(broken.Tags().empty());
    EXPECT_EQ(broken.m_nWriteTime, int64_t{1} << 40);
    // The kept text does not parse, so the field falls back on the folder's title, in the lookup
    // as in the template.
    EXPECT_EQ(broken.GetValue("Title"), "Broken");
    EXPECT_EQ(broken.FormatText("[%Title%]", 0), "Broken");
}

// A station list adds one file entry per station, the name becoming the description and the url
// the path. The station "Deep", which is nested and has no url, is not taken, and one without a
// name gets an empty description.
TEST(MovieModel, StationLists) {
    MovieFrame f;
    const std::string list = f.Write("radio.xml",
                                     "<stations><station name='One' url='http://one/x'/><group><station name='Deep'/></group>"
                                     "<station url='mms://two'/></stations>");
    CMovieData m;
    // One entry is there beforehand, so the stations must be appended: they are expected at 1 and
    // 2, with a total of 3.
    m.Files().resize(1);
    CMoviesDataProvider::LoadStationList(list, m);
    ASSERT_EQ(m.Files().size(), 3u);
    EXPECT_EQ(m.Files()[1].m_sDesc, "One");
    EXPECT_EQ(m.Files()[1].m_sPath, "http://one/x");
    EXPECT_EQ(m.Files()[2].m_sDesc, "");
    EXPECT_EQ(m.Files()[2].m_sPath, "mms://two");
    CMoviesDataProvider::LoadStationList(f.Path("missing.xml"), m);
    // Neither an absent file nor one whose root is not closed may clear or change the entries
    // already there.
    CMoviesDataProvider::LoadStationList(f.Write("bad.xml", "<stations>"), m);
    EXPECT_EQ(m.Files().size(), 3u);
}

// The three lists by mode; an index outside a list answers null or 0 and is logged once.
TEST(MovieModel, ListsAndIndexesOutsideThem) {
    MovieFrame f;
    CMoviesDataProvider& p = *f.movies;
    // Arriving as b, a, the movies end up sorted as a, b. The second is therefore "b", and the
    // differing places in the full and the shown list tell the two apart below.
    for (const char* t : {"b", "a"}) {
        auto m = Movie(t);
        m->Files().resize(2);
        m->Files()[1].m_sPath = std::string("/m/") + t + ".mkv";
        CMoviesDataProvider::InsertSorted(std::move(m), 0, true, p.m_arMovies);
    }
    // The shown list holds bare pointers to records owned by m_arMovies, so an entry must not be
    // used once its record is removed there.
    p.m_arShown = {p.m_arMovies[1].get()};  // the filter passes "b" only
    p.m_arResults.push_back(Movie("result"));
    const std::string log = plat::joinPath(f.frame.m_sDataFolder, "Logs/NDX.log");
    // Clears what was logged earlier, so that the searches at the end meet the lines written by
    // this test.
    plat::removeFile(log);

    EXPECT_EQ(p.GetDataCount(-1), 1);
    EXPECT_EQ(p.GetDataRec(0, -1), p.m_arMovies[1].get());
    // The first miss in the movie list, and so the one that is logged. The index -1 after it also
    // answers null but must leave no line.
    EXPECT_EQ(p.GetDataRec(1, -1), nullptr);
    EXPECT_EQ(p.GetDataRec(-1, -1), nullptr);
    // The list now shows the files of the current movie. Index 0 counts in the shown list, so it
    // means "b", although "a" comes first in m_arMovies.
    p.m_nListMode = CMoviesDataProvider::kFiles;
    EXPECT_EQ(p.GetDataCount(-1), 2);
    EXPECT_EQ(dynamic_cast<CDVDFileRec*>(p.GetDataRec(1, -1))->m_sPath, "/m/b.mkv");
    EXPECT_EQ(p.GetDataRec(2, -1), nullptr);
    // With the current movie outside the shown list there are no files to offer: the count is 0
    // and both lookups answer null.
    p.m_nCurMovie = 3;
    EXPECT_EQ(p.GetDataCount(-1), 0);
    EXPECT_EQ(p.GetDataRec(0, -1), nullptr);
    EXPECT_EQ(p.CurrentMovie(), nullptr);
    p.m_nListMode = CMoviesDataProvider::kResults;
    EXPECT_EQ(p.GetDataCount(-1), 1);
    EXPECT_EQ(p.GetDataRec(0, -1), p.m_arResults[0].get());
    EXPECT_EQ(p.GetDataRec(7, -1), nullptr);
    EXPECT_EQ(p.GetDataRec(8, -1), nullptr);

    const std::string text = plat::readFile(log).value_or("");
    // Each line names the list, the index asked for and the count at that time: "file 2 asked of
    // 2" is the first index past two files.
    for (const char* line : {"Movies: movie 1 asked of 1", "Movies: file 2 asked of 2", "Movies: search result 7 asked of 1"}) {
        const size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << text;
    }
    // Once per list: the later misses of the same lists are not written.
    EXPECT_EQ(text.find("Movies: movie -1"), std::string::npos) << text;
    EXPECT_EQ(text.find("Movies: search result 8"), std::string::npos) << text;
    EXPECT_EQ(text.find("Movies: file 3"), std::string::npos) << text;
}

// A movie or a search result becomes the frame's selection as a copy.
TEST(MovieModel, SelectionCopies) {
    MovieFrame f;
    CMoviesDataProvider& p = *f.movies;
    auto m = Movie("Heat", "<DVD><Title>Heat</Title></DVD>");
    m->SetImage("/m/heat.jpg");
    m->Files().resize(2);
    m->Files()[0].m_sPath = "/m/heat1.mkv";
    // The pointer is taken before the move: afterwards m is null, while the record itself stays at
    // the same address under its new owner.
    p.m_arShown.push_back(m.get());
    p.m_arMovies.push_back(std::move(m));
    auto r = Movie("Result", "<DVD><Title>Other</Title></DVD>");
    // Four different values, so that the sum checked later shows each in its own digit: 1 + 2*10 +
    // 3*100 + 4*1000 = 4321. A swapped or forgotten counter changes the number.
    r->m_nCurImage = 1;
    r->m_nImageCount = 2;
    r->m_nCurOverview = 3;
    r->m_nOverviewCount = 4;
    r->m_sOverview = "chosen";
    r->Files().resize(1);
    p.m_arResults.push_back(std::move(r));

    // The result differs by mode: true for a movie and false for a search result, although the
    // selection is replaced in both cases. The return value therefore does not tell whether there
    // is a new selection.
    EXPECT_TRUE(p.OnSelChanged(0, -1));
    auto* sel = dynamic_cast<CMovieData*>(f.frame.m_pSelRecord.get());
    ASSERT_TRUE(sel);
    // The frame holds its own record, so a later change to the list's record does not reach the
    // selection.
    EXPECT_NE(sel, p.m_arMovies[0].get());
    EXPECT_EQ(sel->InfoText(), "<DVD><Title>Heat</Title></DVD>");
    EXPECT_EQ(sel->Image(), "/m/heat.jpg");
    ASSERT_EQ(sel->Files().size(), 2u);
    EXPECT_EQ(sel->Files()[0].m_sPath, "/m/heat1.mkv");

    p.m_nListMode = CMoviesDataProvider::kResults;
    EXPECT_FALSE(p.OnSelChanged(0, -1));
    // The pointer is fetched again, since the selection was replaced and the earlier sel may point
    // at a record that is gone.
    sel = dynamic_cast<CMovieData*>(f.frame.m_pSelRecord.get());
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->InfoText(), "<DVD><Title>Other</Title></DVD>");
    EXPECT_EQ(sel->m_nCurImage + sel->m_nImageCount * 10 + sel->m_nCurOverview * 100 + sel->m_nOverviewCount * 1000, 4321);
    EXPECT_EQ(sel->m_sOverview, "chosen");
    // The result had one file entry, but its copy carries none, unlike the copy of a movie, which
    // keeps its two.
    EXPECT_TRUE(sel->Files().empty());

    // Kept for comparing addresses: after an index outside the list, and after a choice in the
    // file list, the frame must still hold this same record.
    _CDataRec* before = f.frame.m_pSelRecord.get();
    EXPECT_FALSE(p.OnSelChanged(5, -1));  // outside: nothing changes
    p.m_nListMode = CMoviesDataProvider::kFiles;
    EXPECT_FALSE(p.OnSelChanged(0, -1));
    EXPECT_EQ(f.frame.m_pSelRecord.get(), before);
    std::vector<std::string> types;
    p.GetRecTypes(types);
    EXPECT_EQ(types, std::vector<std::string>{"MovieDataRec"});
}

// Covers of the movie list are the frame's cached pictures; search covers are read afresh;
// emptying the search results deletes their downloaded covers.
TEST(MovieModel, CoversAndSearchResults) {
    MovieFrame f;
    const std::string cover = f.Path("cover.png");
    // A real picture of known size, so that the width below proves it was decoded.
    ASSERT_TRUE(plat::Image(3, 2).save(cover));
    auto m = Movie("Heat");
    m->SetImage(cover);
    // GetImage reports through this flag whether the picture belongs to the cache. It starts with
    // the opposite of the expected answer, here and again before the second call, so that a call
    // which leaves it alone fails.
    bool kept = false;
    auto shown = m->GetImage("[%image%]", {}, 0, kept);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(kept);
    EXPECT_EQ(shown->width(), 3);
    EXPECT_EQ(shown, f.frame.GetSharedImage(cover, false));  // the cache's own picture
    EXPECT_EQ(m->GetImage("[%other%]", {}, 0, kept), nullptr);
    // The gallery upload takes the movie's title and cover.
    m->SetInfoText("<DVD><Title>Heat (1995)</Title></DVD>");
    // The information text's title differs from the record's own "Heat", which shows that the
    // upload takes the displayed title.
    f.movies->m_galleryThread.SetMovie("viewer", m.get());
    EXPECT_EQ(f.movies->m_galleryThread.m_sUser, "viewer");
    EXPECT_EQ(f.movies->m_galleryThread.m_sTitle, "Heat (1995)");
    EXPECT_EQ(f.movies->m_galleryThread.m_pImage, shown);
    f.movies->m_galleryThread.StopUpload();  // nothing runs: returns at once

    f.movies->m_nListMode = CMoviesDataProvider::kResults;
    kept = true;
    auto fresh = m->GetImage("[%image%]", {}, 0, kept);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(kept);
    // shown still holds the cached picture, so its address cannot have been reused and different
    // pointers mean different pictures.
    EXPECT_NE(fresh, shown);
    m->SetImage("");
    EXPECT_EQ(m->GetImage("[%image%]", {}, 0, kept), nullptr);

    // The content is no picture and need not be: just the file's deletion matters here.
    const std::string downloaded = f.Write("DVDCover3.jpg", "jpg");
    auto r = Movie("Result");
    r->SetImage(downloaded);
    f.movies->m_arResults.push_back(std::move(r));
    // Emptying the results must also cope with a record that has no cover path.
    f.movies->m_arResults.push_back(Movie("No cover"));
    f.movies->m_arResults.RemoveAll();
    EXPECT_TRUE(f.movies->m_arResults.empty());
    EXPECT_FALSE(plat::fileExists(downloaded));
    // This cover belongs to m, which was not among the results, so emptying them must leave the
    // file alone.
    EXPECT_TRUE(plat::fileExists(cover));
}

// Fixes the starting values the other tests and the provider count on. Movie and file records give
// the same type name, so telling them apart takes a dynamic_cast, as the list test does.
TEST(MovieRecords, NewRecordsAreEmptyAndOfTheMovieType) {
    CMovieData movie;
    EXPECT_TRUE(movie.Files().empty());
    EXPECT_TRUE(movie.Tags().empty());
    EXPECT_TRUE(movie.Title().empty() && movie.InfoText().empty() && movie.Image().empty() &&
                movie.InfoFile().empty() && movie.CatFolder().empty() && movie.m_sOverview.empty());
    EXPECT_EQ(movie.m_nCreateTime, 0);
    EXPECT_EQ(movie.m_nWriteTime, 0);
    EXPECT_EQ(movie.m_nCurImage + movie.m_nImageCount + movie.m_nCurOverview + movie.m_nOverviewCount, 0);
    EXPECT_EQ(movie.m_pInfoDoc, nullptr);
    EXPECT_EQ(movie.GetRecType(), "MovieDataRec");

    CDVDFileRec file;
    EXPECT_TRUE(file.m_sPath.empty() && file.m_sDesc.empty());
    EXPECT_EQ(file.m_nSize, 0);
    EXPECT_EQ(file.m_nTime, 0);
    EXPECT_EQ(file.GetRecType(), "MovieDataRec");
    // Asked through the base class, as the frame holds its selection, so the type name must come
    // from a virtual call.
    std::unique_ptr<_CDataRec> rec = std::make_unique<CMovieData>();
    EXPECT_EQ(rec->GetRecType(), "MovieDataRec");

    // A new provider: the movie list, show all, catalogue -1, queue mode, title ascending,
    // the genre filter.
    CMoviesDataProvider p;
    EXPECT_EQ(p.m_nListMode, CMoviesDataProvider::kMovies);
    EXPECT_EQ(p.m_bShowAll, 1);
    EXPECT_EQ(p.m_nCatIndex, -1);
    EXPECT_EQ(p.m_bQueueMode, 1);
    EXPECT_EQ(p.m_nSortType, 0);
    EXPECT_EQ(p.m_bSortAscending, 1);
    EXPECT_EQ(p.m_sFilterId, "_movie_flt_genre_");
    EXPECT_EQ(p.m_sFilterCaption, "Genre");
    EXPECT_EQ(p.m_nCurMovie, 0);
    // Online-only catalogues list only the movies that have files.
    plat::appProfile().writeString("DVD", "OnlineOnly", "1");
    CMoviesDataProvider online;
    EXPECT_EQ(online.m_bShowAll, 0);
    // Back to "0" before the next provider is made, which also keeps the setting from reaching
    // tests that run later in the same process.
    plat::appProfile().writeString("DVD", "OnlineOnly", "0");
    CMoviesDataProvider all(2);
    EXPECT_EQ(all.m_bShowAll, 1);
    EXPECT_EQ(all.m_nCatIndex, 2);
}

// The prompt answers without holding the caller: open, its first button, its other button
// (Escape), closed while open; the wait popups come and go over the frame's window.
TEST(MovieModel, PromptAndWaitWindows) {
    MovieFrame f;
    // The prompt and the wait popups open over the frame's window, so it must exist before the
    // first of them.
    ASSERT_TRUE(frame_test::CreateFrameWindow(f.frame, {0, 0, 1280, 720}));
    f.frame.show(plat::SW_SHOW);
    CMoviesDataProvider& p = *f.movies;
    // Runs the message loop until the prompt is no longer open, which is state 1, or 20 seconds
    // have passed. A prompt that never answers then fails the test instead of hanging it.
    auto answered = [&] {
        plat::LoopOptions o;
        o.timeoutMs = 20000;
        return plat::runUntil([&] { return p.GetPromptState() != 1; }, o) == plat::LoopResult::Done;
    };
    // Return alone presses the first button, Right moves on to the other one before Return, and
    // Escape counts as the other button without any move.
    struct Case {
        std::vector<unsigned> keys;
        int result;
    } cases[] = {{{plat::VK_RETURN}, CMoviesDataProvider::kPromptFirst},
                 {{plat::VK_RIGHT, plat::VK_RETURN}, CMoviesDataProvider::kPromptOther},
                 {{plat::VK_ESCAPE}, CMoviesDataProvider::kPromptOther}};
    for (const Case& c : cases) {
        p.ShowPrompt("Stop the copy?", 4);
        // ShowPrompt has already returned while the window is up, so the caller learns the answer
        // by asking GetPromptState and not from the call.
        ASSERT_TRUE(p.m_pPrompt && p.m_pPrompt->exists());
        EXPECT_EQ(p.GetPromptState(), 1);
        EXPECT_EQ(p.m_nPromptResult, CMoviesDataProvider::kPromptOpen);
        // The keys go straight to the message window, so the test does not depend on which window
        // has the keyboard focus.
        for (unsigned key : c.keys) p.m_pPrompt->m_wndMessage.send(plat::WM_KEYDOWN, key, 0);
        ASSERT_TRUE(answered());
        EXPECT_EQ(p.GetPromptState(), c.result);
        p.ClosePrompt();
        EXPECT_EQ(p.m_pPrompt, nullptr);
        EXPECT_EQ(p.GetPromptState(), c.result);  // the answer outlives the window
    }
    p.ShowPrompt("Insert the disc", 1);
    EXPECT_EQ(p.GetPromptState(), 1);
    // No key was sent, so closing an open prompt must itself count as an answer, the other button;
    // in the loop above the answer was already given and the same call leaves it alone.
    p.ClosePrompt();
    EXPECT_EQ(p.GetPromptState(), CMoviesDataProvider::kPromptOther);

    p.ShowWait("Reading the catalogue");
    ASSERT_TRUE(p.m_pWait && p.m_pWait->exists());
    p.ShowWait("Again");  // replaces the first
    ASSERT_TRUE(p.m_pWait && p.m_pWait->exists());
    EXPECT_NE(p.m_pWait->GetText().find("Again"), std::string::npos);
    p.CloseWait();
    EXPECT_EQ(p.m_pWait, nullptr);
    p.ShowDiscWait("Insert the disc");
    ASSERT_TRUE(p.m_pDiscWait && p.m_pDiscWait->exists());
    EXPECT_EQ(p.m_pDiscWait->m_sText, "Insert the disc");
    // The prompt before it ended with kPromptOther, so ShowDiscWait has to reset the result;
    // otherwise the old answer would look like one to this wait.
    EXPECT_EQ(p.m_nPromptResult, CMoviesDataProvider::kPromptOpen);
    p.CloseDiscWait();
    EXPECT_EQ(p.m_pDiscWait, nullptr);
    // The windows are taken down while the frame and its provider still exist, before f goes out
    // of scope.
    frame_test::DestroyFrameWindows(f.frame);
}
