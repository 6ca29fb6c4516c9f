/*
 * Implements a UDP socket whose descriptor, address family, cancel event and last recorded status
 * sit together behind s_. bind replaces the descriptor with a new one, sendTo creates one when
 * none is open, and the option setters need one that is already open. Receiving tries the socket
 * first and sleeps in waitFd only when nothing is queued; cancel ends that sleep through the event
 * descriptor. A cancellation lasts until close, which open also runs, so reopening starts afresh.
 * Failures come back as false or -1, with the reason in status().
 */
#include "plat/net/udp.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "sockutil.h"

namespace plat::net {

using namespace detail;

// Owns both descriptors and closes them on destruction. The mutex is held while open or close
// changes fd and while cancel signals, so those steps cannot overlap.
struct UdpSocket::State {
    std::mutex m;
    int fd = -1;
    int family = AF_UNSPEC;
    // Becomes readable once cancel writes to it, which lets waitFd sleep on the socket and on a
    // cancellation together. It outlives each fd: close resets it instead of closing it.
    int cancelFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    std::atomic<bool> cancelled{false};
    Status status;

    ~State() {
        if (fd >= 0) ::close(fd);
        if (cancelFd >= 0) ::close(cancelFd);
    }
    // Reads errno, so it must run right after the failed call, before anything else can overwrite
    // it. The constant false lets callers return the result directly.
    bool fail(const std::string& what) {
        status = sysFailure(what, errno);
        return false;
    }
    bool opt(int level, int name, int value, const char* what) {
        if (fd < 0) {
            status = Status::failure(NetError::InvalidArgument, "socket not open");
            return false;
        }
        if (::setsockopt(fd, level, name, &value, sizeof value) != 0) return fail(what);
        status = {};
        return true;
    }
};

UdpSocket::UdpSocket() : s_(std::make_unique<State>()) {}
UdpSocket::~UdpSocket() = default;

// On failure the socket stays closed, since the old descriptor is already gone by then.
bool UdpSocket::open(int family) {
    // Must come before the lock below: close takes the same mutex, which is not recursive, so
    // calling it with the lock held would deadlock.
    close();
    const int fd = makeSocket(family, SOCK_DGRAM);
    if (fd < 0) return s_->fail("socket");
    std::lock_guard lk(s_->m);
    s_->fd = fd;
    s_->family = family;
    s_->status = {};
    return true;
}

// The address is parsed before anything is touched, so a bad one leaves an open socket as it was.
// From open onwards the old descriptor is lost, even if binding then fails.
bool UdpSocket::bind(std::string_view address, int port, bool shared) {
    auto a = SocketAddress::parse(address, port);
    if (!a) {
        s_->status = Status::failure(NetError::InvalidArgument, "not a numeric address: " + std::string(address));
        return false;
    }
    if (!open(a->family())) return false;
    int one = 1;
    // Both options only count if set before the bind call; they let several sockets share one
    // address and port.
    if (shared) {
        ::setsockopt(s_->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ::setsockopt(s_->fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    }
    // With V6ONLY off, a socket bound to the IPv6 wildcard also receives IPv4 datagrams, whose
    // senders appear as mapped addresses such as ::ffff:192.0.2.1.
    if (a->family() == AF_INET6) {
        int v6only = 0;
        ::setsockopt(s_->fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    }
    if (::bind(s_->fd, a->raw(), a->length()) != 0) {
        // Record the error before closing: close leaves status alone but its system calls may
        // change errno.
        s_->fail("cannot bind " + a->toString());
        close();
        return false;
    }
    return true;
}

// Without a bind, the first send opens a socket of the destination's family and the kernel picks
// the local port.
bool UdpSocket::sendTo(const SocketAddress& to, const void* data, size_t size) {
    if (s_->fd < 0 && !open(to.family())) return false;
    for (;;) {
        const ssize_t n = ::sendto(s_->fd, data, size, MSG_NOSIGNAL, to.raw(), to.length());
        if (n >= 0) {
            s_->status = {};
            return true;
        }
        if (errno == EINTR) continue;
        // A full send buffer is waited on for up to 1000 ms at a time; each retry that meets a
        // full buffer again starts a new second.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (waitFd(s_->fd, POLLOUT, nowMs() + 1000, s_->cancelFd) == 1) continue;
        }
        return s_->fail("cannot send to " + to.toString());
    }
}

bool UdpSocket::sendTo(std::string_view ip, int port, std::string_view data) {
    auto a = SocketAddress::parse(ip, port);
    if (!a) {
        s_->status = Status::failure(NetError::InvalidArgument, "not a numeric address: " + std::string(ip));
        return false;
    }
    return sendTo(*a, data.data(), data.size());
}

// Returns the datagram's size, or -1 with status set. 0 is a valid result, an empty datagram, not
// an end of stream. A datagram larger than the buffer is cut to fit and the rest is lost. A
// negative timeoutMs waits without limit.
long UdpSocket::receiveFrom(void* buffer, size_t size, int timeoutMs, SocketAddress* from) {
    // Fixed once, so interrupted calls and wake-ups without data do not lengthen the total wait.
    const int64_t deadline = timeoutMs < 0 ? -1 : nowMs() + timeoutMs;
    for (;;) {
        // Tested before each read, so a cancelled socket reports Cancelled even when datagrams are
        // queued.
        if (s_->cancelled) {
            s_->status = Status::failure(NetError::Cancelled, "cancelled");
            return -1;
        }
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        const ssize_t n = ::recvfrom(s_->fd, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&ss), &len);
        if (n >= 0) {
            if (from) *from = SocketAddress(reinterpret_cast<sockaddr*>(&ss), len);
            s_->status = {};
            return static_cast<long>(n);
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            s_->fail("receive");
            return -1;
        }
        // Readiness is only a hint, as another reader may take the datagram first; the loop
        // therefore reads again instead of assuming data.
        const int r = waitFd(s_->fd, POLLIN, deadline, s_->cancelFd);
        if (r == 1) continue;
        if (r == -2 || s_->cancelled)
            s_->status = Status::failure(NetError::Cancelled, "cancelled");
        else if (r == 0)
            s_->status = Status::failure(NetError::Timeout, "receive: time-out", ETIMEDOUT);
        else
            s_->fail("receive");
        return -1;
    }
}

namespace {

// Joins or leaves a group; the group's family picks the branch. iface is a local address for IPv4
// but an interface name for IPv6, and when empty the kernel chooses.
bool membership(UdpSocket::State& s, std::string_view group, std::string_view iface, bool join) {
    auto g = SocketAddress::parse(group, 0);
    if (!g) {
        s.status = Status::failure(NetError::InvalidArgument, "not a group address: " + std::string(group));
        return false;
    }
    if (s.fd < 0) {
        s.status = Status::failure(NetError::InvalidArgument, "socket not open");
        return false;
    }
    int rc;
    if (g->family() == AF_INET) {
        ip_mreqn mr{};
        mr.imr_multiaddr = reinterpret_cast<const sockaddr_in*>(g->raw())->sin_addr;
        if (!iface.empty() && inet_pton(AF_INET, std::string(iface).c_str(), &mr.imr_address) != 1) {
            s.status = Status::failure(NetError::InvalidArgument, "not an interface address: " + std::string(iface));
            return false;
        }
        // Only the groups this socket joined, not every group some socket of the host joined.
        int all = 0;
        ::setsockopt(s.fd, IPPROTO_IP, IP_MULTICAST_ALL, &all, sizeof all);
        rc = ::setsockopt(s.fd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &mr, sizeof mr);
    } else {
        ipv6_mreq mr{};
        mr.ipv6mr_multiaddr = reinterpret_cast<const sockaddr_in6*>(g->raw())->sin6_addr;
        mr.ipv6mr_interface = iface.empty() ? 0 : ::if_nametoindex(std::string(iface).c_str());
#ifdef IPV6_MULTICAST_ALL
        int all = 0;
        ::setsockopt(s.fd, IPPROTO_IPV6, IPV6_MULTICAST_ALL, &all, sizeof all);
#endif
        rc = ::setsockopt(s.fd, IPPROTO_IPV6, join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP, &mr, sizeof mr);
    }
    if (rc != 0) return s.fail(std::string(join ? "cannot join " : "cannot leave ") + std::string(group));
    s.status = {};
    return true;
}

} // namespace

bool UdpSocket::joinGroup(std::string_view group, std::string_view iface) { return membership(*s_, group, iface, true); }
bool UdpSocket::leaveGroup(std::string_view group, std::string_view iface) { return membership(*s_, group, iface, false); }

bool UdpSocket::setMulticastTtl(int ttl) {
    // On a closed socket family is AF_UNSPEC, so the call takes the IPv4 path and opt refuses it
    // there because fd is negative.
    if (s_->family == AF_INET6) return s_->opt(IPPROTO_IPV6, IPV6_MULTICAST_HOPS, ttl, "multicast hops");
    return s_->opt(IPPROTO_IP, IP_MULTICAST_TTL, ttl, "multicast TTL");
}

bool UdpSocket::setMulticastLoop(bool on) {
    if (s_->family == AF_INET6) return s_->opt(IPPROTO_IPV6, IPV6_MULTICAST_LOOP, on ? 1 : 0, "multicast loop");
    return s_->opt(IPPROTO_IP, IP_MULTICAST_LOOP, on ? 1 : 0, "multicast loop");
}

bool UdpSocket::setMulticastInterface(std::string_view iface) {
    if (s_->fd < 0) {
        s_->status = Status::failure(NetError::InvalidArgument, "socket not open");
        return false;
    }
    if (s_->family == AF_INET6) {
        const int idx = iface.empty() ? 0 : static_cast<int>(::if_nametoindex(std::string(iface).c_str()));
        return s_->opt(IPPROTO_IPV6, IPV6_MULTICAST_IF, idx, "multicast interface");
    }
    // Left zeroed for an empty iface, which hands the choice of outgoing interface back to the
    // kernel.
    ip_mreqn mr{};
    if (!iface.empty() && inet_pton(AF_INET, std::string(iface).c_str(), &mr.imr_address) != 1) {
        s_->status = Status::failure(NetError::InvalidArgument, "not an interface address: " + std::string(iface));
        return false;
    }
    if (::setsockopt(s_->fd, IPPROTO_IP, IP_MULTICAST_IF, &mr, sizeof mr) != 0) return s_->fail("multicast interface");
    s_->status = {};
    return true;
}

bool UdpSocket::setBroadcast(bool on) { return s_->opt(SOL_SOCKET, SO_BROADCAST, on ? 1 : 0, "broadcast"); }

// The flag stops a receive that has not yet gone to sleep, the event one that has. A cancel
// landing between the flag test and the wait is not lost, because the event stays readable.
void UdpSocket::cancel() {
    std::lock_guard lk(s_->m);
    s_->cancelled = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(s_->cancelFd, &one, sizeof one);
}

void UdpSocket::close() {
    std::lock_guard lk(s_->m);
    if (s_->fd >= 0) ::close(s_->fd);
    s_->fd = -1;
    s_->family = AF_UNSPEC;
    s_->cancelled = false;
    // Reading resets the event counter to zero, so an old cancel cannot wake the next socket. The
    // descriptor is non-blocking, so this returns at once when nothing was signalled.
    uint64_t v;
    [[maybe_unused]] ssize_t r = ::read(s_->cancelFd, &v, sizeof v);
}

bool UdpSocket::isOpen() const { return s_->fd >= 0; }
int UdpSocket::fd() const { return s_->fd; }
const Status& UdpSocket::status() const { return s_->status; }

// Shows the port the kernel really assigned, for instance after binding to port 0. A closed socket
// gives a default-constructed address.
SocketAddress UdpSocket::localAddress() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (s_->fd < 0 || ::getsockname(s_->fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
    return SocketAddress(reinterpret_cast<sockaddr*>(&ss), len);
}

} // namespace plat::net
