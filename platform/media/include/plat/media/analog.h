#pragma once
// Analogue capture: crossbar routing with the connector types callers compare with, the
// TV tuner (channels, countries, cable or antenna, auto-tune), TV audio modes and the
// picture controls (proc-amp), the channel tables of resources/TV, and the virtual
// analogue card that behaves like a real one in tests.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/media/graph.h"

namespace plat {

// Physical connector types of crossbar pins.
constexpr int32_t PhysConn_Video_Tuner = 1;
constexpr int32_t PhysConn_Video_Composite = 2;
constexpr int32_t PhysConn_Video_SVideo = 3;
constexpr int32_t PhysConn_Video_VideoDecoder = 12;
constexpr int32_t PhysConn_Audio_Tuner = 0x1000;
constexpr int32_t PhysConn_Audio_Line = 0x1001;
constexpr int32_t PhysConn_Audio_AudioDecoder = 0x1009;

class Crossbar : public virtual Object {
public:
    virtual HResult getPinCounts(int32_t* outputs, int32_t* inputs) = 0;
    // The pin's related pin (video with its audio) and its connector type.
    virtual HResult getPinInfo(bool isInput, int32_t index, int32_t* relatedIndex, int32_t* physicalType) = 0;
    virtual HResult canRoute(int32_t output, int32_t input) = 0;  // S_OK or S_FALSE
    virtual HResult route(int32_t output, int32_t input) = 0;
    virtual HResult isRoutedTo(int32_t output, int32_t* input) = 0;
};

enum class TunerInput : int32_t { Cable = 0, Antenna = 1 };
constexpr int32_t AMTUNER_NOSIGNAL = 0;
constexpr int32_t AMTUNER_SIGNALPRESENT = 1;
constexpr int32_t AMTUNER_MODE_TV = 0x1;
constexpr int32_t AMTUNER_MODE_FM_RADIO = 0x2;
// The FM band as the tuners here cover it (Hz); a radio "channel" is its frequency.
constexpr int32_t kFmBandLow = 87500000;
constexpr int32_t kFmBandHigh = 108000000;
constexpr int32_t AnalogVideo_NTSC_M = 0x1;
constexpr int32_t AnalogVideo_PAL_B = 0x10;
constexpr int32_t AnalogVideo_PAL_I = 0x100;
constexpr int32_t AnalogVideo_SECAM_L = 0x40000;

class AnalogTvTuner : public virtual Object {
public:
    // Tunes a channel of the current country's table (or its hand-set/auto-tuned frequency).
    virtual HResult putChannel(int32_t channel) = 0;
    virtual HResult getChannel(int32_t* channel) = 0;
    virtual HResult channelMinMax(int32_t* min, int32_t* max) = 0;
    virtual HResult putCountryCode(int32_t country) = 0;
    virtual HResult getCountryCode(int32_t* country) = 0;
    virtual HResult putTuningSpace(int32_t space) = 0;
    virtual HResult getTuningSpace(int32_t* space) = 0;
    virtual HResult putInputType(TunerInput type) = 0;
    virtual HResult getInputType(TunerInput* type) = 0;
    virtual HResult getVideoFrequency(int32_t* hz) = 0;
    virtual HResult signalPresent(int32_t* strength) = 0;
    virtual HResult putTvFormat(int32_t format) = 0;
    virtual HResult getTvFormat(int32_t* format) = 0;
    // Searches around the channel's frequency; *found 1 with the frequency recorded in the
    // auto-tune table, 0 with 0 recorded.
    virtual HResult autoTune(int32_t channel, int32_t* found) = 0;
    // The auto-tune table (position i is channel i + 1, 0 = no signal); the TV store
    // keeps it in the settings store. Setting it makes tuning use its frequencies.
    virtual HResult getAutoTuneTable(std::vector<uint32_t>* table) = 0;
    virtual HResult setAutoTuneTable(const std::vector<uint32_t>& table) = 0;
    // Tunes an exact frequency (Hz) of the current mode; a tuner that tunes only by
    // channel answers E_NOTIMPL.
    virtual HResult putFrequency(int32_t) { return E_NOTIMPL; }
    // Tuner modes (AMTUNER_MODE_* bits): television only unless the tuner has more.
    virtual HResult tunerModes(int32_t* modes) {
        if (!modes) return E_POINTER;
        *modes = AMTUNER_MODE_TV;
        return S_OK;
    }
    virtual HResult putTunerMode(int32_t mode) { return mode == AMTUNER_MODE_TV ? S_OK : E_INVALIDARG; }
    virtual HResult getTunerMode(int32_t* mode) { return tunerModes(mode); }
};

// The capture filter's video decoder: the analogue standard (AnalogVideo_* bit) it decodes.
class AnalogVideoDecoder : public virtual Object {
public:
    virtual HResult availableTVFormats(int32_t* formats) = 0;
    virtual HResult putTVFormat(int32_t format) = 0;
    virtual HResult getTVFormat(int32_t* format) = 0;
};

constexpr int32_t TVAUDIO_MODE_MONO = 0x6;
constexpr int32_t TVAUDIO_MODE_STEREO = 0x2;
constexpr int32_t TVAUDIO_MODE_LANG_A = 0x10;
constexpr int32_t TVAUDIO_MODE_LANG_B = 0x20;

class TvAudio : public virtual Object {
public:
    virtual HResult getAvailableModes(int32_t* modes) = 0;
    virtual HResult putTvAudioMode(int32_t mode) = 0;
    virtual HResult getTvAudioMode(int32_t* mode) = 0;
};

enum class ProcAmpProperty : int32_t { Brightness = 0, Contrast = 1, Hue = 2, Saturation = 3 };

class VideoProcAmp : public virtual Object {
public:
    virtual HResult getRange(ProcAmpProperty p, int32_t* min, int32_t* max, int32_t* step, int32_t* def) = 0;
    virtual HResult set(ProcAmpProperty p, int32_t value) = 0;
    virtual HResult get(ProcAmpProperty p, int32_t* value) = 0;
};

// Channel tables: channel -> video carrier frequency (Hz) of a country and input, read
// from "TV/AnalogChannels.txt" of the install folder. A country without a table uses
// country 1's. Empty when the file is missing.
std::vector<std::pair<int32_t, uint32_t>> analogChannelTable(int32_t country, TunerInput input);

extern const Guid CLSID_VirtualAnalogCard;

// A virtual analogue card: output pins "Capture" (32-bit RGB, 320x240, 25 frames/s),
// "Audio" (16-bit stereo PCM, 48 kHz) and "CC" (caption byte pairs, one per frame: a
// station sends the pop-on caption "CH <n>"). Channels of carriers (numbers) show their number on
// a colour of their own with a tone of 100 x N Hz; other channels show snow and silence
// and report no signal. Composite shows colour bars, S-Video a checkerboard; the line
// input plays a 1 kHz tone. Frames are paced by the suite's clock. The tuner also tunes
// exact frequencies: a carrier's channel has signal within 1 MHz of its table frequency.
// In FM mode it tunes the FM band by frequency and finds the fmStations (Hz) within 50 kHz.
Ref<Filter> createVirtualAnalogCard(std::vector<int32_t> carriers, std::string friendlyName = "",
                                    std::vector<int32_t> fmStations = {});

extern const Guid CLSID_VirtualEncoderCard;
inline constexpr const char* kVirtualEncoderCardName = "Nuvadex Virtual MPEG-2 Encoder Card";

// The same card with a hardware MPEG-2 encoder: output pin "Capture" carries an MPEG-2
// program stream (MPEG-2 video 320x240 at 25 frames/s, stream id 0xE0; MPEG-1 layer II
// 48 kHz stereo, stream id 0xC0); with preview also "Preview", the raw picture (the two
// outputs of a two-encoder recorder card). Crossbar, tuner, TV audio and proc-amp as the
// analogue card. Null when an encoder element is missing.
Ref<Filter> createVirtualEncoderCard(std::vector<int32_t> carriers, std::string friendlyName = "", bool preview = false);

extern const Guid CLSID_VirtualDvCard;

// The same card as a DV source: output pin "DV Video" carries DV frames of the picture (PAL,
// 720 x 576, 25 frames/s), "Audio" the sound as PCM. With mpegFormats their stream
// configurations also take MPEG-2 video (352 x 240 to 720 x 576) and MPEG audio (a wave
// format tagged MPEG), which the card then encodes. Crossbar, tuner, TV audio and proc-amp
// as the analogue card. Null when a DV element is missing.
Ref<Filter> createVirtualDvCard(std::vector<int32_t> carriers, std::string friendlyName = "", bool mpegFormats = false);

} // namespace plat
