// The movie catalogue's files: the list cache (golden files of both layouts), the disc lists,
// the disc catalogue and the information file saved from an online result.
#include <algorithm>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "moviefixture.h"
#include "plat/base/text.h"
#include "plat/gfx/image.h"
#include "test_server.h"

using movietest::Movie;
using movietest::MovieFrame;

namespace {

std::string Bytes(const std::string& path) { return plat::readFile(path).value_or("<missing>"); }

// The two movies of the golden cache files, made in code.
void GoldenMovies(CMovieDataArray& arr) {
    auto alien = Movie("Alien", "<DVD><Title>Alien</Title><Genres><Genre>SciFi</Genre></Genres></DVD>");
    alien->SetInfoFile("/films/Alien/Alien.dvdinf");
    alien->SetImage("/films/Alien/Alien.jpg");
    alien->SetCatFolder("/films");
    alien->m_nCreateTime = 0x100000001;
    alien->m_nWriteTime = 1700000000;
    alien->Files().resize(3);
    alien->Files()[0].m_sPath = "/films/Alien/a.avi";
    alien->Files()[0].m_sDesc = "Alien Reel 1";
    alien->Files()[0].m_nSize = 700000;
    alien->Files()[0].m_nTime = 0x123456789A;
    alien->Files()[1].m_sPath = "http://radio.example/one";
    alien->Files()[1].m_sDesc = "Stream One";
    alien->Files()[2].m_sPath = "/films/Alien/VIDEO_TS/VIDEO_TS.IFO";
    alien->Files()[2].m_nSize = 4;
    alien->Files()[2].m_nTime = 1;
    alien->Tags().push_back(std::make_unique<CTagVal>(CTagVal{"Genre", {"SciFi"}}));
    alien->Tags().push_back(std::make_unique<CTagVal>(CTagVal{"Empty", {}}));
    std::string overview;
    for (int i = 0; i < 30; ++i) overview += "A long story. ";
    auto beta = Movie("Beta \xC3\x9C" "ber", "<DVD><Title>Beta \xC3\x9C" "ber</Title><Overview>" + overview + "</Overview></DVD>");
    beta->SetCatFolder("/films");
    beta->m_nCreateTime = -5;
    arr.push_back(std::move(alien));
    arr.push_back(std::move(beta));
}

// The golden movies as read back (times only from the layout with a head).
void ExpectGoldenMovies(const CMovieDataArray& arr, bool withTimes) {
    ASSERT_EQ(arr.size(), 2u);
    const CMovieData& a = *arr[0];
    EXPECT_EQ(a.InfoFile(), "/films/Alien/Alien.dvdinf");
    EXPECT_EQ(a.Title(), "Alien");
    EXPECT_EQ(a.Image(), "/films/Alien/Alien.jpg");
    EXPECT_EQ(a.CatFolder(), "/films");
    EXPECT_EQ(a.m_nCreateTime, withTimes ? 0x100000001 : 0);
    EXPECT_EQ(a.m_nWriteTime, withTimes ? 1700000000 : 0);
    ASSERT_EQ(a.Files().size(), 3u);
    EXPECT_EQ(a.Files()[0].m_sPath, "/films/Alien/a.avi");
    EXPECT_EQ(a.Files()[0].m_sDesc, "Alien Reel 1");
    EXPECT_EQ(a.Files()[0].m_nSize, 700000);
    EXPECT_EQ(a.Files()[0].m_nTime, 0x123456789A);
    EXPECT_EQ(a.Files()[1].m_sPath, "http://radio.example/one");
    EXPECT_EQ(a.Files()[1].m_sDesc, "Stream One");
    EXPECT_EQ(a.Files()[2].m_sDesc, "");
    EXPECT_EQ(a.Files()[2].m_nTime, 1);
    ASSERT_EQ(a.Tags().size(), 2u);
    EXPECT_EQ(a.Tags()[0]->m_sName, "Genre");
    EXPECT_EQ(a.Tags()[0]->m_arValues, std::vector<std::string>{"SciFi"});
    EXPECT_TRUE(a.Tags()[1]->m_arValues.empty());
    const CMovieData& b = *arr[1];
    EXPECT_EQ(b.Title(), "Beta \xC3\x9C" "ber");
    EXPECT_GT(b.InfoText().size(), 400u);  // a text longer than a one-byte length
    EXPECT_EQ(b.m_nCreateTime, withTimes ? -5 : 0);
    EXPECT_TRUE(b.Files().empty() && b.Tags().empty());
}

// An archive text as the cache stores it (short texts only).
std::string Text(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }
std::string Int32(int32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return b;
}

}  // namespace

