// Software encoders and multiplexers.
#include "builtin.h"
#include "plat/media/encoders.h"

#include "gst_util.h"
#include "streamfinisher.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

namespace plat {

const Guid KSCATEGORY_ENCODER = guidOf("19689BF6-C384-48FD-AD51-90E58C79F70B");
const Guid KSCATEGORY_MULTIPLEXER = guidOf("7A5DE1D3-01A1-452C-B481-4FA2B96271E8");

const Guid CLSID_MPEG2VideoEncoder = guidOf("5C3B8E21-7A4D-4F6B-9E1C-2D8A0B3F6E31");
const Guid CLSID_MPEG2AudioEncoder = guidOf("5C3B8E22-7A4D-4F6B-9E1C-2D8A0B3F6E32");
const Guid CLSID_MPEG2Encoder = guidOf("5C3B8E23-7A4D-4F6B-9E1C-2D8A0B3F6E33");
const Guid CLSID_MPEG2Multiplexer = guidOf("5C3B8E24-7A4D-4F6B-9E1C-2D8A0B3F6E34");
const Guid CLSID_AviDest = guidOf("E2510970-F137-11CE-8B67-00AA00A3F1A6");

namespace {

// mpeg2enc takes these pictures; everything else is converted first. Every group of
// pictures opens with a sequence header, so that a reader starting anywhere in the stream (a
// timeshift buffer's playback after a stop or a skip) finds its first picture at the next
// group.
constexpr const char* kVideoChain =
    "videoconvert ! videoscale ! video/x-raw,format=I420 ! mpeg2enc format=3 disable-encode-retries=true "
    "sequence-header-every-gop=true motion-search-radius=8 reduction-4x4=4 reduction-2x2=4";

// ---- option holders shared by the encoders ----

class VideoOptions : public VideoCompression {
public:
    HResult getInfo(int32_t* caps, int32_t* key, int32_t* p, double* q) override {
        if (caps) *caps = CompressionCaps_CanQuality | CompressionCaps_CanKeyFrame | CompressionCaps_CanBFrame;
        if (key) *key = 12;
        if (p) *p = 3;
        if (q) *q = 0.75;
        return S_OK;
    }
    HResult putKeyFrameRate(int32_t r) override {
        if (r > 250) return E_INVALIDARG;
        std::lock_guard g(optLock_);
        key_ = r;
        return S_OK;
    }
    HResult getKeyFrameRate(int32_t* r) override { return get(r, key_); }
    HResult putPFramesPerKeyFrame(int32_t f) override {
        if (f > 250) return E_INVALIDARG;
        std::lock_guard g(optLock_);
        pFrames_ = f;
        return S_OK;
    }
    HResult getPFramesPerKeyFrame(int32_t* f) override { return get(f, pFrames_); }
    HResult putQuality(double q) override {
        if (!(q <= 1)) return E_INVALIDARG;  // also refuses NaN
        std::lock_guard g(optLock_);
        quality_ = q;
        return S_OK;
    }
    HResult getQuality(double* q) override { return get(q, quality_); }

protected:
    // Applies the options to an mpeg2enc element.
    void applyTo(GstElement* enc) {
        if (!enc) return;
        std::lock_guard g(optLock_);
        if (key_ > 0) {
            g_object_set(enc, "max-gop-size", gint(key_), "min-gop-size", gint(key_), nullptr);
            // The predicted pictures split the group; the rest are B pictures between them.
            if (pFrames_ >= 0) {
                int refs = pFrames_ + 1;
                int b = std::clamp((key_ - refs) / std::max(refs, 1), 0, 2);
                g_object_set(enc, "b-per-refframe", gint(b), nullptr);
            }
        }
        // mpeg2enc: 1 best .. 31 worst, 0 its default.
        g_object_set(enc, "quantisation", gint(quality_ < 0 ? 0 : std::lround(31 - quality_ * 30)), nullptr);
    }

private:
    template <class T>
    HResult get(T* out, const T& v) {
        if (!out) return E_POINTER;
        std::lock_guard g(optLock_);
        *out = v;
        return S_OK;
    }
    std::mutex optLock_;
    int32_t key_ = -1;
    int32_t pFrames_ = -1;
    double quality_ = -1;
};

// MPEG-1 layer II: sample rates and the bit rate used for each channel count.
struct AudioChoice {
    uint32_t rate;
    uint16_t channels;
    uint32_t bitrate;
};
constexpr AudioChoice kAudioChoices[] = {
    {48000, 2, 224000}, {48000, 1, 128000}, {44100, 2, 224000},
    {44100, 1, 128000}, {32000, 2, 192000}, {32000, 1, 96000},
};

WaveFormat mpegWave(uint32_t rate, uint16_t channels, uint32_t bitrate) {
    WaveFormat w;
    w.formatTag = WAVE_FORMAT_MPEG;
    w.channels = channels;
    w.samplesPerSec = rate;
    w.avgBytesPerSec = bitrate / 8;
    w.blockAlign = 1;
    w.bitsPerSample = 0;
    return w;
}

class AudioOptions : public AudioCompression {
public:
    HResult getFormats(std::vector<WaveFormat>* out) override {
        if (!out) return E_POINTER;
        out->clear();
        for (const AudioChoice& c : kAudioChoices) out->push_back(mpegWave(c.rate, c.channels, c.bitrate));
        return S_OK;
    }
    HResult setFormat(const WaveFormat& w) override {
        for (const AudioChoice& c : kAudioChoices) {
            if (c.rate != w.samplesPerSec || c.channels != w.channels) continue;
            uint32_t bitrate = w.avgBytesPerSec ? w.avgBytesPerSec * 8 : c.bitrate;
            if (bitrate < 32000 || bitrate > 384000) return E_INVALIDARG;
            std::lock_guard g(optLock_);
            format_ = mpegWave(c.rate, c.channels, bitrate);
            return S_OK;
        }
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    HResult getFormat(WaveFormat* w) override {
        if (!w) return E_POINTER;
        std::lock_guard g(optLock_);
        *w = format_;
        return S_OK;
    }

protected:
    // Applies the format to the caps filter before the encoder and to the encoder.
    void applyTo(GstElement* caps, GstElement* enc) {
        std::lock_guard g(optLock_);
        if (caps) {
            GstCaps* c = gst_caps_new_simple("audio/x-raw", "rate", G_TYPE_INT, gint(format_.samplesPerSec), "channels",
                                             G_TYPE_INT, gint(format_.channels), nullptr);
            g_object_set(caps, "caps", c, nullptr);
            gst_caps_unref(c);
        }
        if (enc) g_object_set(enc, "bitrate", gint(format_.avgBytesPerSec * 8), nullptr);
    }

private:
    std::mutex optLock_;
    WaveFormat format_ = mpegWave(48000, 2, 224000);
};

MediaType mpegAudioType() { return MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload); }
MediaType mpeg2VideoType() { return MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO); }
MediaType programStreamType() { return MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM); }

