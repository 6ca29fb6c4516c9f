// The now-playing window on a frame with the shipped default design, driving the test music
// player's queue model (its notifications come back through the frame's message loop) and a
// recording radio: notifications, time texts, keys, buttons and the progress bar, the
// keyboard hook that takes the player's full screen back, and radio mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/musicview.h"
#include "app/titlewnd.h"
#include "design/records.h"
#include "shipped_frame.h"
#include "media/musicprovider.h"
#include "music_library_frame.h"
#include "music_test.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/com/runtime.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "testplayers/use.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ndx::test::ensureUi(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// The music provider with its commands and pick-list changes written down (the view hands
// them over; what they do is the provider's business).
class RecordingMusic : public CMusicDataProvider {
public:
    bool OnCommand(std::string_view command, int) override {
        log.emplace_back(command);
        return true;
    }
    void ChangePickList(std::string_view func, std::string_view id) override {
        log.push_back(std::string(func) + "=" + std::string(id));
    }
    std::vector<std::string> log;
};

// A radio that writes down what the window asks of it.
class RecordingRadio : public CNowPlayingRadio {
public:
    bool IsPlaying() override { return playing; }
    void PlayCurrent() override { log.push_back("play"), playing = true; }
    void StopPlaying() override { log.push_back("stop"), playing = false; }
    int32_t GetBufferState() override { return fill; }
    bool GetLocation(int64_t* position, int64_t* total) override {
        *position = pos;
        *total = 0;
        return true;
    }
    void VolumeUp() override { log.push_back("volume+"); }
    void VolumeDown() override { log.push_back("volume-"); }
    void ToggleMute() override { log.push_back("mute"); }
    bool playing = false;
    int32_t fill = 0;
    int64_t pos = 0;
    std::vector<std::string> log;
};

plat::Point Middle(const plat::Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

CMusicFileRec Track(const std::string& path, const std::string& title) {
    CMusicFileRec r;
    r.m_sFile = path;
    r.m_sTitle = title;
    r.m_sArtist = "The Testers";
    r.m_sAlbum = "Loop Back";
    r.m_nId = 7;  // from the library: no tags to read
    return r;
}

struct NowPlaying {
    CKetTVPVRApp app;
    frame_test::TestFrame frame;
    plat::DispatchRef player;
    RecordingMusic* music = nullptr;
    CMusicView* view = nullptr;
    std::vector<int> events;
    bool takeStop = false;  // an event action takes over the stop (event 304)

    NowPlaying() {
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 1280, 720};
        EXPECT_TRUE(frame_test::OpenShippedFrame(frame, app.m_rcFrame, "musicview"));
        player = testplayers::Create("KetMusicPlayer.Ctrl");
        EXPECT_TRUE(player);
        frame.m_musicPlayer = player;
        // Two output devices: three tracks on the first, two on the second.
        auto m = std::make_unique<RecordingMusic>();
        m->m_pFrame = &frame;
        m->m_aDevices.push_back(std::make_unique<CDeviceRec>("Second", "Second"));
        for (int i = 0; i < 3; ++i)
            m->m_aDevices[0]->AddFile(Track(plat::strprintf("/music/a%d.mp3", i), plat::strprintf("First %d", i)));
        for (int i = 0; i < 2; ++i)
            m->m_aDevices[1]->AddFile(Track(plat::strprintf("/music/b%d.mp3", i), plat::strprintf("Second %d", i)));
        m->SelectDevice(0);
        m->m_bQueueMode = true;
        m->m_events = [this](int, int event, const std::vector<CParamValue>&) {
            events.push_back(event);
            return event == 304 && takeStop;
        };
        music = m.get();
        frame.m_pMusicProvider = std::move(m);
        frame.m_pMusicView = std::make_unique<CMusicView>();
        view = frame.m_pMusicView.get();
        view->m_pFrame = &frame;
        EXPECT_TRUE(view->CreateWnd(frame.handle(), {200, 120, 200 + 640, 120 + 360}));
        view->show(plat::SW_SHOWNOACTIVATE);
    }
    ~NowPlaying() {
        plat::setKeyDown(plat::VK_SHIFT, false);
        plat::setKeyDown(plat::VK_CONTROL, false);
        if (view) view->DestroyWindow();
        frame.m_pMusicView.reset();
        frame.m_musicPlayer = nullptr;
        frame_test::DestroyFrameWindows(frame);
    }

    // Until the player's notifications to the window have all been handled (a handler may
    // cause more).
    void Drain() {
        plat::LoopOptions o;
        o.timeoutMs = 10000;
        o.pollMs = 5;
        const plat::WindowHandle h = view->handle();
        plat::runUntil([h] {
            plat::Message m;
            return !plat::peekMessage(m, h, WM_NDX_MUSIC_NOTIFY, WM_NDX_MUSIC_NOTIFY, false);
        }, o);
    }
    // "state index position-ms volume mute queue" of a device of the player.
    std::string Device(int n) const { return testplayers::DeviceState(player, n); }
    int State(int n) const { return std::atoi(Device(n).c_str()); }
    // The keys posted to the frame since the last look, in order.
    std::vector<uint32_t> FrameKeys() {
        std::vector<uint32_t> keys;
        plat::Message m;
        while (plat::peekMessage(m, frame.handle(), plat::WM_KEYDOWN, plat::WM_KEYDOWN, true))
            keys.push_back(static_cast<uint32_t>(m.wParam));
        return keys;
    }
    void Key(uint32_t key, bool shift = false, bool ctrl = false) {
        plat::setKeyDown(plat::VK_SHIFT, shift);
        plat::setKeyDown(plat::VK_CONTROL, ctrl);
        view->send(plat::WM_KEYDOWN, key, 0);
        plat::setKeyDown(plat::VK_SHIFT, false);
        plat::setKeyDown(plat::VK_CONTROL, false);
    }
    // A paint as the window's WM_PAINT runs it (the screen's side is the Xvfb test's).
    void Paint() { view->OnPaint(); }
};

