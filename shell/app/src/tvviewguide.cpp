// The programme guide over the live TV picture: the guide grid in the upper middle of the
// video and the selected programme's information beneath it, as windows over the picture or,
// where windows cannot lie over the video, drawn into it through the view's composer.
#include <algorithm>
#include <memory>
#include <string>

#include "app/details.h"
#include "app/mainframe.h"
#include "app/osdcomposer.h"
#include "records/guidetime.h"
#include "shelltv/epgprovider.h"
#include "shelltv/epgview.h"

// What the view holds while the guide is over it.
class CTVGuideOver {
public:
    explicit CTVGuideOver(CMainFrame* frame) : m_pFrame(frame) {}
    // A guide still open when its view goes: the information window leaves the composer and
    // the frame first.
    ~CTVGuideOver() {
        if (m_pInfo && m_pInfo->exists()) m_pInfo->DestroyWindow();
        if (m_pFrame && m_pInfo && m_pFrame->m_pTVDetails == m_pInfo.get()) m_pFrame->m_pTVDetails = nullptr;
    }
    CTVGuideOver(const CTVGuideOver&) = delete;
    CTVGuideOver& operator=(const CTVGuideOver&) = delete;
    CMainFrame* m_pFrame;
    std::unique_ptr<CEPGView> m_pGrid;
    std::unique_ptr<CDetails> m_pInfo;
    std::unique_ptr<CDrawListRoad> m_pRoad;  // the information window's way into the composer
};

namespace {

// The frame's guide filter: its grid's while it has one, else its guide provider's.
void CopyGuideFilter(CMainFrame& f, CEPGView& grid) {
    if (f.m_pEPGView) {
        grid.m_sFilterType = f.m_pEPGView->m_sFilterType;
        grid.m_sFilterName = f.m_pEPGView->m_sFilterName;
        grid.m_sFilterValue = f.m_pEPGView->m_sFilterValue;
    } else if (auto* p = dynamic_cast<CEPGDataProvider*>(f.m_pEPGProvider.get())) {
        if (!p->m_sFilterType.empty()) grid.m_sFilterType = p->m_sFilterType;
        if (!p->m_sFilterName.empty()) grid.m_sFilterName = p->m_sFilterName;
        grid.m_sFilterValue = p->m_sFilterValue;
    }
}

// The first details panel of view named id; -1 when none is.
int PanelNamed(const _CViewPanel& view, const char* id) {
    for (size_t i = 0; i < view.m_details.size(); ++i)
        if (view.m_details[i].m_sId == id) return static_cast<int>(i);
    return -1;
}

}  // namespace

plat::Rect CTVView::GuideGridRect(const plat::Rect& window) {
    plat::Rect r = window;
    const int dx = r.width() / 12, dy = r.height() / 5;
    r.left += dx;
    r.right -= dx;
    r.top += dy;
    r.bottom -= dy;
    r.top -= r.height() / 8;
    r.bottom -= (r.bottom - r.top) / 4;
    return r;
}

plat::Rect CTVView::GuideInfoRect(const plat::Rect& grid) {
    const int top = grid.bottom + 4;
    return {grid.left, top, grid.right, static_cast<int>(grid.height() * 0.5 + grid.bottom + 4)};
}

std::pair<int, int> CTVView::GuideFontScale(bool fullScreen, int height) {
    if (!fullScreen && height < 600) return {height, 700};
    return {1, 1};
}

CEPGView* CTVView::GuideGrid() const { return m_pGuideOver ? m_pGuideOver->m_pGrid.get() : nullptr; }
CDetails* CTVView::GuideInfo() const { return m_pGuideOver ? m_pGuideOver->m_pInfo.get() : nullptr; }

