// The page of scheduled recordings over fixture schedule files: loading and ordering, the pick
// list, Enter, the manual schedule window, cancelling bookings and rules (with the file changed
// in one locked step, also without the recording service), and the cursor after a row went.
// Last, the same against the real recording service on virtual tuners while a second program
// books.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "frame_fixture.h"
#include "ndx_ui.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/testclock.h"
#include "plat/com/binding.h"
#include "plat/media/devices.h"
#include "providers/dispatch.h"
#include "records/guidetime.h"
#include "records/guidetime_testing.h"
#include "records/schedules.h"
#include "recorder_stage.h"
#include "services.h"
#include "shelltv/epgview.h"
#include "shelltv/shedlist.h"
#include "tv/TvPaths.h"

namespace {

using guidetime_testing::PinnedNow;

constexpr GuideTime kHour = 3600;

// A frame whose questions are answered from the test.
class ShedFrame : public CMainFrame {
public:
    int PopMessage(const std::string& text, int flags, plat::WindowHandle = plat::kNoWindow) override {
        messages.push_back(text);
        return flags == 4 ? answer : 1;
    }
    std::vector<std::string> messages;
    int answer = 1;
};

// A booking of the fixture.
struct Booking {
    int tuner;
    const char* channel;
    GuideTime start;  // hours from the fixture's now
    const char* series = "";
    bool cancelled = false;
};

CRecItem MakeBooking(const Booking& b, GuideTime now) {
    CRecItem r;
    r.m_sChannelID = b.channel;
    r.m_sChannelName = std::string("Channel ") + b.channel;
    r.m_sProgName = std::string("Show on ") + b.channel;
    r.m_nCapIndex = b.tuner;
    r.m_nChannelNumber = 1;
    r.m_start = now + b.start * kHour;
    r.m_end = r.m_start + kHour;
    r.m_sSeries = b.series;
    r.m_bCanceled = b.cancelled;
    r.MakeId();
    return r;
}

struct Page {
    CKetTVPVRApp app;
    ShedFrame frame;
    CShedListDataProvider* provider = nullptr;
    CScheduleFiles files;

    Page() : files(plat::joinPath(plat::dataFolder(), "Guide")) {
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 640, 480};
        frame.m_sDataFolder = plat::dataFolder();
        plat::makeFolders(plat::joinPath(frame.m_sDataFolder, "Guide"));
        auto p = std::make_unique<CShedListDataProvider>(&frame);
        provider = p.get();
        frame.m_pShedListProvider = std::move(p);
        frame.m_arTunerOrder.fill(-1);
        frame.m_arTunerOrder[0] = 0;
    }
    ~Page() {
        if (frame.exists()) frame_test::DestroyFrameWindows(frame);
    }
    // The frame's window and a list window over the page (no layout: one column).
    void ShowList() {
        ASSERT_TRUE(frame_test::CreateFrameWindow(frame, app.m_rcFrame));
        frame.m_pViewList = std::make_unique<CViewListWnd>(provider, &frame);
        ASSERT_TRUE(frame.m_pViewList->Create(frame.handle(), {0, 0, 400, 300}));
    }
    void Write(const std::vector<Booking>& bookings, GuideTime now) {
        std::vector<CRecItem> list;
        for (const Booking& b : bookings) InsertByStart(list, MakeBooking(b, now));
        ASSERT_TRUE(files.SaveSchedules(list).ok());
    }
    void Rules(const std::vector<CSerItem>& rules) { ASSERT_TRUE(files.SaveSeries(rules).ok()); }
    // The rows as "[%channame%] [%status%] [%devicenum%]".
    std::vector<std::string> Rows(const char* templ = "[%channame%] [%status%] [%devicenum%]") {
        std::vector<std::string> rows;
        for (int i = 0; i < provider->GetDataCount(-1); ++i) rows.push_back(provider->GetDataRec(i, -1)->FormatText(templ, i));
        return rows;
    }
    std::vector<std::string> FileChannels() {
        std::vector<CRecItem> list;
        files.LoadSchedules(list);
        std::vector<std::string> out;
        for (const CRecItem& r : list) out.push_back(r.m_sChannelID + (r.m_bCanceled ? "(cancelled)" : ""));
        return out;
    }
    void SetCursor(int index, int top = 0) {
        CViewListWnd& w = *frame.m_pViewList;
        w.m_nTopRow = top;
        w.m_nCurIndex = index;
        w.m_nCursorRow = index < 0 ? -1 : index - top;
        w.m_nCursorCol = 0;
    }
};

