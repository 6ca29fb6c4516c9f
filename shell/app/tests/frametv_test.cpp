// Live TV, the guide's views, the recorded list, web places, home control and general
// settings on a real frame window with a fixture design; the TV view takes its tuner from
// the real recording service where a test frees or reopens one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/details.h"
#include "app/mainframe.h"
#include "app/viewsetup.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/com/binding.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "providers/dispatch.h"
#include "recorder/ztvrec_ids.h"
#include "services.h"
#include "shelltv/epgview.h"
#include "shelltv/tvproviders.h"
#include "providers/ctrldata.h"
#include "skin/htpcmenu.h"
#include "tv/TunerSettings.h"
#include "frame_fixture.h"
#include "ndx_ui.h"

namespace {

const std::string kData = NDX_TV_VIEWS_DATA;

// A frame whose messages and menus the test answers.
class TestFrame : public CMainFrame {
public:
    int PopMessage(const std::string& text, int flags, plat::WindowHandle = plat::kNoWindow) override {
        messages.push_back(text);
        return flags == 4 ? answer : 1;
    }
    int RunChoiceMenu(const std::string& title, const std::vector<std::pair<int, std::string>>& items,
                      int preselected, plat::WindowHandle, int) override {
        menus.push_back(title);
        lastItems = items;
        lastPre = preselected;
        return choice;
    }
    std::vector<std::string> messages, menus;
    std::vector<std::pair<int, std::string>> lastItems;
    int lastPre = -2;
    int answer = 1;
    int choice = -1;
};

struct TVFrame {
    CKetTVPVRApp app;
    TestFrame frame;

