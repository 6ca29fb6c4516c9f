#pragma once
// The handheld's resources that are pictures or bars: the icon (128), the main dialog's
// bitmap (1010), the command bar's menus (128) and tool bar (136) with its picture strip.
#include "plat/dialog/commandbar.h"
#include "plat/dialog/control.h"
#include "plat/gfx/image.h"

// Icon 128: the large (32 x 32) or the small (16 x 16) picture.
plat::Image HandheldIcon(bool large);
// Bitmap 1010 of the main dialog.
plat::Image HandheldLogo();
// Menu 128: "File" and "Tracks".
plat::MenuTemplate HandheldMenu();
// Tool bar 136: play, stop, previous, next, backward, forward (16 x 15 each).
plat::ToolBarTemplate HandheldToolBar();
// The tool bar's pictures cut from bitmap 136.
plat::ImageList HandheldToolBarImages();
