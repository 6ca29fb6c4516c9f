#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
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

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char arg0[] = "dispatch_tests";
        static char* argv[] = {arg0, nullptr};
        plat::initUi(argc, argv);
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
