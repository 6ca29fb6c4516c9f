// The demultiplexer of an encoded MPEG-2 program stream: its "Video Out" and "Audio Out"
// pins with the formats declared for the card kind, mapped to stream ids 0xE0 and 0xC0.
#include <cstdlib>
#include <iterator>
#include <optional>

#include "plat/base/text.h"
#include "plat/registry/registry.h"
#include "TVCont.h"

using plat::MediaType;
using plat::Ref;

namespace {

constexpr const char* kIvacKey = "SYSTEM\\CurrentControlSet\\Services\\Globespan\\Parameters\\ivac15\\Driver";
constexpr const char* kInterVideoKey = "Software\\InterVideo\\Common\\Video";
constexpr uint32_t kVideoStreamId = 0xE0;
constexpr uint32_t kAudioStreamId = 0xC0;

// 720 x 480, 4:3, 29.97 frames/s, 4 Mbit/s with a loaded quantiser matrix, then the
// sequence extension for main profile at main level.
constexpr uint8_t kSequenceHeader[86] = {
    0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0x09, 0xC4, 0x23, 0x81, 0x10, 0x11, 0x11, 0x12, 0x12, 0x12,
    0x13, 0x13, 0x13, 0x13, 0x14, 0x14, 0x14, 0x14, 0x14, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x16, 0x16, 0x16,
    0x16, 0x16, 0x16, 0x16, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x18, 0x18, 0x18, 0x19, 0x18, 0x18,
    0x18, 0x19, 0x1A, 0x1A, 0x1A, 0x1A, 0x19, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1C, 0x1C, 0x1C, 0x1C, 0x1E, 0x1E,
    0x1E, 0x1F, 0x1F, 0x21, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00};

void setAspect(plat::Mpeg2VideoInfo& v, uint32_t x, uint32_t y) {
    v.hdr.pictAspectRatioX = x;
    v.hdr.pictAspectRatioY = y;
}

void setSize(plat::Mpeg2VideoInfo& v, int32_t width, int32_t height) {
    v.hdr.source.right = width;
    v.hdr.source.bottom = height;
    v.hdr.bmi.width = width;
    v.hdr.bmi.height = height;
}

struct AudioRecord {
    plat::Guid subType;
    uint32_t rate;
    uint32_t avgBytesPerSec;
    uint32_t blockAlignNumerator;  // block alignment = numerator / rate
    uint16_t bitsPerSample;
    uint32_t headBitrate;
    uint16_t headMode, headModeExt, headFlags;
};

MediaType audioType(const AudioRecord& r) {
    plat::Mpeg1WaveFormat w;
    w.wfx.formatTag = plat::WAVE_FORMAT_MPEG;
    w.wfx.channels = 2;
    w.wfx.samplesPerSec = r.rate;
    w.wfx.avgBytesPerSec = r.avgBytesPerSec;
    w.wfx.blockAlign = uint16_t(r.blockAlignNumerator / r.rate);
    w.wfx.bitsPerSample = r.bitsPerSample;
    w.headLayer = 2;
    w.headBitrate = r.headBitrate;
    w.headMode = r.headMode;
    w.headModeExt = r.headModeExt;
    w.headEmphasis = 1;
    w.headFlags = r.headFlags;
    MediaType mt(plat::MEDIATYPE_Audio, r.subType);
    mt.fixedSizeSamples = true;
    mt.temporalCompression = false;
    mt.sampleSize = 0;
    mt.formatType = plat::FORMAT_WaveFormatEx;
    mt.format = plat::encodeMpeg1WaveFormat(w);
    return mt;
}

std::optional<int32_t> ivacValue(const std::optional<plat::RegKey>& key, const char* name) {
    if (!key) return std::nullopt;
    if (auto v = key->getDword(name)) return int32_t(*v);
    return std::nullopt;
}

} // namespace

plat::Mpeg2VideoInfo CTVCont::Mpeg2VideoTemplate() {
    plat::Mpeg2VideoInfo v;
    setSize(v, 720, 480);
    v.hdr.bitRate = 4000000;
    v.hdr.avgTimePerFrame = 333667;
    setAspect(v, 4, 3);
    v.hdr.bmi.size = 40;
    v.hdr.bmi.planes = 0;
    v.hdr.bmi.xPelsPerMeter = 2000;
    v.hdr.bmi.yPelsPerMeter = 53031;
    v.startTimeCode = 455832;
    v.profile = 2;
    v.level = 2;
    v.sequenceHeader.assign(std::begin(kSequenceHeader), std::end(kSequenceHeader));
    return v;
}

MediaType CTVCont::Mpeg2VideoDeclaration(const plat::Mpeg2VideoInfo& info) {
    MediaType mt(plat::MEDIATYPE_Video, plat::MEDIASUBTYPE_MPEG2_VIDEO);
    mt.fixedSizeSamples = true;
    mt.temporalCompression = false;
    mt.sampleSize = 0;
    mt.formatType = plat::FORMAT_MPEG2Video;
    mt.format = plat::encodeMpeg2VideoInfo(info);
    return mt;
}

