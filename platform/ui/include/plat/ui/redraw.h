#pragma once
// A window's redraw lock. While it is off, the window and its children put nothing on the
// screen (what is invalidated or asked to paint now waits); switching it on again repaints
// the whole window. Pictures made off the screen (Window::renderToImage, renderInto) still
// paint. A window's default procedure handles WM_SETREDRAW with it.
#include "plat/ui/messages.h"
#include "plat/ui/window.h"

namespace plat {

// wParam 0 stops the window's drawing, any other value lets it draw again.
constexpr MessageId WM_SETREDRAW = 0x000B;

void setRedraw(Window& w, bool on);
bool redrawEnabled(const Window& w);

// Stops a window's drawing for a scope (WM_SETREDRAW off, sent so that the window's own
// handler hears it) and lets it draw again, which repaints it, however the scope is left.
class RedrawLock {
public:
    explicit RedrawLock(Window& w) : w_(w) { w_.send(WM_SETREDRAW, 0, 0); }
    ~RedrawLock() { w_.send(WM_SETREDRAW, 1, 0); }
    RedrawLock(const RedrawLock&) = delete;
    RedrawLock& operator=(const RedrawLock&) = delete;

private:
    Window& w_;
};

} // namespace plat
