// Playing one file, stream or address: the codec choice for the name, the graph with its
// video renderer, the source and decoder chain of the file's kind, the generic rendering
// when no chain was built, the failure messages and the start.
#include <strings.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "FilePlayer.h"
#include "FilterUtil.h"
#include "KetDVDPlayerApp.h"
#include "MediaProbe.h"
#include "ffdshow.h"
#include "ndxtsfile.h"
#include "plat/base/text.h"
#include "plat/media/source.h"
#include "plat/media/streambuffer.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "video/Presenter.h"

namespace ketdvd {

namespace {

const char* const kPlayFile = "CFilePlayer::PlayFile";

// The cast to unsigned char comes first because toupper takes an int and has no defined result for
// a negative char, which is what a non-ASCII byte is where char is signed. Lower does the same.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
// A text of blanks alone returns here as empty. Past this check the last non-blank character is
// sure to exist, so the length worked out from it is valid.
std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The data decompressor category, where a hardware decoder may be listed instead.
const plat::Guid kDataDecompressorCategory = *plat::Guid::parse("{2721AE20-7E70-11D0-A5D6-28DB04C10000}");

// The hosted controls' child window id.
constexpr int kHostedControlId = 0xE900;

// Results of the generic rendering that count as success.
bool RenderedWell(plat::HResult hr) {
    // The code is compared as unsigned so that the hexadecimal labels match. Success is this list
    // and not the sign of the result: S_FALSE (1), for example, is not negative and still returns
    // false.
    switch (static_cast<uint32_t>(hr)) {
    case 0x00000000:  // S_OK
    case 0x00040258:  // VFW_S_AUDIO_NOT_RENDERED
    case 0x0004022D:  // VFW_S_DUPLICATE_NAME
    case 0x00040229:  // VFW_S_MEDIA_TYPE_IGNORED
    case 0x00040242:  // VFW_S_PARTIAL_RENDER
    case 0x00040257:  // VFW_S_VIDEO_NOT_RENDERED
        return true;
    default: return false;
    }
}

// Every output pin of a filter, in pin order.
std::vector<plat::Ref<plat::Pin>> Outputs(plat::Filter* f) {
    // The caller gets a list of its own, so it can go on through the pins while rendering one of
    // them changes the filter's connections. A null filter gives an empty list.
    std::vector<plat::Ref<plat::Pin>> v;
    if (f)
        for (const plat::Ref<plat::Pin>& p : f->pins())
            if (p->direction() == plat::PinDirection::Output) v.push_back(p);
    return v;
}
// Takes the first pin of the direction whether or not it is connected. The result is null for a
// null filter and for one without such a pin, so callers test it before connecting.
plat::Ref<plat::Pin> FirstPinOf(plat::Filter* f, plat::PinDirection dir) {
    if (f)
        for (const plat::Ref<plat::Pin>& p : f->pins())
            if (p->direction() == dir) return p;
    return nullptr;
}

} // namespace

// ---- the codec choice ----

CPlayChoice CFilePlayer::ChooseCodecs(const std::string& name) {
    CPlayChoice c;
    const std::string upper = Upper(name);
    const size_t dot = upper.rfind('.');
    // The extension is what follows the last dot, in lower case: "D:\SHOW.TS" gives "ts". A name
    // without a dot, or ending in one, gives an empty text, and the extension lists are then
    // skipped.
    const std::string ext = dot == std::string::npos ? std::string() : Lower(upper.substr(dot + 1));

    // A specific file, then an extension list, then the file's kind.
    const CSelCodecInfo* entry = nullptr;
    const std::string trimmed = Trim(upper);
    // An entry for one specific file must equal the whole name, with outer blanks and letter case
    // ignored. The first match ends the search and outranks the extension and kind entries,
    // because both later look-ups run only while entry is null.
    for (const auto& r : m_SelCodecs)
        if (r->m_nType == CSelCodecInfo::typeSpecific && strcasecmp(Trim(r->m_sName).c_str(), trimmed.c_str()) == 0) {
            entry = r.get();
            break;
        }
    if (!entry && !ext.empty())
        for (const auto& r : m_SelCodecs) {
            if (r->m_nType != CSelCodecInfo::typeExtensions) continue;
            const std::vector<std::string> pieces = plat::split(Lower(r->m_sName), ';');
            for (const std::string& piece : pieces) {
                // An empty piece ends the reading of this entry's list, so an extension standing
                // behind it is not matched. The search then goes on with the next entry.
                if (piece.empty()) break;
                if (strcasecmp(piece.c_str(), ext.c_str()) == 0) {
                    entry = r.get();
                    break;
                }
            }
            if (entry) break;
        }
    int32_t kind = 1;
    std::string code = "FAVI";
    // A name that tells no kind is probed by its content. Both values are set back first because
    // the failed call had pointers to them. The probe gets the name in its original letter case,
    // while the other tests use the upper-case copy.
    if (!GetFileType(upper, &kind, &code)) {
        kind = 1;
        code = "FAVI";
        std::string probed;
        if (ndx::player::GetMediaFileType(name, &probed)) {
            code = probed;
            // Looks the probed code up among the keys 0 to 13. If none equals it, kind stays 1
            // while code keeps the probed value, so the codec entry can still be found by that
            // code.
            for (int32_t k = 0; k < 14; ++k)
                if (FileTypeKey(k) == probed) kind = k;
        }
    }
    c.fileType = kind;
    // The kind's entry is the last resort. If this finds nothing either, entry stays null and the
    // choice carries just the file type and, further down, the stream values; PlayFile reads
    // c.entry to tell the two cases apart.
    if (!entry) entry = FindSelCodec(code);
    if (entry) {
        c.entry = true;
        // The streams are examined only when the entry leaves at least one of the four decoder or
        // post-filter names open. With all four given, videoCode and audioCode keep their initial
        // values, and those are what the decoder searches in PlayFile receive.
        const bool probe = entry->m_sVideoDec.empty() || entry->m_sVideoPro.empty() || entry->m_sAudioDec.empty() ||
                           entry->m_sAudioPro.empty();
        const CSelCodecInfo* v = nullptr;
        const CSelCodecInfo* a = nullptr;
        if (probe) {
            GetStreamCodecs(name, kind, &c.videoCode, &c.audioCode, nullptr);
            // The video code is turned into its key before the look-up, and the key is also what
            // callers see in videoCode. The audio code is looked up as it was read.
            c.videoCode = VideoTypeKey(c.videoCode);
            v = c.videoCode.empty() ? nullptr : FindSelCodec(c.videoCode);
            a = c.audioCode.empty() ? nullptr : FindSelCodec(c.audioCode);
        }
        c.reader = entry->m_sReader;
        c.demuxer = entry->m_sDemuxer;
        c.audio = entry->m_sAudio;
        // Each of the four names is settled by itself: the file entry's name first, then the one
        // from the stream type's entry, then empty. If the file entry names video decoder A and no
        // audio decoder, and the audio type's entry names B, the choice is A with B.
        c.videoDec = !entry->m_sVideoDec.empty() ? entry->m_sVideoDec : v ? v->m_sVideoDec : std::string();
        c.videoPro = !entry->m_sVideoPro.empty() ? entry->m_sVideoPro : v ? v->m_sVideoPro : std::string();
        c.audioDec = !entry->m_sAudioDec.empty() ? entry->m_sAudioDec : a ? a->m_sAudioDec : std::string();
        c.audioPro = !entry->m_sAudioPro.empty() ? entry->m_sAudioPro : a ? a->m_sAudioPro : std::string();
        c.renderer = entry->m_nVideoType;
        c.useFFDShow = entry->m_nUseFFDShow != 0;
        c.ffdPreset = entry->m_sFFDPreset;
        c.deintName = entry->m_sVMRDeintName;
        c.deintGuid = entry->m_sVMRDeintGuid;
        c.deintPrefs = entry->m_nVMRDeintAlt;
        c.videoTrans = entry->m_nVideoTrans;
    }
    for (const char* s : {"MMS:", "MMSH:", "MMST:", "MMSU:", "HTTP://", "RTSP://", "PNM://", ".SMIL"})
        if (Has(upper, s)) {
            c.stream = true;
            c.renderer = 0;
            break;
        }
    return c;
}

// The loop runs over the addresses of the two panel members, so that it can set the members
// themselves to null. A panel whose window is already gone is just forgotten. The window is
// destroyed here, but the panel object is not deleted.
void CFilePlayer::CloseDialogs() {
    DeletePicturePanels();
    for (plat::Window** panel : {&m_pOSDMenu, &m_pDialog}) {
        if (!*panel) continue;
        if ((*panel)->exists()) (*panel)->destroy();
        *panel = nullptr;
    }
}

plat::Ref<plat::Filter> CFilePlayer::SelectCatalogDecoder(DecoderTable table, int32_t chosen) {
    plat::Ref<plat::Filter> f;
    // chosen is this method's own copy, so what the search writes back through the pointer does
    // not reach the caller's setting. The returned row matters only when no filter came with it:
    // that row's filter is then bound by name, and a negative row leaves the result null.
    const int32_t first = FindMPEG2Decoder(table, &chosen, &f);
    if (!f && first >= 0)
        f = EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, DecoderRows(table)[first].filterName, nullptr,
                                   false, 0);
    return f;
}

