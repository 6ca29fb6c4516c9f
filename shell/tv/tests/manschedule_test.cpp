// The manual and series recording popups driven by their keys over a test frame: the rows they
// show, the spin rules of the time rows and the coupling of start and end, the checks and
// questions before a booking, touching and overlapping bookings, the day the clocks skip an
// hour, and what lands in Schedules.xml and Series.xml (also without the recording service).
// Last, with the real recording service on virtual tuners: a manual booking ends as a
// recording, and a series rule makes schedules the frame reloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "frame_fixture.h"
#include "guidestore/channellist.h"
#include "guidestore/guidestore.h"
#include "ndx_probe.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/base/text.h"
#include "plat/gfx/image.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "providers/dispatch.h"
#include "records/guidetime.h"
#include "records/guidetime_testing.h"
#include "records/schedules.h"
#include "recorder_stage.h"
#include "services.h"
#include "shelltv/epgprovider.h"
#include "shelltv/manschedule.h"
#include "shelltv/serrecording.h"
#include "shelltv/shedlist.h"
#include "tv/CaptureDevices.h"
#include "tv/TunerSettings.h"
#include "tv/TvPaths.h"

namespace {

using guidetime_testing::PinnedNow;
using guidetime_testing::Zone;

constexpr const char* kCET = "CET-1CEST,M3.5.0,M10.5.0/3";

plat::LoopOptions Within(int ms) {
    plat::LoopOptions o;
    o.timeoutMs = ms;
    return o;
}

// A frame whose questions are answered from the test.
class PopupFrame : public CMainFrame {
public:
    int PopMessage(const std::string& text, int flags, plat::WindowHandle = plat::kNoWindow) override {
        messages.push_back(text);
        return flags == 4 ? (yes ? 1 : 0) : 1;
    }
    std::vector<std::string> messages;
    bool yes = true;
};

struct Chan {
    int number;
    const char* name;
    const char* id;
};

// A frame window with a line-up, the recording-priority list and the two popups' owners.
struct Stage {
    CKetTVPVRApp app;
    PopupFrame frame;
    CShedListDataProvider* shed = nullptr;
    CEPGDataProvider* guide = nullptr;
    CChannelTransArray lineup;
    CScheduleFiles files;

    explicit Stage(std::vector<int> devices = {0}) : files(plat::joinPath(plat::dataFolder(), "Guide")) {
        ndx::test::ensureUi();
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 800, 600};
        app.m_bTraceProg = true;
        frame.m_sDataFolder = plat::dataFolder();
        plat::makeFolders(plat::joinPath(frame.m_sDataFolder, "Guide"));
        plat::makeFolders(plat::joinPath(frame.m_sDataFolder, "Logs"));
        plat::removeFile(files.SchedulesPath());
        plat::removeFile(files.SeriesPath());
        plat::removeFile(LogPath());
        auto s = std::make_unique<CShedListDataProvider>(&frame);
        shed = s.get();
        frame.m_pShedListProvider = std::move(s);
        auto g = std::make_unique<CEPGDataProvider>(&frame);
        guide = g.get();
        frame.m_pEPGProvider = std::move(g);
        frame.m_arTunerOrder.fill(-1);
        for (size_t i = 0; i < devices.size(); ++i) frame.m_arTunerOrder[i] = devices[i];
        SetLineup({{1, "One", "c1"}, {2, "Two", "c2"}});
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, app.m_rcFrame));
    }
    ~Stage() {
        shed->m_ManSchedule.DestroyWindow();
        guide->m_SerRecording.DestroyWindow();
        if (frame.exists()) frame_test::DestroyFrameWindows(frame);
    }
    std::string LogPath() const { return plat::joinPath(frame.m_sDataFolder, "Logs/NDX.log"); }
    void SetLineup(const std::vector<Chan>& channels) {
        lineup.clear();
        for (const Chan& c : channels) {
            auto t = std::make_unique<CChannelTrans>();
            t->m_Channel.m_nNumber = c.number;
            t->m_Channel.m_sDesc = c.name;
            t->m_Channel.m_sId = c.id;
            lineup.push_back(std::move(t));
        }
        frame.m_pCurChannels = &lineup;
    }
    CManSchedule& Manual() { return shed->m_ManSchedule; }
    CSerRecording& Series() { return guide->m_SerRecording; }
    bool OpenManual() {
        shed->OnCommand("_scheduled_add_manual_", -1);
        return Manual().exists();
    }
    // Keys to the window that has the focus (the popup when none of its windows has it):
    // "D" Down, "U" Up, "L" Left, "R" Right, "E" Enter, "X" Escape; "D*59" repeats.
    void Keys(plat::Window& popup, std::string_view seq) {
        for (const std::string& token : plat::split(std::string(seq), ' ')) {
            if (token.empty()) continue;
            int times = 1;
            if (token.size() > 2 && token[1] == '*') times = std::stoi(token.substr(2));
            const uint32_t vk = token[0] == 'D'   ? plat::VK_DOWN
                                : token[0] == 'U' ? plat::VK_UP
                                : token[0] == 'L' ? plat::VK_LEFT
                                : token[0] == 'R' ? plat::VK_RIGHT
                                : token[0] == 'E' ? plat::VK_RETURN
                                                  : plat::VK_ESCAPE;
            for (int i = 0; i < times && popup.exists(); ++i) {
                plat::Window* target = plat::Window::fromHandle(plat::getFocus());
                if (!target || (target != &popup && plat::getParent(target->handle()) != popup.handle())) target = &popup;
                target->send(plat::WM_KEYDOWN, vk, 0);
            }
        }
        // A close is posted: the loop runs until the queue is empty.
        plat::runUntil([] { return false; }, Within(50));
    }
    std::vector<CRecItem> FileBookings() {
        std::vector<CRecItem> list;
        files.LoadSchedules(list);
        return list;
    }
};

