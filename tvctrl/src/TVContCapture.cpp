// Creating the capture and source graphs and the machinery every connect operation shares.
#include "plat/base/text.h"
#include "plat/media/renderers.h"
#include "plat/media/streambuffer.h"
#include "TVCont.h"

using plat::Filter;
using plat::FilterGraph;
using plat::Guid;
using plat::MediaType;
using plat::Pin;
using plat::PinDirection;
using plat::Ref;

namespace {

// DirectShow's MERIT_DO_NOT_USE is 0x200000. Asking for one more keeps out filters registered as
// not for automatic use.
constexpr int32_t kMeritAboveDoNotUse = 0x200001;

// Takes the first match that has a friendly name, in the order the registry lookup returns them.
// An empty result means that no named decoder accepts these types.
std::string decoderName(const std::vector<MediaType>& inputs) {
    for (const plat::FilterRegistration& r : plat::matchingFilters(kMeritAboveDoNotUse, inputs, true))
        if (!r.friendlyName.empty()) return r.friendlyName;
    return {};
}

// skip counts only pins of the wanted direction, because the direction test comes first and
// short-circuits the decrement. With skip = 1 and pins in, out, in, out, the fourth pin is
// returned. A null filter or too few pins gives null, which Connect accepts and reports.
Ref<Pin> firstPin(Filter* f, PinDirection dir, int skip = 0) {
    if (!f) return nullptr;
    for (const Ref<Pin>& p : f->pins())
        if (p->direction() == dir && skip-- == 0) return p;
    return nullptr;
}

} // namespace

// Each builder is bound to its graph only after both exist, so the order of the steps matters. The
// first failure ends the work and leaves the objects made so far in their members. True means that
// both graphs and both builders are ready.
bool CTVCont::InitCaptureGraph() {
    static const char* const kFn = "CTVCont::InitCaptureGraph";
    TraceStep(kFn, 0, "Create Graph");
    m_pGraph = FilterGraph::create();
    if (!m_pGraph) return ReportError2("Cannot create FilterGraph"), false;
    TraceStep(kFn, 0, "Create Source Graph");
    m_pSourceGraph = FilterGraph::create();
    if (!m_pSourceGraph) return ReportError2("Cannot create Source Graph"), false;
    TraceStep(kFn, 0, "Create Builder");
    m_pBuilder = plat::CaptureGraphBuilder::create();
    if (!m_pBuilder) return ReportError2("Cannot create Graph Builder"), false;
    TraceStep(kFn, 0, "Setting Builder");
    if (plat::failed(m_pBuilder->setFiltergraph(m_pGraph))) return false;
    TraceStep(kFn, 0, "Create Source Builder");
    m_pSourceBuilder = plat::CaptureGraphBuilder::create();
    if (!m_pSourceBuilder) return ReportError2("Cannot create Graph Builder"), false;
    TraceStep(kFn, 0, "Setting Source Builder");
    return plat::succeeded(m_pSourceBuilder->setFiltergraph(m_pSourceGraph));
}

// Devices without a friendly name are passed over and don't count towards index. A null name
// matches every named device; otherwise exact chooses between whole-name and prefix comparison.
// With name "Cam", exact false and index 1, the first device starting with "Cam" is skipped and
// the second is bound.
Ref<Filter> CTVCont::EnumerateAndBindFilter(const Guid& category, const char* name, bool exact, int index) {
    int matched = 0;
    for (const plat::DeviceMoniker& m : plat::enumerateCategory(category)) {
        std::string fn = m.property("FriendlyName");
        if (fn.empty()) continue;
        if (name && !(exact ? plat::iequals(fn, name) : plat::istartsWith(fn, name))) continue;
        if (matched++ != index) continue;  // only the chosen instance is made
        Ref<Filter> f;
        plat::HResult hr = m.bindToObject(&f);
        if (plat::failed(hr)) {
            f = nullptr;
            TraceStep("CTVCont::EnumerateAndBindFilter", 0,
                      plat::strprintf("BindToObject Failed (%0x)", static_cast<unsigned>(hr)).c_str());
        }
        // A failed bind ends the search with null as well. Later matches are not tried, so an
        // index never yields a different device from the one it counts to.
        return f;
    }
    return nullptr;
}

