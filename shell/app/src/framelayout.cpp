// The frame's layout of the current view, the window-mode geometry and the switch between
// full screen and window mode.
#include <algorithm>
#include <optional>
#include <vector>

#include "app/app.h"
#include "app/framegeom.h"
#include "app/mainframe.h"
#include "skin/videoholder.h"
#include "skin/htpcmenu.h"
#include "design/panellayout.h"
#include "design/records.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/region.h"
#include "plat/ui/messages.h"
#include "plat/registry/profile.h"

namespace {

using plat::Rect;

// An empty text means the value was left out, which is not the same as one that evaluates to 0:
// callers then keep the size or position they already have.
bool given(const _CColorRef& v) { return !v.m_sText.empty(); }

void resetText(_CTextStyle& t) {
    t.m_xOff.m_nResult = 0;
    t.m_yOff.m_nResult = 0;
}

// Goes through the whole lists of main and data panels, not just the selected ones, so a panel
// selected later does not start from sizes worked out for an earlier window.
void resetView(_CViewPanel& v) {
    v.ResetSizes();
    v.m_menu.ResetSizes();
    v.m_title.ResetSizes();
    for (auto* list : {&v.m_details, &v.m_mainPanels, &v.m_dataPanels, &v.m_viewButtons})
        for (auto& p : *list) p.ResetSizes();
    for (auto& mb : v.m_menuBars) mb->ResetSizes();
    v.m_videoImage.ResetSizes();
    v.m_tvPanel.ResetSizes();
    for (auto& c : v.m_captureArea) c.m_nResult = 0;
}

// Moves E inside the cell K by the element's left/align and top/valign against A.
template <class S>
void alignItem(S& s, Rect& E, const Rect& K, const Rect& A, _CViewPanel* view, _CViewPanel* ctx,
               _CBasicPanelStyle* panel) {
    // The size is taken before anything moves. Right and bottom are rebuilt from it below, so this
    // function shifts the element and never resizes it.
    const int w = E.width(), h = E.height();
    // An explicit left wins over the alignment and counts from the area A, not from the cell K:
    // with A.left 100 and a left of 20 the element starts at 120, even if its cell starts at 400.
    // With neither given, E.left stays where the caller put it.
    if (given(s.m_left)) {
        E.left = A.left + s.m_left.Evaluate(view, A, true, panel);
    } else if (s.m_nAlign == 1) {
        E.left = K.left + (K.width() - w) / 2;
    } else if (s.m_nAlign == 2) {
        // An element wider than its cell may reach past the left edge of the area, so it is held
        // at A.left and sticks out on the right instead. With K.right 300, a width of 400 and
        // A.left 0, the result is 0, not -100.
        E.left = std::max(K.right - w, A.left);
    }
    E.right = E.left + w;
    if (given(s.m_top)) {
        E.top = A.top + s.m_top.Evaluate(ctx, A, false, panel);
    } else if (s.m_nVAlign == 1) {
        E.top = K.top + (K.height() - h) / 2;
    } else if (s.m_nVAlign == 2) {
        E.top = std::max(K.bottom - h, A.top);
    }
    E.bottom = E.top + h;
}

}  // namespace

void CMainFrame::RecalcLayout() {
    // Without a window the last rectangle is kept; LayoutView and GetVideoRect fall back on it.
    if (exists()) m_rcClient = clientRect();
}

void CMainFrame::ResetViewSizes() {
    for (auto& t : m_arTextStyles) resetText(*t);
    for (auto& v : m_arViews) resetView(*v);
    for (auto& p : m_arPanelStyles) resetView(*p);
}

bool CMainFrame::IsLaidOutElement(const _CViewPanel& view, const _CBasicPanelStyle* p) const {
    // Null has to be refused first: ItemAt gives null for an invalid panel index, and a null p
    // would then compare equal to it below.
    if (!p) return false;
    if (p == &view.m_title || p == &view.m_menu || p == &view.m_videoImage || p == &view.m_tvPanel)
        return true;
    for (auto* list : {&view.m_details, &view.m_viewButtons})
        for (const auto& q : *list)
            if (&q == p) return true;
    // Of the main and data panels just the selected one counts. A cell that points to another one
    // is passed over by LayoutView's store, and that panel keeps its old rectangles.
    if (const auto* mp = ItemAt(view.m_mainPanels, view.m_nMainPanel); mp == p) return true;
    if (const auto* dp = ItemAt(view.m_dataPanels, view.m_nDataPanel); dp == p) return true;
    for (const auto& mb : view.m_menuBars)
        if (mb.get() == p) return true;
    return false;
}

