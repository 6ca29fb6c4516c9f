// A host program for the hosting tests: a visible 320 x 240 window painted grey that
// hosts the TV control's video window from another process.
//   tvhost <title>   prints "READY <handle>", then serves until posted kHostQuit
// Messages (see hosting_host.h): a snapshot of its picture through WM_COPYDATA, clicks and
// keys played on its own widget, and the count of keys that reached the window itself.
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cstdio>
#include <string>

#include "hosting_host.h"
#include "plat/gfx/canvas.h"
#include "plat/gfx/qt.h"
#include "plat/ui.h"

using namespace plat;

namespace {

// The handlers are registered in the constructor, so they are in place before main calls create.
// Commands from the test program arrive as window messages and run on the message loop's thread,
// one at a time.
class HostWindow : public Window {
public:
    HostWindow() {
        onMessage(WM_PAINT, [this](WParam, LParam) {
            paintCanvas()->fillRect(clientRect(), rgb(128, 128, 128));
            return LResult{0};
        });
        onMessage(WM_KEYDOWN, [this](WParam, LParam) {
            ++keys_;
            return LResult{0};
        });
        // The snapshot goes back through the reply string of the copy-data block. Another dwData
        // value or a missing reply gives 0 and leaves the reply alone; 1 means that it was filled.
        onMessage(WM_COPYDATA, [this](WParam, LParam l) {
            const auto* cd = reinterpret_cast<const CopyDataBlock*>(l);
            if (cd->dwData != hosttest::kSnapshot || !cd->reply) return LResult{0};
            Image img = renderToImage();
            const QImage& q = toQImage(img);
            std::string out = std::to_string(img.width()) + " " + std::to_string(img.height()) + "\n";
            // The text header is followed by raw pixels, four bytes each, without row padding: a
            // 320 x 240 picture gives "320 240", a newline and 307200 bytes. Copying row by row
            // leaves out any padding at the end of a scan line.
            for (int y = 0; y < img.height(); ++y)
                out.append(reinterpret_cast<const char*>(q.constScanLine(y)), size_t(img.width()) * 4);
            *cd->reply = std::move(out);
            return LResult{1};
        });
        // The position comes as x in WParam and y in LParam, in the widget's own coordinates.
        // sendEvent delivers directly, so both the press and the release have been handled when
        // the sender gets its 1.
        onMessage(hosttest::kClick, [this](WParam w, LParam l) {
            QWidget* wd = widget();
            if (!wd) return LResult{0};
            const QPointF pos{static_cast<double>(w), static_cast<double>(l)};
            QMouseEvent press(QEvent::MouseButtonPress, pos, wd->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(wd, &press);
            // A release names the left button as the one that changed but reports no button still
            // held, as Qt expects.
            QMouseEvent release(QEvent::MouseButtonRelease, pos, wd->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(wd, &release);
            return LResult{1};
        });
        onMessage(hosttest::kKey, [this](WParam w, LParam) {
            QWidget* wd = widget();
            if (!wd) return LResult{0};
            QKeyEvent down(QEvent::KeyPress, int(w), Qt::NoModifier);
            QApplication::sendEvent(wd, &down);
            QKeyEvent up(QEvent::KeyRelease, int(w), Qt::NoModifier);
            QApplication::sendEvent(wd, &up);
            return LResult{1};
        });
        onMessage(hosttest::kKeysSeen, [this](WParam, LParam) { return LResult{keys_}; });
        // Reports the sequence of the first remote child only; -1 means that no child is there,
        // which a test can tell from a sequence of 0.
        onMessage(hosttest::kFrames, [this](WParam, LParam) {
            auto kids = remoteChildren();
            return kids.empty() ? LResult{-1} : static_cast<LResult>(kids.front().sequence);
        });
        onMessage(hosttest::kQuit, [](WParam, LParam) {
            postQuitMessage(0);
            return LResult{0};
        });
    }

private:
    int keys_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    initUi(argc, argv);
    HostWindow w;
    CreateParams p;
    p.className = "NdxTvTestHost";
    p.title = argc > 1 ? argv[1] : "host";
    p.style = WS_POPUP | WS_VISIBLE;
    p.rect = {0, 0, 320, 240};
    if (!w.create(p)) return 1;
    std::printf("READY %d\n", w.handle());
    // When stdout is a pipe it is block buffered, so without the flush the waiting test would not
    // see READY while the loop runs.
    std::fflush(stdout);
    return runMessageLoop();
}
