// The movie library's file operations: sizes and free space, emptying a folder without
// following links, moving a movie folder (also across file systems), the block copy of an
// import, the region tool's settings and the disc listing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <climits>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include <dvdread/dvd_reader.h>

#include <atomic>
#include <functional>
#include <thread>

#include "app/app.h"
#include "app/mainframe.h"
#include "frame_fixture.h"
#include "movie_frame.h"
#include "scratchfiles.h"
#include "media/movieprovider.h"
#include "media/moviefileops.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/dialog/common.h"
#include "plat/media/devices.h"
#include "plat/base/process.h"
#include "plat/xml/dom.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "skin/genprogress.h"
#include "store/catalogs.h"

namespace {

using media_test::FileSizeLimit;
using media_test::Fresh;
using media_test::MakeSparseFile;
using media_test::Read;

bool IsLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(MovieFileOps, SizesInKBSaturate) {
    struct Case {
        int64_t bytes;
        int32_t kb;
    } cases[] = {
        {-5, 0}, {0, 0}, {1023, 0}, {1024, 1}, {5LL << 30, 5 << 20},  // 5 GiB: past the low 32 bits
        {int64_t(INT32_MAX) * 1024 + 1023, INT32_MAX}, {int64_t(INT32_MAX) * 1024 + 1024, INT32_MAX},
        {INT64_MAX, INT32_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(movieops::SizeKB(c.bytes), c.kb) << c.bytes;
}

TEST(MovieFileOps, FreeSpaceTextSwitchesUnitsAboveEachPower) {
    struct Case {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {1 << 20, "1048576 bytes"},
        {(1 << 20) + 1, "1.00 MB"},
        {1ULL << 30, "1024.00 MB"},
        {(1ULL << 30) + 1, "1.00 GB"},
        {5ULL << 40, "5120.00 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(movieops::FreeSpaceText(c.bytes), c.text) << c.bytes;
    EXPECT_TRUE(movieops::FreeSpace(plat::tempFolder()).has_value());
    EXPECT_FALSE(movieops::FreeSpace(plat::joinPath(plat::tempFolder(), "no/such/folder")).has_value());
}

// Links inside the emptied folder go as links: what they point at, outside, stays.
TEST(MovieFileOps, DeleteFolderContentsRemovesLinksNotTheirTargets) {
    const std::string root = Fresh("ndx-movie-delete");
    const std::string movie = plat::joinPath(root, "Movie"), outside = plat::joinPath(root, "Outside");
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(movie, "VIDEO_TS/deeper")));
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(outside, "keep")));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(outside, "keep/precious.vob"), "precious"));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(outside, "single.mkv"), "single"));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(movie, "movie.mkv"), "x"));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(movie, "VIDEO_TS/deeper/a.vob"), "y"));
    ASSERT_EQ(::symlink(outside.c_str(), plat::joinPath(movie, "folder link").c_str()), 0);
    ASSERT_EQ(::symlink(plat::joinPath(outside, "single.mkv").c_str(), plat::joinPath(movie, "VIDEO_TS/file link").c_str()), 0);
    ASSERT_EQ(::symlink("/no/such/target", plat::joinPath(movie, "dangling").c_str()), 0);

    movieops::DeleteFolderContents(movie);
    EXPECT_TRUE(plat::folderExists(movie)) << "the folder itself stays";
    EXPECT_TRUE(plat::listFolder(movie).empty());
    EXPECT_FALSE(IsLink(plat::joinPath(movie, "dangling")));
    EXPECT_EQ(Read(plat::joinPath(outside, "keep/precious.vob")), "precious");
    EXPECT_EQ(Read(plat::joinPath(outside, "single.mkv")), "single");
    movieops::DeleteFolderContents(plat::joinPath(root, "missing"));  // nothing to do, no harm
}

