// The manual recording popup in the shipped default design as a real window on a private X
// server: what the server shows is the picture the popup and its rows painted (screenshots
// kept for review in the build's "screenshots/manschedule" folder).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/mainframe.h"
#include "frame_fixture.h"
#include "ndx_xvfb.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "records/guidetime.h"
#include "records/guidetime_testing.h"
#include "shelltv/mslist.h"
#include "shelltv/shedlist.h"
#include "store/language.h"
#include "xvfb_fixture.h"

namespace {

// Pinned fonts and screen, before the server and the user interface start.
class Fonts : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("FONTCONFIG_FILE", NDX_FONTS_CONF, 1);
        ::setenv("NDX_SCREEN_SIZE", "1024x768", 1);
    }
};
const auto* const g_fonts = ::testing::AddGlobalTestEnvironment(new Fonts);
const auto* const g_x = ndx::test::useXvfb("shelltv_manschedule_xvfb_tests");

TEST(ManualPopupOnX, ShowsInTheDefaultDesign) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    guidetime_testing::Zone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    guidetime_testing::PinnedNow pin(LocalToGuide({2026, 3, 10, 20, 0}));
    CKetTVPVRApp app;
    app.m_bWindowMode = true;
    app.m_rcFrame = {0, 0, 1024, 768};
    frame_test::TestFrame f;
    f.m_sInstallFolder = NDX_STAGE_DIR;
    f.m_sMainSettingsPath = std::string(NDX_STAGE_DIR) + "/Nuvadex.xml";
    f.m_sDataFolder = plat::joinPath(plat::dataFolder(), "design_data");
    plat::makeFolders(plat::joinPath(f.m_sDataFolder, "Guide"));
    f.m_pLanguage = std::make_unique<CLanguage>();  // texts without their key marks
    f.LoadDesignList();
    ASSERT_TRUE(f.LoadDesign("Default", ""));
    EXPECT_FALSE(FindMSLook().builtIn) << "the default design has the popups' looks";
    for (const char* name : {"Tuner A", "Tuner B"}) {
        auto d = std::make_unique<CCaptureDevice>();
        d->m_sDeviceName = name;
        d->m_bInUse = true;
        f.m_capDevices.Add(std::move(d));
    }
    f.m_arTunerOrder.fill(-1);
    f.m_arTunerOrder[0] = 0;
    f.m_arTunerOrder[1] = 1;
    CChannelTransArray lineup;
    for (const auto& [number, name] : {std::pair{2, "Nuvadex One"}, std::pair{5, "Nuvadex News"}}) {
        auto t = std::make_unique<CChannelTrans>();
        t->m_Channel.m_nNumber = number;
        t->m_Channel.m_sDesc = name;
        t->m_Channel.m_sId = name;
        lineup.push_back(std::move(t));
    }
    f.m_pCurChannels = &lineup;
    ASSERT_TRUE(frame_test::CreateFrameWindow(f, app.m_rcFrame));
    f.show(plat::SW_SHOW);
    {
        CShedListDataProvider shed(&f);
        shed.OnCommand("_scheduled_add_manual_", -1);
        CManSchedule& p = shed.m_ManSchedule;
        ASSERT_TRUE(p.exists());
        ASSERT_TRUE(p.isVisible());
        // The channel row's value and the start an hour later, the start's hour square focused.
        p.m_wndDevice.send(plat::WM_KEYDOWN, plat::VK_DOWN, 0);
        p.m_wndChannel.send(plat::WM_KEYDOWN, plat::VK_RIGHT, 0);
        p.m_wndChannel.send(plat::WM_KEYDOWN, plat::VK_DOWN, 0);
        p.m_wndChannel.send(plat::WM_KEYDOWN, plat::VK_LEFT, 0);
        p.m_wndChannel.send(plat::WM_KEYDOWN, plat::VK_DOWN, 0);
        p.m_wndStart.send(plat::WM_KEYDOWN, plat::VK_RIGHT, 0);
        p.m_wndStart.send(plat::WM_KEYDOWN, plat::VK_DOWN, 0);
        EXPECT_TRUE(p.m_wndStart.hasFocus());
        EXPECT_EQ(p.m_wndEnd.m_nHour, 21);
        xvfbtest::ExpectShown(p, p, NDX_MANSCHEDULE_SHOTS, "manual-popup");
        p.DestroyWindow();
    }
    frame_test::DestroyFrameWindows(f);
}

}  // namespace
