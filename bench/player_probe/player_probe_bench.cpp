// AnalyzeFile over short files of every container the player probes, against libavformat
// opening the same files in process and reading their stream information. The files are
// made by ffmpeg into a temporary folder when the benchmark starts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "MediaProbe.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Compares the time AnalyzeFile and libavformat need to read the same set of short media files.
// The table gives each file's name and its ffmpeg encoding options; the files are made from
// generated test pictures and a sine tone on first use, then shared by both benchmarks. One
// iteration goes through the whole list, so a reported time is for the set and not for one file.
struct Made {
    const char* file;
    const char* args;
};
const Made kFiles[] = {
    {"a.avi", "-c:v mpeg4 -c:a libmp3lame -ac 1"},        {"b.mkv", "-c:v libx264 -c:a ac3"},
    {"c.mp4", "-c:v libx264 -c:a aac"},                   {"d.mov", "-c:v libx264 -c:a aac"},
    {"e.flv", "-c:v flv -c:a libmp3lame -ar 44100"},      {"f.asf", "-c:v wmv2 -c:a wmav2"},
    {"g.mpg", "-c:v mpeg2video -c:a mp2 -f vob"},         {"h.ts", "-c:v mpeg2video -c:a mp2 -f mpegts"},
    {"i.wav", "-vn -c:a pcm_s16le"},
};

// Both benchmarks call this before their timed loop, which keeps the encoding out of the figures.
const std::vector<std::string>& Files() {
    static const std::vector<std::string> files = [] {
        const std::string dir = plat::joinPath(plat::tempFolder(), "ndx_player_probe_bench");
        plat::makeFolders(dir);
        std::vector<std::string> out;
        for (const Made& m : kFiles) {
            const std::string path = plat::joinPath(dir, m.file);
            // A file left by an earlier run is used again, so changed options in kFiles take
            // effect only once the old file is deleted.
            if (!plat::fileExists(path)) {
                std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                 "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                                                 "sine=frequency=440:duration=2"};
                std::string a = m.args;
                // Splits the options at single spaces: "-vn -c:a pcm_s16le" gives "-vn" (p = 0, e
                // = 3), "-c:a" (p = 4, e = 8) and, with no space left, the rest from 9.
                for (size_t p = 0; p < a.size();) {
                    const size_t e = a.find(' ', p);
                    args.push_back(a.substr(p, e == std::string::npos ? e : e - p));
                    p = e == std::string::npos ? a.size() : e + 1;
                }
                args.push_back(path);
                plat::Process proc;
                if (proc.start("ffmpeg", args, {})) proc.wait(60000);
            }
            // Files that could not be made are left out; the "files" counter shows how many were
            // measured.
            if (plat::fileExists(path)) out.push_back(path);
        }
        return out;
    }();
    return files;
}

void BM_AnalyzeFile(benchmark::State& state) {
    const auto& files = Files();
    for (auto _ : state)
        for (const std::string& f : files) {
            std::string t, v, a;
            int32_t c = 0;
            benchmark::DoNotOptimize(ndx::player::AnalyzeFile(f, &t, &v, &a, &c));
        }
    state.counters["files"] = double(files.size());
}
BENCHMARK(BM_AnalyzeFile)->Unit(benchmark::kMicrosecond);

void BM_LibavformatProbe(benchmark::State& state) {
    const auto& files = Files();
    av_log_set_level(AV_LOG_QUIET);
    for (auto _ : state)
        for (const std::string& f : files) {
            AVFormatContext* ctx = nullptr;
            // A null ctx makes libavformat allocate the context, and a failed open frees it again,
            // so only a successful open is closed.
            if (avformat_open_input(&ctx, f.c_str(), nullptr, nullptr) == 0) {
                benchmark::DoNotOptimize(avformat_find_stream_info(ctx, nullptr));
                avformat_close_input(&ctx);
            }
        }
    state.counters["files"] = double(files.size());
}
BENCHMARK(BM_LibavformatProbe)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
