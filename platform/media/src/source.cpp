/*
 * Turns a filter's fillBuffer into GStreamer streams. makeStream puts an appsrc in the bin for a
 * pin and keeps a Stream record tying together pin, appsrc, sample size and pool; when that appsrc
 * runs short it calls needData, which takes a sample, has fillBuffer write into it, stamps it and
 * pushes it on. prepareRun has to come before data flows, as it clears the end mark of the last
 * run and lets the filter get ready. On a stop the wrapped pad activation tells the filter first,
 * so that a waiting fillBuffer can return. The functions at the end fill in module and
 * registration records.
 */
#include "plat/media/source.h"

#include "gst_util.h"

#include <gst/app/gstappsrc.h>

#include <algorithm>

namespace plat {

// Held by unique_ptr in streams_, so its address stays the same when that vector grows: the
// need-data signal and the pad's activation data both keep a raw pointer to it.
struct SourceFilter::Stream {
    SourceFilter* owner = nullptr;
    Ref<Pin> pin;
    GstElement* src = nullptr;  // borrowed from the bin
    size_t bufferSize = 0;
    std::atomic<bool> ended{false};
    std::atomic<bool> discontinuity{false};
    SampleTune tune;  // of the sample fillBuffer produces (streaming thread only)
    bool exposed = true;  // an output pin of the filter (else feeds the filter's own elements)
    GstPadActivateModeFunction baseActivate = nullptr;  // appsrc's own
    // The samples' memory, used again once downstream lets a sample go: a fresh block of a
    // picture's size per frame would be mapped and faulted in anew every time.
    GstBufferPool* pool = nullptr;

