// The DVD player window from the sofa: the key map, the remote's application commands, the
// wheel, the pointer, the right button and the rate steps.
#include <algorithm>

#include "Bars.h"
#include "KetDVDPlayerApp.h"
#include "PictureWindows.h"
#include "PlayerWindows.h"
#include "TitleBar.h"
#include "plat/ui/messages.h"
#include "video/Presenter.h"

namespace ketdvd {

using plat::LParam;
using plat::WParam;

namespace {

// Turns keys, remote commands, wheel steps and pointer moves into player actions. OnKeyDown is the
// centre: OnAppCommand and OnMouseWheel hand most of their input to it as a virtual key, so a
// remote button obeys the same rules about full screen, DVD menus and open panels as the keyboard.
// Inside it the first taker wins, and the order of the tests decides which panel, menu or window
// gets a key. The rate steps read m_dRate and end in SetRate. Pointer moves go to a window drag,
// to an open picture panel, or to the DVD navigator and the status panel.
constexpr uint32_t kFlushBlock = plat::DVD_CMD_FLAG_Flush | plat::DVD_CMD_FLAG_Block;

bool Shown(const plat::Window* w) { return w && w->exists() && w->isVisible(); }

// The DVD menu command of a menu key (T, O, K, A, G, C), 0 for another key.
int MenuCommand(uint32_t key) {
    // The caller uses the result as a condition, so 0 must stay free as "no command". Ctrl is not
    // looked at here, which is why OnKeyDown handles Ctrl+G before it asks.
    switch (key) {
    case 'T': return 40050;
    case 'O': return 40051;
    case 'K': return 40052;
    case 'A': return 40053;
    case 'G': return 40054;
    case 'C': return 40055;
    default: return 0;
    }
}

// The aspect mode a Ctrl+digit gives (main row or numeric pad), or 99 for none; Ctrl+0
// steps the current mode.
int32_t CtrlDigitAspect(uint32_t key, int32_t current) {
    // The -1 stays for a key that is no digit and, like 8 and 9, ends in the default branch.
    int digit = -1;
    if (key >= '0' && key <= '9') digit = int(key - '0');
    else if (key >= plat::VK_NUMPAD0 && key <= plat::VK_NUMPAD0 + 9) digit = int(key - plat::VK_NUMPAD0);
    switch (digit) {
    case 1: case 2: case 3: case 4: return digit - 1;
    // -1 is a real aspect mode, so "none" needs a value outside -1 to 5, hence 99.
    case 5: return -1;
    case 6: return 4;
    case 7: return 5;
    // The modes form a ring from -1 to 5: -1 steps to 0, 4 to 5, and 5 back to -1.
    case 0: return current + 1 > 5 ? -1 : current + 1;
    default: return 99;
    }
}

} // namespace

// ---- rate steps ----

void CDVDPlayer::Faster() {
    // Climbs 1, 2, 4, 8, 16, then wraps to 0.5; a rate below 1, reverse ones included, first
    // returns to 1. So -8 gives 1 and the next press gives 2. The exact comparisons hold because
    // these steps are powers of two, which a double stores without rounding.
    double rate = m_dRate;
    if (rate < 1) rate = 1;
    else if (rate == 1) rate = 2;
    else if (rate == 2) rate = 4;
    else if (rate == 4) rate = 8;
    else if (rate == 8) rate = 16;
    else if (rate == 16) rate = 0.5;
    SetRate(rate);
}

void CDVDPlayer::Slower() {
    // Forward speeds drop straight to 1, then reverse builds up: 8 gives 1, then -2, -4, -8, -16,
    // -0.5 and 1 again.
    double rate = m_dRate;
    if (rate > 1) rate = 1;
    else if (rate == 1) rate = -2;
    else if (rate == -2) rate = -4;
    else if (rate == -4) rate = -8;
    else if (rate == -8) rate = -16;
    else if (rate == -16) rate = -0.5;
    else if (rate == -0.5) rate = 1;
    SetRate(rate);
}

void CDVDPlayer::ToggleMute() {
    // Volume runs from -10000 (silence) to 0 (full). Full goes to silence and every other level,
    // -3000 for instance, goes to full. If the level cannot be read, nothing is written.
    if (!pBA) return;
    int32_t volume = 0;
    if (pBA->getVolume(&volume) != plat::S_OK) return;
    pBA->putVolume(volume == 0 ? -10000 : 0);
}

// ---- keys ----

void CDVDPlayer::OnKeyDown(uint32_t key) {
    using namespace plat;
    CKetDVDPlayerApp& app = App();
    const bool shift = isKeyDown(VK_SHIFT), ctrl = isKeyDown(VK_CONTROL);
    // A key pressed over the idle logo takes the logo away and starts the countdown afresh, then
    // still does its normal work below.
    if (m_bPlaying && m_bPaused && m_bIdleLogo) {
        HideIdleLogo();
        if (app.m_nScrSvrMinutes != 0) ArmIdleCountdown();
    }
    const bool onScreen = m_bFullScreen || app.m_bWindowMode;
    const bool menuShown = m_bMenuShown || m_bMenuDomain;
    // Keys the player does not want go to the notify window; without one they are dropped.
    auto toShell = [&app](uint32_t k) {
        if (app.m_hNotify != kNoWindow) postMessage(app.m_hNotify, WM_KEYDOWN, k, 0);
    };
    auto quickMenu = [this] {
        if (!m_bQuickMenuOpen) ShowQuickMenu();
    };
    auto statusPanel = [this] { ShowStatusPanel(false); };
    // Takes the chapter step as a member pointer so that next, previous and replay share one path.
    // The rate reset and the status panel follow even when there is no DVD control.
    auto navigate = [this](HResult (DvdControl::*op)(uint32_t)) {
        if (pDvdControl) (pDvdControl.get()->*op)(kFlushBlock);
        ResetRate();
        ShowStatusPanel(false);
    };
    // True only while the status panel is visible and has buttons; it then gets Left and Right,
    // and Enter once a button is selected.
    const bool statusRows = Shown(m_Status.get()) && !m_Status->m_aButtonRects.empty();
    // An exception from a handler ends the key here; whatever was changed before the throw stays
    // changed.
    try {
        switch (key) {
        case VK_BACK:
        case 'X':
            // An open panel uses up the key, so leaving the player takes another press. After that
            // a windowed player passes the key to the shell, a playing full-screen one notifies
            // the shell, and one that is full-screen only or not playing closes itself.
            if (CloseOSDPanels()) return;
            if (!m_bFullScreen) toShell(key);
            else if (!m_bFullOnly && m_bPlaying) {
                if (app.m_hNotify != kNoWindow) postMessage(app.m_hNotify, app.m_uNotifyMsg, 2, 0);
            } else {
                post(WM_CLOSE, 0, 0);
            }
            return;
        case VK_RETURN:
            if (m_bQuickMenuOpen) return;
            // The tests run from the most specific target to the least: a selected status button,
            // then going full screen from a plain window, then the DVD menu, the zoom panel and
            // finally the quick menu. MenuKey does its work inside the condition, so its branch is
            // empty, and the key moves on when it returns false.
            if (statusRows && m_Status->m_nSel != -1) {
                m_Status->post(WM_KEYDOWN, VK_RETURN, 0);
            } else if (!onScreen) {
                SetFullscreen();
            } else if (menuShown && MenuKey(VK_RETURN)) {
            } else if (!m_bFullScreen) {
                SetFullscreen();
            } else if (m_pZoomCtrl && m_pZoomCtrl->exists()) {
                m_pZoomCtrl->post(WM_KEYDOWN, VK_RETURN, 0);
            } else {
                quickMenu();
            }
            return;
        case VK_SPACE: quickMenu(); return;
        case VK_ESCAPE: CloseOSDPanels(); return;
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            const bool vertical = key == VK_UP || key == VK_DOWN;
            // Outside full screen and window mode the arrows belong to the shell.
            if (!onScreen) {
                toShell(key);
            } else if (!vertical && statusRows) {
                m_Status->post(WM_KEYDOWN, key, 0);
            } else if (vertical && (Shown(m_Status.get()) || Shown(m_TitleBar.get()))) {
                // Up or Down first clears the bars and does nothing else; the next press reaches
                // the DVD menu, the zoom panel or the volume.
                if (m_Status && m_Status->exists()) m_Status->destroy();
                if (m_TitleBar && m_TitleBar->exists()) m_TitleBar->destroy();
            } else if (menuShown && MenuKey(key)) {
            } else if (m_pZoomCtrl && m_pZoomCtrl->exists()) {
                m_pZoomCtrl->post(WM_KEYDOWN, key, 0);
            } else if (shift && vertical) {
                if (key == VK_UP) VolumeUp();
                else VolumeDown();
            } else if (!m_bQuickMenuOpen) {
                ShowStatusPanel(true);
                ShowTitleBar();
            }
            return;
        }
        case 'D':
            ShowStatusPanel(true);
            ShowTitleBar();
            return;
        case 'L':
            // The flags, the logo and the picture size are put right before the graph runs; a
            // player already running only gets its rate set back to 1.
            if (!m_bPlaying || m_bPaused) {
                m_bPlaying = true;
                m_bPaused = false;
                HideIdleLogo();
                SizeVideo();
            }
            SetRate(1.0);
            if (pMC) pMC->run();
            return;
        case 'P':
            // At another speed the first press only returns to normal speed; a second press
            // pauses.
            if (m_dRate != 1.0) {
                SetRate(1.0);
                return;
            }
            if (pMC) {
                // The graph decides, not m_bPaused. Stopped is the starting value, so a failed
                // query leads to the pause branch.
                FilterState st = FilterState::Stopped;
                pMC->getState(0, &st);
                if (st == FilterState::Paused) {
                    m_bPaused = false;
                    pMC->run();
                } else {
                    if (m_bVMR9Exclusive && m_pPresenter)
                        if (auto* p = dynamic_cast<CAllocator*>(m_pPresenter.get())) {
                            // The on-screen bitmaps go while the graph still runs, with time to
                            // settle, so that they are gone before the picture freezes.
                            p->RemoveAllBitmaps();
                            Settle(200);
                        }
                    pMC->pause();
                    m_bPaused = true;
                    if (app.m_nScrSvrMinutes != 0) ArmIdleCountdown();
                }
            }
            statusPanel();
            return;
        case 'S': Stop(true); return;
        case 'M': ToggleMute(); return;
        case 'N': navigate(&DvdControl::playNextChapter); return;
        case 'R': navigate(&DvdControl::replayChapter); return;
        case 'B':
            // With both modifiers B slows down; otherwise it goes to the previous chapter.
            if (ctrl && shift) {
                Slower();
                statusPanel();
            } else {
                navigate(&DvdControl::playPrevChapter);
            }
            return;
        case 'F':
            if (ctrl && shift) {
                Faster();
                statusPanel();
            }
            return;
        case VK_ADD: ChangeRate(0.5); return;
        case VK_SUBTRACT: ChangeRate(-0.5); return;
        case VK_DIVIDE: SetRate(0.5); return;
        case VK_F1 + 3:  // F4
            if (pBV) {
                // Stretches the picture by 20 lines about its centre: top 100 and height 400
                // become 90 and 420, and the middle stays at 300. The source rectangle is written
                // back as read.
                int32_t l = 0, t = 0, w = 0, h = 0;
                if (pBV->getDestinationPosition(&l, &t, &w, &h) >= 0) pBV->setDestinationPosition(l, t - 10, w, h + 20);
                if (pBV->getSourcePosition(&l, &t, &w, &h) >= 0) pBV->setSourcePosition(l, t, w, h);
            }
            return;
        default: break;
        }
        // Must come before MenuCommand, which would take G as the angle command.
        if (key == 'G' && ctrl) {
            quickMenu();
            return;
        }
        if (const int cmd = MenuCommand(key)) {
            OnDvdCommand(cmd);
            return;
        }
        // Ctrl+1 has to pass this test to reach the aspect modes below.
        if (key == '1' && !ctrl) {
            SetRate(1.0);
            return;
        }
        if (ctrl) {
            const int32_t mode = CtrlDigitAspect(key, m_nAspectMode);
            if (mode == 99) return;
            m_nAspectMode = mode;
            // A new aspect mode starts without the old zoom and its offsets.
            m_nZoomX = m_nZoomXLeft = m_nZoomY = m_nZoomYTop = 0;
            SizeVideo();
        }
    } catch (...) {
    }
}

