// The guide grid's programme menu with the real recording service on two virtual tuners:
// Enter with auto-select on airing, booked, future and past programmes, the entries offered
// for one and two devices, busy devices, the series question on cancel, the airing steps,
// the menu over TV, and the filter value menu with "@All" and a value nothing matches.
// Bookings and cancels are one locked change of Schedules.xml: a booking another program
// wrote meanwhile is still there afterwards.
#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "epgview_fixture.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "providers/dispatch.h"
#include "records/guidetime.h"
#include "records/schedules.h"
#include "recorder_stage.h"
#include "services.h"
#include "shelltv/epgprovider.h"
#include "shelltv/epgview.h"
#include "skin/popups.h"

namespace {

constexpr GuideTime kHour = 3600;

// The grid measures its texts: a GUI application for its fonts.
class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char arg0[] = "shelltv_epgcommands_tests";
        static char* argv[] = {arg0, nullptr};
        if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

// A frame whose menus and questions are answered by the test; the lines of each menu shown
// are kept as "id text".
class MenuFrame : public CMainFrame {
public:
    int RunPopMenu(CPopMenu& menu) override {
        std::vector<std::string> lines;
        for (const CMenuLineSel& l : menu.m_wndList.m_aLines)
            lines.push_back(std::to_string(l.m_nId) + " " + l.m_sText);
        menus.push_back(std::move(lines));
        // The menu style's width while the menu runs, and whether the menu has the style.
        const _CViewPanel* pop = FindPanelStyle("popMenu");
        looks.push_back((pop ? pop->m_design.m_width.m_sText : "-") + (menu.m_pStyle ? "" : " plain"));
        if (choices.empty()) return -1;
        const int id = choices.front();
        choices.pop_front();
        return id;
    }
    int PopMessage(const std::string& text, int flags, plat::WindowHandle = plat::kNoWindow) override {
        messages.push_back(text);
        return flags == 4 ? answer : 1;
    }
    std::vector<std::vector<std::string>> menus;
    std::vector<std::string> looks;
    std::deque<int> choices;
    std::vector<std::string> messages;
    int answer = 1;
};

// Three channels of hourly programmes from two hours before now: "<ch> past", "<ch> now",
// "<ch> next", "<ch> later"; channel 2's are all "News" and the others "Drama".
struct MenuStage {
    CKetTVPVRApp app;
    MenuFrame frame;
    CChannelTransArray lineup;
    std::unique_ptr<CEPGView> grid;
    CScheduleFiles files;
    GuideTime now;

