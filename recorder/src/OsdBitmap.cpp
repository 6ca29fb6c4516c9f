/*
 * Prepares a client's bitmap for display over video in two independent, stateless steps: PlaceOsd
 * computes where it goes, ReadOsdBlock checks the raw block and extracts the pixels.
 */
#include "OsdBitmap.h"

#include <cstring>

// On a 1920 pixel wide screen, x 480 and w 960 give left 0.25 and right 0.75. Nothing is clamped,
// so a rectangle partly off the screen yields fractions below 0 or above 1.
COsdPlacement PlaceOsd(int32_t x, int32_t y, int32_t w, int32_t h, int32_t nAlpha, int32_t W, int32_t H) {
    COsdPlacement p;
    // Avoids dividing by zero; the default placement is empty with alpha 0.
    if (W <= 0 || H <= 0)
        return p;
    const float fw = static_cast<float>(W), fh = static_cast<float>(H);
    p.left = static_cast<float>(x) / fw;
    p.top = static_cast<float>(y) / fh;
    p.right = p.left + static_cast<float>(w) / fw;
    p.bottom = p.top + static_cast<float>(h) / fh;
    p.alpha = static_cast<float>(nAlpha) * 0.01f;
    return p;
}

namespace {
// Assembles a little-endian value byte by byte, so neither alignment nor the host's byte order
// matters.
int32_t I32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
} // namespace

bool ReadOsdBlock(const uint8_t* data, size_t size, int32_t w, int32_t h, std::vector<uint8_t>* pixels) {
    constexpr size_t kHeader = 20;
    if (!data || size < kHeader || w <= 0 || h <= 0)
        return false;
    const int32_t width = I32(data + 4), height = I32(data + 8), stride = I32(data + 12);
    const unsigned bits = unsigned(data[18]) | unsigned(data[19]) << 8;
    if (bits != 32 || width < w || height < h || stride < width * 4)
        return false;
    // Only the h rows asked for must be present, not the full height: stride 512 and h 10 need
    // 5120 bytes after the header. The subtraction cannot wrap because size was checked against
    // kHeader above.
    if (static_cast<uint64_t>(stride) * static_cast<uint64_t>(h) > size - kHeader)
        return false;
    pixels->resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    // Copying row by row drops the padding: with w 100 and stride 512, row 2 is read at byte 1044
    // and written at byte 800.
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(pixels->data() + static_cast<size_t>(row) * static_cast<size_t>(w) * 4,
                    data + kHeader + static_cast<size_t>(row) * static_cast<size_t>(stride),
                    static_cast<size_t>(w) * 4);
    return true;
}
