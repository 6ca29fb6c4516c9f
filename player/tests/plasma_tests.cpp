// The plasma routine's palette, blend and phases; the worker's frames reaching the window
// on its own thread; the animated busy picture stepping through its frames; stopping both.
#include <gtest/gtest.h>

#include <vector>

#include "Plasma.h"
#include "surface_fixture.h"

namespace {

using namespace ketdvd;
using playertest::SurfaceTest;

// A window that paints the plasma or the picture and records the painting thread.
class PaintTarget : public plat::Window {
public:
    CPlasmaThread* plasma = nullptr;
    ImageEx* picture = nullptr;
    std::vector<plat::ThreadId> painters;
    bool Create() {
        onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) {
            painters.push_back(plat::currentThreadId());
            if (plat::Canvas* c = paintCanvas()) {
                if (plasma) plasma->Paint(*c);
                if (picture) picture->Paint(*c);
            }
            return plat::LResult(0);
        });
        plat::CreateParams cp;
        cp.className = "PlasmaTarget";
        cp.style = plat::WS_POPUP;
        cp.rect = plat::Rect{0, 0, 200, 150};
        if (!create(cp)) return false;
        show(plat::SW_SHOWNA);
        return true;
    }
};

class PlasmaBackdrop : public SurfaceTest {
protected:
    void SetUp() override {
        SurfaceTest::SetUp();
        ASSERT_TRUE(plat::startTestClock(ndx::test::home() + "/clock", 1'000'000));
        ASSERT_TRUE(target.Create());
    }
    // Runs the loop until the condition holds (a generous limit for a loaded machine).
    static bool Until(const std::function<bool()>& done) {
        plat::LoopOptions o;
        o.timeoutMs = 20000;
        o.pollMs = 5;
        return plat::runUntil(done, o) == plat::LoopResult::Done;
    }
    PaintTarget target;
};

TEST_F(PlasmaBackdrop, PaletteBlendAndPhases) {
    CPlasmaRoutine r;
    r.Create(4, 2);
    // The segments run black to red, red to green, green to yellow, ... red to black.
    EXPECT_EQ(r.m_aPalette[0], 0x000000u);
    EXPECT_EQ(r.m_aPalette[16], 0x800000u);
    EXPECT_EQ(r.m_aPalette[32], 0xFF0000u);
    EXPECT_EQ(r.m_aPalette[64], 0x00FF00u);
    EXPECT_EQ(r.m_aPalette[96], 0xFFFF00u);
    EXPECT_EQ(r.m_aPalette[255], 0x080000u);
    EXPECT_EQ(r.m_aCos[0], 30);
    // The step is a hair below pi/64: a quarter turn gives 0, a half turn -29 (truncated).
    EXPECT_EQ(r.m_aCos[32], 0);
    EXPECT_EQ(r.m_aCos[64], -29);

    // White under pure red at opacity 10; black stays black; byte order blue, green, red.
    CPlasmaRoutine one;
    one.Create(2, 1);
    one.m_pIndex = {32, 32};
    one.m_nAlpha = 10;
    uint8_t px[8] = {255, 255, 255, 0x7F, 0, 0, 0, 0x7F};
    one.Render(px, 2, 1, 2, 32);
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{245, 245, 255, 0x7F}));
    EXPECT_EQ((std::vector<int>{px[4], px[5], px[6]}), (std::vector<int>{0, 0, 0}));
    // 24 and 16 bits (5-6-5).
    one.m_pIndex = {32, 32};
    uint8_t p24[6] = {255, 255, 255, 0, 0, 0};
    one.Render(p24, 2, 1, 2, 24);
    EXPECT_EQ((std::vector<int>{p24[0], p24[1], p24[2], p24[3]}), (std::vector<int>{245, 245, 255, 0}));
    one.m_pIndex = {32, 32};
    one.m_nAlpha = 255;
    uint8_t p16[4] = {0xFF, 0xFF, 0, 0};  // white, black
    one.Render(p16, 2, 1, 2, 16);
    EXPECT_EQ(p16[0] | p16[1] << 8, 0xF800) << "pure red in 5-6-5";
    EXPECT_EQ(p16[2] | p16[3] << 8, 0);
    // Only the rows and columns that both the field and the buffer have are touched: a
    // buffer of fewer rows than the field, and a field smaller than the buffer.
    CPlasmaRoutine field;
    field.Create(2, 2);
    field.m_pIndex = {32, 32, 32, 32};
    field.m_nAlpha = 255;
    uint8_t rows[2 * 2 * 4];
    std::fill(std::begin(rows), std::end(rows), 255);
    field.Render(rows, 2, 1, 2, 32);  // one row given
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[8], 255) << "the row past the buffer's height";
    CPlasmaRoutine small;
    small.Create(1, 1);
    small.m_pIndex = {32};
    small.m_nAlpha = 255;
    uint8_t big[2 * 2 * 4];
    std::fill(std::begin(big), std::end(big), 255);
    small.Render(big, 2, 2, 2, 32);
    EXPECT_EQ(big[0], 0);
    EXPECT_EQ(big[4], 255);
    EXPECT_EQ(big[8], 255);
}

