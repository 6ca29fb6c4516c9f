// The common sequence every view set-up follows (provider, history, list window, design
// view, background, layout, information windows, main menu, title and image windows,
// video area, repaint, fade), the main view, and the small steps the set-ups share.
#include "app/viewsetup.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "app/osdcomposer.h"
#include "app/titlewnd.h"
#include "design/commands.h"
#include "design/viewpaint.h"
#include "shelltv/epgview.h"
#include "skin/htpcmenu.h"
#include "skin/videoholder.h"
#include "plat/base/text.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "framehelpers.h"

namespace {

// Element i of v, or the error that ends the set-up reading it.
// Lines the menu window offers: each line that has a built-in command or a target (a menu,
// a program list, a module or a plug-in; group 10 is a program line only with its list).
bool HasTarget(const _CMenuLine& line) {
    // Groups 9, 11 and 12 count as targets by themselves. A line of group 10 with nothing in
    // m_pTarget and no sub-menu ends here as false, and BuildMainMenu can drop it.
    if (!std::holds_alternative<std::monostate>(line.m_pTarget) || line.m_pSubMenu) return true;
    return line.m_nGroup == 9 || line.m_nGroup == 11 || line.m_nGroup == 12;
}

}  // namespace

bool CViewListWnd::Create(plat::WindowHandle parent, const plat::Rect& rc) {
    plat::CreateParams cp;
    cp.className = "NuvadexList";
    cp.style = plat::WS_CHILD;
    cp.classStyle = plat::CS_DBLCLKS;
    cp.rect = rc;
    cp.parent = parent;
    cp.background = 0xFFFFFF;
    if (!create(cp)) return false;
    setCursorShape(plat::CursorShape::Arrow);
    m_nRowHeight = 40;
    m_nLastMouseX = m_nLastMouseY = -1;
    return true;
}

// The index counts cells row by row. With 5 columns, top row 2, cursor row 1 and column 3 it is (2
// + 1) * 5 + 3 = 18. Without a window or a layout one column is taken, so top row 20, cursor row 3
// and column 0 give 23.
void CViewListWnd::SetPositions(int topRow, int cursorRow, int cursorCol) {
    m_nTopRow = topRow;
    m_nCursorRow = cursorRow;
    m_nCursorCol = cursorCol;
    CGridLayout g;
    const int columns = exists() && CalcLayout(g) ? g.nColumns : 1;
    m_nCurIndex = (topRow + cursorRow) * columns + cursorCol;
}

// --- history, list window, image loading ------------------------------------------------------

const CViewHistRec* CMainFrame::BackRecord() const {
    // Null unless the frame is going back, so callers use it both as a test and as the source of
    // the saved positions. An empty history makes At throw, which the set-ups catch. The pointer
    // leads into m_arViewHistory, where a push could move the records; it stays valid because the
    // set-ups push only when not going back.
    if (!m_bGoingBack) return nullptr;
    return &At(m_arViewHistory, static_cast<int>(m_arViewHistory.size()) - 1, "view history record");
}

// The positions come from the windows that are up, those of the view being left, while viewId is
// normally the view being opened; InitWindowPanelView passes the old view's id instead. A window
// that is already gone leaves its fields at their defaults, so call this before the list and menu
// windows are replaced if their positions matter.
CViewHistRec CMainFrame::NewHistRec(int viewId) const {
    CViewHistRec r;
    r.m_nViewId = viewId;
    if (m_pViewList) {
        r.m_nListColumn = m_pViewList->m_nCursorCol;
        r.m_nListRow = m_pViewList->m_nCursorRow;
        r.m_nListTop = m_pViewList->m_nTopRow;
    }
    if (m_pMenuWnd) {
        r.m_nMenuSel = m_pMenuWnd->m_nSel;
        r.m_nMenuTop = m_pMenuWnd->m_nFirst;
    }
    return r;
}

void CMainFrame::StopImageLoading() {
    m_pictureCache.StopLoading();
    m_pictureCache.DropPending();
}

// m_pListWnd is a second pointer to the same window and is cleared in any case, so a repeated call
// changes nothing more. The window is hidden and destroyed before its object goes.
void CMainFrame::DeleteListWindow() {
    if (m_pViewList) {
        if (m_pViewList->exists()) {
            m_pViewList->show(plat::SW_HIDE);
            m_pViewList->destroy();
        }
        m_pViewList.reset();
    }
    m_pListWnd = nullptr;
}

