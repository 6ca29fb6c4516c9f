// Music files imported into the catalogue: the artist and album folders their tags name, the
// base folder question, the progress popup of large imports, the overwrite question, and the
// database rows written once a file's copy is complete, naming the copy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "filesize_limit.h"
#include "media/moviefileops.h"
#include "musictoolsframe.h"
#include "plat/base/text.h"
#include "plat/ui/messages.h"
#include "skin/genprogress.h"

using music_test::MusicToolsTest;
using music_test::Track;

namespace {

class MusicImport : public MusicToolsTest {
protected:
    // The files' rows: FileFile, FileArtist, FileAlbum, FileTitle, FileSize and FileTime.
    std::vector<std::string> FileRows() {
        std::vector<std::string> rows;
        CppSQLite3DB db;
        db.Open(p->DatabaseFile().c_str());
        for (auto q = db.Query("select FileFile,FileArtist,FileAlbum,FileTitle,FileSize,FileTime from music_files "
                               "order by FileFile", {});
             !q.AtEnd(); q.NextRow())
            rows.push_back(plat::strprintf("%s|%s|%s|%s|%d|%lld", q.GetText(0), q.GetText(1), q.GetText(2),
                                           q.GetText(3), q.GetInt(4), static_cast<long long>(q.GetInt64(5))));
        return rows;
    }
    // A file of size bytes (not audio: it has no tags).
    std::string Bytes(const std::string& rel, size_t size, char c = 'x') {
        const std::string path = plat::joinPath(root, rel);
        plat::makeFolders(plat::parentPath(path));
        EXPECT_TRUE(plat::writeFileAtomic(path, std::string(size, c)));
        return path;
    }
};

}  // namespace

