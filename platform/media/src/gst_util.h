#pragma once
// Small helpers around GStreamer objects for the media layer's sources.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace plat {

// Initialises GStreamer once per process; false when it cannot start.
bool ensureGstreamer();

struct GstCapsHolder {
    explicit GstCapsHolder(GstCaps* c) : caps(c) {}
    ~GstCapsHolder() { if (caps) gst_caps_unref(caps); }
    GstCapsHolder(const GstCapsHolder&) = delete;
    GstCapsHolder& operator=(const GstCapsHolder&) = delete;
    GstCaps* caps;
};

template <class T>
struct GstRef {
    explicit GstRef(T* p = nullptr) : ptr(p) {}
    ~GstRef() { if (ptr) gst_object_unref(ptr); }
    GstRef(const GstRef&) = delete;
    GstRef& operator=(const GstRef&) = delete;
    T* get() const { return ptr; }
    T* ptr;
};

// The clock of graphs run while the suite's test clock is active: it moves as that clock
// does, so renderers and writers keep pace with the simulated time.
GstClock* suiteClock();

// True when the element factory exists (its plug-in is installed).
bool hasElement(const char* factory);

// Hands the bytes of every buffer reaching the sink's input to f and drops the buffer there,
// so the sink never prerolls or blocks: a table reader keeps reading while the graph waits
// in the paused state for renderers that may never get a sample (a programme tuned away).
void readAheadOfSink(GstElement* sink, std::function<void(const uint8_t*, size_t)> f);

// A warning on standard error (GStreamer failures the caller also sees as results).
void mediaWarn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace plat
