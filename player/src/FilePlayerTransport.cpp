// The file player's transport on whichever plays, the graph or a hosted control: pause and
// resume, skips, volume and mute, the back command; the hosted RealPlayer and Flash
// controls' wrappers.
#include <algorithm>

#include "Bars.h"
#include "FilePlayer.h"
#include "KetDVDPlayerApp.h"
#include "PictureWindows.h"
#include "TitleBar.h"
#include "ndxui/messages.h"
#include "plat/ui/messages.h"
#include "video/Presenter.h"

namespace ketdvd {

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int32_t kProgressMs = 8000;
constexpr int32_t kIconPlay = 300, kIconPause = 302, kIconBack = 303, kIconForward = 304;

// The re-entry guards of the skips, one per direction, for the whole component.
bool g_bSkippingForward = false;
bool g_bSkippingBackward = false;

struct ReentryGuard {
    explicit ReentryGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~ReentryGuard() { flag_ = false; }
    bool& flag_;
};

// The RealPlayer control's members.
constexpr plat::DispId kRealPlayPause = 201, kRealGetPosition = 259, kRealGetLength = 261, kRealSetPosition = 269;
// The Flash control's members.
constexpr plat::DispId kFlashPlaying = 125, kFlashForward = 115, kFlashBack = 116, kFlashSetVariable = 151;

} // namespace

// ---- the hosted controls ----

bool CHostedControlWnd::Create(uint32_t style, const plat::Rect& rect, plat::Window* parent, int id) {
    if (!parent) return false;
    const plat::ControlRect r{rect.left, rect.top, rect.width(), rect.height()};
    return m_site.create(ClassId(), plat::ControlWindowHandle(parent->handle()), id, r, style) >= 0;
}

int32_t CRealplayer1::GetPosition() const {
    int32_t v = 0;
    m_site.call(kRealGetPosition, &v);
    return v;
}
int32_t CRealplayer1::GetLength() const {
    int32_t v = 0;
    m_site.call(kRealGetLength, &v);
    return v;
}
void CRealplayer1::SetPosition(int32_t ms) const { m_site.call<plat::Variant>(kRealSetPosition, nullptr, ms); }
void CRealplayer1::DoPlayPause() const { m_site.call<plat::Variant>(kRealPlayPause, nullptr); }

bool CShockwaveflash1::GetPlaying() const {
    bool v = false;
    m_site.get(kFlashPlaying, &v);
    return v;
}
void CShockwaveflash1::SetPlaying(bool playing) const { m_site.put(kFlashPlaying, playing); }
void CShockwaveflash1::Forward() const { m_site.call<plat::Variant>(kFlashForward, nullptr); }
void CShockwaveflash1::Back() const { m_site.call<plat::Variant>(kFlashBack, nullptr); }
void CShockwaveflash1::SetVariable(const std::string& name, const std::string& value) const {
    m_site.call<plat::Variant>(kFlashSetVariable, nullptr, name, value);
}

void CFilePlayer::SetFlashMouseHook() {
    // One hook at a time: a second movie replaces the first one's.
    if (g_hMouseHook) plat::unhookWindowsHookEx(g_hMouseHook);
    g_hMouseHook = plat::setWindowsHookEx(plat::WH_MOUSE, MouseHookProc);
}

// ---- the progress panel ----

void CFilePlayer::ShowProgress(int32_t ms, int32_t icon) {
    if (!m_ProgBar || !m_ProgBar->exists()) {
        m_ProgBar = std::make_unique<CProgBar>();
        m_ProgBar->m_pPlayer = this;
        if (!m_ProgBar->CreateAtBottom(this, m_ProgBar->CalcBarSize(this), "KetProgBar")) {
            m_ProgBar.reset();
            m_pProgBar = nullptr;
            return;
        }
    }
    m_pProgBar = m_ProgBar.get();
    m_ProgBar->m_pSeeking = m_pMediaSeek.get();
    m_ProgBar->Show(ms, icon);
    m_ProgBar->show(plat::SW_SHOWNA);
}

// ---- pause and resume ----

int32_t CFilePlayer::PlayPause(int32_t mode) {
    if (!m_bPlaying) return 0;
    if (m_wndRealPlayer.GetSafeHwnd()) {
        m_wndRealPlayer.DoPlayPause();
        return 1;
    }
    if (m_wndFlash.GetSafeHwnd()) {
        m_wndFlash.SetPlaying(!m_wndFlash.GetPlaying());
        return 1;
    }
    if (!m_pFileMediaControl) return 0;
    plat::FilterState state = plat::FilterState::Stopped;
    m_pFileMediaControl->getState(0, &state);
    if (state != plat::FilterState::Paused && mode != 0) {
        // A stopped graph pauses only when asked to.
        if (state != plat::FilterState::Running && mode != 1) return 0;
        if (m_pAllocator) {
            m_pAllocator->RemoveAllBitmaps(true);
            m_settle(200);
        }
        m_bPaused = true;
        m_pFileMediaControl->pause();
        if (isVisible()) ShowProgress(kProgressMs, kIconPause);
        if (App().m_nScrSvrMinutes != 0) {
            m_nScrSvrCount = App().m_nScrSvrMinutes;
            setTimer(600, 60000);
        }
        return 1;
    }
    m_bPaused = false;
    HideIdleLogo();
    m_pFileMediaControl->run();
    if (isVisible()) ShowProgress(kProgressMs, kIconPlay);
    return 1;
}

