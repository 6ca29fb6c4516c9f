// The music library's lists in one run, over a catalogue of 20,000 tracks and 2,000 artists
// (two albums of ten tracks each, six genres) in DiscMeta's database:
// - the provider: the database opened, the root list opened (the first window of artists),
//   every artist row and every album row read through the row access in the artists' and
//   the albums' views, then a genre filter set and every row of both views read again;
// - against plain sqlite3: the same database opened and the same four queries stepped, each
//   column of each row read.
// The goal is at most twice the plain queries' time. Both run alternately in each iteration
// so they meet the same cache state.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <string>

#include "discmeta/discmeta.h"
#include "frame_bench.h"
#include "media/musicprovider.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"

namespace {

constexpr int kArtists = 2000;
constexpr int kAlbumsPerArtist = 2;
constexpr int kTracksPerAlbum = 5;
const char* const kGenres[] = {"Rock", "Jazz", "Rock'n'Roll", "Folk", "Blues", "Pop"};
const char* const kFilter = "Jazz";

// The statements the plain side runs: the same rows as the provider's lists.
const char* const kPlainArtists =
    "select id,ArtistDataPath, ArtistDataDir, ArtistData,ArtistTitle,ArtistImage,ArtistFileMode from music_artists "
    "order by ArtistTitle";
const char* const kPlainAlbums =
    "select id,ArtistId,AlbumDataPath, AlbumDataDir, AlbumData, AlbumTitle, AlbumImage,AlbumArtist,AlbumGenre,"
    "AlbumYear, AlbumFileMode from music_albums order by AlbumArtist";
const char* const kPlainGenreArtists =
    "select DISTINCT music_artists.id,music_artists.ArtistDataPath, music_artists.ArtistDataDir, "
    "music_artists.ArtistData,music_artists.ArtistTitle,music_artists.ArtistImage,music_artists.ArtistFileMode,"
    "music_albums.ArtistId from music_artists,music_albums where music_artists.id=music_albums.ArtistId AND "
    "music_albums.AlbumGenre=? order by music_artists.ArtistTitle";
const char* const kPlainGenreAlbums =
    "select id,ArtistId,AlbumDataPath, AlbumDataDir, AlbumData, AlbumTitle, AlbumImage,AlbumArtist,AlbumGenre,"
    "AlbumYear, AlbumFileMode from music_albums where AlbumGenre=? order by AlbumArtist";

struct Fixture {
    std::string db;  // the catalogue's database
    std::string error;
};

// The empty tables from DiscMeta's scan of an empty folder, then the rows in one transaction.
const Fixture& fixture() {
    static Fixture fx = [] {
        Fixture f;
        const std::string root = plat::joinPath(plat::tempFolder(), "ndx-music-library-bench");
        plat::removeTree(root);
        const std::string data = plat::joinPath(root, "data"), empty = plat::joinPath(root, "empty");
        plat::makeFolders(empty);
        plat::Library lib;
        if (!lib.load(NDX_DISCMETA_MODULE)) return f.error = "DiscMeta did not load", f;
        const auto start = lib.function<StartMusicScanFn>("StartMusicScan");
        const auto scan = lib.function<DoMusicScanFn>("DoMusicScan");
        const auto end = lib.function<EndMusicScanFn>("EndMusicScan");
        if (!start || !scan || !end) return f.error = "DiscMeta has no scan", f;
        start(data.c_str(), "Bench", 0, 0);
        scan(empty.c_str(), "flac", "");
        if (end() != 0) return f.error = "the scan failed", f;
        f.db = plat::joinPath(data, "DataCache/Music/Bench.db3");
        CppSQLite3DB db;
        db.Open(f.db.c_str());
        db.Execute("BEGIN");
        int album = 0;
        for (int i = 0; i < kArtists; ++i) {
            const std::string artist = plat::strprintf("Artist %04d", (i * 7919) % kArtists);
            const auto artistId = *db.InsertRow(
                "insert into music_artists (ArtistDataPath, ArtistDataDir, ArtistData, ArtistTitle, ArtistImage, "
                "ArtistFileMode) values(?, ?, ?, ?, ?, 0)",
                {"", "/music/" + artist, "", artist, "/music/" + artist + "/artist.jpg"});
            for (int a = 0; a < kAlbumsPerArtist; ++a, ++album) {
                const std::string title = plat::strprintf("Album %05d", (album * 104729) % (kArtists * kAlbumsPerArtist));
                const std::string dir = "/music/" + artist + "/" + title;
                const auto albumId = *db.InsertRow(
                    "insert into music_albums (ArtistId, AlbumDataPath, AlbumDataDir, AlbumData, AlbumTitle, "
                    "AlbumImage, AlbumArtist, AlbumGenre, AlbumYear, AlbumFileMode) values(?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                    {static_cast<long long>(artistId), "", dir, "", title, dir + "/folder.jpg", artist,
                     kGenres[album % 6], std::to_string(1960 + album % 60)});
                for (int t = 1; t <= kTracksPerAlbum; ++t)
                    db.InsertRow("insert into music_files (AlbumId, FileFile, FileTitle, FileSize, FileTime, FileData, "
                                 "FileImage, FileAlbum, FileArtist, FileGenre, FileYear, FileDuration) "
                                 "values(?, ?, ?, 4000, 1700000000, '', '', ?, ?, ?, ?, ' 3:30')",
                                 {static_cast<long long>(albumId), plat::strprintf("%s/%02d.flac", dir.c_str(), t),
                                  plat::strprintf("Track %02d", t), title, artist, kGenres[album % 6],
                                  std::to_string(1960 + album % 60)});
            }
        }
        db.Execute("COMMIT");
        return f;
    }();
    return fx;
}

