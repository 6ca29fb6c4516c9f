// The music views' command words, keys, media keys and play modes over a frame with its list
// window and the test music player's queue model; the play order of an output device (in
// turn and shuffled); the music events through the frame's events engine and the gallery
// upload of a started track against a loopback SOAP peer.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "db/CppSQLite3.h"
#include "frame_fixture.h"
#include "music_test.h"
#include "musicfixture.h"
#include "media/musicprovider.h"
#include "ndx_test.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/com/runtime.h"
#include "plat/gfx/image.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "skin/srchkeyboard.h"
#include "soappeer.h"
#include "testplayers/use.h"

namespace {

using Names = std::vector<std::string>;

std::string TestRoot(const char* name) {
    const std::string root = plat::joinPath(ndx::test::home(), name);
    plat::removeTree(root);
    EXPECT_TRUE(plat::makeFolders(root));
    return root;
}

std::string Read(const std::string& path) { return plat::readFile(path).value_or(""); }

// One logged event: its name line and its parameters as the actions got them.
std::string Block(const std::string& event, const std::vector<std::pair<std::string, std::string>>& params) {
    std::string b = "Event: " + event + "\r\n------------------\r\n";
    for (const auto& [name, value] : params) b += name + " = " + value + "\r\n";
    return b + "------------------\r\n";
}

CMusicFileRec Track(const std::string& path, const std::string& title = {}) {
    CMusicFileRec r;
    r.m_sFile = path;
    r.m_sTitle = title;
    r.m_sArtist = "Nina Vale";
    r.m_sAlbum = "Low Tide";
    r.m_sDuration = "3:05";
    return r;
}

// The provider's output devices by name, the first of them current, in the file list
// without queue mode.
void UseDevices(CMusicDataProvider& p, const Names& names) {
    p.m_aDevices.clear();
    for (const std::string& name : names) p.m_aDevices.push_back(std::make_unique<CDeviceRec>(name, name));
    p.m_nDevice = 0;
    p.m_pDevice = p.m_aDevices[0].get();
    p.m_nListMode = CMusicDataProvider::kFiles;
    p.m_bQueueMode = false;
}

// The play order a device gives from its first file until it answers -1 (at most limit steps).
std::vector<int> PlayOrder(CDeviceRec& d, size_t limit = 5000) {
    std::vector<int> order;
    for (int i = d.GetFirstIndex(); i >= 0 && order.size() < limit; i = d.GetNextIndex(i)) order.push_back(i);
    return order;
}

// --- the play order --------------------------------------------------------------------------

// In turn: next from -1 is 0, the last file ends the play or starts again with repeat,
// previous from the first file ends or goes to the last; an empty selection plays nothing.
TEST(MusicPlayOrder, InTurnWithAndWithoutRepeat) {
    struct Case {
        int files;
        bool repeat;
        bool next;
        int from, to;
    } cases[] = {
        {3, false, true, -1, 0}, {3, false, true, 0, 1},  {3, false, true, 2, -1}, {3, true, true, 2, 0},
        {3, false, false, 2, 1}, {3, false, false, 0, -1}, {3, true, false, 0, 2}, {0, true, true, -1, -1},
        {0, true, false, 0, -1}, {1, true, true, 0, 0},
        // A stale index (the selection shrank) is not mended: the caller's index check ends
        // the command without playing.
        {3, false, false, 7, 6},
    };
    for (const Case& c : cases) {
        CDeviceRec d("dev", "Dev");
        for (int i = 0; i < c.files; ++i) d.AddFile(Track("/m/" + std::to_string(i) + ".mp3"));
        d.SetRepeat(c.repeat);
        EXPECT_EQ(c.next ? d.GetNextIndex(c.from) : d.GetPrevIndex(c.from), c.to)
            << c.files << " files, repeat " << c.repeat << (c.next ? " next from " : " previous from ") << c.from;
    }
    CDeviceRec empty;
    EXPECT_EQ(empty.GetFirstIndex(), -1);
}

// Five shuffled files take one block of 1000 entries; each file plays once before the play
// ends; with repeat the order goes round again instead of ending.
TEST(MusicPlayOrder, ShuffleOfFiveFilesPlaysEachOnce) {
    SeedMusicShuffle(7);
    CDeviceRec d("dev", "Dev");
    for (int i = 0; i < 5; ++i) d.AddFile(Track("/m/" + std::to_string(i) + ".mp3"));
    d.SetShuffle(true);
    const std::vector<int> order = PlayOrder(d);
    EXPECT_EQ(d.m_aShuffle.size(), 1000u);
    ASSERT_EQ(order.size(), 5u);
    EXPECT_EQ(std::set<int>(order.begin(), order.end()), (std::set<int>{0, 1, 2, 3, 4}));
    // Previous follows the same order while shuffling.
    EXPECT_EQ(d.GetPrevIndex(order.back()), -1);
    // The order is the same block again from the first file on.
    EXPECT_EQ(PlayOrder(d), order);

    d.SetRepeat(true);
    int i = d.GetFirstIndex();
    std::vector<int> round;
    for (int k = 0; k < 12; ++k, i = d.GetNextIndex(i)) round.push_back(i);
    for (int k = 0; k < 12; ++k) EXPECT_EQ(round[static_cast<size_t>(k)], order[static_cast<size_t>(k % 5)]) << k;

    // Switching shuffle off empties the order.
    d.SetShuffle(false);
    EXPECT_TRUE(d.m_aShuffle.empty());
}

// A selection that grows from 1000 to 1001 files extends the order to 2000 entries: the first
// block stays as it was and the second holds 1000-1999, each once.
TEST(MusicPlayOrder, ShuffleGrowsInBlocksOfAThousand) {
    SeedMusicShuffle(12345);
    CDeviceRec d("dev", "Dev");
    d.SetShuffle(true);
    for (int i = 0; i < 1000; ++i) d.AddFile(Track("/m/" + std::to_string(i) + ".mp3"));
    d.ExtendShuffleOrder();
    ASSERT_EQ(d.m_aShuffle.size(), 1000u);
    const std::vector<CShuffleRec> first = d.m_aShuffle;
    d.AddFile(Track("/m/1000.mp3"));
    d.ExtendShuffleOrder();
    ASSERT_EQ(d.m_aShuffle.size(), 2000u);
    std::set<int> seen;
    for (size_t k = 0; k < 2000; ++k) {
        if (k < 1000) EXPECT_EQ(d.m_aShuffle[k].m_nIndex, first[k].m_nIndex) << k;
        else EXPECT_GE(d.m_aShuffle[k].m_nIndex, 1000) << k;
        seen.insert(d.m_aShuffle[k].m_nIndex);
    }
    EXPECT_EQ(seen.size(), 2000u);
    // A block really is shuffled.
    int inPlace = 0;
    for (size_t k = 0; k < 1000; ++k) inPlace += d.m_aShuffle[k].m_nIndex == static_cast<int>(k);
    EXPECT_LT(inPlace, 50);
    // Every one of the 1001 files plays once.
    const std::vector<int> order = PlayOrder(d);
    EXPECT_EQ(order.size(), 1001u);
    EXPECT_EQ(std::set<int>(order.begin(), order.end()).size(), 1001u);
}

// The same seed gives the same order; another seed another.
TEST(MusicPlayOrder, SeedDecidesTheOrder) {
    auto orderOf = [](uint32_t seed) {
        SeedMusicShuffle(seed);
        CDeviceRec d("dev", "Dev");
        d.SetShuffle(true);
        for (int i = 0; i < 20; ++i) d.AddFile(Track("/m/" + std::to_string(i) + ".mp3"));
        return PlayOrder(d);
    };
    EXPECT_EQ(orderOf(99), orderOf(99));
    EXPECT_NE(orderOf(99), orderOf(100));
}

// The order of 20 shuffled files as this run's own generator makes it (never seeded by the
// test): a permutation, written out for the test below.
TEST(MusicPlayOrder, UnseededOrderOfThisRun) {
    CDeviceRec d("dev", "Dev");
    d.SetShuffle(true);
    for (int i = 0; i < 20; ++i) d.AddFile(Track("/m/" + std::to_string(i) + ".mp3"));
    const std::vector<int> order = PlayOrder(d);
    ASSERT_EQ(std::set<int>(order.begin(), order.end()).size(), 20u);
    std::string line = "order:";
    for (int i : order) line += " " + std::to_string(i);
    std::printf("%s\n", line.c_str());
}

// Two runs of the program shuffle differently: the generator is seeded once per run.
TEST(MusicPlayOrder, EachRunShufflesAnew) {
    auto run = [] {
        plat::Process child;
        plat::ProcessOptions o;
        o.captureStdout = true;
        std::string out;
        if (child.start(std::filesystem::read_symlink("/proc/self/exe").string(),
                        {"--gtest_filter=MusicPlayOrder.UnseededOrderOfThisRun"}, o)) {
            bool eof = false;
            while (!eof) out += child.readStdout(60000, &eof);
            child.wait(60000);
        }
        const size_t at = out.find("order:");
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    const std::string a = run(), b = run();
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
}

// --- commands over the frame -------------------------------------------------------------------

class MusicCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ndx::test::ensureUi());
        plat::makeFolders(data_ + "/Logs");
        app_.m_bWindowMode = false;
        app_.m_rcFrame = {0, 0, 640, 480};
        f_.m_sDataFolder = data_;
        ASSERT_TRUE(frame_test::CreateFrameWindow(f_, app_.m_rcFrame));
        f_.show(plat::SW_SHOW);
        player_ = testplayers::Create("KetMusicPlayer.Ctrl");
        ASSERT_TRUE(player_);
        f_.m_musicPlayer = player_;
        auto provider = std::make_unique<CMusicDataProvider>();
        p_ = provider.get();
        p_->m_pFrame = &f_;
        p_->m_sDataFolder = data_;
        f_.m_pMusicProvider = std::move(provider);
        f_.m_pCurProvider = p_;
        f_.m_nViewId = CMusicDataProvider::kTypeFiles;
        // Two output devices; the provider's is the first.
        UseDevices(*p_, {"DirectSound Default", "Second"});
        p_->m_events = [this](int module, int event, const std::vector<CParamValue>& values) {
            events_.push_back(event);
            return f_.FireModuleEvent(module, event, values);
        };
        f_.m_pViewList = std::make_unique<CViewListWnd>(p_, &f_);
        ASSERT_TRUE(f_.m_pViewList->Create(f_.handle(), {0, 0, 400, 300}));
        f_.m_pListWnd = f_.m_pViewList.get();
        plat::appProfile().writeInt("Music", "AutoPlay", 0);
        plat::appProfile().writeInt("Settings", "SendVurerEduz", 0);
    }
    void TearDown() override {
        p_->m_galleryThread.StopUpload();
        if (p_->m_pKeyboard && p_->m_pKeyboard->exists()) p_->m_pKeyboard->DestroyWindow();
        f_.StopNowPlaying();
        f_.m_pViewList.reset();
        f_.m_pListWnd = nullptr;
        f_.m_pCurProvider = nullptr;
        f_.m_pSelRecord.reset();
        f_.m_pMusicProvider.reset();
        f_.m_pMusicView.reset();
        frame_test::DestroyFrameWindows(f_);
        plat::appProfile().writeInt("Music", "AutoPlay", 0);
        plat::appProfile().writeInt("Settings", "SendVurerEduz", 0);
    }

    // The album on screen: files t0.mp3 ... of artist 1, album 1.
    void Album(int n) {
        p_->m_aFiles.clear();
        for (int i = 0; i < n; ++i) p_->m_aFiles.push_back(Track(Path(i), "Track " + std::to_string(i)));
        p_->m_nArtistId = 1;
        p_->m_nAlbumId = 1;
    }
    std::string Path(int i) const { return root_ + "/t" + std::to_string(i) + ".mp3"; }
    // Files selected on the provider's device (and queued on the player when it is there).
    void Select(const std::vector<int>& files) {
        for (int i : files) {
            p_->m_pDevice->AddFile(Track(Path(i), "Track " + std::to_string(i)));
            if (f_.m_pMusicView) f_.m_pMusicView->m_Player.AddToQueue(f_.m_pMusicView->m_nDevice, Path(i));
        }
    }
    Names Selected() const {
        Names n;
        for (int i = 0; i < p_->m_pDevice->GetFileCount(); ++i) n.push_back(p_->m_pDevice->GetFileAt(i)->m_sFile);
        return n;
    }
    // The now-playing view made with the player attached, on the provider's device.
    CMusicView& View() {
        f_.StartAudioMode(false, false);
        EXPECT_TRUE(p_->NowPlaying());
        return *f_.m_pMusicView;
    }
    // The file i of the selection plays on the device, as the view's notifications tell it.
    void Playing(int selIndex) {
        const CMusicFileRec rec = *p_->m_pDevice->GetFileAt(selIndex);
        f_.m_pMusicView->PlayRecord(f_.m_pMusicView->m_nDevice, rec);
        p_->m_pDevice->m_sPlaying = rec.m_sFile;
        p_->m_pDevice->m_nState = 1;
    }
    // The player's calls since the last look, one "id kind type:value,..." line each.
    Names Calls() {
        const std::string all = testplayers::TypedCalls(player_);
        plat::invokeHelper<plat::Variant>(player_.get(), testplayers::kDispCalls, plat::InvokeKind::Method, nullptr);
        Names lines;
        for (const std::string& l : plat::split(all, '\n', false))
            if (!l.empty()) lines.push_back(l);
        return lines;
    }
    // The calls of one dispatch id among them.
    static Names CallsOf(const Names& calls, int id) {
        Names out;
        const std::string prefix = std::to_string(id) + " ";
        for (const std::string& c : calls)
            if (c.starts_with(prefix)) out.push_back(c);
        return out;
    }
    // "state index position volume mute queue" of a device of the queue model.
    std::vector<std::string> Model(int device) {
        return plat::split(testplayers::DeviceState(player_, device), ' ', false);
    }
    // The music module of Events.xml with the given events.
    void Events(const std::string& musicEvents) {
        std::string params;
        for (const char* name : {"musicArtist", "musicAlbum", "musicTrack", "musicDevice", "playFile", "cdDrive"})
            params += std::string("<param name='") + name + "' type='string'/>";
        params += "<param name='playLength' type='int'/><param name='playPosition' type='int'/>";
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(data_, "Events.xml"),
                                          "<events><module name='System'/><module name='TV'/><module name='Movies'/>"
                                          "<module name='Music'><params>" + params + "</params>" + musicEvents +
                                              "</module></events>"));
        ASSERT_TRUE(f_.m_events.Load(data_));
        plat::removeFile(LogPath());
    }
    std::string LogPath() const { return plat::joinPath(data_, "Logs/Events.log"); }

    std::string root_ = TestRoot("musiccommands");
    std::string data_ = root_ + "/data";
    CKetTVPVRApp app_;
    frame_test::TestFrame f_;
    plat::DispatchRef player_;
    CMusicDataProvider* p_ = nullptr;
    std::vector<int> events_;
};

