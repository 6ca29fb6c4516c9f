/*
 * Checks what the title window, the image window and the frame paint by reading pixels back from
 * their pictures. RepaintFrame supplies a real frame window with a blue view; the tests give the
 * other layers colours of their own, so a pixel's colour tells which layer painted it. Painting is
 * triggered directly, through PaintScheme or a sent message, and the result is read from
 * m_lastPicture or the frame's m_screen. The image window test also attaches the recording music
 * player and compares the calls it logged.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/app.h"
#include "app/mainframe.h"
#include "skin/videoholder.h"
#include "app/titlewnd.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/base/text.h"
#include "testplayers/use.h"

namespace {

constexpr plat::Color kBlue = plat::rgb(0, 0, 200);
constexpr plat::Color kRed = plat::rgb(200, 0, 0);
constexpr plat::Color kGreen = plat::rgb(0, 200, 0);
constexpr plat::Color kMagenta = plat::rgb(255, 0, 255);

// Panel offsets and sizes are set from text, hence "10" and not 10 in the tests below.
_CColorRef TitleSize(const char* text) {
    _CColorRef v;
    v.SetText(text);
    return v;
}

// One flat colour over the panel is what lets the tests compare exact pixel values.
void Solid(_CBasicPanelStyle& p, plat::Color c) {
    p.m_nFillType = 0;
    p.m_clrStart = c;
}

// A shown frame window (without the shell's creation) with a blue view.
struct RepaintFrame {
    CKetTVPVRApp app;
    CMainFrame frame;
    _CViewPanel* view = nullptr;

    RepaintFrame() {
        app.m_rcFrame = {0, 0, 320, 240};
        // Empty handlers take the place of the frame's own. This has to happen before create,
        // which already sends WM_CREATE.
        frame.onMessage(plat::WM_CREATE, {});
        frame.onMessage(plat::WM_DESTROY, {});
        auto v = std::make_unique<_CViewPanel>();
        v->m_mainPanels.resize(1);
        v->m_dataPanels.resize(1);
        v->m_design.m_xOff = TitleSize("0");
        v->m_design.m_yOff = TitleSize("0");
        Solid(*v, kBlue);
        // Taken before the move: from then on m_arViews owns the view and this pointer just refers
        // to it.
        view = v.get();
        frame.m_arViews.push_back(std::move(v));
        frame.m_pCurrentView = view;
        plat::CreateParams cp;
        cp.className = "NuvadexTestFrame";
        cp.style = plat::WS_POPUP;
        cp.rect = app.m_rcFrame;
        EXPECT_TRUE(frame.create(cp));
        frame.show(plat::SW_SHOW);
        frame.m_rcClient = frame.clientRect();
    }
    bool HasColour(const plat::Image& img, plat::Color c) {
        plat::Image copy = img;
        plat::Canvas dc(copy);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (dc.pixel(x, y) == c) return true;
        return false;
    }
    bool OnlyColour(const plat::Image& img, plat::Color c) {
        // The canvas works on a copy because img is const. An image without pixels counts as
        // uniform, so true alone does not prove that something was painted.
        plat::Image copy = img;
        plat::Canvas dc(copy);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (dc.pixel(x, y) != c) return false;
        return true;
    }
};

TEST(TitleWindow, TextsFollowTheElementsTextStyles) {
    RepaintFrame f;
    Solid(f.view->m_title, kBlue);
    CTitle title(&f.frame);
    ASSERT_TRUE(title.Create({10, 10, 210, 50}));
    title.SetTitle("WWWW", "WWWW");
    title.PaintScheme(nullptr);
    EXPECT_TRUE(f.OnlyColour(title.m_lastPicture, kBlue));  // no text style: the panel only

    f.view->m_title.m_texts.resize(1);
    f.view->m_title.m_texts[0].m_clrText = plat::rgb(255, 255, 255);
    f.view->m_title.m_texts[0].m_nSize = 24;
    title.SetTitle("", "WWWW");  // one style: the second text is not drawn
    title.PaintScheme(nullptr);
    EXPECT_TRUE(f.OnlyColour(title.m_lastPicture, kBlue));
    // The counterpart to the two checks above: the same text in first place does leave other
    // colours, so the blue results are not simply a title that draws no text at all.
    title.SetTitle("WWWW", "");
    title.PaintScheme(nullptr);
    EXPECT_FALSE(f.OnlyColour(title.m_lastPicture, kBlue));
}

TEST(TitleWindow, ImageWindowNeedsTwoLooks) {
    RepaintFrame f;
    f.frame.m_background = plat::Image(320, 240);
    {
        plat::Canvas dc(f.frame.m_background);
        dc.fillRect({0, 0, 320, 240}, kRed);
    }
    f.view->m_videoImage.m_nFillType = 2;  // transparent: starts from the background
    f.view->m_videoImage.m_cellTypes.push_back(std::make_unique<_CBasicPanelStyle>());
    Solid(*f.view->m_videoImage.m_cellTypes[0], kGreen);
    CImageWnd img(&f.frame);
    ASSERT_TRUE(img.Create({20, 20, 120, 100}));
    img.PaintScheme(nullptr);
    EXPECT_TRUE(f.OnlyColour(img.m_lastPicture, kRed));  // one child panel: background only

    f.view->m_videoImage.m_cellTypes.push_back(std::make_unique<_CBasicPanelStyle>());
    Solid(*f.view->m_videoImage.m_cellTypes[1], kMagenta);
    img.PaintScheme(nullptr);
    EXPECT_TRUE(f.OnlyColour(img.m_lastPicture, kGreen));
    // With both child panels present, the focus look switches from the first (green) to the second
    // (magenta).
    img.m_bFocusLook = true;
    img.PaintScheme(nullptr);
    EXPECT_TRUE(f.OnlyColour(img.m_lastPicture, kMagenta));

    // Enter goes to the frame and, with a now-playing window, toggles the music picture:
    // full screen, then back over the frame's image window less 8 pixels (the player says
    // whether it is full screen).
    img.send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    f.frame.m_pImageWnd = std::make_unique<CImageWnd>(&f.frame);
    ASSERT_TRUE(f.frame.m_pImageWnd->Create({20, 30, 140, 110}));
    CImageWnd& own = *f.frame.m_pImageWnd;
    const plat::DispatchRef player = testplayers::Create("KetMusicPlayer.Ctrl");
    ASSERT_TRUE(player);
    f.frame.m_pMusicView = std::make_unique<CMusicView>();
    f.frame.m_pMusicView->m_pFrame = &f.frame;
    f.frame.m_pMusicView->m_hWnd = img.handle();
    // The view and the test share one player object, so Calls below reads exactly what the view
    // sent.
    f.frame.m_pMusicView->m_Player.AttachDispatch(player);
    own.send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    EXPECT_TRUE(f.frame.m_pMusicView->m_bFullScreen);
    own.send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    EXPECT_FALSE(f.frame.m_pMusicView->m_bFullScreen);
    // Left and top move in by 8, and width and height each shrink by 16. In the log, each Enter
    // first reads the full-screen flag (26); the player answers 0 and then -1, as call 20 has set
    // it in between, so the second Enter leads to 19.
    const plat::Rect back = own.rectInParent().inflate(-8, -8);
    EXPECT_EQ(testplayers::Calls(player), plat::strprintf("26 2\n20 1\n26 2\n19 1 %d,%d,%d,%d\n", back.left, back.top,
                                                          back.width(), back.height()));
    own.send(plat::WM_KEYDOWN, 'A', 0);
    EXPECT_FALSE(f.frame.m_pMusicView->m_bFullScreen);
    int keys = 0;
    // Installing the counter this late is enough, because the key-downs for the frame wait in the
    // queue until the loop below dispatches them.
    f.frame.onMessage(plat::WM_KEYDOWN, [&](plat::WParam, plat::LParam) -> plat::LResult {
        ++keys;
        return 0;
    });
    plat::Message m;
    while (plat::peekMessage(m, plat::kNoWindow, 0, 0, true)) plat::dispatchMessage(m);
    // Going full screen drops the key-downs waiting then (the two Enters before it): the
    // second Enter and 'A' reach the frame.
    EXPECT_EQ(keys, 2);
    // Released here because f outlives img and player, and the music view still holds img's window
    // handle.
    f.frame.m_pMusicView.reset();
    f.frame.m_pImageWnd.reset();
}

TEST(FrameRepaint, RepaintLeavesTheVideoHolderAlone) {
    RepaintFrame f;
    f.frame.m_screen = plat::Image(320, 240);
    {
        plat::Canvas dc(f.frame.m_screen);
        // Magenta marks what the repaint leaves untouched; whatever it paints turns blue.
        dc.fillRect({0, 0, 320, 240}, kMagenta);
    }
    CVideoHolder holder;
    plat::CreateParams cp;
    cp.className = "NuvadexTestHolder";
    cp.style = plat::WS_CHILD | plat::WS_VISIBLE;
    cp.rect = {100, 100, 200, 200};
    cp.parent = f.frame.handle();
    ASSERT_TRUE(holder.create(cp));
    f.frame.m_pVideoHolder = &holder;
    f.frame.send(WM_NDX_REPAINT);
    plat::Canvas dc(f.frame.m_screen);
    EXPECT_EQ(dc.pixel(10, 10), kBlue);
    EXPECT_EQ(dc.pixel(150, 150), kMagenta);
    // One pixel left of the holder, whose edge is at 100: the area left out must not be larger
    // than the holder itself.
    EXPECT_EQ(dc.pixel(99, 150), kBlue);
    // The holder is destroyed before the frame, so the frame must not keep pointing to it.
    f.frame.m_pVideoHolder = nullptr;
}

TEST(FrameRepaint, PanelTimerRepaintsItsPanelUnlessVideoCovers) {
    RepaintFrame f;
    // Paints the whole screen picture blue first, so a green pixel later can come just from the
    // timer's panel.
    f.frame.send(WM_NDX_REPAINT);
    CBackPanel clock;
    Solid(clock, kGreen);
    // The panel covers 10 to 29 in both directions: (15, 15) lies inside it and (35, 15) outside.
    clock.m_left = TitleSize("10");
    clock.m_top = TitleSize("10");
    clock.m_width = TitleSize("20");
    clock.m_height = TitleSize("20");
    f.frame.AddPanelTimer(0, 1000, &clock, 0, 0);
    auto pixel = [&](int x, int y) {
        // A new canvas for each reading, so it shows the screen picture as it is at that moment.
        plat::Canvas dc(f.frame.m_screen);
        return dc.pixel(x, y);
    };
    // TV full-frame or a player window: nothing.
    f.frame.m_pTVView = std::make_unique<CTVView>();
    f.frame.m_pTVView->m_hWnd = f.frame.handle();
    f.frame.m_pTVView->m_bFullFrame = true;
    f.frame.send(WM_NDX_PANEL_TIMER, 0, 0);
    EXPECT_EQ(pixel(15, 15), kBlue);
    // Each obstacle is removed before the next is set up, so each check has a single cause. The
    // last send uses the same message with none left and does paint.
    f.frame.m_pTVView.reset();
    f.frame.m_bPlayerWentFullScreen = true;
    f.frame.send(WM_NDX_PANEL_TIMER, 0, 0);
    EXPECT_EQ(pixel(15, 15), kBlue);
    f.frame.m_bPlayerWentFullScreen = false;
    f.frame.send(WM_NDX_PANEL_TIMER, 5, 0);  // no such timer
    EXPECT_EQ(pixel(15, 15), kBlue);
    f.frame.send(WM_NDX_PANEL_TIMER, 0, 0);
    EXPECT_EQ(pixel(15, 15), kGreen);
    EXPECT_EQ(pixel(35, 15), kBlue);
}

}  // namespace
