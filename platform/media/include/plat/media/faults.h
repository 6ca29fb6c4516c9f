#pragma once
// Faults of outside filters, for testing code that must survive them: an object whose
// release fails, and a media control that never reaches the stopped state. Code that
// releases outside objects in guards releases them with releaseChecked, so a release that
// fails surfaces as an exception there.
#include <stdexcept>
#include <string>

#include "plat/media/graph.h"

namespace plat {

struct ReleaseFault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An object that checks its release before the reference goes: throws ReleaseFault.
class ReleaseCheck : public virtual Object {
public:
    virtual void checkRelease() = 0;
};

// Gives up the reference ref holds and returns the count left on the object. ref is
// empty afterwards in every case; a failing release throws after dropping the reference.
template <class T>
uint32_t releaseChecked(Ref<T>& ref) {
    T* p = ref.detach();
    if (!p) return 0;
    auto* check = dynamic_cast<ReleaseCheck*>(p);
    if (check) {
        try {
            check->checkRelease();
        } catch (...) {
            p->release();
            throw;
        }
    }
    return p->release();
}

struct FilterFaults {
    bool faultOnRelease = false;  // releaseChecked throws
};

// A renderer of the mixing renderer family that refuses every mixing preference holding
// any of these bits (its filtering choices: 0x100 Gaussian quad, 0x10 bilinear, 0x20
// point); 0 refuses nothing. False when the filter is no such renderer.
bool refuseMixingPrefs(const Ref<Filter>& renderer, uint32_t bits);

// A pass-through filter ("Input" to "Output", any type) showing the faults.
Ref<Filter> createFaultyFilter(std::string friendlyName, FilterFaults faults);

// A media control over the graph whose stop never takes: the graph keeps running and the
// state asked stays running (a filter stuck in its streaming). Counts the stop calls.
class StopRefusingControl final : public MediaControl {
public:
    explicit StopRefusingControl(Ref<FilterGraph> graph) : graph_(std::move(graph)) {}
    HResult run() override { return graph_->run(); }
    HResult pause() override { return graph_->pause(); }
    HResult stop() override { ++stops_; return S_FALSE; }
    HResult getState(int32_t timeoutMs, FilterState* state) override {
        HResult hr = graph_->getState(timeoutMs, state);
        if (state && *state == FilterState::Stopped) *state = FilterState::Running;
        return failed(hr) ? hr : VFW_S_STATE_INTERMEDIATE;
    }
    HResult stopWhenReady() override { return S_FALSE; }
    int stops() const { return stops_; }

private:
    Ref<FilterGraph> graph_;
    int stops_ = 0;
};

} // namespace plat
