// Queues, sends between threads, timers, nested loops and filters.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "plat/base/sync.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/ui.h"
#include "plat/ui/paintwait.h"
#include "ui_test_app.h"

using namespace plat;

namespace {

constexpr int kLimitMs = 20000;  // bound of every wait; the events come much sooner
constexpr int kLongerThanARoundMs = 120;  // more than one round of the queue's messages (50 ms)

// Records the user messages it gets and answers wParam * 2 + lParam.
class Recorder : public Window {
public:
    Recorder() {
        onMessageRange(WM_USER, WM_USER + 100, [this](MessageId m, WParam w, LParam l) {
            got.push_back(m);
            handlerThread = currentThreadId();
            return static_cast<LResult>(w * 2) + l;
        });
        onMessage(WM_TIMER, [this](WParam id, LParam) {
            ++fired[id];
            timerThread = currentThreadId();
            if (onTimer) onTimer(id);
            return LResult{0};
        });
    }
    bool make() {
        CreateParams p;
        p.className = "Recorder";
        return create(p);
    }
    std::vector<MessageId> got;
    std::map<uintptr_t, int> fired;
    std::function<void(uintptr_t)> onTimer;
    std::atomic<ThreadId> handlerThread{0};
    ThreadId timerThread = 0;
};

LoopOptions limit(MessageFilter f = {}) {
    LoopOptions o;
    o.filter = std::move(f);
    o.timeoutMs = kLimitMs;
    return o;
}

} // namespace

TEST(UiApp, NumbersKeepTheDecimalPoint) {
    // As Qt does with the user's locale, which may write "1,5".
    std::setlocale(LC_NUMERIC, "C.UTF-8");
    static int argc = 1;
    static char arg0[] = "plat_ui_tests";
    static char* argv[] = {arg0, nullptr};
    initUi(argc, argv);
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_EQ(strprintf("%G", 1.5), "1.5");
}

TEST(UiSend, FromWorkerThreadRunsOnWindowThread) {
    Recorder w;
    ASSERT_TRUE(w.make());
    std::atomic<bool> done{false};
    std::atomic<LResult> res{-1};
    ThreadId worker = 0;
    std::thread t([&] {
        worker = currentThreadId();
        res = sendMessage(w.handle(), WM_USER + 1, 20, 2);
        done = true;
        wakeThread(mainThreadId());
    });
    EXPECT_EQ(runUntil([&] { return done.load(); }, limit()), LoopResult::Done);
    t.join();
    EXPECT_EQ(res.load(), 42);
    EXPECT_EQ(w.handlerThread.load(), currentThreadId());
    EXPECT_NE(worker, currentThreadId());
}

TEST(UiSend, ThreadsSendingToEachOtherDoNotDeadlock) {
    Recorder w1;
    ASSERT_TRUE(w1.make());
    Event ready(true);
    std::atomic<WindowHandle> h2{0};
    std::atomic<ThreadId> tid2{0};
    std::thread t([&] {
        Window w2;
        // While the main thread waits for this answer, ask it something.
        w2.onMessage(WM_USER + 10, [&](WParam w, LParam) { return sendMessage(w1.handle(), WM_USER + 11, w, 0) + 1; });
        CreateParams p;
        p.className = "Worker";
        ASSERT_TRUE(w2.create(p));
        h2 = w2.handle();
        tid2 = currentThreadId();
        ready.set();
        EXPECT_EQ(runMessageLoop(), 9);
    });
    ASSERT_TRUE(ready.wait(kLimitMs));
    EXPECT_EQ(sendMessage(h2, WM_USER + 10, 5, 0), 11);
    EXPECT_EQ(w1.got, std::vector<MessageId>{WM_USER + 11});
    EXPECT_EQ(w1.handlerThread.load(), currentThreadId());
    EXPECT_TRUE(postThreadTask(tid2, [] { postQuitMessage(9); }));
    t.join();
    // The worker's window went with its thread's loop; the handle no longer answers.
    LResult r = 0;
    EXPECT_FALSE(sendMessageTimeout(h2, WM_USER + 10, 1, 0, &r));
}

