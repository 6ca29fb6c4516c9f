#pragma once
// Texts of the web server's answers: HTML escaping, content types, HTTP dates, and the
// mapping of a request path to a file that can never leave the document root.
#include <cstdint>
#include <string>
#include <string_view>

#include "html/escape.h"

namespace ndxweb {

// Every guide, schedule, channel and device text on a page goes through it.
using ::HtmlEscape;
// The content type by extension (without regard to case); empty when unknown.
std::string ContentTypeFor(std::string_view path);
// RFC 1123 date ("Sun, 06 Nov 1994 08:49:37 GMT") of seconds since 1970.
std::string HttpDate(int64_t t);
// True when the text can stand in a header value (no CR, LF or other control character).
bool IsSafeHeaderValue(std::string_view text);

// The request target split into path and query, before any decoding.
struct SplitTarget {
    std::string path;   // still encoded; "/" for an absolute-form target without a path
    std::string query;  // still encoded, without "?"
};
SplitTarget SplitRequestTarget(std::string_view target);

enum class MapResult { File, Folder, Missing, Forbidden };
// Maps a decoded request path below root (a canonical folder path): separators
// normalised ("\" and doubled "/"), a ".." that would climb above the root refused, then
// the file's canonical path (links resolved) must be the root or below root + "/".
// file gets the canonical path of what exists.
MapResult MapUrlToFile(const std::string& root, std::string_view decodedPath, std::string& file);
// The same check for a path that exists: canonical path is root or below root + "/".
bool IsInsideRoot(const std::string& root, const std::string& path);

} // namespace ndxweb
