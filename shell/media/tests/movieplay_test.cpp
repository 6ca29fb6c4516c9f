// Playing movies through the recording player component: single files, queues, DVD folders,
// streams, redirect files, the player's menu look, events that take over, the TV giving way,
// disc images mounted through the virtual-drive stand-in, and catalogued discs asked for
// with the disc prompt while the drive is watched.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cinttypes>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "design/colors.h"
#include "frame_fixture.h"
#include "media/movieprovider.h"
#include "movie_frame.h"
#include "ndx_test.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/com/binding.h"
#include "plat/dialog/common.h"
#include "plat/input/discwatch.h"
#include "plat/media/devices.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "plat/xml/dom.h"
#include "recorder_stage.h"
#include "services.h"
#include "skin/popups.h"
#include "skin/videoholder.h"
#include "store/language.h"
#include "testplayers/use.h"
#include "udisks_fixture.h"

namespace {

using Lines = std::vector<std::string>;

bool PumpUntil(const std::function<bool()>& done, int ms = 20000) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 10;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

std::string Read(const std::string& path) { return plat::readFile(path).value_or("<missing>"); }

// The player's notification message of a full-screen shell.
constexpr int kNotify = 0x8172;

class MoviePlay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ndx::test::ensureUi());
        app_.m_bWindowMode = false;
        app_.m_rcFrame = {0, 0, 640, 480};
        f_.m_sDataFolder = data_;
        ASSERT_TRUE(frame_test::CreateFrameWindow(f_, app_.m_rcFrame));
        f_.show(plat::SW_SHOW);
        first_ = testplayers::Create("KetDVDPlayer.Ctrl");
        ASSERT_TRUE(first_);
        f_.m_player = first_;
        auto provider = std::make_unique<CMoviesDataProvider>(0);
        p_ = provider.get();
        f_.m_pMoviesProvider = std::move(provider);
        f_.m_pCurProvider = p_;
        p_->m_pFrame = &f_;
        p_->m_sFilterValue.clear();
        p_->m_bShowAll = 1;
        p_->m_bQueueMode = 0;
        p_->m_arFileSel.clear();
        p_->m_events = [this](int module, int event, const std::vector<CParamValue>& values) {
            events_.push_back(event);
            return f_.FireModuleEvent(module, event, values);
        };
        f_.m_pViewList = std::make_unique<CViewListWnd>(p_, &f_);
        ASSERT_TRUE(f_.m_pViewList->Create(f_.handle(), {0, 0, 400, 300}));
        f_.m_pListWnd = f_.m_pViewList.get();
        Events("");
        plat::appProfile().writeString("DVD", "DAEPath", "");
        plat::appProfile().writeString("DVD", "Drive", "");
        plat::appProfile().writeString("DVD", "Path", "");
    }
    void TearDown() override {
        // An image a failed case left mounted is not left to the next.
        if (f_.m_bImageMounted) f_.UnmountImage();
        if (f_.m_pDiscWatcher) f_.m_pDiscWatcher.reset();
        f_.m_pViewList.reset();
        f_.m_pListWnd = nullptr;
        f_.m_pCurProvider = nullptr;
        f_.m_pSelRecord.reset();
        f_.m_pMoviesProvider.reset();
        frame_test::DestroyFrameWindows(f_);
        plat::appProfile().writeString("DVD", "DAEPath", "");
        plat::appProfile().writeString("DVD", "Drive", "");
        plat::appProfile().writeString("DVD", "Path", "");
    }

    // The movies module's events with the actions given for event id (none: no actions).
    void Events(const std::string& actions, int id = 202) {
        ASSERT_TRUE(plat::writeFileAtomic(
            plat::joinPath(data_, "Events.xml"),
            "<events><module name='System'/><module name='TV'/><module name='Movies'><params>"
            "<param name='movieName' type='string'/><param name='playFile' type='string'/></params>"
            "<event id='" + std::to_string(id) + "' name='Play'>" + actions + "</event></module></events>"));
        ASSERT_TRUE(f_.m_events.Load(data_));
    }
    std::string File(const std::string& rel, const std::string& text = "x") {
        const std::string path = root_ + "/" + rel;
        plat::makeFolders(plat::parentPath(path));
        EXPECT_TRUE(plat::writeFileAtomic(path, text));
        return path;
    }
    // The only movie of the list: its files (path, description), information file and text.
    CMovieData& Movie(const std::vector<std::pair<std::string, std::string>>& files, const std::string& infoFile = {},
                      const std::string& infoText = {}) {
        p_->m_arShown.clear();
        p_->m_arMovies.RemoveAll();
        auto m = std::make_unique<CMovieData>();
        m->SetTitle("Film");
        m->SetInfoFile(infoFile);
        m->SetInfoText(infoText);
        for (const auto& [path, desc] : files) {
            CDVDFileRec r;
            r.m_sPath = path;
            r.m_sDesc = desc;
            m->Files().push_back(r);
        }
        CMovieData& movie = *m;
        p_->m_arMovies.push_back(std::move(m));
        p_->m_arShown.push_back(&movie);
        p_->m_nCurMovie = 0;
        p_->m_nListMode = CMoviesDataProvider::kMovies;
        f_.m_pViewList->m_nCurIndex = 0;
        return movie;
    }
    // The play calls the frame's player got since the last look (the connection's own calls
    // left out).
    Lines Calls() {
        Lines calls;
        if (!f_.m_player) return calls;
        for (const std::string& line : plat::split(testplayers::TypedCalls(f_.m_player), '\n', false)) {
            const int id = std::atoi(line.c_str());
            if (id == 1 || id == 2 || id == 6 || id == 7 || id == 8 || id == 9 || id == 26) calls.push_back(line);
        }
        f_.m_player->invoke(testplayers::kDispCalls, plat::InvokeKind::Method, {}, nullptr);
        return calls;
    }
    // A play call's line as the recording player keeps it.
    std::string PlayLine(int id, const std::string& what, const std::string& dataPath) const {
        return plat::strprintf("%d 1 VT_BSTR:%s,VT_UNKNOWN:object,VT_BSTR:%s,VT_I4:%d,VT_I4:%d", id, what.c_str(),
                               dataPath.c_str(), static_cast<int>(f_.handle()), kNotify);
    }

    std::string root_ = [] {
        const std::string r = plat::joinPath(ndx::test::home(), "movieplay");
        plat::removeTree(r);
        plat::makeFolders(r + "/data");
        return r;
    }();
    std::string data_ = root_ + "/data";
    CKetTVPVRApp app_;
    frame_test::TestFrame f_;
    CMoviesDataProvider* p_ = nullptr;
    plat::DispatchRef first_;  // the player the frame held before the play
    std::vector<int> events_;
};