    explicit TVFrame(int devices = 1) {
        ndx::test::ensureUi();
        app.m_bWindowMode = false;
        app.m_rcFrame = {0, 0, 640, 480};
        plat::appProfile().writeInt("Settings", "UseFade", 0);
        plat::appProfile().writeInt("Settings", "StartTVFull", 0);
        for (int i = 0; i < devices; ++i) {
            auto d = std::make_unique<CCaptureDevice>();
            d->m_sDeviceName = "Tuner" + std::to_string(i);
            d->m_bInUse = true;
            d->m_nIndex = i;
            frame.m_capDevices.Add(std::move(d));
        }
        frame.m_sDataFolder = plat::dataFolder();
        frame.m_pTunerSettings = std::make_unique<CTunerSettings>();
        frame.m_pTunerSettings->Load(plat::joinPath(plat::dataFolder(), "Settings.xml"));
        frame.m_sDesignFolder = kData;
        frame.ReadDesignFile(plat::joinPath(kData, "tv.xml"), false);
        EXPECT_TRUE(frame_test::CreateFrameWindow(frame, app.m_rcFrame));
        frame.show(plat::SW_SHOW);
        frame.InitMainView();
    }
    ~TVFrame() {
        if (frame.m_pTVView) frame.m_pTVView->DestroyWnd();
        frame_test::DestroyFrameWindows(frame);
    }
    std::vector<std::string> MenuTexts() const { return frame_test::MenuTexts(frame); }
    // A TV view that opens (scripted) without the recording service.
    CTVView& ScriptedTV(int answer = 1) {
        CTVView& tv = frame.TVView();
        tv.m_nOpenAnswer = answer;
        return tv;
    }
};

bool Has(const std::vector<std::string>& calls, const std::string& what) {
    return std::find(calls.begin(), calls.end(), what) != calls.end();
}

// The live TV view: TV event 101, the TV options provider, the history record; a line of
// pieces shows the one that fits the TV view's state and a line of pieces without an open
// or close word is left out. With AutoStartTV the picture opens in the view's TV area.
TEST(LiveTV, ViewSetUpAndItsAlternativeLines) {
    TVFrame w;
    CMainFrame& f = w.frame;
    CTVView& tv = w.ScriptedTV();
    f.InitTVView();
    EXPECT_EQ(f.m_nViewId, 1);
    EXPECT_EQ(f.m_pCurrentView, f.FindView("_maintvview_"));
    ASSERT_NE(dynamic_cast<CTVDataProvider*>(f.m_pTVProvider.get()), nullptr);
    EXPECT_EQ(f.m_pCurProvider, f.m_pTVProvider.get());
    ASSERT_FALSE(tv.m_arCalls.empty());
    EXPECT_EQ(tv.m_arCalls.front(), "FireTVEvent 101");
    EXPECT_EQ(f.m_arViewHistory.back().m_nViewId, 1);
    // AutoStartTV off: no picture until TV is started by command.
    EXPECT_FALSE(tv.HasWindow());
    EXPECT_EQ(w.MenuTexts(), (std::vector<std::string>{"Watch", "Home"}));

    // With AutoStartTV the TV view opens in the TV area and the line offers to close it.
    f.m_bAutoStartTV = true;
    f.InitTVView();
    ASSERT_TRUE(tv.HasWindow());
    EXPECT_TRUE(tv.IsVisible());
    EXPECT_TRUE(Has(tv.m_arCalls, "OpenTV 0 -1"));
    EXPECT_TRUE(Has(tv.m_arCalls, "StartTV"));
    EXPECT_EQ(plat::Window::fromHandle(tv.m_hWnd)->windowRect(), f.TVAreaOnScreen());
    EXPECT_EQ(w.MenuTexts(), (std::vector<std::string>{"Stop", "Home"}));
    EXPECT_FALSE(tv.m_bFullScreen);

    // A TV view that cannot open leaves the view without a picture.
    tv.DestroyWnd();
    tv.m_nOpenAnswer = 0;
    f.InitTVView();
    EXPECT_FALSE(tv.HasWindow());
    EXPECT_EQ(f.m_nViewId, 1);
}

// With StartTVFull the live TV view goes full screen when it opened the picture itself,
// but not when the back command rebuilds it.
TEST(LiveTV, StartTVFullOnlyOnAFreshBuild) {
    TVFrame w;
    CMainFrame& f = w.frame;
    CTVView& tv = w.ScriptedTV();
    plat::appProfile().writeInt("Settings", "StartTVFull", 1);
    f.m_bAutoStartTV = true;
    f.m_bGoingBack = true;
    f.InitTVView();
    f.m_bGoingBack = false;
    ASSERT_TRUE(tv.HasWindow());
    EXPECT_FALSE(Has(tv.m_arCalls, "SetFullScreen 1"));
    tv.DestroyWnd();
    tv.m_arCalls.clear();
    f.InitTVView();
    ASSERT_TRUE(tv.HasWindow());
    EXPECT_TRUE(Has(tv.m_arCalls, "SetFullScreen 1"));
    EXPECT_TRUE(tv.m_bFullScreen);
    // StartLiveTV without full screen stays in the TV area.
    tv.DestroyWnd();
    tv.m_arCalls.clear();
    f.StartLiveTV(true);
    ASSERT_TRUE(tv.HasWindow());
    EXPECT_FALSE(tv.m_bFullScreen);
    EXPECT_TRUE(Has(tv.m_arCalls, "ShowProgramInfo 3000"));
}

TEST(LiveTV, NoCaptureDevice) {
    TVFrame w(0);
    CMainFrame& f = w.frame;
    f.m_bAutoStartTV = true;
    w.ScriptedTV();
    f.InitTVView();
    EXPECT_EQ(f.m_nViewId, 1);
    EXPECT_FALSE(f.m_pTVView->HasWindow());
    EXPECT_TRUE(w.frame.messages.empty());
    f.StartLiveTV(false);
    EXPECT_EQ(w.frame.messages, std::vector<std::string>{"@No TV device is found."});
    EXPECT_FALSE(f.m_pTVView->HasWindow());
    // The TV provider's device and line-up choices are not taken without a device.
    CTVDataProvider p(&f);
    EXPECT_FALSE(p.OnCommand("_tv_sel_device_", -1));
    EXPECT_FALSE(p.OnCommand("_tv_sel_lineup_", -1));
    EXPECT_TRUE(w.frame.menus.empty());
}

// TV-window mode: the TV view becomes a framed top-most window and the frame hides; off,
// the frame is back exactly where it was.
TEST(LiveTV, TVWindowModeRestoresTheFrame) {
    TVFrame w;
    CMainFrame& f = w.frame;
    CTVView& tv = w.ScriptedTV();
    f.move({30, 40, 30 + 600, 40 + 420}, true);
    const plat::Rect before = f.windowRect();
    f.InitTVView();
    f.SetTVWindowMode(true);  // no TV window yet: opened through "_tv_openclose_"
    ASSERT_TRUE(tv.HasWindow());
    EXPECT_TRUE(f.m_bTVWindowMode);
    plat::Window* tw = plat::Window::fromHandle(tv.m_hWnd);
    ASSERT_NE(tw, nullptr);
    EXPECT_TRUE(tw->style() & plat::WS_THICKFRAME);
    EXPECT_TRUE(tw->style() & plat::WS_SYSMENU);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.m_rcTVWindowSaved, before);
    f.SetTVWindowMode(false);
    EXPECT_FALSE(f.m_bTVWindowMode);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.windowRect(), before);
    EXPECT_FALSE(tw->style() & plat::WS_THICKFRAME);
    EXPECT_FALSE(tv.m_bFullScreen);

    // A TV view that cannot open ends the mode at once.
    tv.DestroyWnd();
    tv.m_nOpenAnswer = 0;
    f.SetTVWindowMode(true);
    EXPECT_FALSE(f.m_bTVWindowMode);
    EXPECT_TRUE(f.isVisible());
}

