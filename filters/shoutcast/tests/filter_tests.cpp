// The filter library in a graph against a real Icecast server fed by ezstream with tone
// MP3s made by lame: registration, Load, the media type, titles and buffering.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "icecast_peer.h"
#include "icy_fixture.h"
#include "ketshoutcast/faces.h"
#include "plat/media/filters.h"
#include "plat/net/socket.h"
#include "plat/net/url.h"
#include "plat/ui/loop.h"
#include "ndx_ui.h"

using namespace plat;
using namespace icy_test;

namespace {

HResult callExport(const char* name) {
    void* lib = ::dlopen(SHOUTCAST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return E_FAIL;
    auto fn = reinterpret_cast<HResult (*)()>(::dlsym(lib, name));
    HResult hr = fn ? fn() : E_FAIL;
    ::dlclose(lib);
    return hr;
}

class ShoutcastFilter : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
        ASSERT_EQ(callExport("DllRegisterServer"), S_OK);
    }
    static void TearDownTestSuite() { EXPECT_EQ(callExport("DllUnregisterServer"), S_OK); }
};

template <class F>
bool waitFor(F f, int seconds = 30) {
    for (int i = 0; i < seconds * 50; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

TEST_F(ShoutcastFilter, RegisteredByNameWithItsType) {
    auto all = FilterMapper::allFilters();
    auto it = std::find_if(all.begin(), all.end(), [](const FilterRegistration& r) { return r.friendlyName == "KetShoutcast"; });
    ASSERT_NE(it, all.end());
    EXPECT_EQ(it->clsid.toString(), "{5A4D7628-66DB-49B7-A681-C0E797FEDCFA}");
    EXPECT_EQ(it->merit, MERIT_UNLIKELY);
    ASSERT_EQ(it->outputTypes.size(), 1u);
    EXPECT_EQ(it->outputTypes[0].majorType, MEDIATYPE_Audio);
    EXPECT_EQ(it->outputTypes[0].subType, MEDIASUBTYPE_MP3);

    Ref<Filter> f;
    ASSERT_EQ(createFilterByName("KetShoutcast", &f), S_OK);
    EXPECT_TRUE(f->pins().empty());
    auto flags = queryInterface<ketshoutcast::FilterMiscFlags>(f);
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->getMiscFlags(), ketshoutcast::AM_FILTER_MISC_FLAGS_IS_SOURCE);
    int64_t total = 0, current = 0;
    EXPECT_EQ(queryInterface<ketshoutcast::OpenProgress>(f)->queryProgress(&total, &current), E_UNEXPECTED);
    std::string title;
    EXPECT_EQ(queryInterface<ketshoutcast::MediaContent>(f)->getTitle(&title), E_UNEXPECTED);
    EXPECT_EQ(queryInterface<ketshoutcast::MediaContent>(f)->getTitle(nullptr), E_POINTER);
    std::string file = "x";
    EXPECT_EQ(queryInterface<FileSourceFilter>(f)->getCurFile(&file, nullptr), S_OK);
    EXPECT_EQ(file, "");
    // Refusals end without a pin.
    const int port = icecast_peer::freePort();
    for (const std::string& name : std::vector<std::string>{"ndx#127.0.0.1:" + std::to_string(port) + "/", "127.0.0.1/",
                                    "NDX#127.0.0.1:" + std::to_string(port) + "/stream.mp3"})
        EXPECT_EQ(queryInterface<FileSourceFilter>(f)->load(name, nullptr), E_FAIL) << name;
    EXPECT_TRUE(f->pins().empty());
}

TEST_F(ShoutcastFilter, PlaysAnIcecastStationWithItsTitles) {
    IcecastPeer peer;
    ASSERT_TRUE(peer.up()) << peer.why();
    Ref<Filter> source;
    ASSERT_EQ(createFilterByName("KetShoutcast", &source), S_OK);
    auto file = queryInterface<FileSourceFilter>(source);
    auto progress = queryInterface<ketshoutcast::OpenProgress>(source);
    auto content = queryInterface<ketshoutcast::MediaContent>(source);
    ASSERT_EQ(file->load(peer.address(), nullptr), S_OK);
    EXPECT_EQ(file->load(peer.address(), nullptr), VFW_E_ALREADY_CONNECTED);
    std::string name;
    ASSERT_EQ(file->getCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(name, peer.address());
    ASSERT_EQ(source->pins().size(), 1u);
    Ref<Pin> out = source->findPin("Output");
    ASSERT_TRUE(out);
    auto types = out->mediaTypes();
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0].subType, MEDIASUBTYPE_MP3);
    EXPECT_EQ(types[0].formatType, FORMAT_WaveFormatEx);
    auto wf = decodeWaveFormat(types[0].format);
    ASSERT_TRUE(wf);
    EXPECT_EQ(wf->formatTag, WAVE_FORMAT_MPEGLAYER3);
    EXPECT_EQ(wf->channels, 2);
    EXPECT_EQ(wf->samplesPerSec, 44100u);
    EXPECT_EQ(wf->avgBytesPerSec, 16000u);
    EXPECT_EQ(wf->blockAlign, 1);
    int64_t total = 0, current = 0;
    ASSERT_EQ(progress->queryProgress(&total, &current), S_OK);
    EXPECT_EQ(total, 100);
    EXPECT_EQ(current, 100);
    std::string title = "x";
    ASSERT_EQ(content->getTitle(&title), S_OK);
    EXPECT_EQ(title, "");

    Ref<FilterGraph> graph = FilterGraph::create();
    ASSERT_EQ(graph->addFilter(source, ""), S_OK);
    Ref<Filter> decoder, renderer;
    ASSERT_EQ(createFilterByName("MPEG Audio Decoder", &decoder), S_OK);
    ASSERT_EQ(createFilterByName("Null Audio Renderer", &renderer, CLSID_AudioRendererCategory), S_OK);
    ASSERT_EQ(graph->addFilter(decoder, ""), S_OK);
    ASSERT_EQ(graph->addFilter(renderer, ""), S_OK);
    ASSERT_EQ(graph->connect(out.get(), decoder->pins()[0].get()), S_OK);
    Ref<Pin> decoded;
    for (auto& p : decoder->pins())
        if (p->direction() == PinDirection::Output) decoded = p;
    ASSERT_TRUE(decoded);
    ASSERT_EQ(graph->connect(decoded.get(), renderer->pins()[0].get()), S_OK);
    auto stats = queryInterface<RenderStats>(renderer);
    ASSERT_TRUE(stats);

    const int baseline = net::openDescriptorCount();
    ASSERT_TRUE(succeeded(graph->run()));
    std::string seen;
    auto titleIs = [&](const std::string& want) {
        return content->getTitle(&seen) == S_OK && seen == want;
    };
    EXPECT_TRUE(waitFor([&] { return titleIs("Peer Test - Tone A440"); }, 90)) << seen;
    EXPECT_TRUE(waitFor([&] { return stats->samplesRendered() > 44100; }, 90));
    ASSERT_EQ(progress->queryProgress(&total, &current), S_OK);
    EXPECT_LE(current, 100);
    // A title set on the server lasts until the station's next track sets its own: set late in
    // a track (a busy machine takes its time to get here), it can be replaced before the
    // stream carried it. It is set again at the start of the next round of the playlist,
    // then the track after it takes its place.
    bool shown = false;
    for (int round = 0; round < 3 && !shown; ++round) {
        if (round > 0) {
            ASSERT_TRUE(waitFor([&] { return titleIs("Peer Test - Tone A440"); }, 90)) << seen;
        }
        ASSERT_TRUE(peer.setTitle("Caf\xc3\xa9 d'Or ; semi"));
        ASSERT_TRUE(waitFor([&] { return titleIs("Peer Test - Caf\xc3\xa9 d'Or ; semi") || titleIs("Peer Test - Tone E660"); }, 90))
            << seen;
        shown = seen == "Peer Test - Caf\xc3\xa9 d'Or ; semi";
    }
    EXPECT_TRUE(shown) << "the title set on the server was never shown";
    EXPECT_TRUE(waitFor([&] { return titleIs("Peer Test - Tone E660"); }, 90)) << seen;

    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(graph->stop(), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    // The reader's socket is gone with the stop.
    EXPECT_LT(net::openDescriptorCount(), baseline + 1);
    const uint64_t rendered = stats->samplesRendered();
    EXPECT_GT(rendered, uint64_t(44100) * 4);
    ASSERT_EQ(content->getTitle(&title), S_OK);
    EXPECT_EQ(title, "Peer Test - Tone E660");
}

namespace {

// Strength of one frequency in 16-bit stereo samples (left channel), Goertzel.
double toneStrength(const std::vector<uint8_t>& pcm, size_t firstFrame, size_t frames, double frequency) {
    const double k = 2 * std::cos(2 * M_PI * frequency / 44100);
    double s1 = 0, s2 = 0;
    for (size_t i = firstFrame; i < firstFrame + frames && (i + 1) * 4 <= pcm.size(); ++i) {
        int16_t v;
        std::memcpy(&v, &pcm[i * 4], 2);
        const double s = v + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

Ref<Filter> loadedSource(const std::string& address) {
    Ref<Filter> f;
    if (createFilterByName("KetShoutcast", &f) != S_OK) return nullptr;
    if (queryInterface<FileSourceFilter>(f)->load(address, nullptr) != S_OK) return nullptr;
    return f;
}

Ref<Filter> fileWriter(const std::string& path) {
    Ref<Filter> f;
    if (createFilter(CLSID_FileWriter, &f) != S_OK) return nullptr;
    if (queryInterface<FileSinkFilter>(f)->setFileName(path, nullptr) != S_OK) return nullptr;
    return f;
}

Ref<Pin> outputOf(const Ref<Filter>& f) {
    for (auto& p : f->pins())
        if (p->direction() == PinDirection::Output) return p;
    return nullptr;
}

} // namespace

TEST_F(ShoutcastFilter, DeliversTheStreamWithoutMetadataAndDecodesToTheTone) {
    // One tone all along: the graphs may join the station in any of its tracks (a busy
    // machine takes its time to build and run them).
    IcecastOptions one;
    one.tones = {{"Tone A440", 440}};
    IcecastPeer peer(one);
    ASSERT_TRUE(peer.up()) << peer.why();
    const std::string direct = tmpPath("direct.bin"), mp3 = tmpPath("written.mp3"), pcm = tmpPath("decoded.pcm");
    // A listener of its own, over the same span of the stream: it connects first and is
    // ended once the filters have written what is compared (a busy machine takes its time to
    // build and run their graphs); unbuffered, it has written all it got by then.
    Process fetch;
    ASSERT_TRUE(fetch.start("/usr/bin/curl", {"-s", "-N", "-H", "Icy-MetaData: 1", "--max-time", "240", "-o", direct,
                                              "http://127.0.0.1:" + std::to_string(peer.port()) + "/stream.mp3"}));

    Ref<Filter> raw = loadedSource(peer.address()), forDecoder = loadedSource(peer.address());
    ASSERT_TRUE(raw && forDecoder);
    Ref<Filter> mp3Writer = fileWriter(mp3), pcmWriter = fileWriter(pcm), decoder;
    ASSERT_TRUE(mp3Writer && pcmWriter);
    ASSERT_EQ(createFilterByName("MPEG Audio Decoder", &decoder), S_OK);
    Ref<FilterGraph> g1 = FilterGraph::create(), g2 = FilterGraph::create();
    ASSERT_EQ(g1->addFilter(raw, ""), S_OK);
    ASSERT_EQ(g1->addFilter(mp3Writer, ""), S_OK);
    ASSERT_EQ(g1->connect(outputOf(raw).get(), mp3Writer->pins()[0].get()), S_OK);
    ASSERT_EQ(g2->addFilter(forDecoder, ""), S_OK);
    ASSERT_EQ(g2->addFilter(decoder, ""), S_OK);
    ASSERT_EQ(g2->addFilter(pcmWriter, ""), S_OK);
    ASSERT_EQ(g2->connect(outputOf(forDecoder).get(), decoder->pins()[0].get()), S_OK);
    ASSERT_EQ(g2->connect(outputOf(decoder).get(), pcmWriter->pins()[0].get()), S_OK);
    ASSERT_TRUE(succeeded(g1->run()));
    ASSERT_TRUE(succeeded(g2->run()));
    EXPECT_TRUE(waitFor([&] { return readFile(mp3).size() >= 60000 && readFile(pcm).size() >= 44100 * 4 * 2; }));
    EXPECT_EQ(g1->stop(), S_OK);
    EXPECT_EQ(g2->stop(), S_OK);
    fetch.terminate();

    // Every byte written is audio as the direct listener got it once its metadata is out.
    const std::vector<uint8_t> written = readFile(mp3);
    const std::vector<uint8_t> heard = stripMetadata(readFile(direct), 8192).audio;
    ASSERT_GE(written.size(), 60000u);
    ASSERT_GT(heard.size(), 60000u);
    const std::vector<uint8_t> window(written.begin() + 20000, written.begin() + 50000);
    auto at = std::search(heard.begin(), heard.end(), window.begin(), window.end());
    EXPECT_NE(at, heard.end()) << "30,000 bytes of the delivered audio not found in the direct fetch";

    // The decoded audio's strongest frequency is the tone's.
    const std::vector<uint8_t> decoded = readFile(pcm);
    double best = 0, bestFrequency = 0;
    for (double f = 100; f <= 2000; f += 10) {
        double s = toneStrength(decoded, 4410, 44100, f);
        if (s > best) best = s, bestFrequency = f;
    }
    EXPECT_EQ(bestFrequency, 440);
}

TEST_F(ShoutcastFilter, PausingAndRunningAgainKeepsTheConnection) {
    // The station sends part of its stream, waits until the graph has been paused and run
    // again, then sends the rest; a run that reconnected would get the stream from its start.
    const std::string go = tmpPath("go");
    constexpr size_t kFirstPart = 100000;
    const std::string capture = icecastCapture();
    const Connection stream = {Step::read(), Step::send(icyReply(128, 8192)), Step::file(capture, 0, kFirstPart),
                               Step::waitFile(go), Step::file(capture, kFirstPart, 172000), Step::hold()};
    IcyServer server({{Step::read(), Step::send(icyReply(128, 8192)), Step::file(capture)}, stream, stream});
    const std::string mp3 = tmpPath("written.mp3");
    Ref<Filter> source = loadedSource(server.address()), writer = fileWriter(mp3);
    ASSERT_TRUE(source && writer);
    Ref<FilterGraph> graph = FilterGraph::create();
    ASSERT_EQ(graph->addFilter(source, ""), S_OK);
    ASSERT_EQ(graph->addFilter(writer, ""), S_OK);
    ASSERT_EQ(graph->connect(outputOf(source).get(), writer->pins()[0].get()), S_OK);

    // The writer fills the file in steps of 64 KB.
    ASSERT_TRUE(succeeded(graph->run()));
    EXPECT_TRUE(waitFor([&] { return readFile(mp3).size() >= 65536; }));
    ASSERT_TRUE(succeeded(graph->pause()));
    ASSERT_TRUE(succeeded(graph->run()));
    writeFile(go, {});
    EXPECT_TRUE(waitFor([&] { return readFile(mp3).size() >= 131072; }));
    EXPECT_EQ(graph->stop(), S_OK);

    EXPECT_EQ(server.requests().size(), 2u);  // the probe at load and the one run
    // What was written is one stretch of the station's audio.
    const std::vector<uint8_t> written = readFile(mp3);
    const std::vector<uint8_t> audio = stripMetadata(readFile(capture), 8192).audio;
    ASSERT_GE(written.size(), 131072u);
    EXPECT_NE(std::search(audio.begin(), audio.end(), written.begin(), written.end()), audio.end());
}
