#pragma once
// TCP sockets driven by the owning thread's message loop (plat_ui): a listener and
// connected sockets whose accept, connect, receive, send-ready and close arrive as calls
// of the virtual notifications, made on the thread that opened the socket while it runs
// its loop (runMessageLoop, runUntil, a dialog's loop ...).
//
// Notifications are re-enabled by the call that uses them, so a slow handler is never
// flooded: after onReceive the next one comes once receive() has been called again;
// after onAccept once accept() has been called; onSend comes when a send() could not
// take everything (and once after connecting or accepting). onClose comes once, after
// the data that arrived before the close has been read. A handler may close or delete
// its own socket.
//
// The descriptor of an accepted connection can instead go to a worker thread as a
// blocking Socket (acceptBlocking, detach).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "plat/net/error.h"
#include "plat/net/socket.h"

namespace plat::net {

class AsyncSocket {
public:
    AsyncSocket();
    virtual ~AsyncSocket();  // closes without notification
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    // Listens on a numeric bind address ("" or "0.0.0.0" any IPv4, "::" any IPv6 and
    // IPv4, "127.0.0.1", "::1" ...) and port (0: any free one, see localPort).
    bool listen(std::string_view bindAddress, int port, int backlog = 128);
    // Takes a pending connection into another socket owned by this thread. False when
    // none is pending (status() Timeout) or on error.
    bool accept(AsyncSocket& into);
    // Takes a pending connection as a blocking socket for a worker thread (closed
    // Socket when none is pending).
    Socket acceptBlocking();

    // Starts connecting; onConnect tells the outcome. The name is resolved on this thread,
    // within resolveTimeoutMs. False when it fails at once.
    bool connect(std::string_view host, int port, int resolveTimeoutMs = 5000);
    // Adopts a connected descriptor (from a worker, or a Socket's release()).
    bool attach(int fd);
    // Stops the notifications and hands back the descriptor (non-blocking) without closing it.
    int detach();

    // What the socket can take now: the count sent (may be less than size), or -1 with
    // status() Timeout when nothing could go (onSend follows) or an error.
    long send(const void* data, size_t size);
    long send(std::string_view data) { return send(data.data(), data.size()); }
    // What has arrived: > 0 bytes, 0 when the peer closed, -1 when nothing is there yet
    // (status() Timeout) or on error. Re-enables onReceive.
    long receive(void* buffer, size_t size, bool peek = false);

    void shutdown(int how = SHUT_WR);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    bool isListening() const { return listening_; }
    int fd() const { return fd_; }
    int localPort() const;
    SocketAddress peerAddress() const;
    const Status& status() const { return status_; }

protected:
    // error: 0, or the errno of the failure.
    virtual void onAccept(int error) { (void)error; }
    virtual void onConnect(int error) { (void)error; }
    virtual void onReceive(int error) { (void)error; }
    virtual void onSend(int error) { (void)error; }
    virtual void onClose(int error) { (void)error; }

private:
    friend struct AsyncDispatch;
    bool adopt(int fd, bool connecting);
    void rearm();
    void unregister();

    int fd_ = -1;
    uint64_t id_ = 0;        // registration with the poller; 0 when none
    uint32_t owner_ = 0;     // the thread whose loop gets the notifications
    bool listening_ = false;
    bool connecting_ = false;
    bool readArmed_ = false;
    bool writeArmed_ = false;
    bool closeReported_ = false;
    bool inDispatch_ = false;
    Status status_;
};

} // namespace plat::net
