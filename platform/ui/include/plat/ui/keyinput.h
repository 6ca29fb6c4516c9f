#pragma once
// Key input queued as the desktop's input is: a key message that carries the character the
// key produced, which the loop turns into WM_CHAR when it dispatches the key (and not when
// a preTranslateMessage used it).
#include "plat/ui/window.h"

namespace plat {

// Queues the key message for a window of this process; false when it does not exist.
bool postKeyMessage(WindowHandle h, MessageId msg, WParam vk, LParam lParam, char32_t ch);

}  // namespace plat