    MenuStage() : files(plat::joinPath(plat::dataFolder(), "Guide")), now(GuideNow() - GuideNow() % kHour) {
        app.m_rcFrame = {0, 0, 1280, 720};
        frame.onMessage(plat::WM_CREATE, {});
        frame.onMessage(plat::WM_DESTROY, {});
        frame.onMessage(plat::WM_KEYDOWN, [](plat::WParam, plat::LParam) -> plat::LResult { return 0; });
        plat::CreateParams cp;
        cp.className = "NuvadexTestFrame";
        cp.style = plat::WS_POPUP;
        cp.rect = app.m_rcFrame;
        frame.create(cp);
        frame.m_rcClient = frame.clientRect();
        frame.m_sDataFolder = plat::dataFolder();
        frame.m_pCurChannels = &lineup;
        frame.m_arTunerOrder.fill(-1);
        frame.m_arTunerOrder[0] = 0;
        frame.m_arTunerOrder[1] = 1;
        auto pop = std::make_unique<_CViewPanel>();
        pop->m_sName = "popMenu";
        pop->m_design.m_width.SetText("25%");
        frame.m_arPanelStyles.push_back(std::move(pop));
        for (int n = 1; n <= 3; ++n) {
            auto l = std::make_unique<CChannelTrans>();
            l->m_Channel.m_nNumber = n;
            l->m_Channel.m_sId = "c" + std::to_string(n);
            l->m_Channel.m_sDesc = "Channel " + std::to_string(n);
            lineup.push_back(std::move(l));
            auto g = std::make_unique<CChannelTrans>();
            g->m_Channel.m_sId = "c" + std::to_string(n);
            const char* names[] = {"past", "now", "next", "later"};
            for (int i = 0; i < 4; ++i) {
                auto p = std::make_unique<CProgData>();
                p->m_sProgName = "c" + std::to_string(n) + " " + names[i];
                p->m_start = now + (i - 1) * kHour;
                p->m_end = p->m_start + kHour;
                p->m_arCategories.push_back(n == 2 ? "News" : "Drama");
                g->m_arProgs.push_back(std::move(p));
            }
            frame.m_arGuideChannels.push_back(std::move(g));
        }
    }
    ~MenuStage() {
        grid.reset();
        frame.m_recorder = nullptr;
        frame.destroy();
    }
    void Open(bool overTV = false) {
        grid = std::make_unique<CEPGView>(&frame);
        grid->m_tStart = now - kHour;
        grid->m_pViewPanel = gridtest::GridView(4);
        plat::CreateParams cp;
        cp.className = "CEPGView";
        cp.style = plat::WS_CHILD | plat::WS_VISIBLE;
        cp.rect = {0, 0, 1200, 600};
        cp.parent = overTV ? plat::kNoWindow : frame.handle();
        if (overTV) cp.style = plat::WS_POPUP;
        ASSERT_TRUE(grid->Create(cp));
        grid->renderToImage();
    }
    // Selects the programme titled title by a click on its cell; false when not shown.
    bool Select(const std::string& title) {
        grid->renderToImage();
        for (const CRowCells& row : grid->m_arRows)
            for (const CRowColData& c : row) {
                const CChannelTransArray& src =
                    grid->m_sFilterValue.empty() ? frame.m_arGuideChannels : grid->m_arFiltered;
                const CChannelTrans& channel = *src[static_cast<size_t>(c.m_nGuideChannel)];
                if (channel.m_arProgs[static_cast<size_t>(c.m_nGuideProg)]->m_sProgName != title) continue;
                const plat::Point at{(c.m_rc.left + c.m_rc.right) / 2, (c.m_rc.top + c.m_rc.bottom) / 2};
                grid->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(at.x, at.y));
                grid->send(plat::WM_LBUTTONUP, 0, plat::makeLParam(at.x, at.y));
                grid->renderToImage();
                return true;
            }
        return false;
    }
    void Pump() {
        plat::Message m;
        while (plat::peekMessage(m)) plat::dispatchMessage(m);
    }
    // The file's bookings as "<channel> <programme start hour from now> <device>[ cancelled]",
    // sorted; those of the second program ("agent…") left out.
    std::vector<std::string> File() {
        std::vector<CRecItem> list;
        files.LoadSchedules(list);
        std::vector<std::string> out;
        for (const CRecItem& r : list)
            if (r.m_sChannelID.rfind("agent", 0) != 0)
                out.push_back(r.m_sChannelID + " " + std::to_string((r.m_start - now) / kHour) + " " +
                              std::to_string(r.m_nCapIndex) + (r.m_bCanceled ? " cancelled" : ""));
        std::sort(out.begin(), out.end());
        return out;
    }
    CRecItem Booking(const char* channel, int hour, int device, const char* series = "") {
        CRecItem r;
        r.m_sChannelID = channel;
        r.m_start = now + hour * kHour;
        r.m_end = r.m_start + kHour;
        r.m_nCapIndex = device;
        r.m_sSeries = series;
        r.MakeId();
        return r;
    }
    // Another program adds a booking to the file, as the web server does.
    void OtherWriter(const CRecItem& r) {
        ASSERT_TRUE(files.UpdateSchedules([&](std::vector<CRecItem>& l) {
            InsertByStart(l, r);
            return true;
        }).ok());
    }
};

constexpr int kToolsEntry = 280;

std::vector<std::string> EntryIds(const std::vector<std::string>& lines) {
    std::vector<std::string> ids;
    for (const std::string& l : lines) ids.push_back(l.substr(0, l.find(' ')));
    return ids;
}

// --- with the recording service ------------------------------------------------------------------

