// The live TV view on a private X server, seen from outside through xshot, one scene after
// the other: windowed in the frame's TV area; full screen; full screen with the programme
// information, with the channel caption, with the transport bar opened from the pointer's
// hot zone and the caption after it; and with the information and the bar after the frame
// came to the front over another window. In each, what X shows of the view matches the
// view's offscreen picture with the windows over it drawn in where they lie. The
// screenshots and the offscreen pictures stay in the build's "screenshots/tvview" folder.
// The guide over the full-screen picture is a case of its own.
#include <functional>
#include <string>
#include <vector>

#include "app/details.h"
#include "app/tvdetails.h"
#include "designshot/shot.h"
#include "manual_timers.h"
#include "ndx_xvfb.h"
#include "plat/base/time.h"
#include "plat/gfx/canvas.h"
#include "records/guidetime.h"
#include "shelltv/epgview.h"
#include "skin/chanlist.h"
#include "skin/transbar.h"
#include "tvview_fixture.h"
#include "xshot.h"

namespace {
const auto* const g_env = ndx::test::useXvfb("shell_tvview_xvfb_tests");
const std::string kShots = NDX_TVVIEW_SHOTS;

class TVViewOnX : public LiveTVView {
protected:
    std::string DesignFile() const override { return "tvwin.xml"; }

    // Live TV on channel 5 in the frame's TV area.
    void OpenLive() {
        ASSERT_NO_FATAL_FAILURE(Configure(5, "C5"));
        f_.InitTVView();
        f_.StartLiveTV(false);
        ASSERT_TRUE(f_.TVView().m_pTVCtrl);
    }

    // The view's offscreen picture with the windows over it drawn in at their places.
    static plat::Image Offscreen(plat::Window& view, const std::vector<plat::Window*>& over) {
        plat::Image pic = view.renderToImage();
        plat::Canvas dc(pic);
        for (plat::Window* w : over) {
            const plat::Image part = w->renderToImage();
            const plat::Point at = view.screenToClient(w->clientToScreen({0, 0}));
            dc.blit(at.x, at.y, part.width(), part.height(), part, 0, 0);
        }
        return pic;
    }

