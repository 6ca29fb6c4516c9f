// The media probes: files of every container made at test time by ffmpeg, their codes and
// channel counts checked against ffprobe on the same file; hand-made OGM, Matroska and FLV
// fixtures for the cases ffmpeg does not write; truncated files and mutated headers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "MediaProbe.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/process.h"

namespace {

using ndx::player::AnalyzeBytes;
using ndx::player::AnalyzeFile;

struct MediaCase {
    const char* file;
    const char* ffmpegArgs;  // output options; inputs are a test picture and a tone
    const char* type;
    const char* video;
    const char* audio;
    int channels;
    const char* probeVideo;  // ffprobe's codec name of the first video stream ("" none)
    const char* probeAudio;  // and of the first audio stream
};

const MediaCase kCases[] = {
    {"mono_mp3.avi", "-c:v mpeg4 -vtag FMP4 -c:a libmp3lame -ac 1", "FAVI", "FMP4", "AMP3", 1, "mpeg4", "mp3"},
    {"avc_ac3_srt.mkv", "-c:v libx264 -c:a ac3 -ac 2 -c:s srt", "FMKV", "AVC1", "AC3", 0, "h264", "ac3"},
    {"avc_aac.mp4", "-c:v libx264 -c:a aac -ac 2", "FMP4", "AVC1", "AAC", 2, "h264", "aac"},
    {"avc_aac.mov", "-c:v libx264 -c:a aac -ac 2", "FQT", "AVC1", "AAC", 2, "h264", "aac"},
    {"flv1_mp3.flv", "-c:v flv -c:a libmp3lame -ar 44100 -ac 2", "FFLV", "FLV1", "AMP3", 2, "flv1", "mp3"},
    {"rv10.rm", "-c:v rv10 -c:a real_144 -ar 8000 -ac 1", "FRM", "", "", 0, "rv10", "ra_144"},
    {"wmv2.asf", "-c:v wmv2 -c:a wmav2 -ac 2", "FWMV", "", "", 0, "wmv2", "wmav2"},
    {"mpeg2.mpg", "-c:v mpeg2video -c:a mp2 -ac 2 -f vob", "FMPG", "", "", 0, "mpeg2video", "mp2"},
    {"mpeg2.ts", "-c:v mpeg2video -c:a mp2 -ac 2 -f mpegts", "FTP", "", "", 0, "mpeg2video", "mp2"},
    {"stereo.wav", "-vn -c:a pcm_s16le -ac 2", "FAVI", "", "", 2, "", "pcm_s16le"},
};

std::string RunTool(const std::string& program, const std::vector<std::string>& args) {
    plat::Process p;
    plat::ProcessOptions o;
    o.captureStdout = true;
    if (!p.start(program, args, o)) return "<not started>";
    std::string out;
    for (int i = 0; i < 600 && !p.wait(100);) out += p.readStdout(0), ++i;
    out += p.readStdout(1000);
    return out;
}

std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string w; in >> w;) v.push_back(w);
    return v;
}

// Made once per build folder (every test process would otherwise make them again).
std::string Folder() { return std::string(NDX_TEST_BIN_DIR) + "/player_media"; }
std::string PathOf(const char* file) { return Folder() + "/" + file; }

std::vector<uint8_t> ReadAll(const std::string& path) {
    auto text = plat::readFile(path);
    return text ? std::vector<uint8_t>(text->begin(), text->end()) : std::vector<uint8_t>();
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// What ffprobe reads in a file (codec name, type and channels of each stream), kept beside
// the file: asked once when the file is made, not by every run (ten starts of ffprobe cost
// several seconds of processor time).
std::string ProbedPath(const char* file) { return PathOf(file) + ".ffprobe"; }
void StoreFfprobe(const char* file) {
    const std::string out = RunTool("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,codec_name,channels",
                                                "-of", "compact=p=0:nk=1", PathOf(file)});
    if (!out.empty() && out != "<not started>")
        plat::writeFileAtomic(ProbedPath(file), out, 0644, plat::Durability::RunTime);
}

