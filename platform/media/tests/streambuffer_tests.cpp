#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "media_fixture.h"
#include "ndx_probe.h"
#include "plat/base/testclock.h"
#include "plat/media/filters.h"
#include "plat/media/streambuffer.h"
#include "plat/media/tuner.h"
#include "plat/media/virtualtuner.h"

using namespace plat;
using media_test::MediaFixture;

namespace {

bool exists(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0;
}

int countFiles(const std::string& folder) {
    int n = 0;
    for (const char* ext : {".ts", ".idx", ".lock"}) {
        std::string cmd = "ls '" + folder + "' 2>/dev/null | grep -c '" + ext + "$'";
        FILE* p = ::popen(cmd.c_str(), "r");
        int v = 0;
        if (p && std::fscanf(p, "%d", &v) == 1) n += v;
        if (p) ::pclose(p);
    }
    return n;
}

// One packet carrying a running number.
ts::Bytes numbered(uint32_t k) {
    ts::Bytes p = ts::nullPacket();
    p[1] = 0x01;
    p[3] = uint8_t(0x10 | (k & 15));
    std::memcpy(p.data() + 4, &k, sizeof k);
    return p;
}

class StreamBuffer : public MediaFixture {
protected:
    void SetUp() override {
        folder_ = tmpPath("sbe");
        ::mkdir(folder_.c_str(), 0755);
        std::system(("rm -f '" + folder_ + "'/*").c_str());
    }
    void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }
    StreamBufferConfig config(int seconds, int files) const {
        StreamBufferConfig c;
        c.folder = folder_;
        c.fileSeconds = seconds;
        c.minFiles = files;
        c.maxFiles = files;
        c.freeSpaceFloor = 0;
        return c;
    }
    std::string folder_;
};

TEST(StreamBufferFiles, ShortFilesCountAsOneMinute) {
    EXPECT_EQ(backingFilesFor(20, 30), 20);
    EXPECT_EQ(backingFilesFor(20, 300), 4);
    EXPECT_EQ(backingFilesFor(21, 300), 5);
    EXPECT_EQ(backingFilesFor(0, 0), 1);
}

TEST_F(StreamBuffer, RingTurnsOverSeeksClampAndReadsOnWithoutGaps) {
    HResult hr = E_FAIL;
    auto ring = StreamBufferRing::open(config(2, 8), &hr);
    ASSERT_TRUE(ring) << hr;
    std::string first;
    // 20 s of data, a packet every 10 ms, some writes split mid-packet.
    uint32_t k = 0;
    for (RefTime t = 0; t <= 200000000; t += 100000, ++k) {
        ts::Bytes p = numbered(k);
        if (k % 7 == 3) {
            ASSERT_EQ(ring->write(p.data(), 100, t), S_OK);
            ASSERT_EQ(ring->write(p.data() + 100, p.size() - 100, t), S_OK);
        } else {
            ASSERT_EQ(ring->write(p.data(), p.size(), t), S_OK);
        }
        if (first.empty()) first = ring->files().front();
    }
    auto files = ring->files();
    EXPECT_EQ(files.size(), 8u);
    EXPECT_FALSE(exists(first));  // the oldest went as the ring turned
    RefTime earliest = 0, latest = 0;
    ASSERT_TRUE(ring->available(&earliest, &latest));
    EXPECT_EQ(latest, 200000000);
    EXPECT_EQ(earliest % 20000000, 0);  // files start on their own boundaries
    EXPECT_GE(latest - earliest, 7 * 20000000);
    EXPECT_LE(latest - earliest, 8 * 20000000);

    StreamBufferRing::Cursor c;
    ASSERT_TRUE(ring->seek(0, &c));
    EXPECT_EQ(c.time, earliest);
    ASSERT_TRUE(ring->seek(RefTime(1) << 50, &c));
    EXPECT_LE(c.time, latest);
    EXPECT_GE(c.time, latest - 1000000);

    // From the earliest data to the end: every packet, in order.
    ASSERT_TRUE(ring->seek(earliest, &c));
    std::vector<uint8_t> buf(100 * ts::kPacketSize);
    uint32_t expect = 0;
    bool firstPacket = true;
    size_t n;
    while ((n = ring->read(&c, buf.data(), buf.size())) > 0) {
        ASSERT_EQ(n % ts::kPacketSize, 0u);
        for (size_t i = 0; i < n; i += ts::kPacketSize) {
            uint32_t got;
            std::memcpy(&got, buf.data() + i + 4, sizeof got);
            if (!firstPacket) {
                ASSERT_EQ(got, expect);
            }
            firstPacket = false;
            expect = got + 1;
        }
    }
    EXPECT_EQ(expect, k);
    ring->close();
    for (const auto& f : files) EXPECT_FALSE(exists(f));
}

