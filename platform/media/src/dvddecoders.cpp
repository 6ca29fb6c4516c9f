// The MPEG-2 video decoder with its sub-picture input, and the audio decoder of a disc's
// sound formats (AC-3, DTS, LPCM and MPEG audio), which follows a stream whose format changes
// while it plays (a disc's sound track chosen anew).
#include "builtin.h"
#include "gst_util.h"
#include "plat/media/dvd.h"

#include <gst/gst.h>

#include <cstring>
#include <mutex>

namespace plat {

namespace {

// MPEG-2 video to pictures; sub-pictures and their button highlights are blended over them
// (dvdspu). The decoding chain is made when the video input connects.
class Mpeg2VideoDecoder final : public Filter {
public:
    Mpeg2VideoDecoder() : Filter(CLSID_CMpegVideoCodec, "Microsoft MPEG-2 Video Decoder") {
        if (!addElements("identity name=chainin") || !addElements("identity name=spin")) return;
        addInputPin("Input", {MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO)}, staticPad(byName("chainin"), "sink"));
        addInputPin("Sub-picture", {MediaType(MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE)},
                    staticPad(byName("spin"), "sink"));
        gst_pad_add_probe(staticPad(byName("spin"), "src"), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &Mpeg2VideoDecoder::onSubpictureEvent,
                          nullptr, nullptr);
        output_ = addOutputPin("Output", {MediaType(MEDIATYPE_Video, GUID_NULL)}, nullptr);
    }
    void pinConnected(Pin* pin) override {
        if (pin->direction() != PinDirection::Input || !output_) return;
        if (pin->name() == "Sub-picture") {
            wantSpu_ = true;
            if (built_) addBlender();
            return;
        }
        if (built_) return;
        built_ = true;
        // Into its own frames: see decodeIntoOwnFrames.
        if (!addElements("mpegvideoparse name=first ! avdec_mpeg2video name=dec direct-rendering=false ! identity name=last") ||
            !gst_element_link(byName("chainin"), byName("first")))
            return;
        if (wantSpu_) addBlender();
        if (GST_STATE(bin_) > GST_STATE_NULL) gst_bin_sync_children_states(GST_BIN(bin_));
        setPinTarget(output_.get(), staticPad(byName("last"), "src"));
    }

private:
    // On the sub-picture streaming thread, where the source marks a jump: the blender's
    // sub-picture input is flushed (its running sub-picture and any not yet due are
    // dropped; palette, highlight and display-mode changes queued stay) without resetting
    // the running time, and is given the stream's segment again.
    static GstPadProbeReturn onSubpictureEvent(GstPad* pad, GstPadProbeInfo* info, gpointer) {
        GstEvent* ev = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(ev) != GST_EVENT_CUSTOM_DOWNSTREAM) return GST_PAD_PROBE_OK;
        const GstStructure* s = gst_event_get_structure(ev);
        if (!s || !gst_structure_has_name(s, kSubpictureJump)) return GST_PAD_PROBE_OK;
        if (GstPad* blender = gst_pad_get_peer(pad)) {
            gst_pad_send_event(blender, gst_event_new_flush_start());
            gst_pad_send_event(blender, gst_event_new_flush_stop(FALSE));
            if (GstEvent* segment = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) gst_pad_send_event(blender, segment);
            gst_object_unref(blender);
        }
        return GST_PAD_PROBE_DROP;
    }

    // The sub-picture blender goes between the decoder and the output only for a stream with
    // sub-pictures (it takes 4:2:0 pictures only).
    void addBlender() {
        if (spuAdded_) return;
        GstElement* spu = gst_element_factory_make("dvdspu", "spu");
        if (!spu || !gst_bin_add(GST_BIN(bin_), spu)) return;
        spuAdded_ = true;
        gst_element_unlink(byName("dec"), byName("last"));
        if (!gst_element_link_pads(byName("dec"), "src", spu, "video") || !gst_element_link_pads(spu, "src", byName("last"), "sink") ||
            !gst_element_link_pads(byName("spin"), "src", spu, "subpicture"))
            mediaWarn("cannot add the sub-picture blender");
        if (GST_STATE(bin_) > GST_STATE_NULL) gst_element_sync_state_with_parent(spu);
    }

