// The music provider's database access over catalogues built by the real DiscMeta: windows of
// five artists and albums out of the kept result tables, the disc records at the end, the
// filters with values that hold apostrophes, the album orders, an album's files, durations,
// saving artists, albums and files, and tags read and written through DiscMeta and checked
// with python3-mutagen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "discmeta_test.h"
#include "frame_fixture.h"
#include "media/musicprovider.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"

namespace {

using Names = std::vector<std::string>;
using dmtest::dm;

// A FLAC file of silence, seconds long, made by ffmpeg (FLAC keeps the exact length).
void MakeFlac(const std::string& path, int seconds) {
    plat::Process p;
    ASSERT_TRUE(p.start("/usr/bin/ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono",
                                            "-t", std::to_string(seconds), "-c:a", "flac", path}));
    ASSERT_TRUE(p.wait(60000));
    ASSERT_EQ(p.exitCode(), 0) << path;
}

// Sets Vorbis comments with mutagen: path, then key, value pairs.
void Tag(const std::string& path, const Names& pairs) {
    Names args = {path};
    args.insert(args.end(), pairs.begin(), pairs.end());
    dmtest::python(R"PY(
import sys, mutagen
m = mutagen.File(sys.argv[1])
if m.tags is None:
    m.add_tags()
for k, v in zip(sys.argv[2::2], sys.argv[3::2]):
    m.tags[k] = [v]
m.save()
)PY",
                   args);
}

// The comments mutagen reads for keys ("-" when missing).
Names Read(const std::string& path, const Names& keys) {
    Names args = {path};
    args.insert(args.end(), keys.begin(), keys.end());
    return dmtest::python(R"PY(
import sys, mutagen
m = mutagen.File(sys.argv[1])
for k in sys.argv[2:]:
    print(m.tags[k][0] if k in m.tags else '-')
)PY",
                          args);
}

