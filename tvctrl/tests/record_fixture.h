#pragma once
// A control on the virtual DVB-T tuner with the digital graph as the control builds it
// when it goes digital: the receiver feeds a tee, whose branches are the second file
// writer (the recorder of the whole multiplex) and the demultiplexer. With timeshift the
// demultiplexer's streams go into the stream buffer and a second graph plays from it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/media/capture.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/media/streambuffer.h"
#include "plat/ui/loop.h"
#include "tvctrl_fixture.h"

namespace rectest {

using plat::Ref;
using Msgs = std::vector<std::pair<uint32_t, int64_t>>;
constexpr uint32_t kHostMsg = 0x8140;

inline std::string TempDir() {
    const char* t = std::getenv("TMPDIR");
    std::string dir = std::string(t && *t ? t : "/tmp") + "/ndx-record-" + std::to_string(::getpid());
    plat::makeFolders(dir);
    return dir;
}

// A control that posts its events to a recording host window, with the waits the tests use.
class HostedControl {
public:
    CTVCont& Ctl() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }
    CZTVCtrl& Z() { return *static_cast<CZTVCtrl*>(ctrl.get()); }

    // Frames keep reaching the renderer from now on.
    bool PictureRuns(uint64_t frames = 10) {
        auto stats = plat::queryInterface<plat::RenderStats>(Ctl().m_pVideoFilter);
        if (!stats) return false;
        const uint64_t base = stats->samplesRendered();
        plat::LoopOptions o;
        o.timeoutMs = 60000;  // ten pictures of a busy machine's live graph
        o.pollMs = 20;
        return plat::runUntil([&] { return stats->samplesRendered() >= base + frames; }, o) == plat::LoopResult::Done;
    }
    // Serves the loop for ms of real time.
    static void Serve(int ms) {
        plat::LoopOptions o;
        o.timeoutMs = ms;
        o.pollMs = 10;
        plat::runUntil([] { return false; }, o);
    }
    // The host messages whose event is one of `events`.
    bool WaitEvent(int64_t event, uint32_t msg = kHostMsg) {
        plat::LoopOptions o;
        o.timeoutMs = 60000;  // a graph's build or stop on a busy machine
        o.pollMs = 10;
        auto seen = [&] {
            for (auto& [m, w] : host.got)
                if (m == msg && w == event) return true;
            return false;
        };
        plat::runUntil(seen, o);
        return seen();
    }

    tvtest::Recorder host;
    plat::DispatchRef ctrl;
};

