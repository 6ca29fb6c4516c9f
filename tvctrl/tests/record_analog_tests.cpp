// Live recording on the virtual analogue card with software encoding: the recording
// branch hung onto the preview graph writes MPEG-2, AVI or Windows Media by the recording
// type, and comes off again when the recording stops.
#include <chrono>
#include <gtest/gtest.h>

#include <cstdio>

#include <cstdlib>
#include <ostream>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "ndx_probe.h"
#include "plat/base.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/media/renderers.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom_dispatch.h"
#include "record_fixture.h"
#include "tvctrl_fixture.h"
#include "ndx_ui.h"

namespace {

using plat::Ref;
namespace fs = std::filesystem;
using rectest::kHostMsg;
using rectest::Shell;
using rectest::TempDir;

// The graph's filters and connections by name: what a recording must leave as it found.
using Wiring = std::set<std::tuple<std::string, std::string, std::string>>;

Wiring WiringOf(plat::FilterGraph* g) {
    Wiring w;
    for (const Ref<plat::Filter>& f : g->filters()) {
        w.insert({f->name(), "", ""});
        for (const Ref<plat::Pin>& p : f->pins())
            if (p->direction() == plat::PinDirection::Output)
                if (Ref<plat::Pin> peer = p->connectedTo())
                    w.insert({f->name(), peer->filter() ? peer->filter()->name() : "?", peer->name()});
    }
    return w;
}

struct Format {
    const char* name;
    const char* settings;
    const char* file;
    const char* container;  // what ffprobe names the format
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }

// The MPEG-2 path's writer is the stream-writer stand-in, registered for these tests.
plat::HResult CallExport(const char* name) { return tvtest::CallExport(KETFILEWRITER_LIBRARY, name); }

class RecordAnalog : public ::testing::TestWithParam<Format>, public rectest::HostedControl {
protected:
    static void SetUpTestSuite() {
        // Text drawn over the picture needs the user interface.
        ndx::test::ensureUi();
        ASSERT_EQ(CallExport("DllRegisterServer"), plat::S_OK);
    }
    static void TearDownTestSuite() { EXPECT_EQ(CallExport("DllUnregisterServer"), plat::S_OK); }
    void TearDown() override {
        if (!ctrl) return;
        if (Ctl().m_pMediaControl) Ctl().m_pMediaControl->stop();
    }
    void Build(const std::string& settingsXml) {
        ASSERT_NO_FATAL_FAILURE(tvtest::UseVirtualCard());
        ASSERT_TRUE(settings.loadXml(settingsXml));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
        Ctl().EnableTrace(true);
        ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, host.handle(), kHostMsg), plat::S_OK);
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), 0, dom.get()), plat::S_OK);
        ASSERT_TRUE(Ctl().m_bInitialized);
        ASSERT_TRUE(Ctl().m_pMediaControl);
        ASSERT_GE(Ctl().m_pMediaControl->run(), 0);
    }
    // The step texts one method wrote to the trace log, in order.
    std::vector<std::string> Steps(const std::string& method) {
        std::vector<std::string> out;
        const std::string prefix = method + " : ";
        for (std::string line : plat::split(plat::readFile(Ctl().TraceLogPath()).value_or(""), '\n')) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        }
        return out;
    }
    plat::xml::Document settings;
    plat::DispatchRef dom;
};