// The target of a file by its tags: "AC/DC" gives the folder "AC DC", no tags give
// Artists/Albums, an album tag alone gives no artist level.
TEST(MusicImportTarget, FoldersFromTags) {
    struct Case {
        std::string artist, album, target;
    } cases[] = {
        {"AC/DC", "Back: In Black", "/lib/AC DC/Back  In Black/song.mp3"},
        {"", "", "/lib/Artists/Albums/song.mp3"},
        {"", "Loose Ends", "/lib/Loose Ends/song.mp3"},
        {"Nina", "", "/lib/Nina/Albums/song.mp3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMusicDataProvider::ImportTarget("/lib", c.artist, c.album, "/src/in/song.mp3"), c.target)
            << c.artist << " / " << c.album;
}

// Three files (tagged AC/DC, untagged, album tag only) go into their folders of the one
// catalogue folder without a base question; each gets its artist, album and file rows, the
// file row naming the copy with the source's size in KB and its time.
TEST_F(MusicImport, FilesGoIntoTheirTagsFoldersAndRowsNameTheCopies) {
    const std::string lib = plat::joinPath(root, "lib");
    ASSERT_TRUE(plat::makeFolders(lib));
    Catalogues({music_test::Cat("Home", lib)});
    std::string error;
    const std::string src = plat::joinPath(root, "src");
    ASSERT_TRUE(music_test::WriteTracks(src, {{"thunder.mp3", "AC/DC", "Razors Edge", "Thunder", "Rock", "1990", "1"},
                                              {"plain.mp3", "", "", "", "", "", ""},
                                              {"loose.mp3", "", "Loose Ends", "Drift", "", "", ""}},
                                        &error))
        << error;
    Open();
    const std::vector<std::string> files = {plat::joinPath(src, "thunder.mp3"), plat::joinPath(src, "plain.mp3"),
                                            plat::joinPath(src, "loose.mp3")};
    p->ImportFiles(files);
    EXPECT_EQ(f.messages, std::vector<std::string>{"Are you sure you want to import 3 files?"});
    EXPECT_TRUE(f.menus.empty()) << "one folder: no base question";
    const std::string thunder = plat::joinPath(lib, "AC DC/Razors Edge/thunder.mp3");
    const std::string plain = plat::joinPath(lib, "Artists/Albums/plain.mp3");
    const std::string loose = plat::joinPath(lib, "Loose Ends/loose.mp3");
    for (const std::string& target : {thunder, plain, loose}) EXPECT_TRUE(plat::fileExists(target)) << target;
    auto row = [&](const std::string& target, const std::string& source, const char* tags) {
        return plat::strprintf("%s|%s|%d|%lld", target.c_str(), tags,
                               static_cast<int>(plat::fileSize(source) / 1024),
                               static_cast<long long>(plat::fileModified(source)));
    };
    EXPECT_EQ(FileRows(), (std::vector<std::string>{row(thunder, files[0], "AC/DC|Razors Edge|Thunder"),
                                                    row(plain, files[1], "||"),
                                                    row(loose, files[2], "|Loose Ends|Drift")}));
    EXPECT_EQ(Column("select AlbumArtist||'/'||AlbumTitle from music_albums where AlbumTitle='Razors Edge'"),
              std::vector<std::string>{"AC/DC/Razors Edge"});
    EXPECT_EQ(Column("select ArtistTitle from music_artists where ArtistTitle='AC/DC'"), std::vector<std::string>{"AC/DC"});

    // No to the count question: nothing more.
    f.messages.clear();
    f.answers = {0};
    p->ImportFiles({Bytes("src/more.mp3", 10)});
    EXPECT_EQ(f.messages.size(), 1u);
    EXPECT_FALSE(plat::fileExists(plat::joinPath(lib, "Artists/Albums/more.mp3")));
}

// Two files of 300 KB show no progress popup; one of 2 MB shows it, titled, counting the
// files, placed a third of the frame wide and a quarter high, centred; it goes with the import.
TEST_F(MusicImport, ProgressPopupOnlyAboveOneMiB) {
    const std::string lib = plat::joinPath(root, "lib");
    Catalogues({music_test::Cat("Home", lib)});
    Open();
    // An existing target makes the import ask, which shows whether the popup is up then.
    bool popupWhenAsked = false;
    std::string popupText;
    plat::Rect popupRect;
    int popupTotal = 0, popupItem = 0;
    f.onMessage = [&](const std::string& text) {
        if (text.find("already exists") == std::string::npos) return;
        CGenProgress* popup = p->m_pImportProgress.get();
        popupWhenAsked = popup && popup->exists();
        if (!popupWhenAsked) return;
        popupText = popup->m_sText;
        popupRect = popup->windowRect();
        popupTotal = popup->m_nTotal;
        popupItem = popup->m_nCurrent;
    };
    const std::string small1 = Bytes("src/s1.mp3", 300 << 10), small2 = Bytes("src/s2.mp3", 300 << 10, 'y');
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(lib, "Artists/Albums")));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(lib, "Artists/Albums/s2.mp3"), "old"));
    p->ImportFiles({small1, small2});
    EXPECT_FALSE(popupWhenAsked);
    EXPECT_EQ(plat::fileSize(plat::joinPath(lib, "Artists/Albums/s2.mp3")), 300 << 10);

    const std::string big = Bytes("src/big.mp3", 2 << 20, 'b');
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(lib, "Artists/Albums/big.mp3"), "old"));
    p->ImportFiles({big});
    EXPECT_TRUE(popupWhenAsked);
    EXPECT_NE(popupText.find("Importing Music Files..."), std::string::npos) << popupText;
    EXPECT_EQ(popupTotal, 1);
    EXPECT_EQ(popupItem, 1);
    EXPECT_EQ(popupRect, CGenProgress::DefaultRect(f.handle()));
    EXPECT_EQ(popupRect.width(), 640 / 3);
    EXPECT_EQ(popupRect.height(), 480 / 4);
    EXPECT_FALSE(p->m_pImportProgress) << "the popup lives only during the import";
    EXPECT_EQ(plat::fileSize(plat::joinPath(lib, "Artists/Albums/big.mp3")), 2 << 20);
}

// No to the overwrite question for the second of three files copies and records the other
// two; the refused target keeps its bytes and gets no row.
TEST_F(MusicImport, NoToOneOfThreeKeepsItAndRecordsTheOthers) {
    const std::string lib = plat::joinPath(root, "lib");
    Catalogues({music_test::Cat("Home", lib)});
    Open();
    const std::string a = Bytes("src/a.mp3", 2000, 'a'), b = Bytes("src/b.mp3", 2000, 'b'), c = Bytes("src/c.mp3", 3000, 'c');
    const std::string folder = plat::joinPath(lib, "Artists/Albums");
    ASSERT_TRUE(plat::makeFolders(folder));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(folder, "b.mp3"), "old"));
    f.answers = {1, 0};
    p->ImportFiles({a, b, c});
    EXPECT_EQ(f.messages, (std::vector<std::string>{"Are you sure you want to import 3 files?",
                                                    "'b.mp3' already exists\r\nDo you want to copy anyway?"}));
    EXPECT_EQ(plat::readFile(plat::joinPath(folder, "b.mp3")).value_or(""), "old");
    EXPECT_EQ(plat::fileSize(plat::joinPath(folder, "a.mp3")), 2000);
    EXPECT_EQ(plat::fileSize(plat::joinPath(folder, "c.mp3")), 3000);
    EXPECT_EQ(Column("select FileFile from music_files order by FileFile"),
              (std::vector<std::string>{plat::joinPath(folder, "a.mp3"), plat::joinPath(folder, "c.mp3")}));
    EXPECT_EQ(Column("select FileSize from music_files order by FileFile"), (std::vector<std::string>{"1", "2"}));

    // Yes copies it over, whole, and the one file keeps one row; nothing is left beside it.
    f.messages.clear();
    f.answers = {1, 1};
    p->ImportFiles({b});
    EXPECT_EQ(plat::readFile(plat::joinPath(folder, "b.mp3")).value_or(""), std::string(2000, 'b'));
    p->ImportFiles({b});
    EXPECT_EQ(Column("select count(*) from music_files where FileFile=?", {plat::joinPath(folder, "b.mp3")}),
              std::vector<std::string>{"1"});
    std::vector<std::string> names;
    for (const plat::DirEntry& e : plat::listFolder(folder, "*", false)) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3"}));
}

