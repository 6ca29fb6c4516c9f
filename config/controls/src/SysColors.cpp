/*
 * Answers Win32-style system colour requests from the current Qt palette and derives the face,
 * hover and pressed colours of flat buttons from three of them. Those derived colours live in one
 * shared optional, filled on first use or set from outside. Two further helpers load an image file
 * and test the clipboard for text.
 */
#include "controls/SysColors.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPalette>

#include <optional>

#include "plat/dialog/dialog.h"
#include "plat/gfx/qt.h"

namespace {
// A function-local static is built on first use, so it does not depend on the initialisation order
// of other files.
std::optional<FlatColors>& flat() {
    static std::optional<FlatColors> c;
    return c;
}
}  // namespace

plat::Color GetSysColor(int index) {
    const QPalette pal = QGuiApplication::palette();
    QColor c;
    switch (index) {
    case COLOR_WINDOW: c = pal.color(QPalette::Base); break;
    case COLOR_WINDOWTEXT: c = pal.color(QPalette::Text); break;
    case COLOR_HIGHLIGHT: c = pal.color(QPalette::Highlight); break;
    case COLOR_HIGHLIGHTTEXT: c = pal.color(QPalette::HighlightedText); break;
    case COLOR_BTNFACE: c = pal.color(QPalette::Button); break;
    case COLOR_BTNSHADOW: c = pal.color(QPalette::Dark); break;
    // Grey text is the ordinary text role taken from the palette's disabled group.
    case COLOR_GRAYTEXT: c = pal.color(QPalette::Disabled, QPalette::Text); break;
    case COLOR_BTNTEXT: c = pal.color(QPalette::ButtonText); break;
    case COLOR_BTNHIGHLIGHT: c = pal.color(QPalette::Light); break;
    default: c = pal.color(QPalette::Window); break;
    }
    return plat::rgb(c.red(), c.green(), c.blue());
}

uint32_t SysColorRgb(int index) {
    const plat::Color c = GetSysColor(index);
    // Packs opaque ARGB: red 0x12, green 0x34 and blue 0x56 give 0xFF123456.
    return 0xFF000000u | (static_cast<uint32_t>(plat::redOf(c)) << 16) | (static_cast<uint32_t>(plat::greenOf(c)) << 8) |
           static_cast<uint32_t>(plat::blueOf(c));
}

FlatColors ComputeFlatColors(plat::Color window, plat::Color buttonFace, plat::Color highlight) {
    auto comp = [](plat::Color c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
    int face[3], hover[3], pressed[3];
    for (int i = 0; i < 3; ++i) {
        const int w = comp(window, 8 * i), b = comp(buttonFace, 8 * i), h = comp(highlight, 8 * i);
        // One part window to three parts button face, darkened to 97 percent, with integer
        // division at each step: w = 255 and b = 240 give 975, then 243, then 235.
        face[i] = ((w + 3 * b) * 250 / 1000) * 970 / 1000;
        // 30 percent highlight over 70 percent window: h = 51 and w = 255 give 193.
        hover[i] = (300 * h + 700 * w) / 1000;
        // Builds on the hover value just computed, adding another 14 percent of highlight.
        pressed[i] = (plat::muldiv(14, h, 100) + plat::muldiv(86, hover[i], 100)) % 256;
    }
    FlatColors f;
    f.face = plat::rgb(face[0], face[1], face[2]);
    f.hover = plat::rgb(hover[0], hover[1], hover[2]);
    f.pressed = plat::rgb(pressed[0], pressed[1], pressed[2]);
    return f;
}

// Computed once, so a later palette change does not alter the result; SetFlatColors replaces it,
// also for callers that kept the reference.
const FlatColors& GetFlatColors() {
    if (!flat())
        flat() = ComputeFlatColors(GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_HIGHLIGHT));
    return *flat();
}

void SetFlatColors(const FlatColors& colors) { flat() = colors; }

plat::Image LoadResourceImage(const std::string& path) {
    QImage q(QString::fromStdString(path));
    // A file that is missing or cannot be decoded yields an empty image.
    if (q.isNull()) return {};
    q = q.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    plat::Image img(q.width(), q.height(), true);
    QImage& dst = plat::toQImage(img);
    for (int y = 0; y < q.height(); ++y)
        std::copy_n(reinterpret_cast<const uint32_t*>(q.constScanLine(y)), q.width(), reinterpret_cast<uint32_t*>(dst.scanLine(y)));
    return img;
}

bool ClipboardHasText() {
    const QClipboard* c = QGuiApplication::clipboard();
    return c && !c->text().isEmpty();
}
