/*
 * Checks how panel styles are laid out, shown or hidden, painted and filled with record text, by
 * comparing rectangles, pixels and strings with values worked out by hand. Most tests build a
 * small style in memory: rows of cells point by index at the panel's texts, images or media bar,
 * and CalcStyleRects turns them into m_rcItem rectangles. Painting reads those rectangles, so a
 * test either runs the layout first or sets them itself. Record data comes from a stub that
 * replaces placeholders from a map. Tests that need variables, window state or the design log
 * create a CMainFrame first and keep it alive while the styles are used. The last test loads whole
 * designs from fixture folders instead.
 */
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

#include <map>
#include <optional>
#include <string>

#include "app/mainframe.h"
#include "ndx_test.h"
#include "design/panellayout.h"
#include "design/records.h"
#include "design/templates.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "store/sysvars.h"

namespace {

// Makes sure a Qt application object exists before the first test runs, since fonts and painting
// in Qt depend on one. An application that is already there is kept.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Static, because QGuiApplication keeps references to argc and argv for as long as it
        // lives; locals would dangle once SetUp returns.
        static int argc = 1;
        static char arg0[] = "design_panel_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    }
};
// Registered during static initialisation, so it is in place before the tests start. GoogleTest
// takes ownership of the environment, so it must not be deleted here.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

using plat::Rect;
using plat::rgb;

// A record of named values; "[%name%]" of a missing name becomes empty.
struct MapRec : _CDataRec {
    std::map<std::string, std::string> values;
    std::shared_ptr<plat::Image> picture;
    // Makes GetImage throw, to imitate a record whose picture can't be fetched.
    bool fail = false;
    std::string FormatText(std::string_view templ, int index) override {
        // The base class formats first and the map is applied to its result. Keys are replaced in
        // sorted order, so a value that itself holds the placeholder of a later key is expanded
        // too.
        std::string s = _CDataRec::FormatText(templ, index);
        for (auto& [k, v] : values) s = plat::replaceAll(s, "[%" + k + "%]", v);
        return s;
    }
    std::shared_ptr<const plat::Image> GetImage(std::string_view, std::string_view, int, bool& kept) override {
        if (fail) throw std::runtime_error("no picture");
        kept = true;
        // Null unless a test sets a picture.
        return picture;
    }
};

// Builds a cell from its size text and the kind of that size. In these tests type 2 goes with a
// fixed number of pixels and type 4, with an empty text, with a "*" cell that shares what the
// fixed ones leave.
_CColStyle Cell(const char* space, int type) {
    _CColStyle c;
    c.m_space.SetText(space);
    c.m_nSpaceType = type;
    return c;
}

// Builds a row the same way as a cell, with type 1 for "Auto" heights. The cells are taken by
// value and moved in, so a caller's own vector stays usable.
std::unique_ptr<_CRowStyle> Row(const char* space, int type, std::vector<_CColStyle> cells) {
    auto r = std::make_unique<_CRowStyle>();
    r->m_space.SetText(space);
    r->m_nSpaceType = type;
    r->m_cols = std::move(cells);
    return r;
}

// A panel of the given size without margins and with n texts.
_CBasicPanelStyle Panel(int w, int h, int texts = 0) {
    _CBasicPanelStyle p;
    // The layout takes the space it may divide from this rectangle, so it has to be set before
    // CalcStyleRects.
    p.m_rcItem = {0, 0, w, h};
    p.m_design.m_xOff.SetText("0");
    p.m_design.m_yOff.SetText("0");
    for (int i = 0; i < texts; ++i) {
        _CTextStyle t;
        t.m_sFont = "DejaVu Sans";
        t.m_nSize = 14;
        p.m_texts.push_back(std::move(t));
    }
    return p;
}

// --- layout ----------------------------------------------------------------------------------

TEST(PanelLayout, NoRowsPlacesNothing) {
    auto p = Panel(500, 300, 1);
    // Set beforehand, so that the check below shows the layout clearing the flag and not just
    // leaving a default alone.
    p.m_texts[0].m_bVisible = 1;
    EXPECT_EQ(CalcStyleRects(p), plat::Size{});
    EXPECT_FALSE(p.m_texts[0].m_bVisible);
}

TEST(PanelLayout, CellWidthsAndMargins) {
    auto p = Panel(500, 300, 3);
    std::vector<_CColStyle> cells{Cell("100", 2), Cell("", 4), Cell("", 4)};
    for (int i = 0; i < 3; ++i) cells[static_cast<size_t>(i)].m_nText = i;
    p.m_design.m_rows.push_back(Row("50", 2, cells));
    // The fixed cell takes 100 of 500 and the two "*" cells share the other 400, 200 each, which
    // puts the edges at 100, 300 and 500. The returned size is the full width by the height of the
    // one row.
    EXPECT_EQ(CalcStyleRects(p), (plat::Size{500, 50}));
    EXPECT_EQ(p.m_texts[0].m_rcItem, (Rect{0, 0, 100, 50}));
    EXPECT_EQ(p.m_texts[1].m_rcItem, (Rect{100, 0, 300, 50}));
    EXPECT_EQ(p.m_texts[2].m_rcItem, (Rect{300, 0, 500, 50}));
    EXPECT_TRUE(p.m_texts[2].m_bVisible);

    // A margin of 5 counts as taken on both sides for a lone "*" cell.
    auto m = Panel(500, 300, 1);
    m.m_design.m_xOff.SetText("5");
    m.m_design.m_yOff.SetText("5");
    std::vector<_CColStyle> one{Cell("", 4)};
    one[0].m_nText = 0;
    m.m_design.m_rows.push_back(Row("50", 2, one));
    CalcStyleRects(m);
    // 500 less 5 on each side.
    EXPECT_EQ(m.m_design.m_rows[0]->m_cols[0].m_space.m_nResult, 490);
    // The margin comes off once more inside the cell: it starts at 5 and is 490 - 2 * 5 = 480
    // wide, so it ends at 485. The height works alike: 50 - 2 * 5 = 40, from 5 to 45.
    EXPECT_EQ(m.m_texts[0].m_rcCell, (Rect{5, 5, 485, 45}));
}

