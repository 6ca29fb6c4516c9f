#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/mainframe.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/font.h"
#include "plat/xml/dom.h"

namespace {

// The design's screen for the font rules: set for the test's duration.
class ScreenLines {
public:
    explicit ScreenLines(const char* size) { setenv("NDX_SCREEN_SIZE", size, 1); }
    ~ScreenLines() { setenv("NDX_SCREEN_SIZE", "1920x1080", 1); }
};

plat::xml::Node Element(plat::xml::Document& doc, const std::string& xml) {
    EXPECT_TRUE(doc.loadXml(xml)) << xml;
    return doc.documentElement();
}

struct StyleFrame : CMainFrame {
    StyleFrame() {
        setenv("NDX_SCREEN_SIZE", "1920x1080", 1);
        DefineColor("red", "255,0,0");
        DefineColor("list", "1,2,3");
        auto l = std::make_unique<CAttrVal>();
        l->m_sName = "pair";
        l->m_sValue = "10,10,10;20,20,20";
        m_arNamedValues.push_back(std::move(l));
        auto named = std::make_unique<_CTextStyle>();
        named->m_sName = "Named";
        named->m_clrText = plat::rgb(0, 0, 9);
        named->m_nSize = 30;
        named->m_nSetMask = TS_COLOR | TS_SIZE;
        m_arTextStyles.push_back(std::move(named));
    }
};

TEST(TextStyleRead, AttributesInTheirOrder) {
    StyleFrame f;
    plat::xml::Document doc;
    const struct {
        const char* xml;
        plat::Color color;
        uint32_t mask;
    } colours[] = {
        {"<t color='255,0'/>", plat::rgb(255, 0, 0), TS_COLOR},
        {"<t color='300,1,2'/>", plat::rgb(44, 1, 2), TS_COLOR},
        {"<t color='@RED'/>", plat::rgb(255, 0, 0), TS_COLOR},
        {"<t color='none'/>", 0xFFFFFF, 0},
        {"<t color='@missing'/>", 0xFFFFFF, 0},
        {"<t color='1,1,1' style='named'/>", plat::rgb(0, 0, 9), TS_COLOR | TS_SIZE},
    };
    for (const auto& c : colours) {
        _CTextStyle t;
        t.Read(Element(doc, c.xml));
        EXPECT_EQ(t.m_clrText, c.color) << c.xml;
        EXPECT_EQ(t.m_nSetMask, c.mask) << c.xml;
    }

    _CTextStyle t;
    t.Read(Element(doc, "<t bold='true' italic='1' scrolltype='Left' scrolldelays='100;200' "
                        "alpha='128' xoff='3%' align='right' valign='bottom' "
                        "colors='@red;4,5,6;@pair;nope' text='' size='x'/>"));
    EXPECT_EQ(t.m_bBold, 0);
    EXPECT_EQ(t.m_bItalic, 1);
    EXPECT_EQ(t.m_nScrollType, 0);
    EXPECT_EQ(t.m_nScrollSpeed, 1000);
    EXPECT_EQ(t.m_nScrollDelay1, 100);
    EXPECT_EQ(t.m_nScrollDelay2, 200);
    EXPECT_EQ(t.m_nAlpha, 128);
    EXPECT_EQ(t.m_xOff.m_sText, "3%");
    EXPECT_EQ(t.m_nAlign, 2);
    EXPECT_EQ(t.m_nVAlign, 2);
    EXPECT_EQ(t.m_nSize, 0);
    EXPECT_TRUE(t.m_nSetMask & TS_TEXT);
    EXPECT_TRUE(t.m_nSetMask & TS_SCROLL);
    const std::vector<plat::Color> want = {plat::rgb(255, 0, 0), plat::rgb(4, 5, 6),
                                           plat::rgb(10, 10, 10), plat::rgb(20, 20, 20)};
    EXPECT_EQ(t.m_arrColors, want);
}

TEST(TextStyleFont, SizeZoomAndColourRules) {
    StyleFrame f;
    _CTextStyle t;
    bool scaled = true;
    t.m_nSize = 24;
    {
        ScreenLines s("800x600");
        EXPECT_EQ(t.GetFontHeight(scaled), 18);
        EXPECT_FALSE(scaled);
    }
    {
        ScreenLines s("1280x1024");
        EXPECT_EQ(t.GetFontHeight(scaled), 24);
    }
    {
        // Window mode into a UI scale rectangle 300 high on 1200 lines: at least 6.
        ScreenLines s("1600x1200");
        f.m_fontState.bWindowMode = true;
        f.m_fontState.rcUIScale = {0, 0, 400, 300};
        t.m_nSize = 20;
        EXPECT_EQ(t.GetFontHeight(scaled), 6);
        EXPECT_TRUE(scaled);
        f.m_fontState.rcUIScale = {};
        f.m_fontState.rcWindow = {0, 0, 1600, 900};
        EXPECT_EQ(t.GetFontHeight(scaled), 15);
        f.m_fontState.bScalingSuspended = true;
        EXPECT_EQ(t.GetFontHeight(scaled), 20);
        EXPECT_FALSE(scaled);
        f.m_fontState = {};
    }

    t.m_nSize = 20;
    f.m_fontState.nFontZoom = 10;
    EXPECT_EQ(t.GetFontSpec().height, -22);
    f.m_fontState.nFontZoom = 0;

    plat::Canvas dc(10, 10);
    t.m_clrText = plat::rgb(255, 0, 0);
    t.m_nAlpha = 128;
    const plat::Font before = dc.font();
    const plat::Font prev = t.CreateFont(dc);
    EXPECT_EQ(prev.spec(), before.spec());
    EXPECT_EQ(dc.textColor(), plat::rgb(128, 0, 0));
    EXPECT_EQ(dc.font().spec().height, -20);
    EXPECT_EQ(&plat::Font::cached(dc.font().spec()), &plat::Font::cached(t.GetFontSpec()));

    // Measured once: a later size change does not move it.
    const int h = t.GetLineHeight();
    EXPECT_GT(h, 15);
    t.m_nSize = 60;
    EXPECT_EQ(t.GetLineHeight(), h);
}

// The kept line height is the font's: a zoom or a window-mode scale that changes the font
// measures it again, going back to the first scale gives the first height, and a height set
// from elsewhere (copied, or given) stays.
TEST(TextStyleFont, LineHeightFollowsTheFontScale) {
    StyleFrame f;
    _CTextStyle t;
    t.m_nSize = 20;
    const int h = t.GetLineHeight();
    // A window a third of the screen's height (1080 lines).
    auto state = [](int zoom, bool window, bool suspended) {
        CFontState s;
        s.nFontZoom = zoom;
        s.bWindowMode = window;
        s.bScalingSuspended = suspended;
        if (window) s.rcWindow = {0, 0, 640, 360};
        return s;
    };
    const struct {
        const char* what;
        CFontState state;
        int sign;  // the height against h: -1 lower, 0 the same, 1 higher
    } cases[] = {
        {"zoom 50 %", state(50, false, false), 1},
        {"zoom -40 %", state(-40, false, false), -1},
        {"window a third of the screen", state(0, true, false), -1},
        {"window scaling suspended", state(0, true, true), 0},
        {"no scale", state(0, false, false), 0},
    };
    for (const auto& c : cases) {
        f.m_fontState = c.state;
        const int now = t.GetLineHeight();
        EXPECT_EQ((now > h) - (now < h), c.sign) << c.what << ": " << now << " against " << h;
        _CTextStyle fresh;
        fresh.m_nSize = 20;
        EXPECT_EQ(now, fresh.GetLineHeight()) << c.what;
    }
    f.m_fontState = {};
    EXPECT_EQ(t.GetLineHeight(), h);
    // The style's own size is read once: changing it alone keeps the height.
    t.m_nSize = 60;
    EXPECT_EQ(t.GetLineHeight(), h);

    _CTextStyle given;
    given.m_nLineHeight = 33;
    f.m_fontState.nFontZoom = 50;
    EXPECT_EQ(given.GetLineHeight(), 33);
    f.m_fontState = {};
}

// Columns and rows holding ink of a colour.
plat::Rect InkOf(const plat::Image& img, plat::Color c) {
    plat::Rect r{img.width(), img.height(), 0, 0};
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.colorAt(x, y) == c) {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
    return r;
}

TEST(TextStyleDraw, PlainTextsStayInTheirMeasuredRectangles) {
    StyleFrame f;
    _CTextStyle t;
    t.m_nSize = 20;
    t.m_nVAlign = 0;
    t.m_clrText = plat::rgb(255, 255, 255);
    const struct {
        const char* text;
        unsigned char multiline;
        int width;
    } cases[] = {
        {"Single line", 0, 300},
        {"Words that break over a few lines in a narrow box", 1, 120},
        {"Two\nlines", 0, 300},
    };
    for (const auto& c : cases) {
        t.m_bMultiline = c.multiline;
        plat::Canvas dc(400, 300);
        plat::Rect measure{0, 0, c.width, 300};
        t.DrawText(dc, measure, c.text, plat::DT_CALCRECT);
        EXPECT_GT(measure.width(), 0) << c.text;
        plat::Rect box{0, 0, c.width, 300};
        t.DrawText(dc, box, c.text, 0);
        const plat::Rect ink = InkOf(dc.image(), t.m_clrText);
        ASSERT_LT(ink.left, ink.right) << c.text;
        EXPECT_GE(ink.left, measure.left) << c.text;
        EXPECT_LE(ink.right, measure.right + 2) << c.text;
        EXPECT_LE(ink.bottom, measure.bottom + 2) << c.text;
        if (c.multiline || std::string(c.text).find('\n') != std::string::npos) {
            EXPECT_GT(measure.height(), t.GetLineHeight()) << c.text;
        }
    }

    // An over-long single line ends in an ellipsis inside its box.
    plat::Canvas dc(400, 100);
    plat::Rect box{0, 0, 100, 40};
    t.m_bMultiline = 0;
    t.DrawText(dc, box, "A text far too long for the box it is drawn in", 0);
    EXPECT_LE(InkOf(dc.image(), t.m_clrText).right, 100);

    // The shadow: a quarter of the colour, two pixels right and down (middle alignment:
    // top alignment moves the text, not its shadow, by half the leading).
    plat::Canvas sh(200, 60);
    t.m_bShadow = 1;
    t.m_nVAlign = 1;
    t.m_clrText = plat::rgb(200, 200, 200);
    plat::Rect r{0, 0, 200, 60};
    t.DrawText(sh, r, "HH", 0);
    const plat::Rect text = InkOf(sh.image(), plat::rgb(200, 200, 200));
    const plat::Rect shade = InkOf(sh.image(), plat::rgb(50, 50, 50));
    ASSERT_LT(shade.left, shade.right);
    EXPECT_EQ(shade.left - text.left, 2);
    EXPECT_EQ(shade.top - text.top, 2);
}

TEST(TextStyleDraw, MarkupColoursColumnsAndImages) {
    StyleFrame f;
    f.m_sDefDesignFolder = std::string(NDX_TEST_DATA) + "/install/Designs/basic";
    _CTextStyle t;
    t.m_nSize = 20;
    t.m_clrText = plat::rgb(255, 255, 255);
    t.m_arrColors = {plat::rgb(0, 255, 0), plat::rgb(0, 0, 255)};

    plat::Canvas dc(400, 200);
    t.CreateFont(dc);
    dc.setTextColor(t.m_clrText);
    plat::Rect m{0, 0, 400, 200};
    t.DrawFormatted(dc, m, "H#%2L", plat::DT_CALCRECT, nullptr, {});
    plat::Rect r{0, 0, 400, 200};
    t.DrawFormatted(dc, r, "H#%2L", 0, nullptr, {});
    const plat::Rect a = InkOf(dc.image(), t.m_clrText);
    const plat::Rect b = InkOf(dc.image(), plat::rgb(0, 0, 255));
    ASSERT_LT(a.left, a.right);
    ASSERT_LT(b.left, b.right);
    EXPECT_LE(a.right, b.left + 1);
    EXPECT_LE(b.right, m.right + 1);
    EXPECT_LE(b.bottom, m.bottom + 1);

    // A fixed column: the next segment starts exactly 120 pixels on.
    plat::Rect c1{0, 0, 400, 200}, c2{0, 0, 400, 200};
    t.DrawFormatted(dc, c1, "#%1#!120X", plat::DT_CALCRECT, nullptr, {});
    EXPECT_EQ(c1.right, 120);
    t.DrawFormatted(dc, c2, "#%1X#!120", plat::DT_CALCRECT, nullptr, {});
    EXPECT_GT(c2.right, 0);
    EXPECT_LT(c2.right, 120);  // "#!" not after a mark is text

    // A colour beyond the list and an unclosed image are text, read inside the line.
    plat::Rect plain{0, 0, 400, 200}, marked{0, 0, 400, 200};
    t.DrawFormatted(dc, plain, "x#%9y", plat::DT_CALCRECT, nullptr, {});
    EXPECT_GT(plain.right, 20);
    t.DrawFormatted(dc, marked, "x#%i(dot.png", plat::DT_CALCRECT, nullptr, {});
    EXPECT_GT(marked.right, 20);

    // An image on a line without text before it is 18 high, at its aspect.
    plat::Rect img{0, 0, 400, 200};
    t.DrawFormatted(dc, img, "#%i(images\\dot.png)", plat::DT_CALCRECT, nullptr, {});
    EXPECT_EQ(img.right, 36);
    EXPECT_EQ(img.bottom, 0);  // no text: the line adds no height
    plat::Canvas pic(100, 40);
    plat::Rect at{0, 0, 100, 40};
    t.DrawFormatted(pic, at, "#%i(images/dot.png)", 0, nullptr, {});
    EXPECT_EQ(InkOf(pic.image(), plat::rgb(255, 0, 0)), (plat::Rect{0, 0, 36, 18}));

    // Lines: empty pieces are no lines; a longer break adds 9 pixels per character.
    plat::Rect one{0, 0, 400, 200}, two{0, 0, 400, 200}, gap{0, 0, 400, 200};
    t.DrawFormatted(dc, one, "L", plat::DT_CALCRECT, nullptr, {});
    t.DrawFormatted(dc, two, "L\r\nL", plat::DT_CALCRECT, nullptr, {});
    t.DrawFormatted(dc, gap, "L\r\n\r\nL", plat::DT_CALCRECT, nullptr, {});
    EXPECT_EQ(two.bottom, 2 * one.bottom);
    EXPECT_EQ(gap.bottom, two.bottom + 18);

    // Through DrawText a marked text is drawn with its marks.
    plat::Canvas viaText(400, 60);
    plat::Rect box{0, 0, 400, 60};
    t.DrawText(viaText, box, "H#%1L", 0);
    EXPECT_LT(InkOf(viaText.image(), plat::rgb(0, 255, 0)).left, 400);
}

TEST(ButtonShadow, DarkensABandRightAndBelow) {
    _CButtonStyle b;
    b.m_nShadowSize = 4;
    plat::Canvas dc(40, 40);
    dc.fillRect({0, 0, 40, 40}, plat::rgb(200, 200, 200));
    b.DrawShadow(dc, {5, 5, 20, 20});
    EXPECT_EQ(dc.pixel(10, 10), plat::rgb(200, 200, 200));  // inside: untouched
    EXPECT_EQ(dc.pixel(21, 12), plat::rgb(150, 150, 150));  // next to it: 75%
    EXPECT_EQ(dc.pixel(12, 21), plat::rgb(150, 150, 150));
    EXPECT_EQ(dc.pixel(30, 30), plat::rgb(200, 200, 200));
    b.m_nShadowSize = 0;
    b.DrawShadow(dc, {5, 5, 20, 20});
}

}  // namespace

