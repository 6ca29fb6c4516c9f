#pragma once
// The file browser's bookmarks, kept in the data folder's "FileBookmarks.xml".
#include <memory>
#include <string>
#include <vector>

#include "providers/filebrowserrec.h"

using CFileBookmarks = std::vector<std::unique_ptr<CFileDataRec>>;

// The bookmark file of a data folder.
std::string FileBookmarksPath(const std::string& dataFolder);
// The bookmarks of the file, in file order; empty when it is missing or does not parse.
// A date is read in either form: the full 64-bit time, or the low 32 bits that older
// files hold (a negative one is a time after 2038 and is widened back).
CFileBookmarks LoadFileBookmarks(const std::string& path);
// Writes the whole list, replacing the file atomically; false when it could not.
bool SaveFileBookmarks(const std::string& path, const CFileBookmarks& bookmarks);
