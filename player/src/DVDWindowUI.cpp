// The DVD player window as a window: its message map, painting, the pointer, the Alt keys,
// the messages to the shell, full screen and windowed placement, pointer clicks, the
// shell's bitmap over the video, the details record, the status panel and the chapter list.
#include <algorithm>
#include <cstring>

#include "Bars.h"
#include "KetDVDPlayerApp.h"
#include "KeyTable.h"
#include "PictureWindows.h"
#include "PlayerSurface.h"
#include "PlayerWindows.h"
#include "QuickSel.h"
#include "TitleBar.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"
#include "video/Presenter.h"

namespace ketdvd {

using plat::LParam;
using plat::LResult;
using plat::WParam;

// WM_CREATE stores this result in m_hrCreate and compares it with exactly -1, so other failure
// codes do not stop the window from being created.
int64_t OnCreateDVD(CDVDPlayer& w);
void OnDestroyDVD(CDVDPlayer& w);

namespace {

// As blue 0x0E, green 0x0D, red 0x0C. The mixer path in RenderBitmap swaps the outer bytes and
// passes 0x000C0D0E, while ShowOSDBitmap gets the value as it stands.
constexpr uint32_t kOsdColorKey = 0x000E0D0C;  // 0x00BBGGRR: these pixels stay clear
// Compared after masking with 0xFFF0, because Windows uses the low four bits of a system command
// itself.
constexpr uint32_t kScreenSaveCommand = 0xF140;

// Null when there is no presenter or when it is of another type, so callers test the result. The
// pointer is borrowed; m_pPresenter keeps the ownership.
CAllocator* Presenter(const CDVDPlayer& w) { return dynamic_cast<CAllocator*>(w.m_pPresenter.get()); }

// Looked up afresh on each call and never cached. The result can be kNoWindow, which callers have
// to handle before they send anything.
plat::WindowHandle ShellFrame() { return plat::findWindow("NuvadexClass", {}); }

// The halves are read as signed 16-bit values, since a position left of or above the client area
// is negative: a low word of 0xFFFB gives -5, not 65531.
int32_t X(LParam l) { return plat::loWordSigned(uint64_t(l)); }
int32_t Y(LParam l) { return plat::loWordSigned(uint64_t(l) >> 16); }

} // namespace

// ---- the pointer ----

void SetCursorVisible(bool show) {
    // The display count is a counter: bounded so a broken count cannot spin.
    if (show) {
        // The pointer is visible while the count is zero or more. From -2 the calls give -1 and 0,
        // then the loop stops. At least one call is made even if the pointer already shows.
        for (int i = 0; i < 256 && plat::showCursor(true) < 0; ++i) {
        }
    } else {
        // The reverse: from a count of 2 the calls give 1, 0 and -1, and only the last one hides
        // the pointer.
        for (int i = 0; i < 256 && plat::showCursor(false) >= 0; ++i) {
        }
    }
}

// Hides the pointer only while the video has the user's attention: full screen or window mode, no
// menu or modal box open, and the focus on the player or its status panel. In any other state it
// brings back the arrow.
bool CDVDPlayer::UpdateCursor() {
    const plat::WindowHandle focus = plat::getFocus();
    const bool focused = focus == handle() || (m_Status && m_Status->exists() && focus == m_Status->handle());
    if ((m_bFullScreen || App().m_bWindowMode) && !m_bMenuShown && !m_bModalOpen && focused) {
        // The video window has a cursor setting of its own, so it is switched together with the
        // display count here and in the other branch.
        if (pVW) pVW->hideCursor(true);
        SetCursorVisible(false);
    } else {
        if (pVW) pVW->hideCursor(false);
        setCursorShape(plat::CursorShape::Arrow);
        SetCursorVisible(true);
    }
    return true;
}

// Takes screen coordinates and returns a zero size for a move that does not count. Outside full
// screen and window mode no move counts.
plat::Size CDVDPlayer::CheckMouseMove(int32_t x, int32_t y) {
    Record(plat::strprintf("CheckMouseMove(%d,%d)", x, y));
    if (!m_bFullScreen && !App().m_bWindowMode) return {};
    // An x of -1 means no position is known yet. SetFullScreen writes it, so the first move after
    // the switch is only recorded and does not bring the pointer back.
    if (m_ptLastMouse.x == -1) {
        m_ptLastMouse = {x, y};
        return {};
    }
    const int dx = std::abs(x - m_ptLastMouse.x), dy = std::abs(y - m_ptLastMouse.y);
    // Small jitter is ignored, and m_ptLastMouse stays as it was, so slow steps add up. From
    // (100,100) a move to (108,95) is dropped; going on to (109,95) makes dx 9 and counts.
    if (dx <= 8 && dy <= 8) return {};
    SetCursorVisible(true);
    if (pVW) pVW->hideCursor(false);
    m_ptLastMouse = {x, y};
    // Each counted move sets the timer for three seconds; its expiry arrives through WM_TIMER in
    // OnTimer.
    setTimer(2045, 3000);
    // On a menu the button under the pointer is highlighted as the pointer moves. The position
    // goes over in client coordinates, and a failure here must not lose the move itself.
    if (!m_bVMR9Exclusive && pDvdControl && (m_bMenuShown || m_bMenuDomain)) {
        try {
            const plat::Point c = screenToClient({x, y});
            pDvdControl->selectAtPosition(c.x, c.y);
        } catch (...) {
        }
    }
    // A counted move along one axis still returns two nonzero sides, so it can be told from the
    // empty size: 20 across and 0 down gives (20,1).
    return {std::max(dx, 1), std::max(dy, 1)};
}

// ---- painting ----

void CDVDPlayer::OnPaint() {
    // May be null, which is why the logo branch below tests it; the video repaint does not need
    // it.
    plat::Canvas* dc = paintCanvas();
    if (m_bPlaying) {
        // One renderer is asked, in this order: windowless control, EVP video, own presenter. The
        // presenter redraws only in pause, when no new frame comes along to fill the uncovered
        // area.
        try {
            if (pWC) pWC->repaintVideo();
            else if (m_pEVPVideo) {
                if (auto wc = plat::queryInterface<plat::WindowlessControl>(m_pEVPVideo)) wc->repaintVideo();
            } else if (CAllocator* p = Presenter(*this); p && m_bPaused) {
                p->Redraw();
            }
        } catch (...) {
        }
    }
    // The idle logo covers the whole client area, so black goes down first. If LogoPosition finds
    // no place, the screen simply stays black.
    if (m_bFullScreen && m_bIdleLogo && dc) {
        const plat::Rect c = clientRect();
        dc->fillRect(c, plat::rgb(0, 0, 0));
        plat::Point at;
        if (LogoPosition(m_nLogoPos, c.width(), c.height(), m_nBackdropWidth, m_nBackdropHeight, &at)) {
            // The work image takes precedence over the backdrop when there is one. The place was
            // computed from the backdrop's size fields, while the drawn extent comes from the
            // chosen image.
            const plat::Image& logo = m_bmpWork.isNull() ? m_bmpBackdrop : m_bmpWork;
            dc->drawImage(logo, plat::Rect{at.x, at.y, at.x + logo.width(), at.y + logo.height()});
        }
    }
}

// Fills with black only where no video shows, because a fill over the picture would flicker until
// the next frame.
void CDVDPlayer::OnEraseBkgnd(plat::Canvas* dc) {
    if (!dc) return;
    const plat::Rect c = clientRect();
    CAllocator* p = Presenter(*this);
    if (pWC && m_bPlaying) {
        plat::RectL src, dst;
        // The video's rectangle is cut out of the clip first, so that the fill reaches only the
        // bars around it. If the position can't be read, nothing is cut out and the whole area
        // turns black.
        if (pWC->getVideoPosition(&src, &dst) >= 0) dc->excludeClip(plat::Rect{dst.left, dst.top, dst.right, dst.bottom});
        dc->fillRect(c, plat::rgb(0, 0, 0));
    } else if ((p && !p->presented) || !m_bPlaying) {
        // Reached before the presenter has shown its first frame, or when nothing is playing.
        // Otherwise the area is left alone, and the last frame stays visible.
        dc->fillRect(c, plat::rgb(0, 0, 0));
    }
}

// ---- keys ----

bool CDVDPlayer::preTranslateMessage(plat::Message& msg) {
    // Key messages go through the key table 128 first.
    if (m_hAccel == 128 && TranslateKeyTable(*this, msg)) return true;
    return plat::Window::preTranslateMessage(msg);
}

// A zoom key is posted as a command, not run here, so it passes through the same WM_COMMAND
// handler as other commands once this key message is done. A zero from AltZoomCommand means the
// key is no zoom key.
void CDVDPlayer::OnSysKeyDown(uint32_t key) {
    if (const int cmd = AltZoomCommand(key)) post(plat::WM_COMMAND, WParam(cmd), 0);
    else if (key == 'C') ShowChapters();
}

// ---- messages to the shell ----

int32_t CDVDPlayer::ShowMessage(const std::string& text, int32_t flags) {
    // Has the shell show the message and returns the shell's answer, or -1 if there is no shell
    // window.
    ndx::ui::CShowMessageRequest req;
    // A longer text is cut at a character boundary.
    const std::string cut = plat::truncateUtf8(text, sizeof req.text - 1);
    std::memcpy(req.text, cut.data(), cut.size());
    req.buttons = flags;
    req.owner = int32_t(handle());
    const plat::WindowHandle shell = ShellFrame();
    if (shell == plat::kNoWindow) return -1;
    // While the flag is set, UpdateCursor keeps the pointer visible. The earlier value is put back
    // afterwards instead of false, so a message raised from within another modal state does not
    // end that state.
    const bool wasOpen = std::exchange(m_bModalOpen, true);
    // The call returns only after the shell has handled the message, which is what allows the
    // request to live on this stack frame.
    const LResult r = plat::sendMessage(shell, ndx::ui::WM_NDX_SHOW_MESSAGE, 0, reinterpret_cast<LParam>(&req));
    m_bModalOpen = wasOpen;
    return int32_t(r);
}

// Returns true when something was on screen to close. The shell is asked only if the player had no
// panel of its own open, so one call takes away one layer.
bool CDVDPlayer::CloseOSDPanels() {
    bool closed = false;
    if (m_Status && m_Status->exists()) closed |= m_Status->destroy();
    if (m_TitleBar && m_TitleBar->exists()) closed |= m_TitleBar->destroy();
    // Noted before the deletion, since afterwards there is nothing left to tell that a picture
    // panel was open.
    if (m_pZoomCtrl || m_pProcAmpWnd) closed = true;
    DeletePicturePanels();
    if (closed) return true;
    const plat::WindowHandle shell = ShellFrame();
    if (shell == plat::kNoWindow) return false;
    // A wParam of 0 comes without a record, unlike the 1 or 2 that ShowDetails sends. A nonzero
    // answer is passed on as closed.
    return plat::sendMessage(shell, ndx::ui::WM_NDX_PLAYER_INFO, 0, 0) != 0;
}

// Runs for command 376. It clears the player's own panels without asking the shell, then leaves
// the next step to the notify window: code 2 from full screen, 7 otherwise.
void CDVDPlayer::OnCloseCommand() {
    if (m_TitleBar && m_TitleBar->exists()) m_TitleBar->destroy();
    if (m_Status && m_Status->exists()) m_Status->destroy();
    DeletePicturePanels();
    CKetDVDPlayerApp& app = App();
    if (app.m_hNotify != plat::kNoWindow) plat::postMessage(app.m_hNotify, app.m_uNotifyMsg, m_bFullScreen ? 2 : 7, 0);
}

// Sends a Backspace key press to whichever window has the focus, unless that is the player, the
// notify window or a child of it. Those are left out so that the key can't act on the player's own
// side.
void CDVDPlayer::SendBackToFocus() {
    const plat::WindowHandle f = plat::getFocus();
    const plat::WindowHandle notify = App().m_hNotify;
    if (f == plat::kNoWindow || f == handle() || f == notify || (notify != plat::kNoWindow && plat::isChild(notify, f)))
        return;
    plat::sendMessage(f, plat::WM_KEYDOWN, plat::VK_BACK, 0);
}

// The base class takes the bitmap; the redraw makes it appear at once in pause, when no following
// frame would bring it to the screen. Exceptions end here, so a failed overlay does not disturb
// playback.
void CDVDPlayer::ShowOSDBitmap(const std::string& name, const plat::Rect& rect, const plat::Image& image, float alpha,
                               uint32_t colorKey) {
    try {
        CPlayerWindow::ShowOSDBitmap(name, rect, image, alpha, colorKey);
        RedrawWhenPaused();
    } catch (...) {
    }
}

void CDVDPlayer::RemoveOSDBitmap(const std::string& name) {
    try {
        CPlayerWindow::RemoveOSDBitmap(name);
        RedrawWhenPaused();
    } catch (...) {
    }
}

void CDVDPlayer::HideOSDBitmap(const std::string& name) { RemoveOSDBitmap(name); }

// The zero timeout keeps getState from waiting. Only a plain S_OK counts: a graph still changing
// state answers with another success code, and then no redraw is made.
void CDVDPlayer::RedrawWhenPaused() {
    if (!pMC) return;
    plat::FilterState st = plat::FilterState::Stopped;
    if (pMC->getState(0, &st) == plat::S_OK && st == plat::FilterState::Paused)
        if (CAllocator* p = Presenter(*this)) p->Redraw();
}

// ---- full screen and windowed placement ----

void CDVDPlayer::SetFullscreen() {
    static const char* const kMethod = "CDVDPlayer::SetFullscreen";
    Record("SetFullscreen");
    try {
        // Set before the presenter is checked below, so that the comparison with IsExclusive()
        // asks whether the device still has to be switched to exclusive mode.
        m_bFullScreen = true;
        Trace(kMethod, "SetFullscreen_1");
        SetCursorVisible(false);
        if (pVW) pVW->hideCursor(true);
        CAllocator* p = Presenter(*this);
        if (p && p->IsExclusive() != m_bFullScreen) {
            // The window takes on the full-screen rectangle before the device is reset, so the
            // reset finds it at its final size.
            move(App().m_rcFullScreen, true);
            SizeVideo();
            p->Redraw();
            plat::FilterState st = plat::FilterState::Stopped;
            if (pMC) {
                // The state is read before the stop, since it decides afterwards whether the graph
                // is paused, run or left stopped.
                pMC->getState(0, &st);
                pMC->stop();
            }
            // Held over both the reset and the settling time, and released before the graph starts
            // again.
            p->hold = true;
            Trace(kMethod, "SetFullscreen_2");
            p->ResetDevice(true, true);
            Settle(200);
            Trace(kMethod, "SetFullscreen_3");
            p->hold = false;
            if (pMC) {
                Trace(kMethod, "SetFullscreen_4");
                if (st == plat::FilterState::Paused) pMC->pause();
                else if (st == plat::FilterState::Running) pMC->run();
                Trace(kMethod, "SetFullscreen_5");
            }
        }
        Trace(kMethod, "SetFullscreen_6");
        // A child window is clipped to its parent, so the player has to become a top-level window
        // before it can cover the screen. DoSetWindowPos gives it the parent back.
        setParent(plat::kNoWindow);
        Trace(kMethod, "SetFullscreen_7");
        // A different method, told apart only by the capital S: this one does the style and the
        // placement. SizeVideo follows it because it needs the window's new size.
        SetFullScreen();
        Trace(kMethod, "SetFullScreen");
        SizeVideo();
        Trace(kMethod, "SetFullScreen1");
    } catch (...) {
    }
}

void CDVDPlayer::SetFullScreen() {
    static const char* const kMethod = "CDVDPlayer::SetFullScreen";
    Trace(kMethod, "SetFullScreen_1");
    // Without a video window nothing below happens: no new style, no move and no message to the
    // notify window.
    if (!pVW) return;
    // Clears the bits 0x00CC0000, which in Win32 are the caption, the system menu and the sizing
    // frame.
    setStyle(style() & 0xFF33FFFFu);
    pVW->hideCursor(true);
    const plat::Rect f = App().m_rcFullScreen;
    // The window is made larger than the screen by one frame on each side, so that its edges fall
    // outside. With a frame width of 4, a screen 1920 wide gives left -4 and width 1928.
    setWindowPos(plat::kNoWindow, f.left - kDvdFrameX, f.top - kDvdFrameY, f.width() + 2 * kDvdFrameX,
                 f.height() + 2 * kDvdFrameY, plat::SWP_NOZORDER);
    // Back to the unknown position, so that CheckMouseMove does not measure the next move against
    // a point from before the switch.
    m_ptLastMouse = {-1, -1};
    show(plat::SW_SHOW);
    Trace(kMethod, "SetFullScreen_2");
    CKetDVDPlayerApp& app = App();
    if (app.m_hNotify != plat::kNoWindow) plat::postMessage(app.m_hNotify, app.m_uNotifyMsg, 6, 1);
    m_bFullScreen = true;
}

// The way back from SetFullscreen: it leaves exclusive mode if needed, returns the window to its
// parent and places it at the given rectangle.
void CDVDPlayer::DoSetWindowPos(const plat::Rect& rect) {
    Record(plat::strprintf("DoSetWindowPos(%d,%d,%d,%d)", rect.left, rect.top, rect.right, rect.bottom));
    try {
        m_bFullScreen = false;
        CAllocator* p = Presenter(*this);
        if (p && p->IsExclusive()) {
            // The same sequence as on the way in: hold, remember the state, stop, reset, settle,
            // release, then restore the state. The graph must not be running while the device is
            // reset.
            p->hold = true;
            plat::FilterState st = plat::FilterState::Stopped;
            if (pMC) {
                pMC->getState(0, &st);
                pMC->stop();
            }
            // One adapter stands for every screen here.
            p->adapter = 0;
            p->ResetDevice(false, true);
            Settle(500);
            p->hold = false;
            if (pMC) {
                if (st == plat::FilterState::Paused) pMC->pause();
                else if (st == plat::FilterState::Running) pMC->run();
            }
        }
        // The parent is set before the move because a child's position counts from its parent's
        // client area; the other way round, the rectangle would be applied in screen coordinates.
        if (App().m_hNotify != plat::kNoWindow) setParent(App().m_hNotify);
        move(rect, true);
        Trace("CDVDPlayer::DoSetWindowPos", "MoveWindow");
        SizeVideo();
        setTimer(1234, 100);
    } catch (...) {
    }
}

// ---- pointer clicks ----

namespace {
// Decides whether a click belongs to an open picture panel. In full screen, and outside window
// mode, an existing panel takes the click wherever it lands; in windowed full use only one inside
// its rectangle counts.
bool CountsFor(const CDVDPlayer& w, const plat::Window* panel, plat::Point screen) {
    if (!panel || !panel->exists()) return false;
    if (w.IsFullScreen() || !App().m_bWindowMode) return true;
    return panel->windowRect().contains(screen);
}
} // namespace

// The click goes to the first taker: zoom panel, picture settings panel, status panel, DVD menu
// button. Only what none of them takes can start a drag of the window.
void CDVDPlayer::OnLButtonDown(WParam flags, int32_t x, int32_t y) {
    (void)flags;
    try {
        killTimer(123);
        CKetDVDPlayerApp& app = App();
        // A click while the logo covers a paused picture brings the picture back and, if a waiting
        // time is set, starts the countdown again.
        if (m_bPlaying && m_bPaused && m_bIdleLogo) {
            HideIdleLogo();
            if (app.m_nScrSvrMinutes != 0) ArmIdleCountdown();
        }
        const plat::Point screen = clientToScreen({x, y});
        for (plat::Window* panel : {static_cast<plat::Window*>(m_pZoomCtrl), static_cast<plat::Window*>(m_pProcAmpWnd)})
            if (panel && CountsFor(*this, panel, screen)) {
                // The panel expects its own client coordinates, so the point travels from the
                // player's client area over the screen to the panel's.
                const plat::Point at = panel->screenToClient(screen);
                panel->post(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(at.x, at.y));
                return;
            }
        if (m_Status && m_Status->exists() && m_Status->isVisible() && m_Status->windowRect().contains(screen)) {
            const plat::Point at = m_Status->screenToClient(screen);
            m_Status->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(at.x, at.y));
            return;
        }
        bool activated = false;
        if (pDvdControl && (m_bMenuShown || m_bMenuDomain)) {
            // In exclusive mode the menu is given screen coordinates, otherwise client ones. A
            // negative result means no button was hit, and the click may go on to start a drag.
            const plat::Point at = m_bVMR9Exclusive ? screen : plat::Point{x, y};
            activated = pDvdControl->activateAtPosition(at.x, at.y) >= 0;
        }
        if (!activated && !m_bFullScreen && app.m_bWindowMode) {
            // Kept in screen coordinates, as OnDragMove compares screen points. The capture keeps
            // the moves coming when the pointer leaves the window; OnLButtonUp releases it and
            // restores the cursor saved here.
            m_ptDragStart = screen;
            m_prevCursor = cursorShape();
            setCursorShape(plat::CursorShape::SizeAll);
            setCapture();
            m_bDragging = true;
        }
        // Also reached after a menu button was activated: a click not taken by a panel closes the
        // status panel and the title bar.
        if (m_Status && m_Status->exists()) m_Status->destroy();
        if (m_TitleBar && m_TitleBar->exists()) m_TitleBar->destroy();
        // Code 4 reports a plain click on the embedded picture, so full screen, window mode and
        // full-screen-only use are left out.
        if (!m_bFullScreen && !app.m_bWindowMode && !m_bFullOnly && app.m_hNotify != plat::kNoWindow)
            plat::postMessage(app.m_hNotify, app.m_uNotifyMsg, 4, 0);
    } catch (...) {
    }
}

