// A stand-in session manager and screen-saver service for the power tests, on a private bus.
//
//   ndx-fake-logind serve ADDRESS   owns org.freedesktop.login1 and org.freedesktop.ScreenSaver
//                                   on the bus at ADDRESS; answers Manager.Inhibit with the
//                                   write end of a pipe, Session.SetIdleHint (session "auto")
//                                   and ScreenSaver.Inhibit/UnInhibit; says "ready" once the
//                                   names are owned
//   ndx-fake-logind count ADDRESS   prints how many "sleep" locks handed out are still held
//                                   (their pipes not hung up), as logind lists them
//   ndx-fake-logind state ADDRESS   prints "sleep=N idle=N hint=0|1 saver=N": the sleep and
//                                   idle locks still held, the idle hint, the saver inhibits
//   ndx-fake-logind calls ADDRESS   prints the power calls taken (Manager.PowerOff, Reboot,
//                                   Suspend, Hibernate with their flag, Session.Terminate of
//                                   session "auto"), one a line, and forgets them
#include <QtCore/QCoreApplication>
#include <QtCore/QStringList>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtDBus/QDBusVirtualObject>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char* const kService = "org.freedesktop.login1";
const char* const kPath = "/org/freedesktop/login1";
const char* const kManager = "org.freedesktop.login1.Manager";
// Interface for the tests' own questions, kept apart from the login1 calls. The serving process
// and the asking modes share it.
const char* const kTest = "org.nuvadex.Test";

// One object answers on all the registered paths, so handleMessage tells requests apart by
// interface and member, and for session calls by path too. The state lives only in the serving
// process; the count, state and calls modes are separate processes that ask for it over the bus.
class Manager final : public QDBusVirtualObject {
public:
    // The vectors own the read ends. Prune erases each descriptor it closes, so none is closed
    // twice here.
    ~Manager() override {
        for (int fd : held_)
            ::close(fd);
        for (int fd : idle_)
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
            // The arguments are what to inhibit, who, why and the mode. Only the blocking mode is
            // accepted, so a "delay" request gets an error.
            if (a.size() != 4 || a[0].toString().isEmpty() || a[3].toString() != "block") {
                bus.send(m.createErrorReply("org.freedesktop.DBus.Error.InvalidArgs", "bad inhibitor request"));
                return true;
            }
            int p[2];
            if (::pipe2(p, O_CLOEXEC) != 0) {
                bus.send(m.createErrorReply("org.freedesktop.DBus.Error.Failed", "no pipe"));
                return true;
            }
            // The first argument is a colon-separated list, and each request counts at most once.
            // "sleep:idle" goes to held_ because sleep is tested first, and "shutdown" alone gets
            // a descriptor but is not counted.
            const QStringList what = a[0].toString().split(':');
            if (what.contains("sleep"))
                held_.push_back(p[0]);
            else if (what.contains("idle"))
                idle_.push_back(p[0]);
            else
                ::close(p[0]);
            // The reply carries a duplicate; the write end is the caller's alone afterwards.
            bus.send(m.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(p[1]))));
            ::close(p[1]);
            return true;
        }
        if (m.interface() == kManager &&
            (m.member() == "PowerOff" || m.member() == "Reboot" || m.member() == "Suspend" ||
             m.member() == "Hibernate") && m.arguments().size() == 1) {
            // The plus binds tighter than the stream operator, so the name and flag form one
            // entry, such as "Suspend true". The call is only noted; nothing is powered off or
            // suspended.
            calls_ << m.member() + (m.arguments().first().toBool() ? " true" : " false");
            bus.send(m.createReply());
            return true;
        }
        if (m.interface() == "org.freedesktop.login1.Session" && m.member() == "Terminate" &&
            m.path() == "/org/freedesktop/login1/session/auto" && m.arguments().isEmpty()) {
            calls_ << QString("Terminate");
            bus.send(m.createReply());
            return true;
        }
        if (m.interface() == kTest && m.member() == "Calls") {
            // The reply is built before the list is cleared, so each call is reported to one
            // question only.
            bus.send(m.createReply(calls_.join('\n')));
            calls_.clear();
            return true;
        }
        if (m.interface() == kTest && m.member() == "Inhibitors") {
            // Closed locks are noticed only when somebody asks, so the vector must be pruned
            // before its size means anything.
            Prune(held_);
            bus.send(m.createReply(QVariant::fromValue(uint(held_.size()))));
            return true;
        }
        if (m.interface() == kTest && m.member() == "State") {
            Prune(held_);
            Prune(idle_);
            bus.send(m.createReply(QString("sleep=%1 idle=%2 hint=%3 saver=%4")
                                       .arg(held_.size())
                                       .arg(idle_.size())
                                       .arg(hint_ ? 1 : 0)
                                       .arg(cookies_.size())));
            return true;
        }
        if (m.interface() == "org.freedesktop.login1.Session" && m.member() == "SetIdleHint" &&
            m.path() == "/org/freedesktop/login1/session/auto" && m.arguments().size() == 1) {
            hint_ = m.arguments().first().toBool();
            bus.send(m.createReply());
            return true;
        }
        if (m.interface() == "org.freedesktop.ScreenSaver" && m.member() == "Inhibit" && m.arguments().size() == 2) {
            // Cookies start at 1 and one caller may hold several. After two Inhibit calls (1 and
            // 2), UnInhibit(1) leaves saver=1. A caller that leaves the bus without UnInhibit
            // stays counted, unlike a pipe lock.
            cookies_.push_back(++lastCookie_);
            bus.send(m.createReply(QVariant::fromValue(lastCookie_)));
            return true;
        }
        if (m.interface() == "org.freedesktop.ScreenSaver" && m.member() == "UnInhibit" && m.arguments().size() == 1) {
            const uint c = m.arguments().first().toUInt();
            const auto it = std::find(cookies_.begin(), cookies_.end(), c);
            if (it == cookies_.end()) {
                bus.send(m.createErrorReply("org.freedesktop.DBus.Error.InvalidArgs", "unknown cookie"));
                return true;
            }
            cookies_.erase(it);
            bus.send(m.createReply());
            return true;
        }
        // Every branch sends its own reply and returns true, which tells QtDBus that the message
        // is dealt with. An unknown member is answered with an error, so the caller does not wait
        // for a timeout.
        bus.send(m.createErrorReply("org.freedesktop.DBus.Error.UnknownMethod", m.member()));
        return true;
    }

