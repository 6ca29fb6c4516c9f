#pragma once
// The real recording and guide services the shell's tests attach to: registered in the
// test's own home, and ended by their quit message when a test is done with them.
#include <string>

#include "plat/base/process.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"

namespace ndx::test {

// The services' quit message: they end at once, their files untouched.
constexpr plat::MessageId kServiceQuitMessage = 0x4A0;

// Registers the stage's service program (e.g. "Components/ZTVRec"); true once it ended well.
inline bool RegisterService(const std::string& program) {
    plat::Process reg;
    return reg.start(std::string(NDX_STAGE_DIR) + "/" + program, {"-regserver"}) && reg.wait(60000) &&
           reg.exitCode() == 0;
}

// Ends the running service whose window has that title; true once its window is gone (or
// none ran).
inline bool QuitService(const std::string& title) {
    const plat::WindowHandle h = plat::findWindow("", title);
    if (!h) return true;
    plat::postMessage(h, kServiceQuitMessage, 0, 0);
    plat::LoopOptions o;
    o.timeoutMs = 20000;
    o.pollMs = 10;
    return plat::runUntil([&title] { return plat::findWindow("", title) == 0; }, o) == plat::LoopResult::Done;
}

}  // namespace ndx::test
