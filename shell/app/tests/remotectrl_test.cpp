// The music-remote port of a real frame with the media fixture design: plain socket clients
// on 127.0.0.1 send requests, the frame serves them on its loop as their bytes become whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/remotectrl.h"
#include "archive/archive.h"
#include "link/link.h"
#include "media/mediaproviders.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/net/socket.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "frame_fixture.h"
#include "ndx_ui.h"

namespace {

const std::string kData = NDX_MEDIA_VIEWS_DATA;

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ndx::test::ensureUi(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// Serves the frame's loop (its sockets too) until done; generous for a loaded machine.
bool Serve(const std::function<bool()>& done) {
    plat::LoopOptions o;
    o.timeoutMs = 30000;
    o.pollMs = 5;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

// The music handler as a test scripts it: each request's code, whether the music view was
// open when it came, and a reply of the reply header and int32 0 for the queries.
class RecordingMusicRemote : public CMusicRemoteCtrl {
public:
    explicit RecordingMusicRemote(CMainFrame& frame) : CMusicRemoteCtrl(frame) {}
    void ProcessRequest(int32_t code, ndx::CArchiveReader& in, ndx::CArchiveWriter& out) override {
        codes.push_back(code);
        viewOpen.push_back(m_frame.m_pMusicProvider != nullptr && m_frame.m_nViewId == 13);
        if (code == 2004)
            args.push_back(in.Read<int32_t>());
        if (code == 2002 || code == 2004) {
            ndx::_CRemoteMsgHdr(ndx::kMusicLinkTag, code + 500).Write(out);
            out << int32_t(0);
        }
        out.Flush();
    }
    std::vector<int32_t> codes, args;
    std::vector<bool> viewOpen;
};

// A provider that keeps the application commands it is given.
class CommandSink : public CDataProvider {
public:
    bool OnAppCommand(plat::WindowHandle, plat::LParam lParam, int) override {
        commands.push_back(static_cast<int>(lParam >> 16));
        return true;
    }
    std::vector<int> commands;
};

struct RemoteFrame {
    CKetTVPVRApp app;
    frame_test::TestFrame frame;
    std::unique_ptr<CGenRemoteCtrl> remote;

    explicit RemoteFrame(const std::string& peers = "") {
        app.m_bWindowMode = false;
        app.m_bTraceProg = true;
        app.m_rcFrame = {0, 0, 800, 600};
        plat::Profile& profile = plat::appProfile();
        profile.writeInt("Settings", "UseFade", 0);
        profile.writeInt("Settings", "MusicLinkPort", 0);
        profile.writeString("Settings", "MusicLinkAddress", "127.0.0.1");
        profile.writeString("Settings", "MusicLinkPeers", peers);
        for (const char* s : {"DVD", "Music", "Photos"}) profile.deleteEntry(s, "InitView");
        frame.m_sDataFolder = plat::dataFolder();
        EXPECT_TRUE(plat::makeFolders(plat::joinPath(frame.m_sDataFolder, "Logs")));
        plat::removeFile(LogPath());
        frame.m_sDesignFolder = kData;
        frame.ReadDesignFile(plat::joinPath(kData, "media.xml"), false);
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, app.m_rcFrame));
        frame.show(plat::SW_SHOW);
        remote = std::make_unique<CGenRemoteCtrl>(frame);
    }
    ~RemoteFrame() {
        remote.reset();
        frame_test::DestroyFrameWindows(frame);
    }
    RecordingMusicRemote& Recorder() {
        auto r = std::make_unique<RecordingMusicRemote>(frame);
        RecordingMusicRemote& ref = *r;
        frame.m_pMusicRemote = std::move(r);
        return ref;
    }
    int Port() const { return remote->ListenPort(); }
    std::string LogPath() const { return plat::joinPath(frame.m_sDataFolder, "Logs/NDX.log"); }
    std::string Log() const { return plat::readFile(LogPath()).value_or(""); }
};

std::string Header(int32_t code, std::string_view tag = ndx::kMusicLinkTag) {
    const ndx::_CRemoteMsgHdr h(tag, code);
    return std::string(reinterpret_cast<const char*>(h.Bytes().data()), ndx::kRemoteHeaderSize);
}

std::string Ints(std::initializer_list<int32_t> values) {
    std::string b;
    ndx::CArchiveWriter w(b);
    for (int32_t v : values) w << v;
    return b;
}

std::string Input(int32_t message, int32_t value) { return Header(NMS_INPUT_EVENT) + Ints({message, value}); }

// A remote program's connection.
struct Client {
    plat::net::Socket s;
    bool Open(int port) { return s.connect("127.0.0.1", port, 10000); }
    bool Send(const std::string& bytes) { return s.sendAll(bytes, 10000); }
    // The next reply's code and its int32; replies go out while the frame serves a request,
    // so they are there once the request was seen.
    bool Reply(int32_t& code, int32_t& value) {
        char b[ndx::kRemoteHeaderSize + 4];
        if (s.receive(b, sizeof b, 10000, plat::net::Socket::WaitAll) != static_cast<long>(sizeof b)) return false;
        code = ndx::_CRemoteMsgHdr::FromBytes(b).Code();
        ndx::CArchiveReader in(std::string_view(b + ndx::kRemoteHeaderSize, 4));
        value = in.Read<int32_t>();
        return true;
    }
    // The next header's code alone.
    bool HeaderCode(int32_t& code) {
        char b[ndx::kRemoteHeaderSize];
        if (s.receive(b, sizeof b, 10000, plat::net::Socket::WaitAll) != static_cast<long>(sizeof b)) return false;
        code = ndx::_CRemoteMsgHdr::FromBytes(b).Code();
        return true;
    }
    // True once the frame has closed this connection (serving the frame meanwhile).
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
    // Nothing has come (checked without waiting).
    bool Quiet() {
        char b[16];
        return s.receive(b, sizeof b, 0) < 0 && s.status().error == plat::net::NetError::Timeout;
    }
};

}  // namespace

