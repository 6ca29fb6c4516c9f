#pragma once
// A small animated-GIF writer for the design's busy pictures: one global palette of at most
// 255 colours (channels kept to five bits) and a transparent entry, LZW-coded frames, played
// for ever.
#include <QtGui/QImage>

#include <cstdint>
#include <string>
#include <vector>

// The LZW data of a frame's palette indices (min_code_size bits per index at the start).
std::vector<uint8_t> GifLzwEncode(const std::vector<uint8_t>& indices, int minCodeSize);

// Writes frames (all one size; pixels with alpha below one half are clear) shown delayCs
// hundredths of a second each. False when the frames are empty, of different sizes, or the
// file cannot be written.
bool WriteAnimatedGif(const std::vector<QImage>& frames, int delayCs, const std::string& path);
