// Playing stations through the library as the shell does: the library loaded by path and
// its exports bound by name, a real Icecast station on loopback, the station reader
// library registered, and virtual sound outputs that keep what they played.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "icecast_peer.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/com/hresult.h"
#include "plat/media/devices.h"
#include "plat/net/socket.h"
#include "plat/ui/loop.h"
#include "stationseek_fixture.h"
#include "ndx_ui.h"

namespace {

using namespace stationseek;
using icy_test::IcecastOptions;
using icy_test::IcecastPeer;

plat::HResult callReaderExport(const char* name) {
    void* lib = ::dlopen(SHOUTCAST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return plat::E_FAIL;
    auto fn = reinterpret_cast<plat::HResult (*)()>(::dlsym(lib, name));
    plat::HResult hr = fn ? fn() : plat::E_FAIL;
    ::dlclose(lib);
    return hr;
}

// Asks f every 20 ms until it holds or the seconds have passed (a limit in time: a question
// that takes long on a busy machine does not stretch the wait). The limits are what a busy
// two-core machine needs, not what the step usually takes: a passing wait ends as soon as
// its condition holds.
template <class F>
bool waitFor(F f, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (f()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

size_t threadCount() {
    size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

struct Wave {
    int channels = 0;
    int rate = 0;
    std::vector<int16_t> samples;  // interleaved
    size_t frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

// What a virtual output recorded so far, as its header says.
Wave readWave(const std::string& path) {
    const std::string b = icy_test::icecast_peer::readText(path);
    Wave w;
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 36, "data", 4) != 0) return w;
    uint16_t channels;
    uint32_t rate, bytes;
    std::memcpy(&channels, &b[22], 2);
    std::memcpy(&rate, &b[24], 4);
    std::memcpy(&bytes, &b[40], 4);
    bytes = std::min<uint32_t>(bytes, uint32_t(b.size() - 44)) & ~3u;
    w.channels = channels;
    w.rate = int(rate);
    w.samples.resize(bytes / 2);
    std::memcpy(w.samples.data(), &b[44], w.samples.size() * 2);
    return w;
}

// The frames a virtual output recorded so far, from its header and size alone: the waits ask
// it every few hundredths of a second while the file grows by 176 kB a second, and reading
// it whole each time made them slower the longer they waited.
size_t framesOf(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    char h[44];
    if (!f.read(h, sizeof h) || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 36, "data", 4) != 0) return 0;
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    uint16_t channels;
    uint32_t bytes;
    std::memcpy(&channels, h + 22, 2);
    std::memcpy(&bytes, h + 40, 4);
    if (channels == 0 || size < 44) return 0;
    bytes = uint32_t(std::min<std::streamoff>(bytes, size - 44)) & ~3u;
    return bytes / 2 / channels;
}

// Goertzel strength of a frequency in the left channel of frames [from, from + count).
double strength(const Wave& w, size_t from, size_t count, double frequency) {
    const double k = 2 * std::cos(2 * M_PI * frequency / w.rate);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count && i < w.frames(); ++i) {
        const double s = w.samples[i * size_t(w.channels)] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The strongest frequency between 100 Hz and 2 kHz (10 Hz steps).
double toneOf(const Wave& w, size_t from, size_t count) {
    double best = 0, bestFrequency = 0;
    for (double f = 100; f <= 2000; f += 10)
        if (double s = strength(w, from, count, f); s > best) best = s, bestFrequency = f;
    return bestFrequency;
}

double rms(const Wave& w, size_t from, size_t count) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < from + count && i < w.frames(); ++i, ++n) sum += double(w.samples[i * 2]) * w.samples[i * 2];
    return n ? std::sqrt(sum / double(n)) : 0;
}

class StationPlayback : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("no_proxy", "127.0.0.1", 1);
        setenv("NO_PROXY", "127.0.0.1", 1);
        ndx::test::ensureUi();
    }

