// Run: bench_dvd_start [--benchmark_repetitions=N]
// Authors the test DVD (the suite's disc script) once, then times the DVD player window's
// start: from Start (the window's Init) to the first picture of title 1 drawn by its video
// renderer, with the window made as the application makes it (graph built by hand, silent
// sound output). The baseline is GStreamer's dvdreadsrc on title 1 with the same decoders
// into an appsink, to its first picture. Compare the "ms_to_first_picture" counters (goal:
// the window at most 1.5 times the plain pipeline).
#include "KetDVDPlayerApp.h"
#include "dvd_bench.h"
#include "PlayerWindows.h"
#include "plat/base/file.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/ui/loop.h"

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const std::string& discImage() { return dvdbench::discImage("dvdstart"); }
void setUp() { dvdbench::setUp("dvdstart", "bench_dvd_start"); }

void BM_WindowStart(benchmark::State& state) {
    setUp();
    double ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ketdvd::CDVDPlayer w;
        w.m_settle = [](int) {};
        plat::CreateParams cp;
        cp.className = "KetDVDClass";
        cp.title = "Ket DVD";
        cp.style = plat::WS_POPUP;
        cp.rect = plat::Rect{0, 0, 720, 480};
        if (!w.create(cp) || !w.m_pVideo) {
            state.SkipWithError("no window");
            return;
        }
        auto* stats = dynamic_cast<plat::RenderStats*>(w.m_pVideo.get());
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        w.Init();
        uint64_t atTitle = 0;
        bool inTitle = false;
        plat::LoopOptions o;
        o.timeoutMs = 60000;
        o.pollMs = 1;
        plat::runUntil([&] {
            if (!inTitle && w.m_ulTitle == 1) {
                inTitle = true;
                atTitle = stats ? stats->samplesRendered() : 0;
            }
            return inTitle && stats && stats->samplesRendered() > atTitle;
        }, o);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!inTitle) state.SkipWithError("title 1 did not start");
        state.PauseTiming();
        w.destroy();
        state.ResumeTiming();
    }
    state.counters["ms_to_first_picture"] = benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
}

void BM_DvdReadSrcFirstPicture(benchmark::State& state) {
    dvdbench::timeDvdReadSrc(state, discImage(), " title=1");
}

} // namespace

BENCHMARK(BM_WindowStart)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DvdReadSrcFirstPicture)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_MAIN();
