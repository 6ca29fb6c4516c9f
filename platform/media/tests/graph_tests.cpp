// Filter graphs over real GStreamer elements, on media made by ffmpeg at test time.
#include "media_fixture.h"

#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/media/renderers.h"
#include "plat/media/streamselect.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

using namespace plat;
using media_test::kGop;
using media_test::kSeconds;

namespace {

constexpr RefTime kSecond = kUnitsPerSecond;

std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

Ref<Filter> byName(FilterGraph& g, const char* name) {
    Ref<Filter> f;
    EXPECT_EQ(createFilterByName(name, &f), S_OK) << name;
    if (f) {
        EXPECT_TRUE(succeeded(g.addFilter(f, name))) << name;
    }
    return f;
}

Ref<Pin> pinOf(const Ref<Filter>& f, PinDirection dir, size_t index = 0) {
    for (Ref<Pin>& p : f->pins())
        if (p->direction() == dir && index-- == 0) return p;
    return nullptr;
}

// file source -> tee -> demultiplexer (video 0x100, audio 0x101) -> decoders -> renderers,
// and tee -> file writer.
struct PlaybackGraph {
    Ref<FilterGraph> graph = FilterGraph::create();
    Ref<Filter> source, tee, demux, vdec, adec, video, audio, writer;

    // mixerStreams > 0: the mixing renderer with that many inputs, only the first connected.
    explicit PlaybackGraph(const std::string& file, const std::string& copy = {}, int32_t mixerStreams = 0) {
        FilterGraph& g = *graph;
        source = byName(g, "File Source (Async.)");
        tee = byName(g, "Infinite Pin Tee Filter");
        demux = byName(g, "MPEG-2 Demultiplexer");
        vdec = byName(g, "Microsoft MPEG-2 Video Decoder");
        adec = byName(g, "MPEG Audio Decoder");
        video = byName(g, mixerStreams > 0 ? "Video Mixing Renderer 9" : "Video Renderer");
        if (mixerStreams > 0) {
            EXPECT_EQ(queryInterface<VmrFilterConfig>(video)->setNumberOfStreams(mixerStreams), S_OK);
        }
        Ref<Filter> a;
        EXPECT_EQ(createFilterByName("Null Audio Renderer", &a, CLSID_AudioRendererCategory), S_OK);
        audio = a;
        EXPECT_EQ(g.addFilter(audio, ""), S_OK);
        auto fs = queryInterface<FileSourceFilter>(source);
        EXPECT_EQ(fs->load(file, nullptr), S_OK);

        auto dmx = queryInterface<Mpeg2Demultiplexer>(demux);
        Ref<Pin> vpin, apin;
        MediaType mpa(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload);
        EXPECT_EQ(dmx->createOutputPin(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), "Video", &vpin), S_OK);
        EXPECT_EQ(dmx->createOutputPin(mpa, "Audio", &apin), S_OK);
        EXPECT_EQ(dmx->mapStream("Video", 0x100), S_OK);
        EXPECT_EQ(dmx->mapStream("Audio", 0x101), S_OK);

        EXPECT_EQ(g.connectDirect(pinOf(source, PinDirection::Output).get(), pinOf(tee, PinDirection::Input).get()), S_OK);
        EXPECT_EQ(g.connectDirect(tee->findPin("Output1").get(), pinOf(demux, PinDirection::Input).get()), S_OK);
        EXPECT_EQ(g.connectDirect(vpin.get(), pinOf(vdec, PinDirection::Input).get()), S_OK);
        EXPECT_EQ(g.connectDirect(pinOf(vdec, PinDirection::Output).get(), pinOf(video, PinDirection::Input).get()), S_OK);
        EXPECT_EQ(g.connectDirect(apin.get(), pinOf(adec, PinDirection::Input).get()), S_OK);
        EXPECT_EQ(g.connectDirect(pinOf(adec, PinDirection::Output).get(), pinOf(audio, PinDirection::Input).get()), S_OK);
        if (!copy.empty()) {
            writer = byName(g, "File writer");
            EXPECT_EQ(queryInterface<FileSinkFilter>(writer)->setFileName(copy, nullptr), S_OK);
            EXPECT_TRUE(tee->findPin("Output2"));
            EXPECT_EQ(g.connectDirect(tee->findPin("Output2").get(), pinOf(writer, PinDirection::Input).get()), S_OK);
        }
        // Run as fast as the machine allows: no clock.
        g.setSyncSource(false);
    }
    RenderStats& videoStats() { return *dynamic_cast<RenderStats*>(video.get()); }
    RenderStats& audioStats() { return *dynamic_cast<RenderStats*>(audio.get()); }
};

