// A catalogue scan against a plain TagLib read loop over the same files: 2,000 copies of
// real tagged files (MPEG, Ogg, FLAC, MP4, WMA) in 20 artist folders of 10 album folders,
// each copy with tags of its own. The scan reads the same five tags per file and also
// walks the folders and writes the database; the ratio of the two rates is its cost on
// top of reading the tags.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <fileref.h>
#include <tpropertymap.h>

#include "filetags.h"
#include "musicdb.h"
#include "musicscan.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"

namespace {

constexpr int kArtists = 20;
constexpr int kAlbums = 10;
constexpr int kTracks = 10;
const char* const kSources[] = {"silence-44-s-v1.mp3", "vbri.mp3", "id3v22-test.mp3", "test.ogg",
                                "no-tags.flac", "has-tags.m4a", "issue_29.wma", "id3v1v2-combined.mp3"};
const char* const kGenres[] = {"Rock", "Jazz", "Ambient", "Folk", "Blues", "Pop", "Soul"};

struct Fixture {
    std::string dir;      // the music folder
    std::string data;     // the data folder of the database
    std::vector<std::string> files;
};

const Fixture& fixture() {
    static Fixture fx = [] {
        Fixture f;
        std::string top = plat::joinPath(plat::tempFolder(), "ndx-music-scan-bench");
        plat::removeTree(top);
        f.dir = plat::joinPath(top, "music");
        f.data = plat::joinPath(top, "data");
        int n = 0;
        for (int a = 0; a < kArtists; ++a) {
            for (int b = 0; b < kAlbums; ++b) {
                std::string album = plat::joinPath(f.dir, "Artist " + std::to_string(a) + "/Album " + std::to_string(b));
                plat::makeFolders(album);
                for (int t = 0; t < kTracks; ++t, ++n) {
                    std::string src = kSources[n % std::size(kSources)];
                    std::string to = plat::joinPath(album, "Track " + std::to_string(t) + plat::fileExtension(src));
                    plat::copyFile(std::string(MUSIC_SCAN_SOURCES) + "/" + src, to);
                    std::string artist = "Performer " + std::to_string(a);
                    std::string title = "Song " + std::to_string(n);
                    std::string albumTitle = "Record " + std::to_string(a) + "." + std::to_string(b);
                    std::string year = std::to_string(1960 + (n % 60));
                    discmeta::writeFileDetails(to, artist.c_str(), albumTitle.c_str(), kGenres[n % std::size(kGenres)],
                                               title.c_str(), year.c_str());
                    f.files.push_back(to);
                }
            }
        }
        return f;
    }();
    return fx;
}

// What an application would do without the library: open each file and read its tags.
int64_t readLoop(const std::vector<std::string>& files) {
    int64_t chars = 0;
    for (const std::string& f : files) {
        TagLib::FileRef ref(f.c_str(), false);
        if (ref.isNull()) continue;
        TagLib::PropertyMap map = ref.file()->properties();
        for (const char* key : {"ALBUMARTIST", "ARTIST", "ALBUM", "TITLE", "GENRE", "DATE"}) {
            auto it = map.find(key);
            if (it != map.end() && !it->second.isEmpty()) chars += it->second.front().size();
        }
    }
    return chars;
}

int scanOnce(const Fixture& fx) {
    discmeta::startMusicScan(fx.data.c_str(), "Bench", 0, 0);
    discmeta::doMusicScan(fx.dir.c_str(), "mp3;wma;ogg;flac;m4a;ape", "");
    return discmeta::endMusicScan();
}

void TagLibReadLoop(benchmark::State& state) {
    const Fixture& fx = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(readLoop(fx.files));
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(fx.files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void MusicScan(benchmark::State& state) {
    const Fixture& fx = fixture();
    for (auto _ : state) {
        if (scanOnce(fx) != 0) state.SkipWithError("scan failed");
    }
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(fx.files.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// Both, alternately in each iteration, so they meet the same cache and disk state; the
// ratio is the scan's rate over the read loop's (the goal is at least 0.5).
void ScanToReadLoopRatio(benchmark::State& state) {
    const Fixture& fx = fixture();
    using Clock = std::chrono::steady_clock;
    double loopSeconds = 0, scanSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        benchmark::DoNotOptimize(readLoop(fx.files));
        auto t1 = Clock::now();
        if (scanOnce(fx) != 0) state.SkipWithError("scan failed");
        auto t2 = Clock::now();
        loopSeconds += std::chrono::duration<double>(t1 - t0).count();
        scanSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["read_loop_s"] = loopSeconds / static_cast<double>(state.iterations());
    state.counters["scan_s"] = scanSeconds / static_cast<double>(state.iterations());
    state.counters["scan_rate_ratio"] = scanSeconds > 0 ? loopSeconds / scanSeconds : 0;
}

BENCHMARK(TagLibReadLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(MusicScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(ScanToReadLoopRatio)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

BENCHMARK_MAIN();