// ---- the renderers' set-up ----

bool CFilePlayer::ConfigVMR(const plat::Ref<plat::Filter>& renderer) {
    if (!renderer) return false;
    bool ok = true;
    // Kind 1 is the older mixing renderer, and the other kinds that get here are treated as VMR-9.
    // Kinds 2 and 3 are renderless: the pictures go through this program's own presenter, where
    // the rest draw straight into this window.
    const bool vmr9 = m_nRendererType != 1;
    const bool renderless = m_nRendererType == 2 || m_nRendererType == 3;
    if (auto cfg = plat::queryInterface<plat::VmrFilterConfig>(renderer)) {
        // Mode and stream count have to be set while the renderer is unconnected, which is why
        // PlayFile configures it right after adding it and before a chain is built. On VMR-7 the
        // stream count also loads the mixer, which the mixer calls below need.
        cfg->setRenderingMode(renderless ? plat::VMRMode_Renderless : plat::VMRMode_Windowless);
        cfg->setNumberOfStreams(4);
        if (!vmr9) cfg->setRenderingPrefs(0);
    }
    if (auto deint = plat::queryInterface<plat::VmrDeinterlaceControl>(renderer)) {
        deint->setDeinterlacePrefs(static_cast<uint32_t>(m_nDeinterlacePrefs));
        deint->setDeinterlaceMode(0, m_guidDeinterlace);
    }
    auto mix = plat::queryInterface<plat::VmrMixerControl>(renderer);
    if (!mix) {
        // Without a mixer control the method reports failure and the windowless control is not
        // fetched either. The renderless set-up further down does not look at ok and still takes
        // place.
        ok = false;
    } else {
        mix->setOutputRect(0, plat::NormalizedRect{0, 0, 1, 1});
        mix->setBackgroundColor(0);
        uint32_t prefs = 0;
        if (vmr9 && mix->getMixingPrefs(&prefs) >= 0) {
            // Clears bits 1 and 3 and sets bits 0 and 2, so 0x12 becomes 0x15. The filtering
            // attempts below each start from this value and not from the one just refused: with
            // 0x15 they try 0x105, then 0x15, then 0x25.
            prefs = (prefs & ~0xAu) | 0x5u;
            mix->setMixingPrefs(prefs);
            // Gaussian quad filtering, else bilinear, else point filtering.
            if (mix->setMixingPrefs((prefs & ~0xEF0u) | 0x100u) < 0 &&
                mix->setMixingPrefs((prefs & ~0xFE0u) | 0x10u) < 0)
                mix->setMixingPrefs((prefs & ~0xFD0u) | 0x20u);
        }
    }
    // Cleared first so that a renderless or failed set-up leaves no control that belongs to an
    // earlier renderer.
    m_pFileWindowlessCtrl = nullptr;
    if (!renderless && ok) {
        m_pFileWindowlessCtrl = plat::queryInterface<plat::WindowlessControl>(renderer);
        if (m_pFileWindowlessCtrl) {
            m_pFileWindowlessCtrl->setVideoClippingWindow(static_cast<int32_t>(handle()));
            m_pFileWindowlessCtrl->setBorderColor(0);
            // With no aspect handling in the renderer the picture fills whatever rectangle it is
            // given, so the shape on the screen is decided by this window's own rectangle.
            m_pFileWindowlessCtrl->setAspectRatioMode(plat::VMR_ARMODE_NONE);
        }
    }
    // A presenter is made only when none exists; one that is still there is attached to the new
    // renderer in the branch below. The link has to go both ways: the renderer is told its
    // presenter, and the presenter gets the renderer's notify interface.
    if (renderless && !m_pPresenter) {
        m_pAllocNotify = plat::queryInterface<plat::RenderlessControl>(renderer);
        plat::HResult made = plat::E_FAIL;
        auto presenter = plat::makeObject<CAllocator>(&made, handle(), false);
        if (made >= 0) {
            // The three members name the same object through different interfaces. They are set
            // only after its construction reported success, so a failed device leaves m_pPresenter
            // null and the next call tries again.
            m_pPresenter = presenter;
            m_pAllocator = presenter.get();
            m_pSurfaceAllocator = presenter.get();
            if (m_pAllocNotify) {
                m_pAllocNotify->setPresenter(m_pPresenter);
                m_pAllocator->AdviseNotify(m_pAllocNotify.get());
            }
        }
    } else if (renderless && m_pAllocNotify == nullptr) {
        m_pAllocNotify = plat::queryInterface<plat::RenderlessControl>(renderer);
        if (m_pAllocNotify) {
            m_pAllocNotify->setPresenter(m_pPresenter);
            if (m_pAllocator) m_pAllocator->AdviseNotify(m_pAllocNotify.get());
        }
    }
    return ok;
}

