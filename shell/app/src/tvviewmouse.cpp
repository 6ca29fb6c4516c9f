// The live TV view's pointer: moves show the full-screen cursor, drag the windowed frame, go
// to the windows over the video, ask for hover reports and open the transport bar from the
// hot zone at the bottom; clicks go to the windows over the video or close them, start a drag
// or the single-click timer; a double click steps windowed frame, TV filling the window,
// full screen, and acts as Back in full screen; a right click closes the popups.
#include <algorithm>
#include <cstdlib>

#include "app/app.h"
#include "app/mainframe.h"
#include "plat/com/binding.h"
#include "plat/ui/messages.h"
#include "skin/transbar.h"
#include "tv/TunerSettings.h"
#include "tvctrl/ztvctrl_ids.h"

namespace {

plat::Point PointOf(plat::LParam l) { return {plat::loWordSigned(l), plat::hiWordSigned(l)}; }
plat::LParam LParamOf(plat::Point p) { return plat::makeLParam(p.x, p.y); }

bool Shown(const plat::Window* w) { return w && w->exists() && w->isVisible(); }

bool FrameWindowMode(const CTVView& tv) { return tv.m_pFrame && tv.m_pFrame->IsWindowMode(); }

// A drag of the windowed frame may run: the view fills the window of a windowed frame.
bool DragPlace(const CTVView& tv) { return !tv.m_bFullScreen && FrameWindowMode(tv) && tv.m_bFullFrame; }

// The message sent to w with the point converted from the view's client coordinates.
void SendConverted(plat::Window& view, plat::Window& w, plat::MessageId msg, plat::WParam wp, plat::Point pt) {
    const plat::Point p = w.screenToClient(view.clientToScreen(pt));
    w.send(msg, wp, LParamOf(p));
}

}  // namespace

void CTVView::HookMouse() {
    plat::Window* w = GetWindow();
    if (!w) return;
    w->onMessage(plat::WM_MOUSEMOVE, [this](plat::WParam, plat::LParam l) { return OnMouseMove(PointOf(l)); });
    w->onMessage(plat::WM_MOUSEHOVER, [this](plat::WParam, plat::LParam) { return OnMouseHover(); });
    w->onMessage(plat::WM_MOUSELEAVE, [this](plat::WParam, plat::LParam) { return OnMouseLeave(); });
    w->onMessage(plat::WM_LBUTTONDOWN, [this](plat::WParam, plat::LParam l) { return OnLButtonDown(PointOf(l)); });
    w->onMessage(plat::WM_LBUTTONUP, [this](plat::WParam, plat::LParam l) { return OnLButtonUp(PointOf(l)); });
    w->onMessage(plat::WM_LBUTTONDBLCLK, [this](plat::WParam, plat::LParam l) { return OnLButtonDblClk(PointOf(l)); });
    w->onMessage(plat::WM_RBUTTONDOWN, [this](plat::WParam, plat::LParam l) { return OnRButtonDown(PointOf(l)); });
}

plat::LResult CTVView::OnMouseMove(plat::Point pt) {
    plat::Window* view = GetWindow();
    if (!view) return 0;
    const plat::Point sp = view->clientToScreen(pt);
    const bool moved = TrackMouseMove(sp.x, sp.y);

    // 1. Dragging the windowed frame: it follows the pointer, nothing else happens.
    if (plat::getCapture() == m_hWnd && DragPlace(*this) && m_dragCursor) {
        if (pt != m_ptDragStart && m_pFrame && m_pFrame->exists()) {
            const plat::Rect r = m_pFrame->windowRect();
            m_pFrame->setWindowPos(plat::kNoWindow, r.left + pt.x - m_ptDragStart.x, r.top + pt.y - m_ptDragStart.y, 0,
                                   0, plat::SWP_NOSIZE | plat::SWP_NOACTIVATE | plat::SWP_NOZORDER);
            const plat::Rect c = m_pFrame->clientRect();
            m_pFrame->OnSize(0, c.width(), c.height());
        }
        return 0;
    }
    // 2.-4. The guide, the last window over the video, the open popup take the move.
    if (Shown(m_pGuideWnd)) {
        SendConverted(*view, *m_pGuideWnd, plat::WM_MOUSEMOVE, 0, pt);
        return 0;
    }
    if (!m_arOsdWnds.empty()) {
        for (auto it = m_arOsdWnds.rbegin(); it != m_arOsdWnds.rend(); ++it) {
            if (!plat::isWindow(*it)) continue;
            plat::sendMessage(*it, plat::WM_MOUSEMOVE, 0, LParamOf(pt));
            break;
        }
        return 0;
    }
    if (m_hOpenPopup != plat::kNoWindow && plat::isWindow(m_hOpenPopup)) {
        plat::sendMessage(m_hOpenPopup, plat::WM_MOUSEMOVE, 0, LParamOf(pt));
        return 0;
    }
    // 5. Hover reports once the pointer went more than 10 pixels from where they were asked.
    if (m_ptHover.x == -1 && m_ptHover.y == -1) {
        m_ptHover = pt;
    } else {
        const CKetTVPVRApp* app = GetApp();
        if (app && app->m_bFollowCursor && app->m_bShowCursor &&
            (std::abs(pt.x - m_ptHover.x) > 10 || std::abs(pt.y - m_ptHover.y) > 10)) {
            view->trackMouse(plat::TME_HOVER | plat::TME_LEAVE, 1);
            m_ptHover = pt;
        }
    }
    // 6. The hot zone at the bottom opens the transport bar with the playback state's icon.
    if (moved && m_pSettings && m_pSettings->m_bUseSBE && m_pTVCtrl && (m_bFullScreen || m_bFullFrame)) {
        if (InTransportHotZone(view->clientRect(), pt)) {
            int32_t state = 0;
            plat::invokeHelper(m_pTVCtrl.get(), ztvctrl_id::kState, plat::InvokeKind::PropertyGet, &state);
            ShowTransportBar(state == 5 || state == 6 ? 156 : 154);
        }
    }
    return 0;
}

