/*
 * Runs a graph of media filters on top of one GStreamer pipeline: a filter is a bin, a pin is a
 * ghost pad on that bin, and a connection is a pad link whose media type has been turned into
 * caps. Graphs are built while stopped, by joining pins directly or by trying registered filters
 * in between and taking the failed ones out again. State changes, seeks and rate changes then go
 * to the pipeline, and a bus handler turns its messages into queued events on whatever thread
 * posts them. Pin connections are read and written under the filters' pin locks, the event queue
 * has its own lock, and times cross between 100 ns units outside and nanoseconds inside. The tune
 * helpers at the top mark buffers with a source and a counter, so that readers can tell samples of
 * an earlier tune.
 */
#include "plat/media/graph.h"
#include "plat/media/streamselect.h"

#include "chain.h"
#include "gst_util.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"

#include "plat/media/filters.h"
#include "plat/ui/window.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace plat {

// The static is initialised once, even when several threads come first together. A failed start is
// remembered too, so later calls return false without another attempt.
bool ensureGstreamer() {
    static const bool ok = [] {
        GError* err = nullptr;
        if (!gst_init_check(nullptr, nullptr, &err)) {
            if (err) g_error_free(err);
            return false;
        }
        return true;
    }();
    return ok;
}

namespace {
// Hands out source ids and counts tunes for the sources still open. The lock guards both members.
// Ids begin at 1 because a source of 0 stands for an untagged sample in the functions below.
struct TuneSources {
    std::mutex lock;
    uint32_t next = 1;
    std::map<uint32_t, uint64_t> current;  // source: its current tune
};
TuneSources& tuneSources() {
    static TuneSources* t = new TuneSources;  // used by streaming threads until the end
    return *t;
}
constexpr const char* kTuneMeta = "NdxSampleTune";
// Both the writing and the reading side call this first, so the meta's name is known to GStreamer
// whichever of them runs earlier, and the static keeps it from being registered twice.
void registerTuneMeta() {
    static const bool once = [] {
        const gchar* tags[] = {nullptr};
        gst_meta_register_custom(kTuneMeta, tags, nullptr, nullptr, nullptr);
        return true;
    }();
    (void)once;
}

// The bytes are mapped just for the length of the call, so a reader that wants to keep them must
// copy them. A null buffer, or one that can't be mapped, is skipped without calling the reader.
void readBuffer(GstBuffer* buf, const SinkReader& read) {
    GstMapInfo map;
    if (!buf || !gst_buffer_map(buf, &map, GST_MAP_READ)) return;
    read(map.data, map.size, sampleTuneOf(buf));
    gst_buffer_unmap(buf, &map);
}
} // namespace

// A new source stands at tune 0, so its first nextTune() gives 1. The caller hands the id back
// with closeTuneSource().
uint32_t openTuneSource() {
    TuneSources& t = tuneSources();
    std::lock_guard<std::mutex> g(t.lock);
    const uint32_t id = t.next++;
    t.current[id] = 0;
    return id;
}

// Once the entry is gone nextTune() gives 0 for this id, and tuneSuperseded() calls its leftover
// samples current rather than old.
void closeTuneSource(uint32_t source) {
    TuneSources& t = tuneSources();
    std::lock_guard<std::mutex> g(t.lock);
    t.current.erase(source);
}

// Raises the counter and returns the new value, which makes samples with a lower number old at
// once: after a second call returns 2, a sample marked 1 is superseded and one marked 2 is not.
uint64_t nextTune(uint32_t source) {
    TuneSources& t = tuneSources();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.current.find(source);
    return it == t.current.end() ? 0 : ++it->second;
}

// Untagged samples and those of a closed source count as not superseded, so a reader keeps them.
// The comparison is strict: a sample of the current tune passes.
bool tuneSuperseded(const SampleTune& s) {
    if (!s.source) return false;
    TuneSources& t = tuneSources();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.current.find(s.source);
    return it != t.current.end() && s.tune < it->second;
}

// The buffer has to be writable, as GStreamer asks for before it adds meta. A sample with source 0
// gets no meta at all, so its clock value isn't carried either.
void attachSampleTune(GstBuffer* buf, const SampleTune& s) {
    if (!buf || !s.source) return;
    registerTuneMeta();
    GstCustomMeta* m = gst_buffer_add_custom_meta(buf, kTuneMeta);
    if (!m) return;
    // The values travel as variable arguments, so the casts matter: the width of an argument must
    // be the one its G_TYPE announces, or the values after it would be misread.
    gst_structure_set(gst_custom_meta_get_structure(m), "source", G_TYPE_UINT, guint(s.source), "tune", G_TYPE_UINT64,
                      guint64(s.tune), "clock", G_TYPE_INT64, gint64(s.clockMs), nullptr);
}

// Gives back a default SampleTune when the buffer is null or carries no meta, so callers need no
// separate test for untagged buffers.
SampleTune sampleTuneOf(GstBuffer* buf) {
    SampleTune s;
    if (!buf) return s;
    registerTuneMeta();
    GstCustomMeta* m = gst_buffer_get_custom_meta(buf, kTuneMeta);
    if (!m) return s;
    const GstStructure* st = gst_custom_meta_get_structure(m);
    guint source = 0;
    guint64 tune = 0;
    // Source and tune make sense just as a pair: if either is missing, both keep their defaults.
    // The clock is read on its own.
    if (gst_structure_get_uint(st, "source", &source) && gst_structure_get_uint64(st, "tune", &tune)) {
        s.source = source;
        s.tune = tune;
    }
    gint64 clock = -1;
    if (gst_structure_get_int64(st, "clock", &clock)) s.clockMs = clock;
    return s;
}

// Hands the sink's data to f on the streaming thread, before the sink sees it. The reader moves to
// the heap and belongs to the probe, whose destroy callback deletes it when the probe goes.
// Without a sink pad f is dropped unused.
void readAheadOfSink(GstElement* sink, SinkReader f) {
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    if (!pad) return;
    gst_pad_add_probe(
        pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
            const SinkReader& read = *static_cast<SinkReader*>(data);
            if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
                readBuffer(GST_PAD_PROBE_INFO_BUFFER(info), read);
            } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
                // Upstream may push several buffers in one list, and a probe for single buffers
                // alone would miss them. The list keeps its buffers, so nothing is unreferenced
                // here.
                for (guint i = 0, n = gst_buffer_list_length(list); i < n; ++i)
                    readBuffer(gst_buffer_list_get(list, i), read);
            }
            // The data ends here and the sink element doesn't get it, while upstream is told the
            // push went well. Events aren't in the probe's mask, so caps, segments and end of
            // stream still reach the sink.
            return GST_PAD_PROBE_DROP;
        },
        new SinkReader(std::move(f)), [](gpointer data) { delete static_cast<SinkReader*>(data); });
    gst_object_unref(pad);
}

// Takes over buf on every path: it is either unreferenced here or given to the appsrc, so the
// caller must not touch it afterwards.
GstFlowReturn pushWhenRoom(GstElement* appsrc, GstElement* appsink, const Filter* owner, GstBuffer* buf) {
    GstAppSrc* src = GST_APP_SRC(appsrc);
    GstPad* input = staticPad(appsink, "sink");
    GstPad* output = staticPad(appsrc, "src");
    // Without an owner, or with one outside a graph, the state counts as running, and then just a
    // flushing pad or a drained queue ends the wait.
    const FilterGraph* graph = owner ? owner->graph() : nullptr;
    // A limit of 0 means unlimited and skips the wait. The test looks at the level before the
    // push, so the queue may overshoot: with a limit of 1000 and a level of 900, a buffer of 500
    // still goes in and makes it 1400.
    const guint64 limit = gst_app_src_get_max_bytes(src);
    // The queue empties at the pace of the graph downstream; nothing tells this thread when,
    // so the level and the graph's state are read every millisecond while it is full.
    while (limit > 0 && gst_app_src_get_current_level_bytes(src) >= limit) {
        const FilterState target = graph ? graph->targetState() : FilterState::Running;
        const bool flushing = (input && GST_PAD_IS_FLUSHING(input)) || (output && GST_PAD_IS_FLUSHING(output));
        // The graph is stopping or a seek is flushing: this thread has to return, or the state
        // change would wait for a push that waits for room. stop() sets its target before it
        // touches the pipeline for that reason.
        if (flushing || target == FilterState::Stopped) {
            gst_buffer_unref(buf);
            return GST_FLOW_FLUSHING;
        }
        // The graph is going to paused but this sink hasn't got there yet, and a pausing graph may
        // not drain the queue. The buffer is given up so the thread can leave the sink, and OK
        // keeps upstream from taking it for an error.
        if (target == FilterState::Paused && GST_STATE(appsink) == GST_STATE_PLAYING) {
            gst_buffer_unref(buf);
            return GST_FLOW_OK;
        }
        g_usleep(1000);
    }
    return gst_app_src_push_buffer(src, buf);
}

