#pragma once
// The timeshift stream buffer: a sink filter that writes the transport stream it is given
// into a ring of backing files (with a time index beside each), and a source filter that
// plays from that ring at any position between the earliest and the latest data while the
// sink writes on. Positions are 100 ns units of stream time, which runs from the sink's
// start by the suite's clock.
//
// Backing files are "sbe-<session>-<n>.ts" with "sbe-<session>-<n>.idx" in the buffer's
// folder; "sbe-<session>.lock" is locked while its session lives, so a new session removes
// the files of sessions that ended without cleaning up (a killed process).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/media/graph.h"

namespace plat {

struct StreamBufferConfig {
    std::string folder;              // default: the data folder's "TimeShift"
    int32_t fileSeconds = 300;       // backing-file duration
    int32_t minFiles = 4;
    int32_t maxFiles = 6;
    uint64_t freeSpaceFloor = 64ull << 20;  // bytes kept free on the folder's file system
};

// The configuration under HKCU "SOFTWARE\KetTV\SBE" (values "Folder", "BackingFileDuration",
// "MinBackingFiles", "MaxBackingFiles", "FreeSpaceFloorMB"), defaults where missing.
StreamBufferConfig loadStreamBufferConfig();
// Backing files needed for minutes of timeshift with files of fileSeconds each; a file
// counts as at least one minute, so short files never divide by zero.
int32_t backingFilesFor(int32_t minutes, int32_t fileSeconds);

class StreamBufferRing {
public:
    ~StreamBufferRing();
    // Opens a session in the folder (created when missing) after removing leftovers of
    // ended sessions; null with *hr set on failure.
    static std::shared_ptr<StreamBufferRing> open(const StreamBufferConfig& config, HResult* hr = nullptr);
    // Removes the files of sessions whose lock nobody holds; returns the files removed.
    static int removeLeftovers(const std::string& folder);

    // Appends whole transport packets (a partial packet waits for the next call) with the
    // stream time of their arrival. Fails (and stays failed) when a file cannot be
    // written or the free-space floor cannot be kept.
    HResult write(const uint8_t* data, size_t size, RefTime time);
    // Deletes every backing file of the session; further writes fail.
    void close();

    // Earliest and latest stream time held; false while empty.
    bool available(RefTime* earliest, RefTime* latest) const;
    std::vector<std::string> files() const;

    // A read position in the ring.
    struct Cursor {
        uint64_t file = 0;
        uint64_t offset = 0;
        RefTime time = -1;
        bool valid = false;
    };
    // The cursor at the data for time (clamped to what is held): at the last packet at or
    // before it that starts a picture a decoder can begin with (a video random access point,
    // a sequence header), or at the time's own place when none was written before it; false
    // while empty.
    bool seek(RefTime time, Cursor* cursor) const;
    // Reads up to capacity bytes at the cursor and moves it on; 0 when nothing new was
    // written yet. A cursor whose file was deleted moves to the earliest data first.
    size_t read(Cursor* cursor, uint8_t* out, size_t capacity) const;

private:
    struct File;
    StreamBufferRing() = default;
    bool roll(RefTime time);
    void dropOldest();
    std::string pathOf(uint64_t n, const char* ext) const;

    mutable std::mutex m_;
    StreamBufferConfig cfg_;
    std::string session_;
    int lockFd_ = -1;
    std::vector<std::unique_ptr<File>> files_;  // oldest first
    uint64_t nextFile_ = 0;
    std::vector<uint8_t> partial_;
    bool failed_ = false;
    bool closed_ = false;
};

// The source's face: positions within the ring.
class StreamBufferSeeking : public virtual Object {
public:
    virtual HResult getAvailable(RefTime* earliest, RefTime* latest) = 0;
    virtual HResult getCurrentPosition(RefTime* position) = 0;
    // Absolute position, clamped to the available range.
    virtual HResult setPosition(RefTime position) = 0;
    virtual HResult setRate(double rate) = 0;
    virtual HResult getRate(double* rate) = 0;
};

// The sink's face.
class StreamBufferSinkControl : public virtual Object {
public:
    // The ring the sink writes (null before the graph first runs).
    virtual std::shared_ptr<StreamBufferRing> ring() const = 0;
};

extern const Guid CLSID_StreamBufferSink;
extern const Guid CLSID_StreamBufferSource;
// PIDs of the elementary inputs in the ring's transport stream (the stream ids an
// MPEG-2 program stream gives the same streams).
constexpr uint32_t kStreamBufferVideoPid = 0xE0;
constexpr uint32_t kStreamBufferAudioPid = 0xC0;

// The sink (input pin "In", transport stream); its ring opens when the graph first runs
// and is removed when the sink is destroyed. Failed writes stop it with EC_ERRORABORT.
// Instead of a transport stream it also takes elementary streams on "Video" (MPEG-2
// video) and "Audio" (MPEG audio, or PCM kept as MPEG audio), multiplexed with the PIDs
// below.
Ref<Filter> createStreamBufferSink(const StreamBufferConfig& config);
// The source (output pin "Output") reading the sink's ring, starting at the live edge.
Ref<Filter> createStreamBufferSource(const Ref<Filter>& sink);
// The source without a sink: it plays a recording of a buffer's transport stream loaded
// through its FileSourceFilter face, from the start to the end of the file.
Ref<Filter> createStreamBufferSource();

} // namespace plat
