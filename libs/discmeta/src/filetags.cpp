/*
 * Reads and writes the artist, album, genre, title and year of audio files and works out their
 * length in seconds. Paths ending in .ape take their own route, with APE items backed by ID3v1
 * fields for tags and a header decoded here for the length; other paths go through TagLib's
 * property map. Writing edits a copy beside the target, syncs it and renames it over the target,
 * so a failure before the rename leaves the old file in place. TagLib exceptions end in the public
 * functions as false or 0.
 */
#include "filetags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <apefile.h>
#include <apetag.h>
#include <fileref.h>
#include <id3v1genres.h>
#include <id3v1tag.h>
#include <mpegfile.h>
#include <tpropertymap.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "plat/base/paths.h"
#include "plat/base/text.h"

namespace discmeta {

namespace {

// The standard ID3v1 list; higher numbers are later additions the format never had.
constexpr unsigned kLastStandardGenre = 147;

// The text is converted to UTF-8 first, so the limit counts bytes and not characters; accented
// letters use it up faster.
std::string fromTagLib(const TagLib::String& s) {
    std::string v = s.to8Bit(true);
    // A value the callers' buffers cannot hold counts as missing rather than arriving cut.
    if (v.size() > kMaxTagBytes) return {};
    return v;
}

TagLib::String toTagLib(const char* s) { return TagLib::String(s, TagLib::String::UTF8); }

std::string firstValue(const TagLib::PropertyMap& map, const char* key) {
    auto it = map.find(key);
    if (it == map.end() || it->second.isEmpty()) return {};
    return fromTagLib(it->second.front());
}

// TagLib keeps APE item keys in upper case and find is exact, so key must be given in upper case.
// Binary and locator items count as missing.
std::string apeItem(const TagLib::APE::Tag* tag, const char* key) {
    if (!tag) return {};
    const auto& items = tag->itemListMap();
    auto it = items.find(key);
    if (it == items.end() || it->second.type() != TagLib::APE::Item::Text) return {};
    return fromTagLib(it->second.toString());
}

// Numbers up to 147 give their listed name, such as 17 for "Rock"; 148 or the customary "no genre"
// value 255 gives "Undefined".
std::string id3v1Genre(const TagLib::ID3v1::Tag* tag) {
    unsigned n = tag->genreNumber();
    if (n > kLastStandardGenre) return "Undefined";
    return fromTagLib(TagLib::ID3v1::genre(static_cast<int>(n)));
}

bool readApeDetails(const std::string& path, FileDetails& out) {
    TagLib::APE::File file(path.c_str(), false);
    if (!file.isOpen() || !file.isValid()) return false;
    const TagLib::APE::Tag* ape = file.hasAPETag() ? file.APETag() : nullptr;
    // Null without an ID3v1 tag, which keeps id3v1Genre from reporting "Undefined" for a file that
    // has no such tag.
    const TagLib::ID3v1::Tag* v1 = file.hasID3v1Tag() ? file.ID3v1Tag() : nullptr;
    // The APE items carry whole values; the ID3v1 fields fill only what they lack.
    out.artist = apeItem(ape, "ARTIST");
    out.album = apeItem(ape, "ALBUM");
    out.title = apeItem(ape, "TITLE");
    out.year = apeItem(ape, "YEAR");
    out.genre = apeItem(ape, "GENRE");
    if (v1) {
        if (out.artist.empty()) out.artist = fromTagLib(v1->artist());
        if (out.album.empty()) out.album = fromTagLib(v1->album());
        if (out.title.empty()) out.title = fromTagLib(v1->title());
        // Year 0 is how TagLib reports a missing year, so it stays an empty text and does not
        // become "0".
        if (out.year.empty() && v1->year() != 0) out.year = std::to_string(v1->year());
        if (out.genre.empty()) out.genre = id3v1Genre(v1);
    }
    return true;
}

// The album artist wins over the track artist, which is only the fallback. Where a key has several
// values, the first is taken, and the date is passed on as stored, so it may be longer than a
// year. True means the file was readable, even if no field was found.
bool readMappedDetails(const std::string& path, FileDetails& out) {
    TagLib::FileRef ref(path.c_str(), false);
    if (ref.isNull() || !ref.file()->isValid()) return false;
    TagLib::PropertyMap map = ref.file()->properties();
    out.artist = firstValue(map, "ALBUMARTIST");
    if (out.artist.empty()) out.artist = firstValue(map, "ARTIST");
    out.album = firstValue(map, "ALBUM");
    out.title = firstValue(map, "TITLE");
    out.genre = firstValue(map, "GENRE");
    out.year = firstValue(map, "DATE");
    return true;
}

// Null leaves the item alone, "" removes it, and other text replaces all its values, which is what
// the final true asks of addValue.
void setApeItem(TagLib::APE::Tag* tag, const char* key, const char* value) {
    if (!value) return;
    if (!*value)
        tag->removeItem(key);
    else
        tag->addValue(key, toTagLib(value), true);
}

void setApeIfMissing(TagLib::APE::Tag* tag, const char* key, const TagLib::String& value) {
    // The key is upper-cased to match TagLib's stored keys; with "Title" as given, an existing
    // item would be missed and then overwritten.
    if (value.isEmpty() || tag->itemListMap().contains(TagLib::String(key).upper())) return;
    tag->addValue(key, value, true);
}

// The order matters: ID3v1 values move over first, then that tag is stripped, then the caller's
// values are applied on top. With an ID3v1 artist "A" and no APE artist, a null artist keeps "A",
// "" removes it and "B" replaces it. The v1 pointer must not be used after strip.
bool writeApeDetails(const std::string& path, const char* artist, const char* album, const char* genre,
                     const char* title, const char* year) {
    TagLib::APE::File file(path.c_str(), false);
    if (!file.isOpen() || !file.isValid() || file.readOnly()) return false;
    // True creates the APE tag if the file has none, so there is a place for the values below.
    TagLib::APE::Tag* ape = file.APETag(true);
    if (file.hasID3v1Tag()) {
        // The ID3v1 tag goes; what it held moves into the APE tag unless already there.
        const TagLib::ID3v1::Tag* v1 = file.ID3v1Tag();
        setApeIfMissing(ape, "Title", v1->title());
        setApeIfMissing(ape, "Artist", v1->artist());
        setApeIfMissing(ape, "Album", v1->album());
        setApeIfMissing(ape, "Comment", v1->comment());
        if (v1->year() != 0) setApeIfMissing(ape, "Year", TagLib::String::number(static_cast<int>(v1->year())));
        if (v1->track() != 0) setApeIfMissing(ape, "Track", TagLib::String::number(static_cast<int>(v1->track())));
        setApeIfMissing(ape, "Genre", toTagLib(id3v1Genre(v1).c_str()));
        file.strip(TagLib::APE::File::ID3v1);
    }
    setApeItem(ape, "Artist", artist);
    setApeItem(ape, "Album", album);
    setApeItem(ape, "Title", title);
    setApeItem(ape, "Year", year);
    setApeItem(ape, "Genre", genre);
    return file.save();
}

void setMapped(TagLib::PropertyMap& map, const char* key, const char* value) {
    if (!value) return;
    if (!*value)
        map.erase(key);
    else
        map.replace(key, TagLib::StringList(toTagLib(value)));
}

bool writeMappedDetails(const std::string& path, const char* artist, const char* album, const char* genre,
                        const char* title, const char* year) {
    TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Fast);
    if (ref.isNull() || !ref.file()->isValid() || ref.file()->readOnly()) return false;
    // Tags go only into files that hold audio: an empty or truncated file is not made
    // to look like a track.
    const TagLib::AudioProperties* audio = ref.audioProperties();
    // This check is why the file is opened with audio properties read, unlike in
    // readMappedDetails.
    if (!audio || audio->sampleRate() <= 0) return false;
    TagLib::File* file = ref.file();
    // Starts from the existing properties because setProperties takes the map as the full set: a
    // key left out of it would be dropped from the file.
    TagLib::PropertyMap map = file->properties();
    setMapped(map, "ARTIST", artist);
    // readMappedDetails prefers ALBUMARTIST, so writing ARTIST alone could leave an old album
    // artist hiding the new name.
    setMapped(map, "ALBUMARTIST", artist);
    setMapped(map, "TITLE", title);
    setMapped(map, "ALBUM", album);
    setMapped(map, "GENRE", genre);
    setMapped(map, "DATE", year);
    file->setProperties(map);
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) {
        // Keep the tag kinds the file has; do not add an ID3v1 tag that cuts values.
        return mpeg->save(TagLib::MPEG::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v4,
                          TagLib::File::DoNotDuplicate);
    }
    return file->save();
}

