// A local server for the automation tests: registers itself with -Regserver, serves
// NdxTest.Server (class object and running object), ends with its last client when
// started with -Embedding.
#include <iterator>
#include <thread>

#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/sync.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"
#include "plat/ui/paintwait.h"
#include "plat/ui/window.h"
#include "test_iface.h"

using namespace comtest;
using plat::HResult;

namespace {

class TestChild final : public plat::AutoObject<TestChild, ITestChild> {
public:
    // The value lives in the object, so a put_Value shows in later calls on the same child:
    // GetChild(7) describes itself as "child 7", and as "child 9" after put_Value(9).
    explicit TestChild(int32_t v) : value_(v) {}
    HResult get_Value(int32_t* p) override { *p = value_; return plat::S_OK; }
    HResult put_Value(int32_t v) override { value_ = v; return plat::S_OK; }
    HResult Describe(std::string* p) override { *p = "child " + std::to_string(value_); return plat::S_OK; }

private:
    int32_t value_;
};

// Written once at the top of main, before a class object is registered, so OnMainThread can read
// it without a lock.
std::thread::id g_mainThread;

class TestObject final : public plat::AutoObject<TestObject, ITestObject> {
public:
    HResult Echo(const Variant& v, Variant* r) override { *r = v; return plat::S_OK; }
    HResult Add(int32_t a, int32_t b, int32_t* r) override { *r = a + b; return plat::S_OK; }
    // The four answers differ in sign and size, so mixed-up outputs or lost high bits show: 1 <<
    // 40 is 1099511627776, whose low 32 bits are all zero.
    HResult GetTimeshiftPosition(int64_t* e, int64_t* l, int64_t* c, int64_t* s) override {
        *e = -5;
        *l = int64_t(1) << 40;
        *c = 123456789012345;
        *s = INT64_MIN;
        return plat::S_OK;
    }
    HResult GetDeinterlaceModes(Variant* r) override {
        *r = Variant::bytes({1, 0, 0, 0, 2, 0, 0, 0, 0xFF}, true);
        return plat::S_OK;
    }
    HResult Swap(std::string& a, std::string& b) override { std::swap(a, b); return plat::S_OK; }
    HResult GetChild(int32_t v, DispatchRef* r) override {
        *r = plat::makeObject<TestChild>(v);
        return plat::S_OK;
    }
    // The client is called back while its own call is still open. "hi" goes out as "hi!", and a
    // failure of Notify becomes the result of this call.
    HResult CallBack(DispatchRef cb, const std::string& text, std::string* r) override {
        return plat::call<&ICallback::Notify>(cb, text + "!", r);
    }
    HResult GetPid(int32_t* r) override { *r = plat::currentProcessId(); return plat::S_OK; }
    HResult OnMainThread(VariantBool* r) override {
        *r = std::this_thread::get_id() == g_mainThread;
        return plat::S_OK;
    }
    // Keeps the calling thread busy until the event is set or 30 seconds have passed; the answer
    // is S_OK in both cases.
    HResult Hang(const std::string& name) override {
        plat::NamedEvent ev(name, true);
        ev.wait(30000);
        return plat::S_OK;
    }
    // The text is set before the return, so that it belongs to the failure code handed back. The
    // code is returned unchanged, whatever it is.
    HResult Fail(int32_t hr, const std::string& text) override {
        plat::setErrorInfo(text);
        return hr;
    }
    // The small integers are promoted to int and print as numbers, not characters: c = 65 gives
    // "65". The cast of ull makes its type match %llu on platforms where uint64_t is unsigned
    // long.
    HResult Typed(bool b, int8_t c, uint8_t uc, int16_t s, uint16_t us, uint32_t ul, uint64_t ull,
                  float f, OleDate d, VariantBool vb, std::string* r) override {
        *r = plat::strprintf("%d %d %u %d %u %u %llu %g %g %d", b, c, uc, s, us, ul,
                             static_cast<unsigned long long>(ull), double(f), d.value, vb.value);
        return plat::S_OK;
    }
    HResult get_Name(std::string* r) override { *r = name_; return plat::S_OK; }
    HResult put_Name(const std::string& s) override { name_ = s; return plat::S_OK; }
    // The doubled value has to fit 16 bits, so n must lie between -16384 and 16383.
    HResult GetShort(int32_t n, int16_t* r) override { *r = int16_t(n * 2); return plat::S_OK; }
    HResult Poke(int32_t hWnd, DispatchRef cb, std::string* r) override {
        plat::postMessage(hWnd, plat::WM_USER + 2, 0, 0);
        // The send waits for the window's answer, while the post before it returns at once. An
        // answer of 7 reaches the callback as "sent 7".
        plat::LResult sent = plat::sendMessage(hWnd, plat::WM_USER + 1, 0, 0);
        std::string text;
        HResult hr = plat::call<&ICallback::Notify>(cb, "sent " + std::to_string(sent), &text);
        *r = text;
        return hr;
    }

