// The configuration program's windows on a private X server, kept as screenshots for
// review: the main dialog, the About and Logs pages, a report list while editing, flat
// controls hovered and disabled, and the folder tree.
#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "app/Tavrenic.h"
#include "app/TavrenicDlg.h"
#include "controls/ButtonST.h"
#include "controls/ExtListCtrl.h"
#include "controls/FlatControls.h"
#include "controls/ListEdit.h"
#include "controls/ShellTreeCtrl.h"
#include "ndx_test.h"
#include "ndx_xvfb.h"
#include "plat/base/paths.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "ui_env.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {


// Drives live dialogs from test code and checks or photographs the result. Each test skips itself
// when there is no X server, then creates a modeless dialog without an owner, shows it and acts on
// it through messages, direct handler calls or synthetic input. The two ConfScreens tests let the
// event loop settle before they pass the widget to keep() under a file name. ConfLink takes no
// picture: it judges a click by a file that a separate process writes and by the link's colour.
const auto* const g_env = ndx::test::useXvfb("config_xvfb_tests");

using conftest::keep;
using conftest::settle;

TEST(ConfScreens, MainDialogAboutAndLogs) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    const std::string stage = NDX_STAGE_DIR;
    // Written before the application object and the dialog are constructed, so whatever they read
    // at start-up already finds these values.
    writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", stage + "/Nuvadex");
    appProfile().writeInt("Settings", "DoneWizard", 1);
    fs::create_directories(joinPath(dataFolder(), "Logs"));
    {
        std::ofstream log(joinPath(joinPath(dataFolder(), "Logs"), "NDX.log"));
        // The minute stays two digits wide: step 0 gives 06:10, step 49 gives 06:59 and step 50
        // starts again at 06:10. The enclosing block closes the stream, so all 80 lines are on
        // disk before the log is shown.
        for (int i = 0; i < 80; ++i) log << "12/15/2026 06:" << (10 + i % 50) << ":00 Shell: step " << i << " done\n";
    }
    CTavrenicApp app;
    CTavrenicDlg dlg(app);
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    dlg.show(SW_SHOW);
    settle();
    keep(dlg.widget(), "main_dialog.png");
    dlg.send(WM_COMMAND, makeWParam(1022, BN_CLICKED), 0);
    settle();
    keep(dlg.widget(), "about_page.png");
    dlg.send(WM_COMMAND, makeWParam(1024, BN_CLICKED), 0);
    // Page() takes the id of the command just sent. The cast is unchecked, so 1024 has to stay the
    // id of a CLogs page.
    auto* logs = static_cast<CLogs*>(dlg.Page(1024));
    // Index 3 is the fourth entry. ShowLog() is called explicitly afterwards, so the picture does
    // not depend on a change notification from the combo box.
    logs->controlAs<ComboBox>(CLogs::IDC_TYPE)->setCurSel(3);
    logs->ShowLog();
    settle();
    keep(dlg.widget(), "logs_page.png");
}

