// The live TV view's commands with the real recording service in its own process and a
// virtual DVB-T tuner: typed channel digits on the suite's timers, Enter stepping the view,
// the TV menu, the record menu's bookings reaching the service and ending as transport
// streams, the simple recording and its stop, the timeshift controls and their events.
#include <filesystem>

#include "app/tvdetails.h"
#include "manual_timers.h"
#include "menu_looker.h"
#include "ndx_probe.h"
#include "plat/base/file.h"
#include "records/guidetime.h"
#include "records/schedules.h"
#include "recorder_stage.h"
#include "skin/chanlist.h"
#include "skin/popups.h"
#include "skin/transbar.h"
#include "tv/TvPaths.h"
#include "testplayers/use.h"
#include "tvview_fixture.h"
#include "plat/base/text.h"

namespace {

const std::string kTables = NDX_TVCTRL_TEST_DATA;

// GetState's answers of the recording service.
constexpr int16_t kRecPending = 1, kRecRecording = 2;

// Runs the loop until done holds; generous for a loaded machine.
template <class F>
bool WaitFor(F&& done, int timeoutMs = 30000) {
    plat::LoopOptions o;
    o.timeoutMs = timeoutMs;
    o.pollMs = 20;
    return plat::runUntil(std::forward<F>(done), o) == plat::LoopResult::Done;
}

// The timeshift buffer's earliest, latest, current and stop positions (100-ns units).
void Positions(CTVView& tv, int64_t& earliest, int64_t& latest, int64_t& current, int64_t& stop) {
    plat::Variant e(int64_t(0)), l(int64_t(0)), c(int64_t(0)), s(int64_t(0));
    plat::Variant a[] = {plat::Variant::ref(e), plat::Variant::ref(l), plat::Variant::ref(c), plat::Variant::ref(s)};
    plat::Variant r;
    tv.m_pTVCtrl->invoke(ztvctrl_id::kGetTimeshiftPosition, plat::InvokeKind::Method, a, &r);
    earliest = e.toInt64();
    latest = l.toInt64();
    current = c.toInt64();
    stop = s.toInt64();
}

// The virtual DVB-T tuner on 474 MHz: "News One" (D1, colour bars) and "Films Two" (D2, the
// ball), listed in the line-up "Test" as entries 11 and 12. The tuner records into a folder
// of the test's own.
class TVCommands : public LiveTVView {
protected:
    static void SetUpTestSuite() {
        StartSuite({tvsetup::DigitalTuner("Test DVB-T", "DVB-T", kTables + "/dvb-t-two-multiplexes.conf")});
    }
    void SetUp() override {
        LiveTVView::SetUp();
        if (HasFatalFailure()) return;
        recorded_ = plat::joinPath(testing::TempDir(), "tvcommands_recorded");
        plat::removeTree(recorded_);
        plat::makeFolders(recorded_);
        guide_ = plat::joinPath(f_.m_sDataFolder, "Guide");
        plat::makeFolders(guide_);
        std::vector<CRecItem> none;
        ASSERT_TRUE(CScheduleFiles(guide_).SaveSchedules(none).ok());
    }
    void TearDown() override {
        if (f_.m_pTVView && f_.m_pTVView->m_pTVCtrl) {
            // Nothing records into the next case.
            int16_t r = 0;
            plat::invokeHelper(f_.m_recorder.get(), 10, plat::InvokeKind::Method, &r, int32_t(0));
        }
        LiveTVView::TearDown();
        plat::removeFile(TunedChannelsPath(device_, 0));
    }
    // The tuner's settings (extra elements added), its scanned services and the line-up.
    void ConfigureTuner(const std::string& extra = "") {
        ASSERT_TRUE(tvsetup::WriteTunerSettings(SettingsFile(), 11, "D1",
                                                "<UseVMR>0</UseVMR><RecordedPath>" + recorded_ + "</RecordedPath>" + extra));
        ASSERT_TRUE(plat::writeFileAtomic(
            TunedChannelsPath(device_, 0),
            "<Channels><Channel number=\"1\" name=\"News One\" id=\"D1\" freq=\"474000\" band=\"8\" netid=\"9018\" "
            "transid=\"4100\" serviceid=\"4164\"/><Channel number=\"2\" name=\"Films Two\" id=\"D2\" freq=\"474000\" "
            "band=\"8\" netid=\"9018\" transid=\"4100\" serviceid=\"4165\"/></Channels>"));
        CLineupArray lineups(1);
        lineups[0].m_sName = "Test";
        struct E {
            int number, entry;
            const char* id;
            int sub;
        };
        for (const E& e : {E{1, 11, "D1", 4164}, E{2, 12, "D2", 4165}}) {
            auto c = std::make_unique<CChannelTrans>();
            CChannelData& ch = c->m_Channel;
            ch.m_nNumber = e.number;
            ch.m_nEntry = e.entry;
            ch.m_sId = e.id;
            ch.m_sDesc = e.number == 1 ? "News One" : "Films Two";
            ch.m_sDigitalId = e.id;
            ch.m_nDigitalNumber = 4100;
            ch.m_nSubChannel = e.sub;
            ch.m_nVideoCap = 0;
            lineups[0].m_pChannels->push_back(std::move(c));
        }
        ASSERT_TRUE(SaveLineups(device_, lineups));
        f_.m_sCurLineup = "Test";
    }
    // Live TV open on the tuner, the view at rc.
    CTVView& Open(const std::string& extra = "", const plat::Rect& rc = plat::Rect(0, 0, 640, 480)) {
        ConfigureTuner(extra);
        f_.InitTVView();
        f_.StartLiveTV(false);
        CTVView& tv = f_.TVView();
        if (plat::Window* w = plat::Window::fromHandle(tv.m_hWnd)) {
            w->move(rc, true);
            w->show(plat::SW_SHOW);
            w->setFocus();
        }
        return tv;
    }
    // A guide programme airing now on the channel id: from minutesBefore ago for length
    // minutes.
    CProgData* AiringNow(const std::string& id, int minutesBefore, int length, const std::string& title) {
        // Schedules.xml keeps whole minutes.
        const GuideTime now = GuideNow() / 60 * 60;
        auto g = std::make_unique<CChannelTrans>();
        g->m_Channel.m_sId = id;
        auto p = std::make_unique<CProgData>();
        p->m_sProgName = title;
        p->m_start = now - minutesBefore * 60;
        p->m_end = p->m_start + length * 60;
        CProgData* raw = p.get();
        g->m_arProgs.push_back(std::move(p));
        f_.m_arGuideChannels.push_back(std::move(g));
        return raw;
    }
    ::testing::AssertionResult ShowsPattern(CTVView& tv, tvsetup::Pattern p) {
        tvsetup::VideoWatch watch(plat::Window::fromHandle(tv.m_hWnd));
        if (watch.WaitUntil([&](const plat::Image& shot, const plat::Rect& r) { return tvsetup::ShowsPattern(shot, r, p); },
                            30000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << (p == tvsetup::Pattern::Bars ? "bars" : "ball") << " not shown";
    }
    std::vector<CRecItem> FileSchedules() {
        std::vector<CRecItem> list;
        CScheduleFiles(guide_).LoadSchedules(list);
        return list;
    }
    // The view's key as the frame hands it on.
    void Key(CTVView& tv, uint32_t key) { plat::sendMessage(tv.m_hWnd, plat::WM_KEYDOWN, key, 0); }
    void AppCommand(CTVView& tv, int code) {
        plat::sendMessage(tv.m_hWnd, plat::WM_APPCOMMAND, 0, static_cast<plat::LParam>(code) << 16);
    }
    // The tuner records (the control's notice has come) or no longer does.
    bool Recording(CTVView& tv, bool on) {
        return WaitFor([&] { return (CtlInt(tv.m_pTVCtrl, ztvctrl_id::kState) == cstRecording) == on; });
    }

    std::string recorded_, guide_;
};

// --- menus' lines and the skips' arithmetic ---------------------------------------------

// The record menu's lines while the tuner records, for a programme of 20:00-21:00 (guide
// time) and the running booking as given.
TEST(TVRecordMenuLines, RunningBookingDecidesTheLines) {
    CTVView tv;
    CChanProgData cur;
    const GuideTime t = GuideTimeFromFields(2026, 5, 4, 20, 0);
    cur.m_Prog.m_start = t;
    cur.m_Prog.m_end = t + 3600;
    CRecItem running;
    running.m_start = t - 600;
    struct Row {
        const char* what;
        bool hasRunning;
        GuideTime runningEnd;
        bool programmeTimes;
        std::vector<std::pair<int, std::string>> lines;
    } rows[] = {
        {"a simple recording", false, 0, true,
         {{3, "@Record To End of Program"}, {4, "@Add 30 Minutes to Recording"}, {5, "@Stop Recording"}}},
        {"no guide programme", false, 0, false, {{4, "@Add 30 Minutes to Recording"}, {5, "@Stop Recording"}}},
        {"a booking ending before the programme", true, t + 1800, true,
         {{3, "@Record To End of Program"}, {4, "@Add 30 Minutes to (40) Recording "}, {5, "@Stop Recording"}}},
        {"a booking ending with the programme", true, t + 3600, true,
         {{4, "@Add 30 Minutes to (70) Recording "}, {5, "@Stop Recording"}}},
        {"a booking ending later", true, t + 7200, true,
         {{4, "@Add 30 Minutes to (130) Recording "}, {5, "@Stop Recording"}}},
        // The length counts below one day: 25 hours read as 60 minutes.
        {"a booking over a day", true, t - 600 + 25 * 3600, true,
         {{4, "@Add 30 Minutes to (60) Recording "}, {5, "@Stop Recording"}}},
    };
    for (const Row& r : rows) {
        CChanProgData c = cur;
        if (!r.programmeTimes) c.m_Prog.m_start = c.m_Prog.m_end = 0;
        running.m_end = r.runningEnd;
        EXPECT_EQ(tv.RecordMenuItems(c, r.hasRunning ? &running : nullptr), r.lines) << r.what;
    }
}

// Where skips land, at both ends of a file and of the timeshift buffer (100-ns units).
TEST(TVSkips, TargetsClampAtTheEnds) {
    constexpr int64_t s = 10'000'000;
    struct Row {
        const char* what;
        bool file, forward;
        int64_t step, earliest, latest, current, stop, want;
    } rows[] = {
        {"buffer forward inside", false, true, 7 * s, 10 * s, 100 * s, 50 * s, 0, 57 * s},
        {"buffer forward near live", false, true, 7 * s, 10 * s, 100 * s, 95 * s, 0, 100 * s},
        {"buffer forward exactly the step", false, true, 5 * s, 10 * s, 100 * s, 95 * s, 0, 100 * s},
        {"buffer back inside", false, false, 7 * s, 10 * s, 100 * s, 50 * s, 0, 43 * s},
        {"buffer back near the start", false, false, 7 * s, 10 * s, 100 * s, 15 * s, 0, 10 * s},
        {"file forward inside", true, true, 7 * s, 0, 0, 50 * s, 80 * s, 57 * s},
        {"file forward past the stop", true, true, 7 * s, 0, 0, 78 * s, 80 * s, 80 * s},
        {"file back inside", true, false, 7 * s, 0, 0, 50 * s, 80 * s, 43 * s},
        {"file back below the step", true, false, 7 * s, 0, 0, 3 * s, 80 * s, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CTVView::SkipTarget(r.file, r.forward, r.step, r.earliest, r.latest, r.current, r.stop), r.want)
            << r.what;
}

// The skips' acceleration: with the bar showing the press's own mode the extra seconds grow
// 0, 2, 4; the bar in another mode starts over; no bar keeps the counter.
TEST(TVSkips, AccelerationSteps) {
    CTVView tv;
    constexpr int fwd = 158, back = 157;
    struct Press {
        bool barOpen;
        int barMode, mode, extra;
    } presses[] = {
        {true, fwd, fwd, 0}, {true, fwd, fwd, 2}, {true, fwd, fwd, 4},
        // A backward press while the bar shows forward: the counter starts over.
        {true, fwd, back, 0}, {true, back, back, 0}, {true, back, back, 2},
        // No bar: the counter keeps its value.
        {false, 0, back, 0}, {true, back, back, 4},
    };
    for (size_t i = 0; i < std::size(presses); ++i) {
        const Press& p = presses[i];
        EXPECT_EQ(tv.NextSkipExtra(p.barOpen, p.barMode, p.mode), p.extra) << i;
    }
}

// --- keys on the real tuner ----------------------------------------------------------------

// "1" then "2" within 1.2 s show "12" and tune line-up entry 12 when the timer fires (the
// ball of "Films Two"); "9", "9" outside the line-up tune the fallback; Enter in window
// mode steps: filling the frame, full screen, then the TV menu.
TEST_F(TVCommands, TypedDigitsAndEnterSteps) {
    tvtest::ManualTimers timers;
    app_.m_bWindowMode = true;
    CTVView& tv = Open();
    ASSERT_TRUE(tv.m_pTVCtrl);
    ASSERT_TRUE(ShowsPattern(tv, tvsetup::Pattern::Bars));
    plat::Window* view = plat::Window::fromHandle(tv.m_hWnd);
    ASSERT_NE(view, nullptr);

    Key(tv, '1');
    timers.Advance(1000);
    Key(tv, plat::VK_NUMPAD0 + 2);
    ASSERT_TRUE(tv.CaptionWindow());
    EXPECT_EQ(tv.CaptionWindow()->Text(), "12");
    EXPECT_EQ(tv.m_sTypedNumber, "12");
    // 1.2 s after the last digit, not before.
    timers.Advance(1199);
    EXPECT_EQ(tv.m_sTypedNumber, "12");
    timers.Advance(1);
    EXPECT_TRUE(tv.m_sTypedNumber.empty());
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel), 12);
    EXPECT_EQ(tv.m_pSettings->GetCurProfile()->m_sDefaultChannelID, "D2");
    EXPECT_TRUE(ShowsPattern(tv, tvsetup::Pattern::Ball));

    Key(tv, '9');
    Key(tv, '9');
    EXPECT_EQ(tv.CaptionWindow()->Text(), "99");
    timers.Advance(1200);
    EXPECT_TRUE(tv.m_sTypedNumber.empty());
    EXPECT_EQ(tv.m_pSettings->GetCurProfile()->m_nDefaultChannel, 99);
    EXPECT_EQ(tv.m_pSettings->GetCurProfile()->m_sDefaultChannelID, "");

    // Enter: the frame filled, then full screen, then the TV menu (closed by Escape from
    // within its own run).
    tv.m_bFullFrame = tv.m_bFullScreen = false;
    Key(tv, plat::VK_RETURN);
    EXPECT_TRUE(tv.m_bFullFrame);
    EXPECT_FALSE(tv.m_bFullScreen);
    Key(tv, plat::VK_RETURN);
    EXPECT_TRUE(tv.m_bFullScreen);
    view->setFocus();
    std::vector<std::string> lines;
    EXPECT_TRUE(menutest::LookIntoMenu([&] { Key(tv, plat::VK_RETURN); }, [&](CGenMenu& list) {
        for (const CMenuLineSel& l : list.m_aLines) lines.push_back(l.m_sText);
    }));
    EXPECT_FALSE(tv.IsTVMenuOpen());
    ASSERT_FALSE(lines.empty()) << "no TV menu";
    EXPECT_EQ(lines.back(), "@Close Menu");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "@Recording"), lines.end());
    tv.SetFullScreen(false);
}