// A movie folder as a move finds it: files, a sub-folder and a link.
void MakeMovieFolder(const std::string& folder) {
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(folder, "VIDEO_TS")));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(folder, "VIDEO_TS/VIDEO_TS.IFO"), std::string(3000, 'i')));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(folder, "VIDEO_TS/VTS_01_1.VOB"), std::string(3 << 20, 'v')));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(folder, "folder.jpg"), "cover"));
    ASSERT_EQ(::symlink("VIDEO_TS/VIDEO_TS.IFO", plat::joinPath(folder, "start").c_str()), 0);
    struct timespec times[2] = {{1'500'000'000, 0}, {1'500'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, plat::joinPath(folder, "folder.jpg").c_str(), times, 0), 0);
}

void ExpectMovieFolder(const std::string& folder) {
    EXPECT_EQ(Read(plat::joinPath(folder, "VIDEO_TS/VIDEO_TS.IFO")), std::string(3000, 'i'));
    EXPECT_EQ(Read(plat::joinPath(folder, "VIDEO_TS/VTS_01_1.VOB")), std::string(3 << 20, 'v'));
    EXPECT_EQ(Read(plat::joinPath(folder, "folder.jpg")), "cover");
    EXPECT_EQ(plat::fileModified(plat::joinPath(folder, "folder.jpg")), 1'500'000'000);
    EXPECT_TRUE(IsLink(plat::joinPath(folder, "start")));
    EXPECT_EQ(Read(plat::joinPath(folder, "start")), std::string(3000, 'i'));
}

TEST(MovieFileOps, MoveFolderRenamesOnOneFileSystem) {
    const std::string root = Fresh("ndx-movie-move");
    const std::string from = plat::joinPath(root, "A/Heat"), to = plat::joinPath(root, "B/Heat");
    MakeMovieFolder(from);
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(root, "B")));
    struct stat before {};
    ASSERT_EQ(::stat(from.c_str(), &before), 0);
    std::string why;
    ASSERT_TRUE(movieops::MoveFolder(from, to, &why)) << why;
    struct stat after {};
    ASSERT_EQ(::stat(to.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "renamed, not copied";
    EXPECT_FALSE(plat::folderExists(from));
    ExpectMovieFolder(to);
    // A movie of that name at the target: nothing is merged or replaced.
    MakeMovieFolder(from);
    EXPECT_FALSE(movieops::MoveFolder(from, to, &why));
    ExpectMovieFolder(from);
    ExpectMovieFolder(to);
}

// Across file systems (a tmpfs) the tree is copied and the source removed once all is there;
// a copy that fails part-way (the file-size limit) leaves the source whole and no target.
TEST(MovieFileOps, MoveFolderAcrossFileSystemsCopiesThenRemoves) {
    const std::string root = Fresh("ndx-movie-xmove");
    struct stat here {}, shm {};
    if (::stat(root.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no writable tmpfs on another file system than " << root << " (/dev/shm): no move across file systems to try";
    const std::string other = plat::joinPath("/dev/shm", "ndx-movie-xmove-" + std::to_string(::getpid()));
    plat::removeTree(other);
    ASSERT_TRUE(plat::makeFolders(other));
    const std::string from = plat::joinPath(root, "Heat"), to = plat::joinPath(other, "Heat");
    MakeMovieFolder(from);

    {
        FileSizeLimit limit(1 << 20);  // the 3 MiB VOB cannot be written
        ASSERT_TRUE(limit.ok());
        std::string why;
        EXPECT_FALSE(movieops::MoveFolder(from, to, &why));
        EXPECT_NE(why.find("VTS_01_1.VOB"), std::string::npos) << why;
    }
    EXPECT_FALSE(plat::folderExists(to)) << "the partial target is removed";
    ExpectMovieFolder(from);

    std::string why;
    ASSERT_TRUE(movieops::MoveFolder(from, to, &why)) << why;
    EXPECT_FALSE(plat::folderExists(from));
    ExpectMovieFolder(to);
    plat::removeTree(other);
}

// The block copy of an import: a new target is written in place (a stop keeps what was
// copied), an existing one changes only when the copy is complete, and a failed write leaves
// no partial file and the old one as it was.
TEST(MovieFileOps, BlockCopyReplacesOnlyWhenComplete) {
    const std::string root = Fresh("ndx-movie-blocks");
    const std::string big = plat::joinPath(root, "big.mkv"), small = plat::joinPath(root, "small.mkv");
    const int64_t bigSize = movieops::kImportBlock * (movieops::kImportStepBlocks + 20) + 7;
    ASSERT_TRUE(MakeSparseFile(big, bigSize));
    ASSERT_TRUE(plat::writeFileAtomic(small, "small"));

    // Steps before the first block and every 100 blocks; all of it copied.
    std::vector<int64_t> steps;
    const std::string fresh = plat::joinPath(root, "fresh.mkv");
    EXPECT_EQ(movieops::CopyInBlocks(big, fresh, [&](int64_t b) { return steps.push_back(b), true; }), movieops::CopyEnd::Done);
    EXPECT_EQ(steps, (std::vector<int64_t>{0, 100}));
    EXPECT_EQ(plat::fileSize(fresh), bigSize);

    // Stopped at the second step: a new file keeps its first 100 blocks ...
    const std::string partial = plat::joinPath(root, "partial.mkv");
    EXPECT_EQ(movieops::CopyInBlocks(big, partial, [](int64_t b) { return b == 0; }), movieops::CopyEnd::Stopped);
    EXPECT_EQ(plat::fileSize(partial), movieops::kImportBlock * movieops::kImportStepBlocks);
    // ... an existing file stays as it was, and no temporary is left beside it.
    const std::string existing = plat::joinPath(root, "existing.mkv");
    ASSERT_TRUE(plat::writeFileAtomic(existing, "old"));
    EXPECT_EQ(movieops::CopyInBlocks(big, existing, [](int64_t b) { return b == 0; }), movieops::CopyEnd::Stopped);
    EXPECT_EQ(Read(existing), "old");
    EXPECT_EQ(movieops::CopyInBlocks(small, existing), movieops::CopyEnd::Done);
    EXPECT_EQ(Read(existing), "small");

    {
        FileSizeLimit limit(4 << 20);  // a full disk
        ASSERT_TRUE(limit.ok());
        ASSERT_TRUE(plat::writeFileAtomic(existing, "old"));
        EXPECT_EQ(movieops::CopyInBlocks(big, existing), movieops::CopyEnd::WriteFailed);
        EXPECT_EQ(Read(existing), "old") << "disk full keeps the old file";
        const std::string newFile = plat::joinPath(root, "new.mkv");
        EXPECT_EQ(movieops::CopyInBlocks(big, newFile), movieops::CopyEnd::WriteFailed);
        EXPECT_FALSE(plat::fileExists(newFile)) << "no partial file";
    }
    EXPECT_EQ(movieops::CopyInBlocks(plat::joinPath(root, "none.mkv"), plat::joinPath(root, "x.mkv")), movieops::CopyEnd::NotOpened);
    EXPECT_FALSE(plat::fileExists(plat::joinPath(root, "x.mkv")));
    for (const plat::DirEntry& e : plat::listFolder(root, ".*")) ADD_FAILURE() << "left behind: " << e.name;
}

TEST(MovieFileOps, IniValuesKeepTheFilesOtherLines) {
    const std::string root = Fresh("ndx-movie-ini");
    const std::string ini = plat::joinPath(root, "IfoUpdate.ini");
    ASSERT_TRUE(plat::writeFileAtomic(ini, "; the tool's own\r\n[Options]\r\nRegion=2\r\n[paths]\r\nORIGINAL=old\r\n\r\n[Last]\r\nX=1\r\n"));
    ASSERT_TRUE(movieops::WriteIniValue(ini, "Paths", "Original", "/m/VIDEO_TS/VIDEO_TS.IFO"));
    ASSERT_TRUE(movieops::WriteIniValue(ini, "Paths", "New", "/m/VIDEO_TS/VIDEO_TS.IFO"));
    EXPECT_EQ(Read(ini), "; the tool's own\r\n[Options]\r\nRegion=2\r\n[paths]\r\nOriginal=/m/VIDEO_TS/VIDEO_TS.IFO\r\n"
                         "New=/m/VIDEO_TS/VIDEO_TS.IFO\r\n\r\n[Last]\r\nX=1\r\n");
    const std::string fresh = plat::joinPath(root, "fresh.ini");
    ASSERT_TRUE(movieops::WriteIniValue(fresh, "Paths", "Original", "a"));
    ASSERT_TRUE(movieops::WriteIniValue(fresh, "Paths", "New", "b"));
    EXPECT_EQ(Read(fresh), "[Paths]\nOriginal=a\nNew=b\n");
}

TEST(MovieFileOps, DiscFilesFindVideoTsIgnoringCase) {
    const std::string root = Fresh("ndx-movie-discfiles");
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(root, "video_ts")));
    for (const char* name : {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_01_1.VOB"})
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(root, std::string("video_ts/") + name), name));
    std::vector<std::string> files = movieops::DiscFiles(root);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{root + "/video_ts/VIDEO_TS.IFO", root + "/video_ts/VTS_01_0.IFO",
                                               root + "/video_ts/VTS_01_1.VOB"}));
    EXPECT_TRUE(movieops::DiscFiles(plat::joinPath(root, "video_ts")).empty());
    EXPECT_TRUE(movieops::DiscFiles(plat::joinPath(root, "missing")).empty());
}

}  // namespace

