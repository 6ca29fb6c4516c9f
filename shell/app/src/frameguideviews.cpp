// The guide's views: the guide grid placed by the window-panel form of the set-up and the
// guide's list sub-views (details, airings, search, selection), with the grid's place
// carried through the view history; and the recorded and scheduled TV lists.
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/details.h"
#include "app/mainframe.h"
#include "app/tvcon.h"
#include "app/titlewnd.h"
#include "app/viewsetup.h"
#include "plat/base/text.h"
#include "plat/xml/dom.h"
#include "shelltv/epgview.h"
#include "shelltv/tvproviders.h"
#include "skin/htpcmenu.h"
#include "tv/TunerSettings.h"

namespace {

// Builds the guide grid, its four sub-views and the two TV lists by switching state the frame
// shares between views: the view id, current view, provider, list window and menus. InitGuideView
// sends a non-empty word to InitGuideSubView; otherwise it fills the grid's channel and start time
// and runs the window-panel set-up. Going forward to a sub-view saves the grid's place at the end
// of m_arViewHistory, and coming back to the grid reads it from there. The recorded and scheduled
// lists share BeginTVListView for the first half of their set-up, then place their windows and
// finish by themselves.
struct CSubView {
    std::string_view word;
    int viewId;
};
// The word is also the name FindView looks the panel up by, so a new row needs a view of that name
// in the design. Id 0 must stay unused here, since it means "not found" below.
constexpr CSubView kSubViews[] = {
    {"_guide_details_", 3}, {"_guide_airings_", 4}, {"_guide_search_", 5}, {"_guide_select_", 6}};

// The zero position and size are ignored because of the flags: just the stacking order changes,
// and the focus stays where it is.
void BringUp(plat::Window* w) {
    if (w && w->exists())
        w->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOMOVE | plat::SWP_NOACTIVATE);
}

// The grid's place as a history record stores it.
CViewHistRec GridRecord(const CEPGView& g) {
    // The record's general fields are borrowed for the grid, so RestorePositions must read back
    // the same ones. The 2 is the grid's view id.
    CViewHistRec r(2);
    r.m_nListColumn = g.m_nCurCol;
    r.m_nListRow = g.m_nCurRow;
    r.m_nListTop = g.m_nTopRow;
    r.m_nValue1 = g.m_nCurGuideChannel;
    r.m_nValue2 = g.m_nCurGuideProg;
    // The selection's coordinates travel as decimal text: an m_nSelX of 120 is stored as "120" and
    // atoi makes it 120 again.
    r.m_sText1 = plat::strprintf("%d", g.m_nSelX);
    r.m_sText2 = plat::strprintf("%d", g.m_nSelY);
    r.m_sText3 = g.m_sChannel;
    // InitGuideView takes a record with time 0 as one that holds no grid place.
    r.m_nTime = g.m_tStart;
    return r;
}

// Puts back the numbers GridRecord saved. The channel and start time are left to the caller, which
// sets them before any MoveTo.
void RestorePositions(CEPGView& g, const CViewHistRec& r) {
    g.m_nCurCol = r.m_nListColumn;
    g.m_nCurRow = r.m_nListRow;
    g.m_nTopRow = r.m_nListTop;
    g.m_nCurGuideChannel = r.m_nValue1;
    g.m_nCurGuideProg = r.m_nValue2;
    g.m_nSelX = std::atoi(r.m_sText1.c_str());
    g.m_nSelY = std::atoi(r.m_sText2.c_str());
}

// A copy of the guide's selected programme with its `tvindo` document.
std::unique_ptr<CChanProgDataEx> DetailsRecord(const CChanProgData& from) {
    return MakeGuideSelection(from.m_Channel, &from.m_Prog);
}

}  // namespace

// The grid object is made on first need and may exist long before its window does, so callers
// still test exists(). m_pOwnEPGView owns it; m_pEPGView is the plain pointer used elsewhere.
CEPGView& CMainFrame::GuideGrid() {
    if (!m_pEPGView) {
        m_pOwnEPGView = std::make_unique<CEPGView>(this);
        m_pEPGView = m_pOwnEPGView.get();
    }
    return *m_pEPGView;
}

