// The web places, home-control and general settings list views: the plainest form of the
// set-up, with the design view looked for first.
#include <exception>

#include "app/details.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "plat/base/text.h"
#include "shelltv/epgview.h"
#include "shelltv/tvproviders.h"
#include "providers/ctrldata.h"
#include "skin/htpcmenu.h"

// Opens a list view around a given provider: it records the view in the history, makes the list
// window, lays out the design's panels, loads the data and settles the focus. The three Init
// methods below check that the design has the view, create their provider on first use and come
// here. The provider must outlive the list window, which is why the frame's members own it. The
// history entry and list window come before the view lookup, so callers check the view first.
// Exceptions end in AbandonViewSetup.
void CMainFrame::InitPlainListView(int viewId, const char* viewText, CDataProvider* provider, bool closeGrid) {
    try {
        const CViewHistRec* back = BackRecord();
        // Copied as plain numbers before the history grows, so that BuildMainMenu further down
        // does not rely on the pointer.
        const int menuSel = back ? back->m_nMenuSel : 0, menuTop = back ? back->m_nMenuTop : 0;
        m_nViewId = viewId;
        StopImageLoading();
        // Going back returns to a view that is already recorded; adding it again would make the
        // history grow with each step back.
        if (!m_bGoingBack) m_arViewHistory.push_back(NewHistRec(viewId));
        NewListWindow(provider, viewId, BackRecord());
        if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
        _CViewPanel* view = FindView(viewText);
        LogMessage(plat::strprintf("View %d %s", viewId, viewText));
        if (!view) return;
        m_pCurrentView = view;
        BeginNewView(view, true);
        // The frame comes into view whether or not it was visible.
        if (exists() && !isVisible()) show(plat::SW_SHOW);
        // Only the web places ask for this; the other two callers leave the programme grid alone.
        if (closeGrid && m_pEPGView && m_pEPGView->exists()) {
            m_pEPGView->show(plat::SW_HIDE);
            m_pEPGView->destroy();
        }
        CreateInfoWindows(view);
        ShowListWindow(view);
        BuildMainMenu(view, nullptr, true, true, menuSel, menuTop);
        CreateViewMenus(view);
        PlaceListWindow(view);
        if (m_pViewList && m_pViewList->exists()) m_pViewList->setFocus();
        PlaceTitleWindows(view);
        PlaceVideoArea(-1);
        // Ties this view's TV panel to the live TV window. The pointer is looked up from the
        // handle each time, since the window may have changed since the view was last open.
        if (m_pTVView) view->m_tvPanel.m_pWnd = plat::Window::fromHandle(m_pTVView->m_hWnd);
        RepaintNewView(true);
        // The list is loaded again each time the view opens.
        provider->InitData();
        if (m_pViewList && m_pViewList->exists()) {
            // Brings the list to the front without activating it and repaints it at once, so the
            // rows just loaded are visible before the focus is settled.
            m_pViewList->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0,
                                      plat::SWP_NOSIZE | plat::SWP_NOMOVE | plat::SWP_NOACTIVATE);
            m_pViewList->invalidate();
            m_pViewList->update();
        }
        // The focus goes to the list only if it has rows. An empty list passes it to the menu, and
        // without a menu window it goes to the first details window.
        if (m_pViewList && m_pViewList->exists() && provider->GetDataCount(-1) != 0) {
            m_pViewList->setFocus();
        } else if (m_pMenuWnd && m_pMenuWnd->exists()) {
            m_pMenuWnd->update();
            m_pMenuWnd->setFocus();
        } else if (!m_arDetails.empty() && m_arDetails.front() && m_arDetails.front()->exists()) {
            m_arDetails.front()->setFocus();
        }
        FinishViewSetup();
        // Repainted last, after the new panels have been drawn around it.
        if (m_pTVView && m_pTVView->IsVisible())
            if (plat::Window* tv = plat::Window::fromHandle(m_pTVView->m_hWnd)) {
                tv->invalidate();
                tv->update();
            }
    } catch (const std::exception& e) {
        AbandonViewSetup("list view", e);
    }
}

void CMainFrame::InitWebPlacesView() {
    // Checked before anything changes, so a design without the view leaves the current one as it
    // was.
    if (!FindView("_web_places_")) {
        PopMessage("@Cannot find the view in current design !", 0);
        return;
    }
    if (!m_pWebProvider) m_pWebProvider = std::make_unique<CWebProvider>();
    InitPlainListView(24, "_web_places_", m_pWebProvider.get(), true);
}

void CMainFrame::InitControlsView() {
    if (!FindView("_controls_")) {
        PopMessage("@Cannot find the view in current design !", 0);
        return;
    }
    // Made on the first visit and kept, so later visits reuse the object and just load its data
    // again.
    if (!m_pCtrlProvider) m_pCtrlProvider = std::make_unique<CCtrlDataProvider>(this);
    InitPlainListView(25, "_controls_", m_pCtrlProvider.get(), false);
}

void CMainFrame::InitSettingsView() {
    if (!FindView("_gensettings_")) {
        PopMessage("@Cannot find the view in current design !", 0);
        // Unlike the other two views, a missing settings view leads to the main view and not back
        // to the current one.
        InitMainView();
        return;
    }
    if (!m_pSetsProvider) m_pSetsProvider = std::make_unique<CSetsDataProvider>(this);
    InitPlainListView(26, "_gensettings_", m_pSetsProvider.get(), false);
}
