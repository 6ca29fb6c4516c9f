// Another X client's view of the screen: the tests read what the X server shows through a
// connection of their own (kept apart from the Qt and platform headers, whose names Xlib's
// macros would clash with).
#include "x_observer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace xobserver {

Connection::Connection() : dpy_(XOpenDisplay(nullptr)) {}
Connection::~Connection() {
    if (dpy_) XCloseDisplay(static_cast<Display*>(dpy_));
}

uint32_t Connection::at(int x, int y) {
    auto* dpy = static_cast<Display*>(dpy_);
    if (!dpy) return 0xFFFFFFFF;
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0xFFFFFFFF;
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return uint32_t(p & 0xFFFFFF);
}

}  // namespace xobserver
