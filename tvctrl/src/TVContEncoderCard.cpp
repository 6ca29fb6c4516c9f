// The PVR card with two encoders: its filter set, its encoder settings moved between the
// driver and the settings document, and its two ways of connecting (the card's own preview,
// or the encoded stream decoded in software).
#include <cstring>

#include "plat/base/text.h"
#include "plat/media/capture.h"
#include "plat/media/encoders.h"
#include "plat/media/propset.h"
#include "plat/media/renderers.h"
#include "plat/registry/registry.h"
#include "TVCont.h"

using plat::Filter;
using plat::Guid;
using plat::Pin;
using plat::PinDirection;
using plat::Ref;

namespace {

// Names the capture filter inside the graph; the filter itself is looked up by the friendly name
// of the selected device.
constexpr const char* kCardName = "Hauppauge WinTV PVR PCI II Capture";
// Key below the local machine hive in which ApplyEncoderSettings mirrors two of the encoder
// values.
constexpr const char* kDriverKey = "SYSTEM\\CurrentControlSet\\Services\\Globespan\\Parameters\\ivac15\\Driver";

const Guid& legacy() { return plat::CLSID_LegacyAmFilterCategory; }

// Counts only pins of the wanted direction, because the index is lowered only when the direction
// matches. With pins in, out, in, input 1 is the third pin. Too large an index or a null filter
// gives null.
Ref<Pin> nthPin(Filter* f, PinDirection dir, int index = 0) {
    if (!f) return nullptr;
    for (const Ref<Pin>& p : f->pins())
        if (p->direction() == dir && index-- == 0) return p;
    return nullptr;
}

// The n-th output pin counting every pin of the filter (the driver's pin positions).
Ref<Pin> pinAt(Filter* f, int index) {
    // Unlike nthPin, this counts inputs as well, and a position held by an input pin gives null.
    if (!f || index < 0) return nullptr;
    const auto& pins = f->pins();
    return size_t(index) < pins.size() && pins[size_t(index)]->direction() == PinDirection::Output ? pins[size_t(index)]
                                                                                                     : nullptr;
}

// A filter that already belongs to a graph is left where it is, so the connect methods may add the
// same filter again without harm; a null filter or graph is ignored.
void addTo(plat::FilterGraph* g, const Ref<Filter>& f, const std::string& name) {
    if (g && f && !f->graph()) g->addFilter(f, name);
}

// An exception from the builder becomes a plain failure code, so one branch that cannot be built
// does not end the building of the others.
plat::HResult render(plat::CaptureGraphBuilder* b, const Guid* category, const Guid* type, const Ref<Filter>& source,
                     const Ref<Filter>& via, const Ref<Filter>& sink) {
    if (!b || !source) return plat::E_FAIL;
    try {
        return b->renderStream(category, type, source, via, sink);
    } catch (...) {
        return plat::E_FAIL;
    }
}

// As render, but starting from a given pin; category and type stay null because the pin already
// settles which stream is meant.
plat::HResult renderPin(plat::CaptureGraphBuilder* b, const Ref<Pin>& source, const Ref<Filter>& via,
                        const Ref<Filter>& sink) {
    if (!b || !source) return plat::E_FAIL;
    try {
        return b->renderStream(nullptr, nullptr, source, via, sink);
    } catch (...) {
        return plat::E_FAIL;
    }
}

// One encoder property: its id and the settings keys of its packed fields.
struct EncoderField {
    // Name of the value in the TV section of the settings.
    const char* key;
    // Value used when the setting is missing.
    int32_t def;
    // Number of bytes the field takes in the packed block, low byte first.
    uint32_t width;
};
// The fields lie in the block back to back in list order, without padding, and their widths
// together must not exceed the 16 bytes that both users of the table reserve.
struct EncoderProperty {
    uint32_t id;
    std::vector<EncoderField> fields;
};

// Shared by ApplyEncoderSettings and ReadEncoderSettings, so both directions use one layout. Order
// and widths matter: property 1 packs 4, 2 and 4 bytes, which puts HPPSETS_Bitrate2 at bytes 4 and
// 5, where ApplyEncoderSettings picks up the bit rate for the driver key.
const std::vector<EncoderProperty>& encoderProperties() {
    static const std::vector<EncoderProperty> table = {
        {0, {{"HPPSETS_OutputType", 14, 4}}},
        {1, {{"HPPSETS_Bitrate1", 1, 4}, {"HPPSETS_Bitrate2", 3200, 2}, {"HPPSETS_Bitrate3", 15000, 4}}},
        {3, {{"HPPSETS_VideoResolution", 0, 4}}},
        {5, {{"HPPSETS_AudioDataRate", 11, 4}}},
        {7, {{"HPPSETS_ClosedGop", 0, 4}}},
        {11, {{"HPPSETS_AudioSamplingRate", 1, 4}}},
        {12, {{"HPPSETS_AudioOutputMode", 0, 4}}},
        {13, {{"HPPSETS_AudioCRC", 1, 4}}},
        {50, {{"HPPSETS_InverseTelecine", 0, 4}}},
        {6, {{"HPPSETS_GopSizeN", 1, 4}, {"HPPSETS_GopSizeM", 1, 4}}},
    };
    return table;
}

} // namespace

