/*
 * Provides socket addresses, host lookup with a time limit, and a stream socket whose calls wait
 * with time limits although its descriptor is non-blocking. Socket's transfer calls try the system
 * call first and, when it would block, sleep in State::wait, which polls the descriptor together
 * with an eventfd. cancel() may come from another thread: it sets a flag, signals the eventfd and
 * shuts the connection down, and the flag holds until close(). Failures are left in State::status
 * for the caller to read.
 */
#include "plat/net/socket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "plat/base/text.h"
#include "sockutil.h"

namespace plat::net {

// --- addresses -------------------------------------------------------------------------------

SocketAddress::SocketAddress(const sockaddr* sa, socklen_t len) {
    // Input that is null, empty or larger than ss_ is not copied.
    if (sa && len > 0 && len <= sizeof ss_) {
        std::memcpy(&ss_, sa, len);
        len_ = len;
    }
}

// Accepts numeric addresses only and does no lookup, so a host name gives nullopt.
std::optional<SocketAddress> SocketAddress::parse(std::string_view ipText, int port) {
    if (port < 0 || port > 65535) return std::nullopt;
    std::string ip(ipText);
    // Strips URL-style brackets, so "[::1]" becomes "::1".
    if (ip.size() > 2 && ip.front() == '[' && ip.back() == ']') ip = ip.substr(1, ip.size() - 2);
    // Empty text stands for the IPv4 wildcard, so listen() with an empty address takes clients on
    // all IPv4 interfaces.
    if (ip.empty()) ip = "0.0.0.0";
    sockaddr_in a4{};
    if (inet_pton(AF_INET, ip.c_str(), &a4.sin_addr) == 1) {
        a4.sin_family = AF_INET;
        a4.sin_port = htons(static_cast<uint16_t>(port));
        return SocketAddress(reinterpret_cast<sockaddr*>(&a4), sizeof a4);
    }
    sockaddr_in6 a6{};
    if (inet_pton(AF_INET6, ip.c_str(), &a6.sin6_addr) == 1) {
        a6.sin6_family = AF_INET6;
        a6.sin6_port = htons(static_cast<uint16_t>(port));
        return SocketAddress(reinterpret_cast<sockaddr*>(&a6), sizeof a6);
    }
    return std::nullopt;
}

// A zero len_ marks an unset address; ip() then gives an empty string and port() gives 0.
int SocketAddress::family() const { return len_ ? ss_.ss_family : AF_UNSPEC; }

std::string SocketAddress::ip() const {
    char buf[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&ss_)->sin_addr, buf, sizeof buf);
    else if (family() == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&ss_)->sin6_addr, buf, sizeof buf);
    return buf;
}

int SocketAddress::port() const {
    if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&ss_)->sin_port);
    if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&ss_)->sin6_port);
    return 0;
}

// Does nothing on an unset address. The cast keeps 16 bits, so the caller must have checked the
// range.
void SocketAddress::setPort(int port) {
    if (family() == AF_INET) reinterpret_cast<sockaddr_in*>(&ss_)->sin_port = htons(static_cast<uint16_t>(port));
    if (family() == AF_INET6) reinterpret_cast<sockaddr_in6*>(&ss_)->sin6_port = htons(static_cast<uint16_t>(port));
}

std::string SocketAddress::toString() const {
    if (family() == AF_INET6) return "[" + ip() + "]:" + std::to_string(port());
    return ip() + ":" + std::to_string(port());
}

bool SocketAddress::isLoopback() const {
    if (family() == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(&ss_)->sin_addr.s_addr) >> 24) == 127;
    if (family() == AF_INET6) {
        const auto* a = &reinterpret_cast<const sockaddr_in6*>(&ss_)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(a)) return true;
        // An IPv4 client of a dual-stack listener shows up as ::ffff:a.b.c.d, with the IPv4 bytes
        // starting at index 12.
        return IN6_IS_ADDR_V4MAPPED(a) && a->s6_addr[12] == 127;
    }
    return false;
}

// --- resolver --------------------------------------------------------------------------------

