/*
 * Provides events within a process, and mutexes and events shared between processes by name.
 * Event::wait blocks on the event's own condition variable, while waitAny registers one Waiter
 * with every event given and looks at them all again when poked. Named objects are files in the
 * runtime folder: NamedMutex uses file locks, and NamedEvent maps a small structure with a
 * process-shared mutex and condition variable. A negative timeout waits without limit. waitAny
 * locks an event while holding its Waiter, so Event::set must release the event before it locks a
 * Waiter.
 */
#include "plat/base/sync.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"

namespace plat {

namespace {
// Belongs to one waitAny call. It is shared so that a set() that copied the list can still poke it
// after that call has returned.
struct Waiter {
    std::mutex m;
    std::condition_variable cv;
    bool poked = false;
};
}  // namespace

struct Event::State {
    std::mutex m;
    std::condition_variable cv;
    bool manual = false;
    bool signalled = false;
    // Auto-reset: each set releases one thread blocked in wait(), so two quick sets with
    // two threads waiting release both instead of coalescing into one signal.
    int blocked = 0;
    // Releases promised but not yet taken up, never more than blocked. With two threads blocked,
    // three quick sets make two grants and leave signalled set for a later caller.
    int grants = 0;
    std::vector<std::shared_ptr<Waiter>> waiters;

