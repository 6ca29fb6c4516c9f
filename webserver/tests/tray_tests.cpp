// The desktop side of the server, offscreen: the tray's menu and double click, the settings
// dialog and the about box with its links. With NDX_TRAY_SHOTS set, the about box and the
// settings dialog are also saved as pictures into that folder for review.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QTimer>

#include "plat/base/paths.h"
#include "plat/ui/loop.h"
#include "server_window.h"
#include "tray.h"
#include "ndx_ui.h"

namespace {

class Tray : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
    }
    void SetUp() override {
        ndxweb::ServerSettings s;
        s.bindAddress = "127.0.0.1";
        s.port = 0;
        server_ = ndxweb::WebServer::Create(s, ndxweb::GuidePaths{plat::dataFolder()}, [](const std::string&) {});
        window_ = std::make_unique<ndxweb::ServerWindow>(server_);
        ASSERT_TRUE(window_->Create());
    }
    void TearDown() override {
        window_->destroy();
    }
    // Saves a widget's picture when shots are asked for.
    static void Shot(QWidget& w, const char* name) {
        if (const char* dir = std::getenv("NDX_TRAY_SHOTS"))
            w.grab().save(QString(dir) + "/" + name + ".png");
    }
    std::shared_ptr<ndxweb::WebServer> server_;
    std::unique_ptr<ndxweb::ServerWindow> window_;
};

// Picks the menu item with the given text.
class MenuChoice : public plat::AnswerSource {
public:
    std::string pick;
    int shown = 0;
    std::optional<int> menu(const plat::MenuRequest& r) override {
        ++shown;
        for (const auto& i : r.items)
            if (i.text == pick)
                return i.id;
        return 0;
    }
};

plat::LoopOptions Within(int ms) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    return o;
}

TEST_F(Tray, MenuAndDoubleClick) {
    ndxweb::TrayUi tray(*window_, false);
    const auto items = ndxweb::TrayUi::Menu().items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "&Show Window...");
    EXPECT_EQ(items[1].text, "E&xit");
    MenuChoice choice;
    plat::setAnswerSource(&choice);

    // The icon's clicks arrive as the window's messages, as from the notification area.
    EXPECT_TRUE(tray.Icon().notify(ndxweb::kTrayIconId, plat::WM_LBUTTONDOWN));
    EXPECT_TRUE(tray.Icon().notify(ndxweb::kTrayIconId, plat::WM_LBUTTONUP));
    bool handled = false;  // queued behind the clicks
    plat::postTask(window_->handle(), [&] { handled = true; });
    plat::runUntil([&] { return handled; }, Within(20000));
    ASSERT_TRUE(handled);
    EXPECT_EQ(tray.Window(), nullptr);  // a single click does nothing
    EXPECT_EQ(choice.shown, 0);
    window_->AddLogLine("before");
    tray.Icon().notify(ndxweb::kTrayIconId, plat::WM_LBUTTONDBLCLK);
    plat::runUntil([&] { return tray.Window() != nullptr; }, Within(20000));
    ASSERT_NE(tray.Window(), nullptr);
    EXPECT_TRUE(tray.Window()->isVisible());
    ASSERT_EQ(tray.Window()->List()->count(), 1);
    window_->AddLogLine("after");  // new lines reach the shown log
    EXPECT_EQ(tray.Window()->List()->count(), 2);

    tray.Window()->hide();
    choice.pick = "&Show Window...";
    tray.OnNotify(plat::WM_RBUTTONUP);
    EXPECT_EQ(choice.shown, 1);
    EXPECT_TRUE(tray.Window()->isVisible());

    // Exit ends the message loop.
    choice.pick = "E&xit";
    QTimer::singleShot(0, [&] { tray.Icon().notify(ndxweb::kTrayIconId, plat::WM_RBUTTONUP); });
    QTimer guard;  // a loop that does not end fails instead of hanging
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { plat::postQuitMessage(1); });
    guard.start(20000);
    EXPECT_EQ(plat::runMessageLoop(), 0);
    plat::setAnswerSource(nullptr);
}

