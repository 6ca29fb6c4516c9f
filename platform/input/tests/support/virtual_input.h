#pragma once
// Test side of a virtual input device: a listening seqpacket socket that every reader
// connects to and that sends each packet to all of them, like a device node read by
// several programs.
#include <linux/input.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace ndx::test {

class VirtualInputSocket {
public:
    ~VirtualInputSocket() { close(); }

    // Listens at path; the socket is moved into place once it listens, so a reader that
    // watches the folder never meets a socket that refuses it.
    bool listen(const std::string& path) {
        path_ = path;
        const std::string tmp = path + ".new";
        ::unlink(tmp.c_str());
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (fd_ < 0 || tmp.size() >= sizeof a.sun_path) return false;
        std::memcpy(a.sun_path, tmp.c_str(), tmp.size() + 1);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0) return false;
        return std::rename(tmp.c_str(), path.c_str()) == 0;
    }

    // Accepts readers until there are n (false when they do not come within the limit).
    bool waitForReaders(size_t n, int limitMs = 30000) {
        while (clients_.size() < n) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, limitMs) <= 0) return false;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return false;
            clients_.push_back(c);
        }
        return true;
    }

    // Sends to every reader still connected (readers that went are dropped); false when
    // none took it.
    bool send(const std::string& packet) {
        bool any = false;
        for (auto it = clients_.begin(); it != clients_.end();) {
            if (::send(*it, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size())) {
                any = true;
                ++it;
            } else {
                ::close(*it);
                it = clients_.erase(it);
            }
        }
        return any;
    }
    bool sendBytes(std::initializer_list<int> bytes) {
        std::string p;
        for (int b : bytes) p.push_back(static_cast<char>(b));
        return send(p);
    }
    bool sendScancode(uint32_t code) {
        input_event ev[2]{};
        ev[0].type = EV_MSC;
        ev[0].code = MSC_SCAN;
        ev[0].value = static_cast<int32_t>(code);
        ev[1].type = EV_SYN;
        ev[1].code = SYN_REPORT;
        return send(std::string(reinterpret_cast<const char*>(ev), sizeof ev));
    }

    // Waits until every reader has taken everything sent so far off its socket.
    bool waitConsumed(int limitMs = 30000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            bool all = true;
            for (int c : clients_) {
                int queued = 0;
                if (::ioctl(c, SIOCOUTQ, &queued) != 0 || queued != 0) all = false;
            }
            if (all) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Ends the readers' connections (the device is unplugged).
    void dropReaders() {
        for (int c : clients_) ::close(c);
        clients_.clear();
    }

    void close() {
        dropReaders();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!path_.empty()) ::unlink(path_.c_str());
        path_.clear();
    }

private:
    int fd_ = -1;
    std::string path_;
    std::vector<int> clients_;
};

} // namespace ndx::test