// "dd hh:mm" of a time row.
std::string RowTime(const CMSList& row) {
    return plat::strprintf("%d %02d:%02d", row.m_nDays, row.m_nHour, row.m_nMinute);
}

// --- the manual popup ------------------------------------------------------------------------------

// One device: no device row, the channel row first and focused, both times at the current
// minute; the popup's size follows its rows and it is centred on the frame.
TEST(ManualPopup, RowsAndLayout) {
    Zone zone(kCET);
    PinnedNow pin(LocalToGuide({2026, 6, 10, 20, 15}));
    for (const std::vector<int>& devices : {std::vector<int>{0}, std::vector<int>{0, 1}}) {
        SCOPED_TRACE(devices.size());
        Stage s(devices);
        s.SetLineup({{1, "One", "c1"}, {5, "5", "c5"}, {10001, "Radio", "r1"}, {7, "Seven", "c7"}});
        ASSERT_TRUE(s.OpenManual());
        CManSchedule& p = s.Manual();
        const bool deviceRow = devices.size() > 1;
        ASSERT_EQ(p.m_arControls.size(), deviceRow ? 4u : 3u);
        EXPECT_EQ(p.m_wndDevice.exists(), deviceRow);
        EXPECT_EQ(p.m_nEndIndex, deviceRow ? 3 : 2);
        EXPECT_EQ(p.m_arControls.front()->controlId(), deviceRow ? 1001 : 1002);
        EXPECT_TRUE(p.m_arControls.front()->hasFocus());
        EXPECT_EQ(p.m_wndChannel.m_sCaption, "@Channel");
        std::vector<std::string> channels;
        for (int i = 0; i < p.m_wndChannel.GetCount(); ++i)
            channels.push_back(p.m_wndChannel.GetText(i) + "=" + std::to_string(p.m_wndChannel.GetItemData(i)));
        EXPECT_EQ(channels, (std::vector<std::string>{"1 One=0", "5=1", "Radio=2", "7 Seven=3"}));
        EXPECT_EQ(RowTime(p.m_wndStart), "0 20:15");
        EXPECT_EQ(RowTime(p.m_wndEnd), "0 20:15");
        EXPECT_NE(p.m_wndStart.GetText(0).find("Wed, Jun 10"), std::string::npos) << p.m_wndStart.GetText(0);
        // Rows of 70 pixels from y = 10, x from 20; the buttons under them.
        const plat::Rect first = p.m_arControls.front()->rectInParent();
        EXPECT_EQ(first, plat::Rect(20, 10, 380, 80));
        const plat::Rect win = p.windowRect(), frame = s.frame.windowRect(), client = s.frame.clientRect();
        EXPECT_EQ(win.width(), 400);
        EXPECT_EQ(win.height(), 10 + 70 * static_cast<int>(p.m_arControls.size()) + 5 + p.m_nButtonHeight + 30);
        EXPECT_EQ(win.left, frame.left + (client.width() - win.width()) / 2);
        EXPECT_EQ(win.top, frame.top + (client.height() - win.height()) / 2);
        ASSERT_EQ(p.m_arButtonRects.size(), 2u);
        EXPECT_EQ(p.m_arButtonRects[0].bottom, p.clientRect().bottom - 10);
        EXPECT_EQ(p.m_arButtonRects[1].left, p.m_arButtonRects[0].right + 10);
        if (deviceRow) {
            EXPECT_EQ(p.m_wndDevice.GetCount(), 2);
            EXPECT_EQ(p.m_wndDevice.GetItemData(1), 1);
        }
        // Escape closes; the object stays for the next opening.
        s.Keys(p, "X");
        EXPECT_FALSE(p.exists());
        EXPECT_TRUE(p.m_arControls.empty());
        ASSERT_TRUE(s.OpenManual());
    }
}

