// The control's file player: recordings made with GStreamer played in the video window of
// a control built on the virtual analogue card, with its events, pause, skips and
// positions; the programmes of a two-programme transport stream; the player settings and
// picture controls; a filter page applied without being shown.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "PlaybackGraph.h"
#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/media/proppage.h"
#include "plat/media/renderers.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom_dispatch.h"
#include "ndx_test.h"
#include "tvctrl_fixture.h"

namespace {

using plat::Ref;
using Msgs = std::vector<std::pair<uint32_t, int64_t>>;
// The control's messages and those of the player's graph carry different numbers, so a recorded
// pair shows which of the two sent it. The second number of a pair is the event code: below, 3
// follows the start of a file, 4 a pause, 5 the resume and 6 the return to live TV.
constexpr uint32_t kHostMsg = 0x8120;
constexpr uint32_t kPlayerMsg = 0x8130;
// File positions count in units of 100 nanoseconds, so ten million make a second.
constexpr int64_t kSecond = 10'000'000;

plat::HResult CallExport(const char* name) { return tvtest::CallExport(NDXTSFILE_LIBRARY, name); }

// A recording made by a GStreamer command once per run (see ndx::test::sharedMedia).
std::string Shared(const std::string& name, const std::string& cmd) {
    // The redirection added here binds to the last command of the line alone. The commands that
    // end in kRemovePictures therefore silence the muxer there.
    std::string p = ndx::test::sharedMedia(name, cmd + " >/dev/null 2>&1");
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and the empty path is handed on.
    EXPECT_FALSE(p.empty()) << name << " could not be made";
    return p;
}

// The pictures below are encoded by ffmpeg into elementary streams beside the file
// (ndx::test::mpeg2PictureCommand), which GStreamer's muxer takes with the sound; they are
// removed once the file is made.
std::string Picture(const std::string& tag, int width, int height, int frames, const std::string& source = "smptebars") {
    // The trailing && lets the muxer start only when the encoding succeeded. The tag keeps the
    // streams of one recording apart, as with a and b in the two-programme file.
    return ndx::test::mpeg2PictureCommand("{out}." + tag + ".m2v", width, height, frames, source) + " && ";
}
// Takes the tag given to Picture, since both build the same file name from it.
std::string PictureSource(const std::string& tag) { return "filesrc location='{out}." + tag + ".m2v' ! mpegvideoparse"; }
// The status is saved before the removal. Otherwise the success of rm would hide a failed encoding
// or muxing. The quotes end before the asterisk so that the shell still expands the pattern.
const char* const kRemovePictures = " >/dev/null 2>&1; rc=$?; rm -f '{out}'.*.m2v; exit $rc";

// Six seconds of 320x240 MPEG-2 picture with MPEG sound in one programme.
const std::string& Recording() {
    // The static is filled on the first call, and later tests in the process reuse the path. The
    // sound is cut to the length of the picture: 282 buffers of 1024 samples at 48000 a second are
    // about 6.02 seconds, against 150 frames in six seconds.
    static const std::string path = [] {
        std::string p = Shared("recording.tp", Picture("v", 320, 240, 150) +
                                                   "gst-launch-1.0 -q -e mpegtsmux name=m ! filesink location='{out}' " +
                                                   PictureSource("v") +
                                                   " ! m. "
                                                   "audiotestsrc num-buffers=282 ! audio/x-raw,rate=48000,channels=2 "
                                                   "! avenc_mp2 ! mpegaudioparse ! m." +
                                                   kRemovePictures);
        return p;
    }();
    return path;
}

// Programme 1: 320x240 picture; programme 2: 176x144 picture in another pattern.
const std::string& TwoProgrammes() {
    static const std::string path = [] {
        // The map assigns the muxer's pads to programmes, so each stream has to be linked to its
        // named pad and not to any free one. Pads 256 and 257 make programme 1, 512 and 513
        // programme 2. The two picture sizes let the tests tell from the renderer which programme
        // is playing.
        std::string p = Shared("two-programmes.tp",
            Picture("a", 320, 240, 250) + Picture("b", 176, 144, 250, "testsrc") +
            "gst-launch-1.0 -q -e mpegtsmux name=m "
            "prog-map='program_map,sink_256=(int)1,sink_257=(int)1,sink_512=(int)2,sink_513=(int)2' "
            "! filesink location='{out}' " +
            PictureSource("a") + " ! m.sink_256 "
            "audiotestsrc num-buffers=470 ! audio/x-raw,rate=48000,channels=2 ! avenc_mp2 ! mpegaudioparse ! m.sink_257 " +
            PictureSource("b") + " ! m.sink_512 "
            "audiotestsrc num-buffers=470 ! audio/x-raw,rate=48000,channels=2 ! avenc_mp2 ! mpegaudioparse "
            "! m.sink_513" + kRemovePictures);
        return p;
    }();
    return path;
}

// An MPEG program stream: no transport-stream source, the graph renders it by itself.
const std::string& ProgramStream() {
    static const std::string path = [] {
        std::string p = Shared("recording.mpg", Picture("v", 320, 240, 100) +
                                                    "gst-launch-1.0 -q -e mpegpsmux name=m ! filesink location='{out}' " +
                                                    PictureSource("v") +
                                                    " ! m. "
                                                    "audiotestsrc num-buffers=188 ! audio/x-raw,rate=48000,channels=2 "
                                                    "! avenc_mp2 ! mpegaudioparse ! m." +
                                                    kRemovePictures);
        return p;
    }();
    return path;
}

// A test calls Build first, which leaves live TV running and the host's list empty, and then
// starts a file. The helpers read the player's renderer and seek position, and TearDown ends
// whatever is still playing.
class Playback : public ::testing::Test {
protected:
    // The transport-stream source comes from this library and is registered for the whole suite,
    // so the graphs of all its tests can create it.
    static void SetUpTestSuite() { ASSERT_EQ(CallExport("DllRegisterServer"), plat::S_OK); }
    static void TearDownTestSuite() { EXPECT_EQ(CallExport("DllUnregisterServer"), plat::S_OK); }

