// Run: bench_dvd_chapter [--benchmark_repetitions=N]
// Authors the test DVD (the suite's disc script) once, then times the DVD player window's
// chapter list: with title 1 playing in window mode, from choosing chapter 3 in the chapter
// list to the first picture of chapter 3 drawn by its video renderer (the window made as
// the application makes it, silent sound output). The baseline is GStreamer's dvdreadsrc on
// title 1, chapter 3, with the same decoders into an appsink, to its first picture. Compare
// the "ms_to_first_picture" counters (goal: the window at most 1.5 times the plain pipeline).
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

const std::string& discImage() { return dvdbench::discImage("dvdchapter"); }
void setUp() { dvdbench::setUp("dvdchapter", "bench_dvd_chapter"); }

constexpr uint32_t kChapter = 3;

void BM_ChapterListChoice(benchmark::State& state) {
    setUp();
    ketdvd::App().m_bWindowMode = true;
    double ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ketdvd::CDVDPlayer w;
        w.m_settle = [](int) {};
        w.m_chooseChapter = [](const std::vector<std::pair<int32_t, std::string>>& items, int32_t) {
            return items.size() >= kChapter ? int32_t(kChapter) : -1;
        };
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
        if (!stats) {
            state.SkipWithError("no render statistics");
            return;
        }
        // Title 1 playing, its first picture shown.
        w.Init();
        uint64_t atTitle = 0;
        bool inTitle = false;
        plat::LoopOptions o;
        o.timeoutMs = 60000;
        o.pollMs = 1;
        plat::runUntil([&] {
            if (!inTitle && w.m_ulTitle == 1 && w.m_ulChapter == 1) {
                inTitle = true;
                atTitle = stats->samplesRendered();
            }
            return inTitle && stats->samplesRendered() > atTitle;
        }, o);
        if (!inTitle) {
            state.SkipWithError("title 1 did not start");
            return;
        }
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        w.ShowChapterList();
        uint64_t atChapter = 0;
        bool inChapter = false;
        plat::runUntil([&] {
            if (!inChapter && w.m_ulChapter == kChapter) {
                inChapter = true;
                atChapter = stats->samplesRendered();
            }
            return inChapter && stats->samplesRendered() > atChapter;
        }, o);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!inChapter) state.SkipWithError("chapter 3 did not start");
        state.PauseTiming();
        w.destroy();
        state.ResumeTiming();
    }
    state.counters["ms_to_first_picture"] = benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
}

void BM_DvdReadSrcChapterFirstPicture(benchmark::State& state) {
    dvdbench::timeDvdReadSrc(state, discImage(), " title=1 chapter=" + std::to_string(kChapter));
}

} // namespace

BENCHMARK(BM_ChapterListChoice)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DvdReadSrcChapterFirstPicture)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_MAIN();
