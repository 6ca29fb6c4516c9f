// Real windows on a private X server: a file dialog the test answers by typing, and a sample
// property sheet. Screenshots are kept under the build tree for review.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>

#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "ndx_xvfb.h"
#include "plat/dialog.h"

using namespace plat;

namespace {

using ndx::test::distinctColours;
using ndx::test::screenShot;

// This initialiser runs during static initialisation, ahead of the test registrations further
// down.
const auto* const g_env = ndx::test::useXvfb("plat_dialog_xvfb_tests");

std::string shotPath(const std::string& name) { return ndx::test::shotPath(NDX_SCREENSHOT_DIR, name); }



TEST(RealWindows, FileDialogOpensAndReturnsTheFileTheTestSelects) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    const char* t = std::getenv("TMPDIR");
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    const std::filesystem::path dir = std::filesystem::path(t ? t : "/tmp") / ("xvfb_files_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The filter chosen below hides alpha.txt, so the dialog should list two files. Each temporary
    // stream closes its file at the end of the statement.
    for (const char* f : {"alpha.txt", "beta.mp3", "gamma.mp3"}) std::ofstream(dir / f) << f;

    FileDialog open(true, {}, {}, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, "MP3 files|*.mp3|All files|*.*||");
    open.request().initialDir = dir.string();
    open.request().title = "Choose a recording";
    QImage shot;
    int ticks = 0;
    bool typed = false;
    QTimer poll;
    // DoModal blocks in its own event loop, so the dialog has to be driven from this timer, which
    // fires inside that loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d || typed) return;
        // Ticks count only while the dialog is up: 1500 ticks of 20 ms are about 30 seconds.
        // Rejecting then ends DoModal without IDOK and the assertion below fails.
        if (++ticks > 1500) {  // never hang the suite
            d->reject();
            return;
        }
        auto* list = d->findChild<QListView*>(QStringLiteral("listView"));
        // Qt fills the file model in the background, so the rows can arrive after the window does.
        // Two rows mean that beta.mp3 and gamma.mp3 are both there.
        const bool listed = list && list->model() && list->model()->rowCount(list->rootIndex()) >= 2;
        if (!d->windowHandle() || !d->windowHandle()->isExposed() || !listed) return;
        shot = screenShot(d);
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // Set before any key is sent, so a tick that arrives while the keys are handled returns
        // early and does not type again.
        typed = true;
        if (name) {
            name->setFocus();
            QTest::keyClicks(name, QStringLiteral("beta.mp3"));
            QTest::keyClick(name, Qt::Key_Return);
        } else {
            d->selectFile(QStringLiteral("beta.mp3"));
            // accept is a protected slot of QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(d, "accept");
        }
    });
    poll.start(20);
    ASSERT_EQ(open.DoModal(), IDOK);
    EXPECT_EQ(open.pathName(), (dir / "beta.mp3").string());
    EXPECT_EQ(open.fileExt(), "mp3");
    // The picture stays null unless the poll reached an exposed, filled dialog.
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString::fromStdString(shotPath("file_dialog.png"))));
    EXPECT_GT(distinctColours(shot), 8) << "the dialog painted something";
    std::filesystem::remove_all(dir);
}

DialogTemplate page(int id, const std::string& caption, std::vector<ControlTemplate> controls) {
    DialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.cx = 230;
    t.cy = 130;
    t.controls = std::move(controls);
    return t;
}

