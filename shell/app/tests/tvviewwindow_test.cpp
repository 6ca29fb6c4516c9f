// The live TV view's window and its programme information, with the real recording service
// lending the virtual analogue card's control: the information window's states against the
// guide data, its fade, browsing keys, typed channel and closing; the border inset; full
// screen and back; what the view shows now; focus, showing and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/osdcomposer.h"
#include "app/tvdetails.h"
#include "design/records.h"
#include "link/link.h"
#include "media/seldata.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/com/binding.h"
#include "plat/gfx/color.h"
#include "plat/media/devices.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/xml/dom.h"
#include "records/guidetime.h"
#include "recorder/ztvrec_ids.h"
#include "services.h"
#include "tv/Lineups.h"
#include "tv/TunerSettings.h"
#include "tvctrl/ztvctrl_ids.h"
#include "frame_fixture.h"
#include "tvview_fixture.h"

namespace {

bool Near(plat::Color c, int r, int g, int b) {
    return std::abs(plat::redOf(c) - r) < 8 && std::abs(plat::greenOf(c) - g) < 8 && std::abs(plat::blueOf(c) - b) < 8;
}

bool Pump(const std::function<bool()>& done) {
    plat::LoopOptions o;
    o.timeoutMs = 10000;
    o.pollMs = 5;
    plat::runUntil(done, o);
    return done();
}

// The window's paint run now (what the desktop does when it shows it).
void Repaint(CTVDetails& d) { (void)d.renderToImage(); }

// The present moment of the guide data below.
const GuideTime kNow = GuideTimeFromFields(2026, 12, 16, 20, 0);

class TVViewWindow : public PinnedGuideTV {
protected:
    std::string DesignFile() const override { return "tvwin.xml"; }
    // The tuner's settings (start channel 5) with extra elements.
    void Configure(const std::string& extra = {}) { LiveTVView::Configure(5, "C5", extra); }
    // Guide data: 2 and 5 have a programme now and one after it; 7 only a later one.
    void Guide() override {
        f_.m_arGuideChannels.clear();
        auto prog = [](const std::string& title, GuideTime a, GuideTime b) {
            auto p = std::make_unique<CProgData>();
            p->m_sProgName = title;
            p->m_start = a;
            p->m_end = b;
            return p;
        };
        for (int n : {2, 5, 7}) {
            auto c = std::make_unique<CChannelTrans>();
            c->m_Channel.m_nNumber = n;
            c->m_Channel.m_sId = "C" + std::to_string(n);
            c->m_Channel.m_sDesc = "Chan" + std::to_string(n);
            if (n != 7) {
                c->m_arProgs.push_back(prog("Now " + std::to_string(n), kNow - 1800, kNow + 1800));
                c->m_arProgs.push_back(prog("Next " + std::to_string(n), kNow + 1800, kNow + 3600));
            } else {
                c->m_arProgs.push_back(prog("Later 7", kNow + 3600, kNow + 7200));
            }
            f_.m_arGuideChannels.push_back(std::move(c));
        }
    }
    CTVView& Open(const std::string& extra = {}) {
        Configure(extra);
        CTVView& tv = f_.TVView();
        f_.InitTVView();
        f_.StartLiveTV(true);
        return tv;
    }
    static std::string Shown(const CTVDetails& d) {
        return d.m_pRecord ? std::to_string(d.m_pRecord->m_Channel.m_nNumber) + ":" + d.m_pRecord->m_Prog.m_sProgName
                           : std::string("-");
    }
};

// Full screen shows the programme information of the tuned channel in its look for the
// state; the browsing keys walk programmes and channels through the guide data; Enter on a
// programme to come tunes nothing, on one airing now tunes it; typed digits find a channel
// by entry or number; the wheel is Up and Down; any other timer closes the window.
TEST_F(TVViewWindow, ProgrammeInformationStatesAndBrowsing) {
    CTVView& tv = Open();
    ASSERT_TRUE(tv.m_pTVCtrl);
    tv.SetFullScreen(true);
    tv.ShowProgramInfo(0);
    ASSERT_TRUE(tv.m_pDetails && tv.m_pDetails->exists());
    CTVDetails& d = *tv.m_pDetails;
    EXPECT_EQ(Shown(d), "5:Now 5");
    EXPECT_EQ(d.m_nProgState, 2);
    EXPECT_TRUE(d.isVisible());
    Repaint(d);
    // Laid out in the lower quarter of the screen, drawn as a window in the state's look.
    EXPECT_EQ(d.windowRect(), plat::Rect(0, 360, 640, 480));
    ASSERT_FALSE(d.m_lastPicture.isNull());
    EXPECT_FALSE(d.m_bLastComposed);
    EXPECT_EQ(d.m_nLastAlpha, 255);
    EXPECT_TRUE(Near(d.m_lastPicture.colorAt(320, 110), 10, 10, 200));
    // The frame shows the same programme.
    ASSERT_TRUE(f_.m_pSelRecord);
    EXPECT_EQ(f_.m_pSelRecord->FormatText("[%title%] on [%channum%]", 0), "Now 5 on 5");

    struct Step {
        const char* what;
        std::function<void()> key;
        std::string shown;
        int state;
    };
    const std::vector<Step> steps = {
        {"down skips a channel without a programme now", [&] { d.OnKeyDown(plat::VK_DOWN); }, "2:Now 2", 1},
        {"right: the next programme", [&] { d.OnKeyDown(plat::VK_RIGHT); }, "2:Next 2", 0},
        {"enter on a future programme", [&] { d.OnKeyDown(plat::VK_RETURN); }, "2:Next 2", 0},
        {"down from a future programme: the middle of it", [&] { d.OnKeyDown(plat::VK_DOWN); }, "5:Next 5", 0},
        {"left: the programme before", [&] { d.OnKeyDown(plat::VK_LEFT); }, "5:Now 5", 2},
        {"wheel towards the user is down", [&] { d.OnMouseWheel(-120); }, "2:Now 2", 1},
        {"wheel away is up", [&] { d.OnMouseWheel(120); }, "5:Now 5", 2},
        {"up: the channel before", [&] { d.OnKeyDown(plat::VK_UP); }, "2:Now 2", 1},
        {"up wraps over the first, past 7", [&] { d.OnKeyDown(plat::VK_UP); }, "5:Now 5", 2},
        {"down again", [&] { d.OnKeyDown(plat::VK_DOWN); }, "2:Now 2", 1},
    };
    for (const Step& s : steps) {
        s.key();
        EXPECT_EQ(Shown(d), s.shown) << s.what;
        EXPECT_EQ(d.m_nProgState, s.state) << s.what;
        EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel), 5) << s.what;
    }
    // Enter on a programme airing now tunes its channel and stores it as the start channel.
    d.OnKeyDown(plat::VK_RETURN);
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel), 2);
    EXPECT_EQ(tv.m_pSettings->GetCurProfile()->m_nDefaultChannel, 2);
    EXPECT_EQ(tv.m_pSettings->GetCurProfile()->m_sDefaultChannelID, "C2");
    EXPECT_EQ(d.m_nProgState, 2);

    // Typed digits: "0" matches no channel (an entry of 0 never does); "7" is channel 7
    // with nothing on now.
    d.OnKeyDown('0');
    EXPECT_EQ(d.m_pRecord->FormatText("[%channel%]", 0), "0");
    d.OnTimer(CTVDetails::kTypedTimer);
    EXPECT_EQ(Shown(d), "2:Now 2");
    EXPECT_TRUE(d.m_sTypedNumber.empty());
    d.OnKeyDown(plat::VK_NUMPAD0 + 7);
    d.OnTimer(CTVDetails::kTypedTimer);
    EXPECT_EQ(Shown(d), "7:");
    EXPECT_EQ(d.m_nProgState, 0);
    Repaint(d);
    EXPECT_TRUE(Near(d.m_lastPicture.colorAt(320, 110), 10, 200, 10));

    // Any other timer closes the window.
    d.OnTimer(99);
    EXPECT_FALSE(d.exists());
}

