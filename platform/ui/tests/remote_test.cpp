// Windows of another process and named shared memory.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "peer_messages.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/sync.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/ui.h"
#include "ui_test_app.h"

using namespace plat;

namespace {

constexpr int kRemoteLimitMs = 20000;

// Reads stdout of the peer until a full line arrived.
std::string readLine(Process& p) {
    std::string out;
    const int64_t end = monotonicMilliseconds() + kRemoteLimitMs;
    while (out.find('\n') == std::string::npos && monotonicMilliseconds() < end) {
        bool eof = false;
        out += p.readStdout(1000, &eof);
        if (eof) break;
    }
    return out.substr(0, out.find('\n'));
}

bool launchPeer(Process& p, const char* cls, const char* title) {
    ProcessOptions o;
    o.captureStdout = true;
    return p.start(UI_PEER, {"serve", cls, title}, o);
}

// The window of a launched peer, once it says it is ready.
WindowHandle peerWindow(Process& p) {
    const std::string line = readLine(p);
    if (!istartsWith(line, "ready ")) return kNoWindow;
    return static_cast<WindowHandle>(leadingInt(line.substr(6)));
}

WindowHandle startPeer(Process& p, const char* cls, const char* title) {
    return launchPeer(p, cls, title) ? peerWindow(p) : kNoWindow;
}

uint64_t fnv(const std::string& s) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h & 0x7FFFFFFFFFFFFFFFull;
}

} // namespace

TEST(UiRemote, FindPostSendCopyDataAndPeerDeath) {
    Process peer;
    const WindowHandle h = startPeer(peer, "NuvadexClass", "ZTVRec");
    ASSERT_NE(h, kNoWindow);

    EXPECT_EQ(findWindow("NuvadexClass", ""), h);
    EXPECT_EQ(findWindow("", "ZTVRec"), h);
    EXPECT_EQ(findWindow("nuvadexclass", "ztvrec"), h);
    EXPECT_EQ(findWindow("NuvadexClass", "ZTVEpg"), kNoWindow);
    EXPECT_EQ(findWindow("NDX Web Server", ""), kNoWindow);
    EXPECT_TRUE(isWindow(h));
    EXPECT_EQ(windowProcessId(h), peer.pid());

    // 64-bit parameters arrive whole.
    const WParam w = 0x1122334455667788ull;
    const LParam l = -0x0102030405060708ll;
    EXPECT_TRUE(postMessage(h, kPeerPost, w, l));
    LoopOptions poll;
    poll.timeoutMs = kRemoteLimitMs;
    poll.pollMs = 5;
    EXPECT_EQ(runUntil([&] { return sendMessage(h, kPeerGetW, 0, 0) == static_cast<LResult>(w); }, poll),
              LoopResult::Done);
    EXPECT_EQ(sendMessage(h, kPeerGetL, 0, 0), l);
    EXPECT_EQ(sendMessage(h, kPeerAdd, 40, 2), 42);

    // A window of our own, for the sender of copy data and for the peer's call back.
    Window mine;
    std::vector<int> senders;  // messageSenderPid() of each answer handled
    mine.onMessage(kPeerCallBackAnswer, [&](WParam, LParam x) {
        senders.push_back(messageSenderPid());
        return x * 3;
    });
    CreateParams cp;
    cp.className = "RemoteTestClient";
    ASSERT_TRUE(mine.create(cp));

    std::string block(1 << 20, '\0');
    uint32_t seed = 12345;
    for (char& c : block) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    LResult r = 0;
    std::string reply;
    ASSERT_TRUE(sendCopyData(h, mine.handle(), 77, block.data(), block.size(), &r, &reply));
    EXPECT_EQ(static_cast<uint64_t>(r), fnv(block));
    EXPECT_EQ(reply, "got 1048576 77");
    // The same through sendMessage with a copy-data block.
    CopyDataBlock cd;
    cd.dwData = 5;
    cd.cbData = 3;
    cd.lpData = "abc";
    EXPECT_EQ(static_cast<uint64_t>(sendMessage(h, WM_COPYDATA, static_cast<WParam>(mine.handle()),
                                                reinterpret_cast<LParam>(&cd))),
              fnv("abc"));

    // The peer sends to us while we wait for its answer.
    EXPECT_EQ(sendMessage(h, kPeerCallBack, static_cast<WParam>(mine.handle()), 10), 31);

    // Each side tells who sent the message it handles: the peer's process for what came
    // over the socket, sent or posted; this process for its own messages and outside any.
    EXPECT_EQ(sendMessage(h, kPeerWhoSent, 0, 0), static_cast<LResult>(getpid()));
    EXPECT_EQ(messageSenderPid(), getpid());
    EXPECT_EQ(sendMessage(mine.handle(), kPeerCallBackAnswer, 0, 1), 3);
    EXPECT_EQ(sendMessage(h, kPeerPostBack, static_cast<WParam>(mine.handle()), 2), 1);
    EXPECT_EQ(runUntil([&] { return senders.size() == 3; }, poll), LoopResult::Done);
    EXPECT_EQ(senders, (std::vector<int>{peer.pid(), getpid(), peer.pid()}));
    EXPECT_EQ(messageSenderPid(), getpid());

    // Messages whose parameters are pointers of this process are refused, not followed.
    char text[64] = "Evil";
    LResult got = 0;
    EXPECT_FALSE(sendMessageTimeout(h, WM_GETTEXT, sizeof text, reinterpret_cast<LParam>(text), &got));
    EXPECT_FALSE(sendMessageTimeout(h, WM_SETTEXT, 0, reinterpret_cast<LParam>(text), &got));
    EXPECT_FALSE(sendMessageTimeout(h, WM_ERASEBKGND, 0x10, 0, &got));
    EXPECT_FALSE(postMessage(h, WM_COPYDATA, static_cast<WParam>(mine.handle()), reinterpret_cast<LParam>(&cd)));
    EXPECT_FALSE(postMessage(mine.handle(), WM_COPYDATA, 0, reinterpret_cast<LParam>(&cd)));
    EXPECT_EQ(sendMessage(h, kPeerAdd, 40, 2), 42) << "the peer survived";

    // After the peer dies nothing finds it and sends fail at once.
    peer.terminate(0);
    ASSERT_TRUE(peer.wait(kRemoteLimitMs));
    EXPECT_EQ(findWindow("NuvadexClass", ""), kNoWindow);
    EXPECT_FALSE(isWindow(h));
    LResult x = 0;
    SendOptions o;
    o.timeoutMs = kRemoteLimitMs;
    const int64_t start = monotonicMilliseconds();
    EXPECT_FALSE(sendMessageTimeout(h, kPeerAdd, 1, 1, &x, o));
    EXPECT_FALSE(postMessage(h, kPeerPost, 1, 1));
    EXPECT_FALSE(sendCopyData(h, mine.handle(), 1, "x", 1, &x));
    EXPECT_LT(monotonicMilliseconds() - start, kRemoteLimitMs / 2);
}

