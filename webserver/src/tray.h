#pragma once
// The server on the desktop: the notification-area icon with "Show Window" and "Exit",
// the window with the log list, Start, Stop, Settings and About, the settings dialog and
// the about box with its links.
#include <functional>
#include <memory>

#include <QDialog>
#include <QLabel>
#include <QString>

#include "plat/dialog/common.h"
#include "plat/ui/notify_icon.h"
#include "server_window.h"

class QLineEdit;
class QListWidget;

namespace ndxweb {

// A text that acts as a link: underlined, in the link colour, with a pointing hand. A left
// press opens the target, which is the text itself while no target is set.
class HyperLink : public QLabel {
public:
    explicit HyperLink(const QString& text, QWidget* parent = nullptr);
    void SetTarget(const QString& target) { target_ = target; }
    const QString& Target() const { return target_; }
    // How a target is opened; the desktop's handler unless replaced.
    std::function<void(const QString&)> open;

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    QString target_;
};

// The about box: program name, version and two links.
class AboutDialog : public QDialog {
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    HyperLink* Site() const { return site_; }
    HyperLink* Mail() const { return mail_; }

private:
    HyperLink* site_;
    HyperLink* mail_;
};

// The settings dialog: port, login and password. OK refuses a port that is not a whole
// number between 1 and 65535 and stays open; Cancel leaves the values as they came.
class SettingsDialog : public QDialog {
public:
    SettingsDialog(const LoginSettings& values, QWidget* parent = nullptr);
    // The values as accepted (as they came until OK succeeds).
    const LoginSettings& Values() const { return values_; }
    QLineEdit* Port() const { return port_; }
    QLineEdit* Login() const { return login_; }
    QLineEdit* Password() const { return password_; }
    void accept() override;

private:
    LoginSettings values_;
    QLineEdit* port_;
    QLineEdit* login_;
    QLineEdit* password_;
};

// The log window: the log list and the buttons Start, Stop, Settings and About.
class LogDialog : public QDialog {
public:
    explicit LogDialog(ServerWindow& w);
    void Add(const std::string& line);
    QListWidget* List() const { return list_; }
    // Settings and the about box; modal while shown.
    void ShowSettings();
    void ShowAbout();

private:
    ServerWindow& w_;
    QListWidget* list_;
};

// The icon's messages to the server window (wParam the icon id, lParam the mouse message).
constexpr plat::MessageId WM_NDX_SERVER_TRAY = plat::WM_APP + 1;
constexpr uint32_t kTrayIconId = 1;
// The icon menu's commands.
enum { ID_TRAY_SHOW = 100, ID_TRAY_EXIT = 101 };

class TrayUi {
public:
    // withIcon false: everything but the icon itself (a desktop without notification area).
    TrayUi(ServerWindow& w, bool withIcon);
    ~TrayUi();
    TrayUi(const TrayUi&) = delete;
    TrayUi& operator=(const TrayUi&) = delete;

    // The icon's mouse message: a double click shows the log window in front; the right
    // button opens the menu at the cursor; anything else does nothing.
    void OnNotify(uint32_t mouseMessage);
    // "&Show Window..." and "E&xit".
    static plat::PopupMenu Menu();
    // The log window; null until first shown.
    LogDialog* Window() const { return dialog_; }
    const plat::NotifyIcon& Icon() const { return icon_; }
    void Show();

private:
    ServerWindow& w_;
    plat::NotifyIcon icon_;
    LogDialog* dialog_ = nullptr;
};

// The tray of the running program; null when the desktop has no notification area.
std::unique_ptr<TrayUi> MakeTrayUi(ServerWindow& window);

} // namespace ndxweb