TEST(MusicRemotePort, ForeignTagDroppedAndByeClosesOnlyItsClient) {
    RemoteFrame f;
    ASSERT_GT(f.Port(), 0);
    RecordingMusicRemote& music = f.Recorder();
    Client a, b;
    ASSERT_TRUE(a.Open(f.Port()));
    ASSERT_TRUE(b.Open(f.Port()));
    ASSERT_TRUE(Serve([&] { return f.remote->ClientCount() == 2; }));

    // The TV link's tag on this port: dropped; the request after it is served.
    ASSERT_TRUE(a.Send(Header(2002, ndx::kTvLinkTag) + Header(2004) + Ints({7})));
    ASSERT_TRUE(Serve([&] { return music.codes.size() == 1; }));
    EXPECT_EQ(music.codes, std::vector<int32_t>{2004});
    EXPECT_EQ(music.args, std::vector<int32_t>{7});
    int32_t code = 0, value = -1;
    ASSERT_TRUE(a.Reply(code, value));
    EXPECT_EQ(code, 2504);

    // Goodbye from one client: only that one goes.
    ASSERT_TRUE(a.Send(Header(ndx::NMS_BYE)));
    EXPECT_TRUE(a.ClosedByFrame());
    EXPECT_EQ(f.remote->ClientCount(), 1u);
    ASSERT_TRUE(b.Send(Header(2002)));
    ASSERT_TRUE(Serve([&] { return music.codes.size() == 2; }));
    ASSERT_TRUE(b.Reply(code, value));
    EXPECT_EQ(code, 2502);

    // The listener going says goodbye to the clients left.
    f.remote.reset();
    ASSERT_TRUE(b.HeaderCode(code));
    EXPECT_EQ(code, ndx::NMS_BYE);
    EXPECT_TRUE(b.ClosedByFrame());
}

