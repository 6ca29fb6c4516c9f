#include "plat/base/testclock.h"
#include "plat/base/testclockdriver.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {
namespace {

// The clock file: the simulated time, then the slots of the paced sources (the process
// owning each, the instant its stream has reached, 0 while it owes nothing, when, in real
// monotonic milliseconds, it last told, and whether it delivers or presents).
// After them the waits: each thread that waits for the clock sleeps on one of a few wait
// words (picked by its thread id) and notes in that word's slot the earliest time a
// sleeper there waits for (0: none). Whatever moves the clock past a slot's earliest time
// clears it, bumps the word and wakes its sleepers, which look again and sleep on: a
// clock moved on every millisecond wakes a wait only when its time has come.
constexpr int kPaceSlots = 16;
constexpr int kWaitSlots = 16;
struct ClockFile {
    std::atomic<int64_t> time;
    std::atomic<int64_t> reached[kPaceSlots];
    std::atomic<int64_t> told[kPaceSlots];
    std::atomic<int32_t> owner[kPaceSlots];
    std::atomic<int32_t> kind[kPaceSlots];
    std::atomic<int64_t> due[kWaitSlots];
    std::atomic<uint32_t> wakes[kWaitSlots];
    // The thread that moves the clock on (a test's driver) sleeps on driverWakes while no
    // wait is due before driverDue (0: it is not sleeping).
    std::atomic<int64_t> driverDue;
    std::atomic<uint32_t> driverWakes;
};
// The longest real time a wait sleeps before it looks at the clock (and its cancel flag)
// again on its own: a clock file written anew under a sleeper, or a cancel flag set by
// code that does not wake the waits, is seen within this.
constexpr int64_t kLookAgainMs = 50;
constexpr int64_t kCancelLookMs = 20;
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

// The clock file is shared between processes: the futex calls are the shared kind.
void futexWait(std::atomic<uint32_t>* word, uint32_t seen, int64_t ms) {
    timespec limit{time_t(ms / 1000), long(ms % 1000) * 1'000'000};
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, seen, &limit, nullptr, 0);
}

void futexWakeAll(std::atomic<uint32_t>* word) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Wakes the sleepers of the slots whose earliest time the clock has reached (Reached), of
// every slot with a sleeper (Sleeping) or of every slot (Every: the file was written anew
// under its sleepers).
enum class Wake { Reached, Sleeping, Every };
void wakeDue(ClockFile* f, int64_t now, Wake which = Wake::Reached) {
    for (int i = 0; i < kWaitSlots; ++i) {
        if (which == Wake::Every) {
            f->due[i].store(0);
        } else {
            auto wanted = [&](int64_t due) { return due != 0 && (which == Wake::Sleeping || now >= due); };
            int64_t due = f->due[i].load();
            while (wanted(due) && !f->due[i].compare_exchange_weak(due, 0)) {}
            if (!wanted(due)) continue;
        }
        f->wakes[i].fetch_add(1);
        futexWakeAll(&f->wakes[i]);
    }
}

void wakeDriver(ClockFile* f) {
    f->driverWakes.fetch_add(1);
    futexWakeAll(&f->driverWakes);
}

// Notes that a sleeper of the slot waits for the clock to reach ms; a driver sleeping past
// that time is woken to move the clock there.
void noteDue(ClockFile* f, int slot, int64_t ms) {
    int64_t due = f->due[slot].load();
    while ((due == 0 || ms < due) && !f->due[slot].compare_exchange_weak(due, ms)) {}
    int64_t driving = f->driverDue.load();
    if (driving != 0 && ms < driving && f->driverDue.compare_exchange_strong(driving, 0)) wakeDriver(f);
}

// The earliest time a wait is due after the clock's time (a wait noted just as the clock
// passed its time has returned; its note stays until the clock next moves).
int64_t earliestDue(ClockFile* f) {
    const int64_t now = f->time.load();
    int64_t earliest = INT64_MAX;
    for (int i = 0; i < kWaitSlots; ++i)
        if (const int64_t due = f->due[i].load(); due > now) earliest = std::min(earliest, due);
    return earliest;
}

int waitSlot() {
    static thread_local const int slot = int(uint32_t(::gettid()) % kWaitSlots);
    return slot;
}

