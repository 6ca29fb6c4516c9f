// Music folder scans into the catalogue's database, through the module's exports, with
// the rows of all four tables compared whole.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "db/CppSQLite3.h"
#include "discmeta_test.h"
#include "musicdb.h"
#include "musicscan.h"
#include "plat/ui.h"

using namespace dmtest;

namespace {

// One catalogue's scan over the given folders; EndMusicScan's result.
int scan(const std::string& dataFolder, const std::string& catalog, const std::vector<std::string>& folders,
         const std::string& include = "mp3;wma;ogg;flac;m4a;ape", const std::string& exclude = "",
         plat::WindowHandle notify = 0, uint32_t msg = 0) {
    // The three exports work on one scan held inside the module, so the calls have to come in this
    // order. DoMusicScan's outcome is not looked at here; failures show only in EndMusicScan's
    // result, where 0 means success.
    dm().StartMusicScan(dataFolder.c_str(), catalog.c_str(), notify, msg);
    for (const auto& f : folders) dm().DoMusicScan(f.c_str(), include.c_str(), exclude.c_str());
    return dm().EndMusicScan();
}

// The name must already be cleaned and carry its extension, since it is appended as it stands.
std::string dbFile(const std::string& dataFolder, const std::string& name) {
    return plat::joinPath(dataFolder, "DataCache/Music/" + name);
}

// The rows of a table as "col|col|..." texts in id order; ids of other rows are shown
// by the title of the row they point at, so the expectations do not depend on numbering.
struct Tables {
    // Columns that the scan is expected to leave empty are joined behind the last bar of a line,
    // so a value turning up in one of them breaks the comparison too.
    std::vector<std::string> artists, albums, files, tags;
};

// The tables are read from parent to child: artists fill the id map that the albums need, and
// albums fill the one that the files need. Another order would leave the names in front of ">"
// empty.
Tables readTables(const std::string& path) {
    Tables t;
    CppSQLite3DB db;
    db.Open(path.c_str());
    // Looking up an id that is not there yields an empty text, so a row without its parent looks
    // the same as one whose parent has an empty title.
    std::map<int64_t, std::string> artistTitle, albumTitle;
    for (auto q = db.Query("select id, ArtistDataPath, ArtistDataDir, ArtistData, ArtistTitle, ArtistImage, "
                           "ArtistFileMode from music_artists order by id");
         !q.AtEnd(); q.NextRow()) {
        artistTitle[q.GetInt64(0)] = q.GetText(4);
        // Order in the line: title, folder, picture, file mode, then path and data joined.
        // "Artist|/m/Artist||0|" is an artist folder without a picture.
        t.artists.push_back(std::string(q.GetText(4)) + "|" + q.GetText(2) + "|" + q.GetText(5) + "|" +
                            q.GetText(6) + "|" + q.GetText(1) + q.GetText(3));
    }
    for (auto q = db.Query("select id, ArtistId, AlbumDataPath, AlbumDataDir, AlbumData, AlbumTitle, AlbumImage, "
                           "AlbumArtist, AlbumGenre, AlbumYear, AlbumFileMode from music_albums order by id");
         !q.AtEnd(); q.NextRow()) {
        albumTitle[q.GetInt64(0)] = q.GetText(5);
        // Order after the artist's title: album title, folder, picture, album artist, genre, year,
        // file mode, then path and data joined.
        t.albums.push_back(artistTitle[q.GetInt64(1)] + ">" + q.GetText(5) + "|" + q.GetText(3) + "|" + q.GetText(6) +
                           "|" + q.GetText(7) + "|" + q.GetText(8) + "|" + q.GetText(9) + "|" + q.GetText(10) + "|" +
                           q.GetText(2) + q.GetText(4));
    }
    for (auto q = db.Query("select AlbumId, FileFile, FileTitle, FileData, FileImage, FileArtist, FileAlbum, "
                           "FileGenre, FileYear, FileDuration from music_files order by id");
         !q.AtEnd(); q.NextRow()) {
        // Order after the album's title: path, title, picture, artist, album, genre, year, then
        // data and duration joined. The expected lines end in a bar, so the scan is expected to
        // store no duration.
        t.files.push_back(albumTitle[q.GetInt64(0)] + ">" + q.GetText(1) + "|" + q.GetText(2) + "|" + q.GetText(4) +
                          "|" + q.GetText(5) + "|" + q.GetText(6) + "|" + q.GetText(7) + "|" + q.GetText(8) + "|" +
                          q.GetText(3) + q.GetText(9));
    }
    // The rowid order shows the tags as they were inserted. In the expectations type 1 is a genre
    // and type 2 a year.
    for (auto q = db.Query("select TagType, TagText from music_tags order by rowid"); !q.AtEnd(); q.NextRow())
        t.tags.push_back(std::to_string(q.GetInt(0)) + "|" + q.GetText(1));
    return t;
}

// Opens the path anew on each call, so it counts in whichever database holds that name at the
// moment, which matters once a scan has replaced the file.
int64_t countFiles(const std::string& path) {
    CppSQLite3DB db;
    db.Open(path.c_str());
    return db.Query("select count(*) from music_files").GetInt64(0);
}

using Lines = std::vector<std::string>;

// The databases go below data_ and the music below root_, so what a scan writes is not among the
// files it reads. Both stay the same within a test, which lets a second scan meet the first one's
// database.
class DiscMetaScan : public ::testing::Test {
protected:
    void SetUp() override {
        data_ = scratch("data");
        root_ = scratch("music");
    }
    // A copy of a test file at root/rel.
    std::string put(const std::string& file, const std::string& rel) { return copyData(file, root_, rel); }
    // The content is no image, so a file made here can become a cover only by its name.
    std::string touch(const std::string& rel) {
        std::string p = plat::joinPath(root_, rel);
        plat::makeFolders(plat::parentPath(p));
        EXPECT_TRUE(plat::writeFileAtomic(p, "not a picture really"));
        return p;
    }
    std::string r(const std::string& rel) const { return plat::joinPath(root_, rel); }
    // EXPECT is used because ASSERT returns without a value and does not compile in a function
    // that returns one. After a failed scan the tables are therefore still read.
    Tables scanned(const std::string& catalog = "Music") {
        EXPECT_EQ(scan(data_, catalog, {root_}), 0);
        return readTables(dbFile(data_, cleanName(catalog)));
    }
    // Uses the module's own cleaning to find the file; the cleaning rules themselves are checked
    // against literal names in CatalogueNamesBecomeFileNames.
    static std::string cleanName(const std::string& catalog) { return discmeta::cleanCatalogName(catalog) + ".db3"; }

