/*
 * Shows a colour dialog with a hue and saturation wheel and a lightness bar, and makes the chosen
 * colour the design's base colour. The choice is held as hue, saturation and lightness: opening
 * the dialog reads it from the current base colour, and mouse presses and drags change it and
 * repaint the dialog. Hue and saturation are picked by reading a pixel of the wheel picture, which
 * is built at opening. Apply writes the colour to the frame and the profile, then reloads the
 * design.
 */
#include "skin/selcolor.h"

#include <algorithm>
#include <cmath>

#include "design/colors.h"
#include "design/designloader.h"
#include "design/expression.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/region.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "skin/skinframe.h"
#include "skinhelpers.h"

using plat::Point;
using plat::Rect;

namespace {

constexpr plat::Color kLightGray = plat::rgb(192, 192, 192);  // the stock light-grey brush

// The channels are clamped before packing, and their fractions are cut off, not rounded.
plat::Color HLS(double h, double s, double l) {
    double r = 0, g = 0, b = 0;
    HLSToRGB(h, s, l, r, g, b);
    auto c = [](double v) { return std::clamp(static_cast<int>(v), 0, 255); };
    return plat::rgb(c(r), c(g), c(b));
}

void LogLine(const std::string& line) {
    if (CDesignFrame* f = GetDesignFrame()) f->LogDesignError(line);
}

}  // namespace

plat::DialogTemplate SelColorTemplate() {
    plat::DialogTemplate t;
    t.id = CSelColor::IDD;
    t.caption = "Select Color";
    t.cx = 278;
    t.cy = 250;
    t.fontFace = "MS Shell Dlg";
    t.fontPoints = 8;
    t.controls = {plat::defPushButton(plat::IDOK, "Apply", 221, 7, 50, 14),
                  plat::pushButton(plat::IDCANCEL, "Close", 221, 24, 50, 14)};
    return t;
}

CSelColor::CSelColor() : plat::Dialog(SelColorTemplate()) {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (plat::Canvas* dc = paintCanvas()) Paint(*dc);
        return 0;
    });
    onMessage(plat::WM_LBUTTONDOWN, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        PickAt(PointOf(l));
        // Capture keeps the moves and the release coming while the pointer is outside the dialog.
        setCapture();
        m_bTracking = true;
        return 0;
    });
    onMessage(plat::WM_MOUSEMOVE, [this](plat::WParam, plat::LParam l) -> plat::LResult {
        // Capture can be lost without a button-up, so the flag alone is not enough.
        if (m_bTracking && plat::getCapture() == handle()) PickAt(PointOf(l));
        return 0;
    });
    onMessage(plat::WM_LBUTTONUP, [this](plat::WParam, plat::LParam) -> plat::LResult {
        if (plat::getCapture() == handle()) releaseCapture();
        m_bTracking = false;
        return 0;
    });
}

CSelColor::~CSelColor() { clearMessageMap(); }

// A 400 x 400 client gives 320 x 320 at (80, 70): flush with the right edge and 10 pixels above
// the bottom.
Rect CSelColor::WheelRect() const {
    const Rect c = clientRect();
    return Rect::fromSize(80, 70, std::max(c.width() - 80, 0), std::max(c.height() - 80, 0));
}

Rect CSelColor::BarRect() const {
    const Rect c = clientRect();
    return {10, 70, 40, c.height() - 10};
}

// Hue 0 is at the top and grows clockwise; saturation is the share of the radius. In a 320 x 320
// wheel, hue 90 and saturation 0.5 land at (80 + 160 + 80, 70 + 160) = (320, 230).
Point CSelColor::WheelPoint(double hue, double sat) const {
    const Rect w = WheelRect();
    const double cx = w.width() / 2.0, cy = w.height() / 2.0;
    // Half the picture's size, as whole pixels.
    const int hx = w.width() / 2, hy = w.height() / 2;
    (void)cx, (void)cy;
    return {static_cast<int>(80 + hx + sat * hx * DegSin(hue)), static_cast<int>(70 + hy - sat * hy * DegCos(hue))};
}

bool CSelColor::OnInitDialog() {
    plat::Dialog::OnInitDialog();
    BuildWheel();
    ReadStartColor();
    return true;
}

