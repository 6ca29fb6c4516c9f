// The service's DrawOnScreen on a lent control showing the virtual analogue card: the
// shell's OSD block lands on the renderer's picture at its place, black left transparent,
// and an empty rectangle takes it away again.
#include <gtest/gtest.h>

#include <cstring>

#include "OsdBitmap.h"
#include "ZTVRecDlg.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/media/devices.h"
#include "plat/media/dispatch.h"
#include "plat/media/filters.h"
#include "plat/ui/loop.h"
#include "plat/ui/shared_memory.h"
#include "plat/ui/window.h"
#include "plat/xml/dom_dispatch.h"

namespace {

using plat::InvokeKind;
using plat::Variant;

constexpr uint8_t kB = 0x20, kG = 0x80, kR = 0xE0;  // the bitmap's colour

bool Pump(const std::function<bool()>& done, int ms = 15000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 5;
    plat::runUntil(done, o);
    return done();
}

// The picture as the renderer shows it.
struct Shown {
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    bool IsColour(int x, int y) const {
        const uint8_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
        return p[0] == kB && p[1] == kG && p[2] == kR;
    }
    // Pixels of the bitmap's colour inside the parts (l, t)-(r, b) of the picture.
    int CountIn(float l, float t, float r, float b) const {
        int n = 0;
        for (int y = int(t * float(h)); y < int(b * float(h)); ++y)
            for (int x = int(l * float(w)); x < int(r * float(w)); ++x) n += IsColour(x, y);
        return n;
    }
};

class DrawOnScreenTest : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char arg0[] = "ztvrec_drawonscreen_tests";
        static char* argv[] = {arg0, nullptr};
        if (!plat::uiAvailable()) plat::initUi(argc, argv);
    }
    void SetUp() override {
        folder_ = plat::joinPath(plat::dataFolder(), "Guide-draw");
        plat::makeFolders(folder_);
        plat::MediaDevice card;
        card.category = plat::DeviceCategory::VideoCapture;
        card.friendlyName = "Test Card";
        card.virtualKind = "analog";
        card.virtualOptions = {{"channels", "2,5,7"}};
        plat::makeFolders(plat::parentPath(plat::deviceListPath()));
        ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {card}, false));
        ASSERT_TRUE(settings_.loadXml(GetParam()));
        dom_ = plat::makeObject<plat::xml::DomDocumentServer>(&settings_);
        dlg_ = std::make_unique<CZTVRecDlg>(folder_);
        dlg_->m_sControlLibrary = std::string(NDX_STAGE_DIR) + "/Components/ZTVCtrl.so";
        ASSERT_TRUE(dlg_->Create());
        ASSERT_TRUE(client_.create({}));
    }
    void TearDown() override {
        if (ctrl_) plat::invokeByName<Variant>(ctrl_.get(), "Close", InvokeKind::Method, nullptr);
        renderer_.reset();
        ctrl_.reset();
        if (dlg_) dlg_->FreeTV(0);
        dlg_.reset();
    }
    // What a client does with the lent control: initialise it and put its video in its window.
    void Host() {
        dlg_->GetTV(0, &ctrl_);
        ASSERT_TRUE(ctrl_);
        plat::invokeByName<Variant>(ctrl_.get(), "Init", InvokeKind::Method, nullptr, int32_t(client_.handle()),
                                    plat::VariantBool(false), int32_t(0), dom_);
        plat::invokeByName<Variant>(ctrl_.get(), "SetWindowParent", InvokeKind::Method, nullptr,
                                    int32_t(client_.handle()));
        plat::invokeByName<Variant>(ctrl_.get(), "SetWindowPosition", InvokeKind::Method, nullptr, int32_t(0),
                                    int32_t(0), int32_t(320), int32_t(240));
        plat::invokeByName<Variant>(ctrl_.get(), "ShowVideo", InvokeKind::Method, nullptr, plat::VariantBool(true));
        plat::DispatchRef r;
        plat::invokeByName(ctrl_.get(), "VideoRenderer", InvokeKind::PropertyGet, &r);
        renderer_ = plat::dispatchFace<plat::VideoRendererFilter>(r.get());
        ASSERT_TRUE(renderer_) << "the control hands out no renderer";
        ASSERT_TRUE(Pump([&] { return Image().w > 0; })) << "no picture";
    }
    Shown Image() {
        Shown s;
        if (plat::failed(renderer_->getShownImage(&s.px, &s.w, &s.h))) s.w = s.h = 0;
        return s;
    }

    std::string folder_;
    plat::xml::Document settings_;
    plat::DispatchRef dom_;
    std::unique_ptr<CZTVRecDlg> dlg_;
    plat::Window client_;
    plat::DispatchRef ctrl_;
    plat::Ref<plat::VideoRendererFilter> renderer_;
};

