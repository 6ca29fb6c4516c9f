// The list window: key sequences over small lists and grids, the held scroll arrow on the
// suite clock, the layout's defaults and faults, what a paint asks of a big list, and the
// painted list of a fixture panel against its reviewed reference.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "designshot/shot.h"
#include "listfixture.h"
#include "ndx_test.h"
#include "plat/base/testclock.h"
#include "plat/xml/dom.h"

using namespace listtest;

namespace {

// Pinned fonts and a full-HD screen, before the first font is made (for every test of the
// program).
class FontEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("FONTCONFIG_FILE", NDX_DATA("fonts.conf").c_str(), 1);
        setenv("NDX_SCREEN_SIZE", "1920x1080", 1);
        static int argc = 1;
        static char arg0[] = "providers_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new FontEnvironment);

constexpr uint32_t kEnter = plat::VK_RETURN, kUp = plat::VK_UP, kDown = plat::VK_DOWN, kLeft = plat::VK_LEFT,
                   kRight = plat::VK_RIGHT, kHome = plat::VK_HOME, kEnd = plat::VK_END, kPgUp = plat::VK_PRIOR,
                   kPgDn = plat::VK_NEXT;

struct KeyCase {
    const char* name;
    int count;
    int width;                    // of the window: 100 one column, 400 four (cells 100 x 20)
    std::vector<uint32_t> keys;   // in order
    int index, top, cursorRow, cursorCol;
    std::vector<uint32_t> toFrame;  // keys that went on to the frame
    bool shift = false;
};

TEST(ListWindow, KeySequences) {
    const std::vector<KeyCase> cases = {
        // One column, 5 visible rows (window 100 x 100).
        {"end puts the cursor on the third row", 3, 100, {kEnd}, 2, 0, 2, 0, {}},
        {"down at the last item does nothing and stays here", 3, 100, {kEnd, kDown}, 2, 0, 2, 0, {}},
        {"up at the first item reaches the frame", 3, 100, {kUp}, 0, 0, 0, 0, {kUp}},
        {"down at the last visible row scrolls", 10, 100, {kDown, kDown, kDown, kDown, kDown}, 5, 1, 4, 0, {}},
        {"up on the first visible row scrolls back", 10, 100, {kEnd, kUp, kUp, kUp, kUp, kUp}, 4, 4, 0, 0, {}},
        {"page down moves a page", 8, 100, {kPgDn}, 3, 3, 0, 0, {}},
        {"page down at the end of the list does nothing", 8, 100, {kDown, kDown, kDown, kPgDn}, 3, 0, 3, 0, {}},
        {"page up goes back, not below 0", 20, 100, {kPgDn, kPgDn, kPgUp, kPgUp, kPgUp}, 0, 0, 0, 0, {}},
        {"home goes to the first item", 20, 100, {kEnd, kHome}, 0, 0, 0, 0, {}},
        {"end on a long list", 20, 100, {kEnd}, 19, 15, 4, 0, {}},
        {"left in the first column reaches the frame", 3, 100, {kLeft}, 0, 0, 0, 0, {kLeft}},
        {"right in a single column reaches the frame", 3, 100, {kRight}, 0, 0, 0, 0, {kRight}},
        {"shift down reaches the frame", 3, 100, {kDown}, 0, 0, 0, 0, {kDown}, true},
        {"shift up reaches the frame", 3, 100, {kDown, kUp}, 1, 0, 1, 0, {kUp}, true},
        {"enter goes to the provider, then the frame", 3, 100, {kEnter}, 0, 0, 0, 0, {kEnter}},
        // A grid of 4 columns and 10 items (indices 0-9).
        {"down from index 2 moves to index 6", 10, 400, {kRight, kRight, kDown}, 6, 0, 1, 2, {}},
        {"down from index 6 moves to index 8", 10, 400, {kRight, kRight, kDown, kDown}, 8, 0, 2, 0, {}},
        {"down from index 7 moves to index 8", 10, 400, {kRight, kRight, kRight, kDown, kDown}, 8, 0, 2, 0, {}},
        {"down from index 8 does nothing", 10, 400, {kDown, kDown, kDown}, 8, 0, 2, 0, {}},
        {"down from index 9 does nothing", 10, 400, {kDown, kDown, kRight, kDown}, 9, 0, 2, 1, {}},
        {"right at the last column reaches the frame", 10, 400, {kRight, kRight, kRight, kRight}, 3, 0, 0, 3, {kRight}},
        {"right at the last item of a short row reaches the frame", 10, 400, {kDown, kDown, kRight, kRight}, 9, 0, 2, 1,
         {kRight}},
        {"left moves back a column", 10, 400, {kRight, kRight, kLeft}, 1, 0, 0, 1, {}},
        {"end in a grid", 10, 400, {kEnd}, 9, 0, 2, 1, {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ListFixture f(c.count, {0, 0, c.width, 100});
        plat::setKeyDown(plat::VK_SHIFT, false);
        for (size_t i = 0; i < c.keys.size(); ++i) {
            if (c.shift && i + 1 == c.keys.size()) plat::setKeyDown(plat::VK_SHIFT, true);
            f.Key(c.keys[i]);
        }
        plat::setKeyDown(plat::VK_SHIFT, false);
        EXPECT_EQ(f.wnd->m_nCurIndex, c.index);
        EXPECT_EQ(f.wnd->m_nTopRow, c.top);
        EXPECT_EQ(f.wnd->m_nCursorRow, c.cursorRow);
        EXPECT_EQ(f.wnd->m_nCursorCol, c.cursorCol);
        EXPECT_EQ(f.frameKeys, c.toFrame);
    }
}

TEST(ListWindow, TheProviderSeesOnlyKeysTheWindowDoesNotUse) {
    ListFixture f(5, {0, 0, 100, 100});
    f.Key(kDown);
    f.Key(kEnter);
    f.Key('A');
    EXPECT_EQ(f.provider.keys, (std::vector<uint32_t>{kEnter, 'A'}));
    EXPECT_EQ(f.frameKeys, (std::vector<uint32_t>{kEnter, 'A'}));
    // A key the provider takes stays there.
    f.provider.takeKeys = true;
    f.Key(kEnter);
    EXPECT_EQ(f.frameKeys.size(), 2u);
    // The wheel acts as Down (towards the user) and Up.
    f.wnd->send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, -120), 0);
    EXPECT_EQ(f.wnd->m_nCurIndex, 2);
    f.wnd->send(plat::WM_MOUSEWHEEL, plat::makeWParam(0, 120), 0);
    EXPECT_EQ(f.wnd->m_nCurIndex, 1);
}

// The left button held on the down arrow: a row at once, then one per 150 ms of the suite
// clock, up to the list's end; releasing the button stops it.
TEST(ListWindow, HeldArrowScrollsOnTheSuiteClock) {
    ASSERT_TRUE(plat::startTestClock(ndx::test::home() + "/clock", 1'000'000));
    // 10 rows of 20 in a window 100 x 142: the bottom arrows leave 100 pixels, 5 rows.
    ListFixture f(10, {0, 0, 100, 142});
    f.panel->m_nScrollPos = 1;
    f.Paint();
    ASSERT_FALSE(f.wnd->m_rcDownArrow.isEmpty());
    EXPECT_TRUE(f.wnd->m_rcUpArrow.isEmpty());  // nothing above yet
    const plat::Point at{f.wnd->m_rcDownArrow.left + 5, f.wnd->m_rcDownArrow.top + 5};
    auto tick = [&](int ms) {
        plat::advanceTestClock(ms);
        f.wnd->send(plat::WM_TIMER, CGenDataWnd::kTimerArrowRepeat, 0);
        return f.wnd->m_nTopRow;
    };
    f.wnd->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(at.x, at.y));
    EXPECT_EQ(f.wnd->m_nTopRow, 1);
    EXPECT_TRUE(f.wnd->IsArrowRepeating());
    EXPECT_EQ(tick(149), 1);
    EXPECT_EQ(tick(1), 2);
    EXPECT_EQ(tick(150), 3);
    // A late tick catches up, and the list stops at its end (top row 5 shows rows 5-9).
    EXPECT_EQ(tick(1000), 5);
    EXPECT_FALSE(f.wnd->IsArrowRepeating());
    EXPECT_EQ(tick(1000), 5);
    f.Paint();
    EXPECT_TRUE(f.wnd->m_rcDownArrow.isEmpty());
    EXPECT_FALSE(f.wnd->m_rcUpArrow.isEmpty());

