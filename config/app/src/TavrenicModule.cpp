// The program's automation module: the application id, its two classes in table order
// and their registration scripts.
#include "app/NDXServices.h"
#include "app/Tavrenic.h"
#include "plat/com/runtime.h"

// Clients and registry entries refer to these ids, so a changed id cuts off whatever was
// registered under the old one.
const char* const kTavrenicAppId = "{9F16AFF1-97EF-4C88-8EEA-06499482A279}";
const char* const kNDXLoggerClsid = "{7718CCA7-A079-484A-8947-3C57C521E5B9}";
const char* const kNDXServicesClsid = "{7808A492-73FA-4EFD-B505-CFA5B22D37ED}";

namespace {
constexpr const char* kTypeLib = "{8492252F-8E73-48C9-B0BA-7CCF0A031C8E}";

// Each call makes a new object, so clients do not share one instance.
plat::DispatchRef NewLogger() { return plat::DispatchRef(new CNDXLogger); }
plat::DispatchRef NewServices() { return plat::DispatchRef(new CNDXServices); }
}  // namespace

// Built at the first call and then kept. Registering, unregistering and offering the class objects
// all read this one description, so they cover the same classes.
const plat::ModuleInfo& CTavrenicModule::Info() {
    static const plat::ModuleInfo info = [] {
        plat::ModuleInfo m;
        m.kind = plat::ServerKind::Local;
        m.appId = kTavrenicAppId;
        m.appIdName = "Tavrenic";
        m.moduleKeyName = "Tavrenic.EXE";
        plat::ClassInfo logger;
        logger.clsid = kNDXLoggerClsid;
        logger.progId = "Tavrenic.NDXLogger";
        logger.versionedProgId = "Tavrenic.NDXLogger.1";
        logger.description = "NDXLogger Class";
        logger.typeLib = kTypeLib;
        logger.create = &NewLogger;
        plat::ClassInfo services;
        services.clsid = kNDXServicesClsid;
        // The prefix differs from the logger's "Tavrenic"; clients create the class by exactly
        // this name.
        services.progId = "NDXMgr.NDXServices";
        services.versionedProgId = "NDXMgr.NDXServices.1";
        services.description = "NDXServices Class";
        services.typeLib = kTypeLib;
        services.create = &NewServices;
        m.classes = {logger, services};
        // The program carries no type library of its own.
        return m;
    }();
    return info;
}

// Multiple lets one registration answer any number of creation requests. The cookies are kept
// because RevokeClassObjects needs them.
bool CTavrenicModule::RegisterClassObjects() {
    return plat::succeeded(plat::registerClassObjects(Info(), plat::ClassUse::Multiple, &m_cookies));
}

void CTavrenicModule::RevokeClassObjects() {
    for (uint32_t c : m_cookies) plat::revokeClassObject(c);
    // Emptied so that a second call revokes nothing twice; with no cookies the loop does nothing.
    m_cookies.clear();
}

plat::HResult CTavrenicModule::RegisterServer(const std::string& modulePath) { return plat::registerModule(Info(), modulePath); }

plat::HResult CTavrenicModule::UnregisterServer(const std::string& modulePath) {
    return plat::unregisterModule(Info(), modulePath);
}