// The cache of the golden movies is the golden file byte for byte, and reading the file and
// writing it again gives the same bytes.
TEST(MovieCache, RoundTripsByteForByte) {
    MovieFrame f;
    const std::string golden = Bytes(NDX_DATA("movies-cache.dat"));
    GoldenMovies(f.movies->m_arMovies);
    const std::string made = f.Path("made.dat");
    ASSERT_TRUE(f.movies->SaveCache(made));
    EXPECT_EQ(ndx::test::hex(Bytes(made)), ndx::test::hex(golden));
    // The description never reaches the record in memory.
    EXPECT_EQ(f.movies->m_arMovies[0]->Files()[0].m_sPath, "/films/Alien/a.avi");

    CMoviesDataProvider reader;
    reader.m_arShown.push_back(nullptr);  // emptied by the read
    reader.m_arMovies.push_back(Movie("stale"));
    ASSERT_TRUE(reader.LoadCache(NDX_DATA("movies-cache.dat")));
    EXPECT_TRUE(reader.m_arShown.empty());
    ExpectGoldenMovies(reader.m_arMovies, true);
    const std::string again = f.Path("again.dat");
    ASSERT_TRUE(reader.SaveCache(again));
    EXPECT_EQ(ndx::test::hex(Bytes(again)), ndx::test::hex(golden));

    // The cache's place: the data folder's DataCache/Movies, the name cleaned.
    EXPECT_EQ(CMoviesDataProvider::CachePath("/data", " Films: 2/3? "), "/data/DataCache/Movies/Films  2 3.dat");
}

// A cache of the earlier layout (no head, no times) is read from its first byte.
TEST(MovieCache, HeadlessCacheIsReadFromTheStart) {
    MovieFrame f;
    ASSERT_TRUE(f.movies->LoadCache(NDX_DATA("movies-cache-headless.dat")));
    ExpectGoldenMovies(f.movies->m_arMovies, false);
}

// Descriptions ride on the path behind " [%T=" except a stream's; a path holding the mark
// is split there when read back.
TEST(MovieCache, DescriptionMarks) {
    MovieFrame f;
    struct Case {
        const char* path;
        const char* desc;
        const char* stored;  // the path text in the file
        const char* readPath;
        const char* readDesc;
    } cases[] = {
        {"D:\\a.avi", "Alien Reel 1", "D:\\a.avi [%T=Alien Reel 1", "D:\\a.avi", "Alien Reel 1"},
        {"/m/plain.avi", "", "/m/plain.avi", "/m/plain.avi", ""},
        {"http://host/live", "Live [%T=x", "http://host/live", "http://host/live", "Live [%T=x"},
        {"/m/odd [%T=named.avi", "", "/m/odd [%T=named.avi", "/m/odd", "named.avi"},
        {"/m/a [%T=b.avi", "c", "/m/a [%T=b.avi [%T=c", "/m/a", "b.avi [%T=c"},
    };
    for (const Case& c : cases) {
        CMoviesDataProvider p;
        auto m = Movie("m");
        m->Files().resize(1);
        m->Files()[0].m_sPath = c.path;
        m->Files()[0].m_sDesc = c.desc;
        p.m_arMovies.push_back(std::move(m));
        const std::string file = f.Path("marks.dat");
        ASSERT_TRUE(p.SaveCache(file));
        EXPECT_NE(Bytes(file).find(Text(c.stored) + Int32(0)), std::string::npos) << c.path;
        ASSERT_TRUE(p.LoadCache(file));
        ASSERT_EQ(p.m_arMovies.size(), 1u);
        ASSERT_EQ(p.m_arMovies[0]->Files().size(), 1u);
        EXPECT_EQ(p.m_arMovies[0]->Files()[0].m_sPath, c.readPath) << c.path;
        EXPECT_EQ(p.m_arMovies[0]->Files()[0].m_sDesc, c.readDesc) << c.path;
    }
}

