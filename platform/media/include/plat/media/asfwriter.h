#pragma once
// Windows Media recording: profiles (the system table and profile files) and the
// "WM ASF Writer", which encodes raw picture and sound with the Windows Media encoders
// GStreamer offers and writes an ASF file.
//
// A profile lists the streams of the file: each with its bit rate and either the picture
// (size, frame time, codec) or the sound (format tag, channels, rate, sample size). A
// profile file (.prx) holds the profile as XML, normally UTF-16 text with a byte-order
// mark; UTF-8 text reads as well.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/media/filters.h"

namespace plat {

extern const Guid CLSID_WMAsfWriter;  // "WM ASF Writer"
// The system profile used when a stored profile names none (640x480 picture, 44.1 kHz
// stereo sound).
extern const Guid WMProfile_Default;

// Windows Media Format results.
constexpr HResult NS_E_INVALID_PROFILE = hresultOf(0xC00D0BC6);
constexpr HResult NS_E_PROFILE_NOT_FOUND = hresultOf(0xC00D0BCA);  // no system profile with that id

constexpr uint16_t WAVE_FORMAT_WMAUDIO1 = 0x160;
constexpr uint16_t WAVE_FORMAT_WMAUDIO2 = 0x161;

constexpr uint32_t fourccOf(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

struct WmStream {
    bool video = false;
    uint16_t number = 0;   // stream number in the file, from 1
    std::string name;
    uint32_t bitrate = 0;  // bits per second
    // Picture.
    uint32_t fourcc = 0;   // WMV1, WMV2 or WMV3 (written with the WMV2 encoder)
    int32_t width = 0;
    int32_t height = 0;
    RefTime avgTimePerFrame = 0;
    RefTime maxKeyFrameSpacing = 0;  // 0: the encoder's choice
    // Sound.
    uint16_t formatTag = 0;  // WAVE_FORMAT_WMAUDIO1 or 2
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint16_t bitsPerSample = 0;
    bool operator==(const WmStream&) const = default;
};

struct WmProfile {
    Guid id;  // GUID_NULL for a profile that is not one of the system table
    std::string name;
    std::string description;
    std::vector<WmStream> streams;
    bool operator==(const WmProfile&) const = default;
    bool hasVideo() const;
    bool hasAudio() const;
};

// The system profiles, in table order.
const std::vector<WmProfile>& systemProfiles();
// NS_E_PROFILE_NOT_FOUND for an id not in the table.
HResult loadSystemProfile(const Guid& id, WmProfile* out);
// A profile from a profile file's bytes (UTF-16 or UTF-8 XML). NS_E_INVALID_PROFILE when
// the text is not a profile, has no stream, or a stream that cannot be written (a codec
// without an encoder here, a size or rate out of range).
HResult loadProfileFromData(const void* data, size_t size, WmProfile* out);
// The same from a file; HRESULT of ENOENT when it cannot be read.
HResult loadProfileFile(const std::string& path, WmProfile* out);
// The profile as profile-file XML (UTF-8).
std::string profileXml(const WmProfile& profile);
// Writes a profile file as UTF-16 text with a byte-order mark, replacing the file atomically.
HResult saveProfileFile(const std::string& path, const WmProfile& profile);

// The writer's configuration face. Inputs follow the profile's streams ("Audio Input 01",
// "Video Input 01", ...; input numbers count from 0 in profile order). A new profile
// replaces the inputs and is refused while one is connected.
class ConfigAsfWriter : public virtual Object {
public:
    virtual HResult configureFilterUsingProfileId(const Guid& id) = 0;
    virtual HResult configureFilterUsingProfile(const WmProfile& profile) = 0;
    // GUID_NULL when the profile came from a file.
    virtual HResult getCurrentProfileId(Guid* id) = 0;
    virtual HResult getCurrentProfile(WmProfile* profile) = 0;
    // Whether the file gets a seek index and its duration (on by default).
    virtual HResult setIndexMode(bool index) = 0;
    virtual HResult getIndexMode(bool* index) = 0;
    // An input's numeric settings ("DeinterlaceMode": non-zero deinterlaces the picture
    // before encoding; "InitialPatternForInverseTelecine" is kept). E_INVALIDARG for an
    // input the profile does not have.
    virtual HResult setInputSetting(uint32_t input, std::string_view name, uint32_t value) = 0;
    virtual HResult getInputSetting(uint32_t input, std::string_view name, uint32_t* value) = 0;
};

} // namespace plat
