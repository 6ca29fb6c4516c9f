// The service's DrawOnScreen on a lent control showing the virtual analogue card: the
// shell's OSD block lands on the renderer's picture at its place, black left transparent,
// and an empty rectangle takes it away again.
#include <gtest/gtest.h>

#include <cstring>

#include "OsdBitmap.h"
#include "lent_tv_fixture.h"
#include "plat/media/filters.h"
#include "plat/ui/loop.h"
#include "plat/ui/shared_memory.h"
#include "plat/ui/window.h"
#include "ndx_ui.h"

namespace {

using lent_tv::kB;
using lent_tv::kG;
using lent_tv::kR;
using lent_tv::Shown;

class DrawOnScreenTest : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
    }
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(tv_.Start("Guide-draw", GetParam()));
        ASSERT_TRUE(client_.create({}));
    }
    void TearDown() override { tv_.Stop(); }
    // What a client does with the lent control: initialise it and put its video in its window.
    void Host() { tv_.Host(client_.handle()); }
    Shown Image() { return tv_.Image(); }

    lent_tv::LentTV tv_;
    plat::Window client_;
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
    EXPECT_EQ(tv_.service->DrawOnScreen(0, 0, screen.cx / 2, screen.cy / 2, w, h, 100), 0);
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
    EXPECT_EQ(tv_.service->DrawOnScreen(0, 0, 0, 0, 0, 0, 100), 0);
    s = Image();
    EXPECT_EQ(s.CountIn(half, mid, end, end), 0);

    // At half opacity the colour is blended with the picture, never shown as it stands.
    EXPECT_EQ(tv_.service->DrawOnScreen(0, 0, screen.cx / 2, screen.cy / 2, w, h, 50), 0);
    s = Image();
    EXPECT_EQ(s.CountIn(half, mid, end, end), 0);
    EXPECT_EQ(tv_.service->DrawOnScreen(0, 0, 0, 0, 0, 0, 0), 0);
}

// Mixing renderer windowless, the enhanced renderer, the plain renderer.
INSTANTIATE_TEST_SUITE_P(Renderers, DrawOnScreenTest,
                         ::testing::Values("<TV><UseVMR>1</UseVMR></TV>", "<TV><UseEVP>1</UseEVP></TV>",
                                           "<TV><UseVMR>0</UseVMR></TV>"));

} // namespace
