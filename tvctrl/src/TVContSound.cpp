// The sound card's volume and line mute, the graph's mute state, and closed captions.
#include <algorithm>

#include "plat/media/captions.h"
#include "plat/media/capture.h"
#include "TVCont.h"

namespace {

constexpr int32_t kSilence = -10000;

bool lineNamed(const std::string& line) { return !line.empty() && line != "None"; }

} // namespace

void CTVCont::StepVolume(bool up) {
    if (!m_pLineMixer) {
        m_pLineMixer = plat::LineInMixer::open(m_sAudioLineConnection.empty() ? "Line" : m_sAudioLineConnection);
        if (!m_pLineMixer) {
            TraceStep("CTVCont::VolumeStep", 0, "<< No Mixer >>");
            return;
        }
    }
    int percent = 0;
    if (plat::failed(m_pLineMixer->masterVolume(&percent))) return;
    // Ten steps from silence to full.
    constexpr int kStep = 10;
    if (up ? percent >= 100 : percent <= 0) return;
    m_pLineMixer->setMasterVolume(std::clamp(percent + (up ? kStep : -kStep), 0, 100));
}

void CTVCont::VolumeUp() { StepVolume(true); }

void CTVCont::VolumeDown() { StepVolume(false); }

bool CTVCont::IsGraphMuted() {
    plat::FilterGraph* graph = m_pStreamBufferSink && m_pSourceGraph ? m_pSourceGraph.get() : m_pGraph.get();
    int32_t volume = 0;
    if (!graph || plat::failed(graph->getVolume(&volume))) return false;
    return volume == kSilence;
}

bool CTVCont::IsMute() {
    if (!m_bUseHardwareMute || m_nStartInClientMode != 0 || m_bMPEG2Card || m_bDVCR) return IsGraphMuted();
    if (!lineNamed(m_sAudioLineConnection)) return false;
    if (!m_pLineMixer) m_pLineMixer = plat::LineInMixer::open(m_sAudioLineConnection);
    bool muted = false;
    if (!m_pLineMixer || plat::failed(m_pLineMixer->lineMuted(&muted))) return false;
    if (m_nSavedMute < 0) m_nSavedMute = muted ? 1 : 0;
    // Also while timeshifting: the line's own state, not a fixed answer.
    return muted;
}

bool CTVCont::IsSoundMuted() { return IsMute(); }

void CTVCont::SetLineMute(bool mute) {
    if (!lineNamed(m_sAudioLineConnection) || m_pStreamBufferSink) return;
    if (!m_pLineMixer) m_pLineMixer = plat::LineInMixer::open(m_sAudioLineConnection);
    if (!m_pLineMixer) return;
    bool muted = false;
    if (m_nSavedMute < 0 && plat::succeeded(m_pLineMixer->lineMuted(&muted))) m_nSavedMute = muted ? 1 : 0;
    m_pLineMixer->setLineMuted(mute);
}

bool CTVCont::SetCC(int32_t mode) {
    if (!m_bEnableCC) return false;
    m_bCaptionsOn = mode == -1 ? !m_bCaptionsOn : mode == 1;
    plat::CaptureGraphBuilder* builder = m_pStreamBufferSink ? m_pSourceBuilder.get() : m_pBuilder.get();
    const plat::Ref<plat::Filter>& from = m_pStreamBufferSink ? m_pStreamBufferSource : m_pCaptureFilter;
    plat::Ref<plat::Line21Decoder> decoder;
    if (builder && from &&
        plat::succeeded(builder->findInterface<plat::Line21Decoder>(&plat::LOOK_DOWNSTREAM_ONLY, from, &decoder)))
        decoder->putServiceState(m_bCaptionsOn ? plat::AM_L21_CCSTATE_On : plat::AM_L21_CCSTATE_Off);
    return true;
}
