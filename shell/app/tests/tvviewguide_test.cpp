// The guide over the live TV picture, with the real recording service: where the grid and the
// information window go over views of several sizes and modes (and when no guide shows), their
// font scales and panels; the pair drawn into the video through the composer; and a programme
// booked from the grid over TV that the service records on a virtual DVB-T tuner.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "app/osdcomposer.h"
#include "ndx_clockdriver.h"
#include "ndx_probe.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/base/time.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "records/guidetime.h"
#include "records/schedules.h"
#include "recorder_stage.h"
#include "shelltv/epgview.h"
#include "shelltv/guiderecs.h"
#include "tv/TvPaths.h"
#include "tvview_fixture.h"

// Named, so that its helpers do not meet those of the other files built with it.
namespace tvguide_test {

using tvsetup::PumpUntil;

bool NearRgb(uint32_t argb, uint32_t rgb, int tolerance = 24) { return tvsetup::Near(argb & 0xFFFFFFu, rgb, tolerance); }

// Pixels of a picture near a colour within a rectangle of it.
int CountNear(const plat::Image& pic, const plat::Rect& r, uint32_t rgb) {
    int n = 0;
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, pic.height()); y += 2)
        for (int x = std::max(r.left, 0); x < std::min(r.right, pic.width()); x += 2)
            if (NearRgb(pic.argbAt(x, y), rgb)) ++n;
    return n;
}

plat::Rect InClient(plat::Window& view, const plat::Rect& screen) {
    const plat::Point tl = view.screenToClient(screen.topLeft());
    return {tl.x, tl.y, tl.x + screen.width(), tl.y + screen.height()};
}

// The design's colours (tvguide.xml): the grid's panel, the TV information panel.
constexpr uint32_t kGridColour = 0xC828A0, kInfoTVColour = 0x28C8C8;

// The guide's fixture: the virtual analogue card, the guide design, guide data for the
// line-up's channels 2, 5 and 7.
class GuideOverTV : public PinnedGuideTV {
protected:
    std::string DesignFile() const override { return "tvguide.xml"; }
    void Guide() override {
        const GuideTime kNow = PinnedNow();
        f_.m_arGuideChannels.clear();
        for (int n : {2, 5, 7}) {
            auto c = std::make_unique<CChannelTrans>();
            c->m_Channel.m_nNumber = n;
            c->m_Channel.m_sId = "C" + std::to_string(n);
            for (int k = -1; k < 4; ++k) {
                auto p = std::make_unique<CProgData>();
                p->m_sProgName = "Show " + std::to_string(n) + "." + std::to_string(k);
                p->m_start = kNow + k * 1800;
                p->m_end = p->m_start + 1800;
                c->m_arProgs.push_back(std::move(p));
            }
            f_.m_arGuideChannels.push_back(std::move(c));
        }
    }
};

