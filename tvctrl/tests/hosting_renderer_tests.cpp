// The renderer side of hosting on the virtual card: the own presenter following a new
// parent and full screen, the overlay mixer detached while hidden and reconnected when
// shown, the enhanced renderer's sizing through its display control, on-screen bitmap
// blocks from byte arrays, and the signal wait after a digital tune.
#include <gtest/gtest.h>

#include <cstring>

#include "Presenter.h"
#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/media/renderers.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom_dispatch.h"
#include "tvctrl_fixture.h"
#include "ndx_ui.h"

namespace {

using plat::VariantBool;

template <class F>
bool WaitFor(F done, int ms = 8000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 10;
    plat::runUntil(done, o);
    return done();
}

bool White(const plat::Image& img, int x, int y) {
    return !img.isNull() && x < img.width() && y < img.height() && (img.argbAt(x, y) & 0xFFFFFF) == 0xFFFFFF;
}

class HostedRenderer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
    }
    void Build(const char* xml) {
        tvtest::UseVirtualCard();
        ASSERT_TRUE(settings.loadXml(xml));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, host.handle(), VariantBool(false), 0, dom.get()), plat::S_OK);
        ASSERT_TRUE(Tv().m_bInitialized);
    }
    void TearDown() override {
        if (ctrl && Tv().m_pMediaControl) Tv().m_pMediaControl->stop();
    }
    CTVCont& Tv() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }
    CZTVCtrl& Ctrl() { return *static_cast<CZTVCtrl*>(ctrl.get()); }
    // Shown in the host at (0, 0, w, h), running, on the composite input (colour bars).
    void Show(plat::Window& parent, int w, int h) {
        Ctrl().SetWindowPosition(0, 0, w, h);
        Ctrl().SetWindowParent(int32_t(parent.handle()));
        Ctrl().ShowVideo(VariantBool(true));
        Tv().GoCVideo(false);
    }
    bool Rendering(plat::Filter* renderer) {
        auto* stats = dynamic_cast<plat::RenderStats*>(renderer);
        if (!stats) return false;
        const uint64_t before = stats->samplesRendered();
        return WaitFor([&] { return stats->samplesRendered() > before + 2; });
    }

    tvtest::Recorder host;
    plat::xml::Document settings;
    plat::DispatchRef dom;
    plat::DispatchRef ctrl;
};

// The presenter follows the video window: a new parent makes its surface the window's new
// size, full screen takes the screen, and back; each time the picture is there at once.
TEST_F(HostedRenderer, PresenterFollowsANewParentAndFullScreenWithThePicture) {
    Build("<TV><UseVMR>1</UseVMR><VMRRenderlessMode>1</VMRRenderlessMode><VMRExclusiveMode>1</VMRExclusiveMode></TV>");
    CTVCont& tv = Tv();
    CAllocator* a = tv.CurrentPresenter();
    ASSERT_TRUE(a);
    Show(host, 320, 240);
    // Colour bars: white at the left.
    ASSERT_TRUE(WaitFor([&] { return White(a->PresentedImage(), 10, 120); }));

    plat::Window other;
    ASSERT_TRUE(other.create({}));
    Ctrl().SetWindowPosition(0, 0, 200, 150);
    Ctrl().SetWindowParent(int32_t(other.handle()));
    EXPECT_FALSE(a->hold);
    EXPECT_EQ(a->OutputWindow(), tv.m_hVideoWnd);
    EXPECT_EQ(a->window, tv.m_hVideoWnd);
    plat::Image img = a->PresentedImage();
    EXPECT_EQ(img.width(), 200);
    EXPECT_EQ(img.height(), 150);
    EXPECT_TRUE(White(img, 5, 75)) << "the picture did not follow at once";

    const plat::Size screen = plat::screenSize();
    Ctrl().GoFullScreen(VariantBool(true));
    EXPECT_TRUE(a->IsExclusive());
    EXPECT_NE(a->OutputWindow(), tv.m_hVideoWnd);
    EXPECT_EQ(a->PresentedImage().width(), screen.cx);
    // Sized for the screen: the next frames fill it.
    EXPECT_TRUE(WaitFor([&] { return White(a->PresentedImage(), 2, screen.cy / 2); }));
    // Asking again changes nothing.
    const plat::WindowHandle full = a->OutputWindow();
    Ctrl().GoFullScreen(VariantBool(true));
    EXPECT_EQ(a->OutputWindow(), full);

    Ctrl().GoFullScreen(VariantBool(false));
    EXPECT_FALSE(a->IsExclusive());
    EXPECT_EQ(a->OutputWindow(), tv.m_hVideoWnd);
    EXPECT_FALSE(plat::isWindow(full) && plat::Window::fromHandle(full) && plat::Window::fromHandle(full)->isVisible());
    ASSERT_TRUE(WaitFor([&] { return White(a->PresentedImage(), 5, 75); }));
    EXPECT_EQ(a->PresentedImage().width(), 200);

    // While a recording runs the device stays; only its mode flag follows.
    tv.m_bRecording = true;
    Ctrl().GoFullScreen(VariantBool(true));
    EXPECT_EQ(a->OutputWindow(), tv.m_hVideoWnd);
    EXPECT_TRUE(a->exclusive);
    tv.m_bRecording = false;
    a->exclusive = false;
}

