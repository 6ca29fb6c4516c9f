// Hosting while a file plays in the control: the player's graph objects and events, its
// picture and sound shown and hidden, on-screen bitmaps over the played picture on each
// renderer path, the seek messages of the video window (from this process and from
// another), and a paused picture following a resized video window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PlaybackGraph.h"
#include "Presenter.h"
#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/base/process.h"
#include "plat/media/dispatch.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/media/renderers.h"
#include "plat/ui/loop.h"
#include "plat/ui/shared_memory.h"
#include "plat/ui/window.h"
#include "osd_block.h"
#include "plat/xml/dom_dispatch.h"
#include "ndx_test.h"
#include "tvctrl_fixture.h"
#include "ndx_ui.h"

namespace {

using plat::VariantBool;
constexpr int64_t kSecond = 10'000'000;
constexpr int32_t kComplete = 1;  // the graph's end-of-stream event

plat::HResult CallExport(const char* name) { return tvtest::CallExport(NDXTSFILE_LIBRARY, name); }

// Twelve seconds of 320x240 colour bars (MPEG-2) with MPEG sound in a transport stream,
// made once per run.
const std::string& Recording() {
    static const std::string path = [] {
        std::string p = ndx::test::barsRecording();
        EXPECT_FALSE(p.empty()) << "the recording could not be made";
        return p;
    }();
    return path;
}

struct Rgb {
    int r = -1, g = -1, b = -1;
};
bool Near(const Rgb& a, const Rgb& b, int tol) {
    return a.r >= 0 && b.r >= 0 && std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// The 16 x 16 on-screen bitmap: left half white, right half black (transparent).
constexpr int kSide = tvtest::kOsdSide;

enum class Path { Presenter, Windowless, Enhanced, Overlay };

const char* SettingsFor(Path p) {
    switch (p) {
    case Path::Presenter: return "<TV><UseVMR>1</UseVMR><VMRRenderlessMode>1</VMRRenderlessMode></TV>";
    case Path::Windowless: return "<TV><UseVMR>1</UseVMR></TV>";
    case Path::Enhanced: return "<TV><UseVMR>0</UseVMR><UseEVP>1</UseEVP></TV>";
    case Path::Overlay: return "<TV><UseVMR>0</UseVMR></TV>";
    }
    return "";
}

class HostedPlayer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
        ASSERT_EQ(CallExport("DllRegisterServer"), plat::S_OK);
    }
    static void TearDownTestSuite() { EXPECT_EQ(CallExport("DllUnregisterServer"), plat::S_OK); }

    // Builds the control with the settings, shows it in the host at 320 x 240 and plays
    // the recording in it.
    void Play(Path p) {
        path = p;
        const std::string file = Recording();
        tvtest::UseVirtualCard();
        ASSERT_TRUE(settings.loadXml(SettingsFor(p)));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, host.handle(), VariantBool(false), 0, dom.get()), plat::S_OK);
        ASSERT_TRUE(Tv().m_bInitialized);
        Ctrl().SetWindowPosition(0, 0, 320, 240);
        Ctrl().SetWindowParent(int32_t(host.handle()));
        Ctrl().ShowVideo(VariantBool(true));
        ASSERT_EQ(plat::call<&IZTVCtrl::PlayFile>(ctrl, file, 0, 0, static_cast<plat::Dispatch*>(nullptr)), plat::S_OK);
        ASSERT_TRUE(Tv().m_bPlayerMode);
        ASSERT_TRUE(Player().m_pGraph);
        ASSERT_TRUE(WaitForFrames(5)) << "no picture from the file";
    }
    void TearDown() override {
        if (ctrl && Tv().m_bPlayerMode) Tv().StopPlayFile();
        if (ctrl && Tv().m_pMediaControl) Tv().m_pMediaControl->stop();
    }
    CTVCont& Tv() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }
    CZTVCtrl& Ctrl() { return *static_cast<CZTVCtrl*>(ctrl.get()); }
    CPlaybackGraph& Player() { return Tv().Playback(); }

    bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
        plat::LoopOptions o;
        o.timeoutMs = ms;
        o.pollMs = 10;
        plat::runUntil(done, o);
        return done();
    }
    uint64_t Frames() {
        auto* stats = dynamic_cast<plat::RenderStats*>(Player().m_pVideoRenderer.get());
        return stats ? stats->samplesRendered() : 0;
    }
    // A loaded two-core machine can take many seconds to start a file's graph: the limit is
    // for a stalled graph, not for a slow one.
    bool WaitForFrames(uint64_t more) {
        const uint64_t start = Frames();
        return WaitFor([&] { return Frames() >= start + more; }, 30000);
    }
    int64_t Position() {
        plat::RefTime at = -1;
        if (Player().m_pMediaSeeking) Player().m_pMediaSeeking->getCurrentPosition(&at);
        return at;
    }

    // A pixel of the 320 x 240 picture as the user sees it.
    Rgb At(int x, int y) {
        if (CAllocator* a = Tv().CurrentPresenter()) {
            plat::Image img = a->PresentedImage();
            if (img.isNull()) return {};
            plat::Argb c = img.argbAt(x * img.width() / 320, y * img.height() / 240);
            return {int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)};
        }
        auto* r = dynamic_cast<plat::VideoRendererFilter*>(Player().m_pVideoRenderer.get());
        std::vector<uint8_t> px;
        int32_t w = 0, h = 0;
        if (!r || plat::failed(r->getShownImage(&px, &w, &h)) || w <= 0 || h <= 0) return {};
        const int sx = x * w / 320, sy = y * h / 240;
        const uint8_t* p = px.data() + (size_t(sy) * size_t(w) + size_t(sx)) * 4;
        return {p[2], p[1], p[0]};
    }

    Path path = Path::Windowless;
    tvtest::Recorder host;
    plat::xml::Document settings;
    plat::DispatchRef dom;
    plat::DispatchRef ctrl;
};

