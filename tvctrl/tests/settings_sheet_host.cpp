// The host program of the settings sheet tests: it calls Configure on the TV control of
// another program, with its own window and its own settings document.
//   settings_sheet_host <control clsid> <document file> <capture index>
// Saves the document back to the file when the call returned and prints
// "EVENTS <setting writes> BUILT <graph builds>".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ZTVCtrl.h"
#include "plat/com/runtime.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom_dispatch.h"

namespace {

class Host final : public plat::Window {
public:
    Host() {
        onMessage(0x8120, [this](plat::WParam w, plat::LParam) {
            if (w == 15) ++writes;
            if (w == 2) ++built;
            return plat::LResult(0);
        });
    }
    int writes = 0;
    int built = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 10;
    plat::initUi(argc, argv);
    plat::xml::Document doc;
    if (!doc.load(argv[2])) return 20;
    auto server = plat::makeObject<plat::xml::DomDocumentServer>(&doc);
    Host host;
    if (!host.create({})) return 21;
    plat::DispatchRef ctl;
    if (plat::getActiveObject(argv[1], &ctl) != plat::S_OK) return 30;
    if (plat::call<&IZTVCtrl::AddToMsgHost>(ctl, host.handle(), 0x8120) != plat::S_OK) return 31;
    {
        // A person fills the sheet: the call may take long.
        plat::CallTimeoutScope limit(30 * 60 * 1000);
        if (plat::call<&IZTVCtrl::Configure>(ctl, host.handle(), std::atoi(argv[3]), server.get()) != plat::S_OK)
            return 32;
    }
    // The notifications were posted during the call: let them arrive.
    plat::LoopOptions o;
    o.timeoutMs = 1000;
    plat::runUntil([] { return false; }, o);
    if (!doc.save(argv[2])) return 40;
    std::printf("EVENTS %d BUILT %d\n", host.writes, host.built);
    std::fflush(stdout);
    return 0;
}
