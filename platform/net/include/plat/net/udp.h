#pragma once
// UDP datagrams: send and receive with a limit, broadcast, multicast groups and TTL.
// One thread uses a socket; cancel() may come from any thread.
#include <memory>
#include <string>
#include <string_view>

#include "plat/net/error.h"
#include "plat/net/socket.h"

namespace plat::net {

class UdpSocket {
public:
    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // An unbound socket of the family (AF_INET or AF_INET6) for sending.
    bool open(int family = AF_INET);
    // Binds to a numeric address ("" any IPv4, "::" any IPv6) and port (0: any). With
    // shared, several sockets may bind the same port (receivers of one group).
    bool bind(std::string_view address, int port, bool shared = false);

    bool sendTo(const SocketAddress& to, const void* data, size_t size);
    bool sendTo(std::string_view ip, int port, std::string_view data);
    // Waits up to timeoutMs (< 0: without limit) for one datagram: its size (truncated
    // to size), or -1 on time-out, cancel or error (status() says which).
    long receiveFrom(void* buffer, size_t size, int timeoutMs, SocketAddress* from = nullptr);

    // Joins or leaves a multicast group. IPv4: the interface is given by one of its
    // addresses ("" lets the system choose); IPv6: by name ("" the default).
    bool joinGroup(std::string_view group, std::string_view interface = {});
    bool leaveGroup(std::string_view group, std::string_view interface = {});
    // Outgoing multicast: hops (TTL), whether this host's own members get a copy, and
    // the interface (as for joinGroup).
    bool setMulticastTtl(int ttl);
    bool setMulticastLoop(bool on);
    bool setMulticastInterface(std::string_view interface);
    bool setBroadcast(bool on);

    void cancel();  // from any thread: the waiting receive ends with Cancelled
    void close();
    bool isOpen() const;
    int fd() const;
    SocketAddress localAddress() const;
    const Status& status() const;

    struct State;

private:
    std::unique_ptr<State> s_;
};

} // namespace plat::net
