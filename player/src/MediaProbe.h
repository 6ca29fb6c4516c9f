#pragma once
// Media probing without a playback graph: the container of a file from its first bytes, and
// the video codec, audio codec and channel count from the container's own headers. Every
// probe reads only what it was given or what lies inside the file: a truncated or lying file
// ends the probe with what was found so far.
#include <cstddef>
#include <cstdint>
#include <string>

#include "plat/com/hresult.h"

namespace ndx::player {

constexpr size_t kProbeBytes = 16384;

// The container code ("FAVI", "FMKV", "FMPG", "FOGM", "FRM", "FQT", "FMP4", "FFLV", "FWMV",
// "FTP") of a file's first bytes (at most kProbeBytes are looked at); empty when none.
std::string MediaTypeOfBytes(const uint8_t* data, size_t size);
// The container code of a file; false when it cannot be read or nothing matches.
bool GetMediaFileType(const std::string& path, std::string* type);

// The audio code of a WAVE format tag ("AMP3" for 0x0055 ...); empty when unknown.
std::string AudioCodeOfTag(uint32_t tag);

struct ProbeResult {
    std::string video;
    std::string audio;
    std::string subtitle;  // Matroska only
    int32_t channels = 0;
};

// The probes over a file's bytes (the first bytes for the buffer probes; a reader for the
// walking ones). Each starts from an empty result.
ProbeResult ProbeAVIBytes(const uint8_t* data, size_t size);
ProbeResult ProbeOGMBytes(const uint8_t* data, size_t size);
ProbeResult ProbeMKVBytes(const uint8_t* data, size_t size);
ProbeResult ProbeFLVBytes(const uint8_t* data, size_t size);
// quickTime: the QuickTime entry test ("moov" or "ftypqt" at byte 4), else the MP4 one.
ProbeResult ProbeMP4Bytes(const uint8_t* data, size_t size, bool quickTime);

ProbeResult ProbeAVI(const std::string& path);
ProbeResult ProbeOGM(const std::string& path);
ProbeResult ProbeMKV(const std::string& path);
ProbeResult ProbeFLV(const std::string& path);
ProbeResult ProbeMP4(const std::string& path);
ProbeResult ProbeQuickTime(const std::string& path);

// The whole probe: S_OK with the container code and what its probe found, or E_FAIL with
// everything empty when the file cannot be read or its type is not recognised.
plat::HResult AnalyzeFile(const std::string& path, std::string* fileType, std::string* videoType,
                          std::string* audioType, int32_t* channels);
// The same over bytes already read (the fuzzing tests and the benchmark's in-memory run).
plat::HResult AnalyzeBytes(const uint8_t* data, size_t size, std::string* fileType, std::string* videoType,
                           std::string* audioType, int32_t* channels);

} // namespace ndx::player