const GuideTime kNow = GuideTimeFromFields(2030, 1, 10, 12, 0);

// Loading: start order over every tuner, cancelled bookings gone from the rows and the frame's
// lists, ids made again, states from the file without the recording service.
TEST(ScheduledList, LoadsInStartOrderWithoutCancelled) {
    PinnedNow pin(kNow);
    Page page;
    page.Write({{1, "C3", 5}, {0, "C1", 1}, {0, "C2", -3}, {1, "C4", 2, "R1", true}, {0, "C5", 5}}, kNow);
    // One booking still carries an id another program made before its start was moved.
    std::string text = plat::readFile(page.files.SchedulesPath()).value_or("");
    const std::string c5 = MakeBooking({0, "C5", 5}, kNow).m_sID;
    ASSERT_NE(text.find(c5), std::string::npos);
    text.replace(text.find(c5), c5.size(), "stale");
    ASSERT_TRUE(plat::writeFileAtomic(page.files.SchedulesPath(), text));

    EXPECT_EQ(page.provider->GetDataCount(-1), 0);  // nothing before loading
    page.provider->InitData();
    EXPECT_EQ(page.Rows(), (std::vector<std::string>{"C2 3 0", "C1 1 0", "C3 1 1", "C5 1 0"}));
    size_t inFrame = 0;
    for (const auto& tuner : page.frame.m_arTunerSchedules)
        for (const CRecItem& r : tuner) {
            ++inFrame;
            EXPECT_FALSE(r.m_bCanceled) << r.m_sChannelID;
            EXPECT_EQ(r.m_sID, CRecItem::MakeId(r.m_start, r.m_sChannelID, r.m_nCapIndex)) << r.m_sChannelID;
        }
    EXPECT_EQ(inFrame, 4u);
    EXPECT_EQ(page.provider->GetDataRec(4, -1), nullptr);
    EXPECT_EQ(page.provider->GetDataRec(-1, -1), nullptr);
    std::vector<std::string> types;
    page.provider->GetRecTypes(types);
    EXPECT_EQ(types, std::vector<std::string>{"TVSchedDataRec"});
    EXPECT_EQ(page.provider->GetDataRec(0, -1)->GetRecType(), "TVSchedDataRec");
    // A booking made from the guide meanwhile shows without loading again.
    page.frame.m_arTunerSchedules[1].push_back(MakeBooking({1, "C6", 3}, kNow));
    EXPECT_EQ(page.Rows()[2], "C6 0 1");
    // The booking whose id the list renewed is still found in the file when it is cancelled.
    page.ShowList();
    page.SetCursor(4);
    ASSERT_EQ(page.Rows("[%channame%]")[4], "C5");
    EXPECT_TRUE(page.provider->OnCommand("_scheduled_delete_", -1));
    EXPECT_EQ(page.FileChannels(), (std::vector<std::string>{"C2", "C1", "C4(cancelled)", "C3"}));
}

