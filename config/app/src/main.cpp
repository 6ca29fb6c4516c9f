// NuvadexConf: the configuration program.
#include <string>

#include "app/Tavrenic.h"
#include "app/TavrenicDlg.h"
#include "crash/crash.h"
#include "plat/base/paths.h"
#include "plat/ui/loop.h"

int main(int argc, char** argv) {
    plat::initUi(argc, argv);
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    // Faults end the program with a crash report, as every program of the suite; the
    // setup switch only posts two messages and makes no folder, not even for reports.
    ndx::CrashOptions crash;
    crash.appName = "NuvadexConf";
    crash.logFolder = plat::joinPath(plat::dataFolder(), "Logs");
    crash.support = "";
    crash.dialogProgram = plat::joinPath(plat::joinPath(plat::parentPath(plat::executablePath()), "Components"), "ndx-crash-dialog");
    if (!ParseTavrenicSwitches(commandLine).setup) ndx::InstallCrashHandler(crash);

    CTavrenicApp app;
    app.m_fnRunMainDialog = [](CTavrenicApp& a) {
        CTavrenicDlg dlg(a);
        dlg.DoModal();
    };
    return app.Run(commandLine);
}
