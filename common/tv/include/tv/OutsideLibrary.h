#pragma once
// Libraries from outside the suite that channel changers use (the IR blaster's, Girder's
// event library, IR tuner libraries), found the same way by the TV control and the
// configuration program.
#include <optional>
#include <string>

#include "plat/base/process.h"

// Loads an outside library named the way the settings name it: the path as given, then
// with ".dll" made ".so"; a bare name is looked for in the suite's lib/ folder as
// lib<name>.so before the system's search.
bool LoadOutsideLibrary(plat::Library& lib, const std::string& name);

// Girder's program as the registry names it (HKLM Software\Girder3 "Executable").
std::optional<std::string> GirderExecutable();
// The event library beside Girder's program: the folder of the executable followed by
// "gireventlib.dll"; empty when the text names no folder.
std::string GirderEventLibrary(const std::string& executable);
