// The ICY connection against a scripted peer and the recorded streams: reply headers,
// the first frame, metadata stripping, and the reader's queue and delivery.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "icy_fixture.h"
#include "icy_socket.h"
#include "shoutcast_pin.h"

using namespace ketshoutcast;
using namespace icy_test;

namespace {

// The recorded stream's audio from its first frame on (so that reads line up).
const std::vector<uint8_t>& mp3Audio() {
    // Worked out once and shared by the tests. A sync pattern can turn up by chance inside a frame
    // cut by the start of the recording, so the header must also give the recording's 128 kbit/s.
    // Without a match the audio is empty.
    static const std::vector<uint8_t> audio = [] {
        auto s = stripMetadata(readFile(icecastCapture()), 8192);
        for (size_t i = 0; i + 4 <= s.audio.size(); ++i) {
            CMpegFrameHeader h;
            if (parseFrameHeader(&s.audio[i], &h) && h.bitRate == 128000) return std::vector<uint8_t>(s.audio.begin() + long(i), s.audio.end());
        }
        return std::vector<uint8_t>{};
    }();
    return audio;
}

std::string bodyFile(const std::vector<uint8_t>& body) {
    // The counter keeps the bodies of one test apart, so a second one does not overwrite a file
    // that a server has yet to send.
    static int n = 0;
    std::string p = tmpPath("body" + std::to_string(n++) + ".bin");
    writeFile(p, body);
    return p;
}

plat::net::Url urlOf(const IcyServer& s) {
    return *plat::net::splitUrl("http://127.0.0.1:" + std::to_string(s.port()) + "/stream");
}

CIcySocket::Limits shortLimits() {
    CIcySocket::Limits l;
    l.connectMs = 2000;
    l.replyMs = 1500;
    return l;
}

// Reads everything the socket gives until the peer closes.
std::vector<uint8_t> readAll(CIcySocket& s, size_t chunk, std::vector<std::string>* titles = nullptr) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> buf(chunk);
    for (;;) {
        long n = s.Receive(buf.data(), chunk);
        // The end of the stream and a failed read both stop the loop, so callers compare the bytes
        // to notice a stream cut short.
        if (n <= 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + n);
        // Records changes of title only: a block repeating the current title adds nothing, nor
        // does an empty title.
        if (titles && (titles->empty() || titles->back() != s.streamTitle()) && !s.streamTitle().empty())
            titles->push_back(s.streamTitle());
    }
    return out;
}

} // namespace

TEST(MpegFrameHeader, LayerThreeHeadersAndTheirRates) {
    // The second byte holds version and layer, the third the two rate indexes. In FF FB 90, FB
    // means MPEG-1 layer III and 90 splits into bit-rate index 9 (128 kbit/s) and sampling index 0
    // (44100 Hz); 94 changes only the sampling index, to 1 (48000 Hz). The top two bits of the
    // fourth byte give the channel mode, where 11 is a single channel.
    struct Case {
        uint8_t b[4];
        bool valid;
        uint32_t bitRate, sampleRate;
        uint8_t channels;
    } cases[] = {
        {{0xFF, 0xFB, 0x90, 0x64}, true, 128000, 44100, 2},  // MPEG-1, joint stereo
        {{0xFF, 0xFB, 0x50, 0xC4}, true, 64000, 44100, 1},   // MPEG-1, single channel
        {{0xFF, 0xFB, 0x94, 0x00}, true, 128000, 48000, 2},
        {{0xFF, 0xF3, 0x80, 0x00}, true, 64000, 22050, 2},   // MPEG-2: low-frequency column
        {{0xFF, 0xE3, 0x80, 0x00}, true, 64000, 11025, 2},   // MPEG 2.5 passes the 11-bit sync
        {{0xFF, 0xFB, 0x00, 0x00}, true, 1000, 44100, 2},    // free format counts as 1 kbit/s
        {{0xFF, 0xFB, 0xF0, 0x00}, false, 0, 44100, 2},      // bad bit-rate index
        {{0xFF, 0xFB, 0x9C, 0x00}, false, 128000, 0, 2},     // reserved sampling frequency
        {{0xFF, 0xFD, 0x90, 0x00}, false, 128000, 44100, 2}, // layer II
        {{0xFF, 0xEB, 0x90, 0x00}, false, 128000, 0, 2},     // reserved version
        {{0xFE, 0xFB, 0x90, 0x00}, false, 128000, 44100, 2}, // no sync
    };
    for (const Case& c : cases) {
        CMpegFrameHeader h;
        SCOPED_TRACE(plat::strprintf("%02x %02x %02x %02x", c.b[0], c.b[1], c.b[2], c.b[3]));
        EXPECT_EQ(parseFrameHeader(c.b, &h), c.valid);
        // The fields are compared for refused headers too: the parser fills in what it can decode
        // and sets 0 for a rate it cannot, as for FF FB F0, which still reports 44100 Hz.
        EXPECT_EQ(h.bitRate, c.bitRate);
        EXPECT_EQ(h.sampleRate, c.sampleRate);
        EXPECT_EQ(h.channels, c.channels);
    }
}

