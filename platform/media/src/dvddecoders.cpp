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

GstPad* borrowedPad(GstElement* e, const char* name) {
    GstPad* p = e ? gst_element_get_static_pad(e, name) : nullptr;
    if (p) gst_object_unref(p);  // the element keeps it
    return p;
}

// MPEG-2 video to pictures; sub-pictures and their button highlights are blended over them.
// The decoding chain is made when the video input connects.
class Mpeg2VideoDecoder final : public Filter {
public:
    Mpeg2VideoDecoder() : Filter(CLSID_CMpegVideoCodec, "Microsoft MPEG-2 Video Decoder") {
        if (!addElements("identity name=chainin") || !addElements("identity name=spin")) return;
        addInputPin("Input", {MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO)}, borrowedPad(byName("chainin"), "sink"));
        addInputPin("Sub-picture", {MediaType(MEDIATYPE_Video, MEDIASUBTYPE_DVD_SUBPICTURE)},
                    borrowedPad(byName("spin"), "sink"));
        output_ = addOutputPin("Output", {MediaType(MEDIATYPE_Video, GUID_NULL)}, nullptr);
    }
    void pinConnected(Pin* pin) override {
        if (pin->direction() != PinDirection::Input || pin->name() != "Input" || built_ || !output_) return;
        built_ = true;
        if (!addElements("mpegvideoparse name=first ! avdec_mpeg2video ! dvdspu name=spu ! identity name=last") ||
            !gst_element_link(byName("chainin"), byName("first")) ||
            !gst_element_link_pads(byName("spin"), "src", byName("spu"), "subpicture"))
            return;
        if (GST_STATE(bin_) > GST_STATE_NULL) gst_bin_sync_children_states(GST_BIN(bin_));
        setPinTarget(output_.get(), borrowedPad(byName("last"), "src"));
    }

private:
    Ref<Pin> output_;
    bool built_ = false;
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
    {"audio/x-lpcm", "identity", "dvdlpcmdec"},
    {"audio/mpeg", "mpegaudioparse", "mpg123audiodec"},
};

class DvdAudioDecoder final : public Filter {
public:
    DvdAudioDecoder(const Guid& clsid, const char* name, std::vector<MediaType> inputs) : Filter(clsid, name) {
        if (!addElements("identity name=chainin") ||
            !addElements("audioconvert name=conv ! audio/x-raw,format=S16LE,layout=interleaved,channels=2 ! identity name=last"))
            return;
        addInputPin("Input", std::move(inputs), borrowedPad(byName("chainin"), "sink"));
        addOutputPin("Output", {MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM)}, borrowedPad(byName("last"), "src"));
        gst_pad_add_probe(borrowedPad(byName("chainin"), "src"), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, &DvdAudioDecoder::onEvent,
                          this, nullptr);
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
    static GstPadProbeReturn onEvent(GstPad*, GstPadProbeInfo* info, gpointer data) {
        GstEvent* ev = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(ev) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
        GstCaps* caps = nullptr;
        gst_event_parse_caps(ev, &caps);
        if (!caps || gst_caps_get_size(caps) == 0) return GST_PAD_PROBE_OK;
        static_cast<DvdAudioDecoder*>(data)->replug(gst_structure_get_name(gst_caps_get_structure(caps, 0)));
        return GST_PAD_PROBE_OK;
    }
    void replug(const char* capsName) {
        std::lock_guard lock(lock_);
        const AudioChain* chain = nullptr;
        for (const AudioChain& c : kAudioChains)
            if (std::strcmp(c.caps, capsName) == 0) chain = &c;
        if (!chain || chain == current_) return;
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
        if (!gst_element_link_many(in, parser, decoder, conv, nullptr)) {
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
