// ZTVRec: the recording service. One per user; a second start ends at once. Serves
// ZTVRec.Ctrl, keeps the tuner slots and wakes for their bookings.
#include <cstdio>
#include <cstdlib>

#include "AutoProxy.h"
#include "RecDefs.h"
#include "ZTVRecDlg.h"
#include "crash/crash.h"
#include "plat/base/guid.h"
#include "plat/base/paths.h"
#include "plat/com/runtime.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"

namespace {

CZTVRecDlg* g_pDlg = nullptr;

plat::DispatchRef CreateProxy() {
    return plat::DispatchRef(new CZTVRecDlgAutoProxy(g_pDlg));
}

const plat::ModuleInfo& ModuleInfo() {
    static const plat::ModuleInfo info =
        plat::localServerModule(kZTVRecClsid, kZTVRecProgId, "ZTVRec", kZTVRecLibId, &CreateProxy);
    return info;
}

} // namespace

int main(int argc, char** argv) {
    plat::initUi(argc, argv);
    const plat::ServerSwitches sw = plat::parseServerSwitches(argc, argv);
    const plat::ModuleInfo& info = ModuleInfo();
    if (sw.unregServer) {
        plat::unregisterModule(info, plat::executablePath());
        return 0;
    }
    // Every start registers, so a moved installation finds itself again.
    plat::registerModule(info, plat::executablePath());
    if (sw.regServer)
        return 0;
    // One service per user: a second start leaves everything to the running one.
    if (plat::findWindow("", kRecWindowTitle))
        return 0;

    // The program lies in Components/ of the installation.
    plat::setInstallFolder(plat::parentPath(plat::parentPath(plat::executablePath())));

    // A fault ends the service with a report; the user unit starts it again.
    ndx::CrashOptions crash;
    crash.appName = "ZTVRec";
    crash.logFolder = plat::joinPath(plat::dataFolder(), "Logs");
    crash.support = kSupportAddress;
    crash.dialogProgram = plat::joinPath(plat::parentPath(plat::executablePath()), "ndx-crash-dialog");
    ndx::InstallCrashHandler(crash);

    auto dlg = std::make_unique<CZTVRecDlg>();
    g_pDlg = dlg.get();
    dlg->m_sControlLibrary = plat::joinPath(plat::parentPath(plat::executablePath()), "ZTVCtrl.so");
    // The service's own object stays registered as the running object for the process's
    // life, so every client (GetActiveObject first) reaches this instance.
    plat::Ref<CZTVRecDlgAutoProxy> own(new CZTVRecDlgAutoProxy(dlg.get()));
    const plat::Guid clsid = plat::Guid::parse(kZTVRecClsid).value_or(plat::Guid{});
    uint32_t rot = 0;
    plat::registerActiveObject(own.get(), clsid, &rot);
    dlg->m_fnClientHolds = [] { return plat::serverReferenceCount() > 0; };
    std::vector<uint32_t> cookies;
    // The quit message ends the process at once: no recording list is written and no
    // clean-up runs, only the registrations are withdrawn.
    dlg->m_fnQuit = [&cookies, rot] {
        for (uint32_t c : cookies)
            plat::revokeClassObject(c);
        plat::revokeActiveObject(rot);
        std::fflush(nullptr);
        std::_Exit(0);
    };
    dlg->m_fnClose = [] { plat::postQuitMessage(0); };
    std::fprintf(stderr, "ZTVRec: wake timers: %s\n", dlg->WakeMode().c_str());
    if (!dlg->Create())
        return 1;
    plat::registerClassObjects(info, plat::ClassUse::Multiple, &cookies);

    const int rc = plat::runMessageLoop();

    for (uint32_t c : cookies)
        plat::revokeClassObject(c);
    plat::revokeActiveObject(rot);
    dlg->destroy();
    std::fflush(nullptr);
    std::_Exit(rc);
}
