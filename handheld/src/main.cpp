// NDXMusicControl: the handheld music remote.
#include "crash/crash.h"
#include "musctrlapp.h"
#include "plat/base/paths.h"
#include "plat/ui/loop.h"

// The crash handler goes in after initUi and before the application object exists, so creating the
// window and connecting already run under it.
int main(int argc, char** argv) {
    plat::initUi(argc, argv);
    ndx::CrashOptions crash;
    crash.appName = "NDXMusicControl";
    crash.logFolder = plat::joinPath(plat::dataFolder(), "Logs");
    crash.support = "";
    ndx::InstallCrashHandler(crash);
    CMusCtrlApp app;
    return app.Run();
}
