// Video4Linux capture cards: mappings of driver answers, the card's faces over its
// ioctls, and the capture filter (v4l2src for raw pictures, the node's own byte stream for
// an encoder's program stream).
#include "plat/media/v4l2card.h"
#include "plat/media/proppage.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "gst_util.h"
#include "plat/base/file.h"
#include "plat/base/text.h"
#include "plat/media/graph.h"
#include "plat/media/propset.h"
#include "plat/media/source.h"
#include "plat/media/streamconfig.h"

namespace plat {

const Guid CLSID_V4l2Capture = guidOf("5F0C2D7A-9E41-4B86-8C3D-2A7B1E6F4D90");

HResult checkDeviceNode(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return E_DEVICE_NOT_CONNECTED;
    return S_ISCHR(st.st_mode) ? S_OK : E_NOT_A_DEVICE;
}

namespace {

class LibV4l2Io final : public V4l2Io {
public:
    explicit LibV4l2Io(int fd) : fd_(fd) {}
    ~LibV4l2Io() override { v4l2_close(fd_); }
    int ioctl(unsigned long request, void* arg) override {
        int r;
        do {
            r = v4l2_ioctl(fd_, request, arg);
        } while (r < 0 && errno == EINTR);
        return r < 0 ? (errno ? errno : EIO) : 0;
    }
    void settle(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp(ms, 0, 500))); }

private:
    int fd_;
};

std::string fixedText(const uint8_t* p, size_t n) {
    const char* s = reinterpret_cast<const char*>(p);
    return trim(std::string(s, strnlen(s, n)));
}

bool nameHas(const uint8_t* name, size_t n, std::initializer_list<const char*> words) {
    const std::string s = fixedText(name, n);
    return std::any_of(words.begin(), words.end(), [&](const char* w) { return ifind(s, w) != std::string::npos; });
}

} // namespace

std::unique_ptr<V4l2Io> openV4l2Io(const std::string& path, HResult* result) {
    HResult hr = checkDeviceNode(path);
    if (succeeded(hr)) {
        int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            auto io = std::make_unique<LibV4l2Io>(fd);
            v4l2_capability cap{};
            if (io->ioctl(VIDIOC_QUERYCAP, &cap) == 0) {
                if (result) *result = S_OK;
                return io;
            }
            hr = E_NOT_A_DEVICE;  // a device, but not a Video4Linux one
        } else {
            // libv4l2 refuses a node that answers no capability query (ENOTTY).
            hr = errno == EACCES || errno == EPERM                      ? E_ACCESSDENIED
                 : errno == ENOENT || errno == ENODEV || errno == ENXIO ? E_DEVICE_NOT_CONNECTED
                                                                        : E_NOT_A_DEVICE;
        }
    }
    if (result) *result = hr;
    return nullptr;
}

// ---- mappings

int32_t crossbarVideoConnector(const v4l2_input& in) {
    if (in.type == V4L2_INPUT_TYPE_TUNER) return PhysConn_Video_Tuner;
    if (nameHas(in.name, sizeof in.name, {"s-video", "svideo", "s video", "y/c"})) return PhysConn_Video_SVideo;
    return PhysConn_Video_Composite;
}

int32_t crossbarAudioConnector(const v4l2_audio& a) {
    return nameHas(a.name, sizeof a.name, {"tuner", "tv", "radio"}) ? PhysConn_Audio_Tuner : PhysConn_Audio_Line;
}

CrossbarLayout crossbarLayout(const std::vector<v4l2_input>& inputs, const std::vector<v4l2_audio>& audios) {
    CrossbarLayout l;
    const int32_t firstAudio = int32_t(inputs.size());
    for (const v4l2_input& in : inputs)
        l.inputs.push_back({false, in.index, crossbarVideoConnector(in), -1});
    for (const v4l2_audio& a : audios)
        l.inputs.push_back({true, a.index, crossbarAudioConnector(a), -1});
    // A video input's sound: the first audio input of its set with the matching kind (tuner
    // sound for the tuner), else the first of its set; drivers that leave the set empty get
    // the first of the matching kind.
    for (size_t v = 0; v < inputs.size(); ++v) {
        const bool tuner = l.inputs[v].connector == PhysConn_Video_Tuner;
        const int32_t wanted = tuner ? PhysConn_Audio_Tuner : PhysConn_Audio_Line;
        int32_t inSet = -1, kind = -1;
        for (size_t a = 0; a < audios.size(); ++a) {
            const int32_t pin = firstAudio + int32_t(a);
            const bool member = audios[a].index < 32 && (inputs[v].audioset >> audios[a].index & 1u);
            const bool matches = l.inputs[size_t(pin)].connector == wanted;
            if (member && matches) { inSet = pin; break; }
            if (member && inSet < 0 && kind < 0) kind = -2 - pin;  // remembered: first of the set
            if (!inputs[v].audioset && matches && kind < 0) kind = pin;
        }
        if (inSet >= 0) l.inputs[v].related = inSet;
        else if (kind <= -2) l.inputs[v].related = -2 - kind;
        else l.inputs[v].related = kind;
    }
    for (size_t a = 0; a < audios.size(); ++a) {
        const int32_t pin = firstAudio + int32_t(a);
        for (size_t v = 0; v < inputs.size(); ++v)
            if (l.inputs[v].related == pin) {
                l.inputs[size_t(pin)].related = int32_t(v);
                break;
            }
    }
    l.outputs = audios.empty() ? 1 : 2;
    return l;
}

uint32_t procAmpControl(ProcAmpProperty p) {
    switch (p) {
    case ProcAmpProperty::Brightness: return V4L2_CID_BRIGHTNESS;
    case ProcAmpProperty::Contrast: return V4L2_CID_CONTRAST;
    case ProcAmpProperty::Hue: return V4L2_CID_HUE;
    case ProcAmpProperty::Saturation: return V4L2_CID_SATURATION;
    }
    return 0;
}

