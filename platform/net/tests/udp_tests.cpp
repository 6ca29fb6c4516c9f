// UDP datagrams and multicast on the loopback interface.
#include <gtest/gtest.h>

#include <thread>

#include "plat/net/udp.h"

using namespace plat::net;

namespace {
constexpr int kUdpLimitMs = 20000;
}

TEST(Udp, MulticastReachesEveryMemberOfTheGroup) {
    const char* group = "239.255.77.12";
    UdpSocket r1, r2;
    ASSERT_TRUE(r1.bind("0.0.0.0", 0, true)) << r1.status().text;
    const int port = r1.localAddress().port();
    ASSERT_TRUE(r2.bind("0.0.0.0", port, true)) << r2.status().text;
    ASSERT_TRUE(r1.joinGroup(group, "127.0.0.1")) << r1.status().text;
    ASSERT_TRUE(r2.joinGroup(group, "127.0.0.1")) << r2.status().text;

    UdpSocket sender;
    ASSERT_TRUE(sender.open(AF_INET));
    ASSERT_TRUE(sender.setMulticastInterface("127.0.0.1")) << sender.status().text;
    ASSERT_TRUE(sender.setMulticastTtl(1));
    ASSERT_TRUE(sender.setMulticastLoop(true));
    ASSERT_TRUE(sender.sendTo(group, port, "tune 42")) << sender.status().text;

    for (UdpSocket* r : {&r1, &r2}) {
        char buf[64];
        SocketAddress from;
        const long n = r->receiveFrom(buf, sizeof buf, kUdpLimitMs, &from);
        ASSERT_EQ(n, 7) << r->status().text;
        EXPECT_EQ(std::string(buf, 7), "tune 42");
        EXPECT_TRUE(from.isLoopback()) << from.toString();
    }

    // After leaving, a member gets nothing more; the other still does.
    ASSERT_TRUE(r2.leaveGroup(group, "127.0.0.1"));
    ASSERT_TRUE(sender.sendTo(group, port, "second"));
    char buf[64];
    EXPECT_EQ(r1.receiveFrom(buf, sizeof buf, kUdpLimitMs), 6);
    EXPECT_EQ(r2.receiveFrom(buf, sizeof buf, 100), -1);
    EXPECT_EQ(r2.status().error, NetError::Timeout);
    EXPECT_FALSE(r1.joinGroup("not.a.group"));
    EXPECT_EQ(r1.status().error, NetError::InvalidArgument);
}

TEST(Udp, UnicastOverIpv6AndCancel) {
    UdpSocket a, b;
    ASSERT_TRUE(a.bind("::1", 0)) << a.status().text;
    ASSERT_TRUE(b.open(AF_INET6));
    ASSERT_TRUE(b.sendTo("::1", a.localAddress().port(), std::string(1000, 'z')));
    std::string buf(2000, '\0');
    SocketAddress from;
    EXPECT_EQ(a.receiveFrom(buf.data(), buf.size(), kUdpLimitMs, &from), 1000);
    EXPECT_EQ(from.ip(), "::1");

    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        a.cancel();
    });
    EXPECT_EQ(a.receiveFrom(buf.data(), buf.size(), kUdpLimitMs), -1);
    EXPECT_EQ(a.status().error, NetError::Cancelled);
    t.join();
    EXPECT_FALSE(b.sendTo("1.2.3.x", 9, "x"));
}
