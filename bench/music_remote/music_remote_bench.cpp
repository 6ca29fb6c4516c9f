// The music remote in one run, over a catalogue of 2,000 artists in DiscMeta's database (the
// first artist with one album of 500 tracks, every other with one album of one track):
// - over the port: a client on 127.0.0.1 asks the shell's frame for NMS_GET_ARTISTS and for
//   NMS_GET_ALBUM_FILES of the 500 tracks, and reads each whole reply, the frame serving on its
//   loop as the shell does;
// - against plain sqlite3: the same rows queried and encoded into the same reply bytes in
//   process.
// The goal is at most twice the plain side's time. Both run alternately in each iteration so
// they meet the same cache state.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/remotectrl.h"
#include "archive/archive.h"
#include "db/CppSQLite3.h"
#include "discmeta/discmeta.h"
#include "frame_bench.h"
#include "link/link.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/net/socket.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "store/catalogs.h"

namespace {

constexpr int kArtists = 2000;
constexpr int kBigAlbum = 500;

constexpr const char* kDesign =
    "<views><view module='_music_' title='Music'><mainpanel id='artists'/>"
    "<menu><menuline text='Back' function='_back_'/></menu>"
    "<layout xoff='0' yoff='0'><row space='*'><col space='30%'><menu/></col><col space='*'><mainpanel/></col></row>"
    "</layout></view></views>";

const char* const kPlainArtists =
    "select ArtistDataPath, ArtistDataDir, ArtistData, ArtistTitle, ArtistImage, ArtistFileMode from music_artists "
    "order by ArtistTitle";
const char* const kPlainFiles =
    "select FileFile, FileSize, FileTime, FileData, FileImage, FileArtist, FileAlbum, FileGenre, FileYear, "
    "FileDuration from music_files where AlbumId=(select id from music_albums where AlbumTitle='Album 0000')";

std::string Header(int32_t code) {
    const ndx::_CRemoteMsgHdr h(ndx::kMusicLinkTag, code);
    return std::string(reinterpret_cast<const char*>(h.Bytes().data()), ndx::kRemoteHeaderSize);
}

// A remote program's connection, driven by the same loop as the frame: what arrives is kept.
class Client : public plat::net::AsyncSocket {
public:
    bool Open(int port) {
        plat::net::Socket s;
        return s.connect("127.0.0.1", port, 10000) && attach(s.release());
    }
    std::string reply;
    bool gone = false;

protected:
    void onReceive(int) override {
        char b[65536];
        for (long n; (n = receive(b, sizeof b)) > 0;) reply.append(b, static_cast<size_t>(n));
    }
    void onClose(int) override { gone = true; }
};

// The reply kinds: what one entry holds.
enum class Kind { Artists, Albums, Files };

struct Fixture {
    CKetTVPVRApp app;
    CMainFrame frame;
    std::unique_ptr<CGenRemoteCtrl> remote;
    Client client;
    std::string db, error;

    Fixture() {
        const char* tmp = std::getenv("TMPDIR");
        const std::string root =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-music-remote-" + std::to_string(::getpid());
        plat::removeTree(root);
        // A home of its own: the user's settings (a music filter left set) stay out of it.
        ::setenv("NDX_HOME", plat::joinPath(root, "home").c_str(), 1);
        static int argc = 1;
        static char arg0[] = "bench_music_remote";
        static char* argv[] = {arg0, nullptr};
        plat::initUi(argc, argv);
        const std::string data = plat::joinPath(root, "data"), music = plat::joinPath(root, "music");
        plat::makeFolders(music);
        if (!MakeDatabase(data, music)) return;
        // The catalogue over that database (its folder exists; the library is there, so no scan).
        CCatModules modules;
        auto module = std::make_unique<CCatModule>();
        module->m_nModule = CCatModule::modMusic;
        CCatRec cat;
        cat.m_sName = "Bench";
        cat.m_sPath = music;
        module->m_arCatalogs.push_back(cat);
        modules.push_back(std::move(module));
        if (!SaveCatalogs(modules, data)) {
            error = "Catalogs.xml cannot be written";
            return;
        }
        plat::Profile& profile = plat::appProfile();
        profile.writeInt("Settings", "UseFade", 0);
        profile.writeInt("Settings", "MusicLinkPort", 0);
        profile.writeString("Settings", "MusicLinkAddress", "127.0.0.1");
        profile.writeInt("Settings", "MusicArtistView", 1);
        const std::string design = plat::joinPath(root, "music.xml");
        plat::writeFileAtomic(design, kDesign);
        app.m_rcFrame = {0, 0, 1280, 720};
        ndx::bench::OpenFrame(frame, app.m_rcFrame);
        frame.m_sDataFolder = data;
        frame.m_sInstallFolder = plat::parentPath(plat::parentPath(NDX_DISCMETA_MODULE));
        frame.m_catalogs.Load(data);
        frame.m_sDesignFolder = root;
        frame.ReadDesignFile(design, false);
        remote = std::make_unique<CGenRemoteCtrl>(frame);
        if (remote->ListenPort() <= 0 || !client.Open(remote->ListenPort())) {
            error = "the music remote port cannot be reached";
            return;
        }
    }

