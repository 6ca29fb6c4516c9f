// Tags and durations of real files, read and written through the module's exports and
// checked against python3-mutagen.
#include <sys/stat.h>

#include <cstring>

#include "discmeta_test.h"
#include "filetags.h"

using namespace dmtest;

namespace {

constexpr const char* kUntouched = "<untouched>";

struct Five {
    std::string artist, album, genre, title, year;
    bool operator==(const Five&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Five& f) {
    return os << "{" << f.artist << " | " << f.album << " | " << f.genre << " | " << f.title << " | "
              << f.year << "}";
}

// GetFileDetails into buffers that start out as kUntouched.
Five details(const std::string& path) {
    char b[5][256];
    for (auto& x : b) std::strcpy(x, kUntouched);
    dm().GetFileDetails(path.c_str(), b[0], b[1], b[2], b[3], b[4]);
    return {b[0], b[1], b[2], b[3], b[4]};
}

// The five values as mutagen reads them; the artist is given for both keys the files
// keep it under (performer and album artist).
const char* const kMutagenRead = R"PY(
import sys, mutagen
from mutagen.apev2 import APEv2
def val(v):
    if hasattr(v, 'genres'):
        return v.genres[0] if v.genres else ''
    if hasattr(v, 'text'):
        return str(v.text[0])
    if isinstance(v, list):
        return str(v[0]) if v else ''
    return str(v)
for p in sys.argv[1:]:
    if p.lower().endswith('.ape'):
        t = APEv2(p)
        keys = ['Artist', 'Artist', 'Album', 'Genre', 'Title', 'Year']
    else:
        m = mutagen.File(p)
        t = m.tags
        kind = type(m).__name__
        if kind == 'ASF':
            keys = ['Author', 'WM/AlbumArtist', 'WM/AlbumTitle', 'WM/Genre', 'Title', 'WM/Year']
        elif kind.startswith('MP4'):
            keys = ['\xa9ART', 'aART', '\xa9alb', '\xa9gen', '\xa9nam', '\xa9day']
        elif kind in ('MP3', 'EasyMP3'):
            keys = ['TPE1', 'TPE2', 'TALB', 'TCON', 'TIT2', 'TDRC']
        else:
            keys = ['artist', 'albumartist', 'album', 'genre', 'title', 'date']
    for k in keys:
        print(val(t[k]) if t is not None and k in t else '<none>')
)PY";

// Six lines per file: artist (twice), album, genre, title, year.
std::vector<std::string> mutagenRead(const std::vector<std::string>& paths) { return python(kMutagenRead, paths); }
std::vector<std::string> mutagenRead(const std::string& path) { return mutagenRead(std::vector<std::string>{path}); }

// Adds tags with mutagen, so the reading side meets values written by another program.
const char* const kMutagenTag = R"PY(
import sys, mutagen
from mutagen.asf import ASFUnicodeAttribute
p = sys.argv[1]
m = mutagen.File(p)
if m.tags is None:
    m.add_tags()
kind = type(m).__name__
pairs = list(zip(sys.argv[2::2], sys.argv[3::2]))
for k, v in pairs:
    if kind == 'ASF':
        m.tags[k] = [ASFUnicodeAttribute(v)]
    else:
        m.tags[k] = [v]
m.save()
)PY";

void mutagenTag(const std::string& path, const std::vector<std::string>& pairs) {
    std::vector<std::string> args = {path};
    args.insert(args.end(), pairs.begin(), pairs.end());
    python(kMutagenTag, args);
}

// An APE file header of the older layout (before format 3.98): 32 bytes.
std::string oldApeHeader(uint16_t version, uint16_t level, uint32_t sampleRate, uint32_t frames,
                         uint32_t finalBlocks) {
    std::string h = "MAC ";
    auto put16 = [&](uint16_t v) { h += char(v & 0xFF); h += char(v >> 8); };
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) h += char((v >> (8 * i)) & 0xFF); };
    put16(version);
    put16(level);
    put16(0);   // format flags
    put16(2);   // channels
    put32(sampleRate);
    put32(0);   // header length
    put32(0);   // terminating length
    put32(frames);
    put32(finalBlocks);
    return h;
}