// ---- compressors ----

// The compressors make their encoding chain when their input connects: a graph that only
// looks them up (the live graphs bind encoders they may not use) does not pay for it.
class VideoEncoderFilter final : public Filter, public VideoOptions {
public:
    VideoEncoderFilter() : Filter(CLSID_MPEG2VideoEncoder, "Microsoft MPEG-2 Video Encoder") {
        if (!addElements("identity name=first")) return;
        addInputPin("Input", {MediaType(MEDIATYPE_Video, GUID_NULL)}, staticPad(byName("first"), "sink"));
        output_ = addOutputPin("Output", {mpeg2VideoType()}, nullptr);
    }
    void pinConnected(Pin* pin) override {
        if (pin->direction() != PinDirection::Input || byName("last") || !output_) return;
        std::string d = std::string("identity name=head ! ") + kVideoChain + " name=enc ! mpegvideoparse name=last";
        if (!addElements(d.c_str()) || !gst_element_link(byName("first"), byName("head"))) return;
        if (GST_STATE(bin_) > GST_STATE_NULL) gst_bin_sync_children_states(GST_BIN(bin_));
        applyTo(byName("enc"));
        setPinTarget(output_.get(), staticPad(byName("last"), "src"));
    }
    HResult prepareRun() override {
        applyTo(byName("enc"));
        return S_OK;
    }

private:
    Ref<Pin> output_;
};

