/*
 * Splits URLs into parts, puts them together again, resolves references against a base, and
 * converts percent and form encodings. splitUrl yields a Url whose parts stay encoded as written,
 * with only scheme and host lowercased; toString rebuilds the text from them. The has... flags
 * tell an absent part from an empty one, so a bare "?" or "#" survives the round trip. resolveUrl
 * parses the base, replaces the parts the reference supplies and prints the result. The form
 * functions build on percentEncode and percentDecode.
 */
#include "plat/net/url.h"

#include <cctype>
#include <charconv>

#include "plat/base/text.h"

namespace plat::net {

namespace {

bool isSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isUnreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Removes "." and ".." segments of an absolute path.
std::string removeDotSegments(std::string_view path) {
    std::vector<std::string> out;
    // Noted up front because the loop discards these endings: "/a/b/.." must give "/a/", not "/a".
    const bool trailing = path.ends_with("/") || path.ends_with("/.") || path.ends_with("/..");
    for (const std::string& seg : split(path, '/')) {
        if (seg == ".") continue;
        if (seg == "..") {
            // A ".." with nothing left to remove is ignored, so "/../a" gives "/a" and the path
            // cannot climb above the root.
            if (!out.empty()) out.pop_back();
            continue;
        }
        if (seg.empty()) continue;
        out.push_back(seg);
    }
    std::string r;
    for (const std::string& s : out) r += "/" + s;
    if (r.empty() || trailing) r += "/";
    return r;
}

} // namespace

// Returns 0 for an unknown scheme; splitUrl then stores 0 as the port.
int defaultPort(std::string_view scheme) {
    if (iequals(scheme, "http")) return 80;
    if (iequals(scheme, "https")) return 443;
    if (iequals(scheme, "ftp")) return 21;
    if (iequals(scheme, "icy")) return 8000;
    return 0;
}

std::string Url::authority() const {
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (explicitPort) h += ":" + std::to_string(port);
    return h;
}

std::string Url::pathAndQuery() const {
    return hasQuery ? path + "?" + query : path;
}

std::string Url::toString(bool keepFragment) const {
    std::string r = scheme + "://";
    if (!user.empty() || hasPassword) {
        r += user;
        if (hasPassword) r += ":" + password;
        r += "@";
    }
    r += authority() + pathAndQuery();
    if (keepFragment && hasFragment) r += "#" + fragment;
    return r;
}

std::optional<Url> splitUrl(std::string_view text) {
    // Refuses spaces, control characters and DEL anywhere, so no part can carry a line break.
    // Bytes above 0x7f pass.
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    const size_t colon = text.find("://");
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    Url u;
    for (size_t i = 0; i < colon; ++i)
        if (!isSchemeChar(text[i]) || (i == 0 && !std::isalpha(static_cast<unsigned char>(text[i]))))
            return std::nullopt;
    u.scheme = toLower(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 3);

    // The order of the cuts matters: fragment first, then query, then path. That way a "?" inside
    // the fragment or a "/" inside the query is not taken for a separator.
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
        u.fragment = rest.substr(hash + 1);
        u.hasFragment = true;
        rest = rest.substr(0, hash);
    }
    if (const size_t q = rest.find('?'); q != std::string_view::npos) {
        u.query = rest.substr(q + 1);
        u.hasQuery = true;
        rest = rest.substr(0, q);
    }
    const size_t slash = rest.find('/');
    std::string_view auth = rest.substr(0, slash);
    u.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));

    // The last "@" ends the user information, so "a@b@host" has user "a@b". Within it the first
    // ":" splits, so a password may itself contain colons.
    if (const size_t at = auth.rfind('@'); at != std::string_view::npos) {
        std::string_view info = auth.substr(0, at);
        auth = auth.substr(at + 1);
        if (const size_t c = info.find(':'); c != std::string_view::npos) {
            u.user = info.substr(0, c);
            u.password = info.substr(c + 1);
            u.hasPassword = true;
        } else {
            u.user = info;
        }
    }
    std::string_view portText;
    bool hasPort = false;
    // A bracketed host is full of colons, so the port is looked for only after the "]", where
    // nothing but ":" may follow.
    if (auth.starts_with("[")) {
        const size_t close = auth.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        u.host = toLower(auth.substr(1, close - 1));
        std::string_view after = auth.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            portText = after.substr(1);
            hasPort = true;
        }
    } else {
        const size_t c = auth.rfind(':');
        if (c != std::string_view::npos) {
            portText = auth.substr(c + 1);
            hasPort = true;
            auth = auth.substr(0, c);
        }
        u.host = toLower(auth);
    }
    if (u.host.empty()) return std::nullopt;
    if (hasPort && !portText.empty()) {
        int port = 0;
        auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // The end check refuses trailing text such as "80x"; ec catches numbers too large for an
        // int.
        if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535)
            return std::nullopt;
        u.port = port;
        u.explicitPort = true;
    } else {
        u.port = defaultPort(u.scheme);
    }
    return u;
}

