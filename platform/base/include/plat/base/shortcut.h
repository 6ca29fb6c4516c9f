#pragma once
// Shortcuts: a symbolic link, or a desktop entry of type Link ("[Desktop Entry]" with a
// URL key). Resolving gives the target path and the description (a desktop entry's
// Comment; empty for a symbolic link).
#include <string>

namespace plat {

// False when the file is neither, or names no target; the outputs are then left alone.
bool resolveShortcut(const std::string& path, std::string* target, std::string* description = nullptr);

// Writes a desktop entry of type Application that runs program (quoted as the entry's Exec
// key needs), with name and comment; false when it cannot be written.
bool writeApplicationShortcut(const std::string& path, const std::string& program, const std::string& name,
                              const std::string& comment = {});

} // namespace plat
