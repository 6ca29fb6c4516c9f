/*
 * Runs a small HTTP server on its own thread, so client code can be tested over a real socket
 * without a network. The constructor opens the port and starts the thread; Run accepts one
 * connection at a time and Serve answers the requests on it. The reply and the recorded requests
 * are shared between the test and the thread under one mutex, while the stop and authentication
 * flags are atomic.
 */
#pragma once
// A loopback HTTP server for tests: answers every request with the reply the test set,
// asking for basic authentication first when the test wants that.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeHttpServer {
public:
    struct Request {
        std::string head, body;
    };

    FakeHttpServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free one, so tests can run side by side; getsockname
        // then tells which it was, for Url().
        a.sin_port = 0;
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Listening starts before the thread does, so a client may connect as soon as the
        // constructor returns and simply waits in the queue.
        listen(fd_, 8);
        thread_ = std::thread([this] { Run(); });
    }
    ~FakeHttpServer() {
        // Run looks at the flag between polls of 50 ms, so the join is short once no connection is
        // being served. The socket is closed after the join because the thread still uses it.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    void SetReply(std::string body, int status = 200) {
        std::lock_guard lk(m_);
        body_ = std::move(body);
        status_ = status;
    }
    void RequireBasicAuth(bool on) { auth_ = on; }
    // Hands out a copy, which stays valid while the thread records more requests.
    std::vector<Request> Requests() {
        std::lock_guard lk(m_);
        return requests_;
    }

private:
    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0)
                continue;
            Serve(c);
            close(c);
        }
    }
    void Serve(int c) {
        // The loop keeps the connection after a 401, so the client can repeat the request on it
        // with its credentials.
        for (;;) {
            std::string data;
            char buf[4096];
            size_t headEnd;
            while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                data.append(buf, n);
            }
            Request r;
            r.head = data.substr(0, headEnd);
            size_t length = 0;
            for (const char* key : {"Content-Length: ", "content-length: "}) {
                // Both spellings are 16 characters long with the colon and space, so the number
                // begins at the match plus 16.
                size_t at = r.head.find(key);
                if (at != std::string::npos)
                    length = std::stoul(r.head.substr(at + 16));
            }
            // The reads for the head may already have brought part of the body; only the rest is
            // awaited below.
            r.body = data.substr(headEnd + 4);
            while (r.body.size() < length) {
                ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                r.body.append(buf, n);
            }
            std::string reply;
            {
                std::lock_guard lk(m_);
                // Recorded before the authentication check, so a client that first tries without
                // credentials leaves two entries.
                requests_.push_back(r);
                if (auth_ && r.head.find("Authorization: Basic") == std::string::npos) {
                    reply = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"t\"\r\n"
                            "Content-Length: 0\r\n\r\n";
                } else {
                    reply = "HTTP/1.1 " + std::to_string(status_) +
                            " X\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(body_.size()) + "\r\n\r\n" + body_;
                }
            }
            send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            if (reply.find("Connection: close") != std::string::npos)
                return;
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> auth_{false};
    std::mutex m_;
    std::string body_;
    int status_ = 200;
    std::vector<Request> requests_;
};
