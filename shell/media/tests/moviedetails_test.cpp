// The player's requests to the movie library: movie events with their values through the
// frame's events engine (and the gallery upload the play events start, against a loopback
// SOAP peer), and the movie's details over the video, whose picture the details panel hands
// to the recording player component.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "app/osdcomposer.h"
#include "design/records.h"
#include "frame_fixture.h"
#include "media/movieprovider.h"
#include "ndx_test.h"
#include "ndx_ui.h"
#include "ndxui/messages.h"
#include "ndxui/uimgr.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/text.h"
#include "plat/gfx/image.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "records/records.h"
#include "moviedetails_fixture.h"
#include "soappeer.h"
#include "testplayers/use.h"

namespace {

std::string Read(const std::string& path) { return plat::readFile(path).value_or(""); }

bool PumpUntil(const std::function<bool()>& done) {
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 10;
    return plat::runUntil(done, o) == plat::LoopResult::Done;
}

// The movies module of the fixture's Events.xml: every name the provider fills, and three
// file names for movies of fewer files.
const char* const kMovieParams[] = {"movieName", "movieDesc", "movieYear", "movieYear2", "movieLength",
                                    "movieRating", "movieGenre", "moviePart", "tag:Director", "playFile",
                                    "playFile1", "playFile2", "playFile3", "selFile1", "selFile2",
                                    "playLength", "playPosition", "dvdDrive"};

std::string EventsXml(const std::string& movieEvents) {
    std::string params;
    for (const std::string name : kMovieParams) {
        const bool number = name == "moviePart" || name == "playLength" || name == "playPosition";
        params += "<param name='" + name + "' type='" + (number ? "int" : "string") + "'/>";
    }
    return "<events><module name='System'/><module name='TV'/><module name='Movies'><params>" + params +
           "</params>" + movieEvents + "</module></events>";
}

// Empties the recording player's list of calls.
void ClearCalls(const plat::DispatchRef& player) {
    plat::invokeHelper<plat::Variant>(player.get(), testplayers::kDispCalls, plat::InvokeKind::Method, nullptr);
}

// The last picture the recording player was handed.
plat::Image LastPicture(const plat::DispatchRef& player) {
    plat::Variant v;
    player->invoke(testplayers::kDispLastPicture, plat::InvokeKind::PropertyGet, {}, &v);
    auto* picture = dynamic_cast<CNDXPicture*>(v.rawObject().get());
    return picture ? picture->Image() : plat::Image();
}

// One logged event: its name line and its parameters as the actions got them.
std::string Block(const std::string& event, const std::vector<std::pair<std::string, std::string>>& params) {
    std::string b = "Event: " + event + "\r\n------------------\r\n";
    for (const auto& [name, value] : params) b += name + " = " + value + "\r\n";
    return b + "------------------\r\n";
}

// --- movie events ----------------------------------------------------------------------------------

// The values a movie event passes, in the definition's order: the information fields (the
// genres as one list), the file at the item and the movie's files up to the last it has, the
// provider's file selection, the player's numbers and the DVD drive (the VIDEO_TS folder of a
// disc played from one). Without a movie only the last three go; an action's canceldefault
// answers true; the recorded-TV view keeps the engine quiet.
TEST(MovieEvents, ParameterTable) {
    movie_test::DetailsFrame f;
    f.Events(EventsXml("<event id='202' name='Played'><program command='/bin/true' canceldefault='1'/></event>"
                       "<event id='201' name='Opened'><program command='/bin/true'/></event>"));
    CMovieData movie;
    movie.SetTitle("folder name");
    movie.SetInfoText(
        "<DVD><Title>Heat</Title><Overview>Cops &amp; robbers</Overview><ProductionYear>1995</ProductionYear>"
        "<RunningTime>170</RunningTime><Rating>R</Rating><Director>Michael Mann</Director>"
        "<Genres><Genre>Crime</Genre><Genre>Drama</Genre></Genres></DVD>");
    movie.Files().resize(2);
    movie.Files()[0].m_sPath = "/movies/Heat/heat 1.mkv";
    movie.Files()[1].m_sPath = "/movies/Heat/VIDEO_TS/video_ts.ifo";
    f.p->m_arFileSel = {"/movies/Heat/heat 1.mkv"};
    const std::vector<std::pair<std::string, std::string>> info = {
        {"movieName", "Heat"},     {"movieDesc", "Cops & robbers"}, {"movieYear", "1995"}, {"movieLength", "170"},
        {"movieRating", "R"},      {"movieGenre", "Crime,Drama"}};
    auto with = [&](std::vector<std::pair<std::string, std::string>> more) {
        std::vector<std::pair<std::string, std::string>> all = info;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    struct Case {
        const char* what;
        int event;
        bool withMovie;
        int item;
        bool recordedView;
        bool result;
        std::string block;  // empty: nothing logged
    } cases[] = {
        {"a file: playFile3 past the two files stays unfilled", 202, true, 0, false, true,
         Block("Played", with({{"moviePart", "0"}, {"tag:Director", "Michael Mann"}, {"playFile", "/movies/Heat/heat 1.mkv"},
                               {"playFile1", "/movies/Heat/heat 1.mkv"}, {"playFile2", "/movies/Heat/VIDEO_TS/video_ts.ifo"},
                               {"selFile1", "/movies/Heat/heat 1.mkv"}, {"playLength", "5400"}, {"playPosition", "61"},
                               {"dvdDrive", "/dev/sr0"}}))},
        {"the VIDEO_TS folder is the drive", 202, true, 1, false, true,
         Block("Played", with({{"moviePart", "1"}, {"tag:Director", "Michael Mann"},
                               {"playFile", "/movies/Heat/VIDEO_TS/video_ts.ifo"}, {"playFile1", "/movies/Heat/heat 1.mkv"},
                               {"playFile2", "/movies/Heat/VIDEO_TS/video_ts.ifo"}, {"selFile1", "/movies/Heat/heat 1.mkv"},
                               {"playLength", "5400"}, {"playPosition", "61"}, {"dvdDrive", "/movies/Heat/VIDEO_TS"}}))},
        {"an item outside the files", 202, true, 5, false, true,
         Block("Played", with({{"moviePart", "5"}, {"tag:Director", "Michael Mann"}, {"playFile1", "/movies/Heat/heat 1.mkv"},
                               {"playFile2", "/movies/Heat/VIDEO_TS/video_ts.ifo"}, {"selFile1", "/movies/Heat/heat 1.mkv"},
                               {"playLength", "5400"}, {"playPosition", "61"}, {"dvdDrive", "/dev/sr0"}}))},
        {"no movie", 201, false, 0, false, false,
         Block("Opened", {{"playLength", "5400"}, {"playPosition", "61"}, {"dvdDrive", "/dev/sr0"}})},
        {"the recorded-TV view is current", 202, true, 0, true, false, ""},
        {"an event without actions", 205, true, 0, false, false, ""},
    };
    for (const Case& c : cases) {
        plat::removeFile(f.LogPath());
        f.frame.m_nViewId = c.recordedView ? 8 : 11;
        EXPECT_EQ(f.p->FireEvent(c.event, c.withMovie ? &movie : nullptr, c.item, 5400, 61), c.result) << c.what;
        EXPECT_EQ(Read(f.LogPath()), c.block) << c.what;
    }
}

// The player's events reach the movies provider through the frame's message: the number and
// the file in wParam, the two values in lParam, the movie made of the playing movie's
// information. Not while the recorded-TV view handles its own player.
TEST(MovieEvents, PlayerEventsBecomeMovieEvents) {
    movie_test::DetailsFrame f;
    f.Events(EventsXml("<event id='204' name='Stopped'><program command='/bin/true'/></event>"
                       "<event id='207' name='Details'><program command='/bin/true'/></event>"
                       "<event id='208' name='Skip'><program command='/bin/true'/></event>"));
    f.frame.m_sCurMovieInfo = "  <DVD><Title>Alien</Title><Genres><Genre>Horror</Genre></Genres></DVD>\n";
    struct Case {
        int event, item, length, position, view;
        std::string block;
    } cases[] = {
        {204, 2, 3600, 12, 11, "Stopped"},
        {207, 0, 0, 0, 10, "Details"},
        {208, 1, 65535, 300, 12, "Skip"},
        {204, 0, 10, 10, 8, ""},
    };
    for (const Case& c : cases) {
        plat::removeFile(f.LogPath());
        f.frame.m_nViewId = c.view;
        const auto w = static_cast<plat::WParam>(static_cast<uint32_t>(c.event) | (static_cast<uint32_t>(c.item) << 16));
        const auto l = static_cast<plat::LParam>(static_cast<uint32_t>(c.length) | (static_cast<uint32_t>(c.position) << 16));
        EXPECT_EQ(f.frame.send(ndx::ui::WM_NDX_PLAYER_EVENT, w, l), 1);
        const std::string expected =
            c.block.empty() ? std::string()
                            : Block(c.block, {{"movieName", "Alien"}, {"movieGenre", "Horror"},
                                              {"moviePart", std::to_string(c.item)},
                                              {"playLength", std::to_string(c.length)},
                                              {"playPosition", std::to_string(c.position)}, {"dvdDrive", "/dev/sr0"}});
        EXPECT_EQ(Read(f.LogPath()), expected) << c.event << " in view " << c.view;
    }
    // Without playing information the movie is an empty one.
    f.frame.m_sCurMovieInfo.clear();
    f.frame.m_nViewId = 11;
    plat::removeFile(f.LogPath());
    f.frame.send(ndx::ui::WM_NDX_PLAYER_EVENT, 207, 0);
    EXPECT_EQ(Read(f.LogPath()), Block("Details", {{"moviePart", "0"}, {"playLength", "0"}, {"playPosition", "0"},
                                                   {"dvdDrive", "/dev/sr0"}}));
}

// A played file (202) or disc image (210) sends the movie's title and cover to the gallery
// service when "SendMovieInfo" is exactly 1; other events and other values send nothing.
TEST(MovieEvents, PlayEventsStartTheGalleryUpload) {
    movie_test::DetailsFrame f;
    movie_test::SoapPeer peer;
    ASSERT_TRUE(peer.ok());
    plat::appProfile().writeString("Settings", "WebServiceBase", peer.Base());
    struct ResetBase {
        ~ResetBase() { plat::appProfile().writeString("Settings", "WebServiceBase", ""); }
    } resetBase;
    const std::string cover = plat::joinPath(f.root, "cover.jpg");
    ASSERT_TRUE(plat::Image(320, 480).save(cover, "JPG"));
    CMovieData movie;
    movie.SetInfoText("<DVD><Title>Solaris</Title></DVD>");
    movie.SetImage(cover);
    struct Case {
        int event, setting;
        bool sent;
    } cases[] = {{202, 1, true}, {210, 1, true}, {202, 2, false}, {210, 0, false}, {204, 1, false}, {211, 1, false}};
    size_t sent = 0;
    for (const Case& c : cases) {
        plat::appProfile().writeInt("Settings", "SendMovieInfo", c.setting);
        f.p->FireEvent(c.event, &movie, 0);
        ASSERT_TRUE(f.p->m_galleryThread.WaitForExit(60000)) << c.event;
        if (c.sent) ++sent;
        const std::vector<movie_test::SoapPeer::Request> got = peer.Requests();
        ASSERT_EQ(got.size(), sent) << c.event << " with " << c.setting;
        if (c.sent) {
            EXPECT_NE(got.back().body.find("<sTitle>Solaris</sTitle>"), std::string::npos) << got.back().body;
        }
    }
}

// --- the details over the video ----------------------------------------------------------------------

// The details' fonts follow the picture's own lines: up to 319 13/10, up to 479 125/100, up
// to 799 110/100, above that unscaled; only over the video (kind 1).
TEST(MovieDetails, FontScaleFollowsTheSourceLines) {
    movie_test::DetailsFrame f;
    struct Case {
        int kind, lines, num, den;
    } cases[] = {{1, 240, 13, 10},  {1, 319, 13, 10},   {1, 320, 125, 100}, {1, 479, 125, 100}, {1, 480, 110, 100},
                 {1, 799, 110, 100}, {1, 800, 1, 1},    {1, 1080, 1, 1},    {0, 480, 1, 1}};
    for (const Case& c : cases) {
        const auto record = f.Record(720, c.lines);
        EXPECT_EQ(f.p->ShowInfoOverVideo(c.kind, record.data()), 1);
        ASSERT_TRUE(f.p->m_pDetails && f.p->m_pDetails->exists()) << c.lines;
        EXPECT_EQ(f.p->m_pDetails->m_nScaleNum, c.num) << c.lines;
        EXPECT_EQ(f.p->m_pDetails->m_nScaleDen, c.den) << c.lines;
        if (c.num != c.den) {
            // The paint drew with that scale, and the sizes are the design's again after it.
            ASSERT_TRUE(PumpUntil([&] { return !f.Composer().m_bmpCompose.isNull(); })) << c.lines;
            EXPECT_EQ(f.Composer().m_nFontNum, c.num) << c.lines;
            EXPECT_EQ(f.Composer().m_nFontDen, c.den) << c.lines;
            EXPECT_EQ(f.p->m_pDetails->Panel()->m_texts.at(0).m_nSize, 20);
        }
    }
}

// Over the video the details window is a top-most layered popup keyed on black, the last
// "moviedesc" panel of the movie file view, showing the playing movie, placed at the player
// window's place unless the player draws the picture itself (its state's bit 4). Its picture
// reaches the player as "Global\KetTVPVR_Image" with the block's size, at its place in the
// video window scaled to the picture's own pixels. Closing takes it off the video.
TEST(MovieDetails, ThePictureReachesThePlayer) {
    movie_test::DetailsFrame f;
    f.frame.m_player = testplayers::Create("KetDVDPlayer.Ctrl");
    ASSERT_TRUE(f.frame.m_player);
    testplayers::Script(f.frame.m_player, 19, static_cast<int32_t>(f.video.handle()));  // CurWindow
    f.frame.m_sCurMovieInfo = "<DVD><Title>Brazil</Title><Overview>A clerk dreams.</Overview></DVD>";
    const auto record = f.Record(720, 576);
    struct Case {
        int state;
        plat::Rect window;  // on the screen
        plat::Rect inVideo; // in the video window's coordinates
    } cases[] = {
        // A tenth of 640 off each side, a sixth of 480 off the top and bottom, at (100, 60).
        {0, {164, 140, 676, 460}, {64, 80, 576, 400}},
        {4, {64, 80, 576, 400}, {-36, 20, 476, 340}},
    };
    for (const Case& c : cases) {
        testplayers::Script(f.frame.m_player, 20, c.state);  // State
        ClearCalls(f.frame.m_player);
        ASSERT_EQ(f.p->ShowInfoOverVideo(1, record.data()), 1);
        CDetails& d = *f.p->m_pDetails;
        EXPECT_EQ(d.m_nPanel, 2);  // the last of the two
        EXPECT_NE(d.exStyle() & plat::WS_EX_LAYERED, 0u);
        EXPECT_NE(d.exStyle() & plat::WS_EX_TOPMOST, 0u);
        EXPECT_EQ(d.parent(), f.video.handle());
        auto* movie = dynamic_cast<CMovieData*>(d.m_pRecord);
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->GetValue("Title"), "Brazil");
        EXPECT_EQ(d.windowRect(), c.window) << c.state;
        CTVBitmapDrawList& list = f.Composer();
        EXPECT_EQ(list.m_hTarget, f.video.handle());
        EXPECT_EQ(list.m_rcVideo, plat::Rect(0, 0, 640, 480));
        const plat::Rect u = c.inVideo;
        const int x = 720 * u.left / 640, y = 576 * u.top / 480;
        const int w = 720 * u.width() / 640, h = 576 * u.height() / 480;
        // The window paints when it is shown on the screen.
        ASSERT_TRUE(PumpUntil([&] { return !list.m_bmpCompose.isNull(); }));
        EXPECT_EQ(list.m_bmpCompose.size(), plat::Size(512, 320));
        const std::string sent = "22 1 VT_DISPATCH:object,VT_BSTR:Global\\KetTVPVR_Image,VT_I4:" +
                                 std::to_string(20 + 512 * 4 * 320) + ",VT_I4:" + std::to_string(x) + ",VT_I4:" +
                                 std::to_string(y) + ",VT_I4:" + std::to_string(w) + ",VT_I4:" + std::to_string(h) +
                                 ",VT_I4:100\n";
        const std::string calls = testplayers::TypedCalls(f.frame.m_player);
        EXPECT_NE(calls.find(sent), std::string::npos) << calls;
        EXPECT_EQ(list.m_sLastName, "Global\\KetTVPVR_Image");
        // The pixels the player got are the composed picture's, the panel's fill among them.
        const plat::Image got = LastPicture(f.frame.m_player);
        ASSERT_EQ(got.size(), list.m_bmpCompose.size());
        EXPECT_EQ(got.toBits(32), list.m_bmpCompose.toBits(32));
        EXPECT_EQ(got.colorAt(2, 2), plat::rgb(30, 40, 90));
    }
    // The frame's close request takes the picture off the video under the same name.
    ClearCalls(f.frame.m_player);
    EXPECT_EQ(f.frame.send(ndx::ui::WM_NDX_PLAYER_INFO, 0, 0), 0);
    EXPECT_EQ(f.p->m_pDetails, nullptr);
    EXPECT_EQ(testplayers::TypedCalls(f.frame.m_player),
              "10 1 VT_BSTR:Global\\KetTVPVR_Image,VT_I4:0,VT_I4:0,VT_I4:0,VT_I4:0,VT_I4:0,VT_I4:0\n");
}

// The panel's hand-off: the rows at the bitmap's depth, each padded to 4 bytes, in a picture
// of their own, with the block size (3 x 2 at 24 bits: 2 rows of 12 bytes and the 20-byte
// header, 44); nothing without a player.
TEST(MovieDetails, PanelHandsItsBitmapToThePlayer) {
    movie_test::DetailsFrame f;
    _CBasicPanelStyle panel;
    panel.RenderToPlayer(plat::Image(3, 2), 1, 2, 3, 4, 100, 24);  // no player: nothing, no fault
    f.frame.m_player = testplayers::Create("KetDVDPlayer.Ctrl");
    ASSERT_TRUE(f.frame.m_player);
    struct Case {
        int width, bits, size;
    } cases[] = {{3, 24, 44}, {5, 24, 20 + 2 * 16}, {5, 32, 20 + 2 * 20}};
    for (const Case& c : cases) {
        plat::Image bitmap(c.width, 2);
        auto colour = [](int x, int y) { return plat::rgb(40 * x + 10, 100 * y + 20, 255 - 30 * x); };
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < c.width; ++x) bitmap.setArgb(x, y, plat::toArgb(colour(x, y)));
        ClearCalls(f.frame.m_player);
        panel.RenderToPlayer(bitmap, 5, 6, 30, 20, 100, c.bits);
        EXPECT_EQ(testplayers::TypedCalls(f.frame.m_player),
                  "22 1 VT_DISPATCH:object,VT_BSTR:Global\\KetTVPVR_Image,VT_I4:" + std::to_string(c.size) +
                      ",VT_I4:5,VT_I4:6,VT_I4:30,VT_I4:20,VT_I4:100\n")
            << c.width << "x2 at " << c.bits;
        const plat::Image got = LastPicture(f.frame.m_player);
        ASSERT_EQ(got.size(), plat::Size(c.width, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < c.width; ++x) EXPECT_EQ(got.colorAt(x, y), colour(x, y)) << c.bits << " " << x << "," << y;
    }
}

// Other kinds make an ordinary top-most window over the video window's own place, unscaled,
// drawn by itself (nothing goes to the player); the movie without playing information is an
// empty one.
TEST(MovieDetails, OtherKindsAreOrdinaryWindows) {
    movie_test::DetailsFrame f;
    f.frame.m_player = testplayers::Create("KetDVDPlayer.Ctrl");
    ASSERT_TRUE(f.frame.m_player);
    ClearCalls(f.frame.m_player);
    const auto record = f.Record(720, 480);
    ASSERT_EQ(f.p->ShowInfoOverVideo(0, record.data()), 1);
    CDetails& d = *f.p->m_pDetails;
    EXPECT_EQ(d.exStyle() & plat::WS_EX_LAYERED, 0u);
    EXPECT_NE(d.exStyle() & plat::WS_EX_TOPMOST, 0u);
    EXPECT_EQ(d.m_pComposer, nullptr);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.windowRect(), plat::Rect(100 + 64, 60 + 80, 740 - 64, 540 - 80));
    auto* movie = dynamic_cast<CMovieData*>(d.m_pRecord);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->InfoText(), "<Info></Info>");
    const plat::Image shown = d.renderToImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.colorAt(2, 2), plat::rgb(30, 40, 90));
    EXPECT_EQ(testplayers::TypedCalls(f.frame.m_player).find("22 1"), std::string::npos);
    // A new request replaces the window.
    const CDetails* first = f.p->m_pDetails.get();
    ASSERT_EQ(f.p->ShowInfoOverVideo(0, record.data()), 1);
    EXPECT_NE(f.p->m_pDetails.get(), first);
}

