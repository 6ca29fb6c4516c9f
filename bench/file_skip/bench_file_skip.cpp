// Run: bench_file_skip [--benchmark_repetitions=N]
// Makes a 720p H.264 Matroska file of 80 s once (ffmpeg, a key frame every 2 s), plays it in
// the file player window and skips forward by 10 s six times (command 328, what Ctrl+Shift+F
// posts), timing each skip to the first frame the video renderer presents at the new place;
// the baseline is GStreamer's playbin on the same file, seeking by the same step (flushing,
// accurate, as the player's graph seeks) to the first frame its appsink receives.
// "median_ms_to_new_frame" is the median over the skips (goal: the player at most 1.5 x
// playbin).
#include "Bars.h"
#include "FilePlayer.h"
#include "plat/media/filters.h"
#include "plat/ui/messages.h"
#include "player_bench.h"

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace ndx::bench;

constexpr int kSkips = 6;
constexpr int kStepSeconds = 10;
constexpr int64_t kUnits = 10000000;  // reference-time units a second

const std::string& movie() {
    static const std::string path =
        MakeClip("file-skip", "mkv",
                 "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=80 -f lavfi -i sine=frequency=440:duration=80 "
                 "-c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p -c:a aac -ac 2");
    return path;
}

void setUp() {
    SetUpPlayerHome("bench_file_skip", "KetFilePlayer");
    ketdvd::App().m_bWindowMode = true;
    movie();
}

void BM_FilePlayerSkip(benchmark::State& state) {
    setUp();
    std::vector<double> all, inCall;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = OpenFilePlayer(1280, 720);
        if (!w) {
            state.SkipWithError("no window");
            return;
        }
        w->PlayFile(movie(), 0);
        auto stats = [&] { return plat::queryInterface<plat::RenderStats>(w->m_pFileVideoFilter); };
        if (!WaitFor([&] { return stats() && stats()->samplesRendered() > 25; }, 60000)) {
            state.SkipWithError("no frames");
            return;
        }
        w->m_nSkipStep = kStepSeconds;
        state.ResumeTiming();
        for (int i = 0; i < kSkips; ++i) {
            if (w->m_ProgBar) w->m_ProgBar->m_nSkipStep = 0;  // each skip the plain step
            plat::RefTime before = 0;
            w->m_pMediaSeek->getCurrentPosition(&before);
            const plat::RefTime target = before + kStepSeconds * kUnits;
            const auto t0 = std::chrono::steady_clock::now();
            w->send(plat::WM_COMMAND, 328, 0);
            inCall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            // The first frame presented at the new place (an accurate seek starts there).
            const bool there = WaitFor([&] { return stats()->lastStreamTime() >= target - kUnits / 2; }, 30000);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (!there) {
                state.SkipWithError("no frame at the new place");
                break;
            }
            all.push_back(ms);
            state.PauseTiming();
            const uint64_t seen = stats()->samplesRendered();
            WaitFor([&] { return stats()->samplesRendered() > seen + 10; }, 10000);  // settled there
            state.ResumeTiming();
        }
        state.PauseTiming();
        w->RemoveFilters(false);
        w->destroy();
        state.ResumeTiming();
    }
    state.counters["median_ms_to_new_frame"] = Median(all);
    state.counters["skips"] = double(all.size());
    state.counters["median_ms_in_call"] = Median(inCall);
}

void BM_PlaybinSeek(benchmark::State& state) {
    setUp();
    std::vector<double> all, inCall;
    for (auto _ : state) {
        state.PauseTiming();
        GstElement* sink = nullptr;
        GstElement* pipe = MakePlaybin(movie(), "videoconvert ! video/x-raw,format=BGRx ! appsink name=sink sync=true", &sink);
        g_object_set(sink, "max-buffers", 2u, "drop", TRUE, nullptr);
        gst_element_set_state(pipe, GST_STATE_PLAYING);
        for (int i = 0; i < 25; ++i)
            if (GstSample* s = gst_app_sink_pull_sample(GST_APP_SINK(sink))) gst_sample_unref(s);
        state.ResumeTiming();
        for (int i = 0; i < kSkips; ++i) {
            gint64 now = 0;
            gst_element_query_position(pipe, GST_FORMAT_TIME, &now);
            const gint64 target = now + gint64(kStepSeconds) * GST_SECOND;
            const auto t0 = std::chrono::steady_clock::now();
            gst_element_seek_simple(pipe, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                    target);
            inCall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            bool there = false;
            while (!there) {
                GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 30 * GST_SECOND);
                if (!s) break;
                GstBuffer* b = gst_sample_get_buffer(s);
                there = b && GST_BUFFER_PTS_IS_VALID(b) && gint64(GST_BUFFER_PTS(b)) >= target - GST_SECOND / 2;
                gst_sample_unref(s);
            }
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (!there) {
                state.SkipWithError("no frame at the new place");
                break;
            }
            all.push_back(ms);
            state.PauseTiming();
            for (int k = 0; k < 10; ++k)
                if (GstSample* s = gst_app_sink_pull_sample(GST_APP_SINK(sink))) gst_sample_unref(s);
            state.ResumeTiming();
        }
        state.PauseTiming();
        gst_element_set_state(pipe, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(pipe);
        state.ResumeTiming();
    }
    state.counters["median_ms_to_new_frame"] = Median(all);
    state.counters["skips"] = double(all.size());
    state.counters["median_ms_in_call"] = Median(inCall);
}

} // namespace

BENCHMARK(BM_FilePlayerSkip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PlaybinSeek)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
