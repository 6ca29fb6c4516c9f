// The shared presenter and its plane scene: geometry and crop tables, drawing order and the
// alpha test, the windowless answers, on-screen bitmaps from pictures with alpha and colour
// key, removal redrawing a still picture, snapshots, and a reviewed reference picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "ndx_test.h"
#include "plat/base/testclock.h"
#include "plat/gfx/image.h"
#include "plat/media/filters.h"
#include "plat/media/renderers.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "video/Presenter.h"
#include "ndx_ui.h"

namespace {

using plat::HResult;
using plat::RectL;

void EnsureUi() {
    ndx::test::ensureUi();
}

uint32_t Rgb(const plat::Image& img, int x, int y) { return img.argbAt(x, y) & 0xFFFFFF; }
bool Near(uint32_t a, uint32_t b, int tol = 4) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF)) > tol) return false;
    return true;
}

// ---- the scene ----

struct TexCase {
    const char* what;
    float uMax, vMax;      // 0: SetSrcFraction is not called
    RectL crop;
    float u0, v0, u1, v1;  // top-left and bottom-right texture coordinates
};

TEST(PlaneScene, CropAndTextureFractionTable) {
    const TexCase cases[] = {
        {"left and top crop alone", 0, 0, {10, 5, 0, 0}, 0.1f, 0.05f, 1.0f, 1.0f},
        {"symmetric crop", 0, 0, {10, 5, 10, 5}, 0.1f, 0.05f, 0.9f, 0.95f},
        // Every side counts (the right and bottom values too).
        {"four different sides", 0, 0, {10, 5, 30, 40}, 0.1f, 0.05f, 0.7f, 0.6f},
        // 720 x 480 surfaces raised to 1024 x 512: the crop counts in the whole texture.
        {"after a texture fraction", 0.703125f, 0.9375f, {10, 5, 10, 5}, 0.1f, 0.05f, 0.603125f, 0.8875f},
        {"no crop", 0, 0, {0, 0, 0, 0}, 0, 0, 1, 1},
    };
    for (const TexCase& c : cases) {
        SCOPED_TRACE(c.what);
        CPlaneScene s;
        if (c.uMax > 0) s.SetSrcFraction(c.uMax, c.vMax);
        s.SetLayout(nullptr, RectL{0, 0, 720, 480}, &c.crop);
        EXPECT_NEAR(s.vertices[0].u, c.u0, 1e-6);
        EXPECT_NEAR(s.vertices[0].v, c.v0, 1e-6);
        EXPECT_NEAR(s.vertices[3].u, c.u1, 1e-6);
        EXPECT_NEAR(s.vertices[3].v, c.v1, 1e-6);
        // Top-left, bottom-left, top-right, bottom-right.
        EXPECT_EQ(s.vertices[1].u, s.vertices[0].u);
        EXPECT_EQ(s.vertices[1].v, s.vertices[3].v);
        EXPECT_EQ(s.vertices[2].u, s.vertices[3].u);
        EXPECT_EQ(s.vertices[2].v, s.vertices[0].v);
    }
}