TEST(PanelLayout, RowHeightsAndPlacement) {
    // Two "Auto" rows without a record share the height.
    auto p = Panel(200, 300, 2);
    std::vector<_CColStyle> a{Cell("", 4)}, b{Cell("", 4)};
    a[0].m_nText = 0;
    b[0].m_nText = 1;
    p.m_design.m_rows.push_back(Row("", 1, a));
    p.m_design.m_rows.push_back(Row("", 1, b));
    CalcStyleRects(p);
    EXPECT_EQ(p.m_texts[0].m_rcItem, (Rect{0, 0, 200, 150}));
    EXPECT_EQ(p.m_texts[1].m_rcItem, (Rect{0, 150, 200, 300}));

    // Centred and bottom rows; a star row takes what the sized rows leave.
    auto q = Panel(200, 300, 3);
    std::vector<_CColStyle> c0{Cell("", 4)}, c1{Cell("", 4)}, c2{Cell("", 4)};
    c0[0].m_nText = 0;
    c1[0].m_nText = 1;
    c2[0].m_nText = 2;
    q.m_design.m_rows.push_back(Row("40", 2, c0));
    q.m_design.m_rows.push_back(Row("", 4, c1));
    q.m_design.m_rows.push_back(Row("60", 2, c2));
    q.m_design.m_rows[0]->m_nVAlign = 1;
    q.m_design.m_rows[2]->m_nVAlign = 2;
    CalcStyleRects(q);
    // Centred in the panel's height and not in what other rows leave: (300 - 40) / 2 = 130.
    EXPECT_EQ(q.m_texts[0].m_rcItem, (Rect{0, 130, 200, 170}));
    // The star row gets 300 - 40 - 60 = 200. It keeps that height although it starts at 170, so it
    // runs past the panel's 300 and under the bottom row; rectangles are not cut to the panel.
    EXPECT_EQ(q.m_texts[1].m_rcItem, (Rect{0, 170, 200, 370}));  // below the centred row
    // A bottom row is measured from the panel's lower edge: 300 - 60 = 240.
    EXPECT_EQ(q.m_texts[2].m_rcItem, (Rect{0, 240, 200, 300}));
}

// From an origin the panel's grid lies in the panel's size from there: every rectangle moves
// by the origin, a centred row too.
TEST(PanelLayout, AnOriginMovesTheGrid) {
    auto p = Panel(200, 300, 3);
    std::vector<_CColStyle> c0{Cell("50", 2), Cell("", 4)}, c1{Cell("", 4)};
    c0[0].m_nText = 0;
    c0[1].m_nText = 1;
    c1[0].m_nText = 2;
    p.m_design.m_rows.push_back(Row("40", 2, c0));
    p.m_design.m_rows.push_back(Row("60", 2, c1));
    p.m_design.m_rows[1]->m_nVAlign = 1;
    const plat::Point origin{400, 100};
    CalcStyleRects(p, &origin);
    // Without an origin this would be {0, 0, 50, 140 - 100}; 400 is added to both x values and 100
    // to both y values.
    EXPECT_EQ(p.m_texts[0].m_rcItem, (Rect{400, 100, 450, 140}));
    EXPECT_EQ(p.m_texts[1].m_rcItem, (Rect{450, 100, 600, 140}));
    // The centred row lies at (300 - 60) / 2 = 120 within the panel, plus 100 for the origin. The
    // first row's height plays no part in it.
    EXPECT_EQ(p.m_texts[2].m_rcItem, (Rect{400, 220, 600, 280}));
}