// Asks first for the instance with the selected device's number, so that with two equal cards the
// crossbar, tuner and audio filters go with the chosen capture device. The second try falls back
// to instance 0.
Ref<Filter> CTVCont::BindCardFilter(const Guid& category, const char* name) {
    const CCaptureDevice* dev = m_aCaptureDevices.GetAt(m_nCaptureIndex);
    const int instance = dev ? dev->m_nNamesake : 0;
    Ref<Filter> f = EnumerateAndBindFilter(category, name, false, instance);
    if (!f) f = EnumerateAndBindFilter(category, name, true, 0);
    return f;
}

// Gives each card's filters their own name in the graph: the base name and device number 1 make
// "Tv Tuner - 1". Without a selected device the number is 0.
std::string CTVCont::CardInstanceName(const char* base) const {
    const CCaptureDevice* dev = m_aCaptureDevices.GetAt(m_nCaptureIndex);
    return plat::strprintf("%s - %d", base, dev ? dev->m_nNamesake : 0);
}

// Changes m_nPVR350VideoPin only when the Video/Muxed pin offers an MPEG-2 program or video type,
// so the caller must set it to -1 beforehand.
void CTVCont::FindPVR350VideoPin(Filter* filter) {
    int index = -1;
    Ref<Pin> pin = FindPinByName(filter, "Video/Muxed", &index);
    if (!pin) return;
    for (const plat::MediaType& t : pin->mediaTypes()) {
        if (t.subType == plat::MEDIASUBTYPE_MPEG2_PROGRAM || t.subType == plat::MEDIASUBTYPE_MPEG2_VIDEO) {
            m_nPVR350VideoPin = index;
            TraceStep("CTVCont::AddFiltersForHauppauge", 0, "Found PVR 350 Video Pin");
        }
    }
}

