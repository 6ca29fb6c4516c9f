// A second process for the windows tests.
//   ui_peer serve <class> <title>   a window answering the test messages; "ready <handle>"
//   ui_peer shm-read <name>          prints the text in the shared block
//   ui_peer shm-write <name> <text>  writes the text, prints "ready", holds it until ended
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "peer_messages.h"
#include "plat/ui.h"

using namespace plat;

namespace {

class PeerWindow : public Window {
public:
    PeerWindow() {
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
            LResult r = 0;
            if (!sendMessageTimeout(static_cast<WindowHandle>(w), kPeerCallBackAnswer, 0, l, &r)) return LResult{-1};
            return r + 1;
        });
        onMessage(kPeerDie, [](WParam, LParam) -> LResult { _exit(3); });
        onMessage(kPeerQuit, [](WParam, LParam) {
            postQuitMessage(0);
            return LResult{0};
        });
        onMessage(WM_COPYDATA, [](WParam, LParam l) {
            const auto* cd = reinterpret_cast<const CopyDataBlock*>(l);
            const auto* p = static_cast<const uint8_t*>(cd->lpData);
            uint64_t h = 1469598103934665603ull;
            for (uint32_t i = 0; i < cd->cbData; ++i) h = (h ^ p[i]) * 1099511628211ull;
            if (cd->reply) *cd->reply = "got " + std::to_string(cd->cbData) + " " + std::to_string(cd->dwData);
            return static_cast<LResult>(h & 0x7FFFFFFFFFFFFFFFull);
        });
    }

private:
    WParam postedW_ = 0;
    LParam postedL_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    if (mode == "shm-read") {
        SharedMemory shm;
        if (!shm.open(argv[2], false)) return 1;
        std::cout << std::string(static_cast<const char*>(shm.data()), strnlen(static_cast<const char*>(shm.data()), shm.size()))
                  << std::endl;
        return 0;
    }
    if (mode == "shm-write" && argc >= 4) {
        SharedMemory shm;
        if (!shm.create(argv[2], 4096)) return 1;
        std::memcpy(shm.data(), argv[3], std::strlen(argv[3]) + 1);
        std::cout << "ready" << std::endl;
        for (;;) pause();  // holds the block until ended
    }
    if (mode == "serve" && argc >= 4) {
        initUi(argc, argv);
        PeerWindow w;
        CreateParams p;
        p.className = argv[2];
        p.title = argv[3];
        p.style = WS_POPUP;
        p.rect = {0, 0, 10, 10};
        if (!w.create(p)) return 1;
        std::cout << "ready " << w.handle() << std::endl;
        return runMessageLoop();
    }
    return 2;
}