// A right- or bottom-aligned element larger than its cell starts at the panel's own left or
// top edge, which from an origin is the origin's; one that fits ends at the cell's edge.
TEST(PanelLayout, AlignedElementsLargerThanTheirCellStopAtThePanelsEdge) {
    // For the first case, right alignment alone would put the left edge at 50 - 120 = -70. The
    // start is held at 0 and the width stays 120, so the element runs out of its cell to the
    // right. In the last case the element fits: 450 - 30 = 420 and 140 - 20 = 120.
    const struct {
        const char* name;
        std::optional<plat::Point> origin;
        int align, valign;
        const char *width, *height;  // in a cell of 50 by 40
        Rect item;
    } rows[] = {
        {"right, wider", std::nullopt, 2, 0, "120", "30", {0, 0, 120, 30}},
        {"right, wider, from an origin", plat::Point{400, 100}, 2, 0, "120", "30", {400, 100, 520, 130}},
        {"bottom, taller", std::nullopt, 0, 2, "30", "60", {0, 0, 30, 60}},
        {"bottom, taller, from an origin", plat::Point{400, 100}, 0, 2, "30", "60", {400, 100, 430, 160}},
        {"both, fitting, from an origin", plat::Point{400, 100}, 2, 2, "30", "20", {420, 120, 450, 140}},
    };
    for (const auto& r : rows) {
        auto p = Panel(300, 300, 1);
        std::vector<_CColStyle> cells{Cell("50", 2), Cell("", 4)};
        cells[0].m_nText = 0;
        cells[0].m_nAlign = r.align;
        cells[0].m_nVAlign = r.valign;
        cells[0].m_width.SetText(r.width);
        cells[0].m_height.SetText(r.height);
        p.m_design.m_rows.push_back(Row("40", 2, cells));
        // A null pointer means no origin, which the cases without one rely on.
        CalcStyleRects(p, r.origin ? &*r.origin : nullptr);
        EXPECT_EQ(p.m_texts[0].m_rcItem, r.item) << r.name;
    }
}

TEST(PanelLayout, AutoRowWithARecordAddsTheMeasuredCells) {
    auto p = Panel(400, 300, 2);
    p.m_design.m_yOff.SetText("3");
    std::vector<_CColStyle> cells{Cell("", 4), Cell("", 4)};
    cells[0].m_nText = 0;
    cells[1].m_nText = 1;
    p.m_texts[0].m_sData = "[%a%]";
    p.m_texts[1].m_sData = "[%b%]";
    p.m_design.m_rows.push_back(Row("", 1, cells));
    MapRec rec;
    rec.values = {{"a", "Alpha"}, {"b", "Beta"}};

    // A single pixel is enough, because DT_CALCRECT measures without drawing.
    plat::Canvas dc(1, 1);
    Rect m1 = {0, 0, 400, 300}, m2 = m1;
    // Measured with the literal text that the record puts in place of the placeholder, and from
    // the same 400 by 300 the panel offers, so that both sides wrap alike.
    p.m_texts[0].DrawText(dc, m1, "Alpha", plat::DT_CALCRECT);
    p.m_texts[1].DrawText(dc, m2, "Beta", plat::DT_CALCRECT);
    // Two heights of zero would let the comparison below pass without proving that text was
    // measured.
    ASSERT_GT(m1.height(), 0);
    CalcStyleRects(p, nullptr, &rec, 0);
    // The heights of the cells are added up although the cells stand side by side; the row does
    // not take the tallest. The vertical offset of 3 comes in four times, 12 in all.
    EXPECT_EQ(p.m_design.m_rows[0]->m_space.m_nResult, m1.height() + m2.height() + 4 * 3);
}

TEST(PanelLayout, AlignmentSpanAndFreePositions) {
    auto p = Panel(300, 300, 4);
    std::vector<_CColStyle> r0{Cell("50", 2), Cell("", 4)};
    r0[0].m_nText = 0;
    r0[0].m_width.SetText("120");  // wider than its cell
    r0[0].m_nAlign = 2;
    r0[1].m_nText = 1;
    r0[1].m_width.SetText("20");
    r0[1].m_height.SetText("10");
    r0[1].m_nAlign = 1;
    r0[1].m_nVAlign = 2;
    std::vector<_CColStyle> r1{Cell("", 4)};
    r1[0].m_nText = 2;
    r1[0].m_nSpan = 3;  // second-to-last row: reaches one row down only
    std::vector<_CColStyle> r2{Cell("", 4)};
    r2[0].m_nText = 3;
    r2[0].m_left.SetText("7");
    r2[0].m_top.SetText("9");
    r2[0].m_width.SetText("11");
    r2[0].m_height.SetText("13");
    p.m_design.m_rows.push_back(Row("40", 2, r0));
    p.m_design.m_rows.push_back(Row("30", 2, r1));
    p.m_design.m_rows.push_back(Row("20", 2, r2));
    CalcStyleRects(p);
    // Right-aligned, 120 wide in a cell of 50: the start is held at the panel's left edge, and the
    // missing height is filled from the row.
    EXPECT_EQ(p.m_texts[0].m_rcItem, (Rect{0, 0, 120, 40}));
    EXPECT_EQ(p.m_texts[0].m_nAlign, 2);  // the cell's alignment is taken
    // The second cell runs from 50 to 300, so its middle is 175 and a width of 20 gives 165 to
    // 185. Bottom alignment in a row of 40 puts a height of 10 at 30 to 40.
    EXPECT_EQ(p.m_texts[1].m_rcItem, (Rect{165, 30, 185, 40}));
    // The row starts at 40 and spans its own 30 and the 20 of the last row, which ends at 90.
    EXPECT_EQ(p.m_texts[2].m_rcCell, (Rect{0, 40, 300, 90}));
    // The cell's own left and top count from the panel's corner and override the row, which would
    // start at y = 70. Right and bottom follow from the size: 7 + 11 and 9 + 13.
    EXPECT_EQ(p.m_texts[3].m_rcItem, (Rect{7, 9, 18, 22}));
}

