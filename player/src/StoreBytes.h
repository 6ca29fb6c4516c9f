// Little-endian fields of the players' small store files, read only within the bytes a
// file holds, and the ffdshow preset file that the DVD and file players share.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "plat/base/file.h"

namespace ketdvd::store {

// Store files are a few hundred bytes; anything far larger is no store.
constexpr int64_t kMaxStoreFile = 1 << 20;
// A preset name with its terminating zero is at most this long.
constexpr size_t kMaxPresetName = 256;

class Reader {
public:
    explicit Reader(const std::string& bytes) : data_(bytes) {}
    bool Get(void* out, size_t n) {
        if (data_.size() - pos_ < n) return false;
        std::memcpy(out, data_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    bool Int(int32_t* v) {
        uint8_t b[4];
        if (!Get(b, 4)) return false;
        *v = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
        return true;
    }
    bool Int64(int64_t* v) {
        int32_t lo = 0, hi = 0;
        if (Remaining() < 8) return false;
        Int(&lo);
        Int(&hi);
        *v = static_cast<int64_t>(uint64_t(uint32_t(lo)) | uint64_t(uint32_t(hi)) << 32);
        return true;
    }
    // Takes n bytes, or none when the file holds fewer.
    bool Bytes(size_t n, std::string* out) {
        if (Remaining() < n) return false;
        out->assign(data_, pos_, n);
        pos_ += n;
        return true;
    }
    size_t Remaining() const { return data_.size() - pos_; }

private:
    const std::string& data_;
    size_t pos_ = 0;
};

inline void PutInt(std::string& out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    const char b[4] = {char(u & 0xFF), char((u >> 8) & 0xFF), char((u >> 16) & 0xFF), char(u >> 24)};
    out.append(b, 4);
}
inline void PutInt64(std::string& out, int64_t v) {
    const uint64_t u = static_cast<uint64_t>(v);
    PutInt(out, static_cast<int32_t>(uint32_t(u & 0xFFFFFFFFu)));
    PutInt(out, static_cast<int32_t>(uint32_t(u >> 32)));
}

// The 32-bit words of a record as stored in memory.
template <class T>
void PutWords(std::string& out, const T& rec) {
    static_assert(sizeof(T) % 4 == 0);
    int32_t words[sizeof(T) / 4];
    std::memcpy(words, &rec, sizeof(T));
    for (int32_t w : words) PutInt(out, w);
}
template <class T>
bool GetWords(Reader& r, T* rec) {
    static_assert(sizeof(T) % 4 == 0);
    if (r.Remaining() < sizeof(T)) return false;
    int32_t words[sizeof(T) / 4];
    for (int32_t& w : words) r.Int(&w);
    std::memcpy(rec, words, sizeof(T));
    return true;
}

// path with the extension of its file name (from the last "." on) replaced by extension,
// or extension appended when the name has none.
inline std::string WithExtension(const std::string& path, const char* extension) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + extension;
    return path.substr(0, dot) + extension;
}

inline std::optional<std::string> ReadBounded(const std::string& path) {
    const int64_t size = plat::fileSize(path);
    if (size < 0 || size > kMaxStoreFile) return std::nullopt;
    return plat::readFile(path);
}

// A zero-terminated single-byte name cut so that it fits length bytes with its zero.
inline std::string CutName(std::string name, size_t length) {
    name = name.substr(0, name.find('\0'));
    if (name.size() > length - 1) name.resize(length - 1);
    return name;
}

// The preset file: the name's length with its zero, then the name and the zero.
inline std::string PresetFileBytes(const std::string& preset) {
    const std::string name = CutName(preset, kMaxPresetName);
    std::string out;
    PutInt(out, static_cast<int32_t>(name.size() + 1));
    out += name;
    out.push_back('\0');
    return out;
}
// The name a preset file holds: it ends at its zero, at the stated length or at the end of
// the file, whichever comes first, and is never longer than a preset name can be. None when
// the file has no length field.
inline std::optional<std::string> PresetFileName(const std::string& bytes) {
    Reader r(bytes);
    int32_t length = 0;
    if (!r.Int(&length)) return std::nullopt;
    const size_t take = std::min<size_t>(static_cast<size_t>(std::max(length, 0)),
                                         std::min(bytes.size() - 4, kMaxPresetName));
    const std::string rest = bytes.substr(4, take);
    return rest.substr(0, rest.find('\0'));
}

} // namespace ketdvd::store
