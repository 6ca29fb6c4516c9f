#pragma once
// Small helpers around GStreamer objects for the media layer's sources.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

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

// True when the element factory exists (its plug-in is installed).
bool hasElement(const char* factory);

// Pulls the sink's next sample and hands its bytes to f; for section readers fed by an appsink.
template <class F>
GstFlowReturn pullSampleBytes(GstAppSink* sink, F&& f) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return GST_FLOW_OK;
    GstBuffer* buf = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buf && gst_buffer_map(buf, &map, GST_MAP_READ)) {
        f(map.data, map.size);
        gst_buffer_unmap(buf, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// A warning on standard error (GStreamer failures the caller also sees as results).
void mediaWarn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace plat
