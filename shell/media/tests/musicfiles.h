#pragma once
// Real music files for tests: one-second tones made by ffmpeg (once per run), copied into
// artist and album folders and tagged by python3-mutagen in one run (the same tracks once per
// run), and a small picture for covers. Needs nothing of the shell: the music library's tests
// (musicfixture.h) and the web server's tests against the real shell make their catalogues
// with it.
#include <string>
#include <vector>

#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"

namespace music_test {

// One second of a 440 Hz tone in the given format ("mp3", "flac", "ogg" or "wav"), made once
// per run; empty when ffmpeg could not make it.
inline std::string Tone(const std::string& ext = "mp3") {
    std::string format = ext, codec;
    if (ext == "mp3") codec = "-c:a libmp3lame -b:a 32k";
    else if (ext == "flac") codec = "-c:a flac";
    else if (ext == "ogg") codec = "-c:a libvorbis", format = "ogg";
    else if (ext == "wav") codec = "-c:a pcm_s16le";
    else return {};
    return ndx::test::sharedMedia("tone." + ext,
                                  "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=1 -ac 1 "
                                  "-ar 22050 -map_metadata -1 " +
                                      codec + " -f " + format + " '{out}'");
}

// A 16x16 JPEG picture, made once per run; empty when ffmpeg could not make it.
inline std::string Picture() {
    return ndx::test::sharedMedia("cover.jpg",
                                  "ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x3060c0:s=16x16 -frames:v 1 "
                                  "-c:v mjpeg -f image2 '{out}'");
}

// One music file of a catalogue: where it lies below the catalogue's folder (artist and
// album folders, "Artist/Album/01.mp3") and its tags; an empty tag is not written.
struct Track {
    std::string file;
    std::string artist, album, title, genre, year, track;
};

// Writes and reads tags with mutagen: "write <list>" takes lines of tab-separated path,
// artist, album, title, genre, year and track number; "read <paths>" prints five lines a
// file (artist, album, title, genre, year; "<none>" for a missing tag).
constexpr const char* kTagScript = R"PY(
import sys, mutagen
from mutagen.id3 import ID3, TPE1, TALB, TIT2, TCON, TDRC, TRCK
from mutagen.wave import WAVE
FRAMES = (('artist', TPE1), ('album', TALB), ('title', TIT2), ('genre', TCON), ('date', TDRC), ('tracknumber', TRCK))
def values(p):
    if p.lower().endswith('.wav'):
        t = WAVE(p).tags
        ids = ('TPE1', 'TALB', 'TIT2', 'TCON', 'TDRC')
        return [str(t[i].text[0]) if t is not None and i in t else '<none>' for i in ids]
    m = mutagen.File(p, easy=True)
    return [m[k][0] if m is not None and m.tags is not None and k in m else '<none>'
            for k in ('artist', 'album', 'title', 'genre', 'date')]
if sys.argv[1] == 'write':
    for line in open(sys.argv[2], encoding='utf-8'):
        f = line.rstrip('\n').split('\t')
        if len(f) < 7:
            continue
        path, vals = f[0], dict(zip((k for k, _ in FRAMES), f[1:7]))
        if path.lower().endswith('.wav'):
            m = WAVE(path)
            if m.tags is None:
                m.add_tags()
            for key, frame in FRAMES:
                if vals[key]:
                    m.tags.add(frame(encoding=3, text=vals[key]))
        else:
            m = mutagen.File(path, easy=True)
            if m is None:
                sys.exit('not an audio file: ' + path)
            if m.tags is None:
                m.add_tags()
            for key, _ in FRAMES:
                if vals[key]:
                    m[key] = vals[key]
        m.save()
else:
    for p in sys.argv[2:]:
        for v in values(p):
            print(v)
)PY";