void CDVDPlayer::OnLButtonDblClk(WParam flags, int32_t x, int32_t y) {
    (void)flags;
    killTimer(123);
    CKetDVDPlayerApp& app = App();
    const plat::Point screen = clientToScreen({x, y});
    // Unlike a single click, a double click goes to an open panel without testing the position or
    // the mode.
    for (plat::Window* panel : {static_cast<plat::Window*>(m_pZoomCtrl), static_cast<plat::Window*>(m_pProcAmpWnd)})
        if (panel && panel->exists()) {
            const plat::Point at = panel->screenToClient(screen);
            panel->post(plat::WM_LBUTTONDBLCLK, plat::MK_LBUTTON, plat::makeLParam(at.x, at.y));
            return;
        }
    // A double click on the status panel ends here, so that it does not switch the screen mode.
    if (m_Status && m_Status->exists() && m_Status->isVisible() && m_Status->windowRect().contains(screen)) return;
    if (m_bFullScreen) {
        // With full screen as the only mode, or nothing playing, there is no windowed picture to
        // return to, so the player closes.
        if (m_bFullOnly || !m_bPlaying) {
            post(plat::WM_CLOSE, 0, 0);
        } else if (app.m_hNotify != plat::kNoWindow) {
            if (m_Status && m_Status->exists()) m_Status->destroy();
            if (m_TitleBar && m_TitleBar->exists()) m_TitleBar->destroy();
            DeletePicturePanels();
            // The player does not shrink itself: code 2 leaves the way back to the notify window,
            // just as code 3 below leaves the enlarging to it.
            plat::postMessage(app.m_hNotify, app.m_uNotifyMsg, 2, 0);
        }
    } else if (app.m_bWindowMode || m_bFullOnly) {
        SetFullscreen();
    } else if (app.m_hNotify != plat::kNoWindow) {
        plat::postMessage(app.m_hNotify, app.m_uNotifyMsg, 3, 0);
    }
}