// Several catalogue folders: the "@Save Base" menu (450 wide) lists each with its free space;
// a cancel imports nothing, a choice imports into that folder. A file whose folder cannot be
// made, or that is gone, is passed over without a row.
TEST_F(MusicImport, BaseFolderMenuAndFilesThatCannotBeCopied) {
    const std::string one = plat::joinPath(root, "one"), two = plat::joinPath(root, "two");
    ASSERT_TRUE(plat::makeFolders(one) && plat::makeFolders(two));
    Catalogues({music_test::Cat("Home", one + ";" + two)});
    Open();
    const std::string a = Bytes("src/a.mp3", 100);
    f.choices = {-1};
    p->ImportFiles({a});
    ASSERT_EQ(f.menus.size(), 1u);
    EXPECT_EQ(f.menus[0].title, "@Save Base");
    EXPECT_EQ(f.menus[0].minWidth, 450);
    ASSERT_EQ(f.menus[0].items.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const std::string folder = i == 0 ? one : two;
        EXPECT_EQ(f.menus[0].items[i].first, static_cast<int>(i));
        EXPECT_EQ(f.menus[0].items[i].second,
                  folder + "\n(" + movieops::FreeSpaceText(*movieops::FreeSpace(folder)) + " free)");
    }
    EXPECT_FALSE(plat::fileExists(plat::joinPath(one, "Artists/Albums/a.mp3")));
    EXPECT_FALSE(plat::fileExists(plat::joinPath(two, "Artists/Albums/a.mp3")));

    // The second folder; "Artists" there is a file, so the folders cannot be made.
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(two, "Artists"), "in the way"));
    f.choices = {1};
    p->ImportFiles({a, plat::joinPath(root, "src/gone.mp3")});
    EXPECT_FALSE(plat::fileExists(plat::joinPath(one, "Artists/Albums/a.mp3")));
    EXPECT_EQ(Column("select count(*) from music_files"), std::vector<std::string>{"0"})
        << "no row for a file that was not copied";
    ASSERT_TRUE(plat::removeFile(plat::joinPath(two, "Artists")));
    f.choices = {1};
    p->ImportFiles({a});
    EXPECT_TRUE(plat::fileExists(plat::joinPath(two, "Artists/Albums/a.mp3")));
    EXPECT_EQ(Column("select FileFile from music_files"),
              std::vector<std::string>{plat::joinPath(two, "Artists/Albums/a.mp3")});
}

// Escape on the popup during a large copy asks whether to stop; yes ends the import: the
// file being copied keeps the part copied and gets no row, the files after it are not
// imported, the one before it is in with its row.
TEST_F(MusicImport, StopDuringACopyEndsTheImportWithoutItsRow) {
    const std::string lib = plat::joinPath(root, "lib");
    Catalogues({music_test::Cat("Home", lib)});
    Open();
    const std::string first = Bytes("src/first.mp3", 100), after = Bytes("src/after.mp3", 100);
    const std::string source = plat::joinPath(root, "src/long.dat");
    const int64_t size = movieops::kImportBlock * 120;
    {
        FILE* file = std::fopen(source.c_str(), "wb");
        ASSERT_TRUE(file);
        ASSERT_EQ(::ftruncate(::fileno(file), size), 0);
        std::fclose(file);
    }
    const std::string folder = plat::joinPath(lib, "Artists/Albums");
    ASSERT_TRUE(plat::makeFolders(folder));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(folder, "first.mp3"), "old"));
    const std::string target = plat::joinPath(folder, "long.dat");
    // The popup is known by the overwrite question; Escape reaches it once the long copy has
    // begun (from another thread, as a key press comes in).
    std::atomic<plat::WindowHandle> popup{plat::kNoWindow};
    f.onMessage = [&](const std::string& text) {
        if (text.find("already exists") != std::string::npos && p->m_pImportProgress)
            popup = p->m_pImportProgress->handle();
    };
    std::atomic<bool> done{false};
    std::thread escape([&] {
        while (!done && (popup == plat::kNoWindow || plat::fileSize(target) <= 0)) std::this_thread::yield();
        if (!done) plat::postMessage(popup, plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    });
    f.answers = {1, 1, 1};  // import; copy over first.mp3; stop
    p->ImportFiles({first, source, after});
    done = true;
    escape.join();
    ASSERT_EQ(f.messages.size(), 3u);
    EXPECT_EQ(f.messages[2], "@Do you want stop copying ?");
    const int64_t kept = plat::fileSize(target);
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, size);
    EXPECT_FALSE(plat::fileExists(plat::joinPath(folder, "after.mp3")));
    EXPECT_EQ(Column("select FileFile from music_files"), std::vector<std::string>{plat::joinPath(folder, "first.mp3")});
}

