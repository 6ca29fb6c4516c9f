// The handheld's pages against the real shell: the staged Nuvadex in its own process (this
// test's data folder and settings), over a catalogue of tagged files that DiscMeta scans, with
// the recording music player in place of the real one (shell_fixture.h). The handheld's frame
// is driven by control id and command id as the user's taps drive it; what reached the shell
// is read back through a second client on the music-remote port, and what reached the player
// through the state the shell reports.
#include <gtest/gtest.h>

#include <QtGui/QContextMenuEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTreeWidget>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "link/link.h"
#include "mainframe.h"
#include "musctrldlg.h"
#include "musctrldoc.h"
#include "musctrlsettings.h"
#include "ndx_ui.h"
#include "nowplayingpage.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/dialog.h"
#include "plat/gfx/image.h"
#include "plat/ui/loop.h"
#include "selectmusicpage.h"
#include "shell_fixture.h"

using namespace plat;
using handheld_test::Pump;

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ndx::test::ensureUi(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

class HandheldShell : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(peers_.Prepare(&error)) << error;
        // The cover of "Blue Hours": 200 x 100, red.
        Image cover(200, 100);
        cover.fill(0xFFFF0000);
        ASSERT_TRUE(cover.save(peers_.library + "/Ann Arbor/Blue Hours/folder.jpg", "JPEG", 95));
        ASSERT_TRUE(peers_.StartShell(&error)) << error;

        frame_ = std::make_unique<musctrl::CMainFrame>();
        ASSERT_TRUE(frame_->Create());
        frame_->show(SW_SHOW);
        dlg_ = frame_->GetDialog();
        ASSERT_NE(dlg_, nullptr);
        dlg_->StartUp();
        ASSERT_TRUE(Pump([&] { return Doc().m_bConnected; })) << "the handheld did not connect";
    }
    void TearDown() override {
        frame_.reset();
        peers_.Stop();
    }

    CMusCtrlDoc& Doc() { return *dlg_->GetDoc(); }
    CSelectMusicPage& Select() { return *dlg_->GetSelectMusicPage(); }
    CNowPlayingPage& Playing() { return *dlg_->GetNowPlayingPage(); }
    TreeView& Tree() { return *Select().controlAs<TreeView>(CSelectMusicPage::IDC_TREE); }
    ListView& Tracks() { return *Select().controlAs<ListView>(CSelectMusicPage::IDC_TRACKS); }
    ListView& Queue() { return *Playing().controlAs<ListView>(CNowPlayingPage::IDC_LIST); }

    std::vector<TreeItem> Children(TreeItem parent) {
        std::vector<TreeItem> out;
        for (TreeItem i = Tree().getChildItem(parent); i; i = Tree().getNextSiblingItem(i)) out.push_back(i);
        return out;
    }
    std::vector<std::string> Texts(const std::vector<TreeItem>& items) {
        std::vector<std::string> out;
        for (TreeItem i : items) out.push_back(Tree().getItemText(i));
        return out;
    }
    // The shell's selection as a second client sees it, once it equals want.
    bool SelectionBecomes(const std::vector<std::string>& want) {
        std::vector<std::string> seen;
        const bool ok = Pump([&] { return (seen = peers_.SelectionPaths(0)) == want; });
        if (!ok) ADD_FAILURE() << "the selection holds " << seen.size() << " tracks";
        return ok;
    }
    // A tap on a track item: the mouse pressed and let go on its row, in the box or beside it.
    void Tap(int item, bool onBox) {
        auto* face = qobject_cast<QTreeWidget*>(Tracks().face());
        ASSERT_NE(face, nullptr);
        const QRect r = face->visualItemRect(face->topLevelItem(item));
        const QPoint at = onBox ? QPoint(r.left() + 4 + face->style()->pixelMetric(QStyle::PM_IndicatorWidth) / 2,
                                         r.center().y())
                                : QPoint(r.left() + r.width() / 2, r.center().y());
        QTest::mouseClick(face->viewport(), Qt::LeftButton, {}, at);
    }
    // A command of the command bar, chosen as a tap on it does; back once the frame has
    // handled it (the bar posts it).
    void Bar(int command) {
        ASSERT_TRUE(frame_->GetCommandBar()->invoke(command)) << command;
        bool handled = false;
        postMainTask([&handled] { handled = true; });
        ASSERT_TRUE(Pump([&] { return handled; }));
    }

    handheld_test::ShellPeers peers_;
    std::unique_ptr<musctrl::CMainFrame> frame_;
    CMusCtrlDlg* dlg_ = nullptr;
};

}  // namespace

