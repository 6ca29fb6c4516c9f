// Rebuilding the live graph for the other mode of a hybrid tuner: the digital graph
// (network provider, tuner, demultiplexer) or the analogue capture graph.
#include "TVCont.h"

using plat::Filter;
using plat::FilterState;
using plat::Ref;

namespace {

// Stops the control until it reports stopped (a bounded number of tries).
void StopFully(plat::MediaControl* mc) {
    if (!mc) return;
    for (int tries = 0; tries < 20; ++tries) {
        FilterState state = FilterState::Running;
        if (plat::succeeded(mc->getState(0, &state)) && state == FilterState::Stopped) return;
        mc->stop();
    }
}

// Whether the graph runs or is on its way to running (a state change may still be pending).
bool Running(plat::MediaControl* mc) {
    FilterState state = FilterState::Stopped;
    return mc && plat::succeeded(mc->getState(200, &state)) && state == FilterState::Running;
}

// Adds the filter under the name unless it is already in a graph (one object may serve
// as capture filter, crossbar and tuner).
void AddOnce(plat::FilterGraph* graph, const Ref<Filter>& f, const char* name) {
    if (graph && f && !f->graph()) graph->addFilter(f, name);
}

} // namespace

// Takes every filter of the live graph out, in the order the two switches share.
static void StripGraphs(CTVCont& tv, const char* fn, bool stopAudioCapture) {
    std::vector<Ref<Filter>*> disconnectFirst = {&tv.m_pAVIMuxFilter,     &tv.m_pFFDShow,       &tv.m_pStreamBufferSource,
                                                 &tv.m_pStreamBufferSink, &tv.m_pVideoFilter,   &tv.m_pAudioFilter,
                                                 &tv.m_pVideoDecFilter,   &tv.m_pAudioDecFilter};
    auto take = [&](const Ref<Filter>& f) {
        if (!f) return;
        try {
            tv.DisconnectAllPins(f.get());
            if (tv.m_pGraph) tv.m_pGraph->removeFilter(f);
            if (tv.m_pSourceGraph) tv.m_pSourceGraph->removeFilter(f);
        } catch (...) {
        }
    };
    if (tv.m_pGraph)
        if (Ref<Filter> decompressor = tv.m_pGraph->findFilterByName("AVI Decompressor")) take(decompressor);
    for (Ref<Filter>* f : disconnectFirst) take(*f);
    if (stopAudioCapture) take(tv.m_pAudioCaptureFilter);
    for (Ref<Filter>* f : {&tv.m_pCaptureFilter, &tv.m_pOverlayMixer, &tv.m_pVideoPostProcess, &tv.m_pAudioPostProcess,
                           &tv.m_pTeeFilter, &tv.m_pTeeFilter2, &tv.m_pAudioCaptureFilter, &tv.m_pTunerFilter,
                           &tv.m_pTvAudioFilter, &tv.m_pCrossbarFilter, &tv.m_pCrossbarFilter2, &tv.m_pMpegDemuxFilter,
                           &tv.m_pFileWriteFilter})
        take(*f);
    tv.TraceStep(fn, 0, "Digital 1");
    tv.RemoveFilters(tv.m_pGraph.get());
    tv.RemoveFilters(tv.m_pSourceGraph.get());
}

