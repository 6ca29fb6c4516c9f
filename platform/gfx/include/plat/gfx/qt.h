#pragma once
// Qt views of the drawing types, for the platform layer's own Qt code (windows, dialogs).
#include <QtGui/QFont>
#include <QtGui/QImage>
#include <QtGui/QRegion>

#include "plat/gfx/font.h"
#include "plat/gfx/image.h"
#include "plat/gfx/region.h"

namespace plat {

// The picture itself (Format_ARGB32_Premultiplied); changes show in the Image.
QImage& toQImage(Image& image);
const QImage& toQImage(const Image& image);
Image fromQImage(const QImage& image);
const QRegion& toQRegion(const Region& region);
Region fromQRegion(const QRegion& region);
const QFont& toQFont(const Font& font);

} // namespace plat