// A programme whose end is now still airs; the tuned channel's programme is state 2 and
// another channel's 1; a programme state beyond the panel's looks draws the first look,
// logged once.
TEST_F(TVViewWindow, StateEndsAreInclusiveAndMissingLooksDrawTheFirst) {
    CTVView& tv = Open();
    tv.SetFullScreen(true);
    SetGuideNowForTesting(kNow + 1800);
    tv.ShowProgramInfo(0);
    ASSERT_TRUE(tv.m_pDetails);
    CTVDetails& d = *tv.m_pDetails;
    EXPECT_EQ(Shown(d), "5:Now 5");
    EXPECT_EQ(d.m_nProgState, 2);
    SetGuideNowForTesting(kNow + 1801);
    EXPECT_EQ(d.ComputeState(), 0);

    d.m_pStyle->m_cellTypes.resize(1);
    SetGuideNowForTesting(kNow);
    d.SetProgram(std::make_unique<CTVProgRec>(*d.m_pRecord));
    EXPECT_EQ(d.m_nProgState, 2);
    Repaint(d);
    EXPECT_TRUE(Near(d.m_lastPicture.colorAt(320, 110), 10, 200, 10));
    EXPECT_TRUE(d.m_bStateLogged);
}

// With fading on the window starts at alpha 64 and reaches 255 in 48 steps; a key stops
// the fade; a right click closes the window through Escape.
TEST_F(TVViewWindow, FadeAndRightClick) {
    CTVView& tv = Open();
    tv.SetFullScreen(true);
    plat::appProfile().writeInt("Settings", "UseFade", 1);
    tv.ShowProgramInfo(5000);
    ASSERT_TRUE(tv.m_pDetails);
    CTVDetails& d = *tv.m_pDetails;
    EXPECT_EQ(d.m_nAlpha, 64);
    Repaint(d);
    EXPECT_EQ(d.m_nLastAlpha, 64);
    EXPECT_TRUE(d.m_bFade);
    for (int i = 0; i < 47; ++i) d.OnTimer(CTVDetails::kFadeTimer);
    EXPECT_TRUE(d.m_bFade);
    EXPECT_EQ(d.m_nAlpha, 64 + 47 * 4);
    d.OnTimer(CTVDetails::kFadeTimer);
    EXPECT_FALSE(d.m_bFade);
    EXPECT_EQ(d.m_nAlpha, 255);
    Repaint(d);
    EXPECT_EQ(d.m_nLastAlpha, 255);
    plat::appProfile().writeInt("Settings", "UseFade", 0);

    d.send(plat::WM_RBUTTONDOWN, 0, 0);
    EXPECT_TRUE(Pump([&] { return !d.exists(); }));
}

