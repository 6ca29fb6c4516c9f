// Filter sets of the sources that are not plain capture cards: a stream received from
// another control (client mode) and the DV capture family.
#include "plat/media/propset.h"
#include "plat/media/renderers.h"
#include "TVCont.h"

using plat::Filter;
using plat::Ref;

namespace {

// Category searched for the by-name codec, tee, writer and plain renderer lookups below; capture
// devices, crossbars, tuners and audio renderers are looked up in categories of their own.
const plat::Guid& legacy() { return plat::CLSID_LegacyAmFilterCategory; }

} // namespace

// Fills the decoder members, and the post-processing ones on request, from the filter names in the
// settings. A filter that isn't found leaves its member null and reports no error, so callers must
// test the members.
void CTVCont::AddSharedDecoders(bool postProcessors) {
    // An empty name gives null without a search; a filter that is found joins the graph at once.
    auto bindExact = [&](const std::string& name, const char* graphName) -> Ref<Filter> {
        if (name.empty()) return nullptr;
        Ref<Filter> f = EnumerateAndBindFilter(legacy(), name.c_str(), true, 0);
        if (f) m_pGraph->addFilter(f, graphName);
        return f;
    };
    if (postProcessors) {
        m_pVideoPostProcess = bindExact(m_sVideoPostProcess, "Video Post");
        m_pAudioPostProcess = bindExact(m_sAudioPostProcess, "Audio Post");
    }
    // The default is written into the setting itself, so later readers of the name see the decoder
    // chosen here. It has to be filled in before the binding below, which skips empty names.
    if (m_sMPEG2VideoDecoder.empty()) GetDefaultVideoDecoder(m_sMPEG2VideoDecoder);
    if (m_sMPEG2AudioDecoder.empty()) GetDefaultAudioDecoder(m_sMPEG2AudioDecoder);
    m_pVideoDecFilter = bindExact(m_sMPEG2VideoDecoder, "Video Decoder");
    m_pAudioDecFilter = bindExact(m_sMPEG2AudioDecoder, "Audio Decoder");
}

// Success is judged by m_pVideoFilter alone, whichever branch ran. exactFallback goes to the
// by-name lookup: the client build passes true, the DV build false.
bool CTVCont::ChooseHardwareRenderer(const char* fn, bool exactFallback) {
    if (m_bUseEVP || m_bUseVMR) {
        CreateVideoRenderer(fn, false, exactFallback);
    } else {
        // The plain renderer, passing over mixing renderers registered under its name.
        TraceStep(fn, 0, "Find Video Renderer");
        m_pVideoFilter = FindPlainVideoRenderer();
        if (!m_pVideoFilter) m_pVideoFilter = EnumerateAndBindFilter(legacy(), "Video Renderer", exactFallback, 0);
    }
    if (!m_pVideoFilter) return ReportError2("Cannot find Video Renderer");
    m_pGraph->addFilter(m_pVideoFilter, "Video Out");
    return true;
}

// Video numbers go back to -1 but audio numbers to 0, so a test for a cleared value differs
// between the two groups. Both builds call this last, so a build that fails early keeps the
// previous codec settings.
void CTVCont::ClearCodecSettings() {
    m_sVideoCodec.clear();
    m_nVideoCodecKeyFrame = m_nVideoCodecPFrame = m_nVideoCodecQuality = -1;
    m_sAudioCodec.clear();
    m_nAudioCodecFrequency = m_nAudioCodecChannels = m_nAudioCodecBytesPerSample = m_nAudioCodecBytesPerSec = 0;
}

