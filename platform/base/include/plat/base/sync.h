#pragma once
// Events, critical sections and named cross-process objects.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

constexpr int kInfinite = -1;
constexpr int kWaitTimeout = -1;  // waitAny result on time-out

// Auto-reset (one waiter released, then reset) or manual-reset (stays set until reset).
class Event {
public:
    explicit Event(bool manualReset = false, bool initialState = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void set();
    void reset();
    // True when signalled within timeoutMs (kInfinite: without limit).
    bool wait(int timeoutMs = kInfinite);
    bool isSet() const;
    // Threads blocked in wait() right now (diagnostics and tests).
    int blockedWaiters() const;
    struct State;
private:
    std::shared_ptr<State> st_;
    friend int waitAny(const std::vector<Event*>&, int);
};

// Index of the first signalled event (auto-reset events are consumed), or kWaitTimeout.
int waitAny(const std::vector<Event*>& events, int timeoutMs = kInfinite);

// A recursive lock, as the system's critical sections are.
class CriticalSection {
public:
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool tryLock() { return m_.try_lock(); }
private:
    std::recursive_mutex m_;
};
using CriticalSectionLock = std::lock_guard<CriticalSection>;

// Named objects shared by the processes of one user. "Global\" and "Local\" prefixes map
// to the same per-user namespace.
class NamedMutex {
public:
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;
    bool lock(int timeoutMs = kInfinite);
    void unlock();
    // True when another holder of the name existed when this one was made.
    bool alreadyExisted() const { return existed_; }
private:
    std::string path_;
    int fd_ = -1;
    int markerFd_ = -1;
    bool held_ = false;
    bool existed_ = false;
};

class NamedEvent {
public:
    NamedEvent(const std::string& name, bool manualReset = false, bool initialState = false);
    ~NamedEvent();
    NamedEvent(const NamedEvent&) = delete;
    NamedEvent& operator=(const NamedEvent&) = delete;
    bool valid() const { return shm_ != nullptr; }
    bool alreadyExisted() const { return existed_; }
    void set();
    void reset();
    bool wait(int timeoutMs = kInfinite);
    struct Shared;
private:
    Shared* shm_ = nullptr;
    bool existed_ = false;
};

// Name for a per-user object file in the runtime folder.
std::string namedObjectPath(const std::string& name, const char* kind);

} // namespace plat