// The result is written into the caller's string, and that same string is returned, so the call
// can stand inside an expression. An earlier value is overwritten even when no decoder is found,
// in which case the string ends up empty.
std::string& CTVCont::GetDefaultVideoDecoder(std::string& name) {
    const Guid& sub = plat::MEDIASUBTYPE_MPEG2_VIDEO;
    return name = decoderName({MediaType(plat::MEDIATYPE_DVD_ENCRYPTED_PACK, sub), MediaType(plat::MEDIATYPE_MPEG2_PACK, sub),
                        MediaType(plat::MEDIATYPE_MPEG2_PES, sub), MediaType(plat::MEDIATYPE_Video, sub)});
}

std::string& CTVCont::GetDefaultAudioDecoder(std::string& name) {
    const Guid& sub = plat::MEDIASUBTYPE_MPEG2_AUDIO;
    return name = decoderName({MediaType(plat::MEDIATYPE_DVD_ENCRYPTED_PACK, sub), MediaType(plat::MEDIATYPE_MPEG2_PACK, sub),
                        MediaType(plat::MEDIATYPE_MPEG2_PES, sub), MediaType(plat::MEDIATYPE_Audio, sub)});
}

namespace {

// Both the major type and the subtype must fit. IYUV is let through although it is uncompressed,
// because FindMPEG2Pin reports it as a stream kind of its own.
bool mpeg2Like(const MediaType& t) {
    return (t.majorType == plat::MEDIATYPE_Video || t.majorType == plat::MEDIATYPE_Stream) &&
           (t.subType == plat::MEDIASUBTYPE_MPEG2_PROGRAM || t.subType == plat::MEDIASUBTYPE_MPEG2_VIDEO ||
            t.subType == plat::MEDIASUBTYPE_IYUV);
}

} // namespace

// Judges pins only by the media types they offer and makes no trial connection, unlike
// FindMPEG2CapturePin. The kind is 0 for a program stream, 1 for MPEG-2 video and 2 for IYUV. It
// is preset to 1 and keeps that value when nothing is found, so callers must test the returned pin
// and not the kind.
Ref<Pin> CTVCont::FindMPEG2Pin(Filter* filter, int* streamKind) {
    if (streamKind) *streamKind = 1;
    if (!filter) {
        TraceStep("CTVCont::FindMPEG2Pin", 0, "No capture filter !");
        return nullptr;
    }
    if (filter->pins().empty()) {
        TraceStep("CTVCont::FindMPEG2Pin", 0, "Not Pins !");
        return nullptr;
    }
    int examined = 0;
    for (const Ref<Pin>& p : filter->pins()) {
        if (p->direction() != PinDirection::Output) continue;
        for (const MediaType& t : p->mediaTypes()) {
            Trace("media type for %d : major= %s, sub= %s", examined, t.majorType.toString().c_str(),
                  t.subType.toString().c_str());
            if (!mpeg2Like(t)) continue;
            // The major type is tested first: Stream with MPEG2_VIDEO gives 0, while Video with
            // MPEG2_VIDEO gives 1 and Video with IYUV gives 2.
            if (streamKind)
                *streamKind = t.majorType == plat::MEDIATYPE_Stream || t.subType == plat::MEDIASUBTYPE_MPEG2_PROGRAM ? 0
                              : t.subType == plat::MEDIASUBTYPE_MPEG2_VIDEO                                         ? 1
                                                                                                                    : 2;
            return p;
        }
        ++examined;
    }
    return nullptr;
}

