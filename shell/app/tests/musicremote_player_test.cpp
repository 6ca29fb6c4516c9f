// The music remote's sub-commands that reach the music player, with the recording player
// component attached to the frame (its queue model answers as the real player does): each
// request through the frame's remote-data handler (as the web server's window message brings
// it), what the player received, the reply bytes and where the music library stands afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/musicview.h"
#include "app/remotectrl.h"
#include "archive/archive.h"
#include "frame_fixture.h"
#include "link/link.h"
#include "media/musicprovider.h"
#include "musicfixture.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "testplayers/use.h"

namespace remote_player {

using Names = std::vector<std::string>;

// A request's payload in the archive form.
struct Payload {
    std::string b;
    Payload& Int(int32_t v) {
        ndx::CArchiveWriter(b) << v;
        return *this;
    }
    Payload& Text(const std::string& s) {
        ndx::CArchiveWriter(b).WriteString(s);
        return *this;
    }
};

// A request's or reply's header.
inline std::string Header(int32_t code) {
    const ndx::_CRemoteMsgHdr h(ndx::kMusicLinkTag, code);
    return std::string(reinterpret_cast<const char*>(h.Bytes().data()), ndx::kRemoteHeaderSize);
}

class MusicRemotePlayer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ndx::test::ensureUi());
        music_test::StartFromMusicDefaults();
        plat::appProfile().writeInt("Settings", "MusicArtistView", 1);
        root_ = plat::joinPath(ndx::test::home(), "musicremote_player");
        plat::removeTree(root_);
        const std::string data = plat::joinPath(root_, "data");
        ASSERT_TRUE(plat::makeFolders(plat::joinPath(data, "Logs")));
        const std::string lib = plat::joinPath(root_, "lib");
        std::string error;
        ASSERT_TRUE(music_test::WriteTracks(lib, music_test::SmallLibrary(), &error)) << error;
        music_test::WriteCatalogs(data, {music_test::Cat("Main", lib)});

        app_.m_bWindowMode = false;
        app_.m_rcFrame = {0, 0, 800, 600};
        f_.m_sDataFolder = data;
        f_.m_sInstallFolder = NDX_STAGE_DIR;
        f_.m_catalogs.Load(data);
        f_.m_sDesignFolder = NDX_MEDIA_VIEWS_DATA;
        f_.ReadDesignFile(plat::joinPath(NDX_MEDIA_VIEWS_DATA, "media.xml"), false);
        ASSERT_TRUE(frame_test::CreateFrameWindow(f_, app_.m_rcFrame));
        f_.show(plat::SW_SHOW);
        f_.m_musicPlayer = testplayers::Create("KetMusicPlayer.Ctrl");
        ASSERT_TRUE(f_.m_musicPlayer);
        testplayers::SetLength(f_.m_musicPlayer, 600000);
    }
    void TearDown() override {
        if (f_.m_pMusicView && f_.m_pMusicView->HasWindow()) f_.StopNowPlaying();
        f_.m_pMusicRemote.reset();
        f_.m_pCurProvider = nullptr;
        f_.m_pViewList.reset();
        f_.SetSelectedRecord(nullptr);
        f_.m_pMusicProvider.reset();
        f_.m_musicPlayer = {};
        frame_test::DestroyFrameWindows(f_);
    }

    // One request as the web server's remote-data window message brings it (a block of its
    // length, header and payload) to the frame's handler; the reply's bytes.
    std::string Ask(int32_t code, const std::string& payload = {}) {
        std::string block = Payload().Int(static_cast<int32_t>(ndx::kRemoteHeaderSize + payload.size())).b +
                            Header(code) + payload;
        const std::vector<uint8_t>* reply =
            f_.OnRemoteData(reinterpret_cast<const uint8_t*>(block.data()), block.size());
        EXPECT_NE(reply, nullptr);
        return reply && reply->size() >= 4 ? std::string(reply->begin() + 4, reply->end()) : std::string("<none>");
    }
    std::string Command(int32_t sub, const Payload& args = {}) {
        return Ask(NMS_MUSIC_COMMAND, Payload().Int(sub).b + args.b);
    }
    CMusicDataProvider& Music() { return *dynamic_cast<CMusicDataProvider*>(f_.m_pMusicProvider.get()); }
    Names Selection() {
        Names paths;
        for (const auto& rec : Music().m_pDevice->m_aFiles) paths.push_back(rec->m_sFile);
        return paths;
    }
    // The player's calls since the last look, one "id kind type:value,..." line each (an out
    // argument as it went in); the now-playing view's poll (GetState, GetPos) is left out.
    Names PlayerCalls() {
        Names calls;
        for (const std::string& line : plat::split(testplayers::TypedCalls(f_.m_musicPlayer), '\n', false))
            if (!line.empty() && line.rfind("10 1 ", 0) != 0 && line.rfind("14 1 ", 0) != 0) calls.push_back(line);
        plat::Variant none;
        f_.m_musicPlayer->invoke(testplayers::kDispCalls, plat::InvokeKind::Method, {}, &none);
        return calls;
    }
    // The player's model of device 0: state, index, position (ms), volume, mute, then the
    // queue ("entry|entry|...", its paths holding blanks).
    Names Device() {
        const std::string model = testplayers::DeviceState(f_.m_musicPlayer, 0);
        Names fields;
        size_t at = 0;
        for (int i = 0; i < 5; ++i) {
            const size_t blank = model.find(' ', at);
            fields.push_back(model.substr(at, blank - at));
            at = blank == std::string::npos ? model.size() : blank + 1;
        }
        fields.push_back(model.substr(at));
        return fields;
    }
    // Runs the frame's loop until what was posted so far (the player's notices) is handled.
    void Settle() {
        bool reached = false;
        ASSERT_TRUE(plat::postTask(f_.handle(), [&] { reached = true; }));
        plat::LoopOptions o;
        o.timeoutMs = 60000;
        ASSERT_EQ(plat::runUntil([&] { return reached; }, o), plat::LoopResult::Done);
    }

    CKetTVPVRApp app_;
    frame_test::TestFrame f_;
    std::string root_;
};

}  // namespace remote_player

