// A client whose main thread runs a message loop: while it waits for a call it serves
// calls to its objects and messages sent to it, and leaves posted messages for later.
#include <gtest/gtest.h>
#include <signal.h>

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

TEST(MessageLoopClient, WaitServesSentMessagesAndCallsButDefersPosted) {
    g_sent = 0;
    g_posted = 0;
    ASSERT_TRUE(ndx::test::ensureUi());
    Process reg;
    ASSERT_TRUE(reg.start(kServer, {"-Regserver"}));
    ASSERT_TRUE(reg.wait(20000));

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
    int64_t end = monotonicMilliseconds() + 15000;
    while (processAlive(pid) && monotonicMilliseconds() < end) {
        LoopOptions o;
        o.timeoutMs = 20;
        runUntil([] { return false; }, o);
    }
    if (processAlive(pid)) ::kill(pid, SIGKILL);
}

} // namespace
