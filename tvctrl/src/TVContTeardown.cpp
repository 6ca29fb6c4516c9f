// Taking the graphs down, and stopping, running, pausing and muting the live graph.
//
// The teardown is written for graphs in any state, half built or faulty: every release
// has a guard of its own, a failing one is traced with the member's name and the member
// is forgotten, and the teardown always goes on.
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "plat/media/faults.h"
#include "plat/media/renderers.h"
#include "PlaybackGraph.h"
#include "Presenter.h"
#include "TVCont.h"
#include "TVContMixer.h"

using plat::FilterState;
using plat::Ref;

namespace {

// Takes the live graph and the source graph down in stages, and starts, stops, pauses and mutes
// the live picture. The teardown stops both graphs, detaches window and events, empties the graphs
// of filters, restores the sound line, and only then releases the members one by one. The
// transport calls share one choice: with m_bSourceGraph set they act on the source graph's
// control, otherwise on the live graph's. Muting sets the volume of the graph chosen the same way
// and may also silence the card's sound in hardware. Transport calls swallow exceptions and return
// true, so their result does not prove that the state changed.
constexpr const char* kCleanUp = "CTVCont::CleanUp";
// Both stop loops use these limits: stopBounded during the teardown and stopMedia in normal use.
constexpr int kStopTries = 5;
constexpr auto kStopGap = std::chrono::milliseconds(100);

// Stops the control until it says stopped, at most kStopTries times kStopGap apart.
bool stopBounded(plat::MediaControl* control) {
    // Starting from Running means a state query that fails without filling the value is not taken
    // for a stopped graph.
    FilterState state = FilterState::Running;
    for (int attempt = 0;; ++attempt) {
        control->stop();
        // Only S_OK counts: another success code can mean that the change is still pending. The
        // check comes right after the stop, so a graph that stops at once costs no wait. One that
        // never stops gets five stops and four waits, about 400 ms, before false is returned.
        if (control->getState(0, &state) == plat::S_OK && state == FilterState::Stopped) return true;
        if (attempt + 1 >= kStopTries) return false;
        std::this_thread::sleep_for(kStopGap);
    }
}

} // namespace

// Releases one member in a guard of its own; the member is empty afterwards.
#define NDX_RELEASE(member) releaseMember(#member, member)