TEST(UiRemote, DamagedWindowEntriesAreSkipped) {
    EXPECT_EQ(findWindow("NoSuchClass", ""), kNoWindow);  // makes the folder
    const std::string dir = runtimeFolder() + "/win/";
    const char* const entries[] = {"1 1 10 -8\nabc", "1 1 -1 2\nabc", "1 1 99999999999999999999 1\nab", "garbage"};
    int n = 0;
    for (const char* e : entries) ASSERT_TRUE(writeFileAtomic(dir + "t" + std::to_string(2147480000 + n++), e, 0600));
    EXPECT_EQ(findWindow("NoSuchClass", ""), kNoWindow);
    EXPECT_EQ(findWindow("", "abc"), kNoWindow);
}

// Blocks of handles of ended processes are handed out again, so a new window often takes
// the name of an entry its old owner left behind, while finders elsewhere are removing
// that entry. Many finds run against windows appearing and going: a live window is
// never missed and no finder removes a fresh entry.
TEST(UiRemote, FindersNeverMissALiveWindow) {
    const std::string dir = runtimeFolder() + "/win/";
    Window live;
    CreateParams lp;
    lp.className = "StressLive";
    lp.title = "live";
    ASSERT_TRUE(live.create(lp));
    std::atomic<bool> stop{false};
    std::atomic<int> finds{0}, liveMissed{0};
    std::vector<std::thread> finders;
    for (int i = 0; i < 2; ++i)
        finders.emplace_back([&] {
            while (!stop) {
                if (findWindow("StressLive", "") != live.handle()) ++liveMissed;
                ++finds;
            }
        });
    int freshMissed = 0;
    WindowHandle last = live.handle();
    for (int i = 0; i < 400; ++i) {
        // The entry a process that is gone left under the handle the next window gets
        // (no process has an id that large).
        const std::string stale = "999999999 1 5 5\nStaleStale";
        writeFileAtomic(dir + "t" + std::to_string(last + 1), stale, 0600, Durability::RunTime);
        Window w;
        CreateParams cp;
        cp.className = "Stress";
        cp.title = "w" + std::to_string(i);
        const std::string title = cp.title;
        ASSERT_TRUE(w.create(cp));
        last = w.handle();
        if (findWindow("Stress", title) != w.handle()) ++freshMissed;
    }
    const int64_t end = monotonicMilliseconds() + kRemoteLimitMs;
    while (finds < 400 && monotonicMilliseconds() < end) std::this_thread::yield();
    stop = true;
    for (auto& t : finders) t.join();
    EXPECT_EQ(freshMissed, 0);
    EXPECT_EQ(liveMissed, 0);
    EXPECT_GE(finds, 400);
}

