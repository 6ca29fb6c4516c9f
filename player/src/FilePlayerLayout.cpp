// The file player's picture layout (aspect mode, zoom, shift and crop) for every renderer
// kind and the hosted controls, the geometry steps, and full screen and the windowed
// placement with the exclusive presenter's device reset.
#include "FilePlayer.h"
#include "plat/ui/loop.h"
#include "KetDVDPlayerApp.h"
#include "plat/base/text.h"
#include "video/Presenter.h"

namespace ketdvd {

// Works out where the picture goes and moves the video, the window and the display device to
// match. The zoom, shift and crop commands change shared members and end in SizeVideo, which
// computes one destination rectangle and hands it to whichever renderer is in use. Entering or
// leaving full screen moves the window first and sizes the video afterwards, since the layout is
// taken from the client area. For the exclusive presenter the device is reset as well, with the
// graph stopped around the reset and then brought back.
plat::RectL CFilePlayer::LayoutDestination(int32_t cw, int32_t ch, int32_t ax, int32_t ay) const {
    // A mode outside -1 to 4, such as 7 from a stored layout, is treated as 3.
    const int32_t mode = m_nAspectMode >= -1 && m_nAspectMode <= 4 ? m_nAspectMode : 3;
    // Negative sizes are raised to 0 before the cast, because -1 as an unsigned number would be a
    // ratio of over four billion.
    const CDVDPlayer::LayoutRect f =
        CDVDPlayer::FitPicture(mode, cw, ch, uint32_t(std::max(ax, 0)), uint32_t(std::max(ay, 0)));
    return CDVDPlayer::ZoomRect(f, m_nZoomX, m_nZoomY, m_nZoomXLeft, m_nZoomYTop);
}

// Crop values are percentages of the picture. With 5 on each side, a 720 by 576 picture gives left
// 36, top 28, width 648 and height 519, as whole-number division drops the fractions.
plat::RectL CFilePlayer::CropSource(int32_t vw, int32_t vh) const {
    const int32_t l = vw * m_rcCrop.left / 100, t = vh * m_rcCrop.top / 100;
    const int32_t w = vw - vw * (m_rcCrop.left + m_rcCrop.right) / 100;
    const int32_t h = vh - vh * (m_rcCrop.top + m_rcCrop.bottom) / 100;
    return plat::RectL{l, t, l + w, t + h};
}

// Applies the current layout to the active renderer. Any exception ends the sizing quietly, so a
// failing renderer call doesn't reach the command or message that asked for it.
void CFilePlayer::SizeVideo(bool flashExact) {
    try {
        const plat::Rect c = clientRect();
        const int32_t cw = c.width(), ch = c.height();
        if (!m_bPlaying || !m_pFileVidWin) return;
        m_pFileVidWin->setWindowPosition(0, 0, cw, ch);

        // The native aspect ratio, for the modes that keep it.
        int32_t ax = 0, ay = 0;
        // Only these two modes need the picture's own ratio. The others pass 0 by 0 and spare the
        // renderer a query.
        if (m_nAspectMode == -1 || m_nAspectMode == 4) {
            if (m_pHostedControl) {
                // Hosted content has no native size to ask for, so the client area stands in for
                // it.
                ax = cw;
                ay = ch;
            } else if ((m_nRendererType == 2 || m_nRendererType == 3) && m_pAllocator) {
                ax = m_pAllocator->aspect.cx;
                ay = m_pAllocator->aspect.cy;
            } else if (auto wc = m_pEVPVideo ? plat::queryInterface<plat::WindowlessControl>(m_pFileVideoFilter)
                                             : m_pFileWindowlessCtrl) {
                int32_t w = 0, h = 0;
                // Only the aspect pair is used; the pixel size is asked for along with it. On
                // failure both go to 0, so that half-filled values don't shape the picture.
                if (wc->getNativeVideoSize(&w, &h, &ax, &ay) < 0) ax = ay = 0;
            } else if (auto bv = plat::queryInterface<plat::BasicVideo>(m_pFileGraph)) {
                if (bv->getVideoSize(&ax, &ay) < 0) ax = ay = 0;
            }
        }
        const plat::RectL d = LayoutDestination(cw, ch, ax, ay);
        if (m_pHostedControl) {
            const int32_t extra = m_bFlash && !flashExact ? 42 : 0;
            m_pHostedControl->move(plat::Rect{d.left, d.top, d.right, d.bottom + extra}, true);
        }
        if ((m_nRendererType == 2 || m_nRendererType == 3) && m_pAllocator) {
            // The scene is changed under the allocator's lock. Its crop is passed as percentages,
            // not as the pixel rectangle the other renderers get from CropSource.
            std::lock_guard lock(m_pAllocator->Lock());
            const plat::RectL crop{m_rcCrop.left, m_rcCrop.top, m_rcCrop.right, m_rcCrop.bottom};
            m_pAllocator->scene.SetLayout(nullptr, d, &crop);
            return;
        }
        if (m_pEVPVideo) {
            // The video position covers the whole client area, and the mixer then places the
            // picture inside it by fractions.
            const plat::RectL whole{0, 0, cw, ch};
            m_pEVPVideo->setVideoPosition(nullptr, &whole);
            if (auto mix = plat::queryInterface<plat::VmrMixerControl>(m_pFileVideoFilter)) {
                // In a 1000 by 500 window a picture from 100 to 900 across runs from 0.1 to 0.9.
                // The minimum of 1 avoids dividing by zero when the window has no area.
                const float w = float(std::max(1, cw)), h = float(std::max(1, ch));
                mix->setOutputRect(0, plat::NormalizedRect{float(d.left) / w, float(d.top) / h, float(d.right) / w,
                                                           float(d.bottom) / h});
            }
            m_pFileVidWin->setWindowPosition(d.left, d.top, d.right - d.left, d.bottom - d.top);
            invalidate();
            return;
        }
        if (m_pFileWindowlessCtrl) {
            m_pFileVidWin->setWindowPosition(d.left, d.top, d.right - d.left, d.bottom - d.top);
            int32_t vw = 0, vh = 0;
            m_pFileWindowlessCtrl->getNativeVideoSize(&vw, &vh, nullptr, nullptr);
            // The crop chooses part of the source and the layout chooses the destination, so
            // cropped content is stretched over the same area.
            const plat::RectL s = CropSource(vw, vh);
            m_pFileWindowlessCtrl->setVideoPosition(&s, &d);
            invalidate();
            update();
            return;
        }
        auto bv = plat::queryInterface<plat::BasicVideo>(m_pFileGraph);
        if (!bv) return;
        int32_t vw = 0, vh = 0;
        bv->getVideoSize(&vw, &vh);
        const plat::RectL s = CropSource(vw, vh);
        // This interface takes left, top, width and height, so the edges are turned into sizes.
        bv->setSourcePosition(s.left, s.top, s.right - s.left, s.bottom - s.top);
        bv->setDestinationPosition(d.left, d.top, d.right - d.left, d.bottom - d.top);
    } catch (...) {
    }
}

void CFilePlayer::UpdateVideoRect() {
    Record("UpdateVideoRect");
    SizeVideo(false);
}

// The common end of the picture commands. It marks the layout as changed, which makes ReleaseAll
// save it, and sizes the video at once. Steps of zero are useful too: the crop and reset commands
// use them for just those two effects.
void CFilePlayer::Step(int32_t zx, int32_t zy, int32_t mx, int32_t my) {
    m_nZoomX += zx;
    m_nZoomY += zy;
    m_nZoomXLeft += mx;
    m_nZoomYTop += my;
    m_bGeometryChanged = true;
    SizeVideo(false);
}

// A lower zoom value means a larger picture, so zooming in subtracts. Changing both axes by the
// same step is what separates this from the X and Y commands, which stretch one direction.
void CFilePlayer::ZoomIn() { Step(-1, -1, 0, 0); }
void CFilePlayer::ZoomOut() { Step(1, 1, 0, 0); }
void CFilePlayer::ZoomXIn() { Step(-1, 0, 0, 0); }
void CFilePlayer::ZoomXOut() { Step(1, 0, 0, 0); }
void CFilePlayer::ZoomYIn() { Step(0, -1, 0, 0); }
void CFilePlayer::ZoomYOut() { Step(0, 1, 0, 0); }
void CFilePlayer::MoveLeft() { Step(0, 0, -1, 0); }
void CFilePlayer::MoveRight() { Step(0, 0, 1, 0); }
void CFilePlayer::MoveUp() { Step(0, 0, 0, -1); }
void CFilePlayer::MoveDown() { Step(0, 0, 0, 1); }

void CFilePlayer::CropMore() {
    ++m_rcCrop.left, ++m_rcCrop.top, ++m_rcCrop.right, ++m_rcCrop.bottom;
    Step(0, 0, 0, 0);
}

void CFilePlayer::CropLess() {
    // Each edge stops at 0 by itself; a negative crop would ask for source pixels outside the
    // picture.
    for (int32_t* v : {&m_rcCrop.left, &m_rcCrop.top, &m_rcCrop.right, &m_rcCrop.bottom})
        if (*v > 0) --*v;
    Step(0, 0, 0, 0);
}

void CFilePlayer::ResetZoom() {
    m_nZoomX = m_nZoomY = m_nZoomXLeft = m_nZoomYTop = 0;
    m_rcCrop = plat::Rect{0, 0, 0, 0};
    Step(0, 0, 0, 0);
}

// Mode 0 leaves full screen, 1 enters it, and other values switch to the opposite state. Returns
// the resulting state; without a video window nothing changes and the current state comes back.
bool CFilePlayer::ToggleFullScreen(int32_t mode) {
    if (!m_pFileVidWin) return m_bFullScreen;
    CloseDialogs();
    CKetDVDPlayerApp& app = App();
    const bool leave = mode == 0 || (mode != 1 && m_bFullScreen);
    setStyle(style() & ~plat::WS_THICKFRAME);
    if (leave) {
        if (app.m_hNotify != plat::kNoWindow) plat::postMessage(app.m_hNotify, app.m_uNotifyMsg, 6, 0);
        m_bFullScreen = false;
        // The window moves before SizeVideo, which reads the client area; the other order would
        // fit the picture to the old size.
        move(m_rcWindowed, true);
        SizeVideo(false);
        invalidate();
        setForeground();
    } else {
        m_ptLastPointer = {-1, -1};
        // Remembered before the move below, since leaving full screen goes back to this rectangle.
        m_rcWindowed = windowRect();
        if (app.m_hNotify != plat::kNoWindow) plat::postMessage(app.m_hNotify, app.m_uNotifyMsg, 6, 1);
        m_bFullScreen = true;
        const int32_t grow = 1 + 3;  // the border width and three pixels on every side
        const plat::Rect f = app.m_rcFullScreen;
        // With a 1920 by 1080 screen at 0, 0 the window runs from -4, -4 to 1924, 1084, which
        // pushes its border off the screen.
        move(plat::Rect{f.left - grow, f.top - grow, f.right + grow, f.bottom + grow}, true);
        setForeground();
        SizeVideo(false);
    }
    SetCursorVisible(false);
    m_bPointerShown = false;
    m_pFileVidWin->hideCursor(true);
    CloseAllPanels();
    return m_bFullScreen;
}

// Around the exclusive presenter's device reset: the graph is stopped and comes back in the
// state and at the position it had.
void CFilePlayer::ResetPresenterDevice(bool exclusive) {
    CAllocator* p = m_pAllocator;
    if (!p) return;
    plat::RefTime at = 0;
    plat::FilterState st = plat::FilterState::Stopped;
    try {
        // The position and state are taken before the stop, because they are what gets restored
        // after the reset.
        if (m_bPlaying && m_pMediaSeek) m_pMediaSeek->getCurrentPosition(&at);
        if (m_pFileMediaControl) {
            m_pFileMediaControl->getState(0, &st);
            m_pFileMediaControl->stop();
        }
    } catch (...) {
    }
    // Hold stays set through the reset and the settling wait, and is cleared before the graph
    // starts again.
    p->hold = true;
    if (!exclusive) p->adapter = 0;  // one adapter stands for every screen here
    p->ResetDevice(exclusive, true);
    m_settle(100);
    p->hold = false;
    try {
        if (m_pFileMediaControl) {
            if (st == plat::FilterState::Running) m_pFileMediaControl->run();
            else if (st == plat::FilterState::Paused) m_pFileMediaControl->pause();
            // The seek back waits until the graph is there again (the renderer makes its
            // picture on this thread meanwhile): a seek on the way would be lost to the
            // stream starting over.
            if (st != plat::FilterState::Stopped) {
                plat::LoopOptions o;
                o.timeoutMs = 10000;
                o.pollMs = 10;
                plat::runUntil([&] {
                    plat::FilterState now = plat::FilterState::Stopped;
                    // S_OK together with the wanted state means that the change is finished; a
                    // graph still on its way answers with another code. After ten seconds the wait
                    // gives up and the seek is tried anyway.
                    return m_pFileMediaControl->getState(0, &now) == plat::S_OK && now == st;
                }, o);
            }
        }
        // Only the current position is set; the stop position is left alone. A graph that was
        // stopped isn't moved.
        if (m_pMediaSeek && st != plat::FilterState::Stopped)
            m_pMediaSeek->setPositions(&at, plat::AM_SEEKING_AbsolutePositioning, nullptr, plat::AM_SEEKING_NoPositioning);
    } catch (...) {
    }
}

void CFilePlayer::SetFullScreen() {
    Record("SetFullScreen");
    // The flag is already set when ToggleFullScreen runs, so the explicit 1 matters: a plain
    // toggle would leave full screen again.
    m_bFullScreen = true;
    if (m_nRendererType == 3 && m_pAllocator && !m_pAllocator->IsExclusive()) {
        // The window fills the screen and the picture is laid out and redrawn before the device
        // turns exclusive.
        move(App().m_rcFullScreen, true);
        SizeVideo(false);
        m_pAllocator->Redraw();
        ResetPresenterDevice(true);
    }
    setParent(plat::kNoWindow);
    ToggleFullScreen(1);
}

// The device leaves exclusive mode first. The rectangle is then stored where ToggleFullScreen(0)
// picks it up for the move, after the window is back under its host. Without a video window the
// rectangle is only remembered.
void CFilePlayer::SetWindowPos(const plat::Rect& rect) {
    Record("SetWindowPos(" + plat::strprintf("%d,%d,%d,%d", rect.left, rect.top, rect.right, rect.bottom) + ")");
    m_bFullScreen = false;
    if (m_nRendererType == 3 && m_pAllocator && m_pAllocator->IsExclusive()) ResetPresenterDevice(false);
    m_rcWindowed = rect;
    if (App().m_hNotify != plat::kNoWindow) setParent(App().m_hNotify);
    ToggleFullScreen(0);
}

// Acts once, when playback has begun while the idle logo is still up: the flag cleared here makes
// later calls return at the top.
int32_t CFilePlayer::HideIdleLogo() {
    if (!m_bIdleLogo || !m_bPlaying) return 0;
    killTimer(550);
    killTimer(500);
    m_bIdleLogo = false;
    if ((m_nRendererType == 2 || m_nRendererType == 3) && m_pAllocator)
        m_pAllocator->ResetDevice(m_pAllocator->IsExclusive(), true);
    SizeVideo(false);
    // A paused graph delivers no new frame, so the current one has to be painted again or the
    // logo's last image could stay on screen.
    if (m_bPaused) {
        if ((m_nRendererType == 2 || m_nRendererType == 3) && m_pAllocator) m_pAllocator->Redraw();
        else if (m_pEVPVideo || m_pFileWindowlessCtrl) {
            auto wc = m_pFileWindowlessCtrl ? m_pFileWindowlessCtrl
                                            : plat::queryInterface<plat::WindowlessControl>(m_pFileVideoFilter);
            if (wc) wc->repaintVideo();
        }
    }
    return 0;
}

} // namespace ketdvd
