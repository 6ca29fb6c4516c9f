// The frame's non-client area: the window-mode band around the client area (its size, its
// painting, clicks on it), moves of the frame, and the desktop's panels in full screen.
#include "app/app.h"
#include "app/framegeom.h"
#include "app/mainframe.h"
#include "plat/gfx/canvas.h"
#include "plat/power/keepawake.h"
#include "plat/ui/messages.h"
#include "skin/videoholder.h"

plat::LResult CMainFrame::OnNcCalcSize(plat::WParam, plat::LParam l) {
    auto* rc = reinterpret_cast<plat::Rect*>(l);
    const CKetTVPVRApp* app = GetApp();
    if (!rc || !app) return 0;
    *rc = FrameClientRect(*rc, app->m_bWindowMode, IsMaximized(), app->m_rcFrame);
    return 0;
}

plat::LResult CMainFrame::OnNcPaint(plat::WParam w, plat::LParam) {
    auto* dc = reinterpret_cast<plat::Canvas*>(w);
    if (!dc) {
        // Asked by the program: the band is painted again.
        invalidateFrame();
        return 0;
    }
    // A nested call (the region below repaints) returns at once.
    static bool busy = false;
    if (busy) return 0;
    busy = true;
    const CKetTVPVRApp* app = GetApp();
    if (!app || !app->m_bWindowMode) {
        // Full screen: whatever lies outside the frame's rectangle stays black.
        setRegion(nullptr);
        dc->fillRect(dc->clipBox(), plat::rgb(0, 0, 0));
        busy = false;
        return 0;
    }
    ApplyFrameRegion();
    const plat::Rect W = windowRect().offset(-windowRect().left, -windowRect().top);
    const plat::Rect ins = clientInsets();
    const plat::Rect client{ins.left, ins.top, W.right - ins.right, W.bottom - ins.bottom};
    if (m_caption.size() != W.size()) m_caption = plat::Image(W.width(), W.height());
    {
        plat::Canvas pic(m_caption);
        PaintCaption(pic, W, client, IsMaximized());
    }
    dc->blit(0, 0, W.width(), W.height(), m_caption, 0, 0);
    busy = false;
    return 0;
}

plat::LResult CMainFrame::OnNcLButtonDown(plat::WParam w, plat::LParam l) {
    const plat::Rect W = windowRect();
    const int x = static_cast<int16_t>(l & 0xFFFF) - W.left;
    const int y = static_cast<int16_t>((l >> 16) & 0xFFFF) - W.top;
    if (CKetTVPVRApp* app = GetApp();
        app && app->m_barButtons.Click(x, y, [this](int id) { send(plat::WM_COMMAND, static_cast<plat::WParam>(id), 0); }))
        return 0;
    return defaultProc(plat::WM_NCLBUTTONDOWN, w, l);
}

void CMainFrame::OnMove() {
    if (m_bTVWindowMode || !m_pCurrentView || !exists()) return;
    // A drag: the snapshot stands in while moving; a resize waits for its end.
    if (m_bDragging) {
        if (m_nDragZone == kHitClient && !m_dragPicture.isNull()) {
            const plat::Rect rc = clientRect();
            m_screen = plat::Image(rc.width(), rc.height());
            plat::Canvas dc(m_screen);
            dc.stretchBlit(rc, m_dragPicture, m_dragPicture.rect(), false);
            invalidate();
        }
        return;
    }
    plat::Window* tv = m_pTVView && m_pTVView->HasWindow() ? plat::Window::fromHandle(m_pTVView->m_hWnd) : nullptr;
    plat::Window* np = m_pMusicView && m_pMusicView->HasWindow() ? plat::Window::fromHandle(m_pMusicView->m_hWnd) : nullptr;
    const bool tvShown = tv && tv->isVisible() && !m_pTVView->m_bFullFrame;
    const bool npShown = np && np->isVisible();
    const bool holderShown = m_pVideoHolder && m_pVideoHolder->exists() && m_pVideoHolder->isVisible();
    if (tvShown) tv->show(plat::SW_HIDE);
    if (npShown) np->show(plat::SW_HIDE);
    if (holderShown) m_pVideoHolder->show(plat::SW_HIDE);
    LayoutView();
    // The video area is kept in screen coordinates (moved by the window's corner).
    const plat::Rect area = m_pCurrentView->m_tvPanel.m_rcItem;
    const plat::Point corner = windowRect().topLeft();
    if (m_pVideoHolder && m_pVideoHolder->exists()) {
        m_pVideoHolder->SetPosition(area);
        if (holderShown) m_pVideoHolder->show(plat::SW_SHOWNA);
    }
    if (np) {
        const plat::Point c = clientToScreen({0, 0});
        np->move(area.offset(c.x - corner.x, c.y - corner.y), false);
        if (npShown && isVisible()) np->show(plat::SW_SHOWNA);
    }
    if (tv) {
        const plat::Point c = clientToScreen({0, 0});
        if (m_pTVView->m_bFullFrame) {
            const plat::Rect rc = clientRect();
            tv->move(rc.offset(c.x, c.y), true);
            tv->setFocus();
        } else {
            tv->move(area.offset(c.x - corner.x, c.y - corner.y), true);
            if (tvShown) tv->show(plat::SW_SHOWNA);
        }
    }
}

void CMainFrame::SetTaskbarHidden(bool hide) {
    const CKetTVPVRApp* app = GetApp();
    // The desktop's panels give way to a window in the window manager's full-screen state;
    // a window-mode frame leaves them alone.
    const bool fullScreen = hide && app && !app->m_bWindowMode;
    if (exists()) setFullScreenState(fullScreen);
    m_bTaskbarHidden = fullScreen;
}

void CMainFrame::UseDesktopPower() {
    m_monitorOff = [this] {
        std::string why;
        if (!plat::monitorOff(&why)) LogMessage("Monitor stays on: " + why);
    };
    m_idleHint = [](bool idle) { plat::setIdleHint(idle); };
}

void CMainFrame::UpdateKeepAwake() {
    const CKetTVPVRApp* app = GetApp();
    const bool fullScreen = exists() && isVisible() && app && !app->m_bWindowMode;
    if (!fullScreen) {
        m_pKeepAwake.reset();
        return;
    }
    if (m_pKeepAwake) return;
    m_pKeepAwake = std::make_unique<plat::KeepAwake>();
    std::string why;
    if (!m_pKeepAwake->acquire(kNuvadexTitle, "Showing full screen", &why) || !why.empty())
        LogMessage("Keep awake: " + (why.empty() ? std::string("held") : why));
}
