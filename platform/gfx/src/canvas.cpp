#include "plat/gfx/canvas.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPolygon>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "plat/base/text.h"
#include "plat/gfx/qt.h"
#include "plat/gfx/textlayout.h"

namespace plat {

namespace {

struct State {
    Pen pen;
    Brush brush;
    Font font;
    Color textColor = 0;
    Color backColor = 0xFFFFFF;
    bool backTransparent = false;
    Point origin;
    bool clipped = false;
    QRegion clip;  // picture coordinates
    bool pathClipped = false;
    QPainterPath clipPath;  // picture coordinates
    bool antialias = false;
    Point current;
};

QColor qcolor(Color c, int alpha = 255) { return QColor(redOf(c), greenOf(c), blueOf(c), alpha); }
QColor qargb(Argb a) { return QColor(static_cast<int>((a >> 16) & 0xFF), static_cast<int>((a >> 8) & 0xFF),
                                     static_cast<int>(a & 0xFF), alphaOf(a)); }
QRect qrect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

Qt::BrushStyle hatchStyle(HatchStyle h) {
    switch (h) {
    case HatchStyle::Horizontal: return Qt::HorPattern;
    case HatchStyle::Vertical: return Qt::VerPattern;
    case HatchStyle::FDiagonal: return Qt::FDiagPattern;
    case HatchStyle::BDiagonal: return Qt::BDiagPattern;
    case HatchStyle::Cross: return Qt::CrossPattern;
    case HatchStyle::DiagCross: return Qt::DiagCrossPattern;
    }
    return Qt::HorPattern;
}

Qt::PenStyle penStyle(PenStyle s) {
    switch (s) {
    case PenStyle::Solid:
    case PenStyle::InsideFrame: return Qt::SolidLine;
    case PenStyle::Dash: return Qt::DashLine;
    case PenStyle::Dot: return Qt::DotLine;
    case PenStyle::DashDot: return Qt::DashDotLine;
    case PenStyle::DashDotDot: return Qt::DashDotDotLine;
    case PenStyle::Null: return Qt::NoPen;
    }
    return Qt::SolidLine;
}

// One laid-out line of DrawText.
struct TextLine {
    QString text;
    int width = -1;  // -1 until measured
};

// The largest n in [lo, hi] for which fits(n) holds, or lo - 1 when none does. fits holds
// for the counts from lo up to some point and for none above it (a longer piece of text is
// never narrower), so the answer is found from a guess by steps doubling away from it, then
// halving the last one: a good guess costs two or three measurements, a poor one about
// 2 log2 of its distance from the answer.
template <class Fits>
int lastFitting(int lo, int hi, int guess, Fits fits) {
    if (lo > hi) return lo - 1;
    guess = std::clamp(guess, lo, hi);
    int good = lo - 1, bad = hi + 1;  // fits(good) holds (or good is below lo); fits(bad) does not
    if (fits(guess)) {
        good = guess;
        for (int step = 1; good < hi; step *= 2) {
            const int probe = hi - good > step ? good + step : hi;
            if (!fits(probe)) {
                bad = probe;
                break;
            }
            good = probe;
        }
    } else {
        bad = guess;
        for (int step = 1; bad > lo; step *= 2) {
            const int probe = bad - lo > step ? bad - step : lo;
            if (fits(probe)) {
                good = probe;
                break;
            }
            bad = probe;
        }
    }
    while (bad - good > 1) {
        const int mid = good + (bad - good) / 2;
        (fits(mid) ? good : bad) = mid;
    }
    return good;
}

// Where a piece of `count` characters measuring `measured` is likely to be cut to fit
// `width`: the same share of its characters.
int proportionalGuess(int count, int measured, int width) {
    if (measured <= 0) return count;
    return static_cast<int>(static_cast<int64_t>(count) * std::max(0, width) / measured);
}

// Text measured and fitted to a width in one font, as drawText lays it out. Every width is
// taken with the same measure as the drawn line's, so a fitted text is exactly what the
// one-character-at-a-time fitting would give.
class TextFit {
public:
    TextFit(const QFont& font, bool expandTabs)
        : fm_(font), tabs_(expandTabs), tab_(8 * std::max(1, fm_.averageCharWidth())) {}

    const QFontMetrics& metrics() const { return fm_; }
    int dotsWidth() const { return fm_.horizontalAdvance(QStringLiteral("...")); }
    int tabWidth() const { return tab_; }

    int measure(const QString& s) const {
        if (!tabs_ || !s.contains(QLatin1Char('\t'))) return fm_.horizontalAdvance(s);
        const QStringList parts = s.split(QLatin1Char('\t'));
        int w = 0;
        for (int i = 0; i < parts.size(); ++i) {
            w += fm_.horizontalAdvance(parts[i]);
            if (i + 1 < parts.size()) w = (w / tab_ + 1) * tab_;
        }
        return w;
    }

    // The text, or as much of it as fits followed by "..." (middle: the start and the end
    // kept around the dots, for paths); "..." alone when nothing more fits. `kept`, when
    // given, is set to the text's width when the text is kept whole, else to -1.
    QString elide(const QString& s, int width, bool middle = false, int* kept = nullptr) const {
        const int full = measure(s);
        if (kept) *kept = full <= width ? full : -1;
        if (full <= width) return s;
        const QString dots = QStringLiteral("...");
        const int n = static_cast<int>(s.size());
        if (middle) {
            // Keep the end (the file name of a path) and cut the middle.
            auto cut = [&](int keep) { return s.left(keep / 2) + dots + s.right(keep - keep / 2); };
            const int keep = lastFitting(1, n - 1, proportionalGuess(n, full, width - dotsWidth()),
                                         [&](int k) { return measure(cut(k)) <= width; });
            return keep >= 1 ? cut(keep) : dots;
        }
        const int keep = lastFitting(1, n - 1, proportionalGuess(n, full, width - dotsWidth()),
                                     [&](int k) { return measure(s.left(k) + dots) <= width; });
        return keep >= 1 ? s.left(keep) + dots : dots;
    }

