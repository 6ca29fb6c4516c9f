#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/com/runtime.h"
#include "plat/com/variant.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "providers/dispatch.h"
#include "providers/viewhist.h"
#include "services.h"
#include "testplayers/use.h"
#include "ndx_ui.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ndx::test::ensureUi();
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Keeps the drivers' log lines while it lives.
struct LogLines {
    LogLines() {
        SetDispatchLog([this](std::string_view l) { lines.emplace_back(l); });
    }
    ~LogLines() { SetDispatchLog({}); }
    std::vector<std::string> lines;
};

TEST(ViewHistory, AbsentTextsAreEmptyAndCopiesOwnTheirTexts) {
    const CViewHistRec blank(7, 0, 3, 1, 2, 4, 5, 6);
    EXPECT_EQ(blank.m_sText1, "");
    EXPECT_EQ(blank.m_sText2, "");
    EXPECT_EQ(blank.m_sText3, "");
    EXPECT_EQ(blank.m_nMenuSel, 0);
    EXPECT_EQ(blank.m_pSubMenu, nullptr);
    EXPECT_EQ(blank.m_nTime, 0);

    CViewHistRec entry(24, 0, 10, 2, 8, 1, 3, 1, "cats", "user", "2:9");
    entry.m_nMenuSel = 4;
    entry.m_nMenuTop = 1;
    entry.m_nValue4 = 9;
    entry.m_nTime = 5'000'000'000LL;
    CViewHistRec copy;
    copy.CopyFrom(entry);
    EXPECT_EQ(copy.m_nViewId, 24);
    EXPECT_EQ(copy.m_nListRow, 10);
    EXPECT_EQ(copy.m_nListColumn, 2);
    EXPECT_EQ(copy.m_nListTop, 8);
    EXPECT_EQ(copy.m_nValue1 + copy.m_nValue2 + copy.m_nValue3, 5);
    EXPECT_EQ(copy.m_nMenuSel, 4);
    EXPECT_EQ(copy.m_nMenuTop, 1);
    EXPECT_EQ(copy.m_nValue4, 9);
    EXPECT_EQ(copy.m_nTime, 5'000'000'000LL);
    EXPECT_EQ(copy.m_sText3, "2:9");
    copy.m_sText1 = "dogs";
    copy.m_sText1[0] = 'h';
    EXPECT_EQ(entry.m_sText1, "cats");
    copy.CopyFrom(copy);  // itself: unchanged
    EXPECT_EQ(copy.m_sText1, "hogs");
}

// Each driver call reaches the recording components with its dispatch id, call kind and
// argument types; answers come back typed.
TEST(Drivers, CallTheComponentsByIdWithTheirTypes) {
    const plat::DispatchRef dvd = testplayers::Create("KetDVDPlayer.Ctrl");
    const plat::DispatchRef music = testplayers::Create("KetMusicPlayer.Ctrl");
    ASSERT_TRUE(dvd && music);
    const plat::DispatchRef ui = testplayers::Create("KetMusicPlayer.Ctrl");  // any object
    CPlayerDispatch player(dvd);
    int16_t r = -1;
    testplayers::Script(dvd, 1, 7);
    EXPECT_EQ(player.PlayDrive("/media/dvd", ui, "/data", 42, 0x8172, &r), plat::S_OK);
    EXPECT_EQ(r, 7);
    EXPECT_EQ(player.PlayDirectory("/films/A", ui, "/data", 42, 0x8172), plat::S_OK);
    EXPECT_EQ(player.AddFile("/films/a.mkv", nullptr, "", 42, 0x8172), plat::S_OK);
    EXPECT_EQ(player.SetWindowPos(1, 2, 640, 360), plat::S_OK);
    testplayers::Script(dvd, 20, 0x10);
    int32_t state = 0;
    EXPECT_EQ(player.GetState(&state), plat::S_OK);
    EXPECT_EQ(state, 0x10);
    EXPECT_EQ(player.SetWindowMode(true), plat::S_OK);
    EXPECT_EQ(player.SetUIMgr(ui), plat::S_OK);
    EXPECT_EQ(testplayers::TypedCalls(dvd),
              "1 1 VT_BSTR:/media/dvd,VT_UNKNOWN:object,VT_BSTR:/data,VT_I4:42,VT_I4:33138\n"
              "2 1 VT_BSTR:/films/A,VT_UNKNOWN:object,VT_BSTR:/data,VT_I4:42,VT_I4:33138\n"
              "8 1 VT_BSTR:/films/a.mkv,VT_UNKNOWN:null,VT_BSTR:,VT_I4:42,VT_I4:33138\n"
              "18 1 VT_I4:1,VT_I4:2,VT_I4:640,VT_I4:360\n"
              "20 2\n"
              "21 4 VT_BOOL:-1\n"
              "25 1 VT_UNKNOWN:object\n");

    CMusicDispatch mp(music);
    testplayers::Script(music, 26, 1);
    bool full = false;
    EXPECT_EQ(mp.AddToQueue(2, "/music/a.mp3"), plat::S_OK);
    EXPECT_EQ(mp.PlayFile(0, "/music/b.mp3"), plat::S_OK);
    EXPECT_EQ(mp.IsFullScreen(&full), plat::S_OK);
    EXPECT_TRUE(full);
    EXPECT_EQ(testplayers::TypedCalls(music),
              "3 1 VT_I4:2,VT_BSTR:/music/a.mp3\n"
              "6 1 VT_I4:0,VT_BSTR:/music/b.mp3\n"
              "26 2\n");
}

// The members the views, the TV and the radio call: ids and argument types as the player
// and music components declare them.
TEST(Drivers, PlayerAndMusicMembersSendTheirIdsAndTypes) {
    const plat::DispatchRef dvd = testplayers::Create("KetDVDPlayer.Ctrl");
    const plat::DispatchRef music = testplayers::Create("KetMusicPlayer.Ctrl");
    ASSERT_TRUE(dvd && music);
    CPlayerDispatch player(dvd);
    int16_t r = -1;
    testplayers::Script(dvd, 7, 1);
    const plat::DispatchRef ui = testplayers::Create("KetMusicPlayer.Ctrl");  // any object
    EXPECT_EQ(player.PlayFile("/films/b.avi", ui, "/data", 7, 0x8172, &r), plat::S_OK);
    EXPECT_EQ(r, 1);
    CPlayerDispatch::CDispParams p;
    p.sFont = "Arial";
    p.nFontSize = 20;
    p.nFontShadow = 2;
    p.clrFont = 0xFFFFFF;
    p.clrLine = 1, p.clrSelLine = 2, p.clrInfo = 3, p.clrInfoText = 4, p.clrBorder = 5, p.clrSelBorder = 6;
    EXPECT_EQ(player.SetDispParams(p), plat::S_OK);
    EXPECT_EQ(player.ClearFiles(), plat::S_OK);
    EXPECT_EQ(player.Start(), plat::S_OK);
    EXPECT_EQ(player.Close(), plat::S_OK);
    testplayers::Script(dvd, 19, 4242);
    int32_t wnd = 0;
    EXPECT_EQ(player.GetCurWindow(&wnd), plat::S_OK);
    EXPECT_EQ(wnd, 4242);
    EXPECT_EQ(testplayers::TypedCalls(dvd),
              "7 1 VT_BSTR:/films/b.avi,VT_UNKNOWN:object,VT_BSTR:/data,VT_I4:7,VT_I4:33138\n"
              "6 1 VT_BSTR:Arial,VT_I4:20,VT_I4:2,VT_I4:16777215,VT_I4:1,VT_I4:2,VT_I4:3,VT_I4:4,VT_I4:5,VT_I4:6\n"
              "9 1\n"
              "26 1\n"
              "3 1\n"
              "19 2\n");

    CMusicDispatch mp(music);
    int64_t cur = -1, total = -1;
    int32_t state = -1, volume = -1;
    bool muted = true;
    EXPECT_EQ(mp.PlayURL(1, "http://radio.example/a"), plat::S_OK);
    EXPECT_EQ(mp.GetPos(1, &cur, &total), plat::S_OK);
    testplayers::Script(music, 32, 55);
    EXPECT_EQ(mp.GetBufferState(0, &state), plat::S_OK);
    EXPECT_EQ(state, 55);
    EXPECT_EQ(mp.IsMute(1, &muted), plat::S_OK);
    EXPECT_EQ(mp.SetMute(1, true), plat::S_OK);
    EXPECT_EQ(mp.GetVolume(0, &volume), plat::S_OK);
    EXPECT_EQ(mp.SetVolume(0, 100), plat::S_OK);
    EXPECT_EQ(testplayers::TypedCalls(music),
              "30 1 VT_I4:1,VT_BSTR:http://radio.example/a\n"
              "14 1 VT_I4:1,VT_I8,VT_I8\n"
              "32 1 VT_I4:0\n"
              "22 1 VT_I4:1,VT_I4:0\n"
              "21 1 VT_I4:1,VT_BOOL:-1\n"
              "23 1 VT_I4:0,VT_I4:0\n"
              "24 1 VT_I4:0,VT_I4:100\n");
}

// The radio's output controls: through the music player for a station of type 1 (on the
// radio device, volume on the frame's music device), through the library's exports
// otherwise, and nothing at all without the library.
TEST(RadioOutput, MusicPlayerOrLibraryOrNothing) {
    const plat::DispatchRef music = testplayers::Create("KetMusicPlayer.Ctrl");
    ASSERT_TRUE(music);
    CMusicDispatch mp(music);
    CRadioOutput out;
    out.m_pMusic = &mp;
    out.m_nRadioDevice = 2;
    out.m_nMusicDevice = 1;
    out.m_nStationType = 1;
    int played = 0;
    out.m_playCurrent = [&played] { ++played; };
    // Not loaded: the controls do nothing, although the station plays through the player.
    int64_t cur = 0, total = 0;
    EXPECT_FALSE(out.GetLocation(&cur, &total));
    EXPECT_EQ(out.GetBufferState(), 0);
    out.ToggleMute();
    out.VolumeUp();
    out.PlayCurrent();
    EXPECT_FALSE(out.AddDevice("").has_value());
    EXPECT_EQ(played, 0);
    EXPECT_EQ(testplayers::TypedCalls(music), "");

    plat::Library lib(NDX_STATIONSEEK);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    out.m_pLibrary = &lib;
    EXPECT_TRUE(out.GetLocation(&cur, &total));
    out.ToggleMute();
    out.VolumeDown();
    out.PlayCurrent();
    EXPECT_EQ(played, 1);
    EXPECT_EQ(testplayers::TypedCalls(music),
              "14 1 VT_I4:2,VT_I8,VT_I8\n"
              "22 1 VT_I4:2,VT_I4:0\n"
              "21 1 VT_I4:2,VT_BOOL:-1\n"
              "23 1 VT_I4:1,VT_I4:0\n"
              "24 1 VT_I4:1,VT_I4:0\n");

    // Any other station: the library's own players (which only answer while they play).
    out.m_nStationType = 0;
    ASSERT_EQ(out.AddDevice(""), std::optional<int16_t>(0));
    out.m_nRadioDevice = 0;
    EXPECT_FALSE(out.GetLocation(&cur, &total));  // nothing plays
    EXPECT_EQ(out.GetBufferState(), 0);
    out.ToggleMute();
    out.VolumeUp();
    EXPECT_EQ(testplayers::TypedCalls(music).size(),
              std::string("14 1 VT_I4:2,VT_I8,VT_I8\n22 1 VT_I4:2,VT_I4:0\n21 1 VT_I4:2,VT_BOOL:-1\n"
                          "23 1 VT_I4:1,VT_I4:0\n24 1 VT_I4:1,VT_I4:0\n")
                  .size());
    // Steps of 5 within 0-100.
    const struct {
        int from, step, to;
    } steps[] = {{97, 5, 100}, {100, 5, 100}, {3, -5, 0}, {50, -5, 45}, {0, -5, 0}};
    for (const auto& s : steps) EXPECT_EQ(CRadioOutput::SteppedVolume(s.from, s.step), s.to) << s.from;
}

// Without a link every call fails with an empty answer and a log line; nothing is thrown.
TEST(Drivers, AnEmptyDriverFailsAndLogs) {
    LogLines log;
    CPlayerDispatch player;
    CMusicDispatch music;
    CEpgDispatch epg;
    int32_t state = 5;
    bool full = true, configured = true;
    int16_t r = 3;
    EXPECT_TRUE(plat::failed(player.GetState(&state)));
    EXPECT_EQ(state, 0);
    EXPECT_TRUE(plat::failed(music.IsFullScreen(&full)));
    EXPECT_FALSE(full);
    EXPECT_TRUE(plat::failed(epg.CheckIfConfigured(&configured, &r)));
    EXPECT_FALSE(configured);
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(CRecDispatch().Update(0));
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[0], "IKetDVDCtrl::GetState (20) failed: no link");
    EXPECT_EQ(log.lines[3], "IZTVRec::Update (4) failed: no link");
}

