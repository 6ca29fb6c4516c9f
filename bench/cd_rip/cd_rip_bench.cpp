// Ripping a CD image track to MP3 through the copy job (paranoia reads, the WAVE file,
// libmp3lame, both tags, the copy to the destination) against a plain libmp3lame encode of
// the same PCM from memory to a file, with the same settings, in the same run. The ratio
// plain/rip is the job's speed relative to the encoder alone.
#include <benchmark/benchmark.h>
#include <lame/lame.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cdcopy.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"

namespace {

constexpr int kSectors = 75 * 60;  // one minute of audio

struct Fixture {
    std::string top, drive, dest;
    std::string pcm;
};

const Fixture& fixture() {
    static Fixture f = [] {
        Fixture x;
        x.top = plat::joinPath(plat::tempFolder(), "ndx-cd-rip-bench");
        plat::removeTree(x.top);
        plat::makeFolders(x.top);
        setenv("NDX_HOME", plat::joinPath(x.top, "home").c_str(), 1);
        // Two tones with a little noise: something for the encoder to work at.
        x.pcm.resize(static_cast<size_t>(kSectors) * 2352);
        unsigned seed = 1;
        for (size_t i = 0; i < x.pcm.size() / 4; ++i) {
            seed = seed * 1103515245u + 12345u;
            const double t = static_cast<double>(i) / 44100.0;
            const double noise = static_cast<double>((seed >> 16) & 0x3FF) - 512.0;
            const auto l = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440 * t) + noise);
            const auto r = static_cast<int16_t>(7000 * std::sin(2 * M_PI * 660 * t) - noise);
            std::memcpy(&x.pcm[i * 4], &l, 2);
            std::memcpy(&x.pcm[i * 4 + 2], &r, 2);
        }
        const std::string bin = plat::joinPath(x.top, "disc.bin");
        const std::string cue = plat::joinPath(x.top, "disc.cue");
        plat::writeFileAtomic(bin, x.pcm);
        plat::writeFileAtomic(cue, "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
        x.drive = "/dev/vcd0";
        plat::makeFolders(plat::dataFolder());
        plat::writeFileAtomic(plat::dataPath("Devices.xml"),
                              "<Devices system=\"0\"><Device category=\"cd\" path=\"" + x.drive + "\" image=\"" + cue +
                                  "\" /></Devices>\n");
        x.dest = plat::joinPath(x.top, "track");
        return x;
    }();
    return f;
}


void BM_PlainLameEncode(benchmark::State& state) {
    const Fixture& f = fixture();
    const std::string out = plat::joinPath(f.top, "plain.mp3");
    std::vector<unsigned char> mp3(static_cast<size_t>(1.25 * 1152 * 32 + 7200));
    for (auto _ : state) {
        lame_global_flags* gf = lame_init();
        lame_set_num_channels(gf, 2);
        lame_set_in_samplerate(gf, 44100);
        lame_set_brate(gf, 128);
        lame_set_mode(gf, JOINT_STEREO);
        lame_set_quality(gf, 2);
        lame_set_write_id3tag_automatic(gf, 0);
        lame_init_params(gf);
        std::FILE* o = std::fopen(out.c_str(), "wb");
        const auto* samples = reinterpret_cast<const short*>(f.pcm.data());
        const int frames = static_cast<int>(f.pcm.size() / 4);
        for (int at = 0; at < frames; at += 1152 * 32) {
            const int n = std::min(1152 * 32, frames - at);
            const int got = lame_encode_buffer_interleaved(gf, const_cast<short*>(samples + at * 2), n, mp3.data(),
                                                           static_cast<int>(mp3.size()));
            std::fwrite(mp3.data(), 1, static_cast<size_t>(got), o);
        }
        const int got = lame_encode_flush(gf, mp3.data(), static_cast<int>(mp3.size()));
        std::fwrite(mp3.data(), 1, static_cast<size_t>(got), o);
        std::fclose(o);
        lame_close(gf);
    }
    state.counters["audio_x_realtime"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// format 2: MP3 (the goal); format 0: the WAVE file alone, the ripping share of it.
void BM_RipTrack(benchmark::State& state) {
    const Fixture& f = fixture();
    discmeta::CCDCopyThread job;
    discmeta::CopyJob j;
    j.m_sDrive = f.drive;
    j.m_nTrack = 1;
    j.m_nFormat = static_cast<int>(state.range(0));
    j.m_sDestPath = f.dest + (j.m_nFormat == 2 ? ".mp3" : ".wav");
    j.m_sArtist = "Artist";
    j.m_sAlbum = "Album";
    j.m_sTitle = "Title";
    j.m_sGenre = "Rock";
    j.m_sYear = "2001";
    for (auto _ : state) {
        plat::removeFile(j.m_sDestPath);
        if (!job.StartJob(j)) state.SkipWithError("job did not start");
        job.WaitForExit();
        if (plat::fileSize(j.m_sDestPath) <= 0) state.SkipWithError("no file");
    }
    state.counters["audio_x_realtime"] =
        benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_PlainLameEncode)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_RipTrack)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

BENCHMARK_MAIN();