// Renderless video with InfoTrans 20: the panel goes into the video through the composer
// under "...ImageEPG" at 80 % opacity; closing takes it off.
TEST_F(TVViewWindow, ThroughTheComposerAndClosed) {
    CTVView& tv = Open("<VMRRenderlessMode>1</VMRRenderlessMode><InfoTrans>20</InfoTrans>");
    ASSERT_TRUE(tv.m_pTVCtrl);
    EXPECT_EQ(tv.m_nOsdTrans, 20);
    tv.SetFullScreen(true);
    tv.ShowProgramInfo(0);
    ASSERT_TRUE(tv.m_pDetails && tv.m_pDetails->exists());
    CTVDetails& d = *tv.m_pDetails;
    Repaint(d);
    EXPECT_TRUE(d.m_bLastComposed);
    EXPECT_TRUE(d.exStyle() & plat::WS_EX_LAYERED);
    ASSERT_EQ(tv.m_pDrawList->m_arList.size(), 1u);
    EXPECT_EQ(tv.m_pDrawList->m_sLastName, "Global\\KetTVPVR_ImageEPG");
    EXPECT_EQ(tv.m_pDrawList->m_nLastOpacity, 80);
    tv.GetWindow()->send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    EXPECT_FALSE(d.exists());
    EXPECT_TRUE(tv.m_pDrawList->m_arList.empty());
}