    void SetUp() override {
        ASSERT_TRUE(plat::makeFolders(plat::dataFolder()));
        ASSERT_EQ(callReaderExport("DllRegisterServer"), plat::S_OK);
        lib_ = std::make_unique<plat::Library>(STATIONSEEK_MODULE);
        ASSERT_TRUE(lib_->loaded()) << lib_->error();
        ASSERT_TRUE(x_.Bind(*lib_));
    }
    void TearDown() override {
        // Unloading closes every player's graph.
        lib_.reset();
        EXPECT_EQ(callReaderExport("DllUnregisterServer"), plat::S_OK);
    }

    // Virtual sound outputs, each recording into its file.
    static void UseOutputs(const std::vector<std::pair<std::string, std::string>>& outputs) {
        std::vector<plat::MediaDevice> list;
        for (const auto& [name, file] : outputs) {
            plat::MediaDevice d;
            d.category = plat::DeviceCategory::AudioRenderer;
            d.friendlyName = name;
            d.virtualKind = "null";
            d.virtualOptions = {{"file", file}};
            list.push_back(d);
        }
        ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), list, false));
    }

    std::string Title(int32_t player) const {
        char t[256] = "untouched";
        return x_.GetCurTitle(player, t) ? std::string(t) : std::string("(none)");
    }
    int64_t Position(int32_t player) const {
        int64_t stop = 0, cur = 0;
        return x_.GetLocation(player, &stop, &cur) ? cur : -1;
    }

    std::unique_ptr<plat::Library> lib_;
    Exports x_;
};

} // namespace

TEST_F(StationPlayback, PlaysAStationOnAVirtualOutput) {
    IcecastOptions o;
    o.tones = {{"Tone A440", 440}};
    o.seconds = 40;    // the track's own title comes back only when it starts again
    o.burstBytes = 0;  // the reader's buffer fills as the station plays
    IcecastPeer peer(o);
    ASSERT_TRUE(peer.up()) << peer.why();
    const std::string wav = icy_test::icecast_peer::testPath("zone1.wav");
    UseOutputs({{"Zone 1", wav}});
    ASSERT_EQ(x_.AddDevice("Zone 1"), 0);
    ASSERT_TRUE(x_.PlayURL(0, peer.url().c_str()));
    // The fill rises from below 100 to 100 without going back.
    std::vector<int32_t> fill;
    ASSERT_TRUE(waitFor([&] {
        int32_t p = -1;
        EXPECT_TRUE(x_.GetBufferState(0, &p));
        if (p < 100 || !fill.empty()) fill.push_back(p);
        return !fill.empty() && p == 100;
    }));
    ASSERT_GE(fill.size(), 3u);
    EXPECT_LT(fill.front(), 50);
    EXPECT_TRUE(std::is_sorted(fill.begin(), fill.end()));
    EXPECT_GE(std::count_if(fill.begin(), fill.end(), [](int32_t p) { return p > 0 && p < 100; }), 2);

    EXPECT_TRUE(waitFor([&] { return Title(0) == "Peer Test - Tone A440"; })) << Title(0);
    const int64_t first = Position(0);
    EXPECT_GE(first, 0);
    EXPECT_TRUE(waitFor([&] { return Position(0) > first + 10'000'000; })) << Position(0);

    // Decoded 44.1 kHz stereo with the station's tone reaches the output.
    ASSERT_TRUE(waitFor([&] { return framesOf(wav) > 44100 * 2; }));
    const Wave w = readWave(wav);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 44100);
    EXPECT_EQ(toneOf(w, 4410, 44100), 440);

    // The title follows the station's.
    ASSERT_TRUE(peer.setTitle("Caf\xc3\xa9 & news ; 1"));
    EXPECT_TRUE(waitFor([&] { return Title(0) == "Peer Test - Caf\xc3\xa9 & news ; 1"; })) << Title(0);

    // Stop releases the graph with its reader, its connection and the recording.
    EXPECT_EQ(peer.listeners(), 1);
    EXPECT_TRUE(x_.Stop(0));
    int32_t p = 7;
    EXPECT_FALSE(x_.GetBufferState(0, &p));
    EXPECT_EQ(p, 0);
    EXPECT_EQ(Position(0), -1);
    EXPECT_EQ(Title(0), "(none)");
    EXPECT_TRUE(waitFor([&] { return peer.listeners() == 0; }, 30)) << peer.listeners();
    const size_t frames = framesOf(wav);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(framesOf(wav), frames);

    // Once the media layer's own threads and descriptors exist, a play stopped while it
    // buffers leaves nothing behind either.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int descriptors = plat::net::openDescriptorCount();
    const size_t threads = threadCount();
    ASSERT_TRUE(x_.PlayURL(0, peer.url().c_str()));
    EXPECT_TRUE(waitFor([&] { int32_t f = 100; return x_.GetBufferState(0, &f) && f > 0 && f < 100; }));
    EXPECT_TRUE(x_.Stop(0));
    EXPECT_EQ(plat::net::openDescriptorCount(), descriptors);
    // Idle threads of GLib's pools end 15 s after their last task.
    EXPECT_TRUE(waitFor([&] { return threadCount() <= threads; }, 45)) << threadCount() << " threads, " << threads
                                                                        << " before";
    EXPECT_TRUE(waitFor([&] { return peer.listeners() == 0; }, 30)) << peer.listeners();
}

