/*
 * Lists serial devices and moves bytes over them through the terminal interface. serialPorts scans
 * a device folder that can be replaced, and serialPortForCom picks an entry of that list by
 * position. SerialPort opens one device for exclusive use, puts it in raw mode and transfers bytes
 * with non-blocking calls. An open port is needed first: on a closed one configure fails and the
 * transfer calls return 0. The folder setting is shared by all threads behind a lock, while a
 * SerialPort has no lock of its own.
 */
#include "plat/base/serial.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>

namespace plat {

namespace {

std::mutex g_folderLock;
std::string g_folder;
// Carries the folder to the programs this process starts.
constexpr const char* kFolderVariable = "NDX_SERIAL_DEVICES";

// A folder set in this process comes first, then the one inherited through the environment, then
// /dev.
std::string folder() {
    std::lock_guard<std::mutex> g(g_folderLock);
    if (!g_folder.empty()) return g_folder;
    const char* inherited = std::getenv(kFolderVariable);
    return inherited && *inherited ? std::string(inherited) : std::string("/dev");
}

// B0 marks a rate that is not supported. To the terminal interface it means hanging up the line,
// so configure must refuse it before setting a speed.
speed_t speedOf(int baud) {
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

// The steady clock keeps timeouts right when the system time is changed.
int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The variable is changed under the same lock under which folder() reads it, because setenv may
// move the environment. An empty folder removes both settings.
void setSerialDeviceFolder(const std::string& f) {
    std::lock_guard<std::mutex> g(g_folderLock);
    g_folder = f;
    if (f.empty())
        ::unsetenv(kFolderVariable);
    else
        ::setenv(kFolderVariable, f.c_str(), 1);
}

// Lists ttyS, then ttyUSB, then ttyACM devices, each group by number, so ttyS2 comes before
// ttyS10. serialPortForCom depends on this order.
std::vector<std::string> serialPorts() {
    const std::string dir = folder();
    static const char* const kGroups[] = {"ttyS", "ttyUSB", "ttyACM"};
    std::vector<std::pair<int, long>> found[3];
    std::vector<std::string> names[3];
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            for (int g = 0; g < 3; ++g) {
                std::string prefix = kGroups[g];
                // A bare prefix without a number is passed over here; all_of below would accept
                // its empty rest.
                if (n.size() <= prefix.size() || n.compare(0, prefix.size(), prefix) != 0) continue;
                std::string rest = n.substr(prefix.size());
                if (!std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
                // At most six digits, so strtol cannot overflow.
                if (rest.size() > 6) continue;
                found[g].push_back({g, std::strtol(rest.c_str(), nullptr, 10)});
                names[g].push_back(n);
            }
        }
        ::closedir(d);
    }
    std::vector<std::string> out;
    for (int g = 0; g < 3; ++g) {
        // found[g] and names[g] run in parallel, so indexes are sorted and neither list is moved.
        std::vector<size_t> order(names[g].size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return found[g][a].second < found[g][b].second; });
        for (size_t i : order) out.push_back(dir + "/" + names[g][i]);
    }
    return out;
}

// The number is a position in the list, counted from 1, not the number in the device name: with
// ttyS0, ttyS4 and ttyUSB0, 2 gives ttyS4. The folder is scanned on each call, so an added device
// can shift the entries after it.
std::string serialPortForCom(int comNumber) {
    if (comNumber < 1) return {};
    std::vector<std::string> ports = serialPorts();
    return size_t(comNumber) <= ports.size() ? ports[size_t(comNumber) - 1] : std::string();
}

SerialPort::~SerialPort() { close(); }

bool SerialPort::open(const std::string& device, const SerialSettings& s) {
    // The line held so far is given up even if the new one cannot be opened.
    close();
    if (device.empty()) return false;
    // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK keeps open
    // from waiting for a carrier.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    if (!::isatty(fd)) {
        ::close(fd);
        return false;
    }
    // Not shared: a second opener is refused while this one holds the line.
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        ::close(fd);
        return false;
    }
    // configure works on fd_, so it must be set first; on failure close() resets it.
    fd_ = fd;
    if (!configure(s)) {
        close();
        return false;
    }
    return true;
}

bool SerialPort::configure(const SerialSettings& s) {
    if (fd_ < 0) return false;
    speed_t speed = speedOf(s.baud);
    // The range check also keeps the index into kSizes between 0 and 3.
    if (speed == B0 || s.byteSize < 5 || s.byteSize > 8) return false;
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return false;
    ::cfmakeraw(&t);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // CLOCAL ignores the modem control lines, so a device that does not drive carrier detect still
    // works.
    t.c_cflag |= kSizes[s.byteSize - 5] | CREAD | CLOCAL;
    // Any value but 0 gives two stop bits, and the bit count below follows the same rule.
    if (s.stopBits != 0) t.c_cflag |= CSTOPB;
    if (s.parity == SerialParity::Even) t.c_cflag |= PARENB;
    if (s.parity == SerialParity::Odd) t.c_cflag |= PARENB | PARODD;
    t.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY | INPCK);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) return false;
    // One start bit, the data bits, an optional parity bit and the stop bits: 9600 baud with 8
    // data bits, no parity and one stop bit is 10 bits, about 1.04 ms a character. msPerChar_
    // changes only once the device took the settings.
    const int bits = 1 + s.byteSize + (s.parity != SerialParity::None ? 1 : 0) + (s.stopBits == 0 ? 1 : 2);
    msPerChar_ = 1000.0 / (double(s.baud) / double(bits));
    return true;
}

void SerialPort::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Returns count or 0, never a part. A 0 does not mean that nothing was sent: some bytes may have
// gone out before the failure.
int SerialPort::write(const void* data, int count, int timeoutMs) {
    if (fd_ < 0 || !data || count <= 0) return 0;
    const auto* p = static_cast<const uint8_t*>(data);
    const int64_t end = nowMs() + std::max(timeoutMs, 0);
    int done = 0;
    while (done < count) {
        ssize_t n = ::write(fd_, p + done, size_t(count - done));
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return 0;
        // Measured against the fixed end, so partial writes and interrupted polls do not lengthen
        // the wait.
        const int64_t left = end - nowMs();
        if (left <= 0) return 0;  // a write that does not finish in time fails
        pollfd pf{fd_, POLLOUT, 0};
        int r = ::poll(&pf, 1, int(left));
        if (r < 0 && errno != EINTR) return 0;
        if (r > 0 && (pf.revents & (POLLERR | POLLNVAL))) return 0;
    }
    return done;
}

// Unlike write, this returns what it has when it stops early, so the result may be anything from 0
// to count, and 0 does not tell an error from silence.
int SerialPort::read(void* buffer, int count, int timeoutMs) {
    if (fd_ < 0 || !buffer || count <= 0) return 0;
    auto* p = static_cast<uint8_t*>(buffer);
    const int64_t end = nowMs() + std::max(timeoutMs, 0);
    int done = 0;
    while (done < count) {
        ssize_t n = ::read(fd_, p + done, size_t(count - done));
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
        const int64_t left = end - nowMs();
        if (left <= 0) break;
        pollfd pf{fd_, POLLIN, 0};
        int r = ::poll(&pf, 1, int(left));
        if (r == 0 || (r < 0 && errno != EINTR)) break;
    }
    return done;
}

// A closed port or a failed query also gives 0.
int SerialPort::inQueue() const {
    int n = 0;
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &n) != 0) return 0;
    return n;
}

} // namespace plat
