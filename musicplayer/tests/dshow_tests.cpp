// The graph engine on virtual sound outputs: files really decoded and played on the suite's
// clock, notifications posted to a host window.
#include <unistd.h>

#include "DShowEngine.h"
#include "MusicPlayer.h"
#include "music_test.h"
#include "plat/registry/profile.h"

using namespace ketmusic;
using namespace musictest;

namespace {

constexpr int64_t kDshowSecond = 10'000'000;

class GraphEngine : public MusicFixture {
protected:
    void SetUp() override {
        MusicFixture::SetUp();
        ASSERT_TRUE(plat::Profile().writeInt("Music", "PlayerType", 0));
        zone2 = dir + "/zone2.wav";
        zone3 = dir + "/zone3.wav";
        offerOutputs({{"Zone 2", zone2}, {"Zone 3", zone3}});
        player = plat::makeObject<CMusicPlayer>();
        host = std::make_unique<HostWindow>();
        int16_t r = 0;
        player->AddToMsgHost(host->handle(), int32_t(kHostMsg), &r);
    }
    void TearDown() override {
        player = nullptr;
        host.reset();
        MusicFixture::TearDown();
    }
    // Answers the graph's event messages as the shell does, until device's file ended.
    bool playToEnd(int32_t device) {
        ndx::test::ClockDriver clock(40);
        bool done = false;
        size_t seen = 0;
        return host->pumpUntil([&] {
            for (; seen < host->notes.size(); ++seen) {
                const Note n = host->notes[seen];
                if ((n.value & 0xFFFF) != 4 || (n.value >> 16) != device || n.code != 0) continue;
                int32_t complete = 0;
                int16_t r = 0;
                player->CheckEventComplete(device, &complete, &r);
                done = done || complete == -1;
            }
            return done;
        });
    }
    CDShowEngine& engine(int device) { return *dynamic_cast<CDShowEngine*>(player->Device(device)->m_pEngine.get()); }

