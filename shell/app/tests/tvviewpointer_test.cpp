// The live TV view's pointer and popups with the real recording service's control: what
// moves, clicks and double clicks do, the popups opened by their keys and closed by theirs,
// by a right click and by ClosePopups, the screen capture of a played recording and the TV
// menu's programme, speed and aspect lines while it plays.
#include <cstdio>

#include "app/osdcomposer.h"
#include "manual_timers.h"
#include "ndx_test.h"
#include "plat/gfx/image.h"
#include "skin/chanlist.h"
#include "skin/pictctrl.h"
#include "skin/transbar.h"
#include "skin/zoomctrl.h"
#include "tvview_fixture.h"

namespace {

class TVViewPointer : public LiveTVView {
protected:
    // Opens the TV with transport (UseSBE) on channel 5 and places the view at rc.
    void Open(const plat::Rect& rc) {
        ASSERT_NO_FATAL_FAILURE(Configure(5, "C5", "<UseSBE>1</UseSBE>"));
        f_.InitTVView();
        f_.StartLiveTV(false);
        CTVView& tv = f_.TVView();
        ASSERT_TRUE(tv.m_bHasTVControl);
        view_ = plat::Window::fromHandle(tv.m_hWnd);
        ASSERT_NE(view_, nullptr);
        view_->move(rc, true);
        view_->show(plat::SW_SHOW);
    }
    // Runs the loop until the window is gone (a posted close).
    static bool Gone(plat::WindowHandle h) {
        plat::LoopOptions o;
        o.timeoutMs = 10000;
        o.pollMs = 10;
        plat::runUntil([&] { return !plat::isWindow(h); }, o);
        return !plat::isWindow(h);
    }
    static plat::LParam At(int x, int y) { return plat::makeLParam(x, y); }
    // A posted WM_KEYDOWN Backspace waiting for the window (taken off the queue).
    static bool BackPosted(plat::WindowHandle h) {
        plat::Message m;
        bool found = false;
        while (plat::peekMessage(m, h, plat::WM_KEYDOWN, plat::WM_KEYDOWN, true))
            if (m.wParam == plat::VK_BACK) found = true;
        return found;
    }
    plat::Window* view_ = nullptr;
};

// The hot zone at the bottom of the client area.
TEST(TVViewHotZone, BottomSixthLessTheEdges) {
    const plat::Rect c(0, 0, 640, 480);
    EXPECT_EQ(CTVView::TransportHotZone(c), plat::Rect(20, 404, 620, 476));
    // Small areas shrink by a twentieth and a hundred-and-twentieth.
    EXPECT_EQ(CTVView::TransportHotZone(plat::Rect(0, 0, 200, 120)), plat::Rect(10, 101, 190, 119));
    struct Row {
        plat::Point pt;
        bool in;
    } rows[] = {{{320, 450}, true}, {{20, 404}, true}, {{19, 450}, false}, {{620, 450}, false},
                {{320, 403}, false}, {{320, 476}, false}, {{320, 200}, false}};
    for (const Row& r : rows) EXPECT_EQ(CTVView::InTransportHotZone(c, r.pt), r.in) << r.pt.x << "," << r.pt.y;
}

// What the pointer does, as one table: moves (cursor, hover, hot zone, forwarding), the
// drag of the windowed frame, double clicks stepping windowed, filling, full screen, Back;
// a right click closing what shows over the video.
TEST_F(TVViewPointer, MouseTable) {
    app_.m_bWindowMode = true;
    app_.m_bFollowCursor = true;
    app_.m_bShowCursor = true;
    ASSERT_NO_FATAL_FAILURE(Open(plat::Rect(100, 100, 420, 340)));
    CTVView& tv = f_.TVView();
    tv.m_bFullFrame = false;
    tv.m_bFullScreen = false;
    const plat::WindowHandle h = tv.m_hWnd;

    // Hover reports: the first move records, moves of up to 10 pixels are not new.
    tv.m_ptHover = {-1, -1};
    view_->send(plat::WM_MOUSEMOVE, 0, At(50, 50));
    EXPECT_EQ(tv.m_ptHover, (plat::Point{50, 50}));
    view_->send(plat::WM_MOUSEMOVE, 0, At(60, 40));
    EXPECT_EQ(tv.m_ptHover, (plat::Point{50, 50}));
    view_->send(plat::WM_MOUSEMOVE, 0, At(61, 50));
    EXPECT_EQ(tv.m_ptHover, (plat::Point{61, 50}));
    app_.m_bFollowCursor = false;
    view_->send(plat::WM_MOUSEMOVE, 0, At(200, 200));
    EXPECT_EQ(tv.m_ptHover, (plat::Point{61, 50}));

    // Windowed, the view in its design place: a click starts the single-click timer (the TV
    // menu when no double click follows), no drag.
    std::vector<CTVView::KeyCommand> handed;
    tv.m_onKeyCommand = [&](CTVView::KeyCommand k) { handed.push_back(k); };
    view_->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, At(10, 10));
    EXPECT_NE(plat::getCapture(), h);
    EXPECT_FALSE(tv.m_dragCursor);
    view_->send(plat::WM_LBUTTONUP, 0, At(10, 10));
    {
        plat::LoopOptions o;
        o.timeoutMs = 10000;
        o.pollMs = 10;
        plat::runUntil([&] { return !handed.empty(); }, o);
    }
    EXPECT_EQ(handed, std::vector<CTVView::KeyCommand>{CTVView::KeyCommand::Menu});
    tv.m_onKeyCommand = nullptr;

