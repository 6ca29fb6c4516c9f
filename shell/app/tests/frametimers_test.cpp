#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/com/variant.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "skin/imageex.h"
#include "skin/popups.h"
#include "skin/screensaver.h"
#include "skin/videoholder.h"
#include "testplayers/use.h"
#include "design/progparams.h"
#include "frame_fixture.h"

namespace {

// A frame with a window but without the shell's creation sequence.
struct FrameWindow {
    CKetTVPVRApp app;
    CMainFrame frame;

    FrameWindow() {
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 640, 480};
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, app.m_rcFrame, plat::WS_POPUP, true));
        frame.show(plat::SW_SHOW);
    }
    ~FrameWindow() {
        frame.CloseWait();
        if (frame.m_pScreenSaver && frame.m_pScreenSaver->exists()) frame.m_pScreenSaver->destroy();
    }
    bool SaverShows() const { return frame.m_pScreenSaver && frame.m_pScreenSaver->exists(); }
    void Minutes(int n) {
        frame.m_nScrSvrMinutes = n;
        frame.m_nScrSvrCountdown = n;
    }
    void Tick(uintptr_t id = kTimerIdle) { frame.send(plat::WM_TIMER, id, 0); }
};

void TimersPump() {
    plat::Message m;
    while (plat::peekMessage(m, plat::kNoWindow, 0, 0, true)) {
        plat::translateMessage(m);
        plat::dispatchMessage(m);
    }
}

TEST(FrameIdle, CountdownStartsOneSaver) {
    FrameWindow w;
    std::vector<bool> hints;
    w.frame.m_idleHint = [&](bool idle) { hints.push_back(idle); };
    w.Minutes(1);
    w.Tick();
    ASSERT_TRUE(w.SaverShows());
    EXPECT_EQ(w.frame.m_pScreenSaver->windowRect(), w.app.m_rcFrame);
    EXPECT_EQ(w.frame.m_nScrSvrCountdown, 1);  // back to the minutes
    const plat::WindowHandle first = w.frame.m_pScreenSaver->handle();
    w.Tick();  // a second expiry while it shows: still the one window
    EXPECT_EQ(w.frame.m_pScreenSaver->handle(), first);
    w.frame.setFocus();
    w.frame.OnUserActivity();
    EXPECT_FALSE(w.SaverShows());
    EXPECT_EQ(hints, (std::vector<bool>{true, false}));
}

TEST(FrameIdle, AKeyReArmsWithoutResettingTheCount) {
    FrameWindow w;
    w.Minutes(5);
    for (int i = 0; i < 4; ++i) w.Tick();
    EXPECT_FALSE(w.SaverShows());
    w.frame.OnUserActivity();
    EXPECT_EQ(w.frame.m_nScrSvrCountdown, 1);
    w.Tick();
    EXPECT_TRUE(w.SaverShows());
}

TEST(FrameIdle, ZeroMinutesNeverAndInputEndsTheSaver) {
    FrameWindow w;
    w.Minutes(0);
    for (int i = 0; i < 3; ++i) w.Tick();
    EXPECT_FALSE(w.SaverShows());
    w.Minutes(1);
    w.Tick();
    ASSERT_TRUE(w.SaverShows());
    // A key on the saver itself ends it.
    w.frame.m_pScreenSaver->send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    EXPECT_FALSE(w.SaverShows());
}

TEST(FrameIdle, WhatKeepsTheSaverAway) {
    struct Case {
        const char* name;
        void (*arrange)(FrameWindow&, const plat::DispatchRef&);
    };
    const Case cases[] = {
        {"window mode", [](FrameWindow& w, const plat::DispatchRef&) { w.app.m_bWindowMode = true; }},
        {"a player full screen", [](FrameWindow& w, const plat::DispatchRef&) { w.frame.m_bPlayerActive = true; }},
        {"the music player full screen",
         [](FrameWindow& w, const plat::DispatchRef& music) {
             testplayers::Script(music, 26, 1);  // IsFullScreen
             w.frame.m_musicPlayer = music;
         }},
        {"the TV view full screen", [](FrameWindow& w, const plat::DispatchRef&) {
             w.frame.m_pTVView = std::make_unique<CTVView>();
             w.frame.m_pTVView->m_bFullScreen = true;
         }},
    };
    for (const Case& c : cases) {
        FrameWindow w;
        const plat::DispatchRef music = testplayers::Create("KetMusicPlayer.Ctrl");
        ASSERT_TRUE(music);
        c.arrange(w, music);
        w.Minutes(2);
        w.Tick();
        w.Tick();
        EXPECT_FALSE(w.SaverShows()) << c.name;
        EXPECT_EQ(w.frame.m_nScrSvrCountdown, 2) << c.name;  // counting again
        if (w.frame.m_musicPlayer) {
            EXPECT_EQ(testplayers::Calls(music), "26 2\n") << c.name;  // IsFullScreen read
        }
        w.frame.m_musicPlayer = nullptr;
    }
}

