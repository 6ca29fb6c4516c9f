// Connecting the live graph of a plain capture card whose picture is encoded in software:
// straight to the renderers, or, with timeshifting, into the stream buffer sink while a
// second graph plays from the buffer's source.
#include "plat/base/text.h"
#include "plat/media/capture.h"
#include "plat/media/renderers.h"
#include "plat/media/streambuffer.h"
#include "TVCont.h"
#include "ffdshow.h"

using plat::Filter;
using plat::Guid;
using plat::HResult;
using plat::Pin;
using plat::PinDirection;
using plat::Ref;

namespace {

constexpr const char* kFn = "CTVCont::connectSoft";
// One bit of m_nCapabilities: a value of 6 has it set (6 & 4 = 4) and takes the hardware-encoded
// branch, while 3 does not.
constexpr uint32_t kCapMpeg2Capture = 4;

// The index counts only pins of the wanted direction, since the decrement runs only after the
// direction has matched. With pins in, out, out and index 1, the first output lowers the index to
// 0 and the second is returned. Too few pins, or no filter, give null.
Ref<Pin> firstPin(Filter* f, PinDirection dir, int index = 0) {
    if (!f) return nullptr;
    for (const Ref<Pin>& p : f->pins())
        if (p->direction() == dir && index-- == 0) return p;
    return nullptr;
}

// Adds the filter to the graph under the name unless it is there already; moves it from
// another graph first.
void place(plat::FilterGraph* graph, const Ref<Filter>& f, const char* name) {
    if (!graph || !f || f->graph() == graph) return;
    // A filter can belong to one graph at a time, so its pins are freed in the old graph before it
    // is removed there and added here.
    if (plat::FilterGraph* other = f->graph()) {
        for (const Ref<Pin>& p : f->pins())
            if (p->connectedTo()) other->disconnect(p.get());
        other->removeFilter(f);
    }
    graph->addFilter(f, name);
}

void takeOut(plat::FilterGraph* graph, const Ref<Filter>& f) {
    if (!graph || !f || f->graph() != graph) return;
    // Each end of a connection is disconnected by its own call. The peer is fetched beforehand,
    // because it can no longer be asked for once the link is gone.
    for (const Ref<Pin>& p : f->pins())
        if (Ref<Pin> peer = p->connectedTo()) graph->disconnect(peer.get()), graph->disconnect(p.get());
    graph->removeFilter(f);
}

// The stream buffer's inputs take their kinds of stream as they come: the last hop into
// the sink connects directly, so no catalogue filter is tried in between.
HResult intoBuffer(CTVCont& tv, const Guid* category, const Ref<Pin>& source, const Ref<Filter>& via) {
    plat::FilterGraph* g = tv.m_pGraph.get();
    Filter* sink = tv.m_pStreamBufferSink.get();
    // Only a free output pin will do. Callers rely on this check to pass on a pin that was not
    // found or is already in use and simply get a failure back.
    if (!g || !sink || !source || source->direction() != PinDirection::Output || source->connectedTo()) return plat::E_FAIL;
    if (category && plat::pinCategory(*source) != *category) return plat::E_FAIL;
    Ref<Pin> out = source;
    Ref<Pin> viaIn;
    if (via) {
        // The middle filter is not added here; it must already be in the live graph and have a
        // free input.
        if (via->graph() != g) return plat::VFW_E_NOT_IN_GRAPH;
        for (const Ref<Pin>& p : via->pins())
            if (p->direction() == PinDirection::Input && !p->connectedTo()) {
                viaIn = p;
                break;
            }
        // This hop uses the graph's ordinary connect, which may place converters in between; only
        // the last hop is limited to a direct connection.
        if (!viaIn || plat::failed(g->connect(source.get(), viaIn.get()))) return plat::VFW_E_CANNOT_CONNECT;
        out = nullptr;
        // The output is looked for after the input is joined, since many filters settle their
        // output only then. If none is free, out stays null, the sink is not tried and the first
        // hop is undone.
        for (const Ref<Pin>& p : via->pins())
            if (p->direction() == PinDirection::Output && !p->connectedTo()) {
                out = p;
                break;
            }
    }
    // Each free input of the sink is offered the stream in turn, and the first that accepts it
    // keeps it.
    if (out)
        for (const Ref<Pin>& in : sink->pins())
            if (in->direction() == PinDirection::Input && !in->connectedTo() &&
                plat::succeeded(g->connectDirect(out.get(), in.get())))
                return plat::S_OK;
    // Frees the source again, so that the caller can try another route with the same pin.
    if (viaIn) g->disconnect(source.get()), g->disconnect(viaIn.get());
    return plat::VFW_E_CANNOT_CONNECT;
}

// The capture filter's output pin of the category (any kind of stream), none without one.
Ref<Pin> categoryPin(CTVCont& tv, const Guid& category) {
    // The result is null without a builder or a capture filter, which RestoreSavedFormat accepts
    // as nothing to do.
    Ref<Pin> pin;
    if (tv.m_pBuilder && tv.m_pCaptureFilter)
        tv.m_pBuilder->findPin(tv.m_pCaptureFilter, PinDirection::Output, &category, nullptr, false, 0, &pin);
    return pin;
}

HResult intoBuffer(CTVCont& tv, const Guid* category, const Guid* type, const Ref<Filter>& source,
                   const Ref<Filter>& via) {
    Ref<Pin> pin;
    if (!tv.m_pBuilder || !source ||
        plat::failed(tv.m_pBuilder->findPin(source, PinDirection::Output, category, type, true, 0, &pin)))
        return plat::E_FAIL;
    // The search has already matched the category, so none is passed on to be checked a second
    // time.
    return intoBuffer(tv, nullptr, pin, via);
}

} // namespace

