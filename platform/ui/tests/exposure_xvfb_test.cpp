// A window shown while the thread's queue never runs dry (frames arriving back to back, a
// handler's nested loop serving them) is still exposed, painted and shown by the X server at
// once: the loop hands control back to Qt between messages and the X connection's requests
// go out. What the X server shows is read through a connection of its own, so nothing this
// process's connection does on its own behalf (a round trip, a flush) decides the result.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "ndx_xvfb.h"
#include "plat/base/time.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/color.h"
#include "plat/ui.h"
#include "x_observer.h"

using namespace plat;

namespace {

// The private X server is the program's one (registered with the stacking tests).

constexpr Color kShown = rgb(30, 160, 90);

// What the X server shows at the middle of r, as 0x00BBGGRR.
Color ShownAt(xobserver::Connection& x, const Rect& r) {
    const uint32_t p = x.at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    return rgb(int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF));
}

// A top-level popup that counts its paints and fills itself with one colour.
struct Probe : Window {
    Probe() {
        onMessage(WM_PAINT, [this](WParam, LParam) {
            ++paints;
            if (Canvas* c = paintCanvas()) c->fillRect(clientRect(), kShown);
            return LResult{0};
        });
    }
    bool Create(const Rect& rc) {
        CreateParams cp;
        cp.className = "NdxExposureProbe";
        cp.style = WS_POPUP;
        cp.exStyle = WS_EX_NOACTIVATE;
        cp.rect = rc;
        return create(cp);
    }
    std::atomic<int> paints{0};
};

// Tasks that each post the next one, so the queue is never empty, until the stream is told
// to stop or its time is over (a bound for a loop that never hands control back, so such a
// loop ends the test instead of hanging it).
class BusyStream {
public:
    explicit BusyStream(int64_t limitMs) : until_(monotonicMilliseconds() + limitMs) {}
    void Start() {
        for (int i = 0; i < 4; ++i) Next();
    }
    void Stop() { *stopped_ = true; }
    bool Ran() const { return *stopped_; }
    int64_t Until() const { return until_; }

private:
    void Next() {
        auto stopped = stopped_;
        const int64_t until = until_;
        postThreadTask(currentThreadId(), [this, stopped, until] {
            if (*stopped) return;
            if (monotonicMilliseconds() >= until) {
                *stopped = true;
                return;
            }
            Next();
        });
    }
    int64_t until_;
    std::shared_ptr<bool> stopped_ = std::make_shared<bool>(false);
};

// Waits in a nested loop until what the X server shows at the probe's middle is its colour,
// or the stream's time is over; true when the X server showed it while the stream ran.
bool ShownWhileBusy(BusyStream& stream, xobserver::Connection& x, const Rect& at) {
    bool seen = false;
    LoopOptions o;
    o.timeoutMs = 60000;
    int64_t lastLook = 0;
    runUntil(
        [&] {
            if (monotonicMilliseconds() >= stream.Until()) return true;
            // The other connection is asked every few milliseconds, not for every task.
            const int64_t now = monotonicMilliseconds();
            if (now - lastLook < 5) return false;
            lastLook = now;
            seen = ShownAt(x, at) == kShown;
            return seen;
        },
        o);
    return seen;
}

// Shown from the top loop's handler, from a handler inside a nested loop (a call waiting),
// and shown before the stream began: each is on the X server while the stream runs.
TEST(ExposureOnX, ShownWindowPaintsWhileTheQueueNeverRunsDry) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    xobserver::Connection x;
    ASSERT_TRUE(x.ok());
    struct Row {
        const char* what;
        bool nested;      // shown by a task served in a nested loop of a handler
        bool showFirst;   // shown before the stream starts
    } rows[] = {
        {"shown by a task of the stream", false, false},
        {"shown inside a handler's nested loop", true, false},
        {"shown before the stream started", false, true},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Rect rc = Rect::fromSize(40 + 120 * n, 60, 100, 80);
        ++n;
        Probe probe;
        ASSERT_TRUE(probe.Create(rc));
        BusyStream stream(20000);
        bool shownIn = false;
        if (r.showFirst) {
            probe.show(SW_SHOWNA);
            stream.Start();
            EXPECT_TRUE(ShownWhileBusy(stream, x, rc));
        } else if (!r.nested) {
            stream.Start();
            postThreadTask(currentThreadId(), [&] {
                probe.show(SW_SHOWNA);
                shownIn = true;
            });
            EXPECT_TRUE(ShownWhileBusy(stream, x, rc));
        } else {
            stream.Start();
            bool result = false;
            postThreadTask(currentThreadId(), [&] {
                // The handler waits in a loop of its own, which serves the stream.
                postThreadTask(currentThreadId(), [&] {
                    probe.show(SW_SHOWNA);
                    shownIn = true;
                });
                result = ShownWhileBusy(stream, x, rc);
                stream.Stop();
            });
            LoopOptions o;
            o.timeoutMs = 60000;
            runUntil([&] { return stream.Ran(); }, o);
            EXPECT_TRUE(result);
        }
        EXPECT_TRUE(r.showFirst || shownIn);
        EXPECT_GT(probe.paints.load(), 0);
        stream.Stop();
        probe.destroy();
        // The stream's last tasks run out here.
        LoopOptions o;
        o.timeoutMs = 0;
        runUntil(nullptr, o);
    }
}

}  // namespace
