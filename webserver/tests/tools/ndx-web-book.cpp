// Test helper: a web server of its own over the user's data folder that books programmes
// through its Schedules.ndx links, as a second server process would.
//
//   ndx-web-book PAGES CHANNEL FIRST COUNT
//
// Exit code 0 when every booking was answered with its redirect.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "plat/base/paths.h"
#include "plat/com/runtime.h"
#include "plat/net/socket.h"
#include "plat/ui/loop.h"
#include "web_server.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: ndx-web-book PAGES CHANNEL FIRST COUNT\n");
        return 2;
    }
    plat::initUi(argc, argv);
    {
        // The recording service must be reachable, or bookings would stay in memory only.
        plat::DispatchRef rec;
        const plat::HResult hr = plat::getActiveObject("ZTVRec.Ctrl", &rec);
        if (hr != plat::S_OK || !rec) {
            std::printf("no recording service: %x\n", static_cast<unsigned>(hr));
            return 3;
        }
    }
    ndxweb::ServerSettings s;
    s.bindAddress = "127.0.0.1";
    s.port = 0;
    s.documentRoot = argv[1];
    auto server = ndxweb::WebServer::Create(s, ndxweb::GuidePaths{plat::dataFolder()}, nullptr);
    if (!server->Start())
        return 1;
    const int port = server->Port();
    const std::string channel = argv[2];
    const int first = std::atoi(argv[3]);
    const int count = std::atoi(argv[4]);
    std::atomic<int> redirects{0};
    std::atomic<bool> done{false};
    std::thread client([&] {
        for (int p = first; p < first + count; ++p) {
            plat::net::Socket sock;
            std::string out;
            const std::string req =
                "GET /Schedules.ndx?Action=Add&Channel=" + channel + "&Prog=" + std::to_string(p) + "&Cap=0 HTTP/1.0\r\n\r\n";
            if (sock.connect("127.0.0.1", port, 5000) && sock.sendAll(req, 5000)) {
                char buf[4096];
                long n;
                while ((n = sock.receive(buf, sizeof buf, 60000)) > 0)
                    out.append(buf, static_cast<size_t>(n));
            }
            if (out.rfind("HTTP/1.0 302", 0) == 0)
                ++redirects;
        }
        done = true;
        plat::wakeThread(plat::mainThreadId());
    });
    plat::LoopOptions o;
    o.timeoutMs = 240000;
    o.pollMs = 5;
    plat::runUntil([&] { return done.load(); }, o);
    client.join();
    server->Stop();
    std::printf("%d\n", redirects.load());
    return redirects.load() == count ? 0 : 1;
}
