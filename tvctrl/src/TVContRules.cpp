// The rules every connect operation applies: video rendering, captions, the audio clock,
// the network tap and the timeshift split.
#include "plat/media/streambuffer.h"
#include "TVCont.h"

using plat::Filter;
using plat::FilterGraph;
using plat::Ref;

namespace {

// The overlay mixer counts only when neither of the two other presenters is switched on, even if
// the filter exists.
bool overlayPath(const CTVCont& tv) { return tv.m_pOverlayMixer && !tv.m_bUseVMR && !tv.m_bUseEVP; }
// An empty preset name switches ffdshow off although the filter is there.
bool ffdshowUsed(const CTVCont& tv) { return tv.m_pFFDShow && !tv.m_sFFDPreset.empty(); }
bool deinterlaceUsed(const CTVCont& tv) { return tv.m_pDeinterlace && tv.m_nDeinterlaceType != 0; }

bool render(plat::CaptureGraphBuilder* builder, const CVideoSource& src, const Ref<Filter>& via,
            const Ref<Filter>& sink) {
    // A given pin already settles which stream is meant, so no type is passed. With a whole filter
    // as the source, the video type keeps the builder from picking its sound output.
    plat::HResult hr = src.pin ? SafeRenderStream(builder, nullptr, nullptr, src.pin, via, sink)
                               : SafeRenderStream(builder, nullptr, &plat::MEDIATYPE_Video, src.filter, via, sink);
    return plat::succeeded(hr);
}

CVideoSource fromFilter(const Ref<Filter>& f) { return {nullptr, f}; }

} // namespace

// Only filters that are in no graph are added; one that sits in another graph is not moved, so
// callers that need it here must check its graph. Both options may be added, though RenderVideo
// routes the picture through one at most.
void AddVideoOptionFilters(CTVCont& tv, FilterGraph* graph) {
    if (!graph) return;
    if (deinterlaceUsed(tv) && !tv.m_pDeinterlace->graph()) graph->addFilter(tv.m_pDeinterlace, "Deinterlace");
    // ffdshow is an optional extra, so an exception while adding it must not stop the picture from
    // being built.
    try {
        if (ffdshowUsed(tv) && !tv.m_pFFDShow->graph())
            graph->addFilter(tv.m_pFFDShow, "ffdshow MPEG-4 Video Decoder");
    } catch (...) {
    }
}

// Works through the possible routes from the source to the renderer and returns true once one of
// them reaches it. Option and post filter exclude each other: with ffdshow or the deinterlacer in
// use, the post filter is not connected here.
bool RenderVideo(CTVCont& tv, plat::CaptureGraphBuilder* builder, const CVideoSource& src) {
    if (!builder || !tv.m_pVideoFilter || (!src.pin && !src.filter)) return false;
    const Ref<Filter>& renderer = tv.m_pVideoFilter;
    // ffdshow comes before the deinterlacer; the two are never chained.
    Ref<Filter> via = ffdshowUsed(tv) ? tv.m_pFFDShow : deinterlaceUsed(tv) ? tv.m_pDeinterlace : nullptr;
    if (!overlayPath(tv)) return render(builder, src, via ? via : tv.m_pVideoPostProcess, renderer);

    const Ref<Filter>& overlay = tv.m_pOverlayMixer;
    if (via) {
        // Once the option filter has reached the mixer, the result depends on the mixer's own link
        // to the renderer. The direct route below is tried only when the option could not be
        // joined to the mixer.
        if (render(builder, src, via, overlay)) return render(builder, fromFilter(overlay), nullptr, renderer);
        return render(builder, src, via, renderer);
    }
    if (const Ref<Filter>& post = tv.m_pVideoPostProcess) {
        // The source must reach the post filter, or the whole attempt fails. From there the mixer
        // is tried first, then the renderer directly.
        if (!render(builder, src, nullptr, post)) return false;
        return render(builder, fromFilter(post), overlay, renderer) ||
               render(builder, fromFilter(post), nullptr, renderer);
    }
    return render(builder, src, overlay, renderer) || render(builder, src, nullptr, renderer);
}

