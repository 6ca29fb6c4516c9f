// The skinned menu window offscreen over a fixture design and a recording frame: layout,
// navigation and scrolling, Enter through the provider and the frame, pick lists,
// sub-menus, self-hiding menus, style commands, its picture against a reviewed reference,
// and the selection records' text and picture expansion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "design/commands.h"
#include "design/templates.h"
#include "designshot/shot.h"
#include "menu_fixture.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"

using plat::Rect;
using namespace menutest;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new menutest::SkinEnvironment("skin_menu_tests"));

const std::string kOut = std::string(NDX_TEST_BIN_DIR) + "/skin_menu";

bool Logged(const CMainFrame& f, const std::string& part) {
    for (const std::string& l : f.m_designLog)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// --- layout -------------------------------------------------------------------------------

TEST(MenuLayout, FontItemsAndAlignment) {
    Fixture x;
    CHTPCMenu& m = x.OpenMenu();
    ASSERT_TRUE(m.exists());
    EXPECT_EQ(x.style.m_pWnd, &m);
    EXPECT_EQ(m.rectInParent(), Rect::fromSize(300, 60, 300, 240));
    // Frame 1000 wide: 1000 / 40 = 25, at most 22.
    EXPECT_EQ(m.m_font.spec().height, -22);
    // Column items are as wide as the panel less 2, 40 high, one under the other.
    ASSERT_EQ(m.m_aItemRects.size(), 12u);
    EXPECT_EQ(m.m_aItemRects[0], Rect(0, 0, 298, 40));
    EXPECT_EQ(m.m_aItemRects[3], Rect(0, 120, 298, 160));
    EXPECT_TRUE(m.m_bOverflow);

    // A narrow owner: 120 / 40 = 3, at least 4.
    plat::Window narrow;
    plat::CreateParams cp;
    cp.style = plat::WS_POPUP;
    cp.rect = Rect::fromSize(0, 0, 120, 100);
    ASSERT_TRUE(narrow.create(cp));
    m.m_pOwner = &narrow;
    m.Open(x.style.m_rcItem);
    EXPECT_EQ(m.m_font.spec().height, -4);

    // Width 100 aligned right in a 300 wide column starts at 200, centred at 100; a "+0"
    // top on the first item lays it out from the menu's top.
    x.style.m_lines[0]->m_width.SetText("100");
    x.style.m_lines[0]->m_nAlign = 2;
    x.style.m_lines[0]->m_top.SetText("+0");
    x.style.m_lines[1]->m_width.SetText("100");
    x.style.m_lines[1]->m_nAlign = 1;
    m.Open(x.style.m_rcItem);
    EXPECT_EQ(m.m_aItemRects[0], Rect(200, 0, 300, 40));
    EXPECT_EQ(m.m_aItemRects[1].left, 100);
    // "+0" on a later item shares the row of the one before and does not advance the rows.
    x.style.m_lines[2]->m_top.SetText("+0");
    m.Open(x.style.m_rcItem);
    EXPECT_EQ(m.m_aItemRects[2].top, m.m_aItemRects[1].top);
    EXPECT_EQ(m.m_aItemRects[3].top, m.m_aItemRects[1].bottom);
}

TEST(MenuLayout, FaultsAreLoggedAndNothingIsReadOutsideTheStyle) {
    Fixture x;
    MakeColumn(x.style, 3, Rect::fromSize(300, 60, 300, 240));
    // Without a layout the window is not made.
    CHTPCMenu bare;
    bare.m_pOwner = &x.f;
    bare.m_pStyle = &x.style;
    EXPECT_FALSE(bare.CreateWnd(x.f.handle()));
    EXPECT_FALSE(bare.exists());
    EXPECT_TRUE(Logged(x.f, "before its items were laid out"));
    // An item naming a line the style does not have: the items before stay, one log line
    // however often it is laid out and painted.
    CHTPCMenu m;
    m.m_pOwner = &x.f;
    m.AddLineItem(*x.style.m_lines[0], 0);
    m.AddLineItem(*x.style.m_lines[1], 1);
    m.m_aSel.emplace_back(&m, 0, "ghost", "_ghost_", 7);
    ASSERT_TRUE(m.Create(x.f.handle(), &x.style));
    EXPECT_EQ(m.m_aItemRects.size(), 2u);
    x.Paint(m);
    m.Open(x.style.m_rcItem);
    int lines = 0;
    for (const std::string& l : x.f.m_designLog) lines += l.find("names line 7") != std::string::npos;
    EXPECT_EQ(lines, 1);
    EXPECT_FALSE(m.LastPicture().isNull());
    // A measuring look without a text style lays nothing out.
    _CMenuStyle noText;
    auto l = std::make_unique<_CMenuLine>();
    noText.m_lines.push_back(std::move(l));
    noText.m_rcItem = Rect::fromSize(0, 0, 100, 100);
    CHTPCMenu empty;
    empty.m_pOwner = &x.f;
    EXPECT_FALSE(empty.Create(x.f.handle(), &noText));
    EXPECT_TRUE(Logged(x.f, "no text style"));
}

// --- navigation ---------------------------------------------------------------------------

TEST(MenuKeys, ColumnScrollsAndMarksFollow) {
    Fixture x;
    CHTPCMenu& m = x.OpenMenu();
    ASSERT_TRUE(m.hasFocus());
    struct Step {
        uint32_t key;
        int times;
        int sel, first;
        bool up, down;        // scroll marks shown after the step
        int postedToFrame;    // keys the frame got so far
    };
    using namespace plat;
    const Step steps[] = {
        {0, 0, 0, 0, false, true, 0},
        {VK_DOWN, 5, 5, 0, false, true, 0},      // the last visible line
        {VK_DOWN, 1, 6, 1, true, true, 0},       // scrolls by one
        {VK_DOWN, 5, 11, 6, true, false, 0},     // the last line: the down mark goes
        {VK_DOWN, 1, 11, 6, true, false, 1},     // nothing further: the frame gets Down
        {VK_UP, 5, 6, 6, true, false, 1},
        {VK_UP, 1, 5, 5, true, true, 1},         // above the first shown: scrolls back by one
        {VK_UP, 5, 0, 0, false, true, 1},        // the up mark goes at the top
        {VK_UP, 1, 0, 0, false, true, 2},        // the frame gets Up
        {VK_NEXT, 1, 0, 0, false, true, 3},      // Page keys are the owner's (the frame's)
        {VK_PRIOR, 1, 0, 0, false, true, 4},
    };
    for (const Step& s : steps) {
        for (int i = 0; i < s.times; ++i) x.Key(m, s.key);
        SCOPED_TRACE(testing::Message() << "key " << s.key << " x" << s.times);
        EXPECT_EQ(m.m_nSel, s.sel);
        EXPECT_EQ(m.m_nFirst, s.first);
        EXPECT_EQ(!m.m_rcUp.isEmpty(), s.up);
        EXPECT_EQ(!m.m_rcDown.isEmpty(), s.down);
        EXPECT_EQ(static_cast<int>(x.keys.size()), s.postedToFrame);
    }
    EXPECT_EQ(x.keys, (std::vector<plat::WParam>{VK_DOWN, VK_UP, VK_NEXT, VK_PRIOR}));
    // The wheel: towards the user moves down, away moves up.
    m.send(WM_MOUSEWHEEL, makeWParam(0, -120), 0);
    m.send(WM_MOUSEWHEEL, makeWParam(0, -120), 0);
    EXPECT_EQ(m.m_nSel, 2);
    m.send(WM_MOUSEWHEEL, makeWParam(0, 120), 0);
    EXPECT_EQ(m.m_nSel, 1);
    // The item shown first is drawn where the first item was.
    for (int i = 0; i < 6; ++i) x.Key(m, VK_DOWN);
    EXPECT_EQ(m.m_nFirst, 2);
    EXPECT_EQ(m.m_aSel[2].m_rcLine.top, 0);
    EXPECT_GT(x.f.activity, 0);
    // Application commands are the frame's.
    std::vector<plat::LParam> appCommands;
    x.f.onMessage(WM_APPCOMMAND, [&](WParam, LParam l) -> LResult {
        appCommands.push_back(l);
        return 1;
    });
    EXPECT_EQ(m.send(WM_APPCOMMAND, m.handle(), makeLParam(0, APPCOMMAND_MEDIA_RECORD)), 1);
    EXPECT_EQ(appCommands, std::vector<plat::LParam>{makeLParam(0, APPCOMMAND_MEDIA_RECORD)});
}

TEST(MenuKeys, RowMenuWrapsAndHandsUpAndDownOn) {
    Fixture x;
    x.style.m_bHorizontal = 1;
    x.style.m_rcItem = Rect::fromSize(0, 600, 400, 40);
    x.style.m_nFillType = 0;
    x.style.m_nXGap = 0;
    x.style.m_bVisible = 1;
    for (int i = 0; i < 3; ++i) {
        auto l = MakeLine("Tab " + std::to_string(i + 1), "_tab_");
        l->m_width.SetText("100");
        x.style.m_lines.push_back(std::move(l));
    }
    x.menu = std::make_unique<CHTPCMenu>();
    x.menu->m_pOwner = &x.f;
    ASSERT_TRUE(x.menu->Create(x.f.handle(), &x.style));
    CHTPCMenu& m = *x.menu;
    m.setFocus();
    EXPECT_EQ(m.m_aItemRects[1], Rect(100, 0, 200, 40));
    using namespace plat;
    struct Step {
        uint32_t key;
        int sel;
        size_t posted;
    };
    const Step steps[] = {{VK_RIGHT, 1, 0}, {VK_RIGHT, 2, 0}, {VK_RIGHT, 0, 0}, {VK_LEFT, 2, 0},
                          {VK_LEFT, 1, 0},  {VK_DOWN, 1, 1},  {VK_UP, 1, 2}};
    for (const Step& s : steps) {
        x.Key(m, s.key);
        EXPECT_EQ(m.m_nSel, s.sel) << s.key;
        EXPECT_EQ(x.keys.size(), s.posted) << s.key;
    }
}

// --- Enter ------------------------------------------------------------------------------------

TEST(MenuEnter, ProviderFirstThenFrameAndPickListsStep) {
    Fixture x;
    MakeColumn(x.style, 3, Rect::fromSize(300, 60, 300, 240));
    x.style.m_lines[0]->m_sFunction = "_provider_word_";
    x.style.m_lines[1]->m_sFunction = "call(_other_)";
    _CMenuLine& pick = *x.style.m_lines[2];
    pick.m_sText = "View: [%picklist_sel%]";
    pick.m_pPickList = std::make_unique<_CLineIdList>();
    pick.m_pPickList->m_sFunction = "_view_type_";
    for (const char* id : {"a", "b", "c"}) {
        _CLineId c;
        c.m_sId = id;
        c.m_sText = std::string("Choice ") + static_cast<char>(id[0] - 'a' + 'A');
        pick.m_pPickList->m_ids.push_back(c);
    }
    x.f.states["_view_type_"] = "c";
    x.menu = std::make_unique<CHTPCMenu>();
    x.menu->m_pOwner = &x.f;
    ASSERT_TRUE(x.menu->Create(x.f.handle(), &x.style));
    CHTPCMenu& m = *x.menu;
    m.setFocus();
    // The provider takes its own word: the frame runs nothing.
    x.Key(m, plat::VK_RETURN);
    EXPECT_EQ(x.provider.offered, std::vector<std::string>{"_provider_word_"});
    EXPECT_EQ(x.provider.params, std::vector<int>{-1});
    EXPECT_TRUE(x.f.executed.empty());
    // A word the provider does not take ("call(" stripped) runs the line through the frame.
    x.Key(m, plat::VK_DOWN);
    x.Key(m, plat::VK_RETURN);
    EXPECT_EQ(x.provider.offered.back(), "_other_");
    EXPECT_EQ(x.f.executed, std::vector<std::string>{"call(_other_)"});
    // The pick list: after "c" comes "a" (the first), and the repaint shows its text.
    x.Key(m, plat::VK_DOWN);
    x.Key(m, plat::VK_RETURN);
    ASSERT_EQ(x.f.dispatched.size(), 1u);
    EXPECT_EQ(x.f.dispatched[0], (std::pair<std::string, std::string>{"_view_type_", "a"}));
    EXPECT_EQ(m.m_aSel[2].FormatLineText("[%text%]", &pick), "View: Choice A");
    x.Key(m, plat::VK_RETURN);
    EXPECT_EQ(x.f.dispatched.back().second, "b");
    // The current choice missing from the list: nothing is dispatched.
    x.f.states["_view_type_"] = "zz";
    x.Key(m, plat::VK_RETURN);
    EXPECT_EQ(x.f.dispatched.size(), 2u);
    EXPECT_EQ(x.provider.offered.size(), 2u);  // pick lines are never offered
}

TEST(MenuEnter, PickListRepaintShowsTheNewChoice) {
    Fixture x;
    MakeColumn(x.style, 1, Rect::fromSize(300, 60, 300, 40));
    _CMenuLine& pick = *x.style.m_lines[0];
    pick.m_sText = "[%picklist_sel%]";
    pick.m_pPickList = std::make_unique<_CLineIdList>();
    pick.m_pPickList->m_sFunction = "_view_type_";
    for (const char* id : {"list", "wall"}) {
        _CLineId c;
        c.m_sId = id;
        c.m_sText = id == std::string("list") ? "WWWWWW" : "ii";
        pick.m_pPickList->m_ids.push_back(c);
    }
    x.f.states["_view_type_"] = "wall";
    x.menu = std::make_unique<CHTPCMenu>();
    x.menu->m_pOwner = &x.f;
    ASSERT_TRUE(x.menu->Create(x.f.handle(), &x.style));
    x.menu->setFocus();
    x.Paint(*x.menu);
    // Yellow text pixels of the selected look before and after the step.
    auto textPixels = [&] {
        const plat::Image& p = x.menu->LastPicture();
        int n = 0;
        for (int y = 0; y < p.height(); ++y)
            for (int xx = 0; xx < p.width(); ++xx) {
                const plat::Color c = p.colorAt(xx, y);
                n += plat::redOf(c) > 200 && plat::greenOf(c) > 200 && plat::blueOf(c) < 120;
            }
        return n;
    };
    const int before = textPixels();
    x.Key(*x.menu, plat::VK_RETURN);
    EXPECT_EQ(x.f.states["_view_type_"], "list");
    EXPECT_GT(textPixels(), before * 2);
}

TEST(MenuEnter, UnhandledWordRunsThroughTheFramesInterpreter) {
    Fixture x;
    x.f.realCommands = true;
    MakeColumn(x.style, 2, Rect::fromSize(300, 60, 300, 240));
    x.style.m_lines[0]->m_sFunction = "_music_";
    x.menu = std::make_unique<CHTPCMenu>();
    x.menu->m_pOwner = &x.f;
    ASSERT_TRUE(x.menu->Create(x.f.handle(), &x.style));
    x.menu->setFocus();
    x.Key(*x.menu, plat::VK_RETURN);
    EXPECT_EQ(x.provider.offered, std::vector<std::string>{"_music_"});
    // The interpreter posts the word's command number to the frame.
    EXPECT_EQ(x.commands, std::vector<plat::WParam>{static_cast<plat::WParam>(LookupCommandId("_music_"))});
}

// --- pointer -----------------------------------------------------------------------------------

TEST(MenuPointer, HoverSelectsAndAClickRunsTheItem) {
    Fixture x;
    plat::appProfile().writeInt("Settings", "FullShowCursor", 1);
    CHTPCMenu& m = x.OpenMenu(Rect::fromSize(300, 60, 300, 240), 4);
    x.style.m_lines[3]->m_sOnSet = "run(_music_)";
    // The first move after a layout only records where the pointer is.
    m.send(plat::WM_MOUSEMOVE, 0, plat::makeLParam(5, 5));
    EXPECT_EQ(m.m_ptLast, plat::Point(5, 5));
    m.send(plat::WM_MOUSEHOVER, 0, plat::makeLParam(20, 3 * 40 + 10));
    x.Pump();
    EXPECT_EQ(m.m_nSel, 3);
    EXPECT_TRUE(m.hasFocus());
    EXPECT_EQ(x.commands.size(), 1u);  // the line's style command ran once
    // A click on an item selects and runs it (Enter posted to the menu).
    m.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(20, 1 * 40 + 10));
    x.Pump();
    EXPECT_EQ(m.m_nSel, 1);
    EXPECT_EQ(x.f.executed, std::vector<std::string>{"_line_2_"});
    // With the pointer option off a click is Enter on the focus window.
    m.m_bShowCursor = false;
    m.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(20, 2 * 40 + 10));
    x.Pump();
    EXPECT_EQ(m.m_nSel, 1);
    EXPECT_EQ(x.f.executed.size(), 2u);
    plat::appProfile().deleteEntry("Settings", "FullShowCursor");
}

