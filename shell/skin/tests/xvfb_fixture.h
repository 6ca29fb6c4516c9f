#pragma once
// What the skin's tests on a private X server share: the inside of a picture clear of its
// rounded corners, and the wait until the server shows the picture a window painted.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <functional>
#include <string>

#include "designshot/shot.h"
#include "ndx_xvfb.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/qt.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"

namespace xvfbtest {

// The inside of a picture, inset pixels in from each edge.
inline plat::Image Inside(const plat::Image& img, int inset) {
    const int w = img.width() - 2 * inset, h = img.height() - 2 * inset;
    if (w <= 0 || h <= 0) return {};
    plat::Image out(w, h);
    plat::Canvas c(out);
    c.blit(0, 0, w, h, img, inset, inset);
    return out;
}

// Waits until the server shows the picture w painted (in the top-level window top, which w
// fills), the insides clear of the corners compared after blank (when given) cleared what
// the comparison leaves out of both; both pictures kept under name in outDir.
inline void ExpectShown(plat::Window& w, plat::Window& top, const std::string& outDir, const std::string& name,
                        const std::function<void(plat::Image&)>& blank = {}) {
    plat::Image painted = w.renderToImage();
    if (blank) blank(painted);
    ASSERT_FALSE(painted.isNull()) << name;
    ShotDiff last;
    plat::Image onScreen;
    plat::LoopOptions wait;
    wait.timeoutMs = 20000;
    wait.pollMs = 100;
    const bool same = plat::runUntil([&] {
        QWidget* q = top.widget();
        if (!q) return false;
        onScreen = plat::fromQImage(ndx::test::screenShot(q));
        if (blank) blank(onScreen);
        last = CompareShots(Inside(onScreen, 12), Inside(painted, 12));
        return last.matches();
    }, wait) == plat::LoopResult::Done;
    painted.save(ndx::test::shotPath(outDir, name + "-painted.png"), "PNG");
    onScreen.save(ndx::test::shotPath(outDir, name + "-screen.png"), "PNG");
    EXPECT_TRUE(same) << name << ": " << last.differing << " pixels differ (" << last.allowed << " allowed); see "
                      << outDir;
}

}  // namespace xvfbtest
