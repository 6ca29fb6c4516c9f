// The window-mode frame's caption: which buttons are enabled, the caption band, the window
// region, and the mouse: hot buttons, moving and resizing by dragging.
#include <cstdlib>
#include <vector>

#include "app/app.h"
#include "app/framegeom.h"
#include "app/mainframe.h"
#include "skin/videoholder.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/region.h"
#include "plat/ui/messages.h"
#include "shelltv/epgview.h"
#include "skin/htpcmenu.h"
#include "app/details.h"
#include "app/titlewnd.h"

// A TV view with a window but without its TV control does not count as shown.
bool CMainFrame::IsTVShown() const {
    return m_pTVView && m_pTVView->HasWindow() && m_pTVView->m_bHasTVControl;
}

// The TV goes first: while it is shown this is false, even with a visible video holder.
bool CMainFrame::IsPlayerShown() const {
    return !IsTVShown() && m_pVideoHolder && m_pVideoHolder->exists() && m_pVideoHolder->isVisible();
}

bool CMainFrame::IsMaximized() const { return exists() && (style() & plat::WS_MAXIMIZE) != 0; }

// Decides from the present state on each call and stores nothing; PaintCaption asks it for every
// button. In most cases the TV is looked at first, then the player, then music and the other
// providers, and the first one that is active settles the answer.
bool CMainFrame::IsCaptionButtonEnabled(int id) {
    const bool tv = IsTVShown();
    const bool player = IsPlayerShown();
    const bool playerWindowed = player && m_bPlayerWindowed;
    // Only the two low bits count, so the state is 0 to 3. It is also 0 without a player, so the
    // cases below test player before they use it.
    const int state = player ? (PlayerState() & 3) : 0;
    const bool timeshift = tv && m_pTVView->m_bTimeshift;
    // Gives the two references below an empty string to bind to when there is no music view.
    const std::string noFile;
    const std::string& file = m_pMusicView ? m_pMusicView->m_sCurFile : noFile;
    const std::string& station = m_pMusicView ? m_pMusicView->m_sCurStation : noFile;
    auto rows = [](const std::unique_ptr<CDataProvider>& p) { return p && p->GetDataCount(-1) != 0; };
    switch (id) {
    case 800: case 801: case 802: case 803: case 112: case 190:
        return true;
    case 173:
        return !playerWindowed && m_nViewId != 0;
    case 210:
        return !(m_pVideoHolder && m_pVideoHolder->exists());
    case 211:
        return (m_pWebProvider && m_pWebProvider->GetBrowserWnd()) || (m_nViewId == 2 && m_pEPGView && m_pEPGView->exists()) ||
               playerWindowed || (tv && plat::isWindowVisible(m_pTVView->m_hWnd) && m_pTVView->m_bFullFrame);
    case 120:
        if (tv) {
            // These two states enable the button whatever the play mode is; otherwise the TV needs
            // play mode 0 and either a file name or, in view 8, a recordings list with rows.
            if (m_nLastTVState == 4 || m_nLastTVState == 12) return true;
            return m_nTVPlayMode == 0 && (!m_pTVView->m_sFileName.empty() || (m_nViewId == 8 && rows(m_pRecListProvider)));
        }
        if (player) return state != 0;
        return (m_pMusicProvider && ((m_nViewId >= 13 && m_nViewId <= 19) || !file.empty())) ||
               (m_pRadioProvider && (m_nViewId == 29 || m_nViewId == 30 || !station.empty())) ||
               (rows(m_pPhotoProvider) && m_nViewId == 20) ||
               (rows(m_pMoviesProvider) && (m_nViewId == 10 || m_nViewId == 11)) ||
               (rows(m_pVideoProvider) && (m_nViewId == 31 || m_nViewId == 32));
    case 183:
        if (tv) return m_nTVPlayMode == 1 || timeshift;
        if (player) return state == 0 || state == 1;
        return !file.empty();
    case 184:
        if (tv) return timeshift || m_nTVPlayMode != 0;
        if (player) return state != 2;
        return !file.empty() || !station.empty();
    case 185:
        return tv && m_nTVPlayMode == 0;
    case 186: case 187:
        if (tv) return m_nTVPlayMode == 1 || timeshift;
        if (player) return state == 0;
        return !file.empty();
    case 188: case 189: {
        if (tv) return m_nTVPlayMode == 0;
        if (player) return true;
        if (file.empty() || !m_pMusicProvider) return false;
        const int playing = m_pMusicProvider->FindPlayingIndex();
        // 188 needs a row before the playing one and 189 a row after it. With 5 rows, index 0
        // enables only 189, index 4 only 188, and index 2 both.
        if (id == 188) return playing > 0;
        return playing < m_pMusicProvider->GetDataCount(-1) - 1;
    }
    default:
        return false;
    }
}

