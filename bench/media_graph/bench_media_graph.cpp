// Run: bench_media_graph [--benchmark_repetitions=N]
// Makes a 20 s 720x576 MPEG-2 transport stream with ffmpeg, then decodes and renders it
// to 32-bit images as fast as possible, once through the filter graph (file source,
// demultiplexer with the video PID mapped, MPEG-2 decoder, video renderer) and once as a
// plain pipeline of the same elements. The "frames_per_s" counters compare the two.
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

// The stream is made on the first call and shared by both benchmarks. At 25 frames a second, 20
// seconds give 500 frames. The -streamid option fixes the video PID at 0x100, which BM_FilterGraph
// maps, so the two values must stay equal.
const std::string& streamFile() {
    static const std::string path = [] {
        const char* t = std::getenv("TMPDIR");
        std::string p = std::string(t && *t ? t : "/tmp") + "/bench-media-" + std::to_string(::getpid()) + ".ts";
        std::string cmd = "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc=size=720x576:rate=25 -t 20 "
                          "-c:v mpeg2video -g 12 -b:v 4M -streamid 0:0x100 -f mpegts '" + p + "'";
        // Neither benchmark can run without the stream, so a missing or failing ffmpeg ends the
        // program.
        if (std::system(cmd.c_str()) != 0) std::abort();
        return p;
    }();
    return path;
}

// Returns the first pin in the given direction, or null when the filter has none. The callers pass
// the result straight to connectDirect, so each filter used here needs a pin of that direction.
Ref<Pin> pinOf(const Ref<Filter>& f, PinDirection dir) {
    for (Ref<Pin>& p : f->pins())
        if (p->direction() == dir) return p;
    return nullptr;
}

void BM_FilterGraph(benchmark::State& state) {
    streamFile();  // made before timing starts
    uint64_t frames = 0;
    for (auto _ : state) {
        Ref<FilterGraph> g = FilterGraph::create();
        Ref<Filter> src, demux, dec, vr;
        createFilterByName("File Source (Async.)", &src);
        createFilterByName("MPEG-2 Demultiplexer", &demux);
        createFilterByName("Microsoft MPEG-2 Video Decoder", &dec);
        createFilterByName("Video Renderer", &vr);
        for (auto* f : {&src, &demux, &dec, &vr}) g->addFilter(*f, "");
        queryInterface<FileSourceFilter>(src)->load(streamFile(), nullptr);
        Ref<Pin> vpin;
        auto dmx = queryInterface<Mpeg2Demultiplexer>(demux);
        // The video pin is made by hand with its media type and tied to the PID, rather than found
        // by examining the stream; vpin then goes to the decoder below.
        dmx->createOutputPin(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), "Video", &vpin);
        dmx->mapStream("Video", 0x100);
        g->connectDirect(pinOf(src, PinDirection::Output).get(), pinOf(demux, PinDirection::Input).get());
        g->connectDirect(vpin.get(), pinOf(dec, PinDirection::Input).get());
        g->connectDirect(pinOf(dec, PinDirection::Output).get(), pinOf(vr, PinDirection::Input).get());
        // Without a sync source the frames are not held back to their presentation times;
        // sync=false on the appsink does the same for the plain pipeline.
        g->setSyncSource(false);
        auto t0 = std::chrono::steady_clock::now();
        g->run();
        auto t1 = std::chrono::steady_clock::now();
        int32_t code = 0;
        // A wait that runs out and a graph that ends with a code other than EC_COMPLETE both mark
        // the run as failed.
        if (g->waitForCompletion(120000, &code) != S_OK || code != EC_COMPLETE) state.SkipWithError("graph failed");
        auto t2 = std::chrono::steady_clock::now();
        g->stop();
        auto t3 = std::chrono::steady_clock::now();
        if (std::getenv("BENCH_TRACE"))
            fprintf(stderr, "run %ld eos %ld stop %ld\n", long((t1 - t0) / std::chrono::milliseconds(1)),
                    long((t2 - t1) / std::chrono::milliseconds(1)), long((t3 - t2) / std::chrono::milliseconds(1)));
        // Read after the stop, when the renderer has finished. The cast reaches the counting
        // interface that the plain Filter type does not offer.
        frames += dynamic_cast<RenderStats*>(vr.get())->samplesRendered();
    }
    // kIsRate divides the total by the elapsed time of all iterations: 3 times 500 frames in 6
    // seconds shows as 250. Building and stopping the graph are part of that time.
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_PlainPipeline(benchmark::State& state) {
    // BENCHMARK_MAIN does not initialise GStreamer, so it is done here; repeated calls do no harm.
    gst_init(nullptr, nullptr);
    streamFile();
    uint64_t frames = 0;
    for (auto _ : state) {
        // The queue puts decoding on a different thread from demultiplexing. BGRx has 4 bytes for
        // each pixel, so a 720x576 frame is 1,658,880 bytes.
        std::string desc = "filesrc location=" + streamFile() +
                           " ! tsdemux ! queue ! mpegvideoparse ! avdec_mpeg2video ! videoconvert ! videobalance ! "
                           "videoconvert ! video/x-raw,format=BGRx ! appsink name=sink sync=false";
        GError* err = nullptr;
        GstElement* pipe = gst_parse_launch(desc.c_str(), &err);
        if (!pipe) {
            state.SkipWithError("pipeline");
            return;
        }
        // This returns a reference of its own, so sink is released separately from the pipeline.
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipe), "sink");
        gst_element_set_state(pipe, GST_STATE_PLAYING);
        // Pull every frame and copy it, as the renderer keeps its current image.
        std::vector<uint8_t> keep;
        // Blocks until a frame is ready and returns null at the end of the stream, which ends the
        // loop.
        while (GstSample* s = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
            GstMapInfo map;
            GstBuffer* b = gst_sample_get_buffer(s);
            if (gst_buffer_map(b, &map, GST_MAP_READ)) {
                // After the first frame the vector already has the capacity, so later frames cost
                // a copy but no allocation.
                keep.assign(map.data, map.data + map.size);
                gst_buffer_unmap(b, &map);
            }
            // The buffer belongs to the sample, so it must be unmapped before the sample is
            // released.
            gst_sample_unref(s);
            ++frames;
        }
        gst_element_set_state(pipe, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(pipe);
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_FilterGraph)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PlainPipeline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_MAIN();
