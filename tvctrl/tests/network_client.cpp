// The client side of the network tests, in a process of its own: a TV control in client
// mode receiving the server's stream on 127.0.0.1:<port>.
//   network_client <netstream library> <port> [classic] [<pattern>...]
// ("classic": the classic video renderer instead of the mixing renderer.)
// Prints "PICTURE <frames> <width>x<height>" once its renderer has shown frames, or
// "NOPICTURE <state> [<last error>]" when none came within 60 seconds. With patterns of the
// virtual tuner's pictures ("bars", "ball") it then waits for each in turn and prints
// "SHOWS <pattern>" when its picture shows it, or "MISSED <pattern> <colours>" and ends
// when it did not within 60 seconds.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom_dispatch.h"

namespace {

// The colour (0xRRGGBB) of a 32-bit B, G, R, A picture at a fraction of its size.
uint32_t ColourAt(const std::vector<uint8_t>& px, int32_t w, int32_t h, double fx, double fy) {
    const size_t at = (size_t(int32_t(h * fy)) * size_t(w) + size_t(int32_t(w * fx))) * 4;
    if (at + 3 > px.size()) return 0;
    return uint32_t(px[at + 2]) << 16 | uint32_t(px[at + 1]) << 8 | px[at];
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// The virtual tuner's pictures: colour bars (white at the top left, blue at the top right)
// for a multiplex's first service, a white ball over black for its second.
bool ShowsPattern(const std::vector<uint8_t>& px, int32_t w, int32_t h, const std::string& pattern) {
    if (px.size() < size_t(w) * size_t(h) * 4 || w <= 0 || h <= 0) return false;
    const uint32_t left = ColourAt(px, w, h, 0.06, 0.3), right = ColourAt(px, w, h, 0.94, 0.3);
    if (pattern == "bars") return Near(left, 0xFFFFFF, 24) && Near(right, 0x0000FF, 40);
    if (pattern != "ball" || !Near(left, 0, 16) || !Near(right, 0, 16)) return false;
    for (int32_t y = 0; y < h; y += 2)
        for (int32_t x = 0; x < w; x += 2)
            if (Near(ColourAt(px, w, h, double(x) / w, double(y) / h), 0xFFFFFF, 40)) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 10;
    plat::initUi(argc, argv);
    void* lib = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto reg = lib ? reinterpret_cast<plat::HResult (*)()>(::dlsym(lib, "DllRegisterServer")) : nullptr;
    if (!reg || plat::failed(reg())) return 11;
    int first = 3;
    const bool classic = argc > first && std::string(argv[first]) == "classic";
    if (classic) ++first;
    plat::xml::Document settings;
    const std::string xml = std::string("<TV><StartInClientMode>1</StartInClientMode><UseVMR>") +
                            (classic ? "0" : "1") + "</UseVMR>" +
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
    auto renderer = plat::queryInterface<plat::VideoRendererFilter>(tv.m_pVideoFilter);
    for (int i = first; i < argc && renderer && stats && stats->samplesRendered() >= 10; ++i) {
        const std::string pattern = argv[i];
        std::vector<uint8_t> px;
        int32_t pw = 0, ph = 0;
        const bool shown = plat::runUntil([&] {
            return plat::succeeded(renderer->getShownImage(&px, &pw, &ph)) && ShowsPattern(px, pw, ph, pattern);
        }, o) == plat::LoopResult::Done;
        if (shown) {
            std::printf("SHOWS %s\n", pattern.c_str());
        } else {
            std::printf("MISSED %s %dx%d left %06X right %06X\n", pattern.c_str(), pw, ph,
                        ColourAt(px, pw, ph, 0.06, 0.3), ColourAt(px, pw, ph, 0.94, 0.3));
            break;
        }
        std::fflush(stdout);
    }
    std::fflush(stdout);
    if (tv.m_pMediaControl) tv.m_pMediaControl->stop();
    return 0;
}
