// The photo library provider over real picture trees: the catalogue choice, folder scans,
// album pictures, records, keys, events and the slide show's opening, on a frame window with
// a design of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include "photofixture.h"
#include "media/seldata.h"
#include "plat/ui/messages.h"

namespace {

using Names = std::vector<std::string>;
using photo_test::Cat;
using photo_test::Entry;
using photo_test::PhotoStage;

// The last-write time of a file as the library keeps it.
uint64_t FileTime(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// Gives a file the last-write time seconds after the epoch.
void Touch(const std::string& path, int64_t seconds) {
    const timespec t[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), t, 0);
}

// A channel of a pixel.
int Channel(plat::Argb c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// c drawn at alpha a over the opaque colour under.
plat::Argb Over(plat::Argb c, plat::Argb under, double a) {
    plat::Argb out = 0xFF000000;
    for (int shift : {0, 8, 16})
        out |= static_cast<plat::Argb>(Channel(c, shift) * a + Channel(under, shift) * (1 - a) + 0.5) << shift;
    return out;
}

::testing::AssertionResult Near(plat::Argb got, plat::Argb want, int tolerance = 6) {
    for (int shift : {0, 8, 16, 24})
        if (std::abs(Channel(got, shift) - Channel(want, shift)) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "got 0x" << got << ", want 0x" << want;
    return ::testing::AssertionSuccess();
}

// Events.xml with the photo module (module 5) and its events.
void PhotoEvents(PhotoStage& s, const std::string& events) {
    ASSERT_TRUE(plat::writeFileAtomic(
        plat::joinPath(s.data, "Events.xml"),
        "<events><module name='System'/><module name='TV'/><module name='Movies'/><module name='Music'/>"
        "<module name='Photos'><params><param name='playFile' type='string'/><param name='playDir' type='string'/>"
        "<param name='other' type='string'/></params>" +
            events + "</module></events>"));
    ASSERT_TRUE(s.frame.m_events.Load(s.data));
    plat::makeFolders(plat::joinPath(s.data, "Logs"));
}

// A program an event action starts: it succeeds at once.
std::string Script(const PhotoStage& s, const std::string& name) {
    const std::string script = plat::joinPath(s.root, name + ".sh");
    plat::writeFileAtomic(script, "#!/bin/sh\nexit 0\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

// The events log's block of an event with its parameters.
std::string EventBlock(const std::string& name, const std::vector<std::pair<std::string, std::string>>& values) {
    std::string block = "Event: " + name + "\r\n------------------\r\n";
    for (const auto& [n, v] : values) block += n + " = " + v + "\r\n";
    return block + "------------------\r\n";
}

std::string EventsLog(const PhotoStage& s) {
    return plat::readFile(plat::joinPath(s.data, "Logs/Events.log")).value_or("");
}

// --- the fixture itself ------------------------------------------------------------------------

// The stage's pictures decode in all four formats, each to its colour.
TEST(PhotoFixture, PicturesOfEveryFormatDecode) {
    PhotoStage s("fixture");
    const std::string folder = s.Tree("formats", {{"a.jpg", 40, 30, 0xFFFF0000},
                                                  {"b.png", 40, 30, 0xFF00FF00},
                                                  {"c.bmp", 40, 30, 0xFF0000FF},
                                                  {"d.gif", 40, 30, 0xFFFFFFFF}});
    for (const auto& [name, colour] : std::vector<std::pair<std::string, plat::Argb>>{
             {"a.jpg", 0xFFFF0000}, {"b.png", 0xFF00FF00}, {"c.bmp", 0xFF0000FF}, {"d.gif", 0xFFFFFFFF}}) {
        const plat::Image img = plat::Image::load(plat::joinPath(folder, name));
        ASSERT_FALSE(img.isNull()) << name;
        EXPECT_EQ(img.width(), 40) << name;
        EXPECT_EQ(img.height(), 30) << name;
        EXPECT_TRUE(Near(img.argbAt(20, 15), colour, 8)) << name;
    }
}

// --- catalogue ---------------------------------------------------------------------------------

// A catalogue of two folders lists both, the first folder's rows first; the current folder is
// the second one afterwards, the root both. The rows know their folder relative to the
// catalogue folder they lie in, and the view's texts the catalogue's name.
TEST(PhotoProvider, TwoFolderCatalogueListsBothFolders) {
    PhotoStage s;
    const std::string a = s.Tree("first", {{"zeta.jpg"}, {"Album/x.png"}, {"alpha.gif"}});
    const std::string b = s.Tree("second", {{"beta.bmp"}, {"Trip/y.jpg"}});
    s.Catalogues({Cat("Home", a + ";" + b)});
    CPhotoDataProvider& p = s.Provider();
    p.InitData();
    EXPECT_EQ(PhotoStage::Titles(p), (Names{"Album", "alpha.gif", "zeta.jpg", "beta.bmp", "Trip"}));
    EXPECT_EQ(p.m_sFolder, b);
    EXPECT_EQ(p.m_sRoot, a + ";" + b);
    EXPECT_EQ(p.m_sCatName, "Home");
    EXPECT_EQ(p.m_nCatIndex, 0);
    EXPECT_EQ(s.frame.m_nPhotosCatIndex, 0);
    EXPECT_EQ(p.FormatText("[%catalog_name%] photos", nullptr), "Home photos");
    EXPECT_EQ(p.m_arPhotos[3]->FormatText("[%title%] in '[%RelDir%]'", 3), "beta.bmp in ''");
    // Inside an album: the album's folder below its catalogue folder.
    CPhotoFileRec inAlbum;
    inAlbum.m_sPath = b + "/Trip/y.jpg";
    inAlbum.m_sTitle = "y.jpg";
    inAlbum.m_pProvider = &p;
    EXPECT_EQ(inAlbum.FormatText("[%Title%]: [%RelDir%]", 0), "y.jpg: Trip");
    EXPECT_EQ(p.GetPickListId("_any_"), "_title_");
    Names types;
    p.GetRecTypes(types);
    EXPECT_EQ(types, Names{"PhotoDataRec"});
    EXPECT_EQ(p.m_arPhotos[0]->GetRecType(), "PhotoDataRec");
}

// Which catalogue opens: the remembered one when the user may open it, else the first the
// user may open; a protected one only with its password typed in this run, never as the
// last resort. A remembered index outside the module falls back to catalogue 0.
TEST(PhotoProvider, CatalogueChoice) {
    PhotoStage s;
    const std::string one = s.Tree("one", {{"1.jpg"}});
    const std::string two = s.Tree("two", {{"2.jpg"}});
    struct Case {
        const char* what;
        std::vector<CCatRec> cats;
        int remembered;
        std::string password;
        std::string opens;  // empty: none
        int index;          // the index afterwards, the frame's too
    } cases[] = {
        {"first open", {Cat("One", one), Cat("Two", two)}, -1, "", "One", 0},
        {"remembered", {Cat("One", one), Cat("Two", two)}, 1, "", "Two", 1},
        {"remembered protected", {Cat("One", one), Cat("Two", two, true, "pw")}, 1, "", "One", 0},
        {"remembered with password", {Cat("One", one), Cat("Two", two, true, "pw")}, 1, "pw", "Two", 1},
        {"first protected", {Cat("One", one, true, "pw"), Cat("Two", two)}, -1, "", "Two", 1},
        {"password is exact", {Cat("One", one, true, "Pw"), Cat("Two", two, true, "x")}, -1, "pw", "", -1},
        {"all protected, typed", {Cat("One", one, true, "a"), Cat("Two", two, true, "b")}, -1, "b", "Two", 1},
        {"protected fallback", {Cat("One", one, true, "a"), Cat("Two", two, true, "b")}, -1, "", "", -1},
        {"outside the module", {Cat("One", one), Cat("Two", two)}, 5, "", "One", 0},
        {"outside, protected 0", {Cat("One", one, true, "a"), Cat("Two", two)}, 5, "", "", 5},
    };
    for (const Case& c : cases) {
        s.Catalogues(c.cats);
        s.frame.m_nPhotosCatIndex = c.remembered;
        CPhotoDataProvider& p = s.Provider();
        p.m_sPassword = c.password;
        p.InitData();
        EXPECT_EQ(p.m_sCatName, c.opens) << c.what;
        EXPECT_EQ(p.m_nCatIndex, c.index) << c.what;
        EXPECT_EQ(s.frame.m_nPhotosCatIndex, c.index) << c.what;
        EXPECT_EQ(p.m_arPhotos.size(), c.opens.empty() ? 0u : 1u) << c.what;
        if (c.opens.empty()) {
            EXPECT_TRUE(p.m_sFolder.empty()) << c.what;
        }
    }
    // The refusal is logged once per provider.
    const std::string log = s.Log();
    EXPECT_NE(log.find("no catalogue opens without its password"), std::string::npos);
    // No photos module: nothing, and an empty list window.
    s.Catalogues({});
    CPhotoDataProvider& p = s.Provider();
    p.InitData();
    EXPECT_TRUE(p.m_arPhotos.empty());
    EXPECT_TRUE(p.m_sCatName.empty());
}

// --- scans -------------------------------------------------------------------------------------

// What a folder lists: photos by their four extensions in any case, their whole name as the
// title; a name without "." that is itself an extension; albums that hold a photo directly.
// Other files, hidden names, folders of folders or of other files are not listed.
TEST(PhotoProvider, ScanListsPhotosAndAlbums) {
    PhotoStage s;
    const std::string root = s.Tree("scan", {{"Photo.JPG"},
                                             {"notes.txt"},
                                             {"jpg"},
                                             {"pic.Gif"},
                                             {"x.bmp", 2048, 1024},
                                             {"y.PNG"},
                                             {".hidden.jpg"},
                                             {"png.txt"},
                                             {"Nested/Inner/deep.jpg"},
                                             {"Texts/readme.txt"},
                                             {"Empty/"},
                                             {".Secret/s.jpg"},
                                             {"Holiday/h1.jpg"},
                                             {"Holiday/Day 2/h2.jpg"}});
    s.Catalogues({Cat("Scan", root)});
    CPhotoDataProvider& p = s.Provider();
    p.InitData();
    EXPECT_EQ(PhotoStage::Titles(p), (Names{"Holiday", "jpg", "Photo.JPG", "pic.Gif", "x.bmp", "y.PNG"}));
    for (const auto& r : p.m_arPhotos) {
        EXPECT_EQ(r->m_sPath, root + "/" + r->m_sTitle);
        EXPECT_EQ(r->m_nTime, FileTime(r->m_sPath)) << r->m_sTitle;
        struct stat st {};
        ::stat(r->m_sPath.c_str(), &st);
        EXPECT_EQ(r->m_nSize, static_cast<int32_t>(st.st_size >> 10)) << r->m_sTitle;
        EXPECT_EQ(r->m_bAlbum, r->m_sTitle == "Holiday" ? 1 : 0);
        EXPECT_EQ(r->m_nPosition, -1);
    }
    // The album holds its photo and the album below it.
    s.List().m_nCurIndex = 0;
    p.InitData();
    EXPECT_EQ(PhotoStage::Titles(p), (Names{"Day 2", "h1.jpg"}));
    // A folder that cannot be listed gives an empty list.
    p.ScanFolder(root + "/missing", p.m_arPhotos);
    EXPECT_TRUE(p.m_arPhotos.empty());
}

// A scan stops, keeping what it has, once the photo view is gone.
TEST(PhotoProvider, ScanStopsWhenTheViewGoes) {
    PhotoStage s;
    const std::string root = s.Tree("stop", {{"a.jpg"}, {"b.jpg"}, {"c.jpg"}});
    CPhotoDataProvider& p = s.Provider();
    p.ScanFolder(root, p.m_arPhotos);
    EXPECT_EQ(p.m_arPhotos.size(), 3u);
    s.frame.m_nViewId = 13;
    p.ScanFolder(root, p.m_arPhotos);
    EXPECT_EQ(p.m_arPhotos.size(), 1u);
    s.frame.m_nViewId = 20;
    s.List().destroy();
    p.ScanFolder(root, p.m_arPhotos);
    EXPECT_EQ(p.m_arPhotos.size(), 1u);
}

// A scan is in the chosen order (titles without regard to case, or last-write times), and a
// pick-list change orders the view again at once; equal keys keep the file system's order.
TEST(PhotoProvider, PickListOrdersTheScan) {
    PhotoStage s;
    const std::string root = s.Tree("order", {{"b.jpg"}, {"A.png"}, {"c.gif"}, {"Album/p.jpg"}});
    Touch(root + "/b.jpg", 1000);
    Touch(root + "/A.png", 3000);
    Touch(root + "/c.gif", 2000);
    Touch(root + "/Album", 500);
    s.Catalogues({Cat("Order", root)});
    CPhotoDataProvider& p = s.Provider();
    EXPECT_EQ(p.GetPickListId("_photos_sort_"), "_title_");
    p.InitData();
    EXPECT_EQ(PhotoStage::Titles(p), (Names{"A.png", "Album", "b.jpg", "c.gif"}));
    s.List().m_nCurIndex = 2;
    p.ChangePickList("_photos_sort_", "_date_");
    EXPECT_EQ(p.GetPickListId("_photos_sort_"), "_date_");
    EXPECT_EQ(PhotoStage::Titles(p), (Names{"Album", "b.jpg", "c.gif", "A.png"}));
    EXPECT_EQ(s.List().m_nCurIndex, 0);
    p.ChangePickList("_photos_sort_", "_anything_");
    EXPECT_EQ(p.GetPickListId("_photos_sort_"), "_title_");
    EXPECT_EQ(PhotoStage::Titles(p), (Names{"A.png", "Album", "b.jpg", "c.gif"}));
}

// At the root of a catalogue of two folders, a new order keeps both folders' rows.
TEST(PhotoProvider, PickListAtTheRootOfTwoFolders) {
    PhotoStage s;
    const std::string a = s.Tree("pa", {{"b.jpg"}, {"a.jpg"}});
    const std::string b = s.Tree("pb", {{"d.jpg"}, {"c.jpg"}});
    s.Catalogues({Cat("Two", a + ";" + b)});
    CPhotoDataProvider& p = s.Provider();
    p.InitData();
    p.ChangePickList("_photos_sort_", "_title_");
    EXPECT_EQ(PhotoStage::Titles(p), (Names{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
}

// Sorted insertion: before the first greater title (without regard to case) or later time;
// equal keys after the ones there; the position is noted in the record and returned.
TEST(PhotoProvider, InsertSorted) {
    PhotoStage s;
    CPhotoDataProvider& p = s.Provider();
    auto rec = [](const char* title, uint64_t time) {
        auto r = std::make_unique<CPhotoFileRec>();
        r->m_sTitle = title;
        r->m_nTime = time;
        return r;
    };
    auto insert = [&](CPhotoDataProvider::PhotoList& list, const char* title, uint64_t time) {
        auto r = rec(title, time);
        CPhotoFileRec* raw = r.get();
        const int at = p.InsertSorted(std::move(r), list);
        EXPECT_EQ(raw->m_nPosition, at) << title;
        EXPECT_EQ(list[static_cast<size_t>(at)].get(), raw) << title;
        return at;
    };
    auto titles = [](const CPhotoDataProvider::PhotoList& list) {
        Names t;
        for (const auto& r : list) t.push_back(r->m_sTitle);
        return t;
    };
    const std::pair<const char*, int> byTitle[] = {{"apple", 0}, {"banana", 1}, {"Banana", 2}, {"APPLE", 1}, {"zebra", 4}};
    CPhotoDataProvider::PhotoList list;
    p.m_bSortByDate = 0;
    for (const auto& [title, at] : byTitle) EXPECT_EQ(insert(list, title, 0), at) << title;
    EXPECT_EQ(titles(list), (Names{"apple", "APPLE", "banana", "Banana", "zebra"}));
    // By date, albums and photos together; the titles do not count.
    const std::tuple<const char*, uint64_t, int> byDate[] = {
        {"e", 5, 0}, {"d", 9, 1}, {"c", 5, 1}, {"b", 1, 0}, {"a", 7, 3}, {"f", 0x100000000ull, 5}};
    CPhotoDataProvider::PhotoList dated;
    p.m_bSortByDate = 1;
    for (const auto& [title, time, at] : byDate) EXPECT_EQ(insert(dated, title, time), at) << title;
    EXPECT_EQ(titles(dated), (Names{"b", "e", "c", "a", "d", "f"}));
}

// --- pictures ----------------------------------------------------------------------------------

// An album's picture: folder.png at 200 x 200 with the first four photos in listing order,
// each 50 x 50 at three quarters of its alpha, at (40,40), (100,40), (40,100), (100,100).
TEST(PhotoProvider, AlbumPictureHoldsTheFirstFourPhotos) {
    PhotoStage s;
    const std::vector<plat::Argb> colours = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFFFFFF00};
    std::vector<Entry> entries;
    const char* names[] = {"p1.png", "p2.bmp", "p3.gif", "p4.jpg", "p5.png", "p6.png"};
    for (size_t i = 0; i < 6; ++i) entries.push_back({std::string("Six/") + names[i], 120, 90, colours[i]});
    entries.push_back({"Six/Sub/other.jpg"});
    entries.push_back({"Six/readme.txt"});
    const std::string root = s.Tree("albums", entries);
    const std::string album = root + "/Six";
    std::vector<plat::Argb> order;
    for (const std::string& name : photo_test::ListingOrder(album))
        for (size_t i = 0; i < 6; ++i)
            if (name == names[i]) order.push_back(colours[i]);
    ASSERT_EQ(order.size(), 6u);
    CPhotoDataProvider& p = s.Provider();
    CPhotoFileRec rec;
    ASSERT_TRUE(p.BuildAlbumPicture(album, rec));
    ASSERT_TRUE(rec.m_pPicture);
    const plat::Image& pic = *rec.m_pPicture;
    ASSERT_EQ(pic.width(), 200);
    ASSERT_EQ(pic.height(), 200);
    const int xs[] = {40, 100, 40, 100}, ys[] = {40, 40, 100, 100};
    for (int i = 0; i < 4; ++i) {
        const plat::Argb want = Over(order[static_cast<size_t>(i)], photo_test::kFolderColour, 0.75);
        for (const auto& [dx, dy] : {std::pair{2, 2}, std::pair{25, 25}, std::pair{47, 47}})
            EXPECT_TRUE(Near(pic.argbAt(xs[i] + dx, ys[i] + dy), want, 10)) << "candidate " << i << " at +" << dx;
    }
    // Around and between the thumbnails: the folder picture.
    for (const auto& [x, y] : {std::pair{5, 5}, std::pair{38, 38}, std::pair{95, 60}, std::pair{152, 152},
                               std::pair{195, 195}, std::pair{60, 95}})
        EXPECT_TRUE(Near(pic.argbAt(x, y), photo_test::kFolderColour, 2)) << x << "," << y;
    // The album's row gives the picture, as "[%image%]" only.
    bool kept = false;
    EXPECT_EQ(rec.GetImage("[%image%]", "", 0, kept).get(), rec.m_pPicture.get());
    EXPECT_TRUE(kept);
    EXPECT_EQ(rec.GetImage("[%picture%]", "", 0, kept), nullptr);
    // A folder without a photo of its own is no album; a photo that cannot be decoded still
    // counts, its place left to the folder picture.
    const std::string folders = s.Tree("folders", {{"Only/Inner/x.jpg"}, {"Texts/a.txt"}});
    for (const char* folder : {"Only", "Texts", "missing"}) {
        CPhotoFileRec none;
        EXPECT_FALSE(p.BuildAlbumPicture(folders + "/" + folder, none)) << folder;
    }
    const std::string broken = s.Tree("broken", {{"Bad/"}});
    ASSERT_TRUE(plat::writeFileAtomic(broken + "/Bad/bad.jpg", "not a picture"));
    CPhotoFileRec bad;
    EXPECT_TRUE(p.BuildAlbumPicture(broken + "/Bad", bad));
    EXPECT_TRUE(Near(bad.m_pPicture->argbAt(65, 65), photo_test::kFolderColour, 2));
}

// The folder picture is the design's own, else the default design's; without either the
// album picture starts transparent.
TEST(PhotoProvider, AlbumPictureFolderFromTheDefaultDesign) {
    PhotoStage s;
    const std::string root = s.Tree("fallback", {{"A/p.png", 10, 10, 0xFF00FF00}});
    plat::removeFile(plat::joinPath(s.design, "images/folder.png"));
    const std::string def = plat::joinPath(s.root, "default");
    ASSERT_TRUE(photo_test::WritePicture(plat::joinPath(def, "images/folder.png"), 64, 64, 0xFF808080));
    s.frame.m_sDefDesignFolder = def;
    CPhotoDataProvider& p = s.Provider();
    CPhotoFileRec rec;
    ASSERT_TRUE(p.BuildAlbumPicture(root + "/A", rec));
    EXPECT_TRUE(Near(rec.m_pPicture->argbAt(10, 10), 0xFF808080, 2));
    EXPECT_TRUE(Near(rec.m_pPicture->argbAt(60, 60), Over(0xFF00FF00, 0xFF808080, 0.75), 6));
    s.frame.m_sDefDesignFolder.clear();
    CPhotoDataProvider& q = s.Provider();
    CPhotoFileRec bare;
    ASSERT_TRUE(q.BuildAlbumPicture(root + "/A", bare));
    EXPECT_EQ(bare.m_pPicture->argbAt(10, 10) >> 24, 0u);
    EXPECT_EQ(bare.m_pPicture->argbAt(60, 60) >> 24, 0xBFu);
}

// A photo row's thumbnail: made at the first call, its longer side the smaller of the
// picture's and 250, the other in proportion (rounded down); none for a file that cannot be
// decoded, and no second attempt.
TEST(PhotoProvider, PhotoThumbnails) {
    PhotoStage s;
    const std::string root = s.Tree("thumbs", {{"wide.png", 1000, 501},
                                               {"tall.jpg", 300, 1000},
                                               {"small.gif", 100, 80},
                                               {"square.bmp", 400, 400},
                                               {"thin.png", 2000, 3}});
    ASSERT_TRUE(plat::writeFileAtomic(root + "/broken.jpg", "not a picture"));
    struct Case {
        const char* name;
        int w, h;  // 0: no thumbnail
    } cases[] = {{"wide.png", 250, 125}, {"tall.jpg", 75, 250}, {"small.gif", 100, 80},
                 {"square.bmp", 250, 250}, {"thin.png", 250, 1}, {"broken.jpg", 0, 0}};
    for (const Case& c : cases) {
        CPhotoFileRec rec;
        rec.m_sPath = root + "/" + c.name;
        bool kept = false;
        EXPECT_EQ(rec.GetImage("[%title%]", "", 0, kept), nullptr) << c.name;
        EXPECT_EQ(rec.m_bPictureTried, 0) << c.name;
        auto pic = rec.GetImage("[%image%]", "", 1, kept);
        EXPECT_EQ(rec.m_bPictureTried, 1) << c.name;
        if (c.w == 0) {
            EXPECT_EQ(pic, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(pic, nullptr) << c.name;
        EXPECT_EQ(pic->width(), c.w) << c.name;
        EXPECT_EQ(pic->height(), c.h) << c.name;
        EXPECT_EQ(rec.m_nThumbWidth, c.w) << c.name;
        EXPECT_EQ(rec.m_nThumbHeight, c.h) << c.name;
        // Copies share the picture; either may go first.
        auto copy = std::make_unique<CPhotoFileRec>(rec);
        EXPECT_EQ(copy->GetImage("[%image%]", "", 0, kept), pic) << c.name;
        copy.reset();
        EXPECT_EQ(rec.GetImage("[%image%]", "", 0, kept), pic) << c.name;
    }
    // A record without a path has no picture.
    CPhotoFileRec empty;
    bool kept = false;
    EXPECT_EQ(empty.GetImage("[%image%]", "", 0, kept), nullptr);
}

// The file title: the name after the last separator, cut before its last ".".
TEST(PhotoProvider, FileTitles) {
    const std::pair<const char*, const char*> cases[] = {
        {"/pics/IMG_01.jpg", "IMG_01"}, {"/pics.d/name", "name"},  {"plain.png", "plain"},
        {"/pics/x.tar.gz", "x.tar"},     {"/pics/.hidden", ""},      {"noext", "noext"},
    };
    for (const auto& [path, title] : cases) EXPECT_EQ(CPhotoDataProvider::GetFileTitle(path), title) << path;
}

// --- rows and selection ------------------------------------------------------------------------

// A row outside the list is none (logged once); the selection handed to the frame holds the
// path and title only.
TEST(PhotoProvider, RowsAndSelection) {
    PhotoStage s;
    const std::string root = s.Tree("rows", {{"a.jpg"}, {"b.jpg"}});
    s.Catalogues({Cat("Rows", root)});
    CPhotoDataProvider& p = s.Provider();
    p.InitData();
    EXPECT_EQ(p.GetDataCount(7), 2);
    EXPECT_EQ(p.GetDataRec(1, -1), p.m_arPhotos[1].get());
    EXPECT_EQ(p.GetDataRec(2, -1), nullptr);
    EXPECT_EQ(p.GetDataRec(-1, -1), nullptr);
    EXPECT_TRUE(p.OnSelChanged(1, -1));
    auto* sel = dynamic_cast<CPhotoFileRec*>(s.frame.m_pSelRecord.get());
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->m_sPath, root + "/b.jpg");
    EXPECT_EQ(sel->m_sTitle, "b.jpg");
    EXPECT_EQ(sel->m_nTime, 0u);
    EXPECT_EQ(sel->m_pPicture, nullptr);
    EXPECT_FALSE(p.OnSelChanged(9, -1));
    EXPECT_EQ(s.frame.m_pSelRecord.get(), sel);
    const std::string log = s.Log();
    const size_t first = log.find("Photos: row");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("Photos: row", first + 1), std::string::npos) << log;
}

// --- keys --------------------------------------------------------------------------------------

// The letter jump: the next title with that initial after the cursor, round the list to the
// cursor again (also from the last row); the cursor's row and column by the grid's columns.
TEST(PhotoProvider, LetterJump) {
    PhotoStage s;
    const std::string root = s.Tree("letters", {{"apple.jpg"}, {"Mango.jpg"}, {"melon.jpg"}, {"pear.jpg"},
                                                {"plum.jpg"}, {"quince.jpg"}, {"mint.jpg"}});
    s.Catalogues({Cat("Letters", root)});
    CPhotoDataProvider& p = s.Provider();
    p.InitData();
    ASSERT_EQ(PhotoStage::Titles(p),
              (Names{"apple.jpg", "Mango.jpg", "melon.jpg", "mint.jpg", "pear.jpg", "plum.jpg", "quince.jpg"}));
    CGenDataWnd::CGridLayout g;
    ASSERT_TRUE(s.List().CalcLayout(g));
    const int columns = g.nColumns;
    ASSERT_GT(columns, 1);
    struct Case {
        int from;
        char key;
        int to;
    } cases[] = {{0, 'M', 1}, {1, 'M', 2}, {3, 'M', 1}, {6, 'A', 0}, {6, 'M', 1}, {0, 'A', 0}, {2, 'Q', 6},
                 {5, 'Z', 5}, {4, 'P', 5}, {5, 'P', 4}};
    for (const Case& c : cases) {
        s.List().m_nCurIndex = c.from;
        EXPECT_TRUE(p.OnKey(static_cast<uint32_t>(c.key), -1)) << c.from << c.key;
        EXPECT_EQ(s.List().m_nCurIndex, c.to) << c.from << c.key;
        if (c.to != c.from) {
            EXPECT_EQ(s.List().m_nTopRow + s.List().m_nCursorRow, c.to / columns) << c.from << c.key;
            EXPECT_EQ(s.List().m_nCursorCol, c.to % columns) << c.from << c.key;
        }
    }
    // With Ctrl or Shift held a letter is not the provider's.
    for (uint32_t modifier : {plat::VK_CONTROL, plat::VK_SHIFT}) {
        plat::setKeyDown(modifier, true);
        s.List().m_nCurIndex = 0;
        EXPECT_FALSE(p.OnKey('M', -1));
        EXPECT_EQ(s.List().m_nCurIndex, 0);
        plat::setKeyDown(modifier, false);
    }
    EXPECT_FALSE(p.OnKey(plat::VK_F1, -1));
}

// Enter on an album walks into it, Backspace back out to the place the user left; Backspace
// at the root is the frame's.
TEST(PhotoProvider, EnterAndBackspaceWalkThroughAlbums) {
    PhotoStage s;
    const std::string root = s.Tree("walk", {{"a.jpg"}, {"b.jpg"}, {"c.jpg"}, {"d.jpg"}, {"e.jpg"},
                                             {"Trip/t.jpg"}, {"Trip/Day/d1.png"}, {"Trip/Day/d2.png"}});
    s.Catalogues({Cat("Walk", root)});
    CPhotoDataProvider& p = s.Provider();
    p.InitData();
    ASSERT_EQ(PhotoStage::Titles(p), (Names{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "Trip"}));
    EXPECT_FALSE(p.OnKey(plat::VK_BACK, -1));
    p.MoveCursor(5);
    const int top = s.List().m_nTopRow, row = s.List().m_nCursorRow, col = s.List().m_nCursorCol;
    EXPECT_TRUE(p.OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(p.m_sFolder, root + "/Trip");
    EXPECT_EQ(p.m_sTitleTrail, "Trip");
    ASSERT_EQ(p.m_arHistory.size(), 1u);
    EXPECT_EQ(p.m_arHistory[0].m_sFolder, root);
    EXPECT_EQ(p.m_arHistory[0].m_sTrail, "");
    EXPECT_EQ(p.m_arHistory[0].m_nScroll, top);
    EXPECT_EQ(p.m_arHistory[0].m_nCursorRow, row);
    EXPECT_EQ(p.m_arHistory[0].m_nCursorCol, col);
    EXPECT_EQ(PhotoStage::Titles(p), (Names{"Day", "t.jpg"}));
    EXPECT_EQ(s.List().m_nCurIndex, 0);
    // InitData with rows enters the album under the cursor too.
    p.InitData();
    EXPECT_EQ(p.m_sTitleTrail, "Trip / Day");
    EXPECT_EQ(PhotoStage::Titles(p), (Names{"d1.png", "d2.png"}));
    EXPECT_EQ(p.m_arHistory.size(), 2u);
    // On a photo InitData enters nothing.
    p.InitData();
    EXPECT_EQ(p.m_arHistory.size(), 2u);
    EXPECT_TRUE(p.OnKey(plat::VK_BACK, -1));
    EXPECT_EQ(p.m_sTitleTrail, "Trip");
    EXPECT_EQ(PhotoStage::Titles(p), (Names{"Day", "t.jpg"}));
    EXPECT_TRUE(p.OnKey(plat::VK_BACK, -1));
    EXPECT_EQ(p.m_sFolder, root);
    EXPECT_EQ(p.m_sTitleTrail, "");
    EXPECT_EQ(s.List().m_nCurIndex, 5);
    EXPECT_EQ(s.List().m_nTopRow, top);
    EXPECT_FALSE(p.OnKey(plat::VK_BACK, -1));
    // Enter on an empty list is taken and does nothing.
    CPhotoDataProvider& empty = s.Provider();
    EXPECT_TRUE(empty.OnKey(plat::VK_RETURN, -1));
}

// Enter on a photo raises event 402 with the path; unless an action with "canceldefault"
// ran, the slide show opens full screen at the photo, entering albums, without advancing by
// itself. The key is left to the frame either way. Ctrl+Shift+P and the play command play
// all (event 404); the device library is closed after the event's actions.
TEST(PhotoProvider, EnterOnPhotoEventsAndSlideShow) {
    PhotoStage s;
    const std::string root = s.Tree("enter", {{"a.jpg"}, {"b.jpg"}, {"Album/c.jpg"}});
    s.Catalogues({Cat("Enter", root)});
    const std::string script = Script(s, "action");
    const std::string b = root + "/b.jpg";
    const std::string logged = EventBlock("Open", {{"playFile", b}, {"playDir", b}});
    struct Case {
        const char* what;
        std::string events;
        bool shows;
        std::string log;
    } cases[] = {
        {"no event", "", true, ""},
        {"event without cancel",
         "<event id='402' name='Open'><program command='" + script + "' params='[%playFile%]' showtype='1'/></event>",
         true, logged},
        {"event that cancels",
         "<event id='402' name='Open'><program command='" + script +
             "' params='[%playFile%]' showtype='1' canceldefault='1'/></event>",
         false, logged},
        {"a cancelling action that does not run",
         "<event id='402' name='Open'><program command='/nonexistent/x' params='[%playFile%]' showtype='1' "
         "canceldefault='1'/></event>",
         true, logged},
        {"another event only", "<event id='403' name='Play'/>", true, ""},
    };
    for (const Case& c : cases) {
        PhotoEvents(s, c.events);
        plat::removeFile(plat::joinPath(s.data, "Logs/Events.log"));
        CPhotoDataProvider& p = s.Provider();
        p.InitData();
        ASSERT_EQ(PhotoStage::Titles(p), (Names{"a.jpg", "Album", "b.jpg"}));
        p.MoveCursor(2);
        EXPECT_FALSE(p.OnKey(plat::VK_RETURN, -1)) << c.what;
        EXPECT_EQ(p.IsSlideShowOn(), c.shows) << c.what;
        if (c.shows) {
            EXPECT_EQ(p.m_SlideShow.windowRect(), s.app.m_rcFullScreen) << c.what;
            EXPECT_FALSE(p.m_SlideShow.m_bAutoAdvance) << c.what;
            EXPECT_TRUE(p.m_SlideShow.m_bIntoAlbums) << c.what;
        }
        EXPECT_EQ(EventsLog(s), c.log) << c.what;
    }
}

// Events 403 and 404: the play commands and Ctrl+Shift+P (play all) raise them with the path
// under the cursor; "canceldefault" keeps the slide show shut. The device library the
// actions opened is closed afterwards.
TEST(PhotoProvider, PlayEventsAndTheDeviceLibrary) {
    PhotoStage s;
    const std::string root = s.Tree("play", {{"a.jpg"}, {"Album/c.jpg"}});
    s.Catalogues({Cat("Play", root)});
    const std::string script = Script(s, "play");
    // The home-control stand-in and one device its actions switch.
    s.frame.m_sInstallFolder = NDX_STAGE_DIR;
    const std::string hollinLog = plat::joinPath(s.data, "hollin.log");
    ::setenv("NDX_HOLLIN_LOG", hollinLog.c_str(), 1);
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(s.data, "Controls.xml"),
                                      "<controls><interfaces><interface name='CM11A' port='3'/></interfaces>"
                                      "<devices><device interface='0' name='Lamp' desc='Lamp' house='A' code='1'/>"
                                      "</devices></controls>"));
    s.frame.LoadHomeControls();
    auto action = [&](bool cancel) {
        return "<device name='Lamp' command='2' param1='10'/><program command='" + script +
               "' params='[%playFile%]' showtype='1'" + (cancel ? " canceldefault='1'" : "") + "/>";
    };
    struct Case {
        const char* what;
        int event;
        bool cancel;
        std::function<bool(CPhotoDataProvider&)> run;
        bool result;
    } cases[] = {
        {"play", 403, false, [](CPhotoDataProvider& p) { return p.OnCommand("_photos_play_", 0); }, true},
        {"play, cancelled", 403, true, [](CPhotoDataProvider& p) { return p.OnCommand("_Photos_Play_", 0); }, true},
        {"play all", 404, false, [](CPhotoDataProvider& p) { return p.OnCommand("_photos_play_all_", 0); }, true},
        {"play all, cancelled", 404, true,
         [](CPhotoDataProvider& p) { return p.OnAppCommand(plat::kNoWindow, plat::LParam(46) << 16, -1); }, true},
        {"Ctrl+Shift+P", 404, false,
         [](CPhotoDataProvider& p) {
             plat::setKeyDown(plat::VK_CONTROL, true);
             plat::setKeyDown(plat::VK_SHIFT, true);
             const bool r = p.OnKey('P', -1);
             plat::setKeyDown(plat::VK_CONTROL, false);
             plat::setKeyDown(plat::VK_SHIFT, false);
             return r;
         },
         true},
    };
    for (const Case& c : cases) {
        PhotoEvents(s, "<event id='" + std::to_string(c.event) + "' name='Play'>" + action(c.cancel) + "</event>");
        plat::removeFile(plat::joinPath(s.data, "Logs/Events.log"));
        plat::removeFile(hollinLog);
        CPhotoDataProvider& p = s.Provider();
        p.InitData();
        p.MoveCursor(0);  // the photo
        EXPECT_EQ(c.run(p), c.result) << c.what;
        EXPECT_EQ(p.IsSlideShowOn(), !c.cancel) << c.what;
        if (!c.cancel) {
            EXPECT_TRUE(p.m_SlideShow.m_bAutoAdvance) << c.what;
            EXPECT_EQ(p.m_SlideShow.m_bIntoAlbums != 0, c.event == 404) << c.what;
        }
        const std::string a = root + "/a.jpg";
        EXPECT_EQ(EventsLog(s), EventBlock("Play", {{"playFile", a}, {"playDir", a}})) << c.what;
        EXPECT_FALSE(s.frame.m_hollin.loaded()) << c.what;
        EXPECT_NE(plat::readFile(hollinLog).value_or("").find("CloseCM11ADevice"), std::string::npos) << c.what;
    }
    // On an album the show starts at the list's first row.
    PhotoEvents(s, "");
    CPhotoDataProvider& onAlbum = s.Provider();
    onAlbum.InitData();
    onAlbum.MoveCursor(1);
    ASSERT_EQ(onAlbum.m_arPhotos[1]->m_sTitle, "Album");
    EXPECT_TRUE(onAlbum.OnCommand("_photos_play_", 0));
    EXPECT_TRUE(onAlbum.IsSlideShowOn());
    EXPECT_EQ(onAlbum.m_SlideShow.m_nCurrent, 0);
    EXPECT_EQ(onAlbum.m_SlideShow.m_sShowFolder, root);
    // Other application commands are not the provider's; the play command outside the list
    // does nothing.
    CPhotoDataProvider& p = s.Provider();
    EXPECT_FALSE(p.OnAppCommand(plat::kNoWindow, plat::LParam(47) << 16, -1));
    EXPECT_TRUE(p.OnCommand("_photos_play_", 0));
    EXPECT_FALSE(p.IsSlideShowOn());
    EXPECT_FALSE(p.OnCommand("_photos_unknown_", 0));
    ::unsetenv("NDX_HOLLIN_LOG");
}

}  // namespace
