// End-to-end XMLTV import against a plain streaming parse of the same file: 300 channels
// x 14 days (about 100,000 programmes, about 50 MB) written to a temporary folder, then
// imported into a guide store through the guide service's store object. The ratio of the
// two rates is what the import costs on top of reading the XML.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "guide/epgstore.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/xml/sax.h"
#ifdef NDX_STAGE_DIR
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#endif
#include "xmltvimport.h"

namespace {

// NDX_BENCH_CHANNELS changes the number of channels (3000 make about a million
// programmes); with NDX_BENCH_KEEP the guide file stays for the service's measurements.
const int kChannels = std::getenv("NDX_BENCH_CHANNELS") ? std::atoi(std::getenv("NDX_BENCH_CHANNELS")) : 300;
constexpr int kDays = 14;
// Programme lengths cycle through these minutes; 1440 minutes a day make about 24 a day.
constexpr int kLengths[] = {30, 60, 45, 90, 60, 30, 120, 45};

const char* kWords[] = {"news",   "evening", "story",  "world", "river", "garden", "history", "kitchen",
                        "island", "music",   "travel", "sport", "city",  "night",  "family",  "secret"};

struct Fixture {
    std::string dir;
    std::string file;
    int64_t bytes = 0;
    long programmes = 0;
};

std::string words(unsigned seed, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        seed = seed * 1103515245u + 12345u;
        s += kWords[(seed >> 16) % 16];
    }
    return s;
}

const Fixture& fixture() {
    static Fixture f = [] {
        Fixture fx;
        std::string tmpl = plat::tempFolder() + "/ndx-guide-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) std::abort();
        fx.dir = tmpl;
        fx.file = fx.dir + "/epg.xml";
        FILE* out = std::fopen(fx.file.c_str(), "wb");
        if (!out) std::abort();
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
                        "<tv date=\"20240506\" generator-info-name=\"bench\">\n";
        for (int c = 0; c < kChannels; ++c)
            s += plat::strprintf("  <channel id=\"ch%d.example.com\">\n    <display-name>%d Channel %d</display-name>\n"
                                 "    <display-name>%d</display-name>\n"
                                 "    <icon src=\"http://logos.example.com/ch%d.png\" />\n  </channel>\n",
                                 c, c + 1, c, c + 1, c);
        std::fwrite(s.data(), 1, s.size(), out);
        for (int c = 0; c < kChannels; ++c) {
            int minute = 0, k = c % 8;
            unsigned seed = static_cast<unsigned>(c) * 7919u;
            while (minute < kDays * 1440) {
                int len = kLengths[k++ % 8];
                int d0 = minute / 1440, m0 = minute % 1440, m1 = (minute + len) % 1440, d1 = (minute + len) / 1440;
                seed = seed * 1103515245u + 12345u;
                s = plat::strprintf(
                    "  <programme start=\"202405%02d%02d%02d00 +0200\" stop=\"202405%02d%02d%02d00 +0200\" "
                    "channel=\"ch%d.example.com\">\n"
                    "    <title lang=\"en\">%s</title>\n"
                    "    <desc lang=\"en\">%s &amp; %s.</desc>\n"
                    "    <credits>\n      <director>%s</director>\n      <actor>%s</actor>\n    </credits>\n"
                    "    <date>%d</date>\n"
                    "    <category lang=\"en\">Series</category>\n    <category lang=\"en\">%s</category>\n"
                    "    <length units=\"minutes\">%d</length>\n"
                    "    <episode-num system=\"dd_progid\">EP%06u.%04d</episode-num>\n"
                    "    <rating system=\"VCHIP\">\n      <value>TV-PG</value>\n    </rating>\n  </programme>\n",
                    6 + d0, m0 / 60, m0 % 60, 6 + d1, m1 / 60, m1 % 60, c, words(seed, 3).c_str(),
                    words(seed + 2, 9).c_str(), words(seed + 3, 4).c_str(),
                    words(seed + 4, 2).c_str(), words(seed + 5, 2).c_str(),
                    1950 + static_cast<int>(seed % 70), words(seed + 7, 1).c_str(), len, seed % 1000000,
                    static_cast<int>(seed % 10000));
                std::fwrite(s.data(), 1, s.size(), out);
                ++fx.programmes;
                minute += len;
            }
        }
        std::fputs("</tv>\n", out);
        std::fclose(out);
        fx.bytes = plat::fileSize(fx.file);
        return fx;
    }();
    return f;
}

