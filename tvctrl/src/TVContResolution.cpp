// The capture pin's picture size while the control runs: the pin's format is changed
// through its stream configuration and the picture chain connected again (or, with the
// timeshift graph pair, the hosts are told to rebuild it); the format in force is saved.
#include "plat/media/capture.h"
#include "plat/media/streamconfig.h"
#include "TVCont.h"

using plat::Filter;
using plat::MediaType;
using plat::Pin;
using plat::PinDirection;
using plat::Ref;

namespace {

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
    uint32_t bitRate = 0, bitErrorRate = 0;
    plat::RefTime perFrame = 0;
    plat::BitmapInfoHeader bmi;
};

MediaType MakeType(const FormatBase& base, bool info2, bool yuy2, uint32_t interlace, int32_t width, int32_t height) {
    MediaType mt(plat::MEDIATYPE_Video, yuy2 ? plat::MEDIASUBTYPE_YUY2 : plat::MEDIASUBTYPE_RGB24);
    mt.fixedSizeSamples = true;
    plat::BitmapInfoHeader bmi = base.bmi;
    bmi.size = 40;
    bmi.width = width;
    bmi.height = height;
    bmi.bitCount = yuy2 ? 16 : 24;
    bmi.compression = yuy2 ? plat::MEDIASUBTYPE_YUY2.data1 : 0;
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
    Ref<Pin> peer = pin ? pin->connectedTo() : nullptr;
    if (!peer || !graph) return;
    Ref<Filter> next(peer->filter());
    RemoveDownstream(next.get(), graph);
    graph->disconnect(pin);
    graph->removeFilter(next);
}

void TakeOut(plat::FilterGraph* graph, const Ref<Filter>& f) {
    if (!graph || !f || f->graph() != graph) return;
    for (const Ref<Pin>& p : f->pins())
        if (p->connectedTo()) graph->disconnect(p.get());
    graph->removeFilter(f);
}

void PutBack(plat::FilterGraph* graph, const Ref<Filter>& f, const char* name) {
    if (graph && f && !f->graph()) graph->addFilter(f, name);
}

} // namespace

Ref<Pin> CTVCont::ResolutionPin() {
    if (m_bMPEG2Card || m_bEncodedStream || m_bDVCR || !m_bPreviewPath) return PicturePin(*this, false);
    return PicturePin(*this, true);
}

