/*
 * Checks how the main frame turns a view's rows, columns and free elements into rectangles, and
 * how it then puts the result on the screen. ViewFixture supplies a frame with one current view; a
 * test adds styles to it, runs LayoutView or ShowCurrentView, and reads the rectangles back from
 * the panel styles, where the layout stores them. The geometry test calls free functions and needs
 * no frame. The window mode and fade tests also go through the application profile, which outlives
 * a single test, so they write settings there before they act.
 */
#include <gtest/gtest.h>

#include "plat/ui/loop.h"

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/framegeom.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "app/titlewnd.h"
#include "skin/videoholder.h"
#include "skin/htpcmenu.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/profile.h"
#include "ndx_ui.h"

namespace {

using plat::Rect;

// googletest runs SetUp once before the first test, so the UI layer is up before a frame or window
// is made.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ndx::test::ensureUi();
    }
};
// Registered during static initialisation, before the tests run. googletest takes ownership of the
// object and deletes it, so nothing here may.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Despite its type's name the value serves as a length here: SetText takes a pixel count such as
// "50", a share such as "25%", or "*".
_CColorRef Size(const char* text) {
    _CColorRef v;
    v.SetText(text);
    return v;
}

// A view with two panels, one main and one data panel, laid out in 400 x 300.
struct ViewFixture {
    CMainFrame frame;
    _CViewPanel* view = nullptr;

    ViewFixture() {
        auto v = std::make_unique<_CViewPanel>();
        v->m_sId = "test";
        // The panels are created before cells are added, because AddCol stores plain pointers to
        // them. Resizing m_details later could leave those pointers dangling.
        v->m_details.resize(3);
        v->m_mainPanels.resize(1);
        v->m_dataPanels.resize(1);
        v->m_design.m_xOff = Size("0");
        v->m_design.m_yOff = Size("0");
        // Taken before the move below empties v. The view object itself stays at its address, so
        // this pointer and m_pCurrentView remain good while the frame owns it.
        view = v.get();
        frame.m_pCurrentView = view;
        frame.m_arViews.push_back(std::move(v));
        frame.m_rcClient = {0, 0, 400, 300};
    }
    // A "*" row needs both the text and space type 4. The row is held through a pointer, so the
    // returned reference survives later AddRow calls.
    _CRowStyle& AddRow(const char* space) {
        auto row = std::make_unique<_CRowStyle>();
        row->m_space = Size(space);
        if (std::string(space) == "*") row->m_nSpaceType = 4;
        view->m_design.m_rows.push_back(std::move(row));
        return *view->m_design.m_rows.back();
    }
    // The column is copied into the row, so use the returned reference before the next AddCol on
    // the same row. el is not owned, and nullptr makes a cell without an element.
    _CColStyle& AddCol(_CRowStyle& row, const char* space, _CBasicPanelStyle* el) {
        _CColStyle c;
        c.m_space = Size(space);
        if (std::string(space) == "*") c.m_nSpaceType = 4;
        c.m_pElement = el;
        row.m_cols.push_back(c);
        return row.m_cols.back();
    }
    _CBasicPanelStyle& Panel(int i) { return view->m_details[static_cast<size_t>(i)]; }
};