class MusicDb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(dm().StartMusicScan, nullptr) << "DiscMeta did not load";
        ASSERT_TRUE(ndx::test::ensureUi());
        ASSERT_TRUE(frame_test::CreateFrameWindow(f_, {0, 0, 640, 480}));
        root_ = dmtest::scratch("musicdb");
        p_ = std::make_unique<CMusicDataProvider>();
        p_->m_pFrame = &f_;
        p_->m_sComponents = plat::parentPath(
            plat::resolveCaseInsensitive(std::string(NDX_STAGE_DIR) + "/components/" DISCMETA_LIBRARY_NAME));
        p_->m_sDataFolder = root_ + "/data";
        p_->m_sFilterKind = "_music_flt_genre_";
        p_->m_sFilterValue.clear();
        p_->m_bSortByArtist = true;
        f_.m_pCurProvider = p_.get();
        f_.m_pViewList = std::make_unique<CViewListWnd>(p_.get(), &f_);
        ASSERT_TRUE(f_.m_pViewList->Create(f_.handle(), {0, 0, 400, 300}));
        f_.m_pViewList2 = std::make_unique<CViewListWnd>(p_.get(), &f_);
        ASSERT_TRUE(f_.m_pViewList2->Create(f_.handle(), {0, 300, 400, 100}));
    }
    void TearDown() override {
        f_.m_pViewList.reset();
        f_.m_pViewList2.reset();
        f_.m_pCurProvider = nullptr;
        f_.m_pSelRecord.reset();
        if (CMusicAlbumData* disc = p_->m_pDiscAlbum) {
            // The disc artist's album goes with it; no list holds it then.
            std::erase(p_->m_aAlbums, disc);
            disc->m_bListOwned = true;
        }
        p_.reset();
        frame_test::DestroyFrameWindows(f_);
    }

    // The catalogue DiscMeta's scan makes of the folder (an empty folder gives the empty
    // tables), opened by the provider.
    void Scan(const std::string& folder) {
        plat::makeFolders(folder);
        dm().StartMusicScan(p_->m_sDataFolder.c_str(), "Lib", 0, 0);
        dm().DoMusicScan(folder.c_str(), "flac", "");
        ASSERT_EQ(dm().EndMusicScan(), 0);
        p_->m_db.Open((p_->m_sDataFolder + "/DataCache/Music/Lib.db3").c_str());
    }
    int64_t AddArtist(const std::string& title) {
        return *p_->m_db.InsertRow("insert into music_artists (ArtistTitle, ArtistFileMode) values(?, 0)", {title});
    }
    int64_t AddAlbum(int64_t artist, const std::string& title, const std::string& albumArtist,
                     const std::string& genre, const std::string& year) {
        return *p_->m_db.InsertRow("insert into music_albums (ArtistId, AlbumTitle, AlbumArtist, AlbumGenre, "
                                   "AlbumYear, AlbumFileMode) values(?, ?, ?, ?, ?, 0)",
                                   {static_cast<long long>(artist), title, albumArtist, genre, year});
    }
    int Count(const char* sql, const CppSQLite3Args& args = {}) { return p_->m_db.Query(sql, args).GetInt(0); }
    // The artists' or albums' titles of the loaded window.
    Names ArtistWindow() {
        Names n;
        for (CMusicArtistData* a : p_->m_aArtists) n.push_back(a->m_sTitle);
        return n;
    }
    Names AlbumWindow() {
        Names n;
        for (CMusicAlbumData* a : p_->m_aAlbums) n.push_back(a->m_sTitle);
        return n;
    }
    // Every artist or album row through the row access.
    Names AllArtists() {
        Names n;
        for (int r = 0; CMusicArtistData* a = p_->GetArtistAt(r); ++r) n.push_back(a->m_sTitle);
        return n;
    }
    Names AllAlbums() {
        Names n;
        for (int r = 0; CMusicAlbumData* a = p_->GetAlbumAt(r); ++r) n.push_back(a->m_sTitle);
        return n;
    }
    void Reset() {
        p_->m_tblArtists.FreeTable();
        p_->m_tblAlbums.FreeTable();
        p_->m_nArtistFirst = p_->m_nArtistEnd = p_->m_nAlbumFirst = p_->m_nAlbumEnd = 0;
    }
    // A disc artist with one album, as the provider holds them.
    void DiscRecords(const std::string& artist, const std::string& album) {
        auto* a = new CMusicArtistData;
        a->m_sTitle = artist;
        a->m_bListOwned = false;
        a->m_nId = 9001;
        auto* b = new CMusicAlbumData;
        b->m_sTitle = album;
        b->m_sArtist = artist;
        b->m_nId = 9002;
        b->m_nArtistId = 9001;
        b->m_bListOwned = false;
        CMusicFileRec t;
        t.m_sFile = "CD:/dev/sr0Track01";
        t.m_sTitle = "Disc track";
        b->m_aFiles.push_back(t);
        a->m_aAlbums.push_back(b);
        p_->m_pDiscArtist = a;
        p_->m_pDiscAlbum = b;
    }

    CKetTVPVRApp app_;
    frame_test::TestFrame f_;
    std::unique_ptr<CMusicDataProvider> p_;
    std::string root_;
};

TEST_F(MusicDb, ArtistWindowsOfFive) {
    Scan(root_ + "/empty");
    for (int i = 12; i >= 1; --i) AddArtist(plat::strprintf("Artist %02d", i));

    struct Step {
        int row;
        const char* title;  // null: no record
        int first, end;
    };
    const Step steps[] = {
        {0, "Artist 01", 0, 5}, {4, "Artist 05", 0, 5},   {7, "Artist 08", 7, 12},
        {11, "Artist 12", 7, 12}, {12, nullptr, 12, 12},  {-1, nullptr, 12, 12},
        {3, "Artist 04", 3, 8},
    };
    for (const Step& s : steps) {
        CMusicArtistData* a = p_->GetArtistAt(s.row);
        EXPECT_EQ(a ? a->m_sTitle : std::string("<null>"), s.title ? s.title : "<null>") << "row " << s.row;
        EXPECT_EQ(p_->m_nArtistFirst, s.first) << "row " << s.row;
        EXPECT_EQ(p_->m_nArtistEnd, s.end) << "row " << s.row;
        EXPECT_EQ(p_->m_aArtists.size(), static_cast<size_t>(s.end - s.first)) << "row " << s.row;
    }
    EXPECT_EQ(p_->LoadArtistWindow(7), 12);
    EXPECT_EQ(ArtistWindow(), (Names{"Artist 08", "Artist 09", "Artist 10", "Artist 11", "Artist 12"}));

    // The table is kept: rows added later show once the provider resets it.
    AddArtist("Artist 00");
    EXPECT_EQ(p_->LoadArtistWindow(0), 12);
    Reset();
    EXPECT_EQ(p_->LoadArtistWindow(0), 13);
    EXPECT_EQ(ArtistWindow().front(), "Artist 00");
}

