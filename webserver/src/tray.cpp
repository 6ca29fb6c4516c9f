#include "tray.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include "plat/ui/loop.h"
#include "server_window.h"

namespace ndxweb {

namespace {

class LogDialog : public QDialog {
public:
    explicit LogDialog(ServerWindow& w) : w_(w) {
        setWindowTitle(kWindowTitle);
        resize(560, 380);
        list_ = new QListWidget(this);
        for (const auto& l : w.LogLines())
            list_->addItem(QString::fromStdString(l));
        auto* start = new QPushButton("Start", this);
        auto* stop = new QPushButton("Stop", this);
        auto* settings = new QPushButton("Settings", this);
        connect(start, &QPushButton::clicked, this, [this] { w_.Server().Start(); });
        connect(stop, &QPushButton::clicked, this, [this] { w_.Server().Stop(); });
        connect(settings, &QPushButton::clicked, this, [this] { ShowSettings(); });
        auto* bar = new QHBoxLayout;
        bar->addWidget(start);
        bar->addWidget(stop);
        bar->addWidget(settings);
        bar->addStretch();
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(bar);
        layout->addWidget(list_);
    }
    void Add(const std::string& line) {
        list_->addItem(QString::fromStdString(line));
        while (list_->count() > static_cast<int>(kMaxLogLines))
            delete list_->takeItem(0);
    }

private:
    void ShowSettings() {
        plat::Profile& profile = plat::appProfile();
        QDialog d(this);
        d.setWindowTitle("Settings");
        auto* port = new QSpinBox(&d);
        port->setRange(1, 65535);
        port->setValue(profile.getInt(kSection, "Port", 8080));
        auto* login = new QLineEdit(QString::fromStdString(profile.getString(kSection, "Login", "")), &d);
        auto* pass = new QLineEdit(&d);
        pass->setEchoMode(QLineEdit::Password);
        pass->setPlaceholderText("unchanged");
        auto* form = new QFormLayout(&d);
        form->addRow("Listen on port:", port);
        form->addRow("Login:", login);
        form->addRow("Password:", pass);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
        form->addRow(buttons);
        connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
        if (d.exec() != QDialog::Accepted)
            return;
        LoginSettings s;
        s.port = port->value();
        s.login = login->text().toStdString();
        s.newPassword = pass->text().toStdString();
        WriteLoginSettings(profile, s);
        const ServerSettings now = ReadServerSettings(profile);
        w_.Server().SetLogin(now.login, now.passwordHash, now.legacyPassword);
    }

    ServerWindow& w_;
    QListWidget* list_;
};

class Tray : public TrayUi {
public:
    explicit Tray(ServerWindow& w) : w_(w) {
        icon_ = new QSystemTrayIcon(qApp->style()->standardIcon(QStyle::SP_DriveNetIcon));
        icon_->setToolTip(kWindowTitle);
        menu_ = new QMenu;
        menu_->addAction("&Show Window...", [this] { Show(); });
        menu_->addAction("E&xit", [] { plat::postQuitMessage(0); });
        icon_->setContextMenu(menu_);
        QObject::connect(icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::DoubleClick)
                Show();
        });
        icon_->show();
        w_.onLogLine = [this](const std::string& line) {
            if (dialog_)
                dialog_->Add(line);
        };
    }
    ~Tray() override {
        w_.onLogLine = nullptr;
        delete dialog_;
        delete icon_;
        delete menu_;
    }

private:
    void Show() {
        if (!dialog_)
            dialog_ = new LogDialog(w_);
        dialog_->show();
        dialog_->raise();
        dialog_->activateWindow();
    }
    ServerWindow& w_;
    QSystemTrayIcon* icon_;
    QMenu* menu_;
    LogDialog* dialog_ = nullptr;
};

} // namespace

std::unique_ptr<TrayUi> MakeTrayUi(ServerWindow& window) {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return nullptr;
    return std::make_unique<Tray>(window);
}

} // namespace ndxweb
