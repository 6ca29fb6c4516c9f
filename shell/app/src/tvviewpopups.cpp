// The popups the live TV view opens over its video: the picture controls, the channel list,
// the zoom control, the transport bar and the channel caption; and closing all of them (a
// right click, a click beside them, a new popup).
#include <algorithm>

#include "app/mainframe.h"
#include "app/tvdetails.h"
#include "plat/ui/messages.h"
#include "skin/chanlist.h"
#include "skin/pictctrl.h"
#include "skin/transbar.h"
#include "skin/tvtransport.h"
#include "skin/zoomctrl.h"
#include "tv/TunerSettings.h"

namespace {

constexpr uintptr_t kCaptionTimer = 10;

void HideAndDestroy(plat::Window* w) {
    if (!w || !w->exists()) return;
    w->show(plat::SW_HIDE);
    w->destroy();
}

// Paints a window now, twice, letting posted work run in between (as a fresh popup over the
// video needs: its first picture goes to the video before the second one settles it).
void RedrawTwice(plat::Window& w) {
    w.invalidate();
    w.update();
    plat::Message m;
    while (plat::peekMessage(m, w.handle(), plat::WM_PAINT, plat::WM_PAINT, true)) plat::dispatchMessage(m);
    w.invalidate();
    w.update();
}

}  // namespace

void CTVView::ClosePopups(bool all) {
    const plat::WindowHandle details = m_pDetailsWnd ? m_pDetailsWnd->handle() : plat::kNoWindow;
    if (all) CloseProgramInfo();
    HideAndDestroy(m_pGuideWnd);
    HideAndDestroy(m_pInfoWnd);
    HideAndDestroy(TransportBarWindow());
    // Every window over the video leaves the list; those still there hear Back and hide.
    while (!m_arOsdWnds.empty()) {
        const plat::WindowHandle h = m_arOsdWnds.back();
        m_arOsdWnds.pop_back();
        if (!plat::isWindow(h) || (!all && h == details)) continue;
        plat::postMessage(h, plat::WM_KEYDOWN, plat::VK_BACK, 0);
        plat::showWindow(h, plat::SW_HIDE);
    }
}

void CTVView::CloseProgramInfo() {
    // The programme information window leaves the composer on its own way out.
    if (m_pDetails && m_pDetailsWnd == m_pDetails.get()) {
        if (m_pDetails->exists()) m_pDetails->show(plat::SW_HIDE);
        m_pDetails->DestroyWindow();
    } else {
        HideAndDestroy(m_pDetailsWnd);
    }
}

void CTVView::DestroyOpenPopup() {
    const plat::WindowHandle h = m_hOpenPopup;
    m_hOpenPopup = plat::kNoWindow;
    if (!plat::isWindow(h)) return;
    if (CChanList* list = ChannelListWindow(); list && list->handle() == h) {
        // The list belongs to itself: Escape closes it and it goes.
        list->send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
        return;
    }
    RemoveOsdWindow(h);
    plat::destroyWindow(h);
}

void CTVView::ShowPictureControl() {
    ClosePopups(true);
    if (!GetWindow()) return;
    // A panel closes once: a closed one makes way for a new one.
    if (!m_pProcAmp || !m_pProcAmp->exists()) {
        m_pProcAmp = std::make_unique<CProcAmp>();
        if (!m_pProcAmp->Open()) return;
    }
    AddOsdWindow(m_pProcAmp->handle());
    m_hOpenPopup = m_pProcAmp->handle();
    m_pProcAmp->show(plat::SW_SHOW);
    m_pProcAmp->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    RedrawTwice(*m_pProcAmp);
    m_pProcAmp->setFocus();
}

void CTVView::ShowChannelList() {
    ClosePopups(true);
    if (!GetWindow() || !m_pFrame) return;
    // The frame's opener: centred, at most 10 rows capped to the view's height, listed over
    // the video, shown and focused.
    m_pFrame->ShowChannelList();
    CChanList* list = ChannelListWindow();
    if (!list || !list->exists()) return;
    AddOsdWindow(list->handle());
    m_hOpenPopup = list->handle();
    RedrawTwice(*list);
    list->setFocus();
}