// --- files, queues, folders and streams -----------------------------------------------------------

TEST_F(MoviePlay, PlayTableAgainstTheRecordingPlayer) {
    const std::string a = File("Film/a.mkv"), b = File("Film/b.mkv"), c = File("Film/c.mkv");
    const std::string ifo = File("Dvd/VIDEO_TS/VIDEO_TS.IFO");
    const std::string info = root_ + "/Film/Film.dvdinf";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        bool queue;
        const char* command;
        Lines selection;  // marked before the play
        Lines calls;
        std::vector<int> events;
        Lines selectionAfter;
    } cases[] = {
        {"a file, unquoted", {{a, ""}, {b, ""}}, false, "_movie_play_", {b}, {"9", PlayLine(7, a, info), "26"}, {202}, {}},
        {"a queue of three", {{a, ""}, {b, ""}, {c, ""}}, true, "_movie_play_", {a, b, c},
         {"9", PlayLine(8, a, info), PlayLine(8, b, info), PlayLine(8, c, info), PlayLine(8, "", info), "26"}, {202},
         {a, b, c}},
        {"all files of the movie queued", {{a, ""}, {b, ""}, {c, ""}}, true, "_movie_play_all_", {},
         {"9", PlayLine(8, a, info), PlayLine(8, b, info), PlayLine(8, c, info), PlayLine(8, "", info), "26"}, {202},
         {a, b, c}},
        {"queue mode with nothing marked", {{a, ""}}, true, "_movie_play_", {},
         {"9", PlayLine(8, a, info), PlayLine(8, "", info), "26"}, {202}, {a}},
        {"a DVD folder, quoted", {{ifo, ""}}, false, "_movie_play_", {},
         {"9", PlayLine(2, "\"" + root_ + "/Dvd/VIDEO_TS\"", info), "26"}, {210}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Movie(k.files, info, "<DVD><Title>Film</Title></DVD>");
        p_->m_bQueueMode = k.queue;
        p_->m_arFileSel = k.selection;
        events_.clear();
        f_.m_player = first_;
        Calls();
        EXPECT_TRUE(p_->OnCommand(k.command, 0));
        // The player before was closed and a fresh one connected.
        EXPECT_NE(f_.m_player.get(), first_.get());
        EXPECT_EQ(plat::split(testplayers::Calls(first_), '\n', false).back(), "3 1");
        Lines calls;
        for (const std::string& line : Calls()) calls.push_back(line.size() <= 4 ? line.substr(0, line.find(' ')) : line);
        EXPECT_EQ(calls, k.calls);
        EXPECT_EQ(events_, k.events);
        EXPECT_EQ(p_->m_arFileSel, k.selectionAfter);
        EXPECT_EQ(f_.m_sCurMovieInfo, "<DVD><Title>Film</Title></DVD>");
        EXPECT_TRUE(f_.m_bPlayerActive);
    }
}

