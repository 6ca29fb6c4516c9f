/*
 * Keeps sets of pixels as a QRegion and builds them from rectangles, polygons, drawn shapes and
 * pictures. For round rectangles and ellipses, regionFromShape paints a mask and regionFromRuns
 * turns the covered pixels into rectangles; fromImage feeds picture pixels to the same run
 * builder. The set operations pass their result to a new Region through wrap and leave both
 * operands unchanged.
 */
#include "plat/gfx/region.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygon>
#include <QtGui/QRegion>

#include "plat/gfx/image.h"
#include "plat/gfx/qt.h"

namespace plat {

struct Region::Data {
    QRegion rgn;
};

namespace {

// Builds a region from per-row runs, merging rows with identical runs into bands so that
// the result is in the canonical banded form QRegion::setRects asks for.
template <class Inside>
QRegion regionFromRuns(int width, int height, int dx, int dy, Inside inside) {
    QList<QRect> out;
    std::vector<std::pair<int, int>> prev, cur;
    int bandTop = 0;
    // Emits the band of rows from bandTop up to, but not including, y. Runs are half-open: (2, 5)
    // over rows 1 to 3, flushed at 4, becomes a rectangle at 2,1 of size 3 x 3. Blank bands emit
    // nothing.
    auto flush = [&](int y) {
        if (prev.empty()) return;
        for (auto [x0, x1] : prev) out.push_back(QRect(x0 + dx, bandTop + dy, x1 - x0, y - bandTop));
    };
    for (int y = 0; y < height; ++y) {
        cur.clear();
        int x = 0;
        while (x < width) {
            while (x < width && !inside(x, y)) ++x;
            if (x >= width) break;
            int start = x;
            while (x < width && inside(x, y)) ++x;
            cur.emplace_back(start, x);
        }
        // A band ends when the row's list of runs differs from the one before. The old band must
        // be flushed before prev and bandTop are replaced, since flush reads both.
        if (cur != prev) {
            flush(y);
            prev = cur;
            bandTop = y;
        }
    }
    // Closes the band still open at the bottom edge; without it a shape reaching the last row
    // would lose that band.
    flush(height);
    QRegion r;
    if (!out.isEmpty()) r.setRects(out.constData(), static_cast<int>(out.size()));
    return r;
}

// Pixels a non-antialiased fill of the shape covers, as a region.
template <class Draw>
QRegion regionFromShape(const Rect& r, Draw draw) {
    const int w = r.width(), h = r.height();
    if (w <= 0 || h <= 0) return {};
    // Coverage only: one byte a pixel (a window-sized shape would take four times the
    // memory in colour).
    QImage mask(w, h, QImage::Format_Alpha8);
    // A new QImage is uninitialised, and stray bytes would count as covered pixels.
    mask.fill(0u);
    {
        // The inner scope ends the painter before the mask is read.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        draw(p, w, h);
    }
    // The shape is drawn at 0,0 in the mask; r.left and r.top move the rectangles back to where it
    // belongs.
    return regionFromRuns(w, h, r.left, r.top, [&](int x, int y) {
        return mask.constScanLine(y)[x] != 0;
    });
}

Region wrap(QRegion q) { return fromQRegion(q); }
QRect toQRect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

} // namespace

Region::Region() : d_(std::make_unique<Data>()) {}
Region::~Region() = default;
Region::Region(const Region& o) : d_(std::make_unique<Data>(*o.d_)) {}
Region& Region::operator=(const Region& o) {
    if (this != &o) *d_ = *o.d_;
    return *this;
}
// The source gets the fresh Data and becomes an empty region, so d_ is not null after a move.
Region::Region(Region&& o) noexcept : d_(std::make_unique<Data>()) { std::swap(d_, o.d_); }
Region& Region::operator=(Region&& o) noexcept {
    std::swap(d_, o.d_);
    return *this;
}

Region Region::rect(const Rect& r) {
    if (r.isEmpty()) return {};
    return wrap(QRegion(toQRect(r)));
}

Region Region::roundRect(const Rect& r, int ew, int eh) {
    return wrap(regionFromShape(r, [&](QPainter& p, int w, int h) {
        // ew and eh are the full width and height of the corner ellipse while Qt takes radii, so
        // 20 becomes 10 pixels.
        p.drawRoundedRect(QRectF(0, 0, w, h), ew / 2.0, eh / 2.0, Qt::AbsoluteSize);
    }));
}

Region Region::ellipse(const Rect& r) {
    return wrap(regionFromShape(r, [&](QPainter& p, int w, int h) { p.drawEllipse(QRectF(0, 0, w, h)); }));
}

Region Region::polygon(const std::vector<Point>& points, bool winding) {
    QPolygon poly;
    for (const Point& pt : points) poly << QPoint(pt.x, pt.y);
    // The rule matters where the outline crosses itself: odd-even can leave holes there that
    // winding fills.
    return wrap(QRegion(poly, winding ? Qt::WindingFill : Qt::OddEvenFill));
}

// Collects the pixels whose colour differs from exclude. Alpha is not compared, and fully
// transparent pixels read as black, so excluding black drops them too.
Region Region::fromImage(const Image& image, Color exclude) {
    const QImage& img = toQImage(image);
    const QRgb key = exclude & 0xFFFFFF;
    // Color keeps red in the lowest byte and QRgb in the third, so the key is rebuilt in QRgb
    // order with its alpha masked off.
    const QRgb keyRgb = qRgb(redOf(key), greenOf(key), blueOf(key)) & 0xFFFFFF;
    return wrap(regionFromRuns(img.width(), img.height(), 0, 0, [&](int x, int y) {
        QRgb px = qUnpremultiply(reinterpret_cast<const QRgb*>(img.constScanLine(y))[x]);
        return (px & 0xFFFFFF) != keyRgb;
    }));
}

bool Region::isEmpty() const { return d_->rgn.isEmpty(); }
bool Region::contains(Point p) const { return d_->rgn.contains(QPoint(p.x, p.y)); }
Rect Region::bounds() const {
    QRect b = d_->rgn.boundingRect();
    if (b.isEmpty()) return {};
    return Rect::fromSize(b.x(), b.y(), b.width(), b.height());
}
std::vector<Rect> Region::rects() const {
    std::vector<Rect> out;
    // Built from width and height because QRect's right() and bottom() name the last pixel inside,
    // not the one after it.
    for (const QRect& q : d_->rgn) out.push_back(Rect::fromSize(q.x(), q.y(), q.width(), q.height()));
    return out;
}
bool Region::operator==(const Region& o) const { return d_->rgn == o.d_->rgn; }

Region Region::united(const Region& o) const { return wrap(d_->rgn.united(o.d_->rgn)); }
Region Region::intersected(const Region& o) const { return wrap(d_->rgn.intersected(o.d_->rgn)); }
Region Region::subtracted(const Region& o) const { return wrap(d_->rgn.subtracted(o.d_->rgn)); }
Region Region::xored(const Region& o) const { return wrap(d_->rgn.xored(o.d_->rgn)); }
Region Region::offset(int dx, int dy) const { return wrap(d_->rgn.translated(dx, dy)); }

const QRegion& toQRegion(const Region& region) { return region.data()->rgn; }
Region fromQRegion(const QRegion& q) {
    Region r;
    r.data()->rgn = q;
    return r;
}

} // namespace plat
