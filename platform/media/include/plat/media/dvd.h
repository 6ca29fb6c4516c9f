#pragma once
// The DVD faces of the media layer: a place on a disc, and the parts of the navigator's
// information and control faces that a player asks first (where playback stands, which
// disc it is, which folder it plays). The navigator filter answers them; a player keeps
// the faces it got from the navigator or from the DVD graph builder.
#include <cstdint>
#include <string>

#include "plat/com/hresult.h"
#include "plat/com/object.h"
#include "plat/media/graph.h"
#include "plat/media/mediatype.h"

namespace plat {

// A title time code: hours, minutes, seconds, frames, one byte each.
struct DvdTimecode {
    uint8_t hours = 0;
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    uint8_t frames = 0;
    bool operator==(const DvdTimecode&) const = default;
};

// A place on a disc as players store it (16 bytes, little-endian when stored).
struct DvdPlaybackLocation {
    uint32_t titleNum = 0;
    uint32_t chapterNum = 0;
    DvdTimecode timeCode;
    uint32_t timeCodeFlags = 0;
    bool operator==(const DvdPlaybackLocation&) const = default;
};
static_assert(sizeof(DvdPlaybackLocation) == 16);

class DvdInfo : public virtual Object {
public:
    virtual HResult getCurrentLocation(DvdPlaybackLocation* location) = 0;
    // The disc's id: the first 8 bytes of the MD5 over its IFO files, little-endian.
    virtual HResult getDiscID(const std::string& path, uint64_t* id) = 0;
};

class DvdControl : public virtual Object {
public:
    // The disc's VIDEO_TS folder (or its parent, or an image file).
    virtual HResult setDVDDirectory(const std::string& path) = 0;
};

// Sub-types of a disc's streams.
inline const Guid MEDIASUBTYPE_DVD_SUBPICTURE = guidOf("E06D802D-DB46-11CF-B4D1-00805F6CBBEA");
inline const Guid MEDIASUBTYPE_DTS = guidOf("E06D8033-DB46-11CF-B4D1-00805F6CBBEA");

// What rendering a disc achieved (kept for callers; a player may ignore it).
struct DvdRenderStatus {
    HResult failedStreams = S_OK;
    bool failedVideo = false;
    bool failedAudio = false;
    bool failedSubpicture = false;
};

constexpr uint32_t AM_DVD_HWDEC_PREFER = 0x1;

// The DVD graph builder: a graph of its own, which it fills with a navigator, decoders and
// default renderers for a disc.
class DvdGraphBuilder : public virtual Object {
public:
    virtual HResult getFiltergraph(Ref<FilterGraph>* graph) = 0;
    // path null: the navigator looks for a disc itself.
    virtual HResult renderDvdVideoVolume(const std::string* path, uint32_t flags, DvdRenderStatus* status) = 0;
    virtual HResult getDvdInfo(Ref<DvdInfo>* info) = 0;
    virtual HResult getDvdControl(Ref<DvdControl>* control) = 0;
};

} // namespace plat
