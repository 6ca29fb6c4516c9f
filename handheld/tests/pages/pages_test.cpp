// The handheld's pages on their own: what they show for the document's lists and answers,
// the track names, the picture's place and the tap-and-hold menu. Requests reaching a real
// shell are in shell_pages_test.cpp.
#include <gtest/gtest.h>

#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>

#include <string>
#include <vector>

#include "musctrldoc.h"
#include "ndx_ui.h"
#include "nowplayingpage.h"
#include "pictures.h"
#include "plat/dialog.h"
#include "plat/ui/loop.h"
#include "selectmusicpage.h"
#include "trackname.h"

using namespace plat;

namespace {

class UiEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ndx::test::ensureUi(); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

// The main dialog's stand-in: a top-level dialog hosting a page, keeping the commands it hears.
class Host : public Dialog {
public:
    Host() : Dialog(HostTemplate()) {
        onMessage(WM_COMMAND, [this](WParam w, LParam) -> LResult {
            commands.push_back(loWord(w));
            return 0;
        });
    }
    static DialogTemplate HostTemplate() {
        DialogTemplate t;
        t.caption = "Host";
        t.cx = 160;
        t.cy = 213;
        return t;
    }
    std::vector<int> commands;
};

// Menus answered by the test.
class MenuAnswers : public AnswerSource {
public:
    std::vector<MenuRequest> asked;
    int answer = 0;
    std::optional<int> menu(const MenuRequest& r) override {
        asked.push_back(r);
        return answer;
    }
};

CRemoteTrack Track(std::string path, std::string artist = "Artist", std::string album = "Album",
                   std::string image = "") {
    CRemoteTrack t;
    t.m_sPath = std::move(path);
    t.m_sArtist = std::move(artist);
    t.m_sAlbum = std::move(album);
    t.m_sImage = std::move(image);
    return t;
}

template <class Page>
struct Fixture {
    Host host;
    CMusCtrlDoc doc;
    Page page;
    Fixture() {
        EXPECT_TRUE(host.createModeless(kNoWindow));
        EXPECT_TRUE(page.CreatePage(host.handle()));
        EXPECT_FALSE(page.isVisible()) << "pages are made hidden";
        page.SetDocument(&doc);
        // The page area of a 240 x 320 screen.
        page.move(Rect::fromSize(0, 0, 240, 260));
        host.show(SW_SHOW);
        page.show(SW_SHOW);
    }
};

}  // namespace

TEST(HandheldTrackNames, FileNameWithoutExtension) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"\\Music\\Artist\\01 Song.mp3", "01 Song"},
        {"a/b.c.mp3", "b.c"},
        {"C:\\Music\\a/b\\Last One.flac", "Last One"},  // the last backslash counts first
        {"/music/x/Plain", "Plain"},
        {"NoFolder.ogg", "NoFolder"},
        {"dir.v2\\noext", "noext"},
        {".hidden", ""},
        {"", ""},
        {"\\Music\\Trailing\\", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(TrackName(c.path), c.name) << c.path;
}

TEST(HandheldNowPlaying, TimesAndPicturePlace) {
    EXPECT_EQ(CNowPlayingPage::FormatTime(37230000000LL), "01:02:03");
    EXPECT_EQ(CNowPlayingPage::FormatTime(43210000000LL), "01:12:01");
    EXPECT_EQ(CNowPlayingPage::FormatTime(9999999), "00:00:00") << "whole seconds";
    EXPECT_EQ(CNowPlayingPage::FormatTime(-5), "00:00:00");
    EXPECT_EQ(CNowPlayingPage::FormatTime(3600000000000LL * 3), "300:00:00");

    struct Case {
        Size picture;
        Rect area;
        Rect drawn;
    } cases[] = {
        {{200, 100}, {0, 0, 100, 60}, Rect::fromSize(0, 5, 100, 50)},      // wide: height, then width
        {{150, 100}, {10, 20, 160, 60}, Rect::fromSize(55, 20, 60, 40)},   // wide: the height fits
        {{100, 200}, {0, 0, 100, 60}, Rect::fromSize(35, 0, 30, 60)},      // tall: width, then height
        {{50, 100}, {0, 0, 100, 300}, Rect::fromSize(0, 50, 100, 200)},    // tall: the width fits
        {{80, 80}, {0, 0, 100, 60}, Rect::fromSize(20, 0, 60, 60)},        // square
        {{0, 100}, {0, 0, 100, 60}, Rect{0, 0, 0, 0}},                     // no picture
        {{100, 100}, {5, 5, 5, 60}, Rect{5, 5, 5, 5}},                     // no area
    };
    for (const Case& c : cases)
        EXPECT_EQ(CNowPlayingPage::FitPicture(c.picture, c.area), c.drawn)
            << c.picture.cx << "x" << c.picture.cy << " in " << c.area.width() << "x" << c.area.height();
}

