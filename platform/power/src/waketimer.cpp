#include "plat/power/waketimer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <fcntl.h>
#include <map>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

#include "plat/base/testclock.h"
#include "plat/base/time.h"

extern char** environ;

namespace plat {

namespace {

class SystemClock : public TimerClock {
public:
    int64_t nowMs() override { return nowMilliseconds(); }
    bool isSystem() const override { return true; }
};

// The shared test clock, moved by the test process; waiters sleep until it passes their
// time (see waitManual).
class SharedTestClock : public TimerClock {
public:
    int64_t nowMs() override { return clockMilliseconds(); }
    int pollMs() const override { return 1; }
};

std::string readLinkSelf() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string parentOf(const std::string& p) {
    const size_t cut = p.find_last_of('/');
    return cut == std::string::npos ? std::string() : p.substr(0, cut);
}

// The wake helper of this process: one child holding CLOCK_REALTIME_ALARM for the earliest
// moment of all waiting wake timers. It reads moments (milliseconds, 0 disarms) on its
// standard input and ends when that closes: at the latest when this process exits, which
// closes it and waits (a moment) for the helper to end, so it never outlives the process.
class WakeHelper {
public:
    static WakeHelper& get() {
        static WakeHelper* h = new WakeHelper;  // lives to the end of the process
        return *h;
    }
    bool available() {
        std::lock_guard lk(m_);
        startLocked();
        return alarm_;
    }
    bool arm(const void* who, int64_t atMs) {
        std::lock_guard lk(m_);
        startLocked();
        if (!alarm_)
            return false;
        due_[who] = atMs;
        sendLocked();
        return true;
    }
    void disarm(const void* who) {
        std::lock_guard lk(m_);
        if (due_.erase(who) && alarm_)
            sendLocked();
    }

private:
    void startLocked() {
        if (tried_)
            return;
        tried_ = true;
        std::string path;
        if (const char* v = std::getenv("NDX_WAKE_HELPER"); v && *v) {
            path = v;
        } else {
            const std::string dir = parentOf(readLinkSelf());
            for (const std::string& d : {dir, parentOf(dir)}) {
                const std::string c = d + "/ndx-wake-alarm";
                if (!d.empty() && access(c.c_str(), X_OK) == 0) {
                    path = c;
                    break;
                }
            }
        }
        if (path.empty() || access(path.c_str(), X_OK) != 0)
            return;
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        close(out[1]);
        if (rc != 0) {
            close(in[1]);
            close(out[0]);
            return;
        }
        // A write to a helper that has ended must not end this process.
        signal(SIGPIPE, SIG_IGN);
        // The helper answers "alarm" when it holds the alarm clock, else "none" and ends.
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        char c;
        while (line.size() < 16 && poll(&p, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(out[0]);
        if (line != "alarm") {
            close(in[1]);
            waitpid(pid, nullptr, 0);
            return;
        }
        fd_ = in[1];
        pid_ = pid;
        alarm_ = true;
        std::atexit([] { WakeHelper::get().endAtExit(); });
    }
    // At exit: the helper's input closed, and the helper waited for (five seconds at most).
    // A thread still arming a timer keeps it open; the helper then ends with the process.
    void endAtExit() {
        std::unique_lock lk(m_, std::try_to_lock);
        if (!lk.owns_lock() || fd_ < 0)
            return;
        close(fd_);
        fd_ = -1;
        alarm_ = false;
        const int ends = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        if (ends >= 0) {
            pollfd p{ends, POLLIN, 0};
            poll(&p, 1, 5000);
            close(ends);
        }
        waitpid(pid_, nullptr, WNOHANG);
    }
    void sendLocked() {
        int64_t earliest = 0;
        for (const auto& [who, at] : due_)
            if (earliest == 0 || at < earliest)
                earliest = at;
        if (earliest == sent_)
            return;
        const std::string text = std::to_string(earliest) + "\n";
        if (write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            alarm_ = false;
            return;
        }
        sent_ = earliest;
    }

    std::mutex m_;
    bool tried_ = false;
    bool alarm_ = false;
    int fd_ = -1;
    pid_t pid_ = -1;
    int64_t sent_ = 0;
    std::map<const void*, int64_t> due_;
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

TimerClock& testClock() {
    static SharedTestClock clock;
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

bool WakeTimer::wakeHelperAvailable() {
    return WakeHelper::get().available();
}

bool WakeTimer::alarmClockAvailable() {
    int fd = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

WakeTimer::WakeTimer(TimerClock* clock)
    : clock_(clock ? clock : testClockActive() ? &testClock() : &systemClock()) {
    if (clock_->isSystem())
        cancelFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

WakeTimer::~WakeTimer() {
    if (helperAlarm_)
        WakeHelper::get().disarm(this);
    if (timerFd_ >= 0)
        close(timerFd_);
    if (cancelFd_ >= 0)
        close(cancelFd_);
}

bool WakeTimer::setAt(int64_t atMs, bool wake) {
    wake_ = wake;
    if (!clock_->isSystem()) {
        {
            std::lock_guard lk(clock_->mutex());
            due_ = atMs;
            armed_ = true;
            cancelled_ = false;
            alarm_ = false;
        }
        clock_->changed().notify_all();
        if (clock_->pollMs() > 0)
            wakeClockWaiters();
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
    // Without the capability the helper wakes the computer; this timer still fires.
    if (wake && !alarm_)
        helperAlarm_ = WakeHelper::get().arm(this, atMs);
    else if (helperAlarm_) {
        WakeHelper::get().disarm(this);
        helperAlarm_ = false;
    }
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
        if (clock_->pollMs() > 0)
            wakeClockWaiters();
        return;
    }
    if (timerFd_ >= 0) {
        itimerspec off{};
        timerfd_settime(timerFd_, 0, &off, nullptr);
    }
    armed_ = false;
    if (helperAlarm_) {
        WakeHelper::get().disarm(this);
        helperAlarm_ = false;
    }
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
                if (helperAlarm_)
                    WakeHelper::get().disarm(this);
                return Result::Fired;
            }
            // ECANCELED after a clock change, or a spurious wake: look again.
        }
    }
}

WakeTimer::Result WakeTimer::waitManual(int timeoutMs) {
    constexpr int64_t kLookMs = 1000;
    std::unique_lock lk(clock_->mutex());
    auto done = [&] { return cancelled_ || (armed_ && clock_->nowMs() >= due_); };
    if (const int poll = clock_->pollMs(); poll > 0) {
        // Another process moves this clock: asleep until it passes the due time, or a
        // cancel or a new time (both wake the clock's waits) or the time-out ends the sleep.
        const int64_t until = timeoutMs < 0 ? -1 : monotonicMilliseconds() + timeoutMs;
        while (!done()) {
            if (until >= 0 && monotonicMilliseconds() >= until)
                return Result::TimedOut;
            const bool armed = armed_, wasCancelled = cancelled_;
            const int64_t due = due_;
            lk.unlock();
            // Every change of the timer wakes the clock's waits: the sleep is bounded only by
            // the time-out (and a long look, should the clock file be replaced under it).
            const int64_t look = until >= 0 ? std::clamp<int64_t>(until - monotonicMilliseconds() + 1, 1, kLookMs) : kLookMs;
            waitForClock(armed ? due : INT64_MAX, [&] {
                if (until >= 0 && monotonicMilliseconds() >= until)
                    return true;
                std::lock_guard g(clock_->mutex());
                return cancelled_ != wasCancelled || armed_ != armed || due_ != due;
            }, look);
            lk.lock();
        }
    } else if (timeoutMs < 0)
        clock_->changed().wait(lk, done);
    else if (!clock_->changed().wait_for(lk, std::chrono::milliseconds(timeoutMs), done))
        return Result::TimedOut;
    if (cancelled_)
        return Result::Cancelled;
    armed_ = false;
    return Result::Fired;
}

} // namespace plat
