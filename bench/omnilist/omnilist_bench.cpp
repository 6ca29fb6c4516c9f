// A catalogue of 10,000 film folders, each with a file, a picture and a description:
// the scan, the genre filter and one row text per item, as a list view opens it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "genmodule.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"

namespace {

constexpr int kFolders = 10000;

// Plain writes: the setup needs no sync per file.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

const std::string& Catalogue() {
    static const std::string root = [] {
        std::string dir = plat::joinPath(plat::tempFolder(), plat::strprintf("omnilist-bench-%d", getpid()));
        static const char* genres[] = {"Drama", "Comedy", "Crime", "SciFi", "Western", "Horror"};
        for (int i = 0; i < kFolders; ++i) {
            std::string folder = plat::joinPath(dir, plat::strprintf("Film %05d", i));
            plat::makeFolders(folder);
            Write(folder + "/movie.avi", "");
            Write(folder + "/folder.jpg", "");
            Write(folder + "/movie.xml",
                plat::strprintf("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Title>\n"
                                "  <LocalTitle>x</LocalTitle>\n  <Title>Pel\xED" "cula %d</Title>\n"
                                "  <Year>%d</Year>\n  <Overview>Une histoire assez longue \xE0 raconter.</Overview>\n"
                                "  <Genres><Genre>%s</Genre><Genre>%s</Genre></Genres>\n"
                                "  <Cast><Actor><Name>A</Name><Role>B</Role></Actor></Cast>\n</Title>\n",
                                (i * 7919) % kFolders, 1950 + i % 70, genres[i % 6], genres[(i + 1) % 6]));
        }
        std::atexit([] { plat::removeTree(Catalogue()); });
        // One scan before timing: the first reads of files just written also pay for
        // their write-back, which a catalogue on disk does not.
        CGetModuleApp warm;
        warm.InitData(dir, "avi;mkv", "", false, 1, 1, "xml", "");
        return dir;
    }();
    return root;
}

void BM_ScanFilterRows(benchmark::State& state) {
    const std::string& root = Catalogue();
    for (auto _ : state) {
        CGetModuleApp app;
        app.InitData(root, "avi;mkv", "", false, 1, 1, "xml", "");
        app.Filter("Genre", "", false);
        size_t chars = 0;
        for (size_t row = 0; row < app.ViewCount(); ++row)
            chars += app.ViewItem(static_cast<int64_t>(row))->ExpandText("[%Title%]{ ([%Year%])}").size();
        if (app.ViewCount() != kFolders) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(chars);
    }
    state.SetItemsProcessed(state.iterations() * kFolders);
}
BENCHMARK(BM_ScanFilterRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts on their own: the scan, and the filter with freshly expanded rows.
void BM_Scan(benchmark::State& state) {
    const std::string& root = Catalogue();
    for (auto _ : state) {
        CGetModuleApp app;
        app.InitData(root, "avi;mkv", "", false, 1, 1, "xml", "");
        benchmark::DoNotOptimize(app.ItemCount());
    }
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilterRows(benchmark::State& state) {
    CGetModuleApp app;
    app.InitData(Catalogue(), "avi;mkv", "", false, 1, 1, "xml", "");
    // Two templates in turn, so that no row is answered from its cache.
    const char* templates[] = {"[%Title%]{ ([%Year%])}", "[%Title%] {([%Year%])}"};
    int turn = 0;
    for (auto _ : state) {
        app.Filter("Genre", "", false);
        const char* tmpl = templates[turn++ % 2];
        for (size_t row = 0; row < app.ViewCount(); ++row)
            benchmark::DoNotOptimize(app.ViewItem(static_cast<int64_t>(row))->ExpandText(tmpl).data());
    }
}
BENCHMARK(BM_FilterRows)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
