// The music library's audio disc over DiscMeta's virtual cd drives (cue and bin images made
// here): the disc records, the disc lookup against a loopback CDDB peer, the cover found
// through the loopback cover service and downloaded from the loopback HTTP server, a disc
// that leaves its drive while its tracks are queued on the recording music player, and the
// copy of the disc into the catalogue, the ripped files checked with ffprobe.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/musicview.h"
#include "app/viewsetup.h"
#include "cd_test.h"
#include "cddb_peer.h"
#include "musiccoverservice.h"
#include "musicfixture.h"
#include "musicmenuframe.h"
#include "music_test.h"
#include "archive/archive.h"
#include "plat/com/runtime.h"
#include "plat/base/sync.h"
#include "plat/dialog/common.h"
#include "plat/gfx/image.h"
#include "plat/input/discwatch.h"
#include "plat/net/socket.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "test_server.h"
#include "testplayers/use.h"

namespace {

using Names = std::vector<std::string>;

// A program's exit code and output.
std::pair<int, std::string> RunProgram(const std::string& program, const std::vector<std::string>& args) {
    plat::Process proc;
    plat::ProcessOptions o;
    o.captureStdout = true;
    if (!proc.start(program, args, o)) return {-1, "not started"};
    std::string out;
    bool eof = false;
    while (!eof) out += proc.readStdout(60000, &eof);
    proc.wait(60000);
    return {proc.exitCode(), out};
}

// The paths of the records.
Names Paths(const std::vector<CMusicFileRec>& files) {
    Names out;
    for (const CMusicFileRec& f : files) out.push_back(f.m_sFile);
    return out;
}

// Runs the loop (the player's events, the frame's messages and device notices) until done.
bool PumpUntil(const std::function<bool()>& done) {
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 10;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

// One second of audio on a disc.
constexpr int kSecond = 75;

// The loopback CDDB peer answering every query with one match and every read with the
// entry (without an entry: no match), named by the profile as the CDDB server.
class Cddb {
public:
    explicit Cddb(std::string entry)
        : entry_(std::move(entry)), peer_([this](const std::string& req) { return Reply(req); }) {
        plat::Profile().writeString("Music", "CDDBServer", "127.0.0.1:" + std::to_string(peer_.port()));
    }
    int reads() {
        int n = 0;
        for (const std::string& r : peer_.requests()) n += r.find("cddb+read") != std::string::npos;
        return n;
    }

private:
    std::string Reply(const std::string& req) const {
        if (entry_.empty()) return dmtest::http("202 No match.\r\n");
        if (req.find("cddb+query") != std::string::npos) return dmtest::http("200 rock 0a0b0c0d Disc / Title\r\n");
        return dmtest::readReply("rock", "0a0b0c0d", entry_);
    }
    std::string entry_;
    dmtest::CddbPeer peer_;
};

// A CDDB entry: the disc's artist and title, genre, year and track titles.
std::string Entry(const std::string& artist, const std::string& title, const std::string& genre, int year,
                  const Names& tracks) {
    std::string e = "# xmcd\n#\n# Track frame offsets:\n#  150\n#\n# Disc length: 600 seconds\n#\n# Revision: 1\n"
                    "# Submitted via: tool 1.0 test\n#\nDISCID=0a0b0c0d\nDTITLE=" +
                    artist + " / " + title + "\nDYEAR=" + std::to_string(year) + "\nDGENRE=" + genre + "\n";
    for (size_t i = 0; i < tracks.size(); ++i) e += "TTITLE" + std::to_string(i) + "=" + tracks[i] + "\n";
    e += "EXTD=\n";
    for (size_t i = 0; i < tracks.size(); ++i) e += "EXTT" + std::to_string(i) + "=\n";
    return e + "PLAYORDER=\n";
}

// The frame has its window: the disc copy's messages come to it.
class MusicCd : public music_test::MusicMenuFrameTest {
protected:
    void SetUp() override {
        MusicMenuFrameTest::SetUp();
        if (HasFatalFailure()) return;
        for (const auto& [name, value] : std::initializer_list<std::pair<const char*, int>>{
                 {"AutoDiscMeta", 0}, {"AutoCDArt", 0}, {"CDEncoding", 0}})
            ASSERT_TRUE(plat::appProfile().writeInt("Music", name, value));
        p->m_sComponents = music_test::Components();
        p->m_bArtistView = true;
        p->m_sFilterValue.clear();
        frame.m_nViewId = CMusicDataProvider::kTypeRoot;
        frame.m_pViewList = std::make_unique<CViewListWnd>(p, &frame);
        ASSERT_TRUE(frame.m_pViewList->Create(frame.handle(), {0, 0, 400, 300}));
    }
    // A disc of the tracks offered as the first virtual drive.
    std::string Disc(const std::vector<dmtest::TrackLayout>& tracks) {
        const std::string folder = plat::joinPath(dir, "disc");
        plat::makeFolders(folder);
        image = dmtest::writeImage(folder, tracks);
        dmtest::offerDrives({&image});
        return image.drive;
    }
    // A music catalogue of the folders (";"-separated) holding the tracks, scanned and open.
    void Library(const std::string& folders, const std::vector<music_test::Track>& tracks = {}) {
        if (!tracks.empty()) {
            std::string error;
            ASSERT_TRUE(music_test::WriteTracks(plat::split(folders, ';').front(), tracks, &error)) << error;
        }
        for (const std::string& f : plat::split(folders, ';')) plat::makeFolders(f);
        catalogs = music_test::WriteCatalogs(dir, {movie_test::Cat("Music", folders)});
        music_test::UseLibrary(*p, dir, &catalogs);
        p->m_nCatalog = 0;
        p->ScanLibrary(p->ChooseCatalog());
        p->m_db.Open(p->DatabaseFile().c_str());
        ASSERT_TRUE(p->m_db.IsOpen());
    }
    // Runs the frame's loop until the copy has ended (no track being copied).
    bool WaitCopyEnd() {
        plat::LoopOptions o;
        o.timeoutMs = 120000;
        o.pollMs = 20;
        return plat::runUntil([this] { return p->m_nCopyTrack == -1; }, o) == plat::LoopResult::Done;
    }
    // A one-minute disc copied as MP3 into a fresh catalogue until its progress shows; the
    // track's target (empty when the copy did not get there). The end of the library's job
    // sets ended.
    std::string StartMinuteCopy() {
        Library(plat::joinPath(dir, "lib"));
        p->OpenDisc(Disc({{60 * kSecond}}));
        EXPECT_TRUE(plat::appProfile().writeInt("Music", "CDEncoding", 2));
        p->ChangePickList("_music_cddrivefuncs_", "_music_cdcopystop_");
        if (p->m_nCopyTrack != 0) return {};
        frame.m_onCDCopyProgress = [this](int progress, int value) {
            p->OnCopyProgress(progress, value);
            ended = ended || value == 1;
        };
        if (!PumpUntil([this] { return !p->m_aDiscTracks[0].m_sCopyPerc.empty(); })) return {};
        return p->m_sCopyTarget;
    }
    bool ended = false;
    // The file rows of the stored disc album.
    Names Rows() {
        Names out;
        CppSQLite3Query q = p->m_db.Query("select FileFile from music_files where AlbumId=? order by id",
                                          {static_cast<long long>(p->m_nDiscAlbumDbId)});
        for (; !q.AtEnd(); q.NextRow()) out.push_back(std::string(q.GetText(0)));
        return out;
    }

    dmtest::CdImage image;
    CCatModules catalogs;
};

// --- the disc records ----------------------------------------------------------------------------

TEST_F(MusicCd, TwelveTracksOpenAsTheUnknownDiscLast) {
    Library(plat::joinPath(dir, "lib"), music_test::SmallLibrary());
    p->LoadArtistWindow(0);
    std::vector<dmtest::TrackLayout> tracks(12, {kSecond});
    tracks[1] = {2 * kSecond};
    tracks[11] = {61 * kSecond};
    const std::string drive = Disc(tracks);
    p->OpenDisc("  " + drive + " ");
    ASSERT_NE(p->m_pDiscArtist, nullptr);
    // The list is sent to its end, where the disc is.
    plat::Message key;
    ASSERT_TRUE(plat::peekMessage(key, frame.m_pViewList->handle(), plat::WM_KEYDOWN, plat::WM_KEYDOWN));
    EXPECT_EQ(key.wParam, plat::VK_END);
    ASSERT_NE(p->m_pDiscAlbum, nullptr);
    EXPECT_TRUE(frame.messages.empty());
    EXPECT_EQ(p->m_pDiscArtist->m_sTitle, "CD : Unknown");
    EXPECT_EQ(p->m_pDiscArtist->m_sDrive, drive);
    EXPECT_EQ(p->m_pDiscAlbum->m_sTitle, "CD : Unknown");
    EXPECT_EQ(p->m_pDiscAlbum->m_sArtist, "CD : Unknown");
    EXPECT_TRUE(p->m_pDiscAlbum->m_bFileMode);
    ASSERT_EQ(p->m_pDiscArtist->m_aAlbums.size(), 1u);
    EXPECT_EQ(p->m_pDiscArtist->m_aAlbums[0], p->m_pDiscAlbum);
    // Ids follow the library's: three artists and four albums.
    EXPECT_EQ(p->m_pDiscArtist->m_nId, 4);
    EXPECT_EQ(p->m_pDiscAlbum->m_nId, 5);
    EXPECT_EQ(p->m_pDiscAlbum->m_nArtistId, 4);
    Names paths, durations;
    for (const CMusicFileRec& t : p->m_pDiscAlbum->m_aFiles) {
        paths.push_back(t.m_sFile);
        durations.push_back(t.m_sDuration);
        EXPECT_EQ(t.m_sDrive, drive);
        EXPECT_EQ(t.m_sArtist, drive);
        EXPECT_EQ(t.m_sTitle, "");
    }
    Names expected;
    for (int i = 1; i <= 12; ++i) expected.push_back(plat::strprintf("CD:%s/Track%02d", drive.c_str(), i));
    EXPECT_EQ(paths, expected);
    EXPECT_EQ(durations, (Names{"0:01", "0:02", "0:01", "0:01", "0:01", "0:01", "0:01", "0:01", "0:01", "0:01",
                                "0:01", "1:01"}));
    EXPECT_EQ(Paths(p->m_aDiscTracks), expected);
    EXPECT_EQ(CMusicDataProvider::DiscTrackNumber(expected[11]), 12);

    // Last in the artists and in the albums.
    const int artists = p->GetDataCount(CMusicDataProvider::kTypeRoot);
    ASSERT_EQ(artists, 4);
    EXPECT_EQ(p->GetArtistAt(artists - 1), p->m_pDiscArtist);
    EXPECT_NE(p->GetArtistAt(0), p->m_pDiscArtist);
    p->m_bArtistView = false;
    p->m_tblAlbums = CppSQLite3Table();
    p->LoadAlbumWindow(0, 0);
    const int albums = p->GetDataCount(CMusicDataProvider::kTypeRoot);
    ASSERT_EQ(albums, 5);
    EXPECT_EQ(p->GetAlbumAt(albums - 1), p->m_pDiscAlbum);

    // Opening again replaces the records: the windows hold no deleted record.
    p->OpenDisc(drive);
    ASSERT_NE(p->m_pDiscArtist, nullptr);
    EXPECT_EQ(p->GetAlbumAt(albums - 1), p->m_pDiscAlbum);
    EXPECT_EQ(p->m_aDiscTracks.size(), 12u);
}

TEST_F(MusicCd, ADriveThatCannotBeReadGivesTheMessageAndNoRecords) {
    Disc({{kSecond}});
    for (const std::string& drive : {std::string("/dev/vcd7"), std::string("   ")}) {
        frame.messages.clear();
        p->OpenDisc(drive);
        EXPECT_EQ(p->m_pDiscArtist, nullptr) << drive;
        EXPECT_TRUE(p->m_aDiscTracks.empty()) << drive;
        EXPECT_EQ(frame.messages, drive == "   " ? Names{} : Names{"@!Cannot open the CD Drive.!\n@!Drive may be busy.!"})
            << drive;
    }
}

TEST_F(MusicCd, CddbFillsTheTextsOfAMixedDiscByTrackNumber) {
    ASSERT_TRUE(plat::appProfile().writeInt("Music", "AutoDiscMeta", 1));
    // The first track is data: the audio tracks keep their numbers 2 and 3.
    const std::string drive = Disc({{3 * kSecond, true}, {2 * kSecond}, {65 * kSecond}});
    // With the now-playing view the drive spins up first: its first track played for a moment.
    frame.m_musicPlayer = testplayers::Create("KetMusicPlayer.Ctrl");
    ASSERT_TRUE(frame.m_musicPlayer);
    frame.StartAudioMode(false, false);
    ASSERT_NE(p->NowPlaying(), nullptr);
    testplayers::Calls(frame.m_musicPlayer);
    frame.m_musicPlayer->invoke(testplayers::kDispCalls, plat::InvokeKind::Method, {}, nullptr);
    {
        Cddb cddb(Entry("The Band", "Live Set", "Jazz", 1999, {"Data", "Opening", "Closing"}));
        p->OpenDisc(drive);
        EXPECT_EQ(cddb.reads(), 1);
    }
    const std::string first = "CD:" + drive + "/Track02";
    Names calls;
    for (const std::string& line : plat::split(testplayers::TypedCalls(frame.m_musicPlayer), '\n', false)) {
        const Names f = plat::split(line, ' ', false);
        if (f.size() >= 1 && (f[0] == "6" || f[0] == "9" || f[0] == "4")) calls.push_back(line.substr(0, 1) + " " + f.back());
    }
    EXPECT_EQ(calls, (Names{"6 VT_I4:0,VT_BSTR:" + first, "9 VT_I4:0", "4 VT_I4:0,VT_BSTR:" + first}));
    ASSERT_NE(p->m_pDiscArtist, nullptr);
    EXPECT_EQ(p->m_pDiscArtist->m_sTitle, "CD : The Band");
    EXPECT_EQ(p->m_pDiscAlbum->m_sTitle, "CD : Live Set");
    EXPECT_EQ(p->m_pDiscAlbum->m_sArtist, "CD : The Band");
    ASSERT_EQ(p->m_pDiscAlbum->m_aFiles.size(), 2u);
    const struct {
        std::string file, title, duration;
    } want[] = {{"Track02", "Opening", "0:02"}, {"Track03", "Closing", "1:05"}};
    for (size_t i = 0; i < 2; ++i) {
        const CMusicFileRec& t = p->m_pDiscAlbum->m_aFiles[i];
        EXPECT_EQ(t.m_sFile, "CD:" + drive + "/" + want[i].file);
        EXPECT_EQ(t.m_sTitle, want[i].title);
        EXPECT_EQ(t.m_sArtist, "The Band");
        EXPECT_EQ(t.m_sAlbum, "Live Set");
        EXPECT_EQ(t.m_sGenre, "Jazz");
        EXPECT_EQ(t.m_sYear, "1999");
        EXPECT_EQ(t.m_sDuration, want[i].duration);
        EXPECT_EQ(t.m_sDrive, drive);
        EXPECT_EQ(p->m_aDiscTracks[i].m_sTitle, want[i].title);
    }
    EXPECT_EQ(p->m_pWait, nullptr);  // the busy popup is gone

    // An entry without a year gives the tracks none.
    {
        std::string entry = Entry("The Band", "Live Set", "Jazz", 0, {"Data", "Opening", "Closing"});
        entry.replace(entry.find("DYEAR=0\n"), 8, "");
        Cddb cddb(entry);
        p->OpenDisc(drive);
    }
    ASSERT_NE(p->m_pDiscAlbum, nullptr);
    EXPECT_EQ(p->m_pDiscAlbum->m_aFiles[0].m_sTitle, "Opening");
    EXPECT_EQ(p->m_pDiscAlbum->m_aFiles[0].m_sYear, "");

    // A lookup without a match leaves the unknown disc with the drive as the artist.
    Cddb none("");
    p->OpenDisc(drive);
    ASSERT_NE(p->m_pDiscArtist, nullptr);
    EXPECT_EQ(p->m_pDiscArtist->m_sTitle, "CD : Unknown");
    EXPECT_EQ(p->m_pDiscAlbum->m_aFiles[0].m_sArtist, drive);
    EXPECT_EQ(p->m_pDiscAlbum->m_aFiles[0].m_sTitle, "");
}

std::string Picture(const std::string& path, int w, int h, plat::Argb color) {
    plat::Image img(w, h);
    img.fill(color);
    plat::makeFolders(plat::parentPath(path));
    return img.save(path, "PNG") ? path : std::string();
}

TEST_F(MusicCd, AutoCDArtComposesTheCoverOnTheDiscPicture) {
    constexpr plat::Argb kDisc = 0xFF204060, kCover = 0xFFE0C020;
    frame.m_sDesignFolder = plat::joinPath(dir, "design");
    const std::string dvd = Picture(plat::joinPath(dir, "design/images/dvd.png"), 100, 100, kDisc);
    ASSERT_FALSE(dvd.empty());
    ASSERT_FALSE(Picture(plat::joinPath(dir, "web/cover.png"), 40, 40, kCover).empty());
    net_test::TestServer web(plat::joinPath(dir, "web"));
    ASSERT_TRUE(web.ok());
    music_test::CoverService covers(plat::joinPath(dir, "covers"));
    ASSERT_TRUE(covers.ok());
    covers.Answer({web.url("/file/cover.png")});
    const std::string drive = Disc({{kSecond}, {kSecond}});
    ASSERT_TRUE(plat::appProfile().writeInt("Music", "AutoDiscMeta", 1));

    // Without AutoCDArt the default disc picture is everyone's.
    {
        Cddb cddb(Entry("Ann", "Blue", "Jazz", 2001, {"One", "Two"}));
        p->OpenDisc(drive);
    }
    ASSERT_NE(p->m_pDiscArtist, nullptr);
    EXPECT_EQ(p->m_pDiscArtist->m_sImage, dvd);
    EXPECT_EQ(p->m_pDiscAlbum->m_sImage, dvd);
    EXPECT_EQ(p->m_aDiscTracks[1].m_sImage, dvd);
    EXPECT_EQ(covers.LastRequest(), "");

    ASSERT_TRUE(plat::appProfile().writeInt("Music", "AutoCDArt", 1));
    {
        Cddb cddb(Entry("Ann", "Blue", "Jazz", 2001, {"One", "Two"}));
        p->OpenDisc(drive);
    }
    ASSERT_NE(p->m_pDiscArtist, nullptr);
    const std::string cover = p->m_pDiscArtist->m_sImage;
    EXPECT_EQ(cover, plat::joinPath(dir, "ImageCache/CDCover0.jpg"));
    EXPECT_EQ(plat::readFile(cover), plat::readFile(plat::joinPath(dir, "web/cover.png")));
    EXPECT_EQ(p->m_pDiscAlbum->m_sImage, cover);
    for (const CMusicFileRec& t : p->m_pDiscAlbum->m_aFiles) EXPECT_EQ(t.m_sImage, cover);
    for (const CMusicFileRec& t : p->m_aDiscTracks) EXPECT_EQ(t.m_sImage, cover);
    EXPECT_NE(covers.LastRequest().find("Ann"), std::string::npos);
    EXPECT_NE(covers.LastRequest().find("Blue"), std::string::npos);
    // The cover fills 80 % of the disc picture from its corner; the rest is the disc.
    ASSERT_TRUE(p->m_pDiscImage);
    EXPECT_EQ(p->m_pDiscImage->argbAt(40, 40), kCover);
    EXPECT_EQ(p->m_pDiscImage->argbAt(90, 90), kDisc);
    EXPECT_EQ(p->m_pDiscAlbum->m_aFiles[0].m_sTitle, "One");
}

TEST_F(MusicCd, OpenDiscCommandReadsTheFirstOpticalDriveThenShowsTheDisc) {
    const std::string drive = Disc({{kSecond}, {kSecond}});
    ASSERT_TRUE(plat::appProfile().writeString("Music", "CDDrive", ""));
    ASSERT_EQ(CMusicDataProvider::CDDriveSetting(), drive);
    EXPECT_TRUE(p->OnCommand("_music_cddrive_", -1));
    ASSERT_NE(p->m_pDiscArtist, nullptr);
    EXPECT_EQ(p->m_pDiscArtist->m_sDrive, drive);
    // Again: the disc album's tracks are the file list.
    EXPECT_TRUE(p->OnCommand("_music_cddrive_", -1));
    EXPECT_EQ(p->m_nListMode, CMusicDataProvider::kFiles);
    EXPECT_EQ(p->m_nAlbumId, p->m_pDiscAlbum->m_nId);
    EXPECT_EQ(p->m_nArtistId, p->m_pDiscArtist->m_nId);
    EXPECT_EQ(Paths(p->m_aFiles), Paths(p->m_aDiscTracks));
    // A setting names the drive.
    ASSERT_TRUE(plat::appProfile().writeString("Music", "CDDrive", " /dev/vcd5 "));
    EXPECT_EQ(CMusicDataProvider::CDDriveSetting(), "/dev/vcd5");
    ASSERT_TRUE(plat::appProfile().writeString("Music", "CDDrive", ""));
}

// --- a disc leaving its drive ---------------------------------------------------------------------

TEST_F(MusicCd, RemovingTheDiscDropsItsTracksFromTheSelectionAndTheQueue) {
    frame.m_musicPlayer = testplayers::Create("KetMusicPlayer.Ctrl");
    ASSERT_TRUE(frame.m_musicPlayer);
    const std::string drive = Disc({{kSecond}, {kSecond}, {kSecond}});
    p->OpenDisc(drive);
    ASSERT_EQ(p->m_aDiscTracks.size(), 3u);
    p->m_aFiles = p->m_pDiscAlbum->m_aFiles;
    CMusicFileRec file;
    file.m_sFile = "/m/kept.mp3";
    p->m_aFiles.push_back(file);
    const std::string t1 = p->m_aFiles[0].m_sFile, t3 = p->m_aFiles[2].m_sFile;
    for (const std::string& path : {t1, file.m_sFile, t3}) p->AddToSelection(path);
    ASSERT_NE(p->NowPlaying(), nullptr);
    auto queue = [&] {
        const Names f = plat::split(testplayers::DeviceState(frame.m_musicPlayer, 0), ' ', false);
        return f.size() > 5 ? plat::split(f[5], '|', false) : Names{};
    };
    ASSERT_EQ(queue(), (Names{t1, file.m_sFile, t3}));

    // The frame's device-change notice for the drive.
    plat::DevBroadcastVolume volume;
    volume.drive = drive;
    frame.m_pViewList->m_nCurIndex = 0;
    for (plat::Message m; plat::peekMessage(m, frame.m_pViewList->handle(), plat::WM_KEYDOWN, plat::WM_KEYDOWN);) {
    }
    frame.OnDeviceChange(plat::DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<plat::LParam>(&volume));
    // The list's cursor was on the disc's row, now past the end: the list goes to its end.
    plat::Message key;
    ASSERT_TRUE(plat::peekMessage(key, frame.m_pViewList->handle(), plat::WM_KEYDOWN, plat::WM_KEYDOWN));
    EXPECT_EQ(key.wParam, plat::VK_END);
    Names selection;
    for (const auto& f : p->m_pDevice->m_aFiles) selection.push_back(f->m_sFile);
    EXPECT_EQ(selection, Names{file.m_sFile});
    EXPECT_EQ(queue(), Names{file.m_sFile});
    EXPECT_EQ(p->m_pDiscArtist, nullptr);
    EXPECT_EQ(p->m_pDiscAlbum, nullptr);
    EXPECT_TRUE(p->m_aDiscTracks.empty());
    EXPECT_EQ(p->m_nCopyTrack, -1);
    for (CMusicArtistData* a : p->m_aArtists) EXPECT_NE(a, nullptr);

    // Another drive's removal leaves a disc alone.
    p->OpenDisc(drive);
    p->OnDriveRemoved(drive + "1");
    EXPECT_NE(p->m_pDiscArtist, nullptr);
    EXPECT_EQ(p->m_aDiscTracks.size(), 3u);

    // The playing disc track: stopped, the now-playing record cleared, the queue emptied.
    p->RemoveFromSelection(file.m_sFile);
    p->m_aFiles = p->m_pDiscAlbum->m_aFiles;
    p->AddToSelection(t1);
    p->PlayOnView(*p->m_pDevice->GetFileAt(0));
    ASSERT_EQ(p->NowPlaying()->m_rFile.m_sFile, t1);
    ASSERT_EQ(testplayers::DeviceState(frame.m_musicPlayer, 0).substr(0, 1), "1");  // playing
    p->OnDriveRemoved(drive);
    EXPECT_EQ(p->m_pDevice->GetFileCount(), 0);
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(testplayers::DeviceState(frame.m_musicPlayer, 0).substr(0, 1), "3");  // stopped
    if (p->NowPlaying()) {
        EXPECT_EQ(p->NowPlaying()->m_rFile.m_sFile, "");
        EXPECT_EQ(p->NowPlaying()->m_rFile.m_sImage, "");
    }
    EXPECT_EQ(p->m_pDiscArtist, nullptr);
}

// --- the copy ---------------------------------------------------------------------------------------

TEST_F(MusicCd, EachEncodingRipsFilesThatPlayAndRowsNameThem) {
    const std::string lib = plat::joinPath(dir, "lib");
    Library(lib);
    const std::string drive = Disc({{kSecond}, {2 * kSecond}});
    const struct {
        int encoding;
        const char* ext;
        const char* codec;
    } cases[] = {{0, ".wav", "pcm_s16le"}, {1, ".wma", "wmav2"}, {2, ".mp3", "mp3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        plat::removeTree(lib);
        plat::makeFolders(lib);
        ASSERT_TRUE(plat::appProfile().writeInt("Music", "CDEncoding", c.encoding));
        p->OpenDisc(drive);
        ASSERT_EQ(p->m_aDiscTracks.size(), 2u);
        p->ChangePickList("_music_cddrivefuncs_", "_music_cdcopystop_");
        EXPECT_EQ(p->m_nCopyTrack, 0);
        ASSERT_TRUE(WaitCopyEnd());
        // The untitled tracks are named by their disc paths, the drive their artist.
        ASSERT_EQ(drive, "/dev/vcd0");
        const std::string folder = plat::joinPath(lib, "dev vcd0");
        const Names files = {plat::joinPath(folder, std::string("CD  dev vcd0 Track01") + c.ext),
                             plat::joinPath(folder, std::string("CD  dev vcd0 Track02") + c.ext)};
        for (size_t i = 0; i < files.size(); ++i) {
            ASSERT_TRUE(plat::fileExists(files[i])) << files[i];
            // GStreamer decodes the file to its end.
            EXPECT_EQ(RunProgram("/usr/bin/gst-launch-1.0", {"-q", "filesrc", "location=" + files[i], "!", "decodebin", "!",
                                                      "audioconvert", "!", "fakesink"})
                          .first,
                      0)
                << files[i];
            const auto [rc, out] = RunProgram("/usr/bin/ffprobe", {"-v", "error", "-show_entries",
                                                            "stream=codec_name:format=duration", "-of",
                                                            "default=nw=1:nk=1", files[i]});
            ASSERT_EQ(rc, 0) << out;
            const Names lines = plat::split(out, '\n', false);
            ASSERT_EQ(lines.size(), 2u) << out;
            EXPECT_EQ(lines[0], c.codec);
            EXPECT_NEAR(std::stod(lines[1]), static_cast<double>(i + 1), 0.2) << out;
        }
        // The disc is stored once; each row names its file, none a disc path.
        EXPECT_NE(p->m_nDiscArtistDbId, 0);
        EXPECT_EQ(Rows(), files);
        CppSQLite3Query discRows = p->m_db.Query("select count(*) from music_files where FileFile like 'CD:%'");
        EXPECT_EQ(discRows.GetInt(0), 0);
        discRows.Finalize();
        CppSQLite3Query q = p->m_db.Query("select ArtistTitle from music_artists where id=?",
                                          {static_cast<long long>(p->m_nDiscArtistDbId)});
        ASSERT_FALSE(q.AtEnd());
        EXPECT_EQ(std::string(q.GetText(0)), "CD : Unknown");
        q.Finalize();
        // The disc records keep their own ids.
        EXPECT_EQ(p->m_pDiscAlbum->m_nArtistId, p->m_pDiscArtist->m_nId);
        for (const CMusicFileRec& t : p->m_aDiscTracks) EXPECT_EQ(t.m_sCopyPerc, "");
        p->m_db.Execute("delete from music_files", {});
        p->m_nDiscArtistDbId = p->m_nDiscAlbumDbId = 0;
    }
}

TEST_F(MusicCd, SaveBaseMenuCancelledCopiesNothing) {
    const std::string a = plat::joinPath(dir, "a"), b = plat::joinPath(dir, "b"), c = plat::joinPath(dir, "c");
    Library(a + ";" + b + ";" + c);
    const std::string drive = Disc({{kSecond}});
    p->OpenDisc(drive);
    frame.menuChoice = -1;
    p->ChangePickList("_music_cddrivefuncs_", "_music_cdcopystop_");
    EXPECT_EQ(frame.menuTitles, Names{"@Save Base"});
    EXPECT_EQ(frame.menuLines, (std::vector<std::pair<int, std::string>>{{0, a}, {1, b}, {2, c}}));
    EXPECT_EQ(p->m_nCopyTrack, -1);
    for (const std::string& f : {a, b, c}) EXPECT_TRUE(plat::listFolder(f).empty()) << f;

    // The second folder chosen: the track goes there.
    frame.menuChoice = 1;
    p->ChangePickList("_music_cddrivefuncs_", "_music_cdcopystop_");
    ASSERT_TRUE(WaitCopyEnd());
    EXPECT_TRUE(plat::listFolder(a).empty());
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_TRUE(Rows()[0].starts_with(b + "/"));
}

TEST_F(MusicCd, AllTargetsPresentStartNothing) {
    const std::string lib = plat::joinPath(dir, "lib");
    Library(lib);
    const std::string drive = Disc({{kSecond}, {kSecond}});
    ASSERT_TRUE(plat::appProfile().writeInt("Music", "AutoDiscMeta", 1));
    frame.m_sDesignFolder = plat::joinPath(dir, "design");
    const std::string dvd = Picture(plat::joinPath(dir, "design/images/dvd.png"), 20, 20, 0xFF102030);
    ASSERT_FALSE(dvd.empty());
    {
        // Titles with a dot are names of their own.
        Cddb cddb(Entry("AC/DC", "Live: One", "Rock", 1990, {"Pt. 1", "Pt. 2"}));
        p->OpenDisc(drive);
    }
    const std::string folder = plat::joinPath(lib, "AC DC/Live  One");
    for (const char* name : {"Pt. 1.wav", "Pt. 2.wav"}) {
        ASSERT_TRUE(plat::makeFolders(folder));
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(folder, name), "x"));
    }
    p->m_aDiscTracks[0].m_sCopyPerc = "50%";
    p->ChangePickList("_music_cddrivefuncs_", "_music_cdcopystop_");
    EXPECT_EQ(p->m_nCopyTrack, -1);
    EXPECT_EQ(p->m_aDiscTracks[0].m_sCopyPerc, "");
    EXPECT_EQ(plat::listFolder(folder).size(), 2u);
    EXPECT_TRUE(Rows().empty());

    // One missing: that one is copied, under its own name.
    plat::removeFile(plat::joinPath(folder, "Pt. 2.wav"));
    p->ChangePickList("_music_cddrivefuncs_", "_music_cdcopystop_");
    EXPECT_EQ(p->m_nCopyTrack, 1);
    // The track's picture lies beside it as the album's.
    EXPECT_EQ(plat::readFile(plat::joinPath(folder, "AlbumArt.jpg")), plat::readFile(dvd));
    ASSERT_TRUE(WaitCopyEnd());
    EXPECT_EQ(Rows(), Names{plat::joinPath(folder, "Pt. 2.wav")});
}

// A track whose copy ends without its file is not started again for ever: the copy ends.
TEST_F(MusicCd, ACopyThatDeliversNoFileEndsTheCopy) {
    const std::string lib = plat::joinPath(dir, "lib");
    Library(lib);
    const std::string drive = Disc({{kSecond}, {kSecond}});
    ASSERT_TRUE(plat::appProfile().writeInt("Music", "CDEncoding", 7));  // no such format: no extension
    p->OpenDisc(drive);
    int ends = 0;
    frame.m_onCDCopyProgress = [&](int progress, int value) {
        ends += value == 1;
        p->OnCopyProgress(progress, value);
    };
    p->ChangePickList("_music_cddrivefuncs_", "_music_cdcopystop_");
    ASSERT_EQ(p->m_nCopyTrack, 0);
    EXPECT_EQ(p->m_sCopyTarget, plat::joinPath(lib, "dev vcd0/CD  dev vcd0 Track01"));
    ASSERT_TRUE(WaitCopyEnd());
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(plat::fileExists(plat::joinPath(lib, "dev vcd0/CD  dev vcd0 Track01")));
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(p->m_nDiscArtistDbId, 0);
    ASSERT_TRUE(plat::appProfile().writeInt("Music", "CDEncoding", 0));
}

TEST_F(MusicCd, ProgressIsShownInPercent) {
    p->OpenDisc(Disc({{kSecond}, {kSecond}}));
    ASSERT_EQ(p->m_aDiscTracks.size(), 2u);
    p->m_nCopyTrack = 1;
    const struct {
        int done, total;
        const char* shown;
    } cases[] = {{50, 200, "26%"}, {0, 200, "1%"}, {200, 200, "101%"}, {7, 0, "101%"}};
    for (const auto& c : cases) {
        plat::sendMessage(frame.handle(), WM_NDX_CDCOPY_PROGRESS, plat::makeWParam(c.done, c.total), 0);
        EXPECT_EQ(p->m_aDiscTracks[1].m_sCopyPerc, c.shown) << c.done << "/" << c.total;
        EXPECT_EQ(p->m_aDiscTracks[0].m_sCopyPerc, "");
    }
    // Outside a copy nothing changes.
    p->m_nCopyTrack = -1;
    plat::sendMessage(frame.handle(), WM_NDX_CDCOPY_PROGRESS, plat::makeWParam(1, 2), 0);
    EXPECT_EQ(p->m_aDiscTracks[1].m_sCopyPerc, "101%");
}

TEST_F(MusicCd, AStopLeavesNoFileAndNoRow) {
    const std::string target = StartMinuteCopy();
    ASSERT_FALSE(target.empty());
    p->ChangePickList("_music_cddrivefuncs_", "_music_cdcopy_");
    EXPECT_EQ(p->m_nCopyTrack, -1);
    EXPECT_EQ(p->m_aDiscTracks[0].m_sCopyPerc, "");
    // The job's end arrives and changes nothing.
    ASSERT_TRUE(PumpUntil([this] { return ended; }));
    EXPECT_FALSE(plat::fileExists(target));
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(p->m_nDiscArtistDbId, 0);
}

// The disc leaves its drive while one of its tracks is copied: the copy stops inside DiscMeta,
// so no file is left that has no row and that a later copy would take as done; the next copy
// starts at once.
TEST_F(MusicCd, ADiscLeavingWhileCopiedStopsTheCopy) {
    const std::string target = StartMinuteCopy();
    ASSERT_FALSE(target.empty());
    const std::string drive = image.drive;

    // The drive's entry goes from the device file; the frame's disc watcher brings the notice.
    frame.StartDiscWatcher();
    dmtest::offerDrives({});
    ASSERT_TRUE(PumpUntil([this] { return p->m_pDiscArtist == nullptr; }));
    EXPECT_EQ(p->m_nCopyTrack, -1);
    EXPECT_TRUE(p->m_aDiscTracks.empty());
    ASSERT_TRUE(PumpUntil([this] { return ended; }));
    EXPECT_FALSE(plat::fileExists(target));
    EXPECT_TRUE(Rows().empty());

    // The disc comes back: its copy starts again from its first track.
    ended = false;
    dmtest::offerDrives({&image});
    p->OpenDisc(drive);
    p->ChangePickList("_music_cddrivefuncs_", "_music_cdcopystop_");
    EXPECT_EQ(p->m_nCopyTrack, 0);
    EXPECT_EQ(p->m_sCopyTarget, target);
    p->ChangePickList("_music_cddrivefuncs_", "_music_cdcopy_");
    ASSERT_TRUE(PumpUntil([this] { return ended; }));
    frame.m_pDiscWatcher.reset();
}

// --- the real music player ---------------------------------------------------------------------

// The real music player on a virtual sound output, playing the disc of a virtual drive.
class MusicCdOnPlayer : public musictest::MusicFixture {
protected:
    void SetUp() override {
        MusicFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(plat::Profile().writeInt("Music", "PlayerType", 0));
        ASSERT_TRUE(plat::appProfile().writeInt("Music", "AutoPlay", 1));
        ASSERT_TRUE(plat::appProfile().writeInt("Music", "AutoDiscMeta", 0));
        image = dmtest::writeImage(dir, {{2 * kSecond}, {2 * kSecond}});
        image.drive = "/dev/vcd0";
        offerOutputs({{"Zone 2", plat::joinPath(dir, "zone2.wav")}}, {},
                     "  <Device category=\"cd\" name=\"Virtual CD\" path=\"/dev/vcd0\" image=\"" + image.cue +
                         "\" />\n");
        std::string defs;
        {
            ndx::CArchiveWriter ar(defs);
            ar << int32_t(1);
            ar.WriteString("Zone 2");
            ar.WriteString("Zone 2");
            ar << uint8_t(1);
        }
        frame.m_sDataFolder = dir;
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(dir, "AudioDevDefs.dat"), defs));
        auto provider = std::make_unique<CMusicDataProvider>();
        p = provider.get();
        p->m_pFrame = &frame;
        p->m_sDataFolder = dir;
        p->m_sComponents = music_test::Components();
        frame.m_pMusicProvider = std::move(provider);
        static plat::Ref<plat::ComLibrary> lib;
        if (!lib) {
            ASSERT_EQ(plat::loadComLibrary(KETMUSICPLAYER_MODULE, &lib), plat::S_OK);
        }
        frame.m_musicPlayer = lib->moduleInfo()->classes.front().create();
        ASSERT_TRUE(frame.m_musicPlayer);
    }
    void TearDown() override {
        frame.m_pDiscWatcher.reset();
        if (frame.m_pMusicView && frame.m_pMusicView->HasWindow()) frame.StopNowPlaying();
        if (frame.m_pMusicView) frame.m_pMusicView->m_Player.ReleaseDispatch();
        frame.m_musicPlayer = nullptr;
        frame.m_pMusicProvider.reset();
        if (frame.exists()) frame_test::DestroyFrameWindows(frame);
        MusicFixture::TearDown();
    }
    Names Selection() const {
        Names out;
        for (const auto& f : p->m_pDevice->m_aFiles) out.push_back(f->m_sFile);
        return out;
    }
    // The player's state and queue position of the device's file (-1: not queued).
    int State() {
        int32_t state = 0, index = 0;
        p->NowPlaying()->m_Player.GetState(0, &state, &index);
        return state;
    }
    int QueueIndex(const std::string& file) {
        plat::Variant index(int32_t(-1));
        plat::Variant a[] = {plat::Variant(int32_t(0)), plat::Variant(file), plat::Variant::ref(index)};
        plat::Variant r;
        frame.m_musicPlayer->invoke(18, plat::InvokeKind::Method, a, &r);
        return index.toInt32();
    }

    dmtest::CdImage image;
    frame_test::TestFrame frame;
    CMusicDataProvider* p = nullptr;
};

