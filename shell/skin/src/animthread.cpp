#include "animthread.h"

#include <exception>

#include "design/frame.h"
#include "plat/base/testclock.h"

namespace skin_anim {

namespace {
std::atomic<bool> g_failNextStart{false};
}

void LogLine(const std::string& line) {
    if (CDesignFrame* f = GetDesignFrame()) f->LogDesignError(line);
}

CAnimThread::CAnimThread(std::string name, StepFn step) : m_sName(std::move(name)), m_step(std::move(step)) {}

CAnimThread::~CAnimThread() {
    if (IsRunning()) End();
}

void CAnimThread::FailNextStart() { g_failNextStart.store(true); }

bool CAnimThread::Begin() {
    if (g_failNextStart.exchange(false)) return false;
    m_bStopFlag.store(false);
    m_hStopEvent.reset();
    // 0: a step at once each time round; the pacing is the worker's own wait on the clock.
    return Start(0);
}

void CAnimThread::Pause(bool bPause) {
    if (bPause) m_hRunEvent.reset();
    else m_hRunEvent.set();
}

bool CAnimThread::End() {
    m_bStopFlag.store(true);
    m_hStopEvent.set();
    RequestStop();
    m_bEndedInTime = WaitForExit(kStopLimitMs);
    if (!m_bEndedInTime) LogLine(m_sName + ": the animation did not end within " + std::to_string(kStopLimitMs) + " ms");
    Stop();
    return m_bEndedInTime;
}

void CAnimThread::DoWork() {
    // Held while paused; the stop event ends the wait too.
    if (plat::waitAny({&m_hRunEvent, &m_hStopEvent}) != 0 || m_bStopFlag.load()) {
        RequestStop();
        return;
    }
    // The next step counts from this one's start, read before the picture is handed over:
    // whoever watches the window may move the clock on as soon as it is shown.
    const int64_t started = plat::clockMilliseconds();
    int wait = m_nLastWait;
    try {
        wait = m_step();
        m_nLastWait = wait;
    } catch (const std::exception& e) {
        if (!m_bFailLogged) LogLine(m_sName + ": an animation step failed (" + e.what() + "); skipped");
        m_bFailLogged = true;
    } catch (...) {
        if (!m_bFailLogged) LogLine(m_sName + ": an animation step failed; skipped");
        m_bFailLogged = true;
    }
    m_nSteps.fetch_add(1);
    if (wait < 0) {
        RequestStop();
        return;
    }
    if (!plat::waitForClock(started + wait, &m_bStopFlag)) RequestStop();
}

}  // namespace skin_anim
