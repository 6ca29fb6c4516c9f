// The music database: windows of artist and album records read from the catalogue's
// database on demand, an album's files, the saving of artists, albums and files, tags read
// and written through DiscMeta, and the edits of artist names and track details.
//
// Every value (filter values, titles, paths, ids) is bound to a "?" parameter; no text from
// a tag or the user ever becomes part of a statement.
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>

#include "app/mainframe.h"
#include "app/musicview.h"
#include "app/viewsetup.h"
#include "discmeta/discmeta.h"
#include "media/musicprovider.h"
#include "plat/base/shortcut.h"
#include "plat/base/text.h"

namespace {

// Both windows load up to this many rows at a time; a row outside the loaded ones makes
// GetArtistAt or GetAlbumAt load a new window that starts at it.
constexpr int kWindowRows = 5;

// LoadArtistWindow reads the columns by position, 0 for id up to 6 for ArtistFileMode, so their
// order here and in the joined queries must stay the same.
const char* const kArtistsAll =
    "select id,ArtistDataPath, ArtistDataDir, ArtistData,ArtistTitle,ArtistImage,ArtistFileMode from music_artists "
    "order by ArtistTitle";
// An artist with three albums of one genre would come out of the join three times; DISTINCT folds
// them into one row. The extra ArtistId column equals the artist's id and so splits no rows. The
// text ends in AND, so each use must add a condition right after it.
#define NDX_ARTIST_JOIN                                                                                           \
    "select DISTINCT music_artists.id,music_artists.ArtistDataPath, music_artists.ArtistDataDir, "               \
    "music_artists.ArtistData,music_artists.ArtistTitle,music_artists.ArtistImage,music_artists.ArtistFileMode," \
    "music_albums.ArtistId from music_artists,music_albums where music_artists.id=music_albums.ArtistId AND "
const char* const kArtistsByGenre = NDX_ARTIST_JOIN "music_albums.AlbumGenre=? order by music_artists.ArtistTitle ";
const char* const kArtistsByYear = NDX_ARTIST_JOIN "music_albums.AlbumYear=? order by music_artists.ArtistTitle";
// The join counts here too: an artist without a row in music_albums is not listed, although
// kArtistsAll shows it.
const char* const kArtistsByArtist = NDX_ARTIST_JOIN "music_artists.ArtistTitle=? order by music_artists.ArtistTitle";
#undef NDX_ARTIST_JOIN

// No condition and no order yet: LoadAlbumWindow appends them. It reads by position, 0 for id to
// 10 for AlbumFileMode, from this query and the next alike, so their columns must stay in step.
const char* const kAlbumsAll =
    "select id,ArtistId,AlbumDataPath, AlbumDataDir, AlbumData, AlbumTitle, AlbumImage,AlbumArtist,AlbumGenre,"
    "AlbumYear, AlbumFileMode from music_albums";
// The where clause is already open here, so a filter is added with AND; after kAlbumsAll it is
// added with where.
const char* const kAlbumsOfArtist =
    "select id,ArtistId,AlbumDataPath, AlbumDataDir, AlbumData, AlbumTitle, AlbumImage,AlbumArtist,AlbumGenre,"
    "AlbumYear, AlbumFileMode from music_albums where ArtistId=?";
// LoadAlbumFiles reads these columns by position, so a new one belongs at the end.
const char* const kAlbumFiles =
    "select id,FileFile,FileTitle,FileSize,FileTime,FileData,FileImage,FileArtist,FileAlbum,FileGenre,FileYear,"
    "FileDuration from music_files where AlbumId=?";

// The filter kinds of the artist and album lists.
constexpr std::string_view kFltGenre = "_music_flt_genre_";
constexpr std::string_view kFltYear = "_music_flt_year_";
// Compared with ArtistTitle in the artist list but with AlbumArtist in the album list.
constexpr std::string_view kFltArtist = "_music_flt_artist_";

// Rows of a kept table; a table never loaded (or freed) has none.
int TableRows(const CppSQLite3Table& t) {
    // NumRows throws for a table that holds no result. Taking that as 0 rows is what makes the
    // window loaders run their query.
    try {
        return t.NumRows();
    } catch (const CppSQLite3Exception&) {
        return 0;
    }
}

// A column read as a 64-bit number (NULL and text give 0).
int64_t Int64(const CppSQLite3Table& t, int col) {
    const char* v = t.FieldValue(col);
    int64_t n = 0;
    // from_chars stops at the first character that is not part of the number, so "12abc" gives 12;
    // a number too large for 64 bits leaves n at 0.
    if (v) std::from_chars(v, v + std::strlen(v), n);
    return n;
}

std::string Text(const CppSQLite3Table& t, int col) { return t.GetText(col, ""); }

// The file a path names: a shortcut (a symbolic link, or a ".lnk" file naming a target) gives
// its target. Paths keep their case.
std::string ShortcutTarget(const std::string& path) {
    // The size test leaves out a name that is nothing but ".lnk". A shortcut that cannot be
    // resolved falls through to its own path.
    if (path.size() > 4 && plat::iendsWith(path, ".lnk")) {
        std::string target;
        if (plat::resolveShortcut(path, &target)) return target;
    }
    return path;
}

// The buffers DiscMeta copies whole tags into.
using TagBuffers = std::array<std::array<char, 8192>, 5>;
// strnlen stops at the end of the array, so a buffer filled without a closing zero gives 8192
// characters and no read past it.
std::string BufferText(const std::array<char, 8192>& b) { return std::string(b.data(), strnlen(b.data(), b.size())); }

}  // namespace