// --- the provider's operations with a frame -----------------------------------------------------

namespace {

// A frame whose popups answer from a script: the questions asked, in order, and the menus run.
class OpsFrame : public CMainFrame {
public:
    int PopMessage(const std::string& text, int flags, plat::WindowHandle = plat::kNoWindow) override {
        messages.push_back(text);
        if (onMessage) onMessage(text);
        if (flags != 4) return 1;
        if (answers.empty()) return 1;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    int RunChoiceMenu(const std::string& title, const std::vector<std::pair<int, std::string>>& items, int,
                      plat::WindowHandle, int minWidth) override {
        menuTitle = title;
        menuItems = items;
        menuWidth = minWidth;
        return menuAnswer;
    }
    std::vector<std::string> messages;
    std::vector<int> answers;  // yes/no answers in order (1 yes); none left: yes
    std::function<void(const std::string&)> onMessage;
    std::string menuTitle;
    std::vector<std::pair<int, std::string>> menuItems;
    int menuWidth = 0;
    int menuAnswer = -1;
};

struct OpsWindow {
    CKetTVPVRApp app;
    OpsFrame frame;
    CMoviesDataProvider movies{0};
    OpsWindow() {
        static int argc = 1;
        static char name[] = "movie_dvd_tests";
        static char* argv[] = {name, nullptr};
        plat::initUi(argc, argv);
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 640, 480};
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, app.m_rcFrame));
        frame.show(plat::SW_SHOW);
        frame.m_sInstallFolder = NDX_STAGE_DIR;
    }
    ~OpsWindow() {
        if (frame.m_pDVDProgress && frame.m_pDVDProgress->exists()) frame.m_pDVDProgress->DestroyWindow();
        frame.m_pDVDProgress.reset();
        frame_test::DestroyFrameWindows(frame);
    }
    // A movie of the catalogue folder, made current.
    CMovieData& AddMovie(const std::string& catFolder, const std::string& title, std::vector<std::string> files = {}) {
        auto m = std::make_unique<CMovieData>();
        m->SetCatFolder(catFolder);
        m->SetTitle(title);
        m->SetInfoFile(plat::joinPath(plat::joinPath(catFolder, title), title + ".dvdinf"));
        for (const std::string& f : files) {
            CDVDFileRec r;
            r.m_sPath = f;
            m->Files().push_back(r);
        }
        plat::makeFolders(plat::joinPath(catFolder, title));
        movies.m_arShown.push_back(m.get());
        movies.m_arMovies.push_back(std::move(m));
        movies.m_nCurMovie = static_cast<int>(movies.m_arShown.size()) - 1;
        return *movies.m_arMovies.back();
    }
};

