#pragma once
// The bitmap a client shows over a slot's video: the shell's OSD bitmap block (a 20-byte
// header, then the pixel rows) in the named shared memory "Global\KetTVPVR_Image", placed
// in the video in coordinates relative to the screen.
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr const char* kOsdBlockName = "Global\\KetTVPVR_Image";

struct COsdPlacement {
    float left = 0, top = 0, right = 0, bottom = 0;  // fractions of the video
    float alpha = 0;
};

// (x, y, w, h) in screen pixels of a W x H screen; nAlpha in percent.
COsdPlacement PlaceOsd(int32_t x, int32_t y, int32_t w, int32_t h, int32_t nAlpha, int32_t W, int32_t H);

// The source rectangle (0, 0, w, h) of a 32-bit OSD bitmap block as 32-bit rows; false for
// a block that is too short, not 32 bits per pixel or smaller than the rectangle.
bool ReadOsdBlock(const uint8_t* data, size_t size, int32_t w, int32_t h, std::vector<uint8_t>* pixels);
