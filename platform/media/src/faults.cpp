// Filters showing faults, for tests.
#include "plat/media/faults.h"

#include "gst_util.h"

namespace plat {

namespace {

const Guid CLSID_FaultyFilter = guidOf("3F7C2E91-6A4B-4D8E-9B1F-0C5D7A2E8B63");

// Buffers pass through one identity element unchanged, so the filter streams like a working one;
// the fault it acts on is raised in checkRelease().
class FaultyFilter final : public Filter, public ReleaseCheck {
public:
    FaultyFilter(std::string name, FilterFaults faults) : Filter(CLSID_FaultyFilter, std::move(name)), faults_(faults) {
        // If the element can't be added, the constructor stops here and the filter exists with no
        // pins.
        if (!addElements("identity name=first")) return;
        GstElement* e = byName("first");
        // gst_element_get_static_pad returns a new reference, so each pad is held in a GstRef
        // until the constructor ends.
        GstRef<GstPad> sink(gst_element_get_static_pad(e, "sink"));
        GstRef<GstPad> src(gst_element_get_static_pad(e, "src"));
        addInputPin("Input", {}, sink.get());
        addOutputPin("Output", {}, src.get());
    }
    void checkRelease() override {
        // With the flag unset this returns quietly; the message carries the friendly name to tell
        // several such filters apart.
        if (faults_.faultOnRelease) throw ReleaseFault("filter release failed: " + friendlyName());
    }

private:
    // Copied at construction, so later changes to the caller's struct have no effect here.
    FilterFaults faults_;
};

} // namespace

Ref<Filter> createFaultyFilter(std::string friendlyName, FilterFaults faults) {
    return Ref<Filter>(makeObject<FaultyFilter>(std::move(friendlyName), faults));
}

} // namespace plat
