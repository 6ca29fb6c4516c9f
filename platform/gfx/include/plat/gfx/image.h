#pragma once
// Pictures: 32-bit images with alpha, loaded from PNG, JPEG, GIF and BMP, saved as PNG or
// JPEG, with pixel access and the device-independent row layouts the suite exchanges.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/gfx/color.h"
#include "plat/gfx/geometry.h"

namespace plat {

class Image {
public:
    Image();
    // A picture of the given size, opaque black (as a new bitmap is), or fully transparent.
    Image(int width, int height, bool transparent = false);
    ~Image();
    Image(const Image& o);
    Image& operator=(const Image& o);
    Image(Image&& o) noexcept;
    Image& operator=(Image&& o) noexcept;

    bool isNull() const;
    int width() const;
    int height() const;
    Size size() const { return {width(), height()}; }
    Rect rect() const { return {0, 0, width(), height()}; }

    // Any of PNG, JPEG, GIF (first frame) and BMP, by content. Null on failure.
    static Image load(const std::string& path);
    static Image loadFromMemory(const void* data, size_t size);
    // A picture file as load() reads it, with its longer side brought down to maxSide (a
    // smaller one is kept) and the other in proportion (rounded down, at least 1): decoded at
    // about that size where the format allows it (JPEG's scaled decode), then smoothed to it.
    static Image loadScaled(const std::string& path, int maxSide);
    // format "PNG", "JPEG"/"JPG" or "BMP" (empty: from the file's extension); quality 0-100
    // for JPEG (-1: default).
    bool save(const std::string& path, std::string_view format = {}, int quality = -1) const;
    std::vector<uint8_t> encode(std::string_view format, int quality = -1) const;

    // Pixel access. colorAt gives 0x00BBGGRR (alpha dropped, not premultiplied).
    Color colorAt(int x, int y) const;
    Argb argbAt(int x, int y) const;
    void setArgb(int x, int y, Argb v);
    void fill(Argb v);
    bool hasAlpha() const;  // some pixel is not opaque
    // The stored pixels of row y (0 <= y < height(), width() of them): 0xAARRGGBB with the
    // colours premultiplied by alpha (see premultiply()), the layout drawing works in. The
    // writable form first detaches a picture that shares its pixels with copies (the copies
    // keep theirs) and changes serial(); writing through it changes the picture in place.
    const Argb* premultipliedRow(int y) const;
    Argb* premultipliedRow(int y);

    Image copy(const Rect& r) const;
    // smooth: bilinear; otherwise nearest pixel.
    Image scaled(int width, int height, bool smooth = true) const;

    // Rows in the device-independent layout: top row first, each row padded to 4 bytes;
    // 8 bits (grey levels), 16 bits (5-6-5), 24 bits (B, G, R) or 32 bits (B, G, R, A).
    static int strideFor(int width, int bitsPerPixel);
    std::vector<uint8_t> toBits(int bitsPerPixel) const;
    // Reads rows in that layout (bottomUp: last row first). 8 bits needs a palette of
    // 0x00BBGGRR entries, or is read as grey levels without one.
    static Image fromBits(int width, int height, int bitsPerPixel, const void* bits,
                          int stride = 0, bool bottomUp = false,
                          const std::vector<Color>* palette = nullptr);
    // fromBits into this picture; 32-bit rows of the picture's own size are written into its
    // buffer, so a picture renewed every frame allocates nothing.
    void setBits(int width, int height, int bitsPerPixel, const void* bits, int stride = 0);

    // Changes whenever the pixels change or another picture is assigned: a key for copies
    // derived from this one.
    int64_t serial() const;

    struct Data;
    Data* data() const { return d_.get(); }

private:
    std::unique_ptr<Data> d_;
};

// Scaled copies of pictures drawn stretched, kept until the picture or the size changes, so
// a repaint does not scale covers and backgrounds again. One style can draw many pictures (a
// gallery's covers): the copies are kept per picture and size, the least recently drawn
// dropped once they pass the byte budget (the last one drawn always stays).
class ScaledImageCache {
public:
    ScaledImageCache() = default;
    explicit ScaledImageCache(size_t budgetBytes) : budget_(budgetBytes) {}
    // src at w x h (bilinear when smooth); src itself when it already has that size. The
    // reference holds until the next call.
    const Image& get(const Image& src, int w, int h, bool smooth = true);
    // Drops the copies of one picture (one its owner lets go of).
    void forget(const Image& src);
    void clear();
    size_t size() const { return entries_.size(); }

private:
    struct Entry {
        int64_t serial;
        int w, h;
        bool smooth;
        Image scaled;
    };
    static size_t bytes(const Entry& e);
    size_t budget_ = 32u << 20;
    size_t used_ = 0;
    std::vector<std::unique_ptr<Entry>> entries_;  // most recently drawn first
};

// An animated picture (GIF) or a still one as a single frame.
class AnimatedImage {
public:
    bool load(const std::string& path);
    bool loadFromMemory(const void* data, size_t size);
    int frameCount() const { return static_cast<int>(frames_.size()); }
    const Image& frame(int i) const { return frames_.at(static_cast<size_t>(i)); }
    // Display time of frame i in milliseconds as the file gives it (0 when not given).
    int delayMs(int i) const { return delays_.at(static_cast<size_t>(i)); }
    int loopCount() const { return loops_; }  // 0 = forever, -1 = once (no loop given)

private:
    bool readFrom(void* device);
    std::vector<Image> frames_;
    std::vector<int> delays_;
    int loops_ = -1;
};

} // namespace plat