bool PumpUntil(const std::function<bool()>& done, int ms = 60000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 20;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

// libdvdread's own id of a disc folder: the first 8 bytes of DVDDiscID, little-endian.
uint64_t LibDvdReadId(const std::string& folder) {
    dvd_reader_t* dvd = DVDOpen(folder.c_str());
    if (!dvd) return 0;
    unsigned char md5[16] = {};
    const int r = DVDDiscID(dvd, md5);
    DVDClose(dvd);
    if (r < 0) return 0;
    uint64_t id = 0;
    for (int i = 7; i >= 0; --i) id = id << 8 | md5[i];
    return id;
}

using movie_test::BoxRecorder;

const std::string kBackupQuestion =
    "This feature is designed to assist you in reproducing only\nthe material for which you own the copyright or for which you\n"
    "have obtained permission to copy from the copyright owner.\nUnless you own the copyright or hold permission to copy from\n"
    "the copyright owner, you may be violating copyright law\nand be subject to payment of damages and other remedies."
    "\n\nDo you want to backup this DVD ?";

// The test DVD (authored with dvdauthor for the run) backed up through the copy library's
// stand-in: every VIDEO_TS file arrives whole, the popup counts the files and shows the
// library's progress, and the copy has the disc's id, which is libdvdread's.
TEST(MovieDVD, BackupCopiesTheDiscThroughTheCopyLibrary) {
    OpsWindow w;
    const std::string disc = NDX_DVD_TEST_DISC;
    const std::string catalogue = Fresh("ndx-movie-backup");
    CMovieData& movie = w.AddMovie(catalogue, "Test Disc");
    ASSERT_TRUE(plat::appProfile().writeString("DVD", "Drive", disc + "/"));

    w.frame.answers = {0};  // the copyright question answered no: nothing happens
    w.movies.BackupDVD();
    EXPECT_EQ(w.frame.messages, std::vector<std::string>{kBackupQuestion});
    EXPECT_FALSE(w.frame.m_pDVDProgress);

    std::vector<int> numbers;  // the file numbers the popup showed
    int progressShown = 0;
    w.movies.BackupDVD();
    ASSERT_TRUE(w.frame.m_pDVDProgress);
    EXPECT_EQ(w.frame.m_pDVDProgress->m_nTotal, static_cast<int>(movieops::DiscFiles(disc).size()));
    EXPECT_EQ(w.frame.m_sDVDDest, plat::joinPath(catalogue, "Test Disc"));
    ASSERT_TRUE(PumpUntil([&] {
        if (CGenProgress* p = w.frame.m_pDVDProgress.get()) {
            if (numbers.empty() || numbers.back() != p->m_nCurrent) numbers.push_back(p->m_nCurrent);
            if (p->m_nPartTotal > 0) ++progressShown;
        }
        return !w.frame.m_pDVDProgress;
    }));
    std::vector<int> expected;
    for (int i = 1; i <= static_cast<int>(w.frame.m_arDVDFiles.size()); ++i) expected.push_back(i);
    EXPECT_EQ(numbers, expected) << "one step per file, in order";
    EXPECT_GT(progressShown, 0) << "the library's progress reached the popup";
    for (const std::string& source : movieops::DiscFiles(disc)) {
        const std::string copy = plat::joinPath(CMoviesDataProvider::MovieFolder(movie), "VIDEO_TS/" + source.substr(source.rfind('/') + 1));
        EXPECT_EQ(plat::fileSize(copy), plat::fileSize(source)) << copy;
        EXPECT_TRUE(plat::readFile(copy) == plat::readFile(source)) << copy;
    }

    BoxRecorder boxes;
    const uint64_t original = CMoviesDataProvider::GetDiscId(disc);
    EXPECT_NE(original, 0u);
    EXPECT_EQ(original, LibDvdReadId(disc));
    EXPECT_EQ(CMoviesDataProvider::GetDiscId(CMoviesDataProvider::MovieFolder(movie)), original) << "the id survives the copy";
    EXPECT_EQ(CMoviesDataProvider::GetDiscId(plat::joinPath(CMoviesDataProvider::MovieFolder(movie), "VIDEO_TS")), original);
    EXPECT_EQ(CMoviesDataProvider::GetDiscId(disc + ".iso"), original) << "the disc's image";
    EXPECT_TRUE(boxes.texts.empty());
    // No disc there: 0, and the message box says where it failed.
    EXPECT_EQ(CMoviesDataProvider::GetDiscId(catalogue), 0u);
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Error in RenderDvdVideoVolume"});
}

// Escape on the copy's popup asks whether to stop: no goes on, yes closes the popup and stops
// the library, so the files after the one being copied are not copied.
TEST(MovieDVD, BackupStopsOnTheStopQuestion) {
    OpsWindow w;
    const std::string root = Fresh("ndx-movie-backup-stop");
    const std::string disc = plat::joinPath(root, "disc");
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(disc, "VIDEO_TS")));
    for (const char* name : {"VTS_01_1.VOB", "VTS_01_2.VOB", "VTS_01_3.VOB", "VTS_01_4.VOB"})
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(disc, std::string("VIDEO_TS/") + name), std::string(8 << 20, 'v')));
    CMovieData& movie = w.AddMovie(root, "Stopped");
    ASSERT_TRUE(plat::appProfile().writeString("DVD", "Drive", disc));
    w.frame.answers = {1, 0, 1};  // backup yes; stop no; stop yes
    w.movies.BackupDVD();
    CGenProgress* p = w.frame.m_pDVDProgress.get();
    ASSERT_TRUE(p);
    EXPECT_EQ(w.frame.m_nDVDIndex, 0);
    p->send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    ASSERT_TRUE(PumpUntil([&] { return w.frame.messages.size() == 2; }));
    EXPECT_EQ(w.frame.messages[1], "@Do you want stop copying ?");
    EXPECT_EQ(w.frame.m_pDVDProgress.get(), p) << "no goes on";
    p->send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    ASSERT_TRUE(PumpUntil([&] { return !w.frame.m_pDVDProgress; }));
    EXPECT_EQ(w.frame.messages.size(), 3u);
    // The stopped library's last report finds no job: nothing more is copied.
    const int index = w.frame.m_nDVDIndex;
    plat::Message m;
    PumpUntil([&] { return !plat::peekMessage(m, plat::kNoWindow, 0, 0, false); }, 2000);
    EXPECT_EQ(w.frame.m_nDVDIndex, index);
    const std::string copies = plat::joinPath(CMoviesDataProvider::MovieFolder(movie), "VIDEO_TS");
    EXPECT_LT(index, 3) << "stopped before the last file";
    for (size_t i = static_cast<size_t>(index) + 1; i < w.frame.m_arDVDFiles.size(); ++i) {
        const std::string& source = w.frame.m_arDVDFiles[i];
        EXPECT_FALSE(plat::fileExists(plat::joinPath(copies, source.substr(source.rfind('/') + 1)))) << source;
    }
}