    std::string data_, root_;
};

// Tags of the files the layouts use.
constexpr const char* kPiman = "silence-44-s-v1.mp3";  // piman / Quod Libet Test Data / Darkwave / Silence / 2004
// Without tags, the names in the rows can come only from the folders or the catalogue.
constexpr const char* kPlain = "no-tags.mp3";

} // namespace

// Exclusion beats inclusion: "song.mp3.bak" passes "mp3" but is left out once "bak" is excluded.
// Case counts on one side only for extensions: "mp3" admits "a.MP3", while "MP3" does not admit
// "song.mp3". A whole file name as the pattern matches in either case.
TEST(DiscMetaPatterns, IncludeAndExcludeLists) {
    struct Case {
        const char* include;
        const char* exclude;
        const char* name;
        bool admitted;
    };
    const Case cases[] = {
        {"mp3;wma", "", "a.MP3", true},
        {"mp3;wma", "", "a.wav", false},
        {"mp3;wma", "", "b.wma", true},
        {"*", "", "anything.at.all", true},
        {"*", "", "noextension", true},
        {"song.mp3", "", "SONG.MP3", true},
        {"song.mp3", "", "other.mp3", false},
        {"mp3", "a.mp3", "a.mp3", false},
        {"mp3", "a.mp3", "b.mp3", true},
        {"mp3", "", "song.mp3.bak", true},   // the extension may appear anywhere
        {"MP3", "", "song.mp3", false},      // extension patterns keep their case
        {"", "", "song.mp3", false},         // an empty include list admits nothing
        {"mp3", "*", "song.mp3", false},
        {";;mp3", "", "song.mp3", true},
        {"mp3", "bak", "song.mp3.bak", false},
    };
    const std::string dir = scratch("patterns");
    // The lists are not passed to MatchMusicFile but read from the shared scan state, so each case
    // sets both; otherwise the lists of the case before would still apply. The test creates none
    // of the named files, so an ordinary name is judged by its text alone.
    auto& s = discmeta::scanState();
    for (const Case& c : cases) {
        s.include = c.include;
        s.exclude = c.exclude;
        EXPECT_EQ(discmeta::MatchMusicFile(c.name, dir), c.admitted) << c.include << " / " << c.exclude << " / " << c.name;
    }
}

