// ZTVEpg: the guide service. One per user; a second start hands its switch to the running
// one. Serves ZTVEpg.Ctrl, downloads and converts the guide on schedule or on request.
#include <cstdio>
#include <cstdlib>

#include "AutoProxy.h"
#include "EPGJob.h"
#include "EpgApp.h"
#include "EpgDefs.h"
#include "EpgDesktop.h"
#include "ZTVEpgDlg.h"
#include "plat/base/file.h"
#include "plat/base/guid.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/com/runtime.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"

namespace {

CZTVEpgDlg* g_pDlg = nullptr;

plat::DispatchRef CreateProxy() {
    return plat::DispatchRef(new CZTVEpgDlgAutoProxy(g_pDlg));
}

const plat::ModuleInfo& ModuleInfo() {
    static const plat::ModuleInfo info =
        plat::localServerModule(kZTVEpgClsid, kZTVEpgProgId, "ZTVEpg", kZTVEpgLibId, &CreateProxy);
    return info;
}

// The folder of the installation: the folder of the Installation value, else the folder
// above Components where this program lies.
std::string InstallFolder() {
    if (auto v = plat::readRegString(plat::Hive::CurrentUser, kNuvadexRegKey, "Installation")) {
        std::string s = *v;
        const size_t cut = s.find_last_of("\\/");
        if (cut != std::string::npos)
            s.resize(cut);
        if (!s.empty())
            return s;
    }
    return plat::parentPath(plat::parentPath(plat::executablePath()));
}

} // namespace

int main(int argc, char** argv) {
    plat::initUi(argc, argv);
    CZTVEpgApp& app = theApp();
    const plat::ServerSwitches sw = plat::parseServerSwitches(argc, argv);
    const plat::ModuleInfo& info = ModuleInfo();
    if (sw.unregServer) {
        plat::unregisterModule(info, plat::executablePath());
        return 0;
    }
    plat::registerModule(info, plat::executablePath());
    if (sw.regServer) {
        // The installation's key names where the suite lies; a staged build has no
        // installer to write it.
        if (!plat::readRegString(plat::Hive::CurrentUser, kNuvadexRegKey, "Installation"))
            plat::writeRegString(plat::Hive::CurrentUser, kNuvadexRegKey, "Installation",
                                 plat::joinPath(plat::parentPath(plat::parentPath(plat::executablePath())),
                                                "Nuvadex"));
        return 0;
    }

    app.ParseSwitches(argc, argv);
    if (plat::WindowHandle running = plat::findWindow("", kEpgWindowTitle)) {
        if (int cmd = app.ForwardCommand())
            plat::postMessage(running, WM_NDX_EPG_COMMAND, static_cast<plat::WParam>(cmd), 0);
        return 0;
    }

    app.m_sDataFolder = plat::dataFolder();
    app.m_sInstallFolder = InstallFolder();
    plat::setInstallFolder(app.m_sInstallFolder);
    plat::makeFolders(plat::joinPath(app.m_sDataFolder, "Logs"));

    std::unique_ptr<IEpgDesktop> desktop = MakeEpgDesktop();
    if (desktop)
        app.SetDesktop(desktop.get());
    else
        app.TraceEntry("main", 0, "No notification area: running without a tray icon");

    auto dlg = std::make_unique<CZTVEpgDlg>();
    g_pDlg = dlg.get();
    // The dialog's own automation object keeps the service running whatever its clients do.
    plat::Ref<CZTVEpgDlgAutoProxy> own(new CZTVEpgDlgAutoProxy(dlg.get()));
    const plat::Guid clsid = plat::Guid::parse(kZTVEpgClsid).value_or(plat::Guid{});
    uint32_t rot = 0;
    plat::registerActiveObject(own.get(), clsid, &rot);
    // The import writes through the dialog's own object, which lives as long as the
    // process: an object a client created goes away when that client lets it go, even
    // while an import runs.
    CZTVEpgDlgAutoProxy* pOwn = own.get();
    dlg->m_fnImport = [pOwn](const std::string& plugin, const std::string& file) {
        return RunImportPlugin(plugin, file, static_cast<plat::Dispatch*>(pOwn));
    };
    dlg->m_fnQuit = [] { plat::postQuitMessage(0); };
    if (desktop)
        BindEpgDesktop(*desktop, *dlg);
    if (!dlg->Create())
        return 1;
    std::vector<uint32_t> cookies;
    plat::registerClassObjects(info, plat::ClassUse::Multiple, &cookies);

    const int rc = plat::runMessageLoop();

    // The service ends at once, as the quit request asks: a running job is not waited for
    // (the store is only ever replaced whole, so nothing is left half-written).
    for (uint32_t c : cookies)
        plat::revokeClassObject(c);
    plat::revokeActiveObject(rot);
    std::fflush(nullptr);
    std::_Exit(rc);
}