// The disc artist follows the last row; its place in the sorted list is the first loaded row
// whose title sorts after it.
TEST_F(MusicDb, DiscArtistAndAlbumAtTheEnd) {
    Scan(root_ + "/empty");
    for (int i = 1; i <= 12; ++i) {
        const int64_t id = AddArtist(plat::strprintf("Artist %02d", i));
        AddAlbum(id, plat::strprintf("Album %02d", i), plat::strprintf("Artist %02d", i), "Rock", "2001");
    }
    DiscRecords("Artist 06a", "Album 99");
    EXPECT_EQ(p_->GetArtistAt(0)->m_sTitle, "Artist 01");
    EXPECT_EQ(p_->m_pDiscArtist->m_nFoundIndex, -1);  // no loaded row sorts after it yet
    EXPECT_EQ(p_->GetArtistAt(5)->m_sTitle, "Artist 06");
    EXPECT_EQ(p_->m_pDiscArtist->m_nFoundIndex, 6);
    EXPECT_EQ(p_->GetArtistAt(9)->m_sTitle, "Artist 10");
    EXPECT_EQ(p_->m_aArtists.size(), 5u);  // not the last window: no disc artist
    EXPECT_EQ(p_->GetArtistAt(10)->m_sTitle, "Artist 11");
    EXPECT_EQ(ArtistWindow(), (Names{"Artist 11", "Artist 12", "Artist 06a"}));
    EXPECT_EQ(p_->GetArtistAt(12), p_->m_pDiscArtist);
    EXPECT_EQ(p_->GetArtistAt(13), nullptr);
    EXPECT_EQ(p_->GetArtistAt(0)->m_sTitle, "Artist 01");  // the window without it; it lives on
    EXPECT_EQ(p_->m_pDiscArtist->m_sTitle, "Artist 06a");

    // All albums by album artist: the disc album's place compares album artists.
    p_->m_nArtistId = 0;
    EXPECT_EQ(p_->LoadAlbumWindow(0, 5), 12);
    EXPECT_EQ(p_->m_pDiscAlbum->m_nFoundIndex, 6);
    EXPECT_EQ(p_->GetAlbumAt(12), p_->m_pDiscAlbum);
    EXPECT_EQ(p_->GetAlbumAt(-1), nullptr);

    // Another artist's albums never place it.
    p_->m_pDiscAlbum->m_nFoundIndex = -1;
    Reset();
    p_->m_nArtistId = 1;
    EXPECT_EQ(p_->LoadAlbumWindow(1, 0), 1);
    EXPECT_EQ(p_->m_pDiscAlbum->m_nFoundIndex, -1);
    EXPECT_EQ(AlbumWindow(), (Names{"Album 01", "Album 99"}));

    // The disc album's files are its own tracks.
    p_->LoadAlbumFiles(9002);
    ASSERT_EQ(p_->m_aFiles.size(), 1u);
    EXPECT_EQ(p_->m_aFiles[0].m_sTitle, "Disc track");

    // The album list's cursor goes to the current album; the disc album is the last row.
    struct Cursor {
        int64_t album;
        int row;
    };
    Reset();
    p_->m_nArtistId = 0;
    p_->LoadAlbumWindow(0, 0);
    for (Cursor c : {Cursor{3, 2}, Cursor{9002, 12}, Cursor{777, 0}}) {
        f_.m_pViewList2->m_nCursorRow = 3;
        p_->m_nAlbumId = c.album;
        p_->SelectAlbumRow();
        EXPECT_EQ(f_.m_pViewList2->m_nCurIndex, c.row) << c.album;
        EXPECT_EQ(f_.m_pViewList2->m_nTopRow, c.row) << c.album;
        EXPECT_EQ(f_.m_pViewList2->m_nCursorRow, 0) << c.album;
    }
    // A second list without its window is left alone.
    auto windowless = std::make_unique<CViewListWnd>(p_.get(), &f_);
    windowless->m_nCurIndex = 5;
    std::swap(f_.m_pViewList2, windowless);
    p_->m_nAlbumId = 3;
    p_->SelectAlbumRow();
    EXPECT_EQ(f_.m_pViewList2->m_nCurIndex, 5);
    std::swap(f_.m_pViewList2, windowless);
}

