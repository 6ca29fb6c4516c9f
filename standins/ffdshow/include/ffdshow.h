#pragma once
// The faces of the ffdshow video decoder that the suite uses: integer parameters of the
// base interface and the preset store of the decoder interface. The decoder library is an
// outside component; the suite ships a least stand-in (libffdshow) under the same names.
#include <cstdint>
#include <string>
#include <vector>

#include "plat/com/hresult.h"
#include "plat/com/object.h"

namespace ffdshow {

constexpr const char* kFilterName = "ffdshow Video Decoder";
constexpr const char* kClassId = "{04FE9017-F873-410E-871E-AB91661A4EF7}";
constexpr const char* kBaseIid = "{EC5BCCF4-FD62-45EE-B022-3840EAEA77B2}";     // IffdshowBase
constexpr const char* kDecoderIid = "{00F99065-70D5-4BCC-9D88-3801F3E3881B}";  // IffdshowDecVideo
constexpr const char* kDecIid = "{00F99064-70D5-4BCC-9D88-3801F3E3881B}";      // IffdshowDec

// Where the presets live: one sub-key per preset under HKCU, the active one's name in
// the value "activePreset" of the parent key.
constexpr const char* kRegistryKey = "Software\\GNU\\ffdshow";
constexpr const char* kPresetsKey = "Software\\GNU\\ffdshow\\presets";
constexpr const char* kDefaultPreset = "default";

// Parameters the suite reads and writes (their meaning is the decoder's).
constexpr uint32_t kParam1009 = 1009;
constexpr uint32_t kParam1501 = 1501;
constexpr uint32_t kParam801 = 801;  // subtitles shown (1) or not (0)
constexpr uint32_t kParam821 = 821;  // the subtitle file's name (text)

class IffdshowBase : public virtual plat::Object {
public:
    virtual plat::HResult getParam(uint32_t id, int32_t* value) = 0;
    virtual plat::HResult putParam(uint32_t id, int32_t value) = 0;
    // Text parameters: "" until set.
    virtual plat::HResult getParamStr(uint32_t id, std::string* value) = 0;
    virtual plat::HResult putParamStr(uint32_t id, const std::string& value) = 0;
    // Stores the parameters as the decoder's global settings.
    virtual plat::HResult saveGlobalSettings() = 0;
};

// The decoder's general face (the one every ffdshow decoder offers); the stand-in answers
// the name of the filter it belongs to.
class IffdshowDec : public virtual plat::Object {
public:
    virtual plat::HResult getFilterName(std::string* name) = 0;
};

class IffdshowDecVideo : public virtual plat::Object {
public:
    // Reads the preset store (the decoder does it when it joins a graph).
    virtual plat::HResult initPresets() = 0;
    virtual plat::HResult getNumPresets(uint32_t* count) = 0;
    virtual plat::HResult getPresetName(uint32_t index, std::string* name) = 0;
    virtual plat::HResult getActivePresetName(std::string* name) = 0;
    // Makes the named preset active; E_INVALIDARG for a name the store does not hold
    // (unless create is set, which adds it).
    virtual plat::HResult setActivePreset(const std::string& name, int32_t create) = 0;
};

} // namespace ffdshow