// In the file list the file at the list's current item plays; a redirect file (".RED" as
// stored) names the file beside it, upper-cased and found ignoring case; one that cannot be
// read plays as it is.
TEST_F(MoviePlay, FileListItemsAndRedirects) {
    const std::string real = File("Film/PART TWO.MKV");
    const std::string red = File("Film/part.RED", "part two.mkv\r\n");
    const std::string lower = File("Film/other.red", "part two.mkv");
    const std::string a = File("Film/a.mkv");
    struct Case {
        const char* name;
        std::string file;
        std::string played;
    } cases[] = {
        {"redirect", red, real},
        {"lower-case type is no redirect", lower, lower},
        {"unreadable redirect", root_ + "/Film/gone.RED", root_ + "/Film/gone.RED"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Movie({{a, ""}, {k.file, ""}});
        p_->m_nListMode = CMoviesDataProvider::kFiles;
        f_.m_pViewList->m_nCurIndex = 1;
        f_.m_player = first_;
        p_->PlayMovie();
        const Lines calls = Calls();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[1], PlayLine(7, k.played, ""));
    }
}

// The details document of a stream without information: its description escaped into a
// well-formed title; information text is handed over trimmed.
TEST_F(MoviePlay, StreamDescriptionGivesWellFormedInfo) {
    CDVDFileRec stream;
    stream.m_sPath = "http://127.0.0.1:9/live";
    stream.m_sDesc = "Rock & Roll 'live' \"now\" <HD>";
    const std::string text = CMoviesDataProvider::PlayerInfoText("", &stream);
    EXPECT_EQ(text, "<Info><Title>Rock &amp; Roll &apos;live&apos; &quot;now&quot; &lt;HD&gt;</Title></Info>");
    plat::xml::Document doc;
    ASSERT_TRUE(doc.loadXml(text));
    EXPECT_EQ(doc.documentElement().childElements("Title").front().text(), stream.m_sDesc);
    CDVDFileRec file;
    file.m_sPath = "/films/a.mkv";
    file.m_sDesc = "A & B";
    EXPECT_EQ(CMoviesDataProvider::PlayerInfoText("  ", &file), "<Info></Info>");
    EXPECT_EQ(CMoviesDataProvider::PlayerInfoText(" <DVD/>\r\n", &stream), "<DVD/>");
    // Through the play: the stream is a file to the player.
    Movie({{stream.m_sPath, stream.m_sDesc}});
    p_->PlayMovie();
    EXPECT_EQ(Calls(), (Lines{"9 1", PlayLine(7, stream.m_sPath, ""), "26 1"}));
}

// The default design's "popMenu" look goes to the player before the files.
TEST_F(MoviePlay, MenuLookOfTheDefaultDesign) {
    static int argc = 1;
    static char arg0[] = "shellmovieplay_tests";
    static char* argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    f_.m_sInstallFolder = NDX_RESOURCE_DIR;
    f_.LoadDesignList();
    ASSERT_TRUE(f_.LoadDesign("Default", ""));
    _CViewPanel* pop = f_.FindPanelStyle("popMenu");
    ASSERT_TRUE(pop && pop->m_cellTypes.size() >= 2 && !pop->m_cellTypes[0]->m_texts.empty());
    const _CTextStyle& text = pop->m_cellTypes[0]->m_texts.front();
    auto named = [&](const char* name) {
        const CAttrVal* v = f_.FindNamedValue(name);
        return v ? static_cast<int>(ParseRGB(v->m_sValue)) : -1;
    };
    const std::string expected = plat::strprintf(
        "6 1 VT_BSTR:%s,VT_I4:%d,VT_I4:%d,VT_I4:%d,VT_I4:%d,VT_I4:%d,VT_I4:%d,VT_I4:%d,VT_I4:%d,VT_I4:%d",
        text.m_sFont.c_str(), text.m_nSize, (text.m_bBold ? 1 : 0) | (text.m_bItalic ? 2 : 0) | (text.m_bShadow ? 4 : 0),
        static_cast<int>(text.m_clrText), static_cast<int>(pop->m_cellTypes[0]->m_clrStart),
        static_cast<int>(pop->m_cellTypes[1]->m_clrStart), named("@infoBackColor"), named("@infoTextColors"),
        named("@regBorder"), named("@selBorder"));
    EXPECT_FALSE(text.m_sFont.empty());
    EXPECT_GT(text.m_nSize, 0);
    for (const char* n : {"@infoBackColor", "@infoTextColors", "@regBorder", "@selBorder"}) EXPECT_NE(named(n), -1) << n;
    const std::string a = File("Film/a.mkv");
    Movie({{a, ""}});
    p_->PlayMovie();
    EXPECT_EQ(Calls(), (Lines{expected, "9 1", PlayLine(7, a, ""), "26 1"}));
}

// An action with canceldefault takes the play over: the player is cleared and started, but
// given nothing; the selection still empties with queue mode off.
TEST_F(MoviePlay, CancelDefaultSkipsThePlay) {
    Events("<program command='/bin/true' params='x' showtype='1' canceldefault='1'/>");
    const std::string a = File("Film/a.mkv");
    Movie({{a, ""}});
    p_->PlayMovie();
    EXPECT_EQ(Calls(), (Lines{"9 1", "26 1"}));
    EXPECT_EQ(events_, std::vector<int>{202});
    EXPECT_TRUE(p_->m_arFileSel.empty());
    // The same for a DVD folder's event.
    Events("<program command='/bin/true' params='x' showtype='1' canceldefault='1'/>", 210);
    Movie({{File("Dvd/VIDEO_TS/VIDEO_TS.IFO"), ""}});
    events_.clear();
    p_->PlayMovie();
    EXPECT_EQ(Calls(), (Lines{"9 1", "26 1"}));
    EXPECT_EQ(events_, std::vector<int>{210});
}