// Created: the player attached by its ProgID (the running object first), the window
// registered with it for its notifications; destroyed: the device stopped, the hook gone.
TEST(MusicView, CreateRegistersAndDestroyStops) {
    NowPlaying w;
    CMusicView& v = *w.view;
    EXPECT_EQ(v.m_Player.GetDispatch(), w.player);
    EXPECT_EQ(v.m_hWnd, v.handle());
    EXPECT_EQ(CMusicView::s_pHookTarget, &v);
    EXPECT_NE(v.m_hHook, 0u);
    EXPECT_EQ(v.m_nButton, -1);
    EXPECT_FALSE(v.m_bTimer);
    EXPECT_NE(testplayers::Calls(w.player).find(plat::strprintf("1 1 %d,%d\n", v.handle(), 0x817C)), std::string::npos);

    // A running player object wins over the frame's link.
    const plat::DispatchRef running = testplayers::Create("KetMusicPlayer.Ctrl");
    plat::Guid clsid;
    ASSERT_EQ(plat::clsidFromProgId("KetMusicPlayer.Ctrl", &clsid), plat::S_OK);
    uint32_t cookie = 0;
    ASSERT_EQ(plat::registerActiveObject(running.get(), clsid, &cookie), plat::S_OK);
    CMusicView other;
    other.m_pFrame = &w.frame;
    ASSERT_TRUE(other.CreateEx(0, plat::WS_POPUP, {0, 0, 100, 50}, w.frame.handle()));
    EXPECT_EQ(other.m_Player.GetDispatch(), running);
    EXPECT_EQ(CMusicView::s_pHookTarget, &other);
    plat::revokeActiveObject(cookie);
    testplayers::Calls(running);
    plat::Variant none;
    running->invoke(testplayers::kDispCalls, plat::InvokeKind::Method, {}, &none);  // empties its log
    other.m_nDevice = 1;
    other.DestroyWindow();
    EXPECT_EQ(testplayers::Calls(running), "9 1 1\n");  // Stop on its device
    EXPECT_FALSE(other.m_Player.IsAttached());
    EXPECT_FALSE(other.HasWindow());
    EXPECT_EQ(other.m_hHook, 0u);
    EXPECT_EQ(CMusicView::s_pHookTarget, nullptr);
}

// The player's notifications as the window reads them, one step after another on two
// devices (the provider's current device is 0).
TEST(MusicView, NotificationsStartStopAndEndOfMedium) {
    NowPlaying w;
    CMusicView& v = *w.view;
    CDeviceRec& d0 = *w.music->m_aDevices[0];
    CDeviceRec& d1 = *w.music->m_aDevices[1];
    testplayers::SetLength(w.player, 200000);
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* file;      // the window's playing file afterwards
        const char* playing0;  // the devices' playing paths
        const char* playing1;
        bool visible;
        std::vector<int> events;
    } steps[] = {
        {"the first entry plays", [&] { v.PlayRecord(0, *d0.GetFileAt(0)); }, "/music/a0.mp3", "/music/a0.mp3", "",
         true, {302}},
        {"its medium ends: the next entry follows", [&] { testplayers::EndMedium(w.player, 0); }, "/music/a1.mp3",
         "/music/a1.mp3", "", true, {302}},
        {"another device starts: only its playing path",
         [&] { v.m_Player.PlayFile(1, d1.GetFileAt(0)->m_sFile); }, "/music/a1.mp3", "/music/a1.mp3",
         "/music/b0.mp3", true, {302}},
        {"its medium ends: its next entry, the window's file stays", [&] { testplayers::EndMedium(w.player, 1); },
         "/music/a1.mp3", "/music/a1.mp3", "/music/b1.mp3", true, {302}},
        {"the other device stops: hidden, the file stays", [&] { v.m_Player.Stop(1); }, "/music/a1.mp3",
         "/music/a1.mp3", "", false, {304}},
        {"played again", [&] { v.m_Player.PlayFile(0, d0.GetFileAt(2)->m_sFile); v.show(plat::SW_SHOWNOACTIVATE); }, "/music/a2.mp3",
         "/music/a2.mp3", "", true, {302}},
        // Stop and play before the loop reaches either notice (a remote's two requests in one
        // read): the stop notice comes after the new play began and ends nothing.
        {"stopped and started on the first entry at once: it plays",
         [&] {
             v.m_Player.Stop(0);
             v.m_Player.PlayFile(0, d0.GetFileAt(0)->m_sFile);
         },
         "/music/a0.mp3", "/music/a0.mp3", "", true, {302}},
        {"likewise on the last entry", [&] {
             v.m_Player.Stop(0);
             v.m_Player.PlayFile(0, d0.GetFileAt(2)->m_sFile);
         },
         "/music/a2.mp3", "/music/a2.mp3", "", true, {302}},
        {"the last entry ends: nothing follows", [&] { testplayers::EndMedium(w.player, 0); }, "/music/a2.mp3",
         "/music/a2.mp3", "", true, {}},
        {"a false end while stopped by itself: stopped", [&] { testplayers::EndMedium(w.player, 0, false); }, "", "",
         "", false, {304}},
    };
    for (const Step& s : steps) {
        w.events.clear();
        s.act();
        w.Drain();
        EXPECT_EQ(v.m_rFile.m_sFile, s.file) << s.what;
        EXPECT_EQ(v.m_sCurFile, s.file) << s.what;
        EXPECT_EQ(d0.m_sPlaying, s.playing0) << s.what;
        EXPECT_EQ(d1.m_sPlaying, s.playing1) << s.what;
        EXPECT_EQ(plat::isWindowVisible(v.handle()), s.visible) << s.what;
        EXPECT_EQ(w.events, s.events) << s.what;
    }
    EXPECT_EQ(d0.m_nState, 3);
    EXPECT_EQ(v.m_rFile.m_nPlayStatus, 3);
    EXPECT_FALSE(v.m_bTimer);

    // Started again: playing state, the refresh timer runs; a pause notice is a state.
    v.m_Player.PlayIndex(0, 0);
    w.Drain();
    EXPECT_EQ(d0.m_nState, 1);
    EXPECT_EQ(v.m_rFile.m_nPlayStatus, 1);
    EXPECT_TRUE(v.m_bTimer);
    EXPECT_EQ(v.m_rFile.m_sTitle, "First 0");
    v.m_Player.Pause(0);
    w.Drain();
    EXPECT_EQ(v.m_rFile.m_nPlayStatus, 2);
    // Events 7 and 9 change nothing; the answer to an end notice is 1.
    for (int e : {7, 9}) v.send(WM_NDX_MUSIC_NOTIFY, plat::WParam(e), 0);
    EXPECT_EQ(v.m_rFile.m_nPlayStatus, 2);
    EXPECT_EQ(v.send(WM_NDX_MUSIC_NOTIFY, 1, 4), 1);
}