TEST_F(HostedPlayer, GraphControlsEventsAndShowVideoActOnThePlayedFile) {
    tvtest::UseVirtualCard();
    ASSERT_TRUE(settings.loadXml(SettingsFor(Path::Windowless)));
    dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
    ctrl = plat::makeObject<CZTVCtrl>();
    ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, host.handle(), VariantBool(false), 0, dom.get()), plat::S_OK);
    // Before any file: the player is complete and hands out nothing.
    int32_t event = -1;
    ASSERT_EQ(plat::call<&IZTVCtrl::CheckGraphEvent>(ctrl, VariantBool(true), &event), plat::S_OK);
    EXPECT_EQ(event, kComplete);
    plat::DispatchRef c, e, s;
    ASSERT_EQ(plat::call<&IZTVCtrl::GetGraphControls>(ctrl, 2, &c, &e, &s), plat::S_OK);
    EXPECT_FALSE(c || e || s);
    TearDown();
    ctrl = nullptr;

    Play(Path::Windowless);
    CPlaybackGraph& p = Player();
    ASSERT_EQ(plat::call<&IZTVCtrl::GetGraphControls>(ctrl, 2, &c, &e, &s), plat::S_OK);
    ASSERT_TRUE(c && e && s);
    // They act on the file's graph: its length, and a pause of the file.
    auto* position = dynamic_cast<plat::MediaPositionAuto*>(s.get());
    ASSERT_TRUE(position);
    double seconds = 0;
    ASSERT_EQ(position->get_Duration(&seconds), plat::S_OK);
    EXPECT_NEAR(seconds, 12.0, 1.0);
    ASSERT_TRUE(dynamic_cast<plat::MediaEventAuto*>(e.get()));
    auto* control = dynamic_cast<plat::MediaControlAuto*>(c.get());
    ASSERT_TRUE(control);
    ASSERT_TRUE(plat::succeeded(control->Pause()));
    EXPECT_TRUE(WaitFor([&] { return p.IsPaused(); }, 5000));
    ASSERT_TRUE(plat::succeeded(control->Run()));
    EXPECT_TRUE(WaitFor([&] { return !p.IsPaused(); }, 5000));
    // The live graph's are others: stopped while the file plays.
    plat::DispatchRef live, liveEvents, liveSeek;
    ASSERT_EQ(plat::call<&IZTVCtrl::GetGraphControls>(ctrl, 1, &live, &liveEvents, &liveSeek), plat::S_OK);
    auto* liveControl = dynamic_cast<plat::MediaControlAuto*>(live.get());
    ASSERT_TRUE(liveControl && liveEvents && liveSeek);
    int32_t state = -1;
    ASSERT_TRUE(plat::succeeded(liveControl->GetState(0, &state)));
    EXPECT_EQ(state, int32_t(plat::FilterState::Stopped));

    // Hidden, the file plays on without picture or sound; shown, both are back. The live
    // graph stays stopped either way.
    // The windowless renderer draws in the control's video window: that one is hidden.
    plat::Window* video = plat::Window::fromHandle(Tv().m_hVideoWnd);
    ASSERT_TRUE(video);
    auto shown = [&] { return (video->style() & plat::WS_VISIBLE) != 0; };
    EXPECT_TRUE(shown());
    ASSERT_EQ(plat::call<&IZTVCtrl::ShowVideo>(ctrl, VariantBool(false)), plat::S_OK);
    EXPECT_FALSE(shown());
    EXPECT_TRUE(p.IsMuted());
    EXPECT_TRUE(Tv().m_bPlayerMode);
    EXPECT_TRUE(WaitForFrames(3)) << "hiding stopped the file";
    ASSERT_EQ(plat::call<&IZTVCtrl::ShowVideo>(ctrl, VariantBool(true)), plat::S_OK);
    EXPECT_TRUE(shown());
    EXPECT_FALSE(p.IsMuted());
    plat::FilterState st = plat::FilterState::Running;
    Tv().m_pMediaControl->getState(0, &st);
    EXPECT_EQ(st, plat::FilterState::Stopped);

    // The player's events come through CheckGraphEvent(true): near the end, the file
    // completes.
    plat::RefTime stop = 0;
    ASSERT_TRUE(plat::succeeded(p.m_pMediaSeeking->getStopPosition(&stop)));
    ASSERT_EQ(p.SetPosition(stop - kSecond / 2), plat::S_OK);
    std::vector<int32_t> seen;
    EXPECT_TRUE(WaitFor([&] {
        int32_t ev = 0;
        plat::call<&IZTVCtrl::CheckGraphEvent>(ctrl, VariantBool(true), &ev);
        if (ev) seen.push_back(ev);
        return !seen.empty() && seen.back() == kComplete;
    }, 15000)) << ::testing::PrintToString(seen) << " at " << Position() << " of " << stop;
    // The live queue is another: it does not report the file's end.
    int32_t liveEvent = 0;
    ASSERT_EQ(plat::call<&IZTVCtrl::CheckGraphEvent>(ctrl, VariantBool(false), &liveEvent), plat::S_OK);
    EXPECT_NE(liveEvent, kComplete);
}