// Finds a pin that really connects to an MPEG-2 demultiplexer, not just one that claims a fitting
// type. The demultiplexer is added to the caller's graph for the trial and taken out again, and
// the pin comes back unconnected, ready for the real link.
Ref<Pin> CTVCont::FindMPEG2CapturePin(FilterGraph* graph, Filter* filter) {
    static const char* const kFn = "CTVCont::FindMPEG2CapturePin";
    if (!filter) {
        TraceStep(kFn, 0, "No capture filter !");
        return nullptr;
    }
    if (filter->pins().empty()) {
        TraceStep(kFn, 0, "Not Pins !");
        return nullptr;
    }
    if (!graph) return nullptr;
    Ref<Filter> demux;
    if (plat::failed(plat::createFilter(plat::CLSID_MPEG2Demultiplexer, &demux)) ||
        plat::failed(graph->addFilter(demux, "Check Demux")))
        return nullptr;
    Ref<Pin> demuxIn = firstPin(demux.get(), PinDirection::Input);
    Ref<Pin> found;
    int examined = 0;
    for (const Ref<Pin>& p : filter->pins()) {
        // Once a pin is found the remaining ones are passed over, so control still reaches the
        // removal of the trial demultiplexer below.
        if (p->direction() != PinDirection::Output || found) continue;
        for (const MediaType& t : p->mediaTypes()) {
            Trace("media type for %d : major= %s, sub= %s", examined, t.majorType.toString().c_str(),
                  t.subType.toString().c_str());
            bool programStream = t.majorType == plat::MEDIATYPE_Stream || t.subType == plat::MEDIASUBTYPE_MPEG2_PROGRAM;
            // A pin already in use is left alone, since a trial would need its existing link
            // broken. If the demultiplexer shows no input pin, no trial is made and the result
            // stays null.
            if (!mpeg2Like(t) || !programStream || !demuxIn || p->connectedTo()) continue;
            if (plat::succeeded(graph->connectDirect(p.get(), demuxIn.get()))) {
                // In DirectShow, disconnecting one pin does not release its peer, so both ends
                // have to be disconnected.
                graph->disconnect(p.get());
                graph->disconnect(demuxIn.get());
                found = p;
                break;
            }
            // A failed attempt may leave the output half connected. It is released so that the
            // next media type starts from a free pin.
            if (p->connectedTo()) graph->disconnect(p.get());
        }
        ++examined;
    }
    graph->removeFilter(demux);
    return found;
}

// Callers pass pin lookups straight in, so a null pin is an ordinary case that is traced and
// answered with false. The link is always made in m_pGraph, exceptions count as failure, and the
// last argument is ignored.
bool CTVCont::Connect(Pin* out, Pin* in, int) {
    static const char* const kFn = "CTVCont::Connect";
    if (!out) {
        TraceStep(kFn, 0, "<<< Failed (Src Pointer = NULL) >>>");
        return false;
    }
    if (!in) {
        TraceStep(kFn, 0, "<<< Failed (Dst Pointer = NULL) >>>");
        return false;
    }
    try {
        if (m_pGraph && plat::succeeded(m_pGraph->connect(out, in))) return true;
    } catch (...) {
    }
    TraceStep(kFn, 0, "<<< Connect Failed >>>");
    return false;
}

// A sink already in use answers the question at once. Otherwise one is made and released on
// return, and an exception while making it counts as "not available".
bool CTVCont::CheckStreamBufferSink() {
    if (m_pStreamBufferSink) return true;
    try {
        // A trial sink, never kept: whether the stream buffer can be made at all.
        Ref<Filter> sink = plat::createStreamBufferSink(plat::loadStreamBufferConfig());
        return sink != nullptr;
    } catch (...) {
        return false;
    }
}