// A full disk (the file-size limit) while a file is copied over an older one: the old file
// stays whole, nothing is left beside it, one message tells, no row is written and the
// files after it are not tried.
TEST_F(MusicImport, AFullDiskKeepsTheOldFileAndWritesNoRow) {
    const std::string lib = plat::joinPath(root, "lib");
    Catalogues({music_test::Cat("Home", lib)});
    Open();
    const std::string big = Bytes("src/big.dat", 3 << 20, 'n'), after = Bytes("src/after.dat", 10);
    const std::string folder = plat::joinPath(lib, "Artists/Albums");
    ASSERT_TRUE(plat::makeFolders(folder));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(folder, "big.dat"), "old"));
    {
        frame_test::FileSizeLimit limit(1 << 20);
        ASSERT_TRUE(limit.ok());
        p->ImportFiles({big, after});
    }
    EXPECT_EQ(plat::readFile(plat::joinPath(folder, "big.dat")).value_or(""), "old");
    ASSERT_EQ(f.messages.size(), 3u);
    EXPECT_EQ(f.messages[2], "'big.dat' could not be copied: the disk is full or cannot be written.");
    std::vector<std::string> names;
    for (const plat::DirEntry& e : plat::listFolder(folder, "*", false)) names.push_back(e.name);
    EXPECT_EQ(names, std::vector<std::string>{"big.dat"});
    EXPECT_EQ(Column("select count(*) from music_files"), std::vector<std::string>{"0"});
}

// A full disk (the file-size limit) while a new file is copied: the part written is removed,
// so no cut-off file stays in the library; the file before it is in with its row, one
// message tells, the failed file gets no row and the files after it are not tried.
TEST_F(MusicImport, AFullDiskRemovesTheNewFileAndWritesNoRow) {
    const std::string lib = plat::joinPath(root, "lib");
    Catalogues({music_test::Cat("Home", lib)});
    Open();
    const std::string first = Bytes("src/first.dat", 100, 'f'), big = Bytes("src/big.dat", 3 << 20, 'n'),
                      after = Bytes("src/after.dat", 10);
    const std::string folder = plat::joinPath(lib, "Artists/Albums");
    {
        frame_test::FileSizeLimit limit(1 << 20);
        ASSERT_TRUE(limit.ok());
        p->ImportFiles({first, big, after});
    }
    ASSERT_EQ(f.messages.size(), 2u);
    EXPECT_EQ(f.messages[1], "'big.dat' could not be copied: the disk is full or cannot be written.");
    std::vector<std::string> names;
    for (const plat::DirEntry& e : plat::listFolder(folder, "*", false)) names.push_back(e.name);
    EXPECT_EQ(names, std::vector<std::string>{"first.dat"});
    EXPECT_EQ(Column("select FileFile from music_files"), std::vector<std::string>{plat::joinPath(folder, "first.dat")});
}

// A catalogue index naming none imports into the first catalogue's folder and makes both the
// provider's and the frame's remembered index 0; a catalogue whose folders are blank imports
// nothing after the count question.
TEST_F(MusicImport, ACatalogueIndexOutOfRangeImportsIntoTheFirst) {
    const std::string one = plat::joinPath(root, "one"), two = plat::joinPath(root, "two");
    Catalogues({music_test::Cat("One", one), music_test::Cat("Two", two)});
    Open();
    const std::string a = Bytes("src/a.mp3", 100);
    p->m_nCatalog = 7;
    f.m_nMusicCatIndex = 7;
    p->ImportFiles({a});
    EXPECT_TRUE(plat::fileExists(plat::joinPath(one, "Artists/Albums/a.mp3")));
    EXPECT_FALSE(plat::fileExists(plat::joinPath(two, "Artists/Albums/a.mp3")));
    EXPECT_EQ(p->m_nCatalog, 0);
    EXPECT_EQ(f.m_nMusicCatIndex, 0);

    Catalogues({music_test::Cat("Blank", " ; ")});
    p->m_nCatalog = 0;
    f.messages.clear();
    f.menus.clear();
    p->ImportFiles({a});
    EXPECT_EQ(f.messages, std::vector<std::string>{"Are you sure you want to import 1 files?"});
    EXPECT_TRUE(f.menus.empty());
}