// One flag serves artists and albums, and it is set before the frame is looked up: the single
// message is used up even when there is no frame to take it.
void CMusicDataProvider::LogRowOutside(const char* list, int row) {
    if (m_bRowOutsideLogged) return;
    m_bRowOutsideLogged = true;
    if (CMainFrame* f = MusicFrame())
        f->LogMessage(plat::strprintf("Music library: no %s at row %d", list, row));
}

// --- windows of artists and albums --------------------------------------------------------

int CMusicDataProvider::LoadArtistWindow(int first) {
    // The list owns its records except the disc's, which must survive the change of window. A
    // pointer got from GetArtistAt is therefore dead once another window loads, unless it is the
    // disc artist.
    for (CMusicArtistData* a : m_aArtists)
        if (a != m_pDiscArtist) delete a;
    m_aArtists.clear();
    try {
        // The whole result is kept and only its records are windowed. A table with rows is not
        // queried again, so a changed filter shows only after FreeTable has been called on it.
        if (TableRows(m_tblArtists) == 0) {
            if (m_sFilterValue.empty()) {
                m_tblArtists = m_db.GetTable(kArtistsAll, {});
            } else {
                const char* sql = m_sFilterKind == kFltGenre    ? kArtistsByGenre
                                  : m_sFilterKind == kFltYear   ? kArtistsByYear
                                  : m_sFilterKind == kFltArtist ? kArtistsByArtist
                                                                : nullptr;
                // Another kind of filter lists nothing.
                m_tblArtists = sql ? m_db.GetTable(sql, {m_sFilterValue}) : m_db.GetTable("");
            }
        }
        const int rows = m_tblArtists.NumRows();
        m_nArtistFirst = std::max(first, 0);
        // The end never falls below the start. With 10 rows, first 8 gives the window 8 to 10, and
        // first 12 gives 12 to 12, which is empty.
        m_nArtistEnd = std::max(m_nArtistFirst, std::min(m_nArtistFirst + kWindowRows, rows));
        for (int r = m_nArtistFirst; r < m_nArtistEnd; ++r) {
            m_tblArtists.SetRow(r);
            auto* a = new CMusicArtistData;
            a->m_nId = Int64(m_tblArtists, 0);
            a->m_sDataPath = Text(m_tblArtists, 1);
            a->m_sDataDir = Text(m_tblArtists, 2);
            a->m_sData = Text(m_tblArtists, 3);
            a->m_sTitle = Text(m_tblArtists, 4);
            a->m_sImage = Text(m_tblArtists, 5);
            a->m_bFileMode = m_tblArtists.GetInt(6) != 0;
            m_aArtists.push_back(a);
            // An index of -1 means the disc artist has no place yet; the first loaded row whose
            // title sorts after its own sets it. A disc titled "Beta" among "Alpha" and "Gamma"
            // gets index 1. Later windows leave a set index alone.
            if (m_pDiscArtist && m_pDiscArtist->m_nFoundIndex == -1 && m_pDiscArtist->m_sTitle < a->m_sTitle)
                m_pDiscArtist->m_nFoundIndex = r;
        }
        // The disc artist takes the row right after the table's last one. Asking for row 10 of 10
        // gives the empty window 10 to 10, whose end equals rows, so the record lands at index 0.
        // The returned count leaves this extra row out.
        if (m_pDiscArtist && m_nArtistEnd == rows) m_aArtists.push_back(m_pDiscArtist);
        return rows;
    } catch (const CppSQLite3Exception&) {
        return 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Works as LoadArtistWindow does, with artistId 0 standing for the albums of all artists. artistId
// and the filter matter only when the table is queried: while m_tblAlbums has rows, another
// artistId still pages through the old result.
int CMusicDataProvider::LoadAlbumWindow(int64_t artistId, int first) {
    for (CMusicAlbumData* a : m_aAlbums)
        if (a != m_pDiscAlbum) delete a;
    m_aAlbums.clear();
    try {
        if (TableRows(m_tblAlbums) == 0) {
            std::string clause;
            if (!m_sFilterValue.empty()) {
                if (m_sFilterKind == kFltGenre) clause = "AlbumGenre=?";
                else if (m_sFilterKind == kFltYear) clause = "AlbumYear=?";
                else if (m_sFilterKind == kFltArtist) clause = "AlbumArtist=?";
            }
            // The arguments must follow the order of the "?" marks. For artist 7 and the genre
            // "Jazz" the text becomes "where ArtistId=? AND AlbumGenre=?" and the list 7, "Jazz";
            // for all albums it is "where AlbumGenre=?" with "Jazz" alone.
            CppSQLite3Args args;
            std::string sql;
            if (artistId == 0) {
                sql = kAlbumsAll;
                if (!clause.empty()) sql += " where " + clause;
                // The choice of order applies to the list of all albums; one artist's albums are
                // sorted by title.
                sql += m_bSortByArtist ? " order by AlbumArtist" : " order by AlbumTitle";
            } else {
                sql = kAlbumsOfArtist;
                args.emplace_back(static_cast<long long>(artistId));
                if (!clause.empty()) sql += " AND " + clause;
                sql += " order by AlbumTitle";
            }
            if (!clause.empty()) args.emplace_back(m_sFilterValue);
            m_tblAlbums = m_db.GetTable(sql.c_str(), args);
        }
        const int rows = m_tblAlbums.NumRows();
        m_nAlbumFirst = std::max(first, 0);
        m_nAlbumEnd = std::max(m_nAlbumFirst, std::min(m_nAlbumFirst + kWindowRows, rows));
        // Where the disc album shows: only among its own artist's albums or all albums.
        const bool placeDisc = m_pDiscAlbum && m_pDiscArtist &&
                               (artistId == 0 || artistId == m_pDiscArtist->m_nId);
        // The disc album has to be compared by the same column the query sorted on, or the first
        // greater row would not mark its place.
        const bool byArtist = artistId == 0 && m_bSortByArtist;
        for (int r = m_nAlbumFirst; r < m_nAlbumEnd; ++r) {
            m_tblAlbums.SetRow(r);
            auto* a = new CMusicAlbumData;
            a->m_nId = Int64(m_tblAlbums, 0);
            a->m_nArtistId = Int64(m_tblAlbums, 1);
            a->m_sDataPath = Text(m_tblAlbums, 2);
            a->m_sDataDir = Text(m_tblAlbums, 3);
            a->m_sData = Text(m_tblAlbums, 4);
            a->m_sTitle = Text(m_tblAlbums, 5);
            a->m_sImage = Text(m_tblAlbums, 6);
            a->m_sArtist = Text(m_tblAlbums, 7);
            a->m_sGenre = Text(m_tblAlbums, 8);
            a->m_sYear = Text(m_tblAlbums, 9);
            a->m_bFileMode = m_tblAlbums.GetInt(10) != 0;
            m_aAlbums.push_back(a);
            // As with the artists, the first greater row wins and a place once set is kept.
            if (placeDisc && m_pDiscAlbum->m_nFoundIndex == -1 &&
                (byArtist ? m_pDiscAlbum->m_sArtist < a->m_sArtist : m_pDiscAlbum->m_sTitle < a->m_sTitle))
                m_pDiscAlbum->m_nFoundIndex = r;
        }
        // Like the disc artist, the disc album sits one row past the table's end; SelectAlbumRow
        // counts on that position.
        if (m_pDiscAlbum && m_nAlbumEnd == rows) m_aAlbums.push_back(m_pDiscAlbum);
        return rows;
    } catch (const CppSQLite3Exception&) {
        return 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// Gives the record of a list row, loading a window that starts at the row when it is not in the
// current one. The list keeps ownership, and the pointer holds until the next load.
CMusicArtistData* CMusicDataProvider::GetArtistAt(int row) {
    if (row < 0) {
        LogRowOutside("artist", row);
        return nullptr;
    }
    if (row < m_nArtistFirst || row >= m_nArtistEnd) LoadArtistWindow(row);
    const int index = row - m_nArtistFirst;
    // The check goes by the size of the list and not by m_nArtistEnd: it lets the disc's extra row
    // through, and after a failed load the list is empty, so the result is null.
    if (index >= 0 && index < static_cast<int>(m_aArtists.size())) return m_aArtists[static_cast<size_t>(index)];
    LogRowOutside("artist", row);
    return nullptr;
}

// Same scheme as GetArtistAt; the window is loaded for m_nArtistId, so that member must match the
// artist whose albums are on show.
CMusicAlbumData* CMusicDataProvider::GetAlbumAt(int row) {
    if (row < 0) {
        LogRowOutside("album", row);
        return nullptr;
    }
    if (row < m_nAlbumFirst || row >= m_nAlbumEnd) LoadAlbumWindow(m_nArtistId, row);
    const int index = row - m_nAlbumFirst;
    // Here too the size of the list decides, which covers both the disc album's extra row and a
    // load that failed.
    if (index >= 0 && index < static_cast<int>(m_aAlbums.size())) return m_aAlbums[static_cast<size_t>(index)];
    LogRowOutside("album", row);
    return nullptr;
}

// Moves the album list to the album whose id is m_nAlbumId. It walks the ids in the kept table and
// so creates no records and leaves the loaded window as it is.
void CMusicDataProvider::SelectAlbumRow() {
    CMainFrame* f = MusicFrame();
    if (!f || !f->m_pViewList2 || !f->m_pViewList2->exists()) return;
    const int tableRows = TableRows(m_tblAlbums);
    // With 10 table rows and a disc album, rows 0 to 9 come from the table and row 10 is the disc,
    // the same place LoadAlbumWindow gives it.
    const int count = tableRows + (m_pDiscAlbum ? 1 : 0);
    int found = 0;
    try {
        for (int r = 0; r < count; ++r) {
            int64_t id;
            if (r < tableRows) {
                m_tblAlbums.SetRow(r);
                id = Int64(m_tblAlbums, 0);
            } else {
                id = m_pDiscAlbum->m_nId;
            }
            if (id == m_nAlbumId) {
                found = r;
                break;
            }
        }
    } catch (const CppSQLite3Exception&) {
        found = 0;
    } catch (const std::exception&) {
        found = 0;
    }
    CViewListWnd& w = *f->m_pViewList2;
    // The album becomes both the current row and the top one, hence cursor row 0. An album that
    // was not found, or a failed read, selects row 0.
    w.m_nCurIndex = found;
    w.m_nTopRow = found;
    w.m_nCursorRow = 0;
    w.invalidate();
}

// --- an album's files ---------------------------------------------------------------------

void CMusicDataProvider::LoadAlbumFiles(int64_t albumId) {
    m_aFiles.clear();
    // The disc album brings its own track list, so it is copied and the database is not asked.
    if (m_pDiscAlbum && m_pDiscAlbum->m_nId == albumId) {
        m_aFiles = m_pDiscAlbum->m_aFiles;
        return;
    }
    try {
        for (CppSQLite3Query q = m_db.Query(kAlbumFiles, {static_cast<long long>(albumId)}); !q.AtEnd();
             q.NextRow()) {
            CMusicFileRec rec;
            rec.m_nId = q.GetInt64(0);
            rec.m_sFile = q.GetText(1);
            rec.m_sTitle = q.GetText(2);
            rec.m_nSize = q.GetInt(3);
            rec.m_tTime = q.GetInt64(4);
            rec.m_sData = q.GetText(5);
            rec.m_sImage = q.GetText(6);
            rec.m_sArtist = q.GetText(7);
            rec.m_sAlbum = q.GetText(8);
            rec.m_sGenre = q.GetText(9);
            rec.m_sYear = q.GetText(10);
            rec.m_sDuration = q.GetText(11);
            // A row without a stored duration gets one from the file itself. It goes into the
            // record only; nothing is written back here, so the next load reads the file again
            // unless the record has been saved.
            if (rec.m_sDuration.empty()) FillDuration(rec);
            m_aFiles.push_back(std::move(rec));
        }
    } catch (const CppSQLite3Exception&) {
        // The files read so far stand.
    } catch (const std::exception&) {
    }
}

// Asks DiscMeta for the playing time. A missing library or function, or a time of 0 seconds,
// leaves m_sDuration unchanged.
void CMusicDataProvider::FillDuration(CMusicFileRec& rec) {
    try {
        if (!LoadDiscMeta()) return;
        const auto duration = m_hDiscMeta.function<GetFileDurationFn>("GetFileDuration");
        if (!duration) return;
        const std::string path = ShortcutTarget(rec.m_sFile);
        const int seconds = duration(path.c_str());
        // Minutes are padded to two places and are not split into hours: 245 seconds give " 4:05"
        // and 3725 give "62:05".
        if (seconds != 0) rec.m_sDuration = plat::strprintf("%2d:%02d", seconds / 60, seconds % 60);
    } catch (const std::exception&) {
        // The duration stays as it was.
    }
}

// --- saving -------------------------------------------------------------------------------

namespace {

// A new row's id; 0 when the insert failed or added nothing. The connection's last inserted
// id would then be an earlier row's, which the caller would take for its own and later
// write over.
int64_t InsertId(CppSQLite3DB& db, const char* sql, const CppSQLite3Args& args) {
    try {
        return db.InsertRow(sql, args).value_or(0);
    } catch (const CppSQLite3Exception&) {
        return 0;
    }
}

// A row saved: inserted when id is 0 (the new row's id is returned), else updated with the
// values and then the id bound last.
int64_t SaveRow(CppSQLite3DB& db, int64_t id, const char* insert, const char* update, CppSQLite3Args values) {
    // A failed insert gives 0, so the record still counts as new and its next save tries the
    // insert again. A failed update throws instead, and the caller's record keeps the id it had.
    if (id == 0) return InsertId(db, insert, values);
    // The id goes last because "WHERE id=?" is the last mark in the update texts. values is the
    // function's own copy, so the caller's list does not grow.
    values.emplace_back(static_cast<long long>(id));
    db.Execute(update, values);
    return id;
}

// A genre (1) or year (2) text recorded once; an empty text is not recorded.
void RecordTag(CppSQLite3DB& db, int type, const std::string& text) {
    if (text.empty()) return;
    // The lookup on type and text together keeps a text from being listed twice under one type,
    // while a genre and a year may share the same text.
    CppSQLite3Query q = db.Query("select * from music_tags where TagType=? AND TagText=?", {type, text});
    if (!q.AtEnd()) return;
    // The lookup is closed before the insert, so no read is left open on the table being written.
    q.Finalize();
    InsertId(db, "insert into music_tags (TagType, TagText) values(?, ?);", {type, text});
}

}  // namespace

// The title identifies an artist: an existing row of that title lends its id and is updated. With
// no such row, a record that has an id updates its own row, title included, and one with id 0 is
// inserted.
int CMusicDataProvider::SaveArtist(CMusicArtistData& artist) {
    try {
        CppSQLite3Query q = m_db.Query("select id from music_artists where ArtistTitle=?", {artist.m_sTitle});
        if (!q.AtEnd()) {
            artist.m_nId = q.GetInt64(0);
            q.Finalize();
            for (CMusicAlbumData* album : artist.m_aAlbums)
                if (album) SaveAlbum(artist, *album);
        }
        q.Finalize();
        artist.m_nId = SaveRow(m_db, artist.m_nId,
                               "insert into music_artists (ArtistDataPath, ArtistDataDir, ArtistData, ArtistTitle, "
                               "ArtistImage, ArtistFileMode) values(?, ?, ?, ?, ?, ?);",
                               "update music_artists SET ArtistDataPath=?, ArtistDataDir=?, ArtistData=?, "
                               "ArtistTitle=?, ArtistImage=?, ArtistFileMode=? WHERE id=?;",
                               {artist.m_sDataPath, artist.m_sDataDir, artist.m_sData, artist.m_sTitle,
                                artist.m_sImage, artist.m_bFileMode ? 1 : 0});
    } catch (const CppSQLite3Exception&) {
        // The id reached so far stands.
    } catch (const std::exception&) {
    }
    // The return value holds just the low 32 bits of the id; m_nId keeps it whole. 0 tells the
    // caller that a new artist was not stored.
    return static_cast<int>(static_cast<uint32_t>(artist.m_nId));
}

// An album is known by its artist's id and its title, so equal titles of two artists stay two
// rows. artist.m_nId has to be set before the call, as it is both searched for and stored.
int CMusicDataProvider::SaveAlbum(CMusicArtistData& artist, CMusicAlbumData& album) {
    try {
        CppSQLite3Query q = m_db.Query("select id,AlbumImage from music_albums where ArtistId=? AND AlbumTitle=?",
                                       {static_cast<long long>(artist.m_nId), album.m_sTitle});
        // A found row overrides the id the record came with, so SaveRow updates that row rather
        // than adding a second one.
        if (!q.AtEnd()) album.m_nId = q.GetInt64(0);
        q.Finalize();
        album.m_nId = SaveRow(m_db, album.m_nId,
                              "insert into music_albums (ArtistId, AlbumDataPath, AlbumDataDir, AlbumData, "
                              "AlbumTitle, AlbumImage, AlbumArtist, AlbumGenre, AlbumYear, AlbumFileMode) "
                              "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                              "update music_albums SET ArtistId=?, AlbumDataPath=?, AlbumDataDir=?, AlbumData=?, "
                              "AlbumTitle=?, AlbumImage=?, AlbumArtist=?, AlbumGenre=?, AlbumYear=?, "
                              "AlbumFileMode=? WHERE id=?;",
                              {static_cast<long long>(artist.m_nId), album.m_sDataPath, album.m_sDataDir,
                               album.m_sData, album.m_sTitle, album.m_sImage, album.m_sArtist, album.m_sGenre,
                               album.m_sYear, album.m_bFileMode ? 1 : 0});
    } catch (const CppSQLite3Exception&) {
        // The id reached so far stands.
    } catch (const std::exception&) {
    }
    return static_cast<int>(static_cast<uint32_t>(album.m_nId));
}

// Needs album.m_nId to be set, since each file row is searched for and stored under it. Besides
// the row itself, it records the file's genre and year in music_tags.
int CMusicDataProvider::SaveFile(CMusicAlbumData& album, CMusicFileRec& file) {
    try {
        // A file is its album's row of the same path (untitled tracks are several files).
        CppSQLite3Query q = m_db.Query("select id from music_files where AlbumId=? AND FileFile=?",
                                       {static_cast<long long>(album.m_nId), file.m_sFile});
        if (!q.AtEnd()) file.m_nId = q.GetInt64(0);
        q.Finalize();
        if (file.m_nId == 0) {
            // The insert names FileAlbum before FileArtist and the update the other way round, so
            // each list of values follows its own statement and cannot be swapped for the other.
            file.m_nId = InsertId(m_db,
                                  "insert into music_files (AlbumId, FileFile, FileTitle, FileSize, FileTime, "
                                  "FileData, FileImage, FileAlbum, FileArtist, FileGenre, FileYear, FileDuration) "
                                  "values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                                  {static_cast<long long>(album.m_nId), file.m_sFile, file.m_sTitle, file.m_nSize,
                                   static_cast<long long>(file.m_tTime), file.m_sData, file.m_sImage, file.m_sAlbum,
                                   file.m_sArtist, file.m_sGenre, file.m_sYear, file.m_sDuration});
            RecordTag(m_db, 2, file.m_sYear);
            RecordTag(m_db, 1, file.m_sGenre);
        } else {
            // A failure here throws, which also skips the two RecordTag calls below; a failed
            // insert above only gives id 0, and its tags are still recorded.
            m_db.Execute("update music_files SET AlbumId=?, FileFile=?, FileTitle=?, FileSize=?, FileTime=?, "
                         "FileData=?, FileImage=?, FileArtist=?, FileAlbum=?, FileGenre=?, FileYear=?, "
                         "FileDuration=? WHERE id=?;",
                         {static_cast<long long>(album.m_nId), file.m_sFile, file.m_sTitle, file.m_nSize,
                          static_cast<long long>(file.m_tTime), file.m_sData, file.m_sImage, file.m_sArtist,
                          file.m_sAlbum, file.m_sGenre, file.m_sYear, file.m_sDuration,
                          static_cast<long long>(file.m_nId)});
            RecordTag(m_db, 1, file.m_sGenre);
            RecordTag(m_db, 2, file.m_sYear);
        }
    } catch (const CppSQLite3Exception&) {
        // The id reached so far stands.
    } catch (const std::exception&) {
    }
    return static_cast<int>(static_cast<uint32_t>(file.m_nId));
}

// --- tags ---------------------------------------------------------------------------------

void CMusicDataProvider::ReadTags(const std::string& path, std::string& artist, std::string& album,
                                  std::string& genre, std::string& title, std::string& year) {
    try {
        if (!LoadDiscMeta()) return;
        const auto get = m_hDiscMeta.function<GetFileDetailsFn>("GetFileDetails");
        if (!get) return;
        const std::string file = ShortcutTarget(path);
        TagBuffers b{};
        get(file.c_str(), b[0].data(), b[1].data(), b[2].data(), b[3].data(), b[4].data());
        // The order must match the buffers handed to GetFileDetails: artist, album, genre, title,
        // year.
        std::string* out[] = {&artist, &album, &genre, &title, &year};
        // An empty tag leaves the caller's string alone, so whatever the caller put there
        // beforehand acts as the default.
        for (size_t i = 0; i < b.size(); ++i)
            if (b[i][0] != 0) *out[i] = BufferText(b[i]);
    } catch (const std::exception&) {
        // The tags read so far stand.
    }
}

// A null pointer means the tag is not to be touched. The present tags are read first, so that a
// value equal to the one in the file causes no write.
void CMusicDataProvider::WriteTags(const std::string& path, const std::string* artist, const std::string* album,
                                   const std::string* genre, const std::string* title, const std::string* year) {
    try {
        if (!LoadDiscMeta()) return;
        const auto get = m_hDiscMeta.function<GetFileDetailsFn>("GetFileDetails");
        const auto set = m_hDiscMeta.function<SetFileDetailsFn>("SetFileDetails");
        if (!get || !set) return;
        const std::string file = ShortcutTarget(path);
        TagBuffers b{};
        get(file.c_str(), b[0].data(), b[1].data(), b[2].data(), b[3].data(), b[4].data());
        // Buffers in the library's order: artist, album, genre, title, year; written in the
        // order artist, album, title, genre, year.
        enum { kArtist, kAlbum, kGenre, kTitle, kYear };
        const std::pair<int, const std::string*> given[] = {
            {kArtist, artist}, {kAlbum, album}, {kTitle, title}, {kGenre, genre}, {kYear, year}};
        // Each changed tag gets a call of its own: for a new title v holds four nulls and the
        // title in slot 3. A call that throws ends the loop, and the tags set before it stay.
        for (const auto& [slot, value] : given) {
            if (!value || *value == BufferText(b[static_cast<size_t>(slot)])) continue;
            const char* v[5] = {};
            v[slot] = value->c_str();
            set(file.c_str(), v[kArtist], v[kAlbum], v[kGenre], v[kTitle], v[kYear]);
        }
    } catch (const std::exception&) {
        // The tags written so far stand.
    }
}

// --- edits --------------------------------------------------------------------------------

void CMusicDataProvider::RenameArtist(const std::string& newName) {
    try {
        // The name is trimmed first, so a text of blanks alone changes nothing.
        const std::string name = plat::trim(newName, " ");
        if (name.empty()) return;
        CMainFrame* f = MusicFrame();
        if (!f || !f->m_pViewList) return;
        // The list's current index is read as an artist row, so the list has to be showing the
        // artists when this is called.
        CMusicArtistData* artist = GetArtistAt(f->m_pViewList->m_nCurIndex);
        if (!artist) return;
        // The record on show changes at once. Its id is copied next, and the statements below use
        // the copy.
        artist->m_sTitle = name;
        const auto id = static_cast<long long>(artist->m_nId);
        m_db.Execute("update music_albums SET AlbumArtist=? where ArtistId=?", {name, id});
        // The name is stored in three tables and in the files' own tags. The album ids are
        // gathered first, so that query is finished before the updates of music_files start.
        std::vector<int64_t> albums;
        for (auto q = m_db.Query("select id from music_albums where ArtistId=?", {id}); !q.AtEnd(); q.NextRow())
            albums.push_back(q.GetInt64(0));
        for (int64_t album : albums) {
            m_db.Execute("update music_files SET FileArtist=? where AlbumId=?", {name, static_cast<long long>(album)});
            std::vector<std::string> files;
            for (auto q = m_db.Query("select id,FileFile from music_files where AlbumId=?",
                                     {static_cast<long long>(album)});
                 !q.AtEnd(); q.NextRow())
                files.emplace_back(q.GetText(1));
            // Only the artist tag is passed; the nulls keep the other four. WriteTags handles its
            // own standard exceptions, so one unreadable file does not stop the rest.
            for (const std::string& file : files) WriteTags(file, &name, nullptr, nullptr, nullptr, nullptr);
        }
        m_db.Execute("update music_artists SET ArtistTitle=? where id=?", {name, id});
        // The kept tables hold the old name: the next window reads the rows again.
        m_tblArtists.FreeTable();
        // An empty table is what makes the loaders query again, but only on the next load: records
        // of the present window stay as they are until then.
        m_tblAlbums.FreeTable();
        f->m_pViewList->invalidate();
    } catch (const CppSQLite3Exception&) {
        // A failed statement ends the rename where it was.
    } catch (const std::exception&) {
    }
}

// Shared by the three setters below. It changes the record on show, the tag in the file and the
// row in music_files, in that order. update must take the new value as its first mark and the id
// as its second, and must name the column that belongs to field.
void CMusicDataProvider::EditTrack(const std::string& text, std::string CMusicFileRec::*field, const char* update) {
    try {
        const std::string value = plat::trim(text, " ");
        if (value.empty()) return;
        CMainFrame* f = MusicFrame();
        // -1 stands for no frame or no list; atCursor then finds no file and the edit ends without
        // a change.
        const int cursor = f && f->m_pViewList ? f->m_pViewList->m_nCurIndex : -1;
        // The file at the list's cursor: the selected files' list shows the device's selection.
        auto atCursor = [&]() -> CMusicFileRec* {
            if (m_nListMode == kSelFiles) return m_pDevice && cursor >= 0 ? m_pDevice->GetFileAt(cursor) : nullptr;
            return cursor >= 0 && static_cast<size_t>(cursor) < m_aFiles.size() ? &m_aFiles[static_cast<size_t>(cursor)]
                                                                               : nullptr;
        };
        // The file edited: in the details the record on show, else the list's file at the cursor.
        std::string path;
        int64_t id = 0;
        // The record on show is looked for in a fixed order: the one of the playing view if it
        // names a file, then the device's selection, then the album's files, both at
        // m_nDetailIndex.
        if (m_nListMode == kDetails) {
            const CMusicFileRec* shown = nullptr;
            if (CMusicView* view = NowPlaying(); view && !view->m_rFile.m_sFile.empty()) shown = &view->m_rFile;
            else if (m_bDetailFromSelection) shown = m_pDevice ? m_pDevice->GetFileAt(m_nDetailIndex) : nullptr;
            else if (m_nDetailIndex >= 0 && static_cast<size_t>(m_nDetailIndex) < m_aFiles.size())
                shown = &m_aFiles[static_cast<size_t>(m_nDetailIndex)];
            if (!shown) return;
            // shown points at a record that belongs to someone else, so the edit is made in a
            // copy.
            auto copy = std::make_unique<CMusicFileRec>(*shown);
            (*copy).*field = value;
            path = copy->m_sFile;
            // path and id are taken now because copy is empty after release. Records without a row
            // share id 0, so matching those by id would change all of them; they are matched by
            // path instead.
            id = copy->m_nId;
            // The album's own entry of that file shows the edit too.
            for (CMusicFileRec& r : m_aFiles)
                if (id != 0 ? r.m_nId == id : r.m_sFile == path) r.*field = value;
            // release gives the record up to the frame. Without a frame it stays with copy and is
            // deleted at the end of the block.
            if (f) f->SetSelectedRecord(copy.release());
        } else {
            CMusicFileRec* rec = atCursor();
            if (!rec) return;
            // Outside the details the list's own record is changed in place, with no copy.
            rec->*field = value;
            path = rec->m_sFile;
            id = rec->m_nId;
        }
        // The member pointer picks the tag to write: of the five, just genre, title or year can be
        // set here, and the others go as null and stay untouched.
        WriteTags(path, nullptr, nullptr, field == &CMusicFileRec::m_sGenre ? &value : nullptr,
                  field == &CMusicFileRec::m_sTitle ? &value : nullptr, field == &CMusicFileRec::m_sYear ? &value : nullptr);
        // A file the library does not hold (id 0) has no row to update.
        if (id != 0) m_db.Execute(update, {value, static_cast<long long>(id)});
        // In the details the new record has gone to the frame, so only the list modes need their
        // list drawn again.
        if (m_nListMode != kDetails && f && f->m_pViewList) f->m_pViewList->invalidate();
    } catch (const CppSQLite3Exception&) {
        // A failed statement ends the edit.
    } catch (const std::exception&) {
    }
}

// The member and the column in the statement must belong together, since EditTrack cannot check
// one against the other.
void CMusicDataProvider::SetTrackTitle(const std::string& text) {
    EditTrack(text, &CMusicFileRec::m_sTitle, "update music_files SET FileTitle=? where id=?");
}

// The year is kept as text and not checked to be a number. The lists' year filter reads AlbumYear,
// which this edit leaves alone.
void CMusicDataProvider::SetTrackYear(const std::string& text) {
    EditTrack(text, &CMusicFileRec::m_sYear, "update music_files SET FileYear=? where id=?");
}

// Only the file's genre changes; the genre filter of the lists compares AlbumGenre, so the album
// stays under its old genre.
void CMusicDataProvider::SetTrackGenre(const std::string& text) {
    EditTrack(text, &CMusicFileRec::m_sGenre, "update music_files SET FileGenre=? where id=?");
}
