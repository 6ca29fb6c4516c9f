// The music records as the views show them: file names, play and queue states, the disc copy,
// the album and artist texts with their information values and kept results, the pictures
// with who owns them, the archive form of a file, the lists' ownership, and the provider's
// page variables, pick-list choices and remembered browse position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "design/templates.h"
#include "musicrecords_frame.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"

using musicrec_test::MusicFrame;
using musicrec_test::Track;

namespace {

// The provider's current device with these files; playing names the file it plays.
void Queue(CMusicDataProvider* p, const std::vector<std::string>& files, const std::string& playing = {}) {
    ASSERT_NE(p->m_pDevice, nullptr);
    p->m_pDevice->RemoveAllFiles();
    for (const std::string& f : files) p->m_pDevice->AddFile(Track(f));
    p->m_pDevice->m_sPlaying = playing;
}

// An album information text with a review and two tracks, the second without a length.
const char* const kAlbumInfo =
    "<Album><Review>Warm and loud</Review><Label>Blue Note</Label>"
    "<Tracks><Track><Title>One</Title><Len>1:00</Len></Track><Track><Title>Two</Title></Track></Tracks></Album>";

}  // namespace

// --- music files ---------------------------------------------------------------------------------

// Without a title a file shows its bare name, whichever separator its path uses.
TEST(MusicRecords, FileNameShowsWithEitherSeparator) {
    MusicFrame f;
    struct Case {
        const char* path;
        const char* title;
        const char* shown;
    } cases[] = {
        {"D:\\Music\\Song.mp3", "", "Song"},
        {"D:/Music/Song.mp3", "", "Song"},
        {"/home/ann/Música/Song.live.flac", "", "Song.live"},
        {"C:\\Old/Dir\\Song.mp3", "", "Song"},  // the last "\" counts
        {"Tune", "", "Tune"},
        {"/srv/music/Song.mp3", "Real Title", "Real Title"},
        {"CD:D:\\Track03", "", "Track03"},
    };
    for (const Case& c : cases) {
        CMusicFileRec r = Track(c.path, c.title);
        EXPECT_EQ(r.FormatText("[%filename%]", 0), c.shown) << c.path;
        EXPECT_EQ(FormatTemplate(r, "<[%filename%]>", 0), std::string("<") + c.shown + ">") << c.path;
    }
}

// Tag values, times and the play state; "[%pausestate%]" is 1 only while paused.
TEST(MusicRecords, FileValuesAndPlayState) {
    MusicFrame f;
    CMusicFileRec r = Track("/m/a.mp3", "A");
    r.m_sArtist = "Ann";
    r.m_sAlbum = "Blue";
    r.m_sDuration = "3:07";
    r.m_sPosition = "1:02";
    r.m_sTotal = "3:07";
    r.m_sYear = "1999";
    r.m_sGenre = "Jazz";
    r.m_nBarTotal = 187;
    r.m_nBarCurrent = 62;
    EXPECT_EQ(r.FormatText("[%artist%]|[%album%]|[%duration%]|[%position%]|[%total%]|[%year%]|[%genre%]", 0),
              "Ann|Blue|3:07|1:02|3:07|1999|Jazz");
    EXPECT_EQ(r.FormatText("[%barcurrent%]/[%bartotal%]", 0), "62/187");
    struct Case {
        int status;
        const char* text;
    } cases[] = {{1, "1:0"}, {2, "2:1"}, {3, "3:0"}, {0, "0:0"}, {4, "4:0"}};
    for (const Case& c : cases) {
        r.m_nPlayStatus = c.status;
        EXPECT_EQ(r.FormatText("[%playstatus%]:[%pausestate%]", 0), c.text) << c.status;
    }
    // A new record is stopped; a block around a value left empty disappears.
    CMusicFileRec fresh;
    EXPECT_EQ(fresh.FormatText("[%playstatus%]{ by [%artist%]}", 0), "3");
    // A variable the record does not know stays for the painter.
    EXPECT_EQ(fresh.FormatText("[%nosuch%]", 0), "[%nosuch%]");
    // A template its caller marked already (as the painter does) is marked again and resolved
    // by the record; a variable the record does not know keeps its block for the painter.
    std::string marked = "[%artist%]{ - [%album%]}{ from [%nosuch%]}";
    MarkTemplateVariables(marked);
    r.m_sAlbum.clear();
    EXPECT_EQ(r.FormatText(marked, 0), "Ann from [%nosuch%]");
    r.m_sAlbum = "Blue";
    EXPECT_EQ(FormatTemplate(r, "[%artist%]{ - [%album%]}{ from [%nosuch%]}", 0), "Ann - Blue from [%nosuch%]");
}

