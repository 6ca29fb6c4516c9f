/*
 * Renames a damaged file out of the way and saves XML without line ends after its last character.
 */
#include "store/storefile.h"

#include "plat/base/file.h"
#include "plat/base/time.h"
#include "plat/xml/dom.h"

std::string KeepFileAside(const std::string& path) {
    const std::string stamp = path + ".bad-" + plat::formatTime("%Y%m%d-%H%M%S", plat::now());
    std::string aside = stamp;
    // A second file kept within the same second gets "-1", the next "-2", so none replaces an
    // earlier one.
    for (int n = 1; plat::fileExists(aside); ++n) aside = stamp + "-" + std::to_string(n);
    return plat::renameFile(path, aside) ? aside : std::string();
}

bool SaveCompactXml(const plat::xml::Document& doc, const std::string& path) {
    std::string bytes;
    if (!doc.saveToString(bytes)) return false;
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
    return plat::writeFileAtomic(path, bytes);
}
