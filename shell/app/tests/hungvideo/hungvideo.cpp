// A TV control's video window that hangs: it prints "ready <handle>", and each WM_COPYDATA
// it gets keeps it busy for the given seconds before it answers.
//   ndx_test_hungvideo <seconds>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "plat/ui/loop.h"
#include "plat/ui/window.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    plat::initUi(argc, argv);
    const unsigned seconds = static_cast<unsigned>(std::atoi(argv[1]));
    plat::Window w;
    plat::CreateParams cp;
    cp.className = "NdxTestHungVideo";
    cp.style = plat::WS_POPUP;
    cp.rect = {0, 0, 32, 24};
    if (!w.create(cp)) return 1;
    int got = 0;
    w.onMessage(plat::WM_COPYDATA, [&](plat::WParam, plat::LParam) {
        ++got;
        ::sleep(seconds);
        return plat::LResult(1);
    });
    w.onMessage(plat::WM_USER + 1, [&](plat::WParam, plat::LParam) { return plat::LResult(got); });
    std::printf("ready %llu\n", static_cast<unsigned long long>(w.handle()));
    std::fflush(stdout);
    return plat::runMessageLoop();
}
