// Clients and a local server in separate processes: start on demand through the registry,
// the running object table, every kind of value, out parameters, returned objects,
// callbacks, the server's end, a killed server, two clients at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/sync.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "test_iface.h"

using namespace plat;
using namespace comtest;

namespace {

// Started by path just to register itself; the tests then reach it through its ProgID or class id.
const std::string kServer = std::string(NDX_TEST_BIN_DIR) + "/com_test_server";
// Takes the name of an event. The tests expect it to print "OK " and the server's process id on
// one line, then to keep its references until the event is set.
const std::string kClient = std::string(NDX_TEST_BIN_DIR) + "/com_test_client";

// An object of the client's process for the server to call. It records the thread it was called on
// and, when given a server, calls back into it before answering.
class Callback final : public AutoObject<Callback, ICallback> {
public:
    HResult Notify(const std::string& s, std::string* r) override {
        thread = std::this_thread::get_id();
        // Re-entry: call the server back while it waits for this answer.
        if (server) {
            int32_t sum = 0;
            // The result is not checked here: a failed call would show in the answer as a sum
            // other than 3.
            call<&ITestObject::Add>(server, 1, 2, &sum);
            *r = "callback " + s + " " + std::to_string(sum);
        } else {
            *r = "callback " + s;
        }
        return S_OK;
    }
    std::thread::id thread;
    // May stay null for a callback without re-entry. While set it is a reference that keeps the
    // server running.
    DispatchRef server;
};

// Waits (bounded) for a process that is not our child to end.
bool waitGone(int pid, int timeoutMs = 15000) {
    // Pumps calls between looks instead of sleeping, so that calls to this thread's objects are
    // still served while it waits. Returns false when the time is up.
    int64_t end = monotonicMilliseconds() + timeoutMs;
    while (processAlive(pid)) {
        if (monotonicMilliseconds() > end) return false;
        pumpCalls(20);
    }
    return true;
}

// Registers the server once for the suite, since every creation by ProgID depends on it. Each test
// notes the server processes it caused, and those still alive are killed afterwards: a leftover
// server would still be the running object when the next test expects none.
class LocalServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Process reg;
        ASSERT_TRUE(reg.start(kServer, {"-Regserver"}));
        ASSERT_TRUE(reg.wait(20000));
        ASSERT_EQ(reg.exitCode(), 0);
    }
    void TearDown() override {
        // Leave no server behind for the next test.
        for (int pid : pids_)
            if (processAlive(pid)) ::kill(pid, SIGKILL);
        // A second pass, so that all servers have their signal before the first wait. The same
        // process may be listed more than once.
        for (int pid : pids_) waitGone(pid);
    }
    // Makes an object of the many-use class and notes its server for TearDown. A failure is
    // recorded but does not stop the test, so callers must check the result for null.
    DispatchRef create() {
        DispatchRef obj;
        HResult hr = createInstance(kServerProgId, &obj);
        EXPECT_EQ(hresultName(hr), "S_OK");
        if (obj) pids_.push_back(serverPid(obj));
        return obj;
    }
    // Asks the object itself, so equal numbers prove that two references are served by one
    // process.
    static int serverPid(const DispatchRef& obj) {
        int32_t pid = 0;
        call<&ITestObject::GetPid>(obj, &pid);
        return pid;
    }
    // Filled by create(); a test that gets its server another way must add the process itself.
    std::vector<int> pids_;
};

