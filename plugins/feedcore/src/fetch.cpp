/*
 * Downloads a document over HTTP and turns its bytes into an XML tree, with helpers for escaping
 * URL text and walking the tree. A body that starts with a byte-order mark goes to the parser
 * untouched. Otherwise a charset named in the Content-Type value drives a conversion to UTF-8, and
 * the XML declaration is rewritten to match before parsing. If that conversion fails, the parser
 * gets the original bytes. The functions share no state.
 */
#include "feedcore/fetch.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>

#include "plat/base/text.h"

namespace ndx::feed {

plat::net::HttpResponse fetchUrl(const std::string& url, const FetchLimits& limits) {
    plat::net::HttpOptions o;
    o.userAgent = limits.userAgent;
    o.connectTimeoutMs = limits.connectMs;
    o.noDataTimeoutMs = limits.noDataMs;
    o.totalTimeoutMs = limits.totalMs;
    o.maxBytes = limits.maxBytes;
    o.maxRedirects = limits.maxRedirects;
    o.followRedirects = true;
    o.stopRequested = limits.stopRequested;
    return plat::net::httpGet(url, o);
}

std::string charsetOf(std::string_view contentType) {
    for (const std::string& part : plat::split(contentType, ';')) {
        std::string p = plat::trim(part);
        size_t eq = p.find('=');
        if (eq == std::string::npos) continue;
        if (plat::toLower(plat::trim(p.substr(0, eq))) != "charset") continue;
        std::string v = plat::trim(p.substr(eq + 1));
        // The size check keeps a lone quote from matching itself as both ends, which would make
        // size() - 2 wrap around.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        return plat::toLower(v);
    }
    return {};
}

namespace {

bool hasBom(std::string_view b) {
    auto at = [&](std::string_view sig) { return b.substr(0, sig.size()) == sig; };
    // The explicit length 4 keeps the zero bytes: built from the bare literal, the first of these
    // would be an empty view, which matches every body.
    return at("\xEF\xBB\xBF") || at(std::string_view("\x00\x00\xFE\xFF", 4)) ||
           at(std::string_view("\xFF\xFE\x00\x00", 4)) || at("\xFE\xFF") || at("\xFF\xFE");
}

// The whole of body from charset to UTF-8; false when the charset is unknown or a byte
// sequence is not valid in it.
bool toUtf8(std::string_view body, const std::string& charset, std::string& out) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == (iconv_t)-1) return false;
    out.clear();
    char* in = const_cast<char*>(body.data());
    size_t inLeft = body.size();
    char buf[8192];
    bool ok = true;
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, o - buf);
        // E2BIG only means that buf is full; its contents are already in out, and the next round
        // goes on from where in stopped. A bad sequence, or one cut off at the end of body, fails
        // the whole conversion.
        if (r == (size_t)-1 && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    return ok;
}

// Names UTF-8 in the XML declaration of text that was converted to it.
std::string declareUtf8(std::string text) {
    if (!text.starts_with("<?xml")) return text;
    size_t end = text.find("?>");
    if (end == std::string::npos) return text;
    size_t enc = text.find("encoding", 5);
    if (enc == std::string::npos || enc > end) return text;
    size_t q = text.find_first_of("\"'", enc);
    if (q == std::string::npos || q > end) return text;
    size_t q2 = text.find(text[q], q + 1);
    if (q2 == std::string::npos || q2 > end) return text;
    // Swaps only the text between the quotes, so encoding="iso-8859-1" becomes encoding="UTF-8";
    // with the old name left in, the parser could decode the converted bytes a second time.
    return text.substr(0, q + 1) + "UTF-8" + text.substr(q2);
}

} // namespace

bool loadXmlBody(std::string_view body, std::string_view contentType, plat::xml::Document& doc) {
    if (body.empty()) return false;
    if (!hasBom(body)) {
        std::string charset = charsetOf(contentType);
        std::string utf8;
        if (!charset.empty() && toUtf8(body, charset, utf8))
            return doc.loadXml(declareUtf8(std::move(utf8)));
    }
    return doc.loadMemory(body.data(), body.size());
}

std::string percentEncode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // unsigned char keeps bytes above 0x7F non-negative, as isalnum and the hex index need: 0xE9
    // gives hex[14] and hex[9], so %E9.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::vector<plat::xml::Node> childrenByLocalName(const plat::xml::Node& parent, std::string_view name) {
    std::vector<plat::xml::Node> out;
    if (!parent) return out;
    for (plat::xml::Node n = parent.firstChildElement(); n; n = n.nextSiblingElement())
        if (n.localName() == name) out.push_back(n);
    return out;
}

plat::xml::Node firstChildByLocalName(const plat::xml::Node& parent, std::string_view name) {
    if (!parent) return {};
    for (plat::xml::Node n = parent.firstChildElement(); n; n = n.nextSiblingElement())
        if (n.localName() == name) return n;
    return {};
}

} // namespace ndx::feed
