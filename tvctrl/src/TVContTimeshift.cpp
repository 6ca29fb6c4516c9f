// Timeshift: pause, skips inside the stream buffer and the way back to the live edge. The
// same keys act on the player while a file plays.
#include <chrono>
#include <thread>

#include "plat/media/streambuffer.h"
#include "Presenter.h"
#include "TVCont.h"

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
    return plat::succeeded(m_pStreamSeeking->setPosition(latest));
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
    if (plat::failed(tv.m_pStreamSeeking->getCurrentPosition(&current))) return;
    RefTime target;
    if (sign > 0)
        target = latest - current > step ? current + step : latest;
    else
        target = current - earliest > step ? current - step : earliest;
    tv.m_pStreamSeeking->setPosition(target);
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
        if (m_pSourceMediaControl) m_pSourceMediaControl->pause();
        m_bPaused = true;
        NotifyHosts(kTvEventTimeshiftPaused);
    } else {
        if (m_pSourceMediaControl) m_pSourceMediaControl->run();
        m_bPaused = false;
        NotifyHosts(kTvEventTimeshiftResumed);
    }
}

bool CTVCont::IsRunning() {
    if (!m_pMediaControl) return false;
    return Running(m_pStreamBufferSink ? m_pSourceMediaControl.get() : m_pMediaControl.get());
}

bool CTVCont::IsMediaRunning() { return IsRunning(); }

// The player's side until file playback brings its own.
__attribute__((weak)) bool CTVCont::PlaybackSkipForward(int32_t) { return true; }
__attribute__((weak)) bool CTVCont::PlaybackSkipBack(int32_t) { return true; }
__attribute__((weak)) void CTVCont::PlaybackPause(int32_t) {}
__attribute__((weak)) bool CTVCont::PlaybackIsPaused() { return false; }
__attribute__((weak)) plat::HResult CTVCont::PlaybackSetRate(double) { return plat::E_NOTIMPL; }
__attribute__((weak)) void CTVCont::StopPlayback() {
    m_bPlayerMode = false;
    m_bPaused = false;
    runMedia();
    NotifyHosts(kTvEventBackToLive);
}