// A null channelKey gives an empty key and a null startTime means now. When going back, the last
// history record overrides both, once before the set-up and once after it.
void CMainFrame::InitGuideView(const std::string* channelKey, const int64_t* startTime, std::string_view word,
                               int unused) {
    (void)unused;
    try {
        // 1. A TV-link client loads the server's guide first, when the user wants it.
        if (m_pTVView && m_pTVView->m_pSettings && m_pTVView->m_pSettings->m_bStartInClientMode &&
            !m_pTVView->m_bServerGuideLoaded) {
            if (PopMessage("@Do you want to download from Server now ?", 4) != 1 || !m_pTVView->ConnectTVLink())
                return;
        }
        if (!word.empty()) {
            InitGuideSubView(word);
            return;
        }
        // 3. The grid.
        StopImageLoading();
        CEPGView& grid = GuideGrid();
        // Read before the set-up below, while m_nViewId still has the value it had on entry.
        grid.m_nFromView = m_nViewId;
        grid.m_sChannel = channelKey ? *channelKey : std::string();
        grid.m_tStart = startTime ? *startTime : GuideNow();
        // Read once, so that the steps before and after the set-up follow the same answer.
        const bool back = m_bGoingBack;
        if (back && !m_arViewHistory.empty()) {
            const CViewHistRec& r = m_arViewHistory.back();
            if (r.m_nTime != 0) {
                RestorePositions(grid, r);
                grid.m_sChannel = r.m_sText3;
                grid.m_tStart = r.m_nTime;
            }
        }
        if (grid.exists()) {
            // With no channel asked for, a grid that already has its window opens at the channel
            // the TV view is on, provided the current view's TV panel is visible.
            std::string key = grid.m_sChannel;
            if (key.empty() && m_pCurrentView && m_pCurrentView->m_tvPanel.m_bVisible && m_pTVView &&
                m_pTVView->HasWindow())
                key = m_pTVView->m_sCurChannelKey;
            grid.MoveTo(key, grid.m_tStart);
        }
        InitWindowPanelView(110, !back);
        // A forward entry is complete here; what follows just puts a saved place back.
        if (!back) return;
        if (!m_arViewHistory.empty()) {
            // A copy this time, so the values hold even if the history changes during the calls
            // below.
            const CViewHistRec r = m_arViewHistory.back();
            if (r.m_nTime != 0) {
                grid.m_sChannel = r.m_sText3;
                grid.m_tStart = r.m_nTime;
                // Guide times are instants: the saved one is taken as it stands.
                if (!grid.m_sFilterValue.empty()) grid.MoveTo(grid.m_sChannel, grid.m_tStart);
                // Comes after MoveTo, so the saved row, column and selection are what stand at the
                // end.
                RestorePositions(grid, r);
                grid.m_bFollowNow = false;  // the paint selects by the restored place
            }
        }
        if (grid.exists()) {
            grid.show(plat::SW_SHOW);
            grid.invalidate();
            grid.update();
        }
    } catch (const std::exception& e) {
        AbandonViewSetup("guide", e);
    }
}