// --- painting ------------------------------------------------------------------------------------

TEST(MenuPaint, BackgroundSpotAndSideMarks) {
    Fixture x;
    const plat::Color back = plat::rgb(0, 160, 80);
    x.f.m_background = plat::Image(1000, 700);
    x.f.m_background.fill(plat::toArgb(back));
    CHTPCMenu& m = x.OpenMenu(Rect::fromSize(300, 60, 300, 240), 2);
    // An opaque panel takes nothing of the frame's picture: below its two items (the
    // panel shrinks to them from the second paint on) nothing is drawn.
    x.Paint(m);
    EXPECT_NE(m.LastPicture().colorAt(10, 200), back);
    // A transparent one shows it.
    x.style.m_nFillType = 2;
    x.Paint(m);
    EXPECT_EQ(m.LastPicture().colorAt(10, 200), back);
    EXPECT_EQ(m.LastPicture().colorAt(10, 10), kSelFill);
}

TEST(MenuPaint, SpotFadesItemsWithTheirDistance) {
    Fixture x;
    x.style.m_nSpot = 1;
    CHTPCMenu& m = x.OpenMenu(Rect::fromSize(300, 60, 300, 400), 10);
    for (int i = 0; i < 2; ++i) x.Key(m, plat::VK_DOWN);
    ASSERT_EQ(m.m_nSel, 2);
    // Item 5: 255 - 3 x (220 / 9) = 183 over the menu's own fill.
    const plat::Color c = m.LastPicture().colorAt(3, 5 * 40 + 3);
    auto mix = [](int fg, int bg) { return (fg * 183 + bg * (255 - 183)) / 255; };
    EXPECT_NEAR(plat::redOf(c), mix(plat::redOf(kLineFill), plat::redOf(kMenuFill)), 2);
    EXPECT_NEAR(plat::blueOf(c), mix(plat::blueOf(kLineFill), plat::blueOf(kMenuFill)), 2);
    EXPECT_EQ(m.LastPicture().colorAt(3, 2 * 40 + 3), kSelFill);  // the selection itself
}

