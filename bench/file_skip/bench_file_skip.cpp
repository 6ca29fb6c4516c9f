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
#include "KetDVDPlayerApp.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kSkips = 6;
constexpr int kStepSeconds = 10;
constexpr int64_t kUnits = 10000000;  // reference-time units a second

std::string tempFolder() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

const std::string& movie() {
    static const std::string path = [] {
        const std::string p = tempFolder() + "/bench-file-skip-" + std::to_string(::getpid()) + ".mkv";
        const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=80 -f lavfi -i "
                                "sine=frequency=440:duration=80 -c:v libx264 -preset veryfast -g 50 -pix_fmt yuv420p "
                                "-c:a aac -ac 2 '" + p + "'";
        if (std::system(cmd.c_str()) != 0) std::abort();
        return p;
    }();
    return path;
}

void setUp() {
    static bool done = false;
    if (done) return;
    done = true;
    static std::string home = tempFolder() + "/bench-file-skip-home-XXXXXX";
    if (!::mkdtemp(home.data())) std::abort();
    ::setenv("NDX_HOME", home.c_str(), 1);
    static int argc = 1;
    static char arg0[] = "bench_file_skip";
    static char* argv[] = {arg0, nullptr};
    if (!plat::uiAvailable()) plat::initUi(argc, argv);
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::AudioRenderer;
    d.friendlyName = "Silent";
    d.virtualKind = "null";
    d.virtualOptions = {{"default", "1"}};
    plat::writeDeviceList(plat::deviceListPath(), {d}, false);
    ketdvd::CKetDVDPlayerApp& app = ketdvd::App();
    app.m_profile.setProfileName("KetFilePlayer");
    app.m_profile.deleteSection("Player");
    app.m_bWindowMode = true;
    movie();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool waitFor(const std::function<bool()>& done, int ms) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 1;
    plat::runUntil(done, o);
    return done();
}

void BM_FilePlayerSkip(benchmark::State& state) {
    setUp();
    std::vector<double> all;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<ketdvd::CFilePlayer>();
        w->m_settle = [](int) {};
        plat::CreateParams cp;
        cp.className = "KetFileClass";
        cp.title = "Ket File";
        cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
        cp.rect = plat::Rect{0, 0, 1280, 720};
        if (!w->create(cp)) {
            state.SkipWithError("no window");
            return;
        }
        w->PlayFile(movie(), 0);
        auto stats = [&] { return plat::queryInterface<plat::RenderStats>(w->m_pFileVideoFilter); };
        if (!waitFor([&] { return stats() && stats()->samplesRendered() > 25; }, 60000)) {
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
            // The first frame presented at the new place (an accurate seek starts there).
            const bool there = waitFor([&] { return stats()->lastStreamTime() >= target - kUnits / 2; }, 30000);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            if (!there) {
                state.SkipWithError("no frame at the new place");
                break;
            }
            all.push_back(ms);
            state.PauseTiming();
            const uint64_t seen = stats()->samplesRendered();
            waitFor([&] { return stats()->samplesRendered() > seen + 10; }, 10000);  // settled there
            state.ResumeTiming();
        }
        state.PauseTiming();
        w->RemoveFilters(false);
        w->destroy();
        state.ResumeTiming();
    }
    state.counters["median_ms_to_new_frame"] = median(all);
    state.counters["skips"] = double(all.size());
}

void BM_PlaybinSeek(benchmark::State& state) {
    setUp();
    gst_init(nullptr, nullptr);
    std::vector<double> all;
    for (auto _ : state) {
        state.PauseTiming();
        GstElement* pipe = gst_element_factory_make("playbin", nullptr);
        GError* err = nullptr;
        GstElement* vs =
            gst_parse_bin_from_description("videoconvert ! video/x-raw,format=BGRx ! appsink name=sink sync=true", TRUE, &err);
        GstElement* as = gst_element_factory_make("fakesink", nullptr);
        g_object_set(as, "sync", TRUE, nullptr);
        const std::string uri = "file://" + movie();
        g_object_set(pipe, "uri", uri.c_str(), "video-sink", vs, "audio-sink", as, nullptr);
        GstElement* sink = gst_bin_get_by_name(GST_BIN(vs), "sink");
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
    state.counters["median_ms_to_new_frame"] = median(all);
    state.counters["skips"] = double(all.size());
}

} // namespace

BENCHMARK(BM_FilePlayerSkip)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_PlaybinSeek)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_MAIN();
