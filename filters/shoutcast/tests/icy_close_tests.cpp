// A station that closes while the first frame is being looked for: the open fails within
// its limit and leaves no thread behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <thread>

#include "icy_fixture.h"
#include "shoutcast_pin.h"

using namespace ketshoutcast;
using namespace icy_test;

namespace {

size_t threadCount() {
    size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

} // namespace

TEST(IcyClose, AStationClosingAfterAFewBytesFailsTheOpenWithinItsLimit) {
    for (int bytes = 1; bytes <= 3; ++bytes) {
        SCOPED_TRACE(bytes);
        // The reply, then a frame header cut short, then the close.
        IcyServer server({{Step::read(), Step::send("ICY 200 OK\r\nicy-br:128\r\n\r\n" + std::string("\xFF\xFB\x90", size_t(bytes)))}});
        ASSERT_GT(server.port(), 0);
        CShoutcastPin::Options o;
        o.limits.connectMs = 2000;
        o.limits.replyMs = 3000;
        o.pollMs = 5;
        const size_t before = threadCount();
        std::atomic<bool> done{false};
        plat::HResult hr = plat::S_OK;
        const auto t0 = std::chrono::steady_clock::now();
        std::thread load([&] {
            CShoutcastPin pin(o);
            hr = pin.Construct(server.address());
            done = true;
        });
        // Generous for a loaded machine, yet far below a wait that never ends.
        const auto giveUp = t0 + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!done) {
            std::fprintf(stderr, "the open still waits on a closed station\n");
            std::_Exit(1);
        }
        load.join();
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(hr, plat::E_FAIL);
        EXPECT_LT(took, std::chrono::milliseconds(o.limits.connectMs + o.limits.replyMs + 2000));
        EXPECT_EQ(threadCount(), before);
    }
}
