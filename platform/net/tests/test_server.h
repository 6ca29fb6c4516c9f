#pragma once
// The loopback HTTP(S) server of the tests (http_test_server.py), started per test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ndx_test.h"
#include "plat/base/process.h"
#include "plat/base/text.h"

namespace net_test {

class TestServer {
public:
    // root: the folder /file/<name> serves; tls: serve https with the test certificate.
    explicit TestServer(const std::string& root = ".", bool tls = false) : tls_(tls) {
        std::vector<std::string> args = {NET_TEST_SERVER, "--root", root};
        if (tls) {
            args.push_back("--tls");
            args.push_back(NDX_DATA("test_server.crt"));
            args.push_back(NDX_DATA("test_server.key"));
        }
        plat::ProcessOptions o;
        o.captureStdout = true;
        if (!proc_.start(NET_TEST_PYTHON, args, o)) return;
        std::string out;
        bool eof = false;
        for (int i = 0; i < 200 && out.find('\n') == std::string::npos && !eof; ++i)
            out += proc_.readStdout(100, &eof);
        if (out.starts_with("PORT ")) port_ = static_cast<int>(plat::leadingInt(out.substr(5)));
    }
    ~TestServer() { proc_.terminate(500); }

    int port() const { return port_; }
    bool ok() const { return port_ > 0; }
    std::string url(const std::string& path) const {
        return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    plat::Process proc_;
    int port_ = 0;
    bool tls_ = false;
};

} // namespace net_test
