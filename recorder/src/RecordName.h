#pragma once
// Recording file names: built from the tuner's name template, kept inside the recording
// folder whatever the guide's texts hold, and reserved so that no two recordings share a
// file.
#include <string>
#include <string_view>

#include "plat/base/time.h"
#include "plat/xml/dom.h"
#include "records/records.h"

// The extension of a recording by the control's recording codec type.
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

// The information file of a recording: its name up to the last dot, then ".tvrinf".
std::string RecordingInfoPath(const std::string& recordingName);

// The recording-information document: `recordedindo` holding `part` (the number of names
// already taken), `channel` and `program`.
void BuildRecordingInfo(plat::xml::Document& doc, const CChannelData& channel, const CProgData& prog, int parts);
