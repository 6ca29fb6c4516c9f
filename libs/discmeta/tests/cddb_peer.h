#pragma once
// A loopback CDDB peer for the tests: serves one connection at a time with the replies a
// test gives, as a CDDB server's HTTP gateway sends them.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/base/sync.h"
#include "plat/base/text.h"
#include "plat/net/socket.h"

namespace dmtest {

// One connection at a time: reads the request head, answers with reply(request) and closes.
// A reply holding "<stall>" sends what comes before it and then waits until the peer ends.
class CddbPeer {
public:
    using ReplyFn = std::function<std::string(const std::string&)>;
    explicit CddbPeer(ReplyFn reply) : reply_(std::move(reply)) {
        EXPECT_TRUE(listener_.listen("127.0.0.1", 0));
        port_ = listener_.localAddress().port();
        thread_ = std::thread([this] { serve(); });
    }
    ~CddbPeer() {
        done_.set();
        listener_.cancel();
        thread_.join();
    }
    int port() const { return port_; }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> l(m_);
        return requests_;
    }

private:
    void serve() {
        while (!done_.isSet()) {
            plat::net::Socket s;
            if (!listener_.accept(s, 100)) {
                if (listener_.cancelled()) return;
                continue;
            }
            std::string req;
            char buf[2048];
            while (req.find("\r\n\r\n") == std::string::npos) {
                long n = s.receive(buf, sizeof buf, 2000);
                if (n <= 0) break;
                req.append(buf, static_cast<size_t>(n));
            }
            {
                std::lock_guard<std::mutex> l(m_);
                requests_.push_back(req);
            }
            std::string answer = reply_(req);
            size_t stall = answer.find("<stall>");
            s.sendAll(answer.substr(0, stall), 2000);
            if (stall != std::string::npos) done_.wait();
            s.close();
        }
    }

    ReplyFn reply_;
    plat::net::Socket listener_;
    int port_ = 0;
    std::thread thread_;
    plat::Event done_{true, false};
    std::mutex m_;
    std::vector<std::string> requests_;
};

inline std::string http(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + body;
}

// A record as a server sends it: CRLF lines, dot-stuffed, ended by ".".
inline std::string readReply(const std::string& category, const std::string& id, const std::string& xmcd) {
    std::string body = "210 " + category + " " + id + " CD database entry follows (until terminating `.')\r\n";
    for (const std::string& line : plat::split(xmcd, '\n')) {
        std::string l = line;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        if (l.starts_with(".")) l = "." + l;
        body += l + "\r\n";
    }
    return http(body + ".\r\n");
}

}  // namespace dmtest