namespace {

// Shared by resolve() and its helper thread through a shared_ptr, so whichever finishes last frees
// it. done, rc and out are accessed under m.
struct Lookup {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int rc = 0;
    std::vector<SocketAddress> out;
};

// Keeps the resolver's order, which Socket::connect follows when trying addresses. The port is set
// here because getaddrinfo is called without a service.
std::vector<SocketAddress> collect(addrinfo* res, int port) {
    std::vector<SocketAddress> out;
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
        SocketAddress a(ai->ai_addr, ai->ai_addrlen);
        a.setPort(port);
        bool dup = false;
        for (const SocketAddress& b : out) dup = dup || (b.toString() == a.toString());
        if (!dup) out.push_back(a);
    }
    return out;
}

} // namespace

// An empty list comes with a failure in status. A negative timeoutMs waits without limit.
std::vector<SocketAddress> resolve(std::string_view hostText, int port, int timeoutMs, Status* status,
                                   int family, const CancelToken* cancel) {
    Status local;
    // The caller may pass no status; the local one then takes the writes.
    Status& st = status ? *status : local;
    st = {};
    std::string host(hostText);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty() || port < 0 || port > 65535) {
        st = Status::failure(NetError::InvalidArgument, "no host name");
        return {};
    }
    // A numeric host needs no thread. One of the wrong family falls through, and getaddrinfo
    // decides with the family hint.
    if (auto a = SocketAddress::parse(host, port); a && (family == AF_UNSPEC || a->family() == family))
        return {*a};

    // getaddrinfo cannot be interrupted: it runs on a thread of its own that may outlive
    // the call when the limit passes.
    auto job = std::make_shared<Lookup>();
    // Everything is captured by copy, since references into the caller's frame would dangle once
    // resolve() has given up.
    std::thread([job, host, family, port] {
        addrinfo hints{};
        hints.ai_family = family;
        // Naming one socket type keeps getaddrinfo from listing an address once per type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
        std::vector<SocketAddress> out;
        if (rc == 0) out = collect(res, port);
        if (res) ::freeaddrinfo(res);
        std::lock_guard lk(job->m);
        job->rc = rc;
        job->out = std::move(out);
        job->done = true;
        job->cv.notify_all();
    }).detach();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lk(job->m);
    while (!job->done) {
        if (cancel && cancel->cancelled()) {
            st = Status::failure(NetError::Cancelled, "cancelled");
            return {};
        }
        // Nothing signals cv on a cancel, so the wait wakes about every 20 ms to look. The last
        // step is cut to the deadline: a limit of 50 ms wakes near 20, 40 and 50.
        auto step = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        if (timeoutMs >= 0 && step > deadline) step = deadline;
        job->cv.wait_until(lk, step);
        // done is tested again so that a result arriving right at the deadline still counts.
        if (!job->done && timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
            st = Status::failure(NetError::Timeout, "resolving " + host + " took longer than " +
                                                        std::to_string(timeoutMs) + " ms");
            return {};
        }
    }
    // rc can be 0 with an empty list when collect() dropped every entry as neither IPv4 nor IPv6.
    if (job->rc != 0 || job->out.empty()) {
        st = Status::failure(NetError::Resolve, "cannot resolve " + host + ": " +
                                                    (job->rc ? gai_strerror(job->rc) : "no address"));
        return {};
    }
    return job->out;
}

// --- helpers shared with the other socket kinds ----------------------------------------------

namespace detail {

bool setNonBlocking(int fd) {
    // Reads the flags first so that O_NONBLOCK is added to them and replaces none.
    const int fl = ::fcntl(fd, F_GETFL);
    return fl >= 0 && ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0;
}

// Uses the steady clock, so deadlines are unaffected when the system time is changed.
int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Returns 1 when fd has an event, 0 at the deadline, -1 with errno set when poll fails, and -2 on
// a cancel. A negative deadline means no limit, and a negative cancelFd means no cancel. Errors
// and hang-ups also give 1, so the caller's next system call brings out the actual error.
int waitFd(int fd, short events, int64_t deadline, int cancelFd) {
    for (;;) {
        int wait = -1;
        if (deadline >= 0) {
            const int64_t left = deadline - nowMs();
            if (left <= 0) return 0;
            // poll takes an int of milliseconds. The cap of 1 << 30 is about 12 days; longer waits
            // simply go round the loop again.
            wait = static_cast<int>(std::min<int64_t>(left, 1 << 30));
        }
        pollfd p[2] = {{fd, events, 0}, {cancelFd, POLLIN, 0}};
        const int n = ::poll(p, cancelFd >= 0 ? 2 : 1, wait);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) continue;  // the deadline check above ends the wait
        // Tested before fd, so a cancel wins when both are ready.
        if (cancelFd >= 0 && (p[1].revents & POLLIN)) return -2;
        if (p[0].revents) return 1;
    }
}

