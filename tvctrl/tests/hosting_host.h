/*
 * Starts the host program as a child process, reads its window handle from its standard output,
 * then drives it with window messages and fetches its picture as a Snapshot over WM_COPYDATA. Host
 * exists only where TVHOST, the program to start, is defined; the message numbers and Snapshot do
 * not depend on it.
 */
#pragma once
// The host program of the hosting tests (tvhost) and the test side of its protocol.
#include <cstdint>
#include <cstring>
#include <string>

#include "plat/base.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"

namespace hosttest {

constexpr plat::MessageId kClick = plat::WM_USER + 40;     // left click at (wParam, lParam)
constexpr plat::MessageId kKey = plat::WM_USER + 41;       // press and release Qt key wParam
constexpr plat::MessageId kKeysSeen = plat::WM_USER + 42;  // -> WM_KEYDOWN messages the host window got
constexpr plat::MessageId kFrames = plat::WM_USER + 43;    // -> newest frame of the first remote child
constexpr plat::MessageId kQuit = plat::WM_USER + 44;
constexpr uint64_t kSnapshot = 0x534E4150;  // WM_COPYDATA: reply "<w> <h>\n" and 32-bit rows

struct Snapshot {
    int width = 0, height = 0;
    std::string rows;
    // There is no range check, so x and y must lie inside the picture. In a 320-wide one, (5, 2)
    // starts at byte (2 * 320 + 5) * 4 = 2580.
    uint32_t at(int x, int y) const {  // 0x00RRGGBB
        uint32_t v;
        std::memcpy(&v, rows.data() + (size_t(y) * width + x) * 4, 4);
        return v & 0xFFFFFF;
    }
};

#ifdef TVHOST
class Host {
public:
    // On a failed start, early end of output or timeout, handle stays kNoWindow, so check it
    // before use.
    explicit Host(const char* title = "host") {
        plat::ProcessOptions o;
        o.captureStdout = true;
        if (!proc.start(TVHOST, {title}, o)) return;
        std::string out;
        const int64_t end = plat::monotonicMilliseconds() + 20000;
        // The line may arrive in pieces, so output is gathered until its newline.
        while (out.find('\n') == std::string::npos && plat::monotonicMilliseconds() < end) {
            bool eof = false;
            out += proc.readStdout(1000, &eof);
            if (eof) break;
        }
        if (plat::istartsWith(out, "READY ")) handle = static_cast<plat::WindowHandle>(plat::leadingInt(out.substr(6)));
    }
    // The quit message is posted, not sent, so a hung host cannot block here; after five seconds
    // it is terminated.
    ~Host() {
        if (handle) plat::postMessage(handle, kQuit, 0, 0);
        if (!proc.wait(5000)) proc.terminate(0);
    }
    Snapshot snapshot() const {
        Snapshot s;
        std::string reply;
        if (!plat::sendCopyData(handle, plat::kNoWindow, kSnapshot, "", 0, nullptr, &reply)) return s;
        // Only the first newline separates header from pixels, since pixel bytes may equal '\n'
        // too.
        const size_t nl = reply.find('\n');
        if (nl == std::string::npos) return s;
        const auto f = plat::splitAny(reply.substr(0, nl), " ");
        if (f.size() != 2) return s;
        s.width = int(plat::leadingInt(f[0]));
        s.height = int(plat::leadingInt(f[1]));
        s.rows = reply.substr(nl + 1);
        // A size mismatch gives an empty snapshot: 320 x 240 needs exactly 307200 bytes.
        if (s.rows.size() != size_t(s.width) * s.height * 4) s = {};
        return s;
    }
    // Failed or empty snapshots never reach check; they just lead to another poll until the
    // timeout, which returns false.
    template <class F>
    bool waitFor(F check, int ms = 20000) const {
        plat::LoopOptions o;
        o.timeoutMs = ms;
        o.pollMs = 20;
        return plat::runUntil(
                   [&] {
                       Snapshot s = snapshot();
                       return s.width > 0 && check(s);
                   },
                   o) == plat::LoopResult::Done;
    }
    plat::Process proc;
    plat::WindowHandle handle = plat::kNoWindow;
};
#endif

} // namespace hosttest
