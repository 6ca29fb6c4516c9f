/*
 * Turns bytes arriving in pieces of any size into one HTTP request, or into an error status with a
 * reason. feed is the driver: it loops over a phase, collects lines through takeLine, passes each
 * complete line to the handler for that phase, and copies body bytes directly. The handlers choose
 * the next phase, and onHeadersEnd decides how the body is framed. Partial lines, a pending CR and
 * the count of body bytes still due live in members, so a request may be split at any byte. An
 * error is final: feed takes nothing more after it.
 */
#include "http_parser.h"

#include <algorithm>
#include <cctype>

namespace ndxweb {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimOws(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Gives -1 for a character that is no hex digit, which onChunkSize uses to find the end of the
// number.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// isalnum depends on the locale, so the 0x80 bound keeps accented letters of a single-byte locale
// out.
bool isTokenChar(unsigned char c) {
    if (std::isalnum(c))
        return c < 0x80;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
        return true;
    default:
        return false;
    }
}

// The pointer leads into the headers vector and is valid only until that vector changes.
const std::string* HttpRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (iequals(n, name))
            return &v;
    return nullptr;
}

// Returns false so that a handler can record the error and leave in one statement.
bool HttpParser::fail(int status, std::string why) {
    state_ = State::Error;
    errorStatus_ = status;
    errorText_ = std::move(why);
    return false;
}

// Collects one CR LF line. A lone LF or a CR not followed by LF is refused: lenient line
// ends are where front ends and back ends disagree about request boundaries.
bool HttpParser::takeLine(std::string_view data, size_t& pos, std::string& line, bool& complete) {
    // Returning true with complete false means the data ran out in mid-line; the next call goes on
    // with the same line and sawCR_. False is returned only after fail has set the error.
    complete = false;
    while (pos < data.size()) {
        const char c = data[pos++];
        if (sawCR_) {
            if (c != '\n')
                return fail(400, "CR without LF");
            sawCR_ = false;
            complete = true;
            return true;
        }
        if (c == '\r') {
            sawCR_ = true;
            continue;
        }
        if (c == '\n')
            return fail(400, "LF without CR");
        // Checked before the character is added, so a line of exactly maxLine characters passes
        // and the next one is refused. The CR and LF do not count.
        if (line.size() >= limits_.maxLine) {
            if (phase_ == Phase::RequestLine)
                return fail(414, "request line too long");
            return fail(431, "line too long");
        }
        line.push_back(c);
    }
    return true;
}

bool HttpParser::onRequestLine(const std::string& line) {
    const size_t sp1 = line.find(' ');
    if (sp1 == std::string::npos || sp1 == 0)
        return fail(400, "malformed request line");
    // For "GET /a HTTP/1.1" the blanks are at 3 and 6, which gives a method of 3, a target of 2
    // and a version of 8 characters. A second blank right after the first would mean an empty
    // target; refusing it here is what makes target.front() below valid.
    const size_t sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string::npos || sp2 == sp1 + 1)
        return fail(400, "request line without target or version");
    if (line.find(' ', sp2 + 1) != std::string::npos)
        return fail(400, "blank in request line");
    const std::string_view method(line.data(), sp1);
    const std::string_view target(line.data() + sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version(line.data() + sp2 + 1, line.size() - sp2 - 1);
    for (unsigned char c : method)
        if (!isTokenChar(c))
            return fail(400, "bad method");
    for (unsigned char c : target)
        if (c <= 0x20 || c >= 0x7F)
            return fail(400, "bad character in target");
    // Only these three forms pass, so a bare host and port as target is refused.
    const bool originForm = target.front() == '/';
    const bool absoluteForm = target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0;
    const bool asterisk = target == "*";
    if (!originForm && !absoluteForm && !asterisk)
        return fail(400, "bad target");
    if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || !std::isdigit(static_cast<unsigned char>(version[5])) ||
        version[6] != '.' || !std::isdigit(static_cast<unsigned char>(version[7])))
        return fail(400, "bad version");
    // The major version must be 1, while any minor digit is accepted: 1.0 and 1.1 differ later in
    // the Host and Transfer-Encoding rules.
    if (version[5] != '1')
        return fail(505, "version not supported");
    req_.method.assign(method);
    req_.target.assign(target);
    req_.versionMinor = version[7] - '0';
    phase_ = Phase::Headers;
    return true;
}

