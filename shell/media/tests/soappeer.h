#pragma once
// A loopback SOAP peer of the gallery service for the movie tests.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/base/text.h"
#include "plat/net/socket.h"

namespace movie_test {

// A loopback SOAP peer: records each request and answers it with the operation's response,
// or holds the answer until released (or for ever), noticing when the client gives up.
class SoapPeer {
public:
    // Both flags stay false while a request is held; at most one of them becomes true, since a
    // dropped request is never answered.
    struct Request {
        std::string head, body;
        bool answered = false, dropped = false;
    };
    SoapPeer() {
        // Port 0 lets the system pick a free port, which is read back for Base.
        ok_ = listener_.listen("127.0.0.1", 0);
        port_ = listener_.localAddress().port();
        accepter_ = std::thread([this] { Accept(); });
    }
    ~SoapPeer() {
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
        }
        cv_.notify_all();
        // The accepter is joined first: after that conns_ can no longer grow, so the loop needs no
        // lock. A held request sees stop_ and goes on to its answer.
        accepter_.join();
        for (std::thread& t : conns_) t.join();
    }
    bool ok() const { return ok_ && port_ > 0; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Requests from now on are held (until Release) or answered.
    void Hold(bool hold) {
        std::lock_guard<std::mutex> l(m_);
        hold_ = hold;
    }
    void Release() {
        {
            std::lock_guard<std::mutex> l(m_);
            released_ = true;
        }
        cv_.notify_all();
    }
    // Waits (a minute at most) until pred holds over the requests.
    bool WaitFor(const std::function<bool(const std::vector<Request>&)>& pred) {
        std::unique_lock<std::mutex> l(m_);
        // pred runs with m_ locked, so it must not call Requests, Hold or Release, which would
        // lock it again.
        return cv_.wait_for(l, std::chrono::seconds(60), [&] { return pred(requests_); });
    }
    std::vector<Request> Requests() {
        std::lock_guard<std::mutex> l(m_);
        return requests_;
    }

private:
    void Accept() {
        for (;;) {
            {
                std::lock_guard<std::mutex> l(m_);
                if (stop_) return;
            }
            plat::net::Socket s;
            // The wait is bounded so that stop_ is looked at again even when nobody connects.
            if (!listener_.accept(s, 100)) continue;
            std::lock_guard<std::mutex> l(m_);
            conns_.emplace_back([this, sock = std::make_shared<plat::net::Socket>(std::move(s))] { Serve(*sock); });
        }
    }
    void Serve(plat::net::Socket& s) {
        std::string data;
        char buf[65536];
        size_t end = std::string::npos;
        while ((end = data.find("\r\n\r\n")) == std::string::npos) {
            const long n = s.receive(buf, sizeof buf, 30000);
            if (n <= 0) return;
            data.append(buf, static_cast<size_t>(n));
        }
        const std::string head = data.substr(0, end);
        size_t length = 0;
        // The name with its colon is 15 characters, so "Content-Length: 42" yields 42. Without the
        // header the length stays 0 and the body is empty.
        for (const std::string& line : plat::split(head, '\n', false))
            if (plat::istartsWith(plat::trim(line), "Content-Length:")) length = std::strtoul(line.c_str() + 15, nullptr, 10);
        while (data.size() < end + 4 + length) {
            const long n = s.receive(buf, sizeof buf, 30000);
            if (n <= 0) return;
            data.append(buf, static_cast<size_t>(n));
        }
        size_t index;
        bool hold;
        {
            std::lock_guard<std::mutex> l(m_);
            requests_.push_back({head, data.substr(end + 4, length)});
            // An index is kept, not a reference, because another connection's push_back may move
            // the elements.
            index = requests_.size() - 1;
            hold = hold_;
            // Recording a request cancels any earlier Release, so a release counts only for
            // requests already in the list.
            released_ = false;
        }
        cv_.notify_all();
        if (hold) {
            // Until released, the peer only looks whether the client went away.
            for (;;) {
                {
                    std::unique_lock<std::mutex> l(m_);
                    if (cv_.wait_for(l, std::chrono::milliseconds(20), [&] { return released_ || stop_; })) break;
                }
                // Peeking leaves the stream untouched; only a result of 0 counts as the client
                // having closed.
                if (s.receive(buf, 1, 0, plat::net::Socket::Peek) == 0) {
                    std::lock_guard<std::mutex> l(m_);
                    requests_[index].dropped = true;
                    cv_.notify_all();
                    return;
                }
            }
        }
        const std::string op = head.find("AddVurerEduz") != std::string::npos ? "AddVurerEduz" : "AddMovieInfo";
        const std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/"
                                 "soap/envelope/\"><soap:Body><" + op + "Response xmlns=\"urn:NDXGalleryService\"/>"
                                 "</soap:Body></soap:Envelope>";
        s.sendAll("HTTP/1.0 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body, 5000);
        s.close();
        std::lock_guard<std::mutex> l(m_);
        requests_[index].answered = true;
        cv_.notify_all();
    }

    plat::net::Socket listener_;
    bool ok_ = false;
    int port_ = 0;
    std::thread accepter_;
    std::vector<std::thread> conns_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Request> requests_;
    bool hold_ = false, released_ = false, stop_ = false;
};

}  // namespace movie_test