// Key sequences from the channel row (single device, now 20:00 on a Tuesday): what the rows
// hold afterwards, what the user is told or asked, and what is booked (minutes from now).
TEST(ManualPopup, KeySequences) {
    Zone zone(kCET);
    const GuideTime now = LocalToGuide({2026, 3, 10, 20, 0});
    PinnedNow pin(now);
    struct Case {
        const char* what;
        const char* keys;
        bool yes;
        const char* start;  // the rows afterwards ("" not looked at)
        const char* end;
        std::vector<std::string> messages;
        int bookedFrom = -1, bookedTo = -1;  // minutes from now; -1 nothing booked
        bool stillOpen = false;
    };
    // Moving to the start row's hour square: "D R"; from there to the end row's hour: "L D R".
    const Case cases[] = {
        {"OK at once", "E", true, "0 20:00", "0 20:00", {"@Nothing to record !"}, -1, -1, true},
        {"an hour: the end follows the start, then is raised", "D R D L D R D E", true, "0 21:00", "0 22:00", {}, 60, 120},
        {"the end put before the start", "D R D D L D R U E", true, "0 22:00", "0 21:00",
         {"@End time cannot be before start time"}, -1, -1, true},
        {"no hour before now on day 0", "D R U U", true, "0 20:00", "0 20:00", {}, -1, -1, true},
        {"no minute before now on day 0", "D R R U", true, "0 20:00", "0 20:00", {}, -1, -1, true},
        {"minute 59 raised is minute 0 of the same hour", "D R R D*59 D", true, "0 20:00", "0 20:00", {}, -1, -1, true},
        {"minute 0 lowered in a later hour is 59", "D R D R U", true, "0 21:59", "0 21:59", {}, -1, -1, true},
        {"hour 23 raised is hour 0 of the next day", "D R D*4", true, "1 00:00", "1 00:00", {}, -1, -1, true},
        {"hour 0 of a later day lowered: the previous day at now's hour", "D R D*4 U", true, "0 20:00", "0 20:00", {},
         -1, -1, true},
        {"the end's day below the start's takes the start back", "D R R R D R D R R R U", true, "0 20:00", "0 20:00",
         {}, -1, -1, true},
        {"a day asks the days question", "D D R R R D E", false, "0 20:00", "1 20:00",
         {"@Are you sure you want to record 1 days ?"}, -1, -1, true},
        {"4 hours 59 minutes asks nothing", "D D R D*4 R D*59 E", true, "0 20:00", "1 00:59", {}, 0, 299},
        {"5 hours asks the hours question", "D D R D*5 E", true, "0 20:00", "1 01:00",
         {"@Are you sure you want to record 5 hours ?"}, 0, 300},
        {"5 hours declined", "D D R D*5 E", false, "0 20:00", "1 01:00",
         {"@Are you sure you want to record 5 hours ?"}, -1, -1, true},
        {"a day and two hours", "D D R D*2 R R D E", true, "0 20:00", "1 22:00",
         {"@Are you sure you want to record 1 days and 2 hours ?"}, 0, 1560},
        {"Enter on Cancel closes", "D D D R E", true, "", "", {}, -1, -1, false},
        {"Enter on OK of the button row books", "D R D L D R D L D E", true, "", "", {}, 60, 120},
        {"Escape closes without a booking", "D R D L D R D X", true, "", "", {}, -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage s;
        s.frame.yes = c.yes;
        ASSERT_TRUE(s.OpenManual());
        CManSchedule& p = s.Manual();
        s.Keys(p, c.keys);
        if (*c.start) {
            EXPECT_EQ(RowTime(p.m_wndStart), c.start);
        }
        if (*c.end) {
            EXPECT_EQ(RowTime(p.m_wndEnd), c.end);
        }
        EXPECT_EQ(s.frame.messages, c.messages);
        EXPECT_EQ(p.exists(), c.stillOpen);
        const std::vector<CRecItem> booked = s.FileBookings();
        if (c.bookedFrom < 0) {
            EXPECT_TRUE(booked.empty());
            continue;
        }
        ASSERT_EQ(booked.size(), 1u);
        EXPECT_EQ(booked[0].m_start, now + c.bookedFrom * 60);
        EXPECT_EQ(booked[0].m_end, now + c.bookedTo * 60);
        EXPECT_EQ(s.frame.m_arTunerSchedules[0].size(), 1u);  // the frame's list is the file's
    }
}

// A booking's record: the channel row's channel, the device's lead-in and lead-out, the guide
// programme airing at the start (or only the times without one), the line-up and the id.
TEST(ManualPopup, BookingRecordAndGuideProgramme) {
    Zone zone(kCET);
    const GuideTime now = LocalToGuide({2026, 3, 10, 20, 0});
    PinnedNow pin(now);
    for (bool withGuide : {true, false}) {
        SCOPED_TRACE(withGuide);
        Stage s;
        s.SetLineup({{1, "One", "c1"}, {2, "Two", "c2"}});
        s.lineup[1]->m_Channel.m_sMapId = "Guide.Two";
        s.frame.m_sCurLineup = "Antenna";
        s.frame.m_arGuideChannels.clear();
        if (withGuide) {
            auto g = std::make_unique<CChannelTrans>();
            g->m_Channel.m_sId = "guide.two";  // the map id, in another case
            for (int i = 0; i < 3; ++i) {
                auto prog = std::make_unique<CProgData>();
                prog->m_sProgName = "Show " + std::to_string(i);
                prog->m_start = now + (i - 1) * 3600 + 1800;
                prog->m_end = prog->m_start + 3600;
                g->m_arProgs.push_back(std::move(prog));
            }
            s.frame.m_arGuideChannels.push_back(std::move(g));
        }
        // The device's settings with its gaps.
        s.frame.LoadCaptureDevices();
        ASSERT_TRUE(s.OpenManual());
        // Channel "Two", an hour from 21:00.
        s.Keys(s.Manual(), "R D L D R D L D R D E");
        const std::vector<CRecItem> booked = s.FileBookings();
        ASSERT_EQ(booked.size(), 1u);
        const CRecItem& r = booked[0];
        EXPECT_EQ(r.m_sChannelID, "c2");
        EXPECT_EQ(r.m_sChannelName, "Two");
        EXPECT_EQ(r.m_nChannelNumber, 2);
        EXPECT_EQ(r.m_sChannelMapID, "");
        EXPECT_EQ(r.m_Channel.m_sMapId, "Guide.Two");
        EXPECT_EQ(r.m_nCapIndex, 0);
        EXPECT_EQ(r.m_sProfile, "Antenna");
        EXPECT_EQ(r.m_sSeries, "");
        EXPECT_FALSE(r.m_bCanceled);
        EXPECT_EQ(r.m_sID, CRecItem::MakeId(now + 3600, "c2", 0));
        EXPECT_EQ(r.m_sProgName, withGuide ? "Show 1" : "");
        EXPECT_EQ(r.m_Prog.m_start, withGuide ? now + 1800 : now + 3600);
        EXPECT_EQ(r.m_Prog.m_end, withGuide ? now + 5400 : now + 7200);
    }
}

// Touching bookings are accepted, a minute of overlap is refused; another device's or a
// cancelled booking does not count.
TEST(ManualPopup, TouchingAndOverlappingBookings) {
    Zone zone(kCET);
    const GuideTime now = LocalToGuide({2026, 3, 10, 20, 0});
    PinnedNow pin(now);
    struct Case {
        const char* what;
        int device;
        bool cancelled;
        int existingFrom;  // minutes from now; the new booking is 21:00 - 22:00
        bool accepted;
    };
    const Case cases[] = {
        {"ends when the other starts", 0, false, 120, true},
        {"starts when the other ends", 0, false, 0, true},
        {"a minute of overlap at the end", 0, false, 119, false},
        {"a minute of overlap at the start", 0, false, 1, false},
        {"the other device", 1, false, 90, true},
        {"a cancelled booking", 0, true, 90, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage s({0, 1});
        CRecItem other;
        other.m_sChannelID = "x";
        other.m_nCapIndex = c.device;
        other.m_start = now + c.existingFrom * 60;
        other.m_end = other.m_start + 3600;
        other.m_bCanceled = c.cancelled;
        other.MakeId();
        std::vector<CRecItem> existing{other};
        ASSERT_TRUE(s.files.SaveSchedules(existing).ok());
        s.frame.LoadSchedules();
        ASSERT_TRUE(s.OpenManual());
        // From the device row: to the start row's hour, 21:00; the end's hour, 22:00.
        s.Keys(s.Manual(), "D D R D L D R D E");
        EXPECT_EQ(s.frame.messages, c.accepted ? std::vector<std::string>{}
                                               : std::vector<std::string>{"@This time is not available for recording"});
        EXPECT_EQ(s.FileBookings().size(), c.accepted ? 2u : 1u);
        EXPECT_EQ(s.Manual().exists(), !c.accepted);
    }
}

// The day the clocks go forward at 02:00: 02:30 chosen books 03:30 (summer time), and an hour
// from there ends at 04:30 (an hour long).
TEST(ManualPopup, SkippedHourMovesForward) {
    Zone zone(kCET);
    PinnedNow pin(GuideTimeFromFields(2026, 3, 29, 0, 0));  // 01:00 winter time
    Stage s;
    ASSERT_TRUE(s.OpenManual());
    s.Keys(s.Manual(), "D R D R D*30 L L D R D*2 E");
    EXPECT_EQ(RowTime(s.Manual().m_wndStart), "0 02:30");
    const std::vector<CRecItem> booked = s.FileBookings();
    ASSERT_EQ(booked.size(), 1u);
    EXPECT_EQ(booked[0].m_start, GuideTimeFromFields(2026, 3, 29, 1, 30));  // 03:30 CEST
    EXPECT_EQ(booked[0].m_end, GuideTimeFromFields(2026, 3, 29, 2, 30));    // 04:30 CEST
}

// No channel to record: nothing is stored, the popup stays open, one line in the log.
TEST(ManualPopup, NoChannelBooksNothing) {
    Zone zone(kCET);
    PinnedNow pin(LocalToGuide({2026, 3, 10, 20, 0}));
    Stage s;
    s.SetLineup({});
    ASSERT_TRUE(s.OpenManual());
    EXPECT_EQ(s.Manual().m_wndChannel.GetCount(), 0);
    s.Keys(s.Manual(), "D R D L D R D E E");
    EXPECT_TRUE(s.Manual().exists());
    EXPECT_TRUE(s.FileBookings().empty());
    EXPECT_TRUE(s.frame.messages.empty());
    const std::string log = plat::readFile(s.LogPath()).value_or("");
    EXPECT_NE(log.find("Manual recording: no channel to record"), std::string::npos) << log;
}

// Without the recording service the booking is still written, and the popup closes.
TEST(ManualPopup, WrittenWithoutTheRecordingService) {
    Zone zone(kCET);
    const GuideTime now = LocalToGuide({2026, 3, 10, 20, 0});
    PinnedNow pin(now);
    Stage s;
    // Another program's booking made while the popup is open stays.
    ASSERT_TRUE(s.OpenManual());
    CRecItem web;
    web.m_sChannelID = "web";
    web.m_nCapIndex = 3;
    web.m_start = now + 86400;
    web.m_end = web.m_start + 60;
    web.MakeId();
    ASSERT_TRUE(s.files.UpdateSchedules([&](std::vector<CRecItem>& list) {
        list.push_back(web);
        return true;
    }).ok());
    s.Keys(s.Manual(), "D R D L D R D E");
    EXPECT_FALSE(s.Manual().exists());
    const std::vector<CRecItem> booked = s.FileBookings();
    ASSERT_EQ(booked.size(), 2u);
    EXPECT_EQ(booked[0].m_sChannelID, "c1");
    EXPECT_EQ(booked[1].m_sChannelID, "web");
    EXPECT_FALSE(s.frame.m_recorder);
}

// A schedule file that cannot be changed (its folder is a file) books nothing: the popup stays
// open with its choice, the frame's list stays empty, and the log says why.
TEST(ManualPopup, AFileThatCannotBeWrittenKeepsThePopupOpen) {
    Zone zone(kCET);
    PinnedNow pin(LocalToGuide({2026, 3, 10, 20, 0}));
    Stage s;
    ASSERT_TRUE(s.OpenManual());
    const std::string guide = plat::joinPath(s.frame.m_sDataFolder, "Guide");
    plat::removeTree(guide);
    ASSERT_TRUE(plat::writeFileAtomic(guide, "not a folder"));
    s.Keys(s.Manual(), "D R D L D R D E");
    EXPECT_TRUE(s.Manual().exists());
    EXPECT_EQ(RowTime(s.Manual().m_wndEnd), "0 22:00");
    EXPECT_TRUE(s.frame.m_arTunerSchedules[0].empty());
    const std::string log = plat::readFile(s.LogPath()).value_or("");
    EXPECT_NE(log.find("Schedules.xml could not be written"), std::string::npos) << log;
    plat::removeFile(guide);
    plat::makeFolders(guide);
}

// With the TV view shown the channel row starts at the last line-up channel of its profile's
// channel; a TV-link client sends the booking to the server and writes no file; the TV event
// of a booking runs its actions.
TEST(ManualPopup, TVViewChannelLinkClientAndEvent) {
    Zone zone(kCET);
    const GuideTime now = LocalToGuide({2026, 3, 10, 20, 0});
    PinnedNow pin(now);
    Stage s;
    s.SetLineup({{1, "One", "c1"}, {7, "Seven", "c7"}, {3, "Three", "c3"}, {7, "Seven HD", "c7hd"}});
    const std::string log = plat::joinPath(s.frame.m_sDataFolder, "Logs/Events.log");
    ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(s.frame.m_sDataFolder, "Events.xml"),
                                      "<events><module name='System'/><module name='TV'><event id='106' name='Booked'>"
                                      "<system function='_sys_standby_'/></event></module></events>"));
    ASSERT_TRUE(s.frame.m_events.Load(s.frame.m_sDataFolder));
    CTunerSettings settings;
    settings.m_arTuneProfiles.resize(1);
    settings.m_arTuneProfiles[0].m_sName = "Default";
    settings.m_arTuneProfiles[0].m_nDefaultChannel = 7;
    ASSERT_TRUE(settings.SelectProfile("Default"));
    s.frame.m_pTVView = std::make_unique<CTVView>();
    CTVView& tv = *s.frame.m_pTVView;
    ASSERT_TRUE(tv.CreateWnd(s.frame.handle(), {0, 0, 320, 240}));
    tv.m_pSettings = &settings;
    tv.m_bClientMode = true;
    ASSERT_TRUE(s.OpenManual());
    EXPECT_EQ(s.Manual().m_wndChannel.GetCurSel(), 3);
    s.Keys(s.Manual(), "D R D L D R D E");
    EXPECT_FALSE(s.Manual().exists());
    EXPECT_EQ(tv.m_arCalls, std::vector<std::string>{"SendBooking 0 c7hd " + std::to_string(now + 3600)});
    ASSERT_EQ(s.frame.m_arTunerSchedules[0].size(), 1u);
    EXPECT_EQ(s.frame.m_arTunerSchedules[0][0].m_sChannelID, "c7hd");
    EXPECT_FALSE(plat::fileExists(s.files.SchedulesPath()));
    EXPECT_NE(plat::readFile(log).value_or("").find("Event: Booked"), std::string::npos);
    tv.m_pSettings = nullptr;
    tv.DestroyWnd();
    s.frame.m_pTVView.reset();
}