TEST(RealWindows, SampleSheetShowsAsAWindow) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    // An up-down control with UDS_AUTOBUDDY attaches to the control before it, and UDS_SETBUDDYINT
    // writes its position there. Edit 14 must therefore stay directly in front of control 15.
    PropertyPage general(page(1, "General",
                              {groupBox(IDC_STATIC, "Start-up", 7, 7, 216, 50),
                               checkBox(10, "Start with &Windows", 14, 20, 120, 10),
                               checkBox(11, "Show the &guide on start", 14, 34, 120, 10),
                               ltext(IDC_STATIC, "&Video standard:", 7, 66, 60, 8),
                               comboBox(12, 70, 64, 100, 60),
                               ltext(IDC_STATIC, "&Brightness:", 7, 86, 60, 8),
                               ctl("msctls_trackbar32", 13, {}, 70, 84, 120, 15, WS_TABSTOP),
                               editText(14, 7, 106, 60, 14, ES_NUMBER),
                               ctl("msctls_updown32", 15, {}, 67, 106, 10, 14, UDS_AUTOBUDDY | UDS_SETBUDDYINT)}));
    PropertyPage channels(page(2, "Channels",
                               {ctl("SysListView32", 20, {}, 7, 7, 216, 100, LVS_REPORT | WS_BORDER | WS_TABSTOP),
                                ctl("msctls_progress32", 21, {}, 7, 112, 216, 10, 0)}));
    PropertyPage recording(page(3, "Recording", {ltext(IDC_STATIC, "Folder:", 7, 9, 40, 8), editText(30, 50, 7, 173, 14)}));
    PropertySheet sheet("TV Settings");
    sheet.addPage(&general);
    sheet.addPage(&channels);
    sheet.addPage(&recording);
    QImage first, second;
    // Exposure alone does not mean that the controls have painted, so a few rounds of event
    // handling follow before a screenshot is taken.
    auto settle = [&] {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.widget()));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    };
    // Runs the steps one per posted main task. Each task takes the front step, runs it and posts
    // the next, so two steps need three tasks, the last finding the queue empty. The shared
    // pointer keeps the queue alive after this call has returned.
    auto runSteps = [](std::vector<std::function<void()>> steps) {
        auto q = std::make_shared<std::deque<std::function<void()>>>(steps.begin(), steps.end());
        struct Next {
            static void go(std::shared_ptr<std::deque<std::function<void()>>> q) {
                postMainTask([q] {
                    if (q->empty()) return;
                    auto f = std::move(q->front());
                    q->pop_front();
                    f();
                    // Posted only after f has returned. settle handles events inside a step, and
                    // posting earlier would let the next step start in the middle of this one.
                    go(q);
                });
            }
        };
        Next::go(q);
    };
    runSteps({
        [&] {
            auto* c = general.controlAs<ComboBox>(12);
            for (const char* s : {"PAL", "NTSC", "SECAM"}) c->addString(s);
            c->setCurSel(0);
            general.checkDlgButton(10, BST_CHECKED);
            general.controlAs<Slider>(13)->setPos(60);
            // The range is set first so that 42 lies within it when the position is set.
            general.controlAs<Spin>(15)->setRange(0, 99);
            general.controlAs<Spin>(15)->setPos(42);
            settle();
            first = screenShot(sheet.widget());
            // Comes after the screenshot, and makes Channels the active page before the next step
            // fills its controls.
            sheet.SetActivePage(1);
        },
        [&] {
            auto* l = channels.controlAs<ListView>(20);
            // The check box style has to be on before setCheck below has boxes to tick.
            l->setExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
            l->insertColumn(0, "Channel", LVCFMT_LEFT, 200);
            l->insertColumn(1, "Number", LVCFMT_RIGHT, 80);
            const char* names[] = {"Das Erste", "ZDF", "arte", "3sat", "KiKA"};
            for (int i = 0; i < 5; ++i) {
                l->insertItem(i, names[i]);
                l->setItemText(i, 1, std::to_string(i + 1));
                // Ticks rows 0, 2 and 4, so the picture shows both checked and unchecked boxes.
                l->setCheck(i, i % 2 == 0);
            }
            l->setItemColors(2, rgb(255, 255, 255), rgb(0, 90, 160));
            channels.controlAs<Progress>(21)->setPos(65);
            settle();
            second = screenShot(sheet.widget());
            // Ends the modal loop, so DoModal below returns IDOK.
            sheet.pressButton(IDOK);
        },
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(first.save(QString::fromStdString(shotPath("sheet_general.png"))));
    EXPECT_TRUE(second.save(QString::fromStdString(shotPath("sheet_channels.png"))));
    EXPECT_GT(distinctColours(first), 8);
    EXPECT_GT(distinctColours(second), 8);
    // Both shots are of the same sheet widget, so equal pictures would mean that the switch to
    // Channels never reached the screen.
    EXPECT_NE(first, second) << "the page changed on screen";
}

} // namespace
