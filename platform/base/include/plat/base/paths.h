#pragma once
// The suite's folders at run time and name helpers. NDX_HOME=<dir> puts the data,
// registry and runtime folders under <dir> (data, registry, run).
#include <string>
#include <string_view>

namespace plat {

std::string dataFolder();       // ~/.local/share/Corvane/Nuvadex
std::string registryFolder();   // ~/.config/Corvane/Nuvadex/registry
std::string runtimeFolder();    // $XDG_RUNTIME_DIR/nuvadex, created with mode 0700
std::string tempFolder();       // $TMPDIR or /tmp
// Files that can be made again, kept between runs and shared by every process of the user:
// $NDX_CACHE, else $XDG_CACHE_HOME/nuvadex, else ~/.cache/nuvadex (created; NDX_HOME does
// not move it, so isolated homes share what one of them made).
std::string cacheFolder();
std::string installFolder();    // folder of the running program, or the one set below
void setInstallFolder(const std::string& dir);  // a program in Components/ names the stage top
std::string executablePath();
std::string homeFolder();
// The folder of the programs started at log-on: $XDG_CONFIG_HOME/autostart
// (~/.config/autostart), <NDX_HOME>/autostart under NDX_HOME. Not created here.
std::string autostartFolder();

// Data folder followed by a relative name in the system's form ("\Guide\Data").
std::string dataPath(std::string_view rel);
std::string installPath(std::string_view rel);

// "\Guide\Data\x.db" -> "Guide/Data/x.db" (drive letters and leading separators dropped);
// a Linux absolute path ("/srv/x") is returned unchanged.
std::string fromWindowsPath(std::string_view p);
std::string joinPath(std::string_view a, std::string_view b);
std::string parentPath(std::string_view p);
std::string fileName(std::string_view p);
std::string fileStem(std::string_view p);
std::string fileExtension(std::string_view p);  // with the dot, "" when none

// Finds an existing path matching p with every component compared without regard to
// case; returns p unchanged when nothing matches.
std::string resolveCaseInsensitive(std::string_view p);

} // namespace plat
