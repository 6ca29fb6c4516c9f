// The foobar2000 engine and the bridge component with the foobar2000 stand-in: the program
// really started, the bridge loaded into it, commands sent from this process.
#include <sys/stat.h>
#include <csignal>

#include <cstring>

#include "FoobarBridge.h"
#include "FoobarEngine.h"
#include "MusicPlayer.h"
#include "music_test.h"
#include "plat/base/process.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/ui/shared_memory.h"

using namespace ketmusic;
using namespace ketmusic::fbc;
using namespace musictest;

namespace {

// Engine positions count in 100 ns units, so a second is 10'000'000 of them, while the bridge's
// own commands take and answer whole seconds.
constexpr int64_t kFoobarSecond = 10'000'000;

// A window that keeps the copy-data blocks it receives.
class ReplyWindow : public plat::Window {
public:
    // The handler captures this object, so the window must stay where it was built. It answers 1
    // to tell the sender that the block was taken.
    ReplyWindow() {
        plat::CreateParams p;
        p.className = "ReplyWindow";
        EXPECT_TRUE(create(p));
        onMessage(plat::WM_COPYDATA, [this](plat::WParam w, plat::LParam l) {
            const auto* cd = reinterpret_cast<const plat::CopyDataBlock*>(l);
            const auto* b = static_cast<const uint8_t*>(cd->lpData);
            // The block belongs to the sender and is valid only while the message is handled, so
            // its bytes are copied here for checks made later.
            replies.push_back({w, cd->dwData, std::vector<uint8_t>(b, b + cd->cbData)});
            return plat::LResult(1);
        });
    }
    struct Received {
        plat::WParam from;
        uint64_t data;
        std::vector<uint8_t> bytes;
    };
    std::vector<Received> replies;
};

// Gives each case a recording output and a host window, and two ways to get a running program.
// StartEngine lets the engine start it and records its id in pid; StartProgram starts it directly
// and keeps it in program, with the command window in bridge. TearDown ends either kind.
class FoobarFixture : public MusicFixture {
protected:
    void SetUp() override {
        MusicFixture::SetUp();
        out = dir + "/main.wav";
        offerOutputs({}, out);
        host = std::make_unique<HostWindow>();
    }
    // The engine closes first, then a directly started program is asked to end through its main
    // window and waited for. The host goes only after WaitGone, which pumps its messages.
    void TearDown() override {
        if (engine) engine->Close();
        if (program.pid() > 0) {
            if (const plat::WindowHandle h = plat::findWindow(CFoobarEngine::kMainClass, "")) plat::postMessage(h, plat::WM_CLOSE, 0, 0);
            program.wait(20000);
        }
        WaitGone();
        engine.reset();
        host.reset();
        MusicFixture::TearDown();
    }
    // The blanks around the folder are deliberate: the engine has to trim the registered value, or
    // its ProgramPath would not match the plain joined path.
    static void Install(plat::Hive hive) {
        ASSERT_TRUE(plat::writeRegString(hive, CFoobarEngine::kInstallKey, "InstallDir", std::string(" ") + FOOBAR_FOLDER + " "));
    }
    void StartEngine() {
        engine = std::make_unique<CFoobarEngine>();
        engine->SetMsgHost(host->handle(), kHostMsg);
        // Init waits on the suite's clock, so it is driven here. The driver ends with this method,
        // and tests then move time themselves.
        ndx::test::ClockDriver clock(1);
        engine->Init();
        // Without a main window pid stays 0, which makes WaitGone return at once.
        if (engine->MainWindow()) pid = plat::windowProcessId(engine->MainWindow());
    }
    // The stand-in started by the test itself, for the bridge's commands.
    void StartProgram() {
        ASSERT_TRUE(program.start(plat::joinPath(FOOBAR_FOLDER, "foobar2000"), {}));
        plat::LoopOptions o;
        o.timeoutMs = 20000;
        o.pollMs = 10;
        // The condition stores the handle as it looks, so bridge holds the window as soon as the
        // wait succeeds and stays 0 after 20 seconds without one.
        plat::runUntil([&] { return (bridge = plat::findWindow(kWindowClass, "")) != 0; }, o);
        ASSERT_NE(bridge, 0);
        // The window must belong to the process just started, not to one left over from another
        // case.
        ASSERT_EQ(plat::windowProcessId(bridge), program.pid());
    }
    void WaitGone() {
        // A test may call this itself: pid is cleared at the end, so the second call from TearDown
        // has nothing to wait for.
        if (!pid) return;
        host->pumpUntil([&] { return !plat::processAlive(pid); }, 20000);
        EXPECT_FALSE(plat::processAlive(pid));
        pid = 0;
    }
    plat::LResult Send(plat::MessageId m, plat::WParam w = 0, plat::LParam l = 0) {
        // Tests using StartProgram have a handle in bridge; those going through the engine leave
        // it 0 and the window is looked up for each message.
        return plat::sendMessage(bridge ? bridge : CFoobarEngine::BridgeWindow(), m, w, l);
    }
    // Moves the clock on until the bridge reports at least that many seconds played.
    // Moves the suite's clock on in small steps from this thread until the track reached
    // the position: a clock driven from another thread runs on while a busy machine keeps
    // this one from looking.
    bool PlayUntil(int64_t seconds) {
        // The number of looks is bounded, so a track that never advances gives false instead of
        // hanging the suite.
        for (int i = 0; i < 20000; ++i) {
            if (Send(FBC_GETPOSITION) >= seconds) return true;
            // The steps must stay well below a second: the seek test expects exactly 10 seconds
            // after PlayUntil(10), not some later second.
            plat::advanceTestClock(200);
            HostWindow::pumpFor(1);
        }
        return false;
    }

