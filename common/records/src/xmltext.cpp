/*
 * Filters and escapes UTF-8 text for hand-written XML, and reads attributes back into strings and
 * ints.
 */
#include "xmltext.h"

#include <algorithm>
#include <climits>

#include "plat/base/text.h"
#include "plat/xml/writer.h"

namespace records_detail {

std::string xmlChars(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    while (pos < s.size()) {
        size_t from = pos;
        char32_t c = plat::decodeUtf8(s, pos);
        if (pos == from) ++pos;  // never stall
        bool ok = c >= 0x20 ? (c != 0xFFFE && c != 0xFFFF) : (c == '\t' || c == '\n' || c == '\r');
        if (ok) out.append(s.substr(from, pos - from));
    }
    return out;
}

std::string attrValue(std::string_view s) {
    std::string e = plat::xml::escape(xmlChars(s));
    std::string out;
    out.reserve(e.size());
    // Runs after escape, whose treatment of & would otherwise turn &#9; into &amp;#9; and make the
    // reference read back as plain text.
    for (char c : e) {
        switch (c) {
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

int toInt(std::string_view s) {
    long long v = plat::leadingInt(s);
    // Clamped before the cast: 3000000000 gives 2147483647 instead of wrapping to a negative int.
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

void readAttr(plat::xml::Node e, std::string_view name, std::string& field) {
    if (auto v = e.attribute(name)) field = *v;
}

void readAttr(plat::xml::Node e, std::string_view name, int& field) {
    if (auto v = e.attribute(name)) field = toInt(*v);
}

} // namespace records_detail
