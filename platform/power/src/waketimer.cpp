#include "plat/power/waketimer.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "plat/base/time.h"

namespace plat {

namespace {

class SystemClock : public TimerClock {
public:
    int64_t nowMs() override { return nowMilliseconds(); }
    bool isSystem() const override { return true; }
};

int makeTimerFd(bool wantAlarm, bool& gotAlarm) {
    gotAlarm = false;
    if (wantAlarm) {
        int fd = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC | TFD_NONBLOCK);
        if (fd >= 0) {
            gotAlarm = true;
            return fd;
        }
    }
    return timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
}

} // namespace

TimerClock& systemClock() {
    static SystemClock clock;
    return clock;
}

int64_t ManualClock::nowMs() {
    return now_.load();
}

void ManualClock::setMs(int64_t ms) {
    {
        std::lock_guard lk(m_);
        now_ = ms;
    }
    cv_.notify_all();
}

void ManualClock::advanceMs(int64_t ms) {
    {
        std::lock_guard lk(m_);
        now_ += ms;
    }
    cv_.notify_all();
}

bool WakeTimer::alarmClockAvailable() {
    int fd = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

WakeTimer::WakeTimer(TimerClock* clock) : clock_(clock ? clock : &systemClock()) {
    if (clock_->isSystem())
        cancelFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

WakeTimer::~WakeTimer() {
    if (timerFd_ >= 0)
        close(timerFd_);
    if (cancelFd_ >= 0)
        close(cancelFd_);
}

bool WakeTimer::setAt(int64_t atMs, bool wake) {
    if (!clock_->isSystem()) {
        {
            std::lock_guard lk(clock_->mutex());
            due_ = atMs;
            armed_ = true;
            cancelled_ = false;
            alarm_ = false;
        }
        clock_->changed().notify_all();
        return true;
    }
    if (cancelFd_ < 0)
        return false;
    uint64_t drain;
    while (read(cancelFd_, &drain, sizeof drain) > 0) {
    }
    // The kind of clock belongs to the descriptor: make a new one when the wish changes.
    if (timerFd_ >= 0 && alarm_ != wake) {
        close(timerFd_);
        timerFd_ = -1;
    }
    if (timerFd_ < 0) {
        timerFd_ = makeTimerFd(wake, alarm_);
        if (timerFd_ < 0)
            return false;
    }
    // An absolute time of zero would disarm the timer; a moment in the past fires at once.
    if (atMs < 1)
        atMs = 1;
    itimerspec spec{};
    spec.it_value.tv_sec = atMs / 1000;
    spec.it_value.tv_nsec = (atMs % 1000) * 1000000;
    if (timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &spec, nullptr) != 0)
        return false;
    due_ = atMs;
    armed_ = true;
    cancelled_ = false;
    return true;
}

void WakeTimer::cancel() {
    if (!clock_->isSystem()) {
        {
            std::lock_guard lk(clock_->mutex());
            cancelled_ = true;
            armed_ = false;
        }
        clock_->changed().notify_all();
        return;
    }
    if (timerFd_ >= 0) {
        itimerspec off{};
        timerfd_settime(timerFd_, 0, &off, nullptr);
    }
    armed_ = false;
    if (cancelFd_ >= 0) {
        uint64_t one = 1;
        (void)!write(cancelFd_, &one, sizeof one);
    }
}

WakeTimer::Result WakeTimer::wait(int timeoutMs) {
    return clock_->isSystem() ? waitSystem(timeoutMs) : waitManual(timeoutMs);
}

WakeTimer::Result WakeTimer::waitSystem(int timeoutMs) {
    const int64_t until = timeoutMs < 0 ? -1 : monotonicMilliseconds() + timeoutMs;
    for (;;) {
        pollfd fds[2];
        int n = 0;
        fds[n++] = {cancelFd_, POLLIN, 0};
        if (timerFd_ >= 0 && armed_)
            fds[n++] = {timerFd_, POLLIN, 0};
        int left = -1;
        if (until >= 0) {
            int64_t d = until - monotonicMilliseconds();
            left = d < 0 ? 0 : static_cast<int>(d);
        }
        int r = poll(fds, n, left);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return Result::Cancelled;
        }
        if (r == 0)
            return Result::TimedOut;
        if (fds[0].revents & POLLIN)
            return Result::Cancelled;
        if (n > 1 && (fds[1].revents & POLLIN)) {
            uint64_t expirations;
            if (read(timerFd_, &expirations, sizeof expirations) > 0) {
                armed_ = false;
                return Result::Fired;
            }
            // ECANCELED after a clock change, or a spurious wake: look again.
        }
    }
}

WakeTimer::Result WakeTimer::waitManual(int timeoutMs) {
    std::unique_lock lk(clock_->mutex());
    auto done = [&] { return cancelled_ || (armed_ && clock_->nowMs() >= due_); };
    if (timeoutMs < 0)
        clock_->changed().wait(lk, done);
    else if (!clock_->changed().wait_for(lk, std::chrono::milliseconds(timeoutMs), done))
        return Result::TimedOut;
    if (cancelled_)
        return Result::Cancelled;
    armed_ = false;
    return Result::Fired;
}

} // namespace plat