static_assert(std::atomic<int64_t>::is_always_lock_free, "shared clock needs lock-free 64-bit atomics");
static_assert(std::atomic<int32_t>::is_always_lock_free, "shared clock needs lock-free 32-bit atomics");
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "a wait word is a plain futex word");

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
    // Waits of a clock started anew under them look again.
    wakeDue(mappedFile(), startMs, Wake::Every);
    return true;
}

void advanceTestClock(int64_t ms) {
    if (ClockFile* f = mappedFile()) wakeDue(f, f->time.fetch_add(ms) + ms);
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
        if (to == now) return to;
        if (f->time.compare_exchange_weak(now, to)) {
            wakeDue(f, to);
            return to;
        }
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
    if (ClockFile* f = mappedFile()) {
        f->time.store(ms);
        wakeDue(f, ms);
    }
}

int64_t nextClockDue() {
    ClockFile* f = mappedFile();
    return f ? earliestDue(f) : INT64_MAX;
}

void sleepForClockDriver(int64_t realMs, int64_t clockMs) {
    realMs = std::max<int64_t>(realMs, 1);
    ClockFile* f = mappedFile();
    if (!f) {
        std::this_thread::sleep_for(std::chrono::milliseconds(realMs));
        return;
    }
    const uint32_t seen = f->driverWakes.load();
    f->driverDue.store(std::max<int64_t>(clockMs, 1));
    // Looked at after the note above: a wait noted in between either is seen here or saw
    // the note and bumps the word, so the sleep returns at once.
    if (earliestDue(f) >= clockMs) futexWait(&f->driverWakes, seen, realMs);
    f->driverDue.store(0);
}

void wakeClockDriver() {
    if (ClockFile* f = mappedFile()) wakeDriver(f);
}

void wakeClockWaiters() {
    if (ClockFile* f = mappedFile()) wakeDue(f, 0, Wake::Sleeping);
}

bool waitForClock(int64_t deadlineMs, const std::function<bool()>& cancelled) {
    return waitForClock(deadlineMs, cancelled, cancelled ? kCancelLookMs : kLookAgainMs);
}

bool waitForClock(int64_t deadlineMs, const std::function<bool()>& cancelled, int64_t lookMs) {
    lookMs = std::max<int64_t>(lookMs, 1);
    for (;;) {
        if (cancelled && cancelled()) return false;
        ClockFile* f = mappedFile();
        if (!f) {
            // The wall clock: sleeps in short steps, so that cancellation is prompt.
            const int64_t left = deadlineMs - wallMs();
            if (left <= 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, std::min(lookMs, kCancelLookMs))));
            continue;
        }
        const int slot = waitSlot();
        const uint32_t seen = f->wakes[slot].load();
        if (f->time.load() >= deadlineMs) return true;
        noteDue(f, slot, deadlineMs);
        // Looked at again after the note: a clock moved on (or a cancel) in between either
        // is seen here or saw the note and bumps the word, so the sleep below returns at once.
        if (f->time.load() >= deadlineMs) return true;
        if (cancelled && cancelled()) return false;
        futexWait(&f->wakes[slot], seen, lookMs);
    }
}

bool waitForClock(int64_t deadlineMs, const std::atomic<bool>* cancel) {
    if (!cancel) return waitForClock(deadlineMs, std::function<bool()>());
    return waitForClock(deadlineMs, [cancel] { return cancel->load(); });
}

namespace {

// The process's alarm for the waits on an event or the clock: one thread, started with the
// first such wait, sleeps on the clock until the earliest deadline of the waits it holds and
// then notifies their conditions. A wait that comes with an earlier deadline than the one
// slept for bumps the thread's wait word; with no wait held it sleeps on its own condition,
// not on the clock.
class ClockAlarm {
public:
    struct Entry {
        int64_t deadline;
        std::condition_variable* cv;
        std::mutex* lock;
        bool rang = false;     // under *lock: the waiter's condition was notified for the deadline
        bool firing = false;   // under the alarm's lock: being rung now
        bool fired = false;    // under the alarm's lock
    };

    static ClockAlarm& get() {
        // Never destroyed: its thread sleeps past the end of main. A child made by fork
        // (without exec) has no thread: it starts its own alarm.
        static std::mutex made;
        static ClockAlarm* alarm = nullptr;
        std::lock_guard<std::mutex> g(made);
        if (!alarm || alarm->pid_ != ::getpid()) alarm = new ClockAlarm;
        return *alarm;
    }

