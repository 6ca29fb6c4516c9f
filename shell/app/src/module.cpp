/*
 * Describes the program as a local COM server, with its identity, its type library and the classes
 * it can create, each paired with a factory function.
 */
#include "app/module.h"

#include "ndxplugin/plugin.h"

namespace {

// One instance per class gives each a plain function pointer of the same type, which is what the
// class table stores.
template <class T>
plat::DispatchRef Make() {
    return plat::DispatchRef(plat::makeObject<T>());
}

// The versioned id is derived from the plain one, so "NDX.Config" also gets "NDX.Config.1".
plat::ClassInfo Class(const char* clsid, const char* progId, const char* description, plat::DispatchRef (*create)()) {
    plat::ClassInfo c;
    c.clsid = clsid;
    c.progId = progId;
    c.versionedProgId = std::string(progId) + ".1";
    c.description = description;
    c.typeLib = kNdxTypeLib;
    c.create = create;
    return c;
}

} // namespace

const plat::ModuleInfo& CKetTVPVRModule::Info() {
    // The description is built on the first call and kept for the life of the process, so the
    // returned reference stays valid.
    static const plat::ModuleInfo info = [] {
        plat::ModuleInfo m;
        m.kind = plat::ServerKind::Local;
        m.appId = kNdxAppId;
        m.appIdName = "KetTVPVR";
        m.moduleKeyName = "KetTVPVR.EXE";
        m.classes = {
            Class("{A008DD1B-BD0C-4407-BE3C-51EE314E4513}", "NDX.PluginSrvcs", "PluginSrvcs Class", &Make<CPluginSrvcs>),
            Class("{489FD295-EA6E-43D7-83DE-7AF5BF9AA87F}", "NDX.Services", "NDXServices Class", &Make<CNDXServices>),
            Class("{48345287-3262-4C81-99F2-6071D8B889FB}", "NDX.Config", "NDXConfig Class", &Make<CNDXConfig>),
            Class("{ECED17D1-E76C-4ac7-8909-71FD935CA0CA}", "NDX.Plugin", "NDXPlugin Class", &Make<CNDXPlugin>),
            Class("{E02CD48A-40EB-4345-ABCB-9AA9154079B2}", "NDX.DataProvider", "NDXDataProvider Class",
                  &Make<CNDXDataProvider>),
            Class("{A41574B9-2895-46E3-864C-188AF34AEAF4}", "NDX.UIMgr", "NDXUIMgr Class", &Make<CNDXUIMgr>),
        };
        plat::TypeLibInfo lib;
        lib.libId = kNdxTypeLib;
        lib.helpString = ndx::kNdxCtrlHelpString;
        m.typeLib = lib;
        return m;
    }();
    return info;
}
