#pragma once
// DiscMeta.so, the disc and music information library. The shell loads it by name from
// Components/ and binds each export by name; nothing links against it. Texts are UTF-8;
// text results go into the caller's buffers of 256 bytes.
#include <cstdint>

#define DISCMETA_LIBRARY_NAME "DiscMeta.so"

// The disc record the shell prepares for GetCDTracks and GetDiscMeta: 50 entries an array
// (49 tracks and the lead-out in the table-of-contents arrays), texts of at most 255 bytes
// and a NUL, track texts in the caller's 100 buffers of at least 256 bytes.
struct _CDiscInfoRec {
    int32_t nFrameOffsets[50];  // CDDB entry's track offsets in frames (75 a second)
    int32_t nTrackStarts[50];   // table-of-contents entry starts in whole seconds, lead-in included
    int32_t nDiscLength;        // seconds
    int32_t nRevision;
    char szSubmitter[256];
    char szSubmitterVersion[256];
    char szSubmitterComment[256];
    uint32_t dwDiscId;
    char szArtist[256];
    char szTitle[256];
    char* pszTrackTitles[50];
    char szExtData[256];
    char* pszTrackExtData[50];
    int32_t nYear;
    char szGenre[256];
    int32_t nTracks;
    int32_t nPlayOrder[50];
    int32_t nAudioTrack[50];    // 1 audio, 0 data; the lead-out repeats the last track's value
};

extern "C" {

// Audio CDs. A drive is its device path ("/dev/sr0") or a virtual "cd" entry's path in the
// device file; null is the default drive (GetCDTracks only).
using GetCDTracksFn = bool (*)(const char* drive, _CDiscInfoRec* rec);
using GetDiscMetaFn = bool (*)(const char* drive, _CDiscInfoRec* rec);
// Rips one track (format 0 WAVE, 1 WMA, 2 MP3) on the copy thread, posting progress
// (lParam 0) and one end message (wParam 0, lParam 1) to the window. False when a job
// still runs; true at once when skip is set.
using CopyCDTrackFn = bool (*)(int skip, const char* drive, int track, const char* destPath, int format,
                               int bitRate, const char* artist, const char* album, const char* title,
                               const char* genre, const char* year, int32_t notifyWindow,
                               uint32_t notifyMessage);
using StopEncodingFn = void (*)();
using CheckIfStopTheGraphFn = bool (*)();

// File tags. A null value leaves that tag as it is; an empty one removes it.
using SetFileDetailsFn = void (*)(const char* path, const char* artist, const char* album,
                                  const char* genre, const char* title, const char* year);
// Each value the file holds is copied into its buffer; a missing one leaves it untouched.
using GetFileDetailsFn = void (*)(const char* path, char* artist, char* album, char* genre,
                                  char* title, char* year);
// Whole seconds, 0 when unknown.
using GetFileDurationFn = int (*)(const char* path);

// The scan of one catalogue into "<dataFolder>/DataCache/Music/<catalog>.db3". The
// notification message is sent to the window (a plat_ui handle, 0 for none) as the scan
// goes on.
using StartMusicScanFn = void (*)(const char* dataFolder, const char* catalog, int32_t notifyWindow,
                                  uint32_t notifyMessage);
using DoMusicScanFn = void (*)(const char* folder, const char* include, const char* exclude);
// 0 when the new database replaced the old one, else the scan's first SQLite error (the
// old database is then kept).
using EndMusicScanFn = int (*)();

// Cover pictures from the web service; the count of addresses found.
using FindCoverArtsFn = int (*)(const char* clientKey, const char* artist, const char* album, int firstOnly);
using GetCoverArtURLFn = void (*)(int index, char* url);

}