struct Read {
    int artists = 0, albums = 0;
    size_t chars = 0;
};

// The root list in both views as the list window reads it: the first window loaded as the
// list opens, then every row through GetDataRec.
void ProviderLists(CMusicDataProvider& p, Read& r) {
    constexpr int kRoot = CMusicDataProvider::kTypeRoot;
    for (const bool artists : {true, false}) {
        p.m_tblArtists.FreeTable();
        p.m_tblAlbums.FreeTable();
        p.m_nArtistFirst = p.m_nArtistEnd = p.m_nAlbumFirst = p.m_nAlbumEnd = 0;
        p.m_nArtistId = 0;
        p.m_bArtistView = artists;
        if (artists)
            p.LoadArtistWindow(0);
        else
            p.LoadAlbumWindow(0, 0);
        const int rows = p.GetDataCount(kRoot);
        for (int row = 0; row < rows; ++row) {
            _CDataRec* rec = p.GetDataRec(row, kRoot);
            if (!rec) break;
            if (artists) {
                ++r.artists;
                r.chars += static_cast<CMusicArtistData*>(rec)->m_sTitle.size();
            } else {
                ++r.albums;
                r.chars += static_cast<CMusicAlbumData*>(rec)->m_sTitle.size();
            }
        }
    }
}

Read Provider(CMusicDataProvider& p, const std::string& db) {
    Read r;
    p.m_db.Open(db.c_str());
    p.m_sFilterKind = "_music_flt_genre_";
    p.m_sFilterValue.clear();
    p.m_bSortByArtist = true;
    ProviderLists(p, r);
    p.m_sFilterValue = kFilter;
    ProviderLists(p, r);
    p.m_tblArtists.FreeTable();
    p.m_tblAlbums.FreeTable();
    p.m_db.Close();
    return r;
}

// Steps a statement reading each column's text; the rows read.
int Step(sqlite3* db, const char* sql, const char* value, size_t& chars) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return -1;
    if (value) sqlite3_bind_text(st, 1, value, -1, SQLITE_STATIC);
    int rows = 0;
    const int cols = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c)
            if (const unsigned char* t = sqlite3_column_text(st, c)) chars += std::char_traits<char>::length(
                                                                         reinterpret_cast<const char*>(t));
        ++rows;
    }
    sqlite3_finalize(st);
    return rows;
}

Read Plain(const std::string& path) {
    Read r;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return r;
    r.artists = Step(db, kPlainArtists, nullptr, r.chars) + Step(db, kPlainGenreArtists, kFilter, r.chars);
    r.albums = Step(db, kPlainAlbums, nullptr, r.chars) + Step(db, kPlainGenreAlbums, kFilter, r.chars);
    sqlite3_close(db);
    return r;
}

void ListsAgainstPlainQueries(benchmark::State& state) {
    const Fixture& fx = fixture();
    if (!fx.error.empty()) {
        state.SkipWithError(fx.error.c_str());
        return;
    }
    CMusicDataProvider provider;
    using Clock = std::chrono::steady_clock;
    double plain = 0, lists = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const Read q = Plain(fx.db);
        const auto t1 = Clock::now();
        const Read l = Provider(provider, fx.db);
        const auto t2 = Clock::now();
        if (q.artists != l.artists || q.albums != l.albums || l.artists <= kArtists ||
            l.albums <= kArtists * kAlbumsPerArtist)
            state.SkipWithError("the lists and the queries read different rows");
        plain += ndx::bench::Seconds(t1 - t0);
        lists += ndx::bench::Seconds(t2 - t1);
        state.counters["rows"] = l.artists + l.albums;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["sqlite_ms"] = plain / n * 1000;
    state.counters["lists_ms"] = lists / n * 1000;
    state.counters["lists_to_sqlite"] = plain > 0 ? lists / plain : 0;  // goal: at most 2
}

BENCHMARK(ListsAgainstPlainQueries)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