// Paints only the band around the client area: the client is clipped out first, and the restore at
// the end lifts that clip again. Without an app the band gets default colours and neither buttons
// nor icon.
void CMainFrame::PaintCaption(plat::Canvas& dc, const plat::Rect& W, const plat::Rect& client, bool maximized) {
    CKetTVPVRApp* app = GetApp();
    const plat::Color fill = app ? app->m_clrWindowBack : plat::rgb(240, 240, 250);
    const plat::Color line = app ? app->m_clrWindowBorder : plat::rgb(214, 234, 255);
    dc.save();
    dc.excludeClip(client);
    if (maximized) {
        dc.fillRect(W, fill);
    } else {
        dc.setAntialias(true);
        dc.setBrush(plat::Brush::solid(fill));
        dc.setPen(plat::Pen::solid(line));
        dc.roundRect(W, 16, 16);
        dc.setBrush(plat::Brush::none());
        // A second outline one pixel further in. The brush is emptied first so that this one does
        // not fill the band again.
        dc.roundRect(W.inflate(-1, -1), 16, 16);
        dc.setAntialias(false);
    }
    if (app) {
        CBarButtons& bar = app->m_barButtons;
        bar.m_clrBack = fill;
        for (size_t i = 0; i < bar.m_buttons.size(); ++i) {
            CBarButton& b = *bar.m_buttons[i];
            // Set before the skip below, so the button that is not drawn also has a current state.
            b.m_bEnabled = IsCaptionButtonEnabled(b.m_nId);
            // 801 and 802 stand in for each other: a maximized frame draws 802, any other frame
            // 801.
            if ((b.m_nId == 801 && maximized) || (b.m_nId == 802 && !maximized)) continue;
            // m_nHot is a position in m_buttons, not a command id, so it is compared with i.
            bar.DrawButton(dc, b.m_nId, b.m_bEnabled, bar.m_nHot == static_cast<int>(i));
        }
        const plat::Image& icon = app->m_bitmaps[2];  // 201
        if (!icon.isNull()) {
            plat::ColorTransform t;
            t.alpha = 0.66f;
            dc.drawImageTransformed(icon, plat::Rect::fromSize(8, 2, icon.width(), icon.height()), t);
        }
    }
    dc.restore();
}

// Full-screen mode removes the region, so a frame that leaves window mode loses its rounded
// corners.
void CMainFrame::ApplyFrameRegion() {
    if (!exists()) return;
    const CKetTVPVRApp* app = GetApp();
    if (!app || !app->m_bWindowMode) {
        setRegion(nullptr);
        return;
    }
    // A window region is measured from the window's own corner, so the screen rectangle is shifted
    // to start at 0,0.
    const plat::Rect W = windowRect().offset(-windowRect().left, -windowRect().top);
    const plat::Region rgn = IsMaximized() ? plat::Region::rect(W)
                                           : plat::Region::roundRect({1, 1, W.right, W.bottom}, 16, 16);
    setRegion(&rgn);
}

// The button rectangles depend on the window's width and on whether it is maximized, so they must
// be placed again when either changes. They are kept relative to the window's corner, which is why
// the mouse code takes W.left and W.top off before it asks the bar.
void CMainFrame::PlaceCaptionButtons() {
    CKetTVPVRApp* app = GetApp();
    if (!app || !exists()) return;
    const plat::Rect W = windowRect();
    const plat::Rect R = FrameClientRect(W.offset(-W.left, -W.top), true, IsMaximized(), {});
    for (const CCaptionButtonPos& b : CaptionButtonRects(R))
        app->m_barButtons.SetButtonRect(b.nCommand, b.rc.left, b.rc.top, b.rc.right, b.rc.bottom);
}

// Takes screen coordinates. For a window at 100,50 the point 130,60 is tested against the buttons
// as 30,10, while HitZone gets it unshifted along with the window's screen rectangle.
int CMainFrame::GetHitZone(int x, int y) {
    const plat::Rect W = windowRect();
    const CKetTVPVRApp* app = GetApp();
    const bool onButton = app && app->m_barButtons.HitTest(x - W.left, y - W.top, IsMaximized()) >= 0;
    return HitZone(W, x, y, IsMaximized(), onButton);
}