// A disc whose VIDEO_TS lists nothing: the destination folder is made and the popup closes
// at once. A drive setting without a disc behaves the same.
TEST(MovieDVD, BackupOfAnEmptyListingClosesAtOnce) {
    OpsWindow w;
    const std::string root = Fresh("ndx-movie-backup-empty");
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(root, "disc/VIDEO_TS")));
    CMovieData& movie = w.AddMovie(root, "Empty");
    for (const std::string& drive : {plat::joinPath(root, "disc"), plat::joinPath(root, "no-disc")}) {
        ASSERT_TRUE(plat::appProfile().writeString("DVD", "Drive", drive));
        plat::removeTree(plat::joinPath(CMoviesDataProvider::MovieFolder(movie), "VIDEO_TS"));
        w.movies.BackupDVD();
        EXPECT_FALSE(w.frame.m_pDVDProgress) << drive;
        EXPECT_TRUE(plat::folderExists(plat::joinPath(CMoviesDataProvider::MovieFolder(movie), "VIDEO_TS"))) << drive;
    }
}

// The region tool's settings point at the movie's VIDEO_TS.IFO, and the tool starts in its own
// folder with the standard handles only.
TEST(MovieDVD, RegionToolGetsTheMoviesIfoAndOnlyStandardHandles) {
    OpsWindow w;
    const std::string root = Fresh("ndx-movie-ifo");
    const std::string install = plat::joinPath(root, "install");
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(install, "Tools")));
    ASSERT_TRUE(plat::copyFile(plat::joinPath(NDX_STAGE_DIR, "Tools/IfoUpdate"), plat::joinPath(install, "Tools/IfoUpdate")));
    ::chmod(plat::joinPath(install, "Tools/IfoUpdate").c_str(), 0755);
    w.frame.m_sInstallFolder = install;
    CMovieData& movie = w.AddMovie(plat::joinPath(root, "Movies"), "Region 2");
    const std::string log = plat::joinPath(root, "ifoupdate.log");
    ::setenv("NDX_IFOUPDATE_LOG", log.c_str(), 1);
    char before[4096] = {}, after[4096] = {};
    ASSERT_TRUE(::getcwd(before, sizeof before));
    w.movies.RunIfoUpdate();
    ASSERT_TRUE(::getcwd(after, sizeof after));
    EXPECT_STREQ(after, before) << "the shell's current folder stays";
    const std::string ifo = plat::joinPath(CMoviesDataProvider::MovieFolder(movie), "VIDEO_TS/VIDEO_TS.IFO");
    ASSERT_TRUE(PumpUntil([&] { return plat::readFile(log).value_or("").find("Descriptors=") != std::string::npos; }, 30000));
    EXPECT_EQ(plat::readFile(log).value_or(""), "Original=" + ifo + "\nNew=" + ifo + "\nDescriptors=0 1 2\n");
    ::unsetenv("NDX_IFOUPDATE_LOG");
}

// The move offers the catalogue's other folders with their free space (a 450-pixel "Move to:"
// menu) and moves the movie's folder to the chosen one; one folder offers nothing.
TEST(MovieDVD, MoveOffersTheOtherCatalogueFolders) {
    OpsWindow w;
    const std::string root = Fresh("ndx-movie-moveto");
    const std::string a = plat::joinPath(root, "A"), b = plat::joinPath(root, "B"), c = plat::joinPath(root, "C/missing");
    ASSERT_TRUE(plat::makeFolders(b));
    CMovieData& movie = w.AddMovie(a, "Heat");
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(CMoviesDataProvider::MovieFolder(movie), "heat.mkv"), "heat"));
    auto module = std::make_unique<CCatModule>();
    module->m_nModule = CCatModule::modVideos;
    CCatRec single, several;
    single.m_sPath = a;
    several.m_sPath = a + "/;" + b + ";" + c;
    module->m_arCatalogs = {single};
    w.frame.m_catalogs.push_back(std::move(module));

    w.movies.MoveMovie();
    EXPECT_TRUE(w.frame.menuTitle.empty()) << "a single folder offers no move";

    w.frame.m_catalogs.back()->m_arCatalogs.push_back(several);
    w.movies.m_nCatIndex = 1;
    w.frame.menuAnswer = 1;
    w.movies.MoveMovie();
    EXPECT_EQ(w.frame.menuTitle, "@Move to:");
    EXPECT_EQ(w.frame.menuWidth, 450);
    ASSERT_EQ(w.frame.menuItems.size(), 2u) << "the movie's own folder is not offered";
    // The folder with its free space in the form FreeSpaceText gives (the figure itself moves
    // while other programs write, so it is not compared).
    const std::string offered = w.frame.menuItems[0].second;
    const std::string head = b + "\n(", tail = " free)";
    ASSERT_GT(offered.size(), head.size() + tail.size()) << offered;
    EXPECT_EQ(offered.substr(0, head.size()), head);
    EXPECT_EQ(offered.substr(offered.size() - tail.size()), tail);
    const std::string amount = offered.substr(head.size(), offered.size() - head.size() - tail.size());
    EXPECT_TRUE(std::regex_match(amount, std::regex(R"(\d+\.\d\d (GB|MB)|\d+ bytes)"))) << amount;
    EXPECT_EQ(w.frame.menuItems[1].second, c) << "no free space to read: the folder alone";
    EXPECT_EQ(plat::readFile(plat::joinPath(b, "Heat/heat.mkv")).value_or(""), "heat");
    EXPECT_FALSE(plat::folderExists(plat::joinPath(a, "Heat")));
}