TEST_F(StationPlayback, VolumeAndMuteReachTheOutput) {
    IcecastOptions o;
    o.tones = {{"Tone A440", 440}};
    IcecastPeer peer(o);
    ASSERT_TRUE(peer.up()) << peer.why();
    const std::string wav = icy_test::icecast_peer::testPath("zone.wav");
    UseOutputs({{"Zone", wav}});
    x_.AddDevice("Zone");
    ASSERT_TRUE(x_.PlayURL(0, peer.url().c_str()));
    EXPECT_EQ(x_.GetVolume(0), 100);
    EXPECT_EQ(x_.IsMute(0), 0);
    ASSERT_TRUE(waitFor([&] { return framesOf(wav) > 44100; }));
    const double full = rms(readWave(wav), 4410, 22050);
    ASSERT_GT(full, 1000);

    // Heard from the point the output has moved on by 0.6 s: its last 0.3 s.
    auto tail = [&] {
        const size_t mark = framesOf(wav);
        EXPECT_TRUE(waitFor([&] { return framesOf(wav) > mark + 26460; }));
        const Wave w = readWave(wav);
        return std::make_pair(w, w.frames() - 13230);
    };

    x_.SetVolume(0, 50);
    EXPECT_EQ(x_.GetVolume(0), 50);
    {
        auto [w, from] = tail();
        const double ratio = rms(w, from, 13230) / full;
        // -50 dB
        EXPECT_GT(ratio, 0.002);
        EXPECT_LT(ratio, 0.005);
        EXPECT_EQ(toneOf(w, from, 13230), 440);
    }
    x_.SetMute(0, 1);
    EXPECT_EQ(x_.IsMute(0), 1);
    EXPECT_EQ(x_.GetVolume(0), 0);
    {
        auto [w, from] = tail();
        EXPECT_EQ(rms(w, from, 13230), 0);
    }
    x_.SetMute(0, 0);
    EXPECT_EQ(x_.IsMute(0), 0);
    EXPECT_EQ(x_.GetVolume(0), 50);
    x_.SetVolume(0, 150);
    EXPECT_EQ(x_.GetVolume(0), 100);
    {
        auto [w, from] = tail();
        EXPECT_NEAR(rms(w, from, 13230) / full, 1.0, 0.1);
    }
    x_.SetVolume(0, 0);
    EXPECT_EQ(x_.GetVolume(0), 0);
    EXPECT_EQ(x_.IsMute(0), 1);
}

