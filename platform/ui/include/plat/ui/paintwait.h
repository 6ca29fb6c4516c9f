#pragma once
// Waits that keep a thread's windows painted.
#include <functional>

#include "plat/ui/loop.h"

namespace plat {
// Paint messages only bring windows' pictures up to date: a remote child's new frame and
// tasks posted with postPaintTask. A thread that waits for an answer or pauses serves them
// (and only them) meanwhile, as a modal wait keeps its windows painted; input, timers and
// every other message wait until it goes on, in their order.
bool isPaintMessage(const Message& m);
// postTask for work that only paints (asks for a window's new picture).
bool postPaintTask(WindowHandle window, std::function<void()> fn);
// The filter of such waits: sent messages and paint messages when serveSent is set, paint
// messages alone otherwise; the rest deferred.
MessageFilter paintOnlyFilter(bool serveSent);
// Waits ms milliseconds on the calling thread; a thread with a queue keeps its windows
// painted meanwhile (paintOnlyFilter(false)), as windows drawn on threads of their own
// would be. A quit request ends the serving, not the pause.
void pauseServingPaints(int ms);

} // namespace plat