// ffdshow joins the graph with the chosen preset made active; a decoder that refuses the
// preset stays as it is.
void CTVCont::AddFFDShowWithPreset(plat::FilterGraph* graph) {
    // Without the filter or with an empty preset ffdshow stays out. Unlike AddVideoOptionFilters,
    // this moves the filter over from another graph, because place does so.
    if (!m_pFFDShow || m_sFFDPreset.empty()) return;
    try {
        place(graph, m_pFFDShow, "ffdshow MPEG-4 Video Decoder");
        // A filter without this interface remains in the graph with the preset it already had.
        if (auto* dec = dynamic_cast<ffdshow::IffdshowDecVideo*>(m_pFFDShow.get())) dec->setActivePreset(m_sFFDPreset, 0);
    } catch (...) {
    }
}

// The sink and the source graph together select the timeshift build; if either is missing, the
// card is joined straight to the renderers. The tail is common to both and runs last, as it
// searches from the capture filter of the finished graph. The result is true in every case;
// failures show only in the trace.
bool CTVCont::connectSoft() {
    TraceStep(kFn, 0, "Connecting Generic");
    if (m_pStreamBufferSink && m_pSourceGraph)
        connectSoftTimeshift();
    else
        connectSoftPlain();
    connectSoftTail();
    return true;
}

