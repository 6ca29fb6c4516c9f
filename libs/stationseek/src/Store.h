#pragma once
// The library's application object: the search state (result rows, the query of the last
// new search, the genre list) and the radio players. Exports run on the shell's one
// calling thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Player.h"

namespace stationseek {

struct CSrchRes {
    std::string name;
    std::string title;
    std::string url;
    int32_t bitrate = 0;
};

// One for the library, made when it loads; at unload its players close their graphs.
struct CStationSeekApp {
    bool genre = false;               // of the last new search
    std::string query;                // of the last new search
    std::vector<CSrchRes> rows;       // of the last search
    PlayerList players;               // one per output; a player's number is its index
    std::vector<std::string> genres;  // of the last GetGenresNum
};

CStationSeekApp& theApp();

// A directory result page read into rows; page and totalPages set from its counter
// when it has one before a navigation link.
void ParseDirectoryPage(std::string_view page, std::vector<CSrchRes>& rows, int32_t& pageNo, int32_t& totalPages);
// The directory search address for a new search (page 0) or a further page.
std::string DirectoryUrl(const std::string& base, const std::string& query, int32_t page);

} // namespace stationseek
