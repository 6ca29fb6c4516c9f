#pragma once
// What the media library's file tests make on disk: a fresh folder of the test's temporary
// folder, sparse files, and a full disk stood in for by the process's file-size limit.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "filesize_limit.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"

namespace media_test {

// The folder name of the temporary folder, made empty.
inline std::string Fresh(const std::string& name) {
    const std::string folder = plat::joinPath(plat::tempFolder(), name);
    plat::removeTree(folder);
    plat::makeFolders(folder);
    return folder;
}

inline std::string Read(const std::string& path) { return plat::readFile(path).value_or("<missing>"); }

// A file of size bytes that holds no blocks: cheap to make and to read.
inline bool MakeSparseFile(const std::string& path, int64_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = ::ftruncate(::fileno(f), size) == 0;
    return std::fclose(f) == 0 && ok;
}

using frame_test::FileSizeLimit;

}  // namespace media_test