bool CTVCont::SetCaptureResolution(int32_t width, int32_t height) {
    if (!m_pCaptureFilter) return false;
    Ref<Pin> pin = PicturePin(*this, m_bPreviewPath);
    if (!pin) return false;
    const Ref<Pin> oldPeer = pin->connectedTo();
    Ref<plat::StreamConfig> config = plat::queryStreamConfig(pin.get());
    if (!config) return false;
    plat::FilterGraph* g = m_pGraph.get();
    const bool pair = m_pStreamBufferSink && m_bSourceGraph && m_pSourceGraph;

    // The graph is stopped for the change and returned to its state afterwards.
    plat::FilterState before = plat::FilterState::Stopped;
    if (plat::MediaControl* control = pair ? m_pSourceMediaControl.get() : m_pMediaControl.get())
        control->getState(0, &before);
    if (before != plat::FilterState::Stopped) {
        if (pair && m_pSourceMediaControl) m_pSourceMediaControl->stop();
        if (m_pMediaControl) m_pMediaControl->stop();
    }

    MediaType old;
    const bool haveOld = plat::succeeded(config->getFormat(&old));
    FormatBase base;
    if (haveOld) {
        if (auto v = plat::decodeVideoInfo(old.format); v && old.formatType == plat::FORMAT_VideoInfo)
            base = {v->bitRate, v->bitErrorRate, v->avgTimePerFrame, v->bmi};
        else if (auto v2 = plat::decodeVideoInfo2(old.format); v2 && old.formatType == plat::FORMAT_VideoInfo2)
            base = {v2->bitRate, v2->bitErrorRate, v2->avgTimePerFrame, v2->bmi};
    }

    if (pair) {
        RemoveDownstream(m_pStreamBufferSource.get(), m_pSourceGraph.get());
        RemoveDownstream(m_pCaptureFilter.get(), g);
        RemoveDownstream(m_pAudioCaptureFilter.get(), g);
        if (m_pStreamBufferSource && m_pStreamBufferSource->graph() == m_pSourceGraph.get())
            m_pSourceGraph->removeFilter(m_pStreamBufferSource);
    } else {
        // The card's sound comes from the same filter here: only the picture's chain goes.
        RemovePictureChain(pin.get(), g);
        TakeOut(g, m_pOverlayMixer);
        TakeOut(g, m_pVideoFilter);
        TakeOut(g, m_pVideoPostProcess);
    }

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
        if (!pin->connectedTo() && oldPeer && oldPeer->filter() && oldPeer->filter()->graph() == g && g) {
            ok = plat::succeeded(config->setFormat(old)) && plat::succeeded(g->connectDirect(pin.get(), oldPeer.get(), &old));
        } else {
            ok = plat::succeeded(config->setFormat(old));
        }
    }
    SaveCaptureFormat(config.get(), m_bPreviewPath ? "Preview" : "Capture");

    if (pair) {
        NotifyHosts(kTvEventFormatChanged);
        return ok;
    }

    PutBack(g, m_pVideoFilter, "Video Filter");
    PutBack(g, m_pVideoPostProcess, "Video Post");
    PutBack(g, m_pTeeFilter, "Tee Filter");
    if (!CurrentPresenter()) {
        if (!m_pOverlayMixer) plat::createFilterByName("Overlay Mixer", &m_pOverlayMixer);
        if (m_pOverlayMixer && !m_pOverlayMixer->graph()) {
            ConfigOverlay(m_pOverlayMixer.get());
            PutBack(g, m_pOverlayMixer, "Overlay Mixer");
        }
    }
    connectSoft();
    SizeVideo();
    if (before == plat::FilterState::Running && m_pMediaControl) m_pMediaControl->run();
    else if (before == plat::FilterState::Paused && m_pMediaControl) m_pMediaControl->pause();
    return ok;
}

void CTVCont::SaveVideoMediaType(const std::string& prefix, const MediaType& mt) {
    plat::RefTime perFrame = 0;
    uint32_t bitRate = 0;
    plat::BitmapInfoHeader bmi;
    if (mt.formatType == plat::FORMAT_VideoInfo) {
        auto v = plat::decodeVideoInfo(mt.format);
        if (!v) return;
        perFrame = v->avgTimePerFrame, bitRate = v->bitRate, bmi = v->bmi;
    } else if (mt.formatType == plat::FORMAT_VideoInfo2) {
        auto v = plat::decodeVideoInfo2(mt.format);
        if (!v) return;
        perFrame = v->avgTimePerFrame, bitRate = v->bitRate, bmi = v->bmi;
    } else if (mt.formatType == plat::FORMAT_MPEG2Video) {
        auto v = plat::decodeMpeg2VideoInfo(mt.format);
        if (!v) return;
        perFrame = v->hdr.avgTimePerFrame, bitRate = v->hdr.bitRate, bmi = v->hdr.bmi;
    } else {
        return;
    }
    const char* section = m_sSection.c_str();
    SetSettingString(section, (prefix + "TimePerFrame").c_str(), std::to_string(perFrame));
    SetSettingString(section, (prefix + "BitRate").c_str(), std::to_string(bitRate));
    SetSettingInt(section, (prefix + "Width").c_str(), bmi.width);
    SetSettingInt(section, (prefix + "Height").c_str(), bmi.height);
    SetSettingString(section, (prefix + "SubType").c_str(), mt.subType.toString());
    TraceStep("CTVCont::SaveVideoMediaType", 0, "Done Saving media");
}

void CTVCont::SaveCaptureFormat(plat::StreamConfig* config, const std::string& prefix) {
    MediaType mt;
    if (config && plat::succeeded(config->getFormat(&mt))) SaveVideoMediaType(prefix, mt);
}