void CTVCont::connectSoftTimeshift() {
    plat::CaptureGraphBuilder* b = m_pBuilder.get();
    plat::FilterGraph* live = m_pGraph.get();
    plat::FilterGraph* play = m_pSourceGraph.get();
    const Guid* capture = &plat::PIN_CATEGORY_CAPTURE;
    const Guid* video = &plat::MEDIATYPE_Video;
    const Guid* audio = &plat::MEDIATYPE_Audio;

    TraceStep(kFn, 0, "Connecting Generic1-1");
    // Decoders and post filters belong to playback, so they leave the live graph before anything
    // is connected there; left behind, they could be drawn into the rendering of the live streams.
    takeOut(live, m_pVideoDecFilter);
    TraceStep(kFn, 0, "Connecting Generic1-2");
    takeOut(live, m_pAudioDecFilter);
    TraceStep(kFn, 0, "Connecting Generic1-3");
    takeOut(live, m_pVideoPostProcess);
    TraceStep(kFn, 0, "Connecting Generic1-4");
    takeOut(live, m_pAudioPostProcess);

    // Cleared because the buffer is fed from the capture pin; later choices of pin and of saved
    // format follow this flag.
    m_bPreviewPath = false;
    TraceStep(kFn, 0, "Connecting Generic1");
    // Capture filters of this platform have no video-port pin: the picture always goes
    // through the capture pin.
    if (m_pOutFileFilter) place(live, m_pOutFileFilter, "File Out");
    // From here on the sink belongs to the live graph, and the source with all the renderers to
    // the playback graph. The buffer is the only link between the two.
    place(live, m_pStreamBufferSink, "Buffer Sink");
    place(play, m_pStreamBufferSource, "Buffer Source");
    place(play, m_pVideoPostProcess, "Video Post");
    place(play, m_pAudioPostProcess, "Audio Post");
    const bool overlay = m_pOverlayMixer && !m_bUseVMR && !m_bUseEVP;
    if (overlay) place(play, m_pOverlayMixer, "Overlay Mixer");

    TraceStep(kFn, 0, "Connecting Generic2");
    AddFFDShowWithPreset(play);
    place(play, m_pVideoFilter, "Video Out");
    place(play, m_pAudioFilter, "Audio Out");
    place(play, m_pVideoDecFilter, "Video Decoder");
    place(play, m_pAudioDecFilter, "Audio Decoder");

    TraceStep(kFn, 0, "Connecting Generic3");
    if (m_nCapabilities & kCapMpeg2Capture) {
        // The card encodes itself: its stream is split and the elementary streams buffered.
        place(live, m_pMpegDemuxFilter, "Demux");
        ConfigMPEGDemux();
        TraceStep(kFn, 0, "cap. to tee");
        // The card's multiplexed stream enters the tee once and leaves twice: the first output
        // feeds the demultiplexer, whose sound and picture outputs go into the buffer, and the
        // second feeds the file.
        Connect(FindMPEG2CapturePin(live, m_pCaptureFilter.get()).get(), firstPin(m_pTeeFilter.get(), PinDirection::Input).get());
        TraceStep(kFn, 0, "tee to demux");
        SafeRenderStream(b, nullptr, nullptr, firstPin(m_pTeeFilter.get(), PinDirection::Output), nullptr, m_pMpegDemuxFilter);
        TraceStep(kFn, 0, "render audio");
        if (m_pMpegDemuxFilter)
            intoBuffer(*this, nullptr, FindPinByName(m_pMpegDemuxFilter.get(), "Audio Out", nullptr), nullptr);
        TraceStep(kFn, 0, "render video");
        if (m_pMpegDemuxFilter)
            intoBuffer(*this, nullptr, FindPinByName(m_pMpegDemuxFilter.get(), "Video Out", nullptr), nullptr);
        TraceStep(kFn, 0, "tee to file");
        // Index 1 is the tee's second output, as the first was used for the demultiplexer above.
        Connect(firstPin(m_pTeeFilter.get(), PinDirection::Output, 1).get(), firstPin(m_pOutFileFilter.get(), PinDirection::Input).get());
    } else {
        TraceStep(kFn, 0, "Connecting Generic4");
        // The multiplexer only makes the recording: without a writer for its output it
        // would stall the graph, so it stays out.
        Ref<Filter> mux = m_pOutFileFilter ? m_pMPEGMuxer : nullptr;
        // Set when the multiplexer is also the encoder. It then takes picture and sound unencoded
        // from the two tees; otherwise it takes what the separate encoders deliver.
        bool oneFilter = false;
        if (mux) {
            place(live, mux, "MUX");
            oneFilter = plat::iequals(mux->friendlyName(), "Microsoft MPEG-2 Encoder");
        }
        TraceStep(kFn, 0, "Connecting Generic41");
        place(live, m_pDVEncoder, "DV Encoder");
        TraceStep(kFn, 0, "Connecting Generic42");
        place(live, m_pTeeFilter2, "Tee 2");
        place(live, m_pDVEncoder2, "DV Encoder2");
        TraceStep(kFn, 0, "Connecting Generic43");
        // Saved formats go onto the pins before anything is connected, so that the connections are
        // made with them. On the capture pin YUY2 replaces whatever subtype was saved.
        RestoreSavedFormat(categoryPin(*this, plat::PIN_CATEGORY_PREVIEW).get(), "Preview", false);
        TraceStep(kFn, 0, "Connecting Generic44");
        RestoreSavedFormat(categoryPin(*this, plat::PIN_CATEGORY_CAPTURE).get(), "Capture", true);

        TraceStep(kFn, 0, "Connecting Generic45");
        // Only the word "None" turns this off; an empty name still selects the separate audio
        // capture filter when there is one.
        const bool lineAudio = m_pAudioCaptureFilter && m_sAudioLineConnection != "None";
        const Ref<Filter>& tee2 = m_pTeeFilter2;
        const Ref<Filter>& aenc = m_pDVEncoder2;
        // Picks the route by what will use the sound. With the combined encoder, or with no audio
        // encoder at all, it goes through Tee 2 straight into the buffer. With a separate encoder
        // it goes through Tee 2 into that, and the encoder's output enters the buffer only when no
        // multiplexer needs it.
        auto fromAudioCapture = [&] {
            if (oneFilter) return intoBuffer(*this, capture, audio, m_pAudioCaptureFilter, tee2);
            if (aenc) {
                HResult hr = SafeRenderStream(b, nullptr, audio, m_pAudioCaptureFilter, tee2, aenc);
                if (!mux) intoBuffer(*this, nullptr, nullptr, aenc, nullptr);
                // The result tells whether the sound reached the encoder; the further hop into the
                // buffer is not part of it.
                return hr;
            }
            return intoBuffer(*this, nullptr, audio, m_pAudioCaptureFilter, tee2);
        };
        if (lineAudio) {
            fromAudioCapture();
        } else if (oneFilter) {
            // The pin category is given because the sound comes from the capture filter itself,
            // which may offer more than one output.
            intoBuffer(*this, capture, audio, m_pCaptureFilter, tee2);
        } else if (mux && aenc) {
            // The encoder feeds the multiplexer; the buffer takes the sound from Tee 2.
            if (plat::failed(SafeRenderStream(b, capture, audio, m_pCaptureFilter, tee2, aenc)) && m_pAudioCaptureFilter)
                fromAudioCapture();
        } else {
            // Nothing records the sound: the buffer takes it straight from the card.
            if (plat::failed(intoBuffer(*this, capture, audio, m_pCaptureFilter, nullptr)) && m_pAudioCaptureFilter)
                fromAudioCapture();
        }

        TraceStep(kFn, 0, "Connecting Generic46");
        const Ref<Filter>& venc = m_pDVEncoder;
        const Ref<Filter>& tee1 = m_pTeeFilter;
        if (m_pCaptureFilter) {
            // The tee's place differs. With the combined encoder it stands before the video
            // encoder and hands on the raw picture; with separate encoders it stands behind, so
            // the multiplexer and the buffer share one encoded stream.
            if (mux) {
                HResult hr = oneFilter ? SafeRenderStream(b, capture, video, m_pCaptureFilter, tee1, venc)
                                       : SafeRenderStream(b, capture, video, m_pCaptureFilter, venc, tee1);
                if (plat::failed(hr)) TraceStep(kFn, 0, "Failed to connect Capture");
            } else {
                // Without a multiplexer the tee again carries the raw picture, which the AVI
                // branch below can pass through its own codec while the encoder feeds the buffer.
                SafeRenderStream(b, capture, video, m_pCaptureFilter, tee1, venc);
                intoBuffer(*this, nullptr, nullptr, venc, nullptr);
            }
        }

        TraceStep(kFn, 0, "Connecting Generic47");
        if (mux) {
            TraceStep(kFn, 0, "Connecting Generic48");
            // With separate encoders the buffer gets its sound here, from Tee 2 ahead of the audio
            // encoder.
            if (!oneFilter) intoBuffer(*this, nullptr, nullptr, tee2, nullptr);
            SafeRenderStream(b, nullptr, nullptr, tee1, nullptr, mux);
            // The multiplexer's inputs are joined before its output is connected to the file or
            // the third tee. In both cases the last call of the branch gives the buffer its
            // encoded picture, from the encoder or from the tee behind it.
            if (oneFilter) {
                SafeRenderStream(b, nullptr, nullptr, tee2, nullptr, mux);
                intoBuffer(*this, nullptr, nullptr, venc, nullptr);
            } else {
                SafeRenderStream(b, nullptr, nullptr, aenc, nullptr, mux);
                intoBuffer(*this, nullptr, nullptr, tee1, nullptr);
            }
            TraceStep(kFn, 0, "Connecting Generic49");
            // When serving the network, the finished stream is split once more: the first output
            // of Tee 3 goes to the file and the second to the network renderer.
            if (m_nStartInServerMode != 0 && m_pTeeFilter3) {
                place(live, m_pTeeFilter3, "Tee 3");
                Connect(firstPin(mux.get(), PinDirection::Output).get(), firstPin(m_pTeeFilter3.get(), PinDirection::Input).get());
                Connect(firstPin(m_pTeeFilter3.get(), PinDirection::Output).get(),
                        firstPin(m_pOutFileFilter.get(), PinDirection::Input).get());
                place(live, m_pNetRender, "Net Render");
                Connect(firstPin(m_pTeeFilter3.get(), PinDirection::Output, 1).get(),
                        firstPin(m_pNetRender.get(), PinDirection::Input).get());
            } else {
                TraceStep(kFn, 0, "Connecting Generic50");
                Connect(firstPin(mux.get(), PinDirection::Output).get(),
                        firstPin(m_pOutFileFilter.get(), PinDirection::Input).get());
                TraceStep(kFn, 0, "Connecting Generic51");
            }
        } else if (m_pOutFileFilter && m_pAVIMuxFilter) {
            // AVI recording beside the buffer.
            place(live, m_pVideoCodec, "Video Codec");
            place(live, m_pAudioCodec, "Audio Codec");
            place(live, m_pAVIMuxFilter, "AVI Mux");
            // Raw picture and sound are taken from the two tees through the optional codecs. The
            // writer is joined last, once the multiplexer has its inputs.
            SafeRenderStream(b, nullptr, nullptr, tee1, m_pVideoCodec, m_pAVIMuxFilter);
            SafeRenderStream(b, nullptr, nullptr, tee2, m_pAudioCodec, m_pAVIMuxFilter);
            SafeRenderStream(b, nullptr, nullptr, m_pAVIMuxFilter, nullptr, m_pOutFileFilter);
        } else if (!venc) {
            // No encoder: the picture cannot be buffered; nothing else to do.
        } else if (plat::failed(intoBuffer(*this, nullptr, nullptr, venc, nullptr)) && tee1) {
            // A last try for the case where the picture got as far as the tee but not into the
            // encoder: the encoder now serves as the middle filter, which works only while its
            // input is still free.
            intoBuffer(*this, nullptr, nullptr, tee1, venc);
        }
    }

    // Captions are buffered as they come, without a decoder. The CC pin is tried whenever the VBI
    // route fails, whether the pin is missing or the sink refuses it.
    if (m_bEnableCC && plat::failed(intoBuffer(*this, &plat::PIN_CATEGORY_VBI, nullptr, m_pCaptureFilter, nullptr)))
        intoBuffer(*this, &plat::PIN_CATEGORY_CC, nullptr, m_pCaptureFilter, nullptr);

    TraceStep(kFn, 0, "Connecting Generic52");
    FindCrossbars();
    TraceStep(kFn, 0, "Connecting Generic53");
    // Applied again after the connecting, this time without forcing YUY2, so a saved subtype
    // counts.
    RestoreSavedFormat(categoryPin(*this, plat::PIN_CATEGORY_CAPTURE).get(), "Capture", false);
    TraceStep(kFn, 0, "Connecting Generic54");
    // The stream buffer's source follows its sink from creation: there is no profile to
    // lock nor sink to attach.

    // The buffer's source has one output carrying both streams: no pin of its own to
    // render by picture or sound, so its pins are rendered as a whole.
    TraceStep(kFn, 0, "Render Pins");
    // Must start as false, because RenderBufferSource writes it only when it gets past setting up
    // the demultiplexer.
    bool picture = false;
    RenderBufferSource(&picture);
    if (!picture) TraceStep(kFn, 0, "Video rendering failed");
    TraceStep(kFn, 0, "After Render Pins");
    // The picture's window now belongs to the playback graph; it is bound with the video.
    m_pVidWin = nullptr;
    // The buffer's source keeps the stream's own format: it takes a saved one only when it
    // has a stream configuration of its own.
    RestoreSavedFormat(firstPin(m_pStreamBufferSource.get(), PinDirection::Output).get(), "Capture", false);
    SetCC(0);
}