// Looks the factory up in the registry without making an element, so a true answer says that the
// plugin is known, not that an element of it will start.
bool hasElement(const char* factory) {
    if (!ensureGstreamer()) return false;
    GstElementFactory* f = gst_element_factory_find(factory);
    if (!f) return false;
    gst_object_unref(f);
    return true;
}

// Turns direct rendering off in decoders as decodebin adds them, so they decode into frames of
// their own instead of buffers taken from downstream. It must be called before decodebin starts
// adding elements.
void decodeIntoOwnFrames(GstElement* decodebin) {
    g_signal_connect(decodebin, "element-added", G_CALLBACK(+[](GstBin*, GstElement* e, gpointer) {
        // Elements without the property, such as parsers and queues, are left alone: setting an
        // unknown property makes GObject print a warning.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(e), "direct-rendering"))
            g_object_set(e, "direct-rendering", FALSE, nullptr);
    }), nullptr);
}

// Links the first sound pad the decoder brings out to target's sink pad; later sound pads find it
// linked and stay loose, and pads of other kinds are passed over. The signal holds no reference to
// target, so target must live as long as the decoder can add pads.
void linkSoundPadsTo(GstElement* decoder, GstElement* target) {
    g_signal_connect(decoder, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer conv) {
        GstPad* sink = gst_element_get_static_pad(GST_ELEMENT(conv), "sink");
        GstCaps* caps = gst_pad_get_current_caps(pad);
        // A new pad may have no negotiated caps yet; what it could produce then decides. The first
        // structure's name is tested, so "audio/x-raw" is linked and "video/x-raw" is not.
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        const bool audio = caps && gst_caps_get_size(caps) > 0 &&
                           g_str_has_prefix(gst_structure_get_name(gst_caps_get_structure(caps, 0)), "audio/");
        if (caps) gst_caps_unref(caps);
        if (audio && !gst_pad_is_linked(sink)) gst_pad_link(pad, sink);
        gst_object_unref(sink);
    }), target);
}

// ---- pins ----

Pin::Pin(Filter* owner, std::string name, PinDirection dir, std::vector<MediaType> types)
    : owner_(owner), name_(std::move(name)), dir_(dir), types_(std::move(types)) {}

Pin::~Pin() = default;

// The peer is turned into a reference while the lock is held, because disconnect() clears it under
// the same lock. The result stays valid even if the pins are separated right after.
Ref<Pin> Pin::connectedTo() const {
    std::lock_guard lock(owner_->pinsLock_);
    return Ref<Pin>(peer_);
}

// A null out just asks whether the pin is connected. For video agreed on without a format block,
// the answer is completed from the caps that actually arrived, so it can gain a format once data
// flows.
HResult Pin::connectionMediaType(MediaType* out) const {
    std::lock_guard lock(owner_->pinsLock_);
    if (!peer_) return VFW_E_NOT_CONNECTED;
    if (!out) return S_OK;
    *out = mt_;
    if (mt_.majorType != MEDIATYPE_Video || !(mt_.formatType == FORMAT_None || mt_.formatType.isNull())) return S_OK;
    // Stream caps are noted at input pins alone, so an output pin looks at its peer's. The stream
    // lock is taken inside the pin lock; code that needs both must keep this order.
    const Pin* in = dir_ == PinDirection::Input ? this : peer_;
    std::lock_guard stream(in->streamLock_);
    if (in->streamFormat_) {
        out->formatType = FORMAT_VideoInfo2;
        out->format = encodeVideoInfo2(*in->streamFormat_);
    }
    return S_OK;
}

// On a streaming thread, as the pictures' format reaches an input.
void Pin::noteStreamCaps(const GstCaps* caps) {
    // The caps are parsed before the lock is taken, and caps that give no video format leave the
    // earlier one in place. Using the stream lock keeps the streaming thread off the pin lock that
    // control threads hold.
    std::optional<VideoInfo2> v = videoInfo2OfCaps(caps);
    if (!v) return;
    std::lock_guard stream(streamLock_);
    streamFormat_ = std::move(v);
}

// Called when a connection is made and when it ends, so a format seen on an earlier connection
// isn't reported for the next one.
void Pin::clearStreamFormat() {
    std::lock_guard stream(streamLock_);
    streamFormat_.reset();
}

// Returns a copy, since setMediaTypes() may replace the list as soon as the lock is released.
std::vector<MediaType> Pin::mediaTypes() const {
    std::lock_guard lock(owner_->pinsLock_);
    return types_;
}

void Pin::setMediaTypes(std::vector<MediaType> types) {
    std::lock_guard lock(owner_->pinsLock_);
    types_ = std::move(types);
}

// A type must be well formed and expressible as caps before the pin's own list is looked at. An
// empty list places no further limit, so such a pin takes whatever passes these two tests.
bool Pin::accepts(const MediaType& mt) const {
    if (!mt.formatValid() || !capsForMediaType(mt)) return false;
    std::lock_guard lock(owner_->pinsLock_);
    if (types_.empty()) return true;
    return std::any_of(types_.begin(), types_.end(), [&](const MediaType& t) { return t.matches(mt); });
}

// ---- filters ----

Filter::Filter(const Guid& clsid, std::string friendlyName)
    : clsid_(clsid), friendlyName_(std::move(friendlyName)) {
    ensureGstreamer();
    bin_ = gst_bin_new(nullptr);
    // A new element has a floating reference that the first container would take. Sinking it makes
    // the reference the filter's own, so the bin outlives its removal from a pipeline until the
    // destructor lets go.
    gst_object_ref_sink(bin_);
}

// GStreamer wants an element in the NULL state before its last reference goes; this also ends the
// streaming threads inside the bin.
Filter::~Filter() {
    if (bin_) {
        gst_element_set_state(bin_, GST_STATE_NULL);
        gst_object_unref(bin_);
    }
}

// The copy holds references, so a caller can walk it while pins are removed or disconnected, as
// removeFilter() does.
std::vector<Ref<Pin>> Filter::pins() const {
    std::lock_guard lock(pinsLock_);
    return pins_;
}

Ref<Pin> Filter::findPin(std::string_view name) const {
    std::lock_guard lock(pinsLock_);
    for (const Ref<Pin>& p : pins_)
        if (p->name() == name) return p;
    return nullptr;
}

namespace {
// The index counts pins of both directions: one input followed by two outputs gives "in_0",
// "out_1" and "out_2".
std::string padNameFor(size_t index, PinDirection dir) {
    return (dir == PinDirection::Input ? "in_" : "out_") + std::to_string(index);
}
} // namespace

