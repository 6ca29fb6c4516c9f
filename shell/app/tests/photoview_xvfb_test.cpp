// The photo view on a private X server over a frame on the shipped default design: a
// catalogue of albums and photos as the photos view set-up opens it (album pictures on the
// design's folder picture), then one album entered. Each time the screen shows what the list
// window painted; the pictures, and the whole view as the screen shows it, are kept in the
// build's screenshots/photos for review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "media/photoprovider.h"
#include "ndx_xvfb.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/image.h"
#include "plat/gfx/qt.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "shipped_frame.h"
#include "store/catalogs.h"
#include "xvfb_fixture.h"

namespace {

[[maybe_unused]] const bool g_fonts = [] { return ::setenv("FONTCONFIG_FILE", NDX_FONTS_CONF, 0) == 0; }();
const auto* const g_env = ndx::test::useXvfb("frame_photoview_xvfb_tests");
const std::string kShots = NDX_PHOTO_SHOTS;

// The list window on the screen shows what it painted; then the whole view as the screen
// shows it is kept as name-view.png.
void ExpectListShown(CMainFrame& frame, const std::string& name) {
    xvfbtest::ExpectShown(*frame.m_pViewList, *frame.m_pViewList, kShots, name);
    const plat::Image view = plat::fromQImage(ndx::test::screenShot(frame.widget()));
    ASSERT_FALSE(view.isNull());
    EXPECT_TRUE(view.save(ndx::test::shotPath(kShots, name + "-view.png"), "PNG"));
}

// A landscape of w x h: a sky from top to horizon, ground below, a sun and a hill, in the
// colours given; written in the format of the file's extension.
bool WriteScene(const std::string& path, int w, int h, plat::Color skyTop, plat::Color skyLow, plat::Color ground,
                plat::Color sun) {
    plat::Image img(w, h);
    {
        plat::Canvas c(img);
        c.gradientFill({0, 0, w, h * 2 / 3}, skyTop, skyLow, true);
        c.fillRect({0, h * 2 / 3, w, h}, ground);
        c.setAntialias(true);
        c.setPen(plat::Pen::none());
        c.setBrush(plat::Brush::solid(sun));
        c.ellipse({w * 6 / 10, h / 8, w * 6 / 10 + h / 4, h / 8 + h / 4});
        c.setBrush(plat::Brush::solid(plat::rgb(40, 90, 60)));
        c.ellipse({-w / 4, h / 2, w / 2, h + h / 3});
    }
    if (!plat::makeFolders(plat::parentPath(path))) return false;
    const std::string ext = plat::toLower(plat::fileExtension(path));
    return img.save(path, ext == ".png" ? "PNG" : ext == ".bmp" ? "BMP" : "JPEG", 92);
}

TEST(PhotoViewScreens, AlbumsAndAnAlbumsPhotos) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    CKetTVPVRApp app;
    app.m_bWindowMode = false;
    app.m_rcFrame = {0, 0, 1024, 768};
    app.m_rcFullScreen = app.m_rcFrame;
    frame_test::TestFrame frame;
    ASSERT_TRUE(frame_test::OpenShippedFrame(frame, app.m_rcFrame, "photoview"));
    plat::appProfile().deleteEntry("Photos", "InitView");

