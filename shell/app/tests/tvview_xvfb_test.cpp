// The live TV view on a private X server, seen from outside through xshot: windowed in the
// frame's TV area and full screen, what X shows of the view matches the view's offscreen
// picture (with any windows over it drawn in where they lie). The screenshots and the
// offscreen pictures stay in the build's "screenshots/tvview" folder for review.
#include <functional>
#include <string>
#include <vector>

#include "designshot/shot.h"
#include "ndx_xvfb.h"
#include "plat/base/process.h"
#include "plat/gfx/canvas.h"
#include "tvview_fixture.h"

namespace {

const auto* const g_env = ndx::test::useXvfb("shell_tvview_xvfb_tests");
const std::string kShots = NDX_TVVIEW_SHOTS;

// The X screen through xshot; null when it could not be grabbed.
plat::Image XShot(const std::string& path) {
    plat::Process p;
    plat::ProcessOptions o;
    o.captureStdout = true;
    if (!p.start(std::string(NDX_STAGE_DIR) + "/xshot", {path}, o) || !p.wait(30000) || p.exitCode() != 0) return {};
    return plat::Image::load(path);
}

class TVViewOnX : public LiveTVView {
protected:
    std::string DesignFile() const override { return "tvwin.xml"; }

    // The view's client area as X shows it, against the view's offscreen picture with the
    // windows over it drawn at their places; both kept under the scene's name. The X
    // picture is taken once two grabs in a row are alike and the video shows; both show the
    // channel's picture where the video lies.
    void Match(const std::string& scene, CTVView& tv, const std::vector<plat::Window*>& over, int channel) {
        plat::Window* view = tv.GetWindow();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(Shows(tv, channel)) << scene;
        const plat::Point origin = view->clientToScreen({0, 0});
        const plat::Rect client = view->clientRect();
        const plat::Rect onScreen = client.offset(origin.x, origin.y);
        const std::string shot = ndx::test::shotPath(kShots, scene + "-x.png");
        plat::Image previous, seen;
        plat::LoopOptions wait;
        wait.timeoutMs = 60000;
        wait.pollMs = 100;
        plat::runUntil([&] {
            const plat::Image screen = XShot(shot);
            if (screen.isNull()) return false;
            plat::Image cut = screen.copy(onScreen);
            const bool settled = !previous.isNull() && CompareShots(cut, previous).differing == 0;
            previous = cut;
            if (settled) seen = std::move(cut);
            return settled;
        }, wait);
        ASSERT_FALSE(seen.isNull()) << scene << ": X showed nothing settled; see " << kShots;
        seen.save(kShots + "/" + scene + "-x-view.png", "PNG");

        plat::Image offscreen = view->renderToImage();
        {
            plat::Canvas dc(offscreen);
            for (plat::Window* w : over) {
                ASSERT_TRUE(w && w->exists() && w->isVisible()) << scene;
                const plat::Image pic = w->renderToImage();
                const plat::Point at = view->screenToClient(w->clientToScreen({0, 0}));
                dc.blit(at.x, at.y, pic.width(), pic.height(), pic, 0, 0);
            }
        }
        offscreen.save(kShots + "/" + scene + "-offscreen.png", "PNG");
        ASSERT_FALSE(view->remoteChildren().empty()) << scene;
        const plat::Rect video = view->remoteChildren().front().rect;
        const int x = video.left + video.width() / 10, y = video.top + video.height() / 2;
        for (const plat::Image* pic : {&seen, &offscreen}) {
            ASSERT_TRUE(x < pic->width() && y < pic->height()) << scene;
            EXPECT_TRUE(tvsetup::Near(pic->argbAt(x, y) & 0xFFFFFFu, tvsetup::ChannelColour(channel)))
                << scene << (pic == &seen ? ": X" : ": offscreen") << " shows no picture of channel " << channel;
        }
        const ShotDiff diff = CompareShots(seen, offscreen);
        if (!diff.matches() && !diff.picture.isNull()) diff.picture.save(kShots + "/" + scene + "-diff.png", "PNG");
        EXPECT_TRUE(diff.matches()) << scene << ": " << diff.differing << " pixels differ (" << diff.allowed
                                    << " allowed); see " << kShots;
    }
};

TEST_F(TVViewOnX, WindowedAndFullScreen) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    // Live without timeshifting: through the stream buffer the view paints black frames
    // (left to the timeshift work), which would match between X and offscreen unseen.
    ASSERT_NO_FATAL_FAILURE(Configure(5, "C5"));
    CTVView& tv = f_.TVView();
    f_.InitTVView();
    f_.StartLiveTV(false);
    ASSERT_TRUE(tv.m_pTVCtrl);
    tv.CloseDetailsWindows();

    // Windowed: the view in "_maintvview_"'s TV area, inside its design border.
    EXPECT_EQ(tv.GetWindow()->windowRect(), f_.TVAreaOnScreen());
    ASSERT_NO_FATAL_FAILURE(Match("windowed", tv, {}, 5));

    // Full screen over the whole screen.
    tv.SetFullScreen(true);
    EXPECT_EQ(tv.GetWindow()->windowRect(), app_.m_rcFrame);
    ASSERT_NO_FATAL_FAILURE(Match("fullscreen", tv, {}, 5));
    tv.SetFullScreen(false);
    f_.StopLiveTV();
}

}  // namespace