// A top-level window has an entry for the other processes while it has a class or a title:
// one with neither has none, a title given later adds it, an empty title takes it back, and
// destroying a listed window removes it.
TEST(UiRemote, TopLevelEntryWhileNamed) {
    const std::string dir = runtimeFolder() + "/win/t";
    const std::string title = "Entry " + std::to_string(getpid());
    Window w;
    CreateParams cp;
    cp.style = WS_POPUP;
    ASSERT_TRUE(w.create(cp));
    const std::string entry = dir + std::to_string(w.handle());
    EXPECT_FALSE(fileExists(entry));
    w.setTitle(title);
    EXPECT_TRUE(fileExists(entry));
    EXPECT_EQ(findWindow("", title), w.handle());
    w.setTitle("");
    EXPECT_FALSE(fileExists(entry));
    EXPECT_EQ(findWindow("", title), kNoWindow);
    w.setTitle(title);
    ASSERT_TRUE(fileExists(entry));
    EXPECT_TRUE(w.destroy());
    EXPECT_FALSE(fileExists(entry));
    Window named;
    cp.className = "EntryClass";
    ASSERT_TRUE(named.create(cp));
    const std::string namedEntry = dir + std::to_string(named.handle());
    EXPECT_TRUE(fileExists(namedEntry));
    EXPECT_TRUE(named.destroy());
    EXPECT_FALSE(fileExists(namedEntry));
}

TEST(UiRemote, SendFailsWhenPeerDiesWhileHandling) {
    Process peer;
    const WindowHandle h = startPeer(peer, "NDX Web Server", "");
    ASSERT_NE(h, kNoWindow);
    EXPECT_EQ(findWindow("NDX Web Server", ""), h);
    LResult r = 7;
    SendOptions o;
    o.timeoutMs = kRemoteLimitMs * 3;
    const int64_t start = monotonicMilliseconds();
    EXPECT_FALSE(sendMessageTimeout(h, kPeerDie, 0, 0, &r, o));
    EXPECT_LT(monotonicMilliseconds() - start, kRemoteLimitMs);
    EXPECT_EQ(r, 0);
    peer.wait(kRemoteLimitMs);
    EXPECT_EQ(peer.exitCode(), 3);
}

namespace {

// The request header of the window socket, as a peer writes it.
struct RawRequest {
    uint32_t magic = 0x5744584E;
    uint8_t kind = 2;  // send
    uint8_t hasData = 1;
    uint16_t pad = 0;
    int32_t target = 0;
    uint32_t msg = WM_COPYDATA;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    uint64_t dwData = 0;
    uint32_t dataLen = 0;
    uint32_t pad2 = 0;
};

int connectTo(int pid) {
    const std::string path = runtimeFolder() + "/win/" + std::to_string(pid) + ".sock";
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

long residentKb(int pid) {
    auto text = readFile("/proc/" + std::to_string(pid) + "/status");
    if (!text) return -1;
    size_t at = text->find("VmRSS:");
    return at == std::string::npos ? -1 : static_cast<long>(leadingInt(trim(text->substr(at + 6))));
}

} // namespace

TEST(UiRemote, AnnouncedFrameSizesAreBoundedAndTakeNoMemoryAhead) {
    Process peer;
    const WindowHandle h = startPeer(peer, "FramePeer", "frames");
    ASSERT_NE(h, kNoWindow);
    const long before = residentKb(peer.pid());
    ASSERT_GT(before, 0);

    // A frame announcing 4 GB: the connection is closed at once.
    RawRequest big;
    big.target = h;
    big.dataLen = 0xFFFFFFFFu;
    int fd = connectTo(peer.pid());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, &big, sizeof big, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof big));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, kRemoteLimitMs), 1);
    char c;
    EXPECT_EQ(::recv(fd, &c, 1, 0), 0);
    ::close(fd);

    // Frames within the bound that never send their data reserve nothing.
    std::vector<int> idle;
    for (int i = 0; i < 3; ++i) {
        RawRequest r;
        r.target = h;
        r.dataLen = 60u << 20;
        int s = connectTo(peer.pid());
        ASSERT_GE(s, 0);
        ASSERT_EQ(::send(s, &r, sizeof r, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof r));
        ASSERT_EQ(::send(s, "abc", 3, MSG_NOSIGNAL), 3);
        idle.push_back(s);
    }
    EXPECT_TRUE(isWindow(h));  // answers while they wait
    EXPECT_LT(residentKb(peer.pid()) - before, 32 * 1024);
    for (int s : idle) ::close(s);
    EXPECT_TRUE(isWindow(h));
    postMessage(h, WM_CLOSE, 0, 0);
    peer.terminate(2000);
}

