#pragma once
// Moves the suite's test clock on while a test waits for what follows it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "plat/base/testclock.h"

namespace ndx::test {

// Advances the test clock by step milliseconds for every real millisecond until destroyed,
// so whatever waits on that clock (a tuner's settle, a paced source, a booking's timer)
// passes in moments while the test waits for the event it needs. The step may be changed
// while it runs. It moves the clock every few real milliseconds, never more than a step or
// 40 ms of the clock at once (whichever is more): waits sleep until the clock passes their
// time, so the fewer moves wake them less often, while none is made coarser than the
// driver's own step. With a pace lead, the clock runs at most that far ahead of the
// slowest paced source (plat::ClockPace): a busy machine slows the clock, not the stream.
// With presenters too, nor ahead of the pictures and sound the renderers were given: a
// test that waits for what is shown gets it shown, not dropped as late behind a clock that
// ran on while the decoders waited for the processor.
class ClockDriver {
public:
    explicit ClockDriver(int64_t stepMs, int64_t paceLeadMs = -1, bool presenters = false) : step(stepMs) {
        thread_ = std::thread([this, paceLeadMs, presenters] {
            while (!done_) {
                const int64_t perMs = step;
                const int64_t ticks = std::clamp<int64_t>(kFinestMs / std::max<int64_t>(perMs, 1), 1, kMostTicks);
                if (paceLeadMs >= 0) plat::advanceTestClockPaced(perMs * ticks, paceLeadMs, presenters);
                else plat::advanceTestClock(perMs * ticks);
                std::this_thread::sleep_for(std::chrono::milliseconds(ticks));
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
    static constexpr int64_t kFinestMs = 40;  // the clock's largest move when step is smaller
    static constexpr int64_t kMostTicks = 4;  // real milliseconds between moves, at most
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace ndx::test
