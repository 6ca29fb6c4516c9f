#pragma once
// The internet video library's exports, as its callers bind them by name from
// Components/ClipSeek.so. Texts are zero-terminated UTF-8; text results go into caller
// buffers of 256 bytes (255 bytes and the terminator at most), cut on a character
// boundary. Booleans are one byte.
#include <cstdint>

#define CLIPSEEK_API __attribute__((visibility("default")))

extern "C" {

// Searches of the three video sites: fill the result store, return its row count. page
// and totalPages are sent as they are and updated only when the service answered.
CLIPSEEK_API int32_t SearchYouTube(const char* clientKey, const char* query, int32_t sortType, int32_t* page,
                      int32_t* totalPages);
CLIPSEEK_API int32_t SearchGoogle(const char* clientKey, const char* query, int32_t sortType, int32_t* page,
                     int32_t* totalPages);
CLIPSEEK_API int32_t SearchMySpace(const char* clientKey, const char* query, int32_t sortType, int32_t* page,
                      int32_t* totalPages);

// The internet TV directory, into the same store.
CLIPSEEK_API int32_t GetDovERCountries(const char* clientKey);
CLIPSEEK_API int32_t GetDovERCategories(const char* clientKey);
CLIPSEEK_API int32_t GetDovERChannels(const char* clientKey, const char* listUrl);

// One row of the store; false for a row outside it.
CLIPSEEK_API bool GetSearchResult(int32_t row, char* title, char* desc, char* url, char* photoUrl, char* time,
                     char* addTime, char* userName, char* userId, int32_t* views, double* rating,
                     int32_t* numRatings);

// Details of one video: the numbers follow every answer of the service, the texts only
// a true one.
CLIPSEEK_API bool FillYouTubeInfo(const char* videoUrl, char* desc, char* userName, char* addTime, double* rating,
                     int32_t* numRatings);
CLIPSEEK_API bool FillGoogleInfo(const char* videoUrl, char* desc, char* addTime, int32_t* views, double* rating,
                    int32_t* numRatings);
CLIPSEEK_API bool FillMySpaceInfo(const char* videoUrl, char* desc, char* time, char* userName, char* userId,
                     char* addTime, int32_t* views, double* rating);
CLIPSEEK_API bool GetYouTubeVideoPlaybackURL(const char* videoUrl, char* playbackUrl, const char* login,
                                const char* password);

// Saves a video to destPath; sourceType 2 means a page of the video site whose hosted-video
// page names the download address. Each step sends notifyMsg (0, 0) to notifyWindow.
CLIPSEEK_API bool DownloadVideo(const char* url, const char* destPath, int32_t sourceType, int32_t notifyWindow,
                   uint32_t notifyMsg);
// Saves a thumbnail as <baseFolder>/ImageCache/ZOrozoImage<n>.jpg, n from firstNumber + 1 to
// + 19, and writes the path into pathBuffer (260 bytes).
CLIPSEEK_API bool DownloadVideoImage(const char* pictureUrl, int32_t firstNumber, const char* baseFolder,
                        char* pathBuffer);

} // extern "C"

namespace clipseek {

// The exports' types, for callers that bind them by name.
using SearchFn = int32_t (*)(const char*, const char*, int32_t, int32_t*, int32_t*);
using DirectoryFn = int32_t (*)(const char*);
using ChannelsFn = int32_t (*)(const char*, const char*);
using GetSearchResultFn = bool (*)(int32_t, char*, char*, char*, char*, char*, char*, char*, char*,
                                   int32_t*, double*, int32_t*);
using FillYouTubeInfoFn = bool (*)(const char*, char*, char*, char*, double*, int32_t*);
using FillGoogleInfoFn = bool (*)(const char*, char*, char*, int32_t*, double*, int32_t*);
using FillMySpaceInfoFn = bool (*)(const char*, char*, char*, char*, char*, char*, int32_t*, double*);
using PlaybackUrlFn = bool (*)(const char*, char*, const char*, const char*);
using DownloadVideoFn = bool (*)(const char*, const char*, int32_t, int32_t, uint32_t);
using DownloadVideoImageFn = bool (*)(const char*, int32_t, const char*, char*);

} // namespace clipseek
