// NDXRunner: runs hidden for the whole session (started by the desktop's autostart entry).
#include <QMessageBox>

#include "Runner.h"
#include "plat/ui/loop.h"

int main(int argc, char** argv) {
    plat::initUi(argc, argv);
    CRunnerDlg dlg;
    dlg.onAbout = [] { QMessageBox::about(nullptr, "About NDXRunner", "NDXRunner Version 1.0"); };
    if (!dlg.Create(RunnerInputOptions())) return 1;
    return plat::runMessageLoop();
}
