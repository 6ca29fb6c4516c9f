// A second process for the windows tests.
//   ui_peer serve <class> <title>   a window answering the test messages; "ready <handle>"
//   ui_peer host                    a visible window hosting children of other processes
//   ui_peer shm-read <name>          prints the text in the shared block
//   ui_peer shm-write <name> <text>  writes the text, prints "ready", holds it until ended
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "peer_messages.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/qt.h"
#include "plat/ui.h"

using namespace plat;

namespace {

// Answers are the handlers' return values, so a caller in another process reads its result
// straight from its send. Only the last posted pair is kept between messages.
class PeerWindow : public Window {
public:
    PeerWindow() {
        // A posted message brings no result back to its sender, so the values are stored here and
        // fetched later with kPeerGetW and kPeerGetL. Both read 0 before the first post, and a
        // second post overwrites the first.
        onMessage(kPeerPost, [this](WParam w, LParam l) {
            postedW_ = w;
            postedL_ = l;
            return LResult{0};
        });
        onMessage(kPeerGetW, [this](WParam, LParam) { return static_cast<LResult>(postedW_); });
        onMessage(kPeerGetL, [this](WParam, LParam) { return postedL_; });
        onMessage(kPeerAdd, [](WParam w, LParam l) { return static_cast<LResult>(w) + l; });
        // Sends back to the caller while the caller waits for this answer.
        onMessage(kPeerCallBack, [](WParam w, LParam l) {
            // w carries the caller's window handle and l the value to hand back. The added 1 shows
            // that the inner answer made the round trip: if the caller answers 41, this returns
            // 42. A failed or timed-out send gives -1.
            LResult r = 0;
            if (!sendMessageTimeout(static_cast<WindowHandle>(w), kPeerCallBackAnswer, 0, l, &r)) return LResult{-1};
            return r + 1;
        });
        // Unlike kPeerCallBack this does not wait: 1 means only that the message was queued.
        onMessage(kPeerPostBack, [](WParam w, LParam l) {
            return LResult(postMessage(static_cast<WindowHandle>(w), kPeerCallBackAnswer, 0, l) ? 1 : 0);
        });
        onMessage(kPeerWhoSent, [](WParam, LParam) { return LResult(messageSenderPid()); });
        // _exit skips exit handlers and stream flushing, so the process vanishes in the middle of
        // a send and the sender gets no answer from this handler. kPeerExit runs the exit handlers
        // but does not unwind main, so the window object there is not destroyed.
        onMessage(kPeerDie, [](WParam, LParam) -> LResult { _exit(3); });
        onMessage(kPeerExit, [](WParam, LParam) -> LResult { std::exit(0); });
        onMessage(kPeerQuit, [](WParam, LParam) {
            postQuitMessage(0);
            return LResult{0};
        });
        onMessage(WM_COPYDATA, [](WParam, LParam l) {
            const auto* cd = reinterpret_cast<const CopyDataBlock*>(l);
            const auto* p = static_cast<const uint8_t*>(cd->lpData);
            uint64_t h = 1469598103934665603ull;
            // Xor followed by multiply makes the hash depend on the order of the bytes as well as
            // their values. An empty block returns the start value.
            for (uint32_t i = 0; i < cd->cbData; ++i) h = (h ^ p[i]) * 1099511628211ull;
            // Five bytes sent with dwData 7 give "got 5 7".
            if (cd->reply) *cd->reply = "got " + std::to_string(cd->cbData) + " " + std::to_string(cd->dwData);
            // Clearing the top bit keeps the result from turning negative as a signed LResult.
            return static_cast<LResult>(h & 0x7FFFFFFFFFFFFFFFull);
        });
    }

private:
    WParam postedW_ = 0;
    LParam postedL_ = 0;
};

// Paints grey; answers snapshots and plays clicks and keys on its own widget.
class HostWindow : public Window {
public:
    HostWindow() {
        onMessage(WM_PAINT, [this](WParam, LParam) {
            paintCanvas()->fillRect(clientRect(), rgb(128, 128, 128));
            return LResult{0};
        });
        onMessage(WM_COPYDATA, [this](WParam, LParam l) {
            const auto* cd = reinterpret_cast<const CopyDataBlock*>(l);
            // 0 means no picture was written, 1 that the reply holds one.
            if (cd->dwData != kPeerSnapshot || !cd->reply) return LResult{0};
            Image img = renderToImage();
            const QImage& q = toQImage(img);
            std::string out = std::to_string(img.width()) + " " + std::to_string(img.height()) + "\n";
            // Rows are copied one by one, so any padding at the end of a scan line stays out. A
            // 200 by 150 picture gives "200 150", a newline and then 120000 bytes.
            for (int y = 0; y < img.height(); ++y)
                out.append(reinterpret_cast<const char*>(q.constScanLine(y)), size_t(img.width()) * 4);
            *cd->reply = std::move(out);
            return LResult{1};
        });
        onMessage(kPeerClick, [this](WParam w, LParam l) {
            QWidget* wd = widget();
            if (!wd) return LResult{0};
            const QPointF pos{static_cast<double>(w), static_cast<double>(l)};
            QMouseEvent press(QEvent::MouseButtonPress, pos, wd->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(wd, &press);
            // Qt reports the buttons still held after the event, hence LeftButton for the press
            // and NoButton for the release.
            QMouseEvent release(QEvent::MouseButtonRelease, pos, wd->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(wd, &release);
            return LResult{1};
        });
        onMessage(kPeerKey, [this](WParam w, LParam) {
            QWidget* wd = widget();
            if (!wd) return LResult{0};
            // w serves as both Qt key code and character: 0x41 is Qt::Key_A and types "A". Codes
            // outside 0x20 to 0x7E carry no text.
            const QString text = w >= 0x20 && w < 0x7F ? QString(QChar(char16_t(w))) : QString();
            QKeyEvent down(QEvent::KeyPress, int(w), Qt::NoModifier, text);
            QApplication::sendEvent(wd, &down);
            QKeyEvent up(QEvent::KeyRelease, int(w), Qt::NoModifier, text);
            QApplication::sendEvent(wd, &up);
            return LResult{1};
        });
        onMessage(kPeerSeq, [this](WParam, LParam) {
            auto kids = remoteChildren();
            // -1 tells a host without remote children from one whose first child has a count of 0.
            return kids.empty() ? LResult{-1} : static_cast<LResult>(kids.front().painted);
        });
        onMessage(kPeerDropNotice, [this](WParam, LParam) {
            LoopOptions o;
            o.timeoutMs = 20000;
            const int before = dropped_;
            o.filter = [this, before](const Message& m) {
                // Comparing with the starting count limits the loss to one notice per request;
                // later ones are dispatched even before the loop ends.
                if (m.message == WM_PLAT_CHILD_FRAME && m.lParam != 0 && dropped_ == before) {
                    ++dropped_;
                    return FilterAction::Drop;
                }
                return FilterAction::Dispatch;
            };
            // The nested loop keeps the sender waiting until a notice is dropped or 20 s pass. The
            // answer is 0 either way, so kPeerNoticesDropped has to be asked to tell them apart.
            runUntil([this, before] { return dropped_ > before; }, o);
            return LResult{0};
        });
        onMessage(kPeerNoticesDropped, [this](WParam, LParam) { return LResult(dropped_); });
        onMessage(kPeerQuit, [](WParam, LParam) {
            postQuitMessage(0);
            return LResult{0};
        });
    }

private:
    int dropped_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "shm-read" && argc >= 3) {
        SharedMemory shm;
        if (!shm.open(argv[2], false)) return 1;
        // strnlen stops at the end of the block if no zero byte is found.
        std::cout << std::string(static_cast<const char*>(shm.data()), strnlen(static_cast<const char*>(shm.data()), shm.size()))
                  << std::endl;
        return 0;
    }
    if (mode == "shm-write" && argc >= 4) {
        SharedMemory shm;
        if (!shm.create(argv[2], 4096)) return 1;
        std::memcpy(shm.data(), argv[3], std::strlen(argv[3]) + 1);
        // Printed after the copy, so whoever waits for it finds the text in place; endl flushes,
        // as the process never leaves the loop below.
        std::cout << "ready" << std::endl;
        // pause returns after a handled signal, hence the loop.
        for (;;) pause();  // holds the block until ended
    }
    if (mode == "host") {
        initUi(argc, argv);
        HostWindow w;
        CreateParams p;
        p.className = "NdxTestHost";
        p.title = argc >= 3 ? argv[2] : "host";
        p.style = WS_POPUP | WS_VISIBLE;
        p.rect = {0, 0, 200, 150};
        if (!w.create(p)) return 1;
        // The handle exists only once create has succeeded, and it must be flushed before the
        // message loop blocks.
        std::cout << "ready " << w.handle() << std::endl;
        return runMessageLoop();
    }
    if (mode == "serve" && argc >= 4) {
        initUi(argc, argv);
        PeerWindow w;
        CreateParams p;
        p.className = argv[2];
        p.title = argv[3];
        // No WS_VISIBLE here: this window only has to answer messages.
        p.style = WS_POPUP;
        p.rect = {0, 0, 10, 10};
        if (!w.create(p)) return 1;
        std::cout << "ready " << w.handle() << std::endl;
        return runMessageLoop();
    }
    // Unknown modes and missing arguments end here, such as serve with a class but no title; 1 is
    // kept for a window or block that could not be made or opened.
    return 2;
}