// The pointer: a click on an arrow of a time row steps it and focuses the row; the OK button
// books; with the pointer following, resting over a row's square focuses it.
TEST(ManualPopup, Mouse) {
    Zone zone(kCET);
    const GuideTime now = LocalToGuide({2026, 3, 10, 20, 0});
    PinnedNow pin(now);
    Stage s;
    ASSERT_TRUE(s.OpenManual());
    CManSchedule& p = s.Manual();
    p.renderToImage();  // the rows' rectangles are where they were painted
    const plat::Rect down = p.m_wndStart.m_rcArrows[0];  // the hour square's lower half
    ASSERT_FALSE(down.isEmpty());
    p.m_wndStart.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(down.left + 2, down.bottom - 2));
    plat::runUntil([&] { return p.m_wndStart.m_nHour == 21; }, Within(5000));
    EXPECT_EQ(RowTime(p.m_wndStart), "0 21:00");
    EXPECT_EQ(p.m_wndStart.m_nPart, 1);
    EXPECT_EQ(p.m_nCurIndex, 1);
    EXPECT_TRUE(p.m_wndStart.hasFocus());
    // Wheel on the end row's hour: towards the user raises.
    p.m_wndEnd.setFocus();
    p.m_wndEnd.SetPart(1);
    p.m_wndEnd.send(plat::WM_MOUSEWHEEL, static_cast<plat::WParam>(static_cast<uint32_t>(-120) << 16), 0);
    EXPECT_EQ(RowTime(p.m_wndEnd), "0 22:00");
    const plat::Rect ok = p.m_arButtonRects[0];
    p.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(ok.left + 2, ok.top + 2));
    plat::runUntil([&] { return !p.exists(); }, Within(5000));
    EXPECT_EQ(s.FileBookings().size(), 1u);
}