// Works on members that may be empty, so it can follow a build that got only part of the way. The
// order matters: stopping, hiding and removing filters need the interfaces that the release groups
// further down give up.
void CTVCont::CleanUp() {
    // The bitmaps shown belong to the mixers that go with the graph.
    m_aOsdMixed.clear();
    m_pOsdMixedOn = nullptr;
    // Takes the member by reference and works for differing pointer types; the macro supplies its
    // name as text for the trace. An empty member returns early and leaves no trace line.
    auto releaseMember = [this](const char* name, auto& member) {
        if (!member) return;
        try {
            uint32_t ic = plat::releaseChecked(member);
            Trace("%s ic=%d", name, static_cast<int>(ic));
        } catch (...) {
            Trace("Failed %s release", name);
        }
        // Stands after the catch so that the member is emptied whether the release succeeded or
        // threw.
        member = nullptr;
    };
    // A group's own fault skips the rest of the group; the teardown goes on.
    auto group = [this](const char* step, bool silent, const std::function<void()>& body) {
        if (step) TraceStep(kCleanUp, 0, step);
        try {
            body();
        } catch (...) {
            if (!silent) TraceStep(kCleanUp, 0, "Failed!");
        }
    };

    // A playing file's graph renders into the video window this teardown destroys.
    if (m_bPlayerMode) {
        try {
            StopPlayFile();
        } catch (...) {
        }
    }
    // Outer net for whatever the inner guards do not catch, for instance a throw while a graph is
    // being stopped; it is traced at the end and does not reach the caller.
    try {
        if (m_pMediaControl) {
            TraceStep(kCleanUp, 0, "Stopping media");
            if (!stopBounded(m_pMediaControl.get())) TraceStep(kCleanUp, 0, "Media did not stop");
        }
        if (m_pSourceMediaControl) {
            TraceStep(kCleanUp, 0, "Stopping Source media");
            if (!stopBounded(m_pSourceMediaControl.get())) TraceStep(kCleanUp, 0, "Source media did not stop");
        }
        // Window 0 ends the posting of graph events, so the video window gets no messages from a
        // graph that is being dismantled.
        if (m_pMediaEvent) m_pMediaEvent->setNotifyWindow(0, 0, 0);
        // The stream buffer's sink stopped with the live graph it belongs to.
        // The own presenter leaves the exclusive screen before its window goes.
        if (m_bVMRRenderlessMode) {
            try {
                if (auto* presenter = dynamic_cast<CAllocator*>(m_pAllocator.get()); presenter && presenter->IsExclusive())
                    presenter->SwitchMode(false);
            } catch (...) {
            }
        }

        TraceStep(kCleanUp, 0, "Cleaning buffers");
        TraceStep(kCleanUp, 0, "Hiding video");
        try {
            // The enhanced renderer is tried first, the windowless control only when that cast
            // gives nothing. Both must let go of the window here, while their interfaces are still
            // held; they are released in group 1-3.
            if (auto* enhanced = dynamic_cast<plat::WindowlessControl*>(m_pEVPVideo.get())) {
                const plat::RectL none{};
                enhanced->setVideoPosition(&none, &none);
                enhanced->setVideoClippingWindow(0);
            } else if (auto* windowless = dynamic_cast<plat::WindowlessControl*>(m_pWindowlessCtrl.get())) {
                windowless->setVideoClippingWindow(0);
            }
        } catch (...) {
        }

        TraceStep(kCleanUp, 0, "Removing Graph Filters");
        try {
            // The digital graph object is reset while m_pGraph still exists and before the
            // remaining filters are taken out, the same order as in the mode switches. The filter
            // members keep their own references until the groups below.
            m_BDAGraph.Reset(m_pGraph.get());
            RemoveFilters(m_pGraph.get());
        } catch (...) {
        }
        TraceStep(kCleanUp, 0, "Removing SourceGraph Filters");
        try {
            RemoveFilters(m_pSourceGraph.get());
        } catch (...) {
        }

        TraceStep(kCleanUp, 0, "Mixer");
        try {
            // The line gets back the state it had before the control first changed it.
            if (m_nSavedMute != -1) {
                if (m_pMuteValue) *m_pMuteValue = m_nSavedMute;
                // The details are read first so that m_aValues holds the control's present
                // entries; then every entry gets the saved state and the set is written back. With
                // two entries and a saved 0, both become 0 and the line sounds again.
                if (!m_sAudioLineConnection.empty() && BindLineMuteMixer() && m_pLineMuteMixer->GetControlDetails()) {
                    std::fill(m_pLineMuteMixer->m_aValues.begin(), m_pLineMuteMixer->m_aValues.end(),
                              uint32_t(m_nSavedMute));
                    m_pLineMuteMixer->SetControlDetails();
                }
            }
        } catch (...) {
        }
        m_pMuteValue = nullptr;
        // Back to "nothing saved": a second CleanUp would otherwise write an old state over
        // whatever the line has by then.
        m_nSavedMute = -1;

        TraceStep(kCleanUp, 0, "Demux");
        TraceStep(kCleanUp, 0, "IRCtrl");
        try {
            CloseChannelChangers();
        } catch (...) {
        }

        // The window is hidden before its interface goes, and the control, event and builder
        // interfaces are given up before the graph they work on. The source graph goes before the
        // live one.
        group("Releasing Graphs", false, [&] {
            NDX_RELEASE(m_pTeeFilter);
            NDX_RELEASE(m_pTeeFilter2);
            NDX_RELEASE(m_pTeeFilter3);
            NDX_RELEASE(m_pSmartTeeFilter);
            if (auto* win = dynamic_cast<plat::VideoWindow*>(m_pVidWin.get())) {
                // Auto show goes off first, so that a later state change of the graph cannot bring
                // the hidden window back.
                win->putAutoShow(false);
                win->putVisible(false);
                win->setWindowForeground(false);
                win->putMessageDrain(0);
            }
            NDX_RELEASE(m_pVidWin);
            NDX_RELEASE(m_pSourceMediaControl);
            NDX_RELEASE(m_pSourceBuilder);
            NDX_RELEASE(m_pSourceGraph);
            NDX_RELEASE(m_pMediaEvent);
            NDX_RELEASE(m_pMediaControl);
            NDX_RELEASE(m_pStreamControl);
            NDX_RELEASE(m_pDemux);
            NDX_RELEASE(m_pStreamId);
            NDX_RELEASE(m_pMpegDemuxFilter);
            NDX_RELEASE(m_pBuilder);
            NDX_RELEASE(m_pGraph);
        });
        group("Releasing Tuner", false, [&] { NDX_RELEASE(m_pTvTunerControl); });
        group("Releasing Audio Ctrl And Crossbar", false, [&] {
            NDX_RELEASE(m_pTvAudioControl);
            NDX_RELEASE(m_pCrossbarControl);
        });
        group("Releasing Crossbar Ctrl2 and File Ctrl", false, [&] { NDX_RELEASE(m_pCrossbarControl2); });
        group("Releasing 1-1", false, [&] {
            NDX_RELEASE(m_pPvrFileControl);
            NDX_RELEASE(m_pVideoControl);
            NDX_RELEASE(m_pRecordCtrl);
        });
        group("Releasing 1-2", false, [&] { NDX_RELEASE(m_pAVIMuxFilter); });
        group("Releasing 1-3", false, [&] {
            NDX_RELEASE(m_pLame);
            NDX_RELEASE(m_pDVEncoder);
            NDX_RELEASE(m_pDVEncoder2);
            NDX_RELEASE(m_pWindowlessCtrl);
            NDX_RELEASE(m_pEVPVideo);
            NDX_RELEASE(m_pEVPMixerBMP);
        });
        group("Releasing 1-4", false, [&] {
            NDX_RELEASE(m_pCrossbarFilter);
            NDX_RELEASE(m_pCrossbarFilter2);
            NDX_RELEASE(m_pPvrFileFilter);
            // The tuner and TV audio filters of the card go with its crossbars.
            NDX_RELEASE(m_pTunerFilter);
            NDX_RELEASE(m_pTvAudioFilter);
        });
        group("Releasing 1-5", false, [] {});
        group("Releasing 1-6", false, [&] {
            NDX_RELEASE(m_pRefClock);
            NDX_RELEASE(m_pDeinterlace);
        });
        group("Releasing 1-7", false, [&] {
            NDX_RELEASE(m_pAsfWriterFilter);
            NDX_RELEASE(m_pAsfReaderFilter);
            NDX_RELEASE(m_pCCDecoder);
        });
        group("Releasing 1-8", false, [&] { NDX_RELEASE(m_pMediaSeek); });
        group("Releasing 1-9", false, [&] {
            NDX_RELEASE(m_pStreamSeeking);
            NDX_RELEASE(m_pMPEGAnalyzer);
        });
        group("Releasing 1-10", false, [&] {
            NDX_RELEASE(m_pMixerBMP);
            NDX_RELEASE(m_pMixerBMP9);
            NDX_RELEASE(m_pMPEGMuxer);
            NDX_RELEASE(m_pNetRender);
            NDX_RELEASE(m_pNetSource);
        });
        group("Releasing 1-12", false, [&] { m_pWMProfile = nullptr; });

        TraceStep(kCleanUp, 0, "Before Released Allocators");
        // Only the renderless mode uses an own presenter. It is dropped after the graph's release,
        // and the notify interface has a separate guard so that it ends up empty even if its
        // release throws.
        if (m_bVMRRenderlessMode) {
            TraceStep(kCleanUp, 0, "Released Allocators1");
            TraceStep(kCleanUp, 0, "Released Allocators2");
            TraceStep(kCleanUp, 0, "Released Allocators4");
            m_pAllocator = nullptr;
            try {
                if (m_pAllocNotify) plat::releaseChecked(m_pAllocNotify);
            } catch (...) {
                TraceStep(kCleanUp, 0, "pAllocNotify Failed!");
            }
            m_pAllocNotify = nullptr;
            TraceStep(kCleanUp, 0, "Released Allocators");
        }

        NDX_RELEASE(m_pColorConv);

        // The one silent group. Failures of single members are still traced by name; the buffer's
        // source and both control interfaces go before the sink.
        group("Releasing 2", true, [&] {
            NDX_RELEASE(m_pAudioDecFilter);
            TraceStep(kCleanUp, 0, "Releasing 2.1");
            NDX_RELEASE(m_pVideoDecFilter);
            TraceStep(kCleanUp, 0, "Releasing 2.2");
            TraceStep(kCleanUp, 0, "Releasing 2.134");
            NDX_RELEASE(m_pAudioFilter);
            NDX_RELEASE(m_pVideoPostProcess);
            NDX_RELEASE(m_pAudioPostProcess);
            NDX_RELEASE(m_pStreamBufferSource);
            NDX_RELEASE(m_pStreamBufferSourceCtrl);
            NDX_RELEASE(m_pStreamBufferSinkCtrl);
            NDX_RELEASE(m_pStreamBufferSink);
        });
        // m_pFileControl is an interface queried from one of the two file filters, so it is
        // released ahead of them.
        group("Releasing Captures", false, [&] {
            NDX_RELEASE(m_pCaptureFilter);
            NDX_RELEASE(m_pFileControl);
            NDX_RELEASE(m_pFileWriteFilter);
            NDX_RELEASE(m_pOutFileFilter);
        });

        TraceStep(kCleanUp, 0, "Before Releasing OverlayMixer");
        NDX_RELEASE(m_pOverlayMixer);
        TraceStep(kCleanUp, 0, "After Releasing OverlayMixer");
        NDX_RELEASE(m_pVideoFilter);
        NDX_RELEASE(m_pVideoCodec);
        NDX_RELEASE(m_pAudioCodec);
        // Filters of later graph work that the table above does not name.
        NDX_RELEASE(m_pFFDShow);

        // Normally empty by now. If a window call threw, the graph group ended before reaching
        // these two, and they are emptied here.
        m_pVidWin = nullptr;
        m_pMediaEvent = nullptr;

        TraceStep(kCleanUp, 0, "Releasing 3");
        m_aCaptureDevices.Clear();
        m_pAudioCaptureFilter = nullptr;
        m_aAudioCaptureDevices.clear();
        m_aAudioRenderers.clear();
        // The flags fall last, after the members and device lists they vouch for are gone.
        m_bInitialized = false;
        m_bStage2Done = false;
    } catch (...) {
        TraceStep(kCleanUp, 0, "Exception");
    }
}

