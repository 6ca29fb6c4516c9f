#pragma once
// Colours as the system stores them: 0x00BBGGRR; alpha-carrying colours as 0xAARRGGBB.
#include <cstdint>

namespace plat {

using Color = uint32_t;  // 0x00BBGGRR
using Argb = uint32_t;   // 0xAARRGGBB

constexpr Color rgb(int r, int g, int b) {
    return static_cast<Color>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int redOf(Color c) { return static_cast<int>(c & 0xFF); }
constexpr int greenOf(Color c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int blueOf(Color c) { return static_cast<int>((c >> 16) & 0xFF); }
constexpr Argb argb(int a, int r, int g, int b) {
    return (static_cast<Argb>(a & 0xFF) << 24) | (static_cast<Argb>(r & 0xFF) << 16) |
           (static_cast<Argb>(g & 0xFF) << 8) | static_cast<Argb>(b & 0xFF);
}
constexpr Argb toArgb(Color c, int alpha = 255) { return argb(alpha, redOf(c), greenOf(c), blueOf(c)); }
constexpr Color fromArgb(Argb a) {
    return rgb(static_cast<int>((a >> 16) & 0xFF), static_cast<int>((a >> 8) & 0xFF),
               static_cast<int>(a & 0xFF));
}
constexpr int alphaOf(Argb a) { return static_cast<int>(a >> 24); }
// 0xAARRGGBB with each colour premultiplied by alpha, as pictures store their pixels for
// drawing (rounded as the drawing engine rounds; alpha 255 leaves the colour as it is).
constexpr Argb premultiply(Argb x) {
    const uint32_t a = x >> 24;
    uint32_t t = (x & 0xFF00FFu) * a;
    t = ((t + ((t >> 8) & 0xFF00FFu) + 0x800080u) >> 8) & 0xFF00FFu;
    uint32_t g = ((x >> 8) & 0xFFu) * a;
    g = (g + ((g >> 8) & 0xFFu) + 0x80u) & 0xFF00u;
    return g | t | (a << 24);
}

// Hue, lightness and saturation on the system's 0-240 scales (hue 0-239; a grey has
// hue 160, the system's undefined hue).
struct Hls {
    int hue = 0;
    int lightness = 0;
    int saturation = 0;
    bool operator==(const Hls&) const = default;
};
Hls rgbToHls(Color c);
Color hlsToRgb(const Hls& hls);

} // namespace plat