// --- the series popup ------------------------------------------------------------------------------

CChanProgData Programme(GuideTime start) {
    CChanProgData p;
    p.m_Channel.m_sId = "c2";
    p.m_Channel.m_sMapId = "Guide.Two";
    p.m_Channel.m_sDesc = "Two";
    p.m_Channel.m_nNumber = 2;
    p.m_Prog.m_sProgName = "News";
    p.m_Prog.m_sProgSeriesID = "EP123";
    p.m_Prog.m_start = start;
    p.m_Prog.m_end = start + 1800;
    return p;
}

// The rules the keys make, written with their id, the programme's slot and "options" 0.
TEST(SeriesPopup, RulesFromTheKeys) {
    Zone zone(kCET);
    const GuideTime now = LocalToGuide({2026, 3, 10, 20, 0});
    PinnedNow pin(now);
    struct Case {
        const char* what;
        std::vector<int> devices;
        const char* keys;
        int time, type, capIndex;
    };
    const Case cases[] = {
        {"OK at once", {3}, "E", 1, 1, 3},
        {"daily", {3}, "R D E", 2, 1, 3},
        {"weekdays, no wrap past the last", {3}, "R D D D E", 3, 1, 3},
        {"any programme", {3}, "D R D E", 1, 2, 3},
        {"weekly again after daily", {3}, "R D U U E", 1, 1, 3},
        {"the second device", {3, 5}, "R D L D R D D L D R D E", 3, 2, 5},
        {"OK on the button row", {3}, "D R D L D E", 1, 2, 3},
        {"from the button row Down goes to the first row", {3}, "D D D R D E", 2, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stage s(c.devices);
        s.frame.m_sCurLineup = "Antenna";
        const CChanProgData prog = Programme(now + 3600);
        ASSERT_TRUE(s.Series().Open(s.frame, prog));
        EXPECT_EQ(s.Series().m_arControls.size(), c.devices.size() > 1 ? 3u : 2u);
        s.Keys(s.Series(), c.keys);
        EXPECT_FALSE(s.Series().exists());
        std::vector<CSerItem> rules;
        s.files.LoadSeries(rules);
        ASSERT_EQ(rules.size(), 1u);
        const CSerItem& r = rules[0];
        EXPECT_EQ(r.m_nTime, c.time);
        EXPECT_EQ(r.m_nType, c.type);
        EXPECT_EQ(r.m_nCapIndex, c.capIndex);
        EXPECT_EQ(r.m_sChannelID, "c2");
        EXPECT_EQ(r.m_sChannelMapID, "Guide.Two");
        EXPECT_EQ(r.m_sChannelName, "Two");
        EXPECT_EQ(r.m_nChannelNumber, 2);
        EXPECT_EQ(r.m_sProgName, "News");
        EXPECT_EQ(r.m_sProgSeriesID, "");
        EXPECT_EQ(r.m_sProfile, "Antenna");
        EXPECT_EQ(r.m_start, now + 3600);
        EXPECT_EQ(r.m_end, now + 5400);
        // Day of month, hour and minute of the start (UTC fields), channel id, capture index.
        const GuideFields f = GuideTimeFields(now + 3600);
        EXPECT_EQ(r.m_sID, plat::strprintf("%02d%02d%02d%s%02d", f.day, f.hour, f.minute, "c2", c.capIndex));
        const std::string text = plat::readFile(s.files.SeriesPath()).value_or("");
        EXPECT_NE(text.find("options=\"0\""), std::string::npos) << text;
        EXPECT_EQ(s.frame.m_arSeries.size(), 1u);
    }
}

// Escape and Cancel close without a rule; the guide's command opens the popup for the
// frame's selected programme.
TEST(SeriesPopup, CancelAndTheGuideCommand) {
    Zone zone(kCET);
    PinnedNow pin(LocalToGuide({2026, 3, 10, 20, 0}));
    for (const char* keys : {"X", "D D R E"}) {
        SCOPED_TRACE(keys);
        Stage s;
        s.frame.m_pSelectedRecord = std::make_unique<CChanProgDataEx>();
        s.frame.m_pSelectedRecord->Assign(Programme(GuideNow() + 600));
        s.frame.ShowSeriesWindow();
        ASSERT_TRUE(s.Series().exists());
        EXPECT_EQ(s.Series().m_Programme.m_Prog.m_sProgName, "News");
        s.Keys(s.Series(), keys);
        EXPECT_FALSE(s.Series().exists());
        EXPECT_FALSE(plat::fileExists(s.files.SeriesPath()));
    }
}

// The series rows take no clicks; the wheel steps the value on the spin square, and moves
// the focus from the value box; resting the pointer over a row's square focuses that part.
TEST(SeriesPopup, PointerOnTheRows) {
    Zone zone(kCET);
    PinnedNow pin(LocalToGuide({2026, 3, 10, 20, 0}));
    Stage s;
    ASSERT_TRUE(s.Series().Open(s.frame, Programme(GuideNow() + 600)));
    CSerRecording& p = s.Series();
    p.renderToImage();  // the rows' rectangles are where they were painted
    const plat::Rect down = p.m_wndPeriod.m_rcArrows[0];
    ASSERT_FALSE(down.isEmpty());
    p.m_wndPeriod.send(plat::WM_LBUTTONDOWN, 0, plat::makeLParam(down.left + 2, down.bottom - 2));
    plat::runUntil([] { return false; }, Within(50));
    EXPECT_EQ(p.m_wndPeriod.GetCurSel(), 0);
    EXPECT_EQ(p.m_wndPeriod.m_nPart, 0);
    const plat::WParam towards = static_cast<plat::WParam>(static_cast<uint32_t>(-120) << 16);
    p.m_wndPeriod.send(plat::WM_MOUSEWHEEL, towards, 0);  // value box: the focus moves down
    EXPECT_TRUE(p.m_wndType.hasFocus());
    EXPECT_EQ(p.m_nCurIndex, 1);
    const plat::Rect square = p.m_wndPeriod.m_rcSquare;
    p.m_wndPeriod.send(plat::WM_MOUSEHOVER, 0, plat::makeLParam(square.left + 2, square.top + 2));
    EXPECT_TRUE(p.m_wndPeriod.hasFocus());
    EXPECT_EQ(p.m_wndPeriod.m_nPart, 1);
    EXPECT_EQ(p.m_nCurIndex, 0);
    p.m_wndPeriod.send(plat::WM_MOUSEWHEEL, towards, 0);  // spin square: the next value
    EXPECT_EQ(p.m_wndPeriod.GetCurSel(), 1);
    p.m_wndPeriod.send(plat::WM_MOUSEWHEEL, 120 << 16, 0);
    EXPECT_EQ(p.m_wndPeriod.GetCurSel(), 0);
    s.Keys(p, "E");
    std::vector<CSerItem> rules;
    s.files.LoadSeries(rules);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].m_nTime, 1);
}