TEST(ScheduledList, PickListSwitchesBetweenBookingsAndRules) {
    PinnedNow pin(kNow);
    Page page;
    page.ShowList();
    page.Write({{0, "C1", 1}, {0, "C2", 2}, {0, "C3", 3}}, kNow);
    CSerItem weekly, daily;
    weekly.m_sID = "R1", weekly.m_sChannelID = "S1", weekly.m_nTime = CSerItem::tmWeekly;
    daily.m_sID = "R2", daily.m_sChannelID = "S2", daily.m_nTime = CSerItem::tmDaily;
    page.Rules({weekly, daily});
    page.provider->InitData();
    struct Case {
        const char* list;
        const char* choice;
        bool series;
        std::vector<std::string> rows;
    } cases[] = {
        {"_scheduled_type_", "_scheduled_series_", true, {"S1 4", "S2 5"}},
        {"_scheduled_type_", "_scheduled_other_", true, {"S1 4", "S2 5"}},
        {"_other_type_", "_scheduled_item_", true, {"S1 4", "S2 5"}},
        {"_scheduled_type_", "_scheduled_item_", false, {"C1 0", "C2 0", "C3 0"}},
    };
    for (const Case& c : cases) {
        page.SetCursor(2, 1);
        page.provider->ChangePickList(c.list, c.choice);
        EXPECT_EQ(page.provider->m_bSeries, c.series) << c.list << " " << c.choice;
        EXPECT_EQ(page.provider->GetPickListId("_scheduled_type_"), c.series ? "_scheduled_series_" : "_scheduled_item_");
        EXPECT_EQ(page.Rows("[%channame%] [%shedtype%]"), c.rows) << c.choice;
        // The list window goes back to its top when the page's list was chosen.
        const bool reset = std::string(c.list) == "_scheduled_type_";
        EXPECT_EQ(page.frame.m_pViewList->m_nTopRow, reset ? 0 : 1) << c.list << " " << c.choice;
        EXPECT_EQ(page.frame.m_pViewList->m_nCurIndex, reset ? 0 : 2) << c.list << " " << c.choice;
    }
    EXPECT_EQ(page.provider->GetPickListId("_other_type_"), "");
    EXPECT_TRUE(page.provider->OnSelChanged(1, -1));
    EXPECT_FALSE(page.provider->OnCommand("_scheduled_other_", -1));
}