// ---- skips ----

namespace {

// The seconds of one skip: the step (0 taken as 1), boosted while the panel still shows
// the same direction's skip.
int32_t SkipSeconds(int32_t step, CProgBar* bar, int32_t icon) {
    int32_t s = step == 0 ? 1 : step;
    if (bar && bar->exists() && bar->m_nStateIcon == icon) {
        s += bar->m_nSkipStep;
        bar->m_nSkipStep += 2;
    } else if (bar) {
        bar->m_nSkipStep = 0;
    }
    return s;
}

} // namespace

bool CFilePlayer::SkipForward() { return Skip(true); }
bool CFilePlayer::SkipBackward() { return Skip(false); }

// Like every operation of the player, a skip runs on the player window's thread, so there is
// nothing to lock; the guard keeps a skip re-entered from a nested message loop from running
// twice.
bool CFilePlayer::Skip(bool forward) {
    Record(forward ? "SkipForward" : "SkipBackward");
    bool& busy = forward ? g_bSkippingForward : g_bSkippingBackward;
    if (busy) return true;
    ReentryGuard guard(busy);
    if (!m_bPlaying) return true;
    if (m_wndRealPlayer.GetSafeHwnd()) {
        const int32_t length = m_wndRealPlayer.GetLength(), pos = m_wndRealPlayer.GetPosition();
        m_wndRealPlayer.SetPosition(forward ? std::min(pos + length / 50, length) : std::max(pos - length / 50, 0));
    }
    if (m_wndFlash.GetSafeHwnd()) {
        if (forward) m_wndFlash.Forward();
        else m_wndFlash.Back();
        return true;
    }
    const int32_t icon = forward ? kIconForward : kIconBack;
    const int32_t step = SkipSeconds(m_nSkipStep, m_ProgBar && m_ProgBar->exists() ? m_ProgBar.get() : nullptr, icon);
    plat::RefTime current = 0, stop = 0, target = 0;
    try {
        if (m_pMediaSeek) {
            m_pMediaSeek->getCurrentPosition(&current);
            // Before the source has read the clip's length the graph cannot say where it
            // stops: ask for the length itself, and while it is still unknown a skip
            // forward goes the whole step.
            if (m_pMediaSeek->getStopPosition(&stop) < 0 || stop <= 0) {
                stop = 0;
                if (m_pMediaSeek->getDuration(&stop) < 0 || stop < 0) stop = 0;
            }
            const plat::RefTime by = int64_t(step) * kUnitsPerSecond;
            target = forward ? current + by : std::max<plat::RefTime>(current - by, 0);
            if (forward && stop > 0) target = std::min(target, stop);
            m_pMediaSeek->setPositions(&target, plat::AM_SEEKING_AbsolutePositioning, nullptr,
                                       plat::AM_SEEKING_NoPositioning);
        }
    } catch (...) {
        // What was read so far still goes to the shell.
    }
    const plat::WindowHandle shell = plat::findWindow("NuvadexClass", {});
    if (shell != plat::kNoWindow)
        plat::postMessage(shell, ndx::ui::WM_NDX_PLAYER_EVENT, (plat::WParam(m_nCurrentItem) << 16) + 208,
                          plat::LParam(((target / kUnitsPerSecond) << 16) | ((stop / kUnitsPerSecond) & 0xFFFF)));
    ShowProgress(kProgressMs, icon);
    return true;
}

// ---- volume ----

void CFilePlayer::VolumeUp() {
    if (!m_bPlaying) return;
    auto audio = plat::queryInterface<plat::BasicAudio>(m_pFileGraph);
    int32_t v = 0;
    if (!audio || audio->getVolume(&v) < 0) return;
    audio->putVolume(std::min(v / 100 + 10, 0) * 100);
}

void CFilePlayer::VolumeDown() {
    if (!m_bPlaying) return;
    auto audio = plat::queryInterface<plat::BasicAudio>(m_pFileGraph);
    int32_t v = 0;
    if (!audio || audio->getVolume(&v) < 0) return;
    audio->putVolume(v / 100 + 90 < 0 ? -10000 : (v / 100 - 10) * 100);
}

bool CFilePlayer::SetMute(int32_t mode) {
    if (!m_bPlaying) return false;
    auto audio = plat::queryInterface<plat::BasicAudio>(m_pFileGraph);
    int32_t v = 0;
    if (!audio || audio->getVolume(&v) != plat::S_OK) return false;
    switch (mode) {
    case -1: v = v == -10000 ? 0 : -10000; break;
    case 1: v = -10000; break;
    case 0: v = 0; break;
    default: break;
    }
    return audio->putVolume(v) >= 0;
}

// ---- back ----

void CFilePlayer::OnBack() {
    CKetDVDPlayerApp& app = App();
    if (m_bFullOnly || !m_bPlaying) {
        post(plat::WM_CLOSE, 0, 0);
        return;
    }
    if (app.m_hNotify == plat::kNoWindow) return;
    if (m_ProgBar && m_ProgBar->exists()) m_ProgBar->destroy();
    m_pProgBar = nullptr;
    if (m_pTitleBar && m_pTitleBar->exists()) m_pTitleBar->destroy();
    m_pTitleBar = nullptr;
    DeletePicturePanels();
    if (m_bInfoShown) HidePicture();
    plat::postMessage(app.m_hNotify, app.m_uNotifyMsg, m_bFullScreen ? 2 : 7, 0);
}

} // namespace ketdvd