// Puts a capsfilter between the new ghost pad and target, so data runs ghost, capsfilter, target.
// connectDirect() later writes the agreed caps into that capsfilter, which is how the media type
// is enforced on the stream. Returns null without a target or when a step fails.
Ref<Pin> Filter::addInputPin(std::string name, std::vector<MediaType> types, GstPad* target) {
    if (!target) return nullptr;
    GstElement* cf = gst_element_factory_make("capsfilter", nullptr);
    if (!cf || !gst_bin_add(GST_BIN(bin_), cf)) return nullptr;
    GstRef<GstPad> cfSrc(gst_element_get_static_pad(cf, "src"));
    GstRef<GstPad> cfSink(gst_element_get_static_pad(cf, "sink"));
    if (gst_pad_link(cfSrc.get(), target) != GST_PAD_LINK_OK) return nullptr;
    // Held from the naming on, because the pad's name comes from the number of pins and must not
    // be given twice by two threads adding at once.
    std::lock_guard lock(pinsLock_);
    GstPad* ghost = gst_ghost_pad_new(padNameFor(pins_.size(), PinDirection::Input).c_str(), cfSink.get());
    if (!ghost) return nullptr;
    // A pad that joins a running element has to be active already, so this comes before it is
    // added.
    gst_pad_set_active(ghost, TRUE);
    if (!gst_element_add_pad(bin_, ghost)) return nullptr;
    Ref<Pin> pin = makeObject<Pin>(this, std::move(name), PinDirection::Input, std::move(types));
    pin->pad_ = ghost;
    pin->capsFilter_ = cf;
    // The ghost pad goes with the pin (the filter's bin with its pins).
    gst_pad_add_probe(
        ghost, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer self) {
            GstEvent* ev = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(ev) == GST_EVENT_CAPS) {
                GstCaps* caps = nullptr;
                gst_event_parse_caps(ev, &caps);
                // Runs on the streaming thread. The parsed caps still belong to the event, so they
                // aren't unreferenced, and the event goes on unchanged.
                static_cast<Pin*>(self)->noteStreamCaps(caps);
            }
            return GST_PAD_PROBE_OK;
        },
        pin.get(), nullptr);
    pins_.push_back(pin);
    return pin;
}

// Needs no capsfilter, since the input side of a connection limits the type. With a null target
// the pin exists and can be connected before its source is known; setPinTarget() supplies the
// inner pad later.
Ref<Pin> Filter::addOutputPin(std::string name, std::vector<MediaType> types, GstPad* target) {
    std::lock_guard lock(pinsLock_);
    std::string padName = padNameFor(pins_.size(), PinDirection::Output);
    // After a removal the pin count can lead to a name still in use: with out_0 and out_1,
    // removing out_0 leaves one pin, so the next would be out_1 again and becomes "out_1_". The
    // lookup returns a reference, released before the next try.
    while (GstPad* existing = gst_element_get_static_pad(bin_, padName.c_str())) {
        gst_object_unref(existing);
        padName += "_";
    }
    GstPad* ghost = target ? gst_ghost_pad_new(padName.c_str(), target)
                           : gst_ghost_pad_new_no_target(padName.c_str(), GST_PAD_SRC);
    if (!ghost) return nullptr;
    gst_pad_set_active(ghost, TRUE);
    if (!gst_element_add_pad(bin_, ghost)) return nullptr;
    Ref<Pin> pin = makeObject<Pin>(this, std::move(name), PinDirection::Output, std::move(types));
    pin->pad_ = ghost;
    pins_.push_back(pin);
    return pin;
}

// Points the pin's ghost pad at another inner pad without touching the connection outside. A null
// target leaves the ghost pad without one.
bool Filter::setPinTarget(Pin* pin, GstPad* target) {
    return pin && pin->pad_ && gst_ghost_pad_set_target(GST_GHOST_PAD(pin->pad_), target);
}

void Filter::removePin(Pin* pin) {
    if (!pin) return;
    // Comes before the lock below because disconnect() takes the same pin lock itself.
    if (graph_ && pin->peer_) graph_->disconnect(pin);
    std::lock_guard lock(pinsLock_);
    auto it = std::find_if(pins_.begin(), pins_.end(), [&](const Ref<Pin>& p) { return p.get() == pin; });
    if (it == pins_.end()) return;
    // Erasing the entry may drop the last reference to the pin, which is still needed for the two
    // lines after it.
    Ref<Pin> keep = *it;
    pins_.erase(it);
    gst_element_remove_pad(bin_, pin->pad_);
    pin->pad_ = nullptr;
}

// Adds the described elements to the filter's bin, linked among themselves; loose ends stay open
// for the caller to ghost as pins. False means the description couldn't be built or a link wasn't
// restored.
bool Filter::addElements(const char* description) {
    // Plain chains are made and linked directly; the parser takes the rest (and reports
    // what is wrong with a description neither can build).
    if (buildChains(GST_BIN(bin_), description)) return true;
    GError* err = nullptr;
    // FALSE keeps the parser from ghosting loose pads on its temporary bin, and the flag turns
    // faults such as an unknown element into a failure instead of a partly built bin.
    GstElement* inner = gst_parse_bin_from_description_full(description, FALSE, nullptr,
                                                            GST_PARSE_FLAG_FATAL_ERRORS, &err);
    if (err) {
        mediaWarn("media: %s: %s", description, err->message);
        g_error_free(err);
        if (inner) gst_object_unref(inner);
        return false;
    }
    if (!inner) return false;
    // Lift the parsed elements into our own bin so their pads can be ghosted directly.
    std::vector<GstElement*> children;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(inner));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        // Takes a reference of our own, because removing the child from the temporary bin drops
        // the bin's and would otherwise free it.
        children.push_back(GST_ELEMENT(g_value_dup_object(&item)));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    // Links survive moving elements between bins only when they stay siblings, so unlink
    // and relink in our bin.
    struct Link { GstPad* src; GstPad* sink; };
    std::vector<Link> links;
    // Walking source pads alone meets a link once, from its upstream end. gst_pad_get_peer()
    // already returns a reference, so just the source pad needs one added; both are released after
    // relinking.
    for (GstElement* e : children) {
        GstIterator* pi = gst_element_iterate_src_pads(e);
        GValue pv = G_VALUE_INIT;
        while (gst_iterator_next(pi, &pv) == GST_ITERATOR_OK) {
            GstPad* src = GST_PAD(g_value_get_object(&pv));
            if (GstPad* peer = gst_pad_get_peer(src)) {
                links.push_back({GST_PAD(gst_object_ref(src)), peer});
                gst_pad_unlink(src, peer);
            }
            g_value_reset(&pv);
        }
        g_value_unset(&pv);
        gst_iterator_free(pi);
    }
    for (GstElement* e : children) {
        gst_bin_remove(GST_BIN(inner), e);
        gst_bin_add(GST_BIN(bin_), e);
        gst_object_unref(e);
    }
    // The parser linked exactly these pads with its caps checks: the same links need no
    // second round of caps queries.
    bool ok = true;
    // A failed link is noted but the loop goes on, so the references of the remaining pads are
    // still released.
    for (Link& l : links) {
        if (gst_pad_link_full(l.src, l.sink, GST_PAD_LINK_CHECK_NOTHING) != GST_PAD_LINK_OK) ok = false;
        gst_object_unref(l.src);
        gst_object_unref(l.sink);
    }
    gst_object_unref(inner);
    return ok;
}

// Returns a borrowed pointer, valid while the element stays in the bin, or null if no element has
// that name. Nested bins are searched too.
GstElement* Filter::byName(const char* name) const {
    GstElement* e = gst_bin_get_by_name(GST_BIN(bin_), name);
    if (e) gst_object_unref(e);  // the bin keeps it
    return e;
}

// ---- the graph ----

struct FilterGraph::Impl {
    // Guards the queue, the notify settings and completed, which streaming threads reach through
    // notifyEvent() while control threads read them.
    std::mutex lock;
    std::condition_variable changed;
    std::deque<GraphEvent> events;
    // 0 means that no window is told; events are queued all the same.
    int32_t notifyWindow = 0;
    uint32_t notifyMsg = 0;
    intptr_t notifyData = 0;
    bool completed = false;  // EC_COMPLETE queued since the last run
    bool syncSource = true;  // renderers sync to a clock
};

namespace {
// The graph's clock: none when syncing is off; the suite's clock while a test clock is
// active (whatever element offers a clock of its own); else the pipeline's own choice.
void chooseClock(GstElement* pipeline, bool syncSource) {
    // Fixing the clock to null makes sinks show data as it arrives instead of waiting for its
    // time. The last branch undoes an earlier fixed choice, so this can be called again whenever
    // the settings change.
    if (!syncSource) gst_pipeline_use_clock(GST_PIPELINE(pipeline), nullptr);
    else if (testClockActive()) gst_pipeline_use_clock(GST_PIPELINE(pipeline), suiteClock());
    else gst_pipeline_auto_clock(GST_PIPELINE(pipeline));
}
} // namespace

