// Run: bench_tvctrl_retune [--benchmark_filter=...]
//
// BM_ControlRetune: a TV control on the virtual DVB-T tuner with two multiplexes (474 and
// 522 MHz), its digital graph running; each iteration changes the channel to a service of
// the other multiplex (CTVCont::SetTunerFrequency with the channel record, as SetChannel
// does) and ends when the renderer has drawn the new service's first picture.
// BM_PlainLiveRetune: a plain GStreamer pipeline doing the same retune: the same two
// virtual multiplexes arriving as the tuner delivers them (at the multiplex rate, from the
// start of the new multiplex's loop) -> tsdemux (program) -> MPEG-2 video decoder ->
// appsink; each iteration restarts it on the other multiplex and program and waits for
// the first decoded picture (not held back by a clock, so the stricter side).
// BM_PlainRetune: for scale, the same pipeline reading one service's own file from its
// start at disk speed (no broadcast pacing, a picture at the file's first bytes): the
// floor of any retune, not a retune of a broadcast.
// All run in the same process after one untimed retune each; compare their real times
// (target: the control at most 1.5x the live retune).
#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "TVChannelInfo.h"
#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/base/testclock.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/media/virtualtuner.h"
#include "plat/ui/loop.h"

namespace {

struct Service {
    int32_t number;
    const char* id;
    int32_t frequency, band, tsid, sid;
};
// The second service of each multiplex (the first ones show the same still card).
const Service kServices[2] = {{1, "films", 474000, 8, 4100, 4165}, {2, "music", 522000, 7, 4200, 4302}};

std::string home() {
    static std::string h = [] {
        const char* t = std::getenv("TMPDIR");
        std::string dir = std::string(t && *t ? t : "/tmp") + "/bench-tvretune-" + std::to_string(::getpid());
        plat::makeFolders(dir);
        ::setenv("NDX_HOME", dir.c_str(), 1);
        return dir;
    }();
    return h;
}

void BM_ControlRetune(benchmark::State& state) {
    home();
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::Tuner;
    d.friendlyName = "Bench DVB-T";
    d.virtualKind = "digital";
    d.networks = plat::parseNetworks("DVB-T");
    d.virtualOptions = {{"scantable", NDX_RETUNE_TABLE}, {"rate", "31670000"}};
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    plat::writeDeviceList(plat::deviceListPath(), {d}, false);

    plat::DispatchRef ctrl = plat::makeObject<CZTVCtrl>();
    CTVCont& tv = *static_cast<CZTVCtrl*>(ctrl.get())->Controller();
    tv.m_aCaptureDevices.Enumerate();
    for (int i = 0; i < tv.m_aCaptureDevices.GetCount(); ++i)
        if (tv.m_aCaptureDevices.GetAt(i)->m_bDigital) tv.m_nCaptureIndex = i;
    tv.m_sCaptureName = d.friendlyName;
    tv.m_bDigitalMode = true;
    tv.m_nNetworkKind = kDeviceDVBT;
    tv.m_aTuneProfiles.push_back(std::make_unique<CTVTuneProfile>());
    tv.m_aTuneProfiles.back()->m_nDelayChannelChange = 0;
    tv.m_aTuneProfiles.back()->m_nTunerMode = 16;  // the tuner's digital mode
    tv.m_nTunerMode = 16;
    tv.m_pCurProfile = tv.m_aTuneProfiles.back().get();
    tv.m_pGraph = plat::FilterGraph::create();
    plat::createFilter(plat::CLSID_VideoRenderer, &tv.m_pVideoFilter);
    plat::createFilter(plat::CLSID_NullAudioRenderer, &tv.m_pAudioFilter);
    tv.m_pGraph->addFilter(tv.m_pVideoFilter, "Video Out");
    tv.m_pGraph->addFilter(tv.m_pAudioFilter, "Audio Out");
    tv.m_BDAGraph.BuildGraph(&tv, false);
    if (!tv.m_BDAGraph.m_bGraphBuilt) {
        state.SkipWithError("no digital graph");
        return;
    }
    for (const Service& s : kServices) {
        auto c = std::make_unique<CDgChan>();
        c->m_nNumber = s.number;
        c->m_sId = s.id;
        c->m_nFreq = s.frequency;
        c->m_nBand = s.band;
        c->m_nNetId = 9018;
        c->m_nTransId = s.tsid;
        c->m_nServiceId = s.sid;
        tv.m_aDTVChannels.push_back(std::move(c));
    }
    tv.m_pGraph->run();

    int next = 0;
    double changeMs = 0;
    int changes = 0;
    auto retune = [&]() -> bool {
        const Service& s = kServices[next];
        next ^= 1;
        CTVChannelInfo rec;
        rec.number = s.number;
        rec.id = s.id;
        rec.digitalid = s.id;
        const auto t0 = std::chrono::steady_clock::now();
        tv.SetTunerFrequency(s.number, &rec);
        changeMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++changes;
        plat::LoopOptions o;
        o.timeoutMs = 20000;
        o.pollMs = 1;
        const bool shown = plat::runUntil([&] { return tv.m_BDAGraph.VideoSamples() > 0; }, o) == plat::LoopResult::Done;
        if (!shown || tv.m_BDAGraph.m_nMappedProgram != s.sid)
            std::fprintf(stderr, "service %d: signal %d, program %d, pictures %llu, tables %s of %d (%zu services)\n",
                         s.sid, tv.m_BDAGraph.m_nSignal, tv.m_BDAGraph.m_nMappedProgram,
                         (unsigned long long)tv.m_BDAGraph.VideoSamples(),
                         tv.m_BDAGraph.m_pReader->IsDone() ? "read" : "still reading",
                         tv.m_BDAGraph.m_pReader->m_nPatTSID, tv.m_BDAGraph.m_pReader->m_aChannels.size());
        return shown && tv.m_BDAGraph.m_nMappedProgram == s.sid;
    };
    // Pictures of the tuned service keep arriving: the next change starts from a running
    // picture, as a viewer's would.
    auto runFor = [&](uint64_t pictures) {
        plat::LoopOptions o;
        o.timeoutMs = 20000;
        o.pollMs = 5;
        return plat::runUntil([&] { return tv.m_BDAGraph.VideoSamples() >= pictures; }, o) == plat::LoopResult::Done;
    };
    // Untimed: the first tune and the multiplexes' generation.
    if (!retune() || !runFor(10)) {
        state.SkipWithError("the first tune showed no picture");
    } else {
        for (auto _ : state) {
            state.PauseTiming();
            const bool running = runFor(10);
            state.ResumeTiming();
            if (!running || !retune()) {
                state.SkipWithError("no picture after a retune");
                break;
            }
        }
    }
    // The part of a change spent inside the channel change itself (tune, signal, tables,
    // stream mapping); the rest is the wait for the new service's first picture.
    if (changes) state.counters["change_ms"] = changeMs / changes;
    tv.m_pGraph->stop();
    tv.m_BDAGraph.Reset(tv.m_pGraph.get());
}
BENCHMARK(BM_ControlRetune)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// One multiplex file per service, encoded as the virtual tuner's are.
bool makeMultiplex(const std::string& file, int pattern, uint16_t pid, int32_t program) {
    if (::access(file.c_str(), R_OK) == 0) return true;
    const std::string desc = "mpegtsmux name=mux prog-map=\"program_map,sink_" + std::to_string(pid) + "=(int)" +
                             std::to_string(program) + "\" ! filesink location=\"" + file +
                             "\" videotestsrc num-buffers=100 pattern=" + std::to_string(pattern) +
                             " ! video/x-raw,width=352,height=288,framerate=25/1,format=I420 ! mpeg2enc format=3 "
                             "bitrate=1500 ! mpegvideoparse ! mux.sink_" + std::to_string(pid);
    GError* err = nullptr;
    GstElement* p = gst_parse_launch(desc.c_str(), &err);
    if (err) {
        g_error_free(err);
        if (p) gst_object_unref(p);
        return false;
    }
    gst_element_set_state(p, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(p);
    GstMessage* m = gst_bus_timed_pop_filtered(bus, 120 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);
    return ok;
}

// The plain pipeline of both plain retunes: source -> tsdemux (program) -> queue ->
// MPEG-2 video parser and decoder -> appsink.
struct PlainPipeline {
    bool open(const std::string& source, bool sync) {
        const std::string d = source + " name=src ! tsdemux name=d queue name=q ! mpegvideoparse ! avdec_mpeg2video ! "
                              "videoconvert ! appsink name=sink max-buffers=1 drop=true sync=" + (sync ? "true" : "false");
        GError* err = nullptr;
        p = gst_parse_launch(d.c_str(), &err);
        if (err) g_error_free(err);
        if (err || !p) return false;
        src = gst_bin_get_by_name(GST_BIN(p), "src");
        demux = gst_bin_get_by_name(GST_BIN(p), "d");
        sink = gst_bin_get_by_name(GST_BIN(p), "sink");
        queue = gst_bin_get_by_name(GST_BIN(p), "q");
        // The demultiplexer makes its pads anew on every start: the video pad goes to the queue.
        g_signal_connect(demux, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer q) {
                             gchar* name = gst_pad_get_name(pad);
                             const bool video = g_str_has_prefix(name, "video");
                             g_free(name);
                             GstPad* in = gst_element_get_static_pad(GST_ELEMENT(q), "sink");
                             if (video && !gst_pad_is_linked(in)) gst_pad_link(pad, in);
                             gst_object_unref(in);
                         }),
                         queue);
        return true;
    }
    // Stopped, pointed at the program, playing again.
    void restart(int32_t program, const std::function<void()>& whileStopped) {
        gst_element_set_state(p, GST_STATE_NULL);
        if (whileStopped) whileStopped();
        g_object_set(demux, "program-number", int(program), nullptr);
        gst_element_set_state(p, GST_STATE_PLAYING);
    }
    bool firstPicture() {
        GstSample* s = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_SECOND);
        if (s) gst_sample_unref(s);
        return s != nullptr;
    }
    ~PlainPipeline() {
        if (p) gst_element_set_state(p, GST_STATE_NULL);
        for (GstElement* e : {src, demux, sink, queue, p})
            if (e) gst_object_unref(e);
    }
    GstElement* p = nullptr;
    GstElement* src = nullptr;
    GstElement* demux = nullptr;
    GstElement* sink = nullptr;
    GstElement* queue = nullptr;
};

