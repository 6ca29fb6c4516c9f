#include "connection_pool.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "plat/ui/loop.h"

namespace ndxweb {

namespace {

// The client address of a connection as a key: the address bytes (an IPv4 address
// mapped into IPv6 counts as the IPv4 address).
std::string addressKey(const sockaddr_storage& sa) {
    if (sa.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(sa);
        return std::string(reinterpret_cast<const char*>(&in.sin_addr), sizeof in.sin_addr);
    }
    if (sa.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(sa);
        const char* b = reinterpret_cast<const char*>(&in6.sin6_addr);
        if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr))
            return std::string(b + 12, 4);
        return std::string(b, 16);
    }
    return {};
}

struct Slot {
    std::thread thread;
    plat::net::Socket* conn = nullptr;  // the worker's socket; guarded by State::m
    std::atomic<bool> finished{false};
};

} // namespace

struct ConnectionPool::State {
    Options opt;
    ServeFn serve;
    BusyFn busy;
    int port = 0;
    plat::net::Socket listener;  // blocking: each accept wakes one waiting worker

    // The counters are atomic so that a connection takes no lock on its way; the lock
    // guards the slot list, the sockets' registration and the stop.
    std::mutex m;
    std::condition_variable ended;  // a worker ended
    std::list<Slot> slots;          // stable addresses; finished ones are joined later
    std::atomic<int> idle{0};       // workers not serving a connection
    std::atomic<int> finished{0};   // slots finished and not yet joined
    std::atomic<bool> stopping{false};
    plat::ThreadId stopper = 0;     // the thread whose loop Stop runs
    std::atomic<int> active{0};
    std::atomic<int> workers{0};

    int perAddressLimit = 1;
    std::mutex addressM;
    std::unordered_map<std::string, int> perAddress;  // connections in service by client address

    // Counts a connection of a client address; false when the address holds its share.
    bool TakeAddress(const std::string& key) {
        std::lock_guard lock(addressM);
        int& n = perAddress[key];
        if (n >= perAddressLimit)
            return false;
        ++n;
        return true;
    }
    void ReleaseAddress(const std::string& key) {
        std::lock_guard lock(addressM);
        auto it = perAddress.find(key);
        if (it != perAddress.end() && --it->second <= 0)
            perAddress.erase(it);
    }
};

ConnectionPool::ConnectionPool() = default;

bool ConnectionPool::Start(const Options& options, ServeFn serve, BusyFn busy, std::string* error) {
    if (st_)
        return true;
    auto st = std::make_shared<State>();
    st->opt = options;
    st->serve = std::move(serve);
    st->busy = std::move(busy);
    st->perAddressLimit = options.maxPerAddress > 0 ? options.maxPerAddress : std::max(1, options.maxConnections / 4);
    if (!st->listener.listen(options.bindAddress, options.port, options.backlog)) {
        if (error)
            *error = st->listener.status().text;
        return false;
    }
    st->port = st->listener.localAddress().port();
    // Workers wait in accept itself: the kernel wakes one of them a connection, and the
    // receive limit lets an idle one time out. A shutdown of the socket wakes them all.
    const int fd = st->listener.fd();
    const int fl = ::fcntl(fd, F_GETFL);
    timeval idle{};
    idle.tv_sec = options.idleWorkerMs / 1000;
    idle.tv_usec = (options.idleWorkerMs % 1000) * 1000;
    // A connection is handed to accept once its first bytes are there (or, from a client
    // that sends nothing, after about a second), so a worker rarely waits for the request.
    const int deferSeconds = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle) != 0) {
        if (error)
            *error = "cannot set up the listening socket";
        return false;
    }
    {
        std::lock_guard lock(st->m);
        if (!Spawn(st)) {
            if (error)
                *error = "cannot start a connection thread";
            return false;
        }
    }
    st_ = std::move(st);
    return true;
}

// With State::m held.
bool ConnectionPool::Spawn(const std::shared_ptr<State>& st) {
    Slot& slot = st->slots.emplace_back();
    try {
        slot.thread = std::thread(&ConnectionPool::Work, st, &slot);
    } catch (const std::system_error&) {
        st->slots.pop_back();
        return false;
    }
    ++st->workers;
    ++st->idle;
    return true;
}