TEST(MusicRemotePort, MusicRequestOpensTheMusicViewFirstAndIsAnswered) {
    RemoteFrame f;
    RecordingMusicRemote& music = f.Recorder();
    ASSERT_EQ(f.frame.m_pMusicProvider, nullptr);
    Client c;
    ASSERT_TRUE(c.Open(f.Port()));
    ASSERT_TRUE(c.Send(Header(2002)));
    ASSERT_TRUE(Serve([&] { return !music.codes.empty(); }));
    EXPECT_EQ(music.viewOpen, std::vector<bool>{true});
    ASSERT_NE(f.frame.m_pMusicProvider, nullptr);
    int32_t code = 0, count = -1;
    ASSERT_TRUE(c.Reply(code, count));
    EXPECT_EQ(code, 2502);
    EXPECT_EQ(count, 0);

    // The provider's own handler reads each request's payload whatever the reply: the
    // stream stays in step for the app command behind them.
    f.frame.m_pMusicRemote.reset();
    CommandSink sink;
    std::string path;
    {
        ndx::CArchiveWriter w(path);
        w.WriteString("/music/a.mp3");
    }
    ASSERT_TRUE(c.Send(Header(2009) + Ints({1, 3, 4}) + path + Header(2021) + path + Header(2006) + Ints({1, 2}) +
                       Header(2009) + Ints({16, 1, 2}) + Header(2377) + Header(NMS_APP_COMMAND) + Ints({8})));
    f.frame.m_pCurProvider = &sink;
    ASSERT_TRUE(Serve([&] { return !sink.commands.empty(); }));
    f.frame.m_pCurProvider = nullptr;
    EXPECT_EQ(sink.commands, std::vector<int>{8});
    EXPECT_EQ(f.remote->ClientCount(), 1u);
    // Of these only the album files answer: the header alone, as no catalogue has artists.
    ASSERT_TRUE(c.HeaderCode(code));
    EXPECT_EQ(code, 2506);
    EXPECT_TRUE(c.Quiet());
}

TEST(MusicRemotePort, MovieCodesOpenTheMoviesViewAndGetNoReply) {
    RemoteFrame f;
    RecordingMusicRemote& music = f.Recorder();
    Client c;
    ASSERT_TRUE(c.Open(f.Port()));
    ASSERT_TRUE(c.Send(Header(NMS_MOVIE_FIRST) + Header(1234) + Header(NMS_MOVIE_LAST) + Header(2002)));
    ASSERT_TRUE(Serve([&] { return !music.codes.empty(); }));
    EXPECT_NE(f.frame.m_pMoviesProvider, nullptr);
    // The first bytes back are the music reply: the movie codes answered nothing.
    int32_t code = 0, count = -1;
    ASSERT_TRUE(c.Reply(code, count));
    EXPECT_EQ(code, 2502);
    EXPECT_TRUE(c.Quiet());
}

TEST(MusicRemotePort, InputEventsReachTheFramesButtonCommandAndKeyHandling) {
    RemoteFrame f;
    Client c;
    ASSERT_TRUE(c.Open(f.Port()));
    struct Step {
        const char* name;
        std::string message;
        int viewId;
    };
    const Step steps[] = {
        {"application command 321: music", Header(NMS_APP_COMMAND) + Ints({321}), 13},
        {"input event 793 with 322: movies", Input(793, 322), 10},
        {"remote button 0x49: photos", Input(255, 0x49), 20},
        {"key Backspace: back", Input(256, plat::VK_BACK), 10},
    };
    for (const Step& s : steps) {
        ASSERT_TRUE(c.Send(s.message)) << s.name;
        EXPECT_TRUE(Serve([&] { return f.frame.m_nViewId == s.viewId; })) << s.name << ": " << f.frame.m_nViewId;
    }
    // Other input kinds are ignored; the two command forms both arrive.
    CommandSink sink;
    CDataProvider* was = f.frame.m_pCurProvider;
    f.frame.m_pCurProvider = &sink;
    ASSERT_TRUE(c.Send(Input(794, 8) + Input(0, 8) + Input(257, 8) + Input(793, 8) + Header(NMS_APP_COMMAND) + Ints({8})));
    ASSERT_TRUE(Serve([&] { return sink.commands.size() >= 2; }));
    f.frame.m_pCurProvider = was;
    EXPECT_EQ(sink.commands, (std::vector<int>{8, 8}));
    EXPECT_EQ(f.frame.m_nViewId, 10);
}