TEST(IcyMetadata, ValuesEndAtTheClosingQuoteAndSemicolon) {
    // The key includes the opening quote. The value runs to the first quote directly followed by a
    // semicolon, so the quote in d'Or and the lone semicolon after it both stay in the value. Text
    // that is already UTF-8 is kept, while a bare E9 byte becomes the two bytes C3 A9.
    struct Case {
        std::string text, key, value;
    } cases[] = {
        {"StreamTitle='Artist - Song';StreamUrl='';", "StreamTitle='", "Artist - Song"},
        {"StreamTitle='Peer Test - Caf\xc3\xa9 d'Or ; semi';", "StreamTitle='", "Peer Test - Caf\xc3\xa9 d'Or ; semi"},
        {"StreamTitle='Rock 'n' Roll'", "StreamTitle='", "Rock 'n' Roll"},           // no ';': last quote
        {"StreamTitle='Caf\xe9';", "StreamTitle='", "Caf\xc3\xa9"},                   // ISO-8859-1 byte
        {"StreamTitle='open", "StreamTitle='", ""},                                  // never closed
        {"StreamTitle='';", "StreamTitle='", ""},
        {"StreamUrl='x';", "StreamTitle='", ""},
        {"StreamTitle='A';Genre='Jazz';", "Genre='", "Jazz"},
    };
    for (const Case& c : cases) EXPECT_EQ(metadataValue(c.text, c.key), c.value) << c.text;
}

TEST(IcyConnection, ReplyHeadersAcceptedOrRefused) {
    // Real audio has to follow the reply, because the request succeeds only when a first frame is
    // found whose bit rate agrees with icy-br.
    const std::string body = bodyFile(mp3Audio());
    struct Case {
        std::string reply;
        bool ok;
        uint32_t bitRate, interval;
    } cases[] = {
        {"ICY 200 OK\r\nicy-br:128\r\nicy-metaint:8192\r\n\r\n", true, 128000, 8192},
        {"icy 200 ok\r\nICY-BR: 128\r\nIcy-MetaInt:\t8192\r\n\r\n", true, 128000, 8192},
        {"HTTP/1.0 200 OK\r\nServer: Icecast 2.4.4\r\nicy-br:128\r\n\r\n", true, 128000, 0},
        {"http/1.1 200 OK\r\nicy-br:128\r\nicy-metaint:16000\r\n\r\n", true, 128000, 16000},
        {"HTTP/1.0 404 File Not Found\r\nicy-br:128\r\n\r\n", false, 0, 0},
        {"HTTP/1.0 2000 OK\r\nicy-br:128\r\n\r\n", false, 0, 0},
        {"Server: x\r\nICY 200 OK\r\nicy-br:128\r\n\r\n", false, 0, 0},  // status must come first
        {"ICY 200 OK\r\nicy-metaint:8192\r\n\r\n", false, 0, 0},         // no bit rate
        {"ICY 200 OK\r\nicy-br:0\r\n\r\n", false, 0, 0},
        {"ICY 200 OK\r\nicy-br:64\r\n\r\n", false, 0, 0},                // frames say 128 kbit/s
        {"ICY 200 OK\r\nicy-br:128\r\nx-pad:" + std::string(9000, 'a') + "\r\n\r\n", false, 0, 0},
        {[] {
             std::string r = "ICY 200 OK\r\nicy-br:128\r\n";
             // 120 lines of 5 bytes are only 600 bytes, so this reply is refused for its number of
             // lines, whereas the padded one above has few lines but a very long one.
             for (int i = 0; i < 120; ++i) r += "x:1\r\n";
             return r + "\r\n";
         }(),
         false, 0, 0},
    };
    for (const Case& c : cases) {
        // Cut to 60 characters so that a failure does not print the 9000 bytes of padding.
        SCOPED_TRACE(c.reply.substr(0, 60));
        IcyServer server({{Step::read(), Step::send(c.reply), Step::file(body)}});
        ASSERT_GT(server.port(), 0);
        CIcySocket s(shortLimits());
        EXPECT_EQ(s.SendIcyRequest(urlOf(server)), c.ok);
        EXPECT_EQ(s.isOpen(), c.ok);
        // The rates of refused cases are placeholders in the table and are not compared.
        if (c.ok) {
            EXPECT_EQ(s.bitRate(), c.bitRate);
            EXPECT_EQ(s.metaInterval(), c.interval);
            // No reply in the table states a sampling rate or a channel count; both come from the
            // first frame.
            EXPECT_EQ(s.sampleRate(), 44100);
            EXPECT_EQ(s.channels(), 2);
        }
    }
}