// Collects the filters and puts the basic ones into the graph; connecting them is left to
// connectXTVInt and connectXTVExt. A missing crossbar, tee, file writer, demultiplexer, sound
// output or renderer ends the build with false, while tuner, TV audio, caption decoder and network
// renderer may be absent.
bool CTVCont::AddFiltersForHauppauge() {
    static const char* const kFn = "CTVCont::AddFiltersForHauppauge";
    m_bEncodedStream = true;
    m_bDVCR = false;
    m_nPVR350VideoPin = -1;
    TraceStep(kFn, 0, "Creating Enum");
    plat::FilterGraph* g = m_pGraph.get();

    m_pCaptureFilter = nullptr;
    TraceStep(kFn, 0, "Find WINTV Cap");
    // Friendly name and device number together pick the card; if the enumeration does not find it,
    // the device catalogue is tried.
    if (const CCaptureDevice* dev = m_aCaptureDevices.GetAt(m_nCaptureIndex)) {
        m_pCaptureFilter = EnumerateAndBindFilter(plat::CLSID_VideoInputDeviceCategory, dev->m_sFriendlyName.c_str(),
                                                  false, dev->m_nNamesake);
        if (!m_pCaptureFilter) m_pCaptureFilter = BindCatalogueDevice(dev->m_sFriendlyName, dev->m_nNamesake);
    }
    // Needs the capture filter bound above, and runs before that filter joins the graph.
    ApplyEncoderSettings();
    addTo(g, m_pCaptureFilter, CardInstanceName(kCardName));

    // For TV output the muxed video input is looked for on the capture filter itself, then on a
    // separate decoder filter searched for in two categories. That decoder is kept in m_pDVEncoder
    // and joins the graph only in connectXTVExt.
    if (m_bUseTVOut) {
        FindPVR350VideoPin(m_pCaptureFilter.get());
        if (m_nPVR350VideoPin == -1) {
            TraceStep(kFn, 0, "Try 350 Decoder");
            m_pDVEncoder = BindCardFilter(legacy(), "Hauppauge WinTV PVR PCI II Decoder");
            if (!m_pDVEncoder)
                m_pDVEncoder = BindCardFilter(plat::CLSID_DVDHWDecodersCategory, "Hauppauge WinTV PVR PCI II Decoder");
            if (m_pDVEncoder)
                FindPVR350VideoPin(m_pDVEncoder.get());
            else
                TraceStep(kFn, 0, "No 350 Decoder found");
        }
    }

    TraceStep(kFn, 0, "Find Any Audio Cap");
    m_pAudioCaptureFilter = EnumerateAndBindFilter(plat::CLSID_AudioInputDeviceCategory, nullptr, false, 0);
    addTo(g, m_pAudioCaptureFilter, "Audio Capture");

    TraceStep(kFn, 0, "Find WINTV Bar");
    m_pCrossbarFilter = BindCardFilter(plat::AM_KSCATEGORY_CROSSBAR, "Hauppauge WinTV PVR PCI II Crossbar");
    if (!m_pCrossbarFilter) return ReportError2("Cannot find Hauppauge Crossbar");
    addTo(g, m_pCrossbarFilter, CardInstanceName("Hauppauge WinTV PVR PCI II Crossbar"));

    m_pCCDecoder = EnumerateAndBindFilter(plat::AM_KSCATEGORY_VBICODEC, "CC Decoder", true, 0);
    plat::createFilter(plat::CLSID_OverlayMixer, &m_pOverlayMixer);
    m_pColorConv = EnumerateAndBindFilter(legacy(), "Hauppauge WinTV Color Format Converter", true, 0);
    // This encoder is optional: XTVProgramStream turns to it only when the capture filter has no
    // program stream pin of its own, so an exception here is no reason to stop.
    try {
        m_pDVEncoder2 = BindCardFilter(plat::KSCATEGORY_ENCODER, "Hauppauge WinTV PVR PCI II Encoder");
    } catch (...) {
    }

    TraceStep(kFn, 0, "Find Inf Tee");
    // Cleared first so that a tee from an earlier build cannot satisfy the check below.
    m_pTeeFilter = nullptr;
    plat::createFilter(plat::CLSID_InfTee, &m_pTeeFilter);
    if (!m_pTeeFilter) return ReportError2("Cannot find Infinite Pin Tee Filter");
    addTo(g, m_pTeeFilter, "Infinite Pin Tee Filter");

    m_pDeinterlace = EnumerateAndBindFilter(legacy(), "Deinterlace Filter", true, 0);
    try {
        LoadFFDShow();
    } catch (...) {
        return ReportError2("ffdShow Problem");
    }

    TraceStep(kFn, 0, "Find Dump");
    m_pOutFileFilter = EnumerateAndBindFilter(legacy(), "KetFile Writer", true, 0);
    if (!m_pOutFileFilter) return ReportError2("Cannot find Dump Filter");
    addTo(g, m_pOutFileFilter, "");

    AddSharedDecoders(true);

    TraceStep(kFn, 0, "Find Avi/MPEG2 Demux");
    m_pMpegDemuxFilter = nullptr;
    // With a software video decoder or the stream buffer in use, the encoded stream has to be
    // split, so an MPEG-2 demultiplexer is needed. Otherwise an AVI decompressor takes its place
    // in the same member and later gets the same name in the graph.
    if (m_pVideoDecFilter || m_bUseSBE) {
        plat::createFilter(plat::CLSID_MPEG2Demultiplexer, &m_pMpegDemuxFilter);
        if (!m_pMpegDemuxFilter) m_pMpegDemuxFilter = EnumerateAndBindFilter(legacy(), "MPEG-2 Demultiplexer", true, 0);
    } else {
        m_pMpegDemuxFilter = EnumerateAndBindFilter(legacy(), "AVI Decompressor", false, 0);
    }
    if (!m_pMpegDemuxFilter) return ReportError2("Cannot find MPEG-2/AVI Demultiplexer");
    addTo(g, m_pMpegDemuxFilter, "MPEG-2 Demultiplexer");

    TraceStep(kFn, 0, "Find Sound Out");
    m_pAudioFilter = nullptr;
    // The sound device is looked up under its configured name, and this build does not go on
    // without one.
    m_pAudioFilter = EnumerateAndBindFilter(plat::CLSID_AudioRendererCategory, m_sAudioRenderName.c_str(), true, 0);
    if (!m_pAudioFilter) return ReportError2("Cannot find Default Sound Device");
    addTo(g, m_pAudioFilter, "Audio Output");

    if (!ChooseHardwareRenderer(kFn, true)) return false;

    TraceStep(kFn, 0, "Find WinTV Tuner");
    if ((m_pTunerFilter = BindCardFilter(plat::AM_KSCATEGORY_TVTUNER, "Hauppauge WinTV PVR PCI II TvTuner")))
        addTo(g, m_pTunerFilter, CardInstanceName("Tv Tuner"));
    else
        TraceStep(kFn, 0, "<< No TV Tuner >>");
    TraceStep(kFn, 0, "Find Con. TVAudio");
    TraceStep(kFn, 0, "Find WinTV TVAudio");
    if ((m_pTvAudioFilter = BindCardFilter(plat::AM_KSCATEGORY_TVAUDIO, "Hauppauge WinTV PVR PCI II TvAudio")))
        addTo(g, m_pTvAudioFilter, CardInstanceName("TvAudio"));
    else
        TraceStep(kFn, 0, "<< No TV Audio >>");

    m_pAsfWriterFilter = EnumerateAndBindFilter(legacy(), "WM ASF Writer", true, 0);
    m_pNetRender = EnumerateAndBindFilter(legacy(), "Moonlight NetRender", false, 0);
    // A nonzero server mode is rewritten to tell which network renderer was found, 1 or 2,
    // whatever it held before; 0 stays 0. With neither renderer the mode is switched off, so the
    // connect methods skip the network branch.
    if (m_pNetRender) {
        if (m_nStartInServerMode) m_nStartInServerMode = 1;
    } else if ((m_pNetRender = EnumerateAndBindFilter(legacy(), "Elecard NWRenderer", false, 0))) {
        if (m_nStartInServerMode) m_nStartInServerMode = 2;
    } else {
        m_nStartInServerMode = 0;
    }
    ClearCodecSettings();
    return true;
}