TEST_F(LocalServer, StartsOnDemandAndServesOnItsMainThread) {
    DispatchRef active;
    // Nothing runs before the first creation, which holds only because earlier tests left no
    // server behind.
    EXPECT_EQ(getActiveObject(kServerProgId, &active), MK_E_UNAVAILABLE);
    DispatchRef obj = create();
    ASSERT_TRUE(obj);
    EXPECT_TRUE(isRemoteObject(obj.get()));
    int pid = serverPid(obj);
    EXPECT_NE(pid, currentProcessId());
    VariantBool onMain;
    EXPECT_EQ(call<&ITestObject::OnMainThread>(obj, &onMain), S_OK);
    EXPECT_TRUE(bool(onMain));

    // The running object of the same program; a second creation reaches the same program.
    ASSERT_EQ(getActiveObject(kServerProgId, &active), S_OK);
    EXPECT_EQ(serverPid(active), pid);
    // The same program, but not the same object pointer.
    EXPECT_NE(active.get(), obj.get());
    DispatchRef again;
    // By class id this time, where create() goes through the ProgID.
    ASSERT_EQ(createInstance(kServerClsid, &again), S_OK);
    EXPECT_EQ(serverPid(again), pid);
}

TEST_F(LocalServer, EveryKindOfValueTravels) {
    DispatchRef obj = create();
    ASSERT_TRUE(obj);
    resetTimeZone();
    // Numbers lie near the ends of their types, so a lost sign or a narrower width would change
    // them. The string with a zero byte is given its length, 8, because a plain literal would end
    // after "with". Nested and empty arrays are included as well.
    const Variant values[] = {
        Variant(),
        Variant::null(),
        Variant(true),
        Variant(false),
        Variant(int8_t(-8)),
        Variant(uint8_t(200)),
        Variant(int16_t(-30000)),
        Variant(uint16_t(60000)),
        Variant(int32_t(-2000000000)),
        Variant(uint32_t(4000000000u)),
        Variant(int64_t(-9000000000000000000)),
        Variant(uint64_t(18000000000000000000ull)),
        Variant(1.25f),
        Variant(-1e300),
        Variant(OleDate{45356.604166666664}),
        Variant("Ünïcode ✓ text"),
        Variant(std::string("with\0nul", 8)),
        Variant::error(E_INVALIDARG),
        Variant::bytes({0, 1, 255}, true),
        Variant(std::vector<uint8_t>{7, 8, 9}),
        Variant(std::vector<Variant>{Variant(1), Variant("two"), Variant(std::vector<Variant>{Variant(3.0)})}),
        Variant(std::vector<uint8_t>{}),
    };
    for (const Variant& v : values) {
        Variant back;
        EXPECT_EQ(call<&ITestObject::Echo>(obj, v, &back), S_OK);
        EXPECT_TRUE(back == v) << v.debugString() << " came back as " << back.debugString();
    }
    // Nesting deeper than the wire carries is cut, and the call still goes through.
    Variant deep = Variant(1);
    // Wraps the number 1 in 40 arrays. Since the inner levels may be cut, only the outermost is
    // checked below.
    for (int i = 0; i < 40; ++i) deep = Variant(std::vector<Variant>{deep});
    Variant back;
    EXPECT_EQ(hresultName(call<&ITestObject::Echo>(obj, deep, &back)), "S_OK");
    EXPECT_TRUE(back.isArray());
    // Typed parameters of every width convert on the way in.
    std::string text;
    ASSERT_EQ(call<&ITestObject::Typed>(obj, true, -5, 250, -300, 65000, 4000000000u,
                                        uint64_t(1) << 63, 0.5f, OleDate{2.5}, VARIANT_TRUE, &text),
              S_OK);
    // The boolean parameter prints as 1, the VARIANT_TRUE one as -1. 250, 65000, 4000000000 and 2
    // to the power 63 would come out negative if they were read as signed numbers of the same
    // width.
    EXPECT_EQ(text, "1 -5 250 -300 65000 4000000000 9223372036854775808 0.5 2.5 -1");
}

// A class object for single use serves one creation; the next one starts a new program.
TEST_F(LocalServer, SingleUseClassStartsAProgramPerCreation) {
    DispatchRef first, second;
    ASSERT_EQ(createInstance(kSingleProgId, &first), S_OK);
    ASSERT_EQ(createInstance(kSingleProgId, &second), S_OK);
    int a = serverPid(first), b = serverPid(second);
    // These objects did not come from create(), so their processes are noted by hand.
    pids_.push_back(a);
    pids_.push_back(b);
    EXPECT_NE(a, b);
    // The many-use class of either program is still there.
    DispatchRef multi = create();
    int c = serverPid(multi);
    // Which of the two answers is not fixed, so either is accepted.
    EXPECT_TRUE(c == a || c == b);
}