    // Released after the first row.
    f.Key(kHome);
    f.Paint();
    f.wnd->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(at.x, at.y));
    EXPECT_EQ(f.wnd->m_nTopRow, 1);
    f.wnd->send(plat::WM_LBUTTONUP, 0, plat::makeLParam(at.x, at.y));
    EXPECT_FALSE(f.wnd->IsArrowRepeating());
    EXPECT_EQ(tick(600), 1);

    // The up arrow the same way back.
    f.Key(kEnd);
    f.Paint();
    ASSERT_FALSE(f.wnd->m_rcUpArrow.isEmpty());
    const int top = f.wnd->m_nTopRow;
    f.wnd->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON,
                plat::makeLParam(f.wnd->m_rcUpArrow.left + 5, f.wnd->m_rcUpArrow.top + 5));
    EXPECT_EQ(f.wnd->m_nTopRow, top - 1);
    EXPECT_EQ(tick(150), top - 2);
    f.wnd->send(plat::WM_LBUTTONUP, 0, 0);
}

TEST(ListWindow, LayoutDefaultsAndFaults) {
    {
        // No cell size expressions on 1024 x 768: (1024 - 42) / 4 by the smaller of that and
        // (768 - 42) / 4.
        ListFixture f(3, {0, 0, 1024, 768}, "", "");
        CGenDataWnd::CGridLayout g;
        ASSERT_TRUE(f.wnd->CalcLayout(g));
        EXPECT_EQ(f.wnd->m_nCellWidth, 245);
        EXPECT_EQ(f.wnd->m_nRowHeight, 181);
        EXPECT_EQ(g.nColumns, 4);
        EXPECT_EQ(g.nVisibleRows, 4);
    }
    {
        // A width expression that comes to 0, or a height below 0: nothing is drawn, keys go on.
        for (auto [w, h] : {std::pair{"0", "20"}, std::pair{"100", "-5"}}) {
            ListFixture f(3, {0, 0, 100, 100}, w, h);
            CGenDataWnd::CGridLayout g;
            EXPECT_FALSE(f.wnd->CalcLayout(g));
            const int before = f.provider.recCalls;
            f.Paint();
            EXPECT_EQ(f.provider.recCalls, before);
            EXPECT_TRUE(f.wnd->LastPicture().isNull());
            f.Key(kDown);
            EXPECT_EQ(f.frameKeys, std::vector<uint32_t>{kDown});
        }
    }
    {
        // A cell wider than the list still makes one column.
        ListFixture f(3, {0, 0, 100, 100}, "150", "20");
        CGenDataWnd::CGridLayout g;
        ASSERT_TRUE(f.wnd->CalcLayout(g));
        EXPECT_EQ(g.nColumns, 1);
    }
    {
        // A panel with one cell style draws nothing.
        ListFixture f(3, {0, 0, 100, 100});
        f.panel->m_cellTypes.pop_back();
        f.Paint();
        EXPECT_EQ(f.provider.recCalls, 0);
    }
}

