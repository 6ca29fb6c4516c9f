#pragma once
// Media types: what flows between two pins. A type is a major type, a sub-type and a
// format block whose layout the format type names (video info 1 and 2, MPEG-2 video info,
// wave format and MPEG-1 wave format). Format blocks keep their stored byte layout
// (little-endian, 32-bit fields) because they cross into files and other programs.
//
// Every type the media layer can carry maps to GStreamer caps and back; a type with no
// mapping cannot connect. A GUID_NULL major or sub-type is a wildcard: it matches any
// value when types are compared and adds no constraint to the caps.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plat/base/guid.h"

namespace plat {

Guid guidOf(const char* text);  // a constant's text form; aborts on a malformed literal

extern const Guid GUID_NULL;

extern const Guid MEDIATYPE_Video;
extern const Guid MEDIATYPE_Audio;
extern const Guid MEDIATYPE_Stream;
extern const Guid MEDIATYPE_Text;
extern const Guid MEDIATYPE_AUXLine21Data;       // closed captions
extern const Guid MEDIASUBTYPE_Line21_BytePair;  // two caption bytes per field
// Table streams of a demultiplexer: the transport packets of the tables' PIDs.
extern const Guid MEDIATYPE_MPEG2_SECTIONS;
extern const Guid MEDIASUBTYPE_ATSC_SI;
extern const Guid MEDIASUBTYPE_DVB_SI;
extern const Guid MEDIASUBTYPE_MPEG2DATA;

extern const Guid MEDIASUBTYPE_MPEG2_TRANSPORT;
extern const Guid MEDIASUBTYPE_MPEG2_PROGRAM;
extern const Guid MEDIASUBTYPE_MPEG1System;
extern const Guid MEDIASUBTYPE_Avi;
extern const Guid MEDIASUBTYPE_Asf;
extern const Guid MEDIASUBTYPE_MPEG2_VIDEO;
extern const Guid MEDIASUBTYPE_H264;
extern const Guid MEDIASUBTYPE_dvsd;  // DV video frames (standard definition)
extern const Guid MEDIASUBTYPE_MPEG2_AUDIO;
extern const Guid MEDIASUBTYPE_MPEG1AudioPayload;
extern const Guid MEDIASUBTYPE_MP3;
extern const Guid MEDIASUBTYPE_DOLBY_AC3;
extern const Guid MEDIASUBTYPE_PCM;
extern const Guid MEDIASUBTYPE_RGB24;
extern const Guid MEDIASUBTYPE_RGB32;
extern const Guid MEDIASUBTYPE_ARGB32;
extern const Guid MEDIASUBTYPE_YUY2;
extern const Guid MEDIASUBTYPE_I420;
extern const Guid MEDIASUBTYPE_IYUV;
extern const Guid MEDIASUBTYPE_YV12;
extern const Guid MEDIASUBTYPE_NV12;

extern const Guid FORMAT_None;
extern const Guid FORMAT_VideoInfo;
extern const Guid FORMAT_VideoInfo2;
extern const Guid FORMAT_MPEG2Video;
extern const Guid FORMAT_MPEGVideo;  // MPEG-1 video: the plain video header, then the sequence header
extern const Guid FORMAT_WaveFormatEx;

// Time in 100 ns units, the unit of every media time of this layer.
using RefTime = int64_t;
constexpr RefTime kUnitsPerSecond = 10'000'000;

struct RectL {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const RectL&) const = default;
};

struct BitmapInfoHeader {  // 40 bytes
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0;  // FOURCC, or 0 for RGB
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
    bool operator==(const BitmapInfoHeader&) const = default;
};

struct VideoInfo {  // FORMAT_VideoInfo, 88 bytes
    RectL source, target;
    uint32_t bitRate = 0;
    uint32_t bitErrorRate = 0;
    RefTime avgTimePerFrame = 0;
    BitmapInfoHeader bmi;
    bool operator==(const VideoInfo&) const = default;
};

// Interlace flags of a VideoInfo2 block.
constexpr uint32_t AMINTERLACE_IsInterlaced = 0x1;
constexpr uint32_t AMINTERLACE_1FieldPerSample = 0x2;
constexpr uint32_t AMINTERLACE_Field1First = 0x4;
constexpr uint32_t AMINTERLACE_FieldPatBothRegular = 0x20;
constexpr uint32_t AMINTERLACE_FieldPatBothIrregular = 0x30;
constexpr uint32_t AMINTERLACE_DisplayModeBobOrWeave = 0x80;