// "_music_play_all_" selects every file of the album, starts the first and leaves AutoPlay as
// it was; "_music_album_all_" follows AutoPlay and adds nothing already selected.
TEST_F(MusicCommands, PlayAllAndAlbumAllFollowAutoPlay) {
    struct Case {
        const char* command;
        int autoPlay;
        bool result, starts;
    } cases[] = {
        {"_music_play_all_", 0, true, true},
        {"_MUSIC_PLAY_ALL_", 1, true, true},
        {"_music_album_all_", 0, false, false},
        {"_music_album_all_", 1, false, true},
    };
    for (const Case& c : cases) {
        p_->m_pDevice->RemoveAllFiles();
        p_->m_pDevice->m_nState = 3;
        f_.StopNowPlaying();
        Album(3);
        p_->m_bQueueMode = false;
        plat::appProfile().writeInt("Music", "AutoPlay", c.autoPlay);
        Calls();
        EXPECT_EQ(p_->OnCommand(c.command, 0), c.result) << c.command;
        EXPECT_EQ(Selected(), (Names{Path(0), Path(1), Path(2)})) << c.command;
        EXPECT_TRUE(p_->m_bQueueMode) << c.command;
        EXPECT_EQ(plat::appProfile().getInt("Music", "AutoPlay", -1), c.autoPlay) << c.command;
        const Names plays = CallsOf(Calls(), testplayers::kMusicPlayFile);
        if (c.starts) {
            ASSERT_EQ(plays.size(), 1u) << c.command;
            EXPECT_NE(plays[0].find(Path(0)), std::string::npos) << plays[0];
        } else {
            EXPECT_TRUE(plays.empty()) << c.command;
        }
        // Everything selected already: nothing added, nothing started.
        EXPECT_TRUE(p_->OnCommand("_music_play_all_", 0));
        EXPECT_EQ(Selected().size(), 3u) << c.command;
        EXPECT_TRUE(CallsOf(Calls(), testplayers::kMusicPlayFile).empty()) << c.command;
    }
}

// "_music_tracks_clear_" stops and empties the device and its player queue; the now-playing
// view closes unless another device still plays.
TEST_F(MusicCommands, ClearEmptiesTheDeviceAndClosesTheView) {
    for (const bool otherPlays : {false, true}) {
        CMusicView& view = View();
        Select({0, 1, 2});
        Playing(1);
        p_->m_pDevice->SetShuffle(true);
        p_->m_pDevice->ExtendShuffleOrder();
        p_->m_aDevices[1]->m_sPlaying = otherPlays ? "/other.mp3" : "";
        Calls();
        EXPECT_FALSE(p_->OnCommand("_music_tracks_clear_", 0));
        const Names calls = Calls();
        // (Closing the view may stop the player once more.)
        EXPECT_GE(CallsOf(calls, testplayers::kMusicStop).size(), 1u);
        EXPECT_GE(CallsOf(calls, testplayers::kMusicClearQueue).size(), 1u);
        EXPECT_EQ(Model(0)[0], "3") << testplayers::DeviceState(player_, 0);
        EXPECT_EQ(p_->m_pDevice->GetFileCount(), 0);
        EXPECT_TRUE(p_->m_pDevice->m_aShuffle.empty());
        EXPECT_TRUE(p_->m_pDevice->m_sPlaying.empty());
        EXPECT_EQ(p_->m_pDevice->m_nState, 3);
        EXPECT_TRUE(view.m_rFile.m_sFile.empty());
        EXPECT_EQ(Model(0).size(), 5u) << "an empty queue: " << testplayers::DeviceState(player_, 0);
        if (otherPlays) {
            EXPECT_TRUE(p_->NowPlaying());
            EXPECT_FALSE(plat::isWindowVisible(view.m_hWnd));
        } else {
            EXPECT_FALSE(p_->NowPlaying());
        }
        f_.StopNowPlaying();
        p_->m_pDevice->SetShuffle(false);
    }
}

