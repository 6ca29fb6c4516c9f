#pragma once
// The library's search state: result rows, the query of the last new search and the
// genre list. Exports run on the shell's one calling thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace stationseek {

struct CSrchRes {
    std::string name;
    std::string title;
    std::string url;
    int32_t bitrate = 0;
};

struct SearchStore {
    bool genre = false;
    std::string query;
    std::vector<CSrchRes> rows;
    std::vector<std::string> genres;
};

SearchStore& Store();

// A directory result page read into rows; page and totalPages set from its counter
// when it has one before a navigation link.
void ParseDirectoryPage(std::string_view page, std::vector<CSrchRes>& rows, int32_t& pageNo, int32_t& totalPages);
// The directory search address for a new search (page 0) or a further page.
std::string DirectoryUrl(const std::string& base, const std::string& query, int32_t page);

} // namespace stationseek