// An index past the end of its list, or a media bar index on a panel without one, must not be
// followed. The row still counts towards the size, and text 0 stays hidden because no cell names
// it.
TEST(PanelLayout, ElementsOutsideTheirListsAreSkipped) {
    auto p = Panel(100, 100, 1);
    std::vector<_CColStyle> cells{Cell("", 4)};
    cells[0].m_nText = 5;
    cells[0].m_nImage = 2;
    cells[0].m_nMediaBar = 0;  // the panel has none
    p.m_design.m_rows.push_back(Row("50", 2, cells));
    EXPECT_EQ(CalcStyleRects(p), (plat::Size{100, 50}));
    EXPECT_FALSE(p.m_texts[0].m_bVisible);
}

// The failing expression sits in the second row on purpose: the first row is placed by then, and
// its rectangle has to survive the failure.
TEST(PanelLayout, AFailingExpressionKeepsWhatWasPlacedAndLogsOnce) {
    CMainFrame frame;
    auto p = Panel(100, 100, 2);
    std::vector<_CColStyle> a{Cell("", 4)}, b{Cell("", 4)};
    a[0].m_nText = 0;
    b[0].m_nText = 1;
    b[0].m_width.SetText("$nosuchthing(");
    p.m_design.m_rows.push_back(Row("50", 2, a));
    p.m_design.m_rows.push_back(Row("50", 2, b));
    const size_t before = frame.m_designLog.size();
    CalcStyleRects(p);
    CalcStyleRects(p);
    EXPECT_TRUE(p.m_texts[0].m_bVisible);
    EXPECT_EQ(p.m_texts[0].m_rcItem, (Rect{0, 0, 100, 50}));
    // Two layouts of the same faulty text may add one line at most. The bound would accept none as
    // well, so this guards against a flood of lines and not against silence.
    EXPECT_LE(frame.m_designLog.size(), before + 1);
}

TEST(PanelVisibility, Conditions) {
    CMainFrame frame;
    // The one variable that exists; "missing" in the cases is never set.
    frame.m_SysVars.SetNumber("shown", "", 1, CSysVar::typeValue);
    struct Case {
        const char* hide;
        const char* show;
        bool visible;
    } cases[] = {
        {"", "", true},
        {"previewtv", "", true},                    // no video shows
        {"previewtv", "previewtv", false},
        {"$appvar.shown", "", false},
        {"$appvar.missing", "", true},
        {"$appvar.shown", "$appvar.missing(1)", true},  // the show condition decides alone
        {"", "$appvar.missing", false},
        {"", "$appvar.shown", true},
        {"", "$APPVAR.shown", true},                 // not a condition
    };
    // A non-empty show condition overrides the hide condition: with hide "$appvar.shown" and show
    // "$appvar.missing(1)" the panel is visible although its hide condition holds. A missing
    // variable counts as false on its own and as true with "(1)" behind it. Names are matched by
    // case, so "$APPVAR" is no condition and hides nothing.
    for (const Case& c : cases) {
        _CBasicPanelStyle p;
        p.m_sHideWhen = c.hide;
        p.m_sShowWhen = c.show;
        EXPECT_EQ(p.IsVisible(), c.visible) << c.hide << " / " << c.show;
    }
}

// --- painting --------------------------------------------------------------------------------

constexpr plat::Color kGrey = rgb(100, 100, 100);

// Gives the canvas a known opaque ground, so that a pixel still equal to kGrey proves nothing was
// painted there.
void Grey(plat::Canvas& dc) { dc.fillRect({0, 0, dc.width(), dc.height()}, kGrey); }

TEST(PanelPaint, HalfAlphaSolidFillBlendsFillAndBorder) {
    _CButtonStyle b;
    b.m_nFillType = 0;
    b.m_nAlpha = 128;
    b.m_clrStart = rgb(200, 0, 0);
    b.m_nBorderSize = 4;
    b.m_clrBorder = rgb(0, 0, 200);
    plat::Canvas dc(100, 100);
    Grey(dc);
    b.PaintFill(dc, {10, 10, 60, 60});
    // An alpha of 128 out of 255 is slightly more than half, so blends are compared with a
    // tolerance of 2 per channel.
    auto near = [](plat::Color c, int r, int g, int bl) {
        return std::abs(plat::redOf(c) - r) <= 2 && std::abs(plat::greenOf(c) - g) <= 2 &&
               std::abs(plat::blueOf(c) - bl) <= 2;
    };
    // Halfway between fill and ground: red (200 + 100) / 2 = 150, the others (0 + 100) / 2 = 50.
    EXPECT_TRUE(near(dc.pixel(35, 35), 150, 50, 50)) << std::hex << dc.pixel(35, 35);
    // The border is blended with the grey and not with the fill beneath it. Over the already
    // blended fill it would come out near (75, 25, 125), so fill and border have to be put on the
    // canvas as one picture.
    EXPECT_TRUE(near(dc.pixel(12, 35), 50, 50, 150)) << std::hex << dc.pixel(12, 35);
    EXPECT_EQ(dc.pixel(80, 80), kGrey);
}

