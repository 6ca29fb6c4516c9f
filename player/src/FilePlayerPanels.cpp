// The file player's pictures and panels over the video: the shell's "Info" picture through
// the presenter or the renderer's mixer bitmap, the progress panel, the title bar, closing
// the panels and giving the focus back, the pointer (hiding, hot zone, forwarding, dragging
// the shell in its window, double clicks), the home-control list, the details handed to the
// shell and the information text.
#include <algorithm>
#include <cmath>

#include "Bars.h"
#include "KetDVDPlayerApp.h"
#include "PictureWindows.h"
#include "QuickSel.h"
#include "TitleBar.h"
#include "ndxui/uimgr.h"
#include "plat/base/text.h"
#include "plat/ui/messages.h"
#include "video/Presenter.h"

namespace ketdvd {

using plat::LParam;
using plat::WParam;

namespace {

// Red is in the lowest byte: 0x0C is 12, 0x0D is 13 and 0x0E is 14.
constexpr uint32_t kInfoColorKey = 0x000E0D0C;  // RGB(12, 13, 14): these pixels stay clear

// Accepts null, so callers can pass panel pointers that may not be set.
bool Shown(const plat::Window* w) { return w && w->exists() && w->isVisible(); }

// Looked up afresh on each call, so a shell that starts or ends meanwhile is noticed. Callers have
// to test for kNoWindow.
plat::WindowHandle ShellFrame() { return plat::findWindow("NuvadexClass", {}); }

// Packs y into the upper and x into the lower 16 bits. The casts to uint16_t keep a negative
// coordinate, as found left of or above a panel, out of the other half: (-1, 5) gives 0x0005FFFF.
LParam PointParam(plat::Point p) {
    return (LParam(uint16_t(p.y)) << 16) | LParam(uint16_t(p.x));
}

} // namespace

// ---- named pictures over the video ----

void CFilePlayer::ShowOSDBitmap(const std::string& name, const plat::Rect& rect, const plat::Image& image, float alpha,
                                uint32_t colorKey) {
    // A failure in the base class is swallowed, so a picture that cannot be shown does not disturb
    // playback.
    try {
        CPlayerWindow::ShowOSDBitmap(name, rect, image, alpha, colorKey);
        RedrawIfPaused();
    } catch (...) {
    }
}

void CFilePlayer::HideOSDBitmap(const std::string& name) {
    try {
        CPlayerWindow::RemoveOSDBitmap(name);
        RedrawIfPaused();
    } catch (...) {
    }
}

void CFilePlayer::RemoveOSDBitmap(const std::string& name) { HideOSDBitmap(name); }

// While paused no new frame arrives to bring a changed picture to the screen, so the presenter is
// asked to draw the current one again. The timeout of 0 makes the state query return at once.
void CFilePlayer::RedrawIfPaused() {
    plat::FilterState st = plat::FilterState::Stopped;
    if (m_pAllocator && m_pFileMediaControl && m_pFileMediaControl->getState(0, &st) >= 0 &&
        st == plat::FilterState::Paused)
        m_pAllocator->Redraw();
}

// Leaves a tenth of the width free at each side and a sixth of the height above and below: 1920 x
// 1080 gives left 192, top 180, right 1728, bottom 900.
plat::Rect CFilePlayer::InfoRect(plat::Size screen) {
    return plat::Rect{screen.cx / 10, screen.cy / 6, screen.cx - screen.cx / 10, screen.cy - screen.cy / 6};
}

// Turns the picture's rectangle s, given in video pixels, into the part of the bitmap to copy and
// its place as fractions of the video. Example: video 720 x 480 shown at 1440 x 960, s from (72,
// 80) to (648, 400). The source becomes 1152 x 640, then 1153 x 641 by the even rule, and the
// place is 0.1, 0.167 to 0.9, 0.833.
bool CFilePlayer::MixerBitmapPlace(const plat::Rect& s, const CVideoPlace& v, plat::Rect* source, float* l, float* t,
                                   float* r, float* b) {
    // These sizes are divisors below. On false no output has been written.
    if (v.vw <= 0 || v.vh <= 0 || v.dw <= 0 || v.dh <= 0) return false;
    const int32_t sw = s.right - s.left, sh = s.bottom - s.top;
    if (sw <= 0 || sh <= 0) return false;
    // The product is formed in 64 bits, as two large sizes could overflow 32 bits before the
    // division.
    plat::Rect src{0, 0, int32_t(int64_t(v.dw) * sw / v.vw), int32_t(int64_t(v.dh) * sh / v.vh)};
    // right - left + 1 and bottom - top + 1 even.
    if ((src.right - src.left + 1) % 2) ++src.right;
    if ((src.bottom - src.top + 1) % 2) ++src.bottom;
    float left = float(s.left) / float(v.vw), top = float(s.top) / float(v.vh);
    // A negative edge means the video starts outside the window. The place is moved in by the
    // hidden share: dl = -100 with dw = 1000 adds 0.1 to left.
    if (v.dl < 0) left -= float(v.dl) / float(v.dw);
    if (v.dt < 0) top -= float(v.dt) / float(v.dh);
    *source = src;
    *l = left;
    *t = top;
    *r = left + float(sw) / float(v.vw);
    *b = top + float(sh) / float(v.vh);
    return true;
}

// Shows the holder's bitmap, or takes the picture away when the holder is null or its bitmap is
// empty. Renderer types 2 and 3 use the named picture "Info"; the others use the mixer of the
// video filter, and without a mixer nothing is drawn.
void CFilePlayer::RenderBitmap(const CBitmapHolder* holder) {
    CPlayerWindow::RenderBitmap(holder);
    try {
        const bool entry = holder && !holder->bitmap.isNull();
        // A transparency of 30 percent gives an alpha of 0.7.
        const float alpha = float(100 - m_nOSDTransparency) / 100.0f;
        if (m_nRendererType == 2 || m_nRendererType == 3) {
            if (!entry) {
                // Must be emptied together with the picture: while this rectangle is filled,
                // OnLButtonDown passes each click to the information window and does nothing else
                // with it.
                m_rcInfo = plat::Rect{};
                HideOSDBitmap("Info");
                return;
            }
            m_rcInfo = InfoRect(plat::screenSize());
            ShowOSDBitmap("Info", m_rcInfo, holder->bitmap, alpha, kInfoColorKey);
            return;
        }
        auto mixer = plat::queryInterface<plat::BitmapMixer>(m_pFileVideoFilter);
        if (!mixer) return;
        if (!entry) {
            // Forgets the window remembered when the picture was shown, so RestoreFocus no longer
            // hands the focus to it.
            m_hwndLastActive = plat::kNoWindow;
            mixer->setMixerBitmap(plat::MixerBitmap{});  // ClearAlphaBitmap / SetAlphaBitmap disabled
            return;
        }
        const plat::Rect c = clientRect();
        CVideoPlace v;
        // The window's size serves as a first value for the video size; whichever interface
        // answers below replaces it.
        if (m_pFileVidWin) {
            int32_t x = 0, y = 0;
            m_pFileVidWin->getWindowPosition(&x, &y, &v.vw, &v.vh);
        }
        if (m_nRendererType == 5 && m_pEVPVideo) {
            plat::NormalizedRect src;
            plat::RectL dst;
            if (m_pEVPVideo->getVideoPosition(&src, &dst) >= 0) {
                v.dl = dst.left, v.dt = dst.top, v.dw = dst.right - dst.left, v.dh = dst.bottom - dst.top;
                // This interface reports the source as fractions from 0 to 1, so it is scaled by
                // the client area: the full source in a 1280 x 720 window counts as 1280 x 720.
                v.vw = int32_t((src.right - src.left) * float(c.width()));
                v.vh = int32_t((src.bottom - src.top) * float(c.height()));
            }
        } else if (m_pFileWindowlessCtrl) {
            plat::RectL src, dst;
            if (m_pFileWindowlessCtrl->getVideoPosition(&src, &dst) >= 0) {
                v.dl = dst.left, v.dt = dst.top, v.dw = dst.right - dst.left, v.dh = dst.bottom - dst.top;
                v.vw = src.right - src.left, v.vh = src.bottom - src.top;
            }
        } else if (auto bv = plat::queryInterface<plat::BasicVideo>(m_pFileGraph)) {
            bv->getDestinationPosition(&v.dl, &v.dt, &v.dw, &v.dh);
            bv->getVideoSize(&v.vw, &v.vh);
        }
        plat::Rect src;
        plat::MixerBitmap b;
        if (!MixerBitmapPlace(holder->rect, v, &src, &b.left, &b.top, &b.right, &b.bottom)) return;
        // The computed part can be larger than the bitmap, so it is cut to what exists before
        // copying.
        src.right = std::min(src.right, holder->bitmap.width());
        src.bottom = std::min(src.bottom, holder->bitmap.height());
        if (src.width() <= 0 || src.height() <= 0) return;
        const plat::Image part = holder->bitmap.copy(src);
        b.pixels = part.toBits(32);
        b.width = part.width();
        b.height = part.height();
        b.alpha = alpha;
        b.useColourKey = true;
        b.colourKey = 0;  // black stays clear
        mixer->setMixerBitmap(b);
        // Remembered so that RestoreFocus can return the focus to this window while the picture is
        // up.
        m_hwndLastActive = plat::getForegroundWindow();
    } catch (...) {
    }
}

// Removes the information picture if the shared image holds one and the renderer is not of type 4
// or 5; otherwise it closes the title bar and settles the focus. Returns 0 only after an
// exception.
int32_t CFilePlayer::HideInfoPicture() {
    try {
        const CBitmapHolder* image = App().m_bitmaps.Find("Global\\KetTVPVR_Image");
        if (image && !image->bitmap.isNull() && m_nRendererType != 4 && m_nRendererType != 5) {
            m_bInfoShown = false;
            RenderBitmap(nullptr);
            killTimer(250);
            return 1;
        }
        // The object stays owned by m_TitleBar. ShowTitleBar notices that its window is gone and
        // builds a new one.
        if (m_pTitleBar && m_pTitleBar->exists()) m_pTitleBar->destroy();
        m_pTitleBar = nullptr;
        RestoreFocus();
        return 1;
    } catch (...) {
        return 0;
    }
}

// ---- the progress panel and the title bar ----

void CFilePlayer::ShowProgBar(int32_t ms, int32_t icon) {
    // Panels appear in full screen or in the shell's window mode, and only during playback. The
    // title bar, the details and the information text use the same condition.
    if ((!m_bFullScreen && !App().m_bWindowMode) || !m_bPlaying) return;
    try {
        // With Flash no panel is opened; the video is resized and timer 1233 is started instead.
        // The mouse handlers start the same timer again while the pointer is in the bottom strip.
        if (m_wndFlash.GetSafeHwnd()) {
            SizeVideo(true);
            setTimer(1233, uint32_t(ms));
            return;
        }
        CKetDVDPlayerApp& app = App();
        if (app.m_hNotify != plat::kNoWindow) plat::sendMessage(app.m_hNotify, ndx::ui::WM_NDX_PLAYER_INFO, 0, 0);
        // Noted before ShowProgress, which may move the focus to the new panel.
        const plat::WindowHandle had = plat::getFocus();
        ShowProgress(ms, icon);
        if (m_ProgBar && m_ProgBar->exists()) {
            m_ProgBar->invalidate();
            // The focus goes back only to a third window. If the player, the panel or nobody had
            // it, it stays where ShowProgress left it.
            if (had != plat::kNoWindow && had != handle() && had != m_ProgBar->handle()) if (plat::Window* w = plat::Window::fromHandle(had)) w->setFocus();
        }
    } catch (...) {
    }
}

// The window is destroyed before its object is freed, and the plain pointer m_pProgBar is cleared
// with the owner so that it does not dangle. RestoreFocus comes last, when the panel can no longer
// hold the focus.
int32_t CFilePlayer::CloseProgBar() {
    try {
        if (m_ProgBar && m_ProgBar->exists()) m_ProgBar->destroy();
        m_ProgBar.reset();
        m_pProgBar = nullptr;
        RestoreFocus();
        return 1;
    } catch (...) {
        return 0;
    }
}

void CFilePlayer::ShowTitleBar(const std::string& text, int32_t displayMs, int32_t scheme, int32_t option) {
    if ((!m_bFullScreen && !App().m_bWindowMode) || !m_bPlaying) return;
    try {
        // A bar whose window has been closed is not reused; a fresh object is made. A bar still on
        // screen just gets the new text.
        if (m_TitleBar && !m_TitleBar->exists()) m_TitleBar.reset();
        if (!m_TitleBar) m_TitleBar = std::make_unique<CTitleBar>();
        if (!m_TitleBar->exists() && !m_TitleBar->Create(this)) return;
        // The other methods close the bar through this plain pointer, while m_TitleBar keeps the
        // ownership.
        m_pTitleBar = m_TitleBar.get();
        m_TitleBar->ShowTitle(this, text, displayMs, scheme, option);
        const plat::Rect wr = windowRect();
        // Read after ShowTitle has received the text; sizes of 0 or less fall back to the window
        // width minus 40 and a height of 26. The bar is centred at the top edge: width 600 in a
        // 1000 wide window at left 100 starts at 300.
        const int32_t w = m_TitleBar->m_nWidth > 0 ? m_TitleBar->m_nWidth : wr.width() - 40;
        const int32_t h = m_TitleBar->m_nHeight > 0 ? m_TitleBar->m_nHeight : 26;
        m_TitleBar->setWindowPos(plat::kNoWindow, wr.left + (wr.width() - w) / 2, wr.top, w, h,
                                 plat::SWP_NOACTIVATE | plat::SWP_NOZORDER);
        m_TitleBar->show(plat::SW_SHOWNA);
        m_TitleBar->invalidate();
        m_TitleBar->update();
        plat::setForegroundWindow(m_TitleBar->handle());
    } catch (...) {
    }
}

// Returns true if something was closed. The shell is asked only when the player had nothing of its
// own open, and its answer then becomes the result.
bool CFilePlayer::CloseOSDPanels() {
    bool closed = false;
    if (m_ProgBar && m_ProgBar->exists()) {
        closed = true;
        m_ProgBar->destroy();
    }
    m_ProgBar.reset();
    m_pProgBar = nullptr;
    if (m_pTitleBar && m_pTitleBar->exists()) {
        closed = true;
        m_pTitleBar->destroy();
    }
    m_pTitleBar = nullptr;
    if (m_pZoomCtrl || m_pProcAmpWnd) {
        // The windows are asked before DeletePicturePanels runs, so closed tells whether one was
        // really open and not merely that a pointer was set.
        closed = closed || (m_pZoomCtrl && m_pZoomCtrl->exists()) || (m_pProcAmpWnd && m_pProcAmpWnd->exists());
        DeletePicturePanels();
    }
    if (m_bInfoShown) {
        HideInfoPicture();
        return true;
    }
    if (closed) return true;
    const plat::WindowHandle shell = ShellFrame();
    return shell != plat::kNoWindow && plat::sendMessage(shell, ndx::ui::WM_NDX_PLAYER_INFO, 0, 0) != 0;
}

// Goes further than CloseOSDPanels: it also ends the menu and an open dialog, does not ask the
// shell and reports nothing.
void CFilePlayer::CloseAllPanels() {
    HideInfoPicture();
    CloseProgBar();
    DeletePicturePanels();
    if (m_pOSDMenu && m_pOSDMenu->exists() && m_pOSDMenu->isVisible()) m_pOSDMenu->destroy();
    m_pOSDMenu = nullptr;
    if (m_pDialog && m_pDialog->exists()) {
        // m_pDialog may point to any kind of window, hence the cast. A real dialog is ended with
        // the cancel result.
        if (auto* d = dynamic_cast<plat::Dialog*>(m_pDialog)) d->EndDialog(plat::IDCANCEL);
        m_pDialog->show(plat::SW_HIDE);
    }
    m_pDialog = nullptr;
    // HideInfoPicture closes the title bar on only one of its two paths, so it is checked again
    // here.
    if (m_pTitleBar && m_pTitleBar->exists()) m_pTitleBar->destroy();
    m_pTitleBar = nullptr;
}

// Gives the focus to the first that applies: a visible picture panel, the visible dialog, the
// window remembered by RenderBitmap, then the player itself. It does nothing while the player is
// hidden or its input is blocked.
void CFilePlayer::RestoreFocus() {
    if (!isVisible() || m_bInputBlocked) return;
    for (plat::Window* w : {static_cast<plat::Window*>(m_pProcAmpWnd), static_cast<plat::Window*>(m_pZoomCtrl)})
        if (Shown(w)) {
            w->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
            w->setFocus();
            return;
        }
    if (Shown(m_pDialog)) {
        m_pDialog->setFocus();
        return;
    }
    // While this handle is set the player does not take the focus itself. RenderBitmap clears it
    // when the mixer picture is removed.
    if (m_hwndLastActive != plat::kNoWindow) {
        if (plat::Window* w = plat::Window::fromHandle(m_hwndLastActive)) w->setFocus();
        return;
    }
    const plat::WindowHandle focus = plat::getFocus();
    // A direct child of the player keeps the focus it already has.
    if (focus != plat::kNoWindow && plat::getParent(focus) == handle()) return;
    setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOMOVE | plat::SWP_NOSIZE);
    setFocus();
}

