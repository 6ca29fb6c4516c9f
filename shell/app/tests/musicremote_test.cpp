// The music remote's requests served by a real frame over a catalogue of tagged files scanned
// by the real DiscMeta: each code's reply byte for byte against rows read straight from the
// catalogue's database, the selection, player-less status and play-mode sub-commands, the
// catalogues, play lists and pictures (with the paths a remote may not have), through the
// frame's memory carrier (as the remote-data window message serves them) and over the port
// with socket clients on 127.0.0.1; the player sub-commands against the recording music player.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/remotectrl.h"
#include "app/viewsetup.h"
#include "archive/archive.h"
#include "db/CppSQLite3.h"
#include "frame_fixture.h"
#include "link/link.h"
#include "media/musicprovider.h"
#include "musicfixture.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/gfx/image.h"
#include "plat/net/socket.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "testplayers/use.h"

namespace {

const std::string kDesign = NDX_MEDIA_VIEWS_DATA;

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ndx::test::ensureUi(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Serves the frame's loop (its sockets and timers too) until done; generous for a loaded machine.
bool Serve(const std::function<bool()>& done) {
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 5;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

// A frame that counts the ticks of a timer of its own.
constexpr uintptr_t kTickTimer = 0x7A11;
class TickFrame : public frame_test::TestFrame {
public:
    plat::LResult windowProc(plat::MessageId m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_TIMER && w == kTickTimer) {
            ++ticks;
            return 0;
        }
        return frame_test::TestFrame::windowProc(m, w, l);
    }
    int ticks = 0;
};

// --- message bytes ----------------------------------------------------------------------------

std::string Header(int32_t code, int status = 0) {
    ndx::_CRemoteMsgHdr h(ndx::kMusicLinkTag, code);
    if (status) h.Bytes()[kMusicStatusByte] = static_cast<unsigned char>(status);
    return std::string(reinterpret_cast<const char*>(h.Bytes().data()), ndx::kRemoteHeaderSize);
}

// Values in the archive form, one writer call each.
struct Bytes {
    std::string b;
    Bytes& I32(int32_t v) {
        ndx::CArchiveWriter(b) << v;
        return *this;
    }
    Bytes& I64(int64_t v) {
        ndx::CArchiveWriter(b) << v;
        return *this;
    }
    Bytes& U8(uint8_t v) {
        ndx::CArchiveWriter(b) << v;
        return *this;
    }
    Bytes& Str(const std::string& s) {
        ndx::CArchiveWriter(b).WriteString(s);
        return *this;
    }
    Bytes& Wide(const std::string& s) {
        ndx::CArchiveWriter(b).WriteWideString(s);
        return *this;
    }
    Bytes& Raw(const std::string& s) {
        b += s;
        return *this;
    }
};

// A library of real tagged files: the fixture's small library, a name outside ASCII, a cover
// beside "Blue Hours"; a second catalogue of one track.
std::vector<music_test::Track> Library() {
    std::vector<music_test::Track> t = music_test::SmallLibrary();
    t.push_back({"Zoë/Été/01 Soleil.mp3", "Zoë", "Été", "Soleil", "Pop", "2015", "1"});
    return t;
}

class MusicRemote : public ::testing::Test {
protected:
    void SetUp() override {
        plat::Profile& profile = plat::appProfile();
        profile.writeInt("Settings", "UseFade", 0);
        profile.writeInt("Settings", "MusicLinkPort", 0);
        profile.writeString("Settings", "MusicLinkAddress", "127.0.0.1");
        profile.writeString("Settings", "MusicLinkPeers", "");
        profile.deleteEntry("Music", "InitView");
        profile.deleteEntry("Music", "AutoPlay");
        for (const char* key : {"MusicFilterName", "MusicFilterDesc", "MusicFilterVal", "MusicArtistView",
                                "MusicSortArtist", "MusicDataRow", "MusicDataCol", "MusicRowIndex", "MusicCatIndex"})
            profile.deleteEntry("Settings", key);
        root_ = plat::joinPath(ndx::test::home(), "musicremote");
        plat::removeTree(root_);
        data_ = plat::joinPath(root_, "data");
        ASSERT_TRUE(plat::makeFolders(plat::joinPath(data_, "Logs")));
        main_ = plat::joinPath(root_, "main");
        std::string error;
        ASSERT_TRUE(music_test::WriteTracks(main_, Library(), &error)) << error;
        ASSERT_TRUE(music_test::WritePicture(main_ + "/Ann Arbor/Blue Hours/folder.jpg"));
        second_ = plat::joinPath(root_, "second");
        ASSERT_TRUE(music_test::WriteTracks(second_, {{"Solo/One/01.mp3", "Solo", "One", "Only", "Folk", "1970", "1"}},
                                            &error))
            << error;
        music_test::WriteCatalogs(data_, {music_test::Cat("Main", main_), music_test::Cat("Second", second_)});

        app_.m_bWindowMode = false;
        app_.m_bTraceProg = true;
        app_.m_rcFrame = {0, 0, 800, 600};
        f_.m_sDataFolder = data_;
        f_.m_sInstallFolder = NDX_STAGE_DIR;
        f_.m_catalogs.Load(data_);
        f_.m_sDesignFolder = kDesign;
        f_.ReadDesignFile(plat::joinPath(kDesign, "media.xml"), false);
        ASSERT_TRUE(frame_test::CreateFrameWindow(f_, app_.m_rcFrame));
        f_.show(plat::SW_SHOW);
    }
    void TearDown() override {
        remote_.reset();
        f_.m_pMusicRemote.reset();
        f_.m_pCurProvider = nullptr;
        f_.m_pViewList.reset();
        f_.SetSelectedRecord(nullptr);
        f_.m_pMusicProvider.reset();
        frame_test::DestroyFrameWindows(f_);
    }

    // One request through the frame's memory carrier; the reply's bytes.
    std::string Ask(int32_t code, const std::string& payload = {}) {
        ndx::CArchiveReader in(payload);
        std::string reply;
        {
            ndx::CArchiveWriter out(reply);
            EXPECT_TRUE(CGenRemoteCtrl::ServeMediaRequest(f_, code, in, out, true));
        }
        return reply;
    }
    std::string Command(int32_t sub, const Bytes& args = {}) { return Ask(NMS_MUSIC_COMMAND, Bytes().I32(sub).Raw(args.b).b); }
    CMusicDataProvider& Music() { return *dynamic_cast<CMusicDataProvider*>(f_.m_pMusicProvider.get()); }
    std::vector<std::string> Selection() {
        std::vector<std::string> paths;
        for (const auto& rec : Music().m_pDevice->m_aFiles) paths.push_back(rec->m_sFile);
        return paths;
    }
    std::string Log() const { return plat::readFile(plat::joinPath(data_, "Logs/NDX.log")).value_or(""); }

    // --- the golden replies, from the catalogue's database read on its own
    std::string Database(const char* name = "Main") const { return music_test::DatabasePath(data_, name); }
    // The artist entries in title order.
    std::string ArtistEntries(int* count) const {
        CppSQLite3DB db;
        db.Open(Database().c_str());
        Bytes b;
        int n = 0;
        for (CppSQLite3Query q = db.Query("select ArtistDataPath, ArtistDataDir, ArtistData, ArtistTitle, ArtistImage, "
                                          "ArtistFileMode from music_artists order by ArtistTitle");
             !q.AtEnd(); q.NextRow(), ++n)
            b.Str(q.GetText(0)).Str(q.GetText(1)).Str(q.GetText(2)).Str(q.GetText(3)).Str(q.GetText(4))
                .U8(q.GetInt(5) ? 1 : 0).I32(n);
        *count = n;
        return b.b;
    }
    // The album entries of an artist in title order, with their ids.
    std::string AlbumEntries(const std::string& artist, int artistIndex, int* count, std::vector<int64_t>* ids) const {
        CppSQLite3DB db;
        db.Open(Database().c_str());
        Bytes b;
        int n = 0;
        for (CppSQLite3Query q = db.Query(
                 "select AlbumDataPath, AlbumDataDir, AlbumData, AlbumTitle, AlbumImage, AlbumArtist, AlbumFileMode, "
                 "music_albums.id from music_albums, music_artists where music_albums.ArtistId=music_artists.id and "
                 "ArtistTitle=? order by AlbumTitle",
                 {artist});
             !q.AtEnd(); q.NextRow(), ++n) {
            b.Str(q.GetText(0)).Str(q.GetText(1)).Str(q.GetText(2)).Str(q.GetText(3)).Str(q.GetText(4))
                .Str(q.GetText(5)).U8(q.GetInt(6) ? 1 : 0).I32(artistIndex).I32(n);
            if (ids) ids->push_back(q.GetInt64(7));
        }
        *count = n;
        return b.b;
    }
    // The file entries of an album in the table's order, with their paths.
    std::string FileEntries(int64_t album, int* count, std::vector<std::string>* paths) const {
        CppSQLite3DB db;
        db.Open(Database().c_str());
        Bytes b;
        int n = 0;
        for (CppSQLite3Query q = db.Query("select FileFile, FileSize, FileTime, FileData, FileImage, FileArtist, "
                                          "FileAlbum, FileGenre, FileYear, FileDuration from music_files where AlbumId=?",
                                          {static_cast<long long>(album)});
             !q.AtEnd(); q.NextRow(), ++n) {
            b.Str(q.GetText(0)).I32(q.GetInt(1)).I64(q.GetInt64(2));
            for (int c = 3; c <= 8; ++c) b.Str(q.GetText(c));
            // A file without its length in the database gets it worked out (the tones last 1 s).
            const std::string duration = q.GetText(9);
            b.Str(duration.empty() ? " 0:01" : duration);
            if (paths) paths->push_back(q.GetText(0));
        }
        *count = n;
        return b.b;
    }

    CKetTVPVRApp app_;
    TickFrame f_;
    std::unique_ptr<CGenRemoteCtrl> remote_;
    std::string root_, data_, main_, second_;
};

// A remote program's connection to the port.
struct Client {
    plat::net::Socket s;
    bool Open(int port) { return s.connect("127.0.0.1", port, 10000); }
    bool Send(const std::string& bytes) { return s.sendAll(bytes, 10000); }
    // Exactly n bytes, serving the frame while they come.
    bool Take(size_t n, std::string& out) {
        out.clear();
        return Serve([&] {
            char b[65536];
            const long got = s.receive(b, std::min(sizeof b, n - out.size()), 0);
            if (got > 0) out.append(b, static_cast<size_t>(got));
            return out.size() == n || got == 0;
        }) && out.size() == n;
    }
    bool ClosedByFrame() {
        bool closed = false;
        Serve([&] {
            char b[1024];
            const long n = s.receive(b, sizeof b, 0);
            closed = n == 0 || (n < 0 && s.status().error != plat::net::NetError::Timeout);
            return closed;
        });
        return closed;
    }
    bool Quiet() {
        char b[16];
        return s.receive(b, sizeof b, 0) < 0 && s.status().error == plat::net::NetError::Timeout;
    }
};

}  // namespace

// The lists against the database: artists in title order (a name outside ASCII as UTF-8), an
// artist's albums, an album's files; an index naming nothing gives the header alone; NMS_NOP
// and a code with no entry give nothing at all; the devices.
TEST_F(MusicRemote, ListRepliesMatchTheLibrary) {
    EXPECT_EQ(Ask(NMS_NOP), "");
    EXPECT_EQ(Ask(2001), "");
    ASSERT_NE(f_.m_pMusicProvider, nullptr);

    int artists = 0;
    const std::string artistEntries = ArtistEntries(&artists);
    ASSERT_EQ(artists, 4);
    EXPECT_NE(artistEntries.find("Zo\xC3\xAB"), std::string::npos);
    EXPECT_EQ(Ask(NMS_GET_ARTISTS), Header(NMS_ARTISTS) + Bytes().I32(artists).b + artistEntries);

    int albums = 0;
    std::vector<int64_t> albumIds;
    const std::string albumEntries = AlbumEntries("Ann Arbor", 0, &albums, &albumIds);
    ASSERT_EQ(albums, 2);
    EXPECT_EQ(Ask(NMS_GET_ALBUMS, Bytes().I32(0).b), Header(NMS_ALBUMS) + Bytes().I32(albums).b + albumEntries);
    int zoeAlbums = 0;
    const std::string zoe = AlbumEntries("Zoë", 3, &zoeAlbums, nullptr);
    EXPECT_EQ(Ask(NMS_GET_ALBUMS, Bytes().I32(3).b), Header(NMS_ALBUMS) + Bytes().I32(1).b + zoe);
    for (int32_t none : {-1, 4, 1000})
        EXPECT_EQ(Ask(NMS_GET_ALBUMS, Bytes().I32(none).b), Header(NMS_ALBUMS)) << none;

    // Ann Arbor's albums again, then the files of its first ("Blue Hours").
    Ask(NMS_GET_ALBUMS, Bytes().I32(0).b);
    int files = 0;
    std::vector<std::string> paths;
    const std::string fileEntries = FileEntries(albumIds[0], &files, &paths);
    ASSERT_EQ(files, 2);
    EXPECT_EQ(Ask(NMS_GET_ALBUM_FILES, Bytes().I32(0).I32(0).b),
              Header(NMS_ALBUM_FILES) + Bytes().I32(files).b + fileEntries);
    EXPECT_EQ(Music().m_nAlbumId, albumIds[0]);
    EXPECT_EQ(Ask(NMS_GET_ALBUM_FILES, Bytes().I32(-1).I32(0).b), Header(NMS_ALBUM_FILES));
    EXPECT_EQ(Ask(NMS_GET_ALBUM_FILES, Bytes().I32(0).I32(2).b), Header(NMS_ALBUM_FILES));
    // A request cut short does nothing.
    EXPECT_EQ(Ask(NMS_GET_ALBUM_FILES, Bytes().I32(0).b), "");

    EXPECT_EQ(Ask(NMS_GET_DEVICES), Header(NMS_DEVICES) + Bytes().I32(1).Str("DirectSound Default").Str("Default").b);
    EXPECT_EQ(Ask(NMS_SET_DEVICE, Bytes().I32(0).b), "");
}

// The selection: adding (either text form) rewrites AutoPlay and puts the selection in queue
// mode, an entry already there or a file outside the album loaded adds nothing; moves at the
// ends do nothing; the status replies without a player; shuffle 2 is off.
TEST_F(MusicRemote, SelectionAndPlayModes) {
    Ask(NMS_GET_ARTISTS);
    int albums = 0;
    std::vector<int64_t> albumIds;
    AlbumEntries("Ann Arbor", 0, &albums, &albumIds);
    Ask(NMS_GET_ALBUMS, Bytes().I32(0).b);
    Ask(NMS_GET_ALBUM_FILES, Bytes().I32(0).I32(0).b);
    int files = 0;
    std::vector<std::string> paths;
    FileEntries(albumIds[0], &files, &paths);
    ASSERT_EQ(files, 2);
    plat::Profile& profile = plat::appProfile();

    struct Add {
        const char* name;
        int autoPlayBefore;
        bool wide;
        std::string path;
        std::vector<std::string> selection;
        int autoPlayAfter;
    } adds[] = {
        {"single-byte text, AutoPlay 1 stays", 1, false, paths[0], {paths[0]}, 1},
        {"wide text, AutoPlay 5 becomes 0", 5, true, paths[1], {paths[0], paths[1]}, 0},
        {"already selected: unchanged, AutoPlay rewritten", 1, false, paths[0], {paths[0], paths[1]}, 1},
        {"not in the album loaded: nothing", 7, false, main_ + "/Bo Carter/Road/01 Miles.mp3", {paths[0], paths[1]}, 0},
    };
    for (const Add& a : adds) {
        profile.writeInt("Music", "AutoPlay", a.autoPlayBefore);
        Music().m_bQueueMode = false;
        Bytes args;
        args.I32(5).I32(6);
        if (a.wide)
            args.Wide(a.path);
        else
            args.Str(a.path);
        EXPECT_EQ(Command(NMS_MC_ADD_FILE, args), "") << a.name;
        EXPECT_EQ(Selection(), a.selection) << a.name;
        EXPECT_EQ(profile.getInt("Music", "AutoPlay", -1), a.autoPlayAfter) << a.name;
        EXPECT_TRUE(Music().m_bQueueMode) << a.name;
    }

    std::string two;
    {
        CMusicFileRec r0 = *Music().m_pDevice->GetFileAt(0), r1 = *Music().m_pDevice->GetFileAt(1);
        ndx::CArchiveWriter w(two);
        r0.Store(w);
        r1.Store(w);
    }
    EXPECT_EQ(Ask(NMS_GET_SELECTED, Bytes().I32(0).b), Header(NMS_SELECTED_FILES) + Bytes().I32(2).b + two);
    // The stored form is the database's row (the files' own fields).
    int n = 0;
    EXPECT_EQ(two, FileEntries(albumIds[0], &n, nullptr));

    // Moves at the ends change nothing; the second entry up swaps them through the list.
    EXPECT_EQ(Command(NMS_MC_MOVE_UP, Bytes().I32(0)), "");
    EXPECT_EQ(Command(NMS_MC_MOVE_DOWN, Bytes().I32(1)), "");
    EXPECT_EQ(Command(NMS_MC_MOVE_UP, Bytes().I32(-3)), "");
    EXPECT_EQ(Selection(), (std::vector<std::string>{paths[0], paths[1]}));
    ASSERT_EQ(f_.m_pCurProvider, &Music());
    ASSERT_NE(f_.m_pViewList, nullptr);
    Command(NMS_MC_MOVE_UP, Bytes().I32(1));
    EXPECT_EQ(Selection(), (std::vector<std::string>{paths[1], paths[0]}));
    Command(NMS_MC_MOVE_DOWN, Bytes().I32(0));
    EXPECT_EQ(Selection(), (std::vector<std::string>{paths[0], paths[1]}));

    // Status without the now-playing window: stopped, no index, no position, volume 0.
    EXPECT_EQ(Command(NMS_MC_GET_STATE), Header(NMS_MUSIC_STATUS, NMS_MC_GET_STATE) + Bytes().I32(3).I32(-1).b);
    EXPECT_EQ(Command(NMS_MC_GET_POSITION), Header(NMS_MUSIC_STATUS, NMS_MC_GET_POSITION) + Bytes().I64(0).I64(0).b);
    EXPECT_EQ(Command(NMS_MC_GET_VOLUME), Header(NMS_MUSIC_STATUS, NMS_MC_GET_VOLUME) + Bytes().I32(0).b);
    EXPECT_EQ(Command(NMS_MC_SET_VOLUME, Bytes().I32(40)), "");

    struct Flag {
        int32_t set, get, value;
        int expected;
    } flags[] = {
        {NMS_MC_SET_SHUFFLE, NMS_MC_GET_SHUFFLE, 1, 1}, {NMS_MC_SET_SHUFFLE, NMS_MC_GET_SHUFFLE, 2, 0},
        {NMS_MC_SET_SHUFFLE, NMS_MC_GET_SHUFFLE, 1, 1}, {NMS_MC_SET_SHUFFLE, NMS_MC_GET_SHUFFLE, 0, 0},
        {NMS_MC_SET_REPEAT, NMS_MC_GET_REPEAT, 1, 1},   {NMS_MC_SET_REPEAT, NMS_MC_GET_REPEAT, -1, 0},
    };
    for (const Flag& fl : flags) {
        EXPECT_EQ(Command(fl.set, Bytes().I32(fl.value)), "");
        EXPECT_EQ(Command(fl.get), Header(NMS_MUSIC_STATUS, fl.get) + Bytes().I32(fl.expected).b)
            << fl.set << " " << fl.value;
    }
    EXPECT_FALSE(Music().m_pDevice->GetShuffle());
    EXPECT_TRUE(Music().m_pDevice->m_aShuffle.empty());  // back to list order

    // 7 and unknown sub-commands do nothing; removal and clearing. (Playing, pausing and the
    // other sub-commands that reach the player: musicremote_player_test.cpp.)
    EXPECT_EQ(Command(7), "");
    EXPECT_EQ(Command(99), "");
    EXPECT_EQ(Command(NMS_MC_REMOVE_FILE, Bytes().Wide(paths[0])), "");
    EXPECT_EQ(Selection(), std::vector<std::string>{paths[1]});
    EXPECT_EQ(Command(NMS_MC_CLEAR), "");
    EXPECT_TRUE(Selection().empty());
}

// The navigation sub-commands over the shell's own music views: the provider's mode and its
// current artist and album after each, as the user's own steps would leave them.
TEST_F(MusicRemote, NavigationFollowsTheViews) {
    using P = CMusicDataProvider;
    // The root list shows artists, as the user left it.
    plat::appProfile().writeInt("Settings", "MusicArtistView", 1);
    Ask(NMS_GET_ARTISTS);
    ASSERT_EQ(Music().m_nListMode, P::kRoot);
    ASSERT_TRUE(Music().m_bArtistView);
    auto idOf = [&](const char* sql, const std::string& title) {
        CppSQLite3DB db;
        db.Open(Database().c_str());
        CppSQLite3Query q = db.Query(sql, {title});
        return q.AtEnd() ? int64_t(-1) : q.GetInt64(0);
    };
    auto artist = [&](const std::string& t) { return idOf("select id from music_artists where ArtistTitle=?", t); };
    auto album = [&](const std::string& t) { return idOf("select id from music_albums where AlbumTitle=?", t); };
    struct Step {
        const char* name;
        int32_t sub;
        std::vector<int32_t> args;
        int32_t before;  // a request sent first (0: none), with the first argument
        int mode;
        int64_t artistId, albumId;  // -2: not looked at
    } steps[] = {
        {"albums of Bo Carter", NMS_MC_GO_ALBUMS, {1}, 0, P::kAlbums, artist("Bo Carter"), -2},
        {"albums again: already albums", NMS_MC_GO_ALBUMS, {2}, 0, P::kAlbums, artist("Bo Carter"), -2},
        {"artists", NMS_MC_GO_ARTISTS, {}, 0, P::kRoot, -2, -2},
        {"an artist that does not exist", NMS_MC_GO_ALBUMS, {9}, 0, P::kRoot, -2, -2},
        {"files of Late Set", NMS_MC_GO_ALBUM_FILES, {0, 1}, NMS_GET_ALBUMS, P::kFiles, artist("Ann Arbor"),
         album("Late Set")},
        {"select Bo Carter from the files", NMS_MC_SELECT_ARTIST, {1}, 0, P::kAlbums, artist("Bo Carter"), -2},
        {"select Bo Carter again", NMS_MC_SELECT_ARTIST, {1}, 0, P::kAlbums, artist("Bo Carter"), -2},
        {"select Road", NMS_MC_SELECT_ALBUM, {1, 0}, 0, P::kFiles, artist("Bo Carter"), album("Road")},
        {"select Road again", NMS_MC_SELECT_ALBUM, {1, 0}, 0, P::kFiles, artist("Bo Carter"), album("Road")},
    };
    for (const Step& st : steps) {
        if (st.before) Ask(st.before, Bytes().I32(st.args.at(0)).b);
        Bytes args;
        for (int32_t a : st.args) args.I32(a);
        EXPECT_EQ(Command(st.sub, args), "") << st.name;
        EXPECT_EQ(Music().m_nListMode, st.mode) << st.name;
        if (st.artistId != -2) {
            EXPECT_EQ(Music().m_nArtistId, st.artistId) << st.name;
        }
        if (st.albumId != -2) {
            EXPECT_EQ(Music().m_nAlbumId, st.albumId) << st.name;
        }
    }
    // The files of the album selected are the provider's file list.
    ASSERT_EQ(Music().m_aFiles.size(), 2u);
    EXPECT_EQ(plat::fileName(Music().m_aFiles[0].m_sFile), "01 Miles.mp3");
}

// Catalogues (none without a music module), play lists (only the folder's own), pictures
// (over opaque black, rows top to bottom; size 0 for what the library does not name).
TEST_F(MusicRemote, CataloguesPlayListsAndPictures) {
    Ask(NMS_GET_ARTISTS);
    EXPECT_EQ(Ask(NMS_GET_CATALOGS), Header(NMS_CATALOGS) + Bytes().I32(2).I32(0).Str("Main").Str("Second").b);
    {
        CCatModules none;
        std::swap(none, f_.m_catalogs);
        EXPECT_EQ(Ask(NMS_GET_CATALOGS), Header(NMS_CATALOGS) + Bytes().I32(0).I32(0).b);
        std::swap(none, f_.m_catalogs);
    }
    // A catalogue that does not exist changes nothing; the second shows its artist.
    EXPECT_EQ(Ask(NMS_SET_CATALOG, Bytes().I32(7).b), "");
    EXPECT_EQ(Music().m_nCatalog, 0);
    EXPECT_EQ(Ask(NMS_SET_CATALOG, Bytes().I32(1).b), "");
    EXPECT_EQ(Music().m_nCatalog, 1);
    EXPECT_EQ(Music().m_nListMode, CMusicDataProvider::kRoot);
    const std::string second = Ask(NMS_GET_ARTISTS);
    EXPECT_NE(second.find("Solo"), std::string::npos);
    EXPECT_EQ(second.find("Ann Arbor"), std::string::npos);
    Ask(NMS_SET_CATALOG, Bytes().I32(0).b);

    // Play lists: one file of the folder is listed and loads; foreign ones are ignored.
    const std::string lists = plat::joinPath(data_, "Play Lists/Music");
    ASSERT_TRUE(plat::makeFolders(lists));
    CMusicFileRec rec;
    rec.m_sFile = main_ + "/Bo Carter/Road/01 Miles.mp3";
    rec.m_sArtist = "Bo Carter";
    std::string list;
    {
        ndx::CArchiveWriter w(list);
        w << int32_t(1);
        rec.Store(w);
    }
    const std::string mine = plat::joinPath(lists, "Mix.nmpl");
    const std::string outside = plat::joinPath(root_, "Outside.nmpl");
    ASSERT_TRUE(plat::writeFileAtomic(mine, list));
    ASSERT_TRUE(plat::writeFileAtomic(outside, list));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(lists, "Mix.txt"), list));
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(lists, ".Hidden.nmpl"), list));
    ASSERT_EQ(::symlink(outside.c_str(), plat::joinPath(lists, "Link.nmpl").c_str()), 0);
    const std::string listed = Ask(NMS_GET_PLAYLISTS);
    ASSERT_GE(listed.size(), ndx::kRemoteHeaderSize + 4);
    EXPECT_EQ(listed.substr(0, ndx::kRemoteHeaderSize), Header(NMS_PLAYLISTS));
    EXPECT_NE(listed.find(mine), std::string::npos);
    EXPECT_EQ(listed.find("Hidden"), std::string::npos);

    Ask(NMS_GET_ALBUMS, Bytes().I32(0).b);
    Ask(NMS_GET_ALBUM_FILES, Bytes().I32(0).I32(0).b);
    const std::string kept = Music().m_aFiles.at(0).m_sFile;
    Command(NMS_MC_ADD_FILE, Bytes().I32(0).I32(0).Str(kept));
    for (const std::string& foreign : {outside, plat::joinPath(lists, "Mix.txt"), plat::joinPath(lists, "Link.nmpl"),
                                       lists + "/../../Outside.nmpl", plat::joinPath(lists, ".Hidden.nmpl"),
                                       std::string("Mix.nmpl"), plat::joinPath(lists, "Gone.nmpl")}) {
        EXPECT_EQ(Ask(NMS_SET_PLAYLIST, Bytes().Str(foreign).b), "") << foreign;
        EXPECT_EQ(Selection(), std::vector<std::string>{kept}) << foreign;
    }
    EXPECT_NE(Log().find("is not one of the music play lists"), std::string::npos);
    Ask(NMS_SET_PLAYLIST, Bytes().Wide(mine).b);
    EXPECT_EQ(Selection(), std::vector<std::string>{rec.m_sFile});

    // Pictures. The album cover as the database names it: 16 x 16 over black.
    Ask(NMS_GET_ALBUMS, Bytes().I32(0).b);
    const std::string cover = Music().GetAlbumAt(0)->m_sImage;
    ASSERT_FALSE(cover.empty());
    const plat::Image coverPic = plat::Image::load(cover);
    ASSERT_EQ(coverPic.width(), 16);
    Bytes coverBytes;
    coverBytes.I32(20 + 16 * 16 * 4).I32(0).I32(16).I32(16).I32(64);
    ndx::CArchiveWriter(coverBytes.b) << uint16_t(1) << uint16_t(32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const plat::Argb p = coverPic.argbAt(x, y);
            const char px[4] = {static_cast<char>(p & 0xFF), static_cast<char>((p >> 8) & 0xFF),
                                static_cast<char>((p >> 16) & 0xFF), static_cast<char>(0xFF)};
            coverBytes.b.append(px, 4);
        }
    EXPECT_EQ(Ask(NMS_GET_ALBUM_IMAGE, Bytes().I32(99).I32(0).b), Header(NMS_ALBUM_IMAGE) + coverBytes.b);
    EXPECT_EQ(Ask(NMS_GET_IMAGE, Bytes().Str(cover).b), Header(NMS_IMAGE) + coverBytes.b);
    EXPECT_EQ(Ask(NMS_GET_IMAGE, Bytes().Wide(cover).b), Header(NMS_IMAGE) + coverBytes.b);
    EXPECT_EQ(Ask(NMS_GET_ALBUM_IMAGE, Bytes().I32(0).I32(5).b), Header(NMS_ALBUM_IMAGE) + Bytes().I32(0).b);
    // Ann Arbor's picture is its album's cover; Bo Carter has none.
    ASSERT_EQ(Music().GetArtistAt(0)->m_sImage, cover);
    EXPECT_EQ(Ask(NMS_GET_ARTIST_IMAGE, Bytes().I32(0).b), Header(NMS_ARTIST_IMAGE) + coverBytes.b);
    EXPECT_EQ(Ask(NMS_GET_ARTIST_IMAGE, Bytes().I32(1).b), Header(NMS_ARTIST_IMAGE) + Bytes().I32(0).b);
    EXPECT_EQ(Ask(NMS_GET_ARTIST_IMAGE, Bytes().I32(-1).b), Header(NMS_ARTIST_IMAGE) + Bytes().I32(0).b);

    // A picture of the cover cache with a half-transparent and a transparent pixel: over
    // opaque black, the top row first.
    const std::string cache = plat::joinPath(data_, "ImageCache");
    ASSERT_TRUE(plat::makeFolders(cache));
    plat::Image pic(2, 2, true);
    pic.setArgb(0, 0, 0x80FF0000u);  // red, half
    pic.setArgb(1, 0, 0xFF0000FFu);  // blue
    pic.setArgb(0, 1, 0xFF00FF00u);  // green
    const std::string cached = plat::joinPath(cache, "CDCover0.png");
    ASSERT_TRUE(pic.save(cached));
    const std::string reply = Ask(NMS_GET_IMAGE, Bytes().Str(cached).b);
    ASSERT_EQ(reply.size(), ndx::kRemoteHeaderSize + 4 + 20 + 16);
    const auto* px = reinterpret_cast<const unsigned char*>(reply.data() + ndx::kRemoteHeaderSize + 24);
    EXPECT_NEAR(px[2], 0x80, 1);  // row 0, pixel 0: red at half over black
    EXPECT_EQ(px[0] + px[1], 0);
    EXPECT_EQ(px[3], 0xFF);
    EXPECT_EQ(std::vector<int>(px + 4, px + 8), (std::vector<int>{0xFF, 0, 0, 0xFF}));    // blue
    EXPECT_EQ(std::vector<int>(px + 8, px + 12), (std::vector<int>{0, 0xFF, 0, 0xFF}));   // green
    EXPECT_EQ(std::vector<int>(px + 12, px + 16), (std::vector<int>{0, 0, 0, 0xFF}));     // black

    // What the library does not name, or is no picture file: size 0.
    const std::string foreign = plat::joinPath(root_, "foreign.jpg");
    ASSERT_TRUE(plat::copyFile(cover, foreign));
    ASSERT_EQ(::symlink(foreign.c_str(), plat::joinPath(cache, "Link.jpg").c_str()), 0);
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(cache, "sub")));
    ASSERT_TRUE(plat::copyFile(cover, plat::joinPath(cache, "sub/x.jpg")));
    ASSERT_TRUE(plat::copyFile(cover, plat::joinPath(cache, "cover.txt")));
    for (const std::string& path :
         {foreign, plat::joinPath(cache, "Link.jpg"), plat::joinPath(cache, "sub/x.jpg"), plat::joinPath(cache, "cover.txt"),
          rec.m_sFile, std::string("/etc/passwd"), std::string("folder.jpg"), cache + "/../../main/Ann Arbor/x.jpg",
          std::string()})
        EXPECT_EQ(Ask(NMS_GET_IMAGE, Bytes().Str(path).b), Header(NMS_IMAGE) + Bytes().I32(0).b) << path;
}