    // Greedy word wrap of one paragraph: as many whole words on a line as fit; a word wider
    // than the line is broken (edit-control layout), shortened with "..." (word ellipsis) or
    // left whole.
    void wrap(const QString& para, int width, uint32_t fmt, std::vector<TextLine>& out) const {
        if (para.isEmpty()) {
            out.push_back({});
            return;
        }
        const bool breakWords = (fmt & DT_EDITCONTROL) != 0;
        const bool elideWords = (fmt & DT_WORD_ELLIPSIS) != 0;
        const int n = static_cast<int>(para.size());
        const QChar space = QLatin1Char(' ');
        // Where the words end (after each run of other characters, and the paragraph's end):
        // a line taken from pos ends at one of those after pos.
        std::vector<int> ends;
        for (int i = 1; i < n; ++i)
            if (para[i] == space && para[i - 1] != space) ends.push_back(i);
        ends.push_back(n);
        size_t first = 0;  // the first word end after pos
        int pos = 0;
        while (pos < n) {
            while (ends[first] <= pos) ++first;
            const int last = static_cast<int>(ends.size()) - 1;
            // The guess: the word ending nearest a line of average characters.
            const int chars = std::max(1, width / std::max(1, fm_.averageCharWidth()));
            const int guess = static_cast<int>(std::lower_bound(ends.begin(), ends.end(), pos + chars) - ends.begin());
            // The widest piece that fitted is the line, unless it ends in spaces: kept, not
            // measured again.
            int fitAt = -1, fitWidth = -1;
            const int fit = lastFitting(static_cast<int>(first), last, guess, [&](int j) {
                const int w = measure(para.mid(pos, ends[static_cast<size_t>(j)] - pos));
                if (w <= width && j > fitAt) {
                    fitAt = j;
                    fitWidth = w;
                }
                return w <= width;
            });
            QString line;
            int next;
            int lineWidth = -1;
            if (fit >= static_cast<int>(first)) {
                next = ends[static_cast<size_t>(fit)];
                line = para.mid(pos, next - pos);
                if (fitAt == fit) lineWidth = fitWidth;
            } else {
                // The first word alone is too wide.
                const int wordEnd = ends[first];
                const QString word = para.mid(pos, wordEnd - pos);
                if (breakWords) {
                    const int k = std::max(1, lastFitting(2, static_cast<int>(word.size()), chars,
                                                          [&](int m) { return measure(word.left(m)) <= width; }));
                    line = word.left(k);
                    next = pos + k;
                } else {
                    line = elideWords ? elide(word, width) : word;
                    next = wordEnd;
                }
            }
            if (line.endsWith(space)) lineWidth = -1;
            while (line.endsWith(space)) line.chop(1);
            out.push_back({line, lineWidth});
            pos = next;
            while (pos < n && para[pos] == space) ++pos;
        }
    }

private:
    QFontMetrics fm_;
    bool tabs_;
    int tab_;
};

} // namespace

struct Canvas::Impl {
    Image own;
    Image* target = nullptr;
    State st;
    std::vector<State> saved;

    QImage& img() { return toQImage(*target); }

    // A painter on the picture with the origin and clip applied.
    void begin(QPainter& p) {
        p.begin(&img());
        if (st.clipped) p.setClipRegion(st.clip);
        if (st.pathClipped)
            p.setClipPath(st.clipPath, st.clipped ? Qt::IntersectClip : Qt::ReplaceClip);
        p.translate(st.origin.x, st.origin.y);
        p.setRenderHint(QPainter::Antialiasing, st.antialias);
    }
    QPen qpen() const {
        if (st.pen.style == PenStyle::Null) return Qt::NoPen;
        QPen p(qcolor(st.pen.color));
        p.setStyle(penStyle(st.pen.style));
        p.setWidth(std::max(1, st.pen.width));
        p.setJoinStyle(Qt::MiterJoin);
        p.setCapStyle(Qt::FlatCap);
        return p;
    }
    QBrush qbrush(const Brush& b) const {
        switch (b.kind) {
        case Brush::Kind::Null: return Qt::NoBrush;
        case Brush::Kind::Solid: return QBrush(qcolor(b.color));
        case Brush::Kind::Hatch: return QBrush(qcolor(b.color), hatchStyle(b.hatch));
        }
        return Qt::NoBrush;
    }
    // Hatches leave their gaps in the background colour unless the background is transparent.
    void fillPath(QPainter& p, const QPainterPath& path, const Brush& b) {
        if (b.kind == Brush::Kind::Null) return;
        if (b.kind == Brush::Kind::Hatch && !st.backTransparent) p.fillPath(path, qcolor(st.backColor));
        p.fillPath(path, qbrush(b));
    }
    // The pen's outline box: a one-pixel (or inside-frame) pen stays inside the shape's box.
    QRectF strokeBox(const Rect& r) const {
        const double w = st.pen.style == PenStyle::Null ? 0 : std::max(1, st.pen.width);
        if (st.pen.style == PenStyle::InsideFrame || w <= 1)
            return QRectF(r.left + w / 2.0, r.top + w / 2.0, r.width() - w, r.height() - w);
        return QRectF(r.left + 0.5, r.top + 0.5, r.width() - 1, r.height() - 1);
    }

