// NDXUpdates: shows "Updating..." while it installs the downloaded components.
#include <QApplication>
#include <QLabel>

#include <cstdlib>

#include "Updater.h"
#include "plat/base/paths.h"
#include "plat/ui/loop.h"

int main(int argc, char** argv) {
    // Copied before initUi receives argc and argv, so the switch is found whatever happens to them
    // there.
    std::vector<std::string> args(argv + 1, argv + argc);
    plat::initUi(argc, argv);

    CUpdatesDlg::Options o;
    o.runApp = HasRunAppSwitch(args);
    o.programPath = ShellProgramPath(plat::executablePath());
    o.dataFolder = plat::dataFolder();
    // The tests set the waits for the shell's window.
    if (const char* w = std::getenv("NDX_UPDATER_SHELL_GRACE_MS")) o.shellGraceMs = std::atoi(w);
    // atoi turns text that is not a number into 0, which leaves a single look for the window.
    if (const char* w = std::getenv("NDX_UPDATER_SHELL_WAIT_MS")) o.shellWaitMs = std::atoi(w);
    CUpdatesDlg dlg(o);

    QLabel window(QStringLiteral("Updating..."));
    window.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setAlignment(Qt::AlignCenter);
    window.resize(310, 75);
    dlg.onInstalling = [&window] {
        window.show();
        window.raise();
        // Run() blocks this thread and no message loop is running, so the label gets its chance to
        // be drawn here.
        QApplication::processEvents();
    };
    dlg.Run();
    return 0;
}