// The recording music player's model of device 0: state, queue index, position (ms), volume
// and the queue ("a|b|...").
struct PlayerDevice {
    int state = 0, index = 0, volume = 0;
    long long positionMs = 0;
    std::string queue;
};
PlayerDevice DeviceOf(const plat::DispatchRef& player) {
    const std::string s = testplayers::DeviceState(player, 0);
    PlayerDevice d;
    int mute = 0, used = 0;
    std::sscanf(s.c_str(), "%d %d %lld %d %d %n", &d.state, &d.index, &d.positionMs, &d.volume, &mute, &used);
    d.queue = s.substr(static_cast<size_t>(used));
    return d;
}

// With the recording music player attached: play, pause, resume and stop, the seek steps and
// the volume reach the player of the now-playing device, and the state, position and volume
// answers carry the player's own values (the suite clock held still, so the position is
// known); a move while the music list is not the frame's moves the player's queue alone.
TEST_F(MusicRemote, PlayerSubCommandsReachThePlayerAndAnswerItsValues) {
    ASSERT_TRUE(plat::startTestClock(plat::joinPath(root_, "clock"), 1'700'000'000'000));
    const plat::DispatchRef player = testplayers::Create("KetMusicPlayer.Ctrl");
    ASSERT_TRUE(player);
    f_.m_musicPlayer = player;
    Ask(NMS_GET_ARTISTS);
    Ask(NMS_GET_ALBUMS, Bytes().I32(0).b);
    Ask(NMS_GET_ALBUM_FILES, Bytes().I32(0).I32(0).b);
    ASSERT_EQ(Music().m_aFiles.size(), 2u);
    const std::string p0 = Music().m_aFiles[0].m_sFile, p1 = Music().m_aFiles[1].m_sFile;
    for (const std::string& path : {p0, p1}) Command(NMS_MC_ADD_FILE, Bytes().I32(0).I32(0).Str(path));
    ASSERT_NE(Music().NowPlaying(), nullptr);
    EXPECT_EQ(DeviceOf(player).queue, p0 + "|" + p1);
    EXPECT_EQ(DeviceOf(player).state, 3);
    auto state = [&] { return Command(NMS_MC_GET_STATE); };
    auto stateReply = [](int32_t s, int32_t i) {
        return Header(NMS_MUSIC_STATUS, NMS_MC_GET_STATE) + Bytes().I32(s).I32(i).b;
    };
    auto positionReply = [](int64_t ms) {
        return Header(NMS_MUSIC_STATUS, NMS_MC_GET_POSITION) + Bytes().I64(ms * 10000).I64(180000LL * 10000).b;
    };
    auto volumeReply = [](int32_t v) { return Header(NMS_MUSIC_STATUS, NMS_MC_GET_VOLUME) + Bytes().I32(v).b; };
    // The provider follows the player's events.
    auto deviceState = [&](int s) { return Serve([&] { return Music().m_pDevice->m_nState == s; }); };

    // Play the second entry: the player plays it; the state answer is the player's.
    EXPECT_EQ(Command(NMS_MC_PLAY_FILE, Bytes().Wide(p1)), "");
    ASSERT_TRUE(deviceState(1));
    EXPECT_EQ(DeviceOf(player).state, 1);
    EXPECT_EQ(DeviceOf(player).index, 1);
    ASSERT_TRUE(Serve([&] { return Music().NowPlaying()->m_rFile.m_sFile == p1; }));
    EXPECT_EQ(state(), stateReply(1, 1));

    // The position as the player counts it, then the seek steps (5 s each way).
    plat::advanceTestClock(12000);
    EXPECT_EQ(Command(NMS_MC_GET_POSITION), positionReply(12000));
    EXPECT_EQ(Command(NMS_MC_FORWARD), "");
    EXPECT_EQ(DeviceOf(player).positionMs, 17000);
    EXPECT_EQ(Command(NMS_MC_GET_POSITION), positionReply(17000));
    EXPECT_EQ(Command(NMS_MC_BACKWARD), "");
    EXPECT_EQ(Command(NMS_MC_BACKWARD), "");
    EXPECT_EQ(Command(NMS_MC_GET_POSITION), positionReply(7000));

    // The volume: set on the player, read back from it, stepped by the volume keys.
    EXPECT_EQ(Command(NMS_MC_SET_VOLUME, Bytes().I32(40)), "");
    EXPECT_EQ(DeviceOf(player).volume, 40);
    EXPECT_EQ(Command(NMS_MC_GET_VOLUME), volumeReply(40));
    EXPECT_EQ(Command(NMS_MC_VOLUME_UP), "");
    EXPECT_EQ(Command(NMS_MC_GET_VOLUME), volumeReply(45));
    EXPECT_EQ(Command(NMS_MC_VOLUME_DOWN), "");
    EXPECT_EQ(Command(NMS_MC_VOLUME_DOWN), "");
    EXPECT_EQ(DeviceOf(player).volume, 35);
    EXPECT_EQ(Command(NMS_MC_GET_VOLUME), volumeReply(35));

    // A path outside the selection pauses; resume plays on from the same place.
    EXPECT_EQ(Command(NMS_MC_PLAY_FILE, Bytes().Str(main_ + "/elsewhere.mp3")), "");
    EXPECT_EQ(DeviceOf(player).state, 2);
    EXPECT_EQ(state(), stateReply(2, 1));
    plat::advanceTestClock(3000);
    EXPECT_EQ(Command(NMS_MC_GET_POSITION), positionReply(7000));
    EXPECT_EQ(Command(NMS_MC_RESUME), "");
    ASSERT_TRUE(deviceState(1));
    EXPECT_EQ(DeviceOf(player).state, 1);
    plat::advanceTestClock(1000);
    EXPECT_EQ(Command(NMS_MC_GET_POSITION), positionReply(8000));

    // Stop: the player stops where it was; its stop notice empties the now-playing record, so
    // the state answer is the one of nothing playing.
    EXPECT_EQ(Command(NMS_MC_STOP), "");
    EXPECT_EQ(DeviceOf(player).state, 3);
    ASSERT_TRUE(deviceState(3));
    EXPECT_EQ(state(), stateReply(3, -1));

    // The frame shows another provider: a move reorders the player's queue, not the selection.
    f_.m_pCurProvider = nullptr;
    EXPECT_EQ(Command(NMS_MC_MOVE_UP, Bytes().I32(1)), "");
    EXPECT_EQ(DeviceOf(player).queue, p1 + "|" + p0);
    EXPECT_EQ(Selection(), (std::vector<std::string>{p0, p1}));

    f_.StopNowPlaying();
    ::unsetenv("NDX_TEST_CLOCK");
}