TEST(DiscMetaPatterns, LinksAreJudgedByTheirTarget) {
    const std::string dir = scratch("links");
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(dir, "real.mp3"), "x"));
    // A relative target counts from the link's own folder, not from the working directory, so the
    // folder has to be passed along with the name.
    ASSERT_EQ(::symlink("real.mp3", plat::joinPath(dir, "favourite").c_str()), 0);
    // Both the link's name and its target's name would pass the "mp3" list, so only the missing
    // target can be the reason for leaving it out.
    ASSERT_EQ(::symlink("gone.mp3", plat::joinPath(dir, "dangling.mp3").c_str()), 0);
    ASSERT_EQ(::symlink("real.mp3", plat::joinPath(dir, "renamed.wav").c_str()), 0);
    auto& s = discmeta::scanState();
    s.include = "mp3";
    s.exclude = "";
    EXPECT_TRUE(discmeta::MatchMusicFile("favourite", dir));
    EXPECT_TRUE(discmeta::MatchMusicFile("renamed.wav", dir));
    EXPECT_FALSE(discmeta::MatchMusicFile("dangling.mp3", dir));
}

// Each character that is replaced becomes one space, and then the spaces at both ends go: "  ?Jazz
// " becomes "Jazz". A name made only of such characters ends up empty.
TEST(DiscMetaNames, CatalogueNamesBecomeFileNames) {
    EXPECT_EQ(discmeta::cleanCatalogName("My:Music?"), "My Music");
    EXPECT_EQ(discmeta::cleanCatalogName("a/b\\c*d<e>f|g\"h"), "a b c d e f g h");
    EXPECT_EQ(discmeta::cleanCatalogName("  ?Jazz  "), "Jazz");
    // Only the slash is replaced, the dots stay. The result is one file name and no longer a path
    // leading upwards.
    EXPECT_EQ(discmeta::cleanCatalogName("../.."), ".. ..");
    EXPECT_EQ(discmeta::cleanCatalogName(":?"), "");
    EXPECT_EQ(discmeta::musicDbPath("/d", "My:Music?"), "/d/DataCache/Music/My Music.db3");
}

// The first folder level names the artist and the second the album. The file's row gets both names
// as well, but its title stays empty and is not made from the file name.
TEST_F(DiscMetaScan, ArtistAlbumTrackWithoutTags) {
    const std::string f = put(kPlain, "Artist/Album/track.mp3");
    Tables t = scanned();
    EXPECT_EQ(t.artists, (Lines{"Artist|" + r("Artist") + "||0|"}));
    EXPECT_EQ(t.albums, (Lines{"Artist>Album|" + r("Artist/Album") + "||Artist|||0|"}));
    EXPECT_EQ(t.files, (Lines{"Album>" + f + "|||Artist|Album|||"}));
    EXPECT_TRUE(t.tags.empty());

    // Size in kilobytes and the modification time as a FILETIME.
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    CppSQLite3DB db;
    db.Open(dbFile(data_, "Music.db3").c_str());
    auto q = db.Query("select FileSize, FileTime from music_files");
    // The shift drops the remainder, so 1535 bytes count as 1 and a file below 1024 bytes as 0.
    EXPECT_EQ(q.GetInt64(0), st.st_size >> 10);
    // A FILETIME counts steps of 100 ns from 1601, and 11644473600 is the number of seconds from
    // there to 1970. One second and 250 ns after 1970 gives 11644473601 * 10000000 + 2 =
    // 116444736010000002.
    EXPECT_EQ(q.GetInt64(1), (int64_t(st.st_mtim.tv_sec) + 11644473600LL) * 10000000LL + st.st_mtim.tv_nsec / 100);
}