// Position and length texts from the player (music) and from the radio's buffer and
// position.
TEST(MusicView, TimeTexts) {
    NowPlaying w;
    CMusicView& v = *w.view;
    testplayers::SetLength(w.player, 4000000, "/music/a0.mp3");  // 1:06:40
    v.PlayRecord(0, *w.music->m_aDevices[0]->GetFileAt(0));
    v.m_Player.Pause(0);
    v.m_Player.SetPos(0, int64_t(3725) * 10000000);
    v.RefreshInfo();
    EXPECT_EQ(v.m_rFile.m_sPosition, "01:02:05");
    EXPECT_EQ(v.m_rFile.m_sTotal, "01:06:40");
    EXPECT_EQ(v.m_rFile.m_nBarCurrent, 3725);
    EXPECT_EQ(v.m_rFile.m_nBarTotal, 4000);
    EXPECT_EQ(v.m_nPos, int64_t(3725) * 10000000);
    EXPECT_EQ(v.m_rFile.FormatText("[%position%] / [%total%]", 0), "01:02:05 / 01:06:40");

    RecordingRadio radio;
    v.m_pRadio = &radio;
    v.m_bRadio = true;
    v.m_rStation.m_sTotal = "x";
    const struct {
        int fill;
        int64_t pos;
        const char* text;
        int seconds;
    } cases[] = {{42, 0, "42%", 0}, {0, 0, "0%", 0}, {100, int64_t(59) * 10000000, "00:00:59", 59},
                 {100, int64_t(36061) * 10000000 + 9999999, "10:01:01", 36061}};
    for (const auto& c : cases) {
        radio.fill = c.fill;
        radio.pos = c.pos;
        v.RefreshInfo();
        EXPECT_EQ(v.m_rStation.m_sPosition, c.text) << c.fill;
        EXPECT_EQ(v.m_rStation.m_sTotal, "");
        if (c.fill == 100) {
            EXPECT_EQ(v.m_rStation.m_nPosition, c.seconds);
        }
    }
    v.m_bRadio = false;
}

// Keys in music mode: volume in steps of 5 within 0-100, mute, the transport keys by the
// player's state, track keys to the provider and the keys the frame gets.
TEST(MusicView, Keys) {
    NowPlaying w;
    CMusicView& v = *w.view;
    v.PlayRecord(0, *w.music->m_aDevices[0]->GetFileAt(0));
    w.Drain();
    w.FrameKeys();
    // Volume: Shift with Up or Down.
    const struct {
        int from;
        uint32_t key;
        int to;
    } volumes[] = {{97, plat::VK_UP, 100}, {100, plat::VK_UP, 100}, {50, plat::VK_UP, 55},
                   {3, plat::VK_DOWN, 0}, {0, plat::VK_DOWN, 0}, {50, plat::VK_DOWN, 45}};
    for (const auto& c : volumes) {
        v.m_Player.SetVolume(0, c.from);
        w.Key(c.key, true);
        int32_t now = -1;
        v.m_Player.GetVolume(0, &now);
        EXPECT_EQ(now, c.to) << c.from << (c.key == plat::VK_UP ? " up" : " down");
    }
    EXPECT_TRUE(w.FrameKeys().empty());  // the volume keys stay here
    // Mute toggles.
    bool muted = true;
    w.Key('M', false, true);
    v.m_Player.IsMute(0, &muted);
    EXPECT_TRUE(muted);
    w.Key('M', false, true);
    v.m_Player.IsMute(0, &muted);
    EXPECT_FALSE(muted);

    // Forward and back only while playing; 5 s each.
    v.m_Player.Pause(0);
    v.m_Player.SetPos(0, int64_t(20) * 10000000);
    w.Key('F', true, true);
    EXPECT_EQ(w.Device(0).substr(0, 10), "2 0 20000 ");
    v.m_Player.Pause(0);  // playing again
    w.Drain();
    w.Key('F', true, true);
    w.Key('F', true, true);
    w.Key('B', true, true);
    int64_t pos = 0, len = 0;
    v.m_Player.GetPos(0, &pos, &len);
    EXPECT_GE(pos / 10000, 25000);  // 20 s + 5 s, and what the clock added
    EXPECT_LT(pos / 10000, 30000);

    // Ctrl+P pauses (no event action takes it), Ctrl+Shift+P resumes where it was.
    w.events.clear();
    w.Key('P', false, true);
    EXPECT_EQ(w.State(0), 2);
    EXPECT_EQ(w.events, (std::vector<int>{303}));
    v.m_Player.GetPos(0, &pos, &len);
    w.Key('P', true, true);
    EXPECT_EQ(w.State(0), 1);
    int64_t resumed = 0;
    v.m_Player.GetPos(0, &resumed, &len);
    EXPECT_GE(resumed, pos);  // resumed, not started over
    // Ctrl+S stops while playing, unless an event action takes the stop.
    w.takeStop = true;
    w.Key('S', false, true);
    EXPECT_EQ(w.State(0), 1);
    w.takeStop = false;
    w.Key('S', false, true);
    EXPECT_EQ(w.State(0), 3);
    w.Drain();
    // Stopped: Ctrl+Shift+P plays the index again, with event 302 first.
    w.events.clear();
    w.Key('P', true, true);
    EXPECT_EQ(w.State(0), 1);
    ASSERT_FALSE(w.events.empty());
    EXPECT_EQ(w.events.front(), 302);
    // A state that is none of the three (no player to ask): Ctrl+Shift+P starts nothing and
    // tells no event.
    const plat::DispatchRef kept = v.m_Player.GetDispatch();
    v.m_Player.ReleaseDispatch();
    w.events.clear();
    w.Key('P', true, true);
    EXPECT_TRUE(w.events.empty());
    v.m_Player.AttachDispatch(kept);

    // Track keys go to the provider.
    w.music->log.clear();
    w.Key(plat::VK_UP, false, true);
    w.Key(plat::VK_DOWN, false, true);
    w.Key(plat::VK_ADD);
    w.Key(plat::VK_OEM_PLUS);
    w.Key(plat::VK_SUBTRACT);
    w.Key(plat::VK_OEM_MINUS);
    EXPECT_EQ(w.music->log, (std::vector<std::string>{"_music_track_next_", "_music_track_prev_", "_music_track_next_",
                                                      "_music_track_next_", "_music_track_prev_", "_music_track_prev_"}));

    // Without the focus the arrows and Backspace go to the frame (Up and Down as Left).
    w.FrameKeys();
    for (uint32_t k : {plat::VK_LEFT, plat::VK_RIGHT, plat::VK_UP, plat::VK_DOWN, plat::VK_BACK}) w.Key(k);
    EXPECT_EQ(w.FrameKeys(), (std::vector<uint32_t>{plat::VK_LEFT, plat::VK_RIGHT, plat::VK_LEFT, plat::VK_LEFT,
                                                    plat::VK_BACK}));
}