// --- sub-menus --------------------------------------------------------------------------------

TEST(MenuSubMenus, OpenBesideTheLineAndCloseBackwards) {
    Fixture x;
    MakeColumn(x.style, 6, Rect::fromSize(300, 60, 300, 240));
    auto sub = std::make_unique<_CMenuStyle>();
    MakeColumn(*sub, 3, {});
    x.style.m_lines[4]->m_pSubMenu = std::move(sub);
    auto left = std::make_unique<_CMenuStyle>();
    MakeColumn(*left, 2, {});
    x.style.m_lines[5]->m_pLeftMenu = std::move(left);
    x.menu = std::make_unique<CHTPCMenu>();
    x.menu->m_pOwner = &x.f;
    ASSERT_TRUE(x.menu->Create(x.f.handle(), &x.style));
    CHTPCMenu& m = *x.menu;
    m.setFocus();
    // No sub-menu on line 1: Right goes to the frame.
    x.Key(m, plat::VK_RIGHT);
    EXPECT_EQ(x.keys.size(), 1u);
    for (int i = 0; i < 4; ++i) x.Key(m, plat::VK_DOWN);
    x.Key(m, plat::VK_RIGHT);
    ASSERT_TRUE(m.m_pRightMenuWnd && m.m_pRightMenuWnd->exists());
    CHTPCMenu& r = *m.m_pRightMenuWnd;
    EXPECT_TRUE(r.hasFocus());
    EXPECT_EQ(r.m_pParentMenu, &m);
    // Beside the window, level with line 5 (60 + 4 x 40), ending 10 or more pixels before
    // the frame's right edge.
    EXPECT_EQ(r.rectInParent().left, 601);
    EXPECT_EQ(r.rectInParent().top, 220);
    EXPECT_LE(r.m_pStyle->m_rcCell.right, 1000 - 30);
    EXPECT_LE(r.rectInParent().right, 1000 - 10);
    EXPECT_EQ(r.m_aSel.size(), 3u);
    // The parent shows its line selected while the sub-menu has the focus.
    x.Paint(m);
    EXPECT_EQ(m.LastPicture().colorAt(5, 4 * 40 + 2), kSelFill);
    // The opposite arrow closes it.
    x.Key(r, plat::VK_LEFT);
    EXPECT_FALSE(r.isVisible());
    EXPECT_TRUE(m.hasFocus());
    // Open again and leave with Escape.
    x.Key(m, plat::VK_RIGHT);
    ASSERT_TRUE(m.m_pRightMenuWnd && m.m_pRightMenuWnd->hasFocus());
    x.Key(*m.m_pRightMenuWnd, plat::VK_ESCAPE);
    EXPECT_FALSE(m.m_pRightMenuWnd->isVisible());
    EXPECT_TRUE(m.hasFocus());
    // The left menu of line 6 opens left of the window and Right closes it.
    x.Key(m, plat::VK_DOWN);
    x.Key(m, plat::VK_LEFT);
    ASSERT_TRUE(m.m_pLeftMenuWnd && m.m_pLeftMenuWnd->exists());
    CHTPCMenu& l = *m.m_pLeftMenuWnd;
    EXPECT_EQ(l.rectInParent().right, 299);
    EXPECT_EQ(l.rectInParent().top, 260);
    EXPECT_GE(l.rectInParent().left, 10);
    x.Key(l, plat::VK_RIGHT);
    EXPECT_FALSE(l.isVisible());
    EXPECT_TRUE(m.hasFocus());
    // Without a valid selected item, or with no line to show, nothing opens.
    m.m_nSel = 99;
    EXPECT_FALSE(m.OpenRightMenu(x.style.m_lines[4]->m_pSubMenu.get()));
    EXPECT_FALSE(m.m_pRightMenuWnd);
    m.m_nSel = 4;
    _CMenuStyle controls;
    MakeColumn(controls, 1, {});
    controls.m_lines[0]->m_sFunction = "_controls_";  // the frame has no lights device
    EXPECT_FALSE(m.OpenRightMenu(&controls));
    EXPECT_FALSE(m.m_pRightMenuWnd);
}