    Ref<Pin> output_;
    bool built_ = false;
    bool wantSpu_ = false;
    bool spuAdded_ = false;
};

// Sound comes out as 16-bit stereo (a disc's surround tracks mixed down), whatever the track.
// The parser and decoder for a stream's caps; null names for caps no decoder here takes.
struct AudioChain {
    const char* caps;
    const char* parser;
    const char* decoder;
};
constexpr AudioChain kAudioChains[] = {
    {"audio/x-ac3", "ac3parse", "avdec_ac3"},
    {"audio/ac3", "ac3parse", "avdec_ac3"},
    {"audio/x-dts", "dcaparse", "avdec_dca"},
    {"audio/x-private1-lpcm", "identity", "dvdlpcmdec"},
    {"audio/mpeg", "mpegaudioparse", "mpg123audiodec"},
};

class DvdAudioDecoder final : public Filter {
public:
    DvdAudioDecoder(const Guid& clsid, const char* name, std::vector<MediaType> inputs) : Filter(clsid, name) {
        if (!addElements("identity name=chainin") ||
            !addElements("audioconvert name=conv ! audio/x-raw,format=S16LE,layout=interleaved,channels=2 ! identity name=last"))
            return;
        addInputPin("Input", std::move(inputs), staticPad(byName("chainin"), "sink"));
        addOutputPin("Output", {MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)}, staticPad(byName("last"), "src"));
        gst_pad_add_probe(staticPad(byName("chainin"), "src"),
                          GstPadProbeType(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM),
                          &DvdAudioDecoder::onEvent, this, nullptr);
    }

    void pinConnected(Pin* pin) override {
        // The connection's type no longer holds the stream to one format.
        if (pin->direction() != PinDirection::Input || !pin->pad()) return;
        if (GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(pin->pad()))) {
            if (GstElement* capsFilter = gst_pad_get_parent_element(target)) {
                g_object_set(capsFilter, "caps", nullptr, nullptr);
                gst_object_unref(capsFilter);
            }
            gst_object_unref(target);
        }
    }