    HResult ShowFrames(int32_t hWnd, int32_t frames, VariantBool wait, int32_t* r) override {
        plat::postMessage(hWnd, plat::WM_USER + 2, 0, 0);
        plat::postMessage(hWnd, plat::WM_KEYDOWN, 'K', 1);
        // Declared before child because the paint handler holds a reference to it: locals go in
        // reverse order, so the window is gone first.
        size_t shown = 0;
        plat::Window child;
        plat::CreateParams p;
        p.className = "ComFrameChild";
        p.style = plat::WS_CHILD | plat::WS_VISIBLE;
        p.parent = hWnd;
        p.rect = plat::Rect(kFrameRect[0], kFrameRect[1], kFrameRect[2], kFrameRect[3]);
        if (!child.create(p)) return plat::E_FAIL;
        child.onMessage(plat::WM_PAINT, [&](plat::WParam, plat::LParam) -> plat::LResult {
            if (plat::Canvas* c = child.paintCanvas()) {
                // The index wraps, so the fifth picture has the first colour again. The shifts
                // split 0x00RRGGBB: 0xC03020 becomes red 0xC0, green 0x30, blue 0x20.
                const uint32_t v = kFrameColours[shown % std::size(kFrameColours)];
                c->fillRect(child.clientRect(), plat::rgb(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)));
            }
            return 0;
        });
        *r = 0;
        for (int32_t k = 0; k < frames; ++k) {
            // Set before the invalidate, as the handler reads it when the paint runs later. Both
            // run on this thread, so no lock is needed.
            shown = size_t(k);
            child.invalidate();
            // The frame is made and published by paint tasks of this thread: they run in the
            // pause while the rest of the queue waits.
            const int64_t end = plat::monotonicMilliseconds() + 20000;
            do {
                // Without wait the body runs once per picture, a pause of 20 ms, and the result
                // stays 0. With wait, picture k counts as painted once the window's answer exceeds
                // k, so the first needs at least 1. Each picture has its own limit of 20 seconds;
                // after that the loop goes on to the next.
                plat::pauseServingPaints(wait ? 2 : 20);
                if (wait) *r = int32_t(plat::sendMessage(hWnd, plat::WM_USER + 3, 0, 0));
            } while (wait && *r <= k && plat::monotonicMilliseconds() < end);
        }
        child.destroy();
        return plat::S_OK;
    }

private:
    std::string name_ = "server";
};

DispatchRef createTestObject() { return plat::makeObject<TestObject>(); }

// The full list serves registration and its removal. The order of the classes matters:
// serverClassOnly keeps the first entry and singleClassOnly all the others, so a class added at
// the end would be registered for single use.
const plat::ModuleInfo& moduleInfo() {
    static const plat::ModuleInfo info = [] {
        plat::ModuleInfo m;
        m.kind = plat::ServerKind::Local;
        m.appId = kServerAppId;
        m.appIdName = "NdxComTest";
        m.moduleKeyName = "com_test_server";
        plat::ClassInfo c;
        c.clsid = kServerClsid;
        c.progId = kServerProgId;
        c.versionedProgId = std::string(kServerProgId) + ".1";
        c.description = "NdxTest Server Class";
        c.create = &createTestObject;
        m.classes.push_back(c);
        // Copied from the server class, creator included: both class ids give a TestObject and
        // differ in how their class objects are registered.
        plat::ClassInfo single = c;
        single.clsid = kSingleClsid;
        single.progId = kSingleProgId;
        single.versionedProgId = std::string(kSingleProgId) + ".1";
        single.description = "NdxTest Single Class";
        m.classes.push_back(single);
        return m;
    }();
    return info;
}

// Class objects: the server class for many clients, the single class for one creation.
const plat::ModuleInfo& serverClassOnly() {
    static const plat::ModuleInfo m = [] {
        plat::ModuleInfo x = moduleInfo();
        x.classes.resize(1);
        return x;
    }();
    return m;
}
const plat::ModuleInfo& singleClassOnly() {
    static const plat::ModuleInfo m = [] {
        plat::ModuleInfo x = moduleInfo();
        x.classes.erase(x.classes.begin());
        return x;
    }();
    return m;
}

} // namespace

int main(int argc, char** argv) {
    g_mainThread = std::this_thread::get_id();
    plat::ServerSwitches sw = plat::parseServerSwitches(argc, argv);
    // Both switches do their work and leave before the user interface starts. If both are given,
    // unregistering wins.
    if (sw.unregServer) return plat::failed(plat::unregisterModule(moduleInfo())) ? 1 : 0;
    if (sw.regServer)
        return plat::failed(plat::registerModule(moduleInfo(), plat::executablePath())) ? 1 : 0;

    plat::initUi(argc, argv);
    std::vector<uint32_t> cookies;
    // The second registration is tried only when the first succeeded. Both use the same cookie
    // list, which is walked after the loop to revoke them.
    if (plat::failed(plat::registerClassObjects(serverClassOnly(), plat::ClassUse::Multiple, &cookies)) ||
        plat::failed(plat::registerClassObjects(singleClassOnly(), plat::ClassUse::Single, &cookies)))
        return 2;
    uint32_t rot = 0;
    // This running object is separate from those the class objects create, so a name put on it
    // does not show in them. It is held here until main returns, past its revocation.
    auto own = plat::makeObject<TestObject>();
    plat::registerActiveObject(own.get(), *plat::Guid::parse(kServerClsid), &rot);
    // Has to come before the loop, which blocks. Without -Embedding the server does not end by
    // itself with its last client.
    if (sw.embedding) plat::exitWhenUnused();
    int rc = plat::runMessageLoop();
    plat::revokeActiveObject(rot);
    for (uint32_t c : cookies) plat::revokeClassObject(c);
    return rc;
}
