/*
 * Renames a file out of the way, trying "-1", "-2" and so on while the time-stamped name is taken.
 */
#include "store/asidefile.h"

#include "plat/base/file.h"
#include "plat/base/time.h"

std::string KeepFileAside(const std::string& path) {
    const std::string stamp = path + ".bad-" + plat::formatTime("%Y%m%d-%H%M%S", plat::now());
    std::string aside = stamp;
    for (int n = 1; plat::fileExists(aside); ++n) aside = stamp + "-" + std::to_string(n);
    return plat::renameFile(path, aside) ? aside : std::string();
}