// Packs each property's settings into a byte block for the driver. The values mirrored in the
// registry are written whenever the key opens, even if the filter takes no properties or pushing
// is turned off. Exceptions end the transfer quietly, since the card can run on its present
// settings.
void CTVCont::ApplyEncoderSettings() {
    try {
        if (!m_pCaptureFilter) return;
        std::optional<plat::RegKey> key = plat::RegKey::open(plat::Hive::LocalMachine, kDriverKey);
        auto* props = dynamic_cast<plat::KsPropertySet*>(m_pCaptureFilter.get());
        // The driver is written to only if the filter accepts property sets and the OutputType
        // value in the HPPSETS section is not 0; a missing value counts as 0.
        const bool push = props && GetSettingInt("HPPSETS", "OutputType", 0) != 0;
        for (const EncoderProperty& p : encoderProperties()) {
            uint8_t block[16] = {};
            uint32_t at = 0;
            for (const EncoderField& f : p.fields) {
                const int32_t v = GetSettingInt("TV", f.key, f.def);
                // Stores the value low byte first. 3200 is 0x0C80, so its two-byte field becomes
                // 80 0C; higher bits that do not fit the width are dropped. The cast to unsigned
                // makes a negative value shift as plain bits.
                for (uint32_t i = 0; i < f.width; ++i) block[at + i] = uint8_t(uint32_t(v) >> (8 * i));
                at += f.width;
            }
            // After the field loop, at holds the packed length, so the driver gets exactly the
            // used bytes: 10 for property 1, 8 for property 6.
            if (push) props->set(plat::PROPSETID_EncoderSettings, p.id, nullptr, 0, block, at);
            // The driver also keeps the bit rate and the audio data rate in its key.
            if (key && p.id == 1) key->setDword("Bitrate", uint32_t(block[4] | block[5] << 8));
            if (key && p.id == 5) key->setDword("AudioDataRate", uint32_t(GetSettingInt("TV", p.fields[0].key, p.fields[0].def)));
        }
    } catch (...) {
    }
}

// The reverse of ApplyEncoderSettings: asks the driver for each property and writes the unpacked
// fields to the TV section, replacing what was there. A filter without property sets leaves the
// settings as they are.
void CTVCont::ReadEncoderSettings() {
    try {
        auto* props = dynamic_cast<plat::KsPropertySet*>(m_pCaptureFilter.get());
        if (!props) return;
        for (const EncoderProperty& p : encoderProperties()) {
            uint8_t block[16] = {};
            uint32_t size = 0;
            // The length must be known before the call, because the driver is asked for exactly
            // the packed size.
            for (const EncoderField& f : p.fields) size += f.width;
            uint32_t returned = 0;
            // A failed call may have left part of its data in the block; it is wiped, so the
            // fields are stored as 0 and not as a mixture.
            if (plat::failed(props->get(plat::PROPSETID_EncoderSettings, p.id, nullptr, 0, block, size, &returned)))
                std::memset(block, 0, sizeof block);
            uint32_t at = 0;
            for (const EncoderField& f : p.fields) {
                uint32_t v = 0;
                // Rebuilds the value from the low byte up: 80 0C gives 0x80 plus 0x0C00, which is
                // 3200. A two-byte field is not sign-extended and comes back as 0 to 65535.
                for (uint32_t i = 0; i < f.width; ++i) v |= uint32_t(block[at + i]) << (8 * i);
                at += f.width;
                SetSettingInt("TV", f.key, int32_t(v));
            }
        }
    } catch (...) {
    }
}

// Joins the crossbar's audio decoder output to the second input of the capture filter. If either
// pin is missing, nothing is connected and the build goes on without this link.
void CTVCont::ConnectBarAudio(const char* fn) {
    TraceStep(fn, 0, "Connect bar audio to cap. audio");
    auto* xbar = dynamic_cast<plat::Crossbar*>(m_pCrossbarFilter.get());
    Ref<Pin> out;
    if (xbar) {
        int32_t outs = 0, ins = 0;
        xbar->getPinCounts(&outs, &ins);
        // The crossbar numbers its outputs apart from its inputs, so the index serves directly for
        // nthPin with the output direction. The search ends with the first match.
        for (int32_t i = 0; i < outs && !out; ++i) {
            int32_t related = 0, type = 0;
            if (plat::succeeded(xbar->getPinInfo(false, i, &related, &type)) && type == plat::PhysConn_Audio_AudioDecoder)
                out = nthPin(m_pCrossbarFilter.get(), PinDirection::Output, i);
        }
    }
    Ref<Pin> in = nthPin(m_pCaptureFilter.get(), PinDirection::Input, 1);
    if (out && in) Connect(out.get(), in.get());
}