void CDVDPlayer::OnLButtonUp() {
    // Only a release that ends the player's own capture in window mode counts; others leave the
    // cursor and the focus as they are.
    if (plat::getCapture() == handle() && !m_bFullScreen && App().m_bWindowMode) {
        releaseCapture();
        setCursorShape(m_prevCursor);
        m_bDragging = false;
        m_ptDragStart = {-1, -1};
        setFocus();
    }
}

// Dragging the picture moves the shell's frame, not the player's own window.
void CDVDPlayer::OnDragMove(int32_t x, int32_t y) {
    if (!m_bDragging || plat::getCapture() != handle()) return;
    const plat::Point screen = clientToScreen({x, y});
    plat::Window* frame = plat::Window::fromHandle(ShellFrame());
    if (!frame) return;
    const plat::Rect r = frame->windowRect();
    // The step since the last move, in screen coordinates so that a window moving along with the
    // pointer does not distort it. From (500,300) to (510,295) the frame goes 10 right and 5 up.
    const int dx = screen.x - m_ptDragStart.x, dy = screen.y - m_ptDragStart.y;
    if (dx == 0 && dy == 0) return;
    // Panels close only once the pointer has really moved, so a mere press and release does not
    // get this far.
    CloseOSDPanels();
    frame->move(plat::Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}, true);
    // The next step counts from here; without this the whole distance would be added again on each
    // move.
    m_ptDragStart = screen;
}

