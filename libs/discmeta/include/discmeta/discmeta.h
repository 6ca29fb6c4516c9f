#pragma once
// DiscMeta.so, the disc and music information library. The shell loads it by name from
// Components/ and binds each export by name; nothing links against it. Texts are UTF-8;
// text results go into the caller's buffers of 256 bytes.
#include <cstdint>

#define DISCMETA_LIBRARY_NAME "DiscMeta.so"

extern "C" {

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
