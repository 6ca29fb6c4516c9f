// The frame's links to the recording service, the guide service and the player component.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/module.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/com/runtime.h"
#include "providers/dispatch.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "services.h"
#include "testplayers/use.h"

namespace {

struct BareFrame {
    CKetTVPVRApp app;
    CMainFrame frame;
    BareFrame() { frame.m_sDataFolder = plat::dataFolder(); }
};

int ServicePid(const char* title) {
    const plat::WindowHandle h = plat::findWindow("", title);
    return h ? plat::windowProcessId(h) : 0;
}

bool WaitGone(const char* title) {
    plat::LoopOptions o;
    o.timeoutMs = 20000;
    o.pollMs = 10;
    return plat::runUntil([title] { return ServicePid(title) == 0; }, o) == plat::LoopResult::Done;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// ConnectGuide starts the service, follows a successor after the service was killed, and
// with trace epg switches the service's trace on each time.
TEST(Connections, GuideStartsFollowsARestartAndTracesAgain) {
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVEpg"));
    BareFrame f;
    f.app.m_bTraceEpg = true;
    const std::string trace = plat::joinPath(plat::dataFolder(), "Logs/NDXEpg.log");
    ASSERT_TRUE(f.frame.ConnectGuide());
    ASSERT_TRUE(f.frame.m_guide);
    EXPECT_TRUE(plat::isRemoteObject(f.frame.m_guide.get()));
    const int first = ServicePid("ZTVEpg");
    ASSERT_GT(first, 0);
    std::string text = plat::readFile(trace).value_or("");
    EXPECT_EQ(Count(text, "Starts Debug Trace at"), 1);
    // Attached again: the same service, its trace switched on again.
    ASSERT_TRUE(f.frame.ConnectGuide());
    EXPECT_EQ(ServicePid("ZTVEpg"), first);
    text = plat::readFile(trace).value_or("");
    EXPECT_EQ(Count(text, "Starts Debug Trace at"), 2);

    // Killed and started again by someone else: the link follows the new service.
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    ASSERT_TRUE(WaitGone("ZTVEpg"));
    plat::DispatchRef other;
    ASSERT_EQ(plat::createInstance("ZTVEpg.Ctrl", &other), plat::S_OK);
    const int second = ServicePid("ZTVEpg");
    ASSERT_GT(second, 0);
    ASSERT_NE(second, first);
    ASSERT_TRUE(f.frame.ConnectGuide());
    plat::Variant status;
    int16_t r = -1;
    plat::Variant out(int32_t(-1));
    plat::Variant args[] = {plat::Variant::ref(out)};
    EXPECT_EQ(f.frame.m_guide->invoke(28, plat::InvokeKind::Method, args, &status), plat::S_OK);
    (void)r;
    EXPECT_EQ(out.toInt32(), 0);
    other = nullptr;

    // Killed with nobody starting it: ConnectGuide starts it.
    ASSERT_EQ(::kill(second, SIGKILL), 0);
    ASSERT_TRUE(WaitGone("ZTVEpg"));
    ASSERT_TRUE(f.frame.ConnectGuide());
    const int third = ServicePid("ZTVEpg");
    EXPECT_GT(third, 0);
    EXPECT_NE(third, second);
    text = plat::readFile(trace).value_or("");
    EXPECT_GE(Count(text, "Starts Debug Trace at"), 3);
    f.frame.m_guide = nullptr;
    EXPECT_TRUE(ndx::test::QuitService("ZTVEpg"));
}

TEST(Connections, RecorderAttachesTheRealService) {
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVRec"));
    BareFrame f;
    ASSERT_TRUE(f.frame.ConnectRecorder());
    ASSERT_TRUE(f.frame.m_recorder);
    EXPECT_TRUE(plat::isRemoteObject(f.frame.m_recorder.get()));
    const int pid = ServicePid("ZTVRec");
    EXPECT_GT(pid, 0);
    ASSERT_TRUE(f.frame.ConnectRecorder());
    EXPECT_EQ(ServicePid("ZTVRec"), pid);
    EXPECT_TRUE(CRecDispatch(f.frame.m_recorder).CheckFreeTV(0));
    f.frame.m_recorder = nullptr;
    EXPECT_TRUE(ndx::test::QuitService("ZTVRec"));
}

// A second ConnectPlayer creates no second player but hands it the UI manager again.
TEST(Connections, PlayerIsCreatedOnceAndGetsTheUIManagerEachTime) {
    ASSERT_TRUE(testplayers::Create("KetDVDPlayer.Ctrl"));  // registers the recording players
    BareFrame f;
    f.app.m_bTraceMovies = true;
    ASSERT_TRUE(f.frame.ConnectPlayer());  // without a UI manager: no SetUIMgr
    const plat::DispatchRef player = f.frame.m_player;
    ASSERT_TRUE(player);
    f.frame.m_pUIMgr = plat::makeObject<CNDXUIMgr>();
    ASSERT_TRUE(f.frame.ConnectPlayer());
    EXPECT_EQ(f.frame.m_player.get(), player.get());
    EXPECT_EQ(testplayers::TypedCalls(player),
              "24 1 VT_BOOL:-1\n"
              "24 1 VT_BOOL:-1\n"
              "25 1 VT_UNKNOWN:object\n");
    f.frame.m_player = nullptr;
    f.frame.m_pUIMgr = nullptr;
}

// A ProgID nobody registered leaves the link as it was and reports a failure.
TEST(Connections, AnUnregisteredComponentLeavesTheLinkEmpty) {
    BareFrame f;
    plat::DispatchRef none;
    bool logged = false;
    EXPECT_FALSE(f.frame.ConnectComponent("Nobody.Ctrl", none, logged));
    EXPECT_FALSE(none);
    EXPECT_TRUE(logged);
}

}  // namespace
