/*
 * Serves a remote's requests against the frame's music provider and writes binary replies. The
 * listener first walks a payload to see that it is well formed; OnMessage then handles link and
 * input codes itself and hands media codes to ServeMediaRequest, which creates the provider and
 * the remote object on first need. Music requests are parsed a second time into a CMusicRequest
 * and run by a short-lived CMusicService, whose output is collected in a string before it goes
 * out. Artists and albums are addressed by row, so an index has meaning only against the tables
 * the provider has loaded at that moment, and a remote asks for the lists before it uses their
 * indexes.
 */
#include "app/remotectrl.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "app/frameosd.h"
#include "app/mainframe.h"
#include "app/musicview.h"
#include "app/viewsetup.h"
#include "media/mediaproviders.h"
#include "media/musicprovider.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/gfx/image.h"
#include "plat/registry/profile.h"
#include "plat/ui/messages.h"
#include "store/catalogs.h"

namespace {

// The input-event kinds a remote sends with NMS_INPUT_EVENT.
constexpr int32_t kInputRemoteButton = 255;
constexpr int32_t kInputKeyDown = 0x100;
constexpr int32_t kInputAppCommand = 0x319;

// Both ends belong to the range. A code inside it that no case handles still counts as a music
// request and is then ignored in CMusicService::Serve.
bool IsMusic(int32_t code) { return code >= NMS_MUSIC_FIRST && code <= NMS_MUSIC_LAST; }
bool IsMovie(int32_t code) { return code >= NMS_MOVIE_FIRST && code <= NMS_MOVIE_LAST; }

// Steps over n 32-bit integers without looking at them; two of them are 8 bytes.
void Ints(ndx::CArchiveReader& in, int n) { in.Skip(static_cast<uint64_t>(n) * 4); }

// The application commands the remote's sub-commands stand for.
constexpr int kAppVolumeDown = 9;
constexpr int kAppVolumeUp = 10;
constexpr int kAppMediaStop = 13;
constexpr int kAppFastForward = 49;
constexpr int kAppRewind = 50;

// Picture files a remote may ask for by name.
constexpr const char* kPictureTypes[] = {"jpg", "jpeg", "png", "gif", "bmp"};

// The path with every link and "." or ".." resolved; empty when it does not exist.
std::string RealPath(const std::string& path) {
    if (path.empty()) return {};
    char buf[PATH_MAX];
    // With a caller's buffer, realpath needs PATH_MAX bytes. Any failure, not only a path that
    // does not exist, comes back as the empty string, which the callers take as a refusal.
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// stat follows links, so a link to a regular file passes, while a folder or a name that cannot be
// read gives false.
bool IsRegular(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Lower-cased text after the last dot of the file name: "/m/Cover.JPG" gives "jpg". A dot that
// belongs to a folder does not count: in "/a.b/c" the dot is at 2 and the last slash at 4, so the
// result is empty.
std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return plat::toLower(path.substr(dot + 1));
}

}  // namespace

// ---- the entries of the library's records ------------------------------------------------

void CMusicArtistData::WriteTo(ndx::CArchiveWriter& ar, int32_t index) const {
    // The order is the wire layout: five strings, a one-byte flag, then the 32-bit row.
    // CMusicService::Artists writes the same layout straight from the table, so the two must
    // change together.
    ar.WriteString(m_sDataPath);
    ar.WriteString(m_sDataDir);
    ar.WriteString(m_sData);
    ar.WriteString(m_sTitle);
    ar.WriteString(m_sImage);
    ar << static_cast<uint8_t>(m_bFileMode ? 1 : 0) << index;
}

// Differs from the artist record in the artist's name before the flag and in carrying two rows
// after it, the artist's first and then the album's own.
void CMusicAlbumData::WriteTo(ndx::CArchiveWriter& ar, int32_t artistIndex, int32_t index) const {
    ar.WriteString(m_sDataPath);
    ar.WriteString(m_sDataDir);
    ar.WriteString(m_sData);
    ar.WriteString(m_sTitle);
    ar.WriteString(m_sImage);
    ar.WriteString(m_sArtist);
    ar << static_cast<uint8_t>(m_bFileMode ? 1 : 0) << artistIndex << index;
}

// ---- taking a request apart ------------------------------------------------------------------

CMusicRemoteCtrl::Parse CMusicRemoteCtrl::ParseRequest(int32_t code, ndx::CArchiveReader& in, CMusicRequest& req) {
    // Starts from a clean request so that fields a code does not carry keep their defaults. The
    // switch below must consume exactly the payload of each code, because bytes left over would be
    // read as the start of the next message.
    req = CMusicRequest{};
    req.code = code;
    // A text in either form, its length looked at before its bytes are waited for: false
    // (malformed) when it claims more than a request may carry.
    auto text = [&] {
        bool wide = false;
        uint64_t len = 0;
        if (!ndx::ReadStringPrefix(in, wide, len)) return false;
        // Returning true here does not mean the text is complete: the reader is no longer Ok, and
        // the last line of the function turns that into NeedMore.
        if (!in.Ok()) return true;  // the length has not arrived yet
        // The length of a wide text counts 2-byte units, so its limit is halved: were the limit
        // 1000 bytes, 500 units would pass and 501 would not. Dividing the limit rather than
        // doubling the length also keeps a huge claimed length from overflowing.
        if (len > kMaxMusicRequestText / (wide ? 2 : 1)) return false;
        // The length has passed the limit by now, so this allocation is bounded whatever the
        // remote claimed.
        std::string bytes(static_cast<size_t>(wide ? len * 2 : len), '\0');
        if (!in.ReadRaw(bytes.data(), bytes.size())) return true;
        if (!wide) {
            req.text = std::move(bytes);
        } else {
            std::u16string units(static_cast<size_t>(len), u'\0');
            // Units arrive low byte first: the bytes AC 20 become 0x20AC. The casts to unsigned
            // char keep a byte above 0x7F from being sign-extended into the high half.
            for (size_t i = 0; i < units.size(); ++i)
                units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                                 static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
            req.text = plat::utf16ToUtf8(units);
        }
        return true;
    };
    // Reads are not checked one by one; a short read leaves the reader not Ok, which is looked at
    // once at the end.
    auto ints = [&](int n) {
        if (n >= 1) in >> req.arg1;
        if (n >= 2) in >> req.arg2;
    };
    // Only a text can make a request malformed; integers can merely be late.
    bool wellFormed = true;
    switch (code) {
    case NMS_GET_ALBUMS: case NMS_GET_SELECTED: case NMS_SET_DEVICE: case NMS_GET_ARTIST_IMAGE:
    case NMS_SET_CATALOG:
        ints(1);
        break;
    case NMS_GET_ALBUM_FILES: case NMS_GET_ALBUM_IMAGE:
        ints(2);
        break;
    case NMS_SET_PLAYLIST: case NMS_GET_IMAGE:
        wellFormed = text();
        break;
    case NMS_MUSIC_COMMAND:
        in >> req.sub;
        // The sub-command decides what follows, so nothing more may be read until it has arrived.
        if (!in.Ok()) break;
        switch (req.sub) {
        // Two integers come before the path. AddFile uses the path alone, but they have to be read
        // to reach it.
        case NMS_MC_ADD_FILE:
            ints(2);
            wellFormed = text();
            break;
        case NMS_MC_REMOVE_FILE: case NMS_MC_PLAY_FILE:
            wellFormed = text();
            break;
        case NMS_MC_MOVE_UP: case NMS_MC_MOVE_DOWN: case NMS_MC_SET_VOLUME: case NMS_MC_SELECT_ARTIST:
        case NMS_MC_GO_ALBUMS: case NMS_MC_SET_SHUFFLE: case NMS_MC_SET_REPEAT:
            ints(1);
            break;
        // NMS_MC_SELECT_ALL acts on neither integer, yet both are part of its payload and are
        // consumed here.
        case NMS_MC_SELECT_ALBUM: case NMS_MC_GO_ALBUM_FILES: case NMS_MC_SELECT_ALL:
            ints(2);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    // Malformed is tested first: a text that claims too much is refused at once instead of being
    // waited for.
    if (!wellFormed) return Parse::Malformed;
    return in.Ok() ? Parse::Request : Parse::NeedMore;
}

// Parses only to move the reader past the payload and drops the result. A payload that is merely
// short also returns true; the reader's Ok state tells that apart from a complete one.
bool CMusicRemoteCtrl::ReadRequestPayload(int32_t code, ndx::CArchiveReader& in) {
    CMusicRequest req;
    return ParseRequest(code, in, req) != Parse::Malformed;
}

void CMusicRemoteCtrl::ProcessRequest(int32_t code, ndx::CArchiveReader& in, ndx::CArchiveWriter& out) {
    CMusicRequest req;
    // A request that is not whole (a cut window message) or not well formed does nothing.
    if (ParseRequest(code, in, req) != Parse::Request) return;
    Serve(req, out);
}

// ---- serving a request ------------------------------------------------------------------------

namespace {

// The service's steps over the frame's music provider.
class CMusicService {
public:
    // Keeps references only, so the frame, the provider and the writer must outlive it;
    // CMusicRemoteCtrl::Serve builds one for a single request.
    CMusicService(CMainFrame& frame, CMusicDataProvider& music, ndx::CArchiveWriter& out)
        : f_(frame), m_(music), out_(out) {}

    void Serve(const CMusicRequest& r);

private:
    // --- replies
    void Header(int32_t requestCode, int status = 0) {
        // A reply's code is the request's code plus kMusicReplyOffset. All sub-commands of
        // NMS_MUSIC_COMMAND share one code, so their replies put the sub-command into the status
        // byte to be told apart; a status of 0 leaves the header untouched.
        ndx::_CRemoteMsgHdr h(ndx::kMusicLinkTag, requestCode + kMusicReplyOffset);
        if (status) h.Bytes()[kMusicStatusByte] = static_cast<unsigned char>(status);
        h.Write(out_);
    }
    void Picture(const std::string& path);

    // --- the library's lists as the remote counts them: the artists of the artist table
    // (the disc artist last), the albums of the album list now loaded (the disc album alone
    // while the disc artist is current).
    static int Rows(const CppSQLite3Table& t) {
        // A table that cannot give its row count is treated as empty, so the index checks built on
        // this refuse every row.
        try {
            return t.NumRows();
        } catch (const CppSQLite3Exception&) {
            return 0;
        }
    }
    int ArtistCount() {
        // Counting can load: an empty artist table is filled from the open database first, so that
        // an artist index works even before the remote has asked for the list.
        if (Rows(m_.m_tblArtists) == 0 && m_.m_db.IsOpen()) m_.LoadArtistWindow(0);
        return Rows(m_.m_tblArtists) + (m_.m_pDiscArtist ? 1 : 0);
    }
    // Null for any index outside the list, negative ones included; the callers test for it.
    CMusicArtistData* ArtistAt(int i) { return i >= 0 && i < ArtistCount() ? m_.GetArtistAt(i) : nullptr; }
    int AlbumCount() { return m_.DiscArtistIsCurrent() ? 1 : Rows(m_.m_tblAlbums); }
    // While the disc artist is current only index 0 is valid, and it may still give null when
    // there is no disc album.
    CMusicAlbumData* AlbumAt(int i) {
        if (i < 0 || i >= AlbumCount()) return nullptr;
        return m_.DiscArtistIsCurrent() ? m_.m_pDiscAlbum : m_.GetAlbumAt(i);
    }
    // The artist's albums become the album list.
    void LoadAlbumsOf(int64_t artistId) {
        // The provider's current artist changes together with its album table. Later album indexes
        // are counted in this list until another one is loaded.
        m_.m_nArtistId = artistId;
        m_.m_tblAlbums.FreeTable();
        m_.LoadAlbumWindow(artistId, 0);
    }

    // --- the frame and the player
    void Command(const char* word) { m_.OnCommand(word, -1); }
    // The command number travels in the high word, as in the lParam of WM_APPCOMMAND: volume up,
    // 10, is sent as 0xA0000.
    void AppCommand(int n) { m_.OnAppCommand(plat::kNoWindow, static_cast<plat::LParam>(n) << 16, -1); }
    CMusicView* NowPlaying() { return m_.NowPlaying(); }
    CViewListWnd* ListWindow() { return f_.m_pViewList && f_.m_pViewList->exists() ? f_.m_pViewList.get() : nullptr; }
    void CursorTo(int row) {
        if (f_.m_pViewList) CMusicDataProvider::MoveListCursor(f_.m_pViewList.get(), row);
    }
    // Callers set the list mode and the current ids before this, so that the provider is rebuilt
    // for the new place.
    void Reload() { m_.InitData(); }

    // --- requests
    void Artists();
    void Albums(int32_t artist);
    void AlbumFiles(int32_t artist, int32_t album);
    void Selected(int32_t device);
    void Devices();
    void PlayLists();
    void SetPlayList(const std::string& path);
    void Catalogs();
    void SetCatalog(int32_t index);
    void MusicCommand(const CMusicRequest& r);
    void AddFile(const std::string& path);
    void Move(int32_t index, int dir);
    void SelectArtist(int32_t a);
    void SelectAlbum(int32_t a, int32_t b);
    // Whether the library names the picture file (its database, the disc's records, the
    // cover cache), so a remote may have it.
    bool LibraryPicture(const std::string& path);
    const CCatModule* MusicModule() const;

    CMainFrame& f_;
    CMusicDataProvider& m_;
    ndx::CArchiveWriter& out_;
};

// Only requests that ask for data write a reply; those that set or command something leave the
// writer empty.
void CMusicService::Serve(const CMusicRequest& r) {
    switch (r.code) {
    case NMS_GET_ARTISTS: Artists(); break;
    case NMS_GET_ALBUMS: Albums(r.arg1); break;
    case NMS_GET_ALBUM_FILES: AlbumFiles(r.arg1, r.arg2); break;
    case NMS_GET_SELECTED: Selected(r.arg1); break;
    case NMS_MUSIC_COMMAND: MusicCommand(r); break;
    case NMS_GET_DEVICES: Devices(); break;
    case NMS_SET_DEVICE:
        // Choosing the device that is already current is skipped.
        if (r.arg1 != m_.m_nDevice) m_.SelectDevice(r.arg1);
        break;
    case NMS_GET_ARTIST_IMAGE: {
        // The header goes out before the lookup, so an index out of range is still answered, with
        // a picture of length 0.
        Header(r.code);
        const CMusicArtistData* a = ArtistAt(r.arg1);
        Picture(a ? a->m_sImage : std::string());
        break;
    }
    case NMS_GET_ALBUM_IMAGE: {
        // The artist index is not looked at: the album list is the one loaded last.
        Header(r.code);
        const CMusicAlbumData* a = AlbumAt(r.arg2);
        Picture(a ? a->m_sImage : std::string());
        break;
    }
    case NMS_GET_IMAGE:
        Header(r.code);
        // A name the library does not know gets the same answer as a picture that cannot be
        // loaded: length 0.
        Picture(LibraryPicture(r.text) ? r.text : std::string());
        break;
    case NMS_GET_PLAYLISTS: PlayLists(); break;
    case NMS_SET_PLAYLIST: SetPlayList(r.text); break;
    case NMS_GET_CATALOGS: Catalogs(); break;
    case NMS_SET_CATALOG: SetCatalog(r.arg1); break;
    default: break;  // another code of the range: nothing
    }
}

void CMusicService::Artists() {
    Header(NMS_GET_ARTISTS);
    // The catalogue and filter as they are now.
    m_.m_tblArtists.FreeTable();
    // With the database closed the freed table counts as 0 rows, and the reply holds the disc
    // artist at most.
    if (m_.m_db.IsOpen()) m_.LoadArtistWindow(0);
    const int rows = Rows(m_.m_tblArtists);
    out_ << static_cast<int32_t>(rows + (m_.m_pDiscArtist ? 1 : 0));
    // Each row's record fields straight from the table (the artist query's columns: id,
    // data path, data folder, data, title, picture, file mode), without making a record of
    // each; the disc artist last, as the list shows it.
    CppSQLite3Table& t = m_.m_tblArtists;
    for (int j = 0; j < rows; ++j) {
        t.SetRow(j);
        // Column 0, the id, is not sent: the remote names an artist by the row number written
        // last.
        for (int c = 1; c <= 5; ++c) out_.WriteString(t.GetText(c));
        out_ << static_cast<uint8_t>(t.GetInt(6) != 0 ? 1 : 0);
        out_ << static_cast<int32_t>(j);
    }
    // The disc artist takes the row after the table's last: with 12 rows numbered 0 to 11 it is
    // 12, which agrees with ArtistCount giving 13.
    if (m_.m_pDiscArtist) m_.m_pDiscArtist->WriteTo(out_, rows);
}

void CMusicService::Albums(int32_t artist) {
    Header(NMS_GET_ALBUMS);
    const CMusicArtistData* a = ArtistAt(artist);
    if (!a) return;  // the header alone
    // This replaces the provider's album list, and the album indexes of later requests refer to
    // it.
    LoadAlbumsOf(a->m_nId);
    const int count = AlbumCount();
    out_ << static_cast<int32_t>(count);
    for (int j = 0; j < count; ++j) {
        const CMusicAlbumData* album = AlbumAt(j);
        if (album)
            album->WriteTo(out_, artist, j);
        else
            CMusicAlbumData().WriteTo(out_, artist, j);  // keeps the count true
    }
}

void CMusicService::AlbumFiles(int32_t artist, int32_t album) {
    // The artist's albums are not loaded here. The album index is looked up in the list loaded
    // last, so the remote asks for the albums of the artist before their files. A bad index leaves
    // the reply at its header, without a count.
    Header(NMS_GET_ALBUM_FILES);
    const CMusicArtistData* a = ArtistAt(artist);
    if (!a) return;
    m_.m_nArtistId = a->m_nId;
    const CMusicAlbumData* b = AlbumAt(album);
    if (!b) return;
    // The provider's current album moves too, and its file list is replaced by the files about to
    // be sent.
    m_.m_nAlbumId = b->m_nId;
    m_.LoadAlbumFiles(b->m_nId);
    out_ << static_cast<int32_t>(m_.m_aFiles.size());
    for (const CMusicFileRec& rec : m_.m_aFiles) rec.Store(out_);
}

void CMusicService::Selected(int32_t device) {
    Header(NMS_GET_SELECTED);
    // Asking about another device selects it, and it stays selected after the reply.
    if (device != m_.m_nDevice) m_.SelectDevice(device);
    // With no device the count is 0 and no records follow.
    const int count = m_.m_pDevice ? m_.m_pDevice->GetFileCount() : 0;
    out_ << static_cast<int32_t>(count);
    for (int i = 0; i < count; ++i) m_.m_pDevice->GetFileAt(i)->Store(out_);
}

void CMusicService::Devices() {
    Header(NMS_GET_DEVICES);
    // The count first, then two names for each device; a device's place in this list is not
    // written.
    out_ << static_cast<int32_t>(m_.m_aDevices.size());
    for (const auto& d : m_.m_aDevices) {
        out_.WriteString(d->m_sName);
        out_.WriteString(d->m_sDisplayName);
    }
}

// Writes a 32-bit byte count followed by that many bytes: a bitmap header and its pixel rows. A
// count of 0 is the whole answer when there is no picture.
void CMusicService::Picture(const std::string& path) {
    std::shared_ptr<const plat::Image> pic = path.empty() ? nullptr : f_.GetSharedImage(path, false);
    if (!pic || pic->isNull()) {
        out_ << int32_t(0);
        return;
    }
    // The picture over opaque black: premultiplied colours are exactly that.
    plat::Image flat(pic->width(), pic->height());
    // Only the alpha is replaced: half-transparent red, premultiplied to 0x80800000, becomes
    // 0xFF800000, the dark red it would show over black.
    for (int y = 0; y < pic->height(); ++y) {
        const plat::Argb* from = pic->premultipliedRow(y);
        plat::Argb* to = flat.premultipliedRow(y);
        for (int x = 0; x < pic->width(); ++x) to[x] = 0xFF000000u | (from[x] & 0x00FFFFFFu);
    }
    // One description drives both the pixel rows and the header, so the two agree on size and
    // depth.
    const COsdBitmapDesc d = DescribeOsdBitmap(flat, 32);
    const std::vector<uint8_t> rows = OsdPixels(flat, d);
    uint8_t header[kOsdHeaderBytes];
    WriteOsdHeader(header, d);
    out_ << static_cast<int32_t>(kOsdHeaderBytes + rows.size());
    out_.WriteRaw(header, sizeof header);
    out_.WriteRaw(rows.data(), rows.size());
}

bool CMusicService::LibraryPicture(const std::string& path) {
    // Only absolute names are considered. The tests after this go from the cheap ones on the name
    // to the file system, and the database comes last.
    if (path.empty() || path.front() != '/') return false;
    bool known = false;
    // The type is judged by the name asked for, while existence and file kind are judged by the
    // resolved path.
    for (const char* ext : kPictureTypes) known = known || Extension(path) == ext;
    const std::string real = RealPath(path);
    if (!known || real.empty() || !IsRegular(real)) return false;
    // The cover cache's files.
    const std::string cache = RealPath(plat::joinPath(m_.DataFolder(), "ImageCache"));
    // The file must lie directly in the cache folder. With "/d/ImageCache", "/d/ImageCache/a.jpg"
    // passes; "/d/ImageCacheOld/a.jpg" fails on the character after the prefix, and
    // "/d/ImageCache/x/a.jpg" on the further slash.
    if (!cache.empty() && real.size() > cache.size() + 1 && real.compare(0, cache.size(), cache) == 0 &&
        real[cache.size()] == '/' && real.find('/', cache.size() + 1) == std::string::npos)
        return true;
    // The disc's records.
    auto same = [&](const std::string& named) { return !named.empty() && (named == path || RealPath(named) == real); };
    if (m_.m_pDiscArtist && same(m_.m_pDiscArtist->m_sImage)) return true;
    if (m_.m_pDiscAlbum) {
        if (same(m_.m_pDiscAlbum->m_sImage)) return true;
        for (const CMusicFileRec& t : m_.m_pDiscAlbum->m_aFiles)
            if (same(t.m_sImage)) return true;
    }
    // The provider's own list of disc tracks is searched besides the files held by the disc album.
    for (const CMusicFileRec& t : m_.m_aDiscTracks)
        if (same(t.m_sImage)) return true;
    // The database's pictures, by the name a remote was given.
    if (!m_.m_db.IsOpen()) return false;
    try {
        // The path is bound once for each of the three placeholders and compared as text, so
        // another spelling of the same file does not match here. One row is enough to say yes.
        static const char* const kNamed =
            "select 1 from music_artists where ArtistImage=? union all select 1 from music_albums where AlbumImage=? "
            "union all select 1 from music_files where FileImage=? limit 1";
        return !m_.m_db.Query(kNamed, {path, path, path}).AtEnd();
    } catch (const CppSQLite3Exception&) {
        // A query that fails counts as not found; the remote then gets an empty picture and the
        // request goes on.
        return false;
    }
}

void CMusicService::PlayLists() {
    std::vector<std::string> lists;
    m_.ListPlayLists(lists);
    Header(NMS_GET_PLAYLISTS);
    out_ << static_cast<int32_t>(lists.size());
    for (const std::string& p : lists) out_.WriteString(p);
}

void CMusicService::SetPlayList(const std::string& path) {
    // Only a play list of the music play-list folder loads, wherever the name leads.
    const std::string folder = RealPath(m_.PlayListFolder());
    const std::string real = RealPath(path);
    if (folder.empty() || real.empty() || !IsRegular(real) || Extension(real) != "nmpl") {
        f_.LogMessage("Music remote: the play list \"" + path + "\" is not one of the music play lists; ignored");
        return;
    }
    const size_t slash = real.rfind('/');
    // The part before the last slash must be the folder itself. With "/d/lists", "/d/lists/a.nmpl"
    // has its last slash at 8, the folder's length, and passes; "/d/lists/sub/a.nmpl" has it at 12
    // and fails. Names that begin with a dot are refused as well.
    if (real.compare(0, slash, folder) != 0 || slash != folder.size() || real[slash + 1] == '.') {
        f_.LogMessage("Music remote: the play list \"" + path + "\" is not one of the music play lists; ignored");
        return;
    }
    // The resolved path, the one the tests were made on, is loaded rather than the name as sent.
    m_.LoadPlayList(real);
}

// The first music module of the frame's catalogues, or null when there is none; both callers
// handle null.
const CCatModule* CMusicService::MusicModule() const {
    for (const auto& module : f_.m_catalogs)
        if (module->m_nModule == CCatModule::modMusic) return module.get();
    return nullptr;
}

void CMusicService::Catalogs() {
    Header(NMS_GET_CATALOGS);
    const CCatModule* module = MusicModule();
    const size_t count = module ? module->m_arCatalogs.size() : 0;
    // The count comes before the current index, and both are sent even when there is no music
    // module, with a count of 0.
    out_ << static_cast<int32_t>(count);
    out_ << static_cast<int32_t>(m_.m_nCatalog);
    for (size_t i = 0; i < count; ++i) out_.WriteString(module->m_arCatalogs[i].m_sName);
}

void CMusicService::SetCatalog(int32_t index) {
    if (index == m_.m_nCatalog) return;
    // An index that names no catalogue changes nothing.
    const CCatModule* module = MusicModule();
    if (!module || index < 0 || static_cast<size_t>(index) >= module->m_arCatalogs.size()) return;
    // The new catalogue is recorded before the reload. The list positions and the list mode go
    // back to the start because they described a place in the previous catalogue.
    m_.RememberCatalog(index);
    if (f_.m_pViewList) f_.m_pViewList->SetPositions(0, 0, 0);
    m_.m_nListMode = CMusicDataProvider::kRoot;
    Reload();
}

void CMusicService::AddFile(const std::string& path) {
    plat::Profile& profile = plat::appProfile();
    // The user's setting is read first because it is switched off in the profile while the file is
    // added and written back afterwards.
    const bool autoPlay = profile.getInt("Music", "AutoPlay", 0) == 1;
    profile.writeInt("Music", "AutoPlay", 0);  // the adding starts no playback
    // Queue mode is switched on even when the file turns out to be selected already, and it stays
    // on.
    m_.m_bQueueMode = true;
    // A path already in the selection is not added a second time.
    if (!m_.IsInSelection(path)) m_.AddToSelection(path);
    profile.writeInt("Music", "AutoPlay", autoPlay ? 1 : 0);
}

void CMusicService::Move(int32_t i, int dir) {
    const int count = m_.m_pDevice ? m_.m_pDevice->GetFileCount() : 0;
    // The first entry cannot go up nor the last one down: with 5 files, up is refused at 0 and
    // down at 4. An empty selection or no device gives a count of 0, which refuses every downward
    // move from row 0 on.
    if (dir < 0 ? i <= 0 : i >= count - 1) return;
    // While the music provider is the one on view, the move is made as a user would make it: the
    // cursor goes to the row and the list's own command does the rest.
    if (f_.m_pCurProvider == &m_ && f_.m_pViewList) {
        CursorTo(i);
        Command(dir < 0 ? "_music_track_up_" : "_music_track_down_");
        return;
    }
    const CMusicFileRec* rec = m_.m_pDevice ? m_.m_pDevice->GetFileAt(i) : nullptr;
    if (!rec) return;
    // The player's queue moves; the selection itself keeps its order.
    if (CMusicDispatch* player = m_.MusicPlayer()) player->SetFileIndex(m_.ViewDevice(), rec->m_sFile, i + dir);
}

// Gets to the artist's albums by walking the view back to the artist list and pressing Return on
// the row; where that list is not available it sets the place directly and reloads.
void CMusicService::SelectArtist(int32_t a) {
    using P = CMusicDataProvider;
    if (m_.m_nListMode == P::kAlbums) {
        const CMusicArtistData* artist = ArtistAt(a);
        // The albums of this artist are already on view, so nothing is disturbed.
        if (artist && artist->m_nId == m_.m_nArtistId) return;
    }
    // The steps build on each other: a file list first becomes the album list, and setting the
    // mode to kAlbums lets the next test carry on up to the root.
    if (m_.m_nListMode == P::kFiles || m_.m_nListMode == P::kSelFiles) {
        m_.m_nListMode = P::kAlbums;
        f_.InitMusicView("_music_albums_");
    }
    if (m_.m_nListMode == P::kAlbums) {
        m_.m_nListMode = P::kRoot;
        f_.InitMusicView();
    }
    // The root list holds the artists only in the artist view; a root of albums is another
    // mode here, where the row a would name an album.
    if (m_.m_nListMode == P::kRoot && m_.m_bArtistView) {
        // The cursor must be on the row before the key is sent, since Return opens the row under
        // it.
        CursorTo(a);
        m_.OnKey(plat::VK_RETURN, -1);
        return;
    }
    if (const CMusicArtistData* artist = ArtistAt(a)) {
        m_.m_nArtistId = artist->m_nId;
        m_.m_nListMode = P::kAlbums;
        Reload();
    }
}

void CMusicService::SelectAlbum(int32_t a, int32_t b) {
    using P = CMusicDataProvider;
    {
        // This block only asks whether the album's files are already shown. An index that names
        // nothing yields no album, and the request goes on to the steps below.
        const CMusicArtistData* artist = ArtistAt(a);
        const int64_t artistId = artist ? artist->m_nId : 0;
        const CMusicAlbumData* album = artist ? AlbumAt(b) : nullptr;
        if (album && artistId == m_.m_nArtistId && album->m_nId == m_.m_nAlbumId && m_.m_nListMode == P::kFiles) return;
    }
    if (m_.m_nListMode == P::kFiles || m_.m_nListMode == P::kSelFiles) {
        m_.m_nListMode = P::kAlbums;
        f_.InitMusicView("_music_albums_");
    }
    // In the album list the artist index plays no part: row b is taken in the list as it stands,
    // and Return opens it.
    if (m_.m_nListMode == P::kAlbums) {
        CursorTo(b);
        m_.OnKey(plat::VK_RETURN, -1);
        m_.m_nListMode = P::kFiles;
        return;
    }
    const CMusicArtistData* artist = ArtistAt(a);
    if (!artist) return;
    // The id is copied before the album lookup, and the provider changes only once both the artist
    // and the album are known, so a bad index leaves it as it was.
    const int64_t artistId = artist->m_nId;
    const CMusicAlbumData* album = AlbumAt(b);
    if (!album) return;
    m_.m_nArtistId = artistId;
    m_.m_nAlbumId = album->m_nId;
    m_.m_nListMode = P::kFiles;
    Reload();
}

void CMusicService::MusicCommand(const CMusicRequest& r) {
    using P = CMusicDataProvider;
    // Null when there is no player view; each case that uses the view tests it first.
    CMusicView* view = NowPlaying();
    switch (r.sub) {
    case NMS_MC_ADD_FILE: AddFile(r.text); break;
    case NMS_MC_REMOVE_FILE: m_.RemoveFromSelection(r.text); break;
    case NMS_MC_MOVE_UP: Move(r.arg1, -1); break;
    case NMS_MC_MOVE_DOWN: Move(r.arg1, 1); break;
    case NMS_MC_CLEAR: Command("_music_tracks_clear_"); break;
    case NMS_MC_PLAY_FILE:
        if (m_.IsInSelection(r.text))
            m_.PlayFileOnView(r.text);
        else
            m_.ChangePickList("_music_play_mode_", "_music_paused_");
        break;
    case NMS_MC_STOP: AppCommand(kAppMediaStop); break;
    case NMS_MC_GET_STATE: {
        // These values are the answer when no view exists, its player is not attached or it holds
        // no file.
        int32_t state = 3, index = -1;
        // The notices of a play or stop asked just before (the same read of the port may hold
        // both requests) are the record's first.
        if (view) view->HandleQueuedNotices();
        if (view && view->m_Player.IsAttached() && !view->m_rFile.m_sFile.empty())
            view->m_Player.GetState(m_.m_nDevice, &state, &index);
        Header(NMS_MUSIC_COMMAND, NMS_MC_GET_STATE);
        out_ << state << index;
        break;
    }
    case NMS_MC_RESUME: m_.ChangePickList("_music_play_mode_", "_music_playing_"); break;
    case NMS_MC_SET_VOLUME:
        if (view) view->m_Player.SetVolume(view->m_nDevice, r.arg1);
        break;
    case NMS_MC_FORWARD: AppCommand(kAppFastForward); break;
    case NMS_MC_BACKWARD: AppCommand(kAppRewind); break;
    case NMS_MC_GET_POSITION: {
        // Both are 64-bit, so this reply carries 16 bytes after its header, zeros when no player
        // is attached.
        int64_t position = 0, length = 0;
        if (view && view->m_Player.IsAttached()) view->m_Player.GetPos(m_.m_nDevice, &position, &length);
        Header(NMS_MUSIC_COMMAND, NMS_MC_GET_POSITION);
        out_ << position << length;
        break;
    }
    case NMS_MC_SELECT_ARTIST: SelectArtist(r.arg1); break;
    case NMS_MC_SELECT_ALBUM: SelectAlbum(r.arg1, r.arg2); break;
    case NMS_MC_GO_ARTISTS:
        // The lists are rebuilt only when the mode really changes, so a repeated request does not
        // disturb what is on view.
        if (m_.m_nListMode != P::kRoot) {
            m_.m_nListMode = P::kRoot;
            Reload();
        }
        break;
    case NMS_MC_GO_ALBUMS:
        // The artist is looked up before the mode is touched, so an unknown index leaves the view
        // alone.
        if (m_.m_nListMode != P::kAlbums)
            if (const CMusicArtistData* a = ArtistAt(r.arg1)) {
                m_.m_nListMode = P::kAlbums;
                m_.m_nArtistId = a->m_nId;
                Reload();
            }
        break;
    case NMS_MC_GO_ALBUM_FILES:
        if (m_.m_nListMode != P::kFiles) {
            m_.m_nListMode = P::kFiles;
            if (const CMusicArtistData* a = ArtistAt(r.arg1)) {
                const int64_t artistId = a->m_nId;
                if (const CMusicAlbumData* b = AlbumAt(r.arg2)) {
                    m_.m_nArtistId = artistId;
                    m_.m_nAlbumId = b->m_nId;
                    Reload();
                }
            }
        }
        break;
    case NMS_MC_GO_SELECTED:
        if (m_.m_nListMode != P::kSelFiles) Command("_music_selfiles_");
        break;
    case NMS_MC_NEXT_TRACK: Command("_music_track_next_"); break;
    case NMS_MC_PREV_TRACK: Command("_music_track_prev_"); break;
    case NMS_MC_SELECT_ALL: Command("_music_album_all_"); break;
    case NMS_MC_NEXT_ALBUM: Command("_music_album_next_"); break;
    case NMS_MC_PREV_ALBUM: Command("_music_album_prev_"); break;
    case NMS_MC_NEXT_ARTIST: Command("_music_artist_next_"); break;
    case NMS_MC_PREV_ARTIST: Command("_music_artist_prev_"); break;
    case NMS_MC_VOLUME_UP:
        // Volume steps are passed on only while there is a player view.
        if (view) AppCommand(kAppVolumeUp);
        break;
    case NMS_MC_VOLUME_DOWN:
        if (view) AppCommand(kAppVolumeDown);
        break;
    case NMS_MC_GET_VOLUME: {
        int32_t volume = 0;
        if (view) view->m_Player.GetVolume(view->m_nDevice, &volume);
        Header(NMS_MUSIC_COMMAND, NMS_MC_GET_VOLUME);
        out_ << volume;
        break;
    }
    case NMS_MC_GET_SHUFFLE:
        Header(NMS_MUSIC_COMMAND, NMS_MC_GET_SHUFFLE);
        // No device reads as 0, the same as shuffle being off; repeat is answered in the same way.
        out_ << static_cast<int32_t>(m_.m_pDevice && m_.m_pDevice->GetShuffle() ? 1 : 0);
        break;
    case NMS_MC_SET_SHUFFLE:
        // Only 1 switches it on; any other number switches it off, and without a device the
        // request is dropped. Repeat follows the same rule.
        if (m_.m_pDevice) m_.m_pDevice->SetShuffle(r.arg1 == 1);
        break;
    case NMS_MC_GET_REPEAT:
        Header(NMS_MUSIC_COMMAND, NMS_MC_GET_REPEAT);
        out_ << static_cast<int32_t>(m_.m_pDevice && m_.m_pDevice->GetRepeat() ? 1 : 0);
        break;
    case NMS_MC_SET_REPEAT:
        if (m_.m_pDevice) m_.m_pDevice->SetRepeat(r.arg1 == 1);
        break;
    default: break;  // 7 and unknown sub-commands: nothing
    }
}

}  // namespace

void CMusicRemoteCtrl::Serve(const CMusicRequest& req, ndx::CArchiveWriter& out) {
    if (req.code == NMS_NOP) return;  // nothing at all, not even a flush
    // The cast gives null both for no provider and for one of another type; the reply then stays
    // empty.
    auto* music = dynamic_cast<CMusicDataProvider*>(m_frame.m_pMusicProvider.get());
    // The reply is made whole first: a request that fails half-way sends nothing of it.
    std::string reply;
    try {
        if (music) {
            ndx::CArchiveWriter w(reply);
            CMusicService service(m_frame, *music, w);
            service.Serve(req);
        }
    } catch (const CppSQLite3Exception& e) {
        // Drops the part already written, header included. Changes the request made to the
        // provider before it failed are not undone.
        reply.clear();
        m_frame.LogMessage(std::string("Music remote: request ") + std::to_string(req.code) + ": " + e.ErrorMessage());
    } catch (const std::exception& e) {
        reply.clear();
        m_frame.LogMessage(std::string("Music remote: request ") + std::to_string(req.code) + ": " + e.what());
    }
    // Requests without a reply pass through here too: nothing is written, but the writer is still
    // flushed.
    out.WriteRaw(reply.data(), reply.size());
    out.Flush();
}

// ---- the listener ----------------------------------------------------------------------------

CGenRemoteCtrl::CGenRemoteCtrl(CMainFrame& frame) : m_frame(frame) {
    m_tag = ndx::kMusicLinkTag;
    // The log function is set before the settings are read because it is handed to that call. It
    // holds the frame by reference, so the frame must outlive the listener.
    m_log = [&frame](const std::string& line) { frame.LogMessage(line); };
    const ndx::CLinkSettings settings = ndx::ReadLinkSettings(plat::appProfile(), "MusicLink", kMusicLinkPort, false, m_log);
    // A port that cannot be opened leaves the listener silent (logged).
    ndx::ListenAsSet(*this, settings);
    // A remote's message is small: one that grows past this without becoming whole closes
    // its connection.
    m_nMaxMessage = kMaxMusicMessage;
}

// Tells each client that has an outgoing archive that the link ends. It is flushed here because
// the members, the client list among them, are destroyed once this body is done.
CGenRemoteCtrl::~CGenRemoteCtrl() {
    for (const auto& client : m_clients)
        if (client->m_pArchiveOut) {
            WriteHeader(*client->m_pArchiveOut, ndx::_CRemoteMsgHdr(ndx::kMusicLinkTag, ndx::NMS_BYE));
            client->m_pArchiveOut->Flush();
        }
}

void CGenRemoteCtrl::OnAccept() { AcceptClient(); }

void CGenRemoteCtrl::OnReceive(ndx::CLocClientSocket* client) { ServeArrivals(client); }

void CGenRemoteCtrl::OnClose(ndx::CLocClientSocket* client) { CloseClient(client); }

// Moves the reader past a message's payload without acting on it, and gives false only for a
// malformed music request. The lengths must match what OnMessage reads: two integers for an input
// event, one for an application command, and for music the very parse that serves it.
bool CGenRemoteCtrl::MeasurePayload(const ndx::_CRemoteMsgHdr& hdr, ndx::CArchiveReader& in) {
    const int32_t code = hdr.Code();
    if (code == NMS_INPUT_EVENT)
        Ints(in, 2);
    else if (code == NMS_APP_COMMAND)
        Ints(in, 1);
    else if (IsMusic(code))
        return CMusicRemoteCtrl::ReadRequestPayload(code, in);
    return true;
}

void CGenRemoteCtrl::OnMessage(ndx::CLocClientSocket* client, const ndx::_CRemoteMsgHdr& hdr, ndx::CArchiveReader& in,
                               ndx::CArchiveWriter& out) {
    const int32_t code = hdr.Code();
    // The client is closed here, so nothing after this may use it or its archives; hence the
    // immediate return.
    if (code == ndx::NMS_BYE) {
        if (client)
            OnClose(client);
        return;
    }
    if (code == ndx::NMS_BYE_DONE) {
        Disconnect();
        return;
    }
    // False marks the request as coming over the link, so a provider that already exists does not
    // bring its view to the front.
    if (ServeMediaRequest(m_frame, code, in, out, false))
        return;
    if (code == NMS_INPUT_EVENT) {
        // Read in two statements because their order in the stream matters. Both are consumed even
        // when the kind is none of the three known below.
        const int32_t message = in.Read<int32_t>();
        const int32_t value = in.Read<int32_t>();
        if (message == kInputRemoteButton)
            m_frame.OnRemoteButton(value);
        else if (message == kInputAppCommand)
            m_frame.OnRemoteCommand(0, value);
        else if (message == kInputKeyDown)
            m_frame.OnKeyDown(static_cast<uint32_t>(value), 0, 0);
    } else if (code == NMS_APP_COMMAND) {
        m_frame.OnRemoteCommand(0, in.Read<int32_t>());
    }
}

// Gives true for any code in the movie or music range, whether or not the request did anything,
// which tells the caller to look no further.
bool CGenRemoteCtrl::ServeMediaRequest(CMainFrame& frame, int32_t code, ndx::CArchiveReader& in,
                                       ndx::CArchiveWriter& out, bool fromWindowMessage) {
    // The view is opened when there is no provider yet; a request from a window message also opens
    // it when the current view id lies outside 10 to 12.
    if (IsMovie(code)) {
        if (!frame.m_pMoviesProvider || (fromWindowMessage && (frame.m_nViewId < 10 || frame.m_nViewId > 12)))
            frame.InitMoviesView();
        if (!frame.m_pMoviesRemote)
            frame.m_pMoviesRemote = std::make_unique<CMoviesRemoteCtrl>();
        frame.m_pMoviesRemote->ProcessRequest(code, in, out);
        return true;
    }
    if (!IsMusic(code))
        return false;
    // The same rule as for movies, with view ids 13 to 16. It must come first, since the library
    // check below needs the provider.
    if (!frame.m_pMusicProvider || (fromWindowMessage && (frame.m_nViewId < 13 || frame.m_nViewId > 16)))
        frame.InitMusicView();
    // A library not read yet starts from its artists, as the user's choice of that line of the
    // data-type pick list does (the data-type text follows when the view shows the list).
    if (auto* music = dynamic_cast<CMusicDataProvider*>(frame.m_pMusicProvider.get()); music && !music->m_bDataLoaded)
        music->ChangePickList("_music_data_type_", "_music_data_artists_");
    // Created once and then kept by the frame for later requests from either source.
    if (!frame.m_pMusicRemote)
        frame.m_pMusicRemote = std::make_unique<CMusicRemoteCtrl>(frame);
    frame.m_pMusicRemote->ProcessRequest(code, in, out);
    return true;
}
