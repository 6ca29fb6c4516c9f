// The capture pin's picture size while the control runs: the pin's format is changed
// through its stream configuration and the picture chain connected again (or, with the
// timeshift graph pair, the hosts are told to rebuild it); the format in force is saved.
#include <charconv>
#include <optional>

#include "plat/media/capture.h"
#include "plat/media/streamconfig.h"
#include "TVCont.h"

using plat::Filter;
using plat::MediaType;
using plat::Pin;
using plat::PinDirection;
using plat::Ref;

namespace {

// Null comes back when the builder or the capture filter is missing, or when the search finds no
// such pin, so callers must test the result before using it.
Ref<Pin> OutputPinOf(CTVCont& tv, const plat::Guid& category) {
    Ref<Pin> pin;
    if (tv.m_pBuilder && tv.m_pCaptureFilter)
        tv.m_pBuilder->findPin(tv.m_pCaptureFilter, PinDirection::Output, &category, &plat::MEDIATYPE_Video, false, 0,
                               &pin);
    return pin;
}

// Capture filters here have no video-port pin: the preview path's pin is the preview pin.
Ref<Pin> PicturePin(CTVCont& tv, bool previewPath) {
    return OutputPinOf(tv, previewPath ? plat::PIN_CATEGORY_PREVIEW : plat::PIN_CATEGORY_CAPTURE);
}

// The old format's rates and bitmap header, the new size, YUY2 or 24-bit RGB.
struct FormatBase {
    // These zeros stay when the old format cannot be read or is in neither of the two layouts
    // SetCaptureResolution accepts; the new types are then offered with zero rates and a zero
    // frame time.
    uint32_t bitRate = 0, bitErrorRate = 0;
    plat::RefTime perFrame = 0;
    plat::BitmapInfoHeader bmi;
};

// Builds one candidate for SetCaptureResolution to offer. The header is copied from the old format
// and only the fields tied to size and pixel layout are replaced. The interlace value reaches the
// block only in the info2 layout, since the plain layout has no field for it.
MediaType MakeType(const FormatBase& base, bool info2, bool yuy2, uint32_t interlace, int32_t width, int32_t height) {
    MediaType mt(plat::MEDIATYPE_Video, yuy2 ? plat::MEDIASUBTYPE_YUY2 : plat::MEDIASUBTYPE_RGB24);
    mt.fixedSizeSamples = true;
    plat::BitmapInfoHeader bmi = base.bmi;
    // 40 bytes is the plain bitmap header, so a longer size claimed by the old format is not
    // carried into a block that holds no extra data.
    bmi.size = 40;
    bmi.width = width;
    bmi.height = height;
    bmi.bitCount = yuy2 ? 16 : 24;
    // A YUY2 header names its compression by the four-character code, which is the first 32 bits
    // of the subtype GUID; 0 means uncompressed RGB.
    bmi.compression = yuy2 ? plat::MEDIASUBTYPE_YUY2.data1 : 0;
    // For 720 by 480 this gives 720 * 480 * 2 = 691200 bytes in YUY2 and 720 * 480 * 3 = 1036800
    // in RGB. The sample size below must agree with it, because the type promises samples of fixed
    // size.
    bmi.sizeImage = uint32_t(width) * uint32_t(height) * (yuy2 ? 2u : 3u);
    mt.sampleSize = bmi.sizeImage;
    if (info2) {
        plat::VideoInfo2 v;
        v.bitRate = base.bitRate;
        v.bitErrorRate = base.bitErrorRate;
        v.avgTimePerFrame = base.perFrame;
        v.interlaceFlags = interlace;
        v.bmi = bmi;
        mt.formatType = plat::FORMAT_VideoInfo2;
        mt.format = plat::encodeVideoInfo2(v);
    } else {
        plat::VideoInfo v;
        v.bitRate = base.bitRate;
        v.bitErrorRate = base.bitErrorRate;
        v.avgTimePerFrame = base.perFrame;
        v.bmi = bmi;
        mt.formatType = plat::FORMAT_VideoInfo;
        mt.format = plat::encodeVideoInfo(v);
    }
    return mt;
}

// Removes the filters the pin feeds, down to the ends of their branches.
void RemovePictureChain(Pin* pin, plat::FilterGraph* graph) {
    // The peer is read first because the connection is the only way from the pin to the chain. The
    // filters behind the first one go before it, while its own outputs still lead to them; the pin
    // is then freed and the first filter removed.
    Ref<Pin> peer = pin ? pin->connectedTo() : nullptr;
    if (!peer || !graph) return;
    Ref<Filter> next(peer->filter());
    RemoveDownstream(next.get(), graph);
    graph->disconnect(pin);
    graph->removeFilter(next);
}

// Does nothing unless the filter sits in exactly this graph, so it can be called for filters that
// already left with the picture chain. The caller's own reference keeps the filter alive for
// PutBack.
void TakeOut(plat::FilterGraph* graph, const Ref<Filter>& f) {
    if (!graph || !f || f->graph() != graph) return;
    for (const Ref<Pin>& p : f->pins())
        if (p->connectedTo()) graph->disconnect(p.get());
    graph->removeFilter(f);
}

// Only a filter that belongs to no graph is added; one that still sits in this graph or in another
// is left where it is.
void PutBack(plat::FilterGraph* graph, const Ref<Filter>& f, const char* name) {
    if (graph && f && !f->graph()) graph->addFilter(f, name);
}

} // namespace