// The wheel is Up (away) or Down (towards) with the modifiers held; a double click is Enter.
TEST(MusicView, WheelAndDoubleClick) {
    NowPlaying w;
    CMusicView& v = *w.view;
    v.m_Player.SetVolume(0, 40);
    plat::setKeyDown(plat::VK_SHIFT, true);
    v.send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, 120), 0);
    v.send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, 120), 0);
    v.send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, -120), 0);
    v.send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, 0), 0);  // no turn counts as towards
    plat::setKeyDown(plat::VK_SHIFT, false);
    int32_t volume = 0;
    v.m_Player.GetVolume(0, &volume);
    EXPECT_EQ(volume, 40);
    v.send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, 120), 0);
    plat::setKeyDown(plat::VK_SHIFT, true);
    v.send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, 120), 0);
    plat::setKeyDown(plat::VK_SHIFT, false);
    v.m_Player.GetVolume(0, &volume);
    EXPECT_EQ(volume, 45);
    EXPECT_EQ(w.FrameKeys(), (std::vector<uint32_t>{plat::VK_LEFT}));  // Up unmodified: as Left

    v.send(plat::WM_LBUTTONDBLCLK, 0, plat::makeLParam(5, 5));
    plat::Message m;
    ASSERT_TRUE(plat::peekMessage(m, v.handle(), plat::WM_KEYDOWN, plat::WM_KEYDOWN, true));
    EXPECT_EQ(m.wParam, plat::VK_RETURN);
}

// Focus follows the cursor only with both of the shell's cursor options on (full-screen ones
// here), armed again after a move of more than 10 pixels; a hover takes the keyboard, a leave
// disarms.
TEST(MusicView, FocusFollowsTheCursor) {
    NowPlaying w;
    CMusicView& v = *w.view;
    plat::Profile& p = plat::appProfile();
    const struct {
        int follow, menuFollow;
        bool armed;
    } options[] = {{0, 0, false}, {1, 0, false}, {0, 1, false}, {1, 1, true}};
    for (const auto& o : options) {
        p.writeInt("Settings", "FullFollowCursor", o.follow);
        p.writeInt("Settings", "FullMenuFollowCursor", o.menuFollow);
        v.m_bTracking = false;
        v.m_ptLast = {0, 0};
        v.send(plat::WM_MOUSEMOVE, 0, plat::makeLParam(40, 30));
        EXPECT_EQ(v.m_bTracking, o.armed) << o.follow << o.menuFollow;
        EXPECT_EQ(v.m_ptLast, (o.armed ? plat::Point{40, 30} : plat::Point{0, 0})) << o.follow << o.menuFollow;
    }
    // Within 10 pixels the point stays; beyond, it moves on.
    v.send(plat::WM_MOUSEMOVE, 0, plat::makeLParam(50, 40));
    EXPECT_EQ(v.m_ptLast, (plat::Point{40, 30}));
    v.send(plat::WM_MOUSEMOVE, 0, plat::makeLParam(51, 30));
    EXPECT_EQ(v.m_ptLast, (plat::Point{51, 30}));
    v.send(plat::WM_MOUSEHOVER, 0, 0);
    plat::LoopOptions wait;
    wait.timeoutMs = 5000;
    wait.pollMs = 5;
    EXPECT_EQ(plat::runUntil([&] { return v.hasFocus(); }, wait), plat::LoopResult::Done);
    v.send(plat::WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(v.m_bTracking);
    p.deleteEntry("Settings", "FullFollowCursor");
    p.deleteEntry("Settings", "FullMenuFollowCursor");
}

// The panel of the shipped design: its buttons as painted, Left and Right among them with the
// focus, Enter and clicks running their commands, the progress bar seeking.
TEST(MusicView, ButtonsAndProgressClick) {
    NowPlaying w;
    CMusicView& v = *w.view;
    v.PlayRecord(0, *w.music->m_aDevices[0]->GetFileAt(0));
    w.Drain();
    v.setFocus();
    w.Paint();
    ASSERT_TRUE(v.m_bPanelPainted);
    EXPECT_EQ(v.m_aButtonCmds,
              (std::vector<std::string>{"_ptrack_", "_back_", "_play_", "_stop_", "_forward_", "_ntrack_"}));
    ASSERT_EQ(v.m_aButtonRects.size(), 6u);
    for (const plat::Rect& r : v.m_aButtonRects) EXPECT_FALSE(r.isEmpty());

    // With the focus, Right and Left walk the buttons; past the ends the frame gets the key.
    w.FrameKeys();
    v.m_nButton = 4;
    w.Key(plat::VK_RIGHT);
    EXPECT_EQ(v.m_nButton, 5);
    w.Key(plat::VK_RIGHT);
    EXPECT_EQ(v.m_nButton, 5);
    EXPECT_EQ(w.FrameKeys(), (std::vector<uint32_t>{plat::VK_RIGHT}));
    w.Key(plat::VK_LEFT);
    EXPECT_EQ(v.m_nButton, 4);

    // Enter on a button runs it: "_stop_".
    v.m_nButton = 3;
    w.Key(plat::VK_RETURN);
    EXPECT_EQ(w.State(0), 3);
    w.Drain();
    // A click on "_play_": stopped, so the index plays again.
    w.music->log.clear();
    v.show(plat::SW_SHOWNOACTIVATE);
    w.Paint();
    const plat::Point play = Middle(v.m_aButtonRects[2]);
    v.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(play.x, play.y));
    EXPECT_EQ(v.m_nButton, 2);
    EXPECT_EQ(w.State(0), 1);
    w.Drain();
    // Playing: "_play_" sets the provider's play mode; the track buttons ask the provider.
    const struct {
        size_t button;
        const char* log;
    } buttons[] = {{2, "_music_play_mode_=_music_playing_"}, {0, "_music_track_prev_"}, {5, "_music_track_next_"}};
    for (const auto& b : buttons) {
        w.music->log.clear();
        const plat::Point at = Middle(v.m_aButtonRects[b.button]);
        v.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(at.x, at.y));
        EXPECT_EQ(w.music->log, (std::vector<std::string>{b.log})) << b.button;
    }

    // The progress bar: a click at three quarters of its first text element's extent seeks
    // there.
    v.m_Player.Pause(0);
    w.Drain();
    _CBasicPanelStyle* child = v.CurrentPanel()->m_cellTypes[v.hasFocus() ? 1 : 0].get();
    ASSERT_TRUE(child->m_pMediaBar);
    _CMediaBarStyle& bar = *child->m_pMediaBar;
    w.Paint();
    ASSERT_FALSE(bar.m_texts.empty());
    const plat::Rect t = bar.m_texts[0].m_rcItem;
    ASSERT_GT(t.width(), 8);
    int64_t pos = 0, len = 0;
    v.m_Player.GetPos(0, &pos, &len);
    const int x = bar.m_rcItem.left + t.left + t.width() * 3 / 4;
    const int y = bar.m_rcItem.top + bar.m_rcItem.height() / 2;
    v.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(x, y));
    int64_t now = 0;
    v.m_Player.GetPos(0, &now, &len);
    EXPECT_NEAR(double(now) / double(len), 0.75, 0.01);
    // A progress element of zero width keeps the position.
    bar.m_texts[0].m_rcItem.right = bar.m_texts[0].m_rcItem.left;
    v.m_Player.GetPos(0, &pos, &len);
    v.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(x, y));
    v.m_Player.GetPos(0, &now, &len);
    EXPECT_EQ(now, pos);
}