// Stopping live TV gives the tuner's control back to the real recording service; the
// restart takes it again a second later. The TV options read the real control: a control
// that offers no capture sizes leaves "[%_tv_res_%]" in the text.
TEST(LiveTV, StopFreesTheTunerAndRestartReopens) {
    ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVRec"));
    TVFrame w;
    CMainFrame& f = w.frame;
    // The tuner is configured: the view opens only a device with its settings file.
    const std::string settings = f.TunerSettingsFile("Tuner0");
    plat::makeFolders(plat::parentPath(settings));
    ASSERT_TRUE(plat::writeFileAtomic(settings, "<TV/>"));
    ASSERT_TRUE(f.ConnectRecorder());
    auto running = [&] {
        plat::DispatchRef tv;
        int16_t r = 0;
        EXPECT_TRUE(plat::succeeded(plat::invokeHelper(f.m_recorder.get(), ztvrec_id::kGetRunningTV,
                                                       plat::InvokeKind::Method, &r, int32_t(0), &tv)));
        return static_cast<bool>(tv);
    };
    CTVView& tv = f.TVView();
    f.InitTVView();
    f.StartLiveTV(false);
    ASSERT_TRUE(tv.HasWindow());
    ASSERT_TRUE(tv.m_bHasTVControl);
    EXPECT_TRUE(running());

    CTVDataProvider p(&f);
    EXPECT_EQ(p.FormatText("res [%_tv_res_%]", nullptr), "res [%_tv_res_%]");
    EXPECT_EQ(p.FormatText("[%_tv_device_%]/[%_tv_lineup_%]", nullptr), "Tuner0/Default");
    // A real control that can timeshift: the choice is stored and live TV restarts.
    std::vector<int> waits;
    f.m_liveTVSleeper = [&](int ms) { waits.push_back(ms); };
    const bool can = tv.CanTimeshift();
    RecordProperty("CanTimeshift", can ? "true" : "false");
    f.m_pTunerSettings->m_bUseSBE = false;
    p.ChangePickList("_tv_tms_type_", "_tv_tms_yes_");
    if (can) {
        EXPECT_TRUE(f.m_pTunerSettings->m_bUseSBE);
        EXPECT_EQ(waits, std::vector<int>{1000});
    } else {
        EXPECT_FALSE(f.m_pTunerSettings->m_bUseSBE);
        EXPECT_TRUE(waits.empty());
    }
    CSetsDataProvider sets(&f);
    EXPECT_EQ(sets.GetPickListId("_tv_tms_type_"), can ? (f.m_pTunerSettings->m_bUseSBE ? "_tv_tms_yes_" : "_tv_tms_no_")
                                                       : "_tv_tms_na_");

    f.StopLiveTV();
    EXPECT_FALSE(tv.HasWindow());
    EXPECT_FALSE(running());
    EXPECT_TRUE(f.m_recorder);  // linked again

    waits.clear();
    f.RestartLiveTV();
    EXPECT_EQ(waits, std::vector<int>{1000});
    EXPECT_TRUE(tv.HasWindow());
    EXPECT_TRUE(running());
    EXPECT_FALSE(tv.m_bFullScreen);

    // Without a control the variable goes and the pick list follows UseSBE.
    f.StopLiveTV();
    EXPECT_EQ(p.FormatText("res [%_tv_res_%]", nullptr), "res ");
    f.m_pTunerSettings->m_bUseSBE = true;
    EXPECT_EQ(p.GetPickListId("_tv_tms_type_"), "_tv_tms_yes_");
    p.ChangePickList("_tv_tms_type_", "_TV_TMS_NO_");
    EXPECT_FALSE(f.m_pTunerSettings->m_bUseSBE);
    EXPECT_EQ(p.GetPickListId("_tv_tms_type_"), "_tv_tms_no_");
    EXPECT_EQ(sets.GetPickListId("_tv_tms_type_"), "_tv_tms_na_");
    f.m_pTVView->m_pSettings = nullptr;
    EXPECT_EQ(p.GetPickListId("_tv_tms_type_"), "_tv_tms_na_");
    EXPECT_EQ(p.GetPickListId("_other_"), "");

    f.m_recorder = nullptr;
    f.m_pTVView->m_recorder = nullptr;
    EXPECT_TRUE(ndx::test::QuitService("ZTVRec"));
}