    // --- text ---------------------------------------------------------------------------
    QFontMetrics metrics() const { return QFontMetrics(toQFont(st.font)); }
    TextFit fit(bool expandTabs) const { return TextFit(toQFont(st.font), expandTabs); }
    void drawLine(QPainter& p, const QString& s, int x, int y, const TextFit& fit, bool expandTabs) {
        const QFontMetrics& fm = fit.metrics();
        const int base = y + fm.ascent();
        if (!expandTabs || !s.contains(QLatin1Char('\t'))) {
            p.drawText(QPoint(x, base), s);
            return;
        }
        const int tab = fit.tabWidth();
        const QStringList parts = s.split(QLatin1Char('\t'));
        int cx = 0;
        for (int i = 0; i < parts.size(); ++i) {
            p.drawText(QPoint(x + cx, base), parts[i]);
            cx += fm.horizontalAdvance(parts[i]);
            if (i + 1 < parts.size()) cx = (cx / tab + 1) * tab;
        }
    }
};

Canvas::Canvas(Image& target) : d_(std::make_unique<Impl>()) { d_->target = &target; }

Canvas::Canvas(int width, int height) : d_(std::make_unique<Impl>()) {
    d_->own = Image(width, height);
    d_->target = &d_->own;
}

Canvas::~Canvas() = default;

Image& Canvas::image() { return *d_->target; }
const Image& Canvas::image() const { return *d_->target; }
int Canvas::width() const { return d_->target->width(); }
int Canvas::height() const { return d_->target->height(); }

void Canvas::resize(int width, int height) {
    d_->own = Image(width, height);
    d_->target = &d_->own;
}

void Canvas::setPen(const Pen& pen) { d_->st.pen = pen; }
void Canvas::setBrush(const Brush& brush) { d_->st.brush = brush; }
void Canvas::setFont(const Font& font) { d_->st.font = font; }
const Font& Canvas::font() const { return d_->st.font; }
Color Canvas::setTextColor(Color c) { return std::exchange(d_->st.textColor, c); }
Color Canvas::textColor() const { return d_->st.textColor; }
Color Canvas::setBackColor(Color c) { return std::exchange(d_->st.backColor, c); }
void Canvas::setBackTransparent(bool t) { d_->st.backTransparent = t; }
bool Canvas::backTransparent() const { return d_->st.backTransparent; }
void Canvas::setOrigin(Point o) { d_->st.origin = o; }
Point Canvas::origin() const { return d_->st.origin; }
void Canvas::setAntialias(bool on) { d_->st.antialias = on; }

void Canvas::setClip(const Region* region) {
    if (!region) {
        d_->st.clipped = false;
        d_->st.clip = QRegion();
        d_->st.pathClipped = false;
        d_->st.clipPath = QPainterPath();
        return;
    }
    d_->st.clipped = true;
    d_->st.clip = toQRegion(*region).translated(d_->st.origin.x, d_->st.origin.y);
}

void Canvas::intersectClip(const Rect& r) {
    QRegion q(qrect(r.offset(d_->st.origin.x, d_->st.origin.y)));
    d_->st.clip = d_->st.clipped ? d_->st.clip.intersected(q) : q;
    d_->st.clipped = true;
}

void Canvas::intersectClipRoundRect(const Rect& r, int ew, int eh) {
    QPainterPath path;
    path.addRoundedRect(QRectF(qrect(r.offset(d_->st.origin.x, d_->st.origin.y))), ew / 2.0, eh / 2.0);
    d_->st.clipPath = d_->st.pathClipped ? d_->st.clipPath.intersected(path) : path;
    d_->st.pathClipped = true;
}

void Canvas::excludeClip(const Rect& r) {
    QRegion q(qrect(r.offset(d_->st.origin.x, d_->st.origin.y)));
    QRegion base = d_->st.clipped ? d_->st.clip : QRegion(0, 0, width(), height());
    d_->st.clip = base.subtracted(q);
    d_->st.clipped = true;
}

Rect Canvas::clipBox() const {
    QRect b = d_->st.clipped ? d_->st.clip.boundingRect().intersected(QRect(0, 0, width(), height()))
                             : QRect(0, 0, width(), height());
    if (b.isEmpty()) return {};
    return Rect::fromSize(b.x() - d_->st.origin.x, b.y() - d_->st.origin.y, b.width(), b.height());
}

void Canvas::save() { d_->saved.push_back(d_->st); }
void Canvas::restore() {
    if (d_->saved.empty()) return;
    d_->st = d_->saved.back();
    d_->saved.pop_back();
}

// --- fills and shapes ------------------------------------------------------------------------

void Canvas::fillRect(const Rect& r, Color c) { fillRect(r, Brush::solid(c)); }

void Canvas::fillRect(const Rect& r, const Brush& b) {
    if (r.isEmpty()) return;
    QPainter p;
    d_->begin(p);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (b.kind == Brush::Kind::Solid) {
        // The same pixels as the path below, filled as a rectangle (no path to lay out).
        p.fillRect(qrect(r), qcolor(b.color));
        return;
    }
    QPainterPath path;
    path.addRect(qrect(r));
    d_->fillPath(p, path, b);
}

void Canvas::fillRectArgb(const Rect& r, Argb c) {
    if (r.isEmpty()) return;
    QPainter p;
    d_->begin(p);
    p.fillRect(qrect(r), qargb(c));
}

void Canvas::frameRect(const Rect& r, Color c, int t) {
    if (r.isEmpty() || t <= 0) return;
    QPainter p;
    d_->begin(p);
    const QColor q = qcolor(c);
    const int w = r.width(), h = r.height();
    t = std::min({t, (w + 1) / 2, (h + 1) / 2});
    p.fillRect(QRect(r.left, r.top, w, t), q);
    p.fillRect(QRect(r.left, r.bottom - t, w, t), q);
    p.fillRect(QRect(r.left, r.top + t, t, h - 2 * t), q);
    p.fillRect(QRect(r.right - t, r.top + t, t, h - 2 * t), q);
}

void Canvas::fillRegion(const Region& rgn, const Brush& b) {
    QPainter p;
    d_->begin(p);
    QPainterPath path;
    path.addRegion(toQRegion(rgn));
    d_->fillPath(p, path, b);
}

void Canvas::gradientFillArgb(const Rect& r, Argb from, Argb to, bool vertical) {
    if (r.isEmpty()) return;
    const int n = vertical ? r.height() : r.width();
    QImage strip(vertical ? 1 : n, vertical ? n : 1, QImage::Format_ARGB32);
    auto* px = reinterpret_cast<QRgb*>(strip.bits());
    const int bpl = strip.bytesPerLine() / 4;
    for (int i = 0; i < n; ++i) {
        auto mix = [&](int shift) {
            const int a = static_cast<int>((from >> shift) & 0xFF), b = static_cast<int>((to >> shift) & 0xFF);
            return n == 1 ? a : a + static_cast<int>(std::lround(double(b - a) * i / (n - 1)));
        };
        const QRgb v = qRgba(mix(16), mix(8), mix(0), mix(24));
        px[vertical ? i * bpl : i] = v;
    }
    // Each line (or column) of the strip filled as a solid band: the same pixels as the strip
    // drawn stretched without smoothing, without the stretched draw's cost on a full screen.
    QPainter p;
    d_->begin(p);
    for (int i = 0; i < n; ++i) {
        const QColor c = QColor::fromRgba(px[vertical ? i * bpl : i]);
        p.fillRect(vertical ? QRect(r.left, r.top + i, r.width(), 1) : QRect(r.left + i, r.top, 1, r.height()), c);
    }
}

void Canvas::gradientFill(const Rect& r, Color from, Color to, bool vertical) {
    gradientFillArgb(r, toArgb(from), toArgb(to), vertical);
}

namespace {
// Fills the inside with the brush, then strokes the outline with the pen.
template <class Outline>
void drawShape(Canvas::Impl& d, const QPainterPath& inside, Outline outline) {
    QPainter p;
    d.begin(p);
    d.fillPath(p, inside, d.st.brush);
    if (d.st.pen.style == PenStyle::Null) return;
    p.setPen(d.qpen());
    p.setBrush(Qt::NoBrush);
    outline(p);
}
} // namespace

void Canvas::rectangle(const Rect& r) {
    if (r.isEmpty()) return;
    QPainterPath inside;
    inside.addRect(qrect(r));
    drawShape(*d_, inside, [&](QPainter& p) { p.drawRect(d_->strokeBox(r)); });
}

void Canvas::roundRect(const Rect& r, int ew, int eh) {
    if (r.isEmpty()) return;
    QPainterPath inside;
    inside.addRoundedRect(QRectF(qrect(r)), ew / 2.0, eh / 2.0);
    drawShape(*d_, inside, [&](QPainter& p) { p.drawRoundedRect(d_->strokeBox(r), ew / 2.0, eh / 2.0); });
}

void Canvas::ellipse(const Rect& r) {
    if (r.isEmpty()) return;
    QPainterPath inside;
    inside.addEllipse(QRectF(qrect(r)));
    drawShape(*d_, inside, [&](QPainter& p) { p.drawEllipse(d_->strokeBox(r)); });
}

void Canvas::pie(const Rect& r, Point start, Point end) {
    if (r.isEmpty()) return;
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    const double a1 = std::atan2(-(start.y - cy), start.x - cx) * 180.0 / M_PI;
    const double a2 = std::atan2(-(end.y - cy), end.x - cx) * 180.0 / M_PI;
    double span = a2 - a1;
    while (span <= 0) span += 360.0;
    QPainterPath path;
    const QRectF box(qrect(r));
    path.moveTo(box.center());
    path.arcTo(box, a1, span);
    path.closeSubpath();
    drawShape(*d_, path, [&](QPainter& p) { p.drawPath(path); });
}

void Canvas::polygon(const std::vector<Point>& points) {
    if (points.size() < 2) return;
    QPolygon poly;
    for (const Point& pt : points) poly << QPoint(pt.x, pt.y);
    QPainterPath path;
    path.addPolygon(QPolygonF(poly));
    path.closeSubpath();
    path.setFillRule(Qt::OddEvenFill);
    drawShape(*d_, path, [&](QPainter& p) { p.drawPolygon(poly); });
}

void Canvas::polyline(const std::vector<Point>& points) {
    if (points.empty()) return;
    moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i) lineTo(points[i]);
}

