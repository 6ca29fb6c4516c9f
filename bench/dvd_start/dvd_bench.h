#pragma once
// Set-up shared by the DVD window benchmarks: the test DVD authored once by the suite's disc
// script, a home of its own with a silent sound output, the UI and the player's profile.
#include "KetDVDPlayerApp.h"
#include "player_bench.h"

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace dvdbench {

// The authored disc's image; `name` tells the benchmarks' folders apart.
inline const std::string& discImage(const char* name) {
    static const std::string path = [name] {
        std::string folder = ndx::bench::TempFolder() + "/bench-" + name + "-" + std::to_string(::getpid());
        std::string cmd = std::string("'") + DVD_AUTHOR_SCRIPT + "' '" + folder + "' > /dev/null";
        if (std::system(cmd.c_str()) != 0) std::abort();
        return folder + ".iso";
    }();
    return path;
}

// Once per program: `program` is the benchmark's own name (argv[0] of the UI).
inline void setUp(const char* name, const char* program) {
    ndx::bench::SetUpPlayerHome(program, "KetDVDPlayer");
    ketdvd::App().m_sSource = discImage(name);
}

// The baseline: GStreamer's dvdreadsrc on the disc (with `where`, e.g. " title=1") through the
// same decoders into an appsink, timed to its first picture.
inline void timeDvdReadSrc(benchmark::State& state, const std::string& image, const std::string& where) {
    gst_init(nullptr, nullptr);
    double ms = 0;
    for (auto _ : state) {
        const std::string desc = "dvdreadsrc device=" + image + where +
                                 " ! mpegpsdemux name=d d.video_e0 ! queue ! mpegvideoparse ! avdec_mpeg2video ! "
                                 "videoconvert ! video/x-raw,format=BGRx ! appsink name=sink sync=true "
                                 "d.audio_80 ! queue ! ac3parse ! avdec_ac3 ! audioconvert ! fakesink sync=true";
        GError* err = nullptr;
        GstElement* pipe = gst_parse_launch(desc.c_str(), &err);
        if (!pipe) {
            state.SkipWithError("pipeline");
            return;
        }
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipe), "sink");
        const auto t0 = std::chrono::steady_clock::now();
        gst_element_set_state(pipe, GST_STATE_PLAYING);
        if (GstSample* s = gst_app_sink_pull_sample(GST_APP_SINK(sink))) gst_sample_unref(s);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        gst_element_set_state(pipe, GST_STATE_NULL);
        gst_object_unref(sink);
        gst_object_unref(pipe);
    }
    state.counters["ms_to_first_picture"] = benchmark::Counter(ms, benchmark::Counter::kAvgIterations);
}

}  // namespace dvdbench
