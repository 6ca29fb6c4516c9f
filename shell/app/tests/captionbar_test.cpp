#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/app.h"
#include "app/barbuttons.h"
#include "app/mainframe.h"
#include "skin/videoholder.h"
#include "plat/com/variant.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/messages.h"
#include "plat/registry/profile.h"
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

namespace {

using plat::Rect;

TEST(CaptionBar, HitZones) {
    const Rect W{100, 100, 600, 500};  // right and bottom are taken at 598 and 498
    struct Case {
        int x, y, zone;
    };
    for (const Case c : {Case{101, 101, kHitTopLeft}, Case{597, 497, kHitBottomRight},
                         Case{101, 497, kHitBottomLeft}, Case{597, 101, kHitTopRight},
                         Case{101, 300, kHitLeft}, Case{596, 300, kHitRight}, Case{300, 102, kHitTop},
                         Case{300, 496, kHitBottom}, Case{300, 494, kHitClient}, Case{300, 300, kHitClient}})
        EXPECT_EQ(HitZone(W, c.x, c.y, false, false), c.zone) << c.x << "," << c.y;
    EXPECT_EQ(HitZone(W, 101, 101, true, false), kHitNowhere);  // maximised
    EXPECT_EQ(HitZone(W, 300, 300, false, true), kHitNowhere);  // on a button
}

TEST(CaptionBar, DragMovesEdgesAndKeeps301) {
    const Rect W{100, 100, 600, 500};
    EXPECT_EQ(ApplyDrag(W, kHitClient, 10, -5), Rect(110, 95, 610, 495));
    EXPECT_EQ(ApplyDrag(W, kHitLeft, 20, 30), Rect(120, 100, 600, 500));
    EXPECT_EQ(ApplyDrag(W, kHitBottomRight, -10, 7), Rect(100, 100, 590, 507));
    EXPECT_EQ(ApplyDrag(W, kHitRight, -199, 0), Rect(100, 100, 401, 500));
    EXPECT_EQ(ApplyDrag(W, kHitRight, -200, 0), W);   // 300 wide: refused
    EXPECT_EQ(ApplyDrag(W, kHitTopLeft, -5, 100), W); // 299 high: the whole step refused
}

TEST(CaptionBar, ButtonsHitClickHotAndGrey) {
    CBarButtons bar;
    plat::Image pic(10, 10);
    {
        plat::Canvas dc(pic);
        dc.fillRect({0, 0, 10, 10}, plat::rgb(200, 0, 0));
    }
    bar.Add(pic, 801, {0, 0, 10, 10}, "Maximize", 0, 1);
    bar.Add(pic, 802, {0, 0, 10, 10}, "Restore", 0, 1);
    bar.Add(pic, 120, {20, 0, 30, 10}, "Play", 6, 11, false);
    EXPECT_EQ(bar.HitTest(5, 5, false), 0);
    EXPECT_EQ(bar.HitTest(5, 5, true), 1);
    EXPECT_EQ(bar.HitTest(50, 5, false), -1);
    std::vector<int> sent;
    auto send = [&](int id) { sent.push_back(id); };
    EXPECT_TRUE(bar.Click(25, 5, send));  // on a disabled button: taken, nothing sent
    EXPECT_TRUE(bar.Click(5, 5, send));   // list order, no maximise rule
    EXPECT_FALSE(bar.Click(50, 5, send));
    EXPECT_EQ(sent, std::vector<int>{801});

    plat::Image surface(40, 12);
    plat::Canvas dc(surface);
    bar.m_clrBack = plat::rgb(240, 240, 250);
    bar.TrackHot(dc, 5, 5, false);
    EXPECT_EQ(bar.m_nHot, 0);
    EXPECT_EQ(dc.pixel(5, 5), plat::rgb(190, 0, 0));  // hot: 0.95 of the picture
    bar.TrackHot(dc, 25, 5, false);
    EXPECT_EQ(bar.m_nHot, -1);  // a disabled button is never hot
    EXPECT_EQ(dc.pixel(5, 5), plat::rgb(200, 0, 0));  // drawn normal again
    bar.SetButtonEnabled(120, false, &dc);
    const plat::Color grey = dc.pixel(25, 5);
    EXPECT_EQ(plat::redOf(grey), plat::greenOf(grey));
    EXPECT_EQ(plat::greenOf(grey), plat::blueOf(grey));
    bar.SetButtonRect(999, 1, 2, 3, 4);  // unknown: ignored
    EXPECT_EQ(bar.FindButton(999), -1);
}

TEST(CaptionBar, DefaultButtonsHaveTheirPictures) {
    CBarButtons bar;
    bar.CreateDefault();
    ASSERT_EQ(bar.m_buttons.size(), 17u);
    for (const auto& b : bar.m_buttons) EXPECT_FALSE(b->m_picture.isNull()) << b->m_nId;
    EXPECT_EQ(bar.m_buttons[3]->m_sTip, "Full Screen Mode");
}

class ScriptedPlayer : public plat::Dispatch {
public:
    int state = 0;
    plat::HResult invoke(plat::DispId id, plat::InvokeKind, std::span<plat::Variant>,
                         plat::Variant* result) override {
        if (id == 20 && result) *result = plat::Variant(state);
        return 0;
    }
};

class Provider : public CDataProvider {
public:
    int rows = 0, playing = -1;
    int GetDataCount(int) override { return rows; }
    int FindPlayingIndex() override { return playing; }
};

TEST(CaptionBar, EnabledStates) {
    CKetTVPVRApp app;
    CMainFrame f;
    f.onMessage(plat::WM_CREATE, {});
    f.onMessage(plat::WM_DESTROY, {});
    plat::CreateParams cp;
    cp.className = "NuvadexTestFrame";
    cp.style = plat::WS_POPUP;
    cp.rect = {0, 0, 400, 300};
    ASSERT_TRUE(f.create(cp));
    f.show(plat::SW_SHOW);

    // Nothing shows: the now-playing file and the music list decide.
    f.m_pMusicView = std::make_unique<CMusicView>();
    auto music = std::make_unique<Provider>();
    Provider* mp = music.get();
    f.m_pMusicProvider = std::move(music);
    mp->rows = 3;
    EXPECT_FALSE(f.IsCaptionButtonEnabled(183));
    EXPECT_FALSE(f.IsCaptionButtonEnabled(173));  // view kind 0
    f.m_pMusicView->m_sCurFile = "a.mp3";
    mp->playing = 0;
    EXPECT_FALSE(f.IsCaptionButtonEnabled(188));  // the first track
    EXPECT_TRUE(f.IsCaptionButtonEnabled(189));
    mp->playing = 2;
    EXPECT_TRUE(f.IsCaptionButtonEnabled(188));
    EXPECT_FALSE(f.IsCaptionButtonEnabled(189));  // the last track
    EXPECT_TRUE(f.IsCaptionButtonEnabled(120));
    EXPECT_FALSE(f.IsCaptionButtonEnabled(185));
    EXPECT_FALSE(f.IsCaptionButtonEnabled(4711));

    // The player shows in its holder: its state decides.
    CVideoHolder holder;
    cp.className = "NuvadexTestHolder";
    cp.style = plat::WS_CHILD | plat::WS_VISIBLE;
    cp.parent = f.handle();
    ASSERT_TRUE(holder.create(cp));
    f.m_pVideoHolder = &holder;
    auto* player = new ScriptedPlayer;
    f.m_player = plat::DispatchRef(player);
    struct Row {
        int state;
        bool play, pause, stop, fwd;
    };
    for (const Row r : {Row{0, false, true, true, true}, Row{1, true, true, true, false},
                        Row{2, true, false, false, false}, Row{4 | 2, true, false, false, false}}) {
        player->state = r.state;
        EXPECT_EQ(f.IsCaptionButtonEnabled(120), r.play) << r.state;
        EXPECT_EQ(f.IsCaptionButtonEnabled(183), r.pause) << r.state;
        EXPECT_EQ(f.IsCaptionButtonEnabled(184), r.stop) << r.state;
        EXPECT_EQ(f.IsCaptionButtonEnabled(187), r.fwd) << r.state;
        EXPECT_TRUE(f.IsCaptionButtonEnabled(188));
    }
    EXPECT_FALSE(f.IsCaptionButtonEnabled(210));  // a video holder exists
    f.m_bPlayerWindowed = true;
    f.m_nViewId = 5;
    EXPECT_FALSE(f.IsCaptionButtonEnabled(173));
    EXPECT_TRUE(f.IsCaptionButtonEnabled(211));

    // TV with a TV control shows: the TV play mode decides.
    f.m_pTVView = std::make_unique<CTVView>();
    f.m_pTVView->m_hWnd = f.handle();
    f.m_pTVView->m_bHasTVControl = true;
    f.m_nTVPlayMode = 0;
    EXPECT_TRUE(f.IsCaptionButtonEnabled(185));
    EXPECT_FALSE(f.IsCaptionButtonEnabled(183));
    f.m_pTVView->m_bTimeshift = true;
    EXPECT_TRUE(f.IsCaptionButtonEnabled(183));
    f.m_nLastTVState = 4;
    EXPECT_TRUE(f.IsCaptionButtonEnabled(120));
    f.m_pVideoHolder = nullptr;
}

TEST(CaptionBar, CaptionBandAndRegion) {
    CKetTVPVRApp app;
    app.LoadBitmaps();
    app.m_clrWindowBack = plat::rgb(240, 240, 250);
    app.m_barButtons.CreateDefault();
    CMainFrame f;
    const Rect W{0, 0, 500, 300}, client{9, 32, 490, 291};
    for (bool maximized : {false, true}) {
        plat::Image band(500, 300);
        plat::Canvas dc(band);
        dc.fillRect(W, plat::rgb(1, 2, 3));
        f.PaintCaption(dc, W, client, maximized);
        EXPECT_EQ(dc.pixel(0, 0) == plat::rgb(1, 2, 3), !maximized) << maximized;  // rounded corner
        EXPECT_EQ(dc.pixel(100, 300 - 1) == plat::rgb(1, 2, 3), false) << maximized;
        EXPECT_EQ(dc.pixel(200, 150), plat::rgb(1, 2, 3));  // the client is left alone
    }
}

}  // namespace