// The background is never erased; app commands go to the frame (mute on the provider's
// device); a rectangle of the frame's client area moves the window by the client's offset.
TEST(MusicView, MessagesHandedOnAndPlacing) {
    NowPlaying w;
    CMusicView& v = *w.view;
    EXPECT_EQ(v.send(plat::WM_ERASEBKGND, 0, 0), 1);
    auto muted = [&] { return plat::split(w.Device(0), ' ').at(4) == "1"; };
    const bool before = muted();
    v.send(plat::WM_APPCOMMAND, static_cast<plat::WParam>(v.handle()), plat::LParam(plat::APPCOMMAND_VOLUME_MUTE) << 16);
    EXPECT_NE(muted(), before);
    const plat::Rect rc{40, 30, 40 + 320, 30 + 180};
    v.Reposition(rc, true);
    const plat::Point client = w.frame.clientToScreen({0, 0});
    const plat::Point corner = w.frame.windowRect().topLeft();
    EXPECT_EQ(v.windowRect(), rc.offset(client.x - corner.x, client.y - corner.y));
}

// Without the panel (a design that lacks it) nothing is painted and no button exists: Left
// and Right go to the frame even with the focus.
TEST(MusicView, NoPanelNoButtons) {
    NowPlaying w;
    CMusicView& v = *w.view;
    std::erase_if(w.frame.m_arViews, [](const auto& view) { return view->m_sModule == "_music_current_"; });
    v.setFocus();
    v.m_aButtonRects = {{0, 0, 10, 10}};
    v.m_aButtonCmds = {"_stop_"};
    w.Paint();
    EXPECT_FALSE(v.m_bPanelPainted);
    EXPECT_TRUE(v.m_aButtonRects.empty());
    w.FrameKeys();
    v.m_nButton = 0;
    w.Key(plat::VK_RIGHT);
    w.Key(plat::VK_LEFT);
    EXPECT_EQ(w.FrameKeys(), (std::vector<uint32_t>{plat::VK_RIGHT, plat::VK_LEFT}));
    EXPECT_EQ(v.m_nButton, 0);
}

