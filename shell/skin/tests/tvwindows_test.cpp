// The windows over live TV offscreen: the channel list (keys, wheel, pointer, tuning, an
// empty line-up, its rows' texts), the channel caption, and the transport bar (its clock
// texts and marker for a fixture timeshift state, seeks, buttons through a recording TV
// view, its countdown on a clock the test moves).
#include <gtest/gtest.h>

#include "app/app.h"
#include "design/designloader.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/profile.h"
#include "records/guidetime.h"
#include "skin/menuline.h"
#include "skin/transbar.h"
#include "tvwindows_fixture.h"

using plat::Rect;
using namespace tvtest;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new menutest::SkinEnvironment("skin_tvwindows_tests"));

// --- the channel list ---------------------------------------------------------------------

TEST(ChannelList, RowTexts) {
    const struct {
        int number, sub;
        const char* name;
        const char* row;
    } rows[] = {{7, 1, "7", "7"}, {7, 2, "News", "7-2 News"}, {12000, -1, "Radio", "Radio"}, {4, -1, "Four", "4 Four"},
                {5, 2, "5-2", "5-2"}};
    for (const auto& r : rows) {
        CChannelData c;
        c.m_nNumber = r.number;
        c.m_nSubChannel = r.sub;
        c.m_sDesc = r.name;
        EXPECT_EQ(CChanList::RowText(c), r.row) << r.name;
    }
}

// Opens a list of the fixture's channels as the frame does: 350 x rows of 40 pixels.
CChanList* OpenList(TVFixture& x) {
    auto* list = new CChanList(&x.tv);
    plat::Size size;
    list->CalcSize(size);
    const int rows = std::min(static_cast<int>(x.tv.channels.size()), 10);
    EXPECT_TRUE(list->CreateEx(Rect::fromSize(400, 100, size.cx, std::max(rows * list->m_nRowHeight, 1)), x.tvWnd.handle()));
    list->Setup();
    list->show(plat::SW_SHOW);
    x.Paint(*list);
    return list;
}

