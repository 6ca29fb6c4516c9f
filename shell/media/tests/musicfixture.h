#pragma once
// A music catalogue of real files for the music library's tests: one-second tones made by
// ffmpeg (once per run), copied into artist and album folders and tagged by python3-mutagen
// in one run, the data folder's "Catalogs.xml" with a music module written by the store's
// own writer, and the stage's Components folder where the real DiscMeta lies. A provider
// pointed at these (UseLibrary) scans the folders through DiscMeta as the shell does.
#include <string>
#include <utility>
#include <vector>

#include "media/musicprovider.h"
#include "movie_frame.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/registry/profile.h"
#include "store/catalogs.h"

namespace music_test {

// The music settings a test starts from: no fades, nothing played on adding, the player
// component of the shell's own, the library's filter, view and place forgotten.
inline void StartFromMusicDefaults() {
    plat::Profile& profile = plat::appProfile();
    profile.writeInt("Settings", "UseFade", 0);
    profile.writeInt("Music", "AutoPlay", 0);
    profile.writeInt("Music", "PlayerType", 0);
    profile.deleteEntry("Music", "InitView");
    for (const char* key : {"MusicFilterName", "MusicFilterDesc", "MusicFilterVal", "MusicArtistView",
                            "MusicSortArtist", "MusicDataRow", "MusicDataCol", "MusicRowIndex", "MusicCatIndex"})
        profile.deleteEntry("Settings", key);
}

// The stage's Components folder, where DiscMeta.so lies.
inline std::string Components() { return plat::joinPath(NDX_STAGE_DIR, "Components"); }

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

// Writes the tracks below folder (each a copy of the tone of its extension) and tags them in
// one run of mutagen. False (with *error) when a file could not be made or tagged.
inline bool WriteTracks(const std::string& folder, const std::vector<Track>& tracks, std::string* error = nullptr) {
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

// A music catalogue: name, folders, flags, types, excluded types, protection and password
// (the catalogue builder the movie tests use).
using movie_test::Cat;

// The data folder's "Catalogs.xml" with a movies module (so the music module is not the
// first) and a music module of the catalogues, written by the store's writer; the modules as
// read back from the file. With no catalogues, only the movies module is written.
inline CCatModules WriteCatalogs(const std::string& dataFolder, const std::vector<CCatRec>& music) {
    CCatModules modules;
    auto movies = std::make_unique<CCatModule>();
    movies->m_nModule = CCatModule::modVideos;
    movies->m_arCatalogs.push_back(Cat("Films", "/nowhere"));
    modules.push_back(std::move(movies));
    if (!music.empty()) {
        auto module = std::make_unique<CCatModule>();
        module->m_nModule = CCatModule::modMusic;
        module->m_arCatalogs = music;
        modules.push_back(std::move(module));
    }
    plat::makeFolders(dataFolder);
    CCatModules read;
    if (SaveCatalogs(modules, dataFolder)) read.Load(dataFolder);
    return read;
}

// The database file DiscMeta's scan writes for a catalogue of that (already valid) name.
inline std::string DatabasePath(const std::string& dataFolder, const std::string& name) {
    return plat::joinPath(dataFolder, "DataCache/Music/" + name + ".db3");
}

// Points the provider at a data folder, the catalogues and the stage's DiscMeta.
inline void UseLibrary(CMusicDataProvider& p, const std::string& dataFolder, const CCatModules* catalogs) {
    p.m_sDataFolder = dataFolder;
    p.m_pCatalogs = catalogs;
    p.m_sComponents = Components();
}

// A small library: three artists (one with two albums), four albums, seven tracks, genres
// Jazz and Rock, an apostrophe in a name; the album "Blue Hours" has a cover picture.
inline std::vector<Track> SmallLibrary() {
    return {
        {"Ann Arbor/Blue Hours/01 Dawn.mp3", "Ann Arbor", "Blue Hours", "Dawn", "Jazz", "2001", "1"},
        {"Ann Arbor/Blue Hours/02 Noon.mp3", "Ann Arbor", "Blue Hours", "Noon", "Jazz", "2001", "2"},
        {"Ann Arbor/Late Set/01 Dusk.mp3", "Ann Arbor", "Late Set", "Dusk", "Jazz", "2003", "1"},
        {"Bo Carter/Road/01 Miles.mp3", "Bo Carter", "Road", "Miles", "Rock", "1999", "1"},
        {"Bo Carter/Road/02 Gravel.mp3", "Bo Carter", "Road", "Gravel", "Rock", "1999", "2"},
        {"Cleo O'Hara/First Light/01 Spark.mp3", "Cleo O'Hara", "First Light", "Spark", "Rock", "2010", "1"},
        {"Cleo O'Hara/First Light/02 Flame.mp3", "Cleo O'Hara", "First Light", "Flame", "Rock", "2010", "2"},
    };
}

// An audio disc's records as the disc code keeps them: the artist on drive /dev/sr0 with its
// one album of the given tracks ("Track 1", ...), neither owned by a list; the provider
// deletes them with the disc artist.
inline void InsertDisc(CMusicDataProvider& p, const std::string& artistTitle, int64_t artistId,
                       const std::string& albumTitle, int64_t albumId, int tracks) {
    auto* artist = new CMusicArtistData;
    artist->m_sTitle = artistTitle;
    artist->m_nId = artistId;
    artist->m_sDrive = "/dev/sr0";
    artist->m_bListOwned = false;
    auto* album = new CMusicAlbumData;
    album->m_sTitle = albumTitle;
    album->m_sArtist = artistTitle;
    album->m_nId = albumId;
    album->m_nArtistId = artistId;
    album->m_bListOwned = false;
    for (int k = 1; k <= tracks; ++k) {
        CMusicFileRec track;
        track.m_sFile = plat::strprintf("CD:/dev/sr0Track%02d", k);
        track.m_sTitle = "Track " + std::to_string(k);
        album->m_aFiles.push_back(track);
    }
    artist->m_aAlbums.push_back(album);
    p.m_pDiscArtist = artist;
    p.m_pDiscAlbum = album;
}

}  // namespace music_test
