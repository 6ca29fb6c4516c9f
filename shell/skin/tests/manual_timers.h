#pragma once
// A clock for the timers of the skinned windows over live TV (and the TV view's own) that
// only the test moves on.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "plat/ui/messages.h"
#include "plat/ui/window.h"
#include "skin/tvtransport.h"

namespace tvtest {

// The windows' timers on a clock the test moves: Advance delivers every WM_TIMER due.
class ManualTimers : public CSkinTimers {
public:
    ManualTimers() { SetSkinTimers(this); }
    ~ManualTimers() override { SetSkinTimers(nullptr); }
    bool Set(plat::Window& w, uintptr_t id, int ms) override {
        Kill(w, id);
        timers.push_back({w.handle(), id, ms, now + ms});
        return true;
    }
    bool Kill(plat::Window& w, uintptr_t id) override {
        const auto n = timers.size();
        std::erase_if(timers, [&](const T& t) { return t.wnd == w.handle() && t.id == id; });
        return timers.size() != n;
    }
    bool Running(plat::Window& w, uintptr_t id) const {
        return std::any_of(timers.begin(), timers.end(), [&](const T& t) { return t.wnd == w.handle() && t.id == id; });
    }
    void Advance(int64_t ms) {
        const int64_t end = now + ms;
        for (;;) {
            auto it = std::min_element(timers.begin(), timers.end(), [](const T& a, const T& b) { return a.due < b.due; });
            if (it == timers.end() || it->due > end) break;
            now = it->due;
            const T t = *it;
            it->due += t.ms;
            if (plat::Window* w = plat::Window::fromHandle(t.wnd)) w->send(plat::WM_TIMER, t.id, 0);
            else std::erase_if(timers, [&](const T& x) { return x.wnd == t.wnd; });
        }
        now = end;
    }
    struct T {
        plat::WindowHandle wnd;
        uintptr_t id;
        int ms;
        int64_t due;
    };
    std::vector<T> timers;
    int64_t now = 0;
};

}  // namespace tvtest
