#pragma once
// The name a track shows on every page: its file name without the extension.
#include <string>
#include <string_view>

// The path after its last backslash (or, without one, after its last slash), cut before
// the last dot.
std::string TrackName(std::string_view path);
