/*
 * Plays one file at a time through a media graph, holding that graph's control, seeking and event
 * interfaces beside it. Load drops the former graph, builds a new one and gives it the notify
 * window and volume stored earlier, so SetNotify has to come before Load. Play, Pause and Stop
 * drive the graph and record the state here, which decides how a position is reported.
 * OnGraphEvent drains the waiting events and, when playback has ended, stops the graph and calls
 * the end handler.
 */
#include "trackplayer.h"

namespace standin {

bool TrackPlayer::Load(const std::string& path) {
    Unload();
    auto graph = plat::FilterGraph::create();
    if (!graph || plat::failed(graph->renderFile(path))) return false;
    m_pGraph = graph;
    m_sPath = path;
    m_pControl = plat::queryInterface<plat::MediaControl>(m_pGraph);
    m_pSeeking = plat::queryInterface<plat::MediaSeeking>(m_pGraph);
    m_pEvent = plat::queryInterface<plat::MediaEvent>(m_pGraph);
    m_pEvent->setNotifyWindow(m_hWnd, m_nMsg, 0);
    m_pGraph->putVolume(m_nVolume);
    return true;
}

void TrackPlayer::Unload() {
    if (m_pEvent) m_pEvent->setNotifyWindow(0, 0, 0);
    if (m_pControl) m_pControl->stop();
    m_pControl = nullptr;
    m_pSeeking = nullptr;
    m_pEvent = nullptr;
    m_pGraph = nullptr;
    m_sPath.clear();
    m_State = State::Stopped;
}

void TrackPlayer::Play() {
    if (!m_pControl) return;
    m_nPausedAt = -1;
    // A position sought while stopped does not last, since starting from Stopped goes back to 0.
    if (m_State == State::Stopped) SeekMs(0);
    m_pControl->run();
    m_State = State::Playing;
}

void TrackPlayer::Pause() {
    if (!m_pControl || m_State != State::Playing) return;
    m_pControl->pause();
    m_State = State::Paused;
    m_nPausedAt = -1;
}

void TrackPlayer::Stop() {
    if (!m_pControl) return;
    m_pControl->stop();
    m_State = State::Stopped;
}

int64_t TrackPlayer::PositionMs() const {
    plat::RefTime pos = 0;
    if (!m_pSeeking || m_State == State::Stopped) return 0;
    if (m_State == State::Paused && m_nPausedAt >= 0) return m_nPausedAt;
    m_pSeeking->getCurrentPosition(&pos);
    return pos / 10'000;
}

int64_t TrackPlayer::LengthMs() const {
    plat::RefTime total = 0;
    if (m_pSeeking) m_pSeeking->getDuration(&total);
    return total / 10'000;
}

void TrackPlayer::SeekMs(int64_t ms) {
    if (!m_pSeeking) return;
    // Reference times count 10,000 units to the millisecond. In a 3000 ms file a request for 5000
    // is cut to 3000 and becomes 30,000,000; a length of 0 turns every request into 0.
    plat::RefTime pos = std::max<int64_t>(0, std::min(ms, LengthMs())) * 10'000;
    // A paused graph reports its position only once the seek has settled; it stays here.
    if (m_State == State::Paused) m_nPausedAt = pos / 10'000;
    m_pSeeking->setPositions(&pos, plat::AM_SEEKING_AbsolutePositioning, nullptr, plat::AM_SEEKING_NoPositioning);
}

void TrackPlayer::SetVolume(int32_t volume) {
    m_nVolume = std::max(-10000, std::min(0, volume));
    if (m_pGraph) m_pGraph->putVolume(m_nVolume);
}

void TrackPlayer::OnGraphEvent() {
    if (!m_pEvent) return;
    bool ended = false;
    int32_t code = 0;
    intptr_t p1 = 0, p2 = 0;
    while (plat::succeeded(m_pEvent->getEvent(&code, &p1, &p2, 0))) {
        m_pEvent->freeEventParams(code, p1, p2);
        if (code == plat::EC_COMPLETE || code == plat::EC_ERRORABORT || code == plat::EC_USERABORT) ended = true;
    }
    if (!ended) return;
    m_pControl->stop();
    m_State = State::Stopped;
    // Called last, with the events drained and the state already Stopped, so the handler can load
    // and play the next file from here.
    if (onEnded) onEnded();
}

} // namespace standin