// Makes the list object alone; its window is created by ShowListWindow once the new view has been
// laid out and the panel's place is known. The provider is borrowed, may be null for a plug-in
// without a handler, and must outlive the list or be taken out of it, as InitMainView does.
void CMainFrame::NewListWindow(CDataProvider* provider, int viewId, const CViewHistRec* back) {
    DeleteListWindow();
    m_pViewList = std::make_unique<CViewListWnd>(provider, this);
    if (back) m_pViewList->SetPositions(back->m_nListTop, back->m_nListRow, back->m_nListColumn);
    m_pViewList->m_nViewId = viewId;
    m_pListWnd = m_pViewList.get();
    m_pCurProvider = provider;
}

// --- the common steps ----------------------------------------------------------------------------

void CMainFrame::BuildViewBackground(_CViewPanel* view) {
    // Emptied first, so a null view leaves no background of the former view behind.
    m_background = plat::Image();
    if (!view) return;
    // Fill type 2 takes the whole window rectangle, borders included, from the screen;
    // BeginNewView then cuts out the client part. The other types are painted at client size.
    if (view->m_nFillType == 2) {
        // What the screen shows under the frame; where it cannot be read, black.
        const plat::Rect wr = exists() ? windowRect() : m_rcClient;
        plat::Image shot = plat::grabScreen(wr);
        if (shot.isNull()) {
            static bool logged = false;
            if (!logged) {
                logged = true;
                LogMessage("The screen under the frame cannot be read: transparent views start from black");
            }
            shot = plat::Image(std::max(wr.width(), 1), std::max(wr.height(), 1));
        }
        m_background = std::move(shot);
        return;
    }
    const plat::Rect rc = exists() ? clientRect() : m_rcClient;
    // At least 1 by 1, so that a frame still without a size gets a picture that can be drawn on.
    m_background = plat::Image(std::max(rc.width(), 1), std::max(rc.height(), 1));
    plat::Canvas dc(m_background);
    view->Paint(dc, rc, nullptr, 0);
}

// The caller sets m_pCurrentView beforehand if the view is to be the current one: LayoutView then
// gets null instead of the view. Title, picture, background and layout are settled here, before
// windows are created, because those are placed by the panels' m_rcItem. A given pageTitle, such
// as a sub-menu's, replaces the view's own title.
void CMainFrame::BeginNewView(_CViewPanel* view, bool paint, const std::string* pageTitle) {
    // 10. The page title as the user reads it.
    view->m_sCurTitle = Translate(pageTitle ? *pageTitle : view->m_sTitle);
    // Timers of the panels being left must not fire into the half-built view; FinishViewSetup
    // stops them once more.
    KillPanelTimers();
    // 11.
    const plat::Rect rc = exists() ? clientRect() : m_rcClient;
    m_pNewViewPicture = std::make_unique<plat::Image>(std::max(rc.width(), 1), std::max(rc.height(), 1));
    // The client rectangle is the screen the design's sizes refer to ($appscreen): kept
    // before anything is painted, so that the first view of a new frame is drawn at its size.
    if (!rc.isEmpty()) m_rcClient = rc;
    // 12.
    if (view->m_nFillType == 2) {
        BuildViewBackground(view);
        if (!m_background.isNull()) {
            // The client area's part of the picture under the frame window.
            const plat::Point corner = exists() ? windowRect().topLeft() : plat::Point{};
            const plat::Point client = exists() ? clientToScreen({0, 0}) : plat::Point{};
            plat::Canvas dc(*m_pNewViewPicture);
            // m_background begins at the window's corner, the new picture at the client area's.
            // With the window at (100, 50) and the client origin at (108, 80) on the screen, the
            // copy starts at (8, 30).
            dc.blit(0, 0, rc.width(), rc.height(), m_background, client.x - corner.x, client.y - corner.y);
        }
        m_bNewViewPainted = true;
    }
    // A visible frame is shown again (brought up and activated) before the view is drawn.
    if (paint && exists() && isVisible()) show(plat::SW_SHOW);
    if (view->m_nFillType == 2) {
        // The grab above is the view's picture.
    } else if (paint) {
        {
            plat::Canvas dc(*m_pNewViewPicture);
            PaintView(dc, *view, rc);
        }
        // Two pictures are made of the view: the one PaintView has just filled is faded in, and
        // m_background stays as the ground the windows draw over.
        BuildViewBackground(view);
        m_bNewViewPainted = true;
    } else {
        // A quiet build paints nothing now; the windows still draw over the view's background.
        BuildViewBackground(view);
        // RepaintNewView then leaves m_pOffscreen alone, and FinishViewSetup empties m_screen
        // instead of fading.
        m_bNewViewPainted = false;
    }
    // 13.
    LayoutView(view == m_pCurrentView ? nullptr : view, nullptr);
}