#undef NDX_RELEASE

// The int argument is ignored. With a source graph only that graph is stopped, once and without
// waiting; the live graph, which holds the buffer's sink, is not touched. Otherwise the live graph
// is polled until it reports stopped.
bool CTVCont::stopMedia(int) {
    try {
        if (m_bSourceGraph) {
            if (m_pSourceMediaControl) m_pSourceMediaControl->stop();
            return true;
        }
        if (!m_pMediaControl) return true;
        TraceStep("CTVCont::stopMedia", 0, "Media stop");
        FilterState state = FilterState::Running;
        plat::HResult hr = m_pMediaControl->getState(0, &state);
        // A graph already stopped gets no further stop. Otherwise each try stops, waits 100 ms and
        // asks again, so one try takes at least 100 ms and all five about 500 ms.
        for (int tries = 0; !(hr == plat::S_OK && state == FilterState::Stopped) && tries < kStopTries; ++tries) {
            m_pMediaControl->stop();
            TraceStep("CTVCont::stopMedia", 0, "Media stop try");
            std::this_thread::sleep_for(kStopGap);
            hr = m_pMediaControl->getState(0, &state);
        }
    } catch (...) {
    }
    return true;
}

bool CTVCont::runMedia() {
    TraceStep("CTVCont::runMedia", 0, "Run");
    try {
        // With a buffer only the source graph is started here, and only if it does not already
        // report running; a failed query counts as not running. Without a sink the live graph's
        // control is run, even if m_bSourceGraph is set.
        if (m_bSourceGraph && m_pStreamBufferSink) {
            FilterState state = FilterState::Stopped;
            if (m_pSourceMediaControl &&
                !(plat::succeeded(m_pSourceMediaControl->getState(0, &state)) && state == FilterState::Running))
                m_pSourceMediaControl->run();
        } else if (m_pMediaControl) {
            m_pMediaControl->run();
        }
        // A digital tune made before the graph ran waits for its tables, as a tune on a
        // running graph does.
        if (m_bDigitalMode) ShowPendingProgram(5000);
    } catch (...) {
    }
    return true;
}

