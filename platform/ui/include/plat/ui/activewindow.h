#pragma once
// The desktop's active window, whichever program it belongs to.
#include <optional>

namespace plat {

// The process of the desktop's active window, as the window manager tells it; none when
// it cannot tell.
std::optional<int> activeWindowProcess();

} // namespace plat