TEST(GuideProgramMenuService, MenuCasesWithTheRecordingService) {
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVRec"));
    ASSERT_TRUE(ndx::test::StageTwoTunersStill());
    {
        MenuStage s;
        ASSERT_EQ(s.frame.LoadCaptureDevices(), 2);
        std::vector<CRecItem> start{s.Booking("c1", 2, 0), s.Booking("c3", 1, 1, "R1")};
        ASSERT_TRUE(s.files.SaveSchedules(start).ok());
        s.frame.LoadSchedules();
        ASSERT_TRUE(s.frame.ConnectRecorder());
        ASSERT_TRUE(CRecDispatch(s.frame.m_recorder).Update(-1));
        s.Open();
        s.frame.m_pTVView = std::make_unique<CTVView>();
        s.frame.m_pTVView->m_pFrame = &s.frame;
        ASSERT_TRUE(s.frame.m_pTVView->CreateWnd(s.frame.handle(), {0, 0, 320, 240}));
        s.frame.m_bAutoSelectInGuide = true;
        // A booking the web server made after the frame read the file, and a second program
        // that books through the recording service while the grid books and cancels.
        const CRecItem web = s.Booking("web", 6, 1);
        s.OtherWriter(web);
        plat::Process agent;
        ASSERT_TRUE(agent.start(NDX_REC_CLIENT, {"book", "10", "agent", "0"}));

        // Enter with auto-select: the default entry runs without a menu.
        struct Case {
            const char* title;
            int answer;  // to a question
            std::vector<std::string> file;
            std::vector<std::string> messages;
            const char* tvCall;  // the live-TV view's last call, "" none
            int viewId;          // the frame's view afterwards
        };
        const Case cases[] = {
            // Airs now, free: watched at once.
            {"c2 now", 1, {"c1 2 0", "c3 1 1", "web 6 1"}, {}, "SetChannel 2 ", 0},
            // Future and free: booked on the first free device of the slots.
            {"c2 next", 1, {"c1 2 0", "c2 1 0", "c3 1 1", "web 6 1"}, {}, "", 0},
            // Booked, a single booking: cancelled without a question.
            {"c1 later", 1, {"c2 1 0", "c3 1 1", "web 6 1"}, {}, "", 0},
            // Booked by a series rule: the question, declined, leaves it all.
            {"c3 next", 2, {"c2 1 0", "c3 1 1", "web 6 1"},
             {"@!This show is part of a series!\n@!Are you sure you want to cancel the recording ?!"}, "", 0},
            // Accepted: kept in the file marked cancelled, so that the rule does not book it again.
            {"c3 next", 1, {"c2 1 0", "c3 1 1 cancelled", "web 6 1"},
             {"@!This show is part of a series!\n@!Are you sure you want to cancel the recording ?!"}, "", 0},
            // Over: the details page.
            {"c1 past", 1, {"c2 1 0", "c3 1 1 cancelled", "web 6 1"}, {}, "", 3},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.title);
            s.frame.messages.clear();
            s.frame.m_pTVView->m_arCalls.clear();
            s.frame.answer = c.answer;
            s.frame.m_nViewId = 0;
            ASSERT_TRUE(s.Select(c.title));
            s.grid->send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
            s.Pump();
            EXPECT_TRUE(s.frame.menus.empty());
            EXPECT_EQ(s.File(), c.file);
            EXPECT_EQ(s.frame.messages, c.messages);
            const auto& calls = s.frame.m_pTVView->m_arCalls;
            EXPECT_EQ(std::find(calls.begin(), calls.end(), std::string(c.tvCall)) != calls.end(), *c.tvCall != 0);
            EXPECT_EQ(s.frame.m_nViewId, c.viewId);
            s.frame.m_pEPGView = nullptr;
        }
        ASSERT_TRUE(agent.wait(120000));
        EXPECT_EQ(agent.exitCode(), 0);
        std::vector<CRecItem> all;
        ASSERT_TRUE(s.files.LoadSchedules(all).ok());
        EXPECT_EQ(std::count_if(all.begin(), all.end(),
                                [](const CRecItem& r) { return r.m_sChannelID.rfind("agent", 0) == 0; }),
                  10);
        // The frame's lists are the file's, the other writer's booking included; the
        // service knows the bookings it was told of and no longer the cancelled one.
        EXPECT_TRUE(std::any_of(s.frame.m_arTunerSchedules[1].begin(), s.frame.m_arTunerSchedules[1].end(),
                                [&](const CRecItem& r) { return r.m_sID == web.m_sID; }));
        EXPECT_EQ(ndx::test::RecState(0, s.Booking("c2", 1, 0).m_sID), 1);
        EXPECT_EQ(ndx::test::RecState(0, s.Booking("c1", 2, 0).m_sID), 0);
        EXPECT_EQ(ndx::test::RecState(1, web.m_sID), 1);

        // The entries offered: two devices give "Record with" per free device; a device busy
        // at that time is left out; with both busy there is no record entry.
        s.frame.m_bAutoSelectInGuide = false;
        struct Entries {
            const char* title;
            int devices;  // tuner slots used
            std::vector<std::string> lines;
        };
        const std::string dev0 = s.frame.m_capDevices.GetAt(0)->m_sDeviceName;
        const std::string dev1 = s.frame.m_capDevices.GetAt(1)->m_sDeviceName;
        const std::vector<std::string> tail{"210 @Search for Program", "220 @Additional Airings",
                                            "200 @Program Details",
                                            "230 @Select by Genre", "240 @Select by Rating", "250 @Select by Actor",
                                            "260 @Select by Director", "280 @Tools"};
        auto with = [&](std::vector<std::string> head) {
            head.insert(head.end(), tail.begin(), tail.end());
            return head;
        };
        const Entries entries[] = {
            {"c1 later", 2, with({"0 Record with " + dev0, "1 Record with " + dev1})},
            {"c1 later", 1, with({"0 Record this Program"})},
            // c2 next is booked on device 0 and c3 next on device 1 (cancelled: free again).
            {"c1 next", 2, with({"0 Record with " + dev1})},
            {"c2 now", 2, with({"150 @Watch this Program", "0 Record with " + dev0, "1 Record with " + dev1})},
            {"c2 next", 2, with({"100 @Cancel Recording"})},
            {"c2 past", 2, with({})},
        };
        for (const Entries& e : entries) {
            SCOPED_TRACE(e.title);
            s.frame.m_arTunerOrder[1] = e.devices == 2 ? 1 : -1;
            s.frame.menus.clear();
            ASSERT_TRUE(s.Select(e.title));
            s.grid->send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
            ASSERT_EQ(s.frame.menus.size(), 1u);
            EXPECT_EQ(s.frame.menus[0], e.lines);
            EXPECT_EQ(s.frame.looks.back(), "33%");
            EXPECT_EQ(s.frame.FindPanelStyle("popMenu")->m_design.m_width.m_sText, "25%");
        }
        // Both devices busy: a booking of the other writer fills device 1 at c1 next.
        s.OtherWriter(s.Booking("web2", 1, 1));
        s.frame.LoadSchedules();
        s.frame.menus.clear();
        ASSERT_TRUE(s.Select("c1 next"));
        s.grid->send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
        ASSERT_EQ(s.frame.menus.size(), 1u);
        EXPECT_EQ(s.frame.menus[0], with({}));
        // A record entry chosen from the menu books on its device.
        s.frame.menus.clear();
        s.frame.choices = {1};
        ASSERT_TRUE(s.Select("c3 later"));
        s.grid->send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
        const std::vector<std::string> file = s.File();
        EXPECT_NE(std::find(file.begin(), file.end(), "c3 2 1"), file.end());
        EXPECT_NE(std::find(file.begin(), file.end(), "web 6 1"), file.end());
    }
    EXPECT_TRUE(ndx::test::QuitService("ZTVRec"));
}

