#pragma once
// Where the library's peers are.
#include <string>

namespace stationseek {

// The maker's web services ("http://host"), without a trailing "/"; empty when none is set.
std::string ServiceBase();
// The outside radio directory (in front of "/radio/search/"); empty when none is set.
std::string RadioDirectoryBase();

} // namespace stationseek
