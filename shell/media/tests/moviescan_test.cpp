// The movie catalogue's scan and initialisation over a fixture tree: what becomes a movie,
// with which title, files and cover; links, a loop and a 5 GiB file; the catalogue choice;
// the list style; and the cache that spares the next load its scan.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "media/movieprovider.h"
#include "movie_frame.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "store/catalogs.h"

namespace {

using movie_test::Cat;

void Write(const std::string& path, std::string_view text) {
    ASSERT_TRUE(plat::makeFolders(path.substr(0, path.find_last_of('/'))));
    ASSERT_TRUE(plat::writeFileAtomic(path, text)) << path;
}

void Link(const std::string& target, const std::string& path) {
    ASSERT_TRUE(plat::makeFolders(path.substr(0, path.find_last_of('/'))));
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

// A short real video, made once per run.
std::string Video() {
    static const std::string path = ndx::test::sharedMedia(
        "movie.mkv", "gst-launch-1.0 -q -e videotestsrc num-buffers=25 ! video/x-raw,width=160,height=120,framerate=25/1 "
                     "! x264enc ! matroskamux ! filesink location='{out}' >/dev/null 2>&1");
    return path;
}

void CopyVideo(const std::string& path) {
    ASSERT_TRUE(plat::makeFolders(path.substr(0, path.find_last_of('/'))));
    ASSERT_FALSE(Video().empty());
    ASSERT_TRUE(plat::copyFile(Video(), path)) << path;
}

std::string Info(const std::string& title, const std::string& genre = {}) {
    std::string text = "<DVD><Title>" + title + "</Title>";
    if (!genre.empty()) text += "<Genres><Genre>" + genre + "</Genre></Genres>";
    return text + "</DVD>";
}

// The temporary folder by its real path (the scan lists link targets by theirs).
std::string RealTemp() {
    const char* tmp = getenv("TMPDIR");
    char* real = ::realpath(tmp ? tmp : "/tmp", nullptr);
    std::string out = real ? real : "/tmp";
    free(real);
    return out;
}

CCatModules Catalogs(const std::vector<CCatRec>& cats) {
    CCatModules modules;
    auto music = std::make_unique<CCatModule>();
    music->m_nModule = CCatModule::modMusic;
    music->m_arCatalogs.push_back(Cat("Songs", "/nowhere"));
    modules.push_back(std::move(music));
    auto movies = std::make_unique<CCatModule>();
    movies->m_nModule = CCatModule::modVideos;
    movies->m_arCatalogs = cats;
    modules.push_back(std::move(movies));
    return modules;
}

// One listed movie as the table compares it.
struct Row {
    std::string title;               // "[%Title%]"
    std::vector<std::string> files;  // paths below the tree's root, sorted
    std::string cover;               // the cover's file name
    bool info = false;               // it has an information file
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
    os << "{" << r.title << ", [" << plat::join(r.files, ", ") << "], " << r.cover << ", " << r.info << "}";
    return os;
}

class MovieScan : public ::testing::Test {
protected:
    std::string m_root = RealTemp() + "/moviescan";
    std::string m_data = m_root + "/data";

    std::vector<std::unique_ptr<movie_test::MovieFrame>> m_frames;

    void SetUp() override { plat::removeTree(m_root); }
    void TearDown() override {
        while (!m_frames.empty()) m_frames.pop_back();  // the last frame made goes first
    }

    // A provider in a frame of its own (the latest frame is the one the records ask).
    CMoviesDataProvider* Provider(const CCatModules& cats, int catIndex = -1) {
        m_frames.push_back(std::make_unique<movie_test::MovieFrame>(catIndex));
        CMoviesDataProvider* p = m_frames.back()->p;
        p->m_pCatalogs = &cats;
        p->m_sDataFolder = m_data;
        return p;
    }

    std::map<std::string, Row> Rows(CMoviesDataProvider& p) {
        std::map<std::string, Row> rows;
        for (const auto& m : p.m_arMovies) {
            Row r;
            r.title = m->GetValue("Title");
            for (const CDVDFileRec& f : m->Files()) {
                std::string path = f.m_sPath;
                if (path.starts_with(m_root + "/")) path = path.substr(m_root.size() + 1);
                r.files.push_back(path);
            }
            std::sort(r.files.begin(), r.files.end());
            r.cover = m->Image().empty() ? "" : m->Image().substr(m->Image().find_last_of('/') + 1);
            r.info = !m->InfoFile().empty();
            EXPECT_FALSE(rows.count(r.title)) << "listed twice: " << r.title;
            rows[r.title] = r;
        }
        return rows;
    }

    // The catalogue tree: two catalogue folders ("cat", "loose") and link targets outside
    // them ("elsewhere").
    void MakeTree() {
        const std::string cat = m_root + "/cat", away = m_root + "/elsewhere";
        CopyVideo(cat + "/Alpha/alpha.mkv");
        Write(cat + "/Alpha/cover.jpg", "jpg");
        Write(cat + "/Alpha/alpha.dvdinf", Info("Alpha", "Drama"));
        Write(cat + "/Beta/VIDEO_TS/VIDEO_TS.IFO", "DVDVIDEO-VMG");
        Write(cat + "/Beta/VIDEO_TS/VTS_01_1.VOB", "vob");
        Write(cat + "/gamma/video_ts/VIDEO_TS.IFO", "DVDVIDEO-VMG");
        Write(cat + "/Shelf/shelf.dvdinf", Info("On the Shelf"));
        Write(cat + "/Shelf/front.png", "png");
        // Parts of one movie in sub-folders under its information file and cover.
        Write(cat + "/Saga/saga.dvdinf", Info("Saga"));
        Write(cat + "/Saga/cover.gif", "gif");
        Write(cat + "/Saga/Part1/p1.avi", "avi");
        Write(cat + "/Saga/Part2/p2.avi", "avi");
        // Default types, upper case, and files that are no movies.
        Write(cat + "/Mixed/MOVIE.MPG", "mpg");
        Write(cat + "/Mixed/trailer.m2ts", "m2ts");
        Write(cat + "/Mixed/notes.txt", "text");
        Write(cat + "/Mixed/poster.jpg.txt", "text");
        // Names beginning with a full stop.
        Write(cat + "/.hidden/x.mkv", "mkv");
        Write(cat + "/Dots/.x.mkv", "mkv");
        Write(cat + "/Dots/..more.avi", "avi");
        Write(cat + "/.Trash/gone.avi", "avi");
        // Links: to folders (with and without ".lnk"), to a file, dangling, back up the tree.
        Write(away + "/TargetFolder/film.avi", "avi");
        Link(away + "/TargetFolder", cat + "/Linked Film.lnk");
        Write(away + "/TJ/tj.mp4", "mp4");
        Link("../elsewhere/TJ", cat + "/Tom & Jerry");
        Write(away + "/clip.mp4", "mp4");
        Link(away + "/clip.mp4", cat + "/clip link.lnk");
        Link(away + "/missing.avi", cat + "/Broken.lnk");
        Write(cat + "/Loop/loop.ts", "ts");
        Link("..", cat + "/Loop/back");
        Link(".", cat + "/Loop/self");
        // A 5 GiB file, sparse.
        const std::string big = cat + "/Big/big.m2ts";
        ASSERT_TRUE(plat::makeFolders(cat + "/Big"));
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 5LL << 30), 0);
        ::close(fd);
        // Stations.
        Write(cat + "/Streams/tv.iptv",
              "<stations><station name=\"One\" url=\"http://127.0.0.1/one\"/>"
              "<station name=\"Two\" url=\"mms://127.0.0.1/two\"/></stations>");
        // Files lying in the catalogue folders themselves.
        Write(m_root + "/loose/loose.avi", "avi");
    }
};