TEST(PanelPaint, GradientOfOneColourShadesToTwoThirds) {
    _CButtonStyle b;
    b.m_nFillType = 1;
    // Equal start and end colours would give a flat fill; the end is darkened to two thirds
    // instead: 90, 150, 210 become 60, 100, 140.
    b.m_clrStart = b.m_clrEnd = rgb(90, 150, 210);
    plat::Canvas dc(100, 100);
    Grey(dc);
    b.PaintFill(dc, {0, 0, 100, 10});
    EXPECT_EQ(dc.pixel(0, 5), rgb(90, 150, 210));
    EXPECT_EQ(dc.pixel(99, 5), rgb(60, 100, 140));  // left to right when not given
    // A left-to-right gradient is the same from top to bottom of a column.
    EXPECT_EQ(dc.pixel(50, 0), dc.pixel(50, 9));
    // Direction 0 runs from top to bottom, so now the last row has the dark end and each row is
    // even.
    b.m_nDirection = 0;
    plat::Canvas v(100, 100);
    Grey(v);
    b.PaintFill(v, {0, 0, 10, 100});
    EXPECT_EQ(v.pixel(5, 99), rgb(60, 100, 140));
    EXPECT_EQ(v.pixel(0, 50), v.pixel(9, 50));
}

TEST(PanelPaint, HatchLinesInTheStartColour) {
    _CButtonStyle b;
    b.m_nFillType = 4;
    b.m_nHatchType = 0;  // horizontal lines
    b.m_clrStart = rgb(255, 0, 0);
    b.m_clrEnd = rgb(0, 0, 255);
    plat::Canvas dc(32, 32);
    Grey(dc);
    b.PaintFill(dc, {0, 0, 32, 32});
    EXPECT_EQ(dc.pixel(5, 0), rgb(255, 0, 0));
    // The lines repeat every 8 pixels, at rows 0 and 8; the rows between them, such as 3, show the
    // end colour.
    EXPECT_EQ(dc.pixel(5, 8), rgb(255, 0, 0));
    EXPECT_EQ(dc.pixel(5, 3), rgb(0, 0, 255));
}

TEST(PanelPaint, WindowModeBorderWidth) {
    CMainFrame frame;
    frame.m_fontState.bWindowMode = true;
    _CButtonStyle b;
    // No fill, so that pixels differing from the grey belong to the border alone.
    b.m_nFillType = -1;
    b.m_nBorderSize = 4;
    b.m_clrBorder = rgb(255, 255, 255);
    auto widthAt = [&](int frameHeight) {
        frame.m_fontState.rcWindow = {0, 0, 800, frameHeight};
        plat::Canvas dc(100, 100);
    Grey(dc);
        b.PaintFill(dc, {10, 10, 90, 90});
        int n = 0;
        // Scans the left half of the middle row, which crosses the left edge at 10 but not the
        // right one at 90, so one side's width is counted.
        for (int x = 0; x < 50; ++x) n += dc.pixel(x, 50) != kGrey;
        return n;
    };
    // The outline is stroked twice, the second time w / 4 further in: a 4-wide pen covers
    // five columns, a 2-wide one two.
    EXPECT_EQ(widthAt(600), 5);
    // The width follows the frame's height: at 600 the 4 stays, at 300 it is 4 * 300 / 600 = 2,
    // and at 100 it would fall under 1.
    EXPECT_EQ(widthAt(300), 2);
    EXPECT_EQ(widthAt(100), 2);  // never below 2
    frame.m_fontState.bWindowMode = false;
    // Outside window mode the frame's height no longer matters.
    EXPECT_EQ(widthAt(300), 5);
}

TEST(PanelPaint, ShadowOnlyUnderDrawnFills) {
    _CButtonStyle b;
    b.m_nShadowSize = 6;
    b.m_clrStart = rgb(255, 255, 255);
    b.m_nFillType = 2;
    plat::Canvas dc(100, 100);
    Grey(dc);
    b.PaintFill(dc, {10, 10, 60, 60});
    // This fill type draws nothing here, so there must be no shadow either.
    EXPECT_EQ(dc.pixel(55, 40), kGrey);
    b.m_nFillType = 0;
    b.PaintFill(dc, {10, 10, 60, 60});
    EXPECT_EQ(dc.pixel(30, 30), rgb(255, 255, 255));
    // The shadow takes its 6 pixels from inside the rectangle, so column 55 is already shadow
    // though the rectangle reaches to 60. It fades outwards, from 75 here to 95 five columns
    // further on.
    EXPECT_EQ(dc.pixel(55, 40), rgb(75, 75, 75));  // first shadow column: 75 %
    EXPECT_EQ(dc.pixel(60, 40), rgb(95, 95, 95));
    EXPECT_EQ(dc.pixel(40, 80), kGrey);
    // A zero or negative rectangle paints nothing.
    plat::Canvas e(100, 100);
    Grey(e);
    b.PaintFill(e, {50, 50, 40, 40});
    EXPECT_EQ(e.pixel(45, 45), kGrey);
}