TEST(MenuSubMenus, SelfShowingSubMenuOpensWithItsLine) {
    Fixture x;
    MakeColumn(x.style, 3, Rect::fromSize(300, 60, 300, 240));
    auto sub = std::make_unique<_CMenuStyle>();
    MakeColumn(*sub, 2, {});
    sub->m_bAutoShow = 1;
    x.style.m_lines[1]->m_pSubMenu = std::move(sub);
    x.menu = std::make_unique<CHTPCMenu>();
    x.menu->m_pOwner = &x.f;
    ASSERT_TRUE(x.menu->Create(x.f.handle(), &x.style));
    x.menu->setFocus();
    EXPECT_FALSE(x.menu->m_pRightMenuWnd);
    x.Key(*x.menu, plat::VK_DOWN);
    ASSERT_TRUE(x.menu->m_pRightMenuWnd);
    EXPECT_TRUE(x.menu->m_pRightMenuWnd->isVisible());
}

// --- self-hiding menus ------------------------------------------------------------------------

TEST(MenuAutoHide, PopsUpOnFocusAndHidesOnLeaving) {
    Fixture x;
    CHTPCMenu& main = x.OpenMenu();
    _CMenuStyle barStyle;
    MakeColumn(barStyle, 3, Rect::fromSize(20, 400, 200, 120));
    barStyle.m_bAutoHide = 1;
    x.f.m_background = plat::Image(1000, 700);
    x.f.m_background.fill(0xFF336699u);
    CHTPCMenu bar;
    bar.m_pOwner = &x.f;
    ASSERT_TRUE(bar.Create(x.f.handle(), &barStyle));
    EXPECT_FALSE(bar.isVisible());
    main.setFocus();
    bar.setFocus();
    EXPECT_TRUE(bar.isVisible());
    EXPECT_NE(bar.style() & plat::WS_POPUP, 0u);
    EXPECT_EQ(bar.m_pPrevFocus, main.handle());
    EXPECT_FALSE(bar.m_dcBack.isNull());
    // Over its own panel on the screen.
    const plat::Point o = x.f.clientToScreen({0, 0});
    EXPECT_EQ(bar.windowRect(), barStyle.m_rcItem.offset(o.x, o.y));
    // Leaving it: hidden, a child of the frame again at its place.
    main.setFocus();
    EXPECT_FALSE(bar.isVisible());
    EXPECT_NE(bar.style() & plat::WS_CHILD, 0u);
    EXPECT_EQ(bar.rectInParent(), barStyle.m_rcItem);
    EXPECT_EQ(bar.m_pPrevFocus, plat::kNoWindow);
    // The pointer leaving a popped-up menu hands the focus on to the frame.
    bar.setFocus();
    ASSERT_TRUE(bar.isVisible());
    bar.send(plat::WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(bar.isVisible());
}

// --- style commands ---------------------------------------------------------------------------

TEST(MenuStyleCommands, OnsetRestylesPanelsAndPostsCommands) {
    Fixture x;
    x.view.m_title.m_sId = "title";
    x.view.m_title.m_nFillType = 0;
    x.view.m_title.m_clrStart = plat::rgb(0, 0, 0);
    x.view.m_details.resize(1);
    _CBasicPanelStyle& info = x.view.m_details[0];
    info.m_sId = "info";
    info.m_nFillType = 2;
    info.m_texts.resize(2);
    info.m_images.resize(1);
    MakeColumn(x.style, 3, Rect::fromSize(300, 60, 300, 240));
    x.style.m_lines[1]->m_sOnSet =
        " title.filltype.color = 255,0,0 ; info.filltype.type=solid;info.text2.size=31;"
        "info.text.color=0,255,0; ;run(_music_)";
    x.menu = std::make_unique<CHTPCMenu>();
    x.menu->m_pOwner = &x.f;
    ASSERT_TRUE(x.menu->Create(x.f.handle(), &x.style));
    x.menu->setFocus();
    x.Key(*x.menu, plat::VK_DOWN);
    EXPECT_EQ(x.view.m_title.m_clrStart, plat::rgb(255, 0, 0));
    EXPECT_EQ(info.m_nFillType, 0);
    EXPECT_EQ(info.m_texts[1].m_nSize, 31);
    EXPECT_EQ(info.m_textStyle.m_clrText, plat::rgb(0, 255, 0));
    EXPECT_EQ(x.commands, std::vector<plat::WParam>{static_cast<plat::WParam>(LookupCommandId("_music_"))});

    // Statements one by one.
    x.commands.clear();
    // (The frame's own handling of the command is not this test's: it is one that keeps
    // the current view.)
    x.menu->ApplyStyleCommand("RUN(_music_);run(_no_such_word_)", 0);
    x.Pump();
    EXPECT_EQ(x.commands, std::vector<plat::WParam>{static_cast<plat::WParam>(LookupCommandId("_music_"))});
    EXPECT_TRUE(Logged(x.f, "_no_such_word_"));
    x.menu->ApplyStyleCommand("title.filltype.color=255", 0);  // no comma: unchanged
    EXPECT_EQ(x.view.m_title.m_clrStart, plat::rgb(255, 0, 0));
    info.m_texts[0].m_nSize = 12;
    x.menu->ApplyStyleCommand("info.text12.size=40", 0);  // read from inside the number
    EXPECT_EQ(info.m_texts[0].m_nSize, 12);
    x.menu->ApplyStyleCommand("info.text1.bold=1;info.text1.align=center;info.border.width=3", 0);
    EXPECT_TRUE(info.m_texts[0].m_bBold);
    EXPECT_EQ(info.m_texts[0].m_nAlign, 1);
    EXPECT_EQ(info.m_nBorderSize, 3);
    x.menu->ApplyStyleCommand("nowhere.filltype.alpha=3;info.sparkle.x=1", 0);
    EXPECT_TRUE(Logged(x.f, "\"nowhere\""));
    EXPECT_TRUE(Logged(x.f, "sparkle"));

    // "@moviescap": the data folder's screen capture when it exists, else the design's
    // picture; the name is registered for capture.
    const std::string data = plat::joinPath(ndx::test::home(), "data");
    x.f.m_sDataFolder = data;
    x.view.m_sSourceFile = plat::joinPath(ndx::test::home(), "design/views.xml");
    std::filesystem::create_directories(data + "/Screencaps");
    std::filesystem::create_directories(ndx::test::home() + "/design/images");
    plat::Image capture(8, 6), designPic(5, 5);
    capture.fill(0xFF00FF00u);
    designPic.fill(0xFFFF0000u);
    ASSERT_TRUE(designPic.save(ndx::test::home() + "/design/images/moviescap.jpg", "JPEG"));
    x.menu->ApplyStyleCommand("info.image1.imagename=@moviescap", 0);
    ASSERT_TRUE(info.m_images[0].m_pImage);
    EXPECT_EQ(info.m_images[0].m_pImage.get()->width(), 5);
    EXPECT_FALSE(info.m_images[0].m_pImage.owns());
    EXPECT_TRUE(x.f.IsKnownImage("@moviescap"));
    ASSERT_TRUE(capture.save(data + "/Screencaps/moviescap.jpg", "JPEG"));
    x.f.ReleaseCachedImage(data + "/Screencaps/moviescap.jpg");
    x.menu->ApplyStyleCommand("info.image1.imagename=@moviescap", 0);
    ASSERT_TRUE(info.m_images[0].m_pImage);
    EXPECT_EQ(info.m_images[0].m_pImage.get()->width(), 8);
    x.menu->ApplyStyleCommand("info.image1.imagename=", 0);
    EXPECT_FALSE(info.m_images[0].m_pImage);
}

// --- picture -------------------------------------------------------------------------------------

TEST(MenuPicture, MatchesItsReviewedReference) {
    Fixture x;
    CHTPCMenu& m = x.OpenMenu();
    x.Key(m, plat::VK_DOWN);
    x.Key(m, plat::VK_DOWN);
    const plat::Image shot = m.renderToImage();
    ASSERT_FALSE(shot.isNull());
    std::filesystem::create_directories(kOut);
    shot.save(kOut + "/menu.png", "PNG");
    EXPECT_EQ(shot.colorAt(3, 2 * 40 + 3), kSelFill);
    EXPECT_EQ(shot.colorAt(3, 3), kLineFill);
    // Too many lines for the area with the marks at the side: the items make room for them.
    EXPECT_EQ(m.m_aSel[0].m_rcLine.right, 298 - m.m_nItemHeight);
    // The down mark in the design's scroll colour at the bottom right.
    ASSERT_FALSE(m.m_rcDown.isEmpty());
    EXPECT_EQ(shot.colorAt(m.m_rcDown.left + m.m_nItemHeight / 2, m.m_rcDown.top + 2), plat::rgb(240, 160, 0));
    const plat::Image reference = plat::Image::load(std::string(NDX_TEST_DATA) + "/menu.png");
    ASSERT_FALSE(reference.isNull()) << "reference missing; the render is in " << kOut;
    const ShotDiff diff = CompareShots(shot, reference);
    if (!diff.matches() && !diff.picture.isNull()) diff.picture.save(kOut + "/menu-diff.png", "PNG");
    EXPECT_TRUE(diff.matches()) << diff.differing << " pixels differ (" << diff.allowed << " allowed); see " << kOut;
}

// --- selection records ---------------------------------------------------------------------------

TEST(MenuSel, ExpandsVariablesBlocksAndPictures) {
    Fixture x;
    CHTPCMenu& m = x.OpenMenu(Rect::fromSize(300, 60, 300, 240), 2);
    CMenuSel& sel = m.m_aSel[0];
    _CMenuLine* line = x.style.m_lines[0].get();
    // A marked variable becomes the result value; the rest of the text is the provider's
    // expansion without the marker, its optional blocks resolved.
    sel.m_sText = "[=[%title%]=]{ from [%year%]}{ rated [%empty%]}[%nl%]end";
    EXPECT_EQ(FormatTemplate(sel, "[%Result%]", 0), "Dune");
    EXPECT_EQ(FormatTemplate(sel, "[%result%]", 0), "Dune");
    EXPECT_EQ(FormatTemplate(sel, "[%text%]", 0), " from 1984\r\nend");
    // Only the exact spellings name the result.
    EXPECT_EQ(FormatTemplate(sel, "[%RESULT%]", 0), " from 1984\r\nend");
    // Without a marker the whole text is expanded.
    sel.m_sText = "[%title%] ([%year%])";
    EXPECT_EQ(FormatTemplate(sel, "[%text%]", 0), "Dune (1984)");
    EXPECT_EQ(FormatTemplate(sel, "[%Result%]", 0), "");
    // Without a provider the text stays.
    x.f.m_pCurProvider = nullptr;
    EXPECT_EQ(FormatTemplate(sel, "[%text%]", 0), "[%title%] ([%year%])");
    x.f.m_pCurProvider = &x.provider;

    // Pick lists: an empty current choice drops the variable; a found one is the result
    // and its picture.
    line->m_pPickList = std::make_unique<_CLineIdList>();
    line->m_pPickList->m_sFunction = "_sort_";
    const std::string pic = plat::joinPath(ndx::test::home(), "sortpic.png");
    plat::Image img(7, 3);
    img.fill(0xFF123456u);
    ASSERT_TRUE(img.save(pic, "PNG"));
    _CLineId a;
    a.m_sId = "_date_";
    a.m_sText = "Date";
    a.m_sImage = pic;
    line->m_pPickList->m_ids.push_back(a);
    sel.m_sText = "Sort: [%picklist_sel%]";
    EXPECT_EQ(FormatTemplate(sel, "[%text%]", 0), "Sort: ");
    bool kept = false;
    EXPECT_FALSE(sel.GetImage("[%Result%]", "0", 0, kept));
    x.f.states["_sort_"] = "_date_";
    EXPECT_EQ(FormatTemplate(sel, "[%text%]", 0), "Sort: Date");
    EXPECT_EQ(FormatTemplate(sel, "[%Result%]", 0), "Date");
    auto got = sel.GetImage("[%Result%]", "0", 0, kept);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->width(), 7);
    EXPECT_TRUE(kept);
    kept = false;
    EXPECT_FALSE(sel.GetImage("[%RESULT%]", "0", 0, kept));
    EXPECT_FALSE(sel.GetImage("[%Result%]", "1", 0, kept));  // line 2 has no pick list
    EXPECT_FALSE(kept);
    // Records copy every field.
    CMenuSel copy = sel;
    EXPECT_EQ(copy.m_sText, sel.m_sText);
    EXPECT_EQ(copy.m_pOwner, &m);
    const CMenuSel plain;
    EXPECT_EQ(plain.m_nValue, -1);
    EXPECT_TRUE(plain.m_rcLine.isEmpty());
    const CMenuSel full(nullptr, 5, nullptr, "_x_", 3);
    EXPECT_EQ(full.m_sText, "");
    EXPECT_EQ(full.m_sId, "_x_");
}

}  // namespace
