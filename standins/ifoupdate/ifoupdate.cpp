// IfoUpdate: the region tool's stand-in (README.md).
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "plat/base/file.h"
#include "plat/base/text.h"

namespace {

// The value of key in section of the settings text; empty when missing.
std::string IniValue(const std::string& text, std::string_view section, std::string_view key) {
    // Tracks whether the last header seen was the wanted section, so the same key elsewhere is
    // ignored. The first match wins.
    bool inSection = false;
    for (const std::string& raw : plat::split(text, '\n', false)) {
        const std::string line = plat::trim(raw);
        if (!line.empty() && line.front() == '[') {
            inSection = plat::iequals(line, "[" + std::string(section) + "]");
            continue;
        }
        // Only the first equals sign separates key and value: "New=a=b" yields "a=b".
        const size_t eq = line.find('=');
        if (inSection && eq != std::string::npos && plat::iequals(plat::trim(line.substr(0, eq)), key))
            return plat::trim(line.substr(eq + 1));
    }
    return {};
}

// The descriptors open at the start, in order (the listing's own left out).
std::string OpenDescriptors() {
    std::vector<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return {};
    // Reading the folder opens a descriptor that appears in its own listing; its number is kept to
    // leave it out.
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const int fd = std::atoi(e->d_name);
        if (fd != own) fds.push_back(fd);
    }
    ::closedir(dir);
    // readdir promises no order. Sorting as numbers puts 10 after 9, which sorting as text would
    // not.
    std::sort(fds.begin(), fds.end());
    std::string out;
    for (const int fd : fds) out += (out.empty() ? "" : " ") + std::to_string(fd);
    return out;
}

}  // namespace

int main() {
    // Taken before any file is opened here, so the list shows only what the process started with.
    const std::string descriptors = OpenDescriptors();
    // An unreadable settings file counts as empty text, so both paths are printed empty.
    const std::string text = plat::readFile("IfoUpdate.ini").value_or("");
    const std::string lines = "Original=" + IniValue(text, "Paths", "Original") + "\nNew=" +
                              IniValue(text, "Paths", "New") + "\nDescriptors=" + descriptors + "\n";
    std::fputs(lines.c_str(), stdout);
    // Standard output gets the lines in any case; the log is an optional copy.
    if (const char* log = std::getenv("NDX_IFOUPDATE_LOG"); log && *log) plat::appendFile(log, lines);
    return 0;
}
