// The handheld's link on loopback: its connection on a worker with the second try, every
// request's bytes against the golden file and against what the web server's client sends for
// the same request, each answer's effect on the document, answers arriving in pieces, several
// at once and a header alone, and fuzzed answers (cut, huge counts, a wrong tag, code 2600)
// that must neither crash nor allocate beyond what the bytes back (ASan).
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "link/link.h"
#include "mainframe.h"
#include "music_link.h"
#include "musctrlapp.h"
#include "musctrldlg.h"
#include "musctrldoc.h"
#include "nowplayingpage.h"
#include "plat/dialog.h"
#include "musctrlsettings.h"
#include "ndx_test.h"
#include "ndx_ui.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/net/socket.h"
#include "plat/ui/loop.h"
#include "selectmusicpage.h"
#include "ui_steps.h"

using handheld_test::Pump;

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ndx::test::ensureUi(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

std::string Header(int32_t code, int status = 0, std::string_view tag = ndx::kMusicLinkTag) {
    ndx::_CRemoteMsgHdr h(tag, code);
    if (status)
        h.Bytes()[kMusicStatusByte] = static_cast<unsigned char>(status);
    return std::string(reinterpret_cast<const char*>(h.Bytes().data()), ndx::kRemoteHeaderSize);
}

// Values in the archive form.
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

// Answer records as the shell writes them (texts single-byte, or wide where asked).
Bytes& Artist(Bytes& b, const std::string& name, int32_t index) {
    return b.Str("/data/" + name).Str("folder").Str("data").Str(name).Str("").U8(0).I32(index);
}
Bytes& Album(Bytes& b, const std::string& name, int32_t artist, int32_t index) {
    return b.Str("/data/" + name).Str("folder").Str("data").Str(name).Str("cover.jpg").Str("artist").U8(1).I32(artist).I32(
        index);
}
Bytes& Track(Bytes& b, const std::string& path, bool wide = false) {
    if (wide)
        b.Wide(path);
    else
        b.Str(path);
    b.I32(7).I64(0);
    for (const char* t : {"data", "/pics/cover.jpg", "Artist", "Album", "Jazz", "2001", "1:00"}) b.Str(t);
    return b;
}

// A peer standing where the shell's port is: takes the handheld's connection, reads its
// requests and writes answers, byte for byte.
class Peer {
public:
    Peer() {
        EXPECT_TRUE(listener_.listen("127.0.0.1", 0));
        port = listener_.localAddress().port();
    }
    bool Accept() { return listener_.accept(conn, 20000); }
    // Exactly n bytes of what the handheld sent.
    std::string Read(size_t n) {
        std::string b(n, '\0');
        const long got = conn.receive(b.data(), n, 20000, plat::net::Socket::WaitAll);
        b.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return b;
    }
    bool Write(std::string_view s) { return conn.sendAll(s, 20000); }
    // The handheld closed its side (after what it sent).
    bool ClosedByPeer() {
        char c;
        return conn.receive(&c, 1, 20000) == 0;
    }
    int port = 0;
    plat::net::Socket conn;

private:
    plat::net::Socket listener_;
};

// A document connected to a peer, counting the answers it applied.
struct Linked {
    Peer peer;
    CMusCtrlDoc doc;
    std::vector<int32_t> answers;
    std::vector<std::string> sent;

    bool Connect() {
        doc.m_fnAnswered = [this](int32_t code) { answers.push_back(code); };
        doc.m_fnSent = [this](const std::string& s) { sent.push_back(s); };
        bool done = false, ok = false;
        doc.ConnectTo("127.0.0.1", peer.port, false, [&](bool r) {
            done = true;
            ok = r;
        });
        if (!peer.Accept())
            return false;
        return Pump([&] { return done; }) && ok && doc.m_bConnected;
    }
    // Writes bytes from a thread of its own (the document reads on this one) and serves the
    // loop until until() holds and the writer is done; whether the write went through.
    bool Deliver(const std::string& bytes, const std::function<bool()>& until) {
        std::atomic<bool> wrote{false};
        bool ok = false;
        std::thread writer([&] {
            ok = peer.conn.sendAll(bytes, 20000);
            wrote = true;
        });
        const bool done = Pump([&] { return wrote && until(); });
        writer.join();
        return done && ok;
    }
    // Writes bytes and serves the loop until n more answers were applied.
    bool Answer(const std::string& bytes, size_t n = 1) {
        const size_t want = answers.size() + n;
        return Deliver(bytes, [&] { return answers.size() >= want || !doc.m_bConnected; }) && answers.size() >= want;
    }
    // Writes bytes and serves the loop until the document let the link go.
    bool AnswerBreaks(const std::string& bytes) {
        Deliver(bytes, [&] { return !doc.m_bConnected; });
        return !doc.m_bConnected;
    }
};

std::map<std::string, std::string> Golden() {
    std::map<std::string, std::string> out;
    std::ifstream f(NDX_DATA("requests.golden"));
    std::string line;
    while (std::getline(f, line)) {
        const size_t colon = line.find(':');
        std::string bytes;
        for (size_t i = colon + 1; i + 1 < line.size() + 1 && i + 2 <= line.size(); i += 2)
            bytes.push_back(static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16)));
        out[line.substr(0, colon)] = bytes;
    }
    return out;
}

const std::string kPath = "/music/Zo\xC3\xAB/\xC3\x89t\xC3\xA9/01 Soleil.mp3";
const std::string kCover = "/music/Zo\xC3\xAB/\xC3\x89t\xC3\xA9/cover.jpg";