// Times of four bytes, a file that ends early (the movies before stay) and files that
// cannot be read; the read movies are sorted by the provider's order.
TEST(MovieCache, ShortTimesEarlyEndsAndSorting) {
    MovieFrame f;
    auto movie = [](const std::string& title, const std::string& times) {
        return Text("") + Text(title) + Text("") + Text("") + Text("/c") + times + Int32(0) + Int32(0);
    };
    const std::string shortTime = Int32(1000);  // no marker: a 32-bit time
    const std::string longTime = Int32(static_cast<int32_t>(0x8000000A)) + std::string("\x00\x00\x00\x00\x01\x00\x00\x00", 8);
    const std::string whole = std::string("NDXVD001", 8) + std::string(1, '\0') + Int32(3) + movie("Zed", shortTime + longTime) +
                              movie("Abe", longTime + shortTime);
    const std::string file = f.Write("short.dat", whole + Text("") + Text("Cut"));
    f.movies->m_nSortType = CMoviesDataProvider::kSortDate;
    ASSERT_TRUE(f.movies->LoadCache(file));
    ASSERT_EQ(f.movies->m_arMovies.size(), 2u);
    // By last-write time ascending: Abe (1000) before Zed (2^32).
    EXPECT_EQ(f.movies->m_arMovies[0]->Title(), "Abe");
    EXPECT_EQ(f.movies->m_arMovies[0]->m_nCreateTime, int64_t{1} << 32);
    EXPECT_EQ(f.movies->m_arMovies[0]->m_nWriteTime, 1000);
    EXPECT_EQ(f.movies->m_arMovies[1]->Title(), "Zed");
    EXPECT_EQ(f.movies->m_arMovies[1]->m_nCreateTime, 1000);

    // A missing file, a folder or a named pipe (not waited on) changes nothing; a negative
    // count or an empty file reads no movie.
    EXPECT_FALSE(f.movies->LoadCache(f.Path("none.dat")));
    ASSERT_TRUE(plat::makeFolders(f.Path("folder.dat")));
    EXPECT_FALSE(f.movies->LoadCache(f.Path("folder.dat")));
    ASSERT_EQ(::mkfifo(f.Path("pipe.dat").c_str(), 0600), 0);
    EXPECT_FALSE(f.movies->LoadCache(f.Path("pipe.dat")));
    EXPECT_EQ(f.movies->m_arMovies.size(), 2u);
    EXPECT_TRUE(f.movies->LoadCache(f.Write("negative.dat", std::string("NDXVD001", 8) + std::string(1, '\0') + Int32(-4))));
    EXPECT_TRUE(f.movies->m_arMovies.empty());
    f.movies->m_arMovies.push_back(Movie("x"));
    EXPECT_TRUE(f.movies->LoadCache(f.Write("empty.dat", "")));
    EXPECT_TRUE(f.movies->m_arMovies.empty());

    // By the title the information text gives (the folder's title when there is none or it
    // does not parse; a text with a comment is read by the parser), whatever the stored order.
    auto titled = [](const std::string& title, const std::string& info) {
        return Text("") + Text(title) + Text(info) + Text("") + Text("/c") + Int32(0) + Int32(0) + Int32(0) + Int32(0);
    };
    const std::string titles[][2] = {
        {"m1", "<DVD><Title>delta</Title></DVD>"},
        {"Bravo", ""},
        {"m3", "<DVD><!-- edited --><Title>Echo</Title></DVD>"},
        {"Alpha", "<DVD><Title>broken</DVD>"},
        {"m5", "<DVD><Title>charlie</Title><Genres><Genre>Drama</Genre></Genres></DVD>"},
    };
    std::string sorted = std::string("NDXVD001", 8) + std::string(1, '\0') + Int32(5);
    for (const auto& t : titles) sorted += titled(t[0], t[1]);
    const std::string sortedFile = f.Write("titles.dat", sorted);
    for (const bool ascending : {true, false}) {
        f.movies->m_nSortType = CMoviesDataProvider::kSortTitle;
        f.movies->m_bSortAscending = ascending;
        ASSERT_TRUE(f.movies->LoadCache(sortedFile));
        std::vector<std::string> order;
        for (const auto& m : f.movies->m_arMovies) order.emplace_back(m->Title());
        std::vector<std::string> expected = {"Alpha", "Bravo", "m5", "m1", "m3"};
        if (!ascending) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(order, expected) << ascending;
        for (const auto& m : f.movies->m_arMovies) EXPECT_EQ(m->SortKey(0), m->GetValue("Title")) << m->Title();
    }
    f.movies->m_bSortAscending = true;
}