    void Build(const char* settingsXml = "<TV><UseVMR>1</UseVMR></TV>") {
        tvtest::UseVirtualCard();
        ASSERT_TRUE(settings.loadXml(settingsXml));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
        // The host is added before Init so that it hears the notifications of the start-up as
        // well.
        ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, host.handle(), kHostMsg), plat::S_OK);
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), 0, dom.get()), plat::S_OK);
        // The start-up notifications are awaited and thrown away. The exact lists compared later
        // then begin with what the test itself causes.
        ASSERT_TRUE(host.waitFor(2));
        host.drain();
        host.got.clear();
        ASSERT_TRUE(Ctl().m_pMediaControl);
        // The live graph has to run before a file is played. Otherwise the tests could not show
        // that a file stops it and that it runs again afterwards.
        Ctl().m_pMediaControl->run();
    }
    void TearDown() override {
        // The file ends first because stopping it sets live TV running again. In the other order
        // the live graph would still run after the teardown. The checks for null allow a second
        // call after a test has already released the control.
        if (ctrl && Ctl().m_bPlayerMode) Ctl().StopPlayFile();
        if (ctrl && Ctl().m_pMediaControl) Ctl().m_pMediaControl->stop();
    }
    // The cast holds because Build creates the control in this process. Calls through ctrl and
    // through this reference reach the same object.
    CTVCont& Ctl() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }
    CPlaybackGraph& Player() { return Ctl().Playback(); }

    // Frames the player's renderer has shown.
    uint64_t Frames() {
        // Without a player graph the renderer is null, the cast gives null and the count is 0, so
        // this can be polled before a picture exists.
        auto* stats = dynamic_cast<plat::RenderStats*>(Player().m_pVideoRenderer.get());
        return stats ? stats->samplesRendered() : 0;
    }
    // The message loop runs while waiting, so posted notifications are delivered meanwhile. The
    // condition is asked once more after the loop, so it must bear being called repeatedly, and
    // one that comes true right at the limit still counts.
    bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
        plat::LoopOptions o;
        o.timeoutMs = ms;
        o.pollMs = 20;
        plat::runUntil(done, o);
        return done();
    }
    // Counts from the moment of the call, so frames shown earlier do not satisfy it. This is what
    // proves that the picture still moves after a switch.
    bool WaitForFrames(uint64_t more) {
        const uint64_t start = Frames();
        return WaitFor([&] { return Frames() >= start + more; });
    }
    plat::Size PictureSize() {
        int32_t w = 0, h = 0;
        if (auto* v = dynamic_cast<plat::BasicVideo*>(Player().m_pVideoRenderer.get())) v->getVideoSize(&w, &h);
        return {w, h};
    }
    // Returns the third of the four values, the current position. A failed call is recorded as a
    // test failure and gives 0, also when it happens inside a polling loop, so a file has to be
    // playing and able to answer.
    int64_t Position() {
        int64_t e = 0, l = 0, c = 0, s = 0;
        EXPECT_EQ(plat::call<&IZTVCtrl::GetFilePosition>(ctrl, &e, &l, &c, &s), plat::S_OK);
        return c;
    }

    // Members are destroyed from last to first. The control therefore goes while its settings
    // document and both windows still exist.
    tvtest::Recorder host;
    tvtest::Recorder player;  // the player's own graph notifications
    plat::xml::Document settings;
    plat::DispatchRef dom;
    plat::DispatchRef ctrl;
};

