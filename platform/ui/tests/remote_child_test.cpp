// Children whose parent window belongs to another process.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <vector>

#include "peer_messages.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/base/time.h"
#include "plat/gfx/canvas.h"
#include "plat/ui.h"
#include "ui_test_app.h"

using namespace plat;

namespace {

constexpr int kChildLimitMs = 20000;

// One picture of the host window. A width of 0 means no picture could be had, and at() must not be
// called then.
struct Snapshot {
    int width = 0, height = 0;
    std::string rows;
    // 0x00RRGGBB
    uint32_t at(int x, int y) const {
        // Copied bytewise because the string's data need not be aligned for a 32-bit read. Nothing
        // checks x and y, so they must lie inside the picture. With a width of 200, at(25, 15)
        // reads the 4 bytes from offset (15 * 200 + 25) * 4 = 12100.
        uint32_t v;
        std::memcpy(&v, rows.data() + (size_t(y) * width + x) * 4, 4);
        return v & 0xFFFFFF;
    }
};

// Runs a peer process in host mode for as long as the object lives. If the start fails or no ready
// line comes, handle stays kNoWindow, so each test asserts on it before going on.
class Host {
public:
    explicit Host(const char* title = "host") {
        ProcessOptions o;
        o.captureStdout = true;
        if (!proc.start(UI_PEER, {"host", title}, o)) return;
        std::string out;
        const int64_t end = monotonicMilliseconds() + kChildLimitMs;
        // One read may return only part of the line, so the pieces are joined until a newline, the
        // end of the output or the deadline.
        while (out.find('\n') == std::string::npos && monotonicMilliseconds() < end) {
            bool eof = false;
            out += proc.readStdout(1000, &eof);
            if (eof) break;
        }
        // "ready " is six characters long, so the window handle starts at index 6.
        if (istartsWith(out, "ready ")) handle = static_cast<WindowHandle>(leadingInt(out.substr(6)));
    }
    ~Host() {
        // The host is first asked to quit and is terminated only if it has not ended after the
        // wait. A test that killed its host clears handle so that nothing is posted here.
        if (handle) postMessage(handle, kPeerQuit, 0, 0);
        if (!proc.wait(5000)) proc.terminate(0);
    }
    Snapshot snapshot() const {
        Snapshot s;
        std::string reply;
        // The request carries no data; the picture comes back in reply. Each failure below returns
        // a Snapshot of width 0, which waitFor takes as "not yet" and tries again.
        if (!sendCopyData(handle, kNoWindow, kPeerSnapshot, "", 0, nullptr, &reply)) return s;
        const size_t nl = reply.find('\n');
        if (nl == std::string::npos) return s;
        const auto f = splitAny(reply.substr(0, nl), " ");
        if (f.size() != 2) return s;
        s.width = int(leadingInt(f[0]));
        s.height = int(leadingInt(f[1]));
        s.rows = reply.substr(nl + 1);
        // at() relies on this match of size and data: a 200 x 150 picture needs exactly 120000
        // bytes. Otherwise the whole result is reset, width included.
        if (s.rows.size() != size_t(s.width) * s.height * 4) s = {};
        return s;
    }
    // Serves this thread's queue until the host's picture satisfies check.
    template <class F>
    bool waitFor(F check) const {
        LoopOptions o;
        o.timeoutMs = kChildLimitMs;
        // The picture changes in another process, which need not wake this thread with a message,
        // so the condition is looked at again at intervals.
        o.pollMs = 20;
        return runUntil([&] {
                   Snapshot s = snapshot();
                   // The width test comes first because check reads pixels, and an empty snapshot
                   // has none.
                   return s.width > 0 && check(s);
               },
               o) == LoopResult::Done;
    }
    Process proc;
    WindowHandle handle = kNoWindow;
};

// In the form Snapshot::at() returns, with the top byte cleared.
constexpr uint32_t kGrey = 0x808080, kRed = 0xFF0000, kGreen = 0x00FF00;

// Red with a log of the input it receives.
class Child : public Window {
public:
    Child() {
        onMessage(WM_PAINT, [this](WParam, LParam) {
            paintCanvas()->fillRect(clientRect(), rgb(255, 0, 0));
            return LResult{0};
        });
        onMessageRange(WM_KEYFIRST, WM_MOUSELAST, [this](MessageId m, WParam w, LParam l) {
            // Moves are left out because the test finds the logged messages by index and count.
            if (m != WM_MOUSEMOVE) input.push_back({m, w, l});
            return LResult{0};
        });
    }
    struct In {
        MessageId msg;
        WParam w;
        LParam l;
    };
    std::vector<In> input;
};

class Green : public Window {
public:
    Green() {
        onMessage(WM_PAINT, [this](WParam, LParam) {
            paintCanvas()->fillRect(clientRect(), rgb(0, 255, 0));
            return LResult{0};
        });
    }
};

// The parent may belong to this process or another. The rectangle is left, top, right, bottom in
// the parent's coordinates: {20, 10, 100, 80} is 80 wide and 70 high.
bool makeChild(Window& w, WindowHandle parent, Rect r) {
    CreateParams p;
    p.className = "RemoteKid";
    p.style = WS_CHILD | WS_VISIBLE;
    p.parent = parent;
    p.rect = r;
    return w.create(p);
}

} // namespace