// The same guide declared ISO-8859-1, with some of its words spelt with Latin-1 letters:
// what a grabber writing ISO-8859-1 gives the import.
const Fixture& latin1Fixture() {
    static Fixture f = [] {
        const Fixture& u = fixture();
        Fixture fx = u;
        fx.file = u.dir + "/epg-latin1.xml";
        std::string text = plat::readFile(u.file).value_or("");
        const std::string from = "encoding=\"UTF-8\"";
        text.replace(text.find(from), from.size(), "encoding=\"ISO-8859-1\"");
        for (auto [plain, latin1] : {std::pair<std::string_view, std::string_view>{"garden", "g\xe4rden"},
                                     {"city", "cit\xe9"}, {"island", "\xeesland"}}) {
            for (size_t at = text.find(plain); at != std::string::npos; at = text.find(plain, at + plain.size()))
                text.replace(at, plain.size(), latin1);
        }
        if (!plat::writeFileAtomic(fx.file, text)) std::abort();
        fx.bytes = plat::fileSize(fx.file);
        return fx;
    }();
    return f;
}

struct CountingHandler : plat::xml::SaxHandler {
    long programmes = 0;
    size_t chars = 0;
    void startElement(std::string_view name, std::string_view, const plat::xml::SaxAttributes&) override {
        if (name == "programme") ++programmes;
    }
    void characters(std::string_view t) override { chars += t.size(); }
};

// Logos are not fetched: the import is measured, not the network.
class NoLogos : public ILogoFetcher {
public:
    std::optional<std::string> Fetch(const std::string&) override { return std::nullopt; }
};