namespace {

TEST(FrameVideoArea, TvViewBorderShrinksTheVideoRect) {
    CKetTVPVRApp app;
    CMainFrame f;
    auto tv = std::make_unique<_CViewPanel>();
    tv->m_sModule = "_tvview_";
    tv->m_mainPanels.resize(1);
    tv->m_mainPanels[0].m_cellTypes.push_back(std::make_unique<_CBasicPanelStyle>());
    tv->m_mainPanels[0].m_cellTypes.push_back(std::make_unique<_CBasicPanelStyle>());
    tv->m_mainPanels[0].m_cellTypes[0]->m_nBorderSize = 2;  // the second has none: the first's
    tv->m_tvPanel.m_rcItem = {100, 100, 500, 400};
    f.m_pCurrentView = tv.get();
    f.m_arViews.push_back(std::move(tv));
    struct Case {
        bool windowMode;
        int height;
        Rect rc;
    };
    for (const Case c : {Case{true, 1200, {108, 108, 492, 392}}, Case{true, 500, {104, 104, 496, 396}},
                         Case{false, 1080, {104, 104, 496, 396}}}) {
        app.m_bWindowMode = c.windowMode;
        f.m_rcClient = {0, 0, 800, c.height};
        EXPECT_EQ(f.GetVideoRect(false), c.rc) << c.height;
    }
    f.m_arViews[0]->m_mainPanels[0].m_cellTypes[0]->m_nBorderSize = 0;
    app.m_bWindowMode = false;
    EXPECT_EQ(f.GetVideoRect(false), Rect(100, 100, 500, 400));  // no border in full screen
}

TEST(FrameVideoArea, WindowModeSizePlacesButtonsAndTooltips) {
    CKetTVPVRApp app;
    app.m_bWindowMode = true;
    app.m_barButtons.CreateDefault();
    CMainFrame f;
    f.onMessage(plat::WM_CREATE, {});
    f.onMessage(plat::WM_DESTROY, {});
    plat::CreateParams cp;
    cp.className = "NuvadexTestFrame";
    cp.style = plat::WS_POPUP;
    cp.rect = {0, 0, 1019, 773};
    ASSERT_TRUE(f.create(cp));
    f.OnSize(0, 1019, 773);
    ASSERT_EQ(f.m_tooltips.size(), 17u);
    EXPECT_EQ(f.m_tooltips.front().nId, 1);
    const CBarButton& close = *app.m_barButtons.m_buttons[static_cast<size_t>(app.m_barButtons.FindButton(803))];
    EXPECT_EQ(close.m_rc, Rect(991, 9, 1007, 24));
    EXPECT_EQ(f.m_tooltips[16].rc, Rect(983, -23, 999, -8));
    EXPECT_EQ(f.m_tooltips[16].sText, "Close");
    const CBarButton& play = *app.m_barButtons.m_buttons[static_cast<size_t>(app.m_barButtons.FindButton(120))];
    EXPECT_EQ(play.m_rc, Rect::fromSize(9 + (1000 - 345) / 2 + 165, 4, 26, 26));
}

}  // namespace