// Returns true when either the picture or the sound was rendered; a caller that needs to know
// about the picture alone passes the pointer. On the early returns the pointed-to value is not
// written.
bool CTVCont::RenderBufferSource(bool* pictureRendered) {
    // The buffer holds a transport stream with the picture and the sound on fixed PIDs: a
    // demultiplexer of its own splits them for the decoders.
    plat::FilterGraph* play = m_pSourceGraph.get();
    Ref<Pin> out = firstPin(m_pStreamBufferSource.get(), PinDirection::Output);
    // An output already in use means the buffer is being played, so no second demultiplexer is
    // added.
    if (!play || !out || out->connectedTo()) return false;
    Ref<Filter> demux;
    if (plat::failed(plat::createFilter(plat::CLSID_MPEG2Demultiplexer, &demux)) ||
        plat::failed(play->addFilter(demux, "Buffer Demux")))
        return false;
    auto* split = dynamic_cast<plat::Mpeg2Demultiplexer*>(demux.get());
    // The order counts: the outputs must exist before PIDs can be mapped to them by name, and both
    // are ready before the transport stream is joined.
    if (!split ||
        plat::failed(split->createOutputPin(plat::MediaType(plat::MEDIATYPE_Video, plat::MEDIASUBTYPE_MPEG2_VIDEO),
                                            "Video Out", nullptr)) ||
        plat::failed(split->createOutputPin(
            plat::MediaType(plat::MEDIATYPE_Audio, plat::MEDIASUBTYPE_MPEG1AudioPayload), "Audio Out", nullptr)) ||
        plat::failed(split->mapStream("Video Out", plat::kStreamBufferVideoPid)) ||
        plat::failed(split->mapStream("Audio Out", plat::kStreamBufferAudioPid)) ||
        plat::failed(play->connectDirect(out.get(), firstPin(demux.get(), PinDirection::Input).get()))) {
        // Taking the half-built demultiplexer out also frees the source's output, so a caller may
        // still render that pin in another way.
        takeOut(play, demux);
        return false;
    }
    static const char* const kFn = "CTVCont::RenderBufferSource";
    // The playback graph has its own builder; m_pBuilder serves the live graph.
    plat::CaptureGraphBuilder* sb = m_pSourceBuilder.get();
    const Ref<Filter>& vpost = m_pVideoPostProcess;
    Ref<Pin> vout = demux->findPin("Video Out");
    // The picture options of the played buffer: ffdshow before the deinterlacer, never both.
    TraceStep(kFn, 0, "Add Deinterlace");
    TraceStep(kFn, 0, "Add FddShow");
    AddVideoOptionFilters(*this, play);
    // AddVideoOptionFilters does not move a filter out of another graph, so being wanted is not
    // enough: only an option that is really in this graph is used.
    const bool ffdshow = m_pFFDShow && !m_sFFDPreset.empty() && m_pFFDShow->graph() == play;
    const bool deinterlace = !ffdshow && m_pDeinterlace && m_nDeinterlaceType != 0 && m_pDeinterlace->graph() == play;
    bool picture = false;
    if (ffdshow || deinterlace) {
        const Ref<Filter>& option = ffdshow ? m_pFFDShow : m_pDeinterlace;
        TraceStep(kFn, 0, ffdshow ? "Render FddShow" : "Render Deinterlace");
        // Demultiplexer, decoder, option and renderer are joined in two steps, and both must
        // succeed. The post filter takes no part when an option is used.
        picture = plat::succeeded(SafeRenderStream(sb, nullptr, nullptr, vout, m_pVideoDecFilter, option)) &&
                  plat::succeeded(SafeRenderStream(sb, nullptr, nullptr, option, nullptr, m_pVideoFilter));
    } else {
        // Without an option the decoder feeds the post filter if there is one, otherwise the
        // renderer directly.
        picture = plat::succeeded(
            SafeRenderStream(sb, nullptr, nullptr, vout, m_pVideoDecFilter, vpost ? vpost : m_pVideoFilter));
        if (picture && vpost) SafeRenderStream(sb, nullptr, nullptr, vpost, nullptr, m_pVideoFilter);
    }
    const Ref<Filter>& apost = m_pAudioPostProcess;
    Ref<Pin> aout = demux->findPin("Audio Out");
    // Sound follows the same pattern as the picture and is tried even if the picture failed, so a
    // recording can at least be heard.
    bool sound = plat::succeeded(
        SafeRenderStream(sb, nullptr, nullptr, aout, m_pAudioDecFilter, apost ? apost : m_pAudioFilter));
    if (sound && apost) SafeRenderStream(sb, nullptr, nullptr, apost, nullptr, m_pAudioFilter);
    if (pictureRendered) *pictureRendered = picture;
    return picture || sound;
}

