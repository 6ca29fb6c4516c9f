// Timeshift on the virtual DVB-T tuner: pause and resume, skips inside the buffer, the way
// back to the live edge, positions while the ring turns over, the rate, and a recording
// made while the picture is paused. The suite's clock is simulated: the tuner delivers
// and the buffer stamps by it, so ten seconds of buffer take a moment.
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "PlaybackGraph.h"
#include "plat/base/testclock.h"
#include "plat/media/renderers.h"
#include "record_fixture.h"

namespace {

using namespace rectest;
constexpr int64_t kSecond = 10'000'000;

// Moves the simulated clock on by `speed` times real time while it runs.
class ClockPump {
public:
    ClockPump() {
        thread_ = std::thread([this] {
            while (!stop_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                plat::advanceTestClock(10 * speed_.load());
            }
        });
    }
    ~ClockPump() {
        stop_ = true;
        thread_.join();
    }
    std::atomic<int> speed_{1};

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class TimeshiftDvb : public ::testing::Test, public DvbControl {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(plat::startTestClock(TempDir() + "/clock", 1'700'000'000'000));
    }
    void SetUp() override {
        pump = std::make_unique<ClockPump>();
        plat::StreamBufferConfig cfg;
        cfg.fileSeconds = 2;
        cfg.minFiles = 4;
        cfg.maxFiles = 6;
        // The ring test keeps three one-second files, so it turns over within seconds.
        if (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).find("Ring") !=
            std::string::npos) {
            cfg.fileSeconds = 1;
            cfg.minFiles = 2;
            cfg.maxFiles = 3;
        }
        ASSERT_NO_FATAL_FAILURE(Build(true, &cfg));
        ASSERT_TRUE(WaitPosition());
    }
    void TearDown() override {
        Stop();
        pump.reset();
    }
    struct Pos {
        int64_t earliest = 0, latest = 0, current = 0, stop = 0;
    };
    Pos Position() {
        Pos p;
        EXPECT_EQ(Z().GetTimeshiftPosition(&p.earliest, &p.latest, &p.current, &p.stop), plat::S_OK);
        return p;
    }
    // Waits until the buffer holds data and the source reads it.
    bool WaitPosition() {
        plat::LoopOptions o;
        o.timeoutMs = 15000;
        o.pollMs = 20;
        return plat::runUntil([&] {
                   int64_t e = 0, l = 0, c = 0, s = 0;
                   return Z().GetTimeshiftPosition(&e, &l, &c, &s) == plat::S_OK && l > kSecond / 2;
               }, o) == plat::LoopResult::Done;
    }
    // Lets `seconds` of simulated time pass quickly.
    void Pass(int seconds) {
        pump->speed_ = 5;
        Serve(seconds * 1000 / 5);
        pump->speed_ = 1;
    }
    std::unique_ptr<ClockPump> pump;
};

TEST_F(TimeshiftDvb, PauseResumeSkipsAndLiveEdge) {
    int32_t state = 0;
    Z().State(&state);
    EXPECT_EQ(state, 2);
    // The picture comes through the buffer, on past the tuner's multiplex loop.
    EXPECT_TRUE(PictureRuns(25));

    // Pause: event 12; ten seconds later resume (13) goes on from the paused place.
    ASSERT_EQ(Z().Pause(), plat::S_OK);
    ASSERT_TRUE(WaitEvent(12));
    Z().State(&state);
    EXPECT_EQ(state, 5);
    Serve(300);
    const Pos paused = Position();
    Pass(10);
    const Pos later = Position();
    EXPECT_GE(later.latest - paused.current, 7 * kSecond);
    EXPECT_LT(later.current - paused.current, kSecond) << "the paused picture moved on";
    ASSERT_EQ(Z().Pause(), plat::S_OK);
    ASSERT_TRUE(WaitEvent(13));
    Serve(300);
    const Pos resumed = Position();
    // The buffer's positions are arrival times of its data, which come in bursts of up
    // to a few seconds on a loaded machine.
    EXPECT_GE(resumed.current, paused.current);
    EXPECT_LT(resumed.current - paused.current, 3 * kSecond);
    EXPECT_GT(resumed.latest - resumed.current, 5 * kSecond) << "resume jumped to the live edge";
    Z().State(&state);
    EXPECT_EQ(state, 2);
    EXPECT_TRUE(PictureRuns()) << "no pictures after the resume";

    // Backward(30) with less than 30 s held lands on the earliest position.
    ASSERT_EQ(Z().Backward(30), plat::S_OK);
    Pos back = Position();
    EXPECT_LT(back.current - back.earliest, kSecond);
    // Forward(30) with less than 30 s to the live edge lands on the latest.
    ASSERT_EQ(Z().Forward(30), plat::S_OK);
    Pos fwd = Position();
    EXPECT_LT(fwd.latest - fwd.current, kSecond);
    // A small step back and forth moves by the step.
    ASSERT_EQ(Z().Backward(3), plat::S_OK);
    Pos three = Position();
    EXPECT_LT(three.current, fwd.current);
    EXPECT_LE(fwd.current - three.current, 4 * kSecond);

    // Back to the live edge: 14.
    ASSERT_EQ(Z().Pause(), plat::S_OK);
    ASSERT_TRUE(WaitEvent(12));
    Pass(2);
    ASSERT_EQ(Z().LiveTV(), plat::S_OK);
    ASSERT_TRUE(WaitEvent(14));
    EXPECT_FALSE(Ctl().m_bPaused);
    Pos live = Position();
    EXPECT_LT(live.latest - live.current, kSecond);
}

