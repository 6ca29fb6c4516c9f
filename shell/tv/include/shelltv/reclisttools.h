#pragma once
// The file work behind the recorded-TV list's tools: a recording deleted with the files that
// belong to it and the sub-folder it leaves empty, the free space of a folder as the folder
// menus show it, the copy of a recording into a movie catalogue with its movie information
// file, and the modal copy itself over the frame (target menu, progress or wait popup, the
// questions).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/records.h"
#include "store/dvdinf.h"

class CMainFrame;

namespace reclist {

// The recording's path up to the last "." of its file name (the whole path without one), and
// the text after that "." (empty without one).
std::string RecordingBase(const std::string& path);
std::string RecordingExtension(const std::string& path);

// The files a recording's deletion removes, in their order: base + ".my", ".tvrinf", ".bmp",
// the recording itself, and for a ".dvr-ms" recording (any case) every base + "_?.sbe" of its
// folder whose name does not begin with "." (only those that are there).
std::vector<std::string> RecordingFiles(const std::string& path);
// Deletes them, failures ignored; releaseImage (when set) is told the ".bmp" path before it
// goes, so that nothing keeps the picture cached.
void DeleteRecordingFiles(const std::string& path, const std::function<void(const std::string&)>& releaseImage = {});

// Whether folder lies below one of roots (whole folder names compared without case; a root
// itself is not below it).
bool IsBelowRoot(const std::string& folder, const std::vector<std::string>& roots);
// The folder that held the recording at path is removed when it lies below one of roots and
// is empty (hidden entries of other programs keep it). A root itself is never removed, nor
// anything when roots is empty. True when the folder went.
bool RemoveEmptiedFolder(const std::string& path, const std::vector<std::string>& roots);

// A folder menu's line: the folder, then "\n(" and the free space ("%4.2f GB" above 2^30
// bytes, "%4.2f MB" above 2^20, else "%lld bytes") and " free)"; the folder alone when the
// free space is unknown.
std::string FreeSpaceLabel(const std::string& folder, std::optional<int64_t> freeBytes);
// The same with the free bytes available to this user.
std::string FreeSpaceText(const std::string& folder);
// The ";"-separated folders of a catalogue path, empty pieces skipped.
std::vector<std::string> PathFolders(const std::string& path);

// The name of the movie folder a recording is copied into: the name of the recording's folder
// when its parent is the recording folder or lies below it (any folder while the recording
// folder is empty); otherwise the programme title trimmed ("Recorded TV" when empty) and
// cleaned into a file name, which may leave it empty.
std::string MovieFolderName(const std::string& path, const std::string& recordingFolder, const std::string& title);

// The running time of a movie information file: the minutes from start to end within one day,
// "%d" (negative when end lies before start).
std::string RunningTimeText(GuideTime start, GuideTime end);
// The movie information of a recorded programme: title (": " and the subtitle when there is
// one), overview, rating, genres, year, running time, the actors and the other crew as
// directors.
CDvdInfo MovieInfo(const CProgData& prog);

// How a copy ended.
enum class CopyEnd {
    Copied,       // whole
    Stopped,      // stopped by the caller: the part copied so far stays
    NotOpened,    // source or target could not be opened: nothing was written
    WriteFailed,  // reading or writing failed (a full disk): the partial target was removed
    SameFile,     // source and target are one file: nothing was done
};
inline constexpr int64_t kCopyChunk = 1048576;
// Copies from to to (created or truncated) in chunks of kCopyChunk bytes through one buffer.
// beforeChunk (when set) is asked before every hundredth chunk, starting with the first, with
// that chunk's number; false stops the copy there.
CopyEnd CopyInChunks(const std::string& from, const std::string& to,
                     const std::function<bool(int64_t chunk)>& beforeChunk = {});

// What the copy into a movie catalogue did (tests and the log).
struct CopyReport {
    std::string target;            // the recording's target file; empty when nothing was chosen
    std::vector<std::string> copied;  // target files written whole
    bool stopped = false;          // the user stopped it
    bool failed = false;           // a write failed (reported once)
    bool bigCopy = false;          // the progress popup was used (else the wait popup)
    std::string infoFile;          // the movie information file written; empty when none
};
// The copy of a recording (path, programme) into a movie catalogue that the user chooses,
// modal over the frame: the target menu "@Copy To Catalog" (and "@Save Base" for a catalogue
// of several folders), the movie folder, the progress popup above 1 MiB or the wait popup
// "Moving Files..." below, the exists and stop questions, and the movie information file.
// recordingFolder: the folder of the last scan without a catalogue.
CopyReport CopyRecordingToMovies(CMainFrame& f, const std::string& path, const CProgData& prog,
                                 const std::string& recordingFolder);

}  // namespace reclist
