#pragma once
// The faces a player asks the station source for (queryInterface on the filter), besides
// plat::FileSourceFilter: its class id and friendly name, buffering progress, the current
// stream title and the filter's kind.
#include <cstdint>
#include <string>

#include "plat/com/object.h"

namespace ketshoutcast {

inline constexpr const char* kFriendlyName = "KetShoutcast";
inline constexpr const char* kClassId = "{5A4D7628-66DB-49B7-A681-C0E797FEDCFA}";
// File names given to load: this prefix, then the station's address.
inline constexpr const char* kAddressPrefix = "NDX#";

class OpenProgress : public virtual plat::Object {
public:
    // total 100, current the buffer fill 0-100. E_UNEXPECTED before a successful load.
    virtual plat::HResult queryProgress(int64_t* total, int64_t* current) = 0;
    virtual plat::HResult abortOperation() = 0;
};

class MediaContent : public virtual plat::Object {
public:
    // The stream title of the audio delivered last (UTF-8); E_UNEXPECTED before a load.
    virtual plat::HResult getTitle(std::string* title) = 0;
    // The stream's genre, the same way.
    virtual plat::HResult getRating(std::string* genre) = 0;
};

constexpr uint32_t AM_FILTER_MISC_FLAGS_IS_RENDERER = 1;
constexpr uint32_t AM_FILTER_MISC_FLAGS_IS_SOURCE = 2;

class FilterMiscFlags : public virtual plat::Object {
public:
    virtual uint32_t getMiscFlags() = 0;
};

} // namespace ketshoutcast