void ConnectionPool::Work(const std::shared_ptr<State>& st, void* raw) {
    pthread_setname_np(pthread_self(), "ndx-web-worker");
    Slot& slot = *static_cast<Slot*>(raw);
    plat::net::Socket conn;  // one connection after another
    const int listenFd = st->listener.fd();
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(st->m);
        slot.conn = &conn;  // from here on a stop cancels what it serves
    }
    bool retired = false;
    while (!st->stopping.load()) {
        for (auto& t : ended)
            t.join();
        ended.clear();
        sockaddr_storage peer{};
        socklen_t peerLen = sizeof peer;
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLen, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            const int err = errno;
            if (st->stopping.load())
                break;
            if (err == EAGAIN || err == EWOULDBLOCK) {
                // Idle too long: end unless this is the last worker waiting in accept.
                int n = st->idle.load();
                while (n > 1 && !st->idle.compare_exchange_weak(n, n - 1)) {
                }
                if (n > 1) {
                    retired = true;
                    break;
                }
                continue;
            }
            if (err != EINTR && err != ECONNABORTED)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));  // out of descriptors or memory
            continue;
        }
        conn.adopt(fd);  // a cancel made meanwhile shuts it down at once
        if (st->stopping.load())
            break;
        const std::string address = addressKey(peer);
        if (st->active.fetch_add(1) >= st->opt.maxConnections || !st->TakeAddress(address)) {
            --st->active;
            if (st->busy)
                st->busy(conn);
            conn.close();
            continue;
        }
        // Keep one worker in accept (up to one more than the cap), and join those that ended.
        if (st->idle.fetch_sub(1) == 1 || st->finished.load() > 0) {
            std::lock_guard lock(st->m);
            if (st->idle.load() == 0 && !st->stopping.load() && st->workers.load() <= st->opt.maxConnections)
                Spawn(st);
            if (st->finished.load() > 0) {
                for (auto it = st->slots.begin(); it != st->slots.end();) {
                    if (it->finished.load()) {
                        ended.push_back(std::move(it->thread));
                        it = st->slots.erase(it);
                    } else {
                        ++it;
                    }
                }
                st->finished = 0;
            }
        }
        for (auto& t : ended)
            t.join();
        ended.clear();
        try {
            st->serve(conn);
        } catch (...) {
            // One connection's failure ends that connection only.
        }
        conn.close();
        st->ReleaseAddress(address);
        --st->active;
        ++st->idle;
    }
    std::unique_lock lock(st->m);
    conn.close();
    slot.conn = nullptr;
    if (!retired)
        --st->idle;
    --st->workers;
    ++st->finished;
    const plat::ThreadId stopper = st->stopping.load() ? st->stopper : 0;
    slot.finished = true;  // the slot may be gone from here on
    lock.unlock();
    for (auto& t : ended)
        t.join();
    st->ended.notify_all();
    if (stopper)
        plat::wakeThread(stopper);
}

// Stops accepting and cancels the connections in service.
void ConnectionPool::Halt(State& st) {
    std::lock_guard lock(st.m);
    st.stopping = true;
    for (auto& s : st.slots)
        if (s.conn)
            s.conn->cancel();
    st.listener.cancel();  // shuts the listening socket down: every accept returns
}

void ConnectionPool::Stop(int waitMs) {
    if (!st_)
        return;
    std::shared_ptr<State> st = std::move(st_);
    {
        std::lock_guard lock(st->m);
        st->stopper = plat::currentThreadId();
    }
    Halt(*st);
    // Workers no longer add slots once stopping is set; ended ones stay listed until here.
    for (auto& s : st->slots) {
        if (!s.thread.joinable())
            continue;
        plat::LoopOptions o;
        o.timeoutMs = waitMs;
        o.pollMs = 10;
        plat::runUntil([&s] { return s.finished.load(); }, o);
        if (s.finished.load())
            s.thread.join();
        else
            s.thread.detach();  // it holds what it uses and ends by itself
    }
}

ConnectionPool::~ConnectionPool() {
    if (!st_)
        return;
    std::shared_ptr<State> st = std::move(st_);
    Halt(*st);
    // The last owner may go away on a worker (inside its ServeFn): that one ends by itself.
    const auto self = std::this_thread::get_id();
    for (auto& s : st->slots) {
        if (!s.thread.joinable())
            continue;
        if (s.thread.get_id() == self) {
            s.thread.detach();
            continue;
        }
        std::unique_lock lock(st->m);
        if (st->ended.wait_for(lock, std::chrono::seconds(5), [&] { return s.finished.load(); })) {
            lock.unlock();
            s.thread.join();
        } else {
            s.thread.detach();
        }
    }
}

int ConnectionPool::Port() const { return st_ ? st_->port : 0; }
int ConnectionPool::Active() const { return st_ ? st_->active.load() : 0; }
int ConnectionPool::Workers() const { return st_ ? st_->workers.load() : 0; }

} // namespace ndxweb
