#pragma once

#include <gst/gst.h>

namespace plat {

// Builds a launch-style description made only of elements with properties, caps between
// elements, links and "name." references to its own elements, straight into `bin`, each
// link between the elements' single pads without caps checks. Returns false, leaving the
// bin untouched, for anything else (the caller then uses the full parser).
bool buildChains(GstBin* bin, const char* description);

} // namespace plat