// The steps build on each other: the host's list grows until it is cleared before the return to
// live TV, and the stop position read in the middle is the mark for the last skip.
TEST_F(Playback, RecordingPlaysInTheVideoWindowPausesSkipsAndReturnsToLive) {
    const std::string file = Recording();
    Build();
    CTVCont& tv = Ctl();
    int64_t e = 0, l = 0, c = 0, s = 0;
    EXPECT_EQ(plat::call<&IZTVCtrl::GetFilePosition>(ctrl, &e, &l, &c, &s), plat::E_FAIL) << "live TV has no file";
    EXPECT_EQ(plat::call<&IZTVCtrl::SetFilePosition>(ctrl, int64_t(0)), plat::E_FAIL);

    // With no settings object given, the player works from the control's own document.
    ASSERT_EQ(plat::call<&IZTVCtrl::PlayFile>(ctrl, file, int32_t(player.handle()), int32_t(kPlayerMsg),
                                              static_cast<plat::Dispatch*>(nullptr)),
              plat::S_OK);
    EXPECT_TRUE(tv.m_bPlayerMode);
    ASSERT_TRUE(host.waitFor(1));
    EXPECT_EQ(host.got, (Msgs{{kHostMsg, 3}}));
    EXPECT_EQ(plat::call<&IZTVCtrl::PlayFile>(ctrl, file, 0, 0, static_cast<plat::Dispatch*>(nullptr)), plat::E_FAIL)
        << "one file at a time";
    // The player built its graph from the transport-stream source, into the control's window.
    CPlaybackGraph& p = Player();
    ASSERT_TRUE(p.m_pGraph);
    ASSERT_TRUE(p.m_pGraph->findFilterByName("File Reader"));
    // The graph knows the source by the name it was added under, while the filter's own name shows
    // that the transport-stream source was chosen and not an ordinary file reader.
    EXPECT_EQ(p.m_pGraph->findFilterByName("File Reader")->friendlyName(), "NDX TS File");
    EXPECT_TRUE(p.m_bVMR9);
    auto* wl = dynamic_cast<plat::WindowlessControl*>(p.m_pWindowlessControl.get());
    ASSERT_TRUE(wl);
    ASSERT_TRUE(WaitForFrames(10)) << "no picture from the file";
    EXPECT_EQ(PictureSize(), (plat::Size{320, 240}));
    plat::FilterState live{};
    tv.m_pMediaControl->getState(0, &live);
    EXPECT_EQ(live, plat::FilterState::Stopped) << "live TV stops while the file plays";

    // Positions and an absolute seek.
    ASSERT_EQ(plat::call<&IZTVCtrl::GetFilePosition>(ctrl, &e, &l, &c, &s), plat::S_OK);
    // The recording lasts six seconds. A second either way is allowed, because the length worked
    // out from a transport stream need not be exact.
    EXPECT_GE(s, 5 * kSecond);
    EXPECT_LE(s, 7 * kSecond);
    EXPECT_LE(e, c);
    EXPECT_EQ(plat::call<&IZTVCtrl::SetFilePosition>(ctrl, int64_t(3 * kSecond)), plat::S_OK);
    // The seek may take effect a little later, so the position is polled. It is then read afresh,
    // which holds because playback only moves it forward.
    WaitFor([&] { return Position() >= 3 * kSecond; }, 5000);
    EXPECT_GE(Position(), 3 * kSecond);

    // Pause and resume through the controller's toggle.
    tv.PausePlayFile();
    // The same call pauses and resumes. The control's flag and the player's own state are both
    // checked, as each could change without the other.
    EXPECT_TRUE(tv.m_bPaused);
    EXPECT_TRUE(p.IsPaused());
    tv.PausePlayFile();
    EXPECT_FALSE(tv.m_bPaused);
    ASSERT_TRUE(host.waitFor(3));
    // The list still holds the 3 from the start of the file, so the whole order of start, pause
    // and resume is checked, and also that nothing else was sent.
    EXPECT_EQ(host.got, (Msgs{{kHostMsg, 3}, {kHostMsg, 4}, {kHostMsg, 5}}));

    // Skips: back past the start lands on 0, forward past the end on the stop position.
    auto settled = [&] {
        // Position() records a failure when the position cannot be read, so this waits until the
        // player answers again after a seek or a change of state.
        plat::RefTime at = 0;
        return WaitFor([&] { return plat::succeeded(p.m_pMediaSeeking->getCurrentPosition(&at)); }, 5000);
    };
    ASSERT_TRUE(settled());
    // Thirty seconds back in a six-second file would be before its start. The limit is one second
    // and not exactly 0, since the file plays on from there.
    EXPECT_TRUE(p.SkipBack(30));
    ASSERT_TRUE(settled());
    EXPECT_LT(Position(), 1 * kSecond);
    EXPECT_TRUE(p.SkipForward(60));
    // Sixty seconds forward would be far past the end. With a stop position of 60,000,000 the skip
    // has to arrive at 50,000,000 or later.
    EXPECT_TRUE(WaitFor([&] { return Position() >= s - kSecond; }, 5000)) << Position();

    // The player's graph tells its own window.
    EXPECT_TRUE(player.waitFor(1));

    // The control's mute acts on the played file; the stopped live graph keeps its volume.
    int32_t liveBefore = 0, liveAfter = 1;
    // The two variables start with different values, so two failed reads would not pass as an
    // unchanged volume.
    tv.m_pGraph->getVolume(&liveBefore);
    EXPECT_TRUE(tv.ToggleMute(1, true));
    EXPECT_TRUE(p.IsMuted());
    EXPECT_TRUE(tv.IsGraphMuted());
    tv.m_pGraph->getVolume(&liveAfter);
    EXPECT_EQ(liveAfter, liveBefore);
    // The argument 1 asked for silence; -1 reverses the current state, which here brings the sound
    // back.
    EXPECT_TRUE(tv.ToggleMute(-1, true));
    EXPECT_FALSE(p.IsMuted());
    EXPECT_FALSE(tv.IsGraphMuted());

    // Back to live TV.
    host.got.clear();
    tv.StopPlayFile();
    EXPECT_FALSE(tv.m_bPlayerMode);
    EXPECT_FALSE(p.m_pGraph);
    ASSERT_TRUE(host.waitFor(1));
    EXPECT_EQ(host.got, (Msgs{{kHostMsg, 6}}));
    plat::FilterState st{};
    // The live graph may still be starting, so this call is given up to five seconds, while the
    // earlier check asked for the state of the moment.
    tv.m_pMediaControl->getState(5000, &st);
    EXPECT_EQ(st, plat::FilterState::Running);
}

