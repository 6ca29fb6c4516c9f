// Filling the live graph for a plain capture card, connecting it with the picture encoded
// in software, and routing the analogue inputs.
#include "plat/base/text.h"
#include "plat/media/renderers.h"
#include "TVCont.h"

using plat::Filter;
using plat::Guid;
using plat::Pin;
using plat::PinDirection;
using plat::Ref;

namespace {

// Capability bits of the assembled graph.
constexpr uint32_t kCapAsfWriter = 1;
constexpr uint32_t kCapMpeg2Chain = 2;
constexpr uint32_t kCapMpeg2Capture = 4;

plat::HResult renderStream(plat::CaptureGraphBuilder* builder, const Guid* category, const Guid* type,
                           const Ref<Filter>& source, const Ref<Filter>& intermediate, const Ref<Filter>& sink) {
    if (!builder || !source) return plat::E_FAIL;
    try {
        return builder->renderStream(category, type, source, intermediate, sink);
    } catch (...) {
        return plat::E_FAIL;
    }
}

// The routing-table index of the crossbar's output of the connector type: capture filters
// of this platform need not expose their crossbar outputs as pins.
int32_t crossbarOutput(plat::Crossbar* xbar, int32_t type) {
    int32_t outs = 0, ins = 0;
    if (!xbar || plat::failed(xbar->getPinCounts(&outs, &ins))) return -1;
    for (int32_t i = 0; i < outs; ++i) {
        int32_t related = 0, t = 0;
        if (plat::succeeded(xbar->getPinInfo(false, i, &related, &t)) && t == type) return i;
    }
    return -1;
}

} // namespace

