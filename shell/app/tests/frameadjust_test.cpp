/*
 * Checks the screen-adjust menu by sending keys straight to the menu object and reading the
 * application's margins, frame rectangle and font zoom afterwards. The keys go between
 * BeginAdjustScreen and EndAdjustScreen; ending with true writes the values to the profile, ending
 * with false puts the earlier ones back. Adjusting is built anew for each case, so margins from
 * one case do not reach the next.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "skin/popups.h"
#include "frame_fixture.h"

namespace {

using plat::Rect;

// A frame whose messages are kept instead of shown.
using MessageFrame = frame_test::TestFrame;

struct Adjusting {
    CKetTVPVRApp app;
    MessageFrame frame;
    CPopMenu menu{plat::kNoWindow, nullptr, true, "@Adjust Screen"};

    Adjusting() {
        app.m_bWindowMode = false;
        // With both rectangles equal and no margins, any later difference between them comes from
        // the menu keys alone.
        app.m_rcApp = app.m_rcFrame = {0, 0, 1920, 1080};
        // Starts at 1 so that the 0 expected during adjusting and the 1 expected after it can be
        // told apart.
        plat::appProfile().writeInt("Settings", "UseFade", 1);
        auto pop = std::make_unique<_CViewPanel>();
        pop->m_sName = "popMenu";
        pop->m_design.m_width.SetText("30%");
        frame.m_arPanelStyles.push_back(std::move(pop));
    }
    void Keys(int line, unsigned key, int times) {
        menu.SetSelected(line - 1);
        for (int i = 0; i < times; ++i) menu.OnKey(key);
    }
};

TEST(ScreenAdjust, LinesChangeMarginsAndFonts) {
    struct Case {
        const char* name;
        int line;
        unsigned key;
        int times;
        Rect margins, frame;
        int zoom;
        const char* word;
        const char* text;
    };
    // A key press moves a margin by 2 pixels. Three presses of Right on the first line give
    // margins -6,-6,6,6, and adding them to 0,0,1920,1080 gives the frame -6,-6,1926,1086. The
    // text shows the left and top margins.
    const Case cases[] = {
        {"zoom x3", 1, plat::VK_RIGHT, 3, {-6, -6, 6, 6}, {-6, -6, 1926, 1086}, 0, "@Zoom", "   -6,-6"},
        {"zoom back", 1, plat::VK_LEFT, 1, {2, 2, -2, -2}, {2, 2, 1918, 1078}, 0, "@Zoom", "   +2,+2"},
        {"zoom x", 2, plat::VK_RIGHT, 1, {-2, 0, 2, 0}, {-2, 0, 1922, 1080}, 0, "@Zoom", " X   -2"},
        {"zoom y", 3, plat::VK_LEFT, 2, {0, 4, 0, -4}, {0, 4, 1920, 1076}, 0, "@Zoom", " Y   +4"},
        {"move x moves the left edge only", 4, plat::VK_RIGHT, 1, {2, 0, 0, 0}, {2, 0, 1920, 1080}, 0, "@Move", " X   +2"},
        {"move y", 5, plat::VK_LEFT, 1, {0, -2, 0, 0}, {0, -2, 1920, 1080}, 0, "@Move", " Y   -2"},
        {"font x2", 6, plat::VK_RIGHT, 2, {}, {0, 0, 1920, 1080}, 4, "@Font", " +4%"},
    };
    for (const Case& c : cases) {
        Adjusting a;
        ASSERT_TRUE(a.frame.BeginAdjustScreen(a.menu)) << c.name;
        a.Keys(c.line, c.key, c.times);
        EXPECT_EQ(a.app.m_rcOverscan, c.margins) << c.name;
        EXPECT_EQ(a.app.m_rcFrame, c.frame) << c.name;
        EXPECT_EQ(a.app.m_nFontZoom, c.zoom) << c.name;
        EXPECT_EQ(a.menu.GetItemText(c.line - 1), a.frame.Translate(c.word) + c.text) << c.name;
        EXPECT_EQ(a.menu.GetSelected(), c.line - 1) << c.name;  // Left/Right move no line
        a.frame.EndAdjustScreen(true);
    }
}

TEST(ScreenAdjust, ConfirmStoresResetClearsCancelRestores) {
    {
        Adjusting a;
        ASSERT_TRUE(a.frame.BeginAdjustScreen(a.menu));
        EXPECT_EQ(a.frame.FindPanelStyle("popMenu")->m_design.m_width.m_sText, "50%");
        EXPECT_EQ(plat::appProfile().getInt("Settings", "UseFade", -1), 0);
        a.Keys(1, plat::VK_RIGHT, 1);
        a.Keys(6, plat::VK_RIGHT, 1);
        a.frame.EndAdjustScreen(true);
        plat::Profile& p = plat::appProfile();
        EXPECT_EQ(p.getInt("Settings", "OverScanLeft", 0), -2);
        EXPECT_EQ(p.getInt("Settings", "OverScanBottom", 0), 2);
        EXPECT_EQ(p.getInt("Settings", "FontZoom", 0), 2);
        EXPECT_EQ(p.getInt("Settings", "UseFade", -1), 1);
        EXPECT_EQ(a.frame.FindPanelStyle("popMenu")->m_design.m_width.m_sText, "30%");
    }
    {
        Adjusting a;
        a.app.m_rcOverscan = {4, 4, -4, -4};
        a.app.m_rcFrame = {4, 4, 1916, 1076};
        a.app.m_nFontZoom = 10;
        ASSERT_TRUE(a.frame.BeginAdjustScreen(a.menu));
        a.Keys(7, plat::VK_LEFT, 1);
        EXPECT_EQ(a.app.m_rcOverscan, Rect());
        EXPECT_EQ(a.app.m_nFontZoom, 0);
        EXPECT_EQ(a.app.m_rcFrame, a.app.m_rcApp);
        // Changes made after the reset show that cancelling goes back to the values held before
        // BeginAdjustScreen, not to the reset ones.
        a.Keys(1, plat::VK_RIGHT, 2);
        a.frame.EndAdjustScreen(false);
        EXPECT_EQ(a.app.m_rcOverscan, Rect(4, 4, -4, -4));
        EXPECT_EQ(a.app.m_rcFrame, Rect(4, 4, 1916, 1076));
        EXPECT_EQ(a.app.m_nFontZoom, 10);
    }
    {
        Adjusting a;
        // In window mode AdjustScreen gives its message and leaves the menu width at 30%.
        a.app.m_bWindowMode = true;
        a.frame.AdjustScreen();
        EXPECT_EQ(a.frame.messages, std::vector<std::string>{"@This works only in fullscreen mode."});
        EXPECT_EQ(a.frame.FindPanelStyle("popMenu")->m_design.m_width.m_sText, "30%");
    }
}

}  // namespace