TEST(UiSend, TimeoutLeavesTheMessageUnhandled) {
    Event gate(true), ready(true), finished(true);
    std::atomic<WindowHandle> h{0};
    std::vector<MessageId> seen;
    std::thread t([&] {
        Recorder w;
        ASSERT_TRUE(w.make());
        h = w.handle();
        ready.set();
        gate.wait(kLimitMs);  // not serving messages meanwhile
        Message m;
        while (getMessage(m, 0)) dispatchMessage(m);
        seen = w.got;
        finished.set();
    });
    ASSERT_TRUE(ready.wait(kLimitMs));
    LResult r = 0;
    SendOptions o;
    o.timeoutMs = 50;
    EXPECT_FALSE(sendMessageTimeout(h, WM_USER + 3, 1, 1, &r, o));
    gate.set();
    ASSERT_TRUE(finished.wait(kLimitMs));
    t.join();
    // The sender gave up before the thread took it: its parameters are never used.
    EXPECT_TRUE(seen.empty());
}

TEST(UiTimers, FireByIdReplaceAndKill) {
    Recorder w;
    ASSERT_TRUE(w.make());
    // A second setTimer with the same id replaces the first.
    w.setTimer(5, 60000);
    w.setTimer(5, 20);
    EXPECT_EQ(runUntil([&] { return w.fired[5] >= 1; }, limit()), LoopResult::Done);
    EXPECT_EQ(w.timerThread, currentThreadId());
    w.setTimer(7, 10);
    w.setTimer(7, 60000);
    // killTimer stops it: timer 5 kills itself when it fires first; timer 6 keeps time.
    w.fired.clear();
    w.onTimer = [&](uintptr_t id) {
        if (id == 5) {
            EXPECT_TRUE(w.killTimer(5));
        }
    };
    w.setTimer(5, 10);
    w.setTimer(6, 15);
    EXPECT_EQ(runUntil([&] { return w.fired[6] >= 6; }, limit()), LoopResult::Done);
    EXPECT_EQ(w.fired[5], 1);
    EXPECT_EQ(w.fired[7], 0);
    EXPECT_FALSE(w.killTimer(5));
    EXPECT_TRUE(w.killTimer(6));
    EXPECT_TRUE(w.killTimer(7));
}

TEST(UiTimers, WorkerThreadWithoutQt) {
    std::atomic<int> fired{0};
    LoopResult result = LoopResult::Timeout;
    ThreadId timerThread = 0, worker = 0;
    std::thread t([&] {
        worker = currentThreadId();
        Recorder w;
        ASSERT_TRUE(w.make());
        w.onTimer = [&](uintptr_t) {
            ++fired;
            timerThread = currentThreadId();
        };
        w.setTimer(1, 10);
        result = runUntil([&] { return fired >= 3; }, limit());
    });
    t.join();
    EXPECT_EQ(result, LoopResult::Done);
    EXPECT_EQ(timerThread, worker);
}

TEST(UiLoops, FilterDispatchesDropsAndDefers) {
    Recorder w;
    ASSERT_TRUE(w.make());
    w.post(WM_USER + 1);
    w.post(WM_USER + 2);
    w.post(WM_USER + 3);
    auto filter = [&](const Message& m) {
        if (m.message == WM_USER + 1) return FilterAction::Drop;
        if (m.message == WM_USER + 2) return FilterAction::Defer;
        return FilterAction::Dispatch;
    };
    EXPECT_EQ(runUntil([&] { return !w.got.empty(); }, limit(filter)), LoopResult::Done);
    EXPECT_EQ(w.got, std::vector<MessageId>{WM_USER + 3});
    // The deferred message comes after the loop; the dropped one never does.
    EXPECT_EQ(runUntil([&] { return w.got.size() >= 2; }, limit()), LoopResult::Done);
    EXPECT_EQ(w.got, (std::vector<MessageId>{WM_USER + 3, WM_USER + 2}));

    // A filter sees messages sent from other threads too; a dropped one fails its sender.
    std::atomic<int> sendOk{-1};
    std::thread t([&] {
        LResult r;
        sendOk = sendMessageTimeout(w.handle(), WM_USER + 4, 0, 0, &r) ? 1 : 0;
        wakeThread(mainThreadId());
    });
    bool sawSent = false;
    auto dropSent = [&](const Message& m) {
        if (m.sent) sawSent = true;
        return m.sent ? FilterAction::Drop : FilterAction::Dispatch;
    };
    EXPECT_EQ(runUntil([&] { return sendOk.load() >= 0; }, limit(dropSent)), LoopResult::Done);
    t.join();
    EXPECT_TRUE(sawSent);
    EXPECT_EQ(sendOk.load(), 0);
    EXPECT_EQ(w.got.size(), 2u);
}