TEST_P(RecordAnalog, RecordsAFileWithPictureAndSoundAndLiveTvGoesOn) {
    const Format& f = GetParam();
    // The card's own sound goes through the second tee, where the recording takes it.
    ASSERT_NO_FATAL_FAILURE(
        Build(std::string("<TV><UseVMR>0</UseVMR><AudioLineConnection>None</AudioLineConnection>") + f.settings +
              "</TV>"));
    ASSERT_TRUE(PictureRuns());
    const Wiring before = WiringOf(Ctl().m_pGraph.get());
    int32_t type = -1;
    Z().RecordingCodecType(&type);
    EXPECT_EQ(type, Ctl().m_nRecordingType);

    const std::string file = TempDir() + "/" + f.file;
    const auto recordFrom = std::chrono::steady_clock::now();
    ASSERT_EQ(Z().RecordFile(file), plat::S_OK) << Ctl().m_sLastError;
    ASSERT_TRUE(WaitEvent(7));
    EXPECT_TRUE(Ctl().m_bRecording);
    Serve(3000);
    // A loaded machine encodes slower than real time, so the file is recorded on (up to a
    // minute) until it holds two seconds: an MPEG program stream tells its length while it grows
    // (from its time stamps); the other containers write their length at the end, so their
    // pictures so far are counted at the stream's frame rate.
    auto held = [&]() -> double {
        const ndx::test::MediaProbe grown(file, std::string(f.container) == "mpeg" ? "" : "-count_packets");
        if (std::string(f.container) == "mpeg") return grown.duration() < 0 ? 0.0 : grown.duration();
        int num = 0, den = 0;
        const int frames = std::atoi(grown.stream("video", "nb_read_packets").c_str());
        if (std::sscanf(grown.stream("video", "r_frame_rate").c_str(), "%d/%d", &num, &den) != 2 || num <= 0 || den <= 0)
            return 0.0;
        const double rate = double(num) / den;
        return rate >= 1.0 && rate <= 100.0 ? frames / rate : -1.0;  // an odd rate tells nothing
    };
    for (int i = 0; i < 120; ++i) {
        const double h = held();
        if (h < 0.0 || h >= 2.0) break;
        Serve(500);
    }
    ASSERT_EQ(Z().Stop(), plat::S_OK);
    const double recorded = std::chrono::duration<double>(std::chrono::steady_clock::now() - recordFrom).count();
    ASSERT_TRUE(WaitEvent(10));
    EXPECT_FALSE(Ctl().m_bRecording);
    // The branch came off: the preview graph is as it was, and shows the picture.
    EXPECT_EQ(WiringOf(Ctl().m_pGraph.get()), before);
    if (std::string(f.name) == "Avi") {
        // Pin by pin, from the tee's picture through both codecs to the writer.
        const std::vector<std::string> golden = {
            "Term1",  "Term2",   "Term3",   "Term4",   "Term5",   "Term51",  "Term52",    "Term6",
            "Term7",  "Term8",   "Term9",   "Term10",  "Term11",  "Term12",  "Term121",   "Term122",
            "Term13", "Term131", "Term131", "Term131-1", "Term132", "Term14", "Term15"};
        EXPECT_EQ(Steps("TermRecordingSoft"), golden);
    }
    EXPECT_TRUE(PictureRuns()) << "live TV stopped with the recording";

    ASSERT_TRUE(fs::exists(file));
    // One reading of the file gives all that is checked of it.
    const ndx::test::MediaProbe probe(file, "-count_packets");
    const std::string format = probe["format.format_name"];
    EXPECT_NE(format.find(f.container), std::string::npos) << probe.text();
    const std::string streams = probe.streamTypes();
    EXPECT_NE(streams.find("video"), std::string::npos) << streams;
    EXPECT_NE(streams.find("audio"), std::string::npos) << streams;
    // The file lasts about as long as the recording, from its start: never longer than the
    // time from the start of the recording to its stop (how long that is depends on the load).
    const double duration = probe.duration();
    EXPECT_GT(duration, 1.5) << format;
    EXPECT_LT(duration, recorded + 1.0) << format << ", recorded for " << recorded << " s";
    // Pictures were written, not just headers.
    const std::string frames = probe.stream("video", "nb_read_packets");
    EXPECT_GT(std::atoi(frames.c_str()), 10) << frames;
    // Software encoding writes the picture with the chosen compressor.
    if (std::string(f.name) == "Avi") {
        const std::string codec = probe.stream("video", "codec_name");
        EXPECT_NE(codec.find("mpeg2video"), std::string::npos) << codec;
    }

    // A second recording in the same format on the same graph.
    const std::string again = TempDir() + "/again-" + f.file;
    ASSERT_EQ(Z().RecordFile(again), plat::S_OK) << Ctl().m_sLastError;
    Serve(1500);
    // On a loaded machine the encoder may not have written a picture yet: recorded on (up to
    // a minute) until the growing file shows its picture stream.
    for (int i = 0; i < 120; ++i) {
        const std::string so_far = ndx::test::MediaProbe(again).streamTypes();
        if (so_far.find("video") != std::string::npos) break;
        Serve(500);
    }
    ASSERT_EQ(Z().Stop(), plat::S_OK);
    EXPECT_EQ(WiringOf(Ctl().m_pGraph.get()), before);
    const std::string streams2 = ndx::test::MediaProbe(again).streamTypes();
    EXPECT_NE(streams2.find("video"), std::string::npos) << streams2;
    EXPECT_TRUE(PictureRuns());
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RecordAnalog,
    ::testing::Values(
        Format{"Mpeg2", "<RecordingType>2</RecordingType>", "news.mpg", "mpeg"},
        Format{"Avi",
               "<RecordingType>0</RecordingType><VideoCodec>Microsoft MPEG-2 Video Encoder</VideoCodec>"
               "<AudioCodec>Microsoft MPEG-2 Audio Encoder</AudioCodec>",
               "news.avi", "avi"},
        Format{"WindowsMedia", "<RecordingType>1</RecordingType><WMProfile></WMProfile>", "news.wmv", "asf"}),
    [](const ::testing::TestParamInfo<Format>& i) { return std::string(i.param.name); });

} // namespace