void Canvas::moveTo(Point pt) { d_->st.current = pt; }

void Canvas::lineTo(Point to) {
    const Point from = d_->st.current;
    d_->st.current = to;
    if (d_->st.pen.style == PenStyle::Null) return;
    QPainter p;
    d_->begin(p);
    if (d_->st.pen.width <= 1 && (d_->st.pen.style == PenStyle::Solid || d_->st.pen.style == PenStyle::InsideFrame)) {
        // One-pixel lines leave out their last pixel, as the system's lines do.
        const QColor c = qcolor(d_->st.pen.color);
        int x = from.x, y = from.y;
        const int dx = std::abs(to.x - x), dy = -std::abs(to.y - y);
        const int sx = x < to.x ? 1 : -1, sy = y < to.y ? 1 : -1;
        int err = dx + dy;
        p.setPen(c);
        while (x != to.x || y != to.y) {
            p.drawPoint(x, y);
            const int e2 = 2 * err;
            if (e2 >= dy) { err += dy; x += sx; }
            if (e2 <= dx) { err += dx; y += sy; }
        }
        return;
    }
    p.setPen(d_->qpen());
    p.drawLine(QPoint(from.x, from.y), QPoint(to.x, to.y));
}

void Canvas::setPixel(int x, int y, Color c) {
    x += d_->st.origin.x;
    y += d_->st.origin.y;
    if (d_->st.clipped && !d_->st.clip.contains(QPoint(x, y))) return;
    d_->target->setArgb(x, y, toArgb(c));
}