// The preview pin is chosen only when the preview path is on and none of the three flags for
// encoded or DV sources is set; in the other cases the capture pin carries the picture.
Ref<Pin> CTVCont::ResolutionPin() {
    if (m_bMPEG2Card || m_bEncodedStream || m_bDVCR || !m_bPreviewPath) return PicturePin(*this, false);
    return PicturePin(*this, true);
}

// True means the pin ended with a format it accepted: one of the new ones, or the old one put back
// after all of those were refused. False before the graph is touched means there is no capture
// filter, pin or stream configuration.
bool CTVCont::SetCaptureResolution(int32_t width, int32_t height) {
    if (!m_pCaptureFilter) return false;
    Ref<Pin> pin = PicturePin(*this, m_bPreviewPath);
    if (!pin) return false;
    // Remembered now because taking the chain out breaks the connection, and the fallback further
    // down needs the former peer.
    const Ref<Pin> oldPeer = pin->connectedTo();
    Ref<plat::StreamConfig> config = plat::queryStreamConfig(pin.get());
    if (!config) return false;
    plat::FilterGraph* g = m_pGraph.get();
    // With the graph pair, playback has a graph of its own. This flag decides which state is read,
    // what is torn down and whether the rebuild happens here or is left to the hosts.
    const bool pair = m_pStreamBufferSink && m_bSourceGraph && m_pSourceGraph;

    // The graph is stopped for the change and returned to its state afterwards.
    plat::FilterState before = plat::FilterState::Stopped;
    // The state is read from the graph that shows the picture, which is the source graph for the
    // pair. Without a control it stays Stopped, and nothing is stopped or started again.
    if (plat::MediaControl* control = pair ? m_pSourceMediaControl.get() : m_pMediaControl.get())
        control->getState(0, &before);
    if (before != plat::FilterState::Stopped) {
        // With the pair, playback stops before the live graph that fills its buffer.
        if (pair && m_pSourceMediaControl) m_pSourceMediaControl->stop();
        if (m_pMediaControl) m_pMediaControl->stop();
    }

    MediaType old;
    const bool haveOld = plat::succeeded(config->getFormat(&old));
    FormatBase base;
    if (haveOld) {
        // Both tests are needed: the decoder sees only the bytes of the block, while the format
        // type says which layout those bytes are in. A format of another kind leaves the base at
        // its zeros.
        if (auto v = plat::decodeVideoInfo(old.format); v && old.formatType == plat::FORMAT_VideoInfo)
            base = {v->bitRate, v->bitErrorRate, v->avgTimePerFrame, v->bmi};
        else if (auto v2 = plat::decodeVideoInfo2(old.format); v2 && old.formatType == plat::FORMAT_VideoInfo2)
            base = {v2->bitRate, v2->bitErrorRate, v2->avgTimePerFrame, v2->bmi};
    }

    if (pair) {
        // Both graphs are stripped behind their sources, and the buffer's source leaves the
        // playback graph as well. Nothing in this method joins them again; that is left to the
        // hosts, who are told below.
        RemoveDownstream(m_pStreamBufferSource.get(), m_pSourceGraph.get());
        RemoveDownstream(m_pCaptureFilter.get(), g);
        RemoveDownstream(m_pAudioCaptureFilter.get(), g);
        if (m_pStreamBufferSource && m_pStreamBufferSource->graph() == m_pSourceGraph.get())
            m_pSourceGraph->removeFilter(m_pStreamBufferSource);
    } else {
        // The card's sound comes from the same filter here: only the picture's chain goes.
        RemovePictureChain(pin.get(), g);
        // The members keep these three alive while they are out. Each call has an effect only if
        // the filter is still in the graph after the chain was removed.
        TakeOut(g, m_pOverlayMixer);
        TakeOut(g, m_pVideoFilter);
        TakeOut(g, m_pVideoPostProcess);
    }

    // Ordered by preference, and the first one accepted wins: the info2 layout before the plain
    // one and, within each layout, YUY2 before RGB. The interlace flags are tried once and then
    // dropped, for drivers that refuse them.
    const MediaType tries[] = {
        MakeType(base, true, true, 0x83, width, height), MakeType(base, true, true, 0, width, height),
        MakeType(base, true, false, 0, width, height),   MakeType(base, false, true, 0, width, height),
        MakeType(base, false, false, 0, width, height),
    };
    bool ok = false;
    for (const MediaType& mt : tries)
        if (plat::succeeded(config->setFormat(mt))) {
            ok = true;
            break;
        }
    if (!ok && haveOld) {
        // Going straight back to the old peer is possible only while the pin is free and the
        // peer's filter is still in this graph; it may have left with its chain. Otherwise only
        // the format is put back and the connecting is left to the rebuild.
        if (!pin->connectedTo() && oldPeer && oldPeer->filter() && oldPeer->filter()->graph() == g && g) {
            ok = plat::succeeded(config->setFormat(old)) && plat::succeeded(g->connectDirect(pin.get(), oldPeer.get(), &old));
        } else {
            ok = plat::succeeded(config->setFormat(old));
        }
    }
    // The format is read back from the pin, so the settings hold what is in force and not what was
    // asked for. This has to come before connectSoft, which applies the saved format to the pins:
    // with the old settings still there it would bring back the former size.
    SaveCaptureFormat(config.get(), m_bPreviewPath ? "Preview" : "Capture");

    if (pair) {
        // Neither graph is restarted on this path; the hosts get the event with the graphs stopped
        // and stripped.
        NotifyHosts(kTvEventFormatChanged);
        return ok;
    }

    // connectSoft's plain path does not place the renderer, the post filter or the first tee
    // itself, so they have to be back in the graph before it runs.
    PutBack(g, m_pVideoFilter, "Video Filter");
    PutBack(g, m_pVideoPostProcess, "Video Post");
    PutBack(g, m_pTeeFilter, "Tee Filter");
    // The overlay mixer is wanted only when no presenter is current. It is created once and reused
    // on later changes, and it is configured before it joins the graph.
    if (!CurrentPresenter()) {
        if (!m_pOverlayMixer) plat::createFilterByName("Overlay Mixer", &m_pOverlayMixer);
        if (m_pOverlayMixer && !m_pOverlayMixer->graph()) {
            ConfigOverlay(m_pOverlayMixer.get());
            PutBack(g, m_pOverlayMixer, "Overlay Mixer");
        }
    }
    connectSoft();
    SizeVideo();
    // Only running and paused are restored; a graph that was stopped before the change stays
    // stopped.
    if (before == plat::FilterState::Running && m_pMediaControl) m_pMediaControl->run();
    else if (before == plat::FilterState::Paused && m_pMediaControl) m_pMediaControl->pause();
    return ok;
}

