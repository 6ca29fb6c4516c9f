// The DVD graph: built filter by filter from the settings (navigator, chosen decoders,
// ffdshow, the chosen video renderer, the sound output), else rendered by the DVD graph
// builder with the last sound output swapped in.
#include <strings.h>

#include "FilterUtil.h"
#include "KetDVDPlayerApp.h"
#include "PlayerWindows.h"

namespace ketdvd {

namespace {

using plat::HResult;
using plat::PinDirection;
using plat::Ref;

constexpr const char* kManual = "CDVDPlayer::RenderDVDManually";

// A connection that throws counts as a failed one.
template <class F>
HResult Guarded(F&& f) {
    try {
        return f();
    } catch (...) {
        return plat::E_FAIL;
    }
}

// A string of nothing but blanks returns early, because substr with npos as its start would throw.
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Returns pin n of the given direction, counted from 0, or null when there is no filter or no such
// pin. Callers can therefore pass an absent filter and test only the pin.
Ref<plat::Pin> FirstPin(plat::Filter* f, PinDirection dir, int32_t n = 0) {
    Ref<plat::Pin> p;
    if (f) GetPin(f, dir, n, &p);
    return p;
}

Ref<plat::Filter> Legacy(const char* name) { return FindFilterInCategory(plat::CLSID_LegacyAmFilterCategory, name); }

} // namespace

// Finds and adds the filters, then connects video, subpicture and sound in that order, and last
// fetches the disc interfaces from the navigator. A required link that cannot be made ends in
// fail(), while optional ones, such as subpictures, are tried and their result ignored. The video
// decoder must be settled before the subpicture step, which takes its source from it.
HResult CDVDPlayer::RenderDVDManually() {
    plat::FilterGraph* g = pGB.get();
    Trace(kManual, "Here0");
    // This leaves directly and not through fail(), which uses the graph.
    if (!g) return plat::E_FAIL;

    // Undoes a half-built graph: the filters leave the graph first, then the members let go of
    // them. Each release has its own try block, so one that throws does not keep the others from
    // being released. It returns the error code, so that a caller can write `return fail()`.
    auto fail = [&]() -> HResult {
        Trace(kManual, "Here8");
        RemoveAllFilters(g);
        for (Ref<plat::Filter>* f : {&m_pDVDNav, &m_pFddShow, &m_pAudio, &m_pVideo, &m_pVideoDecFilter, &m_pAudioDecFilter})
            if (*f) g->removeFilter(*f);
        const std::pair<Ref<plat::Filter>*, const char*> members[] = {
            {&m_pVideoDecFilter, "m_pVideoDecFilter"}, {&m_pAudioDecFilter, "m_pAudioDecFilter"},
            {&m_pDVDNav, "m_pDVDNav"},                 {&m_pFddShow, "m_pFddShow"},
            {&m_pVideo, "m_pVideo"},                   {&m_pAudio, "m_pAudio"}};
        for (const auto& [member, name] : members) {
            try {
                *member = nullptr;
            } catch (...) {
                TraceLog("Failed %s release", name);
                member->reset();
            }
        }
        return plat::E_FAIL;
    };

    // Decoders chosen by name.
    m_pVideoDecFilter = m_sVideoDecoder.empty() ? nullptr : FindDecoder("", m_sVideoDecoder);
    m_pAudioDecFilter = m_sAudioDecoder.empty() ? nullptr : FindDecoder("", m_sAudioDecoder);

    // ffdshow, under the name it was found by.
    const char* ffdName = "ffdshow MPEG-4 Video Decoder";
    m_pFddShow = Legacy(ffdName);
    if (!m_pFddShow) m_pFddShow = Legacy(ffdName = "ffdshow Video Decoder");
    if (m_pFddShow) {
        g->addFilter(m_pFddShow, ffdName);
        ApplyFFDPreset(m_sFFDPreset, false);
    }
    if (m_pVideoDecFilter) g->addFilter(m_pVideoDecFilter, "Video Decoder");
    if (m_pAudioDecFilter) g->addFilter(m_pAudioDecFilter, "Audio Decoder");

    m_pDVDNav = Legacy("DVD Navigator");
    if (m_pDVDNav) g->addFilter(m_pDVDNav, "DVD Navigator");  // an absent one fails at its pins
    m_pAudio = FindFilterInCategory(plat::CLSID_AudioRendererCategory, "Default DirectSound Device");

    m_bVMR9 = false;
    m_pVideo = nullptr;
    m_bVMRActive = false;
    // Only S_OK counts as success. On failure m_pVideo becomes null, so nothing is left over from
    // an earlier attempt.
    auto create = [&](const plat::Guid& clsid) {
        Ref<plat::Filter> f;
        const HResult hr = plat::createFilter(clsid, &f);
        m_pVideo = hr == plat::S_OK ? f : nullptr;
        return hr == plat::S_OK;
    };
    // m_bUseEVP comes first, then VMR7, then VMR9, then the plain renderer. The two VMR branches
    // fall back on each other, and m_bVMR9 is changed along with the attempt so that ConfigVMR is
    // told which one was really created. The first branch has no fallback: m_pVideo stays null and
    // the graph renders the video itself.
    if (m_bUseEVP) {
        Trace(kManual, "Here1");
        if (create(plat::CLSID_EnhancedVideoRenderer)) ConfigEVP(m_pVideo);
        Trace(kManual, "Here2");
    } else if (m_bUseVMR && !m_bUseVMR7) {
        m_bVMR9 = true;
        m_bVMRActive = create(plat::CLSID_VideoMixingRenderer9);
        if (!m_bVMRActive) {
            m_bVMR9 = false;
            m_bVMRActive = create(plat::CLSID_VideoMixingRenderer);
        }
        if (m_bVMRActive) ConfigVMR(m_pVideo, m_bVMR9);
    } else if (m_bUseVMR7) {
        m_bVMR9 = false;
        m_bVMRActive = create(plat::CLSID_VideoMixingRenderer);
        if (!m_bVMRActive) {
            m_bVMR9 = true;
            m_bVMRActive = create(plat::CLSID_VideoMixingRenderer9);
        }
        if (m_bVMRActive) ConfigVMR(m_pVideo, m_bVMR9);
    } else {
        // The plain renderer: the first "Video Renderer" that is no mixing renderer.
        for (const plat::DeviceMoniker& m : plat::enumerateCategory(plat::CLSID_LegacyAmFilterCategory)) {
            const std::string name = m.property("FriendlyName");
            // "Video Renderer" has 14 characters, so this compares the start of the name without
            // regard to case, and longer names pass too.
            if (name.size() < 14 || strncasecmp(name.c_str(), "Video Renderer", 14) != 0) continue;
            Ref<plat::Filter> f;
            // A mixing renderer can be listed under the same name. It gives itself away by its
            // configuration interface and is passed over.
            if (m.bindToObject(&f) < 0 || !f || plat::queryInterface<plat::VmrFilterConfig>(f)) continue;
            m_pVideo = f;
            break;
        }
        if (!m_pVideo) m_pVideo = Legacy("Video Renderer");
        m_pMixer = Legacy("Overlay Mixer");
        ConfigOverlayMixer(m_pMixer);
    }
    // Decides the layout below: true connects the video straight to the renderer, false leads it
    // through the overlay mixer.
    const bool mixing = m_bVMRActive || m_bUseEVP;

    Trace(kManual, "Here3");
    plat::Filter* nav = m_pDVDNav.get();
    Ref<plat::Pin> navVideo = FindPinBySubtype(nav, PinDirection::Output, plat::MEDIASUBTYPE_MPEG2_VIDEO, nullptr);
    if (!navVideo) return fail();
    if (m_pVideoDecFilter) {
        Ref<plat::Pin> in = FindPinBySubtype(m_pVideoDecFilter.get(), PinDirection::Input, plat::MEDIASUBTYPE_MPEG2_VIDEO, nullptr);
        if (!in) in = FirstPin(m_pVideoDecFilter.get(), PinDirection::Input);
        if (!in) return fail();
        if (Guarded([&] { return g->connect(navVideo.get(), in.get()); }) < 0) return fail();
        Ref<plat::Pin> spIn =
            FindPinBySubtype(m_pVideoDecFilter.get(), PinDirection::Input, plat::MEDIASUBTYPE_DVD_SUBPICTURE, nullptr);
        // Input 1 is the second choice because the video has normally taken input 0.
        if (!spIn) spIn = FirstPin(m_pVideoDecFilter.get(), PinDirection::Input, 1);
        Ref<plat::Pin> spOut = FindPinBySubtype(nav, PinDirection::Output, plat::MEDIASUBTYPE_DVD_SUBPICTURE, nullptr);
        // The result is dropped on purpose: without this link the disc still plays, only without
        // its subpictures.
        if (spIn && spOut) Guarded([&] { return g->connectDirect(spOut.get(), spIn.get()); });
    }
    // Looks for AC3 first and DTS second. Having neither ends the build, with or without an audio
    // decoder.
    auto navAudioPin = [&] {
        Ref<plat::Pin> p = FindPinBySubtype(nav, PinDirection::Output, plat::MEDIASUBTYPE_DOLBY_AC3, nullptr);
        if (!p) p = FindPinBySubtype(nav, PinDirection::Output, plat::MEDIASUBTYPE_DTS, nullptr);
        return p;
    };
    Ref<plat::Pin> navAudio = navAudioPin();
    if (!navAudio) return fail();
    if (m_pAudioDecFilter) {
        Ref<plat::Pin> in = FindPinBySubtype(m_pAudioDecFilter.get(), PinDirection::Input, plat::MEDIASUBTYPE_DOLBY_AC3, nullptr);
        if (!in) in = FirstPin(m_pAudioDecFilter.get(), PinDirection::Input);
        if (!in) return fail();
        Guarded([&] { return g->connect(navAudio.get(), in.get()); });
    }

    Trace(kManual, "Here4");
    Ref<plat::Pin> videoSrc = m_pVideoDecFilter ? FirstPin(m_pVideoDecFilter.get(), PinDirection::Output) : navVideo;
    if (!videoSrc) return fail();
    if (m_pVideo) {
        // ffdshow was added to the graph in any case, but is put into the video path only when a
        // preset is named. From here on its output is the source instead of the decoder's.
        if (m_pFddShow && !m_sFFDPreset.empty()) {
            if (Ref<plat::Pin> in = FirstPin(m_pFddShow.get(), PinDirection::Input))
                Guarded([&] { return g->connect(videoSrc.get(), in.get()); });
            videoSrc = FirstPin(m_pFddShow.get(), PinDirection::Output);
            if (!videoSrc) return fail();
        }
        // Both filters have to be in the graph before their pins can be connected.
        g->addFilter(m_pVideo, "Video Out");
        if (!mixing) {
            g->addFilter(m_pMixer, "Video Mixer");
            Ref<plat::Pin> in = FirstPin(m_pMixer.get(), PinDirection::Input);
            if (!in) return fail();
            if (Guarded([&] { return g->connect(videoSrc.get(), in.get()); }) < 0) {
                Trace(kManual, "Cannot connect Decoder to Video Mixer");
                return fail();
            }
        } else {
            Ref<plat::Pin> in = FirstPin(m_pVideo.get(), PinDirection::Input);
            if (!in) return fail();
            if (Guarded([&] { return g->connect(videoSrc.get(), in.get()); }) < 0) return fail();
        }
        if (!m_pVideoDecFilter) {
            // The decoder the graph put in while connecting: what the navigator's video now
            // feeds, unless that is already the renderer, the mixer or ffdshow.
            Ref<plat::Pin> peer = navVideo->connectedTo();
            // A decoder found here is kept like a chosen one: the subpicture step below reads its
            // second output, and the menu can open its properties.
            plat::Filter* f = peer ? peer->filter() : nullptr;
            if (f && f != m_pVideo.get() && f != m_pMixer.get() && f != m_pFddShow.get())
                m_pVideoDecFilter = Ref<plat::Filter>(f);
        }
    } else {
        Guarded([&] { return g->render(videoSrc.get()); });
    }

    Trace(kManual, "Here5");
    // With a decoder the subpictures come from its second output; without one they are taken
    // straight from the navigator.
    Ref<plat::Pin> spSrc = m_pVideoDecFilter
                               ? FirstPin(m_pVideoDecFilter.get(), PinDirection::Output, 1)
                               : FindPinBySubtype(nav, PinDirection::Output, plat::MEDIASUBTYPE_DVD_SUBPICTURE, nullptr);
    if (spSrc) {
        if (m_pVideo) {
            // Input 1, since input 0 already carries the video.
            Ref<plat::Pin> target = mixing ? FirstPin(m_pVideo.get(), PinDirection::Input, 1)
                                           : FirstPin(m_pMixer.get(), PinDirection::Input, 1);
            if (target) {
                // A decoder's output is joined to the target as it is. The navigator's raw stream
                // may need a decoder in between, which connect can insert and connectDirect
                // cannot.
                if (m_pVideoDecFilter)
                    Guarded([&] { return g->connectDirect(spSrc.get(), target.get()); });
                else
                    Guarded([&] { return g->connect(spSrc.get(), target.get()); });
            }
        } else {
            Guarded([&] { return g->render(spSrc.get()); });
        }
    }

    if (m_pVideo && !mixing) {
        Ref<plat::Pin> out = FirstPin(m_pMixer.get(), PinDirection::Output);
        Ref<plat::Pin> in = FirstPin(m_pVideo.get(), PinDirection::Input);
        if (!out || !in) return fail();
        if (Guarded([&] { return g->connect(out.get(), in.get()); }) < 0) {
            Trace(kManual, "Cannot connect Video Mixer/Decoder to Video");
            return fail();
        }
    } else if (!m_pVideo && !mixing) {
        // Plain mode without a renderer cannot finish.
        return fail();
    }

    Trace(kManual, "Here6");
    Ref<plat::Pin> audioSrc = m_pAudioDecFilter ? FirstPin(m_pAudioDecFilter.get(), PinDirection::Output) : navAudioPin();
    if (!audioSrc) return fail();
    // Without the default sound device the graph is left to find an output, and a failure there
    // does not end the build.
    if (m_pAudio) {
        g->addFilter(m_pAudio, "Audio Out");
        Ref<plat::Pin> in = FirstPin(m_pAudio.get(), PinDirection::Input);
        if (!in) return fail();
        if (Guarded([&] { return g->connect(audioSrc.get(), in.get()); }) < 0) return fail();
    } else {
        Guarded([&] { return g->render(audioSrc.get()); });
    }

    Trace(kManual, "Here7");
    pDvdInfo = plat::queryInterface<plat::DvdInfo>(m_pDVDNav);
    if (!pDvdInfo) return plat::E_NOINTERFACE;
    pDvdControl = plat::queryInterface<plat::DvdControl>(m_pDVDNav);
    if (!pDvdControl) return plat::E_NOINTERFACE;

    // The closed caption decoder is looked up under two names and is optional; pLine21Dec is left
    // as it was when neither is there.
    Ref<plat::Filter> l21 = g->findFilterByName("Line 21 Decoder");
    if (!l21) l21 = g->findFilterByName("Line 21 Decoder 2");
    if (l21) pLine21Dec = plat::queryInterface<plat::Line21Decoder>(l21);

    // With no source set, the navigator keeps its own default directory.
    if (!App().m_sSource.empty()) pDvdControl->setDVDDirectory(App().m_sSource);
    // Applied a second time, now that the filter's connections are made.
    if (m_pFddShow) ApplyFFDPreset(m_sFFDPreset, false);
    return plat::S_OK;
}

// Lets the DVD graph builder make the whole graph, then replaces its sound renderer with the
// chosen output. The choice is made first, but the swap has to wait until the builder has created
// something to replace. The disc interfaces come from the builder, not from a navigator member.
HResult CDVDPlayer::RenderDVDWithBuilder() {
    // The last "DirectSound:" output of the first 30.
    std::vector<plat::DeviceMoniker> outputs;
    FindFilterInCategory(plat::CLSID_AudioRendererCategory, nullptr, &outputs, 30);
    m_pAudio = nullptr;
    std::string kept, keptFull;
    for (const plat::DeviceMoniker& m : outputs) {
        const std::string name = m.property("FriendlyName");
        if (name.size() >= 12 && strncasecmp(name.c_str(), "DirectSound:", 12) == 0) {
            // The prefix is 12 characters long and a blank follows, so the plain name starts at
            // 13: "DirectSound: Speakers" gives "Speakers". A name of 13 characters or fewer gives
            // an empty string, which also replaces an earlier match.
            kept = name.size() > 13 ? name.substr(13) : std::string();
            keptFull = name;
        }
    }
    kept = Trim(kept);
    if (!kept.empty()) {
        // The output under its plain name, else (the media layer lists each output once)
        // under the name it was listed by.
        m_pAudio = FindFilterInCategory(plat::CLSID_AudioRendererCategory, kept.c_str());
        if (!m_pAudio) m_pAudio = FindFilterInCategory(plat::CLSID_AudioRendererCategory, keptFull.c_str());
    }

    if (pDvdGB) {
        plat::DvdRenderStatus status;
        const std::string& folder = App().m_sSource;
        // No folder is passed as a null pointer, not as an empty path. The result is not tested,
        // so a disc that was only partly rendered still gets its output swapped.
        pDvdGB->renderDvdVideoVolume(folder.empty() ? nullptr : &folder, plat::AM_DVD_HWDEC_PREFER, &status);
    }

    // Swap the default sound renderer for the chosen output.
    if (pGB) {
        Ref<plat::Filter> dsound = pGB->findFilterByName("DSound Renderer");
        Ref<plat::Pin> in = dsound ? FirstPin(dsound.get(), PinDirection::Input) : nullptr;
        // Read before the disconnection, because the link to the upstream pin is gone afterwards.
        Ref<plat::Pin> upstream = in ? in->connectedTo() : nullptr;
        // All three are needed; if one is missing, the builder's own sound renderer stays in place
        // and connected.
        if (dsound && m_pAudio && upstream) {
            pGB->disconnect(in.get());
            pGB->disconnect(upstream.get());
            pGB->removeFilter(dsound);
            pGB->addFilter(m_pAudio, kept);
            // This is connect and not connectDirect, so the graph may add a converter if the new
            // output does not take the format as it is.
            if (Ref<plat::Pin> target = FirstPin(m_pAudio.get(), PinDirection::Input))
                pGB->connect(upstream.get(), target.get());
        }
    }

    // Cleared before the first return, so that a missing builder does not leave an interface from
    // an earlier disc behind.
    pDvdInfo = nullptr;
    if (!pDvdGB) return plat::E_NOINTERFACE;
    if (HResult hr = pDvdGB->getDvdInfo(&pDvdInfo); hr < 0) return hr;
    if (HResult hr = pDvdGB->getDvdControl(&pDvdControl); hr < 0) return hr;
    return plat::S_OK;
}

} // namespace ketdvd