// Sends a Backspace key press to whichever window has the focus, unless that is the player itself.
// ShowDetails uses it before closing the panels.
void CFilePlayer::SendBackspace() {
    const plat::WindowHandle focus = plat::getFocus();
    if (isVisible() && focus != plat::kNoWindow && focus != handle())
        plat::sendMessage(focus, plat::WM_KEYDOWN, plat::VK_BACK, 0);
}

// ---- the pointer ----

plat::Size CFilePlayer::CheckMouseMove(int32_t x, int32_t y) {
    Record(plat::strprintf("CheckMouseMove(%d,%d)", x, y));
    if (!m_bFullScreen && !App().m_bWindowMode) return {};
    // x = -1 marks that no position is known yet. The first call only stores one, so it does not
    // count as a movement.
    if (m_ptLastPointer.x == -1) {
        m_ptLastPointer = {x, y};
        return {};
    }
    const int32_t dx = std::abs(x - m_ptLastPointer.x), dy = std::abs(y - m_ptLastPointer.y);
    // The stored point is kept for small steps, so slow movement adds up: two steps of 5 pixels in
    // one direction make 10 and count, while a jitter around the point does not.
    if (dx <= 8 && dy <= 8) return {};
    m_ptLastPointer = {x, y};
    // Timer 2045 is started only when the pointer changes from hidden to shown, not on each
    // further movement.
    if (!m_bPointerShown) {
        SetCursorVisible(true);
        m_bPointerShown = true;
        if (m_pFileVidWin) m_pFileVidWin->hideCursor(false);
        setTimer(2045, 2000);
    }
    return {dx, dy};
}

