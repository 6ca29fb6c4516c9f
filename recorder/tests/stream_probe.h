#pragma once
// The stream kinds ffprobe finds in a recorded file, one per line ("video", "audio" ...),
// shared by the recording service's tests.
#include <cstdio>
#include <string>

namespace rec_test {

inline std::string StreamTypes(const std::string& path) {
    std::string out;
    const std::string cmd = "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + path + "' 2>/dev/null";
    if (FILE* f = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

} // namespace rec_test