// Next and previous play the neighbour in the device's play order, in turn or shuffled, and
// answer TRUE when there is none; restart plays the first of the order.
TEST_F(MusicCommands, NextPreviousAndRestartFollowThePlayOrder) {
    CMusicView& view = View();
    Select({0, 1, 2});
    struct Case {
        const char* command;
        bool repeat;
        int from;
        int plays;  // -1: nothing more to play
    } cases[] = {
        {"_music_track_next_", false, 0, 1}, {"_music_track_next_", false, 2, -1}, {"_music_track_next_", true, 2, 0},
        {"_music_track_prev_", false, 1, 0}, {"_music_track_prev_", false, 0, -1}, {"_music_track_prev_", true, 0, 2},
        {"_music_track_restart_", false, 2, 0},
    };
    for (const Case& c : cases) {
        p_->m_pDevice->SetRepeat(c.repeat);
        Playing(c.from);
        Calls();
        EXPECT_EQ(p_->OnCommand(c.command, 0), c.plays < 0) << c.command << " from " << c.from;
        const std::string expected = c.plays < 0 ? Path(c.from) : Path(c.plays);
        EXPECT_EQ(view.m_rFile.m_sFile, expected) << c.command << " from " << c.from;
        EXPECT_EQ(CallsOf(Calls(), testplayers::kMusicPlayFile).size(), c.plays < 0 ? 0u : 1u) << c.command;
    }

    // Shuffled, without repeat: every file once from the first on, then TRUE.
    SeedMusicShuffle(3);
    p_->m_pDevice->SetRepeat(false);
    p_->m_pDevice->SetShuffle(true);
    EXPECT_FALSE(p_->OnCommand("_music_track_restart_", 0));
    std::set<std::string> played{view.m_rFile.m_sFile};
    for (int k = 0; k < 2; ++k) {
        p_->m_pDevice->m_sPlaying = view.m_rFile.m_sFile;
        EXPECT_FALSE(p_->OnCommand("_music_track_next_", 0)) << k;
        played.insert(view.m_rFile.m_sFile);
    }
    p_->m_pDevice->m_sPlaying = view.m_rFile.m_sFile;
    EXPECT_TRUE(p_->OnCommand("_music_track_next_", 0));
    EXPECT_EQ(played, (std::set<std::string>{Path(0), Path(1), Path(2)}));

    // In the details view the frame's record follows the track.
    p_->m_pDevice->SetShuffle(false);
    p_->m_nListMode = CMusicDataProvider::kDetails;
    Playing(0);
    EXPECT_FALSE(p_->OnCommand("_music_track_next_", 0));
    EXPECT_EQ(p_->m_nDetailIndex, 1);
    auto* shown = dynamic_cast<CMusicFileRec*>(f_.m_pSelRecord.get());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->m_sFile, Path(1));
}

// Without the now-playing view next and previous only step the details view's row.
TEST_F(MusicCommands, DetailsStepWithoutTheView) {
    Album(3);
    p_->m_nListMode = CMusicDataProvider::kDetails;
    p_->m_bDetailFromSelection = false;
    p_->m_nDetailIndex = 1;
    EXPECT_FALSE(p_->OnCommand("_music_track_next_", 0));
    EXPECT_EQ(p_->m_nDetailIndex, 2);
    EXPECT_TRUE(p_->OnCommand("_music_track_next_", 0));
    EXPECT_EQ(p_->m_nDetailIndex, 2);
    EXPECT_FALSE(p_->OnCommand("_music_track_restart_", 0));
    EXPECT_EQ(p_->m_nDetailIndex, 0);
    EXPECT_TRUE(p_->OnCommand("_music_track_prev_", 0));
    auto* shown = dynamic_cast<CMusicFileRec*>(f_.m_pSelRecord.get());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->m_sFile, Path(0));
    // Outside the details view nothing moves.
    p_->m_nListMode = CMusicDataProvider::kFiles;
    EXPECT_FALSE(p_->OnCommand("_music_track_next_", 0));
    EXPECT_FALSE(p_->OnCommand("_music_track_restart_", 0));
}

// Track up and down move the selected file at the cursor, tell the player its new index and
// move the cursor with it; at the ends nothing moves.
TEST_F(MusicCommands, TrackUpAndDownMoveTheSelectedFile) {
    View();
    Select({0, 1, 2});
    f_.m_nViewId = CMusicDataProvider::kTypeSelFiles;
    p_->m_nListMode = CMusicDataProvider::kSelFiles;
    CViewListWnd& list = *f_.m_pViewList;
    struct Case {
        const char* command;
        int cursor;
        Names order;
        int newCursor;
        bool told;
    } cases[] = {
        {"_music_track_up_", 1, {Path(1), Path(0), Path(2)}, 0, true},
        {"_music_track_up_", 0, {Path(1), Path(0), Path(2)}, 0, false},
        {"_music_track_down_", 0, {Path(0), Path(1), Path(2)}, 1, true},
        {"_music_track_down_", 1, {Path(0), Path(2), Path(1)}, 2, true},
        {"_music_track_down_", 2, {Path(0), Path(2), Path(1)}, 2, false},
    };
    for (const Case& c : cases) {
        list.m_nCurIndex = c.cursor;
        list.m_nCursorRow = c.cursor;
        list.m_nTopRow = 0;
        Calls();
        EXPECT_FALSE(p_->OnCommand(c.command, 0));
        EXPECT_EQ(Selected(), c.order) << c.command << " at " << c.cursor;
        EXPECT_EQ(list.m_nCurIndex, c.newCursor) << c.command << " at " << c.cursor;
        const Names told = CallsOf(Calls(), testplayers::kMusicSetFileIndex);
        if (c.told) {
            ASSERT_EQ(told.size(), 1u) << c.command;
            EXPECT_NE(told[0].find(c.order[static_cast<size_t>(c.newCursor)]), std::string::npos) << told[0];
            EXPECT_TRUE(told[0].ends_with(",VT_I4:" + std::to_string(c.newCursor))) << told[0];
        } else {
            EXPECT_TRUE(told.empty()) << c.command;
        }
    }
    // On the page's last row the page scrolls under the cursor (300 pixels of 40-pixel rows:
    // seven rows a page); on its first row going up scrolls back.
    Select({3, 4, 5, 6, 7, 8});
    const int rows = list.clientRect().height() / list.m_nRowHeight;
    ASSERT_EQ(rows, 7);
    list.m_nCurIndex = rows - 1;
    list.m_nCursorRow = rows - 1;
    list.m_nTopRow = 0;
    p_->OnCommand("_music_track_down_", 0);
    EXPECT_EQ(list.m_nCurIndex, rows);
    EXPECT_EQ(list.m_nTopRow, 1);
    EXPECT_EQ(list.m_nCursorRow, rows - 1);
    list.m_nCursorRow = 0;
    p_->OnCommand("_music_track_up_", 0);
    EXPECT_EQ(list.m_nCurIndex, rows - 1);
    EXPECT_EQ(list.m_nTopRow, 0);
    EXPECT_EQ(list.m_nCursorRow, 0);
}

// "_music_track_remove_" takes the selected file at the cursor out of the selection and the
// player's queue; without a file there nothing changes.
TEST_F(MusicCommands, TrackRemoveLeavesTheSelectionAndTheQueue) {
    View();
    Select({0, 1, 2});
    f_.m_nViewId = CMusicDataProvider::kTypeSelFiles;
    p_->m_nListMode = CMusicDataProvider::kSelFiles;
    f_.m_pViewList->m_nCurIndex = 1;
    EXPECT_FALSE(p_->OnCommand("_music_track_remove_", 0));
    EXPECT_EQ(Selected(), (Names{Path(0), Path(2)}));
    EXPECT_EQ(Model(0)[5], Path(0) + "|" + Path(2)) << testplayers::DeviceState(player_, 0);
    f_.m_pViewList->m_nCurIndex = 5;
    EXPECT_FALSE(p_->OnCommand("_music_track_remove_", 0));
    EXPECT_EQ(Selected(), (Names{Path(0), Path(2)}));
}

