// The recorded-TV scan against what any program has to do to find the same recordings and
// read their information: 2,000 recordings in 40 programme folders, each with its ".tvrinf"
// as the recording service writes it. The baseline lists the folders recursively and parses
// every information file; the scan also tests the names, reads the file times, parses the
// names, fills the records and keeps them sorted by date. The ratio of the two times is the
// scan's cost on top of the listing and parsing (the goal is at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/xml/dom.h"
#include "records/guidetime.h"
#include "records/recinfo.h"
#include "shelltv/reclist.h"

namespace {

constexpr int kFolders = 40;
constexpr int kPerFolder = 50;

struct Fixture {
    std::string dir;
    int count = 0;
};

const Fixture& fixture() {
    static Fixture fx = [] {
        Fixture f;
        f.dir = plat::joinPath(plat::tempFolder(), "ndx-reclist-bench");
        plat::removeTree(f.dir);
        const GuideTime base = GuideTimeFromFields(2026, 1, 1, 18, 0);
        for (int a = 0; a < kFolders; ++a) {
            const std::string folder = plat::joinPath(f.dir, "Programme " + std::to_string(a));
            plat::makeFolders(folder);
            for (int b = 0; b < kPerFolder; ++b, ++f.count) {
                const GuideTime start = base + f.count * 3600;
                const plat::LocalTime lt = GuideToLocal(start);
                char name[128];
                std::snprintf(name, sizeof name, "Programme %d _%04d%02d%02d%02d%02d%02d-%d.mpg", a, lt.year, lt.month,
                              lt.day, lt.hour, lt.minute, lt.second, 1 + b % 30);
                const std::string path = plat::joinPath(folder, name);
                plat::writeFileAtomic(path, "");
                CChannelData ch;
                ch.m_nNumber = 1 + b % 30;
                ch.m_sId = "C" + std::to_string(ch.m_nNumber);
                ch.m_sDesc = "Channel " + std::to_string(ch.m_nNumber);
                CProgData p;
                p.m_sProgName = "Programme " + std::to_string(a);
                p.m_sProgSubTitle = "Episode " + std::to_string(b);
                p.m_sProgDesc = "An episode of a programme, recorded for the benchmark, with a description of "
                                "some length as guides give them.";
                p.m_arCategories = {"News", "Documentary"};
                p.m_arCrew = {{"Actor", "Anna", "Berg"}, {"Director", "Otto", "Regie"}};
                p.m_start = start;
                p.m_end = start + 1800;
                plat::xml::Document doc;
                BuildRecordingInfo(doc, ch, p, 0);
                SaveRecordingInfo(doc, RecordingInfoPath(path));
            }
        }
        return f;
    }();
    return fx;
}

// The baseline: every folder listed, every information file parsed.
int64_t listAndParse(const std::string& dir) {
    int64_t n = 0;
    for (const plat::DirEntry& e : plat::listFolder(dir, "*", false)) {
        if (e.name[0] == '.') continue;
        const std::string path = plat::joinPath(dir, e.name);
        if (e.isFolder) {
            n += listAndParse(path);
        } else if (e.name.ends_with(".tvrinf")) {
            plat::xml::Document doc;
            if (doc.load(path)) n += doc.documentElement() ? 1 : 0;
        }
    }
    return n;
}

size_t scanOnce(const Fixture& fx) {
    CRecListDataProvider provider;
    CSelListData list;
    provider.ScanFolder(list, true, fx.dir);
    return list.size();
}

void ListAndParse(benchmark::State& state) {
    const Fixture& fx = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(listAndParse(fx.dir));
}

void RecordedTVScan(benchmark::State& state) {
    const Fixture& fx = fixture();
    for (auto _ : state)
        if (scanOnce(fx) != static_cast<size_t>(fx.count)) state.SkipWithError("recordings missing");
}

// Both, alternately in each iteration, so they meet the same cache state.
void ScanToListRatio(benchmark::State& state) {
    const Fixture& fx = fixture();
    using Clock = std::chrono::steady_clock;
    double listSeconds = 0, scanSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(listAndParse(fx.dir));
        const auto t1 = Clock::now();
        if (scanOnce(fx) != static_cast<size_t>(fx.count)) state.SkipWithError("recordings missing");
        const auto t2 = Clock::now();
        listSeconds += std::chrono::duration<double>(t1 - t0).count();
        scanSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["list_parse_s"] = listSeconds / static_cast<double>(state.iterations());
    state.counters["scan_s"] = scanSeconds / static_cast<double>(state.iterations());
    state.counters["scan_to_list_ratio"] = listSeconds > 0 ? scanSeconds / listSeconds : 0;
}

BENCHMARK(ListAndParse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(RecordedTVScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(ScanToListRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