TEST(IcyConnection, RequestAndRetryWithoutUserAgentAfterAReset) {
    const std::string body = bodyFile(mp3Audio());
    // The first connection is reset after its request has been read, the second is answered. One
    // call to SendIcyRequest has to get through both.
    IcyServer server({{Step::read(), Step::reset()}, {Step::read(), Step::send(icyReply(128, 0)), Step::file(body)}});
    CIcySocket s(shortLimits());
    ASSERT_TRUE(s.SendIcyRequest(urlOf(server)));
    auto requests = server.requests();
    // Stops the test before the indexing below if the retry did not happen.
    ASSERT_EQ(requests.size(), 2u);
    // Compares the whole text, so header order and spelling are fixed as well. The Host line
    // carries no port, and the last CRLF is missing because requests() cuts it off.
    EXPECT_EQ(requests[0],
              "GET /stream HTTP/1.0\r\nIcy-MetaData:1\r\nUser-Agent: NDXShoutcast\r\nHost: 127.0.0.1\r\n"
              "Accept: */*\r\nConnection: Keep-Alive");
    // The same request without its User-Agent line, the rest in unchanged order.
    EXPECT_EQ(requests[1],
              "GET /stream HTTP/1.0\r\nIcy-MetaData:1\r\nHost: 127.0.0.1\r\nAccept: */*\r\nConnection: Keep-Alive");
}

TEST(IcyConnection, SilentPeerAndClosedPortFailWithinTheLimits) {
    // The peer takes the connection but sends nothing, so it is the reply limit of 300 ms, not the
    // connect limit, that has to end the attempt.
    IcyServer silent({{Step::hold()}});
    CIcySocket::Limits l;
    l.connectMs = 1000;
    l.replyMs = 300;
    CIcySocket s(l);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.SendIcyRequest(urlOf(silent)));
    // The limit allows far more than the 300 ms for a loaded machine, yet still catches a wait
    // without end.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_FALSE(s.isOpen());

    plat::net::Socket probe;  // a port nobody listens on
    ASSERT_TRUE(probe.listen("127.0.0.1", 0));
    const int port = probe.localAddress().port();
    // The system has just handed out this port, so after the close a connection to it should find
    // no listener.
    probe.close();
    CIcySocket closed(l);
    EXPECT_FALSE(closed.SendIcyRequest(*plat::net::splitUrl("http://127.0.0.1:" + std::to_string(port) + "/")));
}

