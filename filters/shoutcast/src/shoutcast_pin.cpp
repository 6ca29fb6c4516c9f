/*
 * Probes a station once, then plays it through a reader thread that fills a queue which FillBuffer
 * empties. Construct connects to learn the bit rate, sample rate and channels and closes again;
 * OnThreadCreate starts a ReaderThread that connects anew through the same socket_, so the two
 * must not overlap. The reader time-stamps each chunk from its size and the bit rate, and
 * FillBuffer holds delivery back until enough is queued. lock_ guards the queue and the current
 * title and genre, while stop_ is an atomic that both threads watch.
 */
#include "shoutcast_pin.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace ketshoutcast {

namespace {

// Real-time priority where the process may have it; otherwise normal, said once.
void raiseReaderPriority() {
    sched_param p{};
    p.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) != 0) {
        static std::once_flag once;
        std::call_once(once, [] { std::fprintf(stderr, "KetShoutcast: reader runs at normal priority\n"); });
    }
}

} // namespace

CShoutcastPin::~CShoutcastPin() { OnThreadDestroy(); }

plat::HResult CShoutcastPin::Construct(std::string_view fileName) {
    constexpr std::string_view kPrefix = "NDX#";
    if (fileName.substr(0, kPrefix.size()) != kPrefix) return plat::E_FAIL;
    std::string address(fileName.substr(kPrefix.size()));
    if (address.find("://") == std::string::npos) address = "http://" + address;
    auto url = plat::net::splitUrl(address);
    if (!url) return plat::E_FAIL;
    if (url->path.empty()) url->path = "/";
    if (url->port == 0) url->port = 80;
    url_ = *url;
    const bool ok = socket_.SendIcyRequest(url_);
    // The probe's connection is not kept. Closing touches just the socket, so the values read
    // below are still those of the probe.
    socket_.Close();
    if (!ok) return plat::E_FAIL;
    bitRate_ = socket_.bitRate();
    sampleRate_ = socket_.sampleRate();
    channels_ = socket_.channels();
    return plat::S_OK;
}

void CShoutcastPin::ClearQueue() {
    std::lock_guard l(lock_);
    queue_.clear();
}

size_t CShoutcastPin::queuedChunks() const {
    std::lock_guard l(lock_);
    return queue_.size();
}

size_t CShoutcastPin::queuedBytes() const {
    std::lock_guard l(lock_);
    size_t n = 0;
    for (const CStreamChunk& c : queue_) n += c.data.size();
    return n;
}

