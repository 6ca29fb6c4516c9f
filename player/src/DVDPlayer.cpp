// The DVD player window: construction, the profile values of section "Player", the trace
// log and the filter utilities bound to the window (decoder look-up, renderer set-up).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "FilterUtil.h"
#include "Bars.h"
#include "KetDVDPlayerApp.h"
#include "PictureWindows.h"
#include "TitleBar.h"
#include "PlayerWindows.h"
#include "plat/base/text.h"
#include "plat/media/proppage.h"

namespace ketdvd {

namespace {
// Loads and saves the player's settings, finds decoders and prepares the video renderer for this
// window. LoadSettings must run before the renderer is configured, because it settles which flags
// may stand together, and ConfigVMR reads the exclusive flag and the deinterlace GUID from it.
// ConfigOverlayMixer, ConfigVMR and ConfigEVP each serve one kind of renderer; the last two keep
// the interfaces they obtain in members, which the destructor releases in a fixed order. ConfigEVP
// reports its progress through the trace, which writes only when the application has tracing on.
constexpr const char* kSection = "Player";
} // namespace

void RegisterDVDMessages(CDVDPlayer& w);

CDVDPlayer::CDVDPlayer() { RegisterDVDMessages(*this); }

CDVDPlayer::~CDVDPlayer() {
    // The window goes while the object is whole: its teardown needs the members.
    if (exists()) destroy();
    // Comes after destroy(), whose messages still need their handlers.
    clearMessageMap();
    DeletePicturePanels();
    m_Status.reset();
    m_TitleBar.reset();
    m_pBackdropBits.clear();
    m_cbBackdropBits = 0;
    m_aVideoDecDefs.clear();
    m_aAudioDecDefs.clear();
    m_aDeintModes.clear();
    m_aChapters.clear();
    m_aBookmarks.clear();
    // The presenter's allocator is not counted: cleared, never released.
    m_pSurfaceAllocator = nullptr;
    // The remaining counted references go in reverse declaration order.
    m_pVideo = m_pAudio = m_pMixer = m_pDVDNav = nullptr;
    m_pBuilder = nullptr;
    m_pLine21DecFilter = m_pFddShow = m_pAudioDecFilter = m_pVideoDecFilter = nullptr;
    pLine21Dec = nullptr;
    pDvdInfo = nullptr;
    pDvdControl = nullptr;
    pDvdGB = nullptr;
    m_pPresenter = nullptr;
    m_pAllocNotify = nullptr;
    m_pEVPBitmap = nullptr;
    m_pEVPVideo = nullptr;
    m_pMixerBitmap9 = m_pMixerBitmap = nullptr;
    pWC = nullptr;
    pFS = pMP = nullptr;
    pMS = nullptr;
    pBV = nullptr;
    pBA = nullptr;
    pVW = nullptr;
    pME = nullptr;
    pMC = nullptr;
    // The graph is let go last, after the filters and control interfaces that work with it.
    pGB = nullptr;
}

plat::Profile& CDVDPlayer::Profile() const { return App().m_profile; }

// ---- settings ----

void CDVDPlayer::LoadSettings() {
    plat::Profile& p = Profile();
    m_sVideoDecoder = p.getString(kSection, "VideoDecoder", "");
    m_sAudioDecoder = p.getString(kSection, "AudioDecoder", "");
    m_nDecoderIndex = p.getInt(kSection, "DecoderIndex", -1);
    // Falls back to the index just read, so the order matters: a profile with only DecoderIndex 3
    // gives 3 for audio too.
    m_nAudioDecoderIndex = p.getInt(kSection, "AudioDecoderIndex", m_nDecoderIndex);
    m_sAudioFormat = p.getString(kSection, "AudioFormat", "0;6");
    m_nAspectMode = p.getInt(kSection, "FileAspectRatio", -1);
    m_nZoomX = p.getInt(kSection, "FileZoomPresX", 0);
    m_nZoomXLeft = p.getInt(kSection, "FileZoomPresXLeft", 0);
    m_nZoomY = p.getInt(kSection, "FileZoomPresY", 0);
    m_nZoomYTop = p.getInt(kSection, "FileZoomPresYTop", 0);
    m_nCropLeft = p.getInt(kSection, "FileCropPresLeft", 0);
    m_nCropTop = p.getInt(kSection, "FileCropPresTop", 0);
    m_nCropRight = p.getInt(kSection, "FileCropPresRight", 0);
    m_nCropBottom = p.getInt(kSection, "FileCropPresBottom", 0);
    // Only the number 1 turns a switch on; 2 counts as off here and for the other flags.
    m_bUseVMR = p.getInt(kSection, "UseVMR", 1) == 1;
    m_bUseVMR7 = p.getInt(kSection, "UseVMR7", 0) == 1;
    m_bUseEVP = p.getInt(kSection, "UseEVP", 0) == 1;
    m_nInfoTrans = p.getInt(kSection, "InfoTrans", 20);
    m_sFFDPreset = p.getString(kSection, "FFDPreset", "");
    m_bVMR9Exclusive = p.getInt(kSection, "VMR9ExclusiveMode", 0) == 1;
    m_bFullOnly = p.getInt(kSection, "FullOnly", 0) == 1;
    const std::string deint = p.getString(kSection, "VMRDeinterlace", "");
    m_sDeinterlaceName = p.getString(kSection, "VMRDeinterlaceName", "");

    // These three lines depend on their order. UseEVP switches both VMR flags off, which then
    // switches exclusive mode off, while the InfoTrans value survives because UseEVP is set. With
    // UseEVP, UseVMR and exclusive mode all 1 and InfoTrans 20, only UseEVP and the 20 remain.
    // With UseVMR alone, InfoTrans becomes 0.
    if (m_bUseEVP) m_bUseVMR7 = m_bUseVMR = false;
    if (!m_bUseVMR || m_bUseVMR7) m_bVMR9Exclusive = false;
    if (!m_bVMR9Exclusive && !m_bUseEVP) m_nInfoTrans = 0;  // on-screen bitmaps are opaque
    if (deint.empty()) {
        m_guidDeinterlace = plat::Guid();
    } else {
        // A text the parser cannot read gives the null GUID.
        m_guidDeinterlace = plat::Guid::parse(deint).value_or(plat::Guid());
    }
}

void CDVDPlayer::SaveSettings() {
    plat::Profile& p = Profile();
    p.writeString(kSection, "VideoDecoder", m_sVideoDecoder);
    p.writeString(kSection, "AudioDecoder", m_sAudioDecoder);
    p.writeInt(kSection, "DecoderIndex", m_nDecoderIndex);
    p.writeInt(kSection, "AudioDecoderIndex", m_nAudioDecoderIndex);
    p.writeInt(kSection, "FileAspectRatio", m_nAspectMode);
    p.writeInt(kSection, "FileZoomPresX", m_nZoomX);
    p.writeInt(kSection, "FileZoomPresXLeft", m_nZoomXLeft);
    p.writeInt(kSection, "FileZoomPresY", m_nZoomY);
    p.writeInt(kSection, "FileZoomPresYTop", m_nZoomYTop);
    p.writeInt(kSection, "FileCropPresLeft", m_nCropLeft);
    p.writeInt(kSection, "FileCropPresTop", m_nCropTop);
    p.writeInt(kSection, "FileCropPresRight", m_nCropRight);
    p.writeInt(kSection, "FileCropPresBottom", m_nCropBottom);
    // Saved as LoadSettings adjusted them: with UseEVP on, both VMR flags are written as 0.
    p.writeInt(kSection, "UseVMR", m_bUseVMR ? 1 : 0);
    p.writeInt(kSection, "UseVMR7", m_bUseVMR7 ? 1 : 0);
    p.writeString(kSection, "FFDPreset", m_sFFDPreset);
    // A null GUID is saved as empty text, which LoadSettings reads back as null.
    p.writeString(kSection, "VMRDeinterlace", m_guidDeinterlace.isNull() ? std::string() : m_guidDeinterlace.toString());
    p.writeString(kSection, "VMRDeinterlaceName", m_sDeinterlaceName);
}

// ---- trace ----

void CDVDPlayer::TraceLog(const char* format, ...) {
    // Leaves before any formatting, so calls cost little while tracing is off.
    if (!App().m_bTrace) return;
    char line[1024];
    va_list ap;
    va_start(ap, format);
    // Text beyond 1023 characters is cut off; the last byte holds the closing zero.
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    App().Trace(line);  // one lock serialises every writer of the file
}

void CDVDPlayer::Trace(const std::string& method, const std::string& text) {
    // Drops the class part: "CDVDPlayer::ConfigEVP" is logged as "ConfigEVP". The texts go in as
    // arguments, so a percent sign in them is printed and not taken as a format.
    const size_t sep = method.find("::");
    const std::string name = sep == std::string::npos ? method : method.substr(sep + 2);
    TraceLog("%s : %s", name.c_str(), text.c_str());
}

// ---- filters bound to the window ----

plat::HResult CDVDPlayer::ShowFilterProperties(const plat::Ref<plat::Filter>& filter) {
    if (!filter) return plat::E_FAIL;
    const std::string caption = filter->name().empty() ? filter->friendlyName() : filter->name();
    // Remembered so that a property page opened from another dialog leaves the flag set.
    const bool wasOpen = m_bModalOpen;
    m_bModalOpen = true;
    const plat::HResult hr = plat::showFilterPropertyPages(handle(), 50, 50, caption, filter);
    m_bModalOpen = wasOpen;
    // Success codes other than S_OK are flattened to S_OK; failures pass through.
    return hr < 0 ? hr : plat::S_OK;
}

CDefVideoType* CDVDPlayer::FindDecoderDef(const std::string& name) const {
    // Case does not matter in the name. The list keeps ownership, so the pointer must not outlive
    // m_aVideoDecDefs.
    for (const auto& d : m_aVideoDecDefs)
        if (strcasecmp(d->name.c_str(), name.c_str()) == 0) return d.get();
    return nullptr;
}

plat::Ref<plat::Filter> CDVDPlayer::FindDecoder(const std::string& kind, const std::string& friendly) const {
    // A decoder asked for by name comes first. If it is not installed, the filters listed for the
    // kind are tried in their order, and null means that none was found.
    if (!friendly.empty()) {
        if (auto f = FindFilterInCategory(plat::CLSID_LegacyAmFilterCategory, friendly.c_str())) return f;
    }
    if (const CDefVideoType* def = FindDecoderDef(kind)) {
        for (const std::string& name : def->filters)
            if (auto f = FindFilterInCategory(plat::CLSID_LegacyAmFilterCategory, name.c_str())) return f;
    }
    return nullptr;
}

bool CDVDPlayer::ConfigOverlayMixer(const plat::Ref<plat::Filter>& mixer) {
    if (!mixer) return false;
    auto pins = plat::queryInterface<plat::MixerPinConfigPins>(mixer);
    for (const plat::Ref<plat::Pin>& p : mixer->pins()) {
        if (p->direction() != plat::PinDirection::Input) continue;
        plat::Ref<plat::MixerPinConfig> cfg = pins ? pins->mixerPinConfig(p.get()) : nullptr;
        if (!cfg) continue;
        // Stretched mode makes the mixer fill the rectangle it is given, without its own aspect
        // correction. Only the first input pin with a configuration is set, and a mixer without
        // one still counts as success.
        cfg->setAspectRatioMode(plat::kMixerPinStretched);
        // The media layer's mixer deinterlaces by bob itself: there is no mode to set.
        break;
    }
    return true;
}

bool CDVDPlayer::ConfigVMR(const plat::Ref<plat::Filter>& renderer, bool vmr9) {
    if (!renderer) return false;
    bool ok = true;
    // Exclusive mode draws through our own presenter; otherwise the renderer draws into the window
    // itself. That choice steers the rest of this method.
    const bool renderless = vmr9 && m_bVMR9Exclusive;
    if (auto cfg = plat::queryInterface<plat::VmrFilterConfig>(renderer)) {
        // The mode and the stream count come first: in DirectShow they have to be set before the
        // renderer's pins are connected, and asking for more than one stream is what brings in the
        // mixer used below.
        cfg->setRenderingMode(renderless ? plat::VMRMode_Renderless : plat::VMRMode_Windowless);
        cfg->setNumberOfStreams(2);
        if (!renderless) cfg->setRenderingPrefs(0);
    }
    if (auto deint = plat::queryInterface<plat::VmrDeinterlaceControl>(renderer)) {
        deint->setDeinterlacePrefs(2);  // bob
        deint->setDeinterlaceMode(0, m_guidDeinterlace);
    }
    if (!renderless) {
        auto mix = plat::queryInterface<plat::VmrMixerControl>(renderer);
        if (!mix) {
            // A missing mixer makes the result false, but the set-up goes on so the window still
            // gets its video.
            ok = false;
        } else {
            mix->setOutputRect(0, plat::NormalizedRect{0, 0, 1, 1});
            mix->setBackgroundColor(0);
            if (vmr9) {
                uint32_t prefs = 0;
                mix->getMixingPrefs(&prefs);
                // Changes four bits and keeps the rest: 0x12 loses 0x2 to become 0x10, and then
                // gains 0x5 to become 0x15.
                prefs &= ~(0x2u | 0x8u);  // no decimated output, no non-square mixing
                prefs |= 0x1u | 0x4u;     // no decimation, aspect adjusted in X or Y
                mix->setMixingPrefs(prefs);
            } else {
                uint32_t prefs = 0;
                mix->getMixingPrefs(&prefs);
            }
        }
    }
    // Cleared first, so that in renderless mode no interface of an earlier renderer stays behind.
    pWC = nullptr;
    if (!renderless) {
        pWC = plat::queryInterface<plat::WindowlessControl>(renderer);
        if (pWC) {
            pWC->setVideoClippingWindow(handle());
            // The renderer adds no borders of its own; the shape of the picture is left to the
            // rectangles the player sets.
            pWC->setAspectRatioMode(plat::VMR_ARMODE_NONE);
        }
    }
    plat::Ref<plat::BitmapMixer>& bitmap = vmr9 ? m_pMixerBitmap9 : m_pMixerBitmap;
    if (!bitmap) bitmap = plat::queryInterface<plat::BitmapMixer>(renderer);
    if (renderless) {
        // The presenter is handed over by the start sequence; the notify face is kept here.
        m_pAllocNotify = plat::queryInterface<plat::RenderlessControl>(renderer);
        if (m_pAllocNotify && m_pPresenter) {
            // A plain pointer that holds no reference, so it is good only as long as m_pPresenter
            // keeps the object.
            m_pSurfaceAllocator = m_pPresenter.get();
            m_pAllocNotify->setPresenter(m_pPresenter);
        }
    }
    return ok;
}

bool CDVDPlayer::ConfigEVP(const plat::Ref<plat::Filter>& renderer) {
    static const char* const kMethod = "CDVDPlayer::ConfigEVP";
    auto service = renderer ? plat::queryInterface<plat::EvrDisplayControl>(renderer) : nullptr;
    // Without the display control the method stops before it has changed any member.
    if (!service) {
        Trace(kMethod, "No Service!");
        return false;
    }
    Trace(kMethod, "In Service!");
    if (auto cfg = plat::queryInterface<plat::VmrFilterConfig>(renderer)) {
        // The display control places the picture in our window (the media layer's renderer
        // answers it in windowless mode only).
        cfg->setRenderingMode(plat::VMRMode_Windowless);
        Trace(kMethod, "SetNumberOfStreams");
        cfg->setNumberOfStreams(2);
    }
    if (auto mix = plat::queryInterface<plat::VmrMixerControl>(renderer)) {
        mix->setOutputRect(0, plat::NormalizedRect{0, 0, 1, 1});
        mix->setBackgroundColor(0);
    }
    // PictureTarget also looks at this member: its store flag is true only while the pointer is
    // set.
    m_pEVPVideo = service;
    // Used here and then dropped; unlike ConfigVMR, this method leaves pWC alone.
    if (auto wc = plat::queryInterface<plat::WindowlessControl>(renderer)) {
        wc->setVideoClippingWindow(handle());
        wc->setAspectRatioMode(plat::VMR_ARMODE_NONE);
    }
    if (!m_pEVPBitmap) m_pEVPBitmap = plat::queryInterface<plat::BitmapMixer>(renderer);
    return true;
}

} // namespace ketdvd
