#pragma once
// Small helpers several of the frame's source files share (file-local: each file that
// includes this has its own copy, as before).
#include <cstddef>
#include <stdexcept>
#include <string>

#include "plat/base/text.h"
#include "plat/com/object.h"
#include "plat/ui/window.h"

namespace {

// The music player component's method that plays a file on an output device.
constexpr plat::DispId kDispMusicPlayFile = 6;

// v[i], or out_of_range naming what was looked for.
template <class V>
auto& At(V& v, int i, const char* what) {
    if (i < 0 || static_cast<size_t>(i) >= v.size())
        throw std::out_of_range(plat::strprintf("%s %d of %zu", what, i, v.size()));
    return v[static_cast<size_t>(i)];
}

[[maybe_unused]] inline void BringToTop(plat::Window* w) {
    if (w && w->exists())
        w->setWindowPos(plat::HWND_TOP, 0, 0, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOMOVE | plat::SWP_NOACTIVATE);
}

[[maybe_unused]] inline void Repaint(plat::Window* w) {
    if (w && w->exists()) {
        w->invalidate();
        w->update();
    }
}

// The extension of a file name (after the last '.' of its last part), empty when none.
[[maybe_unused]] inline std::string Extension(const std::string& file) {
    const size_t slash = file.find_last_of("/\\");
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return file.substr(dot + 1);
}

}  // namespace