// With OSD transparency the larger programme details go into the video through the
// composer as well, placed in the video's own pixels as the control gives them; a composer
// whose opener gave it no video size asks the control; closing takes the picture off.
TEST_F(TVViewWindow, ProgrammeDetailsComposedAtTheVideoSize) {
    CTVView& tv = Open("<VMRRenderlessMode>1</VMRRenderlessMode><InfoTrans>20</InfoTrans>");
    ASSERT_TRUE(tv.m_pTVCtrl);
    ASSERT_TRUE(Painted(tv));
    tv.SetFullScreen(true);
    const plat::Size native = tv.NativeVideoSize();
    ASSERT_GT(native.cx, 0);
    ASSERT_GT(native.cy, 0);
    tv.ShowProgramDetails();
    ASSERT_TRUE(tv.m_pProgDetails && tv.m_pProgDetails->exists());
    CTVDetails& d = *tv.m_pProgDetails;
    Repaint(d);
    EXPECT_TRUE(d.m_bLastComposed);
    CTVBitmapDrawList& list = *tv.m_pDrawList;
    ASSERT_EQ(list.m_arList.size(), 1u);
    EXPECT_EQ(list.m_sLastName, "Global\\KetTVPVR_ImageEPG");
    EXPECT_EQ(list.m_nLastOpacity, 80);
    EXPECT_EQ((plat::Size{list.m_nNativeWidth, list.m_nNativeHeight}), native);
    plat::Window* view = tv.GetWindow();
    ASSERT_NE(view, nullptr);
    const plat::Rect client = view->clientRect();
    const plat::Rect wr = d.windowRect();
    const plat::Point tl = view->screenToClient(wr.topLeft());
    const plat::Rect in(tl.x, tl.y, tl.x + wr.width(), tl.y + wr.height());
    // A twelfth of the width and an eighth of the height in from the screen's edges.
    EXPECT_EQ(in, plat::Rect(640 / 12, 480 / 8, 640 - 640 / 12, 480 - 480 / 8));
    const plat::Rect sent = CTVView::OsdRect(in, client.width(), client.height(), native.cx, native.cy);
    EXPECT_EQ(list.m_rcLastSent, sent);
    EXPECT_FALSE(sent.isEmpty());
    // Without a size from its opener the composer takes the control's.
    list.m_nNativeWidth = list.m_nNativeHeight = 0;
    Repaint(d);
    EXPECT_EQ((plat::Size{list.m_nNativeWidth, list.m_nNativeHeight}), native);
    EXPECT_EQ(list.m_rcLastSent, sent);
    // Closed with a paint still queued: taking it off the composer calls the control, which
    // serves the queued paint meanwhile; the window must not be listed again.
    d.invalidate();
    d.DestroyWindow();
    EXPECT_TRUE(list.m_arList.empty());
    EXPECT_EQ(list.m_sLastName, "Global\\KetTVPVR_ImageEPG");
}

// The frame places the view in "_maintvview_"'s TV area with its size; the design border
// takes its width less 2 off each side (the focused look's own width while focused);
// full screen has none and covers the screen, and going back restores the place. A
// "_tvview_" without panels has no border, said once in the log.
TEST_F(TVViewWindow, BorderInsetAndFullScreenGeometry) {
    CTVView& tv = Open();
    plat::Window* w = tv.GetWindow();
    ASSERT_NE(w, nullptr);
    const plat::Rect area = f_.TVAreaOnScreen();
    EXPECT_FALSE(area.isEmpty());
    EXPECT_EQ(w->windowRect(), area);

    const plat::Rect place(100, 100, 500, 400);
    w->move(place, true);
    f_.setFocus();
    w->setWindowPos(plat::kNoWindow, 0, 0, 0, 0,
                    plat::SWP_NOMOVE | plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE | plat::SWP_FRAMECHANGED);
    EXPECT_EQ(tv.BorderInset(), 4);
    EXPECT_EQ(w->clientInsets(), plat::Rect(4, 4, 4, 4));
    EXPECT_EQ(w->clientRect(), plat::Rect(0, 0, 392, 292));
    // The video fills the client area inside the border.
    EXPECT_TRUE(Pump([&] {
        const auto kids = w->remoteChildren();
        return !kids.empty() && kids.front().rect == plat::Rect(0, 0, 392, 292);
    }));
    // The border painted around the client area in the look's colour.
    plat::Image frame(400, 300);
    frame.fill(0);
    {
        plat::Canvas dc(frame);
        tv.DrawBorder(dc);
    }
    EXPECT_TRUE(Near(frame.colorAt(200, 1), 200, 0, 0));

    w->setFocus();
    EXPECT_TRUE(Pump([&] { return w->clientInsets() == plat::Rect(8, 8, 8, 8); }));

    tv.SetFullScreen(true);
    EXPECT_TRUE(tv.m_bFullScreen);
    EXPECT_EQ(w->windowRect(), app_.m_rcFrame);
    EXPECT_EQ(w->clientInsets(), plat::Rect(0, 0, 0, 0));
    tv.SetFullScreen(false, true);
    EXPECT_FALSE(tv.m_bFullScreen);
    EXPECT_EQ(w->windowRect(), place);

    f_.FindView("_tvview_")->m_details.clear();
    EXPECT_EQ(tv.BorderInset(), 0);
    EXPECT_EQ(tv.BorderInset(), 0);
    EXPECT_TRUE(tv.m_bBorderLogged);
}

