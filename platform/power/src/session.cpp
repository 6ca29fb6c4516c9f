#include "plat/power/session.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <cstdlib>

#include "plat/power/inhibitor.h"

namespace plat {

bool requestPowerAction(PowerAction action, std::string* error) {
    const char* address = std::getenv(SleepInhibitor::kBusVariable);
    const bool other = address && *address;
    QDBusConnection bus = other ? QDBusConnection::connectToBus(QString::fromUtf8(address),
                                                                    QString("ndx-power ") + address)
                                : QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        if (error) *error = other ? "no bus at " + std::string(address) : "no system bus";
        return false;
    }
    QDBusMessage call;
    if (action == PowerAction::EndSession) {
        // "auto" is the session of the calling process.
        call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                                              "org.freedesktop.login1.Session", "Terminate");
    } else {
        const char* method = action == PowerAction::PowerOff ? "PowerOff"
                             : action == PowerAction::Reboot ? "Reboot"
                             : action == PowerAction::Suspend ? "Suspend"
                                                              : "Hibernate";
        call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                              "org.freedesktop.login1.Manager", method);
        call << false;  // not interactive
    }
    const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (error) *error = reply.errorMessage().toStdString();
        return false;
    }
    return true;
}

} // namespace plat
