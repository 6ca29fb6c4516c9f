#pragma once
// A worker thread that wakes on its work event or after its wait time, does one step of
// work (DoWork), and can be stopped and waited for.
#include <atomic>
#include <thread>

#include "plat/base/sync.h"

namespace ndx {

class CThinThread {
public:
    // Niceness of a worker started without one: below normal.
    static constexpr int kBelowNormal = 5;
    // The lowest a worker that must still finish goes: it yields to everything at normal
    // priority yet keeps a share of a busy machine (19 would be the idle class, which a
    // loaded machine starves for minutes).
    static constexpr int kLowest = 10;

    CThinThread();
    // Owners call Stop first; a worker still running then is stopped and joined here.
    virtual ~CThinThread();
    CThinThread(const CThinThread&) = delete;
    CThinThread& operator=(const CThinThread&) = delete;

    // Starts the worker: waitMs between steps when the work event stays quiet (-1: only on
    // the event; 0: at once). False when a worker of this object still runs.
    bool Start(int waitMs, int niceness = kBelowNormal);
    // Raises the stop flag, wakes the worker and waits for its end (at once when none runs).
    void Stop();
    // Wakes the worker for a step at once.
    void Wake() { m_WorkEvent.set(); }

    bool IsRunning() const { return m_bRunning.load(); }
    bool StopRequested() const { return m_bStop.load(); }
    void RequestStop();
    void ClearStop();
    // Waits for the worker's end; true when it ended within the limit.
    bool WaitForExit(int timeoutMs = plat::kInfinite) { return m_ExitEvent.wait(timeoutMs); }
    std::thread::id ThreadId() const { return m_ThreadId; }

protected:
    virtual void OnThreadStart() {}
    virtual void DoWork() = 0;
    virtual void OnThreadEnd() {}
    // A pause inside a step that a stop ends early: waits up to ms and answers whether a
    // stop has been asked (then the step should return).
    bool PauseUnlessStopped(int ms);

private:
    void Run(int niceness);

    std::thread m_Thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bRunning{false};
    plat::Event m_WorkEvent{false, false};
    plat::Event m_ExitEvent{true, true};
    // Set with the stop flag, so pauses inside a step end at once.
    plat::Event m_StopEvent{true, false};
    std::atomic<int> m_nWaitMs{-1};
    std::thread::id m_ThreadId;
};

} // namespace ndx