// The newer layout: a descriptor of descLength bytes, then the 24-byte header.
std::string newApeHeader(uint16_t version, uint32_t descLength, uint32_t blocksPerFrame, uint32_t finalBlocks,
                         uint32_t frames, uint32_t sampleRate) {
    std::string h = "MAC ";
    auto put16 = [&](uint16_t v) { h += char(v & 0xFF); h += char(v >> 8); };
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) h += char((v >> (8 * i)) & 0xFF); };
    put16(version);
    put16(0);
    put32(descLength);
    put32(24);
    h.resize(descLength, '\0');
    put16(2000);  // compression level
    put16(0);
    put32(blocksPerFrame);
    put32(finalBlocks);
    put32(frames);
    put16(16);
    put16(2);
    put32(sampleRate);
    return h;
}

// A 128-byte ID3v1 tag.
std::string id3v1(const std::string& title, const std::string& artist, const std::string& album,
                  const std::string& year, unsigned char genre) {
    std::string t = "TAG";
    auto field = [&](const std::string& s, size_t n) { std::string f = s.substr(0, n); f.resize(n, '\0'); t += f; };
    field(title, 30);
    field(artist, 30);
    field(album, 30);
    field(year, 4);
    field("a comment", 28);
    t += '\0';
    t += char(7);  // track
    t += char(genre);
    return t;
}

std::string apeFile(const std::string& dir, const std::string& name, const std::string& tail = {}) {
    std::string path = plat::joinPath(dir, name);
    std::string body = oldApeHeader(3970, 2000, 44100, 10, 4000);
    body.resize(4096, '\x55');
    EXPECT_TRUE(plat::writeFileAtomic(path, body + tail));
    return path;
}

bool endsWithId3v1(const std::string& path) {
    auto data = plat::readFile(path);
    return data && data->size() >= 128 && data->compare(data->size() - 128, 3, "TAG") == 0;
}

std::vector<std::string> folderNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : plat::listFolder(dir, "*")) names.push_back(e.name);
    for (const auto& e : plat::listFolder(dir, ".*")) names.push_back(e.name);
    return names;
}

} // namespace

TEST(DiscMetaTags, ModuleLoadsFromComponentsAndBindsEveryExport) {
    ASSERT_TRUE(dm().lib.loaded()) << dm().lib.error();
    EXPECT_TRUE(dm().SetFileDetails && dm().GetFileDetails && dm().GetFileDuration && dm().StartMusicScan &&
                dm().DoMusicScan && dm().EndMusicScan && dm().FindCoverArts && dm().GetCoverArtURL);
}

TEST(DiscMetaTags, RealFilesGiveTheirTags) {
    struct Case {
        const char* file;
        Five expect;
    };
    const std::string u = kUntouched;
    const Case cases[] = {
        // ID3v1 only
        {"silence-44-s-v1.mp3", {"piman", "Quod Libet Test Data", "Darkwave", "Silence", "2004"}},
        // ID3v2.2
        {"id3v22-test.mp3", {"Anais Mitchell", "Hymns for the Exiled", u, "cosmic american", "2004"}},
        // ID3v2.3, and a numeric genre reference
        {"vbri.mp3", {"Basshunter", "I Can Walk On Water I Can Fly", "Dance", "I Can Walk On Water I Can Fly", "2007"}},
        {"w000.mp3", {"Sergio Galoyan f. Tamra Keenan", "Knowing You", "Dance", "Knowing You", u}},
        // ID3v2.4 with ID3v1 behind it: the ID3v2 tag wins whole, so its missing album is
        // not taken from ID3v1.
        {"id3v1v2-combined.mp3", {"Anais Mitchell", u, u, "cosmic american", "2004"}},
        // A broken frame ends the reading of the tag; nothing is made up.
        {"bad-POPM-frame.mp3", {u, u, u, u, u}},
        // Garbage in front of the ID3v2 tag.
        {"garbage.mp3", {"Artist A", u, u, "Title A", u}},
        // A damaged frame with a huge size: the frames before it still count.
        {"excessive_alloc.mp3", {"Rihanna", u, "Reggae", "Bush", "2005-09-05"}},
        // APEv2 and ID3v1 in an MPEG file
        {"ape-id3v1.mp3", {u, u, u, "Title", u}},
        // WMA with only Author
        {"issue_29.wma", {"Kaizers Orchestra", "Live at Vega", u, "Se\xC3\xB1or Flamingos Adieu", "2006"}},
        {"silence-2.wma", {u, u, u, "test", u}},
        {"has-tags.m4a", {"Test Artist", u, u, u, u}},
        {"test.ogg", {u, u, u, u, u}},
        {"no-tags.flac", {u, u, u, u, u}},
        {"no-tags.mp3", {u, u, u, u, u}},
        // An ID3v2.2 tag and no audio frame behind it
        {"too-short.mp3", {"Hieroglyph", "Hieroglyph", u, "Track 10", u}},
    };
    for (const Case& c : cases) EXPECT_EQ(details(dataFile(c.file)), c.expect) << c.file;
}

