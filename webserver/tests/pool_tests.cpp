// The connection pool on its own: threads reused across connections, the busy answer at
// the cap, idle workers ending while one keeps accepting, and a stop that cancels
// connections in service.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "connection_pool.h"
#include "plat/net/socket.h"
#include "plat/ui/loop.h"

namespace {

// Upper bound in milliseconds for the waits, connects, reads and most sends below, so a pool that
// hangs fails an assertion instead of blocking the run.
constexpr int kLimitMs = 20000;

// Polls done every 5 ms. Any loop result other than Done, a timeout included, comes back as false.
// The conditions read state that worker threads change, so they use atomics or the pool's own
// getters.
bool waitFor(const std::function<bool()>& done) {
    plat::LoopOptions o;
    o.timeoutMs = kLimitMs;
    o.pollMs = 5;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

// Connects (from the loopback address from, when given), sends one line, and reads until
// the server closes.
std::string exchange(int port, const std::string& line = "hi\n", const char* from = nullptr) {
    plat::net::Socket c;
    if (from) {
        // A chosen source address needs bind before connect, so this branch works on a raw
        // descriptor. Port 0 in src, left by the zero initialisation, lets the system pick a free
        // one.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in src{}, dst{};
        src.sin_family = dst.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &src.sin_addr);
        ::inet_pton(AF_INET, "127.0.0.1", &dst.sin_addr);
        dst.sin_port = htons(static_cast<uint16_t>(port));
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&dst), sizeof dst) != 0) {
            if (fd >= 0)
                ::close(fd);
            return "connect failed";
        }
        // The failed path above closes fd itself; from here on the descriptor belongs to c.
        c.adopt(fd);
    } else if (!c.connect("127.0.0.1", port, kLimitMs)) {
        return "connect failed";
    }
    c.sendAll(line, kLimitMs);
    std::string out;
    char buf[256];
    long n;
    // Ends on a close and on a failed or timed-out read alike, and returns whatever came before
    // it.
    while ((n = c.receive(buf, sizeof buf, kLimitMs)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

class Pool : public ::testing::Test {
protected:
    // Runs after a failed assertion too. Raising release_ first lets parked serve calls leave
    // their loop before Stop. The pool has to be stopped here, because m_, threads_ and the flags
    // are destroyed before pool_, which is declared ahead of them. Stop may be the second call, as
    // one test stops the pool itself.
    void TearDown() override {
        release_ = true;
        pool_.Stop();
    }
    // Overrides only address and port and leaves the caller's limits as given. Port 0 asks for a
    // free port, which the tests read back through Port().
    void Start(ndxweb::ConnectionPool::Options o) {
        o.bindAddress = "127.0.0.1";
        o.port = 0;
        auto serve = [this](plat::net::Socket& s) {
            {
                // The lock covers just the insert, so parked connections do not keep others from
                // registering their thread.
                std::lock_guard lock(m_);
                threads_.insert(std::this_thread::get_id());
            }
            char buf[64];
            const long n = s.receive(buf, sizeof buf, kLimitMs);
            if (n <= 0)
                return;
            // Raised only after the client's line has been read, so a test that sees inService_ at
            // 3 with hold_ set knows that three connections are parked or about to be.
            ++inService_;
            while (hold_ && !release_ && !s.cancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (s.cancelled())
                ++cancelled_;
            s.sendAll("ok", kLimitMs);
            // Falls after the answer is sent, so a client can hold its "ok" while the worker is
            // still busy. Tests therefore wait for Active() to reach 0 before they count on free
            // slots.
            --inService_;
        };
        // Answers without reading the request, and with a short limit, so a slow client cannot
        // keep this worker from accepting for long.
        auto busy = [](plat::net::Socket& s) { s.sendAll("busy", 100); };
        ASSERT_TRUE(pool_.Start(o, serve, busy));
    }

    ndxweb::ConnectionPool pool_;
    std::mutex m_;
    std::set<std::thread::id> threads_;
    std::atomic<bool> hold_{false}, release_{false};
    std::atomic<int> inService_{0}, cancelled_{0};
};

TEST_F(Pool, ThreadsAreReusedAcrossConnections) {
    Start({});
    // Each thread id is inserted before the answer its client waits for, so threads_ can be read
    // after the loop without m_.
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(exchange(pool_.Port()), "ok") << i;
        // The next client comes once the last one's worker is free again.
        ASSERT_TRUE(waitFor([&] { return pool_.Active() == 0; })) << i;
    }
    // One after another: a worker serving and a spare in accept, give or take one
    // that had not yet gone back to accept.
    EXPECT_LE(threads_.size(), 3u);
    EXPECT_LE(pool_.Workers(), 3);
    EXPECT_TRUE(waitFor([&] { return pool_.Active() == 0; }));
}

TEST_F(Pool, OverTheCapTheSpareWorkerAnswersBusy) {
    ndxweb::ConnectionPool::Options o;
    o.maxConnections = 3;
    o.maxPerAddress = 3;
    Start(o);
    hold_ = true;
    std::vector<std::string> held(3);
    std::vector<std::thread> clients;
    for (auto& h : held)
        clients.emplace_back([&h, this] { h = exchange(pool_.Port()); });
    ASSERT_TRUE(waitFor([&] { return inService_.load() == 3; }));
    EXPECT_EQ(pool_.Active(), 3);
    EXPECT_EQ(exchange(pool_.Port()), "busy");
    // A second refusal shows that the first one took no slot and left a worker to accept.
    EXPECT_EQ(exchange(pool_.Port()), "busy");
    // Three parked workers and one spare.
    EXPECT_LE(pool_.Workers(), 4);
    release_ = true;
    for (auto& t : clients)
        t.join();
    for (const auto& h : held)
        EXPECT_EQ(h, "ok");
    ASSERT_TRUE(waitFor([&] { return pool_.Active() == 0; }));
    EXPECT_EQ(exchange(pool_.Port()), "ok");
}

// One client address holds at most its share of the connections (a quarter by
// default); another address is served meanwhile.
TEST_F(Pool, OneAddressHoldsAtMostItsShare) {
    ndxweb::ConnectionPool::Options o;
    // maxPerAddress keeps its default of a quarter, 8 / 4 = 2, so the two held connections use up
    // the share of 127.0.0.2.
    o.maxConnections = 8;
    Start(o);
    hold_ = true;
    std::vector<std::string> held(2);
    std::vector<std::thread> clients;
    for (auto& h : held)
        clients.emplace_back([&h, this] { h = exchange(pool_.Port(), "hi\n", "127.0.0.2"); });
    ASSERT_TRUE(waitFor([&] { return inService_.load() == 2; }));
    // Only 2 of 8 slots are taken, so this refusal comes from the address share and not from the
    // cap.
    EXPECT_EQ(exchange(pool_.Port(), "hi\n", "127.0.0.2"), "busy");
    EXPECT_EQ(exchange(pool_.Port(), "hi\n", "127.0.0.2"), "busy");
    // Another address still gets slots.
    std::string other;
    clients.emplace_back([&other, this] { other = exchange(pool_.Port(), "hi\n", "127.0.0.3"); });
    ASSERT_TRUE(waitFor([&] { return inService_.load() == 3; }));
    release_ = true;
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(other, "ok");
    for (const auto& h : held)
        EXPECT_EQ(h, "ok");
    // Released slots count again.
    ASSERT_TRUE(waitFor([&] { return pool_.Active() == 0; }));
    EXPECT_EQ(exchange(pool_.Port(), "hi\n", "127.0.0.2"), "ok");
}

TEST_F(Pool, IdleWorkersEndAndOneKeepsAccepting) {
    ndxweb::ConnectionPool::Options o;
    o.maxConnections = 8;
    o.maxPerAddress = 8;
    o.idleWorkerMs = 50;
    Start(o);
    hold_ = true;
    std::vector<std::thread> clients;
    for (int i = 0; i < 6; ++i)
        clients.emplace_back([this] { exchange(pool_.Port()); });
    ASSERT_TRUE(waitFor([&] { return inService_.load() == 6; }));
    // Six parked workers and at least one more to accept.
    EXPECT_GE(pool_.Workers(), 7);
    release_ = true;
    for (auto& t : clients)
        t.join();
    ASSERT_TRUE(waitFor([&] { return pool_.Workers() == 1; }));
    EXPECT_EQ(exchange(pool_.Port()), "ok");
    EXPECT_EQ(exchange(pool_.Port()), "ok");
}

TEST_F(Pool, StopCancelsConnectionsInServiceAndEndsEveryWorker) {
    Start({});
    // release_ stays false here, so cancellation is the only way out of the serve loop.
    hold_ = true;
    std::vector<std::thread> clients;
    for (int i = 0; i < 3; ++i)
        clients.emplace_back([this] { exchange(pool_.Port()); });
    ASSERT_TRUE(waitFor([&] { return inService_.load() == 3; }));
    const int port = pool_.Port();
    pool_.Stop();
    // Read without waiting: Stop must not return before its workers have ended.
    EXPECT_EQ(cancelled_.load(), 3);
    EXPECT_EQ(pool_.Workers(), 0);
    for (auto& t : clients)
        t.join();
    // Nothing listens any more.
    plat::net::Socket c;
    EXPECT_FALSE(c.connect("127.0.0.1", port, kLimitMs));
}

} // namespace