// Fails only without a net source or a video renderer, or when LoadFFDShow throws; the other
// filters are optional here and may stay null. Many are only bound, not added to the graph in this
// method.
bool CTVCont::AddFiltersForClient() {
    static const char* const kFn = "CTVCont::AddFiltersForClient";
    m_bEncodedStream = true;
    m_bDVCR = false;
    m_nPVR350VideoPin = -1;
    TraceStep(kFn, 0, "Creating Enum");
    // The first source found wins and its number is kept: 1 for the Moonlight filter, 2 for the
    // Elecard one. Any nonzero value also makes IsMute ask the graph instead of the sound card's
    // line.
    if ((m_pNetSource = EnumerateAndBindFilter(legacy(), "Moonlight NetSource", false, 0)))
        m_nStartInClientMode = 1;
    else if ((m_pNetSource = EnumerateAndBindFilter(legacy(), "Elecard NWSource", false, 0)))
        m_nStartInClientMode = 2;
    else
        return ReportError2("Cannot find Net Source Filter.");
    m_pAsfReaderFilter = EnumerateAndBindFilter(legacy(), "WM ASF Reader", false, 0);
    if (!m_pTeeFilter) m_pTeeFilter = EnumerateAndBindFilter(legacy(), "Infinite Pin Tee Filter", false, 0);
    // In client mode this member holds the Sync2Async filter, while the DV build puts a second tee
    // in it.
    m_pTeeFilter2 = EnumerateAndBindFilter(legacy(), "Moonlight Sync2Async", false, 0);
    m_pOutFileFilter = EnumerateAndBindFilter(legacy(), "KetFile Writer", false, 0);
    plat::createFilter(plat::CLSID_OverlayMixer, &m_pOverlayMixer);
    m_pDeinterlace = EnumerateAndBindFilter(legacy(), "Deinterlace Filter", false, 0);
    try {
        LoadFFDShow();
    } catch (...) {
        return ReportError2("ffdShow Problem");
    }
    AddSharedDecoders(true);
    // Creation by class id comes first and the lookup by name is the fallback, used also when
    // creation succeeds but hands back no filter.
    if (plat::failed(plat::createFilter(plat::CLSID_MPEG2Demultiplexer, &m_pMpegDemuxFilter)) || !m_pMpegDemuxFilter)
        m_pMpegDemuxFilter = EnumerateAndBindFilter(legacy(), "MPEG-2 Demultiplexer", true, 0);
    if (!ChooseHardwareRenderer(kFn, true)) return false;
    m_pAudioFilter = EnumerateAndBindFilter(plat::CLSID_AudioRendererCategory, m_sAudioRenderName.c_str(), false, 0);
    if (m_pAudioFilter) m_pGraph->addFilter(m_pAudioFilter, "Audio Out");
    // Runs only if AddSharedDecoders bound an audio decoder. That one leaves the graph before its
    // reference is replaced, otherwise it would stay there beside the new one. If the plain
    // decoder isn't found, the member ends up null.
    if (m_pAudioDecFilter) {
        // The network stream carries MPEG audio: the plain MPEG audio decoder takes it.
        if (m_pAudioDecFilter->graph()) m_pGraph->removeFilter(m_pAudioDecFilter);
        m_pAudioDecFilter = EnumerateAndBindFilter(legacy(), "MPEG Audio Decoder", false, 0);
        if (m_pAudioDecFilter) m_pGraph->addFilter(m_pAudioDecFilter, "MPEG Audio Decoder");
    }
    ClearCodecSettings();
    return true;
}