// Filter values are values: apostrophes find their rows, a crafted value finds nothing and
// changes nothing.
TEST_F(MusicDb, FiltersWithApostrophes) {
    Scan(root_ + "/empty");
    const int64_t oneil = AddArtist("O'Neil");
    const int64_t band = AddArtist("Band");
    const int64_t cole = AddArtist("Cole");
    AddAlbum(oneil, "Night's End", "O'Neil", "Rock'n'Roll", "1999");
    AddAlbum(oneil, "Alpha", "O'Neil", "Jazz", "2001");
    AddAlbum(band, "Zulu", "Band", "Rock'n'Roll", "2001");
    AddAlbum(cole, "Beta", "Cole", "Jazz", "1999");

    struct Case {
        const char* kind;
        const char* value;
        Names artists;
        Names albums;  // all albums, by album artist
    };
    const Case cases[] = {
        {"_music_flt_genre_", "", {"Band", "Cole", "O'Neil"}, {"Zulu", "Beta", "Night's End", "Alpha"}},
        {"_music_flt_genre_", "Rock'n'Roll", {"Band", "O'Neil"}, {"Zulu", "Night's End"}},
        {"_music_flt_genre_", "Jazz", {"Cole", "O'Neil"}, {"Beta", "Alpha"}},
        {"_music_flt_year_", "2001", {"Band", "O'Neil"}, {"Zulu", "Alpha"}},
        {"_music_flt_artist_", "O'Neil", {"O'Neil"}, {"Night's End", "Alpha"}},
        {"_music_flt_genre_", "x' OR '1'='1", {}, {}},
        {"_music_flt_artist_", "O'Neil'; DELETE FROM music_albums; --", {}, {}},
        {"_music_flt_other_", "Jazz", {}, {"Zulu", "Beta", "Night's End", "Alpha"}},
    };
    for (const Case& c : cases) {
        Reset();
        p_->m_sFilterKind = c.kind;
        p_->m_sFilterValue = c.value;
        p_->m_nArtistId = 0;
        p_->m_bSortByArtist = true;
        EXPECT_EQ(AllArtists(), c.artists) << c.kind << " " << c.value;
        EXPECT_EQ(AllAlbums(), c.albums) << c.kind << " " << c.value;
    }
    EXPECT_EQ(Count("select count(*) from music_albums"), 4);

    // Album orders: all albums by title, one artist's albums by title with the filter.
    struct Order {
        int64_t artist;
        bool byArtist;
        const char* genre;
        Names albums;
    };
    const Order orders[] = {
        {0, false, "", {"Alpha", "Beta", "Night's End", "Zulu"}},
        {0, true, "", {"Zulu", "Beta", "Night's End", "Alpha"}},
        {oneil, true, "", {"Alpha", "Night's End"}},
        {oneil, false, "Rock'n'Roll", {"Night's End"}},
        {band, true, "Jazz", {}},
    };
    for (const Order& o : orders) {
        Reset();
        p_->m_sFilterKind = "_music_flt_genre_";
        p_->m_sFilterValue = o.genre;
        p_->m_nArtistId = o.artist;
        p_->m_bSortByArtist = o.byArtist;
        EXPECT_EQ(AllAlbums(), o.albums) << o.artist << " " << o.byArtist << " " << o.genre;
    }
}

// A closed or missing database lists nothing and saves nothing; the rows asked for in vain
// are logged once.
TEST_F(MusicDb, NoDatabase) {
    app_.m_bTraceProg = true;
    const std::string log = plat::joinPath(f_.GetDataFolder(), "Logs/NDX.log");
    plat::makeFolders(plat::parentPath(log));
    plat::removeFile(log);
    EXPECT_EQ(p_->LoadArtistWindow(0), 0);
    EXPECT_EQ(p_->GetArtistAt(0), nullptr);
    EXPECT_EQ(p_->LoadAlbumWindow(0, 0), 0);
    EXPECT_EQ(p_->GetAlbumAt(0), nullptr);
    p_->LoadAlbumFiles(1);
    EXPECT_TRUE(p_->m_aFiles.empty());
    CMusicArtistData a;
    a.m_sTitle = "Nobody";
    EXPECT_EQ(p_->SaveArtist(a), 0);
    EXPECT_EQ(a.m_nId, 0);
    EXPECT_EQ(p_->GetArtistAt(-1), nullptr);
    const Names lines = plat::split(plat::readFile(log).value_or(""), '\n');
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("Music library: no") != std::string::npos; }),
              1)
        << plat::readFile(log).value_or("");
}