// The bottom sixth of the client area with a margin of a twentieth, at most 20 pixels. For 1200 x
// 600 the strip is 100 high, the margins are 20 and 5, and the zone runs from (20, 505) to (1180,
// 595).
plat::Rect CFilePlayer::HotZone() const {
    const plat::Rect c = clientRect();
    plat::Rect z{c.left, c.bottom - c.height() / 6, c.right, c.bottom};
    const int32_t dx = std::min(c.width() / 20, 20), dy = std::min(z.height() / 20, 20);
    return plat::Rect{z.left + dx, z.top + dy, z.right - dx, z.bottom - dy};
}

// Compares the lower edge of the Flash window, converted to client coordinates, with the player's
// lower edge. If it reaches down there, the mouse handlers leave the lowest 42 pixels to Flash.
bool CFilePlayer::FlashReachesBottom() const {
    if (!m_wndFlash.GetSafeHwnd()) return false;
    const plat::Window* f = m_wndFlash.GetWindow();
    if (!f) return false;
    const plat::Rect wr = f->windowRect();
    return screenToClient(plat::Point{wr.left, wr.bottom}).y >= clientRect().bottom;
}

// Offers the movement to one target after another and returns false as soon as one has taken it;
// true means it was left to the player. The order decides who wins where panels overlap.
bool CFilePlayer::OnMouseMove(WParam flags, int32_t x, int32_t y) {
    (void)flags;
    // Runs before any of the early returns, so the pointer also reappears over a panel. Screen
    // coordinates keep the measured distance independent of where the window stands.
    const plat::Size moved = CheckMouseMove(clientToScreen(plat::Point{x, y}).x, clientToScreen(plat::Point{x, y}).y);
    const bool inShell = !m_bFullScreen && App().m_bWindowMode;
    // Holding the capture in the shell's window mode means that OnLButtonDown has begun a drag.
    if (plat::getCapture() == handle() && inShell) {
        // A shift of one pixel is ignored, so a plain click does not close the panels or move the
        // shell.
        if (m_bDragCursorSaved && (std::abs(x - m_ptDragStart.x) > 1 || std::abs(y - m_ptDragStart.y) > 1)) {
            CloseOSDPanels();
            const plat::WindowHandle shell = ShellFrame();
            if (shell != plat::kNoWindow) {
                const plat::Rect wr = windowRect();
                // The shell is placed by the distance from the grabbed point: player at left 300,
                // grabbed at x = 50, pointer now at 60, so the shell goes to left 310.
                if (plat::Window* s = plat::Window::fromHandle(shell))
                    s->setWindowPos(plat::kNoWindow, wr.left + x - m_ptDragStart.x, wr.top + y - m_ptDragStart.y, 0, 0,
                                    plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE);
            }
        }
        return false;
    }
    const plat::Point screen = clientToScreen(plat::Point{x, y});
    // An open zoom or picture panel gets the movements wherever the pointer is, while the progress
    // panel below gets only those inside its window.
    if (m_pZoomCtrl && m_pZoomCtrl->exists()) {
        plat::sendMessage(m_pZoomCtrl->handle(), plat::WM_MOUSEMOVE, flags, PointParam(m_pZoomCtrl->screenToClient(screen)));
        return false;
    }
    if (m_pProcAmpWnd && m_pProcAmpWnd->exists()) {
        plat::sendMessage(m_pProcAmpWnd->handle(), plat::WM_MOUSEMOVE, flags, PointParam(m_pProcAmpWnd->screenToClient(screen)));
        return false;
    }
    if (m_ProgBar && m_ProgBar->exists() && m_ProgBar->windowRect().contains(screen)) {
        plat::sendMessage(m_ProgBar->handle(), plat::WM_MOUSEMOVE, flags, PointParam(m_ProgBar->screenToClient(screen)));
        return false;
    }
    if (FlashReachesBottom() && y >= clientRect().bottom - 42) {
        setTimer(1233, 2000);
        return false;
    }
    if (Shown(m_pDialog)) {
        plat::sendMessage(m_pDialog->handle(), plat::WM_MOUSEMOVE, flags, PointParam(m_pDialog->screenToClient(screen)));
        return false;
    }
    if (m_wndFlash.GetSafeHwnd()) {
        if (std::abs(screen.x - m_ptFlashPointer.x) > 2 && std::abs(screen.y - m_ptFlashPointer.y) > 2)
            m_ptFlashPointer = screen;
    }
    // CheckMouseMove returns zero for small steps and outside full screen or window mode, so a
    // resting pointer in the zone does not bring the panel up again.
    if ((moved.cx > 8 || moved.cy > 8) && HotZone().contains(plat::Point{x, y})) ShowProgBar(8000, 0);
    return true;
}

