#pragma once
// The X screen as the X server shows it, grabbed from outside the test by the xshot tool
// of the build's stage folder.
#include <string>

#include "plat/base/process.h"
#include "plat/gfx/image.h"

namespace ndx::test {

// The whole X screen, written to path and read back; null when it could not be grabbed.
inline plat::Image XShot(const std::string& path) {
    plat::Process p;
    plat::ProcessOptions o;
    o.captureStdout = true;
    if (!p.start(std::string(NDX_STAGE_DIR) + "/xshot", {path}, o) || !p.wait(30000) || p.exitCode() != 0) return {};
    return plat::Image::load(path);
}

}  // namespace ndx::test
