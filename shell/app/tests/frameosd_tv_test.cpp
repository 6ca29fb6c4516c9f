// The frame's on-screen bitmap over live TV: the recording service lends the control of its
// virtual analogue card, the frame hands a bitmap through RenderOSDBitmap, and the picture
// the renderer shows carries it at its place and opacity.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "plat/media/dispatch.h"
#include "plat/media/filters.h"
#include "plat/ui/loop.h"
#include "plat/ui/shared_memory.h"
#include "plat/ui/window.h"
#include "frame_fixture.h"
#include "lent_tv_fixture.h"
#include "ndx_ui.h"

namespace {

using lent_tv::kB;
using lent_tv::kG;
using lent_tv::kR;
using lent_tv::Shown;

class OsdOverLiveTV : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(tv_.Start("Guide-osd", "<TV><UseVMR>1</UseVMR></TV>"));
        ASSERT_TRUE(frame_test::CreateFrameWindow(frame_, plat::Rect(0, 0, 320, 240)));
        // What the TV view does with the lent control: its video in the frame's window.
        ASSERT_NO_FATAL_FAILURE(tv_.Host(frame_.handle()));
    }
    void TearDown() override { tv_.Stop(); }
    Shown Image() { return tv_.Image(); }

    lent_tv::LentTV tv_;
    CKetTVPVRApp app_;
    CMainFrame frame_;
};

TEST_F(OsdOverLiveTV, RenderOSDBitmapShowsAtItsPlaceAndOpacity) {
    int32_t vw = 0, vh = 0;
    ASSERT_TRUE(plat::succeeded(tv_.renderer->getVideoSize(&vw, &vh)));
    ASSERT_GT(vw, 0);
    // A quarter of the picture each way: its left half black (the picture shows through),
    // its right half the colour.
    const int w = vw / 4, h = vh / 4;
    plat::Image bitmap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x) bitmap.setArgb(x, y, 0xFF000000u | uint32_t(kR) << 16 | uint32_t(kG) << 8 | kB);
    const std::string name = "Global\\KetTVPVR_Image";
    ASSERT_EQ(frame_.RenderOSDBitmap(name, tv_.ctrl, bitmap, vw / 2, vh / 2, w, h, 100), plat::S_OK);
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
    ASSERT_EQ(frame_.RenderOSDBitmap(name, tv_.ctrl, plat::Image(1, 1), 0, 0, 0, 0, 0), plat::S_OK);  // clear
    const Shown bare = Image();
    ASSERT_EQ(frame_.RenderOSDBitmap(name, tv_.ctrl, bitmap, vw / 2, vh / 2, w, h, 50), plat::S_OK);
    s = Image();
    EXPECT_EQ(s.CountIn(half, mid, end, end), 0);
    const uint8_t colour[3] = {kB, kG, kR};
    for (int c = 0; c < 3; ++c) {
        const double under = bare.MeanIn(half + in, mid + in, end - in, end - in, c);
        const double blended = s.MeanIn(half + in, mid + in, end - in, end - in, c);
        EXPECT_NEAR(blended, (under + colour[c]) / 2, 12) << "channel " << c << " under " << under;
    }
    ASSERT_EQ(frame_.RenderOSDBitmap(name, tv_.ctrl, plat::Image(1, 1), 0, 0, 0, 0, 0), plat::S_OK);
    EXPECT_EQ(Image().CountIn(half, mid, end, end), 0);
}

}  // namespace
