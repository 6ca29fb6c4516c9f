// The wake helper program and the shared test clock as seen by wake timers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/testclock.h"
#include "plat/power/waketimer.h"

namespace {

std::string Helper() {
    return std::string(NDX_STAGE_DIR) + "/ndx-wake-alarm";
}

TEST(WakeHelper, HoldsTheAlarmClockUntilItsInputCloses) {
    plat::ProcessOptions o;
    o.captureStdout = true;
    plat::Process p;
    ASSERT_TRUE(p.start(Helper(), {}, o));
    std::string first;
    // The line may arrive in pieces, so reads are joined until a newline is seen, 100 at most.
    for (int i = 0; i < 100 && first.find('\n') == std::string::npos; ++i)
        first += p.readStdout(100);
    // A helper that cannot take the alarm clock must say so and exit by itself with 1; only then
    // is the test skipped.
    if (first == "none\n") {
        ASSERT_TRUE(p.wait(5000));
        EXPECT_EQ(p.exitCode(), 1);
        GTEST_SKIP() << "no CAP_WAKE_ALARM here";
    }
    EXPECT_EQ(first, "alarm\n");
    p.terminate(2000);
}

TEST(WakeHelper, TimersHandTheirMomentToTheHelperWhenNamed) {
    ::setenv("NDX_WAKE_HELPER", Helper().c_str(), 1);
    // Asked while the variable is set. The variable is removed before the skip below, so it does
    // not reach later tests either way.
    const bool helper = plat::WakeTimer::wakeHelperAvailable();
    ::unsetenv("NDX_WAKE_HELPER");
    if (!helper)
        GTEST_SKIP() << "the helper cannot take the alarm clock here";
    plat::WakeTimer t;
    ASSERT_TRUE(t.setAt(plat::systemClock().nowMs() + 3'600'000, true));
    EXPECT_TRUE(t.usesAlarmClock());
    EXPECT_TRUE(t.wakeRequested());
    t.cancel();
}

TEST(WakeTimerTestClock, TimersFollowTheSharedClock) {
    plat::makeFolders(plat::dataFolder());
    ASSERT_TRUE(plat::startTestClock(plat::joinPath(plat::dataFolder(), "clock"), 1'000'000));
    plat::WakeTimer t;
    EXPECT_EQ(t.clock().nowMs(), 1'000'000);
    // Due at 87,400,000 on the shared clock, exactly where the advance below takes it.
    ASSERT_TRUE(t.setAt(1'000'000 + 86'400'000, true));
    EXPECT_TRUE(t.wakeRequested());
    // The limit keeps a timer that misses the advance from blocking the join forever.
    std::thread waiter([&] { EXPECT_EQ(t.wait(60000), plat::WakeTimer::Result::Fired); });
    // A day passes at once.
    plat::advanceTestClock(86'400'000);
    waiter.join();
    ::unsetenv("NDX_TEST_CLOCK");
}

} // namespace
