/*
 * Draws onto small canvases and pictures and reads the pixels back to check colours, blending,
 * regions, text layout, image files and the font and scaled-image caches. Where an exact result is
 * hard to write down, a test makes the same picture by a second route and compares the two.
 * Canvases start out black, so a colour of 0 stands for untouched background. Rectangles leave out
 * their right and bottom edges. The text tests depend on the application object GuiEnvironment
 * sets up before the tests run.
 */
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>

#include <cmath>

#include <cstdlib>

#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/qt.h"

using namespace plat;

namespace {

// Text needs a GUI application object; one per test process.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QGuiApplication keeps references to argc and argv, so they are static to outlive this
        // call.
        static int argc = 1;
        static char arg0[] = "plat_gfx_tests";
        static char* argv[] = {arg0, nullptr};
        // Qt allows one application object per process, so an existing one is used as it is. A new
        // one stays until the process ends.
        if (!QCoreApplication::instance()) app_ = new QGuiApplication(argc, argv);
    }
private:
    QGuiApplication* app_ = nullptr;
};
// Registered during static initialisation, ahead of the test run. GoogleTest takes ownership of
// the environment, so it must not be deleted here.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Compares size first, then straight ARGB values including alpha. Fully transparent pixels read as
// 0 and so match one another.
bool same(const Image& a, const Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.argbAt(x, y) != b.argbAt(x, y)) return false;
    return true;
}

// Columns and rows holding something other than the background colour.
Rect inkBox(const Image& img, Color background) {
    // Starts inside out, with left and top at the far edges and right and bottom at 0, so the
    // first ink pixel sets all four sides. If there is no ink the box stays inverted, counts as
    // empty and is returned as a plain Rect{}.
    Rect r{img.width(), img.height(), 0, 0};
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.colorAt(x, y) != background) {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
    return r.isEmpty() ? Rect{} : r;
}

} // namespace

TEST(GfxColor, ValuesAndHls) {
    // Color keeps red in the lowest byte. toArgb turns that round, with red above green above
    // blue, and puts the given alpha on top.
    EXPECT_EQ(rgb(1, 2, 3), 0x030201u);
    EXPECT_EQ(toArgb(rgb(1, 2, 3), 0x80), 0x80010203u);
    struct Case {
        Color c;
        Hls hls;
    } cases[] = {
        {rgb(255, 0, 0), {0, 120, 240}},   {rgb(0, 255, 0), {80, 120, 240}},
        {rgb(0, 0, 255), {160, 120, 240}}, {rgb(255, 255, 255), {160, 240, 0}},
        {rgb(0, 0, 0), {160, 0, 0}},       {rgb(120, 120, 120), {160, 113, 0}},
    };
    // Hue, lightness and saturation run on a scale of 240: red, green and blue lie a third apart
    // at 0, 80 and 160, and colours without saturation report hue 160. Grey 120 has lightness 120
    // * 240 / 255 = 112.9, rounded to 113.
    for (const Case& c : cases) {
        EXPECT_EQ(rgbToHls(c.c), c.hls) << std::hex << c.c;
        EXPECT_EQ(hlsToRgb(c.hls), c.c) << std::hex << c.c;
    }
    // Round trips stay within one step per channel.
    for (Color c : {rgb(10, 200, 90), rgb(250, 128, 3), rgb(33, 66, 99)}) {
        // The HLS scale has fewer steps than a colour channel, so an exact return is not expected;
        // the check lets a channel move by up to 2.
        Color back = hlsToRgb(rgbToHls(c));
        EXPECT_NEAR(redOf(back), redOf(c), 2);
        EXPECT_NEAR(greenOf(back), greenOf(c), 2);
        EXPECT_NEAR(blueOf(back), blueOf(c), 2);
    }
}

TEST(GfxCanvas, GradientsReachTheirEndColours) {
    Canvas c(100, 50);
    // The last argument picks the direction: false runs from left to right, true from top to
    // bottom.
    c.gradientFill({0, 0, 100, 20}, rgb(255, 0, 0), rgb(0, 0, 255), false);
    c.gradientFill({0, 20, 100, 50}, rgb(0, 0, 0), rgb(0, 200, 0), true);
    EXPECT_EQ(c.pixel(0, 5), rgb(255, 0, 0));
    // The end colour belongs to the last pixel inside the rectangle, here column 99, and not to
    // the excluded edge at 100.
    EXPECT_EQ(c.pixel(99, 5), rgb(0, 0, 255));
    EXPECT_EQ(c.pixel(0, 19), rgb(255, 0, 0));  // every row of a horizontal gradient alike
    EXPECT_EQ(c.pixel(50, 20), rgb(0, 0, 0));
    EXPECT_EQ(c.pixel(50, 49), rgb(0, 200, 0));
    int last = -1;
    for (int x = 0; x < 100; ++x) {
        const int red = redOf(c.pixel(x, 10));
        // Red falls exactly as blue rises, so rounding must keep their sum at 255 in every column.
        // Together with the check that red does not increase, this catches steps in the wrong
        // direction.
        EXPECT_EQ(red + blueOf(c.pixel(x, 10)), 255);
        if (last >= 0) {
            EXPECT_LE(red, last);
        }
        last = red;
    }
}

