#pragma once
// A program's argument text split into arguments, the one splitter of the suite.
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Blanks and tabs separate, double quotes group (and are dropped); nothing is expanded.
std::vector<std::string> splitArguments(std::string_view text);

} // namespace plat