TEST(PanelPaint, OptionColourMapTakesTheMatchingText) {
    _CBasicPanelStyle p;
    p.m_nFillType = 0;
    // The "#" refers to the option with that id. Its data is formatted with the record, and the
    // text whose m_sData equals the result lends its m_clrText as start colour: "off" gives red.
    p.m_sColorStart = "#state";
    p.m_clrStart = rgb(1, 2, 3);
    _COptionStyle o;
    o.m_sId = "state";
    o.m_sData = "[%state%]";
    for (auto [data, color] : {std::pair{"on", rgb(0, 255, 0)}, std::pair{"off", rgb(255, 0, 0)}}) {
        _CTextStyle t;
        t.m_sData = data;
        t.m_clrText = color;
        o.m_texts.push_back(std::move(t));
    }
    p.m_options.push_back(std::move(o));
    MapRec rec;
    rec.values = {{"state", "off"}};
    plat::Canvas dc(100, 100);
    Grey(dc);
    p.Paint(dc, {0, 0, 50, 50}, &rec, 0);
    EXPECT_EQ(dc.pixel(10, 10), rgb(255, 0, 0));
    rec.values = {{"state", "unknown"}};
    // Set again, so that the fallback is checked whatever the first Paint left in this field.
    p.m_clrStart = rgb(1, 2, 3);
    p.Paint(dc, {0, 0, 50, 50}, &rec, 0);
    EXPECT_EQ(dc.pixel(10, 10), rgb(1, 2, 3));
}

// A black panel with one text, whose colour serves as the bar's colour in the progress tests.
_CBasicPanelStyle BarPanel(plat::Color bar) {
    auto p = Panel(100, 20, 1);
    p.m_nFillType = 0;
    p.m_clrStart = rgb(0, 0, 0);
    p.m_texts[0].m_clrText = bar;
    p.m_design.m_rows.push_back(Row("20", 2, {Cell("", 4)}));
    return p;
}

TEST(PanelPaint, ProgressFillsItsShare) {
    auto p = BarPanel(rgb(0, 255, 0));
    plat::Canvas dc(200, 50);
    Grey(dc);
    p.PaintProgress(dc, {10, 10, 110, 30}, 50, 100);
    EXPECT_EQ(dc.pixel(15, 20), rgb(0, 255, 0));
    // Half of the 100 pixels from 10 on ends at 60, so 59 is still bar and 61 is background. The
    // edge pixel itself is left out.
    EXPECT_EQ(dc.pixel(59, 20), rgb(0, 255, 0));
    EXPECT_EQ(dc.pixel(61, 20), rgb(0, 0, 0));
    // A zero total, a negative part and a part above the total draw no bar, while the background
    // is still painted.
    for (auto [part, total] : {std::pair{5, 0}, std::pair{-1, 10}, std::pair{11, 10}}) {
        plat::Canvas d(200, 50);
    Grey(d);
        p.PaintProgress(d, {10, 10, 110, 30}, part, total);
        EXPECT_EQ(d.pixel(15, 20), rgb(0, 0, 0)) << part << "/" << total;
    }
}

TEST(PanelPaint, ProgressOfAPictureRevealsItsLeftPart) {
    CMainFrame frame;
    // A bar picture: red on its left half, blue on its right.
    plat::Image pic(100, 20);
    pic.fill(plat::argb(255, 0, 0, 255));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 50; ++x) pic.setArgb(x, y, plat::argb(255, 255, 0, 0));
    const std::string path = ndx::test::home() + "/bar.png";
    ASSERT_TRUE(pic.save(path));
    auto p = Panel(100, 20);
    p.m_nFillType = 0;
    p.m_clrStart = rgb(0, 0, 0);
    _CImageStyle img;
    img.m_sImageName = path;
    p.m_images.push_back(std::move(img));
    p.m_design.m_rows.push_back(Row("20", 2, {Cell("", 4)}));
    plat::Canvas dc(200, 50);
    Grey(dc);
    p.PaintProgress(dc, {10, 10, 110, 30}, 50, 100);
    EXPECT_EQ(dc.pixel(15, 20), rgb(255, 0, 0));
    // Column 55 shows column 45 of the picture, which is red. Squeezed to half its width, the
    // picture would show about column 90 there.
    EXPECT_EQ(dc.pixel(55, 20), rgb(255, 0, 0));  // a squeezed picture would be blue here
    EXPECT_EQ(dc.pixel(65, 20), rgb(0, 0, 0));
}

TEST(PanelPaint, MediaBarFromTheRecord) {
    auto p = Panel(200, 40);
    p.m_pMediaBar = std::make_unique<_CMediaBarStyle>();
    // Assigns just the base part of the media bar; what _CMediaBarStyle adds keeps its defaults.
    static_cast<_CBasicPanelStyle&>(*p.m_pMediaBar) = BarPanel(rgb(255, 255, 0));
    std::vector<_CColStyle> cells{Cell("", 4)};
    cells[0].m_nMediaBar = 0;
    p.m_design.m_rows.push_back(Row("20", 2, cells));
    // Must come before DrawElements, as it replaces the bar's own 100 by 20 rectangle with the
    // cell's 200 by 20.
    CalcStyleRects(p);
    ASSERT_EQ(p.m_pMediaBar->m_rcItem, (Rect{0, 0, 200, 20}));
    MapRec rec;
    rec.values = {{"bartotal", "200"}, {"barcurrent", "50"}};
    plat::Canvas dc(200, 40);
    Grey(dc);
    p.DrawElements(dc, {0, 0, 0, 0}, &rec, 0, nullptr, false);
    // The record's barcurrent and bartotal give 50 / 200, a quarter of 200 pixels, so the bar ends
    // at 50.
    EXPECT_EQ(dc.pixel(40, 10), rgb(255, 255, 0));
    EXPECT_EQ(dc.pixel(60, 10), rgb(0, 0, 0));
    rec.values = {{"bartotal", "0"}, {"barcurrent", "50"}};
    plat::Canvas z(200, 40);
    Grey(z);
    p.DrawElements(z, {0, 0, 0, 0}, &rec, 0, nullptr, false);
    EXPECT_EQ(z.pixel(10, 10), rgb(0, 0, 0));  // the fill only
}