// Over the port, requests that come in one read are served before the loop reaches the
// player's notices of the first: a state asked right after a play is the player's (not the
// stopped answer of an empty now-playing record), and a stop followed at once by a play
// leaves the new entry playing with the now-playing window shown (the stop notice, handled
// after the play began, ends nothing). A stop alone still stops.
TEST_F(MusicRemote, StateRightAfterPlayAndStopThenPlayOverThePort) {
    const plat::DispatchRef player = testplayers::Create("KetMusicPlayer.Ctrl");
    ASSERT_TRUE(player);
    f_.m_musicPlayer = player;
    remote_ = std::make_unique<CGenRemoteCtrl>(f_);
    ASSERT_GT(remote_->ListenPort(), 0);
    Ask(NMS_GET_ARTISTS);
    Ask(NMS_GET_ALBUMS, Bytes().I32(0).b);
    Ask(NMS_GET_ALBUM_FILES, Bytes().I32(0).I32(0).b);
    ASSERT_EQ(Music().m_aFiles.size(), 2u);
    const std::string p0 = Music().m_aFiles[0].m_sFile, p1 = Music().m_aFiles[1].m_sFile;
    for (const std::string& path : {p0, p1}) Command(NMS_MC_ADD_FILE, Bytes().I32(0).I32(0).Str(path));
    CMusicView* view = Music().NowPlaying();
    ASSERT_NE(view, nullptr);
    Serve([] { return true; });

    auto command = [](int32_t sub, const Bytes& args = {}) {
        return Header(NMS_MUSIC_COMMAND) + Bytes().I32(sub).Raw(args.b).b;
    };
    const std::string stateReply1 = Header(NMS_MUSIC_STATUS, NMS_MC_GET_STATE) + Bytes().I32(1).I32(1).b;
    const std::string stateReply0 = Header(NMS_MUSIC_STATUS, NMS_MC_GET_STATE) + Bytes().I32(1).I32(0).b;
    const std::string stopped = Header(NMS_MUSIC_STATUS, NMS_MC_GET_STATE) + Bytes().I32(3).I32(-1).b;
    Client c;
    ASSERT_TRUE(c.Open(remote_->ListenPort()));
    std::string answer;

    // Nothing played yet: stopped.
    ASSERT_TRUE(c.Send(command(NMS_MC_GET_STATE)));
    ASSERT_TRUE(c.Take(stopped.size(), answer));
    EXPECT_EQ(answer, stopped);

    // Play and state in one write.
    ASSERT_TRUE(c.Send(command(NMS_MC_PLAY_FILE, Bytes().Str(p1)) + command(NMS_MC_GET_STATE)));
    ASSERT_TRUE(c.Take(stateReply1.size(), answer));
    EXPECT_EQ(answer, stateReply1);

    // Stop, play the other entry and state in one write; then the loop has every notice.
    ASSERT_TRUE(c.Send(command(NMS_MC_STOP) + command(NMS_MC_PLAY_FILE, Bytes().Str(p0)) + command(NMS_MC_GET_STATE)));
    ASSERT_TRUE(c.Take(stateReply0.size(), answer));
    EXPECT_EQ(answer, stateReply0);
    ASSERT_TRUE(Serve([&] {
        plat::Message m;
        return !plat::peekMessage(m, view->handle(), WM_NDX_MUSIC_NOTIFY, WM_NDX_MUSIC_NOTIFY, false);
    }));
    EXPECT_EQ(DeviceOf(player).state, 1);
    EXPECT_EQ(DeviceOf(player).index, 0);
    EXPECT_EQ(view->m_rFile.m_sFile, p0);
    EXPECT_EQ(Music().m_pDevice->m_nState, 1);
    EXPECT_EQ(Music().m_pDevice->m_sPlaying, p0);
    EXPECT_TRUE(view->m_bTimer);
    ASSERT_TRUE(c.Send(command(NMS_MC_GET_STATE)));
    ASSERT_TRUE(c.Take(stateReply0.size(), answer));
    EXPECT_EQ(answer, stateReply0);

    // A stop alone: stopped.
    ASSERT_TRUE(c.Send(command(NMS_MC_STOP) + command(NMS_MC_GET_STATE)));
    ASSERT_TRUE(c.Take(stopped.size(), answer));
    EXPECT_EQ(answer, stopped);
    EXPECT_EQ(DeviceOf(player).state, 3);
    EXPECT_TRUE(view->m_rFile.m_sFile.empty());
    EXPECT_EQ(Music().m_pDevice->m_nState, 3);
    EXPECT_FALSE(view->m_bTimer);
    f_.StopNowPlaying();
}