// Enter: nothing on the rules, not taken without a cursor row or bookings, else the guide at the
// booking's channel and start.
TEST(ScheduledList, EnterOpensTheGuideAtTheBooking) {
    PinnedNow pin(kNow);
    Page page;
    page.ShowList();
    page.Write({}, kNow);
    page.provider->InitData();
    page.SetCursor(0);
    EXPECT_FALSE(page.provider->OnKey(plat::VK_RETURN, -1));  // no bookings
    page.Write({{0, "C1", 1}, {1, "C2", 2}}, kNow);
    page.provider->InitData();
    page.SetCursor(-1);
    EXPECT_FALSE(page.provider->OnKey(plat::VK_RETURN, -1));  // no cursor row
    EXPECT_FALSE(page.provider->OnKey(plat::VK_ESCAPE, -1));
    page.provider->m_bSeries = true;
    EXPECT_TRUE(page.provider->OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(page.frame.m_pEPGView, nullptr);
    page.provider->m_bSeries = false;
    page.SetCursor(1);
    // A page whose list has its own command for Enter: the list window ran it; no guide.
    _CViewPanel view;
    view.m_mainPanels.emplace_back();
    view.m_mainPanels[0].m_sOnSelect = "run(_play_)";
    page.frame.m_pCurrentView = &view;
    EXPECT_TRUE(page.provider->OnKey(plat::VK_RETURN, -1));
    EXPECT_EQ(page.frame.m_pEPGView, nullptr);
    view.m_mainPanels[0].m_sOnSelect.clear();
    EXPECT_TRUE(page.provider->OnKey(plat::VK_RETURN, -1));
    page.frame.m_pCurrentView = nullptr;
    CEPGView& grid = page.frame.GuideGrid();
    EXPECT_EQ(grid.m_sChannel, "C2");
    EXPECT_EQ(grid.m_tStart, kNow + 2 * kHour);
}

TEST(ScheduledList, ManualScheduleWindowNeedsARecordingDevice) {
    ndx::test::ensureUi();  // the window measures its buttons' texts
    Page page;
    page.ShowList();
    page.frame.m_arTunerOrder[0] = -1;
    EXPECT_TRUE(page.provider->OnCommand("_Scheduled_Add_Manual_", -1));
    EXPECT_EQ(page.frame.messages, std::vector<std::string>{
                                       "@No device was selected for recording.\nPlease select recording priority in "
                                       "Configuration Application."});
    EXPECT_FALSE(page.provider->m_ManSchedule.exists());
    page.frame.m_arTunerOrder[0] = 2;
    EXPECT_FALSE(page.provider->OnCommand("_scheduled_add_manual_", -1));  // the frame goes on
    ASSERT_TRUE(page.provider->m_ManSchedule.exists());
    const plat::Rect rc = page.provider->m_ManSchedule.windowRect(), frame = page.frame.windowRect();
    const plat::Rect client = page.frame.clientRect();
    // 400 wide, as high as its rows and buttons, centred on the frame.
    EXPECT_EQ(rc.width(), 400);
    EXPECT_GT(rc.height(), 3 * 70);
    EXPECT_EQ(rc.left, frame.left + (client.width() - 400) / 2);
    EXPECT_EQ(rc.top, frame.top + (client.height() - rc.height()) / 2);
    EXPECT_EQ(page.provider->m_ManSchedule.parent(), page.frame.handle());
    EXPECT_EQ(page.frame.messages.size(), 1u);
    page.provider->m_ManSchedule.DestroyWindow();
}

// The cursor after a row went: the same index, clamped to the last row; the view moves back a
// row when its first row is gone.
TEST(ScheduledList, CursorAfterDelete) {
    PinnedNow pin(kNow);
    struct Case {
        int rows, cursor, top;
        int wantCursor, wantTop, wantRow, wantLeft;
    } cases[] = {
        {4, 1, 0, 1, 0, 1, 3},
        {4, 3, 0, 2, 0, 2, 3},
        {4, 3, 3, 2, 2, 0, 3},
        {4, -1, 0, -1, 0, -1, 4},  // no cursor row: nothing goes
        {1, 0, 0, -1, 0, -1, 0},   // the only row: no cursor left
    };
    for (const Case& c : cases) {
        Page page;
        page.ShowList();
        std::vector<Booking> bookings;
        static const char* names[] = {"C1", "C2", "C3", "C4"};
        for (int i = 0; i < c.rows; ++i) bookings.push_back({0, names[i], i + 1});
        page.Write(bookings, kNow);
        page.provider->InitData();
        page.SetCursor(c.cursor, c.top);
        EXPECT_TRUE(page.provider->OnCommand("_scheduled_delete_", -1));
        const CViewListWnd& w = *page.frame.m_pViewList;
        EXPECT_EQ(w.m_nCurIndex, c.wantCursor) << c.rows << "/" << c.cursor << "/" << c.top;
        EXPECT_EQ(w.m_nTopRow, c.wantTop) << c.rows << "/" << c.cursor << "/" << c.top;
        EXPECT_EQ(w.m_nCursorRow, c.wantRow) << c.rows << "/" << c.cursor << "/" << c.top;
        EXPECT_EQ(page.provider->GetDataCount(-1), c.wantLeft);
        EXPECT_EQ(page.FileChannels().size(), size_t(c.wantLeft));
    }
}

// Without the recording service a cancel still reaches the file, in one locked change that
// keeps what another program booked meanwhile; the frame's list is then the file's.
TEST(ScheduledList, CancelWithoutTheRecordingServiceChangesTheFile) {
    PinnedNow pin(kNow);
    Page page;
    page.ShowList();
    page.Write({{0, "C1", 1}, {1, "E1", 2, "R1"}, {0, "C3", 3}}, kNow);
    CSerItem rule;
    rule.m_sID = "R1", rule.m_sChannelID = "E1", rule.m_nCapIndex = 1, rule.m_nTime = CSerItem::tmDaily;
    page.Rules({rule});
    page.provider->InitData();
    // The web server books while the page shows.
    ASSERT_TRUE(page.files.UpdateSchedules([&](std::vector<CRecItem>& list) {
        InsertByStart(list, MakeBooking({0, "W1", 4}, kNow));
        return true;
    }).ok());

    page.SetCursor(0);
    EXPECT_TRUE(page.provider->OnCommand("_scheduled_delete_", -1));
    EXPECT_TRUE(page.frame.messages.empty());  // a single booking goes without a question
    EXPECT_EQ(page.FileChannels(), (std::vector<std::string>{"E1", "C3", "W1"}));
    EXPECT_EQ(page.Rows("[%channame%] [%shedtype%]"), (std::vector<std::string>{"E1 2", "C3 0", "W1 0"}));

    // A series booking: asked first; declined, nothing changes.
    page.SetCursor(0);
    page.frame.answer = 0;
    EXPECT_TRUE(page.provider->OnCommand("_SCHEDULED_DELETE_", -1));
    EXPECT_EQ(page.frame.messages,
              std::vector<std::string>{"@!This show is part of a series!\n@!Are you sure you want to cancel the recording ?!"});
    EXPECT_EQ(page.FileChannels(), (std::vector<std::string>{"E1", "C3", "W1"}));
    // Confirmed: it stays in the file marked cancelled, so its rule does not book it again.
    page.frame.answer = 1;
    EXPECT_TRUE(page.provider->OnCommand("_scheduled_delete_", -1));
    EXPECT_EQ(page.FileChannels(), (std::vector<std::string>{"E1(cancelled)", "C3", "W1"}));
    EXPECT_EQ(page.Rows("[%channame%]"), (std::vector<std::string>{"C3", "W1"}));
    EXPECT_EQ(page.frame.FindSchedule("E1", kNow + 2 * kHour, kNow + 3 * kHour, false), -1);
}

TEST(ScheduledList, CancelARuleWithoutTheRecordingService) {
    PinnedNow pin(kNow);
    Page page;
    page.ShowList();
    page.Write({{1, "E1", 2, "R1"}, {1, "E1", 26, "R1"}, {0, "E2", 3, "R2"}, {0, "C1", 4}}, kNow);
    CSerItem r1, r2;
    r1.m_sID = "R1", r1.m_sChannelID = "E1", r1.m_nCapIndex = 1, r1.m_nTime = CSerItem::tmDaily;
    r2.m_sID = "R2", r2.m_sChannelID = "E2", r2.m_nCapIndex = 0, r2.m_nTime = CSerItem::tmWeekly;
    page.Rules({r1, r2});
    page.provider->InitData();
    page.provider->ChangePickList("_scheduled_type_", "_scheduled_series_");
    page.SetCursor(0);
    page.frame.answer = 0;
    EXPECT_TRUE(page.provider->OnCommand("_scheduled_delete_", -1));
    EXPECT_EQ(page.frame.messages, std::vector<std::string>{"@Are you sure you want to cancel this series ?"});
    EXPECT_EQ(page.provider->GetDataCount(-1), 2);
    page.frame.answer = 1;
    EXPECT_TRUE(page.provider->OnCommand("_scheduled_delete_", -1));
    // The rule and its bookings left both files; the other rule and the single booking stay.
    std::vector<CSerItem> rules;
    page.files.LoadSeries(rules);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].m_sID, "R2");
    EXPECT_EQ(page.FileChannels(), (std::vector<std::string>{"E2", "C1"}));
    EXPECT_EQ(page.Rows("[%channame%]"), std::vector<std::string>{"E2"});
    EXPECT_EQ(page.frame.m_pViewList->m_nCurIndex, 0);
    page.provider->ChangePickList("_scheduled_type_", "_scheduled_item_");
    EXPECT_EQ(page.Rows("[%channame%]"), (std::vector<std::string>{"E2", "C1"}));
    // Nothing to delete: taken, nothing asked.
    page.provider->ChangePickList("_scheduled_type_", "_scheduled_series_");
    page.SetCursor(-1);
    EXPECT_TRUE(page.provider->OnCommand("_scheduled_delete_", -1));
    EXPECT_EQ(page.frame.messages.size(), 2u);
}