bool CTVCont::AddFiltersForGeneric() {
    static const char* const kFn = "CTVCont::AddFiltersForGeneric";
    m_bEncodedStream = m_bDVCR = false;
    m_nPVR350VideoPin = -1;
    m_nCapabilities = 0;
    TraceStep(kFn, 0, "Creating Enum");
    const CCaptureDevice* dev = m_aCaptureDevices.GetAt(m_nCaptureIndex);
    if (!dev) return false;
    const std::string& name = dev->m_sFriendlyName;
    m_pCaptureFilter = EnumerateAndBindFilter(plat::CLSID_VideoInputDeviceCategory, name.c_str(), false,
                                              dev->m_nNamesake);
    if (!m_pCaptureFilter) m_pCaptureFilter = BindCatalogueDevice(name, dev->m_nNamesake);
    if (!m_pCaptureFilter) return ReportError2("Cannot find capture device");
    if (plat::failed(m_pGraph->addFilter(m_pCaptureFilter, "Capture Device")))
        return ReportError2("Cannot add capture filter");

    TraceStep(kFn, 0, "Find Any Audio Cap");
    // The platform has no separate audio capture category: a card's sound comes from its own pin.

    if (FindMPEG2CapturePin(m_pGraph.get(), m_pCaptureFilter.get())) m_nCapabilities |= kCapMpeg2Chain | kCapMpeg2Capture;

    const Guid& legacy = plat::CLSID_LegacyAmFilterCategory;
    if (!(m_nCapabilities & kCapMpeg2Chain)) {
        if (!m_pMPEGMuxer) m_pMPEGMuxer = EnumerateAndBindFilter(legacy, "Microsoft MPEG-2 Encoder", false, 0);
        if (!m_pDVEncoder)
            m_pDVEncoder = EnumerateAndBindFilter(plat::CLSID_VideoCompressorCategory, "Microsoft MPEG-2 Video Encoder",
                                                  false, 0);
        if (!m_pDVEncoder2)
            m_pDVEncoder2 = EnumerateAndBindFilter(plat::CLSID_AudioCompressorCategory,
                                                   "Microsoft MPEG-2 Audio Encoder", false, 0);
        if (m_pMPEGMuxer) m_nCapabilities |= kCapMpeg2Chain;
    }
    if (m_bUseSBE && !(m_nCapabilities & kCapMpeg2Capture) && (!m_pDVEncoder || !m_pDVEncoder2 || !m_pMPEGMuxer))
        m_bUseSBE = false;  // timeshifting needs an MPEG-2 stream

    auto bindExact = [&](const std::string& filterName, const char* graphName) -> Ref<Filter> {
        if (filterName.empty()) return nullptr;
        Ref<Filter> f = EnumerateAndBindFilter(legacy, filterName.c_str(), true, 0);
        if (f) m_pGraph->addFilter(f, graphName);
        return f;
    };
    m_pVideoPostProcess = bindExact(m_sVideoPostProcess, "Video Post");
    m_pAudioPostProcess = bindExact(m_sAudioPostProcess, "Audio Post");
    m_pColorConv = bindExact("Color Converter", "Color Converter");
    if (m_sMPEG2VideoDecoder.empty()) m_sMPEG2VideoDecoder = FindDefaultMPEG2VideoDecoder();
    if (m_sMPEG2AudioDecoder.empty()) m_sMPEG2AudioDecoder = FindDefaultMPEG2AudioDecoder();
    m_pVideoDecFilter = bindExact(m_sMPEG2VideoDecoder, "Video Decoder");
    m_pAudioDecFilter = bindExact(m_sMPEG2AudioDecoder, "Audio Decoder");

    plat::createFilter(plat::CLSID_OverlayMixer, &m_pOverlayMixer);
    LoadFFDShow();

    TraceStep(kFn, 0, "Find Inf Tee");
    if (!m_pTeeFilter) m_pTeeFilter = EnumerateAndBindFilter(legacy, "Infinite Pin Tee Filter", false, 0);
    if (!m_pTeeFilter) return ReportError2("Cannot find Infinite Pin Tee Filter");
    m_pGraph->addFilter(m_pTeeFilter, "Infinite Pin Tee Filter");
    m_pTeeFilter2 = EnumerateAndBindFilter(legacy, "Infinite Pin Tee Filter", false, 0);
    TraceStep(kFn, 0, "Find Smart Tee");
    m_pSmartTeeFilter = EnumerateAndBindFilter(legacy, "Smart Tee", false, 0);
    m_pDeinterlace = EnumerateAndBindFilter(legacy, "Deinterlace Filter", false, 0);

    TraceStep(kFn, 0, "Find Avi Mux");
    m_pAVIMuxFilter = EnumerateAndBindFilter(legacy, "AVI Mux", false, 0);
    TraceStep(kFn, 0, "Find File Writer");
    m_pOutFileFilter = EnumerateAndBindFilter(legacy, m_bUseSBE ? "KetFile Writer" : "File writer", false, 0);
    m_pFileWriteFilter = EnumerateAndBindFilter(legacy, "KetFile Writer", false, 0);

    TraceStep(kFn, 0, "Find Avi/MPEG2 Demux");
    if (m_bUseSBE) {
        TraceStep(kFn, 0, "Find MPEG2 Demux");
        m_pMpegDemuxFilter = EnumerateAndBindFilter(legacy, "MPEG-2 Demultiplexer", false, 0);
        if (!m_pMpegDemuxFilter) plat::createFilter(plat::CLSID_MPEG2Demultiplexer, &m_pMpegDemuxFilter);
        if (!m_pMpegDemuxFilter) return ReportError2("Cannot find MPEG-2 Demultiplexer");
    } else {
        TraceStep(kFn, 0, "Find Avi Decomp");
        m_pMpegDemuxFilter = EnumerateAndBindFilter(legacy, "AVI Decompressor", false, 0);
    }

    TraceStep(kFn, 0, "Find Sound Out");
    m_pAudioFilter = EnumerateAndBindFilter(plat::CLSID_AudioRendererCategory, m_sAudioRenderName.c_str(), false, 0);
    if (!m_pAudioFilter) return ReportError2("Cannot find Default Sound Device");
    m_pGraph->addFilter(m_pAudioFilter, "Audio Output");

    // Renderer choice.
    CreateVideoRenderer(kFn, true);
    if (!m_pVideoFilter) return ReportError2("Cannot find Video Renderer");
    m_pGraph->addFilter(m_pVideoFilter, "Video Out");
    ConfigRenderer();

    // Codecs, used only together.
    FindCodecs(kFn);
    m_pAsfWriterFilter = EnumerateAndBindFilter(legacy, "WM ASF Writer", false, 0);
    if (m_pAsfWriterFilter) m_nCapabilities |= kCapAsfWriter;
    m_pNetRender = EnumerateAndBindFilter(legacy, "Moonlight NetRender", false, 0);
    if (m_pNetRender) {
        if (m_nStartInServerMode) m_nStartInServerMode = 1;
    } else if ((m_pNetRender = EnumerateAndBindFilter(legacy, "Elecard NWRenderer", false, 0))) {
        if (m_nStartInServerMode) m_nStartInServerMode = 2;
    } else {
        m_nStartInServerMode = 0;
    }
    if ((m_nRecordingType == 1 && !(m_nCapabilities & kCapAsfWriter)) ||
        (m_nRecordingType == 2 && !(m_nCapabilities & kCapMpeg2Chain)))
        m_nRecordingType = 0;
    if (m_nStartInServerMode) m_pTeeFilter3 = EnumerateAndBindFilter(legacy, "Infinite Pin Tee Filter", false, 0);
    SearchTunerAndCrossbar();
    return true;
}

