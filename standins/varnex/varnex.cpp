// Stand-in for the DVD copy library: copies one file on a worker and reports (README.md).
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"

namespace {

std::mutex g_lock;
std::atomic<bool> g_stop{false};
std::atomic<bool> g_busy{false};
// The copy's worker; a copy still running when the library goes is stopped first.
struct Worker {
    std::thread thread;
    ~Worker() {
        g_stop = true;
        if (thread.joinable()) thread.join();
    }
    bool joinable() const { return thread.joinable(); }
    void join() { thread.join(); }
} g_worker;

void Copy(std::string source, std::string destination, int32_t window, int32_t message) {
    const auto h = static_cast<plat::WindowHandle>(window);
    const auto msg = static_cast<plat::MessageId>(message);
    FILE* in = std::fopen(source.c_str(), "rb");
    FILE* out = in ? std::fopen(destination.c_str(), "wb") : nullptr;
    if (in && out) {
        std::fseek(in, 0, SEEK_END);
        const long size = std::ftell(in);
        std::fseek(in, 0, SEEK_SET);
        char buf[64 * 1024];
        long done = 0;
        unsigned pieces = 0;
        size_t n;
        while (!g_stop && (n = std::fread(buf, 1, sizeof buf, in)) > 0) {
            std::fwrite(buf, 1, n, out);
            done += static_cast<long>(n);
            ++pieces;
            const unsigned percent = size > 0 ? static_cast<unsigned>(done * 100 / size) : 100;
            plat::postMessage(h, msg, (pieces << 16) | (percent & 0xFFFF), done >= size ? 1 : 0);
        }
    }
    if (out) std::fclose(out);
    if (in) std::fclose(in);
    g_busy = false;
    plat::postMessage(h, msg, 0, 2);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int CopyDVDFile(const char* source, const char* destination,
                                                                  int32_t window, int32_t message) {
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_busy || !source || !destination) return 0;
    if (g_worker.joinable()) g_worker.join();
    g_stop = false;
    g_busy = true;
    g_worker.thread = std::thread(Copy, std::string(source), std::string(destination), window, message);
    return 1;
}

extern "C" __attribute__((visibility("default"))) void StopDVDFileCopy() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_stop = true;
    if (g_worker.joinable()) g_worker.join();
}

// The online search: the "DVD" elements of the titles file named by the profile's "DVD"
// "VarnexTitles" whose "Title" holds the typed text (ignoring case) go under the document's
// root element ("Varnex" made when the document is empty). No file named: no answers. The
// client key is taken and not looked at. Returns the number of answers.
extern "C" __attribute__((visibility("default"))) int GetVarnex(const char* clientKey, const char* title,
                                                                plat::xml::Document* document) {
    (void)clientKey;
    if (!document) return 0;
    const std::string titles = plat::appProfile().getString("DVD", "VarnexTitles", "");
    plat::xml::Document source;
    if (titles.empty() || !source.load(titles)) return 0;
    plat::xml::Node root = document->documentElement();
    if (!root) root = document->appendChild(document->createElement("Varnex"));
    if (!root) return 0;
    const std::string wanted = title ? title : "";
    int answers = 0;
    for (const plat::xml::Node& dvd : source.selectNodes("//DVD")) {
        const plat::xml::Node name = dvd.firstChildElement("Title");
        if (!name || plat::ifind(name.text(), wanted) == std::string::npos) continue;
        root.appendChild(document->importNode(dvd, true));
        ++answers;
    }
    return answers;
}
