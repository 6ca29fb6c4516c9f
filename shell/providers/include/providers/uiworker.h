#pragma once
// Work that would block the user-interface thread runs on a worker while that thread keeps
// serving its messages: paints, timers and tasks go on; input reaches only the window
// `input` (none: it is dropped), so no command of the frame runs in between.
#include <atomic>
#include <functional>
#include <thread>

#include "plat/ui/loop.h"
#include "plat/ui/messages.h"

namespace ndx {

inline void RunWhileServing(const std::function<void()>& work, plat::WindowHandle input = plat::kNoWindow) {
    std::atomic<bool> done{false};
    const plat::ThreadId ui = plat::currentThreadId();
    std::thread worker([&] {
        work();
        done = true;
        plat::wakeThread(ui);
    });
    plat::LoopOptions o;
    o.filter = [input](const plat::Message& m) {
        const bool isInput = (m.message >= plat::WM_KEYFIRST && m.message <= plat::WM_KEYLAST) ||
                             (m.message >= plat::WM_MOUSEFIRST && m.message <= plat::WM_MOUSELAST);
        if (isInput && (input == plat::kNoWindow || m.window != input)) return plat::FilterAction::Drop;
        return plat::FilterAction::Dispatch;
    };
    while (!done.load())
        if (plat::runUntil([&] { return done.load(); }, o) == plat::LoopResult::Quit) {
            // The loop is ending: the worker is waited for without serving.
            break;
        }
    worker.join();
}

}  // namespace ndx
