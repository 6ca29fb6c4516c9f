// The file player of the TV control: settings record, graph build by file kind, sound,
// skips, pause, programmes of multi-programme transport streams, picture controls, and
// the invisible application of a filter's property page.
#include "PlaybackGraph.h"

#include <algorithm>
#include <cmath>

#include "ffdshow.h"
#include "ndxtsfile.h"
#include "plat/base.h"
#include "plat/media/renderers.h"
#include "plat/media/streambuffer.h"
#include "plat/media/streamselect.h"
#include "plat/ui/window.h"
#include "Presenter.h"
#include "TVCont.h"

using plat::Filter;
using plat::HResult;
using plat::Pin;
using plat::PinDirection;
using plat::Ref;

namespace {

const plat::Guid& legacy() { return plat::CLSID_LegacyAmFilterCategory; }

constexpr int64_t kSecond = 10'000'000;  // 100 ns units
// The bottom of the volume scale, whose top is 0. SetMute writes this value and IsMuted tests for
// exactly it.
constexpr int32_t kSilence = -10000;

// The order is an index shared by LoadPlayerSettings, SavePlayerSettings and the ffdshow choice in
// RenderMediaFile: 0 AVI, 1 WMV, 2 MPEG. The names also form the settings keys, for example
// FDD_WMV_Use, so changing one orphans the values already stored.
const char* const kProfileKinds[3] = {"AVI", "WMV", "MPEG"};

// Picture control ranges of the overlay surface and of the mixing renderer 9 (renderer
// units; the renderer's video balance takes -1..1, 0..2, -1..1, 0..2).
struct COverlayProcAmp {
    int32_t min, max, step, def;
};
// Rows 0 to 3 follow the order of kVmrProcAmp, because the overlay path takes the control's name
// from that table by the same index. Rows 4 and 5 have no renderer control behind them; their
// values live in m_aOverlayExtra.
constexpr COverlayProcAmp kOverlayProcAmp[6] = {
    {-10000, 10000, 100, 750}, {0, 20000, 100, 10000}, {-180, 180, 1, 0},
    {0, 20000, 100, 10000},    {0, 10, 1, 5},          {0, 500, 1, 1},
};
struct CVmrProcAmp {
    const char* name;
    double min, max, step, def;
    // Factor from this table's unit to the renderer's balance: a hue of 90 times 1/180 gives 0.5.
    double toBalance;
};
constexpr CVmrProcAmp kVmrProcAmp[4] = {
    {"brightness", -100, 100, 1, 0, 0.01},
    {"contrast", 0, 2, 0.01, 1, 1},
    {"hue", -180, 180, 1, 0, 1.0 / 180},
    {"saturation", 0, 2, 0.01, 1, 1},
};

// A null filter gives a null pin, so callers can pass a renderer that was never created and test
// only the result.
Ref<Pin> FirstPin(Filter* f, PinDirection dir, bool unconnectedOnly = false) {
    if (!f) return nullptr;
    for (const Ref<Pin>& p : f->pins())
        if (p->direction() == dir && (!unconnectedOnly || !p->connectedTo())) return p;
    return nullptr;
}

} // namespace

// ---- property-page site and pin utilities ----

void SetFFDShowRawOutput(Filter* ffd, bool raw, int32_t* saved) {
    // A filter lacking either ffdshow interface is left alone, and an exception from it is
    // swallowed, so a misbehaving decoder does not stop the graph from being built.
    try {
        auto* base = Face<ffdshow::IffdshowBase>(ffd);
        if (!base || !Face<ffdshow::IffdshowDecVideo>(ffd)) return;
        // -1 in *saved means that nothing has been saved yet. Only then is the old value read, so
        // a second call cannot replace the user's original setting with the one written below.
        if (saved && *saved == -1) {
            int32_t v = 0;
            if (plat::succeeded(base->getParam(ffdshow::kParam1009, &v))) *saved = v;
        }
        base->putParam(ffdshow::kParam1009, raw ? 1 : 0);
    } catch (...) {
    }
}

// Drives the filter's first property page through its normal life without a window: site, object,
// activate, apply, deactivate. The result is the one from setObjects; apply is reached only if
// activation succeeds as well.
HResult ApplyFilterPage(Filter* filter) {
    if (!filter) return plat::E_FAIL;
    auto* pages = dynamic_cast<plat::SpecifyPropertyPages*>(filter);
    if (!pages) return plat::E_NOINTERFACE;
    std::vector<Ref<plat::FilterPropertyPage>> list = pages->propertyPages();
    if (list.empty() || !list.front()) return plat::E_FAIL;
    Ref<plat::FilterPropertyPage> page = list.front();
    Ref<CMyPropertyPageSite> site = plat::makeObject<CMyPropertyPageSite>();
    page->setPageSite(Ref<plat::PropertyPageSite>(site.get()));
    HResult hr = page->setObjects({Ref<Filter>(filter)});
    if (plat::succeeded(hr) && plat::succeeded(page->activate(plat::kNoWindow))) {
        page->apply();
        page->deactivate();
    }
    // Runs on success and failure alike, so that the page lets go of the filter and of the local
    // site before this function drops its own references.
    page->setObjects({});
    page->setPageSite(nullptr);
    return hr;
}

// The index is zero-based and counts only pins of the wanted direction: with pins in, out, out,
// index 1 for output gives the third pin. When there is no such pin the caller gets E_FAIL and a
// null *pin.
HResult GetPin(Filter* filter, PinDirection dir, int index, Ref<Pin>* pin) {
    if (!filter) return plat::E_POINTER;
    if (!pin) return plat::E_POINTER;
    *pin = nullptr;
    int n = 0;
    for (const Ref<Pin>& p : filter->pins()) {
        if (p->direction() != dir) continue;
        if (n++ == index) {
            *pin = p;
            return plat::S_OK;
        }
    }
    return plat::E_FAIL;
}

// ---- settings ----

CPlaybackGraph::~CPlaybackGraph() { Release(); }

