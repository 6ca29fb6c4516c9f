// The on-screen menu and the quick-selection dialog around it: layout, scrolling and
// wrapping, the line markers, stepper lines, closing results, OSD hand-over to the
// presenter, and the built-in and design-manager drawings against reviewed references.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HTPCMenu.h"
#include "KetDVDPlayerApp.h"
#include "PlayerWindows.h"
#include "QuickSel.h"
#include "ndx_test.h"
#include "plat/base/testclock.h"
#include "plat/media/filters.h"
#include "plat/media/renderers.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "shell_frame.h"
#include "surface_fixture.h"
#include "video/Presenter.h"

namespace {

using namespace ketdvd;
using playertest::SurfaceTest;

// A host that records the commands the menu sends it.
class Host : public plat::Window {
public:
    // The tests read this list to prove that a key or click chose nothing: it has to stay empty.
    std::vector<plat::WParam> commands;
    bool Create() {
        // The handler is set before create. Only the WPARAM is kept, and returning 0 marks the
        // command as handled.
        onMessage(plat::WM_COMMAND, [this](plat::WParam w, plat::LParam) {
            commands.push_back(w);
            return plat::LResult(0);
        });
        plat::CreateParams cp;
        cp.className = "MenuTestHost";
        cp.style = plat::WS_POPUP;
        cp.rect = plat::Rect{0, 0, 10, 10};
        return create(cp);
    }
};

class OsdMenu : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        // The window must exist before Make runs, since Make passes its handle to the menu as
        // parent.
        ASSERT_TRUE(host.Create());
    }
    // A menu of n lines ("Line 1" ...) laid out and created over the player.
    std::unique_ptr<CHTPCMenu> Make(int n, std::vector<CMenuSel> lines = {}) {
        auto m = std::make_unique<CHTPCMenu>();
        // Numbered lines get ids from 100 and come first; the caller's own lines follow. With n =
        // 1 an extra line therefore sits at row 1.
        for (int i = 0; i < n; ++i) m->m_aItems.push_back({100 + i, "Line " + std::to_string(i + 1), 0});
        for (auto& l : lines) m->m_aItems.push_back(l);
        // Owner and parent differ on purpose: commands go to the host, while the left and right
        // keys of a stepper go to the player.
        m->m_pOwner = Dvd();
        plat::Rect rc = Dvd()->windowRect();
        m->CalcLayout(rc, true);
        EXPECT_TRUE(m->Create(host.handle(), rc));
        m->show(plat::SW_SHOW);
        // Painting here means a test can check the drawn image or the recorded design-manager
        // calls at once, without running a message loop.
        m->Paint(nullptr);
        return m;
    }
    // The key is sent, not posted, so the selection has changed and the menu is redrawn before the
    // next check.
    void Key(CHTPCMenu& m, uint32_t key) {
        m.send(plat::WM_KEYDOWN, key, 0);
        m.Paint(nullptr);
    }
    // As a fixture member the host outlives the menus, which are locals of the test bodies.
    Host host;
};