// Runs the tag script; its output as lines, or nothing with *error set when it failed.
inline std::vector<std::string> RunTagScript(const std::vector<std::string>& args, std::string* error) {
    plat::Process p;
    plat::ProcessOptions o;
    o.captureStdout = true;
    o.env = {"PYTHONIOENCODING=utf-8", "PYTHONDONTWRITEBYTECODE=1"};
    std::vector<std::string> argv = {"-c", kTagScript};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!p.start(NDX_PYTHON3, argv, o)) {
        if (error) *error = "python3 did not start";
        return {};
    }
    std::string out;
    bool eof = false;
    while (!eof) out += p.readStdout(60000, &eof);
    p.wait(60000);
    if (p.exitCode() != 0) {
        if (error) *error = "mutagen failed: " + out;
        return {};
    }
    std::vector<std::string> lines = plat::split(out, '\n');
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// Tags the tracks below folder (each a copy of the tone of its extension) in one run of
// mutagen. False (with *error) when a file could not be made or tagged.
inline bool TagTracks(const std::string& folder, const std::vector<Track>& tracks, std::string* error) {
    std::string list;
    for (const Track& t : tracks) {
        const std::string path = plat::joinPath(folder, t.file);
        const size_t dot = t.file.rfind('.');
        const std::string tone = Tone(dot == std::string::npos ? "" : plat::toLower(t.file.substr(dot + 1)));
        if (tone.empty() || !plat::makeFolders(plat::parentPath(path)) || !plat::copyFile(tone, path)) {
            if (error) *error = "cannot make " + path;
            return false;
        }
        list += plat::join({path, t.artist, t.album, t.title, t.genre, t.year, t.track}, "\t") + "\n";
    }
    const std::string listFile = plat::joinPath(folder, ".tags.txt");
    if (!plat::writeFileAtomic(listFile, list)) {
        if (error) *error = "cannot write " + listFile;
        return false;
    }
    std::string failed;
    RunTagScript({"write", listFile}, &failed);
    plat::removeFile(listFile);
    if (!failed.empty() && error) *error = failed;
    return failed.empty();
}

// Writes the tracks below folder, tagged. The same tracks are tagged once per run (python and
// mutagen cost far more than copying the files) and copied from there: each test still gets
// files of its own to change. False (with *error) when a file could not be made or tagged.
inline bool WriteTracks(const std::string& folder, const std::vector<Track>& tracks, std::string* error = nullptr) {
    // What the files hold: the script, each tone (its bytes: the path is the test's own link)
    // and the tags.
    std::string key = kTagScript;
    for (const Track& t : tracks) {
        const size_t dot = t.file.rfind('.');
        const std::string tone = Tone(dot == std::string::npos ? "" : plat::toLower(t.file.substr(dot + 1)));
        key += "\n" + plat::readFile(tone).value_or(std::string()) + "\t" +
               plat::join({t.file, t.artist, t.album, t.title, t.genre, t.year, t.track}, "\t");
    }
    std::string failed;
    const std::string tagged = ndx::test::sharedFolder("tracks", key, [&](const std::string& made) {
        return TagTracks(made, tracks, &failed);
    });
    if (tagged.empty()) {
        if (error) *error = failed.empty() ? "cannot tag the tracks" : failed;
        return false;
    }
    for (const Track& t : tracks) {
        const std::string path = plat::joinPath(folder, t.file);
        if (!plat::makeFolders(plat::parentPath(path)) || !plat::copyFile(plat::joinPath(tagged, t.file), path)) {
            if (error) *error = "cannot make " + path;
            return false;
        }
    }
    return true;
}

// The tags of files as mutagen reads them: five lines a file (artist, album, title, genre,
// year), "<none>" for a missing one.
inline std::vector<std::string> ReadTags(const std::vector<std::string>& paths, std::string* error = nullptr) {
    std::vector<std::string> args = {"read"};
    args.insert(args.end(), paths.begin(), paths.end());
    return RunTagScript(args, error);
}

// A copy of the test picture at path (a cover beside an album's files, an artist's picture).
inline bool WritePicture(const std::string& path) {
    const std::string picture = Picture();
    return !picture.empty() && plat::makeFolders(plat::parentPath(path)) && plat::copyFile(picture, path);
}

}  // namespace music_test