// Saving twice updates the rows found; a text with an apostrophe is stored as it is; genres and
// years are recorded once, empty ones never; untitled files of one album stay apart.
TEST_F(MusicDb, SavingArtistsAlbumsAndFiles) {
    Scan(root_ + "/empty");
    CMusicArtistData artist;
    artist.m_sTitle = "O'Neil";
    artist.m_sDataDir = "/music/O'Neil";
    const int artistId = p_->SaveArtist(artist);
    ASSERT_NE(artist.m_nId, 0);
    EXPECT_EQ(artistId, artist.m_nId);
    CMusicAlbumData album;
    album.m_sTitle = "Night's End";
    album.m_sArtist = "O'Neil";
    album.m_sGenre = "Rock'n'Roll";
    album.m_sYear = "1999";
    const int albumId = p_->SaveAlbum(artist, album);
    ASSERT_NE(album.m_nId, 0);
    EXPECT_EQ(albumId, album.m_nId);

    auto file = [&](const char* path, const char* title, const char* genre, const char* year) {
        CMusicFileRec f;
        f.m_sFile = path;
        f.m_sTitle = title;
        f.m_sGenre = genre;
        f.m_sYear = year;
        f.m_nSize = 123;
        f.m_tTime = 5000000000LL;  // past 32 bits
        f.m_sDuration = " 3:10";
        f.m_sArtist = "O'Neil";
        f.m_sAlbum = "Night's End";
        return f;
    };
    CMusicFileRec a = file("/music/O'Neil/01.flac", "", "Rock'n'Roll", "1999");
    CMusicFileRec b = file("/music/O'Neil/02.flac", "", "Rock'n'Roll", "");
    CMusicFileRec c = file("/music/O'Neil/03.flac", "Third", "", "2000");
    for (CMusicFileRec* f : {&a, &b, &c}) EXPECT_EQ(p_->SaveFile(album, *f), f->m_nId);
    EXPECT_NE(a.m_nId, b.m_nId);  // both untitled, two files

    // The second round: the same rows, changed values.
    CMusicArtistData again;
    again.m_sTitle = "O'Neil";
    again.m_sImage = "/music/O'Neil/folder.jpg";
    CMusicAlbumData againAlbum;
    againAlbum.m_sTitle = "Night's End";
    againAlbum.m_sYear = "2000";
    again.m_aAlbums.push_back(&againAlbum);
    EXPECT_EQ(p_->SaveArtist(again), artistId);
    again.m_aAlbums.clear();  // the test owns the album
    EXPECT_EQ(again.m_nId, artist.m_nId);
    EXPECT_EQ(againAlbum.m_nId, album.m_nId);
    CMusicFileRec a2 = file("/music/O'Neil/01.flac", "First", "Jazz", "1999");
    p_->SaveFile(album, a2);
    EXPECT_EQ(a2.m_nId, a.m_nId);

    EXPECT_EQ(Count("select count(*) from music_artists"), 1);
    EXPECT_EQ(Count("select count(*) from music_albums"), 1);
    EXPECT_EQ(Count("select count(*) from music_files"), 3);
    EXPECT_EQ(Count("select count(*) from music_artists where ArtistTitle=? and ArtistImage=?",
                    {"O'Neil", "/music/O'Neil/folder.jpg"}),
              1);
    EXPECT_EQ(Count("select count(*) from music_albums where AlbumYear='2000'"), 1);
    Names tags;
    for (auto q = p_->m_db.Query("select TagType, TagText from music_tags order by TagType, TagText"); !q.AtEnd();
         q.NextRow())
        tags.push_back(std::to_string(q.GetInt(0)) + " " + q.GetText(1));
    EXPECT_EQ(tags, (Names{"1 Jazz", "1 Rock'n'Roll", "2 1999", "2 2000"}));

    // The files read back, ids and times as 64-bit numbers; a stored duration is kept as it is.
    p_->m_db.Execute("update music_files set id=5000000001 where id=?", {static_cast<long long>(c.m_nId)});
    p_->LoadAlbumFiles(album.m_nId);
    ASSERT_EQ(p_->m_aFiles.size(), 3u);
    Names titles;
    for (const CMusicFileRec& f : p_->m_aFiles) {
        titles.push_back(f.m_sTitle);
        EXPECT_EQ(f.m_tTime, 5000000000LL);
        EXPECT_EQ(f.m_nSize, 123);
        EXPECT_EQ(f.m_sDuration, " 3:10");
        EXPECT_EQ(f.m_sArtist, "O'Neil");
    }
    EXPECT_EQ(titles, (Names{"First", "", "Third"}));
    EXPECT_EQ(p_->m_aFiles[2].m_nId, 5000000001LL);

    // A crafted tag is stored as text and changes no other row.
    CMusicFileRec crafted = file("/music/x.flac", "x', FileTitle='owned", "Pop'); DELETE FROM music_files; --", "");
    p_->SaveFile(album, crafted);
    EXPECT_EQ(Count("select count(*) from music_files"), 4);
    EXPECT_EQ(Count("select count(*) from music_files where FileTitle=?", {crafted.m_sTitle}), 1);
    EXPECT_EQ(Count("select count(*) from music_tags where TagText=?", {crafted.m_sGenre}), 1);

    // A save answers the low 32 bits of the row's id; the record keeps the whole id.
    p_->m_db.Execute("update music_artists set id=5000000001 where id=?", {static_cast<long long>(artist.m_nId)});
    CMusicArtistData big;
    big.m_sTitle = "O'Neil";
    EXPECT_EQ(p_->SaveArtist(big), static_cast<int>(5000000001LL - (1LL << 32)));
    EXPECT_EQ(big.m_nId, 5000000001LL);
    // An insert that fails gives id 0 and no other row's: the connection's last inserted id
    // (the crafted file's) would be taken for the album and written over later.
    p_->m_db.Execute("create trigger refuse before insert on music_albums begin select raise(abort, 'no'); end");
    CMusicAlbumData refused;
    refused.m_sTitle = "Never";
    EXPECT_EQ(p_->SaveAlbum(big, refused), 0);
    EXPECT_EQ(refused.m_nId, 0);
    EXPECT_EQ(Count("select count(*) from music_albums"), 1);
}