// beginView is false for a caller that has already run BeginNewView. The layout must be done by
// one of the two, because the windows below are created at their panels' m_rcItem. The guide grid
// is taken down in between, before the list window takes the panel.
void CMainFrame::OpenViewWindows(_CViewPanel* view, int menuSel, int menuTop, bool beginView) {
    if (beginView) BeginNewView(view, true);
    if (m_pEPGView && m_pEPGView->exists()) {
        m_pEPGView->show(plat::SW_HIDE);
        m_pEPGView->destroy();
    }
    CreateInfoWindows(view);
    ShowListWindow(view);
    BuildMainMenu(view, nullptr, true, true, menuSel, menuTop);
    CreateViewMenus(view);
}

// The panels of the current view hold plain pointers to these windows, so each is cleared while
// its CDetails object still exists for the comparison; m_arDetails is emptied last.
void CMainFrame::DeleteInfoWindows() {
    for (auto& d : m_arDetails) {
        if (!d) continue;
        if (d->exists()) {
            d->show(plat::SW_HIDE);
            d->destroy();
        }
        // The current view's panels stop naming the window.
        if (m_pCurrentView)
            for (_CBasicPanelStyle& panel : m_pCurrentView->m_details)
                if (panel.m_pWnd == d.get()) panel.m_pWnd = nullptr;
    }
    m_arDetails.clear();
}

void CMainFrame::CreateInfoWindows(_CViewPanel* view) {
    DeleteInfoWindows();
    // The index ties a window to its panel. m_arDetails may end up shorter than view->m_details
    // when a window cannot be created, so a position in one is not certain to be the same in the
    // other; d->Panel() leads from a window to its panel.
    for (int i = 0; i < static_cast<int>(view->m_details.size()); ++i) {
        _CBasicPanelStyle& panel = At(view->m_details, i, "details panel");
        panel.m_pWnd = nullptr;
        if (!exists()) continue;
        auto d = std::make_unique<CDetails>(this, i);
        d->m_pView = view;
        std::optional<uint32_t> brush;
        // Fill type 2 gets no brush, so no solid colour is laid over what should show through.
        if (panel.m_nFillType != 2) brush = panel.m_clrStart;
        if (!d->CreateEx(0, "NuvadexDetails", {}, plat::WS_CHILD | plat::WS_CLIPSIBLINGS, panel.m_rcItem, this,
                         0, brush)) {
            LogMessage(plat::strprintf("Details window %d not created", i));
            continue;
        }
        panel.m_pWnd = d.get();
        m_arDetails.push_back(std::move(d));
    }
}

void CMainFrame::ShowListWindow(_CViewPanel* view) {
    if (!m_pViewList) return;
    if (m_pViewList->exists()) {
        m_pViewList->enable(true);
        m_pViewList->show(plat::SW_SHOW);
        return;
    }
    if (!exists()) return;
    // A main panel index outside the list makes At throw, and the set-up ends in AbandonViewSetup.
    _CBasicPanelStyle& panel = At(view->m_mainPanels, view->m_nMainPanel, "list panel");
    if (m_pViewList->Create(handle(), panel.m_rcItem)) {
        m_pViewList->show(plat::SW_SHOW);
        BringToTop(m_pViewList.get());
    }
}