// Renders the picture from a pin, or from a filter when no pin is given, through at most one of
// deinterlacer and ffdshow. Those two count only if they are already in the graph, so
// ApplyXTVOptions has to run first.
void CTVCont::RenderXTVVideo(plat::CaptureGraphBuilder* b, const Ref<Filter>& source, const Ref<Pin>& sourcePin) {
    // The same condition decides in both connect methods whether the mixer is added to the graph
    // and where captions go, so the three places must stay in step.
    const bool overlay = m_pOverlayMixer && !m_bUseVMR && !m_bUseEVP;
    Ref<Filter> ffd = m_pFFDShow;
    // A pin already fixes the stream, whereas a filter may have several outputs and needs the
    // video type to pick one.
    auto go = [&](const Ref<Filter>& via, const Ref<Filter>& sink) {
        return sourcePin ? renderPin(b, sourcePin, via, sink) : render(b, nullptr, &plat::MEDIATYPE_Video, source, via, sink);
    };
    if (overlay) {
        // With the mixer the deinterlacer comes before ffdshow; without it the order is reversed.
        if (m_pDeinterlace && m_pDeinterlace->graph()) go(m_pDeinterlace, m_pOverlayMixer);
        else if (ffd && ffd->graph()) go(ffd, m_pOverlayMixer);
        else go(nullptr, m_pOverlayMixer);
        // The mixer is only an intermediate stop, so its output needs a second render to reach the
        // video window.
        render(b, nullptr, nullptr, m_pOverlayMixer, nullptr, m_pVideoFilter);
    } else if (ffd && ffd->graph()) {
        go(ffd, m_pVideoFilter);
    } else if (m_pDeinterlace && m_pDeinterlace->graph()) {
        go(m_pDeinterlace, m_pVideoFilter);
    } else {
        go(nullptr, m_pVideoFilter);
    }
}

void CTVCont::ApplyXTVOptions(plat::FilterGraph* graph) {
    // Deinterlacing and the ffdshow decoder join the graph when chosen.
    if (m_nDeinterlaceType != 0 && m_pDeinterlace) addTo(graph, m_pDeinterlace, "Deinterlace");
    // An empty preset means ffdshow is not wanted, even though the filter was loaded.
    if (m_pFFDShow && !m_sFFDPreset.empty()) addTo(graph, m_pFFDShow, "ffdshow MPEG-4 Video Decoder");
}

// Tries the raw VBI pin first and the ready caption pin only if that fails. Captions are an extra,
// so failure of both is traced and the build continues.
void CTVCont::XTVCaptions(plat::CaptureGraphBuilder* b, const Ref<Filter>& sink, const char* fn) {
    if (!m_bEnableCC || !sink) return;
    if (m_pCCDecoder) addTo(m_pGraph.get(), m_pCCDecoder, "CC Decoder");
    if (plat::failed(render(b, &plat::PIN_CATEGORY_VBI, nullptr, m_pCaptureFilter, m_pCCDecoder, sink)) &&
        plat::failed(render(b, &plat::PIN_CATEGORY_CC, nullptr, m_pCaptureFilter, m_pCCDecoder, sink)))
        TraceStep(fn, 0, "No CC");
}

