#pragma once
// The lines drawText lays a text out in, to check a layout without drawing it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/gfx/font.h"
#include "plat/gfx/geometry.h"

namespace plat {

// The lines Canvas::drawText draws for the text in rect with the format in the font (word
// breaks, left-out lines and ellipses applied; with DT_CALCRECT only the breaks, as drawText
// measures), as UTF-8.
std::vector<std::string> textLines(const Font& font, std::string_view text, const Rect& rect, uint32_t format);

} // namespace plat