TEST(FrameLayout, RowsColumnsAndAlignment) {
    // The builders are lambdas without captures, which is what lets them convert to plain function
    // pointers; what they need comes in through the fixture. cell is compared with m_rcCell, the
    // space given, and item with m_rcItem, the place of the element within it.
    struct Case {
        const char* name;
        void (*build)(ViewFixture&);
        int panel;
        Rect cell, item;
    };
    const Case cases[] = {
        {"later cells run past the right edge",
         [](ViewFixture& f) {
             _CRowStyle& r = f.AddRow("50");
             // 300 + 300 is more than the 400 available, yet the second cell is neither clipped
             // nor shrunk: it runs from 300 to 600.
             f.AddCol(r, "300", &f.Panel(0));
             f.AddCol(r, "300", &f.Panel(1));
         },
         1, {300, 0, 600, 50}, {300, 0, 600, 50}},
        {"right-aligned wide element starts at the area's left",
         [](ViewFixture& f) {
             _CRowStyle& r = f.AddRow("50");
             _CColStyle& c = f.AddCol(r, "50", &f.Panel(0));
             // Aligning right would put the left edge at 50 - 80 = -30. The result starts at 0
             // instead and keeps its full width of 80, past the cell's right edge.
             c.m_width = Size("80");
             c.m_nAlign = 2;
         },
         0, {0, 0, 50, 50}, {0, 0, 80, 50}},
        {"centred and bottom-aligned",
         [](ViewFixture& f) {
             _CRowStyle& r = f.AddRow("100");
             _CColStyle& c = f.AddCol(r, "100", &f.Panel(0));
             // An odd width pins the rounding: (100 - 41) / 2 is 29.5, cut to 29, so the element
             // spans 29 to 70. At the bottom it starts at 100 - 30 = 70.
             c.m_width = Size("41");
             c.m_height = Size("30");
             c.m_nAlign = 1;
             c.m_nVAlign = 2;
         },
         0, {0, 0, 100, 100}, {29, 70, 70, 100}},
        {"left and top against the area",
         [](ViewFixture& f) {
             // The row above moves the cell down to y = 10, so the two origins differ. m_top = 5
             // gives y = 5 and not 15, which shows that m_left and m_top count from the area and
             // not from the cell.
             f.AddRow("10");
             _CRowStyle& r = f.AddRow("100");
             _CColStyle& c = f.AddCol(r, "100", &f.Panel(0));
             c.m_width = Size("20");
             c.m_height = Size("20");
             c.m_left = Size("7");
             c.m_top = Size("5");
         },
         0, {0, 10, 100, 110}, {7, 5, 27, 25}},
        {"an autohide element does not advance the row",
         [](ViewFixture& f) {
             _CRowStyle& r = f.AddRow("50");
             // The hidden panel's 100 is not used up, so the next cell starts at 0. Compare the
             // case of the empty cell below, which does use its width.
             f.Panel(0).m_bAutoHide = 1;
             f.AddCol(r, "100", &f.Panel(0));
             f.AddCol(r, "60", &f.Panel(1));
         },
         1, {0, 0, 60, 50}, {0, 0, 60, 50}},
        {"\"*\" rows and cells share what the sized ones leave",
         [](ViewFixture& f) {
             // Rows: 300 - 100 leaves 200, so each "*" row gets 100 and the last starts at 200.
             // Cells: 25% of 400 is 100, the other 300 is split into 150 each, and the last cell
             // runs from 250 to 400.
             f.AddRow("100");
             f.AddRow("*");
             _CRowStyle& r = f.AddRow("*");
             f.AddCol(r, "25%", nullptr);
             f.AddCol(r, "*", nullptr);
             f.AddCol(r, "*", &f.Panel(0));
         },
         0, {250, 200, 400, 300}, {250, 200, 400, 300}},
        {"a \"*\" cell in a full row is empty",
         [](ViewFixture& f) {
             // The sized cell leaves 400 - 450 = -50. The "*" cell must come out with width 0 at x
             // = 450, not with a negative width.
             _CRowStyle& r = f.AddRow("*");
             f.AddCol(r, "450", nullptr);
             f.AddCol(r, "*", &f.Panel(0));
         },
         0, {450, 0, 450, 300}, {450, 0, 450, 300}},
        {"an empty cell still advances",
         [](ViewFixture& f) {
             _CRowStyle& r = f.AddRow("50");
             f.AddCol(r, "100", nullptr);
             f.AddCol(r, "60", &f.Panel(1));
         },
         1, {100, 0, 160, 50}, {100, 0, 160, 50}},
        {"margins shrink placed cells only",
         [](ViewFixture& f) {
             // The cell spans 100 to 200 and 0 to 50. Taking 5 off both sides and 3 off top and
             // bottom gives 105 to 195 and 3 to 47. The empty cell before it still counts its full
             // 100.
             f.view->m_design.m_xOff = Size("5");
             f.view->m_design.m_yOff = Size("3");
             _CRowStyle& r = f.AddRow("50");
             f.AddCol(r, "100", nullptr);
             f.AddCol(r, "100", &f.Panel(1));
         },
         1, {105, 3, 195, 47}, {105, 3, 195, 47}},
        {"a free element without sizes fills the area less the margins",
         [](ViewFixture& f) {
             f.view->m_design.m_xOff = Size("5");
             f.view->m_design.m_yOff = Size("3");
             auto fe = std::make_unique<_CFreeStyle>();
             fe->m_pElement = &f.Panel(2);
             f.view->m_design.m_elements.push_back(std::move(fe));
         },
         2, {5, 3, 395, 297}, {5, 3, 395, 297}},
        {"a free element with a size, right and middle",
         [](ViewFixture& f) {
             auto fe = std::make_unique<_CFreeStyle>();
             fe->m_pElement = &f.Panel(2);
             // Right: 400 - 100 = 300. Middle: (300 - 50) / 2 = 125. The cell of a free element
             // stays the whole area, whatever size the element has.
             fe->m_width = Size("100");
             fe->m_height = Size("50");
             fe->m_nAlign = 2;
             fe->m_nVAlign = 1;
             f.view->m_design.m_elements.push_back(std::move(fe));
         },
         2, {0, 0, 400, 300}, {300, 125, 400, 175}},
        {"an autosize panel whose feed is unknown gets no room",
         [](ViewFixture& f) {
             _CRowStyle& r = f.AddRow("50");
             // Both rectangles come out empty, but the loop below still expects the panel to be
             // marked visible. Code that needs to know whether there is room has to look at the
             // rectangle.
             f.Panel(0).m_bAutoSize = 1;
             f.Panel(0).m_sFeedId = "nofeed";
             f.AddCol(r, "100", &f.Panel(0));
         },
         0, {}, {}},
    };
    for (const Case& c : cases) {
        // A new fixture for each case, since a layout writes its results into the styles and would
        // carry them over.
        ViewFixture f;
        c.build(f);
        f.frame.LayoutView();
        const _CBasicPanelStyle& p = f.Panel(c.panel);
        EXPECT_EQ(p.m_bVisible, 1) << c.name;
        EXPECT_EQ(p.m_rcCell, c.cell) << c.name;
        EXPECT_EQ(p.m_rcItem, c.item) << c.name;
    }
}