// A skip restarts the picture at once: the first picture shown after it is a whole one of
// the service's colour bars, due within two frame intervals of the restart on the suite's
// clock (a start inside a group of pictures would show nothing, or a broken picture, until
// the next group). Skips back, forward, and back to the live edge.
TEST_F(TimeshiftDvb, SkipsShowThePictureWithinTwoFrames) {
    auto* renderer = dynamic_cast<plat::VideoRendererFilter*>(Ctl().m_pVideoFilter.get());
    ASSERT_TRUE(renderer);
    ASSERT_TRUE(PictureRuns(25));
    Pass(6);
    constexpr plat::RefTime kFrame = 400000;  // 25 pictures a second
    // The colour bars: white on the left, blue on the right (B, G, R bytes).
    auto bars = [](const uint8_t* px, int32_t w, int32_t h) {
        auto near = [&](int x, int y, int r, int g, int b, int tol) {
            const uint8_t* p = px + (size_t(y) * size_t(w) + size_t(x)) * 4;
            return std::abs(p[2] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[0] - b) <= tol;
        };
        return near(w * 6 / 100, h * 3 / 10, 255, 255, 255, 24) && near(w * 94 / 100, h * 3 / 10, 0, 0, 255, 40);
    };
    const struct {
        const char* what;
        std::function<void()> skip;
    } rows[] = {
        {"back three seconds", [&] { Z().Backward(3); }},
        {"back one second", [&] { Z().Backward(1); }},
        {"forward two seconds", [&] { Z().Forward(2); }},
        {"back four seconds", [&] { Z().Backward(4); }},
        {"to the live edge", [&] { Z().LiveTV(); }},
    };
    for (const auto& r : rows) {
        // The first picture after the skip: whether it showed the bars, and its time.
        struct Seen {
            std::atomic<bool> armed{false}, got{false}, bars{false};
            std::atomic<plat::RefTime> at{-1};
        };
        // Held by the watcher too: a picture being looked at may outlast the watch.
        auto seen = std::make_shared<Seen>();
        renderer->watchPictures([seen, bars](plat::RefTime at, const uint8_t* px, int32_t w, int32_t h) {
            if (!seen->armed || seen->got || w <= 0 || h <= 0) return;
            seen->bars = bars(px, w, h);
            seen->at = at;
            seen->got = true;
        });
        r.skip();
        seen->armed = true;
        plat::LoopOptions o;
        o.timeoutMs = 20000;
        o.pollMs = 10;
        plat::runUntil([&] { return seen->got.load(); }, o);
        renderer->watchPictures(nullptr);
        ASSERT_TRUE(seen->got) << r.what << ": no picture";
        EXPECT_TRUE(seen->bars) << r.what;
        EXPECT_LE(seen->at.load(), 2 * kFrame) << r.what;
        Pass(1);
    }
}

TEST_F(TimeshiftDvb, PositionsStayInsideTheRangeWhileTheRingTurnsOver) {
    pump->speed_ = 5;
    int64_t firstEarliest = -1, lastEarliest = -1;
    for (int i = 0; i < 200; ++i) {
        Pos p = Position();
        EXPECT_LE(p.earliest, p.current);
        EXPECT_LE(p.current, p.latest);
        if (firstEarliest < 0) firstEarliest = p.earliest;
        lastEarliest = p.earliest;
        if (i % 50 == 25) Z().Backward(60);
        Serve(20);
    }
    pump->speed_ = 1;
    EXPECT_GT(lastEarliest, firstEarliest) << "the ring never turned over";
}

TEST_F(TimeshiftDvb, ForwardSpeedRates) {
    const std::pair<int32_t, double> rates[] = {{1, 0.5}, {2, 0.25}, {3, 0.125}, {7, 1.0}, {0, 1.0}};
    for (const auto& [speed, want] : rates) {
        ASSERT_EQ(Z().SetForwardSpeed(speed), plat::S_OK);
        double rate = 0;
        ASSERT_EQ(Ctl().m_pStreamSeeking->getRate(&rate), plat::S_OK);
        EXPECT_EQ(rate, want) << speed;
    }
}

