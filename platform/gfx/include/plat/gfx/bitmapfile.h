#pragma once
// Windows bitmap files (".bmp") from device-independent bitmaps: the bitmap header, its
// colour table and the pixel rows as a renderer or a picture hands them out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

class Image;

// The 14-byte file header followed by the bitmap. Empty when the bitmap header is not
// sound or the block is shorter than the header says.
std::string bitmapFileFromDib(const void* dib, size_t size);
// Writes that file atomically (a temporary beside it, renamed over it). False, leaving
// any old file, when the bitmap is not sound or the file cannot be written.
bool writeBitmapFile(const std::string& path, const void* dib, size_t size);
// A 40-byte header and 32-bit bottom-up rows (B, G, R, X) of the picture.
std::vector<uint8_t> dibFromImage(const Image& image);

} // namespace plat