int32_t waitDone(FilterGraph& g, int32_t ms = 60000) {
    int32_t code = 0;
    EXPECT_EQ(g.waitForCompletion(ms, &code), S_OK);
    return code;
}

class MediaGraph : public media_test::MediaFixture {};

} // namespace

TEST_F(MediaGraph, GraphByFriendlyNamesDecodesAndCopiesTheStream) {
    const std::string copy = tmpPath("copy.ts");
    PlaybackGraph pg(transportStream(), copy);
    FilterGraph& g = *pg.graph;

    // The complete event arrives as the caller's message at its window.
    Window win;
    CreateParams cp;
    cp.className = "MediaTestSink";
    ASSERT_TRUE(win.create(cp));
    bool complete = false;
    std::vector<int32_t> codes;
    win.onMessage(0x8001, [&](WParam, LParam l) {
        EXPECT_EQ(l, 77);
        int32_t code = 0;
        intptr_t p1 = 0, p2 = 0;
        while (g.getEvent(&code, &p1, &p2, 0) == S_OK) {
            codes.push_back(code);
            complete |= code == EC_COMPLETE;
            g.freeEventParams(code, p1, p2);
        }
        return LResult(0);
    });
    ASSERT_EQ(g.setNotifyWindow(win.handle(), 0x8001, 77), S_OK);

    ASSERT_TRUE(succeeded(g.run()));
    ASSERT_EQ(runUntil([&] { return complete; }, LoopOptions{{}, 60000, 20}), LoopResult::Done);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_ERRORABORT), 0);
    ASSERT_EQ(g.stop(), S_OK);

    EXPECT_EQ(pg.videoStats().samplesRendered(), uint64_t(kSeconds * 25));
    // MPEG audio decodes in frames of 1152 samples; the encoder pads the last one.
    uint64_t samples = pg.audioStats().samplesRendered();
    EXPECT_GE(samples, uint64_t(kSeconds * 48000 - 1152));
    EXPECT_LE(samples, uint64_t(kSeconds * 48000 + 2 * 1152));
    const std::string written = readAll(copy), original = readAll(transportStream());
    EXPECT_EQ(written.size(), original.size());
    EXPECT_TRUE(written == original);

    int32_t w = 0, h = 0;
    ASSERT_EQ(g.getVideoSize(&w, &h), S_OK);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    int32_t size = 0;
    ASSERT_EQ(g.getCurrentImage(&size, nullptr), S_OK);
    ASSERT_EQ(size, 40 + 320 * 240 * 4);
    std::vector<uint8_t> image(size_t(size), 0);
    ASSERT_EQ(g.getCurrentImage(&size, image.data()), S_OK);
    // The test pattern's colour bars fill the top rows (stored last, bottom-up): not black.
    const uint8_t* top = image.data() + 40 + size_t(239) * 320 * 4;
    int lit = 0;
    for (int x = 0; x < 320; ++x) lit += top[x * 4] + top[x * 4 + 1] + top[x * 4 + 2] > 100;
    EXPECT_GT(lit, 200);
}

