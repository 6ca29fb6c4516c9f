// The stand-in resource library: bitmap 101, drawn once on first request.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Paints a fixed 160 by 90 logo into static storage on first use and lends callers a pointer to
// it.
constexpr int kWidth = 160;
constexpr int kHeight = 90;

const std::vector<uint32_t>& Logo() {
    static const std::vector<uint32_t> pixels = [] {
        std::vector<uint32_t> p(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                uint32_t c = 0xFF102050u;  // field
                if (x < 4 || y < 4 || x >= kWidth - 4 || y >= kHeight - 4) c = 0xFF6080C0u;  // frame
                // The band slants because d falls by 2 for each row down: row 20 covers x 0 to 23,
                // row 50 covers x 60 to 83. Coming last, it also paints over the frame.
                const int d = x - 2 * y + 40;
                if (d >= 0 && d < 24) c = 0xFFE0E0F0u;  // band
                p[size_t(y) * kWidth + x] = c;
            }
        return p;
    }();
    return pixels;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int NdxResBitmap(int id, int* width, int* height,
                                                                   const uint32_t** pixels) {
    if (id != 101 || !width || !height || !pixels) return 0;
    *width = kWidth;
    *height = kHeight;
    *pixels = Logo().data();
    return 1;
}