// The files and tags are read from the cache's bytes when first used, but checked when the
// movie is read: a movie whose lists do not fit the file ends the read there (the movies
// before it stay). A movie read keeps the bytes it was read from while it lives, and a text
// set on it is its own.
TEST(MovieCache, DamagedListsEndTheReadAndRecordsKeepTheirBytes) {
    MovieFrame f;
    auto head = [](int32_t count) { return std::string("NDXVD001", 8) + std::string(1, '\0') + Int32(count); };
    auto texts = [](const std::string& title) { return Text("/i/" + title) + Text(title) + Text("") + Text("/c/" + title + ".jpg") + Text("/c"); };
    const std::string times = Int32(5) + Int32(6);  // 32-bit times
    const std::string file = Text("/m/a.avi [%T=Reel") + Int32(700) + Int32(1) + Int32(0);
    const std::string stream = Text("http://host/live") + Int32(0) + Int32(0) + Int32(0) + Text("Live");
    const std::string good = texts("Good") + times + Int32(2) + file + stream + Int32(1) + Text("Genre") + Int32(2) + Text("A") + Text("B");
    struct Case {
        const char* what;
        std::string movie;  // the second movie, the file's last bytes
    } cases[] = {
        {"more files than the file holds", texts("Bad") + times + Int32(3) + file + file},
        {"a path longer than the rest", texts("Bad") + times + Int32(1) + Text("/m/b.avi").substr(0, 5)},
        {"a stream without its description", texts("Bad") + times + Int32(1) + stream.substr(0, stream.size() - 5)},
        {"no tag count", texts("Bad") + times + Int32(0)},
        {"more tag values than the file holds", texts("Bad") + times + Int32(0) + Int32(1) + Text("Genre") + Int32(5) + Text("A")},
        {"a huge tag count", texts("Bad") + times + Int32(0) + Int32(0x7FFFFFFF) + Text("Genre")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = f.Write("lists.dat", head(2) + good + c.movie);
        std::unique_ptr<CMovieData> kept;
        {
            CMoviesDataProvider p;
            ASSERT_TRUE(p.LoadCache(path));
            ASSERT_EQ(p.m_arMovies.size(), 1u);
            kept = std::move(p.m_arMovies[0]);
        }
        ASSERT_TRUE(plat::removeFile(path));
        // The provider and the file are gone; the movie reads its texts and lists all the same.
        EXPECT_EQ(kept->Title(), "Good");
        EXPECT_EQ(kept->InfoFile(), "/i/Good");
        EXPECT_EQ(kept->Image(), "/c/Good.jpg");
        EXPECT_TRUE(kept->HasFiles());
        ASSERT_EQ(kept->Files().size(), 2u);
        EXPECT_EQ(kept->Files()[0].m_sPath, "/m/a.avi");
        EXPECT_EQ(kept->Files()[0].m_sDesc, "Reel");
        EXPECT_EQ(kept->Files()[0].m_nSize, 700);
        EXPECT_EQ(kept->Files()[0].m_nTime, 1);
        EXPECT_EQ(kept->Files()[1].m_sDesc, "Live");
        ASSERT_NE(kept->FindTag("genre"), nullptr);
        EXPECT_EQ(kept->FindTag("genre")->m_arValues, (std::vector<std::string>{"A", "B"}));
        kept->SetTitle("Edited");
        EXPECT_EQ(kept->Title(), "Edited");
        EXPECT_EQ(kept->InfoFile(), "/i/Good");
    }
}

// The cache is replaced whole: a write that fails (the file-size limit, as on a full disk)
// keeps the old cache and leaves no partial file.
TEST(MovieCache, AFailedWriteKeepsTheOldCache) {
    MovieFrame f;
    const std::string cache = f.Path("DataCache/Movies/Films.dat");
    GoldenMovies(f.movies->m_arMovies);
    ASSERT_TRUE(f.movies->SaveCache(cache));
    const std::string old = Bytes(cache);
    std::string text(70000, 'x');
    f.movies->m_arMovies[1]->SetInfoText(text);

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &before);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved64k = f.movies->SaveCache(cache);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &before, nullptr);

    EXPECT_FALSE(saved64k);
    EXPECT_EQ(Bytes(cache), old);
    EXPECT_EQ(plat::listFolder(plat::parentPath(cache)).size(), 1u);  // no temporary left
    ASSERT_TRUE(f.movies->SaveCache(cache));
    EXPECT_GT(Bytes(cache).size(), 70000u);
}