// A copy of the file beside it, with the same name ending so the tag library recognises
// its kind. Returns the copy's path, "" on failure.
std::string copyBeside(const std::string& path, const struct stat& st) {
    std::string suffix = "-" + plat::fileName(path);
    // The copy sits in the target's folder because rename works only within one file system. For
    // "song.mp3" the template is ".ndxtag-XXXXXX-song.mp3"; mkstemps is told the suffix length, 9,
    // and writes the chosen name back into tmpl.
    std::string tmpl = plat::joinPath(plat::parentPath(path), ".ndxtag-XXXXXX" + suffix);
    int out = ::mkstemps(tmpl.data(), static_cast<int>(suffix.size()));
    if (out < 0) return {};
    int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // mkstemps creates the file for its owner only, so the original's permission bits are put on
    // it; the mask drops the file type bits from st_mode.
    bool ok = in >= 0 && ::fchmod(out, st.st_mode & 07777) == 0;
    char buf[65536];
    while (ok) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            ok = false;
            break;
        }
        // write may accept fewer bytes than offered, so the rest is offered again until the block
        // is out.
        for (ssize_t done = 0; ok && done < n;) {
            ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w <= 0) ok = false;
            else done += w;
        }
    }
    if (in >= 0) ::close(in);
    // Some file systems report a failed write only at close, so its result decides whether the
    // copy is usable.
    if (::close(out) != 0) ok = false;
    if (!ok) {
        ::unlink(tmpl.c_str());
        return {};
    }
    return tmpl;
}