TEST_F(LocalServer, OutParametersAndResults) {
    DispatchRef obj = create();
    ASSERT_TRUE(obj);
    int64_t e = 0, l = 0, c = 0, s = 0;
    // Four different values, so that swapped parameters would show. The second needs 41 bits and
    // the last is the lowest 64-bit number, which a 32-bit path could not carry.
    ASSERT_EQ(call<&ITestObject::GetTimeshiftPosition>(obj, &e, &l, &c, &s), S_OK);
    EXPECT_EQ(e, -5);
    EXPECT_EQ(l, int64_t(1) << 40);
    EXPECT_EQ(c, 123456789012345);
    EXPECT_EQ(s, INT64_MIN);

    // The byte-array block as the result of a call with one argument fewer.
    Variant modes;
    // No argument is passed for the out parameter; its value comes back as the result.
    ASSERT_EQ(obj->invoke(4, InvokeKind::Method, {}, &modes), S_OK);
    EXPECT_EQ(modes.type(), VT_ARRAY | VT_I1);
    // The element type is signed, but rawBytes hands the bytes out unsigned, so the last one is
    // compared as 0xFF.
    EXPECT_EQ(modes.rawBytes(), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 0xFF}));

    std::string a = "left", b = "right";
    // Both strings travel in and out: each variable must hold the other's text afterwards.
    ASSERT_EQ(call<&ITestObject::Swap>(obj, a, b), S_OK);
    EXPECT_EQ(a, "right");
    EXPECT_EQ(b, "left");

    // The shell's wrapper form: a 16-bit result, arguments by their types.
    int16_t r16 = 0;
    EXPECT_EQ(invokeHelper(obj.get(), 14, InvokeKind::Method, &r16, int32_t(21)), S_OK);
    EXPECT_EQ(r16, 42);

    // Properties and binding by name.
    EXPECT_EQ(invokeHelper<Variant>(obj.get(), 13, InvokeKind::PropertyPut, nullptr, "renamed"), S_OK);
    std::string name;
    // Names are matched without case: NAME and add both find their members.
    EXPECT_EQ(invokeByName(obj.get(), "NAME", InvokeKind::PropertyGet, &name), S_OK);
    EXPECT_EQ(name, "renamed");
    int32_t sum = 0;
    // The text "6" is converted to a number on the way: 5 + 6 = 11.
    EXPECT_EQ(invokeByName(obj.get(), "add", InvokeKind::Method, &sum, 5, "6"), S_OK);
    EXPECT_EQ(sum, 11);
    EXPECT_EQ(invokeByName(obj.get(), "Nope", InvokeKind::Method, &sum), DISP_E_UNKNOWNNAME);

    // Failures keep their status and description.
    takeErrorInfo();
    EXPECT_EQ(call<&ITestObject::Fail>(obj, E_INVALIDARG, "bad tuner"), E_INVALIDARG);
    EXPECT_EQ(takeErrorInfo(), "bad tuner");
    EXPECT_EQ(obj->invoke(99, InvokeKind::Method, {}, nullptr), DISP_E_MEMBERNOTFOUND);
    std::vector<Variant> wrong{Variant("x"), Variant(1)};
    // Unlike "6" above, "x" cannot be converted, so the call is refused instead of running with a
    // zero.
    EXPECT_EQ(obj->invoke(2, InvokeKind::Method, wrong, nullptr), DISP_E_TYPEMISMATCH);
}