// Packets of the kinds a seek tells apart: the start of a video PES packet with a sequence
// header (MPEG-2) or a sequence parameter set (H.264) or marked as a random access point,
// one without (a later picture of the group), a sound packet marked as a random access
// point, and a continuation. Each carries its running number after the PES header.
enum class Kind { Mpeg2Key, H264Key, MarkedKey, Picture, MarkedSound, Continuation };

ts::Bytes packetOf(Kind kind, uint32_t k) {
    ts::Bytes p = ts::nullPacket();
    p[1] = 0x01;
    p[2] = 0x00;
    p[3] = uint8_t(0x10 | (k & 15));
    size_t at = 4;
    if (kind == Kind::MarkedKey || kind == Kind::MarkedSound) {
        p[3] = uint8_t(0x30 | (k & 15));
        p[4] = 1;     // adaptation field of one byte: its flags
        p[5] = 0x40;  // random access
        at = 6;
    }
    if (kind != Kind::Continuation) {
        p[1] |= 0x40;  // a PES packet starts here
        const uint8_t header[] = {0, 0, 1, uint8_t(kind == Kind::MarkedSound ? 0xC0 : 0xE0), 0, 0, 0x80, 0x80, 5,
                                  0x21, 0, 1, 0, 1};
        std::memcpy(p.data() + at, header, sizeof header);
        at += sizeof header;
        const uint8_t start[] = {0, 0, 1, uint8_t(kind == Kind::Mpeg2Key ? 0xB3 : kind == Kind::H264Key ? 0x67 : 0x00)};
        std::memcpy(p.data() + at, start, sizeof start);
        at += sizeof start;
    }
    std::memcpy(p.data() + at, &k, sizeof k);
    p[180] = uint8_t(at);  // where the number is
    return p;
}

// A seek lands on the last packet a decoder can begin with at or before the time, in its
// file or an earlier one; before the first such packet it lands on the time's own place.
TEST_F(StreamBuffer, SeeksLandOnTheLastKeyPictureAtOrBeforeTheTime) {
    HResult hr = E_FAIL;
    auto ring = StreamBufferRing::open(config(1, 8), &hr);
    ASSERT_TRUE(ring) << hr;
    // A packet every 100 ms in files of a second: keys of each kind at 1.0 s, 1.8 s and 2.6 s,
    // the other kinds between them and never taken for keys.
    const std::map<uint32_t, Kind> special = {{10, Kind::Mpeg2Key},   {12, Kind::Picture},      {14, Kind::MarkedSound},
                                              {18, Kind::H264Key},    {20, Kind::Picture},      {23, Kind::MarkedSound},
                                              {26, Kind::MarkedKey},  {28, Kind::Picture}};
    for (uint32_t k = 0; k < 40; ++k) {
        const auto it = special.find(k);
        const ts::Bytes p = packetOf(it == special.end() ? Kind::Continuation : it->second, k);
        ASSERT_EQ(ring->write(p.data(), p.size(), RefTime(k) * 1000000), S_OK);
    }
    // The number of the packet a seek to the time reads first.
    auto firstAt = [&](RefTime t) -> int64_t {
        StreamBufferRing::Cursor c;
        if (!ring->seek(t, &c)) return -1;
        uint8_t buf[ts::kPacketSize];
        if (ring->read(&c, buf, sizeof buf) != sizeof buf) return -1;
        uint32_t k = 0;
        std::memcpy(&k, buf + buf[180], sizeof k);
        return k;
    };
    const struct {
        RefTime at;
        int64_t first;
    } rows[] = {
        {5 * 1000000, 5},    // before any key: the time's own place
        {10 * 1000000, 10},  // on a key
        {13 * 1000000, 10},  // a later picture of the group and sound between
        {18 * 1000000, 18},
        {22 * 1000000, 18},  // the key of an earlier file (this one starts at 2 s)
        {25 * 1000000, 18},  // a sound packet marked as a random access point is no key
        {27 * 1000000, 26},
        {39 * 1000000, 26},  // the live edge
        {RefTime(1) << 50, 26},
    };
    for (const auto& r : rows) EXPECT_EQ(firstAt(r.at), r.first) << r.at;
}