// --- without the service -------------------------------------------------------------------------

// "@Prev Airing" and the others follow the provider's list and its position.
TEST(GuideProgramMenu, AiringStepsFollowTheProvidersList) {
    MenuStage s;
    s.Open();
    auto provider = std::make_unique<CEPGDataProvider>(&s.frame);
    CEPGDataProvider& p = *provider;
    s.frame.m_pEPGProvider = std::move(provider);
    for (int n : {1, 3}) {
        auto row = std::make_unique<CChanProgDataEx2>();
        row->m_Channel = s.lineup[static_cast<size_t>(n - 1)]->m_Channel;
        row->m_Prog = *s.frame.m_arGuideChannels[static_cast<size_t>(n - 1)]->m_arProgs[2];
        p.m_arRows.push_back(std::move(row));
    }
    struct Case {
        int mode, enterRow;
        std::vector<std::string> steps;  // the step entries offered
    };
    const Case cases[] = {
        {CEPGDataProvider::kModeAirings, -1, {}},
        {CEPGDataProvider::kModeAirings, 0, {"222"}},
        {CEPGDataProvider::kModeAirings, 1, {"221"}},
        {CEPGDataProvider::kModeSearch, 0, {"224"}},
        {CEPGDataProvider::kModeSearch, 1, {"223"}},
        {CEPGDataProvider::kModeFiltered, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.enterRow));
        p.m_nMode = c.mode;
        p.m_nEnterRow = c.enterRow;
        s.frame.menus.clear();
        ASSERT_TRUE(s.Select("c1 now"));
        s.grid->ShowProgramMenu(false);
        ASSERT_EQ(s.frame.menus.size(), 1u);
        std::vector<std::string> steps;
        for (const std::string& id : EntryIds(s.frame.menus[0]))
            if (id >= "221" && id <= "224") steps.push_back(id);
        EXPECT_EQ(steps, c.steps);
    }
    // The next airing: the grid moves to its channel and start.
    p.m_nMode = CEPGDataProvider::kModeAirings;
    p.m_nEnterRow = 0;
    s.frame.choices = {222};
    s.grid->ShowProgramMenu(false);
    EXPECT_EQ(p.m_nEnterRow, 1);
    EXPECT_EQ(s.grid->m_sChannel, "c3");
    EXPECT_EQ(s.grid->m_tStart, s.now + kHour);
}