// A null source takes the view's own menu. With filter a line needs a built-in command or a
// target; m_skipMenuLine can drop lines with or without it. If no line is left, m_pMenuWnd and the
// view's m_pWnd stay null, and callers therefore test the pointer before giving it the focus.
void CMainFrame::BuildMainMenu(_CViewPanel* view, _CMenuStyle* source, bool filter, bool clipSiblings, int sel,
                               int top) {
    if (m_pMenuWnd) {
        if (m_pMenuWnd->exists()) {
            m_pMenuWnd->show(plat::SW_HIDE);
            m_pMenuWnd->destroy();
        }
        m_pMenuWnd.reset();
    }
    view->m_menu.m_pWnd = nullptr;
    // The window lays out and paints the lines of the style they belong to (the view's own
    // menu, the command menu or a user view's sub-menu), in the view's menu element.
    _CMenuStyle* style = source ? source : &view->m_menu;
    // A borrowed style has no place of its own in this view. It takes the view's menu rectangle,
    // and keeps it afterwards, because source is changed and not copied.
    if (style != &view->m_menu) style->m_rcItem = view->m_menu.m_rcItem;
    auto menu = std::make_unique<CHTPCMenu>();
    for (size_t i = 0; i < style->m_lines.size(); ++i) {
        const _CMenuLine* line = style->m_lines[i].get();
        if (!line) continue;
        if (filter && LookupCommandId(line->m_sFunction) == 0 && !HasTarget(*line)) continue;
        if (m_skipMenuLine && m_skipMenuLine(*line)) continue;
        menu->AddLineItem(*line, static_cast<int>(i));
    }
    if (menu->m_aSel.empty()) return;
    m_pMenuWnd = std::move(menu);
    m_pMenuWnd->m_pStyle = style;
    m_pMenuWnd->Open(view->m_menu.m_rcItem);
    if (exists()) {
        const CKetTVPVRApp* app = GetApp();
        if (m_pMenuWnd->Create(handle(), style, app && app->m_bOneClick, app && app->m_bFollowCursor,
                               app && app->m_bMenuFollowCursor)) {
            if (!clipSiblings) m_pMenuWnd->setStyle(m_pMenuWnd->style() & ~plat::WS_CLIPSIBLINGS);
            m_pMenuWnd->onMessage(plat::WM_APPCOMMAND,
                                  [](plat::WParam w, plat::LParam l) { return OnSkinnedAppCommand(w, l); });
            m_pMenuWnd->move(view->m_menu.m_rcItem, false);
            if (view->m_menu.m_bVisible && !view->m_menu.m_bAutoHide) m_pMenuWnd->show(plat::SW_SHOWNA);
        }
    }
    // The saved selection, kept inside the lines.
    const int count = static_cast<int>(m_pMenuWnd->m_aSel.size());
    // The saved numbers may come from a longer menu: with 5 lines a saved 7 becomes 4, and a
    // negative one becomes 0.
    m_pMenuWnd->m_nSel = count > 0 ? std::clamp(sel, 0, count - 1) : 0;
    m_pMenuWnd->m_nFirst = count > 0 ? std::clamp(top, 0, count - 1) : 0;
    view->m_menu.m_pWnd = m_pMenuWnd.get();
}

void CMainFrame::PlaceTitleWindows(_CViewPanel* view) {
    // The title and image windows are made once and then moved from view to view, unlike the
    // details windows, which are made anew each time.
    if (exists()) {
        if (!m_pTitle) m_pTitle = std::make_unique<CTitle>(this);
        if (!m_pTitle->exists()) m_pTitle->Create(view->m_title.m_rcItem);
        if (!m_pImageWnd) m_pImageWnd = std::make_unique<CImageWnd>(this);
        if (!m_pImageWnd->exists()) m_pImageWnd->Create(view->m_videoImage.m_rcItem);
    }
    if (m_pTitle && m_pTitle->exists()) {
        m_pTitle->show(plat::SW_HIDE);
        m_pTitle->move(view->m_title.m_rcItem, false);
        if (view->m_title.m_bVisible) m_pTitle->show(plat::SW_SHOWNA);
        // m_sCurTitle is filled by BeginNewView, so that has to run first.
        m_pTitle->SetTitle(view->m_sCurTitle);
        view->m_title.m_pWnd = m_pTitle.get();
    }
    if (m_pImageWnd && m_pImageWnd->exists()) {
        m_pImageWnd->show(plat::SW_HIDE);
        m_pImageWnd->move(view->m_videoImage.m_rcItem, false);
        if (view->m_videoImage.m_bVisible) m_pImageWnd->show(plat::SW_SHOWNA);
        view->m_videoImage.m_pWnd = m_pImageWnd.get();
    }
}

