#pragma once
// The suite's clock. Normally the wall clock; a test selects a simulated clock shared by
// every process it starts by setting NDX_TEST_CLOCK to a file path. The file holds the
// simulated time (milliseconds since 1970 UTC), which only the test moves on, so simulated
// days pass in moments and nothing sleeps. Waits that follow this clock wake when it
// reaches their end (polling the shared time in short real steps).
#include <atomic>
#include <cstdint>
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

// Waits until the clock reaches deadlineMs or cancel becomes true (may be null); false
// when cancelled. With the wall clock it sleeps; with the test clock it polls.
bool waitForClock(int64_t deadlineMs, const std::atomic<bool>* cancel = nullptr);

} // namespace plat