// Connects the card's own preview: the encoded output runs through the tee to the file or stream
// buffer, while picture and sound come from other pins of the capture filter and need no software
// decoding. A branch that cannot be built does not change the result.
bool CTVCont::connectXTVInt() {
    static const char* const kFn = "CTVCont::connectXTVInt";
    plat::FilterGraph* g = m_pGraph.get();
    plat::CaptureGraphBuilder* b = m_pBuilder.get();
    const bool overlay = m_pOverlayMixer && !m_bUseVMR && !m_bUseEVP;
    if (overlay) addTo(g, m_pOverlayMixer, "Overlay Mixer");
    if (m_pColorConv) addTo(g, m_pColorConv, "Color Converter");
    ConnectBarAudio(kFn);
    TraceStep(kFn, 0, "Connect cap. audio to out");
    TraceStep(kFn, 0, "Connect cap. to file out");
    // The tee's input has to be connected before its outputs can be used, and an infinite tee
    // offers a further output only once the previous one is taken. The order of the tee
    // connections therefore matters.
    Connect(nthPin(m_pCaptureFilter.get(), PinDirection::Output).get(), nthPin(m_pTeeFilter.get(), PinDirection::Input).get());
    TraceStep(kFn, 0, "Connect tee to out");
    // When a stream buffer sink exists, it takes the place of the file writer on the first tee
    // output.
    Ref<Filter> dump = m_pStreamBufferSink ? m_pStreamBufferSink : m_pOutFileFilter;
    if (m_pStreamBufferSink) addTo(g, m_pStreamBufferSink, "Stream Sink");
    Connect(nthPin(m_pTeeFilter.get(), PinDirection::Output).get(), nthPin(dump.get(), PinDirection::Input).get());
    ApplyXTVOptions(g);

    TraceStep(kFn, 0, "Rendering preview video");
    Ref<Pin> preview;
    if (b) b->findPin(m_pCaptureFilter, PinDirection::Output, &plat::PIN_CATEGORY_PREVIEW, &plat::MEDIATYPE_Video, false, 0,
                      &preview);
    // Without a preview pin there is no picture, but sound, recording and captions are still set
    // up.
    if (preview) {
        Ref<Pin> source = preview;
        // The converter goes directly behind the preview pin, and its output then becomes the
        // source for the rendering.
        if (m_pColorConv) {
            Connect(preview.get(), nthPin(m_pColorConv.get(), PinDirection::Input).get());
            source = nthPin(m_pColorConv.get(), PinDirection::Output);
        }
        RenderXTVVideo(b, nullptr, source);
    }
    TraceStep(kFn, 0, "Rendering preview audio");
    // These are positions among all pins of the capture filter, so pinAt skips inputs and
    // positions past the end. Each output found is offered to the sound device, and those that do
    // not fit simply fail to render.
    for (int i = 3; i <= 9; ++i)
        if (Ref<Pin> p = pinAt(m_pCaptureFilter.get(), i)) renderPin(b, p, nullptr, m_pAudioFilter);
    // A sound output left without input would hold the running graph back waiting for sound.
    if (g && m_pAudioFilter && m_pAudioFilter->graph() == g && !nthPin(m_pAudioFilter.get(), PinDirection::Input)->connectedTo())
        g->removeFilter(m_pAudioFilter);
    // The card paces its own streams: the graph runs without a clock.
    if (g)
        g->setSyncSource(false);
    else
        TraceStep(kFn, 0, "< No Media Filter >");
    // With the overlay mixer in use captions are blended there, otherwise they go to the renderer
    // directly.
    XTVCaptions(b, overlay ? m_pOverlayMixer : m_pVideoFilter, kFn);
    SetCC(0);
    // Uses the second tee output, which exists because the first was connected to the file or
    // stream sink above.
    if (m_nStartInServerMode != 0 && m_pNetRender) {
        addTo(g, m_pNetRender, "Net Render");
        Connect(nthPin(m_pTeeFilter.get(), PinDirection::Output, 1).get(), nthPin(m_pNetRender.get(), PinDirection::Input).get());
    }
    return true;
}

// Returns the pin that delivers the MPEG-2 program stream. If the capture filter has none but does
// have another MPEG-2 pin, the separate encoder is put behind it and its output is used. Null
// means neither way worked, and connectXTVExt then gives up.
Ref<Pin> CTVCont::XTVProgramStream() {
    Ref<Pin> ps = FindMPEG2CapturePin(m_pGraph.get(), m_pCaptureFilter.get());
    if (ps) return ps;
    if (!FindMPEG2Pin(m_pCaptureFilter.get(), nullptr) || !m_pDVEncoder2) return nullptr;
    addTo(m_pGraph.get(), m_pDVEncoder2, "Encoder");
    if (plat::failed(ConnectFilterPair(m_pCaptureFilter.get(), m_pDVEncoder2.get()))) return nullptr;
    return FindMPEG2CapturePin(m_pGraph.get(), m_pDVEncoder2.get());
}