class AudioEncoderFilter final : public Filter, public AudioOptions {
public:
    AudioEncoderFilter() : Filter(CLSID_MPEG2AudioEncoder, "Microsoft MPEG-2 Audio Encoder") {
        if (!addElements("identity name=first")) return;
        addInputPin("Input", {MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)}, staticPad(byName("first"), "sink"));
        output_ = addOutputPin("Output", {mpegAudioType()}, nullptr);
    }
    void pinConnected(Pin* pin) override {
        if (pin->direction() != PinDirection::Input || byName("last") || !output_) return;
        if (!addElements("audioconvert name=head ! audioresample ! capsfilter name=fmt ! avenc_mp2 name=enc ! "
                         "mpegaudioparse name=last") ||
            !gst_element_link(byName("first"), byName("head")))
            return;
        if (GST_STATE(bin_) > GST_STATE_NULL) gst_bin_sync_children_states(GST_BIN(bin_));
        applyTo(byName("fmt"), byName("enc"));
        setPinTarget(output_.get(), staticPad(byName("last"), "src"));
    }
    HResult prepareRun() override {
        applyTo(byName("fmt"), byName("enc"));
        return S_OK;
    }

private:
    Ref<Pin> output_;
};

// ---- multiplexers ----

// A filter whose inputs join one aggregating element: an input gets its request pad on
// the muxer when it connects and gives it back when it disconnects, so a muxer never
// waits for an input nobody feeds.
class MuxBase : public Filter {
public:
    using Filter::Filter;
    ~MuxBase() override {
        for (auto& [pin, pad] : requested_) gst_object_unref(pad);
        for (GstEvent*& e : opening_)
            if (e) gst_event_unref(e);
    }

