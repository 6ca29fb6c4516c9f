// The sound card's volume and line mute, the graph's mute state, and closed captions.
#include <algorithm>

#include "plat/media/captions.h"
#include "plat/media/capture.h"
#include "PlaybackGraph.h"
#include "TVCont.h"
#include "TVContMixer.h"

namespace {

constexpr int32_t kSilence = -10000;

bool lineNamed(const std::string& line) { return !line.empty() && line != "None"; }

// A mixer control whose diagnostics go to the control's trace log while tracing.
std::shared_ptr<CMixerBase> MakeMixer(CTVCont& tv) {
    auto m = std::make_shared<CMixerBase>();
    m->m_fnDiagnostic = [&tv](const std::string& text) {
        if (tv.IsTracing()) tv.TraceStep("CMixerBase::Init", 0, text.c_str());
    };
    return m;
}

} // namespace

bool CTVCont::BindVolumeMixer() {
    if (!m_pVolumeMixer) m_pVolumeMixer = MakeMixer(*this);
    return m_pVolumeMixer->IsOpen() ||
           m_pVolumeMixer->Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, kMixerNoSourceLine, MIXERCONTROL_CONTROLTYPE_VOLUME,
                                0, nullptr);
}

// Bound again before every use: the line's name may have changed with the settings.
bool CTVCont::BindLineMuteMixer() {
    if (!m_pLineMuteMixer) m_pLineMuteMixer = MakeMixer(*this);
    return m_pLineMuteMixer->Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, kMixerNoSourceLine,
                                  MIXERCONTROL_CONTROLTYPE_MUTE, 0, m_sAudioLineConnection.c_str());
}

void CTVCont::StepVolume(bool up) {
    if (!BindVolumeMixer() || !m_pVolumeMixer->GetControlDetails()) {
        TraceStep("CTVCont::VolumeStep", 0, "<< No Mixer >>");
        return;
    }
    CMixerBase& m = *m_pVolumeMixer;
    const int64_t lo = m.m_Control.lMinimum, hi = m.m_Control.lMaximum;
    const int64_t step = (hi - lo) / 10;
    std::vector<uint32_t>& v = m.m_aValues;
    if (v.size() < 2) {
        const int64_t now = v[0];
        if (up ? now >= hi : now <= lo) return;
        v[0] = uint32_t(std::clamp(now + (up ? step : -step), lo, hi));
    } else {
        const int64_t top = std::max(v[0], v[1]);
        SetBalancedLevel(v, std::clamp(top + (up ? step : -step), lo, hi));
    }
    m.SetControlDetails();
}

void SetBalancedLevel(std::vector<uint32_t>& v, int64_t level) {
    // Both channels move together and keep their balance.
    const int64_t left = v[0], right = v[1];
    const int64_t top = std::max(left, right);
    const double balance = top == 0 ? 0.0 : double(right - left) / double(top);
    if (balance > 0) {
        v[1] = uint32_t(level);
        v[0] = uint32_t(int64_t((1 - balance) * double(level)));
    } else {
        v[0] = uint32_t(level);
        v[1] = uint32_t(int64_t((1 + balance) * double(level)));
    }
}

void CTVCont::VolumeUp() { StepVolume(true); }

void CTVCont::VolumeDown() { StepVolume(false); }

bool CTVCont::IsGraphMuted() {
    if (CPlaybackGraph* playing = PlayingGraph()) return playing->IsMuted();
    plat::FilterGraph* graph = m_pStreamBufferSink && m_pSourceGraph ? m_pSourceGraph.get() : m_pGraph.get();
    int32_t volume = 0;
    if (!graph || plat::failed(graph->getVolume(&volume))) return false;
    return volume == kSilence;
}

bool CTVCont::IsMute() {
    // A digital tuner's sound is muted in the graph (SmartMute): asked there too, or a mute
    // could never be undone from its state.
    if (!m_bUseHardwareMute || m_nStartInClientMode != 0 || m_bMPEG2Card || m_bDVCR || m_nNetworkKind != 0)
        return IsGraphMuted();
    if (!lineNamed(m_sAudioLineConnection)) return false;
    if (!BindLineMuteMixer() || !m_pLineMuteMixer->GetControlDetails()) return false;
    const bool muted = m_pLineMuteMixer->m_aValues[0] == 1;
    if (m_nSavedMute < 0) m_nSavedMute = muted ? 1 : 0;
    // Also while timeshifting: the line's own state, not a fixed answer.
    return muted;
}

bool CTVCont::IsSoundMuted() { return IsMute(); }

void CTVCont::SetLineMute(bool mute) {
    if (!lineNamed(m_sAudioLineConnection) || m_pStreamBufferSink) return;
    WriteLineMute(mute);
}

// The named line's state before the control first changes it is kept once, for the
// teardown to give back. A line that cannot be bound is left alone (the binding has
// traced why).
void CTVCont::WriteLineMute(bool mute) {
    if (!BindLineMuteMixer() || !m_pLineMuteMixer->GetControlDetails()) return;
    if (m_nSavedMute < 0) m_nSavedMute = m_pLineMuteMixer->m_aValues[0] != 0 ? 1 : 0;
    std::fill(m_pLineMuteMixer->m_aValues.begin(), m_pLineMuteMixer->m_aValues.end(), mute ? 1u : 0u);
    m_pLineMuteMixer->SetControlDetails();
}

// After a build the line carrying the tuner's sound is heard through the sound card only in
// plain live viewing: the stream buffer and the recorder take the sound from the card.
void CTVCont::LineInMute() {
    if (lineNamed(m_sAudioLineConnection)) WriteLineMute(m_bTimeshift || m_bRecorderMode);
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