Color Canvas::pixel(int x, int y) const {
    return d_->target->colorAt(x + d_->st.origin.x, y + d_->st.origin.y);
}

// --- copies ------------------------------------------------------------------------------------

void Canvas::blit(int x, int y, int w, int h, const Image& src, int sx, int sy) {
    if (w <= 0 || h <= 0 || src.isNull()) return;
    QPainter p;
    d_->begin(p);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(QPoint(x, y), toQImage(src), QRect(sx, sy, w, h));
}

void Canvas::stretchBlit(const Rect& dst, const Image& src, const Rect& srcRect, bool smooth) {
    if (dst.isEmpty() || src.isNull()) return;
    QPainter p;
    d_->begin(p);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.drawImage(qrect(dst), toQImage(src), srcRect.isEmpty() ? QRect(0, 0, src.width(), src.height()) : qrect(srcRect));
}

namespace {
// Every pixel of r (inside the picture) is opaque. Built a second time for processors with
// AVX2 (chosen at load): SSE code runs several times slower while a wide fill of the
// drawing library has left the upper vector halves in use.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
__attribute__((target_clones("avx2", "default")))
#endif
bool opaqueIn(const QImage& img, const QRect& r) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y)) + r.left();
        QRgb all = 0xFFFFFFFFu;
        for (int x = 0; x < r.width(); ++x) all &= row[x];
        if (qAlpha(all) != 255) return false;
    }
    return true;
}
} // namespace

void Canvas::alphaBlend(const Rect& dst, const Image& src, const Rect& srcRect, uint8_t alpha, bool perPixel) {
    if (dst.isEmpty() || src.isNull()) return;
    const QImage& whole = toQImage(src);
    const QRect sr = srcRect.isEmpty() ? QRect(0, 0, src.width(), src.height()) : qrect(srcRect);
    QPainter p;
    // A part inside the picture is drawn from it where it is: as it is when its alpha
    // counts, else, when opaque anyway, through an opaque view of the same pixels. Otherwise
    // from a copy (outside the picture: transparent) made opaque.
    if (whole.rect().contains(sr) && perPixel) {
        d_->begin(p);
        p.setOpacity(alpha / 255.0);
        p.drawImage(qrect(dst), whole, sr);
        return;
    }
    if (whole.rect().contains(sr) && opaqueIn(whole, sr)) {
        const QImage opaque(whole.constScanLine(sr.top()) + sr.left() * 4, sr.width(), sr.height(),
                            whole.bytesPerLine(), QImage::Format_RGB32);
        d_->begin(p);
        p.setOpacity(alpha / 255.0);
        p.drawImage(qrect(dst), opaque);
        return;
    }
    QImage part = whole.copy(sr);
    if (!perPixel) part = part.convertToFormat(QImage::Format_RGB32);
    d_->begin(p);
    p.setOpacity(alpha / 255.0);
    p.drawImage(qrect(dst), part);
}

void Canvas::transparentBlit(const Rect& dst, const Image& src, const Rect& srcRect, Color key) {
    if (dst.isEmpty() || src.isNull()) return;
    const QRect sr = srcRect.isEmpty() ? QRect(0, 0, src.width(), src.height()) : qrect(srcRect);
    if (!d_->st.clipped && !d_->st.pathClipped && dst.width() == sr.width() && dst.height() == sr.height() &&
        d_->target != &src) {
        // Unscaled and unclipped (a whole window's picture, say): the pixels are written
        // straight into the picture, without a copy of the source or a painter.
        const int dx = dst.left + d_->st.origin.x - sr.x(), dy = dst.top + d_->st.origin.y - sr.y();
        const int x0 = std::max({sr.left(), 0, -dx}), x1 = std::min({sr.right() + 1, src.width(), d_->target->width() - dx});
        const int y0 = std::max({sr.top(), 0, -dy}), y1 = std::min({sr.bottom() + 1, src.height(), d_->target->height() - dy});
        const QRgb k = qRgb(redOf(key), greenOf(key), blueOf(key)) & 0xFFFFFF;
        for (int y = y0; y < y1; ++y) {
            const Argb* in = src.premultipliedRow(y);
            Argb* out = d_->target->premultipliedRow(y + dy) + dx;
            for (int x = x0; x < x1; ++x) {
                const QRgb v = in[x];
                if (qAlpha(v) == 255) {
                    if ((v & 0xFFFFFF) != k) out[x] = v;
                } else if (const QRgb c = qUnpremultiply(v); (c & 0xFFFFFF) != k) {
                    out[x] = c | 0xFF000000u;
                }
            }
        }
        return;
    }
    QImage part = toQImage(src).copy(sr).convertToFormat(QImage::Format_ARGB32);
    const QRgb k = qRgb(redOf(key), greenOf(key), blueOf(key)) & 0xFFFFFF;
    const int w = part.width(), h = part.height();
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(part.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = (row[x] & 0xFFFFFF) == k ? 0u : (row[x] | 0xFF000000u);
    }
    QPainter p;
    d_->begin(p);
    p.drawImage(qrect(dst), part);
}

void Canvas::drawImage(const Image& src, const Rect& dst, const Rect& srcRect, double opacity, bool smooth) {
    if (dst.isEmpty() || src.isNull() || opacity <= 0) return;
    QPainter p;
    d_->begin(p);
    p.setOpacity(std::min(1.0, opacity));
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.drawImage(QRectF(qrect(dst)), toQImage(src),
                srcRect.isEmpty() ? QRectF(0, 0, src.width(), src.height()) : QRectF(qrect(srcRect)));
}

