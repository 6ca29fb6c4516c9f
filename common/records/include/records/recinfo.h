#pragma once
// Recordings on disk, as the recording service writes them and the shell reads and changes
// them: the recording file names (built from the tuner's name template, kept inside the
// recording folder whatever the guide's texts hold, reserved so that no two recordings share
// a file, and read back for the start time and channel number), and the recording
// information file beside each recording (".tvrinf").
//
// The information file is `recordedindo` holding `part` (the number of names already taken
// when the recording started), `channel`, `program` and, once the recording has been played,
// `videoset` (the picture presets). Its `start` and `end` are the local wall-clock time of
// their instants ("%04d%02d%02d %02d:%02d"), as the file names carry them. Every write
// happens under the file's lock and replaces the file whole.
#include <cstdint>
#include <string>
#include <string_view>

#include "plat/base/time.h"
#include "plat/xml/dom.h"
#include "records/records.h"

// --- file names ----------------------------------------------------------------------------

// The extension of a recording by the TV control's recording codec type (1 Windows Media,
// 2 MPEG-2, 3 transport stream, anything else AVI).
std::string RecordingExtension(int32_t codecType);

// A guide text made fit to be one name part: control characters and the twelve
// characters . " ' : ; \ / ? * > < | become blanks, white space at both ends goes, and
// the text is cut on a character boundary to at most maxBytes bytes.
std::string SafeNamePart(std::string_view text, size_t maxBytes = 255);

// Cuts UTF-8 text to at most maxBytes bytes without splitting a character.
std::string CutUtf8(std::string_view text, size_t maxBytes);

struct CRecordNameRequest {
    int nTemplate = 4;           // RecordedFileTemplate; outside 0-4 counts as 4
    bool bSaveInProgDir = true;  // a folder per title
    std::string sFolder;         // the recording folder (exists or is created)
    std::string sTitle;          // as the guide has them
    std::string sSubTitle;
    int nChannel = 0;
    plat::LocalTime now;         // local wall-clock time of the start
    std::string sExtension;      // with its dot
};

// Builds the name, creates the folders it needs and reserves the file by creating it
// empty and exclusively. parts receives the number of names that were taken already.
// Empty when no name could be reserved (the folder cannot be written).
std::string MakeRecordingName(const CRecordNameRequest& req, int* parts);

// The start (local wall clock) and the channel number a recording's file name carries:
// "pvrYYYYMMDDhhmmss-N…" (or "ref…"), or a title followed by " _" (or a name beginning with
// "_") and the date part "YYYYMMDDhhmmss-N", "YYYY MM DD hh_mm_ss-N" or "Mon DD YYYY
// hh_mm_ss-N". False when the name carries no valid date and time; start and channel are
// then unchanged.
bool ParseRecordingName(std::string_view name, plat::LocalTime& start, int& channel);

// --- information files ---------------------------------------------------------------------

// The information file of a recording: its path up to the last dot, then ".tvrinf"
// (appended when the name has no dot).
std::string RecordingInfoPath(const std::string& recordingName);

// The recording-information document: `recordedindo` holding `channel`, `program` (start
// and end in local wall-clock time) and `part` (the number of names already taken).
void BuildRecordingInfo(plat::xml::Document& doc, const CChannelData& channel, const CProgData& prog, int parts);

// The picture presets of a played recording (-1: not set).
struct CRecordingVideoSet {
    int32_t nRatio = -1, nPresX = -1, nPresXLeft = -1, nPresY = -1, nPresYTop = -1;
    int32_t nCropX = -1, nCropY = -1;  // "dsp-prescrop": both or none
};

// What an information file holds. Reading fills only what the file has: the caller's
// values stay for everything absent.
struct CRecordingInfo {
    CChannelData m_Channel;
    CProgData m_Prog;
    int m_nPart = 0;
    bool m_bHasVideoSet = false;  // the file has a `videoset` element
    CRecordingVideoSet m_VideoSet;
};

// Reads the information file at infoPath into info; false (info unchanged) when it is
// missing or not XML.
bool ReadRecordingInfoFile(const std::string& infoPath, CRecordingInfo& info);
// Saves the document to infoPath under the file's lock, replacing it whole.
bool SaveRecordingInfo(const plat::xml::Document& doc, const std::string& infoPath);
// The presets into the file's `videoset` (made when missing; a preset at -1 leaves the file's
// value). False when the file is missing, not XML or not written.
bool WriteRecordingVideoSet(const std::string& infoPath, const CRecordingVideoSet& set);
// The programme title into the file (its `program` and `title` made when missing); a file
// that is missing or not XML is made anew. False when it could not be written.
bool WriteRecordingTitle(const std::string& infoPath, std::string_view title);
// The hidden lock file beside an information file its writers take (it goes with the
// recording when the recording is deleted).
std::string RecordingInfoLockPath(const std::string& infoPath);
