// The frame's timers: the idle countdown and the shell's screen saver, the busy animation
// and the wait popup, the panel timers.
#include "app/app.h"
#include "app/mainframe.h"
#include "plat/base/testclock.h"
#include "skin/videoholder.h"
#include "design/progparams.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/com/variant.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/messages.h"
#include "skin/imageex.h"
#include "skin/popups.h"
#include "skin/screensaver.h"

namespace {

constexpr plat::DispId kDispMusicIsFullScreen = 26;
constexpr uint32_t kScScreenSave = 0xF140;

// A disk, or the red dot of a recording, 64 pixels across on a transparent ground.
plat::Image BuiltInBusyPicture(bool bDisk) {
    plat::Image img(64, 64, true);
    plat::Canvas dc(img);
    dc.setAntialias(true);
    dc.setPen(plat::Pen::solid(plat::rgb(230, 230, 230), 2));
    dc.setBrush(plat::Brush::solid(bDisk ? plat::rgb(150, 160, 180) : plat::rgb(210, 30, 30)));
    dc.ellipse({4, 4, 60, 60});
    // The disk's hub is 12 pixels across and shares the disk's centre: (26 + 38) / 2 and (4 + 60)
    // / 2 both give 32.
    if (bDisk) {
        dc.setBrush(plat::Brush::solid(plat::rgb(40, 40, 40)));
        dc.ellipse({26, 26, 38, 38});
    }
    return img;
}


}  // namespace

// Fixed ids are handled in the switch and return there; an id that falls through is tested against
// the panel timer range. The timers keep firing until killed, so the one-shot cases kill their own
// timer first.
void CMainFrame::OnTimer(uintptr_t id) {
    switch (id) {
    case kTimerProgramStep:
        // Killed before the step runs, so a timer that the step sets under this id stays alive.
        killTimer(kTimerProgramStep);
        if (m_pRunProgram) {
            ++m_pRunProgram->m_nStep;
            RunProgramStep(m_pRunProgram, {});
        }
        return;
    case kTimerProgramWait:
        // While the step's process runs, the timer keeps polling. Once it has ended, the next step
        // follows after m_nStepDelay through kTimerProgramStep.
        if (m_pStepProcess && m_pStepProcess->running()) return;
        killTimer(kTimerProgramWait);
        m_pStepProcess.reset();
        setTimer(kTimerProgramStep, m_nStepDelay);
        return;
    case kTimerMonitorOff:
        killTimer(kTimerMonitorOff);
        if (m_monitorOff) m_monitorOff();
        return;
    case kTimerBusy:
        HideBusyAnimation();
        return;
    case kTimerWait:
        if (!m_pWaitPopup) killTimer(kTimerWait);
        return;
    case kTimerOsdOffer:
        OfferUndeliveredOSDBitmaps();
        return;
    case kTimerLiveTV:
        // A negative due time means that no live TV press is pending, so the polling stops.
        if (m_nLiveTVDue < 0) killTimer(kTimerLiveTV);
        else if (plat::clockMilliseconds() >= m_nLiveTVDue) FinishLiveTVButton();
        return;
    case kTimerIdle:
        if (m_nScrSvrMinutes == 0) {
            killTimer(kTimerIdle);
            return;
        }
        // Counts minutes, one for each 60000 ms tick. With m_nScrSvrMinutes at 3 the third tick
        // reaches 0, reloads 3 and tries the saver; a refused start therefore waits for another
        // full count.
        if (--m_nScrSvrCountdown <= 0) {
            m_nScrSvrCountdown = m_nScrSvrMinutes;
            StartScreenSaver();
        }
        return;
    default:
        break;
    }
    if (id >= kFirstPanelTimer && id <= kLastPanelTimer) {
        const size_t index = id - kFirstPanelTimer;
        if (index >= m_panelTimers.size()) return;  // the list was emptied by a view change
        CPanelTimer& t = m_panelTimers[index];
        // The panel's window gets the index by a posted message, so its work runs after this
        // handler. A panel whose window is gone is skipped.
        if (t.m_pPanel && t.m_pPanel->m_pWnd && t.m_pPanel->m_pWnd->exists())
            t.m_pPanel->m_pWnd->post(WM_NDX_PANEL_TIMER, index, 0);
    }
}