TEST_F(DiscMetaScan, ArtistAlbumTrackWithTags) {
    const std::string f = put(kPiman, "Artist/Album/track.mp3");
    Tables t = scanned();
    EXPECT_EQ(t.artists, (Lines{"piman|" + r("Artist") + "||0|"}));
    // The tags rename the artist and the album, yet the album artist column keeps the name of the
    // artist folder.
    EXPECT_EQ(t.albums, (Lines{"piman>Quod Libet Test Data|" + r("Artist/Album") + "||Artist|Darkwave|2004|0|"}));
    EXPECT_EQ(t.files, (Lines{"Quod Libet Test Data>" + f + "|Silence||piman|Quod Libet Test Data|Darkwave|2004|"}));
    EXPECT_EQ(t.tags, (Lines{"1|Darkwave", "2|2004"}));
}

TEST_F(DiscMetaScan, PicturesOfArtistsAndAlbums) {
    const std::string f = put(kPlain, "Artist/Album/track.mp3");
    const std::string cover = touch("Artist/cover.jpg");
    const std::string front = touch("Artist/Album/front.png");
    // Lies beside the real picture to show that a file of another kind is not taken as a cover.
    touch("Artist/Album/notes.txt");
    Tables t = scanned();
    EXPECT_EQ(t.artists, (Lines{"Artist|" + r("Artist") + "|" + cover + "|0|"}));
    EXPECT_EQ(t.albums, (Lines{"Artist>Album|" + r("Artist/Album") + "|" + front + "|Artist|||0|"}));
    // The album's picture is also entered for the file itself.
    EXPECT_EQ(t.files, (Lines{"Album>" + f + "||" + front + "|Artist|Album|||"}));

    // Without its own picture the artist takes the first album's.
    ASSERT_TRUE(plat::removeFile(cover));
    t = scanned();
    EXPECT_EQ(t.artists, (Lines{"Artist|" + r("Artist") + "|" + front + "|0|"}));
}

TEST_F(DiscMetaScan, LooseFilesOfAnArtistStayApart) {
    const std::string a = put(kPlain, "Artist/a.mp3");
    const std::string b = put(kPlain, "Artist/b.mp3");
    Tables t = scanned();
    EXPECT_EQ(t.artists, (Lines{"Artist|" + r("Artist") + "||0|"}));
    // Each loose file makes a file-mode album; both have the empty title, so one row.
    EXPECT_EQ(t.albums, (Lines{"Artist>|" + r("Artist") + "|||||1|"}));
    // Untitled files are matched by path, not merged. The file that made the last
    // file-mode album was written last with the artist as its default.
    EXPECT_EQ(t.files, (Lines{">" + a + "|||||||", ">" + b + "|||Artist||||"}));
}

TEST_F(DiscMetaScan, AFileInTheScannedFolder) {
    const std::string f = put(kPlain, "song.mp3");
    Tables t = scanned("Catalogue");
    // With no folder to name the artist, the catalogue's name stands in. The file's own path takes
    // the place of the folder, and file mode is 1.
    EXPECT_EQ(t.artists, (Lines{"Catalogue|" + f + "||1|"}));
    EXPECT_EQ(t.albums, (Lines{"Catalogue>|" + f + "|||||1|"}));
    EXPECT_EQ(t.files, (Lines{">" + f + "|||Catalogue||||"}));

    // With tags the file files itself under them.
    const std::string g = put(kPiman, "song.mp3");
    t = scanned("Catalogue");
    EXPECT_EQ(t.artists, (Lines{"piman|" + g + "||1|"}));
    // Here the album artist comes from the tag, unlike in an artist folder, where the folder's
    // name is kept.
    EXPECT_EQ(t.albums, (Lines{"piman>Quod Libet Test Data|" + g + "||piman|Darkwave|2004|1|"}));
    EXPECT_EQ(t.files, (Lines{"Quod Libet Test Data>" + g + "|Silence||piman|Quod Libet Test Data|Darkwave|2004|"}));
}

