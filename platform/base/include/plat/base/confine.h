#pragma once
// Keeps a path taken from outside input (an update list, an archive entry) inside a root.
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// root joined with rel, or nothing when rel could leave root. rel may use '\' or '/'
// (a '\' becomes '/'); empty and "." components are dropped. Refused: an empty result, a
// rel that is absolute ("/x"), begins with a drive ("C:") or holds a NUL or a ".."
// component, and any existing component below root that is a symbolic link (so neither a
// read nor a write follows a link out). root itself is taken as it stands.
std::optional<std::string> confinedPath(std::string_view root, std::string_view rel);

} // namespace plat
