// The frame's on-screen bitmap over live TV: the recording service lends the control of its
// virtual analogue card, the frame hands a bitmap through RenderOSDBitmap, and the picture
// the renderer shows carries it at its place and opacity.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZTVRecDlg.h"
#include "app/app.h"
#include "app/mainframe.h"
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

struct Shown {
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    const uint8_t* At(int x, int y) const { return px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4; }
    bool IsColour(int x, int y) const {
        const uint8_t* p = At(x, y);
        return p[0] == kB && p[1] == kG && p[2] == kR;
    }
    // The mean of channel c (0 blue, 1 green, 2 red) inside the parts (l, t)-(r, b).
    double MeanIn(float l, float t, float r, float b, int c) const {
        double sum = 0;
        int n = 0;
        for (int y = int(t * float(h)); y < int(b * float(h)); ++y)
            for (int x = int(l * float(w)); x < int(r * float(w)); ++x, ++n) sum += At(x, y)[c];
        return n ? sum / n : -1;
    }
    // Pixels of the bitmap's colour inside the parts (l, t)-(r, b) of the picture.
    int CountIn(float l, float t, float r, float b) const {
        int n = 0;
        for (int y = int(t * float(h)); y < int(b * float(h)); ++y)
            for (int x = int(l * float(w)); x < int(r * float(w)); ++x) n += IsColour(x, y);
        return n;
    }
};

class OsdOverLiveTV : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char arg0[] = "frame_osd_tv_tests";
        static char* argv[] = {arg0, nullptr};
        if (!plat::uiAvailable()) plat::initUi(argc, argv);
    }
    void SetUp() override {
        folder_ = plat::joinPath(plat::dataFolder(), "Guide-osd");
        plat::makeFolders(folder_);
        plat::MediaDevice card;
        card.category = plat::DeviceCategory::VideoCapture;
        card.friendlyName = "Test Card";
        card.virtualKind = "analog";
        card.virtualOptions = {{"channels", "2,5,7"}};
        plat::makeFolders(plat::parentPath(plat::deviceListPath()));
        ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {card}, false));
        ASSERT_TRUE(settings_.loadXml("<TV><UseVMR>1</UseVMR></TV>"));
        dom_ = plat::makeObject<plat::xml::DomDocumentServer>(&settings_);
        service_ = std::make_unique<CZTVRecDlg>(folder_);
        service_->m_sControlLibrary = std::string(NDX_STAGE_DIR) + "/Components/ZTVCtrl.so";
        ASSERT_TRUE(service_->Create());
        frame_.onMessage(plat::WM_CREATE, {});
        frame_.onMessage(plat::WM_DESTROY, {});
        frame_.onMessage(plat::WM_CLOSE, {});
        plat::CreateParams cp;
        cp.className = "NuvadexTestFrame";
        cp.style = plat::WS_POPUP;
        cp.rect = {0, 0, 320, 240};
        ASSERT_TRUE(frame_.create(cp));
        // What the TV view does with the lent control: its video in the frame's window.
        service_->GetTV(0, &ctrl_);
        ASSERT_TRUE(ctrl_);
        plat::invokeByName<Variant>(ctrl_.get(), "Init", InvokeKind::Method, nullptr, int32_t(frame_.handle()),
                                    plat::VariantBool(false), int32_t(0), dom_);
        plat::invokeByName<Variant>(ctrl_.get(), "SetWindowParent", InvokeKind::Method, nullptr,
                                    int32_t(frame_.handle()));
        plat::invokeByName<Variant>(ctrl_.get(), "SetWindowPosition", InvokeKind::Method, nullptr, int32_t(0),
                                    int32_t(0), int32_t(320), int32_t(240));
        plat::invokeByName<Variant>(ctrl_.get(), "ShowVideo", InvokeKind::Method, nullptr, plat::VariantBool(true));
        plat::DispatchRef r;
        plat::invokeByName(ctrl_.get(), "VideoRenderer", InvokeKind::PropertyGet, &r);
        renderer_ = plat::dispatchFace<plat::VideoRendererFilter>(r.get());
        ASSERT_TRUE(renderer_) << "the control hands out no renderer";
        ASSERT_TRUE(Pump([&] { return Image().w > 0; })) << "no picture";
    }
    void TearDown() override {
        if (ctrl_) plat::invokeByName<Variant>(ctrl_.get(), "Close", InvokeKind::Method, nullptr);
        renderer_.reset();
        ctrl_.reset();
        if (service_) service_->FreeTV(0);
        service_.reset();
    }
    Shown Image() {
        Shown s;
        if (plat::failed(renderer_->getShownImage(&s.px, &s.w, &s.h))) s.w = s.h = 0;
        return s;
    }

    std::string folder_;
    plat::xml::Document settings_;
    plat::DispatchRef dom_;
    std::unique_ptr<CZTVRecDlg> service_;
    CKetTVPVRApp app_;
    CMainFrame frame_;
    plat::DispatchRef ctrl_;
    plat::Ref<plat::VideoRendererFilter> renderer_;
};

