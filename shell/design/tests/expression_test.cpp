/*
 * Evaluates the expressions used for layout values and compares each result with a number worked
 * out by hand. The fixture fills a frame with a view, panels, variables and named constants, yet
 * no test passes that frame to a parser: names are found through the current design frame, while
 * the reference rectangle, the view and the panel are constructor arguments. CUnitParser returns
 * the raw double, and _CColorRef turns it into the integer that layout works with. Further tests
 * cover very long texts, the logging of syntax errors, and parsers that have no variables or no
 * frame to ask.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/mainframe.h"
#include "design/expression.h"
#include "design/records.h"

namespace {

// SetDesignLog is given the address of a plain function, which cannot carry state, so the captured
// lines have to be global.
std::vector<std::string> g_logLines;
void CaptureLog(std::string_view line) { g_logLines.emplace_back(line); }

// A frame without a window: a 1024 x 768 client area, a current view with a few panels,
// application variables and a named constant.
class Expressions : public ::testing::Test {
protected:
    void SetUp() override {
        frame.m_rcClient = {0, 0, 1024, 768};
        auto view = std::make_unique<_CViewPanel>();
        view->m_rcItem = {0, 0, 1024, 768};
        auto info = std::make_unique<CBackPanel>();
        info->m_sId = "info";
        info->m_rcItem = {10, 20, 110, 70};
        view->m_backPanels.push_back(std::move(info));
        auto upper = std::make_unique<CBackPanel>();
        upper->m_sId = "Header";
        // The capital matters: panel ids are matched by exact case, so "header.left" finds nothing
        // and gives -1.
        upper->m_rcItem = {0, 0, 500, 40};
        view->m_backPanels.push_back(std::move(upper));
        auto feed = std::make_unique<CBackPanel>();
        feed->m_sId = "ticker";
        // With automatic size and a feed, "ticker.width" evaluates to 1 and not to the 300 of the
        // rectangle below.
        feed->m_bAutoSize = 1;
        feed->m_sFeedId = "news";
        feed->m_rcItem = {0, 0, 300, 30};
        view->m_backPanels.push_back(std::move(feed));
        // The frame's current view is a bare pointer, taken before the move. It stays valid
        // because moving the unique_ptr into m_arViews leaves the view itself where it is.
        frame.m_pCurrentView = view.get();
        frame.m_arViews.push_back(std::move(view));

        // A variable holding "0" counts as having no value: "$appvar.rows" gives -1, and the
        // default in GridRows applies, giving 4. cols holds 5, so ColsNine ignores its default of
        // 9.
        frame.m_SysVars.SetText("rows", "", "0", CSysVar::typeValue);
        frame.m_SysVars.SetText("cols", "", "5", CSysVar::typeValue);
        auto nv = std::make_unique<CAttrVal>();
        nv->m_sName = "GridRows";
        nv->m_sValue = "$appvar.rows(4)";
        frame.m_arNamedValues.push_back(std::move(nv));
        for (auto [name, value] : {std::pair{"ColsNine", "$appvar.cols(9)"},
                                   std::pair{"MissingSeven", "$appvar.missing(7)"}}) {
            auto c = std::make_unique<CAttrVal>();
            c->m_sName = name;
            c->m_sValue = value;
            frame.m_arNamedValues.push_back(std::move(c));
        }

        panel.m_rcItem = {100, 200, 400, 260};
        panel.m_texts.resize(2);
        // The two heights differ so that a mixed-up text index shows. Both "size" and "height" of
        // a text read this line height.
        panel.m_texts[0].m_nLineHeight = 19;
        panel.m_texts[1].m_nLineHeight = 27;
        panel.m_texts[1].m_bBold = 1;
    }

    CMainFrame frame;
    _CBasicPanelStyle panel;
};

struct Case {
    const char* text;
    double value;
    // Selects the side of the rectangle a percentage refers to: 50% is 512 of the width 1024, or
    // 384 of the height 768.
    bool horizontal = true;
    bool withPanel = false;
};

TEST_F(Expressions, TableOfCases) {
    const plat::Rect rc{0, 0, 1024, 768};
    // Powers group from the left, so 2^3^2 is 8^2 = 64, and a leading minus applies after the
    // power. A whole percentage is rounded up, while one written with a decimal point is cut: 33%
    // of 768 is 253.44 and gives 254, but 33.0% gives 253. Unknown names give -1, whereas a text
    // number out of range gives 0. A tab ends the expression, so "10\t+5" is 10.
    const Case cases[] = {
        {"", 0}, {"   ", 0}, {"7", 7},
        {"2+3*4", 14}, {"10-4-3", 3}, {"2^3^2", 64}, {"-2^2", -4}, {"8-0", 8}, {"7/2", 3.5},
        {"2(3+1)", 8}, {"(2)(3)", 6}, {"5!", 120}, {"4!", 24}, {"1!", 1}, {"0!", 1},
        {"(0-3)!", 1}, {"sqrt(16)", 4}, {"SQRT(16)", 4}, {"abs(-3)", 3}, {"exp(0)", 1},
        {"ln(1)", 0}, {"log10(1000)", 3}, {"sin(0)+cos(0)", 1}, {"atan(0)", 0},
        {"(1+2", 3}, {"10\t+5", 10}, {"x=5", 0}, {"2 + 3", 5}, {"1,2", 2},
        // Settled here: "log" is the logarithm of b to base a, "=" ends the expression
        // with the value so far, a prefix minus after * / ^ belongs to its operand.
        {"log(2,8)", 3}, {"3=4", 3}, {"2+3=9*9", 5}, {"-2*-3", 6}, {"2*-3+1", -5},
        {"2^-1", 0.5}, {"8/-2", -4}, {"--2", 2}, {"1--2", 3},
        {"50%", 512}, {"3%", 31}, {"2.5%", 25}, {"0%", 0}, {"100%", 1024},
        {"33%", 254, false}, {"33.0%", 253, false}, {"50%", 384, false},
        {"$appscreen.width/2", 512}, {"$appscreen.width*6/14", 6.0 * 1024 / 14},
        {"$appscreen.height", 768}, {"$APPSCREEN.right", 1024}, {"$appscreen.depth", -1},
        {"$sysscreen.left", 0}, {"$sysscreen.top", 0},
        {"this.height", -1}, {"this.bottom-20", 240, true, true}, {"this.width", 300, true, true},
        {"2this.width", 600, true, true},
        {"nosuch.left", -1}, {"info.left", 10}, {"info.width", 100}, {"info.height+1", 51},
        {"info.size", -1}, {"info", -1}, {"header.left", -1}, {"ticker.width", 1},
        {"$text1.size", 19, true, true}, {"$text2.size", 27, true, true},
        {"$text2.height", 27, true, true}, {"$text2.bold", 1, true, true},
        {"$text1.bold", 0, true, true}, {"$text2.italic", 0, true, true},
        {"$text3.size", 0, true, true}, {"$text0.size", 0, true, true}, {"$text1.size", 0},
        {"$appvar.rows", -1}, {"$appvar.missing", -1}, {"$appvar.cols", 5},
        // Written into an expression, "(" ends the name and makes a product; the default
        // form reaches the variable through a named constant.
        {"$appvar.rows(4)", -4}, {"$appvar.cols(9)", 45},
        {"@gridrows", 4}, {"@GRIDROWS*2", 8}, {"@unknown", -1}, {"@colsnine", 5},
        {"@missingseven", 7},
    };
    for (const Case& c : cases) {
        CUnitParser parser(nullptr, &rc, c.horizontal, c.withPanel ? &panel : nullptr);
        EXPECT_NEAR(parser.Evaluate(c.text), c.value, 1e-9) << '"' << c.text << '"';
    }
}

TEST_F(Expressions, RootAndTrigonometry) {
    const plat::Rect rc{0, 0, 100, 100};
    CUnitParser parser(nullptr, &rc, true, nullptr);
    // The first argument is the degree of the root: rt(3,27) is the cube root of 27.
    EXPECT_NEAR(parser.Evaluate("rt(3,27)"), 3, 1e-12);
    EXPECT_NEAR(parser.Evaluate("rt(2,16)"), 4, 1e-12);
    EXPECT_NEAR(DegSin(90), 1, 1e-9);
    EXPECT_NEAR(DegCos(0), 1, 1e-12);
    EXPECT_NEAR(DegCos(180), -1, 1e-9);
    EXPECT_NEAR(DegSin(30), 0.5, 1e-9);
}

TEST_F(Expressions, ScreenAndOwnRectangles) {
    const plat::Rect rc{0, 0, 1024, 768};
    // The system screen size can be set through this variable. It is removed again below so that
    // later tests do not see it, and the checks in between are EXPECTs, which cannot leave the
    // test early.
    setenv("NDX_SCREEN_SIZE", "1920x1080", 1);
    CUnitParser screen(nullptr, &rc, true, nullptr);
    EXPECT_EQ(screen.Evaluate("$sysscreen.width/2"), 960);
    EXPECT_EQ(screen.Evaluate("$sysscreen.bottom"), 1080);
    unsetenv("NDX_SCREEN_SIZE");

    // "this" is the panel, else the view the value belongs to.
    _CViewPanel view;
    view.m_rcItem = {0, 0, 640, 480};
    CUnitParser ofView(&view, &rc, true, nullptr);
    EXPECT_EQ(ofView.Evaluate("this.width"), 640);
    CUnitParser ofPanel(&view, &rc, true, &panel);
    EXPECT_EQ(ofPanel.Evaluate("this.width"), 300);
    // ofView was built before this text existed and still finds it, so the parser reads the view
    // when it evaluates and not when it is constructed. ofPanel keeps using the panel's own texts.
    view.m_texts.resize(1);
    view.m_texts[0].m_nLineHeight = 33;
    EXPECT_EQ(ofView.Evaluate("$text1.size"), 33);
    EXPECT_EQ(ofPanel.Evaluate("$text1.size"), 19);
}

TEST_F(Expressions, PercentOfEmptyReference) {
    const plat::Rect empty{0, 0, 0, 0};
    CUnitParser parser(nullptr, &empty, true, nullptr);
    // Rounding a percentage up must not turn an empty side into 1.
    EXPECT_EQ(parser.Evaluate("100%"), 0);
    EXPECT_EQ(parser.Evaluate("0%"), 0);
}

TEST_F(Expressions, LayoutValueIsFiniteAndSaturated) {
    const plat::Rect rc{0, 0, 1024, 768};
    struct R { const char* text; int value; };
    // Fractions are cut towards zero, so -3.5 becomes -3. Infinite or undefined results become 0,
    // which includes 1000! because it overflows a double, while finite values too large for an int
    // stop at its limits.
    const R cases[] = {
        {"7/2", 3}, {"-7/2", -3}, {"1/0", 0}, {"-1/0", 0}, {"0/0", 0}, {"sqrt(0-1)", 0},
        {"10^20", INT32_MAX}, {"-(10^20)", INT32_MIN}, {"1000!", 0}, {"99999999999999!", 0},
        {"$appscreen.width*6/14", 438}, {"33%", 254},
    };
    for (const R& c : cases) {
        _CColorRef v;
        v.SetText(c.text);
        // Only "33%" begins with a 3, so it alone is measured against the height: 254 of 768.
        EXPECT_EQ(v.Evaluate(nullptr, rc, c.text[0] != '3', nullptr), c.value) << c.text;
        EXPECT_EQ(v.m_nResult, c.value) << c.text;
    }
}

TEST_F(Expressions, HostileTextsEnd) {
    const plat::Rect rc{0, 0, 1024, 768};
    CUnitParser parser(nullptr, &rc, true, nullptr);
    std::string plus;
    for (int i = 0; i < 5000; ++i) plus += "1+";
    plus += "0";
    EXPECT_EQ(parser.Evaluate(plus), 5000);
    // Each text is 10000 characters long and aims at one kind of nesting or repetition. Their
    // values are not compared; the test passes when every evaluation returns.
    const std::string texts[] = {
        std::string(10000, '('), std::string(10000, ')'), std::string(9999, '-') + "1",
        std::string(10000, '9'), std::string(10000, '!'), std::string(10000, '%'),
        std::string(10000, '='), std::string(10000, ','), std::string(10000, 'a'),
        [] { std::string s; for (int i = 0; i < 2500; ++i) s += "2(3)"; return s; }(),
        [] { std::string s; for (int i = 0; i < 2000; ++i) s += "sqrt("; return s; }(),
        [] { std::string s; for (int i = 0; i < 2000; ++i) s += "@a.b^"; return s; }(),
    };
    for (const std::string& t : texts) {
        ASSERT_EQ(t.size() >= 9999, true);
        const double v = parser.Evaluate(t);
        (void)v;
        _CColorRef ref;
        ref.SetText(t);
        ref.Evaluate(nullptr, rc, true, nullptr);  // finite or 0, never a fault
    }
    // The parser itself does not clamp: 400 nines exceed the range of a double and come back as
    // infinity.
    EXPECT_TRUE(std::isinf(parser.Evaluate(std::string(400, '9'))));
}

TEST_F(Expressions, SyntaxErrorsAreLoggedOncePerText) {
    SetDesignLog(&CaptureLog);
    g_logLines.clear();
    const plat::Rect rc{0, 0, 10, 10};
    CUnitParser parser(nullptr, &rc, true, nullptr);
    // Blanks make the texts new to this process (the report is once per text) without
    // changing their value.
    static int run = 0;
    // The counter lengthens the padding on each run, so repeating the test within one process
    // still produces new texts.
    const std::string pad(static_cast<size_t>(++run), ' ');
    // Four evaluations must leave two lines. The second "(1+20" repeats a text already reported,
    // "1+20" is correct, and "11\t+5" stops at the tab with text left over.
    EXPECT_EQ(parser.Evaluate("(1+20" + pad), 21);
    EXPECT_EQ(parser.Evaluate("(1+20" + pad), 21);
    EXPECT_EQ(parser.Evaluate("1+20" + pad), 21);
    EXPECT_EQ(parser.Evaluate("11\t+5" + pad), 11);
    // Removed before the ASSERT, which may return at once and would otherwise leave the capture
    // installed.
    SetDesignLog(nullptr);
    ASSERT_EQ(g_logLines.size(), 2u);
    EXPECT_EQ(g_logLines[0].rfind("Syntax error: ) expected", 0), 0u) << g_logLines[0];
    EXPECT_EQ(g_logLines[1].rfind("Syntax error: END expected", 0), 0u) << g_logLines[1];
}

TEST_F(Expressions, BaseParserHasNoVariables) {
    CExpressionParser parser;
    // The factor 2 multiplies x, so this is 2*0+1.
    EXPECT_EQ(parser.Evaluate("2x+1"), 1);   // a variable is 0
    EXPECT_EQ(parser.Evaluate("$a.b"), 0);   // "$" begins nothing
}

TEST(ExpressionsWithoutFrame, VariablesNeedAFrame) {
    // Without the fixture no frame may be left from an earlier test, or the -1 results below would
    // prove nothing. A percentage needs only the rectangle and still works.
    ASSERT_EQ(GetDesignFrame(), nullptr);
    const plat::Rect rc{0, 0, 1024, 768};
    CUnitParser parser(nullptr, &rc, true, nullptr);
    EXPECT_EQ(parser.Evaluate("$appscreen.width"), -1);
    EXPECT_EQ(parser.Evaluate("$appvar.rows"), -1);
    EXPECT_EQ(parser.Evaluate("info.left"), -1);
    EXPECT_EQ(parser.Evaluate("50%"), 512);
}

}  // namespace