bool HttpParser::onHeaderLine(const std::string& line, bool trailer) {
    // The line must not be empty; feed handles empty lines before calling this. A leading blank
    // would continue the previous header's value, which is refused instead of joined.
    if (line.front() == ' ' || line.front() == '\t')
        return fail(400, "folded header line");
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0)
        return fail(400, "header line without name");
    const std::string_view name(line.data(), colon);
    // A blank is no token character, so "Host : a" is refused as well.
    for (unsigned char c : name)
        if (!isTokenChar(c))
            return fail(400, "bad header name");
    const std::string_view value = trimOws(std::string_view(line).substr(colon + 1));
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return fail(400, "control character in header value");
    // Trailer lines must be well formed but are dropped, so a trailer cannot add or alter a header
    // after the body framing was decided.
    if (!trailer)
        req_.headers.emplace_back(std::string(name), std::string(value));
    return true;
}

bool HttpParser::onHeadersEnd() {
    int hosts = 0;
    int lengths = 0;
    std::string length;
    std::string coding;
    int codings = 0;
    // Counts the headers that decide where the request ends. Several Transfer-Encoding values are
    // joined with commas, so "gzip" and "chunked" become "gzip,chunked", which is not plain
    // "chunked" and gets 501.
    for (const auto& [n, v] : req_.headers) {
        if (iequals(n, "Host")) {
            ++hosts;
        } else if (iequals(n, "Content-Length")) {
            ++lengths;
            length = v;
        } else if (iequals(n, "Transfer-Encoding")) {
            ++codings;
            coding += coding.empty() ? v : "," + v;
        }
    }
    if (hosts > 1 || (req_.versionMinor >= 1 && hosts == 0))
        return fail(400, "Host header missing or repeated");
    // Two ways to tell the body's length could be read differently by another server in the chain,
    // so neither is preferred. A repeated Content-Length is refused even when the values agree.
    if (codings > 0 && lengths > 0)
        return fail(400, "both Content-Length and Transfer-Encoding");
    if (lengths > 1)
        return fail(400, "Content-Length repeated");
    if (codings > 0) {
        if (req_.versionMinor == 0)
            return fail(400, "Transfer-Encoding in HTTP/1.0");
        if (!iequals(trimOws(coding), "chunked"))
            return fail(501, "transfer coding not supported");
        chunked_ = true;
        phase_ = Phase::ChunkSize;
        return true;
    }
    if (lengths == 1) {
        // Eighteen digits stay below 10^18, which fits in 64 bits, so the sum below cannot
        // overflow before it is compared with maxBody.
        if (length.empty() || length.size() > 18)
            return fail(400, "bad Content-Length");
        uint64_t n = 0;
        for (char c : length) {
            if (c < '0' || c > '9')
                return fail(400, "bad Content-Length");
            n = n * 10 + static_cast<uint64_t>(c - '0');
        }
        if (n > limits_.maxBody)
            return fail(413, "body too large");
        remaining_ = n;
        phase_ = n ? Phase::Body : Phase::Done;
        return true;
    }
    // With neither header there is no body, and the request ends at the blank line.
    phase_ = Phase::Done;
    return true;
}