// The restart's second passes on the suite clock: live TV comes back only once the clock
// has moved on by it.
TEST(LiveTV, RestartWaitsASecondOnTheSuiteClock) {
    ASSERT_TRUE(plat::makeFolders(plat::dataFolder()));
    ASSERT_TRUE(plat::startTestClock(plat::joinPath(plat::dataFolder(), "restart.clock"), 1'700'000'000'000));
    TVFrame w;
    CMainFrame& f = w.frame;
    CTVView& tv = w.ScriptedTV();
    f.InitTVView();
    f.StartLiveTV(true);
    ASSERT_TRUE(tv.HasWindow());
    const int64_t before = plat::clockMilliseconds();
    std::atomic<bool> done{false};
    std::thread clock([&] {
        // The clock moves on in steps while the frame waits.
        while (!done) {
            plat::advanceTestClock(50);
            std::this_thread::yield();
        }
    });
    f.RestartLiveTV();
    done = true;
    clock.join();
    EXPECT_TRUE(tv.HasWindow());
    EXPECT_GE(plat::clockMilliseconds() - before, 1000);
    EXPECT_EQ(std::count(tv.m_arCalls.begin(), tv.m_arCalls.end(), "OpenTV 0 -1"), 2);
}

// The line-up choices: the current one again changes nothing; a tune-profile line-up whose
// profile the tuner lacks changes the channels and CurLineup only.
TEST(TVProvider, LineupChoices) {
    TVFrame w;
    CMainFrame& f = w.frame;
    auto lineup = [](int kind, const std::string& name, int channels) {
        CLineupData l;
        l.m_nKind = kind;
        l.m_sName = name;
        for (int i = 0; i < channels; ++i) {
            auto c = std::make_unique<CChannelTrans>();
            c->m_Channel.m_nNumber = 2 + i;
            l.m_pChannels->push_back(std::move(c));
        }
        return l;
    };
    f.m_arLineups.push_back(lineup(1, "Guide Channels", 0));
    f.m_arLineups.push_back(lineup(2, "Cable", 3));
    f.m_arLineups.push_back(lineup(2, "Default", 2));
    f.m_sCurLineup = "Guide Channels";
    plat::appProfile().writeString("Settings", "CurLineup", "Guide Channels");
    CTVView& tv = w.ScriptedTV();
    tv.m_bHasTVControl = true;
    CTVDataProvider p(&f);

    // The current line-up chosen again (names compare without case).
    f.m_sCurLineup = "GUIDE channels";
    w.frame.choice = 1;
    EXPECT_TRUE(p.OnCommand("_tv_sel_lineup_", -1));
    EXPECT_EQ(w.frame.menus, std::vector<std::string>{"@Select Lineup"});
    EXPECT_EQ(w.frame.lastItems.size(), 3u);
    EXPECT_EQ(f.m_pCurChannels, &f.m_arGuideChannels);
    EXPECT_TRUE(tv.m_arCalls.empty());
    EXPECT_EQ(plat::appProfile().getString("Settings", "CurLineup", ""), "Guide Channels");

    // "Cable": no such tune profile.
    f.m_sCurLineup = "Guide Channels";
    w.frame.choice = 2;
    ASSERT_TRUE(p.OnCommand("_tv_sel_lineup_", -1));
    EXPECT_EQ(w.frame.lastPre, 0);
    EXPECT_EQ(f.m_pCurChannels, f.m_arLineups[1].m_pChannels.get());
    EXPECT_EQ(f.m_sCurLineup, "Cable");
    EXPECT_EQ(plat::appProfile().getString("Settings", "CurLineup", ""), "Cable");
    EXPECT_EQ(f.m_pTunerSettings->m_sCurrentTuneProfile, "Default");
    EXPECT_TRUE(Has(tv.m_arCalls, "Init 0"));

    // "Default" is a tune profile of the tuner: it becomes current; its channel 3 is tuned
    // from the line-up with the line-up's name as its profile.
    f.m_pTunerSettings->GetCurProfile()->m_nDefaultChannel = 3;
    tv.m_arCalls.clear();
    w.frame.choice = 3;
    ASSERT_TRUE(p.OnCommand("_tv_sel_lineup_", -1));
    EXPECT_EQ(f.m_sCurLineup, "Default");
    EXPECT_EQ(f.m_pCurChannels, f.m_arLineups[2].m_pChannels.get());
    EXPECT_TRUE(Has(tv.m_arCalls, "SetChannel 3 Default"));
    ASSERT_NE(f.m_pSelectedRecord, nullptr);
    EXPECT_EQ(f.m_pSelectedRecord->m_Channel.m_nNumber, 3);

    // A cancelled choice changes nothing.
    w.frame.choice = -1;
    tv.m_arCalls.clear();
    EXPECT_TRUE(p.OnCommand("_tv_sel_lineup_", -1));
    EXPECT_EQ(f.m_sCurLineup, "Default");
    EXPECT_TRUE(tv.m_arCalls.empty());
    EXPECT_FALSE(p.OnCommand("_other_", -1));
}

