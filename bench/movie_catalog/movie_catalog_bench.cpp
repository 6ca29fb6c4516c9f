// The movie catalogue in one run, over 2,000 movie folders (a stub video, a cover and an
// information file each):
// - the catalogue's scan (InitData without a cache: the walk, the records, the sorted list,
//   the cache written) against a plain recursive listing that reads every information file;
//   the goal is at most twice the listing's time;
// - the load of the same catalogue from its cache (InitData with the cache) against a plain
//   archive read of the cache file (every field read, nothing kept); the goal is at most 1.5
//   times the read's time.
// Both pairs run alternately in each iteration so they meet the same cache and disk state.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "archive/archive.h"
#include "frame_bench.h"
#include "media/movieprovider.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/ui/loop.h"
#include "store/catalogs.h"

namespace {

constexpr int kMovies = 2000;
const char* const kGenres[] = {"Drama", "Action", "Comedy", "Horror", "SciFi", "Western"};

struct Fixture {
    std::string top;   // the catalogue folder
    std::string data;  // the data folder of the cache
    CCatModules cats;
};

Fixture& fixture() {
    static Fixture fx = [] {
        Fixture f;
        const std::string root = plat::joinPath(plat::tempFolder(), "ndx-movie-catalog-bench");
        plat::removeTree(root);
        f.top = plat::joinPath(root, "movies");
        f.data = plat::joinPath(root, "data");
        for (int i = 0; i < kMovies; ++i) {
            const std::string title = plat::strprintf("Movie %04d", (i * 7919) % kMovies);
            const std::string folder = plat::joinPath(f.top, title);
            plat::makeFolders(folder);
            plat::writeFileAtomic(plat::joinPath(folder, "movie.mkv"), std::string(4096, 'v'), 0644,
                                  plat::Durability::RunTime);
            plat::writeFileAtomic(plat::joinPath(folder, "cover.jpg"), std::string(2048, 'j'), 0644,
                                  plat::Durability::RunTime);
            const std::string info = plat::strprintf(
                "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><DVD><Title>%s</Title><Genres><Genre>%s</Genre>"
                "<Genre>%s</Genre></Genres><ProductionYear>%d</ProductionYear><Released>%d-05-01</Released>"
                "<Actors><Actor><FirstName>First%d</FirstName><LastName>Last%d</LastName></Actor></Actors>"
                "<Overview>An overview of the movie, long enough to be a paragraph of text for the list.</Overview>"
                "</DVD>",
                title.c_str(), kGenres[i % 6], kGenres[(i + 1) % 6], 1950 + i % 70, 1950 + i % 70, i, i);
            plat::writeFileAtomic(plat::joinPath(folder, title + ".dvdinf"), info, 0644, plat::Durability::RunTime);
        }
        auto mod = std::make_unique<CCatModule>();
        mod->m_nModule = CCatModule::modVideos;
        CCatRec cat;
        cat.m_sName = "Bench";
        cat.m_sPath = f.top;
        mod->m_arCatalogs.push_back(cat);
        f.cats.push_back(std::move(mod));
        return f;
    }();
    return fx;
}

std::string CacheFile(const Fixture& fx) { return CMoviesDataProvider::CachePath(fx.data, "Bench"); }

// What a program without the library would do: list the tree and read each information file.
size_t ListingLoop(const Fixture& fx) {
    size_t bytes = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(fx.top)) {
        if (!e.is_regular_file() || e.path().extension() != ".dvdinf") continue;
        if (auto text = plat::readFile(e.path().string())) bytes += text->size();
    }
    return bytes;
}