    void pinConnected(Pin* pin) override {
        if (pin->direction() != PinDirection::Input || requested_.count(pin)) return;
        MediaType mt;
        pin->connectionMediaType(&mt);
        GstElement* last = branchEnd(pin, mt);
        GstPad* req = last && mux_ ? gst_element_request_pad_simple(mux_, templateFor(mt)) : nullptr;
        if (!req) {
            mediaWarn("media: %s: no multiplexer input for %s", friendlyName().c_str(), describeMediaType(mt).c_str());
            return;
        }
        GstRef<GstPad> src(gst_element_get_static_pad(last, "src"));
        if (gst_pad_link(src.get(), req) != GST_PAD_LINK_OK) {
            mediaWarn("media: %s: cannot link %s", friendlyName().c_str(), describeMediaType(mt).c_str());
            gst_element_release_request_pad(mux_, req);
            gst_object_unref(req);
            return;
        }
        requested_[pin] = req;
        gst_pad_add_probe(req, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          &MuxBase::timeByArrival, this, nullptr);
        inputConnected(pin);
    }
    void pinDisconnected(Pin* pin) override {
        auto it = requested_.find(pin);
        if (it == requested_.end()) return;
        GstPad* req = it->second;
        if (GstPad* peer = gst_pad_get_peer(req)) {
            gst_pad_unlink(peer, req);
            gst_object_unref(peer);
        }
        gst_element_release_request_pad(mux_, req);
        gst_object_unref(req);
        requested_.erase(it);
    }
    HResult prepareRun() override {
        if (requested_.empty()) return VFW_E_NOT_CONNECTED;
        if (ran_ && renewedEachRun() && !renewMuxer()) return E_FAIL;
        ran_ = true;
        if (mux_ && !openingProbe_)
            if (GstPad* src = staticPad(mux_, "src"))
                openingProbe_ = gst_pad_add_probe(
                    src, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                    &MuxBase::reopen, this, nullptr);
        return S_OK;
    }

private:
    // A fresh muxer of the same kind in the old one's place (the graph stopped), with the
    // same inputs and output.
    bool renewMuxer() {
        GstElement* old = mux_;
        GstElementFactory* factory = old ? gst_element_get_factory(old) : nullptr;
        GstElement* fresh = factory ? gst_element_factory_create(factory, nullptr) : nullptr;
        if (!fresh) return false;
        gchar* name = gst_element_get_name(old);
        GstPad* oldSrc = staticPad(old, "src");
        Ref<Pin> output;
        for (const Ref<Pin>& p : pins()) {
            if (p->direction() != PinDirection::Output || !p->pad()) continue;
            GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(p->pad()));
            if (target == oldSrc) output = p;
            if (target) gst_object_unref(target);
        }
        // Each input's branch end, unlinked from the old muxer.
        std::map<Pin*, GstPad*> ends;
        for (auto& [pin, req] : requested_) {
            ends[pin] = gst_pad_get_peer(req);
            if (ends[pin]) gst_pad_unlink(ends[pin], req);
            gst_element_release_request_pad(old, req);
            gst_object_unref(req);
        }
        requested_.clear();
        if (output) setPinTarget(output.get(), nullptr);
        gst_element_set_state(old, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(bin_), old);
        gst_object_set_name(GST_OBJECT(fresh), name);
        g_free(name);
        mux_ = fresh;
        openingProbe_ = 0;
        bool ok = gst_bin_add(GST_BIN(bin_), fresh);
        if (ok && output) ok = setPinTarget(output.get(), staticPad(fresh, "src"));
        for (auto& [pin, end] : ends) {
            MediaType mt;
            pin->connectionMediaType(&mt);
            GstPad* req = ok && end ? gst_element_request_pad_simple(fresh, templateFor(mt)) : nullptr;
            if (req && gst_pad_link(end, req) == GST_PAD_LINK_OK) {
                requested_[pin] = req;
                gst_pad_add_probe(req, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                                  &MuxBase::timeByArrival, this, nullptr);
            } else {
                if (req) {
                    gst_element_release_request_pad(fresh, req);
                    gst_object_unref(req);
                }
                ok = false;
            }
            if (end) gst_object_unref(end);
        }
        if (ok) gst_element_sync_state_with_parent(fresh);
        if (!ok) mediaWarn("media: %s: the multiplexer could not be made afresh", friendlyName().c_str());
        return ok;
    }

    // The program stream muxer sends its stream start, caps and segment once in its life:
    // a stop (to the ready state) drops them from its output pad, and the next run's data
    // would reach the sink downstream without them (untimed, refused). They are kept as
    // they first pass and sent again before a run's first buffer when they are missing.
    static GstPadProbeReturn reopen(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
        auto* me = static_cast<MuxBase*>(self);
        if (GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info); e && (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)) {
            const int slot = GST_EVENT_TYPE(e) == GST_EVENT_STREAM_START ? 0
                             : GST_EVENT_TYPE(e) == GST_EVENT_CAPS     ? 1
                             : GST_EVENT_TYPE(e) == GST_EVENT_SEGMENT  ? 2
                                                                       : -1;
            if (slot >= 0) gst_event_replace(&me->opening_[size_t(slot)], e);
            return GST_PAD_PROBE_OK;
        }
        if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER) || !me->opening_[0]) return GST_PAD_PROBE_OK;
        if (GstEvent* started = gst_pad_get_sticky_event(pad, GST_EVENT_STREAM_START, 0)) {
            gst_event_unref(started);
            return GST_PAD_PROBE_OK;
        }
        for (GstEvent* e : me->opening_)
            if (e) gst_pad_push_event(pad, gst_event_ref(e));
        return GST_PAD_PROBE_OK;
    }
    // A muxer places its input by time: what comes without (a live demultiplexer's output
    // before it has a clock reference) is timed by its arrival, the running time now. In
    // live mode every input is timed so, whatever it carries: the muxer takes the input
    // whose time is oldest and waits for one that has nothing, so inputs timed on different
    // bases (the sound by its arrival, the picture by the source's times trailing behind
    // under load) would have it take only the one behind while the other's queue filled,
    // until the demultiplexer feeding both stopped. The muxer reads the times against each
    // input's segment, so a live input's segment is a plain one from 0 that the running
    // time fits.
    static GstPadProbeReturn timeByArrival(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
        auto* me = static_cast<MuxBase*>(self);
        const bool live = me->live_;
        if (GstEvent* e = GST_PAD_PROBE_INFO_EVENT(info); e && (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)) {
            if (!live || GST_EVENT_TYPE(e) != GST_EVENT_SEGMENT) return GST_PAD_PROBE_OK;
            replaceWithPlainSegment(info);
            return GST_PAD_PROBE_OK;
        }
        GstBuffer* buf = GST_PAD_PROBE_INFO_BUFFER(info);
        if (!buf || (!live && GST_BUFFER_PTS_IS_VALID(buf))) return GST_PAD_PROBE_OK;
        GstElement* mux = me->mux_;
        if (!mux) return GST_PAD_PROBE_OK;
        // Before the graph runs (a start's or a restart's preroll) the base time is not this
        // run's (none yet, or the last run's): what comes then stands at the run's start. A
        // time worked out from a stale base would lie far ahead, and the muxer would hold
        // that input back until the others reached it, which they never do.
        GstClockTime at = 0;
        if (GST_STATE(mux) == GST_STATE_PLAYING && GST_STATE_PENDING(mux) == GST_STATE_VOID_PENDING)
            if (GstClock* clock = gst_element_get_clock(mux)) {
                const GstClockTime now = gst_clock_get_time(clock);
                const GstClockTime base = gst_element_get_base_time(mux);
                gst_object_unref(clock);
                at = now > base ? now - base : 0;
            }
        // A picture shown after pictures decoded before it keeps its lead over its decoding
        // time (bounded, against a broken source's times).
        GstClockTime lead = 0;
        if (live && GST_BUFFER_PTS_IS_VALID(buf) && GST_BUFFER_DTS_IS_VALID(buf) &&
            GST_BUFFER_PTS(buf) > GST_BUFFER_DTS(buf) && GST_BUFFER_PTS(buf) - GST_BUFFER_DTS(buf) < GST_SECOND)
            lead = GST_BUFFER_PTS(buf) - GST_BUFFER_DTS(buf);
        // The input's segment turns the running time into the buffer's time (a live input's
        // plain segment leaves it as it is; another may start later than 0 after a restart,
        // and a time below its start would count as none and always go first).
        if (GstEvent* e = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(e, &segment);
            if (segment && segment->format == GST_FORMAT_TIME) {
                const GstClockTime position = gst_segment_position_from_running_time(segment, GST_FORMAT_TIME, at);
                at = GST_CLOCK_TIME_IS_VALID(position) ? position : segment->start;
            }
            gst_event_unref(e);
        }
        buf = gst_buffer_make_writable(buf);
        GST_BUFFER_DTS(buf) = at;
        GST_BUFFER_PTS(buf) = at + lead;
        GST_PAD_PROBE_INFO_DATA(info) = buf;
        return GST_PAD_PROBE_OK;
    }
    gulong openingProbe_ = 0;
    std::array<GstEvent*, 3> opening_{};  // stream start, caps, segment
    bool ran_ = false;