TEST(UiRemote, QuitAndHandlesOfSeveralProcesses) {
    Process a, b;
    const WindowHandle ha = startPeer(a, "ZTVEpg", "ZTVEpg");
    const WindowHandle hb = startPeer(b, "ZTVEpg", "second");
    ASSERT_NE(ha, kNoWindow);
    ASSERT_NE(hb, kNoWindow);
    Window mine;
    ASSERT_TRUE(mine.create({}));
    // Handles are unique among the user's processes and positive.
    EXPECT_NE(ha, hb);
    EXPECT_NE(mine.handle(), ha);
    EXPECT_NE(mine.handle(), hb);
    EXPECT_GT(ha, 0);
    EXPECT_EQ(findWindow("", "second"), hb);
    EXPECT_TRUE(postMessage(ha, kPeerQuit, 0, 0));
    ASSERT_TRUE(a.wait(kRemoteLimitMs));
    EXPECT_EQ(a.exitCode(), 0);
    // A process that ended normally took its windows away.
    EXPECT_EQ(findWindow("", "ZTVEpg"), kNoWindow);
    EXPECT_EQ(findWindow("ZTVEpg", ""), hb);
    EXPECT_TRUE(postMessage(hb, kPeerQuit, 0, 0));
    ASSERT_TRUE(b.wait(kRemoteLimitMs));
}

// A post the window's process takes and ends on at once is still reported delivered: the
// process answers the posts it queued before it goes.
TEST(UiRemote, APostThatEndsTheProcessIsReportedDelivered) {
    constexpr int kPeers = 8;
    Process peers[kPeers];
    WindowHandle handles[kPeers];
    for (int i = 0; i < kPeers; ++i) ASSERT_TRUE(launchPeer(peers[i], "Ending", ("ending " + std::to_string(i)).c_str()));
    for (int i = 0; i < kPeers; ++i) {
        handles[i] = peerWindow(peers[i]);
        ASSERT_NE(handles[i], kNoWindow) << i;
    }
    for (int i = 0; i < kPeers; ++i) {
        EXPECT_TRUE(postMessage(handles[i], kPeerExit, 0, 0)) << i;
        ASSERT_TRUE(peers[i].wait(kRemoteLimitMs)) << i;
        EXPECT_EQ(peers[i].exitCode(), 0) << i;
    }
}

TEST(UiSharedMemory, WrittenByOneProcessReadByAnother) {
    {
        SharedMemory shm;
        ASSERT_TRUE(shm.create("Global\\foo_ketvtrl_string", 1024));
        EXPECT_FALSE(shm.alreadyExisted());
        EXPECT_EQ(shm.size(), 1024u);
        std::strcpy(static_cast<char*>(shm.data()), "Artist - Title");
        struct stat st;
        ASSERT_EQ(::stat(namedObjectPath("Global\\foo_ketvtrl_string", "shm").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        Process reader;
        ProcessOptions o;
        o.captureStdout = true;
        ASSERT_TRUE(reader.start(UI_PEER, {"shm-read", "Global\\foo_ketvtrl_string"}, o));
        EXPECT_EQ(readLine(reader), "Artist - Title");
        ASSERT_TRUE(reader.wait(kRemoteLimitMs));
        EXPECT_EQ(reader.exitCode(), 0);
    }
    // The last holder closed it: the name is gone.
    SharedMemory gone;
    EXPECT_FALSE(gone.open("Global\\foo_ketvtrl_string"));

    // The other way round, while the writer still holds it.
    Process writer;
    ProcessOptions o;
    o.captureStdout = true;
    ASSERT_TRUE(writer.start(UI_PEER, {"shm-write", "Global\\KetTVPVR_ImageEPG", "picture"}, o));
    ASSERT_EQ(readLine(writer), "ready");
    SharedMemory shm;
    ASSERT_TRUE(shm.open("Global\\KetTVPVR_ImageEPG", false));
    EXPECT_EQ(shm.size(), 4096u);
    EXPECT_STREQ(static_cast<const char*>(shm.data()), "picture");
    SharedMemory again;
    ASSERT_TRUE(again.create("Global\\KetTVPVR_ImageEPG", 100));
    EXPECT_TRUE(again.alreadyExisted());
    EXPECT_STREQ(static_cast<const char*>(again.data()), "picture");
    writer.terminate(0);
    writer.wait(kRemoteLimitMs);
}
