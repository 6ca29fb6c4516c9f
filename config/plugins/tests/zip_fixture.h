/*
 * Writes a zip archive from a list of named entries, so a test can make a well-formed package, one
 * holding a symbolic link, or one whose stored checksum is made up.
 */
#pragma once
// Design packages made by the tests: zip archives written with minizip's writer.
#include <minizip/zip.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace conftest {

struct ZipEntry {
    std::string name;
    std::string data;
    enum Kind { File, Link, BadCrc } kind = File;
};

inline bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries, int level = 6) {
    zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!z) return false;
    bool ok = true;
    for (const ZipEntry& e : entries) {
        zip_fileinfo zi{};
        int r;
        if (e.kind == ZipEntry::Link) {
            // The Unix mode sits in the upper 16 bits, and the 3 << 8 passed below marks the entry
            // as made on Unix; its data is the link's target.
            zi.external_fa = static_cast<uLong>(S_IFLNK | 0777) << 16;
            r = zipOpenNewFileInZip4_64(z, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, -MAX_WBITS,
                                        DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 3 << 8, 0, 0);
        } else if (e.kind == ZipEntry::BadCrc) {
            // Raw mode leaves size and checksum to the closing call, which can then store a false
            // one.
            r = zipOpenNewFileInZip2(z, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1);
        } else {
            r = zipOpenNewFileInZip64(z, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                      level ? Z_DEFLATED : 0, level, 0);
        }
        ok = ok && r == ZIP_OK;
        ok = ok && zipWriteInFileInZip(z, e.data.data(), static_cast<unsigned>(e.data.size())) == ZIP_OK;
        if (e.kind == ZipEntry::BadCrc)
            ok = ok && zipCloseFileInZipRaw64(z, e.data.size(), 0xDEADBEEF) == ZIP_OK;
        else
            ok = ok && zipCloseFileInZip(z) == ZIP_OK;
    }
    // zipClose stands first so the handle is released even after a failed entry.
    return zipClose(z, nullptr) == ZIP_OK && ok;
}

}  // namespace conftest