namespace {
// Bits of the analogue video standards, in the order a set is read back.
constexpr std::pair<int32_t, uint64_t> kStandards[] = {
    {0x1, V4L2_STD_NTSC_M},          {0x2, V4L2_STD_NTSC_M_JP},  {0x4, V4L2_STD_NTSC_443},
    {0x10, V4L2_STD_PAL_B | V4L2_STD_PAL_B1},          {0x20, V4L2_STD_PAL_DK},     {0x40, V4L2_STD_PAL_G},
    {0x80, V4L2_STD_PAL_H},          {0x100, V4L2_STD_PAL_I},    {0x200, V4L2_STD_PAL_M},
    {0x400, V4L2_STD_PAL_N},         {0x800, V4L2_STD_PAL_60},   {0x1000, V4L2_STD_SECAM_B},
    {0x2000, V4L2_STD_SECAM_D},      {0x4000, V4L2_STD_SECAM_G}, {0x8000, V4L2_STD_SECAM_H},
    {0x10000, V4L2_STD_SECAM_K},     {0x20000, V4L2_STD_SECAM_K1}, {0x40000, V4L2_STD_SECAM_L},
    {0x80000, V4L2_STD_SECAM_LC},    {0x100000, V4L2_STD_PAL_Nc},
};
} // namespace

uint64_t v4l2StandardOf(int32_t analogVideo) {
    uint64_t s = 0;
    for (auto& [bit, std] : kStandards)
        if (analogVideo & bit) s |= std;
    return s;
}

int32_t analogVideoOf(uint64_t v4l2Standard) {
    for (auto& [bit, std] : kStandards)
        if ((v4l2Standard & std) == std) return bit;
    return 0;
}

uint32_t tunerUnitsOfHz(uint32_t hz, bool lowUnits) {
    // 62.5 kHz = 1 MHz / 16; 62.5 Hz = 1 kHz / 16 (rounded to the nearest unit)
    return lowUnits ? uint32_t((uint64_t(hz) * 16 + 500) / 1000) : uint32_t((uint64_t(hz) * 16 + 500000) / 1000000);
}

uint32_t hzOfTunerUnits(uint32_t units, bool lowUnits) {
    return lowUnits ? uint32_t(uint64_t(units) * 1000 / 16) : uint32_t(uint64_t(units) * 1000000 / 16);
}

int32_t tunerSignalPresent(uint32_t signal) {
    // Drivers report 0 or 65535 for a locked PLL; some scale a level in between. A carrier
    // under an eighth is noise.
    return signal >= 0x2000 ? AMTUNER_SIGNALPRESENT : AMTUNER_NOSIGNAL;
}

int32_t tvAudioModesOf(uint32_t rxsubchans) {
    int32_t m = TVAUDIO_MODE_MONO;
    if (rxsubchans & V4L2_TUNER_SUB_STEREO) m |= TVAUDIO_MODE_STEREO;
    if (rxsubchans & (V4L2_TUNER_SUB_LANG1 | V4L2_TUNER_SUB_LANG2)) m |= TVAUDIO_MODE_LANG_A | TVAUDIO_MODE_LANG_B;
    return m;
}

int32_t tvAudioModeOf(uint32_t audmode) {
    switch (audmode) {
    case V4L2_TUNER_MODE_STEREO: return TVAUDIO_MODE_STEREO;
    case V4L2_TUNER_MODE_LANG1: return TVAUDIO_MODE_LANG_A;
    case V4L2_TUNER_MODE_LANG2: return TVAUDIO_MODE_LANG_B;
    case V4L2_TUNER_MODE_LANG1_LANG2: return TVAUDIO_MODE_LANG_A | TVAUDIO_MODE_LANG_B;
    default: return TVAUDIO_MODE_MONO;
    }
}

uint32_t audmodeOf(int32_t mode) {
    // Compared whole: the mono mode's bits overlap the stereo bit.
    if (mode == TVAUDIO_MODE_MONO) return V4L2_TUNER_MODE_MONO;
    if (mode == TVAUDIO_MODE_STEREO) return V4L2_TUNER_MODE_STEREO;
    if (mode == TVAUDIO_MODE_LANG_A) return V4L2_TUNER_MODE_LANG1;
    if (mode == TVAUDIO_MODE_LANG_B) return V4L2_TUNER_MODE_LANG2;
    if (mode == (TVAUDIO_MODE_LANG_A | TVAUDIO_MODE_LANG_B)) return V4L2_TUNER_MODE_LANG1_LANG2;
    return ~0u;
}

namespace {
const Guid* rawSubtypeOf(uint32_t fourcc) {
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV: return &MEDIASUBTYPE_YUY2;
    case V4L2_PIX_FMT_YUV420: return &MEDIASUBTYPE_I420;
    case V4L2_PIX_FMT_YVU420: return &MEDIASUBTYPE_YV12;
    case V4L2_PIX_FMT_NV12: return &MEDIASUBTYPE_NV12;
    case V4L2_PIX_FMT_BGR32:
    case V4L2_PIX_FMT_XBGR32: return &MEDIASUBTYPE_RGB32;
    default: return nullptr;
    }
}
} // namespace