// ---- the shell's bitmap over the video ----

bool CDVDPlayer::MixerPlace(const plat::Rect& r, int32_t refW, int32_t refH, int32_t dstX, int32_t dstY, int32_t dstW,
                            int32_t dstH, plat::Rect* source, float* left, float* top, float* right, float* bottom) {
    // Turns a rectangle in reference units into a source size in destination pixels and a place in
    // fractions. With a reference of 800x600, a destination of 400x300 and r = (80,60,240,180),
    // the source is 80x60 and the place runs from 0.1 to 0.3 both ways. When it returns false, the
    // outputs are untouched.
    if (refW <= 0 || refH <= 0 || dstW <= 0 || dstH <= 0) return false;
    // The entry keeps its own size: an offset of dstX / dstW is a fraction of a pixel, and
    // the normalised place below carries it.
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return false;
    *source = plat::Rect{0, 0, int32_t(int64_t(w) * dstW / refW), int32_t(int64_t(h) * dstH / refH)};
    float l = float(r.left) / float(refW), t = float(r.top) / float(refH);
    // A picture that starts left of the client area has its left part cut off, so the entry moves
    // right by that share: dstX -40 with dstW 400 adds 0.1. Positive offsets change nothing.
    if (dstX < 0) l -= float(dstX) / float(dstW);
    if (dstY < 0) t -= float(dstY) / float(dstH);
    *left = l;
    *top = t;
    *right = l + float(w) / float(refW);
    *bottom = t + float(h) / float(refH);
    return true;
}

