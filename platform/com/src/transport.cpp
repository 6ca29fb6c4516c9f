// Connections between programs and the one thread per process that reads them, so that
// incoming bytes are always drained (a writer never waits on a peer that is itself
// writing) and each frame reaches the apartment that owns its connection.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "plat/base/time.h"
#include "runtime_internal.h"

namespace plat::detail {

Connection::~Connection() {
    if (fd_ >= 0) ::close(fd_);
}

void Connection::markClosed() {
    if (!closed_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);  // the reader sees the end
}

bool Connection::send(const std::string& frame, int timeoutMs) {
    std::lock_guard lock(writeMutex_);
    if (closed_) return false;
    const char* p = frame.data();
    size_t left = frame.size();
    int64_t deadline = monotonicMilliseconds() + (timeoutMs < 0 ? kDefaultCallTimeoutMs : timeoutMs);
    while (left > 0) {
        ssize_t n = ::send(fd_, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            left -= size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            int64_t rest = deadline - monotonicMilliseconds();
            if (rest <= 0) break;
            pollfd pf{fd_, POLLOUT, 0};
            ::poll(&pf, 1, int(rest));
            continue;
        }
        break;
    }
    if (left == 0) return true;
    // A peer that takes nothing for that long is as good as gone; half a frame on the
    // wire would corrupt everything after it anyway.
    closed_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    return false;
}

IoThread& IoThread::instance() {
    static IoThread* t = new IoThread;  // never destroyed: the thread runs to process exit
    return *t;
}

IoThread::IoThread() {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { run(); });
    thread_.detach();
}

void IoThread::wake() {
    uint64_t one = 1;
    ssize_t r = ::write(wakeFd_, &one, sizeof one);
    (void)r;
}

void IoThread::add(const std::shared_ptr<Connection>& c) {
    {
        std::lock_guard lock(m_);
        conns_.push_back(c);
    }
    wake();
}

void IoThread::addListener(int fd, std::weak_ptr<Apartment> owner, const Apartment* ownerId) {
    {
        std::lock_guard lock(m_);
        listeners_.push_back(Listener{fd, std::move(owner), ownerId});
    }
    wake();
}

void IoThread::removeListener(int fd) {
    {
        std::lock_guard lock(m_);
        std::erase_if(listeners_, [fd](const Listener& l) { return l.fd == fd; });
    }
    wake();
    // The descriptor is closed by the caller once the poll no longer lists it; a poll
    // still under way on it just sees an error.
}

void IoThread::closeOwnedBy(const Apartment* apt) {
    std::lock_guard lock(m_);
    for (auto& c : conns_)
        if (c->ownerId() == apt) c->markClosed();
}

void IoThread::run() {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Connection>> conns;
    std::vector<Listener> listeners;
    for (;;) {
        {
            std::lock_guard lock(m_);
            conns = conns_;
            listeners = listeners_;
        }
        fds.clear();
        fds.push_back(pollfd{wakeFd_, POLLIN, 0});
        for (const Listener& l : listeners) fds.push_back(pollfd{l.fd, POLLIN, 0});
        for (const auto& c : conns) fds.push_back(pollfd{c->fd(), POLLIN, 0});
        int n = ::poll(fds.data(), fds.size(), -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            continue;
        }
        if (fds[0].revents) {
            uint64_t v;
            while (::read(wakeFd_, &v, sizeof v) > 0) {}
        }
        for (size_t i = 0; i < listeners.size(); ++i)
            if (fds[1 + i].revents & POLLIN) accept(listeners[i]);
        for (size_t i = 0; i < conns.size(); ++i)
            if (fds[1 + listeners.size() + i].revents) readFrom(conns[i]);
    }
}

void IoThread::accept(const Listener& l) {
    for (;;) {
        int fd = ::accept4(l.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        // Only programs of the same user may talk to our objects.
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
            ::close(fd);
            continue;
        }
        auto c = std::make_shared<Connection>(fd, l.owner, l.ownerId, std::string());
        c->peerPid = cred.pid;
        std::lock_guard lock(m_);
        conns_.push_back(std::move(c));
    }
}

void IoThread::readFrom(const std::shared_ptr<Connection>& c) {
    bool ended = false;
    char buf[65536];
    for (;;) {
        ssize_t n = ::recv(c->fd(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            c->inbuf.append(buf, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        ended = true;  // end of stream or error
        break;
    }
    auto owner = c->owner();
    size_t pos = 0;
    while (!ended && c->inbuf.size() - pos >= 4) {
        uint32_t len;
        std::memcpy(&len, c->inbuf.data() + pos, 4);
        if (len == 0 || len > wire::kMaxFrame) {
            ended = true;  // not our protocol
            break;
        }
        if (c->inbuf.size() - pos - 4 < len) break;
        if (owner) owner->deliver(Inbound{c, c->inbuf.substr(pos + 4, len), false});
        pos += 4 + len;
    }
    c->inbuf.erase(0, pos);
    if (ended || c->closed()) {
        c->markClosed();
        {
            std::lock_guard lock(m_);
            std::erase(conns_, c);
        }
        c->inbuf.clear();
        if (owner) owner->deliver(Inbound{c, {}, true});
    }
}

} // namespace plat::detail