// The panel's own look lies under its state child's, and the buttons are the panel's: its
// elements where its layout puts them, with their commands.
TEST(MusicView, PanelUnderItsStateLookAndTheButtonsAreThePanels) {
    NowPlaying w;
    CMusicView& v = *w.view;
    _CBasicPanelStyle* panel = v.CurrentPanel();
    ASSERT_TRUE(panel);
    ASSERT_GE(panel->m_cellTypes.size(), 1u);
    _CBasicPanelStyle& look = *panel->m_cellTypes[0];
    panel->m_nFillType = 0;  // solid red, square, no shadow
    panel->m_clrStart = plat::rgb(200, 0, 0);
    panel->m_nAlpha = 255;
    panel->m_nRoundRect = 0;
    panel->m_nShadowSize = 0;
    panel->m_backPanels.clear();
    const int lookFill = look.m_nFillType;
    look.m_nFillType = 2;  // the state look lets the panel show through
    ASSERT_FALSE(panel->m_buttons.empty());
    panel->m_buttons[0].m_sFunction = "_panels_own_";
    w.Paint();
    ASSERT_TRUE(v.m_bPanelPainted);
    const plat::Point corner{v.m_lastPicture.width() - 2, 1};  // no element reaches it
    EXPECT_EQ(v.m_lastPicture.colorAt(corner.x, corner.y), plat::rgb(200, 0, 0));
    ASSERT_FALSE(v.m_aButtonCmds.empty());
    EXPECT_EQ(v.m_aButtonCmds[0], "_panels_own_");
    EXPECT_EQ(v.m_aButtonRects[0], panel->m_buttons[0].m_rcItem);
    // An opaque state look covers it.
    look.m_nFillType = 0;
    look.m_clrStart = plat::rgb(0, 0, 200);
    look.m_nAlpha = 255;
    look.m_nRoundRect = 0;
    look.m_nShadowSize = 0;
    w.Paint();
    EXPECT_EQ(v.m_lastPicture.colorAt(corner.x, corner.y), plat::rgb(0, 0, 200));
    look.m_nFillType = lookFill;
}

// Enter pressed while the player's picture window has the keyboard and the picture is full
// screen from here: the keyboard hook brings the picture back into the image window (less
// 8 pixels) before any window sees the key. Without full screen Enter reaches that window.
TEST(MusicView, EnterLeavesFullScreenThroughTheHook) {
    NowPlaying w;
    CMusicView& v = *w.view;
    w.frame.m_pImageWnd = std::make_unique<CImageWnd>(&w.frame);
    ASSERT_TRUE(w.frame.m_pImageWnd->Create({600, 300, 1000, 560}));
    const plat::Rect img = w.frame.m_pImageWnd->rectInParent();
    // The player's own picture window, holding the keyboard.
    plat::Window picture;
    plat::CreateParams cp;
    cp.className = "TestPlayerPicture";
    cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
    cp.rect = {0, 0, 1280, 720};
    ASSERT_TRUE(picture.create(cp));
    std::vector<uint32_t> seen;
    picture.onMessage(plat::WM_KEYDOWN, [&](plat::WParam k, plat::LParam) -> plat::LResult {
        seen.push_back(static_cast<uint32_t>(k));
        return 0;
    });
    v.PlayRecord(0, *w.music->m_aDevices[0]->GetFileAt(0));
    w.Drain();
    v.ToggleFullScreen(-1);
    EXPECT_TRUE(v.m_bFullScreen);
    picture.setFocus();
    w.FrameKeys();
    testplayers::Calls(w.player);
    plat::Variant none;
    w.player->invoke(testplayers::kDispCalls, plat::InvokeKind::Method, {}, &none);

    picture.post(plat::WM_KEYDOWN, plat::VK_RETURN, 1);
    picture.post(plat::WM_KEYUP, plat::VK_RETURN, plat::LParam(0xC0000001u));
    plat::LoopOptions o;
    o.timeoutMs = 5000;
    o.pollMs = 5;
    plat::runUntil([&] {
        plat::Message m;
        return !plat::peekMessage(m, picture.handle(), 0, 0, false);
    }, o);
    EXPECT_FALSE(v.m_bFullScreen);
    EXPECT_TRUE(seen.empty());             // the picture window never saw it
    EXPECT_TRUE(w.FrameKeys().empty());    // nor the shell
    EXPECT_NE(testplayers::Calls(w.player).find(plat::strprintf("19 1 %d,%d,%d,%d\n", img.left + 8, img.top + 8,
                                                                img.width() - 16, img.height() - 16)),
              std::string::npos);
    EXPECT_EQ(plat::callHookChain(plat::WH_KEYBOARD, plat::HC_ACTION, plat::VK_RETURN, 1), 0);

    // Not full screen: the key goes to the window that has the keyboard.
    picture.post(plat::WM_KEYDOWN, plat::VK_RETURN, 1);
    plat::runUntil([&] { return !seen.empty(); }, o);
    EXPECT_EQ(seen, (std::vector<uint32_t>{plat::VK_RETURN}));

    // The player's key notices: Enter toggles, Backspace leaves full screen.
    testplayers::PlayerKey(w.player, plat::VK_RETURN);
    w.Drain();
    EXPECT_TRUE(v.m_bFullScreen);
    testplayers::PlayerKey(w.player, plat::VK_BACK);
    w.Drain();
    EXPECT_FALSE(v.m_bFullScreen);
    testplayers::PlayerKey(w.player, plat::VK_BACK);  // not full screen: nothing
    w.Drain();
    EXPECT_FALSE(v.m_bFullScreen);
    // The low-level form toggles.
    v.m_bFullScreen = true;
    CMusicView::KeyHookRecord back;
    back.vkCode = plat::VK_BACK;
    EXPECT_EQ(CMusicView::LowLevelKeyboardProc(plat::HC_ACTION, plat::WM_KEYDOWN, reinterpret_cast<plat::LParam>(&back)), 1);
    EXPECT_TRUE(v.m_bFullScreen);  // toggled back into full screen
    back.vkCode = 'A';
    EXPECT_EQ(CMusicView::LowLevelKeyboardProc(plat::HC_ACTION, plat::WM_KEYDOWN, reinterpret_cast<plat::LParam>(&back)), 0);
    picture.destroy();
}

