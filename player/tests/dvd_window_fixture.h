#pragma once
// The DVD player window on the test disc as the window tests open it: the shell stand-in,
// a recording sound output, the suite clock; and a navigator face that records what it is
// asked.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Bars.h"
#include "FilterUtil.h"
#include "KetDVDPlayerApp.h"
#include "PictureWindows.h"
#include "PlayerWindows.h"
#include "ndx_clockdriver.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/testclock.h"
#include "plat/media/devices.h"
#include "plat/media/dvd.h"
#include "plat/media/renderers.h"
#include "plat/ui/loop.h"
#include "shell_frame.h"
#include "surface_fixture.h"
#include "video/Presenter.h"

namespace dvdtest {

using namespace ketdvd;
using ndx::ui::WM_NDX_PLAYER_EVENT;
using ndx::ui::WM_NDX_PLAYER_INFO;
using ndx::ui::WM_NDX_PLAYER_NOTIFY;
using ndx::ui::WM_NDX_PLAYER_NOTIFY_WINDOWED;

inline constexpr const char* kSection = "Player";

inline plat::Profile& Prof() {
    App().m_profile.setProfileName("KetDVDPlayer");
    return App().m_profile;
}


// ---- navigation commands against a navigator face that records what it was asked (the
// media layer's navigator plays at its own pace only, so rates are seen here) ----

class RecordingNavigator : public plat::DvdControl {
public:
    std::vector<std::string> asked;
    plat::HResult answer = plat::S_OK;
    plat::HResult setDVDDirectory(const std::string&) override { return plat::S_OK; }
    plat::HResult playForwards(double s, uint32_t f) override { return Ask(plat::strprintf("fwd %g %u", s, f)); }
    plat::HResult playBackwards(double s, uint32_t f) override { return Ask(plat::strprintf("back %g %u", s, f)); }
    plat::HResult playNextChapter(uint32_t f) override { return Ask(plat::strprintf("next %u", f)); }
    plat::HResult playPrevChapter(uint32_t f) override { return Ask(plat::strprintf("prev %u", f)); }
    plat::HResult replayChapter(uint32_t f) override { return Ask(plat::strprintf("replay %u", f)); }
    plat::HResult playTitle(uint32_t t, uint32_t f) override { return Ask(plat::strprintf("title %u %u", t, f)); }
    plat::HResult playChapter(uint32_t c, uint32_t f) override { return Ask(plat::strprintf("chapter %u %u", c, f)); }
    plat::HResult showMenu(plat::DvdMenuId m, uint32_t f) override { return Ask(plat::strprintf("menu %d %u", int(m), f)); }
    plat::HResult resume(uint32_t f) override { return Ask(plat::strprintf("resume %u", f)); }
    plat::HResult setSubpictureState(bool on, uint32_t f) override { return Ask(plat::strprintf("sp %d %u", on, f)); }
    plat::HResult selectSubpictureStream(uint32_t s, uint32_t f) override { return Ask(plat::strprintf("sps %u %u", s, f)); }
    plat::HResult selectAngle(uint32_t a, uint32_t f) override { return Ask(plat::strprintf("angle %u %u", a, f)); }
    plat::HResult selectVideoModePreference(uint32_t m) override { return Ask(plat::strprintf("mode %u", m)); }
    plat::HResult selectRelativeButton(plat::DvdRelativeButton b) override { return Ask(plat::strprintf("rel %d", int(b))); }
    plat::HResult activateButton() override { return Ask("activate"); }
    plat::HResult setOption(plat::DvdOption o, bool on) override { return Ask(plat::strprintf("opt %d %d", int(o), on)); }
    plat::HResult stop() override { return Ask("stop"); }

private:
    plat::HResult Ask(std::string s) {
        asked.push_back(std::move(s));
        return answer;
    }
};


class DVDWindow : public ::testing::Test {
protected:
    void SetUp() override {
        playertest::EnsureSurfaceUi();
        if (!plat::testClockActive()) {
            ASSERT_TRUE(plat::startTestClock(ndx::test::home() + "/clock", 1'700'000'000'000));
        }
        wav = ndx::test::home() + "/sound.wav";
        plat::removeFile(wav);
        plat::MediaDevice d;
        d.category = plat::DeviceCategory::AudioRenderer;
        d.friendlyName = "Zone";
        d.virtualKind = "null";
        d.virtualOptions = {{"default", "1"}, {"file", wav}};
        ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
        Prof().deleteSection(kSection);
        CKetDVDPlayerApp& app = App();
        app.m_sSource = NDX_DVD_TEST_DISC;
        app.m_sInstallFolder = NDX_STAGE_DIR;
        app.m_sTitle = "Test Movie";
        app.m_nScrSvrMinutes = 1;
        app.m_pUIMgr = nullptr;
        ASSERT_TRUE(shell.Create(plat::Rect{0, 0, 800, 600}));
        shell.onMessage(WM_NDX_PLAYER_INFO, [this](plat::WParam w, plat::LParam l) {
            shell.received.push_back({WM_NDX_PLAYER_INFO, w, 0});
            if (w && l) infos.push_back(*reinterpret_cast<const CPlayerInfoRecord*>(l));
            return plat::LResult(0);
        });
        app.m_hNotify = shell.handle();
        app.m_uNotifyMsg = WM_NDX_PLAYER_NOTIFY_WINDOWED;
        app.m_bWindowMode = true;
        app.m_rcFullScreen = plat::Rect{0, 0, 800, 600};
        plat::makeFolders(ndx::test::home() + "/disc");
    }
    void TearDown() override {
        Close();
        CKetDVDPlayerApp& app = App();
        app.m_hNotify = plat::kNoWindow;
        app.m_sSource.clear();
        app.m_bWindowMode = false;
        shell.destroy();
        plat::removeFile(plat::deviceListPath());
    }
    // The window as the application makes it: a popup owned by the notify window.
    CDVDPlayer* Open(bool fullScreen = false) {
        w = std::make_unique<CDVDPlayer>();
        w->SetDataPath(ndx::test::home() + "/disc/VIDEO_TS");
        w->m_settle = [](int) {};
        if (fullScreen) {
            App().m_uNotifyMsg = WM_NDX_PLAYER_NOTIFY;
            App().m_bWindowMode = false;
        }
        plat::CreateParams cp;
        cp.className = "KetDVDClass";
        cp.title = "Ket DVD";
        cp.classStyle = plat::CS_DBLCLKS;
        cp.style = plat::WS_POPUP | plat::WS_CLIPSIBLINGS;
        cp.exStyle = plat::WS_EX_NOACTIVATE;
        cp.rect = plat::Rect{0, 0, 720, 480};
        cp.parent = shell.handle();
        cp.background = 0;
        EXPECT_TRUE(w->create(cp));
        return w.get();
    }
    void Close() {
        if (w && w->exists()) w->destroy();
        w.reset();
    }
    // Runs the window's messages with the suite clock moving until done holds.
    // The clock moves at about twice the real pace: the navigator reads ahead of the
    // picture, and a faster clock would run through the short titles before the window
    // has seen their events. Nor does it run more than a fifth of a second ahead of the
    // pictures and sound given to the renderers: on a busy machine a clock that ran on while
    // the decoders waited for the processor would have the renderer drop every picture as
    // late and run through a title with none shown.
    static constexpr int64_t kClockStepMs = 2, kPaceLeadMs = 200;
    bool Until(const std::function<bool()>& done, int limitMs = 60000) {
        ndx::test::ClockDriver clock(kClockStepMs, kPaceLeadMs, true);
        plat::LoopOptions o;
        o.timeoutMs = limitMs;
        o.pollMs = 10;
        plat::runUntil(done, o);
        return done();
    }
    // A call that blocks until the navigator acted, made while the clock moves.
    template <class F>
    static auto Driven(F&& f) {
        ndx::test::ClockDriver clock(kClockStepMs, kPaceLeadMs, true);
        return f();
    }
    static void Pump() {
        plat::LoopOptions o;
        o.timeoutMs = 0;
        plat::runUntil([] { return false; }, o);
    }
    std::vector<plat::LParam> Notices(plat::MessageId msg, plat::WParam code) const {
        std::vector<plat::LParam> out;
        for (const playertest::Recorded& r : shell.received)
            if (r.msg == msg && r.wParam == code) out.push_back(r.lParam);
        return out;
    }
    bool Called(const std::string& call) const {
        for (const std::string& c : w->Calls())
            if (c == call) return true;
        return false;
    }
    void WriteResumePoint(const plat::DvdPlaybackLocation& loc) {
        const std::string path = w->StorePath(".dat");
        std::string out(4, '\0');
        const int32_t one = 1;
        std::memcpy(out.data(), &one, 4);
        for (uint32_t v : {loc.titleNum, loc.chapterNum}) out.append(reinterpret_cast<const char*>(&v), 4);
        out += char(loc.timeCode.hours), out += char(loc.timeCode.minutes);
        out += char(loc.timeCode.seconds), out += char(loc.timeCode.frames);
        out.append(4, '\0');
        ASSERT_TRUE(plat::writeFileAtomic(path, out));
    }
    plat::DvdPlaybackLocation Location() {
        plat::DvdPlaybackLocation l;
        EXPECT_EQ(w->pDvdInfo->getCurrentLocation(&l), plat::S_OK);
        return l;
    }

