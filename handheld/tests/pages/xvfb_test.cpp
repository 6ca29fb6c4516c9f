// The handheld's window at 240 x 320 on a private X server with each page shown, kept as
// screenshots for review: Select Music with an artist opened and an album's tracks ticked,
// Now Playing with the selection, the playing track's times and its cover.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>

#include <memory>
#include <string>

#include "mainframe.h"
#include "musctrldlg.h"
#include "musctrldoc.h"
#include "musctrlsettings.h"
#include "ndx_xvfb.h"
#include "nowplayingpage.h"
#include "plat/dialog.h"
#include "plat/ui/loop.h"
#include "selectmusicpage.h"

using namespace plat;

namespace {

const auto* const g_env = ndx::test::useXvfb("handheld_pages_xvfb_tests");

// Lets the X server map and paint what was shown: until the window is exposed and the
// events it brought are handled.
void Settle(QWidget* w) {
    (void)QTest::qWaitForWindowExposed(w, 5000);
    bool done = false;
    postMainTask([&done] { done = true; });
    runUntil([&] { return done; }, LoopOptions{{}, 5000, 0});
    QApplication::processEvents();
}

QImage Keep(QWidget* w, const std::string& name) {
    Settle(w);
    const QImage shot = ndx::test::screenShot(w->window());
    EXPECT_GT(ndx::test::distinctColours(shot), 4) << name;
    EXPECT_TRUE(shot.save(QString::fromStdString(ndx::test::shotPath(NDX_SCREENSHOT_DIR, name)))) << name;
    return shot;
}

CRemoteTrack Track(const std::string& path, const std::string& artist, const std::string& album) {
    CRemoteTrack t;
    t.m_sPath = path;
    t.m_sArtist = artist;
    t.m_sAlbum = album;
    return t;
}

}  // namespace

TEST(HandheldScreens, BothPagesAt240By320) {
    if (!ndx::test::haveX()) GTEST_SKIP() << "Xvfb is not installed";
    // Nothing to connect to: the pages show what the test puts in the document.
    ASSERT_TRUE(musctrl::WriteServer("127.0.0.1", "1"));
    musctrl::CMainFrame frame;
    ASSERT_TRUE(frame.Create());
    frame.show(SW_SHOW);
    CMusCtrlDlg* dlg = frame.GetDialog();
    ASSERT_NE(dlg, nullptr);
    CMusCtrlDoc& doc = *dlg->GetDoc();
    CSelectMusicPage& select = *dlg->GetSelectMusicPage();
    CNowPlayingPage& playing = *dlg->GetNowPlayingPage();
    dlg->ShowPage(kSelectMusicTab);
    EXPECT_EQ(frame.rectInParent().size(), (Size{240, 320}));

    const char* artists[] = {"Ann Arbor", "Bo Carter", "Cleo O'Hara", "Dee Dee Ray", "Eli Stone", "Fran Moss"};
    for (const char* name : artists) {
        CRemoteArtist a;
        a.m_sTitle = name;
        doc.m_arArtists.push_back(a);
    }
    select.RebuildTree();
    auto* tree = select.controlAs<TreeView>(CSelectMusicPage::IDC_TREE);
    const TreeItem bo = tree->getNextSiblingItem(tree->getRootItem());
    tree->expand(bo, TVE_EXPAND);
    for (const char* name : {"Road", "Night Bus"}) {
        CRemoteAlbum al;
        al.m_sTitle = name;
        al.m_nArtistIndex = 1;
        doc.m_arArtists[1].m_arAlbums.push_back(al);
    }
    doc.m_nSelArtist = 1;
    select.RebuildArtist();
    doc.m_nSelAlbum = 0;
    doc.m_arArtists[1].m_arAlbums[0].m_arTracks = {
        Track("/music/Bo Carter/Road/01 Miles.mp3", "Bo Carter", "Road"),
        Track("/music/Bo Carter/Road/02 Gravel.mp3", "Bo Carter", "Road"),
        Track("/music/Bo Carter/Road/03 Dust.mp3", "Bo Carter", "Road"),
        Track("/music/Bo Carter/Road/04 Long Way Home.mp3", "Bo Carter", "Road")};
    doc.m_arSelected = {doc.m_arArtists[1].m_arAlbums[0].m_arTracks[0], doc.m_arArtists[1].m_arAlbums[0].m_arTracks[2],
                        Track("/music/Ann Arbor/Blue Hours/01 Dawn.mp3", "Ann Arbor", "Blue Hours")};
    select.RebuildTracks();
    tree->selectItem(tree->getChildItem(bo));
    Keep(select.widget(), "handheld_select_music.png");

    dlg->controlAs<TabControl>(IDC_TAB)->clickTab(kNowPlayingTab);
    playing.RebuildList();
    playing.StorePosition(37230000000LL, 43210000000LL);
    playing.UpdateState(1, 1);
    Image cover(200, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) cover.setArgb(x, y, argb(255, 40 + x / 2, 60 + y, 160));
    playing.SetPicture(cover);
    const QImage shot = Keep(playing.widget(), "handheld_now_playing.png");
    EXPECT_EQ(playing.getDlgItemText(CNowPlayingPage::IDC_TIMES), "01:02:03/01:12:01");
    // The page's dark blue ground shows.
    bool ground = false;
    for (int y = 0; y < shot.height() && !ground; ++y)
        for (int x = 0; x < shot.width() && !ground; ++x) ground = shot.pixel(x, y) == qRgb(0, 0, 208);
    EXPECT_TRUE(ground);
}
