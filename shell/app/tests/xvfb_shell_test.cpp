// The Nuvadex program on a private X server at 1920 x 1080 (no window manager), seen from
// outside through xshot: full screen it matches its reviewed picture; in window mode it
// shows its caption band, buttons and rounded corners. The full-screen capture also equals
// the offscreen render of the same view at the same size. The captures stay in the test's
// output folder for people to look at.
#include <gtest/gtest.h>

#include <string>

#include "designshot/shot.h"
#include "ndx_xvfb.h"
#include "plat/base/file.h"
#include "plat/base/process.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "xshot.h"

namespace {

const std::string kStage = NDX_STAGE_DIR;
const std::string kData = NDX_XVFB_DATA;
const std::string kOut = std::string(NDX_TEST_BIN_DIR) + "/shell_xvfb";

class XvfbEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Pinned fonts for the shell, before the server and the program start.
        ::setenv("FONTCONFIG_FILE", NDX_FONTS_CONF, 1);
        started = ndx::test::startXvfb("1920x1080x24");
        static int argc = 1;
        static char arg0[] = "shell_xvfb_tests";
        static char* argv[] = {arg0, nullptr};
        // The test's own windows stay off the X server.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        plat::initUi(argc, argv);
        if (started) ::setenv("QT_QPA_PLATFORM", "xcb", 1);  // the shell's
    }
    static inline bool started = false;
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// Whether every pixel has the colour of the first: an empty (unmapped or unpainted) screen.
bool OneColour(const plat::Image& img) {
    const plat::Color first = img.colorAt(0, 0);
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4)
            if (img.colorAt(x, y) != first) return false;
    return true;
}

// Starts the shell in the mode given and hands each settled picture of the screen to done until
// it says so (three minutes at most: an address-checked shell starting on a busy machine). A picture is settled when two grabs in a row are alike and it is
// not one colour: the frame has been mapped and painted and its fade has ended. The frame's own
// screen saver is off: after its minute it would cover the view.
bool RunShell(bool windowMode, const std::string& shot, const std::function<bool(const plat::Image&)>& done) {
    auto key = plat::RegKey::create(plat::Hive::CurrentUser, "Software\\Nuvadex\\Nuvadex\\Settings");
    if (!key || !key->setDword("WindowMode", windowMode ? 1 : 0) || !key->setDword("ScrSvrMinutes", 0)) return false;
    key.reset();
    plat::Process shell;
    if (!shell.start(kStage + "/Nuvadex", {})) return false;
    bool ok = false;
    plat::Image previous;
    plat::LoopOptions wait;
    wait.timeoutMs = 180000;
    wait.pollMs = 250;
    plat::runUntil([&] {
        plat::Image img = ndx::test::XShot(shot);
        if (img.isNull()) return !shell.running();
        const bool settled = !previous.isNull() && CompareShots(img, previous).differing == 0 && !OneColour(img);
        previous = std::move(img);
        ok = settled && done(previous);
        return ok || !shell.running();
    }, wait);
    shell.terminate(20000);
    return ok;
}

TEST(ShellOnX, FullScreenMatchesItsReviewedPicture) {
    if (!XvfbEnvironment::started) GTEST_SKIP() << "Xvfb is not installed";
    const plat::Image reference = plat::Image::load(kData + "/fullscreen.png");
    ASSERT_FALSE(reference.isNull());
    const std::string shot = ndx::test::shotPath(kOut, "fullscreen.png");
    ShotDiff last;
    const bool matched = RunShell(false, shot, [&](const plat::Image& img) {
        last = CompareShots(img, reference);
        return last.matches();
    });
    if (!matched && !last.picture.isNull()) last.picture.save(kOut + "/fullscreen-diff.png", "PNG");
    EXPECT_TRUE(matched) << last.differing << " pixels differ (" << last.allowed << " allowed); see " << kOut;
    if (!matched) return;
    // What X shows is what the frame composed: the main view painted offscreen at the
    // screen's size, with the design engine's tolerance. The menu panel is the menu window's,
    // whose lines the design engine does not draw: there the render takes the screen's pixels.
    ::setenv("NDX_SCREEN_SIZE", "1920x1080", 1);
    ShotOptions opt;
    opt.install = kStage;
    opt.view = "_mainview_";
    plat::Image render;
    std::string error;
    plat::Rect menu;
    const bool rendered = RenderDesignShot(opt, render, error, &menu);
    ::unsetenv("NDX_SCREEN_SIZE");
    ASSERT_TRUE(rendered) << error;
    const plat::Image screen = plat::Image::load(shot);
    ASSERT_FALSE(menu.isEmpty());
    {
        plat::Canvas dc(render);
        dc.blit(menu.left, menu.top, menu.width(), menu.height(), screen, menu.left, menu.top);
    }
    render.save(kOut + "/fullscreen-offscreen.png", "PNG");
    const ShotDiff same = CompareShots(screen, render);
    if (!same.matches() && !same.picture.isNull()) same.picture.save(kOut + "/offscreen-diff.png", "PNG");
    EXPECT_TRUE(same.matches()) << same.differing << " pixels differ from the offscreen render ("
                                << same.allowed << " allowed); see " << kOut;
}

TEST(ShellOnX, WindowModeShowsCaptionButtonsAndRoundedCorners) {
    if (!XvfbEnvironment::started) GTEST_SKIP() << "Xvfb is not installed";
    const std::string shot = ndx::test::shotPath(kOut, "windowmode.png");
    // The frame comes back where it was last: 36 pixels inside the screen on the first run.
    const int left = 36, top = 36, right = 1920 - 36;
    const plat::Color band = plat::rgb(240, 240, 250);
    const bool shown = RunShell(true, shot, [&](const plat::Image& img) {
        return img.colorAt(left + 200, top + 3) == band &&    // the caption's fill
               img.colorAt(left, top) == plat::rgb(0, 0, 0) &&  // outside the rounded corner
               img.colorAt(right - 200, top + 3) == band;
    });
    ASSERT_TRUE(shown) << "see " << kOut;
    const plat::Image img = plat::Image::load(shot);
    // A button of the caption's right-hand group ("Close") differs from the fill.
    int marked = 0;
    for (int x = right - 20; x < right - 2; ++x)
        for (int y = top + 9; y < top + 24; ++y) marked += img.colorAt(x, y) != band;
    EXPECT_GT(marked, 10);
}

}  // namespace
