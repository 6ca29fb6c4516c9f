// Request cases in the manner of a parser conformance table: valid requests with what
// must come out of them, malformed ones with their status, and smuggling attempts.
// Short rows leave the fields they do not need at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http_parser.h"

using ndxweb::HttpParser;
using namespace std::string_literals;

namespace {

// One row of the table. Rows are filled by position, so the order of the fields is part of the
// table's format: a field added or moved in the middle would shift the values of every full row. A
// malformed row stops after the status, and its other fields are not looked at.
struct Case {
    const char* name;
    // Held as a string with its own length, not as a C string, because some rows carry a NUL byte
    // inside the request.
    std::string raw;
    int status;  // 0: complete
    std::string method, target, body;
    // Compared as a sequence, so names must keep the spelling and order they have in the request,
    // while values are listed without their surrounding blanks.
    std::vector<std::pair<std::string, std::string>> headers;
    // Needed only where input goes on past the end of the request. It is checked for complete rows
    // alone; in a row that expects an error it has no effect.
    size_t consumed = std::string::npos;  // npos: every byte
};

// Converts up to the first NUL, so it cannot be used for a row with a NUL inside: "GET /a\0b"
// would shrink to "GET /a". Those rows use the s literal suffix, which keeps the full length.
std::string S(const char* s) { return s; }

// The table is built on the first call and then lives until the program ends, so references to its
// rows stay valid and an index means the same row for every caller.
const std::vector<Case>& Cases() {
    // A row's position is its test parameter and part of its test name, so inserting a row renames
    // the tests after it. In the chunked row the sizes 5 and 6 cover "hello" and " world" with its
    // leading blank, giving an 11-byte body without the extension. Numbers too big for 64 bits
    // have different outcomes by place: 400 in Content-Length, 413 as a chunk size. The length
    // 1048577 is 1024 * 1024 + 1, a well-formed number that is refused for its size.
    static const std::vector<Case> cases = {
        // --- valid ---
        {"simple GET", S("GET /index.html HTTP/1.0\r\n\r\n"), 0, "GET", "/index.html", "", {}},
        {"GET 1.1 with Host", S("GET / HTTP/1.1\r\nHost: a\r\n\r\n"), 0, "GET", "/", "", {{"Host", "a"}}},
        {"header OWS trimmed", S("GET / HTTP/1.1\r\nHost:   a b \t\r\nX-A:\tv\r\n\r\n"), 0, "GET", "/", "",
         {{"Host", "a b"}, {"X-A", "v"}}},
        {"empty header value", S("GET / HTTP/1.1\r\nHost: a\r\nX-E:\r\n\r\n"), 0, "GET", "/", "", {{"Host", "a"}, {"X-E", ""}}},
        {"leading empty lines skipped", S("\r\n\r\nGET /x HTTP/1.0\r\n\r\n"), 0, "GET", "/x", "", {}},
        {"query kept encoded", S("GET /Schedules.ndx?Action=Add&Channel=1 HTTP/1.0\r\n\r\n"), 0, "GET",
         "/Schedules.ndx?Action=Add&Channel=1", "", {}},
        {"percent target kept", S("GET /a%20b.txt HTTP/1.0\r\n\r\n"), 0, "GET", "/a%20b.txt", "", {}},
        {"absolute form", S("GET http://h:8080/p?q HTTP/1.1\r\nHost: h\r\n\r\n"), 0, "GET", "http://h:8080/p?q", "", {{"Host", "h"}}},
        {"lower-case method kept", S("get /x HTTP/1.0\r\n\r\n"), 0, "get", "/x", "", {}},
        {"POST with length", S("POST /Login.ndx HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello"), 0, "POST",
         "/Login.ndx", "hello", {{"Host", "h"}, {"Content-Length", "5"}}},
        {"Content-Length 0", S("POST / HTTP/1.0\r\nContent-Length: 0\r\n\r\n"), 0, "POST", "/", "", {{"Content-Length", "0"}}},
        {"chunked body", S("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n"),
         0, "POST", "/", "hello world", {{"Host", "h"}, {"Transfer-Encoding", "chunked"}}},
        {"chunked upper-case hex and trailer", S("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n"),
         0, "POST", "/", "0123456789", {{"Host", "h"}, {"Transfer-Encoding", "Chunked"}}},
        {"OPTIONS asterisk", S("OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n"), 0, "OPTIONS", "*", "", {{"Host", "h"}}},
        {"obs-text in value", S("GET / HTTP/1.0\r\nX-A: caf\xc3\xa9\r\n\r\n"), 0, "GET", "/", "", {{"X-A", "caf\xc3\xa9"}}},
        {"bytes after the request are not taken", S("GET /a HTTP/1.0\r\n\r\nGET /b HTTP/1.0\r\n\r\n"), 0, "GET", "/a", "", {}, 19},

        // --- malformed ---
        {"no target", S("GET HTTP/1.1\r\n\r\n"), 400},
        {"no version", S("GET /x\r\n\r\n"), 400},
        {"two blanks", S("GET  /x HTTP/1.0\r\n\r\n"), 400},
        {"trailing blank", S("GET /x HTTP/1.0 \r\n\r\n"), 400},
        {"bad version", S("GET / HTTP/1.x\r\n\r\n"), 400},
        {"version 2", S("GET / HTTP/2.0\r\n\r\n"), 505},
        {"lower-case protocol", S("GET / http/1.1\r\n\r\n"), 400},
        {"method with slash", S("G/T / HTTP/1.0\r\n\r\n"), 400},
        {"target without slash", S("GET x HTTP/1.0\r\n\r\n"), 400},
        {"control in target", S("GET /a\x01 HTTP/1.0\r\n\r\n"), 400},
        {"NUL in target", "GET /a\0b HTTP/1.0\r\n\r\n"s, 400},
        {"LF line ends", S("GET / HTTP/1.0\n\n"), 400},
        {"CR without LF", S("GET / HTTP/1.0\rX\r\n\r\n"), 400},
        {"header without colon", S("GET / HTTP/1.0\r\nNoColon\r\n\r\n"), 400},
        {"blank before colon", S("GET / HTTP/1.0\r\nHost : h\r\n\r\n"), 400},
        {"empty header name", S("GET / HTTP/1.0\r\n: v\r\n\r\n"), 400},
        {"bad header name", S("GET / HTTP/1.0\r\nX(A): v\r\n\r\n"), 400},
        {"folded header", S("GET / HTTP/1.1\r\nHost: h\r\nX-A: a\r\n b\r\n\r\n"), 400},
        {"NUL in value", "GET / HTTP/1.0\r\nX-A: a\0b\r\n\r\n"s, 400},
        {"1.1 without Host", S("GET / HTTP/1.1\r\n\r\n"), 400},
        {"two Hosts", S("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n"), 400},
        {"negative length", S("POST / HTTP/1.0\r\nContent-Length: -1\r\n\r\n"), 400},
        {"length with sign", S("POST / HTTP/1.0\r\nContent-Length: +5\r\n\r\nhello"), 400},
        {"length not a number", S("POST / HTTP/1.0\r\nContent-Length: 5x\r\n\r\nhello"), 400},
        {"length list", S("POST / HTTP/1.0\r\nContent-Length: 5, 5\r\n\r\nhello"), 400},
        {"huge length", S("POST / HTTP/1.0\r\nContent-Length: 99999999999999999999999\r\n\r\n"), 400},
        {"body over the limit", S("POST / HTTP/1.0\r\nContent-Length: 1048577\r\n\r\n"), 413},
        {"chunk size not hex", S("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"), 400},
        {"chunk size with blank", S("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5 \r\nhello\r\n0\r\n\r\n"), 400},
        {"chunk data too long", S("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhello\r\n0\r\n\r\n"), 400},
        {"chunk size overflow", S("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n"), 413},
        {"request line too long", "GET /" + std::string(9000, 'a') + " HTTP/1.0\r\n\r\n", 414},
        {"header line too long", "GET / HTTP/1.0\r\nX-A: " + std::string(9000, 'a') + "\r\n\r\n", 431},

        // --- smuggling ---
        {"CL and TE", S("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\nGET /x HTTP/1.1\r\nHost: h\r\n\r\n"), 400},
        {"TE and CL", S("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nContent-Length: 4\r\n\r\n"), 400},
        {"two lengths equal", S("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello"), 400},
        {"two lengths differ", S("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!"), 400},
        {"TE not chunked", S("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n"), 501},
        {"TE chunked then identity", S("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked, identity\r\n\r\n"), 501},
        {"TE repeated", S("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n"), 501},
        {"TE with blank before colon", S("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding : chunked\r\n\r\n"), 400},
        {"TE folded", S("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding:\r\n chunked\r\n\r\n"), 400},
        {"TE xchunked", S("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: xchunked\r\n\r\n"), 501},
        {"TE in 1.0", S("POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"), 400},
        {"bare LF inside headers", S("GET / HTTP/1.1\r\nHost: h\nX-B: 1\r\n\r\n"), 400},
        {"bare CR inside headers", S("GET / HTTP/1.1\r\nHost: h\rX-B: 1\r\n\r\n"), 400},
        {"LF after chunk data", S("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\n0\r\n\r\n"), 400},
    };
    return cases;
}

// The parameter is an index into Cases(), not a row, so it must stay below the table's size.
class ParserCases : public ::testing::TestWithParam<size_t> {};

// Shared by both ways of feeding. The ASSERT macros need a void function and return only from
// here, so a failure in the first pass does not keep the second from running.
void Check(const Case& c, const HttpParser& p, size_t consumed) {
    if (c.status == 0) {
        // Stops here if the request did not complete, since comparing the fields of an unfinished
        // request would only add noise to the report.
        ASSERT_EQ(p.state(), HttpParser::State::Complete) << c.name << ": " << p.errorText();
        EXPECT_EQ(p.request().method, c.method) << c.name;
        EXPECT_EQ(p.request().target, c.target) << c.name;
        EXPECT_EQ(p.request().body, c.body) << c.name;
        EXPECT_EQ(p.request().headers, c.headers) << c.name;
        // For the row with two requests, "GET /a HTTP/1.0" is 15 bytes and the two line ends add
        // 4, so 19 of the 38 bytes must be reported as taken. With npos the whole input is
        // expected.
        EXPECT_EQ(consumed, c.consumed == std::string::npos ? c.raw.size() : c.consumed) << c.name;
    } else {
        // A parser still waiting for more input fails here too: a malformed row must be refused on
        // the bytes it has.
        ASSERT_EQ(p.state(), HttpParser::State::Error) << c.name;
        EXPECT_EQ(p.errorStatus(), c.status) << c.name << ": " << p.errorText();
    }
}

// Runs each row twice, with a new parser each time because a parser keeps its state between calls.
// Agreement of the two passes shows that the result does not depend on how the input is split.
TEST_P(ParserCases, WholeAndByteByByte) {
    const Case& c = Cases()[GetParam()];
    {
        HttpParser p;
        const size_t n = p.feed(c.raw);
        Check(c, p, n);
    }
    {
        // The same request split at every byte gives the same outcome.
        HttpParser p;
        size_t consumed = 0;
        // Ends as soon as the parser completes or fails. For the row with two requests that is
        // after 19 single-byte calls, so the second request is never offered and the sum can match
        // the count from one call. The view refers to the row's own bytes and copies nothing.
        for (size_t i = 0; i < c.raw.size() && p.state() == HttpParser::State::Incomplete; ++i)
            consumed += p.feed(std::string_view(c.raw).substr(i, 1));
        Check(c, p, consumed);
    }
}

// The range leaves out its upper end, so the last index is size() - 1 and new rows are picked up
// without a change here.
INSTANTIATE_TEST_SUITE_P(Table, ParserCases, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so everything else is replaced. The cast matters because
                             // isalnum is undefined for negative char values.
                             std::string n = Cases()[i.param].name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             // The index keeps names unique even if two rows differ only in
                             // punctuation. The first row becomes simple_GET_0.
                             return n + "_" + std::to_string(i.param);
                         });