    // The empty tables from DiscMeta's scan of an empty folder, then the rows in one transaction.
    bool MakeDatabase(const std::string& data, const std::string& music) {
        plat::Library lib;
        if (!lib.load(NDX_DISCMETA_MODULE)) return error = "DiscMeta did not load", false;
        const auto start = lib.function<StartMusicScanFn>("StartMusicScan");
        const auto scan = lib.function<DoMusicScanFn>("DoMusicScan");
        const auto end = lib.function<EndMusicScanFn>("EndMusicScan");
        if (!start || !scan || !end) return error = "DiscMeta has no scan", false;
        start(data.c_str(), "Bench", 0, 0);
        scan(music.c_str(), "flac", "");
        if (end() != 0) return error = "the scan failed", false;
        db = plat::joinPath(data, "DataCache/Music/Bench.db3");
        CppSQLite3DB d;
        d.Open(db.c_str());
        d.Execute("BEGIN");
        for (int i = 0; i < kArtists; ++i) {
            const std::string artist = plat::strprintf("Artist %04d", i);
            const std::string dir = "/music/" + artist;
            const auto artistId = *d.InsertRow(
                "insert into music_artists (ArtistDataPath, ArtistDataDir, ArtistData, ArtistTitle, ArtistImage, "
                "ArtistFileMode) values(?, ?, ?, ?, ?, 0)",
                {"", dir, "<Artist><Title>" + artist + "</Title></Artist>", artist, dir + "/artist.jpg"});
            const std::string title = plat::strprintf("Album %04d", i);
            const std::string albumDir = dir + "/" + title;
            const auto albumId = *d.InsertRow(
                "insert into music_albums (ArtistId, AlbumDataPath, AlbumDataDir, AlbumData, AlbumTitle, AlbumImage, "
                "AlbumArtist, AlbumGenre, AlbumYear, AlbumFileMode) values(?, ?, ?, ?, ?, ?, ?, 'Jazz', '1999', 0)",
                {static_cast<long long>(artistId), "", albumDir, "", title, albumDir + "/folder.jpg", artist});
            const int tracks = i == 0 ? kBigAlbum : 1;
            for (int t = 1; t <= tracks; ++t)
                d.InsertRow("insert into music_files (AlbumId, FileFile, FileTitle, FileSize, FileTime, FileData, "
                            "FileImage, FileAlbum, FileArtist, FileGenre, FileYear, FileDuration) "
                            "values(?, ?, ?, 4000000, 1700000000, '', ?, ?, ?, 'Jazz', '1999', ' 3:30')",
                            {static_cast<long long>(albumId), plat::strprintf("%s/%03d Track.flac", albumDir.c_str(), t),
                             plat::strprintf("Track %03d", t), albumDir + "/folder.jpg", title, artist});
        }
        d.Execute("COMMIT");
        return true;
    }

    // Sends the request and gathers its whole reply (the count of entries tells its end) as
    // it arrives, the frame serving on the same loop; the reply's bytes.
    std::string Ask(const std::string& request, int32_t replyCode, Kind kind) {
        client.reply.clear();
        if (client.send(request) != static_cast<long>(request.size())) return {};
        plat::LoopOptions o;
        o.timeoutMs = 60000;
        plat::runUntil([&] { return client.gone || Whole(client.reply, replyCode, kind); }, o);
        return client.reply;
    }

