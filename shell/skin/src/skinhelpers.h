#pragma once
// Helpers several of the skin's source files share (file-local: each file that includes this
// has its own copy).
#include <cstdint>

#include "plat/gfx/geometry.h"
#include "plat/ui/messages.h"

namespace {

// The point a mouse message carries in its lParam (signed client coordinates).
[[maybe_unused]] inline plat::Point PointOf(plat::LParam l) {
    return {plat::loWordSigned(static_cast<uint64_t>(l)), plat::hiWordSigned(static_cast<uint64_t>(l))};
}

}  // namespace
