// The live TV view's TV menu and record menu over full-screen TV on the program's private X
// server (started by the program's other scenes), seen from outside through xshot: X shows
// each menu where it lies. The screenshots stay in the build's "screenshots/tvview" folder
// for review.
#include <cstdlib>
#include <functional>
#include <string>

#include "ndx_xvfb.h"
#include "plat/base/time.h"
#include "records/guidetime.h"
#include "skin/popups.h"
#include "menu_looker.h"
#include "tvview_fixture.h"
#include "xshot.h"

namespace {

const std::string kMenuShots = NDX_TVVIEW_SHOTS;
// Pinned fonts for the menus' texts, before the program draws its first text.
[[maybe_unused]] const bool g_menuFonts = [] { return ::setenv("FONTCONFIG_FILE", NDX_FONTS_CONF, 0) == 0; }();

// The share of the pixels of two pictures of one size that differ (any colour by more than 24).
double Changed(const plat::Image& a, const plat::Image& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.width() == 0 || a.height() == 0) return 0;
    int64_t changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const uint32_t p = a.argbAt(x, y) & 0xFFFFFFu, q = b.argbAt(x, y) & 0xFFFFFFu;
            for (int shift : {0, 8, 16})
                if (std::abs(int(p >> shift & 0xFF) - int(q >> shift & 0xFF)) > 24) {
                    ++changed;
                    break;
                }
        }
    return double(changed) / (double(a.width()) * a.height());
}

class TVMenusOnX : public LiveTVView {
protected:
    // Opens a menu with open (a modal run) and, from within the run, waits until X shows the
    // menu; the screenshot is kept under the scene's name, then Escape closes the menu. The
    // lines the menu showed go to lines.
    void ShootMenu(const std::string& scene, const std::function<void()>& open, std::vector<std::string>& lines) {
        // The screen before the menu opens.
        const plat::Image before = ndx::test::XShot(ndx::test::shotPath(kMenuShots, scene + "-before-x.png"));
        ASSERT_FALSE(before.isNull()) << scene;
        bool matched = false, shot = false;
        std::string why;
        const bool opened = menutest::LookIntoMenu(open, [&](CGenMenu& list) {
            for (const CMenuLineSel& l : list.m_aLines) lines.push_back(l.m_sText);
            const std::string path = ndx::test::shotPath(kMenuShots, scene + "-x.png");
            const plat::Rect r = list.windowRect();
            // X shows the menu once most of its place looks otherwise than before it opened.
            const int64_t end = plat::monotonicMilliseconds() + 60000;
            while (!matched && plat::monotonicMilliseconds() < end) {
                // The menu paints in this thread: its paints are served between the shots
                // (on a busy machine the first shot can come before the menu's first paint).
                tvsetup::PumpUntil([] { return false; }, 50);
                const plat::Image screen = ndx::test::XShot(path);
                if (screen.isNull()) continue;
                shot = true;
                const double share = Changed(screen.copy(r), before.copy(r));
                matched = share > 0.5;
                if (!matched) why = std::to_string(int(share * 100)) + " % of its place changed";
            }
        });
        EXPECT_TRUE(opened) << scene << ": no menu";
        EXPECT_TRUE(shot) << scene << ": X showed nothing";
        EXPECT_TRUE(matched) << scene << ": X does not show the menu (" << why << "); see " << kMenuShots;
    }
};

TEST_F(TVMenusOnX, TVMenuAndRecordMenu) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    CTVView& tv = StartLive(5, "C5");
    ASSERT_TRUE(tv.m_pTVCtrl);
    ASSERT_TRUE(Shows(tv, 5));
    tv.SetFullScreen(true);
    // A programme airing now on channel 5: the record menu offers it.
    auto g = std::make_unique<CChannelTrans>();
    g->m_Channel.m_sId = "C5";
    auto p = std::make_unique<CProgData>();
    p->m_sProgName = "Evening News";
    p->m_start = GuideNow() - 600;
    p->m_end = GuideNow() + 1800;
    g->m_arProgs.push_back(std::move(p));
    f_.m_arGuideChannels.push_back(std::move(g));

    std::vector<std::string> lines;
    ASSERT_NO_FATAL_FAILURE(ShootMenu("tv-menu", [&] {
        if (plat::Window* v = tv.GetWindow()) v->setFocus();
        tv.ShowTVMenu();
    }, lines));
    EXPECT_FALSE(tv.IsTVMenuOpen());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "@TV Guide");
    lines.clear();
    ASSERT_NO_FATAL_FAILURE(ShootMenu("record-menu", [&] { tv.ShowRecordMenu(); }, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"@Record This Program", "@Start Simple Recording"}));
    tv.SetFullScreen(false);
    f_.StopLiveTV();
}

}  // namespace
