// Timeshift: pause, skips inside the stream buffer and the way back to the live edge. The
// same keys act on the player while a file plays.
#include <chrono>
#include <thread>

#include "plat/media/streambuffer.h"
#include "Presenter.h"
#include "TVCont.h"
#include "PlaybackGraph.h"

using plat::FilterState;
using plat::RefTime;

namespace {

constexpr RefTime kUnitsPerSecond = 10'000'000;

// Clears a flag on every way out of a skip.
struct FlagGuard {
    explicit FlagGuard(bool& f) : flag(f) { flag = true; }
    ~FlagGuard() { flag = false; }
    bool& flag;
};

bool Running(plat::MediaControl* c) {
    FilterState st = FilterState::Stopped;
    return c && plat::succeeded(c->getState(0, &st)) && st == FilterState::Running;
}

} // namespace

bool CTVCont::SeekToLatest() {
    if (!m_pStreamBufferSink || !m_pStreamSeeking) return false;
    RefTime earliest = 0, latest = 0;
    if (plat::failed(m_pStreamSeeking->getAvailable(&earliest, &latest))) return false;
    return SeekBuffer(latest);
}

// Shared by both skips: sign +1 forward, -1 backward.
static void SkipInBuffer(CTVCont& tv, int32_t lStep, int sign) {
    if (!tv.m_pStreamBufferSink || !tv.m_pStreamSeeking) return;
    int64_t seconds = lStep;
    if (seconds == 0) seconds = tv.m_nGapSBE;
    if (seconds == 0) seconds = 5;
    const RefTime step = RefTime(seconds) * kUnitsPerSecond;
    RefTime earliest = 0, latest = 0, current = 0;
    // A target computed from values that were never read would jump anywhere.
    if (plat::failed(tv.m_pStreamSeeking->getAvailable(&earliest, &latest))) return;
    if (tv.m_bPaused && tv.m_record.nPausedAt >= 0)
        current = tv.m_record.nPausedAt;
    else if (plat::failed(tv.m_pStreamSeeking->getCurrentPosition(&current)))
        return;
    RefTime target;
    if (sign > 0)
        target = latest - current > step ? current + step : latest;
    else
        target = current - earliest > step ? current - step : earliest;
    tv.SeekBuffer(target);
}

bool CTVCont::SeekBuffer(RefTime position) {
    if (!m_pStreamSeeking) return false;
    // The source reads ahead of the picture: a stop drops what it read, so the picture
    // continues right at the new position, running or paused as before.
    plat::MediaControl* play = m_pSourceMediaControl.get();
    FilterState st = FilterState::Stopped;
    if (play && plat::failed(play->getState(0, &st))) st = FilterState::Running;
    if (play && st != FilterState::Stopped) play->stop();
    const bool ok = plat::succeeded(m_pStreamSeeking->setPosition(position));
    if (ok && m_bPaused) m_record.nPausedAt = position;
    if (play && st == FilterState::Running) play->run();
    else if (play && st == FilterState::Paused) play->pause();
    return ok;
}

bool CTVCont::Forward(int32_t lStep) {
    if (m_record.bInForward) return true;
    FlagGuard guard(m_record.bInForward);
    if (m_bPlayerMode) {
        PlaybackSkipForward(-1);
        return true;
    }
    SkipInBuffer(*this, lStep, +1);
    return true;
}

bool CTVCont::Backward(int32_t lStep) {
    if (m_record.bInBackward) return true;
    FlagGuard guard(m_record.bInBackward);
    if (m_bPlayerMode) {
        PlaybackSkipBack(-1);
        return true;
    }
    SkipInBuffer(*this, lStep, -1);
    return true;
}

void CTVCont::GoLive() {
    m_bPaused = false;
    m_record.nPausedAt = -1;
    if (m_bPlayerMode) {
        StopPlayback();
        return;
    }
    if (!m_pStreamBufferSink) return;
    SeekToLatest();
    // A paused buffer plays again from the live edge.
    if (m_pSourceMediaControl && !Running(m_pSourceMediaControl.get())) m_pSourceMediaControl->run();
    NotifyHosts(kTvEventWentLive);
}

void CTVCont::TogglePause() {
    if (m_bPlayerMode) {
        if (PlaybackIsPaused()) {
            m_bPaused = false;
            PlaybackPause(0);
            NotifyHosts(kTvEventPlayResumed);
        } else {
            m_bPaused = true;
            PlaybackPause(1);
            NotifyHosts(kTvEventPlayPaused);
        }
        return;
    }
    if (!m_pStreamBufferSink) return;
    if (!m_bPaused) {
        if (CAllocator* presenter = dynamic_cast<CAllocator*>(m_pAllocator.get())) {
            presenter->RemoveAllBitmaps();
            std::this_thread::sleep_for(std::chrono::milliseconds(m_record.nPauseWaitMs));
        }
        // The place of the picture: resuming goes on from here.
        RefTime at = -1;
        if (m_pStreamSeeking && plat::failed(m_pStreamSeeking->getCurrentPosition(&at))) at = -1;
        if (m_pSourceMediaControl) m_pSourceMediaControl->pause();
        m_record.nPausedAt = at;
        m_bPaused = true;
        NotifyHosts(kTvEventTimeshiftPaused);
    } else {
        // The source held its place while paused: running goes on from the paused picture.
        m_bPaused = false;
        m_record.nPausedAt = -1;
        if (m_pSourceMediaControl) m_pSourceMediaControl->run();
        NotifyHosts(kTvEventTimeshiftResumed);
    }
}

bool CTVCont::IsRunning() {
    if (!m_pMediaControl) return false;
    return Running(m_pStreamBufferSink ? m_pSourceMediaControl.get() : m_pMediaControl.get());
}

bool CTVCont::IsMediaRunning() { return IsRunning(); }

// The player's side of the time controls while a file plays.
bool CTVCont::PlaybackSkipForward(int32_t seconds) { return m_pPlayback && m_pPlayback->SkipForward(seconds); }
bool CTVCont::PlaybackSkipBack(int32_t seconds) { return m_pPlayback && m_pPlayback->SkipBack(seconds); }
void CTVCont::PlaybackPause(int32_t pause) {
    if (m_pPlayback) m_pPlayback->Pause(pause);
}
bool CTVCont::PlaybackIsPaused() { return m_pPlayback && m_pPlayback->IsPaused(); }
plat::HResult CTVCont::PlaybackSetRate(double rate) { return m_pPlayback ? m_pPlayback->SetRate(rate) : plat::E_FAIL; }
void CTVCont::StopPlayback() { StopPlayFile(); }
