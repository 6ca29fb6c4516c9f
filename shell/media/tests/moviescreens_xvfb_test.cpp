// The movie list on a private X server in its two styles: a catalogue with covers opens in
// the art style (covers with titles), the same catalogue flagged for the list style in rows
// of titles. Each time the screen shows what the list window painted; both pictures are
// kept in the build's screenshots/movies for review.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "frame_fixture.h"
#include "media/movieprovider.h"
#include "movie_frame.h"
#include "ndx_xvfb.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "store/catalogs.h"
#include "xvfb_fixture.h"

namespace {

const auto* const g_env = ndx::test::useXvfb("shellmoviescreens_tests");
const std::string kShots = NDX_MOVIE_SHOTS;

// Waits until the screen shows, where the list window stands in the frame, the picture the
// list window painted (the insides clear of the edges compared); both pictures are kept
// under name.
void ExpectListShown(CMainFrame& frame, const std::string& name) {
    CViewListWnd& list = *frame.m_pViewList;
    const plat::Image painted = list.renderToImage();
    ASSERT_FALSE(painted.isNull()) << name;
    const plat::Point at = list.rectInParent().topLeft();
    plat::Image shown;
    ShotDiff last;
    plat::LoopOptions wait;
    wait.timeoutMs = 20000;
    wait.pollMs = 100;
    const bool same = plat::runUntil([&] {
        QWidget* q = frame.widget();
        if (!q) return false;
        const plat::Image screen = plat::fromQImage(ndx::test::screenShot(q));
        if (screen.isNull()) return false;
        shown = plat::Image(painted.width(), painted.height());
        plat::Canvas(shown).blit(0, 0, painted.width(), painted.height(), screen, at.x, at.y);
        last = CompareShots(xvfbtest::Inside(shown, 4), xvfbtest::Inside(painted, 4));
        return last.matches();
    }, wait) == plat::LoopResult::Done;
    painted.save(ndx::test::shotPath(kShots, name + "-painted.png"), "PNG");
    shown.save(ndx::test::shotPath(kShots, name + "-screen.png"), "PNG");
    EXPECT_TRUE(same) << name << ": " << last.differing << " pixels differ (" << last.allowed << " allowed); see " << kShots;
}

TEST(MovieScreens, ArtAndListStyle) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    CKetTVPVRApp app;
    app.m_bWindowMode = false;
    app.m_rcFrame = {0, 0, 800, 600};
    frame_test::TestFrame frame;
    frame.m_sDataFolder = plat::joinPath(plat::dataFolder(), "moviescreens");
    ASSERT_TRUE(plat::makeFolders(frame.m_sDataFolder));
    frame.m_sDesignFolder = NDX_MOVIE_VIEWS_DATA;
    frame.ReadDesignFile(plat::joinPath(NDX_MOVIE_VIEWS_DATA, "movieviews.xml"), false);
    ASSERT_TRUE(frame_test::CreateFrameWindow(frame, app.m_rcFrame));
    frame.show(plat::SW_SHOW);

    // Six movies, each with a cover of its own colour and an information file.
    const std::string cat = plat::joinPath(plat::dataFolder(), "movies");
    plat::removeTree(cat);
    const char* const titles[] = {"Arrival", "Brazil", "Casablanca", "Dune", "Alien", "Fargo"};
    for (int i = 0; i < 6; ++i) {
        const std::string folder = plat::joinPath(cat, titles[i]);
        ASSERT_TRUE(plat::makeFolders(folder));
        ASSERT_TRUE(plat::writeFileAtomic(folder + "/movie.mkv", "mkv"));
        ASSERT_TRUE(plat::writeFileAtomic(folder + "/" + titles[i] + ".dvdinf",
                                          std::string("<DVD><Title>") + titles[i] + "</Title></DVD>"));
        plat::Image cover(120, 170);
        plat::Canvas c(cover);
        c.fillRect({0, 0, 120, 170}, plat::rgb(60 + 30 * i, 200 - 25 * i, 90 + 20 * (i % 3)));
        c.fillRect({10, 10, 110, 40}, plat::rgb(240, 240, 240));
        ASSERT_TRUE(cover.save(folder + "/cover.png", "PNG"));
    }
    auto mod = std::make_unique<CCatModule>();
    mod->m_nModule = CCatModule::modVideos;
    mod->m_arCatalogs.push_back(movie_test::Cat("Shelf", cat));
    frame.m_catalogs.push_back(std::move(mod));
    frame.m_nVideosCatIndex = 0;

    frame.InitMoviesView();
    auto* movies = dynamic_cast<CMoviesDataProvider*>(frame.m_pMoviesProvider.get());
    ASSERT_TRUE(movies);
    ASSERT_EQ(movies->m_arShown.size(), 6u);
    ASSERT_TRUE(frame.m_pViewList && frame.m_pCurrentView);
    EXPECT_EQ(movies->m_nListStyle, CMoviesDataProvider::kArtStyle);
    EXPECT_EQ(frame.m_pCurrentView->m_nMainPanel, CMoviesDataProvider::kArtStyle);
    ExpectListShown(frame, "art");

    // The catalogue flagged for the list style, loaded again.
    frame.m_catalogs[0]->m_arCatalogs[0].m_nFlags = CCatRec::flgDisplay3;
    movies->m_arShown.clear();
    movies->m_arMovies.clear();
    movies->InitData();
    EXPECT_EQ(movies->m_nListStyle, CMoviesDataProvider::kListStyle);
    EXPECT_EQ(frame.m_pCurrentView->m_nMainPanel, CMoviesDataProvider::kListStyle);
    ExpectListShown(frame, "list");
    frame_test::DestroyFrameWindows(frame);
}

}  // namespace
