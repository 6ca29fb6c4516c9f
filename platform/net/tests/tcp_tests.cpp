// TCP: the event-loop listener and sockets, hand-off to a worker, blocking sockets with
// limits and cancel.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "plat/net/async.h"
#include "plat/net/socket.h"
#include "plat/ui/loop.h"

using namespace plat::net;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLimitMs = 20000;  // bound of every wait; events come much sooner

// Runs the calling thread's loop until done() holds; false when the limit passed first.
bool loopUntil(const std::function<bool()>& done) {
    // The condition may read state that other threads change, such as a failure count, with no
    // socket event to announce it; polling makes sure it is looked at again.
    plat::LoopOptions o;
    o.timeoutMs = kLimitMs;
    o.pollMs = 20;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

// One accepted connection: collects what arrives until the peer closes.
class Conn : public AsyncSocket {
public:
    std::string data;
    int closes = 0;
    // -1 means that no close has been reported; an orderly close stores 0.
    int closeError = -1;
    // Points at the owning Listener's counter. onClose dereferences it without a check, so it must
    // be set before the connection can receive events.
    int* closedCount = nullptr;

protected:
    // Reads until nothing more is ready, because one event may stand for more than the 4096 bytes
    // that fit the buffer.
    void onReceive(int) override {
        char buf[4096];
        long n;
        while ((n = receive(buf, sizeof buf)) > 0) data.append(buf, static_cast<size_t>(n));
    }
    void onClose(int error) override {
        ++closes;
        closeError = error;
        ++*closedCount;
    }
};

// Owns the connections it accepts and counts their closes, which lets a test wait on a single
// number.
class Listener : public AsyncSocket {
public:
    std::vector<std::unique_ptr<Conn>> conns;
    int closed = 0;

protected:
    void onAccept(int) override {
        // One event may stand for several waiting connections, so it accepts until that fails; the
        // unused Conn of the last round is dropped. Each Conn lives behind a unique_ptr, so its
        // address holds when the vector grows.
        for (;;) {
            auto c = std::make_unique<Conn>();
            c->closedCount = &closed;
            if (!accept(*c)) break;
            conns.push_back(std::move(c));
        }
    }
};

// 20000 bytes, several times the receive buffer. The number in front makes each text unique, and
// the filler depends on the client and the position: payload(3) starts with the nine characters
// "client 3:", then 'a' + (3 + 9) % 26, which is 'm'.
std::string payload(int i) {
    std::string s = "client " + std::to_string(i) + ":";
    while (s.size() < 20000) s += static_cast<char>('a' + (i + s.size()) % 26);
    return s;
}

} // namespace