    // Consumes the signal of an auto-reset event. Caller holds m.
    bool take() {
        // A manual-reset event stays signalled until reset().
        if (!signalled) return false;
        if (!manual) signalled = false;
        return true;
    }
};

Event::Event(bool manualReset, bool initialState) : st_(std::make_shared<State>()) {
    st_->manual = manualReset;
    st_->signalled = initialState;
}

Event::~Event() = default;

void Event::set() {
    // A waiter may destroy the event as soon as it sees the signal (an event on its
    // stack): keep the state alive until the notifications are out.
    std::shared_ptr<State> st = st_;
    std::vector<std::shared_ptr<Waiter>> ws;
    bool granted = false;
    {
        std::lock_guard<std::mutex> g(st->m);
        // Threads blocked in wait() come before waitAny callers: a grant neither sets signalled
        // nor pokes the waiters.
        if (!st->manual && st->blocked > st->grants) {
            ++st->grants;
            granted = true;
        } else {
            st->signalled = true;
            // Copied so that the poking below runs without the event's lock.
            ws = st->waiters;
        }
    }
    if (st->manual)
        st->cv.notify_all();
    else if (granted)
        st->cv.notify_all();  // the grant goes to whichever blocked waiter wakes first
    else
        st->cv.notify_one();
    for (auto& w : ws) {
        std::lock_guard<std::mutex> g(w->m);
        w->poked = true;
        w->cv.notify_all();
    }
}

void Event::reset() {
    std::lock_guard<std::mutex> g(st_->m);
    st_->signalled = false;
}

bool Event::isSet() const {
    std::lock_guard<std::mutex> g(st_->m);
    return st_->signalled;
}

// Counts threads in wait() only; those in waitAny are registered in waiters.
int Event::blockedWaiters() const {
    std::lock_guard<std::mutex> g(st_->m);
    return st_->blocked;
}

bool Event::wait(int timeoutMs) {
    std::unique_lock<std::mutex> g(st_->m);
    if (st_->take()) return true;
    // From here set() may hand this thread a grant. Both the count and the check above happen
    // under one lock, so no signal falls between them.
    ++st_->blocked;
    auto ready = [&] { return st_->grants > 0 || st_->signalled; };
    bool got;
    if (timeoutMs < 0) {
        st_->cv.wait(g, ready);
        got = true;
    } else {
        got = st_->cv.wait_for(g, std::chrono::milliseconds(timeoutMs), ready);
    }
    --st_->blocked;
    if (!got) return false;
    // The grant is used up first, which leaves a signal set besides it for another thread.
    if (st_->grants > 0)
        --st_->grants;
    else
        st_->take();
    return true;
}

// Returns the lowest index whose event is signalled and consumes only that signal; the others keep
// theirs. The events must stay alive until the call returns, as it unregisters from each at the
// end.
int waitAny(const std::vector<Event*>& events, int timeoutMs) {
    auto w = std::make_shared<Waiter>();
    for (Event* e : events) {
        std::lock_guard<std::mutex> g(e->st_->m);
        e->st_->waiters.push_back(w);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    int result = kWaitTimeout;
    std::unique_lock<std::mutex> wl(w->m);
    for (;;) {
        // Cleared before the events are looked at. A set() after the look has to wait for w->m,
        // which is free only once this thread sleeps, so its poke is not lost.
        w->poked = false;
        for (size_t i = 0; i < events.size() && result == kWaitTimeout; ++i) {
            std::lock_guard<std::mutex> g(events[i]->st_->m);
            if (events[i]->st_->take()) result = static_cast<int>(i);
        }
        if (result != kWaitTimeout) break;
        if (timeoutMs < 0) {
            w->cv.wait(wl, [&] { return w->poked; });
        } else if (!w->cv.wait_until(wl, deadline, [&] { return w->poked; })) {
            // one last look: a signal may have come with the deadline
            for (size_t i = 0; i < events.size() && result == kWaitTimeout; ++i) {
                std::lock_guard<std::mutex> g(events[i]->st_->m);
                if (events[i]->st_->take()) result = static_cast<int>(i);
            }
            break;
        }
    }
    wl.unlock();
    for (Event* e : events) {
        std::lock_guard<std::mutex> g(e->st_->m);
        auto& ws = e->st_->waiters;
        // Removes every entry of this Waiter, so an event listed twice is cleaned up in one pass.
        ws.erase(std::remove(ws.begin(), ws.end(), w), ws.end());
    }
    return result;
}

// Global\Foo\Bar as a mutex ends in objects/mutex-Foo_Bar: the prefix goes and separators become
// underscores, so the name stays one file in the folder. The kind keeps a mutex and an event of
// the same name apart.
std::string namedObjectPath(const std::string& name, const char* kind) {
    std::string n = name;
    for (const char* prefix : {"Global\\", "Local\\"})
        if (istartsWith(n, prefix)) n = n.substr(std::string(prefix).size());
    std::string safe;
    for (char c : n) safe += (c == '/' || c == '\\' || c == 0) ? '_' : c;
    std::string dir = runtimeFolder() + "/objects";
    makeFolders(dir, 0700);
    return dir + "/" + kind + "-" + safe;
}

NamedMutex::NamedMutex(const std::string& name) : path_(namedObjectPath(name, "mutex")) {
    std::string marker = path_ + ".users";
    markerFd_ = ::open(marker.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (markerFd_ >= 0) {
        // Each user keeps a shared lock on the marker for its lifetime, so failing to get it
        // exclusively means that another user exists. The kernel drops these locks when a process
        // ends, so a crash leaves no false user.
        if (flock(markerFd_, LOCK_EX | LOCK_NB) != 0) existed_ = true;
        flock(markerFd_, LOCK_SH);
    }
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

NamedMutex::~NamedMutex() {
    unlock();
    if (fd_ >= 0) ::close(fd_);
    if (markerFd_ >= 0) ::close(markerFd_);
}

// Locking again while held succeeds at once and is not counted: a single unlock() releases it.
bool NamedMutex::lock(int timeoutMs) {
    if (fd_ < 0) return false;
    if (held_) return true;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        // flock has no timeout, so a limited wait tries every 5 ms; a timeout of 0 makes one try.
        if (flock(fd_, timeoutMs < 0 ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void NamedMutex::unlock() {
    if (held_ && fd_ >= 0) flock(fd_, LOCK_UN);
    held_ = false;
}

// Lies in the mapped file, so all processes using a name must agree on this layout.
struct NamedEvent::Shared {
    std::atomic<uint32_t> ready;
    pthread_mutex_t m;
    pthread_cond_t cv;
    uint32_t manual;
    uint32_t signalled;
};

NamedEvent::NamedEvent(const std::string& name, bool manualReset, bool initialState) {
    std::string path = namedObjectPath(name, "event");
    FileLock guard(path + ".lock");
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st;
    // A new file is empty. ftruncate fills it with zeros, so ready reads 0 and the set-up below
    // runs.
    bool fresh = fstat(fd, &st) == 0 && st.st_size < static_cast<off_t>(sizeof(Shared));
    if (fresh && ftruncate(fd, sizeof(Shared)) != 0) {
        ::close(fd);
        return;
    }
    void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return;
    shm_ = static_cast<Shared*>(p);
    // manualReset and initialState count only for the caller that sets the object up; later ones
    // take the stored values.
    if (shm_->ready.load() != 1) {
        pthread_mutexattr_t ma;
        pthread_mutexattr_init(&ma);
        pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
        // Robust, so that a process dying with the lock held does not block the others; lockRobust
        // handles that case.
        pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(&shm_->m, &ma);
        pthread_mutexattr_destroy(&ma);
        pthread_condattr_t ca;
        pthread_condattr_init(&ca);
        pthread_condattr_setpshared(&ca, PTHREAD_PROCESS_SHARED);
        // Must be the clock from which wait() computes its deadline.
        pthread_condattr_setclock(&ca, CLOCK_MONOTONIC);
        pthread_cond_init(&shm_->cv, &ca);
        pthread_condattr_destroy(&ca);
        shm_->manual = manualReset ? 1 : 0;
        shm_->signalled = initialState ? 1 : 0;
        // Stored last, so that 1 means a complete object.
        shm_->ready.store(1);
    } else {
        existed_ = true;
    }
}

NamedEvent::~NamedEvent() {
    // Only the mapping goes: the mutex and condition variable may still be in use elsewhere.
    if (shm_) munmap(shm_, sizeof(Shared));
}

namespace {
int lockRobust(pthread_mutex_t* m) {
    int r = pthread_mutex_lock(m);
    // The lock is held in this case, but must be marked consistent before it is unlocked, or
    // nobody could lock it again.
    if (r == EOWNERDEAD) {
        pthread_mutex_consistent(m);
        r = 0;
    }
    return r;
}
}  // namespace

void NamedEvent::set() {
    if (!shm_ || lockRobust(&shm_->m) != 0) return;
    shm_->signalled = 1;
    // Wakes all waiters. With auto-reset the first clears the flag and the rest sleep again, so
    // sets do not add up as in Event.
    pthread_cond_broadcast(&shm_->cv);
    pthread_mutex_unlock(&shm_->m);
}

void NamedEvent::reset() {
    if (!shm_ || lockRobust(&shm_->m) != 0) return;
    shm_->signalled = 0;
    pthread_mutex_unlock(&shm_->m);
}

bool NamedEvent::wait(int timeoutMs) {
    if (!shm_ || lockRobust(&shm_->m) != 0) return false;
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    if (timeoutMs >= 0) {
        deadline.tv_sec += timeoutMs / 1000;
        // 2500 ms adds 2 s and 500000000 ns. If the sum reaches a full second it is carried over,
        // because tv_nsec must stay below 1000000000.
        deadline.tv_nsec += (timeoutMs % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec++;
            deadline.tv_nsec -= 1000000000L;
        }
    }
    while (!shm_->signalled) {
        int r = timeoutMs < 0 ? pthread_cond_wait(&shm_->cv, &shm_->m)
                              : pthread_cond_timedwait(&shm_->cv, &shm_->m, &deadline);
        if (r == EOWNERDEAD) {
            pthread_mutex_consistent(&shm_->m);
        } else if (r == ETIMEDOUT) {
            break;
        }
    }
    // Read again after a timeout, so a signal that came with the deadline still counts.
    bool got = shm_->signalled != 0;
    if (got && !shm_->manual) shm_->signalled = 0;
    pthread_mutex_unlock(&shm_->m);
    return got;
}

}  // namespace plat