// Select Music: the tree holds the catalogue's artists, an artist opens to its albums and an
// album lists its tracks ticked from the selection; ticks and Select All reach the shell.
TEST_F(HandheldShell, SelectMusicBrowsesAndTicksIntoTheShellsSelection) {
    ASSERT_TRUE(Pump([&] { return Children(0).size() == 3; })) << "the artists did not come";
    EXPECT_EQ(Texts(Children(0)), (std::vector<std::string>{"Ann Arbor", "Bo Carter", "Cleo O'Hara"}));
    const TreeItem ann = Children(0)[0];
    ASSERT_TRUE(Tree().expand(ann, TVE_EXPAND));
    ASSERT_TRUE(Pump([&] { return Texts(Children(ann)) == std::vector<std::string>{"Blue Hours", "Late Set"}; }))
        << "the albums did not come";
    ASSERT_TRUE(Tree().selectItem(Children(ann)[0]));
    ASSERT_TRUE(Pump([&] { return Tracks().getItemCount() == 2; })) << "the tracks did not come";
    EXPECT_EQ(Tracks().getItemText(0, 0), "01 Dawn");
    EXPECT_EQ(Tracks().getItemText(1, 0), "02 Noon");
    EXPECT_FALSE(Tracks().getCheck(0));
    const std::string dawn = Doc().SelectedAlbum()->m_arTracks[0].m_sPath;
    const std::string noon = Doc().SelectedAlbum()->m_arTracks[1].m_sPath;

    // Ticking in the box adds the track to the zone's selection; beside the box too.
    Tap(1, true);
    EXPECT_TRUE(Tracks().getCheck(1));
    EXPECT_TRUE(SelectionBecomes({noon}));
    Tap(0, false);
    EXPECT_TRUE(Tracks().getCheck(0));
    EXPECT_TRUE(SelectionBecomes({noon, dawn}));
    // Unticking removes it.
    Tap(1, true);
    EXPECT_FALSE(Tracks().getCheck(1));
    EXPECT_TRUE(SelectionBecomes({dawn}));
    // The space bar turns a mark as well, and the selection follows it.
    auto* face = qobject_cast<QTreeWidget*>(Tracks().face());
    face->setFocus();
    face->setCurrentItem(face->topLevelItem(1));
    QTest::keyClick(face, Qt::Key_Space);
    EXPECT_TRUE(Tracks().getCheck(1));
    EXPECT_TRUE(SelectionBecomes({dawn, noon}));

    // Select All from the tap-and-hold menu: the whole album, and the marks follow.
    class Answer : public AnswerSource {
    public:
        std::optional<int> menu(const MenuRequest&) override { return CSelectMusicPage::ID_SELECT_ALL; }
    } answer;
    setAnswerSource(&answer);
    auto* area = qobject_cast<QAbstractScrollArea*>(Tracks().face());
    QContextMenuEvent hold(QContextMenuEvent::Mouse, QPoint(5, 5), area->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(area->viewport(), &hold);
    setAnswerSource(nullptr);
    ASSERT_TRUE(Pump([&] { return Tracks().getCheck(0) && Tracks().getCheck(1); })) << "the marks did not follow";
    auto all = peers_.SelectionPaths(0);
    std::sort(all.begin(), all.end());
    std::vector<std::string> album{dawn, noon};
    std::sort(album.begin(), album.end());
    EXPECT_EQ(all, album);

    // A new artist list is asked for only while the tree is empty.
    const auto sent = std::make_shared<int>(0);
    Doc().m_fnSent = [sent](const std::string& b) { *sent += ndx::_CRemoteMsgHdr::FromBytes(b.data()).Code() == NMS_GET_ARTISTS; };
    Select().OnTabShown();
    EXPECT_EQ(*sent, 0);
}

// Now Playing: the list follows the selection; the tool bar's commands reach the player
// through the shell, whose state the page shows; Up, Down and Clear act on its list.
TEST_F(HandheldShell, NowPlayingFollowsTheSelectionAndDrivesThePlayer) {
    ASSERT_TRUE(Pump([&] { return Children(0).size() == 3; }));
    // Bo Carter's album "Road" into the selection.
    const TreeItem bo = Children(0)[1];
    ASSERT_TRUE(Tree().expand(bo, TVE_EXPAND));
    ASSERT_TRUE(Pump([&] { return Children(bo).size() == 1 && !Tree().getItemText(Children(bo)[0]).empty(); }));
    ASSERT_TRUE(Tree().selectItem(Children(bo)[0]));
    ASSERT_TRUE(Pump([&] { return Tracks().getItemCount() == 2; }));
    Bar(ID_TRACKS_SELECT_ALL);
    ASSERT_TRUE(Pump([&] { return Doc().m_arSelected.size() == 2; }));

    // Up Selected on the Select Music tab does nothing.
    const auto codes = std::make_shared<std::vector<int32_t>>();
    Doc().m_fnSent = [codes](const std::string& b) {
        const ndx::_CRemoteMsgHdr h = ndx::_CRemoteMsgHdr::FromBytes(b.data());
        int32_t sub = 0;
        if (h.Code() == NMS_MUSIC_COMMAND && b.size() >= ndx::kRemoteHeaderSize + 4)
            ndx::CArchiveReader(std::string_view(b).substr(ndx::kRemoteHeaderSize)) >> sub;
        codes->push_back(h.Code() * 100 + sub);
    };
    Bar(ID_TRACKS_UP);
    Bar(ID_TRACKS_CLEAR);
    Pump([] { return false; }, 200);
    for (int32_t c : *codes) EXPECT_TRUE(c == NMS_MUSIC_COMMAND * 100 + NMS_MC_GET_STATE ||
                                         c == NMS_MUSIC_COMMAND * 100 + NMS_MC_GET_POSITION) << c;

    // The Now Playing tab: the list is empty until the selection comes.
    auto* tab = dlg_->controlAs<TabControl>(IDC_TAB);
    tab->clickTab(kNowPlayingTab);
    EXPECT_EQ(dlg_->CurrentPage(), kNowPlayingTab);
    EXPECT_EQ(Queue().getItemCount(), 0);
    EXPECT_EQ(Playing().GetCurrent(), -1);
    ASSERT_TRUE(Pump([&] { return Queue().getItemCount() == 2; }));
    EXPECT_EQ(Queue().getItemText(0, 0), "01 Miles");
    EXPECT_EQ(Queue().getItemText(0, 1), "Bo Carter");
    EXPECT_EQ(Queue().getItemText(0, 2), "Road");

    // Play the second item: the player plays it; the page shows it and its times.
    Queue().setItemState(1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    codes->clear();
    Bar(CNowPlayingPage::ID_PLAY);
    EXPECT_EQ(codes->at(0), NMS_MUSIC_COMMAND * 100 + NMS_MC_PLAY_FILE);
    EXPECT_EQ(codes->at(1), NMS_MUSIC_COMMAND * 100 + NMS_MC_GET_STATE);
    EXPECT_EQ(codes->at(2), NMS_MUSIC_COMMAND * 100 + NMS_MC_GET_POSITION);
    ASSERT_TRUE(Pump([&] { return Playing().GetState() == 1 && Playing().GetCurrent() == 1; }))
        << "state " << Playing().GetState() << " at " << Playing().GetCurrent();
    EXPECT_EQ(Playing().getDlgItemText(CNowPlayingPage::IDC_TRACK), "02 Gravel");
    ASSERT_TRUE(Pump([&] { return !Playing().getDlgItemText(CNowPlayingPage::IDC_TIMES).empty(); }));
    EXPECT_EQ(Playing().getDlgItemText(CNowPlayingPage::IDC_TIMES).size(), 17u);

    // Previous, next and stop go to the player, each followed by a state question.
    for (int command : {CNowPlayingPage::ID_PREV_TRACK, CNowPlayingPage::ID_NEXT_TRACK,
                        CNowPlayingPage::ID_BACKWARD, CNowPlayingPage::ID_FORWARD, CNowPlayingPage::ID_STOP}) {
        codes->clear();
        Bar(command);
        ASSERT_FALSE(codes->empty());
        const int32_t sub = codes->at(0) % 100;
        const int32_t want = command == CNowPlayingPage::ID_PREV_TRACK   ? NMS_MC_PREV_TRACK
                             : command == CNowPlayingPage::ID_NEXT_TRACK ? NMS_MC_NEXT_TRACK
                             : command == CNowPlayingPage::ID_BACKWARD   ? NMS_MC_BACKWARD
                             : command == CNowPlayingPage::ID_FORWARD    ? NMS_MC_FORWARD
                                                                         : NMS_MC_STOP;
        EXPECT_EQ(sub, want) << command;
        EXPECT_EQ(codes->back() % 100, NMS_MC_GET_POSITION) << command;
        if (command == CNowPlayingPage::ID_PREV_TRACK) {
            EXPECT_TRUE(Pump([&] { return Playing().GetCurrent() == 0; })) << "previous track";
        } else if (command == CNowPlayingPage::ID_NEXT_TRACK) {
            EXPECT_TRUE(Pump([&] { return Playing().GetCurrent() == 1; })) << "next track";
        }
    }
    EXPECT_TRUE(Pump([&] { return Playing().GetState() != 1; })) << "stopped";
    // A stopped shell has forgotten its track and answers position -1, which leaves the texts
    // as they were (emptying them is the paused answer's, tested with the page alone).
    EXPECT_FALSE(Playing().getDlgItemText(CNowPlayingPage::IDC_TIMES).empty());

    // Down Selected moves the chosen item and asks for the selection again.
    Queue().setItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    codes->clear();
    Bar(ID_TRACKS_DOWN);
    ASSERT_FALSE(codes->empty());
    EXPECT_EQ(codes->at(0), NMS_MUSIC_COMMAND * 100 + NMS_MC_MOVE_DOWN);
    // Clear empties the list.
    Bar(ID_TRACKS_CLEAR);
    EXPECT_TRUE(Pump([&] { return Queue().getItemCount() == 0; })) << "the list was not emptied";
    EXPECT_TRUE(SelectionBecomes({}));
}

// The playing track's cover arrives by NMS_IMAGE and is drawn fitted into the picture area.
TEST_F(HandheldShell, NowPlayingShowsThePlayingTracksCover) {
    ASSERT_TRUE(Pump([&] { return Children(0).size() == 3; }));
    const TreeItem ann = Children(0)[0];
    ASSERT_TRUE(Tree().expand(ann, TVE_EXPAND));
    ASSERT_TRUE(Pump([&] { return Children(ann).size() == 2 && Tree().getItemText(Children(ann)[0]) == "Blue Hours"; }));
    ASSERT_TRUE(Tree().selectItem(Children(ann)[0]));
    ASSERT_TRUE(Pump([&] { return Tracks().getItemCount() == 2; }));
    Bar(ID_TRACKS_SELECT_ALL);
    dlg_->controlAs<TabControl>(IDC_TAB)->clickTab(kNowPlayingTab);
    ASSERT_TRUE(Pump([&] { return Queue().getItemCount() == 2; }));
    const auto images = std::make_shared<int>(0);
    Doc().m_fnSent = [images](const std::string& b) { *images += ndx::_CRemoteMsgHdr::FromBytes(b.data()).Code() == NMS_GET_IMAGE; };
    Queue().setItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    Bar(CNowPlayingPage::ID_PLAY);
    ASSERT_TRUE(Pump([&] { return !Playing().GetPicture().isNull(); })) << "no cover came";
    EXPECT_GE(*images, 1);
    EXPECT_EQ(Playing().GetPicture().size(), (Size{200, 100}));
    // Drawn in the area, as wide as it and centred from top to bottom.
    const Rect area = Playing().PictureArea();
    const Rect drawn = CNowPlayingPage::FitPicture({200, 100}, area);
    EXPECT_EQ(drawn.width(), area.width());
    const Image shot = Playing().renderToImage();
    const Color mid = shot.colorAt(drawn.left + drawn.width() / 2, drawn.top + drawn.height() / 2);
    EXPECT_GT(redOf(mid), 200);
    EXPECT_LT(blueOf(mid), 60);
    EXPECT_EQ(shot.colorAt(drawn.left + drawn.width() / 2, drawn.top - 2), rgb(0, 0, 208));
}

// The state timer asks every 2 s of the suite's clock, whichever page shows.
TEST_F(HandheldShell, TheStateTimerAsksEveryTwoSecondsOfTheSuitesClock) {
    const auto asked = std::make_shared<int>(0);
    Doc().m_fnSent = [asked](const std::string& b) {
        int32_t sub = 0;
        if (ndx::_CRemoteMsgHdr::FromBytes(b.data()).Code() == NMS_MUSIC_COMMAND)
            ndx::CArchiveReader(std::string_view(b).substr(ndx::kRemoteHeaderSize)) >> sub;
        *asked += sub == NMS_MC_GET_STATE;
    };
    // The shell keeps the wall clock (it started before); the handheld's timer follows this one.
    ASSERT_TRUE(startTestClock(joinPath(dataFolder(), "handheld.clock"), clockMilliseconds()));
    const int before = *asked;
    advanceTestClock(2000);
    EXPECT_TRUE(Pump([&] { return *asked >= before + 1; })) << "a tick after 2 s";
    advanceTestClock(2000);
    EXPECT_TRUE(Pump([&] { return *asked >= before + 2; })) << "a tick after 4 s";
    EXPECT_LE(*asked, before + 3);
}
