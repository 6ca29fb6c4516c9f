// Filling the live graph for a plain capture card, connecting it with the picture encoded
// in software, and routing the analogue inputs.
#include <array>

#include "plat/base/text.h"
#include "plat/media/encoders.h"
#include "plat/media/propset.h"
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
// Set when the card delivers MPEG-2 itself or when a multiplexer slot is filled. Recording type 2
// falls back to 0 without this bit.
constexpr uint32_t kCapMpeg2Chain = 2;
// Set only together with kCapMpeg2Chain, when the capture filter has an MPEG-2 pin of its own. A
// value of 2 without 4 therefore means the stream has to be made by software encoders.
constexpr uint32_t kCapMpeg2Capture = 4;

// Turns a null builder, a null source and a thrown exception into E_FAIL, so that callers can
// chain several attempts with failed() and go on to the next one.
plat::HResult renderStream(plat::CaptureGraphBuilder* builder, const Guid* category, const Guid* type,
                           const Ref<Filter>& source, const Ref<Filter>& intermediate, const Ref<Filter>& sink) {
    if (!builder || !source) return plat::E_FAIL;
    try {
        return builder->renderStream(category, type, source, intermediate, sink);
    } catch (...) {
        return plat::E_FAIL;
    }
}

} // namespace

// The routing-table index of the crossbar's output of the connector type: capture filters
// of this platform need not expose their crossbar outputs as pins.
int32_t CrossbarOutputOfType(plat::Crossbar* xbar, int32_t type) {
    int32_t outs = 0, ins = 0;
    // A missing crossbar and a failed count give the same -1 as a type that is not found, so
    // callers need a single test, out >= 0, before routing.
    if (!xbar || plat::failed(xbar->getPinCounts(&outs, &ins))) return -1;
    for (int32_t i = 0; i < outs; ++i) {
        int32_t related = 0, t = 0;
        // The first output of the type wins. An output whose information cannot be read is passed
        // over and does not end the search.
        if (plat::succeeded(xbar->getPinInfo(false, i, &related, &t)) && t == type) return i;
    }
    return -1;
}


