// The module's exports over one module state that lives as long as the library is loaded.
// Indexes outside the lists give an empty text, 0, -1 (a real index) or false: nothing is
// read outside a list.
#include "genmodule.h"
#include "omnilist/omnilist.h"

#include <type_traits>

// The module is built with hidden symbols; these are all it exports.
#define OMNILIST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The exports share this one object and take no lock around it, so a caller has to keep its calls
// from overlapping. Pointers into its items end with the next InitData or ClearData.
CGetModuleApp theApp;
std::string g_genres;    // GetGenres' result until its next call
std::string g_fileText;  // GetDataFileText's result until its next call

// A string_view cannot be built from a null pointer, so null becomes an empty view here.
std::string_view Text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// Flags of which only the lowest byte counts.
bool LowByte(int32_t flag) { return (flag & 0xFF) != 0; }

const char* Empty() { return ""; }

// Takes an index into the full list, not a row of the view. The pointer goes into the item's own
// vector and is meant for use within one call.
CFileRec* File(int32_t realIndex, int32_t fileIndex) {
    CGenData* item = theApp.Item(realIndex);
    if (!item || fileIndex < 0 || static_cast<size_t>(fileIndex) >= item->m_files.size()) return nullptr;
    return &item->m_files[static_cast<size_t>(fileIndex)];
}

}  // namespace

OMNILIST_EXPORT void InitData(const char* paths, const char* extensions, const char* excluded, int32_t queueMode,
                              int32_t scanType, uint8_t folderImages, const char* descExtensions,
                              const char* skipFolders) {
    theApp.InitData(Text(paths), Text(extensions), Text(excluded), LowByte(queueMode), scanType, folderImages,
                    Text(descExtensions), Text(skipFolders));
}

OMNILIST_EXPORT void ClearData() { theApp.ClearData(); }

OMNILIST_EXPORT const char* GetGenres() {
    // The genres come back as a temporary string; storing it in the global keeps the characters
    // alive after the return.
    g_genres = theApp.GetGenres();
    return g_genres.c_str();
}

OMNILIST_EXPORT void Filter(const char* tagName, const char* tagValue, int32_t keepEmpty) {
    theApp.Filter(Text(tagName), Text(tagValue), LowByte(keepEmpty));
}

OMNILIST_EXPORT int32_t GetDataCount() { return static_cast<int32_t>(theApp.ViewCount()); }

OMNILIST_EXPORT const char* GetDataText(int32_t realIndex, const char* tmpl) {
    CGenData* item = theApp.Item(realIndex);
    if (!item || !tmpl) return Empty();
    // ExpandText returns a reference to text held by the item, which is why c_str() may leave this
    // function; a local copy would die here.
    return item->ExpandText(tmpl).c_str();
}

OMNILIST_EXPORT const char* GetDataImage(int32_t realIndex, const char* tmpl) {
    CGenData* item = theApp.Item(realIndex);
    if (!item || !tmpl) return Empty();
    return item->ExpandImage(tmpl).c_str();
}

OMNILIST_EXPORT const char* GetDataInfo(int32_t realIndex) {
    CGenData* item = theApp.Item(realIndex);
    return item ? item->m_sDescription.c_str() : Empty();
}

OMNILIST_EXPORT int32_t GetDataRealIndex(int32_t row) {
    // -1 rather than 0 for a row outside the view: 0 would name a real item.
    CGenData* item = theApp.ViewItem(row);
    // Filter stores this index as it puts the item into the view, so it is set for each row found
    // here.
    return item ? item->m_nRealIndex : -1;
}

OMNILIST_EXPORT int32_t GetFilesCount(int32_t realIndex) {
    CGenData* item = theApp.Item(realIndex);
    // In scan types other than 1 a folder item holds one entry, the folder itself, and so gives 1.
    return item ? static_cast<int32_t>(item->m_files.size()) : 0;
}

OMNILIST_EXPORT const char* GetDataFile(int32_t realIndex, int32_t fileIndex) {
    CFileRec* file = File(realIndex, fileIndex);
    return file ? file->Path().c_str() : Empty();
}

OMNILIST_EXPORT const char* GetDataFileText(int32_t realIndex, int32_t fileIndex, const char* tmpl) {
    CFileRec* file = File(realIndex, fileIndex);
    if (!file || !tmpl) {
        // A failed call clears the shared buffer too, so it also ends the text of the call before.
        g_fileText.clear();
    } else {
        g_fileText = file->ExpandText(tmpl);
    }
    return g_fileText.c_str();
}

