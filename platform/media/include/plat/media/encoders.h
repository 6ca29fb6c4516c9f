#pragma once
// Software encoders and multiplexers: the MPEG-2 video and MPEG audio compressors, the
// one-filter MPEG-2 encoder (raw picture and sound in, program stream out), the MPEG-2
// program-stream multiplexer and the AVI multiplexer, with the compression faces the
// live graphs set up (key frames, quality, the audio formats offered).
#include <cstdint>
#include <vector>

#include "plat/media/filters.h"

namespace plat {

extern const Guid KSCATEGORY_ENCODER;
extern const Guid KSCATEGORY_MULTIPLEXER;

extern const Guid CLSID_MPEG2VideoEncoder;  // "Microsoft MPEG-2 Video Encoder" (video compressors, encoders)
extern const Guid CLSID_MPEG2AudioEncoder;  // "Microsoft MPEG-2 Audio Encoder" (audio compressors, encoders)
extern const Guid CLSID_MPEG2Encoder;       // "Microsoft MPEG-2 Encoder" (picture and sound to a program stream)
extern const Guid CLSID_MPEG2Multiplexer;   // "MPEG-2 Multiplexer" (program stream; also a multiplexer device)
extern const Guid CLSID_AviDest;            // "AVI Mux"

// Capability bits of VideoCompression::getInfo.
constexpr int32_t CompressionCaps_CanQuality = 1;
constexpr int32_t CompressionCaps_CanCrunch = 2;
constexpr int32_t CompressionCaps_CanKeyFrame = 4;
constexpr int32_t CompressionCaps_CanBFrame = 8;
constexpr int32_t CompressionCaps_CanWindow = 0x10;

// A video compressor's options. Negative values ask for the encoder's default. Changes
// take effect when the graph next leaves the stopped state.
class VideoCompression : public virtual Object {
public:
    virtual HResult getInfo(int32_t* capabilities, int32_t* defaultKeyFrameRate, int32_t* defaultPFramesPerKey,
                            double* defaultQuality) = 0;
    // Pictures from one key frame to the next.
    virtual HResult putKeyFrameRate(int32_t rate) = 0;
    virtual HResult getKeyFrameRate(int32_t* rate) = 0;
    // Predicted pictures between two key frames.
    virtual HResult putPFramesPerKeyFrame(int32_t frames) = 0;
    virtual HResult getPFramesPerKeyFrame(int32_t* frames) = 0;
    // 0 (worst) to 1 (best); negative for the default.
    virtual HResult putQuality(double quality) = 0;
    virtual HResult getQuality(double* quality) = 0;
};

// A compressor's own configuration and about boxes, for compressors that bring dialogs of
// their own instead of (or besides) property pages. owner is the window the box belongs to.
class CompressDialogs : public virtual Object {
public:
    virtual bool hasConfigure() const = 0;
    virtual bool hasAbout() const = 0;
    virtual HResult showConfigure(int32_t owner) = 0;
    virtual HResult showAbout(int32_t owner) = 0;
};

// An audio compressor's output formats: the list it offers and the one in use.
class AudioCompression : public virtual Object {
public:
    virtual HResult getFormats(std::vector<WaveFormat>* formats) = 0;
    // Sample rate and channels must be one of the list's; the average bytes per second
    // chooses the bit rate (0: the list's for that rate and channel count).
    virtual HResult setFormat(const WaveFormat& format) = 0;
    virtual HResult getFormat(WaveFormat* format) = 0;
};

// A multiplexer joining the streams of a live source for a live consumer (a network
// stream). Its inputs may come timed on different bases (one by the source's own times,
// another by a parser's count of frames, a third not at all); the multiplexer places them
// by time and waits for the one behind, so in live mode every buffer is timed by its
// arrival at the multiplexer instead, one base for all. Each input then also drops its
// oldest data when the multiplexer does not take it: a stalled consumer never holds back
// the source it shares with others (the live picture, a recording). Switched on before any
// input connects; multiplexers that write a recording keep their inputs' times.
class LiveMultiplexer : public virtual Object {
public:
    virtual HResult setLive() = 0;
    virtual bool isLive() const = 0;
};

} // namespace plat
