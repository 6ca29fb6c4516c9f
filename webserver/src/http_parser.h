#pragma once
// A strict HTTP/1.x request parser. Bytes go in as they arrive; the parser says when a
// whole request is there or why the request is refused. It never reads past the end of
// the first request, so bytes after it (a pipelined or smuggled second request) are never
// taken as one: the server answers once and closes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ndxweb {

struct HttpLimits {
    size_t maxLine = 8 * 1024;         // request line, a header line, a chunk-size line
    size_t maxHeaders = 64 * 1024;     // the whole header block (trailers included)
    size_t maxBody = 1024 * 1024;      // the decoded body
};

struct HttpRequest {
    std::string method;   // as sent (case kept; methods are case-sensitive)
    std::string target;   // request target as sent, still percent-encoded
    int versionMinor = 0; // HTTP/1.<minor>
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;     // decoded (chunks joined)

    // First value of a header by name, without regard to case; null when missing.
    const std::string* header(std::string_view name) const;
};

class HttpParser {
public:
    enum class State { Incomplete, Complete, Error };

    explicit HttpParser(HttpLimits limits = {}) : limits_(limits) {}

    // Feeds bytes; returns how many were taken. Stops taking at the end of the request
    // or at the first error.
    size_t feed(std::string_view data);
    State state() const { return state_; }
    // With state Error: the status to answer (400, 413, 431, 501, 505) and why.
    int errorStatus() const { return errorStatus_; }
    const std::string& errorText() const { return errorText_; }
    // True once the request line and the headers are complete.
    bool headersDone() const { return phase_ > Phase::Headers; }
    const HttpRequest& request() const { return req_; }
    HttpRequest& request() { return req_; }

private:
    enum class Phase { RequestLine, Headers, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Done };

    bool fail(int status, std::string why);
    bool takeLine(std::string_view data, size_t& pos, std::string& line, bool& complete);
    bool onRequestLine(const std::string& line);
    bool onHeaderLine(const std::string& line, bool trailer);
    bool onHeadersEnd();
    bool onChunkSize(const std::string& line);

    HttpLimits limits_;
    State state_ = State::Incomplete;
    Phase phase_ = Phase::RequestLine;
    int errorStatus_ = 0;
    std::string errorText_;
    HttpRequest req_;
    std::string line_;        // the line being collected
    bool sawCR_ = false;      // the last byte of line_ was a CR (kept out of line_)
    size_t headerBytes_ = 0;
    uint64_t remaining_ = 0;  // body or chunk bytes still expected
    bool chunked_ = false;
};

// RFC 9110 token characters (methods, header names).
bool isTokenChar(unsigned char c);

} // namespace ndxweb