// ---- the remote's application commands ----

bool CDVDPlayer::OnAppCommand(LParam l) {
    using namespace plat;
    switch (appCommandCode(l)) {
    case APPCOMMAND_BROWSER_BACKWARD: OnKeyDown(VK_BACK); break;
    case APPCOMMAND_VOLUME_MUTE: OnKeyDown('M'); break;
    case APPCOMMAND_VOLUME_DOWN: VolumeDown(); break;
    case APPCOMMAND_VOLUME_UP: VolumeUp(); break;
    case APPCOMMAND_MEDIA_NEXTTRACK:
    case APPCOMMAND_MEDIA_CHANNEL_UP: OnKeyDown('N'); break;
    case APPCOMMAND_MEDIA_PREVIOUSTRACK:
    case APPCOMMAND_MEDIA_CHANNEL_DOWN: OnKeyDown('B'); break;
    case APPCOMMAND_MEDIA_STOP: OnKeyDown('S'); break;
    case APPCOMMAND_MEDIA_PLAY: OnKeyDown('L'); break;
    case APPCOMMAND_MEDIA_PAUSE: OnKeyDown('P'); break;
    case APPCOMMAND_MEDIA_FAST_FORWARD:
        // Called directly because the F key steps the rate only while Ctrl and Shift are held;
        // rewind does the same with Slower.
        Faster();
        ShowStatusPanel(false);
        break;
    case APPCOMMAND_MEDIA_REWIND:
        Slower();
        ShowStatusPanel(false);
        break;
    case 203:
        if (!m_bQuickMenuOpen) ShowQuickMenu();
        break;
    case 206: ShowDetails(); break;
    default: break;
    }
    return true;
}