// The service publishes a frame of the control's window for each new picture of the card
// (25 a second) and each change of the window, not more: over two seconds of the suite's
// clock, with the view moved twice, at most the pictures and the changes' frames arrive (and
// the picture keeps running).
TEST_F(TVViewWindow, FramesFollowThePicturesAndTheChanges) {
    CTVView& tv = Open();
    plat::Window* w = tv.GetWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Shows(tv, 5));
    auto published = [&] {
        const auto kids = w->remoteChildren();
        return kids.empty() ? uint64_t(0) : kids.front().sequence;
    };
    constexpr int64_t kStretchMs = 2000;
    constexpr int kPicturesPerSecond = 25, kChanges = 2;
    const uint64_t first = published();
    const int64_t start = plat::clockMilliseconds();
    int moved = 0;
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 5;
    plat::runUntil(
        [&] {
            const int64_t at = plat::clockMilliseconds() - start;
            if (moved < kChanges && at >= (moved + 1) * kStretchMs / (kChanges + 1)) {
                const plat::Rect r = w->windowRect();
                w->move(plat::Rect(r.left, r.top, r.right - 8 * (moved % 2 ? -1 : 1), r.bottom), true);
                ++moved;
            }
            return at >= kStretchMs;
        },
        o);
    const uint64_t frames = published() - first;
    const int64_t elapsed = plat::clockMilliseconds() - start;
    EXPECT_EQ(moved, kChanges);
    // One picture either side of the stretch may fall in it; a change may bring two frames on
    // a busy machine (the window at its new size, then the picture laid out again in it, when
    // the two do not fall in one turn of the service's loop).
    EXPECT_LE(frames, uint64_t(elapsed * kPicturesPerSecond / 1000 + 2 * kChanges + 2)) << elapsed << " ms";
    EXPECT_GE(frames, uint64_t(5)) << "the picture stopped";
    EXPECT_TRUE(Keeps(tv, 5));
}

// What the view shows now: the tuned channel's programme from the guide, a channel
// without one by its number; a played recording's own record; nothing without a control.
TEST_F(TVViewWindow, CurrentProgramAgainstTheGuide) {
    CTVView& tv = Open();
    auto cur = tv.GetCurrentProgram();
    ASSERT_TRUE(cur);
    EXPECT_EQ(cur->m_Channel.m_nNumber, 5);
    EXPECT_EQ(cur->m_Prog.m_sProgName, "Now 5");
    tv.ChannelUp();
    cur = tv.GetCurrentProgram();
    ASSERT_TRUE(cur);
    EXPECT_EQ(cur->m_Channel.m_nNumber, 7);
    EXPECT_TRUE(cur->m_Prog.m_sProgName.empty());
    f_.m_nTVPlayMode = 1;
    tv.m_curProg.m_Prog.m_sProgName = "Recorded";
    tv.SetFullScreen(true);
    cur = tv.GetCurrentProgram();
    ASSERT_TRUE(cur);
    EXPECT_EQ(cur->m_Prog.m_sProgName, "Recorded");
    f_.m_nTVPlayMode = 0;
    f_.StopLiveTV();
    EXPECT_FALSE(tv.GetCurrentProgram());
}

// Shown, the view keeps the screen awake; hidden, it lets go and is no longer full screen.
// WM_CLOSE destroys the view only when the frame allows it; the player graph's end stops
// the control's playback and every waiting event is taken.
TEST_F(TVViewWindow, ShowingClosingAndGraphEvents) {
    CTVView& tv = Open();
    plat::Window* w = tv.GetWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    EXPECT_TRUE(tv.m_pKeepAwake);
    tv.m_bFullScreen = true;
    w->show(plat::SW_HIDE);
    EXPECT_FALSE(tv.m_pKeepAwake);
    EXPECT_FALSE(tv.m_bFullScreen);
    w->show(plat::SW_SHOWNOACTIVATE);
    EXPECT_TRUE(tv.m_pKeepAwake);

    std::vector<int> events = {4, 1, 2};
    tv.m_nextPlayEvent = [&]() -> std::optional<int> {
        if (events.empty()) return std::nullopt;
        const int e = events.front();
        events.erase(events.begin());
        return e;
    };
    EXPECT_EQ(w->send(0x816D, 0, 0), 1);
    EXPECT_TRUE(events.empty());
    tv.m_nextPlayEvent = nullptr;

    w->send(plat::WM_CLOSE);
    EXPECT_TRUE(tv.HasWindow());
    EXPECT_TRUE(Running());
    tv.m_bCloseAllowed = true;
    w->send(plat::WM_CLOSE);
    EXPECT_FALSE(tv.HasWindow());
    EXPECT_FALSE(Running());
}

