#pragma once
// Play lists in front of a station: ".pls" and ".asx" addresses are fetched and their
// first entry is played.
#include <string>
#include <string_view>

namespace stationseek {

enum class PlaylistKind { None, Pls, Asx };

// What the address names, by its last four characters (case does not matter).
PlaylistKind KindOf(std::string_view url);
// The first entry of a play list's text; false for a ".pls" without "File1=". An ".asx"
// without "<REF" gives its own address.
bool FirstEntry(PlaylistKind kind, std::string_view text, std::string_view ownUrl, std::string& out);
// The address to play for url: itself, or the first entry of the play list it names.
// False when the play list cannot be fetched or has no entry.
bool ResolveStation(const std::string& url, std::string& out);

} // namespace stationseek