TEST(IcyConnection, ReadsStopAtMetadataBlocksAndSkipThem) {
    const auto& audio = mp3Audio();
    const std::vector<uint8_t> body = withMetadata(
        audio, 8192, {"StreamTitle='Artist - Song';StreamUrl='';", "", "StreamTitle='Rock 'n' Roll';Genre='Oldies';"});
    IcyServer server({{Step::read(), Step::send(icyReply(128, 8192)), Step::file(bodyFile(body))}});
    CIcySocket s(shortLimits());
    ASSERT_TRUE(s.SendIcyRequest(urlOf(server)));
    // The body starts with a frame, so the search skips nothing, and the bytes it looked at have
    // not yet been counted as delivered.
    EXPECT_EQ(s.bytesSinceMeta(), 0u);
    std::vector<uint8_t> buf(kReadSize);
    // A full read, since 5761 is kReadSize and the first block is still 2431 bytes away.
    EXPECT_EQ(s.Receive(buf.data(), kReadSize), 5761);
    EXPECT_EQ(s.streamTitle(), "");
    // Only 8192 - 5761 = 2431 bytes are left before the block, so the read stops there. The same
    // call also takes in the block, which is why the title is already set and the count is back at
    // 0.
    EXPECT_EQ(s.Receive(buf.data(), kReadSize), 2431);
    EXPECT_EQ(s.streamTitle(), "Artist - Song");
    EXPECT_EQ(s.bytesSinceMeta(), 0u);
    // The comparison below covers the whole buffer, so a shorter read has to end the test here.
    ASSERT_EQ(s.Receive(buf.data(), kReadSize), 5761);
    EXPECT_TRUE(std::equal(buf.begin(), buf.end(), audio.begin() + 8192));
    // An empty block keeps the title; the third block sets title and genre.
    std::vector<uint8_t> rest = readAll(s, 1000);
    // The third text repeats to the end of the body, so title and genre still stand once the
    // stream is over.
    EXPECT_EQ(s.streamTitle(), "Rock 'n' Roll");
    EXPECT_EQ(s.genre(), "Oldies");
    // Puts the third read back in front, so that rest holds everything after the first 8192 bytes,
    // which the first two reads delivered.
    rest.insert(rest.begin(), buf.begin(), buf.end());
    EXPECT_EQ(rest.size() + 8192, audio.size());
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), audio.begin() + 8192));
}

TEST(IcyConnection, MetadataSplitAcrossSegmentsIsReadToItsEnd) {
    const auto& audio = mp3Audio();
    const std::string title = "StreamTitle='A title long enough to span several sixteen-byte blocks';";
    // The title text is 70 bytes, so it takes 5 blocks, or 80 bytes. The first length byte is at
    // 4000 and its text at 4001 to 4080; after 4000 more audio bytes the second length byte is at
    // 8081. A cut at 4010 therefore leaves 9 text bytes in the first piece, and a cut at 8082
    // falls right behind the second length byte.
    const std::vector<uint8_t> body = withMetadata(audio, 4000, {title});
    const std::string path = bodyFile(body);
    // Cut inside the first block, and just after the second's length byte.
    IcyServer server({{Step::read(), Step::send(icyReply(128, 4000)), Step::file(path, 0, 4010), Step::pause(100),
                       Step::file(path, 4010, 8082), Step::pause(100), Step::file(path, 8082, body.size())}});
    CIcySocket s(shortLimits());
    ASSERT_TRUE(s.SendIcyRequest(urlOf(server)));
    std::vector<std::string> titles;
    auto got = readAll(s, kReadSize, &titles);
    // A block read short would leave metadata bytes in the audio or shift the later blocks, and
    // either shows up here.
    EXPECT_EQ(got, audio);
    // One entry, although the body repeats the block every 4000 bytes: readAll records changes
    // only.
    EXPECT_EQ(titles, std::vector<std::string>{"A title long enough to span several sixteen-byte blocks"});
}