TEST_F(MusicCdOnPlayer, RemovingThePlayingDiscStopsAndEmptiesTheQueue) {
    p->OpenDisc(image.drive);
    ASSERT_NE(p->m_pDiscAlbum, nullptr);
    p->m_aFiles = p->m_pDiscAlbum->m_aFiles;
    const std::string t1 = p->m_aFiles[0].m_sFile, t2 = p->m_aFiles[1].m_sFile;
    p->AddToSelection(t1);
    ASSERT_NE(p->NowPlaying(), nullptr);
    p->m_pDevice->m_nState = 1;
    p->AddToSelection(t2);
    EXPECT_EQ(State(), 1);
    EXPECT_EQ(QueueIndex(t1), 0);
    EXPECT_EQ(QueueIndex(t2), 1);
    p->NowPlaying()->m_rFile = p->m_aFiles[0];

    p->OnDriveRemoved(image.drive);
    EXPECT_EQ(p->m_pDevice->GetFileCount(), 0);
    EXPECT_EQ(State(), 3);
    EXPECT_EQ(QueueIndex(t1), -1);
    EXPECT_EQ(QueueIndex(t2), -1);
    EXPECT_EQ(p->NowPlaying()->m_rFile.m_sFile, "");
    EXPECT_EQ(p->m_pDiscArtist, nullptr);
}