TEST(ChannelList, KeysWheelAndPointerOverThirtyChannelsInTenRows) {
    TVFixture x;
    for (int i = 1; i <= 30; ++i) x.tv.AddChannel(i, -1, "Channel" + std::to_string(i), "Name " + std::to_string(i));
    x.tv.current.m_sId = "Channel25";  // found by its id
    CChanList* list = OpenList(x);
    EXPECT_EQ(list->VisibleRows(), 10);
    EXPECT_EQ(list->m_nCurSel, 24);
    EXPECT_EQ(list->m_nTopRow, 19);  // 24 - 10 / 2
    using namespace plat;
    const struct {
        const char* name;
        uint32_t key;
        int sel, top;
    } steps[] = {
        {"home", VK_HOME, 0, 0},       {"up at the top", VK_UP, 0, 0},     {"down", VK_DOWN, 1, 0},
        {"page down", VK_NEXT, 11, 2}, {"page up", VK_PRIOR, 1, 1},        {"end", VK_END, 29, 20},
        {"down at the end", VK_DOWN, 29, 20}, {"page down at the end", VK_NEXT, 29, 20},
        {"up", VK_UP, 28, 20},         {"page up", VK_PRIOR, 18, 18},
    };
    for (const auto& s : steps) {
        x.Key(*list, s.key);
        EXPECT_EQ(list->m_nCurSel, s.sel) << s.name;
        EXPECT_EQ(list->m_nTopRow, s.top) << s.name;
    }
    list->send(WM_MOUSEWHEEL, makeWParam(0, -120), 0);
    EXPECT_EQ(list->m_nCurSel, 19);
    list->send(WM_MOUSEWHEEL, makeWParam(0, 120), 0);
    list->send(WM_MOUSEWHEEL, makeWParam(0, 120), 0);
    EXPECT_EQ(list->m_nCurSel, 17);
    EXPECT_EQ(list->m_nTopRow, 17);
    // The pointer leaves: nothing stays selected; Down then selects the first row shown.
    list->send(WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(list->m_nCurSel, -1);
    x.Key(*list, VK_DOWN);
    EXPECT_EQ(list->m_nCurSel, 0);
    // A hover on the third row selects it; Enter tunes it and the list goes.
    list->m_nTopRow = 5;
    list->send(WM_MOUSEHOVER, 0, makeLParam(20, 2 * 40 + 5));
    EXPECT_EQ(list->m_nCurSel, 7);
    list->post(WM_KEYDOWN, VK_RETURN, 0);
    x.Pump();
    x.Pump();
    EXPECT_EQ(x.tv.calls, (std::vector<std::string>{"tune 8 Channel8", "store 8", "info 0"}));
    EXPECT_EQ(x.tv.gone, list);  // deleted itself
}

TEST(ChannelList, ClickAndDoubleClickTuneAndTheRowsPaintInTheMenuLook) {
    TVFixture x;
    for (int i = 1; i <= 4; ++i) x.tv.AddChannel(i * 10, -1, "", "Ch" + std::to_string(i));
    x.tv.current.m_nNumber = 30;  // no id: found by its number
    CChanList* list = OpenList(x);
    EXPECT_EQ(list->m_nCurSel, 2);
    EXPECT_EQ(list->clientRect().height(), 4 * 40);  // as high as its rows
    // The selected row in the menu style's selected look, the others in its normal look.
    const plat::Image pic = list->renderToImage();
    EXPECT_EQ(pic.colorAt(5, 2 * 40 + 20), plat::rgb(230, 160, 0));
    EXPECT_EQ(pic.colorAt(5, 0 * 40 + 20), plat::rgb(40, 40, 90));
    // A double click tunes the row under the pointer as Enter does.
    list->send(plat::WM_LBUTTONDBLCLK, 0, plat::makeLParam(30, 1 * 40 + 10));
    x.Pump();
    x.Pump();
    EXPECT_EQ(x.tv.calls, (std::vector<std::string>{"tune 20 ", "store 20", "info 0"}));
    EXPECT_EQ(x.tv.gone, list);
}

TEST(ChannelList, AnEmptyLineUpShowsNoRowsAndEnterOnlyCloses) {
    TVFixture x;
    x.tv.composes = true;
    CChanList* list = OpenList(x);
    EXPECT_EQ(list->m_nCurSel, -1);
    x.Key(*list, plat::VK_DOWN);
    EXPECT_EQ(list->m_nCurSel, -1);
    list->post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    x.Pump();
    x.Pump();
    EXPECT_TRUE(x.tv.calls.empty());
    EXPECT_EQ(x.tv.gone, list);
    // Over the video its picture went to the display and was cleared again.
    ASSERT_FALSE(x.tv.sink.calls.empty());
    EXPECT_EQ(x.tv.sink.calls.front(), "render Channels");
    EXPECT_EQ(x.tv.sink.calls.back(), "clear Channels");
}

// --- the channel caption -------------------------------------------------------------------

TEST(ChannelCaption, ShowsItsTextInWhiteForASecond) {
    TVFixture x;
    x.tv.composes = true;
    CTransBar cap(&x.tv);
    ASSERT_TRUE(cap.Create(x.tvWnd.handle()));
    cap.SetText("12 News");
    const Rect r = cap.clientRect();
    EXPECT_GT(r.width(), 30);
    EXPECT_GT(r.height(), 16);
    SkinSetTimer(cap, 10, 1000);
    cap.show(plat::SW_SHOWNA);
    x.Paint(cap);
    const plat::Image pic = cap.Render();
    bool white = false;
    for (int y = 0; y < pic.height() && !white; ++y)
        for (int xx = 0; xx < pic.width() && !white; ++xx) white = pic.colorAt(xx, y) == plat::rgb(255, 255, 255);
    EXPECT_TRUE(white);
    EXPECT_EQ(x.tv.sink.calls.front(), "render Channel");
    x.timers.Advance(999);
    EXPECT_TRUE(cap.isVisible());
    x.timers.Advance(1);
    x.Pump();
    EXPECT_FALSE(cap.exists());
    EXPECT_EQ(x.tv.sink.calls.back(), "clear Channel");
}

// --- the transport bar -------------------------------------------------------------------------

TEST(TransportBar, RecordExpandsItsVariables) {
    CBarDataProvider rec;
    rec.m_sCurTime = "20:15:30";
    rec.m_sStartTime = "19:45";
    rec.m_sEndTime = "20:16";
    rec.m_nPlayStatus = 2;
    rec.m_nBarTotal = 1860;
    rec.m_nBarCurrent = 1770;
    EXPECT_EQ(rec.FormatText("[%starttime%] - [%curtime%] - [%endtime%]", 0), "19:45 - 20:15:30 - 20:16");
    EXPECT_EQ(rec.FormatText("[%playstatus%] [%barcurrent%]/[%bartotal%][%nl%]", 0), "2 1770/1860\r\n");
    EXPECT_EQ(rec.FormatText("no variables", 0), "no variables");
    rec.m_sStartTime.clear();
    EXPECT_EQ(rec.FormatText("{from [%starttime%] }to [%endtime%]", 0), "to 20:16");
}

TEST(TransportBar, MarkerAndSeekTargets) {
    const int64_t s = 10'000'000;
    EXPECT_EQ(CProgBar::MarkerOffset(300, 0, 100 * s, 50 * s), 150);
    EXPECT_EQ(CProgBar::MarkerOffset(300, 0, 0, 0), 0);          // empty buffer
    EXPECT_EQ(CProgBar::MarkerOffset(300, 10 * s, 5 * s, 7 * s), 0);  // latest before earliest
    EXPECT_EQ(CProgBar::MarkerOffset(300, 10 * s, 70 * s, 10 * s), 0);  // at the very start
    const Rect track{100, 10, 400, 20};
    EXPECT_EQ(CProgBar::SeekTarget(250, track, 0, 60 * s), 30 * s);
    EXPECT_EQ(CProgBar::SeekTarget(500, track, 0, 60 * s), 60 * s);  // beyond latest: latest
    EXPECT_EQ(CProgBar::SeekTarget(250, Rect{100, 10, 100, 20}, 5 * s, 60 * s), 5 * s);  // no width
}

TEST(TransportBar, ClockTextsAndMarkerForATimeshiftState) {
    BarFixture x;
    const int64_t s = 10'000'000;
    // 31 minutes in the buffer, playing 90 seconds behind live.
    x.control->earliest = 1000 * s;
    x.control->latest = x.control->earliest + 1860 * s;
    x.control->current = x.control->latest - 90 * s;
    const GuideTime now = GuideTimeFromFields(2026, 3, 14, 20, 16, 0);
    SetGuideNowForTesting(now);
    CProgBar bar(&x.tv);
    plat::Size size;
    bar.CalcSize(size, &x.tvWnd);
    ASSERT_EQ(bar.m_arrBtnCmds.size(), 6u);
    EXPECT_EQ(bar.m_arrBtnCmds[0], "_play_");
    EXPECT_FALSE(bar.m_rcTrack.isEmpty());
    plat::CreateParams cp;
    cp.className = "NuvadexProgBar";
    cp.style = plat::WS_POPUP;
    cp.rect = Rect::fromSize(0, 720 - size.cy, size.cx, size.cy);
    cp.parent = x.tvWnd.handle();
    ASSERT_TRUE(bar.create(cp));
    bar.m_bFading = true;
    bar.Show(10000, kIconBack, false);
    EXPECT_EQ(bar.m_rec.m_sEndTime, FormatShortTime(now));
    EXPECT_EQ(bar.m_rec.m_sStartTime, FormatShortTime(now - 1860));
    EXPECT_EQ(bar.m_rec.m_sCurTime, FormatLongTime(now - 90));
    EXPECT_EQ(bar.m_rec.m_nBarTotal, 1860);
    EXPECT_EQ(bar.m_rec.m_nBarCurrent, 1770);
    EXPECT_EQ(bar.m_rec.m_nPlayStatus, 3);
    EXPECT_EQ(bar.m_nMarkerX, bar.m_rcTrack.width() * 1770 / 1860);
    EXPECT_EQ(bar.m_nAlpha, 64);  // fading in
    // The bar stands where the design lays its panel out over the TV view.
    ASSERT_FALSE(bar.m_rcPanel.isEmpty());
    const Rect tv = x.tvWnd.windowRect();
    EXPECT_EQ(bar.windowRect(), bar.m_rcPanel.offset(tv.left, tv.top));
    // The moving label is as wide as its time in the label's own font.
    {
        _CTextStyle& label = x.f.FindView("_tvview_")->FindPanel("tvProgPanel")->m_texts[2];
        plat::Canvas dc(1, 1);
        (void)label.CreateFont(dc);
        EXPECT_GE(label.m_rcItem.width(), dc.textExtent(bar.m_rec.m_sCurTime).cx);
    }
    // The skip icon turns back into play at the next second; the fade ends.
    x.timers.Advance(1000);
    EXPECT_EQ(bar.m_nIcon, kIconPlay);
    EXPECT_FALSE(bar.m_bFading);
    SetGuideNowForTesting(0);
}

TEST(TransportBar, ButtonsKeysTrackAndTheCountdown) {
    BarFixture x;
    const int64_t s = 10'000'000;
    x.control->earliest = 0;
    x.control->latest = 600 * s;
    x.control->current = 300 * s;
    CProgBar bar(&x.tv);
    plat::Size size;
    bar.CalcSize(size, &x.tvWnd);
    plat::CreateParams cp;
    cp.className = "NuvadexProgBar";
    cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
    cp.rect = Rect::fromSize(0, 720 - size.cy, size.cx, size.cy);
    cp.parent = x.tvWnd.handle();
    ASSERT_TRUE(bar.create(cp));
    bar.Show(10000, kIconPaused, false);
    // Clicks on the buttons run their commands through the TV view.
    for (const Rect& r : bar.m_arrBtnRects) {
        bar.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(r.left + 2, r.top + 2));
        bar.send(plat::WM_LBUTTONUP, 0, plat::makeLParam(r.left + 2, r.top + 2));
    }
    EXPECT_EQ(x.tv.calls, (std::vector<std::string>{"playpause", "live", "back", "forward", "up", "down"}));
    // Keys: Left down to no selection, Enter then does nothing; Right moves on.
    x.tv.calls.clear();
    bar.m_nSel = 0;
    x.Key(bar, plat::VK_LEFT);
    EXPECT_EQ(bar.m_nSel, -1);
    x.Key(bar, plat::VK_RETURN);
    EXPECT_TRUE(x.tv.calls.empty());
    x.Key(bar, plat::VK_RIGHT);
    x.Key(bar, plat::VK_RIGHT);
    x.Key(bar, plat::VK_RETURN);
    EXPECT_EQ(x.tv.calls, std::vector<std::string>{"live"});
    // The track: live TV seeks in the timeshift buffer, a file through its own position.
    const Rect t = bar.m_rcTrack;
    bar.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(t.left + t.width() / 4, t.top + t.height() / 2));
    ASSERT_EQ(x.control->seeks.size(), 1u);
    EXPECT_EQ(x.control->seeks[0].first, ztvctrl_id::kSetTimeshiftPosition);
    EXPECT_EQ(x.control->seeks[0].second, 600 * s * (t.width() / 4) / t.width());
    x.tv.file = true;
    bar.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(t.left, t.top + 1));
    ASSERT_EQ(x.control->seeks.size(), 2u);
    EXPECT_EQ(x.control->seeks[1], std::make_pair(ztvctrl_id::kSetFilePosition, int64_t(0)));
    // A failing control: no seek, the countdown starts again all the same.
    x.control->failing = true;
    x.timers.Advance(4000);
    EXPECT_EQ(bar.m_nRemain, 6000);
    bar.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(t.left + 5, t.top + 1));
    EXPECT_EQ(x.control->seeks.size(), 2u);
    EXPECT_EQ(bar.m_nRemain, 10000);
    EXPECT_EQ(bar.m_nIcon, kIconPaused);  // paused stays
    // Ten seconds later it hides and closes.
    x.timers.Advance(9000);
    EXPECT_TRUE(bar.exists());
    x.timers.Advance(1000);
    EXPECT_FALSE(bar.isVisible());
    x.Pump();
    EXPECT_FALSE(bar.exists());
}

