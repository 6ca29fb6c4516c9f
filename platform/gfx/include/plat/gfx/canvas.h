#pragma once
// A drawing surface over a picture: what the suite does with device contexts, pens,
// brushes, regions, text and picture copies, with the system's coordinate and text rules.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "plat/gfx/color.h"
#include "plat/gfx/font.h"
#include "plat/gfx/geometry.h"
#include "plat/gfx/image.h"
#include "plat/gfx/region.h"

namespace plat {

// Text format flags (values as the system's callers combine them).
constexpr uint32_t DT_TOP = 0x0;
constexpr uint32_t DT_LEFT = 0x0;
constexpr uint32_t DT_CENTER = 0x1;
constexpr uint32_t DT_RIGHT = 0x2;
constexpr uint32_t DT_VCENTER = 0x4;
constexpr uint32_t DT_BOTTOM = 0x8;
constexpr uint32_t DT_WORDBREAK = 0x10;
constexpr uint32_t DT_SINGLELINE = 0x20;
constexpr uint32_t DT_EXPANDTABS = 0x40;
constexpr uint32_t DT_NOCLIP = 0x100;
constexpr uint32_t DT_CALCRECT = 0x400;
constexpr uint32_t DT_NOPREFIX = 0x800;
constexpr uint32_t DT_EDITCONTROL = 0x2000;
constexpr uint32_t DT_PATH_ELLIPSIS = 0x4000;
constexpr uint32_t DT_END_ELLIPSIS = 0x8000;
constexpr uint32_t DT_WORD_ELLIPSIS = 0x40000;

enum class PenStyle { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4, Null = 5, InsideFrame = 6 };
struct Pen {
    PenStyle style = PenStyle::Solid;
    int width = 1;
    Color color = 0;
    static Pen none() { return {PenStyle::Null, 0, 0}; }
    static Pen solid(Color c, int w = 1) { return {PenStyle::Solid, w, c}; }
};

enum class HatchStyle { Horizontal = 0, Vertical = 1, FDiagonal = 2, BDiagonal = 3, Cross = 4, DiagCross = 5 };
struct Brush {
    enum class Kind { Null, Solid, Hatch };
    Kind kind = Kind::Solid;
    Color color = 0xFFFFFF;
    HatchStyle hatch = HatchStyle::Horizontal;
    static Brush none() { return {Kind::Null, 0, HatchStyle::Horizontal}; }
    static Brush solid(Color c) { return {Kind::Solid, c, HatchStyle::Horizontal}; }
    static Brush hatched(HatchStyle h, Color c) { return {Kind::Hatch, c, h}; }
};

// The hatch patterns by their numbers (0-52): 8x8 cells of lines and background.
constexpr int kHatchStyleCount = 53;

// What a picture goes through on its way: each channel scaled, then an offset (0-1 of full
// intensity) added to red, green and blue.
struct ColorTransform {
    float red = 1, green = 1, blue = 1, alpha = 1;
    float addRed = 0, addGreen = 0, addBlue = 0;
    // Only the alpha differs from the identity: a plain opacity.
    bool opacityOnly() const {
        return red == 1 && green == 1 && blue == 1 && addRed == 0 && addGreen == 0 && addBlue == 0;
    }
};

class Canvas {
public:
    // Draws on target, which must outlive the canvas.
    explicit Canvas(Image& target);
    // Draws on a picture of its own (opaque black).
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    Image& image();
    const Image& image() const;
    int width() const;
    int height() const;
    // Replaces the picture drawn on (an owned one of the new size, opaque black).
    void resize(int width, int height);

    // --- state (kept until changed; save/restore stack it) ---------------------------------
    void setPen(const Pen& pen);
    void setBrush(const Brush& brush);
    void setFont(const Font& font);
    const Font& font() const;
    Color setTextColor(Color c);   // returns the previous one
    Color textColor() const;
    Color setBackColor(Color c);
    void setBackTransparent(bool transparent);  // text and hatch backgrounds left alone
    bool backTransparent() const;
    // Logical (0, 0) moves to origin in the picture.
    void setOrigin(Point origin);
    Point origin() const;
    // Clip in logical coordinates; null removes it.
    void setClip(const Region* region);
    void intersectClip(const Rect& r);
    void excludeClip(const Rect& r);
    Rect clipBox() const;
    // Limits drawing further to a rounded rectangle (a path, not a pixel region; its edge is
    // antialiased). setClip(nullptr) removes it with the rest of the clip.
    void intersectClipRoundRect(const Rect& r, int ellipseWidth, int ellipseHeight);
    // Antialiased shapes and smooth picture scaling for the drawing that asks for it.
    void setAntialias(bool on);
    void save();
    void restore();