bool CFilePlayer::ConfigEVP(const plat::Ref<plat::Filter>& renderer) {
    auto display = renderer ? plat::queryInterface<plat::EvrDisplayControl>(renderer) : nullptr;
    // Without the display control nothing has been changed yet, so the method can simply report
    // failure. The interfaces asked for below are optional, and a missing one does not alter the
    // result.
    if (!display) return false;
    if (auto cfg = plat::queryInterface<plat::VmrFilterConfig>(renderer)) {
        cfg->setRenderingMode(plat::VMRMode_Windowless);
        cfg->setNumberOfStreams(2);
    }
    if (auto mix = plat::queryInterface<plat::VmrMixerControl>(renderer)) {
        mix->setOutputRect(0, plat::NormalizedRect{0, 0, 1, 1});
        mix->setBackgroundColor(0);
    }
    m_pEVPVideo = display;
    if (auto wc = plat::queryInterface<plat::WindowlessControl>(renderer)) {
        wc->setVideoClippingWindow(static_cast<int32_t>(handle()));
        wc->setAspectRatioMode(plat::VMR_ARMODE_NONE);
    }
    return true;
}

bool CFilePlayer::ConfigOverlayMixer(const plat::Ref<plat::Filter>& mixer) {
    if (!mixer) return false;
    auto pins = plat::queryInterface<plat::MixerPinConfigPins>(mixer);
    for (const plat::Ref<plat::Pin>& p : mixer->pins()) {
        // Output pins are passed over. The first input pin that offers a configuration is set to
        // stretch and the loop ends, leaving the other inputs as they are. The result is true even
        // if no pin offered one; it is false only for a missing mixer.
        if (p->direction() == plat::PinDirection::Output) continue;
        plat::Ref<plat::MixerPinConfig> config = pins ? pins->mixerPinConfig(p.get()) : nullptr;
        if (!config) continue;
        config->setAspectRatioMode(plat::kMixerPinStretched);
        break;
    }
    return true;
}

// Tells which filter the picture values apply to for the current renderer kind, and whether a
// change may be stored. Kind 1 also ends in the default branch, so its target has neither kind nor
// filter filled in here.
CPlayerWindow::CPictureTarget CFilePlayer::PictureTarget() const {
    CPictureTarget t;
    switch (m_nRendererType) {
    case 0:
    case 2:
    case 3:
        t.kind = CPictureTarget::VMR9;
        t.filter = m_pFileVideoFilter;
        // The renderless kinds keep a change for the file without storing it.
        t.store = m_nRendererType == 0;
        break;
    case 4:
        t.kind = CPictureTarget::Overlay;
        t.filter = m_pOverlayMixer;
        break;
    case 5:
        t.kind = CPictureTarget::EVR;
        t.filter = m_pFileVideoFilter;
        // Storing depends on the display control that ConfigEVP keeps. PlayFile sets that member
        // to null when it drops an unconnected renderer, and the target then stops storing.
        t.store = m_pEVPVideo != nullptr;
        break;
    default: break;  // the mixing renderer 7 has no picture values
    }
    return t;
}

// ---- playing one name ----

