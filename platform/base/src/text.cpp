/*
 * Text helpers for converting between UTF-8, Latin-1 and UTF-16, comparing and searching without
 * regard to case, splitting, trimming and joining, reading leading numbers, and cutting an
 * argument line into words. Code that needs characters steps through the bytes with decodeUtf8,
 * which never reports failure: a malformed byte comes back as its own value and the position still
 * moves on, so the loops built on it end for any input. The case-blind functions share foldCase,
 * and so agree on which letters are equal. Nothing here keeps state between calls.
 */
#include "plat/base/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

// Formats into a stack buffer first and takes a second pass only when the result doesn't fit. The
// first pass uses up ap, so the second needs the copy, which has to be ended on every way out. A
// formatting error gives an empty string.
std::string vstrprintf(const char* fmt, va_list ap) {
    va_list ap2;
    va_copy(ap2, ap);
    char buf[512];
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    if (n < 0) {
        va_end(ap2);
        return {};
    }
    if (static_cast<size_t>(n) < sizeof buf) {
        va_end(ap2);
        return std::string(buf, static_cast<size_t>(n));
    }
    // n leaves out the terminating NUL that vsnprintf writes, so the string is made one longer for
    // the call and cut back afterwards.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), fmt, ap2);
    va_end(ap2);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string strprintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = vstrprintf(fmt, ap);
    va_end(ap);
    return s;
}

// Picks the length by the size of cp and doesn't check that cp is a valid character, so that is up
// to the caller. U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and its low six bits are 0x29.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Needs pos < s.size(), as the first byte is read unchecked. On success pos moves past the whole
// sequence, on malformed input past one byte only, so the bytes after it are decoded afresh.
char32_t decodeUtf8(std::string_view s, size_t& pos) {
    auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
        ++pos;
        return b;
    }
    int len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || pos + static_cast<size_t>(len) > s.size()) {
        ++pos;
        return b;  // a stray byte stands for itself (ISO-8859-1)
    }
    // Keeps the payload bits of the lead byte: five for length 2, four for 3, three for 4. E2 82
    // AC starts with 2, then becomes 0x82 and finally 0x20AC.
    char32_t cp = b & (0x7F >> len);
    for (int i = 1; i < len; ++i) {
        auto c = static_cast<unsigned char>(s[pos + static_cast<size_t>(i)]);
        if ((c & 0xC0) != 0x80) {
            ++pos;
            return b;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point that needs each length, indexed by length. It rejects overlong
    // forms: C0 80 would decode to 0, below 0x80, so C0 is returned as a stray byte instead.
    static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return b;
    }
    pos += static_cast<size_t>(len);
    return cp;
}

// out must have room for 2 * n bytes, since each byte from 0x80 up becomes two. No terminator is
// written; the result is the number of bytes produced.
size_t latin1ToUtf8(const char* in, size_t n, char* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(in);
    char* o = out;
    size_t i = 0;
    while (i < n) {
        // Guide text is mostly ASCII: copy it eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, s + i, 8);
            // A set top bit in any of the eight bytes means a non-ASCII character; the test
            // doesn't depend on byte order.
            if (w & 0x8080808080808080ull) break;
            std::memcpy(o, &w, 8);
            o += 8;
            i += 8;
        }
        // Converts at most eight bytes singly, covering the block that stopped the fast copy or
        // the short tail, and then the outer loop tries whole blocks again.
        const size_t end = std::min(n, i + 8);
        for (; i < end; ++i) {
            const unsigned char c = s[i];
            if (c < 0x80) {
                *o++ = static_cast<char>(c);
            } else {
                *o++ = static_cast<char>(0xC0 | (c >> 6));
                *o++ = static_cast<char>(0x80 | (c & 0x3F));
            }
        }
    }
    return static_cast<size_t>(o - out);
}

std::string latin1ToUtf8(std::string_view latin1) {
    std::string out(latin1.size() * 2, '\0');
    out.resize(latin1ToUtf8(latin1.data(), latin1.size(), out.data()));
    return out;
}

// A character above 0xFF can't be held in one byte: U+20AC becomes "&#8364;" with charRefs and "?"
// without.
std::string utf8ToLatin1(std::string_view utf8, bool charRefs) {
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = decodeUtf8(utf8, pos);
        if (cp < 0x100) {
            out += static_cast<char>(cp);
        } else if (charRefs) {
            out += "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";";
        } else {
            out += '?';
        }
    }
    return out;
}

// Malformed bytes decode to values below 0x100, so they count as fitting.
bool fitsLatin1(std::string_view utf8) {
    size_t pos = 0;
    while (pos < utf8.size())
        if (decodeUtf8(utf8, pos) >= 0x100) return false;
    return true;
}

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = decodeUtf8(utf8, pos);
        // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper bits give
        // D83D and lower ten bits DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // Only a high surrogate directly followed by a low one forms a pair; one standing alone
        // becomes U+FFFD, because UTF-8 has no valid form for it.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

// s[cut] is the first byte dropped. If it is a continuation byte, the cut lies inside a character
// and moves back to its lead byte: "aé" (three bytes) limited to 2 gives "a".
std::string truncateUtf8(std::string_view s, size_t maxBytes) {
    if (s.size() <= maxBytes) return std::string(s);
    size_t cut = maxBytes;
    // step back over continuation bytes so a character is never split
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return std::string(s.substr(0, cut));
}