// The main window's menus, the greying of Start and Stop, the status line, a changed port
// at the next start, and the close box that stops the server and ends the program.
TEST_F(Tray, MainWindowMenusStateAndClose) {
    ndxweb::TrayUi tray(*window_, false);
    tray.Show();
    ndxweb::LogDialog* d = tray.Window();
    ASSERT_NE(d, nullptr);
    QStringList menus, items;
    for (QAction* m : d->MenuBar()->actions()) {
        menus << m->text();
        for (QAction* a : m->menu()->actions())
            if (!a->isSeparator())
                items << a->text();
    }
    EXPECT_EQ(menus, (QStringList{"&Server", "&Help"}));
    EXPECT_EQ(items, (QStringList{"&Start Server", "S&top Server", "Settin&gs...", "E&xit", "&About..."}));
    QAction* startItem = d->MenuBar()->actions()[0]->menu()->actions()[0];
    QAction* stopItem = d->MenuBar()->actions()[0]->menu()->actions()[1];

    EXPECT_EQ(d->StatusText(), "Server offline");
    EXPECT_TRUE(d->StartButton()->isEnabled());
    EXPECT_FALSE(d->StopButton()->isEnabled());
    EXPECT_TRUE(startItem->isEnabled());
    EXPECT_FALSE(stopItem->isEnabled());

    startItem->trigger();
    ASSERT_TRUE(server_->Running());
    window_->AddLogLine("Server started on port " + std::to_string(server_->Port()) + ".");
    Shot(*d, "mainwindow");
    EXPECT_EQ(d->StatusText(), "Server online");
    EXPECT_FALSE(d->StartButton()->isEnabled());
    EXPECT_TRUE(d->StopButton()->isEnabled());
    EXPECT_FALSE(startItem->isEnabled());
    EXPECT_TRUE(stopItem->isEnabled());

    // A new port waits for the next start; the running server keeps its socket.
    const int before = server_->Port();
    ndxweb::LoginSettings s;
    s.port = before == 65535 ? 65534 : before + 1;
    d->ApplySettings(s);
    EXPECT_EQ(server_->Port(), before);
    EXPECT_EQ(server_->Settings().port, s.port);

    d->StopButton()->click();
    EXPECT_FALSE(server_->Running());
    EXPECT_EQ(d->StatusText(), "Server offline");
    EXPECT_TRUE(d->StartButton()->isEnabled());

    // Escape does not close the window; the close box stops the server and ends the loop.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(d, &esc);
    EXPECT_TRUE(d->isVisible());
    server_->SetPort(0);
    server_->Start();
    ASSERT_TRUE(server_->Running());
    QTimer::singleShot(0, [d] { d->close(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { plat::postQuitMessage(1); });
    guard.start(20000);
    EXPECT_EQ(plat::runMessageLoop(), 0);
    EXPECT_FALSE(server_->Running());
    EXPECT_FALSE(d->isVisible());
}

TEST_F(Tray, SettingsDialogRefusesLettersAndCancelKeepsTheValues) {
    ndxweb::LoginSettings in;
    in.port = 8080;
    in.login = "ann";
    {
        ndxweb::SettingsDialog d(in);
        d.show();
        Shot(d, "settings");
        EXPECT_EQ(d.Port()->text(), "8080");
        EXPECT_EQ(d.Login()->text(), "ann");
        EXPECT_EQ(d.Password()->echoMode(), QLineEdit::Password);
        for (const char* bad : {"80a", "port", "", "70000", "0"}) {
            d.Port()->setText(bad);
            d.accept();
            EXPECT_TRUE(d.isVisible()) << bad;
            EXPECT_EQ(d.result(), QDialog::Rejected) << bad;
            EXPECT_EQ(d.Values().port, 8080) << bad;
        }
        d.Port()->setText("9090");
        d.Login()->setText("bob");
        d.reject();
        EXPECT_EQ(d.Values().port, 8080);
        EXPECT_EQ(d.Values().login, "ann");
    }
    ndxweb::SettingsDialog d(in);
    d.show();
    d.Port()->setText(" 9090 ");
    d.Login()->setText("bob");
    d.Password()->setText("secret");
    d.accept();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Values().port, 9090);
    EXPECT_EQ(d.Values().login, "bob");
    EXPECT_EQ(d.Values().newPassword, "secret");
}

TEST_F(Tray, AboutBoxLinksOpenTheirTargets) {
    ndxweb::AboutDialog d;
    d.show();
    Shot(d, "about");
    ndxweb::HyperLink* site = d.Site();
    EXPECT_TRUE(site->font().underline());
    EXPECT_EQ(site->cursor().shape(), Qt::PointingHandCursor);
    QStringList opened;
    site->open = [&](const QString& t) { opened << t; };
    d.Mail()->open = site->open;
    auto press = [](QWidget* w, Qt::MouseButton b) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), b, b, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    press(site, Qt::RightButton);
    EXPECT_TRUE(opened.isEmpty());
    press(site, Qt::LeftButton);  // no target: the text is the target
    press(d.Mail(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], site->text());
    EXPECT_EQ(site->Target(), site->text());
    EXPECT_EQ(opened[1], "mailto:support@corvane.example");
    d.accept();
    EXPECT_FALSE(d.isVisible());
}

}  // namespace
