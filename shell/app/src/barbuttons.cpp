/*
 * Keeps the window bar's buttons, draws them and finds the one under the mouse; free functions
 * handle moving and resizing the window. CreateDefault makes the buttons with empty rectangles,
 * and none is drawn until SetButtonRect has placed it. TrackHot uses HitTest to keep m_nHot up to
 * date and DrawButton to repaint only what changes, while Click passes a button's id to the
 * caller's sender. HitZone names the part of the window under a point, and ApplyDrag turns that
 * zone and a movement into a new rectangle.
 */
#include "app/barbuttons.h"

#include <cstdlib>

#include "app/app.h"
#include "plat/gfx/canvas.h"

namespace {

// Least width and height a resize may leave: 301 passes, 300 does not.
constexpr int kMinDragSize = 301;

// The picture in grey (luminance in every channel) at half its alpha.
plat::Image greyed(const plat::Image& src) {
    plat::Image out = src;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const plat::Argb v = out.argbAt(x, y);
            const int r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
            const int a = static_cast<int>((v >> 24) & 0xFF) / 2;
            // The weights add up to 1, so the result stays within 0 to 255, and the 0.5 rounds it.
            // Pure red gives 76.245 + 0.5, cut to 76.
            const int l = static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b + 0.5);
            out.setArgb(x, y, (static_cast<plat::Argb>(a) << 24) | (static_cast<plat::Argb>(l) << 16) |
                                  (static_cast<plat::Argb>(l) << 8) | static_cast<plat::Argb>(l));
        }
    return out;
}

}  // namespace

void CBarButtons::Add(plat::Image picture, int id, const plat::Rect& rc, std::string tip, int cell,
                      int cells, bool enabled) {
    auto b = std::make_unique<CBarButton>();
    b->m_picture = std::move(picture);
    b->m_rc = rc;
    b->m_nId = id;
    b->m_sTip = std::move(tip);
    b->m_nCell = cell;
    b->m_nCells = cells;
    b->m_bEnabled = enabled;
    m_buttons.push_back(std::move(b));
}

void CBarButtons::CreateDefault() {
    struct Def {
        int id;
        const char* tip;
        int cell, cells;
    };
    // Each id serves as the picture's resource number, the key for FindButton and the value that
    // Click sends, so changing one affects all three.
    static constexpr Def kButtons[] = {
        {210, "Open Files", 0, 11},   {173, "Main Menu", 1, 11},      {112, "Back", 2, 11},
        {190, "Full Screen Mode", 3, 11}, {211, "Show Menu", 4, 11},  {185, "Record", 5, 11},
        {120, "Play", 6, 11},         {183, "Pause", 7, 11},          {184, "Stop", 8, 11},
        {186, "Backward", 9, 11},     {187, "Forward", 10, 11},       {188, "Previous Track", 11, 11},
        {189, "Next Track", 12, 11},  {800, "Minimize", 0, 1},        {801, "Maximize", 0, 1},
        {802, "Restore", 0, 1},       {803, "Close", 0, 1},
    };
    m_buttons.clear();
    // m_nHot is an index into the list just cleared, so it must not outlive it.
    m_nHot = -1;
    for (const Def& d : kButtons) Add(CKetTVPVRApp::LoadPngResource(d.id), d.id, {}, d.tip, d.cell, d.cells);
}

// Gives an index, not an id. Callers treat -1 as nothing to do, so unknown ids are ignored without
// a report.
int CBarButtons::FindButton(int id) const {
    for (size_t i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]->m_nId == id) return static_cast<int>(i);
    return -1;
}

void CBarButtons::SetButtonRect(int id, int left, int top, int right, int bottom) {
    const int i = FindButton(id);
    if (i >= 0) m_buttons[static_cast<size_t>(i)]->m_rc = {left, top, right, bottom};
}

void CBarButtons::SetButtonEnabled(int id, bool enabled, plat::Canvas* dc, bool windowMode) {
    const int i = FindButton(id);
    if (i < 0) return;
    m_buttons[static_cast<size_t>(i)]->m_bEnabled = enabled;
    // Without a canvas only the flag changes, and the new look waits for the next drawing.
    if (dc) DrawButton(*dc, id, enabled, false, windowMode);
}

// Draws by the enabled argument and does not read m_bEnabled, so callers have to pass the state
// they want shown. Outside window mode nothing is drawn.
void CBarButtons::DrawButton(plat::Canvas& dc, int id, bool enabled, bool hot, bool windowMode) const {
    const int i = FindButton(id);
    if (i < 0 || !windowMode) return;
    const CBarButton& b = *m_buttons[static_cast<size_t>(i)];
    if (b.m_rc.isEmpty()) return;  // not placed yet
    if (enabled) {
        // Cleared first, one pixel beyond the picture, because translucent edges would build up as
        // the button changes between hot and normal.
        dc.fillRect(b.m_rc.inflate(1, 1), m_clrBack);
        if (!b.m_picture.isNull()) {
            plat::ColorTransform t;
            // Hot differs from normal only by this slight darkening: a channel of 200 becomes 190.
            if (hot) t.red = t.green = t.blue = 0.95f;
            dc.drawImageTransformed(b.m_picture, b.m_rc, t);
        }
    } else if (!b.m_picture.isNull()) {
        dc.drawImageTransformed(greyed(b.m_picture), b.m_rc, plat::ColorTransform{});
    } else if (const CKetTVPVRApp* app = GetApp(); app && !app->m_bitmaps[1].isNull()) {
        // The cell of the strip bitmap (200) in grey.
        const plat::Image& strip = app->m_bitmaps[1];
        // A strip 220 wide with 11 cells has cells of 20, and cell 3 starts at 60. The lower bound
        // of 1 prevents a division by zero.
        const int cw = strip.width() / std::max(1, b.m_nCells);
        dc.drawImageTransformed(greyed(strip.copy(plat::Rect::fromSize(cw * b.m_nCell, 0, cw, strip.height()))),
                                b.m_rc, plat::ColorTransform{});
    }
}