// Over the port: a request written in 500 one-byte pieces is served once whole, while the
// frame's timer keeps firing and a second client is served; an unfinished message past the
// cap closes only its own connection.
TEST_F(MusicRemote, PortServesWholeRequestsWithoutWaiting) {
    remote_ = std::make_unique<CGenRemoteCtrl>(f_);
    ASSERT_GT(remote_->ListenPort(), 0);
    Ask(NMS_GET_ARTISTS);
    Ask(NMS_GET_ALBUMS, Bytes().I32(0).b);
    const std::string golden = Ask(NMS_GET_ALBUM_FILES, Bytes().I32(0).I32(0).b);
    const std::string devices = Ask(NMS_GET_DEVICES);
    ASSERT_GT(golden.size(), ndx::kRemoteHeaderSize + 4);

    Client slow, quick;
    ASSERT_TRUE(slow.Open(remote_->ListenPort()));
    ASSERT_TRUE(quick.Open(remote_->ListenPort()));
    ASSERT_TRUE(Serve([&] { return remote_->ClientCount() == 2; }));
    ASSERT_TRUE(f_.setTimer(kTickTimer, 5));
    const std::string request = Header(NMS_GET_ALBUM_FILES) + Bytes().I32(0).I32(0).b;
    for (size_t i = 0; i < 500; ++i) {
        ASSERT_TRUE(slow.Send(request.substr(i, 1)));
        if (i % 100 == 50) {
            // The frame goes on: its timer fires and the other client is answered.
            const int ticks = f_.ticks;
            ASSERT_TRUE(Serve([&] { return f_.ticks > ticks; }));
            ASSERT_TRUE(quick.Send(Header(NMS_GET_DEVICES)));
            std::string answer;
            ASSERT_TRUE(quick.Take(devices.size(), answer));
            EXPECT_EQ(answer, devices);
            EXPECT_TRUE(slow.Quiet());
        }
    }
    const int ticks = f_.ticks;
    ASSERT_TRUE(Serve([&] { return f_.ticks > ticks + 2; }));
    EXPECT_TRUE(slow.Quiet());
    ASSERT_TRUE(slow.Send(request.substr(500)));
    std::string answer;
    ASSERT_TRUE(slow.Take(golden.size(), answer));
    EXPECT_EQ(answer, golden);
    f_.killTimer(kTickTimer);

    // A play-list path whose message can never be whole within the cap: that client goes,
    // the other stays served.
    Client big;
    ASSERT_TRUE(big.Open(remote_->ListenPort()));
    ASSERT_TRUE(Serve([&] { return remote_->ClientCount() == 3; }));
    std::string claim = Header(NMS_SET_PLAYLIST);
    ndx::CArchiveWriter(claim) << uint8_t(0xFF) << uint16_t(65500);
    // The text would end at 66,011 bytes; the cap (64 KiB) comes first.
    big.Send(claim + std::string(65100, 'a'));
    EXPECT_TRUE(big.ClosedByFrame());
    EXPECT_EQ(remote_->ClientCount(), 2u);
    EXPECT_NE(Log().find("MusicLink: message 2021 too long, connection closed"), std::string::npos) << Log();
    // A text claiming more than any request may carry closes at once.
    Client liar;
    ASSERT_TRUE(liar.Open(remote_->ListenPort()));
    std::string lie = Header(NMS_MUSIC_COMMAND) + Bytes().I32(NMS_MC_PLAY_FILE).b;
    ndx::CArchiveWriter(lie) << uint8_t(0xFF) << uint16_t(0xFFFE) << uint8_t(0xFF) << uint16_t(0xFFFF)
                             << uint32_t(40000);
    ASSERT_TRUE(liar.Send(lie));
    EXPECT_TRUE(liar.ClosedByFrame());
    ASSERT_TRUE(quick.Send(Header(NMS_GET_DEVICES)));
    ASSERT_TRUE(quick.Take(devices.size(), answer));
    EXPECT_EQ(answer, devices);
    EXPECT_EQ(remote_->ClientCount(), 2u);
}
