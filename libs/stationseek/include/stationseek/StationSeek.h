#pragma once
// The internet radio library's exports, as its callers bind them by name from
// Components/StationSeek.so. Texts are zero-terminated UTF-8; text results go into caller
// buffers of 256 bytes (255 bytes and the terminator at most), cut on a character
// boundary. Booleans are one byte; BOOL arguments and results are 32-bit.
#include <cstdint>

#define STATIONSEEK_API __attribute__((visibility("default")))

extern "C" {

// ---- players, one per audio output; a player's number is its index ----

// Adds a player for the output (empty name: the default output). Always 0.
STATIONSEEK_API int16_t AddDevice(const char* outputName);
// Plays the station (or the first entry of a ".pls"/".asx" play list) on the player.
STATIONSEEK_API bool PlayURL(int32_t player, const char* url);
STATIONSEEK_API bool Stop(int32_t player);
// Stop and current position in 100-ns units; false (both 0) without a graph.
STATIONSEEK_API bool GetLocation(int32_t player, int64_t* stopPos, int64_t* curPos);
// The source's buffer fill, 0-100.
STATIONSEEK_API bool GetBufferState(int32_t player, int32_t* percent);
// Volume 0-100.
STATIONSEEK_API void SetVolume(int32_t player, int32_t volume);
STATIONSEEK_API int32_t GetVolume(int32_t player);
STATIONSEEK_API int32_t SetMute(int32_t player, int32_t mute);
STATIONSEEK_API int32_t IsMute(int32_t player);
STATIONSEEK_API bool GetCurTitle(int32_t player, char* title);

// ---- station search and genres of the maker's service ----

STATIONSEEK_API int32_t SearchRadio(const char* clientKey, const char* query, int32_t genre, int32_t sortType,
                                    int32_t* page, int32_t* totalPages);
STATIONSEEK_API int32_t GetGenresNum(const char* clientKey);
STATIONSEEK_API bool GetGenre(int32_t index, char* genre);
STATIONSEEK_API bool GetSearchResult(int32_t row, char* name, char* title, char* url, int32_t* bitrate);

// ---- the outside radio directory's result pages, into the same store ----

STATIONSEEK_API int32_t SearchMSNRadio(const char* query, int32_t genre, int32_t* page, int32_t* totalPages);

} // extern "C"

namespace stationseek {
using AddDeviceFn = int16_t (*)(const char*);
using PlayURLFn = bool (*)(int32_t, const char*);
using StopFn = bool (*)(int32_t);
using GetLocationFn = bool (*)(int32_t, int64_t*, int64_t*);
using GetBufferStateFn = bool (*)(int32_t, int32_t*);
using SetVolumeFn = void (*)(int32_t, int32_t);
using GetVolumeFn = int32_t (*)(int32_t);
using SetMuteFn = int32_t (*)(int32_t, int32_t);
using IsMuteFn = int32_t (*)(int32_t);
using GetCurTitleFn = bool (*)(int32_t, char*);
using SearchRadioFn = int32_t (*)(const char*, const char*, int32_t, int32_t, int32_t*, int32_t*);
using GetGenresNumFn = int32_t (*)(const char*);
using GetGenreFn = bool (*)(int32_t, char*);
using GetSearchResultFn = bool (*)(int32_t, char*, char*, char*, int32_t*);
using SearchMSNRadioFn = int32_t (*)(const char*, int32_t, int32_t*, int32_t*);
} // namespace stationseek