void CMainFrame::RepaintNewView(bool placeTV) {
    if (!exists()) return;
    // The view's windows draw into the new picture while it is being made.
    plat::Image* before = m_pOffscreen;
    // If nothing was painted the new picture is empty, and the windows keep drawing to the former
    // target.
    if (m_bNewViewPainted) m_pOffscreen = m_pNewViewPicture.get();
    invalidate();
    // update() paints at once. A paint left waiting would come after m_pOffscreen is set back
    // below and miss the new picture.
    update();
    if (m_pMenuWnd && m_pMenuWnd->exists() && m_pMenuWnd->isVisible()) {
        m_pMenuWnd->invalidate();
        m_pMenuWnd->update();
    }
    if (m_pTitle && m_pTitle->exists()) {
        m_pTitle->invalidate();
        m_pTitle->update();
    }
    for (auto& d : m_arDetails) {
        if (!d || !d->exists()) continue;
        _CBasicPanelStyle* panel = d->Panel();
        if (panel && panel->m_bVisible && !panel->m_bAutoHide) d->show(plat::SW_SHOWNA);
        d->invalidate();
        d->update();
    }
    if (m_pImageWnd && m_pImageWnd->exists()) {
        m_pImageWnd->invalidate();
        m_pImageWnd->update();
    }
    // Set back before FinishViewSetup frees the new picture, or the frame would keep a pointer to
    // freed memory.
    m_pOffscreen = before;
    if (placeTV && m_pTVView && m_pTVView->IsVisible() && m_pCurrentView)
        if (plat::Window* tv = plat::Window::fromHandle(m_pTVView->m_hWnd)) {
            const plat::Point corner = windowRect().topLeft();
            const plat::Point c = clientToScreen({0, 0});
            tv->move(m_pCurrentView->m_tvPanel.m_rcItem.offset(c.x - corner.x, c.y - corner.y), true);
            tv->invalidate();
            tv->update();
        }
}

void CMainFrame::FinishViewSetup() {
    if (m_pNewViewPicture) {
        if (m_bNewViewPainted) {
            const plat::Rect rc(0, 0, m_pNewViewPicture->width(), m_pNewViewPicture->height());
            // A picture of equal size is kept, so the new view is drawn in over the old one; after
            // a change of size it starts from a fresh image.
            if (m_screen.isNull() || m_screen.size() != m_pNewViewPicture->size()) {
                m_screen = plat::Image(m_pNewViewPicture->width(), m_pNewViewPicture->height());
            }
            {
                plat::Canvas dest(m_screen);
                FadeView(dest, *m_pNewViewPicture, rc);
            }
            if (exists()) {
                invalidate();
                update();
            }
        } else {
            // Nothing painted (a quiet build): the frame composes its view when it paints.
            m_screen = plat::Image();
            if (exists()) invalidate();
        }
    }
    m_pNewViewPicture.reset();
    KillPanelTimers();
}

// Called from the set-ups' catch blocks. Steps already taken, such as a history record or a new
// list window, are not undone; the half-made picture is dropped and the focus goes to the menu or
// the frame, so keys still arrive.
void CMainFrame::AbandonViewSetup(const char* setup, const std::exception& e) {
    LogMessage(plat::strprintf("The %s set-up ended: %s", setup, e.what()));
    m_pNewViewPicture.reset();
    m_bNewViewPainted = false;
    if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->setFocus();
    else if (exists()) setFocus();
}

// --- the list views ------------------------------------------------------------------------------

bool CMainFrame::ListViewProvider(int viewId, CDataProvider*& provider) {
    // The result says whether the id is a list view, not whether a provider exists: a known id can
    // return true with provider null. For other ids provider is left as it came in. The pointer is
    // borrowed from the frame's member.
    switch (viewId) {
    case 8: provider = m_pRecListProvider.get(); return true;
    case 9: provider = m_pShedListProvider.get(); return true;
    case 10: case 11: case 12: provider = m_pMoviesProvider.get(); return true;
    case 13: case 14: case 15: case 16: case 17: case 18: case 19: provider = m_pMusicProvider.get(); return true;
    case 20: provider = m_pPhotoProvider.get(); return true;
    case 23: provider = m_pFilesProvider.get(); return true;
    case 24: provider = m_pWebProvider.get(); return true;
    case 25: provider = m_pCtrlProvider.get(); return true;
    case 26: provider = m_pSetsProvider.get(); return true;
    case 29: case 30: provider = m_pRadioProvider.get(); return true;
    case 31: case 32: provider = m_pVideoProvider.get(); return true;
    default: return false;
    }
}