TEST(ListWindow, TopRowPastTheEndAfterAReloadStartsAgain) {
    ListFixture f(20, {0, 0, 100, 100});
    f.Key(kEnd);
    EXPECT_EQ(f.wnd->m_nTopRow, 15);
    f.provider.Resize(4);
    f.Paint();
    EXPECT_EQ(f.wnd->m_nTopRow, 0);
    EXPECT_EQ(f.wnd->m_nCurIndex, 0);
    EXPECT_EQ(f.wnd->m_nCursorRow, 0);
    ASSERT_FALSE(f.provider.selChanges.empty());
    EXPECT_EQ(f.provider.selChanges.back(), 0);
}

TEST(ListWindow, CounterShowsCurrentAndTotal) {
    ListFixture f(2, {0, 0, 100, 200});
    f.panel->m_sDataName = "[%current%] of [%total%] Items";
    f.panel->m_nDataCountPos = 1;
    f.panel->m_texts.emplace_back();
    f.panel->m_texts.back().m_clrText = plat::rgb(255, 255, 0);
    f.Paint();
    EXPECT_EQ(f.wnd->m_sLastCounter, "1 of 2 Items");
    f.Key(kDown);
    f.Paint();
    EXPECT_EQ(f.wnd->m_sLastCounter, "2 of 2 Items");
    // One item: no counter.
    f.provider.Resize(1);
    f.Key(kHome);
    f.Paint();
    EXPECT_EQ(f.wnd->m_sLastCounter, "");
}