// The video player component as the frame drives it by dispatch id: its state, going full
// screen from its window.
TEST(FramePlayer, StateAndFullScreenByDispatchId) {
    FrameWindow w;
    const plat::DispatchRef player = testplayers::Create("KetDVDPlayer.Ctrl");
    ASSERT_TRUE(player);
    w.frame.m_player = player;
    testplayers::Script(player, 20, 2);  // stopped
    EXPECT_EQ(w.frame.PlayerState(), 2);
    // Window mode with the player in its window, back to full screen: the player leaves its
    // window and goes full screen.
    w.app.m_bWindowMode = true;
    w.frame.m_bPlayerWindowed = true;
    w.frame.ToggleWindowMode();
    EXPECT_FALSE(w.app.m_bWindowMode);
    EXPECT_TRUE(w.frame.m_bPlayerWentFullScreen);
    EXPECT_EQ(testplayers::Calls(player), "20 2\n21 4 0\n17 1\n");
    w.frame.m_player = nullptr;
}

TEST(FrameTimers, PanelTimersMonitorOffAndSystemSaver) {
    FrameWindow w;
    // A panel's window receives its timer's index.
    plat::Window panelWnd;
    std::vector<plat::WParam> got;
    panelWnd.onMessage(WM_NDX_PANEL_TIMER, [&](plat::WParam i, plat::LParam) -> plat::LResult {
        got.push_back(i);
        return 0;
    });
    plat::CreateParams cp;
    cp.className = "NuvadexTestPanel";
    cp.style = plat::WS_POPUP;
    cp.rect = {0, 0, 10, 10};
    ASSERT_TRUE(panelWnd.create(cp));
    CBackPanel a, b;
    w.frame.AddPanelTimer(0, 1000, &a, 0, 0);
    w.frame.AddPanelTimer(0, 2000, &b, 0, 0);
    a.m_pWnd = &panelWnd;
    b.m_pWnd = &panelWnd;
    w.Tick(1001);
    w.Tick(1000);
    w.Tick(1002);  // past the list: ignored
    w.frame.KillPanelTimers();
    w.Tick(1000);  // the list emptied by a view change
    TimersPump();
    EXPECT_EQ(got, (std::vector<plat::WParam>{1, 0}));

    int monitorOff = 0;
    w.frame.m_monitorOff = [&] { ++monitorOff; };
    w.Tick(kTimerMonitorOff);
    EXPECT_EQ(monitorOff, 1);
    EXPECT_EQ(w.frame.send(plat::WM_SYSCOMMAND, 0xF140, 0), 0);
}

// A frame that notes the system words it runs.
class WordFrame : public CMainFrame {
public:
    std::vector<std::string> words;
    void RunSystemAction(std::string_view word) override {
        words.emplace_back(word);
        CMainFrame::RunSystemAction(word);
    }
};