// Devices: only usable ones are offered, ids device index + 1; the TV view's is preselected.
TEST(TVProvider, DeviceChoice) {
    TVFrame w(3);
    CMainFrame& f = w.frame;
    f.m_capDevices.GetAt(1)->m_bInUse = false;
    CTVView& tv = w.ScriptedTV();
    tv.m_nCapIndex = 2;
    CTVDataProvider p(&f);
    w.frame.choice = 3;
    ASSERT_TRUE(p.OnCommand("_tv_sel_device_", -1));
    EXPECT_EQ(w.frame.menus, std::vector<std::string>{"@Select TV Device"});
    EXPECT_EQ(w.frame.lastItems, (std::vector<std::pair<int, std::string>>{{1, "Tuner0"}, {3, "Tuner2"}}));
    EXPECT_EQ(w.frame.lastPre, 1);
    EXPECT_TRUE(tv.m_arCalls.empty());  // the same device
    w.frame.choice = 1;
    ASSERT_TRUE(p.OnCommand("_tv_sel_device_", -1));
    EXPECT_EQ(tv.m_arCalls, std::vector<std::string>{"SelectDevice 0"});
}

// Installed designs show as "User - ..."; the design variable uses that name for an
// installed design's path.
TEST(SetsProvider, DesignNamesAndVariables) {
    CDesignRec r;
    r.m_sName = "name";
    r.m_fVersion = 1.5f;
    EXPECT_EQ(r.GetDisplayName(), "User - name 1.5");
    r.m_fVersion = 2.0f;
    EXPECT_EQ(r.GetDisplayName(), "User - name 2");
    r.m_sDesc = "Blue Sky";
    EXPECT_EQ(r.GetDisplayName(), "User - Blue Sky");

    TVFrame w;
    CMainFrame& f = w.frame;
    auto rec = std::make_unique<CDesignRec>();
    rec->m_sName = "name";
    rec->m_fVersion = 1.5f;
    rec->m_sPath = "/designs/Mine.xml";
    f.m_designRecs.push_back(std::move(rec));
    CSetsDataProvider p(&f);
    f.m_sDesign = "/designs/Mine.xml";
    f.m_sDesignColor = "Night";
    EXPECT_EQ(p.FormatText("[%design_name%] in [%design_color%]", nullptr), "User - name 1.5 in Night");
    f.m_sDesign = "/designs/Other.XML";
    EXPECT_EQ(p.FormatText("[%design_name%]", nullptr), "/designs/Other.XML");
    f.m_sDesign = "Default";
    EXPECT_EQ(p.FormatText("[%design_name%]", nullptr), "Default");
    EXPECT_FALSE(p.OnCommand("_other_", -1));
}

// A colour choice applies the set, stores it and rebuilds the general settings view; a set
// that cannot be read keeps the colours with the message. The design menu offers the
// design list and the enabled installed designs, the current one preselected.
TEST(SetsProvider, ColourAndDesignChoices) {
    TVFrame w;
    CMainFrame& f = w.frame;
    f.m_arDesignFiles = {plat::joinPath(kData, "tv.xml")};
    const std::string night = plat::joinPath(plat::dataFolder(), "night.xml");
    ASSERT_TRUE(plat::writeFileAtomic(night, "<colors name=\"Night\"><color name=\"back\" value=\"1,2,3\"/></colors>"));
    f.m_arColorTables = {{"Day", plat::joinPath(plat::dataFolder(), "missing.xml"), {}}, {"Night", night, {}}};
    f.m_sDesignColor = "Day";
    f.InitSettingsView();
    ASSERT_EQ(f.m_nViewId, 26);
    CDataProvider* p = f.m_pSetsProvider.get();
    w.frame.choice = 2;
    EXPECT_TRUE(p->OnCommand("_select_design_color_", -1));
    EXPECT_EQ(w.frame.menus, std::vector<std::string>{"@Select Color"});
    EXPECT_EQ(w.frame.lastPre, 0);
    EXPECT_EQ(f.m_sDesignColor, "Night");
    EXPECT_EQ(plat::appProfile().getString("Settings", "DesignColor", ""), "Night");
    EXPECT_EQ(f.m_nViewId, 26);
    EXPECT_EQ(f.m_pCurrentView, f.FindView("_gensettings_"));
    EXPECT_TRUE(w.frame.messages.empty());
    w.frame.choice = 1;
    EXPECT_TRUE(p->OnCommand("_select_design_color_", -1));
    EXPECT_EQ(w.frame.lastPre, 1);
    EXPECT_EQ(w.frame.messages, std::vector<std::string>{"Error Loading the Selected Design Colors"});
    EXPECT_EQ(f.m_sDesignColor, "Night");
    EXPECT_EQ(f.m_nViewId, 26);

    f.m_arDesigns = {{"Basic", "", ""}, {"Plain", "", ""}};
    for (auto [path, on] : {std::pair{"/d/A.xml", 1}, {"/d/B.xml", 0}, {"/d/C.xml", 1}}) {
        auto r = std::make_unique<CDesignRec>();
        r->m_sName = std::string(path).substr(3, 1);
        r->m_sPath = path;
        r->m_bEnabled = static_cast<unsigned char>(on);
        f.m_designRecs.push_back(std::move(r));
    }
    f.m_sDesign = "/d/C.xml";
    w.frame.choice = -1;
    EXPECT_TRUE(p->OnCommand("_select_design_", -1));
    EXPECT_EQ(w.frame.lastItems, (std::vector<std::pair<int, std::string>>{
                                     {1, "Basic"}, {2, "Plain"}, {3, "User - A 1"}, {4, "User - C 1"}}));
    EXPECT_EQ(w.frame.lastPre, 3);
    EXPECT_EQ(f.m_sDesign, "/d/C.xml");
}