TEST_F(LocalServer, ReturnedObjectsAndCallbacks) {
    DispatchRef obj = create();
    ASSERT_TRUE(obj);
    DispatchRef child;
    ASSERT_EQ(call<&ITestObject::GetChild>(obj, 7, &child), S_OK);
    ASSERT_TRUE(child);
    EXPECT_TRUE(isRemoteObject(child.get()));
    int32_t v = 0;
    EXPECT_EQ(call<&ITestChild::get_Value>(child, &v), S_OK);
    EXPECT_EQ(v, 7);
    // The value lives in the server: a later call on the same child must see the 8.
    EXPECT_EQ(call<&ITestChild::put_Value>(child, 8), S_OK);
    std::string text;
    EXPECT_EQ(call<&ITestChild::Describe>(child, &text), S_OK);
    EXPECT_EQ(text, "child 8");
    // The object goes back to its program as itself.
    Variant back;
    ASSERT_EQ(call<&ITestObject::Echo>(obj, Variant(child), &back), S_OK);
    // The pointer itself is compared: this side must find its existing proxy for the child again,
    // not make a second one.
    EXPECT_EQ(back.toObject().get(), child.get());

    // The server calls an object of ours during its call; ours calls the server again.
    auto cb = makeObject<Callback>();
    cb->server = obj;
    std::string answer;
    ASSERT_EQ(call<&ITestObject::CallBack>(obj, DispatchRef(cb), std::string("ping"), &answer), S_OK);
    // The server appends "!" to ping before it calls Notify, which adds the prefix and the sum 1 +
    // 2 from its own call to the server.
    EXPECT_EQ(answer, "callback ping! 3");
    // The callback has to run on the waiting thread, because the server reference it uses belongs
    // to that thread.
    EXPECT_EQ(cb->thread, std::this_thread::get_id());
    // Our object given out and back again is our object, not a proxy of a proxy.
    ASSERT_EQ(call<&ITestObject::Echo>(obj, Variant(DispatchRef(cb)), &back), S_OK);
    EXPECT_EQ(back.toObject().get(), cb.get());
    // Both references held on this side go first: the callback's own to the server, then the one
    // to the callback in back. Otherwise the count below could not fall to 1.
    cb->server = nullptr;
    back = Variant();
    // The server let go of its references to our callback.
    for (int i = 0; i < 50 && cb->refCount() > 1; ++i) pumpCalls(20);
    // The server's releases arrive while calls are pumped, for up to 50 rounds of 20 ms, about one
    // second. The one reference left is cb itself.
    EXPECT_EQ(cb->refCount(), 1u);
}

TEST_F(LocalServer, ServerStartedOnDemandEndsWithItsLastReference) {
    DispatchRef obj = create();
    ASSERT_TRUE(obj);
    int pid = serverPid(obj);
    DispatchRef child;
    ASSERT_EQ(call<&ITestObject::GetChild>(obj, 1, &child), S_OK);
    DispatchRef active;
    ASSERT_EQ(getActiveObject(kServerProgId, &active), S_OK);
    // Of the three references, only the child's remains, and it alone must keep the program alive.
    obj = nullptr;
    active = nullptr;
    int32_t v = 0;
    EXPECT_EQ(call<&ITestChild::get_Value>(child, &v), S_OK) << "still referenced";
    EXPECT_TRUE(processAlive(pid));
    // The last reference. From here the server has to end by itself, and its entry as the running
    // object must go with it.
    child = nullptr;
    EXPECT_TRUE(waitGone(pid));
    EXPECT_EQ(getActiveObject(kServerProgId, &active), MK_E_UNAVAILABLE);
}

TEST_F(LocalServer, KilledServerFailsCallsAndIsStartedAgain) {
    DispatchRef obj = create();
    ASSERT_TRUE(obj);
    int pid = serverPid(obj);
    // Killed outright, the server cannot withdraw its entry as the running object, so the lookup
    // below must recognise that the entry is dead.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(waitGone(pid));
    int32_t sum = 0;
    HResult hr = call<&ITestObject::Add>(obj, 1, 2, &sum);
    // Which status comes first depends on whether the loss was noticed before this call or during
    // it. From the second call on it is always the disconnected one.
    EXPECT_TRUE(hr == RPC_E_SERVER_DIED || hr == RPC_E_DISCONNECTED) << hresultName(hr);
    EXPECT_EQ(call<&ITestObject::Add>(obj, 1, 2, &sum), RPC_E_DISCONNECTED);

    DispatchRef active;
    EXPECT_EQ(getActiveObject(kServerProgId, &active), MK_E_UNAVAILABLE) << "stale entry";
    DispatchRef fresh = create();
    ASSERT_TRUE(fresh);
    // The old reference stays dead; a new creation is what starts a new program.
    EXPECT_NE(serverPid(fresh), pid);
    EXPECT_EQ(call<&ITestObject::Add>(fresh, 1, 2, &sum), S_OK);
    EXPECT_EQ(sum, 3);
}