void CTVView::ShowZoomControl() {
    ClosePopups(true);
    if (!GetWindow()) return;
    // The control reads the view's stored values (GetZoomValues) and aims at the view.
    if (!m_pZoomCtrl || !m_pZoomCtrl->exists()) {
        m_pZoomCtrl = std::make_unique<CZoomCtrl>();
        if (!m_pZoomCtrl->OpenOverTV()) return;
    }
    AddOsdWindow(m_pZoomCtrl->handle());
    m_hOpenPopup = m_pZoomCtrl->handle();
    m_pZoomCtrl->show(plat::SW_SHOW);
    m_pZoomCtrl->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    RedrawTwice(*m_pZoomCtrl);
    m_pZoomCtrl->setFocus();
}

void CTVView::ShowTransportBar(int icon) {
    if (!m_bFullScreen && !(m_pFrame && m_pFrame->IsWindowMode() && m_bFullFrame)) return;
    if (!m_pFrame || !GetWindow()) return;
    // The frame's bar over this view: opaque again when it shows, else made at the bottom of
    // the view with fade on (layered over exclusive video), listed over the video; shown for
    // 10 s with the icon, on top, the view keeping the focus.
    m_pFrame->ShowProgBar(icon);
    CProgBar* bar = TransportBarWindow();
    if (!bar || !bar->exists()) return;
    // Over exclusive video the bar is a layered window, opaque.
    if (m_bExclusive && !(bar->exStyle() & plat::WS_EX_LAYERED)) {
        bar->setExStyle(bar->exStyle() | plat::WS_EX_LAYERED);
        bar->setLayeredAttributes(0, 255, plat::LWA_ALPHA);
    }
    AddOsdWindow(bar->handle());
}

void CTVView::ShowCaption(const std::string& text, plat::WindowHandle wnd, int offset) {
    plat::Window* over = plat::Window::fromHandle(wnd);
    CTransBar* cap = CaptionWindow();
    if (!over || !cap) return;
    // The caption's area: the window's width less 50 pixels at each side; its picture is
    // centred in it, offset pixels below the window's top.
    const plat::Rect w = over->windowRect();
    const plat::Rect area(w.left + 50, w.top + 50, w.right - 50, w.top + 200);
    if (cap->exists()) {
        SkinKillTimer(*cap, kCaptionTimer);
        cap->destroy();
    }
    // With exclusive video the caption is black (the composed picture's key colour) and
    // layered; otherwise an opaque dark grey.
    const bool exclusive = m_pSettings && m_pSettings->m_bVMRExclusiveMode;
    if (!cap->Create(wnd, exclusive, exclusive)) return;
    cap->setFocus();
    cap->SetText(text);
    const plat::Rect c = cap->windowRect();
    cap->setWindowPos(plat::kNoWindow, area.left + (area.width() - c.width()) / 2, w.top + offset, 0, 0,
                      plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE);
    SkinSetTimer(*cap, kCaptionTimer, 1000);
    cap->show(plat::SW_SHOWNA);
    RedrawTwice(*cap);
    cap->setFocus();
}

CTVOsdSink::ZoomValues CTVView::GetZoomValues() {
    ZoomValues v{};
    if (const CChanSettings* e = m_pSettings ? GetCurChanSettings() : nullptr) {
        v[0] = e->m_nZoomPresX;
        v[1] = e->m_nZoomPresY;
        v[4] = e->m_nZoomPresXLeft;
        v[5] = e->m_nZoomPresYTop;
        v[8] = e->m_nCropPresLeft;
        v[9] = e->m_nCropPresTop;
        v[10] = e->m_nCropPresRight;
        v[11] = e->m_nCropPresBottom;
    }
    if (m_pSettings) {
        v[2] = m_pSettings->m_nFileZoomPresX;
        v[3] = m_pSettings->m_nFileZoomPresY;
        v[6] = m_pSettings->m_nFileZoomPresXLeft;
        v[7] = m_pSettings->m_nFileZoomPresYTop;
    }
    return v;
}

void CTVView::SetZoomValues(const ZoomValues& v) {
    if (CChanSettings* e = m_pSettings ? GetCurChanSettings() : nullptr) {
        e->m_nZoomPresX = v[0];
        e->m_nZoomPresY = v[1];
        e->m_nZoomPresXLeft = v[4];
        e->m_nZoomPresYTop = v[5];
        e->m_nCropPresLeft = v[8];
        e->m_nCropPresTop = v[9];
        e->m_nCropPresRight = v[10];
        e->m_nCropPresBottom = v[11];
    }
    if (m_pSettings) {
        m_pSettings->m_nFileZoomPresX = v[2];
        m_pSettings->m_nFileZoomPresY = v[3];
        m_pSettings->m_nFileZoomPresXLeft = v[6];
        m_pSettings->m_nFileZoomPresYTop = v[7];
    }
}
