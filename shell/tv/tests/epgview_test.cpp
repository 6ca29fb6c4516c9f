// The guide grid: key sequences over a fixture guide, channel-number digits on an injected
// clock, MoveTo, mouse and wheel, the filtered channel list, daylight-saving and midnight
// windows under set time zones, and the painted grid against its reviewed reference.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "app/osdcomposer.h"
#include "designshot/shot.h"
#include "epgview_fixture.h"
#include "plat/base/time.h"
#include "plat/gfx/canvas.h"
#include "plat/media/filters.h"
#include "shelltv/epgprovider.h"

using namespace gridtest;

namespace {

class GridEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("FONTCONFIG_FILE", NDX_DATA("guidegrid/fonts.conf").c_str(), 1);
        setenv("NDX_SCREEN_SIZE", "1920x1080", 1);
        setenv("LC_ALL", "C", 1);
        static int argc = 1;
        static char arg0[] = "shelltv_epgview_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GridEnvironment);

void SetZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
    plat::resetTimeZone();
}

// A guide time from UTC fields.
GuideTime Utc(int y, int mo, int d, int h, int mi) { return GuideTimeFromFields(y, mo, d, h, mi); }

constexpr uint32_t kUp = plat::VK_UP, kDown = plat::VK_DOWN, kLeft = plat::VK_LEFT, kRight = plat::VK_RIGHT,
                   kPgUp = plat::VK_PRIOR, kPgDn = plat::VK_NEXT, kHome = plat::VK_HOME, kEsc = plat::VK_ESCAPE;

// The navigation grid: 1000 pixels wide, a 48-pixel time bar and five 56-pixel rows, two
// hours of 740 pixels; channels of half-hour programmes over the whole day.
const GuideTime kDay = Utc(2026, 3, 10, 0, 0);
const GuideTime kNow = kDay + (12 * 60 + 10) * 60;  // 12:10
constexpr plat::Rect kNavRect{0, 0, 1000, 48 + 5 * 56};

struct NavGrid : GridFixture {
    explicit NavGrid(int channels, int startOffsetMinutes = 0, bool dontShowPast = false) {
        SetZone("UTC");
        SetGuideNowForTesting(kNow);
        for (int n = 1; n <= channels; ++n) AddChannel(n, Programmes(kDay, 48, 30, "Show"));
        Open(kNavRect, kNow + startOffsetMinutes * 60);
        grid->m_bDontShowPast = dontShowPast;
    }
    ~NavGrid() { SetGuideNowForTesting(0); }
    int SelectedMinute() { return static_cast<int>((SelectedStart() - kDay) / 60); }
};