TEST_F(OsdOverLiveTV, RenderOSDBitmapShowsAtItsPlaceAndOpacity) {
    int32_t vw = 0, vh = 0;
    ASSERT_TRUE(plat::succeeded(renderer_->getVideoSize(&vw, &vh)));
    ASSERT_GT(vw, 0);
    // A quarter of the picture each way: its left half black (the picture shows through),
    // its right half the colour.
    const int w = vw / 4, h = vh / 4;
    plat::Image bitmap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x) bitmap.setArgb(x, y, 0xFF000000u | uint32_t(kR) << 16 | uint32_t(kG) << 8 | kB);
    const std::string name = "Global\\KetTVPVR_Image";
    ASSERT_EQ(frame_.RenderOSDBitmap(name, ctrl_, bitmap, vw / 2, vh / 2, w, h, 100), plat::S_OK);
    Shown s = Image();
    ASSERT_GT(s.w, 0);
    // The coloured half covers 0.625-0.75 across and 0.5-0.75 down, as it stands.
    const float mid = 0.5f, half = 0.625f, end = 0.75f, in = 0.02f;
    const int inner = (int((end - in) * float(s.w)) - int((half + in) * float(s.w))) *
                      (int((end - in) * float(s.h)) - int((mid + in) * float(s.h)));
    EXPECT_EQ(s.CountIn(half + in, mid + in, end - in, end - in), inner);
    EXPECT_EQ(s.CountIn(mid + in, mid + in, half - in, end - in), 0);  // black lets the video through
    EXPECT_EQ(s.CountIn(0, 0, 1, mid - in), 0);
    EXPECT_EQ(s.CountIn(0, end + in, 1, 1), 0);
    plat::SharedMemory gone;
    EXPECT_FALSE(gone.open(name, false));  // the mapping lived for the call only

    // At half opacity the colour is blended with the picture: never shown as it stands, and
    // over the coloured half the picture's mean lies halfway between the bare picture's
    // mean there and the colour (means, as the live picture changes from frame to frame).
    ASSERT_EQ(frame_.RenderOSDBitmap(name, ctrl_, plat::Image(1, 1), 0, 0, 0, 0, 0), plat::S_OK);  // clear
    const Shown bare = Image();
    ASSERT_EQ(frame_.RenderOSDBitmap(name, ctrl_, bitmap, vw / 2, vh / 2, w, h, 50), plat::S_OK);
    s = Image();
    EXPECT_EQ(s.CountIn(half, mid, end, end), 0);
    const uint8_t colour[3] = {kB, kG, kR};
    for (int c = 0; c < 3; ++c) {
        const double under = bare.MeanIn(half + in, mid + in, end - in, end - in, c);
        const double blended = s.MeanIn(half + in, mid + in, end - in, end - in, c);
        EXPECT_NEAR(blended, (under + colour[c]) / 2, 12) << "channel " << c << " under " << under;
    }
    ASSERT_EQ(frame_.RenderOSDBitmap(name, ctrl_, plat::Image(1, 1), 0, 0, 0, 0, 0), plat::S_OK);
    EXPECT_EQ(Image().CountIn(half, mid, end, end), 0);
}

}  // namespace