TEST(AsyncTcp, ManyClientsAtOnceEveryByteAndCloseArrive) {
    {
        // The poller's own descriptor is made once per process, on first use.
        AsyncSocket warm;
        ASSERT_TRUE(warm.listen("127.0.0.1", 0));
    }
    // Taken after the warm-up socket has closed, so the count includes what the process keeps but
    // not that socket.
    const int fdsBefore = openDescriptorCount();
    constexpr int kClients = 200;
    {
        // The listener and its connections live in this inner block, so they are destroyed before
        // the descriptors are counted again.
        Listener l;
        ASSERT_TRUE(l.listen("127.0.0.1", 0)) << l.status().text;
        const int port = l.localPort();
        ASSERT_GT(port, 0);

        std::atomic<int> sent{0}, failed{0};
        std::vector<std::thread> clients;
        // Eight threads with 25 sockets each make the 200 clients. The payload index t * 25 + k
        // runs from 0 to 199 without repeats, so these numbers and kClients have to change
        // together.
        for (int t = 0; t < 8; ++t) {
            clients.emplace_back([&, t] {
                std::vector<Socket> socks(kClients / 8);
                // Each thread connects all its sockets before it sends on the first, which keeps
                // many connections open side by side.
                for (size_t k = 0; k < socks.size(); ++k)
                    if (!socks[k].connect("127.0.0.1", port, kLimitMs)) ++failed;
                for (size_t k = 0; k < socks.size(); ++k) {
                    if (socks[k].sendAll(payload(t * 25 + static_cast<int>(k)), kLimitMs))
                        ++sent;
                    else
                        ++failed;
                    socks[k].close();
                }
            });
        }
        // A failed client would keep the close count from reaching 200, so a failure ends the wait
        // early instead of using up the limit.
        const bool done = loopUntil([&] { return l.closed == kClients || failed > 0; });
        // Joined before the ASSERT below: it may return from the function, and destroying a thread
        // that is still joinable terminates the process.
        for (auto& t : clients) t.join();
        EXPECT_TRUE(done);
        EXPECT_EQ(failed.load(), 0);
        EXPECT_EQ(sent.load(), kClients);
        ASSERT_EQ(l.conns.size(), static_cast<size_t>(kClients));
        // A balance per text: one up for each payload expected, one down for each received. A lost
        // payload leaves 1, a doubled one -1, and a damaged one adds an unknown text at -1.
        std::map<std::string, int> want;
        for (int i = 0; i < kClients; ++i) ++want[payload(i)];
        for (auto& c : l.conns) {
            EXPECT_EQ(c->closes, 1);
            EXPECT_EQ(c->closeError, 0);
            --want[c->data];
        }
        for (const auto& [text, n] : want) EXPECT_EQ(n, 0) << text.substr(0, 12);
    }
    EXPECT_EQ(openDescriptorCount(), fdsBefore);
}

