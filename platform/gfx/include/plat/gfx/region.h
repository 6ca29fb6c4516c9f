#pragma once
// Pixel regions: window shapes and clip areas built from rectangles, round rectangles,
// ellipses, polygons and the pixels of a picture.
#include <memory>
#include <vector>

#include "plat/gfx/color.h"
#include "plat/gfx/geometry.h"

namespace plat {

class Image;

class Region {
public:
    Region();  // empty
    ~Region();
    Region(const Region& o);
    Region& operator=(const Region& o);
    Region(Region&& o) noexcept;
    Region& operator=(Region&& o) noexcept;

    static Region rect(const Rect& r);
    // Rectangle with corners rounded by an ellipse of ellipseWidth x ellipseHeight, covering
    // the pixels of the filled round rectangle drawn in the same box.
    static Region roundRect(const Rect& r, int ellipseWidth, int ellipseHeight);
    static Region ellipse(const Rect& r);
    static Region polygon(const std::vector<Point>& points, bool winding = false);
    // Every pixel of the picture whose colour differs from exclude (black: the non-black
    // pixels), as one-pixel-high runs.
    static Region fromImage(const Image& image, Color exclude = 0);

    bool isEmpty() const;
    bool contains(Point p) const;
    Rect bounds() const;
    std::vector<Rect> rects() const;
    bool operator==(const Region& o) const;

    Region united(const Region& o) const;
    Region intersected(const Region& o) const;
    Region subtracted(const Region& o) const;
    Region xored(const Region& o) const;
    Region offset(int dx, int dy) const;

    struct Data;
    Data* data() const { return d_.get(); }

private:
    std::unique_ptr<Data> d_;
};

} // namespace plat
