#pragma once
// Moves the suite's test clock on while a test waits for what follows it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "plat/base/testclock.h"

namespace ndx::test {

// Advances the test clock by step milliseconds about every real millisecond until
// destroyed, so whatever waits on that clock (a tuner's settle, a paced source, a booking's
// timer) passes in moments while the test waits for the event it needs. The step may be
// changed while it runs. With a pace lead, the clock runs at most that far ahead of the
// slowest paced source (plat::ClockPace): a busy machine slows the clock, not the stream.
class ClockDriver {
public:
    explicit ClockDriver(int64_t stepMs, int64_t paceLeadMs = -1) : step(stepMs) {
        thread_ = std::thread([this, paceLeadMs] {
            while (!done_) {
                if (paceLeadMs >= 0) plat::advanceTestClockPaced(step, paceLeadMs);
                else plat::advanceTestClock(step);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~ClockDriver() {
        done_ = true;
        thread_.join();
    }
    ClockDriver(const ClockDriver&) = delete;
    ClockDriver& operator=(const ClockDriver&) = delete;

    std::atomic<int64_t> step;

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace ndx::test
