#pragma once
// Shared set-up of the music player tests: a host window that records the notifications,
// virtual sound outputs that record what they play, tone files and CD images made at test
// time (each file or track its own tone), and the suite's test clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ndx_clockdriver.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/base/time.h"
#include "plat/media/devices.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "ndx_ui.h"

namespace musictest {

constexpr plat::MessageId kHostMsg = 0x8123;

struct Note {
    plat::WParam code;
    plat::LParam value;
    bool operator==(const Note&) const = default;
};

// A window of the test's thread that keeps every host message it receives.
class HostWindow : public plat::Window {
public:
    HostWindow() {
        plat::CreateParams p;
        p.className = "MusicHost";
        EXPECT_TRUE(create(p));
        onMessage(kHostMsg, [this](plat::WParam w, plat::LParam l) {
            notes.push_back({w, l});
            return plat::LResult(0);
        });
    }
    // Serves messages until done() holds (false after the limit).
    bool pumpUntil(const std::function<bool()>& done, int limitMs = 60000) {
        plat::LoopOptions o;
        o.timeoutMs = limitMs;
        o.pollMs = 5;
        plat::runUntil(done, o);
        return done();
    }
    // Serves messages for ms of real time (for what nothing announces).
    static void pumpFor(int ms) {
        plat::LoopOptions o;
        o.timeoutMs = ms;
        plat::runUntil([] { return false; }, o);
    }
    // Serves what is already queued.
    void pump() {
        plat::Message m;
        while (plat::peekMessage(m, plat::kNoWindow, 0, 0, true)) {
            plat::translateMessage(m);
            plat::dispatchMessage(m);
        }
    }
    size_t count(const Note& n) const { return size_t(std::count(notes.begin(), notes.end(), n)); }
    std::vector<Note> notes;
};

struct Wave {
    uint16_t channels = 0;
    uint32_t rate = 0;
    std::vector<int16_t> samples;  // interleaved
    size_t frames() const { return channels ? samples.size() / channels : 0; }
};

inline Wave readWave(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
    Wave w;
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0) return w;
    uint32_t bytes = 0;
    std::memcpy(&w.channels, &b[22], 2);
    std::memcpy(&w.rate, &b[24], 4);
    std::memcpy(&bytes, &b[40], 4);
    bytes = std::min<uint32_t>(bytes, uint32_t(b.size() - 44));
    w.samples.resize(bytes / 2);
    std::memcpy(w.samples.data(), &b[44], w.samples.size() * 2);
    return w;
}

// Strength of a frequency in the first channel of frames [from, from + count).
inline double strength(const Wave& w, size_t from, size_t count, double frequency) {
    const double k = 2 * std::cos(2 * M_PI * frequency / w.rate);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < from + count && (i + 1) * w.channels <= w.samples.size(); ++i) {
        const double s = w.samples[i * w.channels] + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The frequency among the candidates that is strongest over the frames.
inline double dominant(const Wave& w, size_t from, size_t count, std::initializer_list<double> candidates) {
    double best = 0, bestStrength = -1;
    for (double f : candidates) {
        const double s = strength(w, from, count, f);
        if (s > bestStrength) bestStrength = s, best = f;
    }
    return best;
}

class MusicFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
    }
    void SetUp() override {
        dir = plat::joinPath(ndx::test::home(), ::testing::UnitTest::GetInstance()->current_test_info()->name());
        plat::removeTree(dir);
        ASSERT_TRUE(plat::makeFolders(dir));
        ASSERT_TRUE(plat::makeFolders(plat::dataFolder()));
        ASSERT_TRUE(plat::startTestClock(plat::joinPath(dir, "clock"), 1'700'000'000'000));
    }
    void TearDown() override { ::unsetenv("NDX_TEST_CLOCK"); }

    // A mono 16-bit WAVE file of a tone, made with ffmpeg once per run (the same tone serves
    // many of the suite's processes) and linked into this test's folder; a test only plays it.
    std::string toneFile(const std::string& name, int frequency, double seconds, int rate = 22050) {
        const std::string path = plat::joinPath(dir, name);
        char cmd[512];
        std::snprintf(cmd, sizeof cmd,
                      "ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=%d:sample_rate=%d -t %.3f "
                      "-ac 1 -c:a pcm_s16le -f wav '{out}'",
                      frequency, rate, seconds);
        const std::string shared = ndx::test::sharedMedia(name, cmd);
        EXPECT_FALSE(shared.empty()) << cmd;
        EXPECT_TRUE(!shared.empty() && plat::renameFile(shared, path)) << path;
        return path;
    }
    // Virtual outputs (name → recording) in the device file; the first one marked default
    // when asked.
    void offerOutputs(const std::vector<std::pair<std::string, std::string>>& outputs, const std::string& defaultFile = {},
                      const std::string& extra = {}) {
        std::string xml = "<Devices system=\"0\">\n";
        for (const auto& [name, file] : outputs)
            xml += "  <Device category=\"audio\" name=\"" + name + "\" virtual=\"null\" file=\"" + file + "\" />\n";
        if (!defaultFile.empty())
            xml += "  <Device category=\"audio\" name=\"Main\" virtual=\"null\" file=\"" + defaultFile + "\" default=\"1\" />\n";
        xml += extra;
        xml += "</Devices>\n";
        ASSERT_TRUE(plat::writeFileAtomic(plat::deviceListPath(), xml));
    }
    std::string dir;
};

} // namespace musictest
