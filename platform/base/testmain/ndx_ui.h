#pragma once
// The user interface of a test process: the application object that windows, fonts, timers
// and message loops need (plat::initUi), made once per process and named after the program.
#include <cerrno>

#include "plat/ui/loop.h"

namespace ndx::test {

// Makes the application unless the process has one, and makes the calling thread the user
// interface's thread; true when widgets can be made (see plat::initUi).
inline bool ensureUi() {
    static int argc = 1;
    static char* argv[] = {program_invocation_name, nullptr};
    return plat::initUi(argc, argv);
}

}  // namespace ndx::test