// Each request of the document by the golden file's name.
std::vector<std::pair<std::string, std::function<void(CMusCtrlDoc&)>>> Requests() {
    const std::string longPath = "/music/" + std::string(300, 'x') + ".mp3";
    return {
        {"get_artists", [](CMusCtrlDoc& d) { d.GetArtists(); }},
        {"get_albums", [](CMusCtrlDoc& d) { d.GetAlbums(3); }},
        {"get_album_files", [](CMusCtrlDoc& d) { d.GetAlbumFiles(3, 1); }},
        {"get_selected", [](CMusCtrlDoc& d) { d.GetSelected(2); }},
        {"get_devices", [](CMusCtrlDoc& d) { d.GetDevices(); }},
        {"set_device", [](CMusCtrlDoc& d) { d.SetDevice(1); }},
        {"get_image", [](CMusCtrlDoc& d) { d.GetImage(kCover); }},
        {"add_file", [](CMusCtrlDoc& d) { d.AddFile(3, 1, kPath); }},
        {"remove_file", [](CMusCtrlDoc& d) { d.RemoveFile(kPath); }},
        {"remove_file_long", [longPath](CMusCtrlDoc& d) { d.RemoveFile(longPath); }},
        {"move_up", [](CMusCtrlDoc& d) { d.MoveUp(4); }},
        {"move_down", [](CMusCtrlDoc& d) { d.MoveDown(4); }},
        {"clear", [](CMusCtrlDoc& d) { d.ClearSelected(); }},
        {"play_file", [](CMusCtrlDoc& d) { d.PlayFile(kPath); }},
        {"play_file_empty", [](CMusCtrlDoc& d) { d.PlayFile(""); }},
        {"stop", [](CMusCtrlDoc& d) { d.Stop(); }},
        {"get_state", [](CMusCtrlDoc& d) { d.GetState(); }},
        {"forward", [](CMusCtrlDoc& d) { d.Forward(); }},
        {"backward", [](CMusCtrlDoc& d) { d.Backward(); }},
        {"get_position", [](CMusCtrlDoc& d) { d.GetPosition(); }},
        {"next_track", [](CMusCtrlDoc& d) { d.NextTrack(); }},
        {"prev_track", [](CMusCtrlDoc& d) { d.PrevTrack(); }},
        {"select_all", [](CMusCtrlDoc& d) { d.SelectAll(3, 1); }},
        {"bye", [](CMusCtrlDoc& d) { d.SayGoodbye(); }},
    };
}

// ---- the web server's client, its requests kept ------------------------------------------------

class Capture : public ndxweb::MusicCarrier {
public:
    ndx::CArchiveReader* Send(const std::string& message, bool) override {
        requests.push_back(message);
        return nullptr;
    }
    bool PayloadFollows() override { return false; }
    void End() override {}
    std::vector<std::string> requests;
};

// A request's values in order: "i:<n>" for an int32 and "s:<text>" for a text (either form).
std::vector<std::string> Values(const std::string& message, const std::string& shape) {
    std::vector<std::string> v;
    ndx::CArchiveReader in(std::string_view(message).substr(ndx::kRemoteHeaderSize));
    for (char c : shape) {
        if (c == 'i')
            v.push_back("i:" + std::to_string(in.Read<int32_t>()));
        else
            v.push_back("s:" + in.ReadString());
    }
    v.push_back(in.Ok() && in.AtEnd() ? "end" : "trailing or short");
    return v;
}

} // namespace

// ---- requests ----------------------------------------------------------------------------------------

TEST(HandheldRequests, EachRequestMatchesItsGoldenBytes) {
    const auto golden = Golden();
    for (const auto& [name, request] : Requests()) {
        SCOPED_TRACE(name);
        Linked l;
        ASSERT_TRUE(l.Connect());
        ASSERT_TRUE(golden.count(name));
        const std::string& want = golden.at(name);
        request(l.doc);
        EXPECT_EQ(ndx::test::hex(l.peer.Read(want.size())), ndx::test::hex(want));
        if (name == "bye") {
            EXPECT_FALSE(l.doc.m_bConnected);
            EXPECT_TRUE(l.peer.ClosedByPeer());
        }
    }
}

