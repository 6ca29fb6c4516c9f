#pragma once
// The system colours the configuration program's controls draw with (the desktop's palette),
// the three flat-control colours derived from them, and the program's built-in pictures.
#include <cstdint>
#include <string>

#include "plat/gfx/color.h"
#include "plat/gfx/image.h"

// System colour indexes, as the program names them.
enum {
    COLOR_WINDOW = 5,
    COLOR_WINDOWTEXT = 8,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_BTNHIGHLIGHT = 20,
};

// 0x00BBGGRR of a system colour, from the application's palette.
plat::Color GetSysColor(int index);
// The same as 0xAARRGGBB (opaque), for Qt.
uint32_t SysColorRgb(int index);

struct FlatColors {
    plat::Color face = 0;     // normal background of flat controls
    plat::Color hover = 0;    // hover background
    plat::Color pressed = 0;  // pressed background
};
// The flat colours from the window, button-face and highlight colours.
FlatColors ComputeFlatColors(plat::Color window, plat::Color buttonFace, plat::Color highlight);
// The program's flat colours: those the application computed at start-up (SetFlatColors),
// else computed now from the system colours.
const FlatColors& GetFlatColors();
void SetFlatColors(const FlatColors& colors);

// A picture of the program's resources (":/config/...").
plat::Image LoadResourceImage(const std::string& path);
bool ClipboardHasText();