TEST(UiRemoteChild, PictureGeometryVisibilityAndInput) {
    Host host;
    ASSERT_NE(host.handle, kNoWindow);
    Child child;
    ASSERT_TRUE(makeChild(child, host.handle, {20, 10, 100, 80}));
    EXPECT_TRUE(child.isRemoteChild());
    EXPECT_EQ(child.widget(), nullptr);
    // A local child of the remote child is part of its picture.
    Green inner;
    CreateParams ip;
    ip.style = WS_CHILD | WS_VISIBLE;
    ip.parent = child.handle();
    ip.rect = {40, 40, 80, 70};
    ASSERT_TRUE(inner.create(ip));
    inner.invalidate();

    // The inner window starts at 20 + 40, 10 + 40 and so covers (60, 50) to (100, 80) in the host,
    // right and bottom excluded. (99, 79) is its last pixel; (19, 15) and (100, 15) lie just
    // outside the child's left and right edges.
    ASSERT_TRUE(host.waitFor([](const Snapshot& s) {
        return s.at(25, 15) == kRed && s.at(99, 79) == kGreen && s.at(65, 55) == kGreen && s.at(19, 15) == kGrey &&
               s.at(100, 15) == kGrey && s.at(150, 100) == kGrey;
    }));

    // Position and size follow.
    child.move({50, 60, 110, 100});
    ASSERT_TRUE(host.waitFor([](const Snapshot& s) {
        return s.at(25, 15) == kGrey && s.at(55, 65) == kRed && s.at(109, 99) == kGreen && s.at(110, 99) == kGrey;
    }));

    // A click inside the rectangle reaches the child in its own coordinates; keys follow it.
    LResult r = 0;
    // The child's corner is now at (50, 60), so host point (55, 65) is (5, 5) in the child.
    ASSERT_TRUE(sendMessageTimeout(host.handle, kPeerClick, 55, 65, &r));
    ASSERT_TRUE(sendMessageTimeout(host.handle, kPeerKey, 'A', 0, &r));
    LoopOptions o;
    o.timeoutMs = kChildLimitMs;
    // The input arrives through this thread's queue, so the loop has to run. Five entries are
    // expected: button down and up, then key down, character and key up. Stopping on failure keeps
    // the indexing below in range.
    ASSERT_EQ(runUntil([&] { return child.input.size() >= 5; }, o), LoopResult::Done);
    EXPECT_EQ(child.input[0].msg, WM_LBUTTONDOWN);
    EXPECT_EQ(child.input[0].l, makeLParam(5, 5));
    EXPECT_EQ(child.input[1].msg, WM_LBUTTONUP);
    EXPECT_EQ(child.input[2].msg, WM_KEYDOWN);
    EXPECT_EQ(child.input[2].w, WParam('A'));
    EXPECT_EQ(child.input[3].msg, WM_CHAR);
    EXPECT_EQ(child.input[3].w, WParam('A'));
    EXPECT_EQ(child.input[4].msg, WM_KEYUP);

    // A click outside goes to the host itself, and keys stay there.
    child.input.clear();
    ASSERT_TRUE(sendMessageTimeout(host.handle, kPeerClick, 5, 5, &r));
    ASSERT_TRUE(sendMessageTimeout(host.handle, kPeerKey, 'B', 0, &r));
    // The condition never holds, so the loop runs for its whole time limit and gives stray input
    // the chance to arrive.
    runUntil([] { return false; }, LoopOptions{{}, 200, 0});
    EXPECT_TRUE(child.input.empty());

    // Hidden, the host shows itself again; shown, the picture comes back.
    child.show(SW_HIDE);
    ASSERT_TRUE(host.waitFor([](const Snapshot& s) { return s.at(55, 65) == kGrey; }));
    child.show(SW_SHOWNA);
    ASSERT_TRUE(host.waitFor([](const Snapshot& s) { return s.at(55, 65) == kRed; }));

    // Losing the parent takes it away.
    child.setParent(kNoWindow);
    EXPECT_FALSE(child.isRemoteChild());
    ASSERT_TRUE(host.waitFor([](const Snapshot& s) { return s.at(55, 65) == kGrey; }));
}

TEST(UiRemoteChild, NewParentAfterTheOldOneDied) {
    Child child;
    {
        Host first("first");
        ASSERT_NE(first.handle, kNoWindow);
        ASSERT_TRUE(makeChild(child, first.handle, {0, 0, 40, 40}));
        ASSERT_TRUE(first.waitFor([](const Snapshot& s) { return s.at(10, 10) == kRed; }));
        ::kill(first.proc.pid(), SIGKILL);
        // Makes sure the process has ended before the test goes on.
        first.proc.wait(5000);
        // Keeps the destructor of first from posting to the dead window.
        first.handle = kNoWindow;
    }
    // Frames for the dead parent go nowhere.
    child.invalidate();
    runUntil([] { return false; }, LoopOptions{{}, 100, 0});
    Host second("second");
    ASSERT_NE(second.handle, kNoWindow);
    child.setParent(second.handle);
    EXPECT_TRUE(child.isRemoteChild());
    ASSERT_TRUE(second.waitFor([](const Snapshot& s) { return s.at(10, 10) == kRed && s.at(50, 50) == kGrey; }));
}