// --- the TV menu ---------------------------------------------------------------------------

// The TV menu's lines follow the view's state: guide, previous channel, line-up, playing,
// the frame's TV window mode and exclusive video.
TEST_F(TVCommands, TVMenuLinesFollowTheState) {
    CTVView& tv = Open();
    ASSERT_TRUE(tv.m_pTVCtrl);
    auto ids = [&] {
        std::vector<int> v;
        for (const auto& [id, text] : tv.TVMenuItems()) v.push_back(id);
        return v;
    };
    tv.m_nPrevChannel = 0;
    tv.m_sPrevChannelID.clear();
    f_.m_arGuideChannels.clear();
    // The multiplex's services carry two sound tracks each: the audio line shows.
    EXPECT_EQ(ids(), (std::vector<int>{3, 26, 44, 8, 1, 2, 5, 98, 99}));
    AiringNow("D1", 5, 30, "News");
    tv.m_nPrevChannel = 2;
    tv.m_sPrevChannelID = "D2";
    EXPECT_EQ(ids(), (std::vector<int>{10, 25, 3, 4, 26, 44, 8, 1, 2, 5, 98, 99}));
    // The aspect line names the channel entry's mode.
    const auto items = tv.TVMenuItems();
    const auto aspect = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.first == 8; });
    ASSERT_NE(aspect, items.end());
    EXPECT_EQ(aspect->second.rfind("@Aspect [^", 0), 0u) << aspect->second;
    // Playing a file: no guide, channel or recording lines; the capture line.
    f_.m_nTVPlayMode = 1;
    EXPECT_EQ(ids(), (std::vector<int>{4, 26, 8, 1, 2, 12, 5, 98, 99}));
    f_.m_nTVPlayMode = 0;
    // The frame's TV window mode: back and exit; exclusive video: no settings.
    f_.m_bTVWindowMode = true;
    tv.m_bExclusive = true;
    tv.m_pSettings->m_bVMRExclusiveMode = true;
    const auto modeIds = ids();
    EXPECT_EQ(std::vector<int>(modeIds.end() - 2, modeIds.end()), (std::vector<int>{6, 7}));
    EXPECT_EQ(std::count(modeIds.begin(), modeIds.end(), 5), 0);
    f_.m_bTVWindowMode = false;
    tv.m_bExclusive = false;
    tv.m_pSettings->m_bVMRExclusiveMode = false;
    // Only in full view: windowed the menu does not open.
    tv.m_bFullScreen = tv.m_bFullFrame = false;
    tv.ShowTVMenu();
    EXPECT_FALSE(tv.IsTVMenuOpen());
    // A choice: the last channel goes back to "News One".
    tv.RunTVMenuChoice(25);
    EXPECT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel), 2);
}

