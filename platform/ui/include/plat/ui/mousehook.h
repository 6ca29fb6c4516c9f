#pragma once
// Mouse hooks of the thread hook chains (plat/ui/loop.h): installed with setWindowsHookEx
// (WH_MOUSE), they see each posted client mouse message of the thread (WM_MOUSEMOVE to
// WM_MOUSEHWHEEL) before it is dispatched: code HC_ACTION, wParam the message, lParam a
// MouseHookInfo*; a non-zero result drops the message. A procedure passes a call on with
// callNextHookEx.
#include "plat/gfx/geometry.h"
#include "plat/ui/loop.h"

namespace plat {

constexpr int WH_MOUSE = 7;
struct MouseHookInfo {
    Point pt;                         // the pointer, screen coordinates
    WindowHandle window = kNoWindow;  // the window the message is for
};

} // namespace plat
