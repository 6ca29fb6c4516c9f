// The renderer set-up of the live graph (mixing renderers 7 and 9, the enhanced renderer,
// the overlay mixer), the ffdshow lookup, property pages and the renderer's picture controls.
#include <cmath>

#include "ffdshow.h"
#include "plat/dialog/property_frame.h"
#include "plat/media/capture.h"
#include "plat/media/picture.h"
#include "plat/media/renderers.h"
#include "TVCont.h"
#include "plat/media/proppage.h"

using plat::Filter;
using plat::HResult;
using plat::Pin;
using plat::PinDirection;
using plat::Ref;

namespace {

// Mixing filter preferences: no filtering (renderer 9 only, clearNone 0 skips it), else
// bilinear, else point; a preference the renderer refuses gives way to the next one.
void SetFiltering(plat::VmrMixerControl* mixer, uint32_t clearNone, uint32_t clearBilinear, uint32_t clearPoint) {
    // The preferences are read once, so each attempt starts from the same value, and each clear
    // mask leaves out the bit its own line sets. With masks 0, 0xE0 and 0xD0 and prefs 0x51, the
    // bilinear attempt writes 0x11 and the point attempt 0x21. If the read fails, nothing is
    // written.
    uint32_t prefs = 0;
    if (plat::failed(mixer->getMixingPrefs(&prefs))) return;
    if (clearNone && plat::succeeded(mixer->setMixingPrefs(prefs & ~clearNone))) return;
    if (plat::succeeded(mixer->setMixingPrefs((prefs & ~clearBilinear) | 0x10))) return;
    mixer->setMixingPrefs((prefs & ~clearPoint) | 0x20);
}

// The picture controls in the renderer's and in the overlay surface's own units, and
// their scale onto the video balance.
using CProcAmpRange = plat::ProcAmpUnits;
// Both tables are indexed by the same property number. Entries 0 to 3 of the overlay table pair
// with the four renderer entries, and the picture-control methods rely on that order.
const plat::ProcAmpUnits (&kRendererRanges)[4] = plat::kRendererProcAmpUnits;
const plat::ProcAmpUnits (&kOverlayRanges)[6] = plat::kOverlayColourUnits;

// 16.16 fixed point, rounded to nearest: 1.5 gives 98304 and -0.5 gives -32768. The magnitude of v
// must stay below 32768 to fit the result.
int32_t Fixed16(double v) { return int32_t(std::lround(v * 65536.0)); }

// The integer part of v x 100; v went through the video balance's scale, so a hair's
// breadth of rounding is put back first.
int32_t Hundredths(double v) { return int32_t(v * 100 + (v >= 0 ? 1e-6 : -1e-6)); }

} // namespace

// The mixing renderer's sample format for the stream's interlace flags (bit 1 interlaced,
// bit 2 one field per sample, bit 4 field 1 first).
int32_t InterlaceFlagsToSampleFormat(uint32_t flags) {
    // The numbers above are mask values. Flags 1 gives 4, 5 gives 3, 3 gives 6 and 7 gives 5;
    // without mask 1 the other two are ignored and the result is 2.
    if (!(flags & 1)) return 2;
    if (flags & 2) return (flags & 4) ? 5 : 6;
    return (flags & 4) ? 3 : 4;
}