namespace {

// Sends a seek to every sink of the pipeline (the way a bin does) and tells whether any
// of them took it. A bin wants every sink to take it: a renderer's unconnected further
// input (a mixing renderer's spare stream) has nothing upstream to seek, and would make a
// seek the connected streams carried out look failed. *prerolls: a sink that took it
// prerolls again (so the pipeline tells when it has settled).
bool seekSinks(GstElement* pipeline, double rate, GstSeekFlags flags, GstSeekType startType, gint64 start,
               GstSeekType stopType, gint64 stop, bool* prerolls = nullptr) {
    // One event is sent to the sinks, with an extra reference for each send, as sending uses one
    // up. They share its sequence number, by which upstream elements can recognise a seek that
    // reaches them over several branches.
    GstEvent* seek = gst_event_new_seek(rate, GST_FORMAT_TIME, flags, startType, start, stopType, stop);
    bool any = false;
    if (prerolls) *prerolls = false;
    // Filters are bins themselves, so the sinks sit at least one level down and the walk has to go
    // into them.
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    bool done = false;
    while (!done) {
        switch (gst_iterator_next(it, &item)) {
        case GST_ITERATOR_OK: {
            auto* e = GST_ELEMENT(g_value_get_object(&item));
            // A bin that contains a sink carries the sink flag as well; without the first test its
            // sinks would get the seek a second time.
            if (!GST_IS_BIN(e) && GST_OBJECT_FLAG_IS_SET(e, GST_ELEMENT_FLAG_SINK) &&
                gst_element_send_event(e, gst_event_ref(seek))) {
                any = true;
                gboolean async = FALSE;
                // Base sinks have this property; with async off they don't hold up the pipeline's
                // state and so bring no new preroll to wait for.
                if (g_object_class_find_property(G_OBJECT_GET_CLASS(e), "async"))
                    g_object_get(e, "async", &async, nullptr);
                if (async && prerolls) *prerolls = true;
            }
            g_value_reset(&item);
            break;
        }
        // A bin changed during the walk, so it starts over. What was found so far is kept, and
        // sinks already reached may be sent the same event again.
        case GST_ITERATOR_RESYNC:
            gst_iterator_resync(it);
            break;
        default:
            done = true;
            break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    gst_event_unref(seek);
    return any;
}

} // namespace

FilterGraph::FilterGraph() : impl_(std::make_unique<Impl>()) {
    ensureGstreamer();
    pipeline_ = gst_pipeline_new(nullptr);
    gst_object_ref_sink(pipeline_);
    chooseClock(pipeline_, true);
    GstBus* bus = gst_element_get_bus(pipeline_);
    // A sync handler runs on the thread that posts the message, often a streaming thread, so
    // events arrive without a main loop. Nothing in it may wait for the pipeline to change state,
    // since that could wait for this very thread.
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* msg, gpointer data) -> GstBusSyncReply {
            auto* self = static_cast<FilterGraph*>(data);
            switch (GST_MESSAGE_TYPE(msg)) {
            case GST_MESSAGE_EOS:
                // A bin collects the end of stream from its sinks and passes it on when they have
                // it, so this speaks for the whole pipeline and not for one branch.
                self->notifyEvent(EC_COMPLETE, S_OK, 0);
                break;
            case GST_MESSAGE_STATE_CHANGED:
                // A settled pipeline whose sink a flushing seek reached loses its state
                // (told as PAUSED to PAUSED): its next ASYNC_DONE is that seek's.
                if (GST_MESSAGE_SRC(msg) == GST_OBJECT(self->pipeline_)) {
                    GstState was = GST_STATE_VOID_PENDING, now = GST_STATE_VOID_PENDING, next = GST_STATE_VOID_PENDING;
                    gst_message_parse_state_changed(msg, &was, &now, &next);
                    if (was == now && now == next) self->seekAwaitsLoss_ = false;
                }
                break;
            case GST_MESSAGE_ASYNC_DONE:
                // The whole pipeline prerolled again: a flushing seek has settled. One that
                // comes between a seek and the lost state it brings is an earlier seek's.
                if (GST_MESSAGE_SRC(msg) == GST_OBJECT(self->pipeline_) && !self->seekAwaitsLoss_)
                    self->seekSettling_ = false;
                break;
            case GST_MESSAGE_ERROR: {
                // After an error the awaited ASYNC_DONE may not come, and the position would
                // otherwise stay at the seek's target.
                self->seekSettling_ = false;
                GError* err = nullptr;
                gchar* dbg = nullptr;
                gst_message_parse_error(msg, &err, &dbg);
                mediaWarn("media: %s: %s (%s)", GST_OBJECT_NAME(msg->src),
                     err ? err->message : "error", dbg ? dbg : "");
                HResult hr = E_FAIL;
                // Trouble with the data itself, such as a missing decoder or a broken stream, is
                // told apart from other failures such as an unreadable resource, which stay
                // E_FAIL.
                if (err && err->domain == GST_STREAM_ERROR) hr = VFW_E_UNSUPPORTED_STREAM;
                if (err) g_error_free(err);
                g_free(dbg);
                // The second value names the filter the error came from (its element, as
                // Filter::element gives it), so a listener can tell whose it is.
                GstObject* o = GST_MESSAGE_SRC(msg) ? GST_OBJECT(gst_object_ref(GST_MESSAGE_SRC(msg))) : nullptr;
                // Climbs until the parent is the pipeline. For a decoder inside a decodebin inside
                // a filter, o moves from decoder to decodebin to the filter's bin and stops there.
                // An object without a parent, such as the pipeline itself, is kept as it is.
                while (o) {
                    GstObject* parent = gst_object_get_parent(o);
                    if (!parent) break;
                    const bool top = parent == GST_OBJECT(self->pipeline_);
                    if (top) {
                        gst_object_unref(parent);
                        break;
                    }
                    gst_object_unref(o);
                    o = parent;
                }
                // The value serves as an identity to compare with a filter's element. The
                // reference is dropped before the event is queued, so a listener must not use it
                // as a pointer on its own.
                const intptr_t from = reinterpret_cast<intptr_t>(o);
                if (o) gst_object_unref(o);
                self->notifyEvent(EC_ERRORABORT, hr, from);
                break;
            }
            default:
                break;
            }
            // A dropping sync handler owns the message.
            gst_message_unref(msg);
            return GST_BUS_DROP;
        },
        this, nullptr);
    gst_object_unref(bus);
}

// The pipeline goes down first, so no streaming thread is left to post to a half-destroyed graph.
// Filters still held elsewhere lose their link to the graph, and the bus handler goes before this
// object does, as it holds a bare pointer to it.
FilterGraph::~FilterGraph() {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    for (Ref<Filter>& f : filters_) f->graph_ = nullptr;
    GstBus* bus = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    filters_.clear();
    gst_object_unref(pipeline_);
}

Ref<FilterGraph> FilterGraph::create() { return makeObject<FilterGraph>(); }

// Adding a filter twice to the same graph succeeds and changes nothing, not even its name; a
// filter of another graph must be removed there first. The graph keeps a reference until removal.
HResult FilterGraph::addFilter(const Ref<Filter>& filter, std::string_view name) {
    if (!filter) return E_POINTER;
    if (filter->graph_) return filter->graph_ == this ? S_OK : VFW_E_WRONG_STATE;
    std::string base(name.empty() ? filter->friendlyName() : std::string(name));
    std::string unique = base;
    HResult hr = S_OK;
    // Looks for the first free name: with "Video" taken the new one becomes "Video 0001", then
    // "Video 0002". A changed name is reported by a success code, so test the result with failed()
    // and not against S_OK.
    for (int n = 1; findFilterByName(unique); ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " %04d", n);
        unique = base + suffix;
        hr = hresultOf(0x00040242);  // VFW_S_DUPLICATE_NAME
    }
    // Name, graph and list are touched after the bin was added, so a failure leaves the filter as
    // it was.
    if (!gst_bin_add(GST_BIN(pipeline_), filter->bin_)) return E_FAIL;
    filter->name_ = unique;
    filter->graph_ = this;
    filters_.push_back(filter);
    // A filter that joins a paused or running graph has to be brought up to the pipeline's state,
    // or it would sit idle in it.
    if (target_ != FilterState::Stopped) gst_element_sync_state_with_parent(filter->bin_);
    return hr;
}