// Track and picture counters come from the provider: the position of the playing file in
// the current device's selection (empty for a selection of one) and the cover results.
TEST(MusicRecords, TrackAndPictureCounters) {
    MusicFrame f;
    CMusicFileRec r = Track("/m/b.mp3");
    const char* const templ = "[%curtrack%]/[%numtracks%]{ ([%curtrack%] of [%numtracks%])}";
    struct Case {
        std::vector<std::string> files;
        std::string playing;
        const char* text;
    } cases[] = {
        {{}, "", "/"},
        {{"/m/b.mp3"}, "/m/b.mp3", "/"},  // exactly one file: no counters
        {{"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}, "/m/b.mp3", "2/3 (2 of 3)"},
        {{"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}, "/m/c.mp3", "3/3 (3 of 3)"},
        {{"/m/a.mp3", "/m/b.mp3"}, "/m/a.mp3", "1/2 (1 of 2)"},
    };
    for (const Case& c : cases) {
        Queue(f.music, c.files, c.playing);
        EXPECT_EQ(r.FormatText(templ, 0), c.text) << c.files.size() << " " << c.playing;
    }

    f->m_nCoverCount = 0;
    f->m_nCoverIndex = 2;
    EXPECT_EQ(r.FormatText("[%curimage%]|[%numimages%]", 0), "|");
    f->m_nCoverCount = 4;
    EXPECT_EQ(r.FormatText("[%curimage%]|[%numimages%]", 0), "3|4");
}

// The selection mark: 0 while the file is copied from the disc (its progress shows), 2 for
// the file the now-playing view plays, 1 for a queued file in queue mode, else 0.
TEST(MusicRecords, SelectionStatusAndCopyProgress) {
    MusicFrame f;
    const std::string path = "/m/track.mp3";
    CMusicFileRec r = Track(path);
    Queue(f.music, {"/m/other.mp3", path});

    struct Case {
        const char* what;
        bool queueMode;
        bool inSelection;
        const char* nowPlaying;  // null: no view window
        const char* copy;
        const char* text;
    } cases[] = {
        {"browsing", false, true, nullptr, "", "0|"},
        {"queued in queue mode", true, true, nullptr, "", "1|"},
        {"not queued", true, false, nullptr, "", "0|"},
        {"playing", false, false, "/m/track.mp3", "", "2|"},
        {"playing and queued", true, true, "/m/track.mp3", "", "2|"},
        {"another file plays", true, true, "/m/other.mp3", "", "1|"},
        {"being copied", true, true, "/m/track.mp3", "45%", "0|45%"},
    };
    for (const Case& c : cases) {
        f->m_bQueueMode = c.queueMode;
        Queue(f.music, c.inSelection ? std::vector<std::string>{"/m/other.mp3", path}
                                     : std::vector<std::string>{"/m/other.mp3"});
        f.frame.m_pMusicView.reset();
        if (c.nowPlaying) f.NowPlaying(c.nowPlaying);
        f->m_aDiscTracks.clear();
        if (*c.copy) {
            f->m_aDiscTracks.push_back(Track("/m/other.mp3"));
            f->m_aDiscTracks.back().m_sCopyPerc = "99%";
            f->m_aDiscTracks.push_back(Track(path));
            f->m_aDiscTracks.back().m_sCopyPerc = c.copy;
            f->m_aDiscTracks.push_back(Track(path));  // only the first entry of the path counts
            f->m_aDiscTracks.back().m_sCopyPerc = "7%";
        }
        EXPECT_EQ(r.FormatText("[%selstatus%]|[%copyperc%]", 0), c.text) << c.what;
    }

    // A view whose window is gone is not the now-playing view.
    f->m_aDiscTracks.clear();
    f->m_bQueueMode = false;
    f.frame.m_pMusicView = std::make_unique<CMusicView>();
    f.frame.m_pMusicView->m_rFile.m_sFile = path;
    EXPECT_EQ(r.FormatText("[%selstatus%]", 0), "0");
}

// Copies carry every field; a copy held by a device's selection is its own.
TEST(MusicRecords, CopiesCarryEveryField) {
    CMusicFileRec a;
    a.m_sFile = "f";
    a.m_sTitle = "t";
    a.m_nSize = 11;
    a.m_tTime = 1LL << 40;
    a.m_sData = "d";
    a.m_nId = 1LL << 35;
    a.m_sImage = "i";
    a.m_sArtist = "ar";
    a.m_sAlbum = "al";
    a.m_sCopyPerc = "c";
    a.m_sGenre = "g";
    a.m_sYear = "y";
    a.m_sDuration = "du";
    a.m_sDrive = "dr";
    a.m_sPosition = "p";
    a.m_sTotal = "to";
    a.m_nBarTotal = 5;
    a.m_nBarCurrent = 6;
    a.m_nPlayStatus = 2;
    auto fields = [](const CMusicFileRec& r) {
        return plat::strprintf("%s|%s|%d|%lld|%s|%lld|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%d|%d|%d", r.m_sFile.c_str(),
                               r.m_sTitle.c_str(), r.m_nSize, static_cast<long long>(r.m_tTime), r.m_sData.c_str(),
                               static_cast<long long>(r.m_nId), r.m_sImage.c_str(), r.m_sArtist.c_str(),
                               r.m_sAlbum.c_str(), r.m_sCopyPerc.c_str(), r.m_sGenre.c_str(), r.m_sYear.c_str(),
                               r.m_sDuration.c_str(), r.m_sDrive.c_str(), r.m_sPosition.c_str(), r.m_sTotal.c_str(),
                               r.m_nBarTotal, r.m_nBarCurrent, r.m_nPlayStatus);
    };
    const CMusicFileRec copied(a);
    CMusicFileRec assigned;
    assigned = a;
    EXPECT_EQ(fields(copied), fields(a));
    EXPECT_EQ(fields(assigned), fields(a));

    const CMusicFileRec fresh;
    EXPECT_EQ(fields(fresh), "||0|0||0|||||||||||0|0|3");

    CDeviceRec device("out", "Out");
    ASSERT_EQ(device.AddFile(a), 0);
    a.m_sTitle = "changed";
    EXPECT_EQ(device.GetFileAt(0)->m_sTitle, "t");
}

// The archive form: ten items in order, strings with their length byte, the time's low 32
// bits first; the title is not part of it, so a record read back shows its file name.
TEST(MusicRecords, ArchiveFormOfAFile) {
    MusicFrame f;
    CMusicFileRec r = Track("D:\\M\\Song.mp3", "Not stored");
    r.m_nSize = 300;
    r.m_tTime = 0x0000000100000002LL;
    r.m_sData = "x";
    r.m_sArtist = "Ann";
    r.m_sAlbum = "B";
    r.m_sGenre = "Pop";
    r.m_sYear = "1999";
    r.m_sDuration = "2:05";
    r.m_nId = 77;
    r.m_sDrive = "D:\\";
    std::string bytes;
    {
        ndx::CArchiveWriter ar(bytes);
        r.Store(ar);
    }
    const std::string golden = std::string("\x0D" "D:\\M\\Song.mp3", 14) +
                               std::string("\x2C\x01\x00\x00", 4) +                  // size 300
                               std::string("\x02\x00\x00\x00\x01\x00\x00\x00", 8) +  // time, low half first
                               std::string("\x01x", 2) +                             // data
                               std::string("\x00", 1) +                              // no picture
                               std::string("\x03" "Ann", 4) + std::string("\x01" "B", 2) +
                               std::string("\x03" "Pop", 4) + std::string("\x04" "1999", 5) +
                               std::string("\x04" "2:05", 5);
    EXPECT_EQ(bytes, golden);

    CMusicFileRec back;
    back.m_sTitle = "left over";
    {
        ndx::CArchiveReader ar(bytes);
        back.Load(ar);
        EXPECT_TRUE(ar.Ok());
        EXPECT_TRUE(ar.AtEnd());
    }
    EXPECT_EQ(back.m_sFile, r.m_sFile);
    EXPECT_EQ(back.m_nSize, 300);
    EXPECT_EQ(back.m_tTime, r.m_tTime);
    EXPECT_EQ(back.FormatText("[%filename%]|[%artist%]|[%album%]|[%genre%]|[%year%]|[%duration%]", 0),
              "Song|Ann|B|Pop|1999|2:05");
    EXPECT_EQ(back.m_sData, "x");
    EXPECT_TRUE(back.m_sTitle.empty());
    EXPECT_EQ(back.m_nId, 0);  // not stored either

    // A long text takes the long length form and comes back whole; so does a negative size.
    CMusicFileRec big = Track(std::string(300, 'p'));
    big.m_sData = std::string(70000, 'd');
    big.m_nSize = -1;
    std::string more;
    {
        ndx::CArchiveWriter ar(more);
        big.Store(ar);
    }
    EXPECT_EQ(static_cast<unsigned char>(more[0]), 0xFF);
    CMusicFileRec bigBack;
    {
        ndx::CArchiveReader ar(more);
        bigBack.Load(ar);
        EXPECT_TRUE(ar.Ok());
    }
    EXPECT_EQ(bigBack.m_sFile, big.m_sFile);
    EXPECT_EQ(bigBack.m_sData, big.m_sData);
    EXPECT_EQ(bigBack.m_nSize, -1);

    // A cut archive fails and leaves the record as it was.
    for (size_t cut : {size_t{0}, size_t{5}, size_t{20}, golden.size() - 1}) {
        CMusicFileRec kept = Track("/kept.mp3", "Kept");
        ndx::CArchiveReader ar(std::string_view(golden).substr(0, cut));
        kept.Load(ar);
        EXPECT_FALSE(ar.Ok()) << cut;
        EXPECT_EQ(kept.m_sFile, "/kept.mp3") << cut;
        EXPECT_EQ(kept.m_sTitle, "Kept") << cut;
    }
}

// --- lists ---------------------------------------------------------------------------------------

namespace {

int g_deletedArtists = 0;
int g_deletedAlbums = 0;

struct CountedArtist : CMusicArtistData {
    ~CountedArtist() override { ++g_deletedArtists; }
};
struct CountedAlbum : CMusicAlbumData {
    ~CountedAlbum() override { ++g_deletedAlbums; }
};

}  // namespace

// The lists delete exactly the records they own; the disc's artist and album are left alone.
TEST(MusicRecords, ListsDeleteOnlyTheirOwnRecords) {
    g_deletedArtists = g_deletedAlbums = 0;
    CountedArtist discArtist;
    discArtist.m_bListOwned = false;
    CountedAlbum discAlbum;
    discAlbum.m_bListOwned = false;
    {
        CMusicArray artists;
        artists.push_back(new CountedArtist);
        artists.push_back(&discArtist);
        artists.push_back(nullptr);
        auto* withAlbums = new CountedArtist;
        withAlbums->m_aAlbums.push_back(new CountedAlbum);
        withAlbums->m_aAlbums.push_back(&discAlbum);
        withAlbums->m_aTags.push_back(std::make_unique<CTagVal2>(CTagVal2{"Genre", {"Jazz", "Blues"}}));
        artists.push_back(withAlbums);
        artists.DeleteAll();
        EXPECT_TRUE(artists.empty());
        EXPECT_EQ(g_deletedArtists, 2);
        EXPECT_EQ(g_deletedAlbums, 1);

        artists.push_back(new CountedArtist);
        artists.push_back(&discArtist);
    }  // the list's end deletes as DeleteAll does
    EXPECT_EQ(g_deletedArtists, 3);
    {
        CMusicAlbumArray albums;
        albums.push_back(new CountedAlbum);
        albums.push_back(&discAlbum);
        albums.push_back(new CountedAlbum);
    }
    EXPECT_EQ(g_deletedAlbums, 3);
    discAlbum.m_sTitle = "still here";
    discArtist.m_sTitle = "still here";
}

// --- albums and artists --------------------------------------------------------------------------

// Album texts: the album's own values, the provider's data type and filter, and values of
// the information text; the result is kept for the template until another one comes.
TEST(MusicRecords, AlbumTextsAndTheirKeptResult) {
    MusicFrame f;
    f->m_sDataType = "Albums";
    f->m_sFilterDesc = "Genre";
    f->m_sFilterValue = "";
    CMusicAlbumData album;
    album.m_sTitle = "Blue";
    album.m_sArtist = "Ann";
    album.m_sData = kAlbumInfo;
    const std::string all = f.frame.Translate("@All");
    ASSERT_FALSE(all.empty());

    const char* const templ = "[%album%] by [%artist%] ([%_music_data_type_%], [%filter_name%]: [%filter_value%])";
    EXPECT_EQ(album.FormatText(templ, 0), "Blue by Ann (Albums, Genre: " + all + ")");
    EXPECT_EQ(album.m_sLastTemplate, templ);

    // The same template gives the kept text, whatever changed since.
    album.m_sTitle = "Green";
    f->m_sFilterValue = "Jazz";
    EXPECT_EQ(album.FormatText(templ, 0), "Blue by Ann (Albums, Genre: " + all + ")");
    // Another template is expanded afresh, and then the first one is too.
    EXPECT_EQ(album.FormatText("[%album%]", 0), "Green");
    EXPECT_EQ(album.FormatText(templ, 0), "Green by Ann (Albums, Genre: Jazz)");

    // Information values, a block around a missing one, and a line per listed node.
    EXPECT_EQ(album.FormatText("[%Review%]{ on [%Label%]}{ ([%Studio%])}", 0), "Warm and loud on Blue Note");
    EXPECT_EQ(album.FormatText("[%Tracks/Track[%Title%] ([%Len%])%]", 0), "One (1:00)\r\nTwo ()");
    EXPECT_EQ(FormatTemplate(album, "<[%title%]>", 0), "<Green>");
    // An empty result is not kept: it is made again next time.
    album.m_sData.clear();
    EXPECT_EQ(album.FormatText("[%Review%]", 0), "");
    album.m_sData = kAlbumInfo;
    EXPECT_EQ(album.FormatText("[%Review%]", 0), "Warm and loud");
    // A variable that never closes ends the look-ups; the text is kept as it stands.
    EXPECT_EQ(album.FormatText("[%album%] [%Review", 0), "Green [%Review");
    // A template that comes marked already is marked again and resolved here: the caller's
    // own marks then hold the finished text, and the painter's pass leaves it as it is.
    std::string marked = "[%album%]{ on [%Label%]}{ ([%Studio%])}.";
    MarkTemplateVariables(marked);
    EXPECT_EQ(album.FormatText(marked, 0), "Green on Blue Note.");
    EXPECT_EQ(FormatTemplate(album, "[%album%]{ on [%Label%]}{ ([%Studio%])}!", 0), "Green on Blue Note!");
}

TEST(MusicRecords, ArtistTexts) {
    MusicFrame f;
    f->m_sFilterDesc = "Year";
    f->m_sFilterValue = "1999";
    CMusicArtistData artist;
    artist.m_sTitle = "Ann";
    artist.m_sData = "<Artist><Born>1950</Born></Artist>";
    EXPECT_EQ(artist.FormatText("[%artist%] [%title%] {*[%Born%]} [%filter_name%]=[%filter_value%]", 0),
              "Ann Ann *1950 Year=1999");
    CMusicArtistData disc;
    disc.m_sTitle = "Live";
    disc.m_sDrive = "/dev/sr0";
    EXPECT_EQ(disc.FormatText("[%title%]|[%artist%]", 0), "CD Live|Live");
}

// Information values: "title" in any case, single elements, listed nodes with and without a
// line template; a text that is not XML has only its title.
TEST(MusicRecords, InformationValues) {
    MusicFrame f;
    CMusicAlbumData album;
    album.m_sTitle = "Blue";
    album.m_sData = kAlbumInfo;
    struct Case {
        const char* name;
        const char* value;
    } cases[] = {
        {"title", "Blue"},
        {"TiTlE", "Blue"},
        {"Review", "Warm and loud"},
        {"Missing", ""},
        {"Tracks/Track/Title", "One\r\nTwo"},
        {"Tracks/Track", "One1:00\r\nTwo"},
        {"Tracks/Track^s[%Title%]: [%Len%]  ", "One: 1:00\r\nTwo: "},
        {"Tracks/Track^s[%Artist%]|[%Label%]", "|\r\n|"},
        // Nodes without children: the template without its placeholders, once per node.
        {"Tracks/Track/Title^s[%Title%]<[%Len%]>", "<>\r\n<>"},
        // A "[%" without a later "%]" is kept and the line still ends.
        {"Tracks/Track^s[%Title%] [%Len", "One [%Len\r\nTwo [%Len"},
        {"Tracks/Track^s[%Title%]%] [%", "One%] [%\r\nTwo%] [%"},
        {"Nothing/Here", ""},
        {"Tracks/Track[", ""},  // not a path the document takes
    };
    for (const Case& c : cases) EXPECT_EQ(album.GetInfoValue(c.name), c.value) << c.name;

    // The text is read at every call into the one document the record keeps.
    const plat::xml::Document* doc = album.m_pInfoDoc.get();
    ASSERT_NE(doc, nullptr);
    album.m_sData = "<Album><Review>Cold</Review></Album>";
    EXPECT_EQ(album.GetInfoValue("Review"), "Cold");
    EXPECT_EQ(album.m_pInfoDoc.get(), doc);

    for (const char* bad : {"not xml at all", "<Album><Review>open", ""}) {
        album.m_sData = bad;
        for (const Case& c : cases)
            EXPECT_EQ(album.GetInfoValue(c.name), plat::iequals(c.name, "title") ? "Blue" : "") << bad << " " << c.name;
    }

    // An information text from a file's tags is not trusted: no external entity is read.
    const std::string secret = f.Path("secret.txt");
    ASSERT_TRUE(plat::writeFileAtomic(secret, "TOPSECRET"));
    album.m_sData = "<!DOCTYPE Album [<!ENTITY x SYSTEM \"file://" + secret +
                    "\">]><Album><Review>a&x;b</Review></Album>";
    EXPECT_EQ(album.GetInfoValue("Review").find("TOPSECRET"), std::string::npos);
    EXPECT_EQ(album.FormatText("[%Review%]", 0).find("TOPSECRET"), std::string::npos);

    CMusicArtistData artist;
    artist.m_sTitle = "Ann";
    EXPECT_EQ(artist.GetInfoValue("title"), "Ann");
    artist.m_sDrive = "/dev/sr0";
    EXPECT_EQ(artist.GetInfoValue("Title"), "CD Ann");
    artist.m_sData = "<Artist><Origin>Oslo</Origin></Artist>";
    EXPECT_EQ(artist.GetInfoValue("Origin"), "Oslo");
}

// --- pictures ------------------------------------------------------------------------------------

// Who owns a picture: the frame's cache (kept), the caller (a private copy), or the
// provider (the disc picture, kept).
TEST(MusicRecords, PicturesAndWhoOwnsThem) {
    MusicFrame f;
    const std::string cover = f.Picture("covers/blue.png", 8, 6);
    const std::string other = f.Picture("covers/results.png", 5, 5);
    ASSERT_FALSE(cover.empty());
    ASSERT_FALSE(other.empty());
    const auto cached = f.frame.GetSharedImage(cover, false);
    ASSERT_TRUE(cached);
    auto disc = std::make_shared<plat::Image>(20, 20);

    auto ask = [](_CDataRec& rec, std::string_view name = "[%image%]") {
        bool kept = true;  // as the painter sets it
        auto pic = rec.GetImage(name, {}, 96, kept);
        return std::make_pair(pic, kept);
    };

    // Albums.
    CMusicAlbumData album;
    EXPECT_EQ(ask(album).first, nullptr);
    album.m_sImage = cover;
    EXPECT_EQ(ask(album, "[%other%]").first, nullptr);
    auto [shared, kept] = ask(album);
    EXPECT_EQ(shared.get(), cached.get());
    EXPECT_TRUE(kept);
    album.m_sPrivate = "1";
    auto [own, ownKept] = ask(album);
    ASSERT_TRUE(own);
    EXPECT_NE(own.get(), cached.get());
    EXPECT_EQ(own->width(), 8);
    EXPECT_FALSE(ownKept);
    f->m_pDiscAlbum = &album;
    f->m_pDiscImage = disc;
    auto [discPic, discKept] = ask(album);
    EXPECT_EQ(discPic.get(), disc.get());
    EXPECT_TRUE(discKept);
    f->m_pDiscImage.reset();
    EXPECT_FALSE(ask(album).second);  // no disc picture: the private copy
    f->m_pDiscAlbum = nullptr;
    album.m_sImage = f.Path("covers/missing.png");
    EXPECT_EQ(ask(album).first, nullptr);

    // Artists.
    CMusicArtistData artist;
    EXPECT_EQ(ask(artist).first, nullptr);
    artist.m_sImage = cover;
    EXPECT_EQ(ask(artist).first.get(), cached.get());
    artist.m_sDrive = "/dev/sr0";
    auto [artistOwn, artistKept] = ask(artist);
    ASSERT_TRUE(artistOwn);
    EXPECT_NE(artistOwn.get(), cached.get());
    EXPECT_FALSE(artistKept);
    f->m_pDiscArtist = &artist;
    f->m_pDiscImage = disc;
    EXPECT_EQ(ask(artist), std::make_pair(std::shared_ptr<const plat::Image>(disc), true));
    f->m_pDiscArtist = nullptr;

    // Files: the cover results' file in list mode 4, the disc picture for a disc track.
    CMusicFileRec file = Track("/m/a.mp3");
    EXPECT_EQ(ask(file).first, nullptr);
    file.m_sImage = cover;
    EXPECT_EQ(ask(file), std::make_pair(cached, true));
    f->m_nListMode = CMusicDataProvider::kArtRes;
    f->m_sCoverFile = other;
    auto [result, resultKept] = ask(file);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width(), 5);
    EXPECT_FALSE(resultKept);
    CMusicFileRec noImage = Track("/m/b.mp3");
    EXPECT_TRUE(ask(noImage).first);  // the result's picture whatever the file has
    f->m_nListMode = CMusicDataProvider::kFiles;
    file.m_sDrive = "/dev/sr0";
    EXPECT_EQ(ask(file), std::make_pair(std::shared_ptr<const plat::Image>(disc), true));
    f->m_pDiscImage.reset();
    auto [trackOwn, trackKept] = ask(file);
    ASSERT_TRUE(trackOwn);
    EXPECT_NE(trackOwn.get(), cached.get());
    EXPECT_FALSE(trackKept);

    // The wanted width (96 above, 0 from the painter) is a drawing hint: a picture the
    // cache does not hold yet is read at once and kept there at its own size.
    const std::string fresh = f.Picture("covers/fresh.png", 7, 3);
    ASSERT_FALSE(f.frame.HoldsCachedImage(fresh));
    for (const int width : {0, 320}) {
        CMusicArtistData later;
        later.m_sImage = fresh;
        bool laterKept = false;
        const auto pic = later.GetImage("[%image%]", {}, width, laterKept);
        ASSERT_TRUE(pic) << width;
        EXPECT_EQ(pic->width(), 7);
        EXPECT_TRUE(laterKept);
        EXPECT_EQ(pic.get(), f.frame.GetSharedImage(fresh, false).get());
    }
}

// --- provider ------------------------------------------------------------------------------------

TEST(MusicProviderDisplay, PageVariables) {
    MusicFrame f;
    f->m_sFilterDesc = "Genre";
    f->m_sFilterValue = "";
    f->m_sCatalog = "Vinyl rips";
    ASSERT_NE(f->m_pDevice, nullptr);
    f->m_pDevice->m_sDisplayName = "Kitchen";
    const char* const templ = "[%filter_name%]: [%filter_value%] in [%catalog_name%] on [%device_name%] [%other%]";
    EXPECT_EQ(f->FormatText(templ, nullptr),
              "Genre: " + f.frame.Translate("@All") + " in Vinyl rips on Kitchen [%other%]");
    f->m_sFilterValue = "Rock & Roll";
    EXPECT_EQ(f->FormatText(templ, nullptr), "Genre: Rock & Roll in Vinyl rips on Kitchen [%other%]");
    EXPECT_EQ(f->FormatText("plain", nullptr), "plain");
}

TEST(MusicProviderDisplay, PickListChoices) {
    MusicFrame f;
    CDeviceRec* d = f->m_pDevice;
    ASSERT_NE(d, nullptr);
    d->SetRepeat(false);
    d->SetShuffle(false);
    d->m_nState = 3;
    f->m_sFilterKind = "_music_flt_year_";
    f->m_bArtistView = false;
    f->m_bSortByArtist = true;
    f->m_bQueueMode = false;
    struct Case {
        const char* func;
        const char* id;
    } before[] = {
        {"_music_repeat_", "_music_repeat_no_"},
        {"_music_shuffle_", "_music_shuffle_no_"},
        {"_music_flt_type_", "_music_flt_year_"},
        {"_music_data_type_", "_music_data_albums_artists_"},
        {"_music_play_mode_", "_music_playing_"},
        {"_music_sel_type_", "_music_sel_play_"},
        {"_music_cddrivefuncs_", ""},
        {"_movie_sort_", ""},
    };
    for (const Case& c : before) EXPECT_EQ(f->GetPickListId(c.func), c.id) << c.func;

    d->SetRepeat(true);
    d->SetShuffle(true);
    f->m_bSortByArtist = false;
    f->m_bQueueMode = true;
    EXPECT_EQ(f->GetPickListId("_music_repeat_"), "_music_repeat_yes_");
    EXPECT_EQ(f->GetPickListId("_music_shuffle_"), "_music_shuffle_yes_");
    EXPECT_EQ(f->GetPickListId("_music_data_type_"), "_music_data_albums_all_");
    EXPECT_EQ(f->GetPickListId("_music_sel_type_"), "_music_sel_queue_");
    f->m_bArtistView = true;
    EXPECT_EQ(f->GetPickListId("_music_data_type_"), "_music_data_artists_");

    // Pause is offered only while the now-playing view exists and the device plays.
    struct PlayCase {
        bool view;
        int state;
        const char* id;
    } play[] = {{false, 1, "_music_playing_"}, {true, 1, "_music_paused_"}, {true, 2, "_music_playing_"},
                {true, 3, "_music_playing_"}};
    for (const PlayCase& c : play) {
        f.frame.m_pMusicView.reset();
        if (c.view) f.NowPlaying("/m/a.mp3");
        d->m_nState = c.state;
        EXPECT_EQ(f->GetPickListId("_music_play_mode_"), c.id) << c.view << " " << c.state;
    }
}

// The remembered browse position in the profile's "Settings": read at construction, written
// back with the flags as 0 or 1.
TEST(MusicProviderDisplay, BrowseSettings) {
    MusicFrame f;
    plat::Profile& p = plat::appProfile();
    auto forget = [&] {
        for (const char* v : {"MusicCatIndex", "MusicFilterName", "MusicFilterDesc", "MusicFilterVal",
                              "MusicArtistView", "MusicSortArtist", "MusicDataRow", "MusicDataCol", "MusicRowIndex"})
            p.deleteEntry("Settings", v);
    };
    forget();

    // Nothing stored: a new provider has the defaults.
    {
        CMusicDataProvider fresh;
        EXPECT_EQ(fresh.m_nCatalog, -1);
        EXPECT_EQ(fresh.m_sFilterKind, "_music_flt_genre_");
        EXPECT_EQ(fresh.m_sFilterDesc, "Genre");  // the provider's own caption
        EXPECT_EQ(fresh.m_sFilterValue, "");
        EXPECT_FALSE(fresh.m_bArtistView);
        EXPECT_TRUE(fresh.m_bSortByArtist);
        EXPECT_EQ(fresh.m_nDataRow + fresh.m_nDataCol + fresh.m_nRowIndex, 0);
    }
    forget();  // what the provider wrote as it went
    // ... and a provider that holds values keeps them.
    f->m_nCatalog = 4;
    f->m_sFilterKind = "_music_flt_year_";
    f->m_sFilterDesc = "Year";
    f->m_sFilterValue = "1999";
    f->m_bArtistView = true;
    f->m_bSortByArtist = false;
    f->m_nDataRow = 2;
    f->m_nDataCol = 1;
    f->m_nRowIndex = 9;
    f->LoadBrowseSettings();
    EXPECT_EQ(f->m_nCatalog, 4);
    EXPECT_EQ(f.frame.m_nMusicCatIndex, -1);  // the frame's own stays
    EXPECT_EQ(f->m_sFilterKind, "_music_flt_year_");
    EXPECT_EQ(f->m_sFilterDesc, "Year");
    EXPECT_EQ(f->m_sFilterValue, "1999");
    EXPECT_TRUE(f->m_bArtistView);
    EXPECT_FALSE(f->m_bSortByArtist);
    EXPECT_EQ(f->m_nDataRow, 2);
    EXPECT_EQ(f->m_nDataCol, 1);
    EXPECT_EQ(f->m_nRowIndex, 9);

    ASSERT_TRUE(p.writeInt("Settings", "MusicCatIndex", 2));
    ASSERT_TRUE(p.writeString("Settings", "MusicFilterName", ""));  // reads as the genre filter
    ASSERT_TRUE(p.writeString("Settings", "MusicFilterDesc", "Year"));
    ASSERT_TRUE(p.writeString("Settings", "MusicFilterVal", "It's 1999"));
    ASSERT_TRUE(p.writeInt("Settings", "MusicArtistView", 1));
    ASSERT_TRUE(p.writeInt("Settings", "MusicSortArtist", 0));
    ASSERT_TRUE(p.writeInt("Settings", "MusicDataRow", 12));
    ASSERT_TRUE(p.writeInt("Settings", "MusicDataCol", 3));
    ASSERT_TRUE(p.writeInt("Settings", "MusicRowIndex", 40));
    CMusicDataProvider second;  // reads them as it is made
    EXPECT_EQ(second.m_nCatalog, 2);
    EXPECT_EQ(f.frame.m_nMusicCatIndex, -1);  // the frame keeps its remembered index
    EXPECT_EQ(second.m_sFilterKind, "_music_flt_genre_");
    EXPECT_EQ(second.m_sFilterDesc, "Year");
    EXPECT_EQ(second.m_sFilterValue, "It's 1999");
    EXPECT_TRUE(second.m_bArtistView);
    EXPECT_FALSE(second.m_bSortByArtist);
    EXPECT_EQ(second.m_nDataRow, 12);
    EXPECT_EQ(second.m_nDataCol, 3);
    EXPECT_EQ(second.m_nRowIndex, 40);

    second.m_sFilterKind = "_music_flt_artist_";
    second.m_sFilterValue = "";
    second.m_bSortByArtist = true;
    second.m_nRowIndex = 7;
    f.frame.m_nMusicCatIndex = 1;
    second.SaveBrowseSettings();
    EXPECT_EQ(p.getInt("Settings", "MusicCatIndex", -9), 1);
    EXPECT_EQ(p.getString("Settings", "MusicFilterName", ""), "_music_flt_artist_");
    EXPECT_EQ(p.getString("Settings", "MusicFilterDesc", ""), "Year");
    EXPECT_EQ(p.getString("Settings", "MusicFilterVal", "x"), "");
    EXPECT_EQ(p.getInt("Settings", "MusicArtistView", -9), 1);
    EXPECT_EQ(p.getInt("Settings", "MusicSortArtist", -9), 1);
    EXPECT_EQ(p.getInt("Settings", "MusicDataRow", -9), 12);
    EXPECT_EQ(p.getInt("Settings", "MusicDataCol", -9), 3);
    EXPECT_EQ(p.getInt("Settings", "MusicRowIndex", -9), 7);
    // The two switches are on only when they hold 1.
    ASSERT_TRUE(p.writeInt("Settings", "MusicArtistView", 5));
    ASSERT_TRUE(p.writeInt("Settings", "MusicSortArtist", -1));
    CMusicDataProvider third;
    EXPECT_FALSE(third.m_bArtistView);
    EXPECT_FALSE(third.m_bSortByArtist);
}
