/*
 * Puts the server on the desktop: a notification icon, a log window made on first use, and modal
 * settings and about boxes. Mouse messages from the icon arrive through the server window's
 * message handler and either show the log window or end the program. New log lines travel from the
 * server window's onLogLine callback to the list. The log window starts and stops the server
 * directly and then refreshes its buttons and status line. Accepted settings go to the profile
 * first and from there to the server.
 */
#include "tray.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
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
    // A label draws its text in the WindowText role, so the link colour is copied there.
    p.setColor(QPalette::WindowText, p.color(QPalette::Link));
    setPalette(p);
    setCursor(Qt::PointingHandCursor);
    open = [](const QString& target) { QDesktopServices::openUrl(QUrl::fromUserInput(target)); };
}

void HyperLink::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        // The first press fixes the text as the target: Target() is empty until then, and a later
        // change of the text no longer changes what is opened.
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
    // The shown text is a bare mail address, so the mailto scheme has to come from a separate
    // target.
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

// values_ starts as a copy of the input, so Values() has a meaning after Cancel too. The password
// box starts empty whatever is stored, and left empty it yields an empty newPassword, which
// WriteLoginSettings takes as no new password.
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
    // toInt clears ok for empty text, letters and numbers too large for an int; the range test
    // then refuses 0 and 65536, while 1 and 65535 pass.
    const int port = port_->text().trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        port_->setFocus();
        port_->selectAll();
        // Leaving without QDialog::accept keeps the dialog open with the port selected for
        // retyping. values_ is still untouched, as it is written only after the check.
        return;
    }
    values_.port = port;
    values_.login = login_->text().toStdString();
    values_.newPassword = password_->text().toStdString();
    QDialog::accept();
}

// Fills the list with the lines logged before the window existed; later ones come through Add.
// UpdateState is called last because it uses the actions, the buttons and the status label, which
// must all exist by then.
LogDialog::LogDialog(ServerWindow& w) : w_(w) {
    setWindowTitle(kWindowTitle);
    resize(560, 380);
    menuBar_ = new QMenuBar(this);
    QMenu* server = menuBar_->addMenu("&Server");
    startAction_ = server->addAction("&Start Server", [this] { StartServer(); });
    stopAction_ = server->addAction("S&top Server", [this] { StopServer(); });
    server->addSeparator();
    server->addAction("Settin&gs...", [this] { ShowSettings(); });
    server->addSeparator();
    // Ends the program at once; the loop's end stops the server.
    server->addAction("E&xit", [] { plat::postQuitMessage(0); });
    // The menu's actions are brought in line with the server each time the menu is about to open.
    connect(server, &QMenu::aboutToShow, this, [this] { UpdateState(); });
    QMenu* help = menuBar_->addMenu("&Help");
    help->addAction("&About...", [this] { ShowAbout(); });

    list_ = new QListWidget(this);
    for (const auto& l : w.LogLines())
        list_->addItem(QString::fromStdString(l));
    start_ = new QPushButton("Start", this);
    stop_ = new QPushButton("Stop", this);
    auto* settings = new QPushButton("Settings", this);
    // Buttons in a QDialog are auto-default unless told otherwise, and one of them would then act
    // as the default button.
    for (QPushButton* b : {start_, stop_, settings})
        b->setAutoDefault(false);
    connect(start_, &QPushButton::clicked, this, [this] { StartServer(); });
    connect(stop_, &QPushButton::clicked, this, [this] { StopServer(); });
    connect(settings, &QPushButton::clicked, this, [this] { ShowSettings(); });
    auto* bar = new QHBoxLayout;
    bar->addWidget(start_);
    bar->addWidget(stop_);
    bar->addWidget(settings);
    bar->addStretch();
    auto* statusBar = new QStatusBar(this);
    statusBar->setSizeGripEnabled(false);
    status_ = new QLabel(this);
    statusBar->addWidget(status_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar_);
    layout->addLayout(bar);
    layout->addWidget(list_);
    layout->addWidget(statusBar);
    UpdateState();
}