// --- the record menu across processes ---------------------------------------------------------

// "Record This Program" books the programme airing now: Schedules.xml holds it with the
// tuner's lead-in and lead-out, event 106 is raised, the service records it (GetState 2).
// The menu then offers 30 more minutes, which move the booking's end in the file while the
// service goes on recording, and no "Record To End of Program" (the booking ends with the
// programme). The menu's stop asks nothing; the finished file is an MPEG transport stream.
TEST_F(TVCommands, RecordThisProgramAddMinutesAndStop) {
    CTVView& tv = Open("<RecLeadIn>0</RecLeadIn><RecLeadOut>0</RecLeadOut>");
    ASSERT_TRUE(tv.m_pTVCtrl);
    ASSERT_TRUE(ShowsPattern(tv, tvsetup::Pattern::Bars));
    const CProgData* news = AiringNow("D1", 10, 60, "Evening News");
    f_.answerMenus = true;
    f_.menuChoice = 2;
    AppCommand(tv, 48);
    EXPECT_EQ(f_.menuLines, (std::vector<std::pair<int, std::string>>{{2, "@Record This Program"},
                                                                       {1, "@Start Simple Recording"}}));
    EXPECT_TRUE(Has(tv.m_arCalls, "FireTVEvent 106"));
    // The record menu belongs to the view over the picture in full view, else to the frame,
    // and is at least 300 pixels wide.
    ASSERT_FALSE(f_.menuOwners.empty());
    EXPECT_EQ(f_.menuOwners.back(), tv.InFullView() ? tv.m_hWnd : f_.handle());
    EXPECT_EQ(f_.menuWidths.back(), 300);
    std::vector<CRecItem> file = FileSchedules();
    ASSERT_EQ(file.size(), 1u);
    const CRecItem booked = file[0];
    EXPECT_EQ(booked.m_start, news->m_start);
    EXPECT_EQ(booked.m_end, news->m_end);
    EXPECT_EQ(booked.m_sChannelID, "D1");
    EXPECT_EQ(booked.m_sProgName, "Evening News");
    EXPECT_EQ(booked.m_sProfile, "Test");
    EXPECT_EQ(booked.m_nCapIndex, 0);
    EXPECT_TRUE(WaitFor([&] { return ndx::test::RecState(0, booked.m_sID) == kRecRecording; }))
        << ndx::test::RecState(0, booked.m_sID);
    ASSERT_TRUE(Recording(tv, true));

    // Recording: the booking runs, so 30 more minutes move its end.
    f_.menuChoice = 4;
    tv.OnSysKeyDown('N');  // Alt+N
    EXPECT_EQ(f_.menuLines, (std::vector<std::pair<int, std::string>>{{4, "@Add 30 Minutes to (60) Recording "},
                                                                       {5, "@Stop Recording"}}));
    file = FileSchedules();
    ASSERT_EQ(file.size(), 1u);
    EXPECT_EQ(file[0].m_end, news->m_end + 1800);
    EXPECT_EQ(file[0].m_sID, booked.m_sID);
    EXPECT_EQ(ndx::test::RecState(0, booked.m_sID), kRecRecording);

    // Now the booking ends after the programme: still no "Record To End of Program".
    f_.menuChoice = -1;
    tv.ShowRecordMenu();
    EXPECT_EQ(f_.menuLines, (std::vector<std::pair<int, std::string>>{{4, "@Add 30 Minutes to (90) Recording "},
                                                                       {5, "@Stop Recording"}}));

    // Some of the picture into the file, then the menu's stop: no question.
    const auto streams = ndx::test::RecordingsUnder(recorded_);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_TRUE(WaitFor([&] { return plat::fileSize(streams[0]) > 256 * 1024; }));
    f_.messages.clear();
    f_.menuChoice = 5;
    tv.ShowRecordMenu();
    EXPECT_TRUE(f_.messages.empty());
    EXPECT_TRUE(Has(tv.m_arCalls, "FireTVEvent 104"));
    ASSERT_TRUE(Recording(tv, false));
    const ndx::test::MediaProbe probe(streams[0]);
    EXPECT_EQ(probe["format.format_name"], "mpegts") << probe.text();
    EXPECT_NE(probe.streamTypes().find("video"), std::string::npos) << probe.text();
}