TEST(PlaneScene, WholeTargetCornersAndTextureFractionLeavesPositions) {
    CPlaneScene s;
    s.SetLayout(nullptr, RectL{0, 0, 720, 480}, nullptr);
    EXPECT_FLOAT_EQ(s.corners[0], -1.0f);
    EXPECT_FLOAT_EQ(s.corners[1], 1.0f);
    EXPECT_FLOAT_EQ(s.corners[2], 1.0f);
    EXPECT_FLOAT_EQ(s.corners[3], -1.0f);

    RectL crop{10, 5, 10, 5};
    s.SetLayout(nullptr, RectL{0, 120, 720, 360}, &crop);
    const float x0 = s.vertices[0].x, y0 = s.vertices[0].y;
    s.SetSrcFraction(0.703125f, 0.9375f);
    // The fraction rewrites the texture coordinates only; the earlier crop is gone.
    EXPECT_EQ(s.vertices[0].x, x0);
    EXPECT_EQ(s.vertices[0].y, y0);
    EXPECT_FLOAT_EQ(s.vertices[0].u, 0);
    EXPECT_FLOAT_EQ(s.vertices[1].v, 0.9375f);
    EXPECT_FLOAT_EQ(s.vertices[2].u, 0.703125f);
    EXPECT_FLOAT_EQ(s.vertices[3].v, 0.9375f);
    // Without a crop the coordinates stay until a call with a crop comes.
    s.SetLayout(nullptr, RectL{0, 0, 720, 480}, nullptr);
    EXPECT_FLOAT_EQ(s.vertices[3].u, 0.703125f);
    EXPECT_FLOAT_EQ(s.vertices[3].v, 0.9375f);
}

TEST(PlaneScene, DrawSceneFailuresAndTheAlphaTest) {
    EnsureUi();
    CPlaneScene s;
    plat::Image target(32, 16);
    target.fill(0xFF00FF00);
    plat::Image frame(8, 8);
    frame.fill(0xFFFF0000);
    // Without its store the scene refuses and clears nothing.
    EXPECT_EQ(s.DrawScene(&target, &frame), D3DERR_INVALIDCALL);
    EXPECT_EQ(Rgb(target, 3, 3), 0x00FF00u);
    EXPECT_EQ(s.DrawScene(nullptr, &frame), plat::E_POINTER);
    EXPECT_EQ(s.DrawBitmaps(nullptr), plat::E_POINTER);
    ASSERT_EQ(s.Init(&target), plat::S_OK);
    // Without a texture the target is cleared first.
    EXPECT_EQ(s.DrawScene(&target, nullptr), plat::E_POINTER);
    EXPECT_EQ(Rgb(target, 3, 3), 0u);
    EXPECT_FALSE(s.InScene());

    // Two bitmaps over the left and right half: alpha 16 is discarded, 17 blends; a third
    // entry without a texture is skipped.
    s.viewportSize[0] = 32;
    s.viewportSize[1] = 16;
    s.SetLayout(&target, RectL{0, 0, 32, 16}, nullptr);
    auto entry = [](uint32_t argb, float x0, float x1) {
        COsdBitmap b;
        b.texture = plat::Image(4, 4);
        b.texture.fill(argb);
        b.hasVertices = true;
        b.vertices[0] = {x0, 1, 0, 0xFFFFFFFF, 0, 0};
        b.vertices[1] = {x0, -1, 0, 0xFFFFFFFF, 0, 1};
        b.vertices[2] = {x1, 1, 0, 0xFFFFFFFF, 1, 0};
        b.vertices[3] = {x1, -1, 0, 0xFFFFFFFF, 1, 1};
        return b;
    };
    COsdBitmap at16 = entry(0x10FFFFFF, -1, 0), at17 = entry(0x11FFFFFF, 0, 1), empty = entry(0xFFFFFFFF, -1, 1);
    empty.texture = plat::Image();
    s.bitmaps = {&at16, &at17, &empty};
    ASSERT_EQ(s.DrawScene(&target, &frame), plat::S_OK);
    EXPECT_EQ(Rgb(target, 4, 8), 0xFF0000u);  // alpha 16: the red video alone
    const uint32_t blended = Rgb(target, 24, 8);
    EXPECT_NE(blended, 0xFF0000u);  // alpha 17: white over red
    EXPECT_TRUE(Near(blended, 0xFF1111, 3)) << std::hex << blended;
    s.bitmaps.clear();
}

// ---- the presenter ----

