// Placing the shell's OSD bitmap over a slot's video.
#include <gtest/gtest.h>

#include "OsdBitmap.h"

namespace {

// Checks how an overlay picture is placed on the screen and cut out of its memory block. PlaceOsd
// turns a pixel position, a size and a percentage into fractions: on a 1000 by 500 screen, left
// 500 and width 250 give a right edge of 0.75, and 50 gives alpha 0.5. ReadOsdBlock is fed blocks
// that Block builds by hand.
TEST(OsdBitmap, PlacementIsRelativeToTheScreen) {
    const COsdPlacement p = PlaceOsd(0, 0, 100, 50, 50, 1000, 500);
    EXPECT_FLOAT_EQ(p.left, 0.f);
    EXPECT_FLOAT_EQ(p.top, 0.f);
    EXPECT_FLOAT_EQ(p.right, 0.1f);
    EXPECT_FLOAT_EQ(p.bottom, 0.1f);
    EXPECT_FLOAT_EQ(p.alpha, 0.5f);
    const COsdPlacement q = PlaceOsd(500, 250, 250, 125, 100, 1000, 500);
    EXPECT_FLOAT_EQ(q.left, 0.5f);
    EXPECT_FLOAT_EQ(q.top, 0.5f);
    EXPECT_FLOAT_EQ(q.right, 0.75f);
    EXPECT_FLOAT_EQ(q.bottom, 0.75f);
    EXPECT_FLOAT_EQ(q.alpha, 1.f);
}

// Writes a 20-byte header, low byte first, then h rows of stride bytes. Each pixel byte holds its
// own offset modulo 256, so a copied byte tells where it came from.
std::vector<uint8_t> Block(int32_t w, int32_t h, int32_t stride, uint16_t bits) {
    std::vector<uint8_t> b(20 + static_cast<size_t>(stride) * static_cast<size_t>(h));
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b[at + static_cast<size_t>(i)] = uint8_t(v >> (8 * i));
    };
    put(4, uint32_t(w), 4);
    put(8, uint32_t(h), 4);
    put(12, uint32_t(stride), 4);
    put(16, 1, 2);
    put(18, bits, 2);
    for (size_t i = 20; i < b.size(); ++i)
        b[i] = uint8_t(i);
    return b;
}

TEST(OsdBitmap, TheSourceRectangleIsCutFromTheBlock) {
    const auto b = Block(4, 3, 20, 32);  // rows padded to 20 bytes
    std::vector<uint8_t> px;
    ASSERT_TRUE(ReadOsdBlock(b.data(), b.size(), 2, 2, &px));
    ASSERT_EQ(px.size(), 16u);
    EXPECT_EQ(px[0], uint8_t(20));
    EXPECT_EQ(px[8], uint8_t(40));  // the second row starts one stride on
    // Too small, the wrong depth, a rectangle beyond the bitmap, a short block.
    EXPECT_FALSE(ReadOsdBlock(b.data(), 10, 2, 2, &px));
    const auto b24 = Block(4, 3, 12, 24);
    EXPECT_FALSE(ReadOsdBlock(b24.data(), b24.size(), 2, 2, &px));
    EXPECT_FALSE(ReadOsdBlock(b.data(), b.size(), 5, 2, &px));
    // The block must hold stride times height bytes in full.
    EXPECT_FALSE(ReadOsdBlock(b.data(), b.size() - 1, 4, 3, &px));
}

} // namespace
