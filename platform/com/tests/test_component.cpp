// An in-process component for the tests: two classes, registered with the library's
// register export, created by ProgID or loaded by path like a plug-in.
#include "test_iface.h"

using namespace comtest;

namespace {

class Calc final : public plat::AutoObject<Calc, ICalc> {
public:
    // The name is fixed at creation and is the one thing in which the objects of the two classes
    // differ.
    explicit Calc(std::string name) : name_(std::move(name)) {}
    HResult Add(int32_t a, int32_t b, int32_t* r) override { *r = a + b; return plat::S_OK; }
    HResult get_Name(std::string* r) override { *r = name_; return plat::S_OK; }

private:
    std::string name_;
};

// A caller learns from get_Name which class id its object came from: kComponentClsid leads here
// and gives "first", kComponentClsid2 leads to createCalc2 and gives "second".
DispatchRef createCalc() { return plat::makeObject<Calc>("first"); }
DispatchRef createCalc2() { return plat::makeObject<Calc>("second"); }

const plat::ModuleInfo& moduleInfo() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // good.
    static const plat::ModuleInfo info = [] {
        plat::ModuleInfo m;
        m.kind = plat::ServerKind::InProcess;
        m.appId = "{C3D4E5F6-A7B8-4C9D-0E1F-2A3B4C5D6E7F}";
        m.appIdName = "NdxTestComponent";
        m.moduleKeyName = "com_test_component.so";
        plat::ClassInfo c;
        c.clsid = kComponentClsid;
        c.progId = kComponentProgId;
        c.versionedProgId = std::string(kComponentProgId) + ".1";
        c.description = "NdxTest Component Class";
        c.threadingModel = "Apartment";
        c.create = &createCalc;
        m.classes.push_back(c);
        // The copy keeps the description and threading model; the ids and the creator must be
        // replaced, or both entries would name the same class.
        plat::ClassInfo c2 = c;
        c2.clsid = kComponentClsid2;
        c2.progId = "NdxTest.Component2";
        c2.versionedProgId = "NdxTest.Component2.1";
        c2.create = &createCalc2;
        m.classes.push_back(c2);
        return m;
    }();
    return info;
}

} // namespace

NDX_COM_MODULE(moduleInfo)
