// Showing the current view: composing it off-screen, placing it, putting it on the screen
// at once or faded in; the frame's paint; the frame's calls to the player.
#include <chrono>
#include <exception>
#include <thread>

#include "app/app.h"
#include "app/mainframe.h"
#include "design/records.h"
#include "app/details.h"
#include "app/titlewnd.h"
#include "shelltv/epgview.h"
#include "skin/htpcmenu.h"
#include "skin/videoholder.h"
#include "design/viewpaint.h"
#include "skin/imageex.h"
#include "plat/com/variant.h"
#include "plat/gfx/canvas.h"
#include "plat/registry/profile.h"

namespace {

// Dispatch ids used on the player object: a method, a property that is read and a property that is
// written. They must match the player's own numbering, since nothing is looked up by name.
constexpr plat::DispId kDispSetFullscreen = 17;
constexpr plat::DispId kDispState = 20;
constexpr plat::DispId kDispWindowMode = 21;

}  // namespace

void CMainFrame::SetFadeSleeper(std::function<void(int ms)> sleeper) {
    // An empty function brings back the real thread sleep in FadeView().
    m_fadeSleeper = std::move(sleeper);
}

// Brings the picture src onto dest within rc, at the same coordinates in both. The save and
// restore around it confine the excluded clip to this call.
void CMainFrame::FadeView(plat::Canvas& dest, const plat::Image& src, const plat::Rect& rc, bool fade) {
    dest.save();
    // The video holder's picture is the player's: never drawn over.
    if (m_pVideoHolder && m_pVideoHolder->exists()) {
        const plat::Rect wr = m_pVideoHolder->windowRect();
        const plat::Point o = exists() ? clientToScreen({0, 0}) : plat::Point{};
        // The holder's screen rectangle is turned into client coordinates and shrunk by its
        // border, so the border may be drawn over but not the picture. With a border of 2, a span
        // of 100 to 400 becomes 102 to 398.
        dest.excludeClip(wr.offset(-o.x, -o.y).inflate(-m_pVideoHolder->m_nBorder, -m_pVideoHolder->m_nBorder));
        m_pVideoHolder->invalidate();
    }
    if (fade) {
        // Six steps, 64, 96, 128, 160, 192 and 224, blended over one another at 60 ms apiece. The
        // calling thread is held for about 360 ms in all.
        for (int alpha = 64; alpha <= 224; alpha += 32) {
            dest.alphaBlend(rc, src, rc, static_cast<uint8_t>(alpha));
            if (m_fadeStep) m_fadeStep(dest.image(), alpha);
            if (m_fadeSleeper) m_fadeSleeper(60);
            else std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    }
    // The blends only come near the source, so a plain copy finishes the job. Without fading, this
    // is the whole drawing.
    dest.blit(rc.left, rc.top, rc.width(), rc.height(), src, rc.left, rc.top);
    if (m_fadeStep) m_fadeStep(dest.image(), 255);
    dest.restore();
}

void CMainFrame::FadeView(plat::Canvas& dest, const plat::Image& src, const plat::Rect& rc) {
    // Fading is on unless the setting holds a value other than 1.
    FadeView(dest, src, rc, plat::appProfile().getInt("Settings", "UseFade", 1) == 1);
    RefreshDetails();
}

void CMainFrame::RefreshDetails() {
    // The frame's pending paint is done first, before the details windows are refreshed over it.
    if (exists()) update();
    for (auto& d : m_arDetails) {
        if (!d || !d->exists()) continue;
        try {
            d->Refresh();
        } catch (const std::exception&) {
            // One window's failure leaves the others refreshed.
        }
    }
}

void CMainFrame::ComposeView(plat::Canvas& dc, const plat::Rect& rc) {
    if (!m_pCurrentView) return;
    PaintView(dc, *m_pCurrentView, rc);
}

// Builds the current view off-screen and replaces the shown picture in one go. The video and menu
// windows are hidden meanwhile, and their earlier visibility decides which come back.
void CMainFrame::ShowCurrentView(const plat::Rect* pRect) {
    // 1.
    if (!m_pCurrentView || m_bPlayerWindowed) return;
    if (m_pTVView && m_pTVView->HasWindow() && m_pTVView->m_bFullFrame) return;
    // 2.
    const plat::Rect R = pRect ? *pRect : (exists() ? clientRect() : m_rcClient);
    if (R.isEmpty()) return;
    // 3.
    const plat::WindowHandle focus = plat::getFocus();
    KillPanelTimers();
    // 4. The windows over the video area and the main menu stay hidden until placed.
    plat::Window* tv = m_pTVView && m_pTVView->HasWindow() ? plat::Window::fromHandle(m_pTVView->m_hWnd) : nullptr;
    plat::Window* np = m_pMusicView && m_pMusicView->HasWindow() ? plat::Window::fromHandle(m_pMusicView->m_hWnd) : nullptr;
    // The visibility has to be read before the loop below hides the windows.
    const bool tvShown = tv && tv->isVisible();
    const bool npShown = np && np->isVisible();
    const bool holderShown = m_pVideoHolder && m_pVideoHolder->exists() && m_pVideoHolder->isVisible();
    for (plat::Window* w : {tv, np, static_cast<plat::Window*>(m_pVideoHolder), static_cast<plat::Window*>(m_pMenuWnd.get())})
        if (w && w->exists()) w->show(plat::SW_HIDE);
    // 5, 6. The view composed off-screen; its layout follows.
    plat::Image off(R.right, R.bottom);
    {
        plat::Canvas dc(off);
        ComposeView(dc, R);
    }
    // Keeps the view without what is drawn later; OnPanelTimer() restores a panel's ground from
    // it.
    m_background = off;
    // 7.
    m_rcClient = R;
    LayoutView(nullptr, &R);
    // 8-14: the view's windows onto their elements.
    PlaceViewWindows();
    PlaceVideoWindows(tv, tvShown, np, npShown, holderShown);
    // 15. On the screen without fading.
    if (!m_screen.isNull() && m_screen.size() == off.size()) {
        plat::Canvas dest(m_screen);
        FadeView(dest, off, R, false);
    } else {
        m_screen = off;
        if (m_fadeStep) m_fadeStep(m_screen, 255);
    }
    if (exists()) {
        invalidate();
        update();
    }
    RefreshDetails();
    // 16.
    if (focus != plat::kNoWindow && focus != plat::getFocus())
        if (plat::Window* w = plat::Window::fromHandle(focus)) w->setFocus();
}

void CMainFrame::PlaceVideoWindows(plat::Window* tv, bool tvShown, plat::Window* np, bool npShown, bool holderShown) {
    _CViewPanel* view = m_pCurrentView;
    if (!view || !exists()) return;
    // The video area is kept moved by the window's corner; the top-level windows over it
    // take it on the screen, the video holder in the client area.
    const plat::Point corner = windowRect().topLeft();
    const plat::Point c = clientToScreen({0, 0});
    const plat::Rect area = view->m_tvPanel.m_rcItem;
    const plat::Rect onScreen = area.offset(c.x - corner.x, c.y - corner.y);
    if (np) {
        // Moved even while hidden, so it is in the right place when something shows it later.
        np->move(onScreen, false);
        if (npShown && isVisible()) np->show(plat::SW_SHOWNA);
    }
    const bool holder = m_pVideoHolder && m_pVideoHolder->exists();
    // TV yields to the video holder and the music window; if either exists, the TV window stays
    // hidden.
    if (tv && !holder && !np && tvShown) {
        tv->move(onScreen, false);
        tv->show(plat::SW_SHOWNA);
    }
    if (holder && holderShown) {
        m_pVideoHolder->SetPosition(area);
        m_pVideoHolder->show(plat::SW_SHOWNA);
    }
}

void CMainFrame::PlaceViewWindows() {
    _CViewPanel* view = m_pCurrentView;
    if (!view) return;
    for (const auto& [panel, wnd] : m_viewWindows) {
        if (!panel || !wnd || !wnd->exists()) continue;
        // An element left out of the present layout has no valid place, so its window is hidden.
        if (!IsLaidOutElement(*view, panel)) {
            wnd->show(plat::SW_HIDE);
            continue;
        }
        plat::Rect rc = panel->m_rcItem;
        if (panel == &view->m_tvPanel && exists()) {
            // The video area is kept moved by the window's corner: back to the client.
            const plat::Point o = windowRect().topLeft();
            rc = rc.offset(-o.x, -o.y);
        }
        wnd->move(rc, false);
        if (panel->m_bVisible && !panel->m_bAutoHide) wnd->show(plat::SW_SHOWNA);
        else wnd->show(plat::SW_HIDE);
        wnd->invalidate();
    }
    // 8. Details windows on their panels; one whose size stays is refreshed here.
    for (auto& d : m_arDetails) {
        if (!d || !d->exists()) continue;
        _CBasicPanelStyle* panel = ItemAt(view->m_details, d->m_nPanel);
        if (!panel) continue;
        // Compared before the move, since afterwards the sizes would match in any case.
        const bool sameSize = d->windowRect().size() == panel->m_rcItem.size();
        d->move(panel->m_rcItem, false);
        if (sameSize) d->Refresh();
        if (panel->m_bVisible) d->show(panel->m_bAutoHide ? plat::SW_HIDE : plat::SW_SHOWNA);
        d->invalidate();
        d->update();
    }
    // 10. The list windows over the current main and data panels.
    if (m_pEPGView && m_pEPGView->exists() && m_pEPGView->isVisible())
        if (_CBasicPanelStyle* mp = ItemAt(view->m_mainPanels, view->m_nMainPanel)) {
            m_pEPGView->move(mp->m_rcItem, true);
            // The guide draws from its own buffer, which is made anew after the move to the
            // panel's size.
            m_pEPGView->CreateBackBuffer();
            m_pEPGView->invalidate();
            m_pEPGView->update();
        }
    if (m_pListWnd && m_pListWnd->exists())
        if (_CBasicPanelStyle* mp = ItemAt(view->m_mainPanels, view->m_nMainPanel)) m_pListWnd->move(mp->m_rcItem, true);
    if (m_pListWnd2 && m_pListWnd2->exists())
        if (_CBasicPanelStyle* dp = ItemAt(view->m_dataPanels, view->m_nDataPanel)) m_pListWnd2->move(dp->m_rcItem, true);
    // 11. View menus opened again in their panels, keeping their lines.
    for (auto& menu : m_viewMenus) {
        if (!menu || !menu->exists() || !menu->m_pStyle) continue;
        const int line = menu->m_nSel, first = menu->m_nFirst;
        menu->Open(menu->m_pStyle->m_rcItem);
        menu->m_nSel = line;
        menu->m_nFirst = first;
        menu->invalidate();
        menu->update();
    }
    // The title window back on its element (a drag moved it aside).
    if (m_pTitle && m_pTitle->exists() && view->m_title.m_bVisible) m_pTitle->move(view->m_title.m_rcItem, true);
    // 12. The image window on the "videoimage" element.
    if (m_pImageWnd && m_pImageWnd->exists()) {
        m_pImageWnd->move(view->m_videoImage.m_rcItem, true);
        m_pImageWnd->update();
    }
    // 14. The main menu in the view's "menu" element, its line's style command run again.
    if (m_pMenuWnd && m_pMenuWnd->exists()) {
        const int line = m_pMenuWnd->m_nSel, first = m_pMenuWnd->m_nFirst;
        m_pMenuWnd->Open(view->m_menu.m_rcItem);
        m_pMenuWnd->m_nSel = line;
        m_pMenuWnd->m_nFirst = first;
        // Read after the selection is restored, so the style command of the right line runs.
        if (_CMenuLine* selected = m_pMenuWnd->SelectedLine())
            m_pMenuWnd->ApplyStyleCommand(selected->m_sOnSet, line);
        m_pMenuWnd->show(view->m_menu.m_bAutoHide ? plat::SW_HIDE : plat::SW_SHOWNA);
        m_pMenuWnd->invalidate();
        m_pMenuWnd->update();
    }
}

void CMainFrame::OnPaint() {
    plat::Canvas* dc = paintCanvas();
    if (!dc || m_bDragging || !m_pCurrentView || IsVideoOverFrame()) return;
    // Painting copies the finished picture; composing the view here is the fallback before one
    // exists.
    if (!m_screen.isNull()) dc->blit(0, 0, m_screen.width(), m_screen.height(), m_screen, 0, 0);
    else ComposeView(*dc, clientRect());
    if (m_pBusyAnim && m_pBusyAnim->GetWindow() == this) m_pBusyAnim->Paint(*dc);
    // Beside the player's picture the view's windows draw themselves again over the frame.
    if (m_pVideoHolder && m_pVideoHolder->exists()) {
        for (plat::Window* w : ViewWindows()) w->invalidate();
        m_pVideoHolder->invalidate();
    }
}

plat::Rect CMainFrame::GetViewRect() { return m_rcClient; }

bool CMainFrame::IsVideoOverFrame() {
    // The player covers the frame in its windowed or full-screen mode. TV does so in full frame or
    // full screen, and only while its control exists.
    if (m_pVideoHolder && m_pVideoHolder->exists() && (m_bPlayerWindowed || m_bPlayerWentFullScreen)) return true;
    if (m_pTVView && m_pTVView->HasWindow() && m_pTVView->m_bHasTVControl &&
        (m_pTVView->m_bFullFrame || m_pTVView->m_bFullScreen))
        return true;
    return false;
}

bool CMainFrame::IsVideoShowing() {
    // An existing TV window is enough, even hidden, whereas the holder must also be visible.
    if (m_pTVView && m_pTVView->HasWindow()) return true;
    return m_pVideoHolder && m_pVideoHolder->exists() && m_pVideoHolder->isVisible();
}

// --- the player ------------------------------------------------------------------------

int CMainFrame::PlayerState() {
    if (!m_player) return 0;
    plat::Variant v;
    // A failed read gives 0, the same as having no player, so callers cannot tell the two apart.
    if (plat::failed(m_player->invoke(kDispState, plat::InvokeKind::PropertyGet, {}, &v))) return 0;
    return v.toInt32();
}

void CMainFrame::SetPlayerWindowMode(bool windowed) {
    if (!m_player) return;
    plat::Variant args[] = {plat::Variant(windowed)};
    m_player->invoke(kDispWindowMode, plat::InvokeKind::PropertyPut, args, nullptr);
}

void CMainFrame::PlayerSetFullscreen() {
    if (!m_player) return;
    m_player->invoke(kDispSetFullscreen, plat::InvokeKind::Method, {}, nullptr);
}

// --- repaint ------------------------------------------------------------------------------

void CMainFrame::RepaintAll() {
    const plat::Rect R = exists() ? clientRect() : m_rcClient;
    if (!m_pCurrentView || R.isEmpty()) return;
    plat::Image off(R.width(), R.height());
    // While this is set, the view's windows draw into the local picture. It must be cleared before
    // the function ends, or it would point at a destroyed image.
    m_pOffscreen = &off;
    {
        plat::Canvas dc(off);
        ComposeView(dc, R);
    }
    // Copied before the windows draw, so the background holds the view alone.
    m_background = off;
    // The view's windows draw into the off-screen picture: the title and image windows
    // always, the others while they show.
    for (plat::Window* w : ViewWindows())
        if (w == m_pTitle.get() || w == m_pImageWnd.get() || w->isVisible()) {
            w->invalidate();
            w->update();
        }
    m_pOffscreen = nullptr;
    if (m_screen.size() != off.size()) m_screen = plat::Image(off.width(), off.height());
    plat::Canvas dest(m_screen);
    FadeView(dest, off, R, false);
    if (exists()) {
        invalidate();
        update();
    }
}

// Redraws a single timed panel straight into the screen picture, without composing the view again.
// It does nothing while video covers the frame, while the video holder exists or before a view has
// been composed.
void CMainFrame::OnPanelTimer(int index) {
    if (!exists() || !isVisible()) return;
    if (m_pTVView && m_pTVView->HasWindow() && m_pTVView->m_bFullFrame) return;
    if ((m_pVideoHolder && m_pVideoHolder->exists()) || m_bPlayerWentFullScreen) return;
    if (m_background.isNull() || m_screen.isNull()) return;
    if (index < 0 || static_cast<size_t>(index) >= m_panelTimers.size()) return;
    CPanelTimer& t = m_panelTimers[static_cast<size_t>(index)];
    if (!t.m_pPanel) return;
    plat::Canvas dc(m_screen);
    dc.save();
    if (m_pTVView && m_pTVView->HasWindow()) {
        if (m_pTVView->m_bFullScreen) {
            dc.restore();
            return;
        }
        if (plat::Window* tv = plat::Window::fromHandle(m_pTVView->m_hWnd)) {
            const plat::Point o = clientToScreen({0, 0});
            // The TV window's part, converted to client coordinates, is kept out of the drawing.
            dc.excludeClip(tv->windowRect().offset(-o.x, -o.y));
        }
    }
    const plat::Rect rc = t.m_pPanel->m_rcItem;
    // Restoring the background first wipes the panel's previous drawing, which would otherwise
    // show through. For kinds other than 0 this is the whole step.
    if (!rc.isEmpty()) dc.blit(rc.left, rc.top, rc.width(), rc.height(), m_background, rc.left, rc.top);
    if (t.m_nKind == 0) t.m_pPanel->Draw(dc, m_rcClient, m_pCurrentView);
    dc.restore();
    // Read again because drawing may change the panel's rectangle. The old and new areas are
    // joined for the repaint, so nothing of the old place stays on the screen.
    const plat::Rect drawn = t.m_pPanel->m_rcItem;
    invalidate(rc.isEmpty() ? drawn : drawn.unite(rc));
    update();
}
