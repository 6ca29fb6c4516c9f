#pragma once
// Stream selection: a filter that reads a file with several programmes or several
// sound tracks lists its streams and lets the caller choose which one an output carries.
// Streams of one group exclude each other (group 0 pictures, group 1 sound).
#include <cstdint>
#include <string>

#include "plat/media/graph.h"

namespace plat {

constexpr uint32_t AMSTREAMSELECTINFO_ENABLED = 1;
constexpr uint32_t AMSTREAMSELECTINFO_EXCLUSIVE = 2;
constexpr uint32_t AMSTREAMSELECTENABLE_ENABLE = 1;
constexpr uint32_t AMSTREAMSELECTENABLE_ENABLEALL = 2;

struct StreamSelectInfo {
    MediaType mt;
    uint32_t flags = 0;  // AMSTREAMSELECTINFO_*
    uint32_t lcid = 0;   // 0: no language known
    uint32_t group = 0;
    std::string name;    // "Programme <n>: <kind> <PID> [<language>]"
    std::string language;  // ISO 639 code, empty when unknown
};

class StreamSelect : public virtual Object {
public:
    virtual HResult count(int32_t* streams) = 0;
    // E_INVALIDARG for an index outside the list.
    virtual HResult info(int32_t index, StreamSelectInfo* info) = 0;
    // AMSTREAMSELECTENABLE_ENABLE: the stream replaces the one of its group on that
    // group's output. A stream of another programme switches the whole programme (its
    // first stream of each other group comes along) and only while the graph is stopped
    // (VFW_E_NOT_STOPPED otherwise); a sound track of the programme playing switches at
    // once. VFW_E_TYPE_NOT_ACCEPTED when what the output is connected to cannot take the
    // stream; nothing changes then. Streams of an exclusive group cannot be switched off
    // or all on (E_NOTIMPL).
    virtual HResult enable(int32_t index, uint32_t flags) = 0;
};

// A splitter that draws its text subtitles over its own pictures: that output is in use
// whenever the pictures are, without a peer, and the graph renders it no further.
class SubtitleOverlay : public virtual Object {
public:
    virtual bool drawsSubtitles(const Pin* output) const = 0;
};

} // namespace plat
