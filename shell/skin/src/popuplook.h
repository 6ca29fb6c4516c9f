#pragma once
// What the shell's popups share: their built-in colours, placing, creating, the modal loop
// and the frame they paint. Private to the skin library.
#include "plat/gfx/canvas.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"

namespace skin_popup {
inline constexpr plat::Color kBack = plat::rgb(32, 40, 56);
inline constexpr plat::Color kBorder = plat::rgb(120, 150, 200);
inline constexpr plat::Color kText = plat::rgb(240, 240, 240);
inline constexpr plat::Color kSelBack = plat::rgb(70, 100, 160);

// The owner's window rectangle, else the primary screen.
inline plat::Rect ownerRect(plat::WindowHandle owner) {
    if (plat::Window* w = plat::Window::fromHandle(owner)) return w->windowRect();
    return {0, 0, 1920, 1080};
}

inline plat::Rect centred(const plat::Rect& over, int w, int h) {
    return plat::Rect::fromSize(over.left + (over.width() - w) / 2, over.top + (over.height() - h) / 2, w, h);
}

inline bool createPopup(plat::Window& w, plat::WindowHandle owner, const plat::Rect& rc, const char* cls) {
    plat::CreateParams cp;
    cp.className = cls;
    cp.style = plat::WS_POPUP;
    cp.exStyle = plat::WS_EX_TOPMOST;
    cp.rect = rc;
    cp.parent = owner;
    return w.create(cp);
}

// Runs messages until the result is set or the window is gone.
inline void runModal(plat::Window& w, const int& result) {
    plat::Message msg;
    while (result < 0 && w.exists()) {
        if (!plat::getMessage(msg)) {
            plat::postQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        plat::translateMessage(msg);
        plat::dispatchMessage(msg);
    }
}

inline void paintFrame(plat::Canvas& dc, const plat::Rect& rc) {
    dc.fillRect(rc, kBack);
    dc.frameRect(rc, kBorder, 2);
}

}  // namespace skin_popup