void CFilePlayer::OnLButtonDown(WParam flags, int32_t x, int32_t y) {
    killTimer(123);
    CKetDVDPlayerApp& app = App();
    // A click on the idle screen ends it and starts the countdown anew: the counter gets the set
    // minutes and timer 600 runs at 60000 ms, one minute. A setting of 0 starts no countdown.
    if (m_bPlaying && m_bPaused && m_bIdleLogo) {
        StopIdleScreen();
        if (app.m_nScrSvrMinutes != 0) {
            m_nScrSvrCount = app.m_nScrSvrMinutes;
            setTimer(600, 60000);
        }
    }
    const plat::Point screen = clientToScreen(plat::Point{x, y});
    // The picture drawn over the video is no window and gets no clicks, so they are passed to the
    // interface's information window in that window's coordinates. The click ends here even if no
    // such window is found.
    if (!m_rcInfo.isEmpty()) {
        int32_t info = 0;
        if (app.m_pUIMgr && app.m_pUIMgr->GetUIInfoWindow(&info) >= 0 && info) {
            const plat::WindowHandle w = plat::WindowHandle(info);
            plat::Point at = screen;
            if (plat::Window* iw = plat::Window::fromHandle(w)) at = iw->screenToClient(screen);
            plat::sendMessage(w, plat::WM_LBUTTONDOWN, 0, PointParam(at));
        }
        return;
    }
    const bool inShell = !m_bFullScreen && app.m_bWindowMode;
    plat::Window* panel = m_pZoomCtrl ? static_cast<plat::Window*>(m_pZoomCtrl) : static_cast<plat::Window*>(m_pProcAmpWnd);
    // In full screen an open panel gets the click wherever it falls; in the shell's window it has
    // to fall on the panel.
    if (panel && panel->exists() && (!inShell || panel->windowRect().contains(screen))) {
        plat::sendMessage(panel->handle(), plat::WM_LBUTTONDOWN, flags, PointParam(panel->screenToClient(screen)));
    } else if (m_ProgBar && m_ProgBar->exists() && m_ProgBar->windowRect().contains(screen)) {
        plat::sendMessage(m_ProgBar->handle(), plat::WM_LBUTTONDOWN, flags, PointParam(m_ProgBar->screenToClient(screen)));
    }
    if (FlashReachesBottom() && y >= clientRect().bottom - 42) {
        setTimer(1233, 2000);
        return;
    }
    // The same rule as for the panels above, but here the click is used up and neither starts a
    // drag nor closes anything.
    if (Shown(m_pDialog) && (m_bFullScreen || (inShell && m_pDialog->windowRect().contains(screen)))) {
        plat::sendMessage(m_pDialog->handle(), plat::WM_LBUTTONDOWN, flags, PointParam(m_pDialog->screenToClient(screen)));
        return;
    }
    const plat::Rect c = clientRect();
    // The outer 8 pixels do not start a drag. In a 640 x 360 window the area is (8, 8) to (632,
    // 352).
    if (inShell && plat::Rect{c.left + 8, c.top + 8, c.right - 8, c.bottom - 8}.contains(plat::Point{x, y})) {
        setCapture();
        setFocus();
        m_ptDragStart = {x, y};
        m_hDragCursor = cursorShape();
        // Also serves as the sign of a running drag: OnMouseMove moves the shell only while it is
        // set, and OnLButtonUp restores the saved cursor by it.
        m_bDragCursorSaved = true;
        setCursorShape(plat::CursorShape::SizeAll);
    }
    HideInfoPicture();
    CloseProgBar();
    // Outside full screen, window mode and m_bFullOnly the player only tells the host window: 4
    // for a click here, 3 for a double click below.
    if (!m_bFullScreen && !app.m_bWindowMode && !m_bFullOnly)
        plat::postMessage(app.m_hNotify, app.m_uNotifyMsg, 4, 0);
}