void CMainFrame::LayoutView(_CViewPanel* pView, const plat::Rect* pRect) {
    _CViewPanel* view = pView ? pView : m_pCurrentView;
    if (!view) return;
    const CKetTVPVRApp* app = GetApp();
    // 1, 2: the screen offset of the video area and the layout area.
    const plat::Point screen = exists() ? windowRect().topLeft() : plat::Point{};
    Rect A;
    if (pView) {
        // A view passed in is laid out inside its own item rectangle; pRect and the design margins
        // apply to the current view only.
        A = pView->m_rcItem;
    } else {
        A = pRect ? *pRect : m_rcClient;
        if (app) {
            const Rect& m = app->m_rcDesignMargins;
            A = {A.left + m.left, A.top + m.top, A.right - m.right, A.bottom - m.bottom};
        }
    }
    // 3. Margins.
    const int mx = view->m_design.m_xOff.Evaluate(view, A, true, view);
    const int my = view->m_design.m_yOff.Evaluate(view, A, false, view);

    // 4. Nothing placed yet. A view without a valid current main or data panel is laid out
    // without it.
    for (auto* list : {&view->m_details, &view->m_viewButtons})
        for (auto& p : *list) p.m_bVisible = 0;
    _CBasicPanelStyle* main = ItemAt(view->m_mainPanels, view->m_nMainPanel);
    _CBasicPanelStyle* data = ItemAt(view->m_dataPanels, view->m_nDataPanel);
    if (!main || !data)
        LogMessage(plat::strprintf("Layout of view \"%s\" without its %s panel", view->m_sId.c_str(),
                                   !main ? "main" : "data"));
    // Store sets the flag again for an element that a cell or a free entry places, so one the
    // design does not mention stays hidden.
    if (main) main->m_bVisible = 0;
    if (data) data->m_bVisible = 0;
    view->m_title.m_bVisible = 0;
    view->m_videoImage.m_bVisible = 0;
    view->m_tvPanel.m_bVisible = 0;
    view->m_menu.m_bVisible = 0;

    auto store = [&](_CBasicPanelStyle* el, Rect K, Rect E, bool autosizeRule) {
        if (!IsLaidOutElement(*view, el)) return;  // belongs to none of the view's lists
        // The margins come off each cell and element, not off the area as a whole, so neighbours
        // end up two margins apart. With mx 5, cells at 0 to 100 and 100 to 200 become 5 to 95 and
        // 105 to 195.
        K = {K.left + mx, K.top + my, K.right - mx, K.bottom - my};
        E = {E.left + mx, E.top + my, E.right - mx, E.bottom - my};
        el->m_bVisible = 1;
        bool inPanelList = false;
        for (auto& d : view->m_details) inPanelList = inPanelList || &d == el;
        if (autosizeRule && inPanelList && el->m_bAutoSize && !el->m_sFeedId.empty() &&
            !FindFeedMap(el->m_sFeedId)) {
            // An autosized feed panel whose feed has no map collapses to an empty rectangle but
            // still counts as visible. This holds for panels placed by a cell; free elements pass
            // false for the rule. The row still moves on by the cell's width.
            K = E = {};
        } else if (el == &view->m_tvPanel) {
            // The video area's item rectangle is kept with the window's screen position added,
            // while its cell rectangle is not. GetVideoRect relies on this and takes the offset
            // off again.
            E = E.offset(screen.x, screen.y);
        }
        el->m_rcCell = K;
        el->m_rcItem = E;
    };

    // 5. Rows of cells. A "*" row or cell shares what the sized ones leave of the area, as
    // in every panel's layout.
    std::vector<std::optional<int>> heights;
    // An empty optional marks a "*" row, whose height is known only once the sized rows are. In an
    // area 600 high, rows of 100, "*" and 50 leave 450 for the "*" row.
    for (auto& row : view->m_design.m_rows)
        heights.push_back(row->m_nSpaceType == 4 ? std::nullopt
                                                 : std::optional<int>(row->m_space.Evaluate(view, A, false, view)));
    const std::vector<int> rowH = ShareStarSpaces(heights, A.height());
    int y = A.top;
    for (size_t r = 0; r < view->m_design.m_rows.size(); ++r) {
        auto& row = view->m_design.m_rows[r];
        const int h = rowH[r];
        // Widths are shared out separately for each row, so columns of different rows need not
        // line up.
        std::vector<std::optional<int>> widths;
        for (auto& c : row->m_cols)
            widths.push_back(c.m_nSpaceType == 4 ? std::nullopt
                                                 : std::optional<int>(c.m_space.Evaluate(m_pCurrentView, A, true, view)));
        const std::vector<int> cellW = ShareStarSpaces(widths, A.width());
        int x = A.left;
        for (size_t k = 0; k < row->m_cols.size(); ++k) {
            auto& c = row->m_cols[k];
            const int w = cellW[k];
            const Rect K{x, y, x + w, y + h};
            Rect E = K;
            // The element's own width changes E but not the cell K, which still decides where the
            // next cell starts. In a cell from 0 to 300, a width of 120 with centred alignment
            // gives 90 to 210.
            if (given(c.m_width)) E.right = E.left + c.m_width.Evaluate(view, A, true, view);
            if (given(c.m_height)) E.bottom = E.top + c.m_height.Evaluate(view, A, false, view);
            alignItem(c, E, K, A, view, m_pCurrentView, view);
            if (c.m_pElement) {
                store(c.m_pElement, K, E, true);
                // An auto-hide element takes no room in the row: the next cell starts at the same
                // x and lies over it. Its width was still counted when the row was shared out, so
                // the row ends that much earlier.
                if (!c.m_pElement->m_bAutoHide) x += w;
            } else {
                x += w;
            }
        }
        y += h;
    }
    // 6. Free elements.
    for (auto& fe : view->m_design.m_elements) {
        // The whole area serves as the cell here, so the alignment works against A. These entries
        // are stored after the rows; an element named in both places ends up with the free
        // position.
        const Rect K = A;
        Rect E = A;
        if (given(fe->m_width)) E.right = A.left + fe->m_width.Evaluate(view, A, true, view);
        if (given(fe->m_height)) E.bottom = A.top + fe->m_height.Evaluate(view, A, false, view);
        alignItem(*fe, E, K, A, view, m_pCurrentView, view);
        if (fe->m_pElement) store(fe->m_pElement, K, E, false);
    }
}

