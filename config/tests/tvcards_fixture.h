#pragma once
// The TV Cards page on the real recording service and TV control: a virtual analogue card,
// a virtual encoder card and a virtual DVB-T tuner, the page opened on a host window and
// the tuner sheet driven from inside its modal loop.
#include <gtest/gtest.h>

#include <QtCore/QTimer>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/ListEdit.h"
#include "ndx_clockdriver.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/testclock.h"
#include "plat/com/binding.h"
#include "plat/com/runtime.h"
#include "plat/dialog/common.h"
#include "plat/dialog/consts.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/registry/profile.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom.h"
#include "plat/xml/dom_dispatch.h"
#include "tv/CaptureDevices.h"
#include "tv/SettingsDoc.h"
#include "tv/TunerSettings.h"
#include "tv/TvPaths.h"
#include "tvcards/SettingsSet.h"
#include "tvcards/TVSettings.h"
#include "ui_env.h"

using namespace plat;
namespace {

std::string Recorder() { return std::string(NDX_STAGE_DIR) + "/Components/ZTVRec"; }
WindowHandle ServiceWindow() { return findWindow("", "ZTVRec"); }

bool Pump(const std::function<bool()>& done, int ms = 30000) {
    LoopOptions o;
    o.timeoutMs = ms;
    o.pollMs = 5;
    return runUntil(done, o) == LoopResult::Done;
}

// A catalogue filter of that name (the network filters lie outside the suite).
struct NamedFilter {
    NamedFilter(const char* name, const char* clsid) {
        reg.clsid = *Guid::parse(clsid);
        reg.friendlyName = name;
        reg.category = CLSID_LegacyAmFilterCategory;
        reg.create = [] {
            Ref<Filter> f;
            createFilter(CLSID_InfTee, &f);
            return f;
        };
        FilterMapper::registerFilter(reg);
    }
    ~NamedFilter() { FilterMapper::unregisterFilter(reg.clsid); }
    FilterRegistration reg;
};

// The position of the page of that kind in the sheet.
[[maybe_unused]] int PageIndex(const CSettingsSet& s, TunerPage kind) {
    const auto& k = s.PageKinds();
    return static_cast<int>(std::find(k.begin(), k.end(), kind) - k.begin());
}

// Runs fn a moment later from the loop (a task posted again at once would keep the loop
// from ever timing out a wait).
void Later(std::function<void()> fn) { QTimer::singleShot(20, [fn] { fn(); }); }

DialogTemplate HostTemplate() { return conftest::hostTemplate("Nuvadex Configuration", 525, 333); }

class TVCards : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Register(true); }
    static void Register(bool on) {
        Process reg;
        ASSERT_TRUE(reg.start(Recorder(), {on ? "-regserver" : "-unregserver"}));
        ASSERT_TRUE(reg.wait(30000));
    }
    void SetUp() override {
        setAnswerSource(&answers);
        writeRegString(Hive::CurrentUser, "Software\\Nuvadex", "Installation", std::string(NDX_STAGE_DIR) + "/Nuvadex");
        // Each case starts from no capture definitions, no tuner settings and no shell
        // settings: the cases of a suite share a process, its data folder and settings.
        appProfile().deleteSection("Settings");
        removeTree(dataPath("\\TV"));
        makeFolders(dataPath("\\TV"));
        MediaDevice analog;
        analog.category = DeviceCategory::VideoCapture;
        analog.friendlyName = "Test Card";
        analog.virtualKind = "analog";
        analog.virtualOptions = {{"channels", "2,5,7"}};
        MediaDevice pvr = analog;
        pvr.friendlyName = "Test PVR";
        pvr.virtualKind = "encoder";
        MediaDevice dvb;
        dvb.category = DeviceCategory::Tuner;
        dvb.friendlyName = "Test DVB-T";
        dvb.virtualKind = "digital";
        dvb.networks = kNetworkDvbT;
        makeFolders(parentPath(deviceListPath()));
        ASSERT_TRUE(writeDeviceList(deviceListPath(), {analog, pvr, dvb}, false));
        ASSERT_TRUE(startTestClock(joinPath(dataFolder(), "test.clock"), clockMilliseconds()));
        clock = std::make_unique<ndx::test::ClockDriver>(20);
        host = std::make_unique<Dialog>(HostTemplate());
        ASSERT_TRUE(host->createModeless(kNoWindow));
    }
    void TearDown() override {
        Close();
        host.reset();
        setAnswerSource(nullptr);
        if (WindowHandle h = ServiceWindow()) {
            postMessage(h, 0x4A0, 0, 0);  // the service's quit message
            Pump([] { return ServiceWindow() == 0; });
        }
        clock.reset();
    }
    CTVSettings& Open() {
        page = std::make_unique<CTVSettings>(host->handle());
        EXPECT_TRUE(page->CreatePage());
        return *page;
    }
    void Close() {
        if (page && page->exists()) page->destroy();
        page.reset();
    }
    CCapDef2& L() { return *page->List(); }
    std::vector<std::string> Row(int r) {
        std::vector<std::string> out;
        for (int c = 0; c < 5; ++c) out.push_back(L().getItemText(r, c));
        return out;
    }
    // A click on the tick box of row r.
    void Tick(int r) {
        L().SelectItem(r, true);
        Rect rc;
        ASSERT_TRUE(L().GetCellRect(0, r, &rc));
        NMITEMACTIVATE a;
        a.hdr.hwndFrom = L().handle();
        a.hdr.idFrom = CTVSettings::IDC_DEVICES;
        a.hdr.code = NM_CLICK;
        a.iItem = r;
        a.ptAction = {rc.left + 8, rc.top + rc.height() / 2};
        L().notify(a.hdr);
    }
    // Opens the editor of a cell; false when none opens.
    bool Edit(int r, int c) {
        L().m_nEditRow = r;
        L().m_nEditCol = c;
        L().BeginEdit(true);
        return L().m_bEditing;
    }
    void Type(int r, const std::string& text) {
        ASSERT_TRUE(Edit(r, CCapDef2::colFriendly));
        L().GetEditBox()->SetText(text);
        ASSERT_TRUE(L().EndEdit(true));
    }
    void Choose(int r, int choice) {
        ASSERT_TRUE(Edit(r, CCapDef2::colPriority));
        L().GetDropList()->setCurSel(choice);
        ASSERT_TRUE(L().EndEdit(true));
    }
    void MakeCurrent(int r) {
        Rect rc;
        ASSERT_TRUE(L().GetCellRect(CCapDef2::colCurrent, r, &rc));
        L().OnLButtonDown({rc.left + rc.width() / 2, rc.top + rc.height() / 2});
    }
    std::vector<CCaptureDef> StoredDefs() {
        std::vector<CCaptureDef> defs;
        EXPECT_TRUE(ReadCaptureDefs(CaptureDefsPath(), defs));
        return defs;
    }
    // Runs fn on the sheet of that caption once it shows, from inside its modal loop.
    void OnSheet(const std::string& caption, std::function<void(CSettingsSet&)> fn) {
        auto step = std::make_shared<std::function<void()>>();
        *step = [caption, fn, step] {
            auto* s = dynamic_cast<CSettingsSet*>(Window::fromHandle(findWindow("", caption)));
            if (!s || !s->getActivePage()) {
                Later(*step);
                return;
            }
            fn(*s);
            *step = nullptr;
        };
        postMainTask(*step);
    }

    conftest::Answers answers;
    std::unique_ptr<ndx::test::ClockDriver> clock;
    std::unique_ptr<Dialog> host;
    std::unique_ptr<CTVSettings> page;
};

} // namespace