namespace {

// The frame time, bit rate and bitmap header of a video format block, wherever its layout
// puts them.
struct VideoHeader {
    plat::RefTime perFrame = 0;
    uint32_t bitRate = 0;
    plat::BitmapInfoHeader bmi;
};

// The format type picks the decoder. The result is empty for a type outside these four and for a
// block its decoder rejects, which is how the save and load methods recognise a format they cannot
// handle.
std::optional<VideoHeader> ReadVideoHeader(const MediaType& mt) {
    // An MPEG-1 video block opens with the plain video header.
    if (mt.formatType == plat::FORMAT_VideoInfo || mt.formatType == plat::FORMAT_MPEGVideo) {
        if (auto v = plat::decodeVideoInfo(mt.format)) return VideoHeader{v->avgTimePerFrame, v->bitRate, v->bmi};
    } else if (mt.formatType == plat::FORMAT_VideoInfo2) {
        if (auto v = plat::decodeVideoInfo2(mt.format)) return VideoHeader{v->avgTimePerFrame, v->bitRate, v->bmi};
    } else if (mt.formatType == plat::FORMAT_MPEG2Video) {
        if (auto v = plat::decodeMpeg2VideoInfo(mt.format))
            return VideoHeader{v->hdr.avgTimePerFrame, v->hdr.bitRate, v->hdr.bmi};
    }
    return std::nullopt;
}

// Writes the fields back into the block; the rest of the block stays as it was.
bool WriteVideoHeader(MediaType& mt, const VideoHeader& h) {
    // The copy never lengthens the block, so the block must be at least as long as the encoded
    // header. Both users decode the same block first and return false when that fails, before a
    // byte is changed.
    auto splice = [&](const std::vector<uint8_t>& head) {
        std::copy(head.begin(), head.end(), mt.format.begin());
        return true;
    };
    if (mt.formatType == plat::FORMAT_VideoInfo || mt.formatType == plat::FORMAT_MPEGVideo) {
        auto v = plat::decodeVideoInfo(mt.format);
        if (!v) return false;
        v->avgTimePerFrame = h.perFrame, v->bitRate = h.bitRate, v->bmi = h.bmi;
        // Only the front of the block is overwritten. What follows the header, such as the
        // sequence header of an MPEG-1 block, keeps its bytes.
        return splice(plat::encodeVideoInfo(*v));
    }
    if (mt.formatType == plat::FORMAT_VideoInfo2) {
        auto v = plat::decodeVideoInfo2(mt.format);
        if (!v) return false;
        v->avgTimePerFrame = h.perFrame, v->bitRate = h.bitRate, v->bmi = h.bmi;
        return splice(plat::encodeVideoInfo2(*v));
    }
    if (mt.formatType == plat::FORMAT_MPEG2Video) {
        auto v = plat::decodeMpeg2VideoInfo(mt.format);
        if (!v) return false;
        v->hdr.avgTimePerFrame = h.perFrame, v->hdr.bitRate = h.bitRate, v->hdr.bmi = h.bmi;
        // Here the whole block is encoded anew from the decoded structure instead of being
        // spliced, so its length is whatever the encoder returns.
        mt.format = plat::encodeMpeg2VideoInfo(*v);
        return true;
    }
    return false;
}

// A decimal text of the settings; nullopt when it is not a number.
template <class T>
std::optional<T> ParseNumber(const std::string& text) {
    T v{};
    const char* b = text.data();
    const char* e = b + text.size();
    while (b < e && *b == ' ') ++b;
    // from_chars does not skip blanks, hence the loop before it. It stops at the first character
    // that is not a digit, so "7650000 x" still gives 7650000, while an empty text, or 4294967296
    // read as a 32-bit unsigned number, gives nullopt.
    auto [p, ec] = std::from_chars(b, e, v);
    if (ec != std::errc() || p == b) return std::nullopt;
    return v;
}

} // namespace

