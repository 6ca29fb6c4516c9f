/*
 * Holds 32-bit premultiplied pictures on top of QImage, moves them to and from files and raw bit
 * rows, reads animations frame by frame, and keeps a cache of scaled copies. Pixels come in
 * through the sizing constructor, adopted or fromQImage, which bring them to kFormat, so the
 * per-pixel code can read rows as 32-bit values directly. Straight colours are premultiplied on
 * the way in and unpremultiplied on the way out. Copies share one buffer until one is written;
 * that write also changes serial(), which is how ScaledImageCache notices an edited picture.
 */
#include "plat/gfx/image.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

#include <algorithm>
#include <cstring>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/gfx/qt.h"

namespace plat {

struct Image::Data {
    QImage img;
};

namespace {
constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;

// Null stays null, and a picture already in kFormat is returned as a shared handle without copying
// pixels; other formats cost a converted copy.
QImage normalised(const QImage& in) {
    if (in.isNull()) return {};
    return in.format() == kFormat ? in : in.convertToFormat(kFormat);
}

// A picture just made (read, converted): brought to the working format in its own buffer where
// the formats allow it, rather than through a second full-size copy.
Image adopted(QImage&& in) {
    Image out;
    if (!in.isNull()) out.data()->img = in.format() == kFormat ? std::move(in) : std::move(in).convertToFormat(kFormat);
    return out;
}

// Maps a format name, or the path's extension when the name is empty, to the name QImageWriter is
// given. ".jpg" becomes ".JPG", loses its dot and yields "JPEG". An empty result means the format
// is not supported, and callers must test for it.
QByteArray formatName(std::string_view format, const std::string& path) {
    std::string f = toUpper(format.empty() ? fileExtension(path) : std::string(format));
    if (!f.empty() && f[0] == '.') f.erase(0, 1);
    if (f == "JPG" || f == "JPE" || f == "JPEG") return "JPEG";
    if (f == "PNG") return "PNG";
    if (f == "BMP" || f == "DIB") return "BMP";
    return {};
}
} // namespace

Image::Image() : d_(std::make_unique<Data>()) {}

// A size of zero or less gives a null picture rather than an error. The fill is needed because
// QImage leaves new pixels uninitialised; the values are raw premultiplied pixels, transparent or
// opaque black.
Image::Image(int width, int height, bool transparent) : d_(std::make_unique<Data>()) {
    if (width <= 0 || height <= 0) return;
    d_->img = QImage(width, height, kFormat);
    d_->img.fill(transparent ? 0u : 0xFF000000u);
}

Image::~Image() = default;
Image::Image(const Image& o) : d_(std::make_unique<Data>(*o.d_)) {}
Image& Image::operator=(const Image& o) {
    if (this != &o) *d_ = *o.d_;
    return *this;
}
// The source receives the fresh Data, so a moved-from picture is a usable null picture and d_ can
// be dereferenced in the other methods without a check.
Image::Image(Image&& o) noexcept : d_(std::make_unique<Data>()) { std::swap(d_, o.d_); }
// Swaps instead of releasing: the source ends up holding the target's former picture until it is
// itself destroyed or assigned.
Image& Image::operator=(Image&& o) noexcept {
    std::swap(d_, o.d_);
    return *this;
}

bool Image::isNull() const { return d_->img.isNull(); }
int Image::width() const { return d_->img.width(); }
int Image::height() const { return d_->img.height(); }

Image Image::load(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    // The decoder is chosen by the file's content, so a PNG named .jpg still loads. A failed read
    // gives a null QImage, which adopted passes on as a null Image.
    reader.setDecideFormatFromContent(true);
    return adopted(reader.read());
}

Image Image::loadScaled(const std::string& path, int maxSide) {
    QImageReader reader(QString::fromStdString(path));
    reader.setDecideFormatFromContent(true);
    // Fits a size into a square of maxSide, keeping the proportions and never enlarging. 4000 x
    // 3000 with maxSide 1000 gives w = 1000 and height 3000 * 1000 / 4000 = 750. The product is
    // taken in 64 bits so large sides do not overflow, and the short side is held at 1 or more. A
    // maxSide of zero or less means no limit.
    auto fitted = [maxSide](QSize s) {
        if (maxSide <= 0 || s.width() <= 0 || s.height() <= 0) return s;
        if (s.width() >= s.height()) {
            const int w = std::min(s.width(), maxSide);
            return QSize(w, std::max(1, static_cast<int>(int64_t(s.height()) * w / s.width())));
        }
        const int h = std::min(s.height(), maxSide);
        return QSize(std::max(1, static_cast<int>(int64_t(s.width()) * h / s.height())), h);
    };
    // The size is asked for before decoding so that the reader can be told to deliver a reduced
    // picture, which some formats do far more cheaply than a full decode.
    const QSize full = reader.size();
    QSize to;
    if (full.isValid() && !full.isEmpty()) {
        to = fitted(full);
        if (to != full) reader.setScaledSize(to);
    }
    QImage img = reader.read();
    if (img.isNull()) return {};
    // When the header gave no usable size, the target is worked out from the decoded picture. The
    // next step then scales whatever did not arrive at the target size.
    if (!to.isValid()) to = fitted(img.size());
    if (img.size() != to) img = img.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return adopted(std::move(img));
}

Image Image::loadFromMemory(const void* data, size_t size) {
    QImage img;
    img.loadFromData(static_cast<const uchar*>(data), static_cast<int>(size));
    return adopted(std::move(img));
}

// Encodes into memory; an unknown format, a null picture or a failed write all come back as an
// empty vector, which save treats as failure.
std::vector<uint8_t> Image::encode(std::string_view format, int quality) const {
    QByteArray name = formatName(format, {});
    if (name.isEmpty() || isNull()) return {};
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter w(&buf, name);
    // A negative quality leaves the writer's default in place; values above 100 are brought down
    // to 100.
    if (quality >= 0) w.setQuality(std::min(quality, 100));
    // JPEG and BMP carry no alpha: flatten over black as the system's encoders see it.
    const QImage src = name == "PNG" ? d_->img : d_->img.convertToFormat(QImage::Format_RGB32);
    if (!w.write(src)) return {};
    return {out.begin(), out.end()};
}

// The format is settled here because encode has no path to take an extension from. The file is
// touched only after encoding has succeeded, so a failure up to that point leaves an existing file
// as it was.
bool Image::save(const std::string& path, std::string_view format, int quality) const {
    QByteArray name = formatName(format, path);
    if (name.isEmpty()) return false;
    std::vector<uint8_t> bytes = encode(std::string_view(name.constData(), name.size()), quality);
    if (bytes.empty()) return false;
    return writeFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Color Image::colorAt(int x, int y) const { return fromArgb(argbAt(x, y)); }

// Returns the straight colour; outside the picture, and so for every position of a null one, it
// returns 0. Premultiplying loses the colour of a fully transparent pixel: 0x00FFFFFF is stored,
// and read back, as 0.
Argb Image::argbAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
    return qUnpremultiply(reinterpret_cast<const QRgb*>(d_->img.constScanLine(y))[x]);
}

// Positions outside are ignored. scanLine detaches the buffer, so copies that shared it keep their
// old pixels and serial() changes.
void Image::setArgb(int x, int y, Argb v) {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return;
    reinterpret_cast<QRgb*>(d_->img.scanLine(y))[x] = qPremultiply(v);
}

// QImage::fill takes a raw pixel here, hence the explicit premultiplying: 0x80FF0000 is stored as
// 0x80800000.
void Image::fill(Argb v) {
    if (!isNull()) d_->img.fill(qPremultiply(v));
}

// kFormat has an alpha channel even for opaque pictures, so the pixels themselves are searched.
// The search stops at the first one that is not opaque; a null picture gives false.
bool Image::hasAlpha() const {
    for (int y = 0; y < height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(d_->img.constScanLine(y));
        for (int x = 0; x < width(); ++x)
            if (qAlpha(row[x]) != 255) return true;
    }
    return false;
}

// y is not checked, so it must lie in 0..height()-1. This const form leaves a shared buffer
// shared.
const Argb* Image::premultipliedRow(int y) const {
    return reinterpret_cast<const Argb*>(d_->img.constScanLine(y));
}

// Asking for a writable row detaches from copies and changes serial(), even if nothing is then
// written. Values stored through the pointer must already be premultiplied.
Argb* Image::premultipliedRow(int y) { return reinterpret_cast<Argb*>(d_->img.scanLine(y)); }

// Parts of r outside the picture come out as transparent pixels, so the result has the size of r
// and not of the overlap.
Image Image::copy(const Rect& r) const {
    return fromQImage(d_->img.copy(QRect(r.left, r.top, r.width(), r.height())));
}

Image Image::scaled(int w, int h, bool smooth) const {
    if (isNull() || w <= 0 || h <= 0) return {};
    return fromQImage(d_->img.scaled(w, h, Qt::IgnoreAspectRatio,
                                     smooth ? Qt::SmoothTransformation : Qt::FastTransformation));
}

// Rows are padded to whole 32-bit units. Three pixels at 24 bits: (72 + 31) / 32 = 3 units, so 12
// bytes for 9 bytes of pixels.
int Image::strideFor(int width, int bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

// Gives top-down rows at strideFor spacing: grey at 8 bits, 5-6-5 at 16, B, G, R bytes at 24 and
// straight alpha at 32. Other depths and null pictures give an empty vector.
std::vector<uint8_t> Image::toBits(int bpp) const {
    if (isNull()) return {};
    QImage conv;
    switch (bpp) {
    case 8: conv = d_->img.convertToFormat(QImage::Format_Grayscale8); break;
    case 16: conv = d_->img.convertToFormat(QImage::Format_RGB16); break;
    case 24: conv = d_->img.convertToFormat(QImage::Format_BGR888); break;
    case 32: conv = d_->img.convertToFormat(QImage::Format_ARGB32); break;
    default: return {};
    }
    const int stride = strideFor(width(), bpp);
    // Only the pixel bytes are copied, so the padding at the row ends keeps the zeros the vector
    // was filled with.
    const int rowBytes = width() * bpp / 8;
    std::vector<uint8_t> out(static_cast<size_t>(stride) * height(), 0);
    for (int y = 0; y < height(); ++y)
        std::memcpy(out.data() + static_cast<size_t>(y) * stride, conv.constScanLine(y), rowBytes);
    return out;
}

Image Image::fromBits(int width, int height, int bpp, const void* bits, int stride, bool bottomUp,
                      const std::vector<Color>* palette) {
    if (width <= 0 || height <= 0 || !bits) return {};
    QImage::Format f;
    switch (bpp) {
    case 8: f = palette ? QImage::Format_Indexed8 : QImage::Format_Grayscale8; break;
    case 16: f = QImage::Format_RGB16; break;
    case 24: f = QImage::Format_BGR888; break;
    case 32: f = QImage::Format_ARGB32; break;
    default: return {};
    }
    // A stride of zero or less stands for rows packed as strideFor lays them out, which makes
    // toBits output readable here as it is.
    if (stride <= 0) stride = strideFor(width, bpp);
    QImage img(width, height, f);
    if (palette) {
        QList<QRgb> table;
        // qRgb sets alpha to 255, so palette pixels come out opaque.
        for (Color c : *palette) table.push_back(qRgb(redOf(c), greenOf(c), blueOf(c)));
        img.setColorTable(table);
    }
    const auto* src = static_cast<const uint8_t*>(bits);
    const int rowBytes = width * bpp / 8;
    for (int y = 0; y < height; ++y) {
        // For bottom-up data the last row in memory is the top of the picture: with height 2, y =
        // 0 reads row 1.
        const int sy = bottomUp ? height - 1 - y : y;
        std::memcpy(img.scanLine(y), src + static_cast<size_t>(sy) * stride, rowBytes);
    }
    return adopted(std::move(img));
}

// Replaces the contents, reusing the buffer when the depth is 32 and size and format match.
// Otherwise the picture is rebuilt by fromBits, which yields a null picture for null bits or an
// unsupported depth.
void Image::setBits(int width, int height, int bpp, const void* bits, int stride) {
    QImage& img = d_->img;
    if (bpp != 32 || !bits || img.width() != width || img.height() != height || img.format() != kFormat) {
        *this = fromBits(width, height, bpp, bits, stride);
        return;
    }
    if (stride <= 0) stride = strideFor(width, bpp);
    // Premultiplied as fromBits does, straight into the kept buffer.
    const QImage rows(static_cast<const uchar*>(bits), width, height, stride, QImage::Format_ARGB32);
    // rows only wraps the caller's memory, so that memory must stay valid until the painter is
    // done. Source mode replaces the old pixels, alpha included, where the default mode would
    // blend over them.
    QPainter p(&img);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, rows);
}

// --- animated pictures -------------------------------------------------------------------

bool AnimatedImage::readFrom(void* device) {
    // The old frames go first, so a failed read does not leave frames of an earlier picture
    // behind.
    frames_.clear();
    delays_.clear();
    QImageReader reader(static_cast<QIODevice*>(device));
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return false;
    // A still picture keeps -1, the same value that a single run is mapped to below.
    loops_ = reader.supportsAnimation() ? reader.loopCount() : -1;
    // Qt reports an endless animation as -1 and a single run as 0.
    if (reader.supportsAnimation()) loops_ = loops_ < 0 ? 0 : (loops_ == 0 ? -1 : loops_);
    for (;;) {
        QImage img = reader.read();
        if (img.isNull()) break;
        frames_.push_back(fromQImage(img));
        // Pushed together with its frame, so an index means the same frame in both lists. A
        // negative delay counts as 0.
        delays_.push_back(std::max(0, reader.nextImageDelay()));
        // A format without animation is read once; for the others a null read ends the loop.
        if (!reader.supportsAnimation()) break;
    }
    return !frames_.empty();
}

bool AnimatedImage::load(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return false;
    return readFrom(&f);
}

bool AnimatedImage::loadFromMemory(const void* data, size_t size) {
    // The bytes are copied, and both the copy and the buffer live until readFrom has read the
    // frames, so the caller's memory is not needed afterwards.
    QByteArray bytes(static_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buf(&bytes);
    buf.open(QIODevice::ReadOnly);
    return readFrom(&buf);
}

// --- Qt views ------------------------------------------------------------------------------

QImage& toQImage(Image& image) { return image.data()->img; }
// Code writing through the non-const form must keep kFormat and premultiplied pixels, since the
// row accessors rely on both.
const QImage& toQImage(const Image& image) { return image.data()->img; }
Image fromQImage(const QImage& image) {
    Image out;
    out.data()->img = normalised(image);
    return out;
}

} // namespace plat

namespace plat {

// Copies sharing a buffer have the same serial; writing to one of them gives it a new one.
int64_t Image::serial() const { return static_cast<int64_t>(d_->img.cacheKey()); }

size_t ScaledImageCache::bytes(const Entry& e) {
    return static_cast<size_t>(e.scaled.width()) * static_cast<size_t>(e.scaled.height()) * 4u;
}

// Returns src itself when the size already fits, otherwise a cached or newly scaled copy. The
// reference to a copy lasts until its entry is evicted, forgotten or cleared, so use it before the
// next call. Entries are ordered from most to least recently used.
const Image& ScaledImageCache::get(const Image& src, int w, int h, bool smooth) {
    if (src.width() == w && src.height() == h) return src;
    const int64_t serial = src.serial();
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = *entries_[i];
        if (e.serial != serial || e.w != w || e.h != h || e.smooth != smooth) continue;
        // Brings entry i to the front and moves those before it back by one. Only the owning
        // pointers move, so references to the pictures stay good.
        if (i != 0) std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                                entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return entries_.front()->scaled;
    }
    auto made = std::make_unique<Entry>(Entry{serial, w, h, smooth, src.scaled(w, h, smooth)});
    used_ += bytes(*made);
    entries_.insert(entries_.begin(), std::move(made));
    // Drops the least recently used copies until the budget holds, but keeps the new one even if
    // it alone is too large, because it is about to be returned.
    while (entries_.size() > 1 && used_ > budget_) {
        used_ -= bytes(*entries_.back());
        entries_.pop_back();
    }
    return entries_.front()->scaled;
}

// Entries are found by the present serial, so call this before changing the picture; copies made
// from earlier contents no longer match. used_ is reduced with each entry removed to stay the sum
// of those kept.
void ScaledImageCache::forget(const Image& src) {
    const int64_t serial = src.serial();
    std::erase_if(entries_, [&](const std::unique_ptr<Entry>& e) {
        if (e->serial != serial) return false;
        used_ -= bytes(*e);
        return true;
    });
}

void ScaledImageCache::clear() {
    entries_.clear();
    used_ = 0;
}

} // namespace plat