    // Double clicks: the TV fills the window, then full screen, then Back.
    view_->send(plat::WM_LBUTTONDBLCLK, plat::MK_LBUTTON, At(10, 10));
    EXPECT_TRUE(tv.m_bFullFrame);
    EXPECT_FALSE(tv.m_bFullScreen);

    // Filling the windowed frame's window: a press drags the frame along.
    const plat::Rect before = f_.windowRect();
    view_->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, At(10, 10));
    EXPECT_EQ(plat::getCapture(), h);
    EXPECT_EQ(view_->cursorShape(), plat::CursorShape::SizeAll);
    view_->send(plat::WM_MOUSEMOVE, plat::MK_LBUTTON, At(30, 25));
    EXPECT_EQ(f_.windowRect().topLeft(), (plat::Point{before.left + 20, before.top + 15}));
    EXPECT_EQ(f_.windowRect().width(), before.width());
    view_->send(plat::WM_LBUTTONUP, 0, At(30, 25));
    EXPECT_NE(plat::getCapture(), h);
    EXPECT_EQ(view_->cursorShape(), plat::CursorShape::Arrow);
    EXPECT_FALSE(tv.m_dragCursor);
    f_.setWindowPos(plat::kNoWindow, before.left, before.top, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER);

    view_->send(plat::WM_LBUTTONDBLCLK, plat::MK_LBUTTON, At(10, 10));
    EXPECT_TRUE(tv.m_bFullScreen);
    EXPECT_TRUE(Has(tv.m_arCalls, "SetFullScreen 1"));
    BackPosted(h);
    view_->send(plat::WM_LBUTTONDBLCLK, plat::MK_LBUTTON, At(10, 10));
    EXPECT_TRUE(BackPosted(h));

    // Full screen: moves of 8 pixels keep the cursor state; a move into the hot zone of more
    // than 8 pixels opens the transport bar with the live icon; a move elsewhere does not.
    const plat::Rect c = view_->clientRect();
    const plat::Point zone{c.width() / 2, c.height() - c.height() / 12};
    tv.m_ptCursor = {-1, -1};
    view_->send(plat::WM_MOUSEMOVE, 0, At(zone.x, 20));
    view_->send(plat::WM_MOUSEMOVE, 0, At(zone.x + 8, 28));
    EXPECT_TRUE(tv.TransportBarWindow() == nullptr || !tv.TransportBarWindow()->exists());
    view_->send(plat::WM_MOUSEMOVE, 0, At(zone.x, zone.y - 40 > 28 + 8 ? zone.y - 40 : 60));
    EXPECT_TRUE(tv.TransportBarWindow() == nullptr || !tv.TransportBarWindow()->exists());
    view_->send(plat::WM_MOUSEMOVE, 0, At(zone.x, zone.y));
    CProgBar* bar = tv.TransportBarWindow();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(bar->exists());
    EXPECT_EQ(bar->m_nIcon, 154);
    EXPECT_TRUE(tv.IsOsdWindow(bar->handle()));
    EXPECT_EQ(bar->windowRect().bottom, view_->windowRect().bottom);
    // Paused (the control's state 5), the hot zone's bar shows the paused icon; pausing
    // again plays on, and the live icon comes back. (Moves go to the bar while it is open.)
    for (const int icon : {156, 154}) {
        tv.ClosePopups(true);
        plat::invokeHelper<plat::Variant>(tv.m_pTVCtrl.get(), ztvctrl_id::kPause, plat::InvokeKind::Method, nullptr);
        int32_t state = 0;
        plat::invokeHelper(tv.m_pTVCtrl.get(), ztvctrl_id::kState, plat::InvokeKind::PropertyGet, &state);
        EXPECT_EQ(state, icon == 156 ? 5 : 2);
        tv.m_ptCursor = {-1, -1};
        view_->send(plat::WM_MOUSEMOVE, 0, At(zone.x, 20));
        view_->send(plat::WM_MOUSEMOVE, 0, At(zone.x, zone.y));
        ASSERT_TRUE(bar->exists());
        EXPECT_EQ(bar->m_nIcon, icon);
    }

    // With windows over the video a move goes to the last one (its own hover tracking).
    plat::Window probe;
    plat::CreateParams cp;
    cp.className = "NuvadexProbe";
    cp.style = plat::WS_POPUP;
    cp.rect = plat::Rect::fromSize(0, 0, 50, 50);
    ASSERT_TRUE(probe.create(cp));
    std::vector<plat::Point> heard;
    probe.onMessage(plat::WM_MOUSEMOVE, [&](plat::WParam, plat::LParam l) {
        heard.push_back({plat::loWordSigned(l), plat::hiWordSigned(l)});
        return plat::LResult{0};
    });
    tv.AddOsdWindow(probe.handle());
    view_->send(plat::WM_MOUSEMOVE, 0, At(77, 66));
    EXPECT_EQ(heard, (std::vector<plat::Point>{{77, 66}}));

    // A right click closes the bar and every window over the video (Back posted to them).
    view_->send(plat::WM_RBUTTONDOWN, 0, At(5, 5));
    EXPECT_FALSE(bar->exists());
    EXPECT_TRUE(tv.m_arOsdWnds.empty());
    EXPECT_TRUE(BackPosted(probe.handle()));
    EXPECT_FALSE(probe.isVisible());
    tv.m_bFullScreen = false;
    f_.StopLiveTV();
}