int ServicePid(const char* title) {
    const plat::WindowHandle h = plat::findWindow("", title);
    return h ? plat::windowProcessId(h) : 0;
}

// The recording driver against the real recording service: every member goes through with
// the service's argument types (a wrong id or type would fail with a dispatch error); a
// killed service gives failures with empty answers, not a crash or a hang.
TEST(Drivers, RecordingServiceAnswersEveryMemberAndAKilledOneFails) {
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVRec"));
    LogLines log;
    plat::DispatchRef svc;
    ASSERT_EQ(plat::createInstance("ZTVRec.Ctrl", &svc), plat::S_OK);
    CRecDispatch rec(svc);
    int16_t r = -1;
    EXPECT_TRUE(rec.Update(0, &r));
    EXPECT_TRUE(rec.Update(-1));
    EXPECT_TRUE(rec.UpdateSeries(-1));
    EXPECT_TRUE(rec.UpdateSchedule(0, "nosuch"));
    EXPECT_TRUE(rec.Cancel(0, "nosuch"));
    EXPECT_TRUE(rec.CancelSeries(0, "nosuch"));
    int16_t state = -1;
    EXPECT_TRUE(rec.GetState(0, "nosuch", &state));
    EXPECT_TRUE(rec.CheckFreeTV(0));
    EXPECT_TRUE(rec.SetTVParent(0, 0));
    EXPECT_TRUE(rec.StopRecording(0));
    EXPECT_TRUE(rec.EnableTrace(false));
    // A tuner slot outside the ten gives no TV control but goes through.
    plat::DispatchRef tv = svc;
    EXPECT_TRUE(rec.GetTV(12, &tv, &r));
    EXPECT_FALSE(tv);
    std::string file = "x";
    EXPECT_TRUE(rec.StartRecording(12, nullptr, plat::OleDate{0}, &file, &r));
    EXPECT_EQ(log.lines, std::vector<std::string>{});

    const int pid = ServicePid("ZTVRec");
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    plat::LoopOptions o;
    o.timeoutMs = 20000;
    o.pollMs = 10;
    plat::runUntil([] { return ServicePid("ZTVRec") == 0; }, o);
    const auto t0 = std::chrono::steady_clock::now();
    tv = svc;
    file = "x";
    r = 5;
    EXPECT_FALSE(rec.GetTV(0, &tv, &r));
    EXPECT_FALSE(tv);
    EXPECT_EQ(r, 0);
    EXPECT_FALSE(rec.StartRecording(0, nullptr, plat::OleDate{0}, &file));
    EXPECT_EQ(file, "");
    EXPECT_FALSE(rec.Update(0));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0].rfind("IZTVRec::GetTV (7) failed: RPC_E_", 0), 0u) << log.lines[0];
    EXPECT_EQ(log.lines[1].rfind("IZTVRec::StartRecording (9) failed: RPC_E_", 0), 0u) << log.lines[1];
}