class HostedPlayerPaths : public HostedPlayer, public ::testing::WithParamInterface<Path> {};

// Over the played picture a bitmap shows at 50 % with black transparent, and an empty
// rectangle clears it, through the shared block and through WM_COPYDATA.
TEST_P(HostedPlayerPaths, BitmapsShowOverThePlayedFile) {
    Play(GetParam());
    // A paused picture shows a bitmap at once on the presenter (redrawn) and the mixing
    // renderers (mixed when shown); the overlay mixer mixes into the stream, so there the
    // file plays on.
    if (GetParam() != Path::Overlay) {
        Tv().PausePlayFile();
        ASSERT_TRUE(Tv().m_bPaused);
    }
    // In the middle of the colour bars' green bar.
    constexpr int kX = 150, kY = 60, kWhiteX = kX + 4, kBlackX = kX + 12, kSampleY = kY + 8;
    Rgb base;
    ASSERT_TRUE(WaitFor([&] {
        base = At(kWhiteX, kSampleY);
        return base.r >= 0;
    }));
    const Rgb blended{(base.r + 255) / 2, (base.g + 255) / 2, (base.b + 255) / 2};
    auto shows = [&] {
        return WaitFor([&] { return Near(At(kWhiteX, kSampleY), blended, 12) && Near(At(kBlackX, kSampleY), base, 12); });
    };
    auto cleared = [&] {
        return WaitFor([&] { return Near(At(kWhiteX, kSampleY), base, 12) && Near(At(kBlackX, kSampleY), base, 12); });
    };

    const std::string name = "Global\\KetTVPVR_Image";
    std::vector<uint8_t> block = tvtest::OsdBlock();
    plat::SharedMemory mem;
    ASSERT_TRUE(mem.create(name + std::to_string(::getpid()), block.size()));
    std::memcpy(mem.data(), block.data(), block.size());
    const std::string shared = name + std::to_string(::getpid());
    ASSERT_EQ(plat::call<&IZTVCtrl::RenderBitmap>(ctrl, shared, int32_t(block.size()), kX, kY, kSide, kSide, 50),
              plat::S_OK);
    EXPECT_TRUE(shows()) << At(kWhiteX, kSampleY) << " over " << base << ", beside " << At(kBlackX, kSampleY);
    ASSERT_EQ(plat::call<&IZTVCtrl::RenderBitmap>(ctrl, shared, int32_t(block.size()), 0, 0, 0, 0, 50), plat::S_OK);
    EXPECT_TRUE(cleared()) << At(kWhiteX, kSampleY);

    std::vector<uint8_t> rec(104, 0);
    std::memcpy(rec.data(), name.data(), name.size());
    int32_t v[5] = {kX, kY, kSide, kSide, 50};
    std::memcpy(rec.data() + 84, v, sizeof v);
    rec.insert(rec.end(), block.begin(), block.end());
    plat::LResult r = -1;
    ASSERT_TRUE(plat::sendCopyData(Tv().m_hVideoWnd, 0, 0, rec.data(), rec.size(), &r));
    EXPECT_TRUE(shows()) << At(kWhiteX, kSampleY);
    std::memset(rec.data() + 84, 0, 16);
    ASSERT_TRUE(plat::sendCopyData(Tv().m_hVideoWnd, 0, 0, rec.data(), 124, &r));
    EXPECT_TRUE(cleared()) << At(kWhiteX, kSampleY);
}