// A design chosen from the menu loads, is stored as "Design" and the shipped design's
// general settings view is built from it.
TEST(SetsProvider, DesignChoiceLoadsAndStoresIt) {
    TVFrame w;
    CMainFrame& f = w.frame;
    f.InitSettingsView();
    ASSERT_EQ(f.m_nViewId, 26);
    f.m_sInstallFolder = NDX_RESOURCE_DIR;
    f.LoadDesignList();
    ASSERT_FALSE(f.m_arDesigns.empty());
    f.m_sDesign = "Elsewhere";
    plat::appProfile().writeString("Settings", "Design", "Elsewhere");
    w.frame.choice = 1;
    CDataProvider* p = f.m_pSetsProvider.get();
    EXPECT_TRUE(p->OnCommand("_select_design_", -1));
    EXPECT_EQ(w.frame.lastPre, 0);  // none is current: the first
    EXPECT_TRUE(w.frame.messages.empty());
    EXPECT_EQ(f.m_sDesign, f.m_arDesigns[0].m_sName);
    EXPECT_EQ(plat::appProfile().getString("Settings", "Design", ""), f.m_arDesigns[0].m_sName);
    ASSERT_NE(f.FindView("_gensettings_"), nullptr);
    EXPECT_EQ(f.m_nViewId, 26);
    EXPECT_EQ(f.m_pCurrentView, f.FindView("_gensettings_"));
}