Status sysFailure(const std::string& what, int err) {
    NetError e = errorFromErrno(err);
    // A failure must not carry None, so an errno without a mapping becomes Other.
    if (e == NetError::None) e = NetError::Other;
    return Status::failure(e, what + ": " + std::strerror(err), err);
}

int makeSocket(int family, int type) {
    // Setting close-on-exec at creation leaves no gap in which another thread's fork and exec
    // could inherit the descriptor.
    return ::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

// Returns a listening descriptor that the caller owns, or -1 with st set.
int bindListen(const SocketAddress& a, int backlog, Status& st) {
    const int fd = makeSocket(a.family(), SOCK_STREAM);
    if (fd < 0) {
        st = sysFailure("socket", errno);
        return -1;
    }
    // Lets a restarted server bind its port while old connections still sit in TIME_WAIT.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (a.family() == AF_INET6) {
        // "::" takes IPv4 clients too; a specific IPv6 address only its own.
        int v6only = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    }
    if (::bind(fd, a.raw(), a.length()) != 0 || ::listen(fd, backlog) != 0) {
        // The status is built before close, which could overwrite errno.
        st = sysFailure("cannot listen on " + a.toString(), errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace detail

using namespace detail;

// --- blocking socket -------------------------------------------------------------------------

struct Socket::State {
    mutable std::mutex m;  // guards fd against a cancel from another thread
    int fd = -1;
    int cancelFd = -1;
    std::atomic<bool> cancelled{false};
    Status status;

    // The eventfd stays readable from the first write until it is read, so a cancel that arrives
    // before a wait begins still ends that wait.
    State() { cancelFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }
    ~State() {
        if (fd >= 0) ::close(fd);
        if (cancelFd >= 0) ::close(cancelFd);
    }
    // Takes ownership of f and closes the descriptor held before; -1 just closes.
    void setFd(int f) {
        std::lock_guard lk(m);
        if (fd >= 0) ::close(fd);
        fd = f;
        // A cancel that came before the descriptor was stored had nothing to shut down, so it is
        // made up for here. The shared lock rules out a gap between the two.
        if (fd >= 0 && cancelled) ::shutdown(fd, SHUT_RDWR);
    }
    bool checkCancel() {
        if (!cancelled) return false;
        status = Status::failure(NetError::Cancelled, "cancelled");
        return true;
    }
    // -1 stands for no limit, as waitFd expects.
    int64_t deadline(int timeoutMs) const { return timeoutMs < 0 ? -1 : nowMs() + timeoutMs; }
    // 1 ready; else status set.
    int wait(short events, int64_t deadline, const char* what) {
        const int r = waitFd(fd, events, deadline, cancelFd);
        if (r == 1) return 1;
        // The flag is tested as well, so a time-out or poll error that coincides with a cancel is
        // reported as the cancel.
        if (r == -2 || cancelled) {
            status = Status::failure(NetError::Cancelled, "cancelled");
        } else if (r == 0) {
            status = Status::failure(NetError::Timeout, std::string(what) + ": time-out", ETIMEDOUT);
        } else {
            status = sysFailure(what, errno);
        }
        return r;
    }
};

Socket::Socket() : s_(std::make_unique<State>()) {}
// Takes ownership of fd, which ~State closes.
Socket::Socket(int fd) : Socket() {
    if (fd >= 0) setNonBlocking(fd);
    s_->fd = fd;
}
Socket::~Socket() = default;
// The moved-from socket gets a fresh State, so s_ is not left null and the object can be used
// again.
Socket::Socket(Socket&& o) noexcept : s_(std::move(o.s_)) { o.s_ = std::make_unique<State>(); }
Socket& Socket::operator=(Socket&& o) noexcept {
    if (this != &o) {
        // Replacing the old State closes the descriptor it held.
        s_ = std::move(o.s_);
        o.s_ = std::make_unique<State>();
    }
    return *this;
}

bool Socket::connect(std::string_view host, int port, int timeoutMs) {
    // One deadline covers the lookup and all the connection attempts together.
    const int64_t deadline = s_->deadline(timeoutMs);
    Status st;
    std::vector<SocketAddress> addrs = resolve(host, port, timeoutMs, &st);
    if (addrs.empty()) {
        s_->status = st;
        return false;
    }
    for (const SocketAddress& a : addrs) {
        // Clamped at 0 because a negative value would mean no limit: with a limit of 100 ms and
        // 130 gone, -30 becomes 0.
        const int left = deadline < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - nowMs()));
        if (connect(a, left)) return true;
        // A refused or unreachable address leads on to the next one. A cancel or time-out ends the
        // loop, and the status is that of the last attempt.
        if (s_->status.error == NetError::Cancelled || s_->status.error == NetError::Timeout) break;
    }
    return false;
}

bool Socket::connect(const SocketAddress& a, int timeoutMs) {
    // The old connection goes first, so a failed connect leaves the socket closed.
    s_->setFd(-1);
    if (s_->checkCancel()) return false;
    if (!a.valid()) {
        s_->status = Status::failure(NetError::InvalidArgument, "no address");
        return false;
    }
    const int fd = makeSocket(a.family(), SOCK_STREAM);
    if (fd < 0) {
        s_->status = sysFailure("socket", errno);
        return false;
    }
    // Stored before ::connect so that cancel() can find the descriptor during the attempt.
    s_->setFd(fd);
    if (::connect(fd, a.raw(), a.length()) != 0) {
        if (errno != EINPROGRESS) {
            s_->status = sysFailure("cannot connect to " + a.toString(), errno);
            s_->setFd(-1);
            return false;
        }
        if (s_->wait(POLLOUT, s_->deadline(timeoutMs), ("cannot connect to " + a.toString()).c_str()) != 1) {
            s_->setFd(-1);
            return false;
        }
        // Becoming writable only says that the attempt has ended; SO_ERROR tells whether it
        // succeeded.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            s_->status = sysFailure("cannot connect to " + a.toString(), err);
            s_->setFd(-1);
            return false;
        }
    }
    // A cancel may have shut the new connection down meanwhile, and it must not be reported as
    // usable.
    if (s_->checkCancel()) {
        s_->setFd(-1);
        return false;
    }
    s_->status = {};
    return true;
}