TEST_F(PlasmaBackdrop, WorkerFramesArePaintedOnTheWindowThread) {
    plat::Image src(40, 30);
    src.fill(0xFFFFFFFF);
    for (int x = 0; x < 40; ++x) src.setArgb(x, 0, 0xFF000000);  // a black top row
    CPlasmaThread plasma;
    target.plasma = &plasma;
    plasma.Start(src, &target, 4, 10);
    ASSERT_TRUE(Until([&] { return plasma.FramesShown() >= 1; }));
    EXPECT_EQ(plasma.LastPhases(), (std::vector<int>{2, 252, 254, 6}));
    EXPECT_EQ(plasma.Position(), (plat::Point{160, 120})) << "bottom-right of the client area";
    EXPECT_EQ(plasma.Frame().colorAt(5, 0), 0u) << "black stays black";
    EXPECT_NE(plasma.Frame().colorAt(5, 5), plat::rgb(255, 255, 255));
    // The next frame comes 39 ms of the clock later.
    plat::advanceTestClock(39);
    ASSERT_TRUE(Until([&] { return plasma.FramesShown() >= 2; }));
    const plat::Image shown = target.renderToImage();
    EXPECT_EQ(shown.colorAt(165, 125), plasma.Frame().colorAt(5, 5));
    for (plat::ThreadId t : target.painters) EXPECT_EQ(t, plat::mainThreadId());
    plasma.Stop();
    EXPECT_FALSE(plasma.Running());
    // A second start replaces the worker; destruction ends it.
    plasma.Start(src, &target, 0, 10);
    EXPECT_TRUE(plasma.Running());
}

TEST_F(PlasmaBackdrop, BusyPictureShowsItsEightFramesInTurn) {
    ImageEx busy("EXT_BITMAP", 375);
    ASSERT_TRUE(busy.IsLoaded());
    EXPECT_EQ(busy.FrameCount(), 8);
    EXPECT_TRUE(busy.IsAnimated());
    target.picture = &busy;
    busy.StartAnimation(&target, 82, 57);
    std::vector<int> expected = {0, 0, 1, 2, 3, 4, 5, 6, 7, 0};
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_TRUE(Until([&] { return busy.ShownFrames().size() > i; })) << i;
        plat::advanceTestClock(100);
    }
    EXPECT_EQ(std::vector<int>(busy.ShownFrames().begin(), busy.ShownFrames().begin() + 10), expected);
    for (plat::ThreadId t : target.painters) EXPECT_EQ(t, plat::mainThreadId());
    busy.Stop();
    // Another resource is missing: nothing is loaded, nothing runs.
    ImageEx none("EXT_BITMAP", 999);
    EXPECT_FALSE(none.IsLoaded());
    none.StartAnimation(&target, 0, 0);
    EXPECT_EQ(none.m_nX, 0);
}

} // namespace