TEST(FrameLayout, DesignMarginsAndMissingPanels) {
    // The frame is not handed this object, yet the margins set on it shift the layout. It is
    // declared before the fixture so that it outlives the frame.
    CKetTVPVRApp app;
    app.m_rcDesignMargins = {20, 10, 0, 0};
    ViewFixture f;
    _CRowStyle& r1 = f.AddRow("50");
    f.AddCol(r1, "100", &f.Panel(0));
    _CRowStyle& r2 = f.AddRow("50");
    f.AddCol(r2, "100", &f.Panel(1));
    // The current main panel out of range: laid out without it.
    f.view->m_nMainPanel = 4;
    f.frame.LayoutView();
    // The left and top margins move the origin to 20, 10. The second row follows 50 further down,
    // at 60.
    EXPECT_EQ(f.Panel(0).m_rcCell, Rect(20, 10, 120, 60));
    EXPECT_EQ(f.Panel(1).m_rcCell, Rect(20, 60, 120, 110));

    // A given view is laid out in its own rectangle, without the margins.
    f.view->m_rcItem = {0, 0, 200, 200};
    f.frame.LayoutView(f.view);
    EXPECT_EQ(f.Panel(0).m_rcCell, Rect(0, 0, 100, 50));

    // Elements of other views stay unplaced; a view's own unplaced panels are cleared.
    _CBasicPanelStyle stranger;
    _CRowStyle& r3 = f.AddRow("50");
    f.AddCol(r3, "100", &stranger);
    // Panel 2 belongs to the view but sits in no row, so the flag set here has to be cleared by
    // the layout. The stranger is the reverse: it sits in a cell but is not one of the view's
    // panels.
    f.Panel(2).m_bVisible = 1;
    f.frame.LayoutView();
    EXPECT_EQ(stranger.m_bVisible, 0);
    EXPECT_EQ(f.Panel(2).m_bVisible, 0);
}

TEST(FrameLayout, ResetViewSizesForgetsResults) {
    ViewFixture f;
    _CRowStyle& r = f.AddRow("50");
    f.AddCol(r, "100", &f.Panel(0));
    f.frame.LayoutView();
    // The layout keeps the resolved pixel count in the style beside the text it came from;
    // ResetViewSizes has to clear it for rows and for the cells inside them.
    EXPECT_EQ(r.m_space.m_nResult, 50);
    EXPECT_EQ(r.m_cols[0].m_space.m_nResult, 100);
    f.frame.ResetViewSizes();
    EXPECT_EQ(r.m_space.m_nResult, 0);
    EXPECT_EQ(r.m_cols[0].m_space.m_nResult, 0);
}

