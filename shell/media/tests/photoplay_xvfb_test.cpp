// The slide show on a private X server, full screen: a photo fitted with its title shown,
// then zoomed in. Each time the screen shows what the window painted; the pictures are kept
// in the build's screenshots/slideshow for review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "media/photoplay.h"
#include "media/photoprovider.h"
#include "ndx_test.h"
#include "ndx_xvfb.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "xvfb_fixture.h"

namespace {

[[maybe_unused]] const bool g_fonts = [] { return ::setenv("FONTCONFIG_FILE", NDX_FONTS_CONF, 0) == 0; }();
const auto* const g_env = ndx::test::useXvfb("shellphotoplay_xvfb_tests");
const std::string kShots = NDX_SLIDESHOW_SHOTS;

// A 16:9 "photo": an evening sky, a sun and a dark shore, as a JPEG.
std::string MakePhoto(const std::string& path) {
    plat::Image img(1600, 900);
    {
        plat::Canvas c(img);
        c.gradientFill({0, 0, 1600, 600}, plat::rgb(40, 60, 140), plat::rgb(250, 150, 80), true);
        c.gradientFill({0, 600, 1600, 900}, plat::rgb(30, 50, 90), plat::rgb(10, 20, 40), true);
        c.setPen(plat::Pen::none());
        c.setBrush(plat::Brush::solid(plat::rgb(255, 220, 120)));
        c.ellipse({1000, 420, 1240, 660});
        c.setBrush(plat::Brush::solid(plat::rgb(20, 25, 30)));
        c.polygon({{0, 700}, {300, 560}, {620, 640}, {900, 600}, {1600, 720}, {1600, 900}, {0, 900}});
    }
    plat::makeFolders(plat::parentPath(path));
    return img.save(path, "JPEG", 90) ? path : std::string();
}

TEST(SlideShowScreens, FittedWithTitleAndZoomed) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    plat::Profile& p = plat::appProfile();
    p.writeInt("Settings", "UseFade", 0);
    p.writeString("Photos", "BackColor", "24,24,40");
    p.writeInt("Photos", "RundomPos", 0);
    const std::string photo = MakePhoto(plat::joinPath(ndx::test::home(), "photos/Harbour at dusk.jpg"));
    ASSERT_FALSE(photo.empty());
    CPhotoDataProvider provider;
    auto rec = std::make_unique<CPhotoFileRec>();
    rec->m_sPath = photo;
    rec->m_sTitle = "Harbour at dusk.jpg";
    provider.m_arPhotos.push_back(std::move(rec));
    CPhotoPlay show;
    show.m_pProvider = &provider;
    const plat::Size screen = plat::screenSize();
    ASSERT_TRUE(show.Create(plat::kNoWindow, {0, 0, screen.cx, screen.cy}));
    show.StartShow(0, false, false);
    show.m_bShowInfo = 1;
    show.setFocus();
    xvfbtest::ExpectShown(show, show, kShots, "fitted-title");
    EXPECT_EQ(show.m_nPicWidth, 1600);
    // Zoomed twice with the + key.
    show.m_bShowInfo = 0;
    show.send(plat::WM_KEYDOWN, plat::VK_ADD, 0);
    show.send(plat::WM_KEYDOWN, plat::VK_ADD, 0);
    EXPECT_NEAR(show.m_dZoom, 1.44, 1e-9);
    xvfbtest::ExpectShown(show, show, kShots, "zoomed");
    show.destroy();
}

}  // namespace