    // Waits (a minute at most) until X shows of the view's client area what the view and
    // the windows over it paint offscreen; both pictures kept under the scene's name. Both
    // show the channel's picture where the video lies.
    void Match(const std::string& scene, CTVView& tv, const std::vector<plat::Window*>& over, int channel = 5) {
        plat::Window* view = tv.GetWindow();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(Shows(tv, channel)) << scene;
        for (plat::Window* w : over) ASSERT_TRUE(w && w->exists() && w->isVisible()) << scene << " " << (w ? w->className() : "");
        const plat::Point origin = view->clientToScreen({0, 0});
        const plat::Rect onScreen = view->clientRect().offset(origin.x, origin.y);
        const std::string shot = ndx::test::shotPath(kShots, scene + "-x.png");
        plat::Image seen, offscreen;
        ShotDiff diff;
        std::string unmatched;
        // Each grab runs the loop while the tool works, so the windows get X's events
        // meanwhile; the next grab follows the last one's comparison.
        const int64_t end = plat::monotonicMilliseconds() + 60000;
        for (bool matched = false; !matched && plat::monotonicMilliseconds() < end;) {
            const plat::Image screen = ndx::test::XShot(shot);
            if (screen.isNull()) continue;
            seen = screen.copy(onScreen);
            offscreen = Offscreen(*view, over);
            diff = CompareShots(seen, offscreen);
            // Each window over the video matches on its own too: a small one missing is
            // within the tolerance of the whole picture.
            unmatched.clear();
            for (plat::Window* w : over) {
                const plat::Rect wr = w->windowRect();
                const plat::Point at = view->screenToClient(wr.topLeft());
                const plat::Rect r = plat::Rect::fromSize(at.x, at.y, wr.width(), wr.height());
                if (!CompareShots(seen.copy(r), offscreen.copy(r)).matches()) unmatched += w->className() + " ";
            }
            matched = diff.matches() && unmatched.empty();
        }
        ASSERT_FALSE(seen.isNull()) << scene << ": X showed nothing; see " << kShots;
        seen.save(kShots + "/" + scene + "-x-view.png", "PNG");
        offscreen.save(kShots + "/" + scene + "-offscreen.png", "PNG");
        ASSERT_FALSE(view->remoteChildren().empty()) << scene;
        const plat::Rect video = view->remoteChildren().front().rect;
        const int x = video.left + video.width() / 10, y = video.top + video.height() / 2;
        for (const plat::Image* pic : {&seen, &offscreen}) {
            ASSERT_TRUE(x < pic->width() && y < pic->height()) << scene;
            EXPECT_TRUE(tvsetup::Near(pic->argbAt(x, y) & 0xFFFFFFu, tvsetup::ChannelColour(channel)))
                << scene << (pic == &seen ? ": X" : ": offscreen") << " shows no picture of channel " << channel;
        }
        if (!diff.matches() && !diff.picture.isNull()) diff.picture.save(kShots + "/" + scene + "-diff.png", "PNG");
        EXPECT_TRUE(diff.matches()) << scene << ": " << diff.differing << " pixels differ (" << diff.allowed
                                    << " allowed); see " << kShots;
        EXPECT_EQ(unmatched, "") << scene << ": these windows differ; see " << kShots;
    }
};

TEST_F(TVViewOnX, Scenes) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    // Live without timeshifting: through the stream buffer the view paints black frames
    // (left to the timeshift work), which would match between X and offscreen unseen.
    ASSERT_NO_FATAL_FAILURE(OpenLive());
    CTVView& tv = f_.TVView();
    // The hot zone's bar asks for the transport setting only.
    tv.m_pSettings->m_bUseSBE = true;
    tv.CloseDetailsWindows();
    // The windows' own timers stand still while X is looked at: the caption's second and
    // the bar's ten seconds do not run out.
    tvtest::ManualTimers held;
    plat::Window* view = tv.GetWindow();
    ASSERT_NE(view, nullptr);
    plat::Window other;

    // The pointer moved into the hot zone at the bottom: the transport bar opens.
    auto pointToBar = [&] {
        const plat::Rect c = view->clientRect();
        tv.m_ptCursor = {-1, -1};
        view->send(plat::WM_MOUSEMOVE, 0, plat::makeLParam(c.width() / 2, 10));
        view->send(plat::WM_MOUSEMOVE, 0, plat::makeLParam(c.width() / 2, c.height() - c.height() / 12));
        held.Advance(1000);
        return static_cast<plat::Window*>(tv.TransportBarWindow());
    };
    auto caption = [&] {
        tv.ShowCaption("Channel 5", tv.m_hWnd, 60);
        return static_cast<plat::Window*>(tv.CaptionWindow());
    };
    auto information = [&] {
        tv.ShowProgramInfo(0);
        return static_cast<plat::Window*>(tv.m_pDetails.get());
    };
    struct Scene {
        std::string name;
        std::function<std::vector<plat::Window*>()> open;
    };
    const std::vector<Scene> scenes = {
        {"windowed", [&] {
             // In "_maintvview_"'s TV area, inside its design border.
             EXPECT_EQ(view->windowRect(), f_.TVAreaOnScreen());
             return std::vector<plat::Window*>{};
         }},
        {"fullscreen", [&] {
             tv.SetFullScreen(true);
             EXPECT_EQ(view->windowRect(), app_.m_rcFrame);
             return std::vector<plat::Window*>{};
         }},
        {"fullscreen-information", [&] { return std::vector<plat::Window*>{information()}; }},
        {"fullscreen-caption", [&] { return std::vector<plat::Window*>{caption()}; }},
        // The bar from the hot zone, then the caption over the same view.
        {"fullscreen-transport-bar", [&] {
             plat::Window* bar = pointToBar();
             return std::vector<plat::Window*>{bar, caption()};
         }},
        {"fullscreen-frame-to-front", [&] {
             // Another window over all of it; the frame brought to the front takes the view
             // along, and the information and the bar opened then show over the video. (The
             // information takes the pointer's moves: the bar comes from the transport keys.)
             plat::CreateParams cp;
             cp.className = "NuvadexOtherWindow";
             cp.style = plat::WS_POPUP;
             cp.rect = app_.m_rcFrame;
             cp.background = plat::rgb(90, 90, 90);
             EXPECT_TRUE(other.create(cp));
             other.show(plat::SW_SHOW);
             f_.setForeground();
             std::vector<plat::Window*> over{information()};
             tv.ShowTransportBar(154);
             held.Advance(1000);
             over.push_back(tv.TransportBarWindow());
             return over;
         }},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        const std::vector<plat::Window*> over = s.open();
        ASSERT_NO_FATAL_FAILURE(Match(s.name, tv, over));
        tv.ClosePopups(true);
        if (tv.CaptionWindow() && tv.CaptionWindow()->exists()) tv.CaptionWindow()->destroy();
    }
    tv.SetFullScreen(false);
    f_.StopLiveTV();
}