    std::string zone2, zone3;
    plat::Ref<CMusicPlayer> player;
    std::unique_ptr<HostWindow> host;
};

TEST_F(GraphEngine, TwoOutputsPlayTwoFilesAtOnce) {
    const std::string low = toneFile("Low.wav", 440, 1.0), high = toneFile("High.wav", 1250, 1.0);
    int16_t r = 0;
    player->AddDevice("Zone 2", &r);
    player->AddDevice("Zone 3", &r);
    ASSERT_EQ(player->DeviceCount(), 2);
    player->PlayFile(0, low, &r);
    player->PlayFile(1, high, &r);
    ASSERT_TRUE(playToEnd(0));
    ASSERT_TRUE(playToEnd(1));
    // The notification table: playing with the device in the high word, and the graph's
    // event message with low word 4.
    EXPECT_EQ(host->count({kNotifyPlaying, 0}), 1u);
    EXPECT_EQ(host->count({kNotifyPlaying, 1 << 16}), 1u);
    EXPECT_GE(host->count({0, 4}), 1u);
    EXPECT_GE(host->count({0, (1 << 16) + 4}), 1u);
    player->Stop(-1, &r);
    EXPECT_EQ(host->count({kNotifyStopped, 0}), 0u);

    for (const auto& [file, tone, other] : {std::tuple{zone2, 440.0, 1250.0}, std::tuple{zone3, 1250.0, 440.0}}) {
        SCOPED_TRACE(file);
        const Wave w = readWave(file);
        ASSERT_GE(w.frames(), size_t(w.rate) * 9 / 10);
        EXPECT_GT(strength(w, 0, w.rate / 2, tone), 100 * strength(w, 0, w.rate / 2, other));
    }
    // Nothing is left of a graph once the object is released.
    player = nullptr;
}

TEST_F(GraphEngine, NotificationsSecondFileAndPause) {
    const std::string one = toneFile("One.wav", 440, 1.0), two = toneFile("Two.wav", 660, 1.0);
    int16_t r = 0;
    player->AddDevice("Zone 2", &r);
    player->PlayFile(0, one, &r);
    player->PlayFile(0, two, &r);
    host->pump();
    // The first file is stopped without a "stopped" notification; each start posts one.
    EXPECT_EQ(host->count({kNotifyPlaying, 0}), 2u);
    EXPECT_EQ(host->count({kNotifyStopped, 0}), 0u);
    player->Pause(0, &r);
    int32_t state = 0, index = 0;
    player->GetState(0, &state, &index, &r);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(index, 1);
    player->Pause(0, &r);
    player->GetState(0, &state, &index, &r);
    EXPECT_EQ(state, 1);
    player->Device(0)->m_pEngine->Stop(true);
    host->pump();
    EXPECT_EQ(host->count({kNotifyPaused, 0}), 1u);
    EXPECT_EQ(host->count({kNotifyPlaying, 0}), 3u);
    EXPECT_EQ(host->count({kNotifyStopped, 0}), 1u);
    // A stopped graph is left alone by a toggle.
    player->Pause(0, &r);
    player->GetState(0, &state, &index, &r);
    EXPECT_EQ(state, 3);

    // Without a host nothing is posted; device 2 posts with its index in the high word.
    player->AddDevice("Zone 3", &r);
    player->AddDevice("Zone 4", &r);
    player->RemoveFromMsgHost(0, &r);
    host->notes.clear();
    player->PlayFile(2, one, &r);
    host->pump();
    EXPECT_TRUE(host->notes.empty());
    player->AddToMsgHost(host->handle(), int32_t(kHostMsg), &r);
    player->PlayFile(2, two, &r);
    host->pump();
    EXPECT_EQ(host->count({kNotifyPlaying, 2 * 65536}), 1u);
}

TEST_F(GraphEngine, SeekingVolumeAndEnd) {
    const std::string file = toneFile("Eight.wav", 440, 8.0);
    int16_t r = 0;
    player->AddDevice("Zone 2", &r);
    CDShowEngine& e = engine(0);
    // Before any graph: nothing to seek or mute.
    e.Forward();
    e.SetMute(true);
    EXPECT_FALSE(e.IsMute());
    int64_t total = -1;
    EXPECT_EQ(e.GetPos(total), 0);
    EXPECT_EQ(total, -1);

    player->PlayFile(0, file, &r);
    ASSERT_TRUE(e.Graph());
    // The clock stands still: positions stay where they are put.
    e.Pause(kPausePause);
    plat::FilterState st{};
    ASSERT_EQ(e.Graph()->getState(10000, &st), plat::S_OK);
    int64_t pos = 0;
    // Each seek is waited for (it completes as the paused graph fills again).
    auto settled = [&] { return e.Graph()->getState(10000, &st) == plat::S_OK; };
    player->SetPos(0, 1 * kDshowSecond, &r);
    ASSERT_TRUE(settled());
    player->Forward(0, 0, &r);
    ASSERT_TRUE(settled());
    player->GetPos(0, &pos, &total, &r);
    EXPECT_NEAR(double(pos), 6.0 * kDshowSecond, 0.01 * kDshowSecond);
    player->SetPos(0, 5 * kDshowSecond, &r);
    ASSERT_TRUE(settled());
    player->Forward(0, 0, &r);
    ASSERT_TRUE(settled());
    player->GetPos(0, &pos, &total, &r);
    EXPECT_NEAR(double(total), 8.0 * kDshowSecond, 0.01 * kDshowSecond);
    EXPECT_NEAR(double(pos), double(total), 0.01 * kDshowSecond);
    player->SetPos(0, 2 * kDshowSecond, &r);
    ASSERT_TRUE(settled());
    player->Backward(0, 0, &r);
    ASSERT_TRUE(settled());
    player->GetPos(0, &pos, &total, &r);
    EXPECT_NEAR(double(pos), 0, 0.01 * kDshowSecond);

    int32_t v = 0, mute = 0;
    player->SetVolume(0, 50, &r);
    player->GetVolume(0, &v, &r);
    EXPECT_EQ(v, 50);
    ASSERT_EQ(e.Graph()->putVolume(-250), plat::S_OK);
    player->GetVolume(0, &v, &r);
    EXPECT_EQ(v, 98);
    player->SetMute(0, 1, &r);
    player->IsMute(0, &mute, &r);
    EXPECT_EQ(mute, -1);
    player->SetMute(0, 1, &r);
    player->SetMute(0, 0, &r);
    player->IsMute(0, &mute, &r);
    EXPECT_EQ(mute, 0);
    player->GetVolume(0, &v, &r);
    EXPECT_EQ(v, 98);

    // No event yet; at the end the completion is found and nothing is left waiting.
    int32_t done = 7;
    player->CheckEventComplete(0, &done, &r);
    EXPECT_EQ(done, 0);
    player->SetPos(0, 7 * kDshowSecond, &r);
    e.Pause(kPauseResume);
    ASSERT_TRUE(playToEnd(0));
    EXPECT_FALSE(e.Graph()->eventPending());
    player->CheckEventComplete(0, &done, &r);
    EXPECT_EQ(done, 0);
    // The engine stays active until stopped; a stopped engine keeps its graph.
    EXPECT_TRUE(e.IsPlaying());
    player->Stop(0, &r);
    EXPECT_FALSE(e.IsPlaying());
    EXPECT_TRUE(e.Graph());
}

TEST_F(GraphEngine, ShortcutPlaysItsTargetAndPathsKeepTheirCase) {
    const std::string target = toneFile("Target Song.wav", 880, 1.0);
    const std::string link = dir + "/Song.LNK";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(NormalizeMediaPath("  " + link + "\t"), target);
    EXPECT_EQ(NormalizeMediaPath(" " + dir + "/Mixed.MP3 "), dir + "/Mixed.MP3");
    EXPECT_EQ(NormalizeMediaPath(" A.B "), "A.B");
    EXPECT_EQ(NormalizeMediaPath(".lnk"), ".lnk");
    int16_t r = 0;
    player->AddDevice("Zone 2", &r);
    player->PlayFile(0, link, &r);
    ASSERT_TRUE(playToEnd(0));
    const Wave w = readWave(zone2);
    ASSERT_GE(w.frames(), size_t(w.rate) / 2);
    EXPECT_GT(strength(w, 0, w.rate / 2, 880), 100 * strength(w, 0, w.rate / 2, 440));
}

} // namespace

namespace {

TEST_F(GraphEngine, ReleasingTheObjectSilencesItsDevices) {
    const std::string file = toneFile("Long.wav", 440, 8.0);
    int16_t r = 0;
    player->AddDevice("Zone 2", &r);
    player->AddDevice("Zone 3", &r);
    player->PlayFile(-1, file, &r);
    std::vector<plat::Ref<plat::FilterGraph>> graphs{engine(0).Graph(), engine(1).Graph()};
    for (auto& g : graphs) {
        ASSERT_TRUE(g);
        EXPECT_EQ(g->targetState(), plat::FilterState::Running);
    }
    player = nullptr;
    for (auto& g : graphs) EXPECT_EQ(g->targetState(), plat::FilterState::Stopped);
}

} // namespace
