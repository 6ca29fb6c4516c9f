/*
 * Turns a block of raw bytes into a bitmap and then a picture. Header checks sit in one function
 * that copies nothing; the copying variant builds on it, and the shared-memory reader calls that
 * with the mapping's bytes. Output is written only after every check has passed, so a failed call
 * leaves the caller's bitmap as it was.
 */
#include "video/OsdBlock.h"

#include <algorithm>

#include "plat/ui/shared_memory.h"

namespace {

constexpr int32_t kMaxSide = 16384;

int32_t ReadI32(const uint8_t* p) {
    // Assembled bytewise, so the header needs no alignment; unsigned shifts keep a set top bit
    // well defined.
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return int32_t(v);
}
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

} // namespace

const uint8_t* BitmapRowsInBlock(const uint8_t* data, size_t size, size_t header, size_t pixels,
                                 COsdBitmapBits* out) {
    if (!data || size < header + kOsdBlockHeaderSize || size < pixels) return nullptr;
    const uint8_t* h = data + header;
    COsdBitmapBits b;
    b.bmType = ReadI32(h);
    b.bmWidth = ReadI32(h + 4);
    b.bmHeight = ReadI32(h + 8);
    b.bmWidthBytes = ReadI32(h + 12);
    b.bmPlanes = ReadU16(h + 16);
    b.bmBitsPixel = ReadU16(h + 18);
    if (b.bmWidth <= 0 || b.bmHeight <= 0 || b.bmWidth > kMaxSide || b.bmHeight > kMaxSide || b.bmPlanes == 0 ||
        b.bmBitsPixel == 0 || b.bmWidthBytes <= 0)
        return nullptr;
    // Each row must hold its pixels, and every row must lie inside the block.
    if (int64_t(b.bmWidthBytes) * 8 < int64_t(b.bmWidth) * b.bmBitsPixel * b.bmPlanes) return nullptr;
    // 64-bit product: 2880 bytes by 480 rows needs 1382400. The subtraction below cannot wrap, as
    // size < pixels was refused above.
    const int64_t need = int64_t(b.bmWidthBytes) * b.bmHeight;
    if (need > int64_t(size - pixels)) return nullptr;
    *out = std::move(b);
    return data + pixels;
}

bool BitmapFromBlock(const uint8_t* data, size_t size, size_t header, size_t pixels, COsdBitmapBits* out) {
    COsdBitmapBits b;
    const uint8_t* rows = BitmapRowsInBlock(data, size, header, pixels, &b);
    if (!rows) return false;
    b.bits.assign(rows, rows + size_t(b.bmWidthBytes) * size_t(b.bmHeight));
    *out = std::move(b);
    return true;
}

bool ReadOsdBlock(const std::string& name, int32_t len, COsdBitmapBits* out) {
    plat::SharedMemory mem;
    if (!mem.open(name, false)) return false;
    // The block is what the mapping holds, and no more than its writer said it wrote.
    size_t size = mem.size();
    // A positive len can only shrink the range; zero or negative leaves the whole mapping.
    if (len > 0) size = std::min(size, size_t(len));
    bool ok = BitmapFromBlock(static_cast<const uint8_t*>(mem.data()), size, 0, kOsdBlockHeaderSize, out);
    // The rows were copied into out, so unmapping leaves them valid.
    mem.close();
    return ok;
}

plat::Image ImageFromOsdBits(const COsdBitmapBits& b) {
    const int bpp = b.bmBitsPixel * b.bmPlanes;
    if (bpp != 16 && bpp != 24 && bpp != 32) return {};
    // A header-only bitmap from BitmapRowsInBlock has empty bits and ends here as a null picture.
    if (int64_t(b.bmWidthBytes) * b.bmHeight > int64_t(b.bits.size())) return {};
    if (bpp != 32) return plat::Image::fromBits(b.bmWidth, b.bmHeight, bpp, b.bits.data(), b.bmWidthBytes);
    // Device-dependent rows carry no alpha: the picture is opaque.
    std::vector<uint8_t> rows(b.bits);
    for (int32_t y = 0; y < b.bmHeight; ++y)
        for (int32_t x = 0; x < b.bmWidth; ++x) rows[size_t(y) * size_t(b.bmWidthBytes) + size_t(x) * 4 + 3] = 0xFF;
    return plat::Image::fromBits(b.bmWidth, b.bmHeight, 32, rows.data(), b.bmWidthBytes);
}