// Switching the input and tearing the control down end a playing file first: the
// player's graph goes, and the hosts hear the control is back on live TV.
TEST_F(Playback, SwitchAndCleanUpStopThePlayingFile) {
    const std::string file = Recording();
    const std::vector<std::pair<const char*, void (*)(CTVCont&)>> cases = {
        {"GoAnalog", [](CTVCont& tv) { tv.GoAnalog(); }},
        {"CleanUp", [](CTVCont& tv) { tv.CleanUp(); }},
    };
    // Each round builds a control of its own, because CleanUp leaves the first one unfit for a
    // second case.
    for (const auto& [name, act] : cases) {
        SCOPED_TRACE(name);
        Build();
        CTVCont& tv = Ctl();
        ASSERT_EQ(plat::call<&IZTVCtrl::PlayFile>(ctrl, file, 0, 0, static_cast<plat::Dispatch*>(nullptr)), plat::S_OK);
        ASSERT_TRUE(WaitForFrames(3));
        host.got.clear();
        act(tv);
        EXPECT_FALSE(tv.m_bPlayerMode);
        EXPECT_FALSE(Player().m_pGraph);
        ASSERT_TRUE(host.waitFor(1));
        // Only the first message is compared. The action itself may send more, but the end of the
        // file has to be told before them.
        EXPECT_EQ(host.got.front(), (std::pair<uint32_t, int64_t>{kHostMsg, 6}));
        TearDown();
        // The old control is released before the next Build. After the last round it also leaves
        // ctrl null, which the framework's own call of TearDown then meets.
        ctrl = plat::DispatchRef();
        host.got.clear();
    }
}

TEST_F(Playback, TwoProgrammeFileReportsItsProgrammesAndSwitchesThePicture) {
    const std::string file = TwoProgrammes();
    Build();
    // Starts at -1, so the 0 below is an answer and not an untouched variable.
    int32_t n = -1;
    EXPECT_EQ(plat::call<&IZTVCtrl::FilePrograms>(ctrl, &n), plat::S_OK);
    EXPECT_EQ(n, 0) << "no file plays";
    ASSERT_EQ(plat::call<&IZTVCtrl::PlayFileEx>(ctrl, file, 0, 0, 1, static_cast<plat::Dispatch*>(nullptr)), plat::S_OK);
    ASSERT_TRUE(WaitForFrames(5));
    EXPECT_EQ(PictureSize(), (plat::Size{320, 240}));
    EXPECT_EQ(plat::call<&IZTVCtrl::FilePrograms>(ctrl, &n), plat::S_OK);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(plat::call<&IZTVCtrl::FileProgram>(ctrl, &n), plat::S_OK);
    EXPECT_EQ(n, 1);

    ASSERT_EQ(plat::call<&IZTVCtrl::SetFileProgram>(ctrl, 2), plat::S_OK);
    EXPECT_EQ(plat::call<&IZTVCtrl::FileProgram>(ctrl, &n), plat::S_OK);
    EXPECT_EQ(n, 2);
    // The new programme is reported at once, but the picture follows later, when the renderer gets
    // the other stream. The size, 176x144 instead of 320x240, is the sign of it.
    EXPECT_TRUE(WaitFor([&] { return PictureSize() == plat::Size{176, 144}; })) << "still the first programme";
    ASSERT_TRUE(WaitForFrames(5));
}

TEST_F(Playback, PlayFileExStartsOnTheChosenProgramme) {
    const std::string file = TwoProgrammes();
    Build();
    ASSERT_EQ(plat::call<&IZTVCtrl::PlayFileEx>(ctrl, file, 0, 0, 2, static_cast<plat::Dispatch*>(nullptr)), plat::S_OK);
    ASSERT_TRUE(WaitForFrames(5));
    // There is no waiting for the size here: the first frames already have to belong to programme
    // 2, so starting on programme 1 and switching afterwards would fail.
    EXPECT_EQ(PictureSize(), (plat::Size{176, 144}));
}