plat::LResult CMainFrame::OnNcHitTest(plat::WParam, plat::LParam l) {
    // Outside a drag the whole window reports as client area, so presses on the caption and the
    // borders arrive as ordinary client mouse messages and OnLButtonDown sorts them out itself.
    if (!m_bDragging) return kHitClient;
    // The 16-bit halves are signed, since a screen left of or above the main one has negative
    // coordinates: 0xFFF6 is -10, not 65526.
    return GetHitZone(static_cast<int16_t>(l & 0xFFFF), static_cast<int16_t>((l >> 16) & 0xFFFF));
}

// Works only in window mode. A caption button gets the click first and ends the matter; any other
// press starts a move or a resize.
void CMainFrame::OnLButtonDown(plat::Point client) {
    CKetTVPVRApp* app = GetApp();
    if (!app || !app->m_bWindowMode || !exists()) return;
    const plat::Point screen = clientToScreen(client);
    m_ptDragStart = screen;
    const plat::Rect W = windowRect();
    if (app->m_barButtons.Click(screen.x - W.left, screen.y - W.top,
                                [this](int id) { send(plat::WM_COMMAND, static_cast<plat::WParam>(id), 0); }))
        return;
    setFocus();
    // While the window moves only the snapshot of the frame is painted: the view's windows
    // step aside until the button comes up.
    if (!(m_pVideoHolder && m_pVideoHolder->exists()) && !IsTVShown()) {
        m_dragPicture = m_screen;
        std::vector<plat::Window*> aside = ViewWindows();
        // ViewWindows leaves the TV window out, so it is added here.
        if (m_pTVView && m_pTVView->HasWindow())
            if (plat::Window* tv = plat::Window::fromHandle(m_pTVView->m_hWnd)) aside.push_back(tv);
        for (plat::Window* w : aside) w->move({}, false);
    }
    m_nDragZone = GetHitZone(screen.x, screen.y);
    setCursorShape(ZoneCursor(m_nDragZone));
    // Where only the compositor moves windows (Wayland) it runs the drag itself.
    if (m_nDragZone != kHitNowhere && startSystemDrag(m_nDragZone == kHitClient ? plat::HTCAPTION : m_nDragZone)) {
        m_dragPicture = plat::Image();
        return;
    }
    // From here OnMouseMove drags and OnNcHitTest reports real zones. The capture keeps the moves
    // and the button release coming when the pointer leaves the window.
    m_bDragging = true;
    setCapture();
}

void CMainFrame::OnMouseMove(plat::Point client) {
    CKetTVPVRApp* app = GetApp();
    if (!app || !exists()) return;
    const plat::Point screen = clientToScreen(client);
    if (!app->m_bWindowMode) {
        OnFullScreenMouseMove(screen);
        return;
    }
    const plat::Rect W = windowRect();
    const bool inCaption = screen.y - W.top < kCaptionHeight;
    if (inCaption) ShowPointer(true);
    if (!m_caption.isNull()) {
        // The hot button is drawn into the stored caption picture, and the frame is then
        // invalidated to bring it to the screen.
        plat::Canvas dc(m_caption);
        app->m_barButtons.TrackHot(dc, screen.x - W.left, screen.y - W.top, IsMaximized());
        invalidateFrame();
    }
    if (m_bDragging) {
        // The distance is counted from the last mouse position, not from where the drag began,
        // because W is already the moved window. A pointer going from 500 to 507 moves it by 7,
        // and 507 becomes the next start.
        const plat::Rect moved = ApplyDrag(W, m_nDragZone, screen.x - m_ptDragStart.x, screen.y - m_ptDragStart.y);
        if (moved != W) {
            move(moved, false);
            if (m_nDragZone == kHitClient) {
                const plat::Rect rc = clientRect();
                // A plain move leaves the size as it was, so no size message can be counted on and
                // OnSize is called directly.
                OnSize(0, rc.width(), rc.height());
            }
        }
        m_ptDragStart = screen;
        return;
    }
    const int zone = GetHitZone(screen.x, screen.y);
    setCursorShape(ZoneCursor(zone));
    // A hover request is used up once it fires, so each move asks for a new one; OnMouseHover
    // depends on it.
    trackMouse(plat::TME_HOVER);
    // Without the show-cursor option the pointer shows only where it resizes.
    if (!inCaption) ShowPointer(app->m_bShowCursor || zone >= kHitLeft);
}

