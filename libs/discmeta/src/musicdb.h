#pragma once
// The music database of one catalogue: the scan's records, the row writers and the
// module state that lives from StartMusicScan to EndMusicScan.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/CppSQLite3.h"
#include "plat/ui/loop.h"

namespace discmeta {

struct CMusicFileRec {
    std::string FileFile;
    std::string FileTitle;
    int64_t FileSize = 0;  // kilobytes
    int64_t FileTime = 0;  // FILETIME: 100-ns units since 1601, UTC
    std::string FileData;
    int64_t id = 0;
    std::string FileImage;
    std::string FileArtist;
    std::string FileAlbum;
    std::string FileGenre;
    std::string FileYear;
    std::string FileDuration;
};

struct CMusicAlbumData {
    std::vector<CMusicFileRec> files;
    std::string AlbumDataPath;
    std::string AlbumDataDir;
    std::string AlbumData;
    std::string AlbumTitle;
    std::string AlbumImage;
    std::string AlbumGenre;
    std::string AlbumYear;
    int64_t id = 0;
    std::string AlbumArtist;
    uint8_t AlbumFileMode = 0;
};

struct CMusicAlbumArray {
    std::vector<std::unique_ptr<CMusicAlbumData>> albums;
    std::string ArtistDataPath;
    std::string ArtistDataDir;
    std::string ArtistData;
    std::string ArtistTitle;
    std::string ArtistImage;
    int64_t id = 0;
    uint8_t ArtistFileMode = 0;
};

// Everything a scan keeps between the exports. One scan at a time per process.
struct MusicScanState {
    CppSQLite3DB db;
    bool open = false;
    int error = 0;             // first SQLite error of the scan; nothing is written after it
    std::string dbPath;        // the catalogue's database
    std::string newPath;       // the file the scan writes, renamed over dbPath at the end
    plat::WindowHandle notifyWindow = 0;
    uint32_t notifyMessage = 0;
    std::string catalog;       // as passed, not cleaned
    std::string include;
    std::string exclude;
};

MusicScanState& scanState();

// "<dataFolder>/DataCache/Music/<cleaned name>.db3".
std::string musicDbPath(const std::string& dataFolder, const std::string& catalog);
// The catalogue name as a file name: characters a file name cannot hold become blanks,
// then surrounding white space goes.
std::string cleanCatalogName(const std::string& catalog);

// The schema, as the music views expect it.
extern const char* const kMusicSchema[4];

// Start and end of a scan. Neither throws: a database error is kept in the state and
// returned by endMusicScan, which then keeps the previous database.
void startMusicScan(const char* dataFolder, const char* catalog, plat::WindowHandle notifyWindow,
                    uint32_t notifyMessage);
int endMusicScan();
// Records the error of a failed step and rolls back the step's transaction.
void failScan(int code);

// Row writers; they throw CppSQLite3Exception.
int64_t WriteArtistRow(CppSQLite3DB& db, CMusicAlbumArray& artist);
int64_t WriteAlbumRow(CppSQLite3DB& db, const CMusicAlbumArray& artist, CMusicAlbumData& album);
int64_t WriteFileRow(CppSQLite3DB& db, const CMusicAlbumData& album, CMusicFileRec& file);

} // namespace discmeta
