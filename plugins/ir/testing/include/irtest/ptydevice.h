#pragma once
// The USB-UIRT device as the stand-in driver sees it: lines in and out on the master side of
// a pseudo-terminal whose other side is the device's port.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace irtest {

class PtyDevice {
public:
    PtyDevice() = default;
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;
    ~PtyDevice() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool open() {
        fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) return false;
        const char* name = ptsname(fd_);
        if (!name) return false;
        port_ = name;
        return true;
    }
    const std::string& port() const { return port_; }
    // The next line the driver wrote, without its end; false when none came within limitMs.
    bool readLine(std::string& line, int limitMs = 30000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (buf_.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[256];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return false;
            buf_.append(chunk, static_cast<size_t>(n));
        }
        const size_t nl = buf_.find('\n');
        line = buf_.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        buf_.erase(0, nl + 1);
        return true;
    }
    bool writeLine(const std::string& s) {
        const std::string l = s + "\n";
        return ::write(fd_, l.data(), l.size()) == static_cast<ssize_t>(l.size());
    }

private:
    int fd_ = -1;
    std::string port_;
    std::string buf_;
};

} // namespace irtest
