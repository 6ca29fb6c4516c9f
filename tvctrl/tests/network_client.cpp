// The client side of the network tests, in a process of its own: a TV control in client
// mode receiving the server's stream on 127.0.0.1:<port>.
//   network_client <netstream library> <port>
// Prints "PICTURE <frames> <width>x<height>" once its renderer has shown frames, or
// "NOPICTURE <state> [<last error>]" when none came within 60 seconds.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom_dispatch.h"

int main(int argc, char** argv) {
    if (argc < 3) return 10;
    plat::initUi(argc, argv);
    void* lib = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto reg = lib ? reinterpret_cast<plat::HResult (*)()>(::dlsym(lib, "DllRegisterServer")) : nullptr;
    if (!reg || plat::failed(reg())) return 11;
    plat::xml::Document settings;
    const std::string xml = std::string("<TV><StartInClientMode>1</StartInClientMode><UseVMR>1</UseVMR>") +
                            "<ServerUDPGrp>127.0.0.1</ServerUDPGrp><ServerUDPPort>" + argv[2] +
                            "</ServerUDPPort><ServerIPName>server</ServerIPName></TV>";
    if (!settings.loadXml(xml)) return 12;
    auto dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
    auto ctrl = plat::makeObject<CZTVCtrl>();
    CTVCont& tv = *ctrl->Controller();
    plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), 0, dom.get());
    if (tv.m_pMediaControl) tv.m_pMediaControl->run();
    auto* stats = dynamic_cast<plat::RenderStats*>(tv.m_pVideoFilter.get());
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 20;
    plat::runUntil([&] { return stats && stats->samplesRendered() >= 10; }, o);
    int32_t w = 0, h = 0;
    if (auto* v = dynamic_cast<plat::BasicVideo*>(tv.m_pVideoFilter.get())) v->getVideoSize(&w, &h);
    if (stats && stats->samplesRendered() >= 10)
        std::printf("PICTURE %llu %dx%d\n", static_cast<unsigned long long>(stats->samplesRendered()), w, h);
    else {
        std::string graph;
        if (tv.m_pGraph)
            for (const auto& f : tv.m_pGraph->filters()) {
                graph += " {" + f->name();
                for (const auto& p : f->pins())
                    graph += " " + p->name() + (p->connectedTo() ? ">" + p->connectedTo()->filter()->name() : "");
                graph += "}";
            }
        auto* sound = dynamic_cast<plat::RenderStats*>(tv.m_pAudioFilter.get());
        std::printf("NOPICTURE %d [%s] frames %llu sound %llu%s\n", tv.GetState(0), tv.m_sLastError.c_str(),
                    static_cast<unsigned long long>(stats ? stats->samplesRendered() : 0),
                    static_cast<unsigned long long>(sound ? sound->samplesRendered() : 0), graph.c_str());
    }
    std::fflush(stdout);
    if (tv.m_pMediaControl) tv.m_pMediaControl->stop();
    return 0;
}