// The surface's own pixel value for a colour (0x00BBGGRR); -1 reads the first pixel.
int64_t SurfaceColorMatch(const plat::Image* surface, int64_t colour) {
    if (!surface) return 0;
    if (surface->isNull()) return -1;
    // Alpha is masked off, so a pixel read here lies in 0 to 0xFFFFFF and cannot be confused with
    // the -1 returned for an empty image.
    if (colour == -1) return int64_t(surface->argbAt(0, 0) & 0xFFFFFF);
    uint32_t c = uint32_t(colour);
    // Swaps the outer two bytes and keeps the middle one: 0x112233 becomes 0x332211. Whatever lies
    // above the low 24 bits is dropped.
    return int64_t(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
}

// Each interface is looked up separately and tested before use, so a renderer lacking one still
// gets the rest of the set-up. The result is false only for a null filter or a missing mixer
// control.
bool CTVCont::ConfigVMR(Filter* f) {
    if (!f) return false;
    bool ok = true;
    auto* config = Face<plat::VmrFilterConfig>(f);
    auto* deinterlace = Face<plat::VmrDeinterlaceControl>(f);
    auto* mixer = Face<plat::VmrMixerControl>(f);
    auto* windowless = Face<plat::WindowlessControl>(f);
    if (m_bVMR9) {
        if (config) {
            config->setRenderingMode(m_bVMRRenderlessMode ? plat::VMRMode_Renderless : plat::VMRMode_Windowless);
            config->setNumberOfStreams(4);
            uint32_t prefs = 0;
            if (plat::succeeded(config->getRenderingPrefs(&prefs))) config->setRenderingPrefs(prefs & ~0x2u);
        }
        // An exception from the deinterlace calls is swallowed here so that the mixer, window and
        // allocator steps below still run.
        try {
            if (deinterlace) {
                deinterlace->setDeinterlaceMode(0, m_guidVMRDeinterlace);
                // The fallback preference is written only when no particular mode is chosen; the
                // renderer 7 branch writes both every time, preference first.
                if (m_guidVMRDeinterlace.isNull()) deinterlace->setDeinterlacePrefs(uint32_t(m_nVMRDeinterlaceAlter));
            }
        } catch (...) {
        }
        if (mixer) {
            mixer->setOutputRect(0, plat::NormalizedRect{0, 0, 1, 1});
            mixer->setBackgroundColor(m_crBackColor);
            uint32_t prefs = 0;
            // Changes only the low four bits: 0x11 becomes 0x1C. SetFiltering then reads the
            // preferences again, and its masks start at bit 4, so it keeps this choice; its first
            // attempt turns 0x1C into 0x0C.
            if (plat::succeeded(mixer->getMixingPrefs(&prefs))) mixer->setMixingPrefs((prefs & ~0x3u) | 0xCu);
            SetFiltering(mixer, 0xFF0, 0xFE0, 0xFD0);
        } else {
            ok = false;
        }
        // Cleared before the test so that renderless mode, or a filter without the interface, does
        // not leave the control of an earlier renderer in place.
        m_pWindowlessCtrl = nullptr;
        if (!m_bVMRRenderlessMode && windowless) {
            m_pWindowlessCtrl = Ref<plat::Object>(windowless);
            windowless->setVideoClippingWindow(m_hVideoWnd);
            windowless->setBorderColor(m_crBackColor);
            windowless->setAspectRatioMode(plat::VMR_ARMODE_NONE);
        }
        m_pMixerBMP9 = nullptr;
        if (auto* bmp = Face<plat::BitmapMixer>(f)) m_pMixerBMP9 = Ref<plat::Object>(bmp);
        // The allocator is created once and kept; later calls with m_pAllocator set skip this
        // block.
        if (m_bVMRRenderlessMode && !m_pAllocator) {
            TraceStep("CTVCont::ConfigVMR", 0, "Creating Allocator");
            auto* notify = Face<plat::RenderlessControl>(f);
            // Starts as a failure, so the presenter is accepted only if its constructor reports
            // success through the pointer.
            HResult hr = plat::E_FAIL;
            Ref<CAllocator> presenter = plat::makeObject<CAllocator>(&hr, m_hVideoWnd, m_bVMRExclusiveMode && m_bFullScreen);
            // If either condition fails, m_pAllocator stays null, the local reference lets the
            // presenter go, and the next call tries again. Otherwise the members take their
            // references before the presenter is told of the notify interface and the video is
            // sized.
            if (notify && plat::succeeded(hr)) {
                m_pAllocator = Ref<plat::Object>(presenter.get());
                m_pAllocNotify = Ref<plat::Object>(notify);
                presenter->AdviseNotify(notify);
                presenter->presented = false;
                SizeVideo();
            }
        }
        return ok;
    }

    // The mixing renderer 7 has no renderless mode here.
    m_bVMRRenderlessMode = false;
    if (config) {
        config->setRenderingMode(plat::VMRMode_Windowless);
        config->setNumberOfStreams(3);
        uint32_t before = 0;
        const bool read = plat::succeeded(config->getRenderingPrefs(&before));
        // Asks for no preferences at all. If the renderer refuses 0, the former value is written
        // back, but only when it was really read, since before would otherwise be a mere 0.
        if (plat::failed(config->setRenderingPrefs(0)) && read) config->setRenderingPrefs(before);
    }
    if (deinterlace) {
        deinterlace->setDeinterlacePrefs(uint32_t(m_nVMRDeinterlaceAlter));
        deinterlace->setDeinterlaceMode(0, m_guidVMRDeinterlace);
    }
    if (mixer) {
        mixer->setBackgroundColor(m_crBackColor);
        uint32_t prefs = 0;
        // Clears bits 1 to 3 and sets bit 0: 0x1E becomes 0x11. SetFiltering gets 0 as its first
        // mask here, so it goes straight to bilinear, and its masks again leave the low four bits
        // alone.
        if (plat::succeeded(mixer->getMixingPrefs(&prefs))) mixer->setMixingPrefs((prefs & ~0xEu) | 0x1u);
        SetFiltering(mixer, 0, 0xE0, 0xD0);
        m_pWindowlessCtrl = nullptr;
        if (windowless) {
            m_pWindowlessCtrl = Ref<plat::Object>(windowless);
            windowless->setVideoClippingWindow(m_hVideoWnd);
            windowless->setBorderColor(m_crBackColor);
            windowless->setAspectRatioMode(plat::VMR_ARMODE_NONE);
        }
    } else {
        ok = false;
    }
    m_pMixerBMP = nullptr;
    if (auto* bmp = Face<plat::BitmapMixer>(f)) m_pMixerBMP = Ref<plat::Object>(bmp);
    return ok;
}

// Here the windowless control is the one required interface; the filter configuration, mixer and
// bitmap interfaces are optional.
bool CTVCont::ConfigEVP(Filter* f) {
    auto* windowless = Face<plat::WindowlessControl>(f);
    if (!f || !windowless) return false;
    if (auto* config = Face<plat::VmrFilterConfig>(f)) {
        // The enhanced renderer draws into the caller's window: its display control.
        config->setRenderingMode(plat::VMRMode_Windowless);
        config->setNumberOfStreams(2);
    }
    if (auto* mixer = Face<plat::VmrMixerControl>(f)) mixer->setBackgroundColor(m_crBackColor);
    // Besides giving access to the display control, this member being set switches
    // GetRendererProcAmp and SetRendererProcAmp to 16.16 numbers.
    m_pEVPVideo = Ref<plat::Object>(windowless);
    windowless->setVideoClippingWindow(m_hVideoWnd);
    windowless->setAspectRatioMode(plat::VMR_ARMODE_NONE);
    windowless->setBorderColor(m_crBackColor);
    // A bitmap mixer already held is kept, unlike in ConfigVMR, which fetches it anew on each
    // call.
    if (!m_pEVPMixerBMP)
        if (auto* bmp = Face<plat::BitmapMixer>(f)) m_pEVPMixerBMP = Ref<plat::Object>(bmp);
    return true;
}

bool CTVCont::ConfigOverlay(Filter* f) {
    // Set before the null test, so renderless mode is switched off even when there is no filter to
    // configure.
    m_bVMRRenderlessMode = false;
    if (!f) return false;
    // The first input pin with the mixer's pin settings: stretched, keyed on black. (Its
    // input is no video port, so there is no port deinterlacing to choose.)
    auto* settings = Face<plat::MixerPinConfigPins>(f);
    for (const Ref<Pin>& p : f->pins()) {
        if (p->direction() != PinDirection::Input) continue;
        Ref<plat::MixerPinConfig> config = settings ? settings->mixerPinConfig(p.get()) : nullptr;
        // Input pins without these settings are passed over; the loop ends at the first one that
        // has them. Finding none still counts as success.
        if (!config) continue;
        config->setAspectRatioMode(plat::kMixerPinStretched);
        config->setColourKey(0, 0);
        break;
    }
    return true;
}

// The enhanced renderer takes precedence, then the mixing renderer, then the overlay mixer. With
// m_bUseVMR set but a video filter that lacks the configuration interface, control falls through
// to the overlay mixer. The results of the Config methods are not passed on.
void CTVCont::ConfigRenderer() {
    static const char* const kFn = "CTVCont::InitAll";
    if (m_bUseEVP && m_pVideoFilter) {
        TraceStep(kFn, 0, "Config EVP");
        ConfigEVP(m_pVideoFilter.get());
    } else if (m_bUseVMR && Face<plat::VmrFilterConfig>(m_pVideoFilter)) {
        TraceStep(kFn, 0, "Config VMR");
        ConfigVMR(m_pVideoFilter.get());
    } else if (m_pOverlayMixer) {
        TraceStep(kFn, 0, "Config Overlay");
        ConfigOverlay(m_pOverlayMixer.get());
    }
}

void CTVCont::ApplyCaptureTVFormat() {
    if (auto* decoder = Face<plat::AnalogVideoDecoder>(m_pCaptureFilter)) decoder->putTVFormat(m_nCaptureTVFormat);
}

void CTVCont::LoadFFDShow() {
    try {
        // The decoder is looked up under two names; the second is tried only if the first finds
        // nothing.
        m_pFFDShow = EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, "ffdshow MPEG-4 Video Decoder", false, 0);
        if (!m_pFFDShow)
            m_pFFDShow = EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, "ffdshow Video Decoder", false, 0);
        TraceStep("CTVCont::LoadFFDShow", 0, "Checking ffdShow");
        if (!m_pFFDShow) return;
        auto* base = Face<ffdshow::IffdshowBase>(m_pFFDShow);
        // Returning here leaves m_pFFDShow bound; only the reload of its settings is skipped.
        if (!Face<ffdshow::IffdshowDecVideo>(m_pFFDShow) || !base) return;
        // Touching a parameter makes the decoder load its settings; the value is kept.
        int32_t v = 0;
        if (plat::failed(base->getParam(ffdshow::kParam1501, &v))) return;
        base->putParam(ffdshow::kParam1501, 1 - v);
        int32_t back = v;
        // The old value is put back only once the change is seen to have taken: from 0, it writes
        // 1, reads 1 and writes 0. If the read still gives the old value, there is nothing to
        // undo.
        if (plat::succeeded(base->getParam(ffdshow::kParam1501, &back)) && back == 1 - v)
            base->putParam(ffdshow::kParam1501, v);
    } catch (...) {
        m_pFFDShow = nullptr;
    }
}

