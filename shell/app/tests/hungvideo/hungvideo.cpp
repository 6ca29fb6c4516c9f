// A TV control's video window that hangs: it prints "ready <handle>", and each WM_COPYDATA
// it gets keeps it busy for the given seconds before it answers.
//   ndx_test_hungvideo <seconds>
// Given a window of another process, it is that window's child instead (its frames shown
// there, as the control's video window is in the TV view), answers copy-data at once, and
// publishes a frame every 20 ms; WM_APP_BUSY (posted) makes its thread print "busy" and stop
// until the process gets SIGUSR1.
//   ndx_test_hungvideo 0 <parent handle>
// WM_APP_COUNT answers how many records it took; WM_APP_TOOK (wParam: an FNV-1a hash of a
// record's bytes) answers 1 when it took that record.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"

namespace {

constexpr plat::MessageId WM_APP_COUNT = plat::WM_USER + 1;
constexpr plat::MessageId WM_APP_TOOK = plat::WM_USER + 2;
constexpr plat::MessageId WM_APP_BUSY = plat::WM_USER + 3;

// FNV-1a over the record's bytes.
uint32_t Hash(const uint8_t* p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) return 2;
    // Every thread keeps SIGUSR1 blocked: the window's thread takes it with sigwait.
    sigset_t release;
    sigemptyset(&release);
    sigaddset(&release, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &release, nullptr);
    plat::initUi(argc, argv);
    const unsigned seconds = static_cast<unsigned>(std::atoi(argv[1]));
    const auto parent = argc == 3 ? static_cast<plat::WindowHandle>(std::strtoull(argv[2], nullptr, 10)) : plat::kNoWindow;
    plat::Window w;
    plat::CreateParams cp;
    cp.className = "NdxTestHungVideo";
    cp.style = plat::WS_POPUP;
    cp.rect = {0, 0, 32, 24};
    if (!w.create(cp)) return 1;
    int got = 0;
    std::set<uint32_t> taken;
    w.onMessage(plat::WM_COPYDATA, [&](plat::WParam, plat::LParam l) {
        ++got;
        if (const auto* cd = reinterpret_cast<const plat::CopyDataBlock*>(l); cd && cd->lpData)
            taken.insert(Hash(static_cast<const uint8_t*>(cd->lpData), cd->cbData));
        if (parent == plat::kNoWindow) ::sleep(seconds);
        return plat::LResult(1);
    });
    w.onMessage(WM_APP_COUNT, [&](plat::WParam, plat::LParam) { return plat::LResult(got); });
    w.onMessage(WM_APP_TOOK, [&](plat::WParam h, plat::LParam) { return plat::LResult(taken.count(uint32_t(h))); });
    w.onMessage(WM_APP_BUSY, [&](plat::WParam, plat::LParam) {
        std::printf("busy\n");
        std::fflush(stdout);
        int sig = 0;
        sigwait(&release, &sig);
        // A little more, so that a record whose sender gave up meanwhile is dropped before
        // this thread goes on, as one is that waits on a stopped window for long.
        ::usleep(400000);
        return plat::LResult(0);
    });
    if (parent != plat::kNoWindow) {
        w.setStyle((w.style() & ~plat::WS_POPUP) | plat::WS_CHILD);
        if (!w.setParent(parent)) return 1;
        w.show(plat::SW_SHOWNA);
        w.onMessage(plat::WM_PAINT, [&](plat::WParam, plat::LParam) {
            if (plat::Canvas* c = w.paintCanvas()) c->fillRect(w.clientRect(), plat::rgb(0, 0, 0));
            return plat::LResult(0);
        });
        w.onMessage(plat::WM_TIMER, [&](plat::WParam, plat::LParam) {
            w.invalidate();
            return plat::LResult(0);
        });
        w.setTimer(1, 20);
    }
    std::printf("ready %llu\n", static_cast<unsigned long long>(w.handle()));
    std::fflush(stdout);
    return plat::runMessageLoop();
}