TEST_F(StationPlayback, TwoPlayersPlayTwoStationsOnTwoOutputs) {
    IcecastOptions a, b;
    a.tones = {{"Tone A440", 440}};
    b.tones = {{"Tone A880", 880}};
    b.name = "icecast-b";
    IcecastPeer stationA(a), stationB(b);
    ASSERT_TRUE(stationA.up()) << stationA.why();
    ASSERT_TRUE(stationB.up()) << stationB.why();
    const std::string wav1 = icy_test::icecast_peer::testPath("zone1.wav"), wav2 = icy_test::icecast_peer::testPath("zone2.wav");
    UseOutputs({{"Zone 1", wav1}, {"Zone 2", wav2}});
    x_.AddDevice("Zone 1");
    x_.AddDevice("Zone 2");
    ASSERT_TRUE(x_.PlayURL(0, stationA.url().c_str()));
    ASSERT_TRUE(x_.PlayURL(1, stationB.url().c_str()));
    ASSERT_TRUE(waitFor([&] { return framesOf(wav1) > 44100 * 2 && framesOf(wav2) > 44100 * 2; }));
    EXPECT_EQ(toneOf(readWave(wav1), 4410, 44100), 440);
    EXPECT_EQ(toneOf(readWave(wav2), 4410, 44100), 880);
    EXPECT_TRUE(waitFor([&] { return Title(0) == "Peer Test - Tone A440" && Title(1) == "Peer Test - Tone A880"; }))
        << Title(0) << " / " << Title(1);

    // Each player has its own graph: volume and stop on one leave the other as it was.
    x_.SetVolume(1, 30);
    EXPECT_EQ(x_.GetVolume(1), 30);
    EXPECT_EQ(x_.GetVolume(0), 100);
    EXPECT_TRUE(x_.Stop(0));
    EXPECT_EQ(Position(0), -1);
    const size_t frames2 = framesOf(wav2);
    EXPECT_TRUE(waitFor([&] { return framesOf(wav2) > frames2 + 22050; }));
    EXPECT_GE(Position(1), 0);
    EXPECT_EQ(x_.GetVolume(1), 30);
}

TEST_F(StationPlayback, PlayListsLeadToTheirFirstEntry) {
    FakeServer lists;
    ASSERT_TRUE(lists.ok());
    IcecastOptions o;
    o.tones = {{"Tone A440", 440}};
    IcecastPeer peer(o);
    ASSERT_TRUE(peer.up()) << peer.why();
    UseOutputs({});
    // No output of that name: the default output plays.
    x_.AddDevice("Nowhere");
    const std::string port = std::to_string(peer.port());
    for (const std::string& list : {"/pl/station-" + port + ".pls", "/pl/station-" + port + ".ASX"}) {
        SCOPED_TRACE(list);
        ASSERT_TRUE(x_.PlayURL(0, (lists.base() + list).c_str()));
        EXPECT_TRUE(waitFor([&] { return Title(0) == "Peer Test - Tone A440"; })) << Title(0);
        const int64_t at = Position(0);
        EXPECT_TRUE(waitFor([&] { return Position(0) > at + 5'000'000; }));
    }
    // Lists without an entry the reader takes leave the player without a graph.
    for (const char* list : {"/pl/missing-items.pls", "/pl/none.pls", "/pl/empty-asx.asx", "/pl/nothere.pls"}) {
        SCOPED_TRACE(list);
        EXPECT_FALSE(x_.PlayURL(0, (lists.base() + list).c_str()));
        EXPECT_EQ(Position(0), -1);
        EXPECT_EQ(Title(0), "(none)");
    }
    EXPECT_FALSE(x_.PlayURL(0, "http://127.0.0.1:1/stream.mp3"));
    EXPECT_FALSE(x_.PlayURL(1, peer.url().c_str()));
}