private:
    // A lock ends when every copy of its write end has been closed.
    static void Prune(std::vector<int>& locks) {
        for (auto it = locks.begin(); it != locks.end();) {
            pollfd p{*it, POLLIN, 0};
            // The zero timeout makes this a look, not a wait. The system reports POLLHUP without
            // being asked for it, once the last write end is closed. Bytes written to an open pipe
            // give only POLLIN, and the lock stays.
            if (::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR))) {
                ::close(*it);
                // erase returns the next element, so the iterator advances only in the other
                // branch. With descriptors 7 and 9 and only 7 hung up, 7 is closed and 9 is
                // examined next.
                it = locks.erase(it);
            } else {
                ++it;
            }
        }
    }
    std::vector<int> held_, idle_;
    std::vector<uint> cookies_;
    QStringList calls_;
    uint lastCookie_ = 0;
    bool hint_ = false;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3)
        return 64;
    // QtDBus needs the application object, so it is created before the connection.
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(argv[2]), "logind");
    if (!bus.isConnected())
        return 2;
    if (std::strcmp(argv[1], "count") == 0) {
        // Blocks until the serving process replies. If nobody owns the name, an error message
        // comes back and the exit status is 3, which PrivateBus::Inhibitors turns into -1.
        const QDBusMessage r = bus.call(QDBusMessage::createMethodCall(kService, kPath, kTest, "Inhibitors"));
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            return 3;
        std::printf("%u\n", r.arguments().first().toUInt());
        return 0;
    }
    if (std::strcmp(argv[1], "state") == 0) {
        const QDBusMessage r = bus.call(QDBusMessage::createMethodCall(kService, kPath, kTest, "State"));
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            return 3;
        std::printf("%s\n", r.arguments().first().toString().toUtf8().constData());
        return 0;
    }
    if (std::strcmp(argv[1], "calls") == 0) {
        const QDBusMessage r = bus.call(QDBusMessage::createMethodCall(kService, kPath, kTest, "Calls"));
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            return 3;
        const QString text = r.arguments().first().toString();
        // The newline is added only when there is text, so an empty list prints nothing at all and
        // PrivateBus::Calls returns an empty string.
        std::printf("%s%s", text.toUtf8().constData(), text.isEmpty() ? "" : "\n");
        return 0;
    }
    if (std::strcmp(argv[1], "serve") != 0)
        return 64;
    Manager manager;
    // The objects are registered before the names, so a caller that finds a name also finds the
    // object behind it. SingleNode covers the exact path and not those below it.
    for (const char* path : {kPath, "/org/freedesktop/login1/session/auto", "/org/freedesktop/ScreenSaver"})
        if (!bus.registerVirtualObject(path, &manager, QDBusConnection::SingleNode))
            return 4;
    if (!bus.registerService(kService) || !bus.registerService("org.freedesktop.ScreenSaver"))
        return 5;
    std::printf("ready\n");
    // Standard output is a pipe here and is buffered in blocks. Without the flush, "ready" would
    // stay in the buffer while the event loop runs, and StartLogind would give up.
    std::fflush(stdout);
    return app.exec();
}