// In window mode the player reports with its windowed message, and its window is shown in
// the frame (the list gives way) before it starts; a second play keeps that player and
// only closes its window.
TEST_F(MoviePlay, WindowModeShowsThePlayerWindow) {
    app_.m_bWindowMode = true;
    const std::string a = File("Film/a.mkv");
    Movie({{a, ""}});
    p_->PlayMovie();
    const std::string windowed = plat::strprintf("7 1 VT_BSTR:%s,VT_UNKNOWN:object,VT_BSTR:,VT_I4:%d,VT_I4:%d", a.c_str(),
                                                 static_cast<int>(f_.handle()), 0x8302);
    EXPECT_EQ(Calls(), (Lines{"9 1", windowed, "26 1"}));
    ASSERT_TRUE(f_.m_pVideoHolder && f_.m_pVideoHolder->exists());
    EXPECT_FALSE(f_.m_pViewList->isVisible());
    const plat::DispatchRef player = f_.m_player;
    p_->PlayMovie();
    EXPECT_EQ(f_.m_player.get(), player.get());
    EXPECT_EQ(Calls(), (Lines{"9 1", windowed, "26 1"}));
    app_.m_bWindowMode = false;
}

// Live TV gives way: kept in the background it is only hidden; otherwise its view goes and
// the real recording service is asked to free the tuner (the call answers, so the link is
// kept rather than made again).
TEST_F(MoviePlay, TheTVGivesWay) {
    ASSERT_TRUE(ndx::test::StageTwoTunersStill());
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVRec"));
    ASSERT_TRUE(f_.ConnectRecorder());
    const std::string a = File("Film/a.mkv");
    for (const bool background : {true, false}) {
        SCOPED_TRACE(background);
        const plat::DispatchRef link = f_.m_recorder;
        f_.m_nViewCapIndex = 0;
        f_.m_bTVInBackground = background;
        f_.m_pTVView = std::make_unique<CTVView>();
        ASSERT_TRUE(f_.m_pTVView->CreateWnd(f_.handle(), {0, 0, 100, 100}));
        plat::showWindow(f_.m_pTVView->m_hWnd, plat::SW_SHOWNOACTIVATE);
        Movie({{a, ""}});
        f_.m_player = first_;
        p_->PlayMovie();
        EXPECT_EQ(f_.m_pTVView->HasWindow(), background);
        if (background) {
            EXPECT_FALSE(plat::isWindowVisible(f_.m_pTVView->m_hWnd));
        }
        EXPECT_EQ(f_.m_recorder.get(), link.get());
        EXPECT_EQ(Calls(), (Lines{"9 1", PlayLine(7, a, ""), "26 1"}));
        f_.m_pTVView.reset();
    }
    f_.m_recorder = nullptr;
    EXPECT_TRUE(ndx::test::QuitService("ZTVRec"));
}

// --- disc images ---------------------------------------------------------------------------------

// The video CD files of a drive: MPEGAV's video files, else MPEG2's, by name, folder and
// types ignoring case.
TEST_F(MoviePlay, VideoCDFilesOfADrive) {
    struct Case {
        const char* name;
        Lines files;     // made below the drive
        Lines expected;  // of those
    } cases[] = {
        {"video CD", {"MPEGAV/AVSEQ02.DAT", "MPEGAV/AVSEQ01.DAT", "MPEGAV/README.TXT", "MPEG2/x.mpg"},
         {"MPEGAV/AVSEQ01.DAT", "MPEGAV/AVSEQ02.DAT"}},
        {"lower-case names", {"mpegav/avseq01.dat", "mpegav/clip.mpeg"}, {"mpegav/avseq01.dat", "mpegav/clip.mpeg"}},
        {"super video CD", {"MPEG2/AVSEQ01.MPG", "MPEG2/AVSEQ02.MPEG", "MPEG2/AVSEQ03.DAT"},
         {"MPEG2/AVSEQ01.MPG", "MPEG2/AVSEQ02.MPEG"}},
        {"MPEGAV without video", {"MPEGAV/README.TXT", "MPEG2/AVSEQ01.MPG"}, {"MPEG2/AVSEQ01.MPG"}},
        {"nothing", {"DATA/a.dat"}, {}},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string drive = root_ + "/drive" + std::to_string(n++);
        for (const std::string& f : k.files) File(drive.substr(root_.size() + 1) + "/" + f);
        Lines expected;
        for (const std::string& f : k.expected) expected.push_back(drive + "/" + f);
        EXPECT_EQ(CMoviesDataProvider::VideoCDFiles(drive), expected);
    }
}