TEST_F(HostedRenderer, FullScreenWithoutTheExclusiveSettingKeepsThePresenterWindowed) {
    Build("<TV><UseVMR>1</UseVMR><VMRRenderlessMode>1</VMRRenderlessMode></TV>");
    CAllocator* a = Tv().CurrentPresenter();
    ASSERT_TRUE(a);
    Show(host, 320, 240);
    Ctrl().GoFullScreen(VariantBool(true));
    EXPECT_TRUE(Tv().m_bFullScreen);
    EXPECT_FALSE(a->IsExclusive());
    EXPECT_EQ(a->OutputWindow(), Tv().m_hVideoWnd);
}

// Hidden, the overlay mixer's output leaves the renderer (both pins kept); shown, it is
// connected again and the picture runs.
TEST_F(HostedRenderer, OverlayMixerIsDetachedWhenHiddenAndReconnectedWhenShown) {
    Build("<TV><UseVMR>0</UseVMR></TV>");
    CTVCont& tv = Tv();
    ASSERT_TRUE(tv.m_pOverlayMixer);
    Show(host, 320, 240);
    ASSERT_TRUE(Rendering(tv.m_pVideoFilter.get()));

    Ctrl().ShowVideo(VariantBool(false));
    ASSERT_TRUE(tv.m_pOverlaySavedIn && tv.m_pOverlaySavedUp);
    EXPECT_FALSE(tv.m_pOverlaySavedIn->connectedTo());
    plat::FilterState st = plat::FilterState::Running;
    tv.m_pMediaControl->getState(0, &st);
    EXPECT_EQ(st, plat::FilterState::Stopped);

    Ctrl().ShowVideo(VariantBool(true));
    EXPECT_FALSE(tv.m_pOverlaySavedIn);
    ASSERT_TRUE(Rendering(tv.m_pVideoFilter.get()));

    // A recording keeps the graph running and the mixer connected while hidden.
    tv.m_bRecording = true;
    Ctrl().ShowVideo(VariantBool(false));
    EXPECT_FALSE(tv.m_pOverlaySavedIn);
    tv.m_bRecording = false;
}