    // Called with *e.lock held.
    void add(Entry& e) {
        bool earlier;
        {
            std::lock_guard<std::mutex> g(m_);
            earlier = entries_.empty() || e.deadline < sleepingFor_;
            entries_.push_back(&e);
            if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        }
        if (earlier) poke();
    }

    // Called with *e.lock held by waiter, which is let go while the alarm rings the entry.
    void remove(Entry& e, std::unique_lock<std::mutex>& waiter) {
        std::unique_lock<std::mutex> g(m_);
        if (e.firing) {
            g.unlock();
            waiter.unlock();
            g.lock();
            rung_.wait(g, [&] { return !e.firing; });
            g.unlock();
            waiter.lock();
            g.lock();
        }
        entries_.erase(std::find(entries_.begin(), entries_.end(), &e));
    }

private:
    ClockAlarm() : pid_(::getpid()) {}

    // Makes the thread look at its entries again (an earlier deadline came).
    void poke() {
        {
            std::lock_guard<std::mutex> g(m_);
            ++generation_;
        }
        changed_.notify_all();
        const int slot = slot_.load();
        ClockFile* f = slot >= 0 ? mappedFile() : nullptr;
        if (!f) return;
        f->wakes[slot].fetch_add(1);
        futexWakeAll(&f->wakes[slot]);
    }

    void run() {
        slot_ = waitSlot();
        std::unique_lock<std::mutex> g(m_);
        for (;;) {
            int64_t earliest = INT64_MAX;
            for (Entry* e : entries_)
                if (!e->fired) earliest = std::min(earliest, e->deadline);
            const uint64_t seen = generation_;
            if (earliest == INT64_MAX) {
                sleepingFor_ = INT64_MAX;
                changed_.wait(g, [&] { return generation_ != seen; });
                continue;
            }
            sleepingFor_ = earliest;
            if (mappedFile()) {
                g.unlock();
                sleepUntil(earliest, seen);
                g.lock();
            } else if (const int64_t left = earliest - clockMilliseconds(); left > 0) {
                // The test clock was let go under its waits: the wall clock is theirs now.
                changed_.wait_for(g, std::chrono::milliseconds(std::min(left, kLookAgainMs)),
                                  [&] { return generation_ != seen; });
            }
            const int64_t now = clockMilliseconds();
            std::vector<Entry*> due;
            for (Entry* e : entries_)
                if (!e->fired && now >= e->deadline) {
                    e->fired = e->firing = true;
                    due.push_back(e);
                }
            if (due.empty()) continue;
            g.unlock();
            for (Entry* e : due) {
                std::lock_guard<std::mutex> w(*e->lock);
                e->rang = true;
                e->cv->notify_all();
            }
            g.lock();
            for (Entry* e : due) e->firing = false;
            rung_.notify_all();
        }
    }

    // Sleeps on the clock until it reaches deadlineMs or the entries change (poke bumps
    // this thread's wait word, so the test is asked at once).
    void sleepUntil(int64_t deadlineMs, uint64_t seen) {
        waitForClock(deadlineMs, [&] {
            std::lock_guard<std::mutex> g(m_);
            return generation_ != seen;
        }, kLookAgainMs);
    }

    const pid_t pid_;
    std::mutex m_;
    std::condition_variable changed_;  // the thread, when it holds no entry
    std::condition_variable rung_;     // a waiter leaving while its entry is rung
    std::vector<Entry*> entries_;
    uint64_t generation_ = 0;
    int64_t sleepingFor_ = INT64_MAX;
    std::atomic<int> slot_{-1};
    std::thread thread_;
};

} // namespace

bool waitForEventOrClock(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t deadlineMs,
                         const std::function<bool()>& done) {
    if (done()) return true;
    if (!testClockActive()) {
        // The wall clock: a real wait of the time left.
        for (;;) {
            const int64_t left = deadlineMs - clockMilliseconds();
            if (left <= 0) return false;
            if (cv.wait_for(lock, std::chrono::milliseconds(left), done)) return true;
        }
    }
    if (clockMilliseconds() >= deadlineMs) return false;
    // The process's alarm notifies cv when the clock passes the deadline.
    ClockAlarm& alarm = ClockAlarm::get();
    ClockAlarm::Entry entry{deadlineMs, &cv, lock.mutex()};
    alarm.add(entry);
    bool ok = false;
    cv.wait(lock, [&] { return (ok = done()) || entry.rang || clockMilliseconds() >= deadlineMs; });
    alarm.remove(entry, lock);
    return ok;
}

} // namespace plat