// Moving a booking's end changes that entry alone, under the file's lock: a booking another
// program wrote after the frame read the file stays, and a booking gone from the file comes
// back with its new end.
TEST_F(TVCommands, MovingAnEndKeepsTheBookingsOfOthers) {
    CScheduleFiles files(guide_);
    CRecItem ours, theirs;
    ours.m_sChannelID = "D1";
    ours.m_nCapIndex = 0;
    ours.m_start = GuideTimeFromFields(2030, 1, 7, 20, 0);
    ours.m_end = ours.m_start + 3600;
    ours.MakeId();
    theirs = ours;
    theirs.m_sChannelID = "D2";
    theirs.m_start += 7200;
    theirs.m_end += 7200;
    theirs.MakeId();
    std::vector<CRecItem> list{ours};
    ASSERT_TRUE(files.SaveSchedules(list).ok());
    f_.LoadSchedules();
    // Another program books meanwhile.
    ASSERT_TRUE(files.UpdateSchedules([&](std::vector<CRecItem>& l) {
        l.push_back(theirs);
        return true;
    }).ok());
    ASSERT_TRUE(f_.MoveBookingEnd(ours, ours.m_end + 1800));
    std::vector<CRecItem> now = FileSchedules();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].m_sID, ours.m_sID);
    EXPECT_EQ(now[0].m_end, ours.m_end + 1800);
    EXPECT_EQ(now[1].m_sID, theirs.m_sID);
    EXPECT_EQ(now[1].m_end, theirs.m_end);
    // The frame's lists are the file's now, the other program's booking included.
    EXPECT_EQ(f_.m_arTunerSchedules[0].size(), 2u);

    // Gone from the file: it comes back with the new end.
    ASSERT_TRUE(files.UpdateSchedules([&](std::vector<CRecItem>& l) {
        std::erase_if(l, [&](const CRecItem& r) { return r.m_sID == ours.m_sID; });
        return true;
    }).ok());
    ASSERT_TRUE(f_.MoveBookingEnd(ours, ours.m_end + 3600));
    now = FileSchedules();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].m_sID, ours.m_sID);
    EXPECT_EQ(now[0].m_end, ours.m_end + 3600);
}