HResult CTVCont::ShowPropertyPages(plat::WindowHandle owner, Filter* filter, bool stop) {
    // Tested before stopMedia, so a call without a filter does not disturb playback.
    if (!filter) return plat::E_FAIL;
    if (stop && !m_bPlayerMode) stopMedia();
    // A filter offers its settings as a property source of the dialog kit or as the media
    // layer's page objects.
    auto* pages = dynamic_cast<plat::PropertySource*>(filter);
    // An empty property list counts as none and leads to the page objects. The result is held in
    // hr so that the caller gets the dialog's outcome after runMedia.
    const HResult hr = pages && !pages->properties().empty()
                           ? plat::showPropertyFrame(owner, 50, 50, filter->friendlyName(), pages)
                           : plat::showFilterPropertyPages(owner, 50, 50, filter->friendlyName(), Ref<Filter>(filter));
    if (stop && !m_bPlayerMode) runMedia();
    return hr;
}

void CTVCont::DetachOverlayInput() {
    // A saved pin means the input is already detached. Going on would read connectedTo from a
    // disconnected pin and lose the upstream pin that ReconnectOverlay needs.
    if (!m_pOverlayMixer || m_pOverlaySavedIn || m_pOverlaySavedUp) return;
    for (const Ref<Pin>& p : m_pOverlayMixer->pins())
        if (p->direction() == PinDirection::Input) {
            m_pOverlaySavedIn = p;
            break;
        }
    if (!m_pOverlaySavedIn) return;
    // Must be read before the disconnects below, which end the link it reports.
    m_pOverlaySavedUp = m_pOverlaySavedIn->connectedTo();
    plat::FilterGraph* graph = m_bSourceGraph ? m_pSourceGraph.get() : m_pGraph.get();
    if (!graph) return;
    // The two ends of a connection are disconnected separately, and the upstream end only if there
    // was one.
    if (m_pOverlaySavedUp) graph->disconnect(m_pOverlaySavedUp.get());
    graph->disconnect(m_pOverlaySavedIn.get());
}

