#pragma once
// The worker of a feed plug-in: one thread that serves the pending feed requests newest
// first, one at a time. A request for an id that is already pending is merged into it.
// After a successful update the host is told to refresh that feed; after a failed one
// the worker pauses before the next.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "feedcore/stack.h"
#include "plat/base/sync.h"

namespace ndx::feed {

class CFeedWorker {
public:
    // update runs on the worker thread; it should give up soon once stopping() is true.
    using UpdateFn = std::function<bool(const std::string& id)>;
    using RefreshFn = std::function<void(const std::string& id)>;

    CFeedWorker(UpdateFn update, RefreshFn refresh);
    ~CFeedWorker();
    CFeedWorker(const CFeedWorker&) = delete;
    CFeedWorker& operator=(const CFeedWorker&) = delete;

    // Starts the thread once per worker; later calls do nothing.
    void Start();
    bool Started() const { return started_; }
    // Signals the stop event, waits for the update in progress and the thread, and drops
    // every pending request.
    void Stop();
    // Queues a request unless one for the same id is pending; false when merged.
    bool Queue(const std::string& id, int32_t stage);
    void ClearRequests();
    size_t PendingCount();
    // True once Stop began: downloads poll it so that Stop is not held up by the network.
    bool Stopping() const { return stop_.isSet(); }

    // The pause after a failed update and the longest idle wait, in ms.
    static constexpr int kFailPauseMs = 200;
    static constexpr int kPollMs = 100;

private:
    void Loop();

    UpdateFn update_;
    RefreshFn refresh_;
    plat::Event stop_{true, false};
    plat::Event work_{false, false};
    plat::CriticalSection lock_;
    CStack<CFeedRequest> requests_;
    std::thread thread_;
    bool started_ = false;
};

} // namespace ndx::feed