protected:
    // The element whose source pad feeds the muxer for this input.
    virtual GstElement* branchEnd(Pin* pin, const MediaType& mt) = 0;
    virtual const char* templateFor(const MediaType&) const { return "sink_%u"; }
    virtual void inputConnected(Pin*) {}
    // The program stream muxer keeps what it learnt in a run for its whole life: an input
    // that ended once (the source's end as a graph stops) stays ended in every later run,
    // and that stream never comes again. Such a muxer is made afresh for each run after
    // the first.
    virtual bool renewedEachRun() const { return false; }

    GstElement* mux_ = nullptr;
    std::map<Pin*, GstPad*> requested_;
    std::atomic<bool> live_{false};  // every input timed by its arrival
};

// MPEG-2 program stream from MPEG-2 video and MPEG audio elementary streams.
class ProgramStreamMux final : public MuxBase, public LiveMultiplexer {
public:
    ProgramStreamMux() : MuxBase(CLSID_MPEG2Multiplexer, "MPEG-2 Multiplexer") {
        if (!addElements("mpegvideoparse name=vfirst  mpegaudioparse name=afirst  mpegpsmux name=mux"))
            return;
        mux_ = byName("mux");
        addInputPin("Video", {mpeg2VideoType()}, staticPad(byName("vfirst"), "sink"));
        addInputPin("Audio", {mpegAudioType(), MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO)},
                    staticPad(byName("afirst"), "sink"));
        addOutputPin("Output", {programStreamType()}, staticPad(mux_, "src"));
    }

    // Live: each input goes through a queue of its own that drops its oldest data when full
    // (a few seconds of the stream), ahead of its parser; the arrival times are taken where
    // the parsed data reaches the muxer.
    HResult setLive() override {
        if (live_) return S_OK;
        if (!mux_) return E_FAIL;
        for (const Ref<Pin>& p : pins())
            if (p->connectedTo()) return VFW_E_ALREADY_CONNECTED;
        if (!addElements("queue name=vlive  queue name=alive")) return E_FAIL;
        for (const char* name : {"vfirst", "afirst"}) {
            GstElement* q = byName(name[0] == 'v' ? "vlive" : "alive");
            g_object_set(q, "leaky", 2, "max-size-buffers", guint(kLiveQueueBuffers), "max-size-bytes", 0u,
                         "max-size-time", guint64(0), nullptr);
            // Between the pin's end and the parser.
            GstPad* parser = staticPad(byName(name), "sink");
            GstRef<GstPad> up(parser ? gst_pad_get_peer(parser) : nullptr);
            if (!up.get() || !gst_pad_unlink(up.get(), parser) || gst_pad_link(up.get(), staticPad(q, "sink")) != GST_PAD_LINK_OK ||
                gst_pad_link(staticPad(q, "src"), parser) != GST_PAD_LINK_OK)
                return E_FAIL;
        }
        live_ = true;
        return S_OK;
    }
    bool isLive() const override { return live_; }

