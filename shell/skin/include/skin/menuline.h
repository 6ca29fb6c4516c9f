#pragma once
// The one menu-line renderer: a line of the current design's menu styles drawn into a
// picture of its own, for windows that lay out their lines themselves (the popup menu
// without a style of its caller, the channel list, the picture and zoom controls, and the
// design manager that plug-ins and the player call).
#include <string>

#include "plat/gfx/image.h"

// The menu styles the renderer draws.
enum CMenuLineKind : int {
    mlkNormal = 1,     // "menuStyle"
    mlkPick = 2,       // "menuStylePick"
    mlkMenu = 3,       // "menuStyleMenu"
    mlkLeftRight = 4,  // "menuStyleLeftRight"
};

// The design's style name of a kind; null for a kind outside 1-4.
const char* MenuLineStyleName(int kind);

// One line of the menu style of that kind, in its normal or selected look, with text as the
// line's text and text2 as its second text (its value, or the name of its picture), into a
// new picture of width by height; the caller owns it. A null picture when the design lacks
// the style, the look or the size is empty.
plat::Image DrawMenuLineImage(const std::string& text, const std::string& text2, int width, int height, int kind,
                              bool selected);
