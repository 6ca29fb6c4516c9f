// A client whose main thread runs a message loop: while it waits for a call it serves
// calls to its objects and messages sent to it, and leaves posted messages for later.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "plat/base/process.h"
#include "plat/base/time.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "test_iface.h"
#include "ndx_ui.h"

using namespace plat;
using namespace comtest;

namespace {

const std::string kServer = std::string(NDX_TEST_BIN_DIR) + "/com_test_server";

int g_sent = 0;
int g_posted = 0;

class Callback final : public AutoObject<Callback, ICallback> {
public:
    HResult Notify(const std::string& s, std::string* r) override {
        *r = s + " sent=" + std::to_string(g_sent) + " posted=" + std::to_string(g_posted);
        return S_OK;
    }
};

// The application object and the server's registration, once for the process.
bool StartUi() {
    static const bool ok = [] {
        if (!ndx::test::ensureUi()) return false;
        Process reg;
        return reg.start(kServer, {"-Regserver"}) && reg.wait(20000);
    }();
    return ok;
}

// Ends the server once the last reference went.
void AwaitServerEnd(int32_t pid) {
    int64_t end = monotonicMilliseconds() + 15000;
    while (processAlive(pid) && monotonicMilliseconds() < end) {
        LoopOptions o;
        o.timeoutMs = 20;
        runUntil([] { return false; }, o);
    }
    if (processAlive(pid)) ::kill(pid, SIGKILL);
}

TEST(MessageLoopClient, WaitServesSentMessagesAndCallsButDefersPosted) {
    g_sent = 0;
    g_posted = 0;
    ASSERT_TRUE(StartUi());

    Window w;
    CreateParams p;
    p.className = "ComLoopTest";
    p.title = "ComLoopTest";
    ASSERT_TRUE(w.create(p));
    w.onMessage(WM_USER + 1, [](WParam, LParam) -> LResult { return ++g_sent + 40; });
    w.onMessage(WM_USER + 2, [](WParam, LParam) -> LResult { ++g_posted; return 0; });

    DispatchRef obj;
    ASSERT_EQ(createInstance(kServerProgId, &obj), S_OK);
    int32_t pid = 0;
    call<&ITestObject::GetPid>(obj, &pid);

    bool task = false;
    postMainTask([&] { task = true; });
    std::string answer;
    auto cb = makeObject<Callback>();
    ASSERT_EQ(call<&ITestObject::Poke>(obj, int32_t(w.handle()), DispatchRef(cb), &answer), S_OK);
    EXPECT_EQ(answer, "sent 41 sent=1 posted=0");
    EXPECT_FALSE(task) << "a posted task ran during the call";
    EXPECT_EQ(g_posted, 0);

    // The posted ones were kept, not lost.
    LoopOptions opt;
    opt.timeoutMs = 10000;
    EXPECT_EQ(runUntil([&] { return task && g_posted == 1; }, opt), LoopResult::Done);

    obj = nullptr;
    AwaitServerEnd(pid);
}

// A window of this thread whose remote child belongs to the called server: the window the
// server's frames are painted in, and what else reached it, in order.
struct FrameHost {
    Window w;
    std::vector<std::string> seen;  // posted messages, keys and timers as they were handled
    int paintDepth = 0, deepest = 0, paints = 0;
    std::function<void()> onPaint;
    DispatchRef obj;  // the server's object
    int32_t pid = 0;

