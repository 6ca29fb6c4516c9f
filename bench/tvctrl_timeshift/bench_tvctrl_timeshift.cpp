// Run: bench_tvctrl_timeshift [--benchmark_filter=...]
//
// A TV control timeshifting the virtual DVB-T tuner (the digital graph into the stream
// buffer, a second graph playing from it into a video renderer), filled for a few seconds
// first. Then, in the same run:
// BM_BufferResumeAfterPause: the control's pause and resume, timed from the resume to the
// next picture the renderer shows.
// BM_BufferSkip: a skip back inside the buffer, timed to the next picture shown.
// BM_GstResume / BM_GstSeek: a plain GStreamer pipeline (filesrc ! tsdemux ! parser !
// decoder ! fakesink, clock-synchronised) over a recording of the same tuner made meanwhile:
// PAUSED to PLAYING, and a flushing seek, each timed to the next buffer at the sink.
// Compare the real times (target: the buffer at most 1.5x the plain pipeline).
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdlib>
#include <string>
#include <thread>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/media/capture.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/media/renderers.h"
#include "plat/media/streambuffer.h"
#include "plat/ui/loop.h"

namespace {

using Clock = std::chrono::steady_clock;

// Carries the outcome of one build of the control, which all four benchmarks share: Control()
// fills it on first use, the buffer benchmarks drive `tv`, and Pipeline() plays `tsFile`, so even
// a run filtered to the GStreamer side builds the control first. `ctrl` owns the control and `tv`
// is a bare pointer to its controller, valid only while `ctrl` holds it. `ok` becomes true on the
// last step alone, so after any early exit the other fields may be half set and callers must test
// it first.
struct Setup {
    plat::DispatchRef ctrl;
    CTVCont* tv = nullptr;
    std::string tsFile;
    uint64_t framesAfterFill = 0;
    bool ok = false;
};

// Only builds the path; Control() creates the folder. The process id keeps two runs at the same
// time apart, and an empty TMPDIR counts as unset.
std::string Home() {
    const char* t = std::getenv("TMPDIR");
    return std::string(t && *t ? t : "/tmp") + "/bench-tvts-" + std::to_string(::getpid());
}

// The condition is never true, so this runs the loop for the whole of `ms`. The control's side
// waits this way instead of sleeping, so that loop work goes on meanwhile.
void Serve(int ms) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 5;
    plat::runUntil([] { return false; }, o);
}

