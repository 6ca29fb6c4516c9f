// The own presenter: the scene's geometry, drawing with crop and destination rectangle,
// the hold flag, exclusive mode and back, a lost output surface, snapshots; and the
// presenter in the live graph on the virtual card.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Presenter.h"
#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/gfx/image.h"
#include "plat/media/filters.h"
#include "plat/media/renderers.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom_dispatch.h"
#include "ndx_test.h"
#include "tvctrl_fixture.h"
#include "ndx_ui.h"

namespace {

using plat::HResult;
using plat::RectL;

void EnsureUi() {
    ndx::test::ensureUi();
}

template <class F>
bool PresenterWaitFor(F done, int ms = 8000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 10;
    plat::runUntil(done, o);
    return done();
}

uint32_t PixelRgb(const plat::Image& img, int x, int y) { return img.argbAt(x, y) & 0xFFFFFF; }
bool Near(uint32_t a, uint32_t b, int tol = 4) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)) > tol) return false;
    return true;
}

TEST(PlaneScene, LayoutGivesCornersAndCropGivesTextureCoordinates) {
    CPlaneScene s;
    s.viewportSize[0] = 1920;
    s.viewportSize[1] = 1080;
    s.SetLayout(nullptr, RectL{0, 60, 1920, 1020}, nullptr);
    EXPECT_FLOAT_EQ(s.corners[0], -1.0f);
    EXPECT_NEAR(s.corners[1], 0.8889, 1e-4);
    EXPECT_FLOAT_EQ(s.corners[2], 1.0f);
    EXPECT_NEAR(s.corners[3], -0.8889, 1e-4);
    // Without a crop the texture coordinates stay.
    EXPECT_FLOAT_EQ(s.vertices[3].u, 1.0f);

    RectL crop{10, 5, 20, 0};
    s.SetLayout(nullptr, RectL{0, 60, 1920, 1020}, &crop);
    EXPECT_NEAR(s.vertices[0].u, 0.1, 1e-6);
    EXPECT_NEAR(s.vertices[0].v, 0.05, 1e-6);
    EXPECT_NEAR(s.vertices[3].u, 0.8, 1e-6);
    EXPECT_NEAR(s.vertices[3].v, 1.0, 1e-6);
    // Top-left, bottom-left, top-right, bottom-right.
    EXPECT_EQ(s.vertices[1].x, s.vertices[0].x);
    EXPECT_EQ(s.vertices[2].y, s.vertices[0].y);
}

TEST(PlaneScene, DrawsOnlyAfterInitAndAFailedDrawStillClosesTheScene) {
    EnsureUi();
    CPlaneScene s;
    plat::Image target(64, 48);
    plat::Image frame(8, 8);
    frame.fill(0xFFFF0000);
    EXPECT_EQ(s.DrawScene(&target, &frame), D3DERR_INVALIDCALL);
    EXPECT_EQ(s.DrawScene(nullptr, &frame), plat::E_POINTER);
    ASSERT_EQ(s.Init(&target), plat::S_OK);

    plat::Image empty;
    EXPECT_TRUE(plat::failed(s.DrawScene(&target, &empty)));
    EXPECT_FALSE(s.InScene());
    // The next frame opens a scene again and fills the viewport.
    s.viewportSize[0] = 64;
    s.viewportSize[1] = 48;
    s.SetLayout(&target, RectL{0, 0, 64, 48}, nullptr);
    EXPECT_EQ(s.DrawScene(&target, &frame), plat::S_OK);
    EXPECT_TRUE(Near(PixelRgb(target, 32, 24), 0xFF0000));
}

