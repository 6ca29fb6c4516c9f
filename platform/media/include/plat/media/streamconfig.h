#pragma once
// The format of a capture pin: the capabilities it lists (each a media type with the range
// of picture sizes it covers), its current format, and the change of format while the
// graph is stopped. A connected pin that takes a new format connects to its peer again
// with it.
#include <cstdint>
#include <functional>

#include "plat/media/graph.h"

namespace plat {

// One capability of a video output: sizes from the minimum to the maximum in steps of the
// granularity, frames between the two intervals (100 ns units).
struct VideoStreamCaps {
    Guid formatType;
    int32_t minOutputWidth = 0, minOutputHeight = 0;
    int32_t maxOutputWidth = 0, maxOutputHeight = 0;
    int32_t outputGranularityX = 0, outputGranularityY = 0;
    RefTime minFrameInterval = 0, maxFrameInterval = 0;
    bool operator==(const VideoStreamCaps&) const = default;
};

class StreamConfig : public virtual Object {
public:
    virtual HResult getNumberOfCapabilities(int32_t* count) = 0;
    // The capability at index: its default media type and its size range. S_FALSE past the
    // last one.
    virtual HResult getStreamCaps(int32_t index, MediaType* mt, VideoStreamCaps* caps) = 0;
    virtual HResult getFormat(MediaType* mt) = 0;
    // VFW_E_INVALIDMEDIATYPE for a type no capability covers, VFW_E_NOT_STOPPED while the
    // graph runs; a connected pin whose peer refuses the type keeps its old format.
    virtual HResult setFormat(const MediaType& mt) = 0;
};

// A filter whose output pins have a format face.
class StreamConfigPins : public virtual Object {
public:
    virtual Ref<StreamConfig> streamConfig(const Pin* pin) = 0;  // null for a pin without one
};

// The pin's format face; null when its filter offers none for it.
Ref<StreamConfig> queryStreamConfig(const Pin* pin);

// Whether a video type's sub-type and size fall in the capability (the format types agree,
// the size is within the range and on its granularity).
bool capabilityCovers(const VideoStreamCaps& caps, const Guid& capsSubType, const MediaType& mt);

// Sets the format of a pin as a stream configuration does: a connected pin is taken off its
// peer and connected again with the new type (with the old one when the peer refuses).
// apply(mt) gives the filter the new format (false: refused).
HResult reconnectWithFormat(Pin* pin, const MediaType& mt, const MediaType& old,
                            const std::function<bool(const MediaType&)>& apply);

} // namespace plat
