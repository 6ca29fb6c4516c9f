#pragma once
// Lower-case hexadecimal digits of a value, for the crash writers (no allocation, safe inside a
// signal handler).
#include <cstdint>

namespace ndx::crash {

// Writes the low `digits` hexadecimal digits of v (at most 16) into out, most significant first.
inline void HexDigits(uint64_t v, int digits, char* out) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = "0123456789abcdef"[v & 0xF];
        v >>= 4;
    }
}

}  // namespace ndx::crash