class DvbControl : public HostedControl {
public:
    // Builds and runs the graph, tuned to the first multiplex.
    void Build(bool timeshift, const plat::StreamBufferConfig* buffer = nullptr) {
        ASSERT_NO_FATAL_FAILURE(tvtest::UseVirtualDvbT());

        ctrl = plat::makeObject<CZTVCtrl>();
        CTVCont& tv = Ctl();
        tv.m_aCaptureDevices.Enumerate();
        for (int i = 0; i < tv.m_aCaptureDevices.GetCount(); ++i)
            if (tv.m_aCaptureDevices.GetAt(i)->m_bDigital) tv.m_nCaptureIndex = i;
        ASSERT_GE(tv.m_nCaptureIndex, 0);
        tv.m_sCaptureName = "Test DVB-T";
        tv.m_bDigitalMode = true;
        tv.m_bStage2Done = true;
        ASSERT_TRUE(tv.CreateVideoWindow());
        tv.AddMsgHost(host.handle(), kHostMsg);

        tv.m_pGraph = plat::FilterGraph::create();
        tv.m_pMediaControl = Ref<plat::MediaControl>(tv.m_pGraph.get());
        tv.m_pMediaEvent = Ref<plat::MediaEvent>(tv.m_pGraph.get());
        tv.m_pMediaEvent->setNotifyWindow(tv.m_hVideoWnd, WM_APP_GRAPHNOTIFY, 0);
        plat::FilterGraph* play = tv.m_pGraph.get();
        if (timeshift) {
            plat::StreamBufferConfig cfg;
            if (buffer) cfg = *buffer;
            cfg.folder = TempDir() + "/sbe";
            cfg.freeSpaceFloor = 0;
            tv.m_pStreamBufferSink = plat::createStreamBufferSink(cfg);
            tv.m_pStreamBufferSource = plat::createStreamBufferSource(tv.m_pStreamBufferSink);
            tv.m_pStreamSeeking = plat::queryInterface<plat::StreamBufferSeeking>(tv.m_pStreamBufferSource);
            ASSERT_TRUE(tv.m_pStreamSeeking);
            tv.m_pSourceGraph = plat::FilterGraph::create();
            tv.m_pSourceMediaControl = Ref<plat::MediaControl>(tv.m_pSourceGraph.get());
            tv.m_bSourceGraph = true;
            tv.m_bTimeshift = true;
            ASSERT_EQ(tv.m_pGraph->addFilter(tv.m_pStreamBufferSink, "Buffer Sink"), plat::S_OK);
            ASSERT_EQ(tv.m_pSourceGraph->addFilter(tv.m_pStreamBufferSource, "Buffer Source"), plat::S_OK);
            play = tv.m_pSourceGraph.get();
        }
        ASSERT_EQ(plat::createFilter(plat::CLSID_VideoRenderer, &tv.m_pVideoFilter), plat::S_OK);
        ASSERT_EQ(plat::createFilter(plat::CLSID_NullAudioRenderer, &tv.m_pAudioFilter), plat::S_OK);
        ASSERT_EQ(play->addFilter(tv.m_pVideoFilter, "Video Out"), plat::S_OK);
        ASSERT_EQ(play->addFilter(tv.m_pAudioFilter, "Audio Out"), plat::S_OK);
        ASSERT_EQ(plat::createFilter(plat::CLSID_InfTee, &tv.m_pTeeFilter2), plat::S_OK);
        ASSERT_EQ(tv.m_pGraph->addFilter(tv.m_pTeeFilter2, "Tee 2"), plat::S_OK);
        ASSERT_EQ(plat::createFilter(plat::CLSID_FileWriter, &tv.m_pFileWriteFilter), plat::S_OK);
        plat::queryInterface<plat::FileSinkFilter>(tv.m_pFileWriteFilter)->setFileName("/dev/null", nullptr);
        ASSERT_EQ(tv.m_pGraph->addFilter(tv.m_pFileWriteFilter, "File 2"), plat::S_OK);

        tv.m_BDAGraph.BuildGraph(&tv, timeshift);
        ASSERT_TRUE(tv.m_BDAGraph.m_bGraphBuilt);
        if (timeshift) {
            tv.m_pSourceBuilder = plat::CaptureGraphBuilder::create();
            ASSERT_EQ(tv.m_pSourceBuilder->setFiltergraph(tv.m_pSourceGraph), plat::S_OK);
            ASSERT_TRUE(tv.RenderBufferSource());
        }
        ASSERT_GE(tv.m_pGraph->run(), 0);
        // The first service of the first multiplex, tuned on the running graph.
        tv.TuneDVBChannel(474000, 8, 9018, 4100, 4164);
        ASSERT_EQ(tv.m_BDAGraph.m_nMappedVideo, 0x121u);
        if (timeshift) {
            ASSERT_GE(tv.m_pSourceGraph->run(), 0);
        }
    }
    void Stop() {
        if (!ctrl) return;
        CTVCont& tv = Ctl();
        if (tv.m_pSourceGraph) tv.m_pSourceGraph->stop();
        if (tv.m_pGraph) {
            tv.m_pGraph->stop();
            tv.m_BDAGraph.Reset(tv.m_pGraph.get());
        }
    }
};

// What a transport stream file holds: packets, continuity errors, the PIDs with payload.
struct TsCheck {
    size_t packets = 0;
    size_t continuityErrors = 0;
    size_t syncErrors = 0;
    std::map<uint16_t, size_t> pids;
};

inline TsCheck CheckTs(const std::string& path) {
    TsCheck r;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    std::map<uint16_t, int> last;
    for (size_t off = 0; off + 188 <= data.size(); off += 188) {
        const uint8_t* p = &data[off];
        ++r.packets;
        if (p[0] != 0x47) {
            ++r.syncErrors;
            continue;
        }
        const uint16_t pid = uint16_t(((p[1] & 0x1F) << 8) | p[2]);
        if (pid == 0x1FFF) continue;
        const bool payload = p[3] & 0x10;
        const int cc = p[3] & 0x0F;
        if (!payload) continue;
        ++r.pids[pid];
        auto it = last.find(pid);
        if (it != last.end() && cc != ((it->second + 1) & 0x0F) && cc != it->second) ++r.continuityErrors;
        last[pid] = cc;
    }
    if (data.size() % 188) ++r.syncErrors;
    return r;
}

// Runs a command and returns its standard output.
inline std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        ::pclose(f);
    }
    return out;
}

} // namespace rectest