// Over TV the menu offers closing instead of the frame's entries; every action that leaves the
// grid posts Escape, which closes it.
TEST(GuideProgramMenu, OverTVClosesWithEscape) {
    ASSERT_TRUE(ndx::test::StageTwoTunersStill());
    {
        MenuStage s;
        ASSERT_EQ(s.frame.LoadCaptureDevices(), 2);
        std::vector<CRecItem> first{s.Booking("c1", 2, 0)};
        ASSERT_TRUE(s.files.SaveSchedules(first).ok());
        s.frame.LoadSchedules();
        struct Case {
            const char* title;
            std::vector<std::string> ids;  // the entries offered
            int choice;
            std::vector<std::string> file;  // afterwards
        };
        const Case cases[] = {
            {"c2 now", {"150", "0", "1", "300"}, 150, {"c1 2 0"}},
            {"c2 next", {"0", "1", "300"}, 1, {"c1 2 0", "c2 1 1"}},
            {"c1 later", {"100", "300"}, 100, {"c2 1 1"}},
            {"c1 past", {"300"}, 300, {"c2 1 1"}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.title);
            s.Open(true);
            s.frame.menus.clear();
            s.frame.choices = {c.choice};
            ASSERT_TRUE(s.Select(c.title));
            s.grid->ShowProgramMenu(false);
            ASSERT_EQ(s.frame.menus.size(), 1u);
            EXPECT_EQ(EntryIds(s.frame.menus[0]), c.ids);
            EXPECT_EQ(s.frame.looks.back(), "40%");
            EXPECT_EQ(s.frame.FindPanelStyle("popMenu")->m_design.m_width.m_sText, "25%");
            EXPECT_EQ(s.File(), c.file);
            EXPECT_TRUE(s.grid->exists());
            s.Pump();
            EXPECT_FALSE(s.grid->exists());
        }
    }
}