class Presenter : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureUi(); }
    void SetUp() override {
        plat::CreateParams cp;
        cp.className = "VideoPresenterTest";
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
        const std::string clock = ndx::test::home() + "/clock";
        ASSERT_TRUE(plat::startTestClock(clock, 1'000'000));
    }
    void TearDown() override {
        if (presenter) presenter->AdviseNotify(nullptr);
        if (auto* r = dynamic_cast<plat::RenderlessControl*>(renderer.get())) r->setPresenter(nullptr);
    }

    // 64 x 48: the left half red, the right half blue, laid over the whole window.
    HResult Present() {
        frame.assign(64 * 48 * 4, 0);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                uint32_t c = x < 32 ? 0xFF0000 : 0x0000FF;
                uint8_t* p = frame.data() + (size_t(y) * 64 + size_t(x)) * 4;
                p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
            }
        plat::PresentedFrame f;
        f.pixels = frame.data();
        f.width = 64;
        f.height = 48;
        f.stride = 64 * 4;
        {
            std::lock_guard l(presenter->Lock());
            presenter->scene.SetLayout(nullptr, RectL{0, 0, 320, 240}, nullptr);
        }
        return presenter->presentFrame(f);
    }
    // A 20 x 10 picture: white with a key-coloured (magenta) left half.
    static plat::Image Picture() {
        plat::Image p(20, 10);
        p.fill(0xFFFFFFFF);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) p.setArgb(x, y, 0xFFFF00FF);
        return p;
    }
    static constexpr uint32_t kMagentaKey = 0xFF00FF;  // 0x00BBGGRR

    plat::Window window;
    plat::Ref<plat::Filter> renderer;
    plat::Ref<CAllocator> presenter;
    std::vector<uint8_t> frame;
};

TEST(PresenterConstruction, NotAWindowGivesInvalidArgAndNoDevice) {
    EnsureUi();
    HResult hr = plat::S_OK;
    auto p = plat::makeObject<CAllocator>(&hr, plat::WindowHandle(0x7FFFFFF0), false);
    EXPECT_EQ(hr, plat::E_INVALIDARG);
    EXPECT_EQ(p->StartPresenting(), plat::E_FAIL);
}

TEST_F(Presenter, WindowlessAnswers) {
    int32_t w = 0, h = 0, aw = 0, ah = 0;
    EXPECT_EQ(presenter->GetNativeVideoSize(&w, &h, &aw, &ah), plat::S_OK);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 480);
    EXPECT_EQ(aw, 4);
    EXPECT_EQ(ah, 3);
    ASSERT_EQ(Present(), plat::S_OK);
    EXPECT_EQ(presenter->GetNativeVideoSize(&w, nullptr, &aw, nullptr), plat::S_OK);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(aw, 4);

    plat::RectL src, dst;
    EXPECT_EQ(presenter->GetVideoPosition(&src, &dst), plat::S_OK);
    EXPECT_EQ(src, (RectL{0, 0, 64, 48}));
    const plat::Rect wr = window.windowRect();
    EXPECT_EQ(dst, (RectL{wr.left, wr.top, wr.left + 320, wr.top + 240}));
    int32_t mode = -1;
    EXPECT_EQ(presenter->GetAspectRatioMode(&mode), plat::S_OK);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(presenter->GetMinIdealVideoSize(&w, &h), plat::E_NOTIMPL);
    EXPECT_EQ(presenter->GetMaxIdealVideoSize(&w, &h), plat::E_NOTIMPL);
    EXPECT_EQ(presenter->SetVideoPosition(&src, &dst), plat::E_NOTIMPL);
    EXPECT_EQ(presenter->SetAspectRatioMode(1), plat::E_NOTIMPL);
    EXPECT_EQ(presenter->RepaintVideo(window.handle()), plat::E_NOTIMPL);
    EXPECT_EQ(presenter->DisplayModeChanged(), plat::E_NOTIMPL);
    EXPECT_EQ(presenter->SetBorderColor(0), plat::E_NOTIMPL);
}

