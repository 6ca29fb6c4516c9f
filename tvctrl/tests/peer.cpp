// The other program of the cross-process tests.
//   doc <file> <clsid>   serves the document of <file> as the running object <clsid> and a
//                        window that counts the setting notifications (message 0x8120,
//                        wParam 15) it is posted; message 0x8121 saves the document back
//                        to <file>, prints "EVENTS <n>" and ends.
//   ctrl <clsid> <hwnd>  calls the running TV control <clsid>: switches tracing on,
//                        registers <hwnd> with message 0x8122, and prints its state and
//                        last error as "STATE <n> ERROR [<text>]".
#include <cstdio>
#include <string>

#include "ZTVCtrl.h"
#include "plat/com/runtime.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom_dispatch.h"

namespace {

class Host final : public plat::Window {
public:
    Host(plat::xml::Document& doc, std::string file) : doc_(doc), file_(std::move(file)) {
        onMessage(0x8120, [this](plat::WParam w, plat::LParam) {
            if (w == 15) ++events_;
            return plat::LResult(0);
        });
        onMessage(0x8121, [this](plat::WParam, plat::LParam) {
            doc_.save(file_);
            std::printf("EVENTS %d\n", events_);
            std::fflush(stdout);
            plat::postQuitMessage(0);
            return plat::LResult(0);
        });
    }

private:
    plat::xml::Document& doc_;
    std::string file_;
    int events_ = 0;
};

int ServeDocument(const std::string& file, const std::string& clsid) {
    plat::xml::Document doc;
    if (!doc.load(file)) return 20;
    auto server = plat::makeObject<plat::xml::DomDocumentServer>(&doc);
    auto id = plat::Guid::parse(clsid);
    if (!id) return 21;
    uint32_t cookie = 0;
    if (plat::registerActiveObject(server.get(), *id, &cookie) != plat::S_OK) return 22;
    Host host(doc, file);
    if (!host.create({})) return 23;
    std::printf("READY %d\n", host.handle());
    std::fflush(stdout);
    plat::runMessageLoop();
    plat::revokeActiveObject(cookie);
    return 0;
}

int CallControl(const std::string& clsid, int hwnd) {
    plat::DispatchRef ctl;
    if (plat::getActiveObject(clsid, &ctl) != plat::S_OK) return 30;
    if (!plat::isRemoteObject(ctl.get())) return 31;
    if (plat::call<&IZTVCtrl::EnableTrace>(ctl, plat::VariantBool(true)) != plat::S_OK) return 32;
    if (plat::call<&IZTVCtrl::AddToMsgHost>(ctl, hwnd, 0x8122) != plat::S_OK) return 33;
    int32_t state = cstNormalTV;
    if (plat::call<&IZTVCtrl::State>(ctl, &state) != plat::S_OK) return 34;
    std::string error;
    if (plat::call<&IZTVCtrl::LastError>(ctl, &error) != plat::S_OK) return 35;
    std::printf("STATE %d ERROR [%s]\n", state, error.c_str());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 10;
    const std::string mode = argv[1], a = argv[2], b = argv[3];
    plat::initUi(argc, argv);
    if (mode == "doc") return ServeDocument(a, b);
    if (mode == "ctrl") return CallControl(a, std::atoi(b.c_str()));
    return 11;
}