TEST_F(Playback, ProgramStreamIsRenderedByTheGraphAndHasNoProgrammes) {
    const std::string file = ProgramStream();
    // The caller's settings document replaces the control's for the player: the plain
    // renderer with the overlay mixer.
    Build();
    plat::xml::Document playerSettings;
    // Both values differ from what the player would otherwise have: the control's document asks
    // for the mixing renderer, and the gap setting is 1 by default.
    ASSERT_TRUE(playerSettings.loadXml("<TV><UseVMR>0</UseVMR><GapPlay>2</GapPlay></TV>"));
    auto playerDom = plat::makeObject<plat::xml::DomDocumentServer>(&playerSettings);
    ASSERT_EQ(plat::call<&IZTVCtrl::PlayFile>(ctrl, file, 0, 0, playerDom.get()), plat::S_OK);
    CPlaybackGraph& p = Player();
    EXPECT_EQ(p.m_nGapPlay, 2);
    EXPECT_FALSE(p.m_bUseVMR);
    EXPECT_TRUE(p.m_pOverlayMixer);
    EXPECT_TRUE(p.m_pGraph->findFilterByName("Overlay Mixer"));
    ASSERT_TRUE(WaitForFrames(5));
    int32_t n = -1;
    // A file without programmes is no error. The call succeeds with 0, the same answer as when
    // nothing plays.
    EXPECT_EQ(plat::call<&IZTVCtrl::FilePrograms>(ctrl, &n), plat::S_OK);
    EXPECT_EQ(n, 0);
    // Overlay path: every control of the table, sharpness and gamma kept by the player.
    int32_t mn = 0, mx = 0, st = 0, def = 0, v = 0;
    EXPECT_EQ(p.GetProcAmp(cpaSharpness, &mn, &mx, &st, &def, &v), plat::S_OK);
    // The order is minimum, maximum, step, default and current value: 0 to 10 in steps of 1,
    // standing at the default of 5.
    EXPECT_EQ((std::vector<int32_t>{mn, mx, st, def, v}), (std::vector<int32_t>{0, 10, 1, 5, 5}));
    // The number 6 lies outside the table of controls.
    EXPECT_EQ(p.GetProcAmp(6, &mn, &mx, &st, &def, &v), plat::E_FAIL);
}

TEST_F(Playback, SavedPictureControlsAreRestoredOnTheMixingRenderer) {
    const std::string file = Recording();
    // The number at the end of the key is that of the control, here brightness, and the value is
    // in hundredths.
    Build("<TV><UseVMR>1</UseVMR><PlayerProcAmp_VMR_0>5000</PlayerProcAmp_VMR_0></TV>");
    ASSERT_EQ(plat::call<&IZTVCtrl::PlayFile>(ctrl, file, 0, 0, static_cast<plat::Dispatch*>(nullptr)), plat::S_OK);
    CPlaybackGraph& p = Player();
    int32_t mn = 0, mx = 0, st = 0, def = 0, v = 0;
    ASSERT_EQ(p.GetProcAmp(cpaBrightness, &mn, &mx, &st, &def, &v), plat::S_OK);
    EXPECT_EQ(v, 5000) << "saved brightness 5000 is 50.0 on the renderer";
    EXPECT_EQ(p.GetProcAmp(cpaContrast, &mn, &mx, &st, &def, &v), plat::S_OK);
    // Compared with the default from the same call, so the test does not depend on which default
    // the renderer has.
    EXPECT_EQ(v, def) << "no saved key: the default";
    // The mixing renderer has no sharpness or gamma here, unlike the overlay path, where the
    // player keeps them itself.
    EXPECT_EQ(p.GetProcAmp(cpaSharpness, &mn, &mx, &st, &def, &v), plat::E_FAIL);
    EXPECT_EQ(p.GetProcAmp(cpaGamma, &mn, &mx, &st, &def, &v), plat::E_FAIL);
    EXPECT_EQ(p.SetProcAmp(cpaBrightness, 0), plat::E_FAIL) << "the result is never looked at";
    auto* reader = dynamic_cast<plat::PictureControlReader*>(p.m_pVideoRenderer.get());
    ASSERT_TRUE(reader);
    // Starts at 1, so the 0.0 can only have come from the renderer. The check is made there
    // because the return value of the set does not tell whether the value arrived.
    double b = 1;
    reader->getPictureControl("brightness", &b);
    EXPECT_DOUBLE_EQ(b, 0.0);
    // Mute toggles between silence and full volume; volume steps stay in range.
    EXPECT_TRUE(p.SetMute(1));
    EXPECT_TRUE(p.IsMuted());
    EXPECT_TRUE(p.SetMute(-1));
    EXPECT_FALSE(p.IsMuted());
    p.VolumeUp();
    int32_t vol = -1;
    p.m_pGraph->getVolume(&vol);
    // The scale runs from -10000 for silence to 0 for full volume. The sound is already full after
    // the mute is lifted, so a step up has to stay at 0, and twelve steps down have to end on the
    // lower limit and not below it.
    EXPECT_EQ(vol, 0);
    for (int i = 0; i < 12; ++i) p.VolumeDown();
    p.m_pGraph->getVolume(&vol);
    EXPECT_EQ(vol, -10000);
}

