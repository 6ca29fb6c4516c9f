// Rebuilding the live graph for the other mode of a hybrid tuner: the digital graph
// (network provider, tuner, demultiplexer) or the analogue capture graph.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "TVCont.h"
#include "TVContMixer.h"
#include "TVContGraphTypes.h"
#include "plat/media/renderers.h"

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

// The renderer's own window leaves the control's video window: hidden, without owner or
// message drain; the renderer set is configured again after the switch.
void ReleaseRendererWindow(Ref<plat::Object>& vidWin) {
    if (auto* win = dynamic_cast<plat::VideoWindow*>(vidWin.get())) {
        win->putVisible(false);
        win->putOwner(0);
        win->putMessageDrain(0);
    }
    vidWin = nullptr;
}

// Files a previous stream buffer left in its TempSBE folder (names beginning with "."
// stay); only plain files directly inside the folder are removed.
void ClearTempSBE(const std::string& sbePath, const std::string& dataFolder) {
    namespace fs = std::filesystem;
    const std::string base = sbePath.empty() ? dataFolder : sbePath;
    if (base.empty()) return;
    std::error_code ec;
    const fs::path folder = fs::path(base) / "TempSBE";
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code fileEc;
        if (it->is_regular_file(fileEc) && !it->is_symlink(fileEc)) fs::remove(it->path(), fileEc);
    }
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
    // The playing file ends first: its graph shares the video window with the live one.
    if (m_bPlayerMode) StopPlayFile();
    m_bDigitalMode = true;
    TraceStep(kFn, 0, "Go Digital");
    const bool wasRunning = Running(m_bSourceGraph ? m_pSourceMediaControl.get() : m_pMediaControl.get());
    StopFully(m_pMediaControl.get());
    StopFully(m_pSourceMediaControl.get());
    if (m_pMediaEvent) m_pMediaEvent->setNotifyWindow(0, 0, 0);
    m_BDAGraph.Reset(m_pGraph.get());
    StripGraphs(*this, kFn, false);
    ReleaseRendererWindow(m_pVidWin);

    // A buffer kept from before an analogue switch starts again empty, in a new source graph.
    if (m_pStreamBufferSink && !m_bSourceGraph) {
        m_pStreamSeeking = nullptr;
        m_pStreamBufferSinkCtrl = nullptr;
        m_pStreamBufferSourceCtrl = nullptr;
        m_pSourceMediaControl = nullptr;
        m_pSourceBuilder = nullptr;
        m_pSourceGraph = nullptr;
        m_pStreamBufferSource = nullptr;
        m_pStreamBufferSink = nullptr;
        ClearTempSBE(m_sSBEPath, m_sDataFolder);
        m_pSourceGraph = plat::FilterGraph::create();
        m_pSourceBuilder = plat::CaptureGraphBuilder::create();
        if (m_pSourceBuilder && m_pSourceGraph) m_pSourceBuilder->setFiltergraph(m_pSourceGraph);
        InitStreamBuffer();
        m_pSourceMediaControl = plat::Ref<plat::MediaControl>(m_pSourceGraph.get());
        m_bSourceGraph = m_pStreamBufferSink != nullptr;
        m_bTimeshift = m_bSourceGraph;
    }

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
    ConfigRenderer();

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
    m_pFileControl = plat::queryInterface<plat::FileSinkFilter>(m_pFileWriteFilter);
    SetAudioClock(*this, kFn);
    SizeVideo();
    if (m_pMediaEvent) m_pMediaEvent->setNotifyWindow(m_hVideoWnd, WM_APP_GRAPHNOTIFY, 0);
    if (m_pTunerFilter) {
        TraceStep(kFn, 0, "Looking for Tuner Control");
        m_pTvTunerControl = plat::queryInterface<plat::AnalogTvTuner>(m_pTunerFilter);
        if (m_pTvTunerControl) {
            TraceStep(kFn, 0, "Found Tuner Control");
            ApplyTunerSettings();
        }
    }
    TraceStep(kFn, 0, "Digital 3");
    if (m_bSourceGraph) m_pSourceMediaControl = plat::Ref<plat::MediaControl>(m_pSourceGraph.get());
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
    if (m_bPlayerMode) StopPlayFile();
    m_bDigitalMode = false;
    const bool wasRunning = Running(m_bSourceGraph ? m_pSourceMediaControl.get() : m_pMediaControl.get());
    StopFully(m_pMediaControl.get());
    StopFully(m_pSourceMediaControl.get());
    m_bSourceGraph = false;
    if (m_pMediaEvent) m_pMediaEvent->setNotifyWindow(0, 0, 0);
    m_BDAGraph.Reset(m_pGraph.get());
    StripGraphs(*this, kFn, true);
    ReleaseRendererWindow(m_pVidWin);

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
    ConfigRenderer();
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
    SetLineMute(true);
    TraceStep(kFn, 0, "Rendering Analog Video");
    const Ref<plat::Pin> capturePin =
        m_pCaptureFilter ? FindPinByName(m_pCaptureFilter.get(), "Capture", nullptr) : Ref<plat::Pin>();
    ApplySavedFormat(capturePin.get(), "Capture", true);
    AddFFDShowWithPreset(g);
    ApplySavedFormat(capturePin.get(), "Capture", true);
    // The card's own connection renders the picture and the sound again.
    try {
        if (m_bMPEG2Card)
            connectMPEG2();
        else
            connectSoft();
    } catch (...) {
    }
    ApplySavedFormat(capturePin.get(), "Capture", true);
    // The sound card's line goes back to what the user had chosen.
    if (!m_sAudioLineConnection.empty() && BindLineMuteMixer() && m_pLineMuteMixer->GetControlDetails()) {
        std::fill(m_pLineMuteMixer->m_aValues.begin(), m_pLineMuteMixer->m_aValues.end(), IsUserMuted() ? 1u : 0u);
        m_pLineMuteMixer->SetControlDetails();
    }
    TraceStep(kFn, 0, "Setup Video Win");
    InitVideo();
    if (CurrentPresenter())
        if (auto* win = dynamic_cast<plat::VideoWindow*>(m_pVidWin.get())) win->putVisible(false);
    m_pFileControl = plat::queryInterface<plat::FileSinkFilter>(m_pOutFileFilter);
    // The AVI multiplexer stays out until a recording adds it: unconnected in the graph it
    // would keep the graph from running.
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
