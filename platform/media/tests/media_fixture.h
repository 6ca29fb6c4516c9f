#pragma once
// Media made once per test program with ffmpeg: an MPEG-2 transport stream with MPEG-2
// video (PID 0x100, 320x240, 25 frames/s, a key frame every kGop frames) and MPEG-1
// layer II audio (PID 0x101, 48 kHz stereo), kSeconds long.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "ndx_clockdriver.h"
#include "ndx_test.h"
#include "plat/base/testclock.h"
#include "plat/base/time.h"
#include "plat/ui/loop.h"
#include "ndx_ui.h"

namespace media_test {

constexpr int kSeconds = 8;
constexpr unsigned kGop = 12;

// What a shell command (ffprobe, mostly) writes to its standard output.
inline std::string commandOutput(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
}

// The test process's own home (removed when the process ends), else the temporary folder.
inline std::string tempFolder() {
    const char* h = std::getenv("NDX_HOME");
    if (h && *h) return h;
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

class MediaFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
    }
    static const std::string& transportStream() {
        // Made once for the run's processes (ndx::test::sharedMedia); never changed by a test.
        static const std::string path = [] {
            const std::string cmd =
                "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 "
                "-f lavfi -i sine=frequency=440:sample_rate=48000 -t " + std::to_string(kSeconds) +
                " -ac 2 -c:v mpeg2video -g " + std::to_string(kGop) + " -bf 0 -b:v 1M -c:a mp2 -b:a 128k "
                "-streamid 0:0x100 -streamid 1:0x101 -f mpegts '{out}'";
            std::string p = ndx::test::sharedMedia("media-fixture.ts", cmd);
            EXPECT_FALSE(p.empty()) << cmd;
            return p;
        }();
        return path;
    }
    std::string tmpPath(const std::string& name) const {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return tempFolder() + "/" + info->name() + "-" + std::to_string(::getpid()) + "-" + name;
    }
    // Selects the suite's test clock in this process (before a graph runs on it); the
    // fixture's TearDown forgets it again.
    void useTestClock() {
        if (!plat::testClockActive()) {
            ASSERT_TRUE(plat::startTestClock(tmpPath("clock"), 1'700'000'000'000));
        }
        clockSelected_ = true;
    }
    void TearDown() override {
        if (clockSelected_) ::unsetenv("NDX_TEST_CLOCK");
    }
    // Moves the test clock on faster than real time until done() holds (90 s of real time
    // at most), and whether it did. Sources paced by that clock (the virtual card) deliver
    // as fast as their consumers take: a busy machine only slows the writing, and what is
    // written is stream time, never wall time.
    static bool driveClockUntil(const std::function<bool()>& done) {
        ndx::test::ClockDriver clock(40);
        const int64_t limit = plat::monotonicMilliseconds() + 90000;
        for (;;) {
            if (done()) return true;
            if (plat::monotonicMilliseconds() >= limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    static off_t fileSize(const std::string& path) {
        struct stat st{};
        return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
    }

private:
    bool clockSelected_ = false;
};

} // namespace media_test
