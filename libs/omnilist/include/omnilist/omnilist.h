#pragma once
// The general data module's exports, as a list provider binds them by name from
// Components/Omnilist.so: one pointer type per export, named after it. Texts are
// zero-terminated UTF-8; returned texts belong to the module (see each export for how long
// they stay valid). Booleans are one byte.
#include <cstdint>

namespace omnilist {

// "InitData": scans the catalogue: ";"-separated root folders, accepted and refused file
// kinds, queue mode (lowest byte), scan type (0 folders, 1 folders with their files,
// 2 folders and files), folder-image flag, description extensions, skip folders. The view
// stays empty until Filter.
using InitDataFn = void (*)(const char* paths, const char* extensions, const char* excluded, int32_t queueMode,
                            int32_t scanType, uint8_t folderImages, const char* descExtensions,
                            const char* skipFolders);
using ClearDataFn = void (*)();
// "GetGenres": the genres of all items, ";"-separated; valid until the next call.
using GetGenresFn = const char* (*)();
// "Filter": rebuilds the view: items whose tag holds the value (both without regard to
// case), or every item when name or value is empty; items without files only when
// keepEmpty's lowest byte is set.
using FilterFn = void (*)(const char* tagName, const char* tagValue, int32_t keepEmpty);
using GetDataCountFn = int32_t (*)();
// "GetDataText": valid until the item is expanded with another template or the list is
// rebuilt. "GetDataImage", "GetDataInfo", "GetDataFile": valid until the list is rebuilt.
using GetDataTextFn = const char* (*)(int32_t realIndex, const char* tmpl);
using GetDataImageFn = const char* (*)(int32_t realIndex, const char* tmpl);
using GetDataInfoFn = const char* (*)(int32_t realIndex);
// "GetDataRealIndex": -1 for a row outside the view.
using GetDataRealIndexFn = int32_t (*)(int32_t row);
using GetFilesCountFn = int32_t (*)(int32_t realIndex);
using GetDataFileFn = const char* (*)(int32_t realIndex, int32_t fileIndex);
// "GetDataFileText": valid until the next call.
using GetDataFileTextFn = const char* (*)(int32_t realIndex, int32_t fileIndex, const char* tmpl);
using OnKeyFn = bool (*)(int32_t key);
using OnCommandFn = bool (*)(const char* command);
using OnSelChangedFn = bool (*)(int32_t row);
using OnSearchReqFn = void (*)(const char* text, int32_t kind);
using ChangePickListFn = void (*)(const char* function, const char* id);
using GetPickListIdFn = const char* (*)(const char* function);
using ClearSelectedFn = void (*)();
using IsFileSelectedFn = bool (*)(const char* path);
// "AddToSelected": index of the new entry, or 0 when the path was already selected.
using AddToSelectedFn = int32_t (*)(const char* path);
using RemoveFromSelectedFn = void (*)(const char* path);
using SetQueueModeFn = bool (*)(int32_t queueMode);

}  // namespace omnilist
