#pragma once
// A music file's five descriptive tags and its playing time. Files whose name ends in
// ".ape" (any case) keep APEv2 items; every other kind goes through TagLib's property map.
#include <cstdint>
#include <string>
#include <string_view>

namespace discmeta {

// The longest value the exports hand out: the callers' buffers hold 256 bytes.
constexpr size_t kMaxTagBytes = 255;

struct FileDetails {
    std::string artist, album, genre, title, year;  // empty: the file has none
};

bool isApePath(std::string_view path);

// False when the file cannot be read; values longer than kMaxTagBytes count as missing.
bool readFileDetails(const std::string& path, FileDetails& out);
// Null pointers leave the tag unchanged; an empty value removes it. The file is written
// as a copy beside it that then replaces it, so it is never left half-written.
bool writeFileDetails(const std::string& path, const char* artist, const char* album,
                      const char* genre, const char* title, const char* year);
// Whole seconds, 0 when unknown.
int fileDuration(const std::string& path);

// The APE header's playing time (Monkey's Audio formats up to and after 3.98).
struct ApeHeaderInfo {
    uint16_t version = 0;
    uint32_t blocksPerFrame = 0;
    uint32_t finalFrameBlocks = 0;
    uint32_t totalFrames = 0;
    uint32_t sampleRate = 0;
};
bool readApeHeader(const std::string& path, ApeHeaderInfo& info);
int apeDuration(const std::string& path);

} // namespace discmeta
