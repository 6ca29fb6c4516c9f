// Stand-in driver: one reader thread per open port turns the device's lines into
// callbacks, learned codes and acknowledgements (protocol in README.md).
#include "uuirtdrv.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#define UU_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kCodeBufferSize = 2048;

// State of one open port, shared by the callers and the reader thread. writeLock keeps whole lines
// from mixing on fd; m guards the callbacks, the learning fields, acks, nextTx, dead and config.
// Both descriptors are set before the reader starts and stay the same until UUIRTClose.
struct Device {
    int fd = -1;
    int stopFd = -1;
    std::thread reader;
    std::mutex writeLock;
    std::mutex m;
    std::condition_variable cv;
    PUUCALLBACKPROC receive = nullptr;
    void* receiveData = nullptr;
    bool learning = false;
    bool learned = false;
    std::string learnedCode;
    PLEARNCALLBACKPROC progress = nullptr;
    void* progressData = nullptr;
    std::map<unsigned, int> acks;  // by transmission number: our duplicate of the sender's event
    unsigned nextTx = 1;
    bool dead = false;
    uint32_t config = 0;
};

bool writeLine(Device& d, const std::string& line) {
    std::lock_guard<std::mutex> g(d.writeLock);
    std::string s = line + "\n";
    size_t done = 0;
    // A write may take only part of the line, so the rest is sent from where it stopped; an
    // interrupted call is repeated.
    while (done < s.size()) {
        ssize_t n = ::write(d.fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void signal(int fd) {
    uint64_t one = 1;
    if (::write(fd, &one, sizeof one) < 0) {
        // A full counter still reads as signalled.
    }
}

// Code texts travel on one line: printable characters only.
bool printableCode(const char* code) {
    // A line break inside a code would end the TX line early, so control characters are refused
    // along with null and empty texts. The longest code is 2047 characters, which leaves room for
    // a terminator in a buffer of 2048.
    if (!code || !*code) return false;
    for (const char* p = code; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || static_cast<unsigned char>(*p) > 0x7E) return false;
    return std::strlen(code) < kCodeBufferSize;
}

void handleLine(Device& d, const std::string& line) {
    if (line.rfind("RX ", 0) == 0) {
        PUUCALLBACKPROC cb;
        void* data;
        {
            // The callback is copied under the lock but run outside it, so it can itself call
            // functions that take m, such as UUIRTSetReceiveCallback.
            std::lock_guard<std::mutex> g(d.m);
            cb = d.receive;
            data = d.receiveData;
        }
        std::string code = line.substr(3);
        if (cb && !code.empty()) cb(code.data(), data);
    } else if (line.rfind("LEARNED ", 0) == 0) {
        std::lock_guard<std::mutex> g(d.m);
        // A code that arrives when no learn is under way, for instance after an abort, is dropped.
        if (d.learning) {
            d.learnedCode = line.substr(8);
            d.learned = true;
            d.cv.notify_all();
        }
    } else if (line.rfind("PROGRESS ", 0) == 0) {
        unsigned p = 0, q = 0;
        unsigned long f = 0;
        PLEARNCALLBACKPROC cb;
        void* data;
        {
            std::lock_guard<std::mutex> g(d.m);
            cb = d.learning ? d.progress : nullptr;
            data = d.progressData;
        }
        if (cb && std::sscanf(line.c_str() + 9, "%u %u %lu", &p, &q, &f) == 3) cb(p, q, f, data);
    } else if (line.rfind("ACK ", 0) == 0 || line.rfind("NAK ", 0) == 0) {
        // "ACK 7" gives 7. Text that is not a number gives 0, while transmission numbers start at
        // 1.
        unsigned seq = static_cast<unsigned>(std::strtoul(line.c_str() + 4, nullptr, 10));
        int fd = -1;
        {
            std::lock_guard<std::mutex> g(d.m);
            auto it = d.acks.find(seq);
            if (it != d.acks.end()) {
                // Taking the entry out under the lock makes this thread the descriptor's only
                // owner, so it is closed once. A NAK closes it without signalling, and the
                // sender's event stays untouched.
                fd = it->second;
                d.acks.erase(it);
            }
        }
        if (fd >= 0) {
            if (line[0] == 'A') signal(fd);
            ::close(fd);
        }
    }
}

void readLoop(Device& d) {
    std::string buf;
    for (;;) {
        pollfd p[2] = {{d.fd, POLLIN, 0}, {d.stopFd, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // On a requested stop the device is not marked dead; UUIRTClose closes the remaining
        // acknowledgement events after the join.
        if (p[1].revents) return;
        char chunk[512];
        ssize_t n = ::read(d.fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;  // the device went away (a pseudo-terminal's master closed)
        buf.append(chunk, static_cast<size_t>(n));
        size_t nl;
        // One read can hold several lines or part of one: "ACK 1\nAC" handles "ACK 1" and keeps
        // "AC" for the next read.
        while ((nl = buf.find('\n')) != std::string::npos) {
            std::string line = buf.substr(0, nl);
            buf.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            handleLine(d, line);
        }
        if (buf.size() > 65536) buf.clear();  // no line end in sight: not our device
    }
    // The device is gone. Pending events are closed unsignalled, a waiting learn is woken, and
    // dead makes later transmissions and learns fail at once.
    std::lock_guard<std::mutex> g(d.m);
    d.dead = true;
    for (auto& [seq, fd] : d.acks) ::close(fd);
    d.acks.clear();
    d.cv.notify_all();
}

Device* device(HUUHANDLE h) {
    return h && h != UUIRT_INVALID_HANDLE ? static_cast<Device*>(h) : nullptr;
}

} // namespace

UU_EXPORT HUUHANDLE UUIRTOpen(void) {
    const char* port = std::getenv("NDX_UUIRT_PORT");
    if (!port || !*port) port = "/dev/ttyUSB0";
    int fd = ::open(port, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return UUIRT_INVALID_HANDLE;
    termios t{};
    if (!isatty(fd) || tcgetattr(fd, &t) != 0) {
        ::close(fd);
        return UUIRT_INVALID_HANDLE;
    }
    // Raw mode stops the terminal layer from echoing or translating the protocol's bytes. CLOCAL
    // ignores the modem lines, and VMIN 1 with VTIME 0 lets a read wait for at least one byte.
    cfmakeraw(&t);
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        ::close(fd);
        return UUIRT_INVALID_HANDLE;
    }
    auto* d = new Device;
    d->fd = fd;
    d->stopFd = eventfd(0, EFD_CLOEXEC);
    // std::thread throws when no thread can be started; the exception must not cross the C
    // interface, so it becomes an invalid handle.
    try {
        d->reader = std::thread([d] { readLoop(*d); });
    } catch (...) {
        ::close(d->stopFd);
        ::close(fd);
        delete d;
        return UUIRT_INVALID_HANDLE;
    }
    return d;
}

UU_EXPORT int UUIRTClose(HUUHANDLE h) {
    Device* d = device(h);
    if (!d) return 0;
    // The reader uses the device until it is joined, so the descriptors are closed and the device
    // deleted only afterwards. Call this from outside the callbacks: they run on the very thread
    // being joined.
    signal(d->stopFd);
    d->reader.join();
    for (auto& [seq, fd] : d->acks) ::close(fd);
    ::close(d->stopFd);
    ::close(d->fd);
    delete d;
    return 1;
}

UU_EXPORT int UUIRTGetDrvInfo(unsigned int* version) {
    if (!version) return 0;
    *version = 0x0100;
    return 1;
}

UU_EXPORT int UUIRTGetUUIRTInfo(HUUHANDLE h, UUINFO* info) {
    if (!device(h) || !info) return 0;
    std::memset(info, 0, sizeof *info);
    info->protVersion = 1;
    return 1;
}

UU_EXPORT int UUIRTGetUUIRTConfig(HUUHANDLE h, uint32_t* config) {
    Device* d = device(h);
    if (!d || !config) return 0;
    std::lock_guard<std::mutex> g(d->m);
    *config = d->config;
    return 1;
}

UU_EXPORT int UUIRTSetUUIRTConfig(HUUHANDLE h, uint32_t config) {
    Device* d = device(h);
    if (!d) return 0;
    std::lock_guard<std::mutex> g(d->m);
    // Only stored for UUIRTGetUUIRTConfig to return; nothing is sent to the device.
    d->config = config;
    return 1;
}

UU_EXPORT int UUIRTSetReceiveCallback(HUUHANDLE h, PUUCALLBACKPROC callback, void* userData) {
    Device* d = device(h);
    if (!d) return 0;
    std::lock_guard<std::mutex> g(d->m);
    // A null callback turns reception off, as handleLine then drops the RX lines.
    d->receive = callback;
    d->receiveData = userData;
    return 1;
}

UU_EXPORT int UUIRTTransmitIR(HUUHANDLE h, const char* code, int codeFormat, int repeatCount,
                              int inactivityWaitTime, int ackEvent, void*, void*) {
    Device* d = device(h);
    if (!d || !printableCode(code) || repeatCount < 0 || inactivityWaitTime < 0) return 0;
    // The duplicate refers to the same event counter, so the caller may close its own descriptor
    // before the acknowledgement comes.
    int ack = ackEvent >= 0 ? ::fcntl(ackEvent, F_DUPFD_CLOEXEC, 0) : -1;
    if (ackEvent >= 0 && ack < 0) return 0;
    unsigned seq;
    {
        std::lock_guard<std::mutex> g(d->m);
        if (d->dead) {
            if (ack >= 0) ::close(ack);
            return 0;
        }
        seq = d->nextTx++;
        // Entered before the line is written, because the reader may see the ACK before writeLine
        // has even returned.
        if (ack >= 0) d->acks[seq] = ack;
    }
    if (!writeLine(*d, "TX " + std::to_string(seq) + " " + std::to_string(codeFormat) + " " +
                           std::to_string(repeatCount) + " " + std::to_string(inactivityWaitTime) + " " + code)) {
        std::lock_guard<std::mutex> g(d->m);
        // Looked up again instead of closing ack directly: the reader may have taken and closed it
        // meanwhile, and the number could by then belong to another descriptor.
        auto it = d->acks.find(seq);
        if (it != d->acks.end()) {
            ::close(it->second);
            d->acks.erase(it);
        }
        return 0;
    }
    return 1;
}

UU_EXPORT int UUIRTLearnIR(HUUHANDLE h, int codeFormat, char* code, PLEARNCALLBACKPROC progress, void* userData,
                           int32_t* abort, unsigned int, void*, void*) {
    Device* d = device(h);
    if (!d || !code) return 0;
    auto aborted = [abort] { return abort && __atomic_load_n(abort, __ATOMIC_ACQUIRE) != 0; };
    std::unique_lock<std::mutex> g(d->m);
    if (d->dead || d->learning) return 0;
    // Set before LEARN goes out, since handleLine ignores a LEARNED line while this is false. It
    // also turns away a second learn on the same device.
    d->learning = true;
    d->learned = false;
    d->progress = progress;
    d->progressData = userData;
    g.unlock();
    bool sent = writeLine(*d, "LEARN " + std::to_string(codeFormat));
    g.lock();
    // The abort flag is plain memory that wakes nobody, so the wait ends every 10 ms to look at
    // it.
    while (sent && !d->learned && !d->dead && !aborted())
        d->cv.wait_for(g, std::chrono::milliseconds(10));
    // An abort seen here wins even over a code that has already arrived.
    const bool ok = sent && d->learned && !aborted();
    d->learning = false;
    d->progress = nullptr;
    if (ok) {
        // A longer code is cut to 2047 bytes, so that the terminator still fits the caller's
        // buffer.
        std::size_t n = std::min<std::size_t>(d->learnedCode.size(), kCodeBufferSize - 1);
        std::memcpy(code, d->learnedCode.data(), n);
        code[n] = '\0';
    }
    // ABORT is sent only while the device may still be learning, not once it has answered or gone.
    const bool tellAbort = sent && !d->learned && !d->dead;
    g.unlock();
    if (tellAbort) writeLine(*d, "ABORT");
    return ok ? 1 : 0;
}
