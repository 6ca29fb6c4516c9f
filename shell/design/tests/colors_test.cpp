/*
 * Pins down how colour texts turn into packed colours, how RGB and HLS convert into each other,
 * and how a frame resolves "@name" references with shading steps. The first three tests call free
 * functions only, while the later ones work on a frame that gets the same starting colours before
 * each test. The last test also writes small XML files below the test home and loads them, so the
 * order of definitions and loads there decides the expected values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/mainframe.h"
#include "design/colors.h"
#include "ndx_test.h"
#include "plat/gfx/color.h"

namespace {

TEST(DesignColors, ColourTexts) {
    plat::Color c = 7;
    EXPECT_TRUE(ColorFromText("255,128,0", c));
    // Red sits in the lowest byte and green in the next: 255 + 128 * 256 = 0x80FF.
    EXPECT_EQ(c, 0x80FFu);
    EXPECT_TRUE(ColorFromText("300,0,0", c));
    // An oversized channel keeps its low byte and still counts as success: 300 - 256 = 44.
    EXPECT_EQ(plat::redOf(c), 44);
    EXPECT_TRUE(ColorFromText(" 1, 2 ,3,4", c));  // blue after the last comma
    EXPECT_EQ(c, plat::rgb(1, 2, 4));
    // A marker value: a failed parse must return false and leave the caller's colour untouched.
    c = 7;
    EXPECT_FALSE(ColorFromText("10,20", c));
    EXPECT_FALSE(ColorFromText("", c));
    EXPECT_EQ(c, 7u);

    EXPECT_EQ(ParseRGB("10,20,30"), plat::rgb(10, 20, 30));
    EXPECT_EQ(ParseRGB("1,2,3,4"), plat::rgb(1, 2, 3));  // blue after the second comma
    // Failure yields 0, which is also black, so callers can't tell the two apart by the result.
    EXPECT_EQ(ParseRGB("10,20"), 0u);
    EXPECT_EQ(ParseRGB(""), 0u);
    // With a single comma, green and blue are both read after it, hence 20 twice.
    EXPECT_EQ(NamedColorValue("10,20"), plat::rgb(10, 20, 20));
    EXPECT_EQ(NamedColorValue("10"), 0u);
}

TEST(DesignColors, HlsOfPrimaries) {
    double h, s, l;
    RGBToHLS(255, 0, 0, h, s, l);
    // Pure red has hue 360, not 0; zero is what greys report below.
    EXPECT_DOUBLE_EQ(h, 360);
    EXPECT_DOUBLE_EQ(s, 1);
    EXPECT_DOUBLE_EQ(l, 0.5);
    double r, g, b;
    HLSToRGB(360, 1, 0.5, r, g, b);
    EXPECT_DOUBLE_EQ(r, 255);
    EXPECT_DOUBLE_EQ(g, 0);
    EXPECT_DOUBLE_EQ(b, 0);
    RGBToHLS(0, 0, 255, h, s, l);
    EXPECT_DOUBLE_EQ(h, 240);
    RGBToHLS(90, 90, 90, h, s, l);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
}

TEST(DesignColors, HlsRoundTripOfTheCube) {
    // Steps of 17 hit both ends (15 * 17 = 255), giving 16 values per channel and 4096 colours.
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17) {
                double h, s, l, r2, g2, b2;
                RGBToHLS(r, g, b, h, s, l);
                ASSERT_GE(s, 0);
                ASSERT_LE(s, 1);
                ASSERT_GE(l, 0);
                ASSERT_LE(l, 1);
                HLSToRGB(h, s, l, r2, g2, b2);
                ASSERT_NEAR(r2, r, 1) << r << ',' << g << ',' << b;
                ASSERT_NEAR(g2, g, 1) << r << ',' << g << ',' << b;
                ASSERT_NEAR(b2, b, 1) << r << ',' << g << ',' << b;
            }
}

// GoogleTest builds a new fixture object for each test, so colours changed in one test don't reach
// the next.
class NamedColors : public ::testing::Test {
protected:
    void SetUp() override {
        frame.DefineColor("accent", "0,0,255");
        frame.DefineColor("grey", "@accent.s*0");
        // Not a colour on purpose: references to it must come back as written.
        frame.DefineColor("label", "some text");
    }
    CMainFrame frame;
};

TEST_F(NamedColors, ReferencesAndShades) {
    struct Case { const char* text; const char* value; };
    // Steps apply from left to right on the HLS form, and channels lose their fraction. Blue is h
    // 240, s 1, l 0.5: "l*0.5" gives l 0.25 and a blue of 127.5, written 127; "h+120" reaches 360,
    // which is red. A reference that can't be resolved returns whole, steps included.
    const Case cases[] = {
        {"@accent", "0,0,255"}, {"@ACCENT", "0,0,255"}, {"@accent.l*0.5", "0,0,127"},
        {"@accent.s*0", "127,127,127"}, {"@accent.h+120", "255,0,0"},
        {"@accent.h-120", "0,255,0"}, {"@accent.l+0.1+0.05", "76,76,255"},
        {"@accent.lx*0.5", "0,0,127"},  // a stray character where a step belongs is skipped
        {"@accent.r+9", "0,0,255"},     // no such component: the colour comes back
        {"@grey", "127,127,127"},
        {"@missing", "@missing"}, {"@missing.l+0.1", "@missing.l+0.1"},
        {"@label", "@label"}, {"@label.l*2", "@label.l*2"},
        {"12,34,56", "12,34,56"}, {"red", "red"},
        // Steps that leave the colour space clamp each channel instead of wrapping.
        {"@accent.l/0", "255,255,255"}, {"@accent.l-5", "0,0,0"}, {"@accent.s*0/0", "0,0,0"},
        {"@accent.l*3", "255,255,255"},
    };
    for (const Case& c : cases) EXPECT_EQ(frame.ResolveColorText(c.text), c.value) << c.text;
}

TEST_F(NamedColors, ReferenceCyclesEnd) {
    frame.DefineColor("a", "1,2,3");
    frame.DefineColor("b", "1,2,3");
    // The values are overwritten directly, after both names exist, so that each holds a live
    // reference to the other.
    frame.FindNamedValue("a")->m_sValue = "@b";  // a refers to b refers to a
    frame.FindNamedValue("b")->m_sValue = "@a";
    EXPECT_EQ(frame.ResolveColorText("@a.l*0.5"), "@a.l*0.5");
}

void WriteFile(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // load reads it.
    std::ofstream(path) << text;
}

TEST_F(NamedColors, ColourTablesAndBaseColour) {
    const std::string dir = ndx::test::home() + "/tables";
    std::filesystem::create_directories(dir);
    // Entry order matters: "shade" stands before the new "accent", so it is computed from the
    // fixture's blue.
    WriteFile(dir + "/blue.xml",
              "<colors name=\"Blue\"><color name=\"baseColor\" value=\"1,2,3\"/>"
              "<color name=\"shade\" value=\"@accent.l*0.5\"/>"
              "<color name=\"accent\" value=\"255,0,0\"/></colors>");
    WriteFile(dir + "/design.xml", "<design name=\"Main\" colors=\"blue.xml\"/>");
    WriteFile(dir + "/other.xml", "<settings name=\"x\"/>");
    WriteFile(dir + "/noname.xml", "<colors/>");
    WriteFile(dir + "/.hidden.xml", "<colors name=\"Hidden\"/>");
    WriteFile(dir + "/broken.xml", "<colors name=");
    // A folder whose name ends like a table file must not be listed.
    std::filesystem::create_directories(dir + "/folder.xml");

    // Unset base colour: "baseColor" keeps its own value.
    ASSERT_TRUE(frame.LoadColorTable(dir + "/blue.xml"));
    EXPECT_EQ(frame.FindNamedValue("baseColor")->m_sValue, "1,2,3");
    // The shade was resolved before accent changed and keeps the old colour.
    EXPECT_EQ(frame.FindNamedValue("shade")->m_sValue, "0,0,127");
    EXPECT_EQ(frame.FindNamedValue("accent")->m_sValue, "255,0,0");
    EXPECT_EQ(frame.FindNamedValue("accent")->m_sRaw, "0,0,255");  // replaced value only

    frame.m_arBaseColors[0] = plat::rgb(10, 20, 30);
    ASSERT_TRUE(frame.LoadColorTable(dir + "/blue.xml"));
    // The frame's base colour wins over the table's "1,2,3", and the lower-case name still finds
    // the entry.
    EXPECT_EQ(frame.FindNamedValue("basecolor")->m_sValue, "10,20,30");
    EXPECT_FALSE(frame.LoadColorTable(dir + "/broken.xml"));
    EXPECT_FALSE(frame.LoadColorTable(dir + "/absent.xml"));

    // The path names one file, but its whole folder is scanned: of seven entries only the named
    // colours and design files are listed.
    ASSERT_TRUE(frame.LoadColorTableList(dir + "/blue.xml"));
    ASSERT_EQ(frame.m_arColorTables.size(), 2u);
    EXPECT_EQ(frame.m_arColorTables[0].m_sName, "Blue");
    EXPECT_EQ(frame.m_arColorTables[0].m_sPath, dir + "/blue.xml");
    EXPECT_EQ(frame.m_arColorTables[1].m_sName, "Main");
    // The design file says just "blue.xml"; the listing holds it joined to the folder.
    EXPECT_EQ(frame.m_arColorTables[1].m_sColors, dir + "/blue.xml");
    EXPECT_FALSE(frame.LoadColorTableList(ndx::test::home() + "/none/colors.xml"));
    // A failed listing also drops the two entries found before.
    EXPECT_TRUE(frame.m_arColorTables.empty());
}

}  // namespace