// Fills the filter slots for a card without an encoded stream. Some filters join the graph here,
// others are just held for the connecting step. A missing essential one (capture device, tee,
// sound device, renderer) ends the method with an error, while an optional one leaves its slot
// null. The order matters, because later choices read m_bUseSBE and m_nCapabilities as settled by
// earlier steps.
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
    // The name and namesake number together tell apart two cards with the same friendly name, so
    // both lookups are given the pair.
    if (!m_pCaptureFilter) m_pCaptureFilter = BindCatalogueDevice(name, dev->m_nNamesake);
    if (!m_pCaptureFilter) return ReportError2("Cannot find capture device");
    if (plat::failed(m_pGraph->addFilter(m_pCaptureFilter, "Capture Device")))
        return ReportError2("Cannot add capture filter");

    TraceStep(kFn, 0, "Find Any Audio Cap");
    // The null name accepts whichever audio input device is found. Having none is not an error,
    // and the slot then stays null.
    m_pAudioCaptureFilter = EnumerateAndBindFilter(plat::CLSID_AudioInputDeviceCategory, nullptr, false, 0);
    if (m_pAudioCaptureFilter) m_pGraph->addFilter(m_pAudioCaptureFilter, "Audio Capture");

    // A card with its own MPEG-2 pin gets both bits, and the search for software encoders below is
    // then skipped.
    if (FindMPEG2CapturePin(m_pGraph.get(), m_pCaptureFilter.get())) m_nCapabilities |= kCapMpeg2Chain | kCapMpeg2Capture;

    const Guid& legacy = plat::CLSID_LegacyAmFilterCategory;
    if (!(m_nCapabilities & kCapMpeg2Chain)) {
        // The first candidate found fills its slot; a filled slot is not searched again.
        struct Candidate {
            const char* name;
            const Guid* category;
        };
        // Since a filled slot is left alone, the order of the calls is an order of preference. A
        // video encoder found by the first m_pDVEncoder call, for example, keeps the later list
        // for the same slot from being searched.
        auto firstOf = [&](Ref<Filter>& slot, std::initializer_list<Candidate> candidates) {
            for (const Candidate& c : candidates)
                if (!slot) slot = EnumerateAndBindFilter(*c.category, c.name, false, 0);
        };
        const Guid& vcomp = plat::CLSID_VideoCompressorCategory;
        const Guid& acomp = plat::CLSID_AudioCompressorCategory;
        firstOf(m_pMPEGMuxer, {{"Microsoft MPEG-2 Encoder", &legacy}});
        firstOf(m_pDVEncoder, {{"Microsoft MPEG-2 Video Encoder", &vcomp}});
        firstOf(m_pDVEncoder2, {{"Microsoft MPEG-2 Audio Encoder", &acomp}});
        // A filled multiplexer slot is enough for the chain bit here, whatever the two encoder
        // slots hold. The timeshift test further down is stricter and asks for the three of them.
        if (m_pMPEGMuxer) {
            m_nCapabilities |= kCapMpeg2Chain;
        } else {
            firstOf(m_pDVEncoder, {{"InterVideo Video Encoder", &vcomp},
                                   {"InterVideo Video Encoder", &legacy},
                                   {"InterVideo MPEG Video Encoder", &legacy},
                                   {"InterVideo MPEG Video Encoder", &vcomp},
                                   {"Moonlight MPEG2 Video Encoder-Std", &legacy}});
            // The parts are sought in dependent order: an audio encoder only once there is a video
            // encoder, and a multiplexer only once there are both. The chain bit is set when the
            // last of them is found.
            if (m_pDVEncoder) {
                firstOf(m_pDVEncoder2, {{"InterVideo Audio Encoder", &legacy},
                                        {"InterVideo Audio Encoder", &acomp},
                                        {"InterVideo MPEG Audio Encoder", &legacy},
                                        {"InterVideo MPEG Audio Encoder", &acomp},
                                        {"Moonlight MPEG Audio Encoder", &legacy}});
                if (m_pDVEncoder2) {
                    firstOf(m_pMPEGMuxer, {{"InterVideo Multiplexer", &legacy}, {"Moonlight MPEG2 MultiplEX", &legacy}});
                    if (m_pMPEGMuxer)
                        m_nCapabilities |= kCapMpeg2Chain;
                    else
                        m_pDVEncoder2 = nullptr;  // the chain is incomplete
                }
            }
        }
    }
    // An encoder that also serves timeshifting is told to make MPEG-2.
    if (m_pDVEncoder && m_bUseSBE) SetInterVideoMPEG2();
    // Example: the multiplexer and video encoder were found but no audio encoder, so
    // m_nCapabilities is 2. Bit 4 is missing and one slot is null, so timeshifting is turned off.
    // This has to come before the file writer and demultiplexer are chosen, because both choices
    // depend on m_bUseSBE.
    if (m_bUseSBE && !(m_nCapabilities & kCapMpeg2Capture) && (!m_pDVEncoder || !m_pDVEncoder2 || !m_pMPEGMuxer))
        m_bUseSBE = false;  // timeshifting needs an MPEG-2 stream

    // Looks a filter up by its exact name and puts it into the graph at once. An empty name means
    // that none was chosen and gives null without a search.
    auto bindExact = [&](const std::string& filterName, const char* graphName) -> Ref<Filter> {
        if (filterName.empty()) return nullptr;
        Ref<Filter> f = EnumerateAndBindFilter(legacy, filterName.c_str(), true, 0);
        if (f) m_pGraph->addFilter(f, graphName);
        return f;
    };
    m_pVideoPostProcess = bindExact(m_sVideoPostProcess, "Video Post");
    m_pAudioPostProcess = bindExact(m_sAudioPostProcess, "Audio Post");
    m_pColorConv = bindExact("Color Converter", "Color Converter");
    // The default is asked for only when no decoder is set, so a user's choice is kept. This must
    // precede the bindExact calls, which read the same strings.
    if (m_sMPEG2VideoDecoder.empty()) GetDefaultVideoDecoder(m_sMPEG2VideoDecoder);
    if (m_sMPEG2AudioDecoder.empty()) GetDefaultAudioDecoder(m_sMPEG2AudioDecoder);
    m_pVideoDecFilter = bindExact(m_sMPEG2VideoDecoder, "Video Decoder");
    m_pAudioDecFilter = bindExact(m_sMPEG2AudioDecoder, "Audio Decoder");

    // The mixer is created here but not added to the graph. connectMPEG2 adds it later, and only
    // if the overlay path is used.
    plat::createFilter(plat::CLSID_OverlayMixer, &m_pOverlayMixer);

    TraceStep(kFn, 0, "Find Inf Tee");
    // A tee left from an earlier pass is kept. The second tee is looked up afresh and is not added
    // to the graph here.
    if (!m_pTeeFilter) m_pTeeFilter = EnumerateAndBindFilter(legacy, "Infinite Pin Tee Filter", false, 0);
    if (!m_pTeeFilter) return ReportError2("Cannot find Infinite Pin Tee Filter");
    m_pGraph->addFilter(m_pTeeFilter, "Infinite Pin Tee Filter");
    m_pTeeFilter2 = EnumerateAndBindFilter(legacy, "Infinite Pin Tee Filter", false, 0);
    TraceStep(kFn, 0, "Find Smart Tee");
    m_pSmartTeeFilter = EnumerateAndBindFilter(legacy, "Smart Tee", false, 0);
    m_pDeinterlace = EnumerateAndBindFilter(legacy, "Deinterlace Filter", false, 0);
    try {
        LoadFFDShow();
    } catch (...) {
        return ReportError2("ffdShow Problem");
    }

    TraceStep(kFn, 0, "Find Avi Mux");
    m_pAVIMuxFilter = EnumerateAndBindFilter(legacy, "AVI Mux", false, 0);
    TraceStep(kFn, 0, "Find File Writer");
    m_pOutFileFilter = EnumerateAndBindFilter(legacy, m_bUseSBE ? "KetFile Writer" : "File writer", false, 0);
    m_pFileWriteFilter = EnumerateAndBindFilter(legacy, "KetFile Writer", false, 0);

    TraceStep(kFn, 0, "Find Avi/MPEG2 Demux");
    // The same slot holds one of two different filters. With timeshifting it is an MPEG-2
    // demultiplexer, which must exist; otherwise it is an AVI decompressor, whose absence is
    // tolerated.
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

    // Codecs, used only together.
    FindCodecs(kFn);
    m_pAsfWriterFilter = EnumerateAndBindFilter(legacy, "WM ASF Writer", false, 0);
    if (m_pAsfWriterFilter) m_nCapabilities |= kCapAsfWriter;
    m_pNetRender = EnumerateAndBindFilter(legacy, "Moonlight NetRender", false, 0);
    // Any nonzero server mode is rewritten to say which network renderer was found: 1 for the
    // first, 2 for the second. It becomes 0 if neither exists. A mode of 0 stays 0, so finding a
    // renderer does not switch server mode on.
    if (m_pNetRender) {
        if (m_nStartInServerMode) m_nStartInServerMode = 1;
    } else if ((m_pNetRender = EnumerateAndBindFilter(legacy, "Elecard NWRenderer", false, 0))) {
        if (m_nStartInServerMode) m_nStartInServerMode = 2;
    } else {
        m_nStartInServerMode = 0;
    }
    // Example: type 1 with m_nCapabilities at 2 lacks the ASF writer bit and becomes 0, while type
    // 2 is kept. The test needs both bits in their final state, so it must stay after the encoder
    // search and the ASF writer lookup.
    if ((m_nRecordingType == 1 && !(m_nCapabilities & kCapAsfWriter)) ||
        (m_nRecordingType == 2 && !(m_nCapabilities & kCapMpeg2Chain)))
        m_nRecordingType = 0;
    // The third tee is fetched only for server mode, so this has to follow the lines that may have
    // reset the mode to 0.
    if (m_nStartInServerMode) m_pTeeFilter3 = EnumerateAndBindFilter(legacy, "Infinite Pin Tee Filter", false, 0);
    SearchTunerAndCrossbar();
    return true;
}