void CDVDPlayer::RenderBitmap(const CBitmapHolder* holder) {
    static const char* const kMethod = "CDVDPlayer::RenderBitmap";
    CPlayerWindow::RenderBitmap(holder);
    try {
        // A null holder and a holder with an empty bitmap mean the same: take the shell's picture
        // down.
        const bool entry = holder && !holder->bitmap.isNull();
        // m_nInfoTrans is a transparency in percent, so 20 gives an opacity of 0.8.
        const float opacity = float(100 - m_nInfoTrans) / 100.0f;
        if (m_bVMR9Exclusive && !entry) {
            HideOSDBitmap("Info");
            return;
        }
        Trace(kMethod, "RenderBitmap1");
        if (m_bVMR9Exclusive) {
            const plat::Size s = plat::screenSize();
            // In exclusive mode the holder's own rectangle is not used; the bitmap gets fixed
            // margins. On a 1920x1080 screen that is (192,180) to (1728,900).
            const plat::Rect r{s.cx / 10, s.cy / 6, s.cx - s.cx / 10, s.cy - s.cy / 6};
            ShowOSDBitmap("Info", r, holder->bitmap, opacity, kOsdColorKey);
            return;
        }
        Trace(kMethod, "RenderBitmap2");
        plat::Ref<plat::BitmapMixer> mixer;
        if (m_bUseEVP) mixer = m_pEVPBitmap ? m_pEVPBitmap : plat::queryInterface<plat::BitmapMixer>(m_pVideo);
        else mixer = plat::queryInterface<plat::BitmapMixer>(m_pVideo);
        if (!entry) {
            if (mixer) mixer->setMixerBitmap(plat::MixerBitmap{});  // disabled
            return;
        }
        Trace(kMethod, "RenderBitmap3");
        if (!mixer) return;
        Trace(kMethod, "RenderBitmap4");
        const plat::Rect c = clientRect();
        int32_t refW = 0, refH = 0, dstX = 0, dstY = 0, dstW = 0, dstH = 0;
        // Each branch supplies a reference size, in which the holder's rectangle is measured, and
        // the place of the video. If none applies, the sizes stay zero and MixerPlace refuses.
        if (m_pEVPVideo) {
            Trace(kMethod, "RenderBitmap5");
            plat::NormalizedRect src;
            plat::RectL dst;
            m_pEVPVideo->getVideoPosition(&src, &dst);
            // The source is given in fractions, so a full source from 0 to 1 makes the reference
            // equal to the client area.
            refW = int32_t((src.right - src.left) * float(c.width()));
            refH = int32_t((src.bottom - src.top) * float(c.height()));
            dstX = dst.left, dstY = dst.top, dstW = dst.right - dst.left, dstH = dst.bottom - dst.top;
            // The display control covers the client area; the picture's own place is the
            // mixer's output rectangle.
            if (auto mix = plat::queryInterface<plat::VmrMixerControl>(m_pVideo)) {
                plat::NormalizedRect out;
                if (mix->getOutputRect(0, &out) >= 0) {
                    // For a client height of 1080 and an output from 0.125 to 0.875 this gives
                    // dstY 135 and dstH 810, the picture without its bars.
                    dstX = int32_t(out.left * float(c.width()));
                    dstY = int32_t(out.top * float(c.height()));
                    dstW = int32_t((out.right - out.left) * float(c.width()));
                    dstH = int32_t((out.bottom - out.top) * float(c.height()));
                }
            }
        } else if (pWC) {
            plat::RectL src, dst;
            pWC->getVideoPosition(&src, &dst);
            dstX = dst.left, dstY = dst.top, dstW = dst.right - dst.left, dstH = dst.bottom - dst.top;
            refW = src.right - src.left;
            refH = src.bottom - src.top;
        } else if (auto bv = plat::queryInterface<plat::BasicVideo>(pGB)) {
            bv->getDestinationPosition(&dstX, &dstY, &dstW, &dstH);
            bv->getVideoSize(&refW, &refH);
        } else if (pVW) {
            int32_t l = 0, t = 0;
            pVW->getWindowPosition(&l, &t, &refW, &refH);
            // Only one size is known here, so it serves as both reference and destination, and the
            // bitmap is taken at scale 1.
            dstW = refW, dstH = refH;
        }
        plat::Rect srcRect;
        float left = 0, top = 0, right = 0, bottom = 0;
        if (!MixerPlace(holder->rect, refW, refH, dstX, dstY, dstW, dstH, &srcRect, &left, &top, &right, &bottom)) return;
        // The scaled source can exceed the bitmap, so it is cut to the pixels that exist before
        // the copy.
        srcRect.right = std::min(srcRect.right, holder->bitmap.width());
        srcRect.bottom = std::min(srcRect.bottom, holder->bitmap.height());
        if (srcRect.width() <= 0 || srcRect.height() <= 0) return;
        plat::MixerBitmap b;
        const plat::Image part = holder->bitmap.copy(srcRect);
        b.pixels = part.toBits(32);
        b.width = part.width();
        b.height = part.height();
        b.left = left;
        b.top = top;
        b.right = right;
        b.bottom = bottom;
        b.alpha = opacity;
        b.useColourKey = true;
        // The key as the mixer compares it (0x00RRGGBB).
        b.colourKey = (kOsdColorKey & 0xFF) << 16 | (kOsdColorKey & 0xFF00) | (kOsdColorKey >> 16 & 0xFF);
        if (m_bUseEVP) Trace(kMethod, "RenderBitmap6");
        mixer->setMixerBitmap(b);
    } catch (...) {
    }
}