TEST_F(OsdMenu, LongListsScrollWithArrowsAndShortListsWrap) {
    struct Case {
        const char* what;
        int lines;
        bool scroll;
    };
    // At 40 pixels a line, 30 lines need 1200 pixels and cannot fit into 600, while 5 lines need
    // only 200.
    const Case cases[] = {{"30 lines over a 600-pixel player", 30, true}, {"5 lines", 5, false}};
    // The scroll arrows come from the design manager.
    auto mgr = UseDesign();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto m = Make(c.lines);
        EXPECT_EQ(m->m_bScroll, c.scroll);
        EXPECT_EQ(m->m_nLineHeight, 40);
        const plat::Rect r = m->windowRect();
        if (c.scroll) {
            // A scrolling menu is wider by two line heights, here 80 pixels. Its height of 520
            // pixels holds exactly 13 lines.
            EXPECT_EQ(r.width(), m->m_nWidth + 2 * m->m_nLineHeight);
            EXPECT_EQ(r.height(), 600 - 80);
        } else {
            EXPECT_EQ(r.width(), m->m_nWidth);
            EXPECT_EQ(r.height(), 40 * c.lines);
        }
        // Up at the first line.
        Key(*m, plat::VK_UP);
        // The scrolling list stays at row 0, while the short one wraps to its last row, 4.
        EXPECT_EQ(m->m_nSel, c.scroll ? 0 : c.lines - 1);
        if (!c.scroll) {
            Key(*m, plat::VK_DOWN);
            EXPECT_EQ(m->m_nSel, 0) << "Down at the last line wraps to the first";
            continue;
        }
        // No arrow at the top; the down arrow while lines remain below.
        EXPECT_TRUE(m->m_rcUp.isEmpty());
        EXPECT_FALSE(m->m_rcDown.isEmpty());
        const int visible = r.height() / 40;
        // Rows 0 to 12 are visible at first. Thirteen presses select row 13, one below them, so
        // the top row has to become 1.
        for (int i = 0; i < visible; ++i) Key(*m, plat::VK_DOWN);
        EXPECT_EQ(m->m_nSel, visible);
        EXPECT_EQ(m->m_nTop, 1);
        EXPECT_FALSE(m->m_rcUp.isEmpty());
        EXPECT_FALSE(m->m_rcDown.isEmpty());
        // The arrows belong to the window's shape.
        for (int i = 0; i < c.lines; ++i) Key(*m, plat::VK_DOWN);
        EXPECT_EQ(m->m_nSel, c.lines - 1) << "a scrolling list stops at the bottom";
        EXPECT_TRUE(m->m_rcDown.isEmpty());
        EXPECT_EQ(m->m_nTop, c.lines - visible);
        // A click on the up arrow moves one line up.
        const plat::Point up{m->m_rcUp.left + m->m_rcUp.width() / 2, m->m_rcUp.top + m->m_rcUp.height() / 2};
        // The click hits the middle of the arrow's rectangle and moves the selection from row 29
        // to 28.
        m->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(up.x, up.y));
        EXPECT_EQ(m->m_nSel, c.lines - 2);
        // Neither moving the selection nor clicking an arrow counts as choosing a line.
        EXPECT_TRUE(host.commands.empty());
    }
}

TEST_F(OsdMenu, MarkersKindsAndDesignManagerCalls) {
    struct Case {
        CMenuSel line;
        const char* shown;
        const char* value;
        int kind;
    };
    // The last number of a line decides whether its [^...^] markers are cut out: with 2 the value
    // becomes "English", with 0 the same text stays whole. Both markers of "Lights" go, leaving
    // its two spaces. Angle brackets alone give kind 3, and text before "<" is dropped. A 5 on a
    // line without markers ends as kind 0.
    const Case cases[] = {
        {{1, "Audio [^English^]", 2}, "Audio ", "English", 2},
        {{1, "Audio [^English^]", 0}, "Audio [^English^]", "", 0},
        {{1, "Lights [^On^] [^On^]", 1}, "Lights  ", "On", 1},
        {{1, "< Speed X 2 >", 0}, " Speed X 2 ", "", 3},
        {{1, "Open <Zoom", 7}, "Zoom", "", 3},
        {{1, "Plain", 5}, "Plain", "", 0},
    };
    for (const Case& c : cases) {
        const CMenuLineText t = ParseMenuLine(c.line);
        EXPECT_EQ(t.shown, c.shown) << c.line.sText;
        EXPECT_EQ(t.value, c.value) << c.line.sText;
        EXPECT_EQ(t.kind, c.kind) << c.line.sText;
    }
    // Through the design manager: the value text, the kind and the selection.
    auto mgr = UseDesign();
    auto m = Make(0, {{1, "Audio [^English^]", 2}, {2, "< Speed X 2 >", 0}, {3, "Audio [^English^]", 0}});
    const auto has = [&](const std::string& call) {
        // A match anywhere in the list is enough, so the order of the drawing calls is not
        // checked.
        return std::find(mgr->calls.begin(), mgr->calls.end(), call) != mgr->calls.end();
    };
    // The closing 1 marks the selected line, which is the first one after creation.
    EXPECT_TRUE(has("DrawMenuLine(Audio ,English," + std::to_string(mnPick) + ",1)"));
    EXPECT_TRUE(has("DrawMenuLine( Speed X 2 ,," + std::to_string(mnLeftRight) + ",0)"));
    EXPECT_TRUE(has("DrawMenuLine(Audio [^English^],," + std::to_string(mnNormal) + ",0)"));
}