TEST(MusicRemotePort, HalfAHeaderLeavesTheFrameAndOtherClientsServed) {
    RemoteFrame f;
    RecordingMusicRemote& music = f.Recorder();
    Client slow, quick;
    ASSERT_TRUE(slow.Open(f.Port()));
    ASSERT_TRUE(quick.Open(f.Port()));
    ASSERT_TRUE(Serve([&] { return f.remote->ClientCount() == 2; }));
    const std::string request = Header(2004) + Ints({5});
    ASSERT_TRUE(slow.Send(request.substr(0, 300)));
    // The frame's own messages and the other client go on.
    bool posted = false;
    f.frame.onMessage(plat::WM_USER + 77, [&](plat::WParam, plat::LParam) -> plat::LResult {
        posted = true;
        return 0;
    });
    f.frame.post(plat::WM_USER + 77, 0, 0);
    ASSERT_TRUE(quick.Send(Header(2004) + Ints({9})));
    ASSERT_TRUE(Serve([&] { return posted && music.codes.size() == 1; }));
    EXPECT_EQ(music.args, std::vector<int32_t>{9});
    // The rest of the slow one's header, then its payload: served whole.
    ASSERT_TRUE(slow.Send(request.substr(300, ndx::kRemoteHeaderSize - 300)));
    ASSERT_TRUE(slow.Send(request.substr(ndx::kRemoteHeaderSize)));
    ASSERT_TRUE(Serve([&] { return music.codes.size() == 2; }));
    EXPECT_EQ(music.args, (std::vector<int32_t>{9, 5}));
    int32_t code = 0, value = 0;
    ASSERT_TRUE(slow.Reply(code, value));
    EXPECT_EQ(code, 2504);
}

TEST(MusicRemotePort, HostilePeersLoseOnlyTheirOwnConnection) {
    RemoteFrame f;
    RecordingMusicRemote& music = f.Recorder();
    Client good;
    ASSERT_TRUE(good.Open(f.Port()));
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        // A play-list path claiming 2^31 bytes.
        {"text of 2^31 bytes", Header(2021) + std::string("\xFF\xFF\xFF\x00\x00\x00\x80", 7)},
        {"command text of 2^31 bytes", Header(2009) + Ints({2}) + std::string("\xFF\xFF\xFF\x00\x00\x00\x80", 7)},
    };
    for (const Case& c : cases) {
        Client bad;
        ASSERT_TRUE(bad.Open(f.Port())) << c.name;
        ASSERT_TRUE(bad.Send(c.bytes)) << c.name;
        EXPECT_TRUE(bad.ClosedByFrame()) << c.name;
    }
    // A peer that goes after its request: the request is served, the connection closed.
    {
        Client gone;
        ASSERT_TRUE(gone.Open(f.Port()));
        ASSERT_TRUE(gone.Send(Header(2004) + Ints({3})));
        gone.s.close();
        ASSERT_TRUE(Serve([&] { return music.codes.size() == 1 && f.remote->ClientCount() <= 1; }));
    }
    ASSERT_TRUE(good.Send(Header(2002)));
    ASSERT_TRUE(Serve([&] { return music.codes.size() == 2; }));
    int32_t code = 0, value = 0;
    ASSERT_TRUE(good.Reply(code, value));
    EXPECT_EQ(code, 2502);
    EXPECT_EQ(f.remote->ClientCount(), 1u);
    EXPECT_NE(f.Log().find("MusicLink: malformed message 2021, connection closed"), std::string::npos) << f.Log();
}

TEST(MusicRemotePort, PeersOutsideMusicLinkPeersAreRefused) {
    // A list without loopback (and one bad entry, logged): the local client is refused.
    RemoteFrame f("10.0.0.0/8, 300.1.1.1");
    const std::string log = f.Log();
    EXPECT_NE(log.find("MusicLinkPeers: bad entry \"300.1.1.1\": not a numeric address"), std::string::npos) << log;
    EXPECT_NE(log.find("MusicLink: listening on port " + std::to_string(f.Port())), std::string::npos) << log;
    Client c;
    ASSERT_TRUE(c.Open(f.Port()));
    c.Send(Header(NMS_APP_COMMAND) + Ints({321}));
    EXPECT_TRUE(c.ClosedByFrame());
    EXPECT_EQ(f.remote->ClientCount(), 0u);
    EXPECT_EQ(f.frame.m_pMusicProvider, nullptr);
    EXPECT_NE(f.Log().find("MusicLink: connection from 127.0.0.1 refused (not among the allowed peers)"),
              std::string::npos);
}
