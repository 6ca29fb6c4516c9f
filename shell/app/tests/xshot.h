#pragma once
// The X screen as the X server shows it, grabbed from outside the test by the xshot tool
// of the build's stage folder.
#include <string>

#include "plat/base/process.h"
#include "plat/gfx/image.h"
#include "plat/ui/loop.h"

namespace ndx::test {

// The whole X screen, written to path and read back; null when it could not be grabbed.
// The thread's loop runs while the tool grabs: a window the test waits for gets its map and
// exposure from X meanwhile (a test blocked in the grab would keep them waiting).
inline plat::Image XShot(const std::string& path) {
    plat::Process p;
    plat::ProcessOptions o;
    o.captureStdout = true;
    if (!p.start(std::string(NDX_STAGE_DIR) + "/xshot", {path}, o)) return {};
    plat::LoopOptions grab;
    grab.timeoutMs = 30000;
    grab.pollMs = 20;
    if (plat::uiAvailable()) plat::runUntil([&] { return !p.running(); }, grab);
    if (!p.wait(plat::uiAvailable() ? 0 : 30000) || p.exitCode() != 0) return {};
    return plat::Image::load(path);
}

}  // namespace ndx::test
