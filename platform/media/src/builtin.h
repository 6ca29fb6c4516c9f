#pragma once
#include "plat/media/filters.h"

#include <condition_variable>
#include <memory>
#include <set>

namespace plat {
// The built-in filters whose GStreamer elements are installed.
std::vector<FilterRegistration> builtinFilters();

// ---- sound outputs ----

// Where an audio renderer plays: the default output (PulseAudio when it runs, else the
// first ALSA card, else nowhere), nowhere in real time, a PulseAudio sink or an ALSA device.
enum class AudioOutput { Auto, Null, Pulse, Alsa };

// What a virtual output played, kept as a 16-bit PCM WAVE file whose sizes are brought up
// to date after every write, so the file reads whole while it grows. Called from one
// streaming thread at a time.
class WaveRecorder {
public:
    explicit WaveRecorder(std::string path) : path_(std::move(path)) {}
    ~WaveRecorder();
    WaveRecorder(const WaveRecorder&) = delete;
    WaveRecorder& operator=(const WaveRecorder&) = delete;
    // Appends interleaved 16-bit samples; other rates or channel counts start the file anew.
    void write(int rate, int channels, const uint8_t* data, size_t size);

private:
    std::string path_;
    int fd_ = -1;
    int rate_ = 0, channels_ = 0;
    uint64_t dataBytes_ = 0;
    bool failed_ = false;
};

// An audio renderer on an output; device names the PulseAudio sink or ALSA device (empty:
// the default one); a null output with a recorder keeps what it played.
Ref<Filter> makeAudioRenderer(const Guid& clsid, std::string name, AudioOutput output, const std::string& device,
                              std::unique_ptr<WaveRecorder> recorder);

// The catalogue's sound outputs: one audio renderer moniker "DirectSound: <name>" per
// output of the device catalogue, bound to a renderer on that output.
void appendAudioOutputs(std::vector<DeviceMoniker>& monikers);
bool isAudioOutputMoniker(const DeviceMoniker& moniker);
// Audio files as the file source tells them, and the decoder that takes them.
extern const Guid MEDIASUBTYPE_WAVE;        // a RIFF WAVE file
extern const Guid MEDIASUBTYPE_MPEG1Audio;  // an MPEG audio file
extern const Guid MEDIASUBTYPE_RealMedia;  // a RealMedia file (".RMF")
extern const Guid CLSID_AudioFileDecoder;   // "Audio File Decoder": audio files to PCM

// The default output: the device file's sound output marked default="1" when it lists one
// (<Device category="audio" name="Main" virtual="null" file="/path/main.wav" default="1" />;
// a virtual one keeps its recording, one with a "path" is that ALSA device), else the
// machine's default.
Ref<Filter> makeDefaultAudioRenderer();
HResult bindAudioOutput(const DeviceMoniker& moniker, Ref<Filter>* out);

// Encoders and multiplexers (encoders.cpp), the video renderer family (renderers.cpp).
void appendEncoderFilters(std::vector<FilterRegistration>& out);
void appendRendererFilters(std::vector<FilterRegistration>& out);
void appendCaptionFilters(std::vector<FilterRegistration>& out);  // line21.cpp
void appendAsfWriterFilters(std::vector<FilterRegistration>& out);  // asfwriter.cpp
void appendDmoWrapperFilters(std::vector<FilterRegistration>& out);  // dmo.cpp
void appendStreamBufferFilters(std::vector<FilterRegistration>& out);  // streambuffer.cpp: the source of recordings
// dvddecoders.cpp: the MPEG-2 video decoder (with a sub-picture input) and the disc sound
// decoder, which takes a new parser and decoder whenever its input's format changes.
Ref<Filter> makeMpeg2VideoDecoder();
// A custom downstream event with a "caps" string field a source sends before it changes its
// sound format: the disc sound decoder sets up the new format's decoder on it.
constexpr const char* kFormatChange = "ndx-format-change";
// A custom downstream event a disc source sends on its sub-picture stream where it jumps
// (a chapter, title or menu played anew): the sub-picture blender drops the sub-picture of
// the stretch before the jump there, so the next one is not held back until that one ends.
constexpr const char* kSubpictureJump = "ndx-subpicture-jump";
Ref<Filter> makeDvdAudioDecoder(const Guid& clsid, const char* name, std::vector<MediaType> inputs);
extern const Guid CLSID_DvdAudioDecoder;  // "Microsoft MPEG-1/DD Audio Decoder"
// dvdnav.cpp: "DVD Navigator".
Ref<Filter> makeDvdNavigator();
} // namespace plat
