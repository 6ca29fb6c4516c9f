// The TV settings page on a private X server, seen from outside through xshot: over the
// windowed TV view X shows the page and its rows as they paint offscreen; over full-screen
// video without a window of its own the page is seen where it lies. The screenshots
// stay in the build's "screenshots/tvsettings" folder for review.
#include <string>

#include "designshot/shot.h"
#include "ndx_xvfb.h"
#include "plat/base/time.h"
#include "plat/gfx/canvas.h"
#include "shelltv/tvsettings.h"
#include "store/language.h"
#include "tvview_fixture.h"
#include "xshot.h"

namespace {
const auto* const g_env = ndx::test::useXvfb("shelltv_tvsettings_xvfb_tests");
const std::string kShots = NDX_TVSETTINGS_SHOTS;

class TVSettingsOnX : public LiveTVView {
protected:
    std::string DesignFile() const override { return "tvsettings.xml"; }
    void SetUp() override {
        LiveTVView::SetUp();
        // The whole page fits on the screen.
        app_.m_rcFrame = {0, 0, 1024, 768};
        f_.move(app_.m_rcFrame);
        for (int i = 0; i < f_.m_capDevices.GetCount(); ++i) f_.m_capDevices.GetAt(i)->m_bInUse = true;
        // The shipped English texts.
        f_.m_pLanguage = std::make_unique<CLanguage>();
        f_.m_pLanguage->Load(f_.m_sDataFolder, NDX_STAGE_DIR, plat::appProfile());
    }
    void TearDown() override {
        f_.m_pTVSettings.reset();
        LiveTVView::TearDown();
    }
    // The page's offscreen picture with its rows drawn in.
    static plat::Image Offscreen(CTVSettings& p) {
        plat::Image pic = p.renderToImage();
        plat::Canvas dc(pic);
        for (CMSList* r : p.m_arControls) {
            const plat::Image part = r->renderToImage();
            const plat::Rect at = r->rectInParent();
            dc.blit(at.left, at.top, part.width(), part.height(), part, 0, 0);
        }
        return pic;
    }
    // X's screen, grabbed until pred accepts it (a minute at most); kept as name.
    plat::Image Grab(const std::string& name, const std::function<bool(const plat::Image&)>& pred) {
        const std::string shot = ndx::test::shotPath(kShots, name + ".png");
        plat::Image screen;
        const int64_t end = plat::monotonicMilliseconds() + 60000;
        while (plat::monotonicMilliseconds() < end) {
            screen = ndx::test::XShot(shot);
            if (!screen.isNull() && pred(screen)) break;
        }
        return screen;
    }
};

TEST_F(TVSettingsOnX, PageOverTheTVView) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_NO_FATAL_FAILURE(Configure(5, "C5", "<EnableCC>1</EnableCC>"));
    CTVView& tv = f_.TVView();
    f_.InitTVView();
    f_.StartLiveTV(false);
    ASSERT_TRUE(tv.m_pTVCtrl);
    ASSERT_TRUE(Shows(tv, 5));

    // Windowed: X shows the page with the design's look as it paints offscreen; the third
    // row's "Apply" has the focus.
    f_.send(plat::WM_COMMAND, ID_TV_SETTINGS, 0);
    ASSERT_TRUE(f_.m_pTVSettings && f_.m_pTVSettings->exists());
    CTVSettings& p = *f_.m_pTVSettings;
    p.FocusIndex(2);
    p.m_arControls[2]->send(plat::WM_KEYDOWN, plat::VK_LEFT, 0);
    const plat::Rect page = p.windowRect();
    ASSERT_TRUE(plat::Rect(0, 0, 1024, 768).contains(page.topLeft()));
    plat::Image offscreen, seen;
    ShotDiff diff;
    const plat::Image screen = Grab("windowed", [&](const plat::Image& s) {
        seen = s.copy(page);
        offscreen = Offscreen(p);
        diff = CompareShots(seen, offscreen);
        return diff.matches();
    });
    ASSERT_FALSE(screen.isNull()) << "X showed nothing; see " << kShots;
    seen.save(kShots + "/windowed-page-x.png", "PNG");
    offscreen.save(kShots + "/windowed-page-offscreen.png", "PNG");
    EXPECT_TRUE(diff.matches()) << diff.differing << " pixels differ (" << diff.allowed << " allowed); see " << kShots;
    p.send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    plat::LoopOptions o;
    o.timeoutMs = 20000;
    plat::runUntil([&] { return !p.exists(); }, o);
    f_.StopLiveTV();

    // Full screen, renderless: the page inside the video picture (X without a compositor
    // shows the see-through window as it paints, which is the same picture at the same place;
    // the video's own picture is looked at in the offscreen tests).
    ASSERT_NO_FATAL_FAILURE(Configure(5, "C5", "<VMRRenderlessMode>1</VMRRenderlessMode><InfoTrans>0</InfoTrans>"));
    f_.StartLiveTV(false);
    ASSERT_TRUE(tv.m_pTVCtrl);
    ASSERT_TRUE(Painted(tv));
    tv.SetFullScreen(true);
    f_.send(plat::WM_COMMAND, ID_TV_SETTINGS, 0);
    ASSERT_TRUE(f_.m_pTVSettings && f_.m_pTVSettings->exists());
    CTVSettings& q = *f_.m_pTVSettings;
    const plat::Point in{300, 10 + 2 * 70 + 12};
    const uint32_t colour = Offscreen(q).argbAt(in.x, in.y) & 0xFFFFFFu;
    const plat::Point at{q.windowRect().left + in.x, q.windowRect().top + in.y};
    const plat::Image full = Grab("fullscreen-renderless", [&](const plat::Image& s) {
        return tvsetup::Near(s.argbAt(at.x, at.y) & 0xFFFFFFu, colour, 24);
    });
    ASSERT_FALSE(full.isNull());
    EXPECT_TRUE(tvsetup::Near(full.argbAt(at.x, at.y) & 0xFFFFFFu, colour, 24))
        << std::hex << (full.argbAt(at.x, at.y) & 0xFFFFFFu) << " for " << colour;
    q.send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    plat::runUntil([&] { return !q.exists(); }, o);
    tv.SetFullScreen(false);
    f_.StopLiveTV();
}

}  // namespace
