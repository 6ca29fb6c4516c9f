// The thumbnail cache of album pictures: its file byte for byte, the files it refuses or
// reads in part, its file name, the one entry per photo and the 50 most recent thumbnails a
// save keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/mainframe.h"
#include "archive/archive.h"
#include "frame_fixture.h"
#include "media/photodata.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "scratchfiles.h"

namespace photocache_test {
namespace {

using media_test::Fresh;

std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}
std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A picture of w x h pixels, each given as straight 0xAARRGGBB.
std::shared_ptr<plat::Image> Picture(int w, int h, const std::vector<plat::Argb>& pixels) {
    auto img = std::make_shared<plat::Image>(w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->setArgb(x, y, pixels[static_cast<size_t>(y * w + x)]);
    return img;
}

std::unique_ptr<CPhotoFileRec> Rec(const std::string& path, uint64_t time, std::shared_ptr<plat::Image> picture = {}) {
    auto r = std::make_unique<CPhotoFileRec>();
    r->m_sPath = path;
    r->m_nTime = time;
    if (picture) {
        r->m_nThumbWidth = picture->width();
        r->m_nThumbHeight = picture->height();
    }
    r->m_pPicture = std::move(picture);
    return r;
}

std::shared_ptr<plat::Image> Dot() { return Picture(1, 1, {0xFF102030}); }

// The head of a cache file with that version and count.
std::string Head(uint32_t version, uint32_t count, std::string between = std::string(3, '\0')) {
    return "NdPhtCach" + between + Le32(version) + Le32(count);
}

// One record as the file holds it, with a 1 x 1 picture of the pixel's bytes B, G, R, A.
std::string RecordBytes(const std::string& path, uint64_t time, std::string pixel = std::string("\x30\x20\x10\xFF", 4)) {
    return std::string(1, static_cast<char>(path.size())) + path + Le32(static_cast<uint32_t>(time)) +
           Le32(static_cast<uint32_t>(time >> 32)) + Le32(1) + Le32(1) + Le32(24) + Le32(0) + Le32(1) + Le32(1) +
           Le32(4) + Le16(1) + Le16(32) + pixel;
}

std::vector<std::string> Paths(const CPhotoCacheRecs& cache) {
    std::vector<std::string> out;
    for (const auto& r : cache.m_arRecs) out.push_back(r->m_sPath);
    return out;
}

// A cache loaded for the catalogue from the data folder.
CPhotoCacheRecs Loaded(const std::string& data, const std::string& catalogue = "Holidays") {
    CPhotoCacheRecs cache;
    cache.Load(catalogue, data);
    return cache;
}

std::string CacheFile(const std::string& data, const std::string& name = "Holidays") {
    return plat::joinPath(data, "DataCache/Photos/" + name + ".dat");
}

}  // namespace

// The file of two thumbnails (a record without a picture is left out): the head, the count,
// each record's path, time halves, size, block length, the block's header and its rows top to
// bottom, 32 bits a pixel over opaque black (a transparent pixel is black, a half-transparent
// white one grey). Read back, the records and pixels are the same.
TEST(PhotoCache, WritesTheFileByteForByteAndReadsItBack) {
    const std::string data = Fresh("ndx-photocache-golden");
    CPhotoCacheRecs cache = Loaded(data);
    EXPECT_TRUE(cache.empty());
    EXPECT_EQ(cache.m_sDataFolder, data);
    EXPECT_EQ(cache.m_sCacheFile, CacheFile(data));
    cache.Add(Rec("/p/a.jpg", 0x0123456789ABCDEFull, Picture(2, 1, {0xFFFF0000, 0x00000000})));
    cache.Add(Rec("/p/b.png", 7));
    cache.Add(Rec("/p/c.gif", 0x100000000ull,
                  Picture(3, 2, {0x80FFFFFF, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFF123456})));
    cache.m_arRecs[2]->m_nThumbWidth = 30;  // the sizes are the record's, not the picture's
    cache.m_arRecs[2]->m_nThumbHeight = 20;
    cache.Save();

    const std::string expected =
        Head(1, 2) +
        // "/p/a.jpg", its time, 2 x 1, 28 bytes of block: header, then red and black.
        "\x08/p/a.jpg" + Le32(0x89ABCDEF) + Le32(0x01234567) + Le32(2) + Le32(1) + Le32(28) + Le32(0) + Le32(2) +
        Le32(1) + Le32(8) + Le16(1) + Le16(32) + std::string("\x00\x00\xFF\xFF\x00\x00\x00\xFF", 8) +
        // "/p/c.gif", 30 x 20 as recorded, a 3 x 2 block of 44 bytes.
        "\x08/p/c.gif" + Le32(0) + Le32(1) + Le32(30) + Le32(20) + Le32(44) + Le32(0) + Le32(3) + Le32(2) + Le32(12) +
        Le16(1) + Le16(32) +
        std::string("\x80\x80\x80\xFF\x00\xFF\x00\xFF\xFF\x00\x00\xFF"
                     "\xFF\xFF\xFF\xFF\x00\x00\x00\xFF\x56\x34\x12\xFF",
                     24);
    const std::string written = plat::readFile(CacheFile(data)).value_or("<missing>");
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected) << "the file differs from its layout";
    for (const plat::DirEntry& e : plat::listFolder(plat::parentPath(CacheFile(data)), ".*"))
        ADD_FAILURE() << "left behind: " << e.name;

