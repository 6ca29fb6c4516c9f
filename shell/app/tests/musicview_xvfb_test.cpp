// The now-playing window on a private X server over a frame on the shipped default design:
// a track playing on the test music player, without and with the keyboard focus. Each time
// the screen shows what the window painted; the pictures are kept in the build's
// screenshots/nowplaying for review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/musicview.h"
#include "shipped_frame.h"
#include "media/musicprovider.h"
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
const auto* const g_env = ndx::test::useXvfb("frame_musicview_xvfb_tests");
const std::string kShots = NDX_NOWPLAYING_SHOTS;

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

}  // namespace