int EpgPid() {
    const plat::WindowHandle h = plat::findWindow("", "ZTVEpg");
    return h ? plat::windowProcessId(h) : 0;
}

// The guide driver against the real guide service; a service that is killed, or that
// stops answering, gives a failure within the automation layer's limit, not a hang.
TEST(Drivers, GuideServiceAnswersAndAKilledOneFails) {
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVEpg"));
    LogLines log;
    plat::DispatchRef svc;
    ASSERT_EQ(plat::createInstance("ZTVEpg.Ctrl", &svc), plat::S_OK);
    CEpgDispatch epg(svc);
    int32_t status = -1;
    bool configured = true;
    int16_t r = -1;
    EXPECT_EQ(epg.GetStatus(&status, &r), plat::S_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(epg.CheckIfConfigured(&configured), plat::S_OK);
    EXPECT_FALSE(configured);  // a fresh home has no guide source
    // A conversion of a file that is not there goes through (the service answers and
    // reports the outcome itself).
    r = -1;
    EXPECT_EQ(epg.GenDataEx(0, 0x8100, plat::joinPath(plat::dataFolder(), "none.xml"),
                            plat::joinPath(plat::dataFolder(), "none.res"), &r),
              plat::S_OK);
    EXPECT_TRUE(log.lines.empty());

    // Stopped: the call gives up at the thread's call limit.
    const int pid = EpgPid();
    ASSERT_GT(pid, 0);
    plat::setCallTimeout(1500);
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    auto t0 = std::chrono::steady_clock::now();
    status = 9;
    EXPECT_EQ(epg.GetStatus(&status), plat::RPC_E_TIMEOUT);
    EXPECT_EQ(status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    ::kill(pid, SIGCONT);
    plat::setCallTimeout(plat::kDefaultCallTimeoutMs);

    // Killed: the call fails at once.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    plat::LoopOptions o;
    o.timeoutMs = 20000;
    o.pollMs = 10;
    plat::runUntil([] { return EpgPid() == 0; }, o);
    t0 = std::chrono::steady_clock::now();
    const plat::HResult hr = epg.CheckIfConfigured(&configured);
    EXPECT_TRUE(hr == plat::RPC_E_SERVER_DIED || hr == plat::RPC_E_DISCONNECTED) << plat::hresultName(hr);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].rfind("IZTVEpg::GetStatus (28) failed: RPC_E_TIMEOUT", 0), 0u) << log.lines[0];
    EXPECT_EQ(log.lines[1].rfind("IZTVEpg::CheckIfConfigured (29) failed: RPC_E_", 0), 0u) << log.lines[1];
}

}  // namespace