// While a file plays the aspect and zoom calls act on the player's record and place the
// played picture; live TV's record is left alone and used again after the file.
TEST_F(Playback, AspectAndZoomActOnThePlayedPictureOnly) {
    const std::string file = Recording();
    Build("<TV><UseVMR>1</UseVMR><FileAspectRatio>0</FileAspectRatio></TV>");
    CTVCont& tv = Ctl();
    // Live TV gets mode 2 while the settings give the player 0, so using the wrong record would
    // show at once.
    tv.SetAspectRatio(2);
    tv.SetZoom(0, 0, 0, 0);
    ASSERT_EQ(plat::call<&IZTVCtrl::PlayFile>(ctrl, file, 0, 0, static_cast<plat::Dispatch*>(nullptr)), plat::S_OK);
    ASSERT_TRUE(WaitForFrames(5));
    EXPECT_EQ(tv.AspectRatio(), 0) << "the player's own mode";
    auto* wl = dynamic_cast<plat::WindowlessControl*>(Player().m_pWindowlessControl.get());
    ASSERT_TRUE(wl);
    plat::Window* w = plat::Window::fromHandle(tv.m_hVideoWnd);
    ASSERT_TRUE(w);
    const plat::Rect c = w->clientRect();
    // With an empty window the comparisons below would hold as 0 against 0 and prove nothing.
    ASSERT_GT(c.width(), 0);
    // Asks the renderer anew at each use, so the checks see the placement after the latest change.
    auto dest = [&] {
        plat::RectL src{}, dst{};
        wl->getVideoPosition(&src, &dst);
        return dst;
    };
    // Mode 0 stretches the picture over the whole window, whatever its shape.
    EXPECT_EQ(dest().right - dest().left, c.width());
    EXPECT_EQ(dest().bottom - dest().top, c.height());

    // 4:3, then a zoom of 10 % each way moved right by 5 %.
    tv.SetAspectRatio(1);
    // The expected rectangle comes from the control's own calculation, with mode, two zooms and
    // two offsets as its record. The test thus shows that the record reaches the renderer; it does
    // not check the arithmetic.
    const plat::Rect r43 = CTVCont::PlaceVideo(c.width(), c.height(), {1, 0, 0, 0, 0}, nullptr);
    EXPECT_EQ(dest().left, r43.left);
    EXPECT_EQ(dest().right, r43.right);
    EXPECT_EQ(dest().bottom, r43.bottom);
    tv.SetZoom(10, 10, 5, 0);
    // The change is added to the values set before: only the vertical offset moves, from 0 to 2,
    // and the record becomes 10, 10, 5, 2.
    tv.ChangeZoom(0, 0, 0, 2);
    int32_t zx = 0, zy = 0, ox = 0, oy = 0;
    tv.GetZoom(&zx, &zy, &ox, &oy);
    EXPECT_EQ(std::vector<int32_t>({zx, zy, ox, oy}), std::vector<int32_t>({10, 10, 5, 2}));
    const plat::Rect zoomed = CTVCont::PlaceVideo(c.width(), c.height(), {1, 10, 10, 5, 2}, nullptr);
    EXPECT_EQ(dest().left, zoomed.left);
    EXPECT_EQ(dest().top, zoomed.top);
    EXPECT_EQ(dest().right, zoomed.right);
    EXPECT_EQ(dest().bottom, zoomed.bottom);
    // The values are kept in the player's own fields, which is why live TV's record can come back
    // unchanged.
    EXPECT_EQ(Player().m_nFileAspectRatio, 1);
    EXPECT_EQ(Player().m_nFileZoomPresX, 10);
    EXPECT_EQ(Player().m_nFileZoomPresXLeft, 5);
    EXPECT_EQ(Player().m_nFileZoomPresYTop, 2);
    // The toggle wraps after the automatic mode.
    for (int want : {2, 3, 0, 1}) {
        // Starting from mode 1, four toggles give 2, 3, 0 and 1, a full round that ends where it
        // began.
        tv.ToggleAspectRatio();
        EXPECT_EQ(tv.AspectRatio(), want);
    }
    // The player's picture controls go to its renderer.
    int32_t mn = 0, mx = 0, st = 0, def = 0, v = 0;
    EXPECT_EQ(tv.GetPlayerProcAmp(cpaContrast, &mn, &mx, &st, &def, &v), plat::S_OK);
    // The maximum is kept because the second read writes mx again. Being the renderer's own limit,
    // it is a value the renderer has to accept.
    const int32_t top = mx;
    tv.SetPlayerProcAmp(cpaContrast, top);
    EXPECT_EQ(tv.GetPlayerProcAmp(cpaContrast, &mn, &mx, &st, &def, &v), plat::S_OK);
    EXPECT_EQ(v, top);

    ASSERT_EQ(plat::call<&IZTVCtrl::Stop>(ctrl), plat::S_OK);
    // The record of live TV was set before the file and must have missed all the changes made
    // since.
    EXPECT_EQ(tv.AspectRatio(), 2) << "live TV's record";
    tv.GetZoom(&zx, &zy, &ox, &oy);
    EXPECT_EQ(std::vector<int32_t>({zx, zy, ox, oy}), std::vector<int32_t>({0, 0, 0, 0}));
    EXPECT_EQ(tv.GetPlayerProcAmp(cpaContrast, &mn, &mx, &st, &def, &v), plat::E_FAIL);
}

