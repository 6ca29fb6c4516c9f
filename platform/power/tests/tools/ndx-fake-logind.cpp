// A stand-in session manager for the sleep-lock tests, on a private bus.
//
//   ndx-fake-logind serve ADDRESS   owns org.freedesktop.login1 on the bus at ADDRESS and
//                                   answers Manager.Inhibit with the write end of a pipe;
//                                   says "ready" once the name is owned
//   ndx-fake-logind count ADDRESS   prints how many "sleep" locks handed out are still held
//                                   (their pipes not hung up), as logind lists them
#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtDBus/QDBusVirtualObject>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kManager = "org.freedesktop.login1.Manager";
const char* const kTest = "org.nuvadex.Test";

class Manager final : public QDBusVirtualObject {
public:
    ~Manager() override {
        for (int fd : held_)
            ::close(fd);
    }
    QString introspect(const QString&) const override {
        return QString("<interface name=\"") + kManager +
               "\"><method name=\"Inhibit\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
               "<arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
               "<arg type=\"h\" direction=\"out\"/></method></interface>";
    }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        if (m.interface() == kManager && m.member() == "Inhibit") {
            const QList<QVariant> a = m.arguments();
            if (a.size() != 4 || a[0].toString().isEmpty() || a[3].toString() != "block") {
                bus.send(m.createErrorReply("org.freedesktop.DBus.Error.InvalidArgs", "bad inhibitor request"));
                return true;
            }
            int p[2];
            if (::pipe2(p, O_CLOEXEC) != 0) {
                bus.send(m.createErrorReply("org.freedesktop.DBus.Error.Failed", "no pipe"));
                return true;
            }
            if (a[0].toString().split(':').contains("sleep"))
                held_.push_back(p[0]);
            else
                ::close(p[0]);
            // The reply carries a duplicate; the write end is the caller's alone afterwards.
            bus.send(m.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(p[1]))));
            ::close(p[1]);
            return true;
        }
        if (m.interface() == kTest && m.member() == "Inhibitors") {
            Prune();
            bus.send(m.createReply(QVariant::fromValue(uint(held_.size()))));
            return true;
        }
        bus.send(m.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod", m.member()));
        return true;
    }

private:
    // A lock ends when every copy of its write end has been closed.
    void Prune() {
        for (auto it = held_.begin(); it != held_.end();) {
            pollfd p{*it, POLLIN, 0};
            if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR))) {
                ::close(*it);
                it = held_.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::vector<int> held_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 64;
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(argv[2]), "logind");
    if (!bus.isConnected())
        return 2;
    if (std::strcmp(argv[1], "count") == 0) {
        const QDBusMessage r = bus.call(QDBusMessage::createMethodCall(kService, kPath, kTest, "Inhibitors"));
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            return 3;
        std::printf("%u\n", r.arguments().first().toUInt());
        return 0;
    }
    if (std::strcmp(argv[1], "serve") != 0)
        return 64;
    Manager manager;
    if (!bus.registerVirtualObject(kPath, &manager, QDBusConnection::SingleNode))
        return 4;
    if (!bus.registerService(kService))
        return 5;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
