// The UI scale rectangle and the scale it gives, on the frame's font state.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/mainframe.h"
#include "providers/uiscale.h"

namespace {

struct ScaleCase {
    const char* name;
    bool windowMode, unscaled;
    plat::Rect rect;  // set with SetGlobalScaleRect from its left, top, width and height
    int top, bottom;
};

TEST(UIScale, FourCases) {
    setenv("NDX_SCREEN_SIZE", "1920x1080", 1);
    CMainFrame frame;  // the process's design frame while it lives; no window
    frame.m_fontState.rcWindow = {100, 100, 900, 640};  // the frame window: 540 high
    const ScaleCase cases[] = {
        {"full screen: 1/1 whatever the rectangle", false, false, {0, 0, 400, 300}, 1, 1},
        {"window mode, empty rectangle: the frame window's height", true, false, {0, 0, 0, 0}, 540, 1080},
        {"a rectangle without width counts as empty", true, false, {10, 20, 10, 320}, 540, 1080},
        {"window mode with a rectangle: its height", true, false, {10, 20, 410, 320}, 300, 1080},
        {"unscaled drawing: 1/1 in window mode too", true, true, {10, 20, 410, 320}, 1, 1},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        frame.m_fontState.bWindowMode = c.windowMode;
        frame.m_fontState.bScalingSuspended = c.unscaled;
        SetGlobalScaleRect(c.rect.left, c.rect.top, c.rect.width(), c.rect.height());
        EXPECT_EQ(frame.GetFontState().rcUIScale.bottom, c.rect.bottom);
        int top = -1, bottom = -1;
        CalcUIScale(top, bottom);
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(bottom, c.bottom);
    }
    // Cleared: all zero, the frame window's height again.
    ClearGlobalScaleRect();
    EXPECT_EQ(frame.m_fontState.rcUIScale.left, 0);
    EXPECT_EQ(frame.m_fontState.rcUIScale.right, 0);
    EXPECT_EQ(frame.m_fontState.rcUIScale.bottom, 0);
    frame.m_fontState.bScalingSuspended = false;
    int top = 0, bottom = 0;
    CalcUIScale(top, bottom);
    EXPECT_EQ(top, 540);
    EXPECT_EQ(bottom, 1080);
    // The text styles' font rule reads the same rectangle: a 36 design size drawn over a
    // 540-high area is half as high.
    SetGlobalScaleRect(0, 0, 960, 540);
    _CTextStyle t;
    t.m_nSize = 36;
    bool scaled = false;
    EXPECT_EQ(t.GetFontHeight(scaled), 18);
    EXPECT_TRUE(scaled);
    ClearGlobalScaleRect();
}

TEST(UIScale, WithoutAFrameTheScaleIsOne) {
    int top = 0, bottom = 0;
    SetGlobalScaleRect(0, 0, 10, 10);  // no frame: nothing to set
    CalcUIScale(top, bottom);
    EXPECT_EQ(top, 1);
    EXPECT_EQ(bottom, 1);
}

}  // namespace