// --- with the recording service --------------------------------------------------------------------

void WriteGuide(const std::string& guide, GuideTime from, GuideTime to, const std::string& channel,
                const std::vector<CProgData>& progs) {
    ASSERT_TRUE(plat::makeFolders(plat::joinPath(guide, "Data")));
    ndx::CGuideStoreWriter wr;
    ASSERT_TRUE(wr.Create(plat::joinPath(guide, "Data/EpgData.db")));
    wr.WriteHeader(from, to, ndx::gskXMLTV, "/nowhere/guide.xml");
    wr.Archive() << static_cast<uint32_t>(1);
    wr.Archive().WriteString(channel);
    wr.Archive() << static_cast<uint32_t>(progs.size());
    for (const CProgData& p : progs) wr.WriteProgramme(p);
    ASSERT_TRUE(wr.Commit());
    ndx::CChannelListWriter cl;
    ASSERT_TRUE(cl.Open(plat::joinPath(guide, "Data/channels.xml")));
    cl.Add(channel, "Nuvadex Two", "Two", "", 0, 2, 0);
    ASSERT_TRUE(cl.Close());
}

// A minute booked with the popup on a virtual DVB-T tuner: the popup starts the recording
// service, the service answers the booking as waiting, and when the shared clock has passed
// its end the service has written a transport stream of it.
TEST(ManualPopupWithService, ABookingEndsAsARecording) {
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVRec"));
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::Tuner;
    d.friendlyName = "Test DVB-T";
    d.virtualKind = "digital";
    d.networks = plat::parseNetworks("DVB-T");
    d.virtualOptions = {{"scantable", std::string(NDX_REC_TEST_DATA) + "/dvb-t-two-multiplexes.conf"}, {"rate", "4000000"}};
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
    plat::removeFile(CaptureCursorPath());
    plat::removeFile(CaptureDefsPath());
    // Whole minutes: the popup books hours and minutes. The clock stands 20 s before the start
    // while the keys are given, so the popup's rows open at the minute before the start. The
    // keys raise the start's minute and the end's minute by one, and the minute square wraps
    // within its hour: the minute before the start, the start and the end (start + 1 minute)
    // all lie in one hour, neither minute 59 nor minute 0 is crossed.
    GuideTime start = (GuideTime(std::time(nullptr)) / 60 + 2) * 60;
    while (GuideToLocal(start).minute == 0 || GuideToLocal(start).minute == 59) start += 60;
    ASSERT_TRUE(plat::startTestClock(plat::joinPath(plat::dataFolder(), "test.clock"), (start - 20) * 1000));
    {
        Stage s;
        ASSERT_EQ(s.frame.LoadCaptureDevices(), 1);
        const std::string tuner = TunerFolder(s.frame.m_capDevices.GetAt(0)->m_sDeviceName);
        const std::string recorded = plat::joinPath(plat::dataFolder(), "Recorded");
        ASSERT_TRUE(plat::makeFolders(tuner));
        ASSERT_TRUE(plat::makeFolders(recorded));
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(tuner, "Settings.xml"),
                                          "<TV><UseVMR>0</UseVMR><RecordedPath>" + recorded + "</RecordedPath></TV>"));
        ASSERT_TRUE(plat::writeFileAtomic(
            plat::joinPath(tuner, "Tuned_0.xml"),
            "<Channels><Channel number=\"1\" name=\"One\" id=\"one\" freq=\"474000\" band=\"8\" netid=\"9018\" "
            "transid=\"4100\" serviceid=\"4164\"/></Channels>"));
        s.SetLineup({{1, "One", "one"}});
        ASSERT_TRUE(s.OpenManual());
        // Both rows open at the clock's minute, the one before the start.
        const plat::LocalTime before = GuideToLocal(start - 60);
        const std::string opened = plat::strprintf("0 %02d:%02d", before.hour, before.minute);
        EXPECT_EQ(RowTime(s.Manual().m_wndStart), opened);
        EXPECT_EQ(RowTime(s.Manual().m_wndEnd), opened);
        // The start a minute on (the next whole minute), the end a minute after it.
        s.Keys(s.Manual(), "D R R D L L D R R D E");
        ASSERT_FALSE(s.Manual().exists()) << plat::join(s.frame.messages, "|");
        const std::vector<CRecItem> booked = s.FileBookings();
        ASSERT_EQ(booked.size(), 1u);
        EXPECT_EQ(booked[0].m_start, start);
        EXPECT_EQ(booked[0].m_end, start + 60);
        ASSERT_TRUE(s.frame.m_recorder);  // started by the booking
        EXPECT_EQ(ndx::test::RecState(0, booked[0].m_sID), 1);
        EXPECT_EQ(s.frame.m_arTunerSchedules[0].front().m_nStatus, 1);

        // The clock runs on from a thread of its own (the service may wait for it while a call
        // to it waits), never ahead of what the tuner delivered: twenty times faster than real
        // time, but at real speed from shortly before the start until the service records
        // (building the tuner's graph takes the time it takes).
        const int64_t doneMs = (start + 60 + 5) * 1000;
        std::atomic<bool> recording{false}, stop{false};
        std::thread clock([&] {
            auto last = std::chrono::steady_clock::now();
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const auto now = std::chrono::steady_clock::now();
                const int64_t real = std::min<int64_t>(
                    20, std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
                if (real == 0) continue;
                last = now;
                const int64_t t = plat::clockMilliseconds();
                const bool realSpeed = t >= (start - 5) * 1000 && t < (start + 60) * 1000 && !recording;
                plat::advanceTestClockPaced(realSpeed ? real : 20 * real, 200);
            }
        });
        plat::LoopOptions step;
        step.timeoutMs = 50;
        const int64_t limit = plat::monotonicMilliseconds() + 240000;
        while (plat::monotonicMilliseconds() < limit) {
            plat::runUntil([] { return false; }, step);
            const int16_t state = ndx::test::RecState(0, booked[0].m_sID);
            if (state == 2) recording = true;
            if (plat::clockMilliseconds() >= doneMs && state != 2) break;
        }
        stop = true;
        clock.join();
        EXPECT_GE(plat::clockMilliseconds(), doneMs);
        const std::vector<std::string> files = ndx::test::RecordingsUnder(recorded);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(ndx::test::MediaProbe(files[0])["format.format_name"], "mpegts");
        s.frame.m_recorder = nullptr;
    }
    EXPECT_TRUE(ndx::test::QuitService("ZTVRec"));
    ::unsetenv("NDX_TEST_CLOCK");
}