TEST(DiscMetaTags, TagsWrittenByMutagenAreRead) {
    const std::string dir = scratch("mutagen-written");
    struct Case {
        const char* file;
        std::vector<std::string> pairs;
        Five expect;
    };
    const Case cases[] = {
        // The album artist wins over the performer.
        {"issue_29.wma", {"WM/AlbumArtist", "Various", "WM/Genre", "Rock"},
         {"Various", "Live at Vega", "Rock", "Se\xC3\xB1or Flamingos Adieu", "2006"}},
        {"test.ogg", {"artist", "Sigur R\xC3\xB3s", "album", "( )", "genre", "Post-rock", "title", "Untitled 1", "date", "2002"},
         {"Sigur R\xC3\xB3s", "( )", "Post-rock", "Untitled 1", "2002"}},
        {"no-tags.flac", {"artist", "Low", "album", "Things We Lost", "genre", "Slowcore", "title", "Sunflower", "date", "2001"},
         {"Low", "Things We Lost", "Slowcore", "Sunflower", "2001"}},
        {"has-tags.m4a", {"\xC2\xA9" "alb", "Album", "\xC2\xA9" "gen", "Jazz", "\xC2\xA9" "nam", "Song", "\xC2\xA9" "day", "1959"},
         {"Test Artist", "Album", "Jazz", "Song", "1959"}},
    };
    for (const Case& c : cases) {
        std::string path = copyData(c.file, dir);
        mutagenTag(path, c.pairs);
        EXPECT_EQ(details(path), c.expect) << c.file;
    }
}