bool CTVCont::DeclareDemuxPins(plat::Filter* demux, const MediaType& video, const MediaType& audio) {
    m_demux.video = video;
    m_demux.audio = audio;
    auto* split = dynamic_cast<plat::Mpeg2Demultiplexer*>(demux);
    if (!split) return false;
    if (!m_pDemux) m_pDemux = Ref<plat::Mpeg2Demultiplexer>(split);
    // A second configuration replaces the pins of the first.
    split->deleteOutputPin("Video Out");
    split->deleteOutputPin("Audio Out");
    // The stream's own headers tell this platform's decoders the picture size and the sample
    // rate; pins carry the kinds of stream only, so a card whose encoder runs at another size
    // than declared still connects.
    return plat::succeeded(split->createOutputPin(MediaType(video.majorType, video.subType), "Video Out", nullptr)) &&
           plat::succeeded(split->mapStream("Video Out", kVideoStreamId)) &&
           plat::succeeded(split->createOutputPin(MediaType(audio.majorType, audio.subType), "Audio Out", nullptr)) &&
           plat::succeeded(split->mapStream("Audio Out", kAudioStreamId));
}

bool CTVCont::ConfigMPEGDemuxIvac(plat::Pin* pin) {
    (void)pin;  // the encoder's output; the pins go on the control's demultiplexer
    std::optional<plat::RegKey> key = plat::RegKey::open(plat::Hive::LocalMachine, kIvacKey);
    const std::optional<int32_t> samplingRate = ivacValue(key, "SamplingRate");
    const std::optional<int32_t> videoRes = ivacValue(key, "VideoRes");
    const int32_t tvFormat = ivacValue(key, "TVFormat").value_or(0);
    const std::optional<int32_t> bitrateMode = ivacValue(key, "BitrateMode");
    const std::optional<int32_t> bitrate = ivacValue(key, "Bitrate");

    // Every configuration starts from the template: one card's size or aspect never
    // carries over to the next.
    plat::Mpeg2VideoInfo v = Mpeg2VideoTemplate();
    v.hdr.bitRate = bitrateMode && bitrate ? uint32_t(int64_t(*bitrate) * 1000000 / 400) : 6000000;
    v.hdr.avgTimePerFrame = 400000;
    const int32_t height = tvFormat != 0 ? 576 : 480;
    switch (videoRes.value_or(-1)) {
    case 0: setSize(v, 720, height), setAspect(v, 16, 9); break;
    case 1: setSize(v, 480, height); break;
    case 2: setSize(v, 352, height); break;
    case 3: setSize(v, 320, 480); break;
    case 4: setSize(v, 640, height); break;
    default: setSize(v, 720, 480); break;  // absent, or a value the driver does not define
    }
    if (m_demux.aspectMode == 2) setAspect(v, 16, 9);

    uint32_t rate = uint32_t(m_nSampleRate);
    switch (samplingRate.value_or(-1)) {
    case 0: rate = 44100; break;
    case 1: rate = 48000; break;
    case 2: rate = 32000; break;
    default: break;
    }
    const AudioRecord a{plat::MEDIASUBTYPE_MPEG2_AUDIO, rate, 24000, 27648000, 0, 192000, 7, 1, 0x10};
    return DeclareDemuxPins(m_pMpegDemuxFilter.get(), Mpeg2VideoDeclaration(v), audioType(a));
}

bool CTVCont::ConfigMPEGDemux(plat::Filter* demux) {
    plat::Mpeg2VideoInfo v = Mpeg2VideoTemplate();
    if (m_demux.aspectMode == 2) setAspect(v, 16, 9);
    const AudioRecord a{plat::MEDIASUBTYPE_MPEG2_AUDIO, 48000, 32000, 768 * 48000, 0, 256000, 1, 1, 0x1C};
    return DeclareDemuxPins(demux, Mpeg2VideoDeclaration(v), audioType(a));
}

bool CTVCont::ConfigClientDemux(plat::Filter* demux) {
    plat::Mpeg2VideoInfo v = Mpeg2VideoTemplate();
    if (CurrentChannelAspect() == 2) setAspect(v, 16, 9);
    const uint32_t rate = m_nClientAudioFreq == 0 ? 32000 : m_nClientAudioFreq == 1 ? 44100 : 48000;
    const AudioRecord a{plat::MEDIASUBTYPE_MPEG1AudioPayload, rate, 24000, 3456000, 16, 192000, 1, 0, 0x10};
    // The client's demultiplexer is not the control's own: m_pDemux stays as it is.
    Ref<plat::Mpeg2Demultiplexer> kept = m_pDemux;
    m_pDemux = Ref<plat::Mpeg2Demultiplexer>(dynamic_cast<plat::Mpeg2Demultiplexer*>(demux));
    bool ok = DeclareDemuxPins(demux, Mpeg2VideoDeclaration(v), audioType(a));
    m_pDemux = kept;
    return ok;
}

int32_t CTVCont::CurrentChannelAspect() const {
    if (!m_pCurProfile || m_pCurProfile->m_sCurrentChannelId.empty()) return 0;
    const int32_t channel = std::atoi(m_pCurProfile->m_sCurrentChannelId.c_str());
    for (const CTVZoomPreset& p : m_pCurProfile->m_aPresets)
        if (p.nChannel == channel) return p.nAspectRatio;
    return 0;
}

void CTVCont::SetInterVideoMPEG2() {
    // The outside encoder's own key: written only when it is installed.
    if (std::optional<plat::RegKey> key = plat::RegKey::open(plat::Hive::CurrentUser, kInterVideoKey))
        key->setDword("VideoMPEG2", 1);
}