// A gradient is drawn band by band: the same pixels as its one-pixel strip stretched over
// the rectangle without smoothing, also translucent over a picture and under a clip.
TEST(GfxCanvas, GradientBandsMatchTheStretchedStrip) {
    for (bool vertical : {true, false}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        // Reaches beyond the 150 x 100 clip on the right and at the bottom, so the clip cuts the
        // gradient part-way through its range.
        const Rect r{7, 5, 187, 125};
        const Argb from = argb(0x60, 250, 170, 40), to = argb(0xF0, 20, 90, 200);
        Canvas c(200, 140);
        // Gives the ground a different colour every ten rows, so that a wrong blend of the
        // translucent gradient shows up.
        for (int y = 0; y < 140; y += 10)
            c.fillRect({0, y, 200, y + 10}, rgb(y, 255 - y, (y * 7) % 256));
        // The snapshot must be taken before the gradient is drawn, as the expected picture is
        // painted over this same ground.
        Image before = c.image();
        c.save();
        c.intersectClip({0, 0, 150, 100});
        c.gradientFillArgb(r, from, to, vertical);
        c.restore();
        // The strip as the gradient computes it, drawn stretched onto the same picture.
        const int n = vertical ? r.height() : r.width();
        QImage strip(vertical ? 1 : n, vertical ? n : 1, QImage::Format_ARGB32);
        for (int i = 0; i < n; ++i) {
            auto mix = [&](int shift) {
                const int a = static_cast<int>((from >> shift) & 0xFF), b = static_cast<int>((to >> shift) & 0xFF);
                // Dividing by n - 1 puts the exact end colours on the first and last pixel. For
                // the vertical case n is 120: the alpha at i = 60 is 96 + round(144 * 60 / 119) =
                // 96 + 73 = 169.
                return a + static_cast<int>(std::lround(double(b - a) * i / (n - 1)));
            };
            // Shifts 16, 8, 0 and 24 select red, green, blue and alpha, the order in which qRgba
            // takes them.
            strip.setPixel(vertical ? 0 : i, vertical ? i : 0, qRgba(mix(16), mix(8), mix(0), mix(24)));
        }
        // A reference into before, so the painter below changes that picture itself.
        QImage& expected = toQImage(before);
        {
            QPainter p(&expected);
            p.setClipRect(QRect(0, 0, 150, 100));
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
            p.drawImage(QRect(r.left, r.top, r.width(), r.height()), strip);
        }
        const QImage& actual = toQImage(c.image());
        // Mismatches are counted so that a failure gives one number instead of up to 28000
        // messages.
        int differing = 0;
        for (int y = 0; y < 140; ++y)
            for (int x = 0; x < 200; ++x)
                if (actual.pixel(x, y) != expected.pixel(x, y)) ++differing;
        EXPECT_EQ(differing, 0);
    }
}

TEST(GfxCanvas, RoundRectRegionMatchesTheDrawnShape) {
    const Rect box{10, 10, 70, 50};
    // The corner ellipse is 20 x 20, so the radius is 10 and the first corner's centre is at
    // 20,20. The middle of pixel 12,12 lies 7.5 away in both directions, about 10.6 in all, and is
    // therefore outside.
    Region rgn = Region::roundRect(box, 20, 20);
    EXPECT_EQ(rgn.bounds(), box);
    EXPECT_FALSE(rgn.contains({10, 10}));   // corners cut off
    // 69,49 is the last pixel inside the box's bounds, the counterpart of 10,10 at the opposite
    // corner.
    EXPECT_FALSE(rgn.contains({69, 49}));
    EXPECT_FALSE(rgn.contains({12, 12}));
    EXPECT_TRUE(rgn.contains({40, 10}));    // edge middles kept
    EXPECT_TRUE(rgn.contains({10, 30}));
    EXPECT_TRUE(rgn.contains({69, 30}));
    EXPECT_TRUE(rgn.contains({40, 30}));

    // Filling the region paints exactly its pixels; clipping to it confines a fill.
    Canvas a(80, 60);
    a.fillRegion(rgn, Brush::solid(rgb(255, 255, 255)));
    Canvas b(80, 60);
    b.setClip(&rgn);
    b.fillRect({0, 0, 80, 60}, rgb(255, 255, 255));
    EXPECT_TRUE(same(a.image(), b.image()));
    // Ties three things together: a filled pixel is white exactly where contains() says so, and
    // the clipped fill was already found equal to the filled region.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(a.pixel(x, y) == rgb(255, 255, 255), rgn.contains({x, y})) << x << "," << y;

    // Union of shapes and the picture's non-black pixels.
    Region u = Region::rect({0, 0, 5, 5}).united(Region::ellipse({20, 0, 30, 10}));
    EXPECT_TRUE(u.contains({2, 2}));
    EXPECT_TRUE(u.contains({25, 5}));
    EXPECT_FALSE(u.contains({10, 2}));
    // The picture starts opaque black, the excluded colour. Two of the marked pixels are almost
    // black, which shows that the key must match exactly.
    Image pic(6, 3);
    pic.setArgb(1, 0, toArgb(rgb(9, 0, 0)));
    pic.setArgb(2, 0, toArgb(rgb(0, 0, 1)));
    pic.setArgb(1, 2, toArgb(rgb(255, 255, 255)));
    Region fromPic = Region::fromImage(pic, 0);
    // Row 0 gives one run over columns 1 and 2, row 1 gives none, and row 2 gives a run at column
    // 1. The blank row keeps the two from joining.
    EXPECT_EQ(fromPic.rects().size(), 2u);
    EXPECT_TRUE(fromPic.contains({1, 0}));
    EXPECT_TRUE(fromPic.contains({2, 0}));
    EXPECT_FALSE(fromPic.contains({3, 0}));
    EXPECT_TRUE(fromPic.contains({1, 2}));
    EXPECT_FALSE(fromPic.contains({1, 1}));
}

TEST(GfxCanvas, AlphaBlendAndOpacity) {
    Image white(10, 10);
    white.fill(0xFFFFFFFF);
    Canvas c(30, 10);
    // The empty source rectangle stands for the whole picture. White at 128 of 255 over black
    // leaves about 128.
    c.alphaBlend({0, 0, 10, 10}, white, {}, 128);
    c.alphaBlend({10, 0, 20, 10}, white, {}, 255);
    EXPECT_NEAR(redOf(c.pixel(5, 5)), 128, 1);
    EXPECT_EQ(c.pixel(15, 5), rgb(255, 255, 255));
    // Per-pixel alpha combines with the constant alpha.
    Image half(10, 10, true);
    half.fill(argb(128, 255, 255, 255));
    // The last argument turns on the picture's own alpha. With the constant alpha at 255, the
    // stored 128 alone decides the result.
    c.alphaBlend({20, 0, 30, 10}, half, {}, 255, true);
    EXPECT_NEAR(redOf(c.pixel(25, 5)), 128, 2);
    // A picture drawn with an opacity.
    Canvas d(10, 10);
    d.fillRect({0, 0, 10, 10}, rgb(0, 0, 200));
    d.drawImage(white, {0, 0, 10, 10}, {}, 0.25);
    // A quarter of 255 is about 64. Blue goes a quarter of the way from 200 to 255, to about 213.
    EXPECT_NEAR(redOf(d.pixel(5, 5)), 64, 2);
    EXPECT_NEAR(blueOf(d.pixel(5, 5)), 200 + (255 - 200) / 4, 2);
}