// A movie's disc list beside its information file: CR LF lines, blanks ignored when read.
TEST(MovieDiscs, DiscListsAndTheDiscCatalogue) {
    MovieFrame f;
    CMovieData heat;
    heat.SetInfoFile(f.Path("Heat/Heat.dvdinf"));
    plat::makeFolders(f.Path("Heat"));
    ASSERT_TRUE(f.movies->SaveDiskIds(heat, {"1234567890123l", "42l"}));
    EXPECT_EQ(Bytes(f.Path("Heat/diskids.dat")), "1234567890123l\r\n42l\r\n");
    std::vector<std::string> ids{"old"};
    f.Write("Heat/diskids.dat", "  7l \r\n\r\n\n8l\n   \n");
    CMoviesDataProvider::ReadDiskIds(heat, ids);
    EXPECT_EQ(ids, (std::vector<std::string>{"7l", "8l"}));
    CMovieData none;  // no information file: no disc list
    CMoviesDataProvider::ReadDiskIds(none, ids);
    EXPECT_TRUE(ids.empty());
    EXPECT_FALSE(f.movies->SaveDiskIds(none, {"1l"}));
    EXPECT_FALSE(plat::fileExists("diskids.dat"));

    // The disc catalogue: links appended in order; the first link naming the movie's
    // information file (either separator) takes its disc list.
    const std::string col = f.Path("collection");
    f.Write("collection/catalog.xml",
            "<varnex>\r\n\t<dvdkeys keys=\"1l;;2l\" info=\"Alien\\Alien.dvdinf\"/>\r\n"
            "\t<dvdkeys keys=\"3l\" info=\"Heat\\Heat.dvdinf\"/>\r\n\t<dvdkeys info=\"Heat\"/>\r\n</varnex>\r\n");
    f.movies->LoadCatalogXml(col);
    f.movies->LoadCatalogXml(f.Path("nowhere"));
    ASSERT_EQ(f.movies->m_arLinks.size(), 3u);
    EXPECT_EQ(f.movies->m_arLinks[0]->m_aKeys, (std::vector<std::string>{"1l", "2l"}));
    EXPECT_TRUE(f.movies->m_arLinks[2]->m_aKeys.empty());
    f.movies->UpdateDiskLinks(heat);
    EXPECT_EQ(f.movies->m_arLinks[0]->m_aKeys, (std::vector<std::string>{"1l", "2l"}));
    EXPECT_EQ(f.movies->m_arLinks[1]->m_aKeys, (std::vector<std::string>{"7l", "8l"}));
    EXPECT_TRUE(f.movies->m_arLinks[2]->m_aKeys.empty());
    f.movies->m_arLinks.push_back(std::make_unique<CMovieLink>(CMovieLink{{"9l"}, "Tom & Jerry's <\"Best\">"}));
    ASSERT_TRUE(f.movies->SaveCatalogXml(col));
    EXPECT_TRUE(f.movies->m_arLinks.empty());
    EXPECT_EQ(Bytes(plat::joinPath(col, "catalog.xml")),
              "<varnex>\r\n"
              "\t<dvdkeys keys=\"1l;2l\" info=\"Alien\\Alien.dvdinf\"/>\r\n"
              "\t<dvdkeys keys=\"7l;8l\" info=\"Heat\\Heat.dvdinf\"/>\r\n"
              "\t<dvdkeys keys=\"\" info=\"Heat\"/>\r\n"
              "\t<dvdkeys keys=\"9l\" info=\"Tom &amp; Jerry&apos;s &lt;&quot;Best&quot;&gt;\"/>\r\n"
              "</varnex>\r\n");
    // An empty information path names every movie; without a folder nothing is written and
    // the list is still emptied.
    f.movies->m_arLinks.push_back(std::make_unique<CMovieLink>(CMovieLink{{}, ""}));
    f.movies->UpdateDiskLinks(heat);
    EXPECT_EQ(f.movies->m_arLinks[0]->m_aKeys, (std::vector<std::string>{"7l", "8l"}));
    EXPECT_FALSE(f.movies->SaveCatalogXml(""));
    EXPECT_TRUE(f.movies->m_arLinks.empty());
    EXPECT_FALSE(plat::fileExists("catalog.xml"));
}