TEST_F(MovieScan, TreeBecomesTheMoviesOfTheTable) {
    MakeTree();
    const CCatModules cats = Catalogs({Cat("Films", m_root + "/cat;;" + m_root + "/loose/")});
    auto p = Provider(cats);
    p->InitData();
    EXPECT_EQ(p->m_sCatName, "Films");
    EXPECT_EQ(p->m_nCatIndex, 0);
    EXPECT_EQ(p->m_sIncludeTypes, kCatalogVideoExt);

    const std::vector<Row> expected = {
        {"Alpha", {"cat/Alpha/alpha.mkv"}, "cover.jpg", true},
        // A DVD folder is titled after the folder above it, whatever the case of VIDEO_TS.
        {"Beta", {"cat/Beta/VIDEO_TS/VIDEO_TS.IFO"}, "", false},
        {"gamma", {"cat/gamma/video_ts/VIDEO_TS.IFO"}, "", false},
        // Catalogued without files: listed by its information file.
        {"On the Shelf", {}, "front.png", true},
        // The parts of sub-folders join the movie of their information file, with its cover.
        {"Saga", {"cat/Saga/Part1/p1.avi", "cat/Saga/Part2/p2.avi"}, "cover.gif", true},
        {"Mixed", {"cat/Mixed/MOVIE.MPG", "cat/Mixed/trailer.m2ts"}, "", false},
        // A link to a folder is scanned as that folder and titled by the link.
        {"Linked Film", {"elsewhere/TargetFolder/film.avi"}, "", false},
        {"Tom & Jerry", {"elsewhere/TJ/tj.mp4"}, "", false},
        // The loop back up the tree adds nothing.
        {"Loop", {"cat/Loop/loop.ts"}, "", false},
        {"Big", {"cat/Big/big.m2ts"}, "", false},
        {"Streams", {"http://127.0.0.1/one", "mms://127.0.0.1/two"}, "", false},
        // The files of both catalogue folders: one movie named after the folder read last;
        // a link to a file is listed by the link's own path.
        {"loose", {"cat/clip link.lnk", "loose/loose.avi"}, "", false},
    };
    std::map<std::string, Row> rows = Rows(*p);
    for (const Row& want : expected) {
        auto it = rows.find(want.title);
        if (it == rows.end()) {
            ADD_FAILURE() << "missing " << want;
            continue;
        }
        EXPECT_EQ(it->second, want);
        rows.erase(it);
    }
    for (const auto& [title, row] : rows) ADD_FAILURE() << "unexpected " << row;

    // The details a row's fields do not show.
    std::map<std::string, CMovieData*> byTitle;
    for (const auto& m : p->m_arMovies) byTitle[m->GetValue("Title")] = m.get();
    ASSERT_TRUE(byTitle.count("Tom & Jerry") && byTitle.count("Big") && byTitle.count("loose") && byTitle.count("Alpha"));
    EXPECT_EQ(byTitle["Tom & Jerry"]->InfoText(), "<Info><Title>Tom &amp; Jerry</Title></Info>");
    EXPECT_EQ(byTitle["Linked Film"]->InfoText(), "<Info><Title>Linked Film</Title></Info>");
    EXPECT_EQ(byTitle["Big"]->Files().at(0).m_nSize, 5 * 1024 * 1024) << "5 GiB in KB, not its low 32 bits";
    const CMovieData& loose = *byTitle["loose"];
    for (const CDVDFileRec& f : loose.Files())
        EXPECT_EQ(f.m_sDesc, f.m_sPath.ends_with(".lnk") ? "clip link" : "") << f.m_sPath;
    EXPECT_EQ(byTitle["Alpha"]->CatFolder(), m_root + "/cat");
    EXPECT_EQ(byTitle["Alpha"]->Files().at(0).m_nSize, static_cast<int32_t>(plat::fileSize(Video()) / 1024));
    EXPECT_GE(byTitle["Alpha"]->m_nWriteTime, plat::fileModified(m_root + "/cat/Alpha/alpha.mkv"));
    // Sorted by title, shown through the filter, art style for the covers.
    // (The catalogue folders' own record took its place under the title it had when its
    // first file was found, "cat".)
    std::vector<std::string> order;
    for (const auto& m : p->m_arMovies)
        if (m.get() != &loose) order.push_back(m->GetValue("Title"));
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(),
                               [](const std::string& a, const std::string& b) { return plat::icompare(a, b) < 0; }))
        << plat::join(order, " | ");
    EXPECT_EQ(p->m_arShown.size(), p->m_arMovies.size());
    EXPECT_EQ(p->m_nListStyle, CMoviesDataProvider::kArtStyle);
    EXPECT_TRUE(plat::fileExists(m_data + "/DataCache/Movies/Films.dat"));
}