// Without capture devices there is nothing to book or watch: the menu over TV only closes. It
// is 40% wide, and without the frame's style while the live-TV view has its window.
TEST(GuideProgramMenu, OverTVWithoutDevices) {
    MenuStage s;
    s.Open(true);
    struct Case {
        const char* title;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"c1 past", {"300"}},
        {"c1 next", {"300"}},  // no capture device: no booking entries
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        s.frame.menus.clear();
        ASSERT_TRUE(s.Select(c.title));
        s.grid->ShowProgramMenu(false);
        ASSERT_EQ(s.frame.menus.size(), 1u);
        EXPECT_EQ(EntryIds(s.frame.menus[0]), c.ids);
        EXPECT_EQ(s.frame.looks.back(), "40%");
    }
    // With the live-TV view's window the menu goes without the frame's style.
    s.frame.m_pTVView = std::make_unique<CTVView>();
    ASSERT_TRUE(s.frame.m_pTVView->CreateWnd(s.frame.handle(), {0, 0, 320, 240}));
    s.grid->ShowProgramMenu(false);
    EXPECT_EQ(s.frame.looks.back(), "40% plain");
    s.frame.choices = {300};
    s.grid->ShowProgramMenu(false);
    EXPECT_TRUE(s.grid->exists());
    s.Pump();
    EXPECT_FALSE(s.grid->exists());
}

// The filter value menu: a value narrows the rows, "@All" shows the whole line-up from now, a
// value nothing matches puts the previous filter back with a message; the kind from the
// frame's pick list starts without a value. The provider's filter stays the grid's.
TEST(GuideProgramMenu, FilterChoiceAndPutBack) {
    MenuStage s;
    s.Open();
    struct Case {
        int entry;                // menu entry, or 0 for the filter-value word
        std::vector<int> values;  // the value menu's choice
        const char* value;        // the grid's filter value afterwards
        size_t rows;              // channels shown
        bool message;
    };
    const Case cases[] = {
        {230, {1}, "Drama", 2, false},
        {0, {2}, "News", 1, false},
        {0, {0}, "", 3, false},  // "@All"
        {0, {-1}, "", 3, false}, // no choice: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        s.frame.menus.clear();
        s.frame.messages.clear();
        s.frame.choices.clear();
        if (c.entry) s.frame.choices.push_back(c.entry);
        s.frame.choices.insert(s.frame.choices.end(), c.values.begin(), c.values.end());
        if (c.entry) {
            ASSERT_TRUE(s.Select("c1 now"));
        }
        // A chosen filter shows the guide from now.
        s.grid->m_tStart = s.now + 5 * kHour;
        if (c.entry) s.grid->ShowProgramMenu(false);
        else EXPECT_TRUE(s.grid->OnCommand("_guide_filter_val_"));
        EXPECT_EQ(s.grid->m_sFilterValue, c.value);
        EXPECT_EQ(s.grid->ShownChannels()->size(), c.rows);
        EXPECT_EQ(s.frame.messages.empty(), !c.message);
        auto* p = dynamic_cast<CEPGDataProvider*>(s.frame.m_pEPGProvider.get());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_sFilterValue, s.grid->m_sFilterValue);
        EXPECT_EQ(s.grid->m_tStart, c.values[0] >= 0 ? GuideNow() : s.now + 5 * kHour);
    }
    // A rating filter whose value matches nothing in view: the kept filter comes back.
    s.grid->m_sFilterType = "_guide_flt_genre_";
    s.grid->m_sFilterValue = "News";
    s.grid->m_tStart = GuideNow();
    s.grid->BuildFilteredChannels(s.grid->m_tStart);
    // The only rated programme airs long after the grid's hours.
    auto late = std::make_unique<CProgData>();
    late->m_sProgName = "c1 late";
    late->m_start = s.now + 10 * kHour;
    late->m_end = late->m_start + kHour;
    late->m_sProgRating = "PG";
    s.frame.m_arGuideChannels[0]->m_arProgs.push_back(std::move(late));
    s.frame.choices = {240, 1};
    s.frame.messages.clear();
    ASSERT_TRUE(s.Select("c2 now"));
    s.grid->ShowProgramMenu(false);
    EXPECT_EQ(s.frame.messages, (std::vector<std::string>{"@No Programs Found !"}));
    EXPECT_EQ(s.grid->m_sFilterType, "_guide_flt_genre_");
    EXPECT_EQ(s.grid->m_sFilterValue, "News");
    EXPECT_EQ(s.grid->m_arFiltered.size(), 1u);

    // The kind from the pick list: no value, the whole line-up.
    s.grid->SetFilter("_guide_flt_type_", "_guide_flt_actor_");
    EXPECT_EQ(s.grid->m_sFilterType, "_guide_flt_actor_");
    EXPECT_EQ(s.grid->m_sFilterValue, "");
    EXPECT_EQ(s.grid->ShownChannels()->size(), 3u);
}