// ---- details, status panel, chapter list ----

namespace {
// Condition for the details, the status panel and the chapter list: something must be playing, in
// full screen or window mode. Otherwise those calls do nothing.
bool OnScreen(const CDVDPlayer& w) { return (w.IsFullScreen() || App().m_bWindowMode) && w.IsPlaying(); }
} // namespace

void CDVDPlayer::ShowDetails() {
    static const char* const kMethod = "CDVDPlayer::ShowDetails";
    if (!OnScreen(*this)) return;
    Trace(kMethod, "ShowDetails");
    SendBackToFocus();
    const plat::WindowHandle shell = ShellFrame();
    if (shell == plat::kNoWindow) return;
    Trace(kMethod, "ShowDetails1");
    // Starts zeroed, so a position query that fails below still sends a valid record with empty
    // sizes.
    CPlayerInfoRecord info{};
    const plat::Rect c = clientRect();
    WParam wp = 1;
    if ((!m_bVMRActive && !m_bUseEVP) || m_bVMR9Exclusive) {
        // The fields run video size, place, window. With no separate picture position to ask for,
        // the client area stands for both the video size and its place.
        info = {c.width(), c.height(), 0, 0, c.width(), c.height(), 0};
        wp = m_bVMR9Exclusive ? 1 : 2;
    } else if (pWC) {
        plat::RectL src, dst;
        if (pWC->getVideoPosition(&src, &dst) >= 0)
            info = {src.right - src.left, src.bottom - src.top, dst.left, dst.top, dst.right - dst.left,
                    dst.bottom - dst.top, 0};
    } else if (m_pEVPVideo) {
        Trace(kMethod, "ShowDetails2");
        plat::NormalizedRect src;
        plat::RectL dst;
        if (m_pEVPVideo->getVideoPosition(&src, &dst) >= 0)
            info = {int32_t((src.right - src.left) * float(c.width())), int32_t((src.bottom - src.top) * float(c.height())),
                    dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, 0};
        TraceLog("vx:%d vy:%d w:%d h:%d vw:%d vh:%d", info.x, info.y, info.width, info.height, info.videoWidth,
                 info.videoHeight);
    } else if (auto bv = plat::queryInterface<plat::BasicVideo>(pVW)) {
        bv->getDestinationPosition(&info.x, &info.y, &info.width, &info.height);
        bv->getVideoSize(&info.videoWidth, &info.videoHeight);
        wp = 2;
    } else if (pVW) {
        int32_t l = 0, t = 0;
        pVW->getWindowPosition(&l, &t, &info.width, &info.height);
    }
    info.window = int32_t(handle());
    // Sent, so the local record is read before this frame ends; the event after it is posted and
    // therefore handled later than the record.
    plat::sendMessage(shell, ndx::ui::WM_NDX_PLAYER_INFO, wp, reinterpret_cast<LParam>(&info));
    plat::postMessage(shell, ndx::ui::WM_NDX_PLAYER_EVENT, 207, 0);
}

