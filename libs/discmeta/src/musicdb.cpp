/*
 * Builds a catalogue's database in a side file and puts it in place of the previous one only after
 * a scan without errors. startMusicScan opens the ".new" file and creates the tables, the row
 * writers fill it during the scan, and endMusicScan closes, syncs and renames it. All of them work
 * through one shared MusicScanState, whose first error decides at the end whether the new file is
 * kept or removed. Rows have to be written parent first (artist, album, file), because each writer
 * leaves in its record the id that the next level stores.
 */
#include "musicdb.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>

#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"

namespace discmeta {

// ArtistId and AlbumId are plain integers without a foreign key, so SQLite does not check that the
// parent row exists. Only the order in which the writers are called keeps them valid.
const char* const kMusicSchema[4] = {
    "CREATE TABLE music_artists(id  INTEGER  PRIMARY  KEY  UNIQUE, ArtistDataPath TEXT, "
    "ArtistDataDir TEXT, ArtistData TEXT, ArtistTitle TEXT, ArtistImage TEXT, ArtistFileMode)",
    "CREATE TABLE music_albums(id  INTEGER  PRIMARY  KEY  UNIQUE, ArtistId INTEGER, "
    "AlbumDataPath TEXT, AlbumDataDir TEXT, AlbumData TEXT, AlbumTitle TEXT, AlbumImage TEXT, "
    "AlbumArtist TEXT, AlbumGenre TEXT, AlbumYear TEXT, AlbumFileMode)",
    "CREATE TABLE music_files(id  INTEGER  PRIMARY  KEY  UNIQUE, AlbumId INTEGER, FileFile TEXT, "
    "FileTitle TEXT, FileSize INTEGER,  FileTime INTEGER,  FileData TEXT,  FileImage TEXT,  "
    "FileArtist TEXT,  FileAlbum TEXT,  FileGenre TEXT,  FileYear TEXT,  FileDuration TEXT)",
    "CREATE TABLE music_tags(TagType INTEGER, TagText TEXT)",
};

namespace {

// Every row is matched before it is written; without these each match scans its table.
const char* const kMatchIndexes[] = {
    "CREATE INDEX music_artists_title ON music_artists(ArtistTitle)",
    "CREATE INDEX music_albums_match ON music_albums(ArtistId, AlbumTitle)",
    "CREATE INDEX music_files_match ON music_files(AlbumId, FileFile)",
    "CREATE INDEX music_tags_match ON music_tags(TagType, TagText)",
};

// The journal goes too: SQLite would take one left under this name as belonging to the next
// database created there and try to roll it back.
void removeScanFiles(const std::string& path) {
    plat::removeFile(path);
    plat::removeFile(path + "-journal");
}

// Flushes a file or a folder to disk. Syncing the folder is what makes a rename inside it survive
// a power loss.
bool syncPath(const std::string& path, bool folder) {
    int fd = ::open(path.c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The new row's id; an insert that adds no row is an error, never an earlier row's id.
int64_t insertRow(CppSQLite3DB& db, const char* sql, const CppSQLite3Args& args) {
    std::optional<int64_t> id = db.InsertRow(sql, args);
    if (!id) throw CppSQLite3Exception(SQLITE_CONSTRAINT, "insert added no row", false);
    return *id;
}

// Keeps one row per type and text by looking before inserting. The same text under two types gives
// two rows.
void storeTag(CppSQLite3DB& db, int type, const std::string& text) {
    if (text.empty()) return;
    CppSQLite3Query q = db.Query("select * from music_tags where TagType=? AND TagText=?", {type, text});
    if (!q.AtEnd()) return;
    q.Finalize();
    insertRow(db, "insert into music_tags (TagType, TagText) values(?, ?);", {type, text});
}

} // namespace

// Created on the first call and kept until the process ends, which is how the settings and the
// error pass from one export to the next.
MusicScanState& scanState() {
    static MusicScanState state;
    return state;
}

// Inner blanks are not merged: "AC/DC: Live" becomes "AC DC  Live", with two blanks where the
// colon and its space were.
std::string cleanCatalogName(const std::string& catalog) {
    std::string name = catalog;
    for (char& c : name) {
        switch (c) {
        case '"': case ':': case '\\': case '/': case '?': case '*': case '>': case '<': case '|':
            c = ' ';
            break;
        default:
            break;
        }
    }
    return plat::trim(name, " \t\r\n\v\f");
}

std::string musicDbPath(const std::string& dataFolder, const std::string& catalog) {
    return plat::joinPath(plat::joinPath(dataFolder, "DataCache/Music"), cleanCatalogName(catalog) + ".db3");
}

// The first error wins, since later ones are often just its consequences. A code of 0 is stored as
// SQLITE_ERROR, because 0 would let endMusicScan treat the scan as a success.
void failScan(int code) {
    MusicScanState& s = scanState();
    if (s.error == 0) s.error = code != 0 ? code : SQLITE_ERROR;
    if (s.open) {
        try {
            s.db.Execute("ROLLBACK");
        } catch (const CppSQLite3Exception&) {
            // No transaction was active.
        }
    }
}

void startMusicScan(const char* dataFolder, const char* catalog, plat::WindowHandle notifyWindow,
                    uint32_t notifyMessage) {
    MusicScanState& s = scanState();
    if (s.open) {
        // A scan that was never ended leaves its half-written file behind, not the library.
        s.db.Close();
        removeScanFiles(s.newPath);
    }
    s.open = false;
    s.error = 0;
    s.notifyWindow = notifyWindow;
    s.notifyMessage = notifyMessage;
    s.catalog = catalog ? catalog : "";
    s.include.clear();
    s.exclude.clear();

    std::string folder = dataFolder ? dataFolder : "";
    plat::makeFolders(plat::joinPath(folder, "DataCache/Music"));
    s.dbPath = musicDbPath(folder, s.catalog);
    s.newPath = s.dbPath + ".new";
    // Leftovers of an interrupted process would make the CREATE TABLE statements fail, as the
    // tables would already exist.
    removeScanFiles(s.newPath);
    try {
        s.db.Open(s.newPath.c_str());
        // Set only once Open has succeeded, so failScan and endMusicScan never touch a database
        // that was not opened. If a later statement here fails, it stays true and endMusicScan
        // still closes and removes the file.
        s.open = true;
        s.db.SetBusyTimeout(0);
        // Spares a disk sync during the many writes. A crash can then damage only the ".new" file,
        // and endMusicScan syncs it once before the rename.
        s.db.Execute("PRAGMA synchronous = OFF");
        for (const char* sql : kMusicSchema) s.db.Execute(sql);
        for (const char* sql : kMatchIndexes) s.db.Execute(sql);
    } catch (const CppSQLite3Exception& e) {
        failScan(e.ErrorCode());
    }
}

int endMusicScan() {
    MusicScanState& s = scanState();
    if (!s.open) {
        // Reached when the file could not be opened or no scan was started. Reading the error
        // clears it, so a second call returns 0.
        int error = s.error;
        s.error = 0;
        return error;
    }
    if (s.error == 0) {
        try {
            s.db.Execute("PRAGMA synchronous = NORMAL");
        } catch (const CppSQLite3Exception&) {
            // Only the durability of the file's last pages depends on it, and they are
            // synced below.
        }
    }
    // Closed before the sync and the rename, so that SQLite has finished with the file. A failing
    // close counts as a failed scan unless an earlier error is already kept.
    int rc = s.db.Close();
    s.open = false;
    if (s.error == 0 && rc != 0) s.error = rc;
    if (s.error == 0) {
        // The data is synced before the rename, or a crash could leave the final name on a file
        // whose pages never reached the disk. The folder's sync result is ignored because the new
        // database is already in place by then.
        if (!syncPath(s.newPath, false) || !plat::renameFile(s.newPath, s.dbPath))
            s.error = SQLITE_IOERR;
        else
            syncPath(plat::parentPath(s.dbPath), true);
    }
    if (s.error != 0) removeScanFiles(s.newPath);
    int error = s.error;
    s.error = 0;
    return error;
}

// Updates the row with this title or inserts one, and sets a.id for the albums. Two folders whose
// tags both say "Abba" share one row, which keeps the paths and image of the one written last.
int64_t WriteArtistRow(CppSQLite3DB& db, CMusicAlbumArray& a) {
    CppSQLite3Query q = db.Query("select id from music_artists where ArtistTitle=?", {a.ArtistTitle});
    if (!q.AtEnd()) {
        a.id = q.GetInt64(0);
        q.Finalize();
        db.Execute("update music_artists SET ArtistDataPath=?, ArtistDataDir=?, ArtistData=?, "
                   "ArtistTitle=?, ArtistImage=?, ArtistFileMode=? WHERE id=?;",
                   {a.ArtistDataPath, a.ArtistDataDir, a.ArtistData, a.ArtistTitle, a.ArtistImage,
                    int(a.ArtistFileMode), (long long)a.id});
        return a.id;
    }
    q.Finalize();
    a.id = insertRow(db, "insert into music_artists (ArtistDataPath, ArtistDataDir, ArtistData, "
                         "ArtistTitle, ArtistImage, ArtistFileMode) values(?, ?, ?, ?, ?, ?);",
                         {a.ArtistDataPath, a.ArtistDataDir, a.ArtistData, a.ArtistTitle,
                          a.ArtistImage, int(a.ArtistFileMode)});
    return a.id;
}

// Needs artist.id from WriteArtistRow. The match covers artist and title, so albums called "Live"
// by two artists stay separate rows.
int64_t WriteAlbumRow(CppSQLite3DB& db, const CMusicAlbumArray& artist, CMusicAlbumData& b) {
    const long long artistId = artist.id;
    CppSQLite3Query q = db.Query("select id,AlbumImage from music_albums where ArtistId=? AND AlbumTitle=?",
                                 {artistId, b.AlbumTitle});
    if (!q.AtEnd()) {
        b.id = q.GetInt64(0);
        q.Finalize();
        db.Execute("update music_albums SET ArtistId=?, AlbumDataPath=?, AlbumDataDir=?, AlbumData=?, "
                   "AlbumTitle=?, AlbumImage=?, AlbumArtist=?, AlbumGenre=?, AlbumYear=?, "
                   "AlbumFileMode=? WHERE id=?;",
                   {artistId, b.AlbumDataPath, b.AlbumDataDir, b.AlbumData, b.AlbumTitle, b.AlbumImage,
                    b.AlbumArtist, b.AlbumGenre, b.AlbumYear, int(b.AlbumFileMode), (long long)b.id});
        return b.id;
    }
    q.Finalize();
    b.id = insertRow(db, "insert into music_albums (ArtistId, AlbumDataPath, AlbumDataDir, AlbumData, "
                         "AlbumTitle, AlbumImage, AlbumArtist, AlbumGenre, AlbumYear, AlbumFileMode) "
                         "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                         {artistId, b.AlbumDataPath, b.AlbumDataDir, b.AlbumData, b.AlbumTitle,
                          b.AlbumImage, b.AlbumArtist, b.AlbumGenre, b.AlbumYear, int(b.AlbumFileMode)});
    return b.id;
}

int64_t WriteFileRow(CppSQLite3DB& db, const CMusicAlbumData& album, CMusicFileRec& f) {
    const long long albumId = album.id;
    // Matched by path: matching by title would merge every untitled file of an album.
    CppSQLite3Query q = db.Query("select id from music_files where AlbumId=? AND FileFile=?",
                                 {albumId, f.FileFile});
    if (!q.AtEnd()) {
        f.id = q.GetInt64(0);
        q.Finalize();
        db.Execute("update music_files SET AlbumId=?, FileFile=?, FileTitle=?, FileSize=?, FileTime=?, "
                   "FileData=?, FileImage=?, FileArtist=?, FileAlbum=?, FileGenre=?, FileYear=?, "
                   "FileDuration=? WHERE id=?;",
                   {albumId, f.FileFile, f.FileTitle, (long long)f.FileSize, (long long)f.FileTime,
                    f.FileData, f.FileImage, f.FileArtist, f.FileAlbum, f.FileGenre, f.FileYear,
                    f.FileDuration, (long long)f.id});
    } else {
        q.Finalize();
        // FileAlbum comes before FileArtist here, unlike in the update above. Column list and
        // values must be changed together.
        f.id = insertRow(db, "insert into music_files (AlbumId, FileFile, FileTitle, FileSize, FileTime, "
                             "FileData, FileImage, FileAlbum, FileArtist, FileGenre, FileYear, FileDuration) "
                             "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                             {albumId, f.FileFile, f.FileTitle, (long long)f.FileSize,
                              (long long)f.FileTime, f.FileData, f.FileImage, f.FileAlbum, f.FileArtist,
                              f.FileGenre, f.FileYear, f.FileDuration});
    }
    // Runs after updates as well as inserts: genres are stored as type 1, years as type 2.
    storeTag(db, 1, f.FileGenre);
    storeTag(db, 2, f.FileYear);
    return f.id;
}

} // namespace discmeta
