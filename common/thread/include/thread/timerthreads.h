#pragma once
// Timer threads that wait for their moment and post a message to their owner window: the
// guide service's scheduled-download and grabber waits, the recording service's slot waits.
//
// Each arming gets a new generation, posted as lParam, so an owner can drop the message
// of a wait it has since re-armed or cancelled.
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "plat/power/waketimer.h"
#include "plat/ui/window.h"

class CTimerThread {
public:
    using Poster = std::function<void(plat::WindowHandle, plat::MessageId, plat::WParam, plat::LParam)>;

    CTimerThread(plat::MessageId nMsg, plat::TimerClock* pClock);
    virtual ~CTimerThread();
    CTimerThread(const CTimerThread&) = delete;
    CTimerThread& operator=(const CTimerThread&) = delete;

    // Arms the timer delaySeconds from now (<= 0: at once) and starts the waiting thread.
    bool Start(plat::WindowHandle hOwner, plat::WParam nParam, int64_t delaySeconds, bool bWake);
    // Arms the timer for the absolute wall-clock moment atMs (a past one fires at once).
    bool StartAt(plat::WindowHandle hOwner, plat::WParam nParam, int64_t atMs, bool bWake);
    // Ends the wait without a message and waits for the thread (which wakes at once).
    void Stop();
    bool IsRunning() const { return m_bRunning; }
    int64_t DueMs() const { return m_timer.dueMs(); }
    bool UsesAlarmClock() const { return m_timer.usesAlarmClock(); }
    bool WakeRequested() const { return m_timer.wakeRequested(); }
    plat::WindowHandle Owner() const { return m_hOwner; }
    plat::WParam Param() const { return m_nParam; }
    // Generation of the latest arming (the lParam its message carries).
    uint32_t Generation() const { return m_nGeneration; }

    // Tests receive the messages themselves.
    Poster m_post;

private:
    plat::MessageId m_nMsg;
    plat::WakeTimer m_timer;
    std::thread m_thread;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStopped{false};
    plat::WindowHandle m_hOwner = 0;
    plat::WParam m_nParam = 0;
    uint32_t m_nGeneration = 0;
};

// Waits days, hours and minutes, waking the computer when asked; posts
// WM_NDX_SCHEDULED_DOWNLOAD (0x49E, wParam 0).
class CScheduleTimerThread : public CTimerThread {
public:
    explicit CScheduleTimerThread(plat::TimerClock* pClock);
    bool SetUpAndStart(plat::WindowHandle hOwner, int nDays, int nHours, int nMinutes, bool bWake);
    int m_nDays = 0, m_nHours = 0, m_nMinutes = 0;
    bool m_bWake = false;
};

// Waits, always waking the computer; posts WM_NDX_WAIT_DONE (0x49B) with its parameter.
class CWakeTimerThread : public CTimerThread {
public:
    explicit CWakeTimerThread(plat::TimerClock* pClock = nullptr);
    bool SetUpAndStart(plat::WindowHandle hOwner, plat::WParam nParam, int nSeconds);
    // The recording service's form: an absolute instant (milliseconds since 1970, UTC).
    bool SetUpAndStartAt(plat::WindowHandle hOwner, plat::WParam nParam, int64_t atMs);
};