HResult FilterGraph::removeFilter(const Ref<Filter>& filter) {
    if (!filter || filter->graph_ != this) return VFW_E_NOT_IN_GRAPH;
    // A filter leaves a running or paused graph only while the graph stands still: its
    // streaming threads would otherwise still be at work in an element being disposed. The
    // graph goes back to its state afterwards.
    const FilterState was = target_;
    if (was != FilterState::Stopped) stop();
    // disconnect() refuses unless the graph's target is stopped, which stop() has just seen to.
    for (Ref<Pin>& p : filter->pins())
        if (p->peer_) disconnect(p.get());
    // Once out of the pipeline the bin no longer follows its state changes, so it is shut down
    // here first.
    gst_element_set_state(filter->bin_, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(pipeline_), filter->bin_);
    filter->graph_ = nullptr;
    filter->name_.clear();
    filters_.erase(std::remove(filters_.begin(), filters_.end(), filter), filters_.end());
    if (was == FilterState::Running) run();
    else if (was == FilterState::Paused) pause();
    return S_OK;
}

Ref<Filter> FilterGraph::findFilterByName(std::string_view name) const {
    for (const Ref<Filter>& f : filters_)
        if (f->name() == name) return f;
    return nullptr;
}

std::vector<Ref<Filter>> FilterGraph::filters() const { return filters_; }

