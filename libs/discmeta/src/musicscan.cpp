/*
 * Walks a music folder and stores what it finds as artist, album and file rows. doMusicScan runs
 * the walk in one transaction: a folder directly below the root becomes an artist, its subfolders
 * become albums, and a loose music file in the root gets an artist and album record of its own.
 * Records are collected in memory first and written artist by artist, with tags from the files
 * replacing names taken from folders. The database must have been opened by startMusicScan; the
 * filter lists sit in the shared scan state, and the tag cache lasts for one scan.
 */
#include "musicscan.h"

#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <vector>

#include "filetags.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/ui/window.h"

namespace discmeta {

namespace {

// For a link, the kind, size and time are those of its target; a dangling link keeps the defaults.
struct Entry {
    std::string name;
    bool isFolder = false;
    int64_t size = 0;
    int64_t fileTime = 0;
};

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpochDelta = 11644473600LL;

// One second after the start of 1970 gives (1 + 11644473600) * 10000000 = 116444736010000000. The
// nanoseconds are cut down to whole 100-ns units.
int64_t toFileTime(const struct timespec& ts) {
    return (static_cast<int64_t>(ts.tv_sec) + kFileTimeEpochDelta) * 10000000LL + ts.tv_nsec / 100;
}

// The folder's entries by name. Links are followed for the kind, size and time; entries
// that are neither folders nor regular files (pipes, devices) are left out, since reading
// them could block or never end, but dangling links stay so the filter can refuse them.
bool listEntries(const std::string& folder, std::vector<Entry>& out) {
    // Cleared before the folder is opened, so a caller that ignores the result sees an unreadable
    // folder as an empty one.
    out.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    while (struct dirent* d = ::readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        std::string full = plat::joinPath(folder, name);
        Entry e;
        e.name = std::move(name);
        struct stat st {};
        if (::stat(full.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                e.isFolder = true;
            } else if (!S_ISREG(st.st_mode)) {
                continue;
            }
            e.size = st.st_size;
            e.fileTime = toFileTime(st.st_mtim);
        } else {
            // stat also fails for a file that vanished after readdir returned it; only an entry
            // that is itself a link is kept.
            struct stat lst {};
            if (::lstat(full.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) continue;
        }
        out.push_back(std::move(e));
    }
    ::closedir(dir);
    // readdir returns names in no fixed order. Sorting makes scans repeatable, which matters
    // because the first picture and the last differing tag win further on.
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

bool isPicture(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = plat::trim(std::string_view(name).substr(dot + 1));
    for (const char* p : {"jpg", "bmp", "gif", "png"})
        if (plat::iequals(ext, p)) return true;
    return false;
}

bool isLink(const std::string& path) {
    struct stat lst {};
    return ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
}

// The link's final target, or "" when it cannot be resolved.
std::string linkTarget(const std::string& path) {
    // With a null buffer realpath allocates the result itself, so it has to be freed here.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return {};
    std::string target = real;
    std::free(real);
    return target;
}

// Tags read during one DoMusicScan: the file-mode albums of an artist folder read every
// loose file once per loose file.
std::unordered_map<std::string, FileDetails>& tagCache() {
    static std::unordered_map<std::string, FileDetails> cache;
    return cache;
}

void notify() {
    const MusicScanState& s = scanState();
    if (s.notifyWindow != 0) plat::sendMessage(s.notifyWindow, s.notifyMessage, 0, 0);
}

// The shift rounds down to whole kilobytes: 5000000 bytes give 4882, and anything below 1024 bytes
// gives 0.
CMusicFileRec makeRecord(const std::string& folder, const Entry& e) {
    CMusicFileRec f;
    f.FileFile = plat::joinPath(folder, e.name);
    f.FileSize = e.size >> 10;
    f.FileTime = e.fileTime;
    return f;
}

// Moves the record into the album and passes its tags upwards. Artist and album titles follow the
// latest file that differs, while the album's genre and year keep the first value found. A folder
// "Disc 1" holding files tagged "Gold" and then "Live" ends up titled "Live".
void applyRecord(CMusicFileRec f, CMusicAlbumData& album, CMusicAlbumArray& artist) {
    if (!f.FileArtist.empty() && f.FileArtist != artist.ArtistTitle) {
        artist.ArtistTitle = f.FileArtist;
        if (album.AlbumArtist.empty()) album.AlbumArtist = f.FileArtist;
    }
    if (!f.FileAlbum.empty() && f.FileAlbum != album.AlbumTitle) album.AlbumTitle = f.FileAlbum;
    if (!f.FileGenre.empty() && album.AlbumGenre.empty()) album.AlbumGenre = f.FileGenre;
    if (!f.FileYear.empty() && album.AlbumYear.empty()) album.AlbumYear = f.FileYear;
    album.files.push_back(std::move(f));
}

void FillAlbumFromFolder(const std::string& folder, CMusicAlbumData& album, CMusicAlbumArray& artist) {
    album.AlbumDataDir = folder;
    album.AlbumImage.clear();
    std::vector<Entry> entries;
    if (!listEntries(folder, entries)) return;
    // The picture is looked up before any record is made, so that the first file already gets it.
    // The first one in name order wins.
    for (const Entry& e : entries) {
        if (!e.isFolder && isPicture(e.name)) {
            album.AlbumImage = plat::joinPath(folder, e.name);
            break;
        }
    }
    for (const Entry& e : entries) {
        if (e.name[0] == '.' || e.isFolder) continue;
        if (album.AlbumImage.empty() && isPicture(e.name)) album.AlbumImage = plat::joinPath(folder, e.name);
        if (!MatchMusicFile(e.name, folder)) continue;
        CMusicFileRec f = makeRecord(folder, e);
        f.FileImage = album.AlbumImage;
        // Defaults for files without tags. They come from the album as it stands now, so an
        // untagged file takes over an album title set by the file before it.
        f.FileArtist = album.AlbumArtist;
        f.FileAlbum = album.AlbumTitle;
        ReadMusicFileDetails(f.FileFile, f);
        applyRecord(std::move(f), album, artist);
    }
}

void FillArtistFromFolder(const std::string& folder, CMusicAlbumArray& artist) {
    artist.ArtistDataDir = folder;
    artist.ArtistImage.clear();
    std::vector<Entry> entries;
    if (!listEntries(folder, entries)) return;
    for (const Entry& e : entries) {
        if (e.name[0] == '.') continue;
        if (e.isFolder) {
            auto album = std::make_unique<CMusicAlbumData>();
            // Tags read in an earlier subfolder may already have replaced the artist folder's name
            // here.
            album->AlbumArtist = artist.ArtistTitle;
            album->AlbumTitle = e.name;
            FillAlbumFromFolder(plat::joinPath(folder, e.name), *album, artist);
            for (CMusicFileRec& f : album->files) f.FileImage = album->AlbumImage;
            artist.albums.push_back(std::move(album));
            continue;
        }
        if (artist.ArtistImage.empty() && isPicture(e.name)) artist.ArtistImage = plat::joinPath(folder, e.name);
        if (!MatchMusicFile(e.name, folder)) continue;
        auto album = std::make_unique<CMusicAlbumData>();
        album->AlbumImage = artist.ArtistImage;
        album->AlbumFileMode = 1;
        // Loads all matching files of the artist folder, not just this one, so three loose files
        // give three albums of four records each. The file itself is added again below as the last
        // record, which lets its own album tag decide the album's title. Its repeated path does no
        // harm, since WriteFileRow updates the row it finds.
        FillAlbumFromFolder(folder, *album, artist);
        CMusicFileRec f = makeRecord(folder, e);
        f.FileArtist = artist.ArtistTitle;
        f.FileAlbum = album->AlbumTitle;
        f.FileImage = album->AlbumImage;
        ReadMusicFileDetails(f.FileFile, f);
        applyRecord(std::move(f), *album, artist);
        artist.albums.push_back(std::move(album));
    }
}

// Has to run before writeArtist, which stores the image with the artist's row.
void takeArtistImage(CMusicAlbumArray& artist) {
    if (!artist.ArtistImage.empty()) return;
    for (const auto& album : artist.albums) {
        if (!album->AlbumImage.empty()) {
            artist.ArtistImage = album->AlbumImage;
            return;
        }
    }
}

void writeArtist(CppSQLite3DB& db, CMusicAlbumArray& artist) {
    WriteArtistRow(db, artist);
    for (auto& album : artist.albums) {
        WriteAlbumRow(db, artist, *album);
        for (CMusicFileRec& f : album->files) WriteFileRow(db, *album, f);
    }
}

// Reads the whole result before returning, so callers can write to the same table while going
// through the ids.
std::vector<int64_t> selectIds(CppSQLite3DB& db, const char* sql, const CppSQLite3Args& args) {
    std::vector<int64_t> ids;
    for (CppSQLite3Query q = db.Query(sql, args); !q.AtEnd(); q.NextRow()) ids.push_back(q.GetInt64(0));
    return ids;
}

// Files the rows of the first artist again by their own artist and album tags. The rows
// are read before anything is written, so new rows never join the walk.
void refileFirstArtist(CppSQLite3DB& db) {
    std::vector<int64_t> first = selectIds(db, "select id from music_artists order by id limit 1", {});
    if (first.empty()) return;
    for (int64_t albumId : selectIds(db, "select id from music_albums where ArtistId=?", {(long long)first[0]})) {
        notify();
        std::vector<CMusicFileRec> files;
        CppSQLite3Query q = db.Query("select id,FileFile,FileTitle,FileSize,FileTime,FileData,FileImage,"
                                     "FileArtist,FileAlbum,FileGenre,FileYear,FileDuration "
                                     "from music_files where AlbumId=?",
                                     {(long long)albumId});
        // The column numbers follow the select list above; a change there has to be repeated here.
        for (; !q.AtEnd(); q.NextRow()) {
            CMusicFileRec f;
            f.id = q.GetInt64(0);
            f.FileFile = q.GetText(1);
            f.FileTitle = q.GetText(2);
            f.FileSize = q.GetInt64(3);
            f.FileTime = q.GetInt64(4);
            f.FileData = q.GetText(5);
            f.FileImage = q.GetText(6);
            f.FileArtist = q.GetText(7);
            f.FileAlbum = q.GetText(8);
            f.FileGenre = q.GetText(9);
            f.FileYear = q.GetText(10);
            f.FileDuration = q.GetText(11);
            files.push_back(std::move(f));
        }
        q.Finalize();
        for (CMusicFileRec& f : files) {
            CMusicAlbumArray artist;
            if (!f.FileArtist.empty()) {
                std::vector<int64_t> found = selectIds(db, "select id from music_artists where ArtistTitle=?", {f.FileArtist});
                // Only the id of an existing artist is used. Passing this nearly empty record to
                // WriteArtistRow would overwrite the stored folder and image with blanks; the
                // album lookup below avoids the same loss.
                if (!found.empty()) {
                    artist.id = found[0];
                } else {
                    artist.ArtistTitle = f.FileArtist;
                    WriteArtistRow(db, artist);
                }
            }
            // Without an album tag the file stays where it is, though its artist may just have
            // been added.
            if (f.FileAlbum.empty()) continue;
            CMusicAlbumData album;
            std::vector<int64_t> found = selectIds(db, "select id from music_albums where ArtistId=? AND AlbumTitle=?",
                                                   {(long long)artist.id, f.FileAlbum});
            if (!found.empty()) {
                album.id = found[0];
            } else {
                album.AlbumTitle = f.FileAlbum;
                WriteAlbumRow(db, artist, album);
            }
            // The match includes the new album's id, so a file not yet listed there gets a second
            // row and the original one stays.
            WriteFileRow(db, album, f);
        }
    }
}

void walk(CppSQLite3DB& db, const std::string& folder) {
    MusicScanState& s = scanState();
    bool artistFolders = false;
    std::vector<Entry> entries;
    listEntries(folder, entries);
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const bool hidden = e.name[0] == '.';
        // A hidden entry in first place sends no progress message, a later hidden entry or a
        // folder sends one, and a loose file two. The entries ".a", ".b", "Abba" and "x.mp3" thus
        // send 0 + 1 + 1 + 2 = 4.
        if (i == 0 && hidden) continue;
        notify();
        if (hidden) continue;
        std::string full = plat::joinPath(folder, e.name);
        if (e.isFolder) {
            CMusicAlbumArray artist;
            // Only a starting value: an artist tag found inside the folder replaces it before the
            // row is written.
            artist.ArtistTitle = e.name;
            FillArtistFromFolder(full, artist);
            takeArtistImage(artist);
            writeArtist(db, artist);
            artistFolders = true;
            continue;
        }
        notify();
        if (!MatchMusicFile(e.name, folder)) continue;
        CMusicAlbumArray artist;
        artist.ArtistTitle = s.catalog;
        // In file mode the folder fields hold the path of the file itself.
        artist.ArtistDataDir = full;
        artist.ArtistFileMode = 1;
        auto album = std::make_unique<CMusicAlbumData>();
        album->AlbumDataDir = full;
        album->AlbumFileMode = 1;
        CMusicFileRec f = makeRecord(folder, e);
        f.FileArtist = artist.ArtistTitle;
        f.FileAlbum = album->AlbumTitle;
        ReadMusicFileDetails(f.FileFile, f);
        applyRecord(std::move(f), *album, artist);
        artist.albums.push_back(std::move(album));
        takeArtistImage(artist);
        writeArtist(db, artist);
    }
    // Refiling is left out as soon as one folder was stored as an artist.
    if (!artistFolders) refileFirstArtist(db);
}

} // namespace

// "*" matches everything, a pattern with a dot must equal the whole name in any case, and one
// without a dot matches wherever it follows a dot, so "mp3" accepts both "a.mp3" and "a.mp3.bak".
// Dotless patterns are compared as written with a name in lower case, so they must be lower case
// too. An empty list matches nothing.
bool matchPatternList(const std::string& list, const std::string& text) {
    for (const std::string& p : plat::split(list, ';')) {
        if (p.empty()) continue;
        if (p == "*") return true;
        if (p.find('.') != std::string::npos) {
            if (plat::iequals(p, text)) return true;
        } else if (text.find("." + p) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A link is judged by its target's name: "song" pointing to "a.mp3" is tested as "a.mp3". Links
// that lead nowhere or to something other than a regular file are refused. The exclude list
// overrules the include list, and an empty include list lets no file through.
bool MatchMusicFile(const std::string& name, const std::string& folder) {
    const MusicScanState& s = scanState();
    std::string text = plat::toLower(name);
    std::string full = plat::joinPath(folder, name);
    if (isLink(full)) {
        std::string target = linkTarget(full);
        struct stat st {};
        if (target.empty() || ::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        text = plat::toLower(plat::fileName(target));
    }
    if (!matchPatternList(s.include, text)) return false;
    return !matchPatternList(s.exclude, text);
}

// Overwrites only the fields for which the file has a tag, so callers fill in their defaults
// first. Links share the cache entry of their target, while rec.FileFile keeps the link's own
// path.
void ReadMusicFileDetails(const std::string& path, CMusicFileRec& rec) {
    std::string source = path;
    if (isLink(path)) {
        std::string target = linkTarget(path);
        if (!target.empty()) source = target;
    }
    auto& cache = tagCache();
    auto it = cache.find(source);
    if (it == cache.end()) {
        FileDetails d;
        // A failed read is cached as empty details, so the file is not tried again during this
        // scan.
        if (!readFileDetails(source, d)) d = {};
        it = cache.emplace(source, std::move(d)).first;
    }
    const FileDetails& d = it->second;
    if (!d.artist.empty()) rec.FileArtist = d.artist;
    if (!d.album.empty()) rec.FileAlbum = d.album;
    if (!d.genre.empty()) rec.FileGenre = d.genre;
    if (!d.title.empty()) rec.FileTitle = d.title;
    if (!d.year.empty()) rec.FileYear = d.year;
}

void doMusicScan(const char* folder, const char* include, const char* exclude) {
    MusicScanState& s = scanState();
    s.include = include ? include : "";
    s.exclude = exclude ? exclude : "";
    // After a failed start nothing is scanned; the kept error reaches the caller through
    // endMusicScan.
    if (!s.open || s.error != 0) return;
    tagCache().clear();
    try {
        // One transaction around the whole walk avoids a commit per row and lets failScan undo
        // everything at once.
        s.db.Execute("BEGIN");
        walk(s.db, folder ? folder : "");
        s.db.Execute("COMMIT");
    } catch (const CppSQLite3Exception& e) {
        failScan(e.ErrorCode());
    } catch (const std::bad_alloc&) {
        // Running out of memory is recorded like a database error, so endMusicScan discards the
        // new file.
        failScan(SQLITE_NOMEM);
    }
    // Emptied after failures too, as the files' tags may change before the next scan.
    tagCache().clear();
}

} // namespace discmeta
