#pragma once
// The on-screen bitmap the tests send: a 32-bit block, its left half white and its right
// half black (transparent), after the 20-byte header (0, width, height, row length,
// planes, bits). rowsPresent below height gives a block shorter than its header claims.
#include <cstdint>
#include <cstring>
#include <vector>

namespace tvtest {

constexpr int kOsdSide = 16;

inline std::vector<uint8_t> OsdBlock(int width = kOsdSide, int height = kOsdSide, int rowsPresent = kOsdSide) {
    std::vector<uint8_t> b(20 + size_t(width) * 4 * size_t(rowsPresent), 0);
    auto put32 = [&](size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); };
    put32(0, 0);
    put32(4, width);
    put32(8, height);
    put32(12, width * 4);
    uint16_t planes = 1, bits = 32;
    std::memcpy(b.data() + 16, &planes, 2);
    std::memcpy(b.data() + 18, &bits, 2);
    for (int y = 0; y < rowsPresent; ++y)
        for (int x = 0; x < width / 2; ++x) {
            uint8_t* p = b.data() + 20 + (size_t(y) * size_t(width) + size_t(x)) * 4;
            p[0] = p[1] = p[2] = 0xFF;
        }
    return b;
}

} // namespace tvtest