bool CTVCont::pauseMedia() {
    try {
        // There is no fallback: a source graph without a control means nothing is paused, rather
        // than the live graph.
        plat::MediaControl* control = m_bSourceGraph ? m_pSourceMediaControl.get() : m_pMediaControl.get();
        if (control) control->pause();
    } catch (...) {
    }
    return true;
}

// Mode 1 mutes, 0 unmutes and -1 toggles. A playing file takes the request first and its graph's
// answer is returned. Without a graph, or when the volume cannot be read or set, the result is
// false and the hardware is left alone.
bool CTVCont::ToggleMute(int mode, bool hardware) {
    if (CPlaybackGraph* playing = PlayingGraph()) return playing->SetMute(mode);
    if (!m_pGraph) return false;
    TraceStep("CTVCont::ToggleMute", 0, "ToggleMute");
    plat::FilterGraph* graph = m_bSourceGraph ? m_pSourceGraph.get() : m_pGraph.get();
    if (!graph) return false;
    try {
        int32_t volume = 0;
        if (plat::failed(graph->getVolume(&volume))) return false;
        bool muted = false;
        switch (mode) {
        case -1:
            // -10000 is silence and 0 full volume. Toggling from -3000 gives -10000, and the next
            // toggle gives 0, not -3000: the earlier level is not kept.
            muted = volume != -10000;
            volume = muted ? -10000 : 0;
            break;
        case 1:
            volume = -10000;
            muted = true;
            break;
        case 0:
            volume = 0;
            break;
        default:
            break;
        }
        if (plat::failed(graph->putVolume(volume))) return false;
        plat::Crossbar* xbar = GetCrossbar();
        // The hardware is touched only on request, with a crossbar present, and not while a
        // recording runs or a buffer sink exists, since cutting the card's sound could also
        // silence what is being stored.
        if (hardware && !m_bPlayerMode && !m_bRecordingInProgress && xbar && !m_pStreamBufferSink) {
            if (m_bUseHardwareMute && !m_sAudioLineConnection.empty()) {
                // The line's state before the first hardware mute is kept for the teardown.
                SetLineMute(muted);
            } else {
                // The routing table gives the output's index; capture filters of this
                // platform need not expose it as a pin.
                int32_t outs = 0, ins = 0;
                if (plat::succeeded(xbar->getPinCounts(&outs, &ins)))
                    for (int32_t i = 0; i < outs; ++i) {
                        int32_t related = 0, type = 0;
                        if (plat::succeeded(xbar->getPinInfo(false, i, &related, &type)) &&
                            type == plat::PhysConn_Audio_AudioDecoder) {
                            // Input -1 disconnects the output; unmuting routes the current audio
                            // input back. If output 1 is the audio decoder and the current input
                            // is 3, muting calls route(1, -1) and unmuting route(1, 3). The search
                            // ends at the first such output.
                            xbar->route(i, muted ? -1 : m_nCurAudioInput);
                            break;
                        }
                    }
            }
        }
    } catch (...) {
    }
    return true;
}

// The second crossbar's control wins when there is one. The pointer is borrowed: the member keeps
// ownership, so it must not be used after CleanUp, and it is null when neither control is set.
plat::Crossbar* CTVCont::GetCrossbar() const {
    return m_pCrossbarControl2 ? m_pCrossbarControl2.get() : m_pCrossbarControl.get();
}
