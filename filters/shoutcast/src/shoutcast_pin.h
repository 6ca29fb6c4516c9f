#pragma once
// The station's stream as the output pin sees it: the probe at Load, a reader thread that
// queues the audio in time-stamped chunks, and delivery with a three-second pre-buffer
// and rebuffering. Independent of the graph, which calls it from its source filter.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "icy_socket.h"
#include "plat/com/hresult.h"

namespace ketshoutcast {

using RefTime = int64_t;  // 100 ns units
constexpr RefTime kRebufferBelow = 1'000'000;   // 0.1 s queued: wait for a refill
constexpr RefTime kPrebuffer = 30'000'000;      // 3 s queued: deliver again
constexpr RefTime kMaxQueued = 600'000'000;     // 60 s: older audio is dropped

// One receive's audio. Moving a chunk moves its buffer; chunks are never copied.
struct CStreamChunk {
    std::vector<uint8_t> data;
    RefTime start = 0;
    RefTime stop = 0;
    std::string title;
    std::string genre;

    CStreamChunk() = default;
    CStreamChunk(CStreamChunk&&) noexcept = default;
    CStreamChunk& operator=(CStreamChunk&&) noexcept = default;
    CStreamChunk(const CStreamChunk&) = delete;
    CStreamChunk& operator=(const CStreamChunk&) = delete;
};

// The chunks between the reader and the delivery, oldest first; the pin's queue lock
// guards it together with the current title and genre.
using CChunkQueue = std::deque<CStreamChunk>;

// Duration of length bytes at bitRate bit/s, in 100 ns units (truncated).
inline RefTime chunkDuration(int64_t length, uint32_t bitRate) {
    return bitRate == 0 ? 0 : length * 80'000'000 / int64_t(bitRate);
}

class CShoutcastPin {
public:
    struct Options {
        CIcySocket::Limits limits;
        int pollMs = 50;              // rebuffering wait step
        RefTime maxQueued = kMaxQueued;
    };

    CShoutcastPin() = default;
    explicit CShoutcastPin(Options o) : opt_(o), socket_(o.limits) {}
    ~CShoutcastPin();
    CShoutcastPin(const CShoutcastPin&) = delete;
    CShoutcastPin& operator=(const CShoutcastPin&) = delete;

    // Parses "NDX#" and the address, then probes the station. S_OK or E_FAIL.
    plat::HResult Construct(std::string_view fileName);

    uint32_t bitRate() const { return bitRate_; }
    int32_t sampleRate() const { return sampleRate_; }
    int32_t channels() const { return channels_; }
    const plat::net::Url& url() const { return url_; }

    // A run starts: clears the queue and starts the reader (ending one still running).
    void OnThreadCreate();
    // Next sample into data (at most capacity bytes). S_OK with a sample; S_FALSE when
    // stopping or without a buffer. *discontinuity is set for the first sample after a
    // refill or after dropped audio.
    plat::HResult FillBuffer(uint8_t* data, size_t capacity, size_t* size, RefTime* start, RefTime* stop,
                             bool* discontinuity);
    // Stop request: a waiting FillBuffer returns S_FALSE.
    void Inactive();
    // The run ends: the reader's receive is cancelled and the reader joined.
    void OnThreadDestroy();
    void ClearQueue();

    int64_t GetBufferPercent() const;
    std::string GetTitle() const;
    std::string GetGenre() const;

    // For tests: how the last reader ended (0 after streaming, 1 when it never streamed,
    // -1 while none ended yet), and the queued span.
    int readerExitCode() const { return exitCode_; }
    size_t queuedChunks() const;
    size_t queuedBytes() const;

private:
    void ReaderThread();
    bool queueFilled(RefTime span) const;  // under lock_

    Options opt_;
    CIcySocket socket_;
    plat::net::Url url_;
    uint32_t bitRate_ = 0;
    int32_t sampleRate_ = 0;
    int32_t channels_ = 0;

    mutable std::mutex lock_;  // the queue and the current title and genre
    std::condition_variable changed_;
    CChunkQueue queue_;
    std::string title_, genre_;
    bool dropped_ = false;

    std::thread reader_;
    std::atomic<bool> readerDone_{false};
    std::atomic<int> exitCode_{-1};
    std::atomic<bool> stop_{false};
    std::atomic<bool> buffering_{false};
    bool firstFill_ = false;  // under lock_: a run begins with a full pre-buffer
};

} // namespace ketshoutcast