// Captions go where the picture goes: into the timeshift buffer, the overlay mixer or the
// renderer. Failure is only traced, because the picture is complete without them.
void RenderCaptions(CTVCont& tv, const char* function, bool intoTimeshift) {
    if (!tv.m_bEnableCC || !tv.m_pBuilder || !tv.m_pCaptureFilter) return;
    Ref<Filter> sink = intoTimeshift ? tv.m_pStreamBufferSink : overlayPath(tv) ? tv.m_pOverlayMixer : tv.m_pVideoFilter;
    tv.TraceStep(function, 0, "Try VBI");
    Ref<plat::Pin> pin;
    // A VBI pin carries raw lines and needs the decoder on the way. The CC pin is looked for only
    // when no VBI pin is found, not when rendering the VBI pin fails.
    if (plat::succeeded(tv.m_pBuilder->findPin(tv.m_pCaptureFilter, plat::PinDirection::Output,
                                               &plat::PIN_CATEGORY_VBI, nullptr, true, 0, &pin))) {
        bool ok = false;
        // The decoder must be in a graph before it can serve as the middle filter. Without a
        // decoder, or if it cannot be added, the attempt is reported as failed.
        if (tv.m_pCCDecoder && tv.m_pGraph &&
            (tv.m_pCCDecoder->graph() || plat::succeeded(tv.m_pGraph->addFilter(tv.m_pCCDecoder, "CC Decoder"))))
            ok = plat::succeeded(SafeRenderStream(tv.m_pBuilder.get(), nullptr, nullptr, pin, tv.m_pCCDecoder, sink));
        tv.TraceStep(function, 0, ok ? "VBI Render OK" : "VBI Render Failed");
    } else {
        tv.TraceStep(function, 0, "Try CC");
        if (plat::succeeded(tv.m_pBuilder->findPin(tv.m_pCaptureFilter, plat::PinDirection::Output,
                                                   &plat::PIN_CATEGORY_CC, nullptr, true, 0, &pin))) {
            bool ok = plat::succeeded(SafeRenderStream(tv.m_pBuilder.get(), nullptr, nullptr, pin, nullptr, sink));
            tv.TraceStep(function, 0, ok ? "CC Render OK" : "CC Render Failed");
        }
    }
}

void SetAudioClock(CTVCont& tv, const char* function) {
    if (!tv.m_pAudioFilter) {
        tv.TraceStep(function, 0, "No Audio Filter");
        return;
    }
    tv.TraceStep(function, 0, "Searching Audio Clock");
    // An audio renderer clocks the graph it sits in once the graph is told to use a clock.
    if (!dynamic_cast<plat::AudioRendererFilter*>(tv.m_pAudioFilter.get())) return;
    tv.TraceStep(function, 0, "Found Audio Clock");
    // With timeshifting the sound plays in the source graph, so that is the graph whose clock is
    // set.
    FilterGraph* graph = tv.m_pStreamBufferSink ? tv.m_pSourceGraph.get() : tv.m_pGraph.get();
    if (!graph) return;
    tv.TraceStep(function, 0, "Setting Audio Clock");
    // The graph object itself is kept as the reference clock, and the sync source is switched on
    // through it.
    tv.m_pRefClock = Ref<plat::ReferenceClock>(graph);
    tv.m_pRefClock->setSyncSource(true);
}

// With server mode off there is nothing to add, and that counts as success. With it on, a missing
// renderer, tee or graph is a failure.
bool AddNetworkTap(CTVCont& tv, const char* teePinName) {
    if (tv.m_nStartInServerMode == 0) return true;
    if (!tv.m_pNetRender || !tv.m_pTeeFilter || !tv.m_pGraph) return false;
    if (!tv.m_pNetRender->graph() && plat::failed(tv.m_pGraph->addFilter(tv.m_pNetRender, "Net Render"))) return false;
    Ref<plat::Pin> in;
    // The tap takes the renderer's first input pin; without one, Connect is handed a null pin.
    for (const Ref<plat::Pin>& p : tv.m_pNetRender->pins())
        if (p->direction() == plat::PinDirection::Input) {
            in = p;
            break;
        }
    return tv.Connect(tv.m_pTeeFilter->findPin(teePinName ? teePinName : "").get(), in.get());
}