protected:
    GstElement* branchEnd(Pin* pin, const MediaType&) override {
        return byName(pin->name() == "Video" ? "vfirst" : "afirst");
    }
    bool renewedEachRun() const override { return true; }

private:
    // About ten seconds of picture (a frame a buffer), six of sound.
    static constexpr unsigned kLiveQueueBuffers = 250;
};

// Raw picture and sound encoded and multiplexed in one filter.
class OneFilterEncoder final : public MuxBase, public VideoOptions, public AudioOptions {
public:
    OneFilterEncoder() : MuxBase(CLSID_MPEG2Encoder, "Microsoft MPEG-2 Encoder") {
        // The encoding chains are made when their input connects: graphs that only look the
        // encoder up (or feed one stream) do not pay for both encoders.
        if (!addElements("identity name=vfirst  identity name=afirst  mpegpsmux name=mux")) return;
        mux_ = byName("mux");
        addInputPin("Video", {MediaType(MEDIATYPE_Video, GUID_NULL)}, staticPad(byName("vfirst"), "sink"));
        addInputPin("Audio", {MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)}, staticPad(byName("afirst"), "sink"));
        addOutputPin("Output", {programStreamType()}, staticPad(mux_, "src"));
    }
    HResult prepareRun() override {
        VideoOptions::applyTo(byName("venc"));
        AudioOptions::applyTo(byName("fmt"), byName("aenc"));
        return MuxBase::prepareRun();
    }