// A presenter on a window of its own, fed synthetic frames as the renderer would.
class Presenter : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureUi(); }
    void SetUp() override {
        plat::CreateParams cp;
        cp.className = "PresenterTestWindow";
        cp.style = plat::WS_POPUP;
        cp.rect = plat::Rect{0, 0, 320, 240};
        ASSERT_TRUE(window.create(cp));
        ASSERT_EQ(plat::createFilter(plat::CLSID_VideoMixingRenderer9, &renderer), plat::S_OK);
        auto* config = dynamic_cast<plat::VmrFilterConfig*>(renderer.get());
        ASSERT_EQ(config->setRenderingMode(plat::VMRMode_Renderless), plat::S_OK);
        HResult hr = plat::E_FAIL;
        presenter = plat::makeObject<CAllocator>(&hr, window.handle(), false);
        ASSERT_EQ(hr, plat::S_OK);
        ASSERT_EQ(presenter->AdviseNotify(dynamic_cast<plat::RenderlessControl*>(renderer.get())), plat::S_OK);
    }
    void TearDown() override {
        if (presenter) presenter->AdviseNotify(nullptr);
        if (auto* r = dynamic_cast<plat::RenderlessControl*>(renderer.get())) r->setPresenter(nullptr);
    }

    // 64 x 48: the left half red, the right half blue.
    HResult Present(uint32_t left = 0xFF0000, uint32_t right = 0x0000FF) {
        frame.assign(64 * 48 * 4, 0);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                uint32_t c = x < 32 ? left : right;
                uint8_t* p = frame.data() + (size_t(y) * 64 + size_t(x)) * 4;
                p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
            }
        plat::PresentedFrame f;
        f.pixels = frame.data();
        f.width = 64;
        f.height = 48;
        f.stride = 64 * 4;
        return presenter->presentFrame(f);
    }
    // What the video sizing does: the viewport is the window, the picture goes to dest.
    void Layout(RectL dest, RectL crop) {
        std::lock_guard l(presenter->Lock());
        plat::Rect c = plat::Window::fromHandle(presenter->OutputWindow())->clientRect();
        presenter->scene.viewportSize[0] = c.width();
        presenter->scene.viewportSize[1] = c.height();
        presenter->scene.SetLayout(nullptr, dest, &crop);
    }

    plat::Window window;
    plat::Ref<plat::Filter> renderer;
    plat::Ref<CAllocator> presenter;
    std::vector<uint8_t> frame;
};

TEST_F(Presenter, DrawsTheFrameCroppedIntoTheDestinationRectangle) {
    ASSERT_EQ(Present(), plat::S_OK);  // the first frame sizes the surfaces
    // Crop away the right half: only red remains, stretched into the middle of the window.
    Layout(RectL{80, 60, 240, 180}, RectL{0, 0, 50, 0});
    ASSERT_EQ(Present(), plat::S_OK);
    plat::Image out = presenter->PresentedImage();
    ASSERT_EQ(out.width(), 320);
    ASSERT_EQ(out.height(), 240);
    EXPECT_TRUE(Near(PixelRgb(out, 100, 80), 0xFF0000));
    EXPECT_TRUE(Near(PixelRgb(out, 220, 160), 0xFF0000));
    EXPECT_EQ(PixelRgb(out, 40, 120), 0u);   // left of the destination: black
    EXPECT_EQ(PixelRgb(out, 300, 120), 0u);  // right of it
    EXPECT_EQ(PixelRgb(out, 160, 20), 0u);   // above it
    EXPECT_TRUE(presenter->presented);
}

