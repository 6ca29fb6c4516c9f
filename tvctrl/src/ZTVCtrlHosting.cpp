// IZTVCtrl: binding to the host's window, showing and placing the video, the graph's
// objects, the state record, renderer services.
#include "PlaybackGraph.h"
#include "Presenter.h"
#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/media/dispatch.h"
#include "plat/media/renderers.h"
#include "plat/ui/window.h"

namespace {

plat::VideoWindow* VidWin(CTVCont& c) { return dynamic_cast<plat::VideoWindow*>(c.m_pVidWin.get()); }
plat::WindowlessControl* Windowless(CTVCont& c) {
    return dynamic_cast<plat::WindowlessControl*>(c.m_pWindowlessCtrl.get());
}

// The video window face of the renderer showing the picture: the player's while a file plays.
plat::VideoWindow* ShownVidWin(CTVCont& c) {
    if (CPlaybackGraph* p = c.PlayingGraph()) return dynamic_cast<plat::VideoWindow*>(p->m_pVideoWindow.get());
    return VidWin(c);
}
plat::WindowlessControl* ShownWindowless(CTVCont& c) {
    if (CPlaybackGraph* p = c.PlayingGraph()) return dynamic_cast<plat::WindowlessControl*>(p->m_pWindowlessControl.get());
    return Windowless(c);
}

plat::DispatchRef AsDispatch(plat::Object* o) { return plat::DispatchRef(dynamic_cast<plat::Dispatch*>(o)); }

void EnsureVideoWindow(CTVCont& c) {
    if (c.m_hVideoWnd == plat::kNoWindow || !plat::isWindow(c.m_hVideoWnd)) c.CreateVideoWindow();
}

void ShowVideoWindow(CTVCont& c, bool show) {
    if (plat::Window* w = plat::Window::fromHandle(c.m_hVideoWnd)) w->show(show ? plat::SW_SHOWNA : plat::SW_HIDE);
    if (plat::VideoWindow* vw = VidWin(c)) vw->putVisible(show);
}

// The graph that shows the picture runs: while timeshifting that is the buffer's playback
// graph (hiding the video stops only that one; the capture side goes on filling the buffer).
bool GraphRunning(CTVCont& c) {
    plat::MediaControl* shown =
        c.m_bSourceGraph && c.m_pStreamBufferSink ? c.m_pSourceMediaControl.get() : c.m_pMediaControl.get();
    plat::FilterState st = plat::FilterState::Stopped;
    return shown && plat::succeeded(shown->getState(0, &st)) && st == plat::FilterState::Running;
}

bool OverlayPath(const CTVCont& c) { return !c.m_bUseVMR && !c.m_bUseEVP && c.m_pOverlayMixer; }

// The own presenter follows the video window (a new parent, or full screen and back): its
// device is made again on the window's screen in the requested mode, holding presentation
// meanwhile; the last picture is drawn at once. While a recording or file playback runs
// on a device, only the mode flag follows.
void RetargetPresenter(CTVCont& c) {
    CAllocator* a = c.CurrentPresenter();
    if (!a) return;
    const bool exclusive = c.m_bVMRExclusiveMode && c.m_bFullScreen;
    std::lock_guard l(a->Lock());
    a->window = c.m_hVideoWnd;
    a->hold = true;
    a->adapter = 0;  // the platform reports one screen: the nearest is always the first
    if ((c.m_bRecording || c.m_bPlayerMode) && a->OutputWindow() != plat::kNoWindow)
        a->exclusive = exclusive;
    else
        a->ResetDevice(exclusive, nullptr, true);
    a->hold = false;
}

} // namespace