namespace {

// The window-mode frame with its window: the band's size, its painting, a click on one of
// its buttons, and back to full screen.
TEST(FrameNonClient, WindowModeBandPaintsClicksAndGoesFullScreen) {
    CKetTVPVRApp app;
    app.LoadBitmaps();
    app.m_clrWindowBack = plat::rgb(240, 240, 250);
    app.m_clrWindowBorder = plat::rgb(214, 234, 255);
    app.m_barButtons.CreateDefault();
    app.m_bWindowMode = true;
    app.m_rcFrame = {0, 0, 640, 360};
    app.m_rcLastWindow = {40, 30, 540, 330};
    plat::Profile& profile = plat::appProfile();
    profile.writeInt("Settings", "FullHideTaskbar", 1);
    profile.writeInt("Settings", "WinHideTaskbar", 1);
    CMainFrame f;
    f.onMessage(plat::WM_CREATE, {});
    f.onMessage(plat::WM_DESTROY, {});
    plat::CreateParams cp;
    cp.className = "NuvadexTestFrame";
    cp.title = "frame-nc-probe";
    cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
    cp.rect = app.m_rcLastWindow;
    ASSERT_TRUE(f.create(cp));
    EXPECT_EQ(f.clientInsets(), Rect(9, 32, 10, 9));
    EXPECT_EQ(f.clientRect(), Rect(0, 0, 481, 259));
    EXPECT_EQ(f.clientToScreen({0, 0}), plat::Point(49, 62));
    QWidget* wd = f.widget();
    ASSERT_NE(wd, nullptr);
    const QImage shot = wd->grab().toImage();
    EXPECT_EQ(shot.pixelColor(250, 2), QColor(240, 240, 250));  // the caption's fill
    EXPECT_EQ(shot.pixelColor(250, 295), QColor(240, 240, 250));  // the bottom border
    EXPECT_TRUE(f.hasRegion());                                  // rounded
    // The "Full Screen" button (190) of the strip, clicked in the band.
    const CBarButton& full = *app.m_barButtons.m_buttons[static_cast<size_t>(app.m_barButtons.FindButton(190))];
    ASSERT_FALSE(full.m_rc.isEmpty());
    const plat::Point at{40 + full.m_rc.left + 3, 30 + full.m_rc.top + 3};
    f.send(plat::WM_NCLBUTTONDOWN, plat::HTCAPTION, plat::makeLParam(at.x, at.y));
    EXPECT_FALSE(app.m_bWindowMode);
    EXPECT_EQ(f.windowRect(), Rect(0, 0, 640, 360));
    EXPECT_EQ(f.clientInsets(), Rect());
    EXPECT_FALSE(f.hasRegion());
    EXPECT_EQ(app.m_rcLastWindow, Rect(40, 30, 540, 330));
    // Full screen with hide taskbar: the frame asks for the desktop's full-screen state.
    EXPECT_TRUE(f.m_bTaskbarHidden);
    EXPECT_TRUE(f.fullScreenState());
    // Back in window mode the panels get their room again; the band returns.
    f.ToggleWindowMode();
    EXPECT_FALSE(f.m_bTaskbarHidden);
    EXPECT_FALSE(f.fullScreenState());
    EXPECT_EQ(f.clientInsets(), Rect(9, 32, 10, 9));
    EXPECT_EQ(f.windowRect(), Rect(40, 30, 540, 330));
    // A click outside the buttons is the default's (no compositor move here).
    EXPECT_EQ(f.send(plat::WM_NCLBUTTONDOWN, plat::HTCAPTION, plat::makeLParam(45, 35)), 0);
    EXPECT_TRUE(app.m_bWindowMode);
    profile.writeInt("Settings", "FullHideTaskbar", 0);
    profile.writeInt("Settings", "WinHideTaskbar", 0);
}

}  // namespace