// Without a guide programme the record menu asks for a simple recording. Its 30 more
// minutes book a new entry from now; stop asks once (the key and the remote's media stop
// alike), and a refusal keeps the recording.
TEST_F(TVCommands, SimpleRecordingAddMinutesAndStopAsksOnce) {
    CTVView& tv = Open();
    ASSERT_TRUE(tv.m_pTVCtrl);
    f_.answerMenus = true;
    f_.answer = 1;
    tv.ShowRecordMenu();
    EXPECT_EQ(f_.messages, std::vector<std::string>{"@!Do you want to start a simple recording?!"});
    ASSERT_EQ(f_.messageOwners.size(), 1u);  // owned as the record menu is
    EXPECT_EQ(f_.messageOwners[0], tv.InFullView() ? tv.m_hWnd : f_.handle());
    EXPECT_TRUE(f_.menuOwners.empty());  // no menu after the question
    ASSERT_TRUE(Recording(tv, true));
    EXPECT_FALSE(tv.m_sFileName.empty());
    EXPECT_EQ(plat::fileExtension(tv.m_sFileName), ".tp");

    // No running booking: 30 minutes from now as a new booking.
    f_.menuChoice = 4;
    const GuideTime before = GuideNow();
    tv.ShowRecordMenu();
    const GuideTime after = GuideNow();
    EXPECT_EQ(f_.menuLines, (std::vector<std::pair<int, std::string>>{{4, "@Add 30 Minutes to Recording"},
                                                                       {5, "@Stop Recording"}}));
    const std::vector<CRecItem> file = FileSchedules();
    ASSERT_EQ(file.size(), 1u);
    EXPECT_GE(file[0].m_start, before / 60 * 60);  // whole minutes in the file
    EXPECT_LE(file[0].m_start, after);
    EXPECT_EQ(file[0].m_end - file[0].m_start, 1800);
    EXPECT_EQ(file[0].m_sChannelID, "D1");
    EXPECT_NE(ndx::test::RecState(0, file[0].m_sID), 0);

    // Stop asks once each time; no keeps the recording.
    struct Row {
        const char* what;
        std::function<void()> stop;
        int answer;
        bool stillRecording;
    } rows[] = {
        {"Ctrl+S refused", [&] { tv.Stop(true); }, 0, true},
        {"media stop refused", [&] { AppCommand(tv, 13); }, 0, true},
        {"media stop confirmed", [&] { AppCommand(tv, 13); }, 1, false},
    };
    for (const Row& r : rows) {
        f_.messages.clear();
        f_.answer = r.answer;
        r.stop();
        EXPECT_EQ(f_.messages, std::vector<std::string>{"@Do you want to stop the current recording?"}) << r.what;
        EXPECT_TRUE(Recording(tv, r.stillRecording)) << r.what;
    }
    const std::string recording = tv.m_sFileName;
    EXPECT_EQ(ndx::test::MediaProbe(recording)["format.format_name"], "mpegts");

    // The recording played inside the view: the control plays it, the player graph's seeking
    // side comes with it, event 108; stop then ends playback without a question (event 111).
    f_.messages.clear();
    tv.m_arCalls.clear();
    ASSERT_TRUE(tv.PlayFileInView(recording));
    EXPECT_EQ(f_.m_nTVPlayMode, 1);
    EXPECT_TRUE(tv.m_bFullScreen);
    EXPECT_TRUE(tv.m_pMediaSeeking);
    EXPECT_TRUE(Has(tv.m_arCalls, "FireTVEvent 108"));
    EXPECT_TRUE(WaitFor([&] { return CtlInt(tv.m_pTVCtrl, ztvctrl_id::kState) == cstPlaying; }));
    // The remote's record button does nothing while a file plays.
    f_.menuOwners.clear();
    AppCommand(tv, 48);
    EXPECT_TRUE(f_.menuOwners.empty());
    EXPECT_TRUE(f_.messages.empty());
    // While it plays the control refuses a second file: the TV mode goes back to what it was.
    f_.m_nTVPlayMode = 0;
    EXPECT_FALSE(tv.PlayFileInView(recording));
    EXPECT_EQ(f_.m_nTVPlayMode, 0);
    f_.m_nTVPlayMode = 1;
    tv.Stop(true);
    EXPECT_TRUE(f_.messages.empty());
    EXPECT_TRUE(Has(tv.m_arCalls, "FireTVEvent 111"));
    EXPECT_TRUE(WaitFor([&] { return CtlInt(tv.m_pTVCtrl, ztvctrl_id::kState) != cstPlaying; }));
    tv.SetFullScreen(false);
}