TEST_F(StreamBuffer, LeftoversOfAKilledRunAreRemovedAtStart) {
    pid_t child = ::fork();
    if (child == 0) {
        auto ring = StreamBufferRing::open(config(1, 4));
        for (uint32_t k = 0; ring && k < 300; ++k) {
            ts::Bytes p = numbered(k);
            ring->write(p.data(), p.size(), RefTime(k) * 100000);
        }
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_GE(countFiles(folder_), 7);  // 3 files, their indexes and the lock
    auto ring = StreamBufferRing::open(config(1, 4));
    ASSERT_TRUE(ring);
    EXPECT_EQ(countFiles(folder_), 1);  // only the new session's lock
    ring.reset();
    EXPECT_EQ(countFiles(folder_), 0);
}

// Waits until the test clock has moved on by ms (a driver moves it).
void advanceBy(int64_t ms) { waitForClock(clockMilliseconds() + ms); }

TEST_F(StreamBuffer, TimeshiftOverTheVirtualTunerPausesAndResumesWithoutLoss) {
    ASSERT_TRUE(startTestClock(tmpPath("clock"), 1'700'000'000'000));
    Ref<Filter> tuner = createVirtualTuner(std::string(NDX_TEST_DATA) + "/dvb-t-virtual.conf", 0);
    ASSERT_TRUE(tuner);
    TuneRequest req;
    req.frequencyKHz = 474000;
    ASSERT_EQ(queryInterface<DigitalTuner>(tuner)->tune(req), S_OK);
    Ref<Filter> sink = createStreamBufferSink(config(2, 30));
    auto live = FilterGraph::create();
    ASSERT_EQ(live->addFilter(tuner, "Tuner"), S_OK);
    ASSERT_EQ(live->addFilter(sink, "Sink"), S_OK);
    ASSERT_EQ(live->connectDirect(tuner->findPin("MPEG2 Transport").get(), sink->findPin("In").get()), S_OK);

    Ref<Filter> source = createStreamBufferSource(sink);
    ASSERT_TRUE(source);
    Ref<Filter> writer;
    ASSERT_EQ(createFilter(CLSID_FileWriter, &writer), S_OK);
    const std::string out = tmpPath("shifted.ts");
    ASSERT_EQ(queryInterface<FileSinkFilter>(writer)->setFileName(out, nullptr), S_OK);
    auto play = FilterGraph::create();
    ASSERT_EQ(play->addFilter(source, "Source"), S_OK);
    ASSERT_EQ(play->addFilter(writer, "Writer"), S_OK);
    ASSERT_EQ(play->connectDirect(source->findPin("Output").get(), writer->findPin("in").get()), S_OK);

    ASSERT_EQ(live->run(), S_OK);
    {
        ndx::test::ClockDriver clock(5);
        advanceBy(1000);
        ASSERT_EQ(play->run(), S_OK);
        advanceBy(2000);
        ASSERT_EQ(play->pause(), S_OK);
        RefTime before = 0;
        auto seek = queryInterface<StreamBufferSeeking>(source);
        ASSERT_EQ(seek->getCurrentPosition(&before), S_OK);
        advanceBy(10000);
        RefTime earliest = 0, latest = 0;
        ASSERT_EQ(seek->getAvailable(&earliest, &latest), S_OK);
        EXPECT_GE(latest - before, 95000000);  // the sink wrote on while paused
        ASSERT_EQ(play->run(), S_OK);
        advanceBy(2000);
        ASSERT_EQ(play->stop(), S_OK);
        ASSERT_EQ(live->stop(), S_OK);
    }
    // Everything read came out in order: no counter breaks on any PID.
    std::ifstream in(out, std::ios::binary);
    ts::Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(data.size(), 1000 * ts::kPacketSize);
    std::map<uint16_t, int> last;
    int breaks = 0;
    for (size_t i = 0; i + ts::kPacketSize <= data.size(); i += ts::kPacketSize) {
        const uint8_t* p = data.data() + i;
        ASSERT_EQ(p[0], 0x47);
        uint16_t pid = ts::pidOf(p);
        if (pid == ts::kNullPid || !(p[3] & 0x10)) continue;
        int cc = p[3] & 15;
        if (last.count(pid) && cc != ((last[pid] + 1) & 15)) ++breaks;
        last[pid] = cc;
    }
    EXPECT_EQ(breaks, 0);
    auto files = queryInterface<StreamBufferSinkControl>(sink)->ring()->files();
    EXPECT_FALSE(files.empty());
    play = nullptr;
    live = nullptr;
    source = nullptr;
    sink = nullptr;
    for (const auto& f : files) EXPECT_FALSE(exists(f));  // removed with the sink
    std::remove(out.c_str());
    ::unsetenv("NDX_TEST_CLOCK");
}

} // namespace