TEST(IcyConnection, RecordedStreamsGiveTheirTitlesAndPlainAudio) {
    // Icecast's recorded reply (HTTP status line) and body, metadata every 8192 bytes.
    {
        const auto body = readFile(icecastCapture());
        IcyServer server({{Step::read(), Step::file(NDX_DATA("capture-icecast-headers.txt")),
                           Step::file(icecastCapture())}});
        CIcySocket s(shortLimits());
        ASSERT_TRUE(s.SendIcyRequest(urlOf(server)));
        std::vector<std::string> titles;
        auto got = readAll(s, kReadSize, &titles);
        EXPECT_EQ(titles, (std::vector<std::string>{"Peer Test - Tone A440", "Peer Test - Caf\xc3\xa9 d'Or ; semi",
                                                    "Peer Test - Tone E660"}));
        auto plain = stripMetadata(body, 8192).audio;
        // Guards the subtraction below: with more bytes than the plain audio has, plain.end() -
        // got.size() would point before its start.
        ASSERT_GE(plain.size(), got.size());
        // The frame search skipped the bytes before the first frame.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.end() - long(got.size())));
        // Bounds the skipped part: fewer than 2000 bytes may be lost before the first frame.
        EXPECT_GT(got.size(), plain.size() - 2000);
    }
    // A relay answering "ICY 200 OK" itself: the whole capture is replayed.
    {
        const auto body = readFile(streamripperCapture());
        const std::string text(body.begin(), body.end());
        // Steps over the four bytes of the blank line to the first body byte, from which the
        // metadata interval counts.
        const size_t headerEnd = text.find("\r\n\r\n") + 4;
        IcyServer server({{Step::read(), Step::file(streamripperCapture())}});
        CIcySocket s(shortLimits());
        ASSERT_TRUE(s.SendIcyRequest(urlOf(server)));
        EXPECT_EQ(s.bitRate(), 128000u);
        EXPECT_EQ(s.metaInterval(), 8192u);
        auto got = readAll(s, kReadSize);
        auto plain = stripMetadata(std::vector<uint8_t>(body.begin() + long(headerEnd), body.end()), 8192);
        ASSERT_GE(plain.audio.size(), got.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.audio.end() - long(got.size())));
        std::string last;
        // Works out the expected title from the blocks themselves; those without a title do not
        // replace the last one found.
        for (const std::string& b : plain.blocks) {
            std::string t = metadataValue(b, "StreamTitle='");
            if (!t.empty()) last = t;
        }
        // Without this, a capture holding no title at all would pass the next check by comparing
        // two empty strings.
        EXPECT_FALSE(last.empty());
        EXPECT_EQ(s.streamTitle(), last);
    }
}

// ---- reader and delivery ----