plat::HResult CZTVCtrl::ShowVideo(plat::VariantBool bShow) {
    try {
        CTVCont& c = *m_pTVCont;
        EnsureVideoWindow(c);
        if (CPlaybackGraph* p = c.PlayingGraph()) {
            // A playing file keeps its graph: only its picture and sound come and go.
            const bool show = bShow.value != 0;
            // A windowless or renderless player draws into the control's video window:
            // that window comes and goes instead.
            auto* vw = dynamic_cast<plat::VideoWindow*>(p->m_pVideoWindow.get());
            if (!vw || plat::failed(vw->putVisible(show)))
                if (plat::Window* w = plat::Window::fromHandle(c.m_hVideoWnd)) w->show(show ? plat::SW_SHOWNA : plat::SW_HIDE);
            p->SetMute(show ? 0 : 1);
        } else if (bShow.value != 0) {
            if (!c.m_bStage2Done) c.InitStage2(nullptr);
            if (OverlayPath(c)) c.ReconnectOverlay();
            if (!GraphRunning(c) && !(c.m_pStreamBufferSink && c.m_bPaused)) c.runMedia();
            c.SetVideoParent(c.m_hHostWnd);
            ShowVideoWindow(c, true);
            c.SizeVideo();
        } else if (c.m_bStage2Done) {
            ShowVideoWindow(c, false);
            c.SetVideoParent(plat::kNoWindow);
            if (!c.m_bRecording) {
                c.stopMedia(0);
                // Hidden, the overlay mixer feeds no renderer; showing connects it again.
                if (OverlayPath(c)) c.DetachOverlayInput();
            }
        }
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::SetWindowPosition(int32_t lx, int32_t ly, int32_t lw, int32_t lh) {
    try {
        CTVCont& c = *m_pTVCont;
        c.Trace("SetWindowPosition: %d %d %d %d", lx, ly, lw, lh);
        plat::Rect r{lx, ly, lx + lw, ly + lh};
        if (plat::Window* ref = plat::Window::fromHandle(c.m_hPositionRef)) {
            const plat::Rect wr = ref->windowRect();
            r = r.offset(wr.left, wr.top);
        }
        c.m_rcVideo[0] = r.left;
        c.m_rcVideo[1] = r.top;
        c.m_rcVideo[2] = r.right;
        c.m_rcVideo[3] = r.bottom;
        // Set again where it stands (hosts set the position after each change of their own
        // layout), the window is neither moved nor repainted: no frame is made for nothing.
        if (plat::Window* w = plat::Window::fromHandle(c.m_hVideoWnd); w && w->rectInParent() != r) w->move(r, true);
        // The renderer's own window fills the video window (its coordinates are the
        // video window's), whatever the video window's place in the host.
        if (!ShownWindowless(c))
            if (plat::VideoWindow* vw = ShownVidWin(c)) vw->setWindowPosition(0, 0, r.width(), r.height());
        c.SizeVideo();
        // A paused picture is not redrawn by the next frame: the presenter redraws it now,
        // at the new size.
        if (c.m_bPaused)
            if (CAllocator* a = c.CurrentPresenter()) a->Redraw(true);
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::SizeVideo() {
    try {
        m_pTVCont->SizeVideo();
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::SetEventHandler(plat::Dispatch*) { return plat::S_OK; }

plat::HResult CZTVCtrl::SetWindowParent(int32_t lWnd) {
    CTVCont& c = *m_pTVCont;
    try {
        EnsureVideoWindow(c);
        if (lWnd != 0) {
            c.SetVideoParent(lWnd);
            c.m_hHostWnd = lWnd;
        } else {
            if (plat::Window* w = plat::Window::fromHandle(c.m_hVideoWnd)) w->show(plat::SW_HIDE);
            c.SetVideoParent(plat::kNoWindow);
        }
        if (plat::WindowlessControl* wl = ShownWindowless(c))
            wl->setVideoClippingWindow(c.m_hVideoWnd);
        else if (lWnd != 0)
            RetargetPresenter(c);
        if (plat::VideoWindow* vw = VidWin(c)) {
            vw->putOwner(c.m_hVideoWnd);
            if (lWnd != 0) {
                vw->putWindowStyle(int32_t(plat::WS_CHILD | plat::WS_CLIPSIBLINGS));
                vw->setWindowForeground(false);
            }
            vw->putMessageDrain(c.m_hVideoWnd);
            if (lWnd == 0) vw->putVisible(false);
        }
    } catch (...) {
    }
    return plat::HResult(c.m_hVideoWnd);
}

plat::HResult CZTVCtrl::CheckIfLegal(plat::VariantBool bFix, plat::VariantBool* bLegal) {
    try {
        CTVCont& c = *m_pTVCont;
        bool legal = true;
        if (c.m_bInitialized) {
            // A video window whose host window died is as good as gone: it would show nowhere.
            const plat::Window* w = plat::Window::fromHandle(c.m_hVideoWnd);
            const bool gone = c.m_hVideoWnd == plat::kNoWindow || !plat::isWindow(c.m_hVideoWnd) ||
                              (w && w->parent() != plat::kNoWindow && !plat::isWindow(w->parent()));
            if (gone) {
                legal = false;
                if (bFix.value != 0) {
                    ShowVideo(plat::VariantBool(false));
                    SetWindowParent(0);
                    c.CleanUp();
                    c.ResetState();
                }
            }
        }
        if (bLegal) *bLegal = plat::VariantBool(legal);
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::GoFullScreen(plat::VariantBool bDo) {
    try {
        CTVCont& c = *m_pTVCont;
        const bool request = bDo.value != 0;
        const bool changed = request != c.m_bFullScreen;
        c.m_bFullScreen = request;
        if (changed && c.m_bVMRRenderlessMode && c.m_bVMRExclusiveMode && c.CurrentPresenter()) {
            RetargetPresenter(c);
            c.SizeVideo();
        }
        c.SizeVideo();
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::ShowCursor(plat::VariantBool bShow) {
    try {
        const bool show = bShow.value != 0;
        if (show)
            while (plat::showCursor(true) < 0) {
            }
        else
            while (plat::showCursor(false) >= 0) {
            }
        if (plat::VideoWindow* vw = ShownVidWin(*m_pTVCont)) vw->hideCursor(!show);
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::CheckGraphEvent(plat::VariantBool bPlayer, int32_t* lEvent) {
    try {
        if (!lEvent) return plat::S_OK;
        *lEvent = 0;
        CTVCont& c = *m_pTVCont;
        plat::MediaEvent* events = c.m_pMediaEvent.get();
        if (bPlayer.value == -1) {
            // Without a player's event queue the player is complete.
            events = c.m_pPlayback ? c.m_pPlayback->m_pMediaEvent.get() : nullptr;
            if (!events) {
                *lEvent = 1;
                return plat::S_OK;
            }
        }
        if (!events) return plat::S_OK;
        int32_t code = 0;
        intptr_t p1 = 0, p2 = 0;
        if (plat::succeeded(events->getEvent(&code, &p1, &p2, 0))) {
            events->freeEventParams(code, p1, p2);
            *lEvent = code;
        }
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::GetGraphControls(int32_t nType, plat::DispatchRef* pCtrl, plat::DispatchRef* pEvents,
                                         plat::DispatchRef* pSeek) {
    try {
        CTVCont& c = *m_pTVCont;
        // A graph's objects go out as the media layer's automation objects standing for
        // the graph; an object that is one already goes as it is.
        using Make = plat::DispatchRef (*)(const plat::Ref<plat::FilterGraph>&);
        auto put = [](plat::DispatchRef* out, plat::Object* o, Make make) {
            plat::DispatchRef d = AsDispatch(o);
            if (!d)
                if (auto* g = o ? dynamic_cast<plat::FilterGraph*>(o) : nullptr) d = make(plat::Ref<plat::FilterGraph>(g));
            if (!d) throw std::runtime_error("missing graph object");
            if (out) *out = d;
        };
        switch (nType) {
        case ctrTV:
            put(pCtrl, c.m_pMediaControl.get(), plat::makeMediaControlDispatch);
            put(pEvents, c.m_pMediaEvent.get(), plat::makeMediaEventDispatch);
            // The live graph seeks through its own face when no other was kept.
            put(pSeek, c.m_pMediaSeek ? c.m_pMediaSeek.get() : static_cast<plat::MediaSeeking*>(c.m_pGraph.get()),
                plat::makeMediaPositionDispatch);
            break;
        case ctrPlayer: {
            CPlaybackGraph* p = c.m_pPlayback.get();
            if (!p) break;
            put(pCtrl, p->m_pMediaControl.get(), plat::makeMediaControlDispatch);
            put(pEvents, p->m_pMediaEvent.get(), plat::makeMediaEventDispatch);
            put(pSeek, p->m_pMediaSeeking.get(), plat::makeMediaPositionDispatch);
            break;
        }
        case ctrSBE:
            put(pCtrl, c.m_pSourceMediaControl.get(), plat::makeMediaControlDispatch);
            if (pEvents) *pEvents = nullptr;
            put(pSeek, c.m_pStreamSeeking.get(), plat::makeMediaPositionDispatch);
            break;
        default:
            // Other kinds name nothing.
            break;
        }
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::VideoRenderer(plat::DispatchRef* pUnk) {
    try {
        // The live renderers are no automation objects: hand out one standing for the
        // renderer, through which an in-process caller also reaches its mixer bitmap.
        if (pUnk) {
            const plat::Ref<plat::Filter>& f = m_pTVCont->m_pVideoFilter;
            *pUnk = AsDispatch(f.get());
            if (!*pUnk) *pUnk = plat::makeVideoRendererDispatch(f);
        }
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::SaveScreenCap(const std::string& sName) {
    try {
        m_pTVCont->SaveScreenCap(sName);
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::GetVideoSizes(int32_t* lpOrgWidth, int32_t* lpOrgHeight, int32_t* lpDstX, int32_t* lpDstY,
                                      int32_t* lpDstWidth, int32_t* lpDstHeight) {
    try {
        int32_t v[6] = {0, 0, 0, 0, 0, 0};
        m_pTVCont->GetVideoSizes(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        int32_t* out[6] = {lpOrgWidth, lpOrgHeight, lpDstX, lpDstY, lpDstWidth, lpDstHeight};
        for (int i = 0; i < 6; ++i)
            if (out[i]) *out[i] = v[i];
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::GetCurrentStateConfNative(_CTvStateConf* pData) {
    if (!pData) return plat::E_POINTER;
    try {
        CTVCont& c = *m_pTVCont;
        _CTvStateConf d;
        d.m_bDigitalMode = c.m_bDigitalMode ? 1 : 0;
        d.m_nDTVDecoder = c.m_nNetworkKind;  // non-zero: the device has a digital tuner
        d.m_bMPEG2Decoder = c.m_bMPEG2Card ? 1 : 0;
        d.m_bMPEG2DecoderDVCR = c.m_bDVCR ? 1 : 0;
        d.m_bMPEG2DecoderGeneric = c.m_bEncodedStream ? 1 : 0;
        d.m_bFddShow = c.m_pFFDShow ? 1 : 0;
        d.m_bDeinterlace = c.m_pDeinterlace ? 1 : 0;
        d.m_bVideoFilter = c.m_pVideoFilter ? 1 : 0;
        d.m_bAudioCaptureFilter = c.m_pAudioCaptureFilter ? 1 : 0;
        d.m_bStreamBufferSink = c.m_pStreamBufferSource ? 1 : 0;
        d.m_bNetRender = c.m_pNetRender ? 1 : 0;
        d.m_pBuilder = plat::Ref<plat::Object>(c.m_pBuilder.get());
        d.m_pAudioBar = plat::Ref<plat::Object>(c.m_pCrossbarControl2.get());
        d.m_pVideoBar = plat::Ref<plat::Object>(c.m_pCrossbarControl.get());
        d.m_pTvAudioControl = plat::Ref<plat::Object>(c.m_pTvAudioControl.get());
        d.m_nTunerInputType = c.m_nInputType;
        d.m_iTunerMode = c.m_nTunerMode;
        d.m_iTunerInput = c.m_nConnectInput;
        d.m_nCountryCode = c.m_nCountryCode;
        d.m_nAudioModes = 0;
        if (c.m_pTvAudioControl) c.m_pTvAudioControl->getAvailableModes(&d.m_nAudioModes);
        *pData = d;
    } catch (...) {
    }
    return plat::S_OK;
}

plat::HResult CZTVCtrl::GetCurrentStateConf(std::vector<plat::Variant>* pData) {
    if (!pData) return plat::S_OK;
    _CTvStateConf d;
    GetCurrentStateConfNative(&d);
    auto obj = [](const plat::Ref<plat::Object>& o) { return plat::Variant::unknown(AsDispatch(o.get())); };
    // The graph's objects go to other programs through their automation faces: the
    // builder as the graph's building face, the crossbars and the TV audio as the device's.
    auto builder = [this]() -> plat::Variant {
        plat::Ref<plat::FilterGraph> graph;
        if (m_pTVCont->m_pBuilder) m_pTVCont->m_pBuilder->getFiltergraph(&graph);
        return plat::Variant::unknown(graph ? plat::makeGraphBuilderDispatch(graph) : plat::DispatchRef());
    };
    auto device = [&obj](const plat::Ref<plat::Object>& o, plat::DispatchRef (*make)(const plat::Ref<plat::Filter>&)) {
        if (AsDispatch(o.get())) return obj(o);
        auto* f = dynamic_cast<plat::Filter*>(o.get());
        return plat::Variant::unknown(f ? make(plat::Ref<plat::Filter>(f)) : plat::DispatchRef());
    };
    // A card whose one crossbar routes picture and sound: that crossbar is its audio crossbar too.
    if (!d.m_pAudioBar)
        if (auto* bar = dynamic_cast<plat::Crossbar*>(d.m_pVideoBar.get())) {
            int32_t outputs = 0, inputs = 0;
            bar->getPinCounts(&outputs, &inputs);
            for (int32_t i = 0; i < outputs; ++i) {
                int32_t related = 0, type = 0;
                if (plat::succeeded(bar->getPinInfo(false, i, &related, &type)) && type == plat::PhysConn_Audio_AudioDecoder)
                    d.m_pAudioBar = d.m_pVideoBar;
            }
        }
    *pData = {d.m_bDigitalMode,       d.m_nDTVDecoder,      d.m_bMPEG2Decoder,   d.m_bMPEG2DecoderDVCR,
              d.m_bMPEG2DecoderGeneric, d.m_bFddShow,       d.m_bDeinterlace,    d.m_bVideoFilter,
              d.m_bAudioCaptureFilter, d.m_bStreamBufferSink, d.m_bNetRender,    builder(),
              device(d.m_pAudioBar, &plat::makeCrossbarDispatch), device(d.m_pVideoBar, &plat::makeCrossbarDispatch),
              obj(d.m_pTvTunerControl), device(d.m_pTvAudioControl, &plat::makeTvAudioDispatch),
              d.m_nTunerInputType,    d.m_iTunerMode,       d.m_iTunerInput,     d.m_iTunerCon,
              d.m_nCountryCode,       d.m_nStateTunerMode,  d.m_nAudioModes};
    return plat::S_OK;
}