// ffprobe's codec name and channels of the first video and the first audio stream.
struct Probed {
    std::string video, audio;
    int channels = 0;
};
Probed Ffprobe(const char* file) {
    const std::string out = plat::readFile(ProbedPath(file)).value_or("");
    Probed p;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // codec_name|codec_type[|channels]
        const size_t a = line.find('|');
        if (a == std::string::npos) continue;
        const size_t b = line.find('|', a + 1);
        const std::string name = line.substr(0, a), type = line.substr(a + 1, b == std::string::npos ? b : b - a - 1);
        if (type == "video" && p.video.empty()) p.video = name;
        if (type == "audio" && p.audio.empty()) {
            p.audio = name;
            if (b != std::string::npos) p.channels = std::atoi(line.c_str() + b + 1);
        }
    }
    return p;
}

class MediaFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plat::makeFolders(Folder());
        const std::string subs = Folder() + "/subs.srt";
        // The suite's processes start side by side: the first makes the files while the
        // others wait for them, rather than each encoding every file itself.
        const int lock = ::open((Folder() + "/.making").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock >= 0) ::flock(lock, LOCK_EX);
        if (!plat::fileExists(subs)) std::ofstream(subs) << "1\n00:00:00,000 --> 00:00:00,200\nHello\n";
        for (const MediaCase& c : kCases) {
            if (plat::fileExists(PathOf(c.file))) {
                // ffprobe's reading of each file is made with it: the files never change.
                if (!plat::fileExists(ProbedPath(c.file))) StoreFfprobe(c.file);
                continue;
            }
            plat::removeFile(ProbedPath(c.file));
            const std::string part = PathOf(c.file) + "." + std::to_string(getpid()) + ".part";
            std::vector<std::string> args = {"-v", "error", "-y", "-f", "lavfi", "-i",
                                             "testsrc=size=64x48:rate=10:duration=0.3", "-f", "lavfi", "-i",
                                             "sine=frequency=440:duration=0.3"};
            const bool withSubs = std::string(c.file).find("srt") != std::string::npos;
            if (withSubs) args.insert(args.end(), {"-i", subs, "-map", "0", "-map", "1", "-map", "2"});
            for (const std::string& a : Split(c.ffmpegArgs)) args.push_back(a);
            const std::string ext = std::string(c.file).substr(std::string(c.file).rfind('.') + 1);
            // The muxer by the final name; written beside it, then moved in whole.
            if (std::string(c.ffmpegArgs).find(" -f ") == std::string::npos)
                args.insert(args.end(), {"-f", ext == "mkv" ? "matroska" : ext == "rm" ? "rm" : ext});
            args.push_back(part);
            RunTool("ffmpeg", args);
            plat::renameFile(part, PathOf(c.file));
            StoreFfprobe(c.file);
        }
        if (lock >= 0) ::close(lock);  // also releases the lock
    }
};

TEST_F(MediaFiles, AnalyzeFileTableAgreesWithFfprobe) {
    for (const MediaCase& c : kCases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(plat::fileExists(PathOf(c.file))) << "ffmpeg did not write it";
        std::string type = "x", video = "x", audio = "x";
        int32_t channels = -1;
        EXPECT_EQ(AnalyzeFile(PathOf(c.file), &type, &video, &audio, &channels), plat::S_OK);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(video, c.video);
        EXPECT_EQ(audio, c.audio);
        EXPECT_EQ(channels, c.channels);

        // The file holds what the table says, as ffprobe reads it; where our probe tells a
        // channel count, it is ffprobe's.
        const Probed probed = Ffprobe(c.file);
        EXPECT_EQ(probed.video, c.probeVideo);
        EXPECT_EQ(probed.audio, c.probeAudio);
        if (c.channels) {
            EXPECT_EQ(channels, probed.channels);
        }
    }
}

TEST_F(MediaFiles, TextAndMissingFilesFail) {
    const std::string text = ndx::test::home() + "/notes.txt";
    std::ofstream(text) << "just some words, no media here\n";
    std::string type = "x", video = "x", audio = "x";
    int32_t channels = 7;
    EXPECT_EQ(AnalyzeFile(text, &type, &video, &audio, &channels), plat::E_FAIL);
    EXPECT_EQ(type + video + audio, "");
    EXPECT_EQ(channels, 0);
    channels = 7;
    EXPECT_EQ(AnalyzeFile(Folder() + "/missing.avi", &type, &video, &audio, &channels), plat::E_FAIL);
    EXPECT_EQ(channels, 0);
    EXPECT_EQ(AnalyzeFile(Folder(), &type, &video, &audio, &channels), plat::E_FAIL);  // a folder
}

