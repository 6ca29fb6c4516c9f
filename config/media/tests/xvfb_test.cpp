// The Media Settings page in the configuration program's main dialog on a private X
// server: each tab and the Custom File Type dialog, kept as screenshots and compared with
// their reviewed references.
#include <gtest/gtest.h>

#include <QtWidgets/QWidget>

#include "app/Tavrenic.h"
#include "app/TavrenicDlg.h"
#include "designshot/shot.h"
#include "media/Movies.h"
#include "media_fixture.h"
#include "ndx_test.h"
#include "ndx_xvfb.h"
#include "plat/media/devices.h"
#include "plat/ui/loop.h"
#include "store/codecs.h"

using namespace plat;
using namespace mediatest;

namespace {

const auto* const g_env = ndx::test::useXvfb("config_media_xvfb_tests");

// Runs the window's messages for a moment.
void settle() { runUntil([] { return false; }, LoopOptions{{}, 200, 20}); }

// Kept for review, and compared with the reviewed reference of the same name.
// The shot is taken once two grabs a moment apart agree (a loaded machine may still be
// painting), at most ten seconds.
void keep(QWidget* w, const std::string& name) {
    QImage shot = ndx::test::screenShot(w->window());
    for (int i = 0; i < 50; ++i) {
        settle();
        QImage again = ndx::test::screenShot(w->window());
        if (again == shot) break;
        shot = std::move(again);
    }
    EXPECT_GT(ndx::test::distinctColours(shot), 4) << name;
    const std::string path = ndx::test::shotPath(NDX_SCREENSHOT_DIR, name);
    ASSERT_TRUE(shot.save(QString::fromStdString(path))) << name;
    const Image reference = Image::load(std::string(NDX_TEST_DATA) + "/shots/" + name);
    ASSERT_FALSE(reference.isNull()) << "no reviewed reference for " << name;
    const ShotDiff diff = CompareShots(Image::load(path), reference);
    EXPECT_TRUE(diff.matches()) << name << ": " << diff.differing << " pixels differ";
}

TEST(MediaSettingsScreens, EveryTabAndTheCustomTypeDialog) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    MakeInstall(ndx::test::home());
    appProfile().writeString("Settings", "Design", "Test");
    appProfile().writeInt("Settings", "DoneWizard", 1);
    appProfile().writeString("DVD", "Path", "/media/DVD Collection");
    appProfile().writeString("DVD", "DVDProApp", "/media/DVD Profiler");
    appProfile().writeString("DVD", "DVDProXML", "/media/DVD Profiler/collection.xml");
    makeFolders(dataFolder());
    writeFileAtomic(deviceListPath(),
                    "<Devices system=\"0\"><Device category=\"audio\" name=\"Living Room\" virtual=\"null\"/>"
                    "<Device category=\"audio\" name=\"Kitchen\" virtual=\"null\"/>"
                    "<Device category=\"cd\" path=\"/dev/vcd0\"/></Devices>");
    RegisterPlayer();
    CTavrenicApp app;
    CTavrenicDlg dlg(app);
    ASSERT_TRUE(dlg.createModeless(kNoWindow));
    dlg.show(SW_SHOW);
    dlg.send(WM_COMMAND, makeWParam(1015, BN_CLICKED), 0);
    settle();
    auto* page = static_cast<CMovies*>(dlg.Page(1015));
    ASSERT_NE(page, nullptr);
    keep(dlg.widget(), "media_dvd_tab.png");

    auto* tabs = page->controlAs<TabControl>(CMovies::IDC_TABS);
    tabs->clickTab(1);
    auto* tree = page->m_videos.controlAs<TreeView>(CVideosSet::IDC_TREE);
    tree->selectItem(tree->getChildItem(tree->getRootItem()));  // "AVI"
    settle();
    keep(dlg.widget(), "media_videos_tab.png");

    tabs->clickTab(2);
    settle();
    keep(dlg.widget(), "media_music_tab.png");
    tabs->clickTab(3);
    settle();
    keep(dlg.widget(), "media_photos_tab.png");

    tabs->clickTab(1);
    TreeItem files = tree->getRootItem();
    for (int i = 0; i < 3; ++i) files = tree->getNextSiblingItem(files);  // "File Extensions"
    tree->selectItem(files);
    WhenShown("Custom File Type", [](Dialog& d) {
        d.setDlgItemText(CCustomVideoType::IDC_TEXT, ".mkv;.webm");
        settle();
        keep(d.widget(), "media_custom_type.png");
        Click(d, IDCANCEL);
    });
    page->m_videos.OnAdd();
}

} // namespace