// The prefix keeps the two pins apart in one section: "Capture" gives keys such as CaptureWidth
// and CaptureSubType. A format without a readable video header writes nothing, so values saved
// earlier remain.
void CTVCont::SaveVideoMediaType(const std::string& prefix, const MediaType& mt) {
    const std::optional<VideoHeader> h = ReadVideoHeader(mt);
    if (!h) return;
    const char* section = m_sSection.c_str();
    // Frame time and bit rate are kept as text, which holds their full range; LoadVideoMediaType
    // parses them back with ParseNumber.
    SetSettingString(section, (prefix + "TimePerFrame").c_str(), std::to_string(h->perFrame));
    SetSettingString(section, (prefix + "BitRate").c_str(), std::to_string(h->bitRate));
    SetSettingInt(section, (prefix + "Width").c_str(), h->bmi.width);
    SetSettingInt(section, (prefix + "Height").c_str(), h->bmi.height);
    SetSettingString(section, (prefix + "SubType").c_str(), mt.subType.toString());
    TraceStep("CTVCont::SaveVideoMediaType", 0, "Done Saving media");
}

// The caller passes the pin's present format, since only some of its fields are replaced. Whenever
// this returns false, the type is exactly as it was handed in.
bool CTVCont::LoadVideoMediaType(const std::string& prefix, MediaType& mt) {
    std::optional<VideoHeader> h = ReadVideoHeader(mt);
    if (!h) return false;
    const char* section = m_sSection.c_str();
    h->bmi.width = GetSettingInt(section, (prefix + "Width").c_str(), 320);
    h->bmi.height = GetSettingInt(section, (prefix + "Height").c_str(), 240);
    // A missing key yields the default here, so the text is empty only when the key was saved
    // empty.
    const std::string perFrame = GetSettingString(section, (prefix + "TimePerFrame").c_str(), "333666");
    // Nothing saved: the format stays as it is.
    if (perFrame.empty()) return false;
    // A text that is not a number becomes 0, not the default used for a missing key.
    h->perFrame = ParseNumber<plat::RefTime>(perFrame).value_or(0);
    h->bitRate = ParseNumber<uint32_t>(GetSettingString(section, (prefix + "BitRate").c_str(), "7650000")).value_or(0);
    const std::string sub = GetSettingString(section, (prefix + "SubType").c_str(), "");
    // A subtype that is missing, empty or unreadable ends as YUY2.
    const std::optional<plat::Guid> parsed = sub.empty() ? std::nullopt : plat::Guid::parse(sub);
    plat::Guid subType = parsed.value_or(plat::MEDIASUBTYPE_YUY2);
    // The deinterlacer in the preview branch takes YUY2 only.
    const bool deinterlacing = m_pDeinterlace && m_pDeinterlace->graph() && !m_bPreviewPath && !m_bUseSmartTee &&
                               m_nDeinterlaceType != 0;
    // This comes after the saved subtype is read, so it overrides it. It applies only when the
    // deinterlacer is really in a graph and the picture runs over the capture path without the
    // smart tee.
    if (deinterlacing) subType = plat::MEDIASUBTYPE_YUY2;
    // The header is written before the subtype is set, so that a failure leaves the whole type
    // unchanged.
    if (!WriteVideoHeader(mt, *h)) return false;
    mt.subType = subType;
    return true;
}