// Connects the encoded way: the program stream runs through the tee to the demultiplexer and the
// file writer, and the picture is decoded in software. Unlike connectXTVInt it fails when there is
// no program stream, since everything here hangs on it.
bool CTVCont::connectXTVExt() {
    static const char* const kFn = "CTVCont::connectXTVExt";
    plat::FilterGraph* g = m_pGraph.get();
    plat::CaptureGraphBuilder* b = m_pBuilder.get();
    ConnectBarAudio(kFn);
    // With time shift over a separate source graph this graph only feeds the buffer, so the
    // demultiplexer, decoder and renderer connections below are skipped.
    if (m_pStreamBufferSink && m_pSourceGraph) {
        Ref<Pin> ps = XTVProgramStream();
        if (!ps) return ReportError2("Cannot Connect Capture");
        connectMPEG2Timeshift(ps.get(), kFn);
        return true;
    }
    const bool overlay = m_pOverlayMixer && !m_bUseVMR && !m_bUseEVP;
    if (overlay) addTo(g, m_pOverlayMixer, "Overlay Mixer");
    Ref<Pin> ps = XTVProgramStream();
    if (!ps) return ReportError2("Cannot Connect Capture");
    // The demultiplexer is configured before it is connected and before its Video Out and Audio
    // Out pins are looked up by name.
    ConfigMPEGDemuxIvac(ps.get());
    Connect(ps.get(), nthPin(m_pTeeFilter.get(), PinDirection::Input).get());
    // Output 0 feeds the viewing branch and output 1 the file writer; further users take the
    // outputs from 2 on.
    Connect(nthPin(m_pTeeFilter.get(), PinDirection::Output, 0).get(),
            nthPin(m_pMpegDemuxFilter.get(), PinDirection::Input).get());
    Connect(nthPin(m_pTeeFilter.get(), PinDirection::Output, 1).get(),
            nthPin(m_pOutFileFilter.get(), PinDirection::Input).get());
    Ref<Pin> videoOut = m_pMpegDemuxFilter ? m_pMpegDemuxFilter->findPin("Video Out") : nullptr;
    Ref<Pin> audioOut = m_pMpegDemuxFilter ? m_pMpegDemuxFilter->findPin("Audio Out") : nullptr;
    Connect(videoOut.get(), nthPin(m_pVideoDecFilter.get(), PinDirection::Input).get());
    ApplyXTVOptions(g);
    RenderXTVVideo(b, nullptr, nthPin(m_pVideoDecFilter.get(), PinDirection::Output));
    // Next free tee output for the network renderer: 2 normally, 3 once the TV output branch has
    // taken 2.
    int tap = 2;
    if (m_nPVR350VideoPin != -1 && m_bUseTVOut) {
        TraceStep(kFn, 0, "tee to 350");
        // The muxed input is on the capture filter itself unless AddFiltersForHauppauge had to
        // bind a separate decoder, which then takes its place. The pin is looked up again by name,
        // so the stored index serves only as a found mark.
        Ref<Filter> target = m_pCaptureFilter;
        if (m_pDVEncoder) {
            addTo(g, m_pDVEncoder, "PVR MPEG2 Decoder");
            target = m_pDVEncoder;
        }
        int idx = -1;
        Connect(nthPin(m_pTeeFilter.get(), PinDirection::Output, 2).get(),
                FindPinByName(target.get(), "Video/Muxed", &idx).get());
        tap = 3;
    }
    // If rendering through the post-processor fails and has left the pin free, the sound is
    // connected straight to the device; a pin that a partly successful attempt did connect is left
    // alone.
    if (plat::failed(renderPin(b, audioOut, m_pAudioPostProcess, m_pAudioFilter)) && audioOut && !audioOut->connectedTo())
        Connect(audioOut.get(), nthPin(m_pAudioFilter.get(), PinDirection::Input).get());
    XTVCaptions(b, overlay ? m_pOverlayMixer : m_pVideoFilter, kFn);
    SetCC(0);
    if (m_nStartInServerMode != 0 && m_pNetRender) {
        addTo(g, m_pNetRender, "Net Render");
        // Uses whichever output the TV branch left free; the server mode passed on below tells the
        // configuration which renderer this is.
        Connect(nthPin(m_pTeeFilter.get(), PinDirection::Output, tap).get(),
                nthPin(m_pNetRender.get(), PinDirection::Input).get());
        ConfigureNetRender(m_pNetRender.get(), m_sNETUDPGrp, m_nNETUDPPort, m_nNETRate, m_nStartInServerMode);
    }
    // Here sound is decoded in software and played by a real audio renderer, so the graph runs on
    // a clock, in contrast to connectXTVInt.
    if (m_pAudioFilter && dynamic_cast<plat::AudioRendererFilter*>(m_pAudioFilter.get())) g->setSyncSource(true);
    return true;
}

