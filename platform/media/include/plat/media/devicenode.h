#pragma once
// Device nodes of capture cards and tuners: whether a path can be opened as one.
#include <string>

#include "plat/com/hresult.h"

namespace plat {

// The path names nothing (an unplugged card), or names something that is not a device
// node (a plain file, a folder).
constexpr HResult E_DEVICE_NOT_CONNECTED = hresultOf(0x8007048F);
constexpr HResult E_NOT_A_DEVICE = hresultOf(0x80070032);
// S_OK when path is a character device node; else one of the two above.
HResult checkDeviceNode(const std::string& path);

// Graph event of a device that went away while its graph ran (an unplugged card).
constexpr int32_t EC_DEVICE_LOST = 0x1F;

} // namespace plat
