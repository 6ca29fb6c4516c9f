// The menu window as a real window on a private X server: what the server shows is the
// picture the menu painted offscreen, and its reviewed reference.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <filesystem>

#include "designshot/shot.h"
#include "menu_fixture.h"
#include "ndx_xvfb.h"
#include "plat/gfx/qt.h"
#include "plat/ui/loop.h"

using namespace menutest;

namespace {

// Pinned fonts, before the server and the user interface start.
const auto* const g_fonts = ::testing::AddGlobalTestEnvironment(new menutest::SkinEnvironment);
const auto* const g_x = ndx::test::useXvfb("skin_menu_xvfb_tests");

const std::string kOut = std::string(NDX_TEST_BIN_DIR) + "/skin_menu_xvfb";

TEST(MenuOnX, ShowsTheOffscreenPicture) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    Fixture x;
    CHTPCMenu& m = x.OpenMenu();
    x.Key(m, plat::VK_DOWN);
    x.Key(m, plat::VK_DOWN);
    const plat::Image painted = m.LastPicture();
    ASSERT_FALSE(painted.isNull());
    std::filesystem::create_directories(kOut);
    painted.save(kOut + "/menu-painted.png", "PNG");
    ShotDiff last;
    plat::Image onScreen;
    plat::LoopOptions wait;
    wait.timeoutMs = 20000;
    wait.pollMs = 100;
    const bool same = plat::runUntil([&] {
        QWidget* w = m.widget();
        if (!w) return false;
        onScreen = plat::fromQImage(ndx::test::screenShot(w));
        last = CompareShots(onScreen, painted);
        return last.matches();
    }, wait) == plat::LoopResult::Done;
    onScreen.save(kOut + "/menu-screen.png", "PNG");
    EXPECT_TRUE(same) << last.differing << " pixels differ (" << last.allowed << " allowed); see " << kOut;
    const ShotDiff ref = CompareShots(onScreen, plat::Image::load(std::string(NDX_TEST_DATA) + "/menu.png"));
    EXPECT_TRUE(ref.matches()) << ref.differing << " pixels differ from the reference; see " << kOut;
}

}  // namespace