void CSelColor::BuildWheel() {
    const Rect wr = WheelRect();
    const int w = std::max(wr.width(), 1), h = std::max(wr.height(), 1);
    m_bmpWheel = plat::Image(w, h);
    plat::Canvas dc(m_bmpWheel);
    dc.fillRect(m_bmpWheel.rect(), kLightGray);
    dc.setPen(plat::Pen::none());
    dc.setBrush(plat::Brush::solid(plat::rgb(255, 255, 255)));
    dc.ellipse({0, 0, w, h});
    const int cx = w / 2, cy = h / 2;
    const int r = std::max(std::min(cx, cy), 1);
    // From large to small, because each disc is filled over the one before.
    for (int l = r - 1; l >= 0; --l) {
        const int ax = l * cx / r, ay = l * cy / r;
        const int g = l * 255 / r;
        dc.setBrush(plat::Brush::solid(plat::rgb(g, g, g)));
        dc.ellipse({cx - ax, cy - ay, cx + ax, cy + ay});
    }
    // The coloured rings also go from the rim inwards: each slice reaches to the centre, so a
    // smaller ring paints over the inner part of the larger one. Saturation falls from 1 to 0.01.
    for (int k = 0; k <= 99; ++k) {
        const double s = 1 - k / 100.0;
        const int ax = static_cast<int>(s * w / 2), ay = static_cast<int>(s * h / 2);
        Point prev{-1, -1};
        for (int a = 360; a >= 0; --a) {
            const Point p{static_cast<int>(cx + ax * DegSin(a)), static_cast<int>(cy - ay * DegCos(a))};
            // On small rings neighbouring degrees round to the same pixel; those are skipped, and
            // prev stays until the point moves. The first point, at 360, only sets prev.
            if (prev.x != -1 && (p.x != prev.x || p.y != prev.y)) {
                // The slice between the two radials. Drawn as the triangle of the centre and
                // the two ring points: a pie whose rounded radials meet (small rings) would
                // fill the whole ellipse.
                const plat::Color colour = HLS(a, s, 0.5);
                dc.setBrush(plat::Brush::solid(colour));
                dc.setPen(plat::Pen::solid(colour));  // its edges too: no seam between slices
                dc.polygon({{cx, cy}, prev, p});
            }
            if (p.x != prev.x || p.y != prev.y) prev = p;
        }
    }
}

void CSelColor::ReadStartColor() {
    // Defaults, kept when there is no frame, no @baseColor value or no comma in it.
    m_dHue = 0;
    m_dSat = 0.9;
    m_dLight = 0.5;
    CDesignFrame* f = GetDesignFrame();
    const CAttrVal* v = f ? f->FindNamedValue("@baseColor") : nullptr;
    if (!v) return;
    const std::string& t = v->m_sValue;
    const size_t first = t.find(','), last = t.rfind(',');
    if (first == std::string::npos || last == std::string::npos) return;
    const double r = plat::leadingDouble(std::string_view(t).substr(0, first));
    // For "10,20,30" this piece is "20,30"; the number read from it ends at the comma and is 20.
    const double g = plat::leadingDouble(std::string_view(t).substr(first + 1));
    const double b = plat::leadingDouble(std::string_view(t).substr(last + 1));
    RGBToHLS(r, g, b, m_dHue, m_dSat, m_dLight);
}

void CSelColor::Paint(plat::Canvas& out) {
    const Rect client = clientRect();
    if (client.isEmpty()) return;
    plat::Image pic(client.width(), client.height());
    {
        // The canvas lives in its own block, so it is finished before the picture is copied and
        // shown.
        plat::Canvas dc(pic);
        dc.fillRect(pic.rect(), plat::rgb(240, 240, 240));
        const Rect wr = WheelRect();
        if (!m_bmpWheel.isNull()) {
            dc.save();
            const plat::Region clip = plat::Region::ellipse(wr);
            dc.setClip(&clip);
            dc.blit(wr.left, wr.top, m_bmpWheel.width(), m_bmpWheel.height(), m_bmpWheel, 0, 0);
            // Takes the clip off again before the region it points to goes out of scope.
            dc.restore();
        }
        // Changes the choice itself, not just the marker, so after a paint CurrentColor uses a
        // saturation of at most 0.99.
        if (m_dSat > 0.99) m_dSat = 0.99;
        const Point m = WheelPoint(m_dHue, m_dSat);
        dc.setPen(plat::Pen::solid(plat::rgb(0, 0, 0)));
        dc.setBrush(plat::Brush::none());
        dc.rectangle({m.x - 4, m.y - 4, m.x + 4, m.y + 4});
        const int H = client.height();
        const double barH = std::max(H - 80, 1);
        // The top row is lightness 1, falling towards 0: with H = 280 the bar has 200 rows and y =
        // 170 shows 0.5, the same row the marker computes for that lightness.
        for (int y = 70; y <= H - 11; ++y)
            dc.fillRect({10, y, 40, y + 1}, HLS(m_dHue, m_dSat, 1 - (y - 70) / barH));
        const int Y = static_cast<int>((H - 80) * (1 - m_dLight) + 70);
        dc.setBrush(plat::Brush::solid(plat::rgb(0, 0, 0)));
        dc.rectangle({10, Y - 1, 40, Y + 4});
        dc.setPen(plat::Pen::solid(plat::rgb(255, 255, 255)));
        dc.moveTo({12, Y + 1});
        dc.lineTo({38, Y + 1});
    }
    m_lastPaint = pic;
    out.blit(0, 0, client.width(), client.height(), pic, 0, 0);
}