TEST(HandheldRequests, CarryTheCodesAndValuesOfTheWebServersClient) {
    Linked l;
    ASSERT_TRUE(l.Connect());
    auto capture = std::make_unique<Capture>();
    Capture* web = capture.get();
    ndxweb::CMusicRemoteClient client(std::move(capture));
    struct Case {
        const char* name;
        std::function<void(CMusCtrlDoc&)> handheld;
        std::function<void(ndxweb::CMusicRemoteClient&)> server;
        const char* shape;
    };
    const std::vector<Case> cases = {
        {"artists", [](CMusCtrlDoc& d) { d.GetArtists(); }, [](auto& c) { c.LoadArtists(); }, ""},
        {"albums", [](CMusCtrlDoc& d) { d.GetAlbums(3); }, [](auto& c) { c.LoadAlbums(3); }, "i"},
        {"album files", [](CMusCtrlDoc& d) { d.GetAlbumFiles(3, 1); }, [](auto& c) { c.LoadAlbumFiles(3, 1); }, "ii"},
        {"selected", [](CMusCtrlDoc& d) { d.GetSelected(2); }, [](auto& c) { c.LoadSelected(2); }, "i"},
        {"zones", [](CMusCtrlDoc& d) { d.GetDevices(); }, [](auto& c) { c.LoadDevices(); }, ""},
        {"add", [](CMusCtrlDoc& d) { d.AddFile(3, 1, kPath); }, [](auto& c) { c.AddFile(3, 1, kPath); }, "iiis"},
        {"remove", [](CMusCtrlDoc& d) { d.RemoveFile(kPath); }, [](auto& c) { c.RemoveFile(kPath); }, "is"},
        {"play", [](CMusCtrlDoc& d) { d.PlayFile(kPath); }, [](auto& c) { c.PlayFile(kPath); }, "is"},
        {"stop", [](CMusCtrlDoc& d) { d.Stop(); }, [](auto& c) { c.Stop(); }, "i"},
        {"state",
         [](CMusCtrlDoc& d) { d.GetState(); },
         [](auto& c) {
             int s = 0, i = 0;
             c.GetPlayState(s, i);
         },
         "i"},
        {"next", [](CMusCtrlDoc& d) { d.NextTrack(); }, [](auto& c) { c.NextTrack(); }, "i"},
        {"previous", [](CMusCtrlDoc& d) { d.PrevTrack(); }, [](auto& c) { c.PrevTrack(); }, "i"},
        {"select all", [](CMusCtrlDoc& d) { d.SelectAll(3, 1); }, [](auto& c) { c.SelectAll(3, 1); }, "ii" "i"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        l.sent.clear();
        web->requests.clear();
        c.handheld(l.doc);
        c.server(client);
        ASSERT_EQ(l.sent.size(), 1u);
        ASSERT_EQ(web->requests.size(), 1u);
        const std::string& mine = l.sent[0];
        const std::string& theirs = web->requests[0];
        // The same header, byte for byte; the same values, texts in either form.
        EXPECT_EQ(ndx::test::hex(mine.substr(0, ndx::kRemoteHeaderSize)),
                  ndx::test::hex(theirs.substr(0, ndx::kRemoteHeaderSize)));
        EXPECT_EQ(Values(mine, c.shape), Values(theirs, c.shape));
        // What went out on the link is what the hook saw.
        EXPECT_EQ(ndx::test::hex(l.peer.Read(mine.size())), ndx::test::hex(mine));
    }
}

TEST(HandheldRequests, AreSkippedWhileDisconnected) {
    CMusCtrlDoc doc;
    std::vector<std::string> sent;
    doc.m_fnSent = [&](const std::string& s) { sent.push_back(s); };
    for (const auto& [name, request] : Requests()) request(doc);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(doc.m_bConnected);
}

// ---- connecting ----------------------------------------------------------------------------------------

namespace {

// A port of 127.0.0.1 that refuses connections, on the test clock (which the second try's
// pause follows).
int RefusingPort() {
    EXPECT_TRUE(plat::startTestClock(plat::joinPath(ndx::test::home(), "clock"), 1'000'000));
    plat::net::Socket probe;
    EXPECT_TRUE(probe.listen("127.0.0.1", 0));
    return probe.localAddress().port();
}

struct Connecting {
    CMusCtrlDoc doc;
    bool done = false, ok = false;
    explicit Connecting(int port) {
        doc.ConnectTo("127.0.0.1", port, false, [this](bool r) {
            done = true;
            ok = r;
        });
    }
};

} // namespace

TEST(HandheldConnect, ARefusedFirstTryIsFollowedBySecondTwoSecondsLater) {
    // The first try is refused; the listener opens before the clock passes the pause, and the
    // second try finds it.
    const int port = RefusingPort();
    Connecting c(port);
    EXPECT_TRUE(c.doc.IsConnecting());
    ASSERT_TRUE(Pump([&] { return c.doc.ConnectTries() >= 1; }));
    plat::net::Socket listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", port));
    // The worker waits for the clock: nothing comes before it moves on.
    EXPECT_FALSE(Pump([&] { return c.done; }, 300));
    plat::advanceTestClock(2000);
    ASSERT_TRUE(Pump([&] { return c.done; }));
    EXPECT_TRUE(c.ok);
    EXPECT_TRUE(c.doc.m_bConnected);
    EXPECT_EQ(c.doc.m_link.m_sAddress, "127.0.0.1");
}

TEST(HandheldConnect, TwoRefusedTriesLeaveTheDocumentDisconnected) {
    Connecting c(RefusingPort());
    ASSERT_TRUE(Pump([&] { return c.doc.ConnectTries() >= 1; }));
    plat::advanceTestClock(2000);
    ASSERT_TRUE(Pump([&] { return c.done; }));
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.doc.ConnectTries(), 0) << "the worker is gone";
    EXPECT_FALSE(c.doc.m_bConnected);
    EXPECT_EQ(c.doc.m_link.m_sAddress, "");
}

TEST(HandheldConnect, ADocumentGoneWhileConnectingStopsItsWorker) {
    bool called = false;
    {
        Connecting c(RefusingPort());
        ASSERT_TRUE(Pump([&] { return c.doc.ConnectTries() >= 1; }));
        c.doc.ConnectTo("127.0.0.1", 1, false, [&](bool) { called = true; });
        // Waiting for the clock's pause: the document goes meanwhile.
    }
    Pump([] { return false; }, 200);
    EXPECT_FALSE(called);
}

TEST(HandheldConnect, APeerThatClosesLeavesTheDocumentDisconnectedWithItsLists) {
    Linked l;
    ASSERT_TRUE(l.Connect());
    Bytes zones;
    zones.Raw(Header(NMS_DEVICES)).I32(1).Str("z").Str("Hall");
    ASSERT_TRUE(l.Answer(zones.b));
    l.peer.conn.close();
    ASSERT_TRUE(Pump([&] { return !l.doc.m_bConnected; }));
    EXPECT_EQ(l.doc.m_arDevices.size(), 1u);
}

// ---- answers -----------------------------------------------------------------------------------------------

