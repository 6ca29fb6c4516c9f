// Sound outputs as audio renderers: one "DirectSound: <name>" moniker per output of the
// device catalogue, and the WAVE recording of virtual outputs.
#include "builtin.h"

#include "plat/base/text.h"
#include "plat/media/devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace plat {

namespace {

// Lists sound outputs as monikers, turns such a moniker back into a renderer, and makes the
// renderer of the default output. The prefix below ties the steps together: it goes before the
// output's name on listing, marks the moniker as a sound output, and is cut off again on binding.
// Both ways to a renderer choose alike: a virtual output gets the null output, with a recorder if
// it names a file; a path gets ALSA; anything else stays automatic. The recorder then belongs to
// the renderer.
constexpr std::string_view kOutputPrefix = "DirectSound: ";
constexpr size_t kWaveHeader = 44;

// Stores the low byte first whatever the machine's byte order, as WAVE fields need: 0x1234 becomes
// 34 12.
void put16(uint8_t* at, uint16_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}
void put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(v >> (8 * i));
}

// pwrite may take only part of the data, so this loops until nothing is left, moving the offset
// along. An interrupted call is repeated; another error, or a write of nothing, gives false.
bool writeAll(int fd, const uint8_t* data, size_t size, off_t at) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
        at += n;
    }
    return true;
}

std::string option(const MediaDevice& d, std::string_view key) {
    for (const auto& [k, v] : d.virtualOptions)
        if (k == key) return v;
    return {};
}

} // namespace

WaveRecorder::~WaveRecorder() {
    if (fd_ >= 0) ::close(fd_);
}

void WaveRecorder::write(int rate, int channels, const uint8_t* data, size_t size) {
    // failed_ is final: after one failed open, truncation or write, later calls return here.
    if (failed_ || rate <= 0 || channels <= 0) return;
    // One WAVE header describes one format, so a change of format empties the open file, and
    // resetting dataBytes_ puts the next samples right behind the header again.
    if (fd_ < 0 || rate != rate_ || channels != channels_) {
        if (fd_ < 0) fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) {
            std::fprintf(stderr, "audio output: cannot record into %s: %s\n", path_.c_str(), std::strerror(errno));
            failed_ = true;
            return;
        }
        rate_ = rate;
        channels_ = channels;
        dataBytes_ = 0;
    }
    // The samples go in before the header, so the sizes never count samples that are not in the
    // file yet.
    if (!writeAll(fd_, data, size, off_t(kWaveHeader + dataBytes_))) {
        failed_ = true;
        return;
    }
    dataBytes_ += size;
    // The size fields have 32 bits. The cap keeps the RIFF size, which adds 36 header bytes, from
    // wrapping round to a small number.
    const auto bytes = uint32_t(std::min<uint64_t>(dataBytes_, 0xFFFFFFFFu - 36));
    uint8_t h[kWaveHeader];
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);  // PCM
    put16(h + 22, uint16_t(channels_));
    put32(h + 24, uint32_t(rate_));
    // Bytes per second at two bytes a sample: 48000 Hz stereo gives 48000 * 2 * 2 = 192000, and 4
    // bytes per frame in the next field.
    put32(h + 28, uint32_t(rate_) * uint32_t(channels_) * 2);
    put16(h + 32, uint16_t(channels_ * 2));
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, bytes);
    if (!writeAll(fd_, h, sizeof h, 0)) failed_ = true;
}

void appendAudioOutputs(std::vector<DeviceMoniker>& monikers) {
    for (const MediaDevice& d : enumerateDevices(DeviceCategory::AudioRenderer))
        monikers.push_back({std::string(kOutputPrefix) + d.friendlyName, CLSID_DSoundRender, d.path});
}

Ref<Filter> makeDefaultAudioRenderer() {
    AudioOutput output = AudioOutput::Auto;
    std::string device;
    std::unique_ptr<WaveRecorder> recorder;
    for (const DeviceEntry& e : readDeviceEntries(deviceListPath())) {
        // The first sound entry marked default decides; if it has neither a virtual kind nor a
        // path, the output stays Auto with an empty device name.
        if (e.category != "audio" || e.attribute("default") != "1") continue;
        if (!e.attribute("virtual").empty()) {
            output = AudioOutput::Null;
            if (std::string file = e.attribute("file"); !file.empty()) recorder = std::make_unique<WaveRecorder>(file);
        } else if (!(device = e.attribute("path")).empty()) {
            output = AudioOutput::Alsa;
        }
        break;
    }
    return makeAudioRenderer(CLSID_DSoundRender, "Default DirectSound Device", output, device, std::move(recorder));
}

bool isAudioOutputMoniker(const DeviceMoniker& moniker) {
    return moniker.clsid == CLSID_DSoundRender && moniker.friendlyName.starts_with(kOutputPrefix);
}

// Expects a moniker that isAudioOutputMoniker accepts, because substr throws on a name shorter
// than the prefix. *out is written only on success.
HResult bindAudioOutput(const DeviceMoniker& moniker, Ref<Filter>* out) {
    if (!out) return E_POINTER;
    const std::string_view name = std::string_view(moniker.friendlyName).substr(kOutputPrefix.size());
    // The output as the catalogue lists it now: it may have gone since the moniker was made.
    const std::vector<MediaDevice> devices = enumerateDevices(DeviceCategory::AudioRenderer);
    const auto d = std::find_if(devices.begin(), devices.end(), [&](const MediaDevice& x) {
        return x.friendlyName == name && x.path == moniker.devicePath;
    });
    if (d == devices.end()) return VFW_E_NOT_FOUND;
    AudioOutput output = AudioOutput::Auto;
    std::unique_ptr<WaveRecorder> recorder;
    if (!d->virtualKind.empty()) {
        output = AudioOutput::Null;
        if (std::string file = option(*d, "file"); !file.empty()) recorder = std::make_unique<WaveRecorder>(file);
    } else if (!d->path.empty()) {
        output = AudioOutput::Alsa;
    }
    Ref<Filter> f = makeAudioRenderer(CLSID_DSoundRender, moniker.friendlyName, output, d->path, std::move(recorder));
    if (!f || f->pins().empty()) return E_FAIL;
    *out = f;
    return S_OK;
}

} // namespace plat