// Imports: the count question, the DVD question for a DVD title, no popup for at most 1 MB, the
// exists question, and the new files' records.
TEST(MovieDVD, ImportAsksAndAddsFileRecords) {
    OpsWindow w;
    const std::string root = Fresh("ndx-movie-import");
    const std::string src = plat::joinPath(root, "src");
    ASSERT_TRUE(plat::makeFolders(src));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(src, "a.mkv"), std::string(600 << 10, 'a')));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(src, "b.srt"), std::string((424 << 10), 'b')));  // 1 MiB in all
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(src, "big.mkv"), std::string((1 << 20) + 1, 'c')));
    CMovieData& movie = w.AddMovie(plat::joinPath(root, "Movies"), "Alien");
    const std::string folder = CMoviesDataProvider::MovieFolder(movie);
    // The catalogue's cache is written after an import.
    w.movies.m_sCatName = "Imports";
    w.frame.m_sDataFolder = plat::joinPath(root, "data");
    const std::string cache = CMoviesDataProvider::CachePath(w.frame.m_sDataFolder, "Imports");

    // No to the count question: nothing.
    w.frame.answers = {0};
    w.movies.ImportFiles({plat::joinPath(src, "a.mkv")});
    EXPECT_EQ(w.frame.messages, std::vector<std::string>{"Are you sure you want to import 1 files?"});
    EXPECT_FALSE(plat::fileExists(plat::joinPath(folder, "a.mkv")));

    // At most 1 MB (with a missing file): no popup while the exists question is asked.
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(folder, "b.srt"), "old"));
    w.frame.messages.clear();
    bool popupDuringQuestion = true;
    w.frame.onMessage = [&](const std::string& text) {
        if (text.find("already exists") != std::string::npos) popupDuringQuestion = w.movies.m_pImportProgress != nullptr;
    };
    w.frame.answers = {1, 1};
    w.movies.ImportFiles({plat::joinPath(src, "a.mkv"), plat::joinPath(src, "gone.mkv"), plat::joinPath(src, "b.srt")});
    EXPECT_EQ(w.frame.messages, (std::vector<std::string>{"Are you sure you want to import 3 files?",
                                                          "'b.srt' already exists\r\nDo you want to copy anyway?"}));
    EXPECT_FALSE(popupDuringQuestion);
    EXPECT_EQ(plat::fileSize(plat::joinPath(folder, "a.mkv")), 600 << 10);
    EXPECT_EQ(plat::fileSize(plat::joinPath(folder, "b.srt")), 424 << 10);
    ASSERT_EQ(movie.Files().size(), 2u);
    EXPECT_EQ(movie.Files()[0].m_sPath, plat::joinPath(folder, "a.mkv"));
    EXPECT_EQ(movie.Files()[0].m_nSize, 600);
    EXPECT_EQ(movie.Files()[0].m_nTime, plat::fileModified(plat::joinPath(folder, "a.mkv")));
    EXPECT_EQ(movie.Files()[1].m_nSize, 424);
    CMoviesDataProvider reread;
    ASSERT_TRUE(reread.LoadCache(cache));
    ASSERT_EQ(reread.m_arMovies.size(), 1u);
    EXPECT_EQ(reread.m_arMovies[0]->Files().size(), 2u);

    // Above 1 MB: a popup; no to the exists question keeps the file and adds no record.
    w.frame.messages.clear();
    popupDuringQuestion = false;
    w.frame.answers = {1, 0};
    w.movies.ImportFiles({plat::joinPath(src, "big.mkv"), plat::joinPath(src, "a.mkv")});
    EXPECT_EQ(w.frame.messages.back(), "'a.mkv' already exists\r\nDo you want to copy anyway?");
    EXPECT_TRUE(popupDuringQuestion);
    EXPECT_FALSE(w.movies.m_pImportProgress) << "the popup lives only during the import";
    EXPECT_EQ(movie.Files().size(), 3u);
    EXPECT_EQ(movie.Files()[2].m_nSize, 1024);

    // A DVD title asks first; no ends the import.
    CMovieData& dvd = w.AddMovie(plat::joinPath(root, "Movies"), "DVD", {"/m/DVD/video_ts/video_ts.ifo"});
    w.frame.messages.clear();
    w.frame.answers = {1, 0};
    w.movies.ImportFiles({plat::joinPath(src, "a.mkv")});
    EXPECT_EQ(w.frame.messages, (std::vector<std::string>{"Are you sure you want to import 1 files?",
                                                          "This is a DVD Title\r\nDo you want to copy video files anyway?"}));
    EXPECT_EQ(dvd.Files().size(), 1u);
    EXPECT_FALSE(plat::fileExists(plat::joinPath(CMoviesDataProvider::MovieFolder(dvd), "a.mkv")));
}