// A client view hands its channel changes to the server on the TV link: the connect
// request with the start channel, then tune, up and down requests; nothing is tuned or
// stored locally.
TEST_F(TVViewWindow, ClientModeSendsChangesOnTheLink) {
    ndx::CNetConBase server;
    if (!server.Listen("127.0.0.1", 5500)) GTEST_SKIP() << "port 5500 is taken";
    CTVView& tv = Open("<StartInClientMode>1</StartInClientMode><ServerIPName>127.0.0.1</ServerIPName>");
    ASSERT_TRUE(tv.m_pTVCtrl);
    EXPECT_TRUE(tv.m_bClientMode);
    ASSERT_TRUE(tv.LinkConnected());
    const int channel = CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel);
    tv.ChannelUp();
    tv.ChannelDown();
    tv.SetChannel(7, nullptr);
    EXPECT_EQ(tv.m_arLinkSent, (std::vector<int>{90, 2, 3, 1}));
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel), channel);
    EXPECT_EQ(tv.m_pSettings->GetCurProfile()->m_nDefaultChannel, 5);
    // The channel shown is the start channel asked of the server, by id when there is one.
    std::string id;
    int number = 0;
    EXPECT_EQ(tv.GetCurrentChannel(id, number), 1);
    EXPECT_EQ(id, "C5");
    EXPECT_EQ(number, 5);
    tv.m_pSettings->GetCurProfile()->m_sDefaultChannelID.clear();
    tv.m_pSettings->GetCurProfile()->m_nDefaultChannel = 7;
    EXPECT_EQ(tv.GetCurrentChannel(id, number), 2);
    EXPECT_EQ(number, 7);
    // The server reads the connect request: code 90, the link's tag, the start channel.
    ndx::CLocClientSocket* client = nullptr;
    ASSERT_TRUE(Pump([&] {
        if (!client) client = server.AcceptClient();
        return client != nullptr;
    }));
    ndx::_CRemoteMsgHdr hdr(ndx::kTvLinkTag, 0);
    ASSERT_TRUE(client->m_pArchiveIn && hdr.Read(*client->m_pArchiveIn));
    EXPECT_EQ(hdr.Code(), 90);
    EXPECT_TRUE(hdr.HasTag(ndx::kTvLinkTag));
    EXPECT_EQ(hdr.GetInt32(247), 5);
}

// The programme information makes the popups go and stays itself; leaving full screen
// closes every popup; a new size closes the programme information window. The audio stream
// menu belongs to the frame over the design and to the view over the picture.
TEST_F(TVViewWindow, PopupsClosedByInformationFullScreenAndSize) {
    CTVView& tv = Open();
    // The audio stream menu: the frame owns it over the design, the view over the picture.
    f_.answerMenus = true;
    tv.ChooseAudioTrack();
    tv.SetFullScreen(true);
    tv.ChooseAudioTrack();
    EXPECT_EQ(f_.menuOwners, (std::vector<plat::WindowHandle>{f_.handle(), tv.m_hWnd}));
    f_.answerMenus = false;
    tv.ShowPictureControl();
    ASSERT_TRUE(tv.m_pProcAmp && tv.m_pProcAmp->isVisible());
    tv.ShowProgramInfo(0);
    EXPECT_FALSE(tv.m_pProcAmp->exists() && tv.m_pProcAmp->isVisible());
    ASSERT_TRUE(tv.m_pDetails && tv.m_pDetails->exists());
    EXPECT_TRUE(std::find(tv.m_arOsdWnds.begin(), tv.m_arOsdWnds.end(), tv.m_pProcAmp->handle()) == tv.m_arOsdWnds.end());
    // ClosePopups(false) keeps the information window open.
    tv.ClosePopups(false);
    EXPECT_TRUE(tv.m_pDetails->exists());

    tv.ShowPictureControl();
    ASSERT_TRUE(tv.m_pProcAmp->isVisible());
    tv.SetFullScreen(false, true);
    EXPECT_FALSE(tv.m_pProcAmp->exists() && tv.m_pProcAmp->isVisible());
    EXPECT_TRUE(tv.m_arOsdWnds.empty());

    tv.SetFullScreen(true);
    tv.ShowProgramInfo(0);
    ASSERT_TRUE(tv.m_pDetails->exists());
    plat::Window* w = tv.GetWindow();
    ASSERT_NE(w, nullptr);
    // Sized in place (a move closes it on its own).
    const plat::Rect at = w->windowRect();
    w->move({at.left, at.top, at.left + 320, at.top + 240}, true);
    EXPECT_FALSE(tv.m_pDetails->exists());
    // The video follows the new client size.
    EXPECT_TRUE(Pump([&] {
        const auto kids = w->remoteChildren();
        return !kids.empty() && kids.front().rect == plat::Rect(0, 0, w->clientRect().width(), w->clientRect().height());
    }));
}