// Acts under the same conditions in which a drag begins, so a release without capture changes
// nothing.
void CFilePlayer::OnLButtonUp() {
    if (plat::getCapture() == handle() && !m_bFullScreen && App().m_bWindowMode) {
        releaseCapture();
        if (m_bDragCursorSaved) setCursorShape(m_hDragCursor);
        m_bDragCursorSaved = false;
        setFocus();
    }
}

// An open panel gets the double click wherever it falls, and the progress panel's area swallows
// it. Otherwise it leaves full screen through OnBack, enters it in window mode or with
// m_bFullOnly, or is reported to the host.
void CFilePlayer::OnLButtonDblClk(WParam flags, int32_t x, int32_t y) {
    killTimer(123);
    const plat::Point screen = clientToScreen(plat::Point{x, y});
    plat::Window* panel = m_pZoomCtrl ? static_cast<plat::Window*>(m_pZoomCtrl) : static_cast<plat::Window*>(m_pProcAmpWnd);
    if (panel && panel->exists()) {
        panel->post(plat::WM_LBUTTONDBLCLK, flags, PointParam(panel->screenToClient(screen)));
        return;
    }
    if (m_ProgBar && m_ProgBar->exists() && m_ProgBar->windowRect().contains(screen)) return;
    CKetDVDPlayerApp& app = App();
    if (m_bFullScreen) OnBack();
    else if (app.m_bWindowMode || m_bFullOnly) SetFullScreen();
    else plat::postMessage(app.m_hNotify, app.m_uNotifyMsg, 3, 0);
}

