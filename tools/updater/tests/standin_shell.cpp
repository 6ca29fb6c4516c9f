// A stand-in for the shell: a top-level window of class NuvadexClass that ends on
// WM_DESTROY. Each start appends "start <pid>" to shell.log beside the program, each
// WM_NDX_SHOW_INSTANCE appends "show".
#include <unistd.h>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"

int main(int argc, char** argv) {
    plat::initUi(argc, argv);
    const std::string log = plat::joinPath(plat::parentPath(plat::executablePath()), "shell.log");
    plat::Window w;
    plat::CreateParams p;
    p.className = "NuvadexClass";
    p.title = "Nuvadex";
    if (!w.create(p)) return 1;
    w.onMessage(0x8070, [&](plat::WParam, plat::LParam) -> plat::LResult {
        plat::appendFile(log, "show\n");
        return 0;
    });
    w.onMessage(plat::WM_DESTROY, [](plat::WParam, plat::LParam) -> plat::LResult {
        plat::postQuitMessage(0);
        return 0;
    });
    plat::appendFile(log, "start " + std::to_string(getpid()) + "\n");
    return plat::runMessageLoop();
}
