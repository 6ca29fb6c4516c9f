#pragma once
// A network fetch of the web views run on a worker while the calling thread's loop keeps
// serving its windows (timers, paints, the busy popup); keyboard and mouse input that
// arrives meanwhile is dropped.
#include <functional>

// Runs work on a worker and pumps the calling thread's loop until it ends or limitMs
// passes; then asks it to stop (the stop function it polls turns true) and waits for it.
// True when work ended in time and answered true.
bool RunWebWork(const std::function<bool(const std::function<bool()>& stop)>& work, int limitMs);
