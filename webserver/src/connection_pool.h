#pragma once
// Accepting and serving TCP connections with a pool of threads reused across connections.
// Idle workers wait in accept on the listening socket, and the one that takes a connection
// serves it from accept to close, so a connection costs no thread start and no hand-over
// between threads. A worker is added when the last idle one takes a connection, up to one
// more than the connection cap: with every allowed connection in service, that spare worker
// takes the next one and answers it as busy. A connection from an address that already
// holds its share of the connections is answered as busy too. A worker idle for a while
// ends, one stays.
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
        int maxConnections = 64;  // connections in service at once
        // Connections one client address may have in service at once, so that one client
        // holding many slow connections cannot take every slot; 0: a quarter of
        // maxConnections (at least one).
        int maxPerAddress = 0;
        int backlog = 128;
        int idleWorkerMs = 60000;  // a worker with no connection for this long ends
    };
    // Serves one connection on a worker; the pool closes the socket afterwards.
    using ServeFn = std::function<void(plat::net::Socket&)>;
    // Answers a connection over the cap; it must not wait long.
    using BusyFn = std::function<void(plat::net::Socket&)>;

    ConnectionPool();
    ~ConnectionPool();  // as Stop, without running the loop
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Listens and starts accepting. False with the reason in error when listening fails.
    bool Start(const Options& options, ServeFn serve, BusyFn busy, std::string* error = nullptr);
    // Stops accepting and cancels the connections in service, then waits up to waitMs for
    // each worker while the calling thread's loop runs; a worker that does not end in time
    // is left to end by itself.
    void Stop(int waitMs = 5000);

    int Port() const;
    int Active() const;   // connections in service
    int Workers() const;  // worker threads alive

private:
    struct State;
    static bool Spawn(const std::shared_ptr<State>& st);
    static void Work(const std::shared_ptr<State>& st, void* slot);
    static void Halt(State& st);
    std::shared_ptr<State> st_;
};

} // namespace ndxweb