TEST(GuideGrid, KeySequences) {
    struct Case {
        const char* name;
        int channels;
        int startOffset;  // minutes from now
        std::vector<uint32_t> keys;
        int top, row;
        int selected;     // minute of the day the selected programme starts
        int shiftHours;   // of the start
        std::vector<uint32_t> toFrame;
        bool shift = false;
        bool dontShowPast = false;
    };
    const std::vector<Case> cases = {
        {"the programme airing now is selected", 8, 0, {}, 0, 0, 720, 0, {}},
        {"down moves a row", 8, 0, {kDown}, 0, 1, 720, 0, {}},
        {"down on the last visible row scrolls", 8, 0, {kDown, kDown, kDown, kDown, kDown}, 1, 4, 720, 0, {}},
        {"down on the last channel changes nothing", 8, 0, std::vector<uint32_t>(9, kDown), 3, 4, 720, 0, {}},
        {"up on the first row changes nothing", 8, 0, {kUp}, 0, 0, 720, 0, {}},
        {"up on the first visible row scrolls back", 8, 0, {kPgDn, kUp}, 2, 0, 720, 0, {}},
        {"page down moves a page", 8, 0, {kPgDn}, 3, 0, 720, 0, {}},
        {"page down on a list shorter than the rows stays", 3, 0, {kPgDn}, 0, 0, 720, 0, {}},
        {"page up stops at the first channel", 8, 0, {kPgDn, kPgUp, kPgUp}, 0, 0, 720, 0, {}},
        {"right moves a cell", 8, 0, {kRight}, 0, 0, 750, 0, {}},
        {"right past the last cell moves an hour on", 8, 0, {kRight, kRight, kRight, kRight}, 0, 0, 870, 1, {}},
        {"left on the first cell moves an hour back", 8, 0, {kLeft}, 0, 0, 660, -1, {}},
        {"left at the current half hour without the past hands the key on", 8, 0, {kLeft}, 0, 0, 720, 0, {kLeft},
         false, true},
        {"left on the guide's first programme hands the key on", 8, -720, {kLeft}, 0, 0, 0, 0, {kLeft}},
        {"right on the last but one programme hands the key on", 8, 600, {kRight, kRight, kRight}, 0, 0, 1380, 0,
         {kRight}},
        {"shift down goes to the frame", 8, 0, {kDown}, 0, 0, 720, 0, {kDown}, true},
        {"home comes back to now", 8, 0, {kRight, kRight, kRight, kRight, kDown, kHome}, 0, 0, 720, 0, {}},
        {"escape goes to the frame", 8, 0, {kEsc}, 0, 0, 720, 0, {kEsc}},
        {"a key the grid does not use goes to the frame", 8, 0, {'A'}, 0, 0, 720, 0, {'A'}},
        {"digits go nowhere on the way down", 8, 0, {'1', 'G'}, 0, 0, 720, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavGrid g(c.channels, c.startOffset, c.dontShowPast);
        plat::setKeyDown(plat::VK_SHIFT, false);
        for (size_t i = 0; i < c.keys.size(); ++i) {
            if (c.shift && i + 1 == c.keys.size()) plat::setKeyDown(plat::VK_SHIFT, true);
            g.Key(c.keys[i]);
        }
        plat::setKeyDown(plat::VK_SHIFT, false);
        EXPECT_EQ(g.grid->m_nTopRow, c.top);
        EXPECT_EQ(g.grid->m_nCurRow, c.row);
        EXPECT_EQ(g.SelectedMinute(), c.selected);
        EXPECT_EQ(g.grid->m_tStart, kNow + c.startOffset * 60 + c.shiftHours * 3600);
        EXPECT_EQ(g.frameKeys, c.toFrame);
    }
}

// Channel numbers typed as digits: the entry ends 1200 ms of the clock after the last digit.
TEST(GuideGrid, ChannelNumberDigits) {
    struct Step {
        char kind;  // 'k' a key released, 't' the clock on and the timer, 'a' the clock on only
        int value;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int top;
    };
    const std::vector<Case> cases = {
        {"one digit after its wait", {{'k', '1'}, {'t', 1200}}, 0},
        {"a timer before the wait is over waits on", {{'k', '1'}, {'t', 1199}}, 5},
        {"two digits within the wait", {{'k', '1'}, {'t', 600}, {'k', '2'}, {'t', 1200}}, 11},
        {"two digits with a pause between", {{'k', '1'}, {'t', 1300}, {'k', '2'}, {'t', 1300}}, 1},
        {"a late timer does not join two numbers", {{'k', '1'}, {'a', 1500}, {'k', '2'}, {'t', 1200}}, 1},
        {"a number no channel has changes nothing", {{'k', '9'}, {'k', '9'}, {'t', 1200}}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavGrid g(15);
        g.Key(kPgDn);
        g.Key(kDown);
        ASSERT_EQ(g.grid->m_nTopRow, 5);
        for (const Step& s : c.steps) {
            if (s.kind == 'k') {
                g.grid->send(plat::WM_KEYUP, static_cast<plat::WParam>(s.value), 0);
            } else {
                g.clockMs += s.value;
                if (s.kind == 't') g.grid->send(plat::WM_TIMER, 10, 0);
            }
        }
        EXPECT_EQ(g.grid->m_nTopRow, c.top);
        EXPECT_EQ(g.grid->m_nCurRow, c.top == 5 ? 1 : 0);
        EXPECT_TRUE(g.grid->m_sTyped.empty() || c.top == 5);
    }
}

TEST(GuideGrid, MoveTo) {
    struct Case {
        const char* name;
        std::vector<uint32_t> before;
        const char* channel;
        int top, row;
        const char* selected;  // the channel of the selected row
        bool arrows = false;   // row arrows at the bottom take a row's room
    };
    const std::vector<Case> cases = {
        {"a channel in the visible rows keeps the top row", {}, "c3", 0, 2, "c3"},
        {"a channel below the visible rows becomes the top row", {}, "c10", 9, 0, "c10"},
        {"a channel above the top row is found from the first row", {kPgDn, kPgDn}, "c4", 0, 3, "c4"},
        {"a channel no one has gives the first", {kPgDn}, "zz", 0, 0, "c1"},
        {"the last channel in view is selected where it is", {}, "c5", 0, 4, "c5"},
        {"ids are compared with their case", {}, "C3", 0, 0, "c1"},
        {"a channel the rows above the arrows miss scrolls into view", {}, "c5", 1, 3, "c5", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavGrid g(15);
        if (c.arrows) g.grid->m_pViewPanel->m_mainPanels[0].m_nScrollPos = 1;
        for (uint32_t k : c.before) g.Key(k);
        g.grid->MoveTo(c.channel, kNow + 3600);
        g.Paint();
        EXPECT_EQ(g.grid->m_nTopRow, c.top);
        EXPECT_EQ(g.grid->m_nCurRow, c.row);
        const CRowColData* cell = g.grid->GetCurCell();
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ((*g.grid->ShownChannels())[static_cast<size_t>(cell->m_nListIndex)]->m_Channel.m_sId, c.selected);
        EXPECT_EQ(g.grid->m_tStart, kNow + 3600);
        EXPECT_EQ(g.SelectedMinute(), 780);  // the cell holding the start
    }
}

TEST(GuideGrid, MouseAndWheel) {
    const auto at = [](int x, int y) { return plat::makeLParam(x, y); };
    // Rows start under the 48-pixel time bar, 56 pixels each; cells of 740 / 4 pixels from 260.
    struct Case {
        const char* name;
        plat::MessageId msg;
        plat::WParam w;
        plat::LParam l;
        int row;
        int selected;
        std::vector<uint32_t> toFrame;
    };
    const std::vector<Case> cases = {
        {"wheel towards the user is down", plat::WM_MOUSEWHEEL, plat::makeWParam(0, -120), 0, 1, 720, {}},
        {"a wheel delta of 0 is down", plat::WM_MOUSEWHEEL, plat::makeWParam(0, 0), 0, 1, 720, {}},
        {"wheel away from the user is up", plat::WM_MOUSEWHEEL, plat::makeWParam(0, 120), 0, 0, 720, {}},
        {"a click selects the cell", plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, at(260 + 740 / 2 + 10, 48 + 2 * 56 + 20),
         2, 780, {}},
        {"a click on the time bar changes nothing", plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, at(700, 20), 0, 720, {}},
        {"a right click is escape", plat::WM_RBUTTONDOWN, 0, at(700, 100), 0, 720, {kEsc}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NavGrid g(8);
        g.grid->send(c.msg, c.w, c.l);
        g.Pump();
        g.Paint();
        EXPECT_EQ(g.grid->m_nCurRow, c.row);
        EXPECT_EQ(g.SelectedMinute(), c.selected);
        EXPECT_EQ(g.frameKeys, c.toFrame);
    }
}

// A held row arrow moves a row at once and one per 150 ms of the clock; releasing stops it.
TEST(GuideGrid, HeldArrowsRepeatOnTheClock) {
    NavGrid g(12);
    g.grid->m_pViewPanel->m_mainPanels[0].m_nScrollPos = 1;
    g.Paint();
    const plat::Rect down = g.grid->m_rcScrollDown;
    ASSERT_FALSE(down.isEmpty());
    plat::setKeyDown(plat::VK_LBUTTON, true);
    g.grid->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(down.left + 2, down.top + 2));
    EXPECT_EQ(g.grid->m_nCurRow, 1);
    auto tick = [&](int ms) {
        g.clockMs += ms;
        g.grid->send(plat::WM_TIMER, 11, 0);
        return g.grid->m_nTopRow + g.grid->m_nCurRow;
    };
    EXPECT_EQ(tick(149), 1);
    EXPECT_EQ(tick(1), 2);
    EXPECT_EQ(tick(300), 4);
    // Down to the last channel, where it stops.
    EXPECT_EQ(tick(150 * 20), 11);
    g.grid->send(plat::WM_LBUTTONUP, 0, 0);
    plat::setKeyDown(plat::VK_LBUTTON, false);
    EXPECT_EQ(tick(600), 11);
    // The right time arrow steps a cell like Right.
    g.Paint();
    const plat::Rect right = g.grid->m_rcScrollRight;
    ASSERT_FALSE(right.isEmpty());
    const GuideTime before = g.SelectedStart();
    plat::setKeyDown(plat::VK_LBUTTON, true);
    g.grid->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(right.left + 1, right.top + 2));
    g.grid->send(plat::WM_LBUTTONUP, 0, 0);
    plat::setKeyDown(plat::VK_LBUTTON, false);
    g.Paint();
    EXPECT_EQ(g.SelectedStart(), before + 1800);
}

// The filtered list holds the line-up's channels with a matching programme in view, in
// line-up order, each with only those programmes; Right into an hour without a match keeps
// the start.
TEST(GuideGrid, FilteredChannels) {
    NavGrid g(4);
    auto genre = [&](int channel, int prog, const char* text) {
        g.frame.m_arGuideChannels[static_cast<size_t>(channel - 1)]->m_arProgs[static_cast<size_t>(prog)]->m_arCategories.push_back(text);
    };
    genre(3, 24, "News");         // 12:00
    genre(3, 25, "Local news");   // 12:30
    genre(2, 25, "Newsreel");     // 12:30
    genre(2, 30, "News");         // 15:00, outside the window
    genre(4, 24, "Sport");
    struct Case {
        const char* value;
        std::vector<std::string> channels;
        std::vector<size_t> progs;
    };
    const std::vector<Case> cases = {
        {"news", {"c2", "c3"}, {1, 2}},
        {"LOCAL", {"c3"}, {1}},
        {"sport", {"c4"}, {1}},
        {"weather", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        g.grid->m_sFilterValue = c.value;
        g.grid->BuildFilteredChannels(kNow);
        std::vector<std::string> ids;
        std::vector<size_t> counts;
        for (const auto& ch : g.grid->m_arFiltered) {
            ids.push_back(ch->m_Channel.m_sId);
            counts.push_back(ch->m_arProgs.size());
        }
        EXPECT_EQ(ids, c.channels);
        EXPECT_EQ(counts, c.progs);
    }
    // Right past the last filtered cell: an hour later holds no news, the start stays.
    g.grid->m_sFilterValue = "news";
    g.grid->MoveTo("c3", kNow);
    g.Paint();
    ASSERT_EQ(g.grid->m_arFiltered.size(), 2u);
    g.Key(kDown);
    g.Key(kRight);
    g.Key(kRight);
    EXPECT_EQ(g.grid->m_tStart, kNow);
    EXPECT_EQ(g.SelectedStart(), kDay + 750 * 60);
    // A channel number typed under the filter finds the channel's row in the filtered list;
    // one the filter left out changes nothing.
    for (const auto& [digit, top] : std::vector<std::pair<char, int>>{{'3', 1}, {'4', 1}, {'2', 0}}) {
        g.grid->send(plat::WM_KEYUP, static_cast<plat::WParam>(digit), 0);
        g.clockMs += 1200;
        g.grid->send(plat::WM_TIMER, 10, 0);
        EXPECT_EQ(g.grid->m_nTopRow, top) << digit;
    }
    // Clearing the filter shows the whole line-up again.
    g.grid->m_sFilterValue.clear();
    g.grid->MoveTo("", kNow);
    g.Paint();
    EXPECT_TRUE(g.grid->m_arFiltered.empty());
    EXPECT_EQ(g.grid->ShownChannels()->size(), 4u);
}

// The window's half hours are local wall-clock half hours of real instants: the spring gap
// and the repeated autumn hour show in the labels, cells are as wide as their real minutes,
// and Left, Right and the past limit step real hours.
TEST(GuideGrid, DaylightSavingAndMidnight) {
    struct Case {
        const char* name;
        const char* zone;
        GuideTime now, start;
        std::vector<uint32_t> keys;
        bool dontShowPast;
        std::vector<std::string> labels;
        const char* date;
        GuideTime t0;  // the window's start after the keys
        std::vector<uint32_t> toFrame;
    };
    const GuideTime spring = Utc(2026, 3, 29, 0, 40);   // 01:40 CET; clocks go 02:00 -> 03:00 at 01:00 UTC
    const GuideTime autumn = Utc(2026, 10, 25, 0, 10);  // 02:10 CEST; clocks go 03:00 -> 02:00 at 01:00 UTC
    const GuideTime india = Utc(2026, 3, 10, 6, 50);    // 12:20 IST
    const GuideTime nepal = Utc(2026, 3, 10, 6, 50);    // 12:35 NPT
    const GuideTime midnight = Utc(2026, 1, 15, 22, 40);  // 23:40 CET
    const GuideTime summer = Utc(2026, 3, 29, 1, 10);   // 03:10 CEST
    const std::vector<Case> cases = {
        {"spring change day", "Europe/Berlin", spring, spring, {}, false, {"01:30", "03:00", "03:30", "04:00"},
         "Sun, Mar 29", Utc(2026, 3, 29, 0, 30), {}},
        {"left into the winter hour", "Europe/Berlin", spring, spring, {kLeft}, false,
         {"00:30", "01:00", "01:30", "03:00"}, "Sun, Mar 29", Utc(2026, 3, 28, 23, 30), {}},
        {"right into the summer hours", "Europe/Berlin", spring, spring, {kRight, kRight}, false,
         {"03:30", "04:00", "04:30", "05:00"}, "Sun, Mar 29", Utc(2026, 3, 29, 1, 30), {}},
        {"autumn change day repeats its hour", "Europe/Berlin", autumn, autumn, {}, false,
         {"02:00", "02:30", "02:00", "02:30"}, "Sun, Oct 25", Utc(2026, 10, 25, 0, 0), {}},
        {"a half-hour zone", "Asia/Kolkata", india, india, {}, false, {"12:00", "12:30", "13:00", "13:30"},
         "Tue, Mar 10", Utc(2026, 3, 10, 6, 30), {}},
        {"a zone a quarter off the hour cuts at its own half hours", "Asia/Kathmandu", nepal, nepal, {}, false,
         {"12:30", "13:00", "13:30", "14:00"}, "Tue, Mar 10", Utc(2026, 3, 10, 6, 45), {}},
        {"a window across midnight", "Europe/Berlin", midnight, midnight, {}, false,
         {"23:30", "00:00", "00:30", "01:00"}, "Thu, Jan 15", Utc(2026, 1, 15, 22, 30), {}},
        {"the past limit just after the change", "Europe/Berlin", summer, summer, {kLeft}, true,
         {"03:00", "03:30", "04:00", "04:30"}, "Sun, Mar 29", Utc(2026, 3, 29, 1, 0), {kLeft}},
        {"without the limit left crosses the change", "Europe/Berlin", summer, summer, {kLeft}, false,
         {"01:00", "01:30", "03:00", "03:30"}, "Sun, Mar 29", Utc(2026, 3, 29, 0, 0), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetZone(c.zone);
        SetGuideNowForTesting(c.now);
        GridFixture g;
        // Hour-long programmes on the window's real hours, from three hours before the start.
        const GuideTime first = GuideHalfHourStart(c.start) - 3 * 3600;
        g.AddChannel(1, Programmes(first, 9, 60, "Hour"));
        g.AddChannel(2, Programmes(first, 9, 60, "Hour"));
        g.Open(kNavRect, c.start);
        g.grid->m_bDontShowPast = c.dontShowPast;
        for (uint32_t k : c.keys) g.Key(k);
        EXPECT_EQ(g.grid->m_arSlotTexts, c.labels);
        EXPECT_EQ(g.grid->m_sDateText, c.date);
        EXPECT_EQ(GuideHalfHourStart(g.grid->m_tStart), c.t0);
        EXPECT_EQ(g.frameKeys, c.toFrame);
        // Every cell is as wide as its real minutes in view: two hours are 740 pixels.
        ASSERT_FALSE(g.grid->m_arRows.empty());
        const CRowCells& cells = g.grid->m_arRows[0];
        ASSERT_EQ(cells.size(), 2u);
        for (const CRowColData& cell : cells) EXPECT_NEAR(cell.m_rc.width(), 370, 1);
        EXPECT_EQ(cells.front().m_rc.left, 260);
        EXPECT_EQ(cells.back().m_rc.right, 1000);
        SetGuideNowForTesting(0);
    }
    SetZone("UTC");
}

// More rows than any fixed table holds: the cells of every visible row are kept.
TEST(GuideGrid, TallWindowsKeepEveryRow) {
    NavGrid g(80);
    g.grid->move({0, 0, 1000, 48 + 70 * 56}, false);
    g.grid->CreateBackBuffer();
    g.Paint();
    ASSERT_EQ(g.grid->m_arRows.size(), 70u);
    EXPECT_EQ(g.grid->m_arRows[69].size(), 4u);
    g.grid->MoveTo("c70", kNow);
    g.Paint();
    EXPECT_EQ(g.grid->m_nTopRow, 0);
    EXPECT_EQ(g.grid->m_nCurRow, 69);
    EXPECT_EQ(g.SelectedMinute(), 720);
    g.Key(kDown);
    EXPECT_EQ(g.grid->m_nTopRow, 1);
    EXPECT_EQ(g.grid->m_nCurRow, 69);
}

// A design whose guide style lacks the time bar and channel elements: the grid is made and
// draws the cells it has with the default channel column and row height.
TEST(GuideGrid, DesignWithoutTimeBarOrChannelColumn) {
    NavGrid g(3);
    auto& cells = g.grid->m_pViewPanel->m_mainPanels[0].m_cellTypes;
    cells.resize(3);
    g.Paint();
    EXPECT_EQ(g.grid->m_nChanWidth, 1000 / 4);
    EXPECT_EQ(g.grid->m_nRowHeight, 42);
    ASSERT_FALSE(g.grid->m_arRows.empty());
    EXPECT_EQ(g.grid->m_arRows[0].size(), 4u);
    EXPECT_EQ(g.SelectedMinute(), 720);
    // Made anew over such a design, creation still succeeds.
    auto view = GridView(2);
    view->m_mainPanels[0].m_cellTypes.resize(2);
    CEPGView grid(&g.frame);
    grid.m_pViewPanel = std::move(view);
    plat::CreateParams cp;
    cp.style = plat::WS_CHILD;
    cp.parent = g.frame.handle();
    cp.rect = kNavRect;
    EXPECT_TRUE(grid.Create(cp));
    EXPECT_FALSE(grid.renderToImage().isNull());
    EXPECT_TRUE(grid.m_arRows.empty());
}

}  // namespace

namespace {

// --- the painted grid -------------------------------------------------------------------------

// A booking picture for the design's images folder: a filled disc with a ring.
void WriteBookingPicture(const std::string& path, plat::Color fill) {
    plat::Image img(16, 16, true);
    {
        plat::Canvas dc(img);
        dc.fillRectArgb({0, 0, 16, 16}, 0);
        dc.setAntialias(true);
        dc.setPen(plat::Pen::solid(plat::rgb(255, 255, 255), 2));
        dc.setBrush(plat::Brush::solid(fill));
        dc.ellipse({1, 1, 15, 15});
    }
    img.save(path, "PNG");
}

void AddNamedColor(CMainFrame& f, const char* name, const char* value) {
    auto v = std::make_unique<CAttrVal>();
    v->m_sName = name;
    v->m_sValue = value;
    f.m_arNamedValues.push_back(std::move(v));
}

// Twenty channels of programmes of varied lengths, three hours shown from 12:00, two
// recording devices: single bookings on each device, a series rule, a booking on another
// channel that takes the slot (no free border there), programmes running on past either edge.
struct ShotGrid : GridFixture {
    explicit ShotGrid(bool images) {
        SetZone("UTC");
        SetGuideNowForTesting(kNow);
        static const char* kTitles[] = {"Morning News", "Cooking Today", "The Long Documentary", "Weather",
                                        "Quiz Hour", "Cartoon Club", "Evening Film: The Harbour", "Sports Desk",
                                        "Garden Time", "Music Live", "Nature Special", "Talk of the Town"};
        static const int kMinutes[] = {30, 60, 90, 45, 15, 120, 30, 75};
        for (int n = 1; n <= 20; ++n) {
            CProgDataArray progs;
            GuideTime t = kDay + (10 * 60 + 15 * (n % 5)) * 60;  // from 10:00 to 11:00
            for (int i = 0; t < kDay + 20 * 3600; ++i) {
                auto p = std::make_unique<CProgData>();
                p->m_sProgName = kTitles[(n * 3 + i) % 12];
                p->m_start = t;
                p->m_end = t + kMinutes[(n + i) % 8] * 60;
                if ((n + i) % 4 == 0) p->m_arCategories.push_back("News");
                t = p->m_end;
                progs.push_back(std::move(p));
            }
            AddChannel(n, std::move(progs));
        }
        frame.m_arTunerOrder[1] = 1;
        AddNamedColor(frame, "regBorder", "120,140,200");
        AddNamedColor(frame, "selBorder", "255,255,255");
        AddNamedColor(frame, "scrollColor", "250,170,40");
        // Bookings: the programme of channel 3 airing at 13:00 on the second device, that of
        // channel 6 at 12:40 on the first, and a series rule for channel 2's programme at 13:00.
        book(3, kDay + 13 * 3600, 1);
        book(6, kDay + (12 * 60 + 40) * 60, 0);
        CProgData& s = *At(2, kDay + 13 * 3600);
        s.m_arCategories.push_back("News");
        CSerItem rule;
        rule.m_sChannelID = "c2";
        rule.m_sChannelMapID = "G2";
        rule.m_start = s.m_start;
        rule.m_end = s.m_end;
        frame.m_arSeries.push_back(rule);
        if (images) {
            const std::string folder = ndx::test::home() + "/design";
            std::filesystem::create_directories(folder + "/images");
            WriteBookingPicture(folder + "/images/guiderec.png", plat::rgb(220, 30, 30));
            WriteBookingPicture(folder + "/images/guideserrec.png", plat::rgb(30, 90, 220));
            frame.m_sDesignFolder = folder;
        }
    }
    ~ShotGrid() { SetGuideNowForTesting(0); }
    // The programme of channel n airing at t.
    CProgData* At(int n, GuideTime t) {
        for (const auto& p : frame.m_arGuideChannels[static_cast<size_t>(n - 1)]->m_arProgs)
            if (p->m_start <= t && t < p->m_end) return p.get();
        return nullptr;
    }
    // A booked programme is news too, so that the filtered picture shows its mark.
    void book(int n, GuideTime t, int device) {
        CProgData& p = *At(n, t);
        p.m_arCategories.push_back("News");
        CRecItem r;
        r.m_sChannelID = "c" + std::to_string(n);
        r.m_sChannelMapID = "G" + std::to_string(n);
        r.m_start = p.m_start;
        r.m_end = p.m_end;
        r.m_nCapIndex = device;
        r.MakeId();
        frame.m_arTunerSchedules[static_cast<size_t>(device)].push_back(r);
    }
    // The grid over the whole screen with the focus, three hours, arrows at the bottom.
    plat::Image Shoot(const std::vector<uint32_t>& keys, const std::string& filter) {
        Open({0, 0, 1920, 1080}, kNow, {}, 3);
        grid->m_pViewPanel->m_mainPanels[0].m_nScrollPos = 1;
        grid->setFocus();
        if (!filter.empty()) {
            grid->m_sFilterValue = filter;
            grid->MoveTo("", kNow);
        }
        for (uint32_t k : keys) Key(k);
        return Paint();
    }
};

void ExpectMatchesReference(const plat::Image& actual, const std::string& name) {
    ASSERT_FALSE(actual.isNull());
    const std::string out = std::string(NDX_TEST_BIN_DIR) + "/guidegrid";
    std::filesystem::create_directories(out);
    actual.save(out + "/" + name, "PNG");
    const plat::Image reference = plat::Image::load(NDX_DATA("guidegrid/reference/" + name));
    ASSERT_FALSE(reference.isNull()) << "render kept in " << out;
    const ShotDiff d = CompareShots(actual, reference);
    if (!d.matches() && !d.picture.isNull()) d.picture.save(out + "/diff-" + name, "PNG");
    EXPECT_TRUE(d.matches()) << d.differing << " pixels differ (render and difference in " << out << ")";
}

// The focused selection on channel 2's series booking with the time bar lit above it, drawn
// marks with device numbers, free borders, continuation marks at both edges, row arrows.
TEST(GuideGridPicture, DrawnMarksAndFocusedSelection) {
    ShotGrid g(false);
    ExpectMatchesReference(g.Shoot({kDown, kRight, kRight}, {}), "grid-drawn.png");
    EXPECT_EQ(g.SelectedStart(), g.At(2, kDay + 13 * 3600)->m_start);
}

// The booking pictures of the design instead of drawn marks, under a filter of "news".
TEST(GuideGridPicture, BookingPicturesUnderAFilter) {
    ShotGrid g(true);
    ExpectMatchesReference(g.Shoot({}, "news"), "grid-filter.png");
    EXPECT_LT(g.grid->m_arFiltered.size(), 20u);
}

// The video under the grid: eight colour bars, each darkening from top to bottom, as 32-bit
// B, G, R, X rows.
std::vector<uint8_t> VideoFrame(int width, int height) {
    static const uint8_t kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {128, 128, 128}};
    std::vector<uint8_t> px(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* bar = kBars[x * 8 / width];
            uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
            for (int c = 0; c < 3; ++c) p[2 - c] = uint8_t(bar[c] * (height - y / 2) / height);
            p[3] = 255;
        }
    return px;
}

// Over live TV: the grid's picture goes through the TV view's composer, and the viewer sees
// the composed bitmap mixed over the video by the renderer's own mix, black clear (here the
// panel's fill, so the bars show around and between the cells).
TEST(GuideGridPicture, ComposedOverTheVideo) {
    constexpr int kW = 1920, kH = 1080;
    ShotGrid g(false);
    plat::Window tv;  // the live-TV view's window, over the whole screen
    plat::CreateParams tp;
    tp.style = plat::WS_CHILD | plat::WS_VISIBLE;
    tp.rect = {0, 0, kW, kH};
    tp.parent = g.frame.handle();
    ASSERT_TRUE(tv.create(tp));
    CTVBitmapDrawList osd(&g.frame);
    osd.m_hTarget = tv.handle();
    osd.m_rcVideo = {0, 0, kW, kH};
    osd.m_nNativeWidth = kW;
    osd.m_nNativeHeight = kH;
    struct CloseFirst {  // the grid leaves the overlay before the overlay and its window go
        GridFixture& g;
        ~CloseFirst() { g.grid.reset(); }
    } closeFirst{g};
    g.parent = tv.handle();
    g.osd = &osd;
    g.Shoot({}, {});
    _CBasicPanelStyle& style = g.grid->m_pViewPanel->m_mainPanels[0];
    style.m_clrStart = style.m_clrEnd = plat::rgb(0, 0, 0);
    g.Key(kDown);
    g.Key(kRight);
    g.Key(kRight);
    ASSERT_FALSE(osd.m_bmpCompose.isNull());
    EXPECT_EQ(osd.m_rcLastSent, (plat::Rect{0, 0, kW, kH}));

    const plat::Image& composed = osd.m_bmpCompose;
    plat::MixerBitmap mb;
    mb.pixels = composed.toBits(32);
    mb.width = composed.width();
    mb.height = composed.height();
    mb.left = float(osd.m_rcLastSent.left) / kW;
    mb.top = float(osd.m_rcLastSent.top) / kH;
    mb.right = float(osd.m_rcLastSent.right) / kW;
    mb.bottom = float(osd.m_rcLastSent.bottom) / kH;
    mb.alpha = float(osd.m_nLastOpacity) / 100.0f;
    mb.useColourKey = true;
    mb.colourKey = 0;
    const std::vector<uint8_t> video = VideoFrame(kW, kH);
    std::vector<uint8_t> shown = video;
    plat::blendMixerBitmap(shown.data(), kW, kH, size_t(kW) * 4, mb);
    const plat::Image picture = plat::Image::fromBits(kW, kH, 32, shown.data());
    ExpectMatchesReference(picture, "grid-over-video.png");
    // Below the last row the panel's black shows the video as it is; a cell covers it.
    const auto pixelAt = [&](const std::vector<uint8_t>& px, int x, int y) {
        const uint8_t* p = &px[(size_t(y) * kW + size_t(x)) * 4];
        return plat::rgb(p[2], p[1], p[0]);
    };
    EXPECT_EQ(pixelAt(shown, 1200, kH - 4), pixelAt(video, 1200, kH - 4));
    EXPECT_NE(pixelAt(shown, 20, 48 + 20), pixelAt(video, 20, 48 + 20));
}

}  // namespace

namespace {

// --- where the picture goes -----------------------------------------------------------------

// An overlay that keeps what it was handed.
struct RecordingOverlay : CBitmapDrawList {
    struct Call {
        std::string name;
        bool picture;
        plat::Window* wnd;
        int level;
    };
    void Render(std::string_view name, const plat::Image* bitmap, plat::Window* wnd, int level) override {
        calls.push_back({std::string(name), bitmap && !bitmap->isNull(), wnd, level});
        if (bitmap) last = *bitmap;
    }
    std::vector<Call> calls;
    plat::Image last;
};

// In the frame the grid's picture goes into the frame's composition at the window's place,
// its black showing the frame's picture; over the video it goes to the overlay only, and
// leaves it when the grid closes.
TEST(GuideGrid, PictureInTheFrameAndOverTheVideo) {
    {
        NavGrid g(2);  // two rows of five: the rows below them show the panel's fill
        _CBasicPanelStyle& style = g.grid->m_pViewPanel->m_mainPanels[0];
        style.m_clrStart = style.m_clrEnd = plat::rgb(0, 0, 0);
        g.grid->move({100, 50, 1100, 378}, false);
        plat::Image composed(1920, 1080);
        composed.fill(plat::argb(255, 200, 0, 0));
        g.frame.m_pOffscreen = &composed;
        g.Paint();
        g.frame.m_pOffscreen = nullptr;
        const plat::Color red = plat::rgb(200, 0, 0);
        EXPECT_EQ(composed.colorAt(50, 60), red);              // left of the grid
        EXPECT_EQ(composed.colorAt(100 + 500, 50 + 48 + 4 * 56), red);  // under the two channels
        EXPECT_NE(composed.colorAt(100 + 20, 50 + 48 + 20), red);      // the first channel's cell
        EXPECT_NE(composed.colorAt(100 + 300, 50 + 48 + 56 + 20), red);  // a programme of the second
    }
    {
        SetZone("UTC");
        SetGuideNowForTesting(kNow);
        GridFixture g;
        for (int n = 1; n <= 3; ++n) g.AddChannel(n, Programmes(kDay, 48, 30, "Show"));
        plat::Window tv;  // the live-TV view's window the grid is shown in
        plat::CreateParams tp;
        tp.style = plat::WS_CHILD | plat::WS_VISIBLE;
        tp.rect = {0, 0, 1000, 400};
        tp.parent = g.frame.handle();
        ASSERT_TRUE(tv.create(tp));
        RecordingOverlay overlay;
        g.grid = std::make_unique<CEPGView>(&g.frame);
        g.grid->m_pViewPanel = GridView(2);
        g.grid->m_pOsdList = &overlay;
        g.grid->m_tStart = kNow;
        plat::CreateParams cp;
        cp.style = plat::WS_CHILD | plat::WS_VISIBLE;
        cp.rect = kNavRect;
        cp.parent = tv.handle();
        ASSERT_TRUE(g.grid->Create(cp));
        g.Paint();
        ASSERT_FALSE(overlay.calls.empty());
        EXPECT_EQ(overlay.calls.back().name, "EPG");
        EXPECT_TRUE(overlay.calls.back().picture);
        EXPECT_EQ(overlay.calls.back().level, 64);
        EXPECT_EQ(overlay.calls.back().wnd, g.grid.get());
        EXPECT_EQ(overlay.last.size(), (plat::Size{1000, 328}));
        EXPECT_TRUE(g.grid->hasRegion());  // the window itself shows nothing
        // Escape over the video closes the grid, which takes its picture off the overlay.
        g.grid->send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        g.Pump();
        EXPECT_FALSE(g.grid->exists());
        EXPECT_TRUE(g.frameKeys.empty());
        ASSERT_FALSE(overlay.calls.empty());
        EXPECT_FALSE(overlay.calls.back().picture);
        EXPECT_EQ(overlay.calls.back().name, "EPG");  // the key it was shown under
        EXPECT_EQ(overlay.calls.back().level, 0);
        EXPECT_EQ(g.grid->m_pOsdList, nullptr);
        SetGuideNowForTesting(0);
    }
}

}  // namespace

namespace {

// Creation: the hours of the view's "hours" (4 when it is missing or empty), the highlight a
// fifth lighter than the time bar, and the frame's guide provider made with the grid's filter.
TEST(GuideGrid, Creation) {
    struct Case {
        const char* name;
        const char* hours;  // null: no attribute
        int viewHours;
        int halfHours;
    };
    const Case cases[] = {
        {"hours from the view", "2", 2, 4},
        {"three hours", "3", 3, 6},
        {"no attribute", nullptr, 4, 8},
        {"an empty attribute", "", 4, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetZone("UTC");
        SetGuideNowForTesting(kNow);
        GridFixture g;
        CProgDataArray progs = Programmes(kDay, 48, 30, "Show");
        progs[24]->m_arCrew.push_back({"Actor", "Ann", "Lee"});  // the filter's match, at 12:00
        g.AddChannel(1, std::move(progs));
        g.frame.m_pEPGProvider.reset();
        g.grid = std::make_unique<CEPGView>(&g.frame);
        g.grid->m_pViewPanel = GridView(0);
        if (c.hours) {
            CAttrVal a;
            a.m_sName = "hours";
            a.m_sValue = c.hours;
            g.grid->m_pViewPanel->m_settings.push_back(std::move(a));
        }
        g.grid->m_sFilterType = "_guide_flt_actor_";
        g.grid->m_sFilterName = "Actor";
        g.grid->m_sFilterValue = "Lee";
        g.grid->m_tStart = kNow;
        plat::CreateParams cp;
        cp.style = plat::WS_CHILD;
        cp.parent = g.frame.handle();
        cp.rect = kNavRect;
        ASSERT_TRUE(g.grid->Create(cp));
        EXPECT_EQ(g.grid->m_nViewHours, c.viewHours);
        EXPECT_EQ(g.grid->m_nHours, c.viewHours);
        g.Paint();
        EXPECT_EQ(g.grid->m_arSlotTexts.size(), static_cast<size_t>(c.halfHours));
        // The time bar's colour (50, 60, 100) a fifth lighter.
        plat::Hls hls = plat::rgbToHls(plat::rgb(50, 60, 100));
        hls.lightness = hls.lightness * 6 / 5;
        EXPECT_EQ(g.grid->m_crHighlight, plat::hlsToRgb(hls));
        auto* provider = dynamic_cast<CEPGDataProvider*>(g.frame.m_pEPGProvider.get());
        ASSERT_NE(provider, nullptr);
        EXPECT_EQ(provider->m_sFilterType, "_guide_flt_actor_");
        EXPECT_EQ(provider->m_sFilterName, "Actor");
        EXPECT_EQ(provider->m_sFilterValue, "Lee");
        SetGuideNowForTesting(0);
    }
}

}  // namespace
