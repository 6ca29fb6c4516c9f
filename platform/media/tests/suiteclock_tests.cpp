// Graphs and the suite's test clock: a graph run while a test clock is active takes its time
// from that clock, so a renderer paced by the graph's clock never holds back a recording of
// the virtual tuner, whose stream follows the test clock; without one the graph keeps the
// pipeline's own clock.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "media_fixture.h"
#include "ndx_probe.h"
#include "plat/base/testclock.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/media/tuner.h"

using namespace plat;
using media_test::MediaFixture;

namespace {

constexpr int64_t kStartMs = 1'700'000'000'000;

Ref<Filter> byName(FilterGraph& g, const char* name, const Guid& category = CLSID_LegacyAmFilterCategory) {
    Ref<Filter> f;
    EXPECT_EQ(createFilterByName(name, &f, category), S_OK) << name;
    if (f) {
        EXPECT_TRUE(succeeded(g.addFilter(f, name))) << name;
    }
    return f;
}

Ref<Pin> firstPin(const Ref<Filter>& f, PinDirection dir) {
    for (const Ref<Pin>& p : f->pins())
        if (p->direction() == dir) return p;
    return nullptr;
}

// The pipeline's clock, owned by the caller (null: none).
GstClock* clockOf(FilterGraph& g) { return gst_pipeline_get_clock(GST_PIPELINE(g.pipeline())); }

class SuiteClock : public MediaFixture {
protected:
    void TearDown() override { ::unsetenv("NDX_TEST_CLOCK"); }
};

TEST_F(SuiteClock, GraphTimeFollowsTheTestClockWhileOneIsActive) {
    GstClock* system = gst_system_clock_obtain();
    {
        // No test clock: the pipeline chooses its clock as ever (here the system clock).
        ::unsetenv("NDX_TEST_CLOCK");
        auto g = FilterGraph::create();
        GstClock* c = clockOf(*g);
        EXPECT_EQ(c, system);
        if (c) gst_object_unref(c);
        EXPECT_EQ(g->setSyncSource(true), S_OK);
        c = clockOf(*g);
        EXPECT_EQ(c, system);
        if (c) gst_object_unref(c);
    }

    ASSERT_TRUE(startTestClock(tmpPath("clock"), kStartMs));
    auto g = FilterGraph::create();
    RefTime t0 = 0, t = 0;
    ASSERT_EQ(g->getTime(&t0), S_OK);
    // Real time alone does not move it; an hour of simulated time is an hour of graph time.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(g->getTime(&t), S_OK);
    EXPECT_EQ(t, t0);
    advanceTestClock(3'600'000);
    ASSERT_EQ(g->getTime(&t), S_OK);
    EXPECT_EQ(t - t0, 3'600 * kUnitsPerSecond);

    // Syncing off leaves no clock; on again, the test clock is kept rather than one an
    // element offers.
    ASSERT_EQ(g->setSyncSource(false), S_OK);
    EXPECT_EQ(g->getTime(&t), E_FAIL);
    ASSERT_EQ(g->setSyncSource(true), S_OK);
    ASSERT_EQ(g->getTime(&t0), S_OK);
    advanceTestClock(1'500);
    ASSERT_EQ(g->getTime(&t), S_OK);
    EXPECT_EQ(t - t0, 15'000'000);

    // Set back (the next test starting its clock), the graph's time stands still rather
    // than going back, then goes on at the test clock's pace.
    ASSERT_TRUE(startTestClock(tmpPath("clock"), kStartMs));
    ASSERT_EQ(g->getTime(&t0), S_OK);
    EXPECT_GE(t0, t);
    advanceTestClock(2'000);
    ASSERT_EQ(g->getTime(&t), S_OK);
    EXPECT_EQ(t - t0, 2 * kUnitsPerSecond);

    // A graph made before the test clock was selected takes it when it runs.
    ::unsetenv("NDX_TEST_CLOCK");
    auto early = FilterGraph::create();
    ASSERT_TRUE(startTestClock(tmpPath("clock"), kStartMs));
    ASSERT_TRUE(succeeded(early->pause()));
    ASSERT_EQ(early->getTime(&t0), S_OK);
    advanceTestClock(10'000);
    ASSERT_EQ(early->getTime(&t), S_OK);
    EXPECT_EQ(t - t0, 10 * kUnitsPerSecond);
    EXPECT_EQ(early->stop(), S_OK);
    gst_object_unref(system);
}

// The recording shape of the TV control: tuner → tee → demultiplexer → decoder → audio
// renderer (paced by the graph's clock), and tee → file writer. The test clock runs forty
// times faster than real time; the file must hold every simulated second. On a clock of its
// own the renderer would hold the tee back to real time and the file would come out short.
TEST_F(SuiteClock, RecordingOfTestClockSecondsHoldsThoseSeconds) {
    constexpr int64_t kSeconds = 120;
    ASSERT_TRUE(startTestClock(tmpPath("clock"), kStartMs));
    auto graph = FilterGraph::create();
    FilterGraph& g = *graph;
    Ref<Filter> tuner = createVirtualTuner(std::string(NDX_TEST_DATA) + "/dvb-t-virtual.conf", 0);
    ASSERT_TRUE(tuner);
    ASSERT_EQ(g.addFilter(tuner, "Tuner"), S_OK);
    TuneRequest req;
    req.frequencyKHz = 474000;
    ASSERT_EQ(queryInterface<DigitalTuner>(tuner)->tune(req), S_OK);
    Ref<Filter> tee = byName(g, "Infinite Pin Tee Filter");
    Ref<Filter> demux = byName(g, "MPEG-2 Demultiplexer");
    Ref<Filter> adec = byName(g, "MPEG Audio Decoder");
    Ref<Filter> audio = byName(g, "Null Audio Renderer", CLSID_AudioRendererCategory);
    Ref<Filter> writer = byName(g, "File writer");
    ASSERT_TRUE(tee && demux && adec && audio && writer);
    const std::string file = tmpPath("rec.ts");
    ASSERT_EQ(queryInterface<FileSinkFilter>(writer)->setFileName(file, nullptr), S_OK);
    Ref<Pin> apin;
    auto dmx = queryInterface<Mpeg2Demultiplexer>(demux);
    ASSERT_EQ(dmx->createOutputPin(MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload), "Audio", &apin), S_OK);
    ASSERT_EQ(dmx->mapStream("Audio", 0x122), S_OK);
    ASSERT_EQ(g.connectDirect(tuner->findPin("MPEG2 Transport").get(), tee->findPin("Input").get()), S_OK);
    ASSERT_EQ(g.connectDirect(tee->findPin("Output1").get(), demux->findPin("MPEG-2 Stream").get()), S_OK);
    ASSERT_EQ(g.connectDirect(apin.get(), firstPin(adec, PinDirection::Input).get()), S_OK);
    ASSERT_EQ(g.connectDirect(firstPin(adec, PinDirection::Output).get(), firstPin(audio, PinDirection::Input).get()), S_OK);
    ASSERT_EQ(g.connectDirect(tee->findPin("Output2").get(), firstPin(writer, PinDirection::Input).get()), S_OK);
    auto* stats = dynamic_cast<RenderStats*>(audio.get());
    ASSERT_TRUE(stats);

    ASSERT_TRUE(succeeded(g.run()));
    // The clock races on only once the graph runs: the stream flows from the tuner's lock,
    // but the renderer's time starts when the graph has started, and on a busy machine a
    // clock racing on meanwhile would put the renderer, and with it the tuner it holds back,
    // seconds behind the clock for good. Until then the clock follows real time.
    auto sink = queryInterface<FileSinkFilter>(writer);
    ASSERT_TRUE(sink);
    const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto running = [&] {
        GstState state = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
        gst_element_get_state(g.pipeline(), &state, &pending, 0);
        return state == GST_STATE_PLAYING && pending == GST_STATE_VOID_PENDING;
    };
    while ((sink->writtenUntil() < 0 || !running()) && std::chrono::steady_clock::now() < started) {
        advanceTestClock(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(sink->writtenUntil(), 0);
    ASSERT_TRUE(running());
    const int64_t end = sink->writtenUntil() + kSeconds * 1000;
    {
        ndx::test::ClockDriver clock(40);
        clock.runTo(end);
        clock.waitFor(end);
        // The renderer catches up with the graph's clock, never running ahead of it; the wait
        // is a bail-out, not a limit the test measures (on a clock of its own the renderer
        // stays at the real time passed, seconds behind).
        const RefTime base = RefTime(gst_element_get_base_time(g.pipeline()) / 100);
        RefTime now = 0;
        ASSERT_EQ(g.getTime(&now), S_OK);
        const auto bail = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (stats->lastSampleTime() < now - base - kUnitsPerSecond && std::chrono::steady_clock::now() < bail)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(stats->lastSampleTime(), now - base - kUnitsPerSecond);
        EXPECT_LE(stats->lastSampleTime(), now - base + kUnitsPerSecond / 10);
        // Stopping drops what the writer's branch still holds, as a recording's stop does: the
        // writer is given the time to catch up with the clock first, as the TV control gives it.
        // (The tuner's last sample ending after the clock's end is not due: one sample's
        // span, at most a fifth of a second, may still be owed.)
        constexpr int64_t kSampleSpanMs = 200;
        while (sink->writtenUntil() < end - kSampleSpanMs && std::chrono::steady_clock::now() < bail)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(sink->writtenUntil(), end - kSampleSpanMs);
    }
    ASSERT_EQ(g.stop(), S_OK);
    graph = nullptr;

    const ndx::test::MediaProbe probe(file, "-count_packets");
    EXPECT_NEAR(probe.duration(), double(kSeconds), 1.5) << probe["format.duration"];
    const std::string frames = probe.stream("video", "nb_read_packets");
    EXPECT_NEAR(std::atoi(frames.c_str()), 25 * kSeconds, 40) << frames;
    std::remove(file.c_str());
}

} // namespace