// Returns an empty string if the base does not parse. An empty reference gives the base without
// its fragment.
std::string resolveUrl(std::string_view base, std::string_view ref) {
    auto b = splitUrl(base);
    if (!b) return {};
    if (ref.empty()) return b->toString(false);
    // An absolute reference: a scheme before any "/", "?" or "#".
    const size_t colon = ref.find(':');
    // The colon must precede any "/", "?" or "#", so "a/b:c" stays a relative path. With none of
    // those present, find_first_of gives npos, which exceeds every index.
    if (colon != std::string_view::npos && colon > 0 && ref.find_first_of("/?#") > colon) {
        bool scheme = std::isalpha(static_cast<unsigned char>(ref[0]));
        for (size_t i = 0; i < colon && scheme; ++i) scheme = isSchemeChar(ref[i]);
        if (scheme) return std::string(ref);
    }
    if (ref.starts_with("//")) return b->scheme + ":" + std::string(ref);
    Url u = *b;
    u.hasFragment = false;
    u.fragment.clear();
    std::string_view r = ref;
    if (const size_t hash = r.find('#'); hash != std::string_view::npos) {
        u.fragment = r.substr(hash + 1);
        u.hasFragment = true;
        r = r.substr(0, hash);
    }
    // A fragment-only reference such as "#x" keeps the base's path and query.
    if (r.empty()) return u.toString();
    std::string_view query;
    bool hasQuery = false;
    if (const size_t q = r.find('?'); q != std::string_view::npos) {
        query = r.substr(q + 1);
        hasQuery = true;
        r = r.substr(0, q);
    }
    if (!r.empty()) {
        if (r.starts_with("/")) {
            u.path = removeDotSegments(r);
        } else {
            // Drops the base's last segment before joining: base path "/a/b/c" with "../d" becomes
            // "/a/b/../d", then "/a/d".
            const size_t last = u.path.rfind('/');
            u.path = removeDotSegments(u.path.substr(0, last + 1) + std::string(r));
        }
        // Once the reference has a path, the base's query goes, even if the reference brings none.
        // A reference like "?q" takes the branch below and keeps the path.
        u.query = query;
        u.hasQuery = hasQuery;
    } else if (hasQuery) {
        u.query = query;
        u.hasQuery = true;
    }
    return u.toString();
}

// Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. A "%" is escaped
// too unless listed in keep, so text already encoded would be encoded twice.
std::string percentEncode(std::string_view text, std::string_view keep) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so the shift below gives 0 to 15 for high bytes too: 0xE9 becomes "%E9".
    for (unsigned char c : text) {
        if (isUnreserved(c) || (c && keep.find(static_cast<char>(c)) != std::string_view::npos)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An incomplete or invalid escape is copied as it stands: "100%" and "%zz" come back
        // unchanged.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

namespace {
// A space becomes "+" and a real plus "%2B", so decoding can tell them apart.
std::string formPart(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == ' ')
            out += '+';
        else
            out += percentEncode(std::string_view(&c, 1));
    }
    return out;
}
} // namespace

std::string formEncode(const FormFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        // Each field adds at least "=", so out is empty only before the first one, even when names
        // are empty.
        if (!out.empty()) out += '&';
        out += formPart(name) + "=" + formPart(value);
    }
    return out;
}

// Splits before decoding, so an encoded "%26" or "%3D" stays data. Only the first "=" separates:
// "a=b=c" gives name "a" and value "b=c".
FormFields formDecode(std::string_view text) {
    FormFields out;
    for (const std::string& part : split(text, '&', false)) {
        const size_t eq = part.find('=');
        if (eq == std::string::npos)
            out.emplace_back(percentDecode(part, true), std::string());
        else
            out.emplace_back(percentDecode(part.substr(0, eq), true), percentDecode(part.substr(eq + 1), true));
    }
    return out;
}

// With duplicate names the first wins; nullopt means absent, unlike a field whose value is empty.
std::optional<std::string> formValue(const FormFields& fields, std::string_view name) {
    for (const auto& [n, v] : fields)
        if (n == name) return v;
    return std::nullopt;
}

} // namespace plat::net