TEST(TransportBar, WithoutFadeItShowsAtOnceAndKeepOpenStopsTheCountdown) {
    BarFixture x;
    plat::appProfile().writeInt("Settings", "UseFade", 0);
    CProgBar bar(&x.tv);
    plat::Size size;
    bar.CalcSize(size, &x.tvWnd);
    plat::CreateParams cp;
    cp.className = "NuvadexProgBar";
    cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
    cp.rect = Rect::fromSize(0, 600, size.cx, size.cy);
    cp.parent = x.tvWnd.handle();
    ASSERT_TRUE(bar.create(cp));
    bar.Show(10000, kIconPlay, true);
    EXPECT_EQ(bar.m_nAlpha, 255);
    EXPECT_FALSE(bar.m_bFading);
    x.timers.Advance(30000);
    EXPECT_TRUE(bar.exists());
    EXPECT_EQ(bar.m_nRemain, 10000);
    plat::appProfile().writeInt("Settings", "UseFade", 1);
}

// Without the UI manager the bar draws its plain picture: the view's width, the height
// from its text size, the current position in white.
TEST(TransportBar, PlainDrawingWithoutTheUIManager) {
    BarFixture x;
    x.tv.uiMgr = false;
    x.control->latest = 600 * 10'000'000LL;
    CProgBar bar(&x.tv);
    plat::Size size;
    bar.CalcSize(size, &x.tvWnd);
    EXPECT_EQ(size.cx, 1280);
    EXPECT_EQ(size.cy, 22 * 92 / 22);
    EXPECT_TRUE(bar.m_arrBtnCmds.empty());
}