// A recording through the player component (the recording stand-in): its look, an empty
// play list, the file with the frame as owner, then start; the played recording is the
// frame's; event 108 with an action that takes over plays nothing.
TEST_F(TVCommands, PlayRecordingThroughThePlayerComponent) {
    ASSERT_TRUE(testplayers::Create("KetDVDPlayer.Ctrl"));
    CTVView& tv = f_.TVView();
    CSelData rec;
    rec.m_sPath = "/rec/News.tp";
    rec.m_Prog.m_sProgName = "News";
    tv.PlayRecording(rec.m_sPath, rec);
    ASSERT_TRUE(f_.m_player);
    const std::vector<std::string> calls = plat::split(testplayers::TypedCalls(f_.m_player), '\n', false);
    std::vector<std::string> ids;
    for (const std::string& c : calls) ids.push_back(c.substr(0, c.find(' ')));
    // ClearFiles (9), PlayFile (7), Start (26), in that order.
    const auto clear = std::find(ids.begin(), ids.end(), "9");
    const auto play = std::find(ids.begin(), ids.end(), "7");
    const auto start = std::find(ids.begin(), ids.end(), "26");
    ASSERT_NE(clear, ids.end()) << testplayers::Calls(f_.m_player);
    ASSERT_NE(play, ids.end()) << testplayers::Calls(f_.m_player);
    ASSERT_NE(start, ids.end()) << testplayers::Calls(f_.m_player);
    EXPECT_LT(clear, play);
    EXPECT_LT(play, start);
    EXPECT_NE(calls[static_cast<size_t>(play - ids.begin())].find("/rec/News.tp"), std::string::npos)
        << testplayers::TypedCalls(f_.m_player);
    EXPECT_EQ(f_.m_playedRec.m_sPath, "/rec/News.tp");
    EXPECT_EQ(f_.m_playedRec.m_Prog.m_sProgName, "News");
    EXPECT_EQ(tv.m_sFileName, "/rec/News.tp");
    EXPECT_TRUE(f_.m_bPlayerActive);

    // Play with a recording of the view's that nothing plays: its information file gives the
    // played recording's channel and programme.
    const std::string dir = plat::joinPath(testing::TempDir(), "tvcommands_play");
    plat::makeFolders(dir);
    const std::string file = plat::joinPath(dir, "Film.tp");
    {
        plat::xml::Document info;
        CChannelData ch;
        ch.m_nNumber = 5;
        ch.m_sId = "C5";
        ch.WriteXml(info, {}, "recordedindo");
        CProgData prog;
        prog.m_sProgName = "Film";
        prog.WriteXml(info);
        ASSERT_TRUE(info.save(RecordingInfoPath(file)));
    }
    tv.m_sFileName = file;
    f_.m_nTVPlayMode = 0;
    tv.Play();
    EXPECT_EQ(f_.m_playedRec.m_sPath, file);
    EXPECT_EQ(f_.m_playedRec.m_Channel.m_sId, "C5");
    EXPECT_EQ(f_.m_playedRec.m_Prog.m_sProgName, "Film");
    EXPECT_NE(testplayers::TypedCalls(f_.m_player).find("Film.tp"), std::string::npos);

    // An action of event 108 that takes over: the player is readied but plays nothing.
    tv.m_onEvent = [](int id, const CChanProgData&) { return id == 108; };
    tv.PlayRecording("/rec/Other.tp", rec);
    EXPECT_EQ(testplayers::Calls(f_.m_player).find("Other.tp"), std::string::npos);
}