TEST_P(DrawOnScreenTest, TheOsdBlockIsMixedOverThePictureAndCleared) {
    Host();
    // The shell's block: a bitmap the size of a quarter of the screen each way, its left
    // half black (transparent), its right half the test colour.
    const plat::Size screen = plat::screenSize();
    const int32_t w = screen.cx / 4, h = screen.cy / 4;
    plat::SharedMemory block;
    const size_t stride = size_t(w) * 4;
    ASSERT_TRUE(block.create(kOsdBlockName, 20 + stride * size_t(h)));
    auto* b = static_cast<uint8_t*>(block.data());
    const int32_t header[3] = {w, h, int32_t(stride)};
    std::memcpy(b + 4, header, sizeof header);
    const uint16_t planes = 1, bits = 32;
    std::memcpy(b + 16, &planes, 2);
    std::memcpy(b + 18, &bits, 2);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = w / 2; x < w; ++x) {
            uint8_t* p = b + 20 + size_t(y) * stride + size_t(x) * 4;
            p[0] = kB, p[1] = kG, p[2] = kR, p[3] = 0xFF;
        }

    // At the middle of the screen: the middle of the picture, fully opaque.
    EXPECT_EQ(dlg_->DrawOnScreen(0, 0, screen.cx / 2, screen.cy / 2, w, h, 100), 0);
    Shown s = Image();
    ASSERT_GT(s.w, 0);
    // The block covers the parts 0.5-0.75 of the picture each way: its coloured half
    // (0.625-0.75 across) is shown as it stands, its black half lets the video through,
    // and nothing else takes the colour.
    const float mid = 0.5f, half = 0.625f, end = 0.75f, in = 0.01f;
    const int inner = (int((end - in) * float(s.w)) - int((half + in) * float(s.w))) *
                      (int((end - in) * float(s.h)) - int((mid + in) * float(s.h)));
    EXPECT_EQ(s.CountIn(half + in, mid + in, end - in, end - in), inner);
    EXPECT_EQ(s.CountIn(mid + in, mid + in, half - in, end - in), 0);
    EXPECT_EQ(s.CountIn(0, 0, 1, mid - in), 0);
    EXPECT_EQ(s.CountIn(0, end + in, 1, 1), 0);

    // An empty rectangle takes it away.
    EXPECT_EQ(dlg_->DrawOnScreen(0, 0, 0, 0, 0, 0, 100), 0);
    s = Image();
    EXPECT_EQ(s.CountIn(half, mid, end, end), 0);

    // At half opacity the colour is blended with the picture, never shown as it stands.
    EXPECT_EQ(dlg_->DrawOnScreen(0, 0, screen.cx / 2, screen.cy / 2, w, h, 50), 0);
    s = Image();
    EXPECT_EQ(s.CountIn(half, mid, end, end), 0);
    EXPECT_EQ(dlg_->DrawOnScreen(0, 0, 0, 0, 0, 0, 0), 0);
}

// Mixing renderer windowless, the enhanced renderer, the plain renderer.
INSTANTIATE_TEST_SUITE_P(Renderers, DrawOnScreenTest,
                         ::testing::Values("<TV><UseVMR>1</UseVMR></TV>", "<TV><UseEVP>1</UseEVP></TV>",
                                           "<TV><UseVMR>0</UseVMR></TV>"));

} // namespace