// A full disk (the file-size limit) while a file is copied over an older one: the old file
// stays, one message tells, and no record is added.
TEST(MovieDVD, ImportOnAFullDiskKeepsTheOldFile) {
    OpsWindow w;
    const std::string root = Fresh("ndx-movie-import-full");
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(root, "new.mkv"), std::string(3 << 20, 'n')));
    CMovieData& movie = w.AddMovie(plat::joinPath(root, "Movies"), "Full");
    const std::string target = plat::joinPath(CMoviesDataProvider::MovieFolder(movie), "new.mkv");
    ASSERT_TRUE(plat::writeFileAtomic(target, "old"));
    {
        FileSizeLimit limit(1 << 20);
        ASSERT_TRUE(limit.ok());
        w.movies.ImportFiles({plat::joinPath(root, "new.mkv")});
    }
    EXPECT_EQ(Read(target), "old");
    ASSERT_EQ(w.frame.messages.size(), 3u);
    EXPECT_EQ(w.frame.messages[2], "'new.mkv' could not be copied: the disk is full or cannot be written.");
    EXPECT_TRUE(movie.Files().empty());
    for (const plat::DirEntry& e : plat::listFolder(CMoviesDataProvider::MovieFolder(movie), ".*"))
        ADD_FAILURE() << "left behind: " << e.name;
}

// Escape on the import's popup during a large copy asks whether to stop; yes ends the import
// and the new file keeps the part copied (whole steps of 100 MB), with no record; the files
// before it are in, those after it are not.
TEST(MovieDVD, ImportStopsOnTheStopQuestion) {
    OpsWindow w;
    const std::string root = Fresh("ndx-movie-import-stop");
    const std::string source = plat::joinPath(root, "long.mkv");
    const int64_t size = movieops::kImportBlock * 350;
    ASSERT_TRUE(MakeSparseFile(source, size));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(root, "first.srt"), "first"));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(root, "after.srt"), "after"));
    CMovieData& movie = w.AddMovie(plat::joinPath(root, "Movies"), "Long");
    const std::string folder = CMoviesDataProvider::MovieFolder(movie);
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(folder, "first.srt"), "old"));
    const std::string target = plat::joinPath(folder, "long.mkv");
    // The popup is known by the exists question of the first file; Escape reaches it once the
    // long file's copy has begun (from another thread, as a key press would come in).
    std::atomic<plat::WindowHandle> popup{plat::kNoWindow};
    w.frame.onMessage = [&](const std::string& text) {
        if (text.find("already exists") != std::string::npos && w.movies.m_pImportProgress)
            popup = w.movies.m_pImportProgress->handle();
    };
    std::atomic<bool> done{false};
    std::thread escape([&] {
        while (!done && (popup == plat::kNoWindow || plat::fileSize(target) <= 0)) std::this_thread::yield();
        if (!done) plat::postMessage(popup, plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    });
    w.frame.answers = {1, 1, 1};  // import yes; copy over first.srt yes; stop yes
    w.movies.ImportFiles({plat::joinPath(root, "first.srt"), source, plat::joinPath(root, "after.srt")});
    done = true;
    escape.join();
    ASSERT_EQ(w.frame.messages.size(), 3u);
    EXPECT_EQ(w.frame.messages[2], "@Do you want stop copying ?");
    EXPECT_EQ(Read(plat::joinPath(folder, "first.srt")), "first");
    const int64_t kept = plat::fileSize(target);
    EXPECT_GT(kept, 0) << "the part copied stays";
    EXPECT_LT(kept, size);
    EXPECT_EQ(kept % (movieops::kImportBlock * movieops::kImportStepBlocks), 0);
    ASSERT_EQ(movie.Files().size(), 1u) << "no record for the stopped file";
    EXPECT_EQ(movie.Files()[0].m_sPath, plat::joinPath(folder, "first.srt"));
    EXPECT_FALSE(plat::fileExists(plat::joinPath(CMoviesDataProvider::MovieFolder(movie), "after.srt"))) << "the import ended";
}

// Without the copy library the backup shows its popup, copies nothing and says nothing; the
// job waits where it is.
TEST(MovieDVD, BackupWithoutTheCopyLibraryCopiesNothing) {
    OpsWindow w;
    const std::string root = Fresh("ndx-movie-backup-nolib");
    w.frame.m_sInstallFolder = plat::joinPath(root, "install");  // no Components folder
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(root, "disc/VIDEO_TS")));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(root, "disc/VIDEO_TS/VIDEO_TS.IFO"), "ifo"));
    ASSERT_TRUE(plat::appProfile().writeString("DVD", "Drive", plat::joinPath(root, "disc")));
    CMovieData& movie = w.AddMovie(root, "Waiting");
    w.movies.BackupDVD();
    ASSERT_TRUE(w.frame.m_pDVDProgress);
    EXPECT_TRUE(w.frame.m_pDVDProgress->isVisible());
    EXPECT_EQ(w.frame.m_pDVDProgress->m_nCurrent, 1);
    EXPECT_EQ(w.frame.messages.size(), 1u) << "only the copyright question";
    EXPECT_FALSE(plat::fileExists(plat::joinPath(CMoviesDataProvider::MovieFolder(movie), "VIDEO_TS/VIDEO_TS.IFO")));
}

