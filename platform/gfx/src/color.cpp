/*
 * Converts colours between RGB channels of 0 to 255 and integer hue, lightness and saturation of 0
 * to 240. There are fewer steps on the second scale, so a round trip can shift a channel slightly.
 * rgbToHls works from the largest and smallest channel, while hlsToRgb derives two levels and
 * samples hueToRgb at three hues a third of a circle apart.
 */
#include "plat/gfx/color.h"

#include <algorithm>

namespace plat {
namespace {
constexpr int kHlsMax = 240;
constexpr int kRgbMax = 255;
constexpr int kUndefinedHue = kHlsMax * 2 / 3;

int hueToRgb(int n1, int n2, int hue) {
    // One wrap is enough, because chan passes hues from -80 to 320.
    if (hue < 0) hue += kHlsMax;
    if (hue > kHlsMax) hue -= kHlsMax;
    if (hue < kHlsMax / 6) return n1 + (((n2 - n1) * hue + (kHlsMax / 12)) / (kHlsMax / 6));
    if (hue < kHlsMax / 2) return n2;
    if (hue < (kHlsMax * 2) / 3)
        return n1 + (((n2 - n1) * (((kHlsMax * 2) / 3) - hue) + (kHlsMax / 12)) / (kHlsMax / 6));
    return n1;
}
} // namespace

Hls rgbToHls(Color c) {
    const int r = redOf(c), g = greenOf(c), b = blueOf(c);
    const int mx = std::max({r, g, b});
    const int mn = std::min({r, g, b});
    Hls out;
    out.lightness = (((mx + mn) * kHlsMax) + kRgbMax) / (2 * kRgbMax);
    // Greys leave here, which also keeps d below from being zero; hlsToRgb ignores hue when
    // saturation is 0.
    if (mx == mn) {
        out.saturation = 0;
        out.hue = kUndefinedHue;
        return out;
    }
    // Neither divisor can be zero, since unequal channels put mx + mn between 1 and 509.
    if (out.lightness <= kHlsMax / 2)
        out.saturation = (((mx - mn) * kHlsMax) + ((mx + mn) / 2)) / (mx + mn);
    else
        out.saturation = (((mx - mn) * kHlsMax) + ((2 * kRgbMax - mx - mn) / 2)) /
                         (2 * kRgbMax - mx - mn);
    const int d = mx - mn;
    const int rd = (((mx - r) * (kHlsMax / 6)) + (d / 2)) / d;
    const int gd = (((mx - g) * (kHlsMax / 6)) + (d / 2)) / d;
    const int bd = (((mx - b) * (kHlsMax / 6)) + (d / 2)) / d;
    int h;
    if (r == mx)
        h = bd - gd;
    else if (g == mx)
        h = (kHlsMax / 3) + rd - bd;
    else
        h = ((2 * kHlsMax) / 3) + gd - rd;
    // For (255, 0, 255), bd - gd is 0 - 40, which wraps to 200. A sum of 240 becomes 0, so hue
    // ends in 0 to 239.
    if (h < 0) h += kHlsMax;
    if (h >= kHlsMax) h -= kHlsMax;
    out.hue = h;
    return out;
}

Color hlsToRgb(const Hls& in) {
    const int h = std::clamp(in.hue, 0, kHlsMax);
    const int l = std::clamp(in.lightness, 0, kHlsMax);
    const int s = std::clamp(in.saturation, 0, kHlsMax);
    if (s == 0) {
        const int v = (l * kRgbMax) / kHlsMax;
        return rgb(v, v, v);
    }
    int m2;
    if (l <= kHlsMax / 2)
        m2 = (l * (kHlsMax + s) + (kHlsMax / 2)) / kHlsMax;
    else
        m2 = l + s - ((l * s) + (kHlsMax / 2)) / kHlsMax;
    const int m1 = 2 * l - m2;
    auto chan = [&](int hue) {
        return std::clamp((hueToRgb(m1, m2, hue) * kRgbMax + (kHlsMax / 2)) / kHlsMax, 0, 255);
    };
    return rgb(chan(h + kHlsMax / 3), chan(h), chan(h - kHlsMax / 3));
}

} // namespace plat
