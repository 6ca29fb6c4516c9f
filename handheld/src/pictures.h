#pragma once
// The handheld's pictures: icon 128, bitmap 1010 of the main dialog and bitmap 136, the tool
// bar's strip of six 16 x 15 buttons (play, stop, previous, next, backward, forward).
#include "plat/dialog/control.h"
#include "plat/gfx/image.h"

// The picture of a resource id (128: the large icon, or with small the 16 x 16 one; 1010;
// 136: the whole strip). Null for an id that has none.
plat::Image HandheldPicture(int id, bool small = false);
// The tool bar's buttons cut from bitmap 136; false when it cannot be read.
bool HandheldToolImages(plat::ImageList& images);