void CDVDPlayer::ShowStatusPanel(bool showTexts) {
    if (!OnScreen(*this) || !pDvdInfo) return;
    // Remembered because showing the panel can take the focus; the end of the method hands it
    // back.
    const plat::WindowHandle focus = plat::getFocus();
    plat::DvdPlaybackLocation loc;
    pDvdInfo->getCurrentLocation(&loc);
    CKetDVDPlayerApp& app = App();
    if (app.m_hNotify != plat::kNoWindow) plat::sendMessage(app.m_hNotify, ndx::ui::WM_NDX_PLAYER_INFO, 0, 0);
    if (m_Status && m_Status->exists()) {
        // A panel already open is reused: its fade-in and running timers are stopped so that they
        // don't work against the new display time.
        m_Status->m_bFadeIn = false;
        m_Status->killTimer(12);
        m_Status->killTimer(10);
    } else {
        // Replaces an object whose window is gone. If the creation below fails, the object stays
        // without a window, which is why users of m_Status also ask exists().
        m_Status = std::make_unique<CStatus>();
        m_Status->m_pPlayer = this;
        if (!m_Status->CreateAtBottom(this, m_Status->CalcBarSize(this), "KetStatus")) return;
        m_Status->m_bFadeIn = true;
    }
    m_Status->m_sTitle = showTexts ? app.m_sTitle : std::string();
    m_Status->m_sChapterName.clear();
    if (showTexts)
        if (const CDVDChapter* ch = FindChapter(int32_t(loc.titleNum), int32_t(loc.chapterNum)))
            m_Status->m_sChapterName = ch->name;
    m_Status->Show(8000);
    m_Status->show(plat::SW_SHOWNA);
    m_Status->invalidate();
    m_Status->update();
    // The old focus may have been destroyed in the meantime, so it is checked first. If the player
    // itself had the focus, nothing is restored.
    if (focus != plat::kNoWindow && focus != handle() && plat::isWindow(focus))
        if (plat::Window* f = plat::Window::fromHandle(focus)) f->setFocus();
}

void CDVDPlayer::ShowChapterList() {
    if (!OnScreen(*this) || !pDvdInfo) return;
    plat::DvdPlaybackLocation loc;
    pDvdInfo->getCurrentLocation(&loc);
    uint32_t chapters = 0;
    pDvdInfo->getNumberOfChapters(loc.titleNum, &chapters);
    std::vector<std::pair<int32_t, std::string>> items;
    for (uint32_t n = 1; n <= chapters; ++n) {
        const CDVDChapter* ch = FindChapter(int32_t(loc.titleNum), int32_t(n));
        // Numbers start at 1, and a chapter without a stored name is listed by its number, as in
        // "Chapter # 3".
        items.emplace_back(int32_t(n), ch && !ch->name.empty() ? ch->name : plat::strprintf("Chapter # %d", int(n)));
    }
    const int32_t sel = int32_t(loc.chapterNum) - 1;
    int32_t chosen = -1;
    if (m_chooseChapter) {
        // A chooser set from outside replaces the dialog and must return a chapter number, not a
        // line; the dialog's line is translated below.
        chosen = m_chooseChapter(items, sel);
    } else {
        CQucikSel dlg(this, 320);
        for (const auto& [id, text] : items) dlg.AddItem(id, text, 0);
        dlg.m_nInitSel = sel;
        const bool wasOpen = std::exchange(m_bModalOpen, true);
        const int32_t line = dlg.Run();
        m_bModalOpen = wasOpen;
        if (line >= 0 && size_t(line) < items.size()) chosen = items[size_t(line)].first;
    }
    plat::Message m;
    // Throws away key messages still queued from the selection, so that they don't act on the
    // player as well. The bound keeps a held key from prolonging the loop without end.
    for (int i = 0; i < 4096 && plat::peekMessage(m, plat::kNoWindow, plat::WM_KEYDOWN, plat::WM_KEYUP, true); ++i) {
    }
    // Cancelling leaves -1, and then playback goes on undisturbed. The flags drop what is already
    // buffered and wait until the command is done.
    if (chosen > 0 && pDvdControl)
        pDvdControl->playChapter(uint32_t(chosen), plat::DVD_CMD_FLAG_Flush | plat::DVD_CMD_FLAG_Block);
}

// ---- the message map ----

