// Run: bench_file_start [--benchmark_repetitions=N]
// Makes a 1080p H.264 Matroska file once (ffmpeg), then times the file player window's
// PlayFile with its start to the first frame its video renderer presents, and measures the
// process CPU time over 20 s of its playback; the baselines are GStreamer's playbin on the
// same file (to its first frame in an appsink; 20 s of playback into synchronised sinks).
// Compare "ms_to_first_frame" (goal: the player at most 1.5 x playbin) and "cpu_s_20s"
// (goal: at most 1.3 x playbin).
#include "FilePlayer.h"
#include "plat/media/filters.h"
#include "plat/ui/loop.h"
#include "player_bench.h"

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <sys/resource.h>

#include <chrono>
#include <string>

namespace {

using namespace ndx::bench;

const std::string& movie() {
    static const std::string path =
        MakeClip("file-start", "mkv",
                 "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=26 -f lavfi -i sine=frequency=440:duration=26 "
                 "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2");
    return path;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void setUp() {
    SetUpPlayerHome("bench_file_start", "KetFilePlayer");
    ketdvd::App().m_bWindowMode = true;
    movie();
}

std::unique_ptr<ketdvd::CFilePlayer> openWindow() { return OpenFilePlayer(1920, 1080); }

uint64_t presented(const ketdvd::CFilePlayer& w) {
    auto stats = plat::queryInterface<plat::RenderStats>(w.m_pFileVideoFilter);
    return stats ? stats->samplesRendered() : 0;
}

void BM_FilePlayerFirstFrame(benchmark::State& state) {
    setUp();
    double ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = openWindow();
        if (!w) {
            state.SkipWithError("no window");
            return;
        }
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        w->PlayFile(movie(), 0);
        WaitFor([&] { return presented(*w) > 0; }, 60000);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (presented(*w) == 0) state.SkipWithError("no frame");
        state.PauseTiming();
        w->RemoveFilters(false);
        w->destroy();
        state.ResumeTiming();
    }
    state.counters["ms_to_first_frame"] = benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
}

void BM_FilePlayerCpu20s(benchmark::State& state) {
    setUp();
    double cpu = 0;
    for (auto _ : state) {
        auto w = openWindow();
        if (!w) {
            state.SkipWithError("no window");
            return;
        }
        w->PlayFile(movie(), 0);
        const double c0 = cpuSeconds();
        WaitFor([] { return false; }, 20000, 20);
        cpu += cpuSeconds() - c0;
        state.counters["frames"] = double(presented(*w));
        w->RemoveFilters(false);
        w->destroy();
    }
    state.counters["cpu_s_20s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void BM_PlaybinFirstFrame(benchmark::State& state) {
    setUp();
    double ms = 0;
    for (auto _ : state) {
        GstElement* sink = nullptr;
        GstElement* pipe = MakePlaybin(movie(), "videoconvert ! video/x-raw,format=BGRx ! appsink name=sink sync=true", &sink);
        const auto t0 = std::chrono::steady_clock::now();
        gst_element_set_state(pipe, GST_STATE_PLAYING);
        if (GstSample* s = sink ? gst_app_sink_pull_sample(GST_APP_SINK(sink)) : nullptr) gst_sample_unref(s);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        gst_element_set_state(pipe, GST_STATE_NULL);
        if (sink) gst_object_unref(sink);
        gst_object_unref(pipe);
    }
    state.counters["ms_to_first_frame"] = benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
}

void BM_PlaybinCpu20s(benchmark::State& state) {
    setUp();
    double cpu = 0;
    for (auto _ : state) {
        GstElement* pipe = MakePlaybin(movie(), "videoconvert ! video/x-raw,format=BGRx ! fakesink sync=true");
        gst_element_set_state(pipe, GST_STATE_PLAYING);
        const double c0 = cpuSeconds();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) g_usleep(20000);
        cpu += cpuSeconds() - c0;
        gst_element_set_state(pipe, GST_STATE_NULL);
        gst_object_unref(pipe);
    }
    state.counters["cpu_s_20s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_FilePlayerFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_PlaybinFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_FilePlayerCpu20s)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PlaybinCpu20s)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
