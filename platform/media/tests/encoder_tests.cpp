/*
 * Builds capture graphs from virtual cards, encoders, multiplexers and a file writer, runs them,
 * and checks the files and pictures that come out. Compressed streams are judged from outside: a
 * probe reads the written file once its graph has stopped. The tests with software encoders run
 * through the fixture's shared helper on a driven clock, while the encoder-card tests poll against
 * a real-time limit. In each graph the filters are added first, then connected pin by pin, then
 * run, stopped and removed, and only then is the file probed and deleted. Two tests run no graph
 * and check the registered names and the encoder settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "media_fixture.h"
#include "ndx_clockdriver.h"
#include "ndx_probe.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/base/time.h"
#include "plat/media/analog.h"
#include "plat/media/devices.h"
#include "plat/media/encoders.h"
#include "plat/media/filters.h"
#include "plat/media/tuner.h"

#include <sys/stat.h>

using namespace plat;
using media_test::MediaFixture;

namespace {

// The codec names of a probed file's streams, in order.
std::vector<std::string> codecs(const ndx::test::MediaProbe& info) {
    std::vector<std::string> out;
    for (int i = 0, n = info.streams(); i < n; ++i)
        out.push_back(info[ndx::test::MediaProbe::streamKey(i, "codec_name")]);
    return out;
}

// Shared ground for the tests: it finds filters by the names users see, makes file writers, and
// takes a finished graph from running to stopped and emptied.
class Encoding : public MediaFixture {
protected:
    void SetUp() override { setInstallFolder(NDX_RESOURCES_DIR); }

    // A failed lookup is recorded but does not end the test, so the Ref may come back empty and
    // callers that depend on it assert on it. The default category is the general filter list; the
    // separate compressors are not in it and need their own category passed in.
    static Ref<Filter> byName(const char* name, const Guid& category = CLSID_LegacyAmFilterCategory) {
        Ref<Filter> f;
        EXPECT_EQ(createFilterByName(name, &f, category), S_OK) << name;
        return f;
    }
    // The file name is set here, before the writer joins a graph, so the pins can be connected in
    // any order afterwards.
    Ref<Filter> writerTo(const std::string& path) {
        Ref<Filter> w;
        EXPECT_EQ(createFilter(CLSID_FileWriter, &w), S_OK);
        EXPECT_EQ(queryInterface<FileSinkFilter>(w)->setFileName(path, nullptr), S_OK);
        return w;
    }
    // Runs the graph until the file holds about a second and a half of coded picture, then
    // stops it. The graph runs on the suite's clock, moved on faster than real time: the
    // card's frames come as fast as the encoder takes them (their times are their numbers,
    // so none is lost however far the clock runs ahead), and a busy machine only slows it.
    void runWriting(const Ref<FilterGraph>& graph, const std::string& path, off_t bytes = 200000) {
        // The clock has to be in place before run() starts the graph. A fatal failure here returns
        // from this helper only; the calling test goes on to its probe.
        ASSERT_NO_FATAL_FAILURE(useTestClock());
        ASSERT_FALSE(failed(graph->run()));
        // The wait's own outcome is not looked at, so the size is tested again right after it; a
        // graph that stalls short of the wanted bytes fails there.
        driveClockUntil([&] { return fileSize(path) >= bytes; });
        EXPECT_GE(fileSize(path), bytes);
        // Empties the event queue without waiting (timeout 0) and ends at the first result other
        // than S_OK. An EC_ERRORABORT means the graph gave up while streaming; its first parameter
        // is the error code, hence the hex.
        int32_t code = 0;
        intptr_t p1 = 0, p2 = 0;
        while (graph->getEvent(&code, &p1, &p2, 0) == S_OK) EXPECT_NE(code, EC_ERRORABORT) << std::hex << p1;
        // Stopping comes before the callers probe the file, so that they read a finished file and
        // not one still being written.
        EXPECT_EQ(graph->stop(), S_OK);
        for (auto& f : graph->filters()) graph->removeFilter(f);
    }
};

TEST_F(Encoding, CompressorsAndMultiplexerAreListedInTheirCategories) {
    auto names = [](const Guid& cat) {
        std::vector<std::string> out;
        for (const DeviceMoniker& m : enumerateCategory(cat)) out.push_back(m.friendlyName);
        return out;
    };
    // The name must match in full: "Microsoft MPEG-2 Encoder" is not found through "Microsoft
    // MPEG-2 Video Encoder", which the checks below rely on to tell the two apart.
    auto has = [](const std::vector<std::string>& v, const char* n) { return std::find(v.begin(), v.end(), n) != v.end(); };
    EXPECT_TRUE(has(names(CLSID_VideoCompressorCategory), "Microsoft MPEG-2 Video Encoder"));
    EXPECT_TRUE(has(names(CLSID_AudioCompressorCategory), "Microsoft MPEG-2 Audio Encoder"));
    EXPECT_TRUE(has(names(KSCATEGORY_ENCODER), "Microsoft MPEG-2 Video Encoder"));
    EXPECT_TRUE(has(names(KSCATEGORY_MULTIPLEXER), "MPEG-2 Multiplexer"));
    auto legacy = names(CLSID_LegacyAmFilterCategory);
    for (const char* n : {"Microsoft MPEG-2 Encoder", "MPEG-2 Multiplexer", "AVI Mux", "File writer"}) EXPECT_TRUE(has(legacy, n)) << n;
    // Compressors are not DirectShow filters of the general list: intelligent connection
    // never inserts them.
    EXPECT_FALSE(has(legacy, "Microsoft MPEG-2 Video Encoder"));
    MediaType raw(MEDIATYPE_Video, MEDIASUBTYPE_RGB32);
    // The lowest merit asked for is one above MERIT_DO_NOT_USE, so filters registered at that
    // merit or below are left out. The one-filter encoder can thus be in the list by name and
    // still not be offered for a raw RGB32 picture.
    for (const FilterRegistration& r : FilterMapper::enumMatchingFilters(MERIT_DO_NOT_USE + 1, &raw, nullptr))
        EXPECT_NE(r.friendlyName, "Microsoft MPEG-2 Encoder");
}

TEST_F(Encoding, CompressionOptionsAndAudioFormats) {
    Ref<Filter> venc = byName("Microsoft MPEG-2 Video Encoder", CLSID_VideoCompressorCategory);
    auto vc = queryInterface<VideoCompression>(venc);
    ASSERT_TRUE(vc);
    int32_t caps = 0, key = 0, p = 0;
    double q = 0;
    ASSERT_EQ(vc->getInfo(&caps, &key, &p, &q), S_OK);
    // Only these three bits are compared; the encoder may report further capabilities without
    // failing the test.
    EXPECT_EQ(caps & (CompressionCaps_CanKeyFrame | CompressionCaps_CanBFrame | CompressionCaps_CanQuality),
              CompressionCaps_CanKeyFrame | CompressionCaps_CanBFrame | CompressionCaps_CanQuality);
    // The options keep what callers store, including the -1 "default" and its tenth.
    struct { int32_t key; int32_t p; double quality; HResult expect; } cases[] = {
        {15, 4, 0.7, S_OK}, {-1, -1, -0.1, S_OK}, {251, 0, 0.5, E_INVALIDARG}, {12, 3, 1.5, E_INVALIDARG},
    };
    // The setters run in turn and the first failure is kept, since later ones are skipped. For
    // {15, 4, 0.7} all three must succeed and the same values must read back; for {12, 3, 1.5} one
    // of them must return E_INVALIDARG.
    for (const auto& c : cases) {
        HResult hr = vc->putKeyFrameRate(c.key);
        if (succeeded(hr)) hr = vc->putPFramesPerKeyFrame(c.p);
        if (succeeded(hr)) hr = vc->putQuality(c.quality);
        EXPECT_EQ(hr, c.expect) << c.key << " " << c.quality;
        // After a refusal nothing is read back, so the test makes no promise about settings
        // accepted earlier in the same row.
        if (c.expect != S_OK) continue;
        int32_t k = 0, pf = 0;
        double qq = 0;
        vc->getKeyFrameRate(&k);
        vc->getPFramesPerKeyFrame(&pf);
        vc->getQuality(&qq);
        EXPECT_EQ(k, c.key);
        EXPECT_EQ(pf, c.p);
        EXPECT_DOUBLE_EQ(qq, c.quality);
    }
    // NaN compares false with every bound, so a check written as "below the minimum or above the
    // maximum" would let it through; it needs a test of its own.
    EXPECT_EQ(vc->putQuality(std::nan("")), E_INVALIDARG);

    Ref<Filter> aenc = byName("Microsoft MPEG-2 Audio Encoder", CLSID_AudioCompressorCategory);
    auto ac = queryInterface<AudioCompression>(aenc);
    ASSERT_TRUE(ac);
    std::vector<WaveFormat> formats;
    ASSERT_EQ(ac->getFormats(&formats), S_OK);
    ASSERT_FALSE(formats.empty());
    EXPECT_EQ(formats.front().samplesPerSec, 48000u);
    EXPECT_EQ(formats.front().formatTag, WAVE_FORMAT_MPEG);
    // One format is changed a field at a time, so each result belongs to the last change. An
    // unsupported sample rate and an excessive bit rate give different error codes.
    WaveFormat want;
    want.samplesPerSec = 22050;
    want.channels = 2;
    EXPECT_EQ(ac->setFormat(want), VFW_E_TYPE_NOT_ACCEPTED);
    want.samplesPerSec = 44100;
    want.avgBytesPerSec = 1000000;  // 8 Mbit/s: beyond layer II
    EXPECT_EQ(ac->setFormat(want), E_INVALIDARG);
    // Zero leaves the bit rate to the encoder. The format read back below shows its choice, 224000
    // bits per second, which is 28000 bytes per second.
    want.avgBytesPerSec = 0;
    EXPECT_EQ(ac->setFormat(want), S_OK);
    WaveFormat got;
    ASSERT_EQ(ac->getFormat(&got), S_OK);
    EXPECT_EQ(got.samplesPerSec, 44100u);
    EXPECT_EQ(got.avgBytesPerSec, 224000u / 8);
}

// Capture -> compressors -> program-stream multiplexer -> file writer, with the sound at
// the rate chosen on the audio compressor.
TEST_F(Encoding, SoftwareEncodersAndMultiplexerWriteAProgramStream) {
    auto graph = FilterGraph::create();
    Ref<Filter> card = createVirtualAnalogCard({5});
    Ref<Filter> venc = byName("Microsoft MPEG-2 Video Encoder", CLSID_VideoCompressorCategory);
    Ref<Filter> aenc = byName("Microsoft MPEG-2 Audio Encoder", CLSID_AudioCompressorCategory);
    Ref<Filter> mux = byName("MPEG-2 Multiplexer", KSCATEGORY_MULTIPLEXER);
    const std::string path = tmpPath("soft.mpg");
    Ref<Filter> writer = writerTo(path);
    ASSERT_TRUE(card && venc && aenc && mux && writer);
    WaveFormat w;
    w.samplesPerSec = 44100;
    w.channels = 2;
    // Set before any pin is connected, so the connections are agreed at this rate. 44100 differs
    // from 48000, the first rate the encoder lists, so finding it in the file shows that the
    // choice was carried through.
    ASSERT_EQ(queryInterface<AudioCompression>(aenc)->setFormat(w), S_OK);
    ASSERT_EQ(queryInterface<VideoCompression>(venc)->putKeyFrameRate(6), S_OK);
    for (auto& [f, n] : std::vector<std::pair<Ref<Filter>, const char*>>{
             {card, "Capture"}, {venc, "DV Encoder"}, {aenc, "DV Encoder2"}, {mux, "MUX"}, {writer, "File Out"}})
        ASSERT_EQ(graph->addFilter(f, n), S_OK);
    ASSERT_EQ(graph->connect(card->findPin("Capture").get(), venc->findPin("Input").get()), S_OK);
    ASSERT_EQ(graph->connect(card->findPin("Audio").get(), aenc->findPin("Input").get()), S_OK);
    ASSERT_EQ(graph->connect(venc->findPin("Output").get(), mux->findPin("Video").get()), S_OK);
    ASSERT_EQ(graph->connect(aenc->findPin("Output").get(), mux->findPin("Audio").get()), S_OK);
    // connectDirect puts no filter in between, so the type read next is exactly what the
    // multiplexer hands to the writer.
    ASSERT_EQ(graph->connectDirect(mux->findPin("Output").get(), writer->pins().front().get()), S_OK);
    MediaType mt;
    ASSERT_EQ(mux->findPin("Output")->connectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.subType, MEDIASUBTYPE_MPEG2_PROGRAM);
    runWriting(graph, path);

    // The extra option makes the probe count the frames it reads, which fills the nb_read_frames
    // field used below.
    const ndx::test::MediaProbe info(path, "-count_frames");
    EXPECT_EQ(info["format.format_name"], "mpeg");
    EXPECT_EQ(codecs(info).size(), 2u);
    EXPECT_EQ(info.codecStream("mpeg2video", "width"), "320");
    EXPECT_EQ(info.codecStream("mpeg2video", "height"), "240");
    // atoi turns an empty or non-numeric text into 0, so a missing count fails here too. Twelve
    // frames are two key-frame intervals of the 6 set above.
    EXPECT_GE(std::atoi(info.codecStream("mpeg2video", "nb_read_frames").c_str()), 12);
    EXPECT_EQ(info.codecStream("mp2", "sample_rate"), "44100");
    EXPECT_EQ(info.codecStream("mp2", "channels"), "2");
    std::remove(path.c_str());
}

// The one-filter encoder takes the raw picture and sound; with only the picture connected
// it still writes (the multiplexer waits for no input nobody feeds).
TEST_F(Encoding, OneFilterEncoderWritesWithOrWithoutSound) {
    for (bool withSound : {true, false}) {
        SCOPED_TRACE(withSound ? "picture and sound" : "picture only");
        auto graph = FilterGraph::create();
        Ref<Filter> card = createVirtualAnalogCard({5});
        Ref<Filter> enc = byName("Microsoft MPEG-2 Encoder");
        // The run helper judges progress by the size of the file at this path, so each round has
        // its own name and cannot be satisfied by the other's file.
        const std::string path = tmpPath(withSound ? "one-av.mpg" : "one-v.mpg");
        Ref<Filter> writer = writerTo(path);
        ASSERT_EQ(graph->addFilter(card, "Capture"), S_OK);
        ASSERT_EQ(graph->addFilter(enc, "MUX"), S_OK);
        ASSERT_EQ(graph->addFilter(writer, "File Out"), S_OK);
        EXPECT_EQ(graph->run(), VFW_E_NOT_CONNECTED) << "an encoder without inputs cannot run";
        // Puts the graph back to stopped after the refused run, before its pins are connected.
        graph->stop();
        ASSERT_EQ(graph->connect(card->findPin("Capture").get(), enc->findPin("Video").get()), S_OK);
        if (withSound) {
            ASSERT_EQ(graph->connect(card->findPin("Audio").get(), enc->findPin("Audio").get()), S_OK);
        }
        ASSERT_EQ(graph->connect(enc->findPin("Output").get(), writer->pins().front().get()), S_OK);
        // The file writer's first block (64 KB) holds every stream the encoder makes: about
        // a second of picture and sound, several seconds of picture alone.
        runWriting(graph, path, 65536);
        const ndx::test::MediaProbe info(path);
        EXPECT_EQ(info["format.format_name"], "mpeg");
        auto c = codecs(info);
        // The order counts here: the picture stream must come before the sound.
        EXPECT_EQ(c, withSound ? std::vector<std::string>({"mpeg2video", "mp2"}) : std::vector<std::string>({"mpeg2video"}));
        std::remove(path.c_str());
    }
}

TEST_F(Encoding, AviMuxGrowsInputsAndWritesEveryStream) {
    auto graph = FilterGraph::create();
    Ref<Filter> card = createVirtualAnalogCard({5});
    Ref<Filter> venc = byName("Microsoft MPEG-2 Video Encoder", CLSID_VideoCompressorCategory);
    Ref<Filter> avi = byName("AVI Mux");
    const std::string path = tmpPath("rec.avi");
    Ref<Filter> writer = writerTo(path);
    for (auto& [f, n] : std::vector<std::pair<Ref<Filter>, const char*>>{
             {card, "Capture"}, {venc, "Video Codec"}, {avi, "AVI Mux"}, {writer, "File Out"}})
        ASSERT_EQ(graph->addFilter(f, n), S_OK);
    ASSERT_TRUE(avi->findPin("Input 01"));
    EXPECT_FALSE(avi->findPin("Input 02"));
    ASSERT_EQ(graph->connect(card->findPin("Capture").get(), venc->findPin("Input").get()), S_OK);
    ASSERT_EQ(graph->connect(venc->findPin("Output").get(), avi->findPin("Input 01").get()), S_OK);
    ASSERT_TRUE(avi->findPin("Input 02")) << "a free input appears once the last one is taken";
    // Uncompressed sound goes in as it is.
    ASSERT_EQ(graph->connect(card->findPin("Audio").get(), avi->findPin("Input 02").get()), S_OK);
    // This third input stays unconnected during the run, so the recording also shows that the
    // multiplexer does not wait for it.
    ASSERT_TRUE(avi->findPin("Input 03"));
    ASSERT_EQ(graph->connect(avi->findPin("AVI Out").get(), writer->pins().front().get()), S_OK);
    runWriting(graph, path);
    const ndx::test::MediaProbe info(path);
    EXPECT_EQ(info["format.format_name"], "avi");
    // The streams follow the inputs: picture on 01, sound on 02, with the sound still plain 16-bit
    // samples.
    EXPECT_EQ(codecs(info), std::vector<std::string>({"mpeg2video", "pcm_s16le"}));
    EXPECT_EQ(info.codecStream("pcm_s16le", "sample_rate"), "48000");
    std::remove(path.c_str());
}

// The hardware-encoder card: its program stream splits in the demultiplexer by stream id
// (video 0xE0, audio 0xC0) and decodes to the tuned channel's picture and tone, while a
// tee writes the stream to a file.
TEST_F(Encoding, EncoderCardStreamDemultiplexesToPictureAndSound) {
    Ref<Filter> card = createVirtualEncoderCard({2, 5});
    ASSERT_TRUE(card);
    EXPECT_EQ(card->friendlyName(), "Nuvadex Virtual MPEG-2 Encoder Card");
    // The card is given two channels, and tuning to 5 decides which digit the pixel checks below
    // must find.
    ASSERT_EQ(queryInterface<AnalogTvTuner>(card)->putChannel(5), S_OK);
    ASSERT_TRUE(queryInterface<Crossbar>(card));
    EXPECT_FALSE(card->findPin("Preview"));
    Ref<Pin> ps = card->findPin("Capture");
    ASSERT_TRUE(ps);
    ASSERT_EQ(ps->mediaTypes().size(), 1u);
    EXPECT_EQ(ps->mediaTypes().front().subType, MEDIASUBTYPE_MPEG2_PROGRAM);

    auto graph = FilterGraph::create();
    Ref<Filter> tee = byName("Infinite Pin Tee Filter"), demux = byName("MPEG-2 Demultiplexer");
    Ref<Filter> vdec = byName("Microsoft MPEG-2 Video Decoder"), adec = byName("MPEG Audio Decoder");
    Ref<Filter> video, audio;
    ASSERT_EQ(createFilter(CLSID_VideoRenderer, &video), S_OK);
    ASSERT_EQ(createFilter(CLSID_NullAudioRenderer, &audio), S_OK);
    const std::string path = tmpPath("card.mpg");
    Ref<Filter> writer = writerTo(path);
    for (auto& [f, n] : std::vector<std::pair<Ref<Filter>, const char*>>{
             {card, "Capture Filter"}, {tee, "Tee"}, {demux, "MPEG-2 Demultiplexer"}, {vdec, "Video Decoder"},
             {adec, "Audio Decoder"}, {video, "Video Out"}, {audio, "Audio Output"}, {writer, "File Dump"}})
        ASSERT_EQ(graph->addFilter(f, n), S_OK);
    auto dm = queryInterface<Mpeg2Demultiplexer>(demux);
    Ref<Pin> vout, aout;
    ASSERT_EQ(dm->createOutputPin(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), "Video Out", &vout), S_OK);
    ASSERT_EQ(dm->createOutputPin(MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload), "Audio Out", &aout), S_OK);
    // Streams are mapped by the pin names given just above. The renderer filter is also called
    // "Video Out" in the graph, but that is a filter's name and not a pin's.
    ASSERT_EQ(dm->mapStream("Video Out", 0xE0), S_OK);
    ASSERT_EQ(dm->mapStream("Audio Out", 0xC0), S_OK);
    ASSERT_EQ(graph->connect(ps.get(), tee->pins().front().get()), S_OK);
    // The tee adds a new output once its last one is taken, so Output1 is connected before Output2
    // is looked up.
    ASSERT_EQ(graph->connect(tee->findPin("Output1").get(), demux->findPin("MPEG-2 Stream").get()), S_OK);
    ASSERT_EQ(graph->connect(tee->findPin("Output2").get(), writer->pins().front().get()), S_OK);
    ASSERT_EQ(graph->connect(vout.get(), vdec->findPin("Input").get()), S_OK);
    ASSERT_EQ(graph->connect(aout.get(), adec->findPin("Input").get()), S_OK);
    ASSERT_EQ(graph->connect(vdec->findPin("Output").get(), video->pins().front().get()), S_OK);
    ASSERT_EQ(graph->connect(adec->findPin("Output").get(), audio->pins().front().get()), S_OK);
    // Any success code will do, because run() may return before every filter has finished changing
    // state.
    ASSERT_FALSE(failed(graph->run()));
    auto vstats = queryInterface<RenderStats>(video);
    auto astats = queryInterface<RenderStats>(audio);
    // The card's encoder may run slower than real time on a busy machine.
    const int64_t limit = monotonicMilliseconds() + 90000;
    // Waits until both renderers have enough, or the limit passes; the two checks after the loop
    // turn a timeout into a failure. 9600 samples are 0.2 seconds at 48000 Hz.
    while ((vstats->samplesRendered() < 5 || astats->samplesRendered() < 9600) && monotonicMilliseconds() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(vstats->samplesRendered(), 5u);
    EXPECT_GE(astats->samplesRendered(), 9600u);
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    ASSERT_EQ(queryInterface<VideoRendererFilter>(video)->getShownImage(&px, &w, &h), S_OK);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    // Averages the first three of a pixel's four bytes. Rows are 320 pixels wide, which the size
    // checks above guarantee: (150, 84) starts at byte (84 * 320 + 150) * 4 = 108120.
    auto luma = [&](int x, int y) {
        const uint8_t* p = px.data() + (size_t(y) * 320 + size_t(x)) * 4;
        return (int(p[0]) + p[1] + p[2]) / 3;
    };
    // The digit 5 after coding: top bar and upper-left stroke near white, upper-right not.
    EXPECT_GT(luma(150, 84), 220);
    // The bounds are loose because coding is lossy: white need not come back as 255, and dark
    // areas beside a stroke may brighten.
    EXPECT_GT(luma(136, 100), 220);
    EXPECT_LT(luma(168, 100), 160);
    EXPECT_EQ(graph->stop(), S_OK);
    for (auto& f : graph->filters()) graph->removeFilter(f);

    const ndx::test::MediaProbe info(path);
    EXPECT_EQ(info["format.format_name"], "mpeg");
    // The probe reports the id with the start code's 0x100 in front, so stream 0xE0 appears as
    // 0x1e0 and 0xC0 as 0x1c0.
    EXPECT_EQ(info.codecStream("mpeg2video", "id"), "0x1e0");
    EXPECT_EQ(info.codecStream("mp2", "id"), "0x1c0");
    std::remove(path.c_str());
}

// The two-output variant offers the raw picture beside the stream, and the device file
// makes either card.
TEST_F(Encoding, EncoderCardPreviewAndDeviceEntry) {
    MediaDevice dev;
    dev.category = DeviceCategory::VideoCapture;
    dev.friendlyName = "Test PVR";
    dev.virtualKind = "encoder";
    // Options are passed as text, numbers and switches alike. The preview entry is what adds the
    // second output; the end of the test leaves it out and expects no such pin.
    dev.virtualOptions = {{"channels", "5"}, {"preview", "1"}};
    Ref<Filter> card;
    ASSERT_EQ(createDeviceFilter(dev, &card), S_OK);
    EXPECT_EQ(card->friendlyName(), "Test PVR");
    ASSERT_TRUE(card->findPin("Capture"));
    ASSERT_TRUE(card->findPin("Preview"));
    EXPECT_EQ(card->findPin("Preview")->mediaTypes().front().subType, MEDIASUBTYPE_RGB32);

    auto graph = FilterGraph::create();
    Ref<Filter> video;
    ASSERT_EQ(createFilter(CLSID_VideoRenderer, &video), S_OK);
    const std::string path = tmpPath("pvr.mpg");
    Ref<Filter> writer = writerTo(path);
    ASSERT_EQ(graph->addFilter(card, "Capture"), S_OK);
    ASSERT_EQ(graph->addFilter(video, "Video Out"), S_OK);
    ASSERT_EQ(graph->addFilter(writer, "Stream Sink"), S_OK);
    ASSERT_EQ(graph->connect(card->findPin("Preview").get(), video->pins().front().get()), S_OK);
    ASSERT_EQ(graph->connect(card->findPin("Capture").get(), writer->pins().front().get()), S_OK);
    ASSERT_FALSE(failed(graph->run()));
    auto stats = queryInterface<RenderStats>(video);
    const int64_t limit = monotonicMilliseconds() + 90000;
    // Both outputs must have delivered: ten pictures on the preview and the first bytes in the
    // file, which arrive later because the writer works in blocks.
    while ((stats->samplesRendered() < 10 || fileSize(path) <= 0) && monotonicMilliseconds() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
    ASSERT_EQ(queryInterface<VideoRendererFilter>(video)->getShownImage(&px, &w, &h), S_OK);
    // The raw preview is exact: white digit strokes.
    EXPECT_EQ(px[(size_t(84) * 320 + 150) * 4], 0xFF);
    EXPECT_EQ(graph->stop(), S_OK);
    for (auto& f : graph->filters()) graph->removeFilter(f);
    // Probed only after the stop. The card encodes its own sound, so both streams are there
    // although only one pin feeds the writer.
    EXPECT_EQ(codecs(ndx::test::MediaProbe(path)), std::vector<std::string>({"mpeg2video", "mp2"}));
    std::remove(path.c_str());

    dev.virtualOptions = {{"channels", "5"}};
    ASSERT_EQ(createDeviceFilter(dev, &card), S_OK);
    EXPECT_FALSE(card->findPin("Preview"));
}

} // namespace
