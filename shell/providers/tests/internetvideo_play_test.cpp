// The internet video provider's playback through the recording player component, and the
// keyboard texts it takes.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

#include <atomic>
#include <thread>

#include "app/app.h"
#include "frame_fixture.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "providers/internetvideo.h"
#include "testplayers/use.h"

namespace {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char arg0[] = "internetvideo_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    }
};
const auto* const g_gui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

struct PlayFixture {
    CKetTVPVRApp app;
    frame_test::TestFrame frame;
    CZOrozoProvider video;
    int cursor = 0;
    PlayFixture() : video("", plat::joinPath(ndx::test::home(), "iv-play")) {
        app.m_bWindowMode = false;
        plat::makeFolders(video.m_sDataFolder);
        frame.m_sDataFolder = video.m_sDataFolder;
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, plat::Rect{0, 0, 640, 480}));
        frame.m_player = testplayers::Create("KetDVDPlayer.Ctrl");
        video.m_pFrame = &frame;
        video.m_cursor = [this] { return cursor; };
        video.m_setCursor = [this](int row) { cursor = row; };
        video.m_message = [this](const std::string& m) { frame.PopMessage(m, 0); };
    }
    ~PlayFixture() {
        if (frame.exists()) frame.destroy();
    }
};

CZOrozoRec PlayRec(const std::string& title, const std::string& url, int source) {
    CZOrozoRec r;
    r.m_sTitle = title;
    r.m_sUrl = url;
    r.m_nSource = source;
    return r;
}

TEST(ZOrozoPlay, PlayCurrentHandsTheAddressAndItsInformationToThePlayer) {
    PlayFixture w;
    ASSERT_TRUE(w.frame.m_player);
    CZOrozoRec tv = PlayRec("News & <Weather>", "mms://tv.example/1", 4);
    tv.m_sDesc = "It's \"live\"";
    w.video.m_bBrowse = 0;
    w.video.m_arResults = {PlayRec("other", "mms://tv.example/0", 4), tv};
    w.cursor = 1;
    EXPECT_TRUE(w.video.OnKey(plat::VK_RETURN, -1));  // Enter plays
    const std::vector<std::string> expected = {
        "9 1",
        plat::strprintf("7 1 VT_BSTR:mms://tv.example/1,VT_UNKNOWN:object,VT_BSTR:,VT_I4:%d,VT_I4:%d",
                        static_cast<int>(w.frame.handle()), 0x8172),
        "26 1",
    };
    std::vector<std::string> calls = plat::split(testplayers::TypedCalls(w.frame.m_player), '\n', false);
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(w.frame.m_sCurMovieInfo,
              "<Info><Title>News &amp; &lt;Weather&gt;</Title><Overview>It&apos;s &quot;live&quot;</Overview></Info>");
    EXPECT_TRUE(w.frame.m_bPlayerActive);

    // A clip without an address: the message, nothing played.
    w.video.m_arResults = {PlayRec("nothing", "http://myspace.example/?id=1", 3)};
    w.cursor = 0;
    const std::string before = testplayers::TypedCalls(w.frame.m_player);
    EXPECT_FALSE(w.video.PlayCurrent());
    EXPECT_EQ(w.frame.messages.back(), "@Cannot play this clip!");
    EXPECT_EQ(testplayers::TypedCalls(w.frame.m_player), before);
    // An empty list plays nothing and succeeds.
    w.video.m_arResults.clear();
    EXPECT_TRUE(w.video.PlayCurrent());
}

TEST(ZOrozoPlay, KeyboardTexts) {
    PlayFixture w;
    w.video.m_bBrowse = 0;
    w.video.m_arResults = {PlayRec("Red Dwarf", "u1", 1), PlayRec("Blue Planet: Oceans", "u2", 1), PlayRec("Green-Wing", "u3", 1)};
    // Local search while typing.
    w.video.m_nKeyboardPurpose = 1;
    w.video.OnSearch("oce", -1);
    EXPECT_EQ(w.cursor, 1);
    w.video.OnSearch("x wing", -1);
    EXPECT_EQ(w.cursor, 2);
    w.video.OnSearch("zzz", -1);
    EXPECT_EQ(w.cursor, 2);
    // The login: two lines, or nothing changes.
    w.video.m_nKeyboardPurpose = 4;
    w.video.OnSearch("only-login", 0);
    EXPECT_TRUE(w.video.m_sLogin.empty());
    w.video.OnSearch("me\nsecret", 0);
    EXPECT_EQ(w.video.m_sLogin, "me");
    EXPECT_EQ(w.video.m_sPassword, "secret");
    EXPECT_NE(plat::readFile(w.video.StationsPath()).value_or("").find("<youtube login=\"me\""), std::string::npos);
}