// The tee, VBDVCRMUX, an audio renderer and a video renderer are required, and LoadFFDShow must
// not throw. Capture, crossbar, tuner and TV audio filters may be missing and the build still
// succeeds.
bool CTVCont::AddFiltersForDVCR() {
    static const char* const kFn = "CTVCont::AddFiltersForDVCR";
    m_bEncodedStream = false;
    m_bDVCR = true;
    m_nPVR350VideoPin = -1;
    TraceStep(kFn, 0, "Creating Enum");
    m_pCaptureFilter = nullptr;
    TraceStep(kFn, 0, "Find VBDVCR Cap");
    // With no device at the index, the capture filter stays null from the reset above and the
    // build goes on.
    if (const CCaptureDevice* dev = m_aCaptureDevices.GetAt(m_nCaptureIndex)) {
        m_pCaptureFilter = EnumerateAndBindFilter(plat::CLSID_VideoInputDeviceCategory, dev->m_sFriendlyName.c_str(),
                                                  false, dev->m_nNamesake);
        // Second try for the same device, through the catalogue, when the category lookup finds
        // nothing.
        if (!m_pCaptureFilter) m_pCaptureFilter = BindCatalogueDevice(dev->m_sFriendlyName, dev->m_nNamesake);
    }
    if (m_pCaptureFilter) m_pGraph->addFilter(m_pCaptureFilter, "VBDVCR Capture");
    m_pLame = EnumerateAndBindFilter(legacy(), "VBDVCR Sound", false, 0);
    TraceStep(kFn, 0, "Find Any Audio Cap");
    m_pAudioCaptureFilter = EnumerateAndBindFilter(plat::CLSID_AudioInputDeviceCategory, nullptr, false, 0);
    if (m_pAudioCaptureFilter) m_pGraph->addFilter(m_pAudioCaptureFilter, "Audio Capture");
    TraceStep(kFn, 0, "Find WINTV Bar");
    if ((m_pCrossbarFilter = EnumerateAndBindFilter(plat::AM_KSCATEGORY_CROSSBAR, "VBDVCR Crossbar", false, 0)))
        m_pGraph->addFilter(m_pCrossbarFilter, "VBDVCR Crossbar");
    plat::createFilter(plat::CLSID_OverlayMixer, &m_pOverlayMixer);
    TraceStep(kFn, 0, "Find Inf Tee");
    // A tee kept from earlier is reused, but it is still added to the graph below.
    if (!m_pTeeFilter) m_pTeeFilter = EnumerateAndBindFilter(legacy(), "Infinite Pin Tee Filter", false, 0);
    if (!m_pTeeFilter) return ReportError2("Cannot find Infinite Pin Tee Filter");
    m_pGraph->addFilter(m_pTeeFilter, "Infinite Pin Tee Filter");
    m_pTeeFilter2 = EnumerateAndBindFilter(legacy(), "Infinite Pin Tee Filter", false, 0);
    m_pDeinterlace = EnumerateAndBindFilter(legacy(), "Deinterlace Filter", false, 0);
    try {
        LoadFFDShow();
    } catch (...) {
        return ReportError2("ffdShow Problem");
    }
    TraceStep(kFn, 0, "Look for VBDVCRMUX");
    m_pOutFileFilter = EnumerateAndBindFilter(legacy(), "VBDVCRMUX", false, 0);
    if (!m_pOutFileFilter) return ReportError2("Cannot find VBDVCRMUX Filter");
    m_pGraph->addFilter(m_pOutFileFilter, "");
    TraceStep(kFn, 0, "Look for VBDVCR to MPEG2");
    // Holds the DV video filter here, under either of two names. It is neither required nor added
    // to the graph in this method.
    m_pAVIMuxFilter = EnumerateAndBindFilter(legacy(), "VBDVCRVideo", false, 0);
    if (!m_pAVIMuxFilter) m_pAVIMuxFilter = EnumerateAndBindFilter(legacy(), "VBDVCR to MPEG2 VIDEO", false, 0);
    AddSharedDecoders(false);
    TraceStep(kFn, 0, "Find Sound Out");
    if (!m_pAudioFilter)
        m_pAudioFilter =
            EnumerateAndBindFilter(plat::CLSID_AudioRendererCategory, m_sAudioRenderName.c_str(), false, 0);
    if (!m_pAudioFilter) return ReportError2("Cannot find Audio Renderer");
    // The renderer may be one kept from before and already in a graph, so it is added only when it
    // belongs to none.
    if (!m_pAudioFilter->graph()) m_pGraph->addFilter(m_pAudioFilter, "Audio Output");
    if (!ChooseHardwareRenderer(kFn, false)) return false;
    TraceStep(kFn, 0, "Find Con. Tuner");
    if ((m_pTunerFilter = EnumerateAndBindFilter(plat::AM_KSCATEGORY_TVTUNER, "VBDVCR TvTuner", false, 0)))
        m_pGraph->addFilter(m_pTunerFilter, "Tv Tuner");
    else
        TraceStep(kFn, 0, "<< No TV Tuner >>");
    TraceStep(kFn, 0, "Find Con. TVAudio");
    if ((m_pTvAudioFilter = EnumerateAndBindFilter(plat::AM_KSCATEGORY_TVAUDIO, "VBDVCR TvAudio", false, 0)))
        m_pGraph->addFilter(m_pTvAudioFilter, "TvAudio");
    else
        TraceStep(kFn, 0, "<< No TV Audio >>");
    ClearCodecSettings();
    return true;
}

