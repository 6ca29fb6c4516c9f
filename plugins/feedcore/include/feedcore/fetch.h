#pragma once
// Bounded downloads of feed documents and their reading as XML by the encoding the bytes
// really have.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "plat/net/http.h"
#include "plat/xml/dom.h"

namespace ndx::feed {

struct FetchLimits {
    std::string userAgent;
    int connectMs = 8000;
    int noDataMs = 8000;
    int totalMs = 0;
    int64_t maxBytes = 8ll << 20;
    int maxRedirects = 5;
    // Asked while the call waits; true ends it.
    std::function<bool()> stopRequested;
};

// A GET of url within the limits. The answer counts only when it is a 2xx with a body
// that did not pass the cap.
plat::net::HttpResponse fetchUrl(const std::string& url, const FetchLimits& limits);

// The charset parameter of a Content-Type value ("" when none), lower case, unquoted.
std::string charsetOf(std::string_view contentType);

// Parses body as XML: the byte-order mark decides the encoding, else the HTTP charset,
// else the document's declaration (UTF-8 when none). No DTDs or external entities.
bool loadXmlBody(std::string_view body, std::string_view contentType, plat::xml::Document& doc);

// Percent-encodes everything but the unreserved characters (RFC 3986), byte by byte.
std::string percentEncode(std::string_view text);

// Child elements matched by local name, so documents in a namespace read like plain ones.
std::vector<plat::xml::Node> childrenByLocalName(const plat::xml::Node& parent, std::string_view name);
plat::xml::Node firstChildByLocalName(const plat::xml::Node& parent, std::string_view name);

} // namespace ndx::feed