void CMainFrame::ToggleWindowMode() {
    CKetTVPVRApp* app = GetApp();
    if (!app) return;
    plat::Profile& profile = plat::appProfile();
    // 1.
    ResetViewSizes();
    for (const auto& menu : m_viewMenus)
        if (menu && menu->exists()) menu->show(plat::SW_HIDE);
    if (exists()) setFocus();
    if (app->m_bWindowMode) {
        // 2. Window mode to full screen.
        if (exists()) {
            // Taken before the style and size change, or the full-screen rectangle would be
            // remembered instead. The way back to window mode restores this one.
            app->m_rcLastWindow = windowRect();
            app->SaveLastWindowRect();
            // A window region stays in force through a resize and would go on clipping the larger
            // window to the old outline.
            setRegion(nullptr);
            setStyle((style() & ~(plat::WS_POPUP | plat::WS_MAXIMIZE | plat::WS_OVERLAPPEDWINDOW)) |
                     plat::WS_POPUP);
        }
        // OnSize branches on this flag, so it has to be switched before the window gets its new
        // size.
        app->m_bWindowMode = false;
        // SWP_FRAMECHANGED makes Windows recalculate the frame for the changed style. With
        // SWP_NOZORDER the HWND_TOP argument has no effect.
        if (exists())
            setWindowPos(plat::HWND_TOP, app->m_rcFrame.left, app->m_rcFrame.top, app->m_rcFrame.width(),
                         app->m_rcFrame.height(), plat::SWP_NOZORDER | plat::SWP_FRAMECHANGED);
        ResetViewSizes();
        // Whatever fills the window decides what follows: a full-frame TV view first, then a
        // windowed player, and otherwise the current view.
        if (m_pTVView && m_pTVView->HasWindow() && m_pTVView->m_bFullFrame) {
            m_pTVView->SetFullScreen(true);
        } else if (m_bPlayerWindowed) {
            // Cleared before the player is switched, because GetVideoRect returns the whole client
            // area while this is set and the video holder exists.
            m_bPlayerWindowed = false;
            SetPlayerWindowMode(false);
            PlayerSetFullscreen();
            m_bPlayerWentFullScreen = true;
        } else {
            ShowCurrentView();
        }
    } else {
        // 3. Full screen to window mode.
        app->m_bWindowMode = true;
        if (exists())
            setWindowPos(plat::HWND_TOP, app->m_rcLastWindow.left, app->m_rcLastWindow.top,
                         app->m_rcLastWindow.width(), app->m_rcLastWindow.height(),
                         plat::SWP_NOZORDER | plat::SWP_FRAMECHANGED);
    }
    // 4-6. The options of the new mode, their system variables and Settings.
    const CSysDisplayOptions read = app->ReadWindowOptions(profile);
    profile.writeInt("Settings", "WindowMode", app->m_bWindowMode ? 1 : 0);
    m_SysVars.SetDisplayOptions(read);
    // 7. The desktop's panels; the keep-awake request goes with full screen.
    SetTaskbarHidden(app->m_bHideTaskbar);
    UpdateKeepAwake();
    // 9, 10.
    CreateViewMenus(m_pCurrentView);
    m_bPointerShown = app->m_bShowCursor;
    ForceCursor(app->m_bShowCursor);
}