// A private desktop set-up: the default handler of "http" links is a .desktop entry whose
// program writes the address it was given to a file. The generic path of xdg-open (no
// desktop environment named) finds it through mimeapps.list.
struct LinkHandler {
    // Must stay declared before opened, which is built from it: members are initialised in
    // declaration order.
    std::string root = joinPath(ndx::test::home(), "xdg");
    std::string opened = joinPath(root, "opened");
    // Has to run before the click, since child processes inherit the environment set here. The
    // variables stay changed for the rest of the process.
    LinkHandler() {
        fs::create_directories(joinPath(root, "data/applications"));
        fs::create_directories(joinPath(root, "config"));
        const std::string recorder = joinPath(root, "record");
        {
            std::ofstream f(recorder);
            // Writing to a .part file and renaming it means the waiting test cannot see a
            // half-written address. printf '%s' adds no newline, which the exact comparison relies
            // on.
            f << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << opened << ".part\" && mv \"" << opened << ".part\" \"" << opened << "\"\n";
        }
        // A file created by ofstream has no execute permission, and the desktop entry starts this
        // script directly.
        fs::permissions(recorder, fs::perms::owner_all);
        {
            std::ofstream f(joinPath(root, "data/applications/ndx-link-recorder.desktop"));
            // %u is replaced by the clicked address, which reaches the script as $1.
            f << "[Desktop Entry]\nType=Application\nName=Link recorder\nExec=" << recorder
              << " %u\nMimeType=x-scheme-handler/http;\nNoDisplay=true\n";
        }
        {
            std::ofstream f(joinPath(root, "config/mimeapps.list"));
            f << "[Default Applications]\nx-scheme-handler/http=ndx-link-recorder.desktop\n";
        }
        // These variables could steer xdg-open to a desktop's own opener or a named browser. The
        // system search paths then point to a folder not created here, so installed handlers do
        // not compete.
        for (const char* v : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                              "MATE_DESKTOP_SESSION_ID", "BROWSER", "DEFAULT_BROWSER"})
            ::unsetenv(v);
        ::setenv("XDG_DATA_HOME", joinPath(root, "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", joinPath(root, "config").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", joinPath(root, "none").c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", joinPath(root, "none").c_str(), 1);
    }
};

TEST(ConfLink, ClickOpensTheTargetAndTurnsVisited) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    if (ndx::test::findProgram("xdg-open").empty()) GTEST_SKIP() << "xdg-open is not installed";
    LinkHandler handler;
    DialogTemplate t;
    t.cx = 200;
    t.cy = 40;
    // The ? and & in the address let the final comparison show that it passes through xdg-open and
    // the shell script uncut.
    t.controls = {ltext(1106, "http://127.0.0.1:9/guide?a=1&b=2", 5, 5, 150, 10, SS_NOTIFY)};
    Dialog dlg(t);
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    dlg.show(SW_SHOW);
    auto* link = static_cast<CStaticLink*>(dlg.subclassDlgItem(1106, std::make_unique<CStaticLink>()));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetColor(), CStaticLink::kUnvisited);
    // A real click on the text, as the user gives it.
    QTest::mouseClick(link->face(), Qt::LeftButton);
    // The handler is another process, so the event loop runs until its file appears. The wait can
    // also end without it, hence the second check.
    runUntil([&] { return fs::exists(handler.opened); }, LoopOptions{{}, 30000, 50});
    ASSERT_TRUE(fs::exists(handler.opened)) << "the handler was not started";
    std::ifstream f(handler.opened);
    std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "http://127.0.0.1:9/guide?a=1&b=2");
    EXPECT_EQ(link->GetColor(), CStaticLink::kVisited);
}

// The test attaches its control classes by these ids, so the two must change together. The combo
// boxes' height of 80 includes the dropped list, which is why it may overlap the tree.
DialogTemplate kitTemplate() {
    DialogTemplate t;
    t.caption = "Controls";
    t.cx = 330;
    t.cy = 240;
    t.controls = {
        ctl("SysListView32", 1000, {}, 5, 5, 320, 90, LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDRAWFIXED | WS_BORDER | WS_TABSTOP),
        pushButton(1100, "Hovered", 5, 100, 60, 16, WS_TABSTOP),
        pushButton(1101, "Disabled", 70, 100, 60, 16, WS_TABSTOP | WS_DISABLED),
        comboBox(1102, 140, 100, 90, 80, CBS_DROPDOWN | WS_TABSTOP),
        editText(1103, 240, 100, 85, 14, WS_TABSTOP),
        checkBox(1104, "Flat check", 5, 122, 60, 12, WS_TABSTOP),
        comboBox(1105, 70, 120, 90, 80, CBS_DROPDOWNLIST | WS_TABSTOP),
        ltext(1106, "http://127.0.0.1/", 170, 122, 80, 10),
        ctl("SysTreeView32", 1107, {}, 5, 140, 320, 95, TVS_HASBUTTONS | TVS_LINESATROOT | TVS_HASLINES | WS_BORDER),
    };
    return t;
}