TEST_F(DiscMetaScan, RefilingMovesFilesUnderTheirTags) {
    // A compilation folder: the artist and album end up named after the last file read,
    // holding both files.
    const std::string one = put(kPiman, "Various/Mix/1.mp3");
    const std::string two = put("vbri.mp3", "Various/Mix/2.mp3");
    const std::string icw = "I Can Walk On Water I Can Fly";
    // Stays empty, so the extra rows after the second DoMusicScan come from filing again and not
    // from new music.
    const std::string flat = scratch("flat");
    dm().StartMusicScan(data_.c_str(), "Music", 0, 0);
    dm().DoMusicScan(root_.c_str(), "mp3", "");
    // A later folder without artist folders files the first artist's rows again by their
    // own tags; the earlier rows stay.
    dm().DoMusicScan(flat.c_str(), "mp3", "");
    ASSERT_EQ(dm().EndMusicScan(), 0);
    Tables t = readTables(dbFile(data_, "Music.db3"));
    EXPECT_EQ(t.artists, (Lines{"Basshunter|" + r("Various") + "||0|", "piman|||0|"}));
    // The folder's album takes its title from the second file but keeps the genre and year of the
    // first. The rows added by the re-filing have no folder.
    EXPECT_EQ(t.albums, (Lines{"Basshunter>" + icw + "|" + r("Various/Mix") + "||Various|Darkwave|2004|0|",
                               "piman>Quod Libet Test Data||||||0|"}));
    // The first file is listed twice, under the folder's album and under the album of its own
    // tags. The second file's tags match the names the folder rows ended up with, and it is listed
    // once.
    EXPECT_EQ(t.files, (Lines{icw + ">" + one + "|Silence||piman|Quod Libet Test Data|Darkwave|2004|",
                              icw + ">" + two + "|" + icw + "||Basshunter|" + icw + "|Dance|2007|",
                              "Quod Libet Test Data>" + one + "|Silence||piman|Quod Libet Test Data|Darkwave|2004|"}));
    EXPECT_EQ(t.tags, (Lines{"1|Darkwave", "2|2004", "1|Dance", "2|2007"}));
}

TEST_F(DiscMetaScan, DeeperFoldersAndHiddenEntriesAddNothing) {
    const std::string f = put(kPlain, "Artist/Album/track.mp3");
    // The files that must be passed over carry tags and the wanted one has none. If one of them
    // were read, the name "piman" would show up in the rows.
    put(kPiman, "Artist/Album/Disc1/deep.mp3");
    put(kPiman, "Artist/.hidden/x.mp3");
    put(kPiman, "Artist/Album/.dot.mp3");
    put(kPiman, ".Hidden Artist/Album/x.mp3");
    touch("Artist/Album/readme.txt");
    Tables t = scanned();
    EXPECT_EQ(t.artists, (Lines{"Artist|" + r("Artist") + "||0|"}));
    EXPECT_EQ(t.files, (Lines{"Album>" + f + "|||Artist|Album|||"}));
}

TEST_F(DiscMetaScan, LinksKeepTheirPathAndTakeTheTargetsTags) {
    const std::string elsewhere = scratch("elsewhere");
    const std::string target = copyData(kPiman, elsewhere, "song.mp3");
    plat::makeFolders(r("Artist/Album"));
    // The link has no extension, so it is admitted by the name of its target. The row then holds
    // the link's path, not the path of the file outside the scanned folder.
    const std::string link = r("Artist/Album/favourite");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::symlink("/nonexistent/gone.mp3", r("Artist/Album/dangling.mp3").c_str()), 0);
    Tables t = scanned();
    EXPECT_EQ(t.files, (Lines{"Quod Libet Test Data>" + link + "|Silence||piman|Quod Libet Test Data|Darkwave|2004|"}));
}

TEST_F(DiscMetaScan, NamesAndQuotesAreStoredAsTheyAre) {
    // An apostrophe ends a text in SQL, so these names reach the rows whole only if the values are
    // bound or quoted properly. The catalogue's name is cleaned for the database file; folder
    // names are stored uncleaned.
    const std::string f = put(kPlain, "Don't/Rock 'n' Roll/track.mp3");
    ASSERT_EQ(scan(data_, "My:Music?", {root_}), 0);
    EXPECT_TRUE(plat::fileExists(dbFile(data_, "My Music.db3")));
    Tables t = readTables(dbFile(data_, "My Music.db3"));
    EXPECT_EQ(t.artists, (Lines{"Don't|" + r("Don't") + "||0|"}));
    EXPECT_EQ(t.albums, (Lines{"Don't>Rock 'n' Roll|" + r("Don't/Rock 'n' Roll") + "||Don't|||0|"}));
    EXPECT_EQ(t.files, (Lines{"Rock 'n' Roll>" + f + "|||Don't|Rock 'n' Roll|||"}));
}

