// Run: bench_dvd_read [--benchmark_repetitions=N]
// Authors the test DVD (the suite's disc script) once, then reads title 1 of its image and
// decodes it (MPEG-2 video to 32-bit pictures, AC-3 sound to PCM) as fast as possible:
// once through the filter graph (DVD navigator, MPEG-2 decoder, video renderer, disc sound
// decoder, null sound renderer, no clock) and once as GStreamer's dvdreadsrc ! mpegpsdemux
// with the same decoders. Compare the "ms_per_title" counters (goal: the graph at most 1.3
// times the plain pipeline).
#include "plat/media/dvd.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace plat;

namespace {

const std::string& discImage() {
    static const std::string path = [] {
        const char* t = std::getenv("TMPDIR");
        std::string folder = std::string(t && *t ? t : "/tmp") + "/bench-dvd-" + std::to_string(::getpid());
        std::string cmd = std::string("'") + DVD_AUTHOR_SCRIPT + "' '" + folder + "' > /dev/null";
        if (std::system(cmd.c_str()) != 0) std::abort();
        return folder + ".iso";
    }();
    return path;
}

// Waits for an event of the code; false after limitMs.
bool waitFor(FilterGraph* g, int32_t code, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
        int32_t c;
        intptr_t a, b;
        if (g->getEvent(&c, &a, &b, 100) == S_OK) {
            if (c == code) return true;
            if (c == EC_ERRORABORT) return false;
        }
    }
    return false;
}

void BM_Navigator(benchmark::State& state) {
    discImage();
    uint64_t frames = 0;
    double ms = 0;
    for (auto _ : state) {
        Ref<FilterGraph> g = FilterGraph::create();
        Ref<Filter> nav, vdec, adec, vr, ar;
        createFilterByName("DVD Navigator", &nav);
        createFilterByName("Microsoft MPEG-2 Video Decoder", &vdec);
        createFilterByName("Microsoft MPEG-1/DD Audio Decoder", &adec);
        createFilterByName("Video Renderer", &vr);
        createFilterByName("Null Audio Renderer", &ar, CLSID_AudioRendererCategory);
        for (auto* f : {&nav, &vdec, &adec, &vr, &ar}) g->addFilter(*f, "");
        auto control = queryInterface<DvdControl>(nav);
        if (!control || control->setDVDDirectory(discImage()) != S_OK) {
            state.SkipWithError("no disc");
            return;
        }
        g->connectDirect(nav->findPin("Video").get(), vdec->findPin("Input").get());
        g->connectDirect(vdec->findPin("Output").get(), vr->pins()[0].get());
        g->connectDirect(nav->findPin("AC3").get(), adec->findPin("Input").get());
        g->connectDirect(adec->findPin("Output").get(), ar->pins()[0].get());
        g->setSyncSource(false);
        g->run();
        // First play ends in the menu; the title is timed from its start to its end.
        if (!waitFor(g.get(), EC_DVD_STILL_ON, 60000)) state.SkipWithError("no menu");
        const auto t0 = std::chrono::steady_clock::now();
        control->playTitle(1, DVD_CMD_FLAG_None);
        if (!waitFor(g.get(), EC_COMPLETE, 120000)) state.SkipWithError("title did not end");
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        g->stop();
        frames += dynamic_cast<RenderStats*>(vr.get())->samplesRendered();
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    state.counters["ms_per_title"] = benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
}

void BM_DvdReadSrc(benchmark::State& state) {
    gst_init(nullptr, nullptr);
    discImage();
    uint64_t frames = 0;
    double ms = 0;
    for (auto _ : state) {
        std::string desc = "dvdreadsrc device=" + discImage() +
                           " title=1 ! mpegpsdemux name=d d.video_e0 ! queue ! mpegvideoparse ! avdec_mpeg2video ! "
                           "videoconvert ! videobalance ! videoconvert ! video/x-raw,format=BGRx ! appsink name=sink sync=false "
                           "d.audio_80 ! queue ! ac3parse ! avdec_ac3 ! audioconvert ! audio/x-raw,format=S16LE,channels=2 ! "
                           "fakesink sync=false";
        GError* err = nullptr;
        GstElement* pipe = gst_parse_launch(desc.c_str(), &err);
        if (!pipe) {
            state.SkipWithError("pipeline");
            return;
        }
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipe), "sink");
        const auto t0 = std::chrono::steady_clock::now();
        gst_element_set_state(pipe, GST_STATE_PLAYING);
        // Pull every frame and copy it, as the renderer keeps its current image.
        std::vector<uint8_t> keep;
        while (GstSample* s = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
            GstMapInfo map;
            GstBuffer* b = gst_sample_get_buffer(s);
            if (gst_buffer_map(b, &map, GST_MAP_READ)) {
                keep.assign(map.data, map.data + map.size);
                gst_buffer_unmap(b, &map);
            }
            gst_sample_unref(s);
            ++frames;
        }
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        gst_element_set_state(pipe, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(pipe);
    }
    state.counters["frames"] = benchmark::Counter(double(frames), benchmark::Counter::kAvgIterations);
    state.counters["ms_per_title"] = benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(BM_Navigator)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DvdReadSrc)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_MAIN();
