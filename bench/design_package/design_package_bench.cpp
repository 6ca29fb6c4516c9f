// Installing a design package of 2,000 files (50 MB unpacked) through the Designs page's
// installation, beside a plain minizip loop extracting the same archive into a folder.
// Goal: the installation within 1.2 times the plain loop.
#include <benchmark/benchmark.h>

#include <minizip/unzip.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "confplugins/Designs.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "zip_fixture.h"

namespace {

constexpr int kFiles = 2000;
constexpr size_t kFileSize = 50u * 1000 * 1000 / kFiles;

// The bench's own folder, removed again when it ends: the archive alone is some 30 MB.
struct WorkFolder {
    WorkFolder() : path(plat::joinPath(plat::tempFolder(), "bench_design_package." + std::to_string(getpid()))) {
        plat::makeFolders(path);
    }
    ~WorkFolder() { plat::removeTree(path); }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const std::string path;
};

const std::string& Work() {
    static const WorkFolder work;
    return work.path;
}

// Half random, half repeated text: a package that compresses as designs' pictures and
// files together do.
const std::string& Package() {
    static const std::string path = [] {
        std::mt19937 rng(95);
        std::vector<conftest::ZipEntry> entries;
        entries.push_back({"design.xml", "<design name='Bench' desc='Package bench' version='1'/>"});
        for (int i = 0; i < kFiles - 1; ++i) {
            std::string data(kFileSize, ' ');
            for (size_t j = 0; j < kFileSize / 2; ++j) data[j] = static_cast<char>(rng());
            for (size_t j = kFileSize / 2; j < kFileSize; ++j) data[j] = "<panel name='x'/>\n"[j % 18];
            entries.push_back({"part" + std::to_string(i % 20) + "/file" + std::to_string(i) + ".bin", std::move(data)});
        }
        const std::string p = plat::joinPath(Work(), "bench.nds");
        conftest::writeZip(p, entries);
        ::sync();  // the archive's own write-back is not measured
        return p;
    }();
    return path;
}

void BM_InstallDesignPackage(benchmark::State& state) {
    const std::string& pkg = Package();
    const std::string data = plat::joinPath(Work(), "data");
    for (auto _ : state) {
        CDesignRecs recs;
        std::string error;
        auto rec = InstallDesignPackage(pkg, recs, data, error);
        if (!rec) state.SkipWithError(error.c_str());
        state.PauseTiming();
        plat::removeTree(plat::joinPath(data, "Designs"));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileSize));
}

// The same archive through minizip alone: every entry read and written below one folder.
void PlainExtract(const std::string& pkg, const std::string& out, std::vector<char>& buf) {
    unzFile z = unzOpen64(pkg.c_str());
    unz_global_info64 gi{};
    unzGetGlobalInfo64(z, &gi);
    for (uint64_t i = 0; i < gi.number_entry; ++i) {
        if (i > 0) unzGoToNextFile(z);
        char name[1024];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        const std::string target = plat::joinPath(out, name);
        const std::string dir = plat::parentPath(target);
        if (!plat::folderExists(dir)) plat::makeFolders(dir);
        unzOpenCurrentFile(z);
        FILE* f = std::fopen(target.c_str(), "wb");
        int n;
        while ((n = unzReadCurrentFile(z, buf.data(), static_cast<unsigned>(buf.size()))) > 0)
            std::fwrite(buf.data(), 1, static_cast<size_t>(n), f);
        std::fclose(f);
        unzCloseCurrentFile(z);
    }
    unzClose(z);
}

void BM_PlainMinizipExtract(benchmark::State& state) {
    const std::string& pkg = Package();
    const std::string out = plat::joinPath(Work(), "plain");
    std::vector<char> buf(256 * 1024);
    for (auto _ : state) {
        PlainExtract(pkg, out, buf);
        state.PauseTiming();
        plat::removeTree(out);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * static_cast<int64_t>(kFileSize));
}

// Untimed rounds of both first: the archive is read into the page cache, the folders'
// first creation is not measured, and the process reaches its steady state. In the
// sanitizer build the allocator hands out fresh pages until its quarantine of freed
// blocks is full, and every round frees some 100 MB of inflate buffers (2,000 entries):
// the first three rounds after start are slower by up to three times, whichever of the
// two runs them, so one warm-up round left that cost to the installation's first timed
// round alone.
void BM_WarmUp(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<char> buf(256 * 1024);
        for (int round = 0; round < 3; ++round) {
            CDesignRecs recs;
            std::string error;
            InstallDesignPackage(Package(), recs, plat::joinPath(Work(), "data"), error);
            plat::removeTree(plat::joinPath(Work(), "data"));
            PlainExtract(Package(), plat::joinPath(Work(), "plain"), buf);
            plat::removeTree(plat::joinPath(Work(), "plain"));
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WarmUp)->Iterations(1);

// Alternating, so that neither pays alone for the machine's write-back of the other's files.
BENCHMARK(BM_InstallDesignPackage)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_PlainMinizipExtract)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_InstallDesignPackage)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_PlainMinizipExtract)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