// ---- settings and file kinds, without a graph ----

TEST(PlayerSettings, FileKindComesFromTheUpperCasedName) {
    struct Case {
        const char* name;
        CPlaybackGraph::EFileType type;
    } cases[] = {
        {"/rec/show.MPG.tp", CPlaybackGraph::ftTransport}, {"/rec/show.tp", CPlaybackGraph::ftTransport},
        {"/rec/show.Mpeg", CPlaybackGraph::ftMPEG},        {"/rec/show.dvr-ms", CPlaybackGraph::ftMPEG},
        {"/rec/show.vob", CPlaybackGraph::ftMPEG},         {"/rec/show.wmv", CPlaybackGraph::ftWindowsMedia},
        {"/rec/show.asf", CPlaybackGraph::ftWindowsMedia}, {"/rec/show.avi", CPlaybackGraph::ftOther},
    };
    // In show.MPG.tp the last ending decides, although the name also contains .MPG. The mixed case
    // of show.Mpeg matches because the name is upper-cased first, and an ending that is not known,
    // such as avi, counts as other.
    for (const Case& c : cases) EXPECT_EQ(CPlaybackGraph::FileTypeOf(c.name), c.type) << c.name;
}

TEST(PlayerSettings, LoadReplacesAnUnknownAudioRendererAndSaveWritesTheRecordInOrder) {
    CTVCont tv;
    plat::xml::Document doc;
    ASSERT_TRUE(doc.loadXml("<TV><AudioRenderName>Nowhere Speakers</AudioRenderName><UseVMR>2</UseVMR>"
                            "<FDD_MPEG_Use>1</FDD_MPEG_Use><FDD_MPEG_Profile>sharp</FDD_MPEG_Profile>"
                            "<VMRDeinterlace>{12345678-1234-1234-1234-123456789ABC}</VMRDeinterlace></TV>"));
    // The document has to be in place before Attach, because the player takes its settings from
    // the controller at that moment.
    tv.SetSettingsDocument(LocalSettingsDoc(&doc));
    CPlaybackGraph p;
    p.Attach(&tv);
    EXPECT_EQ(p.m_sAudioRenderName, "Default DirectSound Device");
    EXPECT_FALSE(p.m_bUseVMR) << "a bool is set only by exactly 1";
    EXPECT_EQ(p.m_nGapPlay, 1);
    EXPECT_EQ(p.m_nVMRDeinterlaceAlter, 2);
    ASSERT_EQ(p.m_aProfiles.size(), 3u);
    // The profile takes its use flag and its name from the two FDD_MPEG keys. The flag in between
    // has no key in the document and stays false, and a file kind without keys gets the name
    // default.
    EXPECT_EQ(p.m_aProfiles[2], (CDecoderProfile{true, false, "sharp"}));
    EXPECT_EQ(p.m_aProfiles[0], (CDecoderProfile{false, false, "default"}));
    EXPECT_EQ(p.m_guidVMRDeinterlace.toString(), "{12345678-1234-1234-1234-123456789ABC}");

    // Without any document the record goes into a new one, in the record's order.
    CPlaybackGraph fresh;
    fresh.SavePlayerSettings();
    ASSERT_TRUE(fresh.SettingsDocument());
    // The fallbacks "x" and 7 are values the record does not contain, so each answer shows that
    // the key was really written, even where its value is an empty text or -1.
    EXPECT_EQ(fresh.GetSettingString("TV", "VMRDeinterlace", "x"), "");
    EXPECT_EQ(fresh.GetSettingInt("TV", "MPEG2Encoder", 7), -1);
    EXPECT_EQ(fresh.GetSettingInt("TV", "UseVMR", 7), 1);
    CPlaybackGraph again;
    // Reading the saved document into another player closes the circle: the three profiles have to
    // come back equal to newly made ones.
    again.SetSettingsDocument(fresh.SettingsDocument());
    again.LoadPlayerSettings();
    EXPECT_EQ(again.m_aProfiles, std::vector<CDecoderProfile>(3));
    EXPECT_TRUE(again.m_bUseVMR);
}

// ---- a filter page applied without being shown ----

