#pragma once
// On-screen bitmap blocks: a 20-byte little-endian header (bmType, bmWidth, bmHeight,
// bmWidthBytes as int32; bmPlanes, bmBitsPixel as uint16) followed by the pixel rows, as the
// shell writes them into named shared memory ("Global\KetTVPVR_Image", "...Image2").
#include <cstddef>
#include <cstdint>
#include <string>

#include "plat/gfx/image.h"
#include "video/Presenter.h"

constexpr size_t kOsdBlockHeaderSize = 20;

// Builds the bitmap from a block's header (at header) and rows (at pixels) within size
// bytes; false when the header is unusable or its rows do not fit (a header claiming more
// rows than the block holds gives no bitmap).
bool BitmapFromBlock(const uint8_t* data, size_t size, size_t header, size_t pixels, COsdBitmapBits* out);
// The same checks without the copy: out gets the header only (no bits), and the answer is
// where the rows begin in data (widthBytes x height bytes), valid as long as data is;
// null where BitmapFromBlock gives false.
const uint8_t* BitmapRowsInBlock(const uint8_t* data, size_t size, size_t header, size_t pixels,
                                 COsdBitmapBits* out);
// Reads the block of the named shared memory; len > 0 limits it to what its writer said it
// wrote. False when there is no such memory or no usable bitmap in it.
bool ReadOsdBlock(const std::string& name, int32_t len, COsdBitmapBits* out);
// The bitmap's rows as a picture (16, 24 or 32 bits a pixel, top row first); null otherwise.
plat::Image ImageFromOsdBits(const COsdBitmapBits& bits);
