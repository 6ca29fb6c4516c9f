/*
 * Runs a vertical list menu by keyboard and mouse, drawing it off-screen and showing it either in
 * its own shaped window or as an image handed to the player. CalcLayout must run before Create,
 * because it sets the line size from which Create places the lines and builds their backgrounds.
 * Most input ends in OnKeyDown, which moves the selection m_nSel and the first shown line m_nTop
 * and then invalidates what changed. Paint turns that state into a picture and records the arrow
 * rectangles that the click handler tests. A choice is reported by a command to the parent, with
 * m_nSel holding the line, or -1 after Back or Escape in a popup.
 */
#include "HTPCMenu.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "KetDVDPlayerApp.h"
#include "PlayerSurface.h"
#include "PlayerWindows.h"
#include "ndxui/uimgr.h"
#include "plat/gfx/canvas.h"

namespace ketdvd {

namespace {

std::string Trim(const std::string& s) {
    // Text of blanks alone must return here; past this point a non-blank character exists, so the
    // search from the end succeeds too.
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The triangle of a stepper line and its inner one (dx: the inner's first and third points
// move this far, the tip the other way).
void Triangle(plat::Canvas& c, plat::Point a, plat::Point tip, plat::Point b, int dx) {
    c.setPen(plat::Pen::solid(plat::rgb(0, 0, 0)));
    c.setBrush(plat::Brush::solid(plat::rgb(255, 255, 255)));
    c.polygon({a, tip, b});
    c.setBrush(plat::Brush::solid(plat::rgb(1, 1, 1)));
    // The inner triangle is smaller on all sides, which leaves the white one visible as a rim.
    c.polygon({{a.x + dx, a.y + 4}, {tip.x - dx, tip.y}, {b.x + dx, b.y - 4}});
}

} // namespace

// Splits a line into shown text, value and kind. With nFlags 1, "Audio [^On^]" gives the value
// "On", the shown text "Audio " and kind 1; "<Delay>" gives "Delay" as a stepper of kind 3. With
// nFlags 0 a value marker stays in the text.
CMenuLineText ParseMenuLine(const CMenuSel& line) {
    CMenuLineText t;
    std::string text = line.sText;
    if (line.nFlags != 0) {
        const size_t a = text.find("[^");
        // The end is sought from a + 2 so that the caret of the opening mark cannot also serve as
        // the start of the closing one, as it would in "[^]".
        const size_t e = a == std::string::npos ? std::string::npos : text.find("^]", a + 2);
        if (a != std::string::npos && e != std::string::npos) {
            t.value = text.substr(a + 2, e - a - 2);
            // Every occurrence of the marker goes.
            const std::string marker = text.substr(a, e + 2 - a);
            for (size_t p = text.find(marker); p != std::string::npos; p = text.find(marker, p)) text.erase(p, marker.size());
        }
    }
    t.kind = line.nFlags == 1 ? 1 : line.nFlags == 2 ? 2 : 0;
    if (const size_t lt = text.find('<'); lt != std::string::npos) {
        const size_t gt = text.find('>', lt + 1);
        // Text outside the angle brackets is dropped, and without a closing bracket the rest of
        // the line is taken. Kind 3 replaces the kind set from nFlags, but a value already
        // extracted is kept.
        text = text.substr(lt + 1, gt == std::string::npos ? std::string::npos : gt - lt - 1);
        t.kind = 3;
        t.stepper = true;
    }
    t.shown = text;
    return t;
}

CHTPCMenu::CHTPCMenu() {
    using namespace plat;
    onMessage(WM_PAINT, [this](WParam, LParam) {
        Paint(paintCanvas());
        return LResult(0);
    });
    // Reports the background as erased, since Paint covers the client area itself; erasing first
    // would flicker.
    onMessage(WM_ERASEBKGND, [](WParam, LParam) { return LResult(1); });
    // Without this answer a dialog's key handling would keep the arrows, Return and Escape for
    // itself.
    onMessage(WM_GETDLGCODE, [](WParam, LParam) { return DLGC_WANTALLKEYS; });
    onMessage(WM_KEYDOWN, [this](WParam w, LParam) {
        OnKeyDown(uint32_t(w));
        return LResult(0);
    });
    onMessage(WM_MOUSEMOVE, [this](WParam, LParam l) {
        const Point p{loWordSigned(uint64_t(l)), hiWordSigned(uint64_t(l))};
        if (CPlayerWindow* player = SurfacePlayer()) {
            const Point s = clientToScreen(p);
            player->CheckMouseMove(s.x, s.y);
        }
        TrackPointerMove(*this, p, m_ptLast, m_bTracking);
        return LResult(0);
    });
    onMessage(WM_MOUSEHOVER, [this](WParam, LParam l) {
        const Point p{loWordSigned(uint64_t(l)), hiWordSigned(uint64_t(l))};
        if (m_bScroll && p.x > m_nWidth) return LResult(0);
        const int32_t line = p.y / std::max(1, m_nLineHeight) + m_nTop;
        if (line >= 0 && line < int32_t(m_aItems.size())) {
            const int32_t old = m_nSel;
            m_nSel = line;
            InvalidateSlot(old);
            InvalidateSlot(line);
            setFocus();
            update();
        }
        return LResult(0);
    });
    onMessage(WM_MOUSELEAVE, [this](WParam, LParam) {
        // Windows ends pointer tracking when the pointer leaves, so the flag must drop for
        // tracking to be requested again.
        m_bTracking = false;
        InvalidateSlot(m_nSel);
        return LResult(0);
    });
    onMessage(WM_LBUTTONDOWN, [this](WParam, LParam l) {
        const Point p{loWordSigned(uint64_t(l)), hiWordSigned(uint64_t(l))};
        // Paint leaves an arrow's rectangle empty when there is nothing to scroll to on that side,
        // hence the test before the hit check.
        for (auto [arrow, key] : {std::pair{&m_rcUp, VK_UP}, std::pair{&m_rcDown, VK_DOWN}}) {
            if (arrow->isEmpty() || !arrow->contains(p)) continue;
            // Repeats while the button stays down.
            for (int i = 0; i < 1000; ++i) {
                // The key is sent, not posted, so the step is done and painted before the button
                // is checked; a short click therefore moves one line.
                send(WM_KEYDOWN, key, 0);
                update();
                if (!isKeyDown(VK_LBUTTON)) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            return LResult(0);
        }
        if (m_aItems.empty()) return LResult(0);
        // The empty list was ruled out above because clamp needs an upper bound that is not below
        // the lower one.
        const int32_t line = std::clamp(p.y / std::max(1, m_nLineHeight) + m_nTop, 0, int32_t(m_aItems.size()) - 1);
        const int32_t old = m_nSel;
        m_nSel = line;
        InvalidateSlot(old);
        InvalidateSlot(line);
        // On a stepper, a click within 40 pixels of either client edge acts as Left or Right, and
        // one in the middle just selects. On other lines Return is posted, so Close runs after
        // this handler has finished.
        if (m_aItems[size_t(line)].sText.find('<') != std::string::npos) {
            const int cw = clientRect().width();
            if (p.x > 0 && p.x < 40) OnKeyDown(VK_LEFT);
            else if (p.x > cw - 40 && p.x < cw) OnKeyDown(VK_RIGHT);
        } else {
            post(WM_KEYDOWN, VK_RETURN, 0);
        }
        return LResult(0);
    });
    onMessage(WM_RBUTTONDOWN, [this](WParam, LParam) {
        post(WM_KEYDOWN, VK_ESCAPE, 0);
        return LResult(0);
    });
    onMessage(WM_MOUSEWHEEL, [this](WParam w, LParam) {
        OnKeyDown(hiWordSigned(uint64_t(w)) <= 0 ? VK_DOWN : VK_UP);
        return LResult(0);
    });
    onMessage(WM_APPCOMMAND, [this](WParam w, LParam l) {
        if (appCommandCode(l) == APPCOMMAND_BROWSER_BACKWARD) post(WM_KEYDOWN, VK_BACK, 0);
        else if (parent() != kNoWindow) sendMessage(parent(), WM_APPCOMMAND, w, l);
        return LResult(1);
    });
    onMessage(WM_SETFOCUS, [this](WParam w, LParam l) {
        defaultProc(WM_SETFOCUS, w, l);
        update();
        return LResult(0);
    });
    onMessage(WM_KILLFOCUS, [this](WParam, LParam) {
        // Outside a popup the selected background is drawn only with the focus, so the slot must
        // be repainted when the focus goes.
        InvalidateSlot(m_nSel);
        update();
        return LResult(0);
    });
    onMessage(WM_DESTROY, [this](WParam, LParam) {
        // The name must be the one Paint gives to ShowOsdImage, or the picture would stay on the
        // player after the window is gone.
        if (m_bOsd) RemoveOsdImage(SurfacePlayer(), "Menu");
        return LResult(0);
    });
}

CHTPCMenu::~CHTPCMenu() {
    // The window goes first, while the members its WM_DESTROY handler uses still exist; then the
    // handlers, which hold this object's address, are cleared.
    if (exists()) destroy();
    clearMessageMap();
}

// Measures the lines and replaces rc with the window's place; for a popup, the size passed in is
// first used for centring. It also resets selection and scrolling, so SetSel has to come
// afterwards.
void CHTPCMenu::CalcLayout(plat::Rect& rc, bool popup) {
    CKetDVDPlayerApp& app = App();
    m_bPopup = popup;
    plat::Rect R = m_pOwner ? m_pOwner->windowRect() : plat::Rect{};
    R = R.inflate(-20, -20);
    m_font = MenuFontSpec(app.m_disp);
    m_ptLast = {-1, -1};
    m_nSel = 0;
    m_nTop = 0;
    m_bScroll = false;
    // Sixteen W's set the least width, the longest raw line may widen it, and half the owner's
    // reduced width caps it.
    int32_t T = TextSize(m_font, "WWWWWWWWWWWWWWWW").cx;
    for (const CMenuSel& line : m_aItems) T = std::max(T, TextSize(m_font, line.sText).cx);
    T = std::min(T, R.width() / 2);
    int32_t num = 1, den = 1;
    app.GetUIScale(&num, &den);
    den = den ? den : 1;
    // Multiplying before dividing keeps fractional scales: at 3/2 a line is 3 * 40 / 2 = 60
    // pixels, whereas dividing first would give 40.
    m_nLineHeight = num * 40 / den;
    m_nWidth = num * (T + 20) / den;
    if (popup) {
        int32_t H = m_nLineHeight * int32_t(m_aItems.size());
        // Twelve 40-pixel lines need 480; if R is 500 high the limit is 460, so the menu scrolls
        // and is cut to 460.
        if (H >= R.height() - 40) {
            m_bScroll = true;
            H = R.height() - 40;
        }
        const int32_t W = m_nWidth + (m_bScroll ? 2 * m_nLineHeight : 0);
        const int32_t left = R.left + (rc.width() - m_nWidth) / 2;
        const int32_t top = R.top + (rc.height() - H) / 2;
        rc = plat::Rect::fromSize(left, top, W, H);
    } else {
        // Outside a popup the menu stands left of the owner: with R.left 500 and a width of 300 it
        // spans 160 to 500. With R.left 200 it starts at 0 instead of a negative position.
        rc = plat::Rect{std::max(0, R.left - m_nWidth - 40), R.top, std::max(0, R.left - m_nWidth - 40) + m_nWidth + 40,
                        R.bottom};
    }
    // The screen under the menu is not readable here: the background starts black.
    m_imgBackground = plat::Image(std::max(1, rc.width()), std::max(1, rc.height()));
}

plat::Image CHTPCMenu::MakeLineImage(plat::Color k) const {
    plat::Image img(std::max(1, m_nWidth), std::max(1, m_nLineHeight));
    plat::Canvas c(img);
    c.intersectClipRoundRect(plat::Rect{1, 1, m_nWidth - 2, m_nLineHeight - 2}, 2, 2);
    c.gradientFill(img.rect(), k, DimColor(k, 1, 2), true);
    return img;
}

const plat::Image& CHTPCMenu::Stretched(CStretchedLine& cache, const plat::Image& line, int32_t rows) {
    // The source's serial is part of the key, so a new line image forces a new stretch even at
    // equal sizes.
    if (cache.image.isNull() || cache.serial != line.serial() || cache.width != m_nWidth || cache.rows != rows ||
        cache.height != m_nLineHeight) {
        cache.image = plat::Image(std::max(1, m_nWidth), std::max(1, m_nLineHeight), true);
        plat::Canvas c(cache.image);
        c.alphaBlend(cache.image.rect(), line, plat::Rect{0, 0, m_nWidth, rows}, 255);
        cache.serial = line.serial();
        cache.width = m_nWidth;
        cache.rows = rows;
        cache.height = m_nLineHeight;
    }
    return cache.image;
}

// Measures with the font selected in dc but files the result under m_font, so the caller must
// select m_font first, as Paint does.
plat::Size CHTPCMenu::TextExtent(plat::Canvas& dc, const std::string& text) {
    // Kept for the texts of a few menus; a menu whose lines keep changing starts afresh.
    if (!(m_extentsFont == m_font) || m_extents.size() > 256) {
        m_extents.clear();
        m_extentsFont = m_font;
    }
    auto it = m_extents.find(text);
    if (it == m_extents.end()) it = m_extents.emplace(text, dc.textExtent(text)).first;
    return it->second;
}

bool CHTPCMenu::Create(plat::WindowHandle host, const plat::Rect& rc) {
    plat::CreateParams cp;
    cp.className = "KetHTPCMenu";
    cp.exStyle = plat::WS_EX_TOPMOST;
    cp.style = plat::WS_POPUP;
    cp.classStyle = plat::CS_DBLCLKS;
    cp.parent = host;
    cp.rect = rc;
    if (!create(cp)) return false;
    m_ptOrigin = {(rc.width() - m_nWidth) / 2, 0};
    m_ptLast = {-1, -1};
    m_nSel = 0;
    const CDispParams& disp = App().m_disp;
    m_imgLine = MakeLineImage(disp.lineColor);
    m_imgSelLine = MakeLineImage(disp.selLineColor);
    trackMouse(plat::TME_HOVER, 1);
    m_bTracking = true;
    const plat::Rect w = windowRect();
    if (m_pOwner) {
        const plat::Point tl = m_pOwner->screenToClient(w.topLeft());
        // Kept in the owner's client coordinates, or in screen coordinates when there is no owner.
        m_rcWindow = plat::Rect::fromSize(tl.x, tl.y, w.width(), w.height());
    } else {
        m_rcWindow = w;
    }
    return true;
}

int32_t CHTPCMenu::VisibleLines() const { return clientRect().height() / std::max(1, m_nLineHeight); }

void CHTPCMenu::SetSel(int32_t s) {
    m_nSel = s;
    if (s == -1) return;
    // Puts the selection near the middle: with 10 visible lines, s = 20 gives top 15, and s = 3
    // gives 0. The caller must repaint.
    m_nTop = m_bScroll ? std::max(0, s - VisibleLines() / 2) : 0;
}

void CHTPCMenu::InvalidateSlot(int32_t line) {
    if (line < 0 || !exists()) return;
    invalidate(plat::Rect::fromSize(m_ptOrigin.x, m_ptOrigin.y + (line - m_nTop) * m_nLineHeight, m_nWidth,
                                    m_nLineHeight));
}

void CHTPCMenu::Close() {
    // Notifies the parent and leaves the window itself alone. The message is sent, so the parent
    // has acted on it by the time this returns; OnKeyDown therefore touches nothing after calling
    // Close.
    if (parent() != plat::kNoWindow) plat::sendMessage(parent(), plat::WM_COMMAND, 1, 0);
}

// Applies a key to the selection. The hook sees it first and may consume it by returning true,
// which repaints the whole menu since it may have changed the lines.
void CHTPCMenu::OnKeyDown(uint32_t key) {
    using namespace plat;
    const int32_t old = m_nSel;
    const int32_t count = int32_t(m_aItems.size());
    const int32_t v = VisibleLines();
    bool whole = false;
    if (m_pfnKeyHook && m_pfnKeyHook(key, this, m_pKeyHookData)) {
        invalidate();
        update();
        return;
    }
    switch (key) {
    case VK_BACK:
    case VK_ESCAPE:
        if (!m_bPopup) break;
        m_nSel = -1;
        Close();
        return;
    case VK_RETURN:
        if (m_nSel != -1) Close();
        return;
    case VK_UP:
        if (m_nSel == -1) {
            m_nSel = 0;
        } else if (m_nSel > 0) {
            --m_nSel;
            if (m_nSel < m_nTop) {
                --m_nTop;
                whole = true;
            }
        } else if (!m_bScroll) {
            // Wrapping from the first line to the last, or back, is for menus that fit; a
            // scrolling one stops at its ends.
            m_nSel = count - 1;
        }
        break;
    case VK_DOWN:
        if (m_nSel < count - 1) {
            ++m_nSel;
            // With m_nTop 2 and 5 visible lines, 2 to 6 are shown; moving to 7 scrolls by one, and
            // all slots then need repainting.
            if (m_nSel > m_nTop + v - 1) {
                ++m_nTop;
                whole = true;
            }
        } else if (!m_bScroll) {
            m_nSel = 0;
            m_nTop = 0;
        }
        break;
    default:
        // Keys without a meaning here, Left and Right among them, go on to the owner.
        if (m_pOwner) m_pOwner->post(WM_KEYDOWN, key, 0);
        break;
    }
    if (!exists()) return;
    // As an on-screen image the menu is handed over as one picture, so there is no gain in
    // invalidating single slots.
    if (m_bOsd || whole) {
        invalidate();
    } else {
        InvalidateSlot(old);
        InvalidateSlot(m_nSel);
    }
    update();
}

// Draws the visible lines and arrows off-screen, updates the window's shape, then delivers the
// picture to the player or to target. A null target is allowed and just skips the last copy.
void CHTPCMenu::Paint(plat::Canvas* target) {
    using namespace plat;
    if (m_imgBackground.isNull()) return;
    CKetDVDPlayerApp& app = App();
    const CDispParams& disp = app.m_disp;
    const Rect client = clientRect();
    // The off-screen picture of the last paint is drawn over again when the size holds.
    Image off = std::move(m_imgLast);
    if (off.width() != std::max(1, client.width()) || off.height() != std::max(1, client.height()))
        off = Image(std::max(1, client.width()), std::max(1, client.height()));
    else
        off.fill(0xFF000000);
    Canvas dc(off);
    int32_t x = m_ptOrigin.x, y = m_ptOrigin.y;
    // A tenth of each slot is left as a gap: 40 pixels give a drawn height of 36. The window's
    // shape uses the same height, so the gaps are cut out.
    const int32_t lh = m_nLineHeight, h = lh - lh / 10;
    if (m_nTop > 0) m_bScroll = true;
    m_rcUp = m_rcDown = Rect{};
    Region region;
    dc.setBackTransparent(true);
    dc.setFont(Font::cached(m_font));
    const bool focused = hasFocus();
    int32_t i = m_nTop;
    int32_t shown = 0;
    const int32_t count = int32_t(m_aItems.size());
    for (; i < count; ++i) {
        // Leaves i at the first line that did not fit, which later decides whether the down arrow
        // is drawn.
        if (y + h > client.bottom) {
            m_bScroll = true;
            break;
        }
        ++shown;
        const CMenuSel& line = m_aItems[size_t(i)];
        const CMenuLineText t = ParseMenuLine(line);
        // The application may supply the finished line; a null image means the built-in drawing
        // below is used.
        Image drawn = app.DrawMenuLine(t.shown, t.value, m_nWidth, h, t.kind, i == m_nSel);
        if (!drawn.isNull()) {
            dc.blit(x, y, m_nWidth, h, drawn, 0, 0);
            y += lh;
            continue;
        }
        // The line image's top h rows over the whole slot (stretched once, not every paint;
        // the stretched image is opaque, so at full alpha the blend is a copy).
        const bool sel = i == m_nSel && (focused || m_bPopup);
        // Selected and plain lines have a cache each, so alternating between them does not force a
        // new stretch.
        const Image& bg = Stretched(m_stretched[sel ? 1 : 0], sel ? m_imgSelLine : m_imgLine, h);
        if (m_bPopup)
            dc.blit(x, y, m_nWidth, lh, bg, 0, 0);
        else
            dc.alphaBlend(Rect::fromSize(x, y, m_nWidth, lh), bg, Rect{0, 0, m_nWidth, lh}, 128);
        if (t.stepper) {
            // With x and y 0 and h 36, the left triangle has its tip at (8, 17) and its base from
            // (17, 8) to (17, 26).
            Triangle(dc, {x + h / 2 - 1, y + 8}, {x + 8, y + h / 2 - 1}, {x + h / 2 - 1, y + h - 10}, -2);
            Triangle(dc, {x + m_nWidth - h / 2 - 1, y + 8}, {x + m_nWidth - 10, y + h / 2 - 1},
                     {x + m_nWidth - h / 2 - 1, y + h - 10}, 2);
        }
        const std::string shown = Trim(t.shown);
        const Size ext = TextExtent(dc, shown);
        const int32_t ty = y + (lh - ext.cy - 2) / 2;
        const int32_t tx = t.stepper ? x + (m_nWidth - ext.cx - 2) / 2 : x + 8;
        // The shadow goes down before the text, two pixels right and below, so the text covers it.
        if (disp.fontShadow & 4) {
            dc.setTextColor(DimColor(disp.fontColor, 1, 4));
            dc.textOut(tx + 2, ty + 2, shown);
        }
        dc.setTextColor(disp.fontColor);
        dc.textOut(tx, ty, shown);
        if (!t.value.empty()) {
            dc.setTextColor(i == m_nSel ? disp.fontColor : rgb(255, 255, 0));
            dc.textOut(x + 4 * m_nWidth / 10, ty, t.value);
        }
        const int ind = line.nFlags == 1 ? 0 : line.nFlags == 2 ? 1 : -1;
        if (ind >= 0 && !app.m_indicators[ind].isNull()) {
            Image& img = app.m_indicators[ind];
            DrawTransparent(off, Rect::fromSize(x + m_nWidth - 20, y + 8, 16, h - 18), img, img.rect(),
                            app.m_indicatorMasks[ind]);
        }
        y += lh;
    }
    if (app.m_pUIMgr) {
        const int32_t a = lh;
        auto arrow = [&](Rect r, int32_t type) {
            DispatchRef pict;
            app.m_pUIMgr->DrawUIScroller(type, 0, r.width(), r.height(), &pict);
            auto* p = dynamic_cast<CNDXPicture*>(pict.get());
            if (!p || !p->HasImage()) return r;
            const Image img = p->Take();
            dc.blit(r.left, r.top, r.width(), r.height(), img, 0, 0);
            for (const Rect& run : BitmapToRegion(img, 0))
                region = region.united(Region::rect(run.offset(r.left, r.top)));
            return r;
        };
        // For a client 400 high and 40-pixel lines, the up arrow spans 165 to 205 and the down
        // arrow 195 to 235. In the shared rows a click counts as up, which is tested first.
        if (m_nTop > 0)
            m_rcUp = arrow(Rect::fromSize(client.right - a, client.top + client.height() / 2 + a / 8 - a, a, a), uiScrollUp);
        if (i < count)
            m_rcDown = arrow(Rect::fromSize(client.right - a, client.top + client.height() / 2 - a / 8, a, a), uiScrollDown);
    }
    // The shape: the rounded lines shown and the arrows' pixels. It changes only with the
    // lines shown, their place and the arrows: an unchanged one is kept.
    const std::vector<int32_t> key = {shown, m_ptOrigin.x, m_ptOrigin.y, m_nWidth, lh, m_rcUp.left, m_rcUp.top,
                                      m_rcUp.right, m_rcDown.left, m_rcDown.top, m_rcDown.right, client.width(),
                                      client.height()};
    // The arrows' parts were added to region above, so a rebuild needs just the lines; setting the
    // shape on each paint would be wasted work.
    if (!m_bShaped || key != m_shapeKey) {
        for (int32_t n = 0; n < shown; ++n) {
            const int32_t ly = m_ptOrigin.y + n * lh;
            region = region.united(Region::roundRect(Rect{m_ptOrigin.x, ly, m_ptOrigin.x + m_nWidth, ly + h}, 2, 2));
        }
        setRegion(&region);
        m_shapeKey = key;
        m_bShaped = true;
    }
    m_imgLast = std::move(off);
    const plat::Image& picture = m_imgLast;
    CPlayerWindow* player = SurfacePlayer();
    auto* file = dynamic_cast<CFilePlayer*>(player);
    // A player showing the picture itself gets it here and the window is not drawn. A file player
    // in renderer mode 2 is excepted and takes the ordinary copy below.
    if (m_bOsd && player && !(file && file->m_nRendererMode == 2)) {
        ShowOsdImage(player, "Menu", *this, picture, InfoTransparency(player));
        setFocus();
        return;
    }
    if (target) target->blit(0, 0, picture.width(), picture.height(), picture, 0, 0);
}

} // namespace ketdvd