TEST(FrameGeometry, InsetsButtonsAndTooltips) {
    const Rect window{100, 100, 1119, 873};
    const Rect frame{0, 0, 1920, 1080};
    // Windowed, the client loses 9 on the left, 32 on top, 10 on the right and 9 at the bottom.
    // With the second flag set only the 32 on top remain, and without window mode the window
    // rectangle plays no part.
    EXPECT_EQ(FrameClientRect(window, true, false, frame), Rect(109, 132, 1109, 864));
    EXPECT_EQ(FrameClientRect(window, true, true, frame), Rect(100, 132, 1119, 873));
    EXPECT_EQ(FrameClientRect(window, false, false, frame), frame);

    const Rect R{9, 32, 1009, 764};  // the client in window coordinates
    const auto buttons = CaptionButtonRects(R);
    // ADD_FAILURE records the missing command but does not stop the test, so a default position is
    // returned for the checks that follow.
    auto find = [&](int id) {
        for (const auto& b : buttons)
            if (b.nCommand == id) return b;
        ADD_FAILURE() << id;
        return CCaptionButtonPos{};
    };
    // The buttons are 16 wide and placed from the right: the first ends 2 short of the client's
    // edge at 1009, the next ones start 18 further left each. Commands 801 and 802 share one
    // place.
    EXPECT_EQ(find(803).rc, Rect(991, 9, 1007, 24));
    EXPECT_EQ(find(801).rc, Rect(973, 9, 989, 24));
    EXPECT_EQ(find(802).rc, find(801).rc);
    EXPECT_EQ(find(800).rc, Rect(955, 9, 971, 24));
    // (1000 - 345) / 2 is 327 in whole numbers, so the strip starts at 336.
    const int x0 = 9 + (1000 - 345) / 2;
    EXPECT_EQ(StripOrigin(R), x0);
    struct Strip {
        int id, offset;
        const char* tip;
    };
    for (const Strip& s : {Strip{210, 0, nullptr}, Strip{173, 35, "Main"}, Strip{112, 60, "Back"},
                           Strip{190, 85, "Full Screen"}, Strip{211, 110, nullptr},
                           Strip{185, 140, "Record"}, Strip{120, 165, "Play"},
                           Strip{183, 190, "Pause"}, Strip{184, 215, "Stop"},
                           Strip{188, 245, "Prev Track/Channel"}, Strip{186, 270, "Backward"},
                           Strip{187, 295, "Forward"}, Strip{189, 320, "Next Track/Channel"}}) {
        const CCaptionButtonPos b = find(s.id);
        EXPECT_EQ(b.rc, Rect::fromSize(x0 + s.offset, 4, 26, 26)) << s.id;
        // A null tip is treated as an empty one on both sides, because EXPECT_STREQ tells a null
        // pointer from "".
        EXPECT_STREQ(b.pszTip ? b.pszTip : "", s.tip ? s.tip : "") << s.id;
    }
    // 13 strip buttons and the 4 caption commands looked up above.
    EXPECT_EQ(buttons.size(), 17u);
    // A client 345 wide or less starts the strip at or left of its left edge.
    EXPECT_EQ(StripOrigin({9, 32, 354, 400}), 9);
    // 300 - 345 is negative, so the strip begins outside the client. Just the direction is
    // checked, not how the half is rounded.
    EXPECT_LT(StripOrigin({9, 32, 309, 400}), 9);
    // The tooltip lies 32 above the button; without the flag it is also moved 8 to the left.
    EXPECT_EQ(CaptionTooltipRect({991, 9, 1007, 24}, false), Rect(983, -23, 999, -8));
    EXPECT_EQ(CaptionTooltipRect({991, 9, 1007, 24}, true), Rect(991, -23, 1007, -8));
}

TEST(FrameWindowMode, ToggleTwiceReturnsToFullScreen) {
    CKetTVPVRApp app;
    plat::Profile& profile = plat::appProfile();
    // The stored settings may hold values from elsewhere, so the ones this test relies on are set
    // first.
    profile.writeInt("Settings", "WindowMode", 0);
    profile.writeInt("Settings", "WinShowCursor", 0);
    profile.writeInt("Settings", "WinFollowCursor", 1);
    profile.writeInt("Settings", "FullShowCursor", 1);
    app.m_bWindowMode = false;
    CMainFrame f;
    f.ToggleWindowMode();
    EXPECT_TRUE(app.m_bWindowMode);
    // The fallback of -1 keeps a missing key apart from a stored 0.
    EXPECT_EQ(profile.getInt("Settings", "WindowMode", -1), 1);
    // Show cursor off: the frame follows no cursor, the variable keeps what was read.
    EXPECT_FALSE(app.m_bFollowCursor);
    // Asserted, because the next line dereferences what Find returns.
    ASSERT_TRUE(f.m_SysVars.Find("followcursor"));
    EXPECT_EQ(f.m_SysVars.Find("followcursor")->m_sValue, "1");
    EXPECT_EQ(f.m_SysVars.Find("showcursor")->m_sValue, "0");
    EXPECT_EQ(f.m_SysVars.Find("menufollowcursor")->m_sValue, "1");  // window default
    f.ToggleWindowMode();
    EXPECT_FALSE(app.m_bWindowMode);
    EXPECT_EQ(profile.getInt("Settings", "WindowMode", -1), 0);
    EXPECT_EQ(f.m_SysVars.Find("showcursor")->m_sValue, "1");
    EXPECT_EQ(f.m_SysVars.Find("menufollowcursor")->m_sValue, "0");  // full-screen default
    EXPECT_EQ(f.m_SysVars.Find("followcursor")->m_sValue, "0");
}