TEST_F(LocalServer, TwoClientsAtOnceShareOneServer) {
    ProcessOptions opt;
    opt.captureStdout = true;
    // Process id and clock make the name unique, so that test runs at the same time do not release
    // each other's clients.
    std::string name = "comtest-clients-" + std::to_string(currentProcessId()) + "-" +
                       std::to_string(monotonicMilliseconds());
    NamedEvent done(name, true);
    Process a, b;
    ASSERT_TRUE(a.start(kClient, {name}, opt));
    ASSERT_TRUE(b.start(kClient, {name}, opt));
    std::string outA, outB;
    bool eofA = false, eofB = false;
    int64_t end = monotonicMilliseconds() + 60000;
    auto line = [](const std::string& s) { return s.find('\n') != std::string::npos; };
    // Reads both outputs in turn, 50 ms each, so that a slow client does not block the other. Ends
    // when each has printed a line or closed its output, or after 60 seconds.
    while ((!(line(outA) || eofA) || !(line(outB) || eofB)) && monotonicMilliseconds() < end) {
        if (!eofA && !line(outA)) outA += a.readStdout(50, &eofA);
        if (!eofB && !line(outB)) outB += b.readStdout(50, &eofB);
    }
    // Set only after the loop, so both clients hold their references at the same time; one that
    // had already ended could have let its server go before the other started.
    done.set();
    ASSERT_TRUE(a.wait(20000));
    ASSERT_TRUE(b.wait(20000));
    EXPECT_EQ(a.exitCode(), 0) << outA;
    EXPECT_EQ(b.exitCode(), 0) << outB;
    ASSERT_EQ(outA.rfind("OK ", 0), 0u) << outA;
    // The number follows the three characters of "OK ".
    int pidA = int(leadingInt(outA.substr(3)));
    int pidB = int(leadingInt(outB.substr(3)));
    pids_.push_back(pidA);
    EXPECT_EQ(pidA, pidB);
    EXPECT_TRUE(waitGone(pidA)) << "the server ends when both clients are gone";
}

// The references of a client that dies are dropped with its connection.
TEST_F(LocalServer, KilledClientDoesNotKeepTheServer) {
    ProcessOptions opt;
    opt.captureStdout = true;
    std::string name = "comtest-killed-" + std::to_string(currentProcessId()) + "-" +
                       std::to_string(monotonicMilliseconds());
    // Not set at all, so the client still holds its references when it is killed.
    NamedEvent never(name, true);
    Process client;
    ASSERT_TRUE(client.start(kClient, {name}, opt));
    std::string out;
    bool eof = false;
    int64_t end = monotonicMilliseconds() + 30000;
    while (out.find('\n') == std::string::npos && !eof && monotonicMilliseconds() < end)
        out += client.readStdout(50, &eof);
    // The line proves that the client had reached a server; killing it sooner would test nothing.
    ASSERT_EQ(out.rfind("OK ", 0), 0u) << out;
    int server = int(leadingInt(out.substr(3)));
    pids_.push_back(server);
    ::kill(client.pid(), SIGKILL);
    ASSERT_TRUE(client.wait(10000));
    // The server is not signalled here; it has to end because its last client is gone.
    EXPECT_TRUE(waitGone(server));
}