TEST_F(Presenter, PictureBitmapsKeyAlphaNamesAndPlaces) {
    ASSERT_EQ(Present(), plat::S_OK);
    // Placed in back-buffer pixels (the window is 320 x 240).
    presenter->SetBitmap("Menu", RectL{100, 100, 140, 120}, Picture(), 1.0f, kMagentaKey);
    presenter->SetBitmap("menu", RectL{200, 100, 240, 120}, Picture(), 0.05f, kMagentaKey);
    EXPECT_EQ(presenter->BitmapCount(), 2u);  // names differ in case: two bitmaps
    ASSERT_EQ(Present(), plat::S_OK);
    plat::Image out = presenter->PresentedImage();
    EXPECT_EQ(Rgb(out, 105, 110), 0xFF0000u);  // key colour: the red video shows through
    EXPECT_TRUE(Near(Rgb(out, 130, 110), 0xFFFFFF));
    EXPECT_EQ(Rgb(out, 230, 110), 0x0000FFu);  // alpha 0.05 is below the alpha test

    // The same name and rectangle replaces the pixels in place; another rectangle moves it.
    const CSceneVertex before = presenter->scene.bitmaps[0]->vertices[0];
    presenter->SetBitmap("Menu", RectL{100, 100, 140, 120}, Picture(), 1.0f, 0);
    EXPECT_EQ(presenter->BitmapCount(), 2u);
    EXPECT_EQ(presenter->scene.bitmaps[0]->vertices[0].x, before.x);
    presenter->SetBitmap("Menu", RectL{0, 0, 40, 20}, Picture(), 1.0f, 0);
    EXPECT_FLOAT_EQ(presenter->scene.bitmaps[0]->vertices[0].x, -1.0f);
    EXPECT_FLOAT_EQ(presenter->scene.bitmaps[0]->vertices[0].y, 1.0f);
    EXPECT_EQ(presenter->scene.bitmaps[0]->name, "Menu");
}