namespace {

// The demultiplexed elementary streams of the virtual tuner go into the buffer's own
// inputs: the picture must come out of its multiplexer as decodable video, and keep coming
// after the tuner's multiplex loops (its timestamps jump back to the loop's start).
TEST_F(StreamBuffer, DemultiplexedStreamsKeepPicturesAcrossTheMultiplexLoop) {
    ASSERT_TRUE(startTestClock(tmpPath("clock"), 1'700'000'000'000));
    Ref<Filter> tuner = createVirtualTuner(std::string(NDX_TEST_DATA) + "/dvb-t-virtual.conf", 0);
    ASSERT_TRUE(tuner);
    TuneRequest req;
    req.frequencyKHz = 474000;
    ASSERT_EQ(queryInterface<DigitalTuner>(tuner)->tune(req), S_OK);
    Ref<Filter> demux;
    ASSERT_EQ(createFilter(CLSID_MPEG2Demultiplexer, &demux), S_OK);
    Ref<Filter> sink = createStreamBufferSink(config(2, 30));
    auto live = FilterGraph::create();
    ASSERT_EQ(live->addFilter(tuner, "Tuner"), S_OK);
    ASSERT_EQ(live->addFilter(demux, "Demux"), S_OK);
    ASSERT_EQ(live->addFilter(sink, "Sink"), S_OK);
    ASSERT_EQ(live->connect(tuner->findPin("MPEG2 Transport").get(), demux->findPin("MPEG-2 Stream").get()), S_OK);
    auto dx = queryInterface<Mpeg2Demultiplexer>(demux);
    ASSERT_TRUE(dx);
    ASSERT_EQ(dx->createOutputPin(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), "Video", nullptr), S_OK);
    ASSERT_EQ(dx->createOutputPin(MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload), "Audio", nullptr), S_OK);
    ASSERT_EQ(dx->mapStream("Video", 0x121), S_OK);
    ASSERT_EQ(dx->mapStream("Audio", 0x122), S_OK);
    ASSERT_EQ(live->connect(demux->findPin("Video").get(), sink->findPin("Video").get()), S_OK);
    ASSERT_EQ(live->connect(demux->findPin("Audio").get(), sink->findPin("Audio").get()), S_OK);

    ASSERT_EQ(live->run(), S_OK);
    {
        // Until the buffer holds ten seconds: the tuner's multiplex has looped four times.
        ndx::test::ClockDriver clock(2);
        RefTime latest = 0;
        auto ring = queryInterface<StreamBufferSinkControl>(sink)->ring();
        ASSERT_TRUE(ring);
        for (int i = 0; i < 3000 && !(ring->available(nullptr, &latest) && latest >= 100'000'000); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(latest, 100'000'000);
        advanceBy(1000);
    }
    // What the ring holds, before the sink takes its files with it.
    const std::string all = tmpPath("ring.ts");
    {
        std::ofstream out(all, std::ios::binary | std::ios::trunc);
        for (const auto& f : queryInterface<StreamBufferSinkControl>(sink)->ring()->files()) {
            std::ifstream in(f, std::ios::binary);
            out << in.rdbuf();
        }
    }
    ASSERT_EQ(live->stop(), S_OK);

    std::map<uint16_t, size_t> payload;
    {
        std::ifstream in(all, std::ios::binary);
        ts::Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t i = 0; i + ts::kPacketSize <= data.size(); i += ts::kPacketSize)
            if (data[i + 3] & 0x10) ++payload[ts::pidOf(data.data() + i)];
    }
    EXPECT_GT(payload[kStreamBufferVideoPid], 100u) << "no picture in the buffer";
    EXPECT_GT(payload[kStreamBufferAudioPid], 10u);
    // Decoded frames: the tuner sends 25 pictures and 41.7 sound frames a second; what the
    // multiplexer still holds at the end is missing.
    const ndx::test::MediaProbe probe(all, "-count_frames");
    const std::string frames = probe.stream("video", "nb_read_frames");
    EXPECT_GE(std::atoi(frames.c_str()), 25 * 8) << frames;
    const std::string audio = probe.stream("audio", "nb_read_frames");
    EXPECT_GE(std::atoi(audio.c_str()), 41 * 8) << audio;
    live = nullptr;
    sink = nullptr;
    std::remove(all.c_str());
    ::unsetenv("NDX_TEST_CLOCK");
}

} // namespace