    std::string out;
    std::unique_ptr<HostWindow> host;
    std::unique_ptr<CFoobarEngine> engine;
    plat::Process program;
    plat::WindowHandle bridge = 0;
    int pid = 0;
};

TEST_F(FoobarFixture, InitStartsFoobarFindsTheBridgeAndPlays) {
    Install(plat::Hive::LocalMachine);  // under HKLM only: found there after HKCU
    // The host takes the focus first, so the later comparison shows that starting the player did
    // not leave the focus elsewhere.
    host->show(plat::SW_SHOW);
    host->setFocus();
    const plat::WindowHandle focus = plat::getFocus();
    // A bridge already present would let Init succeed without starting anything.
    ASSERT_EQ(plat::findWindow(kWindowClass, ""), 0);
    StartEngine();
    EXPECT_EQ(engine->ProgramPath(), plat::joinPath(FOOBAR_FOLDER, "foobar2000"));
    ASSERT_NE(engine->MainWindow(), 0);
    ASSERT_NE(CFoobarEngine::BridgeWindow(), 0);
    EXPECT_EQ(plat::windowProcessId(CFoobarEngine::BridgeWindow()), pid);
    EXPECT_EQ(plat::getFocus(), focus);

    const std::string tone = toneFile("Tone.wav", 660, 1.0);
    {
        ndx::test::ClockDriver clock(20);
        engine->PlayFile(tone);
        ASSERT_TRUE(host->pumpUntil([&] { return host->count({kNotifyEnded, kNotifyEnded}) > 0; }));
    }
    EXPECT_TRUE(engine->CheckEventComplete());
    // No Stop was called: reaching the end of the file alone must clear the playing state.
    EXPECT_FALSE(engine->IsPlaying());
    const Wave w = readWave(out);
    ASSERT_GT(w.frames(), w.rate / 2);
    EXPECT_EQ(dominant(w, w.rate / 10, w.rate / 2, {440.0, 660.0, 1250.0}), 660.0);

    engine->Close();
    WaitGone();
    EXPECT_FALSE(plat::isWindow(CFoobarEngine::BridgeWindow()));
}

TEST_F(FoobarFixture, PositionSeekVolumeMuteAndResume) {
    Install(plat::Hive::CurrentUser);
    StartEngine();
    ASSERT_NE(CFoobarEngine::BridgeWindow(), 0);
    // The extra half second shows that lengths are cut to whole seconds: 180.5 becomes 180, or
    // 1'800'000'000 units.
    const std::string track = toneFile("Track.wav", 440, 180.5, 8000);
    {
        ndx::test::ClockDriver clock(5);
        engine->PlayFile(track);
    }
    ASSERT_TRUE(PlayUntil(10));
    engine->Pause(kPausePause);
    EXPECT_TRUE(engine->IsPaused());
    int64_t total = 0;
    EXPECT_EQ(engine->GetPos(total), 100'000'000);
    EXPECT_EQ(total, 1'800'000'000);

    // Another file while paused resumes the paused one.
    host->pump();
    // The poll worker may post playing notes too, so the check below compares with this count
    // instead of a fixed number.
    const size_t playing = host->count({kNotifyPlaying, 0});
    engine->PlayFile(toneFile("Other.wav", 660, 1.0));
    EXPECT_FALSE(engine->IsPaused());
    // One item of 180 seconds proves that the one-second Other.wav was neither added nor put in
    // place of the paused track.
    EXPECT_EQ(Send(FBC_GETITEMCOUNT), 1);
    EXPECT_EQ(Send(FBC_GETLENGTH), 180);
    host->pump();
    EXPECT_GE(host->count({kNotifyPlaying, 0}), playing + 1);
    // Resuming what plays leaves it playing.
    engine->Pause(kPauseResume);
    EXPECT_FALSE(engine->IsPaused());
    EXPECT_EQ(Send(FBC_ISPLAYING), 1);
    // Paused again, so that the exact positions below cannot drift.
    engine->Pause(kPausePause);

    // Whole seconds, within the track.
    engine->SetPos(607'000'000);
    EXPECT_EQ(engine->GetPos(total), 60 * kFoobarSecond);
    // A step is 5 seconds, held within the track: 60 goes to 65, 178 stops at 180 instead of 183,
    // and 3 goes back to 0 instead of -2.
    engine->Forward();
    EXPECT_EQ(engine->GetPos(total), 65 * kFoobarSecond);
    engine->SetPos(178 * kFoobarSecond);
    engine->Forward();
    EXPECT_EQ(engine->GetPos(total), 180 * kFoobarSecond);
    engine->SetPos(3 * kFoobarSecond);
    engine->Backward();
    EXPECT_EQ(engine->GetPos(total), 0);

    // The engine's 0 to 100 scale lies 100 above the bridge's decibels, so 50 is sent as -50 dB
    // and muting at -100 dB reads as 0.
    engine->SetVolume(50);
    EXPECT_EQ(Send(FBC_GETVOLUME), -50);
    EXPECT_EQ(engine->GetVolume(), 50);
    engine->SetMute(true);
    // The bridge's mute command is a toggle, so a repeated request must not reach it as a second
    // toggle, which would bring the sound back.
    engine->SetMute(true);
    EXPECT_TRUE(engine->IsMute());
    EXPECT_EQ(engine->GetVolume(), 0);
    engine->SetMute(false);
    EXPECT_FALSE(engine->IsMute());
    EXPECT_EQ(engine->GetVolume(), 50);
    engine->SetMute(false);
    EXPECT_EQ(engine->GetVolume(), 50);

    engine->Stop(true);
    EXPECT_FALSE(engine->IsPlaying());
    EXPECT_EQ(Send(FBC_ISPLAYING), 0);
    engine->Close();
    WaitGone();
}

TEST_F(FoobarFixture, WithoutAnInstallationNothingStartsAndQueriesAnswerZero) {
    StartEngine();
    EXPECT_EQ(engine->ProgramPath(), "");
    EXPECT_EQ(engine->MainWindow(), 0);
    EXPECT_EQ(CFoobarEngine::BridgeWindow(), 0);
    // Starts at a value other than 0 to show that GetPos writes the total even with no bridge to
    // ask.
    int64_t total = 3;
    EXPECT_EQ(engine->GetPos(total), 0);
    EXPECT_EQ(total, 0);
    EXPECT_FALSE(engine->IsPaused());
    EXPECT_FALSE(engine->IsMute());
    // With nothing to play, the file counts as complete, so a caller waiting for its end is not
    // held up.
    EXPECT_TRUE(engine->CheckEventComplete());
}

TEST_F(FoobarFixture, AFoobarWithoutTheBridgeIsWaitedForTenSecondsOnly) {
    // An installed program that never brings the bridge up.
    const std::string install = dir + "/nobridge";
    ASSERT_TRUE(plat::makeFolders(install));
    // This local path hides the fixture's process member, which stays unstarted, so TearDown does
    // not wait for it.
    const std::string program = install + "/foobar2000";
    {
        std::ofstream f(program);
        // The script writes its own process id, and exec keeps that id for the sleep, so the
        // number in the file still names the running process at the end.
        f << "#!/bin/sh\necho $$ > '" << install << "/pid'\nexec sleep 600\n";
    }
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    ASSERT_TRUE(plat::writeRegString(plat::Hive::CurrentUser, CFoobarEngine::kInstallKey, "InstallDir", install));
    // Built without StartEngine because the long wait needs larger clock steps.
    engine = std::make_unique<CFoobarEngine>();
    const int64_t start = plat::clockMilliseconds();
    {
        ndx::test::ClockDriver clock(50);
        engine->Init();
    }
    EXPECT_GE(plat::clockMilliseconds() - start, CFoobarEngine::kStartLimitMs);
    EXPECT_EQ(CFoobarEngine::BridgeWindow(), 0);
    // The program it started, by its id.
    std::ifstream pidFile(install + "/pid");
    int started = 0;
    ASSERT_TRUE(pidFile >> started);
    // This program has no window to receive a close message, so the test ends it with a signal.
    EXPECT_EQ(::kill(started, SIGTERM), 0);
}

TEST_F(FoobarFixture, OtherPlayerTypesMakeTheFoobarEngine) {
    Install(plat::Hive::CurrentUser);
    ASSERT_TRUE(plat::Profile().writeInt("Music", "PlayerType", 3));
    // Creating the player already runs the engine's Init, so the clock has to move before the
    // object is made.
    ndx::test::ClockDriver clock(1);
    auto player = plat::makeObject<CMusicPlayer>();
    auto* e = dynamic_cast<CFoobarEngine*>(player->Device(0)->m_pEngine.get());
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->MainWindow(), 0);
    pid = plat::windowProcessId(e->MainWindow());
    // Releasing the player must close the program it started; WaitGone checks that.
    player = nullptr;
    WaitGone();
}

// ---- the bridge's commands ----

TEST_F(FoobarFixture, BridgeCommandTable) {
    StartProgram();
    EXPECT_EQ(Send(FBC_GETVERSION), -1);
    EXPECT_EQ(Send(FBC_GETPLAYLISTCOUNT), 1);
    EXPECT_EQ(Send(FBC_GETACTIVEPLAYLIST), 0);
    EXPECT_EQ(Send(FBC_GETITEMCOUNT), 0);
    const std::string track = toneFile("Track.wav", 440, 220.9, 8000);
    EXPECT_EQ(SendStringToBridge(bridge, FBC_ADDFILE, track, 0), 1);
    // Without a shared text: an empty location.
    EXPECT_EQ(Send(FBC_ADDFILE, 0, 0), 1);
    EXPECT_EQ(Send(FBC_ADDFILE, 0, 40), 1);
    // The track and the two empty locations: an add without text still makes an item.
    EXPECT_EQ(Send(FBC_GETITEMCOUNT), 3);
    // Not commands: a plain window's answer, and nothing changes.
    for (plat::MessageId n : {7u, 9u, 21u, 22u, 27u, 31u, 40u}) EXPECT_EQ(Send(plat::WM_USER + n, 1, 1), 0) << n;
    EXPECT_EQ(Send(FBC_GETITEMCOUNT), 3);
    EXPECT_EQ(Send(FBC_GETPLAYLISTCOUNT), 1);

    // The length is that of the playing track, so it is 0 although the playlist holds items.
    EXPECT_EQ(Send(FBC_GETLENGTH), 0);
    EXPECT_EQ(Send(FBC_ISPLAYING), 0);
    EXPECT_EQ(Send(FBC_PLAY, 1, 0), 0);
    EXPECT_EQ(Send(FBC_ISPLAYING), 1);
    EXPECT_EQ(Send(FBC_GETLENGTH), 220);  // 3:40.9
    EXPECT_EQ(Send(FBC_CANSEEK), 1);
    EXPECT_EQ(Send(FBC_PAUSE), 0);
    // A paused track still counts as playing; only FBC_ISPAUSED tells the two apart.
    EXPECT_EQ(Send(FBC_ISPLAYING), 1);
    EXPECT_EQ(Send(FBC_ISPAUSED), 1);
    EXPECT_EQ(Send(FBC_SEEK, 0, 30), 0);
    EXPECT_EQ(Send(FBC_GETPOSITION), 30);
    EXPECT_EQ(Send(FBC_PAUSE), 0);
    EXPECT_EQ(Send(FBC_ISPAUSED), 0);

    // The volume is sent in hundredths of a decibel. The cast through a signed 64-bit value keeps
    // the sign in the unsigned parameter.
    EXPECT_EQ(Send(FBC_SETVOLUME, plat::WParam(int64_t(-1250))), 0);
    EXPECT_EQ(Send(FBC_GETVOLUME), -12);  // -12.5 dB, fraction cut off
    EXPECT_EQ(Send(FBC_VOLUMEUP), 0);
    // Steps of 1 dB act on the exact value, and only the answer is cut: -12.5 rises to -11.5 and
    // reads -11, then two steps down give -13.5, read as -13.
    EXPECT_EQ(Send(FBC_GETVOLUME), -11);
    EXPECT_EQ(Send(FBC_VOLUMEDOWN), 0);
    EXPECT_EQ(Send(FBC_VOLUMEDOWN), 0);
    EXPECT_EQ(Send(FBC_GETVOLUME), -13);
    EXPECT_EQ(Send(FBC_MUTE), 0);
    EXPECT_EQ(Send(FBC_GETVOLUME), -100);
    EXPECT_EQ(Send(FBC_MUTE), 0);
    EXPECT_EQ(Send(FBC_GETVOLUME), -13);

    EXPECT_EQ(Send(FBC_STOP), 0);
    EXPECT_EQ(Send(FBC_ISPLAYING), 0);
    EXPECT_EQ(Send(FBC_GETLENGTH), 0);
    EXPECT_EQ(Send(FBC_CANSEEK), 0);
    EXPECT_EQ(Send(FBC_CLEAR), 0);
    EXPECT_EQ(Send(FBC_GETITEMCOUNT), 0);

    // No active playlist: adding and clearing change nothing.
    EXPECT_EQ(SendStringToBridge(bridge, FBC_ADDFILE, track, 0), 1);
    // Index 5 does not exist, and choosing it leaves no playlist active.
    EXPECT_EQ(Send(FBC_SETACTIVEPLAYLIST, 5), 0);
    EXPECT_EQ(Send(FBC_GETACTIVEPLAYLIST), -1);
    EXPECT_EQ(SendStringToBridge(bridge, FBC_ADDFILE, track, 0), 1);
    EXPECT_EQ(Send(FBC_CLEAR), 0);
    EXPECT_EQ(Send(FBC_GETITEMCOUNT), 0);
    EXPECT_EQ(Send(FBC_SETACTIVEPLAYLIST, 0), 0);
    // Still the one item from before: the add answered 1 but stored nothing, and the clear did not
    // touch this playlist.
    EXPECT_EQ(Send(FBC_GETITEMCOUNT), 1);
}

TEST_F(FoobarFixture, BridgePlaylistsAndReplies) {
    StartProgram();
    ReplyWindow first, second;
    // No reply window: nothing is sent, even to a window named in lParam.
    EXPECT_EQ(Send(FBC_GETPLAYLISTNAME, 0, first.handle()), 0);

    EXPECT_EQ(Send(FBC_CREATEPLAYLIST), 1);
    EXPECT_EQ(Send(FBC_GETPLAYLISTCOUNT), 2);
    EXPECT_EQ(SendStringToBridge(bridge, FBC_RENAMEPLAYLIST, "Evening", 1), 1);
    EXPECT_EQ(SendStringToBridge(bridge, FBC_RENAMEPLAYLIST, "Nowhere", 7), 0);

    EXPECT_EQ(Send(FBC_SETNOTIFY, 1, first.handle()), 1);
    EXPECT_EQ(Send(FBC_SETNOTIFY, 1, 0x7FFFFF0), 1);  // no window: the registration stays
    // With lParam 0 the name goes to the registered window; a valid window in lParam receives it
    // instead, as second does below.
    EXPECT_EQ(Send(FBC_GETPLAYLISTNAME, 1, 0), 0);
    EXPECT_EQ(Send(FBC_GETPLAYLISTNAME, 2, second.handle()), 0);  // no such playlist: empty name
    EXPECT_EQ(Send(FBC_GETPLAYLISTNAME, 0, second.handle()), 0);
    host->pump();
    ASSERT_EQ(first.replies.size(), 1u);
    // The text starts at byte 24, after its size at byte 20 with the closing zero counted: 8 for
    // "Evening". An empty name therefore makes 24 + 1 = 25 bytes with a 1 at byte 20.
    const std::vector<uint8_t> evening = {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          8, 0, 0, 0, 'E', 'v', 'e', 'n', 'i', 'n', 'g', 0};
    EXPECT_EQ(first.replies[0].bytes, evening);
    EXPECT_EQ(first.replies[0].data, 0u);
    EXPECT_EQ(first.replies[0].from, plat::WParam(bridge));
    ASSERT_EQ(second.replies.size(), 2u);
    EXPECT_EQ(second.replies[0].bytes.size(), 25u);
    EXPECT_EQ(second.replies[0].bytes[20], 1);
    const std::string name(second.replies[1].bytes.begin() + 24, second.replies[1].bytes.end() - 1);
    EXPECT_EQ(name, "Default");
    // A new playlist is named "default".
    EXPECT_EQ(Send(FBC_CREATEPLAYLIST), 2);
    EXPECT_EQ(Send(FBC_GETPLAYLISTNAME, 2, 0), 0);
    ASSERT_EQ(first.replies.size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.replies[1].bytes.data() + 24)), "default");

    EXPECT_EQ(Send(FBC_SETNOTIFY, 0, first.handle()), 1);
    // With the registration taken back, even a valid window in lParam gets nothing.
    EXPECT_EQ(Send(FBC_GETPLAYLISTNAME, 1, first.handle()), 0);
    EXPECT_EQ(first.replies.size(), 2u);

    // A reply window that went away is forgotten.
    {
        ReplyWindow gone;
        EXPECT_EQ(Send(FBC_SETNOTIFY, 1, gone.handle()), 1);
    }
    EXPECT_EQ(Send(FBC_GETPLAYLISTNAME, 1, 0), 0);
    // The dead window cleared the registration, so naming a live window does not help either.
    EXPECT_EQ(Send(FBC_GETPLAYLISTNAME, 1, first.handle()), 0);
    EXPECT_EQ(first.replies.size(), 2u);

    // foobar2000 ending takes the command window with it.
    plat::postMessage(plat::findWindow(CFoobarEngine::kMainClass, ""), plat::WM_CLOSE, 0, 0);
    EXPECT_TRUE(program.wait(20000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_FALSE(plat::isWindow(bridge));
}

} // namespace
