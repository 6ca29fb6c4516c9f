#pragma once
// The live TV view's fixture: the real recording service (its own process) lends the
// control of a virtual analogue card to the frame's TV view, configured by a tuner settings
// file and a line-up of channels 2, 5 and 7; the card paints each channel in a colour of its
// own, looked for where the view paints the control's video window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/app.h"
#include "app/mainframe.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/com/binding.h"
#include "plat/media/devices.h"
#include "plat/registry/profile.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "records/guidetime.h"
#include "recorder/ztvrec_ids.h"
#include "services.h"
#include "tv/Lineups.h"
#include "tv/TunerSettings.h"
#include "tvctrl/ztvctrl_ids.h"
#include "frame_fixture.h"
#include "tvview_setup.h"

namespace {

const std::string kData = NDX_TV_VIEWS_DATA;

class TestFrame : public CMainFrame {
public:
    int PopMessage(const std::string& text, int flags, plat::WindowHandle owner = plat::kNoWindow) override {
        messages.push_back(text);
        messageOwners.push_back(owner == plat::kNoWindow ? handle() : owner);
        return flags == 4 ? answer : 1;
    }
    // With answerMenus set, choice menus are not shown: their owner and lines are kept and
    // menuChoice is the answer.
    int RunChoiceMenu(const std::string& title, const std::vector<std::pair<int, std::string>>& items, int preselected,
                      plat::WindowHandle owner, int minWidth) override {
        if (!answerMenus) return CMainFrame::RunChoiceMenu(title, items, preselected, owner, minWidth);
        menuWidths.push_back(minWidth);
        menuOwners.push_back(owner == plat::kNoWindow ? handle() : owner);
        menuLines = items;
        menuPreselected = preselected;
        return menuChoice;
    }
    std::vector<std::string> messages;
    std::vector<plat::WindowHandle> messageOwners;  // each message's owner (the frame when none)
    std::vector<int> menuWidths;                    // each answered menu's least width
    int answer = 1;
    bool answerMenus = false;
    std::vector<plat::WindowHandle> menuOwners;
    std::vector<std::pair<int, std::string>> menuLines;
    int menuChoice = -1;
    int menuPreselected = -2;
};

inline bool Has(const std::vector<std::string>& v, const std::string& what) {
    return std::find(v.begin(), v.end(), what) != v.end();
}

inline int32_t CtlInt(const plat::DispatchRef& ctrl, int32_t id) {
    int32_t v = -1;
    if (!ctrl || plat::failed(plat::invokeHelper(ctrl.get(), id, plat::InvokeKind::PropertyGet, &v))) return -1;
    return v;
}

// One service for the whole program: registered once, the virtual card "Test Card" its only
// device. It carries channels 2, 5 and 7 of the line-up and 4, which the line-up leaves out.
class LiveTVView : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartSuite({Card("Test Card", "2,4,5,7")}); }
    // A virtual analogue card carrying the channels listed.
    static plat::MediaDevice Card(const std::string& name, const std::string& channels) {
        return tvsetup::AnalogCard(name, channels);
    }
    // The user interface, the service registered, the cards the only devices.
    static void StartSuite(const std::vector<plat::MediaDevice>& cards) {
        static int argc = 1;
        static char name[] = "tvview_tests";
        static char* argv[] = {name, nullptr};
        plat::initUi(argc, argv);
        ASSERT_TRUE(ndx::test::RegisterService("Components/ZTVRec"));
        ASSERT_TRUE(tvsetup::UseDevices(cards));
    }
    // How many capture devices the suite's cards make.
    virtual int Devices() const { return 1; }
    static void TearDownTestSuite() { EXPECT_TRUE(ndx::test::QuitService("ZTVRec")); }

    void SetUp() override {
        app_.m_bWindowMode = false;
        app_.m_rcFrame = {0, 0, 640, 480};
        plat::appProfile().writeInt("Settings", "UseFade", 0);
        plat::appProfile().writeInt("Settings", "StartTVFull", 0);
        f_.m_sDataFolder = plat::dataFolder();
        ASSERT_EQ(f_.LoadCaptureDevices(), Devices());
        device_ = f_.m_capDevices.GetAt(0)->m_sDeviceName;
        f_.m_pTunerSettings = std::make_unique<CTunerSettings>();
        f_.m_sDesignFolder = kData;
        f_.ReadDesignFile(plat::joinPath(kData, DesignFile()), false);
        ASSERT_TRUE(frame_test::CreateFrameWindow(f_, app_.m_rcFrame));
        f_.show(plat::SW_SHOW);
        f_.InitMainView();
        ASSERT_TRUE(f_.ConnectRecorder());
    }
    void TearDown() override {
        if (f_.m_pTVView) f_.m_pTVView->DestroyWnd();
        frame_test::DestroyFrameWindows(f_);
        plat::removeFile(SettingsFile());
    }
    // The design file of the views the tests use, in the views' data folder.
    virtual std::string DesignFile() const { return "tv.xml"; }
    std::string SettingsFile() const { return f_.TunerSettingsFile(device_); }
    // The tuner's settings: start channel and id; a line-up "Test" of channels 2, 5 and 7.
    // Further settings elements in extra.
    void Configure(int start, const std::string& startId, const std::string& extra = "") {
        ASSERT_TRUE(tvsetup::WriteTunerSettings(SettingsFile(), start, startId, extra));
        ASSERT_TRUE(tvsetup::WriteLineup(device_, "Test", {{2}, {5}, {7}}));
        f_.m_sCurLineup = "Test";
    }
    // Live TV from the tuner's start channel (further settings elements in extra): the
    // frame's TV view, holding the control when the tuner opened.
    CTVView& StartLive(int start, const std::string& startId, const std::string& extra = "") {
        Configure(start, startId, extra);
        f_.InitTVView();
        f_.StartLiveTV(false);
        return f_.TVView();
    }
    bool Running() {
        plat::DispatchRef tv;
        int16_t r = 0;
        plat::invokeHelper(f_.m_recorder.get(), ztvrec_id::kGetRunningTV, plat::InvokeKind::Method, &r, int32_t(0), &tv);
        return static_cast<bool>(tv);
    }
    // The view's picture: frames of the control's video window painted in the view.
    bool Painted(CTVView& tv) {
        plat::Window* w = plat::Window::fromHandle(tv.m_hWnd);
        if (!w) return false;
        plat::LoopOptions o;
        o.timeoutMs = 20000;
        o.pollMs = 10;
        plat::runUntil(
            [&] {
                const auto kids = w->remoteChildren();
                return !kids.empty() && kids.front().paintedFrames > 0;
            },
            o);
        const auto kids = w->remoteChildren();
        return !kids.empty() && kids.front().paintedFrames > 0;
    }
    // The view paints the virtual card's picture of the channel: a newly painted frame of
    // the control's window in the view carries the channel's colour.
    ::testing::AssertionResult Shows(CTVView& tv, int channel) {
        tvsetup::VideoWatch watch(plat::Window::fromHandle(tv.m_hWnd));
        if (watch.WaitFor(tvsetup::ChannelColour(channel))) return ::testing::AssertionSuccess();
        return Missed(watch, channel);
    }
    // The next frames the view paints all stay on the channel.
    ::testing::AssertionResult Keeps(CTVView& tv, int channel) {
        tvsetup::VideoWatch watch(plat::Window::fromHandle(tv.m_hWnd));
        if (watch.WaitFor(tvsetup::ChannelColour(channel)) && watch.Keeps(tvsetup::ChannelColour(channel), 5))
            return ::testing::AssertionSuccess();
        return Missed(watch, channel);
    }
    // The view holds the control of the device, tuned to the channel, with the start channel
    // and its id kept in the tune profile.
    ::testing::AssertionResult Tuned(CTVView& tv, int device, int channel, int start, const std::string& id) {
        if (!tv.m_pTVCtrl) return ::testing::AssertionFailure() << "no control";
        const CTuneProfile* p = tv.m_pSettings ? tv.m_pSettings->GetCurProfile() : nullptr;
        if (!p) return ::testing::AssertionFailure() << "no tune profile";
        const int shown = CtlInt(tv.m_pTVCtrl, ztvctrl_id::kChannel);
        if (tv.m_nCapIndex == device && f_.m_nViewCapIndex == device && shown == channel &&
            p->m_nDefaultChannel == start && p->m_sDefaultChannelID == id)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "device " << tv.m_nCapIndex << "/" << f_.m_nViewCapIndex << ", channel "
                                             << shown << ", start " << p->m_nDefaultChannel << " \"" << p->m_sDefaultChannelID
                                             << "\"";
    }
    static ::testing::AssertionResult Missed(const tvsetup::VideoWatch& watch, int channel) {
        char text[128];
        std::snprintf(text, sizeof text, "channel %d is %06X; %d frames looked at, the last %06X", channel,
                      tvsetup::ChannelColour(channel), watch.Looks(), watch.Last());
        return ::testing::AssertionFailure() << text;
    }

    CKetTVPVRApp app_;
    TestFrame f_;
    std::string device_;
};

// The same with the guide's "now" pinned at 20:00 on 16 December 2026 for the test, and the
// guide data the fixture's Guide gives the frame once it is set up.
class PinnedGuideTV : public LiveTVView {
protected:
    static GuideTime PinnedNow() { return GuideTimeFromFields(2026, 12, 16, 20, 0); }
    void SetUp() override {
        SetGuideNowForTesting(PinnedNow());
        LiveTVView::SetUp();
        Guide();
    }
    void TearDown() override {
        LiveTVView::TearDown();
        SetGuideNowForTesting(0);
    }
    virtual void Guide() {}
};

}  // namespace