TEST(ConfScreens, ReportListFlatControlsAndFolderTree) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    Dialog dlg(kitTemplate());
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    dlg.show(SW_SHOW);
    auto* list = new CExtListCtrl;
    ASSERT_TRUE(list->Attach(1000, &dlg));
    list->DeleteAllColumns(true);
    list->m_aColumns.push_back(std::make_unique<CColumnData>(colReadOnly, sortNone, "Channel", 0, 90, true));
    list->m_aColumns.push_back(std::make_unique<CColumnData>(colEdit, sortNone, "Number", 0, 70, true));
    list->m_aColumns.push_back(std::make_unique<CColumnData>(colDropList, sortNone, "Kind", 0, 80, true));
    list->m_aColumns.push_back(std::make_unique<CColumnData>(colEdit, sortNone, "Name", 0, 120, true));
    list->CreateEditors();
    const char* rows[][4] = {{"BBC One", "1", "Air", "One"}, {"BBC Two", "2", "Air", "Two"}, {"ITV", "3", "Cable", "Three"},
                             {"Channel 4", "4", "Cable", "Four"}};
    for (int r = 0; r < 4; ++r) {
        // Inserting the row sets column 0; the inner loop fills columns 1 to 3.
        list->insertItem(r, rows[r][0]);
        for (int c = 1; c < 4; ++c) list->setItemText(r, c, rows[r][c]);
        list->setItemData(r, r);
    }
    list->OnColumnClick(3);
    auto* hovered = static_cast<CWinXPButtonST*>(dlg.subclassDlgItem(1100, std::make_unique<CWinXPButtonST>()));
    dlg.subclassDlgItem(1101, std::make_unique<CWinXPButtonST>());
    auto* combo = static_cast<CExComboBox*>(dlg.subclassDlgItem(1102, std::make_unique<CExComboBox>()));
    combo->addString("Schedules Direct");
    combo->setText("Schedules Direct");
    dlg.subclassDlgItem(1103, std::make_unique<CExEditBox>());
    dlg.subclassDlgItem(1104, std::make_unique<CExCheckBox>());
    auto* checks = static_cast<CCheckComboBox*>(dlg.subclassDlgItem(1105, std::make_unique<CCheckComboBox>()));
    for (const char* s : {"Movies", "Music"}) checks->addString(s);
    checks->SetCheck(0, true);
    checks->setCurSel(0);
    dlg.subclassDlgItem(1106, std::make_unique<CStaticLink>());
    auto* tree = static_cast<CShellTreeCtrl1*>(dlg.subclassDlgItem(1107, std::make_unique<CShellTreeCtrl1>()));
    const std::string root = joinPath(ndx::test::home(), "folders");
    // Created before SetRoot() so that the tree has folders to read.
    for (const char* d : {"Movies/Action", "Movies/Drama", "Music", "Recordings", "Pictures"}) fs::create_directories(joinPath(root, d));
    tree->SetRoot(root, false);
    for (TreeItem it = tree->getRootItem(); it; it = tree->getNextSiblingItem(it))
        if (tree->getItemText(it) == "Movies") tree->expand(it, TVE_EXPAND);
    settle();
    // Editing the second row's number, with the hover on the first button.
    list->OnLButtonDblClk([&] {
        Rect r;
        list->GetCellRect(1, 1, &r);
        // The middle of the cell: a left edge of 90 and a width of 70 give x = 125.
        return Point{r.left + r.width() / 2, r.top + r.height() / 2};
    }());
    // No Enter follows, so the editor is still open for the picture and for the m_bEditing check.
    QTest::keyClicks(list->GetEditBox()->face(), "22");
    hovered->SetHover(true);
    settle();
    keep(dlg.widget(), "controls.png");
    EXPECT_TRUE(list->m_bEditing);
}

}  // namespace
