#pragma once
// The suite's clock. Normally the wall clock; a test selects a simulated clock shared by
// every process it starts by setting NDX_TEST_CLOCK to a file path. The file holds the
// simulated time (milliseconds since 1970 UTC), which only the test moves on, so simulated
// days pass in moments and nothing sleeps. Waits that follow this clock wake when it
// reaches their end: they sleep until whatever moves the clock on passes their time.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace plat {

// The current time in milliseconds since 1970 UTC (simulated when a test clock is set).
int64_t clockMilliseconds();
// Whether NDX_TEST_CLOCK selects a simulated clock in this process.
bool testClockActive();

// Test side: creates (or resets) the clock file at path holding startMs and selects it in
// this process (the variable is set for children too). False when the file cannot be made.
bool startTestClock(const std::string& path, int64_t startMs);
// Moves the simulated clock on (or to a time); ignored without a test clock.
void advanceTestClock(int64_t ms);
void setTestClock(int64_t ms);

// Sources that deliver a live stream on the clock (the virtual devices) tell how far the
// stream they have delivered has come. A test that moves the clock on faster than real time
// can then wait for them: on a busy machine the clock is not run ahead of what they could
// deliver, as no real device falls behind the time.
class ClockPace {
public:
    // A source delivers a live stream on the clock; a presenter shows samples when the clock
    // reaches them (only tests that wait for what is shown ask the clock to wait for those).
    enum class Kind : int32_t { Source = 0, Presenter = 1 };
    explicit ClockPace(Kind kind = Kind::Source) : kind_(kind) {}
    ~ClockPace();
    ClockPace(const ClockPace&) = delete;
    ClockPace& operator=(const ClockPace&) = delete;
    void reached(int64_t ms);  // the stream delivered so far stands for this instant
    void idle();               // nothing owed now (no signal, stopped)

private:
    std::atomic<int> slot_{-1};
    Kind kind_;
};
// Test side: moves the clock on by ms, but not more than leadMs past the slowest paced
// source still delivering (and, with presenters, the slowest presenter still presenting);
// returns the clock's time afterwards.
int64_t advanceTestClockPaced(int64_t ms, int64_t leadMs, bool presenters = false);

// Waits until the clock reaches deadlineMs or cancel becomes true (may be null); false
// when cancelled. It sleeps until the clock is moved past the deadline (the test clock) or
// in short steps (the wall clock); a cancel flag is looked at every few hundredths of a
// second, and at once after wakeClockWaiters.
bool waitForClock(int64_t deadlineMs, const std::atomic<bool>* cancel = nullptr);
// The same with a test for cancellation (may be empty), asked as often.
bool waitForClock(int64_t deadlineMs, const std::function<bool()>& cancelled);
// The same for a caller whose every cancel calls wakeClockWaiters: on the test clock the
// test is asked when the wait is woken and otherwise only every lookMs of real time.
bool waitForClock(int64_t deadlineMs, const std::function<bool()>& cancelled, int64_t lookMs);
// Wakes every wait on the clock to look at its cancel flag (and the time) again: code that
// cancels a wait calls it after setting the flag.
void wakeClockWaiters();

// Waits on cv, with lock held as cv.wait takes it, until done() holds (asked under the lock
// whenever cv is notified) or the clock reaches deadlineMs; returns done() as it was last
// seen. Neither side polls: on the test clock one thread of the process sleeps until the
// clock passes the earliest deadline of the waits then under way, and notifies their cv.
bool waitForEventOrClock(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t deadlineMs,
                         const std::function<bool()>& done);

} // namespace plat
