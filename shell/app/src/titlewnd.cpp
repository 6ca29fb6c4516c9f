/*
 * Draws two child windows of the main frame, a title strip and an image panel, from the style
 * records of the frame's current view. Painting goes through CTitle::PaintScheme, which composes
 * background and element in memory and then copies the result to the frame's off-screen picture or
 * to the window. CImageWnd reuses that path with its own Element and DrawElement and adds focus
 * and key handling. Without a current view there is no element, and the drawing steps that need
 * one do nothing.
 */
#include "app/titlewnd.h"

#include "app/mainframe.h"
#include "design/records.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/region.h"
#include "plat/ui/messages.h"

namespace {

// An alpha other than 255 lets what lies beneath show through, so the frame's background has to be
// laid down first.
bool needsBackground(const _CBasicPanelStyle& el) { return el.m_nFillType == 2 || el.m_nAlpha != 255; }

}  // namespace

CTitle::CTitle(CMainFrame* frame) : m_pFrame(frame) {
    onMessage(plat::WM_PAINT, [this](plat::WParam, plat::LParam) -> plat::LResult {
        PaintScheme(paintCanvas());
        return 0;
    });
    // Reports the background as erased: PaintScheme covers the whole client area, and a separate
    // erase would only flicker.
    onMessage(plat::WM_ERASEBKGND, [](plat::WParam, plat::LParam) -> plat::LResult { return 1; });
    onMessage(plat::WM_SIZE, [this](plat::WParam w, plat::LParam l) -> plat::LResult {
        // The default handling runs first; its result is what the message returns.
        const plat::LResult r = defaultProc(plat::WM_SIZE, w, l);
        _CBasicPanelStyle* el = Element();
        _CViewPanel* view = m_pFrame ? m_pFrame->m_pCurrentView : nullptr;
        if (el && el->m_nRoundRect == 1) {
            const plat::Rect rc = clientRect();
            // The corner sizes are evaluated against the new client area, so the region is built
            // afresh at each change of size.
            const int cx = el->m_xCorner.Evaluate(view, rc, true, el);
            const int cy = el->m_yCorner.Evaluate(view, rc, false, el);
            const plat::Region rgn = plat::Region::roundRect(rc, cx, cy);
            setRegion(&rgn);
        }
        return r;
    });
}

bool CTitle::Create(const plat::Rect& rc) {
    plat::CreateParams cp;
    cp.className = "NuvadexTitle";
    cp.style = plat::WS_CHILD | plat::WS_VISIBLE;
    cp.rect = rc;
    cp.parent = m_pFrame ? m_pFrame->handle() : plat::kNoWindow;
    if (!create(cp)) return false;
    // Keeps a click on the window from taking the activation away from the frame.
    setExStyle(exStyle() | plat::WS_EX_NOACTIVATE);
    return true;
}

void CTitle::SetTitle(const std::string& text, const std::string& second) {
    // Both texts are kept even before the window exists, so the first paint shows them; an
    // existing window is repainted at once.
    m_sTitle = text;
    m_sTitle2 = second;
    if (exists()) {
        invalidate();
        update();
    }
}

// The result points into the current view, so it is fetched anew for each use and not stored.
_CBasicPanelStyle* CTitle::Element() const {
    return m_pFrame && m_pFrame->m_pCurrentView ? &m_pFrame->m_pCurrentView->m_title : nullptr;
}

void CTitle::DrawElement(plat::Canvas& dc) {
    _CBasicPanelStyle* el = Element();
    if (!el) return;
    const plat::Rect rc = clientRect();
    el->Paint(dc, rc);
    // Lets the panel just painted show between the letters.
    dc.setBackTransparent(true);
    if (!el->m_texts.empty()) {
        plat::Rect r = rc;
        el->m_texts[0].CreateFont(dc);
        el->m_texts[0].DrawText(dc, r, m_sTitle, el->m_texts[0].m_nAlign == 1 ? plat::DT_CENTER : 0);
    }
    if (el->m_texts.size() > 1) {
        plat::Rect r = rc;
        el->m_texts[1].CreateFont(dc);
        el->m_texts[1].DrawText(dc, r, m_sTitle2, el->m_texts[1].m_nAlign == 1 ? plat::DT_CENTER : 0);
    }
}

void CTitle::PaintScheme(plat::Canvas* dc) {
    // Nothing is painted while the frame is being dragged.
    if (!m_pFrame || m_pFrame->m_bDragging) return;
    const plat::Rect rc = clientRect();
    if (rc.isEmpty()) return;
    plat::Image mem(rc.width(), rc.height());
    plat::Canvas mdc(mem);
    // The place in the parent is also the place in the frame's background: a window at (40, 10)
    // copies from (40, 10), so the two join without a seam.
    const plat::Point at = rectInParent().topLeft();
    _CBasicPanelStyle* el = Element();
    if (el && needsBackground(*el) && !m_pFrame->m_background.isNull())
        mdc.blit(0, 0, rc.width(), rc.height(), m_pFrame->m_background, at.x, at.y);
    DrawElement(mdc);
    // An off-screen picture takes precedence and is drawn at the window's place in the parent; the
    // window's own canvas starts at 0, 0.
    if (plat::Image* off = m_pFrame->m_pOffscreen) {
        plat::Canvas odc(*off);
        odc.blit(at.x, at.y, rc.width(), rc.height(), mem, 0, 0);
    } else if (dc) {
        dc->blit(0, 0, rc.width(), rc.height(), mem, 0, 0);
    }
    m_lastPicture = mem;
}

CImageWnd::CImageWnd(CMainFrame* frame) : CTitle(frame) {
    onMessage(plat::WM_SETFOCUS, [this](plat::WParam, plat::LParam) -> plat::LResult {
        OnSetFocus();
        return 0;
    });
    onMessage(plat::WM_KEYDOWN, [this](plat::WParam key, plat::LParam l) -> plat::LResult {
        return OnKeyDown(static_cast<uint32_t>(key), l);
    });
}

void CImageWnd::OnSetFocus() {
    // DrawElement picks its look by focus, so gaining it needs a repaint.
    invalidate();
    update();
}

plat::LResult CImageWnd::OnKeyDown(uint32_t key, plat::LParam l) {
    // The frame is sent every key, including a Return that is also handled below. It is posted, so
    // the frame acts on it after this handler has returned.
    if (m_pFrame && m_pFrame->exists()) m_pFrame->post(plat::WM_KEYDOWN, key, 0);
    if (key == plat::VK_RETURN && m_pFrame && m_pFrame->m_pMusicView && m_pFrame->m_pMusicView->HasWindow()) {
        // The music player's picture full screen, or back over the image window less 8 pixels.
        m_pFrame->m_pMusicView->ToggleFullScreen(-1);
        return 0;
    }
    return defaultProc(plat::WM_KEYDOWN, key, l);
}

_CBasicPanelStyle* CImageWnd::Element() const {
    return m_pFrame && m_pFrame->m_pCurrentView ? &m_pFrame->m_pCurrentView->m_videoImage : nullptr;
}

void CImageWnd::DrawElement(plat::Canvas& dc) {
    _CBasicPanelStyle* el = Element();
    if (!el || el->m_cellTypes.size() < 2) return;  // background only
    // Cell type 1 is the look with focus and 0 the one without; m_bFocusLook forces the first.
    _CBasicPanelStyle& look = *el->m_cellTypes[(m_bFocusLook || hasFocus()) ? 1 : 0];
    // The look is a record of its own, so it is given the element's item rectangle before it
    // paints.
    look.m_rcItem = el->m_rcItem;
    look.Paint(dc, clientRect());
}