// Connects out, answers what the peer sends, and sees its close.
class Client : public AsyncSocket {
public:
    // -1 until onConnect reports; then 0 for success or an errno value. Tests wait for it to
    // become 0 or more.
    int connectError = -1;
    int sends = 0;
    std::string got;
    bool closed = false;

protected:
    void onConnect(int error) override { connectError = error; }
    void onSend(int) override { ++sends; }
    void onReceive(int) override {
        char buf[256];
        long n;
        while ((n = receive(buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    }
    void onClose(int) override { closed = true; }
};

TEST(AsyncTcp, ConnectsOverIpv6AndHandsAcceptedDescriptorsToWorkers) {
    class HandOff : public AsyncSocket {
    public:
        std::vector<std::thread> workers;
        // The threads are joined here since destroying a joinable std::thread would terminate the
        // process. Their waits are bounded by kLimitMs, so the join ends.
        ~HandOff() override {
            for (auto& t : workers) t.join();
        }

    protected:
        void onAccept(int) override {
            // The accepted connection comes out as a blocking Socket, independent of the event
            // loop, and is moved into the worker. The lambda is mutable because it calls receive
            // and close on its own copy.
            Socket s = acceptBlocking();
            if (!s.isOpen()) return;
            workers.emplace_back([s = std::move(s)]() mutable {
                char buf[64];
                // WaitAll holds out for all five bytes of "hello", even if they arrive in pieces.
                // The close after the echo is what the client's loop waits for.
                const long n = s.receive(buf, 5, kLimitMs, Socket::WaitAll);
                if (n == 5) s.sendAll("echo:" + std::string(buf, 5), kLimitMs);
                s.close();
            });
        }
    } server;
    ASSERT_TRUE(server.listen("::", 0)) << server.status().text;

    for (const char* host : {"::1", "127.0.0.1", "localhost"}) {
        Client c;
        ASSERT_TRUE(c.connect(host, server.localPort())) << host << ": " << c.status().text;
        ASSERT_TRUE(loopUntil([&] { return c.connectError >= 0; }));
        EXPECT_EQ(c.connectError, 0) << host;
        EXPECT_EQ(c.send("hello", 5), 5);
        ASSERT_TRUE(loopUntil([&] { return c.closed; })) << host;
        EXPECT_EQ(c.got, "echo:hello");
        EXPECT_GE(c.sends, 1);
    }

    // Nothing listens: the failure comes as onConnect's error.
    Socket probe;
    ASSERT_TRUE(probe.listen("127.0.0.1", 0));
    const int port = probe.localAddress().port();
    probe.close();
    Client refused;
    // A refused connect may show up at once as a false return or later through onConnect, so both
    // outcomes are accepted, each with its own form of the error.
    if (refused.connect("127.0.0.1", port)) {
        ASSERT_TRUE(loopUntil([&] { return refused.connectError >= 0; }));
        EXPECT_EQ(refused.connectError, ECONNREFUSED);
    } else {
        EXPECT_EQ(refused.status().error, NetError::Refused);
    }
    EXPECT_FALSE(server.listen("not-an-address", 0));
    EXPECT_EQ(server.status().error, NetError::InvalidArgument);
}

TEST(AsyncTcp, DetachedDescriptorCarriesOnAsBlockingSocket) {
    Socket listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0));
    Client c;
    ASSERT_TRUE(c.connect("127.0.0.1", listener.localAddress().port()));
    Socket peer;
    // This works although the loop isn't running: the kernel completes the TCP handshake by
    // itself. The client learns of it only in the loop run that follows.
    ASSERT_TRUE(listener.accept(peer, kLimitMs));
    ASSERT_TRUE(loopUntil([&] { return c.connectError >= 0; }));
    // After detach() the AsyncSocket no longer holds the descriptor, and the new Socket takes it
    // over with the connection intact.
    Socket moved(c.detach());
    EXPECT_FALSE(c.isOpen());
    ASSERT_TRUE(peer.sendAll("abc", kLimitMs));
    char buf[8];
    EXPECT_EQ(moved.receive(buf, 3, kLimitMs, Socket::WaitAll), 3);
    EXPECT_EQ(std::string(buf, 3), "abc");
}

TEST(BlockingTcp, PeekWaitAllAndClose) {
    Socket listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0));
    Socket a, b;
    ASSERT_TRUE(a.connect("127.0.0.1", listener.localAddress().port(), kLimitMs));
    ASSERT_TRUE(listener.accept(b, kLimitMs));
    EXPECT_TRUE(a.peerAddress().isLoopback());

    // The four bytes peeked below span two sends with a pause between them, so a peek that
    // returned after the first would give 2.
    std::thread writer([&] {
        a.sendAll("ab", kLimitMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        a.sendAll("cdef", kLimitMs);
        a.shutdown();
    });
    char buf[16] = {};
    // A peek of four waits for all four and leaves them in the stream.
    EXPECT_EQ(b.receive(buf, 4, kLimitMs, Socket::Peek | Socket::WaitAll), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(b.receive(buf, 1, kLimitMs), 1);
    EXPECT_EQ(buf[0], 'a');
    // Ten are asked for but five remain after the 'a'. The end of the stream gives what there is,
    // and the next receive returns 0.
    EXPECT_EQ(b.receive(buf, 10, kLimitMs, Socket::WaitAll), 5);  // the close ends the wait
    EXPECT_EQ(std::string(buf, 5), "bcdef");
    EXPECT_EQ(b.receive(buf, 10, kLimitMs), 0);
    writer.join();
}

TEST(BlockingTcp, LimitsFireAgainstASilentPeer) {
    Socket listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0));
    Socket a, b;
    ASSERT_TRUE(a.connect("127.0.0.1", listener.localAddress().port(), kLimitMs));
    ASSERT_TRUE(listener.accept(b, kLimitMs));
    char buf[4];
    EXPECT_EQ(a.receive(buf, 4, 100), -1);
    EXPECT_EQ(a.status().error, NetError::Timeout);
    EXPECT_EQ(listener.accept(b, 50), false);
    EXPECT_EQ(listener.status().error, NetError::Timeout);

    // A peer whose queue of pending connections is full never completes a connect.
    Socket full;
    // The last argument is the queue length. Even with zero some connects can get through, so up
    // to four are tried, and filler keeps the earlier ones open to hold their places.
    ASSERT_TRUE(full.listen("127.0.0.1", 0, 0));
    const int port = full.localAddress().port();
    std::vector<Socket> filler(4);
    bool timedOut = false;
    for (auto& f : filler) {
        if (!f.connect("127.0.0.1", port, 300)) {
            timedOut = f.status().error == NetError::Timeout;
            break;
        }
    }
    EXPECT_TRUE(timedOut);

    Socket none;
    EXPECT_FALSE(none.connect("127.0.0.1", 1, kLimitMs));
    EXPECT_EQ(none.status().error, NetError::Refused);
}