void CTVCont::SearchTunerAndCrossbar() {
    static const char* const kFn = "CTVCont::SearchTunerAndCrossbar";
    if (m_nCaptureIndex < 0 || !m_pCaptureFilter) return;
    // Cards of this platform carry tuner, TV audio and crossbar as faces of the capture
    // filter; there are no separate tuner, TV audio or crossbar device categories to search.
    auto search = [&](Ref<Filter>& slot, bool hasFace, const char* looking, const char* found,
                      const char* missing) {
        if (slot) return;
        TraceStep(kFn, 0, looking);
        if (hasFace) slot = m_pCaptureFilter;
        if (!slot && missing) TraceStep(kFn, 0, missing);
        if (slot && found) TraceStep(kFn, 0, found);
    };
    Filter* cap = m_pCaptureFilter.get();
    search(m_pTunerFilter, dynamic_cast<plat::AnalogTvTuner*>(cap) != nullptr, 
           "Looking for TV Tuner", nullptr, "TV Tuner Not Found");
    search(m_pTvAudioFilter, dynamic_cast<plat::TvAudio*>(cap) != nullptr, 
           "Looking for TV Audio", "TV Audio Found", "TV Audio Not Found");
    search(m_pCrossbarFilter, dynamic_cast<plat::Crossbar*>(cap) != nullptr, 
           "Looking for Crossbar", "Crossbar Found", "Crossbar Not Found");
}

void CTVCont::RouteInput(int32_t videoPin, int32_t audioPin, bool mute, const char* failure) {
    try {
        m_nCurVideoInput = videoPin;
        m_nCurAudioInput = audioPin;
        try {
            stopMedia();
        } catch (...) {
        }
        if (m_pCrossbarControl) {
            int32_t out = crossbarOutput(m_pCrossbarControl.get(), plat::PhysConn_Video_VideoDecoder);
            if (out >= 0) m_pCrossbarControl->route(out, videoPin);
        }
        if (plat::Crossbar* audio = GetCrossbar()) {
            int32_t out = crossbarOutput(audio, plat::PhysConn_Audio_AudioDecoder);
            if (out >= 0) audio->route(out, mute ? -1 : audioPin);
        }
        try {
            runMedia();
        } catch (...) {
        }
    } catch (...) {
        TraceStep("CTVCont::RouteInput", 0, failure);
    }
}

void CTVCont::GoTuner(bool mute) {
    RouteInput(m_nTunerVideoPin, m_nTunerAudioPin, mute, "<< Tuner Routing Failed >>");
}

void CTVCont::GoCVideo(bool mute) {
    RouteInput(m_nCompositeVideoPin, m_nCompositeAudioPin, mute, "<< Composite Routing Failed >>");
}

void CTVCont::GoSVideo(bool mute) {
    RouteInput(m_nSuperVideoPin, m_nSuperAudioPin, mute, "<< SVideo Routing Failed >>");
}