// The exports from here to GetPickListId ignore their arguments, leave theApp alone and give a
// fixed answer. The checks at the end still need each of them with its exact type.
OMNILIST_EXPORT bool OnKey(int32_t) { return false; }
OMNILIST_EXPORT bool OnCommand(const char*) { return false; }
OMNILIST_EXPORT bool OnSelChanged(int32_t) { return false; }
OMNILIST_EXPORT void OnSearchReq(const char*, int32_t) {}
OMNILIST_EXPORT void ChangePickList(const char*, const char*) {}
OMNILIST_EXPORT const char* GetPickListId(const char*) { return Empty(); }

// The selection is kept by path and apart from the items, so it outlasts InitData and ClearData.
OMNILIST_EXPORT void ClearSelected() { theApp.ClearSelected(); }

OMNILIST_EXPORT bool IsFileSelected(const char* path) { return path && theApp.IsFileSelected(path); }

// 0 has three sources: a null path, a path selected before, and the first entry of an empty
// selection. Asking IsFileSelected beforehand tells the last two apart.
OMNILIST_EXPORT int32_t AddToSelected(const char* path) { return path ? theApp.AddToSelected(path) : 0; }

OMNILIST_EXPORT void RemoveFromSelected(const char* path) {
    if (path) theApp.RemoveFromSelected(path);
}

OMNILIST_EXPORT bool SetQueueMode(int32_t queueMode) {
    // The whole value counts here, not its lowest byte: 256 switches the mode on, while InitData
    // reads it as off.
    theApp.SetQueueMode(queueMode != 0);
    return theApp.QueueMode();
}

// Each export has the type its binding names.
static_assert(std::is_same_v<decltype(&InitData), omnilist::InitDataFn>);
// Exported C names carry no parameter types, so a changed signature would still bind by name.
// These lines turn that into a compile error; a new export needs its own.
static_assert(std::is_same_v<decltype(&ClearData), omnilist::ClearDataFn>);
static_assert(std::is_same_v<decltype(&GetGenres), omnilist::GetGenresFn>);
static_assert(std::is_same_v<decltype(&Filter), omnilist::FilterFn>);
static_assert(std::is_same_v<decltype(&GetDataCount), omnilist::GetDataCountFn>);
static_assert(std::is_same_v<decltype(&GetDataText), omnilist::GetDataTextFn>);
static_assert(std::is_same_v<decltype(&GetDataImage), omnilist::GetDataImageFn>);
static_assert(std::is_same_v<decltype(&GetDataInfo), omnilist::GetDataInfoFn>);
static_assert(std::is_same_v<decltype(&GetDataRealIndex), omnilist::GetDataRealIndexFn>);
static_assert(std::is_same_v<decltype(&GetFilesCount), omnilist::GetFilesCountFn>);
static_assert(std::is_same_v<decltype(&GetDataFile), omnilist::GetDataFileFn>);
static_assert(std::is_same_v<decltype(&GetDataFileText), omnilist::GetDataFileTextFn>);
static_assert(std::is_same_v<decltype(&OnKey), omnilist::OnKeyFn>);
static_assert(std::is_same_v<decltype(&OnCommand), omnilist::OnCommandFn>);
static_assert(std::is_same_v<decltype(&OnSelChanged), omnilist::OnSelChangedFn>);
static_assert(std::is_same_v<decltype(&OnSearchReq), omnilist::OnSearchReqFn>);
static_assert(std::is_same_v<decltype(&ChangePickList), omnilist::ChangePickListFn>);
static_assert(std::is_same_v<decltype(&GetPickListId), omnilist::GetPickListIdFn>);
static_assert(std::is_same_v<decltype(&ClearSelected), omnilist::ClearSelectedFn>);
static_assert(std::is_same_v<decltype(&IsFileSelected), omnilist::IsFileSelectedFn>);
static_assert(std::is_same_v<decltype(&AddToSelected), omnilist::AddToSelectedFn>);
static_assert(std::is_same_v<decltype(&RemoveFromSelected), omnilist::RemoveFromSelectedFn>);
static_assert(std::is_same_v<decltype(&SetQueueMode), omnilist::SetQueueModeFn>);