// A bitmap renewed at the same size is written into the texture it has: no new buffer, while
// a copy of the earlier texture keeps its pixels. The key, the alpha and the alpha test are
// applied as the pixels are written; a picture's own alpha gives way to the bitmap's.
TEST_F(Presenter, RenewedBitmapsAreWrittenIntoTheirTexture) {
    ASSERT_EQ(Present(), plat::S_OK);
    const RectL at{100, 100, 140, 120};
    presenter->SetBitmap("Menu", at, Picture(), 1.0f, kMagentaKey);
    ASSERT_EQ(presenter->BitmapCount(), 1u);
    COsdBitmap& b = *presenter->scene.bitmaps[0];
    EXPECT_EQ(b.texture.argbAt(2, 2), 0u);  // key colour: fully transparent
    EXPECT_EQ(b.texture.argbAt(15, 2), 0xFFFFFFFFu);
    EXPECT_EQ(b.alphaTested, b.texture.serial());
    const plat::Image earlier = b.texture;  // shares the pixels

    plat::Image green(20, 10);
    green.fill(0xFF00C000);
    green.setArgb(0, 0, plat::argb(128, 255, 0, 0));  // a pixel with alpha of its own
    presenter->SetBitmap("Menu", at, green, 0.5f, kMagentaKey);
    EXPECT_EQ(presenter->BitmapCount(), 1u);
    EXPECT_EQ(earlier.argbAt(15, 2), 0xFFFFFFFFu);
    EXPECT_EQ(earlier.argbAt(2, 2), 0u);
    const plat::Argb half = b.texture.argbAt(15, 2);
    EXPECT_EQ(half >> 24, 127u);
    EXPECT_TRUE(Near(half & 0xFFFFFF, 0x00C000, 2)) << std::hex << half;
    const plat::Argb own = b.texture.argbAt(0, 0);
    EXPECT_EQ(own >> 24, 127u);
    EXPECT_TRUE(Near(own & 0xFFFFFF, 0xFF0000, 2)) << std::hex << own;
    EXPECT_EQ(b.alphaTested, b.texture.serial());

    // Nothing else shares it now: the next picture lands in the same buffer.
    const plat::Argb* buffer = std::as_const(b.texture).premultipliedRow(0);
    presenter->SetBitmap("Menu", at, Picture(), 1.0f, kMagentaKey);
    EXPECT_EQ(std::as_const(b.texture).premultipliedRow(0), buffer);
    EXPECT_EQ(b.texture.argbAt(15, 2), 0xFFFFFFFFu);
    EXPECT_EQ(b.texture.argbAt(2, 2), 0u);
    // Below the alpha test every texel is transparent already.
    presenter->SetBitmap("Menu", at, Picture(), 0.05f, kMagentaKey);
    EXPECT_EQ(std::as_const(b.texture).premultipliedRow(0), buffer);
    EXPECT_EQ(b.texture.argbAt(15, 2), 0u);
    // Another size gets a texture of that size.
    plat::Image wide(30, 10);
    wide.fill(0xFFFFFFFF);
    presenter->SetBitmap("Menu", at, wide, 1.0f, kMagentaKey);
    EXPECT_EQ(b.texture.width(), 30);
    EXPECT_EQ(b.texture.argbAt(29, 9), 0xFFFFFFFFu);

    // Bitmap blocks (32-bit rows, black keyed) are written in place the same way.
    COsdBitmapBits bits;
    bits.bmWidth = 4;
    bits.bmHeight = 2;
    bits.bmWidthBytes = 16;
    bits.bmPlanes = 1;
    bits.bmBitsPixel = 32;
    bits.bits.assign(32, 0xFF);
    std::memset(bits.bits.data(), 0, 4);  // the first pixel black
    presenter->SetBitmap("Block", RectL{0, 0, 4, 2}, bits, 1.0f, 0, nullptr);
    COsdBitmap& k = *presenter->scene.bitmaps[1];
    const plat::Argb* kept = std::as_const(k.texture).premultipliedRow(0);
    EXPECT_EQ(k.texture.argbAt(0, 0), 0u);
    EXPECT_EQ(k.texture.argbAt(1, 0), 0xFFFFFFFFu);
    bits.bits.assign(32, 0x40);
    presenter->SetBitmap("Block", RectL{0, 0, 4, 2}, bits, 1.0f, 0, nullptr);
    EXPECT_EQ(std::as_const(k.texture).premultipliedRow(0), kept);
    EXPECT_EQ(k.texture.argbAt(0, 0), 0xFF404040u);
    EXPECT_EQ(k.alphaTested, k.texture.serial());
}

TEST_F(Presenter, RemovalRedrawsOnlyAStillPicture) {
    ASSERT_EQ(Present(), plat::S_OK);
    presenter->SetBitmap("A", RectL{0, 0, 80, 60}, Picture(), 1.0f, 0);
    presenter->SetBitmap("B", RectL{160, 0, 240, 60}, Picture(), 1.0f, 0);
    ASSERT_EQ(Present(), plat::S_OK);
    ASSERT_TRUE(Near(Rgb(presenter->PresentedImage(), 10, 10), 0xFF00FF));

    // Within 50 ms of the last frame the next frame shows the change.
    plat::advanceTestClock(50);
    presenter->RemoveBitmap("A");
    EXPECT_TRUE(Near(Rgb(presenter->PresentedImage(), 10, 10), 0xFF00FF));
    EXPECT_EQ(presenter->BitmapCount(), 1u);
    // A name not in the list changes nothing and draws nothing.
    plat::advanceTestClock(100);
    presenter->RemoveBitmap("nobody");
    EXPECT_TRUE(Near(Rgb(presenter->PresentedImage(), 10, 10), 0xFF00FF));
    // A still picture is redrawn at once.
    presenter->RemoveBitmap("B");
    EXPECT_EQ(Rgb(presenter->PresentedImage(), 10, 10), 0xFF0000u);
    EXPECT_EQ(Rgb(presenter->PresentedImage(), 200, 10), 0x0000FFu);

    // RemoveAllBitmaps reports whether there was one, and redraws unless told not to.
    presenter->SetBitmap("C", RectL{0, 0, 80, 60}, Picture(), 1.0f, 0);
    presenter->Redraw();
    ASSERT_TRUE(Near(Rgb(presenter->PresentedImage(), 70, 10), 0xFFFFFF));
    EXPECT_TRUE(presenter->RemoveAllBitmaps(true));
    EXPECT_TRUE(Near(Rgb(presenter->PresentedImage(), 70, 10), 0xFFFFFF));
    EXPECT_FALSE(presenter->RemoveAllBitmaps(false));
    presenter->SetBitmap("C", RectL{0, 0, 80, 60}, Picture(), 1.0f, 0);
    presenter->Redraw();
    EXPECT_TRUE(presenter->RemoveAllBitmaps(false));
    EXPECT_EQ(Rgb(presenter->PresentedImage(), 70, 10), 0xFF0000u);
}