std::vector<MediaType> mediaTypesOf(const std::vector<V4l2Format>& formats) {
    std::vector<MediaType> out;
    for (const V4l2Format& f : formats) {
        if (f.pixelFormat == V4L2_PIX_FMT_MPEG || f.pixelFormat == V4L2_PIX_FMT_MPEG2) {
            MediaType ps(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM);
            if (std::none_of(out.begin(), out.end(), [&](const MediaType& t) { return t.subType == ps.subType; }))
                out.push_back(ps);
            continue;
        }
        const Guid* sub = rawSubtypeOf(f.pixelFormat);
        if (!sub) continue;
        if (f.sizes.empty()) out.emplace_back(MEDIATYPE_Video, *sub);
        for (auto [w, h] : f.sizes) out.push_back(videoType(*sub, int32_t(w), int32_t(h)));
    }
    return out;
}

std::vector<V4l2Format> enumerateFormats(V4l2Io& io) {
    std::vector<V4l2Format> out;
    for (uint32_t i = 0; i < 64; ++i) {
        v4l2_fmtdesc d{};
        d.index = i;
        d.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (io.ioctl(VIDIOC_ENUM_FMT, &d) != 0) break;
        V4l2Format f;
        f.pixelFormat = d.pixelformat;
        for (uint32_t k = 0; k < 64; ++k) {
            v4l2_frmsizeenum s{};
            s.index = k;
            s.pixel_format = d.pixelformat;
            if (io.ioctl(VIDIOC_ENUM_FRAMESIZES, &s) != 0) break;
            if (s.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                f.sizes.emplace_back(s.discrete.width, s.discrete.height);
                continue;
            }
            // A range: its largest and smallest sizes.
            f.sizes.emplace_back(s.stepwise.max_width, s.stepwise.max_height);
            if (s.stepwise.min_width != s.stepwise.max_width || s.stepwise.min_height != s.stepwise.max_height)
                f.sizes.emplace_back(s.stepwise.min_width, s.stepwise.min_height);
            break;
        }
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<std::pair<uint8_t, uint8_t>> captionPairsOfSliced(const uint8_t* data, size_t size) {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (size_t off = 0; data && off + sizeof(v4l2_sliced_vbi_data) <= size; off += sizeof(v4l2_sliced_vbi_data)) {
        v4l2_sliced_vbi_data r;
        std::memcpy(&r, data + off, sizeof r);
        if (r.id != V4L2_SLICED_CAPTION_525 || r.field != 0) continue;
        if (r.line != 0 && r.line != 21) continue;
        out.emplace_back(r.data[0], r.data[1]);
    }
    return out;
}

// ---- the card's faces

V4l2CardControls::V4l2CardControls(std::unique_ptr<V4l2Io> io) : io_(std::move(io)) {
    std::vector<v4l2_input> inputs;
    std::vector<v4l2_audio> audios;
    for (uint32_t i = 0; i < 32; ++i) {
        v4l2_input in{};
        in.index = i;
        if (io_->ioctl(VIDIOC_ENUMINPUT, &in) != 0) break;
        if (in.type == V4L2_INPUT_TYPE_TUNER && !hasTuner_) {
            hasTuner_ = true;
            tunerIndex_ = in.tuner;
        }
        inputs.push_back(in);
    }
    for (uint32_t i = 0; i < 32; ++i) {
        v4l2_audio a{};
        a.index = i;
        if (io_->ioctl(VIDIOC_ENUMAUDIO, &a) != 0) break;
        audios.push_back(a);
    }
    layout_ = crossbarLayout(inputs, audios);
    if (hasTuner_) {
        v4l2_tuner t{};
        if (readTuner(&t)) lowUnits_ = (t.capability & V4L2_TUNER_CAP_LOW) != 0;
        else hasTuner_ = false;
    }
}

V4l2CardControls::~V4l2CardControls() = default;

bool V4l2CardControls::readTuner(v4l2_tuner* t) {
    *t = {};
    t->index = tunerIndex_;
    return io_->ioctl(VIDIOC_G_TUNER, t) == 0;
}

HResult V4l2CardControls::getPinCounts(int32_t* outputs, int32_t* inputs) {
    if (!outputs || !inputs) return E_POINTER;
    *outputs = layout_.outputs;
    *inputs = int32_t(layout_.inputs.size());
    return S_OK;
}

HResult V4l2CardControls::getPinInfo(bool isInput, int32_t index, int32_t* related, int32_t* type) {
    if (!related || !type) return E_POINTER;
    if (isInput) {
        if (index < 0 || size_t(index) >= layout_.inputs.size()) return E_INVALIDARG;
        *type = layout_.inputs[size_t(index)].connector;
        *related = layout_.inputs[size_t(index)].related;
        return S_OK;
    }
    if (index < 0 || index >= layout_.outputs) return E_INVALIDARG;
    *type = index == 0 ? PhysConn_Video_VideoDecoder : PhysConn_Audio_AudioDecoder;
    *related = layout_.outputs == 2 ? 1 - index : -1;
    return S_OK;
}

HResult V4l2CardControls::canRoute(int32_t output, int32_t input) {
    if (output < 0 || output >= layout_.outputs) return S_FALSE;
    if (output == 1 && input == -1) return S_OK;  // sound off
    if (input < 0 || size_t(input) >= layout_.inputs.size()) return S_FALSE;
    return layout_.inputs[size_t(input)].audio == (output == 1) ? S_OK : S_FALSE;
}

HResult V4l2CardControls::route(int32_t output, int32_t input) {
    if (canRoute(output, input) != S_OK) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(m_);
    if (output == 0) {
        int index = int(layout_.inputs[size_t(input)].deviceIndex);
        return io_->ioctl(VIDIOC_S_INPUT, &index) == 0 ? S_OK : E_FAIL;
    }
    v4l2_control mute{V4L2_CID_AUDIO_MUTE, input == -1 ? 1 : 0};
    if (input == -1) {
        if (io_->ioctl(VIDIOC_S_CTRL, &mute) != 0) return E_FAIL;
        audioRoute_ = -1;
        return S_OK;
    }
    v4l2_audio a{};
    a.index = layout_.inputs[size_t(input)].deviceIndex;
    if (io_->ioctl(VIDIOC_S_AUDIO, &a) != 0) return E_FAIL;
    io_->ioctl(VIDIOC_S_CTRL, &mute);  // cards without a mute control have nothing to undo
    audioRoute_ = input;
    return S_OK;
}

HResult V4l2CardControls::isRoutedTo(int32_t output, int32_t* input) {
    if (!input) return E_POINTER;
    if (output < 0 || output >= layout_.outputs) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(m_);
    uint32_t device = 0;
    if (output == 0) {
        int index = 0;
        if (io_->ioctl(VIDIOC_G_INPUT, &index) != 0) return E_FAIL;
        device = uint32_t(index);
    } else {
        v4l2_control mute{V4L2_CID_AUDIO_MUTE, 0};
        if (io_->ioctl(VIDIOC_G_CTRL, &mute) == 0 && mute.value) {
            *input = -1;
            return S_OK;
        }
        v4l2_audio a{};
        if (io_->ioctl(VIDIOC_G_AUDIO, &a) != 0) return E_FAIL;
        device = a.index;
    }
    for (size_t i = 0; i < layout_.inputs.size(); ++i)
        if (layout_.inputs[i].audio == (output == 1) && layout_.inputs[i].deviceIndex == device) {
            *input = int32_t(i);
            return S_OK;
        }
    *input = -1;
    return S_OK;
}

HResult V4l2CardControls::tuneHz(uint32_t hz) {
    v4l2_frequency f{};
    f.tuner = tunerIndex_;
    f.type = V4L2_TUNER_ANALOG_TV;
    f.frequency = tunerUnitsOfHz(hz, lowUnits_);
    if (io_->ioctl(VIDIOC_S_FREQUENCY, &f) != 0) return E_FAIL;
    frequency_ = hz;
    return S_OK;
}

HResult V4l2CardControls::putChannel(int32_t channel) {
    if (!hasTuner_) return E_NOTIMPL;
    std::lock_guard<std::mutex> g(m_);
    uint32_t hz = 0;
    for (auto& [c, f] : analogChannelTable(country_, input_))
        if (c == channel) hz = f;
    if (channel > 0 && size_t(channel) <= autoTune_.size() && autoTune_[size_t(channel) - 1])
        hz = autoTune_[size_t(channel) - 1];
    if (!hz) return E_INVALIDARG;
    HResult hr = tuneHz(hz);
    if (succeeded(hr)) channel_ = channel;
    return hr;
}

HResult V4l2CardControls::getChannel(int32_t* c) {
    if (!c) return E_POINTER;
    std::lock_guard<std::mutex> g(m_);
    *c = channel_;
    return S_OK;
}

HResult V4l2CardControls::channelMinMax(int32_t* min, int32_t* max) {
    if (!min || !max) return E_POINTER;
    std::lock_guard<std::mutex> g(m_);
    auto table = analogChannelTable(country_, input_);
    if (table.empty()) return E_FAIL;
    *min = table.front().first;
    *max = table.back().first;
    return S_OK;
}

HResult V4l2CardControls::putCountryCode(int32_t c) {
    std::lock_guard<std::mutex> g(m_);
    country_ = c;
    return S_OK;
}
HResult V4l2CardControls::getCountryCode(int32_t* c) {
    if (!c) return E_POINTER;
    std::lock_guard<std::mutex> g(m_);
    *c = country_;
    return S_OK;
}
HResult V4l2CardControls::putTuningSpace(int32_t s) {
    std::lock_guard<std::mutex> g(m_);
    space_ = s;
    return S_OK;
}
HResult V4l2CardControls::getTuningSpace(int32_t* s) {
    if (!s) return E_POINTER;
    std::lock_guard<std::mutex> g(m_);
    *s = space_;
    return S_OK;
}
HResult V4l2CardControls::putInputType(TunerInput t) {
    std::lock_guard<std::mutex> g(m_);
    input_ = t;
    return S_OK;
}
HResult V4l2CardControls::getInputType(TunerInput* t) {
    if (!t) return E_POINTER;
    std::lock_guard<std::mutex> g(m_);
    *t = input_;
    return S_OK;
}

HResult V4l2CardControls::getVideoFrequency(int32_t* hz) {
    if (!hz) return E_POINTER;
    if (!hasTuner_) return E_NOTIMPL;
    std::lock_guard<std::mutex> g(m_);
    v4l2_frequency f{};
    f.tuner = tunerIndex_;
    if (io_->ioctl(VIDIOC_G_FREQUENCY, &f) != 0) return E_FAIL;
    *hz = int32_t(hzOfTunerUnits(f.frequency, lowUnits_));
    return S_OK;
}

HResult V4l2CardControls::signalPresent(int32_t* strength) {
    if (!strength) return E_POINTER;
    if (!hasTuner_) return E_NOTIMPL;
    std::lock_guard<std::mutex> g(m_);
    v4l2_tuner t;
    if (!readTuner(&t)) return E_FAIL;
    *strength = tunerSignalPresent(t.signal);
    return S_OK;
}

HResult V4l2CardControls::putTvFormat(int32_t format) {
    v4l2_std_id id = v4l2StandardOf(format);
    if (!id) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(m_);
    return io_->ioctl(VIDIOC_S_STD, &id) == 0 ? S_OK : E_FAIL;
}

HResult V4l2CardControls::getTvFormat(int32_t* format) {
    if (!format) return E_POINTER;
    std::lock_guard<std::mutex> g(m_);
    v4l2_std_id id = 0;
    if (io_->ioctl(VIDIOC_G_STD, &id) != 0) return E_FAIL;
    *format = analogVideoOf(id);
    return S_OK;
}

HResult V4l2CardControls::autoTune(int32_t channel, int32_t* found) {
    if (!found) return E_POINTER;
    if (!hasTuner_) return E_NOTIMPL;
    if (channel <= 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(m_);
    uint32_t nominal = 0;
    for (auto& [c, f] : analogChannelTable(country_, input_))
        if (c == channel) nominal = f;
    if (!nominal) return E_INVALIDARG;
    // Around the table's carrier, nearest first, a quarter megahertz at a time.
    static constexpr int32_t kOffsets[] = {0, 250000, -250000, 500000, -500000, 750000, -750000, 1000000, -1000000};
    uint32_t hit = 0;
    for (int32_t off : kOffsets) {
        const uint32_t hz = uint32_t(int64_t(nominal) + off);
        if (failed(tuneHz(hz))) return E_FAIL;
        io_->settle(kSettleMs);
        v4l2_tuner t;
        if (readTuner(&t) && tunerSignalPresent(t.signal) == AMTUNER_SIGNALPRESENT) {
            hit = hz;
            break;
        }
    }
    if (!hit) tuneHz(nominal);
    channel_ = channel;
    if (autoTune_.size() < size_t(channel)) autoTune_.resize(size_t(channel), 0);
    autoTune_[size_t(channel) - 1] = hit;
    *found = hit ? 1 : 0;
    return S_OK;
}

HResult V4l2CardControls::getAutoTuneTable(std::vector<uint32_t>* table) {
    if (!table) return E_POINTER;
    std::lock_guard<std::mutex> g(m_);
    *table = autoTune_;
    return S_OK;
}

HResult V4l2CardControls::setAutoTuneTable(const std::vector<uint32_t>& table) {
    std::lock_guard<std::mutex> g(m_);
    autoTune_ = table;
    return S_OK;
}

HResult V4l2CardControls::getAvailableModes(int32_t* modes) {
    if (!modes) return E_POINTER;
    if (!hasTuner_) return E_NOTIMPL;
    std::lock_guard<std::mutex> g(m_);
    v4l2_tuner t;
    if (!readTuner(&t)) return E_FAIL;
    *modes = tvAudioModesOf(t.rxsubchans);
    return S_OK;
}

HResult V4l2CardControls::putTvAudioMode(int32_t mode) {
    const uint32_t audmode = audmodeOf(mode);
    if (audmode == ~0u) return E_INVALIDARG;
    if (!hasTuner_) return E_NOTIMPL;
    std::lock_guard<std::mutex> g(m_);
    v4l2_tuner t;
    if (!readTuner(&t)) return E_FAIL;
    t.audmode = audmode;
    return io_->ioctl(VIDIOC_S_TUNER, &t) == 0 ? S_OK : E_FAIL;
}

HResult V4l2CardControls::getTvAudioMode(int32_t* mode) {
    if (!mode) return E_POINTER;
    if (!hasTuner_) return E_NOTIMPL;
    std::lock_guard<std::mutex> g(m_);
    v4l2_tuner t;
    if (!readTuner(&t)) return E_FAIL;
    *mode = tvAudioModeOf(t.audmode);
    return S_OK;
}

bool V4l2CardControls::query(ProcAmpProperty p, v4l2_queryctrl* q) {
    *q = {};
    q->id = procAmpControl(p);
    return q->id && io_->ioctl(VIDIOC_QUERYCTRL, q) == 0 && !(q->flags & V4L2_CTRL_FLAG_DISABLED);
}

HResult V4l2CardControls::getRange(ProcAmpProperty p, int32_t* min, int32_t* max, int32_t* step, int32_t* def) {
    if (!min || !max || !step || !def) return E_POINTER;
    std::lock_guard<std::mutex> g(m_);
    v4l2_queryctrl q;
    if (!query(p, &q)) return E_PROP_ID_UNSUPPORTED;
    *min = q.minimum;
    *max = q.maximum;
    *step = std::max(1, q.step);
    *def = q.default_value;
    return S_OK;
}

HResult V4l2CardControls::set(ProcAmpProperty p, int32_t value) {
    std::lock_guard<std::mutex> g(m_);
    v4l2_queryctrl q;
    if (!query(p, &q)) return E_PROP_ID_UNSUPPORTED;
    if (value < q.minimum || value > q.maximum) return E_INVALIDARG;
    v4l2_control c{q.id, value};
    return io_->ioctl(VIDIOC_S_CTRL, &c) == 0 ? S_OK : E_FAIL;
}

HResult V4l2CardControls::get(ProcAmpProperty p, int32_t* value) {
    if (!value) return E_POINTER;
    std::lock_guard<std::mutex> g(m_);
    v4l2_control c{procAmpControl(p), 0};
    if (io_->ioctl(VIDIOC_G_CTRL, &c) != 0) return E_PROP_ID_UNSUPPORTED;
    *value = c.value;
    return S_OK;
}

// ---- pins and nodes

std::vector<std::string> v4l2PinNames(const V4l2CardNodes& n) {
    std::vector<std::string> out{"Capture"};
    if (!n.mpeg || !n.rawPreview.empty()) out.push_back("Preview");
    if (!n.slicedVbi.empty()) out.push_back("CC");
    if (!n.decoder.empty()) out.push_back("Video/Muxed");
    if (!n.alsaDevice.empty()) out.push_back("Audio Preview");
    return out;
}

V4l2CardNodes groupCardNodes(const std::string& capture, const std::vector<V4l2NodeInfo>& nodes) {
    V4l2CardNodes out;
    out.capture = capture;
    auto self = std::find_if(nodes.begin(), nodes.end(), [&](const V4l2NodeInfo& n) { return n.path == capture; });
    if (self == nodes.end()) return out;
    out.mpeg = self->mpeg;
    if (self->caps & V4L2_CAP_SLICED_VBI_CAPTURE) out.slicedVbi = capture;
    for (const V4l2NodeInfo& n : nodes) {
        if (n.path == capture || self->busInfo.empty() || n.busInfo != self->busInfo) continue;
        if (out.mpeg && out.rawPreview.empty() && !n.mpeg && (n.caps & V4L2_CAP_VIDEO_CAPTURE)) out.rawPreview = n.path;
        if (out.slicedVbi.empty() && (n.caps & V4L2_CAP_SLICED_VBI_CAPTURE)) out.slicedVbi = n.path;
        if (out.decoder.empty() && (n.caps & V4L2_CAP_VIDEO_OUTPUT)) out.decoder = n.path;
    }
    return out;
}

namespace {

bool queryMpeg(V4l2Io& io) {
    for (const V4l2Format& f : enumerateFormats(io))
        if (f.pixelFormat == V4L2_PIX_FMT_MPEG || f.pixelFormat == V4L2_PIX_FMT_MPEG2) return true;
    v4l2_queryctrl q{};
    q.id = V4L2_CID_MPEG_STREAM_TYPE;
    return io.ioctl(VIDIOC_QUERYCTRL, &q) == 0 && !(q.flags & V4L2_CTRL_FLAG_DISABLED);
}

// The machine's Video4Linux nodes with what grouping needs.
std::vector<V4l2NodeInfo> machineNodes() {
    std::vector<V4l2NodeInfo> out;
    for (const DirEntry& e : listFolder("/dev", "v*")) {
        if (e.name.rfind("video", 0) != 0 && e.name.rfind("vbi", 0) != 0) continue;
        const std::string path = "/dev/" + e.name;
        HResult hr;
        auto io = openV4l2Io(path, &hr);
        if (!io) continue;
        v4l2_capability cap{};
        if (io->ioctl(VIDIOC_QUERYCAP, &cap) != 0) continue;
        V4l2NodeInfo n;
        n.path = path;
        n.busInfo = fixedText(cap.bus_info, sizeof cap.bus_info);
        n.caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        n.mpeg = (n.caps & V4L2_CAP_VIDEO_CAPTURE) && queryMpeg(*io);
        out.push_back(std::move(n));
    }
    return out;
}

// "hw:N" of the sound card on the node's device (/sys/class/video4linux/<node>/device/sound/cardN).
std::string alsaDeviceOf(const std::string& node) {
    const std::string name = node.substr(node.rfind('/') + 1);
    for (const DirEntry& e : listFolder("/sys/class/video4linux/" + name + "/device/sound", "card*")) {
        std::string_view rest = std::string_view(e.name).substr(4);
        if (!rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return "hw:" + std::string(rest);
    }
    return {};
}

class V4l2CaptureFilter final : public SourceFilter,
                                public V4l2CardControls,
                                public KsPropertySet,
                                public StreamConfigPins,
                                public SpecifyPropertyPages {
public:
    std::vector<Ref<FilterPropertyPage>> propertyPages() override { return devicePropertyPages(Ref<Filter>(this)); }
    V4l2CaptureFilter(std::unique_ptr<V4l2Io> io, const V4l2CardNodes& nodes, std::vector<MediaType> types,
                      std::string name)
        : SourceFilter(CLSID_V4l2Capture, std::move(name)), V4l2CardControls(std::move(io)), nodes_(nodes) {
        if (nodes.mpeg) encoder_ = openV4l2EncoderProperties(nodes.capture);
        for (const std::string& pin : v4l2PinNames(nodes)) {
            if (pin == "Capture") addCapture(types);
            else if (pin == "Preview") addPreview();
            else if (pin == "CC") cc_ = addSourcePin("CC", MediaType(MEDIATYPE_AUXLine21Data, MEDIASUBTYPE_Line21_BytePair), 2, 16);
            else if (pin == "Video/Muxed") addDecoder();
            else if (pin == "Audio Preview") addAudio();
        }
    }
    ~V4l2CaptureFilter() override {
        stopping_ = true;
        if (bin_) gst_element_set_state(bin_, GST_STATE_NULL);
        if (vbiFd_ >= 0) ::close(vbiFd_);
    }

    using V4l2CardControls::get;
    using V4l2CardControls::set;
    HResult set(const Guid& ps, uint32_t id, const void* inst, uint32_t instSize, const void* data, uint32_t size) override {
        return encoder_ ? encoder_->set(ps, id, inst, instSize, data, size) : E_PROP_SET_UNSUPPORTED;
    }
    HResult get(const Guid& ps, uint32_t id, const void* inst, uint32_t instSize, void* data, uint32_t size,
                uint32_t* returned) override {
        return encoder_ ? encoder_->get(ps, id, inst, instSize, data, size, returned) : E_PROP_SET_UNSUPPORTED;
    }
    HResult querySupported(const Guid& ps, uint32_t id, uint32_t* support) override {
        return encoder_ ? encoder_->querySupported(ps, id, support) : E_PROP_SET_UNSUPPORTED;
    }

    void stopping() override { stopping_ = true; }

    // ---- the capture pin's format: one capability per raw size the card lists
    Ref<StreamConfig> streamConfig(const Pin* pin) override;
    const std::vector<MediaType>& rawTypes() const { return raw_; }
    static VideoStreamCaps capabilityOf(const MediaType& mt) {
        VideoStreamCaps c;
        c.formatType = mt.formatType;
        c.minOutputWidth = c.maxOutputWidth = mt.width();
        c.minOutputHeight = c.maxOutputHeight = mt.height();
        c.outputGranularityX = c.outputGranularityY = 1;
        return c;
    }
    MediaType currentFormat() const {
        Ref<Pin> pin = findPin("Capture");
        MediaType mt;
        if (pin && failed(pin->connectionMediaType(&mt))) {
            auto types = pin->mediaTypes();
            if (!types.empty()) mt = types.front();
        }
        return mt;
    }
    HResult changeFormat(const MediaType& requested) {
        Ref<Pin> pin = findPin("Capture");
        auto it = std::find_if(raw_.begin(), raw_.end(), [&](const MediaType& t) {
            return capabilityCovers(capabilityOf(t), t.subType, requested);
        });
        if (!pin || it == raw_.end()) return VFW_E_INVALIDMEDIATYPE;
        const MediaType chosen = *it;
        return reconnectWithFormat(pin.get(), chosen, currentFormat(), [this, pin](const MediaType& t) {
            auto caps = capsForMediaType(t);
            GstCaps* c = caps ? gst_caps_from_string(caps->c_str()) : nullptr;
            if (!c) return false;
            g_object_set(byName("caps"), "caps", c, nullptr);
            gst_caps_unref(c);
            std::vector<MediaType> offered{t};
            for (const MediaType& r : raw_)
                if (!(r == t)) offered.push_back(r);
            pin->setMediaTypes(std::move(offered));
            return true;
        });
    }

protected:
    void onStreamStart(Pin*) override {
        stopping_ = false;
        pending_.clear();
    }
    HResult fillBuffer(Pin*, uint8_t* data, size_t capacity, size_t* size, RefTime* start, RefTime* stop) override {
        *start = *stop = -1;
        if (capacity < 2) return E_FAIL;
        if (vbiFd_ < 0 && failed(openVbi())) return E_FAIL;
        while (pending_.empty()) {
            if (stopping_) return S_FALSE;
            pollfd p{vbiFd_, POLLIN, 0};
            int r = ::poll(&p, 1, 100);  // bounded so a stop is seen
            if (r < 0 && errno != EINTR) return lost();
            if (r <= 0) continue;
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return lost();
            uint8_t buf[sizeof(v4l2_sliced_vbi_data) * 32];
            ssize_t n = ::read(vbiFd_, buf, sizeof buf);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                return lost();
            }
            for (auto pr : captionPairsOfSliced(buf, size_t(n))) pending_.push_back(pr);
        }
        data[0] = pending_.front().first;
        data[1] = pending_.front().second;
        pending_.erase(pending_.begin());
        *size = 2;
        return S_OK;
    }

private:
    HResult lost() {
        if (FilterGraph* g = graph()) g->notifyEvent(EC_DEVICE_LOST, 0, 0);
        return E_FAIL;
    }
    HResult openVbi() {
        int fd = ::open(nodes_.slicedVbi.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return E_DEVICE_NOT_CONNECTED;
        v4l2_format f{};
        f.type = V4L2_BUF_TYPE_SLICED_VBI_CAPTURE;
        f.fmt.sliced.service_set = V4L2_SLICED_CAPTION_525;
        if (::ioctl(fd, VIDIOC_S_FMT, &f) != 0 || !(f.fmt.sliced.service_set & V4L2_SLICED_CAPTION_525)) {
            ::close(fd);
            return E_FAIL;
        }
        vbiFd_ = fd;
        return S_OK;
    }

    static std::string capsText(const std::vector<MediaType>& types) {
        std::string caps;
        for (const MediaType& t : types)
            if (auto c = capsForMediaType(t)) caps += (caps.empty() ? "" : ";") + *c;
        return caps;
    }

    void addCapture(const std::vector<MediaType>& types) {
        for (const MediaType& t : types)
            if (t.majorType == MEDIATYPE_Video && t.width() > 0) raw_.push_back(t);
        const std::string caps = capsText(types);
        // An encoder node is read as a byte stream (its program stream); GStreamer's
        // Video4Linux source would label the MPEG format a transport stream.
        std::string desc = nodes_.mpeg ? "filesrc name=src blocksize=65536 location=\"" + nodes_.capture + "\""
                                       : "v4l2src name=src device=\"" + nodes_.capture + "\"";
        desc += " ! capsfilter name=caps";
        desc += nodes_.mpeg ? " ! queue name=cq" : " ! tee name=vt allow-not-linked=true  vt. ! queue name=cq";
        if (!addElements(desc.c_str())) return;
        if (!caps.empty()) {
            GstCaps* c = gst_caps_from_string(caps.c_str());
            if (c) {
                g_object_set(byName("caps"), "caps", c, nullptr);
                gst_caps_unref(c);
            }
        }
        GstPad* pad = gst_element_get_static_pad(byName("cq"), "src");
        addOutputPin("Capture", types, pad);
        if (pad) gst_object_unref(pad);
    }

    void addPreview() {
        if (nodes_.mpeg) {
            // The card's raw picture node, opened only while the pin is taken.
            addLazyOutput("Preview", {MediaType(MEDIATYPE_Video, GUID_NULL)},
                          "v4l2src device=\"" + nodes_.rawPreview + "\" ! queue");
            return;
        }
        std::vector<MediaType> raw;
        if (!addElements("queue name=pq") || !byName("vt")) return;
        GstPad* req = gst_element_request_pad_simple(byName("vt"), "src_%u");
        GstPad* qs = gst_element_get_static_pad(byName("pq"), "sink");
        if (req && qs) gst_pad_link(req, qs);
        if (req) gst_object_unref(req);
        if (qs) gst_object_unref(qs);
        GstPad* pad = gst_element_get_static_pad(byName("pq"), "src");
        if (auto cap = findPin("Capture")) raw = cap->mediaTypes();
        addOutputPin("Preview", raw, pad);
        if (pad) gst_object_unref(pad);
    }

    // Outputs whose source runs only while the pin is connected: an unconnected source
    // would stop the graph with a not-linked error.
    struct Branch {
        Ref<Pin> pin;
        std::string description;
        GstElement* bin = nullptr;
    };
    void addLazyOutput(const std::string& name, std::vector<MediaType> types, std::string description) {
        Ref<Pin> pin = addOutputPin(name, std::move(types), nullptr);
        if (pin) branches_.push_back({pin, std::move(description), nullptr});
    }

public:
    void pinConnected(Pin* pin) override {
        for (Branch& b : branches_) {
            if (b.pin.get() != pin || b.bin) continue;
            GError* err = nullptr;
            GstElement* inner = gst_parse_bin_from_description(b.description.c_str(), TRUE, &err);
            if (err) {
                mediaWarn("media: %s: %s", b.description.c_str(), err->message);
                g_error_free(err);
                if (inner) gst_object_unref(inner);
                return;
            }
            if (!inner || !gst_bin_add(GST_BIN(bin_), inner)) return;
            GstPad* src = gst_element_get_static_pad(inner, "src");
            setPinTarget(pin, src);
            if (src) gst_object_unref(src);
            if (GST_STATE(bin_) > GST_STATE_NULL) gst_element_sync_state_with_parent(inner);
            b.bin = inner;
        }
    }
    void pinDisconnected(Pin* pin) override {
        for (Branch& b : branches_) {
            if (b.pin.get() != pin || !b.bin) continue;
            setPinTarget(pin, nullptr);
            gst_element_set_state(b.bin, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(bin_), b.bin);
            b.bin = nullptr;
        }
    }

private:
    void addDecoder() {
        // The card's decoder takes the program stream as written to its output node.
        std::string desc = "filesink name=dec sync=false async=false buffer-mode=unbuffered location=\"" + nodes_.decoder + "\"";
        if (!addElements(desc.c_str())) return;
        GstPad* pad = gst_element_get_static_pad(byName("dec"), "sink");
        addInputPin("Video/Muxed", {MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM),
                                    MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO)}, pad);
        if (pad) gst_object_unref(pad);
    }

    void addAudio() {
        addLazyOutput("Audio Preview", {pcmType(48000, 2)},
                      "alsasrc device=" + nodes_.alsaDevice +
                          " ! audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! queue");
    }

    V4l2CardNodes nodes_;
    std::vector<Branch> branches_;
    Ref<KsPropertySet> encoder_;
    Ref<Pin> cc_;
    int vbiFd_ = -1;
    std::vector<std::pair<uint8_t, uint8_t>> pending_;
    std::atomic<bool> stopping_{false};
    std::vector<MediaType> raw_;     // the raw sizes the capture pin can take
    Ref<StreamConfig> config_;
};

} // namespace

namespace {
class V4l2StreamConfig final : public StreamConfig {
public:
    explicit V4l2StreamConfig(V4l2CaptureFilter* f) : f_(f) {}
    HResult getNumberOfCapabilities(int32_t* count) override {
        if (!count) return E_POINTER;
        *count = int32_t(f_->rawTypes().size());
        return S_OK;
    }
    HResult getStreamCaps(int32_t index, MediaType* mt, VideoStreamCaps* caps) override {
        if (!mt || !caps) return E_POINTER;
        if (index < 0) return E_INVALIDARG;
        if (size_t(index) >= f_->rawTypes().size()) return S_FALSE;
        *mt = f_->rawTypes()[size_t(index)];
        *caps = V4l2CaptureFilter::capabilityOf(*mt);
        return S_OK;
    }
    HResult getFormat(MediaType* mt) override {
        if (!mt) return E_POINTER;
        *mt = f_->currentFormat();
        return S_OK;
    }
    HResult setFormat(const MediaType& mt) override { return f_->changeFormat(mt); }

private:
    V4l2CaptureFilter* f_;  // owns this face
};
} // namespace

Ref<StreamConfig> V4l2CaptureFilter::streamConfig(const Pin* pin) {
    if (!pin || pin->name() != "Capture" || raw_.empty() || pin->filter() != this) return nullptr;
    if (!config_) config_ = makeObject<V4l2StreamConfig>(this);
    return config_;
}

Ref<Filter> createV4l2CaptureFilter(const std::string& path, const std::string& friendlyName, HResult* result) {
    HResult hr = S_OK;
    std::unique_ptr<V4l2Io> io = openV4l2Io(path, &hr);
    if (!io) {
        if (result) *result = hr;
        return nullptr;
    }
    V4l2CardNodes card = groupCardNodes(path, machineNodes());
    card.alsaDevice = alsaDeviceOf(path);
    return createV4l2CaptureFilter(std::move(io), card, friendlyName, result);
}

Ref<Filter> createV4l2CaptureFilter(std::unique_ptr<V4l2Io> io, const V4l2CardNodes& nodes,
                                    const std::string& friendlyName, HResult* result) {
    if (!io) {
        if (result) *result = E_POINTER;
        return nullptr;
    }
    V4l2CardNodes card = nodes;
    card.mpeg = card.mpeg || queryMpeg(*io);
    std::vector<MediaType> types = mediaTypesOf(enumerateFormats(*io));
    if (card.mpeg) types = {MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM)};
    if (types.empty()) {
        if (result) *result = VFW_E_NO_ACCEPTABLE_TYPES;
        return nullptr;
    }
    ensureGstreamer();
    Ref<Filter> f(makeObject<V4l2CaptureFilter>(std::move(io), card, std::move(types), friendlyName));
    if (result) *result = S_OK;
    return f;
}

} // namespace plat
