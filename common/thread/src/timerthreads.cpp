/*
 * Waits for a moment on a separate thread and posts one message when it comes. The two derived
 * classes only choose the message and turn their arguments into a delay or an instant; both forms
 * end in StartAt. Stop cancels the timer and joins the thread.
 */
#include "thread/timerthreads.h"

namespace {
constexpr plat::MessageId kWaitDone = 0x49B;           // WM_NDX_WAIT_DONE
constexpr plat::MessageId kScheduledDownload = 0x49E;  // WM_NDX_SCHEDULED_DOWNLOAD
} // namespace

CTimerThread::CTimerThread(plat::MessageId nMsg, plat::TimerClock* pClock)
    : m_nMsg(nMsg), m_timer(pClock) {
    m_post = [](plat::WindowHandle h, plat::MessageId m, plat::WParam w, plat::LParam l) {
        plat::postMessage(h, m, w, l);
    };
}

CTimerThread::~CTimerThread() {
    Stop();
}

bool CTimerThread::Start(plat::WindowHandle hOwner, plat::WParam nParam, int64_t delaySeconds,
                         bool bWake) {
    // The moment is fixed here, on the caller's thread, so it does not depend on when the
    // waiting thread gets to run.
    return StartAt(hOwner, nParam, m_timer.clock().nowMs() + delaySeconds * 1000, bWake);
}

bool CTimerThread::StartAt(plat::WindowHandle hOwner, plat::WParam nParam, int64_t atMs, bool bWake) {
    // The old thread reads owner and parameter without a lock, so it must be gone before they
    // change. Assigning to a thread that is still joinable would also end the program.
    Stop();
    m_hOwner = hOwner;
    m_nParam = nParam;
    m_bStopped = false;
    const uint32_t gen = ++m_nGeneration;
    if (!m_timer.setAt(atMs, bWake))
        return false;
    // Set before the thread starts, or a wait that ends at once could have its "false"
    // overwritten.
    m_bRunning = true;
    m_thread = std::thread([this, gen] {
        const auto r = m_timer.wait();
        // The timer may fire just as Stop is called, so the flag is checked as well.
        if (r == plat::WakeTimer::Result::Fired && !m_bStopped)
            m_post(m_hOwner, m_nMsg, m_nParam, static_cast<plat::LParam>(gen));
        m_bRunning = false;
    });
    return true;
}

void CTimerThread::Stop() {
    m_bStopped = true;
    // Must come before the join, which would otherwise last until the due moment.
    m_timer.cancel();
    if (m_thread.joinable())
        m_thread.join();
    m_bRunning = false;
}

CScheduleTimerThread::CScheduleTimerThread(plat::TimerClock* pClock)
    : CTimerThread(kScheduledDownload, pClock) {}

bool CScheduleTimerThread::SetUpAndStart(plat::WindowHandle hOwner, int nDays, int nHours,
                                         int nMinutes, bool bWake) {
    m_nDays = nDays;
    m_nHours = nHours;
    m_nMinutes = nMinutes;
    m_bWake = bWake;
    // 1 day, 2 hours and 30 minutes give 86400 + 7200 + 1800 = 95400 seconds. The casts come
    // before the multiplication because 24856 days or more in seconds exceed a 32-bit int.
    return Start(hOwner, 0,
                 static_cast<int64_t>(nDays) * 86400 + static_cast<int64_t>(nHours) * 3600 +
                     static_cast<int64_t>(nMinutes) * 60,
                 bWake);
}

CWakeTimerThread::CWakeTimerThread(plat::TimerClock* pClock) : CTimerThread(kWaitDone, pClock) {}

bool CWakeTimerThread::SetUpAndStart(plat::WindowHandle hOwner, plat::WParam nParam, int nSeconds) {
    return Start(hOwner, nParam, nSeconds, true);
}

bool CWakeTimerThread::SetUpAndStartAt(plat::WindowHandle hOwner, plat::WParam nParam, int64_t atMs) {
    return StartAt(hOwner, nParam, atMs, true);
}