// "_music_play_" in the file list plays the file at the cursor alone; with queue mode it
// only joins or leaves the selection; in the selected files it plays the file at the cursor
// and keeps the selection.
TEST_F(MusicCommands, PlayAtTheCursorPerListMode) {
    Album(3);
    f_.m_pViewList->m_nCurIndex = 1;
    Select({0, 2});
    EXPECT_TRUE(p_->OnCommand("_music_play_", 0));
    EXPECT_EQ(Selected(), (Names{Path(1)}));
    ASSERT_TRUE(p_->NowPlaying());
    EXPECT_EQ(f_.m_pMusicView->m_rFile.m_sFile, Path(1));
    EXPECT_EQ(Model(0)[0], "1") << testplayers::DeviceState(player_, 0);

    // Selected files: the file at the cursor plays and the selection stays.
    p_->m_pDevice->RemoveAllFiles();
    Select({0, 1, 2});
    p_->m_nListMode = CMusicDataProvider::kSelFiles;
    f_.m_pViewList->m_nCurIndex = 2;
    EXPECT_TRUE(p_->OnCommand("_music_play_", 0));
    EXPECT_EQ(Selected(), (Names{Path(0), Path(1), Path(2)}));
    EXPECT_EQ(f_.m_pMusicView->m_rFile.m_sFile, Path(2));

    // No artist: nothing happens.
    p_->m_nListMode = CMusicDataProvider::kFiles;
    p_->m_nArtistId = 0;
    EXPECT_TRUE(p_->OnCommand("_music_play_", 0));
    EXPECT_EQ(Selected().size(), 3u);
}