TEST_F(Presenter, BitmapsBlendAtTheirAlphaWithBlackTransparentAndPerName) {
    Layout(RectL{0, 0, 320, 240}, RectL{0, 0, 0, 0});
    ASSERT_EQ(Present(), plat::S_OK);
    // 4 x 4 bitmap: white, with a black column at x 3; placed over red in video space.
    COsdBitmapBits b;
    b.bmWidth = b.bmHeight = 4;
    b.bmWidthBytes = 16;
    b.bmPlanes = 1;
    b.bmBitsPixel = 32;
    b.bits.assign(64, 0xFF);
    for (int y = 0; y < 4; ++y) std::memset(b.bits.data() + y * 16 + 12, 0, 4);
    presenter->SetBitmap("A", RectL{8, 8, 16, 16}, b, 0.5f, 0, nullptr);
    // A bitmap below the alpha test's threshold draws nothing.
    presenter->SetBitmap("Faint", RectL{40, 8, 48, 16}, b, 0.06f, 0, nullptr);
    ASSERT_EQ(Present(), plat::S_OK);
    plat::Image out = presenter->PresentedImage();
    // Video 64 x 48 on a 320 x 240 window: x5. White half over red: (255, 127, 127).
    EXPECT_TRUE(Near(PixelRgb(out, 8 * 5 + 2, 10 * 5), 0xFF7F7F)) << std::hex << PixelRgb(out, 42, 50);
    EXPECT_TRUE(Near(PixelRgb(out, 15 * 5 + 2, 10 * 5), 0xFF0000)) << std::hex << PixelRgb(out, 77, 50);
    EXPECT_TRUE(Near(PixelRgb(out, 41 * 5, 10 * 5), 0x0000FF)) << std::hex << PixelRgb(out, 205, 50);

    // Same name and rectangle: replaced in place; another name stays on its own.
    EXPECT_EQ(presenter->BitmapCount(), 2u);
    presenter->SetBitmap("A", RectL{8, 8, 16, 16}, b, 1.0f, 0, nullptr);
    EXPECT_EQ(presenter->BitmapCount(), 2u);
    presenter->RemoveBitmap("nobody");
    EXPECT_EQ(presenter->BitmapCount(), 2u);
    presenter->RemoveBitmap("A");
    EXPECT_EQ(presenter->BitmapCount(), 1u);
    ASSERT_EQ(presenter->Redraw(true), plat::S_OK);
    EXPECT_TRUE(Near(PixelRgb(presenter->PresentedImage(), 42, 50), 0xFF0000));
}

TEST_F(Presenter, HoldDropsFramesAndAFailedRedrawReleasesIt) {
    Layout(RectL{0, 0, 320, 240}, RectL{0, 0, 0, 0});
    ASSERT_EQ(Present(), plat::S_OK);
    presenter->hold = true;
    EXPECT_EQ(Present(0x00FF00, 0x00FF00), plat::S_OK);
    EXPECT_TRUE(Near(PixelRgb(presenter->PresentedImage(), 10, 10), 0xFF0000));
    presenter->hold = false;

    // The output window goes away: the redraw fails, and the hold flag does not stay set.
    window.destroy();
    EXPECT_TRUE(plat::failed(presenter->Redraw(true)));
    EXPECT_FALSE(presenter->hold);
    // A windowed surface that cannot be remade is reported to the renderer; nothing stays held.
    EXPECT_TRUE(plat::failed(Present()));
    EXPECT_FALSE(presenter->hold);
}

TEST_F(Presenter, ExclusiveModeAndBackKeepThePicture) {
    Layout(RectL{0, 0, 320, 240}, RectL{0, 0, 0, 0});
    ASSERT_EQ(Present(), plat::S_OK);
    presenter->hold = true;
    ASSERT_EQ(presenter->ResetDevice(true, nullptr, true), plat::S_OK);
    presenter->hold = false;
    EXPECT_TRUE(presenter->IsExclusive());
    plat::WindowHandle full = presenter->OutputWindow();
    ASSERT_NE(full, window.handle());
    plat::Size screen = plat::screenSize();
    // The last picture is on the new surface at once; sizing then places it for the screen.
    EXPECT_TRUE(Near(PixelRgb(presenter->PresentedImage(), 10, 10), 0xFF0000));
    Layout(RectL{0, 0, screen.cx, screen.cy}, RectL{0, 0, 0, 0});
    ASSERT_EQ(presenter->Redraw(true), plat::S_OK);
    plat::Image out = presenter->PresentedImage();
    EXPECT_EQ(out.width(), screen.cx);
    EXPECT_EQ(out.height(), screen.cy);
    EXPECT_TRUE(Near(PixelRgb(out, screen.cx / 8, screen.cy / 2), 0xFF0000));
    EXPECT_TRUE(Near(PixelRgb(out, screen.cx * 7 / 8, screen.cy / 2), 0x0000FF));
    // Frames go on to the full-screen surface.
    ASSERT_EQ(Present(0x00FF00, 0x00FF00), plat::S_OK);
    EXPECT_TRUE(Near(PixelRgb(presenter->PresentedImage(), screen.cx / 8, screen.cy / 2), 0x00FF00));

    // Losing the full-screen window: presentation goes on and the surface comes back.
    plat::destroyWindow(full);
    EXPECT_EQ(Present(), plat::S_OK);
    EXPECT_TRUE(PresenterWaitFor([&] { return plat::isWindow(presenter->OutputWindow()); }));
    Present();
    EXPECT_TRUE(Near(PixelRgb(presenter->PresentedImage(), screen.cx / 8, screen.cy / 2), 0xFF0000));

    ASSERT_EQ(presenter->ResetDevice(false, nullptr, true), plat::S_OK);
    EXPECT_FALSE(presenter->IsExclusive());
    EXPECT_EQ(presenter->OutputWindow(), window.handle());
    EXPECT_TRUE(Near(PixelRgb(presenter->PresentedImage(), 10, 10), 0xFF0000));
    Layout(RectL{0, 0, 320, 240}, RectL{0, 0, 0, 0});
    ASSERT_EQ(presenter->Redraw(true), plat::S_OK);
    out = presenter->PresentedImage();
    EXPECT_EQ(out.width(), 320);
    EXPECT_TRUE(Near(PixelRgb(out, 40, 120), 0xFF0000));
    EXPECT_TRUE(Near(PixelRgb(out, 280, 120), 0x0000FF));
}