// The extension is searched for anywhere in the name, so the order of the tests decides:
// "show.tp.mpg" is a transport stream, not MPEG. A name that matches none, such as an .avi file,
// is ftOther.
CPlaybackGraph::EFileType CPlaybackGraph::FileTypeOf(const std::string& name) {
    std::string up = name;
    // Going through unsigned char keeps bytes above 127 from reaching toupper as negative values,
    // which is undefined.
    std::transform(up.begin(), up.end(), up.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    auto has = [&](const char* s) { return up.find(s) != std::string::npos; };
    if (has(".TP")) return ftTransport;
    if (has(".MPEG") || has(".MPG") || has(".VOB") || has(".DVR-MS")) return ftMPEG;
    if (has(".WMV") || has(".ASF")) return ftWindowsMedia;
    return ftOther;
}

// The owner has to be stored before loading, since LoadPlayerSettings reads the owner's settings
// and its list of audio renderers.
void CPlaybackGraph::Attach(CTVCont* owner) {
    m_pOwner = owner;
    LoadPlayerSettings();
}

// A settings document of the player's own takes precedence over the owner's; with neither, the
// default comes back. GetSettingString follows the same order.
int32_t CPlaybackGraph::GetSettingInt(const char* section, const char* key, int32_t def) {
    if (m_pSettings) return m_pSettings->ReadInt(section ? section : "", key, def, SettingsNode{});
    return m_pOwner ? m_pOwner->GetSettingInt(section, key, def) : def;
}

std::string CPlaybackGraph::GetSettingString(const char* section, const char* key, const std::string& def) {
    if (m_pSettings) return m_pSettings->ReadString(section ? section : "", key, def, SettingsNode{});
    return m_pOwner ? m_pOwner->GetSettingString(section, key, def) : def;
}

void CPlaybackGraph::SetSettingInt(const char* section, const char* key, int32_t value) {
    // Numbers are stored as decimal text, so that both setters share the choice of document in
    // SetSettingString.
    SetSettingString(section, key, plat::strprintf("%d", value));
}

void CPlaybackGraph::SetSettingString(const char* section, const char* key, const std::string& value) {
    // Writes go to the owner only while the player has no document and the owner has one.
    // Otherwise the player creates its own on the first write, and from then on the getters read
    // from that document and no longer ask the owner.
    if (!m_pSettings && m_pOwner && m_pOwner->SettingsDocument()) {
        m_pOwner->SetSettingString(section, key, value);
        return;
    }
    if (!m_pSettings) m_pSettings = NewSettingsDoc();
    m_pSettings->WriteString(section ? section : "", key, value, SettingsNode{});
}

void CPlaybackGraph::LoadPlayerSettings() {
    const char* s = "TV";
    // Only a stored 1 switches a flag on; a missing key or any other number is off.
    auto flag = [&](const char* key) { return GetSettingInt(s, key, 0) == 1; };
    // The list is rebuilt from nothing, so loading again does not append a second set and shift
    // the indices.
    m_aProfiles.clear();
    for (const char* kind : kProfileKinds) {
        CDecoderProfile p;
        p.bUse = flag(plat::strprintf("FDD_%s_Use", kind).c_str());
        p.bRaw = flag(plat::strprintf("FDD_%s_Raw", kind).c_str());
        p.sProfile = GetSettingString(s, plat::strprintf("FDD_%s_Profile", kind).c_str(), "default");
        m_aProfiles.push_back(p);
    }
    m_bUseFileFDDShow = flag("UseFileFDDShow");
    m_sAudioRenderName = GetSettingString(s, "AudioRenderName", "");
    bool known = false;
    if (m_pOwner) {
        // The owner's list is filled on first need. Only its first 20 entries are compared with
        // the saved name.
        if (m_pOwner->m_aAudioRenderers.empty()) m_pOwner->ListAudioRenderers();
        const size_t n = std::min<size_t>(m_pOwner->m_aAudioRenderers.size(), 20);
        for (size_t i = 0; i < n && !known; ++i)
            known = m_pOwner->m_aAudioRenderers[i].property("FriendlyName") == m_sAudioRenderName;
    }
    // A saved device that is not in the list, or a player without an owner, falls back to the
    // default device, so RenderMediaFile does not ask for a renderer that has gone.
    if (!known) m_sAudioRenderName = "Default DirectSound Device";
    const std::string deinterlace = GetSettingString(s, "VMRDeinterlace", "");
    // Cleared before parsing, so empty or unreadable text leaves the null GUID instead of the one
    // from an earlier load.
    m_guidVMRDeinterlace = plat::Guid{};
    if (!deinterlace.empty())
        if (auto g = plat::Guid::parse(deinterlace)) m_guidVMRDeinterlace = *g;
    m_nVMRDeinterlaceAlter = GetSettingInt(s, "VMRDeinterlaceAlter", 2);
    m_nFileAspectRatio = GetSettingInt(s, "FileAspectRatio", 0);
    m_nFileZoomPresX = GetSettingInt(s, "FileZoomPresX", 0);
    m_nFileZoomPresXLeft = GetSettingInt(s, "FileZoomPresXLeft", 0);
    m_nFileZoomPresY = GetSettingInt(s, "FileZoomPresY", 0);
    m_nFileZoomPresYTop = GetSettingInt(s, "FileZoomPresYTop", 0);
    // Unlike the flags read through the helper, this one is on when the key is missing.
    m_bUseVMR = GetSettingInt(s, "UseVMR", 1) == 1;
    m_bForceVMR7 = flag("ForceVMR7");
    m_bUseEVP = flag("UseEVP");
    m_bUseTVOut = flag("UseTVOut");
    m_nGapPlay = GetSettingInt(s, "GapPlay", 1);
}

void CPlaybackGraph::SavePlayerSettings() {
    const char* s = "TV";
    auto b = [](bool v) { return v ? 1 : 0; };
    SetSettingInt(s, "UseFileFDDShow", b(m_bUseFileFDDShow));
    for (size_t i = 0; i < 3; ++i) {
        // Three profiles are written even if fewer are loaded; the missing ones get the values of
        // a default-constructed profile.
        const CDecoderProfile p = i < m_aProfiles.size() ? m_aProfiles[i] : CDecoderProfile{};
        SetSettingInt(s, plat::strprintf("FDD_%s_Use", kProfileKinds[i]).c_str(), b(p.bUse));
        SetSettingInt(s, plat::strprintf("FDD_%s_Raw", kProfileKinds[i]).c_str(), b(p.bRaw));
        SetSettingString(s, plat::strprintf("FDD_%s_Profile", kProfileKinds[i]).c_str(), p.sProfile);
    }
    SetSettingString(s, "AudioRenderName", m_sAudioRenderName);
    // The null GUID is written as empty text, which LoadPlayerSettings turns back into the null
    // GUID.
    SetSettingString(s, "VMRDeinterlace", m_guidVMRDeinterlace.isNull() ? std::string() : m_guidVMRDeinterlace.toString());
    SetSettingInt(s, "VMRDeinterlaceAlter", m_nVMRDeinterlaceAlter);
    SetSettingInt(s, "FileAspectRatio", m_nFileAspectRatio);
    SetSettingInt(s, "FileZoomPresX", m_nFileZoomPresX);
    SetSettingInt(s, "FileZoomPresXLeft", m_nFileZoomPresXLeft);
    SetSettingInt(s, "FileZoomPresY", m_nFileZoomPresY);
    SetSettingInt(s, "FileZoomPresYTop", m_nFileZoomPresYTop);
    SetSettingInt(s, "MPEG2Encoder", m_nVideoDecoder);
    SetSettingInt(s, "UseVMR", b(m_bUseVMR));
    SetSettingInt(s, "ForceVMR7", b(m_bForceVMR7));
    SetSettingInt(s, "UseEVP", b(m_bUseEVP));
    SetSettingInt(s, "UseTVOut", b(m_bUseTVOut));
    SetSettingInt(s, "GapPlay", m_nGapPlay);
}

// ---- renderer set-up ----

bool CPlaybackGraph::ConfigVMR(Filter* f, plat::WindowHandle hWnd) {
    if (!f) return false;
    auto* config = Face<plat::VmrFilterConfig>(f);
    auto* deinterlace = Face<plat::VmrDeinterlaceControl>(f);
    auto* mixer = Face<plat::VmrMixerControl>(f);
    // Renderless mode needs the mixing renderer 9, an owner and the owner's switch. Everything
    // below that reads m_pOwner under this flag relies on the owner check made here.
    const bool renderless = m_bVMR9 && m_pOwner && m_pOwner->m_bVMRRenderlessMode;
    if (config) {
        config->setRenderingMode(renderless ? plat::VMRMode_Renderless : plat::VMRMode_Windowless);
        // One stream: the player mixes its on-screen bitmaps through the mixer bitmap, and
        // an input left unconnected would refuse every seek of the graph.
        config->setNumberOfStreams(1);
    }
    if (deinterlace) {
        deinterlace->setDeinterlacePrefs(uint32_t(m_nVMRDeinterlaceAlter));
        deinterlace->setDeinterlaceMode(0, m_guidVMRDeinterlace);
    }
    // Rendering mode and deinterlacing are already set by now; a renderer without a mixer gets
    // neither a control window nor a presenter.
    if (!mixer) return false;
    mixer->setBackgroundColor(0);
    if (m_bVMR9) {
        uint32_t prefs = 0;
        // Both attempts leave exactly one of bits 4 to 11 set and keep the low four bits. For
        // prefs 0x111 the first one asks for 0x021; if the renderer refuses that, the second asks
        // for 0x011.
        if (plat::succeeded(mixer->getMixingPrefs(&prefs)) && plat::failed(mixer->setMixingPrefs((prefs & ~0xFD0u) | 0x20u)))
            mixer->setMixingPrefs((prefs & ~0xFE0u) | 0x10u);
    }
    // Cleared first, so that renderless mode leaves no windowless control behind for other code to
    // act on.
    m_pWindowlessControl = nullptr;
    if (!renderless)
        if (auto* windowless = Face<plat::WindowlessControl>(f)) {
            // Kept as a member because Release needs it to take the clipping window away again.
            m_pWindowlessControl = Ref<plat::Object>(windowless);
            windowless->setVideoClippingWindow(int32_t(hWnd));
            windowless->setBorderColor(0);
            windowless->setAspectRatioMode(plat::VMR_ARMODE_NONE);
        }
    // The bitmap goes into the slot of the renderer in use and stays null if the renderer has no
    // such interface.
    Ref<plat::Object> bitmap;
    if (auto* bmp = Face<plat::BitmapMixer>(f)) bitmap = Ref<plat::Object>(bmp);
    (m_bVMR9 ? m_pMixerBitmap9 : m_pMixerBitmap7) = bitmap;
    if (renderless) {
        auto* notify = Face<plat::RenderlessControl>(f);
        HResult hr = plat::E_FAIL;
        // Exclusive mode is asked for only while the owner is also in full screen.
        const bool exclusive = m_pOwner->m_bVMRExclusiveMode && m_pOwner->m_bFullScreen;
        // The presenter reports its own construction through hr. If that fails, the object is
        // dropped at the end of this block and the renderer is never told of it.
        Ref<CAllocator> presenter = plat::makeObject<CAllocator>(&hr, hWnd, exclusive);
        if (notify && plat::succeeded(hr)) {
            // Members hold both objects beyond this call. Release uses m_pAllocNotify to detach
            // the presenter before it lets go of them.
            m_pPresenter = Ref<plat::Object>(presenter.get());
            m_pAllocNotify = Ref<plat::Object>(notify);
            presenter->AdviseNotify(notify);
        }
    }
    return true;
}

bool CPlaybackGraph::ConfigEVR(Filter* f, plat::WindowHandle hWnd) {
    auto* display = Face<plat::WindowlessControl>(f);
    if (!f || !display) return false;
    if (auto* config = Face<plat::VmrFilterConfig>(f)) {
        config->setRenderingMode(plat::VMRMode_Windowless);
        config->setNumberOfStreams(2);
    }
    if (auto* mixer = Face<plat::VmrMixerControl>(f)) mixer->setBackgroundColor(0);
    // Held for Release, which resets the clipping window through it.
    m_pDisplayControl = Ref<plat::Object>(display);
    display->setVideoClippingWindow(int32_t(hWnd));
    display->setAspectRatioMode(plat::VMR_ARMODE_NONE);
    display->setBorderColor(0);
    if (!m_pMixerBitmap)
        if (auto* bmp = Face<plat::BitmapMixer>(f)) m_pMixerBitmap = Ref<plat::Object>(bmp);
    return true;
}

// The overlay mixer stretches its input over the output by itself.
bool CPlaybackGraph::ConfigOverlayMixer(Filter* overlay) { return overlay != nullptr; }

void CPlaybackGraph::RemoveAllFilters() {
    if (!m_pGraph) return;
    for (const Ref<Filter>& f : m_pGraph->filters()) m_pGraph->removeFilter(f);
}

// ---- build ----

namespace {

// The graph's render puts catalogue renderers at the ends; the player's own renderers,
// configured for the video window, take their place.
void AdoptRenderers(plat::FilterGraph* g, Filter* video, Filter* audio, Filter* ownRenderer) {
    for (const Ref<Filter>& f : g->filters()) {
        // The player's own renderers must not be replaced by themselves. ownRenderer is passed
        // separately because, with an overlay mixer, video is the mixer, and the real video
        // renderer behind it would otherwise look like a foreign one.
        if (!f->isRenderer() || f.get() == video || f.get() == audio || f.get() == ownRenderer) continue;
        const bool isVideo = dynamic_cast<plat::VideoRendererFilter*>(f.get()) != nullptr;
        const bool isAudio = dynamic_cast<plat::AudioRendererFilter*>(f.get()) != nullptr;
        // A renderer that is neither video nor audio gets no replacement, so FirstPin returns null
        // and the filter stays as it is.
        Filter* mine = isVideo ? video : isAudio ? audio : nullptr;
        // Only a free input will do. When a file has two audio streams, the first takes the
        // player's renderer and the second keeps the one that the graph chose.
        Ref<Pin> myIn = FirstPin(mine, PinDirection::Input, true);
        Ref<Pin> theirIn = FirstPin(f.get(), PinDirection::Input);
        // The upstream pin has to be looked up now, because the link is gone after the
        // disconnects.
        Ref<Pin> up = theirIn ? theirIn->connectedTo() : nullptr;
        if (!myIn || !up) continue;
        // Each end of the connection is released separately; a pin still holding its peer could
        // not be connected again.
        g->disconnect(up.get());
        g->disconnect(theirIn.get());
        if (plat::succeeded(g->connect(up.get(), myIn.get()))) {
            g->removeFilter(f);
        } else {
            // The player's renderer refused the stream, so the old link is restored and the stream
            // still has an end.
            g->connectDirect(up.get(), theirIn.get());
        }
    }
}

// Renderers are exchanged after each successful render, so the next pin finds the player's inputs
// already taken where they are in use. The result is that of the render; an exchange that did not
// work is not reported.
HResult RenderPin(plat::FilterGraph* g, Pin* out, Filter* video, Filter* audio, Filter* ownRenderer) {
    HResult hr = g->render(out);
    if (plat::succeeded(hr)) AdoptRenderers(g, video, audio, ownRenderer);
    return hr;
}

} // namespace

// Builds and starts the graph for one file. After the renderers, the ways to read the file are
// tried from the most specific to the most general: TV-out decoder, transport stream source,
// buffer source, chosen decoders, and finally the graph's own choice. The flag built keeps later
// ways from running once one has worked. The return value is 0 whichever way was taken.
int CPlaybackGraph::RenderMediaFile(const std::string& file, plat::WindowHandle hWnd, uint32_t msg, int32_t program) {
    static const char* const kFn = "CPlaybackGraph::RenderMediaFile";
    CTVCont* tv = m_pOwner;
    auto trace = [&](const char* step) {
        if (tv) tv->TraceStep(kFn, 0, step);
    };
    // Without an owner nothing can be bound by name; only the filters made by createFilter remain
    // available.
    auto bind = [&](const plat::Guid& category, const char* name, int index = 0) -> Ref<Filter> {
        return tv ? tv->EnumerateAndBindFilter(category, name, false, index) : nullptr;
    };
    const plat::WindowHandle videoWnd = tv ? tv->m_hVideoWnd : plat::kNoWindow;

    // The previous file's graph has to be taken down first, since the members are about to be
    // filled with new filters.
    Release();
    m_pGraph = plat::FilterGraph::create();
    plat::FilterGraph* g = m_pGraph.get();

    // Video renderer.
    trace("Video Renderer");
    // These record which setup function the renderer needs. Both stay false for a renderer bound
    // by name, which is used as it comes.
    bool evr = false, vmr = false;
    // This switch outranks UseVMR. If the enhanced renderer cannot be created, no other one is
    // tried here and the graph's own renderer stays in place, because AdoptRenderers then has
    // nothing to put in its stead.
    if (m_bUseEVP) {
        plat::createFilter(plat::CLSID_EnhancedVideoRenderer, &m_pVideoRenderer);
        evr = m_pVideoRenderer != nullptr;
    } else if (m_bUseVMR) {
        const plat::Guid* order[2] = {&plat::CLSID_VideoMixingRenderer9, &plat::CLSID_VideoMixingRenderer};
        // Only the order changes: when the preferred version cannot be created, the loop still
        // tries the other.
        if (m_bForceVMR7) std::swap(order[0], order[1]);
        for (const plat::Guid* c : order)
            if (plat::succeeded(plat::createFilter(*c, &m_pVideoRenderer)) && m_pVideoRenderer) {
                // Records what was really obtained, not what was asked for. ConfigVMR and the
                // picture controls depend on it.
                m_bVMR9 = (*c == plat::CLSID_VideoMixingRenderer9);
                vmr = true;
                break;
            }
        if (!m_pVideoRenderer) m_pVideoRenderer = bind(legacy(), "Video Renderer");
    } else {
        // Entry 1 of that name is tried first, and the default entry 0 is the fallback below once
        // the overlay mixer has been created.
        m_pVideoRenderer = bind(legacy(), "Video Renderer", 1);
        plat::createFilter(plat::CLSID_OverlayMixer, &m_pOverlayMixer);
        if (!m_pVideoRenderer) m_pVideoRenderer = bind(legacy(), "Video Renderer");
    }
    if (m_pVideoRenderer) g->addFilter(m_pVideoRenderer, "Video Renderer");
    if (m_pOverlayMixer) g->addFilter(m_pOverlayMixer, "Overlay Mixer");
    if (evr)
        ConfigEVR(m_pVideoRenderer.get(), videoWnd);
    else if (vmr)
        ConfigVMR(m_pVideoRenderer.get(), videoWnd);
    else if (m_pOverlayMixer)
        ConfigOverlayMixer(m_pOverlayMixer.get());
    // Upstream filters connect to the overlay mixer's input when there is one.
    Filter* videoEnd = m_pOverlayMixer ? m_pOverlayMixer.get() : m_pVideoRenderer.get();

    // Audio renderer.
    trace("Audio Renderer");
    m_pAudioRenderer = bind(plat::CLSID_AudioRendererCategory, m_sAudioRenderName.c_str());
    if (m_pAudioRenderer) g->addFilter(m_pAudioRenderer, "Audio Out");

    const EFileType type = FileTypeOf(file);
    std::string upper = file;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    // FileTypeOf counts these recordings as MPEG. The separate flag keeps them off the TV-out path
    // and sends them to the buffer source before the decoder path is considered.
    const bool dvrms = upper.find(".DVR-MS") != std::string::npos;
    m_nTVOutPin = -1;
    bool built = false;

    // Hardware TV-out decoder.
    if (m_bUseTVOut) {
        m_pTVOutDecoder = bind(legacy(), "Hauppauge WinTV PVR PCI II Decoder");
        if (!m_pTVOutDecoder) m_pTVOutDecoder = bind(plat::CLSID_VideoCompressorCategory, "Hauppauge WinTV PVR PCI II Decoder");
        // A decoder without the expected input pin is of no use and is dropped. The same call
        // stores the pin's index, which stays -1 if the pin is not found.
        if (m_pTVOutDecoder && tv && !tv->FindPinByName(m_pTVOutDecoder.get(), "Video/Muxed", &m_nTVOutPin))
            m_pTVOutDecoder = nullptr;
    }

    // ffdshow for the file's kind.
    if (m_bUseFileFDDShow && type != ftTransport) {
        // The numbers index m_aProfiles in the order of kProfileKinds; anything that is neither
        // MPEG nor Windows Media uses the AVI profile.
        const size_t profile = type == ftMPEG ? 2 : type == ftWindowsMedia ? 1 : 0;
        if (profile < m_aProfiles.size() && m_aProfiles[profile].bUse) {
            try {
                m_pFFDShow = bind(legacy(), "ffdshow MPEG-4 Video Decoder");
                if (!m_pFFDShow) m_pFFDShow = bind(legacy(), "ffdshow Video Decoder");
                if (m_pFFDShow) {
                    // Added before any pin is rendered, so that the decoder is already in the
                    // graph when the video is connected.
                    g->addFilter(m_pFFDShow, "ffdshow MPEG-4 Video Decoder");
                    auto* base = Face<ffdshow::IffdshowBase>(m_pFFDShow);
                    auto* dec = Face<ffdshow::IffdshowDecVideo>(m_pFFDShow);
                    if (base && dec) {
                        dec->setActivePreset(m_aProfiles[profile].sProfile, 0);
                        // Starting at 0 instead of -1 makes SetFFDShowRawOutput skip the saving
                        // step, as there is no owner to restore the value later.
                        int32_t unused = 0;
                        SetFFDShowRawOutput(m_pFFDShow.get(), m_aProfiles[profile].bRaw, tv ? &tv->m_nSavedFFDRaw : &unused);
                    }
                }
            } catch (...) {
            }
        }
    }

    auto loadInto = [&](const Ref<Filter>& src) {
        auto* fs = Face<plat::FileSourceFilter>(src);
        return fs && plat::succeeded(fs->load(file, nullptr));
    };
    // A negative index means that no decoder was chosen. The bounds 16 and 15 have to agree with
    // the lengths of kVideoDecoders and kAudioDecoders. The decoder is only added to the graph;
    // connecting it is left to the render calls.
    auto addDecoder = [&](int32_t index, bool video) {
        if (index < 0 || !tv) return Ref<Filter>();
        const CDecoderRow* table = video ? kVideoDecoders : kAudioDecoders;
        const int32_t size = video ? 16 : 15;
        if (index >= size) return Ref<Filter>();
        Ref<Filter> f = bind(legacy(), table[index].filter);
        if (f) g->addFilter(f, video ? "Video Decoder" : "Audio Decoder");
        return f;
    };

    // TV-out path.
    if (m_pTVOutDecoder && m_nTVOutPin >= 0 && !dvrms) {
        trace("TV Out");
        g->addFilter(m_pTVOutDecoder, "Video Decoder2");
        // Three readers are tried in turn. Only the first has its property page applied, and the
        // last is the plain file reader, which needs no binding by name.
        m_pSourceFilter = bind(legacy(), "Hauppauge WinTV File Reader");
        if (m_pSourceFilter)
            ApplyFilterPage(m_pSourceFilter.get());
        else if (!(m_pSourceFilter = bind(legacy(), "KetFile Reader")))
            plat::createFilter(plat::CLSID_AsyncReader, &m_pSourceFilter);
        if (m_pSourceFilter) {
            g->addFilter(m_pSourceFilter, "File Reader");
            // Both pins are looked up before the file is loaded, and here the connection is made
            // first and the load follows.
            Ref<Pin> out = FirstPin(m_pSourceFilter.get(), PinDirection::Output);
            Ref<Pin> in = tv ? tv->FindPinByName(m_pTVOutDecoder.get(), "Video/Muxed", nullptr) : nullptr;
            if (out && in) {
                g->connect(out.get(), in.get());
                loadInto(m_pSourceFilter);
                built = true;
            }
        }
    }

    // Transport streams through a source that knows their programmes.
    if (!built && type == ftTransport) {
        trace("TS Source");
        m_pSourceFilter = bind(legacy(), ndxtsfile::kFilterName);
        if (m_pSourceFilter) {
            if (auto* prog = Face<ndxtsfile::INdxTsProgram>(m_pSourceFilter)) prog->SetReadMode(2);
        } else if (!(m_pSourceFilter = bind(legacy(), "OpenSource Mpeg Source"))) {
            m_pSourceFilter = bind(legacy(), "Universal Open Source MPEG Source");
        }
        if (m_pSourceFilter) {
            g->addFilter(m_pSourceFilter, "File Reader");
            built = loadInto(m_pSourceFilter);
            m_pVideoDecoder = addDecoder(m_nVideoDecoder, true);
            // Counts the output pins tried, not those that succeeded: the first two are rendered
            // and any further ones are left open.
            int rendered = 0;
            for (const Ref<Pin>& p : m_pSourceFilter->pins())
                if (p->direction() == PinDirection::Output && rendered++ < 2)
                    RenderPin(g, p.get(), videoEnd, m_pAudioRenderer.get(), m_pVideoRenderer.get());
            if (auto* select = Face<plat::StreamSelect>(m_pSourceFilter)) {
                int32_t n = 0;
                // With several streams on offer all are enabled; a single stream needs no
                // selection.
                if (plat::succeeded(select->count(&n)) && n > 1) select->enable(0, plat::AMSTREAMSELECTENABLE_ENABLEALL);
            }
            // A source that could not load the file leaves the graph again, and the transport
            // stream goes on to the plain reader below.
            if (!built) {
                g->removeFilter(m_pSourceFilter);
                m_pSourceFilter = nullptr;
            }
        }
    }

    // Recordings of the timeshift buffer play through the buffer's own source.
    if (!built && dvrms) {
        trace("Buffer Source");
        m_pSourceFilter = plat::createStreamBufferSource();
        // The file is loaded before the filter joins the graph, so after a failure there is only a
        // reference to drop.
        if (m_pSourceFilter && loadInto(m_pSourceFilter)) {
            g->addFilter(m_pSourceFilter, "File Reader");
            m_pVideoDecoder = addDecoder(m_nVideoDecoder, true);
            m_pAudioDecoder = addDecoder(m_nAudioDecoder, false);
            for (const Ref<Pin>& p : m_pSourceFilter->pins())
                if (p->direction() == PinDirection::Output)
                    RenderPin(g, p.get(), videoEnd, m_pAudioRenderer.get(), m_pVideoRenderer.get());
            built = true;
        } else {
            m_pSourceFilter = nullptr;
        }
    }

    // MPEG files with the chosen decoders; transport streams through the plain reader.
    if (!built && (type == ftMPEG || type == ftTransport) && (m_nVideoDecoder >= 0 || m_nAudioDecoder >= 0)) {
        trace("Decoders");
        if (type == ftMPEG) {
            m_pVideoDecoder = addDecoder(m_nVideoDecoder, true);
            m_pAudioDecoder = addDecoder(m_nAudioDecoder, false);
        }
        // MPEG files need both decoders here. If one could not be bound, the other stays in the
        // graph and the file goes on to the general render. Transport streams do not need either,
        // and their video decoder may already have been added above.
        if ((m_pVideoDecoder && m_pAudioDecoder) || type == ftTransport) {
            m_pSourceFilter = bind(legacy(), "KetFile Reader");
            if (!m_pSourceFilter) plat::createFilter(plat::CLSID_AsyncReader, &m_pSourceFilter);
            if (m_pSourceFilter && loadInto(m_pSourceFilter)) {
                g->addFilter(m_pSourceFilter, "File Reader");
                Ref<Pin> out = FirstPin(m_pSourceFilter.get(), PinDirection::Output);
                // Counts as built only if the reader's output really rendered, so a failure still
                // leaves the general way open.
                built = out && plat::succeeded(RenderPin(g, out.get(), videoEnd, m_pAudioRenderer.get(), m_pVideoRenderer.get()));
            }
        }
    }

    // Anything else: the graph finds its own way.
    if (!built) {
        trace("Render File");
        Ref<Filter> src;
        if (plat::succeeded(g->addSourceFilter(file, "File Reader", &src))) {
            int rendered = 0;
            for (const Ref<Pin>& p : src->pins())
                if (p->direction() == PinDirection::Output &&
                    plat::succeeded(RenderPin(g, p.get(), videoEnd, m_pAudioRenderer.get(), m_pVideoRenderer.get())))
                    ++rendered;
            // One rendered pin is enough to keep the source, so a file whose sound cannot be
            // decoded still plays its picture.
            if (rendered == 0) g->removeFilter(src);
            else m_pSourceFilter = src;
        }
    }

    // The overlay mixer's output takes its type from its input: joined last.
    if (m_pOverlayMixer && m_pVideoRenderer) {
        Ref<Pin> out = FirstPin(m_pOverlayMixer.get(), PinDirection::Output);
        Ref<Pin> in = FirstPin(m_pVideoRenderer.get(), PinDirection::Input);
        if (out && in && !out->connectedTo() && !in->connectedTo()) g->connect(out.get(), in.get());
    }

    // A renderer left without input would hold the running graph back waiting for data.
    for (Ref<Filter>* r : {&m_pAudioRenderer, &m_pOverlayMixer})
        if (*r && !FirstPin(r->get(), PinDirection::Input)->connectedTo()) {
            g->removeFilter(*r);
            *r = nullptr;
        }

    m_sFileName = file;
    // Has to come after the renderers are settled: whether m_pOverlayMixer still exists decides
    // both the settings keys and the scale of the values.
    ApplyProcAmp();

    // The graph itself offers all three interfaces; the members are separate references to the
    // same object.
    m_pMediaControl = Ref<plat::MediaControl>(g);
    m_pMediaSeeking = Ref<plat::MediaSeeking>(g);
    m_pMediaEvent = Ref<plat::MediaEvent>(g);
    if (auto* win = Face<plat::VideoWindow>(m_pVideoRenderer)) {
        m_pVideoWindow = Ref<plat::Object>(win);
        // The video window is kept hidden while it is given its new owner. Release reverses the
        // owner and the message drain.
        win->putAutoShow(false);
        win->putVisible(false);
        win->putOwner(int32_t(videoWnd));
        win->putWindowStyle(0x44000000);
        win->putMessageDrain(int32_t(videoWnd));
    }
    if (hWnd != plat::kNoWindow) m_pMediaEvent->setNotifyWindow(int32_t(hWnd), msg, 6);

    // The programme is chosen before the graph runs, so playback does not begin with another one.
    // Sources without the interface ignore the argument.
    if (type == ftTransport)
        if (auto* prog = Face<ndxtsfile::INdxTsProgram>(m_pSourceFilter)) prog->SetPlayProgram(uint16_t(program));

    trace("Run");
    m_pMediaControl->run();
    return 0;
}

// Ends playback for good: events off, graph stopped, exclusive mode left, everything released. To
// play again, RenderMediaFile has to build a new graph.
void CPlaybackGraph::Stop() {
    // Switched off first, so the window is not sent events from a graph that is being taken down.
    if (m_pMediaEvent) m_pMediaEvent->setNotifyWindow(0, 0, 0);
    if (m_pMediaControl) {
        m_pMediaControl->stop();
        plat::FilterState st = plat::FilterState::Running;
        // A stop that did not finish is retried a bounded number of times.
        for (int i = 0; i < 50 && m_pMediaControl->getState(0, &st) == plat::VFW_S_STATE_INTERMEDIATE; ++i)
            m_pMediaControl->stop();
    }
    // Exclusive mode must be left while the presenter still exists, because Release drops it.
    if (m_pOwner && m_pOwner->m_bVMRExclusiveMode)
        if (auto* p = dynamic_cast<CAllocator*>(m_pPresenter.get()); p && p->IsExclusive()) p->SwitchMode(false);
    Release();
}

// Takes the graph down in a fixed order: windows detached, playback stopped, presenter detached,
// filters removed, references cleared. Each step checks for its object, so the call also works
// when nothing has been built, as from the destructor or at the start of RenderMediaFile.
void CPlaybackGraph::Release() {
    if (auto* win = Face<plat::VideoWindow>(m_pVideoWindow.get())) {
        win->putVisible(false);
        win->putOwner(0);
        win->putMessageDrain(0);
    }
    if (auto* wl = Face<plat::WindowlessControl>(m_pWindowlessControl.get())) wl->setVideoClippingWindow(0);
    if (auto* dc = Face<plat::WindowlessControl>(m_pDisplayControl.get())) dc->setVideoClippingWindow(0);
    if (m_pMediaControl) m_pMediaControl->stop();
    // The renderer has to forget the presenter before the player's own reference to it goes.
    if (auto* notify = Face<plat::RenderlessControl>(m_pAllocNotify.get())) notify->setPresenter(nullptr);
    // Needs m_pGraph, so it must come before the graph reference is cleared.
    RemoveAllFilters();
    m_pSourceFilter = nullptr;
    m_pMediaControl = nullptr;
    m_pMediaSeeking = nullptr;
    m_pMediaEvent = nullptr;
    m_pVideoRenderer = nullptr;
    m_pAudioRenderer = nullptr;
    m_pVideoWindow = nullptr;
    m_pMixerBitmap7 = nullptr;
    m_pMixerBitmap9 = nullptr;
    m_pWindowlessControl = nullptr;
    m_pDisplayControl = nullptr;
    m_pMixerBitmap = nullptr;
    m_pOverlayMixer = nullptr;
    m_pVideoDecoder = nullptr;
    m_pAudioDecoder = nullptr;
    m_pTVOutDecoder = nullptr;
    m_pFFDShow = nullptr;
    m_pAllocNotify = nullptr;
    m_pPresenter = nullptr;
    m_pGraph = nullptr;
    // Only the mixing renderer branch of RenderMediaFile sets this flag; left over, it would make
    // the next graph's picture controls use the wrong scale.
    m_bVMR9 = false;
}

// ---- sound, position, pause, programmes ----

bool CPlaybackGraph::SetMute(int32_t mode, int32_t) {
    if (!m_pGraph) return false;
    int32_t volume = 0;
    if (plat::failed(m_pGraph->getVolume(&volume))) return false;
    // -1 toggles, 1 mutes and 0 unmutes; any other mode writes the volume back unchanged. The
    // level before muting is not kept: from -3000, two toggles give -10000 and then 0.
    if (mode == -1)
        volume = volume == kSilence ? 0 : kSilence;
    else if (mode == 1)
        volume = kSilence;
    else if (mode == 0)
        volume = 0;
    return plat::succeeded(m_pGraph->putVolume(volume));
}

bool CPlaybackGraph::IsMuted() {
    int32_t volume = 0;
    return m_pGraph && plat::succeeded(m_pGraph->getVolume(&volume)) && volume == kSilence;
}

// Goes up in steps of 1000 and stops at 0, so -500 becomes 0.
void CPlaybackGraph::VolumeUp() {
    int32_t volume = 0;
    if (m_pGraph && plat::succeeded(m_pGraph->getVolume(&volume))) m_pGraph->putVolume(std::min(volume + 1000, 0));
}

// Stops at kSilence: -9500 becomes -10000, and from then on IsMuted answers true.
void CPlaybackGraph::VolumeDown() {
    int32_t volume = 0;
    if (m_pGraph && plat::succeeded(m_pGraph->getVolume(&volume)))
        m_pGraph->putVolume(std::max(volume - 1000, kSilence));
}

namespace {
// Clears a busy flag when the skip ends, however it ends.
struct CBusy {
    explicit CBusy(bool& f) : flag(f) { flag = true; }
    ~CBusy() { flag = false; }
    // A reference to the caller's flag, so the caller must test the flag before creating this
    // object, which sets it at once.
    bool& flag;
};
} // namespace

bool CPlaybackGraph::SkipBack(int32_t seconds) {
    // A skip that arrives while another is still in progress is dropped, not queued, and answered
    // like a completed one.
    if (m_bSkipBackBusy) return true;
    CBusy busy(m_bSkipBackBusy);
    // -1 stands for the distance from the GapPlay setting.
    if (seconds == -1) seconds = m_nGapPlay;
    if (!m_pMediaSeeking) return true;
    try {
        plat::RefTime current = 0, stop = 0;
        if (plat::failed(m_pMediaSeeking->getCurrentPosition(&current)) ||
            plat::failed(m_pMediaSeeking->getStopPosition(&stop)))
            return true;
        // The product needs 64 bits: 300 seconds are 3,000,000,000 units, more than an int32_t
        // holds. Going back 10 seconds from second 4 gives a negative position, which is raised to
        // 0.
        plat::RefTime target = std::max<int64_t>(current - int64_t(seconds) * kSecond, 0);
        m_pMediaSeeking->setPositions(&target, plat::AM_SEEKING_AbsolutePositioning, nullptr,
                                      plat::AM_SEEKING_NoPositioning);
    } catch (...) {
    }
    return true;
}

bool CPlaybackGraph::SkipForward(int32_t seconds) {
    if (m_bSkipForwardBusy) return true;
    CBusy busy(m_bSkipForwardBusy);
    if (seconds == -1) seconds = m_nGapPlay;
    if (!m_pMediaSeeking) return true;
    try {
        plat::RefTime current = 0, stop = 0;
        if (plat::failed(m_pMediaSeeking->getCurrentPosition(&current)) ||
            plat::failed(m_pMediaSeeking->getStopPosition(&stop)))
            return true;
        plat::RefTime target = current + int64_t(seconds) * kSecond;
        // A stop position of 0 is treated as unknown and sets no limit. With a stop at 60 seconds,
        // skipping 10 from second 55 lands on 60.
        if (stop > 0) target = std::min(target, stop);
        // Only the current position moves; the stop position is left as it was.
        m_pMediaSeeking->setPositions(&target, plat::AM_SEEKING_AbsolutePositioning, nullptr,
                                      plat::AM_SEEKING_NoPositioning);
    } catch (...) {
    }
    return true;
}

void CPlaybackGraph::Pause(int32_t pause) {
    if (!m_pMediaControl) return;
    plat::FilterState st = plat::FilterState::Stopped;
    // Both tests below use the state as it was on entry. A value other than 0 and 1 therefore
    // toggles: a paused graph runs, a running one pauses, and a stopped one stays stopped.
    m_pMediaControl->getState(0, &st);
    if (st == plat::FilterState::Paused || pause == 0) m_pMediaControl->run();
    if (st == plat::FilterState::Running || pause == 1) m_pMediaControl->pause();
}

bool CPlaybackGraph::IsPaused() {
    plat::FilterState st = plat::FilterState::Stopped;
    return m_pMediaControl && plat::succeeded(m_pMediaControl->getState(0, &st)) && st == plat::FilterState::Paused;
}

uint16_t CPlaybackGraph::GetProgramCount() {
    // The 0 is what callers get when the source does not know about programmes.
    uint16_t n = 0;
    if (auto* prog = Face<ndxtsfile::INdxTsProgram>(m_pSourceFilter)) prog->GetProgramCount(&n);
    return n;
}

uint16_t CPlaybackGraph::GetProgram() {
    uint16_t n = 0;
    if (auto* prog = Face<ndxtsfile::INdxTsProgram>(m_pSourceFilter)) prog->GetCurrentProgram(&n);
    return n;
}

void CPlaybackGraph::SetProgram(int32_t program) {
    if (auto* prog = Face<ndxtsfile::INdxTsProgram>(m_pSourceFilter)) prog->SelectProgram(uint16_t(program));
}

HResult CPlaybackGraph::GetPositions(int64_t* earliest, int64_t* latest, int64_t* current, int64_t* stop) {
    if (!m_pMediaSeeking) return plat::E_FAIL;
    // Everything starts at 0, so a query that delivers nothing reads as 0 while the call still
    // returns S_OK. Callers pass null for positions they do not need.
    plat::RefTime e = 0, l = 0, c = 0, s = 0;
    m_pMediaSeeking->getAvailable(&e, &l);
    m_pMediaSeeking->getCurrentPosition(&c);
    m_pMediaSeeking->getStopPosition(&s);
    if (earliest) *earliest = e;
    if (latest) *latest = l;
    if (current) *current = c;
    if (stop) *stop = s;
    return plat::S_OK;
}

HResult CPlaybackGraph::SetPosition(int64_t position) {
    if (!m_pMediaSeeking) return plat::E_FAIL;
    plat::RefTime p = position;
    HResult hr = m_pMediaSeeking->setPositions(&p, plat::AM_SEEKING_AbsolutePositioning, nullptr,
                                               plat::AM_SEEKING_NoPositioning);
    // A presenter exists only in renderless mode, where it is asked to draw again after the seek.
    // The result returned is still that of the seek.
    if (auto* presenter = dynamic_cast<CAllocator*>(m_pPresenter.get())) presenter->Redraw(false);
    return hr;
}

HResult CPlaybackGraph::SetRate(double rate) {
    return m_pMediaSeeking ? m_pMediaSeeking->setRate(rate) : plat::E_FAIL;
}

// ---- picture controls ----

HResult CPlaybackGraph::GetProcAmp(int32_t type, int32_t* min, int32_t* max, int32_t* step, int32_t* def,
                                   int32_t* value) {
    // All five outputs are required. They are written only on success, so after a failure the
    // caller's values are untouched.
    if (!min || !max || !step || !def || !value) return plat::E_POINTER;
    auto* reader = Face<plat::PictureControlReader>(m_pVideoRenderer);
    // An overlay mixer in the graph selects the overlay scale with its six controls; without one,
    // only the mixing renderer 9 offers any.
    if (m_pOverlayMixer) {
        if (type < 0 || type > 5) return plat::E_FAIL;
        const COverlayProcAmp& r = kOverlayProcAmp[type];
        int32_t current = 0;
        if (type <= 3) {
            // The balance is converted to the table's units: a brightness of 0.075 becomes 750 and
            // a hue of 0.5 becomes 90 degrees.
            double balance = 0;
            if (!reader || plat::failed(reader->getPictureControl(kVmrProcAmp[type].name, &balance))) return plat::E_FAIL;
            // The surface's scale: brightness, contrast and saturation in 1/10000, hue in degrees.
            current = int32_t(std::lround(type == 2 ? balance * 180 : balance * 10000));
        } else {
            // Types 4 and 5 map to slots 0 and 1 and return what SetProcAmp last stored.
            current = m_aOverlayExtra[type - 4];
        }
        *min = r.min, *max = r.max, *step = r.step, *def = r.def, *value = current;
        return plat::S_OK;
    }
    if (!m_bVMR9 || type < 0 || type > 3 || !reader) return plat::E_FAIL;
    // These values are passed as hundredths of the table's unit: contrast runs from 0 to 200 with
    // a default of 100. A brightness balance of 0.25 divided by 0.01 is 25, reported as 2500.
    const CVmrProcAmp& r = kVmrProcAmp[type];
    double balance = 0;
    if (plat::failed(reader->getPictureControl(r.name, &balance))) return plat::E_FAIL;
    *min = int32_t(r.min * 100), *max = int32_t(r.max * 100), *def = int32_t(r.def * 100);
    *step = int32_t(std::lround(r.step * 100));
    *value = int32_t(balance / r.toBalance * 100);
    return plat::S_OK;
}

HResult CPlaybackGraph::SetProcAmp(int32_t type, int32_t value) {
    auto* renderer = dynamic_cast<plat::VideoRendererFilter*>(m_pVideoRenderer.get());
    if (m_pOverlayMixer) {
        if (type >= 0 && type <= 3 && renderer) {
            const COverlayProcAmp& r = kOverlayProcAmp[type];
            // Limited to the table's range before scaling. Held as a double, so that the division
            // below keeps its fraction: hue 90 gives 0.5.
            const double v = std::clamp(value, r.min, r.max);
            renderer->setPictureControl(kVmrProcAmp[type].name, type == 2 ? v / 180 : v / 10000);
        } else if (type == 4 || type == 5) {
            // Stored as given, without limits and without a call to the renderer.
            m_aOverlayExtra[type - 4] = value;
        }
    } else if (m_bVMR9 && renderer && type >= 0 && type <= 3) {
        const CVmrProcAmp& r = kVmrProcAmp[type];
        // Reverses the conversion in GetProcAmp: a brightness of 2500 becomes 25, passes the
        // limits of -100 to 100, and goes to the renderer as 0.25. The limits apply in the table's
        // unit, so they must come before the factor.
        renderer->setPictureControl(r.name, std::clamp(value / 100.0, r.min, r.max) * r.toBalance);
    }
    return plat::E_FAIL;
}

void CPlaybackGraph::ApplyProcAmp() {
    // The two paths keep separate keys because their scales differ: the default contrast is 10000
    // on the overlay and 100 on the mixing renderer.
    const char* format = m_pOverlayMixer ? "PlayerProcAmp_OVM_%d" : "PlayerProcAmp_VMR_%d";
    for (int32_t type = 0; type <= 9; ++type) {
        int32_t min = 0, max = 0, step = 0, def = 0, value = 0;
        // Types the current renderer does not have are skipped here. That leaves 0 to 5 with an
        // overlay mixer, 0 to 3 with the mixing renderer 9, and none with other renderers.
        if (plat::failed(GetProcAmp(type, &min, &max, &step, &def, &value))) continue;
        // A control without a saved value is set to its default instead of being left at whatever
        // the renderer holds.
        SetProcAmp(type, GetSettingInt("TV", plat::strprintf(format, type).c_str(), def));
    }
}
