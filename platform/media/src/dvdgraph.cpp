// The DVD graph builder: a graph of its own, filled for a disc with the navigator, the video
// and sound decoders, the caption decoder and the default renderers.
#include "builtin.h"
#include "plat/media/captions.h"
#include "plat/media/dvd.h"
#include "plat/media/renderers.h"

namespace plat {

// Assembles a playback graph for one disc and gives access to the disc filter's control and query
// interfaces. renderDvdVideoVolume adds the navigator first, since each later branch starts from
// one of its pins, then joins decoders and renderers to it. A branch that fails is noted in the
// status while the others go on, and filters left without a connection are taken out at the end.
// getDvdInfo and getDvdControl find their interfaces on nav_, so they answer E_NOINTERFACE until a
// render call has got past opening the disc.
const Guid CLSID_DvdGraphBuilder = guidOf("FCC152B7-F372-11D0-8E00-00C04FD7C08B");

namespace {

Ref<Pin> pinNamed(const Ref<Filter>& f, const char* name) { return f ? f->findPin(name) : nullptr; }

class DvdGraphBuilderImpl final : public DvdGraphBuilder {
public:
    DvdGraphBuilderImpl() : graph_(FilterGraph::create()) {}

    HResult getFiltergraph(Ref<FilterGraph>* graph) override {
        if (!graph) return E_POINTER;
        *graph = graph_;
        return S_OK;
    }

    HResult renderDvdVideoVolume(const std::string* path, uint32_t flags, DvdRenderStatus* status) override {
        (void)flags;  // decoding is done in software either way
        DvdRenderStatus st;
        // Refused even when the earlier call ended in VFW_E_CANNOT_RENDER, because nav_ stays set
        // after that.
        if (nav_) return VFW_E_DVD_OPERATION_INHIBITED;  // rendered once per graph
        Ref<Filter> nav;
        if (HResult hr = createFilter(CLSID_DVDNavigator, &nav); hr < 0) return hr;
        graph_->addFilter(nav, "DVD Navigator");
        nav_ = nav;
        if (path && !path->empty()) {
            Ref<DvdControl> control = queryInterface<DvdControl>(nav);
            // A directory the navigator rejects undoes both steps above, so the caller can try
            // again with another path on the same builder.
            if (HResult hr = control ? control->setDVDDirectory(*path) : E_NOINTERFACE; hr < 0) {
                graph_->removeFilter(nav);
                nav_ = nullptr;
                return hr;
            }
        }

        // Video with its sub-pictures, blended by the decoder.
        Ref<Filter> video, audio, vout, aout;
        createFilter(CLSID_CMpegVideoCodec, &video);
        if (video && graph_->addFilter(video, "Video Decoder") >= 0 &&
            graph_->connect(pinNamed(nav, "Video").get(), pinNamed(video, "Input").get()) >= 0) {
            // A refusal here costs only the sub-pictures; the picture is still taken on to its
            // renderer below.
            if (graph_->connectDirect(pinNamed(nav, "SubPicture").get(), pinNamed(video, "Sub-picture").get()) < 0)
                st.failedSubpicture = true;
            if (createFilter(CLSID_VideoRenderer, &vout) < 0 || graph_->addFilter(vout, "Video Renderer") < 0 ||
                graph_->connect(pinNamed(video, "Output").get(), vout->pins().empty() ? nullptr : vout->pins()[0].get()) < 0)
                st.failedVideo = true;
        } else {
            // Sub-pictures reach the screen only through the video decoder, so losing it loses
            // both.
            st.failedVideo = st.failedSubpicture = true;
        }
        // Sound, through the disc sound decoder to the default output.
        createFilter(CLSID_DvdAudioDecoder, &audio);
        if (audio && graph_->addFilter(audio, "Audio Decoder") >= 0 &&
            graph_->connect(pinNamed(nav, "AC3").get(), pinNamed(audio, "Input").get()) >= 0) {
            aout = makeDefaultAudioRenderer();
            if (!aout || graph_->addFilter(aout, "DSound Renderer") < 0 ||
                graph_->connect(pinNamed(audio, "Output").get(), aout->pins().empty() ? nullptr : aout->pins()[0].get()) < 0)
                st.failedAudio = true;
        } else {
            st.failedAudio = true;
        }
        // Captions: the decoder is there for players that show them.
        Ref<Filter> line21;
        if (createFilter(CLSID_Line21Decoder, &line21) >= 0) graph_->addFilter(line21, "Line 21 Decoder");

        // Parts that failed leave no unconnected filters behind.
        for (const Ref<Filter>& f : {video, vout, audio, aout}) {
            // A filter may have been created and then refused by the graph; such a one is not in
            // graph_ and must not be removed from it.
            if (!f || f->graph() != graph_.get()) continue;
            bool any = false;
            for (const Ref<Pin>& p : f->pins()) any = any || p->connectedTo();
            if (!any) graph_->removeFilter(f);
        }
        // One failed stream gives S_FALSE, and so do video and sub-pictures failing together while
        // sound plays. Only video and sound both failing is an error, and the status is copied out
        // before that test, so the caller gets the details then too.
        int failures = int(st.failedVideo) + int(st.failedAudio) + int(st.failedSubpicture);
        st.failedStreams = failures ? S_FALSE : S_OK;
        if (status) *status = st;
        if (st.failedVideo && st.failedAudio) return VFW_E_CANNOT_RENDER;
        return failures ? S_FALSE : S_OK;
    }

    HResult getDvdInfo(Ref<DvdInfo>* info) override {
        if (!info) return E_POINTER;
        *info = nav_ ? queryInterface<DvdInfo>(nav_) : nullptr;
        return *info ? S_OK : E_NOINTERFACE;
    }
    HResult getDvdControl(Ref<DvdControl>* control) override {
        if (!control) return E_POINTER;
        *control = nav_ ? queryInterface<DvdControl>(nav_) : nullptr;
        return *control ? S_OK : E_NOINTERFACE;
    }

private:
    Ref<FilterGraph> graph_;
    Ref<Filter> nav_;
};

} // namespace

HResult createDvdGraphBuilder(Ref<DvdGraphBuilder>* out) {
    if (!out) return E_POINTER;
    *out = Ref<DvdGraphBuilder>(makeObject<DvdGraphBuilderImpl>());
    return S_OK;
}

} // namespace plat
