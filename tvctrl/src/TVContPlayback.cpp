// Switching the control between live TV and playing a file in its video window.
#include <chrono>
#include <optional>
#include <thread>

#include "PlaybackGraph.h"
#include "Presenter.h"
#include "plat/media/renderers.h"
#include "plat/ui/window.h"
#include "TVCont.h"

namespace {

// Swaps live TV for a file's playback graph and back, and lays out the picture of whichever is
// showing. PlayFile stops and hides the live side before it renders the file, and StopPlayFile
// undoes this in turn. Both share m_bPlayerMode, by which CurrentPlacement and SetCurrentPlacement
// choose between m_live and the fields of the playback graph. The aspect and zoom setters read the
// whole placement, change part of it and store it again, which also redraws the layout.
void SetLiveVideoVisible(CTVCont& tv, bool visible) {
    if (auto* vw = dynamic_cast<plat::VideoWindow*>(tv.m_pVidWin.get())) vw->putVisible(visible);
}

} // namespace

CPlaybackGraph& CTVCont::Playback() {
    if (!m_pPlayback) {
        // The deleter is a function pointer, so the delete is compiled here, where CPlaybackGraph
        // is a complete type. The object is created on first use and then kept for later files.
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
    // The mode has to be set before SizePlayerVideo below, as CurrentPlacement would otherwise
    // answer with the live placement.
    m_bPlayerMode = true;
    if (m_pOverlayMixer) DetachOverlayInput();
    CPlaybackGraph& p = Playback();
    p.m_crBackColor = m_crBackColor;
    p.RenderMediaFile(file, hWnd, msg, program);
    SizePlayerVideo();
    NotifyHosts(kTvEventPlayStarted);
    if (m_bFullScreen)
        if (auto* vw = dynamic_cast<plat::VideoWindow*>(p.m_pVideoWindow.get())) vw->hideCursor(true);
}

void CTVCont::StopPlayFile() {
    if (m_pPlayback) m_pPlayback->Stop();
    if (m_pOverlaySavedIn) ReconnectOverlay();
    // From here on CurrentPlacement returns m_live again, so the live picture gets back its own
    // aspect and zoom.
    m_bPlayerMode = false;
    m_bPaused = false;
    SetLiveVideoVisible(*this, true);
    SizeVideo();
    // Full screen may have been entered or left while the file played. The device is reset only if
    // its exclusive state no longer matches: an exclusive presenter with m_bFullScreen now false
    // is taken back to the window.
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
    // The pointer is tested directly because Playback() would create a graph just to find nothing
    // to pause.
    if (!m_bPlayerMode || !m_pPlayback) return;
    // The graph's own state decides the direction of the toggle; m_bPaused only follows it.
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

void CTVCont::SizePlayerVideo() {
    CPlaybackGraph& p = Playback();
    CAllocator* a = dynamic_cast<CAllocator*>(p.m_pPresenter.get());
    // In exclusive mode the presenter's viewport is the full-screen surface.
    plat::Window* w = plat::Window::fromHandle(a && a->IsExclusive() ? a->OutputWindow() : m_hVideoWnd);
    if (!w) return;
    const plat::Rect c = w->clientRect();
    const int W = c.width(), H = c.height();
    // An empty client area, as a minimised window has, leaves no room to place a picture in.
    if (W <= 0 || H <= 0) return;
    const CVideoPlacement place = CurrentPlacement();
    // A presenter is laid out by LayoutPresenter; the rest of this method serves renderers that
    // are positioned through their own interfaces.
    if (a) {
        LayoutPresenter(*a, W, H, place, nullptr);
        return;
    }
    auto* wl = dynamic_cast<plat::WindowlessControl*>(p.m_pWindowlessControl.get());
    if (!wl) wl = dynamic_cast<plat::WindowlessControl*>(p.m_pDisplayControl.get());
    std::optional<plat::Size> aspect;
    // Mode -1 takes the shape from the video itself. The renderer's aspect ratio is preferred to
    // the pixel size, as the two can differ: 720 x 480 pixels may be meant for 4:3. If neither is
    // known, PlaceVideo gets null.
    if (place.nAspectMode == -1) {
        int32_t nw = 0, nh = 0, aw = 0, ah = 0;
        if (wl && plat::succeeded(wl->getNativeVideoSize(&nw, &nh, &aw, &ah)) && aw > 0 && ah > 0)
            aspect = plat::Size{aw, ah};
        else if (p.m_pGraph && plat::succeeded(p.m_pGraph->getVideoSize(&nw, &nh)) && nw > 0 && nh > 0)
            aspect = plat::Size{nw, nh};
    }
    const plat::Rect d = PlaceVideo(W, H, place, aspect ? &*aspect : nullptr);
    const plat::RectL dest{d.left, d.top, d.right, d.bottom};
    if (wl) {
        wl->setVideoPosition(nullptr, &dest);
        w->invalidate();
        return;
    }
    if (auto* vw = dynamic_cast<plat::VideoWindow*>(p.m_pVideoWindow.get())) {
        // The video window fills the whole client area and the picture is moved inside it. This
        // call takes width and height, unlike the windowless one above, which takes edges.
        vw->setWindowPosition(0, 0, W, H);
        if (p.m_pGraph) p.m_pGraph->setDestinationPosition(d.left, d.top, d.width(), d.height());
    }
}

CTVCont::CVideoPlacement CTVCont::CurrentPlacement() {
    if (!m_bPlayerMode) return m_live;
    const CPlaybackGraph& p = Playback();
    CVideoPlacement v;
    v.nAspectMode = p.m_nFileAspectRatio;
    v.nZoomX = p.m_nFileZoomPresX;
    v.nOffX = p.m_nFileZoomPresXLeft;
    v.nZoomY = p.m_nFileZoomPresY;
    v.nOffY = p.m_nFileZoomPresYTop;
    return v;
}

void CTVCont::SetCurrentPlacement(const CVideoPlacement& v) {
    if (!m_bPlayerMode) {
        m_live = v;
        SizeVideo();
        return;
    }
    CPlaybackGraph& p = Playback();
    p.m_nFileAspectRatio = v.nAspectMode;
    p.m_nFileZoomPresX = v.nZoomX;
    p.m_nFileZoomPresXLeft = v.nOffX;
    p.m_nFileZoomPresY = v.nZoomY;
    p.m_nFileZoomPresYTop = v.nOffY;
    // The fields must be stored first, since SizePlayerVideo reads them back through
    // CurrentPlacement.
    SizePlayerVideo();
}

int32_t CTVCont::AspectRatio() { return CurrentPlacement().nAspectMode; }

void CTVCont::SetAspectRatio(int32_t mode) {
    CVideoPlacement v = CurrentPlacement();
    v.nAspectMode = mode;
    SetCurrentPlacement(v);
}

void CTVCont::ToggleAspectRatio() {
    CVideoPlacement v = CurrentPlacement();
    // Steps through 0, 1, 2, 3 and back to 0. From -1 it goes to 0, and toggling never returns to
    // -1.
    v.nAspectMode = v.nAspectMode + 1 > 3 ? 0 : v.nAspectMode + 1;
    SetCurrentPlacement(v);
}

void CTVCont::ChangeZoom(int32_t dZoomX, int32_t dZoomY, int32_t dOffX, int32_t dOffY) {
    CVideoPlacement v = CurrentPlacement();
    // All four changes go into one copy, so the picture is laid out once rather than after each
    // value.
    v.nZoomX += dZoomX;
    v.nZoomY += dZoomY;
    v.nOffX += dOffX;
    v.nOffY += dOffY;
    SetCurrentPlacement(v);
}

void CTVCont::SetZoom(int32_t zoomX, int32_t zoomY, int32_t offX, int32_t offY) {
    CVideoPlacement v = CurrentPlacement();
    v.nZoomX = zoomX;
    v.nZoomY = zoomY;
    v.nOffX = offX;
    v.nOffY = offY;
    SetCurrentPlacement(v);
}

void CTVCont::GetZoom(int32_t* zoomX, int32_t* zoomY, int32_t* offX, int32_t* offY) {
    const CVideoPlacement v = CurrentPlacement();
    // Callers may pass null for values they do not need.
    if (zoomX) *zoomX = v.nZoomX;
    if (zoomY) *zoomY = v.nZoomY;
    if (offX) *offX = v.nOffX;
    if (offY) *offY = v.nOffY;
}

plat::HResult CTVCont::GetPlayerProcAmp(int32_t type, int32_t* min, int32_t* max, int32_t* step, int32_t* def,
                                        int32_t* value) {
    // Outside playback the call fails and leaves the outputs unwritten.
    if (!m_bPlayerMode || !m_pPlayback) return plat::E_FAIL;
    return m_pPlayback->GetProcAmp(type, min, max, step, def, value);
}

plat::HResult CTVCont::SetPlayerProcAmp(int32_t type, int32_t value) {
    if (!m_bPlayerMode || !m_pPlayback) return plat::E_FAIL;
    return m_pPlayback->SetProcAmp(type, value);
}