TEST(FrameShowing, FadeBlendsSixStepsThenCopies) {
    ViewFixture f;
    std::vector<int> alphas, sleeps;
    f.frame.m_fadeStep = [&](const plat::Image&, int a) { alphas.push_back(a); };
    // Takes the place of the real wait, which would add up to 6 * 60 = 360 ms.
    f.frame.SetFadeSleeper([&](int ms) { sleeps.push_back(ms); });
    plat::Image src(100, 100), screen(100, 100);
    {
        // The inner scope ends the drawing on src before FadeView reads from it.
        plat::Canvas c(src);
        c.fillRect({0, 0, 100, 100}, plat::rgb(200, 0, 0));
    }
    plat::Canvas dest(screen);
    plat::appProfile().writeInt("Settings", "UseFade", 1);
    f.frame.FadeView(dest, src, {0, 0, 100, 100});
    // Six blends from 64 in steps of 32 up to 224, then the plain copy at 255. There is a pause
    // for each blend and none for the copy.
    EXPECT_EQ(alphas, (std::vector<int>{64, 96, 128, 160, 192, 224, 255}));
    EXPECT_EQ(sleeps, std::vector<int>(6, 60));
    EXPECT_EQ(dest.pixel(50, 50), plat::rgb(200, 0, 0));

    alphas.clear();
    sleeps.clear();
    plat::appProfile().writeInt("Settings", "UseFade", 0);
    f.frame.FadeView(dest, src, {0, 0, 100, 100});
    // The braces make a list holding the single value 255; parentheses would make 255 zeros.
    EXPECT_EQ(alphas, std::vector<int>{255});
    EXPECT_TRUE(sleeps.empty());
}

TEST(FrameShowing, ShowCurrentViewComposesAndPlaces) {
    ViewFixture f;
    _CRowStyle& r = f.AddRow("50");
    f.AddCol(r, "100", &f.Panel(0));
    f.view->m_nFillType = 0;
    f.view->m_sColorStart = "0,0,255";
    std::vector<int> alphas;
    f.frame.m_fadeStep = [&](const plat::Image&, int a) { alphas.push_back(a); };
    f.frame.ShowCurrentView();
    EXPECT_EQ(alphas, std::vector<int>{255});  // shown in one copy
    EXPECT_EQ(f.frame.m_screen.size(), plat::Size(400, 300));
    // LayoutView was not called here, so the rectangle shows that ShowCurrentView does the layout
    // itself.
    EXPECT_EQ(f.Panel(0).m_rcItem, Rect(0, 0, 100, 50));
    // The player framed in its holder: nothing is shown.
    alphas.clear();
    f.frame.m_bPlayerWindowed = true;
    f.frame.ShowCurrentView();
    EXPECT_TRUE(alphas.empty());
}

// Counts the refreshes and still passes them on, so the window behaves as usual. It relies on
// Refresh being virtual, since the frame holds it as a plain CDetails.
class CountingDetails : public CDetails {
public:
    using CDetails::CDetails;
    int refreshes = 0;
    void Refresh() override {
        ++refreshes;
        CDetails::Refresh();
    }
};

