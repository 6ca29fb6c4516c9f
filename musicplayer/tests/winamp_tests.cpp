// The Winamp engine with the Winamp stand-in: the program really started from the
// registered command, files played on the default virtual output on the suite's clock.
#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

#include "MusicPlayer.h"
#include "WinampEngine.h"
#include "music_test.h"
#include "plat/base/process.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"

using namespace ketmusic;
using namespace musictest;

namespace {

constexpr int64_t kWinampSecond = 10'000'000;

class WinampFixture : public MusicFixture {
protected:
    void SetUp() override {
        MusicFixture::SetUp();
        // Each case starts unregistered: the cases of a suite may share a process and its hive.
        plat::deleteKey(plat::Hive::ClassesRoot, "Winamp.File");
        ASSERT_FALSE(plat::keyExists(plat::Hive::ClassesRoot, CWinampEngine::kCommandKey));
        out = dir + "/main.wav";
        offerOutputs({}, out);
        host = std::make_unique<HostWindow>();
    }
    void TearDown() override {
        if (engine) engine->Close();
        WaitGone();
        engine.reset();
        host.reset();
        MusicFixture::TearDown();
    }
    static void Register() {
        ASSERT_TRUE(plat::writeRegString(plat::Hive::ClassesRoot, CWinampEngine::kCommandKey, "",
                                         std::string("  \"") + WINAMP_PROGRAM + "\" \"%1\" "));
    }
    // The suite's clock while the engine starts the registered program, whose window Init
    // looks for ten times half a second apart on that clock: it stands still until the
    // program's window exists (an address-checked program starting on a loaded machine takes
    // many seconds; two minutes at most), then runs at real pace. Without a registered
    // program it runs at once.
    class StartClock {
    public:
        StartClock()
            : registered_(plat::keyExists(plat::Hive::ClassesRoot, CWinampEngine::kCommandKey)),
              clock_(registered_ ? 0 : 1) {
            if (registered_) pacer_ = std::thread([this] { Pace(); });
        }
        ~StartClock() {
            done_ = true;
            if (pacer_.joinable()) pacer_.join();
        }

    private:
        void Pace() {
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!done_ && !plat::findWindow(CWinampEngine::kClassName, "") && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            clock_.runTo(std::numeric_limits<int64_t>::max(), 1);
        }
        const bool registered_;
        ndx::test::ClockDriver clock_;
        std::atomic<bool> done_{false};
        std::thread pacer_;
    };
    void Start() {
        engine = std::make_unique<CWinampEngine>();
        engine->SetMsgHost(host->handle(), kHostMsg);
        StartClock clock;
        engine->Init();
        if (engine->WinampWindow()) pid = plat::windowProcessId(engine->WinampWindow());
    }
    // Waits until the started program ended.
    void WaitGone() {
        if (!pid) return;
        host->pumpUntil([&] { return !plat::processAlive(pid); }, 20000);
        EXPECT_FALSE(plat::processAlive(pid));
        pid = 0;
    }
    int64_t Send(plat::WParam w, plat::LParam l) { return plat::sendMessage(engine->WinampWindow(), plat::WM_USER, w, l); }