    // Four albums and two loose photos in the catalogue "Family".
    const std::string root = plat::joinPath(frame.m_sDataFolder, "Pictures");
    plat::removeTree(root);
    struct Scene {
        const char* file;
        plat::Color top, low, ground, sun;
    } scenes[] = {
        {"Beach/01 Morning.jpg", plat::rgb(60, 120, 220), plat::rgb(180, 220, 250), plat::rgb(230, 210, 150), plat::rgb(255, 230, 120)},
        {"Beach/02 Waves.png", plat::rgb(40, 100, 200), plat::rgb(150, 200, 240), plat::rgb(40, 130, 180), plat::rgb(255, 255, 255)},
        {"Beach/03 Noon.jpg", plat::rgb(20, 90, 210), plat::rgb(120, 190, 250), plat::rgb(240, 220, 160), plat::rgb(255, 250, 200)},
        {"Beach/04 Dusk.bmp", plat::rgb(70, 40, 120), plat::rgb(250, 140, 80), plat::rgb(90, 70, 60), plat::rgb(255, 120, 60)},
        {"Beach/05 Night.jpg", plat::rgb(10, 10, 40), plat::rgb(30, 40, 90), plat::rgb(20, 30, 40), plat::rgb(230, 230, 210)},
        {"Mountains/Ridge.jpg", plat::rgb(90, 140, 200), plat::rgb(200, 220, 240), plat::rgb(110, 110, 120), plat::rgb(250, 250, 250)},
        {"Mountains/Lake.png", plat::rgb(100, 160, 220), plat::rgb(210, 230, 250), plat::rgb(50, 110, 160), plat::rgb(255, 240, 170)},
        {"Mountains/Snow.jpg", plat::rgb(150, 180, 220), plat::rgb(240, 240, 250), plat::rgb(245, 245, 250), plat::rgb(255, 255, 230)},
        {"Garden/Roses.jpg", plat::rgb(120, 170, 230), plat::rgb(220, 235, 250), plat::rgb(60, 140, 60), plat::rgb(230, 40, 60)},
        {"Garden/Tulips.png", plat::rgb(110, 160, 220), plat::rgb(200, 225, 250), plat::rgb(70, 150, 70), plat::rgb(250, 200, 40)},
        {"City at Night/Bridge.jpg", plat::rgb(5, 5, 25), plat::rgb(40, 30, 80), plat::rgb(30, 30, 40), plat::rgb(255, 210, 90)},
        {"City at Night/Square.jpg", plat::rgb(10, 10, 30), plat::rgb(60, 40, 90), plat::rgb(50, 40, 50), plat::rgb(255, 160, 60)},
        {"City at Night/Tower.png", plat::rgb(0, 0, 20), plat::rgb(20, 30, 70), plat::rgb(20, 20, 30), plat::rgb(200, 220, 255)},
        {"Sunset.jpg", plat::rgb(80, 40, 110), plat::rgb(250, 160, 70), plat::rgb(60, 40, 40), plat::rgb(255, 110, 40)},
        {"Portrait.png", plat::rgb(200, 190, 170), plat::rgb(230, 220, 200), plat::rgb(120, 90, 70), plat::rgb(240, 200, 170)},
    };
    for (const Scene& s : scenes) {
        const bool tall = std::string(s.file) == "Portrait.png";
        ASSERT_TRUE(WriteScene(plat::joinPath(root, s.file), tall ? 600 : 960, tall ? 800 : 640, s.top, s.low, s.ground,
                               s.sun))
            << s.file;
    }
    CCatModules modules;
    auto photos = std::make_unique<CCatModule>();
    photos->m_nModule = CCatModule::modPhotos;
    CCatRec cat;
    cat.m_sName = "Family";
    cat.m_sPath = root;
    photos->m_arCatalogs.push_back(cat);
    modules.push_back(std::move(photos));
    ASSERT_TRUE(SaveCatalogs(modules, frame.m_sDataFolder));
    ASSERT_TRUE(frame.m_catalogs.Load(frame.m_sDataFolder));
    frame.m_nPhotosCatIndex = -1;

    // The photos view as its command opens it.
    frame.InitPhotosView();
    auto* p = dynamic_cast<CPhotoDataProvider*>(frame.m_pPhotoProvider.get());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(frame.m_nViewId, 20);
    EXPECT_EQ(p->m_sCatName, "Family");
    EXPECT_EQ(frame.m_nPhotosCatIndex, 0);
    std::vector<std::string> titles;
    for (const auto& r : p->m_arPhotos) titles.push_back(r->m_sTitle);
    EXPECT_EQ(titles, (std::vector<std::string>{"Beach", "City at Night", "Garden", "Mountains", "Portrait.png",
                                                "Sunset.jpg"}));
    // Each album's picture: the shipped folder picture with its first photos on it.
    const std::string folderPng = plat::joinPath(frame.GetDesignFolder(false), "images/folder.png");
    ASSERT_TRUE(plat::fileExists(folderPng)) << folderPng;
    for (int i = 0; i < 4; ++i) {
        const auto& album = p->m_arPhotos[static_cast<size_t>(i)];
        ASSERT_NE(album->m_pPicture, nullptr) << album->m_sTitle;
        EXPECT_EQ(album->m_pPicture->width(), 200);
        EXPECT_EQ(album->m_pPicture->argbAt(20, 150) >> 24, 0xFFu) << album->m_sTitle;  // the folder's front
        EXPECT_EQ(album->m_pPicture->argbAt(2, 2) >> 24, 0u) << album->m_sTitle;        // beside the folder
    }
    ASSERT_TRUE(frame.m_pViewList && frame.m_pViewList->exists());
    ExpectListShown(frame, "albums");

    // Into the album "Beach": its five photos with their thumbnails.
    p->MoveCursor(0);
    EXPECT_TRUE(p->OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(p->m_sTitleTrail, "Beach");
    EXPECT_EQ(p->m_arPhotos.size(), 5u);
    p->MoveCursor(3);
    p->OnSelChanged(3, -1);
    frame.invalidate();
    frame.update();
    ExpectListShown(frame, "album-beach");
    // The rows shown made their thumbnails as they were painted.
    EXPECT_EQ(p->m_arPhotos[0]->m_bPictureTried, 1);
    ASSERT_NE(p->m_arPhotos[0]->m_pPicture, nullptr);
    EXPECT_EQ(p->m_arPhotos[0]->m_pPicture->width(), 250);

    frame.m_pCurProvider = nullptr;
    frame.m_pViewList.reset();
    frame.SetSelectedRecord(nullptr);
    frame.m_pPhotoProvider.reset();
    frame_test::DestroyFrameWindows(frame);
}

}  // namespace