// --- size, video area, maximise -----------------------------------------------------------

void CMainFrame::OnSize(int type, int cx, int cy) {
    CKetTVPVRApp* app = GetApp();
    const bool windowMode = app && app->m_bWindowMode;
    // In window mode minimising becomes the hide command. Returning before RecalcLayout keeps the
    // last useful client rectangle, since a minimised window has no client area to measure.
    if (type == static_cast<int>(plat::SIZE_MINIMIZED) && windowMode) {
        send(plat::WM_COMMAND, ID_HIDE, 0);
        return;
    }
    RecalcLayout();
    if (windowMode && !m_bTVWindowMode) {
        // While a drag lasts the view is not laid out again; at most a stretched picture of it is
        // drawn at the new size.
        if (m_bDragging) {
            // A resize drag: the snapshot stands in for the content.
            if (m_nDragZone != 1 && !m_dragPicture.isNull()) {
                m_screen = plat::Image(cx, cy);
                plat::Canvas dc(m_screen);
                dc.stretchBlit({0, 0, cx, cy}, m_dragPicture, m_dragPicture.rect(), false);
                invalidate();
            }
        } else if (m_pCurrentView) {
            // The sizes belong to the previous window size and must be dropped before the view is
            // laid out again.
            ResetViewSizes();
            ShowCurrentView();
        }
    }
    m_tooltips.clear();
    if (windowMode) {
        // Done before the tooltips, whose rectangles are derived from the buttons' m_rc.
        PlaceCaptionButtons();
        if (app) {
            int toolId = 1;
            for (const auto& b : app->m_barButtons.m_buttons)
                m_tooltips.push_back({toolId++, CaptionTooltipRect(b->m_rc, IsMaximized()), b->m_sTip});
        }
        if (m_pVideoHolder && m_pVideoHolder->exists() && m_bPlayerWindowed) {
            m_pVideoHolder->move({0, 0, cx + 1, cy + 1}, true);
            // The caption's buttons follow the player's state at once.
            invalidateFrame();
            update();
            post(plat::WM_NCPAINT, 0, 0);
            return;
        }
        if (m_pTVView && m_pTVView->HasWindow() && m_pTVView->m_bFullFrame) {
            if (plat::Window* tv = plat::Window::fromHandle(m_pTVView->m_hWnd)) {
                // The TV window is placed in screen coordinates, so the client area's origin is
                // converted first.
                const plat::Point o = clientToScreen({0, 0});
                tv->move(plat::Rect::fromSize(o.x, o.y, cx, cy), true);
                tv->setFocus();
            }
            return;
        }
    } else if (_CViewPanel* main = FindView("_mainview_"); main && main->m_nRoundRect == 1 && exists()) {
        // The corners are evaluated against the new size and a region does not grow with its
        // window, so the outline is built anew on each resize.
        const plat::Rect rc{0, 0, cx, cy};
        const int ex = main->m_xCorner.Evaluate(main, rc, true, main);
        const int ey = main->m_yCorner.Evaluate(main, rc, false, main);
        const plat::Region rgn = plat::Region::roundRect(rc, ex, ey);
        setRegion(&rgn);
    }
    if (m_bTVWindowMode && m_pTVView && m_pTVView->HasWindow())
        if (plat::Window* tv = plat::Window::fromHandle(m_pTVView->m_hWnd)) {
            tv->move(windowRect().inflate(-4, -4), false);
            tv->setFocus();
        }
}