bool Socket::listen(std::string_view bindAddress, int port, int backlog) {
    // Closing the old listener first frees its port, so the same one can be bound again.
    s_->setFd(-1);
    auto a = SocketAddress::parse(bindAddress, port);
    if (!a) {
        s_->status = Status::failure(NetError::InvalidArgument, "not a numeric address: " + std::string(bindAddress));
        return false;
    }
    const int fd = bindListen(*a, backlog, s_->status);
    if (fd < 0) return false;
    s_->setFd(fd);
    s_->status = {};
    return true;
}

bool Socket::accept(Socket& out, int timeoutMs) {
    const int64_t deadline = s_->deadline(timeoutMs);
    for (;;) {
        if (s_->checkCancel()) return false;
        // Accepting comes before waiting, so a queued connection is taken even with a timeoutMs of
        // 0. After a wait the loop tries again, as another thread may have been quicker.
        const int fd = ::accept4(s_->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            // Any descriptor that out held is closed by setFd.
            out.s_->setFd(fd);
            s_->status = {};
            return true;
        }
        // ECONNABORTED means that one client left before it was accepted; the listener itself
        // still works.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            s_->status = sysFailure("accept", errno);
            return false;
        }
        if (s_->wait(POLLIN, deadline, "accept") != 1) return false;
    }
}

// The limit applies to each wait for buffer space and not to the whole transfer, so a slow but
// moving peer can take longer than timeoutMs. On false, part of the data may already have gone
// out.
bool Socket::sendAll(const void* data, size_t size, int timeoutMs) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        if (s_->checkCancel()) return false;
        // With MSG_NOSIGNAL a vanished peer gives EPIPE here instead of a SIGPIPE that could end
        // the process.
        const ssize_t n = ::send(s_->fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The shutdown in cancel() makes send fail too, so the flag decides which of the two
            // is reported.
            if (!s_->checkCancel()) s_->status = sysFailure("send", errno);
            return false;
        }
        if (s_->wait(POLLOUT, s_->deadline(timeoutMs), "send") != 1) return false;
    }
    s_->status = {};
    return true;
}