// --- text ------------------------------------------------------------------------------------

namespace {
QString stripPrefix(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&')) {
            if (i + 1 < s.size()) out += s[++i];
            continue;
        }
        out += s[i];
    }
    return out;
}
} // namespace

namespace {
// The lines of a text in rect with the format: explicit breaks (unless single line), then word
// breaks; when drawing (no DT_CALCRECT) also the left-out lines and the ellipses. Each line's
// width is measured. Empty when the text is.
std::vector<TextLine> layoutText(std::string_view utf8, const Rect& rect, uint32_t fmt, const TextFit& fit) {
    QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (!(fmt & DT_NOPREFIX)) text = stripPrefix(text);
    if (!(fmt & DT_EXPANDTABS)) text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    std::vector<TextLine> lines;
    if (text.isEmpty()) return lines;
    const QFontMetrics& fm = fit.metrics();
    const int lh = fm.ascent() + fm.descent();
    const bool single = (fmt & DT_SINGLELINE) != 0;
    const int width = rect.width();

    if (single) {
        QString s = text;
        s.remove(QLatin1Char('\r'));
        s.remove(QLatin1Char('\n'));
        lines.push_back({s});
    } else {
        QString s = text;
        s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        for (const QString& para : s.split(QLatin1Char('\n'))) {
            if (fmt & DT_WORDBREAK)
                fit.wrap(para, std::max(1, width), fmt, lines);
            else
                lines.push_back({para});
        }
    }

    const bool ellipsis = (fmt & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) != 0;
    if (!(fmt & DT_CALCRECT)) {
        // An edit-control layout shows no partly visible last line; when lines are left out
        // and an ellipsis is asked for, the last shown line ends with one.
        if (!single && (fmt & DT_EDITCONTROL) && lh > 0) {
            const size_t shown = static_cast<size_t>(std::max(1, rect.height() / lh));
            if (lines.size() > shown) {
                QString rest;
                for (size_t i = shown - 1; i < lines.size(); ++i) {
                    if (!rest.isEmpty()) rest += QLatin1Char(' ');
                    rest += lines[i].text;
                }
                lines.resize(shown);
                if (ellipsis) {
                    QString last = fit.elide(rest, width);
                    if (!last.endsWith(QStringLiteral("..."))) last = fit.elide(rest + QStringLiteral("...."), width);
                    lines.back() = {last};
                }
            }
        }
        if (ellipsis)
            for (TextLine& l : lines)
                if (l.width < 0 || l.width > width)
                    l.text = fit.elide(l.text, width, (fmt & DT_PATH_ELLIPSIS) != 0, &l.width);
    }
    for (TextLine& l : lines)
        if (l.width < 0) l.width = fit.measure(l.text);
    return lines;
}
} // namespace

int Canvas::drawText(std::string_view utf8, Rect& rect, uint32_t fmt) {
    Impl& d = *d_;
    const bool tabs = (fmt & DT_EXPANDTABS) != 0;
    const TextFit fit = d.fit(tabs);
    const QFontMetrics& fm = fit.metrics();
    const int lh = fm.ascent() + fm.descent();
    const bool single = (fmt & DT_SINGLELINE) != 0;
    const int width = rect.width();

    const std::vector<TextLine> lines = layoutText(utf8, rect, fmt, fit);
    if (lines.empty()) {
        if (fmt & DT_CALCRECT) {
            rect.right = rect.left;
            rect.bottom = rect.top + (single ? lh : 0);
        }
        return single ? lh : 0;
    }
    int maxw = 0;
    for (const TextLine& l : lines) maxw = std::max(maxw, l.width);
    const int total = lh * static_cast<int>(lines.size());

    int y = rect.top;
    if (single) {
        if (fmt & DT_VCENTER)
            y = rect.top + (rect.height() - lh) / 2;
        else if (fmt & DT_BOTTOM)
            y = rect.bottom - lh;
    }

    if (fmt & DT_CALCRECT) {
        rect.right = rect.left + maxw;
        rect.bottom = rect.top + total;
        return total;
    }

    QPainter p;
    d.begin(p);
    if (!(fmt & DT_NOCLIP)) p.setClipRect(QRect(rect.left, rect.top, rect.width(), rect.height()), Qt::IntersectClip);
    p.setFont(toQFont(d.st.font));
    p.setPen(qcolor(d.st.textColor));
    for (const TextLine& l : lines) {
        int x = rect.left;
        if (fmt & DT_CENTER)
            x = rect.left + (width - l.width) / 2;
        else if (fmt & DT_RIGHT)
            x = rect.right - l.width;
        if (!d.st.backTransparent) p.fillRect(QRect(x, y, l.width, lh), qcolor(d.st.backColor));
        d.drawLine(p, l.text, x, y, fit, tabs);
        y += lh;
    }
    return y - rect.top;
}

std::vector<std::string> textLines(const Font& font, std::string_view utf8, const Rect& rect, uint32_t fmt) {
    const std::vector<TextLine> lines = layoutText(utf8, rect, fmt, TextFit(toQFont(font), (fmt & DT_EXPANDTABS) != 0));
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const TextLine& l : lines) out.push_back(l.text.toStdString());
    return out;
}

void Canvas::textOut(int x, int y, std::string_view utf8) {
    const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    const QFontMetrics fm = d_->metrics();
    QPainter p;
    d_->begin(p);
    p.setFont(toQFont(d_->st.font));
    if (!d_->st.backTransparent)
        p.fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.ascent() + fm.descent()), qcolor(d_->st.backColor));
    p.setPen(qcolor(d_->st.textColor));
    p.drawText(QPoint(x, y + fm.ascent()), s);
}