TEST_F(DiscMetaScan, OneTagRowPerGenreAndYear) {
    for (int i = 0; i < 10; ++i) {
        std::string f = put(kPlain, "Band/Record/t" + std::to_string(i) + ".mp3");
        std::string title = "Track " + std::to_string(i);
        // The titles differ so that the count of ten does not depend on how files with equal
        // titles are treated. Files 0 to 4 get 1999, files 5 to 9 get 2000.
        dm().SetFileDetails(f.c_str(), nullptr, nullptr, "Rock", title.c_str(), i < 5 ? "1999" : "2000");
    }
    Tables t = scanned();
    EXPECT_EQ(t.files.size(), 10u);
    // Ten files share three rows: one genre and two years. The order expects t0 to t9 to be read
    // by name, so that 1999 comes in before 2000.
    EXPECT_EQ(t.tags, (Lines{"1|Rock", "2|1999", "2|2000"}));
}

TEST_F(DiscMetaScan, ASecondScanStartsAfresh) {
    put(kPlain, "Artist/Album/track.mp3");
    Tables t = scanned();
    EXPECT_EQ(t.files.size(), 1u);
    // The database is built anew rather than updated, so an artist whose folder is gone must
    // vanish from it.
    ASSERT_TRUE(plat::removeTree(r("Artist")));
    const std::string g = put(kPlain, "Other/Album/x.mp3");
    t = scanned();
    EXPECT_EQ(t.artists, (Lines{"Other|" + r("Other") + "||0|"}));
    EXPECT_EQ(t.files.size(), 1u);
    // The scan works in a file with ".new" added to its name, and nothing of it may remain after a
    // successful end.
    EXPECT_FALSE(plat::fileExists(dbFile(data_, "Music.db3.new")));
}

TEST_F(DiscMetaScan, SeveralFoldersOfOneCatalogue) {
    const std::string second = scratch("music2");
    put(kPlain, "Artist/Album/one.mp3");
    const std::string two = copyData(kPlain, second, "Artist/Album/two.mp3");
    // The last folder does not exist. It adds no rows and does not turn the result into a failure.
    ASSERT_EQ(scan(data_, "Music", {root_, second, plat::joinPath(root_, "missing")}), 0);
    Tables t = readTables(dbFile(data_, "Music.db3"));
    // Same-named artists and albums of different folders merge; their files do not.
    EXPECT_EQ(t.artists.size(), 1u);
    EXPECT_EQ(t.albums.size(), 1u);
    EXPECT_EQ(t.files.size(), 2u);
}

namespace {

// Counts the scan's notifications.
class Counter : public plat::Window {
public:
    static constexpr plat::MessageId kMsg = 0x828E;
    Counter() {
        onMessage(kMsg, [this](plat::WParam w, plat::LParam l) {
            ++count;
            EXPECT_EQ(w, 0u);
            EXPECT_EQ(l, 0);
            return plat::LResult{0};
        });
    }
    // Plain and unguarded: it is read once a scan has returned and has to be set back to 0 before
    // the window serves another scan.
    int count = 0;
};

} // namespace

