#pragma once
// The walk of one music folder: artist folders holding album folders holding files, plus
// loose files at the first two levels. Shortcuts are symbolic links.
#include <string>

#include "musicdb.h"

namespace discmeta {

// Whether a file takes part under the scan's include and exclude lists. A symbolic link
// is judged by its target's name; a dangling one never takes part.
bool MatchMusicFile(const std::string& name, const std::string& folder);
// Whether one pattern list admits the (lower-cased) name.
bool matchPatternList(const std::string& list, const std::string& text);

void ReadMusicFileDetails(const std::string& path, CMusicFileRec& rec);

// Walks the folder into the open scan. Never throws: a database error ends the scan's
// writing and is returned by endMusicScan.
void doMusicScan(const char* folder, const char* include, const char* exclude);

} // namespace discmeta