// In full screen the cursor hides 2 s after the move that showed it (the view's timers on a
// clock the test moves); a further move of more than 8 pixels restarts the 2 s.
TEST_F(TVViewPointer, CursorHidesTwoSecondsAfterAMove) {
    ASSERT_NO_FATAL_FAILURE(Open(plat::Rect(0, 0, 640, 480)));
    CTVView& tv = f_.TVView();
    tvtest::ManualTimers clock;
    tv.m_bFullScreen = true;
    tv.m_ptCursor = {-1, -1};
    EXPECT_FALSE(tv.TrackMouseMove(100, 100));
    EXPECT_TRUE(tv.TrackMouseMove(109, 100));
    EXPECT_TRUE(tv.m_bCursorShown);
    clock.Advance(1999);
    EXPECT_TRUE(tv.m_bCursorShown);
    EXPECT_FALSE(tv.TrackMouseMove(108, 108));  // 8 pixels: no move, no restart
    EXPECT_TRUE(tv.TrackMouseMove(100, 109));
    clock.Advance(1999);
    EXPECT_TRUE(tv.m_bCursorShown);
    clock.Advance(1);
    EXPECT_FALSE(tv.m_bCursorShown);
    tv.m_bFullScreen = false;
    f_.StopLiveTV();
}

// Each popup: opened by its key over the middle of the view, listed over the video and
// focused; closed by its own Back key, by ClosePopups and by a right click.
TEST_F(TVViewPointer, PopupsOpenAndClose) {
    ASSERT_NO_FATAL_FAILURE(Open(plat::Rect(0, 0, 640, 480)));
    CTVView& tv = f_.TVView();
    CChanSettings* entry = tv.GetCurChanSettings();
    ASSERT_NE(entry, nullptr);
    entry->m_nZoomPresX = 3;
    entry->m_nCropPresTop = 2;
    tv.m_pSettings->m_nFileZoomPresY = -1;

    struct Row {
        const char* name;
        int key, control, alt;
        std::function<void()> open;
    };
    const std::vector<Row> rows = {
        {"picture", 'K', 1, 0, [&] { tv.ShowPictureControl(); }},
        {"channels", 'C', 1, 0, [&] { tv.ShowChannelList(); }},
        {"zoom", 'Z', 0, 1, [&] { tv.ShowZoomControl(); }},
    };
    enum Close { kOwnKey, kClosePopups, kRightClick };
    for (const Row& r : rows) {
        for (Close how : {kOwnKey, kClosePopups, kRightClick}) {
            SCOPED_TRACE(std::string(r.name) + " " + std::to_string(how));
            if (how == kOwnKey) {
                ASSERT_TRUE(tv.RunKeyCommand(r.key, 0, r.control, r.alt));
            } else {
                r.open();
            }
            const plat::WindowHandle h = tv.m_hOpenPopup;
            plat::Window* p = plat::Window::fromHandle(h);
            ASSERT_NE(p, nullptr);
            EXPECT_TRUE(p->isVisible());
            EXPECT_TRUE(tv.IsOsdWindow(h));
            EXPECT_EQ(p->hasFocus() || plat::getFocus() == h, true);
            const plat::Rect pr = p->windowRect(), vr = view_->windowRect();
            EXPECT_NEAR(pr.left + pr.width() / 2, vr.left + vr.width() / 2, 1);
            EXPECT_NEAR(pr.top + pr.height() / 2, vr.top + vr.height() / 2, 1);
            if (std::string(r.name) == "zoom") {
                ASSERT_TRUE(tv.m_pZoomCtrl);
                EXPECT_EQ(tv.m_pZoomCtrl->m_Saved[0], 3);
                EXPECT_EQ(tv.m_pZoomCtrl->m_Saved[3], -1);
                EXPECT_EQ(tv.m_pZoomCtrl->m_Saved[9], 2);
            }
            switch (how) {
            case kOwnKey: p->send(plat::WM_KEYDOWN, plat::VK_BACK, 0); break;
            case kClosePopups: tv.ClosePopups(true); break;
            case kRightClick: view_->send(plat::WM_RBUTTONDOWN, 0, At(3, 3)); break;
            }
            EXPECT_TRUE(Gone(h));
            if (how != kOwnKey) {
                EXPECT_TRUE(tv.m_arOsdWnds.empty());
            }
        }
    }
    // Opening one popup closes the other.
    tv.ShowPictureControl();
    const plat::WindowHandle first = tv.m_hOpenPopup;
    tv.ShowZoomControl();
    EXPECT_TRUE(Gone(first));
    EXPECT_EQ(tv.m_arOsdWnds, std::vector<plat::WindowHandle>{tv.m_hOpenPopup});
    tv.ClosePopups(true);
    EXPECT_TRUE(Gone(tv.m_pZoomCtrl->handle()) || !tv.m_pZoomCtrl->exists());

    // Without a popup but with one left, a right click destroys the open popup.
    tv.ShowPictureControl();
    const plat::WindowHandle pict = tv.m_hOpenPopup;
    tv.m_arOsdWnds.clear();
    view_->send(plat::WM_RBUTTONDOWN, 0, At(3, 3));
    EXPECT_FALSE(plat::isWindow(pict));

    // ClosePopups(false) keeps the programme information window open, off the list.
    plat::Window details;
    plat::CreateParams cp;
    cp.className = "NuvadexProbeDetails";
    cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
    cp.rect = plat::Rect::fromSize(0, 380, 640, 100);
    ASSERT_TRUE(details.create(cp));
    tv.m_pDetailsWnd = &details;
    tv.AddOsdWindow(details.handle());
    tv.ClosePopups(false);
    EXPECT_TRUE(details.exists());
    EXPECT_TRUE(details.isVisible());
    EXPECT_TRUE(tv.m_arOsdWnds.empty());
    tv.ClosePopups(true);
    EXPECT_FALSE(details.exists());
    tv.m_pDetailsWnd = nullptr;

    // The transport bar: only full screen or filling the windowed frame.
    tv.ShowTransportBar(156);
    EXPECT_TRUE(tv.TransportBarWindow() == nullptr || !tv.TransportBarWindow()->exists());
    tv.m_bFullScreen = true;
    tv.ShowTransportBar(156);
    ASSERT_NE(tv.TransportBarWindow(), nullptr);
    EXPECT_TRUE(tv.TransportBarWindow()->exists());
    EXPECT_EQ(tv.TransportBarWindow()->m_nIcon, 156);
    EXPECT_EQ(tv.TransportBarWindow()->windowRect().width(), view_->windowRect().width());
    tv.ClosePopups(true);
    EXPECT_FALSE(tv.TransportBarWindow()->exists());
    tv.m_bFullScreen = false;

    // The caption: centred over the window, offset below its top, gone after its second.
    tv.ShowCaption("Channel 5", tv.m_hWnd, 60);
    CTransBar* cap = tv.CaptionWindow();
    ASSERT_NE(cap, nullptr);
    ASSERT_TRUE(cap->exists());
    EXPECT_EQ(cap->Text(), "Channel 5");
    const plat::Rect cr = cap->windowRect(), vr = view_->windowRect();
    EXPECT_EQ(cr.top, vr.top + 60);
    EXPECT_NEAR(cr.left + cr.width() / 2, vr.left + vr.width() / 2, 1);
    EXPECT_TRUE(Gone(cap->handle()) || !cap->isVisible());
    f_.StopLiveTV();
}