TEST(UiLoops, PauseServesPaintsAndKeepsTheRestInOrder) {
    Recorder w;
    ASSERT_TRUE(w.make());
    std::vector<std::string> order;
    w.post(WM_USER + 1);
    postTask(w.handle(), [&] { order.push_back("task"); });
    postPaintTask(w.handle(), [&] { order.push_back("paint"); });
    w.post(WM_USER + 2);
    // A paint task from another thread during the pause runs in it too.
    std::thread t([&] { postPaintTask(w.handle(), [&] { order.push_back("paint from a thread"); }); });
    t.join();
    const int64_t start = monotonicMilliseconds();
    pauseServingPaints(30);
    EXPECT_GE(monotonicMilliseconds() - start, 30);
    EXPECT_EQ(order, (std::vector<std::string>{"paint", "paint from a thread"}));
    EXPECT_TRUE(w.got.empty());
    // The rest afterwards, as queued.
    order.push_back("after");
    EXPECT_EQ(runUntil([&] { return w.got.size() >= 2 && order.size() >= 4; }, limit()), LoopResult::Done);
    EXPECT_EQ(order, (std::vector<std::string>{"paint", "paint from a thread", "after", "task"}));
    EXPECT_EQ(w.got, (std::vector<MessageId>{WM_USER + 1, WM_USER + 2}));

    // A stream of paint tasks, each posting the next, does not hold the pause past its time.
    int streamed = 0;
    bool stop = false;
    std::function<void()> next = [&] {
        ++streamed;
        if (!stop) postPaintTask(w.handle(), next);
    };
    postPaintTask(w.handle(), next);
    pauseServingPaints(20);
    stop = true;
    EXPECT_GT(streamed, 1);
    const int streamedInPause = streamed;
    EXPECT_EQ(runUntil([&] { return streamed > streamedInPause; }, limit()), LoopResult::Done);

    // Which messages are paint messages.
    struct Case {
        MessageId id;
        WParam wParam;
        bool sent;
        bool paint;
    } cases[] = {
        {WM_PLAT_CHILD_FRAME, 5, false, true},
        {WM_PLAT_TASK, 1, false, true},   // a paint task
        {WM_PLAT_TASK, 0, false, false},  // any other task
        {WM_PAINT, 0, false, false},
        {WM_KEYDOWN, 'A', false, false},
        {WM_TIMER, 1, false, false},
        {WM_USER + 1, 0, true, false},
    };
    for (const Case& c : cases) {
        Message m;
        m.message = c.id;
        m.wParam = c.wParam;
        m.sent = c.sent;
        EXPECT_EQ(isPaintMessage(m), c.paint) << std::hex << c.id;
        EXPECT_EQ(paintOnlyFilter(true)(m), c.paint || c.sent ? FilterAction::Dispatch : FilterAction::Defer);
        EXPECT_EQ(paintOnlyFilter(false)(m), c.paint ? FilterAction::Dispatch : FilterAction::Defer);
    }
}