bool syncFile(const std::string& path, bool folder) {
    int fd = ::open(path.c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Assembling the value byte by byte makes it independent of host byte order and alignment: bytes
// 8C 0F give 0x0F8C, or 3980.
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Succeeds only when all size bytes arrive, so a file that ends early fails. pread does not move
// the file position, so each call names its own offset.
bool readAt(int fd, off_t offset, unsigned char* buf, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd, buf + done, size - done, offset + static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool isApePath(std::string_view path) {
    return path.size() >= 4 && plat::iequals(path.substr(path.size() - 4), ".ape");
}

bool readFileDetails(const std::string& path, FileDetails& out) {
    out = {};
    try {
        return isApePath(path) ? readApeDetails(path, out) : readMappedDetails(path, out);
    } catch (const std::exception&) {
        // An exception can come after some fields were filled; they are cleared so that false goes
        // with an empty result.
        out = {};
        return false;
    }
}

// Null keeps a field and "" removes it. On false the target is unchanged and the working copy has
// been unlinked.
bool writeFileDetails(const std::string& path, const char* artist, const char* album, const char* genre,
                      const char* title, const char* year) {
    // A link is written through to its target, which keeps being linked to.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return false;
    std::string target = real;
    std::free(real);
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string copy = copyBeside(target, st);
    if (copy.empty()) return false;
    bool ok = false;
    try {
        // The kind is judged by the resolved target, not by the link's name; the copy carries the
        // target's ending, so TagLib sees the same kind.
        ok = isApePath(target) ? writeApeDetails(copy, artist, album, genre, title, year)
                               : writeMappedDetails(copy, artist, album, genre, title, year);
    } catch (const std::exception&) {
        ok = false;
    }
    // The data is synced before the rename; otherwise a power loss could leave the new name
    // pointing at contents that never reached the disk.
    if (ok) ok = syncFile(copy, false) && ::rename(copy.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(copy.c_str());
        return false;
    }
    // Makes the rename itself durable. The result is ignored because the file has already been
    // replaced.
    syncFile(plat::parentPath(target), true);
    return true;
}

bool readApeHeader(const std::string& path, ApeHeaderInfo& info) {
    info = {};
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    unsigned char start[6];
    bool ok = readAt(fd, 0, start, sizeof start) && std::memcmp(start, "MAC", 3) == 0;
    if (ok) {
        info.version = le16(start + 4);
        // From 3980 on, a descriptor comes before the header and gives its own length at byte 8.
        // With a length of 52 the header starts at 52, which puts blocksPerFrame at file offset 56
        // and the sample rate at 72.
        if (info.version >= 3980) {
            unsigned char desc[52];
            unsigned char hdr[24];
            ok = readAt(fd, 0, desc, sizeof desc);
            if (ok) {
                // The header follows the descriptor, whatever length the descriptor gives.
                uint32_t descLength = le32(desc + 8);
                ok = readAt(fd, descLength, hdr, sizeof hdr);
            }
            if (ok) {
                info.blocksPerFrame = le32(hdr + 4);
                info.finalFrameBlocks = le32(hdr + 8);
                info.totalFrames = le32(hdr + 12);
                info.sampleRate = le32(hdr + 20);
            }
        } else {
            unsigned char old[32];
            ok = readAt(fd, 0, old, sizeof old);
            if (ok) {
                uint16_t level = le16(old + 6);
                info.sampleRate = le32(old + 12);
                info.totalFrames = le32(old + 24);
                info.finalFrameBlocks = le32(old + 28);
                // This older header stores no frame size, so it follows from version and level:
                // 3950 gives 294912, 3850 at level 4000 gives 73728, and 3850 at level 2000 gives
                // 9216.
                if (info.version >= 3950)
                    info.blocksPerFrame = 294912;
                else if (info.version >= 3900 || (info.version >= 3800 && level == 4000))
                    info.blocksPerFrame = 73728;
                else
                    info.blocksPerFrame = 9216;
            }
        }
    }
    ::close(fd);
    return ok;
}

int apeDuration(const std::string& path) {
    ApeHeaderInfo h;
    if (!readApeHeader(path, h) || h.sampleRate == 0) return 0;
    // Every frame but the last is full. Three frames of 73728 blocks with 1000 in the last make
    // 148456 blocks, which at 44100 Hz is 3366 ms, returned as 3. Zero frames are handled apart
    // because the unsigned subtraction would wrap, and the 64-bit cast keeps the product from
    // overflowing.
    uint64_t blocks = h.totalFrames == 0
                          ? 0
                          : uint64_t(h.totalFrames - 1) * h.blocksPerFrame + h.finalFrameBlocks;
    double ms = double(blocks) * 1000.0 / double(h.sampleRate);
    // The limit is 2^31 seconds in milliseconds, one second more than an int can hold.
    if (ms >= 2147483648000.0) return INT32_MAX;  // beyond what the result can hold
    return static_cast<int>(static_cast<int64_t>(ms) / 1000);
}

// Whole seconds, rounded down: 3999 ms gives 3. A result of 0 can mean an unreadable file or one
// shorter than a second.
int fileDuration(const std::string& path) {
    try {
        if (isApePath(path)) return apeDuration(path);
        TagLib::FileRef ref(path.c_str(), true, TagLib::AudioProperties::Average);
        if (ref.isNull() || !ref.file()->isValid() || !ref.audioProperties()) return 0;
        return ref.audioProperties()->lengthInMilliseconds() / 1000;
    } catch (const std::exception&) {
        return 0;
    }
}

} // namespace discmeta