// What the TV link is asked, as a TV-link client and server.
struct RecordingLink : CScheduleLink {
    void RequestSchedules() override { calls.push_back("request"); }
    void SendCancel(const CRecItem& b) override { calls.push_back("cancel " + b.m_sID); }
    void NotifyAll() override { calls.push_back("notify"); }
    std::vector<std::string> calls;
};

TEST(ScheduledList, TVLinkClientAndServer) {
    PinnedNow pin(kNow);
    Page page;
    page.ShowList();
    RecordingLink link;
    page.provider->m_pLink = &link;
    page.Write({{0, "C1", 1}}, kNow);
    CSerItem rule;
    rule.m_sID = "R1", rule.m_sChannelID = "E1";
    page.Rules({rule});
    page.frame.m_pTVView = std::make_unique<CTVView>();
    page.frame.m_pTVView->m_bClientMode = true;
    // A client asks the server shell and leaves its lists to the answer.
    page.provider->InitData();
    EXPECT_EQ(link.calls, std::vector<std::string>{"request"});
    EXPECT_EQ(page.provider->GetDataCount(-1), 0);
    // Its cancel goes to the server shell; its own list drops the booking, the file is the server's.
    page.frame.m_pTVView->m_bClientMode = false;
    page.provider->InitData();
    page.frame.m_pTVView->m_bClientMode = true;
    const std::string id = page.frame.m_arTunerSchedules[0][0].m_sID;
    page.SetCursor(0);
    EXPECT_TRUE(page.provider->OnCommand("_scheduled_delete_", -1));
    EXPECT_EQ(link.calls, (std::vector<std::string>{"request", "cancel " + id}));
    EXPECT_EQ(page.provider->GetDataCount(-1), 0);
    EXPECT_EQ(page.FileChannels(), std::vector<std::string>{"C1"});
    // A server tells its clients when a rule went.
    page.frame.m_pTVView->m_bClientMode = false;
    page.frame.m_pTVView->m_bServerMode = true;
    page.provider->ChangePickList("_scheduled_type_", "_scheduled_series_");
    page.SetCursor(0);
    EXPECT_TRUE(page.provider->OnCommand("_scheduled_delete_", -1));
    EXPECT_EQ(link.calls.back(), "notify");
    page.frame.m_pTVView.reset();
}