bool Socket::sendFile(std::string_view head, int fileFd, uint64_t offset, uint64_t size, int timeoutMs) {
    const char* p = head.data();
    size_t headLeft = head.size();
    while (headLeft > 0) {
        if (s_->checkCancel()) return false;
        // MSG_MORE holds back a partly filled packet so that the file's first bytes can join the
        // head. Without file data nothing would follow, so it is left out.
        const ssize_t n = ::send(s_->fd, p, headLeft, MSG_NOSIGNAL | MSG_DONTWAIT | (size > 0 ? MSG_MORE : 0));
        if (n > 0) {
            p += n;
            headLeft -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (!s_->checkCancel()) s_->status = sysFailure("send", errno);
            return false;
        }
        if (s_->wait(POLLOUT, s_->deadline(timeoutMs), "send") != 1) return false;
    }
    // sendfile has no MSG_NOSIGNAL: a peer gone away would raise SIGPIPE, so the signal is
    // held for this thread and one it caused is taken back before unblocking.
    sigset_t pipeSet, oldSet, pendingBefore;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigpending(&pendingBefore);
    // A SIGPIPE pending from before is not ours to consume, so Restore leaves it in place.
    const bool wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    // As a destructor this runs on each return below. The zero time-out makes sigtimedwait fetch
    // the signal without waiting for one.
    struct Restore {
        const sigset_t& pipe;
        const sigset_t& old;
        bool wasPending;
        ~Restore() {
            sigset_t pending;
            sigpending(&pending);
            if (!wasPending && sigismember(&pending, SIGPIPE) == 1) {
                const timespec zero{0, 0};
                while (sigtimedwait(&pipe, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
        }
    } restore{pipeSet, oldSet, wasPending};
    // sendfile advances at by itself and leaves the file's own position alone, so the loop only
    // has to reduce size.
    off_t at = static_cast<off_t>(offset);
    while (size > 0) {
        if (s_->checkCancel()) return false;
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(size, 1u << 30));
        const ssize_t n = ::sendfile(s_->fd, fileFd, &at, chunk);
        if (n > 0) {
            size -= static_cast<uint64_t>(n);
            continue;
        }
        // Zero means the end of the file came before size bytes were sent; trying again would loop
        // forever.
        if (n == 0) {
            s_->status = Status::failure(NetError::Other, "sendfile: the file ended early");
            return false;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            if (!s_->checkCancel()) s_->status = sysFailure("sendfile", errno);
            return false;
        }
        if (s_->wait(POLLOUT, s_->deadline(timeoutMs), "send") != 1) return false;
    }
    s_->status = {};
    return true;
}

// Returns the byte count, 0 when the peer closed before sending more or size is 0, and -1 on
// failure. With WaitAll, a close, error or time-out after some bytes returns the shorter count; a
// cancel gives -1 even then.
long Socket::receive(void* buffer, size_t size, int timeoutMs, int flags) {
    if (s_->checkCancel()) return -1;
    if (size == 0) return 0;
    const bool peek = flags & Peek;
    const bool all = flags & WaitAll;
    // One limit for the whole call, however many waits it takes.
    const int64_t deadline = s_->deadline(timeoutMs);
    char* p = static_cast<char*>(buffer);
    size_t got = 0;
    for (;;) {
        const ssize_t n = ::recv(s_->fd, p + got, size - got, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
        // Checked right after recv because the shutdown in cancel() makes recv return 0, which
        // would otherwise pass for the peer closing.
        if (s_->checkCancel()) return -1;
        bool wantMore = false;
        if (n == 0) {
            s_->status = {};
            return static_cast<long>(got);
        }
        if (n > 0) {
            if (peek) {
                // Peeked bytes stay queued: wait until the whole size is there, or until
                // the peer's close says no more will come.
                if (!all || static_cast<size_t>(n) >= size || peerClosed()) {
                    s_->status = {};
                    return static_cast<long>(n);
                }
                wantMore = true;
            } else {
                got += static_cast<size_t>(n);
                if (!all || got >= size) {
                    s_->status = {};
                    return static_cast<long>(got);
                }
                continue;
            }
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            s_->status = sysFailure("receive", errno);
            return got > 0 ? static_cast<long>(got) : -1;
        }
        // Bytes already queued would make poll return at once and the loop spin. Raising
        // SO_RCVLOWAT keeps POLLIN quiet until enough has arrived, up to 1 MiB, while POLLRDHUP
        // still wakes the wait when the peer closes.
        int lowat = static_cast<int>(std::min<size_t>(size, 1 << 20));
        if (wantMore) ::setsockopt(s_->fd, SOL_SOCKET, SO_RCVLOWAT, &lowat, sizeof lowat);
        const int r = s_->wait(wantMore ? short(POLLIN | POLLRDHUP) : short(POLLIN), deadline, "receive");
        if (wantMore) {
            // Back to the default of 1; otherwise later waits would sleep although data is queued.
            lowat = 1;
            ::setsockopt(s_->fd, SOL_SOCKET, SO_RCVLOWAT, &lowat, sizeof lowat);
        }
        if (r != 1) {
            if (s_->status.error == NetError::Cancelled) return -1;
            // If 40 of 100 bytes came before the time-out, 40 is returned with the time-out in
            // status. A peek leaves got at 0 and so returns -1.
            return got > 0 ? static_cast<long>(got) : -1;
        }
    }
}

// Asks without blocking. It can be true while unread bytes are still queued, since the peer may
// have sent them before closing.
bool Socket::peerClosed() const {
    if (s_->fd < 0) return true;
    pollfd p{s_->fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void Socket::cancel() {
    std::lock_guard lk(s_->m);
    // The flag is set before the two wake-ups, so a thread roused by either one finds it.
    s_->cancelled = true;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(s_->cancelFd, &one, sizeof one);
    // Shutting down instead of closing keeps the descriptor number taken, so a thread still using
    // it cannot hit an unrelated file that was given the same number.
    if (s_->fd >= 0) ::shutdown(s_->fd, SHUT_RDWR);
}

bool Socket::cancelled() const { return s_->cancelled.load(); }

void Socket::shutdown(int how) {
    if (s_->fd >= 0) ::shutdown(s_->fd, how);
}

void Socket::close() {
    std::lock_guard lk(s_->m);
    if (s_->fd >= 0) ::close(s_->fd);
    s_->fd = -1;
    // Closing also ends the cancelled state. The eventfd must be drained with it, or the next wait
    // would report a cancel at once; until then connect() and the transfer calls refuse.
    if (s_->cancelled.exchange(false)) {
        uint64_t v;
        [[maybe_unused]] ssize_t r = ::read(s_->cancelFd, &v, sizeof v);
    }
}

bool Socket::isOpen() const { return s_->fd >= 0; }
int Socket::fd() const { return s_->fd; }

// Ownership passes to the caller and nothing is closed. The descriptor stays non-blocking.
int Socket::release() {
    std::lock_guard lk(s_->m);
    const int fd = s_->fd;
    s_->fd = -1;
    return fd;
}

// Takes ownership of fd and closes the one held before. The waits rely on non-blocking mode, so it
// is added if absent.
void Socket::adopt(int fd) {
    if (fd >= 0) {
        const int fl = ::fcntl(fd, F_GETFL);
        if (fl >= 0 && !(fl & O_NONBLOCK)) ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
    }
    s_->setFd(fd);
    s_->status = {};
}

SocketAddress Socket::localAddress() const {
    sockaddr_storage ss{};
    // sockaddr_storage has room for either family. Without a descriptor, or if the call fails, an
    // unset address is returned.
    socklen_t len = sizeof ss;
    if (s_->fd < 0 || ::getsockname(s_->fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
    return SocketAddress(reinterpret_cast<sockaddr*>(&ss), len);
}

SocketAddress Socket::peerAddress() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (s_->fd < 0 || ::getpeername(s_->fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
    return SocketAddress(reinterpret_cast<sockaddr*>(&ss), len);
}

bool Socket::setNoDelay(bool on) {
    // TCP_NODELAY sends small writes at once instead of gathering them.
    int v = on ? 1 : 0;
    return s_->fd >= 0 && ::setsockopt(s_->fd, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0;
}

const Status& Socket::status() const { return s_->status; }

// Counts the entries of /proc/self/fd without "." and "..", and returns 0 if the directory cannot
// be opened. With 0, 1 and 2 open, the listing adds a fourth entry and the result is 3.
int openDescriptorCount() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
        --n;  // the listing's own descriptor
    }
    return n;
}

} // namespace plat::net
