#pragma once
// Shared test support: the test's own NDX_HOME and where fixtures and helper programs are.
#include <functional>
#include <string>
#include <string_view>

namespace ndx::test {
// The fresh NDX_HOME of this test process.
const std::string& home();

// A file made by a shell command once per test run and shared by the run's processes (and
// by later runs in the same build folder) through the cache folder (NDX_CACHE, set by the
// test entry): media a test only reads, which costs far more to make than to read. In the
// command, "{out}" stands for the file to write. The cached file's name is name with a hash
// of the command in front of its extension, so a changed command makes a new file; it is
// made under a lock (processes started together make it once) and put in place whole. The
// path returned is a link to it named name in the test's own temporary folder (TMPDIR);
// empty when the command fails (nothing is kept then). Callers must not change the file.
std::string sharedMedia(const std::string& name, const std::string& command);

// A folder of files made once per test run the same way (and kept for later runs in the same
// build folder): make fills the folder it is given; the key names what it makes (a changed key
// makes a new folder). The cached folder's path, empty when make failed. Callers copy what they
// need out of it and never change it.
std::string sharedFolder(const std::string& name, const std::string& key,
                         const std::function<bool(const std::string& folder)>& make);

// A shell command that encodes frames pictures (25 a second, width x height) of an ffmpeg
// test source ("smptebars", "testsrc", ...) into file as an MPEG-2 video elementary stream,
// for a GStreamer muxer of a sharedMedia command to read ("filesrc location=... !
// mpegvideoparse"). ffmpeg's encoder takes about a tenth of the processor time of
// GStreamer's mpeg2enc.
inline std::string mpeg2PictureCommand(const std::string& file, int width, int height, int frames,
                                       const std::string& source = "smptebars") {
    return "ffmpeg -nostdin -v error -y -f lavfi -i " + source + "=size=" + std::to_string(width) + "x" +
           std::to_string(height) + ":rate=25 -frames:v " + std::to_string(frames) +
           " -vf format=yuv420p -c:v mpeg2video -b:v 2M -f mpeg2video '" + file + "'";
}

// Twelve seconds of 320x240 colour bars (MPEG-2, 25 pictures a second) with MPEG sound in a
// transport stream ("bars.tp"), made once per run through sharedMedia and shared by the test
// programs that play a recording. Empty when it could not be made.
std::string barsRecording();

// A program started for the whole test process (a private X server), ended with it: not
// taken for one a test left running (see test_main.cpp).
void endsWithTheProcess(int pid);

// Bytes as upper-case hex pairs separated by blanks ("08 5A 54"), for readable byte diffs.
inline std::string hex(std::string_view s) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (!out.empty()) out += ' ';
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}
}

#ifdef NDX_TEST_DATA
// Fixture folder of the test's own folder (tests/data).
#define NDX_DATA(rel) (std::string(NDX_TEST_DATA) + "/" + (rel))
#endif
