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
#include <string>
#include <vector>

#include "media/moviefileops.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"

namespace {

std::string Fresh(const std::string& name) {
    const std::string folder = plat::joinPath(plat::tempFolder(), name);
    plat::removeTree(folder);
    plat::makeFolders(folder);
    return folder;
}

std::string Read(const std::string& path) { return plat::readFile(path).value_or("<missing>"); }

bool IsLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The file-size limit of the process lowered while it lives; writes past it fail (EFBIG)
// as on a full disk instead of ending the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = old_;
        r.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &r) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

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
    ASSERT_TRUE(plat::writeFileAtomic(big, std::string(static_cast<size_t>(bigSize), 'b')));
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