// Joins two pins with no filter in between. With mt, just that type is tried, and it must suit
// both ends; without it the output's types are tried in their order and the first one the input
// accepts wins. The caps go into the input's capsfilter before the pads are linked, so that the
// link is checked against them.
HResult FilterGraph::connectDirect(Pin* out, Pin* in, const MediaType* mt) {
    if (!out || !in) return E_POINTER;
    if (out->filter()->graph_ != this || in->filter()->graph_ != this) return VFW_E_NOT_IN_GRAPH;
    if (out->direction() != PinDirection::Output || in->direction() != PinDirection::Input)
        return VFW_E_INVALID_DIRECTION;
    if (out->peer_ || in->peer_) return VFW_E_ALREADY_CONNECTED;
    if (target_ != FilterState::Stopped) return VFW_E_NOT_STOPPED;

    std::vector<MediaType> candidates;
    if (mt) candidates.push_back(*mt);
    else candidates = out->mediaTypes();
    // An output that lists no types still gets one try, with a default media type, and the input
    // decides.
    if (candidates.empty()) candidates.emplace_back();
    // Points into candidates, which must therefore stay unchanged until the function returns.
    const MediaType* chosen = nullptr;
    for (const MediaType& c : candidates) {
        if (mt && !out->mediaTypes().empty()) {
            auto outs = out->mediaTypes();
            if (!std::any_of(outs.begin(), outs.end(), [&](const MediaType& t) { return t.matches(c); })) continue;
        }
        if (in->accepts(c)) { chosen = &c; break; }
    }
    if (!chosen) return mt ? VFW_E_TYPE_NOT_ACCEPTED : VFW_E_NO_ACCEPTABLE_TYPES;
    auto capsText = capsForMediaType(*chosen);
    if (!capsText) return VFW_E_TYPE_NOT_ACCEPTED;
    if (in->capsFilter_) {
        GstCaps* caps = *capsText == "ANY" ? gst_caps_new_any() : gst_caps_from_string(capsText->c_str());
        if (!caps) return VFW_E_TYPE_NOT_ACCEPTED;
        g_object_set(in->capsFilter_, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }
    GstPadLinkReturn lr = gst_pad_link(out->pad_, in->pad_);
    if (lr != GST_PAD_LINK_OK) {
        // Null caps make the capsfilter let everything through again, so a failed attempt doesn't
        // limit the next one.
        if (in->capsFilter_) g_object_set(in->capsFilter_, "caps", nullptr, nullptr);
        return lr == GST_PAD_LINK_NOFORMAT ? VFW_E_NO_ACCEPTABLE_TYPES : VFW_E_CANNOT_CONNECT;
    }
    {
        // Both locks are taken in one step, so two threads joining the same filters from opposite
        // ends can't block each other. A reader holding one of the locks sees peer and type change
        // together.
        std::scoped_lock lock(out->filter()->pinsLock_, in->filter()->pinsLock_);
        out->peer_ = in;
        in->peer_ = out;
        out->mt_ = *chosen;
        in->mt_ = *chosen;
    }
    in->clearStreamFormat();
    // Called with the pin locks released, so a filter may use its pins, or add new ones, from
    // inside the callback.
    out->filter()->pinConnected(out);
    in->filter()->pinConnected(in);
    return S_OK;
}

// Takes either end of the connection. An unconnected pin gives S_FALSE, a success code, even while
// the graph runs, because that is tested before the state.
HResult FilterGraph::disconnect(Pin* pin) {
    if (!pin) return E_POINTER;
    if (pin->filter()->graph_ != this) return VFW_E_NOT_IN_GRAPH;
    Pin* peer = pin->peer_;
    if (!peer) return S_FALSE;
    if (target_ != FilterState::Stopped) return VFW_E_NOT_STOPPED;
    Pin* out = pin->direction() == PinDirection::Output ? pin : peer;
    Pin* in = out == pin ? peer : pin;
    gst_pad_unlink(out->pad_, in->pad_);
    if (in->capsFilter_) g_object_set(in->capsFilter_, "caps", nullptr, nullptr);
    {
        std::scoped_lock lock(out->filter()->pinsLock_, in->filter()->pinsLock_);
        out->peer_ = nullptr;
        in->peer_ = nullptr;
    }
    in->clearStreamFormat();
    // The callbacks may change the filters' pins or let go of a filter, so both are kept alive
    // until both have been told.
    Ref<Filter> keepOut(out->filter()), keepIn(in->filter());
    out->filter()->pinDisconnected(out);
    in->filter()->pinDisconnected(in);
    return S_OK;
}

namespace {
std::vector<MediaType> offeredTypes(Pin* out) {
    std::vector<MediaType> t = out->mediaTypes();
    if (t.empty()) t.emplace_back();
    return t;
}
} // namespace

// Tries a direct connection, then puts a registered filter behind out and goes on from its
// outputs. At depth 4 just the direct attempt is left, so at most four filters end up between the
// two pins. added lists what was put in, in order, across the whole recursion.
HResult FilterGraph::connectVia(Pin* out, Pin* in, int depth, std::vector<Ref<Filter>>& added) {
    if (succeeded(connectDirect(out, in))) return S_OK;
    if (depth >= 4) return VFW_E_CANNOT_CONNECT;
    for (const MediaType& t : offeredTypes(out)) {
        // Filters with a merit of MERIT_DO_NOT_USE or less are kept out of automatic building by
        // the lower bound.
        for (const FilterRegistration& reg : FilterMapper::enumMatchingFilters(MERIT_DO_NOT_USE + 1, &t, nullptr)) {
            Ref<Filter> f;
            if (failed(createFilter(reg.clsid, &f)) || failed(addFilter(f, ""))) continue;
            // Marks how long the list was before this candidate. If it leads nowhere, entries
            // beyond the mark are removed, newest first, which also disconnects out and leaves it
            // free for the next candidate.
            size_t mark = added.size();
            added.push_back(f);
            bool ok = false;
            for (Ref<Pin>& fin : f->pins())
                if (fin->direction() == PinDirection::Input && !fin->peer_ && succeeded(connectDirect(out, fin.get()))) {
                    ok = true;
                    break;
                }
            if (ok) {
                ok = false;
                for (Ref<Pin>& fout : f->pins())
                    if (fout->direction() == PinDirection::Output && !fout->peer_ &&
                        succeeded(connectVia(fout.get(), in, depth + 1, added))) {
                        ok = true;
                        break;
                    }
            }
            if (ok) return S_OK;
            while (added.size() > mark) {
                removeFilter(added.back());
                added.pop_back();
            }
        }
    }
    return VFW_E_CANNOT_CONNECT;
}

// On success the filters put in between stay in the graph; on failure the graph holds the same
// filters as before the call.
HResult FilterGraph::connect(Pin* out, Pin* in) {
    if (!out || !in) return E_POINTER;
    if (out->direction() != PinDirection::Output || in->direction() != PinDirection::Input)
        return VFW_E_INVALID_DIRECTION;
    std::vector<Ref<Filter>> added;
    HResult hr = connectVia(out, in, 0, added);
    if (failed(hr))
        for (auto it = added.rbegin(); it != added.rend(); ++it) removeFilter(*it);
    return hr;
}

// Works like connectVia() without a pin to arrive at: a branch ends when it reaches a renderer. A
// chain can be at most six filters long, since depths 0 to 5 may add one.
HResult FilterGraph::renderPin(Pin* out, int depth, std::vector<Ref<Filter>>& added) {
    if (out->peer_) return VFW_E_ALREADY_CONNECTED;
    // A subtitle overlay's output for which drawsSubtitles() holds counts as taken, so no chain is
    // built behind it.
    if (auto* overlay = dynamic_cast<const SubtitleOverlay*>(out->filter()); overlay && overlay->drawsSubtitles(out))
        return VFW_E_ALREADY_CONNECTED;
    if (depth >= 6) return VFW_E_CANNOT_RENDER;
    for (const MediaType& t : offeredTypes(out)) {
        for (const FilterRegistration& reg : FilterMapper::enumMatchingFilters(MERIT_DO_NOT_USE + 1, &t, nullptr)) {
            Ref<Filter> f;
            if (failed(createFilter(reg.clsid, &f)) || failed(addFilter(f, ""))) continue;
            size_t mark = added.size();
            added.push_back(f);
            bool ok = false;
            for (Ref<Pin>& fin : f->pins())
                if (fin->direction() == PinDirection::Input && !fin->peer_ && succeeded(connectDirect(out, fin.get()))) {
                    ok = true;
                    break;
                }
            if (ok) {
                int outputs = 0, rendered = 0;
                for (Ref<Pin>& fout : f->pins()) {
                    if (fout->direction() != PinDirection::Output) continue;
                    ++outputs;
                    if (succeeded(renderPin(fout.get(), depth + 1, added))) ++rendered;
                }
                // A renderer is done once its input is connected. Another filter needs at least
                // one output that led somewhere: a splitter with two outputs, of which one found a
                // renderer, is kept, while one with no outputs is dropped.
                ok = f->isRenderer() ? true : (outputs > 0 && rendered > 0);
            }
            if (ok) return S_OK;
            while (added.size() > mark) {
                removeFilter(added.back());
                added.pop_back();
            }
        }
    }
    return VFW_E_CANNOT_RENDER;
}

HResult FilterGraph::render(Pin* out) {
    if (!out) return E_POINTER;
    if (out->filter()->graph_ != this) return VFW_E_NOT_IN_GRAPH;
    if (out->direction() != PinDirection::Output) return VFW_E_INVALID_DIRECTION;
    if (target_ != FilterState::Stopped) return VFW_E_NOT_STOPPED;
    std::vector<Ref<Filter>> added;
    HResult hr = renderPin(out, 0, added);
    if (failed(hr))
        for (auto it = added.rbegin(); it != added.rend(); ++it) removeFilter(*it);
    return hr;
}

// The file is loaded before the filter joins, so a path that can't be opened leaves the graph
// unchanged. With no name given the path becomes the filter's name, and out may be null.
HResult FilterGraph::addSourceFilter(std::string_view path, std::string_view name, Ref<Filter>* out) {
    Ref<Filter> f;
    const bool url = istartsWith(path, "http://") || istartsWith(path, "https://");
    HResult hr = createFilter(url ? CLSID_URLReader : CLSID_AsyncReader, &f);
    if (failed(hr)) return hr;
    auto src = queryInterface<FileSourceFilter>(f);
    if (!src) return E_NOINTERFACE;
    if (failed(hr = src->load(path, nullptr))) return hr;
    if (failed(hr = addFilter(f, name.empty() ? path : name))) return hr;
    if (out) *out = f;
    return S_OK;
}

// Success means that at least one stream of the file found a renderer; outputs that failed stay
// unconnected. If none did, the source is taken out again.
HResult FilterGraph::renderFile(std::string_view path) {
    Ref<Filter> src;
    HResult hr = addSourceFilter(path, "", &src);
    if (failed(hr)) return hr;
    int rendered = 0;
    for (Ref<Pin>& p : src->pins())
        if (p->direction() == PinDirection::Output && succeeded(render(p.get()))) ++rendered;
    if (rendered == 0) {
        removeFilter(src);
        return VFW_E_CANNOT_RENDER;
    }
    return S_OK;
}

// ---- control ----

namespace {
// Stopped maps to READY and not NULL, so elements stay open between runs. stop() falls back to
// NULL when READY isn't reached in time.
GstState gstStateOf(FilterState s) {
    return s == FilterState::Running ? GST_STATE_PLAYING : s == FilterState::Paused ? GST_STATE_PAUSED : GST_STATE_READY;
}
FilterState filterStateOf(GstState s) {
    return s == GST_STATE_PLAYING ? FilterState::Running : s == GST_STATE_PAUSED ? FilterState::Paused : FilterState::Stopped;
}
} // namespace

// Returns S_FALSE, a success code, while the change is still under way; getState() can wait for
// its end. A failed change puts the graph back to stopped. The preparations run on leaving the
// stopped state and are skipped between paused and running.
HResult FilterGraph::setState(FilterState s) {
    std::lock_guard control(controlLock_);
    if (target_ == FilterState::Stopped && s != FilterState::Stopped) {
        for (Ref<Filter>& f : filters_) {
            // A refusal returns before target_ is touched, so the graph is still stopped.
            HResult hr = f->prepareRun();
            if (failed(hr)) return hr;
        }
        {
            std::lock_guard lock(impl_->lock);
            // Lets the next end of stream be reported again. Going from paused to running doesn't
            // come through here.
            impl_->completed = false;
        }
        // The test clock may have been selected (or dropped) since the graph was made.
        chooseClock(pipeline_, impl_->syncSource);
        if (pendingSeek_ || rate_ != 1.0) {
            // Seeks need a prerolled pipeline: a position or rate set while stopped is
            // applied on the way out of the stopped state.
            target_ = FilterState::Paused;
            if (gst_element_set_state(pipeline_, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
                gst_element_set_state(pipeline_, GST_STATE_READY);
                target_ = FilterState::Stopped;
                return E_FAIL;
            }
            // The wait ends when every sink has prerolled (or the change failed). Its limit
            // is for a busy machine, where a file's preroll takes many seconds: a seek sent
            // before it is lost, and the graph would start from the beginning.
            gst_element_get_state(pipeline_, nullptr, nullptr, 60 * GST_SECOND);
            // pendingStart_ is already in nanoseconds, while stopPos_ is in 100 ns units: a stop
            // of 50000000, that is 5 s, becomes 5000000000. If just the rate was changed, playback
            // starts at 0.
            gint64 start = pendingSeek_ ? pendingStart_ : 0;
            seekSinks(pipeline_, rate_, GstSeekFlags(pendingFlags_ | GST_SEEK_FLAG_FLUSH), GST_SEEK_TYPE_SET, start,
                      stopPos_ >= 0 ? GST_SEEK_TYPE_SET : GST_SEEK_TYPE_NONE, stopPos_ >= 0 ? stopPos_ * 100 : -1);
            // rate_ stays, so a rate other than 1.0 is applied by a seek again the next time the
            // graph leaves the stopped state.
            pendingSeek_ = false;
        }
    }
    target_ = s;
    GstStateChangeReturn r = gst_element_set_state(pipeline_, gstStateOf(s));
    if (r == GST_STATE_CHANGE_FAILURE) {
        gst_element_set_state(pipeline_, GST_STATE_READY);
        target_ = FilterState::Stopped;
        return E_FAIL;
    }
    return r == GST_STATE_CHANGE_ASYNC ? S_FALSE : S_OK;
}

HResult FilterGraph::run() { return setState(FilterState::Running); }

HResult FilterGraph::pause() { return setState(FilterState::Paused); }

// The target changes first, so that threads waiting in pushWhenRoom() let go, and the filters are
// told before the pipeline is. Both waits use stopLimitMs_, so together they may take twice that
// long.
HResult FilterGraph::stop() {
    std::lock_guard control(controlLock_);
    target_ = FilterState::Stopped;
    seekSettling_ = false;
    seekAwaitsLoss_ = false;
    seekTarget_ = -1;
    for (Ref<Filter>& f : filters_) f->stopping();
    gst_element_set_state(pipeline_, GST_STATE_READY);
    GstState cur = GST_STATE_VOID_PENDING;
    GstStateChangeReturn r =
        gst_element_get_state(pipeline_, &cur, nullptr, GstClockTime(stopLimitMs_) * GST_MSECOND);
    if (r == GST_STATE_CHANGE_SUCCESS && cur <= GST_STATE_READY) return S_OK;
    // A filter is stuck: flush what it waits on and shut the pipeline down hard.
    gst_element_send_event(pipeline_, gst_event_new_flush_start());
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    r = gst_element_get_state(pipeline_, &cur, nullptr, GstClockTime(stopLimitMs_) * GST_MSECOND);
    return r == GST_STATE_CHANGE_SUCCESS ? S_OK : VFW_E_TIMEOUT;
}

HResult FilterGraph::stopWhenReady() {
    // stop() and pause() take this lock again on the same thread, so it has to be a recursive one.
    // Holding it throughout keeps other control calls from coming in between.
    std::lock_guard control(controlLock_);
    if (target_ != FilterState::Stopped) {
        HResult hr = stop();
        if (failed(hr)) return hr;
    }
    return pause();
}

// Waits up to timeoutMs for a pending change, without limit if negative; 0 just asks. The state
// given is the one last requested, also when the result says the change is still under way or has
// failed.
HResult FilterGraph::getState(int32_t timeoutMs, FilterState* state) {
    if (!state) return E_POINTER;
    GstState cur = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    GstClockTime limit = timeoutMs < 0 ? GST_CLOCK_TIME_NONE : GstClockTime(timeoutMs) * GST_MSECOND;
    GstStateChangeReturn r = gst_element_get_state(pipeline_, &cur, &pending, limit);
    *state = target_;
    if (r == GST_STATE_CHANGE_FAILURE) return E_FAIL;
    if (r == GST_STATE_CHANGE_ASYNC) return VFW_S_STATE_INTERMEDIATE;
    (void)filterStateOf(cur);
    return S_OK;
}

// ---- events ----

void FilterGraph::notifyEvent(int32_t code, intptr_t param1, intptr_t param2) {
    // The window's details are copied under the lock and used after it, so a window that answers
    // by calling getEvent() doesn't find the lock taken.
    int32_t window = 0;
    uint32_t msg = 0;
    intptr_t data = 0;
    {
        std::lock_guard lock(impl_->lock);
        if (code == EC_COMPLETE) {
            // Reports the end once per run; the flag is cleared when the graph next leaves the
            // stopped state.
            if (impl_->completed) return;
            impl_->completed = true;
        }
        impl_->events.push_back({code, param1, param2});
        window = impl_->notifyWindow;
        msg = impl_->notifyMsg;
        data = impl_->notifyData;
    }
    impl_->changed.notify_all();
    if (window) postMessage(window, msg, 0, LParam(data));
}

// Takes the oldest event off the queue, so an event goes to a single caller. A negative timeout
// waits without limit, 0 just looks, and E_ABORT means that nothing came in time.
HResult FilterGraph::getEvent(int32_t* code, intptr_t* param1, intptr_t* param2, int32_t timeoutMs) {
    if (!code || !param1 || !param2) return E_POINTER;
    std::unique_lock lock(impl_->lock);
    auto ready = [&] { return !impl_->events.empty(); };
    if (timeoutMs < 0) impl_->changed.wait(lock, ready);
    else if (!impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) return E_ABORT;
    GraphEvent e = impl_->events.front();
    impl_->events.pop_front();
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return S_OK;
}

// Takes events off the queue until one ends playback; the others it meets on the way are gone for
// later getEvent() calls. The deadline is fixed at the start, so they don't prolong the wait: with
// 1000 ms, an event after 400 leaves 600.
HResult FilterGraph::waitForCompletion(int32_t timeoutMs, int32_t* code) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int32_t remaining = -1;
        if (timeoutMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The clamp to 0 matters: a deadline just passed would give a negative number, which
            // getEvent() takes as waiting without limit.
            remaining = int32_t(std::max<int64_t>(0, left.count()));
        }
        int32_t c = 0;
        intptr_t p1 = 0, p2 = 0;
        if (failed(getEvent(&c, &p1, &p2, remaining))) return E_ABORT;
        if (c == EC_COMPLETE || c == EC_ERRORABORT || c == EC_USERABORT) {
            if (code) *code = c;
            return S_OK;
        }
    }
}

