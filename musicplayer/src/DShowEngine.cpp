#include "DShowEngine.h"

#include "plat/media/filters.h"

namespace ketmusic {

namespace {
constexpr plat::RefTime kStep = 50'000'000;  // 5 s
constexpr int32_t kSilence = -10000;
} // namespace

CDShowEngine::~CDShowEngine() { Close(); }

void CDShowEngine::Close() {
    // Releasing the object silences its device.
    Stop(false);
    if (m_pControl) m_pControl->stop();
    Release();
}

void CDShowEngine::Release() {
    if (m_pEvent) m_pEvent->setNotifyWindow(0, 0, 0);
    m_pControl = nullptr;
    m_pEvent = nullptr;
    m_pSeeking = nullptr;
    m_pAudioOut = nullptr;
    m_pGraph = nullptr;
}

void CDShowEngine::PlayFile(const std::string& sPath) {
    if (m_bActive) Stop(false);
    if (m_pControl) m_pControl->stop();
    Release();
    m_pGraph = plat::FilterGraph::create();
    if (!m_sOutput.empty()) {
        m_pAudioOut = FindFilterByFriendlyName(plat::CLSID_AudioRendererCategory, ("DirectSound: " + m_sOutput).c_str());
        if (m_pAudioOut) m_pGraph->addFilter(m_pAudioOut, "Audio Out");
    }
    const std::string path = NormalizeMediaPath(sPath);
    // Failures show only as a graph that plays nothing.
    plat::Ref<plat::Filter> source;
    if (plat::succeeded(m_pGraph->addSourceFilter(path, "", &source))) {
        bool rendered = false;
        for (plat::Ref<plat::Pin>& pin : source->pins()) {
            if (pin->direction() != plat::PinDirection::Output) continue;
            // The chosen output first, as the graph builder tries filters already in the
            // graph; the default renderer otherwise.
            const plat::Ref<plat::Pin> out = m_pAudioOut && !m_pAudioOut->pins().empty() ? m_pAudioOut->pins()[0] : nullptr;
            if (out && !out->connectedTo() && plat::succeeded(m_pGraph->connect(pin.get(), out.get()))) rendered = true;
            else if (plat::succeeded(m_pGraph->render(pin.get()))) rendered = true;
        }
        if (!rendered) m_pGraph->removeFilter(source);
    }
    m_pControl = plat::queryInterface<plat::MediaControl>(m_pGraph);
    m_pSeeking = plat::queryInterface<plat::MediaSeeking>(m_pGraph);
    m_pEvent = plat::queryInterface<plat::MediaEvent>(m_pGraph);
    plat::RefTime zero = 0;
    m_pSeeking->setPositions(&zero, plat::AM_SEEKING_AbsolutePositioning, nullptr, plat::AM_SEEKING_NoPositioning);
    m_pEvent->setNotifyWindow(m_hWnd, m_nMsg, intptr_t(m_nDevice) * 65536 + 4);
    m_pControl->run();
    m_bPaused = false;
    m_bActive = true;
    PostNotify(kNotifyPlaying, 0);
    ReadVolume(m_nSavedVolume);
}

void CDShowEngine::Pause(int nMode) {
    if (!m_bActive || !m_pControl) return;
    plat::FilterState state = plat::FilterState::Stopped;
    m_pControl->getState(0, &state);
    if (state != plat::FilterState::Paused && nMode != kPauseResume) {
        if (state != plat::FilterState::Running && nMode != kPausePause) return;
        m_bPaused = true;
        m_pControl->pause();
        PostNotify(kNotifyPaused, 0);
    } else {
        m_bPaused = false;
        m_pControl->run();
        PostNotify(kNotifyPlaying, 0);
    }
}

void CDShowEngine::Stop(bool bNotify) {
    m_bPaused = false;
    if (!m_bActive) return;
    if (m_pEvent) m_pEvent->setNotifyWindow(0, 0, 0);
    plat::FilterState state = plat::FilterState::Stopped;
    if (m_pControl) {
        m_pControl->getState(0, &state);
        if (state != plat::FilterState::Stopped) m_pControl->stop();
    }
    m_bActive = false;
    m_bPaused = false;
    if (bNotify) PostNotify(kNotifyStopped, 0);
}

int64_t CDShowEngine::GetPos(int64_t& nTotal) {
    if (!m_pSeeking) return 0;
    plat::RefTime pos = 0, total = 0;
    m_pSeeking->getCurrentPosition(&pos);
    m_pSeeking->getDuration(&total);
    nTotal = total;
    return pos;
}

void CDShowEngine::SeekTo(plat::RefTime nPos) {
    if (!m_pSeeking) return;
    m_pSeeking->setPositions(&nPos, plat::AM_SEEKING_AbsolutePositioning, nullptr, plat::AM_SEEKING_NoPositioning);
}

void CDShowEngine::SetPos(int64_t nPos) { SeekTo(nPos); }

void CDShowEngine::Forward() {
    if (!m_pSeeking) return;
    plat::RefTime pos = 0, stop = 0;
    m_pSeeking->getCurrentPosition(&pos);
    if (plat::failed(m_pSeeking->getStopPosition(&stop)) || stop <= 0) m_pSeeking->getDuration(&stop);
    SeekTo(std::min(pos + kStep, stop));
}

void CDShowEngine::Backward() {
    if (!m_pSeeking) return;
    plat::RefTime pos = 0;
    m_pSeeking->getCurrentPosition(&pos);
    SeekTo(std::max<plat::RefTime>(pos - kStep, 0));
}

bool CDShowEngine::ReadVolume(int32_t& nVolume) {
    return m_pGraph && plat::succeeded(m_pGraph->getVolume(&nVolume));
}

void CDShowEngine::SetVolume(int nVolume) {
    int32_t current = 0;
    if (!m_bActive || !ReadVolume(current)) return;
    m_pGraph->putVolume((nVolume - 100) * 100);
}

int CDShowEngine::GetVolume() {
    int32_t current = 0;
    if (!m_bActive || !ReadVolume(current)) return 0;
    return current * 100 / 10000 + 100;
}

void CDShowEngine::SetMute(bool bMute) {
    if (!m_pGraph) return;
    if (bMute) {
        int32_t current = 0;
        if (!ReadVolume(current)) return;
        // Muting twice keeps the volume from before the first.
        if (current != kSilence) m_nSavedVolume = current;
        m_pGraph->putVolume(kSilence);
    } else {
        m_pGraph->putVolume(m_nSavedVolume);
    }
}

bool CDShowEngine::IsMute() {
    int32_t current = 0;
    return ReadVolume(current) && current == kSilence;
}

bool CDShowEngine::CheckEventComplete() {
    if (!m_pEvent) return false;
    bool complete = false;
    int32_t code = 0;
    intptr_t p1 = 0, p2 = 0;
    while (plat::succeeded(m_pEvent->getEvent(&code, &p1, &p2, 0))) {
        m_pEvent->freeEventParams(code, p1, p2);
        if (code == plat::EC_COMPLETE) complete = true;
    }
    return complete;
}

} // namespace ketmusic