TEST(HandheldAnswers, EachAnswerFillsTheDocument) {
    Linked l;
    ASSERT_TRUE(l.Connect());
    Bytes artists;
    artists.Raw(Header(NMS_ARTISTS)).I32(3);
    Artist(artists, "Ann Arbor", 0);
    Artist(artists, "Bo Carter", 1);
    Artist(artists, "Zo\xC3\xAB", 2);
    ASSERT_TRUE(l.Answer(artists.b));
    ASSERT_EQ(l.doc.m_arArtists.size(), 3u);
    EXPECT_EQ(l.doc.m_arArtists[2].m_sTitle, "Zo\xC3\xAB");
    EXPECT_EQ(l.doc.m_arArtists[1].m_nIndex, 1);

    // Albums of the selected artist only.
    l.doc.m_nSelArtist = 1;
    Bytes albums;
    albums.Raw(Header(NMS_ALBUMS)).I32(3);
    Album(albums, "Road", 1, 0);
    Album(albums, "Stray", 0, 1);
    Album(albums, "Gravel", 1, 2);
    ASSERT_TRUE(l.Answer(albums.b));
    ASSERT_EQ(l.doc.m_arArtists[1].m_arAlbums.size(), 2u);
    EXPECT_EQ(l.doc.m_arArtists[1].m_arAlbums[1].m_sTitle, "Gravel");
    EXPECT_EQ(l.doc.m_arArtists[1].m_arAlbums[1].m_nAlbumIndex, 2);
    EXPECT_TRUE(l.doc.m_arArtists[0].m_arAlbums.empty());

    // The album's tracks, texts in either form.
    l.doc.m_nSelAlbum = 1;
    Bytes files;
    files.Raw(Header(NMS_ALBUM_FILES)).I32(2);
    Track(files, "/m/a.mp3");
    Track(files, kPath, true);
    ASSERT_TRUE(l.Answer(files.b));
    ASSERT_EQ(l.doc.SelectedAlbum()->m_arTracks.size(), 2u);
    EXPECT_EQ(l.doc.SelectedAlbum()->m_arTracks[1].m_sPath, kPath);
    EXPECT_EQ(l.doc.SelectedAlbum()->m_arTracks[1].m_sImage, "/pics/cover.jpg");
    EXPECT_EQ(l.doc.SelectedAlbum()->m_arTracks[1].m_nSize, 7u);

    // The selection, after which the state and the position are asked for.
    l.sent.clear();
    Bytes selected;
    selected.Raw(Header(NMS_SELECTED_FILES)).I32(1);
    Track(selected, kPath);
    ASSERT_TRUE(l.Answer(selected.b));
    ASSERT_EQ(l.doc.m_arSelected.size(), 1u);
    EXPECT_EQ(l.doc.m_arSelected[0].m_sArtist, "Artist");
    ASSERT_EQ(l.sent.size(), 2u);
    const auto golden = Golden();
    EXPECT_EQ(l.sent[0], golden.at("get_state"));
    EXPECT_EQ(l.sent[1], golden.at("get_position"));

    // Zones; the current zone stays.
    l.doc.m_nCurDevice = 1;
    Bytes zones;
    zones.Raw(Header(NMS_DEVICES)).I32(3).Str("a").Str(" Kitchen ").Str("b").Str("  ").Str("c").Str("");
    ASSERT_TRUE(l.Answer(zones.b));
    EXPECT_EQ(CMusCtrlDoc::ZoneNames(l.doc.m_arDevices), (std::vector<std::string>{"Kitchen", "Default", "Default"}));
    EXPECT_EQ(l.doc.m_nCurDevice, 1);
    Bytes none;
    none.Raw(Header(NMS_DEVICES)).I32(0);
    ASSERT_TRUE(l.Answer(none.b));
    EXPECT_TRUE(l.doc.m_arDevices.empty());
    EXPECT_EQ(CMusCtrlDoc::ZoneNames(l.doc.m_arDevices), std::vector<std::string>{"Default"});

    // Status answers, the ignored code and a picture of size 0 keep the link in step.
    Bytes rest;
    rest.Raw(Header(NMS_MUSIC_STATUS, NMS_MC_GET_STATE)).I32(1).I32(0);
    rest.Raw(Header(NMS_MUSIC_STATUS, NMS_MC_GET_POSITION)).I64(37'230'000'000).I64(43'210'000'000);
    rest.Raw(Header(NMS_IGNORED_ANSWER)).I32(77);
    rest.Raw(Header(NMS_IMAGE)).I32(0);
    ASSERT_TRUE(l.Answer(rest.b, 4));
    EXPECT_EQ(l.answers.back(), NMS_IMAGE);
    EXPECT_TRUE(l.doc.m_bConnected);
}

TEST(HandheldAnswers, AWrongTagIsDroppedAndTheNextAnswerRead) {
    Linked l;
    ASSERT_TRUE(l.Connect());
    Bytes b;
    // Another link's header: its 508 bytes are dropped, nothing after it is read as its payload.
    b.Raw(Header(NMS_ARTISTS, 0, ndx::kTvLinkTag));
    b.Raw(Header(NMS_DEVICES)).I32(1).Str("z").Str("Garden");
    ASSERT_TRUE(l.Answer(b.b));
    EXPECT_EQ(l.answers, std::vector<int32_t>{NMS_DEVICES});
    ASSERT_EQ(l.doc.m_arDevices.size(), 1u);
    EXPECT_EQ(l.doc.m_arDevices[0].m_sDisplayName, "Garden");
}

TEST(HandheldAnswers, PiecesAreGatheredAndSeveralAnswersReadAtOnce) {
    Linked l;
    ASSERT_TRUE(l.Connect());
    Bytes b;
    b.Raw(Header(NMS_SELECTED_FILES)).I32(2);
    Track(b, "/m/a.mp3");
    Track(b, "/m/b.mp3");
    // One byte at a time: nothing is applied before the last byte came.
    for (size_t i = 0; i + 1 < b.b.size(); ++i) ASSERT_TRUE(l.peer.Write(b.b.substr(i, 1)));
    Pump([] { return false; }, 100);
    EXPECT_TRUE(l.answers.empty());
    ASSERT_TRUE(l.Answer(b.b.substr(b.b.size() - 1)));
    EXPECT_EQ(l.doc.m_arSelected.size(), 2u);
    // Three answers in one write: all three are read.
    Bytes three;
    for (int i = 0; i < 3; ++i) three.Raw(Header(NMS_DEVICES)).I32(1).Str("z").Str("Zone " + std::to_string(i));
    ASSERT_TRUE(l.Answer(three.b, 3));
    EXPECT_EQ(l.doc.m_arDevices[0].m_sDisplayName, "Zone 2");
}