    ~Stream() { dropPool(); }
    void dropPool() {
        if (!pool) return;
        gst_buffer_pool_set_active(pool, FALSE);  // samples still held return to no pool
        gst_object_unref(pool);
        pool = nullptr;
    }
    // A pool of samples of size bytes, at least count of them kept (null when none can be had).
    void makePool(size_t size, int count) {
        dropPool();
        pool = gst_buffer_pool_new();
        GstStructure* config = gst_buffer_pool_get_config(pool);
        // The last 0 sets no upper limit: with count samples still held downstream the pool makes
        // another one instead of letting the streaming thread wait in acquire.
        gst_buffer_pool_config_set_params(config, nullptr, guint(size), guint(count), 0);
        if (!gst_buffer_pool_set_config(pool, config) || !gst_buffer_pool_set_active(pool, TRUE)) {
            gst_object_unref(pool);
            pool = nullptr;
        }
    }
    // Falls back to a plain allocation when there is no pool or it gives nothing, so a missing
    // pool costs speed but not the stream. The caller owns the buffer either way.
    GstBuffer* sample() {
        GstBuffer* buf = nullptr;
        if (pool && gst_buffer_pool_acquire_buffer(pool, &buf, nullptr) == GST_FLOW_OK) return buf;
        return gst_buffer_new_allocate(nullptr, bufferSize, nullptr);
    }
};

namespace {
// Wraps appsrc's pad activation so the filter hears of a stop before appsrc joins its
// streaming thread (which may be waiting inside fillBuffer).
gboolean activateSourcePad(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active) {
    auto* s = static_cast<SourceFilter::Stream*>(pad->activatemodedata);
    if (!active && s) s->owner->streamStopping(s->pin.get());
    // appsrc's own activation has to run as well, since it starts and stops the task that asks for
    // data.
    return s && s->baseActivate ? s->baseActivate(pad, parent, mode, active) : TRUE;
}
} // namespace

SourceFilter::SourceFilter(const Guid& clsid, std::string friendlyName) : Filter(clsid, std::move(friendlyName)) {}

SourceFilter::~SourceFilter() {
    // The streaming threads stop with the bin; make sure no callback reaches us after.
    if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
}

Ref<Pin> SourceFilter::addSourcePin(std::string name, const MediaType& mt, size_t bufferSize, int bufferCount) {
    return makeStream(std::move(name), mt, bufferSize, bufferCount, true, nullptr);
}

Ref<Pin> SourceFilter::addInternalSourcePin(std::string name, const MediaType& mt, size_t bufferSize, int bufferCount,
                                            GstPad** pad) {
    return makeStream(std::move(name), mt, bufferSize, bufferCount, false, pad);
}

Ref<Pin> SourceFilter::makeStream(std::string name, const MediaType& mt, size_t bufferSize, int bufferCount,
                                  bool exposed, GstPad** padOut) {
    auto caps = capsForMediaType(mt);
    // Refuses a type without caps and empty sizes before anything is put in the bin.
    if (!caps || bufferSize == 0 || bufferCount <= 0) return nullptr;
    GstElement* src = gst_element_factory_make("appsrc", nullptr);
    if (!src) return nullptr;
    GstCaps* c = *caps == "ANY" ? nullptr : gst_caps_from_string(caps->c_str());
    // With block set, a push waits once max-bytes are queued, which keeps the filter from running
    // ahead of downstream. Eight samples of 65,424 bytes give a limit of 523,392 bytes.
    g_object_set(src, "format", GST_FORMAT_TIME, "is-live", FALSE, "block", TRUE, "max-bytes",
                 guint64(bufferSize) * guint64(bufferCount), nullptr);
    if (c) {
        g_object_set(src, "caps", c, nullptr);
        gst_caps_unref(c);
    }
    if (!gst_bin_add(GST_BIN(bin_), src)) return nullptr;
    GstRef<GstPad> pad(gst_element_get_static_pad(src, "src"));
    // An internal pin is made directly and not through addOutputPin; its pad goes to the caller,
    // who links it to the filter's own elements.
    Ref<Pin> pin = exposed ? addOutputPin(std::move(name), {mt}, pad.get())
                           : makeObject<Pin>(this, std::move(name), PinDirection::Output, std::vector<MediaType>{mt});
    if (!pin) return nullptr;
    if (padOut) *padOut = pad.get();  // the bin keeps appsrc and so its pad
    auto s = std::make_unique<Stream>();
    s->owner = this;
    s->pin = pin;
    s->src = src;
    s->bufferSize = bufferSize;
    s->exposed = exposed;
    s->makePool(bufferSize, bufferCount);
    g_signal_connect(src, "need-data", G_CALLBACK(&SourceFilter::needData), s.get());
    // Saved before the wrapper is installed on the next line; read afterwards it would be the
    // wrapper itself, which would then call itself without end.
    s->baseActivate = GST_PAD_ACTIVATEMODEFUNC(pad.get());
    gst_pad_set_activatemode_function_full(pad.get(), activateSourcePad, s.get(), nullptr);
    streams_.push_back(std::move(s));
    return pin;
}

void SourceFilter::streamStopping(Pin* pin) { onStreamStop(pin); }

// The mark stays until needData delivers the next sample and clears it, so two calls before that
// sample still flag one buffer.
void SourceFilter::markDiscontinuity(Pin* pin) {
    for (auto& s : streams_)
        if (s->pin.get() == pin) s->discontinuity = true;
}

// needData attaches the tune after fillBuffer returns, so a call made inside fillBuffer already
// applies to the sample being filled and then to later ones until the next call.
void SourceFilter::setSampleTune(Pin* pin, uint32_t source, uint64_t tune, int64_t clockMs) {
    for (auto& s : streams_)
        if (s->pin.get() == pin) s->tune = {source, tune, clockMs};
}

// Swaps the appsrc behind an exposed pin for one with the new type. Returns false for an unknown
// or internal pin, and when the new source can't be made or set as the pin's target; the old
// source then stays in use.
bool SourceFilter::setStreamType(Pin* pin, const MediaType& mt, size_t bufferSize) {
    auto caps = capsForMediaType(mt);
    if (!caps || bufferSize == 0) return false;
    for (auto& s : streams_) {
        if (s->pin.get() != pin || !s->exposed) continue;
        // A source that ran keeps announcing the caps it last sent: a fresh one takes over.
        GstElement* src = gst_element_factory_make("appsrc", nullptr);
        if (!src) return false;
        guint64 maxBytes = 0;
        g_object_get(s->src, "max-bytes", &maxBytes, nullptr);
        // Gets back the number of samples makeStream was given, so the queue keeps its depth in
        // samples: 523,392 / 65,424 is 8, and new samples of 100,000 bytes get a limit of 800,000.
        // The inner max avoids a division by zero.
        const guint64 count = std::max<guint64>(1, maxBytes / std::max<size_t>(1, s->bufferSize));
        GstCaps* c = *caps == "ANY" ? nullptr : gst_caps_from_string(caps->c_str());
        g_object_set(src, "format", GST_FORMAT_TIME, "is-live", FALSE, "block", TRUE, "max-bytes",
                     guint64(bufferSize) * count, nullptr);
        if (c) {
            g_object_set(src, "caps", c, nullptr);
            gst_caps_unref(c);
        }
        if (!gst_bin_add(GST_BIN(bin_), src)) return false;
        GstRef<GstPad> pad(gst_element_get_static_pad(src, "src"));
        if (!setPinTarget(pin, pad.get())) {
            gst_bin_remove(GST_BIN(bin_), src);
            return false;
        }
        GstElement* old = s->src;
        // Going to NULL ends the old streaming thread, so no needData is at work while src,
        // bufferSize and the pool change below.
        gst_element_set_state(old, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(bin_), old);
        s->src = src;
        s->bufferSize = bufferSize;
        s->makePool(bufferSize, int(count));
        g_signal_connect(src, "need-data", G_CALLBACK(&SourceFilter::needData), s.get());
        s->baseActivate = GST_PAD_ACTIVATEMODEFUNC(pad.get());
        gst_pad_set_activatemode_function_full(pad.get(), activateSourcePad, s.get(), nullptr);
        // Comes last because the new source may ask for data as soon as it runs, and by then the
        // signal, the pool and the activation wrapper must be in place.
        gst_element_sync_state_with_parent(src);
        return true;
    }
    return false;
}

HResult SourceFilter::prepareRun() {
    for (auto& s : streams_) {
        // Without this a stream that ended in the last run would deliver nothing in the next, as
        // needData returns at once on an ended stream.
        s->ended = false;
        onStreamStart(s->pin.get());
    }
    return S_OK;
}

// Runs on the pin's streaming thread (appsrc's task) whenever its queue runs low.
void SourceFilter::needData(GstElement* src, unsigned, void* data) {
    auto* s = static_cast<Stream*>(data);
    if (s->ended) return;
    // An output nobody took ends at once, as an unconnected pin delivers nothing.
    if (s->exposed && !s->pin->connectedTo()) {
        s->ended = true;
        gst_app_src_end_of_stream(GST_APP_SRC(src));
        return;
    }
    GstBuffer* buf = s->sample();
    if (!buf) return;
    GstMapInfo map;
    if (!gst_buffer_map(buf, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buf);
        return;
    }
    size_t size = 0;
    RefTime start = -1, stop = -1;
    // Called with no lock held, since fillBuffer may wait a long time. S_OK delivers the sample,
    // S_FALSE ends the stream in good order, and any other result becomes an error on the bus.
    HResult hr = s->owner->fillBuffer(s->pin.get(), map.data, s->bufferSize, &size, &start, &stop);
    gst_buffer_unmap(buf, &map);
    if (hr != S_OK) {
        gst_buffer_unref(buf);
        s->ended = true;
        if (hr == S_FALSE) {
            gst_app_src_end_of_stream(GST_APP_SRC(src));
        } else {
            GST_ELEMENT_ERROR(src, STREAM, FAILED, ("source filter failed"), ("0x%08x", unsigned(hr)));
        }
        return;
    }
    // Cuts the buffer to the bytes written; the min keeps a size larger than the allocation from
    // reaching downstream.
    gst_buffer_set_size(buf, gssize(std::min(size, s->bufferSize)));
    if (s->discontinuity.exchange(false)) GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DISCONT);
    attachSampleTune(buf, s->tune);
    // RefTime counts 100 ns and GStreamer 1 ns, so 5,000,000 becomes 500,000,000 (half a second).
    // A negative start leaves the buffer without a time.
    if (start >= 0) GST_BUFFER_PTS(buf) = GstClockTime(start) * 100;
    if (start >= 0 && stop >= start) GST_BUFFER_DURATION(buf) = GstClockTime(stop - start) * 100;
    // The push takes over the buffer, so there is no unref on this path, unlike on the early
    // returns above.
    gst_app_src_push_buffer(GST_APP_SRC(src), buf);
}

