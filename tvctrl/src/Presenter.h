#pragma once
// The TV control's use of the shared presenter, and the picture helpers of its renderers.
#include <cstdint>
#include <string>

#include "plat/gfx/image.h"
#include "video/Presenter.h"

// The mixing renderer's sample format for a stream's interlace flags.
int32_t InterlaceFlagsToSampleFormat(uint32_t flags);
// The surface's own pixel value (0x00RRGGBB) for a colour (0x00BBGGRR); -1 reads the first
// pixel; 0 without a surface.
int64_t SurfaceColorMatch(const plat::Image* surface, int64_t colour);

// The control's built-in picture (269 x 245, 256 colours), shown while no video is:
// Components/ZTVCtrl/2062.bmp of the suite's folder. Null when it is missing.
plat::Image LoadBuiltinPicture(const std::string& suiteFolder);
