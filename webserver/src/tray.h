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

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QPushButton;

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

// The log window: the menus Server ("&Start Server", "S&top Server", "Settin&gs...",
// "E&xit") and Help ("&About..."), the buttons Start, Stop and Settings, the log list and
// a status line that says "Server online" or "Server offline". Start is greyed while the
// server runs and Stop while it does not. The close box stops the server, keeps the
// settings and ends the program; minimising hides the window (the tray brings it back).
class LogDialog : public QDialog {
public:
    explicit LogDialog(ServerWindow& w);
    void Add(const std::string& line);
    QListWidget* List() const { return list_; }
    QMenuBar* MenuBar() const { return menuBar_; }
    QPushButton* StartButton() const { return start_; }
    QPushButton* StopButton() const { return stop_; }
    // The text of the status line's first pane.
    QString StatusText() const;
    // Settings and the about box; modal while shown.
    void ShowSettings();
    void ShowAbout();
    // Stores the settings dialog's values; a changed port is listened on at the next start.
    void ApplySettings(const LoginSettings& values);
    void StartServer();
    void StopServer();
    // Greys Start or Stop as the server runs or not, and sets the status line.
    void UpdateState();

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    // Enter and Escape do nothing in this window.
    void keyPressEvent(QKeyEvent* e) override;

private:
    ServerWindow& w_;
    QMenuBar* menuBar_;
    QAction* startAction_;
    QAction* stopAction_;
    QPushButton* start_;
    QPushButton* stop_;
    QListWidget* list_;
    QLabel* status_;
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
