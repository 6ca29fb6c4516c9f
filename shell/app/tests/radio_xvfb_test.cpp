// The saved internet radio stations on a private X server over a frame on the shipped
// default design, and the now-playing window in radio mode: the screen shows what they
// painted; the pictures are kept in the build's screenshots/radio for review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/musicview.h"
#include "app/viewsetup.h"
#include "media/radioprovider.h"
#include "ndx_xvfb.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"
#include "shipped_frame.h"
#include "xvfb_fixture.h"

namespace {

[[maybe_unused]] const bool g_fonts = [] { return ::setenv("FONTCONFIG_FILE", NDX_FONTS_CONF, 0) == 0; }();
const auto* const g_env = ndx::test::useXvfb("frame_radio_xvfb_tests");
const std::string kShots = NDX_RADIO_SHOTS;

TEST(RadioScreens, SavedStations) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    CKetTVPVRApp app;
    app.m_bWindowMode = false;
    app.m_rcFrame = {0, 0, 1024, 768};
    frame_test::TestFrame frame;
    ASSERT_TRUE(frame_test::OpenShippedFrame(frame, app.m_rcFrame, "radio"));
    ASSERT_TRUE(plat::writeFileAtomic(
        plat::joinPath(frame.m_sDataFolder, "ZidOraza.xml"),
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<stations>\r\n"
        "\t<station name=\"Loopback Jazz &amp; Blues\" title=\"Miles - So What\" url=\"http://127.0.0.1:1/a\" "
        "source=\"shoutcast\" bitrate=\"128\" />\r\n"
        "\t<station name=\"Classic Rock 24\" title=\"\" url=\"http://127.0.0.1:1/b\" source=\"shoutcast\" "
        "bitrate=\"192\" />\r\n"
        "\t<station name=\"Talk &apos;n&apos; News\" title=\"\" url=\"http://127.0.0.1:1/c.pls\" source=\"msn\" "
        "bitrate=\"64\" />\r\n"
        "\t<station name=\"Ambient Lounge\" title=\"\" url=\"http://127.0.0.1:1/d\" source=\"shoutcast\" "
        "bitrate=\"96\" />\r\n"
        "</stations>\r\n"));
    frame.InitRadioView();
    auto* radio = dynamic_cast<CRadioProvider*>(frame.m_pRadioProvider.get());
    ASSERT_NE(radio, nullptr);
    ASSERT_EQ(radio->GetDataCount(-1), 4);
    ASSERT_TRUE(frame.m_pViewList);
    frame.m_pViewList->m_nCurIndex = 1;
    frame.m_pViewList->m_nCursorRow = 1;
    // The details beside the list show the row under the cursor.
    ASSERT_TRUE(radio->OnSelChanged(1, -1));
    frame.RepaintAll();
    // The menu and the view's menu bar are windows of their own over the frame, which the
    // frame's picture leaves out.
    std::vector<plat::Rect> menus;
    if (frame.m_pMenuWnd && frame.m_pMenuWnd->exists()) menus.push_back(frame.m_pMenuWnd->rectInParent());
    for (const auto& bar : frame.m_viewMenus)
        if (bar && bar->exists()) menus.push_back(bar->rectInParent());
    xvfbtest::ExpectShown(frame, frame, kShots, "saved-stations", [&](plat::Image& img) {
        plat::Canvas dc(img);
        for (const plat::Rect& menu : menus) dc.fillRect(menu, plat::rgb(0, 0, 0));
    });
    EXPECT_EQ(frame.m_nViewId, 29);

    // The now-playing window in radio mode: the station, the stream title's parts, the bit
    // rate and the buffer's fill, with the play and stop buttons.
    frame.m_pMusicView = std::make_unique<CMusicView>();
    CMusicView& view = *frame.m_pMusicView;
    view.m_pFrame = &frame;
    view.m_bRadio = true;
    view.m_rStation = *radio->m_aSavedView[2];
    view.m_rStation.m_sPosition = "42%";
    ASSERT_TRUE(view.CreateWnd(frame.handle(), {192, 240, 192 + 640, 240 + 360}));
    view.show(plat::SW_SHOWNOACTIVATE);
    xvfbtest::ExpectShown(view, view, kShots, "now-playing");
    EXPECT_EQ(view.m_aButtonCmds, (std::vector<std::string>{"_play_", "_stop_"}));
    view.DestroyWindow();
    frame.m_pMusicView.reset();
    frame.m_pCurProvider = nullptr;
    frame.m_pRadioProvider.reset();
    frame_test::DestroyFrameWindows(frame);
}

}  // namespace
