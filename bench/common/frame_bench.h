#pragma once
// What the shell's benchmarks share: a duration in seconds, and the frame's window opened
// over a rectangle without the shell's start-up and shut-down handlers.
#include <chrono>

#include "app/mainframe.h"
#include "plat/ui/messages.h"

namespace ndx::bench {

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline void OpenFrame(CMainFrame& frame, const plat::Rect& rc) {
    frame.onMessage(plat::WM_CREATE, {});
    frame.onMessage(plat::WM_DESTROY, {});
    plat::CreateParams cp;
    cp.className = "NuvadexBenchFrame";
    cp.style = plat::WS_POPUP;
    cp.rect = rc;
    frame.create(cp);
    frame.show(plat::SW_SHOW);
}

}  // namespace ndx::bench