protected:
    GstElement* branchEnd(Pin* pin, const MediaType&) override {
        const bool video = pin->name() == "Video";
        const char* last = video ? "vlast" : "alast";
        if (!byName(last)) {
            std::string d = video ? std::string("identity name=vhead ! ") + kVideoChain + " name=venc ! mpegvideoparse name=vlast"
                                  : std::string("audioconvert name=ahead ! audioresample ! capsfilter name=fmt ! "
                                                "avenc_mp2 name=aenc ! mpegaudioparse name=alast");
            if (!addElements(d.c_str()) ||
                !gst_element_link(byName(video ? "vfirst" : "afirst"), byName(video ? "vhead" : "ahead")))
                return nullptr;
            if (video)
                VideoOptions::applyTo(byName("venc"));
            else
                AudioOptions::applyTo(byName("fmt"), byName("aenc"));
        }
        return byName(last);
    }
};

// AVI: every input that connects gets its stream in the file and a new free input
// appears ("Input 01", "Input 02", ...). Raw pictures are stored as I420.
class AviMux final : public MuxBase {
public:
    AviMux() : MuxBase(CLSID_AviDest, "AVI Mux") {
        if (!addElements("avimux name=mux")) return;
        mux_ = byName("mux");
        addOutputPin("AVI Out", {MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_Avi)}, staticPad(mux_, "src"));
        addFreeInput();
        // The end of the file leaves the muxer after its header and index.
        finisher_.watch(staticPad(mux_, "src"));
    }

    // The muxer writes the file's header sizes and its index when its streams end: a stop
    // ends them first (bounded, the stop goes on regardless).
    void stopping() override {
        if (!bin_ || GST_STATE(bin_) != GST_STATE_PLAYING || requested_.empty() || !finisher_.begin()) return;
        std::vector<GstPad*> heads;
        for (const auto& [pin, pad] : requested_) {
            auto it = heads_.find(pin);
            if (it != heads_.end()) heads.push_back(GST_PAD(gst_object_ref(staticPad(it->second, "sink"))));
        }
        finisher_.send(std::move(heads));
    }
    HResult prepareRun() override {
        finisher_.reset();
        return MuxBase::prepareRun();
    }

protected:
    GstElement* branchEnd(Pin* pin, const MediaType& mt) override {
        auto it = heads_.find(pin);
        if (it == heads_.end()) return nullptr;
        bool rawVideo = mt.majorType == MEDIATYPE_Video && mt.subType != MEDIASUBTYPE_MPEG2_VIDEO &&
                        mt.subType != MEDIASUBTYPE_H264;
        bool rawAudio = mt.majorType == MEDIATYPE_Audio && mt.subType == MEDIASUBTYPE_PCM;
        if (!rawVideo && !rawAudio) return it->second;
        GstElement* conv = gst_element_factory_make(rawVideo ? "videoconvert" : "audioconvert", nullptr);
        GstElement* caps = gst_element_factory_make("capsfilter", nullptr);
        if (!conv || !caps) {
            if (conv) gst_object_unref(conv);
            if (caps) gst_object_unref(caps);
            return nullptr;
        }
        GstCaps* c = gst_caps_from_string(rawVideo ? "video/x-raw,format=I420" : "audio/x-raw,format=S16LE");
        g_object_set(caps, "caps", c, nullptr);
        gst_caps_unref(c);
        gst_bin_add_many(GST_BIN(bin_), conv, caps, nullptr);
        converters_[pin] = {conv, caps};
        if (!gst_element_link_many(it->second, conv, caps, nullptr)) return nullptr;
        if (GST_STATE(bin_) > GST_STATE_NULL) {
            gst_element_sync_state_with_parent(conv);
            gst_element_sync_state_with_parent(caps);
        }
        return caps;
    }
    const char* templateFor(const MediaType& mt) const override {
        return mt.majorType == MEDIATYPE_Audio ? "audio_%u" : "video_%u";
    }
    void inputConnected(Pin*) override { addFreeInput(); }
    void pinDisconnected(Pin* pin) override {
        MuxBase::pinDisconnected(pin);
        // The input may come back with another type: its converters go.
        auto it = converters_.find(pin);
        if (it == converters_.end()) return;
        for (GstElement* e : {it->second.first, it->second.second}) {
            gst_element_set_state(e, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(bin_), e);
        }
        converters_.erase(it);
    }

