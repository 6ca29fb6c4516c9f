#pragma once
// The window-mode frame's geometry: the non-client band, the caption's buttons and the
// transport strip, their tooltips. Pure functions, so layouts can be checked without a window.
#include <vector>

#include "plat/gfx/geometry.h"

// Height of the caption band above the client area in window mode.
constexpr int kCaptionHeight = 32;
// The smallest width the transport strip is centred in.
constexpr int kStripWidth = 345;

// One button of the window button bar.
struct CCaptionButtonPos {
    int nCommand = 0;
    const char* pszTip = nullptr;  // null: no tooltip
    plat::Rect rc;                 // window coordinates
};

// The client rectangle of the frame: in window mode the proposed window rectangle less the
// caption and, unless maximised, the 9/10/9 border; in full screen rcFrame.
plat::Rect FrameClientRect(const plat::Rect& proposed, bool windowMode, bool maximized,
                           const plat::Rect& rcFrame);
// The left edge of the transport strip for a client rectangle R in window coordinates.
int StripOrigin(const plat::Rect& clientInWindow);
// Every button of the bar for the client rectangle R in window coordinates: "Close",
// "Maximize", "Restore", "Minimize", then the transport strip from left to right.
std::vector<CCaptionButtonPos> CaptionButtonRects(const plat::Rect& clientInWindow);
// A button's tooltip area, relative to the client area.
plat::Rect CaptionTooltipRect(const plat::Rect& button, bool maximized);