// A window of 0 turns the messages off. Events already in the queue aren't announced afterwards,
// so a caller should also look there.
HResult FilterGraph::setNotifyWindow(int32_t window, uint32_t msg, intptr_t instanceData) {
    std::lock_guard lock(impl_->lock);
    impl_->notifyWindow = window;
    impl_->notifyMsg = msg;
    impl_->notifyData = instanceData;
    return S_OK;
}

bool FilterGraph::eventPending() const {
    std::lock_guard lock(impl_->lock);
    return !impl_->events.empty();
}

// ---- seeking ----

HResult FilterGraph::getDuration(RefTime* duration) {
    if (!duration) return E_POINTER;
    gint64 d = 0;
    // GStreamer counts nanoseconds and RefTime units of 100 ns, so one second turns from
    // 1000000000 into 10000000. A length still unknown gives E_FAIL.
    if (!gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &d) || d < 0) return E_FAIL;
    *duration = d / 100;
    return S_OK;
}

HResult FilterGraph::getCurrentPosition(RefTime* position) {
    if (!position) return E_POINTER;
    gint64 p = 0;
    // While a flushing seek settles (until the pipeline says it prerolled again) a position
    // it gives may still be the old one or the flushed segment's start: the seek's own is it.
    if (seekTarget_ >= 0 && target_ != FilterState::Stopped &&
        (seekSettling_ || gst_element_get_state(pipeline_, nullptr, nullptr, 0) == GST_STATE_CHANGE_ASYNC)) {
        *position = seekTarget_;
        return S_OK;
    }
    // The pipeline can't tell a position yet. After a seek its target is the best answer;
    // otherwise 0 is given, which counts as success just while stopped.
    if (!gst_element_query_position(pipeline_, GST_FORMAT_TIME, &p) || p < 0) {
        if (seekTarget_ >= 0 && target_ != FilterState::Stopped) {
            *position = seekTarget_;
            return S_OK;
        }
        *position = 0;
        return target_ == FilterState::Stopped ? S_OK : E_FAIL;
    }
    // The pipeline now reports a position of its own, so the seek's target is no longer needed.
    seekTarget_ = -1;
    *position = p / 100;
    return S_OK;
}

// Without a stop position of its own the graph ends where the media does, so the duration is the
// answer.
HResult FilterGraph::getStopPosition(RefTime* stop) {
    if (!stop) return E_POINTER;
    if (stopPos_ >= 0) { *stop = stopPos_; return S_OK; }
    return getDuration(stop);
}