TEST(HandheldAnswers, AHeaderAloneIsAWholeAnswer) {
    Linked l;
    ASSERT_TRUE(l.Connect());
    l.doc.m_nSelArtist = 0;
    Bytes artists;
    artists.Raw(Header(NMS_ARTISTS)).I32(1);
    Artist(artists, "Ann Arbor", 0);
    ASSERT_TRUE(l.Answer(artists.b));
    // The shell had no albums for the artist: the header alone, then a moment later the next
    // answer; and a header alone followed at once by another answer.
    ASSERT_TRUE(l.Answer(Header(NMS_ALBUMS)));
    EXPECT_TRUE(l.doc.m_arArtists[0].m_arAlbums.empty());
    Bytes two;
    two.Raw(Header(NMS_ALBUM_FILES)).Raw(Header(NMS_DEVICES)).I32(1).Str("z").Str("Hall");
    ASSERT_TRUE(l.Answer(two.b, 2));
    EXPECT_EQ(l.answers.back(), NMS_DEVICES);
    EXPECT_EQ(l.doc.m_arDevices.size(), 1u);
    EXPECT_TRUE(l.doc.m_bConnected);
}

TEST(HandheldAnswers, APictureBecomesAnImage) {
    // 2 by 2, 24 bits: rows of 8 bytes (6 and 2 of padding).
    Bytes b;
    b.Raw(Header(NMS_IMAGE)).I32(20 + 16).I32(0).I32(2).I32(2).I32(8);
    ndx::CArchiveWriter(b.b) << uint16_t(1) << uint16_t(24);
    b.Raw(std::string("\x00\x00\xFF\x00\xFF\x00\0\0\xFF\x00\x00\xFF\xFF\xFF\0\0", 16));
    ndx::CArchiveReader scan(std::string_view(b.b).substr(ndx::kRemoteHeaderSize));
    EXPECT_TRUE(CMusCtrlDoc::MeasureAnswer(ndx::_CRemoteMsgHdr::FromBytes(b.b.data()), scan));
    EXPECT_TRUE(scan.Ok());
    EXPECT_EQ(scan.Position(), 4u + 36u);
    // A size that does not match the rows the header asks for is malformed.
    Bytes bad = b;
    bad.b[ndx::kRemoteHeaderSize] = 20 + 15;
    ndx::CArchiveReader scanBad(std::string_view(bad.b).substr(ndx::kRemoteHeaderSize));
    EXPECT_FALSE(CMusCtrlDoc::MeasureAnswer(ndx::_CRemoteMsgHdr::FromBytes(bad.b.data()), scanBad));
}

// ---- bad answers -------------------------------------------------------------------------------------------------

namespace {

// Valid answers of each kind, to be cut and bent.
std::vector<std::string> ValidAnswers() {
    std::vector<std::string> out;
    Bytes a;
    a.Raw(Header(NMS_ARTISTS)).I32(2);
    Artist(a, "One", 0);
    Artist(a, "Two", 1);
    out.push_back(a.b);
    Bytes al;
    al.Raw(Header(NMS_ALBUMS)).I32(1);
    Album(al, "Road", 0, 0);
    out.push_back(al.b);
    for (int32_t code : {NMS_ALBUM_FILES, NMS_SELECTED_FILES}) {
        Bytes f;
        f.Raw(Header(code)).I32(2);
        Track(f, "/m/a.mp3");
        Track(f, kPath, true);
        out.push_back(f.b);
    }
    Bytes s;
    s.Raw(Header(NMS_MUSIC_STATUS, NMS_MC_GET_STATE)).I32(1).I32(0);
    out.push_back(s.b);
    Bytes p;
    p.Raw(Header(NMS_MUSIC_STATUS, NMS_MC_GET_POSITION)).I64(1).I64(2);
    out.push_back(p.b);
    Bytes z;
    z.Raw(Header(NMS_DEVICES)).I32(2).Str("a").Str("b").Str("c").Str("d");
    out.push_back(z.b);
    Bytes img;
    img.Raw(Header(NMS_IMAGE)).I32(20 + 8).I32(0).I32(2).I32(1).I32(8);
    ndx::CArchiveWriter(img.b) << uint16_t(1) << uint16_t(32);
    img.Raw(std::string(8, '\x7F'));
    out.push_back(img.b);
    Bytes ig;
    ig.Raw(Header(NMS_IGNORED_ANSWER)).I32(5);
    out.push_back(ig.b);
    return out;
}

// What the link does with gathered bytes, without a socket: measure, then apply each whole
// answer. Returns false when an answer was malformed (the link would close).
bool Serve(CMusCtrlDoc& doc, const std::string& bytes) {
    std::string_view rest = bytes;
    while (rest.size() >= ndx::kRemoteHeaderSize) {
        const ndx::_CRemoteMsgHdr hdr = ndx::_CRemoteMsgHdr::FromBytes(rest.data());
        if (!hdr.HasTag(ndx::kMusicLinkTag)) {
            rest.remove_prefix(ndx::kRemoteHeaderSize);
            continue;
        }
        ndx::CArchiveReader scan(rest.substr(ndx::kRemoteHeaderSize));
        if (!CMusCtrlDoc::MeasureAnswer(hdr, scan))
            return false;
        if (!scan.Ok())
            return true;  // waits for more
        const std::string payload(rest.substr(ndx::kRemoteHeaderSize, static_cast<size_t>(scan.Position())));
        rest.remove_prefix(ndx::kRemoteHeaderSize + payload.size());
        ndx::CArchiveReader in(payload);
        doc.ApplyAnswer(hdr, in);
    }
    return true;
}

} // namespace