    CPhotoCacheRecs again = Loaded(data);
    ASSERT_EQ(Paths(again), (std::vector<std::string>{"/p/a.jpg", "/p/c.gif"}));
    const CPhotoFileRec& a = *again.m_arRecs[0];
    EXPECT_EQ(a.m_nTime, 0x0123456789ABCDEFull);
    EXPECT_EQ(a.m_nThumbWidth, 2);
    ASSERT_TRUE(a.m_pPicture);
    EXPECT_EQ(a.m_pPicture->argbAt(0, 0), 0xFFFF0000u);
    EXPECT_EQ(a.m_pPicture->argbAt(1, 0), 0xFF000000u) << "transparent is stored as black";
    const CPhotoFileRec& c = *again.m_arRecs[1];
    EXPECT_EQ(c.m_nTime, 0x100000000ull);
    EXPECT_EQ(c.m_nThumbWidth, 30);
    EXPECT_EQ(c.m_nThumbHeight, 20);
    ASSERT_TRUE(c.m_pPicture);
    EXPECT_EQ(c.m_pPicture->size(), (plat::Size{3, 2}));
    EXPECT_EQ(c.m_pPicture->argbAt(0, 0), 0xFF808080u);
    EXPECT_EQ(c.m_pPicture->argbAt(2, 1), 0xFF123456u);
}