void CSelColor::PickAt(Point pt) {
    const Rect wr = WheelRect();
    const Rect bar = BarRect();
    // There is no right or bottom check here; the bitmap's size bounds x and y below, as a
    // captured drag may run far outside.
    if (pt.x >= wr.left && pt.y >= wr.top) {
        // The wheel picture itself at that point (what a screen read would show, without
        // whatever covers the dialog).
        const int x = pt.x - wr.left, y = pt.y - wr.top;
        if (!m_bmpWheel.isNull() && x < m_bmpWheel.width() && y < m_bmpWheel.height()) {
            const plat::Color c = m_bmpWheel.colorAt(x, y);
            double h = 0, s = 0, l = 0;
            RGBToHLS(plat::redOf(c), plat::greenOf(c), plat::blueOf(c), h, s, l);
            // Grey and black carry no hue, so they are ignored. The light-grey corners around the
            // wheel therefore leave the choice as it was.
            if (l != 0 && s != 0) {
                m_dSat = s;
                m_dHue = h;
            }
        }
    } else if (bar.contains(pt)) {
        // Uses the same scale as Paint: 50 pixels below the top of a 200-pixel bar gives 0.75.
        m_dLight = std::clamp(1 - (pt.y - 70) / static_cast<double>(std::max(bar.height(), 1)), 0.0, 1.0);
    } else {
        return;
    }
    invalidate();
    update();
}

plat::Color CSelColor::CurrentColor() const { return HLS(m_dHue, m_dSat, m_dLight); }

// Applies without closing, so several colours can be tried in turn.
void CSelColor::OnOK() { Apply(); }

bool CSelColor::Apply() {
    auto* loader = dynamic_cast<CDesignLoader*>(GetDesignFrame());
    if (!loader || loader->m_arColorTables.empty()) {
        LogLine("colour selector: no colour sets; the base colour stays");
        return false;
    }
    // 1. The current set (the first when its name is not listed).
    const _CDesignHeader* set = &loader->m_arColorTables.front();
    for (const _CDesignHeader& c : loader->m_arColorTables)
        if (c.m_sName == loader->m_sDesignColor) {
            set = &c;
            break;
        }
    // 2-4. The colour becomes the base colour, in the frame and the profile.
    const plat::Color c = CurrentColor();
    loader->m_arBaseColors[0] = c;
    plat::Profile& profile = plat::appProfile();
    profile.writeString("Settings", "BaseColor",
                        plat::strprintf("%d,%d,%d", plat::redOf(c), plat::greenOf(c), plat::blueOf(c)));
    // 5. The views open again without the fade.
    const int fade = profile.getInt("Settings", "UseFade", 1);
    profile.writeInt("Settings", "UseFade", 0);
    // 6, 7. The colours and the design again, the command menus and the view.
    bool ok = false;
    CSkinFrame* skin = GetSkinFrame();
    // The skin frame does the whole reload itself; without one, or when it reports failure, the
    // colour table and the design files are loaded directly.
    if (skin && skin->ReloadDesignColors()) {
        ok = true;
    } else {
        // Copied, because set points into m_arColorTables, which loading a table may change.
        const std::string path = set->m_sPath;
        ok = loader->LoadColorTable(path) && loader->LoadDesignFiles(loader->m_sDesignFile);
    }
    // 8.
    profile.writeInt("Settings", "UseFade", fade);
    return ok;
}