TEST(HandheldFuzz, HugeCountsAndLengthsAreRefusedBeforeAnyAllocation) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    auto with = [](int32_t code, const std::function<void(Bytes&)>& body, int status = 0) {
        Bytes b;
        b.Raw(Header(code, status));
        body(b);
        return b.b;
    };
    const std::vector<Case> malformed = {
        {"artists 2^31-1", with(NMS_ARTISTS, [](Bytes& b) { b.I32(INT32_MAX); })},
        {"artists -1", with(NMS_ARTISTS, [](Bytes& b) { b.I32(-1); })},
        {"tracks 2^30", with(NMS_SELECTED_FILES, [](Bytes& b) { b.I32(1 << 30); })},
        {"zones 2^31-1", with(NMS_DEVICES, [](Bytes& b) { b.I32(INT32_MAX); })},
        // A text claiming 4 GiB (a 32-bit length), and a wide one claiming 2 GiB.
        {"text 4 GiB", with(NMS_DEVICES, [](Bytes& b) { b.I32(1).Raw("\xFF\xFF\xFF\xFE\xFF\xFF\xFF"); })},
        {"wide text 2 GiB",
         with(NMS_ALBUM_FILES, [](Bytes& b) { b.I32(1).Raw(std::string("\xFF\xFE\xFF\xFF\xFF\xFF\x00\x00\x00\x80", 10)); })},
        {"picture 2^31-1", with(NMS_IMAGE, [](Bytes& b) { b.I32(INT32_MAX); })},
        {"picture size -5", with(NMS_IMAGE, [](Bytes& b) { b.I32(-5); })},
        {"picture 65535x65535",
         with(NMS_IMAGE, [](Bytes& b) {
             b.I32(20).I32(0).I32(65535).I32(65535).I32(0);
             ndx::CArchiveWriter(b.b) << uint16_t(1) << uint16_t(32);
         })},
        {"picture planes 65535",
         with(NMS_IMAGE, [](Bytes& b) {
             b.I32(20 + 4).I32(0).I32(1).I32(1).I32(4);
             ndx::CArchiveWriter(b.b) << uint16_t(65535) << uint16_t(32);
         })},
    };
    for (const Case& c : malformed) {
        SCOPED_TRACE(c.name);
        CMusCtrlDoc doc;
        EXPECT_FALSE(Serve(doc, c.bytes));
        EXPECT_TRUE(doc.m_arArtists.empty());
        EXPECT_TRUE(doc.m_arSelected.empty());
        EXPECT_TRUE(doc.m_arDevices.empty());
    }
}

TEST(HandheldFuzz, CutAndBentAnswersNeverCrash) {
    std::mt19937 rng(86);
    const std::vector<std::string> valid = ValidAnswers();
    int malformed = 0, waiting = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string b = valid[rng() % valid.size()];
        switch (rng() % 5) {
        case 0: b.resize(rng() % b.size()); break;                      // cut
        case 1:                                                         // a count or length bent
            for (int i = 0; i < 4; ++i) b[ndx::kRemoteHeaderSize + rng() % (b.size() - ndx::kRemoteHeaderSize)] = char(rng());
            break;
        case 2: b[4 + rng() % 8] = char(rng()); break;                  // the tag bent
        case 3: b.replace(0, 4, std::string("\x28\x0A\0\0", 4)); break; // code 2600
        default:                                                        // random bytes after the header
            for (size_t i = ndx::kRemoteHeaderSize; i < b.size(); ++i)
                if (rng() % 8 == 0) b[i] = char(rng());
        }
        // Two answers in a row, the second valid: whatever the first did, nothing breaks.
        b += valid[rng() % valid.size()];
        CMusCtrlDoc doc;
        const bool ok = Serve(doc, b);
        malformed += ok ? 0 : 1;
        waiting += ok ? 1 : 0;
        // Whatever was kept is backed by the bytes: no record is smaller than ten bytes.
        EXPECT_LE(doc.m_arArtists.size() * 10, b.size());
        EXPECT_LE(doc.m_arSelected.size() * 20, b.size());
    }
    // Both outcomes occurred: the rounds reached the checks.
    EXPECT_GT(malformed, 0);
    EXPECT_GT(waiting, 0);
}

TEST(HandheldFuzz, AMalformedAnswerClosesTheLinkAndKeepsTheLists) {
    Linked l;
    ASSERT_TRUE(l.Connect());
    Bytes artists;
    artists.Raw(Header(NMS_ARTISTS)).I32(1);
    Artist(artists, "Kept", 0);
    ASSERT_TRUE(l.Answer(artists.b));
    Bytes bad;
    bad.Raw(Header(NMS_ARTISTS)).I32(-7);
    ASSERT_TRUE(l.AnswerBreaks(bad.b));
    EXPECT_FALSE(l.doc.m_bConnected);
    ASSERT_EQ(l.doc.m_arArtists.size(), 1u);
    EXPECT_EQ(l.doc.m_arArtists[0].m_sTitle, "Kept");
    EXPECT_TRUE(l.peer.ClosedByPeer());
    // Later requests are skipped.
    l.sent.clear();
    l.doc.GetArtists();
    EXPECT_TRUE(l.sent.empty());
}