// ---- the home-control list ----

bool CFilePlayer::HomeControlKey(uint32_t key, CHTPCMenu* menu, void*) {
    // True means the key is used up. Other keys return false and are left to the menu.
    if (key != plat::VK_LEFT && key != plat::VK_RIGHT) return false;
    // No device selected: nothing is switched.
    if (!menu || menu->m_nSel < 0 || size_t(menu->m_nSel) >= menu->m_aItems.size()) return true;
    const plat::WindowHandle shell = ShellFrame();
    // Left sends 3 and Right sends 4, with the shell's own index; the subtraction undoes the 1
    // added in ShowHomeControlMenu.
    if (shell != plat::kNoWindow)
        plat::sendMessage(shell, ndx::ui::WM_NDX_HOME_CONTROL, key == plat::VK_LEFT ? 3 : 4,
                          LParam(menu->m_aItems[size_t(menu->m_nSel)].nId - 1));
    return true;
}

// Builds the list by asking the shell: request 0 returns the number of entries, 100 + i fills in
// the name of entry i and returns its index. Requests 1 and 2 are sent before and after the menu
// runs. Without a shell the list is empty.
void CFilePlayer::ShowHomeControlMenu() {
    if (plat::getFocus() != handle() || (!m_bFullScreen && !App().m_bWindowMode) || !m_bPlaying) return;
    const plat::WindowHandle shell = ShellFrame();
    CQucikSel dlg(this, 320);
    const int32_t count = shell == plat::kNoWindow ? 0 : int32_t(plat::sendMessage(shell, ndx::ui::WM_NDX_HOME_CONTROL, 0, 0));
    for (int32_t i = 0; i < count; ++i) {
        // A local buffer is enough because sendMessage returns only after the shell has handled
        // the request. The last byte is then set to 0, so a name that fills the buffer still ends.
        char name[256] = {};
        const int32_t index = int32_t(
            plat::sendMessage(shell, ndx::ui::WM_NDX_HOME_CONTROL, WParam(100 + i), reinterpret_cast<LParam>(name)));
        name[255] = 0;
        dlg.m_menu.m_aItems.push_back(CMenuSel{index + 1, plat::strprintf("< %s >", name), 0});
    }
    dlg.m_menu.m_pfnKeyHook = &CFilePlayer::HomeControlKey;
    dlg.m_menu.m_pKeyHookData = this;
    if (shell != plat::kNoWindow) plat::sendMessage(shell, ndx::ui::WM_NDX_HOME_CONTROL, 1, 0);
    m_bMenuOpen = true;
    // Points to a local object, so it is valid only while Run is active and is cleared right
    // after.
    m_pQuickSel = &dlg;
    dlg.Run();
    m_pQuickSel = nullptr;
    m_bMenuOpen = false;
    HideOSDBitmap("Menu");
    // Key presses and releases still queued from the menu are dropped, or the player would act on
    // them next.
    plat::purgeMessages(plat::WM_KEYDOWN, plat::WM_KEYDOWN);
    plat::purgeMessages(plat::WM_KEYUP, plat::WM_KEYUP);
    if (shell != plat::kNoWindow) plat::sendMessage(shell, ndx::ui::WM_NDX_HOME_CONTROL, 2, 0);
}