// Durations come from DiscMeta for files that have none stored: " 2:05" for 125 seconds, a
// shortcut (symbolic link) is asked for its target.
TEST_F(MusicDb, DurationsOfFiles) {
    const std::string music = root_ + "/music";
    plat::makeFolders(music);
    MakeFlac(music + "/Long Track.flac", 125);
    ASSERT_EQ(::symlink((music + "/Long Track.flac").c_str(), (root_ + "/Long.LNK").c_str()), 0);
    struct Case {
        std::string path;
        const char* stored;
        const char* shown;
    };
    const Case cases[] = {
        {music + "/Long Track.flac", "", " 2:05"},
        {root_ + "/Long.LNK", "", " 2:05"},
        {music + "/Long Track.flac", "9:59", "9:59"},
        {root_ + "/missing.flac", "", ""},
    };
    Scan(root_ + "/empty");
    const int64_t artist = AddArtist("A");
    const int64_t album = AddAlbum(artist, "B", "A", "", "");
    Names expected, shown;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string title = std::to_string(i);
        p_->m_db.Execute("insert into music_files (AlbumId, FileFile, FileTitle, FileDuration) values(?, ?, ?, ?)",
                         {static_cast<long long>(album), c.path, title, c.stored});
        expected.push_back(title + " [" + c.shown + "]");
    }
    p_->LoadAlbumFiles(album);
    for (const CMusicFileRec& f : p_->m_aFiles) shown.push_back(f.m_sTitle + " [" + f.m_sDuration + "]");
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, expected);
}