// `done` is set before any work, so a failed build is not tried again: later callers get the same
// Setup with `ok` still false.
Setup& Control() {
    static Setup s;
    static bool done = false;
    if (done) return s;
    done = true;
    const std::string home = Home();
    plat::makeFolders(home);
    ::setenv("NDX_HOME", home.c_str(), 1);
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::Tuner;
    d.friendlyName = "Bench DVB-T";
    d.virtualKind = "digital";
    d.networks = plat::parseNetworks("DVB-T");
    d.virtualOptions = {{"scantable", NDX_BENCH_SCANTABLE}, {"rate", "8000000"}};
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    // The list has to be on disk before Enumerate() below, which is where the control picks up its
    // devices.
    if (!plat::writeDeviceList(plat::deviceListPath(), {d}, false)) return s;

    s.ctrl = plat::makeObject<CZTVCtrl>();
    CTVCont& tv = *static_cast<CZTVCtrl*>(s.ctrl.get())->Controller();
    s.tv = &tv;
    tv.m_aCaptureDevices.Enumerate();
    // With no break, the last digital device wins. If there is none the index keeps its earlier
    // value, and a negative one ends the build.
    for (int i = 0; i < tv.m_aCaptureDevices.GetCount(); ++i)
        if (tv.m_aCaptureDevices.GetAt(i)->m_bDigital) tv.m_nCaptureIndex = i;
    if (tv.m_nCaptureIndex < 0) return s;
    // From here the control's members are filled by hand, with no call to Init, so each object
    // must exist before the step that uses it: the sink before the source made from it, and the
    // filters before BuildGraph and RenderBufferSource.
    tv.m_bDigitalMode = true;
    tv.m_bStage2Done = true;
    tv.m_pGraph = plat::FilterGraph::create();
    tv.m_pMediaControl = plat::Ref<plat::MediaControl>(tv.m_pGraph.get());
    plat::StreamBufferConfig cfg;
    cfg.folder = home + "/sbe";
    cfg.freeSpaceFloor = 0;
    cfg.fileSeconds = 60;
    tv.m_pStreamBufferSink = plat::createStreamBufferSink(cfg);
    tv.m_pStreamBufferSource = plat::createStreamBufferSource(tv.m_pStreamBufferSink);
    tv.m_pStreamSeeking = plat::queryInterface<plat::StreamBufferSeeking>(tv.m_pStreamBufferSource);
    tv.m_pSourceGraph = plat::FilterGraph::create();
    tv.m_pSourceMediaControl = plat::Ref<plat::MediaControl>(tv.m_pSourceGraph.get());
    tv.m_bSourceGraph = tv.m_bTimeshift = true;
    tv.m_pGraph->addFilter(tv.m_pStreamBufferSink, "Buffer Sink");
    tv.m_pSourceGraph->addFilter(tv.m_pStreamBufferSource, "Buffer Source");
    plat::createFilter(plat::CLSID_VideoRenderer, &tv.m_pVideoFilter);
    plat::createFilter(plat::CLSID_NullAudioRenderer, &tv.m_pAudioFilter);
    tv.m_pSourceGraph->addFilter(tv.m_pVideoFilter, "Video Out");
    tv.m_pSourceGraph->addFilter(tv.m_pAudioFilter, "Audio Out");
    plat::createFilter(plat::CLSID_InfTee, &tv.m_pTeeFilter2);
    tv.m_pGraph->addFilter(tv.m_pTeeFilter2, "Tee 2");
    // The writer starts on /dev/null, which discards what it is given; the real file is named only
    // at StartRecording.
    plat::createFilter(plat::CLSID_FileWriter, &tv.m_pFileWriteFilter);
    plat::queryInterface<plat::FileSinkFilter>(tv.m_pFileWriteFilter)->setFileName("/dev/null", nullptr);
    tv.m_pGraph->addFilter(tv.m_pFileWriteFilter, "File 2");
    tv.m_BDAGraph.BuildGraph(&tv, true);
    if (!tv.m_BDAGraph.m_bGraphBuilt) return s;
    tv.m_pSourceBuilder = plat::CaptureGraphBuilder::create();
    tv.m_pSourceBuilder->setFiltergraph(tv.m_pSourceGraph);
    if (!tv.RenderBufferSource()) return s;
    tv.m_pGraph->run();
    // Frequency, band, network, transport stream and service. The frequency is in kHz: 474000 is
    // 474 MHz. The live graph is running and tuned before the playback graph starts reading from
    // the buffer.
    tv.TuneDVBChannel(474000, 8, 9018, 4100, 4164);
    tv.m_pSourceGraph->run();
    // A few seconds of buffer, recorded from the tuner as well: the plain pipeline plays
    // that recording.
    s.tsFile = home + "/tuner.tp";
    if (!tv.StartRecording(s.tsFile.c_str())) return s;
    Serve(8000);
    tv.StopRecording();
    // No buffer file after the fill means nothing was stored, so there is nothing to pause or skip
    // in.
    auto ring = plat::queryInterface<plat::StreamBufferSinkControl>(tv.m_pStreamBufferSink)->ring();
    if (!ring || ring->files().empty()) return s;
    auto stats = plat::queryInterface<plat::RenderStats>(tv.m_pVideoFilter);
    // A count of zero does not fail the build; it shows up in the frames_after_fill counter of the
    // buffer benchmarks.
    s.framesAfterFill = stats ? stats->samplesRendered() : 0;
    s.ok = true;
    return s;
}

// Gives 0 when the renderer offers no statistics. Callers compare two readings, so only the growth
// matters.
uint64_t Frames(CTVCont& tv) {
    auto stats = plat::queryInterface<plat::RenderStats>(tv.m_pVideoFilter);
    return stats ? stats->samplesRendered() : 0;
}

