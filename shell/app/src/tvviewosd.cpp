// The live TV view as the popups' way onto the video: named pictures scaled to the video's
// own size, the composer of panels, the list of windows over the video, and the picture
// controls' zoom steps.
#include <algorithm>

#include "app/mainframe.h"
#include "app/osdcomposer.h"
#include "plat/com/binding.h"
#include "tv/TunerSettings.h"
#include "tvctrl/ztvctrl_ids.h"

// Popup pictures reach the video by two routes. RenderOsdWindow maps a popup's rectangle into
// native video pixels and passes it to RenderBitmap under a name, and ClearOsd uses that same path
// to take the name off again. RenderShared instead hands the picture to the draw list, so
// AimComposer must have created it and given it a target first. The list of windows over the video
// is shared with the mouse handling and ClosePopups, which both work from its newest entry back.
void CTVView::AimComposer() {
    if (!m_pDrawList) m_pDrawList = std::make_unique<CTVBitmapDrawList>(m_pFrame);
    m_pDrawList->m_pFrame = m_pFrame;
    m_pDrawList->m_hTarget = m_hWnd;
    m_pDrawList->m_pOwner = this;
    m_pDrawList->m_nMode = 1;
}

bool CTVView::ShowsVideo() {
    return HasWindow() && m_pSettings && m_pSettings->m_bVMRRenderlessMode && m_bFullScreen;
}

bool CTVView::IsPlayingRecording() { return m_pFrame && m_pFrame->m_nTVPlayMode == 1; }

// Multiplies before dividing to keep precision, and truncates position and size separately. With a
// view 1000 wide and video 720 wide, left 5 and width 5 each become 3, so the right edge is 6, not
// the 7 that scaling 10 would give.
plat::Rect CTVView::OsdRect(const plat::Rect& w, int viewWidth, int viewHeight, int nativeWidth, int nativeHeight) {
    if (viewWidth <= 0 || viewHeight <= 0) return {};
    const int x = w.left * nativeWidth / viewWidth, y = w.top * nativeHeight / viewHeight;
    return plat::Rect(x, y, x + w.width() * nativeWidth / viewWidth, y + w.height() * nativeHeight / viewHeight);
}

plat::Size CTVView::NativeVideoSize() {
    int32_t nw = 0, nh = 0, x = 0, y = 0, w = 0, h = 0;
    if (!m_pTVCtrl || plat::failed(plat::invokeHelper<plat::Variant>(m_pTVCtrl.get(), ztvctrl_id::kGetVideoSizes,
                                                                     plat::InvokeKind::Method, nullptr, &nw, &nh, &x,
                                                                     &y, &w, &h)))
        return {};
    return {std::max(nw, 0), std::max(nh, 0)};
}

plat::WindowHandle CTVView::VideoWindow() {
    // The first remote child found is kept until m_hVideoWnd is kNoWindow again; while there is
    // none, each call looks anew.
    if (m_hVideoWnd == plat::kNoWindow && m_pTVCtrl)
        if (plat::Window* view = GetWindow()) {
            const auto kids = view->remoteChildren();
            if (!kids.empty()) m_hVideoWnd = kids.front().child;
        }
    return m_hVideoWnd;
}

void CTVView::RenderOsdWindow(std::string_view name, plat::Window* popup, const plat::Image& bitmap) {
    plat::Window* view = GetWindow();
    if (!view || !popup || !m_pTVCtrl) return;
    const plat::Rect wr = popup->windowRect();
    const plat::Point tl = view->screenToClient(wr.topLeft());
    const plat::Rect w(tl.x, tl.y, tl.x + wr.width(), tl.y + wr.height());
    const plat::Rect v = view->windowRect();
    const plat::Size native = NativeVideoSize();
    // If the size query fails, native is 0 x 0 and the result is all zeros, which RenderBitmap
    // treats as a removal.
    const plat::Rect r = OsdRect(w, v.width(), v.height(), native.cx, native.cy);
    // The setting holds transparency, the call wants opacity: 30 becomes 70.
    RenderBitmap(std::string(name), bitmap, r.left, r.top, r.width(), r.height(), 100 - m_nOsdTrans);
}

void CTVView::RenderBitmap(const std::string& name, const plat::Image& bitmap, int x, int y, int w, int h,
                           int opacity) {
    if (!m_pTVCtrl) return;
    // Only four zeros mean removal; a picture at 0,0 with a real size is still drawn.
    if (x == 0 && y == 0 && w == 0 && h == 0) {
        if (m_pFrame) m_pFrame->ForgetOSDBitmap(name);
        plat::invokeHelper<plat::Variant>(m_pTVCtrl.get(), ztvctrl_id::kRenderBitmap, plat::InvokeKind::Method, nullptr,
                                          name, int32_t(0), int32_t(0), int32_t(0), int32_t(0), int32_t(0), int32_t(0));
        return;
    }
    if (m_pFrame) m_pFrame->SendOSDBitmap(name, m_pTVCtrl, bitmap, x, y, w, h, opacity);
}

void CTVView::ClearOsd(std::string_view name) { RenderBitmap(std::string(name), plat::Image(), 0, 0, 0, 0, 0); }

void CTVView::AddOsdWindow(plat::WindowHandle wnd) {
    // A window already listed keeps its place, so adding it again does not bring it forward for
    // clicks.
    if (wnd != plat::kNoWindow && !IsOsdWindow(wnd)) m_arOsdWnds.push_back(wnd);
}

void CTVView::RemoveOsdWindow(plat::WindowHandle wnd) { std::erase(m_arOsdWnds, wnd); }

bool CTVView::IsOsdWindow(plat::WindowHandle wnd) const {
    return std::find(m_arOsdWnds.begin(), m_arOsdWnds.end(), wnd) != m_arOsdWnds.end();
}

// True says only that the picture was handed to the draw list.
bool CTVView::RenderShared(plat::Window* popup, const plat::Image& bitmap, int level) {
    if (!m_pDrawList || m_pDrawList->m_hTarget == plat::kNoWindow) return false;
    m_pDrawList->RenderShared(&bitmap, popup, level);
    return true;
}

// Zoom and offset steps change the control's current values by one; crop steps start from the
// channel's stored edges, and CropLess leaves an edge at 0 alone.
void CTVView::Zoom(ZoomStep step) {
    switch (step) {
    case ZoomStep::BothDown: ZoomBothDown(); break;
    case ZoomStep::BothUp: ZoomBothUp(); break;
    case ZoomStep::XDown: ZoomXDown(); break;
    case ZoomStep::XUp: ZoomXUp(); break;
    case ZoomStep::YDown: ZoomYDown(); break;
    case ZoomStep::YUp: ZoomYUp(); break;
    case ZoomStep::OffsetXDown: OffsetXDown(); break;
    case ZoomStep::OffsetXUp: OffsetXUp(); break;
    case ZoomStep::OffsetYDown: OffsetYDown(); break;
    case ZoomStep::OffsetYUp: OffsetYUp(); break;
    case ZoomStep::CropMore: CropMore(); break;
    case ZoomStep::CropLess: CropLess(); break;
    case ZoomStep::Reset: ResetZoom(); break;
    }
}
