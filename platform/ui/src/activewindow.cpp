// The desktop's active window and the process it belongs to, as the window manager tells
// it (_NET_ACTIVE_WINDOW and _NET_WM_PID on X11).
#include <optional>

#include <QtGui/QGuiApplication>

#include "plat/ui/activewindow.h"

#ifdef NDX_HAVE_X11_ACTIVE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#endif

namespace plat {

// Gives the process id the window manager reports, or nullopt when the application does not run on
// xcb, no display opens, or either property is missing. Each call opens and closes a display
// connection of its own, apart from Qt's.
std::optional<int> activeWindowProcess() {
#ifdef NDX_HAVE_X11_ACTIVE
    if (!qGuiApp || QGuiApplication::platformName() != "xcb") return std::nullopt;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return std::nullopt;
    // Reads one item of a property. Xlib hands format 32 data over as unsigned long, whatever that
    // type's width, hence the cast. Passing True looks the atom up without creating it.
    auto readCardinal = [d](::Window w, const char* name) -> std::optional<unsigned long> {
        const Atom prop = XInternAtom(d, name, True);
        if (prop == None) return std::nullopt;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<unsigned long> value;
        if (XGetWindowProperty(d, w, prop, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) ==
                Success &&
            data && count == 1 && format == 32)
            value = *reinterpret_cast<unsigned long*>(data);
        if (data) XFree(data);
        return value;
    };
    std::optional<int> pid;
    // A window id of 0 means that no window is active.
    if (const auto active = readCardinal(DefaultRootWindow(d), "_NET_ACTIVE_WINDOW"); active && *active != 0)
        if (const auto p = readCardinal(static_cast<::Window>(*active), "_NET_WM_PID")) pid = static_cast<int>(*p);
    XCloseDisplay(d);
    return pid;
#else
    return std::nullopt;
#endif
}

} // namespace plat