// The selection-type lines switch queue mode; leaving it empties the selection and the
// player's queue; repeat and shuffle lines set the device's flags.
TEST_F(MusicCommands, PickListLinesSetTheModes) {
    View();
    Select({0, 1});
    p_->m_pDevice->m_sPlaying = Path(0);
    struct Case {
        const char* list;
        const char* line;
        bool queue, repeat, shuffle;
        int files;
    } cases[] = {
        {"_music_sel_type_", "_music_sel_queue_", true, false, false, 2},
        {"_music_repeat_", "_music_repeat_yes_", true, true, false, 2},
        {"_music_shuffle_", "_music_shuffle_yes_", true, true, true, 2},
        {"_music_repeat_", "_music_repeat_no_", true, false, true, 2},
        {"_music_shuffle_", "_music_shuffle_no_", true, false, false, 2},
        {"_music_sel_type_", "_music_sel_play_", false, false, false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(p_->ChangePlayPickList(c.list, c.line)) << c.line;
        EXPECT_EQ(p_->m_bQueueMode, c.queue) << c.line;
        EXPECT_EQ(p_->m_pDevice->GetRepeat(), c.repeat) << c.line;
        EXPECT_EQ(p_->m_pDevice->GetShuffle(), c.shuffle) << c.line;
        EXPECT_EQ(p_->m_pDevice->GetFileCount(), c.files) << c.line;
    }
    EXPECT_TRUE(p_->m_pDevice->m_sPlaying.empty());
    EXPECT_EQ(Model(0).size(), 5u) << testplayers::DeviceState(player_, 0);
    EXPECT_FALSE(p_->ChangePlayPickList("_music_filter_", "x"));
}

// The play-mode line: without the view it queues the selection and plays the first of the
// order; with it, it pauses a playing device (303), resumes a paused one and starts a stopped
// one (302).
TEST_F(MusicCommands, PlayModeLinePlaysPausesAndResumes) {
    Events("<event id='302' name='Started'/><event id='303' name='Paused'/>");
    Select({0, 1, 2});
    p_->ChangePlayPickList("_music_play_mode_", "_music_paused_");
    ASSERT_TRUE(p_->NowPlaying());
    std::vector<std::string> m = Model(0);
    ASSERT_GE(m.size(), 6u);
    EXPECT_EQ(m[0], "1");
    EXPECT_EQ(m[1], "0");
    EXPECT_EQ(m[5], Path(0) + "|" + Path(1) + "|" + Path(2));
    CMusicView& view = *f_.m_pMusicView;
    Playing(0);
    struct Step {
        int state, event, newState;
    } steps[] = {{1, 303, 2}, {2, 302, 1}, {3, 302, 1}};
    for (const Step& s : steps) {
        p_->m_pDevice->m_nState = s.state;
        view.m_rFile = *p_->m_pDevice->GetFileAt(0);
        events_.clear();
        p_->ChangePlayPickList("_music_play_mode_", "_music_playing_");
        EXPECT_EQ(events_, std::vector<int>{s.event}) << s.state;
        EXPECT_EQ(p_->m_pDevice->m_nState, s.newState) << s.state;
    }
    // An action that takes over keeps the player from pausing, resuming or starting; the
    // device's state follows the line all the same.
    const std::string script = root_ + "/action.sh";
    ASSERT_TRUE(plat::writeFileAtomic(script, "#!/bin/sh\nexit 0\n"));
    ::chmod(script.c_str(), 0755);
    const std::string action = "<program command='" + script + "' params='x' showtype='1' canceldefault='1'/>";
    Events("<event id='302' name='Started'>" + action + "</event><event id='303' name='Paused'>" + action + "</event>");
    for (const Step& s : steps) {
        p_->m_pDevice->m_nState = s.state;
        events_.clear();
        Calls();
        p_->ChangePlayPickList("_music_play_mode_", "_music_playing_");
        EXPECT_EQ(events_, std::vector<int>{s.event}) << s.state;
        const Names calls = Calls();
        EXPECT_TRUE(CallsOf(calls, testplayers::kMusicPause).empty()) << s.state;
        EXPECT_TRUE(CallsOf(calls, testplayers::kMusicPlayIndex).empty()) << s.state;
        EXPECT_EQ(p_->m_pDevice->m_nState, s.newState) << s.state;
    }
    // In the details of an album's file the "_music_paused_" line, and only that one, lets
    // the file join the selection first.
    {
        Album(3);
        p_->m_nListMode = CMusicDataProvider::kDetails;
        p_->m_bDetailFromSelection = false;
        p_->m_nDetailIndex = 2;
        p_->m_pDevice->RemoveAllFiles();
        p_->m_pDevice->m_nState = 3;
        p_->ChangePlayPickList("_music_play_mode_", "_music_playing_");
        EXPECT_TRUE(Selected().empty());
        p_->m_pDevice->m_nState = 3;
        p_->ChangePlayPickList("_music_play_mode_", "_music_paused_");
        EXPECT_EQ(Selected(), Names{Path(2)});
    }
}

// The media keys: mute on the provider's device, volume on the view's; play and pause raise
// 302 and 303, and an action that takes over keeps the player from resuming or starting.
TEST_F(MusicCommands, MediaKeysActOnTheirDevices) {
    CMusicView& view = View();
    Select({0, 1});
    Playing(0);
    // The provider shows the second device; the view plays on the first.
    p_->m_nDevice = 1;
    p_->m_pDevice = p_->m_aDevices[1].get();
    p_->m_pDevice->AddFile(Track(Path(0)));
    p_->m_pDevice->m_nState = 1;
    auto key = [&](int c) { return p_->OnAppCommand(plat::kNoWindow, static_cast<plat::LParam>(c) << 16, -1); };
    EXPECT_TRUE(key(8));
    EXPECT_EQ(Model(1)[4], "1") << "mute of the provider's device";
    EXPECT_EQ(Model(0)[4], "0");
    for (int i = 0; i < 21; ++i) EXPECT_TRUE(key(10));
    EXPECT_EQ(Model(0)[3], "100") << "volume of the view's device";
    EXPECT_EQ(Model(1)[3], "0");
    EXPECT_TRUE(key(9));
    EXPECT_EQ(Model(0)[3], "95");
    EXPECT_FALSE(key(7));
    // Without the view the keys are not taken.
    f_.StopNowPlaying();
    EXPECT_FALSE(key(8));
    (void)view;
}

TEST_F(MusicCommands, PlayAndPauseKeysRaiseEventsThatCanTakeOver) {
    p_->m_nListMode = CMusicDataProvider::kRoot;
    p_->m_bArtistView = true;
    const std::string script = root_ + "/action.sh";
    ASSERT_TRUE(plat::writeFileAtomic(script, "#!/bin/sh\nexit 0\n"));
    ::chmod(script.c_str(), 0755);
    auto key = [&](int c) { return p_->OnAppCommand(plat::kNoWindow, static_cast<plat::LParam>(c) << 16, -1); };
    struct Case {
        int state;
        int key;
        bool takeOver;
        int event;
        int playerCall;  // 0: none
        int newState;
    } cases[] = {
        {2, 46, false, 302, testplayers::kMusicPause, 1},
        {2, 46, true, 302, 0, 2},
        {3, 46, false, 303, testplayers::kMusicPlayIndex, 1},
        {3, 46, true, 303, 0, 3},
        {1, 47, false, 303, testplayers::kMusicPause, 2},
        {1, 47, true, 303, 0, 1},
        {1, 46, false, 0, 0, 1},
    };
    for (const Case& c : cases) {
        const std::string action = c.takeOver ? "<program command='" + script + "' params='x' showtype='1' canceldefault='1'/>" : "";
        Events("<event id='302' name='Started'>" + action + "</event><event id='303' name='Paused'>" + action + "</event>");
        View();
        if (p_->m_pDevice->GetFileCount() == 0) Select({0, 1});
        Playing(0);
        p_->m_pDevice->m_nState = c.state;
        events_.clear();
        Calls();
        EXPECT_TRUE(key(c.key)) << c.key << " in state " << c.state;
        EXPECT_EQ(events_, c.event ? std::vector<int>{c.event} : std::vector<int>{}) << c.key << " in state " << c.state;
        const Names calls = Calls();
        const size_t pauses = CallsOf(calls, testplayers::kMusicPause).size();
        const size_t plays = CallsOf(calls, testplayers::kMusicPlayIndex).size();
        EXPECT_EQ(pauses, c.playerCall == testplayers::kMusicPause ? 1u : 0u) << c.key << " in state " << c.state;
        EXPECT_EQ(plays, c.playerCall == testplayers::kMusicPlayIndex ? 1u : 0u) << c.key << " in state " << c.state;
        EXPECT_EQ(p_->m_pDevice->m_nState, c.newState) << c.key << " in state " << c.state;
        if (c.event) {
            const std::string log = Read(LogPath());
            EXPECT_NE(log.find(Path(0)), std::string::npos) << log;
        }
    }
}

// The transport keys while the view plays: stop, forward and rewind only while playing,
// next and previous (and the channel keys), and the remote's picture key.
TEST_F(MusicCommands, TransportKeysWhileTheViewPlays) {
    CMusicView& view = View();
    Select({0, 1, 2});
    auto key = [&](int c) { return p_->OnAppCommand(plat::kNoWindow, static_cast<plat::LParam>(c) << 16, -1); };
    struct Case {
        int key;
        int state;
        int call;  // 0: none
        int newState;
        int plays;  // the file playing afterwards
    } cases[] = {
        {13, 1, testplayers::kMusicStop, 3, 1},         {13, 2, 0, 2, 1},
        {49, 1, testplayers::kMusicForward, 1, 1},      {49, 2, 0, 2, 1},
        {50, 1, testplayers::kMusicBackward, 1, 1},     {50, 3, 0, 3, 1},
        {11, 1, testplayers::kMusicPlayFile, 1, 2},     {51, 1, testplayers::kMusicPlayFile, 1, 2},
        {12, 1, testplayers::kMusicPlayFile, 1, 0},     {52, 1, testplayers::kMusicPlayFile, 1, 0},
        {206, 1, testplayers::kMusicFullScreen, 1, 1},  {206, 2, 0, 2, 1},
    };
    for (const Case& c : cases) {
        Playing(1);
        p_->m_pDevice->m_nState = c.state;
        Calls();
        EXPECT_TRUE(key(c.key)) << c.key;
        const Names calls = Calls();
        for (int id : {testplayers::kMusicStop, testplayers::kMusicForward, testplayers::kMusicBackward,
                       testplayers::kMusicPlayFile, testplayers::kMusicFullScreen})
            EXPECT_EQ(CallsOf(calls, id).size(), id == c.call ? 1u : 0u) << c.key << " in state " << c.state << ", call " << id;
        EXPECT_EQ(p_->m_pDevice->m_nState, c.newState) << c.key;
        EXPECT_EQ(view.m_rFile.m_sFile, Path(c.plays)) << c.key;
    }
}

// The play key goes to the player's video while it plays and shows.
TEST_F(MusicCommands, PlayKeyGoesToAPlayingVideo) {
    plat::Window video;
    plat::CreateParams cp;
    cp.className = "NuvadexMusicVideo";
    cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
    cp.rect = {0, 0, 40, 40};
    ASSERT_TRUE(video.create(cp));
    std::vector<plat::LParam> got;
    video.onMessage(plat::WM_APPCOMMAND, [&](plat::WParam, plat::LParam l) {
        got.push_back(l);
        return plat::LResult(1);
    });
    f_.m_hPlayerWnd = video.handle();
    f_.m_bPlayerActive = true;
    Album(2);
    EXPECT_TRUE(p_->OnAppCommand(plat::kNoWindow, 0x2E0000, -1));
    plat::LoopOptions o;
    o.timeoutMs = 20000;
    o.pollMs = 0;
    EXPECT_EQ(plat::runUntil([&] { return !got.empty(); }, o), plat::LoopResult::Done);
    EXPECT_EQ(got, std::vector<plat::LParam>{0x2E0000});
    EXPECT_FALSE(p_->NowPlaying());
    f_.m_bPlayerActive = false;
    f_.m_hPlayerWnd = plat::kNoWindow;
}

// The play key in the file list with queue mode plays the file at once and keeps what was
// selected before.
TEST_F(MusicCommands, PlayKeyInQueueModeKeepsTheSelection) {
    Album(3);
    p_->m_bQueueMode = true;
    p_->m_pDevice->AddFile(p_->m_aFiles[0]);
    f_.m_pViewList->m_nCurIndex = 2;
    EXPECT_TRUE(p_->OnAppCommand(plat::kNoWindow, 0x2E0000, -1));
    EXPECT_EQ(Selected(), (Names{Path(0), Path(2)}));
    ASSERT_TRUE(p_->NowPlaying());
    EXPECT_EQ(f_.m_pMusicView->m_rFile.m_sFile, Path(2));
    EXPECT_EQ(Model(0)[0], "1");
}

// Keys: an empty list or a cursor past the end takes every key; Enter plays or marks in the
// file list and plays the selected file; Backspace in the root list goes on to the frame.
TEST_F(MusicCommands, KeysPerList) {
    auto key = [&](uint32_t k, int list = -1) { return p_->OnKey(k, list); };
    // Empty: every key is taken, Backspace too.
    f_.m_nViewId = CMusicDataProvider::kTypeFiles;
    for (uint32_t k : {uint32_t(plat::VK_BACK), uint32_t(plat::VK_RETURN), uint32_t('A'), uint32_t(plat::VK_F1)})
        EXPECT_TRUE(key(k)) << k;
    Album(3);
    f_.m_pViewList->m_nCurIndex = 3;
    EXPECT_TRUE(key(plat::VK_F1));
    // Enter in the file list with queue mode marks and unmarks.
    {
        p_->m_bQueueMode = true;
        f_.m_pViewList->m_nCurIndex = 1;
        EXPECT_TRUE(key(plat::VK_RETURN));
        EXPECT_EQ(Selected(), (Names{Path(1)}));
        EXPECT_TRUE(key(plat::VK_RETURN));
        EXPECT_TRUE(Selected().empty());
    }
    // Without queue mode Enter plays the file at the cursor.
    p_->m_bQueueMode = false;
    f_.m_pViewList->m_nCurIndex = 2;
    EXPECT_TRUE(key(plat::VK_RETURN));
    ASSERT_TRUE(p_->NowPlaying());
    EXPECT_EQ(f_.m_pMusicView->m_rFile.m_sFile, Path(2));
    // Enter in the selected files plays the one at the cursor.
    p_->m_pDevice->RemoveAllFiles();
    Select({0, 1});
    f_.m_nViewId = CMusicDataProvider::kTypeSelFiles;
    f_.m_pViewList->m_nCurIndex = 0;
    EXPECT_TRUE(key(plat::VK_RETURN));
    EXPECT_EQ(f_.m_pMusicView->m_rFile.m_sFile, Path(0));
    // Other keys go on.
    EXPECT_FALSE(key(plat::VK_F1));
    // Ctrl+Shift+P is the media play key: the paused selection resumes (302, the player's
    // pause call). P alone is the letter jump, which plays nothing.
    Events("<event id='302' name='Started'/><event id='303' name='Paused'/>");
    p_->m_nListMode = CMusicDataProvider::kSelFiles;
    Playing(0);
    p_->m_pDevice->m_nState = 2;
    events_.clear();
    Calls();
    EXPECT_TRUE(key('P'));
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(CallsOf(Calls(), testplayers::kMusicPause).empty());
    plat::setKeyDown(plat::VK_CONTROL, true);
    plat::setKeyDown(plat::VK_SHIFT, true);
    const bool taken = key('P');
    plat::setKeyDown(plat::VK_CONTROL, false);
    plat::setKeyDown(plat::VK_SHIFT, false);
    EXPECT_TRUE(taken);
    EXPECT_EQ(events_, std::vector<int>{302});
    EXPECT_EQ(CallsOf(Calls(), testplayers::kMusicPause).size(), 1u);
    EXPECT_EQ(p_->m_pDevice->m_nState, 1);
}

// The letter jump: a letter before the current row's initial searches the rows above it, any
// other searches below and wraps to the top; a letter nobody starts with leaves the cursor.
TEST_F(MusicCommands, LetterJumpSearchesAboveOrBelowAndWraps) {
    const Names titles = {"Apple", "Blue", "Dawn", "Dusk", "Echo", "Fall", "Bright"};
    p_->m_aFiles.clear();
    for (size_t i = 0; i < titles.size(); ++i) p_->m_aFiles.push_back(Track(Path(static_cast<int>(i)), titles[i]));
    f_.m_nViewId = CMusicDataProvider::kTypeFiles;
    CViewListWnd& list = *f_.m_pViewList;
    struct Case {
        int from;
        char letter;
        int to;
    } cases[] = {
        {2, 'B', 1},  // above the current "Dawn": the first "B" row above
        {3, 'D', 2},  // the same letter searches below and wraps round to "Dawn"
        {2, 'F', 5},  // below
        {5, 'E', 4},  // before "F": above only
        {4, 'A', 0},
        {6, 'C', 6},  // nobody: the cursor stays
        {1, 'B', 6},  // the same initial: the next "B" below
        {6, 'B', 1},  // ... and round again
    };
    for (const Case& c : cases) {
        list.m_nCurIndex = c.from;
        EXPECT_TRUE(p_->OnKey(static_cast<uint32_t>(c.letter), -1)) << c.letter << " from " << c.from;
        EXPECT_EQ(list.m_nCurIndex, c.to) << c.letter << " from " << c.from;
        if (c.to != c.from) {
            EXPECT_EQ(list.m_nCursorRow, 0);
        }
    }
    // The selected files' list jumps by the selected files' names.
    p_->m_pDevice->AddFile(p_->m_aFiles[0]);
    p_->m_pDevice->AddFile(p_->m_aFiles[5]);
    f_.m_nViewId = CMusicDataProvider::kTypeSelFiles;
    list.m_nCurIndex = 0;
    EXPECT_TRUE(p_->OnKey('F', -1));
    EXPECT_EQ(list.m_nCurIndex, 1);
}

// The search words open the on-screen keyboard over the menu; typing in another list mode
// than the root or albums moves nothing.
TEST_F(MusicCommands, SearchOpensTheKeyboard) {
    p_->m_nEditKind = 5;
    EXPECT_FALSE(p_->OnCommand("_music_artist_search_", 0));
    EXPECT_EQ(p_->m_nEditKind, 0);
    ASSERT_TRUE(p_->m_pKeyboard);
    EXPECT_TRUE(p_->m_pKeyboard->exists());
    Album(3);
    f_.m_pViewList->m_nCurIndex = 2;
    p_->OnSearch("T", -1);
    EXPECT_EQ(f_.m_pViewList->m_nCurIndex, 2);
}

// The views the command words open and the words that only set state.
TEST_F(MusicCommands, WordsAndTheirResults) {
    Album(2);
    struct Case {
        const char* word;
        bool result;
    } cases[] = {
        {"_music_genre_", false},       {"_music_visualize_", false}, {"_music_stop_", false},
        {"_music_selfiles_", false},    {"_music_unknown_", false},   {"_music_details_", true},
        {"_MUSIC_STOP_", false},
    };
    for (const Case& c : cases) EXPECT_EQ(p_->OnCommand(c.word, 0), c.result) << c.word;
    EXPECT_EQ(p_->m_pDevice->m_nState, 3);
    p_->m_nListMode = CMusicDataProvider::kSelFiles;
    f_.m_pViewList->m_nCurIndex = 1;
    p_->OnCommand("_music_details_", 0);
    EXPECT_EQ(p_->m_nDetailIndex, 1);
    EXPECT_TRUE(p_->m_bDetailFromSelection);
    p_->OnCommand("_music_jukebox_", 0);
    EXPECT_EQ(p_->m_nArtistId, 0);
    EXPECT_EQ(p_->m_nAlbumId, 0);
    EXPECT_FALSE(p_->OnCommand("_music_selected_", 0));
    // Visualize asks the player for full screen.
    View();
    Calls();
    p_->OnCommand("_music_visualize_", 0);
    EXPECT_EQ(CallsOf(Calls(), testplayers::kMusicFullScreen).size(), 1u);
}

// Events 301-306 log their parameters: the record's values, the device and the disc drive only
// while the now-playing view exists, the player's numbers always.
TEST_F(MusicCommands, EventsLogTheirParameters) {
    Events("<event id='301' name='Opened'/><event id='302' name='Started'/><event id='303' name='Paused'/>"
           "<event id='304' name='Stopped'/><event id='306' name='Position'/>");
    plat::appProfile().writeString("Music", "CDDrive", "/dev/sr1");
    struct ResetDrive {
        ~ResetDrive() { plat::appProfile().writeString("Music", "CDDrive", ""); }
    } reset;
    CMusicFileRec rec = Track("/music/Nina Vale/Low Tide/01 Shore.mp3", "Shore");
    const std::vector<std::pair<std::string, std::string>> withView = {
        {"musicArtist", "Nina Vale"}, {"musicAlbum", "Low Tide"},     {"musicTrack", "Shore"},
        {"musicDevice", "DirectSound Default"}, {"playFile", rec.m_sFile}, {"cdDrive", "/dev/sr1"},
        {"playLength", "185"},        {"playPosition", "61"}};
    const std::vector<std::pair<std::string, std::string>> without = {{"playLength", "185"},
                                                                      {"playPosition", "61"}};
    struct Case {
        int code;
        const char* name;
        bool view;
    } cases[] = {{301, "Opened", false}, {302, "Started", true}, {303, "Paused", true}, {304, "Stopped", true},
                 {306, "Position", true}, {302, "Started", false}};
    for (const Case& c : cases) {
        if (c.view) View();
        else f_.StopNowPlaying();
        plat::removeFile(LogPath());
        EXPECT_FALSE(p_->FireEvent(c.code, &rec, 185, 61)) << c.code;
        EXPECT_EQ(Read(LogPath()), Block(c.name, c.view ? withView : without)) << c.code;
    }
    // An event the file does not define logs nothing.
    plat::removeFile(LogPath());
    EXPECT_FALSE(p_->FireEvent(305, &rec, 0, 0));
    EXPECT_EQ(Read(LogPath()), "");
}

// A started track goes to the gallery service when "SendVurerEduz" is 1, never a disc track
// and never on other events; the peer gets the track with its cover.
TEST_F(MusicCommands, StartedTrackGoesToTheGallery) {
    movie_test::SoapPeer peer;
    ASSERT_TRUE(peer.ok());
    plat::appProfile().writeString("Settings", "WebServiceBase", peer.Base());
    struct ResetBase {
        ~ResetBase() { plat::appProfile().writeString("Settings", "WebServiceBase", ""); }
    } resetBase;
    const std::string cover = plat::joinPath(root_, "cover.jpg");
    ASSERT_TRUE(plat::Image(300, 300).save(cover, "JPG"));
    CMusicFileRec file = Track(Path(0), "Shore");
    file.m_sImage = cover;
    // Without the records' pictures in the tree the worker has no cover and sends nothing.
    bool kept = false;
    const bool withCover = file.GetImage("[%image%]", {}, 0, kept) != nullptr;
    CMusicFileRec disc = file;
    disc.m_sDrive = "/dev/sr0";
    disc.m_sFile = "CD:/dev/sr0Track01";
    struct Case {
        int event, setting;
        CMusicFileRec* rec;
        bool sent;
    } cases[] = {{302, 1, &file, true}, {302, 1, &disc, false}, {302, 2, &file, false},
                 {303, 1, &file, false}, {302, 0, &file, false}, {302, 1, &file, true}};
    size_t sent = 0;
    for (const Case& c : cases) {
        plat::appProfile().writeInt("Settings", "SendVurerEduz", c.setting);
        p_->m_galleryThread.m_sTrack.clear();
        p_->FireEvent(c.event, c.rec, 0, 0);
        ASSERT_TRUE(p_->m_galleryThread.WaitForExit(60000)) << c.event;
        EXPECT_EQ(p_->m_galleryThread.m_sTrack, c.sent ? "Shore" : "") << c.event << " with " << c.setting;
        if (c.sent) {
            EXPECT_EQ(p_->m_galleryThread.m_sArtist, "Nina Vale");
        }
        if (c.sent && withCover) ++sent;
        const std::vector<movie_test::SoapPeer::Request> got = peer.Requests();
        ASSERT_EQ(got.size(), sent) << c.event << " with " << c.setting << " " << c.rec->m_sFile;
        if (c.sent && withCover) {
            EXPECT_NE(got.back().body.find("Nina Vale"), std::string::npos) << got.back().body;
            EXPECT_NE(got.back().body.find("Shore"), std::string::npos) << got.back().body;
        }
    }
}

// --- the library's albums and artists --------------------------------------------------------

// A catalogue database in the library's own tables: artists with their albums, albums with
// their files.
class MusicLibraryCommands : public MusicCommands {
protected:
    void SetUp() override {
        MusicCommands::SetUp();
        if (HasFatalFailure()) return;
        const std::string file = root_ + "/music.db";
        {
            CppSQLite3DB db;
            db.Open(file.c_str());
            for (const char* sql :
                 {"CREATE TABLE music_artists(id  INTEGER  PRIMARY  KEY  UNIQUE, ArtistDataPath TEXT, ArtistDataDir TEXT, "
                  "ArtistData TEXT, ArtistTitle TEXT, ArtistImage TEXT, ArtistFileMode)",
                  "CREATE TABLE music_albums(id  INTEGER  PRIMARY  KEY  UNIQUE, ArtistId INTEGER, AlbumDataPath TEXT, "
                  "AlbumDataDir TEXT, AlbumData TEXT, AlbumTitle TEXT, AlbumImage TEXT, AlbumArtist TEXT, AlbumGenre TEXT, "
                  "AlbumYear TEXT, AlbumFileMode)",
                  "CREATE TABLE music_files(id  INTEGER  PRIMARY  KEY  UNIQUE, AlbumId INTEGER, FileFile TEXT, FileTitle TEXT, "
                  "FileSize INTEGER,  FileTime INTEGER,  FileData TEXT,  FileImage TEXT,  FileArtist TEXT,  FileAlbum TEXT,  "
                  "FileGenre TEXT,  FileYear TEXT,  FileDuration TEXT)",
                  "CREATE TABLE music_tags(TagType INTEGER, TagText TEXT)"})
                db.Execute(sql);
            // Artists 1 Amber (albums 10, 11), 2 Birch (none), 3 Cedar (album 30).
            const char* rows[] = {
                "INSERT INTO music_artists VALUES(1,'','','','Amber','',0)",
                "INSERT INTO music_artists VALUES(2,'','','','Birch','',0)",
                "INSERT INTO music_artists VALUES(3,'','','','Cedar','',0)",
                "INSERT INTO music_albums VALUES(10,1,'','','','First','','Amber','Jazz','2001',1)",
                "INSERT INTO music_albums VALUES(11,1,'','','','Second','','Amber','Jazz','2003',1)",
                "INSERT INTO music_albums VALUES(30,3,'','','','Rings','','Cedar','Folk','1999',1)",
            };
            for (const char* sql : rows) db.Execute(sql);
            int id = 100;
            for (const int album : {10, 11, 30})
                for (int t = 0; t < 2; ++t, ++id)
                    db.Execute(plat::strprintf("INSERT INTO music_files VALUES(%d,%d,'%s/a%d-%d.mp3','T%d',1,1,'','','','','','','0:10')",
                                               id, album, root_.c_str(), album, t, t)
                                   .c_str());
        }
        p_->m_db.Open(file.c_str());
        p_->m_bArtistView = true;
        ready_ = p_->LoadArtistWindow(0) > 0 && p_->GetArtistAt(0);
    }
    bool ready_ = false;
};

// Album next and previous step through the artist's albums and fall back to the next or
// previous artist; artist steps open the artist's first album, or none.
TEST_F(MusicLibraryCommands, AlbumAndArtistSteps) {
    ASSERT_TRUE(ready_) << "the catalogue database did not load";
    p_->m_nArtistId = 1;
    p_->LoadAlbumWindow(1, 0);
    p_->m_nAlbumId = 10;
    struct Case {
        const char* word;
        bool result;
        int64_t artist, album;
        size_t files;
    } cases[] = {
        {"_music_album_next_", false, 1, 11, 2},  {"_music_album_next_", false, 2, 0, 0},
        {"_music_album_next_", false, 3, 30, 2},  {"_music_album_next_", true, 3, 30, 2},
        {"_music_album_prev_", false, 2, 0, 0},   {"_music_artist_prev_", false, 1, 10, 2},
        {"_music_artist_prev_", true, 1, 10, 2},  {"_music_artist_next_", false, 2, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(p_->OnCommand(c.word, 0), c.result) << c.word;
        EXPECT_EQ(p_->m_nArtistId, c.artist) << c.word;
        EXPECT_EQ(p_->m_nAlbumId, c.album) << c.word;
        if (c.album) {
            EXPECT_EQ(p_->m_aFiles.size(), c.files) << c.word;
            auto* shown = dynamic_cast<CMusicAlbumData*>(f_.m_pSelRecord.get());
            ASSERT_TRUE(shown) << c.word;
            EXPECT_EQ(shown->m_nId, c.album) << c.word;
        }
    }
}

// Typing on the keyboard moves the cursor: artists by the beginning of any word of their
// title, albums by the beginning of their title; the found row becomes current.
TEST_F(MusicLibraryCommands, SearchWhileTyping) {
    ASSERT_TRUE(ready_) << "the catalogue database did not load";
    p_->OnCommand("_music_artist_search_", 0);
    f_.m_nViewId = CMusicDataProvider::kTypeRoot;
    p_->m_nListMode = CMusicDataProvider::kRoot;
    struct Case {
        const char* text;
        int row;
        int64_t artist;
    } cases[] = {{"ced", 2, 3}, {"b", 1, 2}, {"x y", 1, 2}, {"am-zzz", 0, 1}};
    for (const Case& c : cases) {
        p_->OnSearch(c.text, -1);
        EXPECT_EQ(f_.m_pViewList->m_nCurIndex, c.row) << c.text;
        EXPECT_EQ(p_->m_nArtistId, c.artist) << c.text;
    }
    // A confirmed text moves nothing.
    p_->OnSearch("cedar", 0);
    EXPECT_EQ(f_.m_pViewList->m_nCurIndex, 0);
    // The albums of an artist by their title.
    p_->m_nArtistId = 1;
    p_->m_tblAlbums.FreeTable();
    p_->m_aAlbums.DeleteAll();
    p_->LoadAlbumWindow(1, 0);
    f_.m_nViewId = CMusicDataProvider::kTypeAlbums;
    p_->m_nListMode = CMusicDataProvider::kAlbums;
    p_->OnSearch("sec", -1);
    EXPECT_EQ(f_.m_pViewList->m_nCurIndex, 1);
    EXPECT_EQ(p_->m_nAlbumId, 11);
}

// The letter jump in the root list goes by the artists' titles.
TEST_F(MusicLibraryCommands, LetterJumpInTheRootList) {
    ASSERT_TRUE(ready_) << "the catalogue database did not load";
    f_.m_nViewId = CMusicDataProvider::kTypeRoot;
    p_->m_nListMode = CMusicDataProvider::kRoot;
    f_.m_pViewList->m_nCurIndex = 0;
    EXPECT_TRUE(p_->OnKey('C', -1));
    EXPECT_EQ(f_.m_pViewList->m_nCurIndex, 2);
    EXPECT_TRUE(p_->OnKey('B', -1));
    EXPECT_EQ(f_.m_pViewList->m_nCurIndex, 1);
}

// The play key on an album of the root's album view clears the device and plays the album's
// files from the first of the play order.
TEST_F(MusicLibraryCommands, PlayKeyOnAnAlbumPlaysItsFiles) {
    ASSERT_TRUE(ready_) << "the catalogue database did not load";
    p_->m_bArtistView = false;
    p_->m_nListMode = CMusicDataProvider::kRoot;
    f_.m_nViewId = CMusicDataProvider::kTypeRoot;
    p_->m_nArtistId = 0;
    p_->m_tblAlbums.FreeTable();
    p_->m_aAlbums.DeleteAll();
    p_->LoadAlbumWindow(0, 0);
    Select({0});
    f_.m_pViewList->m_nCurIndex = 2;
    EXPECT_TRUE(p_->OnAppCommand(plat::kNoWindow, 0x2E0000, -1));
    EXPECT_EQ(p_->m_nAlbumId, 30);
    EXPECT_EQ(p_->m_nArtistId, 3);
    EXPECT_EQ(Selected(), (Names{root_ + "/a30-0.mp3", root_ + "/a30-1.mp3"}));
    ASSERT_TRUE(p_->NowPlaying());
    EXPECT_EQ(Model(0)[0], "1") << testplayers::DeviceState(player_, 0);
}

// Enter in the root list: an artist of several albums opens its albums, an artist of one
// album with files of its own goes to the files; in the album strip the album opens.
TEST_F(MusicLibraryCommands, EnterInTheRootListAndTheAlbumStrip) {
    ASSERT_TRUE(ready_) << "the catalogue database did not load";
    f_.m_nViewId = CMusicDataProvider::kTypeRoot;
    p_->m_nListMode = CMusicDataProvider::kRoot;
    f_.m_pViewList->m_nCurIndex = 0;
    f_.m_pViewList->m_nCursorRow = 0;
    f_.m_pViewList->m_nTopRow = 0;
    EXPECT_TRUE(p_->OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(p_->m_nArtistId, 1);
    EXPECT_EQ(p_->m_nListMode, CMusicDataProvider::kAlbums);
    f_.m_nViewId = CMusicDataProvider::kTypeRoot;
    p_->m_nListMode = CMusicDataProvider::kRoot;
    f_.m_pViewList->m_nCurIndex = 2;
    EXPECT_TRUE(p_->OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(p_->m_nArtistId, 3);
    EXPECT_EQ(p_->m_nAlbumId, 30);
    EXPECT_EQ(p_->m_nListMode, CMusicDataProvider::kFiles);
    // Backspace in the root list keeps its place for coming back and goes on to the frame.
    f_.m_nViewId = CMusicDataProvider::kTypeRoot;
    p_->m_nListMode = CMusicDataProvider::kRoot;
    f_.m_pViewList->m_nCurIndex = 2;
    f_.m_pViewList->m_nCursorRow = 1;
    f_.m_pViewList->m_nCursorCol = 0;
    f_.m_pViewList->m_nTopRow = 1;
    plat::appProfile().deleteEntry("Settings", "MusicDataRow");
    plat::appProfile().deleteEntry("Settings", "MusicRowIndex");
    EXPECT_FALSE(p_->OnKey(plat::VK_BACK, -1));
    EXPECT_EQ(p_->m_nDataRow, 1);
    EXPECT_EQ(p_->m_nDataCol, 0);
    EXPECT_EQ(p_->m_nRowIndex, 1);
    // ... and writes the browse settings.
    EXPECT_EQ(plat::appProfile().getInt("Settings", "MusicDataRow", -1), 1);
    EXPECT_EQ(plat::appProfile().getInt("Settings", "MusicRowIndex", -1), 1);
    // The album strip: Enter opens the album at its cursor.
    f_.m_nViewId = CMusicDataProvider::kTypeFiles;
    p_->m_nArtistId = 1;
    p_->m_tblAlbums.FreeTable();
    p_->m_aAlbums.DeleteAll();
    p_->LoadAlbumWindow(1, 0);
    f_.m_pViewList2 = std::make_unique<CViewListWnd>(p_, &f_);
    f_.m_pViewList2->m_nCurIndex = 1;
    EXPECT_TRUE(p_->OnKey(plat::VK_RETURN, CMusicDataProvider::kSecondList));
    EXPECT_EQ(p_->m_nAlbumId, 11);
    EXPECT_EQ(p_->m_aFiles.size(), 2u);
    f_.m_pViewList2.reset();

    // The albums list of the disc artist shows the disc album alone: Enter opens it, also
    // when the disc's artist is stored in the library already (a copied disc) and the album
    // window holds that artist's stored albums.
    music_test::InsertDisc(*p_, "Cedar", 3, "Disc Album", 901, 2);
    p_->m_nArtistId = 3;
    p_->m_nAlbumId = 0;
    p_->m_tblAlbums.FreeTable();
    ASSERT_EQ(p_->LoadAlbumWindow(3, 0), 1);
    f_.m_nViewId = CMusicDataProvider::kTypeAlbums;
    p_->m_nListMode = CMusicDataProvider::kAlbums;
    f_.m_pViewList->m_nCurIndex = 0;
    ASSERT_EQ(p_->GetDataCount(-1), 1);
    EXPECT_TRUE(p_->OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(p_->m_nAlbumId, 901);
    EXPECT_EQ(p_->m_nArtistId, 3);
    EXPECT_EQ(p_->m_nListMode, CMusicDataProvider::kFiles);
}

// --- the real music player ---------------------------------------------------------------------

// The commands with the music player component itself on two virtual outputs.
class MusicCommandsOnPlayer : public musictest::MusicFixture {
protected:
    void SetUp() override {
        MusicFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(plat::Profile().writeInt("Music", "PlayerType", 0));
        ASSERT_TRUE(plat::appProfile().writeInt("Music", "AutoPlay", 0));
        offerOutputs({{"Zone 2", plat::joinPath(dir, "zone2.wav")}, {"Zone 3", plat::joinPath(dir, "zone3.wav")}});
        frame.m_sDataFolder = dir;
        auto provider = std::make_unique<CMusicDataProvider>();
        p = provider.get();
        p->m_pFrame = &frame;
        p->m_sDataFolder = dir;
        frame.m_pMusicProvider = std::move(provider);
        frame.m_pCurProvider = p;
        frame.m_nViewId = CMusicDataProvider::kTypeFiles;
        UseDevices(*p, {"Zone 2", "Zone 3"});
        frame.m_pViewList = std::make_unique<CViewListWnd>(p, &frame);
        frame.m_pListWnd = frame.m_pViewList.get();
        // The component's object, made by its library's class table as the registry would.
        static plat::Ref<plat::ComLibrary> lib;
        if (!lib) {
            ASSERT_EQ(plat::loadComLibrary(KETMUSICPLAYER_MODULE, &lib), plat::S_OK);
        }
        ASSERT_TRUE(lib->moduleInfo() && !lib->moduleInfo()->classes.empty());
        frame.m_musicPlayer = lib->moduleInfo()->classes.front().create();
        ASSERT_TRUE(frame.m_musicPlayer);
    }
    void TearDown() override {
        if (frame.m_pMusicView && frame.m_pMusicView->HasWindow()) {
            frame.m_pMusicView->m_Player.Stop(0);
            frame.StopNowPlaying();
        }
        if (frame.m_pMusicView) frame.m_pMusicView->m_Player.ReleaseDispatch();
        frame.m_musicPlayer = nullptr;
        frame.m_pViewList.reset();
        frame.m_pListWnd = nullptr;
        frame.m_pCurProvider = nullptr;
        frame.m_pSelRecord.reset();
        frame.m_pMusicProvider.reset();
        plat::appProfile().writeInt("Music", "AutoPlay", 0);
        MusicFixture::TearDown();
    }
    // The player's queue of device, read back through its index of each candidate file.
    Names Queue(int device, const Names& candidates) {
        std::vector<std::pair<int, std::string>> at;
        for (const std::string& f : candidates) {
            plat::Variant index(int32_t(-1));
            plat::Variant a[] = {plat::Variant(int32_t(device)), plat::Variant(f), plat::Variant::ref(index)};
            plat::Variant r;
            frame.m_musicPlayer->invoke(testplayers::kMusicGetFileIndex, plat::InvokeKind::Method, a, &r);
            if (index.toInt32() >= 0) at.emplace_back(index.toInt32(), f);
        }
        std::sort(at.begin(), at.end());
        Names out;
        for (const auto& [i, f] : at) out.push_back(f);
        return out;
    }
    std::pair<int, int> State(int device) {
        int32_t state = 0, index = 0;
        CMusicDispatch(frame.m_musicPlayer).GetState(device, &state, &index);
        return {state, index};
    }
    Names Selection() const {
        Names out;
        for (const auto& f : p->m_pDevice->m_aFiles) out.push_back(f->m_sFile);
        return out;
    }

    frame_test::TestFrame frame;
    CMusicDataProvider* p = nullptr;
};

// Playing at the cursor, moving a selected file, the next track, the volume, pause and play
// keys and clearing, each read back from the player's device.
TEST_F(MusicCommandsOnPlayer, ThePlayerFollowsTheCommands) {
    const Names tones{toneFile("One.wav", 440, 20.0), toneFile("Two.wav", 660, 20.0), toneFile("Three.wav", 880, 20.0)};
    p->m_aFiles.clear();
    for (const std::string& t : tones) p->m_aFiles.push_back(Track(t));
    p->m_nArtistId = 1;
    p->m_nAlbumId = 1;
    frame.m_pViewList->m_nCurIndex = 1;
    EXPECT_TRUE(p->OnCommand("_music_play_", 0));
    ASSERT_TRUE(p->NowPlaying());
    CMusicView& view = *frame.m_pMusicView;
    EXPECT_EQ(State(0), std::make_pair(1, 0));
    EXPECT_EQ(Queue(0, tones), Names{tones[1]});
    EXPECT_EQ(State(1).first, 3);

    // The other two join behind it; then the first selected moves down one.
    for (int i : {0, 2}) {
        p->m_pDevice->AddFile(p->m_aFiles[static_cast<size_t>(i)]);
        view.m_Player.AddToQueue(0, tones[static_cast<size_t>(i)]);
    }
    p->m_nListMode = CMusicDataProvider::kSelFiles;
    frame.m_nViewId = CMusicDataProvider::kTypeSelFiles;
    frame.m_pViewList->m_nCurIndex = 0;
    EXPECT_FALSE(p->OnCommand("_music_track_down_", 0));
    EXPECT_EQ(Selection(), (Names{tones[0], tones[1], tones[2]}));
    EXPECT_EQ(Queue(0, tones), Selection());

    // Next after the playing file.
    p->m_pDevice->m_sPlaying = tones[1];
    p->m_pDevice->m_nState = 1;
    EXPECT_FALSE(p->OnCommand("_music_track_next_", 0));
    EXPECT_EQ(view.m_rFile.m_sFile, tones[2]);
    EXPECT_EQ(State(0).first, 1);

    // Volume on the view's device, pause and play.
    auto key = [&](int c) { return p->OnAppCommand(plat::kNoWindow, static_cast<plat::LParam>(c) << 16, -1); };
    int32_t before = -1, after = -1;
    view.m_Player.GetVolume(0, &before);
    EXPECT_TRUE(key(9));
    view.m_Player.GetVolume(0, &after);
    EXPECT_EQ(after, std::max(0, before - 5));
    EXPECT_TRUE(key(47));
    EXPECT_EQ(State(0).first, 2);
    EXPECT_EQ(p->m_pDevice->m_nState, 2);
    EXPECT_TRUE(key(46));
    EXPECT_EQ(State(0).first, 1);
    bool muted = true;
    EXPECT_TRUE(key(8));
    view.m_Player.IsMute(0, &muted);
    EXPECT_TRUE(muted);

    // Clearing stops the device and empties its queue.
    EXPECT_FALSE(p->OnCommand("_music_tracks_clear_", 0));
    EXPECT_TRUE(Queue(0, tones).empty());
    EXPECT_EQ(State(0).first, 3);
    EXPECT_FALSE(p->NowPlaying());
}

}  // namespace
