#include "connection_pool.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "plat/ui/loop.h"

namespace ndxweb {

namespace {

struct Slot {
    std::thread thread;
    plat::net::Socket* conn = nullptr;  // the connection in service; guarded by State::m
    std::atomic<bool> finished{false};
};

} // namespace

struct ConnectionPool::State {
    Options opt;
    ServeFn serve;
    BusyFn busy;
    int port = 0;
    plat::net::Socket listener;
    std::thread acceptor;

    std::mutex m;
    std::condition_variable work;   // a connection is queued, or the pool stops
    std::condition_variable ended;  // a worker ended
    std::deque<int> queue;          // accepted descriptors waiting for a worker
    std::list<Slot> slots;          // stable addresses; finished ones are joined by the acceptor
    int idle = 0;                   // workers waiting for a connection
    int finished = 0;               // slots finished and not yet joined
    bool stopping = false;
    plat::ThreadId stopper = 0;     // the thread whose loop Stop runs
    std::atomic<int> active{0};
    std::atomic<int> workers{0};
};

ConnectionPool::ConnectionPool() = default;

ConnectionPool::~ConnectionPool() {
    if (!st_)
        return;
    std::shared_ptr<State> st = std::move(st_);
    {
        std::lock_guard lock(st->m);
        st->stopping = true;
        for (int fd : st->queue)
            ::close(fd);
        st->active -= static_cast<int>(st->queue.size());
        st->queue.clear();
        for (auto& s : st->slots)
            if (s.conn)
                s.conn->cancel();
    }
    st->work.notify_all();
    st->listener.cancel();
    const auto self = std::this_thread::get_id();
    if (st->acceptor.joinable()) {
        if (st->acceptor.get_id() == self)
            st->acceptor.detach();
        else
            st->acceptor.join();
    }
    // The last owner may go away on a worker (inside its ServeFn): that one ends by itself.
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

bool ConnectionPool::Start(const Options& options, ServeFn serve, BusyFn busy, std::string* error) {
    if (st_)
        return true;
    auto st = std::make_shared<State>();
    st->opt = options;
    st->serve = std::move(serve);
    st->busy = std::move(busy);
    if (!st->listener.listen(options.bindAddress, options.port, options.backlog)) {
        if (error)
            *error = st->listener.status().text;
        return false;
    }
    st->port = st->listener.localAddress().port();
    try {
        st->acceptor = std::thread(&ConnectionPool::Accept, st);
    } catch (const std::system_error& e) {
        if (error)
            *error = e.what();
        return false;
    }
    st_ = std::move(st);
    return true;
}

void ConnectionPool::Accept(const std::shared_ptr<State>& st) {
    pthread_setname_np(pthread_self(), "ndx-web-accept");
    plat::net::Socket conn;
    for (;;) {
        if (!st->listener.accept(conn, -1)) {
            if (st->listener.cancelled())
                return;
            // Out of descriptors or memory: try again shortly instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        bool busy = false;
        std::vector<std::thread> ended;
        {
            std::lock_guard lock(st->m);
            if (st->stopping)
                return;
            if (st->active.load() >= st->opt.maxConnections) {
                busy = true;
            } else {
                st->queue.push_back(conn.release());
                ++st->active;
                if (static_cast<int>(st->queue.size()) > st->idle) {
                    Slot& slot = st->slots.emplace_back();
                    try {
                        slot.thread = std::thread(&ConnectionPool::Work, st, &slot);
                        ++st->workers;
                    } catch (const std::system_error&) {
                        st->slots.pop_back();
                        if (st->workers.load() == 0) {
                            // No thread to serve it now or later: close it.
                            conn = plat::net::Socket(st->queue.back());
                            st->queue.pop_back();
                            --st->active;
                        }
                    }
                }
                if (st->finished > 0) {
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
        }
        st->work.notify_one();
        if (busy && st->busy)
            st->busy(conn);
        conn.close();
        for (auto& t : ended)
            t.join();
    }
}

void ConnectionPool::Work(const std::shared_ptr<State>& st, void* raw) {
    pthread_setname_np(pthread_self(), "ndx-web-worker");
    Slot& slot = *static_cast<Slot*>(raw);
    const auto idleLimit = std::chrono::milliseconds(st->opt.idleWorkerMs);
    std::unique_lock lock(st->m);
    for (;;) {
        if (st->queue.empty() && !st->stopping) {
            ++st->idle;
            const bool woken =
                st->work.wait_for(lock, idleLimit, [&] { return !st->queue.empty() || st->stopping; });
            --st->idle;
            if (!woken)
                break;
        }
        if (st->stopping || st->queue.empty())
            break;
        const int fd = st->queue.front();
        st->queue.pop_front();
        lock.unlock();
        {
            plat::net::Socket conn(fd);
            {
                std::lock_guard g(st->m);
                slot.conn = &conn;
                if (st->stopping)
                    conn.cancel();
            }
            try {
                st->serve(conn);
            } catch (...) {
                // One connection's failure ends that connection only.
            }
            {
                std::lock_guard g(st->m);
                slot.conn = nullptr;
            }
            conn.close();
        }
        lock.lock();
        --st->active;
    }
    --st->workers;
    ++st->finished;
    const plat::ThreadId stopper = st->stopping ? st->stopper : 0;
    slot.finished = true;  // the slot may be gone from here on
    lock.unlock();
    st->ended.notify_all();
    if (stopper)
        plat::wakeThread(stopper);
}

void ConnectionPool::Stop(int waitMs) {
    if (!st_)
        return;
    std::shared_ptr<State> st = st_;
    {
        std::lock_guard lock(st->m);
        st->stopping = true;
        st->stopper = plat::currentThreadId();
        for (int fd : st->queue)
            ::close(fd);
        st->active -= static_cast<int>(st->queue.size());
        st->queue.clear();
        for (auto& s : st->slots)
            if (s.conn)
                s.conn->cancel();
    }
    st->work.notify_all();
    st->listener.cancel();
    if (st->acceptor.joinable())
        st->acceptor.join();
    // The acceptor is gone: the list no longer changes.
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
    st_.reset();
}

int ConnectionPool::Port() const { return st_ ? st_->port : 0; }
int ConnectionPool::Active() const { return st_ ? st_->active.load() : 0; }
int ConnectionPool::Workers() const { return st_ ? st_->workers.load() : 0; }

} // namespace ndxweb