TEST(UiLoops, TimeoutPollAndNestedExit) {
    LoopOptions o;
    o.timeoutMs = 30;
    EXPECT_EQ(runUntil([] { return false; }, o), LoopResult::Timeout);
    // A condition changed outside the queue is seen by polling.
    std::atomic<bool> flag{false};
    std::thread t([&] { flag = true; });
    LoopOptions p = limit();
    p.pollMs = 5;
    EXPECT_EQ(runUntil([&] { return flag.load(); }, p), LoopResult::Done);
    t.join();

    // A modal loop inside a handler, ended by a later message.
    Window w;
    NestedLoop modal;
    int modalResult = 0;
    w.onMessage(WM_USER + 1, [&](WParam, LParam) {
        modalResult = modal.run(limit());
        return LResult{0};
    });
    w.onMessage(WM_USER + 2, [&](WParam, LParam) {
        modal.exit(5);
        return LResult{0};
    });
    ASSERT_TRUE(w.create({}));
    w.post(WM_USER + 1);
    w.post(WM_USER + 2);
    EXPECT_EQ(runUntil([&] { return modalResult != 0; }, limit()), LoopResult::Done);
    EXPECT_EQ(modalResult, 5);
    EXPECT_FALSE(modal.running());
}

// The queue is served in rounds with Qt's turn between them. A loop whose own check takes
// longer than a round (a device asked with a wait of its own) still moves the queue on: the
// queued task that ends the wait runs.
TEST(UiLoops, CheckLongerThanARoundStillServesTheQueue) {
    Event done(true);
    ASSERT_TRUE(postThreadTask(currentThreadId(), [&] { done.set(); }));
    EXPECT_EQ(runUntil([&] { return done.wait(kLongerThanARoundMs); }, limit()), LoopResult::Done);
}