TEST(ListWindow, ARowWithoutRecordIsLeftOutAndLoggedOnce) {
    ListFixture f(5, {0, 0, 100, 100});
    f.app.m_bTraceProg = true;
    f.frame.m_sDataFolder = ndx::test::home();
    std::filesystem::create_directories(ndx::test::home() + "/Logs");
    f.provider.missing = 2;
    f.Paint();
    f.Key(kDown);
    f.Key(kDown);  // the cursor on the row without record: no current cell drawn
    f.Paint();
    std::ifstream in(ndx::test::home() + "/Logs/NDX.log");
    std::stringstream text;
    text << in.rdbuf();
    const std::string log = text.str();
    const size_t first = log.find("no record for row 2");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("no record for row", first + 1), std::string::npos) << log;
}

// 10,000 rows: a paint asks for the shown cells only, and scrolling to the end by pages and
// by the held Down key never reloads the list.
TEST(ListWindow, BigListAsksOnlyForVisibleCells) {
    ListFixture f(10000, {0, 0, 100, 600});  // 30 rows of one column
    CGenDataWnd::CGridLayout g;
    ASSERT_TRUE(f.wnd->CalcLayout(g));
    const int visible = g.nVisibleRows * g.nColumns;
    ASSERT_EQ(visible, 30);
    auto paintAsks = [&] {
        const int before = f.provider.recCalls;
        f.Paint();
        return f.provider.recCalls - before;
    };
    EXPECT_EQ(paintAsks(), visible);
    int pages = 0;
    for (int last = -1; f.wnd->m_nTopRow != last; ++pages) {
        last = f.wnd->m_nTopRow;
        const int before = f.provider.recCalls;
        f.Key(kPgDn);
        EXPECT_LE(f.provider.recCalls - before, visible);
        ASSERT_LE(paintAsks(), visible);
    }
    EXPECT_GT(pages, 300);
    EXPECT_EQ(f.wnd->m_nTopRow, 9970);
    while (f.wnd->m_nCurIndex < 9999) {
        const int index = f.wnd->m_nCurIndex;
        const int before = f.provider.recCalls;
        f.Key(kDown);
        ASSERT_EQ(f.wnd->m_nCurIndex, index + 1);
        ASSERT_LE(f.provider.recCalls - before, visible);
    }
    EXPECT_EQ(f.wnd->m_nTopRow, 9970);
    EXPECT_EQ(f.wnd->m_nCursorRow, 29);
    // Held further: nothing moves, nothing goes on.
    for (int i = 0; i < 5; ++i) f.Key(kDown);
    EXPECT_EQ(f.wnd->m_nCurIndex, 9999);
    EXPECT_TRUE(f.frameKeys.empty());
    EXPECT_EQ(f.provider.initCalls, 0);
}

// The current cell grows to its zoom on the window's timer and ends at full zoom.
TEST(ListWindow, ZoomAnimationEndsAtFullZoom) {
    ListFixture f(3, {0, 0, 200, 200}, "100", "40");
    _CBasicPanelStyle& cur = *f.panel->m_cellTypes[1];
    cur.m_dZoom = 0.1;
    cur.m_nAnimate = 1;
    f.Paint();
    auto curWidth = [&] {
        // The orange current cell, measured along its middle row.
        plat::Image pic = f.wnd->LastPicture();
        plat::Canvas dc(pic);
        int n = 0;
        for (int x = 0; x < pic.width(); ++x)
            if (dc.pixel(x, 20) == plat::rgb(240, 140, 0)) ++n;
        return n;
    };
    const int first = curWidth();
    for (int i = 0; i < CGenDataWnd::kZoomSteps + 2; ++i) f.wnd->send(plat::WM_TIMER, CGenDataWnd::kTimerZoom, 0);
    f.Paint();
    EXPECT_GT(curWidth(), first);
    EXPECT_NEAR(curWidth(), 110, 1);  // grown by a tenth each side, clipped at the left edge
}