// Showing the view puts every window of the view on its element: details windows (one whose
// size stays is refreshed, an autohide one stays hidden), the main menu, the video holder
// on the video area; the focus stays where it was; the details are refreshed after the
// picture went on the screen.
TEST(FrameShowing, ViewWindowsLandOnTheirElements) {
    CKetTVPVRApp app;
    app.m_rcFrame = {0, 0, 400, 300};
    ViewFixture f;
    _CRowStyle& r1 = f.AddRow("50");
    f.AddCol(r1, "100", &f.Panel(0));
    f.AddCol(r1, "100", &f.Panel(1));
    f.Panel(1).m_bAutoHide = 1;
    _CRowStyle& r2 = f.AddRow("100");
    // The menu, the video area and the title are members of the view outside m_details, but cells
    // place them the same way. The three widths fill the 400 exactly.
    f.AddCol(r2, "200", &f.view->m_menu);
    f.AddCol(r2, "100", &f.view->m_tvPanel);
    f.AddCol(r2, "100", &f.view->m_title);
    CMainFrame& frame = f.frame;
    // Both messages go straight to the handler before create() has made a window, so it runs here
    // for a frame without one.
    frame.onMessage(plat::WM_CREATE, {});
    frame.onMessage(plat::WM_DESTROY, {});
    plat::CreateParams cp;
    cp.className = "NuvadexTestFrame";
    cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
    cp.rect = {0, 0, 400, 300};
    ASSERT_TRUE(frame.create(cp));
    CountingDetails* d[2];
    for (int i = 0; i < 2; ++i) {
        auto w = std::make_unique<CountingDetails>(&frame, i);
        ASSERT_TRUE(w->Create());
        // Kept for the checks only; the frame owns the windows, so these pointers end with the
        // clear() below.
        d[i] = w.get();
        frame.m_arDetails.push_back(std::move(w));
    }
    // 100 x 50 at another position, so showing the view moves the window without resizing it. That
    // is the case in which the frame has to ask for the refresh itself.
    d[0]->move({5, 5, 105, 55}, false);  // already its panel's size
    // The menu shows one line, measured with its look's text style.
    auto line = std::make_unique<_CMenuLine>();
    line->m_sText = "line";
    line->m_button.m_texts.emplace_back();
    f.view->m_menu.m_lines.push_back(std::move(line));
    frame.m_pMenuWnd = std::make_unique<CHTPCMenu>();
    ASSERT_TRUE(frame.m_pMenuWnd->Create(frame.handle(), &f.view->m_menu, false, false, false));
    CVideoHolder holder;
    cp.style = plat::WS_CHILD | plat::WS_VISIBLE;
    cp.parent = frame.handle();
    cp.rect = {0, 0, 10, 10};
    ASSERT_TRUE(holder.create(cp));
    frame.m_pVideoHolder = &holder;
    frame.m_pTitle = std::make_unique<CTitle>(&frame);
    ASSERT_TRUE(frame.m_pTitle->Create({0, 0, 1, 1}));
    frame.setFocus();  // routed on to the main menu (view kind 0)
    // Remembered so that the check after ShowCurrentView can tell whether moving and showing the
    // windows took the focus away.
    const plat::WindowHandle focus = plat::getFocus();
    EXPECT_EQ(focus, frame.m_pMenuWnd->handle());

    frame.ShowCurrentView();
    EXPECT_EQ(d[0]->rectInParent(), Rect(0, 0, 100, 50));
    EXPECT_TRUE(d[0]->isVisible());
    EXPECT_EQ(d[0]->refreshes, 2);  // its size stayed, and after the picture
    EXPECT_EQ(d[1]->rectInParent(), Rect(100, 0, 200, 50));
    EXPECT_FALSE(d[1]->isVisible());  // autohide
    EXPECT_EQ(d[1]->refreshes, 1);
    EXPECT_EQ(frame.m_pMenuWnd->rectInParent(), Rect(0, 50, 200, 150));
    EXPECT_TRUE(frame.m_pMenuWnd->isVisible());
    EXPECT_EQ(holder.rectInParent(), Rect(200, 50, 300, 150));
    EXPECT_TRUE(holder.isVisible());
    EXPECT_EQ(plat::getFocus(), focus);
    EXPECT_EQ(frame.m_pTitle->rectInParent(), Rect(300, 50, 400, 150));
    // An autohide menu stays hidden.
    f.view->m_menu.m_bAutoHide = 1;
    frame.ShowCurrentView();
    EXPECT_FALSE(frame.m_pMenuWnd->isVisible());
    // The holder is a local that is destroyed before the frame, so the frame must let go of it
    // first. The details and menu windows are then destroyed while their parent still exists.
    frame.m_pVideoHolder = nullptr;
    frame.m_arDetails.clear();
    frame.m_pMenuWnd.reset();
}

}  // namespace