TEST(HandheldPictures, DrawnAtTheirSizes) {
    EXPECT_EQ(HandheldPicture(128).size(), (Size{32, 32}));
    EXPECT_EQ(HandheldPicture(128, true).size(), (Size{16, 16}));
    EXPECT_EQ(HandheldPicture(1010).size(), (Size{24, 24}));
    EXPECT_EQ(HandheldPicture(136).size(), (Size{96, 15}));
    EXPECT_TRUE(HandheldPicture(4242).isNull());
    ImageList tools;
    ASSERT_TRUE(HandheldToolImages(tools));
    ASSERT_EQ(tools.count(), 6);
    EXPECT_EQ(tools.imageSize(), (Size{16, 15}));
    // Every button shows something, and no two buttons are the same picture.
    for (int i = 0; i < 6; ++i) {
        const Image& a = *tools.image(i);
        int covered = 0;
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 16; ++x) covered += (a.argbAt(x, y) >> 24) > 0x80;
        EXPECT_GT(covered, 20) << "button " << i;
        for (int j = 0; j < i; ++j) {
            bool same = true;
            for (int y = 0; y < 15 && same; ++y)
                for (int x = 0; x < 16 && same; ++x) same = a.argbAt(x, y) == tools.image(j)->argbAt(x, y);
            EXPECT_FALSE(same) << "buttons " << j << " and " << i;
        }
    }
}

