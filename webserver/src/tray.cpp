#include "tray.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include "plat/ui/loop.h"

namespace ndxweb {

HyperLink::HyperLink(const QString& text, QWidget* parent) : QLabel(text, parent) {
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::Link));
    setPalette(p);
    setCursor(Qt::PointingHandCursor);
    open = [](const QString& target) { QDesktopServices::openUrl(QUrl::fromUserInput(target)); };
}

void HyperLink::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        if (target_.isEmpty())
            target_ = text();
        // A target that cannot be opened is not reported.
        if (open)
            open(target_);
    }
    QLabel::mousePressEvent(e);
}

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString("About ") + kWindowTitle);
    auto* name = new QLabel(QString(kWindowTitle) + " 1.0", this);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto* copyright = new QLabel("Copyright \u00A9 Corvane", this);
    site_ = new HyperLink("https://www.corvane.example/nuvadex", this);
    mail_ = new HyperLink("support@corvane.example", this);
    mail_->SetTarget("mailto:support@corvane.example");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name);
    layout->addWidget(copyright);
    layout->addWidget(site_);
    layout->addWidget(mail_);
    layout->addWidget(buttons);
}

SettingsDialog::SettingsDialog(const LoginSettings& values, QWidget* parent) : QDialog(parent), values_(values) {
    setWindowTitle("Settings");
    port_ = new QLineEdit(QString::number(values.port), this);
    login_ = new QLineEdit(QString::fromStdString(values.login), this);
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText("unchanged");
    auto* form = new QFormLayout(this);
    form->addRow("Listen on port:", port_);
    form->addRow("Login:", login_);
    form->addRow("Password:", password_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void SettingsDialog::accept() {
    bool ok = false;
    const int port = port_->text().trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        port_->setFocus();
        port_->selectAll();
        return;
    }
    values_.port = port;
    values_.login = login_->text().toStdString();
    values_.newPassword = password_->text().toStdString();
    QDialog::accept();
}

LogDialog::LogDialog(ServerWindow& w) : w_(w) {
    setWindowTitle(kWindowTitle);
    resize(560, 380);
    list_ = new QListWidget(this);
    for (const auto& l : w.LogLines())
        list_->addItem(QString::fromStdString(l));
    auto* start = new QPushButton("Start", this);
    auto* stop = new QPushButton("Stop", this);
    auto* settings = new QPushButton("Settings", this);
    auto* about = new QPushButton("About...", this);
    connect(start, &QPushButton::clicked, this, [this] { w_.Server().Start(); });
    connect(stop, &QPushButton::clicked, this, [this] { w_.Server().Stop(); });
    connect(settings, &QPushButton::clicked, this, [this] { ShowSettings(); });
    connect(about, &QPushButton::clicked, this, [this] { ShowAbout(); });
    auto* bar = new QHBoxLayout;
    bar->addWidget(start);
    bar->addWidget(stop);
    bar->addWidget(settings);
    bar->addStretch();
    bar->addWidget(about);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(list_);
}

void LogDialog::Add(const std::string& line) {
    list_->addItem(QString::fromStdString(line));
    while (list_->count() > static_cast<int>(kMaxLogLines))
        delete list_->takeItem(0);
}

void LogDialog::ShowSettings() {
    plat::Profile& profile = plat::appProfile();
    LoginSettings in;
    in.port = profile.getInt(kSection, "Port", 8080);
    in.login = profile.getString(kSection, "Login", "");
    SettingsDialog d(in, this);
    if (d.exec() != QDialog::Accepted)
        return;
    WriteLoginSettings(profile, d.Values());
    const ServerSettings now = ReadServerSettings(profile);
    w_.Server().SetLogin(now.login, now.passwordHash, now.legacyPassword);
}

void LogDialog::ShowAbout() {
    AboutDialog d(this);
    d.exec();
}

TrayUi::TrayUi(ServerWindow& w, bool withIcon) : w_(w), icon_(w.handle(), WM_NDX_SERVER_TRAY) {
    w_.onMessage(WM_NDX_SERVER_TRAY, [this](plat::WParam, plat::LParam mouse) -> plat::LResult {
        OnNotify(static_cast<uint32_t>(mouse));
        return 0;
    });
    if (withIcon)
        icon_.add(kTrayIconId, kWindowTitle, {}, plat::StandardIcon::Network);
    w_.onLogLine = [this](const std::string& line) {
        if (dialog_)
            dialog_->Add(line);
    };
}

TrayUi::~TrayUi() {
    w_.onLogLine = nullptr;
    w_.onMessage(WM_NDX_SERVER_TRAY, nullptr);
    delete dialog_;
}

plat::PopupMenu TrayUi::Menu() {
    plat::PopupMenu menu;
    menu.appendMenu(plat::MF_STRING, ID_TRAY_SHOW, "&Show Window...");
    menu.appendMenu(plat::MF_STRING, ID_TRAY_EXIT, "E&xit");
    return menu;
}

void TrayUi::OnNotify(uint32_t mouseMessage) {
    switch (mouseMessage) {
    case plat::WM_LBUTTONDBLCLK:
        Show();
        break;
    case plat::WM_RBUTTONUP: {
        const plat::Point at = plat::cursorPos();
        switch (Menu().trackPopupMenu(plat::TPM_RETURNCMD | plat::TPM_NONOTIFY, at.x, at.y, w_.handle())) {
        case ID_TRAY_SHOW:
            Show();
            break;
        case ID_TRAY_EXIT:
            plat::postQuitMessage(0);
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
}

void TrayUi::Show() {
    if (!dialog_)
        dialog_ = new LogDialog(w_);
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

std::unique_ptr<TrayUi> MakeTrayUi(ServerWindow& window) {
    if (!plat::NotifyIcon::available())
        return nullptr;
    return std::make_unique<TrayUi>(window, true);
}

} // namespace ndxweb