// Files the cache refuses leave it empty; the three bytes after the tag are not looked at;
// a count above the records present gives those present; a count of 80 gives the first 50;
// a record whose block length passes the end of the file ends the reading.
TEST(PhotoCache, ReadsOnlyItsOwnFilesAndAtMostFiftyRecords) {
    std::string eighty;
    for (int i = 0; i < 80; ++i) eighty += RecordBytes("/p/" + std::to_string(i), static_cast<uint64_t>(i));
    const std::string two = RecordBytes("/p/x", 1) + RecordBytes("/p/y", 2);
    // A record whose block says its bitmap is 0 pixels wide.
    const std::string noBitmap = "\x04/p/w" + Le32(1) + Le32(0) + Le32(1) + Le32(1) + Le32(24) + Le32(0) + Le32(0) +
                                 Le32(1) + Le32(4) + Le16(1) + Le16(32) + std::string(4, '\0');
    struct Case {
        const char* what;
        std::string bytes;
        size_t records;
    } cases[] = {
        {"version 1", Head(1, 2) + two, 2},
        {"version 2", Head(2, 2) + two, 0},
        {"version 0", Head(0, 2) + two, 0},
        {"another tag", "NdPhtCacX" + std::string(3, '\0') + Le32(1) + Le32(2) + two, 0},
        {"bytes after the tag", Head(1, 2, "xyz") + two, 2},
        {"a short head", "NdPhtCach\0\0", 0},
        {"an empty file", "", 0},
        {"count 5, two records", Head(1, 5) + two, 2},
        {"count 80", Head(1, 80) + eighty, 50},
        {"negative count", Head(1, 0xFFFFFFFF) + two, 0},
        {"a block past the end", Head(1, 3) + two + RecordBytes("/p/z", 3).substr(0, 30), 2},
        {"a block that is no bitmap", Head(1, 3) + noBitmap + two, 2},
    };
    const std::string data = Fresh("ndx-photocache-read");
    ASSERT_TRUE(plat::makeFolders(plat::parentPath(CacheFile(data))));
    for (const Case& c : cases) {
        ASSERT_TRUE(plat::writeFileAtomic(CacheFile(data), c.bytes));
        const CPhotoCacheRecs cache = Loaded(data);
        EXPECT_EQ(cache.size(), c.records) << c.what;
        EXPECT_EQ(cache.m_sCacheFile, CacheFile(data)) << c.what;
    }
    ASSERT_TRUE(plat::writeFileAtomic(CacheFile(data), Head(1, 80) + eighty));
    const CPhotoCacheRecs cache = Loaded(data);
    ASSERT_EQ(cache.size(), 50u);
    EXPECT_EQ(cache.m_arRecs.front()->m_sPath, "/p/0");
    EXPECT_EQ(cache.m_arRecs.back()->m_sPath, "/p/49");
    EXPECT_EQ(cache.m_arRecs.back()->m_nTime, 49u);
    EXPECT_EQ(cache.m_arRecs.back()->m_pPicture->argbAt(0, 0), 0xFF102030u);

    // No file at all.
    ASSERT_TRUE(plat::removeFile(CacheFile(data)));
    EXPECT_TRUE(Loaded(data).empty());
}

// A thumbnail is found by its photo's path (case counts) and last-write time: a photo
// changed since has none, so it is decoded again and its new thumbnail replaces the old
// one. A record that has a picture keeps it.
TEST(PhotoCache, FindsThumbnailsByPathAndTimeAndKeepsOneEntryAPhoto) {
    CPhotoCacheRecs cache;
    const auto old = Dot();
    cache.Add(Rec("/a/x.jpg", 100, old));
    cache.Add(Rec("/a/y.jpg", 100));  // tried, not decoded: never found
    cache.m_arRecs[0]->m_nThumbWidth = 250;
    cache.m_arRecs[0]->m_nThumbHeight = 188;

    CPhotoFileRec same;
    same.m_sPath = "/a/x.jpg";
    same.m_nTime = 100;
    EXPECT_TRUE(cache.FindThumbnail(same));
    EXPECT_EQ(same.m_pPicture, old);
    EXPECT_EQ(same.m_nThumbWidth, 250);
    EXPECT_EQ(same.m_nThumbHeight, 188);

    struct Case {
        const char* path;
        uint64_t time;
    } misses[] = {{"/a/X.jpg", 100}, {"/a/x.jpg", 101}, {"/a/x.jpg", 100 | (1ull << 32)}, {"/a/y.jpg", 100}};
    for (const Case& c : misses) {
        CPhotoFileRec r;
        r.m_sPath = c.path;
        r.m_nTime = c.time;
        EXPECT_FALSE(cache.FindThumbnail(r)) << c.path << " " << c.time;
        EXPECT_FALSE(r.m_pPicture);
        EXPECT_EQ(r.m_nThumbWidth, 0);
    }

    // A record with its own picture keeps it.
    CPhotoFileRec own;
    own.m_sPath = "/a/x.jpg";
    own.m_nTime = 100;
    own.m_pPicture = Picture(2, 2, {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000});
    own.m_nThumbWidth = 2;
    const auto mine = own.m_pPicture;
    EXPECT_TRUE(cache.FindThumbnail(own));
    EXPECT_EQ(own.m_pPicture, mine);
    EXPECT_EQ(own.m_nThumbWidth, 2);

    // The photo changed: its new thumbnail is the photo's one entry.
    const auto fresh = Dot();
    cache.Add(Rec("/a/x.jpg", 200, fresh));
    EXPECT_EQ(Paths(cache), (std::vector<std::string>{"/a/y.jpg", "/a/x.jpg"}));
    CPhotoFileRec before;
    before.m_sPath = "/a/x.jpg";
    before.m_nTime = 100;
    EXPECT_FALSE(cache.FindThumbnail(before));
    CPhotoFileRec after;
    after.m_sPath = "/a/x.jpg";
    after.m_nTime = 200;
    EXPECT_TRUE(cache.FindThumbnail(after));
    EXPECT_EQ(after.m_pPicture, fresh);
}