void CMainFrame::OnUserActivity() {
    // The minute timer starts again; the countdown goes on from where it was.
    if (exists() && m_nScrSvrMinutes != 0) {
        killTimer(kTimerIdle);
        setTimer(kTimerIdle, 60000);
    }
    if (m_pScreenSaver && m_pScreenSaver->exists()) {
        // The callback is cleared before the destroy, so that OnScreenSaverEnded runs once, from
        // the call below.
        m_pScreenSaver->m_onEnd = nullptr;
        m_pScreenSaver->destroy();
        OnScreenSaverEnded();
    }
}

// Undoes what StartScreenSaver set up: pointer, focus and idle hint. It is reached from
// OnUserActivity or through the saver's m_onEnd. The saved focus handle is cleared after use, so a
// second call leaves the focus alone.
void CMainFrame::OnScreenSaverEnded() {
    const CKetTVPVRApp* app = GetApp();
    ShowPointer(!app || app->m_bShowCursor);
    if (m_hSaverFocus != plat::kNoWindow) {
        if (plat::Window* w = plat::Window::fromHandle(m_hSaverFocus)) w->setFocus();
        m_hSaverFocus = plat::kNoWindow;
    }
    if (m_idleHint) m_idleHint(false);
}

bool CMainFrame::IsMusicFullScreen() {
    if (!m_musicPlayer) return false;
    plat::Variant v;
    // A player that fails to answer counts as not full screen and does not hold the saver back.
    if (plat::failed(m_musicPlayer->invoke(kDispMusicIsFullScreen, plat::InvokeKind::PropertyGet, {}, &v)))
        return false;
    return v.toInt32() != 0;
}

bool CMainFrame::CanStartScreenSaver() {
    const CKetTVPVRApp* app = GetApp();
    if (m_bPlayerActive || (m_pVideoHolder && m_pVideoHolder->exists())) return false;
    if (!exists() || !isVisible()) return false;
    const plat::WindowHandle fg = plat::getForegroundWindow();
    const bool saverShown = m_pScreenSaver && m_pScreenSaver->exists();
    // The foreground window may be none, the frame, the saver itself or the TV view's window.
    // Anything else in front means that the user is working in another window.
    if (fg != plat::kNoWindow && fg != handle() && !(saverShown && fg == m_pScreenSaver->handle()) &&
        !(m_pTVView && m_pTVView->HasWindow() && fg == m_pTVView->m_hWnd))
        return false;
    if (IsMusicFullScreen()) return false;
    if (m_pTVView && m_pTVView->HasWindow() && m_pTVView->m_bHasTVControl) return false;
    if (!app || app->m_bWindowMode) return false;
    if (m_pTVView && m_pTVView->m_bFullScreen) return false;
    return true;
}

void CMainFrame::StartScreenSaver() {
    if (!CanStartScreenSaver()) {
        // A refusal also ends a saver that is already showing, for example when another window has
        // come to the front since it started.
        OnUserActivity();
        return;
    }
    if (!m_pScreenSaver) m_pScreenSaver = std::make_unique<CScreenSaver>();
    if (m_pScreenSaver->exists()) return;
    // Read before the saver's window is created and brought to the front, which moves the focus
    // away from the window to be remembered.
    m_hSaverFocus = plat::getFocus();
    m_pScreenSaver->m_pPrevFocus = m_hSaverFocus;  // input that ends the saver goes on to it
    const CKetTVPVRApp* app = GetApp();
    if (!m_pScreenSaver->Create(handle(), app ? app->m_rcFrame : windowRect())) return;
    // Set on each start, because OnUserActivity clears the callback when it ends a saver. Pointer
    // and idle hint change after Create has succeeded, so a failed start leaves both as they were.
    m_pScreenSaver->m_onEnd = [this] { OnScreenSaverEnded(); };
    ShowPointer(false);
    m_pScreenSaver->show(plat::SW_SHOW);
    m_pScreenSaver->setForeground();
    if (m_idleHint) m_idleHint(true);
}

