#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "media_fixture.h"
#include "ndx_probe.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/media/filters.h"
#include "plat/media/streamselect.h"

using namespace plat;
using media_test::MediaFixture;

namespace {

// Two programmes made with GStreamer's transport stream muxer: programme 1 has MPEG-2
// video 320x240 (PID 0x100) and two sound tracks, 48 kHz (0x101) and 32 kHz (0x102);
// programme 2 has video 176x144 (0x200) and 44.1 kHz mono sound (0x201). Programme 1's sound
// outlasts what the demultiplexer's and a tee's queues hold before a paused graph's renderer
// blocks them (about 2 s): a track switched while paused then still has most of the second
// track ahead of it, however far the demultiplexer ran before the switch.
const std::string& twoProgrammes() {
    static const std::string path = [] {
        // The pictures are encoded by ffmpeg beside the file and removed once it is made.
        const std::string cmd =
            ndx::test::mpeg2PictureCommand("{out}.a.m2v", 320, 240, 75) + " && " +
            ndx::test::mpeg2PictureCommand("{out}.b.m2v", 176, 144, 75) +
            " && gst-launch-1.0 -q -e mpegtsmux name=m "
            "prog-map='program_map,sink_256=(int)1,sink_257=(int)1,sink_258=(int)1,sink_512=(int)2,sink_513=(int)2' "
            "! filesink location='{out}' "
            "filesrc location='{out}.a.m2v' ! mpegvideoparse ! m.sink_256 "
            "audiotestsrc num-buffers=150 ! audio/x-raw,rate=48000,channels=2 ! avenc_mp2 ! mpegaudioparse ! m.sink_257 "
            "audiotestsrc num-buffers=150 freq=880 ! audio/x-raw,rate=32000,channels=2 ! avenc_mp2 ! mpegaudioparse "
            "! m.sink_258 "
            "filesrc location='{out}.b.m2v' ! mpegvideoparse ! m.sink_512 "
            "audiotestsrc num-buffers=100 ! audio/x-raw,rate=44100,channels=1 ! avenc_mp2 ! mpegaudioparse ! m.sink_513 "
            ">/dev/null; rc=$?; rm -f '{out}'.*.m2v; exit $rc";
        // Made once per run.
        std::string p = ndx::test::sharedMedia("two-programmes.ts", cmd);
        EXPECT_FALSE(p.empty()) << "the stream could not be made";
        return p;
    }();
    return path;
}

// An entry of a file's first stream, as ffprobe reads it.
std::string probeValue(const std::string& path, const std::string& entry) {
    return ndx::test::MediaProbe(path)[ndx::test::MediaProbe::streamKey(0, entry)];
}

// The sample rates of an MPEG-1 layer II elementary stream, frame by frame.
std::vector<int> frameRates(const std::string& path) {
    static const int kbps[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
    static const int rates[4] = {44100, 48000, 32000, 0};
    std::vector<int> out;
    auto data = readFile(path);
    if (!data) return out;
    const auto* b = reinterpret_cast<const uint8_t*>(data->data());
    size_t i = 0, n = data->size();
    while (i + 4 <= n) {
        if (b[i] != 0xFF || (b[i + 1] & 0xFE) != 0xFC) break;  // MPEG-1, layer II
        int rate = rates[(b[i + 2] >> 2) & 3], bitrate = kbps[b[i + 2] >> 4];
        if (!rate || !bitrate) break;
        out.push_back(rate);
        i += size_t(144 * bitrate * 1000 / rate + ((b[i + 2] >> 1) & 1));
    }
    return out;
}

class StreamSelection : public MediaFixture {
protected:
    void SetUp() override {
        graph = FilterGraph::create();
        ASSERT_EQ(graph->addSourceFilter(twoProgrammes(), "Source", &source), S_OK);
        ASSERT_EQ(createFilterByName("MPEG-2 Demultiplexer", &demux), S_OK);
        ASSERT_EQ(graph->addFilter(demux, "Demux"), S_OK);
        ASSERT_EQ(graph->connectDirect(source->pins().front().get(), demux->findPin("MPEG-2 Stream").get()), S_OK);
        select = queryInterface<StreamSelect>(demux);
        ASSERT_TRUE(select);
        ASSERT_TRUE(demux->findPin("Video") && demux->findPin("Audio"));
    }
    void TearDown() override {
        if (graph) graph->stop();
    }
    Ref<Filter> writer(const std::string& path) {
        Ref<Filter> w;
        EXPECT_EQ(createFilter(CLSID_FileWriter, &w), S_OK);
        EXPECT_EQ(queryInterface<FileSinkFilter>(w)->setFileName(path, nullptr), S_OK);
        EXPECT_FALSE(failed(graph->addFilter(w, "")));
        return w;
    }
    int indexOf(const std::string& namePart) {
        int32_t n = 0;
        select->count(&n);
        for (int32_t i = 0; i < n; ++i) {
            StreamSelectInfo info;
            if (succeeded(select->info(i, &info)) && info.name.find(namePart) != std::string::npos) return i;
        }
        ADD_FAILURE() << "no stream " << namePart;
        return -1;
    }
    std::map<std::string, bool> enabled() {
        std::map<std::string, bool> out;
        int32_t n = 0;
        select->count(&n);
        for (int32_t i = 0; i < n; ++i) {
            StreamSelectInfo info;
            if (succeeded(select->info(i, &info))) out[info.name] = info.flags & AMSTREAMSELECTINFO_ENABLED;
        }
        return out;
    }
    void runToEnd() {
        ASSERT_FALSE(failed(graph->run()));
        int32_t code = 0;
        EXPECT_EQ(graph->waitForCompletion(60000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
    }

    Ref<FilterGraph> graph;
    Ref<Filter> source, demux;
    Ref<StreamSelect> select;
};

TEST_F(StreamSelection, ListsEveryProgrammeAndSwitchesProgrammeWhenStopped) {
    int32_t n = 0;
    ASSERT_EQ(select->count(&n), S_OK);
    ASSERT_EQ(n, 5);
    StreamSelectInfo info;
    ASSERT_EQ(select->info(0, &info), S_OK);
    EXPECT_EQ(info.name, "Programme 1: Video 0x100");
    EXPECT_EQ(info.mt.majorType, MEDIATYPE_Video);
    EXPECT_EQ(info.group, 0u);
    EXPECT_EQ(select->info(5, &info), E_INVALIDARG);
    EXPECT_EQ(select->info(-1, &info), E_INVALIDARG);
    EXPECT_EQ(enabled(), (std::map<std::string, bool>{{"Programme 1: Video 0x100", true},
                                                      {"Programme 1: Audio 0x101", true},
                                                      {"Programme 1: Audio 0x102", false},
                                                      {"Programme 2: Video 0x200", false},
                                                      {"Programme 2: Audio 0x201", false}}));
    ASSERT_EQ(select->info(indexOf("Audio 0x102"), &info), S_OK);
    EXPECT_EQ(info.group, 1u);
    EXPECT_TRUE(info.flags & AMSTREAMSELECTINFO_EXCLUSIVE);

    const std::string v1 = tmpPath("p1.m2v"), a1 = tmpPath("p1.mp2");
    Ref<Filter> vw = writer(v1), aw = writer(a1);
    ASSERT_EQ(graph->connectDirect(demux->findPin("Video").get(), vw->pins().front().get()), S_OK);
    ASSERT_EQ(graph->connectDirect(demux->findPin("Audio").get(), aw->pins().front().get()), S_OK);
    runToEnd();
    EXPECT_EQ(select->enable(indexOf("Audio 0x201"), AMSTREAMSELECTENABLE_ENABLE), VFW_E_NOT_STOPPED)
        << "another programme only while stopped";
    ASSERT_EQ(graph->stop(), S_OK);
    EXPECT_EQ(probeValue(v1, "width"), "320");
    EXPECT_EQ(probeValue(a1, "sample_rate"), "48000");

    // Choosing programme 2's sound brings its picture along.
    ASSERT_EQ(select->enable(indexOf("Audio 0x201"), AMSTREAMSELECTENABLE_ENABLE), S_OK);
    EXPECT_EQ(enabled(), (std::map<std::string, bool>{{"Programme 1: Video 0x100", false},
                                                      {"Programme 1: Audio 0x101", false},
                                                      {"Programme 1: Audio 0x102", false},
                                                      {"Programme 2: Video 0x200", true},
                                                      {"Programme 2: Audio 0x201", true}}));
    const std::string v2 = tmpPath("p2.m2v"), a2 = tmpPath("p2.mp2");
    ASSERT_EQ(queryInterface<FileSinkFilter>(vw)->setFileName(v2, nullptr), S_OK);
    ASSERT_EQ(queryInterface<FileSinkFilter>(aw)->setFileName(a2, nullptr), S_OK);
    runToEnd();
    ASSERT_EQ(graph->stop(), S_OK);
    EXPECT_EQ(probeValue(v2, "width"), "176");
    const ndx::test::MediaProbe sound(a2);
    EXPECT_EQ(sound[ndx::test::MediaProbe::streamKey(0, "sample_rate")], "44100");
    EXPECT_EQ(sound[ndx::test::MediaProbe::streamKey(0, "channels")], "1");

    EXPECT_EQ(select->enable(0, 0), E_NOTIMPL) << "a group cannot be left without a stream";
    EXPECT_EQ(select->enable(0, AMSTREAMSELECTENABLE_ENABLEALL), E_NOTIMPL);
    EXPECT_EQ(select->enable(7, AMSTREAMSELECTENABLE_ENABLE), E_INVALIDARG);
    for (const std::string& f : {v1, a1, v2, a2}) std::remove(f.c_str());
}

TEST_F(StreamSelection, SoundTrackSwitchesWhilePlaying) {
    // The sound goes to a file and, through a tee, to a real-time renderer that holds the
    // graph in step with the clock.
    Ref<Filter> tee, renderer;
    ASSERT_EQ(createFilterByName("Infinite Pin Tee Filter", &tee), S_OK);
    ASSERT_EQ(graph->addFilter(tee, "Tee"), S_OK);
    ASSERT_EQ(createFilterByName("Null Audio Renderer", &renderer, CLSID_AudioRendererCategory), S_OK);
    ASSERT_EQ(graph->addFilter(renderer, "Sound"), S_OK);
    const std::string a = tmpPath("sound.mp2");
    Ref<Filter> aw = writer(a);
    ASSERT_EQ(graph->connectDirect(demux->findPin("Audio").get(), tee->findPin("Input").get()), S_OK);
    ASSERT_EQ(graph->connectDirect(tee->findPin("Output1").get(), aw->pins().front().get()), S_OK);
    ASSERT_EQ(graph->connect(tee->findPin("Output2").get(), renderer->pins().front().get()), S_OK)
        << "a decoder comes in between";
    // Paused: the renderer holds the first sound, so the demultiplexer's streams exist.
    ASSERT_FALSE(failed(graph->pause()));
    FilterState state{};
    ASSERT_EQ(graph->getState(20000, &state), S_OK);
    ASSERT_EQ(select->enable(indexOf("Audio 0x102"), AMSTREAMSELECTENABLE_ENABLE), S_OK);
    EXPECT_TRUE(enabled()["Programme 1: Audio 0x102"]);
    EXPECT_FALSE(enabled()["Programme 1: Audio 0x101"]);
    runToEnd();
    ASSERT_EQ(graph->stop(), S_OK);
    std::vector<int> rates = frameRates(a);
    ASSERT_FALSE(rates.empty());
    EXPECT_EQ(rates.back(), 32000) << "the file ends with the second track";
    // What the demultiplexer had queued before the switch is of the first track; the rest
    // of the second follows.
    EXPECT_GT(std::count(rates.begin(), rates.end(), 48000), 0);
    EXPECT_GE(std::count(rates.begin(), rates.end(), 32000), 10) << rates.size() << " frames";
    EXPECT_TRUE(std::is_sorted(rates.begin(), rates.end(), [](int x, int y) { return x > y; }))
        << "48 kHz frames only before the switch, none after";
    std::remove(a.c_str());
}

} // namespace