// The guide: details opened from the grid and the back command bring the grid back to its
// channel, start time and positions exactly; the details record carries its document and
// TV event 112 is raised with it.
TEST(GuideViews, DetailsAndBackRestoreTheGrid) {
    TVFrame w;
    CMainFrame& f = w.frame;
    CTVView& tv = w.ScriptedTV();
    const std::string key = "ch7";
    const int64_t start = 1'700'000'400;
    f.InitGuideView(&key, &start, {});
    ASSERT_EQ(f.m_nViewId, 2);
    ASSERT_NE(f.m_pEPGView, nullptr);
    CEPGView& g = *f.m_pEPGView;
    EXPECT_EQ(g.m_sChannel, "ch7");
    EXPECT_EQ(g.m_tStart, start);
    EXPECT_EQ(g.m_nFromView, 0);
    auto setPlace = [&g](std::array<int, 7> v) {
        g.m_nCurCol = v[0], g.m_nCurRow = v[1], g.m_nTopRow = v[2], g.m_nCurGuideChannel = v[3];
        g.m_nCurGuideProg = v[4], g.m_nSelX = v[5], g.m_nSelY = v[6];
    };
    auto place = [&g] {
        return std::array<int, 7>{g.m_nCurCol, g.m_nCurRow, g.m_nTopRow, g.m_nCurGuideChannel, g.m_nCurGuideProg,
                                  g.m_nSelX, g.m_nSelY};
    };
    setPlace({4, 5, 6, 7, 8, -3, 12});
    const size_t before = f.m_arViewHistory.size();

    auto sel = std::make_unique<CChanProgData>();
    sel->m_Channel.m_nNumber = 7;
    sel->m_Channel.m_sId = "ch7";
    sel->m_Prog.m_sProgName = "News";
    f.m_pSelectedRecord = std::move(sel);
    f.InitGuideView("_guide_details_");
    EXPECT_EQ(f.m_nViewId, 3);
    EXPECT_FALSE(g.exists());
    ASSERT_EQ(f.m_arViewHistory.size(), before + 2);
    const CViewHistRec& r = f.m_arViewHistory.back();
    EXPECT_EQ(r.m_nViewId, 2);
    EXPECT_EQ(r.m_sText1, "-3");
    EXPECT_EQ(r.m_sText3, "ch7");
    EXPECT_EQ(r.m_nTime, start);
    ASSERT_NE(dynamic_cast<CEPGDataProvider*>(f.m_pEPGProvider.get()), nullptr);
    auto* details = dynamic_cast<CChanProgDataEx*>(f.m_pSelectedRecord.get());
    ASSERT_NE(details, nullptr);
    ASSERT_NE(details->m_pDoc, nullptr);
    EXPECT_EQ(details->m_Prog.m_sProgName, "News");
    EXPECT_TRUE(Has(tv.m_arCalls, "FireTVEvent 112"));
    EXPECT_EQ(plat::getFocus(), f.m_pMenuWnd->handle());

    // Meanwhile the grid's state is lost; back rebuilds it from the history.
    setPlace({});
    f.GoBack();
    EXPECT_EQ(f.m_nViewId, 2);
    EXPECT_TRUE(g.exists());
    EXPECT_TRUE(g.isVisible());
    EXPECT_EQ(g.m_sChannel, "ch7");
    EXPECT_EQ(g.m_tStart, start);
    EXPECT_EQ(place(), (std::array<int, 7>{4, 5, 6, 7, 8, -3, 12}));
    EXPECT_FALSE(g.m_bFollowNow);
}

// The search sub-view runs "_guide_search_now_" right after it is built and leaves the
// focus alone; a TV-link client that does not want the server's guide changes nothing.
TEST(GuideViews, SearchAndTheTVLinkQuestion) {
    TVFrame w;
    CMainFrame& f = w.frame;
    CTVView& tv = w.ScriptedTV();
    f.InitGuideView();
    f.InitGuideView("_guide_search_");
    EXPECT_EQ(f.m_nViewId, 5);
    auto* epg = dynamic_cast<CEPGDataProvider*>(f.m_pEPGProvider.get());
    ASSERT_NE(epg, nullptr);
    // The search page's keyword search ran: title words anywhere, the search mode loaded.
    EXPECT_TRUE(epg->m_bKeywords);
    EXPECT_EQ(epg->m_nMode, CEPGDataProvider::kModeSearch);
    // The focus is not moved: neither the rowless list nor the menu took it.
    EXPECT_NE(plat::getFocus(), f.m_pMenuWnd->handle());
    EXPECT_NE(plat::getFocus(), f.m_pViewList->handle());

    f.InitMainView();
    f.m_pTunerSettings->m_bStartInClientMode = true;
    const size_t history = f.m_arViewHistory.size();
    w.frame.answer = 0;
    f.InitGuideView();
    EXPECT_EQ(w.frame.messages, std::vector<std::string>{"@Do you want to download from Server now ?"});
    EXPECT_EQ(f.m_nViewId, 0);
    EXPECT_EQ(f.m_arViewHistory.size(), history);
    EXPECT_FALSE(Has(tv.m_arCalls, "ConnectTVLink"));
    // Yes, but the request fails: nothing either.
    w.frame.answer = 1;
    f.InitGuideView();
    EXPECT_TRUE(Has(tv.m_arCalls, "ConnectTVLink"));
    EXPECT_EQ(f.m_nViewId, 0);
    // The server answers: the grid opens, and is not asked about again.
    tv.m_bLinkAnswer = true;
    f.InitGuideView();
    EXPECT_EQ(f.m_nViewId, 2);
    w.frame.messages.clear();
    f.InitGuideView();
    EXPECT_TRUE(w.frame.messages.empty());
}

