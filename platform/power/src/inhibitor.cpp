#include "plat/power/inhibitor.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <unistd.h>

#include <cstdlib>

namespace plat {

bool SleepInhibitor::acquire(const std::string& who, const std::string& why, std::string* error) {
    if (fd_ >= 0)
        return true;
    const char* address = std::getenv(kBusVariable);
    const bool other = address && *address;
    QDBusConnection bus = other ? QDBusConnection::connectToBus(QString::fromUtf8(address),
                                                                    QString("ndx-sleep-inhibitor ") + address)
                                : QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        if (error)
            *error = other ? "no bus at " + std::string(address) : "no system bus";
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QString("sleep") << QString::fromStdString(who) << QString::fromStdString(why) << QString("block");
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        if (error)
            *error = reply.errorMessage().toStdString();
        return false;
    }
    const auto fd = reply.arguments().first().value<QDBusUnixFileDescriptor>();
    if (!fd.isValid()) {
        if (error)
            *error = "no lock handed out";
        return false;
    }
    // The message's descriptor closes with it: keep a copy of our own.
    fd_ = ::dup(fd.fileDescriptor());
    return fd_ >= 0;
}

void SleepInhibitor::release() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace plat
