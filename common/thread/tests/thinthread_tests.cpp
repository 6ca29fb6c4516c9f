#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "thread/thinthread.h"

namespace {

class Counter : public ndx::CThinThread {
public:
    std::atomic<int> starts{0}, steps{0}, ends{0};
    int stopAfter = -1;      // sets its own stop flag after this many steps
    bool throwOnStep = false;
    plat::Event stepped;

protected:
    void OnThreadStart() override { ++starts; }
    void DoWork() override {
        int n = ++steps;
        stepped.set();
        if (throwOnStep) throw std::runtime_error("step");
        if (stopAfter > 0 && n % stopAfter == 0) RequestStop();
    }
    void OnThreadEnd() override { ++ends; }
};

// A step that pauses for a long time: a stop ends the pause, and the step sees it.
class Pauser : public ndx::CThinThread {
public:
    plat::Event inPause;
    std::atomic<int> pausesDone{0};
    std::atomic<bool> sawStop{false};

protected:
    void DoWork() override {
        inPause.set();
        sawStop = PauseUnlessStopped(600000);
        ++pausesDone;
    }
};

TEST(ThinThread, StopEndsAPauseInsideAStepAndAStartClearsIt) {
    Pauser p;
    ASSERT_TRUE(p.Start(0));
    ASSERT_TRUE(p.inPause.wait(10000));
    p.Stop();  // would hang for ten minutes if the pause ignored the stop
    EXPECT_EQ(p.pausesDone, 1);
    EXPECT_TRUE(p.sawStop);
    // A new run starts with the stop cleared: its pause waits again until stopped.
    p.inPause.reset();
    ASSERT_TRUE(p.Start(0));
    ASSERT_TRUE(p.inPause.wait(10000));
    EXPECT_TRUE(p.IsRunning());
    EXPECT_EQ(p.pausesDone, 1);
    p.Stop();
    EXPECT_EQ(p.pausesDone, 2);
    EXPECT_TRUE(p.sawStop);
}

TEST(ThinThread, StopWithoutStartReturnsAtOnce) {
    Counter c;
    c.Stop();
    EXPECT_FALSE(c.IsRunning());
    EXPECT_EQ(c.starts, 0);
}

TEST(ThinThread, InfiniteWaitRunsOnlyWhenWoken) {
    Counter c;
    ASSERT_TRUE(c.Start(-1));
    EXPECT_FALSE(c.stepped.wait(100));
    EXPECT_EQ(c.steps, 0);
    c.Wake();
    ASSERT_TRUE(c.stepped.wait(5000));
    c.Stop();
    EXPECT_EQ(c.steps, 1);
    EXPECT_EQ(c.starts, 1);
    EXPECT_EQ(c.ends, 1);
    EXPECT_FALSE(c.IsRunning());
}

TEST(ThinThread, WorkerThatStopsItselfEndsAndCanBeStartedAgain) {
    Counter c;
    c.stopAfter = 3;
    ASSERT_TRUE(c.Start(0));
    ASSERT_TRUE(c.WaitForExit(5000));
    EXPECT_EQ(c.steps, 3);
    EXPECT_EQ(c.ends, 1);
    ASSERT_TRUE(c.Start(0));
    ASSERT_TRUE(c.WaitForExit(5000));
    EXPECT_EQ(c.steps, 6);
    EXPECT_EQ(c.starts, 2);
    EXPECT_EQ(c.ends, 2);
}

TEST(ThinThread, SecondStartWhileRunningIsRefused) {
    Counter c;
    ASSERT_TRUE(c.Start(-1));
    EXPECT_FALSE(c.Start(0));
    c.Stop();
    EXPECT_EQ(c.starts, 1);
}

TEST(ThinThread, ExceptionEndsTheWorkerQuietly) {
    Counter c;
    c.throwOnStep = true;
    ASSERT_TRUE(c.Start(0));
    ASSERT_TRUE(c.WaitForExit(5000));
    EXPECT_EQ(c.steps, 1);
    EXPECT_EQ(c.ends, 1);
    c.Stop();  // returns at once: the exit event is set
}

TEST(ThinThread, DestroyingARunningWorkerStopsIt) {
    auto* c = new Counter;
    ASSERT_TRUE(c->Start(10));
    delete c;  // no hang, no leak
}

} // namespace
