#pragma once
// The test side of the suite's clock for the thread that moves it on (a test's driver):
// it sleeps until a wait on the clock is due rather than waking every millisecond.
#include <cstdint>

namespace plat {

// The earliest time a wait on the clock is due (INT64_MAX when none waits), and how many
// reports the paced sources have made so far.
int64_t nextClockDue();
uint32_t clockPaceReports();
// The driver sleeps up to realMs of real time, until a wait due before clockMs
// begins, wakeClockDriver is called or, with paceSeen >= 0, a paced source reports after
// clockPaceReports() returned paceSeen. The driver then moves the clock on to the next due
// wait in one step, rather than waking every millisecond to move it a little.
void sleepForClockDriver(int64_t realMs, int64_t clockMs, int64_t paceSeen = -1);
void wakeClockDriver();

} // namespace plat