// Many moderate header lines must be refused for their total. Lines X-0 to X-9 take 1007 bytes
// each and X-10 to X-99 take 1008, which makes 100790 bytes of headers.
TEST(HttpParser, HeaderBlockLimit) {
    HttpParser p;
    std::string raw = "GET / HTTP/1.0\r\n";
    for (int i = 0; i < 100; ++i)
        raw += "X-" + std::to_string(i) + ": " + std::string(1000, 'v') + "\r\n";
    // The blank line that would end the headers is never sent, so the error has to come while they
    // are still being read.
    p.feed(raw);
    ASSERT_EQ(p.state(), HttpParser::State::Error);
    EXPECT_EQ(p.errorStatus(), 431);
}

// The first call ends after a whole header line but before the blank line. The parser must keep
// what it has read, so that two more bytes are enough to complete a request without a body.
TEST(HttpParser, IncompleteWaitsForMore) {
    HttpParser p;
    p.feed("GET / HTTP/1.1\r\nHost: h\r\n");
    EXPECT_EQ(p.state(), HttpParser::State::Incomplete);
    p.feed("\r\n");
    EXPECT_EQ(p.state(), HttpParser::State::Complete);
}

TEST(HttpParser, ChunkedBodyLimitCountsAllChunks) {
    ndxweb::HttpLimits lim;
    // Set before the parser is constructed with these limits. Ten lies between one chunk of 6
    // bytes and the sum of two.
    lim.maxBody = 10;
    HttpParser p(lim);
    // The first chunk fits, as 6 is below 10; the second would bring the body to 12. Its data is
    // not sent, so the size line alone must trigger the error, before any byte over the limit
    // arrives.
    p.feed("POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n6\r\n");
    ASSERT_EQ(p.state(), HttpParser::State::Error);
    EXPECT_EQ(p.errorStatus(), 413);
}

} // namespace