// The shell's program installs its pictures at start-up: the bar's state icon is the
// program's icon resource in the size that follows the TV view's width, the plain drawing
// shows that icon's pixels monochrome in the caption colour, and the bar picture's height
// is the resource's. Without the program the bar draws plain icons of its own.
TEST(TransportBar, StateIconsAreTheProgramsOwnPictures) {
    BarFixture x;
    x.tv.uiMgr = false;
    x.control->latest = 600 * 10'000'000LL;
    x.control->current = 300 * 10'000'000LL;
    const _CBasicPanelStyle& look = *x.PopMenu()->m_cellTypes[0];
    const plat::Color fill = look.m_clrStart, caption = look.m_texts[0].m_clrText;
    auto showBar = [&](CProgBar& bar) {
        plat::Size size;
        bar.CalcSize(size, &x.tvWnd);
        plat::CreateParams cp;
        cp.className = "NuvadexProgBar";
        cp.style = plat::WS_POPUP;
        cp.rect = Rect::fromSize(0, 720 - size.cy, size.cx, size.cy);
        cp.parent = x.tvWnd.handle();
        return bar.create(cp);
    };
    const int iconSize = std::min(1280 / 30, 22) * 32 / 22;
    {
        CKetTVPVRApp app;
        CProgBar bar(&x.tv);
        ASSERT_FALSE(bar.m_imgBar.isNull());
        EXPECT_EQ(bar.m_imgBar.height(), CKetTVPVRApp::LoadBitmapResource(kBarBitmap).height());
        ASSERT_TRUE(showBar(bar));
        for (int id : {kIconPaused, kIconBack, kIconForward, kIconPlay}) {
            SCOPED_TRACE(id);
            bar.Show(10000, id, false);
            const plat::Image want = CKetTVPVRApp::LoadIconResource(id, iconSize);
            ASSERT_FALSE(want.isNull());
            ASSERT_EQ(bar.m_hStateIcon.width(), iconSize);
            int differing = 0;
            for (int yy = 0; yy < iconSize; ++yy)
                for (int xx = 0; xx < iconSize; ++xx) differing += bar.m_hStateIcon.argbAt(xx, yy) != want.argbAt(xx, yy);
            EXPECT_EQ(differing, 0);
            // The plain picture: the resource's glyph in the caption colour over the bar's
            // fill, its shadow left out.
            const Rect at = bar.m_rcStateIcon;
            ASSERT_FALSE(at.isEmpty());
            const plat::Image mono = CProgBar::MonochromeIcon(want.scaled(at.width(), at.height(), true), caption);
            int glyph = 0, ground = 0, wrong = 0;
            for (int yy = 0; yy < at.height(); ++yy)
                for (int xx = 0; xx < at.width(); ++xx) {
                    const uint32_t a = mono.argbAt(xx, yy) >> 24;
                    const plat::Color got = bar.Picture().colorAt(at.left + xx, at.top + yy);
                    if (a == 255) glyph++, wrong += got != caption;
                    if (a == 0) ground++, wrong += got != fill;
                }
            EXPECT_GT(glyph, at.width());
            EXPECT_GT(ground, at.width());
            EXPECT_EQ(wrong, 0);
        }
        // The skip icon turns back into the play icon at the next second, from the resources too.
        bar.Show(10000, kIconBack, false);
        x.timers.Advance(1000);
        EXPECT_EQ(bar.m_nIcon, kIconPlay);
        EXPECT_EQ(bar.m_hStateIcon.argbAt(iconSize / 2, iconSize / 2),
                  CKetTVPVRApp::LoadIconResource(kIconPlay, iconSize).argbAt(iconSize / 2, iconSize / 2));
        // 159 is kept but the program has no picture of it: no icon is drawn.
        bar.Show(10000, kIconKept, false);
        EXPECT_TRUE(bar.m_hStateIcon.isNull());
        EXPECT_TRUE(bar.m_rcStateIcon.isEmpty());
        x.timers.Advance(1000);
        EXPECT_EQ(bar.m_nIcon, kIconKept);
    }
    // Without the program's loaders: the bar's own plain icons and a bar 20 pixels high,
    // said once in the log.
    EXPECT_EQ(GetProgramResources().icon, nullptr);
    const auto noLoader = [&x] {
        return std::count_if(x.f.m_designLog.begin(), x.f.m_designLog.end(), [](const std::string& l) {
            return l.find("no loader of the program's pictures") != std::string::npos;
        });
    };
    CProgBar bar(&x.tv);
    EXPECT_TRUE(bar.m_imgBar.isNull());
    ASSERT_TRUE(showBar(bar));
    bar.Show(10000, kIconPaused, false);
    ASSERT_FALSE(bar.m_hStateIcon.isNull());
    EXPECT_FALSE(bar.m_rcStateIcon.isEmpty());
    EXPECT_TRUE(LoadStateIcon(kIconKept, 32).isNull());
    x.timers.Advance(1000);
    EXPECT_EQ(noLoader(), 1);
}

}  // namespace