TEST_F(LocalServer, SlowCallGivesUpAndTheConnectionStaysUsable) {
    DispatchRef obj = create();
    ASSERT_TRUE(obj);
    std::string name = "comtest-hang-" + std::to_string(currentProcessId()) + "-" +
                       std::to_string(monotonicMilliseconds());
    // Hang keeps the server busy until the event of this name is set.
    NamedEvent release(name, true);
    release.reset();
    setCallTimeout(300);
    // Does not stop the test on failure, so the limit below is put back and the server released in
    // either case.
    EXPECT_EQ(call<&ITestObject::Hang>(obj, name), RPC_E_TIMEOUT);
    setCallTimeout(kDefaultCallTimeoutMs);
    // Lets the server out of Hang so that it can take the next call.
    release.set();
    int32_t sum = 0;
    // The late answer to Hang may still arrive on this connection; it must not be taken for the
    // answer to Add.
    EXPECT_EQ(call<&ITestObject::Add>(obj, 2, 2, &sum), S_OK);
    EXPECT_EQ(sum, 4);
}

TEST_F(LocalServer, OneCallGetsALongerLimit) {
    DispatchRef obj = create();
    ASSERT_TRUE(obj);
    std::string name = "comtest-long-" + std::to_string(currentProcessId()) + "-" +
                       std::to_string(monotonicMilliseconds());
    NamedEvent release(name, true);
    release.reset();
    // Shorter than the 600 ms before the release, so Hang can only succeed if the scope's longer
    // limit applies.
    setCallTimeout(200);
    std::thread releaser([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        release.set();
    });
    HResult hr;
    {
        CallTimeoutScope longer(20000);
        EXPECT_EQ(callTimeout(), 20000);
        hr = call<&ITestObject::Hang>(obj, name);
    }
    // The thread uses release by reference and must end before it goes out of scope.
    releaser.join();
    // The end of the scope brought back the earlier limit.
    EXPECT_EQ(callTimeout(), 200);
    {
        CallTimeoutScope shorter(50);  // a shorter wish leaves the limit as it is
        EXPECT_EQ(callTimeout(), 200);
    }
    setCallTimeout(kDefaultCallTimeoutMs);
    EXPECT_EQ(hresultName(hr), "S_OK");
}

TEST_F(LocalServer, CallsWithoutATimeLimitWaitForTheirAnswer) {
    DispatchRef obj = create();
    ASSERT_TRUE(obj);
    // -1 stands for no limit. It is set back before the results are checked.
    setCallTimeout(-1);
    int32_t sum = 0;
    HResult hr = call<&ITestObject::Add>(obj, 20, 22, &sum);
    auto cb = makeObject<Callback>();
    std::string answer;
    // A wait without a limit must still serve calls that come in. This callback has no server to
    // call, so its answer carries no sum.
    HResult hrBack = call<&ITestObject::CallBack>(obj, DispatchRef(cb), std::string("x"), &answer);
    setCallTimeout(kDefaultCallTimeoutMs);
    EXPECT_EQ(hresultName(hr), "S_OK");
    EXPECT_EQ(sum, 42);
    EXPECT_EQ(hresultName(hrBack), "S_OK");
    EXPECT_EQ(answer, "callback x!");
}

TEST_F(LocalServer, ProxiesBelongToTheirThread) {
    DispatchRef obj = create();
    ASSERT_TRUE(obj);
    HResult other = S_OK;
    std::thread t([&] {
        int32_t sum = 0;
        // Uses the other thread's proxy on purpose; the call must be refused, not sent.
        other = call<&ITestObject::Add>(obj, 1, 1, &sum);
        // A thread of its own reaches the server through its own connection.
        DispatchRef mine;
        if (succeeded(getActiveObject(kServerProgId, &mine))) {
            // Any failure here overwrites the status, so the one variable reports both halves: it
            // keeps the wrong-thread status only if the thread's own connection worked.
            if (failed(call<&ITestObject::Add>(mine, 1, 1, &sum)) || sum != 2) other = E_FAIL;
        } else {
            other = E_FAIL;
        }
    });
    t.join();
    EXPECT_EQ(other, RPC_E_WRONG_THREAD);
}

} // namespace
