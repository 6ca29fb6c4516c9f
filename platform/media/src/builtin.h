#pragma once
#include "plat/media/filters.h"

#include <condition_variable>
#include <set>

namespace plat {
// The built-in filters whose GStreamer elements are installed.
std::vector<FilterRegistration> builtinFilters();
} // namespace plat
