#include "plat/power/keepawake.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <unistd.h>

#include <cstdlib>

#include "plat/power/inhibitor.h"

#ifdef NDX_HAVE_X11_POWER
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>
#endif

namespace plat {

namespace {

// The bus the tests name, else the system or session bus.
QDBusConnection busFor(bool system) {
    const char* address = std::getenv(SleepInhibitor::kBusVariable);
    if (address && *address)
        return QDBusConnection::connectToBus(QString::fromUtf8(address), QString("ndx-keep-awake ") + address);
    return system ? QDBusConnection::systemBus() : QDBusConnection::sessionBus();
}

QDBusMessage callOn(bool system, QDBusMessage call, std::string* error) {
    QDBusConnection bus = busFor(system);
    if (!bus.isConnected()) {
        if (error) *error = system ? "no system bus" : "no session bus";
        return {};
    }
    QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage && error) *error = reply.errorMessage().toStdString();
    return reply;
}

#ifdef NDX_HAVE_X11_POWER
// The X display of the environment; null without one.
Display* openDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d ? XOpenDisplay(nullptr) : nullptr;
}
#endif

bool suspendXSaver(bool suspend) {
#ifdef NDX_HAVE_X11_POWER
    Display* dpy = openDisplay();
    if (!dpy) return false;
    int event = 0, err = 0;
    bool ok = false;
    if (XScreenSaverQueryExtension(dpy, &event, &err)) {
        XScreenSaverSuspend(dpy, suspend ? True : False);
        ok = true;
    }
    XCloseDisplay(dpy);
    return ok;
#else
    (void)suspend;
    return false;
#endif
}

} // namespace

bool KeepAwake::acquire(const std::string& who, const std::string& why, std::string* error) {
    if (held()) return true;
    std::string errors;
    auto note = [&](const std::string& what, const std::string& e) {
        if (!errors.empty()) errors += "; ";
        errors += what + ": " + e;
    };
    QDBusMessage inhibit = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                          "org.freedesktop.login1.Manager", "Inhibit");
    inhibit << QString("idle") << QString::fromStdString(who) << QString::fromStdString(why) << QString("block");
    std::string e;
    const QDBusMessage lock = callOn(true, inhibit, &e);
    if (lock.type() == QDBusMessage::ReplyMessage && !lock.arguments().isEmpty()) {
        const auto fd = lock.arguments().first().value<QDBusUnixFileDescriptor>();
        if (fd.isValid()) fd_ = ::dup(fd.fileDescriptor());
    } else {
        note("idle lock", e);
    }
    QDBusMessage saver = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                        "org.freedesktop.ScreenSaver", "Inhibit");
    saver << QString::fromStdString(who) << QString::fromStdString(why);
    e.clear();
    const QDBusMessage cookie = callOn(false, saver, &e);
    if (cookie.type() == QDBusMessage::ReplyMessage && !cookie.arguments().isEmpty())
        cookie_ = cookie.arguments().first().toUInt();
    else
        note("screen saver", e);
    xSuspended_ = suspendXSaver(true);
    if (error) *error = errors;
    return held();
}

void KeepAwake::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (cookie_ != 0) {
        QDBusMessage un = QDBusMessage::createMethodCall("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                         "org.freedesktop.ScreenSaver", "UnInhibit");
        un << cookie_;
        callOn(false, un, nullptr);
        cookie_ = 0;
    }
    if (xSuspended_) {
        suspendXSaver(false);
        xSuspended_ = false;
    }
}

bool setIdleHint(bool idle, std::string* error) {
    // The caller's own session.
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                                                       "org.freedesktop.login1.Session", "SetIdleHint");
    call << idle;
    return callOn(true, call, error).type() == QDBusMessage::ReplyMessage;
}

bool monitorOff(std::string* error) {
#ifdef NDX_HAVE_X11_POWER
    Display* dpy = openDisplay();
    if (!dpy) {
        if (error) *error = "no X display";
        return false;
    }
    int event = 0, err = 0;
    bool ok = false;
    if (DPMSQueryExtension(dpy, &event, &err) && DPMSCapable(dpy)) {
        DPMSEnable(dpy);
        ok = DPMSForceLevel(dpy, DPMSModeOff) != 0;
        XFlush(dpy);
    } else if (error) {
        *error = "the X server has no DPMS";
    }
    XCloseDisplay(dpy);
    return ok;
#else
    if (error) *error = "built without X11 DPMS";
    return false;
#endif
}

} // namespace plat