// Gives ever shorter forms of the device name. "Card X, Analog Capture" yields "Card X, Analog",
// then "Card X,", then "Card X". A name without spaces or commas comes back unchanged three times,
// and an empty name gives three empty strings.
std::array<std::string, 3> CTVCont::TunerNameCandidates(const std::string& deviceName) {
    auto cutAtLast = [](std::string text, char c) {
        const size_t at = text.rfind(c);
        if (at != std::string::npos) text.erase(at);
        return text;
    };
    const std::string n1 = plat::trim(cutAtLast(plat::trim(deviceName), ' '));
    const std::string n2 = cutAtLast(n1, ' ');
    return {n1, n2, cutAtLast(n2, ',')};
}

void CTVCont::SearchTunerAndCrossbar() {
    static const char* const kFn = "CTVCont::SearchTunerAndCrossbar";
    const CCaptureDevice* dev = m_aCaptureDevices.GetAt(m_nCaptureIndex);
    // Without a selected device there is no name to search by, and the slots keep what they held.
    if (m_nCaptureIndex < 0 || !dev) return;
    const std::array<std::string, 3> names = TunerNameCandidates(dev->m_sFriendlyName);
    // A driver that registers the card's tuner, TV audio or crossbar as filters of their own
    // is looked up by the card's name, then any of the category; cards of this platform
    // that carry them as faces of the capture filter use those.
    auto search = [&](Ref<Filter>& slot, const Guid& category, bool hasFace, const char* graphName,
                      const char* looking, const char* found, const char* missing) {
        // A slot filled earlier is kept, so a repeated call does not replace a filter that may
        // already be connected.
        if (slot) return;
        TraceStep(kFn, 0, looking);
        // The longest name is tried first, so the closest match wins. Empty candidates are
        // skipped, and the search without a name comes only after the named ones have failed.
        for (const std::string& n : names)
            if (!slot && !n.empty()) slot = EnumerateAndBindFilter(category, n.c_str(), false, 0);
        if (!slot) slot = EnumerateAndBindFilter(category, nullptr, false, 0);
        if (slot) {
            // A filter that already belongs to a graph is not added a second time.
            if (m_pGraph && !slot->graph()) m_pGraph->addFilter(slot, graphName);
        } else if (hasFace) {
            // The slot then refers to the capture filter itself, which other slots may share. Code
            // that removes or replaces a filter through such a slot acts on the capture filter
            // too.
            slot = m_pCaptureFilter;
        }
        // Either message may be null, which means nothing is traced for that outcome. The tuner
        // passes no message for being found.
        if (!slot && missing) TraceStep(kFn, 0, missing);
        if (slot && found) TraceStep(kFn, 0, found);
    };
    Filter* cap = m_pCaptureFilter.get();
    // The cast of a null capture filter gives null, so a graph without one simply has no face to
    // fall back on.
    search(m_pTunerFilter, plat::AM_KSCATEGORY_TVTUNER, dynamic_cast<plat::AnalogTvTuner*>(cap) != nullptr,
           "TV Tuner", "Looking for TV Tuner", nullptr, "TV Tuner Not Found");
    search(m_pTvAudioFilter, plat::AM_KSCATEGORY_TVAUDIO, dynamic_cast<plat::TvAudio*>(cap) != nullptr, "TV Audio",
           "Looking for TV Audio", "TV Audio Found", "TV Audio Not Found");
    search(m_pCrossbarFilter, plat::AM_KSCATEGORY_CROSSBAR, dynamic_cast<plat::Crossbar*>(cap) != nullptr,
           "Crossbar", "Looking for Crossbar", "Crossbar Found", "Crossbar Not Found");
}