TEST_F(Presenter, ModeResetEmptiesTheBitmapsAndSnapshotsAreBmp) {
    ASSERT_EQ(Present(), plat::S_OK);
    presenter->SetBitmap("A", RectL{0, 0, 80, 60}, Picture(), 1.0f, 0);
    ASSERT_EQ(presenter->ResetMode(false), plat::S_OK);
    EXPECT_EQ(presenter->BitmapCount(), 0u);
    presenter->SetBitmap("A", RectL{0, 0, 80, 60}, Picture(), 1.0f, 0);
    ASSERT_EQ(presenter->ResetDevice(false, true), plat::S_OK);
    EXPECT_EQ(presenter->BitmapCount(), 0u);

    ASSERT_EQ(Present(), plat::S_OK);
    const std::string file = ndx::test::home() + "/snap.bmp";
    ASSERT_EQ(presenter->SaveSnapshot(file), plat::S_OK);
    std::FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_TRUE(f);
    char magic[2] = {};
    EXPECT_EQ(std::fread(magic, 1, 2, f), 2u);
    std::fclose(f);
    EXPECT_EQ(std::string(magic, 2), "BM");
    plat::Image snap = plat::Image::load(file);
    ASSERT_EQ(snap.width(), 320);
    EXPECT_EQ(Rgb(snap, 10, 10), 0xFF0000u);
    EXPECT_FALSE(plat::succeeded(presenter->SaveSnapshot(ndx::test::home() + "/no/such/folder/x.bmp")));
}

// A frame with two bitmaps (a keyed one at full alpha and a half-transparent one) against
// the reviewed picture in tests/data.
TEST_F(Presenter, TwoBitmapsMatchTheReferencePicture) {
    ASSERT_EQ(Present(), plat::S_OK);
    presenter->SetBitmap("Menu", RectL{20, 20, 180, 100}, Picture(), 1.0f, kMagentaKey);
    plat::Image bar(16, 4);
    bar.fill(0xFF00C000);
    presenter->SetBitmap("Bar", RectL{0, 180, 320, 220}, bar, 0.5f, kMagentaKey);
    ASSERT_EQ(Present(), plat::S_OK);
    plat::Image out = presenter->PresentedImage();
    if (const char* keep = std::getenv("NDX_WRITE_REFERENCE")) out.save(keep, "PNG");
    plat::Image ref = plat::Image::load(NDX_DATA("two_bitmaps.png"));
    ASSERT_FALSE(ref.isNull());
    ASSERT_EQ(ref.width(), out.width());
    ASSERT_EQ(ref.height(), out.height());
    int off = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            if (!Near(Rgb(out, x, y), Rgb(ref, x, y), 6)) ++off;
    EXPECT_EQ(off, 0);
}

} // namespace
