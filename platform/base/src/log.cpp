#include "plat/base/log.h"

#include "plat/base/file.h"
#include "plat/base/paths.h"

namespace plat {

void LogSink::setPath(std::string path) {
    std::lock_guard<std::mutex> g(m_);
    path_ = std::move(path);
}

bool LogSink::write(std::string_view text) {
    std::lock_guard<std::mutex> g(m_);
    if (path_.empty()) return false;
    // O_APPEND writes of one call land whole even with several processes on the file
    if (appendFile(path_, text)) return true;
    makeFolders(parentPath(path_));
    return appendFile(path_, text);
}

bool LogSink::reset(std::string_view text) {
    std::lock_guard<std::mutex> g(m_);
    if (path_.empty()) return false;
    makeFolders(parentPath(path_));
    return writeFileAtomic(path_, text);
}

}  // namespace plat