void CFilePlayer::PlayFile(const std::string& nameIn, int64_t start) {
    Record("PlayFile(" + nameIn + "," + std::to_string(start) + ")");
    Trace(kPlayFile, "here1");
    std::string name = nameIn;

    // Reset.
    m_bNetStream = false;
    m_bPaused = false;
    m_bIdleLogo = false;
    // 0 means not yet ready. The hosted controls set 1 themselves, a failed rendering sets 2, and
    // the end of this method chooses between the ready timer and the stream animation by this
    // value.
    m_nReadyState = 0;
    m_sPlayingFile = name;
    m_sTitle.clear();
    if (m_bPlaying && m_pFileMediaControl) m_pFileMediaControl->stop();
    // m_nCurrent can be negative or lie past the list, so both bounds are checked, in signed
    // arithmetic, before it is used as an index. Marks are read only when the file has none in
    // memory.
    if (m_nCurrent >= 0 && m_nCurrent < int32_t(m_aFiles.size()) && m_aFiles[size_t(m_nCurrent)].marks.empty())
        LoadMarks(m_nCurrent);
    // True while the shortcut, the media data and the window clean-up are dealt with. It goes back
    // to false before the old graph is taken down, and is set again shortly before the new one
    // runs.
    m_bPlaying = true;

    // Shortcuts.
    std::string upper = Upper(name);
    // The length of at least five asks for one character in front of ".LNK". A shortcut that
    // cannot be resolved, or has no target, goes on under its own name like an ordinary file.
    if (upper.size() >= 5 && upper.compare(upper.size() - 4, 4, ".LNK") == 0) {
        std::string target, description;
        if (ResolveShortcut(handle(), name, &target, &description) >= 0 && !target.empty()) {
            if (!description.empty()) {
                m_sTitle = description;
            } else {
                // Without a description the title is the shortcut's own file name, not the
                // target's: "D:\Films\Part.One.lnk" loses its folder and then the text from the
                // last dot, which leaves "Part.One".
                std::string base = name.substr(name.find_last_of("\\/") == std::string::npos ? 0
                                                                                             : name.find_last_of("\\/") + 1);
                const size_t dot = base.rfind('.');
                if (dot != std::string::npos) base.resize(dot);
                m_sTitle = base;
            }
            name = target;
            m_sPlayingFile = target;
            // The later tests for addresses read this copy, so it has to follow the name to the
            // target.
            upper = Upper(name);
        }
    }
    m_sPlayingPath = name;

    m_bGeometryChanged = false;
    m_MediaInfo.Reset();
    ReadMediaInfo(m_sPlayingPath, m_MediaInfo);
    m_nProgramNumber = m_MediaInfo.programNumber;

    // Window clean-up.
    CloseDialogs();
    // Among these are 200, 1234 and 2665, which this method starts itself. One left running from
    // the previous item would otherwise fire while the new one is being opened.
    for (uintptr_t id : {1233, 1234, 2665, 2045, 600, 200, 250, 123, 550, 551, 500}) killTimer(id);
    m_bPlaying = false;

    // The codec entry.
    const CPlayChoice choice = ChooseCodecs(name);
    m_nFileType = choice.fileType;
    if (choice.stream) m_bNetStream = true;

    // The previous graph goes.
    if ((m_nRendererType == 2 || m_nRendererType == 3) && m_pAllocator) {
        // m_nRendererType still holds the previous item's kind here, because the new one is
        // assigned further down. The presenter leaves exclusive mode and its device is reset while
        // the old graph still exists, before RemoveFilters takes the filters away.
        m_pAllocator->SwitchMode(false);
        if (m_pAllocator->IsExclusive()) m_pAllocator->ResetDevice(false, true);
        m_settle(100);
    }
    RemoveFilters(false);
    invalidate();
    update();
    App().m_bitmaps.Clear();  // the on-screen pictures of the previous item go with it
    m_bInfoShown = false;

    // The new graph.
    m_pFileGraph = plat::FilterGraph::create();
    m_pFileBuilder = plat::CaptureGraphBuilder::create();
    if (m_pFileBuilder) m_pFileBuilder->setFiltergraph(m_pFileGraph);

    // Renderer kind and deinterlacing.
    m_nRendererType = choice.renderer;
    // Without overlay support kind 4 becomes 0, which the switch below serves with VMR-9. This
    // must come before the transition is chosen, since that depends on the final kind.
    if (m_nRendererType == 4 && !App().HasOverlay()) m_nRendererType = 0;
    if (m_nRendererType != 2 && m_nRendererType != 3 && m_nRendererType != 5) m_nVideoTrans = 0;
    else m_nVideoTrans = choice.videoTrans;
    m_sDeinterlaceName = choice.deintName;
    // Three cases: no codec entry gives -1, an entry with 0 gives 2, and another value is taken as
    // it is, so 4 stays 4.
    m_nDeinterlacePrefs = !choice.entry ? -1 : choice.deintPrefs == 0 ? 2 : choice.deintPrefs;
    // A missing or unreadable identifier becomes the null one. The deinterlacing step near the end
    // relies on that: it reconnects the renderer only for a mode that is not null.
    m_guidDeinterlace = choice.deintGuid.empty() ? plat::Guid() : plat::Guid::parse(choice.deintGuid).value_or(plat::Guid());

    // The TV-out hardware decoder.
    int32_t tvOutPin = -1;
    if (m_bUseTVOut) {
        static const char* const kHardwareDecoder = "Hauppauge WinTV PVR PCI II Decoder";
        m_pFileVideoDec2Filter =
            EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, kHardwareDecoder, nullptr, false, 0);
        if (!m_pFileVideoDec2Filter)
            m_pFileVideoDec2Filter = EnumerateAndBindFilter(kDataDecompressorCategory, kHardwareDecoder, nullptr, false, 0);
        int32_t index = -1;
        // The decoder is used only if its "Video/Muxed" pin accepts MPEG-2 program or video data.
        // tvOutPin then stops being -1, which lets the TV-out chain be tried further down, and the
        // renderer becomes kind 4 whatever the entry asked for.
        if (plat::Ref<plat::Pin> pin = FindPinByName(m_pFileVideoDec2Filter.get(), "Video/Muxed", &index)) {
            for (const plat::MediaType& mt : pin->mediaTypes())
                if (mt.subType == plat::MEDIASUBTYPE_MPEG2_PROGRAM || mt.subType == plat::MEDIASUBTYPE_MPEG2_VIDEO) {
                    tvOutPin = index;
                    m_nRendererType = 4;
                    break;
                }
        }
    }

    // The video renderer.
    Trace(kPlayFile, "here3");
    auto create = [&](const plat::Guid& clsid) {
        plat::Ref<plat::Filter> f;
        return plat::createFilter(clsid, &f) >= 0 ? f : nullptr;
    };
    auto legacy = [&](const char* n, bool exact, int32_t which) {
        return EnumerateAndBindFilter(plat::CLSID_LegacyAmFilterCategory, n, nullptr, exact, which);
    };
    switch (m_nRendererType) {
    case 5:
        m_pFileVideoFilter = create(plat::CLSID_EnhancedVideoRenderer);
        Trace(kPlayFile, "here4");
        break;
    case 4:
        // The request with 1 goes first, and the one with 0 is made only if that found no
        // renderer.
        m_pFileVideoFilter = legacy("Video Renderer", false, 1);
        m_pOverlayMixer = legacy("Overlay Mixer", true, 0);
        if (!m_pFileVideoFilter) m_pFileVideoFilter = legacy("Video Renderer", false, 0);
        break;
    case 1:
        m_pFileVideoFilter = create(plat::CLSID_VideoMixingRenderer);
        // Each replacement also changes m_nRendererType, because the set-up calls and the later
        // tests go by that value and not by the filter. If neither mixing renderer can be made,
        // the legacy one is taken and the kind becomes 4, with no overlay mixer created.
        if (!m_pFileVideoFilter && (m_pFileVideoFilter = create(plat::CLSID_VideoMixingRenderer9))) m_nRendererType = 0;
        if (!m_pFileVideoFilter && (m_pFileVideoFilter = legacy("Video Renderer", false, 0))) m_nRendererType = 4;
        break;
    default:
        m_pFileVideoFilter = create(plat::CLSID_VideoMixingRenderer9);
        // A renderless kind that falls back to the older renderer becomes 1 here, so ConfigVMR
        // sets it up as windowless and makes no presenter for it.
        if (!m_pFileVideoFilter && (m_pFileVideoFilter = create(plat::CLSID_VideoMixingRenderer))) m_nRendererType = 1;
        if (!m_pFileVideoFilter && (m_pFileVideoFilter = legacy("Video Renderer", false, 0))) m_nRendererType = 4;
        break;
    }
    Trace(kPlayFile, "here5");
    if (m_pFileVideoFilter) {
        // The renderer is in the graph before a source chain is built, because DirectShow tries
        // the filters already in a graph before it looks for others. The same holds for the
        // decoders and post filters that the chains add.
        m_pFileGraph->addFilter(m_pFileVideoFilter, "Video Out");
        if (m_pOverlayMixer) m_pFileGraph->addFilter(m_pOverlayMixer, "Overlay Mixer");
        if (m_nRendererType == 4) ConfigOverlayMixer(m_pOverlayMixer);
        else if (m_nRendererType == 5) ConfigEVP(m_pFileVideoFilter);
        else ConfigVMR(m_pFileVideoFilter);
    }
    Trace(kPlayFile, "here6");

    // The chain of the file's kind.
    plat::FilterGraph* g = m_pFileGraph.get();
    auto add = [&](const plat::Ref<plat::Filter>& f, const std::string& as) {
        if (f) g->addFilter(f, as);
    };
    auto audioRenderer = [&] {
        const std::string wanted = choice.audio.empty() ? "Default DirectSound Device" : choice.audio;
        // The entry's device is tried first, then the default one. If neither can be bound the
        // member stays null, the add calls pass it over, and no sync source is set before the run.
        m_pFileAudioFilter = EnumerateAndBindFilter(plat::CLSID_AudioRendererCategory, wanted, nullptr, false, 0);
        if (!m_pFileAudioFilter)
            m_pFileAudioFilter = EnumerateAndBindFilter(plat::CLSID_AudioRendererCategory, "Default DirectSound Device",
                                                        nullptr, false, 0);
    };
    auto postFilters = [&] {
        if (!choice.videoPro.empty()) m_pVideoPost = legacy(choice.videoPro.c_str(), false, 0);
        if (!choice.audioPro.empty()) m_pAudioPost = legacy(choice.audioPro.c_str(), false, 0);
    };
    auto load = [&](const plat::Ref<plat::Filter>& f) {
        // False means either that the filter cannot load files or that it refused this name. The
        // callers treat both alike.
        auto src = plat::queryInterface<plat::FileSourceFilter>(f);
        return src && src->load(name, nullptr) >= 0;
    };
    // An exception while rendering one pin is turned into an ordinary failure, so the remaining
    // pins still get their turn.
    auto renderSafely = [&](plat::Pin* p) {
        try {
            return RenderPin(p);
        } catch (...) {
            return plat::E_FAIL;
        }
    };
    // Tells whether a chain has supplied its own source. While it stays false, RenderFile does the
    // connecting later, and the filters a chain has put into the graph serve as its preferred
    // candidates.
    bool built = false;
    const int32_t kind = m_nFileType;
    if (kind == 4 || kind == 5 || kind == 6 || kind == 7 || kind == 10) {
        // These kinds stock the graph and load nothing, so built stays false and the generic
        // rendering joins the pieces.
        m_pFileReader = FindReaderFilter(kind, choice.reader);
        m_pDemux = FindSplitterFilter(kind, choice.demuxer);
        audioRenderer();
        m_pFileVideoDecFilter = FindVideoDecoderFilter(choice.videoCode, choice.videoDec);
        postFilters();
        m_pFileAudioDecFilter = FindAudioDecoderFilter(choice.audioCode, choice.audioDec);
        add(m_pDemux, "Splitter");
        add(m_pFileAudioFilter, "Audio Out");
        for (const plat::Ref<plat::Filter>& f :
             {m_pFileVideoDecFilter, m_pFileAudioDecFilter, m_pVideoPost, m_pAudioPost, m_pFileReader})
            if (f) g->addFilter(f, f->friendlyName());
    } else if (kind == 12) {
        // A Flash movie plays in the hosted control, which sends no graph events: ready at once.
        m_nReadyState = 1;
        if (m_wndFlash.Create(plat::WS_CHILD | plat::WS_VISIBLE, clientRect(), this, kHostedControlId)) {
            setExStyle(exStyle() | plat::WS_EX_NOACTIVATE);
            const plat::ControlSite& f = m_wndFlash.Site();
            auto startValues = [&] {
                f.put(135, false);
                f.put(120, int32_t(3));
                f.put(123, int32_t(0));
            };
            // The same values are put once before and once after property 102 receives the name,
            // so that the last word on them comes after the control has taken the movie.
            startValues();
            f.put(171, std::string("never"));
            try {
                m_wndFlash.SetVariable("autoPlay", "1");
            } catch (...) {
            }
            f.put(105, int32_t(1));
            f.put(141, std::string("High"));
            f.put(102, name);
            startValues();
            f.put(105, int32_t(1));
            f.put(141, std::string("High"));
            m_pHostedControl = m_wndFlash.GetWindow();
            m_bFlash = true;
        }
        setTimer(1234, 800);
        m_nFileType = 12;
        SetFlashMouseHook();
        // Set whether or not the control could be created, so a Flash movie is not handed on to
        // RenderFile.
        built = true;
    } else if (kind == 9 && (Has(upper, "HTTP://") || Has(upper, "RTSP://") || Has(upper, "PNM://") ||
                             Has(upper, ".SMIL"))) {
        // These addresses play in the hosted control and not in the filter graph, hence ready at
        // once. Kind 9 names without one of the four marks take the next branch and get an
        // ordinary chain.
        m_nRendererType = 0;
        m_nReadyState = 1;
        if (m_wndRealPlayer.Create(plat::WS_CHILD | plat::WS_VISIBLE, clientRect(), this, kHostedControlId)) {
            const plat::ControlSite& r = m_wndRealPlayer.Site();
            r.put(105, true);
            r.call<plat::Variant>(275, nullptr, true);
            r.call<plat::Variant>(326, nullptr, false);
            r.call<plat::Variant>(338, nullptr, false);
            r.call<plat::Variant>(277, nullptr, false);
            r.put(106, true);
            r.put(104, std::string("ImageWindow"));
            r.call<plat::Variant>(305, nullptr, true);
            r.call<plat::Variant>(307, nullptr, true);
            r.put(102, name);
            m_pHostedControl = m_wndRealPlayer.GetWindow();
            m_bReal = true;
        }
        m_nFileType = 9;
        built = true;
    } else if (kind == 9) {
        audioRenderer();
        add(m_pFileAudioFilter, "Audio Renderer");
        m_pFileVideoDecFilter = FindVideoDecoderFilter(choice.videoCode, choice.videoDec);
        m_pFileAudioDecFilter = FindAudioDecoderFilter(choice.audioCode, choice.audioDec);
        m_pDemux = FindSplitterFilter(9, choice.demuxer);
        postFilters();
        add(m_pFileAudioDecFilter, "Audio Decoder");
        add(m_pFileVideoDecFilter, "Video Decoder");
        add(m_pDemux, "Splitter");
        add(m_pVideoPost, "Video Post");
        add(m_pAudioPost, "Audio Post");
        m_pFileReader = FindReaderFilter(9, choice.reader);
        if (!m_pFileReader) m_pFileReader = legacy("File Source (Async.)", false, 0);
        add(m_pFileReader, "File Reader");
        // A reader that takes the name counts as a built chain even if its pin could not be
        // rendered, because that result is not looked at. If the load fails, the generic rendering
        // follows with the filters already in the graph.
        if (m_pFileReader && load(m_pFileReader)) {
            if (plat::Ref<plat::Pin> out = FirstPinOf(m_pFileReader.get(), plat::PinDirection::Output))
                renderSafely(out.get());
            built = true;
        }
    }
    Trace(kPlayFile, "here7");

    // ffdshow.
    if (kind != 8 && choice.useFFDShow) {
        FindFFDShow();
        if (m_pFddShow) {
            g->addFilter(m_pFddShow, "ffdshow MPEG-4 Video Decoder");
            auto* base = dynamic_cast<ffdshow::IffdshowBase*>(m_pFddShow.get());
            auto* dec = dynamic_cast<ffdshow::IffdshowDecVideo*>(m_pFddShow.get());
            if (base && dec) {
                try {
                    // A preset that is refused must not stop the playing, so the exception ends
                    // here and the parameter below is still set.
                    dec->setActivePreset(choice.ffdPreset, 0);
                } catch (...) {
                }
                base->putParam(ffdshow::kParam1009, 1);
            }
        }
    }

    // The TV-out chain.
    if (tvOutPin >= 0 && m_bUseTVOut && m_pFileVideoDec2Filter && kind != 13) {
        g->addFilter(m_pFileVideoDec2Filter, "Video Decoder2");
        plat::Ref<plat::Filter> source = legacy("Hauppauge WinTV File Reader", false, 0);
        if (source) SetSourceByPropertyPage(source, name);
        if (!source) source = legacy("KetFile Reader", false, 0);
        if (!source) source = legacy("File Source (Async.)", false, 0);
        if (source) {
            g->addFilter(source, "File Reader");
            m_pFileReader = source;
            plat::Ref<plat::Pin> out = FirstPinOf(source.get(), plat::PinDirection::Output);
            plat::Ref<plat::Pin> in = FindPinByName(m_pFileVideoDec2Filter.get(), "Video/Muxed", nullptr);
            // The order matters: the pins are connected first, and the file is loaded only if that
            // worked. If either step fails, built stays as it was and the chains below can still
            // run.
            if (out && in && g->connect(out.get(), in.get()) >= 0 && load(source)) built = true;
        }
    }
    Trace(kPlayFile, "here8");

    // Transport streams.
    bool demuxingSource = false;
    if (kind == 8 && !built) {
        audioRenderer();
        add(m_pFileAudioFilter, "Audio Renderer");
        m_pFileVideoDecFilter = FindVideoDecoderFilter(choice.videoCode, choice.videoDec);
        m_pFileAudioDecFilter = FindAudioDecoderFilter(choice.audioCode, choice.audioDec);
        m_pDemux = FindSplitterFilter(8, choice.demuxer);
        postFilters();
        // A named reader, or a demuxer other than "MPEG-2 Demultiplexer", calls for the chosen
        // reader with the plain file source as its substitute. With both names empty, or just the
        // standard demuxer named, the program's own transport source is tried.
        if (!choice.reader.empty() || (!choice.demuxer.empty() && choice.demuxer != "MPEG-2 Demultiplexer")) {
            m_pFileReader = FindReaderFilter(8, choice.reader);
            if (!m_pFileReader) m_pFileReader = legacy("File Source (Async.)", false, 0);
        } else if ((m_pFileReader = legacy(ndxtsfile::kFilterName, false, 0))) {
            // Marks a source whose first output must be joined to a demultiplexer before something
            // can be rendered. The two sources tried last below are handled the same way.
            demuxingSource = true;
            // The mode is set while the source has no file yet; the load follows further down.
            if (auto ts = plat::queryInterface<ndxtsfile::INdxTsProgram>(m_pFileReader)) ts->SetReadMode(2);
        } else {
            m_pFileReader = FindReaderFilter(8, choice.reader);
        }
        if (!m_pFileReader) {
            m_pFileReader = legacy("OpenSource Mpeg Source", false, 0);
            if (!m_pFileReader) m_pFileReader = legacy("Universal Open Source MPEG Source", false, 0);
            demuxingSource = m_pFileReader != nullptr;
        }
        if (m_pFileReader) {
            g->addFilter(m_pFileReader, "File Reader");
            if (load(m_pFileReader)) {
                built = true;
                // Gives the source time after loading, before its pins are looked at below.
                m_settle(500);
            }
            if (demuxingSource && !m_pDemux) m_pDemux = legacy("MPEG-2 Demultiplexer", false, 0);
            add(m_pDemux, "Splitter");
            add(m_pFileVideoDecFilter, "Video Decoder");
            add(m_pFileAudioDecFilter, "Audio Decoder");
            add(m_pVideoPost, "Video Post");
            add(m_pAudioPost, "Audio Post");
            if (demuxingSource && m_pDemux) {
                plat::Ref<plat::Pin> out = FirstPinOf(m_pFileReader.get(), plat::PinDirection::Output);
                plat::Ref<plat::Pin> in = FirstPinOf(m_pDemux.get(), plat::PinDirection::Input);
                if (out && in) g->connect(out.get(), in.get());
                int rendered = 0;
                for (const plat::Ref<plat::Pin>& p : Outputs(m_pDemux.get())) {
                    // Stops after two pins that were rendered successfully. A pin that fails or is
                    // already connected does not count, so with pins A, B and C, where B fails, A
                    // and C are used.
                    if (rendered >= 2) break;
                    if (!p->connectedTo() && renderSafely(p.get()) >= 0) ++rendered;
                }
            } else {
                int n = 0;
                for (const plat::Ref<plat::Pin>& p : m_pFileReader->pins()) {
                    // Here pins are counted and not successes, whatever their direction: the first
                    // two of the reader are looked at, and a connected one uses up its turn.
                    if (n++ >= 2) break;
                    if (p->direction() == plat::PinDirection::Output && !p->connectedTo()) renderSafely(p.get());
                }
            }
        }
    }

    // Recorded TV.
    if (kind == 13 && !built) {
        plat::Ref<plat::Filter> sbe;
        if (plat::createFilter(plat::CLSID_StreamBufferSource, &sbe) >= 0 && sbe) {
            m_pFileReader = sbe;
            // The stream buffer source creates its output pins from the loaded recording. A failed
            // load therefore shows up as an empty pin list below, built stays false, and the
            // generic rendering gets its chance.
            load(sbe);
            g->addFilter(sbe, "File Reader");
            // Recorded TV takes its decoders from the player's MPEG-2 settings through the decoder
            // catalogue, not from the codec entry.
            m_pFileVideoDecFilter = SelectCatalogDecoder(DecoderTable::DvdVideo, m_nMPEG2Decoder);
            m_pFileAudioDecFilter = SelectCatalogDecoder(DecoderTable::DvdAudio, m_nMPEG2AudioDecoder);
            add(m_pFileAudioDecFilter, "Audio Decoder");
            add(m_pFileVideoDecFilter, "Video Decoder");
            const std::vector<plat::Ref<plat::Pin>> pins = Outputs(sbe.get());
            for (const plat::Ref<plat::Pin>& p : pins)
                if (!p->connectedTo()) renderSafely(p.get());
            built = !pins.empty();
        }
    }

    // MPEG.
    if (kind == 2 && !built) {
        // Like the kinds handled first, this one only puts filters into the graph. The reader is
        // given no file here, so the connecting is left to RenderFile.
        audioRenderer();
        add(m_pFileAudioFilter, "Audio Renderer");
        m_pFileVideoDecFilter = FindVideoDecoderFilter(choice.videoCode, choice.videoDec);
        m_pFileAudioDecFilter = FindAudioDecoderFilter(choice.audioCode, choice.audioDec);
        m_pDemux = FindSplitterFilter(2, choice.demuxer);
        postFilters();
        add(m_pFileAudioDecFilter, "Audio Decoder");
        add(m_pFileVideoDecFilter, "Video Decoder");
        add(m_pDemux, "Splitter");
        add(m_pVideoPost, "Video Post");
        add(m_pAudioPost, "Audio Post");
        m_pFileReader = FindReaderFilter(2, choice.reader);
        if (!m_pFileReader) m_pFileReader = legacy("File Source (Async.)", false, 0);
        add(m_pFileReader, "File Reader");
    }

    // The remaining kinds.
    if (!built && kind == 3) {
        audioRenderer();
        add(m_pFileAudioFilter, "Audio Renderer");
        m_pFileReader = FindReaderFilter(3, choice.reader);
        m_pFileVideoDecFilter = FindVideoDecoderFilter(choice.videoCode, choice.videoDec);
        if (GetMaxAudioChannels(name) < 3) {
            m_pFileAudioDecFilter = FindAudioDecoderFilter(choice.audioCode, choice.audioDec);
        } else {
            // Three channels or more: the Windows Media audio decoder object in the DMO
            // wrapper, with high-resolution output.
            plat::Ref<plat::Filter> dmo;
            if (plat::createFilter(plat::CLSID_DMOWrapperFilter, &dmo) >= 0 && dmo) {
                auto wrapper = plat::queryInterface<plat::DmoWrapperFilter>(dmo);
                if (wrapper && wrapper->init(plat::CLSID_WMADecoderDMO, plat::CLSID_WMADecoderDMO) >= 0) {
                    SetWMADecoderProps(dmo);
                    // Kept only after the wrapper has accepted the decoder. Otherwise the member
                    // is not set here, add passes over a null one, and the rendering has to find
                    // an audio decoder by itself.
                    m_pFileAudioDecFilter = dmo;
                }
            }
        }
        postFilters();
        add(m_pFileReader, "File Reader");
        add(m_pFileAudioDecFilter, "Audio Decoder");
        add(m_pFileVideoDecFilter, "Video Decoder");
        add(m_pVideoPost, "Video Post");
        add(m_pAudioPost, "Audio Post");
    } else if (!built && kind == 1) {
        // This kind adds neither a splitter nor an audio renderer. Both are left to the generic
        // rendering.
        m_pFileReader = FindReaderFilter(1, choice.reader);
        m_pFileVideoDecFilter = FindVideoDecoderFilter(choice.videoCode, choice.videoDec);
        m_pFileAudioDecFilter = FindAudioDecoderFilter(choice.audioCode, choice.audioDec);
        postFilters();
        add(m_pFileReader, "File Reader");
        add(m_pFileAudioDecFilter, "Audio Decoder");
        add(m_pFileVideoDecFilter, "Video Decoder");
        add(m_pVideoPost, "Video Post");
        add(m_pAudioPost, "Audio Post");
    }

    // The generic rendering.
    if (!built) {
        plat::HResult hr = plat::E_FAIL;
        try {
            hr = RenderFile(m_sPlayingFile);
        } catch (...) {
            if (m_pAllocator && (m_nRendererType == 2 || m_nRendererType == 3)) m_pAllocator->SwitchMode(false);
            // The same message is posted at the end of a normal start, so the window that waits
            // for it hears from this early exit too.
            plat::postMessage(App().m_hNotify, App().m_uNotifyMsg, 5, 0);
            ShowMessage("Sorry, Cannot play this file1.", 0);
            show(plat::SW_HIDE);
            plat::postMessage(handle(), plat::WM_CLOSE, 0, 0);
            return;
        }
        if (!RenderedWell(hr)) {
            if (m_pAllocator && (m_nRendererType == 2 || m_nRendererType == 3)) m_pAllocator->SwitchMode(false);
            RemoveFilters(false);
            const size_t slash = m_sPlayingFile.find_last_of("\\/");
            const std::string shortName = slash == std::string::npos ? m_sPlayingFile : m_sPlayingFile.substr(slash + 1);
            const std::string sorry = App().Translate("@Sorry, Cannot play the '%s' file.");
            // The size is made signed before 1 is taken off. With three files, index 2 is the last
            // and index 1 leads to the question; an empty list gives -1, so a current index of -1
            // also counts as last.
            const bool last = m_nCurrent >= int32_t(m_aFiles.size()) - 1;
            if (last) {
                ShowMessage(plat::replaceAll(sorry, "%s", shortName), 0);
            } else {
                const std::string text =
                    plat::replaceAll(sorry + "\n" + App().Translate("@Do you want to continue to the next file?"),
                                     "%s", shortName);
                // On the answer 1 the next-track command is posted, with the command in the upper
                // 16 bits as WM_APPCOMMAND carries it. Because it is posted, this call has
                // returned before the next file is opened, and the window stays open for it.
                if (ShowMessage(text, 4) == 1) {
                    plat::postMessage(handle(), plat::WM_APPCOMMAND, 0,
                                      plat::LParam(plat::APPCOMMAND_MEDIA_NEXTTRACK) << 16);
                    return;
                }
            }
            StopBackdrop();
            m_nReadyState = 2;
            show(plat::SW_HIDE);
            // Posted and not sent, so that the window closes only after this method has returned
            // and no longer uses its members.
            plat::postMessage(handle(), plat::WM_CLOSE, 0, 0);
            return;
        }
    }
    Trace(kPlayFile, "here9");
    // Filters the chain or the rendering left without any connection take no part (a reader
    // put in for a kind whose file it was never given could not run; a video renderer that
    // no picture reaches, as in the TV-out chain, would hold the graph from running). While
    // a hosted control plays, the graph does not run and keeps its renderer for the window.
    if (!m_wndRealPlayer.GetSafeHwnd() && !m_wndFlash.GetSafeHwnd())
        for (const plat::Ref<plat::Filter>& f : g->filters()) {
            bool connected = false;
            for (const plat::Ref<plat::Pin>& p : f->pins()) connected |= p->connectedTo() != nullptr;
            if (connected) continue;
            g->removeFilter(f);
            // The members that point to a dropped renderer are cleared along with it, because the
            // deinterlacing and window steps below test them. Members for decoders or the audio
            // renderer are not cleared here and may still hold a filter that has left the graph.
            if (f == m_pFileVideoFilter) {
                m_pFileVideoFilter = nullptr;
                m_pFileWindowlessCtrl = nullptr;
                m_pEVPVideo = nullptr;
            }
            if (f == m_pOverlayMixer) m_pOverlayMixer = nullptr;
        }

    // Completion.
    if (m_pFddShow) {
        // The ffdshow that ended up connected need not be the instance added above, so the preset
        // and parameter are set on the connected one. Where the entry does not ask for ffdshow,
        // the parameter is set to 0 instead.
        if (plat::Ref<plat::Filter> f = GetConnectedFFDShow(false)) {
            auto* base = dynamic_cast<ffdshow::IffdshowBase*>(f.get());
            auto* dec = dynamic_cast<ffdshow::IffdshowDecVideo*>(f.get());
            if (base && dec) {
                if (choice.useFFDShow) {
                    try {
                        dec->setActivePreset(choice.ffdPreset, 0);
                    } catch (...) {
                    }
                    base->putParam(ffdshow::kParam1009, 1);
                } else {
                    base->putParam(ffdshow::kParam1009, 0);
                }
            }
        }
    }
    // The file's own ffdshow preset, on the ffdshow of this graph.
    LoadFFDPreset(m_sPlayingPath);
    ApplyPictureSettings();
    m_pFileMediaControl = plat::queryInterface<plat::MediaControl>(m_pFileGraph);
    m_pMediaSeek = plat::queryInterface<plat::MediaSeeking>(m_pFileGraph);
    m_pMediaEvent = plat::queryInterface<plat::MediaEvent>(m_pFileGraph);
    // Subtitles ffdshow shows start from no file: a name left from an earlier film would
    // show its texts over this one.
    if (plat::Ref<plat::Filter> f = FindAnyFFDShow()) {
        try {
            if (auto* base = dynamic_cast<ffdshow::IffdshowBase*>(f.get())) {
                int32_t shown = 0;
                if (base->getParam(ffdshow::kParam801, &shown) == plat::S_OK && shown == 1)
                    base->putParamStr(ffdshow::kParam821, "");
            }
        } catch (...) {
        }
    }
    // The video window face: the renderer's (the graph's video window; its calls fail while
    // the renderer draws into this window itself).
    m_pFileVidWin = plat::queryInterface<plat::VideoWindow>(m_pFileVideoFilter);
    for (const plat::Ref<plat::Filter>& f : g->filters())
        if (!m_pFileVidWin) m_pFileVidWin = plat::queryInterface<plat::VideoWindow>(f);
    if (m_pFileVidWin) {
        // The window stays hidden until owner and style are set; otherwise it could appear for a
        // moment as a window of its own. It is shown and placed further down, in coordinates
        // relative to this window's client area.
        m_pFileVidWin->putAutoShow(false);
        m_pFileVidWin->putVisible(false);
        m_pFileVidWin->putOwner(static_cast<int32_t>(handle()));
        m_pFileVidWin->putWindowStyle(plat::WS_CHILD | plat::WS_CLIPSIBLINGS);
        m_pFileVidWin->putMessageDrain(static_cast<int32_t>(handle()));
    }
    // Set before the run, so that events from the very start of playing already reach this window.
    if (m_pMediaEvent) m_pMediaEvent->setNotifyWindow(static_cast<int32_t>(handle()), WM_GRAPHNOTIFY, 0);
    if (m_pFileVidWin) {
        const plat::Rect c = clientRect();
        m_pFileVidWin->putVisible(true);
        m_pFileVidWin->hideCursor(true);
        m_pFileVidWin->setWindowPosition(0, 0, c.right - c.left, c.bottom - c.top);
    }
    if (m_nRendererType >= 0 && m_nRendererType <= 3 && m_pFileVideoFilter) {
        const plat::Guid before = m_guidDeinterlace;
        SelectDeinterlaceMode(m_sDeinterlaceName);
        // The mixing renderer applies a new deinterlacing mode at its next connection. The input
        // is therefore reconnected, but only if the selection gave a mode that is not null and
        // differs from the one already set.
        if (m_guidDeinterlace != plat::Guid() && m_guidDeinterlace != before) {
            SaveSettings();
            ConfigVMR(m_pFileVideoFilter);
            for (const plat::Ref<plat::Pin>& in : m_pFileVideoFilter->pins()) {
                if (in->direction() != plat::PinDirection::Input) continue;
                plat::Ref<plat::Pin> up = in->connectedTo();
                if (!up) continue;
                // A disconnect releases just the pin it is given, so both ends are named. The
                // upstream pin was fetched beforehand because the input no longer knows it
                // afterwards. This must happen before the run, as a running graph does not allow
                // it.
                g->disconnect(up.get());
                g->disconnect(in.get());
                g->connectDirect(up.get(), in.get());
            }
        }
    }
    // The program chosen from the media data is handed over before the run. A reader without this
    // interface, such as another transport source, is left alone.
    if (m_nFileType == 8)
        if (auto ts = plat::queryInterface<ndxtsfile::INdxTsProgram>(m_pFileReader))
            ts->SetPlayProgram(static_cast<uint16_t>(m_nProgramNumber));
    m_bPlaying = true;
    StopBackdrop();
    if (m_pAllocator && m_bFullScreen) {
        m_pAllocator->exclusive = false;
        SetFullScreen();
    }
    if (m_pFileAudioFilter) m_pFileGraph->setSyncSource(true);
    bool runs = true;  // the graph took the run
    if (m_wndRealPlayer.GetSafeHwnd()) {
        m_wndRealPlayer.Site().call<plat::Variant>(257, nullptr);
    } else if (m_wndFlash.GetSafeHwnd()) {
        // A movie takes the whole window: no aspect, zoom or crop.
        m_nAspectMode = -1;
        // The values go into the members and into the profile section alike, so the stored
        // settings agree with what is shown.
        m_nZoomX = m_nZoomXLeft = m_nZoomY = m_nZoomYTop = 0;
        m_rcCrop = plat::Rect{};
        plat::Profile& p = App().m_profile;
        const char* s = m_sSection.c_str();
        p.writeInt(s, "FileAspectRatio", -1);
        for (const char* k : {"FileZoomPresX", "FileZoomPresXLeft", "FileZoomPresY", "FileZoomPresYTop",
                              "FileCropPresLeft", "FileCropPresTop", "FileCropPresRight", "FileCropPresBottom"})
            p.writeInt(s, k, 0);
        try {
            m_wndFlash.SetVariable("doPlay", "1");
        } catch (...) {
        }
        const plat::ControlSite& f = m_wndFlash.Site();
        f.put(125, true);
        f.call<plat::Variant>(147, nullptr, std::string("/"));
        f.call<plat::Variant>(112, nullptr);
        setTimer(2665, 3000);
    } else if (m_pFileMediaControl) {
        // Run often returns S_FALSE while the change of state is still under way. That is not a
        // failure, so the wait for the start position still takes place.
        runs = !plat::failed(m_pFileMediaControl->run());
    }
    // The start position. The renderers make their pictures' windows on this thread, so
    // the graph is moved once it runs, with this thread's messages served meanwhile; from
    // the beginning nothing needs moving. A seek sent before the graph runs is lost (the file
    // would play from its start): the limit is for a busy machine, where a file's graph takes
    // many seconds to preroll; the wait ends as soon as it runs.
    if (runs && m_pMediaSeek && start != 0 && m_pFileMediaControl && !m_wndRealPlayer.GetSafeHwnd() &&
        !m_wndFlash.GetSafeHwnd()) {
        plat::LoopOptions o;
        o.timeoutMs = 60000;
        o.pollMs = 10;
        plat::runUntil([&] {
            plat::FilterState st = plat::FilterState::Stopped;
            // A timeout of 0 makes getState answer at once, so messages keep being served between
            // polls. S_OK is required because a graph still changing its state returns another
            // success code.
            return m_pFileMediaControl->getState(0, &st) == plat::S_OK && st == plat::FilterState::Running;
        }, o);
        // This is reached after a timeout as well, since the outcome of the wait is not looked at.
        // Positions are in units of 100 nanoseconds, DirectShow's default: 600000000 is one
        // minute.
        plat::RefTime at = start;
        m_pMediaSeek->setPositions(&at, plat::AM_SEEKING_AbsolutePositioning, nullptr, plat::AM_SEEKING_NoPositioning);
    }
    setForeground();
    setFocus();
    m_settle(400);
    UpdateVideoRect();
    m_settle(100);
    plat::postMessage(App().m_hNotify, App().m_uNotifyMsg, 5, 0);
    // Ready state 1 starts the timer, 0 shows the animation for a network stream only, and a local
    // file that is not ready yet gets neither.
    if (m_nReadyState == 1) {
        setTimer(200, 2500);
    } else if (m_nReadyState == 0 && m_bNetStream) {
        invalidate();
        update();
        ShowBackPicture();  // the stream animation until the graph is ready
    }
    // The rectangle is set once more because the animation may have been drawn since the first
    // time.
    UpdateVideoRect();
    // Reached only when the start went through; the failure exits above return earlier and leave
    // the previous name in place.
    m_sLastStarted = m_sPlayingFile;
    if (m_bFullScreen || App().m_bWindowMode) {
        SetCursorVisible(false);
        m_bPointerShown = false;
        if (m_pFileVidWin) m_pFileVidWin->hideCursor(true);
    }
    Trace(kPlayFile, "here12");
}

} // namespace ketdvd
