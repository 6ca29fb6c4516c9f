#pragma once
// Accepting and serving TCP connections: one thread accepts, and each connection is served
// from accept to close by one worker thread of a pool. Workers are made when no idle one
// is left, up to the connection cap, and kept for later connections, so a busy server
// does not pay for a thread at every connection; a worker idle for a while ends.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "plat/net/socket.h"

namespace ndxweb {

class ConnectionPool {
public:
    struct Options {
        std::string bindAddress;  // numeric; empty: all addresses
        int port = 0;             // 0: any free port
        int maxConnections = 64;  // connections waiting for or in service
        int backlog = 128;
        int idleWorkerMs = 60000;  // a worker with no connection for this long ends
    };
    // Serves one connection on a worker; the pool closes the socket afterwards.
    using ServeFn = std::function<void(plat::net::Socket&)>;
    // Answers a connection over the cap, on the accepting thread; it must not wait long.
    using BusyFn = std::function<void(plat::net::Socket&)>;

    ConnectionPool();
    ~ConnectionPool();  // as Stop, without running the loop
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Listens and starts accepting. False with the reason in error when listening fails.
    bool Start(const Options& options, ServeFn serve, BusyFn busy, std::string* error = nullptr);
    // Stops accepting, closes waiting connections and cancels those in service, then waits
    // up to waitMs for each worker while the calling thread's loop runs; a worker that does
    // not end in time is left to end by itself.
    void Stop(int waitMs = 5000);

    int Port() const;
    int Active() const;   // connections waiting for or in service
    int Workers() const;  // worker threads alive

private:
    struct State;
    static void Accept(const std::shared_ptr<State>& st);
    static void Work(const std::shared_ptr<State>& st, void* slot);
    std::shared_ptr<State> st_;
};

} // namespace ndxweb
