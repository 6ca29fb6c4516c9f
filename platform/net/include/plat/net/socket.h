#pragma once
// Addresses, name resolution and blocking TCP sockets for worker threads.
//
// A blocking Socket waits with a limit in every call, and cancel() from another thread
// ends a waiting connect, send, receive or accept at once (the descriptor is shut down),
// so stopping a reader never waits for the network.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

#include "plat/net/cancel.h"
#include "plat/net/error.h"

namespace plat::net {

// An IPv4 or IPv6 address with a port.
class SocketAddress {
public:
    SocketAddress() = default;
    SocketAddress(const sockaddr* sa, socklen_t len);
    // A numeric address ("127.0.0.1", "::1", "" or "0.0.0.0" for any IPv4, "::" for any
    // IPv6); nothing for names or malformed text.
    static std::optional<SocketAddress> parse(std::string_view ip, int port);

    bool valid() const { return len_ > 0; }
    int family() const;            // AF_INET, AF_INET6 or AF_UNSPEC
    std::string ip() const;        // "127.0.0.1", "::1"
    int port() const;
    void setPort(int port);
    std::string toString() const;  // "127.0.0.1:80", "[::1]:80"
    bool isLoopback() const;

    const sockaddr* raw() const { return reinterpret_cast<const sockaddr*>(&ss_); }
    socklen_t length() const { return len_; }

private:
    sockaddr_storage ss_{};
    socklen_t len_ = 0;
};

// The addresses of host through the system's resolver (numeric addresses without it),
// waiting at most timeoutMs (< 0: without limit). family: AF_UNSPEC, AF_INET or AF_INET6.
// Empty on failure, with status saying why (Resolve, Timeout, Cancelled).
std::vector<SocketAddress> resolve(std::string_view host, int port, int timeoutMs, Status* status = nullptr,
                                   int family = AF_UNSPEC, const CancelToken* cancel = nullptr);

// A blocking TCP socket owned by one thread; cancel() may come from any thread. Limits
// are in milliseconds; a negative limit waits without one (cancel still ends the wait).
class Socket {
public:
    Socket();
    explicit Socket(int fd);  // adopts a connected or listening descriptor
    ~Socket();
    Socket(Socket&& o) noexcept;
    Socket& operator=(Socket&& o) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Resolves host (within the limit) and tries its addresses in turn until one connects;
    // the whole call is bounded by timeoutMs.
    bool connect(std::string_view host, int port, int timeoutMs);
    bool connect(const SocketAddress& address, int timeoutMs);

    // Listens on a numeric bind address ("" any IPv4, "::" any IPv6 and IPv4) and port
    // (0: any free port, see localAddress).
    bool listen(std::string_view bindAddress, int port, int backlog = 64);
    // Waits for a connection; the new socket is connected and blocking. False on time-out
    // (Timeout), cancel or error.
    bool accept(Socket& out, int timeoutMs);

    // Sends every byte; each wait for room is bounded by timeoutMs. False when the peer
    // went away, the limit passed or the call was cancelled (bytes may have gone out).
    bool sendAll(const void* data, size_t size, int timeoutMs);
    bool sendAll(std::string_view data, int timeoutMs) { return sendAll(data.data(), data.size(), timeoutMs); }
    // Sends head, then size bytes of the open file from offset, copied by the kernel
    // (sendfile); head and the first bytes of the file share packets. Limits, cancel and
    // result as sendAll; a file shorter than offset + size fails (NetError::Other).
    bool sendFile(std::string_view head, int fileFd, uint64_t offset, uint64_t size, int timeoutMs);

    enum ReceiveFlags { None = 0, Peek = 1, WaitAll = 2 };
    // Waits up to timeoutMs for data and returns what came (at most size bytes): > 0 the
    // count, 0 when the peer closed the connection, -1 on time-out, cancel or error (see
    // status()). Peek leaves the bytes in the stream. WaitAll waits for all size bytes
    // (timeoutMs bounds the whole call); with Peek it waits until size bytes are queued
    // or the peer has closed. A close, time-out or error after some bytes came returns
    // those (status says which).
    long receive(void* buffer, size_t size, int timeoutMs, int flags = None);
    // The peer has closed its side (nothing more will arrive after what is queued).
    bool peerClosed() const;

    // From any thread: the waiting (and every later) call ends with Cancelled until the
    // owner closes the socket.
    void cancel();
    bool cancelled() const;

    void shutdown(int how = SHUT_WR);
    void close();
    bool isOpen() const;
    int fd() const;
    // Gives up the descriptor (non-blocking) without closing it, to hand it to another owner.
    int release();
    // Takes a connected descriptor (closing the one held), so one Socket can serve one
    // connection after another; a cancel made before still holds.
    void adopt(int fd);

    SocketAddress localAddress() const;
    SocketAddress peerAddress() const;
    bool setNoDelay(bool on);

    // The last call's outcome; status().systemError keeps errno (e.g. ECONNRESET).
    const Status& status() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Descriptors open in this process (for tests that check for leaks).
int openDescriptorCount();

} // namespace plat::net
