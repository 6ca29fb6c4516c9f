#pragma once
// The channel a caller asks for, read from its channel document (root "tvindo", element
// "channel"). Made on the stack for one channel change.
#include <cstdint>
#include <string>

#include "plat/com/binding.h"

struct CTVChannelInfo {
    int32_t number = 0;
    int32_t entry = 0;
    int32_t inputtype = 0;
    int32_t inputnumber = 0;
    int32_t videocap = 0;
    std::string id;
    std::string digitalid;
    std::string name;
    std::string image;
    std::string mapid;
    std::string profile;
    int32_t digitalnumber = 0;
    int32_t subchannel = 0;

    // Fills the fields whose attributes the document's first "channel" element carries;
    // the rest keep their values. False when doc is no document (no record to use).
    bool LoadXml(plat::Dispatch* doc);
};
