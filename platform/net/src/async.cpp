#include "plat/net/async.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "plat/ui/loop.h"
#include "sockutil.h"

namespace plat::net {

using namespace detail;

namespace {

// One thread per process watches every event-loop socket with epoll and posts what it
// sees to the owning thread's queue. Registrations are one-shot: the owner re-arms after
// handling, so an event is never queued twice and a busy owner is not flooded.
class Poller {
public:
    static Poller& instance() {
        static Poller* p = new Poller;  // lives until exit; its thread is never joined
        return *p;
    }

    uint64_t add(int fd, AsyncSocket* s, ThreadId owner) {
        std::lock_guard lk(m_);
        const uint64_t id = ++next_;
        entries_[id] = {s, owner};
        epoll_event ev{};
        ev.events = EPOLLONESHOT;
        ev.data.u64 = id;
        ::epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev);
        return id;
    }
    void arm(int fd, uint64_t id, uint32_t events) {
        epoll_event ev{};
        ev.events = events | EPOLLONESHOT;
        ev.data.u64 = id;
        ::epoll_ctl(ep_, EPOLL_CTL_MOD, fd, &ev);
    }
    void remove(int fd, uint64_t id) {
        std::lock_guard lk(m_);
        entries_.erase(id);
        ::epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
    }
    AsyncSocket* find(uint64_t id) {
        std::lock_guard lk(m_);
        auto it = entries_.find(id);
        return it == entries_.end() ? nullptr : it->second.socket;
    }

private:
    struct Entry {
        AsyncSocket* socket;
        ThreadId owner;
    };
    Poller() {
        ep_ = ::epoll_create1(EPOLL_CLOEXEC);
        std::thread([this] { run(); }).detach();
    }
    void run() {
        epoll_event evs[64];
        for (;;) {
            const int n = ::epoll_wait(ep_, evs, 64, -1);
            for (int i = 0; i < n; ++i) {
                const uint64_t id = evs[i].data.u64;
                const uint32_t events = evs[i].events;
                ThreadId owner = 0;
                {
                    std::lock_guard lk(m_);
                    auto it = entries_.find(id);
                    if (it == entries_.end()) continue;
                    owner = it->second.owner;
                }
                postThreadTask(owner, [id, events] { dispatchEvent(id, events); });
            }
        }
    }
    static void dispatchEvent(uint64_t id, uint32_t events);

    int ep_ = -1;
    std::mutex m_;
    uint64_t next_ = 0;
    std::unordered_map<uint64_t, Entry> entries_;
};

} // namespace

struct AsyncDispatch {
    static void run(uint64_t id, uint32_t events) {
        Poller& p = Poller::instance();
        AsyncSocket* s = p.find(id);
        if (!s) return;
        s->inDispatch_ = true;
        const auto alive = [&] { return p.find(id) == s; };

        if (s->listening_) {
            if (events & (EPOLLIN | EPOLLERR)) {
                s->readArmed_ = false;
                s->onAccept(0);
            }
        } else if (s->connecting_) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(s->fd_, SOL_SOCKET, SO_ERROR, &err, &len);
            if (!err && (events & (EPOLLERR | EPOLLHUP))) err = ECONNREFUSED;
            s->connecting_ = false;
            s->writeArmed_ = err == 0;
            s->readArmed_ = err == 0;
            s->onConnect(err);
        } else {
            if (events & EPOLLOUT) {
                s->writeArmed_ = false;
                s->onSend(0);
            }
            if (alive() && s->readArmed_ && (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
                char c;
                const ssize_t n = ::recv(s->fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
                if (n > 0) {
                    s->readArmed_ = false;
                    s->onReceive(0);
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    const int err = n == 0 ? 0 : errno;
                    s->readArmed_ = false;
                    s->writeArmed_ = false;
                    if (!s->closeReported_) {
                        s->closeReported_ = true;
                        s->onClose(err);
                    }
                }
            }
        }
        if (!alive()) return;
        s->inDispatch_ = false;
        s->rearm();
    }
};

namespace {
void Poller::dispatchEvent(uint64_t id, uint32_t events) { AsyncDispatch::run(id, events); }
} // namespace

AsyncSocket::AsyncSocket() { ensureMessageQueue(); }

AsyncSocket::~AsyncSocket() { close(); }

void AsyncSocket::rearm() {
    if (!id_ || inDispatch_) return;
    uint32_t ev = 0;
    if (readArmed_ || listening_) ev |= EPOLLIN | EPOLLRDHUP;
    if (writeArmed_ || connecting_) ev |= EPOLLOUT;
    if (listening_ && !readArmed_) ev = 0;
    if (ev) Poller::instance().arm(fd_, id_, ev);
}

void AsyncSocket::unregister() {
    if (id_) Poller::instance().remove(fd_, id_);
    id_ = 0;
}

bool AsyncSocket::adopt(int fd, bool connecting) {
    ensureMessageQueue();
    setNonBlocking(fd);
    fd_ = fd;
    owner_ = currentThreadId();
    connecting_ = connecting;
    closeReported_ = false;
    readArmed_ = !connecting;
    writeArmed_ = !connecting && !listening_;
    id_ = Poller::instance().add(fd_, this, owner_);
    status_ = {};
    rearm();
    return true;
}

bool AsyncSocket::listen(std::string_view bindAddress, int port, int backlog) {
    close();
    auto a = SocketAddress::parse(bindAddress, port);
    if (!a) {
        status_ = Status::failure(NetError::InvalidArgument, "not a numeric address: " + std::string(bindAddress));
        return false;
    }
    const int fd = bindListen(*a, backlog, status_);
    if (fd < 0) return false;
    listening_ = true;
    return adopt(fd, false);
}

namespace {
int acceptOne(int fd, Status& st) {
    for (;;) {
        const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c >= 0) return c;
        if (errno == EINTR || errno == ECONNABORTED) continue;
        st = (errno == EAGAIN || errno == EWOULDBLOCK) ? Status::failure(NetError::Timeout, "no connection pending")
                                                       : sysFailure("accept", errno);
        return -1;
    }
}
} // namespace

