#pragma once
#include "plat/media/filters.h"

#include <condition_variable>
#include <set>

namespace plat {
// The built-in filters whose GStreamer elements are installed.
std::vector<FilterRegistration> builtinFilters();
// Encoders and multiplexers (encoders.cpp), the video renderer family (renderers.cpp).
void appendEncoderFilters(std::vector<FilterRegistration>& out);
void appendRendererFilters(std::vector<FilterRegistration>& out);
void appendCaptionFilters(std::vector<FilterRegistration>& out);  // line21.cpp
} // namespace plat