// Radio mode: keys and buttons go to the radio, the rest to the frame; a playing station
// stops with the window.
TEST(MusicView, RadioMode) {
    NowPlaying w;
    CMusicView& v = *w.view;
    RecordingRadio radio;
    v.m_pRadio = &radio;
    v.m_bRadio = true;
    w.FrameKeys();
    w.Key(plat::VK_UP, true);
    w.Key(plat::VK_DOWN, true);
    w.Key('M', false, true);
    w.Key('P', true, true);
    w.Key('P', false, true);  // without Shift: nothing
    w.Key('S', false, true);
    v.RunButtonCommand("_play_");
    v.RunButtonCommand("_stop_");
    v.RunButtonCommand("_ntrack_");  // no such button in radio mode
    EXPECT_EQ(radio.log,
              (std::vector<std::string>{"volume+", "volume-", "mute", "play", "stop", "play", "stop"}));
    for (uint32_t k : {plat::VK_BACK, plat::VK_LEFT, plat::VK_RIGHT, plat::VK_UP, plat::VK_DOWN}) w.Key(k);
    EXPECT_EQ(w.FrameKeys(), (std::vector<uint32_t>{plat::VK_BACK, plat::VK_LEFT, plat::VK_RIGHT, plat::VK_DOWN,
                                                    plat::VK_DOWN}));
    // Start and stop notices belong to music mode.
    v.m_rFile.m_sFile = "/music/kept.mp3";
    v.send(WM_NDX_MUSIC_NOTIFY, 3, 0);
    EXPECT_EQ(v.m_rFile.m_sFile, "/music/kept.mp3");
    // The station paints with its own record: the panel of "_radio_current_".
    v.m_rStation.m_sName = "Test FM";
    w.Paint();
    EXPECT_EQ(v.m_bPanelPainted, w.frame.FindView("_radio_current_") != nullptr);

    radio.log.clear();
    radio.playing = true;
    v.DestroyWindow();
    EXPECT_EQ(radio.log, (std::vector<std::string>{"stop"}));
    radio.log.clear();
    radio.playing = false;
    CMusicView quiet;
    quiet.m_pFrame = &w.frame;
    quiet.m_pRadio = &radio;
    quiet.m_bRadio = true;
    ASSERT_TRUE(quiet.CreateEx(0, plat::WS_POPUP, {0, 0, 100, 50}, w.frame.handle()));
    quiet.DestroyWindow();
    EXPECT_TRUE(radio.log.empty());  // nothing played: nothing to stop
}

// The timers: scrolling texts step and restart; the refresh fires event 306 only with an
// action for it; hidden, the details view keeps the playing file as its selected record,
// anything else stops the refresh.
TEST(MusicView, Timers) {
    NowPlaying w;
    CMusicView& v = *w.view;
    v.PlayRecord(0, *w.music->m_aDevices[0]->GetFileAt(0));
    w.Drain();
    EXPECT_TRUE(v.m_bTimer);
    _CBasicPanelStyle* first = v.CurrentPanel()->m_cellTypes[0].get();
    ASSERT_FALSE(first->m_texts.empty());
    EXPECT_NE(first->m_texts[0].m_nScrollType, 0);  // the title scrolls
    first->m_texts[0].m_nScrollPos = 0;
    v.OnTimer(CMusicView::kScrollTimer + 0);
    EXPECT_EQ(first->m_texts[0].m_nScrollPos, 1);
    // A title too long for its line wraps round to the start after its last character.
    v.m_rFile.m_sTitle = std::string(300, 'W');
    first->m_texts[0].m_nScrollPos = 400;
    v.OnTimer(CMusicView::kScrollTimer + 0);
    EXPECT_EQ(first->m_texts[0].m_nScrollPos, 0);
    // The refresh: no action for 306, no event.
    w.events.clear();
    v.OnTimer(CMusicView::kRefreshTimer);
    EXPECT_TRUE(w.events.empty());
    EXPECT_EQ(v.m_rFile.m_sTotal, "00:03:00");
    // Hidden in the details view: the playing file is the frame's selected record.
    v.show(plat::SW_HIDE);
    w.music->m_nListMode = CMusicDataProvider::kDetails;
    v.OnTimer(CMusicView::kRefreshTimer);
    EXPECT_TRUE(v.m_bTimer);
    // A scroll timer of the hidden window takes the same step: the text stays, the details
    // view gets the playing file again.
    first->m_texts[0].m_nScrollPos = 3;
    w.frame.SetSelectedRecord(nullptr);
    v.OnTimer(CMusicView::kScrollTimer + 0);
    EXPECT_EQ(first->m_texts[0].m_nScrollPos, 3);
    auto* selected = dynamic_cast<CMusicFileRec*>(w.frame.m_pSelRecord.get());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->m_sFile, v.m_rFile.m_sFile);
    EXPECT_TRUE(v.m_bTimer);
    // Hidden elsewhere: the refresh stops, from a scroll timer as from its own.
    w.music->m_nListMode = CMusicDataProvider::kFiles;
    v.OnTimer(CMusicView::kScrollTimer + 0);
    EXPECT_FALSE(v.m_bTimer);
    EXPECT_EQ(first->m_texts[0].m_nScrollPos, 3);
    v.StartTimer();
    v.OnTimer(CMusicView::kRefreshTimer);
    EXPECT_FALSE(v.m_bTimer);
    // A track without a library id has its tags read once; without a provider to read them
    // it keeps asking.
    CMusicFileRec loose = Track("/music/loose.mp3", "");
    loose.m_nId = 0;
    v.PlayEntry(0, loose);
    EXPECT_EQ(loose.m_nId, -1);
    auto provider = std::move(w.frame.m_pMusicProvider);
    loose.m_nId = 0;
    v.PlayEntry(0, loose);
    EXPECT_EQ(loose.m_nId, 0);
    w.frame.m_pMusicProvider = std::move(provider);
}