// Watching: a live-TV view with a window is retuned (its channel before kept); without one the
// view's window is made and the TV opened on the frame's device, and the window shows once
// its 200 ms timer ran; an open that fails leaves no window.
TEST(GuideProgramMenu, WatchTunesOrOpensLiveTV) {
    ASSERT_TRUE(ndx::test::StageTwoTunersStill());
    struct Case {
        bool window;     // the view has a window already
        int openAnswer;  // the scripted open
        std::vector<std::string> calls;
        bool shown;
    };
    const Case cases[] = {
        {true, 1, {"SetChannel 2 "}, false},
        {false, 1, {"OpenTV 1 2", "StartTV"}, true},
        {false, 0, {"OpenTV 1 2"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.window) + " " + std::to_string(c.openAnswer));
        MenuStage s;
        ASSERT_EQ(s.frame.LoadCaptureDevices(), 2);
        s.frame.m_nViewCapIndex = 1;
        s.frame.m_pTVView = std::make_unique<CTVView>();
        CTVView& tv = *s.frame.m_pTVView;
        tv.m_pFrame = &s.frame;
        tv.m_nOpenAnswer = c.openAnswer;
        tv.m_nCurChannel = 3;
        if (c.window) {
            ASSERT_TRUE(tv.CreateWnd(s.frame.handle(), {0, 0, 320, 240}));
        }
        s.Open();
        s.frame.choices = {150};
        ASSERT_TRUE(s.Select("c2 now"));
        s.grid->ShowProgramMenu(false);
        std::vector<std::string> calls;
        for (const std::string& call : tv.m_arCalls)
            if (call.rfind("SetChannel", 0) == 0 || call.rfind("OpenTV", 0) == 0 || call == "StartTV")
                calls.push_back(call);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(tv.m_nCurChannel, c.window ? 2 : 3);  // a retune makes it the current channel
        EXPECT_EQ(tv.HasWindow(), c.window || c.openAnswer == 1);
        if (c.shown) {
            EXPECT_FALSE(tv.IsVisible());
            plat::LoopOptions o;
            o.timeoutMs = 30000;
            EXPECT_EQ(plat::runUntil([&] { return tv.IsVisible(); }, o), plat::LoopResult::Done);
        }
        if (tv.HasWindow()) tv.DestroyWnd();
    }
}