// The played file's native size and where it is shown, on every renderer path.
TEST_P(HostedPlayerPaths, VideoSizesAreThoseOfThePlayedFile) {
    Play(GetParam());
    int32_t v[6] = {-1, -1, -1, -1, -1, -1};
    ASSERT_EQ(plat::call<&IZTVCtrl::GetVideoSizes>(ctrl, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), plat::S_OK);
    EXPECT_EQ((std::vector<int32_t>(v, v + 6)), (std::vector<int32_t>{320, 240, 0, 0, 320, 240}));
}

INSTANTIATE_TEST_SUITE_P(Renderers, HostedPlayerPaths,
                         ::testing::Values(Path::Presenter, Path::Windowless, Path::Enhanced, Path::Overlay),
                         [](const ::testing::TestParamInfo<Path>& i) {
                             switch (i.param) {
                             case Path::Presenter: return std::string("OwnPresenter");
                             case Path::Windowless: return std::string("MixingRendererWindowless");
                             case Path::Enhanced: return std::string("EnhancedRenderer");
                             case Path::Overlay: return std::string("OverlayMixer");
                             }
                             return std::string();
                         });

// The seek messages carry a pointer to a position record: followed for this process's
// own messages, answered with 0 (and the pointer left alone) for another process's.
TEST_F(HostedPlayer, SeekMessagesWorkWithinTheProcessOnly) {
    constexpr plat::MessageId kPlaySeek = 0x8064, kPlayPositions = 0x8065, kShiftSeek = 0x8066,
                              kShiftPositions = 0x8067;
    using Rec = CTVCont::CSeekPositions;
    tvtest::UseVirtualCard();
    ASSERT_TRUE(settings.loadXml(SettingsFor(Path::Windowless)));
    dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
    ctrl = plat::makeObject<CZTVCtrl>();
    ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, host.handle(), VariantBool(false), 0, dom.get()), plat::S_OK);
    Ctrl().SetWindowParent(int32_t(host.handle()));
    const plat::WindowHandle wnd = Tv().m_hVideoWnd;
    ASSERT_NE(wnd, plat::kNoWindow);
    // Live TV without timeshift: nothing to read or seek.
    for (plat::MessageId m : {kPlaySeek, kPlayPositions, kShiftSeek, kShiftPositions}) {
        Rec rec;
        EXPECT_EQ(plat::sendMessage(wnd, m, 0, reinterpret_cast<plat::LParam>(&rec)), 0) << std::hex << m;
    }
    EXPECT_EQ(plat::sendMessage(wnd, kPlayPositions, 0, 0), 0) << "no record";
    TearDown();
    ctrl = nullptr;

    Play(Path::Windowless);
    const plat::WindowHandle video = Tv().m_hVideoWnd;
    Rec at;
    ASSERT_EQ(plat::sendMessage(video, kPlayPositions, 0, reinterpret_cast<plat::LParam>(&at)), 1);
    EXPECT_GE(at.stop, 11 * kSecond);
    EXPECT_LE(at.stop, 13 * kSecond);
    EXPECT_LE(at.earliest, at.current);
    Rec to;
    to.current = 8 * kSecond;
    ASSERT_EQ(plat::sendMessage(video, kPlaySeek, 0, reinterpret_cast<plat::LParam>(&to)), 1);
    EXPECT_TRUE(WaitFor([&] { return Position() >= 8 * kSecond; }, 5000)) << Position();
    EXPECT_EQ(plat::sendMessage(video, kShiftSeek, 0, reinterpret_cast<plat::LParam>(&to)), 0) << "no timeshift";

    // Another process sends the same with an address of ours: refused, nothing read or
    // written there, the position stays.
    Tv().PausePlayFile();
    const int64_t before = Position();
    Rec theirs;
    theirs.current = 1 * kSecond;
    theirs.stop = -7;
    auto peerSends = [&](plat::MessageId m) {
        plat::Process peer;
        plat::ProcessOptions opt;
        opt.captureStdout = true;
        const std::string exe = std::string(NDX_TEST_BIN_DIR) + "/tvctrl_osd_peer";
        if (!peer.start(exe, {"send", std::to_string(video), std::to_string(m), "0",
                              std::to_string(reinterpret_cast<uintptr_t>(&theirs))},
                        opt))
            return std::string("not started");
        std::string out;
        // The loop serves the peer's message to the video window meanwhile. The peer is a
        // program of its own under the address checker: its start on a busy machine takes
        // tens of seconds; its answer ends the wait.
        WaitFor([&] {
            out += peer.readStdout(0);
            return out.find('\n') != std::string::npos;
        }, 120000);
        peer.wait(30000);
        return out.substr(0, out.find('\n'));
    };
    EXPECT_EQ(peerSends(kPlaySeek), "RESULT 1 0");
    EXPECT_EQ(peerSends(kPlayPositions), "RESULT 1 0");
    EXPECT_EQ(theirs.stop, -7) << "the record was written";
    EXPECT_EQ(theirs.current, 1 * kSecond);
    EXPECT_NEAR(double(Position()), double(before), double(kSecond) / 2);
}

