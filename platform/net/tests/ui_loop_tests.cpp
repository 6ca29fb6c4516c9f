// Event-loop sockets on a thread that runs the Qt application's loop.
#include <gtest/gtest.h>

#include <memory>

#include "plat/net/async.h"
#include "plat/net/socket.h"
#include "plat/ui/loop.h"
#include "ndx_ui.h"

using namespace plat::net;

namespace {

class Echo : public AsyncSocket {
protected:
    void onReceive(int) override {
        char buf[256];
        long n;
        while ((n = receive(buf, sizeof buf)) > 0) send(buf, static_cast<size_t>(n));
    }
};

class Server : public AsyncSocket {
public:
    std::unique_ptr<Echo> conn;

protected:
    void onAccept(int) override {
        conn = std::make_unique<Echo>();
        accept(*conn);
    }
};

} // namespace

TEST(AsyncTcpOnQtLoop, EchoesThroughTheApplicationLoop) {
    ASSERT_TRUE(ndx::test::ensureUi());

    Server s;
    ASSERT_TRUE(s.listen("127.0.0.1", 0));
    Socket client;
    ASSERT_TRUE(client.connect("127.0.0.1", s.localPort(), 20000));
    ASSERT_TRUE(client.sendAll("ping", 20000));
    plat::LoopOptions o;
    o.timeoutMs = 20000;
    o.pollMs = 20;
    std::string got;
    // The client is blocking: peek what came so far without leaving the loop for long.
    const auto r = plat::runUntil(
        [&] {
            char buf[8];
            const long n = client.receive(buf, sizeof buf, 0, Socket::Peek);
            return n >= 4;
        },
        o);
    ASSERT_EQ(r, plat::LoopResult::Done);
    char buf[8];
    ASSERT_EQ(client.receive(buf, 4, 1000, Socket::WaitAll), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
}