// A program list runs entry after entry on timer 250: plug-in functions and programs are
// not system words; the tick past the last entry runs nothing. "_sys_screenoff_" starts
// timer 266, which switches the monitor off.
TEST(FrameTimers, ProgramStepsAndScreenOff) {
    CKetTVPVRApp app;
    WordFrame f;
    ASSERT_TRUE(frame_test::CreateFrameWindow(f, plat::Rect(0, 0, 200, 100), plat::WS_POPUP, true));
    int monitorOff = 0;
    f.m_monitorOff = [&] { ++monitorOff; };
    _CProgParams prog;
    auto entry = [&](const char* function, const char* plugin, int wait) {
        _CCmdParams c;
        c.m_sFunction = function;
        c.m_sPluginId = plugin;
        c.m_nWaitTime = wait;
        prog.m_commands.push_back(c);
    };
    entry("_sys_screenoff_", "", 2);
    entry("Ping", "plugin1", 0);
    entry("_sys_run_prog_", "", 0);
    entry("_nothing_", "", 1);
    prog.m_nStep = 0;
    f.RunProgramStep(&prog, "_sys_run_prog_");
    EXPECT_EQ(f.m_pRunProgram, &prog);
    for (int i = 0; i < 4; ++i) f.send(plat::WM_TIMER, kTimerProgramStep, 0);
    EXPECT_EQ(prog.m_nStep, 4);
    EXPECT_EQ(f.words, (std::vector<std::string>{"_sys_screenoff_", "_nothing_"}));
    // Past the end the word given runs (an empty one runs nothing).
    f.RunProgramStep(&prog, "_back_");
    EXPECT_EQ(f.words.back(), "_back_");
    f.send(plat::WM_TIMER, kTimerMonitorOff, 0);
    EXPECT_EQ(monitorOff, 1);
}

class BusyAndWait : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        root = plat::joinPath(tmp ? tmp : "/tmp", "frame_busy");
        design = plat::joinPath(root, "design");
        defDesign = plat::joinPath(root, "default");
        ASSERT_TRUE(plat::makeFolders(plat::joinPath(design, "images")));
        ASSERT_TRUE(plat::makeFolders(plat::joinPath(defDesign, "images")));
    }
    void Picture(const std::string& folder, const char* name, int w, int h) {
        plat::Image img(w, h);
        ASSERT_TRUE(img.save(plat::joinPath(plat::joinPath(folder, "images"), name), "PNG"));
    }
    std::string root, design, defDesign;
};

TEST_F(BusyAndWait, DesignPictureDefaultOrBuiltInCentred) {
    Picture(design, "anim_disk.gif", 40, 20);
    Picture(defDesign, "anim_reg.gif", 30, 30);
    FrameWindow w;
    w.frame.m_sDesignFolder = design;
    w.frame.m_sDefDesignFolder = defDesign;
    w.frame.ShowBusyAnimation(true, 0);
    ASSERT_TRUE(w.frame.m_pBusyAnim);
    EXPECT_EQ(w.frame.m_pBusyAnim->GetRect(), plat::Rect(300, 230, 340, 250));
    // A second animation replaces the first; the design has no "anim_reg.gif".
    w.frame.ShowBusyAnimation(false, 0);
    ASSERT_TRUE(w.frame.m_pBusyAnim);
    EXPECT_EQ(w.frame.m_pBusyAnim->GetRect(), plat::Rect(305, 225, 335, 255));
    // Neither folder has it: the built-in picture.
    w.frame.m_sDefDesignFolder = plat::joinPath(root, "missing");
    w.frame.ShowBusyAnimation(false, 500);
    ASSERT_TRUE(w.frame.m_pBusyAnim);
    EXPECT_EQ(w.frame.m_pBusyAnim->GetRect(), plat::Rect(288, 208, 352, 272));
    w.Tick(kTimerBusy);  // its time is up
    EXPECT_FALSE(w.frame.m_pBusyAnim);
    w.frame.HideBusyAnimation();  // nothing shown: no effect
    EXPECT_FALSE(w.frame.m_pBusyAnim);
}

TEST_F(BusyAndWait, WaitPopupReplacesTheAnimationAndKeepsIdleAsking) {
    FrameWindow w;
    w.frame.m_sDefDesignFolder = defDesign;
    w.frame.ShowBusyAnimation(true, 0);
    ASSERT_TRUE(w.frame.m_pBusyAnim);
    w.frame.OpenWait("Loading...", true);
    EXPECT_FALSE(w.frame.m_pBusyAnim);
    ASSERT_TRUE(w.frame.m_pWaitPopup);
    EXPECT_TRUE(w.frame.m_pWaitPopup->exists());
    EXPECT_EQ(w.frame.m_pWaitPopup->GetText(), "Loading...");
    EXPECT_TRUE(w.app.m_bWaitOpen);
    const plat::WindowHandle first = w.frame.m_pWaitPopup->handle();
    w.frame.OpenWait("Reading...", false);  // replaces the first
    ASSERT_TRUE(w.frame.m_pWaitPopup);
    EXPECT_EQ(w.frame.m_pWaitPopup->GetText(), "Reading...");
    EXPECT_NE(w.frame.m_pWaitPopup->handle(), first);
    EXPECT_EQ(plat::Window::fromHandle(first), nullptr);  // the first popup is gone
    w.frame.CloseWait();
    EXPECT_FALSE(w.frame.m_pWaitPopup);
    EXPECT_FALSE(w.app.m_bWaitOpen);
    w.frame.CloseWait();  // nothing open: no effect
    EXPECT_FALSE(w.app.m_bWaitOpen);
}