// While a recording from the recorded-TV view plays, the details are the TV view's programme
// details of the playing item, which also becomes the frame's selection.
TEST(MovieDetails, ATVItemShowsItsProgramme) {
    movie_test::DetailsFrame f;
    f.frame.m_nViewId = 8;
    f.frame.m_nCurMovieView = 8;
    f.frame.m_playedRec.m_Channel.m_nNumber = 7;
    f.frame.m_playedRec.m_Channel.m_sDesc = "Seven";
    f.frame.m_playedRec.m_Prog.m_sProgName = "Evening News";
    const auto record = f.Record(720, 576);
    ASSERT_EQ(f.p->ShowInfoOverVideo(1, record.data()), 1);
    ASSERT_TRUE(f.p->m_pDetails);
    CDetails& d = *f.p->m_pDetails;
    EXPECT_EQ(d.m_pView, f.frame.FindView("_tvview_"));
    EXPECT_EQ(d.Panel()->m_sId, "programexdtlsfull");
    auto* item = dynamic_cast<CChanProgDataEx*>(d.m_pRecord);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->m_pDoc);
    EXPECT_EQ(item->m_Prog.m_sProgName, "Evening News");
    EXPECT_EQ(d.m_pRecord->FormatText("[%program/title%]", 0), "Evening News");
    auto* selected = dynamic_cast<CChanProgDataEx*>(f.frame.m_pSelRecord.get());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->m_Channel.m_nNumber, 7);
    EXPECT_NE(static_cast<_CDataRec*>(f.frame.m_pSelRecord.get()), d.m_pRecord);  // each its own
    // A selection the frame replaces leaves the window's record alone.
    f.frame.m_pSelRecord.reset();
    EXPECT_EQ(d.m_pRecord->FormatText("[%program/title%]", 0), "Evening News");
}