TEST_F(MovieScan, TypesOfTheCatalogueDecide) {
    // Include and exclude types, trimmed and in any case; a folder with only excluded files
    // is no movie.
    Write(m_root + "/cat/A/a.mkv", "mkv");
    Write(m_root + "/cat/A/a.avi", "avi");
    Write(m_root + "/cat/B/b.avi", "avi");
    Write(m_root + "/cat/C/c.iso", "iso");
    Write(m_root + "/cat/D/rec.dvr-ms", "dvr");
    const CCatModules cats = Catalogs({Cat("T", m_root + "/cat", 0, " MKV;avi ", " AVI ")});
    auto p = Provider(cats);
    p->InitData();
    EXPECT_EQ(p->m_sIncludeTypes, "mkv;avi");
    EXPECT_EQ(p->m_sExcludeTypes, "avi");
    std::map<std::string, Row> rows = Rows(*p);
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows["A"].files, std::vector<std::string>{"cat/A/a.mkv"});
    EXPECT_EQ(rows["C"].files, std::vector<std::string>{"cat/C/c.iso"});
    EXPECT_EQ(rows["D"].files, std::vector<std::string>{"cat/D/rec.dvr-ms"});
}

TEST_F(MovieScan, ASecondLoadReadsTheCacheAndListsNoFolder) {
    MakeTree();
    const CCatModules cats = Catalogs({Cat("Films", m_root + "/cat;" + m_root + "/loose")});
    auto first = Provider(cats);
    first->InitData();
    EXPECT_GT(first->m_nFoldersListed, 10);
    const std::map<std::string, Row> scanned = Rows(*first);

    // A new provider (the next start) and a reload of the same one.
    auto second = Provider(cats);
    second->InitData();
    EXPECT_EQ(second->m_nFoldersListed, 0);
    EXPECT_EQ(Rows(*second), scanned);
    EXPECT_EQ(second->m_nListStyle, CMoviesDataProvider::kArtStyle);
    second->m_arMovies.clear();
    second->m_arShown.clear();
    second->InitData();
    EXPECT_EQ(second->m_nFoldersListed, 0);
    EXPECT_EQ(Rows(*second), scanned);
    // A loaded list is not loaded again.
    plat::removeFile(m_data + "/DataCache/Movies/Films.dat");
    second->InitData();
    EXPECT_EQ(second->m_nFoldersListed, 0);
    EXPECT_EQ(second->m_arMovies.size(), scanned.size());

    // An empty cache file is no catalogue: the folders are scanned.
    Write(m_data + "/DataCache/Movies/Films.dat", "");
    auto third = Provider(cats);
    third->InitData();
    EXPECT_GT(third->m_nFoldersListed, 10);
    EXPECT_EQ(Rows(*third), scanned);
}

