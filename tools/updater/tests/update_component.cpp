// A component library delivered by an update: its register export writes its class into
// HKCR, its unregister export removes it.
#include "plat/com.h"

namespace {

class IUpdatedThing : public plat::Dispatch {
public:
    // Reached by callers through dispatch id 1 or the name "Version", which the table below binds
    // to this getter.
    virtual plat::HResult get_Version(int32_t* pRet) = 0;
    static const plat::DispatchTable& dispatchTable() {
        // Built on the first call and kept for the life of the library, so the returned reference
        // stays valid.
        static const plat::DispatchTable table{plat::propGet<&IUpdatedThing::get_Version>(1, "Version")};
        return table;
    }
};

class UpdatedThing final : public plat::AutoObject<UpdatedThing, IUpdatedThing> {
public:
    plat::HResult get_Version(int32_t* r) override {
        *r = 2;
        return plat::S_OK;
    }
};

plat::DispatchRef create() { return plat::makeObject<UpdatedThing>(); }

const plat::ModuleInfo& moduleInfo() {
    // The lambda runs once, on the first call; later calls return the same filled record.
    static const plat::ModuleInfo info = [] {
        plat::ModuleInfo m;
        m.kind = plat::ServerKind::InProcess;
        plat::ClassInfo c;
        c.clsid = "{5E0C9A3B-7D21-4F6E-A8B4-1C3D5E7F9A0B}";
        // The updater tests look for this name as a key under HKCR to tell whether the library was
        // registered, so both must change together.
        c.progId = "NdxUpdateTest.Thing";
        c.description = "Updated Thing";
        c.threadingModel = "Apartment";
        c.create = &create;
        m.classes.push_back(c);
        return m;
    }();
    return info;
}

} // namespace

NDX_COM_MODULE(moduleInfo)