// Every prefix of every file, and thousands of mutated headers: no read outside the bytes
// (the address checker watches), and every recognised start still gives S_OK.
TEST_F(MediaFiles, TruncatedAndMutatedFilesNeverFault) {
    std::mt19937 rng(71);
    for (const MediaCase& c : kCases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> whole = ReadAll(PathOf(c.file));
        ASSERT_FALSE(whole.empty());
        std::string type, video, audio;
        int32_t channels = 0;
        for (size_t n = 0; n < std::min<size_t>(whole.size(), 4096); n += 13) {
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
            AnalyzeBytes(cut.data(), cut.size(), &type, &video, &audio, &channels);
        }
        // A file cut in the middle keeps what was found before the cut (or nothing).
        const std::string cutPath = ndx::test::home() + "/" + c.file + ".cut";
        WriteAll(cutPath, std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)));
        EXPECT_EQ(AnalyzeFile(cutPath, &type, &video, &audio, &channels), plat::S_OK);
        EXPECT_EQ(type, c.type);

        const size_t head = std::min<size_t>(whole.size(), 2048);
        for (int round = 0; round < 250; ++round) {
            std::vector<uint8_t> m(whole.begin(), whole.begin() + std::ptrdiff_t(std::min<size_t>(whole.size(), 24576)));
            const int edits = 1 + int(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                const size_t at = rng() % head;
                m[at] = (rng() % 3 == 0) ? 0xFF : uint8_t(rng());
            }
            if (round % 4 == 0) m.resize(rng() % m.size());
            AnalyzeBytes(m.data(), m.size(), &type, &video, &audio, &channels);
        }
    }
}

// ---- hand-made fixtures ----

