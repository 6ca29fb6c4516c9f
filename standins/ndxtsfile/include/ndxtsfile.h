#pragma once
// The programme face of the transport-stream file source "NDX TS File". The source is an
// outside component; the suite ships a least stand-in (libndxtsfile) under the same names.
#include <cstdint>

#include "plat/com/hresult.h"
#include "plat/com/object.h"

namespace ndxtsfile {

constexpr const char* kFilterName = "NDX TS File";
constexpr const char* kClassId = "{3C7A1E52-9B4D-4E6F-8A21-5D0C9E7B4F13}";
constexpr const char* kProgramIid = "{FBFDCE42-E866-4000-AD43-712699ACD840}";

// Programmes are counted from 1 in the order the file's programme table lists them.
class INdxTsProgram : public virtual plat::Object {
public:
    virtual plat::HResult GetCurrentProgram(uint16_t* program) = 0;
    virtual plat::HResult GetProgramCount(uint16_t* count) = 0;
    // Switches to the programme; a running graph is stopped and run again around it.
    virtual plat::HResult SelectProgram(uint16_t program) = 0;
    // Reader option the player sets after adding the source (2: play the file as it grows).
    virtual plat::HResult SetReadMode(int32_t mode) = 0;
    // The programme to play once the graph is built (taken when the stream next starts).
    virtual plat::HResult SetPlayProgram(uint16_t program) = 0;
    // The sound tracks of the programme playing: how many, and which one plays (from 0).
    virtual plat::HResult GetAudioTracks(uint16_t* count, uint16_t* current) = 0;
    // Switches the programme's sound to that track (from 0); a running graph keeps running.
    virtual plat::HResult SelectAudioTrack(uint16_t index) = 0;
};

} // namespace ndxtsfile