bool CTVCont::AddFiltersForMPEG2() {
    static const char* const kFn = "CTVCont::AddFiltersForMPEG2";
    // The card's own encoder makes the stream: the plain set without software encoders,
    // plus the demultiplexer that splits the program stream.
    if (!AddFiltersForGeneric()) return false;
    m_bEncodedStream = true;
    if (!m_pMpegDemuxFilter || !dynamic_cast<plat::Mpeg2Demultiplexer*>(m_pMpegDemuxFilter.get())) {
        m_pMpegDemuxFilter = nullptr;
        plat::createFilter(plat::CLSID_MPEG2Demultiplexer, &m_pMpegDemuxFilter);
    }
    if (!m_pMpegDemuxFilter) return ReportError2("Cannot find MPEG-2 Demultiplexer");
    TraceStep(kFn, 0, "Found MPEG2 Demux");
    return true;
}

bool CTVCont::ConfigMPEGDemux() { return ConfigMPEGDemux(m_pMpegDemuxFilter.get()); }

bool CTVCont::connectMPEG2() {
    static const char* const kFn = "CTVCont::connectMPEG2";
    plat::CaptureGraphBuilder* b = m_pBuilder.get();
    Ref<Pin> ps = FindMPEG2CapturePin(m_pGraph.get(), m_pCaptureFilter.get());
    if (!ps && m_pBuilder)
        m_pBuilder->findPin(m_pCaptureFilter, PinDirection::Output, &plat::PIN_CATEGORY_CAPTURE, nullptr, false, 0, &ps);
    if (!ps) return ReportError2("Cannot Find Video Encoder");
    if (!m_pMpegDemuxFilter->graph()) m_pGraph->addFilter(m_pMpegDemuxFilter, "MPEG-2 Demultiplexer");
    if (m_pStreamBufferSink && m_pSourceGraph) return connectMPEG2Timeshift(ps.get());
    TraceStep(kFn, 0, "Cap. to tee");
    Ref<Pin> teeIn;
    for (const Ref<Pin>& p : m_pTeeFilter->pins())
        if (p->direction() == PinDirection::Input) teeIn = p;
    if (!Connect(ps.get(), teeIn.get())) return ReportError2("Cannot connect capture to tee");
    TraceStep(kFn, 0, "tee to demux");
    Ref<Pin> teeOut;
    for (const Ref<Pin>& p : m_pTeeFilter->pins())
        if (p->direction() == PinDirection::Output && !p->connectedTo()) teeOut = teeOut ? teeOut : p;
    if (plat::failed(ConnectPinToFilter(teeOut.get(), m_pMpegDemuxFilter.get())))
        return ReportError2("Cannot connect tee to demultiplexer");
    if (!ConfigMPEGDemux()) return ReportError2("Cannot configure demultiplexer");
    auto firstInput = [](Filter* f) -> Ref<Pin> {
        if (f)
            for (const Ref<Pin>& p : f->pins())
                if (p->direction() == PinDirection::Input) return p;
        return nullptr;
    };
    TraceStep(kFn, 0, "Demux to Audio");
    Ref<Pin> audioOut = m_pMpegDemuxFilter->findPin("Audio Out");
    bool audioDecoded = Connect(audioOut.get(), firstInput(m_pAudioDecFilter.get()).get());
    TraceStep(kFn, 0, "Demux to Video");
    Ref<Pin> videoOut = m_pMpegDemuxFilter->findPin("Video Out");
    bool videoDecoded = Connect(videoOut.get(), firstInput(m_pVideoDecFilter.get()).get());
    TraceStep(kFn, 0, "Video to Out");
    plat::HResult hr = videoDecoded ? renderStream(b, nullptr, nullptr, m_pVideoDecFilter, nullptr, m_pVideoFilter)
                                    : renderStream(b, nullptr, nullptr, m_pMpegDemuxFilter, nullptr, m_pVideoFilter);
    TraceStep(kFn, 0, plat::succeeded(hr) ? "Connected" : "Not Connected");
    try {
        if (!audioDecoded || plat::failed(renderStream(b, nullptr, nullptr, m_pAudioDecFilter, m_pAudioPostProcess,
                                                       m_pAudioFilter)))
            Connect(audioOut.get(), firstInput(m_pAudioFilter.get()).get());
    } catch (...) {
    }
    // Server mode: the program stream also goes out through the network renderer.
    if (m_nStartInServerMode != 0 && m_pNetRender) {
        Ref<Pin> tap;
        for (const Ref<Pin>& p : m_pTeeFilter->pins())
            if (p->direction() == PinDirection::Output && !p->connectedTo()) tap = tap ? tap : p;
        if (tap && AddNetworkTap(*this, tap->name().c_str()))
            ConfigureNetRender(m_pNetRender.get(), m_sNETUDPGrp, m_nNETUDPPort, m_nNETRate, m_nStartInServerMode);
    }
    if (m_pAudioFilter) m_pGraph->setSyncSource(true);
    return true;
}