// ---- the pointer ----

bool CDVDPlayer::OnMouseWheel(int32_t delta) {
    // Only the sign counts, so a large turn is still one key press. As an arrow key, the wheel
    // also closes the bars, moves in a DVD menu and, with Shift held, changes the volume.
    OnKeyDown(delta > 0 ? plat::VK_UP : plat::VK_DOWN);
    return true;
}

void CDVDPlayer::OnRButtonDown(int32_t x, int32_t y) {
    // The context menu opens only when there was no panel to close, and it wants screen
    // coordinates.
    if (CloseOSDPanels()) return;
    OnContextMenu(clientToScreen({x, y}));
}

bool CDVDPlayer::OnMouseMove(WParam flags, int32_t x, int32_t y) {
    // While this window holds the capture in window mode, the move is a drag and nothing below
    // sees it.
    if (plat::getCapture() == handle() && !m_bFullScreen && App().m_bWindowMode) {
        OnDragMove(x, y);
        return false;
    }
    const plat::Point screen = clientToScreen({x, y});
    const plat::Size moved = CheckMouseMove(screen.x, screen.y);
    for (plat::Window* panel : {static_cast<plat::Window*>(m_pZoomCtrl), static_cast<plat::Window*>(m_pProcAmpWnd)})
        if (panel && panel->exists()) {
            // The position goes through screen coordinates into the panel's own. The zoom panel is
            // asked first, and the first one that exists takes the move.
            const plat::Point at = panel->screenToClient(screen);
            panel->post(plat::WM_MOUSEMOVE, flags, plat::makeLParam(at.x, at.y));
            return false;
        }
    if (pDvdControl && (m_bMenuShown || m_bMenuDomain)) {
        // The navigator takes positions in the video window, the whole screen in exclusive mode.
        const plat::Point at = m_bVMR9Exclusive ? screen : plat::Point{x, y};
        try {
            pDvdControl->selectAtPosition(at.x, at.y);
        } catch (...) {
        }
    }
    // A move message can come without real movement, and that must not bring up the status panel.
    if (moved.cx || moved.cy) {
        // The hot band is the bottom sixth, drawn in a little on each side. For a 1200 by 600
        // client area it starts as 1200 by 100, the insets are 20 and 5, and the pointer must be
        // at about x 20 to 1180, y 505 to 595.
        const plat::Rect c = clientRect();
        plat::Rect band{c.left, c.bottom - c.height() / 6, c.right, c.bottom};
        const int32_t dx = std::min(band.width() / 20, 20), dy = std::min(band.height() / 20, 20);
        band = band.inflate(-dx, -dy);
        if (band.contains({x, y})) ShowStatusPanel(false);
    }
    return true;
}

} // namespace ketdvd