// Playback over (notification 6): picture changes made while a recording played go into its
// information file, the presets not set leave the file's values and the rest of the file
// stays; unchanged presets, or no played file, write nothing.
TEST_F(TVViewWindow, StoppedPlaybackWritesChangedPresets) {
    CTVView& tv = Open();
    const std::string dir = plat::joinPath(plat::dataFolder(), "tvview_videoset");
    plat::makeFolders(dir);
    const std::string rec = plat::joinPath(dir, "Evening News _20261216200000-5.mpg");
    const std::string info = plat::joinPath(dir, "Evening News _20261216200000-5.tvrinf");
    const std::string original =
        "<recordedindo><program><title>Evening News</title></program><videoset dsp-presx=\"7\"/></recordedindo>";
    ASSERT_TRUE(plat::writeFileAtomic(info, original));
    auto read = [&] { return plat::readFile(info).value_or(""); };

    CSelData& played = f_.m_playedRec;
    played.m_nDspRatio = 2;
    played.m_nDspPresX = -1;
    played.m_nDspPresY = 40;
    played.m_rcDspCrop = {12, 8, 12, 8};
    // Not changed: nothing written.
    played.m_bVideoSetChanged = false;
    tv.m_sFileName = rec;
    tv.OnTVNotify(6, 0);
    EXPECT_EQ(read(), original);
    // Changed but no played file: nothing written, still changed.
    played.m_bVideoSetChanged = true;
    tv.m_sFileName.clear();
    tv.OnTVNotify(6, 0);
    EXPECT_EQ(read(), original);
    EXPECT_TRUE(played.m_bVideoSetChanged);
    // Another notification writes nothing either.
    tv.m_sFileName = rec;
    tv.OnTVNotify(3, 0);
    EXPECT_EQ(read(), original);

    tv.m_pMediaSeeking = tv.m_pTVCtrl;
    tv.m_nextPlayEvent = [] { return std::optional<int>(); };
    tv.OnTVNotify(6, 0);
    EXPECT_FALSE(tv.m_pMediaSeeking);
    EXPECT_FALSE(tv.m_nextPlayEvent);
    EXPECT_FALSE(played.m_bVideoSetChanged);
    plat::xml::Document doc;
    ASSERT_TRUE(doc.load(info));
    const plat::xml::Node root = doc.documentElement();
    EXPECT_EQ(root.selectSingleNode("program/title").text(), "Evening News");
    ASSERT_EQ(root.childElements("videoset").size(), 1u);
    const plat::xml::Node set = root.selectSingleNode("videoset");
    EXPECT_EQ(set.attribute("dsp-ratio").value_or(""), "2");
    EXPECT_EQ(set.attribute("dsp-presx").value_or(""), "7");
    EXPECT_EQ(set.attribute("dsp-presy").value_or(""), "40");
    EXPECT_FALSE(set.attribute("dsp-presxleft"));
    EXPECT_EQ(set.attribute("dsp-prescrop").value_or(""), "12,8");

    EXPECT_EQ(RecordingInfoPath("/rec.d/Evening News"), "/rec.d/Evening News.tvrinf");
    // A recording without an information file: none is made.
    plat::removeFile(info);
    played.m_bVideoSetChanged = true;
    tv.OnTVNotify(6, 0);
    EXPECT_FALSE(plat::fileExists(info));
    plat::removeTree(dir);
}

}  // namespace