TEST_F(DiscMetaScan, NotificationsKeepTheCallerResponsive) {
    Counter w;
    // The window has to exist before the scan, since its handle is passed to StartMusicScan.
    ASSERT_TRUE(w.create({}));
    // Scanned folder: a folder (1), an admitted file (2), a file left out (2).
    put(kPlain, "Artist/Album/track.mp3");
    put(kPlain, "loose.mp3");
    touch("notes.txt");
    EXPECT_EQ(scan(data_, "Music", {root_}, "mp3", "", w.handle(), Counter::kMsg), 0);
    // One for the folder Artist, two for loose.mp3 and two for notes.txt; the track inside the
    // album adds none. No message loop runs between the scan and this check, so the messages must
    // have been handled by the time EndMusicScan returned.
    EXPECT_EQ(w.count, 5);

    // A hidden first entry is skipped before its notification, a later one after it;
    // without artist folders the re-filing adds one per album of the first artist.
    const std::string flat = scratch("flat");
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(flat, ".a"), "x"));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(flat, ".b"), "x"));
    copyData(kPlain, flat, "song.mp3");
    w.count = 0;
    EXPECT_EQ(scan(data_, "Flat", {flat}, "mp3", "", w.handle(), Counter::kMsg), 0);
    // Nothing for .a, one for .b, two for song.mp3 and one for filing the single album again, 4 in
    // all. This relies on .a being listed first.
    EXPECT_EQ(w.count, 1 + 2 + 1);
}

TEST_F(DiscMetaScan, ReadersSeeTheOldDatabaseUntilTheEnd) {
    put(kPlain, "Artist/Album/one.mp3");
    ASSERT_EQ(scan(data_, "Music", {root_}), 0);
    const std::string db = dbFile(data_, "Music.db3");
    ASSERT_EQ(countFiles(db), 1);
    put(kPlain, "Artist/Album/two.mp3");
    put(kPlain, "Artist/Album/three.mp3");

    // Another process holds the database open in a read transaction for the whole scan.
    const std::string go = plat::joinPath(data_, "go");
    plat::Process holder;
    plat::ProcessOptions o;
    o.captureStdout = true;
    // isolation_level=None leaves transactions to the script. BEGIN alone takes no lock in SQLite;
    // the first select starts the read, and the second one runs in the same transaction. The
    // script waits for the go file for 3000 rounds of 10 ms, about 30 s, and then goes on by
    // itself, so a failed test does not leave it hanging. Flushing sends the first count through
    // the pipe at once.
    const char* script = R"PY(
import os, sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute('BEGIN')
print(c.execute('select count(*) from music_files').fetchone()[0], flush=True)
for _ in range(3000):
    if os.path.exists(sys.argv[2]):
        break
    time.sleep(0.01)
print(c.execute('select count(*) from music_files').fetchone()[0], flush=True)
c.execute('COMMIT')
)PY";
    ASSERT_TRUE(holder.start(NDX_PYTHON3, {"-c", script, db, go}, o));
    std::string out;
    // The scan may start only after the first line has arrived, because only then is the other
    // process sure to be inside its read transaction.
    bool eof = false;
    while (out.find('\n') == std::string::npos && !eof) out += holder.readStdout(20000, &eof);
    EXPECT_EQ(out, "1\n");

    // Each run is a new process with a new connection, so it sees what a reader arriving at that
    // moment would see.
    const char* count = "import sqlite3, sys\nprint(sqlite3.connect(sys.argv[1]).execute("
                        "'select count(*) from music_files').fetchone()[0])";
    dm().StartMusicScan(data_.c_str(), "Music", 0, 0);
    dm().DoMusicScan(root_.c_str(), "mp3", "");
    // All folders have been read by now, but the new rows become visible only through
    // EndMusicScan.
    EXPECT_EQ(python(count, {db}), Lines{"1"});
    EXPECT_EQ(dm().EndMusicScan(), 0);
    EXPECT_EQ(python(count, {db}), Lines{"3"});

    // Lets the holder take its second count, now that the new database is in place. It still gets
    // 1, because its open file is the old database, which the scan has not written to.
    ASSERT_TRUE(plat::writeFileAtomic(go, ""));
    while (!eof) out += holder.readStdout(20000, &eof);
    holder.wait(20000);
    EXPECT_EQ(holder.exitCode(), 0);
    EXPECT_EQ(out, "1\n1\n");
}