void CMainFrame::OnMouseHover(plat::Point client) {
    const CKetTVPVRApp* app = GetApp();
    if (!app || !app->m_bWindowMode || !exists()) return;
    for (const CTooltip& t : m_tooltips)
        if (t.rc.contains(client)) {
            plat::showToolTip(clientToScreen(client), t.sText, handle());
            return;
        }
    // An empty text takes the old tip away, and this is done only while one is showing.
    if (!plat::toolTipText().empty()) plat::showToolTip(clientToScreen(client), {}, handle());
}

void CMainFrame::OnFullScreenMouseMove(plat::Point screen) {
    const CKetTVPVRApp* app = GetApp();
    if ((m_pVideoHolder && m_pVideoHolder->exists()) || (IsTVShown() && plat::isWindowVisible(m_pTVView->m_hWnd)) ||
        m_bDragging || !app)
        return;
    // The pointer must go more than 10 pixels along one axis: from 100,100 a move to 110,95 is
    // ignored and one to 111,100 counts. The stored point changes only then, so slow movement
    // still adds up.
    if (!app->m_bShowCursor ||
        (std::abs(screen.x - m_ptLastFullMouse.x) <= 10 && std::abs(screen.y - m_ptLastFullMouse.y) <= 10))
        return;
    m_ptLastFullMouse = screen;
    const plat::Point o = clientToScreen({0, 0});
    std::vector<CHTPCMenu*> menus;
    if (m_pMenuWnd) menus.push_back(m_pMenuWnd.get());
    for (auto& m : m_viewMenus) menus.push_back(m.get());
    // The frame's own menu is tried before the view's menus, and the search stops at the first one
    // under the pointer.
    for (CHTPCMenu* menu : menus) {
        if (!menu || !menu->exists() || !menu->m_pStyle) continue;
        menu->move(menu->m_pStyle->m_rcItem, false);
        // The style's rectangle is in client coordinates, so it is shifted by the client origin to
        // compare with the screen point.
        if (!menu->m_pStyle->m_rcItem.offset(o.x, o.y).contains(screen)) continue;
        if (!menu->isVisible() && menu->m_pStyle->m_bVisible) {
            menu->show(plat::SW_SHOWNA);
            menu->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE | plat::SWP_NOACTIVATE);
            menu->ResetHover();
            menu->setFocus();
        }
        break;
    }
}

void CMainFrame::ShowPointer(bool show) {
    // Passing on only real changes spares the cursor counter that ForceCursor works on.
    if (m_bPointerShown == show) return;
    m_bPointerShown = show;
    ForceCursor(show);
}

// The system keeps a count and shows the cursor while it is 0 or more, so one call may not be
// enough. Hiding from a count of 2 takes three calls, through 1 and 0 to -1.
void CMainFrame::ForceCursor(bool show) {
    if (show) {
        while (plat::showCursor(true) < 0) {}
    } else {
        while (plat::showCursor(false) >= 0) {}
    }
}

// Gathers the view's windows that exist at this moment. The pointers are borrowed, so use the list
// at once and do not keep it.
std::vector<plat::Window*> CMainFrame::ViewWindows() {
    std::vector<plat::Window*> out;
    auto add = [&](plat::Window* w) {
        if (w && w->exists()) out.push_back(w);
    };
    for (auto& d : m_arDetails) add(d.get());
    for (const auto& [panel, wnd] : m_viewWindows) add(wnd);
    for (auto& m : m_viewMenus) add(m.get());
    add(m_pMenuWnd.get());
    add(m_pTitle.get());
    add(m_pImageWnd.get());
    add(m_pListWnd);
    add(m_pListWnd2);
    add(m_pEPGView);
    return out;
}

// Without a drag there is nothing to undo. After one, the full layout is needed because
// OnLButtonDown may have shrunk the view's windows to empty rectangles.
void CMainFrame::OnLButtonUp() {
    if (!m_bDragging) return;
    m_bDragging = false;
    releaseCapture();
    m_dragPicture = plat::Image();
    setCursorShape(plat::CursorShape::Arrow);
    ResetViewSizes();
    RecalcLayout();
    LayoutView(nullptr, &m_rcClient);
    ShowCurrentView();
}