// Real seconds until the renderer shows a picture after `op`.
double UntilPicture(CTVCont& tv, const std::function<void()>& op) {
    // Read before `op`, so a picture drawn while `op` is still running counts too: from 200, the
    // wait ends at 201 or more. With no picture the wait gives up after 5 seconds and that time is
    // returned like any other, so a result near 5000 ms means a timeout.
    const uint64_t before = Frames(tv);
    const auto t0 = Clock::now();
    op();
    plat::LoopOptions o;
    o.timeoutMs = 5000;
    o.pollMs = 1;
    plat::runUntil([&] { return Frames(tv) > before; }, o);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_BufferResumeAfterPause(benchmark::State& state) {
    Setup& s = Control();
    if (!s.ok) {
        state.SkipWithError("no timeshifting control");
        return;
    }
    CTVCont& tv = *s.tv;
    state.counters["frames_after_fill"] = double(s.framesAfterFill);
    for (auto _ : state) {
        // The call toggles, so the two per pass must stay paired for each pass to begin with
        // playback running. The wait between them lets the pause settle before UntilPicture takes
        // its starting count.
        tv.TogglePause();
        Serve(300);
        state.SetIterationTime(UntilPicture(tv, [&] { tv.TogglePause(); }));
        Serve(300);
    }
}
// Manual time counts only what SetIterationTime receives, leaving out the settling waits and the
// long first build. The fixed count stops the library from choosing many more passes, each of
// which costs over 600 ms of waiting.
BENCHMARK(BM_BufferResumeAfterPause)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BufferSkip(benchmark::State& state) {
    Setup& s = Control();
    if (!s.ok) {
        state.SkipWithError("no timeshifting control");
        return;
    }
    CTVCont& tv = *s.tv;
    state.counters["frames_after_fill"] = double(s.framesAfterFill);
    for (auto _ : state) {
        state.SetIterationTime(UntilPicture(tv, [&] { tv.Backward(2); }));
        Serve(300);
        // Undoes the skip, untimed. Without it the offset would grow by 2 on each pass, to 10
        // after five.
        tv.Forward(2);
        Serve(300);
    }
}
BENCHMARK(BM_BufferSkip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

struct Plain {
    GstElement* pipe = nullptr;
    // Atomic because the sink's handoff runs on a GStreamer streaming thread while the benchmark
    // thread polls the count.
    std::atomic<uint64_t> buffers{0};
};

// The object is static, so the pointer given to the handoff callback stays valid between
// benchmarks. A null `pipe` is the failure signal.
Plain& Pipeline() {
    static Plain p;
    if (p.pipe) return p;
    Setup& s = Control();
    if (!s.ok) return p;
    gst_init(nullptr, nullptr);
    // With sync=true the sink releases buffers by the clock; fakesink's default would run through
    // the recording as fast as it decodes.
    std::string desc = "filesrc name=src ! tsdemux ! mpegvideoparse ! avdec_mpeg2video ! fakesink name=sink sync=true";
    GError* err = nullptr;
    p.pipe = gst_parse_launch(desc.c_str(), &err);
    if (!p.pipe) return p;
    GstElement* src = gst_bin_get_by_name(GST_BIN(p.pipe), "src");
    g_object_set(src, "location", s.tsFile.c_str(), nullptr);
    gst_object_unref(src);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(p.pipe), "sink");
    // Off by default; without it the handoff signal is not emitted and `buffers` stays at 0.
    g_object_set(sink, "signal-handoffs", TRUE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer d) {
                         static_cast<Plain*>(d)->buffers++;
                     }), &p);
    gst_object_unref(sink);
    gst_element_set_state(p.pipe, GST_STATE_PLAYING);
    // State changes can finish asynchronously, so this waits up to 5 seconds for playback to be
    // reached before anything is measured.
    gst_element_get_state(p.pipe, nullptr, nullptr, 5 * GST_SECOND);
    return p;
}

// Counterpart of UntilPicture with the same 5 second limit. Buffers arrive on GStreamer's own
// thread, so plain sleeps do here and no loop has to run; the 200 microsecond step bounds how
// finely the end is seen.
double UntilBuffer(Plain& p, const std::function<void()>& op) {
    const uint64_t before = p.buffers;
    const auto t0 = Clock::now();
    op();
    while (p.buffers <= before && Clock::now() - t0 < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_GstResume(benchmark::State& state) {
    Plain& p = Pipeline();
    if (!p.pipe) {
        state.SkipWithError("no pipeline");
        return;
    }
    for (auto _ : state) {
        gst_element_set_state(p.pipe, GST_STATE_PAUSED);
        // Waits for the pause to complete, so that buffers still passing the sink are not taken
        // for the first one after the resume.
        gst_element_get_state(p.pipe, nullptr, nullptr, 5 * GST_SECOND);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        state.SetIterationTime(UntilBuffer(p, [&] { gst_element_set_state(p.pipe, GST_STATE_PLAYING); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}
BENCHMARK(BM_GstResume)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GstSeek(benchmark::State& state) {
    Plain& p = Pipeline();
    if (!p.pipe) {
        state.SkipWithError("no pipeline");
        return;
    }
    for (auto _ : state) {
        gint64 pos = 0;
        gst_element_query_position(p.pipe, GST_FORMAT_TIME, &pos);
        // Steps back 2 seconds but not past the start: 5 s gives 3 s, 1.5 s gives 0. If the
        // position query fails, `pos` stays 0 and the seek goes to the beginning.
        const gint64 target = pos > 2 * GST_SECOND ? pos - 2 * GST_SECOND : 0;
        state.SetIterationTime(UntilBuffer(p, [&] {
            // The flush drops data already queued, so the old position need not play out first;
            // the key-unit flag lands on a key frame near the target, where decoding can begin.
            gst_element_seek_simple(p.pipe, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                                    target);
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}
BENCHMARK(BM_GstSeek)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