void CMainFrame::InitListView(int viewId, std::string_view viewTextIn, CDataProvider* provider) {
    const std::string viewText(viewTextIn);
    try {
        // 1. These views say so when the design lacks them, before anything changes.
        const bool checked = (viewId >= 10 && viewId <= 19) || (viewId >= 24 && viewId <= 26) ||
                             (viewId >= 29 && viewId <= 32);
        // Done before history and windows change, so the old page stays up. Among
        // ListViewProvider's ids, 8, 9, 20 and 23 are not checked here.
        if (checked && !FindView(viewText)) {
            PopMessage("@Cannot find the view in current design !", 0);
            if (viewId == 26) InitMainView();
            return;
        }
        // 3.
        const CViewHistRec* back = BackRecord();
        const int menuSel = back ? back->m_nMenuSel : 0, menuTop = back ? back->m_nMenuTop : 0;
        // 4, 5.
        m_nViewId = viewId;
        StopImageLoading();
        // 6.
        if (!m_bGoingBack) m_arViewHistory.push_back(NewHistRec(viewId));
        // 7.
        NewListWindow(provider, viewId, back);
        // 8.
        if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
        // 9.
        _CViewPanel* view = FindView(viewText);
        LogMessage(plat::strprintf("View %d %s", viewId, viewText.c_str()));
        if (!view) return;
        m_pCurrentView = view;
        // 10-19.
        OpenViewWindows(view, menuSel, menuTop);
        PlaceListWindow(view);
        // 20-22.
        PlaceTitleWindows(view);
        PlaceVideoArea(-1);
        if (m_pTVView) view->m_tvPanel.m_pWnd = plat::Window::fromHandle(m_pTVView->m_hWnd);
        RepaintNewView(true);
        // 23.
        FinishViewSetup();
        // 24.
        if (provider) provider->InitData();
        // The fade is over before InitData runs, so a slow provider does not hold the page back.
        // The count is taken after loading: a list with entries gets the focus, an empty one
        // leaves it to the menu.
        if (provider && provider->GetDataCount(-1) > 0 && m_pViewList && m_pViewList->exists())
            m_pViewList->setFocus();
        else if (m_pMenuWnd && m_pMenuWnd->exists())
            m_pMenuWnd->setFocus();
        // 25.
        KillPanelTimers();
    } catch (const std::exception& e) {
        AbandonViewSetup("list view", e);
    }
}

// --- a window as a view -----------------------------------------------------------------------

void CMainFrame::InitWindowPanelView(int key, bool bShow) {
    // key picks two things: the first entry with it in m_arWndPanelMaps, which gives the window
    // and the view id, and the command word with the same id, which names the design view.
    try {
        const CViewHistRec* back = BackRecord();
        const int menuSel = back ? back->m_nMenuSel : 0, menuTop = back ? back->m_nMenuTop : 0;
        CWndPanelMap* entry = nullptr;
        for (CWndPanelMap& e : m_arWndPanelMaps) {
            if (e.m_nKey == 110) e.m_pWnd = m_pEPGView;  // the guide grid, whoever made it
            if (e.m_nKey == key && !entry) entry = &e;
        }
        if (!entry) return;
        if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
        m_pCurrentView = nullptr;
        // The record holds the view this one replaces; the entry's view id is set below.
        if (!m_bGoingBack) m_arViewHistory.push_back(NewHistRec(m_nViewId));
        DeleteListWindow();
        for (auto* slot : {&m_pMoviesProvider, &m_pVideoProvider, &m_pFilesProvider, &m_pCtrlProvider, &m_pTVProvider,
                           &m_pSetsProvider})
            slot->reset();
        m_pRecListProvider.reset();
        m_pShedListProvider.reset();
        m_pCurProvider = nullptr;
        // The design view of the key's command word; the last such word of the table decides.
        _CViewPanel* view = nullptr;
        for (const CCommandWord& c : CommandWords())
            if (c.id == key) view = FindView(std::string(c.word));
        LogMessage(plat::strprintf("Window view %d", key));
        if (!view) return;
        m_pCurrentView = view;
        BeginNewView(view, true);
        if (exists() && !isVisible()) show(plat::SW_SHOW);
        m_nViewId = entry->m_nViewId;
        CreateInfoWindows(view);
        // The windows of other entries make way, but an entry may name the frame itself, which
        // must not be destroyed.
        for (CWndPanelMap& e : m_arWndPanelMaps)
            if (&e != entry && e.m_pWnd && e.m_pWnd != this && e.m_pWnd->exists()) e.m_pWnd->destroy();
        _CBasicPanelStyle& lp = At(view->m_mainPanels, view->m_nMainPanel, "list panel");
        plat::Window* wnd = entry->m_pWnd;
        if (wnd && wnd->exists()) {
            wnd->enable(true);
            if (bShow) wnd->show(plat::SW_SHOW);
        } else if (entry->m_nKey == 110 && exists()) {
            // The guide grid in the list panel; over live TV it is the TV view's child, live
            // TV fills the screen and the grid leaves 40 pixels of it on each side.
            if (!m_pEPGView) {
                // m_pOwnEPGView owns the grid if the frame makes it; m_pEPGView is the pointer
                // used elsewhere and may name a grid made by others.
                m_pOwnEPGView = std::make_unique<CEPGView>(this);
                m_pEPGView = m_pOwnEPGView.get();
            }
            // Cleared first, so a grid opened without live TV does not keep the draw list of an
            // earlier TV view.
            m_pEPGView->m_pOsdList = nullptr;
            plat::Rect rc = lp.m_rcItem;
            plat::WindowHandle parent = handle();
            if (m_pTVView && m_pTVView->HasWindow()) {
                m_pTVView->m_bFullScreen = true;
                if (entry->m_nViewId == 2) {
                    rc.left += 40;
                    rc.right -= 40;
                }
                parent = m_pTVView->m_hWnd;
                m_pEPGView->m_pOsdList = m_pTVView->m_pDrawList.get();
            }
            plat::CreateParams cp;
            cp.className = "CEPGView";
            cp.classStyle = plat::CS_DBLCLKS;
            cp.style = plat::WS_CHILD;
            cp.rect = rc;
            cp.parent = parent;
            if (m_pEPGView->Create(cp)) {
                m_pEPGView->setCursorShape(plat::CursorShape::Arrow);
                if (bShow) m_pEPGView->show(plat::SW_SHOW);
                BringToTop(m_pEPGView);
            }
            entry->m_pWnd = wnd = m_pEPGView;
        }
        BuildMainMenu(view, nullptr, true, true, menuSel, menuTop);
        CreateViewMenus(view);
        if (wnd && wnd != this && wnd->exists()) {
            wnd->move(lp.m_rcItem, false);
            lp.m_pWnd = wnd;
        }
        PlaceTitleWindows(view);
        PlaceVideoArea(-1);
        if (wnd && wnd->exists()) wnd->setFocus();
        RepaintNewView(true);
        FinishViewSetup();
        KillPanelTimers();
    } catch (const std::exception& e) {
        AbandonViewSetup("window view", e);
    }
}

