#pragma once
// File names made from titles and catalogue names.
#include <string>
#include <string_view>

// The name with each of the nine characters  " : \ / ? * > < |  replaced by a blank, blanks
// trimmed at both ends. Names the movie and music caches, cover files and folders made
// from titles.
std::string MakeValidFileName(std::string_view name);