// The MPEG-2 decoder's pictures leave it in a handful of blocks used again and again. Decoding
// straight into the buffers it hands on, the decoder keeps the pictures later ones are
// predicted from, and each of those was copied on its way out into a fresh block (mapped and
// faulted in anew for every picture: the dearest step of live TV on a busy machine).
TEST_F(MediaGraph, DecodedPicturesLeaveTheDecoderInBlocksItUsesAgain) {
    PlaybackGraph pg(transportStream());
    FilterGraph& g = *pg.graph;
    struct Seen {
        std::mutex m;
        std::set<const void*> blocks;
        int pictures = 0;
    } seen;
    Ref<Pin> out = pinOf(pg.vdec, PinDirection::Output);
    ASSERT_TRUE(out && out->pad());
    gst_pad_add_probe(out->pad(), GST_PAD_PROBE_TYPE_BUFFER,
                      [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                          auto* s = static_cast<Seen*>(data);
                          GstMapInfo map;
                          GstBuffer* buf = GST_PAD_PROBE_INFO_BUFFER(info);
                          if (!gst_buffer_map(buf, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
                          std::lock_guard lock(s->m);
                          s->blocks.insert(map.data);
                          ++s->pictures;
                          gst_buffer_unmap(buf, &map);
                          return GST_PAD_PROBE_OK;
                      },
                      &seen, nullptr);
    ASSERT_TRUE(succeeded(g.run()));
    EXPECT_EQ(waitDone(g), EC_COMPLETE);
    EXPECT_EQ(g.stop(), S_OK);
    std::lock_guard lock(seen.m);
    EXPECT_EQ(uint64_t(seen.pictures), pg.videoStats().samplesRendered());
    ASSERT_GT(seen.pictures, 100);
    EXPECT_LE(seen.blocks.size(), 16u) << seen.pictures << " pictures";
}

TEST_F(MediaGraph, IntelligentRenderInsertsDemultiplexerAndDecodersByMerit) {
    Ref<FilterGraph> graph = FilterGraph::create();
    FilterGraph& g = *graph;
    ASSERT_EQ(g.renderFile(transportStream()), S_OK);
    std::vector<std::string> names;
    for (Ref<Filter>& f : g.filters()) names.push_back(f->friendlyName());
    auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
    EXPECT_TRUE(has("MPEG-2 Demultiplexer"));
    EXPECT_TRUE(has("Microsoft MPEG-2 Video Decoder"));
    EXPECT_TRUE(has("MPEG Audio Decoder"));
    EXPECT_TRUE(has("Video Renderer"));
    EXPECT_TRUE(has("Default DirectSound Device"));
    g.setSyncSource(false);
    ASSERT_TRUE(succeeded(g.run()));
    EXPECT_EQ(waitDone(g), EC_COMPLETE);
    EXPECT_EQ(g.stop(), S_OK);

    // A type nothing takes (an MPEG-1 system stream): the Windows result, and the graph as it was.
    Ref<Filter> demux;
    for (Ref<Filter>& f : g.filters())
        if (f->friendlyName() == "MPEG-2 Demultiplexer") demux = f;
    ASSERT_TRUE(demux);
    Ref<Pin> text;
    ASSERT_EQ(queryInterface<Mpeg2Demultiplexer>(demux)->createOutputPin(MediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System), "Odd", &text), S_OK);
    size_t before = g.filters().size();
    EXPECT_EQ(g.render(text.get()), VFW_E_CANNOT_RENDER);
    EXPECT_EQ(g.filters().size(), before);
    EXPECT_FALSE(text->connectedTo());
}

TEST_F(MediaGraph, ConnectionRulesAndUnmappedTypes) {
    Ref<FilterGraph> graph = FilterGraph::create();
    FilterGraph& g = *graph;
    Ref<Filter> vdec = byName(g, "Microsoft MPEG-2 Video Decoder");
    Ref<Filter> video = byName(g, "Video Renderer");
    Ref<Filter> adec = byName(g, "MPEG Audio Decoder");
    Pin* vout = pinOf(vdec, PinDirection::Output).get();
    Pin* vin = pinOf(video, PinDirection::Input).get();
    EXPECT_EQ(g.connectDirect(vin, vout), VFW_E_INVALID_DIRECTION);
    // Audio into a video decoder: no type both sides take.
    EXPECT_EQ(g.connectDirect(pinOf(adec, PinDirection::Output).get(), pinOf(vdec, PinDirection::Input).get()),
              VFW_E_NO_ACCEPTABLE_TYPES);
    MediaType unmapped(MEDIATYPE_Video, guidOf("11111111-2222-3333-4444-555555555555"));
    EXPECT_EQ(g.connectDirect(vout, vin, &unmapped), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(g.connectDirect(vout, vin), S_OK);
    EXPECT_EQ(g.connectDirect(vout, vin), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(g.disconnect(vin), S_OK);
    EXPECT_FALSE(vout->connectedTo());
    EXPECT_EQ(g.connect(vout, vin), S_OK);
    // Names stay unique in the graph.
    Ref<Filter> second;
    ASSERT_EQ(createFilterByName("video renderer", &second), S_OK);
    EXPECT_TRUE(succeeded(g.addFilter(second, "Video Renderer")));
    EXPECT_EQ(second->name(), "Video Renderer 0001");
    EXPECT_EQ(g.findFilterByName("Video Renderer 0001"), second);
    EXPECT_EQ(g.removeFilter(second), S_OK);
    EXPECT_EQ(g.removeFilter(second), VFW_E_NOT_IN_GRAPH);
    Ref<Filter> none;
    EXPECT_EQ(createFilterByName("No Such Filter", &none), VFW_E_NOT_FOUND);
}

TEST_F(MediaGraph, DamagedFileEndsInErrorAbort) {
    const std::string bad = tmpPath("damaged.ts");
    {
        // Transport packet headers with nothing decodable behind them.
        std::string junk(188 * 400, '\0');
        for (size_t i = 0; i < junk.size(); ++i) junk[i] = char((i * 7919u) >> 3);
        std::ofstream(bad, std::ios::binary) << junk;
    }
    Ref<FilterGraph> graph = FilterGraph::create();
    FilterGraph& g = *graph;
    Ref<Filter> src;
    ASSERT_EQ(g.addSourceFilter(bad, "", &src), S_OK);
    Ref<Filter> demux = byName(g, "MPEG-2 Demultiplexer");
    MediaType ts(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
    ASSERT_EQ(g.connectDirect(pinOf(src, PinDirection::Output).get(), pinOf(demux, PinDirection::Input).get(), &ts), S_OK);
    Ref<Pin> vpin;
    queryInterface<Mpeg2Demultiplexer>(demux)->createOutputPin(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), "Video", &vpin);
    queryInterface<Mpeg2Demultiplexer>(demux)->mapStream("Video", 0x100);
    ASSERT_EQ(g.render(vpin.get()), S_OK);
    g.setSyncSource(false);
    g.run();
    EXPECT_EQ(waitDone(g), EC_ERRORABORT);
    EXPECT_EQ(g.stop(), S_OK);
}

namespace {
// The file rendered by the graph itself: source straight into the demultiplexer.
struct RenderedFile {
    Ref<FilterGraph> graph = FilterGraph::create();
    Ref<Filter> video;
    explicit RenderedFile(const std::string& file) {
        EXPECT_EQ(graph->renderFile(file), S_OK);
        video = graph->findFilterByName("Video Renderer");
        EXPECT_TRUE(video);
        graph->setSyncSource(false);
    }
    RenderStats& stats() { return *dynamic_cast<RenderStats*>(video.get()); }
};
} // namespace

TEST_F(MediaGraph, SeekLandsWithinOneGroupOfPictures) {
    RenderedFile rf(transportStream());
    FilterGraph& g = *rf.graph;
    RefTime duration = 0;
    ASSERT_TRUE(succeeded(g.pause()));
    FilterState st{};
    ASSERT_EQ(g.getState(10000, &st), S_OK);
    EXPECT_EQ(st, FilterState::Paused);
    ASSERT_EQ(g.getDuration(&duration), S_OK);
    EXPECT_NEAR(double(duration), double(kSeconds * kSecond), 0.1 * kSecond);
    RefTime earliest = -1, latest = -1;
    ASSERT_EQ(g.getAvailable(&earliest, &latest), S_OK);
    EXPECT_EQ(earliest, 0);
    EXPECT_GT(latest, 7 * kSecond);

    RefTime target = 5 * kSecond;
    ASSERT_EQ(g.setPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                             AM_SEEKING_NoPositioning), S_OK);
    ASSERT_EQ(g.getState(10000, &st), S_OK);
    ASSERT_TRUE(succeeded(g.run()));
    EXPECT_EQ(waitDone(g), EC_COMPLETE);
    g.stop();
    const RefTime gop = kGop * kSecond / 25;
    RefTime first = rf.stats().firstStreamTime();
    EXPECT_GE(first, target - gop);
    EXPECT_LE(first, target + gop);
    // Every frame from there to the end, none from before.
    uint64_t frames = rf.stats().samplesRendered();
    RefTime span = rf.stats().lastStreamTime() - first;
    EXPECT_NEAR(double(frames), double(span / (kSecond / 25) + 1), 1.0) << first << " " << rf.stats().lastStreamTime();
}

// The mixing renderer's spare inputs have nothing upstream to seek and never end: seeks
// still land and the end still comes. From the moment a seek is asked its position reads
// back, never the old one or the flushed segment's start, until the pipeline can tell it
// again itself.
TEST_F(MediaGraph, SpareMixerInputsHoldUpNeitherSeeksNorTheEnd) {
    PlaybackGraph pg(transportStream(), {}, 4);
    FilterGraph& g = *pg.graph;
    ASSERT_TRUE(succeeded(g.pause()));
    FilterState st{};
    ASSERT_EQ(g.getState(10000, &st), S_OK);
    for (RefTime target : {2 * kSecond, 4 * kSecond, 6 * kSecond, 3 * kSecond}) {
        ASSERT_EQ(g.setPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
        RefTime now = -1;
        EXPECT_EQ(g.getCurrentPosition(&now), S_OK);
        EXPECT_EQ(now, target);
    }
    ASSERT_EQ(g.getState(10000, &st), S_OK);
    RefTime now = -1;
    EXPECT_EQ(g.getCurrentPosition(&now), S_OK);
    EXPECT_NEAR(double(now), double(3 * kSecond), double(kGop * kSecond / 25));
    // Rate changes go through the same sinks.
    EXPECT_EQ(g.setRate(2.0), S_OK);
    // Settled, the position is the pipeline's own again: at the end, not the last seek's.
    ASSERT_TRUE(succeeded(g.run()));
    EXPECT_EQ(waitDone(g), EC_COMPLETE);
    EXPECT_EQ(g.getCurrentPosition(&now), S_OK);
    EXPECT_GT(now, 7 * kSecond);
    g.stop();
}

TEST_F(MediaGraph, HalfRateStretchesRunningTime) {
    RenderedFile rf(transportStream());
    FilterGraph& g = *rf.graph;
    ASSERT_EQ(g.setRate(0.5), S_OK);
    double rate = 0;
    ASSERT_EQ(g.getRate(&rate), S_OK);
    EXPECT_EQ(rate, 0.5);
    ASSERT_TRUE(succeeded(g.run()));
    EXPECT_EQ(waitDone(g), EC_COMPLETE);
    RenderStats& v = rf.stats();
    RefTime streamSpan = v.lastStreamTime() - v.firstStreamTime();
    RefTime runningSpan = v.lastSampleTime() - v.firstSampleTime();
    ASSERT_GT(streamSpan, 7 * kSecond);
    // The clock runs at half the stream's pace: running time passes twice as fast.
    EXPECT_NEAR(double(runningSpan), 2.0 * double(streamSpan), 0.01 * kSecond);
    EXPECT_EQ(g.setRate(0), E_INVALIDARG);
    g.stop();
}

TEST_F(MediaGraph, StoppedGraphRestartsFromTheBeginning) {
    PlaybackGraph pg(transportStream());
    FilterGraph& g = *pg.graph;
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(succeeded(g.run()));
        EXPECT_EQ(waitDone(g), EC_COMPLETE);
        ASSERT_EQ(g.stop(), S_OK);
        FilterState st{};
        EXPECT_EQ(g.getState(0, &st), S_OK);
        EXPECT_EQ(st, FilterState::Stopped);
    }
    EXPECT_EQ(pg.videoStats().samplesRendered(), uint64_t(2 * kSeconds * 25));
}

TEST_F(MediaGraph, MixerBitmapKeysBlackAndBlendsTheRest) {
    RenderedFile rf(transportStream());
    FilterGraph& g = *rf.graph;
    ASSERT_TRUE(succeeded(g.pause()));
    FilterState st{};
    ASSERT_EQ(g.getState(10000, &st), S_OK);
    auto vr = queryInterface<VideoRendererFilter>(rf.video);
    ASSERT_TRUE(vr);

    int32_t size = 0;
    ASSERT_EQ(g.getCurrentImage(&size, nullptr), S_OK);
    std::vector<uint8_t> dib(size_t(size), 0);
    ASSERT_EQ(g.getCurrentImage(&size, dib.data()), S_OK);
    std::vector<uint8_t> plain;
    int32_t w = 0, h = 0;
    ASSERT_EQ(vr->getShownImage(&plain, &w, &h), S_OK);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    // The current image is the frame itself (bottom-up there, top-down here).
    for (int y : {0, 100, 239})
        EXPECT_EQ(std::memcmp(dib.data() + 40 + size_t(239 - y) * 320 * 4, plain.data() + size_t(y) * 320 * 4, 320 * 4), 0);

    // Left half black (transparent), right half white at 50 %.
    MixerBitmap b;
    b.width = 2;
    b.height = 1;
    b.pixels = {0, 0, 0, 255, 255, 255, 255, 255};
    b.alpha = 0.5f;
    ASSERT_EQ(vr->setMixerBitmap(b), S_OK);
    std::vector<uint8_t> shown;
    ASSERT_EQ(vr->getShownImage(&shown, &w, &h), S_OK);
    int mismatches = 0;
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 320; x += 5)
            for (int c = 0; c < 3; ++c) {
                size_t i = (size_t(y) * 320 + size_t(x)) * 4 + size_t(c);
                int want = x < 160 ? plain[i] : (plain[i] + 255 + 1) / 2;
                mismatches += std::abs(int(shown[i]) - want) > 1;
            }
    EXPECT_EQ(mismatches, 0);

    b.pixels.pop_back();
    EXPECT_EQ(vr->setMixerBitmap(b), E_INVALIDARG);
    ASSERT_EQ(vr->setMixerBitmap(MixerBitmap{}), S_OK);
    ASSERT_EQ(vr->getShownImage(&shown, &w, &h), S_OK);
    EXPECT_TRUE(shown == plain);
    g.stop();
}

namespace {

// Run, pause and stop from two threads at once while a third reads the state asked for:
// the state machine stays whole and the last stop wins (checked under ThreadSanitizer).
TEST(GraphStateThreads, StateChangesFromTwoThreads) {
    Ref<FilterGraph> graph = FilterGraph::create();
    Ref<Filter> tee = byName(*graph, "Infinite Pin Tee Filter");
    ASSERT_TRUE(tee);
    std::atomic<bool> done{false};
    std::atomic<int> seen{0};
    auto changer = [&](int offset) {
        // The changes start once the reader reads: on a busy machine it might otherwise first
        // get a processor after they are all over.
        while (seen.load() == 0) std::this_thread::yield();
        for (int i = 0; i < 40; ++i) {
            switch ((i + offset) % 3) {
            case 0: graph->run(); break;
            case 1: graph->pause(); break;
            default: graph->stop(); break;
            }
        }
    };
    std::thread reader([&] {
        while (!done) {
            FilterState asked = graph->targetState();
            FilterState st = FilterState::Stopped;
            graph->getState(0, &st);
            if (asked == FilterState::Running || asked == FilterState::Paused || asked == FilterState::Stopped) ++seen;
        }
    });
    std::thread a(changer, 0), b(changer, 1);
    a.join();
    b.join();
    done = true;
    reader.join();
    EXPECT_GT(seen.load(), 0);
    EXPECT_EQ(graph->stop(), S_OK);
    EXPECT_EQ(graph->targetState(), FilterState::Stopped);
    FilterState st = FilterState::Running;
    EXPECT_EQ(graph->getState(1000, &st), S_OK);
    EXPECT_EQ(st, FilterState::Stopped);
}

} // namespace

// A filter taken out of a running graph: the graph stands still while it leaves and runs on
// afterwards; one taken out of a paused graph leaves it paused.
TEST_F(MediaGraph, FilterLeavesARunningOrPausedGraphInItsState) {
    const std::string copy = tmpPath("removed.ts");
    PlaybackGraph pg(transportStream(), copy);
    FilterGraph& g = *pg.graph;
    g.setSyncSource(true);  // real time: still running when the writer leaves
    ASSERT_TRUE(succeeded(g.run()));
    auto rendered = [&] { return pg.videoStats().samplesRendered(); };
    ASSERT_EQ(runUntil([&] { return rendered() >= 5; }, LoopOptions{{}, 30000, 10}), LoopResult::Done);
    EXPECT_EQ(g.removeFilter(pg.writer), S_OK);
    EXPECT_EQ(pg.writer->graph(), nullptr);
    EXPECT_FALSE(pg.tee->findPin("Output2") && pg.tee->findPin("Output2")->connectedTo());
    FilterState st{};
    EXPECT_EQ(g.getState(10000, &st), S_OK);
    EXPECT_EQ(st, FilterState::Running);
    const uint64_t after = rendered();
    EXPECT_EQ(runUntil([&] { return rendered() >= after + 5; }, LoopOptions{{}, 30000, 10}), LoopResult::Done)
        << "pictures go on after the writer left";

    Ref<Filter> spare;
    ASSERT_EQ(createFilterByName("Null Audio Renderer", &spare, CLSID_AudioRendererCategory), S_OK);
    ASSERT_EQ(g.addFilter(spare, "Spare"), S_OK);
    ASSERT_TRUE(succeeded(g.pause()));
    EXPECT_EQ(g.removeFilter(spare), S_OK);
    EXPECT_EQ(g.getState(10000, &st), S_OK);
    EXPECT_EQ(st, FilterState::Paused);
    g.setSyncSource(false);
    ASSERT_TRUE(succeeded(g.run()));
    EXPECT_EQ(waitDone(g), EC_COMPLETE);
    EXPECT_EQ(g.stop(), S_OK);
}

// A Matroska file read by the media file splitter: its two sound tracks and two text
// subtitle streams are listed, and the chosen subtitle stream's cue is drawn over the
// picture while the cue lasts (white text on a black box in the lower part of a blue
// picture); another stream's cue draws other text.
TEST_F(MediaGraph, MediaFileSplitterListsStreamsAndDrawsTheChosenSubtitles) {
    // Made once per run and linked into this test's folder; only read here. The cue files
    // are written beside the file being made (so the command, and the cached file, stay the
    // same from process to process) and removed with it.
    const std::string mkv = tmpPath("subtitled.mkv");
    std::string cmd;
    const char* const texts[2] = {"Hello there", "WWWWWWWWWWWWWWWW"};
    for (int i = 0; i < 2; ++i)
        cmd += "printf '1\\n00:00:01,000 --> 00:00:03,000\\n" + std::string(texts[i]) + "\\n\\n' >'{out}." +
               std::to_string(i) + ".srt' && ";
    cmd += "ffmpeg -nostdin -v error -y -f lavfi -i color=c=blue:size=320x240:rate=10:duration=4 -f lavfi -i "
           "sine=frequency=440:duration=4 -f lavfi -i sine=frequency=880:duration=4 -i '{out}.0.srt' "
           "-i '{out}.1.srt' -map 0 -map 1 -map 2 -map 3 -map 4 -c:v mpeg4 -c:a mp3 -ac 1 -c:s srt -f matroska "
           "'{out}'; made=$?; rm -f '{out}.0.srt' '{out}.1.srt'; exit $made";
    const std::string shared = ndx::test::sharedMedia("subtitled.mkv", cmd);
    ASSERT_FALSE(shared.empty()) << cmd;
    ASSERT_EQ(::rename(shared.c_str(), mkv.c_str()), 0) << mkv;
    Ref<FilterGraph> graph = FilterGraph::create();
    FilterGraph& g = *graph;
    // As the file player builds it: the source, the splitter by name, then its outputs.
    Ref<Filter> source = byName(g, "File Source (Async.)");
    Ref<Filter> splitter = byName(g, "Media File Splitter");
    ASSERT_TRUE(source && splitter);
    ASSERT_EQ(queryInterface<FileSourceFilter>(source)->load(mkv, nullptr), S_OK);
    ASSERT_EQ(g.connect(pinOf(source, PinDirection::Output).get(), pinOf(splitter, PinDirection::Input).get()), S_OK);
    ASSERT_EQ(g.render(splitter->findPin("Video").get()), S_OK);
    ASSERT_EQ(g.render(splitter->findPin("Audio").get()), S_OK);
    auto select = queryInterface<StreamSelect>(splitter);
    ASSERT_TRUE(select);
    Ref<Pin> subtitles = splitter->findPin("Subtitle");
    ASSERT_TRUE(subtitles);
    auto overlay = queryInterface<SubtitleOverlay>(splitter);
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->drawsSubtitles(subtitles.get())) << "drawn over the connected pictures";
    EXPECT_FALSE(overlay->drawsSubtitles(splitter->findPin("Audio").get()));
    EXPECT_FALSE(subtitles->connectedTo());
    ASSERT_TRUE(succeeded(g.pause()));
    FilterState st{};
    ASSERT_EQ(g.getState(20000, &st), S_OK);
    int32_t n = 0;
    ASSERT_EQ(select->count(&n), S_OK);
    std::vector<uint32_t> groups;
    for (int32_t i = 0; i < n; ++i) {
        StreamSelectInfo info;
        ASSERT_EQ(select->info(i, &info), S_OK);
        groups.push_back(info.group);
    }
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (std::vector<uint32_t>{0, 1, 1, 2, 2}));

    // The lit (near white) pixels of the picture's lower third at a time.
    auto litAt = [&](RefTime at) {
        EXPECT_EQ(g.setPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
        FilterState s{};
        EXPECT_EQ(g.getState(20000, &s), S_OK);
        int32_t size = 0;
        EXPECT_EQ(g.getCurrentImage(&size, nullptr), S_OK);
        std::vector<uint8_t> image(size_t(std::max(size, 0)), 0);
        EXPECT_EQ(g.getCurrentImage(&size, image.data()), S_OK);
        std::vector<uint8_t> lit;
        if (image.size() < 40 + 320 * 240 * 4) return lit;
        for (int y = 0; y < 80; ++y)  // bottom-up rows: the first 80 are the lowest
            for (int x = 0; x < 320; ++x) {
                const uint8_t* px = image.data() + 40 + (size_t(y) * 320 + size_t(x)) * 4;
                lit.push_back(px[0] > 200 && px[1] > 200 && px[2] > 200);
            }
        return lit;
    };
    auto count = [](const std::vector<uint8_t>& v) { return std::count(v.begin(), v.end(), uint8_t(1)); };
    EXPECT_EQ(count(litAt(kSecond / 2)), 0) << "no cue yet";
    const std::vector<uint8_t> first = litAt(2 * kSecond);
    EXPECT_GT(count(first), 20) << "the first stream's cue drawn";
    int32_t secondSubtitle = -1;
    for (int32_t i = 0; i < n; ++i) {
        StreamSelectInfo info;
        select->info(i, &info);
        if (info.group == 2 && !(info.flags & AMSTREAMSELECTINFO_ENABLED)) secondSubtitle = i;
    }
    ASSERT_GE(secondSubtitle, 0);
    ASSERT_EQ(select->enable(secondSubtitle, AMSTREAMSELECTENABLE_ENABLE), S_OK);
    const std::vector<uint8_t> second = litAt(2 * kSecond);
    EXPECT_GT(count(second), 20);
    EXPECT_NE(first, second) << "the second stream's text";
    StreamSelectInfo info;
    ASSERT_EQ(select->info(secondSubtitle, &info), S_OK);
    EXPECT_TRUE(info.flags & AMSTREAMSELECTINFO_ENABLED);
    EXPECT_EQ(select->enable(secondSubtitle, AMSTREAMSELECTENABLE_ENABLEALL), E_NOTIMPL);
    EXPECT_EQ(select->enable(n, AMSTREAMSELECTENABLE_ENABLE), E_INVALIDARG);
    EXPECT_EQ(g.stop(), S_OK);
}