bool CTVCont::GoDigital() {
    static const char* const kFn = "CTVCont::GoDigital";
    m_bDigitalMode = true;
    TraceStep(kFn, 0, "Go Digital");
    const bool wasRunning = Running(m_bSourceGraph ? m_pSourceMediaControl.get() : m_pMediaControl.get());
    StopFully(m_pMediaControl.get());
    StopFully(m_pSourceMediaControl.get());
    if (m_pMediaEvent) m_pMediaEvent->setNotifyWindow(0, 0, 0);
    m_BDAGraph.Reset(m_pGraph.get());
    StripGraphs(*this, kFn, false);

    plat::FilterGraph* target = m_bSourceGraph ? m_pSourceGraph.get() : m_pGraph.get();
    if (m_bSourceGraph) AddOnce(m_pGraph.get(), m_pStreamBufferSink, "Buffer Sink");
    if (!m_bUseVMR && !m_bUseEVP) AddOnce(target, m_pOverlayMixer, "Overlay Mixer");
    AddOnce(target, m_pVideoFilter, "Video Out");
    AddOnce(target, m_pAudioFilter, "Audio Out");
    AddOnce(target, m_pVideoDecFilter, "Video Decoder");
    AddOnce(target, m_pAudioDecFilter, "Audio Decoder");
    AddOnce(target, m_pVideoPostProcess, "Video Post");
    AddOnce(target, m_pAudioPostProcess, "Audio Post");
    TraceStep(kFn, 0, "Digital 2");
    AddOnce(m_pGraph.get(), m_pTeeFilter2, "Tee 2");
    AddOnce(m_pGraph.get(), m_pFileWriteFilter, "File 2");
    if (m_bSourceGraph) AddOnce(m_pSourceGraph.get(), m_pStreamBufferSource, "Buffer Source");

    try {
        m_BDAGraph.BuildGraph(this, m_bSourceGraph);
    } catch (...) {
    }
    // A hybrid tuner built in its analogue form has not read its scanned services yet.
    if (m_aDTVChannels.empty()) LoadDigitalChannels();
    if (m_bSourceGraph && m_pStreamBufferSource) {
        try {
            RenderVideo(*this, m_pSourceBuilder.get(), CVideoSource{nullptr, m_pStreamBufferSource});
        } catch (...) {
        }
    }
    InitVideo();
    SetAudioClock(*this, kFn);
    SizeVideo();
    if (m_pMediaEvent) m_pMediaEvent->setNotifyWindow(m_hVideoWnd, WM_APP_GRAPHNOTIFY, 0);
    TraceStep(kFn, 0, "Digital 3");
    if (wasRunning) {
        if (m_bSourceGraph) {
            TraceStep(kFn, 0, "Runnning SBE");
            if (m_pMediaControl) m_pMediaControl->run();
            if (m_pSourceMediaControl) m_pSourceMediaControl->run();
            SeekToLatest();
        } else if (m_pMediaControl) {
            m_pMediaControl->run();
        }
        SizeVideo();
    }
    ApplyProcAmp();
    return true;
}

bool CTVCont::GoAnalog() {
    static const char* const kFn = "CTVCont::GoAnalog";
    TraceStep(kFn, 0, "Go Analog");
    m_bDigitalMode = false;
    const bool wasRunning = Running(m_bSourceGraph ? m_pSourceMediaControl.get() : m_pMediaControl.get());
    StopFully(m_pMediaControl.get());
    StopFully(m_pSourceMediaControl.get());
    m_bSourceGraph = false;
    if (m_pMediaEvent) m_pMediaEvent->setNotifyWindow(0, 0, 0);
    m_BDAGraph.Reset(m_pGraph.get());
    StripGraphs(*this, kFn, true);

    plat::FilterGraph* g = m_pGraph.get();
    AddOnce(g, m_pCaptureFilter, "Capture Device");
    AddOnce(g, m_pAudioCaptureFilter, "Audio Capture");
    AddOnce(g, m_pVideoFilter, "Video Out");
    AddOnce(g, m_pAudioFilter, "Audio Out");
    AddOnce(g, m_pVideoPostProcess, "Video Post");
    AddOnce(g, m_pAudioPostProcess, "Audio Post");
    if (!m_bUseVMR && !m_bUseEVP) AddOnce(g, m_pOverlayMixer, "Overlay Mixer");
    AddOnce(g, m_pTeeFilter, "Tee Filter");
    AddOnce(g, m_pTunerFilter, "TV Tuner");
    AddOnce(g, m_pTvAudioFilter, "TV Audio");
    AddOnce(g, m_pCrossbarFilter, "Crossbar");
    ConnectTunerAndCrossbar();
    m_bPreviewPath = false;

    // The analogue sound stays off until the picture path is connected again.
    TraceStep(kFn, 0, "Muting Analog sound");
    if (plat::Crossbar* audio = GetCrossbar()) {
        int32_t outs = 0, ins = 0;
        if (plat::succeeded(audio->getPinCounts(&outs, &ins)))
            for (int32_t i = 0; i < outs; ++i) {
                int32_t related = 0, type = 0;
                if (plat::succeeded(audio->getPinInfo(false, i, &related, &type)) &&
                    type == plat::PhysConn_Audio_AudioDecoder)
                    audio->route(i, -1);
            }
    }
    TraceStep(kFn, 0, "Rendering Analog Video");
    // The card's own connection renders the picture and the sound again.
    try {
        if (m_bMPEG2Card)
            connectMPEG2();
        else
            connectSoft();
    } catch (...) {
    }
    TraceStep(kFn, 0, "Setup Video Win");
    InitVideo();
    if (m_pMediaEvent) m_pMediaEvent->setNotifyWindow(m_hVideoWnd, WM_APP_GRAPHNOTIFY, 0);
    if (m_nCurVideoInput == m_nCompositeVideoPin && m_nCompositeVideoPin != m_nTunerVideoPin)
        GoCVideo(false);
    else if (m_nCurVideoInput == m_nSuperVideoPin && m_nSuperVideoPin != m_nTunerVideoPin)
        GoSVideo(false);
    else
        GoTuner(false);
    if (!wasRunning) stopMedia();
    SizeVideo();
    ApplyProcAmp();
    return true;
}