TEST(HandheldSelectMusic, TreeBranchesAndTrackMarks) {
    Fixture<CSelectMusicPage> f;
    auto* tree = f.page.controlAs<TreeView>(CSelectMusicPage::IDC_TREE);
    auto* list = f.page.controlAs<ListView>(CSelectMusicPage::IDC_TRACKS);
    ASSERT_TRUE(tree && list);
    EXPECT_EQ(list->getExtendedStyle() & (LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT),
              LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    ASSERT_EQ(list->columnCount(), 1);
    EXPECT_EQ(list->getColumnWidth(0), 400);
    EXPECT_TRUE(f.page.IsTreeEmpty());
    // The button and the list box are there, with no function, out of sight.
    for (int id : {CSelectMusicPage::IDC_SELECT, CSelectMusicPage::IDC_LIST}) {
        ASSERT_NE(f.page.control(id), nullptr) << id;
        EXPECT_FALSE(f.page.control(id)->isVisible()) << id;
    }

    // The artists: their fourth text, their position, an expand button before any album.
    for (const char* name : {"Abba", "Beatles", "Cream"}) {
        CRemoteArtist a;
        a.m_sTitle = name;
        a.m_sData = std::string("data of ") + name;
        f.doc.m_arArtists.push_back(a);
    }
    f.page.RebuildTree();
    std::vector<TreeItem> roots;
    for (TreeItem i = tree->getRootItem(); i; i = tree->getNextSiblingItem(i)) roots.push_back(i);
    ASSERT_EQ(roots.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tree->getItemText(roots[i]), f.doc.m_arArtists[i].m_sTitle);
        EXPECT_EQ(tree->getItemData(roots[i]), i);
        EXPECT_EQ(tree->getChildItem(roots[i]), 0u);
        EXPECT_FALSE(tree->isExpanded(roots[i]));
    }

    // Expanding an artist makes it the selected artist and item.
    f.doc.m_nSelAlbum = 7;
    ASSERT_TRUE(tree->expand(roots[1], TVE_EXPAND));
    EXPECT_EQ(f.doc.m_nSelArtist, 1);
    EXPECT_EQ(tree->getSelectedItem(), roots[1]);
    EXPECT_EQ(f.doc.m_nSelAlbum, 7) << "an artist is no album";

    // Its albums come under it.
    for (const char* name : {"Revolver", "Help!"}) {
        CRemoteAlbum al;
        al.m_sTitle = name;
        al.m_nArtistIndex = 1;
        f.doc.m_arArtists[1].m_arAlbums.push_back(al);
    }
    f.page.RebuildArtist();
    std::vector<TreeItem> albums;
    for (TreeItem i = tree->getChildItem(roots[1]); i; i = tree->getNextSiblingItem(i)) albums.push_back(i);
    ASSERT_EQ(albums.size(), 2u);
    EXPECT_EQ(tree->getItemText(albums[1]), "Help!");
    EXPECT_EQ(tree->getItemData(albums[1]), 1);
    EXPECT_TRUE(tree->isExpanded(roots[1]));
    // A second answer replaces them.
    f.doc.m_arArtists[1].m_arAlbums.pop_back();
    f.page.RebuildArtist();
    EXPECT_NE(tree->getChildItem(roots[1]), 0u);
    EXPECT_EQ(tree->getNextSiblingItem(tree->getChildItem(roots[1])), 0u);
    f.doc.m_arArtists[1].m_arAlbums.push_back(f.doc.m_arArtists[1].m_arAlbums[0]);
    f.doc.m_arArtists[1].m_arAlbums[1].m_sTitle = "Help!";
    f.page.RebuildArtist();
    albums.clear();
    for (TreeItem i = tree->getChildItem(roots[1]); i; i = tree->getNextSiblingItem(i)) albums.push_back(i);
    ASSERT_EQ(albums.size(), 2u);

    // Choosing an album: its artist and album become the selected ones.
    f.doc.m_nSelArtist = 0;
    ASSERT_TRUE(tree->selectItem(albums[1]));
    EXPECT_EQ(f.doc.m_nSelArtist, 1);
    EXPECT_EQ(f.doc.m_nSelAlbum, 1);
    // Choosing an artist expands it, which selects it.
    ASSERT_TRUE(tree->selectItem(roots[0]));
    EXPECT_TRUE(tree->isExpanded(roots[0]));
    EXPECT_EQ(f.doc.m_nSelArtist, 0);

    // The album's tracks by name, ticked when their path (exactly) is in the selection.
    f.doc.m_nSelArtist = 1;
    f.doc.m_nSelAlbum = 1;
    auto& tracks = f.doc.m_arArtists[1].m_arAlbums[1].m_arTracks;
    tracks = {Track("\\Music\\Beatles\\Help!\\01 Help!.mp3"), Track("\\Music\\Beatles\\Help!\\02 Night.mp3"),
              Track("\\Music\\Beatles\\Help!\\03 Ticket.mp3")};
    f.doc.m_arSelected = {Track("\\Music\\Beatles\\Help!\\02 Night.mp3"), Track("\\music\\beatles\\help!\\03 ticket.mp3")};
    EXPECT_FALSE(f.page.HasTracks());
    f.page.RebuildTracks();
    ASSERT_EQ(list->getItemCount(), 3);
    EXPECT_TRUE(f.page.HasTracks());
    EXPECT_EQ(list->getItemText(0, 0), "01 Help!");
    EXPECT_EQ(list->getItemData(2), 2);
    EXPECT_FALSE(list->getCheck(0));
    EXPECT_TRUE(list->getCheck(1));
    EXPECT_FALSE(list->getCheck(2)) << "paths compare exactly";

    // The track list: white text on its own blue, below the last row too.
    const Image face = list->snapshot();
    ASSERT_FALSE(face.isNull());
    EXPECT_EQ(face.colorAt(face.width() / 2, face.height() - 30), rgb(0, 0, 248));  // above the scroll bar

    // A new selection renews the marks.
    f.doc.m_arSelected = {Track("\\Music\\Beatles\\Help!\\01 Help!.mp3")};
    f.page.RenewChecks();
    EXPECT_TRUE(list->getCheck(0));
    EXPECT_FALSE(list->getCheck(1));
    EXPECT_FALSE(list->getCheck(2));

    // A new artist list empties the tree first.
    f.doc.m_arArtists.resize(1);
    f.page.RebuildTree();
    EXPECT_EQ(tree->getCount(), 1);
}