// ---- details and the information text ----

WParam CFilePlayer::DetailsArgument(int32_t kind, int32_t transparency, bool fullScreen) {
    // Kind 4 gives 2 in each case. Other kinds give 1 if a transparency is set, and kind 3 also in
    // full screen: kind 3 without transparency gives 1 in full screen and 2 in a window.
    return kind != 4 && (transparency != 0 || (kind == 3 && fullScreen)) ? 1 : 2;
}

// Clears the player's own panels, then tells the shell the video's size and its place in the
// window so that it can show the details. Without a shell only the clearing takes place.
void CFilePlayer::ShowDetails() {
    static const char* const kMethod = "CFilePlayer::ShowDetails";
    if ((!m_bFullScreen && !App().m_bWindowMode) || !m_bPlaying || m_wndFlash.GetSafeHwnd()) return;
    killTimer(200);
    // Comes first, while the window with the focus is still there; the closing calls below move
    // the focus.
    SendBackspace();
    HideInfoPicture();
    CloseProgBar();
    DeletePicturePanels();
    killTimer(200);
    const plat::WindowHandle shell = ShellFrame();
    if (shell == plat::kNoWindow) return;
    // Starts with zeros, so a query that fails below sends zeros and not leftover values.
    CPlayerInfoRecord info{};
    const plat::Rect c = clientRect();
    // For these renderers the video is reported as filling the whole client area.
    if (m_nRendererType >= 2 && m_nRendererType <= 4) {
        info = {c.width(), c.height(), 0, 0, c.width(), c.height(), 0};
    } else if (m_pEVPVideo) {
        Trace(kMethod, "ShowDetails2");
        plat::NormalizedRect src;
        plat::RectL dst;
        if (m_pEVPVideo->getVideoPosition(&src, &dst) >= 0)
            info = {int32_t((src.right - src.left) * float(c.width())), int32_t((src.bottom - src.top) * float(c.height())),
                    dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, 0};
    } else if (m_pFileWindowlessCtrl) {
        plat::RectL src, dst;
        if (m_pFileWindowlessCtrl->getVideoPosition(&src, &dst) >= 0)
            info = {src.right - src.left, src.bottom - src.top, dst.left, dst.top, dst.right - dst.left,
                    dst.bottom - dst.top, 0};
    } else if (auto bv = plat::queryInterface<plat::BasicVideo>(m_pFileVidWin ? plat::Ref<plat::Object>(m_pFileVidWin)
                                                                                : plat::Ref<plat::Object>(m_pFileGraph))) {
        bv->getDestinationPosition(&info.x, &info.y, &info.width, &info.height);
        bv->getVideoSize(&info.videoWidth, &info.videoHeight);
    } else if (m_pFileVidWin) {
        int32_t l = 0, t = 0;
        // The last resort knows only the window, so its size stands for both the shown size and
        // the video size.
        m_pFileVidWin->getWindowPosition(&l, &t, &info.width, &info.height);
        info.videoWidth = info.width, info.videoHeight = info.height;
    }
    info.window = int32_t(handle());
    // Must be sent and not posted, since the record is a local variable and has to exist until the
    // shell has read it. The event after it carries no pointer and can be posted.
    plat::sendMessage(shell, ndx::ui::WM_NDX_PLAYER_INFO, DetailsArgument(m_nRendererType, m_nOSDTransparency, m_bFullScreen),
                      reinterpret_cast<LParam>(&info));
    plat::postMessage(shell, ndx::ui::WM_NDX_PLAYER_EVENT, 207, 0);
}