// Internet TV shows in the view's second list panel when the design view has one: the
// list window moves there; another source, and the view's opening, go back to the first.
TEST(ZOrozoPlay, InternetTVUsesTheSecondListPanel) {
    PlayFixture w;
    _CViewPanel view;
    view.m_mainPanels.resize(2);
    view.m_mainPanels[0].m_rcItem = {0, 0, 640, 400};
    view.m_mainPanels[1].m_rcItem = {20, 100, 620, 300};
    w.frame.m_pCurrentView = &view;
    w.frame.m_pCurProvider = &w.video;
    plat::Window list;
    plat::CreateParams cp;
    cp.className = "ZOrozoListTest";
    cp.style = plat::WS_CHILD | plat::WS_VISIBLE;
    cp.parent = w.frame.handle();
    cp.rect = {0, 0, 640, 400};
    ASSERT_TRUE(list.create(cp));
    w.video.m_listWindow = [&] { return list.handle(); };
    w.video.m_searchSource = [](const CZOrozoProvider::CSearchCall& c) {
        return std::vector<CZOrozoRec>{PlayRec("row", "mms://tv.example/" + std::to_string(c.nKind), c.nKind)};
    };
    w.video.m_bBrowse = 0;
    w.cursor = 5;
    w.video.Search(4, "", 0, 0, 0);
    EXPECT_EQ(view.m_nMainPanel, 1);
    EXPECT_EQ(list.rectInParent(), plat::Rect(20, 100, 620, 300));
    EXPECT_EQ(w.cursor, 0);  // the list from its start
    w.video.Search(1, "cats", 2, 0, 0);
    EXPECT_EQ(view.m_nMainPanel, 0);
    EXPECT_EQ(list.rectInParent(), plat::Rect(0, 0, 640, 400));
    w.video.Search(4, "", 0, 0, 0);
    EXPECT_EQ(view.m_nMainPanel, 1);
    w.video.InitData();
    EXPECT_EQ(view.m_nMainPanel, 0);
    // A design view with one list panel keeps it.
    view.m_mainPanels.resize(1);
    w.video.Search(4, "", 0, 0, 0);
    EXPECT_EQ(view.m_nMainPanel, 0);
    w.frame.m_pCurProvider = nullptr;
    w.frame.m_pCurrentView = nullptr;
}

// The frame's cached thumbnails are let go before the library writes new ones, also when
// the download runs on a worker thread.
TEST(ZOrozoPlay, ThumbnailsLeaveTheFramesPictureCache) {
    PlayFixture w;
    const std::string file = plat::joinPath(w.video.m_sDataFolder, "ImageCache/ZOrozoImage3.jpg");
    plat::makeFolders(plat::parentPath(file));
    auto picture = [&](int size) {
        plat::Image img(size, size);
        img.fill(0xFFFF0000u);
        ASSERT_TRUE(img.save(file, "PNG"));
    };
    picture(2);
    auto shown = w.frame.GetSharedImage(file, false);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width(), 2);
    picture(3);
    EXPECT_EQ(w.frame.GetSharedImage(file, false)->width(), 2);  // still the cached one
    w.video.ReleaseThumbnails(1);                                // files 2 to 20
    EXPECT_EQ(w.frame.GetSharedImage(file, false)->width(), 3);
    // From a worker: the release runs on the interface thread.
    picture(4);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        w.video.ReleaseThumbnails(0);
        done = true;
        plat::wakeThread(w.video.m_uiThread);
    });
    EXPECT_EQ(plat::runUntil([&] { return done.load(); }, plat::LoopOptions{{}, 30000, 10}), plat::LoopResult::Done);
    worker.join();
    EXPECT_EQ(w.frame.GetSharedImage(file, false)->width(), 4);
    // ClearThumbnails lets go of them and deletes the files.
    w.video.ClearThumbnails();
    EXPECT_FALSE(plat::fileExists(file));
}

}  // namespace