// The frame's handler makes the movies provider when there is none and hands it the request;
// the request's record lies in the sender's memory, so another process's request is refused.
TEST(MovieDetails, TheFrameTakesRequestsFromItsOwnProcessOnly) {
    movie_test::DetailsFrame f;
    f.frame.m_pMoviesProvider.reset();
    const auto record = f.Record(720, 576);
    // Another process: refused, nothing made.
    plat::Process child;
    plat::ProcessOptions options;
    options.captureStdout = true;
    ASSERT_TRUE(child.start(NDX_TEST_SENDMSG,
                            {std::to_string(f.frame.handle()), std::to_string(ndx::ui::WM_NDX_PLAYER_INFO), "1",
                             std::to_string(reinterpret_cast<plat::LParam>(record.data()))},
                            options));
    ASSERT_TRUE(PumpUntil([&] { return !child.running(); }));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(child.readStdout(1000), "0\n");
    EXPECT_EQ(f.frame.m_pMoviesProvider, nullptr);
    // This process: the provider is made and shows the details.
    f.frame.send(ndx::ui::WM_NDX_PLAYER_INFO, 1, reinterpret_cast<plat::LParam>(record.data()));
    auto* movies = dynamic_cast<CMoviesDataProvider*>(f.frame.m_pMoviesProvider.get());
    ASSERT_NE(movies, nullptr);
    f.p = movies;
    ASSERT_TRUE(movies->m_pDetails && movies->m_pDetails->exists());
    EXPECT_TRUE(movies->m_pDetails->isVisible());
    // In a module view the module's provider answers instead.
    movies->CloseInfoOverVideo();
    f.frame.m_nViewId = 27;
    f.frame.send(ndx::ui::WM_NDX_PLAYER_INFO, 1, reinterpret_cast<plat::LParam>(record.data()));
    EXPECT_EQ(movies->m_pDetails, nullptr);
}

}  // namespace
