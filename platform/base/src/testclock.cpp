#include "plat/base/testclock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace plat {
namespace {

struct Shared {
    std::mutex lock;
    std::string path;
    std::atomic<int64_t>* time = nullptr;  // mapped from the clock file
};

Shared& shared() {
    static Shared s;
    return s;
}

int64_t wallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Maps the clock file named by the variable, once per path.
std::atomic<int64_t>* mapped() {
    const char* p = std::getenv("NDX_TEST_CLOCK");
    if (!p || !*p) return nullptr;
    Shared& s = shared();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.time && s.path == p) return s.time;
    int fd = ::open(p, O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    void* m = ::mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (m == MAP_FAILED) return nullptr;
    // An older mapping stays valid for readers that still hold it; a process switches
    // clocks only in tests, so the few bytes are not worth tracking.
    s.time = static_cast<std::atomic<int64_t>*>(m);
    s.path = p;
    return s.time;
}

static_assert(std::atomic<int64_t>::is_always_lock_free, "shared clock needs lock-free 64-bit atomics");

} // namespace

int64_t clockMilliseconds() {
    if (auto* t = mapped()) return t->load(std::memory_order_acquire);
    return wallMs();
}

bool testClockActive() { return mapped() != nullptr; }

bool startTestClock(const std::string& path, int64_t startMs) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, sizeof(int64_t)) == 0;
    if (ok) ok = ::pwrite(fd, &startMs, sizeof startMs, 0) == sizeof startMs;
    ::close(fd);
    if (!ok) return false;
    ::setenv("NDX_TEST_CLOCK", path.c_str(), 1);
    auto* t = mapped();
    if (!t) return false;
    t->store(startMs, std::memory_order_release);
    return true;
}

void advanceTestClock(int64_t ms) {
    if (auto* t = mapped()) t->fetch_add(ms, std::memory_order_acq_rel);
}

void setTestClock(int64_t ms) {
    if (auto* t = mapped()) t->store(ms, std::memory_order_release);
}

bool waitForClock(int64_t deadlineMs, const std::atomic<bool>* cancel) {
    for (;;) {
        if (cancel && cancel->load()) return false;
        int64_t left = deadlineMs - clockMilliseconds();
        if (left <= 0) return true;
        // Short steps keep cancellation prompt; the test clock is polled.
        int64_t step = testClockActive() ? 1 : std::min<int64_t>(left, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(step));
    }
}

} // namespace plat