// A disc image leaves its virtual drive the ways a user or a tool takes it out (the device
// file's entry loses its image; the image file goes): the frame's disc watcher notices, the
// frame's device-change notice reaches the provider, and only that drive's tracks leave the
// selection and the player's queue. "/dev/vcd1" is a prefix of "/dev/vcd10": drives compare
// as whole paths.
TEST_F(MusicCdOnPlayer, AnImageLeavingItsDriveDropsOnlyItsTracksThroughTheFramesNotice) {
    ASSERT_TRUE(plat::appProfile().writeInt("Music", "AutoPlay", 0));
    const std::string a = plat::joinPath(dir, "a"), b = plat::joinPath(dir, "b");
    ASSERT_TRUE(plat::makeFolders(a));
    ASSERT_TRUE(plat::makeFolders(b));
    const dmtest::CdImage first = dmtest::writeImage(a, {{2 * kSecond}, {2 * kSecond}, {2 * kSecond}});
    const dmtest::CdImage second = dmtest::writeImage(b, {{2 * kSecond}, {2 * kSecond}});
    const std::string driveA = "/dev/vcd1", driveB = "/dev/vcd10";
    auto offer = [&](bool withA) {
        offerOutputs({{"Zone 2", plat::joinPath(dir, "zone2.wav")}}, {},
                     "  <Device category=\"cd\" name=\"Virtual CD\" path=\"" + driveA + "\" image=\"" +
                         (withA ? first.cue : std::string()) + "\" />\n"
                         "  <Device category=\"cd\" name=\"Virtual CD\" path=\"" + driveB + "\" image=\"" +
                         second.cue + "\" />\n");
    };
    offer(true);

    // B's two tracks, then A's first and third, selected and queued; A's first plays.
    p->OpenDisc(driveB);
    ASSERT_NE(p->m_pDiscAlbum, nullptr);
    p->m_aFiles = p->m_pDiscAlbum->m_aFiles;
    const Names bTracks = Paths(p->m_aFiles);
    ASSERT_EQ(bTracks.size(), 2u);
    for (const std::string& t : bTracks) p->AddToSelection(t);
    p->OpenDisc(driveA);
    ASSERT_NE(p->m_pDiscAlbum, nullptr);
    p->m_aFiles = p->m_pDiscAlbum->m_aFiles;
    ASSERT_EQ(p->m_aFiles.size(), 3u);
    const std::string a1 = p->m_aFiles[0].m_sFile, a3 = p->m_aFiles[2].m_sFile;
    p->AddToSelection(a1);
    p->AddToSelection(a3);
    ASSERT_EQ(Selection(), (Names{bTracks[0], bTracks[1], a1, a3}));
    ASSERT_NE(p->NowPlaying(), nullptr);
    p->PlayOnView(*p->m_pDevice->GetFileAt(2));
    ASSERT_TRUE(PumpUntil([&] { return State() == 1; }));
    ASSERT_EQ(p->NowPlaying()->m_rFile.m_sFile, a1);
    for (const std::string& t : {bTracks[0], bTracks[1], a1, a3}) ASSERT_GE(QueueIndex(t), 0) << t;

    // The frame watches the drives as the shell does.
    ASSERT_TRUE(frame_test::CreateFrameWindow(frame, {0, 0, 320, 240}));
    frame.StartDiscWatcher();
    ASSERT_TRUE(frame.m_pDiscWatcher->running());

    // A's entry loses its image: A's tracks leave, the playing one stops, B's stay queued.
    offer(false);
    ASSERT_TRUE(PumpUntil([&] { return Selection().size() == 2; })) << plat::join(Selection(), " ");
    EXPECT_EQ(Selection(), bTracks);
    EXPECT_EQ(State(), 3);
    EXPECT_EQ(QueueIndex(a1), -1);
    EXPECT_EQ(QueueIndex(a3), -1);
    EXPECT_EQ(QueueIndex(bTracks[0]), 0);
    EXPECT_EQ(QueueIndex(bTracks[1]), 1);
    EXPECT_EQ(p->NowPlaying()->m_rFile.m_sFile, "");
    EXPECT_EQ(p->m_pDiscArtist, nullptr);  // the records were A's
    EXPECT_TRUE(p->m_aDiscTracks.empty());
    EXPECT_FALSE(p->m_bCDPresent);
    EXPECT_EQ(p->m_sCDDrive, driveA);

    // B's image file goes: its tracks leave too, though no disc records are left.
    ASSERT_TRUE(plat::removeFile(second.cue));
    ASSERT_TRUE(PumpUntil([&] { return Selection().empty(); })) << plat::join(Selection(), " ");
    EXPECT_EQ(QueueIndex(bTracks[0]), -1);
    EXPECT_EQ(QueueIndex(bTracks[1]), -1);
    EXPECT_EQ(p->m_sCDDrive, driveB);
}

}  // namespace