// --- the video area -------------------------------------------------------------------------------

void CMainFrame::PlaceVideoArea(int nViewId) {
    // Three owners compete for the TV panel's place: the TV view, taken if neither the music view
    // nor the holder has a window, then the music view, then the video holder. nViewId concerns
    // the TV view alone: -1 accepts any view, another value must equal m_nViewId.
    _CViewPanel* view = m_pCurrentView;
    if (!view || !exists()) return;
    const plat::Point corner = windowRect().topLeft();
    const plat::Point c = clientToScreen({0, 0});
    const plat::Rect area = view->m_tvPanel.m_bVisible ? view->m_tvPanel.m_rcItem : plat::Rect{};
    // area counts from the client origin, the result from the window's corner. With the client
    // origin 8 right of and 30 below that corner, a panel at (20, 10) goes to (28, 40).
    const plat::Rect onScreen = area.isEmpty() ? plat::Rect{} : area.offset(c.x - corner.x, c.y - corner.y);
    const bool nowPlaying = m_pMusicView && m_pMusicView->HasWindow();
    const bool holder = m_pVideoHolder && m_pVideoHolder->exists();
    if (m_pTVView && (m_pTVView->HasWindow() || view->m_bShowsTV) && !nowPlaying && !holder &&
        (nViewId == -1 || nViewId == m_nViewId)) {
        if (!m_pTVView->HasWindow()) m_pTVView->CreateWnd(handle(), onScreen);
        else if (m_pTVView->m_bHasTVControl) m_pTVView->ShowVideo(true);
        m_pTVView->m_bFullView = false;
        m_pTVView->m_bFullScreen = false;
        if (plat::Window* tv = plat::Window::fromHandle(m_pTVView->m_hWnd)) {
            tv->show(plat::SW_SHOWNA);
            tv->move(onScreen, true);
        }
        return;
    }
    if (nowPlaying) {
        // With neither file nor station the music window is left where it is, and the holder is
        // not placed either.
        if (m_pMusicView->m_sCurFile.empty() && m_pMusicView->m_sCurStation.empty()) return;
        if (plat::Window* np = plat::Window::fromHandle(m_pMusicView->m_hWnd)) {
            np->move(onScreen, true);
            if (isVisible()) np->show(plat::SW_SHOWNA);
        }
        return;
    }
    if (holder) {
        // The holder gets the panel's client coordinates, without the shift; the player's window
        // is then raised above it.
        m_pVideoHolder->SetPosition(area);
        m_pVideoHolder->show(plat::SW_SHOWNA);
        BringToTop(plat::Window::fromHandle(GetPlayerWindow()));
    }
}

// --- the main view --------------------------------------------------------------------------------

