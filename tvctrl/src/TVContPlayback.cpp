// Switching the control between live TV and playing a file in its video window.
#include <chrono>
#include <thread>

#include "PlaybackGraph.h"
#include "plat/media/renderers.h"
#include "plat/ui/window.h"
#include "TVCont.h"

namespace {

// The player's picture fills the control's video window.
void SizePlayerVideo(CTVCont& tv) {
    CPlaybackGraph& p = tv.Playback();
    plat::Window* w = plat::Window::fromHandle(tv.m_hVideoWnd);
    if (!w) return;
    const plat::Rect c = w->clientRect();
    if (c.width() <= 0 || c.height() <= 0) return;
    const plat::RectL dest{0, 0, c.width(), c.height()};
    for (plat::Object* o : {p.m_pWindowlessControl.get(), p.m_pDisplayControl.get()})
        if (auto* wl = dynamic_cast<plat::WindowlessControl*>(o)) wl->setVideoPosition(nullptr, &dest);
    if (auto* vw = dynamic_cast<plat::VideoWindow*>(p.m_pVideoWindow.get())) vw->setWindowPosition(0, 0, c.width(), c.height());
}

void SetLiveVideoVisible(CTVCont& tv, bool visible) {
    if (auto* vw = dynamic_cast<plat::VideoWindow*>(tv.m_pVidWin.get())) vw->putVisible(visible);
}

} // namespace

CPlaybackGraph& CTVCont::Playback() {
    if (!m_pPlayback) {
        m_pPlayback = std::unique_ptr<CPlaybackGraph, void (*)(CPlaybackGraph*)>(
            new CPlaybackGraph, [](CPlaybackGraph* p) { delete p; });
        m_pPlayback->m_pOwner = this;
    }
    return *m_pPlayback;
}

void CTVCont::PlayFile(const std::string& file, plat::WindowHandle hWnd, uint32_t msg, int32_t program) {
    stopMedia(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SetLiveVideoVisible(*this, false);
    m_bPlayerMode = true;
    if (m_pOverlayMixer) DetachOverlayInput();
    CPlaybackGraph& p = Playback();
    p.m_crBackColor = m_crBackColor;
    p.RenderMediaFile(file, hWnd, msg, program);
    SizePlayerVideo(*this);
    NotifyHosts(kTvEventPlayStarted);
    if (m_bFullScreen)
        if (auto* vw = dynamic_cast<plat::VideoWindow*>(p.m_pVideoWindow.get())) vw->hideCursor(true);
}

void CTVCont::StopPlayFile() {
    if (m_pPlayback) m_pPlayback->Stop();
    if (m_pOverlaySavedIn) ReconnectOverlay();
    m_bPlayerMode = false;
    m_bPaused = false;
    SetLiveVideoVisible(*this, true);
    SizeVideo();
    if (m_bVMRRenderlessMode)
        if (CAllocator* a = CurrentPresenter(); a && a->IsExclusive() != m_bFullScreen && m_bVMRExclusiveMode) {
            a->ResetDevice(m_bFullScreen, nullptr, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    runMedia();
    SmartMute(false);
    if (m_bFullScreen)
        if (auto* vw = dynamic_cast<plat::VideoWindow*>(m_pVidWin.get())) vw->hideCursor(true);
    SizeVideo();
    NotifyHosts(kTvEventBackToLive);
}

void CTVCont::PausePlayFile() {
    if (!m_bPlayerMode || !m_pPlayback) return;
    if (m_pPlayback->IsPaused()) {
        m_pPlayback->Pause(0);
        m_bPaused = false;
        NotifyHosts(kTvEventPlayResumed);
    } else {
        m_pPlayback->Pause(1);
        m_bPaused = true;
        NotifyHosts(kTvEventPlayPaused);
    }
}
