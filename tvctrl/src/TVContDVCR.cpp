// The DV capture family's live graph: picture converted to MPEG-2 and decoded, sound
// through its own tee, both also into the family's multiplexer; or, timeshifting, the
// capture filter's streams into the stream buffer and the picture and sound from it.
#include "plat/media/capture.h"
#include "plat/media/renderers.h"
#include "plat/media/streambuffer.h"
#include "plat/media/streamconfig.h"
#include "TVCont.h"

using plat::Filter;
using plat::Pin;
using plat::PinDirection;
using plat::Ref;

namespace {

Ref<Pin> nthPin(Filter* f, PinDirection dir, int index = 0) {
    if (!f) return nullptr;
    for (const Ref<Pin>& p : f->pins())
        if (p->direction() == dir && index-- == 0) return p;
    return nullptr;
}

void addTo(plat::FilterGraph* g, const Ref<Filter>& f, const char* name) {
    if (g && f && !f->graph()) g->addFilter(f, name);
}

// The family's capture pin is told the MPEG-2 video its driver delivers.
void SetFixedMpeg2Format(Pin* pin) {
    Ref<plat::StreamConfig> config = plat::queryStreamConfig(pin);
    plat::MediaType mt;
    if (!config || plat::failed(config->getFormat(&mt))) return;
    plat::Mpeg2VideoInfo v = CTVCont::Mpeg2VideoTemplate();
    mt = CTVCont::Mpeg2VideoDeclaration(v);
    config->setFormat(mt);
}

// The sound pin's wave format becomes MPEG audio; the bytes behind the header stay.
void SetMpegAudioFormat(Pin* pin) {
    Ref<plat::StreamConfig> config = plat::queryStreamConfig(pin);
    plat::MediaType mt;
    if (!config || plat::failed(config->getFormat(&mt))) return;
    if (mt.formatType == plat::FORMAT_WaveFormatEx && mt.format.size() >= 18) {
        auto put16 = [&](size_t at, uint16_t x) { mt.format[at] = uint8_t(x), mt.format[at + 1] = uint8_t(x >> 8); };
        auto put32 = [&](size_t at, uint32_t x) { put16(at, uint16_t(x)), put16(at + 2, uint16_t(x >> 16)); };
        put16(0, plat::WAVE_FORMAT_MPEG);
        put16(2, 2);
        put32(4, 48000);
        put32(8, 0);
        put16(12, 1);
        put16(14, 0);
        put16(16, 22);
    }
    config->setFormat(mt);
}

// The first free input of the sink that takes what the output offers: the stream buffer's
// inputs are typed (a transport stream, MPEG-2 video, sound), where the family's own graphs
// take its first input for any stream.
Ref<Pin> InputTaking(Filter* sink, Pin* out) {
    if (sink && out)
        for (const Ref<Pin>& p : sink->pins()) {
            if (p->direction() != PinDirection::Input || p->connectedTo()) continue;
            for (const plat::MediaType& mt : out->mediaTypes())
                if (p->accepts(mt)) return p;
        }
    return nthPin(sink, PinDirection::Input);
}

// A multiplexer that took no stream would keep the live graph from running.
void RemoveUnfed(plat::FilterGraph* g, const Ref<Filter>& mux) {
    if (!g || !mux || mux->graph() != g) return;
    for (const Ref<Pin>& p : mux->pins())
        if (p->direction() == PinDirection::Input && p->connectedTo()) return;
    g->removeFilter(mux);
}

} // namespace

