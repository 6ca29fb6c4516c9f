#pragma once
// The general data module's exports, as a list provider binds them by name from
// Components/Omnilist.so. Texts are zero-terminated UTF-8; returned texts belong to the
// module (see each export for how long they stay valid). Booleans are one byte.
#include <cstdint>

// The module is built with hidden symbols; these are all it exports.
#pragma GCC visibility push(default)
extern "C" {

// Scans the catalogue: ";"-separated root folders, accepted and refused file kinds,
// queue mode (lowest byte), scan type (0 folders, 1 folders with their files, 2 folders
// and files), folder-image flag, description extensions, skip folders. The view stays
// empty until Filter.
void InitData(const char* paths, const char* extensions, const char* excluded, int32_t queueMode,
              int32_t scanType, uint8_t folderImages, const char* descExtensions,
              const char* skipFolders);
void ClearData();
// Genres of all items, ";"-separated; valid until the next call.
const char* GetGenres();
// Rebuilds the view: items whose tag holds the value (both without regard to case), or
// every item when name or value is empty; items without files only when keepEmpty's
// lowest byte is set.
void Filter(const char* tagName, const char* tagValue, int32_t keepEmpty);
int32_t GetDataCount();
// Valid until the item is expanded with another template or the list is rebuilt.
const char* GetDataText(int32_t realIndex, const char* tmpl);
// Valid until the list is rebuilt.
const char* GetDataImage(int32_t realIndex, const char* tmpl);
const char* GetDataInfo(int32_t realIndex);
// -1 for a row outside the view.
int32_t GetDataRealIndex(int32_t row);
int32_t GetFilesCount(int32_t realIndex);
const char* GetDataFile(int32_t realIndex, int32_t fileIndex);
// Valid until the next call.
const char* GetDataFileText(int32_t realIndex, int32_t fileIndex, const char* tmpl);
bool OnKey(int32_t key);
bool OnCommand(const char* command);
bool OnSelChanged(int32_t row);
void OnSearchReq(const char* text, int32_t kind);
void ChangePickList(const char* function, const char* id);
const char* GetPickListId(const char* function);
void ClearSelected();
bool IsFileSelected(const char* path);
// Index of the new entry, or 0 when the path was already selected.
int32_t AddToSelected(const char* path);
void RemoveFromSelected(const char* path);
bool SetQueueMode(int32_t queueMode);

}  // extern "C"
#pragma GCC visibility pop

namespace omnilist {
// Pointer types for binding the exports by name.
using InitDataFn = decltype(&::InitData);
using ClearDataFn = decltype(&::ClearData);
using GetGenresFn = decltype(&::GetGenres);
using FilterFn = decltype(&::Filter);
using GetDataCountFn = decltype(&::GetDataCount);
using GetDataTextFn = decltype(&::GetDataText);
using GetDataImageFn = decltype(&::GetDataImage);
using GetDataInfoFn = decltype(&::GetDataInfo);
using GetDataRealIndexFn = decltype(&::GetDataRealIndex);
using GetFilesCountFn = decltype(&::GetFilesCount);
using GetDataFileFn = decltype(&::GetDataFile);
using GetDataFileTextFn = decltype(&::GetDataFileText);
using OnKeyFn = decltype(&::OnKey);
using OnCommandFn = decltype(&::OnCommand);
using OnSelChangedFn = decltype(&::OnSelChanged);
using OnSearchReqFn = decltype(&::OnSearchReq);
using ChangePickListFn = decltype(&::ChangePickList);
using GetPickListIdFn = decltype(&::GetPickListId);
using ClearSelectedFn = decltype(&::ClearSelected);
using IsFileSelectedFn = decltype(&::IsFileSelected);
using AddToSelectedFn = decltype(&::AddToSelected);
using RemoveFromSelectedFn = decltype(&::RemoveFromSelected);
using SetQueueModeFn = decltype(&::SetQueueMode);
}  // namespace omnilist