// A track played from the music list shows the now-playing window in the views' TV area, as
// the frame lays it out; back on the album list (the same area) it stays in view there.
TEST(MusicViewInTheLibrary, ATrackPlayedFromTheListShowsInTheTVArea) {
    CKetTVPVRApp app;
    app.m_bWindowMode = false;
    app.m_rcFrame = {0, 0, 1280, 720};
    frame_test::TestFrame frame;
    ASSERT_TRUE(frame_test::OpenShippedFrame(frame, app.m_rcFrame, "musiclibrary"));
    frame.m_musicPlayer = testplayers::Create("KetMusicPlayer.Ctrl");
    ASSERT_TRUE(frame.m_musicPlayer);
    std::string error;
    ASSERT_TRUE(music_frame::OpenAlbumList(frame, &error)) << error;
    ASSERT_TRUE(frame.m_pCurrentView->m_tvPanel.m_bVisible);
    const plat::Rect albums = music_frame::TVAreaOnScreen(frame);
    // Beside the list, clear of it and of the details above.
    ASSERT_FALSE(albums.isEmpty());
    const plat::Rect client = frame.clientRect();
    EXPECT_GT(albums.width(), client.width() / 4);
    EXPECT_GT(albums.height(), client.height() / 4);
    ASSERT_TRUE(frame.m_pViewList);
    EXPECT_TRUE(albums.intersect(frame.m_pViewList->windowRect()).isEmpty());
    ASSERT_GE(frame.m_pCurrentView->m_details.size(), 2u);
    EXPECT_TRUE(frame.m_pCurrentView->m_tvPanel.m_rcItem.intersect(frame.m_pCurrentView->m_details[1].m_rcItem).isEmpty());

    ASSERT_TRUE(music_frame::PlayFirstTrack(frame, &error)) << error;
    CMusicView& view = *frame.m_pMusicView;
    EXPECT_EQ(view.m_rFile.m_sTitle, "Dawn");
    EXPECT_TRUE(plat::isWindowVisible(view.m_hWnd));
    EXPECT_EQ(view.windowRect(), music_frame::TVAreaOnScreen(frame));
    EXPECT_EQ(music_frame::TVAreaOnScreen(frame), albums);  // the tracks' view has it in the same place
    view.OnPaint();
    EXPECT_TRUE(view.m_bPanelPainted);
    EXPECT_EQ(view.m_aButtonCmds.size(), 6u);

    frame.InitMusicView();
    EXPECT_EQ(frame.m_nViewId, 13);
    EXPECT_TRUE(plat::isWindowVisible(view.m_hWnd));
    EXPECT_EQ(view.windowRect(), albums);

    // Stopped, the window hides; the next track played from the list shows it again where
    // it was, on the player's start notice.
    view.m_Player.Stop(view.m_nDevice);
    plat::LoopOptions o;
    o.timeoutMs = 10000;
    o.pollMs = 5;
    plat::runUntil([&] { return !plat::isWindowVisible(view.m_hWnd); }, o);
    EXPECT_FALSE(plat::isWindowVisible(view.m_hWnd));
    ASSERT_TRUE(music_frame::PlayFirstTrack(frame, &error)) << error;
    EXPECT_TRUE(plat::isWindowVisible(view.m_hWnd));
    EXPECT_EQ(view.windowRect(), albums);

    view.DestroyWindow();
    frame.m_pMusicView.reset();
    frame.m_musicPlayer = nullptr;
    frame_test::DestroyFrameWindows(frame);
}

}  // namespace

// --- the real music player on a virtual sound output -----------------------------------------

namespace {

// The window with the real player component (its graph engine on a virtual output, on the
// suite's clock): its start notice shows the entry, its end notice of the first of two tones
// makes the window play the second; the window going stops the device.
class NowPlayingOnPlayer : public musictest::MusicFixture {};

TEST_F(NowPlayingOnPlayer, StartAndEndNoticesOfTheRealPlayer) {
    ASSERT_TRUE(plat::Profile().writeInt("Music", "PlayerType", 0));
    offerOutputs({{"Zone 2", plat::joinPath(dir, "zone2.wav")}});
    const std::string one = toneFile("One.wav", 440, 0.5), two = toneFile("Two.wav", 660, 0.5);
    CKetTVPVRApp app;
    app.m_bWindowMode = false;
    app.m_rcFrame = {0, 0, 1280, 720};
    frame_test::TestFrame frame;
    ASSERT_TRUE(frame_test::OpenShippedFrame(frame, app.m_rcFrame, "musicview-player"));
    static plat::Ref<plat::ComLibrary> lib;
    if (!lib) {
        ASSERT_EQ(plat::loadComLibrary(KETMUSICPLAYER_MODULE, &lib), plat::S_OK);
    }
    ASSERT_TRUE(lib->moduleInfo() && !lib->moduleInfo()->classes.empty());
    frame.m_musicPlayer = lib->moduleInfo()->classes.front().create();
    ASSERT_TRUE(frame.m_musicPlayer);
    auto music = std::make_unique<CMusicDataProvider>();
    music->m_pFrame = &frame;
    CDeviceRec& device = *music->m_aDevices[0];
    device.m_sName = "Zone 2";
    device.AddFile(Track(one, "One"));
    device.AddFile(Track(two, "Two"));
    music->SelectDevice(0);
    music->m_bQueueMode = true;
    frame.m_pMusicProvider = std::move(music);
    frame.m_pMusicView = std::make_unique<CMusicView>();
    CMusicView& v = *frame.m_pMusicView;
    v.m_pFrame = &frame;
    ASSERT_TRUE(v.CreateWnd(frame.handle(), {200, 120, 840, 480}));
    v.show(plat::SW_SHOWNOACTIVATE);
    EXPECT_EQ(v.m_Player.GetDispatch(), frame.m_musicPlayer);
    v.m_Player.AddDevice("Zone 2");

    v.PlayRecord(0, *device.GetFileAt(0));
    musictest::HostWindow pump;
    {
        ndx::test::ClockDriver clock(40);
        EXPECT_TRUE(pump.pumpUntil([&] { return v.m_rFile.m_sFile == one && device.m_nState == 1; })) << v.m_rFile.m_sFile;
        EXPECT_TRUE(pump.pumpUntil([&] { return v.m_rFile.m_sFile == two && device.m_nState == 1; })) << v.m_rFile.m_sFile;
    }
    EXPECT_EQ(device.m_sPlaying, two);
    // (The player's Stop posts nothing: a stop the shell makes is the shell's to show.) The
    // window going stops its device.
    CMusicDispatch player(frame.m_musicPlayer);
    int32_t state = 0, index = -1;
    player.GetState(0, &state, &index);
    EXPECT_EQ(index, 1);
    v.DestroyWindow();
    player.GetState(0, &state, &index);
    EXPECT_EQ(state, 3);
    frame.m_pMusicView.reset();
    frame.m_musicPlayer = nullptr;
    frame_test::DestroyFrameWindows(frame);
}

}  // namespace