// A new size keeps the channel caption while the picture fills the frame and closes it in
// the frame's TV area; the transport bar closes in both.
TEST_F(TVViewPointer, SizeKeepsTheCaptionOnlyWhileFilling) {
    ASSERT_NO_FATAL_FAILURE(Open(plat::Rect(0, 0, 640, 480)));
    CTVView& tv = f_.TVView();
    struct Row {
        const char* what;
        bool fills, captionStays;
    };
    for (const Row& r : {Row{"filling the frame", true, true}, Row{"in the TV area", false, false}}) {
        tv.m_bFullScreen = true;  // the bar and the information show only so
        tv.m_bFullFrame = r.fills;
        tv.ShowTransportBar(154);
        tv.ShowCaption("Channel 5", tv.m_hWnd, 60);
        ASSERT_TRUE(tv.TransportBarWindow() && tv.TransportBarWindow()->exists()) << r.what;
        ASSERT_TRUE(tv.CaptionWindow() && tv.CaptionWindow()->exists()) << r.what;
        view_->send(plat::WM_SIZE, 0, At(600, 440));
        EXPECT_EQ(tv.CaptionWindow()->exists(), r.captionStays) << r.what;
        EXPECT_FALSE(tv.TransportBarWindow()->exists()) << r.what;
        tv.ClosePopups(true);
        if (tv.CaptionWindow()->exists()) tv.CaptionWindow()->destroy();
    }
    tv.m_bFullScreen = tv.m_bFullFrame = false;
    f_.StopLiveTV();
}

