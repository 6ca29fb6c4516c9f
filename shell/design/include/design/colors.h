#pragma once
// Design colours: the colour syntax, references to named colours with shading steps, and
// the hue-lightness-saturation conversions that shading and the painters use.
#include <functional>
#include <string>
#include <string_view>

#include "plat/gfx/color.h"

struct CAttrVal;

// "r,g,b": red before the first comma, green after it, blue after the last one, each
// reduced to its low 8 bits. False (out unchanged) without two commas.
bool ColorFromText(std::string_view text, plat::Color& out);
// Red before the first comma, green after it, blue after the second one; 0 when the text
// is empty or has fewer than two commas.
plat::Color ParseRGB(std::string_view text);
// A named colour's value: like ColorFromText, but one comma is enough (blue then equals
// green); 0 without a comma.
plat::Color NamedColorValue(std::string_view text);

// Hue in degrees (0-360; pure red gives 360), saturation and lightness 0-1.
void RGBToHLS(double r, double g, double b, double& h, double& s, double& l);
// Channels as doubles, nominally 0-255.
void HLSToRGB(double h, double s, double l, double& r, double& g, double& b);

using NamedValueLookup = std::function<const CAttrVal*(std::string_view name)>;
// Applies a reference ("@name") or a shade of one ("@name.l*0.5", steps + - * /) to a
// colour text; texts that are not references, and references the lookup cannot resolve
// to a colour, come back unchanged.
std::string ResolveColorText(std::string_view text, const NamedValueLookup& find);