void CTVCont::connectSoftPlain() {
    plat::CaptureGraphBuilder* b = m_pBuilder.get();
    const Guid* video = &plat::MEDIATYPE_Video;
    // Captions are mixed over the picture as the renderer's second stream, which must
    // exist before the picture connects.
    if (auto* mixing = dynamic_cast<plat::VmrFilterConfig*>(m_pVideoFilter.get()); mixing && m_bEnableCC) {
        // The number of streams is only ever raised: a renderer already set up for two or more
        // keeps its setting.
        int32_t streams = 0;
        if (plat::succeeded(mixing->getNumberOfStreams(&streams)) && streams < 2) mixing->setNumberOfStreams(2);
    }
    // The second pass is reached only when the tee refuses the overlay mixer; the mixer has then
    // been dropped and everything is tried once more without it. The other outcomes leave after
    // the first pass.
    for (int pass = 0; pass < 2; ++pass) {
        // The graph tries filters it already holds when it connects pins, so decoders that this
        // picture does not need are taken out first.
        takeOut(m_pGraph.get(), m_pVideoDecFilter);
        takeOut(m_pGraph.get(), m_pAudioDecFilter);
        // Worked out anew in each pass, because the first pass may have dropped the mixer.
        const bool useOverlay = m_pOverlayMixer && !m_bUseVMR && !m_bUseEVP;
        if (useOverlay) place(m_pGraph.get(), m_pOverlayMixer, "Overlay Mixer");
        const Ref<Filter> output = useOverlay ? m_pOverlayMixer : m_pVideoFilter;
        // Starts as the wish and is corrected below once it is known which pin really delivers the
        // picture.
        m_bPreviewPath = !m_bForceCapturePin;
        // Capture filters here have no video-port pin: the preview pin or nothing.
        RestoreSavedFormat(categoryPin(*this, plat::PIN_CATEGORY_PREVIEW).get(), "Preview", false);
        RestoreSavedFormat(categoryPin(*this, plat::PIN_CATEGORY_CAPTURE).get(), "Capture", true);
        // The deinterlacer joins only on the capture path, and LoadVideoMediaType uses the same
        // conditions to force YUY2.
        if (m_pDeinterlace && !m_bPreviewPath && !m_bUseSmartTee && m_nDeinterlaceType != 0)
            place(m_pGraph.get(), m_pDeinterlace, "Deinterlace");
        AddFFDShowWithPreset(m_pGraph.get());

        if (m_bPreviewPath) {
            HResult hr = SafeRenderStream(b, &plat::PIN_CATEGORY_PREVIEW, video, m_pCaptureFilter, nullptr, output);
            if (plat::failed(hr)) {
                TraceStep(kFn, 0, "Preview Render Stream Failed");
                // When the preview route fails, the category is dropped and the picture goes
                // through the tee from whichever video output can be rendered.
                if (plat::failed(SafeRenderStream(b, nullptr, video, m_pCaptureFilter, m_pTeeFilter, output)))
                    TraceStep(kFn, 0, "<<< General Render Stream Failed >>>");
            } else if (hr != plat::S_OK) {
                m_bPreviewPath = false;  // the capture pin was split: no preview pin of its own
            } else if (!m_pCaptureFilter->findPin("Preview")) {
                // With no pin named Preview the picture cannot have come from one, so the last
                // step of this method applies the capture settings instead.
                m_bPreviewPath = false;
            }
            if (useOverlay) SafeRenderStream(b, nullptr, nullptr, m_pOverlayMixer, nullptr, m_pVideoFilter);
            break;
        }
        const Guid* capture = &plat::PIN_CATEGORY_CAPTURE;
        // The picture goes through the post-processor when there is one: behind the tee, then
        // to the output, or straight to the renderer when the overlay mixer refuses it.
        enum { kTryCapture, kTryGeneral, kDone } stage = kTryCapture;
        if (const Ref<Filter>& post = m_pVideoPostProcess) {
            stage = kTryGeneral;
            if (plat::succeeded(SafeRenderStream(b, capture, video, m_pCaptureFilter, m_pTeeFilter, post)) &&
                (plat::succeeded(SafeRenderStream(b, nullptr, nullptr, post, nullptr, output)) ||
                 (useOverlay && plat::succeeded(SafeRenderStream(b, nullptr, nullptr, post, nullptr, m_pVideoFilter))))) {
                TraceStep(kFn, 0, "Done Capture Render");
                stage = kDone;
            }
        }
        if (stage == kTryCapture && plat::succeeded(SafeRenderStream(b, capture, video, m_pCaptureFilter, m_pTeeFilter, output))) {
            TraceStep(kFn, 0, "Done Capture Render");
        } else if (stage != kDone) {
            TraceStep(kFn, 0, "Capture Render Stream Failed");
            // From here the demands are loosened step by step: first without the category, then
            // from a pin found by type, then from the first output of any type, and at last pin by
            // pin through the tee.
            if (plat::failed(SafeRenderStream(b, nullptr, video, m_pCaptureFilter, m_pTeeFilter, output))) {
                TraceStep(kFn, 0, "General Render Stream Failed");
                Ref<Pin> pin;
                if (m_pBuilder && plat::failed(m_pBuilder->findPin(m_pCaptureFilter, PinDirection::Output, nullptr, video,
                                                                   false, 0, &pin))) {
                    TraceStep(kFn, 0, "Find Pin Again");
                    m_pBuilder->findPin(m_pCaptureFilter, PinDirection::Output, nullptr, nullptr, false, 0, &pin);
                }
                if (!pin) {
                    TraceStep(kFn, 0, "Cannot find video pin");
                } else if (plat::failed(SafeRenderStream(b, nullptr, nullptr, pin, m_pTeeFilter, output))) {
                    TraceStep(kFn, 0, "Render Pin Failed");
                    TraceStep(kFn, 0, "Connect Video to tee");
                    // The builder has failed by now, so the two links are made by hand, using the
                    // first pins of the tee and of the output.
                    Connect(pin.get(), firstPin(m_pTeeFilter.get(), PinDirection::Input).get());
                    TraceStep(kFn, 0, "Connect tee to out");
                    if (!Connect(firstPin(m_pTeeFilter.get(), PinDirection::Output).get(),
                                 firstPin(output.get(), PinDirection::Input).get()) &&
                        useOverlay) {
                        // The tee refuses the overlay mixer: once more straight to the renderer.
                        takeOut(m_pGraph.get(), m_pOverlayMixer);
                        // Clearing the member makes the next pass aim at the renderer. It also
                        // keeps this branch from being taken twice, so the loop cannot end without
                        // having tried the direct route.
                        m_pOverlayMixer = nullptr;
                        continue;
                    }
                }
            }
        }
        TraceStep(kFn, 0, "Trying to Render Overlay Mixer");
        // The mixer is joined to the renderer after its own input; a failure here is only traced.
        if (useOverlay && plat::failed(SafeRenderStream(b, nullptr, nullptr, m_pOverlayMixer, nullptr, m_pVideoFilter)))
            TraceStep(kFn, 0, "Render of Overlay Mixer Failed");
        break;
    }
    if (m_bEnableCC) {
        // Chosen afresh instead of reusing the value from the loop, where the mixer may have been
        // dropped.
        const Ref<Filter> target = m_pOverlayMixer && !m_bUseVMR && !m_bUseEVP ? m_pOverlayMixer : m_pVideoFilter;
        if (plat::failed(SafeRenderStream(b, &plat::PIN_CATEGORY_VBI, nullptr, m_pCaptureFilter, nullptr, target)))
            SafeRenderStream(b, &plat::PIN_CATEGORY_CC, nullptr, m_pCaptureFilter, nullptr, target);
    }
    SetCC(0);  // captions start off after every build
    FindCrossbars();
    // The connected pin takes the saved format again: rendering may have changed it.
    RestoreSavedFormat(categoryPin(*this, m_bPreviewPath ? plat::PIN_CATEGORY_PREVIEW : plat::PIN_CATEGORY_CAPTURE).get(),
                       m_bPreviewPath ? "Preview" : "Capture", false);
}