// --- with the recording service ------------------------------------------------------------------

using ndx::test::RecState;

// States come from the service; a cancel reaches it and the file while a second program books
// through the service, and what that program booked is still in the file afterwards.
TEST(ScheduledListWithService, StatesAndCancelsWhileAnotherProgramBooks) {
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVRec"));
    ASSERT_TRUE(ndx::test::StageTwoTunersStill());
    const GuideTime now = GuideNow() - GuideNow() % kHour;
    {
        Page page;
        page.ShowList();
        ASSERT_EQ(page.frame.LoadCaptureDevices(), 2);
        page.Write({{0, "C1", 24}, {1, "E1", 30, "R1"}, {1, "C2", 48}}, now);
        CSerItem rule;
        rule.m_sID = "R1", rule.m_sChannelID = "E1", rule.m_nCapIndex = 1, rule.m_nTime = CSerItem::tmDaily;
        page.Rules({rule});
        ASSERT_TRUE(page.frame.ConnectRecorder());
        ASSERT_TRUE(CRecDispatch(page.frame.m_recorder).Update(-1));
        // A booking the service has not read yet: unknown to it, pending by the file alone.
        ASSERT_TRUE(page.files.UpdateSchedules([&](std::vector<CRecItem>& list) {
            InsertByStart(list, MakeBooking({0, "N1", 60}, now));
            return true;
        }).ok());
        page.provider->InitData();
        EXPECT_EQ(page.Rows("[%channame%] [%status%] [%devicename%]"),
                  (std::vector<std::string>{"C1 1 Test DVB-T_DVBT", "E1 1 Test DVB-T 2_DVBT",
                                            "C2 1 Test DVB-T 2_DVBT", "N1 0 Test DVB-T_DVBT"}));

        // A second program books through the service while the page cancels.
        plat::Process web;
        ASSERT_TRUE(web.start(NDX_REC_CLIENT, {"book", "10", "web", "0"}));
        const std::string c1 = page.frame.m_arTunerSchedules[0][0].m_sID;
        page.SetCursor(0);
        EXPECT_TRUE(page.provider->OnCommand("_scheduled_delete_", -1));
        EXPECT_EQ(RecState(0, c1), 0);  // the service no longer knows it
        page.SetCursor(0);              // the series booking
        EXPECT_TRUE(page.provider->OnCommand("_scheduled_delete_", -1));
        ASSERT_TRUE(web.wait(120000));
        EXPECT_EQ(web.exitCode(), 0);

        std::vector<CRecItem> list;
        page.files.LoadSchedules(list);
        int fromWeb = 0;
        std::vector<std::string> ours;
        for (const CRecItem& r : list) {
            if (r.m_sChannelID.rfind("web", 0) == 0) ++fromWeb;
            else ours.push_back(r.m_sChannelID + (r.m_bCanceled ? "(cancelled)" : ""));
        }
        EXPECT_EQ(fromWeb, 10);
        EXPECT_EQ(ours, (std::vector<std::string>{"E1(cancelled)", "C2", "N1"}));

        // The rule: gone with its bookings from both files and from the service.
        const std::string c2 = MakeBooking({1, "C2", 48}, now).m_sID;
        page.provider->ChangePickList("_scheduled_type_", "_scheduled_series_");
        page.SetCursor(0);
        EXPECT_TRUE(page.provider->OnCommand("_scheduled_delete_", -1));
        std::vector<CSerItem> rules;
        page.files.LoadSeries(rules);
        EXPECT_TRUE(rules.empty());
        page.files.LoadSchedules(list);
        EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const CRecItem& r) { return r.m_sSeries == "R1"; }), 0);
        EXPECT_EQ(list.size(), 12u);
        EXPECT_EQ(RecState(1, c2), 1);

        // A booking the file and the service still know by an id made before: the cancel
        // finds it in the file, and the service reads the file again and lets it go.
        std::string text = plat::readFile(page.files.SchedulesPath()).value_or("");
        ASSERT_NE(text.find(c2), std::string::npos);
        text.replace(text.find(c2), c2.size(), "stale");
        ASSERT_TRUE(plat::writeFileAtomic(page.files.SchedulesPath(), text));
        ASSERT_TRUE(CRecDispatch(page.frame.m_recorder).Update(1));
        EXPECT_EQ(RecState(1, "stale"), 1);
        page.provider->ChangePickList("_scheduled_type_", "_scheduled_item_");
        ASSERT_EQ(page.Rows("[%channame%]")[0], "C2");
        page.SetCursor(0);
        EXPECT_TRUE(page.provider->OnCommand("_scheduled_delete_", -1));
        page.files.LoadSchedules(list);
        EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const CRecItem& r) { return r.m_sChannelID == "C2"; }), 0);
        EXPECT_EQ(RecState(1, "stale"), 0);
        page.frame.m_recorder = nullptr;
    }
    EXPECT_TRUE(ndx::test::QuitService("ZTVRec"));
}

}  // namespace
