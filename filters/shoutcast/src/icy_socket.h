#pragma once
// The connection to an ICY (SHOUTcast/Icecast) station: request, reply headers, the first
// MP3 frame, and a receive that strips the in-band metadata blocks while keeping the
// stream title and genre they carry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/net/socket.h"
#include "plat/net/url.h"

namespace ketshoutcast {

// Largest read of the reader and size of one output sample.
constexpr size_t kReadSize = 5761;

struct CMpegFrameHeader {
    uint16_t sync = 0;
    uint8_t version = 0;  // 0 MPEG 2.5, 1 reserved, 2 MPEG-2, 3 MPEG-1
    uint8_t layer = 0;
    uint32_t bitRate = 0;     // bit/s
    uint32_t sampleRate = 0;  // Hz
    uint8_t channels = 0;
};

// Fills h from four header bytes; true when they form a valid Layer III header.
bool parseFrameHeader(const uint8_t* bytes, CMpegFrameHeader* h);

// Value of key='...' in a metadata text: up to the first "';" after it, else up to the
// text's last apostrophe. Empty when missing or without a closing apostrophe.
std::string metadataValue(std::string_view text, std::string_view key);

class CIcySocket {
public:
    struct Limits {
        int connectMs = 10000;  // resolving and connecting
        int replyMs = 10000;    // the whole reply header and the frame search
        int receiveMs = -1;     // each streaming receive (cancel ends it)
    };
    static constexpr size_t kMaxReply = 8192;
    static constexpr int kMaxReplyLines = 100;

    CIcySocket() = default;
    explicit CIcySocket(Limits limits) : limits_(limits) {}

    // Connects, requests the stream, reads the reply and finds the first MP3 frame with
    // the announced bit rate. On success the socket is positioned at that frame.
    bool SendIcyRequest(const plat::net::Url& url);
    bool SyncToFrame();
    // Audio bytes into buffer (at most length; never across a metadata block): the count,
    // 0 when the peer closed, -1 on error, time-out or cancel. Peek goes straight to the
    // socket.
    long Receive(void* buffer, size_t length, int flags = 0);

    // From any thread: ends a waiting call at once.
    void Cancel() { sock_.cancel(); }
    void Close() { sock_.close(); }
    bool isOpen() const { return sock_.isOpen(); }

    uint32_t bitRate() const { return bitRate_; }
    uint32_t metaInterval() const { return metaInterval_; }
    uint32_t bytesSinceMeta() const { return counter_; }
    int32_t sampleRate() const { return sampleRate_; }
    int32_t channels() const { return channels_; }
    const std::string& streamTitle() const { return title_; }
    const std::string& genre() const { return genre_; }
    const plat::net::Status& status() const { return sock_.status(); }

private:
    enum class Reply { Accepted, Refused, Reset };
    Reply readReply(int64_t deadline);
    long rawReceive(void* buffer, size_t length, int flags, int timeoutMs);
    bool readExactly(uint8_t* buffer, size_t length);
    void parseMetadata(const uint8_t* block, size_t length);
    int receiveLimit() const;

    plat::net::Socket sock_;
    Limits limits_;
    int64_t deadline_ = 0;  // steady-clock ms while the reply limit applies, else 0
    uint32_t counter_ = 0;
    uint32_t metaInterval_ = 0;
    uint32_t bitRate_ = 0;
    int32_t sampleRate_ = 0;
    int32_t channels_ = 0;
    std::string title_;
    std::string genre_;
};

} // namespace ketshoutcast