// Switches both crossbars to one input. The media is stopped before the routes change and run
// again afterwards. Stopping and running have their own try blocks, so a failure there neither
// prevents the routing nor leads to the failure message.
void CTVCont::RouteInput(int32_t videoPin, int32_t audioPin, bool mute, const char* failure) {
    try {
        // The chosen pins are recorded before anything can fail, so they name the requested input
        // even when the routing itself did not succeed.
        m_nCurVideoInput = videoPin;
        m_nCurAudioInput = audioPin;
        try {
            stopMedia();
        } catch (...) {
        }
        if (m_pCrossbarControl) {
            int32_t out = CrossbarOutputOfType(m_pCrossbarControl.get(), plat::PhysConn_Video_VideoDecoder);
            if (out >= 0) m_pCrossbarControl->route(out, videoPin);
        }
        if (plat::Crossbar* audio = GetCrossbar()) {
            int32_t out = CrossbarOutputOfType(audio, plat::PhysConn_Audio_AudioDecoder);
            // Muting disconnects the audio by routing input -1. With audioPin 3 and mute set, the
            // call is route(out, -1), while m_nCurAudioInput still holds 3 for a later unmute.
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

// The three Go methods differ only in the pair of crossbar pins they pass and in the message for a
// failure.
void CTVCont::GoTuner(bool mute) {
    RouteInput(m_nTunerVideoPin, m_nTunerAudioPin, mute, "<< Tuner Routing Failed >>");
}

void CTVCont::GoCVideo(bool mute) {
    RouteInput(m_nCompositeVideoPin, m_nCompositeAudioPin, mute, "<< Composite Routing Failed >>");
}

void CTVCont::GoSVideo(bool mute) {
    RouteInput(m_nSuperVideoPin, m_nSuperAudioPin, mute, "<< SVideo Routing Failed >>");
}

// The counterpart of AddFiltersForGeneric for cards that deliver an encoded stream. It fills the
// same slots, but takes the multiplexer and encoders from the card list and fixes the recording
// type at the end.
bool CTVCont::AddFiltersForMPEG2() {
    static const char* const kFn = "CTVCont::AddFiltersForMPEG2";
    const Guid& legacy = plat::CLSID_LegacyAmFilterCategory;
    plat::FilterGraph* g = m_pGraph.get();
    // Passes over null filters and those already in a graph, so an optional or kept filter needs
    // no test at the call.
    auto addTo = [g](const Ref<Filter>& f, const char* name) {
        if (g && f && !f->graph()) g->addFilter(f, name);
    };
    m_bEncodedStream = true;
    m_bDVCR = false;
    m_nPVR350VideoPin = -1;
    TraceStep(kFn, 0, "Creating Enum");

    // The old reference is dropped before the new lookup, so without a selected device the slot
    // ends up null and does not keep the filter of an earlier card.
    m_pCaptureFilter = nullptr;
    TraceStep(kFn, 0, "Find MPEG2 Cap");
    const CCaptureDevice* dev = m_aCaptureDevices.GetAt(m_nCaptureIndex);
    if (dev) {
        m_pCaptureFilter = EnumerateAndBindFilter(plat::CLSID_VideoInputDeviceCategory, dev->m_sFriendlyName.c_str(),
                                                  false, dev->m_nNamesake);
        if (!m_pCaptureFilter) m_pCaptureFilter = BindCatalogueDevice(dev->m_sFriendlyName, dev->m_nNamesake);
    }
    addTo(m_pCaptureFilter, "Capture Filter");

    m_pCCDecoder = EnumerateAndBindFilter(plat::AM_KSCATEGORY_VBICODEC, "CC Decoder", false, 0);
    plat::createFilter(plat::CLSID_OverlayMixer, &m_pOverlayMixer);

    TraceStep(kFn, 0, "Find Inf Tee");
    if (!m_pTeeFilter) m_pTeeFilter = EnumerateAndBindFilter(legacy, "Infinite Pin Tee Filter", false, 0);
    m_pTeeFilter2 = EnumerateAndBindFilter(legacy, "Infinite Pin Tee Filter", false, 0);

    // The multiplexer and encoders the card list names, looked up where the list says.
    Ref<Filter>* const chain[3] = {&m_pMPEGMuxer, &m_pDVEncoder, &m_pDVEncoder2};
    // The order is multiplexer, video encoder, audio encoder, the same as in RecordCardChain, and
    // the two must stay in step. A slot is cleared only when the list names a filter for it; an
    // unnamed slot keeps its contents.
    for (int i = 0; i < 3; ++i) {
        if (m_aCardChain[i].name.empty()) continue;
        *chain[i] = nullptr;
        *chain[i] = EnumerateAndBindFilter(m_aCardChain[i].category, m_aCardChain[i].name.c_str(), false, 0);
    }
    // Second source for slots that are still empty: filters made from the card definitions by
    // role, where 4 is the multiplexer, 6 the video encoder and 7 the audio encoder. It applies
    // only if the device is known there.
    if (dev && m_cardDefs.SelectDevice(dev->m_sFriendlyName)) {
        if (!m_pMPEGMuxer) m_pMPEGMuxer = m_cardDefs.CreateFilter(4);
        if (!m_pDVEncoder) m_pDVEncoder = m_cardDefs.CreateFilter(6);
        if (!m_pDVEncoder) {
            try {
                // As a last resort an encoder of whatever name is taken from the encoder category.
                // An exception here just leaves the slot null.
                m_pDVEncoder = EnumerateAndBindFilter(plat::KSCATEGORY_ENCODER, nullptr, false, 0);
            } catch (...) {
            }
        }
        if (!m_pDVEncoder2) m_pDVEncoder2 = m_cardDefs.CreateFilter(7);
        if (!m_pDVEncoder2)
            m_pDVEncoder2 = EnumerateAndBindFilter(plat::CLSID_AudioCompressorCategory, "Windows Media Audio V2", false, 0);
    }

    if (!m_pTeeFilter) return ReportError2("Cannot find Infinite Pin Tee Filter");
    addTo(m_pTeeFilter, "Infinite Pin Tee Filter");

    m_pDeinterlace = EnumerateAndBindFilter(legacy, "Deinterlace Filter", false, 0);
    try {
        LoadFFDShow();
    } catch (...) {
        return ReportError2("ffdShow Problem");
    }

    TraceStep(kFn, 0, "Find Dump");
    m_pOutFileFilter = EnumerateAndBindFilter(legacy, "KetFile Writer", false, 0);

    AddSharedDecoders(true);

    TraceStep(kFn, 0, "Find Avi/MPEG2 Demux");
    m_pMpegDemuxFilter = nullptr;
    // The AVI decompressor is taken only when no MPEG-2 video decoder is named and timeshifting is
    // off. With either one, the slot must hold an MPEG-2 demultiplexer, which is created directly
    // by its class if the lookup by name fails.
    if (m_sMPEG2VideoDecoder.empty() && !m_bUseSBE) {
        m_pMpegDemuxFilter = EnumerateAndBindFilter(legacy, "AVI Decompressor", false, 0);
    } else {
        m_pMpegDemuxFilter = EnumerateAndBindFilter(legacy, "MPEG-2 Demultiplexer", false, 0);
        if (!m_pMpegDemuxFilter) plat::createFilter(plat::CLSID_MPEG2Demultiplexer, &m_pMpegDemuxFilter);
    }
    // Unlike in AddFiltersForGeneric, an empty slot is an error in both cases.
    if (!m_pMpegDemuxFilter) return ReportError2("Cannot find MPEG-2/AVI Demultiplexer");
    addTo(m_pMpegDemuxFilter, "MPEG-2 Demultiplexer");

    TraceStep(kFn, 0, "Find Sound Out");
    m_pAudioFilter = nullptr;
    m_pAudioFilter = EnumerateAndBindFilter(plat::CLSID_AudioRendererCategory, m_sAudioRenderName.c_str(), false, 0);
    if (!m_pAudioFilter) return ReportError2("Cannot find Default Sound Device");
    addTo(m_pAudioFilter, "Audio Output");

    if (!ChooseHardwareRenderer(kFn, false)) return false;

    m_pNetRender = EnumerateAndBindFilter(legacy, "Moonlight NetRender", false, 0);
    if (m_pNetRender) {
        if (m_nStartInServerMode) m_nStartInServerMode = 1;
    } else if ((m_pNetRender = EnumerateAndBindFilter(legacy, "Elecard NWRenderer", false, 0))) {
        if (m_nStartInServerMode) m_nStartInServerMode = 2;
    } else {
        m_nStartInServerMode = 0;
    }
    SearchTunerAndCrossbar();
    // The picture arrives already encoded, so the compressor settings are cleared and recording is
    // set to type 2, the one AddFiltersForGeneric ties to an MPEG-2 chain.
    ClearCodecSettings();
    m_nRecordingType = 2;
    return true;
}

// Records the multiplexer and encoders the card list names for the selected card, taking
// only those that can be made on this system.
void CTVCont::RecordCardChain(const char* fn) {
    // The role at each position belongs to the same position in m_aCardChain and in the messages:
    // 0 multiplexer, 1 video encoder, 2 audio encoder.
    static const int kRoles[3] = {4, 6, 7};
    static const char* const kFound[3] = {"Found the Muxer", "Found the Video Encoder", "Found the Audio Encoder"};
    for (int i = 0; i < 3; ++i) {
        if (m_cardDefs.FindRole(kRoles[i]) < 0) continue;
        // The filter is created merely as a test and released at once. An entry that cannot be
        // made stays unrecorded, and AddFiltersForMPEG2 and FindProgramStreamPin then treat it as
        // not named.
        if (!m_cardDefs.CreateFilter(kRoles[i])) continue;
        TraceStep(fn, 0, kFound[i]);
        m_cardDefs.GetFilterCategory(&m_aCardChain[i].category, kRoles[i], &m_aCardChain[i].name);
    }
    // The flag is raised here but not lowered, and it rests on the multiplexer alone. SmartMute
    // reads it to choose how to mute.
    if (!m_aCardChain[0].name.empty()) m_bMPEG2Card = true;
}

namespace {

// The index counts from 0 among pins of the wanted direction only, since the decrement runs just
// for those. For pins in, out, out and index 1, the first output lowers the index to 0 and the
// second is returned. Null means no filter or too few pins.
Ref<Pin> nthPin(Filter* f, PinDirection dir, int index = 0) {
    if (!f) return nullptr;
    for (const Ref<Pin>& p : f->pins())
        if (p->direction() == dir && index-- == 0) return p;
    return nullptr;
}

Ref<Pin> firstFreeOutput(Filter* f) {
    if (!f) return nullptr;
    for (const Ref<Pin>& p : f->pins())
        if (p->direction() == PinDirection::Output && !p->connectedTo()) return p;
    return nullptr;
}

void addTo(plat::FilterGraph* g, const Ref<Filter>& f, const char* name) {
    if (g && f && !f->graph()) g->addFilter(f, name);
}

} // namespace

// The pin the program stream leaves by: the card's own, or the end of the encoders and
// multiplexer the card list names. Null when there is none.
Ref<Pin> CTVCont::FindProgramStreamPin(const char* fn) {
    // The sources are tried in order until one gives a pin: the card's own MPEG-2 pin, the named
    // encoders with or without a multiplexer, the multiplexer fed straight from the card, and last
    // a plain capture output.
    plat::FilterGraph* g = m_pGraph.get();
    Filter* cap = m_pCaptureFilter.get();
    const bool namesMux = !m_aCardChain[0].name.empty();
    const bool namesVideo = !m_aCardChain[1].name.empty();
    const bool namesAudio = !m_aCardChain[2].name.empty();
    Ref<Pin> ps;
    // The card's own pin is asked for only when the list names no chain; otherwise the named
    // filters go first.
    if (!namesMux && !namesVideo && !namesAudio) ps = FindMPEG2CapturePin(g, cap);

    if (!ps && namesVideo && m_pDVEncoder) {
        addTo(g, m_pDVEncoder, "Encoder1");
        if (m_pDVEncoder2) addTo(g, m_pDVEncoder2, "Encoder2");
        // The picture is connected before the sound. If that fails, the encoder path is abandoned
        // and ps stays null for the attempts below.
        if (plat::failed(ConnectFilterPair(cap, m_pDVEncoder.get()))) {
            TraceStep(fn, 0, "<< cap video to encoder failed >>");
            TraceStep(fn, 0, "<< cap audio to encoder failed >>");
        } else {
            // Without a named and available audio encoder, the video encoder takes the sound as
            // well, and the second call connects the card to it again.
            Filter* audioEncoder = namesAudio && m_pDVEncoder2 ? m_pDVEncoder2.get() : m_pDVEncoder.get();
            ConnectFilterPair(cap, audioEncoder);
            // With no multiplexer named, the encoder itself is expected to deliver the finished
            // stream.
            if (!namesMux) {
                ps = FindMPEG2CapturePin(g, m_pDVEncoder.get());
            } else if (m_pMPEGMuxer) {
                addTo(g, m_pMPEGMuxer, "Mux");
                const bool video = plat::succeeded(ConnectFilterPair(m_pDVEncoder.get(), m_pMPEGMuxer.get()));
                if (!video) TraceStep(fn, 0, "<< encoder video to muxer failed >>");
                // Sound is not tried after the picture has failed, so both messages are traced in
                // that case. The multiplexer's output is used only if both connections succeeded.
                const bool audio = video && plat::succeeded(ConnectFilterPair(audioEncoder, m_pMPEGMuxer.get()));
                if (!audio) TraceStep(fn, 0, "<< encoder audio to muxer failed >>");
                if (video && audio) ps = FindMPEG2CapturePin(g, m_pMPEGMuxer.get());
            }
        }
    }

    // Reached when the list names no usable encoder, and also after the encoder path has failed.
    // The multiplexer then gets picture and sound directly from the capture filter.
    if (!ps && namesMux && m_pMPEGMuxer && g) {
        addTo(g, m_pMPEGMuxer, "Mux");
        // The tee would take the capture pins the multiplexer needs.
        if (m_pTeeFilter && m_pTeeFilter->graph() == g) g->removeFilter(m_pTeeFilter);
        Ref<Pin> capturePin, audioPin;
        if (m_pBuilder) {
            m_pBuilder->findPin(m_pCaptureFilter, PinDirection::Output, &plat::PIN_CATEGORY_CAPTURE, nullptr, false, 0,
                                &capturePin);
            m_pBuilder->findPin(m_pCaptureFilter, PinDirection::Output, nullptr, &plat::MEDIATYPE_Audio, false, 0,
                                &audioPin);
        }
        // If the builder finds no pin by audio type, the capture filter's third output is taken as
        // the sound.
        if (!audioPin) audioPin = nthPin(cap, PinDirection::Output, 2);
        Ref<Pin> muxVideo = nthPin(m_pMPEGMuxer.get(), PinDirection::Input, 0);
        Ref<Pin> muxAudio = nthPin(m_pMPEGMuxer.get(), PinDirection::Input, 1);
        // When the chosen pins do not connect, ConnectFilterPair gets the two whole filters
        // instead.
        if (!Connect(capturePin.get(), muxVideo.get())) ConnectFilterPair(cap, m_pMPEGMuxer.get());
        if (!Connect(audioPin.get(), muxAudio.get())) ConnectFilterPair(cap, m_pMPEGMuxer.get());
        // The tee goes back in whether or not the connections worked, because connectMPEG2 leads
        // the program stream through it.
        addTo(g, m_pTeeFilter, "Tee");
        if (!muxAudio)
            TraceStep(fn, 0, "<< cap audio to muxer failed >>");
        else
            ps = FindMPEG2CapturePin(g, m_pMPEGMuxer.get());
    }

    // The last two attempts accept a capture pin without checking for MPEG-2. The result is
    // therefore null only if there is no capture filter or it has no output pin.
    if (!ps && m_pBuilder)
        m_pBuilder->findPin(m_pCaptureFilter, PinDirection::Output, &plat::PIN_CATEGORY_CAPTURE, nullptr, false, 0, &ps);
    if (!ps) ps = nthPin(cap, PinDirection::Output, 0);
    return ps;
}

bool CTVCont::ConfigMPEGDemux() { return ConfigMPEGDemux(m_pMpegDemuxFilter.get()); }

bool CTVCont::connectMPEG2() {
    static const char* const kFn = "CTVCont::connectMPEG2";
    plat::FilterGraph* g = m_pGraph.get();
    plat::CaptureGraphBuilder* b = m_pBuilder.get();
    ConnectBarAudio(kFn);
    // The overlay mixer serves only the classic renderer, so either of the other two renderer
    // settings rules it out.
    const bool overlay = m_pOverlayMixer && !m_bUseVMR && !m_bUseEVP;
    const bool timeshift = m_pStreamBufferSink && m_pSourceGraph;
    if (!timeshift && overlay) addTo(g, m_pOverlayMixer, "Overlay Mixer");

    Ref<Pin> ps = FindProgramStreamPin(kFn);
    // The message depends on whether a video encoder exists, since a missing encoder and one that
    // could not be connected are different problems for the user.
    if (!ps) {
        ConnectBarAudio(kFn);
        if (!m_pDVEncoder) return ReportError2("Cannot Find Video Encoder");
        addTo(g, m_pDVEncoder, "Video Encoder");
        return ReportError2("Cannot Connect Video Encoder");
    }
    if (m_pMpegDemuxFilter) addTo(g, m_pMpegDemuxFilter, "MPEG-2 Demultiplexer");
    // From here the timeshift path takes over completely. The demultiplexer was added just before
    // because both paths need it.
    if (timeshift) return connectMPEG2Timeshift(ps.get());

    TraceStep(kFn, 0, "Cap. to tee");
    // The stream enters the tee here and is split by output: 0 to the demultiplexer, 1 to the
    // file, 2 to the network. The tee offers a new output once its last one is connected, so these
    // connections have to be made in this order.
    Connect(ps.get(), nthPin(m_pTeeFilter.get(), PinDirection::Input).get());
    TraceStep(kFn, 0, "tee to demux");
    Connect(nthPin(m_pTeeFilter.get(), PinDirection::Output, 0).get(),
            nthPin(m_pMpegDemuxFilter.get(), PinDirection::Input).get());
    if (m_pOutFileFilter) {
        addTo(g, m_pOutFileFilter, "File Dump");
        TraceStep(kFn, 0, "tee to File");
        Connect(nthPin(m_pTeeFilter.get(), PinDirection::Output, 1).get(),
                nthPin(m_pOutFileFilter.get(), PinDirection::Input).get());
    }
    // Must run before the lookups of "Audio Out" and "Video Out", because an MPEG-2 demultiplexer
    // has no such outputs until it has been configured.
    ConfigMPEGDemux();
    Ref<Pin> audioOut = m_pMpegDemuxFilter ? m_pMpegDemuxFilter->findPin("Audio Out") : nullptr;
    Ref<Pin> videoOut = m_pMpegDemuxFilter ? m_pMpegDemuxFilter->findPin("Video Out") : nullptr;
    TraceStep(kFn, 0, "Demux to Audio");
    Connect(audioOut.get(), nthPin(m_pAudioDecFilter.get(), PinDirection::Input).get());
    TraceStep(kFn, 0, "Demux to Video");
    const bool videoDecoded = Connect(videoOut.get(), nthPin(m_pVideoDecFilter.get(), PinDirection::Input).get());
    ApplyXTVOptions(g);

    TraceStep(kFn, 0, "Video to Out");
    // If the chosen decoder refused the stream, the demultiplexer's own video pin is rendered,
    // which leaves the builder to find a decoder.
    Ref<Pin> picture = videoDecoded ? nthPin(m_pVideoDecFilter.get(), PinDirection::Output) : videoOut;
    plat::HResult hr = plat::E_FAIL;
    if (b && picture) {
        try {
            // ffdshow or the deinterlacer is put in between only if it is already in the graph,
            // and ffdshow comes first. With neither, via is null and the picture goes straight on.
            Ref<Filter> ffd = m_pFFDShow && m_pFFDShow->graph() ? m_pFFDShow : nullptr;
            Ref<Filter> via = ffd ? ffd : (m_pDeinterlace && m_pDeinterlace->graph() ? m_pDeinterlace : nullptr);
            if (overlay) {
                // With the overlay mixer the path has two legs, picture to mixer and mixer to
                // renderer. The second is tried only after the first has succeeded.
                hr = b->renderStream(nullptr, nullptr, picture, via, m_pOverlayMixer);
                if (plat::succeeded(hr)) hr = b->renderStream(nullptr, nullptr, m_pOverlayMixer, nullptr, m_pVideoFilter);
            } else {
                hr = b->renderStream(nullptr, nullptr, picture, via, m_pVideoFilter);
            }
        } catch (...) {
            hr = plat::E_FAIL;
        }
    }
    TraceStep(kFn, 0, plat::succeeded(hr) ? "Connected" : "Not Connected");

    try {
        // Each attempt runs only if the one before failed: the audio decoder, the card's audio
        // pin, whatever the card offers, and finally the demultiplexer's audio pin directly to the
        // sound device. The last needs that pin to be still free.
        if (plat::failed(renderStream(b, nullptr, nullptr, m_pAudioDecFilter, m_pAudioPostProcess, m_pAudioFilter)) &&
            plat::failed(renderStream(b, nullptr, &plat::MEDIATYPE_Audio, m_pCaptureFilter, m_pAudioPostProcess,
                                      m_pAudioFilter)) &&
            plat::failed(renderStream(b, nullptr, nullptr, m_pCaptureFilter, m_pAudioPostProcess, m_pAudioFilter)) &&
            audioOut && !audioOut->connectedTo())
            Connect(audioOut.get(), nthPin(m_pAudioFilter.get(), PinDirection::Input).get());
    } catch (...) {
    }
    XTVCaptions(b, overlay ? m_pOverlayMixer : m_pVideoFilter, kFn);
    SetCC(0);
    // Server mode: the program stream also goes out through the network renderer.
    if (m_nStartInServerMode != 0 && m_pNetRender) {
        // The third output is preferred, but it may be absent or taken, and then the first
        // unconnected output serves. Without a free output the network branch is skipped.
        Ref<Pin> tap = nthPin(m_pTeeFilter.get(), PinDirection::Output, 2);
        if (!tap || tap->connectedTo()) tap = firstFreeOutput(m_pTeeFilter.get());
        if (tap && AddNetworkTap(*this, tap->name().c_str()))
            ConfigureNetRender(m_pNetRender.get(), m_sNETUDPGrp, m_nNETUDPPort, m_nNETRate, m_nStartInServerMode);
    }
    // The clock is set only when the sound device really is in this graph.
    if (m_pAudioFilter && m_pAudioFilter->graph() == g) g->setSyncSource(true);
    return true;
}

void CTVCont::SmartMute(bool mute) {
    static const char* const kFn = "CTVCont::SmartMute";
    const int32_t mode = mute ? 1 : 0;
    // Encoded, digital camcorder and timeshifted sources come first and are muted through
    // ToggleMute with false, whatever the hardware mute setting says. Errors are swallowed in this
    // branch only.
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
        // Left for an analogue source with hardware muting enabled and no network in use.
        TraceStep(kFn, 0, "SmartMute3");
        SetLineMute(mute);
    }
}

// The renderer the settings choose: enhanced, mixing 9 or 7 (7 first when forced), else
// the classic one; m_pVideoFilter stays null when none is found.
void CTVCont::CreateVideoRenderer(const char* kFn, bool traceFind, bool exactFallback) {
    // Cleared first, so that a null slot afterwards reliably means that no renderer could be made.
    m_pVideoFilter = nullptr;
    // The enhanced renderer has no substitute here: if it cannot be created, the slot stays null.
    if (m_bUseEVP) {
        plat::createFilter(plat::CLSID_EnhancedVideoRenderer, &m_pVideoFilter);
    } else if (m_bUseVMR) {
        TraceStep(kFn, 0, "Create VMR");
        m_bVMR9 = false;
        if (m_bForceVMR7) {
            // m_bVMR9 must match the renderer actually made. When 7 is forced, the flag starts as
            // true and is cleared if 7 succeeds, leaving true for the fallback to 9. In the branch
            // below it starts as false and becomes true only if 9 succeeds.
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
            m_pVideoFilter =
                EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, "Video Renderer", exactFallback, 0);
        }
    } else {
        if (traceFind) TraceStep(kFn, 0, "Find Video Renderer");
        // Asks for the second filter of this name before the first, so the first is used only on
        // systems that have no other.
        m_pVideoFilter = EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, "Video Renderer", false, 1);
        if (!m_pVideoFilter) m_pVideoFilter = EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, "Video Renderer", false, 0);
    }
}