// The enhanced renderer is sized through its display control: the whole window as its
// position, the picture's place as the first stream's output rectangle; its source is
// given in parts of the picture.
TEST_F(HostedRenderer, EnhancedRendererIsSizedThroughItsDisplayControl) {
    Build("<TV><UseEVP>1</UseEVP></TV>");
    CTVCont& tv = Tv();
    auto* evr = dynamic_cast<plat::EvrDisplayControl*>(tv.m_pEVPVideo.get());
    auto* mixer = dynamic_cast<plat::VmrMixerControl*>(tv.m_pEVPVideo.get());
    ASSERT_TRUE(evr && mixer);
    tv.m_live.nAspectMode = 1;  // 4:3 in a 16:9 window
    Show(host, 320, 180);
    ASSERT_TRUE(Rendering(tv.m_pVideoFilter.get()));
    tv.SizeVideo();

    plat::NormalizedRect src, out;
    plat::RectL dst{};
    ASSERT_EQ(evr->getVideoPosition(&src, &dst), plat::S_OK);
    EXPECT_EQ(dst, (plat::RectL{0, 0, 320, 180}));
    EXPECT_EQ(src, plat::NormalizedRect{});
    ASSERT_EQ(mixer->getOutputRect(0, &out), plat::S_OK);
    EXPECT_FLOAT_EQ(out.left, 40.f / 320.f);  // 240 x 180 centred
    EXPECT_FLOAT_EQ(out.right, 280.f / 320.f);
    EXPECT_FLOAT_EQ(out.top, 0.f);
    EXPECT_FLOAT_EQ(out.bottom, 1.f);

    int32_t v[6] = {};
    Ctrl().GetVideoSizes(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    EXPECT_EQ(v[0], 320);  // the card's picture
    EXPECT_EQ(v[1], 240);
    EXPECT_EQ(v[4], 320);
    EXPECT_EQ(v[5], 180);

    // The right half of the picture: the native size reported is that part.
    const plat::NormalizedRect half{0.5f, 0.f, 1.f, 1.f};
    ASSERT_EQ(evr->setVideoPosition(&half, nullptr), plat::S_OK);
    ASSERT_EQ(evr->getVideoPosition(&src, nullptr), plat::S_OK);
    EXPECT_EQ(src, half);
    Ctrl().GetVideoSizes(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    EXPECT_EQ(v[0], 160);
    EXPECT_EQ(v[1], 240);
    // In pixels through the windowless face as well.
    plat::RectL px{};
    ASSERT_EQ(dynamic_cast<plat::WindowlessControl*>(evr)->getVideoPosition(&px, nullptr), plat::S_OK);
    EXPECT_EQ(px, (plat::RectL{160, 0, 320, 240}));

    const plat::NormalizedRect bad[] = {{-0.1f, 0, 1, 1}, {0, 0, 1.1f, 1}, {0.5f, 0, 0.5f, 1}, {0, 1, 1, 0}};
    for (const plat::NormalizedRect& b : bad) EXPECT_EQ(evr->setVideoPosition(&b, nullptr), plat::E_INVALIDARG);
    const plat::RectL inverted{10, 10, 5, 5};
    EXPECT_EQ(evr->setVideoPosition(nullptr, &inverted), plat::E_INVALIDARG);
    ASSERT_EQ(evr->getVideoPosition(&src, nullptr), plat::S_OK);
    EXPECT_EQ(src, half);
}

std::vector<uint8_t> Block(int32_t w, int32_t h, int32_t stride, uint16_t bits) {
    std::vector<uint8_t> b(20 + size_t(stride) * size_t(h), 0x7F);
    const int32_t head[4] = {0, w, h, stride};
    std::memcpy(b.data(), head, sizeof head);
    const uint16_t planes = 1;
    std::memcpy(b.data() + 16, &planes, 2);
    std::memcpy(b.data() + 18, &bits, 2);
    return b;
}

TEST(HostingBitmaps, BitmapFromAByteArray) {
    COsdBitmapBits bmp;
    EXPECT_FALSE(CTVCont::CreateBitmapFromArray(plat::Variant(), 0, &bmp));
    EXPECT_FALSE(CTVCont::CreateBitmapFromArray(plat::Variant::bytes({}), 0, &bmp));

    const std::vector<uint8_t> block = Block(3, 2, 12, 32);
    ASSERT_TRUE(CTVCont::CreateBitmapFromArray(plat::Variant::bytes(block), 0, &bmp));
    EXPECT_EQ(bmp.bmWidth, 3);
    EXPECT_EQ(bmp.bmHeight, 2);
    EXPECT_EQ(bmp.bmWidthBytes, 12);
    EXPECT_EQ(bmp.bmBitsPixel, 32);
    EXPECT_EQ(bmp.bits.size(), 24u);
    // Shorter than the header claims, by its own size or by the length given; rows too narrow.
    const std::vector<uint8_t> cut(block.begin(), block.end() - 1);
    EXPECT_FALSE(CTVCont::CreateBitmapFromArray(plat::Variant::bytes(cut), 0, &bmp));
    EXPECT_FALSE(CTVCont::CreateBitmapFromArray(plat::Variant::bytes(block), int32_t(block.size() - 1), &bmp));
    EXPECT_FALSE(CTVCont::CreateBitmapFromArray(plat::Variant::bytes(Block(4, 2, 12, 32)), 0, &bmp));
}

// After a digital tune the video window waits for the signal; without one it turns black
// (no built-in picture), with one it is left alone.
TEST_F(HostedRenderer, SignalWaitEndsInBlackWithoutSignalOrPicture) {
    Build("<TV><UseVMR>1</UseVMR></TV>");
    CTVCont& tv = Tv();
    Ctrl().SetWindowParent(int32_t(host.handle()));
    plat::Window* w = plat::Window::fromHandle(tv.m_hVideoWnd);
    ASSERT_TRUE(w);
    for (const int32_t signal : {0, 1}) {
        tv.m_bShowPicture = true;
        tv.m_BDAGraph.m_nSignal = signal;
        tv.ArmSignalWait();
        plat::sendMessage(tv.m_hVideoWnd, plat::WM_TIMER, 500, 0);
        // No graph runs here, so no picture came either: black with or without a signal.
        EXPECT_FALSE(tv.m_bShowPicture) << "signal " << signal;
        EXPECT_FALSE(w->killTimer(500)) << "the wait was not ended";
    }
    tv.ArmSignalWait();
    EXPECT_TRUE(w->killTimer(500));
}

} // namespace