// --- timeshift ------------------------------------------------------------------------------

// The virtual analogue card with timeshifting on, channel 5.
class TVTimeshift : public LiveTVView {};

// Pause raises event 109 and shows the bar paused (156). In the paused buffer, with the bar
// showing the skip-back mode, three skips back step 1, 3 and 5 s (the gap is 1 s); a skip
// forward then starts the counter over: 1, 1, 3 s. Each skip raises event 115 with the stop
// and the new position in seconds. Go live shows 154; the speed commands reach the control.
TEST_F(TVTimeshift, PauseSkipsAndGoLive) {
    CTVView& tv = StartLive(5, "C5", "<UseSBE>1</UseSBE><GapSBE>1</GapSBE>");
    ASSERT_TRUE(tv.m_pTVCtrl);
    ASSERT_TRUE(Shows(tv, 5));
    tv.m_bFullScreen = true;  // the bar shows only so
    auto AppCommand = [](CTVView& view, int code) {
        plat::sendMessage(view.m_hWnd, plat::WM_APPCOMMAND, 0, static_cast<plat::LParam>(code) << 16);
    };
    // The TV events of pause and skip have an action (which the TV engine does not run), so
    // they are raised and logged with their values.
    const std::string events = plat::joinPath(f_.m_sDataFolder, "Logs/Events.log");
    plat::removeFile(events);
    ASSERT_TRUE(plat::writeFileAtomic(
        plat::joinPath(f_.m_sDataFolder, "Events.xml"),
        "<events><module name='System'/><module name='TV'><params><param name='chanName' type='string'/>"
        "<param name='playLength' type='int'/><param name='playPosition' type='int'/></params>"
        "<event id='109' name='PlayPause'><system function='_none_'/></event>"
        "<event id='115' name='Skip'><system function='_none_'/></event></module></events>"));
    ASSERT_TRUE(f_.m_events.Load(f_.m_sDataFolder));

    // Twelve seconds in the buffer, then pause.
    int64_t e = 0, l = 0, c = 0, s = 0;
    constexpr int64_t kSecond = 10'000'000;
    ASSERT_TRUE(WaitFor([&] {
        Positions(tv, e, l, c, s);
        return c - e > 12 * kSecond;
    }, 60000)) << e << " " << l << " " << c << " " << s;
    AppCommand(tv, 47);
    EXPECT_NE(plat::readFile(events).value_or("").find("Event: PlayPause"), std::string::npos);
    ASSERT_TRUE(tv.TransportBarWindow());
    ASSERT_EQ(CtlInt(tv.m_pTVCtrl, ztvctrl_id::kState), cstTimeshiftPaused);
    EXPECT_EQ(tv.TransportBarWindow()->m_nIcon, 156);

    tv.ShowTransportBar(157);
    tv.m_nSkipCounter = 0;
    struct Press {
        int code;         // rewind 50, fast forward 49
        int64_t seconds;  // how far the position moves
        int icon;
    } presses[] = {{50, -1, 157}, {50, -3, 157}, {50, -5, 157}, {49, 1, 158}, {49, 1, 158}, {49, 3, 158}};
    Positions(tv, e, l, c, s);
    std::vector<int64_t> positions;
    for (const Press& p : presses) {
        const int64_t before = c;
        AppCommand(tv, p.code);
        Positions(tv, e, l, c, s);
        EXPECT_EQ(c - before, p.seconds * kSecond) << p.code << " " << p.seconds;
        EXPECT_EQ(tv.TransportBarWindow()->m_nIcon, p.icon);
        positions.push_back(c / kSecond);
    }
    // Each skip logged its new position in seconds, with the stop.
    const std::string log = plat::readFile(events).value_or("");
    size_t at = 0;
    std::vector<int64_t> logged;
    while ((at = log.find("Event: Skip", at)) != std::string::npos) {
        const size_t pos = log.find("playPosition = ", at);
        ASSERT_NE(pos, std::string::npos) << log;
        logged.push_back(std::atoll(log.c_str() + pos + 15));
        EXPECT_NE(log.find("playLength = ", at), std::string::npos) << log;
        ++at;
    }
    EXPECT_EQ(logged, positions) << log;

    // Go live: the bar shows playing; the speeds reach the control.
    AppCommand(tv, 202);
    EXPECT_EQ(tv.TransportBarWindow()->m_nIcon, 154);
    for (int code : {271, 272, 273, 270}) AppCommand(tv, code);
    tv.m_bFullScreen = false;
}

