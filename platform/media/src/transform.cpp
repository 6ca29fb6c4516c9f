// The base of the suite's own transform filters.
#include "plat/media/source.h"

#include "gst_util.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>

namespace plat {

struct TransformFilter::State {
    TransformFilter* owner = nullptr;
    GstElement* sink = nullptr;  // appsink: the input's samples
    GstElement* src = nullptr;   // appsrc: the output's
    Ref<Pin> in, out;
    std::mutex lock;
    GstBuffer* preroll = nullptr;  // sent while paused; comes again as the first sample
};

namespace {

GstFlowReturn handle(TransformFilter::State* st, GstSample* sample, bool preroll);

}

TransformFilter::TransformFilter(const Guid& clsid, std::string friendlyName, std::vector<MediaType> inputTypes,
                                 size_t maxQueuedBytes)
    : Filter(clsid, std::move(friendlyName)), state_(std::make_unique<State>()) {
    State* st = state_.get();
    st->owner = this;
    st->sink = gst_element_factory_make("appsink", nullptr);
    st->src = gst_element_factory_make("appsrc", nullptr);
    if (!st->sink || !st->src || !gst_bin_add(GST_BIN(bin_), st->sink) || !gst_bin_add(GST_BIN(bin_), st->src)) {
        mediaWarn("media: %s: appsink or appsrc missing", this->friendlyName().c_str());
        return;
    }
    g_object_set(st->sink, "sync", FALSE, "max-buffers", 4u, "drop", FALSE, nullptr);
    g_object_set(st->src, "format", GST_FORMAT_TIME, "is-live", FALSE, "block", FALSE, "max-bytes",
                 guint64(maxQueuedBytes), nullptr);
    GstAppSinkCallbacks cb{};
    cb.new_preroll = [](GstAppSink* s, gpointer d) {
        GstSample* sample = gst_app_sink_pull_preroll(s);
        return sample ? handle(static_cast<State*>(d), sample, true) : GST_FLOW_OK;
    };
    cb.new_sample = [](GstAppSink* s, gpointer d) {
        GstSample* sample = gst_app_sink_pull_sample(s);
        return sample ? handle(static_cast<State*>(d), sample, false) : GST_FLOW_EOS;
    };
    cb.eos = [](GstAppSink*, gpointer d) { gst_app_src_end_of_stream(GST_APP_SRC(static_cast<State*>(d)->src)); };
    gst_app_sink_set_callbacks(GST_APP_SINK(st->sink), &cb, st, nullptr);
    GstRef<GstPad> sinkPad(gst_element_get_static_pad(st->sink, "sink"));
    GstRef<GstPad> srcPad(gst_element_get_static_pad(st->src, "src"));
    st->in = addInputPin("Input", std::move(inputTypes), sinkPad.get());
    st->out = addOutputPin("Output", {}, srcPad.get());
}

TransformFilter::~TransformFilter() {
    // The streaming threads call into the filter until the bin stops.
    if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
    std::lock_guard lock(state_->lock);
    if (state_->preroll) gst_buffer_unref(state_->preroll);
}

void TransformFilter::pinConnected(Pin* pin) {
    State* st = state_.get();
    if (pin != st->in.get()) return;
    MediaType inType, outType;
    if (failed(pin->connectionMediaType(&inType)) || failed(outputTypeFor(inType, &outType))) {
        st->out->setMediaTypes({});
        return;
    }
    auto caps = capsForMediaType(outType);
    if (!caps) {
        mediaWarn("media: %s: output type %s has no caps", friendlyName().c_str(), describeMediaType(outType).c_str());
        return;
    }
    if (*caps != "ANY") {
        GstCaps* c = gst_caps_from_string(caps->c_str());
        g_object_set(st->src, "caps", c, nullptr);
        gst_caps_unref(c);
    }
    st->out->setMediaTypes({outType});
}

HResult TransformFilter::prepareRun() {
    std::lock_guard lock(state_->lock);
    if (state_->preroll) gst_buffer_unref(state_->preroll);
    state_->preroll = nullptr;
    return S_OK;
}

namespace {

class Access : public TransformFilter {
public:
    static HResult call(TransformFilter* f, const uint8_t* in, size_t size, std::vector<uint8_t>* out, RefTime* start,
                        RefTime* stop) {
        return (f->*(&Access::transform))(in, size, out, start, stop);
    }
};

GstFlowReturn handle(TransformFilter::State* st, GstSample* sample, bool preroll) {
    GstBuffer* buf = gst_sample_get_buffer(sample);
    if (!buf) {
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }
    {
        // A paused graph's first sample was already sent; playing brings it again.
        std::lock_guard lock(st->lock);
        if (preroll) {
            if (st->preroll) gst_buffer_unref(st->preroll);
            st->preroll = gst_buffer_ref(buf);
        } else if (st->preroll == buf) {
            gst_buffer_unref(st->preroll);
            st->preroll = nullptr;
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        }
    }
    RefTime start = GST_BUFFER_PTS_IS_VALID(buf) ? RefTime(GST_BUFFER_PTS(buf) / 100) : -1;
    RefTime stop = start >= 0 && GST_BUFFER_DURATION_IS_VALID(buf) ? start + RefTime(GST_BUFFER_DURATION(buf) / 100) : -1;
    std::vector<uint8_t> out;
    HResult hr = E_FAIL;
    GstMapInfo map;
    if (gst_buffer_map(buf, &map, GST_MAP_READ)) {
        hr = Access::call(st->owner, map.data, map.size, &out, &start, &stop);
        gst_buffer_unmap(buf, &map);
    }
    const bool discont = GST_BUFFER_FLAG_IS_SET(buf, GST_BUFFER_FLAG_DISCONT);
    gst_sample_unref(sample);
    if (failed(hr)) {
        if (FilterGraph* g = st->owner->graph()) g->notifyEvent(EC_ERRORABORT, hr, 0);
        return GST_FLOW_ERROR;
    }
    if (hr == S_FALSE) return GST_FLOW_OK;
    GstBuffer* o = gst_buffer_new_allocate(nullptr, out.size(), nullptr);
    if (!o) return GST_FLOW_ERROR;
    if (!out.empty()) gst_buffer_fill(o, 0, out.data(), out.size());
    if (start >= 0) GST_BUFFER_PTS(o) = GstClockTime(start) * 100;
    if (start >= 0 && stop >= start) GST_BUFFER_DURATION(o) = GstClockTime(stop - start) * 100;
    if (discont) GST_BUFFER_FLAG_SET(o, GST_BUFFER_FLAG_DISCONT);
    GstFlowReturn r = pushWhenRoom(st->src, st->sink, st->owner, o);
    return r == GST_FLOW_FLUSHING ? GST_FLOW_FLUSHING : (r == GST_FLOW_OK ? GST_FLOW_OK : r);
}

} // namespace

} // namespace plat