// Empties the graph from the front, asking for the filter list again on each round because every
// removal changes it. All links of a filter are undone before it is removed.
void CTVCont::RemoveFilters(FilterGraph* graph) {
    if (!graph) return;
    for (;;) {
        std::vector<Ref<Filter>> filters = graph->filters();
        if (filters.empty()) return;
        const Ref<Filter>& f = filters.front();
        for (const Ref<Pin>& p : f->pins()) {
            // The peer is read and released before the pin itself, because the pin no longer names
            // its peer once it is disconnected.
            if (Ref<Pin> peer = p->connectedTo()) graph->disconnect(peer.get());
            graph->disconnect(p.get());
        }
        // Without this return, a filter that cannot be removed would stay at the front and the
        // loop would never end.
        if (plat::failed(graph->removeFilter(f))) {
            TraceStep("CTVCont::RemoveFilters", 0, ">>>> Failed to remove filter");
            return;
        }
    }
}

// Builds the analogue chain in order: tuner sound to TV audio, tuner picture and TV audio to the
// crossbar, then crossbar to capture filter. A step whose filters are absent is skipped, and a
// failed link is only traced by Connect. The result is therefore true even for a partial chain.
bool CTVCont::ConnectTunerAndCrossbar() {
    static const char* const kFn = "CTVCont::ConnectTunerAndCrossbar";
    // Looks a pin up by its usual name first and falls back to its position. For the tuner's sound
    // the fallback is the second output (skip 1), and for its picture the first (skip 0).
    auto pinOr = [this](Filter* f, const char* name, PinDirection dir, int skip) {
        Ref<Pin> p = f ? f->findPin(name) : nullptr;
        return p ? p : firstPin(f, dir, skip);
    };
    if (m_pTunerFilter && m_pTvAudioFilter) {
        TraceStep(kFn, 0, "Connect tv tuner to tv audio");
        Connect(pinOr(m_pTunerFilter.get(), "Analog Audio", PinDirection::Output, 1).get(),
                pinOr(m_pTvAudioFilter.get(), "TVAudio In", PinDirection::Input, 0).get());
    }
    TraceStep(kFn, 0, "Get Bar Control");
    // The cast gives null when the filter has no crossbar interface, so the control simply stays
    // unset and GetCrossbarPins tries again.
    if (!m_pCrossbarControl && m_pCrossbarFilter)
        m_pCrossbarControl = Ref<plat::Crossbar>(dynamic_cast<plat::Crossbar*>(m_pCrossbarFilter.get()));
    if (m_pCrossbarFilter) {
        TraceStep(kFn, 0, "Connect bar video to cap. video");
        int index = -1;
        // Frees the crossbar's video output from any earlier link, because the last step connects
        // it anew and a DirectShow pin that is still connected refuses a second connection.
        if (Ref<Pin> out = FindCrossbarPin(m_pCrossbarFilter.get(), false, plat::PhysConn_Video_VideoDecoder, &index))
            if (Ref<Pin> peer = out->connectedTo(); peer && m_pGraph) {
                m_pGraph->disconnect(peer.get());
                m_pGraph->disconnect(out.get());
            }
    }
    if (m_pTunerFilter && m_pCrossbarFilter) {
        TraceStep(kFn, 0, "Connect tv tuner to crossbar");
        int index = -1;
        Connect(pinOr(m_pTunerFilter.get(), "Analog Video", PinDirection::Output, 0).get(),
                FindCrossbarPin(m_pCrossbarFilter.get(), true, plat::PhysConn_Video_Tuner, &index).get());
    }
    if (m_pTvAudioFilter && m_pCrossbarFilter) {
        TraceStep(kFn, 0, "Connect tv audio to crossbar");
        int index = -1;
        Connect(pinOr(m_pTvAudioFilter.get(), "TVAudio Out", PinDirection::Output, 0).get(),
                FindCrossbarPin(m_pCrossbarFilter.get(), true, plat::PhysConn_Audio_Tuner, &index).get());
    }
    if (m_pCrossbarFilter) {
        TraceStep(kFn, 0, "Connect bar video to cap. video");
        int index = -1;
        Ref<Pin> out = FindCrossbarPin(m_pCrossbarFilter.get(), false, plat::PhysConn_Video_VideoDecoder, &index);
        if (!out) TraceStep(kFn, 0, "No crossbar pin");
        Ref<Pin> in;
        // The pin category finds the analogue video input wherever it sits among the inputs.
        // Without a capture filter or builder, in stays null and the generic fallback decides.
        if (m_pCaptureFilter && m_pBuilder)
            m_pBuilder->findPin(m_pCaptureFilter, PinDirection::Input, &plat::PIN_CATEGORY_ANALOGVIDEOIN, nullptr, false,
                                0, &in);
        if (!in) {
            TraceStep(kFn, 0, "No ANALOGVIDEOIN pin, trying generic");
            in = firstPin(m_pCaptureFilter.get(), PinDirection::Input);
        }
        // A capture filter that is its own crossbar has nothing to connect here.
        if (out && m_pCrossbarFilter != m_pCaptureFilter) Connect(out.get(), in.get());
    }
    return true;
}