struct VideoInfo2 {  // FORMAT_VideoInfo2, 112 bytes
    RectL source, target;
    uint32_t bitRate = 0;
    uint32_t bitErrorRate = 0;
    RefTime avgTimePerFrame = 0;
    uint32_t interlaceFlags = 0;
    uint32_t copyProtectFlags = 0;
    uint32_t pictAspectRatioX = 0;
    uint32_t pictAspectRatioY = 0;
    uint32_t controlFlags = 0;
    uint32_t reserved2 = 0;
    BitmapInfoHeader bmi;
    bool operator==(const VideoInfo2&) const = default;
};

struct Mpeg2VideoInfo {  // FORMAT_MPEG2Video: 132 bytes and the sequence header
    VideoInfo2 hdr;
    uint32_t startTimeCode = 0;
    uint32_t profile = 0;
    uint32_t level = 0;
    uint32_t flags = 0;
    std::vector<uint8_t> sequenceHeader;
    bool operator==(const Mpeg2VideoInfo&) const = default;
};

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_MPEG = 0x50;
constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x55;
constexpr uint16_t WAVE_FORMAT_DOLBY_AC3_SPDIF = 0x92;

struct WaveFormat {  // FORMAT_WaveFormatEx: 18 bytes and cbSize extra bytes
    uint16_t formatTag = WAVE_FORMAT_PCM;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> extra;  // cbSize bytes
    bool operator==(const WaveFormat&) const = default;
};

struct Mpeg1WaveFormat {  // WaveFormat with 22 extra bytes (MPEG-1 audio), 40 bytes
    WaveFormat wfx;       // formatTag WAVE_FORMAT_MPEG
    uint16_t headLayer = 2;  // ACM_MPEG_LAYER1 = 1, LAYER2 = 2, LAYER3 = 4
    uint32_t headBitrate = 0;
    uint16_t headMode = 0;
    uint16_t headModeExt = 0;
    uint16_t headEmphasis = 0;
    uint16_t headFlags = 0;
    uint32_t ptsLow = 0;
    uint32_t ptsHigh = 0;
};

// Encoders and decoders of the format blocks. A decoder refuses a block shorter than its
// fixed part or than the variable part it declares.
std::vector<uint8_t> encodeVideoInfo(const VideoInfo& v);
std::optional<VideoInfo> decodeVideoInfo(const std::vector<uint8_t>& block);
std::vector<uint8_t> encodeVideoInfo2(const VideoInfo2& v);
std::optional<VideoInfo2> decodeVideoInfo2(const std::vector<uint8_t>& block);
std::vector<uint8_t> encodeMpeg2VideoInfo(const Mpeg2VideoInfo& v);
std::optional<Mpeg2VideoInfo> decodeMpeg2VideoInfo(const std::vector<uint8_t>& block);
std::vector<uint8_t> encodeWaveFormat(const WaveFormat& w);
std::optional<WaveFormat> decodeWaveFormat(const std::vector<uint8_t>& block);
std::vector<uint8_t> encodeMpeg1WaveFormat(const Mpeg1WaveFormat& w);
std::optional<Mpeg1WaveFormat> decodeMpeg1WaveFormat(const std::vector<uint8_t>& block);

struct MediaType {
    Guid majorType;
    Guid subType;
    Guid formatType = FORMAT_None;
    std::vector<uint8_t> format;
    bool fixedSizeSamples = false;
    bool temporalCompression = false;
    uint32_t sampleSize = 0;

    MediaType() = default;
    MediaType(const Guid& major, const Guid& sub) : majorType(major), subType(sub) {}
    bool operator==(const MediaType&) const = default;

    // True when the format block is present, known and as long as it declares (a type
    // without block is valid).
    bool formatValid() const;
    // Major and sub-type agree, GUID_NULL matching anything; format blocks are not compared.
    bool matches(const MediaType& other) const;
    bool partial() const { return majorType.isNull() || subType.isNull(); }
    // The video frame size the format block gives (0 x 0 when none).
    int32_t width() const;
    int32_t height() const;
};

MediaType videoType(const Guid& subType, int32_t width, int32_t height, RefTime avgTimePerFrame = 0);
MediaType pcmType(uint32_t samplesPerSec, uint16_t channels, uint16_t bitsPerSample = 16);

// GStreamer caps text of a type ("video/mpegts, systemstream=(boolean)true"), "ANY" for a
// wildcard type, nullopt when the type has no mapping or its format block is invalid.
std::optional<std::string> capsForMediaType(const MediaType& mt);
// The type of fixed or partial caps text; nullopt when the caps have no mapping.
std::optional<MediaType> mediaTypeForCaps(const std::string& caps);
// The format of raw pictures as a stream carries them (fixed caps text with their size):
// a VideoInfo2 block with the picture's size, frame time, shape and interlacing (mode and
// field order); nullopt for other caps.
std::optional<VideoInfo2> videoInfo2ForCaps(const std::string& caps);

// "Video/MPEG2_VIDEO" style name for logs.
std::string describeMediaType(const MediaType& mt);

} // namespace plat
