// Time from PlayFile to the first sample at a virtual sound output, against playbin playing
// the same WAVE file into an application sink (what the virtual output ends in), in the same
// run. The goal: the player within 1.5 times playbin.
#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <functional>
#include <cstdlib>
#include <string>
#include <thread>

#include "DShowEngine.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"

namespace {

struct Fixture {
    std::string top, file;
};

// The static's initialiser runs once, on the first call. Both benchmarks call this before their
// loops, so making the tone and starting GStreamer stay out of the measured time.
const Fixture& fixture() {
    static Fixture f = [] {
        Fixture x;
        x.top = plat::joinPath(plat::tempFolder(), "ndx-music-start-bench");
        plat::removeTree(x.top);
        plat::makeFolders(x.top);
        setenv("NDX_HOME", plat::joinPath(x.top, "home").c_str(), 1);
        x.file = plat::joinPath(x.top, "tone.wav");
        // Ten seconds of 16-bit stereo at 44100 Hz, so 44100 * 10 * 2 * 2 = 1,764,000 bytes of
        // samples.
        const std::string cmd = "ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=440:sample_rate=44100 "
                                "-t 10 -ac 2 -c:a pcm_s16le '" + x.file + "'";
        if (std::system(cmd.c_str()) != 0) std::abort();
        plat::makeFolders(plat::dataFolder());
        // The name here has to match the "Zone" that BM_MusicPlayerStart gives its engine.
        plat::writeFileAtomic(plat::deviceListPath(),
                              "<Devices system=\"0\"><Device category=\"audio\" name=\"Zone\" virtual=\"null\" /></Devices>\n");
        gst_init(nullptr, nullptr);
        return x;
    }();
    return f;
}

// Yields instead of sleeping, so that no sleep interval is added to the measured start time.
void waitFor(const std::function<bool()>& done) {
    while (!done()) std::this_thread::yield();
}

void BM_MusicPlayerStart(benchmark::State& state) {
    const Fixture& f = fixture();
    ketmusic::CDShowEngine engine(0, "Zone");
    for (auto _ : state) {
        engine.PlayFile(f.file);
        // Looked up again after each PlayFile. stats points into the object held by out, so out
        // must outlive the wait.
        plat::Ref<plat::Filter> out = engine.Graph() ? engine.Graph()->findFilterByName("Audio Out") : nullptr;
        auto* stats = dynamic_cast<plat::RenderStats*>(out.get());
        // A dynamic_cast of null gives null, so this one test covers a missing graph, a missing
        // filter and a filter without RenderStats.
        if (!stats) {
            state.SkipWithError("no output");
            break;
        }
        waitFor([&] { return stats->samplesRendered() > 0; });
        state.PauseTiming();
        engine.Stop(false);
        state.ResumeTiming();
    }
    engine.Close();
}

void BM_PlaybinStart(benchmark::State& state) {
    const Fixture& f = fixture();
    gchar* uri = gst_filename_to_uri(f.file.c_str(), nullptr);
    for (auto _ : state) {
        GstElement* play = gst_element_factory_make("playbin", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        // Set on a GStreamer streaming thread and polled on this one, hence atomic. A new flag per
        // iteration starts at false.
        std::atomic<bool> first{false};
        g_object_set(sink, "sync", TRUE, "emit-signals", FALSE, "caps",
                     gst_caps_from_string("audio/x-raw,format=S16LE,layout=interleaved"), nullptr);
        GstAppSinkCallbacks cb{};
        cb.new_sample = [](GstAppSink* s, gpointer d) {
            // The pulled sample belongs to the callback and has to be released here. Later samples
            // only store true again.
            if (GstSample* sample = gst_app_sink_pull_sample(s)) gst_sample_unref(sample);
            static_cast<std::atomic<bool>*>(d)->store(true);
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, &first, nullptr);
        g_object_set(play, "uri", uri, "audio-sink", sink, "video-sink", gst_element_factory_make("fakesink", nullptr),
                     nullptr);
        gst_element_set_state(play, GST_STATE_PLAYING);
        waitFor([&] { return first.load(); });
        state.PauseTiming();
        // The NULL state stops the streaming threads, so the callback cannot touch first after it
        // leaves scope. GStreamer also requires this state before the last unref.
        gst_element_set_state(play, GST_STATE_NULL);
        gst_object_unref(play);
        state.ResumeTiming();
    }
    g_free(uri);
}

} // namespace

// Wall time is what counts, as the waiting thread's CPU time would miss work done on other
// threads.
BENCHMARK(BM_MusicPlayerStart)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK(BM_PlaybinStart)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();
BENCHMARK_MAIN();