// Every field of the cache read, nothing kept.
size_t ArchiveRead(const std::string& path) {
    ndx::CArchiveReader ar;
    if (!ar.Open(path, 81920)) return 0;
    char head[9];
    ar.ReadRaw(head, sizeof head);
    size_t chars = 0;
    std::string s;
    auto str = [&] {
        ar.ReadString(s);
        chars += s.size();
    };
    const int32_t count = ar.Read<int32_t>();
    for (int32_t i = 0; i < count && ar.Ok(); ++i) {
        for (int k = 0; k < 5; ++k) str();
        for (int k = 0; k < 2; ++k) {
            ar.Read<uint32_t>();
            ar.Read<int64_t>();
        }
        const int32_t files = ar.Read<int32_t>();
        for (int32_t k = 0; k < files && ar.Ok(); ++k) {
            str();
            ar.Read<int32_t>();
            ar.Read<uint32_t>();
            ar.Read<uint32_t>();
        }
        const int32_t tags = ar.Read<int32_t>();
        for (int32_t k = 0; k < tags && ar.Ok(); ++k) {
            str();
            const int32_t values = ar.Read<int32_t>();
            for (int32_t v = 0; v < values && ar.Ok(); ++v) str();
        }
    }
    return chars;
}

// The catalogue loaded by a new provider of the frame (the records' titles come through
// it): the movies listed, the folders read and the seconds InitData took. The provider stays
// the frame's until the next load, so neither its start nor its end is part of the time.
struct Loaded {
    size_t movies = 0;
    int foldersListed = 0;
    double seconds = 0;
};

Loaded Load(CMainFrame& frame, const Fixture& fx) {
    frame.m_pMoviesProvider.reset();
    auto p = std::make_unique<CMoviesDataProvider>(0);
    CMoviesDataProvider* movies = p.get();
    movies->m_pCatalogs = &fx.cats;
    movies->m_sDataFolder = fx.data;
    frame.m_pMoviesProvider = std::move(p);
    const auto t0 = std::chrono::steady_clock::now();
    movies->InitData();
    const auto t1 = std::chrono::steady_clock::now();
    return {movies->m_arMovies.size(), movies->m_nFoldersListed, ndx::bench::Seconds(t1 - t0)};
}

CMainFrame& Frame() {
    static bool ui = [] {
        static int argc = 1;
        static char arg0[] = "bench_movie_catalog";
        static char* argv[] = {arg0, nullptr};
        return plat::initUi(argc, argv);
    }();
    (void)ui;
    static CMainFrame frame;
    return frame;
}

void ScanAgainstListing(benchmark::State& state) {
    Fixture& fx = fixture();
    CMainFrame& frame = Frame();
    using Clock = std::chrono::steady_clock;
    double listing = 0, scan = 0;
    for (auto _ : state) {
        plat::removeFile(CacheFile(fx));
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(ListingLoop(fx));
        const auto t1 = Clock::now();
        const Loaded l = Load(frame, fx);
        if (l.movies != kMovies || l.foldersListed == 0) state.SkipWithError("the scan missed movies");
        listing += ndx::bench::Seconds(t1 - t0);
        scan += l.seconds;
    }
    frame.m_pMoviesProvider.reset();
    const double n = static_cast<double>(state.iterations());
    state.counters["listing_ms"] = listing / n * 1000;
    state.counters["scan_ms"] = scan / n * 1000;
    state.counters["scan_to_listing"] = listing > 0 ? scan / listing : 0;  // goal: at most 2
}

void CacheAgainstArchiveRead(benchmark::State& state) {
    Fixture& fx = fixture();
    CMainFrame& frame = Frame();
    plat::removeFile(CacheFile(fx));
    Load(frame, fx);  // writes the cache
    using Clock = std::chrono::steady_clock;
    double read = 0, load = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(ArchiveRead(CacheFile(fx)));
        const auto t1 = Clock::now();
        const Loaded l = Load(frame, fx);
        if (l.movies != kMovies || l.foldersListed != 0) state.SkipWithError("the cache was not used");
        read += ndx::bench::Seconds(t1 - t0);
        load += l.seconds;
    }
    frame.m_pMoviesProvider.reset();
    const double n = static_cast<double>(state.iterations());
    state.counters["archive_read_ms"] = read / n * 1000;
    state.counters["cache_load_ms"] = load / n * 1000;
    state.counters["load_to_read"] = read > 0 ? load / read : 0;  // goal: at most 1.5
}

BENCHMARK(ScanAgainstListing)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(CacheAgainstArchiveRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