// Starts from the format the pin reports and lays the saved values over it. With forceYUY2 the
// format is set even if nothing could be loaded; without it, a failed load leaves the pin alone.
void CTVCont::ApplySavedFormat(plat::Pin* pin, const std::string& prefix, bool forceYUY2) {
    Ref<plat::StreamConfig> config = plat::queryStreamConfig(pin);
    MediaType mt;
    if (!config || plat::failed(config->getFormat(&mt))) return;
    const bool loaded = LoadVideoMediaType(prefix, mt);
    if (forceYUY2) mt.subType = plat::MEDIASUBTYPE_YUY2;
    if (loaded || forceYUY2) config->setFormat(mt);
}

bool CTVCont::HasSavedVideoFormat(const std::string& prefix) {
    // A text no setting holds tells a missing key from one saved empty.
    static const std::string kMissing = "\x01";
    const char* section = m_sSection.c_str();
    // A single key out of the five is enough, and one saved empty counts as present.
    for (const char* key : {"Width", "Height", "TimePerFrame", "BitRate", "SubType"})
        if (GetSettingString(section, (prefix + key).c_str(), kMissing) != kMissing) return true;
    return false;
}

// The check matters because LoadVideoMediaType fills missing keys with defaults: without it a card
// with nothing saved would be pushed to 320 by 240.
void CTVCont::RestoreSavedFormat(plat::Pin* pin, const std::string& prefix, bool forceYUY2) {
    if (pin && HasSavedVideoFormat(prefix)) ApplySavedFormat(pin, prefix, forceYUY2);
}

// A missing configuration or a failed read leaves the settings as they were.
void CTVCont::SaveCaptureFormat(plat::StreamConfig* config, const std::string& prefix) {
    MediaType mt;
    if (config && plat::succeeded(config->getFormat(&mt))) SaveVideoMediaType(prefix, mt);
}
