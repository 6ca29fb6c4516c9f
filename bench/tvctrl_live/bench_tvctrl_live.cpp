// Run: bench_tvctrl_live [--benchmark_filter=...]
//
// BM_ControlInitToBuilt: a TV control on the virtual analogue card with timeshifting,
// from Init to the host's "built" event (the live graph into the stream buffer and the
// playback graph from it, assembled and connected, not run).
// BM_PlainPipelines: the same elements as two plain GStreamer pipelines (card picture and
// sound -> MPEG-2 and MPEG audio encoders -> transport stream multiplexer -> sink; source
// -> demultiplexer -> decoders -> sinks), parsed and brought to READY.
// Both run in the same process after one untimed build each (plug-ins load once); compare
// their real times (target: the control at most 2x).
#include <benchmark/benchmark.h>
#include <gst/gst.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/media/devices.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom_dispatch.h"

namespace {

constexpr uint32_t kHostMsg = 0x8150;

class Host : public plat::Window {
public:
    Host() {
        onMessageRange(kHostMsg, kHostMsg, [this](plat::MessageId, plat::WParam w, plat::LParam) {
            if (w == 2) built = true;
            return plat::LResult(0);
        });
        onMessageRange(99, 99, [this](plat::MessageId, plat::WParam, plat::LParam) {
            failed = true;
            return plat::LResult(0);
        });
        create({});
    }
    bool built = false;
    bool failed = false;
};

void prepareHome() {
    static bool done = false;
    if (done) return;
    done = true;
    const char* t = std::getenv("TMPDIR");
    std::string home = std::string(t && *t ? t : "/tmp") + "/bench-tvlive-" + std::to_string(::getpid());
    plat::makeFolders(home);
    ::setenv("NDX_HOME", home.c_str(), 1);
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::VideoCapture;
    d.friendlyName = "Test Card";
    d.virtualKind = "analog";
    d.virtualOptions = {{"channels", "2,5,7"}};
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    plat::writeDeviceList(plat::deviceListPath(), {d}, false);
}

void BM_ControlInitToBuilt(benchmark::State& state) {
    prepareHome();
    Host host;
    plat::xml::Document settings;
    settings.loadXml("<TV><UseVMR>0</UseVMR></TV>");
    // One untimed build first: the media plug-ins load once per process, for both sides.
    bool warm = false;
    for (auto _ : state) {
        state.PauseTiming();
        if (!warm) {
            warm = true;
            plat::DispatchRef dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
            plat::DispatchRef ctrl = plat::makeObject<CZTVCtrl>();
            plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, host.handle(), kHostMsg);
            plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(true), 0, dom.get());
        }
        host.built = host.failed = false;
        plat::DispatchRef dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        plat::DispatchRef ctrl = plat::makeObject<CZTVCtrl>();
        plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, host.handle(), kHostMsg);
        state.ResumeTiming();
        plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(true), 0, dom.get());
        plat::LoopOptions o;
        o.timeoutMs = 20000;
        plat::runUntil([&] { return host.built || host.failed; }, o);
        state.PauseTiming();
        CTVCont* tv = static_cast<CZTVCtrl*>(ctrl.get())->Controller();
        if (!host.built || !tv->m_pStreamBufferSink) {
            std::fprintf(stderr, "built %d failed %d error '%s' sbe %d\n", host.built, host.failed,
                         tv->m_sLastError.c_str(), tv->m_bUseSBE);
            state.SkipWithError("the control did not build a timeshifted graph");
            break;
        }
        ctrl = nullptr;
        dom = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ControlInitToBuilt)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PlainPipelines(benchmark::State& state) {
    gst_init(nullptr, nullptr);
    const char* live =
        "videotestsrc is-live=true ! video/x-raw,width=320,height=240 ! tee name=t ! queue ! videoconvert ! "
        "videoscale ! video/x-raw,format=I420 ! mpeg2enc format=3 ! mpegvideoparse ! mux.sink_224 "
        "audiotestsrc is-live=true ! audio/x-raw,rate=48000,channels=2 ! tee name=t2 ! queue ! audioconvert ! "
        "audioresample ! avenc_mp2 ! mpegaudioparse ! mux.sink_192 mpegtsmux name=mux ! appsink sync=false";
    const char* play =
        "appsrc caps=video/mpegts,systemstream=true ! tsdemux name=d d. ! queue ! mpegvideoparse ! avdec_mpeg2video ! "
        "videoconvert ! appsink d. ! queue ! mpegaudioparse ! mpg123audiodec ! audioconvert ! appsink";
    for (const char* d : {live, play}) {  // untimed: plug-ins load once per process
        GError* err = nullptr;
        if (GstElement* e = gst_parse_launch(d, &err)) gst_object_unref(e);
        if (err) g_error_free(err);
    }
    for (auto _ : state) {
        GError* err = nullptr;
        GstElement* a = gst_parse_launch(live, &err);
        GstElement* b = gst_parse_launch(play, &err);
        if (!a || !b) {
            state.SkipWithError("pipeline elements missing");
            break;
        }
        gst_element_set_state(a, GST_STATE_READY);
        gst_element_set_state(b, GST_STATE_READY);
        state.PauseTiming();
        gst_element_set_state(a, GST_STATE_NULL);
        gst_element_set_state(b, GST_STATE_NULL);
        gst_object_unref(a);
        gst_object_unref(b);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainPipelines)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