HResult FilterGraph::setPositions(RefTime* current, uint32_t currentFlags, RefTime* stop, uint32_t stopFlags) {
    uint32_t cpos = currentFlags & AM_SEEKING_PositioningBitsMask;
    uint32_t spos = stopFlags & AM_SEEKING_PositioningBitsMask;
    // A pointer is needed just for the side whose flags ask for positioning; the other one may be
    // null.
    if ((cpos && !current) || (spos && !stop)) return E_POINTER;
    if (!cpos && !spos) return S_OK;
    RefTime now = 0;
    getCurrentPosition(&now);
    gint64 start = -1, end = -1;
    GstSeekType startType = GST_SEEK_TYPE_NONE, stopType = GST_SEEK_TYPE_NONE;
    if (cpos) {
        // With now at 30000000 (3 s), a relative step of -50000000 gives -20000000 and is clamped
        // to 0, while +10000000 gives 40000000, sent as 4000000000 ns.
        RefTime t = cpos == AM_SEEKING_RelativePositioning ? now + *current : *current;
        start = std::max<RefTime>(0, t) * 100;
        startType = GST_SEEK_TYPE_SET;
    } else {
        // Moving just the stop position still takes a flushing seek, and the present position as
        // its start keeps playback where it is.
        start = now * 100;
        startType = GST_SEEK_TYPE_SET;
    }
    if (spos) {
        RefTime base = 0;
        if (spos == AM_SEEKING_RelativePositioning) getStopPosition(&base);
        RefTime t = spos == AM_SEEKING_RelativePositioning ? base + *stop : *stop;
        end = t * 100;
        stopType = GST_SEEK_TYPE_SET;
        stopPos_ = t;
    }
    int flags = GST_SEEK_FLAG_FLUSH;
    // A key frame seek lands on the key frame at or before the position, which is quick; the other
    // kind goes to the exact time at the price of decoding up to it.
    flags |= (currentFlags & AM_SEEKING_SeekToKeyFrame) ? (GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_BEFORE)
                                                         : GST_SEEK_FLAG_ACCURATE;
    if (target_ == FilterState::Stopped) {
        if (cpos) {
            pendingSeek_ = true;
            pendingStart_ = start;
            // Kept without the flush flag, which setState() adds back when it sends the seek.
            pendingFlags_ = flags & ~GST_SEEK_FLAG_FLUSH;
        }
        return S_OK;
    }
    // Settling from before the seek is sent: the pipeline may preroll again before the
    // call returns. A pipeline still settling (an earlier seek, a state change) loses no
    // state to this seek: its next ASYNC_DONE comes once every sink has prerolled, and
    // one that comes before this seek's flush leaves the pipeline's own state telling
    // (it loses its state then). A settled one gives an earlier seek's late ASYNC_DONE
    // before it loses its state to this one: only the ASYNC_DONE after the loss counts.
    GST_OBJECT_LOCK(pipeline_);
    const bool settled = GST_STATE_PENDING(pipeline_) == GST_STATE_VOID_PENDING;
    GST_OBJECT_UNLOCK(pipeline_);
    seekAwaitsLoss_ = settled;
    seekSettling_ = true;
    bool prerolls = false;
    const bool sought = seekSinks(pipeline_, rate_, GstSeekFlags(flags), startType, start, stopType, end, &prerolls);
    // Without a sink that prerolls the pipeline never says it settled.
    if (!prerolls) seekSettling_ = seekAwaitsLoss_ = false;
    if (!sought) return E_FAIL;
    // Set just after a sink took the seek and back in 100 ns units. getCurrentPosition() answers
    // with it until the pipeline has settled.
    seekTarget_ = start / 100;
    return S_OK;
}

// Asks the pipeline for its seekable range first. An open end falls back to the duration, or to 0
// if that is unknown too.
HResult FilterGraph::getAvailable(RefTime* earliest, RefTime* latest) {
    if (!earliest || !latest) return E_POINTER;
    GstQuery* q = gst_query_new_seeking(GST_FORMAT_TIME);
    HResult hr = E_FAIL;
    if (gst_element_query(pipeline_, q)) {
        gboolean seekable = FALSE;
        gint64 a = 0, b = 0;
        gst_query_parse_seeking(q, nullptr, &seekable, &a, &b);
        if (seekable) {
            *earliest = std::max<gint64>(0, a) / 100;
            RefTime d = 0;
            *latest = b >= 0 ? b / 100 : (succeeded(getDuration(&d)) ? d : 0);
            hr = S_OK;
        }
    }
    gst_query_unref(q);
    // A stream that can't be sought, or doesn't answer, is given as running from 0 to its
    // duration. The call fails if that is unknown as well.
    if (failed(hr)) {
        RefTime d = 0;
        if (succeeded(getDuration(&d))) {
            *earliest = 0;
            *latest = d;
            hr = S_OK;
        }
    }
    return hr;
}

// Negative rates play backwards; 0 and values that aren't finite are refused. While stopped the
// rate is just stored, and setState() applies it.
HResult FilterGraph::setRate(double rate) {
    if (rate == 0.0 || !std::isfinite(rate)) return E_INVALIDARG;
    rate_ = rate;
    if (target_ == FilterState::Stopped) return S_OK;
    gint64 pos = 0;
    if (!gst_element_query_position(pipeline_, GST_FORMAT_TIME, &pos) || pos < 0) pos = 0;
    const auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    // A rate takes effect through a seek. Forwards the segment starts at the present position and
    // its stop is left as it is. Backwards GStreamer plays from the segment's stop to its start,
    // so at 5 s with rate -1 the segment runs from 0 to 5 s.
    bool ok = rate > 0 ? seekSinks(pipeline_, rate, flags, GST_SEEK_TYPE_SET, pos, GST_SEEK_TYPE_NONE, -1)
                       : seekSinks(pipeline_, rate, flags, GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_SET, pos);
    return ok ? S_OK : E_FAIL;
}

HResult FilterGraph::getRate(double* rate) {
    if (!rate) return E_POINTER;
    *rate = rate_;
    return S_OK;
}

// ---- clock ----

HResult FilterGraph::getTime(RefTime* time) {
    if (!time) return E_POINTER;
    // Gives a reference of our own, or null when syncing is off, in which case there is no time to
    // report.
    GstClock* clock = gst_pipeline_get_clock(GST_PIPELINE(pipeline_));
    if (!clock) return E_FAIL;
    *time = RefTime(gst_clock_get_time(clock) / 100);
    gst_object_unref(clock);
    return S_OK;
}

HResult FilterGraph::setSyncSource(bool useClock) {
    // Remembered because setState() chooses the clock anew whenever the graph leaves the stopped
    // state, and it must keep this setting.
    impl_->syncSource = useClock;
    chooseClock(pipeline_, useClock);
    return S_OK;
}

// ---- renderer faces ----

template <class F>
Ref<F> FilterGraph::firstOf() const {
    // Filters are asked in the order they were added, so with two renderers of a kind the earlier
    // one answers for the graph.
    for (const Ref<Filter>& f : filters_)
        if (auto r = queryInterface<F>(f)) return r;
    return nullptr;
}

// The sound calls below go to the first audio renderer and give E_NOTIMPL in a graph without one.
// A second audio renderer isn't touched by them.
HResult FilterGraph::putVolume(int32_t v) { auto a = firstOf<AudioRendererFilter>(); return a ? a->putVolume(v) : E_NOTIMPL; }
HResult FilterGraph::getVolume(int32_t* v) { auto a = firstOf<AudioRendererFilter>(); return a ? a->getVolume(v) : E_NOTIMPL; }
HResult FilterGraph::putBalance(int32_t v) { auto a = firstOf<AudioRendererFilter>(); return a ? a->putBalance(v) : E_NOTIMPL; }
HResult FilterGraph::getBalance(int32_t* v) { auto a = firstOf<AudioRendererFilter>(); return a ? a->getBalance(v) : E_NOTIMPL; }

// The picture calls go to the first video renderer; without one they give E_NOINTERFACE, unlike
// the sound calls, and leave the output values unset.
HResult FilterGraph::getVideoSize(int32_t* w, int32_t* h) { auto r = firstOf<VideoRendererFilter>(); return r ? r->getVideoSize(w, h) : E_NOINTERFACE; }
HResult FilterGraph::getAvgTimePerFrame(RefTime* t) { auto r = firstOf<VideoRendererFilter>(); return r ? r->getAvgTimePerFrame(t) : E_NOINTERFACE; }
HResult FilterGraph::getCurrentImage(int32_t* size, uint8_t* image) { auto r = firstOf<VideoRendererFilter>(); return r ? r->getCurrentImage(size, image) : E_NOINTERFACE; }
HResult FilterGraph::setSourcePosition(int32_t l, int32_t t, int32_t w, int32_t h) { auto r = firstOf<VideoRendererFilter>(); return r ? r->setSourcePosition(l, t, w, h) : E_NOINTERFACE; }
HResult FilterGraph::getSourcePosition(int32_t* l, int32_t* t, int32_t* w, int32_t* h) { auto r = firstOf<VideoRendererFilter>(); return r ? r->getSourcePosition(l, t, w, h) : E_NOINTERFACE; }
HResult FilterGraph::setDestinationPosition(int32_t l, int32_t t, int32_t w, int32_t h) { auto r = firstOf<VideoRendererFilter>(); return r ? r->setDestinationPosition(l, t, w, h) : E_NOINTERFACE; }
HResult FilterGraph::getDestinationPosition(int32_t* l, int32_t* t, int32_t* w, int32_t* h) { auto r = firstOf<VideoRendererFilter>(); return r ? r->getDestinationPosition(l, t, w, h) : E_NOINTERFACE; }

} // namespace plat