void CTVCont::connectSoftTail() {
    plat::CaptureGraphBuilder* b = m_pBuilder.get();
    // Cleared first, so that a control from an earlier graph does not survive when the new one has
    // no tuner.
    m_pTvTunerControl = nullptr;
    if (m_pBuilder && m_pCaptureFilter) {
        // A tuner sits before the capture filter, so that side is searched first; the second
        // search covers the rest of the graph.
        m_pBuilder->findInterface<plat::AnalogTvTuner>(&plat::LOOK_UPSTREAM_ONLY, m_pCaptureFilter, &m_pTvTunerControl);
        if (!m_pTvTunerControl)
            m_pBuilder->findInterface<plat::AnalogTvTuner>(nullptr, m_pCaptureFilter, &m_pTvTunerControl);
        if (m_pTvTunerControl)
            m_pTunerFilter = m_pBuilder->findFilterWith<plat::AnalogTvTuner>(nullptr, m_pCaptureFilter);
    }
    // The TV sound control is looked up afresh only when a separate audio capture filter exists;
    // otherwise the one held so far is kept.
    if (m_pAudioCaptureFilter && m_pBuilder && m_pCaptureFilter) {
        m_pTvAudioControl = nullptr;
        m_pBuilder->findInterface<plat::TvAudio>(&plat::LOOK_UPSTREAM_ONLY, m_pCaptureFilter, &m_pTvAudioControl);
        if (!m_pTvAudioControl) m_pBuilder->findInterface<plat::TvAudio>(nullptr, m_pCaptureFilter, &m_pTvAudioControl);
        if (m_pTvAudioControl) m_pTvAudioFilter = m_pBuilder->findFilterWith<plat::TvAudio>(nullptr, m_pCaptureFilter);
    }
    // If any one of the three is still missing, the device search runs and its finds are
    // connected.
    if (!m_pTvTunerControl || !m_pTvAudioControl || !m_pCrossbarFilter) {
        SearchTunerAndCrossbar();
        ConnectTunerAndCrossbar();
    }
    // The search may have found the filters without their controls, so the interfaces are taken
    // from the filters themselves.
    if (!m_pTvTunerControl && m_pTunerFilter)
        m_pTvTunerControl = Ref<plat::AnalogTvTuner>(dynamic_cast<plat::AnalogTvTuner*>(m_pTunerFilter.get()));
    if (!m_pTvAudioControl && m_pTvAudioFilter)
        m_pTvAudioControl = Ref<plat::TvAudio>(dynamic_cast<plat::TvAudio*>(m_pTvAudioFilter.get()));

    // An empty name and "None" both mean that no line is chosen.
    const bool lineNamed = !m_sAudioLineConnection.empty() && m_sAudioLineConnection != "None";
    if (lineNamed) {
        TraceStep(kFn, 0, "Connect bar audio to cap. audio");
        // The crossbar feeds the card's own sound pin: there is no separate audio capture
        // input to connect it to. (With timeshifting that pin already feeds the buffer.)
        TraceStep(kFn, 0, "Trying General Audio");
        // With a named line the sound goes through the audio post filter to the renderer, and Tee
        // 2 is not involved.
        if (plat::failed(SafeRenderStream(b, nullptr, &plat::MEDIATYPE_Audio, m_pCaptureFilter, m_pAudioPostProcess,
                                          m_pAudioFilter)))
            TraceStep(kFn, 0, "Cannot Connect General Audio");
    } else if (!m_pStreamBufferSink) {
        TraceStep(kFn, 0, "Connecting Cap Audio");
        // Only without timeshifting: Tee 2 is placed here because the plain build does not add it.
        // With a buffer sink and no named line nothing is rendered, since the sound plays from the
        // other graph.
        place(m_pGraph.get(), m_pTeeFilter2, "Tee 2");
        SafeRenderStream(b, nullptr, &plat::MEDIATYPE_Audio, m_pCaptureFilter, m_pTeeFilter2, m_pAudioFilter);
    }
    if (lineNamed) LineInMute();

    if (m_pAudioFilter) {
        TraceStep(kFn, 0, "Searching Audio Clock");
        if (dynamic_cast<plat::AudioRendererFilter*>(m_pAudioFilter.get())) {
            TraceStep(kFn, 0, "Found Audio Clock");
            // The clock belongs to the graph that holds the audio renderer: the source graph with
            // timeshifting, the live graph otherwise.
            plat::FilterGraph* graph = m_pStreamBufferSink && m_pSourceGraph ? m_pSourceGraph.get() : m_pGraph.get();
            TraceStep(kFn, 0, "Setting Audio Clock");
            graph->setSyncSource(true);
        }
    }
}

