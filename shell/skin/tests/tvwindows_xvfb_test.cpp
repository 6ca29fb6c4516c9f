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

using namespace tvtest;

namespace {

class FontsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("FONTCONFIG_FILE", NDX_FONTS_CONF, 1);
        ::setenv("NDX_SCREEN_SIZE", "1920x1080", 1);
    }
};
const auto* const g_fonts = ::testing::AddGlobalTestEnvironment(new FontsEnvironment);
const auto* const g_x = ndx::test::useXvfb("skin_tvwindows_xvfb_tests");
const std::string kOut = std::string(NDX_TEST_BIN_DIR) + "/skin_tvwindows_xvfb";

plat::Image Inside(const plat::Image& img, int inset) {
    const int w = img.width() - 2 * inset, h = img.height() - 2 * inset;
    if (w <= 0 || h <= 0) return {};
    plat::Image out(w, h);
    plat::Canvas c(out);
    c.blit(0, 0, w, h, img, inset, inset);
    return out;
}

// Waits until the server shows the window's painted picture; both kept under name. The
// edit fields' text faces are left out of the comparison (the picture of the window has
// none of them).
void ExpectShown(plat::Window& w, const std::string& name, std::vector<Rect> skip = {}) {
    plat::Image painted = w.renderToImage();
    auto blank = [&skip](plat::Image& img) {
        plat::Canvas c(img);
        for (const Rect& r : skip) c.fillRect(r, 0);
    };
    blank(painted);
    ASSERT_FALSE(painted.isNull()) << name;
    ShotDiff last;
    plat::Image onScreen;
    plat::LoopOptions wait;
    wait.timeoutMs = 20000;
    wait.pollMs = 100;
    const bool same = plat::runUntil([&] {
        QWidget* q = w.widget();
        if (!q) return false;
        onScreen = plat::fromQImage(ndx::test::screenShot(q));
        blank(onScreen);
        last = CompareShots(Inside(onScreen, 12), Inside(painted, 12));
        return last.matches();
    }, wait) == plat::LoopResult::Done;
    painted.save(ndx::test::shotPath(kOut, name + "-painted.png"), "PNG");
    onScreen.save(ndx::test::shotPath(kOut, name + "-screen.png"), "PNG");
    EXPECT_TRUE(same) << name << ": " << last.differing << " pixels differ (" << last.allowed << " allowed); see " << kOut;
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