// Web places opened from the grid close it, home control and settings leave it; each
// brings a hidden frame into view; the focus goes to the menu without rows.
TEST(SettingsViews, GridWindowAndFocus) {
    TVFrame w;
    CMainFrame& f = w.frame;
    f.InitGuideView();
    ASSERT_TRUE(f.m_pEPGView && f.m_pEPGView->exists());
    f.show(plat::SW_HIDE);
    f.InitControlsView();
    EXPECT_EQ(f.m_nViewId, 25);
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.m_pEPGView->exists());
    EXPECT_EQ(plat::getFocus(), f.m_pMenuWnd->handle());  // no devices
    ASSERT_NE(dynamic_cast<CCtrlDataProvider*>(f.m_pCtrlProvider.get()), nullptr);
    f.InitSettingsView();
    EXPECT_EQ(f.m_nViewId, 26);
    EXPECT_TRUE(f.m_pEPGView->exists());
    EXPECT_NE(dynamic_cast<CSetsDataProvider*>(f.m_pSetsProvider.get()), nullptr);
    CDataProvider* sets = f.m_pSetsProvider.get();
    f.InitWebPlacesView();
    EXPECT_EQ(f.m_nViewId, 24);
    EXPECT_FALSE(f.m_pEPGView->exists());
    // The providers stay until the main view.
    f.InitSettingsView();
    EXPECT_EQ(f.m_pSetsProvider.get(), sets);
    f.InitMainView();
    EXPECT_EQ(f.m_pSetsProvider, nullptr);
    EXPECT_TRUE(w.frame.messages.empty());
}

// A design without "_gensettings_": the message, then the main view; without
// "_web_places_": the message and the view stays.
TEST(SettingsViews, MissingViews) {
    TVFrame w;
    CMainFrame& f = w.frame;
    f.InitRecordedTVView();
    ASSERT_EQ(f.m_nViewId, 8);
    f.FindView("_gensettings_")->m_sModule = "_gone_";
    f.FindView("_web_places_")->m_sModule = "_gone2_";
    f.InitWebPlacesView();
    EXPECT_EQ(w.frame.messages, std::vector<std::string>{"@Cannot find the view in current design !"});
    EXPECT_EQ(f.m_nViewId, 8);
    f.InitSettingsView();
    EXPECT_EQ(w.frame.messages.size(), 2u);
    EXPECT_EQ(f.m_nViewId, 0);
    EXPECT_EQ(f.m_pCurrentView, f.FindView("_mainview_"));
    // The scheduled view is missing: it stops without a message.
    f.FindView("_scheduled_")->m_sModule = "_gone3_";
    f.InitScheduledView();
    EXPECT_EQ(w.frame.messages.size(), 2u);
}

// The recorded list is loaded behind the wait popup each time; going back restores the
// list window's rows.
TEST(RecordedTV, LoadsEachTimeAndKeepsPositionsGoingBack) {
    TVFrame w;
    CMainFrame& f = w.frame;
    f.InitRecordedTVView();
    auto* rec = dynamic_cast<CRecListDataProvider*>(f.m_pRecListProvider.get());
    ASSERT_NE(rec, nullptr);
    EXPECT_FALSE(rec->m_sRecordingFolder.empty());  // scanned
    EXPECT_EQ(plat::getFocus(), f.m_pMenuWnd->handle());  // no recordings
    ASSERT_NE(f.m_pViewList, nullptr);
    f.m_pViewList->m_nCursorRow = 3;
    f.m_pViewList->m_nTopRow = 2;
    rec->m_sRecordingFolder.clear();
    f.InitWebPlacesView();
    f.GoBack();
    EXPECT_EQ(f.m_nViewId, 8);
    EXPECT_EQ(f.m_pRecListProvider.get(), rec);
    EXPECT_FALSE(rec->m_sRecordingFolder.empty());  // scanned again
    EXPECT_EQ(f.m_pViewList->m_nCursorRow, 3);
    EXPECT_EQ(f.m_pViewList->m_nTopRow, 2);
}

}  // namespace

namespace {

// The scheduled list loads before its list window shows; with rows the list keeps the focus.
TEST(ScheduledTV, LoadsBeforeTheListShows) {
    struct Schedules : CShedListDataProvider {
        explicit Schedules(CMainFrame& f) : frame(f) {}
        void InitData() override {
            ++loads;
            listShown = frame.m_pViewList && frame.m_pViewList->exists();
        }
        int GetDataCount(int) override { return rows; }
        CMainFrame& frame;
        int loads = 0, rows = 0;
        bool listShown = true;
    };
    TVFrame w;
    CMainFrame& f = w.frame;
    auto owned = std::make_unique<Schedules>(f);
    Schedules* s = owned.get();
    f.m_pShedListProvider = std::move(owned);
    f.InitScheduledView();
    EXPECT_EQ(f.m_nViewId, 9);
    EXPECT_EQ(s->loads, 1);
    EXPECT_FALSE(s->listShown);
    EXPECT_EQ(plat::getFocus(), f.m_pMenuWnd->handle());
    s->rows = 2;
    f.InitScheduledView();
    EXPECT_EQ(s->loads, 2);
    EXPECT_EQ(f.m_pShedListProvider.get(), s);
    EXPECT_EQ(plat::getFocus(), f.m_pViewList->handle());
}

}  // namespace