// Finds the last mark at or before now and needs the marks in ascending order. With marks at 0, 60
// and 120 and now = 75 it returns the second. Before the first mark or with an empty list the
// result is null. The pointer refers into the given vector and lasts only as long as that stays
// unchanged.
const CFileMark* CFilePlayer::PassedMark(const std::vector<CFileMark>& marks, int64_t now) {
    for (size_t i = 0; i < marks.size(); ++i) {
        if (int64_t(marks[i].position) > now) continue;
        if (i + 1 == marks.size() || int64_t(marks[i + 1].position) > now) return &marks[i];
    }
    return nullptr;
}

// Without a title the text is the formatted media information alone. Otherwise it has two lines:
// the title, then the overview for Flash and network streams or the file name for files.
std::string CFilePlayer::InfoText() const {
    CKetDVDPlayerApp& app = App();
    const std::string& title = app.m_sTitle;
    if (title.empty()) return FormatMediaInfo(m_MediaInfo);
    std::string name;
    if (m_wndFlash.GetSafeHwnd() || m_bNetStream) {
        name = app.GetDetail("Overview");
        // Cut to 128 bytes plus the dots; a shorter overview stays as it is.
        if (name.size() > 128) name = name.substr(0, 128) + "...";
    } else {
        // Before the first or past the last list entry, the name of the playing file is used
        // instead.
        const std::string& file = m_nCurFile >= 0 && m_nCurFile < int32_t(m_aFilesToPlay.size())
                                      ? m_aFilesToPlay[size_t(m_nCurFile)].file
                                      : m_sPlayingFile;
        const size_t slash = file.find_last_of("\\/");
        name = slash == std::string::npos ? file : file.substr(slash + 1);
        // Only the last extension goes: "/films/My.Film.avi" gives "My.Film", and a name without a
        // dot stays whole.
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.resize(dot);
    }
    return plat::strprintf("%s\n%s", title.c_str(), name.c_str());
}

void CFilePlayer::ShowInfoText() {
    if ((!m_bFullScreen && !App().m_bWindowMode) || !m_bPlaying || !isVisible()) return;
    ShowProgBar(8000, 0);
    std::string text = InfoText();
    if (text.empty()) return;
    plat::RefTime now = 0, stop = 0;
    // Without a seek interface, or if the query fails, the start of the file is assumed for the
    // mark search.
    if (!m_pMediaSeek || Positions(m_pMediaSeek, &now, &stop) < 0) now = 0;
    if (m_nCurFile >= 0 && m_nCurFile < int32_t(m_aFilesToPlay.size()))
        if (const CFileMark* m = PassedMark(m_aFilesToPlay[size_t(m_nCurFile)].marks, now)) text += "\n" + m->name;
    int32_t ms = 8000;
    // Looks at the bar still on screen from an earlier call. A first call shows the short text for
    // 8 seconds; a further one, while that bar is up with fewer than three lines, adds the
    // description and allows 12 seconds.
    if (m_TitleBar && m_TitleBar->exists() && m_TitleBar->m_nLineCount < 3 && !m_MediaInfo.description.empty()) {
        text += "\n" + m_MediaInfo.description;
        ms = 12000;
    }
    m_nLastInfoMs = ms;
    ShowTitleBar(text, ms, -1, 5);
}

} // namespace ketdvd
