// Bitmap files from device-independent bitmaps.
#include <gtest/gtest.h>

#include <cstring>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/gfx/bitmapfile.h"
#include "plat/gfx/image.h"

using namespace plat;

namespace {
// Copied with memcpy because the file header's fields, at offsets 2, 6 and 10, are not aligned to
// four bytes.
uint32_t at32(const std::string& s, size_t o) {
    uint32_t v;
    std::memcpy(&v, s.data() + o, 4);
    return v;
}
// Builds the 40-byte BITMAPINFOHEADER with one plane. The fields not set stay 0, which means
// uncompressed pixels; a used of 0 means the full colour table for the depth.
std::vector<uint8_t> header(int32_t w, int32_t h, uint16_t bits, uint32_t used = 0, uint32_t imageSize = 0) {
    std::vector<uint8_t> d(40);
    auto put = [&](size_t o, uint32_t v) { std::memcpy(d.data() + o, &v, 4); };
    put(0, 40);
    put(4, uint32_t(w));
    put(8, uint32_t(h));
    d[12] = 1;
    d[14] = uint8_t(bits);
    put(20, imageSize);
    put(32, used);
    return d;
}
} // namespace

// The pixel offset is the 14-byte file header plus the 40-byte info header plus four bytes per
// colour table entry. The 3 x 2 picture at 32 bits has 3 * 2 * 4 = 24 bytes of pixels.
TEST(BitmapFile, HeaderOffsetsAndSizes) {
    // 32 bits: no colour table, pixels at 54.
    auto dib = header(3, 2, 32, 0, 24);
    dib.resize(40 + 24, 0x11);
    std::string f = bitmapFileFromDib(dib.data(), dib.size());
    ASSERT_EQ(f.size(), 54u + 24);
    EXPECT_EQ(f.substr(0, 2), "BM");
    EXPECT_EQ(at32(f, 2), 54u + 24);
    EXPECT_EQ(at32(f, 6), 0u);
    EXPECT_EQ(at32(f, 10), 54u);
    EXPECT_EQ(f.substr(14), std::string(reinterpret_cast<const char*>(dib.data()), dib.size()));

    // 8 bits without a colour count: 256 entries; with one: that many.
    auto d8 = header(4, 1, 8);
    // 256 entries of four bytes, then one row of four 8-bit pixels.
    d8.resize(40 + 256 * 4 + 4);
    f = bitmapFileFromDib(d8.data(), d8.size());
    EXPECT_EQ(at32(f, 10), 14u + 40 + 1024);
    EXPECT_EQ(at32(f, 2), 14u + 40 + 1024 + 4);
    auto d8u = header(4, 1, 8, 2);
    d8u.resize(40 + 8 + 4);
    f = bitmapFileFromDib(d8u.data(), d8u.size());
    EXPECT_EQ(at32(f, 10), 14u + 40 + 8);
}

TEST(BitmapFile, RefusesBlocksShorterThanTheyClaim) {
    // The header claims 100 * 100 * 4 = 40000 bytes of pixels, but 100 follow.
    auto dib = header(100, 100, 32);
    dib.resize(40 + 100);
    EXPECT_TRUE(bitmapFileFromDib(dib.data(), dib.size()).empty());
    // Twenty bytes cannot even hold the info header.
    EXPECT_TRUE(bitmapFileFromDib(dib.data(), 20).empty());
    auto odd = header(0, 5, 32);
    EXPECT_TRUE(bitmapFileFromDib(odd.data(), odd.size()).empty());
}

// The two marked corners are at opposite ends, so a picture written upside down or mirrored would
// fail the comparison.
TEST(BitmapFile, ImageRoundTripThroughAFile) {
    Image img(5, 3);
    img.fill(0xFF102030);
    img.setArgb(0, 0, 0xFFFF0000);
    img.setArgb(4, 2, 0xFF00FF00);
    const auto dib = dibFromImage(img);
    const std::string path = joinPath(testing::TempDir(), "cap.bmp");
    ASSERT_TRUE(writeBitmapFile(path, dib.data(), dib.size()));
    Image back = Image::load(path);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.width(), 5);
    EXPECT_EQ(back.height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(back.colorAt(x, y), img.colorAt(x, y)) << x << "," << y;
    // A refused bitmap leaves the old file.
    auto bad = header(9, 9, 32);
    // The block is a bare header without the 9 * 9 * 4 = 324 bytes it calls for, so it must be
    // refused before the file is replaced.
    EXPECT_FALSE(writeBitmapFile(path, bad.data(), bad.size()));
    EXPECT_FALSE(Image::load(path).isNull());
}