TEST(BlockingTcp, CancelFromAnotherThreadEndsAWaitAtOnce) {
    Socket listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0));
    Socket a, b;
    ASSERT_TRUE(a.connect("127.0.0.1", listener.localAddress().port(), kLimitMs));
    ASSERT_TRUE(listener.accept(b, kLimitMs));
    Clock::time_point cancelledAt;
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Stored before cancel(), so the time is in place when the cancelled receive returns.
        cancelledAt = Clock::now();
        a.cancel();
    });
    char buf[4];
    EXPECT_EQ(a.receive(buf, 4, kLimitMs), -1);
    const auto took = Clock::now() - cancelledAt;
    t.join();
    EXPECT_EQ(a.status().error, NetError::Cancelled);
    // Far below the receive's own limit; the benchmark measures the real figure.
    EXPECT_LT(took, std::chrono::milliseconds(kLimitMs / 4));
    // Cancelling sticks to the socket: later operations fail as well, until close() clears the
    // flag.
    EXPECT_FALSE(a.sendAll("x", kLimitMs));
    EXPECT_EQ(a.status().error, NetError::Cancelled);
    a.close();
    EXPECT_FALSE(a.cancelled());

    // A cancelled accept too.
    std::thread t2([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        listener.cancel();
    });
    Socket c;
    EXPECT_FALSE(listener.accept(c, kLimitMs));
    EXPECT_EQ(listener.status().error, NetError::Cancelled);
    t2.join();
}

TEST(Resolve, NumericLocalAndBadNames) {
    Status st;
    auto v = resolve("127.0.0.1", 80, 1000, &st);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].toString(), "127.0.0.1:80");
    // The brackets are accepted on input and put back by toString, where they separate the address
    // from the port.
    v = resolve("[::1]", 8080, 1000, &st);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].toString(), "[::1]:8080");
    v = resolve("localhost", 5500, kLimitMs, &st);
    ASSERT_FALSE(v.empty()) << st.text;
    // localhost may resolve to IPv4, IPv6 or both, so the count is left open and each address is
    // checked.
    for (const auto& a : v) EXPECT_TRUE(a.isLoopback()) << a.toString();
    EXPECT_TRUE(resolve("", 80, 1000, &st).empty());
    EXPECT_EQ(st.error, NetError::InvalidArgument);
    EXPECT_FALSE(SocketAddress::parse("1.2.3", 80));
    // 70000 is above 65535, the highest port.
    EXPECT_FALSE(SocketAddress::parse("127.0.0.1", 70000));
}

