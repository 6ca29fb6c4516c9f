#pragma once
// URLs: one splitter shared by every caller, percent encoding and decoding, and the
// form encoding of query strings and POST bodies (application/x-www-form-urlencoded).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plat::net {

// The parts of "scheme://user:password@host:port/path?query#fragment". Texts are kept as
// they appear in the URL (still percent-encoded), except that scheme and host are lower
// case and an IPv6 host loses its brackets.
struct Url {
    std::string scheme;    // "http"
    std::string user;      // empty when none
    std::string password;  // empty when none
    bool hasPassword = false;
    std::string host;      // "example.org", "127.0.0.1", "::1"
    int port = 0;          // the explicit port, else the scheme's default, else 0
    bool explicitPort = false;
    std::string path;      // "/a/b.html"; "/" when the URL has none
    std::string query;     // without the "?"
    bool hasQuery = false;
    std::string fragment;  // without the "#"
    bool hasFragment = false;

    // "host" or "host:port" when the port was explicit; IPv6 hosts in brackets.
    std::string authority() const;
    // The path with "?query" when there is one: what an HTTP request line carries.
    std::string pathAndQuery() const;
    // The URL put back together (the fragment only when keepFragment).
    std::string toString(bool keepFragment = true) const;
};

// Splits an absolute URL with an authority ("scheme://..."). Nothing when the scheme or
// the host is missing, the port is not a number in 1-65535, or the text holds control
// characters or blanks.
std::optional<Url> splitUrl(std::string_view url);

// 80 for http, 443 for https, 21 for ftp, 8000 for icy; 0 for others.
int defaultPort(std::string_view scheme);

// Resolves a reference (absolute, "//host/...", "/path", "relative", "?query") against a
// base URL, removing "." and ".." segments. Empty when the base cannot be split.
std::string resolveUrl(std::string_view base, std::string_view reference);

// Percent-encodes every byte except the unreserved ones (A-Z a-z 0-9 - . _ ~) and those
// listed in keep (e.g. "/" for paths).
std::string percentEncode(std::string_view text, std::string_view keep = {});
// Decodes "%XX" sequences (a "%" without two hex digits stays as it is); with plusIsSpace
// "+" becomes a blank, as in form-encoded text.
std::string percentDecode(std::string_view text, bool plusIsSpace = false);

using FormFields = std::vector<std::pair<std::string, std::string>>;
// "a=1&b=x+y%26z": names and values encoded as HTML forms do (blank as "+").
std::string formEncode(const FormFields& fields);
// The fields of a form-encoded text in order; a field without "=" has an empty value.
FormFields formDecode(std::string_view text);
// The first value of a field by name (exact compare); nothing when missing.
std::optional<std::string> formValue(const FormFields& fields, std::string_view name);

} // namespace plat::net
