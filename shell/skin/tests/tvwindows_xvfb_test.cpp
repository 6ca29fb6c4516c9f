// The search keyboard and the transport bar as real windows on a private X server: what the
// server shows inside each is the picture it painted (screenshots kept for review).
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <vector>

#include "designshot/shot.h"
#include "ndx_xvfb.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/qt.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "skin/srchkeyboard.h"
#include "tvwindows_fixture.h"
#include "xvfb_fixture.h"

using namespace tvtest;

namespace {

// Pinned fonts, before the server and the user interface start.
const auto* const g_fonts = ::testing::AddGlobalTestEnvironment(new menutest::SkinEnvironment);
const auto* const g_x = ndx::test::useXvfb("skin_tvwindows_xvfb_tests");
const std::string kOut = std::string(NDX_TEST_BIN_DIR) + "/skin_tvwindows_xvfb";

// Waits until the server shows the window's painted picture; both kept under name. The
// edit fields' text faces are left out of the comparison (the picture of the window has
// none of them).
void ExpectShown(plat::Window& w, const std::string& name, std::vector<Rect> skip = {}) {
    xvfbtest::ExpectShown(w, w, kOut, name, [&skip](plat::Image& img) {
        plat::Canvas c(img);
        for (const Rect& r : skip) c.fillRect(r, 0);
    });
}

TEST(TVWindowsOnX, SearchKeyboardShowsAsAWindow) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    TVFixture x;
    plat::appProfile().writeInt("Settings", "KeypadType", 0);
    CGenSearch kb("Find a title", "Dune", 0);
    ASSERT_TRUE(kb.CreateEx(0, Rect::fromSize(200, 150, 640, 480), x.f.handle()));
    kb.show(plat::SW_SHOW);
    x.Pump();
    kb.m_listType.setFocus();  // no caret blinking in the field
    x.Paint(kb);
    EXPECT_TRUE(kb.isVisible());
    ExpectShown(kb, "keyboard", {kb.m_edit.rectInParent()});
}

TEST(TVWindowsOnX, TransportBarShowsAsAWindow) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    BarFixture x;
    plat::appProfile().writeInt("Settings", "UseFade", 0);
    const int64_t s = 10'000'000;
    x.control->latest = 1800 * s;
    x.control->current = 1200 * s;
    CProgBar bar(&x.tv);
    plat::Size size;
    bar.CalcSize(size, &x.tvWnd);
    plat::CreateParams cp;
    cp.className = "NuvadexProgBar";
    cp.style = plat::WS_POPUP;
    cp.rect = Rect::fromSize(0, 720 - size.cy, size.cx, size.cy);
    cp.parent = x.tvWnd.handle();
    ASSERT_TRUE(bar.create(cp));
    bar.Show(10000, kIconPlay, true);
    bar.show(plat::SW_SHOWNA);
    x.Paint(bar);
    ExpectShown(bar, "transport-bar");
    plat::appProfile().writeInt("Settings", "UseFade", 1);
}

}  // namespace