// Fills in only the pin numbers that are still -1, so numbers set beforehand are kept. Sources are
// asked in order of trust: the physical type on the first crossbar, then pin names, then the audio
// crossbar. The first answer wins.
void CTVCont::GetCrossbarPins() {
    static const char* const kFn = "CTVCont::GetCrossbarPins";
    if (!m_pCrossbarControl && m_pCrossbarFilter)
        m_pCrossbarControl = Ref<plat::Crossbar>(dynamic_cast<plat::Crossbar*>(m_pCrossbarFilter.get()));
    // Returns the lowest input of the given physical type. -1 stands for both "none" and "the
    // crossbar did not answer", which fill treats alike.
    auto firstOfType = [](plat::Crossbar* xbar, int32_t type) {
        int32_t outs = 0, ins = 0;
        if (plat::failed(xbar->getPinCounts(&outs, &ins))) return -1;
        for (int32_t i = 0; i < ins; ++i) {
            int32_t related = 0, t = 0;
            if (plat::succeeded(xbar->getPinInfo(true, i, &related, &t)) && t == type) return int(i);
        }
        return -1;
    };
    // 0 is a valid pin, so -1 marks "unknown". A target of -1 offered 2 becomes 2, and a later
    // offer of 0 leaves it at 2.
    auto fill = [](int32_t& target, int value) {
        if (target == -1 && value != -1) target = value;
    };
    auto byName = [this](Filter* f, const char* name) {
        int index = -1;
        FindPinByName(f, name, &index);
        return index;
    };
    if (!m_pCrossbarControl) {
        TraceStep(kFn, 0, " < No Video Crossbar >");
    } else {
        TraceStep(kFn, 0, "Find Video Bar Pins");
        plat::Crossbar* xbar = m_pCrossbarControl.get();
        fill(m_nTunerVideoPin, firstOfType(xbar, plat::PhysConn_Video_Tuner));
        fill(m_nDefaultPin, firstOfType(xbar, plat::PhysConn_Video_Tuner));
        fill(m_nCompositeVideoPin, firstOfType(xbar, plat::PhysConn_Video_Composite));
        fill(m_nSuperVideoPin, firstOfType(xbar, plat::PhysConn_Video_SVideo));
        fill(m_nTunerAudioPin, firstOfType(xbar, plat::PhysConn_Audio_Tuner));
        // Composite and S-Video share the first line input for their sound, so both normally end
        // up with the same audio pin.
        fill(m_nCompositeAudioPin, firstOfType(xbar, plat::PhysConn_Audio_Line));
        fill(m_nSuperAudioPin, firstOfType(xbar, plat::PhysConn_Audio_Line));
        Filter* f = m_pCrossbarFilter.get();
        fill(m_nTunerVideoPin, byName(f, "Video Tuner In"));
        // Repeats the default for the case where the tuner input was found only by its name in the
        // step before.
        fill(m_nDefaultPin, m_nTunerVideoPin);
        fill(m_nSuperVideoPin, byName(f, "SVideo In"));
        fill(m_nSuperVideoPin, byName(f, "Video SVideo In"));
        fill(m_nCompositeVideoPin, byName(f, "Composite In"));
        fill(m_nCompositeVideoPin, byName(f, "Video Composite In"));
    }
    // Sound may run through a second crossbar; without one, the first is asked again. Audio
    // numbers already found above stay as they are.
    plat::Crossbar* audio = m_pCrossbarControl2 ? m_pCrossbarControl2.get() : m_pCrossbarControl.get();
    if (!audio) {
        TraceStep(kFn, 0, " < No Audio Crossbar >");
        return;
    }
    TraceStep(kFn, 0, "Find Audio Bar Pins");
    fill(m_nTunerAudioPin, firstOfType(audio, plat::PhysConn_Audio_Tuner));
    fill(m_nCompositeAudioPin, firstOfType(audio, plat::PhysConn_Audio_Line));
    fill(m_nSuperAudioPin, firstOfType(audio, plat::PhysConn_Audio_Line));
    Filter* f = m_pCrossbarFilter2 ? m_pCrossbarFilter2.get() : m_pCrossbarFilter.get();
    fill(m_nTunerAudioPin, byName(f, "Audio Tuner In"));
    fill(m_nSuperAudioPin, byName(f, "Line In"));
    fill(m_nSuperAudioPin, byName(f, "Audio Line In"));
    fill(m_nCompositeAudioPin, byName(f, "Line In"));
    fill(m_nCompositeAudioPin, byName(f, "Audio Line In"));
}