TEST_F(TimeshiftDvb, RecordingWhilePaused) {
    ASSERT_EQ(Z().Pause(), plat::S_OK);
    ASSERT_TRUE(WaitEvent(12));
    const std::string file = TempDir() + "/paused.tp";
    ASSERT_EQ(Z().RecordFile(file), plat::S_OK);
    ASSERT_TRUE(WaitEvent(7));
    Pass(3);
    plat::LoopOptions o;
    o.timeoutMs = 10000;
    o.pollMs = 20;
    plat::runUntil([&] { std::error_code ec;
        return std::filesystem::file_size(file, ec) > 1000 * 188; }, o);
    ASSERT_EQ(Z().Stop(), plat::S_OK);
    ASSERT_TRUE(WaitEvent(10));
    EXPECT_TRUE(Ctl().m_bPaused) << "the recording's end resumed the picture";
    int32_t state = 0;
    Z().State(&state);
    EXPECT_EQ(state, 5);
    TsCheck ts = CheckTs(file);
    EXPECT_GT(ts.packets, 1000u);
    EXPECT_EQ(ts.continuityErrors, 0u);
    EXPECT_GT(ts.pids[0x121], 0u);
    EXPECT_GT(ts.pids[0x131], 0u);
    // The buffer went on filling while the picture stayed paused.
    Pos p = Position();
    EXPECT_GT(p.latest - p.current, 2 * kSecond);
}

// A recording of the buffered stream plays in the player through the buffer's own source.
TEST_F(TimeshiftDvb, RecordingOfTheBufferPlaysThroughTheBuffersSource) {
    const std::string file = TempDir() + "/buffer.dvr-ms";
    ASSERT_EQ(Z().RecordFile(file), plat::S_OK);
    ASSERT_TRUE(WaitEvent(7));
    plat::LoopOptions o;
    o.timeoutMs = 10000;
    o.pollMs = 20;
    // A few seconds of the multiplex: whole groups of pictures.
    Pass(4);
    plat::runUntil([&] { std::error_code ec;
        return std::filesystem::file_size(file, ec) > (3u << 20); }, o);
    ASSERT_EQ(Z().Stop(), plat::S_OK);
    ASSERT_TRUE(WaitEvent(10));

    ASSERT_EQ(Z().PlayFile(file, 0, 0, nullptr), plat::S_OK);
    ASSERT_TRUE(WaitEvent(3));
    CPlaybackGraph& player = Ctl().Playback();
    ASSERT_TRUE(player.m_pSourceFilter);
    EXPECT_EQ(player.m_pSourceFilter->classId(), plat::CLSID_StreamBufferSource);
    auto stats = plat::queryInterface<plat::RenderStats>(player.m_pVideoRenderer);
    ASSERT_TRUE(stats);
    o.timeoutMs = 15000;
    EXPECT_EQ(plat::runUntil([&] { return stats->samplesRendered() >= 10; }, o), plat::LoopResult::Done)
        << "no pictures from the recording";
    ASSERT_EQ(Z().Stop(), plat::S_OK);
    ASSERT_TRUE(WaitEvent(6));
    EXPECT_FALSE(Ctl().m_bPlayerMode);
}

} // namespace

// Without a stream buffer the skips and positions do nothing.
namespace {
class NoTimeshift : public ::testing::Test, public DvbControl {
protected:
    void TearDown() override { Stop(); }
    ClockPump pump;
};

TEST_F(NoTimeshift, SkipsDoNothingAndPositionsFail) {
    ASSERT_NO_FATAL_FAILURE(Build(false));
    int64_t e = 1, l = 2, c = 3, s = 4;
    EXPECT_EQ(Z().GetTimeshiftPosition(&e, &l, &c, &s), plat::E_FAIL);
    EXPECT_EQ(e, 1);
    EXPECT_EQ(Z().SetTimeshiftPosition(0), plat::E_FAIL);
    EXPECT_EQ(Z().Forward(5), plat::S_OK);
    EXPECT_EQ(Z().Backward(5), plat::S_OK);
    EXPECT_EQ(Z().Pause(), plat::S_OK);
    EXPECT_EQ(Z().LiveTV(), plat::S_OK);
    Serve(200);
    for (auto& [m, w] : host.got) EXPECT_TRUE(w != 12 && w != 13 && w != 14) << w;
    EXPECT_FALSE(Ctl().m_bPaused);
    int32_t type = -1;
    Z().RecordingCodecType(&type);
    EXPECT_EQ(type, 3);
}
} // namespace
