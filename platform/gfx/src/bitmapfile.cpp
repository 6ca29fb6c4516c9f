/*
 * Turns packed device-independent bitmaps (header, colour table, pixels in one block) into BMP
 * file bytes, and pictures into such bitmaps. The header fields are checked against the block's
 * size before anything is copied, and an empty result means refusal. A block built from a picture
 * has the layout the file conversion accepts, so the two can be chained.
 */
#include "plat/gfx/bitmapfile.h"

#include <cstring>

#include "plat/base/file.h"
#include "plat/gfx/image.h"

namespace plat {

namespace {

uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
void put16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}

constexpr uint32_t kBiRgb = 0, kBiBitfields = 3;

} // namespace

std::string bitmapFileFromDib(const void* dib, size_t size) {
    const auto* p = static_cast<const uint8_t*>(dib);
    if (!p || size < 40) return {};
    const uint32_t headerSize = rd32(p);
    if (headerSize < 40 || headerSize > size) return {};
    const int32_t width = int32_t(rd32(p + 4));
    const int32_t height = int32_t(rd32(p + 8));
    const uint16_t bits = rd16(p + 14);
    const uint32_t compression = rd32(p + 16);
    uint32_t imageSize = rd32(p + 20);
    const uint32_t used = rd32(p + 32);
    if (width <= 0 || height == 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return {};
    // A negative height marks top-down rows. Widening before the negation keeps the lowest int32
    // value from overflowing.
    const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, giving 12 bytes.
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    if (compression == kBiRgb || compression == kBiBitfields) {
        // Uncompressed bitmaps may leave the size 0. A product too large for 32 bits is capped
        // here, so the next check refuses it.
        if (imageSize == 0) imageSize = uint32_t(std::min<uint64_t>(stride * rows, UINT32_MAX));
        if (imageSize < stride * rows) return {};
    } else if (imageSize == 0) {
        return {};
    }
    uint64_t colours = used;
    // Zero means a full table at up to 8 bits, so 256 entries for 8.
    if (colours == 0 && bits <= 8) colours = uint64_t(1) << bits;
    // Bit masks follow the 40-byte header as three entries.
    if (compression == kBiBitfields && headerSize == 40) colours += 3;
    // Summed in 64 bits so that a huge colour count cannot wrap past the size check.
    const uint64_t bitmapBytes = uint64_t(headerSize) + 4 * colours + imageSize;
    if (bitmapBytes > size || bitmapBytes + 14 > UINT32_MAX) return {};
    std::string out;
    out.reserve(size_t(bitmapBytes) + 14);
    out += "BM";
    put32(out, uint32_t(14 + bitmapBytes));
    put16(out, 0);
    put16(out, 0);
    // Offset of the pixels from the file's start: 14 + 40 + 4 * 256 = 1078 for a full 8-bit table.
    put32(out, uint32_t(14 + headerSize + 4 * colours));
    out.append(reinterpret_cast<const char*>(p), size_t(bitmapBytes));
    return out;
}

// Returns false without touching the path when the bitmap is refused.
bool writeBitmapFile(const std::string& path, const void* dib, size_t size) {
    const std::string file = bitmapFileFromDib(dib, size);
    if (file.empty()) return false;
    return writeFileAtomic(path, file);
}

std::vector<uint8_t> dibFromImage(const Image& image) {
    if (image.isNull()) return {};
    const int w = image.width(), h = image.height();
    // Zero-filled, so header fields not set below, compression among them, stay 0 (plain RGB).
    std::vector<uint8_t> out(40 + size_t(w) * h * 4);
    uint8_t* p = out.data();
    auto w32 = [&](size_t at, uint32_t v) { std::memcpy(p + at, &v, 4); };
    w32(0, 40);
    w32(4, uint32_t(w));
    w32(8, uint32_t(h));
    p[12] = 1;
    p[14] = 32;
    w32(20, uint32_t(w) * h * 4);
    const std::vector<uint8_t> rows = image.toBits(32);  // top-down B, G, R, A
    for (int y = 0; y < h; ++y) {
        // The positive height in the header means bottom-up, so picture row 0 goes last.
        uint8_t* dst = p + 40 + size_t(h - 1 - y) * w * 4;
        std::memcpy(dst, rows.data() + size_t(y) * w * 4, size_t(w) * 4);
        // The fourth byte is reserved in plain 32-bit RGB, so alpha is dropped.
        for (int x = 0; x < w; ++x) dst[x * 4 + 3] = 0;
    }
    return out;
}

} // namespace plat
