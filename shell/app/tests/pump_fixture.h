#pragma once
// Serving a frame test's messages, and the toolkit's events (paints) with them.
#include <QtCore/QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

#include "plat/ui/loop.h"
#include "plat/ui/messages.h"

namespace frame_test {

inline void Pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    plat::Message m;
    while (plat::peekMessage(m, plat::kNoWindow, 0, 0, true)) {
        plat::translateMessage(m);
        plat::dispatchMessage(m);
    }
}

// False when done() did not come true within ms.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace frame_test
