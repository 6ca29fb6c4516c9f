// The stacking of top-level windows on a private X server without a window manager, as
// the X server shows it: a popup stays above its owner (and the popups it owns above it)
// when the owner is raised, brought to the foreground or shown again, and top-most windows
// stay above the others shown or raised after them.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>

#include <functional>
#include <string>
#include <vector>

#include "ndx_xvfb.h"
#include "plat/gfx/color.h"
#include "plat/ui.h"

using namespace plat;

namespace {

const auto* const g_env = ndx::test::useXvfb("plat_ui_xvfb_tests");

// A top-level window filled with one colour.
struct Plain : Window {
    bool Create(const Rect& rc, Color colour, WindowHandle owner = kNoWindow, uint32_t exStyle = 0) {
        CreateParams cp;
        cp.className = "NdxStackProbe";
        cp.style = WS_POPUP;
        cp.exStyle = exStyle;
        cp.rect = rc;
        cp.parent = owner;
        cp.background = colour;
        return create(cp);
    }
};

// The colour the X server shows at (x, y) (0x00BBGGRR).
Color ShownAt(int x, int y) {
    const QImage img = QGuiApplication::primaryScreen()->grabWindow(0, x, y, 1, 1).toImage();
    if (img.isNull()) return 0xFFFFFFFF;
    const QRgb p = img.pixel(0, 0);
    return rgb(qRed(p), qGreen(p), qBlue(p));
}

struct Spot {
    int x, y;
    Color colour;
};

// Runs the loop until X shows every spot in its colour (true), or for 20 s.
bool Shows(const std::vector<Spot>& spots) {
    auto all = [&] {
        for (const Spot& s : spots)
            if (ShownAt(s.x, s.y) != s.colour) return false;
        return true;
    };
    LoopOptions o;
    o.timeoutMs = 20000;
    o.pollMs = 20;
    return runUntil(all, o) == LoopResult::Done;
}

const Color kRed = rgb(200, 0, 0), kBlue = rgb(0, 0, 200), kGreen = rgb(0, 200, 0), kWhite = rgb(250, 250, 250),
            kYellow = rgb(200, 200, 0);

// An owner, the popup it owns and the popup that one owns: whatever brings the owner up,
// its popups stay over it in their order.
TEST(StackingOnX, OwnedPopupsStayAboveTheirOwner) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    Plain owner, popup, inner;
    ASSERT_TRUE(owner.Create({0, 0, 300, 300}, kRed));
    ASSERT_TRUE(popup.Create({50, 50, 250, 250}, kBlue, owner.handle()));
    ASSERT_TRUE(inner.Create({100, 100, 200, 200}, kGreen, popup.handle(), WS_EX_NOACTIVATE));
    owner.show(SW_SHOW);
    popup.show(SW_SHOWNA);
    inner.show(SW_SHOWNA);
    const std::vector<Spot> layered = {{20, 20, kRed}, {70, 70, kBlue}, {150, 150, kGreen}};
    ASSERT_TRUE(Shows(layered));

    struct Row {
        const char* what;
        std::function<void()> act;
    } rows[] = {
        {"foreground", [&] { owner.setForeground(); }},
        {"raised", [&] { owner.setWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }},
        {"shown again", [&] {
             owner.show(SW_HIDE);
             owner.show(SW_SHOW);
         }},
        {"the middle popup raised", [&] { popup.setForeground(); }},
        {"the owner made top-most", [&] { owner.setWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }},
    };
    for (const Row& r : rows) {
        r.act();
        EXPECT_TRUE(Shows(layered)) << r.what;
    }
    // A popup of a child window belongs to the child's top-level window.
    Window child;
    CreateParams cp;
    cp.className = "NdxStackChild";
    cp.style = WS_CHILD | WS_VISIBLE;
    cp.rect = {0, 0, 40, 40};
    cp.parent = owner.handle();
    ASSERT_TRUE(child.create(cp));
    Plain ofChild;
    ASSERT_TRUE(ofChild.Create({260, 260, 290, 290}, kYellow, child.handle()));
    ofChild.show(SW_SHOWNA);
    owner.setForeground();
    EXPECT_TRUE(Shows({{275, 275, kYellow}, {150, 150, kGreen}}));
}

// A top-most window stays over a window shown after it and over one brought to the
// foreground; dropping top-most lets the other come over it.
TEST(StackingOnX, TopMostStaysAboveTheRest) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    Plain top, normal;
    ASSERT_TRUE(top.Create({400, 400, 500, 500}, kWhite, kNoWindow, WS_EX_TOPMOST));
    ASSERT_TRUE(normal.Create({350, 350, 600, 600}, kYellow));
    top.show(SW_SHOWNA);
    normal.show(SW_SHOW);
    EXPECT_TRUE(Shows({{450, 450, kWhite}, {360, 360, kYellow}}));
    normal.setForeground();
    EXPECT_TRUE(Shows({{450, 450, kWhite}}));
    top.setWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    normal.setWindowPos(HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    EXPECT_TRUE(Shows({{450, 450, kYellow}}));
}

}  // namespace
