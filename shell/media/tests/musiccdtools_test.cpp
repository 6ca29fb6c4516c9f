// The audio disc's command of the music tools over DiscMeta's virtual cd drives, with the
// recording music player attached: opening the disc while a copy of it runs shows the files,
// reading a disc first stops the now-playing view and empties the device's selection; and the
// drive the music events name is the one the disc commands read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/musicview.h"
#include "cd_test.h"
#include "musictoolsframe.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "testplayers/use.h"

namespace cd_tools {

using Names = std::vector<std::string>;

class MusicCdTools : public music_test::MusicToolsTest {
protected:
    void SetUp() override {
        MusicToolsTest::SetUp();
        if (HasFatalFailure()) return;
        for (const char* key : {"AutoDiscMeta", "AutoCDArt", "CDEncoding"})
            ASSERT_TRUE(plat::appProfile().writeInt("Music", key, 0));
        ASSERT_TRUE(plat::appProfile().writeString("Music", "CDDrive", ""));
        lib = Library("lib", music_test::SmallLibrary());
        Catalogues({music_test::Cat("Home", lib)});
        Open();
        const std::string folder = plat::joinPath(root, "disc");
        ASSERT_TRUE(plat::makeFolders(folder));
        image = dmtest::writeImage(folder, {{120 * 75}, {120 * 75}});
        dmtest::offerDrives({&image});
    }
    void TearDown() override {
        if (f.m_pMusicView && f.m_pMusicView->HasWindow()) f.StopNowPlaying();
        ASSERT_TRUE(plat::appProfile().writeString("Music", "CDDrive", ""));
        MusicToolsTest::TearDown();
    }
    // The files of the library's album titled album become the provider's file list.
    void ShowAlbum(const std::string& album) {
        const std::vector<std::string> id = Column("select id from music_albums where AlbumTitle=?", {album});
        ASSERT_EQ(id.size(), 1u) << album;
        p->m_nAlbumId = std::stoll(id[0]);
        p->m_nArtistId = std::stoll(Column("select ArtistId from music_albums where id=?", {id[0]}).at(0));
        p->LoadAlbumFiles(p->m_nAlbumId);
        p->m_nListMode = CMusicDataProvider::kFiles;
    }
    Names Selection() const {
        Names paths;
        for (const auto& rec : p->m_pDevice->m_aFiles) paths.push_back(rec->m_sFile);
        return paths;
    }

    std::string lib;
    dmtest::CdImage image;
};

}  // namespace cd_tools

using cd_tools::MusicCdTools;
using cd_tools::Names;

// While a copy of the disc runs, opening the disc shows the files view in list mode 2 and
// nothing more: the disc is not read again, the album the user looks at stays current and the
// copy goes on.
TEST_F(MusicCdTools, OpeningTheDiscWhileItsCopyRunsShowsTheFiles) {
    p->OpenDisc(image.drive);
    ASSERT_TRUE(p->m_pDiscArtist);
    ASSERT_EQ(p->m_aDiscTracks.size(), 2u);
    const CMusicArtistData* disc = p->m_pDiscArtist;
    bool ended = false;
    f.m_onCDCopyProgress = [&](int progress, int value) {
        p->OnCopyProgress(progress, value);
        ended = ended || value == 1;
    };
    p->ChangePickList("_music_cddrivefuncs_", "_music_cdcopystop_");
    ASSERT_EQ(p->m_nCopyTrack, 0) << "the copy runs";

    ShowAlbum("Road");
    const int64_t road = p->m_nAlbumId;
    p->m_nListMode = CMusicDataProvider::kRoot;
    f.m_pCurrentView = f.FindView("_music1_");
    f.m_nViewId = CMusicDataProvider::kTypeRoot;
    EXPECT_TRUE(p->OnCommand("_music_cddrive_", -1));
    EXPECT_EQ(p->m_nListMode, CMusicDataProvider::kFiles);
    EXPECT_EQ(f.m_pCurrentView, f.FindView("_music_files_"));
    EXPECT_EQ(p->m_pDiscArtist, disc);
    EXPECT_EQ(p->m_nAlbumId, road);
    ASSERT_EQ(p->m_aFiles.size(), 2u);
    EXPECT_EQ(p->m_aFiles[0].m_sAlbum, "Road");
    EXPECT_EQ(p->m_nCopyTrack, 0);

    // Stopped, the copy ends; the disc album is what the command opens then.
    p->ChangePickList("_music_cddrivefuncs_", "_music_cdcopy_");
    ASSERT_EQ(p->m_nCopyTrack, -1);
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 10;
    ASSERT_EQ(plat::runUntil([&] { return ended; }, o), plat::LoopResult::Done);
    EXPECT_TRUE(p->OnCommand("_music_cddrive_", -1));
    EXPECT_EQ(p->m_nAlbumId, p->m_pDiscAlbum->m_nId);
}