// Twelve seconds of 320x240 colour bars (MPEG-2) with MPEG sound in a transport stream,
// made once per run.
std::string Recording() { return ndx::test::barsRecording(); }

std::string FfprobeSize(const std::string& file) {
    std::string out;
    if (FILE* p = popen(("ffprobe -v error -show_entries stream=width,height -of csv=p=0 '" + file + "'").c_str(), "r")) {
        char buf[128];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// A recording played in the view: its picture saved beside it, the menu's programme and
// speed lines on the player's graph, the picture steps kept as the recording's presets.
TEST_F(TVViewPointer, PlayedRecordingCaptureMenuLinesAndPresets) {
    const std::string media = Recording();
    ASSERT_FALSE(media.empty()) << "the recording could not be made";
    // A copy of its own beside which the picture goes.
    const std::string dir = plat::joinPath(testing::TempDir(), "tvview_capture");
    plat::makeFolders(dir);
    const std::string file = plat::joinPath(dir, "news.evening.tp");
    const auto bytes = plat::readFile(media);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(plat::writeFileAtomic(file, std::string(bytes->begin(), bytes->end())));
    const std::string bmp = plat::joinPath(dir, "news.evening.bmp");
    plat::removeFile(bmp);
    EXPECT_EQ(CTVView::ScreenCapName(file), bmp);
    EXPECT_EQ(CTVView::ScreenCapName("/v/noext"), "/v/noext.bmp");
    EXPECT_EQ(CTVView::ScreenCapName("/v/shows.2026/noext"), "/v/shows.2026/noext.bmp");

    ASSERT_NO_FATAL_FAILURE(Open(plat::Rect(0, 0, 640, 480)));
    CTVView& tv = f_.TVView();
    // Not playing: no capture, no programme or speed lines.
    tv.m_sFileName = file;
    tv.CaptureScreen();
    std::string text;
    EXPECT_FALSE(tv.OnTVMenuKey(plat::VK_LEFT, 9, text));
    EXPECT_FALSE(tv.OnTVMenuKey(plat::VK_RIGHT, 22, text));

    ASSERT_TRUE(plat::succeeded(plat::invokeHelper<plat::Variant>(tv.m_pTVCtrl.get(), ztvctrl_id::kPlayFile,
                                                                  plat::InvokeKind::Method, nullptr, file, int32_t(0),
                                                                  int32_t(0), plat::DispatchRef())));
    f_.m_nTVPlayMode = 1;
    f_.m_playedRec.Reset();
    plat::DispatchRef control, events;
    plat::invokeHelper<plat::Variant>(tv.m_pTVCtrl.get(), ztvctrl_id::kGetGraphControls, plat::InvokeKind::Method,
                                      nullptr, int32_t(ctrPlayer), &control, &events, &tv.m_pMediaSeeking);
    ASSERT_TRUE(tv.m_pMediaSeeking);

    // The capture: the programme information window closes first; the picture is the
    // video's, beside the file.
    plat::Window details;
    plat::CreateParams cp;
    cp.className = "NuvadexProbeDetails";
    cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
    cp.rect = plat::Rect::fromSize(0, 380, 640, 100);
    ASSERT_TRUE(details.create(cp));
    tv.m_pDetailsWnd = &details;
    tv.m_nCaptureWaitMs = 10;
    plat::LoopOptions o;
    o.timeoutMs = 30000;
    o.pollMs = 200;
    plat::runUntil(
        [&] {
            tv.CaptureScreen();
            return plat::fileExists(bmp);
        },
        o);
    EXPECT_FALSE(details.exists());
    tv.m_pDetailsWnd = nullptr;
    ASSERT_TRUE(plat::fileExists(bmp));
    const plat::Image shot = plat::Image::load(bmp);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.width(), 320);
    EXPECT_EQ(shot.height(), 240);
    EXPECT_EQ(FfprobeSize(bmp), "320,240");

    // The speed line: halves down to 1/8, doubles up to 8, the ends refused.
    struct Speed {
        int key;
        bool used;
        std::string text;
    };
    const std::vector<Speed> speeds = {
        {plat::VK_LEFT, true, "< @Speed X 1/2 >"}, {plat::VK_LEFT, true, "< @Speed X 1/4 >"},
        {plat::VK_LEFT, true, "< @Speed X 1/8 >"}, {plat::VK_LEFT, false, ""},
        {plat::VK_RIGHT, true, "< @Speed X 1/4 >"}, {plat::VK_RIGHT, true, "< @Speed X 1/2 >"},
        {plat::VK_RIGHT, true, "< @Speed X 1 >"}, {plat::VK_RIGHT, true, "< @Speed X 2 >"},
        {plat::VK_RIGHT, true, "< @Speed X 4 >"}, {plat::VK_RIGHT, true, "< @Speed X 8 >"},
        {plat::VK_RIGHT, false, ""}, {plat::VK_RETURN, false, ""},
    };
    for (size_t i = 0; i < speeds.size(); ++i) {
        std::string line;
        EXPECT_EQ(tv.OnTVMenuKey(speeds[i].key, 9, line), speeds[i].used) << i;
        EXPECT_EQ(line, speeds[i].text) << i;
    }
    // The programme line of a file with one programme: both ends taken, nothing changes.
    std::string line;
    EXPECT_TRUE(tv.OnTVMenuKey(plat::VK_LEFT, 22, line));
    EXPECT_TRUE(tv.OnTVMenuKey(plat::VK_RIGHT, 22, line));
    EXPECT_EQ(line, "");
    EXPECT_FALSE(tv.OnTVMenuKey(plat::VK_UP, 22, line));

    // The recording's presets go onto the picture it plays in; those not set keep the
    // picture's values.
    {
        int32_t before[4] = {0, 0, 0, 0};
        plat::invokeHelper<plat::Variant>(tv.m_pTVCtrl.get(), ztvctrl_id::kGetZoom, plat::InvokeKind::Method, nullptr,
                                          &before[0], &before[1], &before[2], &before[3]);
        f_.m_playedRec.m_nDspRatio = 2;
        f_.m_playedRec.m_nDspPresX = 12;
        f_.m_playedRec.m_nDspPresYTop = 3;
        tv.ApplyPlayedPresets();
        int32_t zoom[4] = {0, 0, 0, 0};
        plat::invokeHelper<plat::Variant>(tv.m_pTVCtrl.get(), ztvctrl_id::kGetZoom, plat::InvokeKind::Method, nullptr,
                                          &zoom[0], &zoom[1], &zoom[2], &zoom[3]);
        EXPECT_EQ(zoom[0], 12);
        EXPECT_EQ(zoom[1], before[1]);
        EXPECT_EQ(zoom[2], before[2]);
        EXPECT_EQ(zoom[3], 3);
        int32_t aspect = 0;
        plat::invokeHelper(tv.m_pTVCtrl.get(), ztvctrl_id::kAspectRatio, plat::InvokeKind::PropertyGet, &aspect);
        EXPECT_EQ(aspect, 3);
        EXPECT_EQ(tv.m_pSettings->m_nFileAspectRatio, 2);
        EXPECT_EQ(tv.m_pSettings->m_nFileZoomPresX, 12);
        EXPECT_FALSE(f_.m_playedRec.m_bVideoSetChanged);  // applying changes nothing to write
        f_.m_playedRec.Reset();
        tv.SetZoom(before[0], before[1], before[2], before[3]);
    }

    // The picture steps while it plays become the recording's presets.
    EXPECT_FALSE(f_.m_playedRec.m_bVideoSetChanged);
    tv.SetAspect(carForce16x9);
    EXPECT_FALSE(f_.m_playedRec.m_bVideoSetChanged);  // the keys' aspect leaves the flag
    tv.ZoomXUp();
    tv.OffsetYDown();
    EXPECT_EQ(f_.m_playedRec.m_nDspPresX, tv.m_pSettings->m_nFileZoomPresX);
    EXPECT_EQ(f_.m_playedRec.m_nDspPresYTop, -1);
    EXPECT_TRUE(f_.m_playedRec.m_bVideoSetChanged);
    tv.CropMore();
    const CChanSettings* entry = tv.GetCurChanSettings();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(f_.m_playedRec.m_rcDspCrop, plat::Rect(entry->m_nCropPresLeft, entry->m_nCropPresTop,
                                                     entry->m_nCropPresRight, entry->m_nCropPresBottom));
    tv.ResetZoom();
    EXPECT_EQ(f_.m_playedRec.m_rcDspCrop, plat::Rect());
    EXPECT_EQ(f_.m_playedRec.m_nDspPresX, 0);
    // The menu's aspect step keeps the chosen aspect in the recording's preset too.
    f_.m_playedRec.m_bVideoSetChanged = false;
    EXPECT_TRUE(tv.OnTVMenuKey(13, 8, line));
    EXPECT_EQ(tv.m_pSettings->m_nFileAspectRatio, 3);
    EXPECT_EQ(f_.m_playedRec.m_nDspRatio, 3);
    EXPECT_TRUE(f_.m_playedRec.m_bVideoSetChanged);
    EXPECT_EQ(line, "@Aspect [^@Auto^]");

    plat::invokeHelper<plat::Variant>(tv.m_pTVCtrl.get(), ztvctrl_id::kStop, plat::InvokeKind::Method, nullptr);
    tv.m_pMediaSeeking = nullptr;
    f_.m_nTVPlayMode = 0;
    f_.StopLiveTV();
}

}  // namespace