namespace {

TEST(TextStyleDraw, SizeByWidthAndHeight) {
    StyleFrame f;
    plat::Canvas dc(600, 100);
    _CTextStyle t;
    t.m_nSize = 30;
    t.m_bSizeByWidth = 1;
    // Fits at full size: drawn at it; fits nowhere: size 10; the size itself stays.
    plat::Rect wide{0, 0, 600, 100};
    t.DrawText(dc, wide, "Short", 0);
    EXPECT_EQ(t.m_nSize, 30);
    plat::Rect narrow{0, 0, 40, 100};
    t.DrawText(dc, narrow, "A text that fits at no size at all", plat::DT_CALCRECT);
    EXPECT_EQ(t.m_nSize, 30);
    const int tallest = plat::Font::cached(t.GetFontSpec()).metrics().height;
    plat::Rect fits{0, 0, 600, 100};
    t.DrawText(dc, fits, "Short", plat::DT_CALCRECT);
    EXPECT_EQ(fits.height(), tallest);
    plat::Rect tight{0, 0, 40, 100};
    t.DrawText(dc, tight, "A text that fits at no size at all", plat::DT_CALCRECT);
    t.m_nSize = 10;
    EXPECT_EQ(tight.height(), plat::Font::cached(t.GetFontSpec()).metrics().height);
    t.m_nSize = 30;

    // Window mode: neither rule applies.
    f.m_fontState.bWindowMode = true;
    f.m_fontState.rcWindow = {0, 0, 1920, 1080};
    plat::Rect win{0, 0, 40, 100};
    t.DrawText(dc, win, "A text that fits at no size at all", plat::DT_CALCRECT);
    EXPECT_EQ(win.height(), tallest);
    f.m_fontState = {};

    _CTextStyle h;
    h.m_bSizeByHeight = 1;
    plat::Rect r{0, 0, 200, 44};
    h.DrawText(dc, r, "Tall", 0);
    EXPECT_EQ(h.m_nSize, 44);  // kept
}

}  // namespace