// A disc image that the virtual-drive stand-in cannot mount starts nothing: no play call,
// no Start (the player would open with nothing).
TEST_F(MoviePlay, FailedMountStartsNothing) {
    plat::appProfile().writeString("DVD", "DAEPath", NDX_VIRTUAL_DRIVE);
    plat::appProfile().writeString("DVD", "DAEDrive", "0");
    const std::string image = File("Film/broken.iso", "not an image");
    Movie({{image, ""}});
    f_.m_bImageMounted = false;
    p_->PlayMovie();
    EXPECT_EQ(Calls(), (Lines{"9 1"}));
    EXPECT_EQ(events_, std::vector<int>{210});
    EXPECT_FALSE(f_.m_bImageMounted);
}

// Images made with xorriso, mounted through the virtual-drive stand-in: a DVD plays its
// drive, a video CD queues its MPEGAV files, a super video CD its MPEG2 files.
TEST_F(MoviePlay, DiscImagesThroughTheVirtualDrive) {
    if (const std::string why = frame_test::PrivateUdisks::Unusable(); !why.empty()) GTEST_SKIP() << why;
    frame_test::PrivateUdisks udisks;
    ASSERT_TRUE(udisks.Start(root_ + "/bus"));
    plat::appProfile().writeString("DVD", "DAEPath", NDX_VIRTUAL_DRIVE);
    plat::appProfile().writeString("DVD", "DAEDrive", "0");
    struct Case {
        const char* name;
        Lines files;
        int id;           // the play call
        Lines queued;     // below the drive, for a queue
    } cases[] = {
        {"dvd", {"VIDEO_TS/VIDEO_TS.IFO"}, 1, {}},
        {"vcd", {"MPEGAV/AVSEQ01.DAT", "MPEGAV/AVSEQ02.DAT", "CDI/CDI_TEXT.FNT"}, 8, {"MPEGAV/AVSEQ01.DAT", "MPEGAV/AVSEQ02.DAT"}},
        {"svcd", {"MPEG2/AVSEQ01.MPG", "SVCD/INFO.SVD"}, 8, {"MPEG2/AVSEQ01.MPG"}},
        {"data", {"DATA/NOTES.TXT"}, 0, {}},  // nothing to play: nothing starts
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string tree = root_ + "/tree-" + k.name;
        for (const std::string& f : k.files) File(tree.substr(root_.size() + 1) + "/" + f, "disc data");
        const std::string image = root_ + "/" + k.name + ".iso";
        plat::Process make;
        ASSERT_TRUE(make.start("xorriso", {"-as", "mkisofs", "-quiet", "-V", "NDXTEST", "-o", image, tree}));
        ASSERT_TRUE(make.wait(60000));
        ASSERT_EQ(make.exitCode(), 0);
        Movie({{image, ""}});
        f_.m_bImageMounted = false;
        p_->PlayMovie();
        const Lines calls = Calls();
        // Only the loop way may be closed after all (loop devices a container cannot use);
        // where FUSE can read the image, it must have been mounted.
        if (!f_.m_bImageMounted && !frame_test::PrivateUdisks::ThroughFuse())
            GTEST_SKIP() << "the stand-in could not mount the image here (udisks2 or fuseiso)";
        ASSERT_TRUE(f_.m_bImageMounted) << "the image was not mounted through fuseiso";
        if (k.id == 0) {
            EXPECT_EQ(calls, (Lines{"9 1"}));
            EXPECT_TRUE(f_.UnmountImage());
            continue;
        }
        ASSERT_GE(calls.size(), 3u);
        const std::string head = std::to_string(k.id) + " 1 VT_BSTR:";
        ASSERT_EQ(calls[1].rfind(head, 0), 0u) << calls[1];
        const std::string first = calls[1].substr(head.size(), calls[1].find(',') - head.size());
        if (k.id == 1) {
            EXPECT_EQ(calls.size(), 3u);
            EXPECT_TRUE(plat::fileExists(plat::resolveCaseInsensitive(first + "/VIDEO_TS/VIDEO_TS.IFO")));
        } else {
            ASSERT_EQ(calls.size(), k.queued.size() + 3);
            for (size_t i = 0; i < k.queued.size(); ++i) {
                const std::string& line = calls[1 + i];
                const std::string file = line.substr(head.size(), line.find(',') - head.size());
                EXPECT_TRUE(plat::iendsWith(file, k.queued[i])) << file;
            }
            EXPECT_EQ(calls[calls.size() - 2].rfind("8 1 VT_BSTR:,", 0), 0u);
        }
        EXPECT_EQ(calls.back(), "26 1");
        EXPECT_TRUE(f_.m_bImageMounted);
        EXPECT_TRUE(f_.UnmountImage());
    }
}