// A loop with a time and no filter serves what is queued (and what that posts in turn)
// before it ends, even when a handler runs longer than a round and the time is up between
// two rounds.
TEST(UiLoops, TimedLoopServesTheQueueAcrossRounds) {
    std::vector<int> ran;
    const ThreadId me = currentThreadId();
    ASSERT_TRUE(postThreadTask(me, [&] {
        Event never(true);
        never.wait(kLongerThanARoundMs);  // a handler busy for longer than a round
        ran.push_back(1);
    }));
    ASSERT_TRUE(postThreadTask(me, [&] {
        ran.push_back(2);
        postThreadTask(me, [&] { ran.push_back(3); });
    }));
    LoopOptions o;
    o.timeoutMs = 0;
    EXPECT_EQ(runUntil(nullptr, o), LoopResult::Timeout);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// A wait with a filter and a time serves what was queued when it began, even when the thread
// got no processor for the whole time (here: the wait's own check takes longer); messages the
// filter keeps back stay queued in their order.
TEST(UiLoops, TimedFilteredWaitServesWhatWasQueuedWhenItBegan) {
    Recorder w;
    ASSERT_TRUE(w.make());
    std::vector<std::string> order;
    w.post(WM_USER + 1);
    postPaintTask(w.handle(), [&] { order.push_back("paint"); });
    LoopOptions o;
    o.filter = paintOnlyFilter(false);
    o.timeoutMs = 30;
    EXPECT_EQ(runUntil(
                  [&] {
                      Event stalled(true);
                      stalled.wait(2 * o.timeoutMs);
                      return false;
                  },
                  o),
              LoopResult::Timeout);
    EXPECT_EQ(order, std::vector<std::string>{"paint"});
    EXPECT_TRUE(w.got.empty());
    EXPECT_EQ(runUntil([&] { return !w.got.empty(); }, limit()), LoopResult::Done);
    EXPECT_EQ(w.got, std::vector<MessageId>{WM_USER + 1});
}

TEST(UiLoops, QuitEndsNestedAndMainLoop) {
    Window w;
    LoopResult inner = LoopResult::Done;
    w.onMessage(WM_USER + 1, [&](WParam, LParam) {
        inner = runUntil([] { return false; }, limit());
        return LResult{0};
    });
    ASSERT_TRUE(w.create({}));
    w.post(WM_USER + 1);
    postTask(w.handle(), [] { postQuitMessage(7); });
    EXPECT_EQ(runMessageLoop(), 7);
    EXPECT_EQ(inner, LoopResult::Quit);
}

TEST(UiQueue, PurgeRangesAndPeek) {
    Recorder w;
    ASSERT_TRUE(w.make());
    for (MessageId m : {WM_KEYDOWN, WM_CHAR, WM_USER + 9, WM_MOUSEMOVE, WM_XBUTTONDBLCLK, WM_SYSKEYUP})
        w.post(m, 1, 2);
    EXPECT_EQ(purgeMessages(WM_KEYFIRST, WM_KEYLAST), 3);
    EXPECT_EQ(purgeMessages(WM_MOUSEFIRST, WM_MOUSELAST), 2);
    Message m;
    ASSERT_TRUE(peekMessage(m, w.handle(), 0, 0, false));
    EXPECT_EQ(m.message, WM_USER + 9);
    EXPECT_EQ(m.window, w.handle());
    ASSERT_TRUE(peekMessage(m));
    EXPECT_EQ(dispatchMessage(m), 2 * 1 + 2);
    EXPECT_FALSE(peekMessage(m));
    EXPECT_EQ(w.got, std::vector<MessageId>{WM_USER + 9});
}

TEST(UiQueue, ThreadMessagesAndHook) {
    // A worker with its own loop, as the learning thread of an IR plug-in has.
    Event ready(true);
    std::atomic<ThreadId> tid{0};
    std::vector<std::pair<MessageId, WParam>> got;
    WParam quitCode = 0;
    std::thread t([&] {
        ensureMessageQueue();
        tid = currentThreadId();
        ready.set();
        Message m;
        while (getMessage(m)) got.emplace_back(m.message, m.wParam);
        quitCode = m.wParam;
    });
    ASSERT_TRUE(ready.wait(kLimitMs));
    EXPECT_TRUE(postThreadMessage(tid, WM_USER + 7, 1, 2));
    EXPECT_TRUE(postThreadMessage(tid, WM_INPUT, 3, 4));
    EXPECT_TRUE(postThreadMessage(tid, WM_QUIT, 12, 0));
    t.join();
    EXPECT_EQ(got, (std::vector<std::pair<MessageId, WParam>>{{WM_USER + 7, 1}, {WM_INPUT, 3}}));
    EXPECT_EQ(quitCode, 12u);
    EXPECT_FALSE(postThreadMessage(tid, WM_USER, 0, 0));  // the thread and its queue are gone

    // The thread's hook sees thread messages and may take window messages first.
    Recorder w;
    ASSERT_TRUE(w.make());
    std::vector<MessageId> hooked;
    setMessageHook([&](Message& m) {
        hooked.push_back(m.message);
        return m.message == WM_USER + 20;
    });
    postThreadMessage(currentThreadId(), WM_USER + 30, 0, 0);
    w.post(WM_USER + 20);
    w.post(WM_USER + 21);
    EXPECT_EQ(runUntil([&] { return !w.got.empty(); }, limit()), LoopResult::Done);
    setMessageHook({});
    EXPECT_EQ(hooked, (std::vector<MessageId>{WM_USER + 30, WM_USER + 20, WM_USER + 21}));
    EXPECT_EQ(w.got, std::vector<MessageId>{WM_USER + 21});
}

TEST(UiTasks, PostAndInvokeAcrossThreads) {
    std::atomic<ThreadId> ranOn{0};
    std::atomic<bool> invoked{false};
    std::thread t([&] {
        int value = 0;
        EXPECT_TRUE(invokeOnMain([&] {
            value = 5;
            ranOn = currentThreadId();
        }));
        EXPECT_EQ(value, 5);
        invoked = true;
        postMainTask([] { wakeThread(mainThreadId()); });
    });
    EXPECT_EQ(runUntil([&] { return invoked.load(); }, limit()), LoopResult::Done);
    t.join();
    EXPECT_EQ(ranOn.load(), currentThreadId());
    // A task for a window that goes away is dropped with it.
    auto w = std::make_unique<Window>();
    ASSERT_TRUE(w->create({}));
    bool ran = false;
    EXPECT_TRUE(postTask(w->handle(), [&] { ran = true; }));
    const WindowHandle h = w->handle();
    w.reset();
    EXPECT_FALSE(isWindow(h));
    EXPECT_FALSE(postTask(h, [] {}));
    LoopOptions o;
    o.timeoutMs = 20;
    runUntil([] { return false; }, o);
    EXPECT_FALSE(ran);
}
