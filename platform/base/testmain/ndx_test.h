#pragma once
// Shared test support: the test's own NDX_HOME and where fixtures and helper programs are.
#include <string>
#include <string_view>

namespace ndx::test {
// The fresh NDX_HOME of this test process.
const std::string& home();

// Bytes as upper-case hex pairs separated by blanks ("08 5A 54"), for readable byte diffs.
inline std::string hex(std::string_view s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}
}

#ifdef NDX_TEST_DATA
// Fixture folder of the test's own folder (tests/data).
#define NDX_DATA(rel) (std::string(NDX_TEST_DATA) + "/" + (rel))
#endif