void CTVCont::SmartMute(bool mute) {
    static const char* const kFn = "CTVCont::SmartMute";
    const int32_t mode = mute ? 1 : 0;
    if (m_bMPEG2Card || m_bEncodedStream || m_bDVCR || m_pStreamBufferSink) {
        TraceStep(kFn, 0, "SmartMute1");
        try {
            ToggleMute(mode, false);
        } catch (...) {
        }
    } else if (m_nNetworkKind != 0 || !m_bUseHardwareMute) {
        TraceStep(kFn, 0, "SmartMute2");
        ToggleMute(mode, true);
    } else {
        TraceStep(kFn, 0, "SmartMute3");
        if (!m_pLineMixer && !m_sAudioLineConnection.empty() && m_sAudioLineConnection != "None")
            m_pLineMixer = plat::LineInMixer::open(m_sAudioLineConnection);
        if (m_pLineMixer) m_pLineMixer->setLineMuted(mute);
    }
}

// The renderer the settings choose: enhanced, mixing 9 or 7 (7 first when forced), else
// the classic one; m_pVideoFilter stays null when none is found.
void CTVCont::CreateVideoRenderer(const char* kFn, bool traceFind) {
    m_pVideoFilter = nullptr;
    if (m_bUseEVP) {
        plat::createFilter(plat::CLSID_EnhancedVideoRenderer, &m_pVideoFilter);
    } else if (m_bUseVMR) {
        TraceStep(kFn, 0, "Create VMR");
        m_bVMR9 = false;
        if (m_bForceVMR7) {
            m_bVMR9 = true;
            if (plat::succeeded(plat::createFilter(plat::CLSID_VideoMixingRenderer, &m_pVideoFilter)) && m_pVideoFilter)
                m_bVMR9 = false;
            else
                plat::createFilter(plat::CLSID_VideoMixingRenderer9, &m_pVideoFilter);
        } else if (plat::succeeded(plat::createFilter(plat::CLSID_VideoMixingRenderer9, &m_pVideoFilter)) &&
                   m_pVideoFilter) {
            m_bVMR9 = true;
        } else {
            plat::createFilter(plat::CLSID_VideoMixingRenderer, &m_pVideoFilter);
        }
        if (!m_pVideoFilter) {
            TraceStep(kFn, 0, "Find Any Video Renderer");
            m_pVideoFilter = EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, "Video Renderer", false, 0);
        }
    } else {
        if (traceFind) TraceStep(kFn, 0, "Find Video Renderer");
        m_pVideoFilter = EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, "Video Renderer", false, 1);
        if (!m_pVideoFilter) m_pVideoFilter = EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, "Video Renderer", false, 0);
    }
}

// The chosen compressors, used only together: a missing one forgets its settings.
void CTVCont::FindCodecs(const char* kFn) {
    if (m_sVideoCodec.empty()) {
        ClearCodecSettings();
    } else {
        TraceStep(kFn, 0, "Find Video Codec");
        m_pVideoCodec = EnumerateAndBindFilter(plat::CLSID_VideoCompressorCategory, m_sVideoCodec.c_str(), false, 0);
        if (!m_pVideoCodec) {
            m_sVideoCodec.clear();
            m_nVideoCodecKeyFrame = m_nVideoCodecPFrame = m_nVideoCodecQuality = -1;
        }
        if (!m_sAudioCodec.empty()) {
            TraceStep(kFn, 0, "Find Audio Codec");
            m_pAudioCodec =
                EnumerateAndBindFilter(plat::CLSID_AudioCompressorCategory, m_sAudioCodec.c_str(), false, 0);
            if (!m_pAudioCodec) {
                m_sAudioCodec.clear();
                m_nAudioCodecFrequency = m_nAudioCodecChannels = 0;
                m_nAudioCodecBytesPerSample = m_nAudioCodecBytesPerSec = 0;
            }
        }
    }
}
