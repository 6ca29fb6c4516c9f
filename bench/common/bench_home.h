#pragma once
// Every benchmark program runs in a home of its own, made before main in the temporary folder
// and removed when the program ends, however it ends (a watcher process removes it once the
// program's end of a pipe closes: a normal exit, an abort, a crash or a kill alike). The
// home holds the program's data, registry, autostart and runtime folders (NDX_HOME), its
// temporary folder (TMPDIR), and HOME with the XDG configuration and data folders, so
// nothing a benchmark does reaches the user's profile. The machine's caches stay where they
// are (GStreamer's plug-in registry and the font cache), as does the media cache (NDX_CACHE)
// the user's isolated homes share. A program a benchmark starts runs in the same home.
#include <string>

namespace ndx::bench {

// The home's folder (NDX_HOME).
const std::string& Home();

}  // namespace ndx::bench