// Holds the list to the same limit as the server window's log. takeItem passes ownership of the
// item to the caller, hence the delete.
void LogDialog::Add(const std::string& line) {
    list_->addItem(QString::fromStdString(line));
    while (list_->count() > static_cast<int>(kMaxLogLines))
        delete list_->takeItem(0);
}

QString LogDialog::StatusText() const { return status_->text(); }

void LogDialog::UpdateState() {
    const bool running = w_.Server().Running();
    startAction_->setEnabled(!running);
    start_->setEnabled(!running);
    stopAction_->setEnabled(running);
    stop_->setEnabled(running);
    status_->setText(running ? "Server online" : "Server offline");
}

// The result of Start is not used: UpdateState asks the server itself, so after a failed listen
// the status reads "Server offline" and Start stays enabled.
void LogDialog::StartServer() {
    w_.Server().Start();
    UpdateState();
}

void LogDialog::StopServer() {
    w_.Server().Stop();
    UpdateState();
}

// Port and login come from the profile, not from the running server, so the dialog shows what was
// last saved.
void LogDialog::ShowSettings() {
    plat::Profile& profile = plat::appProfile();
    LoginSettings in;
    in.port = profile.getInt(kSection, "Port", 8080);
    in.login = profile.getString(kSection, "Login", "");
    SettingsDialog d(in, this);
    if (d.exec() != QDialog::Accepted)
        return;
    ApplySettings(d.Values());
}

// Writes first and then reads back, so the server gets the values as the profile now yields them:
// the login trimmed, and the stored hash when no new password was typed. Only login and port are
// handed on; other settings in the profile do not reach the server here.
void LogDialog::ApplySettings(const LoginSettings& values) {
    plat::Profile& profile = plat::appProfile();
    WriteLoginSettings(profile, values);
    const ServerSettings now = ReadServerSettings(profile);
    w_.Server().SetLogin(now.login, now.passwordHash, now.legacyPassword);
    // A running server keeps its socket.
    w_.Server().SetPort(now.port);
}

void LogDialog::closeEvent(QCloseEvent* e) {
    // The close box ends the program: the server stops first; the settings are on disk
    // since the settings dialog's OK.
    StopServer();
    e->accept();
    plat::postQuitMessage(0);
}

void LogDialog::changeEvent(QEvent* e) {
    if (e->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // The minimised flag is cleared before hiding, so the next show() brings up a normal
        // window. The state change this causes no longer carries the flag and passes the test
        // above without hiding again.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hide();
    }
    QDialog::changeEvent(e);
}

// QDialog would close on Escape and click a default button on Enter. Accepting these keys here
// keeps them from the base class; other keys still reach it.
void LogDialog::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        e->accept();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

void LogDialog::ShowAbout() {
    AboutDialog d(this);
    d.exec();
}

// The message handler is set before the icon is added, so the icon's first mouse message already
// finds it. Both handlers capture this, which is why the destructor must take them back.
TrayUi::TrayUi(ServerWindow& w, bool withIcon) : w_(w), icon_(w.handle(), WM_NDX_SERVER_TRAY) {
    w_.onMessage(WM_NDX_SERVER_TRAY, [this](plat::WParam, plat::LParam mouse) -> plat::LResult {
        OnNotify(static_cast<uint32_t>(mouse));
        return 0;
    });
    if (withIcon)
        icon_.add(kTrayIconId, kWindowTitle, {}, plat::StandardIcon::Network);
    // Lines that come while there is no dialog need no handling: the LogDialog constructor loads
    // them from LogLines().
    w_.onLogLine = [this](const std::string& line) {
        if (dialog_)
            dialog_->Add(line);
    };
}

// Both handlers go before the dialog is deleted, so no log line or mouse message can reach a
// deleted object. The dialog has no Qt parent, so it is deleted here; if it was never shown the
// pointer is null and the delete does nothing.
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
        // The chosen command is taken from the return value and handled right here; a result that
        // is neither command changes nothing.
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

// The dialog is made once and then reused. While hidden it still receives log lines through Add,
// but its buttons may be out of date, hence the UpdateState before it is shown.
void TrayUi::Show() {
    if (!dialog_)
        dialog_ = new LogDialog(w_);
    dialog_->UpdateState();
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
