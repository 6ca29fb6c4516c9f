// The popup menu and the popup message as real windows on a private X server: what the
// server shows inside each is the picture it painted (screenshots kept for review).
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <filesystem>

#include "designshot/shot.h"
#include "ndx_xvfb.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/qt.h"
#include "plat/ui/loop.h"
#include "popup_fixture.h"

using plat::Rect;
using namespace poptest;

namespace {

class FontsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("FONTCONFIG_FILE", NDX_FONTS_CONF, 1);
        ::setenv("NDX_SCREEN_SIZE", "1920x1080", 1);
    }
};
const auto* const g_fonts = ::testing::AddGlobalTestEnvironment(new FontsEnvironment);
const auto* const g_x = ndx::test::useXvfb("skin_popup_xvfb_tests");

const std::string kOut = std::string(NDX_TEST_BIN_DIR) + "/skin_popup_xvfb";

// The inside of a picture, clear of the rounded corners.
plat::Image Inside(const plat::Image& img, int inset) {
    const int w = img.width() - 2 * inset, h = img.height() - 2 * inset;
    if (w <= 0 || h <= 0) return {};
    plat::Image out(w, h);
    plat::Canvas c(out);
    c.blit(0, 0, w, h, img, inset, inset);
    return out;
}

// Waits until the server shows the window's painted picture (in the top-level window top,
// which the window fills); both kept under name.
void ExpectShown(plat::Window& w, plat::Window& top, const std::string& name) {
    const plat::Image painted = w.renderToImage();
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
        last = CompareShots(Inside(onScreen, 12), Inside(painted, 12));
        return last.matches();
    }, wait) == plat::LoopResult::Done;
    painted.save(ndx::test::shotPath(kOut, name + "-painted.png"), "PNG");
    onScreen.save(ndx::test::shotPath(kOut, name + "-screen.png"), "PNG");
    EXPECT_TRUE(same) << name << ": " << last.differing << " pixels differ (" << last.allowed << " allowed); see " << kOut;
}

TEST(PopupsOnX, MenuShowsAsAWindow) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    PopFixture x;
    CPopMenu menu(x.f.handle(), x.PopMenu(), true, "@Choose");
    for (const char* t : {"First", "Second", "Third"}) menu.AddItem(1, t);
    const int r = RunModal(menu, [&] {
        Key(menu.m_wndList, plat::VK_HOME);
        Key(menu.m_wndList, plat::VK_DOWN);
        EXPECT_TRUE(menu.m_wndList.isVisible());
        ExpectShown(menu.m_wndList, menu.m_wndList, "menu");
        Key(menu.m_wndList, plat::VK_RETURN);
    });
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(menu.GetSelected(), 1);
}

TEST(PopupsOnX, MessageShowsAsAWindow) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    PopFixture x;
    CPopMessage msg(x.f.handle(), "@Do you want to stop the current recording?", 4);
    const int r = RunModal(msg, [&] {
        EXPECT_TRUE(msg.m_wndMessage.isVisible());
        ExpectShown(msg.m_wndMessage, msg, "message");
        Key(msg.m_wndMessage, plat::VK_RIGHT);
        Key(msg.m_wndMessage, plat::VK_RETURN);
    });
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(msg.m_wndMessage.m_nSel, 1);
    EXPECT_FALSE(msg.Confirmed());
}

}  // namespace