TEST_F(Presenter, SnapshotWritesTheShownPicture) {
    Layout(RectL{0, 0, 320, 240}, RectL{0, 0, 0, 0});
    ASSERT_EQ(Present(), plat::S_OK);
    std::string file = plat::joinPath(ndx::test::home(), "snap.bmp");
    ASSERT_EQ(presenter->SaveSnapshot(file), plat::S_OK);
    plat::Image img = plat::Image::load(file);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 320);
    EXPECT_TRUE(Near(PixelRgb(img, 40, 120), 0xFF0000));
    EXPECT_TRUE(Near(PixelRgb(img, 280, 120), 0x0000FF));
    EXPECT_FALSE(plat::fileExists(file + ".tmp"));
}

// The presenter in the live graph: renderless mode on the virtual card.
class LivePresenter : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureUi(); }
    void Build(const char* xml) {
        tvtest::UseVirtualCard();
        ASSERT_TRUE(settings.loadXml(xml));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), 0, dom.get()), plat::S_OK);
        ASSERT_TRUE(Tv().m_bInitialized);
    }
    void TearDown() override {
        if (ctrl && Tv().m_pMediaControl) Tv().m_pMediaControl->stop();
    }
    CTVCont& Tv() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }

    plat::xml::Document settings;
    plat::DispatchRef dom;
    plat::DispatchRef ctrl;
};

TEST_F(LivePresenter, RenderlessModeDrawsTheCardsFramesWithCropAndDestination) {
    Build("<TV><UseVMR>1</UseVMR><VMRRenderlessMode>1</VMRRenderlessMode></TV>");
    CTVCont& tv = Tv();
    CAllocator* a = tv.CurrentPresenter();
    ASSERT_TRUE(a);
    EXPECT_FALSE(tv.m_pWindowlessCtrl);
    ASSERT_TRUE(tv.m_pMediaControl->run() >= 0);
    tv.GoCVideo(false);
    // Colour bars: white first, black last, each 1/8 of the width.
    ASSERT_TRUE(PresenterWaitFor([&] {
        plat::Image img = a->PresentedImage();
        return !img.isNull() && Near(PixelRgb(img, 20, 120), 0xFFFFFF) && Near(PixelRgb(img, 300, 120), 0);
    }));
    // Crop the left half away and put the rest into the right half of the window.
    {
        std::lock_guard l(a->Lock());
        RectL crop{50, 0, 0, 0};
        a->scene.SetLayout(nullptr, RectL{160, 0, 320, 240}, &crop);
    }
    // The bars 4-7 (magenta, red, blue, black in the card's order) now fill x 160-319.
    ASSERT_TRUE(PresenterWaitFor([&] {
        plat::Image img = a->PresentedImage();
        return Near(PixelRgb(img, 80, 120), 0) && Near(PixelRgb(img, 180, 120), 0xFF00FF) && Near(PixelRgb(img, 310, 120), 0);
    }));
    EXPECT_TRUE(a->presented);

    // A second set-up keeps the presenter.
    tv.ConfigVMR(tv.m_pVideoFilter.get());
    EXPECT_EQ(tv.CurrentPresenter(), a);
}

