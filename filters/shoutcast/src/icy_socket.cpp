/*
 * Opens an ICY stream and hands out its audio with the in-band metadata removed. SendIcyRequest
 * sends the request, readReply takes the bit rate and metadata interval from the headers, and
 * SyncToFrame drops bytes until a Layer III header with that bit rate comes next. After that,
 * Receive counts audio bytes in counter_ and, when the count reaches metaInterval_, reads the
 * metadata block and updates title and genre. The count holds only while audio is consumed through
 * Receive, from the first byte after the headers. deadline_ bounds the reply and the frame search.
 */
#include "icy_socket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "plat/base/text.h"

namespace ketshoutcast {

namespace {

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Layer III bit rates in kbit/s by index: MPEG-1, then MPEG-2/2.5 (low sampling
// frequencies). Index 0 (free format) counts as 1, index 15 as 0.
constexpr uint16_t kBitRatesV1[16] = {1, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr uint16_t kBitRatesV2[16] = {1, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr uint32_t kSampleRates[4][3] = {
    {11025, 12000, 8000},  // MPEG 2.5
    {0, 0, 0},             // reserved
    {22050, 24000, 16000}, // MPEG-2
    {44100, 48000, 32000}, // MPEG-1
};

// Decides whether metadataValue keeps a text or converts it from Latin-1. A Latin-1 "Café" fails
// here: its last byte, E9, calls for two more bytes and the text ends.
bool validUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto c = uint8_t(s[i]);
        size_t extra = 0;
        if (c >= 0x80) {
            if (c >= 0xC2 && c <= 0xDF) extra = 1;
            else if ((c & 0xF0) == 0xE0) extra = 2;
            else if (c >= 0xF0 && c <= 0xF4) extra = 3;
            else return false;
        }
        if (i + extra >= s.size() && extra > 0) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// A status line that accepts the reply: "ICY 200 OK" or an HTTP/1.0 or 1.1 200 status.
bool acceptedStatus(const std::string& lower) {
    if (lower.rfind("icy 200", 0) == 0) return true;
    if (lower.rfind("http/1.0 200", 0) == 0 || lower.rfind("http/1.1 200", 0) == 0) {
        // "http/1.0 200" has 12 characters, so index 12 must be a blank or absent: "http/1.0 2000"
        // is refused.
        return lower.size() == 12 || lower[12] == ' ';
    }
    return false;
}

// "name:value" with optional blanks after the colon; the value's leading digits.
bool headerNumber(const std::string& lower, std::string_view name, uint32_t* value) {
    if (lower.compare(0, name.size(), name) != 0 || lower.size() <= name.size() || lower[name.size()] != ':')
        return false;
    size_t i = name.size() + 1;
    while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) ++i;
    uint64_t v = 0;
    size_t digits = 0;
    // Ten digits hold every 32-bit value and cannot overflow v. Text after the digits is ignored,
    // so "icy-br:128,128" gives 128.
    while (i < lower.size() && lower[i] >= '0' && lower[i] <= '9' && digits < 10) {
        v = v * 10 + uint64_t(lower[i++] - '0');
        ++digits;
    }
    if (digits == 0 || v > 0xFFFFFFFFu) return false;
    *value = uint32_t(v);
    return true;
}

} // namespace

// Fills h even when the result is false. For FF FB 90 the version and layer are both 3, the bit
// rate is kBitRatesV1[9], 128 kbit/s, and sample rate index 0 gives 44100 Hz.
bool parseFrameHeader(const uint8_t* b, CMpegFrameHeader* h) {
    // The lowest sync bit is forced on because MPEG 2.5 headers have it clear: FF E3 gives FFE,
    // then FFF.
    h->sync = uint16_t((b[0] << 4) | (b[1] >> 4) | 1);
    h->version = uint8_t((b[1] >> 3) & 3);
    h->layer = uint8_t(4 - ((b[1] >> 1) & 3));
    const unsigned rateIndex = b[2] >> 4;
    h->bitRate = uint32_t((h->version & 1) ? kBitRatesV1[rateIndex] : kBitRatesV2[rateIndex]) * 1000u;
    const unsigned srIndex = (b[2] >> 2) & 3;
    h->sampleRate = srIndex == 3 ? 0 : kSampleRates[h->version][srIndex];
    h->channels = uint8_t((b[3] >> 6) == 3 ? 1 : 2);
    return h->sync == 0xFFF && h->layer == 3 && h->bitRate != 0 && h->sampleRate != 0;
}

std::string metadataValue(std::string_view text, std::string_view key) {
    const size_t at = text.find(key);
    if (at == std::string_view::npos) return {};
    const size_t from = at + key.size();
    // An apostrophe alone does not end the value, so "d'Or" stays whole; it takes an apostrophe
    // and a semicolon.
    size_t end = text.find("';", from);
    if (end == std::string_view::npos) {
        end = text.rfind('\'');
        if (end == std::string_view::npos || end < from) return {};
    }
    std::string_view v = text.substr(from, end - from);
    return validUtf8(v) ? std::string(v) : plat::latin1ToUtf8(v);
}

int CIcySocket::receiveLimit() const {
    if (deadline_ == 0) return limits_.receiveMs;
    // Held at 0 once the deadline has passed, because a negative limit such as the default
    // receiveMs means waiting until cancelled.
    return int(std::max<int64_t>(0, deadline_ - nowMs()));
}

long CIcySocket::rawReceive(void* buffer, size_t length, int flags, int timeoutMs) {
    return sock_.receive(buffer, length, timeoutMs, flags);
}

bool CIcySocket::readExactly(uint8_t* buffer, size_t length) {
    size_t got = 0;
    while (got < length) {
        // The limit is worked out again for each part, so a deadline covers the whole read; while
        // streaming, receiveMs applies to each part anew.
        long n = rawReceive(buffer + got, length - got, plat::net::Socket::None, receiveLimit());
        if (n <= 0) return false;
        got += size_t(n);
    }
    return true;
}

CIcySocket::Reply CIcySocket::readReply(int64_t deadline) {
    deadline_ = deadline;
    std::string line;
    bool first = true, accepted = false;
    size_t total = 0;
    int lines = 0;
    char prev = 0;
    for (;;) {
        char c = 0;
        // One byte at a time, because anything read past the empty line would be lost to the audio
        // and to counter_.
        long n = rawReceive(&c, 1, plat::net::Socket::None, receiveLimit());
        if (n != 1) {
            // A reset before the status line is accepted lets SendIcyRequest try its second
            // request; any later failure refuses the station.
            if (!accepted && sock_.status().systemError == ECONNRESET) return Reply::Reset;
            return Reply::Refused;
        }
        if (++total > kMaxReply || c == '\0') return Reply::Refused;
        if (c == '\r') continue;
        if (c != '\n') {
            line += c;
            prev = c;
            continue;
        }
        // Carriage returns are skipped above, so two line feeds in a row mark the empty line. prev
        // starts at 0, so a leading empty line is judged as the status line and refused.
        if (prev == '\n') break;  // empty line: end of headers
        prev = c;
        if (++lines > kMaxReplyLines) return Reply::Refused;
        const std::string lower = plat::toLower(line);
        line.clear();
        if (first) {
            first = false;
            if (!acceptedStatus(lower)) return Reply::Refused;
            accepted = true;
            continue;
        }
        uint32_t v = 0;
        if (headerNumber(lower, "icy-br", &v)) {
            bitRate_ = v * 1000u;
        } else if (headerNumber(lower, "icy-metaint", &v)) {
            metaInterval_ = v;
        }
    }
    return accepted ? Reply::Accepted : Reply::Refused;
}

bool CIcySocket::SendIcyRequest(const plat::net::Url& url) {
    const int64_t deadline = nowMs() + std::max(1, limits_.replyMs);
    deadline_ = 0;
    if (!sock_.connect(url.host, url.port, limits_.connectMs)) return false;
    std::string path = url.path.empty() ? "/" : url.path;
    const std::string withAgent = "GET " + path + " HTTP/1.0\r\nIcy-MetaData:1\r\nUser-Agent: NDXShoutcast\r\nHost: " +
                                  url.host + "\r\nAccept: */*\r\nConnection: Keep-Alive\r\n\r\n";
    const std::string plain = "GET " + path + " HTTP/1.0\r\nIcy-MetaData:1\r\nHost: " + url.host +
                              "\r\nAccept: */*\r\nConnection: Keep-Alive\r\n\r\n";
    Reply reply = Reply::Refused;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) {
            // The peer reset the connection: a new one for the request without User-Agent.
            sock_.close();
            if (!sock_.connect(url.host, url.port, limits_.connectMs)) return false;
        }
        counter_ = metaInterval_ = bitRate_ = 0;
        const int64_t left = deadline - nowMs();
        if (left <= 0 || !sock_.sendAll(attempt == 0 ? withAgent : plain, int(left))) {
            reply = sock_.status().systemError == ECONNRESET || sock_.status().systemError == EPIPE ? Reply::Reset
                                                                                                   : Reply::Refused;
        } else {
            reply = readReply(deadline);
        }
        if (reply != Reply::Reset) break;
    }
    bool ok = false;
    if (reply == Reply::Accepted && bitRate_ != 0) {
        // The header bytes bypassed Receive: the first metadata interval starts right after the
        // empty line.
        counter_ = 0;
        ok = SyncToFrame();
    }
    deadline_ = 0;
    if (!ok) sock_.close();
    return ok;
}

bool CIcySocket::SyncToFrame() {
    sampleRate_ = channels_ = -1;
    for (size_t i = 0; i < kReadSize; ++i) {
        uint8_t b[4];
        CMpegFrameHeader h;
        // Peeking leaves the frame's first byte unread on success. Comparing with the announced
        // bit rate makes a chance match inside a frame less likely.
        long n = rawReceive(b, 4, plat::net::Socket::Peek | plat::net::Socket::WaitAll, receiveLimit());
        if (n == 4 && parseFrameHeader(b, &h) && h.bitRate == bitRate_) {
            sampleRate_ = int32_t(h.sampleRate);
            channels_ = h.channels;
            return true;
        }
        if (n < 4 && n <= 0) return false;
        // The dropped byte goes through Receive so that it counts towards metaInterval_ and a
        // metadata block on the way is stripped.
        if (Receive(b, 1) != 1) return false;
    }
    return false;
}

void CIcySocket::parseMetadata(const uint8_t* block, size_t length) {
    const auto* text = reinterpret_cast<const char*>(block);
    // Zero padding fills the block up to a multiple of 16 bytes; the text ends at the first zero,
    // or at length if there is none.
    std::string_view s(text, strnlen(text, length));
    std::string t = metadataValue(s, "StreamTitle='");
    // An empty or missing value keeps the last title.
    if (!t.empty()) title_ = std::move(t);
    std::string g = metadataValue(s, "Genre='");
    if (!g.empty()) genre_ = std::move(g);
}

long CIcySocket::Receive(void* buffer, size_t length, int flags) {
    if (flags & plat::net::Socket::Peek) return rawReceive(buffer, length, flags, receiveLimit());
    // With an interval of 8192 and 5761 bytes counted, a request for 5761 is cut to 2431. counter_
    // stays below metaInterval_ between calls, so the cut itself never gives 0.
    if (metaInterval_ != 0 && counter_ + length > metaInterval_) length = metaInterval_ - counter_;
    const long n = rawReceive(buffer, length, flags, receiveLimit());
    if (n <= 0) return n;
    counter_ += uint32_t(n);
    if (metaInterval_ != 0 && counter_ == metaInterval_) {
        counter_ = 0;
        // The block is read to its end, so the stream never loses step.
        uint8_t len = 0;
        if (!readExactly(&len, 1)) return n;
        if (len != 0) {
            uint8_t block[255 * 16];
            if (!readExactly(block, size_t(len) * 16)) return n;
            parseMetadata(block, size_t(len) * 16);
        }
    }
    return n;
}

} // namespace ketshoutcast
