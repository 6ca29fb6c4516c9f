// A second client for the automation tests: creates the test server's object (starting
// the server when needed), calls it with a callback and prints "OK <server pid>".
#include <cstdio>

#include "plat/base/sync.h"

#include "test_iface.h"

using namespace comtest;

namespace {
class Callback final : public plat::AutoObject<Callback, ICallback> {
public:
    HResult Notify(const std::string& s, std::string* r) override {
        *r = "client saw " + s;
        return plat::S_OK;
    }
};
} // namespace

int main(int argc, char** argv) {
    DispatchRef obj;
    HResult hr = plat::createInstance(kServerProgId, &obj);
    if (plat::failed(hr)) {
        std::printf("createInstance %s\n", plat::hresultName(hr).c_str());
        return 1;
    }
    int32_t sum = 0;
    if (plat::failed(plat::call<&ITestObject::Add>(obj, 40, 2, &sum)) || sum != 42) return 2;
    std::string answer;
    auto cb = plat::makeObject<Callback>();
    hr = plat::call<&ITestObject::CallBack>(obj, DispatchRef(cb), std::string("hi"), &answer);
    if (plat::failed(hr) || answer != "client saw hi!") return 3;
    int32_t pid = 0;
    plat::call<&ITestObject::GetPid>(obj, &pid);
    std::printf("OK %d\n", pid);
    std::fflush(stdout);
    // Hold the object until the test has seen both clients.
    if (argc > 1) plat::NamedEvent(argv[1], true).wait(30000);
    return 0;
}