// The guide over the full-screen picture (the guide design, three channels of half-hour
// programmes): what X shows at the grid's and at its information window's places is what the
// two windows paint offscreen. The pictures stay for review as "fullscreen-guide-…".
class GuideOnX : public TVViewOnX {
protected:
    std::string DesignFile() const override { return "tvguide.xml"; }
};

TEST_F(GuideOnX, GuideOverFullScreen) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_NO_FATAL_FAILURE(OpenLive());
    CTVView& tv = f_.TVView();
    tv.CloseDetailsWindows();
    tv.SetFullScreen(true);
    const GuideTime now = GuideNow() - GuideNow() % 1800;
    f_.m_arGuideChannels.clear();
    for (int n : {2, 5, 7}) {
        auto c = std::make_unique<CChannelTrans>();
        c->m_Channel.m_nNumber = n;
        c->m_Channel.m_sId = "C" + std::to_string(n);
        for (int k = -1; k < 6; ++k) {
            auto p = std::make_unique<CProgData>();
            p->m_sProgName = "Show " + std::to_string(n) + "." + std::to_string(k + 1);
            p->m_start = now + k * 1800;
            p->m_end = p->m_start + 1800;
            c->m_arProgs.push_back(std::move(p));
        }
        f_.m_arGuideChannels.push_back(std::move(c));
    }
    ASSERT_TRUE(Shows(tv, 5));
    tv.ShowGuide();
    CEPGView* grid = tv.GuideGrid();
    CDetails* info = tv.GuideInfo();
    ASSERT_TRUE(grid && grid->exists() && grid->isVisible());
    ASSERT_TRUE(info && info->exists() && info->isVisible());
    const std::string shot = ndx::test::shotPath(kShots, "fullscreen-guide-x.png");
    std::string unmatched = "nothing seen";
    plat::Image screen;
    const int64_t end = plat::monotonicMilliseconds() + 60000;
    while (!unmatched.empty() && plat::monotonicMilliseconds() < end) {
        screen = ndx::test::XShot(shot);
        if (screen.isNull()) continue;
        unmatched.clear();
        for (plat::Window* w : std::vector<plat::Window*>{grid, info})
            if (!CompareShots(screen.copy(w->windowRect()), w->renderToImage()).matches())
                unmatched += w->className() + " ";
    }
    ASSERT_FALSE(screen.isNull()) << "X showed nothing; see " << kShots;
    grid->renderToImage().save(kShots + "/fullscreen-guide-grid-offscreen.png", "PNG");
    info->renderToImage().save(kShots + "/fullscreen-guide-information-offscreen.png", "PNG");
    EXPECT_EQ(unmatched, "") << "these windows differ from what X shows; see " << kShots;
    tv.ClosePopups(true);
    tv.SetFullScreen(false);
    f_.StopLiveTV();
}

}  // namespace