// Returns 0 when no complete pin pair is saved. A 1 says that a pair was processed; the outcome of
// connectDirect is not part of it.
int32_t CTVCont::ReconnectOverlay() {
    if (!m_pOverlayMixer || !m_pOverlaySavedIn || !m_pOverlaySavedUp) return 0;
    plat::FilterGraph* graph = m_bSourceGraph ? m_pSourceGraph.get() : m_pGraph.get();
    if (graph) graph->connectDirect(m_pOverlaySavedUp.get(), m_pOverlaySavedIn.get());
    // Clearing both pins lets DetachOverlayInput work again, as it refuses to run while either is
    // set.
    m_pOverlaySavedIn = nullptr;
    m_pOverlaySavedUp = nullptr;
    ConfigOverlay(m_pOverlayMixer.get());
    SizeVideo();
    return 1;
}

void CTVCont::RefreshVideoSize(int32_t) { SizeVideo(); }

// ---- picture controls on the renderer ----

HResult CTVCont::GetRendererProcAmp(int32_t prop, int32_t* min, int32_t* max, int32_t* step, int32_t* def,
                                    int32_t* value) {
    if (!min || !max || !step || !def || !value) return plat::E_POINTER;
    // The overlay path applies only with an overlay mixer and neither renderer flag set.
    // SetRendererProcAmp makes the same test, and the two must agree or values would be read and
    // written in different units.
    const bool rendererPath = !m_pOverlayMixer || m_bUseVMR || m_bUseEVP;
    auto* reader = Face<plat::PictureControlReader>(m_pVideoFilter);
    if (rendererPath) {
        if (prop < 0 || prop > 3 || !reader) return plat::E_FAIL;
        const CProcAmpRange& r = kRendererRanges[prop];
        double balance = 0;
        if (plat::failed(reader->getPictureControl(r.name, &balance))) return plat::E_FAIL;
        // Undoes the multiplication in SetRendererProcAmp. With a toBalance of 2, for example, a
        // setting of 0.5 is stored as 1.0 and read back as 0.5.
        const double v = balance / r.toBalance;
        if (m_pEVPVideo) {
            // The enhanced renderer's numbers are 16.16 fixed point.
            *min = Fixed16(r.min), *max = Fixed16(r.max), *step = Fixed16(r.step), *def = Fixed16(r.def);
            *value = Fixed16(v);
        } else {
            *min = Hundredths(r.min), *max = Hundredths(r.max), *step = Hundredths(r.step);
            *def = Hundredths(r.def);
            *value = Hundredths(v);
        }
        return plat::S_OK;
    }
    if (prop < 0 || prop > 5) return plat::E_FAIL;
    const plat::ProcAmpUnits& r = kOverlayRanges[prop];
    // Properties 4 and 5 have no renderer control, so the value last stored is reported. For 0 to
    // 3 it is replaced below by the renderer's live value, rounded to whole overlay units.
    int32_t current = m_aOverlayColor[prop];
    if (prop <= 3) {
        double balance = 0;
        if (!reader || plat::failed(reader->getPictureControl(kRendererRanges[prop].name, &balance))) return plat::E_FAIL;
        current = int32_t(std::lround(balance / r.toBalance));
    }
    *min = int32_t(r.min), *max = int32_t(r.max), *step = int32_t(r.step), *def = int32_t(r.def), *value = current;
    return plat::S_OK;
}