// The painted list of the fixture panel: a dark panel of two columns, the ordinary and the
// zoomed current cell with their texts, the bottom arrows and the counter.
TEST(ListWindow, PaintedListMatchesItsReference) {
    plat::xml::Document doc;
    ASSERT_TRUE(doc.load(NDX_DATA("listpanel.xml")));
    ListFixture f(14, {0, 0, 640, 360});
    auto panel = std::make_unique<_CBasicPanelStyle>();
    panel->ReadPanel(doc.documentElement(), NDX_DATA(""), nullptr, false);
    f.provider.panel = panel.get();
    auto scroll = std::make_unique<CAttrVal>();
    scroll->m_sName = "scrollColor";
    scroll->m_sValue = "250,170,40";
    f.frame.m_arNamedValues.push_back(std::move(scroll));
    f.Key(kDown);
    f.Key(kRight);
    f.Paint();
    const plat::Image& actual = f.wnd->LastPicture();
    ASSERT_FALSE(actual.isNull());
    const std::string out = std::string(NDX_TEST_BIN_DIR) + "/listwnd";
    std::filesystem::create_directories(out);
    actual.save(out + "/list.png", "PNG");
    const plat::Image reference = plat::Image::load(NDX_DATA("reference/list.png"));
    ASSERT_FALSE(reference.isNull()) << "render kept in " << out;
    const ShotDiff d = CompareShots(actual, reference);
    if (!d.matches() && !d.picture.isNull()) d.picture.save(out + "/list-diff.png", "PNG");
    EXPECT_TRUE(d.matches()) << d.differing << " pixels differ (render and difference in " << out << ")";
    f.provider.panel = nullptr;
}

}  // namespace