TEST(SkinPopups, MenuKeysCallbackAndMessage) {
    CPopMenu menu(plat::kNoWindow, nullptr, true, "Title");
    menu.SetSelected(0);
    menu.AddItem(10, "One");
    menu.AddItem(20, "Two");
    menu.AddItem(30, "Three");
    std::vector<unsigned> offered;
    struct Owner {
        std::vector<unsigned>* keys;
    } owner{&offered};
    menu.m_wndList.m_pKeyHookData = &owner;
    menu.m_wndList.m_pfnKeyHook =
        [](unsigned key, CGenMenu* list, void* o) {
            CPopMenu* m = list->m_pMenu;
            static_cast<Owner*>(o)->keys->push_back(key);
            if (key == plat::VK_RIGHT) {
                m->SetItemText(m->GetSelected(), "changed");
                return true;  // taken
            }
            return false;
        };
    EXPECT_TRUE(menu.OnKey(plat::VK_DOWN));
    EXPECT_EQ(menu.GetSelectedId(), 20);
    EXPECT_TRUE(menu.OnKey(plat::VK_RIGHT));
    EXPECT_EQ(menu.GetItemText(1), "changed");
    EXPECT_EQ(menu.GetSelectedId(), 20);
    EXPECT_TRUE(menu.OnKey(plat::VK_UP));
    EXPECT_TRUE(menu.OnKey(plat::VK_UP));  // wraps to the last line
    EXPECT_EQ(menu.GetSelectedId(), 30);
    EXPECT_FALSE(menu.OnKey('A'));  // not a menu key: not offered
    EXPECT_EQ(offered, (std::vector<unsigned>{plat::VK_DOWN, plat::VK_RIGHT, plat::VK_UP, plat::VK_UP}));

    SetSkinTranslator([](const std::string& t) { return t == "@Sure?" ? std::string("Really?") : t; });
    CPopMessage msg(plat::kNoWindow, "Sure?", 4);
    EXPECT_EQ(msg.GetText(), "Really?");
    SetSkinTranslator(nullptr);
}

}  // namespace

#include "privatebus.h"
#include "plat/power/inhibitor.h"

namespace {

// The desktop's side of the saver and of full screen, seen at the stand-in session manager.
TEST(FrameIdle, KeepAwakeAndIdleHintReachTheSessionManager) {
    PrivateBus bus;
    ASSERT_TRUE(bus.Start(plat::joinPath(plat::tempFolder(), "frame-power-bus")));
    ASSERT_TRUE(bus.StartLogind());
    ::setenv(plat::SleepInhibitor::kBusVariable, bus.Address().c_str(), 1);
    {
        FrameWindow w;
        w.frame.UseDesktopPower();
        w.frame.UpdateKeepAwake();  // shown full screen
        EXPECT_EQ(bus.State(), "sleep=0 idle=1 hint=0 saver=1");
        w.Minutes(1);
        w.Tick();
        ASSERT_TRUE(w.SaverShows());
        EXPECT_EQ(bus.State(), "sleep=0 idle=1 hint=1 saver=1");
        w.frame.OnUserActivity();
        EXPECT_EQ(bus.State(), "sleep=0 idle=1 hint=0 saver=1");
        // Window mode gives the request back.
        w.app.m_bWindowMode = true;
        w.frame.UpdateKeepAwake();
        EXPECT_EQ(bus.State(), "sleep=0 idle=0 hint=0 saver=0");
        // Timer 266 asks for the monitor off; without an X display it only logs.
        w.Tick(kTimerMonitorOff);
    }
    ::unsetenv(plat::SleepInhibitor::kBusVariable);
}

}  // namespace