// A non-null encoderCardFn does two things: it is the name written to the trace, and it selects
// the demultiplexer setup made from the program stream pin before the tee is joined. With null the
// general setup runs after that.
bool CTVCont::connectMPEG2Timeshift(plat::Pin* programStream, const char* encoderCardFn) {
    const char* const fn = encoderCardFn ? encoderCardFn : "CTVCont::connectMPEG2";
    plat::FilterGraph* live = m_pGraph.get();
    plat::FilterGraph* play = m_pSourceGraph.get();
    // Puts every filter used below into its graph first; in particular the analyzer must be in the
    // live graph before intoBuffer accepts it as a middle filter.
    SplitForTimeshift(*this, fn);

    TraceStep(fn, 0, "cap. to tee");
    if (encoderCardFn) {
        TraceStep(fn, 0, "configMPEGDemux3");
        ConfigMPEGDemuxIvac(programStream);
    }
    // An exception from this connection is swallowed, and the remaining steps run all the same.
    try {
        Connect(programStream, firstPin(m_pTeeFilter.get(), PinDirection::Input).get());
    } catch (...) {
    }
    if (!encoderCardFn) ConfigMPEGDemux();
    TraceStep(fn, 0, "tee to demux");
    ConnectPinToFilter(firstPin(m_pTeeFilter.get(), PinDirection::Output).get(), m_pMpegDemuxFilter.get());
    TraceStep(fn, 0, "render audio");
    intoBuffer(*this, nullptr, m_pMpegDemuxFilter ? m_pMpegDemuxFilter->findPin("Audio Out") : nullptr, nullptr);
    TraceStep(fn, 0, "render video");
    // The picture passes through the analyzer on its way into the buffer when there is one, while
    // the sound goes in directly.
    intoBuffer(*this, nullptr, m_pMpegDemuxFilter ? m_pMpegDemuxFilter->findPin("Video Out") : nullptr, m_pMPEGAnalyzer);
    if (m_pOutFileFilter) {
        place(live, m_pOutFileFilter, "File Dump");
        TraceStep(fn, 0, "tee to file");
        // The demultiplexer has the tee's first output, so the recording takes the second.
        Connect(firstPin(m_pTeeFilter.get(), PinDirection::Output, 1).get(),
                firstPin(m_pOutFileFilter.get(), PinDirection::Input).get());
    }
    if (m_bEnableCC && plat::failed(intoBuffer(*this, &plat::PIN_CATEGORY_VBI, nullptr, m_pCaptureFilter, nullptr)))
        intoBuffer(*this, &plat::PIN_CATEGORY_CC, nullptr, m_pCaptureFilter, nullptr);
    TraceStep(fn, 0, "Locking SBE");
    TraceStep(fn, 0, "connecting video");
    TraceStep(fn, 0, "rendering pins");
    // The method reports sound alone as success too, so this trace appears only when neither
    // stream could be rendered.
    if (!RenderBufferSource()) TraceStep(fn, 0, "Failed to render video");
    // The playback graph's window: its renderer's.
    m_pVidWin = nullptr;
    // The window is taken from the renderer at once, whereas connectSoftTimeshift leaves it empty
    // until the video is bound.
    if (auto* face = dynamic_cast<plat::VideoWindow*>(m_pVideoFilter.get()))
        m_pVidWin = Ref<plat::Object>(static_cast<plat::Object*>(face));
    else
        TraceStep(fn, 0, "No VidWin");
    SetCC(0);
    // The renderer now plays in the source graph, so that graph gets the clock. The return value
    // below is true whatever failed on the way.
    if (m_pAudioFilter && dynamic_cast<plat::AudioRendererFilter*>(m_pAudioFilter.get())) play->setSyncSource(true);
    return true;
}