private:
    void addFreeInput() {
        for (const Ref<Pin>& p : pins())
            if (p->direction() == PinDirection::Input && !p->connectedTo()) return;
        GstElement* head = gst_element_factory_make("identity", nullptr);
        if (!head || !gst_bin_add(GST_BIN(bin_), head)) return;
        char name[24];
        std::snprintf(name, sizeof name, "Input %02d", ++inputs_);
        Ref<Pin> pin = addInputPin(name, {}, staticPad(head, "sink"));
        if (pin) heads_[pin.get()] = head;
        if (GST_STATE(bin_) > GST_STATE_NULL) gst_element_sync_state_with_parent(head);
    }
    int inputs_ = 0;
    std::map<Pin*, GstElement*> heads_;
    std::map<Pin*, std::pair<GstElement*, GstElement*>> converters_;
    StreamFinisher finisher_;
};

} // namespace

void appendEncoderFilters(std::vector<FilterRegistration>& out) {
    auto add = [&](const Guid& clsid, const char* name, uint32_t merit, std::vector<MediaType> in,
                   std::vector<MediaType> outTypes, std::function<Ref<Filter>()> make,
                   std::initializer_list<const char*> elements, std::initializer_list<const Guid*> categories) {
        for (const char* e : elements)
            if (!hasElement(e)) return;
        for (const Guid* cat : categories) {
            FilterRegistration r;
            r.clsid = clsid;
            r.friendlyName = name;
            r.merit = merit;
            r.category = *cat;
            r.inputTypes = in;
            r.outputTypes = outTypes;
            r.create = make;
            out.push_back(std::move(r));
        }
    };
    const MediaType rawVideo(MEDIATYPE_Video, GUID_NULL), pcm(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    // Encoders and multiplexers never join an intelligent connection on their own.
    add(CLSID_MPEG2VideoEncoder, "Microsoft MPEG-2 Video Encoder", MERIT_DO_NOT_USE, {rawVideo}, {mpeg2VideoType()},
        [] { return Ref<Filter>(makeObject<VideoEncoderFilter>()); },
        {"videoconvert", "videoscale", "mpeg2enc", "mpegvideoparse"}, {&CLSID_VideoCompressorCategory, &KSCATEGORY_ENCODER});
    add(CLSID_MPEG2AudioEncoder, "Microsoft MPEG-2 Audio Encoder", MERIT_DO_NOT_USE, {pcm}, {mpegAudioType()},
        [] { return Ref<Filter>(makeObject<AudioEncoderFilter>()); },
        {"audioconvert", "audioresample", "avenc_mp2", "mpegaudioparse"}, {&CLSID_AudioCompressorCategory, &KSCATEGORY_ENCODER});
    add(CLSID_MPEG2Encoder, "Microsoft MPEG-2 Encoder", MERIT_DO_NOT_USE, {rawVideo, pcm}, {programStreamType()},
        [] { return Ref<Filter>(makeObject<OneFilterEncoder>()); },
        {"videoconvert", "videoscale", "mpeg2enc", "mpegvideoparse", "audioconvert", "audioresample", "avenc_mp2",
         "mpegaudioparse", "mpegpsmux"},
        {&CLSID_LegacyAmFilterCategory});
    add(CLSID_MPEG2Multiplexer, "MPEG-2 Multiplexer", MERIT_DO_NOT_USE, {mpeg2VideoType(), mpegAudioType()},
        {programStreamType()}, [] { return Ref<Filter>(makeObject<ProgramStreamMux>()); },
        {"mpegvideoparse", "mpegaudioparse", "mpegpsmux"}, {&CLSID_LegacyAmFilterCategory, &KSCATEGORY_MULTIPLEXER});
    add(CLSID_AviDest, "AVI Mux", MERIT_DO_NOT_USE, {MediaType()}, {MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_Avi)},
        [] { return Ref<Filter>(makeObject<AviMux>()); }, {"avimux", "identity", "videoconvert", "audioconvert"},
        {&CLSID_LegacyAmFilterCategory});
}

} // namespace plat
