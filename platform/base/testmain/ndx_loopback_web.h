#pragma once
// A loopback web server for tests: per path a status, headers and body; "silent" paths
// never answer. One request at a time, each answered whole and closed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ndx::test {

class WebServer {
public:
    struct Reply {
        int status = 200;
        std::string headers;
        std::string body;
        bool silent = false;
    };
    WebServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(fd_, 16);
        thread_ = std::thread([this] { Run(); });
    }
    ~WebServer() {
        stop_ = true;
        thread_.join();
        for (int c : held_) close(c);
        close(fd_);
    }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    void Set(const std::string& path, Reply r) {
        std::lock_guard lk(m_);
        replies_[path] = std::move(r);
    }
    int Hits(const std::string& path) {
        std::lock_guard lk(m_);
        return hits_[path];
    }

    // Connections accepted, whatever they asked.
    int Connections() const { return connections_.load(); }

private:
    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            ++connections_;
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 2000) <= 0) break;
                const ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                head.append(buf, static_cast<size_t>(n));
            }
            const size_t sp = head.find(' '), sp2 = head.find(' ', sp + 1);
            const std::string path = sp == std::string::npos ? "" : head.substr(sp + 1, sp2 - sp - 1);
            Reply r;
            {
                std::lock_guard lk(m_);
                ++hits_[path];
                auto it = replies_.find(path);
                if (it != replies_.end()) r = it->second;
                else r.status = 404;
            }
            if (r.silent) {
                held_.push_back(c);
                continue;
            }
            std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\n" + r.headers +
                              "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
            size_t sent = 0;
            while (sent < out.size()) {
                const ssize_t n = send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
    std::mutex m_;
    std::map<std::string, Reply> replies_;
    std::map<std::string, int> hits_;
    std::vector<int> held_;
};

} // namespace ndx::test