using remote_player::MusicRemotePlayer;
using remote_player::Payload;
using remote_player::Names;

// Each sub-command that drives playback or the provider's steps, in turn over one selection of
// Blue Hours' two tracks: what the player received (its one-second poll of state and
// position left out), the player's state afterwards (1 playing, 2 paused, 3 stopped), the
// reply and where the library stands. A file not selected pauses instead of playing; with
// the list window not the music provider's, a move reorders the player's queue only; without
// the now-playing view the volume steps do nothing.
TEST_F(MusicRemotePlayer, SubCommandsReachThePlayer) {
    Ask(NMS_GET_ARTISTS);
    Ask(NMS_GET_ALBUMS, Payload().Int(0).b);
    Ask(NMS_GET_ALBUM_FILES, Payload().Int(0).Int(0).b);
    ASSERT_EQ(Music().m_aFiles.size(), 2u);
    const std::string dawn = Music().m_aFiles[0].m_sFile, noon = Music().m_aFiles[1].m_sFile;
    Command(NMS_MC_ADD_FILE, Payload().Int(0).Int(0).Text(dawn));
    ASSERT_EQ(Selection(), Names{dawn});
    ASSERT_NE(Music().NowPlaying(), nullptr);
    PlayerCalls();

    // The album whose files the provider holds.
    auto album = [&] { return Music().m_aFiles.empty() ? std::string() : Music().m_aFiles[0].m_sAlbum; };
    const std::string queueBoth = dawn + "|" + noon, queueSwapped = noon + "|" + dawn;
    struct Row {
        const char* name;
        int32_t sub;
        Payload args;
        Names calls;
        std::string state;  // the player's state digit; "" when not looked at
        std::function<void()> check;
    } rows[] = {
        {"select all: the album's other track joins selection and queue", NMS_MC_SELECT_ALL, Payload().Int(3).Int(4),
         {"3 1 VT_I4:0,VT_BSTR:" + noon}, "", [&] {
             EXPECT_EQ(Selection(), (Names{dawn, noon}));
             EXPECT_EQ(Device().at(5), queueBoth);
         }},
        {"play a selected file", NMS_MC_PLAY_FILE, Payload().Text(noon), {"6 1 VT_I4:0,VT_BSTR:" + noon}, "1",
         [&] { EXPECT_EQ(Device().at(1), "1"); }},
        {"play a file not selected: paused instead", NMS_MC_PLAY_FILE, Payload().Text(dawn + ".x"), {"8 1 VT_I4:0"}, "2",
         {}},
        {"resume", NMS_MC_RESUME, {}, {"8 1 VT_I4:0"}, "1", {}},
        {"forward", NMS_MC_FORWARD, {}, {"12 1 VT_I4:0,VT_I4:0"}, "1", {}},
        {"backward", NMS_MC_BACKWARD, {}, {"13 1 VT_I4:0,VT_I4:0"}, "1", {}},
        {"volume up", NMS_MC_VOLUME_UP, {}, {"23 1 VT_I4:0,VT_I4:0", "24 1 VT_I4:0,VT_I4:5"}, "1",
         [&] { EXPECT_EQ(Device().at(3), "5"); }},
        {"volume up again", NMS_MC_VOLUME_UP, {}, {"23 1 VT_I4:0,VT_I4:0", "24 1 VT_I4:0,VT_I4:10"}, "1",
         [&] { EXPECT_EQ(Device().at(3), "10"); }},
        {"volume down", NMS_MC_VOLUME_DOWN, {}, {"23 1 VT_I4:0,VT_I4:0", "24 1 VT_I4:0,VT_I4:5"}, "1",
         [&] { EXPECT_EQ(Device().at(3), "5"); }},
        {"next track at the last: nothing", NMS_MC_NEXT_TRACK, {}, {}, "1", [&] { EXPECT_EQ(Device().at(1), "1"); }},
        {"previous track", NMS_MC_PREV_TRACK, {}, {"6 1 VT_I4:0,VT_BSTR:" + dawn}, "1",
         [&] { EXPECT_EQ(Device().at(1), "0"); }},
        {"next track", NMS_MC_NEXT_TRACK, {}, {"6 1 VT_I4:0,VT_BSTR:" + noon}, "1",
         [&] { EXPECT_EQ(Device().at(1), "1"); }},
        {"stop", NMS_MC_STOP, {}, {"9 1 VT_I4:0"}, "3", {}},
        // (The selection's view places the player's window in its picture area.)
        {"go to the selection", NMS_MC_GO_SELECTED, {}, {"19 1 VT_I4:608,VT_I4:8,VT_I4:184,VT_I4:284"}, "3", [&] {
             EXPECT_EQ(Music().m_nListMode, CMusicDataProvider::kSelFiles);
             EXPECT_EQ(f_.m_nViewId, 16);
         }},
        {"go to the selection again: nothing", NMS_MC_GO_SELECTED, {}, {}, "3",
         [&] { EXPECT_EQ(Music().m_nListMode, CMusicDataProvider::kSelFiles); }},
        {"next album", NMS_MC_NEXT_ALBUM, {}, {}, "3", [&] { EXPECT_EQ(album(), "Late Set"); }},
        {"previous album", NMS_MC_PREV_ALBUM, {}, {}, "3", [&] { EXPECT_EQ(album(), "Blue Hours"); }},
        {"next artist", NMS_MC_NEXT_ARTIST, {}, {}, "3", [&] { EXPECT_EQ(album(), "Road"); }},
        {"previous artist", NMS_MC_PREV_ARTIST, {}, {}, "3", [&] {
             EXPECT_EQ(album(), "Blue Hours");
             EXPECT_EQ(Selection(), (Names{dawn, noon})) << "the steps leave the selection alone";
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Command(r.sub, r.args), "");
        Settle();
        EXPECT_EQ(PlayerCalls(), r.calls);
        if (!r.state.empty()) {
            EXPECT_EQ(Device().at(0), r.state);
        }
        if (r.check) r.check();
    }

    // Moves while the list window is not the music provider's: the player's queue moves, the
    // selection keeps its order; at the ends nothing.
    f_.m_pCurProvider = nullptr;
    struct Move {
        const char* name;
        int32_t sub, index;
        Names calls;
        std::string queue;
    } moves[] = {
        {"up at 0", NMS_MC_MOVE_UP, 0, {}, queueBoth},
        {"down at the last", NMS_MC_MOVE_DOWN, 1, {}, queueBoth},
        {"second up", NMS_MC_MOVE_UP, 1, {"17 1 VT_I4:0,VT_BSTR:" + noon + ",VT_I4:0"}, queueSwapped},
        // The selection's first entry is the queue's second already: the queue stays.
        {"first down", NMS_MC_MOVE_DOWN, 0, {"17 1 VT_I4:0,VT_BSTR:" + dawn + ",VT_I4:1"}, queueSwapped},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        EXPECT_EQ(Command(m.sub, Payload().Int(m.index)), "");
        EXPECT_EQ(PlayerCalls(), m.calls);
        EXPECT_EQ(Selection(), (Names{dawn, noon}));
        EXPECT_EQ(Device().at(5), m.queue);
    }

    // Without the now-playing view the volume steps reach nothing.
    f_.StopNowPlaying();
    ASSERT_EQ(Music().NowPlaying(), nullptr);
    PlayerCalls();
    for (int32_t sub : {NMS_MC_VOLUME_UP, NMS_MC_VOLUME_DOWN}) {
        EXPECT_EQ(Command(sub), "");
        EXPECT_EQ(PlayerCalls(), Names{}) << sub;
    }
}

// A remote request to a library not read yet switches it to its artists as the user's choice
// in the data-type pick list does: the view's list shown, the data-type text follows the line
// whatever list the provider shows.
TEST(MusicRemoteDataType, ALibraryNotReadYetShowsArtistsWithTheirText) {
    ASSERT_TRUE(ndx::test::ensureUi());
    const std::string root = plat::joinPath(ndx::test::home(), "musicremote_datatype");
    plat::removeTree(root);
    ASSERT_TRUE(plat::makeFolders(root));
    const std::string design = plat::joinPath(root, "music.xml");
    ASSERT_TRUE(plat::writeFileAtomic(design, R"(<views>
  <view module="_music_selfiles_" title="Selected">
    <mainpanel id="list"/>
    <menu><menuline text="Show" function="_music_show_"><picklist function="_music_data_type_">
      <pickline id="_music_data_artists_" text="Artists"/>
      <pickline id="_music_data_albums_all_" text="All albums"/></picklist></menuline></menu>
    <layout xoff="0" yoff="0"><row space="*"><col space="30%"><menu/></col><col space="*"><mainpanel/></col></row></layout>
  </view>
</views>)"));
    frame_test::TestFrame f;
    f.m_sDataFolder = root;
    f.m_sDesignFolder = root;
    f.ReadDesignFile(design, false);
    ASSERT_TRUE(frame_test::CreateFrameWindow(f, {0, 0, 640, 480}));
    auto provider = std::make_unique<CMusicDataProvider>();
    CMusicDataProvider* p = provider.get();
    p->m_pFrame = &f;
    p->m_sDataFolder = root;
    p->m_bArtistView = false;
    p->m_sDataType = "All albums";
    p->m_nListMode = CMusicDataProvider::kSelFiles;
    f.m_pMusicProvider = std::move(provider);
    f.m_pCurrentView = f.FindView("_music_selfiles_");
    ASSERT_TRUE(f.m_pCurrentView);
    f.m_nViewId = 16;
    ASSERT_FALSE(p->m_bDataLoaded);

    // As the port serves a request (the frame's view is a music view already).
    ndx::CArchiveReader in(std::string_view{});
    std::string reply;
    ndx::CArchiveWriter out(reply);
    EXPECT_TRUE(CGenRemoteCtrl::ServeMediaRequest(f, NMS_GET_DEVICES, in, out, false));
    EXPECT_TRUE(p->m_bArtistView);
    EXPECT_EQ(p->m_sDataType, "Artists");
    EXPECT_EQ(p->m_nListMode, CMusicDataProvider::kSelFiles);

    f.m_pMusicRemote.reset();
    f.m_pCurrentView = nullptr;
    f.m_pMusicProvider.reset();
    frame_test::DestroyFrameWindows(f);
}