TEST(PanelPaint, SelectedButtonWithOneCellType) {
    _CBasicPanelStyle p;
    _CBasicPanelStyle button;
    button.m_rcItem = {10, 10, 50, 30};
    // Set by hand, since no layout runs here to do it.
    button.m_bVisible = 1;
    auto ct = std::make_unique<_CBasicPanelStyle>();
    ct->m_nFillType = 0;
    ct->m_clrStart = rgb(0, 128, 255);
    button.m_cellTypes.push_back(std::move(ct));
    p.m_buttons.push_back(std::move(button));
    // Selects the button. Its single cell type supplies the look of the selected state.
    p.m_buttons.m_nCurrent = 0;
    plat::Canvas dc(100, 100);
    Grey(dc);
    p.DrawElements(dc, {0, 0, 0, 0}, nullptr, 0, nullptr, false);
    EXPECT_EQ(dc.pixel(30, 20), rgb(0, 128, 255));
    EXPECT_EQ(dc.pixel(10, 20), kGrey);  // shrunk by the gaps
}

TEST(PanelPaint, ImagesFromRecordsAndMeasuring) {
    _CBasicPanelStyle p;
    _CImageStyle img;
    img.m_rcItem = {0, 0, 40, 20};
    // Lets the 4 by 4 picture stretch over the whole 40 by 20, which is why the pixel at (30, 10)
    // is covered.
    img.m_bKeepScale = 0;
    p.m_images.push_back(std::move(img));
    Rect measured;
    p.DrawImageElement(p.m_images[0], *std::make_unique<plat::Canvas>(1, 1), {3, 4, 50, 60},
                       nullptr, 0, &measured, false);
    // With a rectangle to measure into, the call hands back the area it was given, even without a
    // record or picture.
    EXPECT_EQ(measured, (Rect{3, 4, 50, 60}));

    MapRec rec;
    rec.picture = std::make_shared<plat::Image>(4, 4);
    rec.picture->fill(plat::argb(255, 255, 0, 0));
    plat::Canvas dc(100, 100);
    Grey(dc);
    p.DrawImageElement(p.m_images[0], dc, {}, &rec, 0, nullptr, false);
    EXPECT_EQ(dc.pixel(30, 10), rgb(255, 0, 0));
    // GetImage now throws; the exception has to be caught inside DrawImageElement or the test
    // would end here.
    rec.fail = true;  // a failing record draws nothing
    plat::Canvas d2(100, 100);
    Grey(d2);
    p.DrawImageElement(p.m_images[0], d2, {}, &rec, 0, nullptr, false);
    EXPECT_EQ(d2.pixel(30, 10), kGrey);
}

TEST(PanelPaint, ScrollingTextSeparatorAndWrap) {
    _CBasicPanelStyle p;
    _CTextStyle t;
    t.m_sFont = "DejaVu Sans";
    t.m_nSize = 14;
    t.m_nScrollType = 1;
    t.m_sText = "A text far too long for its tiny box";
    t.m_rcItem = {0, 0, 60, 30};
    plat::Canvas dc(100, 100);
    Grey(dc);
    // The text as it scrolls, with the separator between its end and its next start. The position
    // has to count to the end of this and not of the text alone.
    const std::string full = t.m_sText + "   \u00B7\u00B7\u00B7   ";
    const int len = 0;
    (void)len;
    int codePoints = 0;
    // The scroll position counts characters, not bytes, so UTF-8 continuation bytes (binary
    // 10xxxxxx) are skipped. The text has 36 characters and the separator 9: 45 characters in 48
    // bytes, with 44 as the last position.
    for (char c : full) codePoints += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    t.m_nScrollPos = codePoints - 2;  // the second to last character of the separator
    p.DrawTextElement(t, dc, {}, nullptr, 0, nullptr, true);
    // Drawing does not move the position on; all it does is wrap it at the end.
    EXPECT_EQ(t.m_nScrollPos, codePoints - 2);
    t.m_nScrollPos = codePoints - 1;  // the last: back to the start
    p.DrawTextElement(t, dc, {}, nullptr, 0, nullptr, true);
    EXPECT_EQ(t.m_nScrollPos, 0);
    // A text that fits, and one drawn without the scroll flag, keep their position.
    t.m_nScrollPos = codePoints - 1;
    p.DrawTextElement(t, dc, {}, nullptr, 0, nullptr, false);
    EXPECT_EQ(t.m_nScrollPos, codePoints - 1);
    t.m_sText = "ok";
    p.DrawTextElement(t, dc, {}, nullptr, 0, nullptr, true);
    // The short text fits its box, so a position far beyond its length is left alone.
    EXPECT_EQ(t.m_nScrollPos, codePoints - 1);
}