// Saving an online result: one Overview (the chosen one), no Overviews, the other elements
// kept; the cover copied beside it and the old cover gone; the movie reads its new file.
TEST(MovieDiscs, SavingAnOnlineResult) {
    MovieFrame f;
    const std::string oldCover = f.Path("films/Heat/old.png");
    plat::makeFolders(plat::parentPath(oldCover));
    ASSERT_TRUE(plat::Image(2, 2).save(oldCover));
    auto heat = Movie("Heat", "<DVD><Title>Heat</Title></DVD>");
    heat->SetCatFolder(f.Path("films"));
    heat->SetImage(oldCover);
    heat->SetInfoFile(f.Path("films/Heat/old.dvdinf"));
    ASSERT_TRUE(f.frame.GetSharedImage(oldCover, false));
    const std::string download = f.Path("ImageCache/DVDCover1.jpg");
    plat::makeFolders(plat::parentPath(download));
    ASSERT_TRUE(plat::Image(5, 4).save(download, "JPG"));
    auto result = Movie("Result",
                        "<?xml version=\"1.0\"?><DVD><Title>Heat</Title><Overviews><Overview>One</Overview>"
                        "<Overview>Two</Overview></Overviews><Overview>Old</Overview><Images><Image>http://x/1.jpg</Image>"
                        "</Images><Genres><Genre>Crime</Genre><Genre>Drama</Genre></Genres><ID>B2</ID></DVD>");
    result->m_sOverview = "Two & more";
    result->SetImage(download);
    f.movies->SaveOnlineInfo(*heat, *result);

    const std::string info = f.Path("films/Heat/Heat.dvdinf");
    const std::string written =
        "<DVD><Title>Heat</Title><Images><Image>http://x/1.jpg</Image></Images><Genres><Genre>Crime</Genre>"
        "<Genre>Drama</Genre></Genres><ID>B2</ID><Overview>Two &amp; more</Overview></DVD>";
    EXPECT_EQ(Bytes(info), written);
    EXPECT_EQ(heat->InfoFile(), info);
    EXPECT_EQ(heat->InfoText(), written);
    EXPECT_EQ(heat->GetValue("Overview"), "Two & more");
    ASSERT_EQ(heat->Tags().size(), 1u);
    EXPECT_EQ(heat->Tags()[0]->m_arValues, (std::vector<std::string>{"Crime", "Drama"}));
    EXPECT_EQ(heat->Image(), f.Path("films/Heat/Heat.jpg"));
    EXPECT_EQ(Bytes(std::string(heat->Image())), Bytes(download));
    EXPECT_FALSE(plat::fileExists(oldCover));
    EXPECT_FALSE(f.frame.GetSharedImage(oldCover, false));  // released from the cache
    ASSERT_TRUE(f.frame.GetSharedImage(heat->Image(), false));
    EXPECT_EQ(f.frame.GetSharedImage(heat->Image(), false)->width(), 5);

    // A result whose text does not parse changes nothing.
    auto broken = Movie("Broken", "<DVD><Title>");
    f.movies->SaveOnlineInfo(*heat, *broken);
    EXPECT_EQ(heat->InfoText(), written);
    EXPECT_TRUE(plat::fileExists(std::string(heat->Image())));
}