// Peak resident memory of the process; run one benchmark alone to see its own peak.
double peakRssMb() {
    struct rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void PlainSaxParseOf(benchmark::State& state, const Fixture& fx) {
    long seen = 0;
    for (auto _ : state) {
        CountingHandler h;
        plat::xml::SaxReader reader;
        if (reader.parseFile(fx.file, h) != plat::xml::SaxResult::Completed) state.SkipWithError("parse failed");
        seen = h.programmes;
        benchmark::DoNotOptimize(h.chars);
    }
    state.counters["programmes"] = static_cast<double>(seen);
    state.counters["file_MB"] = static_cast<double>(fx.bytes) / 1e6;
    state.counters["peak_rss_MB"] = peakRssMb();
    state.counters["programmes_per_s"] =
        benchmark::Counter(static_cast<double>(seen), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(state.iterations() * fx.bytes);
}

void ImportToStoreOf(benchmark::State& state, const Fixture& fx) {
    std::string store = fx.dir + "/Data/EpgData.db";
    plat::makeFolders(fx.dir + "/Data");
    CEpgStore epg;
    epg.SetJob(fx.file, store, 1);
    epg.SetFetcherFactory([] { return std::make_unique<NoLogos>(); });
    for (auto _ : state) {
        // One import at a time, each from a fresh importer (the plug-in clears its guide too).
        CXMLTVImport imp;
        if (imp.Import(fx.file, epg) != eirOK) state.SkipWithError("import failed");
        plat::removeTree(fx.dir + "/Data/Images");
    }
    state.counters["programmes"] = static_cast<double>(fx.programmes);
    state.counters["store_MB"] = static_cast<double>(plat::fileSize(store)) / 1e6;
    state.counters["peak_rss_MB"] = peakRssMb();
    state.counters["programmes_per_s"] =
        benchmark::Counter(static_cast<double>(fx.programmes), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(state.iterations() * fx.bytes);
}

void PlainSaxParse(benchmark::State& state) { PlainSaxParseOf(state, fixture()); }
void ImportToStore(benchmark::State& state) { ImportToStoreOf(state, fixture()); }
void PlainSaxParseLatin1(benchmark::State& state) { PlainSaxParseOf(state, latin1Fixture()); }
void ImportToStoreLatin1(benchmark::State& state) { ImportToStoreOf(state, latin1Fixture()); }

// The import's first half alone: the parse that builds the guide in memory, without the
// store. ImportToStore less this is what writing the store costs.
void ImportParseOnly(benchmark::State& state) {
    const Fixture& fx = fixture();
    for (auto _ : state) {
        CXMLTVImport imp;
        if (imp.Parse(fx.file) != eirOK) state.SkipWithError("parse failed");
    }
    state.counters["programmes"] = static_cast<double>(fx.programmes);
    state.counters["programmes_per_s"] =
        benchmark::Counter(static_cast<double>(fx.programmes), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(state.iterations() * fx.bytes);
}

// The service's whole conversion as a user starts it: ndx-epg-convert starts the staged
// guide service, which converts the same file, announces it and ends (--quit); the client
// then reads the new store back. Compare with PlainSaxParse for the end-to-end ratio.
void ServiceConversion(benchmark::State& state) {
#ifdef NDX_STAGE_DIR
    const Fixture& fx = fixture();
    const std::string stage = NDX_STAGE_DIR;
    const std::string home = fx.dir + "/home";
    plat::makeFolders(home);
    ::setenv("NDX_HOME", home.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    plat::Process reg;
    if (!reg.start(stage + "/Components/ZTVEpg", {"-regserver"}) || !reg.wait(30000)) {
        state.SkipWithError("the guide service cannot be registered");
        return;
    }
    const std::string store = home + "/EpgData.db";
    for (auto _ : state) {
        plat::Process client;
        plat::ProcessOptions o;
        o.nullStdio = true;
        if (!client.start(stage + "/ndx-epg-convert", {"--quit", fx.file, store}, o) || !client.wait(600000) ||
            client.exitCode() != 0)
            state.SkipWithError("conversion failed");
    }
    state.counters["programmes"] = static_cast<double>(fx.programmes);
    state.counters["programmes_per_s"] =
        benchmark::Counter(static_cast<double>(fx.programmes), benchmark::Counter::kIsIterationInvariantRate);
#else
    state.SkipWithError("built without the staged service");
#endif
}

// The same conversion asked of a service that already runs (as the scheduled and the
// shell's conversions find it): each iteration still starts the client, which asks, waits
// for the service's answer and reads the new store back; the service's own start is left
// out. The first conversion starts the service; a last one outside the timing ends it.
void ServiceConversionRunning(benchmark::State& state) {
#ifdef NDX_STAGE_DIR
    const Fixture& fx = fixture();
    const std::string stage = NDX_STAGE_DIR;
    const std::string home = fx.dir + "/home";
    plat::makeFolders(home);
    ::setenv("NDX_HOME", home.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string store = home + "/EpgData.db";
    auto convert = [&](bool quit) {
        plat::Process reg;
        if (!reg.start(stage + "/Components/ZTVEpg", {"-regserver"}) || !reg.wait(30000)) return false;
        plat::Process client;
        plat::ProcessOptions o;
        o.nullStdio = true;
        std::vector<std::string> args;
        if (quit) args.push_back("--quit");
        args.push_back(fx.file);
        args.push_back(store);
        return client.start(stage + "/ndx-epg-convert", args, o) && client.wait(600000) && client.exitCode() == 0;
    };
    if (!convert(false)) {
        state.SkipWithError("the guide service cannot be started");
        return;
    }
    for (auto _ : state) {
        plat::Process client;
        plat::ProcessOptions o;
        o.nullStdio = true;
        if (!client.start(stage + "/ndx-epg-convert", {fx.file, store}, o) || !client.wait(600000) ||
            client.exitCode() != 0)
            state.SkipWithError("conversion failed");
    }
    convert(true);  // after the timed loop: not counted
    state.counters["programmes"] = static_cast<double>(fx.programmes);
    state.counters["programmes_per_s"] =
        benchmark::Counter(static_cast<double>(fx.programmes), benchmark::Counter::kIsIterationInvariantRate);
#else
    state.SkipWithError("built without the staged service");
#endif
}

// The service's own conversion, asked by this process of a service that already runs:
// from the request to the service's "done" message (import, store, channel list and
// announcements), without any client program's start.
void ServiceConversionCall(benchmark::State& state) {
#ifdef NDX_STAGE_DIR
    const Fixture& fx = fixture();
    const std::string stage = NDX_STAGE_DIR;
    const std::string home = fx.dir + "/home";
    plat::makeFolders(home);
    ::setenv("NDX_HOME", home.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string store = home + "/EpgData.db";
    plat::Process reg;
    if (!reg.start(stage + "/Components/ZTVEpg", {"-regserver"}) || !reg.wait(30000)) {
        state.SkipWithError("the guide service cannot be registered");
        return;
    }
    static int argc = 1;
    static char name[] = "bench_guide_import";
    static char* argv[] = {name, nullptr};
    plat::initUi(argc, argv);
    plat::DispatchRef epg;
    if (plat::createInstance("ZTVEpg.Ctrl", &epg) != plat::S_OK || !epg) {
        state.SkipWithError("the guide service cannot be started");
        return;
    }
    constexpr plat::MessageId kDone = 0x8300;
    plat::Window w;
    plat::CreateParams p;
    p.className = "NdxBenchConvert";
    w.create(p);
    int result = -1;
    w.onMessage(kDone, [&](plat::WParam wp, plat::LParam) {
        result = static_cast<int>(wp);
        return plat::LResult(0);
    });
    auto convert = [&] {
        result = -1;
        int16_t r = 0;
        if (plat::invokeHelper(epg.get(), 2, plat::InvokeKind::Method, &r, int32_t(w.handle()), int32_t(kDone),
                               fx.file, store) != plat::S_OK)
            return false;
        plat::LoopOptions o;
        o.timeoutMs = 600000;
        plat::runUntil([&] { return result >= 0; }, o);
        return result == 0;
    };
    if (!convert()) {  // the service's first conversion warms it up
        state.SkipWithError("conversion failed");
        return;
    }
    for (auto _ : state)
        if (!convert()) state.SkipWithError("conversion failed");
    epg = nullptr;
    plat::postMessage(plat::findWindow("", "ZTVEpg"), 0x4A0, 0, 0);
    state.counters["programmes"] = static_cast<double>(fx.programmes);
    state.counters["programmes_per_s"] =
        benchmark::Counter(static_cast<double>(fx.programmes), benchmark::Counter::kIsIterationInvariantRate);
#else
    state.SkipWithError("built without the staged service");
#endif
}

BENCHMARK(PlainSaxParse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(ImportParseOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(ImportToStore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(PlainSaxParseLatin1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(ImportToStoreLatin1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(ServiceConversion)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(ServiceConversionRunning)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(ServiceConversionCall)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const Fixture& fx = fixture();
    std::printf("guide file: %s, %.1f MB, %ld programmes, %d channels x %d days\n", fx.file.c_str(),
                static_cast<double>(fx.bytes) / 1e6, fx.programmes, kChannels, kDays);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (std::getenv("NDX_BENCH_KEEP"))
        std::printf("kept: %s\n", fx.file.c_str());
    else
        plat::removeTree(fx.dir);
    return 0;
}