namespace {

// The frame's entry points over its TV view: the bar at the view's bottom across its width,
// the list centred with the line-up's rows, the caption centred at the offset given.
TEST(FrameOverTV, ShowsTheBarTheListAndTheCaption) {
    TVFixture x;
    x.f.m_pTVView = std::make_unique<CTVView>();
    CTVView& view = *x.f.m_pTVView;
    ASSERT_TRUE(view.CreateWnd(x.f.handle(), Rect::fromSize(0, 0, 1280, 720)));
    plat::Window::fromHandle(view.m_hWnd)->show(plat::SW_SHOW);
    for (int i = 1; i <= 12; ++i) {
        auto t = std::make_unique<CChannelTrans>();
        t->m_Channel.m_nNumber = i;
        t->m_Channel.m_sId = "Channel" + std::to_string(i);
        t->m_Channel.m_sDesc = "Name";
        view.m_arChannels.push_back(std::move(t));
    }
    view.m_curChannel.m_nNumber = 3;
    x.f.ShowProgBar(kIconPaused);
    x.Pump();
    x.f.ShowChannelList();
    x.Pump();
    view.ShowCaption("3 Name", view.m_hWnd, 40);
    x.Pump();
    // The three windows among the process's windows owned by the view.
    CProgBar* bar = nullptr;
    CChanList* list = nullptr;
    CTransBar* cap = nullptr;
    for (plat::WindowHandle h = 1; h < (1 << 20) && !(bar && list && cap); ++h) {
        plat::Window* w = plat::Window::fromHandle(h);
        if (!w || w->parent() != view.m_hWnd) continue;
        if (auto* b = dynamic_cast<CProgBar*>(w)) bar = b;
        if (auto* l = dynamic_cast<CChanList*>(w)) list = l;
        if (auto* c = dynamic_cast<CTransBar*>(w)) cap = c;
    }
    ASSERT_TRUE(bar && list && cap);
    EXPECT_EQ(bar->windowRect().bottom, 720);
    EXPECT_EQ(bar->windowRect().width(), 1280);
    EXPECT_EQ(bar->m_nIcon, kIconPaused);
    EXPECT_EQ(list->clientRect().height(), 10 * list->m_nRowHeight);
    EXPECT_EQ(list->m_nCurSel, 2);
    EXPECT_EQ(cap->windowRect().top, 40);
    EXPECT_EQ(cap->Text(), "3 Name");
    // Enter on the list tunes through the view's line-up.
    x.Key(*list, plat::VK_DOWN);
    list->post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    x.Pump();
    x.Pump();
    EXPECT_EQ(view.m_nCurChannel, 4);
    EXPECT_EQ(view.m_curChannel.m_sId, "Channel4");
    x.f.m_pTVView.reset();
}

}  // namespace
