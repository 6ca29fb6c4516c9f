// The server of the call benchmark: one class, served on its main thread's loop, ending
// with its last client.
#include "plat/base/paths.h"
#include "plat/com.h"
#include "plat/ui/loop.h"

namespace {

// Serves two small methods to callers in other programs. The interface's table ties ids 1 and 2 to
// Add and Echo, Bench implements them, and info() names the class and its factory for main, which
// either registers the module and exits or offers the class and runs the message loop. The client
// calls by number, so ids and argument types must stay in step with it.
class IBench : public plat::Dispatch {
public:
    virtual plat::HResult Add(int32_t a, int32_t b, int32_t* r) = 0;
    virtual plat::HResult Echo(const std::string& s, std::string* r) = 0;
    static const plat::DispatchTable& dispatchTable() {
        static const plat::DispatchTable t{
            plat::method<&IBench::Add>(1, "Add"),
            plat::method<&IBench::Echo>(2, "Echo"),
        };
        return t;
    }
};

class Bench final : public plat::AutoObject<Bench, IBench> {
public:
    plat::HResult Add(int32_t a, int32_t b, int32_t* r) override { *r = a + b; return plat::S_OK; }
    plat::HResult Echo(const std::string& s, std::string* r) override { *r = s; return plat::S_OK; }
};

plat::DispatchRef create() { return plat::makeObject<Bench>(); }

const plat::ModuleInfo& info() {
    static const plat::ModuleInfo m = [] {
        plat::ModuleInfo i;
        plat::ClassInfo c;
        c.clsid = "{5E0F3A6C-7B1D-4C2E-9F80-A1B2C3D4E5F6}";
        c.progId = "NdxBench.Call";
        c.description = "NdxBench Call Class";
        c.create = &create;
        i.classes.push_back(c);
        return i;
    }();
    return m;
}

} // namespace

int main(int argc, char** argv) {
    plat::ServerSwitches sw = plat::parseServerSwitches(argc, argv);
    // Registration needs no UI or loop. The bool becomes the exit code, 0 on success, which the
    // client checks before it creates an object.
    if (sw.regServer) return plat::failed(plat::registerModule(info(), plat::executablePath()));
    plat::initUi(argc, argv);
    if (plat::failed(plat::registerClassObjects(info(), plat::ClassUse::Multiple))) return 2;
    plat::exitWhenUnused();
    return plat::runMessageLoop();
}