TEST(ChunkTimes, DurationsFollowTheBitRate) {
    // Times are in units of 100 ns: 5761 bytes at 128 kbit/s last 5761 * 8 / 128000 = 0.3600625 s,
    // which is 3'600'625 units. A bit rate of 0 gives a duration of 0 instead of a division by
    // zero.
    struct Case {
        int64_t length;
        uint32_t bitRate;
        RefTime duration;
    } cases[] = {{5761, 128000, 3'600'625}, {2431, 64000, 3'038'750}, {1, 128000, 625}, {100, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(chunkDuration(c.length, c.bitRate), c.duration);
    // Nine full reads last 3.24 s and exceed the prebuffer, eight last 2.88 s and do not. The
    // first-fill test below relies on this when it holds the station back after eight.
    EXPECT_GT(9 * chunkDuration(5761, 128000), kPrebuffer);
    EXPECT_LE(8 * chunkDuration(5761, 128000), kPrebuffer);
}

namespace {

// The start values are ones a successful delivery replaces, so a field that was never written
// stands out: a time of -1 or an hr of E_FAIL.
struct Delivery {
    size_t size = 0;
    RefTime start = -1, stop = -1;
    bool discontinuity = false;
    plat::HResult hr = plat::E_FAIL;
};

// FillBuffer on a thread of its own, as the streaming thread calls it.
class Filler {
public:
    explicit Filler(CShoutcastPin& pin) : pin_(pin) {}
    // A thread object destroyed while still joinable ends the program, hence the join. It blocks
    // for as long as FillBuffer waits, so a waiting pin has to be stopped with Inactive() first.
    // The pin must outlive this object.
    ~Filler() { join(); }
    void start() {
        // Call join() before each further start: assigning to a thread that is still joinable ends
        // the program. The flag is cleared before the thread exists, so done() cannot report the
        // previous run.
        done_ = false;
        t_ = std::thread([this] {
            std::vector<uint8_t> buf(kReadSize);
            d_.hr = pin_.FillBuffer(buf.data(), buf.size(), &d_.size, &d_.start, &d_.stop, &d_.discontinuity);
            data_.assign(buf.begin(), buf.begin() + long(d_.size));
            // Set last, after the results are written. Read data_ only after join(), because only
            // the flag is atomic.
            done_ = true;
        });
    }
    bool done() const { return done_; }
    // May be called repeatedly; later calls, including the destructor's, find nothing to join and
    // return the same result.
    Delivery join() {
        if (t_.joinable()) t_.join();
        return d_;
    }
    std::vector<uint8_t> data_;

private:
    CShoutcastPin& pin_;
    std::thread t_;
    std::atomic<bool> done_{false};
    Delivery d_;
};

template <class F>
bool waitFor(F f) {
    // 2000 sleeps of 5 ms give a condition at least 10 s to come true, so a wait that fails costs
    // a test that long.
    for (int i = 0; i < 2000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

CShoutcastPin::Options fastOptions() {
    CShoutcastPin::Options o;
    o.limits = shortLimits();
    o.pollMs = 5;
    return o;
}

} // namespace

TEST(ShoutcastPin, AddressesThatAreRefusedOrRewritten) {
    struct Case {
        std::string name;
        std::string host;
        int port;
        std::string path;
    } cases[] = {
        {"ndx#127.0.0.1:1/x", "", 0, ""},
        {"127.0.0.1:1/x", "", 0, ""},
        {"NDX#", "", 0, ""},
        {"NDX#127.0.0.1", "127.0.0.1", 80, "/"},
        {"NDX#http://127.0.0.1:1/stream", "127.0.0.1", 1, "/stream"},
        {"NDX#127.0.0.1:1/stream", "127.0.0.1", 1, "/stream"},
    };
    for (const Case& c : cases) {
        CShoutcastPin::Options o = fastOptions();
        o.limits.connectMs = 300;
        CShoutcastPin pin(o);
        EXPECT_EQ(pin.Construct(c.name), plat::E_FAIL) << c.name;  // nothing answers there
        // The address is kept even though Construct failed, which is what tells a refused name
        // from a station that did not answer.
        EXPECT_EQ(pin.url().host, c.host) << c.name;
        EXPECT_EQ(pin.url().port, c.port) << c.name;
        EXPECT_EQ(pin.url().path, c.path) << c.name;
    }
}

TEST(ShoutcastPin, FirstFillWaitsForThreeSecondsThenPlaysDownAndWaits) {
    const std::string body = bodyFile(mp3Audio());
    const std::string go = tmpPath("go");
    // Eight full reads last 2.88 s: however the reads fall, not yet three seconds queued.
    constexpr size_t kBefore = 8 * 5761, kAfter = 12 * 5761;
    // Construct uses up the first connection to learn the format, and the reader started by
    // OnThreadCreate makes the second. That one stops after kBefore bytes until the go file
    // appears, sends up to kAfter, then stays open in silence. With no metadata interval, reads
    // are not cut short at blocks.
    IcyServer server({{Step::read(), Step::send(icyReply(128, 0)), Step::file(body)},
                      {Step::read(), Step::send(icyReply(128, 0)), Step::file(body, 0, kBefore), Step::waitFile(go),
                       Step::file(body, kBefore, kAfter), Step::hold()}});
    // Counted after the server has started, so the descriptors this process holds for it are in
    // both counts.
    const int baseline = plat::net::openDescriptorCount();
    {
        CShoutcastPin pin(fastOptions());
        ASSERT_EQ(pin.Construct(server.address()), plat::S_OK);
        EXPECT_EQ(pin.bitRate(), 128000u);
        EXPECT_EQ(pin.sampleRate(), 44100);
        EXPECT_EQ(pin.channels(), 2);
        // No delivery is waiting yet, and the percentage falls below 100 only during such a wait.
        EXPECT_EQ(pin.GetBufferPercent(), 100);
        EXPECT_EQ(pin.GetTitle(), "");

        pin.OnThreadCreate();
        Filler f(pin);
        f.start();
        // Both conditions are needed: the bytes show that the reader has taken in what was sent,
        // the percentage that FillBuffer has begun its wait.
        ASSERT_TRUE(waitFor([&] { return pin.queuedBytes() == kBefore && pin.GetBufferPercent() < 100; }));
        const int64_t filling = pin.GetBufferPercent();
        EXPECT_GT(filling, 0);
        EXPECT_LT(filling, 100);
        EXPECT_FALSE(f.done());
        // Releases the remaining four reads' worth of audio, which takes the queue past the
        // prebuffer.
        writeFile(go, {});
        Delivery d = f.join();
        EXPECT_EQ(d.hr, plat::S_OK);
        // The first buffer of a run is marked as a discontinuity; the later ones in the loop below
        // must not be.
        EXPECT_TRUE(d.discontinuity);
        EXPECT_EQ(d.start, 0);
        EXPECT_EQ(d.stop, chunkDuration(int64_t(d.size), 128000));
        EXPECT_TRUE(std::equal(f.data_.begin(), f.data_.end(), mp3Audio().begin()));
        EXPECT_EQ(pin.GetBufferPercent(), 100);

        // The station goes quiet: the queue plays down to 0.1 s or less, then delivery waits.
        ASSERT_TRUE(waitFor([&] { return pin.queuedBytes() + d.size == kAfter; }));
        // Running totals for the loop: each buffer must continue the audio at this byte and the
        // timeline at this time.
        size_t delivered = d.size;
        RefTime next = d.stop;
        for (;;) {
            f.start();
            // Either the buffer is delivered or the percentage drops, which shows that FillBuffer
            // has gone back to waiting. The second outcome is the expected way out of the loop.
            if (!waitFor([&] { return f.done() || pin.GetBufferPercent() < 100; })) break;
            if (!f.done()) break;
            d = f.join();
            ASSERT_EQ(d.hr, plat::S_OK);
            EXPECT_EQ(d.start, next);
            EXPECT_FALSE(d.discontinuity);
            EXPECT_TRUE(std::equal(f.data_.begin(), f.data_.end(), mp3Audio().begin() + long(delivered)));
            delivered += d.size;
            next = d.stop;
        }
        EXPECT_FALSE(f.done());
        // 0.1 s out of 3 s is 3.3 percent, hence 3 as a whole number.
        EXPECT_LE(pin.GetBufferPercent(), 3);
        // At most two reads' worth may stay in the queue when delivery stops.
        EXPECT_GE(delivered, kAfter - 2 * 5761);
        // Stopping ends the wait and the reader blocked in its receive.
        pin.Inactive();
        // S_FALSE marks a fill ended by the stop, as opposed to a buffer delivered.
        EXPECT_EQ(f.join().hr, plat::S_FALSE);
        pin.OnThreadDestroy();
        // 0 stands for a reader that had connected, even though it was stopped in the middle of a
        // receive; the next test expects 1 from one that never did.
        EXPECT_EQ(pin.readerExitCode(), 0);
        EXPECT_EQ(pin.queuedChunks(), 0u);
    }
    // The inner scope has destroyed the pin, so a socket left open by Construct or by the reader
    // would raise the count.
    EXPECT_EQ(plat::net::openDescriptorCount(), baseline);
}

TEST(ShoutcastPin, ReaderThatNeverConnectsLeavesDeliveryWaiting) {
    // The first connection satisfies Construct; the second, the reader's, is accepted but never
    // answered.
    IcyServer server({{Step::read(), Step::send(icyReply(128, 0)), Step::file(bodyFile(mp3Audio()))}, {Step::hold()}});
    CShoutcastPin::Options o = fastOptions();
    o.limits.replyMs = 60000;  // only the stop ends the wait
    CShoutcastPin pin(o);
    ASSERT_EQ(pin.Construct(server.address()), plat::S_OK);
    pin.OnThreadCreate();
    Filler f(pin);
    f.start();
    // 0 rather than 100 shows that FillBuffer is already waiting on an empty queue, so Inactive()
    // is tested against a real wait.
    ASSERT_TRUE(waitFor([&] { return pin.GetBufferPercent() == 0; }));
    pin.Inactive();
    EXPECT_EQ(f.join().hr, plat::S_FALSE);
    auto t0 = std::chrono::steady_clock::now();
    pin.OnThreadDestroy();
    // The reader is still within its 60 s reply limit, so returning this soon proves that the stop
    // breaks off the wait for the reply.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(pin.readerExitCode(), 1);
}

TEST(ShoutcastPin, QueueKeepsAtMostItsLimitAndMarksTheGap) {
    const auto& audio = mp3Audio();
    const std::string body = bodyFile(audio);
    IcyServer server({{Step::read(), Step::send(icyReply(128, 0)), Step::file(body)}});
    CShoutcastPin::Options o = fastOptions();
    o.maxQueued = 40'000'000;  // 4 s of the recording's ~10 s
    CShoutcastPin pin(o);
    ASSERT_EQ(pin.Construct(server.address()), plat::S_OK);
    pin.OnThreadCreate();
    // Once the reader has finished, the queue no longer changes and the dropping of old audio is
    // complete. The 4 s that remain exceed the prebuffer, so the fill below can deliver without a
    // live station.
    ASSERT_TRUE(waitFor([&] { return pin.readerExitCode() == 0; }));  // the station closed
    Filler f(pin);
    f.start();
    Delivery d = f.join();
    ASSERT_EQ(d.hr, plat::S_OK);
    EXPECT_TRUE(d.discontinuity);
    // Dropped audio still counts in the timeline: the first buffer starts at its place in the
    // stream, not at 0.
    EXPECT_GT(d.start, 0);  // the oldest audio went
    const RefTime total = chunkDuration(int64_t(audio.size()), 128000);
    // No more than the limit is dropped, give or take one read. For a stream of 10 s the start
    // would have to be at least 10 - 4 - 0.36 = 5.64 s.
    EXPECT_GE(d.start, total - o.maxQueued - chunkDuration(5761, 128000));
    pin.OnThreadDestroy();
}

TEST(ShoutcastPin, NewRunReconnectsAndRestartsTheTimes) {
    const std::string body = bodyFile(mp3Audio());
    IcyServer server({{Step::read(), Step::send(icyReply(128, 8192)),
                       Step::file(bodyFile(withMetadata(mp3Audio(), 8192, {"StreamTitle='One';"})))}});
    CShoutcastPin pin(fastOptions());
    ASSERT_EQ(pin.Construct(server.address()), plat::S_OK);
    // Construct is not repeated: each OnThreadCreate makes a new connection to the address already
    // held.
    for (int run = 0; run < 2; ++run) {
        pin.OnThreadCreate();
        ASSERT_TRUE(waitFor([&] { return pin.readerExitCode() == 0; }));
        Filler f(pin);
        RefTime last = -1;
        // Reads alternate between 5761 and 2431 bytes around the blocks, so 20 of them take 10 *
        // 8192 bytes, about 5.1 s. The recording lasts about 10 s, so the loop does not run the
        // queue dry.
        for (int i = 0; i < 20; ++i) {
            f.start();
            Delivery d = f.join();
            ASSERT_EQ(d.hr, plat::S_OK);
            // The first buffer of each run starts at 0, so times do not carry over from the run
            // before; later ones start where the previous one stopped.
            EXPECT_EQ(d.start, last < 0 ? 0 : last);
            last = d.stop;
        }
        EXPECT_EQ(pin.GetTitle(), "One");
        pin.Inactive();
        pin.OnThreadDestroy();
    }
    // One request from Construct and one from each of the two runs, although the script lists a
    // single connection.
    EXPECT_EQ(server.requests().size(), 3u);
}