void CShoutcastPin::OnThreadCreate() {
    OnThreadDestroy();
    {
        std::lock_guard l(lock_);
        queue_.clear();
        firstFill_ = true;
    }
    buffering_ = false;
    // Set here and cleared by the reader, and the loop below waits for that. Otherwise an early
    // FillBuffer would take the run for stopped, or the reader could wipe out a stop requested
    // right after this call. readerDone_ ends the wait if stop_ was set again in the meantime.
    stop_ = true;
    readerDone_ = false;
    exitCode_ = -1;
    reader_ = std::thread([this] { ReaderThread(); });
    // The reader clears the flag once it runs.
    while (stop_ && !readerDone_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void CShoutcastPin::ReaderThread() {
    stop_ = false;
    raiseReaderPriority();
    int code = 1;
    if (socket_.SendIcyRequest(url_)) {
        code = 0;
        const uint32_t bitRate = socket_.bitRate();
        std::vector<uint8_t> buffer(std::max<size_t>(kReadSize, socket_.metaInterval()));
        RefTime running = 0;
        while (!stop_) {
            const long n = socket_.Receive(buffer.data(), kReadSize);
            if (n <= 0) break;
            CStreamChunk c;
            c.data.assign(buffer.begin(), buffer.begin() + n);
            c.start = running;
            // 5761 bytes at 128000 bit/s last 3,600,625 units, about 0.36 s. The next chunk starts
            // where this one stops.
            c.stop = c.start + chunkDuration(n, bitRate);
            running = c.stop;
            c.title = socket_.streamTitle();
            c.genre = socket_.genre();
            std::lock_guard l(lock_);
            queue_.push_back(std::move(c));
            // A paused graph takes nothing: keep at most the newest maxQueued of audio.
            while (queue_.size() > 1 && queue_.back().stop - queue_.front().start > opt_.maxQueued) {
                queue_.pop_front();
                dropped_ = true;
            }
            changed_.notify_all();
        }
    }
    exitCode_ = code;
    readerDone_ = true;
}

bool CShoutcastPin::queueFilled(RefTime span) const {
    // Measured from start to start, so the newest chunk does not count and a single chunk spans 0.
    // With chunks of 0.36 s, the 3 s pre-buffer needs ten of them.
    return !queue_.empty() && queue_.back().start - queue_.front().start > span;
}

plat::HResult CShoutcastPin::FillBuffer(uint8_t* data, size_t capacity, size_t* size, RefTime* start, RefTime* stop,
                                        bool* discontinuity) {
    *discontinuity = false;
    if (!data || capacity == 0) return plat::S_FALSE;
    std::unique_lock l(lock_);
    if (firstFill_ || !queueFilled(kRebufferBelow)) {
        // The reader may already have queued some audio: the first fill still waits for
        // the whole pre-buffer.
        firstFill_ = false;
        buffering_ = true;
        for (;;) {
            if (stop_) {
                return plat::S_FALSE;
            }
            // Waiting releases lock_ so that the reader can queue; the time limit has stop_
            // checked again even without a notification.
            changed_.wait_for(l, std::chrono::milliseconds(opt_.pollMs));
            if (stop_) return plat::S_FALSE;
            if (queueFilled(kPrebuffer)) break;
        }
        *discontinuity = true;
        buffering_ = false;
    }
    if (dropped_) {
        *discontinuity = true;
        dropped_ = false;
    }
    *size = 0;
    *start = *stop = -1;
    if (!queue_.empty()) {
        CStreamChunk c = std::move(queue_.front());
        queue_.pop_front();
        *size = std::min(capacity, c.data.size());
        std::memcpy(data, c.data.data(), *size);
        *start = c.start;
        *stop = c.stop;
        // The title changes when its chunk is delivered, not when it is received, so it keeps pace
        // with the audio and not with the pre-buffer.
        title_ = std::move(c.title);
        genre_ = std::move(c.genre);
    }
    return plat::S_OK;
}

void CShoutcastPin::Inactive() {
    stop_ = true;
    // FillBuffer holds lock_ from its check of stop_ until it waits, so taking the lock here keeps
    // the notification from falling in between.
    std::lock_guard l(lock_);
    changed_.notify_all();
}

void CShoutcastPin::OnThreadDestroy() {
    ClearQueue();
    Inactive();
    // The reader may sit in a receive without a time limit; without the cancel the join could wait
    // forever.
    socket_.Cancel();
    if (reader_.joinable()) reader_.join();
    // The reader is gone: close for the next run (this also ends the cancel).
    socket_.Close();
}

int64_t CShoutcastPin::GetBufferPercent() const {
    std::lock_guard l(lock_);
    // Until the streaming thread takes its first sample the run has not played yet: the
    // pre-buffer is still filling, not full.
    if (!buffering_ && !firstFill_) return 100;
    if (queue_.empty()) return 0;
    // The same start-to-start span as in queueFilled: 1.5 s queued gives 50.
    return std::min<int64_t>(100, (queue_.back().start - queue_.front().start) * 100 / kPrebuffer);
}

std::string CShoutcastPin::GetTitle() const {
    std::lock_guard l(lock_);
    return title_;
}

std::string CShoutcastPin::GetGenre() const {
    std::lock_guard l(lock_);
    return genre_;
}

} // namespace ketshoutcast