// The keys that step back and browse: Backspace closes what shows over the video first,
// then leaves full screen (the windowed frame keeps the picture filling it), then the filled
// frame, and the frame's TV window mode; Up in full view shows the programme information,
// Escape closes it, the wheel acts as Up and Down; outside full view Up and Down move the
// frame's focus instead; Alt+Z is the key table's zoom control.
TEST_F(TVTimeshift, BackEscapeArrowsAndWheel) {
    app_.m_bWindowMode = true;
    CTVView& tv = StartLive(5, "C5", "<UseSBE>1</UseSBE>");
    ASSERT_TRUE(tv.m_pTVCtrl);
    auto key = [&](uint32_t k) { plat::sendMessage(tv.m_hWnd, plat::WM_KEYDOWN, k, 0); };
    auto infoShown = [&] { return std::count(tv.m_arCalls.begin(), tv.m_arCalls.end(), "ShowProgramInfo 10000"); };

    tv.SetFullScreen(true, true);
    key(plat::VK_RIGHT);
    ASSERT_TRUE(tv.TransportBarWindow() && tv.TransportBarWindow()->exists());
    key(plat::VK_BACK);
    EXPECT_FALSE(tv.TransportBarWindow()->exists());
    EXPECT_TRUE(tv.m_bFullScreen);
    key(plat::VK_BACK);
    EXPECT_FALSE(tv.m_bFullScreen);
    EXPECT_TRUE(tv.m_bFullFrame);
    key(plat::VK_BACK);
    EXPECT_FALSE(tv.m_bFullFrame);

    tv.m_bFullFrame = true;
    key(plat::VK_UP);
    EXPECT_EQ(infoShown(), 1);
    key(plat::VK_ESCAPE);
    EXPECT_FALSE(tv.m_pDetails && tv.m_pDetails->exists());
    plat::sendMessage(tv.m_hWnd, plat::WM_MOUSEWHEEL, static_cast<plat::WParam>(uint32_t(uint16_t(-120)) << 16), 0);
    EXPECT_EQ(infoShown(), 2);
    tv.m_bFullFrame = false;
    key(plat::VK_DOWN);
    EXPECT_EQ(infoShown(), 2);

    // The frame's TV window mode: Backspace leaves it.
    tv.ClosePopups(true);
    f_.SetTVWindowMode(true);
    ASSERT_TRUE(f_.IsTVWindowMode());
    key(plat::VK_BACK);
    EXPECT_FALSE(f_.IsTVWindowMode());

    plat::sendMessage(tv.m_hWnd, plat::WM_SYSKEYDOWN, 'Z', 0);
    EXPECT_TRUE(tv.m_hOpenPopup != plat::kNoWindow && plat::isWindow(tv.m_hOpenPopup));
    tv.ClosePopups(true);
    tv.DestroyOpenPopup();
}

}  // namespace