void RegisterDVDMessages(CDVDPlayer& w) {
    // The handlers keep a reference to w, so the player object must outlive its window's messages.
    // Here the default processing runs first, and OnCreateDVD starts only if that succeeded.
    w.onMessage(plat::WM_CREATE, [&w](WParam wp, LParam lp) -> LResult {
        const LResult r = w.defaultProc(plat::WM_CREATE, wp, lp);
        if (r == -1) return -1;
        // Only -1 fails a creation: a window without its graph stays.
        w.m_hrCreate = OnCreateDVD(w);
        return w.m_hrCreate == -1 ? LResult(-1) : LResult(0);
    });
    w.onMessage(plat::WM_DESTROY, [&w](WParam wp, LParam lp) {
        // The player's teardown comes before the default processing, while the window still
        // exists.
        OnDestroyDVD(w);
        return w.defaultProc(plat::WM_DESTROY, wp, lp);
    });
    w.onMessage(plat::WM_TIMER, [&w](WParam id, LParam) {
        w.OnTimer(uintptr_t(id));
        return LResult(0);
    });
    w.onMessage(WM_GRAPHNOTIFY, [&w](WParam, LParam) {
        w.OnGraphNotify();
        return LResult(0);
    });
    w.onMessage(plat::WM_PAINT, [&w](WParam, LParam) {
        w.OnPaint();
        return LResult(0);
    });
    // Returns 1, meaning erased, even where OnEraseBkgnd left the area alone; otherwise the
    // background would count as still to be drawn.
    w.onMessage(plat::WM_ERASEBKGND, [&w](WParam dc, LParam) {
        w.OnEraseBkgnd(reinterpret_cast<plat::Canvas*>(dc));
        return LResult(1);
    });
    // The default processing still sees the key, so system combinations such as Alt+F4 keep
    // working.
    w.onMessage(plat::WM_SYSKEYDOWN, [&w](WParam key, LParam l) {
        w.OnSysKeyDown(uint32_t(key));
        return w.defaultProc(plat::WM_SYSKEYDOWN, key, l);
    });
    w.onMessage(plat::WM_SYSCOMMAND, [&w](WParam id, LParam l) -> LResult {
        // Answering 0 without the default processing keeps the screen saver from starting. A
        // command of 0xF142, for example, is masked to 0xF140 and caught as well.
        if ((id & 0xFFF0) == kScreenSaveCommand || (uint64_t(l) & 0xFFF0) == kScreenSaveCommand) return 0;
        return w.defaultProc(plat::WM_SYSCOMMAND, id, l);
    });
    w.onMessage(plat::WM_LBUTTONUP, [&w](WParam f, LParam l) {
        w.OnLButtonUp();
        return w.defaultProc(plat::WM_LBUTTONUP, f, l);
    });
    w.onMessage(plat::WM_LBUTTONDOWN, [&w](WParam f, LParam l) {
        w.OnLButtonDown(f, X(l), Y(l));
        return w.defaultProc(plat::WM_LBUTTONDOWN, f, l);
    });
    w.onMessage(plat::WM_LBUTTONDBLCLK, [&w](WParam f, LParam l) {
        w.OnLButtonDblClk(f, X(l), Y(l));
        return w.defaultProc(plat::WM_LBUTTONDBLCLK, f, l);
    });
    w.onMessage(plat::WM_MOUSEMOVE, [&w](WParam f, LParam l) {
        if (!w.OnMouseMove(f, X(l), Y(l))) return LResult(0);
        return w.defaultProc(plat::WM_MOUSEMOVE, f, l);
    });
    w.onMessage(plat::WM_KEYDOWN, [&w](WParam key, LParam) {
        w.OnKeyDown(uint32_t(key));
        return LResult(0);
    });
    w.onMessage(plat::WM_APPCOMMAND, [&w](WParam, LParam l) { return LResult(w.OnAppCommand(l)); });
    // The wheel distance sits in the signed high word of wParam; on Windows one notch towards the
    // user is -120.
    w.onMessage(plat::WM_MOUSEWHEEL, [&w](WParam f, LParam) {
        return LResult(w.OnMouseWheel(plat::hiWordSigned(uint64_t(f)))); });
    w.onMessage(plat::WM_RBUTTONDOWN, [&w](WParam f, LParam l) {
        w.OnRButtonDown(X(l), Y(l));
        return w.defaultProc(plat::WM_RBUTTONDOWN, f, l);
    });
    w.onMessage(plat::WM_COMMAND, [&w](WParam wp, LParam l) -> LResult {
        const int id = plat::loWord(wp);
        // Closing is handled here, before OnCommand gets to see the number. Commands that
        // OnCommand declines go on to the default processing.
        if (id == 376) {
            w.OnCloseCommand();
            return 0;
        }
        if (w.OnCommand(id)) return 1;
        return w.defaultProc(plat::WM_COMMAND, wp, l);
    });
    w.onMessage(plat::WM_SIZE, [&w](WParam wp, LParam l) {
        // The default processing runs first and its result is kept, so OnSize works on a window
        // that has already taken in the new size.
        const LResult r = w.defaultProc(plat::WM_SIZE, wp, l);
        w.OnSize();
        return r;
    });
    w.onMessage(WM_APP_ZOOMCLOSE, [&w](WParam wp, LParam l) { return LResult(w.OnZoomClose(wp, l)); });
    w.onMessage(WM_APP_PROCAMPCLOSE, [&w](WParam wp, LParam) { return LResult(w.OnProcAmpClose(wp)); });
    // lParam carries the address of the record, which the sender has to keep valid until the
    // handler has returned.
    w.onMessage(WM_APP_QUICKSELECT, [&w](WParam, LParam rec) { return LResult(w.OnQuickSelect(reinterpret_cast<CQuickSelectRec*>(rec))); });
}

} // namespace ketdvd
