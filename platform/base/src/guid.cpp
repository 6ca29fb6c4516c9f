/*
 * Converts 16-byte identifiers to and from their hyphenated hex text and makes new random ones.
 * toString writes braces and capitals, and parse takes that form back, also without braces or in
 * small letters.
 */
#include "plat/base/guid.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>

namespace plat {

std::string Guid::toString() const {
    // The text is 38 characters with braces, so 40 bytes leave room for the terminating null.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3,
                  data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return buf;
}

std::optional<Guid> Guid::parse(std::string_view s) {
    // With the braces cut off, both forms share the 36-character layout that the fixed positions
    // below count on.
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return std::nullopt;
    auto hex = [&](size_t pos, size_t len, uint64_t& out) {
        out = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            char c = s[i];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            // Each digit shifts in four bits: "1F" gives 1, then 16 + 15 = 31. No field exceeds
            // eight digits, so out cannot overflow.
            out = (out << 4) | static_cast<uint64_t>(d);
        }
        return true;
    };
    Guid g;
    uint64_t v;
    if (!hex(0, 8, v)) return std::nullopt;
    g.data1 = static_cast<uint32_t>(v);
    if (!hex(9, 4, v)) return std::nullopt;
    g.data2 = static_cast<uint16_t>(v);
    if (!hex(14, 4, v)) return std::nullopt;
    g.data3 = static_cast<uint16_t>(v);
    // The step from 21 to 24 skips the dash at 23.
    static const size_t pos[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        if (!hex(pos[i], 2, v)) return std::nullopt;
        g.data4[static_cast<size_t>(i)] = static_cast<uint8_t>(v);
    }
    return g;
}

Guid Guid::create() {
    uint8_t b[16];
    bool ok = false;
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ok = ::read(fd, b, sizeof b) == static_cast<ssize_t>(sizeof b);
        ::close(fd);
    }
    // A short read counts as failure too, and then all 16 bytes are drawn again.
    if (!ok) {
        std::random_device rd;
        for (auto& x : b) x = static_cast<uint8_t>(rd());
    }
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // variant
    Guid g;
    g.data1 = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    g.data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
    // High byte first, so the version digit leads the third group: a b[6] of 0xAB became 0x4B, and
    // the group prints as 4B followed by b[7].
    g.data3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
    for (int i = 0; i < 8; ++i) g.data4[static_cast<size_t>(i)] = b[8 + i];
    return g;
}

}  // namespace plat
