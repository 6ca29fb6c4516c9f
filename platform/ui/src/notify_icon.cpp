/*
 * Shows icons in the system's notification area through Qt and reports mouse activity on them to
 * an owner window as posted messages. Each icon is kept under its id with its tip text and, once
 * it could be shown, the Qt tray object that this class owns. Clicks reach the owner only after
 * setOwner has given both a window and a message number.
 */
#include "plat/ui/notify_icon.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QSystemTrayIcon>

#include "plat/ui/window.h"

namespace plat {
namespace {

// The picture comes from the file if one is named, else from the standard kind asked for. For
// StandardIcon::Application that is the application's own window icon, or the desktop picture when
// there is none.
QIcon PictureOf(std::string_view file, StandardIcon standard) {
    if (!file.empty()) {
        QIcon icon(QString::fromUtf8(file.data(), static_cast<qsizetype>(file.size())));
        if (!icon.isNull())
            return icon;
    }
    switch (standard) {
    case StandardIcon::Computer: return qApp->style()->standardIcon(QStyle::SP_ComputerIcon);
    case StandardIcon::Network: return qApp->style()->standardIcon(QStyle::SP_DriveNetIcon);
    case StandardIcon::Application: break;
    }
    const QIcon app = QApplication::windowIcon();
    return app.isNull() ? qApp->style()->standardIcon(QStyle::SP_DesktopIcon) : app;
}

// The tip as the notification area keeps it: at most 127 characters, never a cut one.
QString TipText(std::string_view tip) {
    return QString::fromUtf8(tip.data(), static_cast<qsizetype>(tip.size())).left(127);
}

} // namespace

// The map holds raw pointers, so the tray objects are deleted here. An entry that was never shown
// holds null, which delete ignores.
NotifyIcon::~NotifyIcon() {
    for (auto& [id, icon] : icons_)
        delete icon.shown;
}

void NotifyIcon::setOwner(WindowHandle owner, MessageId callbackMessage) {
    owner_ = owner;
    message_ = callbackMessage;
}

bool NotifyIcon::available() { return qApp && QSystemTrayIcon::isSystemTrayAvailable(); }

bool NotifyIcon::add(uint32_t id, std::string_view tip, std::string_view picture, StandardIcon standard) {
    // The entry and its tip are stored before the check for a tray, so after a false result tip()
    // still answers and a later add() with the same id can create the icon.
    Icon& icon = icons_[id];
    icon.tip = TipText(tip).toStdString();
    if (!available())
        return false;
    // Adding an id again reuses its tray object and only changes picture and tip; connecting a
    // second time would report each click twice.
    if (!icon.shown) {
        icon.shown = new QSystemTrayIcon;
        // The handler captures this, so the object must stay at its address while it has icons.
        QObject::connect(icon.shown, &QSystemTrayIcon::activated, [this, id](QSystemTrayIcon::ActivationReason r) {
            switch (r) {
            case QSystemTrayIcon::Trigger:
                notify(id, WM_LBUTTONDOWN);
                notify(id, WM_LBUTTONUP);
                break;
            case QSystemTrayIcon::DoubleClick:
                notify(id, WM_LBUTTONDBLCLK);
                break;
            case QSystemTrayIcon::Context:
                notify(id, WM_RBUTTONDOWN);
                notify(id, WM_RBUTTONUP);
                break;
            case QSystemTrayIcon::MiddleClick:
                notify(id, WM_MBUTTONDOWN);
                notify(id, WM_MBUTTONUP);
                break;
            default:
                break;
            }
        });
    }
    icon.shown->setIcon(PictureOf(picture, standard));
    icon.shown->setToolTip(QString::fromStdString(icon.tip));
    icon.shown->show();
    return true;
}

bool NotifyIcon::setTip(uint32_t id, std::string_view tip) {
    auto it = icons_.find(id);
    if (it == icons_.end())
        return false;
    it->second.tip = TipText(tip).toStdString();
    if (it->second.shown)
        it->second.shown->setToolTip(QString::fromStdString(it->second.tip));
    return true;
}

bool NotifyIcon::remove(uint32_t id) {
    auto it = icons_.find(id);
    if (it == icons_.end())
        return false;
    // Deleting the tray object also ends its signal connection; the entry goes afterwards, since
    // it holds the only pointer.
    delete it->second.shown;
    icons_.erase(it);
    return true;
}

bool NotifyIcon::visible(uint32_t id) const {
    auto it = icons_.find(id);
    return it != icons_.end() && it->second.shown && it->second.shown->isVisible();
}

std::string NotifyIcon::tip(uint32_t id) const {
    auto it = icons_.find(id);
    return it == icons_.end() ? std::string() : it->second.tip;
}

bool NotifyIcon::notify(uint32_t id, uint32_t mouseMessage) const {
    if (!owner_ || !message_)
        return false;
    // The message carries the icon's id in wParam and the mouse message in lParam.
    return postMessage(owner_, message_, id, static_cast<LParam>(mouseMessage));
}

} // namespace plat
