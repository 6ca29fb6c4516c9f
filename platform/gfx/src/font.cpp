/*
 * Turns a font request into a QFont, picking an installed family for the face and converting the
 * height to pixels. Building a Font from a spec runs makeFont, which asks mapFace for the family,
 * which in turn checks names against a list shared by the whole process. Font::cached keeps one
 * Font per distinct spec with its metrics measured once; a font without stored metrics measures
 * again on each call. A QGuiApplication must exist before the first font is built, because Qt's
 * font database depends on it.
 */
#include "plat/gfx/font.h"

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "plat/base/text.h"
#include "plat/gfx/qt.h"

namespace plat {

struct Font::Data {
    // The request as given; the face here is not replaced by the mapped one.
    FontSpec spec;
    QFont font;
    std::optional<TextMetrics> metrics;  // kept by fonts of the cache
};

namespace {

constexpr int kDefaultCharHeight = 13;

// Faces the designs and dialogs name, with installed stand-ins: the Liberation fonts have
// the metrics of the faces they replace; DejaVu Sans is the usual wide humanist stand-in.
struct FaceMap {
    const char* face;
    // In order of preference; mapFace skips the null slots.
    const char* candidates[3];
};
constexpr FaceMap kFaces[] = {
    {"arial", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"helvetica", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"ms sans serif", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"microsoft sans serif", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"ms shell dlg", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"ms shell dlg 2", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"segoe ui", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"arial narrow", {"Liberation Sans Narrow", "Liberation Sans", nullptr}},
    {"arial black", {"Liberation Sans", "DejaVu Sans", nullptr}},
    {"times new roman", {"Liberation Serif", "DejaVu Serif", nullptr}},
    {"times", {"Liberation Serif", "DejaVu Serif", nullptr}},
    {"georgia", {"DejaVu Serif", "Liberation Serif", nullptr}},
    {"courier new", {"Liberation Mono", "DejaVu Sans Mono", nullptr}},
    {"courier", {"Liberation Mono", "DejaVu Sans Mono", nullptr}},
    {"lucida console", {"DejaVu Sans Mono", "Liberation Mono", nullptr}},
    {"consolas", {"DejaVu Sans Mono", "Liberation Mono", nullptr}},
    {"verdana", {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"tahoma", {"DejaVu Sans Condensed", "DejaVu Sans", "Liberation Sans"}},
    {"trebuchet ms", {"DejaVu Sans", "Liberation Sans", nullptr}},
    {"lucida sans unicode", {"DejaVu Sans", "Liberation Sans", nullptr}},
};
constexpr const char* kFallback[] = {"Liberation Sans", "DejaVu Sans"};

// The family list is read once and then reused, so fonts added later are not noticed. An empty
// list is queried again on the next call. The lock covers both the filling and the search.
bool installed(const QString& family) {
    static std::mutex m;
    static QStringList families;
    std::lock_guard lock(m);
    if (families.isEmpty()) families = QFontDatabase::families();
    for (const QString& f : families)
        if (f.compare(family, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QFont makeFont(const FontSpec& spec) {
    QFont f(QString::fromStdString(Font::mapFace(spec.face)));
    f.setStyleStrategy(QFont::PreferDefault);
    f.setKerning(false);  // the system's text output does not kern
    // Zero or negative weight means normal; other values are held to 100 to 900, the range Qt
    // accepts.
    f.setWeight(static_cast<QFont::Weight>(std::clamp(spec.weight <= 0 ? FW_NORMAL : spec.weight, 100, 900)));
    f.setItalic(spec.italic);
    f.setUnderline(spec.underline);
    f.setStrikeOut(spec.strikeOut);
    // A negative height is the pixel size itself, so -13 gives 13 pixels.
    if (spec.height < 0) {
        f.setPixelSize(-spec.height);
    } else if (spec.height > 0) {
        // A positive height is the cell height (ascent + descent): scale from a probe size.
        QFont probe = f;
        probe.setPixelSize(100);
        const int cell = QFontMetrics(probe).height();
        // If the 100 pixel probe has a cell of 115, a requested height of 26 gives 2600 / 115 =
        // 22.6, rounded to 23. Qt rejects pixel sizes of zero or less, hence the minimum of 1
        // below.
        const int px = cell > 0 ? static_cast<int>(std::lround(spec.height * 100.0 / cell)) : spec.height;
        f.setPixelSize(std::max(1, px));
    } else {
        f.setPixelSize(kDefaultCharHeight);
    }
    return f;
}

} // namespace

std::string Font::mapFace(std::string_view face) {
    std::string name = trim(face);
    for (const FaceMap& m : kFaces) {
        if (!iequals(name, m.face)) continue;
        for (const char* c : m.candidates)
            if (c && installed(QString::fromUtf8(c))) return c;
    }
    if (!name.empty() && installed(QString::fromStdString(name))) return name;
    for (const char* c : kFallback)
        if (installed(QString::fromUtf8(c))) return c;
    return name.empty() ? std::string(kFallback[0]) : name;
}

Font::Font() : Font(FontSpec{"Arial", -kDefaultCharHeight}) {}

Font::Font(const FontSpec& spec) : d_(std::make_unique<Data>()) {
    d_->spec = spec;
    d_->font = makeFont(spec);
}

Font::~Font() = default;
// A copy gets its own Data, including any stored metrics, so copies of cached fonts also answer
// metrics() without measuring.
Font::Font(const Font& o) : d_(std::make_unique<Data>(*o.d_)) {}
Font& Font::operator=(const Font& o) {
    if (this != &o) *d_ = *o.d_;
    return *this;
}
// Copies instead of taking the pointer, so the source keeps its Data and stays usable; the other
// methods dereference d_ without a check.
Font::Font(Font&& o) noexcept : d_(std::make_unique<Data>(*o.d_)) {}
Font& Font::operator=(Font&& o) noexcept {
    // Swapping leaves both objects with Data, and assigning a font to itself changes nothing.
    std::swap(d_, o.d_);
    return *this;
}

const FontSpec& Font::spec() const { return d_->spec; }
// The family chosen by mapFace, which may differ from spec().face: Arial can come back as
// Liberation Sans.
std::string Font::family() const { return d_->font.family().toStdString(); }

namespace {

// Equal specs must hash alike, so a field may be mixed in only if FontSpec's equality compares it
// too.
struct SpecHash {
    size_t operator()(const FontSpec& s) const {
        size_t h = std::hash<std::string>()(s.face);
        auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        mix(static_cast<size_t>(s.height));
        mix(static_cast<size_t>(s.weight));
        // The flags share one value, one bit each: italic with strikeOut gives 5.
        mix((s.italic ? 1u : 0u) | (s.underline ? 2u : 0u) | (s.strikeOut ? 4u : 0u));
        return h;
    }
};

} // namespace

const Font& Font::cached(const FontSpec& spec) {
    static std::mutex m;
    // Never freed: references handed out stay valid until the process ends.
    static auto* fonts = new std::unordered_map<FontSpec, std::unique_ptr<Font>, SpecHash>();
    // Held while a missing font is built, so two threads asking for the same spec get the same
    // object.
    std::lock_guard lock(m);
    auto it = fonts->find(spec);
    if (it == fonts->end()) {
        auto f = std::make_unique<Font>(spec);
        // Must run before the font is shared: metrics() finds nothing stored yet, measures, and
        // later calls return this result.
        f->d_->metrics = f->metrics();
        it = fonts->emplace(spec, std::move(f)).first;
    }
    return *it->second;
}

TextMetrics Font::metrics() const {
    if (d_->metrics) return *d_->metrics;
    QFontMetrics fm(d_->font);
    TextMetrics m;
    m.ascent = fm.ascent();
    m.descent = fm.descent();
    m.height = m.ascent + m.descent;
    // The part of the cell beyond the pixel size: a height of 15 at 13 pixels gives 2. This relies
    // on makeFont setting a pixel size in every branch.
    m.internalLeading = std::max(0, m.height - d_->font.pixelSize());
    m.externalLeading = std::max(0, fm.leading());
    m.aveCharWidth = fm.averageCharWidth();
    m.maxCharWidth = fm.maxWidth();
    return m;
}

const QFont& toQFont(const Font& font) { return font.data()->font; }

} // namespace plat