// Covers of an online search come from the loopback server into the first usable
// "DVDCover<n>.jpg" of the data folder's ImageCache.
TEST(MovieCovers, DownloadsIntoTheFirstFreeName) {
    MovieFrame f;
    ASSERT_TRUE(plat::Image(7, 3).save(f.Path("cover.jpg"), "JPG"));
    net_test::TestServer server(f.dir);
    ASSERT_TRUE(server.ok());
    const std::string cache = plat::joinPath(f.frame.m_sDataFolder, "ImageCache");
    plat::removeTree(cache);

    // A picture cached under the name before is dropped from the frame's cache.
    plat::makeFolders(cache);
    ASSERT_TRUE(plat::Image(2, 2).save(plat::joinPath(cache, "DVDCover1.jpg"), "JPG"));
    ASSERT_EQ(f.frame.GetSharedImage(plat::joinPath(cache, "DVDCover1.jpg"), false)->width(), 2);
    std::string out;
    ASSERT_TRUE(DownloadDVDCover(server.url("/file/cover.jpg"), 0, out));
    EXPECT_EQ(out, plat::joinPath(cache, "DVDCover1.jpg"));
    EXPECT_EQ(Bytes(out), Bytes(f.Path("cover.jpg")));
    EXPECT_EQ(f.frame.GetSharedImage(out, false)->width(), 7);

    ASSERT_TRUE(DownloadDVDCover(server.url("/echo"), 10, out));
    EXPECT_EQ(out, plat::joinPath(cache, "DVDCover11.jpg"));
    EXPECT_NE(Bytes(out).find("User-Agent: Nuvadex DVD\n"), std::string::npos) << Bytes(out);

    // Names in use by what is not a file are passed over; when all 19 are, nothing is written.
    for (int k = 21; k <= 38; ++k) ASSERT_TRUE(plat::makeFolders(plat::joinPath(cache, plat::strprintf("DVDCover%d.jpg", k))));
    ASSERT_TRUE(DownloadDVDCover(server.url("/file/cover.jpg"), 20, out));
    EXPECT_EQ(out, plat::joinPath(cache, "DVDCover39.jpg"));
    plat::removeFile(plat::joinPath(cache, "DVDCover39.jpg"));
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(cache, "DVDCover39.jpg")));
    out = "unchanged";
    EXPECT_FALSE(DownloadDVDCover(server.url("/file/cover.jpg"), 20, out));
    EXPECT_EQ(out, "unchanged");

    // No picture: an error status, a server that is not there, a body above 16 MiB.
    struct Case {
        std::string url;
        const char* what;
    } cases[] = {{server.url("/status/404"), "not found"},
                 {"http://127.0.0.1:1/cover.jpg", "no server"},
                 {server.url("/big/" + std::to_string((16 << 20) + 1)), "too big"},
                 {"", "no address"}};
    for (const Case& c : cases) {
        EXPECT_FALSE(DownloadDVDCover(c.url, 50, out)) << c.what;
        EXPECT_FALSE(plat::fileExists(plat::joinPath(cache, "DVDCover51.jpg"))) << c.what;
    }
    // A cache folder that cannot be made.
    plat::removeTree(cache);
    ASSERT_TRUE(plat::writeFileAtomic(cache, "a file"));
    EXPECT_FALSE(DownloadDVDCover(server.url("/file/cover.jpg"), 0, out));
    plat::removeFile(cache);
}