plat::Rect CTVView::TransportHotZone(const plat::Rect& client) {
    const int dx = std::min(client.width() / 20, 20), dy = std::min(client.height() / 120, 20);
    plat::Rect z(client.left, client.bottom - client.height() / 6, client.right, client.bottom);
    return plat::Rect(z.left + dx, z.top + dy, z.right - dx, z.bottom - dy);
}

bool CTVView::InTransportHotZone(const plat::Rect& client, plat::Point pt) {
    return TransportHotZone(client).contains(pt);
}

plat::LResult CTVView::OnMouseHover() {
    if (m_bFullScreen || m_bFullFrame) return 0;
    if (plat::Window* w = GetWindow()) {
        w->invalidate();
        w->update();
    }
    return 0;
}

plat::LResult CTVView::OnMouseLeave() {
    if (plat::Window* w = GetWindow()) {
        w->invalidate();
        w->update();
    }
    return 0;
}

plat::LResult CTVView::OnLButtonDown(plat::Point pt) {
    plat::Window* view = GetWindow();
    if (!view) return 0;
    view->killTimer(kClickTimer);
    view->setFocus();
    if (Shown(m_pGuideWnd)) {
        SendConverted(*view, *m_pGuideWnd, plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, pt);
        return 0;
    }
    // The window over the video under the pointer, the last added first.
    const plat::Point sp = view->clientToScreen(pt);
    const std::vector<plat::WindowHandle> over = m_arOsdWnds;
    for (auto it = over.rbegin(); it != over.rend(); ++it) {
        plat::Window* w = plat::Window::fromHandle(*it);
        if (!w || !w->exists() || !w->windowRect().contains(sp)) continue;
        w->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, LParamOf(w->screenToClient(sp)));
        return 0;
    }
    ClosePopups(true);
    view->setFocus();
    view->setForeground();
    view->setFocus();
    if (DragPlace(*this)) {
        view->setCapture();
        m_ptDragStart = pt;
        m_dragCursor = view->cursorShape();
        view->setCursorShape(plat::CursorShape::SizeAll);
    } else {
        // A single click not followed by a double click opens the TV menu.
        view->setTimer(kClickTimer, 500);
    }
    return 0;
}

void CTVView::OnClickTimer() {
    if (plat::Window* w = GetWindow()) w->killTimer(kClickTimer);
    RunKeyOperation(KeyCommand::Menu);
}

plat::LResult CTVView::OnLButtonUp(plat::Point) {
    plat::Window* view = GetWindow();
    if (!view) return 0;
    if (plat::getCapture() == m_hWnd && DragPlace(*this)) {
        view->releaseCapture();
        if (m_dragCursor) view->setCursorShape(*m_dragCursor);
        m_dragCursor.reset();
    }
    return 0;
}

plat::LResult CTVView::OnLButtonDblClk(plat::Point pt) {
    plat::Window* view = GetWindow();
    if (!view) return 0;
    view->killTimer(kClickTimer);
    if (Shown(m_pGuideWnd)) {
        SendConverted(*view, *m_pGuideWnd, plat::WM_LBUTTONDBLCLK, plat::MK_LBUTTON, pt);
        return 0;
    }
    if (plat::Window* popup = plat::Window::fromHandle(m_hOpenPopup); popup && popup->exists()) {
        SendConverted(*view, *popup, plat::WM_LBUTTONDBLCLK, plat::MK_LBUTTON, pt);
        popup->invalidate();
        popup->update();
        return 0;
    }
    if (m_bFullScreen) {
        // Leaving full screen is the Back key's business.
        view->post(plat::WM_KEYDOWN, plat::VK_BACK, 0);
    } else if (!FrameWindowMode(*this) || m_bFullFrame) {
        SetFullScreen(true, true);
    } else {
        m_bFullFrame = true;
        if (m_pFrame && m_pFrame->exists()) {
            const plat::Rect c = m_pFrame->clientRect();
            m_pFrame->OnSize(0, c.width(), c.height());
        }
    }
    return 0;
}

plat::LResult CTVView::OnRButtonDown(plat::Point) {
    if (Shown(m_pDetailsWnd) || Shown(m_pGuideWnd) || Shown(m_pInfoWnd) || Shown(TransportBarWindow()) ||
        !m_arOsdWnds.empty()) {
        ClosePopups(true);
    } else if (m_hOpenPopup != plat::kNoWindow && plat::isWindow(m_hOpenPopup)) {
        DestroyOpenPopup();
    }
    return 0;
}