// A constant-alpha blend of part of a bigger picture: the source's own alpha does not
// count, whether the part is opaque (drawn from the picture where it is) or not (an opaque
// copy), and the pixels around the part stay out, stretched or not.
TEST(GfxCanvas, AlphaBlendOfAPartIgnoresTheSourceAlphaAndItsSurroundings) {
    Image src(8, 8, true);
    src.fill(argb(255, 0, 0, 255));                   // blue around
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x) src.setArgb(x, y, argb(255, 255, 0, 0));  // opaque red part
    Image faint(4, 4, true);
    faint.fill(argb(64, 0, 255, 0));                  // a part with alpha of its own
    struct Case {
        const char* what;
        const Image* img;
        Rect part;
        Rect dst;
        uint8_t alpha;
        Color expect;
    };
    // The cases cover an opaque part at its own size, stretched three times and at half strength,
    // and a picture with alpha 64 that must still come out as full green. The empty part in the
    // last case takes the whole picture.
    const Case cases[] = {
        {"opaque part", &src, {2, 2, 6, 6}, {0, 0, 4, 4}, 255, rgb(255, 0, 0)},
        {"opaque part stretched", &src, {2, 2, 6, 6}, {0, 0, 12, 12}, 255, rgb(255, 0, 0)},
        {"opaque part, half alpha", &src, {2, 2, 6, 6}, {0, 0, 4, 4}, 128, rgb(128, 0, 0)},
        {"own alpha ignored", &faint, {}, {0, 0, 4, 4}, 255, rgb(0, 255, 0)},
    };
    for (const Case& t : cases) {
        Canvas c(12, 12);  // black
        // The per-pixel alpha argument is left out here, which is the mode in which the source's
        // own alpha must not count.
        c.alphaBlend(t.dst, *t.img, t.part, t.alpha);
        for (int y = 0; y < t.dst.bottom; ++y)
            for (int x = 0; x < t.dst.right; ++x) {
                const Color got = c.pixel(x, y);
                ASSERT_NEAR(redOf(got), redOf(t.expect), 1) << t.what << " at " << x << "," << y;
                ASSERT_NEAR(greenOf(got), greenOf(t.expect), 1) << t.what << " at " << x << "," << y;
                // Blue is compared exactly, without the tolerance of the other channels: the
                // surroundings are blue and none of the expected colours is, so the slightest
                // bleed from outside the part fails.
                ASSERT_EQ(blueOf(got), blueOf(t.expect)) << t.what << " at " << x << "," << y;
            }
        // Looks at the pixel diagonally beyond the drawn area. The stretched case fills the whole
        // canvas and has no such pixel.
        if (t.dst.right < 12) {
            EXPECT_EQ(c.pixel(t.dst.right, t.dst.bottom), rgb(0, 0, 0)) << t.what;
        }
    }
}

TEST(GfxCanvas, ShapesAndLines) {
    Canvas c(40, 40);
    c.setPen(Pen::solid(rgb(255, 0, 0)));
    c.setBrush(Brush::solid(rgb(0, 255, 0)));
    c.rectangle({5, 5, 15, 15});
    EXPECT_EQ(c.pixel(5, 5), rgb(255, 0, 0));    // outline inside the box
    // With the right and bottom edges excluded, the far side of the outline falls on 14 and leaves
    // 15 untouched.
    EXPECT_EQ(c.pixel(14, 14), rgb(255, 0, 0));
    EXPECT_EQ(c.pixel(15, 15), rgb(0, 0, 0));
    EXPECT_EQ(c.pixel(10, 10), rgb(0, 255, 0));
    c.setPen(Pen::solid(rgb(0, 0, 255)));
    c.moveTo({20, 30});
    c.lineTo({30, 30});
    EXPECT_EQ(c.pixel(20, 30), rgb(0, 0, 255));
    EXPECT_EQ(c.pixel(29, 30), rgb(0, 0, 255));
    EXPECT_EQ(c.pixel(30, 30), rgb(0, 0, 0));    // the end pixel is left out
    // A thickness of 2 is drawn inwards: columns 0 and 1 are framed and column 2 is not.
    c.frameRect({0, 0, 40, 40}, rgb(9, 9, 9), 2);
    EXPECT_EQ(c.pixel(1, 20), rgb(9, 9, 9));
    EXPECT_EQ(c.pixel(2, 20), rgb(0, 0, 0));
    // Hatches leave their gaps in the background colour.
    Canvas h(16, 16);
    h.setBackColor(rgb(1, 2, 3));
    h.fillRect({0, 0, 16, 16}, Brush::hatched(HatchStyle::Horizontal, rgb(200, 0, 0)));
    int ink = 0, back = 0;
    for (int y = 0; y < 16; ++y) {
        // Walks down one column, which crosses the horizontal hatch lines. The total of 16 below
        // proves that no pixel has a third colour, as smoothing would produce.
        ink += h.pixel(4, y) == rgb(200, 0, 0);
        back += h.pixel(4, y) == rgb(1, 2, 3);
    }
    EXPECT_GT(ink, 0);
    EXPECT_EQ(ink + back, 16);
}