TEST(BlockingTcp, SendFileCarriesHeadAndFileAndSurvivesAPeerThatLeaves) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/sendfile-XXXXXX";
    // mkstemp fills in the X's in place, hence the writable data(). The name is removed right
    // after, but the open descriptor keeps the file usable until it is closed.
    const int fd = ::mkstemp(path.data());
    ASSERT_GE(fd, 0);
    ::unlink(path.c_str());
    std::string content(3 << 20, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + (i * 7) % 26);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));

    Socket listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0));
    Socket a, b;
    ASSERT_TRUE(a.connect("127.0.0.1", listener.localAddress().port(), kLimitMs));
    ASSERT_TRUE(listener.accept(b, kLimitMs));
    // More than the socket buffers take at once, from an offset: the sender waits for room.
    std::string got;
    // The reader has to run beside sendFile: with nobody emptying the buffers, the sender would
    // wait for room until its limit. got is compared after the join, when the thread no longer
    // touches it.
    std::thread reader([&] {
        char buf[65536];
        long n;
        while ((n = a.receive(buf, sizeof buf, kLimitMs)) > 0) got.append(buf, static_cast<size_t>(n));
    });
    // Skips the first five bytes of the 3 MiB file and sends the rest, so the peer gets the head
    // followed by content.substr(5).
    EXPECT_TRUE(b.sendFile("HEAD\r\n", fd, 5, content.size() - 5, kLimitMs));
    b.shutdown();
    reader.join();
    EXPECT_EQ(got, "HEAD\r\n" + content.substr(5));

    // A file shorter than asked for fails instead of waiting for bytes that never come.
    Socket c, d;
    ASSERT_TRUE(c.connect("127.0.0.1", listener.localAddress().port(), kLimitMs));
    ASSERT_TRUE(listener.accept(d, kLimitMs));
    // Starts ten bytes before the end and asks for twenty.
    EXPECT_FALSE(d.sendFile("", fd, content.size() - 10, 20, kLimitMs));
    EXPECT_EQ(d.status().error, NetError::Other);

    // A peer that has gone: a failure, not a signal that ends the process.
    Socket e, f;
    ASSERT_TRUE(e.connect("127.0.0.1", listener.localAddress().port(), kLimitMs));
    ASSERT_TRUE(listener.accept(f, kLimitMs));
    e.close();
    bool ok = true;
    // A send may still succeed right after the peer closes, because the data just goes into local
    // buffers. Repeating it gives the reset time to arrive.
    for (int i = 0; i < 4 && ok; ++i) ok = f.sendFile("x", fd, 0, content.size(), kLimitMs);
    EXPECT_FALSE(ok);
    ::close(fd);
}

// The limit of one receive is fixed when it is called: a peer that trickles bytes does not
// stretch it, and a peer that closes ends a peek that waits for more.
TEST(BlockingTcp, TheLimitIsADeadlineAndACloseEndsAPeek) {
    Socket listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0));
    Socket a, b;
    ASSERT_TRUE(a.connect("127.0.0.1", listener.localAddress().port(), kLimitMs));
    ASSERT_TRUE(listener.accept(b, kLimitMs));
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        // At most 60 bytes, 50 ms apart, so about 3 s of trickle: ten times the limit of the
        // receive below.
        for (int i = 0; i < 60 && !stop; ++i) {
            a.sendAll("x", kLimitMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    char buf[256] = {};
    auto t0 = std::chrono::steady_clock::now();
    // About six bytes can arrive within 300 ms. When the deadline passes, the call returns the
    // bytes it has, not -1, even with WaitAll.
    const long n = b.receive(buf, sizeof buf, 300, Socket::WaitAll);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
    EXPECT_GT(n, 0);
    EXPECT_LT(n, 60);
    // Ends the trickle early so the join doesn't sit through the remaining rounds.
    stop = true;
    trickle.join();

    // Two bytes and the close: a peek for four gives the two at once.
    Socket c, d;
    ASSERT_TRUE(c.connect("127.0.0.1", listener.localAddress().port(), kLimitMs));
    ASSERT_TRUE(listener.accept(d, kLimitMs));
    ASSERT_TRUE(c.sendAll("ab", kLimitMs));
    c.shutdown();
    t0 = std::chrono::steady_clock::now();
    // The limit is 10 s and the bound below 5 s, so a peek that waited for its limit would be
    // noticed. The two bytes stay in the stream for the next receive, and 0 follows as the end.
    EXPECT_EQ(d.receive(buf, 4, 10000, Socket::Peek | Socket::WaitAll), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(5000));
    EXPECT_EQ(d.receive(buf, 4, 1000), 2);
    EXPECT_EQ(d.receive(buf, 4, 1000), 0);
}