// Returns an index or -1. Buttons 801 and 802 take turns: the first is passed over while
// maximized, the second otherwise, so they can share one place.
int CBarButtons::HitTest(int x, int y, bool maximized) const {
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const CBarButton& b = *m_buttons[i];
        if (b.m_nId == 801 && maximized) continue;
        if (b.m_nId == 802 && !maximized) continue;
        if (b.m_rc.contains({x, y})) return static_cast<int>(i);
    }
    return -1;
}

// True means the point lay on a button, even a disabled one, which takes the click without sending
// anything. The first button containing the point wins.
bool CBarButtons::Click(int x, int y, const Sender& send) const {
    for (const auto& b : m_buttons)
        if (b->m_rc.contains({x, y})) {
            if (b->m_bEnabled && send) send(b->m_nId);
            return true;
        }
    return false;
}

// m_nHot is -1 or the index of a button that was enabled when the mouse reached it. The old button
// is restored before the new one is lit, and staying on the same hot button draws nothing.
void CBarButtons::TrackHot(plat::Canvas& dc, int x, int y, bool maximized) {
    const int hit = HitTest(x, y, maximized);
    auto at = [&](int i) -> CBarButton& { return *m_buttons[static_cast<size_t>(i)]; };
    if (hit < 0) {
        if (m_nHot >= 0 && at(m_nHot).m_bEnabled) DrawButton(dc, at(m_nHot).m_nId, true, false);
        m_nHot = -1;
        return;
    }
    if (hit == m_nHot) return;
    if (m_nHot >= 0 && at(m_nHot).m_bEnabled) DrawButton(dc, at(m_nHot).m_nId, true, false);
    if (at(hit).m_bEnabled) DrawButton(dc, at(hit).m_nId, true, true);
    m_nHot = at(hit).m_bEnabled ? hit : -1;
}

// Corners are tested before edges because the two overlap. For a window 0, 0, 800, 600 the point
// (5, 5) is the top left corner, (5, 300) the left edge and (12, 300) already the client area,
// which ApplyDrag moves as a whole.
int HitZone(const plat::Rect& window, int x, int y, bool maximized, bool onButton) {
    // A maximized window is neither moved nor resized, and a point on a button belongs to the
    // button.
    if (maximized || onButton) return kHitNowhere;
    const int left = window.left, top = window.top, right = window.right - 2, bottom = window.bottom - 2;
    const int dl = std::abs(x - (left + 8)), dr = std::abs(x - (right - 8));
    const int dt = std::abs(y - (top + 8)), db = std::abs(y - bottom);
    if (dl < 8 && dt < 8) return kHitTopLeft;
    if (dr < 8 && db < 8) return kHitBottomRight;
    if (dl < 8 && db < 8) return kHitBottomLeft;
    if (dr < 8 && dt < 8) return kHitTopRight;
    const bool inY = top <= y && y <= bottom, inX = left <= x && x <= right;
    if (std::abs(x - (left + 4)) < 4 && inY) return kHitLeft;
    if (std::abs(x - (right - 4)) < 4 && inY) return kHitRight;
    if (std::abs(y - (top + 4)) < 4 && inX) return kHitTop;
    if (db <= 3 && inX) return kHitBottom;
    return kHitClient;
}

// A resize that would get too small is refused whole, not cut to the limit: at width 320, moving
// the left edge by 19 gives 301 and is taken, while 30 gives 290 and returns rc. Moving the window
// skips that test, and an unknown zone changes nothing.
plat::Rect ApplyDrag(const plat::Rect& rc, int zone, int dx, int dy) {
    plat::Rect r = rc;
    switch (zone) {
    case kHitClient: return rc.offset(dx, dy);
    case kHitLeft: r.left += dx; break;
    case kHitRight: r.right += dx; break;
    case kHitTop: r.top += dy; break;
    case kHitBottom: r.bottom += dy; break;
    case kHitTopLeft: r.left += dx; r.top += dy; break;
    case kHitTopRight: r.right += dx; r.top += dy; break;
    case kHitBottomLeft: r.left += dx; r.bottom += dy; break;
    case kHitBottomRight: r.right += dx; r.bottom += dy; break;
    default: return rc;
    }
    if (r.width() < kMinDragSize || r.height() < kMinDragSize) return rc;
    return r;
}