Size Canvas::textExtent(std::string_view utf8) const {
    const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    const QFontMetrics fm = d_->metrics();
    return {fm.horizontalAdvance(s), fm.ascent() + fm.descent()};
}

Size Canvas::tabbedTextExtent(std::string_view utf8) const {
    const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    const QFontMetrics fm = d_->metrics();
    return {d_->fit(true).measure(s), fm.ascent() + fm.descent()};
}

int Canvas::charsThatFit(std::string_view utf8, int width) const {
    const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    const QFontMetrics fm = d_->metrics();
    // The ends of the characters (a surrogate pair is one); the count is how many of the
    // first ones fit.
    std::vector<qsizetype> ends;
    for (qsizetype i = 0; i < s.size();) {
        i += s[i].isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
        ends.push_back(i);
    }
    const int count = static_cast<int>(ends.size());
    return lastFitting(1, count, proportionalGuess(count, fm.horizontalAdvance(s), width), [&](int n) {
        return fm.horizontalAdvance(s.left(ends[static_cast<size_t>(n) - 1])) <= width;
    });
}

TextMetrics Canvas::textMetrics() const { return d_->st.font.metrics(); }

Rect measureTextCached(const Font& font, std::string_view text, uint32_t format, int width) {
    // Enough for the texts of a few screens; emptied whole when full, which is rare and
    // cheaper than keeping an order of use.
    constexpr size_t kMaxEntries = 8192;
    static std::mutex m;
    static auto* cache = new std::unordered_map<std::string, Rect>();
    const FontSpec& s = font.spec();
    std::string key = strprintf("%s|%d|%d|%d%d%d|%u|%d|", s.face.c_str(), s.height, s.weight,
                                s.italic, s.underline, s.strikeOut, format, width);
    key.append(text);
    {
        std::lock_guard lock(m);
        if (auto it = cache->find(key); it != cache->end()) return it->second;
    }
    Canvas c(1, 1);
    c.setFont(font);
    Rect r{0, 0, width, 0};
    c.drawText(text, r, format | DT_CALCRECT);
    std::lock_guard lock(m);
    if (cache->size() >= kMaxEntries) cache->clear();
    cache->emplace(std::move(key), r);
    return r;
}

} // namespace plat

// --- hatches, shadows, colour transforms -------------------------------------------------

namespace plat {

namespace {
// One 8x8 cell per hatch number; bit 7 of a row is its leftmost pixel, a set bit a line.
constexpr uint8_t kHatch[kHatchStyleCount][8] = {
    {0xFF, 0, 0, 0, 0, 0, 0, 0},                             // 0 horizontal
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},       // 1 vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},       // 2 forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},       // 3 backward diagonal
    {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},       // 4 cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},       // 5 diagonal cross
    {0x80, 0, 0, 0, 0x08, 0, 0, 0},                         // 6 5 %
    {0x80, 0, 0x08, 0, 0x80, 0, 0x08, 0},                   // 7 10 %
    {0x88, 0, 0x22, 0, 0x88, 0, 0x22, 0},                   // 8 20 %
    {0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22},       // 9 25 %
    {0xAA, 0x44, 0xAA, 0x11, 0xAA, 0x44, 0xAA, 0x11},       // 10 30 %
    {0xAA, 0x55, 0xAA, 0x54, 0xAA, 0x55, 0xAA, 0x45},       // 11 40 %
    {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},       // 12 50 %
    {0xEE, 0x55, 0xBB, 0x55, 0xEE, 0x55, 0xBB, 0x55},       // 13 60 %
    {0xEE, 0x77, 0xBB, 0xDD, 0xEE, 0x77, 0xBB, 0xDD},       // 14 70 %
    {0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB, 0xEE, 0xBB},       // 15 75 %
    {0x77, 0xFF, 0xDD, 0xFF, 0x77, 0xFF, 0xDD, 0xFF},       // 16 80 %
    {0x7F, 0xFF, 0xFF, 0xFF, 0xF7, 0xFF, 0xFF, 0xFF},       // 17 90 %
    {0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11},       // 18 light downward diagonal
    {0x11, 0x22, 0x44, 0x88, 0x11, 0x22, 0x44, 0x88},       // 19 light upward diagonal
    {0xCC, 0x66, 0x33, 0x99, 0xCC, 0x66, 0x33, 0x99},       // 20 dark downward diagonal
    {0x33, 0x66, 0xCC, 0x99, 0x33, 0x66, 0xCC, 0x99},       // 21 dark upward diagonal
    {0xC1, 0xE0, 0x70, 0x38, 0x1C, 0x0E, 0x07, 0x83},       // 22 wide downward diagonal
    {0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70, 0xE0, 0xC1},       // 23 wide upward diagonal
    {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88},       // 24 light vertical
    {0xFF, 0, 0, 0, 0xFF, 0, 0, 0},                         // 25 light horizontal
    {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA},       // 26 narrow vertical
    {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0},                   // 27 narrow horizontal
    {0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC},       // 28 dark vertical
    {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0},                   // 29 dark horizontal
    {0, 0, 0x88, 0x44, 0x22, 0x11, 0, 0},                   // 30 dashed downward diagonal
    {0, 0, 0x11, 0x22, 0x44, 0x88, 0, 0},                   // 31 dashed upward diagonal
    {0xF0, 0, 0, 0, 0x0F, 0, 0, 0},                         // 32 dashed horizontal
    {0x80, 0x80, 0x80, 0x80, 0x08, 0x08, 0x08, 0x08},       // 33 dashed vertical
    {0x80, 0x04, 0x20, 0x01, 0x10, 0x02, 0x40, 0x08},       // 34 small confetti
    {0xB1, 0x30, 0x03, 0x1B, 0xD8, 0xC0, 0x0C, 0x8D},       // 35 large confetti
    {0x81, 0x42, 0x24, 0x18, 0x81, 0x42, 0x24, 0x18},       // 36 zigzag
    {0x00, 0x18, 0xA4, 0x03, 0x00, 0x18, 0xA4, 0x03},       // 37 wave
    {0x01, 0x02, 0x04, 0x08, 0x18, 0x24, 0x42, 0x81},       // 38 diagonal brick
    {0xFF, 0x80, 0x80, 0x80, 0xFF, 0x08, 0x08, 0x08},       // 39 horizontal brick
    {0x88, 0x54, 0x22, 0x45, 0x88, 0x14, 0x22, 0x51},       // 40 weave
    {0xAA, 0x55, 0xAA, 0x55, 0xF0, 0xF0, 0xF0, 0xF0},       // 41 plaid
    {0x00, 0x10, 0x08, 0x10, 0x00, 0x01, 0x80, 0x01},       // 42 divot
    {0xAA, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00},       // 43 dotted grid
    {0x80, 0x00, 0x22, 0x00, 0x08, 0x00, 0x22, 0x00},       // 44 dotted diamond
    {0x03, 0x84, 0x48, 0x30, 0x0C, 0x02, 0x01, 0x01},       // 45 shingle
    {0xFF, 0x66, 0xFF, 0x99, 0xFF, 0x66, 0xFF, 0x99},       // 46 trellis
    {0x77, 0x89, 0x8F, 0x8F, 0x77, 0x98, 0xF8, 0xF8},       // 47 sphere
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},       // 48 small grid
    {0x99, 0x66, 0x66, 0x99, 0x99, 0x66, 0x66, 0x99},       // 49 small checker board
    {0xF0, 0xF0, 0xF0, 0xF0, 0x0F, 0x0F, 0x0F, 0x0F},       // 50 large checker board
    {0x82, 0x44, 0x28, 0x10, 0x28, 0x44, 0x82, 0x01},       // 51 outlined diamond
    {0x10, 0x38, 0x7C, 0xFE, 0x7C, 0x38, 0x10, 0x00},       // 52 solid diamond
};
} // namespace

