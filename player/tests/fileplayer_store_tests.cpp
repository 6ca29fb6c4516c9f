// The file player's stores: where the bookmark store, the preset file and the marks file
// lie; the bookmark store written from a playing graph and read back; stores that claim
// more than they hold; the ffdshow preset through the stand-in; marks as XML; a writer
// killed part-way leaves the old file.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "FilePlayer.h"
#include "KetDVDPlayerApp.h"
#include "StoreBytes.h"
#include "ffdshow.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/media/filters.h"

namespace {

using namespace ketdvd;

// Wipes and remakes the folder "fps-" plus the given name under the test home, so files left by an
// earlier run can't satisfy a check. The path comes back without a trailing slash, so callers add
// "/name" themselves.
std::string FreshStore(const std::string& what) {
    std::string dir = plat::joinPath(ndx::test::home(), "fps-" + what);
    plat::removeTree(dir);
    plat::makeFolders(dir);
    return dir;
}

// Loads the library just long enough to call its registration entry point, then creates the filter
// by name. A library that won't load, a missing export, a failed registration or a failed creation
// all give null, which the caller has to check.
plat::Ref<plat::Filter> FFDShow() {
    void* lib = ::dlopen(FFDSHOW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    auto fn = reinterpret_cast<plat::HResult (*)()>(::dlsym(lib, "DllRegisterServer"));
    // The call has to come before dlclose, because fn points into the loaded library. A missing
    // export counts as E_FAIL.
    const plat::HResult hr = fn ? fn() : plat::E_FAIL;
    ::dlclose(lib);
    plat::Ref<plat::Filter> f;
    if (hr != plat::S_OK || plat::createFilterByName(ffdshow::kFilterName, &f) != plat::S_OK) return nullptr;
    return f;
}

// A 2-second picture file, made once per run (shared by the suite's processes) and linked
// into this process's home: the tests only play it.
const std::string& ShortMedia() {
    // The lambda runs on the first call in this process; later calls get the stored path. A failed
    // build is recorded as a test failure but the path is still returned, so a caller must check
    // that the file renders.
    static const std::string path = [] {
        const std::string p = ndx::test::home() + "/two-seconds.ts";
        // At 25 frames a second, -g 12 gives a key frame at least every 0.48 s, and -bf 0 leaves
        // out B-frames, so frames are stored in display order.
        const std::string cmd = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=size=64x48:rate=25 -t 2 "
                                "-c:v mpeg2video -g 12 -bf 0 -f mpegts '{out}'";
        const std::string shared = ndx::test::sharedMedia("two-seconds.ts", cmd);
        EXPECT_FALSE(shared.empty()) << cmd;
        EXPECT_TRUE(!shared.empty() && plat::renameFile(shared, p)) << p;
        return p;
    }();
    return path;
}

// Builds expected file contents: each word through PutInt, 4 bytes apiece, then the tail as it
// stands. A tail with a zero byte needs an explicit length, as in std::string("a.avi\0", 6), since
// a plain literal stops at its first zero.
std::string Bytes(std::initializer_list<int32_t> words, const std::string& tail = {}) {
    std::string out;
    for (int32_t w : words) store::PutInt(out, w);
    return out + tail;
}

// Points the application-wide data folder at a test folder and clears it on leaving the scope,
// also when an ASSERT returns early. It resets to empty and not to the earlier value, so scopes
// must not be nested.
struct DataFolderScope {
    explicit DataFolderScope(const std::string& dir) { App().m_sDataFolder = dir; }
    ~DataFolderScope() { App().m_sDataFolder.clear(); }
};

TEST(FilePlayerStore, Locations) {
    const std::string data = FreshStore("data");
    DataFolderScope scope(data);
    const std::string ms = data + "/MovieStore";
    // With local set, the start path's folder becomes a file name prefix: the leading slash goes,
    // and "/" and ":" turn into "_", so "/mnt/c:" gives "mnt_c_". The extension is cut at the last
    // dot of the file name, so "x.y.avi" keeps "x.y" and the dot in "/srv/a.b/film" is left alone.
    // A start path without a folder gives empty store and preset paths.
    struct Case {
        const char* start;
        bool local;
        const char* media;
        std::string store, preset, marks;
    } cases[] = {
        {"/srv/Movies/Kids/a.avi", false, "/srv/Movies/Kids/a.avi", "/srv/Movies/Kids/VideoBookmarks.dat",
         "/srv/Movies/Kids/a.ffds", "/srv/Movies/Kids/a.pll"},
        {"/srv/Movies/Kids/a.avi", true, "/srv/Movies/Kids/a.avi", ms + "/srv_Movies_Kids.dat",
         ms + "/srv_Movies_Kids_a.ffds", "/srv/Movies/Kids/a.pll"},
        {"/mnt/c:/x.avi", true, "/mnt/c:/x.y.avi", ms + "/mnt_c_.dat", ms + "/mnt_c__x.y.ffds", "/mnt/c:/x.y.pll"},
        {"/srv/Movies/film", false, "/srv/Movies/film", "/srv/Movies/VideoBookmarks.dat", "/srv/Movies/film.ffds",
         "/srv/Movies/film.pll"},
        {"/srv/a.b/film", false, "/srv/a.b/film", "/srv/a.b/VideoBookmarks.dat", "/srv/a.b/film.ffds",
         "/srv/a.b/film.pll"},
        {"film.avi", false, "film.avi", "", "", "film.pll"},
        {"", true, "/srv/film.avi", "", "", "/srv/film.pll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        CFilePlayer w;
        w.m_sStartPath = c.start;
        w.m_bLocalStore = c.local;
        EXPECT_EQ(w.BookmarkStorePath(), c.store);
        EXPECT_EQ(w.PresetFilePath(c.media), c.preset);
        // Static, so neither the start path nor the local setting can move the marks file: it lies
        // beside the media in every case.
        EXPECT_EQ(CFilePlayer::MarksFilePath(c.media), c.marks);
    }
    // FreshStore left the data folder empty, so the path calls above must have made this one.
    EXPECT_TRUE(std::filesystem::is_directory(ms)) << "made when missing";
}

TEST(FilePlayerStore, BookmarksRoundTrip) {
    const std::string dir = FreshStore("books");
    auto graph = plat::FilterGraph::create();
    ASSERT_EQ(graph->renderFile(ShortMedia()), plat::S_OK);
    ASSERT_TRUE(plat::succeeded(graph->pause()));
    plat::FilterState st{};
    ASSERT_EQ(graph->getState(10000, &st), plat::S_OK);
    // In 100 ns units this is 1 s, the middle of the 2-second file, and so clearly apart from a
    // position of 0 that was never moved.
    plat::RefTime t = 10'000'000;
    graph->setPositions(&t, plat::AM_SEEKING_AbsolutePositioning, nullptr, plat::AM_SEEKING_NoPositioning);
    graph->getState(10000, &st);

    CFilePlayer w;
    // The start path supplies the folder of the store, while the playing file supplies the name of
    // the first entry. The list's own name plays no part, which is why other.m3u finds the same
    // store below.
    w.m_sStartPath = dir + "/list.m3u";
    w.m_sPlayingFile = dir + "/a.avi";
    w.SaveVideoBookmarks();
    EXPECT_FALSE(plat::fileExists(dir + "/VideoBookmarks.dat")) << "no graph: nothing written";

    w.m_pMediaSeek = graph;
    w.m_VideoBooks = {{"/elsewhere/b.avi", 77}, {"c", -5}};
    w.m_nAspectMode = 2;
    w.m_nZoomX = -10;
    w.m_nZoomXLeft = 3;
    w.m_nZoomY = 4;
    w.m_nZoomYTop = 5;
    w.m_rcCrop = {6, 7, 8, 9};
    w.m_ColorControl.brightness = 750;
    w.m_ProcAmp9.contrast = 1.25f;
    w.SaveVideoBookmarks();
    const std::string bytes = plat::readFile(dir + "/VideoBookmarks.dat").value_or("");
    // The count, then two entries with 6-byte names and one with a 2-byte name, each with a 4-byte
    // length and an 8-byte position. After them come nine layout integers (36 bytes), the 40-byte
    // colour record and 24 bytes more: 154 in all. Names are stored without their folder.
    ASSERT_EQ(bytes.size(), 4 + (4 + 6 + 8) * 2 + (4 + 2 + 8) + 36 + 40 + 24u);
    // The count is 3 because the playing file goes first, ahead of the two bookmarks. The length 6
    // includes the closing zero. The position that follows is left out here, as the seek need not
    // land exactly.
    EXPECT_EQ(bytes.substr(0, 14), Bytes({3, 6}, std::string("a.avi\0", 6)));
    graph->stop();

    CFilePlayer r;
    r.m_sStartPath = dir + "/other.m3u";
    r.m_ResumeMark = {"stale", 1};
    r.LoadVideoBookmarks();
    EXPECT_EQ(r.m_ResumeMark.name, dir + "/a.avi");
    // Allows 0.1 s either side of the 1 s that was asked for.
    EXPECT_NEAR(double(r.m_ResumeMark.position), 10'000'000.0, 1'000'000.0);
    ASSERT_EQ(r.m_VideoBooks.size(), 2u);
    EXPECT_EQ(r.m_VideoBooks[0].name, dir + "/b.avi") << "another folder's entry is read as this folder's";
    EXPECT_EQ(r.m_VideoBooks[0].position, 77);
    EXPECT_EQ(r.m_VideoBooks[1].position, -5);
    EXPECT_EQ(r.m_nAspectMode, 2);
    EXPECT_EQ(r.m_nZoomX, -10);
    EXPECT_EQ(r.m_nZoomYTop, 5);
    EXPECT_EQ(r.m_rcCrop.bottom, 9);
    EXPECT_EQ(r.m_ColorControl.brightness, 750);
    EXPECT_EQ(r.m_ProcAmp9.contrast, 1.25f);
    // The caller must empty m_VideoBooks first if it wants just the stored entries: 2 already held
    // plus 2 read make 4.
    r.LoadVideoBookmarks();
    EXPECT_EQ(r.m_VideoBooks.size(), 4u) << "loading twice appends";

    // No further bookmarks: count 1. A fresh graph stands at 0.
    CFilePlayer one;
    one.m_sStartPath = dir + "/x.avi";
    one.m_sPlayingFile = "x.avi";
    one.m_pMediaSeek = plat::FilterGraph::create();
    one.SaveVideoBookmarks();
    // The 26 bytes are count 4, length 4, name 6, position 8 and aspect mode 4. A count of 1 also
    // shows that the earlier three-entry store was replaced and not added to.
    EXPECT_EQ(plat::readFile(dir + "/VideoBookmarks.dat").value_or("").substr(0, 26),
              Bytes({1, 6}, std::string("x.avi\0", 6)) + std::string(8, '\0') + Bytes({one.m_nAspectMode}));

    // A load without a store clears the resume entry only.
    CFilePlayer none;
    none.m_sStartPath = FreshStore("books-none") + "/a.avi";
    none.m_ResumeMark = {"x", 3};
    none.m_nZoomX = 12;
    none.LoadVideoBookmarks();
    EXPECT_EQ(none.m_ResumeMark.name, "");
    EXPECT_EQ(none.m_nZoomX, 12);
}

// Counts, lengths and fields that claim more than the file holds read only what it holds.
TEST(FilePlayerStore, LyingBookmarkStores) {
    const std::string dir = FreshStore("lying");
    // 16 bytes: the length, "a.x" with its zero, and a position with no zero bytes in it.
    const std::string entry = Bytes({4}, std::string("a.x\0", 4)) + std::string(8, '\x01');
    // The first integer is the aspect mode, so an aspect of 1 after loading shows that the layout
    // was taken.
    const std::string layout = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9});
    const std::string longName(300, 'n');
    // The first entry goes to resume and is not counted in books, so two whole entries under a
    // count of 5 give one bookmark. A negative length ends the reading, even with a full layout
    // behind it. A 301-byte name is cut to 255 characters but skipped in full, or the layout after
    // it would be read from the wrong place. A layout of three integers out of nine changes
    // nothing.
    struct Case {
        const char* what;
        std::string bytes;
        std::string resume;
        size_t books;
        int32_t aspect;  // -1: untouched
    } cases[] = {
        {"entries only", Bytes({1}) + entry, "a.x", 0, -1},
        {"count beyond the file", Bytes({5}) + entry + entry, "a.x", 1, -1},
        {"length beyond the file", Bytes({1, 1000}) + "abc", "", 0, -1},
        {"negative length", Bytes({2}) + entry + Bytes({-4}) + layout, "a.x", 0, -1},
        {"length over 256", Bytes({1, 301}) + longName + std::string(1, '\0') + std::string(8, '\0') + layout,
         longName.substr(0, 255), 0, 1},
        {"no zero in the name", Bytes({1, 3}) + "abc" + std::string(8, '\0'), "abc", 0, -1},
        {"layout cut short", Bytes({1}) + entry + Bytes({1, 2, 3}), "a.x", 0, -1},
        {"layout, colours cut short", Bytes({1}) + entry + layout + Bytes({40, 1}), "a.x", 0, 1},
        {"empty file", "", "", 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(plat::writeFileAtomic(dir + "/VideoBookmarks.dat", c.bytes));
        // A new player for each case, since loading appends bookmarks and the untouched fields
        // must still hold their defaults.
        CFilePlayer w;
        w.m_sStartPath = dir + "/a.x";
        w.LoadVideoBookmarks();
        // With no entry read, the name must be empty, not the bare folder.
        EXPECT_EQ(w.m_ResumeMark.name, c.resume.empty() ? "" : dir + "/" + c.resume);
        EXPECT_EQ(w.m_VideoBooks.size(), c.books);
        EXPECT_EQ(w.m_nAspectMode, c.aspect);
        EXPECT_EQ(w.m_ColorControl.size, 40u) << "colours only from a whole record";
    }
}

TEST(FilePlayerStore, FFDShowPreset) {
    const std::string dir = FreshStore("preset");
    auto ffd = FFDShow();
    ASSERT_TRUE(ffd);
    // Both are plain pointers into the object that ffd holds, so ffd must outlive their use. One
    // reaches the numbered parameters, the other the presets.
    auto* base = dynamic_cast<ffdshow::IffdshowBase*>(ffd.get());
    auto* dec = dynamic_cast<ffdshow::IffdshowDecVideo*>(ffd.get());
    ASSERT_TRUE(base && dec);
    CFilePlayer w;
    w.m_sStartPath = dir + "/a.avi";
    const std::string media = dir + "/a.avi";
    w.SaveFFDPreset(media);
    EXPECT_FALSE(plat::fileExists(dir + "/a.ffds")) << "no ffdshow: nothing written";

    w.m_pFddShow = ffd;
    ASSERT_EQ(dec->setActivePreset("Sharp", 1), plat::S_OK);
    w.SaveFFDPreset(media);
    EXPECT_EQ(plat::readFile(dir + "/a.ffds").value_or(""), Bytes({6}, std::string("Sharp\0", 6)));
    // An empty preset is a length of 1 and one zero; loading it turns presets off.
    EXPECT_EQ(store::PresetFileBytes(""), Bytes({1}, std::string(1, '\0')));
    ASSERT_TRUE(plat::writeFileAtomic(dir + "/a.ffds", store::PresetFileBytes("")));
    // Set to 1 first, so that the 0 read below can come only from the load.
    base->putParam(ffdshow::kParam1009, 1);
    w.LoadFFDPreset(media);
    int32_t off = -1;
    base->getParam(ffdshow::kParam1009, &off);
    EXPECT_EQ(off, 0);
    std::string active;

    // The stored name is selected; the resume entry is cleared whatever follows.
    ASSERT_TRUE(plat::writeFileAtomic(dir + "/a.ffds", Bytes({6}, std::string("Sharp\0", 6))));
    w.m_ResumeMark = {"x", 5};
    w.LoadFFDPreset(media);
    EXPECT_EQ(w.m_ResumeMark.name, "");
    dec->getActivePresetName(&active);
    EXPECT_EQ(active, "Sharp");
    int32_t v = -1;
    base->getParam(ffdshow::kParam1009, &v);
    // Loading a named preset also switches the parameter back on after the empty preset had set it
    // to 0.
    EXPECT_EQ(v, 1);

    // A length beyond the file and no zero: the bytes the file holds.
    for (const auto& [bytes, name] : std::vector<std::pair<std::string, std::string>>{
             {Bytes({1000}, "Sharp"), "Sharp"}, {Bytes({2}, "Sharp"), "Sh"}, {Bytes({-3}, "Sharp"), ""}}) {
        ASSERT_TRUE(plat::writeFileAtomic(dir + "/a.ffds", bytes));
        dec->setActivePreset("Sharp", 1);
        dec->setActivePreset("Sh", 1);
        w.LoadFFDPreset(media);
        // A length of 1000 gives the five bytes present, 2 gives "Sh", and -3 gives an empty name.
        // The "?" keeps a missing result apart from an empty name.
        EXPECT_EQ(store::PresetFileName(bytes).value_or("?"), name);
    }
    w.m_ResumeMark = {"x", 5};
    // A start path without a folder gives no preset path, so there is no file to read.
    w.m_sStartPath = "a.avi";
    w.LoadFFDPreset(media);
    EXPECT_EQ(w.m_ResumeMark.name, "") << "cleared also without a store";
    w.m_pFddShow = nullptr;
}

TEST(FilePlayerStore, MarksFiles) {
    const std::string dir = FreshStore("marks");
    CFilePlayer w;
    // The second mark tests escaping of "&" and quotes, and the largest 64-bit unsigned value,
    // which would turn negative if written as signed.
    CPlayListRec rec{dir + "/film", {{"Start", 200, 7}, {"Q&A \"x\"", 18446744073709551615ull, 8}}};
    w.SavePlayItems(rec);
    const std::string text = plat::readFile(dir + "/film.pll").value_or("");
    EXPECT_NE(text.find("<playItem name=\"Start\" position=\"200\"/>"), std::string::npos) << text;
    EXPECT_NE(text.find("18446744073709551615"), std::string::npos);
    // The old mark must be gone afterwards: loading marks replaces the list, unlike loading
    // bookmarks.
    CPlayListRec back{dir + "/film", {{"old", 1, 1}}};
    w.LoadPlayItems(back);
    ASSERT_EQ(back.marks.size(), 2u);
    EXPECT_EQ(back.marks[0].name, "Start");
    EXPECT_EQ(back.marks[0].position, 200u);
    EXPECT_EQ(back.marks[0].key, 0) << "the command id is not stored";
    EXPECT_EQ(back.marks[1].name, "Q&A \"x\"");

    CPlayListRec empty{dir + "/e.avi", {}};
    w.SavePlayItems(empty);
    EXPECT_NE(plat::readFile(dir + "/e.pll").value_or("").find("<playItems/>"), std::string::npos);

    // A position is read from its leading digits, so "12abc" gives 12, while "x12" or no position
    // gives 0. A missing name is empty, other elements are skipped, and text cut off inside a tag
    // gives no marks.
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, uint64_t>> marks;
    } cases[] = {
        {"<playItems/>", {}},
        {"<playItems><other/></playItems>", {}},
        {"<playItems><playItem position='12abc'/><playItem name='n' position='x12'/><playItem/></playItems>",
         {{"", 12}, {"n", 0}, {"", 0}}},
        {"<playItems><playItem name='a'", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(plat::writeFileAtomic(dir + "/l.pll", c.text));
        // Starts with an old mark, so the cases that expect none also show that the list is
        // emptied.
        CPlayListRec r{dir + "/l.mkv", {{"old", 1, 1}}};
        w.LoadPlayItems(r);
        ASSERT_EQ(r.marks.size(), c.marks.size());
        for (size_t i = 0; i < c.marks.size(); ++i) {
            EXPECT_EQ(r.marks[i].name, c.marks[i].first);
            EXPECT_EQ(r.marks[i].position, c.marks[i].second);
        }
    }
}

// The save is killed part-way through writing (a file size limit far below what it
// writes): the earlier file stays whole.
TEST(FilePlayerStore, KilledWriterLeavesTheOldFile) {
    const std::string dir = FreshStore("killed");
    CFilePlayer w;
    CPlayListRec rec{dir + "/film.avi", {{"Start", 200, 0}}};
    w.SavePlayItems(rec);
    const std::string before = plat::readFile(dir + "/film.pll").value_or("");
    ASSERT_FALSE(before.empty());
    // The added names alone come to 1490 bytes, well over the 512-byte limit set in the child.
    for (int i = 0; i < 200; ++i) rec.marks.push_back({"mark " + std::to_string(i), uint64_t(i) * 1000, 0});
    // The limits are set in a child so that they don't bind the test process, which must go on to
    // read the files and report.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // SIGXFSZ dumps core by default; a limit of 0 keeps the child from leaving a core file.
        rlimit core{0, 0};
        setrlimit(RLIMIT_CORE, &core);
        // Growing a file past 512 bytes raises SIGXFSZ, whose default action ends the process in
        // the middle of the save.
        rlimit fsize{512, 512};
        setrlimit(RLIMIT_FSIZE, &fsize);
        w.SavePlayItems(rec);
        // Reached only if the save was not killed, and the signal check in the parent then fails.
        // _exit skips the exit handlers copied from the parent.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_EQ(plat::readFile(dir + "/film.pll").value_or(""), before);
    CPlayListRec back{dir + "/film.avi", {}};
    w.LoadPlayItems(back);
    // One mark, not 201: the old file can still be loaded as well as matching byte for byte.
    EXPECT_EQ(back.marks.size(), 1u);
}

} // namespace