// Without disc records the command reads the disc of the first optical drive, but first the
// now-playing view goes (the player stopped) and the device's selection is emptied; the
// stored disc ids start again from none.
TEST_F(MusicCdTools, ReadingADiscStopsTheNowPlayingViewAndEmptiesTheSelection) {
    f.m_musicPlayer = testplayers::Create("KetMusicPlayer.Ctrl");
    ASSERT_TRUE(f.m_musicPlayer);
    ShowAlbum("Road");
    const std::string miles = p->m_aFiles.at(0).m_sFile, gravel = p->m_aFiles.at(1).m_sFile;
    for (const std::string& path : {miles, gravel}) p->AddToSelection(path);
    ASSERT_EQ(Selection(), (Names{miles, gravel}));
    ASSERT_NE(p->NowPlaying(), nullptr);
    p->PlayOnView(*p->m_pDevice->GetFileAt(0));
    ASSERT_EQ(testplayers::DeviceState(f.m_musicPlayer, 0).substr(0, 1), "1");  // playing
    p->m_nDiscArtistDbId = 41;
    p->m_nDiscAlbumDbId = 42;

    EXPECT_TRUE(p->OnCommand("_music_cddrive_", -1));
    EXPECT_EQ(p->NowPlaying(), nullptr);
    EXPECT_EQ(testplayers::DeviceState(f.m_musicPlayer, 0).substr(0, 1), "3");  // stopped
    EXPECT_TRUE(Selection().empty());
    EXPECT_EQ(p->m_nDiscArtistDbId, 0);
    EXPECT_EQ(p->m_nDiscAlbumDbId, 0);
    ASSERT_TRUE(p->m_pDiscArtist);
    EXPECT_EQ(p->m_pDiscArtist->m_sDrive, image.drive);
    EXPECT_EQ(p->m_aDiscTracks.size(), 2u);
}

// The music events name as "cdDrive" the drive the disc commands read: the setting trimmed,
// or the first optical drive when it is empty (never a drive letter).
TEST_F(MusicCdTools, EventsNameTheDriveTheDiscCommandsRead) {
    f.m_musicPlayer = testplayers::Create("KetMusicPlayer.Ctrl");
    ASSERT_TRUE(f.m_musicPlayer);
    ASSERT_TRUE(plat::appProfile().writeInt("Settings", "SendVurerEduz", 0));
    ShowAlbum("Road");
    p->AddToSelection(p->m_aFiles.at(0).m_sFile);
    ASSERT_NE(p->NowPlaying(), nullptr);
    std::string named = "<none>";
    p->m_events = [&](int module, int, const std::vector<CParamValue>& values) {
        EXPECT_EQ(module, 4);
        for (const CParamValue& v : values)
            if (v.m_sName == "cdDrive") named = v.m_sValue;
        return false;
    };
    const struct {
        const char* setting;
        std::string drive;
    } cases[] = {{"", image.drive}, {" /dev/vcd5 ", "/dev/vcd5"}, {"/dev/sr1", "/dev/sr1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_TRUE(plat::appProfile().writeString("Music", "CDDrive", c.setting));
        named = "<none>";
        p->FireEvent(303, &p->m_aFiles.at(0), 0, 0);
        EXPECT_EQ(named, c.drive);
        EXPECT_EQ(CMusicDataProvider::CDDriveSetting(), c.drive);
    }
}