// An empty drive setting takes the first optical drive with a disc (virtual drives of the
// device file standing in for the machine's).
TEST(MovieDVD, BackupFindsTheFirstDriveWithADisc) {
    OpsWindow w;
    const std::string root = Fresh("ndx-movie-backup-drives");
    const std::string disc = plat::joinPath(root, "disc");
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(disc, "VIDEO_TS")));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(disc, "VIDEO_TS/VIDEO_TS.IFO"), "ifo"));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(disc, "VIDEO_TS/VTS_01_1.VOB"), "vob"));
    ASSERT_TRUE(plat::makeFolders(plat::parentPath(plat::deviceListPath())));
    ASSERT_TRUE(plat::writeFileAtomic(plat::deviceListPath(),
                                      "<Devices system=\"0\"><Device category=\"cd\" name=\"Empty\" path=\"/dev/vdvd0\" image=\"" +
                                          plat::joinPath(root, "none") + "\"/><Device category=\"cd\" name=\"Full\" path=\"/dev/vdvd1\" image=\"" +
                                          disc + "\"/></Devices>"));
    ASSERT_TRUE(plat::appProfile().writeString("DVD", "Drive", ""));
    CMovieData& movie = w.AddMovie(root, "Found");
    w.movies.BackupDVD();
    ASSERT_TRUE(PumpUntil([&] { return !w.frame.m_pDVDProgress; }));
    const std::string copies = plat::joinPath(CMoviesDataProvider::MovieFolder(movie), "VIDEO_TS");
    EXPECT_EQ(Read(plat::joinPath(copies, "VIDEO_TS.IFO")), "ifo");
    EXPECT_EQ(Read(plat::joinPath(copies, "VTS_01_1.VOB")), "vob");
    plat::removeFile(plat::deviceListPath());
}

// The copy library's title search answers the DVD elements of the profile's titles file whose
// Title holds the typed text; without a file named it answers nothing.
TEST(MovieDVD, CopyLibraryAnswersTitleSearches) {
    plat::Library varnex;
    ASSERT_TRUE(varnex.load(plat::joinPath(NDX_STAGE_DIR, "Components/Varnex.so"))) << varnex.error();
    const auto search = varnex.function<CMoviesDataProvider::GetVarnexFn>("GetVarnex");
    ASSERT_TRUE(search);
    const std::string root = Fresh("ndx-movie-varnex");
    const std::string titles = plat::joinPath(root, "titles.xml");
    ASSERT_TRUE(plat::writeFileAtomic(titles, "<Titles><DVD><Title>Alien</Title><Year>1979</Year></DVD>"
                                              "<DVD><Title>Aliens</Title><Images><Image>http://127.0.0.1/a.jpg</Image></Images></DVD>"
                                              "<DVD><Title>Heat</Title></DVD></Titles>"));
    struct Case {
        std::string setting, typed;
        std::vector<std::string> titles;
    } cases[] = {
        {"", "Alien", {}},
        {titles, "ALIEN", {"Alien", "Aliens"}},
        {titles, "eat", {"Heat"}},
        {titles, "Predator", {}},
        {plat::joinPath(root, "missing.xml"), "Alien", {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(plat::appProfile().writeString("DVD", "VarnexTitles", c.setting));
        plat::xml::Document doc;
        const int n = search("client#key", c.typed.c_str(), &doc);
        std::vector<std::string> got;
        for (const plat::xml::Node& dvd : doc.selectNodes("/*/DVD")) got.push_back(dvd.firstChildElement("Title").text());
        EXPECT_EQ(got, c.titles) << c.setting << " " << c.typed;
        EXPECT_EQ(n, static_cast<int>(c.titles.size()));
    }
    // Answers join what the document holds; the information comes whole.
    ASSERT_TRUE(plat::appProfile().writeString("DVD", "VarnexTitles", titles));
    plat::xml::Document doc;
    ASSERT_TRUE(doc.loadXml("<Results><DVD><Title>Kept</Title></DVD></Results>"));
    EXPECT_EQ(search("", "aliens", &doc), 1);
    EXPECT_EQ(doc.selectNodes("/Results/DVD").size(), 2u);
    EXPECT_EQ(doc.selectSingleNode("/Results/DVD[2]/Images/Image").text(), "http://127.0.0.1/a.jpg");
    EXPECT_EQ(search("", "x", nullptr), 0);
    ASSERT_TRUE(plat::appProfile().writeString("DVD", "VarnexTitles", ""));
}

TEST(MovieDVD, FilesExistAndLinksResolve) {
    const std::string root = Fresh("ndx-movie-links");
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(root, "Alien.dvdinf"), "x"));
    ASSERT_EQ(::symlink("Alien.dvdinf", plat::joinPath(root, "Director's Cut.lnk").c_str()), 0);
    ASSERT_EQ(::symlink("missing", plat::joinPath(root, "dangling").c_str()), 0);
    struct Case {
        std::string path;
        bool exists;
    } cases[] = {
        {plat::joinPath(root, "Alien.dvdinf"), true}, {plat::joinPath(root, "*.DVDINF"), true},
        {plat::joinPath(root, "?lien.dvdinf"), true}, {plat::joinPath(root, "*.jpg"), false},
        {plat::joinPath(root, "dangling"), true},     {plat::joinPath(root, "none"), false}, {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(CMoviesDataProvider::FileExists(c.path), c.exists) << c.path;
    std::string target = "stale", description = "stale";
    EXPECT_EQ(ResolveShortcut(plat::kNoWindow, plat::joinPath(root, "Director's Cut.lnk"), target, description), 0);
    EXPECT_EQ(target, plat::joinPath(root, "Alien.dvdinf"));
    EXPECT_EQ(description, "Director's Cut");
    EXPECT_NE(ResolveShortcut(plat::kNoWindow, plat::joinPath(root, "Alien.dvdinf"), target, description), 0);
    EXPECT_TRUE(target.empty() && description.empty());
}

}  // namespace