// A property number out of range is ignored with S_OK, whereas GetRendererProcAmp reports E_FAIL
// for it. On the renderer path a missing renderer is tested first and does fail.
HResult CTVCont::SetRendererProcAmp(int32_t prop, int32_t value) {
    const bool rendererPath = !m_pOverlayMixer || m_bUseVMR || m_bUseEVP;
    auto* renderer = dynamic_cast<plat::VideoRendererFilter*>(m_pVideoFilter.get());
    if (rendererPath) {
        if (!renderer) return plat::E_FAIL;
        if (prop < 0 || prop > 3) return plat::S_OK;
        const CProcAmpRange& r = kRendererRanges[prop];
        // Brings the caller's integer back to renderer units: 98304 in 16.16 or 150 in hundredths
        // both mean 1.5. The clamp comes before the scaling because r.min and r.max are in those
        // units.
        const double v = m_pEVPVideo ? double(value) / 65536.0 : double(value) / 100.0;
        renderer->setPictureControl(r.name, std::clamp(v, r.min, r.max) * r.toBalance);
        return plat::S_OK;
    }
    if (prop < 0 || prop > 5) return plat::S_OK;
    // One bit per property records which have been set; property 2 sets 0x4.
    m_nOverlayColorFlags |= 1u << prop;
    // Stored as given, without clamping, and even when there is no renderer; only the value sent
    // to the renderer below is limited to the range.
    m_aOverlayColor[prop] = value;
    const plat::ProcAmpUnits& r = kOverlayRanges[prop];
    if (prop <= 3 && renderer)
        renderer->setPictureControl(kRendererRanges[prop].name, std::clamp(double(value), r.min, r.max) * r.toBalance);
    return plat::S_OK;
}