    // --- fills and shapes -----------------------------------------------------------------
    void fillRect(const Rect& r, Color c);
    void fillRect(const Rect& r, const Brush& b);
    // A colour with alpha over what is there (the translucent fills of the designs).
    void fillRectArgb(const Rect& r, Argb c);
    void frameRect(const Rect& r, Color c, int thickness = 1);
    void fillRegion(const Region& rgn, const Brush& b);
    // Hatch pattern `style` (0-52; others draw as 0) aligned to the picture's corner: the
    // pattern's lines in fore, the rest in back, both opaque.
    void fillHatch(const Rect& r, int style, Color fore, Color back);
    // Darkens a band `size` wide right of and below r: nearPct per cent of the colour at the
    // rectangle's edge rising to farPct outward; the corners take the smaller of both.
    void dropShadow(const Rect& r, int size, int nearPct = 75, int farPct = 100);
    // Left-to-right (or top-to-bottom) from "from" at the first pixel to "to" at the last.
    void gradientFill(const Rect& r, Color from, Color to, bool vertical);
    void gradientFillArgb(const Rect& r, Argb from, Argb to, bool vertical);
    // With the current pen (outline) and brush (inside), as the system's shape calls.
    void rectangle(const Rect& r);
    void roundRect(const Rect& r, int ellipseWidth, int ellipseHeight);
    void ellipse(const Rect& r);
    // The part of the ellipse in r counter-clockwise from the radial through start to the
    // radial through end.
    void pie(const Rect& r, Point start, Point end);
    void polygon(const std::vector<Point>& points);
    void polyline(const std::vector<Point>& points);
    void moveTo(Point p);
    void lineTo(Point p);  // the end pixel is not drawn
    void setPixel(int x, int y, Color c);
    Color pixel(int x, int y) const;

    // --- copies ---------------------------------------------------------------------------
    void blit(int x, int y, int w, int h, const Image& src, int sx, int sy);
    void stretchBlit(const Rect& dst, const Image& src, const Rect& srcRect, bool smooth = false);
    // Blends src over the picture with a constant alpha (0-255); perPixel also uses the
    // source's own alpha.
    void alphaBlend(const Rect& dst, const Image& src, const Rect& srcRect, uint8_t constAlpha,
                    bool perPixel = false);
    // Copies src leaving out the pixels of colour key.
    void transparentBlit(const Rect& dst, const Image& src, const Rect& srcRect, Color key);
    // A picture scaled into dst with its own alpha and an opacity 0-1 (src empty: whole).
    void drawImage(const Image& src, const Rect& dst, const Rect& srcRect = {},
                   double opacity = 1.0, bool smooth = true);

    // A picture through a colour transform; a plain opacity takes the drawImage path.
    void drawImageTransformed(const Image& src, const Rect& dst, const ColorTransform& t,
                              bool smooth = true);

    // --- text (UTF-8) ---------------------------------------------------------------------
    // Draws (or with DT_CALCRECT measures: rect's right and bottom are set) the text in rect
    // with the format; returns the height of the text.
    int drawText(std::string_view text, Rect& rect, uint32_t format);
    void textOut(int x, int y, std::string_view text);
    Size textExtent(std::string_view text) const;
    // Width with tabs expanded to the default tab stops (eight average characters).
    Size tabbedTextExtent(std::string_view text) const;
    // How many characters of the text (code points) fit in width.
    int charsThatFit(std::string_view text, int width) const;
    TextMetrics textMetrics() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

// What drawText with DT_CALCRECT gives for the text in the font within a rectangle from
// (0, 0) that is `width` wide, measured on a 1x1 canvas and kept in a process-wide cache
// (bounded; safe from any thread).
Rect measureTextCached(const Font& font, std::string_view text, uint32_t format, int width);

} // namespace plat