bool HttpParser::onChunkSize(const std::string& line) {
    size_t i = 0;
    uint64_t n = 0;
    while (i < line.size() && hexValue(line[i]) >= 0) {
        // At most eight digits, leading zeros included, keep n within 32 bits. "1a" gives 1, then
        // 1 * 16 + 10 = 26.
        if (i >= 8)
            return fail(413, "chunk too large");
        n = n * 16 + static_cast<uint64_t>(hexValue(line[i]));
        ++i;
    }
    if (i == 0)
        return fail(400, "bad chunk size");
    if (i < line.size()) {
        if (line[i] != ';')
            return fail(400, "bad chunk size");
        // A chunk extension is checked for control characters and otherwise ignored.
        for (size_t j = i + 1; j < line.size(); ++j) {
            const unsigned char c = static_cast<unsigned char>(line[j]);
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                return fail(400, "bad chunk extension");
        }
    }
    // The limit is tested against the announced size, before any byte of the chunk is stored.
    if (req_.body.size() + n > limits_.maxBody)
        return fail(413, "body too large");
    remaining_ = n;
    // A size of zero marks the last chunk, after which only trailer lines and a blank line follow.
    phase_ = n ? Phase::ChunkData : Phase::Trailers;
    return true;
}

size_t HttpParser::feed(std::string_view data) {
    size_t pos = 0;
    while (state_ == State::Incomplete && pos < data.size()) {
        switch (phase_) {
        case Phase::RequestLine:
        case Phase::Headers:
        case Phase::ChunkSize:
        case Phase::Trailers: {
            const size_t before = pos;
            bool complete = false;
            if (!takeLine(data, pos, line_, complete))
                return pos;
            // The count includes line ends, partial lines and the empty lines skipped before the
            // request line, so those cannot go on without end. Chunk-size lines are left out; they
            // belong to the body.
            if (phase_ != Phase::ChunkSize) {
                headerBytes_ += pos - before;
                if (headerBytes_ > limits_.maxHeaders) {
                    fail(431, "header block too large");
                    return pos;
                }
            }
            if (!complete)
                break;
            std::string line;
            // The swap leaves line_ empty for the next line, and ChunkDataEnd relies on that.
            line.swap(line_);
            if (phase_ == Phase::RequestLine) {
                if (line.empty())
                    break;  // empty lines before the request line are skipped
                if (!onRequestLine(line))
                    return pos;
            } else if (phase_ == Phase::Headers) {
                if (line.empty()) {
                    if (!onHeadersEnd())
                        return pos;
                } else if (!onHeaderLine(line, false)) {
                    return pos;
                }
            } else if (phase_ == Phase::ChunkSize) {
                if (!onChunkSize(line))
                    return pos;
            } else {
                if (line.empty())
                    phase_ = Phase::Done;
                else if (!onHeaderLine(line, true))
                    return pos;
            }
            break;
        }
        case Phase::Body:
        case Phase::ChunkData: {
            // Takes no more than the body or chunk still lacks, so bytes behind it stay with the
            // caller. remaining_ is above zero here, because a size of zero never leads to these
            // phases.
            const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining_, data.size() - pos));
            req_.body.append(data.data() + pos, n);
            pos += n;
            remaining_ -= n;
            if (remaining_ == 0)
                phase_ = phase_ == Phase::Body ? Phase::Done : Phase::ChunkDataEnd;
            break;
        }
        case Phase::ChunkDataEnd: {
            bool complete = false;
            if (!takeLine(data, pos, line_, complete))
                return pos;
            // Only CR LF may follow the chunk's data. With size 3 and "abcd", "abc" goes to the
            // body and "d" ends up in line_ and fails here, without waiting for the line end.
            if (!line_.empty()) {
                fail(400, "chunk data longer than its size");
                return pos;
            }
            if (complete)
                phase_ = Phase::ChunkSize;
            break;
        }
        case Phase::Done:
            break;
        }
        if (phase_ == Phase::Done)
            state_ = State::Complete;
    }
    if (phase_ == Phase::Done)
        state_ = State::Complete;
    return pos;
}

} // namespace ndxweb
