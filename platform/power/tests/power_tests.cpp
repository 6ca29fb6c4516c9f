/*
 * Checks what a wake timer's wait() returns when its moment is reached, when it is cancelled and
 * when its time limit runs out. The first two tests wait on a second thread while the test thread
 * moves a manual clock or cancels; the last one uses the system clock.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "plat/power/waketimer.h"

using plat::ManualClock;
using plat::WakeTimer;

TEST(WakeTimer, ManualClockFiresOnlyWhenTimeReachesTheMoment) {
    ManualClock clock(1'000'000);
    WakeTimer timer(&clock);
    ASSERT_TRUE(timer.setAfter(60'000, true));
    EXPECT_FALSE(timer.usesAlarmClock());
    auto waiter = std::async(std::launch::async, [&] { return timer.wait(); });
    // The moment is 1,000,000 + 60,000 = 1,060,000; this step stops at 1,059,999, one millisecond
    // short.
    clock.advanceMs(59'999);
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    clock.advanceMs(1);
    EXPECT_EQ(waiter.get(), WakeTimer::Result::Fired);
    EXPECT_FALSE(timer.armed());
}

TEST(WakeTimer, CancelReleasesAWaiterAndRearmingClearsIt) {
    ManualClock clock(0);
    WakeTimer timer(&clock);
    timer.setAt(5'000, false);
    auto waiter = std::async(std::launch::async, [&] { return timer.wait(); });
    // The cancel may come before the other thread has entered wait(), so it must hold for a wait
    // that starts later.
    timer.cancel();
    EXPECT_EQ(waiter.get(), WakeTimer::Result::Cancelled);
    timer.setAt(0, false);  // already past
    EXPECT_EQ(timer.wait(1000), WakeTimer::Result::Fired);
}

TEST(WakeTimer, SystemClockPastMomentFiresAtOnceAndCancelWins) {
    WakeTimer timer;
    ASSERT_TRUE(timer.setAt(plat::systemClock().nowMs() - 5000, true));
    EXPECT_EQ(timer.usesAlarmClock(), WakeTimer::alarmClockAvailable());
    EXPECT_EQ(timer.wait(5000), WakeTimer::Result::Fired);

    ASSERT_TRUE(timer.setAfter(3'600'000, false));
    EXPECT_FALSE(timer.usesAlarmClock());
    EXPECT_EQ(timer.wait(0), WakeTimer::Result::TimedOut);
    std::thread canceller([&] { timer.cancel(); });
    EXPECT_EQ(timer.wait(), WakeTimer::Result::Cancelled);
    canceller.join();
}