// The stand-in on its own: the drive's note, a second image in place of the first, a busy
// image that is neither unmounted nor covered by another, and the words it refuses.
TEST_F(MoviePlay, VirtualDriveStandInKeepsOneImagePerDrive) {
    if (const std::string why = frame_test::PrivateUdisks::Unusable(); !why.empty()) GTEST_SKIP() << why;
    frame_test::PrivateUdisks udisks;
    ASSERT_TRUE(udisks.Start(root_ + "/bus"));
    auto tool = [](const std::vector<std::string>& args) {
        plat::Process p;
        if (!p.start(NDX_VIRTUAL_DRIVE, args) || !p.wait(120000)) return -1;
        return p.exitCode();
    };
    auto image = [&](const std::string& name, const std::string& file) {
        const std::string tree = root_ + "/tree-" + name;
        File(tree.substr(root_.size() + 1) + "/" + file, name);
        const std::string path = root_ + "/" + name + ", copy.iso";  // a comma and a space in the name
        plat::Process make;
        EXPECT_TRUE(make.start("xorriso", {"-as", "mkisofs", "-quiet", "-V", "NDXTEST", "-o", path, tree}));
        EXPECT_TRUE(make.wait(60000));
        return path;
    };
    auto mounted = [](const std::string& point) {
        for (const auto& [p, name] : CMainFrame::MountedVolumes())
            if (p == point) return true;
        return false;
    };
    const std::string note = plat::runtimeFolder() + "/virtualdrive/7";
    struct Unmount {
        std::function<int(const std::vector<std::string>&)> tool;
        ~Unmount() { tool({"-unmount", "7"}); }  // also when a check stops the case
    } unmountAtEnd{tool};
    const std::string a = image("a", "A/ONE.TXT"), b = image("b", "B/TWO.TXT");

    ASSERT_EQ(tool({"-mount", "7,\"" + a + "\""}), 0);
    const Lines lines = plat::split(Read(note), '\n', false);
    ASSERT_EQ(lines.size(), 2u) << Read(note);
    const std::string device = lines[0], point = lines[1];
    EXPECT_EQ(Read(point + "/A/ONE.TXT"), "a");
    EXPECT_TRUE(mounted(point));

    // Another image on the same drive takes the place of the first.
    ASSERT_EQ(tool({"-mount", "7", b}), 0);
    const Lines again = plat::split(Read(note), '\n', false);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(Read(again[1] + "/B/TWO.TXT"), "b");
    EXPECT_FALSE(plat::fileExists(again[1] + "/A/ONE.TXT"));
    if (again[1] != point) {
        EXPECT_FALSE(mounted(point));
    }

    if (device == "fuseiso") {
        EXPECT_EQ(again[1], point);
        // A file held open keeps the image mounted: the note stays and no image covers it.
        const int held = ::open((point + "/B/TWO.TXT").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        EXPECT_EQ(tool({"-unmount", "7"}), 1);
        EXPECT_TRUE(plat::fileExists(note));
        EXPECT_TRUE(mounted(point));
        EXPECT_EQ(tool({"-mount", "7," + a}), 1);
        EXPECT_EQ(Read(point + "/B/TWO.TXT"), "b");
        ::close(held);
    }
    EXPECT_EQ(tool({"-unmount", "7"}), 0);
    EXPECT_FALSE(plat::fileExists(note));
    EXPECT_FALSE(mounted(again[1]));
    if (device == "fuseiso") {
        EXPECT_FALSE(plat::folderExists(point));
    }
    EXPECT_EQ(tool({"-unmount", "7"}), 0);  // nothing on the drive: nothing to do

    // Images that are not there or not images leave the drive empty; unknown words are refused.
    EXPECT_EQ(tool({"-mount", "7," + root_ + "/none.iso"}), 1);
    EXPECT_EQ(tool({"-mount", "7," + File("broken.iso", "not an image")}), 1);
    EXPECT_FALSE(plat::fileExists(note));
    for (const Lines& words : {Lines{"-mount", "x7," + a}, Lines{"-mount", "7"}, Lines{"-unmount", "1234"}, Lines{"-eject", "7"}})
        EXPECT_EQ(tool(words), 2) << words[0] << " " << words[1];
}

// --- catalogued discs ----------------------------------------------------------------------------

// A movie kept on the shelf: its folder with the information file, no files; a disc catalogue
// links it; the drive is a virtual drive of the device file whose disc is a dvdauthor-made
// VIDEO_TS folder (the suite's test DVD, and a copy whose id differs).
class ShelvedDisc : public MoviePlay {
protected:
    void SetUp() override {
        MoviePlay::SetUp();
        f_.m_pLanguage = std::make_unique<CLanguage>();
        discA_ = NDX_DVD_TEST_DISC;
        // The second disc: the same disc with another provider text in its video manager,
        // so its id differs.
        discB_ = root_ + "/discB";
        plat::makeFolders(discB_ + "/VIDEO_TS");
        for (const plat::DirEntry& e : plat::listFolder(discA_ + "/VIDEO_TS", "*", false)) {
            if (e.isFolder) continue;
            std::string bytes = Read(discA_ + "/VIDEO_TS/" + e.name);
            if (e.name == "VIDEO_TS.IFO" && bytes.size() > 0x60) bytes.replace(0x40, 8, "NDXOTHER");
            ASSERT_TRUE(plat::writeFileAtomic(discB_ + "/VIDEO_TS/" + e.name, bytes));
        }
        idA_ = plat::strprintf("%" PRIu64, CMoviesDataProvider::GetDiscId(discA_));
        idB_ = plat::strprintf("%" PRIu64, CMoviesDataProvider::GetDiscId(discB_));
        ASSERT_NE(idA_, "0");
        ASSERT_NE(idB_, "0");
        ASSERT_NE(idA_, idB_);
        // The catalogue and the movie.
        shelf_ = root_ + "/Shelf";
        info_ = File("Shelf/Film/Film.dvdinf", "<DVD><Title>Film</Title><Location>Box 3</Location></DVD>");
        File("Shelf/Other/Other.dvdinf", "<DVD><Title>Other</Title></DVD>");
        File("Shelf/catalog.xml", "<varnex><dvdkeys keys=\"1l\" info=\"Other\\Other.dvdinf\"/>"
                                  "<dvdkeys keys=\"\" info=\"Film\\Film.dvdinf\"/></varnex>");
        plat::appProfile().writeString("DVD", "Path", shelf_);
        plat::appProfile().writeString("DVD", "Drive", kDrive);
        Drive("");
        f_.StartDiscWatcher();
    }
    // The virtual drive holds the disc folder (empty: no disc).
    void Drive(const std::string& disc) {
        plat::makeFolders(plat::parentPath(plat::deviceListPath()));
        ASSERT_TRUE(plat::writeFileAtomic(plat::deviceListPath(), plat::strprintf(
            "<Devices system=\"0\"><Device category=\"cd\" name=\"Virtual DVD\" path=\"%s\" image=\"%s\"/></Devices>",
            kDrive, disc.c_str())));
    }
    void Shelved() {
        auto m = std::make_unique<CMovieData>();
        m->SetTitle("Film");
        m->SetInfoFile(info_);
        m->SetInfoText(Read(info_));
        m->SetCatFolder(shelf_);
        p_->m_arShown.clear();
        p_->m_arMovies.RemoveAll();
        p_->m_arShown.push_back(m.get());
        p_->m_arMovies.push_back(std::move(m));
        p_->m_nCurMovie = 0;
        p_->m_nListMode = CMoviesDataProvider::kMovies;
    }
    // The prompt on screen: its text and buttons (flags, first and second label).
    std::string Prompt() const {
        if (!p_->m_pPrompt || !p_->m_pPrompt->exists()) return "<none>";
        const CGenMessage& m = p_->m_pPrompt->m_wndMessage;
        return m.m_sText + " [" + std::to_string(m.m_nFlags) + " " + m.m_sButton1 + "|" + m.m_sButton2 + "]";
    }
    void Press(unsigned key) { p_->m_pPrompt->m_wndMessage.send(plat::WM_KEYDOWN, key, 0); }
    bool Ended() { return PumpUntil([&] { return !p_->DiscPromptActive(); }); }
    std::string DriveLine() const {
        return plat::strprintf("1 1 VT_BSTR:%s/,VT_UNKNOWN:object,VT_BSTR:%s,VT_I4:%d,VT_I4:%d", discA_.c_str(),
                               info_.c_str(), static_cast<int>(f_.handle()), kNotify);
    }
    std::string Catalog(const std::string& keys) const {
        return "<varnex>\r\n\t<dvdkeys keys=\"1l\" info=\"Other\\Other.dvdinf\"/>\r\n\t<dvdkeys keys=\"" + keys +
               "\" info=\"Film\\Film.dvdinf\"/>\r\n</varnex>\r\n";
    }

    // A file of the test's data with the accepted disc's id for "@ID@".
    std::string Golden(const std::string& name) const {
        std::string text = Read(std::string(NDX_MOVIEPLAY_DATA) + "/" + name);
        for (size_t at = text.find("@ID@"); at != std::string::npos; at = text.find("@ID@", at)) text.replace(at, 4, idA_);
        return text;
    }

    static constexpr const char* kDrive = "/dev/vdvd0";
    std::string discA_, discB_, idA_, idB_, shelf_, info_;
    const std::string insert_ = "Please Insert 'Film' Disk Located at Box 3";
};

// No ids yet: the disc in the drive is asked about; Accept stores its id (diskids.dat and
// the catalogue's link) and plays it; the next time it plays without a question.
TEST_F(ShelvedDisc, AcceptStoresTheIdAndItPlaysNextTime) {
    Drive(discA_);
    Shelved();
    EXPECT_TRUE(p_->OnCommand("_movie_play_", 0));
    EXPECT_EQ(Prompt(), insert_ + " [1 Accept|Cancel]");
    EXPECT_TRUE(Calls().empty());
    Press(plat::VK_RETURN);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Prompt(), "<none>");
    EXPECT_EQ(Read(shelf_ + "/Film/diskids.dat"), Golden("diskids-accepted.dat"));
    EXPECT_EQ(Read(shelf_ + "/catalog.xml"), Golden("catalog-accepted.xml"));
    EXPECT_EQ(events_, std::vector<int>{211});
    EXPECT_EQ(Calls(), (Lines{DriveLine()}));
    // The next time: no question.
    events_.clear();
    Shelved();
    p_->PlayMovie();
    EXPECT_FALSE(p_->DiscPromptActive());
    EXPECT_EQ(Prompt(), "<none>");
    EXPECT_EQ(Calls(), (Lines{DriveLine()}));
    EXPECT_EQ(Read(shelf_ + "/Film/diskids.dat"), idA_ + "l\r\n");
}