std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
    std::vector<uint8_t> b;
    for (int x : v) b.push_back(uint8_t(x));
    return b;
}
void Append(std::vector<uint8_t>& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
void Append(std::vector<uint8_t>& b, const std::vector<uint8_t>& s) { b.insert(b.end(), s.begin(), s.end()); }

// An OGM start: a page header, a video stream header with its subtype, an audio stream
// header with its format tag in hexadecimal and the channels at byte 45.
std::vector<uint8_t> Ogm(const std::string& videoSub, const std::string& audioTag, int channels) {
    std::vector<uint8_t> b;
    Append(b, "OggS");
    b.resize(28, 0);
    std::vector<uint8_t> v = Bytes({1});
    Append(v, std::string("video\0\0\0", 8));
    Append(v, videoSub);
    v.resize(57, 0);
    Append(b, v);
    b.resize(b.size() + 30, 0);
    std::vector<uint8_t> a = Bytes({1});
    Append(a, std::string("audio\0\0\0", 8));
    Append(a, audioTag);
    a.resize(57, 0);
    a[45] = uint8_t(channels);
    Append(b, a);
    b.resize(b.size() + 40, 0);
    return b;
}

// A Matroska start: the EBML header naming "matroska", the segment information element after
// byte 24, and codec ids as 0x86 elements with their size byte.
std::vector<uint8_t> Mkv(const std::vector<std::string>& ids) {
    std::vector<uint8_t> b = Bytes({0x1A, 0x45, 0xDF, 0xA3, 0x9F, 0x42, 0x82, 0x88});
    Append(b, "matroska");
    b.resize(40, 0);
    Append(b, Bytes({0x15, 0x49, 0xA9, 0x66, 0x80}));
    for (const std::string& id : ids) {
        b.push_back(0xAE);
        b.push_back(0x86);
        b.push_back(uint8_t(0x80 | (id.size() & 0x0F)));
        Append(b, id);
        b.resize(b.size() + 5, 0);
    }
    return b;
}

// An FLV start with one audio tag (flags as given) and one video tag (codec id as given).
std::vector<uint8_t> Flv(int audioFlags, int videoCodec) {
    std::vector<uint8_t> b = Bytes({'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0});
    Append(b, Bytes({8, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, audioFlags, 0, 0, 0, 0, 13}));
    Append(b, Bytes({9, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x10 | videoCodec, 0, 0, 0, 0, 13}));
    return b;
}

struct HandCase {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* type;
    const char* video;
    const char* audio;
    int channels;
};

TEST(HandMadeFixtures, Table) {
    const HandCase cases[] = {
        {"OGM with MP3 audio", Ogm("DX50", "0055", 2), "FOGM", "DX50", "AMP3", 2},
        {"OGM with Vorbis tag", Ogm("XVID", "674f", 1), "FOGM", "XVID", "OGG1", 1},
        {"OGM with a bad tag", Ogm("DIV3", "00G5", 6), "FOGM", "DIV3", "", 6},
        {"MKV AVC AC-3 subtitles", Mkv({"V_MPEG4/ISO/AVC", "A_AC3", "S_TEXT/UTF8"}), "FMKV", "AVC1", "AC3", 0},
        {"MKV MP3", Mkv({"V_MPEG2", "A_MPEG/L3"}), "FMKV", "MPG2", "AMP3", 0},
        {"MKV RealAudio last", Mkv({"V_REAL/RV40", "A_REAL/COOK"}), "FMKV", "RV", "RA", 0},
        {"MKV Vorbis and ASP", Mkv({"V_MPEG4/ISO/ASP", "A_VORBIS"}), "FMKV", "MP4S", "OGG1", 0},
        {"FLV MP3 stereo, codec 7", Flv(0x2F, 7), "FFLV", "", "AMP3", 2},
        {"FLV MP3 mono", Flv(0x2E, 2), "FFLV", "FLV1", "AMP3", 1},
        {"FLV VP6 mono", Flv(0x22, 4), "FFLV", "VP6", "AMP3", 1},
        {"MPEG program stream", Bytes({0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1}), "FMPG", "", "", 0},
        {"MKV without matroska", Bytes({0x1A, 0x45, 0xDF, 0xA3, 0, 0, 0, 0, 'w', 'e', 'b', 'm'}), "", "", "", 0},
    };
    for (const HandCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string type, video, audio;
        int32_t channels = -1;
        const plat::HResult hr = AnalyzeBytes(c.bytes.data(), c.bytes.size(), &type, &video, &audio, &channels);
        EXPECT_EQ(hr, *c.type ? plat::S_OK : plat::E_FAIL);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(video, c.video);
        EXPECT_EQ(audio, c.audio);
        EXPECT_EQ(channels, c.channels);
    }
}

// Sizes that lie: an FLV tag claiming more data than the file holds, MP4 atoms of size 0 and
// of a size beyond the end, an OGM audio header cut before its channel byte.
TEST(HandMadeFixtures, LyingSizesEndTheWalk) {
    std::string type, video, audio;
    int32_t channels = -1;
    std::vector<uint8_t> flv = Flv(0x2E, 2);
    flv[14] = 0xFF;  // the audio tag claims 16 MB
    EXPECT_EQ(AnalyzeBytes(flv.data(), flv.size(), &type, &video, &audio, &channels), plat::S_OK);
    EXPECT_EQ(audio, "AMP3");
    EXPECT_EQ(video, "");

    std::vector<uint8_t> mp4 = Bytes({0, 0, 0, 16, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0});
    Append(mp4, Bytes({0, 0, 0, 0, 'f', 'r', 'e', 'e'}));  // size 0: to the end
    Append(mp4, Bytes({0x7F, 0, 0, 0, 'm', 'o', 'o', 'v'}));
    EXPECT_EQ(AnalyzeBytes(mp4.data(), mp4.size(), &type, &video, &audio, &channels), plat::S_OK);
    EXPECT_EQ(type, "FMP4");
    EXPECT_EQ(video + audio, "");

    std::vector<uint8_t> ogm = Ogm("DX50", "0055", 2);
    ogm.resize(28 + 57 + 30 + 20);
    EXPECT_EQ(AnalyzeBytes(ogm.data(), ogm.size(), &type, &video, &audio, &channels), plat::S_OK);
    EXPECT_EQ(video, "DX50");
    EXPECT_EQ(audio, "");
    EXPECT_EQ(channels, 0);
}

TEST(AudioCodes, FormatTags) {
    const std::pair<uint32_t, const char*> tags[] = {
        {0x50, "AMPG1"}, {0x55, "AMP3"}, {0xFF, "AAC"}, {0x566F, "AAC"}, {0x160, "WMA"}, {0x165, "WMA"},
        {0x166, ""},     {0x2000, "AC3"}, {0x2001, "DTS"}, {0x674F, "OGG1"}, {0x6771, "OGG1"}, {0xF1AC, "FLC"},
        {0x0001, ""},
    };
    for (const auto& [tag, code] : tags) EXPECT_EQ(ndx::player::AudioCodeOfTag(tag), code) << std::hex << tag;
}

} // namespace