// As a TV-link client a booking goes to the link server and into the frame's list, the file
// is left to the server; a cancel drops it from the list. Events 106 and 107 run only when the
// events list has actions for them.
TEST(GuideProgramMenu, LinkClientBookingAndEvents) {
    ASSERT_TRUE(ndx::test::StageTwoTunersStill());
    struct Case {
        const char* events;  // the TV module's events
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"<event id='106' name='Booked'><system function='_sys_standby_'/></event>"
         "<event id='107' name='Cancelled'><system function='_sys_standby_'/></event>",
         {"Event: Booked", "Event: Cancelled"}},
        {"<event id='106' name='Booked'/><event id='107' name='Cancelled'><system function='_sys_standby_'/></event>",
         {"Event: Cancelled"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events);
        MenuStage s;
        ASSERT_EQ(s.frame.LoadCaptureDevices(), 2);
        const std::string log = plat::joinPath(s.frame.m_sDataFolder, "Logs/Events.log");
        plat::makeFolders(plat::parentPath(log));
        plat::removeFile(log);
        ASSERT_TRUE(plat::writeFileAtomic(plat::joinPath(s.frame.m_sDataFolder, "Events.xml"),
                                          std::string("<events><module name='System'/><module name='TV'>") + c.events +
                                              "</module></events>"));
        ASSERT_TRUE(s.frame.m_events.Load(s.frame.m_sDataFolder));
        std::vector<CRecItem> none;
        ASSERT_TRUE(s.files.SaveSchedules(none).ok());
        s.frame.m_pTVView = std::make_unique<CTVView>();
        s.frame.m_pTVView->m_bClientMode = true;
        s.Open();
        s.frame.choices = {1};
        ASSERT_TRUE(s.Select("c2 next"));
        s.grid->ShowProgramMenu(false);
        const CRecItem booked = s.Booking("c2", 1, 1);
        EXPECT_EQ(s.frame.m_pTVView->m_arCalls,
                  (std::vector<std::string>{"SendBooking 1 c2 " + std::to_string(booked.m_start)}));
        ASSERT_EQ(s.frame.m_arTunerSchedules[1].size(), 1u);
        EXPECT_EQ(s.frame.m_arTunerSchedules[1][0].m_sID, booked.m_sID);
        EXPECT_TRUE(s.File().empty());
        // Enter with auto-select on the booked programme cancels it.
        s.frame.m_bAutoSelectInGuide = true;
        ASSERT_TRUE(s.Select("c2 next"));
        s.grid->send(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
        EXPECT_TRUE(s.frame.m_arTunerSchedules[1].empty());
        const std::string text = plat::readFile(log).value_or("");
        std::vector<std::string> logged;
        for (const char* e : {"Event: Booked", "Event: Cancelled"})
            if (text.find(e) != std::string::npos) logged.push_back(e);
        EXPECT_EQ(logged, c.logged);
    }
}

// The guide tools: an import through the real guide service converts the guide file named by
// the profile (the data folder's "Guide/epg.xml" when none is set, which is then stored) into
// the store; without the service neither entry shows a message.
TEST(GuideTools, ImportThroughTheGuideService) {
    MenuStage s;
    const std::string xml = plat::joinPath(s.frame.m_sDataFolder, "Guide/epg.xml");
    const std::string store = plat::joinPath(s.frame.m_sDataFolder, "Guide/Data/EpgData.db");
    plat::makeFolders(plat::parentPath(xml));
    ASSERT_TRUE(plat::copyFile(std::string(NDX_GUIDE_DATA) + "/guide.xml", xml));
    plat::appProfile().writeString("EPG", "EPGXml", "");
    s.Open();
    for (int choice : {1, 2}) {
        s.frame.choices = {kToolsEntry, choice};
        ASSERT_TRUE(s.Select("c1 now"));
        s.grid->ShowProgramMenu(false);
    }
    EXPECT_TRUE(s.frame.messages.empty());
    EXPECT_FALSE(plat::fileExists(store));
    EXPECT_EQ(plat::appProfile().getString("EPG", "EPGXml", ""), xml);

    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVEpg"));
    s.frame.menus.clear();
    s.frame.choices = {2};
    EXPECT_FALSE(s.grid->OnCommand("_guide_tools_"));
    ASSERT_EQ(s.frame.menus.size(), 1u);
    EXPECT_EQ(s.frame.menus[0], (std::vector<std::string>{"1 @Download Guide", "2 @Import Guide"}));
    EXPECT_EQ(s.frame.messages, (std::vector<std::string>{"@Guide download service started the import."}));
    plat::LoopOptions o;
    o.timeoutMs = 120000;
    o.pollMs = 20;
    EXPECT_EQ(plat::runUntil([&] { return plat::fileSize(store) > 0; }, o), plat::LoopResult::Done);
    s.frame.m_guide = nullptr;
    EXPECT_TRUE(ndx::test::QuitService("ZTVEpg"));
}

}  // namespace