ModuleInfo filterModuleInfo(const char* clsid, const char* description, DispatchRef (*create)()) {
    ModuleInfo m;
    m.kind = ServerKind::InProcess;
    ClassInfo c;
    c.clsid = clsid;
    c.description = description;
    c.threadingModel = "Both";
    c.programmable = false;
    c.create = create;
    m.classes.push_back(c);
    return m;
}

FilterRegistration libraryFilter(const char* clsid, const char* friendlyName, std::vector<MediaType> inputTypes,
                                 std::vector<MediaType> outputTypes, uint32_t merit) {
    FilterRegistration r;
    // Text that doesn't parse as a class id gives a default Guid instead of an error.
    r.clsid = Guid::parse(clsid).value_or(Guid{});
    r.friendlyName = friendlyName;
    r.merit = merit;
    r.category = CLSID_LegacyAmFilterCategory;
    r.inputTypes = std::move(inputTypes);
    r.outputTypes = std::move(outputTypes);
    return r;
}

namespace detail {
// Goes on after a failure so that one bad entry doesn't hold back the rest; the result is the last
// failure, or S_OK when there was none.
HResult registerFilters(const std::vector<FilterRegistration>& regs, bool doRegister) {
    HResult hr = S_OK;
    for (const FilterRegistration& r : regs) {
        HResult one = doRegister ? registerLibraryFilter(r) : unregisterLibraryFilter(r.clsid, r.category);
        if (failed(one)) hr = one;
    }
    return hr;
}
} // namespace detail

} // namespace plat