// A daily rule for a programme: the service makes its schedules from the guide store, and the
// frame's lists hold them afterwards; with one device the popup showed two rows.
TEST(SeriesPopupWithService, UpdateSeriesMakesSchedulesTheFrameReloads) {
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVRec"));
    ASSERT_TRUE(ndx::test::StageTwoTunersStill());
    const GuideTime now = GuideNow() - GuideNow() % 3600;
    {
        Stage s;
        ASSERT_EQ(s.frame.LoadCaptureDevices(), 2);
        const std::string guide = plat::joinPath(s.frame.m_sDataFolder, "Guide");
        std::vector<CProgData> progs;
        for (int day = 0; day < 4; ++day) {
            CProgData p;
            p.m_sProgName = "News";
            p.m_start = now + 2 * 3600 + day * 86400;
            p.m_end = p.m_start + 1800;
            progs.push_back(p);
        }
        WriteGuide(guide, now - 86400, now + 4 * 86400, "c2", progs);
        CChanProgData prog = Programme(progs[0].m_start);
        prog.m_Channel.m_sMapId.clear();
        ASSERT_TRUE(s.Series().Open(s.frame, prog));
        EXPECT_EQ(s.Series().m_arControls.size(), 2u);
        s.Keys(s.Series(), "R D E");  // daily
        EXPECT_FALSE(s.Series().exists());
        ASSERT_TRUE(s.frame.m_recorder);
        std::vector<CSerItem> rules;
        s.files.LoadSeries(rules);
        ASSERT_EQ(rules.size(), 1u);
        int made = 0;
        for (const CRecItem& r : s.frame.m_arTunerSchedules[0]) {
            EXPECT_EQ(r.m_sSeries, rules[0].m_sID);
            EXPECT_EQ(r.m_sChannelID, "c2");
            ++made;
        }
        EXPECT_GE(made, 3);
        EXPECT_EQ(ndx::test::RecState(0, s.frame.m_arTunerSchedules[0].front().m_sID), 1);
        s.frame.m_recorder = nullptr;
    }
    EXPECT_TRUE(ndx::test::QuitService("ZTVRec"));
}

}  // namespace