void CTVView::ShowGuide() {
    CMainFrame* f = m_pFrame;
    plat::Window* view = GetWindow();
    if (!f || !view) return;
    // 1. Only over a picture that fills the screen or the frame.
    if (!m_bFullScreen && !m_bFullFrame && !f->IsTVWindowMode()) return;
    // 2. One guide at a time, and only with a guide to show.
    if ((m_pGuideWnd && m_pGuideWnd->exists()) || f->m_arGuideChannels.empty()) return;
    // 3.
    ClosePopups(true);
    // 4.
    const plat::Rect window = view->windowRect();
    const plat::Rect gridRect = GuideGridRect(window);
    // A guide closed before keeps its windows until now: a new pair replaces them.
    if (!m_pGuideOver) m_pGuideOver = std::make_shared<CTVGuideOver>(f);
    CTVGuideOver& over = *m_pGuideOver;
    if (over.m_pInfo && over.m_pInfo->exists()) over.m_pInfo->DestroyWindow();
    over.m_pInfo.reset();
    m_pGuideWnd = nullptr;
    m_pInfoWnd = nullptr;
    over.m_pGrid = std::make_unique<CEPGView>(f);
    CEPGView& grid = *over.m_pGrid;
    // 5.
    grid.m_sChannel.clear();
    grid.m_tStart = GuideNow();
    CopyGuideFilter(*f, grid);
    // 6. Through the composer where windows cannot lie over the video.
    const bool composed =
        m_pDrawList && (m_nOsdTrans != 0 || (f->m_pTVView && f->m_pTVView->HasWindow() && m_bExclusive));
    CTVBitmapDrawList* composer = composed ? m_pDrawList.get() : nullptr;
    // 7.
    if (composer && m_pTVCtrl) {
        const plat::Size native = NativeVideoSize();
        composer->m_nNativeWidth = native.cx;
        composer->m_nNativeHeight = native.cy;
    }
    grid.m_pOsdList = composer;
    // 8.
    const auto [num, den] = GuideFontScale(m_bFullScreen, window.height());
    grid.m_nScaleNum = num;
    grid.m_nScaleDen = den;
    // 9.
    plat::CreateParams cp;
    cp.className = "NuvadexTVGuide";
    cp.classStyle = plat::CS_DBLCLKS;
    cp.style = plat::WS_POPUP;
    cp.exStyle = plat::WS_EX_TOPMOST;
    cp.rect = gridRect;
    cp.parent = view->handle();
    cp.background = 0;  // black
    if (!grid.Create(cp)) {
        LogFault("TV view: the guide grid over the picture could not be made");
        over.m_pGrid.reset();
        return;
    }
    grid.setCursorShape(plat::CursorShape::Arrow);
    grid.move(gridRect, true);
    grid.show(plat::SW_SHOW);
    grid.setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    grid.setFocus();
    AddOsdWindow(grid.handle());
    m_pGuideWnd = &grid;
    // 10.-11.
    const plat::Rect infoRect = GuideInfoRect(gridRect);
    _CViewPanel* guideView = f->FindView("_guide_");
    int panel = guideView ? PanelNamed(*guideView, "progdetailstv") : -1;
    if (panel < 0 && guideView) panel = PanelNamed(*guideView, "progdetails");
    if (panel < 0) panel = 0;
    over.m_pInfo = std::make_unique<CDetails>(f, panel, guideView);
    CDetails& info = *over.m_pInfo;
    info.m_pRecord = nullptr;
    if (composer && !over.m_pRoad) over.m_pRoad = std::make_unique<CDrawListRoad>(*composer, "EPG", 64);
    info.m_pComposer = composer ? over.m_pRoad.get() : nullptr;
    info.m_nScaleNum = num * 4 / 3;
    info.m_nScaleDen = den;
    // 12.
    if (!info.CreateEx(0, "NuvadexTVGuideInfo", "", plat::WS_POPUP, infoRect, view, 0, std::nullopt)) {
        LogFault("TV view: the guide's information window could not be made");
        over.m_pInfo.reset();
        return;
    }
    info.m_pView = f->FindView("_guide_");
    // Closed with the guide or on its own: off the composer and the frame's pointer, and
    // out of the list of windows over the video.
    const plat::WindowHandle infoHandle = info.handle();
    info.onMessage(plat::WM_DESTROY, [this, f, &info, infoHandle](plat::WParam, plat::LParam) -> plat::LResult {
        if (info.m_pComposer) {
            info.m_pComposer->RemoveWindow(info);
            info.m_pComposer = nullptr;
        }
        if (f->m_pTVDetails == &info) f->m_pTVDetails = nullptr;
        if (m_pInfoWnd == &info) m_pInfoWnd = nullptr;
        RemoveOsdWindow(infoHandle);
        return 0;
    });
    f->m_pTVDetails = &info;
    m_pInfoWnd = &info;
    // 13. Through the composer a window that joins the picture makes it anew without the
    // others: the information window is drawn first, so the grid's picture drawn after it
    // stays in the video.
    info.show(plat::SW_SHOW);
    info.setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE | plat::SWP_NOACTIVATE);
    grid.setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    grid.setFocus();
    info.invalidate();
    if (composer) info.update();
    // The grid's selection is handed on anew as it draws: the information window, made after
    // the grid's first picture, shows it from the start.
    f->m_pSelectedRecord.reset();
    grid.invalidate();
    grid.update();
    AddOsdWindow(info.handle());
}