// Runs inside InitGuideView's try block, so an exception from a step here ends in
// AbandonViewSetup. The steps go from saving the grid's place, through dropping the old windows
// and building the new ones, to painting and choosing the focus.
void CMainFrame::InitGuideSubView(std::string_view word) {
    // 2.1
    if (!m_bGoingBack && m_nViewId == 2 && m_pEPGView) {
        // Saved while the grid's fields still describe what the user sees, and just when leaving
        // the grid itself going forward. The record goes on twice, so the grid's place is still at
        // the end after one is taken off.
        const CViewHistRec r = GridRecord(*m_pEPGView);
        m_arViewHistory.push_back(r);
        m_arViewHistory.push_back(r);
    }
    // 2.2
    for (auto* slot : {&m_pMoviesProvider, &m_pVideoProvider, &m_pFilesProvider, &m_pCtrlProvider, &m_pTVProvider,
                       &m_pSetsProvider, &m_pRecListProvider, &m_pShedListProvider, &m_pPhotoProvider, &m_pTVGallery})
        slot->reset();
    // 2.3
    int viewId = 0;
    for (const CSubView& s : kSubViews)
        if (s.word == word) viewId = s.viewId;
    // An unknown word stops here, before the view id, current view or windows change.
    if (viewId == 0) return;
    m_nViewId = viewId;
    // The guide's provider is not among those released above, so the sub-views go on sharing one.
    if (!m_pEPGProvider) m_pEPGProvider = std::make_unique<CEPGDataProvider>(this);
    CDataProvider* provider = m_pEPGProvider.get();
    m_pCurProvider = provider;
    // 2.4
    if (m_pEPGView && m_pEPGView->exists()) {
        // The window goes but the grid object stays, and GuideGrid hands the same one out again.
        m_pEPGView->show(plat::SW_HIDE);
        m_pEPGView->destroy();
    }
    if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
    _CViewPanel* view = FindView(std::string(word));
    // Logged before the null test, so a design without this view still leaves a trace. The length
    // is passed because a string_view need not end in a zero.
    LogMessage(plat::strprintf("View %d %.*s", viewId, static_cast<int>(word.size()), word.data()));
    if (!view) return;
    m_pCurrentView = view;
    const CViewHistRec* back = BackRecord();
    BeginNewView(view, true);
    DeleteListWindow();
    CreateInfoWindows(view);
    // 2.5
    if (viewId != 3) provider->InitData();
    NewListWindow(provider, viewId, back);
    ShowListWindow(view);
    // 2.6
    std::unique_ptr<CChanProgDataEx> second;
    if (viewId == 3 && m_pSelectedRecord) {
        // Built in a variable of its own because its source is the very record that the next
        // assignment frees.
        std::unique_ptr<CChanProgDataEx> first = DetailsRecord(*m_pSelectedRecord);
        m_pSelectedRecord = std::move(first);
        // The event gets a plain pointer to the stored record. The copy taken just after replaces
        // that record in 2.9, so the pointer must not be kept beyond that.
        TVView().FireTVEvent(112, m_pSelectedRecord.get());
        second = DetailsRecord(*m_pSelectedRecord);
    }
    // 2.7 A line whose pick list has no current state is left out.
    BuildChosenMenu(
        view,
        [this](const _CMenuLine& line, std::string& text, std::string& cmd) {
            if (line.m_pPickList && GetStateCommand(line.m_pPickList->m_sFunction).empty()) return false;
            text = line.m_sText;
            cmd = line.m_sFunction;
            return true;
        },
        back ? back->m_nMenuSel : 0, back ? back->m_nMenuTop : 0);
    // 2.8
    CreateViewMenus(view);
    PlaceTitleWindows(view);
    PlaceVideoArea(2);
    // The panel just refers to the TV window and does not own it.
    if (m_pTVView) view->m_tvPanel.m_pWnd = plat::Window::fromHandle(m_pTVView->m_hWnd);
    // 2.9
    if (viewId == 3) {
        if (second) m_pSelectedRecord = std::move(second);
    } else if (m_pViewList && m_pViewList->exists()) {
        // at() throws for a panel index out of range. A negative one turns into a huge number in
        // the cast and throws too.
        _CBasicPanelStyle& lp = view->m_mainPanels.at(static_cast<size_t>(view->m_nMainPanel));
        BringUp(m_pViewList.get());
        m_pViewList->invalidate();
        m_pViewList->move(lp.m_rcItem, false);
        m_pViewList->show(plat::SW_SHOW);
        lp.m_pWnd = m_pViewList.get();
    }
    // 2.10
    if (viewId == 5) provider->OnCommand("_guide_search_now_", -1);
    // 2.11
    RepaintNewView(true);
    // 2.12
    if (viewId != 5) {
        // Details, or a list without rows, give the focus to the menu; a list with rows takes it
        // itself. View 5 is left out, so the focus stays where its search command put it.
        if ((viewId == 3 || provider->GetDataCount(-1) == 0) && m_pMenuWnd && m_pMenuWnd->exists())
            m_pMenuWnd->setFocus();
        else if (viewId != 3 && provider->GetDataCount(-1) != 0 && m_pViewList && m_pViewList->exists())
            m_pViewList->setFocus();
    }
    // 2.13
    FinishViewSetup();
}

// --- recorded and scheduled TV ---------------------------------------------------------------