// A paused picture follows the video window's new size at once: the presenter's surface is
// the new size and the picture fills it.
TEST_F(HostedPlayer, PausedPictureFillsAResizedWindow) {
    Play(Path::Presenter);
    CAllocator* a = Tv().CurrentPresenter();
    ASSERT_TRUE(a) << "the player's presenter";
    EXPECT_EQ(a, dynamic_cast<CAllocator*>(Player().m_pPresenter.get()));
    ASSERT_TRUE(WaitFor([&] { return a->PresentedImage().width() == 320; }));
    Tv().PausePlayFile();
    ASSERT_TRUE(Tv().m_bPaused);
    const uint64_t frames = Frames();

    Ctrl().SetWindowPosition(0, 0, 480, 360);
    plat::Image img = a->PresentedImage();
    ASSERT_EQ(img.width(), 480);
    ASSERT_EQ(img.height(), 360);
    EXPECT_EQ(Frames(), frames) << "paused, no new frame came";
    // The colour bars reach every edge: no black border is left of the old size.
    for (auto [x, y] : {std::pair{5, 5}, std::pair{474, 5}, std::pair{5, 200}, std::pair{474, 200}})
        EXPECT_NE(img.argbAt(x, y) & 0xFFFFFF, 0u) << x << "," << y;
    const plat::Argb midLeft = img.argbAt(5, 100);
    Ctrl().SetWindowPosition(0, 0, 200, 150);
    img = a->PresentedImage();
    ASSERT_EQ(img.width(), 200);
    ASSERT_EQ(img.height(), 150);
    EXPECT_EQ(img.argbAt(2, 42) & 0xFFFFFF, midLeft & 0xFFFFFF) << "the same picture, scaled";
}

} // namespace