    std::string out;
    std::unique_ptr<HostWindow> host;
    std::unique_ptr<CWinampEngine> engine;
    int pid = 0;
};

TEST(WinampCommand, ProgramPartDropsTheArgument) {
    EXPECT_EQ(CommandProgramPart("  \"/opt/w amp/winamp\" \"%1\" "), "\"/opt/w amp/winamp\"");
    EXPECT_EQ(CommandProgramPart("/opt/winamp"), "/opt/winamp");
    EXPECT_EQ(CommandProgramPart(""), "");
}

TEST_F(WinampFixture, StartsFromTheRegisteredCommandAndPlaysTheFileToItsEnd) {
    Register();
    host->show(plat::SW_SHOW);
    host->setFocus();
    const plat::WindowHandle focus = plat::getFocus();
    Start();
    ASSERT_NE(engine->WinampWindow(), 0);
    EXPECT_EQ(plat::findWindow(CWinampEngine::kClassName, ""), engine->WinampWindow());
    EXPECT_EQ(plat::getFocus(), focus);
    EXPECT_NE(pid, 0);

    const std::string tone = toneFile("Tone.wav", 660, 1.0);
    engine->PlayFile(tone);
    EXPECT_TRUE(engine->IsPlaying());
    // The worker's first poll sees the file play (the clock stands still until then).
    ASSERT_TRUE(host->pumpUntil([&] { return host->count({kNotifyPlaying, 0}) >= 2; }));  // PlayFile's and the worker's
    ndx::test::ClockDriver clock(20);
    ASSERT_TRUE(host->pumpUntil([&] { return host->count({kNotifyEnded, kNotifyEnded}) > 0; }));
    EXPECT_TRUE(engine->CheckEventComplete());
    EXPECT_FALSE(engine->IsPlaying());
    // The worker ended after its one end notice.
    plat::waitForClock(plat::clockMilliseconds() + 2000);
    host->pump();
    EXPECT_EQ(host->count({kNotifyEnded, kNotifyEnded}), 1u);

    const Wave w = readWave(out);
    ASSERT_GT(w.frames(), w.rate / 2);
    EXPECT_EQ(dominant(w, w.rate / 10, w.rate / 2, {440.0, 660.0, 1250.0}), 660.0);
}

TEST_F(WinampFixture, PauseSeekVolumeAndMute) {
    Register();
    Start();
    ASSERT_NE(engine->WinampWindow(), 0);
    engine->PlayFile(toneFile("Long.wav", 440, 14.0, 8000));
    engine->Pause(kPausePause);
    EXPECT_TRUE(engine->IsPaused());
    host->pump();
    EXPECT_EQ(host->count({kNotifyPaused, 0}), 1u);
    {
        // Paused counts as playing: the worker goes on posting code 1.
        ndx::test::ClockDriver clock(20);
        const size_t before = host->count({kNotifyPlaying, 0});
        ASSERT_TRUE(host->pumpUntil([&] { return host->count({kNotifyPlaying, 0}) >= before + 2; }));
    }
    EXPECT_FALSE(engine->CheckEventComplete());
    EXPECT_TRUE(engine->IsPlaying());

    engine->SetPos(125'000'000);
    int64_t total = 0;
    EXPECT_EQ(engine->GetPos(total), 12 * kWinampSecond);
    EXPECT_EQ(total, 14 * kWinampSecond);
    engine->Backward();
    EXPECT_EQ(engine->GetPos(total), 7 * kWinampSecond);
    engine->Forward();
    EXPECT_EQ(engine->GetPos(total), 12 * kWinampSecond);

    struct Case { int set, winamp, read; };
    for (const Case c : {Case{50, 127, 49}, Case{100, 255, 100}, Case{0, 0, 0}, Case{30, 76, 29}}) {
        engine->SetVolume(c.set);
        EXPECT_EQ(Send(plat::WParam(-666), 122), c.winamp) << c.set;
        EXPECT_EQ(engine->GetVolume(), c.read) << c.set;
    }
    engine->SetMute(true);
    engine->SetMute(true);
    EXPECT_TRUE(engine->IsMute());
    engine->SetMute(false);
    EXPECT_FALSE(engine->IsMute());
    EXPECT_EQ(Send(plat::WParam(-666), 122), 76);

    engine->Pause(kPauseResume);
    EXPECT_EQ(Send(0, 104), 1);
    engine->Stop(true);
    EXPECT_EQ(Send(0, 104), 0);
    EXPECT_FALSE(engine->IsPlaying());
    host->pump();
    EXPECT_EQ(host->count({kNotifyStopped, 0}), 1u);
    engine->Close();
    WaitGone();
}

TEST_F(WinampFixture, WithoutTheRegisteredCommandEveryCallAnswersZero) {
    Start();
    EXPECT_EQ(engine->WinampWindow(), 0);
    engine->PlayFile(toneFile("Tone.wav", 660, 0.5));
    int64_t total = 5;
    EXPECT_EQ(engine->GetPos(total), 0);
    EXPECT_EQ(total, 0);
    EXPECT_EQ(engine->GetVolume(), 0);
    EXPECT_FALSE(engine->IsPaused());
    EXPECT_TRUE(engine->CheckEventComplete());
    engine->Stop(false);
}

TEST_F(WinampFixture, PlayerTypeTwoMakesTheWinampEngine) {
    Register();
    ASSERT_TRUE(plat::Profile().writeInt("Music", "PlayerType", 2));
    StartClock clock;
    auto player = plat::makeObject<CMusicPlayer>();
    auto* e = dynamic_cast<CWinampEngine*>(player->Device(0)->m_pEngine.get());
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->WinampWindow(), 0);
    pid = plat::windowProcessId(e->WinampWindow());
    player = nullptr;
    WaitGone();
}

} // namespace
