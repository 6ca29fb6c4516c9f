// The views the frame's commands open. Each set-up enters its view here: the view id, the
// design view of its id text and the history record; the view set-ups build the rest.
#include <span>

#include "app/mainframe.h"
#include "plat/base/text.h"
#include "plat/com/variant.h"

void CMainFrame::EnterView(int viewId, std::string_view viewText, _CMenuStyle* subMenu) {
    // The list views the design has run the common set-up with their provider slot's
    // provider; the views' own set-ups check for a missing design view.
    if (CDataProvider* provider = nullptr; ListViewProvider(viewId, provider) && FindView(viewText)) {
        InitListView(viewId, viewText, provider);
        return;
    }
    m_nViewId = viewId;
    if (_CViewPanel* view = viewText.empty() ? nullptr : FindView(std::string(viewText))) m_pCurrentView = view;
    if (!m_bGoingBack) {
        CViewHistRec rec = NewHistRec(viewId);
        rec.m_pSubMenu = subMenu;
        m_arViewHistory.push_back(rec);
    }
    if (exists()) invalidate();
    LogMessage(plat::strprintf("View %d %.*s", viewId, static_cast<int>(viewText.size()), viewText.data()));
}




void CMainFrame::StopNowPlaying() {
    if (m_pMusicView && m_pMusicView->HasWindow()) {
        if (plat::Window* w = plat::Window::fromHandle(m_pMusicView->m_hWnd)) w->destroy();
        m_pMusicView->m_hWnd = plat::kNoWindow;
        m_pMusicView->m_sCurFile.clear();
        m_pMusicView->m_sCurStation.clear();
    }
    // The TV view kept in the background gets its picture back where the view shows the TV
    // preview.
    if (m_pTVView && m_pTVView->HasWindow() && m_pTVView->m_bHasTVControl && m_pCurrentView &&
        m_pCurrentView->m_bShowsTV) {
        m_pTVView->ShowVideo(true);
        plat::showWindow(m_pTVView->m_hWnd, plat::SW_SHOWNOACTIVATE);
    }
}

void CMainFrame::PlayMusicFile(const std::string& file) {
    if (!m_musicPlayer) return;
    plat::Variant args[2] = {plat::Variant(int32_t(0)), plat::Variant(file)};
    plat::Variant result;
    m_musicPlayer->invoke(6, plat::InvokeKind::Method, std::span<plat::Variant>(args, 2), &result);
}