void Canvas::fillHatch(const Rect& r, int style, Color fore, Color back) {
    if (r.isEmpty()) return;
    if (style < 0 || style >= kHatchStyleCount) style = 0;
    QImage cell(8, 8, QImage::Format_ARGB32_Premultiplied);
    const QRgb f = qRgb(redOf(fore), greenOf(fore), blueOf(fore));
    const QRgb b = qRgb(redOf(back), greenOf(back), blueOf(back));
    for (int y = 0; y < 8; ++y) {
        auto* row = reinterpret_cast<QRgb*>(cell.scanLine(y));
        for (int x = 0; x < 8; ++x) row[x] = (kHatch[style][y] & (0x80 >> x)) ? f : b;
    }
    QPainter p;
    d_->begin(p);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The pattern stays put on the picture whatever the origin.
    p.setBrushOrigin(-d_->st.origin.x, -d_->st.origin.y);
    p.fillRect(qrect(r), QBrush(cell));
}

void Canvas::dropShadow(const Rect& r, int size, int nearPct, int farPct) {
    if (size <= 0 || r.isEmpty()) return;
    QImage& img = d_->img();
    const Rect pr = r.offset(d_->st.origin.x, d_->st.origin.y);
    const QRect clip = d_->st.clipped ? d_->st.clip.boundingRect().intersected(img.rect()) : img.rect();
    auto pctAt = [&](int d) { return nearPct + (farPct - nearPct) * d / size; };
    auto shade = [&](int x, int y, int pct) {
        if (!clip.contains(x, y)) return;
        QRgb& px = reinterpret_cast<QRgb*>(img.scanLine(y))[x];
        px = qRgba(qRed(px) * pct / 100, qGreen(px) * pct / 100, qBlue(px) * pct / 100, qAlpha(px));
    };
    // Right band (from `size` below the top) and bottom band (from `size` right of the left);
    // the corner square takes the smaller brightness of its two distances.
    for (int y = pr.top + size; y < pr.bottom + size; ++y)
        for (int d = 0; d < size; ++d) {
            const int dy = y - pr.bottom;  // >= 0 inside the corner
            shade(pr.right + d, y, dy >= 0 ? pctAt(std::max(d, dy)) : pctAt(d));
        }
    for (int x = pr.left + size; x < pr.right; ++x)
        for (int d = 0; d < size; ++d) shade(x, pr.bottom + d, pctAt(d));
}

void Canvas::drawImageTransformed(const Image& src, const Rect& dst, const ColorTransform& t, bool smooth) {
    if (t.opacityOnly()) {
        drawImage(src, dst, {}, t.alpha, smooth);
        return;
    }
    if (dst.isEmpty() || src.isNull()) return;
    QImage img = toQImage(src).convertToFormat(QImage::Format_ARGB32);
    const int ar = static_cast<int>(t.addRed * 255), ag = static_cast<int>(t.addGreen * 255),
              ab = static_cast<int>(t.addBlue * 255);
    auto clamp = [](float v) { return std::clamp(static_cast<int>(v), 0, 255); };
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = row[x];
            row[x] = qRgba(clamp(qRed(c) * t.red + ar), clamp(qGreen(c) * t.green + ag),
                           clamp(qBlue(c) * t.blue + ab), clamp(qAlpha(c) * t.alpha));
        }
    }
    QPainter p;
    d_->begin(p);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    p.drawImage(QRectF(qrect(dst)), img);
}

} // namespace plat