// One untimed retune (plug-ins load once per process), then the timed ones, each after
// `settle` of running picture.
void timeRetunes(benchmark::State& state, const std::function<bool()>& retune, std::chrono::milliseconds settle) {
    if (!retune()) {
        state.SkipWithError("no picture from the plain pipeline");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::this_thread::sleep_for(settle);
        state.ResumeTiming();
        if (!retune()) {
            state.SkipWithError("no picture after a retune");
            break;
        }
    }
}

void BM_PlainRetune(benchmark::State& state) {
    gst_init(nullptr, nullptr);
    const std::string files[2] = {home() + "/films.ts", home() + "/music.ts"};
    if (!makeMultiplex(files[0], 18, 0x131, kServices[0].sid) || !makeMultiplex(files[1], 18, 0x151, kServices[1].sid)) {
        state.SkipWithError("cannot make the multiplexes");
        return;
    }
    PlainPipeline pipe;
    if (!pipe.open("filesrc", true)) {
        state.SkipWithError("pipeline elements missing");
        return;
    }
    int next = 0;
    timeRetunes(state, [&] {
        const int i = next;
        next ^= 1;
        pipe.restart(kServices[i].sid, [&] { g_object_set(pipe.src, "location", files[i].c_str(), nullptr); });
        return pipe.firstPicture();
    }, std::chrono::milliseconds(0));
}
BENCHMARK(BM_PlainRetune)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// The same two virtual multiplexes as the tuner delivers them (generated once, looped and
// padded to the multiplex rate, each chunk handed over when its last packet is due), fed
// into the plain pipeline through a live appsrc. Each iteration retunes it as a plain
// application would: stop, start the other multiplex from its beginning, select the
// program, play, and wait for the first decoded picture.
void BM_PlainLiveRetune(benchmark::State& state) {
    gst_init(nullptr, nullptr);
    plat::ScanTable table;
    if (!plat::readScanTable(NDX_RETUNE_TABLE, &table)) {
        state.SkipWithError("no scan table");
        return;
    }
    std::shared_ptr<const plat::MultiplexSegment> segs[2];
    for (int i = 0; i < 2; ++i) {
        const plat::VirtualMultiplex* m = table.find(uint64_t(kServices[i].frequency) * 1000);
        if (m) segs[i] = plat::multiplexSegment(*m);
        if (!segs[i]) {
            state.SkipWithError("cannot make the multiplexes");
            return;
        }
    }
    PlainPipeline pipe;
    if (!pipe.open("appsrc is-live=true do-timestamp=true format=time caps=video/mpegts,systemstream=true,packetsize=188",
                   false)) {
        state.SkipWithError("pipeline elements missing");
        return;
    }
    // The feeder: the tuner's pacing, one loop per tune.
    std::mutex m;
    std::condition_variable cv;
    std::unique_ptr<plat::MultiplexLoop> loop;
    int64_t baseMs = 0;
    bool quit = false;
    std::thread feeder([&] {
        constexpr size_t kChunk = 348;
        std::unique_lock g(m);
        while (!quit) {
            if (!loop) {
                cv.wait(g);
                continue;
            }
            const int64_t due = baseMs + loop->packetTimeUs(loop->packetsWritten() + kChunk) / 1000;
            const int64_t now = plat::clockMilliseconds();
            if (now < due) {
                cv.wait_for(g, std::chrono::milliseconds(due - now));
                continue;
            }
            GstBuffer* b = gst_buffer_new_allocate(nullptr, kChunk * 188, nullptr);
            GstMapInfo map;
            gst_buffer_map(b, &map, GST_MAP_WRITE);
            loop->read(map.data, kChunk);
            gst_buffer_unmap(b, &map);
            gst_app_src_push_buffer(GST_APP_SRC(pipe.src), b);
        }
    });
    int next = 0;
    timeRetunes(state, [&] {
        const int i = next;
        next ^= 1;
        pipe.restart(kServices[i].sid, [&] {
            std::lock_guard g(m);
            loop.reset();
        });
        {
            std::lock_guard g(m);
            baseMs = plat::clockMilliseconds();
            loop = std::make_unique<plat::MultiplexLoop>(segs[i], plat::kDefaultMultiplexRate, baseMs);
        }
        cv.notify_all();
        return pipe.firstPicture();
    }, std::chrono::milliseconds(400));
    {
        std::lock_guard g(m);
        quit = true;
    }
    cv.notify_all();
    feeder.join();
}
BENCHMARK(BM_PlainLiveRetune)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
