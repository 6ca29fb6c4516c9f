#pragma once
// Get-message hooks of the thread hook chains (plat/ui/loop.h): installed with
// setWindowsHookEx (WH_GETMESSAGE), they see each posted message of the thread as it is
// taken from the queue (by any loop, nested ones too, by getMessage and by a removing
// peekMessage): code HC_ACTION, wParam 1 (removed), lParam the Message*. The message is
// handled afterwards whatever the chain answers. A procedure passes a call on with
// callNextHookEx.
#include "plat/ui/loop.h"

namespace plat {

constexpr int WH_GETMESSAGE = 3;

} // namespace plat
