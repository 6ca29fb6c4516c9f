/*
 * Runs queued updates on one thread that shares the request stack with callers under lock_. Queue
 * pushes and signals work_; Loop pops an id and runs the callbacks with the lock released, so
 * callers can queue meanwhile. Stop sets stop_, joins the thread, then clears the stack.
 */
#include "feedcore/worker.h"

#include <mutex>

namespace ndx::feed {

CFeedWorker::CFeedWorker(UpdateFn update, RefreshFn refresh)
    : update_(std::move(update)), refresh_(std::move(refresh)) {}

CFeedWorker::~CFeedWorker() { Stop(); }

void CFeedWorker::Start() {
    // started_ stays true after Stop, so a stopped worker cannot be started again.
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { Loop(); });
}

void CFeedWorker::Stop() {
    // Not joinable when never started or already joined, so a repeated call only clears the stack.
    if (thread_.joinable()) {
        stop_.set();
        thread_.join();
    }
    ClearRequests();
}

bool CFeedWorker::Queue(const std::string& id, int32_t stage) {
    {
        plat::CriticalSectionLock hold(lock_);
        // A merged request leaves the pending one's place and stage unchanged.
        for (size_t i = 0; i < requests_.GetCount(); ++i)
            if (requests_.GetAt(i).sID == id) return false;
        auto r = std::make_unique<CFeedRequest>();
        r->sID = id;
        r->iStage = stage;
        requests_.Push(std::move(r));
    }
    work_.set();
    return true;
}

void CFeedWorker::ClearRequests() {
    plat::CriticalSectionLock hold(lock_);
    requests_.RemoveAll();
}

size_t CFeedWorker::PendingCount() {
    plat::CriticalSectionLock hold(lock_);
    return requests_.GetCount();
}

void CFeedWorker::Loop() {
    while (!stop_.isSet()) {
        std::string id;
        bool have = false;
        {
            plat::CriticalSectionLock hold(lock_);
            if (std::unique_ptr<CFeedRequest> r = requests_.Pop()) {
                id = std::move(r->sID);
                have = true;
            }
        }
        if (have) {
            if (update_(id)) {
                if (!stop_.isSet()) refresh_(id);
            } else if (stop_.wait(kFailPauseMs)) {
                break;
            }
            continue;  // serve what queued up meanwhile before idling
        }
        // The work event only shortens the idle wait; the stop event ends the loop.
        if (plat::waitAny({&stop_, &work_}, kPollMs) == 0) break;
    }
}

} // namespace ndx::feed