private:
    // On the streaming thread: a stream of another format gets its own parser and decoder
    // before its caps go on.
    static const AudioChain* chainFor(const GstCaps* caps) {
        if (!caps || gst_caps_get_size(caps) == 0) return nullptr;
        const char* name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
        for (const AudioChain& c : kAudioChains)
            if (std::strcmp(c.caps, name) == 0) return &c;
        return nullptr;
    }
    static GstPadProbeReturn onEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
        if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM) {
            // Every format of the table is taken (the chain for it is made when it comes),
            // whatever the chain in place now takes.
            GstQuery* q = GST_PAD_PROBE_INFO_QUERY(info);
            if (GST_QUERY_TYPE(q) == GST_QUERY_ACCEPT_CAPS) {
                GstCaps* caps = nullptr;
                gst_query_parse_accept_caps(q, &caps);
                if (!chainFor(caps)) return GST_PAD_PROBE_OK;
                gst_query_set_accept_caps_result(q, TRUE);
                return GST_PAD_PROBE_HANDLED;
            }
            if (GST_QUERY_TYPE(q) == GST_QUERY_CAPS) {
                GstCaps* filter = nullptr;
                gst_query_parse_caps(q, &filter);
                GstCaps* all = gst_caps_new_empty();
                for (const AudioChain& c : kAudioChains) gst_caps_append_structure(all, gst_structure_new_empty(c.caps));
                if (filter) {
                    GstCaps* both = gst_caps_intersect_full(filter, all, GST_CAPS_INTERSECT_FIRST);
                    gst_caps_unref(all);
                    all = both;
                }
                gst_query_set_caps_result(q, all);
                gst_caps_unref(all);
                return GST_PAD_PROBE_HANDLED;
            }
            return GST_PAD_PROBE_OK;
        }
        GstEvent* ev = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(ev) == GST_EVENT_CUSTOM_DOWNSTREAM) {
            // A source that is about to change format says so first, so the new chain is in
            // place when the new caps are checked on their way in.
            const GstStructure* s = gst_event_get_structure(ev);
            const char* text = s && gst_structure_has_name(s, kFormatChange) ? gst_structure_get_string(s, "caps") : nullptr;
            if (!text) return GST_PAD_PROBE_OK;
            GstCaps* caps = gst_caps_from_string(text);
            if (const AudioChain* chain = chainFor(caps)) static_cast<DvdAudioDecoder*>(data)->replug(chain);
            if (caps) gst_caps_unref(caps);
            return GST_PAD_PROBE_DROP;
        }
        if (GST_EVENT_TYPE(ev) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
        GstCaps* caps = nullptr;
        gst_event_parse_caps(ev, &caps);
        if (const AudioChain* chain = chainFor(caps)) static_cast<DvdAudioDecoder*>(data)->replug(chain);
        return GST_PAD_PROBE_OK;
    }
    void replug(const AudioChain* chain) {
        std::lock_guard lock(lock_);
        const char* capsName = chain->caps;
        if (chain == current_ || (current_ && std::strcmp(current_->decoder, chain->decoder) == 0)) return;
        GstElement* in = byName("chainin");
        GstElement* conv = byName("conv");
        for (GstElement*& e : chainElements_) {
            if (!e) continue;
            gst_element_set_locked_state(e, TRUE);
            gst_element_set_state(e, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(bin_), e);
            e = nullptr;
        }
        current_ = nullptr;
        GstElement* parser = gst_element_factory_make(chain->parser, nullptr);
        GstElement* decoder = gst_element_factory_make(chain->decoder, nullptr);
        if (!parser || !decoder) {
            if (parser) gst_object_unref(gst_object_ref_sink(parser));
            if (decoder) gst_object_unref(gst_object_ref_sink(decoder));
            mediaWarn("no decoder for %s", capsName);
            return;
        }
        gst_bin_add_many(GST_BIN(bin_), parser, decoder, nullptr);
        chainElements_[0] = parser;
        chainElements_[1] = decoder;
        // The pads still hold the old format's caps: linked without caps checks.
        auto link = [](GstElement* a, GstElement* b) {
            GstPad* src = gst_element_get_static_pad(a, "src");
            GstPad* sink = gst_element_get_static_pad(b, "sink");
            const bool ok = src && sink && gst_pad_link_full(src, sink, GST_PAD_LINK_CHECK_NOTHING) == GST_PAD_LINK_OK;
            if (src) gst_object_unref(src);
            if (sink) gst_object_unref(sink);
            return ok;
        };
        if (!link(in, parser) || !link(parser, decoder) || !link(decoder, conv)) {
            mediaWarn("cannot link the decoder for %s", capsName);
            return;
        }
        gst_element_sync_state_with_parent(decoder);
        gst_element_sync_state_with_parent(parser);
        current_ = chain;
    }

    std::mutex lock_;
    const AudioChain* current_ = nullptr;
    GstElement* chainElements_[2] = {nullptr, nullptr};
};

} // namespace

Ref<Filter> makeMpeg2VideoDecoder() { return Ref<Filter>(makeObject<Mpeg2VideoDecoder>()); }

Ref<Filter> makeDvdAudioDecoder(const Guid& clsid, const char* name, std::vector<MediaType> inputs) {
    return Ref<Filter>(makeObject<DvdAudioDecoder>(clsid, name, std::move(inputs)));
}

} // namespace plat
