#include "plat/base/testclock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace plat {
namespace {

// The clock file: the simulated time, then the slots of the paced sources (the process
// owning each, the instant its stream has reached, 0 while it owes nothing, when, in real
// monotonic milliseconds, it last told, and whether it delivers or presents).
constexpr int kPaceSlots = 16;
struct ClockFile {
    std::atomic<int64_t> time;
    std::atomic<int64_t> reached[kPaceSlots];
    std::atomic<int64_t> told[kPaceSlots];
    std::atomic<int32_t> owner[kPaceSlots];
    std::atomic<int32_t> kind[kPaceSlots];
};
// A source that has not moved on for this long (real time) is stalled, not slow: a paused
// or blocked graph must not stop the clock its own waits count on.
constexpr int64_t kStalledMs = 1000;

struct Shared {
    std::mutex lock;
    std::string path;
    ClockFile* file = nullptr;  // mapped from the clock file
};

Shared& shared() {
    static Shared s;
    return s;
}

int64_t monotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t wallMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Maps the clock file named by the variable, once per path.
ClockFile* mappedFile() {
    const char* p = std::getenv("NDX_TEST_CLOCK");
    if (!p || !*p) return nullptr;
    Shared& s = shared();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.file && s.path == p) return s.file;
    int fd = ::open(p, O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || size_t(st.st_size) < sizeof(ClockFile)) {
        ::close(fd);
        return nullptr;
    }
    void* m = ::mmap(nullptr, sizeof(ClockFile), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (m == MAP_FAILED) return nullptr;
    // An older mapping stays valid for readers that still hold it; a process switches
    // clocks only in tests, so the few bytes are not worth tracking.
    s.file = static_cast<ClockFile*>(m);
    s.path = p;
    return s.file;
}

std::atomic<int64_t>* mapped() {
    ClockFile* f = mappedFile();
    return f ? &f->time : nullptr;
}

bool processGone(int32_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

static_assert(std::atomic<int64_t>::is_always_lock_free, "shared clock needs lock-free 64-bit atomics");
static_assert(std::atomic<int32_t>::is_always_lock_free, "shared clock needs lock-free 32-bit atomics");

} // namespace

int64_t clockMilliseconds() {
    if (auto* t = mapped()) return t->load(std::memory_order_acquire);
    return wallMs();
}

bool testClockActive() { return mapped() != nullptr; }

bool startTestClock(const std::string& path, int64_t startMs) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The time, and every pace slot free.
    char blank[sizeof(ClockFile)] = {};
    bool ok = ::ftruncate(fd, sizeof(ClockFile)) == 0;
    if (ok) ok = ::pwrite(fd, blank, sizeof blank, 0) == ssize_t(sizeof blank);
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

int64_t advanceTestClockPaced(int64_t ms, int64_t leadMs, bool presenters) {
    ClockFile* f = mappedFile();
    if (!f) return clockMilliseconds();
    int64_t limit = INT64_MAX;
    const int64_t real = monotonicMs();
    for (int i = 0; i < kPaceSlots; ++i) {
        const int32_t pid = f->owner[i].load(std::memory_order_acquire);
        const int64_t r = f->reached[i].load(std::memory_order_acquire);
        if (pid == 0 || r <= 0) continue;
        if (!presenters && f->kind[i].load(std::memory_order_acquire) == int32_t(ClockPace::Kind::Presenter)) continue;
        if (real - f->told[i].load(std::memory_order_acquire) > kStalledMs) continue;
        if (processGone(pid)) {
            // A source that died holds nothing back.
            int32_t expected = pid;
            if (f->owner[i].compare_exchange_strong(expected, 0)) f->reached[i].store(0);
            continue;
        }
        limit = std::min(limit, r + leadMs);
    }
    int64_t now = f->time.load(std::memory_order_acquire);
    for (;;) {
        const int64_t to = std::max(now, std::min(now + ms, limit));
        if (to == now || f->time.compare_exchange_weak(now, to, std::memory_order_acq_rel)) return to;
    }
}

ClockPace::~ClockPace() {
    const int slot = slot_.exchange(-1);
    ClockFile* f = slot >= 0 ? mappedFile() : nullptr;
    if (!f) return;
    f->reached[slot].store(0, std::memory_order_release);
    f->owner[slot].store(0, std::memory_order_release);
}

void ClockPace::reached(int64_t ms) {
    ClockFile* f = mappedFile();
    if (!f) return;
    int slot = slot_.load();
    if (slot < 0) {
        // A free slot, or one a dead process left behind.
        const int32_t me = int32_t(::getpid());
        for (int i = 0; i < kPaceSlots && slot < 0; ++i) {
            int32_t owner = f->owner[i].load();
            if ((owner == 0 || processGone(owner)) && f->owner[i].compare_exchange_strong(owner, me)) slot = i;
        }
        if (slot >= 0) f->kind[slot].store(int32_t(kind_), std::memory_order_release);
        if (slot < 0) return;  // every slot taken: this source is not waited for
        slot_ = slot;
    }
    f->told[slot].store(monotonicMs(), std::memory_order_release);
    f->reached[slot].store(std::max<int64_t>(ms, 1), std::memory_order_release);
}

void ClockPace::idle() {
    const int slot = slot_.load();
    if (ClockFile* f = slot >= 0 ? mappedFile() : nullptr) f->reached[slot].store(0, std::memory_order_release);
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