    playertest::ShellFrame shell;
    std::unique_ptr<CDVDPlayer> w;
    std::vector<CPlayerInfoRecord> infos;
    std::string wav;
};

// A graph control that records its calls and reports the state it was put in.
class RecordingControl : public plat::MediaControl {
public:
    std::vector<std::string> calls;
    plat::FilterState state = plat::FilterState::Running;
    plat::HResult run() override { return Put("run", plat::FilterState::Running); }
    plat::HResult pause() override { return Put("pause", plat::FilterState::Paused); }
    plat::HResult stop() override { return Put("stop", plat::FilterState::Stopped); }
    plat::HResult getState(int32_t, plat::FilterState* st) override {
        *st = state;
        return plat::S_OK;
    }
    plat::HResult stopWhenReady() override { return plat::S_OK; }

private:
    plat::HResult Put(const char* c, plat::FilterState s) {
        calls.emplace_back(c);
        state = s;
        return plat::S_OK;
    }
};

// The window whose commands are what a test looks at: a recording navigator and graph
// control in place of the disc's, playing.
class DVDRecorded : public DVDWindow {
protected:
    void OpenRecorded(bool fullScreen = false) {
        Open();
        if (fullScreen) w->SetFullScreen();
        nav = plat::makeObject<RecordingNavigator>();
        mc = plat::makeObject<RecordingControl>();
        w->pDvdControl = nav;
        w->pMC = mc;
        w->SetPlayState(true, false);
    }

    plat::Ref<RecordingNavigator> nav;
    plat::Ref<RecordingControl> mc;
};

#ifdef FFDSHOW_LIBRARY
// Runs one of the ffdshow stand-in's registration exports (registers or removes its filters).
inline plat::HResult FfdshowExport(const char* name) {
    void* lib = ::dlopen(FFDSHOW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return plat::E_FAIL;
    auto fn = reinterpret_cast<plat::HResult (*)()>(::dlsym(lib, name));
    const plat::HResult hr = fn ? fn() : plat::E_FAIL;
    ::dlclose(lib);
    return hr;
}
#endif

} // namespace dvdtest
