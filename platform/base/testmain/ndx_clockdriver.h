#pragma once
// Moves the suite's test clock on while a test waits for what follows it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "plat/base/testclock.h"
#include "plat/base/testclockdriver.h"

namespace ndx::test {

// Advances the test clock by rate milliseconds for every real millisecond until destroyed
// (or until a target time), so whatever waits on that clock (a tuner's settle, a paced
// source, a booking's timer) passes in moments while the test waits for the event it needs.
//
// It sleeps until the next wait on the clock is due (or the target, or a new wait that is
// due sooner begins) and then moves the clock there in one step: the waits see the same
// times as from a clock moved every millisecond, while the driver wakes only when one of
// them has something to do (and at least every kLongestSleepMs, for code that reads the
// clock without waiting on it). A sleep that took longer than asked (a starved machine)
// counts only as long as asked: a busy machine slows the clock, not the stream.
//
// With a pace lead, the clock runs at most that far ahead of the slowest paced source
// (plat::ClockPace); held back by one, it looks again every few real milliseconds (a
// source reports far more often than it would need waking for). With
// presenters too, nor ahead of the pictures and sound the renderers were given: a test
// that waits for what is shown gets it shown, not dropped as late behind a clock that ran
// on while the decoders waited for the processor.
class ClockDriver {
public:
    explicit ClockDriver(int64_t rate, int64_t paceLeadMs = -1, bool presenters = false)
        : rate_(rate), paceLeadMs_(paceLeadMs), presenters_(presenters), thread_([this] { run(); }) {}
    ~ClockDriver() {
        done_ = true;
        plat::wakeClockDriver();
        thread_.join();
    }
    ClockDriver(const ClockDriver&) = delete;
    ClockDriver& operator=(const ClockDriver&) = delete;

    // Runs the clock on (at a new rate; 0 holds it) until it reaches targetMs, where it stops.
    void runTo(int64_t targetMs) { change(targetMs, -1, -1); }
    void runTo(int64_t targetMs, int64_t rate) { change(targetMs, rate, -1); }
    // Sets the clock to ms and holds it there.
    void jump(int64_t ms) { change(ms, -1, ms); }
    // Holds the clock where it is; returns the time.
    int64_t hold() {
        std::lock_guard<std::mutex> g(m_);
        target_ = plat::clockMilliseconds();
        ++generation_;
        return target_;
    }
    // Waits until the clock reaches ms (the driver moves it there, unless held before it).
    static void waitFor(int64_t ms) { plat::waitForClock(ms); }

private:
    static constexpr int64_t kLongestSleepMs = 20;
    static constexpr int64_t kPacedMoveMs = 40;   // the clock's move when held back by a source ...
    static constexpr int64_t kPacedSleepMs = 4;   // ... every few real milliseconds at most

    void change(int64_t targetMs, int64_t rate, int64_t setMs) {
        {
            std::lock_guard<std::mutex> g(m_);
            target_ = targetMs;
            if (rate >= 0) rate_ = rate;
            if (setMs >= 0) plat::setTestClock(setMs);
            ++generation_;
        }
        plat::wakeClockDriver();
    }

    void run() {
        using Steady = std::chrono::steady_clock;
        int64_t owedUs = 0;      // clock microseconds earned but not yet moved
        bool paced = false;      // a paced source held the clock back at its last move
        while (!done_) {
            int64_t rate, target;
            uint64_t generation;
            {
                std::lock_guard<std::mutex> g(m_);
                rate = rate_;
                target = target_;
                generation = generation_;
            }
            const int64_t now = plat::clockMilliseconds();
            const bool moving = rate > 0 && now < target;
            int64_t sleepMs = kLongestSleepMs, goal = 0;
            if (moving) {
                // Until the clock may reach the next due wait; held back by a paced source,
                // a few milliseconds (its reports come far more often).
                goal = std::min({target, plat::nextClockDue(), now + kLongestSleepMs * rate});
                sleepMs = paced ? std::clamp<int64_t>(kPacedMoveMs / rate, 1, kPacedSleepMs)
                                : std::clamp<int64_t>((goal - now + rate - 1) / rate, 1, kLongestSleepMs);
            } else {
                owedUs = 0;
                paced = false;
            }
            const auto before = Steady::now();
            // Held, no wait wakes it (goal 0): the test's next change does.
            plat::sleepForClockDriver(sleepMs, goal);
            if (!moving || done_) continue;
            const int64_t sleptUs = std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - before).count();
            int64_t at;
            {
                std::lock_guard<std::mutex> g(m_);
                if (generation != generation_) {
                    owedUs = 0;
                    continue;  // changed meanwhile: starts over from the new settings
                }
                at = plat::clockMilliseconds();
            }
            owedUs += std::min(sleptUs, sleepMs * 1000) * rate;
            const int64_t by = std::min(owedUs / 1000, target - at);
            owedUs %= 1000;
            if (by <= 0) continue;
            if (paceLeadMs_ < 0) {
                plat::advanceTestClock(by);
                continue;
            }
            // What the clock could not take is dropped.
            paced = plat::advanceTestClockPaced(by, paceLeadMs_, presenters_) < at + by;
            if (paced) owedUs = 0;
        }
    }

    std::mutex m_;
    int64_t rate_;                 // under m_
    int64_t target_ = INT64_MAX;   // under m_
    uint64_t generation_ = 0;      // under m_: bumped by every change
    const int64_t paceLeadMs_;
    const bool presenters_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace ndx::test
