// The colour selector and the screen saver as real windows on a private X server
// (screenshots kept for review): the server shows the wheel the selector painted, and the
// saver's black screen with the shimmering logo in its place.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include "designshot/shot.h"
#include "ndx_test.h"
#include "ndx_xvfb.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/qt.h"
#include "plat/ui/loop.h"
#include "popup_fixture.h"
#include "skin/screensaver.h"
#include "skin/selcolor.h"

using plat::Rect;
using namespace poptest;

namespace {

// Pinned fonts, before the server and the user interface start.
const auto* const g_fonts = ::testing::AddGlobalTestEnvironment(new menutest::SkinEnvironment);
const auto* const g_x = ndx::test::useXvfb("skin_smallwnd_xvfb_tests");

const std::string kOut = std::string(NDX_TEST_BIN_DIR) + "/skin_smallwnd_xvfb";

plat::Image Part(const plat::Image& img, const Rect& r) {
    if (img.isNull() || r.isEmpty()) return {};
    plat::Image out(r.width(), r.height());
    plat::Canvas c(out);
    c.fillRect(out.rect(), 0);
    c.blit(0, 0, r.width(), r.height(), img, r.left, r.top);
    return out;
}

plat::Image Screen(plat::Window& w) {
    QWidget* q = w.widget();
    return q ? plat::fromQImage(ndx::test::screenShot(q)) : plat::Image();
}

TEST(SmallWindowsOnX, ColourSelectorShowsItsWheel) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    PopFixture x;
    CSelColor dlg;
    ASSERT_TRUE(dlg.createModeless(x.f.handle()));
    dlg.show(plat::SW_SHOW);
    const plat::Point p = dlg.WheelPoint(200, 0.7);
    dlg.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(p.x, p.y));
    dlg.send(plat::WM_LBUTTONUP, 0, plat::makeLParam(p.x, p.y));
    // The square around the wheel's centre: the wheel and the marker, clear of the buttons.
    const Rect wr = dlg.WheelRect();
    const int side = std::min(wr.width(), wr.height()) / 2;
    const Rect inner = Rect::fromSize(wr.left + wr.width() / 2 - side / 2, wr.top + wr.height() / 2 - side / 2, side, side);
    plat::Image onScreen;
    ShotDiff last;
    plat::LoopOptions wait;
    wait.timeoutMs = 20000;
    wait.pollMs = 100;
    const bool same = plat::runUntil([&] {
        onScreen = Screen(dlg);
        if (onScreen.isNull() || dlg.LastPaint().isNull()) return false;
        last = CompareShots(Part(onScreen, inner), Part(dlg.LastPaint(), inner));
        return last.matches();
    }, wait) == plat::LoopResult::Done;
    dlg.LastPaint().save(ndx::test::shotPath(kOut, "selcolor-painted.png"), "PNG");
    onScreen.save(ndx::test::shotPath(kOut, "selcolor-screen.png"), "PNG");
    EXPECT_TRUE(same) << last.differing << " pixels differ; see " << kOut;
    dlg.destroy();
}

TEST(SmallWindowsOnX, ScreenSaverShowsTheLogoOnBlack) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    PopFixture x;
    CScreenSaver saver;
    saver.m_sResFolder = NDX_STAGE_DIR;
    ASSERT_TRUE(saver.Create(x.f.handle(), Rect::fromSize(0, 0, 640, 480)));
    // As the frame starts it: shown and brought to the front.
    saver.show(plat::SW_SHOW);
    saver.setForeground();
    // Still for the screenshot: on a loaded machine a frame every 30 ms keeps the server
    // behind the window's pictures.
    saver.killTimer(CScreenSaver::kTimerPlasma);
    saver.killTimer(CScreenSaver::kTimerPlace);
    saver.invalidate();
    saver.update();
    EXPECT_EQ(saver.m_ptLogo, plat::Point(240, 195));
    plat::Image onScreen;
    Rect logo;
    plat::LoopOptions wait;
    wait.timeoutMs = 30000;
    wait.pollMs = 100;
    int polls = 0;
    const bool shown = plat::runUntil([&] {
        ++polls;
        // Where the logo stands now (it moves on every 5 seconds while the server catches up).
        logo = Rect::fromSize(saver.m_ptLogo.x, saver.m_ptLogo.y, saver.m_nLogoW, saver.m_nLogoH);
        onScreen = Screen(saver);
        if (onScreen.width() < 640 || onScreen.height() < 480) return false;
        // Black around the logo, its frame and field (never black) in its place.
        const Rect black = logo.left > 320 ? Rect{5, 5, 6, 6} : Rect{630, 470, 631, 471};
        return onScreen.colorAt(black.left, black.top) == 0 && onScreen.colorAt(logo.left + 20, logo.top + 60) != 0 &&
               onScreen.colorAt(logo.left + 1, logo.top + 1) != 0 &&
               onScreen.colorAt(logo.right - 2, logo.bottom - 2) != 0;
    }, wait) == plat::LoopResult::Done;
    onScreen.save(ndx::test::shotPath(kOut, "screensaver-screen.png"), "PNG");
    saver.ShownLogo().save(ndx::test::shotPath(kOut, "screensaver-logo.png"), "PNG");
    EXPECT_TRUE(shown) << "see " << kOut << " after " << polls << " looks";
}

}  // namespace
