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
#include "xvfb_fixture.h"

using plat::Rect;
using namespace poptest;

namespace {

// Pinned fonts, before the server and the user interface start.
const auto* const g_fonts = ::testing::AddGlobalTestEnvironment(new menutest::SkinEnvironment);
const auto* const g_x = ndx::test::useXvfb("skin_popup_xvfb_tests");

const std::string kOut = std::string(NDX_TEST_BIN_DIR) + "/skin_popup_xvfb";

// Waits until the server shows the window's painted picture (in the top-level window top,
// which the window fills); both kept under name.
void ExpectShown(plat::Window& w, plat::Window& top, const std::string& name) {
    xvfbtest::ExpectShown(w, top, kOut, name);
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
        EXPECT_TRUE(menu.m_wndList.hasRegion()) << "the style's round rectangle shapes the list";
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
        EXPECT_TRUE(msg.hasRegion()) << "the style's round rectangle shapes the box";
        Key(msg.m_wndMessage, plat::VK_RIGHT);
        Key(msg.m_wndMessage, plat::VK_RETURN);
    });
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(msg.m_wndMessage.m_nSel, 1);
    EXPECT_FALSE(msg.Confirmed());
}

}  // namespace