TEST(UiRemoteChild, DestroyedChildLeavesNoPicture) {
    Host host;
    ASSERT_NE(host.handle, kNoWindow);
    {
        Child child;
        ASSERT_TRUE(makeChild(child, host.handle, {0, 0, 40, 40}));
        ASSERT_TRUE(host.waitFor([](const Snapshot& s) { return s.at(10, 10) == kRed; }));
    }
    ASSERT_TRUE(host.waitFor([](const Snapshot& s) { return s.at(10, 10) == kGrey; }));
}

TEST(UiRemoteChild, SameProcessParentGetsARealChild) {
    Window parent;
    CreateParams p;
    p.style = WS_POPUP | WS_VISIBLE;
    p.rect = {0, 0, 100, 100};
    ASSERT_TRUE(parent.create(p));
    Child child;
    ASSERT_TRUE(makeChild(child, parent.handle(), {10, 10, 30, 30}));
    EXPECT_FALSE(child.isRemoteChild());
    EXPECT_NE(child.widget(), nullptr);
}

TEST(UiRemoteChild, ShownWindowWithChildrenMovesToAnotherProcess) {
    Host host;
    ASSERT_NE(host.handle, kNoWindow);
    // A shown popup with a child: both have widgets here.
    Child video;
    CreateParams p;
    p.style = WS_POPUP | WS_VISIBLE;
    p.rect = {0, 0, 60, 60};
    ASSERT_TRUE(video.create(p));
    Green inner;
    CreateParams ip;
    ip.style = WS_CHILD | WS_VISIBLE;
    ip.parent = video.handle();
    ip.rect = {0, 0, 60, 30};
    ASSERT_TRUE(inner.create(ip));
    ASSERT_NE(inner.widget(), nullptr);

    // The style changes from popup to child before the new parent is set, the order Win32 asks
    // for.
    video.setStyle((video.style() & ~WS_POPUP) | WS_CHILD);
    video.setParent(host.handle);
    video.move({30, 30, 90, 90});
    EXPECT_TRUE(video.isRemoteChild());
    EXPECT_EQ(video.widget(), nullptr);
    EXPECT_EQ(inner.widget(), nullptr);
    // The inner window is 30 high, so host rows 30 to 59 are green and rows 60 to 89 show the red
    // of video.
    ASSERT_TRUE(host.waitFor([](const Snapshot& s) { return s.at(40, 40) == kGreen && s.at(40, 80) == kRed; }));
    // The inner window's own repaints reach the host.
    inner.move({0, 0, 60, 50});
    // Green now reaches row 79: (40, 75) turns from red to green, while (40, 85) stays red.
    ASSERT_TRUE(host.waitFor([](const Snapshot& s) { return s.at(40, 75) == kGreen && s.at(40, 85) == kRed; }));
}

// A frame notice the parent never takes up (a wait of the parent's with a filter that
// dropped it) does not stop the frames: later ones reach the parent and are painted there.
TEST(UiRemoteChild, LostFrameNoticeDoesNotStopTheFrames) {
    Host host;
    ASSERT_NE(host.handle, kNoWindow);
    Child child;
    ASSERT_TRUE(makeChild(child, host.handle, {0, 0, 40, 40}));
    // A failed send gives -1, which none of the waits below accepts as success.
    auto ask = [&](MessageId m) {
        LResult r = -1;
        return sendMessageTimeout(host.handle, m, 0, 0, &r) ? r : LResult{-1};
    };
    // Each look asks for a new frame as well, so frames keep coming while the test waits.
    auto waitUntil = [&](auto check) {
        LoopOptions o;
        o.timeoutMs = kChildLimitMs;
        o.pollMs = 20;
        return runUntil(
                   [&] {
                       child.invalidate();
                       return check();
                   },
                   o) == LoopResult::Done;
    };
    ASSERT_TRUE(waitUntil([&] { return ask(kPeerSeq) > 0; }));
    // Posted, not sent: the host's handler waits until a notice is dropped, and the frames that
    // cause one come from this thread.
    ASSERT_TRUE(postMessage(host.handle, kPeerDropNotice, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return ask(kPeerNoticesDropped) == 1; }));
    // Read after the drop was confirmed, so a higher number means a frame painted after the loss.
    const LResult before = ask(kPeerSeq);
    // Rules out the -1 of a failed ask, which any later answer would exceed.
    ASSERT_GT(before, 0);
    EXPECT_TRUE(waitUntil([&] { return ask(kPeerSeq) > before; })) << "painted frame " << ask(kPeerSeq);
}