plat::LResult CMainFrame::OnSysCommand(plat::WParam command, plat::LParam value) {
    // The low four bits of a system command belong to the system, so they are masked off: 0xF142 &
    // 0xFFF0 gives 0xF140. Returning 0 without defaultProc keeps the desktop's own saver from
    // starting.
    if ((command & 0xFFF0) == kScScreenSave || static_cast<uint32_t>(value) == kScScreenSave) return 0;
    return defaultProc(plat::WM_SYSCOMMAND, command, value);
}

// --- busy and wait ------------------------------------------------------------------------

std::string CMainFrame::BusyAnimationPath(bool bDisk) const {
    // The design's own picture wins when its file exists. The default design's path is returned
    // unchecked; ShowBusyAnimation finds out by loading it.
    const char* name = bDisk ? "anim_disk.gif" : "anim_reg.gif";
    const std::string own = plat::joinPath(plat::joinPath(m_sDesignFolder, "images"), name);
    if (!m_sDesignFolder.empty() && plat::fileExists(own)) return own;
    return plat::joinPath(plat::joinPath(m_sDefDesignFolder, "images"), name);
}

// Centres the current animation in the client area: a 64 by 64 picture in 1920 by 1080 starts at
// (1920 - 64) / 2 = 928 and (1080 - 64) / 2 = 508. Without an animation the rectangle is empty.
plat::Rect CMainFrame::BusyRect() const {
    if (!m_pBusyAnim) return {};
    const plat::Rect client = exists() ? clientRect() : m_rcClient;
    const int w = m_pBusyAnim->GetWidth(), h = m_pBusyAnim->GetHeight();
    return plat::Rect::fromSize((client.width() - w) >> 1, (client.height() - h) >> 1, w, h);
}

void CMainFrame::ShowBusyAnimation(bool bDisk, int nTime, plat::Window* target) {
    // A second animation replaces the first.
    m_pBusyAnim.reset();
    auto anim = std::make_unique<ImageEx>(BusyAnimationPath(bDisk));
    if (!anim->IsLoaded()) {
        // The built-in picture when the design has none.
        anim = std::make_unique<ImageEx>(BuiltInBusyPicture(bDisk));
    }
    if (anim->IsLoaded()) {
        // Stored before BusyRect is called, which takes the size from this member.
        m_pBusyAnim = std::move(anim);
        const plat::Rect rc = BusyRect();
        m_pBusyAnim->StartAnimation(target ? target : this, rc.left, rc.top);
    }
    if (exists()) {
        // The old timeout goes first, or it could end the new animation early. With nTime 0 no
        // timer is set and the animation stays until it is hidden or replaced.
        killTimer(kTimerBusy);
        if (nTime != 0) setTimer(kTimerBusy, nTime);
    }
}

void CMainFrame::HideBusyAnimation() {
    if (exists()) killTimer(kTimerBusy);
    if (!m_pBusyAnim) return;
    // Taken while the animation still exists; after the reset BusyRect would return an empty
    // rectangle and the picture would stay on the screen.
    const plat::Rect rc = BusyRect();
    m_pBusyAnim.reset();
    if (exists()) {
        invalidate(rc);
        update();
    }
}

void CMainFrame::OpenWait(const std::string& text, bool bTimer) {
    HideBusyAnimation();
    // A second popup replaces the first.
    if (m_pWaitPopup) CloseWait();
    const plat::Rect rc = exists() ? windowRect() : m_rcClient;
    m_pWaitPopup = std::make_unique<CGenWait>();
    m_pWaitPopup->ShowWait(handle(), text, rc);
    if (m_pWaitPopup->exists()) {
        m_pWaitPopup->show(plat::SW_SHOW);
        m_pWaitPopup->invalidate();
        m_pWaitPopup->update();
    }
    if (CKetTVPVRApp* app = GetApp()) app->m_bWaitOpen = true;
    // This timer does not close the popup: OnTimer lets it tick while the popup object exists and
    // kills it once that is gone.
    if (bTimer && exists()) setTimer(kTimerWait, 1000);
}

// Each part is tested by itself, so the call also works without a popup or before the frame has a
// window; the application's wait flag is cleared either way.
void CMainFrame::CloseWait() {
    if (exists()) killTimer(kTimerWait);
    if (m_pWaitPopup && m_pWaitPopup->exists()) m_pWaitPopup->destroy();
    m_pWaitPopup.reset();
    if (CKetTVPVRApp* app = GetApp()) app->m_bWaitOpen = false;
}
