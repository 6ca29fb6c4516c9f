// Throughput of the streaming reader on an XMLTV-shaped guide (the import reads 100k+
// programmes, ~50 MB), and of a DOM load of the same text for comparison.
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/xml/dom.h"
#include "plat/xml/sax.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// The text declares ISO-8859-1 and holds accented letters as single bytes above 0x7F, which are
// not valid UTF-8 here, so a reader has to honour the declared encoding.
std::string makeGuide(int programmes) {
    std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<tv date=\"20240101\">\n";
    for (int c = 0; c < 50; ++c)
        s += "  <channel id=\"c" + std::to_string(c) + ".example\"><display-name>Cha\xeene " +
             std::to_string(c) + "</display-name></channel>\n";
    // Programmes go round the 50 channels by remainder: number 73 belongs to c23. All carry the
    // same times, so only the channel and the title vary.
    for (int i = 0; i < programmes; ++i) {
        s += "  <programme start=\"20240101060000 +0100\" stop=\"20240101070000 +0100\" channel=\"c" +
             std::to_string(i % 50) + ".example\">\n";
        s += "    <title lang=\"fr\">Programme " + std::to_string(i) + " &amp; suite</title>\n";
        s += "    <desc lang=\"fr\">Une description assez longue pour ressembler \xe0 un vrai guide, "
             "avec des accents \xe9\xe8 et du texte.</desc>\n";
        s += "    <category lang=\"en\">News</category>\n  </programme>\n";
    }
    return s + "</tv>\n";
}

// Made once and shared by the three benchmarks, which thus work on identical bytes.
const std::string& guide() {
    static const std::string g = makeGuide(20000);
    return g;
}

// Touches every event the way an import does: names compared, attributes looked up,
// character data counted.
struct Counter : plat::xml::SaxHandler {
    std::size_t programmes = 0, chars = 0;
    // A programme counts only if its channel attribute is found, which makes the lookup part of
    // the work for each one.
    void startElement(std::string_view local, std::string_view, const plat::xml::SaxAttributes& a) override {
        if (local == "programme" && a.find("channel"))
            ++programmes;
    }
    // Adding up lengths gives the same total however the reader splits a text into pieces, for
    // instance around an entity.
    void characters(std::string_view t) override { chars += t.size(); }
};

void SaxMemory(benchmark::State& state) {
    const std::string& g = guide();
    for (auto _ : state) {
        // The counter and the reader start afresh in each pass, so totals do not run on from one
        // pass to the next.
        Counter c;
        plat::xml::SaxReader r;
        if (r.parseMemory(g, c) != plat::xml::SaxResult::Completed)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(c.chars);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g.size()));
}
BENCHMARK(SaxMemory)->Unit(benchmark::kMillisecond);

void SaxFile(benchmark::State& state) {
    // The process id keeps benchmark processes running side by side from sharing a file. It is
    // written before the loop, so the timing covers reading and parsing but not writing.
    const std::string path = plat::tempFolder() + "/ndx-bench-guide-" + std::to_string(getpid()) + ".xml";
    plat::writeFileAtomic(path, guide());
    for (auto _ : state) {
        Counter c;
        plat::xml::SaxReader r;
        if (r.parseFile(path, c) != plat::xml::SaxResult::Completed)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(c.chars);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * guide().size()));
    std::remove(path.c_str());
}
BENCHMARK(SaxFile)->Unit(benchmark::kMillisecond);

void DomLoad(benchmark::State& state) {
    const std::string& g = guide();
    for (auto _ : state) {
        // The document lives inside the loop body, so freeing its tree is timed along with
        // building it.
        plat::xml::Document d;
        if (!d.loadMemory(g.data(), g.size()))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(d.documentElement());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g.size()));
}
BENCHMARK(DomLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