plat::Rect CMainFrame::GetVideoRect(bool screen) {
    // While the player is windowed the video fills the client area, and the screen argument makes
    // no difference.
    if (m_pVideoHolder && m_pVideoHolder->exists() && m_bPlayerWindowed)
        return exists() ? clientRect() : m_rcClient;
    plat::Rect rc = m_pCurrentView ? m_pCurrentView->m_tvPanel.m_rcItem : plat::Rect{};
    const plat::Point w = exists() ? windowRect().topLeft() : plat::Point{};
    const plat::Point c = exists() ? clientToScreen({0, 0}) : plat::Point{};
    // The stored rectangle includes the window's position. With the window at 100,50, its client
    // area at 108,80 and the panel stored at 120,70, screen true gives 128,100 and false gives
    // 20,20.
    rc = screen ? rc.offset(c.x - w.x, c.y - w.y) : rc.offset(-w.x, -w.y);
    if (_CViewPanel* tv = FindView("_tvview_")) {
        const _CBasicPanelStyle* main = ItemAt(tv->m_mainPanels, tv->m_nMainPanel);
        if (main && main->m_cellTypes.size() > 1) {
            // The second cell type's border counts; the first one's is used when that is 0.
            int b = main->m_cellTypes[1]->m_nBorderSize;
            if (b == 0) b = main->m_cellTypes[0]->m_nBorderSize;
            const CKetTVPVRApp* app = GetApp();
            int k;
            if (app && app->m_bWindowMode) {
                const int h = exists() ? windowRect().height() : m_rcClient.height();
                // In window mode the inset grows with the window's height and is at least one
                // step, even without a border. A height of 1300 with a border gives 1300 / 600 =
                // 2, so 8 pixels on each side.
                k = std::max(b != 0 ? h / 600 : 0, 1);
            } else {
                k = b != 0 ? 1 : 0;
            }
            rc = rc.inflate(-4 * k, -4 * k);
        }
    }
    return rc;
}

void CMainFrame::OnMaximizeRestore() {
    if (!exists()) return;
    if (IsMaximized()) {
        post(plat::WM_SYSCOMMAND, kSysCommandRestoreId, 0);
    } else {
        // Sent rather than posted, so the message has been handled before the view is shown and
        // the client area is read below.
        send(plat::WM_SYSCOMMAND, kSysCommandMaximizeId, 0);
        ShowCurrentView();
    }
    if (CKetTVPVRApp* app = GetApp()) app->m_barButtons.m_nHot = -1;
    invalidate();
    const plat::Rect rc = clientRect();
    // Type 0 is SIZE_RESTORED, which keeps this call out of the minimise branch while it refreshes
    // the caption buttons, tooltips and video windows.
    OnSize(0, rc.width(), rc.height());
}