    ~FrameHost() {
        obj = nullptr;
        if (pid) AwaitServerEnd(pid);
    }
    // The window, then the server's object.
    bool open() {
        if (!create()) return false;
        if (createInstance(kServerProgId, &obj) != S_OK) return false;
        return call<&ITestObject::GetPid>(obj, &pid) == S_OK;
    }
    bool create() {
        CreateParams p;
        p.className = "ComFrameHost";
        p.title = "ComFrameHost";
        p.style = WS_POPUP | WS_VISIBLE;
        p.rect = Rect(0, 0, 160, 120);
        if (!w.create(p)) return false;
        w.onMessage(WM_USER + 2, [this](WParam, LParam) -> LResult {
            seen.push_back("posted");
            return 0;
        });
        w.onMessage(WM_KEYDOWN, [this](WParam k, LParam) -> LResult {
            seen.push_back("key " + std::string(1, char(k)));
            return 0;
        });
        w.onMessage(WM_TIMER, [this](WParam id, LParam) -> LResult {
            w.killTimer(id);
            seen.push_back("timer");
            return 0;
        });
        // The server asks how many of its frames were painted here.
        w.onMessage(WM_USER + 3, [this](WParam, LParam) -> LResult { return LResult(child().paintedFrames); });
        w.onMessage(WM_PAINT, [this](WParam, LParam) -> LResult {
            ++paints;
            deepest = std::max(deepest, ++paintDepth);
            if (auto f = std::move(onPaint)) f();
            --paintDepth;
            return 0;
        });
        return true;
    }
    Window::RemoteChildInfo child() const {
        auto kids = w.remoteChildren();
        return kids.empty() ? Window::RemoteChildInfo{} : kids.front();
    }
};

TEST(MessageLoopClient, RemoteChildFramesArePaintedWhileACallToTheirProgramWaits) {
    ASSERT_TRUE(StartUi());
    FrameHost host;
    ASSERT_TRUE(host.open());

    // Queued before the call: a task and a timer due many times over during it; the server
    // posts a message and a key.
    postMainTask([&] { host.seen.push_back("task"); });
    ASSERT_TRUE(host.w.setTimer(7, 1));
    constexpr int kFrames = 3;
    int32_t painted = 0;
    ASSERT_EQ(call<&ITestObject::ShowFrames>(host.obj, int32_t(host.w.handle()), int32_t(kFrames), VariantBool(true),
                                             &painted),
              S_OK);
    // Each frame was painted here while the call ran (the server waited for each).
    EXPECT_GE(painted, kFrames);
    EXPECT_TRUE(host.seen.empty()) << "ran during the call: " << host.seen.front();

    // Afterwards, in their order: the task, then what the server posted, then the timer,
    // once (a timer's ticks missed meanwhile are not piled up).
    LoopOptions o;
    o.timeoutMs = 20000;
    EXPECT_EQ(runUntil([&] { return host.seen.size() >= 4; }, o), LoopResult::Done);
    bool flushed = false;
    postMainTask([&] { flushed = true; });
    EXPECT_EQ(runUntil([&] { return flushed; }, o), LoopResult::Done);
    EXPECT_EQ(host.seen, (std::vector<std::string>{"task", "posted", "key K", "timer"}));
    EXPECT_EQ(host.deepest, 1);
}

TEST(MessageLoopClient, ACallFromAPaintDoesNotPaintAgainInsideIt) {
    ASSERT_TRUE(StartUi());
    FrameHost host;
    ASSERT_TRUE(host.open());

    // The window's paint calls the server, whose child's frames arrive during that call.
    bool called = false;
    host.onPaint = [&] {
        int32_t painted = 0;
        called = call<&ITestObject::ShowFrames>(host.obj, int32_t(host.w.handle()), int32_t(2), VariantBool(false),
                                                &painted) == S_OK;
    };
    host.w.invalidate();
    LoopOptions o;
    o.timeoutMs = 20000;
    ASSERT_EQ(runUntil([&] { return called; }, o), LoopResult::Done);
    EXPECT_EQ(host.deepest, 1) << "the window painted inside its own paint";
    // The frames that came meanwhile are painted after it (the child has gone since: its
    // area shows the window again).
    EXPECT_EQ(runUntil([&] { return host.paints >= 2; }, o), LoopResult::Done);
    EXPECT_EQ(host.deepest, 1);
}

} // namespace