namespace {

// Clicks, double clicks and hovers in a grid of 4 columns (cells 100 x 20), 10 items.
TEST(ListWindow, MouseMovesTheCursor) {
    auto at = [](int x, int y) { return plat::makeLParam(x, y); };
    {
        ListFixture f(10, {0, 0, 400, 100});
        f.wnd->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, at(250, 30));  // row 1, column 2
        EXPECT_EQ(f.wnd->m_nCurIndex, 6);
        EXPECT_EQ(f.wnd->m_nCursorRow, 1);
        EXPECT_EQ(f.wnd->m_nCursorCol, 2);
        f.wnd->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, at(350, 50));  // item 11: none
        EXPECT_EQ(f.wnd->m_nCurIndex, 6);
        f.Pump();
        EXPECT_TRUE(f.frameKeys.empty());
        // A double click chooses: Enter goes to the provider, then the frame.
        f.wnd->send(plat::WM_LBUTTONDBLCLK, plat::MK_LBUTTON, at(50, 50));
        f.Pump();
        EXPECT_EQ(f.wnd->m_nCurIndex, 8);
        EXPECT_EQ(f.provider.keys, std::vector<uint32_t>{kEnter});
        EXPECT_EQ(f.frameKeys, std::vector<uint32_t>{kEnter});
    }
    {
        // One click acts when "oneclickact" is on; a double click then adds nothing.
        ListFixture f(10, {0, 0, 400, 100});
        f.frame.m_SysVars.SetNumber("oneclickact", "", 1, 0);
        f.wnd->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, at(150, 10));
        f.wnd->send(plat::WM_LBUTTONDBLCLK, plat::MK_LBUTTON, at(150, 10));
        f.Pump();
        EXPECT_EQ(f.wnd->m_nCurIndex, 1);
        EXPECT_EQ(f.provider.keys, std::vector<uint32_t>{kEnter});
    }
    {
        // Without the pointer in use a click is Enter on the focused window.
        ListFixture f(10, {0, 0, 400, 100});
        f.frame.m_SysVars.SetNumber("showcursor", "", 0, 0);
        f.wnd->setFocus();
        f.wnd->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, at(350, 30));
        f.Pump();
        EXPECT_EQ(f.wnd->m_nCurIndex, 0);
        EXPECT_EQ(f.provider.keys, std::vector<uint32_t>{kEnter});
    }
    {
        // Hover moves the cursor while the pointer follows; the first move only records.
        ListFixture f(10, {0, 0, 400, 100});
        f.frame.m_SysVars.SetNumber("followcursor", "", 1, 0);
        f.wnd->send(plat::WM_MOUSEMOVE, 0, at(10, 10));
        EXPECT_EQ(f.wnd->m_bTracking, 0);
        f.wnd->send(plat::WM_MOUSEMOVE, 0, at(12, 12));
        EXPECT_EQ(f.wnd->m_bTracking, 0);  // within 4 pixels
        f.wnd->send(plat::WM_MOUSEMOVE, 0, at(320, 30));
        EXPECT_EQ(f.wnd->m_bTracking, 1);
        f.wnd->send(plat::WM_MOUSEHOVER, 0, at(320, 30));
        EXPECT_EQ(f.wnd->m_nCursorRow, 1);
        EXPECT_EQ(f.wnd->m_nCursorCol, 3);
        f.Paint();
        EXPECT_EQ(f.wnd->m_nCurIndex, 7);
        // Not while the shell is behind another program.
        f.frame.m_foregroundIsShell = [] { return false; };
        f.wnd->send(plat::WM_MOUSEHOVER, 0, at(10, 10));
        EXPECT_EQ(f.wnd->m_nCursorCol, 3);
        f.wnd->send(plat::WM_MOUSELEAVE, 0, 0);
        EXPECT_EQ(f.wnd->m_bTracking, 0);
    }
    {
        // A double click on an arrow is a Down (or Up) key for the window.
        ListFixture f(10, {0, 0, 100, 142});
        f.panel->m_nScrollPos = 1;
        f.Paint();
        const plat::Rect a = f.wnd->m_rcDownArrow;
        f.wnd->send(plat::WM_LBUTTONDBLCLK, plat::MK_LBUTTON, at(a.left + 5, a.top + 5));
        f.Pump();
        EXPECT_EQ(f.wnd->m_nCurIndex, 1);
    }
}

}  // namespace

namespace {

// Each paint of the current cell runs the panel's "onset" script for it and tells the
// provider; ResetView goes back to the first item.
TEST(ListWindow, CurrentCellRunsOnsetAndTellsTheProvider) {
    ListFixture f(6, {0, 0, 100, 100});
    std::vector<std::pair<int, std::string>> runs;
    f.frame.m_runElementCommand = [&](std::string_view script, int index, _CDataRec* rec) {
        runs.emplace_back(index, std::string(script) + ":" + (rec ? rec->FormatText("[%title%]", index) : "-"));
    };
    f.panel->m_sOnSet = "info.text1=[%title%]";
    f.Key(kDown);
    f.Key(kDown);
    f.Paint();
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.back(), (std::pair<int, std::string>{2, "info.text1=[%title%]:Item 3"}));
    EXPECT_EQ(f.provider.selChanges.back(), 2);
    f.wnd->ResetView();
    f.Paint();
    EXPECT_EQ(f.wnd->m_nCurIndex, 0);
    EXPECT_EQ(runs.back().first, 0);
    // Without a script nothing runs.
    f.panel->m_sOnSet.clear();
    const size_t n = runs.size();
    f.Paint();
    EXPECT_EQ(runs.size(), n);
    // Enter runs the "onselect" script for the item chosen; other keys do not.
    f.panel->m_sOnSelect = "run(_play_)";
    f.Key(kDown);
    EXPECT_EQ(runs.size(), n);
    f.Key(kEnter);
    ASSERT_EQ(runs.size(), n + 1);
    EXPECT_EQ(runs.back(), (std::pair<int, std::string>{1, "run(_play_):Item 2"}));
}

}  // namespace