// Where the pair goes and at what scale, by the view's size and mode; a view in the frame's TV
// area, or a guide without channels, shows none; a second request while the grid is open
// changes nothing; the information panel is "progdetailstv", else "progdetails", else the
// first; both are plain top-most popups without the composer, listed over the video, and go
// with the other popups.
TEST_F(GuideOverTV, PlacesScalesAndPanels) {
    ASSERT_NO_FATAL_FAILURE(Configure(5, "C5"));
    CTVView& tv = f_.TVView();
    _CViewPanel* guide = f_.FindView("_guide_");
    ASSERT_NE(guide, nullptr);
    ASSERT_EQ(guide->m_details.size(), 3u);
    struct Row {
        const char* what;
        plat::Rect window;
        bool fullScreen, fills, tvWindow;
        const char* names[2];  // the ids of the second and third information panels
        bool shown;
        plat::Rect grid, info;
        int gridNum, gridDen, infoNum, infoDen;
        size_t panel;
    };
    const Row rows[] = {
        {"in the TV area", {0, 0, 640, 480}, false, false, false, {"progdetails", "progdetailstv"}, false, {}, {}, 0, 0, 0, 0, 0},
        {"full screen 1920 x 1080", {0, 0, 1920, 1080}, true, false, false, {"progdetails", "progdetailstv"}, true,
         {160, 135, 1760, 682}, {160, 686, 1760, 959}, 1, 1, 1, 1, 2},
        {"filling the frame, 800 high", {0, 0, 1000, 800}, false, true, false, {"progdetails", "other"}, true,
         {83, 100, 917, 505}, {83, 509, 917, 711}, 1, 1, 1, 1, 1},
        {"TV-window mode, 480 high", {100, 50, 740, 530}, false, false, true, {"progdetails", "progdetailstv"}, true,
         {153, 110, 687, 353}, {153, 357, 687, 478}, 480, 700, 640, 700, 2},
        {"full screen, 480 high", {0, 0, 640, 480}, true, false, false, {"other", "another"}, true,
         {53, 60, 587, 303}, {53, 307, 587, 428}, 1, 1, 1, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        guide->m_details[1].m_sId = r.names[0];
        guide->m_details[2].m_sId = r.names[1];
        ASSERT_TRUE(tv.CreateWnd(f_.handle(), r.window));
        plat::Window* view = tv.GetWindow();
        view->move(r.window, false);
        view->show(plat::SW_SHOWNA);
        tv.m_bFullScreen = r.fullScreen;
        tv.m_bFullFrame = r.fills;
        f_.m_bTVWindowMode = r.tvWindow;
        tv.ShowGuide();
        CEPGView* grid = tv.GuideGrid();
        CDetails* info = tv.GuideInfo();
        if (!r.shown) {
            EXPECT_TRUE(!grid || !grid->exists());
            EXPECT_TRUE(!info || !info->exists());
        } else {
            ASSERT_TRUE(grid && grid->exists());
            ASSERT_TRUE(info && info->exists());
            EXPECT_EQ(grid->windowRect(), r.grid);
            EXPECT_EQ(info->windowRect(), r.info);
            EXPECT_EQ(grid->m_nScaleNum, r.gridNum);
            EXPECT_EQ(grid->m_nScaleDen, r.gridDen);
            EXPECT_EQ(info->m_nScaleNum, r.infoNum);
            EXPECT_EQ(info->m_nScaleDen, r.infoDen);
            EXPECT_EQ(info->m_nPanel, static_cast<int>(r.panel));
            EXPECT_EQ(info->m_pView, guide);
            EXPECT_EQ(info->m_pRecord, nullptr);
            // Plain windows over the picture: no composer, the grid top-most with the focus.
            EXPECT_EQ(grid->m_pOsdList, nullptr);
            EXPECT_EQ(info->m_pComposer, nullptr);
            EXPECT_TRUE(grid->exStyle() & plat::WS_EX_TOPMOST);
            EXPECT_EQ(plat::getFocus(), grid->handle());
            EXPECT_TRUE(tv.IsOsdWindow(grid->handle()));
            EXPECT_TRUE(tv.IsOsdWindow(info->handle()));
            EXPECT_EQ(f_.m_pTVDetails, info);
            // The grid starts now; its selection is in the information window from the start.
            EXPECT_EQ(grid->m_tStart, PinnedNow());
            EXPECT_TRUE(PumpUntil([&] { return info->m_pRecord != nullptr; }));
            auto* first = dynamic_cast<CChanProgRec*>(info->m_pRecord);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first->m_Prog.m_sProgName, "Show 2.0");
            // The programme selected in the grid is the one the information window shows.
            grid->send(plat::WM_KEYDOWN, plat::VK_DOWN, 0);
            (void)grid->renderToImage();
            ASSERT_TRUE(f_.m_pSelectedRecord);
            auto* shown = dynamic_cast<CChanProgRec*>(info->m_pRecord);
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->m_Prog.m_sProgName, f_.m_pSelectedRecord->m_Prog.m_sProgName);
            EXPECT_EQ(shown->m_Prog.m_sProgName, "Show 5.0");
            // A second request: the same grid, where it was, with its selection.
            const int row = grid->m_nCurRow;
            const plat::WindowHandle h = grid->handle();
            tv.ShowGuide();
            EXPECT_EQ(tv.GuideGrid(), grid);
            EXPECT_EQ(grid->handle(), h);
            EXPECT_EQ(grid->windowRect(), r.grid);
            EXPECT_EQ(grid->m_nCurRow, row);
            // Closed with the popups.
            tv.ClosePopups(true);
            EXPECT_FALSE(grid->exists());
            EXPECT_FALSE(info->exists());
            EXPECT_EQ(f_.m_pTVDetails, nullptr);
            EXPECT_TRUE(tv.m_arOsdWnds.empty());
        }
        tv.DestroyWnd();
        f_.m_bTVWindowMode = false;
    }
    // Without guide channels nothing shows.
    ASSERT_TRUE(tv.CreateWnd(f_.handle(), {0, 0, 640, 480}));
    tv.m_bFullScreen = true;
    CChannelTransArray none;
    std::swap(none, f_.m_arGuideChannels);
    tv.ShowGuide();
    EXPECT_TRUE(!tv.GuideGrid() || !tv.GuideGrid()->exists());
    std::swap(none, f_.m_arGuideChannels);
    tv.DestroyWnd();
}

