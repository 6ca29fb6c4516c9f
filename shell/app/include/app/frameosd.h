#pragma once
// The two exchange forms of an on-screen bitmap that the shell hands to whatever renders
// the video, all integers little-endian:
//
// The OSD bitmap block: a 20-byte header (bmType, bmWidth, bmHeight, bmWidthBytes as int32;
// bmPlanes, bmBitsPixel as uint16), then stride x height pixel bytes, each row padded to a
// multiple of 4 bytes. It travels in a named mapping to the TV control, and its size is
// what the player is told.
//
// The copy-data record sent to the TV control's video window: the name with its zero at
// 0 (84 bytes), x, y, width, height and the opacity in per cent at 84..100, the block's
// header at 104 and its pixels at 124.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/gfx/image.h"

struct COsdBitmapDesc {
    int32_t bmType = 0;
    int32_t bmWidth = 0;
    int32_t bmHeight = 0;
    int32_t bmWidthBytes = 0;
    uint16_t bmPlanes = 1;
    uint16_t bmBitsPixel = 32;
};

constexpr size_t kOsdHeaderBytes = 20;

// The copy-data record's fixed part; the pixel rows follow it.
struct _COsdCopyData {
    char szName[84];       // with its zero; empty: clear
    int32_t x, y, w, h;    // in the video's own pixels; all 0: clear
    int32_t nTrans;        // opacity in per cent (100 opaque)
    uint8_t header[20];    // the block's header
};
static_assert(sizeof(_COsdCopyData) == 124);
static_assert(offsetof(_COsdCopyData, x) == 84 && offsetof(_COsdCopyData, nTrans) == 100 &&
              offsetof(_COsdCopyData, header) == 104);

constexpr size_t kOsdNameBytes = sizeof(_COsdCopyData::szName);  // at most 83 characters
constexpr size_t kOsdRecordHeader = offsetof(_COsdCopyData, header);
constexpr size_t kOsdRecordPixels = sizeof(_COsdCopyData);

// A picture described as the shell hands it on: a memory bitmap of 24 or 32 bits a pixel,
// its rows padded to 4 bytes.
COsdBitmapDesc DescribeOsdBitmap(const plat::Image& bitmap, int bitsPerPixel = 32);
// ((bits per pixel x planes x width + 31) rounded down to 32) / 8, and that times the height.
size_t OsdStride(const COsdBitmapDesc& d);
size_t OsdPixelBytes(const COsdBitmapDesc& d);
// The picture's rows as the description has them (top row first); empty for a null picture.
std::vector<uint8_t> OsdPixels(const plat::Image& bitmap, const COsdBitmapDesc& d);
// The 20-byte header of the block.
void WriteOsdHeader(uint8_t* out, const COsdBitmapDesc& d);
// The whole block: header and pixels (pixels must hold OsdPixelBytes(d) bytes).
std::vector<uint8_t> MakeOsdBlock(const COsdBitmapDesc& d, const uint8_t* pixels);
// The copy-data record; empty when the name does not fit its 84 bytes.
std::vector<uint8_t> MakeOsdCopyData(std::string_view name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t trans,
                                     const COsdBitmapDesc& d, const uint8_t* pixels);
