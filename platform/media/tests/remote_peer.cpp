// The second program of the cross-process test: finds the running graph's media control
// and runs, pauses and stops it, checking the state after each step. Exit 0 when every
// call and state was as expected.
#include "plat/com/runtime.h"
#include "plat/media/dispatch.h"
#include "plat/ui/loop.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) return 10;
    plat::initUi(argc, argv);
    plat::DispatchRef control;
    if (plat::getActiveObject(argv[1], &control) != plat::S_OK) return 11;
    int rc = 0;
    auto step = [&](auto callResult, int32_t want) {
        int32_t state = -1;
        plat::HResult hr = plat::call<&plat::MediaControlAuto::GetState>(control, 10000, &state);
        std::printf("%d:%d:%d ", int(plat::succeeded(callResult)), int(hr), state);
        if (plat::failed(callResult) || hr != plat::S_OK || state != want) rc = 12;
    };
    step(plat::call<&plat::MediaControlAuto::Run>(control), 2);
    step(plat::call<&plat::MediaControlAuto::Pause>(control), 1);
    step(plat::call<&plat::MediaControlAuto::Stop>(control), 0);
    std::printf("\n");
    return rc;
}