TEST(HandheldFuzz, AnAnswerGrowingPastItsCapClosesTheLink) {
    Linked l;
    ASSERT_TRUE(l.Connect());
    // An artist list whose first text claims 8 MiB: refused at its length, before the bytes.
    Bytes b;
    b.Raw(Header(NMS_ARTISTS)).I32(1).Raw("\xFF\xFF\xFF").I32(8 << 20);
    ASSERT_TRUE(l.AnswerBreaks(b.b));
    // Below the cap but never whole: the link waits, then closes once more than the cap came.
    Linked m;
    ASSERT_TRUE(m.Connect());
    Bytes big;
    big.Raw(Header(NMS_ARTISTS)).I32(410'000);
    for (int i = 0; i < 200'000; ++i) Artist(big, "Name", i);
    ASSERT_GT(big.b.size(), kMaxOtherAnswer);
    ASSERT_TRUE(m.AnswerBreaks(big.b));
    EXPECT_TRUE(m.doc.m_arArtists.empty());
}

// ---- settings and the start-up request ------------------------------------------------------------------

TEST(HandheldSettings, DefaultsAndTheStartUpAddress) {
    plat::Profile& p = musctrl::Profile();
    p.deleteSection(musctrl::kSection);
    EXPECT_EQ(p.sectionPath(musctrl::kSection), "Software\\NDX Music Ctrl\\NDX Music Control\\Server");
    EXPECT_EQ(musctrl::Address(), "localhost");
    EXPECT_EQ(musctrl::Port(), "8080");
    EXPECT_EQ(musctrl::MusicPort(), 5550);
    ASSERT_TRUE(musctrl::WriteServer("media-pc", "81"));
    p.writeInt(musctrl::kSection, "MusicPort", 6001);
    EXPECT_EQ(musctrl::Address(), "media-pc");
    EXPECT_EQ(musctrl::Port(), "81");
    EXPECT_EQ(musctrl::MusicPort(), 6001);
    EXPECT_EQ(musctrl::StartupUrl("media-pc", "81"), "http://media-pc:81/RunNDX.ndx");
    EXPECT_EQ(musctrl::StartupUrl("fe80::1", "8080"), "http://[fe80::1]:8080/RunNDX.ndx");
    p.deleteSection(musctrl::kSection);
    EXPECT_EQ(musctrl::DocStringField(0), "NDX Music Control");
    EXPECT_EQ(musctrl::DocStringField(5), "NDXMusCtrl.Document");
    EXPECT_EQ(musctrl::DocStringField(6), "NDXMusCtrl Document");
    EXPECT_EQ(musctrl::DocStringField(7), "");
}

TEST(HandheldSettings, TheStartUpRequestNamesItsAgentAndReadsTheAnswerToItsEnd) {
    plat::net::Socket listener;
    ASSERT_TRUE(listener.listen("127.0.0.1", 0));
    const int port = listener.localAddress().port();
    std::string request;
    std::thread server([&] {
        plat::net::Socket c;
        if (!listener.accept(c, 20000))
            return;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const long n = c.receive(buf, sizeof buf, 20000);
            if (n <= 0)
                return;
            request.append(buf, static_cast<size_t>(n));
        }
        const std::string body(5000, 'x');
        c.sendAll("HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + body, 20000);
    });
    EXPECT_TRUE(musctrl::StartupRequest("127.0.0.1", std::to_string(port)));
    server.join();
    EXPECT_EQ(request.rfind("GET /RunNDX.ndx HTTP/1.", 0), 0u) << request;
    EXPECT_NE(request.find("User-Agent: NDX Client\r\n"), std::string::npos) << request;
    // Nobody there: false at once, which the callers ignore.
    listener.close();
    EXPECT_FALSE(musctrl::StartupRequest("127.0.0.1", std::to_string(port)));
    EXPECT_FALSE(musctrl::StartupRequest("127.0.0.1", "no port"));
}

// ---- the program's frame and main dialog on loopback ---------------------------------------------

namespace {

// The header and int32 values of a request.
std::string Request(int32_t code, std::initializer_list<int32_t> ints = {}) {
    Bytes b;
    b.Raw(Header(code));
    for (int32_t v : ints) b.I32(v);
    return b.b;
}
std::string Sub(int32_t sub, std::initializer_list<int32_t> ints = {}) {
    Bytes b;
    b.Raw(Header(NMS_MUSIC_COMMAND)).I32(sub);
    for (int32_t v : ints) b.I32(v);
    return b.b;
}

} // namespace

TEST(HandheldFrame, CommandsRouteThroughTheDialogAndTheNowPlayingPage) {
    Peer peer;
    plat::Profile& p = musctrl::Profile();
    p.writeString(musctrl::kSection, "Address", "127.0.0.1");
    p.writeInt(musctrl::kSection, "MusicPort", peer.port);
    plat::net::Socket unused;
    ASSERT_TRUE(unused.listen("127.0.0.1", 0));
    const int nobody = unused.localAddress().port();
    unused.close();
    p.writeString(musctrl::kSection, "Port", std::to_string(nobody));

    CMusCtrlApp app;
    ASSERT_TRUE(app.InitInstance());
    musctrl::CMainFrame& frame = *app.m_pMainWnd;
    EXPECT_EQ(frame.title(), "Connecting...");
    ASSERT_TRUE(peer.Accept());
    CMusCtrlDlg& dlg = *frame.GetDialog();
    CMusCtrlDoc& doc = *dlg.GetDoc();
    ASSERT_TRUE(Pump([&] { return doc.m_bConnected && !doc.IsConnecting(); }));
    EXPECT_EQ(frame.title(), "NDX Music Control");
    // The command bar: menu 128 and tool bar 136.
    ASSERT_NE(frame.GetCommandBar(), nullptr);
    EXPECT_EQ(frame.GetCommandBar()->menuCommands(), (std::vector<int>{1023, 1024, 32786, 32785, 32784, 1011}));
    EXPECT_EQ(frame.GetCommandBar()->buttonCommands(), (std::vector<int>{1004, 1006, 1008, 1009, 1021, 1022}));
    // After connecting: the zones, then the first page's artists and the zone's selection.
    const std::string first = Request(NMS_GET_DEVICES) + Request(NMS_GET_ARTISTS) + Request(NMS_GET_SELECTED, {0});
    EXPECT_EQ(ndx::test::hex(peer.Read(first.size())), ndx::test::hex(first));
    EXPECT_EQ(dlg.CurrentPage(), kSelectMusicTab);

    std::vector<std::string> sent;
    doc.m_fnSent = [&](const std::string& s) { sent.push_back(s); };
    auto command = [&](int id) {
        sent.clear();
        frame.send(plat::WM_COMMAND, plat::makeWParam(id, 0), 0);
        return sent;
    };
    // Tracks commands of the Now Playing tab do nothing while Select Music shows.
    EXPECT_TRUE(command(ID_TRACKS_UP).empty());
    EXPECT_TRUE(command(ID_TRACKS_DOWN).empty());
    EXPECT_TRUE(command(ID_TRACKS_CLEAR).empty());
    // The tool bar's play reaches the Now Playing page whatever page shows: nothing selected,
    // so an empty path.
    EXPECT_EQ(command(1004), (std::vector<std::string>{Golden().at("play_file_empty"), Sub(NMS_MC_GET_STATE),
                                                       Sub(NMS_MC_GET_POSITION)}));
    // Select All: the current album, then the selection again.
    doc.m_nSelArtist = 2;
    doc.m_nSelAlbum = 1;
    EXPECT_EQ(command(ID_TRACKS_SELECT_ALL),
              (std::vector<std::string>{Sub(NMS_MC_SELECT_ALL, {2, 1}), Request(NMS_GET_SELECTED, {0})}));

    // The Now Playing tab asks for the selection; its answer fills the list.
    sent.clear();
    dlg.controlAs<plat::TabControl>(IDC_TAB)->clickTab(kNowPlayingTab);
    EXPECT_EQ(dlg.CurrentPage(), kNowPlayingTab);
    EXPECT_EQ(sent, std::vector<std::string>{Request(NMS_GET_SELECTED, {0})});
    EXPECT_TRUE(dlg.GetNowPlayingPage()->isVisible());
    EXPECT_FALSE(dlg.GetSelectMusicPage()->isVisible());
    Bytes selection;
    selection.Raw(Header(NMS_SELECTED_FILES)).I32(3);
    Track(selection, "/m/a.mp3");
    Track(selection, "/m/b.mp3");
    Track(selection, "/m/c.mp3");
    ASSERT_TRUE(peer.Write(selection.b));
    ASSERT_TRUE(Pump([&] { return doc.m_arSelected.size() == 3; }));
    // Up and Down move the selected item, then ask for the selection and the state.
    EXPECT_TRUE(command(ID_TRACKS_UP).empty()) << "no item selected";
    auto* list = dlg.GetNowPlayingPage()->controlAs<plat::ListView>(CNowPlayingPage::IDC_LIST);
    ASSERT_EQ(list->getItemCount(), 3);
    list->setItemState(1, plat::LVIS_SELECTED | plat::LVIS_FOCUSED, plat::LVIS_SELECTED | plat::LVIS_FOCUSED);
    EXPECT_EQ(command(ID_TRACKS_UP), (std::vector<std::string>{Sub(NMS_MC_MOVE_UP, {1}), Request(NMS_GET_SELECTED, {0}),
                                                               Sub(NMS_MC_GET_STATE)}));
    EXPECT_EQ(command(ID_TRACKS_DOWN), (std::vector<std::string>{Sub(NMS_MC_MOVE_DOWN, {1}),
                                                                 Request(NMS_GET_SELECTED, {0}), Sub(NMS_MC_GET_STATE)}));
    EXPECT_EQ(command(ID_TRACKS_CLEAR),
              (std::vector<std::string>{Sub(NMS_MC_CLEAR), Request(NMS_GET_SELECTED, {0})}));
    EXPECT_EQ(dlg.GetNowPlayingPage()->GetCurrent(), -1);

    // Zones: blanks only and an empty name show "Default"; no zone at all leaves one "Default".
    Bytes zones;
    zones.Raw(Header(NMS_DEVICES)).I32(2).Str("a").Str(" Porch ").Str("b").Str("  ");
    zones.Raw(Header(NMS_DEVICES)).I32(0);
    auto* combo = dlg.controlAs<plat::ComboBox>(IDC_ZONE_COMBO);
    ASSERT_TRUE(peer.Write(zones.b.substr(0, zones.b.size() - ndx::kRemoteHeaderSize - 4)));
    ASSERT_TRUE(Pump([&] { return combo->getCount() == 2; }));
    EXPECT_EQ(combo->getLBText(0), "Porch");
    EXPECT_EQ(combo->getLBText(1), "Default");
    EXPECT_EQ(combo->getCurSel(), 0);
    ASSERT_TRUE(peer.Write(zones.b.substr(zones.b.size() - ndx::kRemoteHeaderSize - 4)));
    ASSERT_TRUE(Pump([&] { return combo->getCount() == 1; }));
    EXPECT_EQ(combo->getLBText(0), "Default");

    // A new port keeps the document; a new address says goodbye and closes the link, and a
    // new document, not connected, takes the old one's place.
    handheld_test::RunSettings(frame, [](plat::Dialog& d) { d.setDlgItemText(IDC_SERVER_PORT, "8282"); });
    EXPECT_EQ(dlg.GetDoc(), &doc);
    handheld_test::RunSettings(frame, [](plat::Dialog& d) { d.setDlgItemText(IDC_SERVER_NAME, "127.0.0.2"); });
    ASSERT_NE(dlg.GetDoc(), nullptr);
    EXPECT_FALSE(dlg.GetDoc()->m_bConnected);
    {
        const std::string bye = Golden().at("bye");
        std::string rest;
        char buf[4096];
        long n = 0;
        while ((n = peer.conn.receive(buf, sizeof buf, 20000)) > 0) rest.append(buf, static_cast<size_t>(n));
        ASSERT_GE(rest.size(), bye.size());
        EXPECT_EQ(ndx::test::hex(rest.substr(rest.size() - bye.size())), ndx::test::hex(bye));
    }

    // Closing the main dialog closes the frame.
    dlg.OnCancel();
    ASSERT_TRUE(Pump([&] { return !frame.exists(); }));
    app.m_pMainWnd.reset();
}

TEST(HandheldFrame, EndingTheProgramClosesTheLinkWithoutAGoodbye) {
    Peer peer;
    plat::Profile& p = musctrl::Profile();
    p.writeString(musctrl::kSection, "Address", "127.0.0.1");
    p.writeInt(musctrl::kSection, "MusicPort", peer.port);
    p.writeString(musctrl::kSection, "Port", "0");
    CMusCtrlApp app;
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(peer.Accept());
    ASSERT_TRUE(Pump([&] { return app.m_pMainWnd->GetDialog()->GetDoc()->m_bConnected; }));
    app.m_pMainWnd->send(plat::WM_CLOSE);
    app.m_pMainWnd.reset();
    std::string rest;
    char buf[4096];
    long n = 0;
    while ((n = peer.conn.receive(buf, sizeof buf, 20000)) > 0) rest.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(n, 0) << "closed";
    EXPECT_EQ(rest.find(Header(ndx::NMS_BYE)), std::string::npos);
}