#include "app/details.h"
#include "design/progparams.h"
#include "records/guidetime.h"
#include "shelltv/epgview.h"
#include "shelltv/tvsettings.h"
#include "skin/htpcmenu.h"

namespace {

// A window-mode frame at (100, 100, 600, 500) on the offscreen desktop.
struct WindowFrame {
    CKetTVPVRApp app;
    CMainFrame f;
    explicit WindowFrame(bool windowMode = true, Rect rc = {100, 100, 600, 500}) {
        app.m_barButtons.CreateDefault();
        app.m_bWindowMode = windowMode;
        app.m_rcFrame = rc;
        app.m_rcLastWindow = rc;
        f.onMessage(plat::WM_CREATE, {});
        f.onMessage(plat::WM_DESTROY, {});
        plat::CreateParams cp;
        cp.className = "NuvadexTestFrame";
        cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
        cp.rect = rc;
        EXPECT_TRUE(f.create(cp));
    }
    ~WindowFrame() { f.ShowPointer(true); }
    void MoveTo(int x, int y) { f.OnMouseMove(f.screenToClient({x, y})); }
};

// The pointer's shape follows the zone under it; a resize drag keeps its shape, WM_SIZING
// is taken while the frame drags, and the button coming up gives the arrow back.
TEST(FrameMouse, ResizePointersSizingAndTheShowCursorOption) {
    WindowFrame w;
    CMainFrame& f = w.f;
    struct Case {
        int x, y;
        plat::CursorShape shape;
    };
    using C = plat::CursorShape;
    for (const Case c : {Case{102, 300, C::SizeWE}, Case{595, 300, C::SizeWE}, Case{300, 103, C::SizeNS},
                         Case{300, 497, C::SizeNS}, Case{102, 102, C::SizeNWSE}, Case{596, 496, C::SizeNWSE},
                         Case{596, 102, C::SizeNESW}, Case{102, 496, C::SizeNESW}, Case{300, 300, C::Arrow}}) {
        w.MoveTo(c.x, c.y);
        EXPECT_EQ(f.cursorShape(), c.shape) << c.x << "," << c.y;
    }
    // Show cursor off: the pointer shows only over a resize zone and in the caption's band.
    w.app.m_bShowCursor = false;
    w.MoveTo(300, 300);
    EXPECT_FALSE(f.m_bPointerShown);
    w.MoveTo(102, 300);
    EXPECT_TRUE(f.m_bPointerShown);
    w.MoveTo(300, 300);
    w.MoveTo(300, 120);
    EXPECT_TRUE(f.m_bPointerShown);
    w.app.m_bShowCursor = true;

    // A drag of the right edge.
    Rect proposed{100, 100, 700, 500};
    EXPECT_EQ(f.send(plat::WM_SIZING, plat::WMSZ_RIGHT, reinterpret_cast<plat::LParam>(&proposed)), 0);
    f.OnLButtonDown(f.screenToClient({596, 300}));
    ASSERT_TRUE(f.m_bDragging);
    EXPECT_EQ(f.cursorShape(), C::SizeWE);
    EXPECT_EQ(f.send(plat::WM_SIZING, plat::WMSZ_RIGHT, reinterpret_cast<plat::LParam>(&proposed)), 1);
    w.MoveTo(586, 300);
    EXPECT_EQ(f.windowRect(), Rect(100, 100, 590, 500));
    EXPECT_EQ(f.cursorShape(), C::SizeWE);  // kept while dragging
    f.OnLButtonUp();
    EXPECT_FALSE(f.m_bDragging);
    EXPECT_EQ(f.cursorShape(), C::Arrow);

    // The pointer resting on a caption button shows its tooltip; elsewhere none shows.
    ASSERT_FALSE(f.m_tooltips.empty());
    const CMainFrame::CTooltip* close = nullptr;
    for (const auto& t : f.m_tooltips)
        if (t.sText == "Close") close = &t;
    ASSERT_NE(close, nullptr);
    const plat::Point c{(close->rc.left + close->rc.right) / 2, (close->rc.top + close->rc.bottom) / 2};
    f.send(plat::WM_MOUSEHOVER, 0, plat::makeLParam(c.x, c.y));
    EXPECT_EQ(plat::toolTipText(), "Close");
    f.send(plat::WM_MOUSEHOVER, 0, plat::makeLParam(200, 200));
    EXPECT_EQ(plat::toolTipText(), "");
}

// A menu style a menu window can show: one line measured with its look's text style.
void AddMenuLine(_CMenuStyle& s) {
    auto l = std::make_unique<_CMenuLine>();
    l->m_sText = "line";
    l->m_sFunction = "_mainview_";
    l->m_button.m_texts.emplace_back();
    s.m_lines.push_back(std::move(l));
}

// Full screen: a jitter of up to 10 pixels shows no menu; a larger move shows the hidden
// menu window under the pointer, its hover state reset.
TEST(FrameMouse, FullScreenMovesShowTheMenuUnderThePointer) {
    WindowFrame w(false, {0, 0, 400, 300});
    CMainFrame& f = w.f;
    _CMenuStyle bar;
    bar.m_rcItem = {0, 0, 100, 300};
    bar.m_bVisible = 1;
    AddMenuLine(bar);
    auto menu = std::make_unique<CHTPCMenu>();
    ASSERT_TRUE(menu->Create(f.handle(), &bar, false, false, false));
    menu->show(plat::SW_HIDE);
    menu->m_ptLast = {5, 5};
    CHTPCMenu* m = menu.get();
    f.m_viewMenus.push_back(std::move(menu));
    f.m_ptLastFullMouse = {200, 100};
    w.MoveTo(190, 110);  // 10 pixels each way: a jitter
    EXPECT_FALSE(m->isVisible());
    w.MoveTo(50, 100);
    EXPECT_TRUE(m->isVisible());
    EXPECT_EQ(m->m_ptLast, plat::Point(-1, -1));
    EXPECT_EQ(m->rectInParent(), Rect(0, 0, 100, 300));
    // Without the show-cursor option nothing shows.
    m->show(plat::SW_HIDE);
    w.app.m_bShowCursor = false;
    w.MoveTo(300, 250);
    w.MoveTo(20, 20);
    EXPECT_FALSE(m->isVisible());
    w.app.m_bShowCursor = true;
}

class Browser : public CWebProvider {
public:
    plat::Window* wnd = nullptr;
    plat::Window* GetBrowserWnd() override { return wnd; }
};

// "Show Menu" (211): a browser window open, or the guide with its grid window.
TEST(CaptionBar, ShowMenuFollowsTheBrowserAndTheGuide) {
    WindowFrame w(false, {0, 0, 400, 300});
    CMainFrame& f = w.f;
    EXPECT_FALSE(f.IsCaptionButtonEnabled(211));
    auto web = std::make_unique<Browser>();
    Browser* b = web.get();
    f.m_pWebProvider = std::move(web);
    EXPECT_FALSE(f.IsCaptionButtonEnabled(211));
    b->wnd = &f;
    EXPECT_TRUE(f.IsCaptionButtonEnabled(211));
    f.m_pWebProvider.reset();
    CEPGView grid;
    plat::CreateParams cp;
    cp.style = plat::WS_CHILD;
    cp.parent = f.handle();
    ASSERT_TRUE(grid.create(cp));
    f.m_pEPGView = &grid;
    f.m_nViewId = 2;
    EXPECT_TRUE(f.IsCaptionButtonEnabled(211));
    f.m_nViewId = 3;
    EXPECT_FALSE(f.IsCaptionButtonEnabled(211));
    f.m_pEPGView = nullptr;
}

class Rows : public CDataProvider {
public:
    explicit Rows(int n) : rows(n) {}
    int rows;
    int GetDataCount(int) override { return rows; }
};

// The focus goes to the window that owns input in the current view.
TEST(FrameFocus, RoutesByViewKind) {
    WindowFrame w(false, {0, 0, 400, 300});
    CMainFrame& f = w.f;
    _CMenuStyle mainMenu;
    mainMenu.m_rcItem = {0, 0, 100, 300};
    AddMenuLine(mainMenu);
    f.m_pMenuWnd = std::make_unique<CHTPCMenu>();
    ASSERT_TRUE(f.m_pMenuWnd->Create(f.handle(), &mainMenu, false, false, false));
    f.m_pMenuWnd->show(plat::SW_SHOWNA);
    plat::Window list;
    plat::CreateParams cp;
    cp.style = plat::WS_CHILD | plat::WS_VISIBLE;
    cp.parent = f.handle();
    cp.rect = {10, 10, 100, 100};
    ASSERT_TRUE(list.create(cp));
    f.m_pListWnd = &list;
    const plat::WindowHandle menu = f.m_pMenuWnd->handle(), lst = list.handle(), none = f.handle();
    struct Case {
        int kind;
        int rows;          // of the view's provider (-1: no provider)
        bool listEnabled;
        plat::WindowHandle focus;
    };
    const Case cases[] = {
        {0, -1, true, menu},  {1, -1, true, menu},   {4, 2, true, lst},   {4, 0, true, menu},
        {4, 2, false, none},  {8, 1, true, lst},     {9, -1, true, lst},  {9, -1, false, none},
        {10, 3, true, lst},   {10, 0, true, menu},   {10, 3, false, menu}, {12, -1, true, menu},
        {13, 2, true, lst},   {13, 2, false, menu},  {13, 0, true, menu}, {19, 5, true, none},
        {20, 1, true, lst},   {23, 0, false, menu},  {25, 1, true, lst},  {27, 1, true, lst},
        {31, 1, true, lst},   {32, 1, true, menu},   {77, 1, true, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " rows " << c.rows << " list " << c.listEnabled);
        f.m_nViewId = c.kind;
        list.enable(c.listEnabled);
        auto provider = [&]() -> std::unique_ptr<CDataProvider> {
            return c.rows < 0 ? nullptr : std::make_unique<Rows>(c.rows);
        };
        f.m_pEPGProvider = provider();
        f.m_pRecListProvider = provider();
        f.m_pMoviesProvider = provider();
        f.m_pMusicProvider = provider();
        f.m_pPhotoProvider = provider();
        f.m_pFilesProvider = provider();
        f.m_pCtrlProvider = provider();
        f.m_pGenProvider = provider();
        f.m_pVideoProvider = provider();
        f.setFocus();
        f.OnSetFocus(plat::kNoWindow);
        EXPECT_EQ(plat::getFocus(), c.focus);
    }
    // The input window that had the focus last gets it back, whatever the kind.
    f.m_nViewId = 19;
    list.enable(true);
    f.m_hLastInput = lst;
    f.setFocus();
    f.send(plat::WM_ACTIVATE, 0, 0);
    EXPECT_EQ(plat::getFocus(), lst);
    // A player opened without its holder yet: nothing moves.
    f.m_hLastInput = plat::kNoWindow;
    f.m_nViewId = 0;
    f.m_bPlayerOpen = true;
    f.setFocus();
    f.OnSetFocus(plat::kNoWindow);
    EXPECT_EQ(plat::getFocus(), none);
    f.m_pListWnd = nullptr;
}

// Command updates of the caption's commands set the command's and the button's state.
TEST(FrameFocus, CommandUpdatesAndRecordingNow) {
    WindowFrame w(false, {0, 0, 400, 300});
    CMainFrame& f = w.f;
    CCmdUI ui;
    EXPECT_FALSE(f.OnCmdMsg(4711, CN_UPDATE_COMMAND_UI, &ui));
    EXPECT_FALSE(f.OnCmdMsg(190, CN_COMMAND, &ui));
    f.m_nViewId = 0;
    EXPECT_TRUE(f.OnCmdMsg(173, CN_UPDATE_COMMAND_UI, &ui));
    EXPECT_FALSE(ui.m_bEnabled);  // the main view
    const CBarButton& main = *w.app.m_barButtons.m_buttons[static_cast<size_t>(w.app.m_barButtons.FindButton(173))];
    EXPECT_FALSE(main.m_bEnabled);
    f.m_nViewId = 7;
    f.UpdateCaptionCommands();
    EXPECT_TRUE(main.m_bEnabled);
    EXPECT_TRUE(f.OnCmdMsg(190, CN_UPDATE_COMMAND_UI, &ui));
    EXPECT_TRUE(ui.m_bEnabled);

    // A schedule counts from its start to its end, both included.
    SetGuideNowForTesting(100000);
    EXPECT_FALSE(f.IsRecordingNow());
    CRecItem s;
    s.m_start = 90000;
    s.m_end = 100000;
    f.m_arTunerSchedules[9].push_back(s);
    EXPECT_TRUE(f.IsRecordingNow());
    f.m_arTunerSchedules[9][0].m_end = 99999;
    EXPECT_FALSE(f.IsRecordingNow());
    f.m_arTunerSchedules[3].push_back(s);
    f.m_arTunerSchedules[3][0].m_start = 100000;
    f.m_arTunerSchedules[3][0].m_end = 110000;
    EXPECT_TRUE(f.IsRecordingNow());
    SetGuideNowForTesting(0);
}

// Command 136: the TV settings popup opens only over the TV view or the TV gallery, and only
// for a view that holds a control and tuner settings (the page with a real control is in the
// TV settings page's own tests).
TEST(FrameFocus, TvSettingsPopup) {
    WindowFrame w(false, {0, 0, 1000, 800});
    CMainFrame& f = w.f;
    f.send(plat::WM_COMMAND, ID_TV_SETTINGS, 0);
    EXPECT_FALSE(f.m_pTVSettings);
    // A TV view window without a control has nothing to set.
    f.m_pTVView = std::make_unique<CTVView>();
    f.m_pTVView->m_hWnd = f.handle();
    f.send(plat::WM_COMMAND, ID_TV_SETTINGS, 0);
    EXPECT_FALSE(f.m_pTVSettings);
    // The gallery without a TV view.
    f.m_pTVView.reset();
    _CViewPanel gallery;
    gallery.m_sId = "_tvgallery_";
    f.m_pCurrentView = &gallery;
    f.setFocus();
    f.ShowTVSettings();
    EXPECT_FALSE(f.m_pTVSettings);
    f.m_pCurrentView = nullptr;
}

// A view's menu windows paint its menu bars' styles: when the design's views go (a design read
// again, the frame's close) the windows go first, so nothing reads a freed style afterwards.
TEST(FrameWindowMode, ViewMenusGoWithTheViewsTheyPaint) {
    WindowFrame w(false, {0, 0, 400, 300});
    CMainFrame& f = w.f;
    auto view = std::make_unique<_CViewPanel>();
    auto bar = std::make_unique<_CMenuStyle>();
    bar->m_bVisible = 1;
    bar->m_rcItem = {0, 0, 100, 100};
    AddMenuLine(*bar);
    view->m_menuBars.push_back(std::move(bar));
    _CViewPanel* shown = view.get();
    f.m_arViews.push_back(std::move(view));
    f.CreateViewMenus(shown);
    ASSERT_EQ(f.m_viewMenus.size(), 1u);
    const plat::WindowHandle menu = f.m_viewMenus[0]->handle();
    // Reading the design again (here: no files) drops every view.
    f.m_arDesignFiles.clear();
    f.LoadDesignFiles("");
    EXPECT_TRUE(f.m_arViews.empty());
    EXPECT_TRUE(f.m_viewMenus.empty());
    EXPECT_FALSE(plat::isWindow(menu));
}

// Each mode reads its own option keys; the view's menu bars get menu windows with them.
TEST(FrameWindowMode, OptionKeysOfEachModeAndViewMenus) {
    WindowFrame w(false, {0, 0, 400, 300});
    CMainFrame& f = w.f;
    plat::Profile& profile = plat::appProfile();
    struct Key {
        const char* name;
        int value;
    };
    const Key keys[] = {{"WinOneClick", 1}, {"WinFollowCursor", 1}, {"WinMenuFollowCursor", 0}, {"WinHideTaskbar", 0},
                        {"WinShowSysMenu", 0}, {"WinShowCursor", 1}, {"FullOneClick", 0}, {"FullFollowCursor", 0},
                        {"FullMenuFollowCursor", 1}, {"FullShowSysMenu", 1}, {"FullShowCursor", 1}};
    for (const Key& k : keys) profile.writeInt("Settings", k.name, k.value);
    _CViewPanel view;
    for (int i = 0; i < 2; ++i) {
        auto bar = std::make_unique<_CMenuStyle>();
        bar->m_bVisible = 1;
        bar->m_rcItem = {0, 100 * i, 100, 100 * i + 100};
        AddMenuLine(*bar);
        view.m_menuBars.push_back(std::move(bar));
    }
    f.m_pCurrentView = &view;
    f.ToggleWindowMode();
    EXPECT_TRUE(w.app.m_bOneClick);
    EXPECT_TRUE(w.app.m_bFollowCursor);
    EXPECT_FALSE(w.app.m_bMenuFollowCursor);
    EXPECT_FALSE(w.app.m_bShowSysMenu);
    ASSERT_EQ(f.m_viewMenus.size(), 2u);
    EXPECT_TRUE(f.m_viewMenus[0]->m_bOneClick && f.m_viewMenus[0]->m_bFollowCursor);
    EXPECT_FALSE(f.m_viewMenus[0]->m_bMenuFollowsCursor);
    EXPECT_EQ(view.m_menuBars[1]->m_pWnd, f.m_viewMenus[1].get());
    const plat::WindowHandle first = f.m_viewMenus[0]->handle();
    // Back to full screen with the TV picture filling the frame: the TV view goes full screen.
    f.m_pTVView = std::make_unique<CTVView>();
    f.m_pTVView->m_hWnd = f.handle();
    f.m_pTVView->m_bFullFrame = true;
    f.ToggleWindowMode();
    EXPECT_TRUE(f.m_pTVView->m_bFullScreen);
    EXPECT_FALSE(f.m_pTVView->m_bFullFrame);
    f.m_pTVView.reset();
    EXPECT_FALSE(w.app.m_bOneClick);
    EXPECT_TRUE(w.app.m_bMenuFollowCursor);
    ASSERT_EQ(f.m_viewMenus.size(), 2u);
    EXPECT_FALSE(plat::isWindow(first));  // the old menus went
    EXPECT_TRUE(f.m_viewMenus[0]->m_bMenuFollowsCursor);
    f.CreateViewMenus(nullptr);
    EXPECT_TRUE(f.m_viewMenus.empty());
    for (const Key& k : keys) profile.deleteEntry("Settings", k.name);
    f.m_pCurrentView = nullptr;
}

}  // namespace
