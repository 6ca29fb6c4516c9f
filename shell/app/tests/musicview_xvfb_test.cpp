// The now-playing window on a private X server over a frame on the shipped default design:
// a track playing on the test music player, without and with the keyboard focus; and the
// music library's album list at 1920 x 1080 over a scanned catalogue with a track played from
// it, the window in the list's TV area. Each time the screen shows what the windows painted;
// the pictures are kept in the build's screenshots/nowplaying and screenshots/albumview for
// review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/musicview.h"
#include "shipped_frame.h"
#include "media/musicprovider.h"
#include "music_library_frame.h"
#include "ndx_xvfb.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "testplayers/use.h"
#include "xvfb_fixture.h"

namespace {

[[maybe_unused]] const bool g_fonts = [] { return ::setenv("FONTCONFIG_FILE", NDX_FONTS_CONF, 0) == 0; }();
const auto* const g_env = ndx::test::useXvfb("frame_musicview_xvfb_tests", "1920x1080x24");
const std::string kShots = NDX_NOWPLAYING_SHOTS;
const std::string kAlbumShots = NDX_ALBUMVIEW_SHOTS;

TEST(NowPlayingScreens, TrackWithoutAndWithFocus) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    CKetTVPVRApp app;
    app.m_bWindowMode = false;
    app.m_rcFrame = {0, 0, 1024, 768};
    frame_test::TestFrame frame;
    ASSERT_TRUE(frame_test::OpenShippedFrame(frame, app.m_rcFrame, "nowplaying"));
    const plat::DispatchRef player = testplayers::Create("KetMusicPlayer.Ctrl");
    ASSERT_TRUE(player);
    frame.m_musicPlayer = player;
    testplayers::SetLength(player, 247000);
    auto music = std::make_unique<CMusicDataProvider>();
    music->m_pFrame = &frame;
    const char* const titles[] = {"Blue in Green", "So What", "Flamenco Sketches"};
    for (int i = 0; i < 3; ++i) {
        CMusicFileRec r;
        r.m_sFile = std::string("/music/kind/") + titles[i] + ".mp3";
        r.m_sTitle = titles[i];
        r.m_sArtist = "The Loopback Quintet";
        r.m_sAlbum = "Kind of Test";
        r.m_sYear = "1959";
        r.m_nId = i + 1;
        music->m_aDevices[0]->AddFile(r);
    }
    music->SelectDevice(0);
    CMusicDataProvider* m = music.get();
    frame.m_pMusicProvider = std::move(music);
    frame.m_pMusicView = std::make_unique<CMusicView>();
    CMusicView& view = *frame.m_pMusicView;
    view.m_pFrame = &frame;
    ASSERT_TRUE(view.CreateWnd(frame.handle(), {192, 240, 192 + 640, 240 + 360}));
    view.show(plat::SW_SHOWNOACTIVATE);
    // The first track of three, paused at 1:31 of 4:07.
    view.PlayRecord(0, *m->m_aDevices[0]->GetFileAt(0));
    plat::LoopOptions o;
    o.timeoutMs = 5000;
    o.pollMs = 5;
    plat::runUntil([&] { return view.m_rFile.m_nPlayStatus == 1; }, o);
    view.m_Player.Pause(0);
    view.m_Player.SetPos(0, int64_t(91) * 10000000);
    view.RefreshInfo();
    xvfbtest::ExpectShown(view, view, kShots, "track");
    EXPECT_EQ(view.m_rFile.m_sPosition, "00:01:31");
    EXPECT_EQ(view.m_rFile.m_sTotal, "00:04:07");

    // With the keyboard focus on the play button.
    view.setFocus();
    view.m_nButton = 2;
    plat::runUntil([&] { return view.hasFocus(); }, o);
    xvfbtest::ExpectShown(view, view, kShots, "track-focused");
    EXPECT_EQ(view.m_aButtonCmds.size(), 6u);

    view.DestroyWindow();
    frame.m_pMusicView.reset();
    frame.m_musicPlayer = nullptr;
    frame_test::DestroyFrameWindows(frame);
}

// The album list as the music start view shows it over the scanned catalogue, full screen at
// 1920 x 1080; a track played from an album's tracks; back on the album list the now-playing
// window stands in the list's TV area and the screen shows the list and the window as they
// painted themselves.
TEST(NowPlayingScreens, AlbumListWithTheTrackPlaying) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    CKetTVPVRApp app;
    app.m_bWindowMode = false;
    app.m_rcFrame = {0, 0, 1920, 1080};
    frame_test::TestFrame frame;
    ASSERT_TRUE(frame_test::OpenShippedFrame(frame, app.m_rcFrame, "albumview", true));
    const plat::DispatchRef player = testplayers::Create("KetMusicPlayer.Ctrl");
    ASSERT_TRUE(player);
    frame.m_musicPlayer = player;
    testplayers::SetLength(player, 247000);
    std::string error;
    ASSERT_TRUE(music_frame::OpenAlbumList(frame, &error)) << error;
    ASSERT_TRUE(music_frame::PlayFirstTrack(frame, &error)) << error;
    CMusicView& view = *frame.m_pMusicView;
    // Half-way through, held there.
    view.m_Player.Pause(view.m_nDevice);
    view.m_Player.SetPos(view.m_nDevice, int64_t(95) * 10000000);
    view.RefreshInfo();
    frame.InitMusicView();
    ASSERT_EQ(frame.m_nViewId, 13);
    ASSERT_TRUE(plat::isWindowVisible(view.m_hWnd));
    EXPECT_EQ(view.windowRect(), music_frame::TVAreaOnScreen(frame));
    EXPECT_EQ(view.m_rFile.m_sPosition, "00:01:35");
    xvfbtest::ExpectShown(view, view, kAlbumShots, "nowplaying-in-albums");

    // The whole screen: the list where it painted itself, the window in the TV area.
    ASSERT_TRUE(frame.m_pViewList && frame.m_pViewList->exists());
    plat::Window& list = *frame.m_pViewList;
    const plat::Point corner = frame.windowRect().topLeft();
    auto within = [&](const plat::Rect& screen) { return screen.offset(-corner.x, -corner.y); };
    plat::Image shot;
    ShotDiff listDiff, viewDiff;
    plat::LoopOptions wait;
    wait.timeoutMs = 20000;
    wait.pollMs = 100;
    const bool shown = plat::runUntil([&] {
        QWidget* q = frame.widget();
        if (!q) return false;
        shot = plat::fromQImage(ndx::test::screenShot(q));
        listDiff = CompareShots(shot.copy(within(list.windowRect())), list.renderToImage());
        viewDiff = CompareShots(xvfbtest::Inside(shot.copy(within(view.windowRect())), 12),
                                xvfbtest::Inside(view.renderToImage(), 12));
        return listDiff.matches() && viewDiff.matches();
    }, wait) == plat::LoopResult::Done;
    shot.save(ndx::test::shotPath(kAlbumShots, "albums-with-nowplaying.png"), "PNG");
    EXPECT_TRUE(shown) << listDiff.differing << " list and " << viewDiff.differing
                       << " now-playing pixels differ; see " << kAlbumShots;
    EXPECT_EQ(shot.width(), 1920);
    EXPECT_EQ(shot.height(), 1080);

    view.DestroyWindow();
    frame.m_pMusicView.reset();
    frame.m_musicPlayer = nullptr;
    frame_test::DestroyFrameWindows(frame);
}

}  // namespace
