#pragma once
// The music remote page and the cover request: each request asks the running shell for
// its lists through its own link client and shows or changes what the shell keeps.
#include <cstdint>
#include <string>

#include "music_link.h"

namespace ndxweb {

// The page of Music.tmpl for the raw query text; empty (nothing asked of the shell) when
// the template is empty.
std::string ShowMusicPage(const std::string& tmpl, const std::string& query, CMusicRemoteClient& client, int64_t now);

// The picture file the shell names for an album (Artist=, Album=) or a play-list entry
// (Index=); empty when none.
std::string FindMusicImage(const std::string& query, CMusicRemoteClient& client);

// A track's name as the page shows it: the path's last part without its extension.
std::string MusicDisplayName(const std::string& path);

// A picture file that may be sent as a cover: a regular file named .jpg, .jpeg, .png,
// .gif or .bmp.
bool IsCoverPicture(const std::string& path);

} // namespace ndxweb
