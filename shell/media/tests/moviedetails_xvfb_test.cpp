// The movie's details over the video on a private X server: as an ordinary window (the
// screen shows what the window painted) and over the video, where the picture handed to the
// player is kept beside the screenshots in the build's screenshots/movies for review.
#include <gtest/gtest.h>

#include <string>

#include "app/details.h"
#include "moviedetails_fixture.h"
#include "ndx_xvfb.h"
#include "plat/gfx/image.h"
#include "plat/ui/loop.h"
#include "xvfb_fixture.h"

namespace {

const auto* const g_env = ndx::test::useXvfb("shellmoviedetailsscreens_tests");
const std::string kShots = NDX_MOVIE_SHOTS;

TEST(MovieDetailsScreens, OverTheVideo) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    movie_test::DetailsFrame f;
    f.frame.m_sCurMovieInfo = "<DVD><Title>Brazil</Title><Overview>A clerk in a retro-futuristic bureaucracy dreams of "
                              "a woman he has never met.</Overview></DVD>";
    const auto record = f.Record(720, 480);
    ASSERT_EQ(f.p->ShowInfoOverVideo(0, record.data()), 1);
    ASSERT_TRUE(f.p->m_pDetails && f.p->m_pDetails->exists());
    xvfbtest::ExpectShown(*f.p->m_pDetails, *f.p->m_pDetails, kShots, "movie-details");

    // Over the video: the composed picture as the player gets it.
    ASSERT_EQ(f.p->ShowInfoOverVideo(1, record.data()), 1);
    plat::LoopOptions wait;
    wait.timeoutMs = 20000;
    wait.pollMs = 20;
    ASSERT_EQ(plat::runUntil([&] { return !f.Composer().m_bmpCompose.isNull(); }, wait), plat::LoopResult::Done);
    const plat::Image& composed = f.Composer().m_bmpCompose;
    EXPECT_TRUE(composed.save(ndx::test::shotPath(kShots, "movie-details-over-video.png"), "PNG"));
}

}  // namespace
