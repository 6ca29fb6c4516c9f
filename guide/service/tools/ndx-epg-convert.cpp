// ndx-epg-convert: asks the guide service (starting it when needed) to convert a guide
// file into the guide store, waits for its answer and tells what the store holds.
//
//   ndx-epg-convert [--quit] GUIDE_FILE [STORE_FILE]
//
// The store defaults to the data folder's Guide/Data/EpgData.db. --quit ends the service
// afterwards. Exit code 0 when the service reported a new guide.
#include <cstdio>
#include <cstring>
#include <string>

#include "IZTVEpg.h"
#include "guidestore/guidestore.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/com/runtime.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "records/records.h"

namespace {

constexpr plat::MessageId kDoneMsg = 0x8300;
constexpr plat::MessageId kQuitService = 0x4A0;

bool CountStore(const std::string& path, uint32_t& channels, uint64_t& programmes) {
    ndx::CGuideStoreReader r;
    ndx::CGuideStoreHeader h;
    if (!r.Open(path) || !r.ReadHeader(h) || !r.ReadChannelCount(channels))
        return false;
    programmes = 0;
    for (uint32_t i = 0; i < channels; ++i) {
        std::string id;
        uint32_t n = 0;
        if (!r.ReadChannel(id, n))
            return false;
        // Counted and checked for damage, not decoded: the texts are not shown.
        for (uint32_t j = 0; j < n; ++j)
            if (!ndx::SkipGuideProgramme(r.Archive()))
                return false;
        programmes += n;
    }
    return r.Ok();
}

} // namespace

int main(int argc, char** argv) {
    bool quit = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quit") == 0)
            quit = true;
        else
            args.push_back(argv[i]);
    }
    if (args.empty()) {
        std::fprintf(stderr, "usage: ndx-epg-convert [--quit] GUIDE_FILE [STORE_FILE]\n");
        return 2;
    }
    plat::initUi(argc, argv);
    const std::string guide = args[0];
    const std::string store =
        args.size() > 1 ? args[1] : plat::joinPath(plat::dataFolder(), "Guide/Data/EpgData.db");
    // Refused here already, so a device, a FIFO or the guide itself is never handed on.
    std::string why;
    if (!ndx::CheckConversionPaths(guide, store, why)) {
        std::fprintf(stderr, "ndx-epg-convert: %s\n", why.c_str());
        return 1;
    }
    plat::makeFolders(plat::parentPath(store));

    plat::DispatchRef epg;
    if (plat::createInstance(kZTVEpgProgId, &epg) != plat::S_OK || !epg) {
        std::fprintf(stderr, "ndx-epg-convert: the guide service %s cannot be started (is it registered?)\n",
                     kZTVEpgProgId);
        return 1;
    }
    plat::Window w;
    plat::CreateParams p;
    p.className = "NdxEpgConvert";
    w.create(p);
    int result = -1;
    w.onMessage(kDoneMsg, [&](plat::WParam wp, plat::LParam) {
        result = static_cast<int>(wp);
        return plat::LResult(0);
    });
    int16_t r = 0;
    if (plat::invokeHelper(epg.get(), 2, plat::InvokeKind::Method, &r, int32_t(w.handle()),
                           int32_t(kDoneMsg), guide, store) != plat::S_OK) {
        std::fprintf(stderr, "ndx-epg-convert: the guide service did not take the request\n");
        return 1;
    }
    // The service's process, its window and a cheap status call tell whether it still
    // runs: a killed service is noticed within about a second instead of after the whole
    // time-out.
    plat::WindowHandle service = plat::findWindow("", "ZTVEpg");
    int servicePid = service ? plat::windowProcessId(service) : 0;
    bool gone = false;
    int polls = 0;
    plat::LoopOptions o;
    o.timeoutMs = 600000;
    o.pollMs = 250;
    const plat::LoopResult lr = plat::runUntil(
        [&] {
            if (result >= 0)
                return true;
            if (servicePid > 0 && !plat::processAlive(servicePid))
                gone = true;
            else if (service != plat::kNoWindow && !plat::isWindow(service))
                gone = true;
            else if (++polls % 4 == 0) {
                int16_t ret = 0;
                int32_t status = 0;
                gone = plat::failed(plat::invokeHelper(epg.get(), 28, plat::InvokeKind::Method, &ret, &status));
            }
            return gone;
        },
        o);
    if (result < 0) {
        if (gone)
            std::fprintf(stderr, "ndx-epg-convert: the guide service ended before it answered\n");
        else if (lr == plat::LoopResult::Timeout)
            std::fprintf(stderr, "ndx-epg-convert: the guide service did not answer in time\n");
        else
            std::fprintf(stderr, "ndx-epg-convert: interrupted before the guide service answered\n");
        return 1;
    }
    epg = nullptr;
    if (quit)
        plat::postMessage(plat::findWindow("", "ZTVEpg"), kQuitService, 0, 0);
    if (result != 0) {
        std::fprintf(stderr, "ndx-epg-convert: the conversion of %s failed (see %s)\n", guide.c_str(),
                     plat::joinPath(plat::dataFolder(), "Logs/NDXEpg.log").c_str());
        return 1;
    }
    uint32_t channels = 0;
    uint64_t programmes = 0;
    if (!CountStore(store, channels, programmes)) {
        std::fprintf(stderr, "ndx-epg-convert: %s cannot be read\n", store.c_str());
        return 1;
    }
    std::printf("Guide store: %s\nChannels: %u\nProgrammes: %llu\n", store.c_str(), channels,
                static_cast<unsigned long long>(programmes));
    return 0;
}
