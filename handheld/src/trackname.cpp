/*
 * Cuts a path to its display name by narrowing a view, copying once at the end: "/m/a.b.mp3" gives
 * "a.b".
 */
#include "trackname.h"

std::string TrackName(std::string_view path) {
    size_t slash = path.rfind('\\');
    if (slash == std::string_view::npos) slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
}