bool AsyncSocket::accept(AsyncSocket& into) {
    readArmed_ = true;
    rearm();
    const int c = acceptOne(fd_, status_);
    if (c < 0) return false;
    into.close();
    status_ = {};
    return into.adopt(c, false);
}

Socket AsyncSocket::acceptBlocking() {
    readArmed_ = true;
    rearm();
    const int c = acceptOne(fd_, status_);
    if (c < 0) return Socket();
    status_ = {};
    return Socket(c);
}

bool AsyncSocket::connect(std::string_view host, int port, int resolveTimeoutMs) {
    close();
    std::vector<SocketAddress> addrs = resolve(host, port, resolveTimeoutMs, &status_);
    if (addrs.empty()) return false;
    const SocketAddress& a = addrs.front();
    const int fd = makeSocket(a.family(), SOCK_STREAM);
    if (fd < 0) {
        status_ = sysFailure("socket", errno);
        return false;
    }
    if (::connect(fd, a.raw(), a.length()) != 0 && errno != EINPROGRESS) {
        status_ = sysFailure("cannot connect to " + a.toString(), errno);
        ::close(fd);
        return false;
    }
    return adopt(fd, true);
}

bool AsyncSocket::attach(int fd) {
    close();
    if (fd < 0) {
        status_ = Status::failure(NetError::InvalidArgument, "no descriptor");
        return false;
    }
    return adopt(fd, false);
}

int AsyncSocket::detach() {
    unregister();
    const int fd = fd_;
    fd_ = -1;
    listening_ = connecting_ = readArmed_ = writeArmed_ = false;
    return fd;
}

long AsyncSocket::send(const void* data, size_t size) {
    for (;;) {
        const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            status_ = {};
            if (static_cast<size_t>(n) < size) {
                writeArmed_ = true;
                rearm();
            }
            return static_cast<long>(n);
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            status_ = Status::failure(NetError::Timeout, "would block");
            writeArmed_ = true;
            rearm();
        } else {
            status_ = sysFailure("send", errno);
        }
        return -1;
    }
}

long AsyncSocket::receive(void* buffer, size_t size, bool peek) {
    readArmed_ = true;
    rearm();
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, size, MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
        if (n >= 0) {
            status_ = {};
            return static_cast<long>(n);
        }
        if (errno == EINTR) continue;
        status_ = (errno == EAGAIN || errno == EWOULDBLOCK) ? Status::failure(NetError::Timeout, "nothing arrived")
                                                            : sysFailure("receive", errno);
        return -1;
    }
}

void AsyncSocket::shutdown(int how) {
    if (fd_ >= 0) ::shutdown(fd_, how);
}

void AsyncSocket::close() {
    unregister();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    listening_ = connecting_ = readArmed_ = writeArmed_ = false;
}

int AsyncSocket::localPort() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    return SocketAddress(reinterpret_cast<sockaddr*>(&ss), len).port();
}

SocketAddress AsyncSocket::peerAddress() const {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return {};
    return SocketAddress(reinterpret_cast<sockaddr*>(&ss), len);
}

} // namespace plat::net