// Another disc than the accepted one: "Wrong Disk"; Cancel plays nothing and keeps the ids.
// An empty drive offers Cancel only.
TEST_F(ShelvedDisc, WrongDiskAndEmptyDrive) {
    ASSERT_TRUE(plat::writeFileAtomic(shelf_ + "/Film/diskids.dat", idA_ + "l\r\n"));
    struct Case {
        const char* name;
        std::string disc;
        std::string prompt;
        unsigned key;  // the answer
    } cases[] = {
        {"wrong disk, cancelled", discB_, "Wrong Disk, Please Insert 'Film' Disk Located at Box 3 [1 Accept|Cancel]",
         plat::VK_ESCAPE},
        {"empty drive", "", insert_ + " [8 Cancel|]", plat::VK_RETURN},
        {"the prompt loses the focus", discB_, "Wrong Disk, Please Insert 'Film' Disk Located at Box 3 [1 Accept|Cancel]", 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Drive(k.disc);
        Shelved();
        events_.clear();
        p_->PlayMovie();
        EXPECT_EQ(Prompt(), k.prompt);
        if (k.key) {
            Press(k.key);
        } else {
            p_->m_pPrompt->m_wndMessage.releaseCapture();
            f_.setForeground();
            f_.setFocus();
            ASSERT_TRUE(PumpUntil([&] { return p_->GetPromptState() != 1; }));
        }
        ASSERT_TRUE(Ended());
        EXPECT_TRUE(Calls().empty());
        EXPECT_TRUE(events_.empty());
        EXPECT_EQ(Read(shelf_ + "/Film/diskids.dat"), idA_ + "l\r\n");
        EXPECT_EQ(Read(shelf_ + "/catalog.xml"), Catalog(idA_ + "l"));
    }
}

// A disc put in while the prompt waits: the accepted one plays at once; a foreign one asks
// again; taking a disc out changes nothing on screen.
TEST_F(ShelvedDisc, DiscArrivingUnderThePrompt) {
    ASSERT_TRUE(plat::writeFileAtomic(shelf_ + "/Film/diskids.dat", idA_ + "l\r\n"));
    Shelved();
    p_->PlayMovie();
    ASSERT_EQ(Prompt(), insert_ + " [8 Cancel|]");
    // A foreign disc: asked again as the wrong one.
    Drive(discB_);
    ASSERT_TRUE(PumpUntil([&] { return Prompt().find("Wrong Disk") != std::string::npos; }));
    EXPECT_EQ(Prompt(), "Wrong Disk, Please Insert 'Film' Disk Located at Box 3 [1 Accept|Cancel]");
    // Taken out: the prompt stays as it is; the accepted disc then plays.
    Drive("");
    ASSERT_TRUE(PumpUntil([&] { return !p_->m_bDiscSeen; }));
    EXPECT_TRUE(p_->DiscPromptActive());
    EXPECT_EQ(Prompt(), "Wrong Disk, Please Insert 'Film' Disk Located at Box 3 [1 Accept|Cancel]");
    Drive(discA_);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(Prompt(), "<none>");
    EXPECT_EQ(events_, std::vector<int>{211});
    EXPECT_EQ(Calls(), (Lines{DriveLine()}));
    EXPECT_EQ(Read(shelf_ + "/Film/diskids.dat"), idA_ + "l\r\n");
}

// A disc whose id cannot be read plays without a question, and the movie's accepted ids
// stay (a failed read is no reason to forget them).
TEST_F(ShelvedDisc, UnreadableIdPlaysAndKeepsTheIds) {
    ASSERT_TRUE(plat::writeFileAtomic(shelf_ + "/Film/diskids.dat", idA_ + "l\r\n"));
    const std::string bad = root_ + "/discBad";
    File("discBad/VIDEO_TS/VIDEO_TS.IFO", "not a video manager");
    Drive(bad);
    Shelved();
    movie_test::BoxRecorder boxes;
    p_->PlayMovie();
    EXPECT_FALSE(p_->DiscPromptActive());
    EXPECT_EQ(Prompt(), "<none>");
    EXPECT_EQ(boxes.texts, Lines{"Error in RenderDvdVideoVolume"});
    EXPECT_EQ(events_, std::vector<int>{211});
    EXPECT_EQ(Calls(), (Lines{plat::strprintf("1 1 VT_BSTR:%s/,VT_UNKNOWN:object,VT_BSTR:%s,VT_I4:%d,VT_I4:%d", bad.c_str(),
                                              info_.c_str(), static_cast<int>(f_.handle()), kNotify)}));
    EXPECT_EQ(Read(shelf_ + "/Film/diskids.dat"), idA_ + "l\r\n");
}

}  // namespace
