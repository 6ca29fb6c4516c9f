#pragma once
// The shell's own screen saver: a black top-most window over the screen that ends on the
// first key, button or pointer move.
#include <functional>

#include "plat/ui/window.h"

class CScreenSaver : public plat::Window {
public:
    CScreenSaver();
    // A top-most popup over rc (screen coordinates), owned by owner.
    bool Create(plat::WindowHandle owner, const plat::Rect& rc);
    // Called once when input ends the saver, before its window goes.
    std::function<void()> m_onEnd;

private:
    void End();
    plat::Point m_firstMove{-1, -1};
};
