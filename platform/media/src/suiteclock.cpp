// The pipeline clock of graphs run on the suite's test clock.
#include "gst_util.h"
#include "plat/base/testclock.h"

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace plat {
namespace {

// A system clock whose time is the suite's clock. Waits sleep until the test clock has
// come as far as they wait for, as other waits on the test clock do: the test moves it on
// in jumps and at any rate, so a wait can never be turned into a real sleep of its length.
struct NdxSuiteClock {
    GstSystemClock parent;
};
struct NdxSuiteClockClass {
    GstSystemClockClass parent_class;
};

G_DEFINE_TYPE(NdxSuiteClock, ndx_suite_clock, GST_TYPE_SYSTEM_CLOCK)

// GStreamer clocks never go back, so a test clock set back (a test starting it again) adds
// nothing: the time keeps the test clock's pace from where it was.
GstClockTime suiteInternalTime(GstClock*) {
    static std::mutex lock;
    static int64_t last = -1, offset = 0;
    const int64_t now = clockMilliseconds();
    std::lock_guard<std::mutex> g(lock);
    if (last >= 0 && now < last) offset += last - now;
    last = now;
    return GstClockTime(now + offset) * GST_MSECOND;
}

GstClockTime suiteResolution(GstClock*) { return GST_MSECOND; }

GstClockReturn suiteWait(GstClock* clock, GstClockEntry* entry, GstClockTimeDiff* jitter) {
    // The system clock's unschedule marks the entry (and wakes the waits on the test clock,
    // see suiteUnschedule). Read atomically as the status it is (the enum), not through an
    // int pointer.
    auto unscheduled = [entry] {
        return std::atomic_ref<GstClockReturn>(GST_CLOCK_ENTRY_STATUS(entry)).load() == GST_CLOCK_UNSCHEDULED;
    };
    bool first = true;
    for (;;) {
        if (unscheduled()) return GST_CLOCK_UNSCHEDULED;
        const GstClockTimeDiff diff = GST_CLOCK_DIFF(gst_clock_get_time(clock), GST_CLOCK_ENTRY_TIME(entry));
        if (first) {
            if (jitter) *jitter = -diff;
            if (diff < 0) return GST_CLOCK_EARLY;
            first = false;
        }
        if (diff <= 0) return GST_CLOCK_OK;
        // This clock moves with the test clock: asleep until that has come the rest of the
        // way (whole milliseconds, its resolution), then looked at again.
        const int64_t rest = (diff + GST_MSECOND - 1) / GST_MSECOND;
        waitForClock(clockMilliseconds() + rest, unscheduled);
    }
}

void (*g_parentUnschedule)(GstClock*, GstClockEntry*) = nullptr;

void suiteUnschedule(GstClock* clock, GstClockEntry* entry) {
    if (g_parentUnschedule) g_parentUnschedule(clock, entry);
    wakeClockWaiters();
}

void ndx_suite_clock_class_init(NdxSuiteClockClass* klass) {
    GstClockClass* c = GST_CLOCK_CLASS(klass);
    g_parentUnschedule = GST_CLOCK_CLASS(ndx_suite_clock_parent_class)->unschedule;
    c->get_internal_time = suiteInternalTime;
    c->get_resolution = suiteResolution;
    c->wait = suiteWait;
    c->unschedule = suiteUnschedule;
}

void ndx_suite_clock_init(NdxSuiteClock*) {}

} // namespace

GstClock* suiteClock() {
    static GstClock* const clock = [] {
        ensureGstreamer();
        auto* c = GST_CLOCK(g_object_new(ndx_suite_clock_get_type(), "name", "NdxSuiteClock", nullptr));
        gst_object_ref_sink(c);
        return c;
    }();
    return clock;
}

} // namespace plat