// The first filter whose name begins with "Video Renderer" that is not a mixing renderer.
Ref<Filter> CTVCont::FindPlainVideoRenderer() {
    for (const plat::DeviceMoniker& m : plat::enumerateCategory(plat::CLSID_LegacyAmFilterCategory)) {
        // The name alone does not settle it, as a mixing renderer may be listed under the same
        // beginning. Each match is therefore created and examined, and one that cannot be created
        // is skipped.
        if (!plat::istartsWith(m.property("FriendlyName"), "Video Renderer")) continue;
        Ref<Filter> f;
        if (plat::failed(m.bindToObject(&f)) || !f) continue;
        // The configuration interface marks a mixing renderer, so the first filter without it is
        // the answer.
        if (!dynamic_cast<plat::VmrFilterConfig*>(f.get())) return f;
    }
    return nullptr;
}

// The chosen compressors, used only together: a missing one forgets its settings.
void CTVCont::FindCodecs(const char* kFn) {
    if (m_sVideoCodec.empty()) {
        ClearCodecSettings();
    } else {
        TraceStep(kFn, 0, "Find Video Codec");
        m_pVideoCodec = EnumerateAndBindFilter(plat::CLSID_VideoCompressorCategory, m_sVideoCodec.c_str(), false, 0);
        // The name is cleared along with the numbers, so later code does not take a missing
        // compressor for a chosen one. For the video numbers -1 stands for not set, while the
        // audio numbers below go back to 0.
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
        // Setup needs the filter itself, so it is skipped when the lookup above came back empty.
        if (m_pVideoCodec) SetupVideoCodec(kFn);
    }
}