// Tags through DiscMeta: the read keeps what the file lacks, the write changes only what differs.
TEST_F(MusicDb, ReadAndWriteTags) {
    const std::string path = root_ + "/track.flac";
    MakeFlac(path, 1);
    Tag(path, {"artist", "Performer", "albumartist", "Band", "album", "Live", "title", "Song", "date", "2001"});

    std::string artist = "x", album = "x", genre = "kept", title = "x", year = "x";
    p_->ReadTags(path, artist, album, genre, title, year);
    EXPECT_EQ((Names{artist, album, genre, title, year}), (Names{"Band", "Live", "kept", "Song", "2001"}));

    // Nothing differs: the file is not written at all.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const std::string band = "Band", live = "Live", song = "Song", y2001 = "2001";
    p_->WriteTags(path, &band, &live, nullptr, &song, &y2001);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);

    // Only the year and the genre differ: the artist (which would overwrite the performer
    // too) is left as it is.
    const std::string y1999 = "1999", blues = "Blues";
    p_->WriteTags(path, &band, &live, &blues, &song, &y1999);
    EXPECT_EQ(Read(path, {"artist", "albumartist", "album", "title", "genre", "date"}),
              (Names{"Performer", "Band", "Live", "Song", "Blues", "1999"}));

    // Through a shortcut, a changed artist is written to the target.
    ASSERT_EQ(::symlink(path.c_str(), (root_ + "/track.lnk").c_str()), 0);
    const std::string solo = "Solo";
    p_->WriteTags(root_ + "/track.lnk", &solo, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(Read(path, {"artist", "albumartist", "title"}), (Names{"Solo", "Solo", "Song"}));
}