// Collects the filters for a digital device and, where it has one, its analogue side. Only a
// missing tee, a missing video renderer or an exception while loading ffdshow ends the build with
// false; the remaining filters may be absent.
bool CTVCont::AddFiltersForDTV() {
    static const char* const kFn = "CTVCont::AddFiltersForDTV";
    m_bEncodedStream = m_bDVCR = false;
    m_nPVR350VideoPin = -1;
    m_nCapabilities = 0;
    TraceStep(kFn, 0, "Creating Enum");
    plat::FilterGraph* g = m_pGraph.get();
    // The digital entry names its analogue side by list position (-1: none).
    m_pCaptureFilter = nullptr;
    const CCaptureDevice* dev = m_aCaptureDevices.GetAt(m_nCaptureIndex);
    // A negative position means no analogue side, and an entry that is itself digital is refused
    // below, so the capture filter stays null in both cases.
    const CCaptureDevice* analog = dev && dev->m_nSpare >= 0 ? m_aCaptureDevices.GetAt(dev->m_nSpare) : nullptr;
    if (analog && !analog->m_bDigital) {
        m_pCaptureFilter = EnumerateAndBindFilter(plat::CLSID_VideoInputDeviceCategory, analog->m_sFriendlyName.c_str(),
                                                  true, analog->m_nNamesake);
        if (!m_pCaptureFilter) m_pCaptureFilter = BindCatalogueDevice(analog->m_sFriendlyName, analog->m_nNamesake);
        addTo(g, m_pCaptureFilter, "Analog Capture Device");
    }
    plat::createFilter(plat::CLSID_OverlayMixer, &m_pOverlayMixer);

    TraceStep(kFn, 0, "Find Inf Tee");
    // A tee that already exists is kept and only looked up when missing, while the second one is
    // looked up anew each time.
    if (!m_pTeeFilter) m_pTeeFilter = EnumerateAndBindFilter(legacy(), "Infinite Pin Tee Filter", false, 0);
    if (!m_pTeeFilter) return ReportError2("Cannot find Infinite Pin Tee Filter");
    addTo(g, m_pTeeFilter, "Infinite Pin Tee Filter");
    m_pTeeFilter2 = EnumerateAndBindFilter(legacy(), "Infinite Pin Tee Filter", false, 0);
    addTo(g, m_pTeeFilter2, "Infinite Pin Tee Filter2");
    try {
        LoadFFDShow();
    } catch (...) {
        return ReportError2("ffdShow Problem");
    }
    // The registered demultiplexer is preferred and the media layer's own is the fallback. Like
    // the AVI mux, it is only held here and not yet added to the graph.
    m_pMpegDemuxFilter = EnumerateAndBindFilter(legacy(), "MPEG-2 Demultiplexer", false, 0);
    if (!m_pMpegDemuxFilter) plat::createFilter(plat::CLSID_MPEG2Demultiplexer, &m_pMpegDemuxFilter);
    m_pAVIMuxFilter = EnumerateAndBindFilter(legacy(), "AVI Mux", false, 0);
    m_pAudioCaptureFilter = EnumerateAndBindFilter(plat::CLSID_AudioInputDeviceCategory, nullptr, false, 0);
    addTo(g, m_pAudioCaptureFilter, "Audio Capture");

    TraceStep(kFn, 0, "Find File Writer");
    m_pOutFileFilter = EnumerateAndBindFilter(legacy(), "File Writer", false, 0);
    // Here the KetFile writer sits in m_pFileWriteFilter, whereas AddFiltersForHauppauge keeps it
    // in m_pOutFileFilter, so code shared by both builds must not mix up the two members.
    m_pFileWriteFilter = EnumerateAndBindFilter(legacy(), "KetFile Writer", false, 0);
    // Recordings take the multiplex from the second tee into this writer: without the
    // registered one the media layer's own writer does, idle on the null device.
    if (!m_pFileWriteFilter && plat::succeeded(plat::createFilter(plat::CLSID_FileWriter, &m_pFileWriteFilter)))
        if (auto sink = plat::queryInterface<plat::FileSinkFilter>(m_pFileWriteFilter)) sink->setFileName("/dev/null", nullptr);
    addTo(g, m_pFileWriteFilter, "Out File2");

    // Post-processors first, then the decoders.
    AddSharedDecoders(true);

    TraceStep(kFn, 0, "Find Sound Out");
    m_pNetRender = EnumerateAndBindFilter(legacy(), "Moonlight NetRender", false, 0);
    if (m_pNetRender) {
        // The same rule as in AddFiltersForHauppauge: 1 or 2 names the renderer found, and 0 stays
        // off.
        if (m_nStartInServerMode) m_nStartInServerMode = 1;
    } else if ((m_pNetRender = EnumerateAndBindFilter(legacy(), "Elecard NWRenderer", false, 0))) {
        if (m_nStartInServerMode) m_nStartInServerMode = 2;
    } else {
        m_nStartInServerMode = 0;
    }

    CreateVideoRenderer(kFn, false);
    if (!m_pVideoFilter) return ReportError2("Cannot find Video Renderer");
    addTo(g, m_pVideoFilter, "Video Out");

    // Unlike the encoder card, a digital device is usable without a sound device, so a null filter
    // is accepted and addTo ignores it.
    m_pAudioFilter = nullptr;
    m_pAudioFilter = EnumerateAndBindFilter(plat::CLSID_AudioRendererCategory, m_sAudioRenderName.c_str(), false, 0);
    addTo(g, m_pAudioFilter, "Audio Out");

    FindCodecs(kFn);
    m_pAsfWriterFilter = EnumerateAndBindFilter(legacy(), "WM ASF Writer", false, 0);
    // Marks in the lowest bit that the ASF writer is available; the bit is added with an or, so
    // bits already set since the reset at the top are kept.
    if (m_pAsfWriterFilter) m_nCapabilities |= 1;
    // With an analogue side, tuner and crossbar are searched for; without one only digital
    // reception remains, so digital mode is switched on right away, which StepSubChannel requires.
    if (m_pCaptureFilter)
        SearchTunerAndCrossbar();
    else
        m_bDigitalMode = true;
    return true;
}
