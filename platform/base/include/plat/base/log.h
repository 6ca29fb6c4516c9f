#pragma once
// A thread-safe append-only text sink; several threads and processes may write one file.
#include <mutex>
#include <string>
#include <string_view>

namespace plat {

class LogSink {
public:
    LogSink() = default;
    explicit LogSink(std::string path) : path_(std::move(path)) {}
    void setPath(std::string path);
    const std::string& path() const { return path_; }
    // Appends text as it stands (callers add their own line ends).
    bool write(std::string_view text);
    // Replaces the file's contents.
    bool reset(std::string_view text = {});
private:
    std::mutex m_;
    std::string path_;
};

} // namespace plat
