#pragma once
// Text helpers. Every text is UTF-8 in std::string; single-byte forms exist only at
// file and wire boundaries.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// printf semantics (the C library's own), result as std::string.
std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vstrprintf(const char* fmt, va_list ap);

// ISO-8859-1 bytes to UTF-8.
std::string latin1ToUtf8(std::string_view latin1);
// The same into out, which holds at least 2 * n bytes; returns the bytes written.
size_t latin1ToUtf8(const char* in, size_t n, char* out);
// UTF-8 to ISO-8859-1. Characters outside ISO-8859-1 become "&#N;" when charRefs is set,
// otherwise '?'. Invalid UTF-8 bytes are taken as ISO-8859-1 characters.
std::string utf8ToLatin1(std::string_view utf8, bool charRefs = false);
// True when every character of the UTF-8 text lies in ISO-8859-1.
bool fitsLatin1(std::string_view utf8);
// UTF-8 <-> UTF-16 code units (little-endian order is the caller's business).
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);
// Decode one code point at pos (advances pos); invalid bytes decode as themselves.
char32_t decodeUtf8(std::string_view s, size_t& pos);
void appendUtf8(std::string& out, char32_t cp);
// Cut to at most maxBytes without splitting a character.
std::string truncateUtf8(std::string_view s, size_t maxBytes);

// Case-insensitive comparison and search (ASCII and ISO-8859-1 letters).
int icompare(std::string_view a, std::string_view b);
bool iequals(std::string_view a, std::string_view b);
// Position of needle in hay ignoring case, or std::string::npos.
size_t ifind(std::string_view hay, std::string_view needle, size_t from = 0);
bool istartsWith(std::string_view s, std::string_view prefix);
bool iendsWith(std::string_view s, std::string_view suffix);
std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);

struct ILess {
    bool operator()(std::string_view a, std::string_view b) const { return icompare(a, b) < 0; }
    using is_transparent = void;
};

std::vector<std::string> split(std::string_view s, char sep, bool keepEmpty = true);
std::vector<std::string> splitAny(std::string_view s, std::string_view seps, bool keepEmpty = false);
std::string trim(std::string_view s, std::string_view chars = " \t\r\n");
std::string trimLeft(std::string_view s, std::string_view chars = " \t\r\n");
std::string trimRight(std::string_view s, std::string_view chars = " \t\r\n");
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

// "converted as a leading decimal integer": optional white space and sign, then digits;
// 0 when there are none. Saturates instead of overflowing.
long long leadingInt(std::string_view s);
double leadingDouble(std::string_view s);
// Hex digits to a number, 0 when there are none.
unsigned long long leadingHex(std::string_view s);

} // namespace plat