bool CTVCont::connectDVCR() {
    static const char* const kFn = "CTVCont::connectDVCR";
    plat::FilterGraph* g = m_pGraph.get();
    plat::CaptureGraphBuilder* b = m_pBuilder.get();
    TraceStep(kFn, 0, "Connecting DVCR");
    SetSettingInt(m_sSection.c_str(), "Capture_VideoBitRate", m_nCaptureVideoBitRate);
    SetSettingInt(m_sSection.c_str(), "Capture_VideoMode", m_nCaptureVideoMode);
    SetSettingInt(m_sSection.c_str(), "Capture_UseVBR", m_nCaptureUseVBR);
    // The family's driver takes its encoder settings through a device of its own, which no
    // driver of this system provides; the capture filter's pins carry what it delivers.

    Ref<Pin> videoPin = nthPin(m_pCaptureFilter.get(), PinDirection::Output, 0);
    Ref<Pin> audioPin = nthPin(m_pCaptureFilter.get(), PinDirection::Output, 1);

    if (m_pStreamBufferSink && m_pSourceGraph) {
        TraceStep(kFn, 0, "Connecting Timeshifting");
        SplitForTimeshift(*this, kFn);
        SetFixedMpeg2Format(videoPin.get());
        SetMpegAudioFormat(audioPin.get());
        TraceStep(kFn, 0, "cap. to tee");
        Connect(videoPin.get(), nthPin(m_pTeeFilter.get(), PinDirection::Input).get());
        TraceStep(kFn, 0, "tee to out");
        Ref<Pin> teeOut = nthPin(m_pTeeFilter.get(), PinDirection::Output);
        Connect(teeOut.get(), InputTaking(m_pStreamBufferSink.get(), teeOut.get()).get());
        TraceStep(kFn, 0, "render audio");
        SafeRenderStream(b, nullptr, nullptr, audioPin, nullptr, m_pStreamBufferSink);
        if (m_bEnableCC &&
            plat::failed(SafeRenderStream(b, &plat::PIN_CATEGORY_VBI, nullptr, m_pCaptureFilter, nullptr, m_pStreamBufferSink)))
            SafeRenderStream(b, &plat::PIN_CATEGORY_CC, nullptr, m_pCaptureFilter, nullptr, m_pStreamBufferSink);
        try {
            RenderBufferSource();
        } catch (...) {
        }
        m_pVidWin = nullptr;  // the second graph's window comes with its renderer
        RemoveUnfed(g, m_pOutFileFilter);  // the file side is the buffer's
    } else {
        addTo(g, m_pAVIMuxFilter, "DVCR to MPEG2");
        addTo(g, m_pLame, "Sound Mod");
        SetFixedMpeg2Format(videoPin.get());
        TraceStep(kFn, 0, "cap. video to video conv. to tee");
        SafeRenderStream(b, nullptr, nullptr, videoPin, m_pAVIMuxFilter, m_pTeeFilter);
        TraceStep(kFn, 0, "tee to decoder");
        Connect(nthPin(m_pTeeFilter.get(), PinDirection::Output, 0).get(),
                nthPin(m_pVideoDecFilter.get(), PinDirection::Input).get());
        TraceStep(kFn, 0, "tee to file out");
        Connect(nthPin(m_pTeeFilter.get(), PinDirection::Output, 1).get(),
                FindPinByName(m_pOutFileFilter.get(), "Video Input", nullptr).get());
        addTo(g, m_pTeeFilter2, "Audio Tee");
        TraceStep(kFn, 0, "cap. audio to audio tee");
        if (m_pLame) {
            TraceStep(kFn, 0, "audio tee to audio conv.");
            SafeRenderStream(b, nullptr, nullptr, audioPin, m_pTeeFilter2, m_pLame);
            TraceStep(kFn, 0, "audio conv. to audio dec. to audio out");
            SafeRenderStream(b, nullptr, nullptr, m_pLame, nullptr, m_pAudioFilter);
        } else {
            SafeRenderStream(b, nullptr, nullptr, audioPin, m_pTeeFilter2, m_pAudioFilter);
        }
        TraceStep(kFn, 0, "tee audio to file out");
        Connect(nthPin(m_pTeeFilter2.get(), PinDirection::Output, 1).get(),
                FindPinByName(m_pOutFileFilter.get(), "Audio Input", nullptr).get());
        TraceStep(kFn, 0, "decoder to video out");
        SafeRenderStream(b, nullptr, nullptr, nthPin(m_pVideoDecFilter.get(), PinDirection::Output), nullptr,
                         m_pVideoFilter);
        RemoveUnfed(g, m_pOutFileFilter);
        if (g) g->setSyncSource(false);
        if (m_bEnableCC &&
            plat::failed(SafeRenderStream(b, &plat::PIN_CATEGORY_VBI, nullptr, m_pCaptureFilter, nullptr, m_pVideoFilter)))
            SafeRenderStream(b, &plat::PIN_CATEGORY_CC, nullptr, m_pCaptureFilter, nullptr, m_pVideoFilter);
    }
    SetCC(0);
    return true;
}