void CMainFrame::InitMainView(bool quiet) {
    // quiet builds the view without painting its own picture, placing the video area or moving the
    // TV window in the repaint. The windows and the history are set up as usual.
    try {
        // 1.
        m_hFocusPopup = plat::kNoWindow;
        StopImageLoading();
        // 2.
        int menuSel = 0, menuTop = 0;
        if (const CViewHistRec* back = BackRecord()) {
            menuSel = back->m_nMenuSel;
            menuTop = back->m_nMenuTop;
        }
        // 3. Music and internet radio may go on playing: their providers stay.
        for (auto* slot : {&m_pPhotoProvider, &m_pMoviesProvider, &m_pVideoProvider, &m_pFilesProvider,
                           &m_pCtrlProvider, &m_pTVProvider, &m_pSetsProvider, &m_pEPGProvider, &m_pTVGallery,
                           &m_pGenProvider})
            slot->reset();
        m_pWebProvider.reset();
        m_pCurProvider = nullptr;
        // The old list window lives on until step 5, and a paint during BeginNewView must not
        // reach a provider that was just freed.
        if (m_pViewList) m_pViewList->m_pProvider = nullptr;
        // 4.
        if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
        _CViewPanel* view = FindView("_mainview_");
        if (!view) return;
        m_pCurrentView = view;
        BeginNewView(view, !quiet);
        // 5.
        DeleteListWindow();
        for (auto* slot : {&m_pRecListProvider, &m_pShedListProvider}) slot->reset();
        ReleaseGenSelRec();
        m_nViewId = 0;
        // 6.
        if (!m_bGoingBack) m_arViewHistory.push_back(NewHistRec(0));
        // 7.
        CreateInfoWindows(view);
        if (m_pEPGView && m_pEPGView->exists()) {
            m_pEPGView->show(plat::SW_HIDE);
            m_pEPGView->destroy();
        }
        // 8. The command menu's lines, all of them; else the view's own, filtered.
        const bool command = !m_CmdMenu.m_lines.empty();
        BuildMainMenu(view, command ? &m_CmdMenu : nullptr, !command, true, menuSel, menuTop);
        // BuildMainMenu has clamped the selection by now; with no lines there is no window and no
        // style command to apply.
        if (m_pMenuWnd) {
            // The selected line's style command is its "onset" text.
            if (_CMenuLine* selected = m_pMenuWnd->SelectedLine())
                m_pMenuWnd->ApplyStyleCommand(selected->m_sOnSet, m_pMenuWnd->m_nSel);
        }
        // 9.
        CreateViewMenus(view);
        PlaceTitleWindows(view);
        if (!quiet) PlaceVideoArea(-1);
        RepaintNewView(!quiet);
        if (m_pVideoHolder && m_pVideoHolder->exists()) {
            m_pVideoHolder->SetPosition(view->m_tvPanel.m_rcItem);
            m_pVideoHolder->show(plat::SW_SHOWNA);
            BringToTop(plat::Window::fromHandle(GetPlayerWindow()));
        }
        // 10.
        if (m_pMenuWnd && m_pMenuWnd->exists()) {
            // The menu's waiting paint is finished before a sub-menu may open.
            m_pMenuWnd->update();
            m_pMenuWnd->setFocus();
            m_pMenuWnd->AutoOpenSubMenu();
        } else if (m_pTVView && m_pTVView->HasWindow()) {
            if (plat::Window* tv = plat::Window::fromHandle(m_pTVView->m_hWnd)) tv->setFocus();
        }
        // Unlike RepaintNewView this ignores m_bAutoHide: an auto-hiding first panel is still
        // shown on the main view.
        if (!view->m_details.empty() && view->m_details[0].m_bVisible && !m_arDetails.empty() &&
            m_arDetails[0]->exists())
            m_arDetails[0]->show(plat::SW_SHOWNA);
        // 11. The main view shows a live preview.
        if (m_pTVView && m_pTVView->IsVisible() && !m_pTVView->m_bHasTVControl) {
            // OpenTV's result becomes the flag, so a failed opening is tried again the next time
            // the main view is built with the TV view visible.
            m_pTVView->m_bHasTVControl = m_pTVView->OpenTV(m_nViewCapIndex, -1);
            m_pTVView->StartTV(false);
            // Shown without activation, so that the focus given in step 10 stays with the menu.
            plat::showWindow(m_pTVView->m_hWnd, plat::SW_SHOWNOACTIVATE);
            PlaceVideoArea(-1);
        }
        LogMessage("Main view");
        // 12.
        FinishViewSetup();
    } catch (const std::exception& e) {
        AbandonViewSetup("main view", e);
    }
}