namespace {
// Folds ASCII and the Latin-1 capitals, leaving out 0xD7, the multiplication sign. Other letters,
// such as Greek, stay as they are and so compare case-sensitively.
char32_t foldCase(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    return c;
}
}  // namespace

// Orders by folded code point; when one string runs out first, the shorter sorts first.
int icompare(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t x = foldCase(decodeUtf8(a, i));
        char32_t y = foldCase(decodeUtf8(b, j));
        if (x != y) return x < y ? -1 : 1;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool iequals(std::string_view a, std::string_view b) { return icompare(a, b) == 0; }

// Malformed bytes are written back as two-byte UTF-8, so the result can be longer than the input.
std::string toLower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    while (pos < s.size()) appendUtf8(out, foldCase(decodeUtf8(s, pos)));
    return out;
}

std::string toUpper(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    while (pos < s.size()) {
        char32_t c = decodeUtf8(s, pos);
        // 0xF7 is the division sign. 0xDF and 0xFF stay unchanged, having no capital within
        // Latin-1.
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c -= 32;
        appendUtf8(out, c);
    }
    return out;
}

// Returns a byte offset. Characters are compared decoded, so a stray E9 in hay matches C3 A9 in
// needle, and the matched stretch may differ in length from needle.
size_t ifind(std::string_view hay, std::string_view needle, size_t from) {
    if (needle.empty()) return from <= hay.size() ? from : std::string::npos;
    auto matchAt = [&](size_t a) {
        size_t b = 0;
        while (b < needle.size()) {
            if (a >= hay.size() || foldCase(decodeUtf8(hay, a)) != foldCase(decodeUtf8(needle, b)))
                return false;
        }
        return true;
    };
    for (size_t i = from; i < hay.size(); ++i)
        if (matchAt(i)) return i;
    return std::string::npos;
}

bool istartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

bool iendsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && iequals(s.substr(s.size() - suffix.size()), suffix);
}

// With keepEmpty, "a,,b" gives three parts and an empty input gives one empty part; without it
// they give two and none.
std::vector<std::string> split(std::string_view s, char sep, bool keepEmpty) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        std::string_view part = s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start);
        if (keepEmpty || !part.empty()) out.emplace_back(part);
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
    return out;
}

// Each character of seps separates on its own; seps is not matched as a whole.
std::vector<std::string> splitAny(std::string_view s, std::string_view seps, bool keepEmpty) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t p = s.find_first_of(seps, start);
        std::string_view part = s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start);
        if (keepEmpty || !part.empty()) out.emplace_back(part);
        if (p == std::string_view::npos) break;
        start = p + 1;
    }
    return out;
}

std::string trimLeft(std::string_view s, std::string_view chars) {
    size_t b = s.find_first_not_of(chars);
    return b == std::string_view::npos ? std::string() : std::string(s.substr(b));
}

std::string trimRight(std::string_view s, std::string_view chars) {
    size_t e = s.find_last_not_of(chars);
    return e == std::string_view::npos ? std::string() : std::string(s.substr(0, e + 1));
}

std::string trim(std::string_view s, std::string_view chars) { return trimRight(trimLeft(s, chars), chars); }

// The search goes on after the replaced piece and never looks into inserted text: "aa" to "b"
// turns "aaa" into "ba". An empty from would match without advancing, so it returns the input as
// is.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    std::string out;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(from, start);
        if (p == std::string_view::npos) break;
        out.append(s.substr(start, p - start));
        out.append(to);
        start = p + from.size();
    }
    out.append(s.substr(start));
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out.append(sep);
        out.append(parts[i]);
    }
    return out;
}

// Stops at the first non-digit and gives 0 when there are no digits.
long long leadingInt(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        int d = s[i] - '0';
        // Tested before multiplying, because signed overflow is undefined; numbers out of range
        // stick at the nearest limit.
        if (v > (LLONG_MAX - d) / 10) return neg ? LLONG_MIN : LLONG_MAX;
        v = v * 10 + d;
    }
    return neg ? -v : v;
}

double leadingDouble(std::string_view s) {
    // strtod needs a terminated string, which a view doesn't promise.
    std::string tmp(s);
    return std::strtod(tmp.c_str(), nullptr);
}

unsigned long long leadingHex(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) i += 2;
    unsigned long long v = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) break;
        // If any of the top four bits is set, the next shift would lose it, so the result sticks
        // at the maximum.
        if (v > (ULLONG_MAX >> 4)) return ULLONG_MAX;
        v = (v << 4) | static_cast<unsigned>(d);
    }
    return v;
}

}  // namespace plat

#include "plat/base/args.h"

namespace plat {

// Quotes toggle grouping and are dropped, with no escape for a literal one: x"y z" is the single
// argument xy z. The flag any keeps "" as an empty argument while runs of blanks add none. An
// unclosed quote takes in the rest of the text.
std::vector<std::string> splitArguments(std::string_view text) {
    std::vector<std::string> args;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) args.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) args.push_back(cur);
    return args;
}

}  // namespace plat