TEST(HandheldSelectMusic, TapsTurnTheMarkAndHoldShowsSelectAll) {
    Fixture<CSelectMusicPage> f;
    auto* list = f.page.controlAs<ListView>(CSelectMusicPage::IDC_TRACKS);
    CRemoteArtist a;
    CRemoteAlbum al;
    al.m_arTracks = {Track("/m/one.mp3"), Track("/m/two.mp3")};
    a.m_arAlbums.push_back(al);
    f.doc.m_arArtists.push_back(a);
    f.page.RebuildTree();
    f.page.RebuildTracks();
    ASSERT_EQ(list->getItemCount(), 2);
    // A tap beside the box turns the mark (the request itself is skipped: not connected).
    f.page.OnTrackTap(1);
    EXPECT_TRUE(list->getCheck(1));
    f.page.OnTrackTap(1);
    EXPECT_FALSE(list->getCheck(1));
    f.page.OnTrackTap(5);  // outside the list: nothing
    EXPECT_FALSE(list->getCheck(0));

    // Tap and hold on the list (the context-menu gesture): "Select &All", whose command
    // goes to the main window.
    MenuAnswers answers;
    answers.answer = CSelectMusicPage::ID_SELECT_ALL;
    setAnswerSource(&answers);
    auto* area = qobject_cast<QAbstractScrollArea*>(list->face());
    ASSERT_NE(area, nullptr);
    QContextMenuEvent hold(QContextMenuEvent::Mouse, QPoint(10, 10), area->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(area->viewport(), &hold);
    setAnswerSource(nullptr);
    ASSERT_EQ(answers.asked.size(), 1u);
    ASSERT_EQ(answers.asked[0].items.size(), 1u);
    EXPECT_EQ(answers.asked[0].items[0].text, "Select &All");
    EXPECT_EQ(answers.asked[0].items[0].id, 1011);
    runUntil([&] { return !f.host.commands.empty(); }, LoopOptions{{}, 5000, 0});
    EXPECT_EQ(f.host.commands, std::vector<int>{1011});
}

TEST(HandheldNowPlaying, ListStateAnswersAndPicture) {
    Fixture<CNowPlayingPage> f;
    auto* list = f.page.controlAs<ListView>(CNowPlayingPage::IDC_LIST);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->columnCount(), 3);
    EXPECT_EQ(list->getColumnWidth(0), 140);
    EXPECT_EQ(list->getColumnWidth(1), 100);
    EXPECT_EQ(list->getColumnWidth(2), 100);
    EXPECT_EQ(f.page.GetCurrent(), -1);

    // A state answer while the list is empty changes nothing.
    f.page.StorePosition(37230000000LL, 43210000000LL);
    f.page.UpdateState(1, 0);
    EXPECT_EQ(f.page.GetCurrent(), -1);
    EXPECT_EQ(f.page.getDlgItemText(CNowPlayingPage::IDC_TRACK), "");

    f.doc.m_arSelected = {Track("\\Music\\A\\01 First.mp3", "Art A", "Alb A"),
                          Track("\\Music\\B\\02 Second.mp3", "Art B", "Alb B", "\\Music\\B\\cover.jpg"),
                          Track("c/03 Third.ogg", "Art C", "Alb C")};
    f.page.RebuildList();
    ASSERT_EQ(list->getItemCount(), 3);
    EXPECT_EQ(list->getItemText(1, 0), "02 Second");
    EXPECT_EQ(list->getItemText(1, 1), "Art B");
    EXPECT_EQ(list->getItemText(1, 2), "Alb B");
    EXPECT_EQ(list->getItemData(2), 2);

    // Playing: the name and the times; the item is selected.
    f.page.UpdateState(1, 1);
    EXPECT_EQ(f.page.GetCurrent(), 1);
    EXPECT_EQ(f.page.GetState(), 1);
    EXPECT_EQ(f.page.getDlgItemText(CNowPlayingPage::IDC_TRACK), "02 Second");
    EXPECT_EQ(f.page.getDlgItemText(CNowPlayingPage::IDC_TIMES), "01:02:03/01:12:01");
    EXPECT_EQ(f.page.GetSelectedItem(), 1);

    // Position -1 (no player) and a position past the list leave texts and selection.
    for (int32_t pos : {-1, 3}) {
        f.page.UpdateState(1, pos);
        EXPECT_EQ(f.page.GetCurrent(), 1);
        EXPECT_EQ(f.page.getDlgItemText(CNowPlayingPage::IDC_TIMES), "01:02:03/01:12:01");
        EXPECT_EQ(f.page.GetSelectedItem(), 1);
    }
    // Paused: both texts empty although the current track is known.
    f.page.UpdateState(2, 1);
    EXPECT_EQ(f.page.GetState(), 2);
    EXPECT_EQ(f.page.GetCurrent(), 1);
    EXPECT_EQ(f.page.getDlgItemText(CNowPlayingPage::IDC_TRACK), "");
    EXPECT_EQ(f.page.getDlgItemText(CNowPlayingPage::IDC_TIMES), "");

    // The picture: 200 x 100 in a 100 x 60 area is drawn 100 x 50, 5 pixels down.
    Control* areaBox = f.page.control(CNowPlayingPage::IDC_PICTURE_AREA);
    ASSERT_NE(areaBox, nullptr);
    EXPECT_FALSE(areaBox->isVisible()) << "the group box only marks the area";
    ASSERT_NE(f.page.control(CNowPlayingPage::IDC_PICTURE), nullptr);
    EXPECT_FALSE(f.page.control(CNowPlayingPage::IDC_PICTURE)->isVisible()) << "the picture control only holds it";
    areaBox->move(Rect::fromSize(20, 150, 100, 60));
    Image red(200, 100);
    red.fill(0xFFFF0000);
    f.page.SetPicture(red);
    EXPECT_EQ(f.page.GetPicture().size(), (Size{200, 100}));
    const Image shot = f.page.renderToImage();
    auto isRed = [&](int x, int y) { return shot.colorAt(x, y) == rgb(255, 0, 0); };
    EXPECT_TRUE(isRed(20, 155));
    EXPECT_TRUE(isRed(119, 204));
    EXPECT_FALSE(isRed(20, 154));
    EXPECT_FALSE(isRed(119, 205));
    EXPECT_FALSE(isRed(120, 180));
    // The page's own colours: the ground and the list's.
    EXPECT_EQ(shot.colorAt(2, 212), rgb(0, 0, 208));
    EXPECT_EQ(shot.colorAt(2, 150), rgb(0, 0, 208));

    // Choosing the tab empties the list until the selection comes.
    f.page.OnTabShown();
    EXPECT_EQ(list->getItemCount(), 0);
    EXPECT_EQ(f.page.GetCurrent(), -1);
    // Commands of the tool bar are the page's, others are not.
    for (int id : {1004, 1006, 1008, 1009, 1021, 1022}) EXPECT_TRUE(f.page.OnCmdMsg(id)) << id;
    for (int id : {1011, 32784, 1024}) EXPECT_FALSE(f.page.OnCmdMsg(id)) << id;
}