TEST(GfxText, WordBreakAndMeasure) {
    Canvas c(200, 100);
    // A negative height asks for the size of the letters without the internal leading; a positive
    // one would set the cell height.
    c.setFont(Font({"Arial", -14}));
    c.setTextColor(rgb(255, 255, 255));
    c.setBackTransparent(true);
    const int lh = c.textMetrics().height;
    const int wAlphaBeta = c.textExtent("alpha beta").cx;
    const int wAll = c.textExtent("alpha beta gamma").cx;
    ASSERT_LT(wAlphaBeta, wAll);
    // Just wide enough for the first two words and too narrow for all three, so the only possible
    // break is before "gamma".
    const int width = wAlphaBeta + 3;

    // With DT_CALCRECT nothing is drawn and the rectangle is rewritten. Its right edge becomes the
    // widest line, wAlphaBeta, and not the three pixels more that were offered.
    Rect calc{0, 0, width, 0};
    const int h = c.drawText("alpha beta gamma", calc, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(h, 2 * lh);
    EXPECT_EQ(calc.bottom, 2 * lh);
    EXPECT_EQ(calc.right, wAlphaBeta);

    Rect r{0, 0, width, 100};
    c.drawText("alpha beta gamma", r, DT_WORDBREAK);
    // The wrapped text must match two single lines drawn one line height apart, which checks both
    // the break and the dropped space.
    Canvas expect(200, 100);
    expect.setFont(Font({"Arial", -14}));
    expect.setTextColor(rgb(255, 255, 255));
    expect.setBackTransparent(true);
    Rect l1{0, 0, 200, lh}, l2{0, lh, 200, 2 * lh};
    expect.drawText("alpha beta", l1, DT_SINGLELINE);
    expect.drawText("gamma", l2, DT_SINGLELINE);
    EXPECT_TRUE(same(c.image(), expect.image()));

    // Explicit line breaks count; single line ignores them.
    Rect two{0, 0, 200, 0};
    // The carriage return and line feed pair counts as one break, giving two lines and not three.
    EXPECT_EQ(c.drawText("one\r\ntwo", two, DT_CALCRECT), 2 * lh);
    Rect one{0, 0, 200, 0};
    EXPECT_EQ(c.drawText("one\r\ntwo", one, DT_CALCRECT | DT_SINGLELINE), lh);
    // On a single line the break characters take up no width either.
    EXPECT_EQ(one.right, c.textExtent("onetwo").cx);
}

TEST(GfxText, EndEllipsis) {
    const char* text = "Television programme guide";
    Canvas probe(10, 10);
    probe.setFont(Font({"Verdana", -12}));
    // The width of the first 14 letters alone, so some of them must give way to make room for the
    // dots.
    const int width = probe.textExtent("Television pro").cx;
    // The longest start of the text that fits together with the dots.
    std::string expected = "...";
    // Tries the longest start first, so the first one that fits is the answer the ellipsis code
    // should reach.
    for (size_t k = std::string(text).size(); k > 0; --k) {
        std::string t = std::string(text, k) + "...";
        if (probe.textExtent(t).cx <= width) {
            expected = t;
            break;
        }
    }
    // Makes sure that at least one letter fits beside the dots; otherwise the comparison below
    // would say little about where the text is cut.
    ASSERT_NE(expected, "...");
    // Draws with the same font, colour and rectangle each time, so two results differ only through
    // the text and the flags.
    auto render = [&](const char* s, uint32_t fmt) {
        Canvas c(300, 30);
        c.setFont(Font({"Verdana", -12}));
        c.setTextColor(rgb(255, 255, 0));
        c.setBackTransparent(true);
        Rect r{0, 0, width, 30};
        c.drawText(s, r, fmt);
        return c.image();
    };
    const Image elided = render(text, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    EXPECT_TRUE(same(elided, render(expected.c_str(), DT_SINGLELINE | DT_NOPREFIX)));
    EXPECT_LE(inkBox(elided, 0).right, width);
    // Without the ellipsis the text is cut at the rectangle.
    EXPECT_FALSE(same(elided, render(text, DT_SINGLELINE | DT_NOPREFIX)));

    // An edit-control layout shows only whole lines and ends the last one with dots.
    Canvas m(300, 40);
    m.setFont(Font({"Verdana", -12}));
    m.setTextColor(rgb(255, 255, 0));
    m.setBackTransparent(true);
    const int lh = m.textMetrics().height;
    // One and a half lines high, so only the first line fits whole. The ink check below would find
    // a second line drawn in part.
    Rect box{0, 0, width, lh + lh / 2};
    m.drawText(text, box, DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS);
    const Rect ink = inkBox(m.image(), 0);
    EXPECT_LE(ink.bottom, lh);
    EXPECT_LE(ink.right, width);
}

TEST(GfxText, AlignmentAndPrefix) {
    Canvas c(200, 60);
    c.setFont(Font({"Tahoma", -16, FW_BOLD}));
    c.setTextColor(rgb(255, 255, 255));
    c.setBackTransparent(true);
    const Size ext = c.textExtent("Mid");
    Rect r{0, 0, 200, 60};
    c.drawText("Mid", r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    const Rect ink = inkBox(c.image(), 0);
    // Ink is compared, not the text's box, so a few pixels are allowed for the space that letters
    // carry around them.
    EXPECT_NEAR((ink.left + ink.right) / 2, 100, 3);
    EXPECT_NEAR((ink.top + ink.bottom) / 2, 30, 4);
    Canvas b(200, 60);
    b.setFont(Font({"Tahoma", -16}));
    b.setTextColor(rgb(255, 255, 255));
    Rect rb{0, 0, 200, 60};
    b.drawText("X", rb, DT_SINGLELINE | DT_RIGHT | DT_BOTTOM);
    const Rect inkB = inkBox(b.image(), 0);
    // Right alignment should bring the ink close to 200; the four pixels of slack again allow for
    // space beside the letter.
    EXPECT_GE(inkB.right, 196);
    EXPECT_GE(inkB.bottom, 50);
    // "&" marks a mnemonic unless DT_NOPREFIX; "&&" is an ampersand.
    Rect p1{0, 0, 200, 0}, p2{0, 0, 200, 0};
    c.drawText("A&B", p1, DT_CALCRECT | DT_SINGLELINE);
    c.drawText("AB", p2, DT_CALCRECT | DT_SINGLELINE);
    // The marker itself must take up no width, so "A&B" measures the same as "AB".
    EXPECT_EQ(p1.right, p2.right);
    Rect p3{0, 0, 200, 0}, p4{0, 0, 200, 0};
    c.drawText("A&&B", p3, DT_CALCRECT | DT_SINGLELINE);
    c.drawText("A&B", p4, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    // The doubled mark shows as one ampersand, the same text that DT_NOPREFIX leaves alone on the
    // other side.
    EXPECT_EQ(p3.right, p4.right);
    EXPECT_GT(ext.cx, 0);
}

TEST(GfxFonts, FacesAndHeights) {
    EXPECT_EQ(Font::mapFace("Arial"), "Liberation Sans");
    // Face names are matched regardless of case, and an unknown face falls back to the same family
    // as Arial.
    EXPECT_EQ(Font::mapFace("arial"), "Liberation Sans");
    EXPECT_EQ(Font::mapFace("Times New Roman"), "Liberation Serif");
    EXPECT_EQ(Font::mapFace("Verdana"), "DejaVu Sans");
    EXPECT_EQ(Font::mapFace("No Such Face"), "Liberation Sans");
    const Font f({"Arial", -20});
    EXPECT_EQ(f.family(), "Liberation Sans");
    const TextMetrics m = f.metrics();
    EXPECT_GE(m.height, 20);
    // The requested 20 covers the letters, so whatever the cell has beyond that is the internal
    // leading.
    EXPECT_EQ(m.internalLeading, m.height - 20);
    // A positive height is the cell height.
    EXPECT_NEAR(Font({"Arial", 30}).metrics().height, 30, 1);
    // Subtracting 1 lets the test pass when both widths are equal; it fails if bold is narrower.
    EXPECT_GT(Font({"Arial", -20, FW_BOLD}).metrics().aveCharWidth, Font({"Arial", -20}).metrics().aveCharWidth - 1);
}

TEST(GfxImages, BitsAtEachDepth) {
    // Pixels 1,1 and 2,1 are not set and stay opaque black.
    Image img(3, 2);
    img.setArgb(0, 0, argb(255, 255, 0, 0));
    img.setArgb(1, 0, argb(255, 0, 255, 0));
    img.setArgb(2, 0, argb(255, 0, 0, 255));
    img.setArgb(0, 1, argb(255, 255, 255, 255));
    // Rows end on four-byte limits: 3 pixels at 24 bits need 9 bytes and take 12, at 16 bits they
    // need 6 and take 8.
    EXPECT_EQ(Image::strideFor(3, 24), 12);
    EXPECT_EQ(Image::strideFor(3, 16), 8);
    const auto b24 = img.toBits(24);
    ASSERT_EQ(b24.size(), 24u);
    EXPECT_EQ(b24[0], 0);    // B, G, R of red
    EXPECT_EQ(b24[2], 255);
    EXPECT_EQ(b24[3 + 1], 255);
    const auto b16 = img.toBits(16);
    ASSERT_EQ(b16.size(), 16u);
    // The low byte comes first in memory, so the two bytes are joined in that order before the
    // comparison.
    EXPECT_EQ(b16[0] | (b16[1] << 8), 0xF800);  // 5-6-5 red
    EXPECT_EQ(b16[2] | (b16[3] << 8), 0x07E0);
    EXPECT_EQ(b16[4] | (b16[5] << 8), 0x001F);
    const auto b32 = img.toBits(32);
    EXPECT_EQ(b32[0 * 4 + 2], 255);
    EXPECT_EQ(b32[0 * 4 + 3], 255);
    // The round trip can be exact even at 16 bits because the channels used are 0 or 255, which
    // survive the cut to five or six bits. In-between values would not come back unchanged.
    for (int bpp : {16, 24, 32}) {
        const auto bits = img.toBits(bpp);
        const Image back = Image::fromBits(3, 2, bpp, bits.data());
        EXPECT_TRUE(same(img, back)) << bpp;
    }
    // Bottom-up rows and an 8-bit palette.
    const uint8_t idx[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    const std::vector<Color> pal = {rgb(0, 0, 0), rgb(10, 20, 30), rgb(40, 50, 60)};
    const Image p = Image::fromBits(1, 2, 8, idx, 4, true, &pal);
    // Bottom-up means that the first row in memory, index 1, is the lowest. The top pixel
    // therefore gets index 2, the third palette entry.
    EXPECT_EQ(p.colorAt(0, 0), rgb(40, 50, 60));
    EXPECT_EQ(p.colorAt(0, 1), rgb(10, 20, 30));
}

TEST(GfxImages, SaveLoadAndAnimation) {
    Image img(20, 10);
    // The canvas paints into img itself, so the fills below are what gets saved.
    Canvas c(img);
    c.fillRect({0, 0, 10, 10}, rgb(200, 30, 30));
    c.fillRect({10, 0, 20, 10}, rgb(30, 30, 200));
    const std::string png = ndx::test::home() + "/a.png";
    const std::string jpg = ndx::test::home() + "/a.jpg";
    const std::string bmp = ndx::test::home() + "/a.bmp";
    // Without a format the extension decides; the JPEG is given its format and quality outright.
    ASSERT_TRUE(img.save(png));
    ASSERT_TRUE(img.save(jpg, "JPEG", 95));
    ASSERT_TRUE(img.save(bmp));
    // PNG and BMP must return the same pixels. JPEG loses detail, so it is sampled inside each
    // half, away from the colour border, with a tolerance of 12.
    EXPECT_TRUE(same(Image::load(png), img));
    EXPECT_TRUE(same(Image::load(bmp), img));
    const Image j = Image::load(jpg);
    ASSERT_EQ(j.width(), 20);
    EXPECT_NEAR(redOf(j.colorAt(3, 5)), 200, 12);
    EXPECT_NEAR(blueOf(j.colorAt(16, 5)), 200, 12);
    // Lower quality gives a smaller file.
    EXPECT_LT(img.encode("JPEG", 5).size(), img.encode("JPEG", 100).size());
    EXPECT_TRUE(Image::load(ndx::test::home() + "/missing.png").isNull());
    // An extension that matches no supported format makes save return false.
    EXPECT_FALSE(img.save(ndx::test::home() + "/a.xyz"));

    AnimatedImage anim;
    ASSERT_TRUE(anim.load(NDX_DATA("anim.gif")));
    ASSERT_EQ(anim.frameCount(), 2);
    EXPECT_EQ(anim.delayMs(0), 100);
    EXPECT_EQ(anim.delayMs(1), 250);
    // 0 stands for an endless animation, the value readFrom puts in place of Qt's -1.
    EXPECT_EQ(anim.loopCount(), 0);
    EXPECT_EQ(anim.frame(0).colorAt(0, 0), rgb(255, 0, 0));
    EXPECT_EQ(anim.frame(1).colorAt(0, 0), rgb(0, 255, 0));
    EXPECT_EQ(anim.frame(1).colorAt(3, 1), rgb(0, 0, 255));
    // Loading an animation as a plain picture gives its first frame.
    EXPECT_EQ(Image::load(NDX_DATA("anim.gif")).colorAt(0, 0), rgb(255, 0, 0));
}

TEST(GfxCanvas, StretchTransparentAndOrigin) {
    Image src(2, 1);
    src.setArgb(0, 0, toArgb(rgb(255, 0, 255)));
    src.setArgb(1, 0, toArgb(rgb(0, 255, 0)));
    Canvas c(20, 10);
    c.fillRect({0, 0, 20, 10}, rgb(1, 1, 1));
    // Two pixels spread over ten columns give five each, so column 2 shows the first and column 7
    // the second.
    c.stretchBlit({0, 0, 10, 5}, src, {});
    EXPECT_EQ(c.pixel(2, 2), rgb(255, 0, 255));
    EXPECT_EQ(c.pixel(7, 2), rgb(0, 255, 0));
    c.transparentBlit({10, 0, 20, 5}, src, {}, rgb(255, 0, 255));
    // The magenta key is left out of the copy, so the ground set at the start still shows.
    EXPECT_EQ(c.pixel(12, 2), rgb(1, 1, 1));
    EXPECT_EQ(c.pixel(17, 2), rgb(0, 255, 0));
    c.setOrigin({5, 5});
    c.fillRect({0, 0, 1, 1}, rgb(7, 7, 7));
    // The canvas takes its coordinates relative to the origin, the image does not: the same pixel
    // is 0,0 to one and 5,5 to the other.
    EXPECT_EQ(c.image().colorAt(5, 5), rgb(7, 7, 7));
    EXPECT_EQ(c.pixel(0, 0), rgb(7, 7, 7));
}

// A colour-keyed copy without scaling or clip writes the pixels straight into the picture; it
// must give what the painted copy gives (forced through a clip that hides nothing): the key
// left out, other pixels made opaque (a half-transparent one as its own colour), the origin
// applied and the picture's edges respected.
TEST(GfxCanvas, KeyedCopyWithoutScalingMatchesThePaintedOne) {
    Image src(4, 3, true);
    const Argb pixels[] = {toArgb(rgb(0, 0, 0)),       toArgb(rgb(200, 10, 10)),  toArgb(rgb(0, 0, 0), 0),
                           toArgb(rgb(10, 200, 10)),   toArgb(rgb(1, 0, 0)),      toArgb(rgb(40, 80, 120), 128),
                           toArgb(rgb(255, 0, 255)),   toArgb(rgb(0, 0, 0)),      toArgb(rgb(9, 9, 9)),
                           toArgb(rgb(0, 0, 0), 128),  toArgb(rgb(60, 60, 60)),   toArgb(rgb(70, 70, 70))};
    // Fills the 4 x 3 picture row by row: i = 5 lands on column 1 of row 1. The list holds black
    // at three alphas, so the key is tried against opaque, half and fully transparent pixels.
    for (int i = 0; i < 12; ++i) src.setArgb(i % 4, i / 4, pixels[i]);
    struct Case {
        const char* name;
        Rect dst, srcRect;
        Point origin;
        Color key;
    };
    // An empty srcRect means the whole picture. The canvas is 8 x 6, so the target starting at 6,4
    // loses two columns and one row, and the one starting at -2,-1 loses as many on the other
    // sides.
    const Case cases[] = {
        {"the whole picture, black keyed", {2, 1, 6, 4}, {}, {0, 0}, rgb(0, 0, 0)},
        {"a part of it, magenta keyed", {0, 0, 2, 2}, {1, 1, 3, 3}, {0, 0}, rgb(255, 0, 255)},
        {"with the origin moved", {0, 0, 4, 3}, {}, {3, 2}, rgb(0, 0, 0)},
        {"past the right and bottom edges", {6, 4, 10, 7}, {}, {0, 0}, rgb(0, 0, 0)},
        {"past the left and top edges", {-2, -1, 2, 2}, {}, {0, 0}, rgb(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas direct(8, 6), painted(8, 6);
        // Both canvases get the same ground and origin; the clip set afterwards on painted is the
        // only difference between them.
        for (Canvas* cv : {&direct, &painted}) {
            cv->fillRect({0, 0, 8, 6}, rgb(30, 30, 200));
            cv->setOrigin(c.origin);
        }
        const Region all = Region::rect({-100, -100, 100, 100});
        painted.setClip(&all);
        direct.transparentBlit(c.dst, src, c.srcRect, c.key);
        painted.transparentBlit(c.dst, src, c.srcRect, c.key);
        // Compares the raw pictures, alpha included, so a pixel written without full alpha would
        // show up too.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(direct.image().argbAt(x, y), painted.image().argbAt(x, y)) << x << "," << y;
    }
}

TEST(FontCache, OneFontPerSpecWithItsMetricsAndMeasures) {
    FontSpec spec{"Arial", -20, FW_BOLD};
    const Font& a = Font::cached(spec);
    const Font& b = Font::cached(spec);
    // The addresses are compared, so an equal but separate font object does not pass.
    EXPECT_EQ(&a, &b);
    spec.italic = true;
    const Font& c = Font::cached(spec);
    EXPECT_NE(&a, &c);
    // A font built outside the cache from the same spec gives the reference values.
    const TextMetrics fresh = Font(a.spec()).metrics();
    EXPECT_EQ(a.metrics().height, fresh.height);
    EXPECT_EQ(a.metrics().internalLeading, fresh.internalLeading);

    // The cached measure is what a canvas measures, for single lines and wrapped ones.
    const struct { const char* text; uint32_t format; int width; } cases[] = {
        {"WWWWWWWWWWW", DT_SINGLELINE, 0},
        {"a few words that wrap over lines", DT_WORDBREAK, 80},
        {"", DT_SINGLELINE, 50},
    };
    for (const auto& k : cases) {
        Canvas cv(1, 1);
        cv.setFont(a);
        Rect want{0, 0, k.width, 0};
        cv.drawText(k.text, want, k.format | DT_CALCRECT);
        // Asked twice on purpose: the repeated call must give the same answer once the measure has
        // been stored.
        EXPECT_EQ(measureTextCached(a, k.text, k.format, k.width), want) << k.text;
        EXPECT_EQ(measureTextCached(a, k.text, k.format, k.width), want) << k.text;
    }
}

namespace {

TEST(GfxHatch, EveryStyleTilesItsCellInBothColours) {
    const Color fore = rgb(255, 0, 0), back = rgb(0, 0, 255);
    for (int style = 0; style < kHatchStyleCount; ++style) {
        Canvas cv(24, 24);
        cv.fillHatch({0, 0, 24, 24}, style, fore, back);
        int lines = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const Color c = cv.pixel(x, y);
                ASSERT_TRUE(c == fore || c == back) << style;
                lines += c == fore;
                // The cell is compared with the one a single period to the right and two periods
                // down, which checks repetition in both directions within the 24 x 24 canvas.
                EXPECT_EQ(cv.pixel(x + 8, y + 16), c) << style;  // 8x8 repeat
            }
        // There must be some pixels of each colour; a count of 0 or 64 would mean a plain fill.
        EXPECT_GT(lines, 0) << style;
        EXPECT_LT(lines, 64) << style;
    }
    // The pattern is anchored to the picture, not to the origin; unknown numbers draw 0.
    Canvas a(16, 16), b(16, 16);
    a.fillHatch({0, 0, 16, 16}, 2, fore, back);
    b.setOrigin({3, 5});
    // With the origin at 3,5 this rectangle covers picture pixels 0 to 15, the same as in a. The
    // patterns then agree only if the origin does not shift them.
    b.fillHatch({-3, -5, 13, 11}, 2, fore, back);
    Canvas c(8, 8), d(8, 8);
    c.fillHatch({0, 0, 8, 8}, 0, fore, back);
    // 99 is outside the known styles and must draw the same as style 0.
    d.fillHatch({0, 0, 8, 8}, 99, fore, back);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // b is read through its image because b.pixel would add the origin.
            EXPECT_EQ(a.pixel(x, y), b.image().colorAt(x, y));
            EXPECT_EQ(c.pixel(x, y), d.pixel(x, y));
        }
}

TEST(GfxTransform, ChannelScalesAlphaAndOffsets) {
    Image src(4, 4);
    src.fill(argb(255, 200, 100, 50));
    Canvas cv(4, 4);
    cv.fillRect({0, 0, 4, 4}, rgb(0, 0, 0));
    ColorTransform t;
    t.red = 0.5f;
    t.green = 1.0f;
    t.blue = 2.0f;
    t.addGreen = 0.2f;
    cv.drawImageTransformed(src, {0, 0, 4, 4}, t);
    const Color c = cv.pixel(1, 1);
    // Red is 200 * 0.5 = 100, green is 100 + 0.2 * 255 = 151, and blue is 50 * 2 = 100. The offset
    // is thus a fraction of the full channel.
    EXPECT_EQ(redOf(c), 100);
    EXPECT_EQ(greenOf(c), 151);
    EXPECT_EQ(blueOf(c), 100);
    ColorTransform half;
    half.alpha = 0.5f;  // the plain-opacity path
    ASSERT_TRUE(half.opacityOnly());
    // The canvas is blackened again so that the half-strength picture blends with black and not
    // with the result above: 200 * 0.5 = 100.
    cv.fillRect({0, 0, 4, 4}, rgb(0, 0, 0));
    cv.drawImageTransformed(src, {0, 0, 4, 4}, half);
    EXPECT_NEAR(redOf(cv.pixel(2, 2)), 100, 2);
}

TEST(GfxClip, RoundRectClipKeepsTheCornersOut) {
    Canvas cv(40, 40);
    cv.fillRect({0, 0, 40, 40}, rgb(0, 0, 0));
    cv.save();
    cv.intersectClipRoundRect({0, 0, 40, 40}, 20, 20);
    cv.fillRect({0, 0, 40, 40}, rgb(255, 255, 255));
    cv.restore();
    EXPECT_EQ(cv.pixel(0, 0), rgb(0, 0, 0));
    EXPECT_EQ(cv.pixel(39, 39), rgb(0, 0, 0));
    EXPECT_EQ(cv.pixel(20, 20), rgb(255, 255, 255));
    // The middle of the top edge stays inside the clip; only the corners are cut away.
    EXPECT_EQ(cv.pixel(20, 0), rgb(255, 255, 255));
    cv.fillRect({0, 0, 2, 2}, rgb(9, 9, 9));  // restore lifted the clip
    EXPECT_EQ(cv.pixel(0, 0), rgb(9, 9, 9));
}

TEST(GfxShadow, BandRightAndBelowRisingToFullBrightness) {
    Canvas cv(60, 60);
    cv.fillRect({0, 0, 60, 60}, rgb(200, 200, 200));
    // The shadow is 4 pixels wide and starts at 75 percent brightness: 200 becomes 150 next to the
    // box. Three pixels out it is 75 + 25 * 3 / 4, with the fraction cut to 18, so 93 percent of
    // 200, or 186.
    cv.dropShadow({10, 10, 30, 30}, 4, 75, 100);
    EXPECT_EQ(cv.pixel(20, 20), rgb(200, 200, 200));
    EXPECT_EQ(cv.pixel(30, 20), rgb(150, 150, 150));
    EXPECT_EQ(cv.pixel(33, 20), rgb(186, 186, 186));
    EXPECT_EQ(cv.pixel(20, 30), rgb(150, 150, 150));
    EXPECT_EQ(cv.pixel(31, 33), rgb(186, 186, 186));  // corner: the farther distance
    // Column 34 is the first beyond the four shadow columns 30 to 33.
    EXPECT_EQ(cv.pixel(34, 20), rgb(200, 200, 200));
    EXPECT_EQ(cv.pixel(30, 11), rgb(200, 200, 200));  // the band starts below the top
}

// The stored pixels are the premultiplied form premultiply() gives; writing a row of a
// picture shared with a copy leaves the copy as it was and gives the picture a new serial.
TEST(GfxImages, PremultipliedRowsInPlace) {
    // Ten alphas with five colours each give a row of 50 pixels. The values include both ends of
    // the alpha range and the neighbours of its middle, where rounding is most likely to differ.
    std::vector<Argb> straight;
    for (int a : {0, 1, 16, 17, 64, 127, 128, 200, 254, 255})
        for (Argb rgbPart : {0x000000u, 0xFFFFFFu, 0x123456u, 0xFF8001u, 0x7F7F7Fu})
            straight.push_back(Argb(a) << 24 | rgbPart);
    const Image img = Image::fromBits(int(straight.size()), 1, 32, straight.data());
    ASSERT_EQ(img.width(), int(straight.size()));
    for (size_t i = 0; i < straight.size(); ++i)
        EXPECT_EQ(img.premultipliedRow(0)[i], premultiply(straight[i])) << std::hex << straight[i];
    EXPECT_EQ(premultiply(0xFF123456u), 0xFF123456u);  // opaque: the colour itself

    Image a(3, 2);
    a.fill(argb(255, 10, 20, 30));
    // copy shares a's buffer at this point. Asking for the writable row below must separate the
    // two before anything is stored.
    const Image copy = a;
    const int64_t before = a.serial();
    Argb* row = a.premultipliedRow(1);
    row[2] = premultiply(argb(255, 200, 100, 50));
    EXPECT_EQ(a.colorAt(2, 1), rgb(200, 100, 50));
    EXPECT_EQ(copy.colorAt(2, 1), rgb(10, 20, 30));
    EXPECT_NE(a.serial(), before);
    EXPECT_EQ(a.premultipliedRow(1), row);  // the same buffer while nothing else shares it
}

TEST(GfxScaledCache, KeepsTheCopyUntilPictureOrSizeChanges) {
    Image src(10, 10);
    src.fill(argb(255, 10, 20, 30));
    ScaledImageCache cache;
    const Image* first = &cache.get(src, 20, 20);
    EXPECT_EQ(first->size(), (Size{20, 20}));
    // The serial of the scaled copy serves as its identity: a second scaling would make a new
    // buffer with another serial.
    const int64_t serial = first->serial();
    EXPECT_EQ(cache.get(src, 20, 20).serial(), serial);  // not scaled again
    EXPECT_EQ(&cache.get(src, 10, 10), &src);             // own size: the picture itself
    EXPECT_NE(cache.get(src, 30, 30).serial(), serial);
    const int64_t s30 = cache.get(src, 30, 30).serial();
    // Writing changes the serial of src, so the copy made at 30 x 30 no longer matches and the
    // next get scales again.
    src.setArgb(0, 0, argb(255, 255, 255, 255));
    EXPECT_NE(cache.get(src, 30, 30).serial(), s30);
    EXPECT_EQ(cache.get(src, 30, 30).colorAt(0, 0), rgb(255, 255, 255));
}


// A gallery draws many covers through one style: each keeps its copy while the budget allows,
// the least recently drawn goes first, the last drawn always stays, and a picture let go of
// takes its copies with it.
TEST(GfxScaledCache, KeepsACopyPerPictureAndSizeWithinItsBudget) {
    std::vector<Image> covers;
    for (int i = 0; i < 4; ++i) {
        // The covers differ in red, so a copy handed out for the wrong picture would have the
        // wrong colour.
        covers.emplace_back(8, 8);
        covers.back().fill(argb(255, 40 * i, 20, 30));
    }
    ScaledImageCache cache(3 * 16 * 16 * 4);  // room for three 16 x 16 copies
    std::vector<int64_t> first;
    // Each copy takes 16 * 16 * 4 = 1024 bytes of the 3072 allowed. The fourth raises the total to
    // 4096, and the least recently used, cover 0, is dropped.
    for (const Image& c : covers) first.push_back(cache.get(c, 16, 16).serial());
    EXPECT_EQ(cache.size(), 3u);                                  // the first cover went
    EXPECT_EQ(cache.get(covers[3], 16, 16).serial(), first[3]);   // the others still kept
    // These lookups also change the order. After them the list runs 1, 3, 2, so bringing back
    // cover 0 pushes out cover 2.
    EXPECT_EQ(cache.get(covers[1], 16, 16).serial(), first[1]);
    EXPECT_NE(cache.get(covers[0], 16, 16).serial(), first[0]);   // scaled again
    EXPECT_EQ(cache.get(covers[0], 16, 16).colorAt(5, 5), covers[0].colorAt(1, 1));
    // Now 0, 1, 3 are kept (2 was the least recently drawn).
    EXPECT_EQ(cache.get(covers[3], 16, 16).serial(), first[3]);
    cache.forget(covers[3]);
    // forget removed the one copy of cover 3, leaving those of 0 and 1.
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_NE(cache.get(covers[3], 16, 16).serial(), first[3]);

    ScaledImageCache tiny(1);  // a copy larger than the budget still stays until the next
    // The copy needs 64 * 64 * 4 = 16384 bytes against a budget of 1, yet the newest entry is not
    // evicted, so the second call finds it again.
    const int64_t big = tiny.get(covers[0], 64, 64).serial();
    EXPECT_EQ(tiny.get(covers[0], 64, 64).serial(), big);
    EXPECT_EQ(tiny.size(), 1u);
}

}  // namespace