TEST_F(OsdMenu, StepperEndsSendLeftAndRightToTheOwnerWithoutClosing) {
    std::vector<uint32_t> ownerKeys;
    Dvd()->onMessage(plat::WM_KEYDOWN, [&](plat::WParam w, plat::LParam) {
        ownerKeys.push_back(uint32_t(w));
        return plat::LResult(0);
    });
    auto m = Make(1, {{7, "< Speed X 2 >", 0}});
    const int y = 40 + 20;  // the second line
    const int w = m->clientRect().width();
    m->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(10, y));
    m->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(w - 10, y));
    m->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(w / 2, y));  // between: nothing
    // Queued messages run before the checks, so a key that was posted to the player is counted
    // too.
    Pump();
    EXPECT_EQ(m->m_nSel, 1);
    EXPECT_EQ(ownerKeys, (std::vector<uint32_t>{plat::VK_LEFT, plat::VK_RIGHT}));
    EXPECT_TRUE(host.commands.empty());
    // The handler refers to the local ownerKeys, so it must be removed before the test body ends.
    Dvd()->onMessage(plat::WM_KEYDOWN, plat::Window::Handler());
}

// Runs the quick selection with the actions queued for its modal loop; the chosen line.
int RunQuick(plat::Window* owner, int lines, int initial, std::function<void(CQucikSel&)> act,
             CQucikSel** seen = nullptr) {
    CQucikSel dlg(owner, 320);
    // Ids start at 10 so that a result such as 2 can only be a row, not an id.
    for (int i = 0; i < lines; ++i) dlg.AddItem(10 + i, "Line " + std::to_string(i + 1), 0);
    dlg.m_nInitSel = initial;
    // Run blocks until the dialog closes, so the actions are queued first and execute inside its
    // loop. They must end by closing the dialog, or Run would not return.
    plat::postMainTask([&] {
        // The pointer is valid only until RunQuick returns, because the dialog is a local.
        if (seen) *seen = &dlg;
        act(dlg);
    });
    return dlg.Run();
}

TEST_F(OsdMenu, QuickSelectionResults) {
    struct Case {
        const char* what;
        std::function<void(CQucikSel&)> act;
        int result;
    };
    // Each case starts at row 2 of 6. Enter alone returns 2, one step down first gives 3, and
    // cancelling gives -1. The click at y = 170 falls into row 170 / 40 = 4 and closes the dialog
    // without Enter.
    const Case cases[] = {
        {"Enter", [](CQucikSel& d) { d.m_menu.post(plat::WM_KEYDOWN, plat::VK_RETURN, 0); }, 2},
        {"Down, Enter",
         [](CQucikSel& d) {
             d.m_menu.post(plat::WM_KEYDOWN, plat::VK_DOWN, 0);
             d.m_menu.post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
         },
         3},
        {"Escape", [](CQucikSel& d) { d.m_menu.post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0); }, -1},
        {"Back", [](CQucikSel& d) { d.m_menu.post(plat::WM_KEYDOWN, plat::VK_BACK, 0); }, -1},
        {"right click", [](CQucikSel& d) { d.m_menu.post(plat::WM_RBUTTONDOWN, plat::MK_RBUTTON, 0); }, -1},
        // One wheel notch moves one line (the message reaches the menu once).
        {"wheel down, Enter",
         [](CQucikSel& d) {
             // A delta of -120 is one notch downwards. If the message were handled twice, the
             // result would be 4.
             d.m_menu.post(plat::WM_MOUSEWHEEL, plat::makeWParam(0, -120), 0);
             d.m_menu.post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
         },
         3},
        {"a click on the fifth line",
         [](CQucikSel& d) { d.m_menu.post(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(30, 4 * 40 + 10)); },
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RunQuick(Dvd(), 6, 2, c.act), c.result);
    }
}