    // Whether the reply holds its header, count and every entry.
    static bool Whole(const std::string& reply, int32_t replyCode, Kind kind) {
        if (reply.size() < ndx::kRemoteHeaderSize + 4) return false;
        if (ndx::_CRemoteMsgHdr::FromBytes(reply.data()).Code() != replyCode) return true;  // wrong: stop
        ndx::CArchiveReader in(std::string_view(reply).substr(ndx::kRemoteHeaderSize));
        const int32_t count = in.Read<int32_t>();
        for (int32_t i = 0; i < count && in.Ok(); ++i) {
            if (kind == Kind::Files) {
                in.SkipString();
                in.Skip(12);
                for (int s = 0; s < 7; ++s) in.SkipString();
            } else if (kind == Kind::Albums) {
                for (int s = 0; s < 6; ++s) in.SkipString();
                in.Skip(9);
            } else {
                for (int s = 0; s < 5; ++s) in.SkipString();
                in.Skip(5);
            }
        }
        return in.Ok() && in.AtEnd();
    }
};

Fixture& fixture() {
    static Fixture fx;
    return fx;
}

// The same replies from plain queries: each row's columns encoded as the entries are.
std::string PlainArtists(sqlite3* db) {
    std::string rows;
    int32_t n = 0;
    {
        ndx::CArchiveWriter w(rows);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, kPlainArtists, -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < 5; ++c) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                w.WriteString(t ? t : "");
            }
            w << static_cast<uint8_t>(sqlite3_column_int(st, 5) ? 1 : 0) << n++;
        }
        sqlite3_finalize(st);
    }
    std::string reply = Header(NMS_ARTISTS);
    ndx::CArchiveWriter(reply) << n;
    return reply + rows;
}

std::string PlainFiles(sqlite3* db) {
    std::string rows;
    int32_t n = 0;
    {
        ndx::CArchiveWriter w(rows);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, kPlainFiles, -1, &st, nullptr);
        auto text = [&](int c) {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            w.WriteString(t ? t : "");
        };
        while (sqlite3_step(st) == SQLITE_ROW) {
            text(0);
            w << static_cast<int32_t>(sqlite3_column_int(st, 1)) << static_cast<int64_t>(sqlite3_column_int64(st, 2));
            for (int c = 3; c <= 9; ++c) text(c);
            ++n;
        }
        sqlite3_finalize(st);
    }
    std::string reply = Header(NMS_ALBUM_FILES);
    ndx::CArchiveWriter(reply) << n;
    return reply + rows;
}

void RemoteAgainstPlainQueries(benchmark::State& state) {
    Fixture& fx = fixture();
    if (!fx.error.empty()) {
        state.SkipWithError(fx.error.c_str());
        return;
    }
    std::string albumFiles = Header(NMS_GET_ALBUM_FILES);
    ndx::CArchiveWriter(albumFiles) << int32_t(0) << int32_t(0);
    // The library opened and the first artist's albums loaded, as a remote browses.
    fx.Ask(Header(NMS_GET_ARTISTS), NMS_ARTISTS, Kind::Artists);
    std::string albums = Header(NMS_GET_ALBUMS);
    ndx::CArchiveWriter(albums) << int32_t(0);
    fx.Ask(albums, NMS_ALBUMS, Kind::Albums);

    using Clock = std::chrono::steady_clock;
    double plain = 0, port = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        sqlite3* db = nullptr;
        sqlite3_open_v2(fx.db.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        const std::string plainArtists = PlainArtists(db);
        const std::string plainFiles = PlainFiles(db);
        sqlite3_close(db);
        const auto t1 = Clock::now();
        const std::string artists = fx.Ask(Header(NMS_GET_ARTISTS), NMS_ARTISTS, Kind::Artists);
        const std::string files = fx.Ask(albumFiles, NMS_ALBUM_FILES, Kind::Files);
        const auto t2 = Clock::now();
        if (artists != plainArtists || files != plainFiles)
            state.SkipWithError("the port and the plain queries gave different replies");
        plain += ndx::bench::Seconds(t1 - t0);
        port += ndx::bench::Seconds(t2 - t1);
        state.counters["bytes"] = static_cast<double>(artists.size() + files.size());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["sqlite_ms"] = plain / n * 1000;
    state.counters["port_ms"] = port / n * 1000;
    state.counters["port_to_sqlite"] = plain > 0 ? port / plain : 0;  // goal: at most 2
}

BENCHMARK(RemoteAgainstPlainQueries)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// The same two requests served through the frame's memory carrier (as the remote-data window
// message serves them): the service's own share of the port's time.
void ServiceInProcess(benchmark::State& state) {
    Fixture& fx = fixture();
    if (!fx.error.empty()) {
        state.SkipWithError(fx.error.c_str());
        return;
    }
    auto serve = [&](int32_t code, const std::string& payload) {
        ndx::CArchiveReader in(payload);
        std::string reply;
        {
            ndx::CArchiveWriter out(reply);
            CGenRemoteCtrl::ServeMediaRequest(fx.frame, code, in, out, true);
        }
        return reply;
    };
    std::string indices;
    ndx::CArchiveWriter(indices) << int32_t(0) << int32_t(0);
    serve(NMS_GET_ARTISTS, {});
    serve(NMS_GET_ALBUMS, indices.substr(0, 4));
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = serve(NMS_GET_ARTISTS, {}).size() + serve(NMS_GET_ALBUM_FILES, indices).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(ServiceInProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