void CMainFrame::InitRecordedTVView() {
    try {
        // InitGuideSubView releases this provider, so it may have to be made again on a later
        // visit.
        if (!m_pRecListProvider) m_pRecListProvider = std::make_unique<CRecListDataProvider>();
        CDataProvider* provider = m_pRecListProvider.get();
        _CViewPanel* view = BeginTVListView(8, "_recordedtv_", provider);
        if (!view) return;
        PlaceListWindow(view);
        PlaceTitleWindows(view);
        PlaceVideoArea(-1);
        if (m_pTVView) view->m_tvPanel.m_pWnd = plat::Window::fromHandle(m_pTVView->m_hWnd);
        RepaintNewView(true);
        FinishViewSetup();
        // The recordings are looked for again each time, behind the wait popup.
        OpenWait("Loading...", false);
        provider->InitData();
        CloseWait();
        // The focus can be chosen only now, because the row count is not known until InitData has
        // run.
        if (provider->GetDataCount(-1) > 0 && m_pViewList && m_pViewList->exists()) {
            m_pViewList->setFocus();
        } else if (m_pMenuWnd && m_pMenuWnd->exists()) {
            m_pMenuWnd->update();
            m_pMenuWnd->setFocus();
        }
        KillPanelTimers();
    } catch (const std::exception& e) {
        AbandonViewSetup("recorded TV", e);
    }
}

void CMainFrame::InitScheduledView() {
    try {
        if (!m_pShedListProvider) m_pShedListProvider = std::make_unique<CShedListDataProvider>();
        // The page's requests and notices go on the TV view's link.
        if (auto* shed = dynamic_cast<CShedListDataProvider*>(m_pShedListProvider.get()); shed && m_pTVView)
            shed->m_pLink = &m_pTVView->Link();
        CDataProvider* provider = m_pShedListProvider.get();
        // Rows put the focus on the list, no rows on the menu. It is called after the repaint and
        // overrides the earlier setFocus on the list.
        auto focusByRows = [&] {
            if (provider->GetDataCount(-1) > 0 && m_pViewList && m_pViewList->exists()) {
                m_pViewList->setFocus();
            } else if (m_pMenuWnd && m_pMenuWnd->exists()) {
                m_pMenuWnd->update();
                m_pMenuWnd->setFocus();
            }
        };
        // The last argument loads the rows before the list is shown, unlike the recorded list,
        // which loads after its view is up.
        _CViewPanel* view = BeginTVListView(9, "_scheduled_", provider, true);
        if (!view) return;
        PlaceListWindow(view);
        if (m_pViewList && m_pViewList->exists()) m_pViewList->setFocus();
        PlaceTitleWindows(view);
        PlaceVideoArea(9);
        if (m_pTVView) view->m_tvPanel.m_pWnd = plat::Window::fromHandle(m_pTVView->m_hWnd);
        RepaintNewView(m_nViewId == 9);
        focusByRows();
        FinishViewSetup();
        if (m_pTVView && m_pTVView->IsVisible())
            if (plat::Window* tv = plat::Window::fromHandle(m_pTVView->m_hWnd)) {
                tv->invalidate();
                tv->update();
            }
        if (m_pViewList && m_pViewList->exists()) m_pViewList->invalidate();
    } catch (const std::exception& e) {
        AbandonViewSetup("scheduled TV", e);
    }
}

// Does the steps both TV lists share, up to the menus. The caller still has to place the windows,
// repaint and call FinishViewSetup, and must stop on null, which means the design has no such
// view.
_CViewPanel* CMainFrame::BeginTVListView(int viewId, const char* viewText, CDataProvider* provider,
                                         bool loadEarly) {
    const CViewHistRec* back = BackRecord();
    // Copied out as numbers before the push below, which may move the history's records in memory.
    // The list window asks BackRecord again for the same reason.
    const int menuSel = back ? back->m_nMenuSel : 0, menuTop = back ? back->m_nMenuTop : 0;
    m_nViewId = viewId;
    StopImageLoading();
    // Going back adds no record; otherwise stepping back would make the history longer.
    if (!m_bGoingBack) m_arViewHistory.push_back(NewHistRec(viewId));
    NewListWindow(provider, viewId, BackRecord());
    if (m_pMenuWnd && m_pMenuWnd->exists()) m_pMenuWnd->show(plat::SW_HIDE);
    _CViewPanel* view = FindView(viewText);
    LogMessage(plat::strprintf("View %d %s", viewId, viewText));
    if (!view) return nullptr;
    m_pCurrentView = view;
    BeginNewView(view, true);
    if (m_pEPGView && m_pEPGView->exists()) {
        m_pEPGView->show(plat::SW_HIDE);
        m_pEPGView->destroy();
    }
    CreateInfoWindows(view);
    if (loadEarly) provider->InitData();
    ShowListWindow(view);
    BuildMainMenu(view, nullptr, true, true, menuSel, menuTop);
    CreateViewMenus(view);
    return view;
}