TEST_F(OsdMenu, QuickSelectionHidesItselfAndCentresTheMenu) {
    plat::Rect dialog, menu;
    // Starting from true, the later check for false also proves that the inner task ran.
    bool visible = true;
    RunQuick(Dvd(), 4, -1, [&](CQucikSel& d) {
        // Seen once the modal loop has run what the dialog queued for itself.
        plat::postMainTask([&] {
            dialog = d.windowRect();
            visible = d.isVisible();
            menu = d.m_menu.windowRect();
            // Escape comes after the readings, since it ends the loop and the dialog is gone once
            // RunQuick returns.
            d.m_menu.post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        });
    });
    EXPECT_EQ(dialog, (plat::Rect{0, 0, 0, 0}));
    EXPECT_FALSE(visible);
    const plat::Rect o = Dvd()->windowRect();
    EXPECT_EQ(menu.left, o.left + (o.width() - menu.width()) / 2);
    EXPECT_EQ(menu.top, o.top + (o.height() - menu.height()) / 2);
    EXPECT_EQ(menu.height(), 4 * 40);
}

TEST_F(OsdMenu, OsdModeHandsMenuToThePresenterAndRemovesItOnDestroy) {
    plat::Ref<CAllocator> presenter = UsePresenter();
    Dvd()->m_bVMR9Exclusive = true;
    SetFullScreen(true);
    {
        // The inner block destroys the menu before the last bitmap count, which must then be 0.
        auto m = Make(3);
        m->m_bOsd = true;
        // Make has painted before the flag was set, so another paint is needed to hand the image
        // over.
        m->Paint(nullptr);
        ASSERT_EQ(presenter->BitmapCount(), 1u);
        COsdBitmap* b = presenter->scene.bitmaps[0];
        EXPECT_EQ(b->name, "Menu");
        // The menu's place in the player's client area, scaled from the player's size to
        // the screen's (the player covers the full-screen rectangle and its frame now).
        const plat::Rect w = m->windowRect();
        const plat::Rect p = Dvd()->windowRect();
        const plat::Point o = Dvd()->clientToScreen({0, 0});
        const plat::Size s = plat::screenSize();
        // Multiplying before dividing keeps the integer result exact enough: an offset of 100 on
        // an 800-pixel player and a 1920-pixel screen gives 240, whereas 100 / 800 would already
        // be 0.
        EXPECT_EQ(b->rect.left, (w.left - o.x) * s.cx / p.width());
        EXPECT_EQ(b->rect.top, (w.top - o.y) * s.cy / p.height());
        EXPECT_EQ(b->rect.right, (w.right - o.x) * s.cx / p.width());
        EXPECT_EQ(b->rect.bottom, (w.bottom - o.y) * s.cy / p.height());
    }
    EXPECT_EQ(presenter->BitmapCount(), 0u);
    Dvd()->m_bVMR9Exclusive = false;
}

TEST_F(OsdMenu, DrawingsMatchTheReviewedReferences) {
    std::vector<CMenuSel> lines = {{1, "Play", 0}, {2, "Chapters", 1}, {3, "Audio [^English^]", 2},
                                   {4, "< Speed X 2 >", 0}};
    {
        App().m_disp.fontShadow = 4;
        auto m = Make(0, lines);
        // The built-in drawing is taken with the second line selected, the design-manager one
        // below with the first.
        Key(*m, plat::VK_DOWN);
        ExpectReference(m->LastImage(), "menu_builtin.png");
        // The shadow is an application-wide setting, so it is reset before the second drawing.
        App().m_disp.fontShadow = 0;
    }
    auto mgr = UseDesign();
    auto m = Make(0, lines);
    ExpectReference(m->LastImage(), "menu_design.png");
}

} // namespace
