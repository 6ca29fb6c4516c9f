/*
 * Turns "r,g,b" texts into colours and works out references such as "@name.l*0.5", which shade a
 * named colour. ResolveColorText enters Resolve at depth 0, and Resolve fetches names through the
 * caller's lookup, following references to references. A shaded reference goes through RGBToHLS,
 * its steps and HLSToRGB, and comes back as text through Channel. The three parsers then make a
 * plat::Color of such text, and they differ only in how they treat missing or extra commas.
 * Nothing is kept between calls.
 */
#include "design/colors.h"

#include <algorithm>
#include <cmath>

#include "design/colorref.h"
#include "plat/base/text.h"

namespace {

// Keeps the low eight bits and does not clamp: 256 gives 0 and -1 gives 255.
int LowByte(std::string_view s) { return static_cast<int>(plat::leadingInt(s) & 0xFF); }

// A channel as the colour text writes it: truncated, and kept inside 0-255 so a shading
// step that overflows (or divides by zero) never wraps to an unrelated colour.
int Channel(double v) {
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 255) return 255;
    return static_cast<int>(v);
}

}  // namespace

// Needs at least two commas and leaves out untouched on failure. Blue follows the last comma, so
// "1,2,3,4" gives 1, 2, 4.
bool ColorFromText(std::string_view text, plat::Color& out) {
    const size_t first = text.find(',');
    const size_t last = text.rfind(',');
    if (first == std::string_view::npos || first == last) return false;
    out = plat::rgb(LowByte(text.substr(0, first)), LowByte(text.substr(first + 1)),
                    LowByte(text.substr(last + 1)));
    return true;
}

// Blue follows the second comma, so "1,2,3,4" gives 1, 2, 3. Malformed text gives 0, which a
// caller cannot tell from black.
plat::Color ParseRGB(std::string_view text) {
    const size_t first = text.find(',');
    if (first == std::string_view::npos) return 0;
    const size_t second = text.find(',', first + 1);
    if (second == std::string_view::npos) return 0;
    return plat::rgb(LowByte(text.substr(0, first)), LowByte(text.substr(first + 1)),
                     LowByte(text.substr(second + 1)));
}

// One comma is enough here: it is then both first and last, so "10,20" gives 10, 20, 20.
plat::Color NamedColorValue(std::string_view text) {
    const size_t first = text.find(',');
    if (first == std::string_view::npos) return 0;
    const size_t last = text.rfind(',');
    return plat::rgb(LowByte(text.substr(0, first)), LowByte(text.substr(first + 1)),
                     LowByte(text.substr(last + 1)));
}

// Takes channels of 0-255 and gives h in degrees and s and l in 0-1. The 510 is twice 255, the
// largest possible sum of mx and mn.
void RGBToHLS(double r, double g, double b, double& h, double& s, double& l) {
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    l = (mx + mn) / 510;
    // Greys have no hue, and d would be zero in the divisions below.
    if (mx == mn) {
        s = 0;
        h = 0;
        return;
    }
    const double d = mx - mn;
    s = l <= 0.5 ? d / (mx + mn) : d / (510 - mx - mn);
    const double rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
    // On a tie the later test wins. Yellow (255,255,0) first gets 420 from red, then 60 from
    // green.
    if (r == mx) h = (6 + bc - gc) * 60;
    if (g == mx) h = (2 + rc - bc) * 60;
    if (b == mx) h = (4 + gc - rc) * 60;
    if (h > 360) h -= 360;
}

void HLSToRGB(double h, double s, double l, double& r, double& g, double& b) {
    if (s == 0) {
        r = g = b = l * 255;
        return;
    }
    // m2 and m1 are the highest and lowest channel as fractions; each channel lies between them
    // according to its hue.
    const float m2 = static_cast<float>(l <= 0.5 ? l * (1 + s) : l + s - l * s);
    const float m1 = static_cast<float>(2 * l - m2);
    auto v = [&](double hue) -> double {
        float x = static_cast<float>(hue);
        // One wrap is enough for an h between -240 and 600, as the callers below shift it by 120
        // at most.
        if (x > 360) x -= 360;
        else if (x < 0) x += 360;
        if (x < 60) return (m1 + (m2 - m1) * x / 60) * 255.0;
        if (x < 180) return m2 * 255.0;
        if (x < 240) return (m1 + (m2 - m1) * (240 - x) / 60) * 255.0;
        return m1 * 255.0;
    };
    r = v(h + 120);
    g = v(h);
    b = v(h - 120);
}

namespace {

// Returns the text as it came when it is no reference, the name is unknown or the base is not a
// colour. The depth limit ends references that lead back to themselves.
std::string Resolve(std::string_view text, const NamedValueLookup& find, int depth) {
    if (text.empty() || text[0] != '@' || depth > 16) return std::string(text);
    const size_t dot = text.find('.');
    const std::string_view name = text.substr(0, dot);
    const CAttrVal* nv = find ? find(name) : nullptr;
    if (!nv) return std::string(text);
    std::string base = nv->m_sValue;
    if (!base.empty() && base[0] == '@') base = Resolve(base, find, depth + 1);
    const size_t first = base.find(',');
    const size_t last = base.rfind(',');
    if (first == std::string::npos || first == last) return std::string(text);
    if (dot == std::string_view::npos) return nv->m_sValue;

    const double red = plat::leadingDouble(std::string_view(base).substr(0, first));
    const double green = plat::leadingDouble(std::string_view(base).substr(first + 1));
    const double blue = plat::leadingDouble(std::string_view(base).substr(last + 1));
    double h = 0, s = 0, l = 0;
    RGBToHLS(red, green, blue, h, s, l);
    // Any other letter, or none, leaves comp null, and the steps then do not affect the colour.
    const char which = dot + 1 < text.size() ? text[dot + 1] : 0;
    double* comp = which == 'h' ? &h : which == 's' ? &s : which == 'l' ? &l : nullptr;
    double value = comp ? *comp : red;

    const std::string_view steps =
        dot + 2 < text.size() ? text.substr(dot + 2) : std::string_view();
    size_t i = 0;
    // Steps run strictly left to right without precedence. With a base of "255,0,0", ".l*0.5"
    // takes l from 0.5 to 0.25 and gives "127,0,0".
    while (i < steps.size()) {
        const char op = steps[i++];
        if (op != '+' && op != '-' && op != '*' && op != '/') continue;  // malformed: skipped
        // The next sign always starts a new step, so an operand cannot be negative.
        size_t end = steps.find_first_of("+-*/", i);
        if (end == std::string_view::npos) end = steps.size();
        const double n = plat::leadingDouble(steps.substr(i, end - i));
        i = end;
        switch (op) {
            case '+': value += n; break;
            case '-': value -= n; break;
            case '*': value *= n; break;
            default: value /= n; break;
        }
    }
    if (comp) *comp = value;
    double r = 0, g = 0, b = 0;
    // Only the upper ends are capped here; a channel that falls below zero becomes 0 in Channel.
    HLSToRGB(h, std::min(s, 1.0), std::min(l, 1.0), r, g, b);
    return plat::strprintf("%d,%d,%d", Channel(r), Channel(g), Channel(b));
}

}  // namespace

std::string ResolveColorText(std::string_view text, const NamedValueLookup& find) {
    return Resolve(text, find, 0);
}