// Taking the graph down gives the screen back before the presenter goes.
TEST_F(LivePresenter, TeardownLeavesTheExclusiveScreen) {
    Build("<TV><UseVMR>1</UseVMR><VMRRenderlessMode>1</VMRRenderlessMode><VMRExclusiveMode>1</VMRExclusiveMode></TV>");
    CTVCont& tv = Tv();
    CAllocator* a = tv.CurrentPresenter();
    ASSERT_TRUE(a);
    const plat::Ref<plat::Object> keep = tv.m_pAllocator;
    ASSERT_EQ(a->SwitchMode(true), plat::S_OK);  // as full screen does
    ASSERT_TRUE(a->IsExclusive());
    tv.CleanUp();
    EXPECT_FALSE(tv.m_pAllocator);
    EXPECT_FALSE(a->IsExclusive());
}

TEST_F(LivePresenter, WindowlessModeGetsNoPresenterAndTheRendererKeepsItsSettings) {
    Build("<TV><UseVMR>1</UseVMR><VMRDeinterlaceAlter>5</VMRDeinterlaceAlter><BackColor>0,0,255</BackColor></TV>");
    CTVCont& tv = Tv();
    EXPECT_FALSE(tv.CurrentPresenter());
    ASSERT_TRUE(tv.m_pWindowlessCtrl);
    EXPECT_TRUE(tv.m_pMixerBMP9);
    auto* deint = dynamic_cast<plat::VmrDeinterlaceControl*>(tv.m_pVideoFilter.get());
    auto* mixer = dynamic_cast<plat::VmrMixerControl*>(tv.m_pVideoFilter.get());
    ASSERT_TRUE(deint && mixer);
    uint32_t prefs = 0, back = 0;
    deint->getDeinterlacePrefs(&prefs);
    EXPECT_EQ(prefs, 5u);  // no mode chosen: the preferences apply
    mixer->getBackgroundColor(&back);
    EXPECT_EQ(back, tv.m_crBackColor);
    mixer->getMixingPrefs(&prefs);
    EXPECT_EQ(prefs & 0xFFFu, 0xCu);  // render target default, no filtering
}

TEST(RendererRules, TheBuiltInPictureIsShippedInTheStage) {
    EnsureUi();
    plat::Image img = LoadBuiltinPicture(NDX_STAGE_DIR);
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 269);
    EXPECT_EQ(img.height(), 245);
}

TEST(RendererRules, SurfaceColourMatchGivesTheSurfacesOwnPixel) {
    EnsureUi();
    EXPECT_EQ(SurfaceColorMatch(nullptr, 0), 0);
    plat::Image surface(2, 2);
    surface.setArgb(0, 0, 0xFF123456);
    EXPECT_EQ(SurfaceColorMatch(&surface, -1), 0x123456);
    EXPECT_EQ(SurfaceColorMatch(&surface, 0x0000FF), 0xFF0000);  // red, stored 0x00BBGGRR
    EXPECT_EQ(SurfaceColorMatch(&surface, 0), 0);                // the black key
}

TEST(RendererRules, InterlaceFlagsGiveTheSampleFormat) {
    EXPECT_EQ(InterlaceFlagsToSampleFormat(0), 2);
    EXPECT_EQ(InterlaceFlagsToSampleFormat(1), 4);
    EXPECT_EQ(InterlaceFlagsToSampleFormat(5), 3);
    EXPECT_EQ(InterlaceFlagsToSampleFormat(3), 6);
    EXPECT_EQ(InterlaceFlagsToSampleFormat(7), 5);
}

} // namespace