// Each photo keeps one entry, the last one added being the most recent; a save writes the 50
// most recent thumbnails (records without a picture do not count), in their order, so the
// next load has every one of them.
TEST(PhotoCache, SaveKeepsTheFiftyMostRecentThumbnails) {
    const std::string data = Fresh("ndx-photocache-recent");
    CPhotoCacheRecs cache = Loaded(data);
    for (int i = 0; i < 60; ++i) {
        cache.Add(Rec("/p/" + std::to_string(i), 1, Dot()));
        cache.Add(Rec("/q/" + std::to_string(i), 1));  // no picture
    }
    cache.Add(Rec("/p/5", 1, Dot()));  // used again: now the most recent
    cache.Add(Rec("/p/5", 1, Dot()));
    EXPECT_EQ(cache.size(), 120u);
    cache.Save();
    std::vector<std::string> expected;
    for (int i = 11; i < 60; ++i) expected.push_back("/p/" + std::to_string(i));
    expected.push_back("/p/5");
    EXPECT_EQ(Paths(Loaded(data)), expected);
}

// The catalogue's name becomes a file name (":" and the other characters a file name cannot
// hold become blanks); the data folder is the frame's when none is given; an empty cache
// leaves the file as it was; a place that cannot take the file is passed over quietly.
TEST(PhotoCache, NamesItsFileAfterTheCatalogueAndSavesOnlyWhatItHolds) {
    ndx::test::ensureUi();
    const std::string data = Fresh("ndx-photocache-names");
    {
        CPhotoCacheRecs cache = Loaded(data, " Trip: Rome/Milan ");
        EXPECT_EQ(cache.m_sCacheFile, plat::joinPath(data, "DataCache/Photos/Trip  Rome Milan.dat"));
        cache.Add(Rec("/p/a.jpg", 1, Dot()));
        cache.Save();
        EXPECT_EQ(Paths(Loaded(data, " Trip: Rome/Milan ")), std::vector<std::string>{"/p/a.jpg"});
    }
    {
        frame_test::TestFrame frame;
        frame.m_sDataFolder = data;
        CPhotoCacheRecs cache;
        cache.Load("Trip: Rome/Milan");
        EXPECT_EQ(cache.m_sDataFolder, data) << "the frame's data folder";
        EXPECT_EQ(cache.size(), 1u);

        // Emptied (as a catalogue change does): the save writes nothing.
        const std::string file = cache.m_sCacheFile;
        const std::string before = plat::readFile(file).value_or("");
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        cache.DeleteAll();
        cache.Save();
        struct stat now {};
        ASSERT_EQ(::stat(file.c_str(), &now), 0);
        EXPECT_EQ(plat::readFile(file).value_or(""), before);
        EXPECT_EQ(now.st_ino, st.st_ino) << "the file was not replaced";
    }
    // Never loaded: no file name, nothing written.
    CPhotoCacheRecs unnamed;
    unnamed.Add(Rec("/p/a.jpg", 1, Dot()));
    unnamed.Save();
    // A folder where the file would go: the save is skipped and the folder stays.
    CPhotoCacheRecs blocked = Loaded(data, "Blocked");
    ASSERT_TRUE(plat::makeFolders(blocked.m_sCacheFile));
    blocked.Add(Rec("/p/a.jpg", 1, Dot()));
    blocked.Save();
    EXPECT_TRUE(plat::folderExists(blocked.m_sCacheFile));
}

}  // namespace photocache_test