// Divides the filters between the two graphs without joining any pins: the buffer's sink goes to
// the live graph, its source and the playback filters to the source graph. A false result can come
// after filters were already taken out of the live graph.
bool SplitForTimeshift(CTVCont& tv, const char* function) {
    if (!tv.m_pStreamBufferSink || !tv.m_pGraph || !tv.m_pSourceGraph) return false;
    tv.TraceStep(function, 0, "Remove Filters");
    // These must leave the live graph first, because the loop at the end adds only filters that
    // belong to no graph. m_pPvrFileFilter is the one that is not added again: playback has no use
    // for it here.
    for (Ref<Filter>* f : {&tv.m_pVideoFilter, &tv.m_pAudioFilter, &tv.m_pPvrFileFilter, &tv.m_pVideoDecFilter,
                           &tv.m_pAudioDecFilter, &tv.m_pVideoPostProcess, &tv.m_pAudioPostProcess})
        if (*f && (*f)->graph() == tv.m_pGraph.get()) {
            tv.DisconnectAllPins(f->get());
            tv.m_pGraph->removeFilter(*f);
        }
    tv.TraceStep(function, 0, "Add Filters");
    if (tv.m_pStreamBufferSink->graph() != tv.m_pGraph.get() &&
        plat::failed(tv.m_pGraph->addFilter(tv.m_pStreamBufferSink, "Buffer Sink")))
        return false;
    if (tv.m_pMPEGAnalyzer && !tv.m_pMPEGAnalyzer->graph()) tv.m_pGraph->addFilter(tv.m_pMPEGAnalyzer, "Analyzer");
    // The source follows its sink from creation: there is no profile to lock nor sink to
    // hand over afterwards.
    if (!tv.m_pStreamBufferSource) tv.m_pStreamBufferSource = plat::createStreamBufferSource(tv.m_pStreamBufferSink);
    // The source is made from the sink, so the sink has to exist first. One left from an earlier
    // build is reused and is added only if it is not in the source graph yet.
    if (!tv.m_pStreamBufferSource ||
        (tv.m_pStreamBufferSource->graph() != tv.m_pSourceGraph.get() &&
         plat::failed(tv.m_pSourceGraph->addFilter(tv.m_pStreamBufferSource, "Buffer Source"))))
        return false;
    tv.TraceStep(function, 0, "Add Source Filters");
    struct Named {
        Ref<Filter>* filter;
        const char* name;
    };
    // A null entry stands for a mixer that is not in use, and the loop skips it.
    const Named source[] = {{overlayPath(tv) ? &tv.m_pOverlayMixer : nullptr, "Overlay Mixer"},
                            {&tv.m_pVideoFilter, "Video Out"},
                            {&tv.m_pAudioFilter, "Audio Out"},
                            {&tv.m_pVideoDecFilter, "Video Decoder"},
                            {&tv.m_pAudioDecFilter, "Audio Decoder"},
                            {&tv.m_pVideoPostProcess, "Video Post"},
                            {&tv.m_pAudioPostProcess, "Audio Post"}};
    for (const Named& n : source)
        if (n.filter && *n.filter && !(*n.filter)->graph()) tv.m_pSourceGraph->addFilter(*n.filter, n.name);
    return true;
}

bool RenderTimeshiftSource(CTVCont& tv, const char* function) {
    if (!tv.m_pStreamBufferSource || !tv.m_pSourceGraph) return false;
    // The buffer's source has one output carrying both streams: its own demultiplexer
    // takes them to the decoders, the picture options and the post filters.
    tv.TraceStep(function, 0, "Rendering BufferSource");
    // This result is what the method returns; the pass over the pins below does not change it.
    const bool rendered = tv.RenderBufferSource();
    tv.TraceStep(function, 0, "Render Pins");
    // If the demultiplexer could not be set up, RenderBufferSource leaves the source's output
    // free, and the graph is then asked to render it in its own way. A connected output is
    // skipped, so a successful build is not touched.
    for (const Ref<plat::Pin>& p : tv.m_pStreamBufferSource->pins()) {
        if (p->direction() != plat::PinDirection::Output || p->connectedTo()) continue;
        try {
            tv.m_pSourceGraph->render(p.get());
        } catch (...) {
        }
    }
    // The picture now comes from the source graph; its renderer's window face is taken
    // when the video window is bound.
    tv.m_pVidWin = nullptr;
    return rendered;
}
