#include "pictures.h"

using namespace plat;

namespace {
// The pictures are drawn at build time and carried as the program's Qt resources.
constexpr int kButtonWidth = 16;
constexpr int kButtonHeight = 15;
}  // namespace

Image HandheldPicture(int id, bool small) {
    switch (id) {
    case 128: return Image::load(small ? ":/handheld/icon128_small.png" : ":/handheld/icon128.png");
    case 1010: return Image::load(":/handheld/bitmap1010.png");
    case 136: return Image::load(":/handheld/toolbar136.png");
    default: return {};
    }
}

bool HandheldToolImages(ImageList& images) {
    images = ImageList(kButtonWidth, kButtonHeight);
    return images.loadStrip(":/handheld/toolbar136.png", kButtonWidth);
}