TEST(DiscMetaTags, WrittenTagsReadBackHereAndInMutagen) {
    const std::string dir = scratch("write");
    const Five v = {"Sigur R\xC3\xB3s", "\xC3\x81g\xC3\xA6tis byrjun", "Post-rock", "Don't Stop", "1999"};
    std::vector<std::string> files = {"silence-44-s-v1.mp3", "id3v22-test.mp3", "vbri.mp3", "bad-POPM-frame.mp3",
                                      "id3v1v2-combined.mp3", "ape-id3v1.mp3", "issue_29.wma", "test.ogg",
                                      "no-tags.flac", "has-tags.m4a", "no-tags.mp3"};
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(copyData(f, dir));
    paths.push_back(apeFile(dir, "plain.ape"));
    for (const std::string& path : paths) {
        // The shell writes one value per call, the others null.
        dm().SetFileDetails(path.c_str(), v.artist.c_str(), nullptr, nullptr, nullptr, nullptr);
        dm().SetFileDetails(path.c_str(), nullptr, v.album.c_str(), nullptr, nullptr, nullptr);
        dm().SetFileDetails(path.c_str(), nullptr, nullptr, v.genre.c_str(), nullptr, nullptr);
        dm().SetFileDetails(path.c_str(), nullptr, nullptr, nullptr, v.title.c_str(), nullptr);
        dm().SetFileDetails(path.c_str(), nullptr, nullptr, nullptr, nullptr, v.year.c_str());
        EXPECT_EQ(details(path), v) << path;
    }
    std::vector<std::string> m = mutagenRead(paths);
    ASSERT_EQ(m.size(), 6 * paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(std::vector<std::string>(m.begin() + 6 * i, m.begin() + 6 * i + 6),
                  (std::vector<std::string>{v.artist, v.artist, v.album, v.genre, v.title, v.year}))
            << paths[i];
    // Each write replaced its file; nothing else is left in the folder.
    std::vector<std::string> names = folderNames(dir);
    EXPECT_EQ(names.size(), paths.size());
    for (const auto& n : names) EXPECT_EQ(n.find(".ndxtag"), std::string::npos) << n;
}

TEST(DiscMetaTags, DurationsOfRealFiles) {
    struct Case {
        const char* file;
        int seconds;
    };
    const Case cases[] = {
        {"issue_29.wma", 40}, {"silence-44-s-v1.mp3", 3}, {"vbri.mp3", 222}, {"test.ogg", 3},
        {"no-tags.flac", 3}, {"has-tags.m4a", 3},
        // Garbage that looks like MPEG frames (mutagen measures the same 1887 s).
        {"garbage.mp3", 1887},
        // Damaged or empty files, and no file at all
        {"excessive_alloc.mp3", 0}, {"emptyfile.mp3", 0}, {"too-short.mp3", 0}, {"missing.mp3", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(dm().GetFileDuration(dataFile(c.file).c_str()), c.seconds) << c.file;
}

TEST(DiscMetaTags, UnreadableFilesGiveNothingAndStayUnchanged) {
    const std::string dir = scratch("unreadable");
    const Five none = {kUntouched, kUntouched, kUntouched, kUntouched, kUntouched};
    for (const char* f : {"emptyfile.mp3", "missing.mp3", "missing.ape"})
        EXPECT_EQ(details(dataFile(f)), none) << f;
    // Files without audio are not written, even where they have a tag to read.
    for (const char* f : {"emptyfile.mp3", "too-short.mp3", "excessive_alloc.mp3"}) {
        std::string path = copyData(f, dir);
        dm().SetFileDetails(path.c_str(), "a", "b", "c", "d", "1");
        EXPECT_EQ(plat::readFile(path), plat::readFile(dataFile(f))) << f;
    }
    EXPECT_EQ(folderNames(dir).size(), 3u);
}

TEST(DiscMetaTags, DamagedFilesAreRewrittenWhole) {
    // What the reader recovers is written back as a sound tag that mutagen reads.
    const std::string dir = scratch("damaged");
    for (const char* f : {"bad-POPM-frame.mp3", "garbage.mp3"}) {
        std::string path = copyData(f, dir);
        dm().SetFileDetails(path.c_str(), nullptr, nullptr, nullptr, "Mended", nullptr);
        EXPECT_EQ(details(path).title, "Mended") << f;
        EXPECT_EQ(mutagenRead(path).at(4), "Mended") << f;
    }
}

TEST(DiscMetaTags, LongValuesComeWholeUpToTheBufferAndNotBeyond) {
    const std::string dir = scratch("long");
    const std::string path = copyData("test.ogg", dir);
    const std::string title200(200, 't');
    std::string album255;  // 127 two-byte characters and one more byte
    for (int i = 0; i < 127; ++i) album255 += "\xC3\xA9";
    album255 += "x";
    const std::string artist256(256, 'a');
    dm().SetFileDetails(path.c_str(), artist256.c_str(), album255.c_str(), nullptr, title200.c_str(), nullptr);
    Five d = details(path);
    EXPECT_EQ(d.title, title200);
    EXPECT_EQ(d.album, album255);
    EXPECT_EQ(d.artist, kUntouched);
}

TEST(DiscMetaTags, OnlyApeNamesTakeTheApePath) {
    for (const char* p : {"song.ape", "SONG.APE", "x.Ape", "/m/a b/c.aPe", ".ape"}) EXPECT_TRUE(discmeta::isApePath(p)) << p;
    for (const char* p : {"song.apex", "ape", "pe", "", "song.ape.mp3", "songape"}) EXPECT_FALSE(discmeta::isApePath(p)) << p;

    // The same bytes read differently by name: the ID3v1 genre 200 is "Undefined" only for
    // APE files.
    const std::string dir = scratch("ape-names");
    const std::string tail = id3v1("T", "A", "B", "1990", 200);
    for (const char* name : {"song.ape", "SONG.APE", "x.Ape"})
        EXPECT_EQ(details(apeFile(dir, name, tail)).genre, "Undefined") << name;
    EXPECT_EQ(details(apeFile(dir, "song.apex", tail)).genre, kUntouched);
}

TEST(DiscMetaTags, ApeGenreNullKeepsEmptyRemoves) {
    const std::string dir = scratch("ape-genre");
    const std::string path = apeFile(dir, "g.ape");
    dm().SetFileDetails(path.c_str(), "Artist", nullptr, "Ambient", "Title", nullptr);
    dm().SetFileDetails(path.c_str(), nullptr, nullptr, nullptr, "Other", nullptr);
    EXPECT_EQ(details(path).genre, "Ambient");
    dm().SetFileDetails(path.c_str(), nullptr, nullptr, "", nullptr, nullptr);
    EXPECT_EQ(details(path).genre, kUntouched);
    EXPECT_EQ(python("import sys\nfrom mutagen.apev2 import APEv2\nt = APEv2(sys.argv[1])\n"
                     "print('Genre' in t, str(t['Title']), str(t['Artist']))",
                     {path}),
              std::vector<std::string>{"False Other Artist"});
}

TEST(DiscMetaTags, ApeId3v1IsReadAndFoldedIntoApev2OnSave) {
    const std::string dir = scratch("ape-fold");
    const std::string path = apeFile(dir, "old.ape", id3v1("Thirty characters of title ok", "Band", "Record", "1987", 200));
    EXPECT_EQ(details(path), (Five{"Band", "Record", "Undefined", "Thirty characters of title ok", "1987"}));
    dm().SetFileDetails(path.c_str(), nullptr, nullptr, nullptr, nullptr, "1988");
    EXPECT_FALSE(endsWithId3v1(path));
    EXPECT_EQ(details(path), (Five{"Band", "Record", "Undefined", "Thirty characters of title ok", "1988"}));
    EXPECT_EQ(python("import sys\nfrom mutagen.apev2 import APEv2\nt = APEv2(sys.argv[1])\n"
                     "for k in ('Artist','Album','Genre','Title','Year','Comment','Track'): print(str(t[k]))",
                     {path}),
              (std::vector<std::string>{"Band", "Record", "Undefined", "Thirty characters of title ok", "1988",
                                        "a comment", "7"}));
    // The audio in front of the tag is untouched.
    auto data = plat::readFile(path);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->substr(0, 4096), plat::readFile(apeFile(dir, "ref.ape"))->substr(0, 4096));
}

TEST(DiscMetaTags, ApeFullValuesWinOverId3v1) {
    // A real MPEG file with APEv2 and ID3v1 taken as an APE file, its APE title made longer
    // than ID3v1 can hold.
    const std::string dir = scratch("ape-wins");
    const std::string path = copyData("ape-id3v1.mp3", dir, "both.ape");
    const std::string longTitle = "A title much longer than thirty characters";
    python("import sys\nfrom mutagen.apev2 import APEv2\nt = APEv2(sys.argv[1])\nt['Title'] = sys.argv[2]\n"
           "t['Artist'] = 'Ape Artist'\nt.save()",
           {path, longTitle});
    // mutagen drops the ID3v1 tag when it saves; put the original one back behind the APE tag.
    std::string original = *plat::readFile(dataFile("ape-id3v1.mp3"));
    ASSERT_TRUE(plat::appendFile(path, original.substr(original.size() - 128)));
    ASSERT_TRUE(endsWithId3v1(path));
    Five d = details(path);
    EXPECT_EQ(d.title, longTitle);
    EXPECT_EQ(d.artist, "Ape Artist");
}

TEST(DiscMetaTags, ApeDurationFollowsTheHeader) {
    const std::string dir = scratch("ape-duration");
    struct Case {
        const char* name;
        std::string header;
        int seconds;
    };
    const Case cases[] = {
        {"v3970.ape", oldApeHeader(3970, 2000, 44100, 10, 4000), 60},
        {"v3920.ape", oldApeHeader(3920, 2000, 44100, 10, 4000), 15},
        // Before 3.90 only the extra-high level has the longer frames.
        {"v3850x.ape", oldApeHeader(3850, 4000, 44100, 10, 4000), 15},
        {"v3850.ape", oldApeHeader(3850, 2000, 44100, 100, 4000), 20},
        {"v3990.ape", newApeHeader(3990, 52, 73728, 4000, 10, 44100), 15},
        // A descriptor longer than the fields it is known to hold.
        {"v3990long.ape", newApeHeader(3990, 64, 294912, 4000, 10, 44100), 60},
        {"noframes.ape", oldApeHeader(3970, 2000, 44100, 0, 4000), 0},
        {"rate0.ape", oldApeHeader(3970, 2000, 0, 10, 4000), 0},
        {"notmac.ape", "MAD " + oldApeHeader(3970, 2000, 44100, 10, 4000).substr(4), 0},
        {"short.ape", "MAC", 0},
        {"cut.ape", newApeHeader(3990, 52, 73728, 4000, 10, 44100).substr(0, 60), 0},
    };
    for (const Case& c : cases) {
        std::string path = plat::joinPath(dir, c.name);
        ASSERT_TRUE(plat::writeFileAtomic(path, c.header));
        EXPECT_EQ(dm().GetFileDuration(path.c_str()), c.seconds) << c.name;
    }
}

TEST(DiscMetaTags, WritingThroughALinkChangesTheTargetAndKeepsTheLink) {
    const std::string dir = scratch("link-write");
    const std::string target = copyData("test.ogg", dir);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::string link = plat::joinPath(dir, "link.ogg");
    ASSERT_EQ(::symlink("test.ogg", link.c_str()), 0);
    dm().SetFileDetails(link.c_str(), nullptr, nullptr, nullptr, "Through the link", nullptr);
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(details(target).title, "Through the link");
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}
