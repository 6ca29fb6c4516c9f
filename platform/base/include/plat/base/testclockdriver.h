#pragma once
// The test side of the suite's clock for the thread that moves it on (a test's driver):
// it sleeps until a wait on the clock is due rather than waking every millisecond.
#include <cstdint>

namespace plat {

// The earliest time after the clock's own that a wait on the clock is due (INT64_MAX when
// none waits).
int64_t nextClockDue();
// The driver sleeps up to realMs of real time, until a wait due before clockMs (the
// earliest it knows of) begins or wakeClockDriver is called. It then moves the clock on
// to the next due wait in one step, rather than waking every millisecond to move it a little.
void sleepForClockDriver(int64_t realMs, int64_t clockMs);
void wakeClockDriver();

} // namespace plat
