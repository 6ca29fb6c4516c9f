#pragma once
// File operations of the movie library that need no window: copying and moving a movie's
// folder, emptying a folder, copying one imported file in blocks, free space and its text,
// a disc's VIDEO_TS listing, the region tool's settings and file sizes in KB.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plat/ui/window.h"

namespace movieops {

// A byte count as whole KB, saturating at the largest int32 (files above 2 TiB).
int32_t SizeKB(int64_t bytes);

// The free space the calling user may fill on the file system of path (statvfs f_bavail
// blocks); none when it cannot be read.
std::optional<uint64_t> FreeSpace(const std::string& path);
// "%4.2f GB" above 2^30 bytes, "%4.2f MB" above 2^20, else "%Ld bytes" (1048576 stays in bytes).
std::string FreeSpaceText(uint64_t bytes);

// Removes everything inside folder and keeps the folder: a sub-folder is emptied and
// removed, a file or a link (also a link to a folder) is removed itself, so nothing outside
// the folder is touched. Failures are passed over.
void DeleteFolderContents(const std::string& folder);

// Copies the tree at from to to (which must not exist): folders, regular files with their
// mode and modification time, links as links. On a failure the part copied is removed and
// why (when given) tells what failed.
bool CopyTree(const std::string& from, const std::string& to, std::string* why = nullptr);

// Moves the folder from to to (which must not exist): a rename, and across file systems a
// copy of the tree after which the source is removed; the source stays whole unless all
// of it was copied, and a failed copy leaves no partial target.
bool MoveFolder(const std::string& from, const std::string& to, std::string* why = nullptr);

// The files of a disc's VIDEO_TS folder (its name matched ignoring case) as full paths, in
// the order the file system lists them; empty when there is no such folder.
std::vector<std::string> DiscFiles(const std::string& discFolder);

// How a block copy ended.
enum class CopyEnd {
    Done,       // the whole file is at the target
    Stopped,    // the step callback asked to stop: a new target keeps the part copied, an
                // existing one is left as it was
    NotOpened,  // the source could not be read or the target not be created: nothing changed
    WriteFailed,  // writing failed (disk full, file-size limit): the partial file is gone and
                  // an existing target is left as it was
};
// The size of one block of an import copy and how many blocks go between two steps.
constexpr int64_t kImportBlock = 1 << 20;
constexpr int kImportStepBlocks = 100;
// Copies from to to in blocks of kImportBlock bytes. An existing target is replaced only
// once the copy is complete (the copy is written beside it and renamed over it); a new
// target is written in place. step(blocksDone) runs before block 0 and every
// kImportStepBlocks blocks after it; false stops the copy.
CopyEnd CopyInBlocks(const std::string& from, const std::string& to,
                     const std::function<bool(int64_t blocksDone)>& step = {});

// Sets key in section of a settings file of "[Section]" and "key=value" lines, keeping its
// other lines; the file is replaced atomically under a lock beside it ("<file>.lock").
bool WriteIniValue(const std::string& path, const std::string& section, const std::string& key,
                   const std::string& value);

}  // namespace movieops

// The target and description of a shell link (a symbolic link, or a desktop entry of type
// Link): 0 when resolved, else a failure status with both outputs empty. A symbolic link's
// description is its name without a ".lnk" ending; a description is cut to 259 bytes.
// Nothing is asked of the user, so the owner window is not used.
int32_t ResolveShortcut(plat::WindowHandle owner, const std::string& link, std::string& target, std::string& description);