// Renderless video with OSD transparency: the grid and the information window draw into the
// video through the view's composer at the video's own size, and the picture the view shows
// carries the grid and the information panel at their places; Escape on the grid takes both
// off.
TEST_F(GuideOverTV, DrawnIntoTheVideoThroughTheComposer) {
    ASSERT_NO_FATAL_FAILURE(Configure(5, "C5", "<VMRRenderlessMode>1</VMRRenderlessMode><InfoTrans>1</InfoTrans>"));
    CTVView& tv = f_.TVView();
    f_.InitTVView();
    f_.StartLiveTV(true);
    ASSERT_TRUE(tv.m_pTVCtrl);
    EXPECT_EQ(tv.m_nOsdTrans, 1);
    ASSERT_TRUE(Painted(tv));
    tv.SetFullScreen(true);
    plat::Window* view = tv.GetWindow();
    ASSERT_NE(view, nullptr);
    const plat::Size native = tv.NativeVideoSize();
    ASSERT_GT(native.cx, 0);
    CTVBitmapDrawList& list = *tv.m_pDrawList;
    list.m_nNativeWidth = list.m_nNativeHeight = 0;
    tv.ShowGuide();
    CEPGView* grid = tv.GuideGrid();
    CDetails* info = tv.GuideInfo();
    ASSERT_TRUE(grid && grid->exists());
    ASSERT_TRUE(info && info->exists());
    EXPECT_EQ(grid->m_pOsdList, &list);
    EXPECT_NE(info->m_pComposer, nullptr);
    EXPECT_EQ((plat::Size{list.m_nNativeWidth, list.m_nNativeHeight}), native);
    // Both painted into the composer's picture, sent to the control under the guide's name.
    ASSERT_TRUE(PumpUntil([&] { return list.m_arList.size() == 2; }));
    EXPECT_EQ(list.m_sLastName, "Global\\KetTVPVR_ImageEPG");
    EXPECT_EQ(list.m_nLastOpacity, 99);
    const plat::Rect g = InClient(*view, grid->windowRect()), i = InClient(*view, info->windowRect());
    auto inComposed = [&](const plat::Rect& r) {
        return plat::Rect(r.left - list.m_rcComposed.left, r.top - list.m_rcComposed.top, r.right - list.m_rcComposed.left,
                          r.bottom - list.m_rcComposed.top);
    };
    ASSERT_FALSE(list.m_bmpCompose.isNull());
    EXPECT_GT(CountNear(list.m_bmpCompose, inComposed(g), kGridColour), 0);
    const int infoArea = (i.width() / 2) * (i.height() / 2);
    EXPECT_GT(CountNear(list.m_bmpCompose, inComposed(i), kInfoTVColour), infoArea / 2);
    EXPECT_EQ(CountNear(list.m_bmpCompose, inComposed(g), kInfoTVColour), 0);
    // The picture on the screen: the information panel's colour in the middle of its place.
    tvsetup::VideoWatch watch(view);
    const plat::Point mid{(i.left + i.right) / 2, (i.top + i.bottom) / 2};
    EXPECT_TRUE(watch.WaitUntil([&](const plat::Image& shot, const plat::Rect&) {
        return mid.x < shot.width() && mid.y < shot.height() && NearRgb(shot.argbAt(mid.x, mid.y), kInfoTVColour, 40);
    }, 30000)) << std::hex << watch.Last();
    // Escape on the grid: both windows go, nothing is left over the video.
    grid->send(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    EXPECT_FALSE(grid->exists());
    EXPECT_FALSE(info->exists());
    EXPECT_TRUE(list.m_arList.empty());
    EXPECT_EQ(f_.m_pTVDetails, nullptr);
    f_.StopLiveTV();
}

// --- a booking from the grid over TV, recorded ----------------------------------------------

const std::string kTunerTables = NDX_TVCTRL_TEST_DATA;

// The virtual DVB-T tuner ("News One" the first service of its multiplex) with live TV full
// screen on it, and a suite clock shared with the service that starts 40 s before a whole
// minute; the test moves it on (it stops 15 s before the minute however long the start takes,
// so an earlier start would only add clock time the service and tuner play through).
class GuideBooking : public LiveTVView {
protected:
    static void SetUpTestSuite() {
        StartSuite({tvsetup::DigitalTuner("Test DVB-T", "DVB-T", kTunerTables + "/dvb-t-two-multiplexes.conf")});
    }
    std::string DesignFile() const override { return "tvguide.xml"; }
    void SetUp() override {
        start_ = (plat::now() / 60 + 3) * 60;
        ASSERT_TRUE(plat::startTestClock(plat::joinPath(plat::dataFolder(), "guide.clock"), (start_ - 40) * 1000));
        LiveTVView::SetUp();
    }
    GuideTime start_ = 0;
};

// A programme to come chosen in the grid over full-screen TV and booked with Enter: the
// booking is in the schedule file, the service has it pending, event 106 ran (logged), and once
// the clock has passed its end the service's recording is an MPEG transport stream with
// pictures.
TEST_F(GuideBooking, BookedFromTheGridAndRecorded) {
    const std::string recorded = plat::joinPath(plat::dataFolder(), "Recorded");
    ASSERT_TRUE(plat::makeFolders(recorded));
    ASSERT_TRUE(tvsetup::WriteTunerSettings(SettingsFile(), 1, "D1",
                                            "<UseVMR>0</UseVMR><RecordedPath>" + recorded +
                                                "</RecordedPath><RecLeadIn>0</RecLeadIn><RecLeadOut>0</RecLeadOut>"));
    ASSERT_TRUE(plat::writeFileAtomic(
        TunedChannelsPath(device_, 0),
        "<Channels><Channel number=\"1\" name=\"News One\" id=\"D1\" freq=\"474000\" band=\"8\" netid=\"9018\" "
        "transid=\"4100\" serviceid=\"4164\"/></Channels>"));
    CLineupArray lineups(1);
    lineups[0].m_sName = "Test";
    auto one = std::make_unique<CChannelTrans>();
    one->m_Channel.m_nNumber = 1;
    one->m_Channel.m_nEntry = 1;
    one->m_Channel.m_sId = "D1";
    one->m_Channel.m_sDigitalId = "D1";
    one->m_Channel.m_nDigitalNumber = 4100;
    one->m_Channel.m_nSubChannel = 4164;
    one->m_Channel.m_nVideoCap = 0;
    lineups[0].m_pChannels->push_back(std::move(one));
    ASSERT_TRUE(SaveLineups(device_, lineups));
    f_.m_sCurLineup = "Test";
    // Event 106 with an action: its run is logged.
    const std::string log = plat::joinPath(f_.m_sDataFolder, "Logs/Events.log");
    plat::makeFolders(plat::parentPath(log));
    plat::removeFile(log);
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(f_.m_sDataFolder, "Events.xml"),
                                      "<events><module name='System'/><module name='TV'>"
                                      "<event id='106' name='Booked'><girder params=''/></event></module></events>"));
    ASSERT_TRUE(f_.m_events.Load(f_.m_sDataFolder));
    CScheduleFiles files(plat::joinPath(f_.m_sDataFolder, "Guide"));
    plat::makeFolders(plat::joinPath(f_.m_sDataFolder, "Guide"));
    std::vector<CRecItem> empty;
    ASSERT_TRUE(files.SaveSchedules(empty).ok());

    // The clock runs at its own pace while live TV starts, and stops 15 s before the booking
    // would start.
    const GuideTime S = start_;
    ndx::test::ClockDriver drive(1, 200);
    drive.runTo((S - 15) * 1000);
    CTVView& tv = f_.TVView();
    f_.InitTVView();
    f_.StartLiveTV(false);
    ASSERT_TRUE(tv.m_pTVCtrl);
    tv.SetFullScreen(true);
    // The guide: what airs now, a minute's clip at the whole minute, what follows.
    f_.m_arGuideChannels.clear();
    auto guide = std::make_unique<CChannelTrans>();
    guide->m_Channel.m_nNumber = 1;
    guide->m_Channel.m_sId = "D1";
    for (const auto& [title, a, b] : {std::tuple<const char*, GuideTime, GuideTime>{"Before", S - 600, S},
                                      {"Clip", S, S + 60},
                                      {"After", S + 60, S + 1800}}) {
        auto p = std::make_unique<CProgData>();
        p->m_sProgName = title;
        p->m_start = a;
        p->m_end = b;
        guide->m_arProgs.push_back(std::move(p));
    }
    f_.m_arGuideChannels.push_back(std::move(guide));
    f_.m_arTunerOrder.fill(-1);
    f_.m_arTunerOrder[0] = 0;
    f_.m_bAutoSelectInGuide = true;

    tv.ShowGuide();
    CEPGView* grid = tv.GuideGrid();
    ASSERT_TRUE(grid && grid->exists());
    (void)grid->renderToImage();
    grid->send(plat::WM_KEYDOWN, plat::VK_RIGHT, 0);
    (void)grid->renderToImage();
    ASSERT_TRUE(f_.m_pSelectedRecord);
    EXPECT_EQ(f_.m_pSelectedRecord->m_Prog.m_sProgName, "Clip");
    grid->send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    // The booking: in the file and pending in the service; the grid over TV closes.
    std::vector<CRecItem> list;
    files.LoadSchedules(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_sChannelID, "D1");
    EXPECT_EQ(list[0].m_start, S);
    EXPECT_EQ(list[0].m_end, S + 60);
    EXPECT_EQ(ndx::test::RecState(0, list[0].m_sID), 1);
    EXPECT_TRUE(PumpUntil([&] { return !grid->exists(); }));
    EXPECT_NE(plat::readFile(log).value_or("").find("Event: Booked"), std::string::npos);

    // The clock runs on past the end; the recording is closed as a transport stream.
    EXPECT_LT(plat::clockMilliseconds(), S * 1000);
    ASSERT_TRUE(ndx::test::RunPastRecording(drive, recorded, S, S + 60));
    EXPECT_TRUE(ndx::test::RecordedAsStream(recorded, 120000));
    f_.StopLiveTV();
}

}  // namespace tvguide_test