TEST_F(MovieScan, CatalogueChoice) {
    Write(m_root + "/one/M1/m.avi", "avi");
    Write(m_root + "/two/M2/m.avi", "avi");
    const std::string one = m_root + "/one", two = m_root + "/two";
    struct Case {
        const char* what;
        std::vector<CCatRec> cats;
        int index;
        const char* password;
        const char* name;
        int chosen;
    };
    const Case cases[] = {
        {"remembered index", {Cat("A", one), Cat("B", two)}, 1, "", "B", 1},
        {"first open one", {Cat("A", one, 0, "", "", true, "pw"), Cat("B", two)}, -1, "", "B", 1},
        {"the password's", {Cat("A", one, 0, "", "", true, "pw"), Cat("B", two)}, -1, "pw", "A", 0},
        // A protected catalogue never opens without its password, remembered or last resort.
        {"every one protected", {Cat("A", one, 0, "", "", true, "x"), Cat("B", two, 0, "", "", true, "y")}, -1, "", "", -1},
        {"remembered but protected", {Cat("A", one, 0, "", "", true, "pw"), Cat("B", two)}, 0, "", "B", 1},
        {"index past the list", {Cat("A", one), Cat("B", two)}, 7, "", "A", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::removeTree(m_data);
        const CCatModules cats = Catalogs(c.cats);
        auto p = Provider(cats, c.index);
        p->m_sCatPassword = c.password;
        p->InitData();
        EXPECT_EQ(p->m_sCatName, c.name);
        EXPECT_EQ(p->m_nCatIndex, c.chosen);
        if (c.chosen < 0) {
            EXPECT_TRUE(p->m_arMovies.empty());
            continue;
        }
        ASSERT_EQ(p->m_arMovies.size(), 1u);
        EXPECT_EQ(p->m_arMovies[0]->CatFolder(), c.chosen == 0 ? one : two);
    }
    // No movie catalogue at all: an empty list.
    const CCatModules none = Catalogs({});
    auto p = Provider(none);
    p->InitData();
    EXPECT_TRUE(p->m_sCatName.empty());
    EXPECT_TRUE(p->m_arMovies.empty());
}

TEST_F(MovieScan, ListStyleByFlagsAndCovers) {
    Write(m_root + "/covers/M/m.avi", "avi");
    Write(m_root + "/covers/M/c.bmp", "bmp");
    Write(m_root + "/bare/M/m.avi", "avi");
    struct Case {
        const char* folder;
        int flags;
        int style;
    };
    const Case cases[] = {
        {"bare", CCatRec::flgDisplay2, CMoviesDataProvider::kArtStyle},
        {"covers", CCatRec::flgDisplay3, CMoviesDataProvider::kListStyle},
        {"covers", CCatRec::flgDisplay2 | CCatRec::flgDisplay3, CMoviesDataProvider::kArtStyle},
        {"bare", 0, CMoviesDataProvider::kListStyle},
        {"covers", 0, CMoviesDataProvider::kArtStyle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " flags " + std::to_string(c.flags));
        const CCatModules cats = Catalogs({Cat(c.folder, m_root + "/" + c.folder, c.flags)});
        auto p = Provider(cats);
        // The movies view shows the provider in the first of its two list panels.
        _CViewPanel view;
        view.m_mainPanels.resize(2);
        CMainFrame& frame = m_frames.back()->frame;
        frame.m_pCurrentView = &view;
        frame.m_pCurProvider = p;
        p->InitData();
        EXPECT_EQ(p->m_nListStyle, c.style);
        EXPECT_EQ(view.m_nMainPanel, c.style);
        frame.m_pCurProvider = nullptr;
        frame.m_pCurrentView = nullptr;
    }
}

}  // namespace
