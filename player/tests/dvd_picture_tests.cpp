// The DVD player window's picture settings on each renderer path of the test disc's graph:
// the stored values applied, the panel's OK saving them, its other end restoring them.
#include <gtest/gtest.h>

#include "dvd_window_fixture.h"
#include "plat/media/picture.h"

namespace {

using namespace dvdtest;

class DVDPicture : public DVDWindow {
protected:
    // The window on a graph built with those profile values, on screen and playing.
    void OpenWith(std::vector<std::pair<const char*, int>> ints, std::vector<std::pair<const char*, const char*>> texts) {
        Prof().deleteSection(kSection);
        for (const auto& [k, v] : ints) Prof().writeInt(kSection, k, v);
        for (const auto& [k, v] : texts) Prof().writeString(kSection, k, v);
        Open();
        w->SetPlayState(true, false);
    }
};

TEST_F(DVDPicture, OverlayMixerPath) {
    OpenWith({{"UseVMR", 0}, {"OVM_Brightness", 1200}, {"OVM_Contrast", 9000}, {"OVM_Sharpness", 7}}, {});
    ASSERT_TRUE(w->m_pMixer);
    auto cc = plat::overlayColourControls(w->m_pMixer);
    ASSERT_TRUE(cc);
    // The stored values go into the mixer.
    w->ApplyPictureSettings();
    plat::DDColorControl c;
    ASSERT_EQ(cc->getOverlaySurfaceColorControls(&c), plat::S_OK);
    EXPECT_EQ(c.brightness, 1200);
    EXPECT_EQ(c.contrast, 9000);
    EXPECT_EQ(c.sharpness, 7);
    // Changed while the panel is open, then its other end: the stored values come back.
    w->ShowProcAmp();
    ASSERT_TRUE(w->m_pProcAmpWnd && w->m_pProcAmpWnd->exists());
    c.flags = plat::DDCOLOR_BRIGHTNESS | plat::DDCOLOR_GAMMA;
    c.brightness = -3000, c.gamma = 40;
    ASSERT_EQ(cc->setOverlaySurfaceColorControls(&c), plat::S_OK);
    w->send(WM_APP_PROCAMPCLOSE, 0, 0);
    EXPECT_FALSE(w->m_pProcAmpWnd);
    cc->getOverlaySurfaceColorControls(&c);
    EXPECT_EQ(c.brightness, 1200);
    EXPECT_EQ(c.gamma, 1);
    // OK: the mixer's values are kept and stored.
    w->ShowProcAmp();
    c.flags = plat::DDCOLOR_BRIGHTNESS | plat::DDCOLOR_HUE;
    c.brightness = -3000, c.hue = 45;
    ASSERT_EQ(cc->setOverlaySurfaceColorControls(&c), plat::S_OK);
    w->send(WM_APP_PROCAMPCLOSE, 1, 0);
    EXPECT_FALSE(w->m_pProcAmpWnd);
    EXPECT_EQ(Prof().getInt(kSection, "OVM_Brightness", 0), -3000);
    EXPECT_EQ(Prof().getInt(kSection, "OVM_Hue", 0), 45);
    EXPECT_EQ(w->m_ColorControl.brightness, -3000);
}

TEST_F(DVDPicture, MixingRenderer9Path) {
    // Values never stored leave the renderer's own: the picture does not go black.
    OpenWith({}, {});
    ASSERT_TRUE(w->m_bVMR9 && w->m_pVideo);
    w->ApplyPictureSettings();
    plat::VMR9ProcAmpControl first;
    ASSERT_EQ(plat::vmrProcAmp9(w->m_pVideo)->getProcAmpControl(0, &first), plat::S_OK);
    EXPECT_NEAR(first.contrast, 1, 0.01);
    EXPECT_NEAR(first.saturation, 1, 0.01);
    Close();
    OpenWith({}, {{"VMR_Brightness", "12.5"}, {"VMR_Contrast", "1.25"}});
    w->LoadPictureSettings();
    ASSERT_TRUE(w->m_bVMR9 && w->m_pVideo);
    auto pa = plat::vmrProcAmp9(w->m_pVideo);
    ASSERT_TRUE(pa);
    w->ApplyPictureSettings();
    plat::VMR9ProcAmpControl c;
    ASSERT_EQ(pa->getProcAmpControl(0, &c), plat::S_OK);
    EXPECT_NEAR(c.brightness, 12.5, 0.01);
    EXPECT_NEAR(c.contrast, 1.25, 0.01);
    // OK stores each value as "%f": six decimals.
    w->ShowProcAmp();
    ASSERT_TRUE(w->m_pProcAmpWnd);
    c.flags = plat::ProcAmpControl9_Mask;
    c.brightness = 7.1234567f, c.hue = -20;
    ASSERT_EQ(pa->setProcAmpControl(0, &c), plat::S_OK);
    plat::VMR9ProcAmpControl now;
    pa->getProcAmpControl(0, &now);
    w->send(WM_APP_PROCAMPCLOSE, 1, 0);
    EXPECT_EQ(Prof().getString(kSection, "VMR_Brightness", ""), plat::strprintf("%f", double(now.brightness)));
    EXPECT_EQ(Prof().getString(kSection, "VMR_Hue", ""), plat::strprintf("%f", double(now.hue)));
    EXPECT_EQ(w->m_ProcAmp.brightness, now.brightness);
    // Another end puts the stored values back.
    w->ShowProcAmp();
    c.brightness = -50;
    pa->setProcAmpControl(0, &c);
    w->send(WM_APP_PROCAMPCLOSE, 0, 0);
    pa->getProcAmpControl(0, &c);
    EXPECT_NEAR(c.brightness, now.brightness, 0.01);
    // UseVMR without the mixing renderer 9: no panel, nothing applied.
    w->m_bVMR9 = false;
    w->ShowProcAmp();
    EXPECT_FALSE(w->m_pProcAmpWnd);
    EXPECT_EQ(w->ApplyPictureSettings(), 0);
}

TEST_F(DVDPicture, EnhancedRendererPath) {
    OpenWith({{"UseEVP", 1}, {"EVP_Brightness", plat::toFixed16(20)}, {"EVP_Saturation", plat::toFixed16(1.5)}}, {});
    ASSERT_TRUE(w->m_pVideo && w->m_pEVPVideo);
    auto vp = plat::videoProcessor(w->m_pVideo);
    ASSERT_TRUE(vp);
    EXPECT_EQ(w->ApplyPictureSettings(), plat::S_OK);
    plat::DXVA2ProcAmpValues v;
    ASSERT_EQ(vp->getProcAmpValues(0xF, &v), plat::S_OK);
    EXPECT_NEAR(plat::fromFixed16(v.brightness), 20, 0.5);
    EXPECT_NEAR(plat::fromFixed16(v.saturation), 1.5, 0.02);
    // OK stores the raw fixed-point words; the members keep what they had.
    w->ShowProcAmp();
    ASSERT_TRUE(w->m_pProcAmpWnd);
    v.brightness = plat::toFixed16(-10);
    ASSERT_EQ(vp->setProcAmpValues(plat::DXVA2_ProcAmp_Brightness, &v), plat::S_OK);
    plat::DXVA2ProcAmpValues now;
    vp->getProcAmpValues(0xF, &now);
    w->send(WM_APP_PROCAMPCLOSE, 1, 0);
    EXPECT_EQ(Prof().getInt(kSection, "EVP_Brightness", 0), now.brightness);
    EXPECT_EQ(w->m_EVPProcAmp[0], plat::toFixed16(20));
}

} // namespace
