#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/base/testclock.h"

namespace {

std::string clockFile() {
    const char* t = std::getenv("TMPDIR");
    return std::string(t && *t ? t : "/tmp") + "/clock-" + std::to_string(::getpid());
}

TEST(TestClock, SharedWithChildAndWaitsFollowIt) {
    const std::string path = clockFile();
    ASSERT_TRUE(plat::startTestClock(path, 1'000'000));
    EXPECT_TRUE(plat::testClockActive());
    EXPECT_EQ(plat::clockMilliseconds(), 1'000'000);

    // A child process reads the same clock and waits for a simulated hour.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        bool ok = plat::clockMilliseconds() == 1'000'000;
        char c = 1;
        if (::write(ready[1], &c, 1) != 1) ::_exit(2);
        ok = ok && plat::waitForClock(1'000'000 + 3'600'000);
        ::_exit(ok && plat::clockMilliseconds() >= 4'600'000 ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    for (int i = 0; i < 60; ++i) plat::advanceTestClock(60'000);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::atomic<bool> cancel{false};
    std::thread t([&] { cancel = true; });
    EXPECT_FALSE(plat::waitForClock(plat::clockMilliseconds() + 1'000'000, &cancel));
    t.join();
    plat::setTestClock(5);
    EXPECT_EQ(plat::clockMilliseconds(), 5);
    ::unsetenv("NDX_TEST_CLOCK");
    EXPECT_FALSE(plat::testClockActive());
    EXPECT_GT(plat::clockMilliseconds(), 1'600'000'000'000);
    ::unlink(path.c_str());
}

// A paced advance stops a lead ahead of the slowest source still delivering, in this
// process or another; sources that owe nothing, or died, hold nothing back.
TEST(TestClock, PacedAdvanceWaitsForTheSlowestSource) {
    const std::string path = clockFile();
    ASSERT_TRUE(plat::startTestClock(path, 1'000));
    EXPECT_EQ(plat::advanceTestClockPaced(500, 100), 1'500) << "no source: the whole step";
    {
        plat::ClockPace fast, slow;
        fast.reached(1'400);
        slow.reached(1'450);
        EXPECT_EQ(plat::advanceTestClockPaced(500, 100), 1'500) << "both behind: the clock waits";
        fast.reached(2'000);
        EXPECT_EQ(plat::advanceTestClockPaced(500, 100), 1'550) << "up to the slower one's lead";
        slow.idle();
        EXPECT_EQ(plat::advanceTestClockPaced(500, 100), 2'050);
        EXPECT_EQ(plat::advanceTestClockPaced(500, 100), 2'100);
        plat::advanceTestClock(400);
        EXPECT_EQ(plat::clockMilliseconds(), 2'500) << "an unpaced advance ignores the sources";
    }
    EXPECT_EQ(plat::advanceTestClockPaced(500, 100), 3'000) << "released with their owners";

    // A source that stopped telling (its graph paused or blocked) is not waited for long.
    {
        plat::ClockPace stuck;
        stuck.reached(3'000);
        EXPECT_EQ(plat::advanceTestClockPaced(500, 100), 3'100);
        const auto start = std::chrono::steady_clock::now();
        while (plat::advanceTestClockPaced(500, 100) == 3'100 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(plat::clockMilliseconds(), 3'600) << "a stalled source holds the clock only a moment";
        plat::setTestClock(3'000);
    }

    // A source in a process that died leaves its slot behind: it is not waited for.
    pid_t child = ::fork();
    if (child == 0) {
        plat::ClockPace p;
        p.reached(10);
        ::_exit(0);  // without releasing
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(plat::advanceTestClockPaced(500, 100), 3'500);
    ::unsetenv("NDX_TEST_CLOCK");
    ::unlink(path.c_str());
}

// Waits sleep until the clock passes their own time: a move short of it wakes none for
// good, whoever moves the clock (an advance, a paced advance, a set), and a cancelled wait
// is woken to see its flag.
TEST(TestClock, EachWaitEndsWhenTheClockPassesItsTime) {
    const std::string path = clockFile();
    ASSERT_TRUE(plat::startTestClock(path, 10'000));
    constexpr int kWaits = 40;  // more than the clock has wait words: some share one
    std::atomic<int> ended[kWaits] = {};
    std::vector<std::thread> waits;
    for (int i = 0; i < kWaits; ++i)
        waits.emplace_back([&, i] { ended[i] = plat::waitForClock(10'000 + 100 * (i % 4 + 1)) ? 1 : 2; });
    auto endedBy = [&](int group) {
        for (int i = group; i < kWaits; i += 4)
            while (ended[i].load() == 0) std::this_thread::yield();
    };
    auto noneOf = [&](int group) {
        for (int i = group; i < kWaits; i += 4) EXPECT_EQ(ended[i].load(), 0) << "wait " << i << " ended early";
    };
    plat::advanceTestClock(150);
    endedBy(0);
    noneOf(1), noneOf(2), noneOf(3);
    plat::advanceTestClockPaced(60, 1'000);
    endedBy(1);
    noneOf(2), noneOf(3);
    plat::setTestClock(10'300);
    endedBy(2);
    noneOf(3);
    std::atomic<bool> cancel{false};
    std::thread cancelled([&] { EXPECT_FALSE(plat::waitForClock(20'000, &cancel)); });
    // A wait that looks at its test only when woken (or after an hour) sees the cancel too.
    std::thread woken([&] { EXPECT_FALSE(plat::waitForClock(20'000, [&] { return cancel.load(); }, 3'600'000)); });
    plat::advanceTestClock(100);
    endedBy(3);
    for (std::thread& t : waits) t.join();
    for (int i = 0; i < kWaits; ++i) EXPECT_EQ(ended[i].load(), 1);
    cancel = true;
    plat::wakeClockWaiters();
    cancelled.join();
    woken.join();
    EXPECT_LT(plat::clockMilliseconds(), 20'000);
    ::unsetenv("NDX_TEST_CLOCK");
    ::unlink(path.c_str());
}

// A wait for an event or the clock ends with whichever comes first: the event (its
// condition notified), or the clock passing the deadline, never a move of the clock short of
// it; the same with the wall clock, where the deadline is real time.
TEST(TestClock, EventOrClockWaitEndsWithWhicheverComesFirst) {
    const std::string path = clockFile();
    ASSERT_TRUE(plat::startTestClock(path, 50'000));
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    std::atomic<int> ended{0};  // 0 still waiting, 1 with the event, 2 at the deadline
    auto waitFor = [&](int64_t deadline) {
        ended = 0;
        return std::thread([&, deadline] {
            std::unique_lock<std::mutex> g(m);
            ended = plat::waitForEventOrClock(cv, g, deadline, [&] { return ready; }) ? 1 : 2;
            EXPECT_TRUE(g.owns_lock());
        });
    };
    auto settle = [&] {
        // Each move of the clock is seen (or slept through) before the next look.
        for (int i = 0; i < 20; ++i) std::this_thread::yield();
    };

    std::thread w = waitFor(51'000);
    plat::advanceTestClock(600);
    settle();
    EXPECT_EQ(ended.load(), 0) << "the clock short of the deadline";
    {
        std::lock_guard<std::mutex> g(m);
        ready = true;
    }
    cv.notify_all();
    w.join();
    EXPECT_EQ(ended.load(), 1);

    ready = false;
    w = waitFor(51'000);
    plat::advanceTestClock(300);
    settle();
    EXPECT_EQ(ended.load(), 0) << "the clock short of the deadline";
    cv.notify_all();  // a notice with nothing ready
    settle();
    EXPECT_EQ(ended.load(), 0) << "a notice with nothing ready";
    plat::advanceTestClock(200);
    w.join();
    EXPECT_EQ(ended.load(), 2);

    // Ready before it waits, and a deadline already passed.
    ready = true;
    w = waitFor(0);
    w.join();
    EXPECT_EQ(ended.load(), 1);
    ready = false;
    w = waitFor(0);
    w.join();
    EXPECT_EQ(ended.load(), 2);

    // The wall clock: the event, then a deadline passed.
    ::unsetenv("NDX_TEST_CLOCK");
    ASSERT_FALSE(plat::testClockActive());
    w = waitFor(plat::clockMilliseconds() + 600'000);
    {
        std::lock_guard<std::mutex> g(m);
        ready = true;
    }
    cv.notify_all();
    w.join();
    EXPECT_EQ(ended.load(), 1);
    ready = false;
    w = waitFor(plat::clockMilliseconds() + 5);
    w.join();
    EXPECT_EQ(ended.load(), 2);
    ::unlink(path.c_str());
}

int threadCount() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory() ? 1 : 0;
    return n;
}

// Waits on an event or the clock share one alarm: many at once add no thread each, a wait
// that comes with an earlier deadline than those already waiting still ends at its own
// time, the later ones at theirs, and an event and a deadline that come together end the
// wait once, whichever it sees.
TEST(TestClock, EventOrClockWaitsShareOneAlarm) {
    const std::string path = clockFile();
    ASSERT_TRUE(plat::startTestClock(path, 70'000));
    struct Waiter {
        std::mutex m;
        std::condition_variable cv;
        bool ready = false;
        std::atomic<int> looks{0};
        std::atomic<int> ended{0};  // 0 still waiting, 1 with the event, 2 at the deadline
        std::thread t;
        void start(int64_t deadline) {
            t = std::thread([this, deadline] {
                std::unique_lock<std::mutex> g(m);
                ended = plat::waitForEventOrClock(cv, g, deadline, [&] { return ++looks, ready; }) ? 1 : 2;
            });
            // The second look is the wait's own, after the alarm holds it; then the lock is
            // let go only by the sleeping wait.
            while (looks.load() < 2) std::this_thread::yield();
            std::lock_guard<std::mutex> g(m);
        }
    };
    const int before = threadCount();
    constexpr int kWaits = 24;
    std::vector<std::unique_ptr<Waiter>> waits;
    // Latest first: each next one is earlier than every deadline the alarm holds.
    for (int i = 0; i < kWaits; ++i) {
        waits.push_back(std::make_unique<Waiter>());
        waits.back()->start(70'000 + 100 * (kWaits - i));
    }
    EXPECT_LE(threadCount(), before + kWaits + 1) << "one thread a wait beside the waiters";
    for (int i = kWaits - 1; i >= 0; --i) {
        plat::advanceTestClock(100);
        waits[i]->t.join();
        EXPECT_EQ(waits[i]->ended.load(), 2);
        for (int j = 0; j < i; ++j) EXPECT_EQ(waits[j]->ended.load(), 0) << "wait " << j << " ended early";
    }

    // The event and the deadline together, over and over.
    for (int round = 0; round < 200; ++round) {
        Waiter w;
        w.start(plat::clockMilliseconds() + 10);
        std::thread event([&] {
            {
                std::lock_guard<std::mutex> g(w.m);
                w.ready = true;
            }
            w.cv.notify_all();
        });
        plat::advanceTestClock(10);
        event.join();
        w.t.join();
        ASSERT_NE(w.ended.load(), 0);
    }
    ::unsetenv("NDX_TEST_CLOCK");
    ::unlink(path.c_str());
}

} // namespace