// A filter whose page sets the filter's mode when applied.
const plat::Guid kPagedFilter = *plat::Guid::parse("{5D1C7F3A-0B2E-4A69-8C47-1E9D3B5A7C20}");
// activatedIn starts at 1 so that the value for no window can only come from a real call of
// activate. propertyPages is defined further down, since it needs the page class.
class CPagedFilter final : public plat::Filter, public plat::SpecifyPropertyPages {
public:
    CPagedFilter() : Filter(kPagedFilter, "Paged Filter") {}
    std::vector<Ref<plat::FilterPropertyPage>> propertyPages() override;
    int mode = 0;
    plat::WindowHandle activatedIn = 1;
};
// The smallest page that can be applied. It has to get its filter through setObjects first;
// activate and apply refuse to work without one.
class CModePage final : public plat::FilterPropertyPage {
public:
    std::string title() const override { return "Mode"; }
    plat::HResult setPageSite(const Ref<plat::PropertyPageSite>& s) override {
        site = s;
        return plat::S_OK;
    }
    plat::HResult setObjects(const std::vector<Ref<plat::Filter>>& objects) override {
        // Looks at the first object alone. An empty list lets go of the filter and succeeds, while
        // a filter of another class leaves the pointer null and gives E_NOINTERFACE.
        filter = objects.empty() ? nullptr : dynamic_cast<CPagedFilter*>(objects.front().get());
        return objects.empty() || filter ? plat::S_OK : plat::E_NOINTERFACE;
    }
    plat::HResult activate(plat::WindowHandle parent) override {
        if (!filter) return plat::E_UNEXPECTED;
        filter->activatedIn = parent;
        return plat::S_OK;
    }
    plat::HResult deactivate() override { return plat::S_OK; }
    std::vector<plat::PropertyInfo> fields() const override { return {}; }
    plat::HResult getField(const std::string&, std::string*) const override { return plat::E_INVALIDARG; }
    plat::HResult setField(const std::string&, const std::string&) override { return plat::E_INVALIDARG; }
    // S_OK means that the page has changes, so a caller that asks before applying does not skip
    // it.
    plat::HResult isPageDirty() const override { return plat::S_OK; }
    plat::HResult apply() override {
        if (!filter) return plat::E_UNEXPECTED;
        filter->mode = 2;
        return plat::S_OK;
    }
    Ref<plat::PropertyPageSite> site;
    // A plain pointer that does not keep the filter alive. The page outlives the test's filter, so
    // the caller has to take the objects back before the filter goes.
    CPagedFilter* filter = nullptr;
};
// One page for the whole run, which lets the test look at its site and filter after
// ApplyFilterPage has returned.
Ref<CModePage>& ThePage() {
    static Ref<CModePage> page = plat::makeObject<CModePage>();
    return page;
}
std::vector<Ref<plat::FilterPropertyPage>> CPagedFilter::propertyPages() {
    return {Ref<plat::FilterPropertyPage>(ThePage().get())};
}

TEST(FilterPage, AppliedWithoutBeingShownChangesTheFilter) {
    auto f = plat::makeObject<CPagedFilter>();
    EXPECT_EQ(ApplyFilterPage(f.get()), plat::S_OK);
    // The mode starts at 0 and is set to 2 in apply alone, so this proves the page was applied and
    // not merely activated.
    EXPECT_EQ(f->mode, 2);
    EXPECT_EQ(f->activatedIn, plat::kNoWindow) << "the page got no window";
    EXPECT_FALSE(ThePage()->site) << "the site is taken back";
    EXPECT_FALSE(ThePage()->filter) << "the objects are taken back";
    EXPECT_EQ(ApplyFilterPage(nullptr), plat::E_FAIL);
    Ref<plat::Filter> tee;
    // The tee is a working filter that offers no pages, which has to be told apart from the
    // missing filter above.
    ASSERT_EQ(plat::createFilter(plat::CLSID_InfTee, &tee), plat::S_OK);
    EXPECT_EQ(ApplyFilterPage(tee.get()), plat::E_NOINTERFACE) << "a filter without pages";
}

TEST(FilterPage, SiteAnswersLikeAPageSiteWithoutContainer) {
    auto site = plat::makeObject<CMyPropertyPageSite>();
    EXPECT_EQ(site->GetLocaleID(), 0);
    // There is no container to inform, so the call merely has to return.
    site->onStatusChange(plat::PROPPAGESTATUS_DIRTY);
}

TEST(FilterPage, PinsAreCountedPerDirection) {
    Ref<plat::Filter> tee;
    ASSERT_EQ(plat::createFilter(plat::CLSID_InfTee, &tee), plat::S_OK);
    Ref<plat::Pin> pin;
    EXPECT_EQ(GetPin(nullptr, plat::PinDirection::Input, 0, &pin), plat::E_POINTER);
    ASSERT_EQ(GetPin(tee.get(), plat::PinDirection::Input, 0, &pin), plat::S_OK);
    EXPECT_EQ(pin->direction(), plat::PinDirection::Input);
    // The tee has a single input, so index 1 is past the end even though an output pin exists. The
    // reference still held the input pin from the call before, and the failed call has to clear
    // it.
    EXPECT_EQ(GetPin(tee.get(), plat::PinDirection::Input, 1, &pin), plat::E_FAIL);
    EXPECT_FALSE(pin);
    // The index starts at 0 again for the outputs: pins of the other direction are not counted.
    ASSERT_EQ(GetPin(tee.get(), plat::PinDirection::Output, 0, &pin), plat::S_OK);
    EXPECT_EQ(pin->direction(), plat::PinDirection::Output);
}

} // namespace