// --- templates -------------------------------------------------------------------------------

TEST(DisplayTemplates, OptionalBlocks) {
    struct Case {
        const char* templ;
        std::map<std::string, std::string> values;
        const char* want;
    } cases[] = {
        {"{Year: [%year%]}", {{"year", "1999"}}, "Year: 1999"},
        {"{Year: [%year%]}", {{"year", ""}}, ""},
        {"{Year: [%year%]}", {{"year", "  "}}, ""},
        {"{[%nl%]}", {}, ""},
        {"A{ }B", {}, "AB"},
        {"{x}{[%a%]}", {{"a", "1"}}, "1"},
        {"{<[%a%]>rest}", {{"a", "x}y"}}, "<xy>rest}"},
        {"a {b [%a%] c", {{"a", "1"}}, "a {b 1 c"},
        {"[%a%] and [%b%]", {{"a", "1"}, {"b", "2"}}, "1 and 2"},
    };
    // A block in braces stays, without the braces, if a variable in it gave more than blanks, and
    // goes otherwise, as does one without a variable. An unclosed brace is plain text. Values are
    // put in before blocks are resolved, so a brace in a value counts: with "x}y" the block ends
    // after "<x", and "y>rest}" follows as plain text.
    for (const Case& c : cases) {
        MapRec rec;
        rec.values = c.values;
        EXPECT_EQ(FormatTemplate(rec, c.templ, 0), c.want) << c.templ;
    }
    std::string left = "^s[%x%]^e!";
    ResolveOptionalBlocks(left);
    EXPECT_EQ(left, "^s[%x%]^e!");  // a variable nobody replaced keeps its marks
}

}  // namespace

namespace {

// Free elements need no rows: a panel with an empty grid still places them.
TEST(PanelLayout, FreeElementsByTheirExpressions) {
    auto p = Panel(300, 200, 2);
    auto fe = std::make_unique<_CFreeStyle>();
    fe->m_nText = 1;
    fe->m_left.SetText("10");
    fe->m_top.SetText("20");
    fe->m_width.SetText("50");
    fe->m_height.SetText("50%");
    p.m_design.m_elements.push_back(std::move(fe));
    auto hidden = std::make_unique<_CFreeStyle>();
    hidden->m_nText = 0;
    // A free element that is not shown leaves the text it names hidden.
    hidden->m_bShow = 0;
    p.m_design.m_elements.push_back(std::move(hidden));
    CalcStyleRects(p);
    EXPECT_TRUE(p.m_texts[1].m_bVisible);
    // The percentage is taken of the panel's height: 50% of 200 is 100, which added to the top of
    // 20 gives 120.
    EXPECT_EQ(p.m_texts[1].m_rcItem, (Rect{10, 20, 60, 120}));
    EXPECT_FALSE(p.m_texts[0].m_bVisible);
}

}  // namespace

#include "design/viewpaint.h"

namespace {

// Every view of each fixture design paints without a crash; a picture missing from disk
// draws nothing and is logged once, however often it is painted.
TEST(ViewPaint, FixtureDesignsRenderWithFallbacks) {
    for (const char* design : {"Basic", "Broken", "Blue"}) {
        // A new frame for each design, so the log counted below starts afresh every time.
        CMainFrame frame;
        frame.m_sInstallFolder = std::string(NDX_TEST_DATA) + "/install";
        frame.m_sDataFolder = std::string(NDX_TEST_DATA) + "/userdata";
        frame.m_sMainSettingsPath = frame.m_sInstallFolder + "/Nuvadex.xml";
        frame.LoadDesignList();
        frame.LoadDesign(design, "");
        MapRec rec;
        rec.values = {{"title", "T"}};
        plat::Canvas dc(320, 180);
        for (auto& view : frame.m_arViews) {
            // A plain pointer to a view that m_arViews owns; it is cleared after the loop.
            frame.m_pCurrentView = view.get();
            PaintView(dc, *view, {0, 0, 320, 180}, &rec);
            PaintView(dc, *view, {0, 0, 320, 180}, nullptr);
        }
        frame.m_pCurrentView = nullptr;
        _CImageStyle missing;
        missing.m_sImageName = "images/never-there.png";
        _CBasicPanelStyle p = Panel(50, 50);
        p.m_images.push_back(std::move(missing));
        std::vector<_CColStyle> cells{Cell("", 4)};
        cells[0].m_nImage = 0;
        p.m_design.m_rows.push_back(Row("50", 2, cells));
        for (int i = 0; i < 3; ++i) {
            // Drops the picture held by the style, so that all three rounds have to look for the
            // file again and the single log line is put to the test.
            p.m_images[0].m_pImage.reset();
            CalcStyleRects(p);
            p.DrawElements(dc, {}, nullptr, 0, nullptr, false);
        }
        size_t lines = 0;
        // Counts the lines naming this file, because loading the design may have logged others.
        for (const auto& l : frame.m_designLog) lines += l.find("never-there") != std::string::npos;
        EXPECT_EQ(lines, 1u) << design;
    }
}

}  // namespace
