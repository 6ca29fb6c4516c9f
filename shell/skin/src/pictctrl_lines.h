#pragma once
// What the picture controls and the zoom control share: their skinned line pictures, the
// line height over the TV view and the rounded shape of their lines. Private to the skin
// library.
#include <string>

#include "plat/gfx/image.h"
#include "plat/ui/window.h"

namespace skin_pict {

// Menu types of the design's menu-line styles.
constexpr int kMenuStyle = 1;           // "menuStyle"
constexpr int kMenuStyleLeftRight = 4;  // "menuStyleLeftRight"

// One skinned line of w x h: the menu-line renderer's picture of the design's style of the
// type, else the popups' look, with the UI scale rectangle set to the TV view's client area
// and a small TV window's font scale while it is drawn.
plat::Image LineImage(int type, const std::string& text, int w, int h, bool selected, plat::Window* owner);

// 40 pixels scaled by the UI scale of the TV view's client area (40 without a TV window);
// the panel is 350 wide scaled the same way. numerator/denominator come back too.
int ScaledLineHeight(int* width = nullptr);
// The line height of a shown panel: the scaled one, and in TV-window mode with a window
// lower than 600 pixels (targetHeight, 0: the TV view's) that height / 600 of it. Never
// below 0; callers treat 0 as "cannot show".
int PanelLineHeight(int targetHeight = 0);

// The window region of a panel of W x lines: rounded value lines, and the three button
// boxes on the button line.
void ShapeLines(plat::Window& w, int lines, int buttonLine, int lineHeight);

// The rectangle of button k (0-2) on a line at top t of a panel W wide.
plat::Rect ButtonRect(int k, int W, int t, int h);

}  // namespace skin_pict
