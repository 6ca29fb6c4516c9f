#pragma once
// Timers that wait for a wall-clock moment and may wake the computer from suspend for it.
//
// A wake timer uses timerfd on CLOCK_REALTIME_ALARM when the process may (it needs the
// CAP_WAKE_ALARM capability); otherwise an ordinary CLOCK_REALTIME timer, which fires when
// the computer is next awake after the moment. usesAlarmClock() tells which one is armed.
//
// Timers read the time from a TimerClock: the system clock by default, a ManualClock in
// tests, where time only moves when the test moves it and waiting timers fire at once.
// A timer made without a clock in a process that runs on the shared test clock
// (plat/base/testclock.h) follows that clock, so timers of several processes agree.
//
// Without CAP_WAKE_ALARM a timer asked to wake the computer hands its moment to the wake
// helper (the small program "ndx-wake-alarm" that holds the capability): the helper keeps
// one alarm-clock timer armed for the earliest moment any timer of the process asked for.
// Without the helper the timer is an ordinary one.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace plat {

class TimerClock {
public:
    virtual ~TimerClock() = default;
    // Wall-clock milliseconds since 1970 (UTC).
    virtual int64_t nowMs() = 0;
    // True for the system clock: timers then wait on the kernel.
    virtual bool isSystem() const { return false; }
    // Milliseconds between looks at a clock that another process moves (0: notified).
    virtual int pollMs() const { return 0; }

    // For clocks moved by hand: waiters block on this pair and are notified on changes.
    std::mutex& mutex() { return m_; }
    std::condition_variable& changed() { return cv_; }

protected:
    std::mutex m_;
    std::condition_variable cv_;
};

TimerClock& systemClock();
// The shared test clock (plat/base/testclock.h) as a timer clock.
TimerClock& testClock();

// Time that moves only when told to.
class ManualClock : public TimerClock {
public:
    explicit ManualClock(int64_t startMs = 0) : now_(startMs) {}
    int64_t nowMs() override;
    void setMs(int64_t ms);
    void advanceMs(int64_t ms);

private:
    std::atomic<int64_t> now_;
};

class WakeTimer {
public:
    explicit WakeTimer(TimerClock* clock = nullptr);  // null: the system clock
    ~WakeTimer();
    WakeTimer(const WakeTimer&) = delete;
    WakeTimer& operator=(const WakeTimer&) = delete;

    // Arms the timer for the wall-clock moment atMs; a moment already past fires at once.
    // wake asks for the computer to be woken for it. Clears an earlier cancel.
    bool setAt(int64_t atMs, bool wake);
    bool setAfter(int64_t ms, bool wake) { return setAt(clock_->nowMs() + ms, wake); }
    // Disarms the timer and releases a waiter, which returns Cancelled.
    void cancel();

    enum class Result { Fired, Cancelled, TimedOut };
    // Blocks until the armed moment, a cancel, or timeoutMs (negative: without limit).
    // Without an armed moment only a cancel or the time-out ends the wait.
    Result wait(int timeoutMs = -1);

    bool armed() const { return armed_; }
    int64_t dueMs() const { return due_; }
    // Whether the latest arming asked for the computer to be woken.
    bool wakeRequested() const { return wake_; }
    // True when the computer is woken for the moment: an alarm-clock timer of this process
    // or the wake helper's.
    bool usesAlarmClock() const { return alarm_ || helperAlarm_; }
    TimerClock& clock() const { return *clock_; }

    // Whether this process may arm alarm-clock timers.
    static bool alarmClockAvailable();
    // Whether the wake helper runs for this process and holds the alarm clock (starts it
    // on first use). The helper is looked up as NDX_WAKE_HELPER names it, else beside the
    // program and in the folder above.
    static bool wakeHelperAvailable();

private:
    Result waitSystem(int timeoutMs);
    Result waitManual(int timeoutMs);

    TimerClock* clock_;
    int timerFd_ = -1;
    int cancelFd_ = -1;
    bool alarm_ = false;
    std::atomic<bool> helperAlarm_{false};
    bool wake_ = false;
    std::atomic<bool> armed_{false};
    bool cancelled_ = false;
    std::atomic<int64_t> due_{0};
};

} // namespace plat