TEST_F(DiscMetaScan, AScanThatCannotWriteKeepsTheOldDatabase) {
    put(kPlain, "Artist/Album/one.mp3");
    ASSERT_EQ(scan(data_, "Music", {root_}), 0);
    const std::string db = dbFile(data_, "Music.db3");
    // The whole file is kept, so the later comparisons would notice a single changed byte, not
    // just changed rows.
    const auto before = plat::readFile(db);

    // The scan's file cannot be made at all.
    ASSERT_TRUE(plat::makeFolders(db + ".new"));
    EXPECT_NE(scan(data_, "Music", {root_}), 0);
    EXPECT_EQ(plat::readFile(db), before);
    ASSERT_TRUE(plat::removeTree(db + ".new"));

    // The disk fills up in the middle of a scan: a child process whose files may not grow
    // beyond a limit runs the scan.
    ASSERT_TRUE(plat::makeFolders(r("Big/Album")));
    // The long names swell the database beyond the limit set below: 300 names of more than 120
    // characters come to over 36000 bytes before folders and other columns are added. The files
    // are empty, so they bring no tags.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(plat::writeFileAtomic(r("Big/Album/" + std::string(120, 'n') + std::to_string(i) + ".mp3"), ""));
    // The limit has to live in a child, because a lowered hard limit cannot be raised again by an
    // ordinary process and would hamper the tests that follow.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Both the soft and the hard limit are 65536 bytes per file. With SIGXFSZ ignored, a write
        // beyond that fails with an error the scan can report; otherwise the signal would end the
        // process.
        struct rlimit lim {64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        // The result is turned into 3 or 0 because an exit status keeps only the low eight bits,
        // and a result of 256 would look like success. _exit leaves at once, so the child neither
        // runs the remaining tests nor the parent's exit handlers.
        int rc = scan(data_, "Music", {root_});
        ::_exit(rc != 0 ? 3 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by a signal has no exit status, so this is settled before the status is
    // compared.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(plat::readFile(db), before);
    // A failed scan must also clear away its half-written file and the rollback journal that
    // SQLite keeps beside it.
    EXPECT_FALSE(plat::fileExists(db + ".new"));
    EXPECT_FALSE(plat::fileExists(db + ".new-journal"));

    // Without the limit the same scan succeeds.
    EXPECT_EQ(scan(data_, "Music", {root_}), 0);
    // The 300 long names and the one.mp3 from the start.
    EXPECT_EQ(countFiles(db), 301);
}

TEST_F(DiscMetaScan, CallsOutOfOrderDoNoHarm) {
    put(kPlain, "Artist/Album/one.mp3");
    // With no scan running, EndMusicScan returns 0, and a DoMusicScan without a start has no
    // effect on that.
    EXPECT_EQ(dm().EndMusicScan(), 0);
    dm().DoMusicScan(root_.c_str(), "mp3", "");
    EXPECT_EQ(dm().EndMusicScan(), 0);
    // A scan started twice: the first one is dropped, the second one ends well.
    dm().StartMusicScan(data_.c_str(), "Music", 0, 0);
    dm().DoMusicScan(root_.c_str(), "mp3", "");
    dm().StartMusicScan(data_.c_str(), "Music", 0, 0);
    EXPECT_EQ(dm().EndMusicScan(), 0);
    // The file read before the second start is gone with the first scan. The second scan was given
    // no folder, so it leaves a database with its tables but no rows.
    EXPECT_EQ(countFiles(dbFile(data_, "Music.db3")), 0);
}

TEST_F(DiscMetaScan, TheSchemaIsTheOneTheViewsRead) {
    // The music folder is empty, which shows that the tables are made even when there is nothing
    // to enter.
    ASSERT_EQ(scan(data_, "Music", {root_}), 0);
    CppSQLite3DB db;
    db.Open(dbFile(data_, "Music.db3").c_str());
    Lines got;
    // SQLite keeps the text of each CREATE TABLE with its inner spacing, and the rowid gives the
    // order of creation. The comparison therefore covers wording, spaces and order, and a fifth
    // table would fail it.
    for (auto q = db.Query("select sql from sqlite_master where type='table' order by rowid"); !q.AtEnd(); q.NextRow())
        got.push_back(q.GetText(0));
    EXPECT_EQ(got, (Lines{discmeta::kMusicSchema[0], discmeta::kMusicSchema[1], discmeta::kMusicSchema[2],
                          discmeta::kMusicSchema[3]}));
    // Guards the constant itself: the comparison above would still pass if the double spaces were
    // lost from the schema text, since both sides would change together.
    EXPECT_NE(std::string(discmeta::kMusicSchema[0]).find("id  INTEGER  PRIMARY  KEY  UNIQUE"), std::string::npos);
}