// The picture belongs to the source graph when a stream buffer sink is in use, and otherwise to
// the capture graph. Nothing is done until that graph exists. The window interface is kept in
// m_pVidWin, so later calls only set its properties again.
void CTVCont::InitVideo() {
    static const char* const kFn = "CTVCont::InitVideo";
    FilterGraph* graph = m_pStreamBufferSink ? m_pSourceGraph.get() : m_pGraph.get();
    if (!graph) return;
    if (!m_pVidWin) {
        TraceStep(kFn, 0, "Get Video Win");
        if (auto* face = dynamic_cast<plat::VideoWindow*>(m_pVideoFilter.get()))
            m_pVidWin = Ref<plat::Object>(static_cast<plat::Object*>(face));
        if (!m_pVidWin) return;
    }
    TraceStep(kFn, 0, "Setup Video Win");
    auto* win = dynamic_cast<plat::VideoWindow*>(m_pVidWin.get());
    if (!win) return;
    try {
        // Switched off before anything else, since a DirectShow video window otherwise shows
        // itself when the graph starts, possibly before it has its owner and place.
        win->putAutoShow(false);
        if (m_hVideoWnd != plat::kNoWindow) {
            // A child of the control's video window, whose keys and clicks go to it.
            win->putOwner(int32_t(m_hVideoWnd));
            win->putMessageDrain(int32_t(m_hVideoWnd));
            win->putWindowStyle(0x44000000);  // child, clip siblings
        }
        win->putBorderColor(m_crBackColor);
        // The windowless control and the own presenter draw into the control's window.
        if (m_pWindowlessCtrl || m_pAllocator) {
            win->putVisible(false);
            return;
        }
        // The rectangle holds left, top, right and bottom: 10, 20, 330, 260 gives a window of 320
        // by 240. An empty or inverted rectangle skips the move, but the window is still shown
        // where it is.
        int32_t w = m_rcVideo[2] - m_rcVideo[0], h = m_rcVideo[3] - m_rcVideo[1];
        if (w > 0 && h > 0) win->setWindowPosition(m_rcVideo[0], m_rcVideo[1], w, h);
        win->putVisible(true);
    } catch (...) {
    }
}
