#pragma once
// A loopback web server for tests: per path a status, headers and body (or one reply for
// every path without its own); "silent" paths never answer. It logs each request with its
// body and can ask for basic authentication first. One request at a time, each answered
// whole and closed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace ndx::test {

class WebServer {
public:
    struct Reply {
        int status = 200;
        std::string headers;  // whole lines, each ending in CRLF
        std::string body;
        bool silent = false;
    };
    struct Request {
        std::string path;
        std::string head;  // request line and headers, without the blank line
        std::string body;  // as long as its Content-Length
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
    // The reply for every path that has none of its own (without one: 404).
    void SetDefault(Reply r) {
        std::lock_guard lk(m_);
        default_ = std::move(r);
    }
    // Requests without basic credentials get 401 with a challenge.
    void RequireBasicAuth(bool on) { auth_ = on; }
    int Hits(const std::string& path) {
        std::lock_guard lk(m_);
        return hits_[path];
    }
    // Every request so far, in order.
    std::vector<Request> Requests() {
        std::lock_guard lk(m_);
        return requests_;
    }

    // Connections accepted, whatever they asked.
    int Connections() const { return connections_.load(); }

private:
    static constexpr int kReadLimitMs = 2000;

    // Appends what comes next on c; false when nothing came in time or the peer closed.
    static bool ReadMore(int c, std::string& into) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, kReadLimitMs) <= 0) return false;
        char buf[4096];
        const ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) return false;
        into.append(buf, static_cast<size_t>(n));
        return true;
    }
    // The value of a header of the head, the name without regard to case.
    static std::optional<std::string> Header(const std::string& head, const std::string& name) {
        std::string lower(head);
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        std::string key = "\r\n" + name + ":";
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
        const size_t at = lower.find(key);
        if (at == std::string::npos) return std::nullopt;
        size_t from = at + key.size();
        while (from < head.size() && head[from] == ' ') ++from;
        return head.substr(from, head.find("\r\n", from) - from);
    }
    static void SendAll(int c, const std::string& out) {
        size_t sent = 0;
        while (sent < out.size()) {
            const ssize_t n = send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
    }

    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            ++connections_;
            if (Serve(c)) close(c);
        }
    }
    // False when the connection is held open unanswered.
    bool Serve(int c) {
        std::string data;
        size_t headEnd;
        while ((headEnd = data.find("\r\n\r\n")) == std::string::npos)
            if (!ReadMore(c, data)) break;
        Request req;
        req.head = data.substr(0, std::min(headEnd, data.size()));
        const size_t sp = req.head.find(' '), sp2 = req.head.find(' ', sp + 1);
        req.path = sp == std::string::npos ? "" : req.head.substr(sp + 1, sp2 - sp - 1);
        if (headEnd != std::string::npos) {
            req.body = data.substr(headEnd + 4);
            const size_t length = std::strtoul(Header(req.head, "Content-Length").value_or("0").c_str(), nullptr, 10);
            if (req.body.size() < length && Header(req.head, "Expect").value_or("") == "100-continue")
                SendAll(c, "HTTP/1.1 100 Continue\r\n\r\n");
            while (req.body.size() < length)
                if (!ReadMore(c, req.body)) break;
        }
        Reply r;
        {
            std::lock_guard lk(m_);
            ++hits_[req.path];
            const bool unauthorised = auth_ && !Header(req.head, "Authorization").value_or("").starts_with("Basic ");
            requests_.push_back(std::move(req));
            if (unauthorised) {
                r = {401, "WWW-Authenticate: Basic realm=\"test\"\r\n", ""};
            } else if (auto it = replies_.find(requests_.back().path); it != replies_.end()) {
                r = it->second;
            } else if (default_) {
                r = *default_;
            } else {
                r.status = 404;
            }
        }
        if (r.silent) {
            held_.push_back(c);
            return false;
        }
        SendAll(c, "HTTP/1.1 " + std::to_string(r.status) + " X\r\n" + r.headers + "Content-Length: " +
                       std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body);
        return true;
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> auth_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
    std::mutex m_;
    std::map<std::string, Reply> replies_;
    std::optional<Reply> default_;
    std::map<std::string, int> hits_;
    std::vector<Request> requests_;
    std::vector<int> held_;
};

} // namespace ndx::test