// Renaming the artist at the list cursor renames its albums' and files' artist and retags
// every file; the track edits reach the list's file, its row and its tags.
TEST_F(MusicDb, RenameArtistAndEditTracks) {
    const std::string music = root_ + "/music";
    struct Track {
        const char* artist;
        const char* album;
        const char* file;
    };
    const Track tracks[] = {
        {"Anna", "First", "a1.flac"}, {"Anna", "First", "a2.flac"}, {"Anna", "Second", "a3.flac"},
        {"Zed", "Other", "z1.flac"},
    };
    plat::makeFolders(music);
    MakeFlac(music + "/a1.flac", 1);
    for (const Track& t : tracks) {
        if (std::string(t.file) != "a1.flac") {
            ASSERT_TRUE(plat::copyFile(music + "/a1.flac", music + "/" + t.file));
        }
    }
    for (const Track& t : tracks)
        Tag(music + "/" + t.file, {"artist", t.artist, "album", t.album, "title", t.file, "genre", "Pop"});
    Scan(music);
    ASSERT_EQ(Count("select count(*) from music_files"), 4);

    f_.m_pViewList->m_nCurIndex = 0;
    p_->RenameArtist("   ");
    EXPECT_EQ(Count("select count(*) from music_artists where ArtistTitle='Anna'"), 1);
    p_->RenameArtist("  Anna O'Hara ");
    EXPECT_EQ(p_->GetArtistAt(0)->m_sTitle, "Anna O'Hara");
    EXPECT_EQ(Count("select count(*) from music_artists where ArtistTitle=?", {"Anna O'Hara"}), 1);
    EXPECT_EQ(Count("select count(*) from music_albums where AlbumArtist=?", {"Anna O'Hara"}), 2);
    EXPECT_EQ(Count("select count(*) from music_files where FileArtist=?", {"Anna O'Hara"}), 3);
    for (const Track& t : tracks)
        EXPECT_EQ(Read(music + "/" + t.file, {"artist"}),
                  Names{std::string(t.artist) == "Anna" ? "Anna O'Hara" : "Zed"})
            << t.file;

    // The track edits on the list's file at the cursor.
    p_->m_nListMode = CMusicDataProvider::kFiles;
    const int64_t first = p_->m_db.Query("select id from music_albums where AlbumTitle='First'").GetInt64(0);
    p_->LoadAlbumFiles(first);
    ASSERT_EQ(p_->m_aFiles.size(), 2u);
    f_.m_pViewList->m_nCurIndex = 1;
    const std::string path = p_->m_aFiles[1].m_sFile;
    const int64_t id = p_->m_aFiles[1].m_nId;
    p_->SetTrackTitle(" New Song ");
    p_->SetTrackYear("1987");
    p_->SetTrackGenre("Jazz");
    p_->SetTrackGenre("  ");
    EXPECT_EQ(p_->m_aFiles[1].m_sTitle, "New Song");
    EXPECT_EQ(p_->m_aFiles[1].m_sYear, "1987");
    EXPECT_EQ(p_->m_aFiles[1].m_sGenre, "Jazz");
    EXPECT_EQ(Read(path, {"title", "date", "genre"}), (Names{"New Song", "1987", "Jazz"}));
    EXPECT_EQ(Count("select count(*) from music_files where id=? and FileTitle='New Song' and FileYear='1987' and "
                    "FileGenre='Jazz'",
                    {static_cast<long long>(id)}),
              1);

    // In the details the record on show is edited (the list's cursor is elsewhere) and handed
    // to the frame as its selected record.
    p_->m_nListMode = CMusicDataProvider::kDetails;
    p_->m_bDetailFromSelection = false;
    p_->m_nDetailIndex = 0;
    f_.m_pViewList->m_nCurIndex = 1;
    const std::string shown = p_->m_aFiles[0].m_sFile;
    p_->SetTrackTitle("Shown");
    auto* sel = dynamic_cast<CMusicFileRec*>(f_.m_pSelRecord.get());
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->m_sTitle, "Shown");
    EXPECT_EQ(sel->m_sFile, shown);
    EXPECT_EQ(p_->m_aFiles[0].m_sTitle, "Shown");
    EXPECT_EQ(Read(shown, {"title"}), Names{"Shown"});
    EXPECT_EQ(Read(path, {"title"}), Names{"New Song"});
    EXPECT_EQ(Count("select count(*) from music_files where FileTitle='Shown' and FileFile=?", {shown}), 1);

    // The selected files' list edits the device's selection at the cursor.
    p_->m_nListMode = CMusicDataProvider::kSelFiles;
    ASSERT_NE(p_->m_pDevice, nullptr);
    p_->m_pDevice->RemoveAllFiles();
    p_->m_pDevice->AddFile(p_->m_aFiles[1]);
    p_->m_pDevice->AddFile(p_->m_aFiles[0]);
    f_.m_pViewList->m_nCurIndex = 1;
    p_->SetTrackYear("1975");
    EXPECT_EQ(p_->m_pDevice->GetFileAt(1)->m_sYear, "1975");
    EXPECT_EQ(p_->m_aFiles[1].m_sYear, "1987");
    EXPECT_EQ(Read(shown, {"date"}), Names{"1975"});
    EXPECT_EQ(Read(path, {"date"}), Names{"1987"});

    // The details of a selected file.
    p_->m_nListMode = CMusicDataProvider::kDetails;
    p_->m_bDetailFromSelection = true;
    p_->m_nDetailIndex = 0;
    p_->SetTrackGenre("Soul");
    sel = dynamic_cast<CMusicFileRec*>(f_.m_pSelRecord.get());
    ASSERT_NE(sel, nullptr);
    EXPECT_EQ(sel->m_sFile, path);
    EXPECT_EQ(sel->m_sGenre, "Soul");
    EXPECT_EQ(Read(path, {"genre"}), Names{"Soul"});
    EXPECT_EQ(Count("select count(*) from music_files where FileGenre='Soul' and FileFile=?", {path}), 1);

    // A statement that fails ends the rename there: what ran before it stands and the kept
    // tables are not dropped.
    p_->m_db.Execute("create trigger refuse before update on music_artists begin select raise(abort, 'no'); end");
    Reset();
    ASSERT_EQ(p_->LoadArtistWindow(0), 2);
    f_.m_pViewList->m_nCurIndex = 1;
    ASSERT_EQ(p_->GetArtistAt(1)->m_sTitle, "Zed");
    p_->RenameArtist("Zoe");
    EXPECT_EQ(Count("select count(*) from music_albums where AlbumArtist='Zoe'"), 1);
    EXPECT_EQ(Read(music + "/z1.flac", {"artist"}), Names{"Zoe"});
    EXPECT_EQ(Count("select count(*) from music_artists where ArtistTitle='Zed'"), 1);
    EXPECT_NO_THROW(EXPECT_EQ(p_->m_tblArtists.NumRows(), 2));
}

}  // namespace
