// The DVD player window's life on the test disc (the fixture dvd_test_disc: a menu of two
// buttons; title 1 of 6 s, chapters at 0, 2 and 4 s, AC-3 440 Hz "en" and MPEG-1 880 Hz "de";
// title 2 of 4 s, chapters at 0 and 2 s, DTS only): creation, start, the navigator's events,
// timers, stop and teardown; the commands; the layout; placement and clicks; the shell's
// bitmap; details, status panel and chapter list. The window talks to the shell stand-in.
#include <gtest/gtest.h>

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
#include "dvd_window_fixture.h"
#include "shell_frame.h"
#include "surface_fixture.h"
#include "video/Presenter.h"

namespace {

using namespace dvdtest;
using ndx::ui::WM_NDX_PLAYER_EVENT;
using ndx::ui::WM_NDX_PLAYER_INFO;
using ndx::ui::WM_NDX_PLAYER_NOTIFY;
using ndx::ui::WM_NDX_PLAYER_NOTIFY_WINDOWED;

// ---- layout (no window needed) ----

TEST(DVDLayout, FitZoomAndCrop) {
    using L = CDVDPlayer::LayoutRect;
    struct Case {
        const char* what;
        int32_t mode, W, H;
        uint32_t ax, ay;
        L fit;
    } const cases[] = {
        {"4:3 in 720 x 480", 1, 720, 480, 0, 0, {40, 0, 640, 480}},
        {"16:9 in 720 x 480", 2, 720, 480, 0, 0, {0, 37, 720, 405}},
        {"auto in 720 x 480: 16:9 (40 is not smaller than 37)", 3, 720, 480, 0, 0, {0, 37, 720, 405}},
        {"auto in a square: 4:3", 3, 600, 600, 0, 0, {0, 75, 600, 450}},
        {"stretch", 0, 720, 480, 4, 3, {0, 0, 720, 480}},
        {"the disc's ratio", -1, 720, 480, 16, 9, {0, 37, 720, 405}},
        {"the disc's ratio unknown: stretched", -1, 720, 480, 0, 0, {0, 0, 720, 480}},
        {"pan and scan 1.85 of 16:9 overhangs", 4, 720, 480, 16, 9, {-66, 0, 853, 480}},
        {"pan and scan 2.35 of 16:9 overhangs", 5, 720, 480, 16, 9, {-191, -70, 1103, 621}},
        {"a tall window fits by width", 1, 400, 800, 0, 0, {0, 250, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CDVDPlayer::FitPicture(c.mode, c.W, c.H, c.ax, c.ay), c.fit);
    }
    CDVDPlayer w;
    // Zoom -10 on a 640-wide fit enlarges by 64 pixels on each side; offsets move it.
    w.m_nZoomX = -10;
    const plat::RectL d = w.ZoomedDestination({40, 0, 640, 480});
    EXPECT_EQ(d.left, 40 - 64);
    EXPECT_EQ(d.right, 680 + 64);
    EXPECT_EQ(d.top, 0);
    w.m_nZoomX = 0;
    w.m_nZoomY = 10;
    w.m_nZoomXLeft = -5;
    w.m_nZoomYTop = 2;
    EXPECT_EQ(w.ZoomedDestination({40, 0, 640, 480}), (plat::RectL{40 - 32, 48 + 9, 680 - 32, 432 + 9}));
    // Crop in per cent of the native size at each edge.
    w.m_nCropLeft = 10, w.m_nCropTop = 5, w.m_nCropRight = 20, w.m_nCropBottom = 0;
    EXPECT_EQ(w.CroppedSource(720, 576), (plat::RectL{72, 28, 72 + 720 - 216, 28 + 576 - 28}));
    // CropLess stops at 0 for each value; CropMore has no bound; ResetZoom keeps the aspect.
    w.m_nAspectMode = 2;
    w.CropLess();
    EXPECT_EQ((std::vector<int>{w.m_nCropLeft, w.m_nCropTop, w.m_nCropRight, w.m_nCropBottom}),
              (std::vector<int>{9, 4, 19, 0}));
    for (int i = 0; i < 200; ++i) w.CropMore();
    EXPECT_EQ(w.m_nCropBottom, 200);
    w.ResetZoom();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(*w.GeometryValue(i), 0);
    EXPECT_EQ(w.m_nAspectMode, 2);
}

TEST(DVDWindowParts, LogoPositionsAndStopReport) {
    struct Case {
        int pos;
        bool drawn;
        plat::Point at;
    } const cases[] = {{0, true, {310, 215}}, {1, true, {0, 215}}, {2, true, {310, 0}},
                       {3, true, {620, 215}}, {4, true, {310, 430}}, {5, false, {}}, {-1, false, {}}};
    for (const Case& c : cases) {
        plat::Point at;
        EXPECT_EQ(CDVDPlayer::LogoPosition(c.pos, 720, 480, 100, 50, &at), c.drawn) << c.pos;
        if (c.drawn) {
            EXPECT_EQ(at, c.at) << c.pos;
        }
    }
    // Stopping at 1:02:03 of a title of two hours.
    EXPECT_EQ(CDVDPlayer::StopEventParam({1, 2, 3, 20}, {2, 0, 0, 0}), plat::LParam(3723) << 16 | 7200);
}

// The shell's picture on the mixer: the entry keeps its size whatever the picture's offset
// (a picture pushed more than its own width past the left edge once cut whole pixels off
// the entry), and the offset moves the normalised place.
TEST(DVDWindowParts, MixerPlaceOfTheShellsPicture) {
    struct Case {
        const char* what;
        plat::Rect entry;
        int32_t refW, refH, dstX, dstY, dstW, dstH;
        plat::Rect source;
        float left, top, right, bottom;
    } const cases[] = {
        {"picture in place", {72, 48, 648, 432}, 720, 480, 0, 0, 720, 480, {0, 0, 576, 384}, 0.1f, 0.1f, 0.9f, 0.9f},
        {"zoomed twice", {72, 48, 648, 432}, 720, 480, 0, 0, 1440, 960, {0, 0, 1152, 768}, 0.1f, 0.1f, 0.9f, 0.9f},
        {"pushed half out", {72, 48, 648, 432}, 720, 480, -360, -240, 720, 480, {0, 0, 576, 384}, 0.6f, 0.6f, 1.4f,
         1.4f},
        {"pushed two and a half widths out", {72, 48, 648, 432}, 720, 480, -1800, -1200, 720, 480, {0, 0, 576, 384},
         2.6f, 2.6f, 3.4f, 3.4f},
    };
    for (const Case& c : cases) {
        plat::Rect source;
        float l = 0, t = 0, r = 0, b = 0;
        ASSERT_TRUE(CDVDPlayer::MixerPlace(c.entry, c.refW, c.refH, c.dstX, c.dstY, c.dstW, c.dstH, &source, &l, &t, &r,
                                           &b))
            << c.what;
        EXPECT_EQ(source, c.source) << c.what;
        EXPECT_NEAR(l, c.left, 1e-4) << c.what;
        EXPECT_NEAR(t, c.top, 1e-4) << c.what;
        EXPECT_NEAR(r, c.right, 1e-4) << c.what;
        EXPECT_NEAR(b, c.bottom, 1e-4) << c.what;
    }
    plat::Rect source;
    float l = 0, t = 0, r = 0, b = 0;
    EXPECT_FALSE(CDVDPlayer::MixerPlace({0, 0, 10, 10}, 720, 480, 0, 0, 0, 480, &source, &l, &t, &r, &b));
    EXPECT_FALSE(CDVDPlayer::MixerPlace({10, 10, 10, 20}, 720, 480, 0, 0, 720, 480, &source, &l, &t, &r, &b));
}

// A graph control that never reaches the stopped state.
class StuckControl : public plat::MediaControl {
public:
    int stops = 0;
    plat::HResult run() override { return plat::S_OK; }
    plat::HResult pause() override { return plat::S_OK; }
    plat::HResult stop() override {
        ++stops;
        return plat::VFW_E_TIMEOUT;
    }
    plat::HResult getState(int32_t, plat::FilterState* st) override {
        *st = plat::FilterState::Running;
        return plat::S_OK;
    }
    plat::HResult stopWhenReady() override { return plat::E_FAIL; }
};

// A graph control whose run fails.
class RefusingControl : public plat::MediaControl {
public:
    plat::HResult run() override { return plat::E_FAIL; }
    plat::HResult pause() override { return plat::E_FAIL; }
    plat::HResult stop() override { return plat::S_OK; }
    plat::HResult getState(int32_t, plat::FilterState* st) override {
        *st = plat::FilterState::Stopped;
        return plat::S_OK;
    }
    plat::HResult stopWhenReady() override { return plat::E_FAIL; }
};

TEST(DVDCommands, RatesMenuKeysAndCommandIds) {
    CDVDPlayer w;
    auto nav = plat::makeObject<RecordingNavigator>();
    // Without a navigator nothing is asked and nothing fails.
    EXPECT_EQ(w.SetRate(2), plat::S_OK);
    EXPECT_EQ(w.m_dRate, 1.0);
    w.pDvdControl = nav;
    struct RateCase {
        const char* what;
        double start, delta;
        std::string asked;
        double after;
        plat::HResult hr;
    } const rates[] = {
        {"+1 at -1 gives 1, not 0", -1, 1, "fwd 1 1", 1, plat::S_OK},
        {"0.5 - 0.5 asks backward at 0", 0.5, -0.5, "back 0 1", 0, plat::S_OK},
        {"-2 - 1 is backward at 3", -2, -1, "back 3 1", -3, plat::S_OK},
        {"16 is accepted", 15, 1, "fwd 16 1", 16, plat::S_OK},
        {"16.5 is refused", 16, 0.5, "", 16, plat::E_UNEXPECTED},
        {"-16.5 is refused", -16, -0.5, "", -16, plat::E_UNEXPECTED},
        {"a delta of 0 asks nothing", 2, 0, "", 2, plat::S_OK},
    };
    for (const RateCase& c : rates) {
        SCOPED_TRACE(c.what);
        nav->asked.clear();
        w.m_dRate = c.start;
        EXPECT_EQ(w.ChangeRate(c.delta), c.hr);
        EXPECT_EQ(nav->asked, c.asked.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.asked});
        EXPECT_EQ(w.m_dRate, c.after);
    }
    // A navigator failure leaves the rate as it was.
    nav->answer = plat::E_NOTIMPL;
    w.m_dRate = 1;
    EXPECT_EQ(w.SetRate(4), plat::E_NOTIMPL);
    EXPECT_EQ(w.m_dRate, 1.0);
    nav->answer = plat::S_OK;

    // Menu keys only in a menu domain.
    nav->asked.clear();
    for (uint32_t key : {plat::VK_RETURN, plat::VK_LEFT, plat::VK_UP, plat::VK_RIGHT, plat::VK_DOWN, uint32_t('A')})
        EXPECT_FALSE(w.MenuKey(key)) << key;
    EXPECT_TRUE(nav->asked.empty());
    w.m_bMenuDomain = true;
    for (uint32_t key : {plat::VK_RETURN, plat::VK_LEFT, plat::VK_UP, plat::VK_RIGHT, plat::VK_DOWN})
        EXPECT_TRUE(w.MenuKey(key)) << key;
    EXPECT_FALSE(w.MenuKey('A'));
    EXPECT_EQ(nav->asked, (std::vector<std::string>{"activate", "rel 3", "rel 1", "rel 4", "rel 2"}));
    w.m_bMenuDomain = false;

    // Each command id; the menus set the shown flag; successes return to rate 1.
    struct Cmd {
        int id;
        std::vector<std::string> asked;
        bool menuShown;
    } const cmds[] = {
        {40040, {"next 5", "fwd 1 1"}, false},  {40041, {"prev 5", "fwd 1 1"}, false},
        {40042, {"replay 5", "fwd 1 1"}, false}, {40043, {"title 1 5", "fwd 1 1"}, false},
        {40050, {"menu 2 5", "fwd 1 1"}, true},  {40051, {"menu 3 5", "fwd 1 1"}, true},
        {40052, {"menu 4 5", "fwd 1 1"}, true},  {40053, {"menu 5 5", "fwd 1 1"}, true},
        {40054, {"menu 6 5", "fwd 1 1"}, true},  {40055, {"menu 7 5", "fwd 1 1"}, true},
        {40056, {"resume 5", "fwd 1 1"}, false}, {40071, {"sp 0 0"}, false},
        {40060, {}, false},                      {39999, {}, false},
    };
    for (const Cmd& c : cmds) {
        SCOPED_TRACE(c.id);
        nav->asked.clear();
        w.m_bMenuShown = false;
        w.OnDvdCommand(c.id);
        EXPECT_EQ(nav->asked, c.asked);
        EXPECT_EQ(w.m_bMenuShown, c.menuShown);
    }
    struct Range {
        int id;
        std::vector<std::string> asked;
    } const ranges[] = {
        {41003, {"sp 1 0", "sps 3 0"}}, {41042, {"angle 2 0"}},  {41101, {"title 1 4"}},
        {42002, {"chapter 2 4"}},       {42100, {"opt 1 1", "stop", "opt 1 0"}},
        {41061, {"mode 1"}},            {41063, {"mode 3"}},      {41064, {}},
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.id);
        nav->asked.clear();
        w.OnRangeCommand(r.id);
        EXPECT_EQ(nav->asked, r.asked);
    }
}

// ---- volume against the sound output ----

TEST(DVDCommands, VolumeSteps) {
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::AudioRenderer;
    d.friendlyName = "Quiet";
    d.virtualKind = "null";
    d.virtualOptions = {{"default", "1"}};
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
    plat::Ref<plat::Filter> out = FindFilterInCategory(plat::CLSID_AudioRendererCategory, "Default DirectSound Device");
    ASSERT_TRUE(out);
    CDVDPlayer w;
    w.pBA = plat::queryInterface<plat::BasicAudio>(out);
    ASSERT_TRUE(w.pBA);
    struct Case {
        int32_t from;
        bool up;
        int32_t to;
    } const cases[] = {{-9500, false, -10000}, {-10000, false, -10000}, {-500, true, 0},
                       {0, true, 0},           {-50, false, -1000},     {-4321, true, -3300}};
    for (const Case& c : cases) {
        ASSERT_EQ(w.pBA->putVolume(c.from), plat::S_OK);
        EXPECT_EQ(c.up ? w.VolumeUp() : w.VolumeDown(), plat::S_OK);
        int32_t v = 1;
        w.pBA->getVolume(&v);
        EXPECT_EQ(v, c.to) << c.from << (c.up ? " up" : " down");
    }
    plat::removeFile(plat::deviceListPath());
}

// ---- the window on the disc ----

// The dominant frequency of a 16-bit WAVE's last `seconds` (first channel), by its zero
// crossings; 0 when the file holds too little.
double DominantFrequency(const std::string& path, double seconds) {
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), {});
    if (data.size() < 44) return 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    std::memcpy(&channels, data.data() + 22, 2);
    std::memcpy(&rate, data.data() + 24, 4);
    if (!channels || !rate) return 0;
    const size_t frames = (data.size() - 44) / (2u * channels);
    const size_t want = size_t(seconds * rate);
    if (frames < want / 2) return 0;
    const size_t first = frames > want ? frames - want : 0;
    int crossings = 0;
    int16_t prev = 0;
    for (size_t i = first; i < frames; ++i) {
        int16_t s;
        std::memcpy(&s, data.data() + 44 + i * 2u * channels, 2);
        if (i > first && ((prev < 0) != (s < 0))) ++crossings;
        prev = s;
    }
    return crossings / 2.0 / (double(frames - first) / rate);
}


TEST_F(DVDWindow, CreationBackdropAndTheNotifyCodes) {
    // With the resource library the backdrop is its bitmap 101.
    Open();
    ASSERT_TRUE(w->pGB && w->pDvdControl && w->pDvdInfo && w->pMC && w->pVW && w->pBA);
    EXPECT_EQ(w->m_bmpBackdrop.size(), (plat::Size{160, 90}));
    EXPECT_EQ(w->m_cbBackdropBits, 160 * 4 * 90);
    EXPECT_EQ(w->m_pBackdropBits.size(), size_t(160 * 4 * 90));
    EXPECT_EQ(w->style() & (plat::WS_CAPTION | plat::WS_THICKFRAME), 0u);
    EXPECT_TRUE(w->style() & plat::WS_CLIPCHILDREN);
    Pump();
    EXPECT_EQ(Notices(WM_NDX_PLAYER_NOTIFY_WINDOWED, 5).size(), 1u);
    Close();
    Pump();
    EXPECT_EQ(Notices(WM_NDX_PLAYER_NOTIFY_WINDOWED, 0).size(), 1u);
    // Without it a blue 30 x 30 square, and the plasma buffers have that size.
    App().m_sInstallFolder = ndx::test::home() + "/nowhere";
    Open();
    EXPECT_EQ(w->m_bmpBackdrop.size(), (plat::Size{30, 30}));
    EXPECT_EQ(w->m_bmpBackdrop.colorAt(15, 15), plat::rgb(0, 0, 255));
    EXPECT_EQ(w->m_cbBackdropBits, 30 * 4 * 30);
    EXPECT_EQ(w->m_Plasma.m_nWidth, 30);
    EXPECT_EQ(w->m_Plasma.m_nAlpha, 40);
}

// AutoStartTitle 1 starts the title with the most audio streams (title 1); AudioFormat "1"
// selects the MPEG-1 track on entering the title, and the sound output hears 880 Hz. The
// commands then act on the disc; stop reports the place; teardown stores it.
TEST_F(DVDWindow, StartsTheTitleWithTheMostAudioAndItsPreferredTrack) {
    Prof().writeString(kSection, "AudioFormat", "1");
    Open();
    Driven([&] { w->Init(); });
    EXPECT_TRUE(w->IsPlaying());
    EXPECT_EQ(w->m_Pending.titleNum, 1u);
    ASSERT_TRUE(Until([&] { return w->m_ulTitle == 1 && w->m_ulDomain == uint32_t(plat::DvdDomain::Title); }));
    ASSERT_TRUE(Until([&] { return Called("SelectAudio(1)"); }, 5000)) << testing::PrintToString(w->Calls()) << w->m_sAudioFormat;
    EXPECT_EQ(w->m_sAudioFormat.substr(0, 2), "1;");
    EXPECT_FALSE(w->m_bMenuDomain);
    // The German track sounds once it was switched to.
    ASSERT_TRUE(Until([&] { return Location().timeCode.seconds >= 3; }));
    EXPECT_NEAR(DominantFrequency(wav, 0.5), 880, 30);
    // Menu keys do nothing in the title domain.
    EXPECT_FALSE(w->MenuKey(plat::VK_RETURN));
    // Next chapter raises the chapter event. From the title's first chapter: on a busy
    // machine the short title may already have reached its last one, which has no next.
    EXPECT_EQ(Driven([&] { return w->PlayChapter(1); }), plat::S_OK);
    ASSERT_TRUE(Until([&] { return w->m_ulChapter == 1; }));
    const uint32_t before = w->m_ulChapter;
    EXPECT_EQ(Driven([&] { return w->OnDvdCommand(40040); }), plat::S_OK);
    ASSERT_TRUE(Until([&] { return w->m_ulChapter == before + 1; }));
    // Selecting the AC-3 track stores its format and channels.
    EXPECT_EQ(Driven([&] { return w->SelectAudio(0); }), plat::S_OK);
    EXPECT_EQ(w->m_sAudioFormat, "0;1");
    // Stop reports the place and the title's length to the shell, and closes the window.
    w->Stop(true);
    EXPECT_FALSE(w->IsPlaying());
    const plat::DvdPlaybackLocation at = Location();
    ASSERT_TRUE(Until([&] { return !w->exists(); }, 10000));
    const std::vector<plat::LParam> stops = Notices(WM_NDX_PLAYER_EVENT, 204);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], plat::LParam(at.timeCode.seconds) << 16 | 6);
    Pump();
    EXPECT_EQ(Notices(WM_NDX_PLAYER_NOTIFY_WINDOWED, 0).size(), 1u);
    // The store holds the place the window stopped at.
    Open();
    w->m_ullDiscID = 0;
    w->pDvdInfo->getDiscID("", &w->m_ullDiscID);
    w->LoadDiscStore();
    EXPECT_EQ(w->m_Restore.titleNum, 1u);
    EXPECT_EQ(w->m_Restore.chapterNum, at.chapterNum);
}

// A disc whose titles have no sound at all starts title 1.
TEST_F(DVDWindow, SilentDiscStartsTitleOne) {
    const std::string disc = ndx::test::home() + "/silent_disc";
    const std::string cmd = std::string("bash ") + PLAYER_TEST_SCRIPTS + "/author_silent_disc.sh " + disc;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    App().m_sSource = disc;
    Open();
    ASSERT_TRUE(w->pDvdInfo);
    uint32_t titles = 0;
    ASSERT_EQ(w->pDvdInfo->getNumberOfTitles(&titles), plat::S_OK);
    ASSERT_EQ(titles, 2u);
    Driven([&] { w->Init(); });
    EXPECT_EQ(w->m_Pending.titleNum, 1u);
}

TEST_F(DVDWindow, NoQualifyingTrackRequestsStreamFifteen) {
    // "0;6" wants six-channel AC-3: the disc's AC-3 is mono.
    Open();
    Driven([&] { w->Init(); });
    ASSERT_TRUE(Until([&] { return Called("SelectAudio(15)"); }));
    EXPECT_FALSE(Called("SelectAudio(0)"));
}

// A resume point in title 2, chapter 2 at 0:00:03: AutoRestorePlace 1 restores without
// asking, 2 asks the shell (yes restores, no starts title 1), 0 never restores.
TEST_F(DVDWindow, RestoreTable) {
    struct Case {
        const char* what;
        int mode;
        std::vector<plat::LResult> answers;
        bool asked, restored;
    } const cases[] = {
        {"2, yes", 2, {1}, true, true},
        {"1: restored without asking", 1, {}, false, true},
        {"2, no", 2, {0}, true, false},
        {"0: never", 0, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prof().writeInt(kSection, "AutoRestorePlace", c.mode);
        shell.messagesShown.clear();
        shell.messageAnswers.assign(c.answers.begin(), c.answers.end());
        Open();
        ASSERT_EQ(w->pDvdInfo->getDiscID("", &w->m_ullDiscID), plat::S_OK);
        WriteResumePoint({2, 2, {0, 0, 3, 0}, 0});
        Driven([&] { w->Init(); });
        EXPECT_EQ(w->m_bRestored, c.restored);
        EXPECT_EQ(shell.messagesShown, c.asked ? std::vector<std::string>{"Restore from last position ?"}
                                               : std::vector<std::string>{});
        const uint32_t title = c.restored ? 2 : 1;
        // A start title alone (no chapter) is no place to resume: it stays pending.
        ASSERT_TRUE(Until([&] { return w->m_ulTitle == title && (!c.restored || w->m_Pending.titleNum == 0); }, 20000))
            << w->IsPlaying() << " dom " << w->m_ulDomain << " st " << [&] { plat::FilterState st{}; w->pMC->getState(0, &st); return int(st); }() << " " << w->m_ulTitle << " " << w->m_ulChapter << " pending " << w->m_Pending.titleNum << "/"
            << w->m_Pending.chapterNum << " at " << Location().titleNum << "/" << Location().chapterNum;
        if (c.restored) {
            ASSERT_TRUE(Until([&] { return w->m_ulChapter == 2; }));
            const plat::DvdPlaybackLocation l = Location();
            EXPECT_EQ(l.titleNum, 2u);
            EXPECT_EQ(l.chapterNum, 2u);
            EXPECT_GE(l.timeCode.seconds, 2);
        }
        Close();
    }
}

TEST_F(DVDWindow, DiscEjectedStopsTheDrainAndRunFailureClearsTheFlags) {
    Open();
    w->pGB->notifyEvent(plat::EC_DVD_AUDIO_STREAM_CHANGE, 3, 0);
    w->pGB->notifyEvent(0x118, 0, 0);
    w->pGB->notifyEvent(plat::EC_DVD_AUDIO_STREAM_CHANGE, 5, 0);
    w->OnGraphNotify();
    EXPECT_EQ(w->m_ulAudio, 3u);
    w->OnGraphNotify();
    EXPECT_EQ(w->m_ulAudio, 5u);
    // Other events of the table.
    w->OnDvdEvent(plat::EC_DVD_ANGLE_CHANGE, 3, 2);
    EXPECT_EQ(w->m_ulAngle, 2u);
    w->OnDvdEvent(plat::EC_DVD_STILL_ON, 1, -1);
    EXPECT_TRUE(w->m_bStillOn);
    w->OnDvdEvent(plat::EC_DVD_STILL_OFF, 0, 0);
    EXPECT_FALSE(w->m_bStillOn);
    w->OnDvdEvent(plat::EC_DVD_VALID_UOPS_CHANGE, 0x55, 0);
    EXPECT_EQ(w->m_ulUOPs, 0x55u);
    // A graph that cannot run: the window does not claim to play.
    w->pMC = plat::makeObject<RefusingControl>();
    Driven([&] { w->Init(); });
    EXPECT_FALSE(w->IsPlaying());
    EXPECT_FALSE(w->IsPaused());
}

// Idle logo countdown: ScrSvrMinutes 0 shows nothing; 3 shows the logo after three
// delivered minutes paused, and the logo then walks its five places.
TEST_F(DVDWindow, IdleLogoCountdownAndPlaces) {
    Open();
    App().m_nScrSvrMinutes = 0;
    w->Stop(false);
    EXPECT_FALSE(w->m_bIdleLogo);
    App().m_nScrSvrMinutes = 3;
    w->SetPlayState(true, true);
    w->ArmIdleCountdown();
    w->send(plat::WM_TIMER, 600, 0);
    w->send(plat::WM_TIMER, 600, 0);
    EXPECT_FALSE(w->m_bIdleLogo);
    w->send(plat::WM_TIMER, 600, 0);
    EXPECT_TRUE(w->m_bIdleLogo);
    EXPECT_EQ(w->m_nLogoPos, 0);
    const plat::Rect c = w->clientRect();
    for (int i = 1; i <= 5; ++i) {
        w->send(plat::WM_TIMER, 500, 0);
        plat::Point at;
        ASSERT_TRUE(CDVDPlayer::LogoPosition(i % 5, c.width(), c.height(), 160, 90, &at));
        EXPECT_EQ(w->m_ptLogo, at) << i;
    }
    // A plasma frame changes the logo's work picture.
    const plat::Image before = w->m_bmpWork.copy(w->m_bmpWork.rect());
    w->send(plat::WM_TIMER, 550, 0);
    EXPECT_NE(w->m_bmpWork.colorAt(80, 45), before.colorAt(80, 45));
    // In full screen the window shows the logo on black at its place.
    w->SetFullScreen();
    w->send(plat::WM_TIMER, 500, 0);
    const plat::Image shot = w->renderToImage();
    ASSERT_FALSE(shot.isNull());
    const plat::Point o = w->m_ptLogo;
    EXPECT_EQ(shot.colorAt(o.x + 80, o.y + 45), w->m_bmpWork.colorAt(80, 45));
    EXPECT_EQ(shot.colorAt(o.x + 2, o.y + 2), w->m_bmpWork.colorAt(2, 2));
    const plat::Point far{o.x < shot.width() / 2 ? shot.width() - 3 : 2, o.y < shot.height() / 2 ? shot.height() - 3 : 2};
    EXPECT_EQ(shot.colorAt(far.x, far.y), plat::rgb(0, 0, 0));
    // Playing again: the timers stop themselves.
    w->SetPlayState(true, false);
    w->HideIdleLogo();
    EXPECT_FALSE(w->m_bIdleLogo);
}

// The pointer: moves of 8 pixels are none, 9 are; the first only records; the display count.
TEST_F(DVDWindow, PointerMessagesAndPanels) {
    Open();
    while (plat::showCursor(true) < 0) {
    }
    SetCursorVisible(false);
    EXPECT_EQ(plat::showCursor(true), 0);  // exactly below 0 before
    SetCursorVisible(false);
    w->m_ptLastMouse = {-1, -1};
    EXPECT_EQ(w->CheckMouseMove(100, 100), (plat::Size{}));
    EXPECT_LT(plat::showCursor(false) + 1, 0) << "the first move keeps the pointer hidden";
    plat::showCursor(true);
    EXPECT_EQ(w->CheckMouseMove(108, 92), (plat::Size{}));
    EXPECT_NE(w->CheckMouseMove(109, 100), (plat::Size{}));
    EXPECT_GE(plat::showCursor(false) + 1, 0) << "a move shows the pointer";
    plat::showCursor(true);
    // Outside full screen and window mode nothing counts.
    App().m_bWindowMode = false;
    w->m_ptLastMouse = {-1, -1};
    w->CheckMouseMove(0, 0);
    EXPECT_EQ(w->m_ptLastMouse.x, -1);
    App().m_bWindowMode = true;

    // CloseOSDPanels with no panel asks the shell, which has no panel either.
    shell.received.clear();
    EXPECT_FALSE(w->CloseOSDPanels());
    EXPECT_EQ(shell.Count(WM_NDX_PLAYER_INFO), 1u);
    // A 127-byte text fills the record; a longer one is cut at a character boundary.
    const std::string exact(127, 'x');
    shell.messagesShown.clear();
    shell.messageAnswers = {1};
    EXPECT_EQ(w->ShowMessage(exact, 4), 1);
    std::string accents;
    for (int i = 0; i < 70; ++i) accents += "\xC3\xA9";  // 140 bytes of two-byte characters
    w->ShowMessage(accents, 4);
    ASSERT_EQ(shell.messagesShown.size(), 2u);
    EXPECT_EQ(shell.messagesShown[0], exact);
    EXPECT_EQ(shell.messagesShown[1], accents.substr(0, 126));
    // The screen saver command is swallowed in either parameter.
    EXPECT_EQ(w->send(plat::WM_SYSCOMMAND, 0xF140, 0), 0);
    EXPECT_EQ(w->send(plat::WM_SYSCOMMAND, 0, 0xF140), 0);
}

TEST_F(DVDWindow, BackgroundStaysBlackUntilTheFirstFrame) {
    Open();
    plat::HResult hr = plat::E_FAIL;
    w->m_pPresenter = plat::makeObject<CAllocator>(&hr, w->handle(), false);
    ASSERT_EQ(hr, plat::S_OK);
    w->SetPlayState(true, false);
    const plat::Image shot = w->renderToImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.colorAt(10, 10), plat::rgb(0, 0, 0));
    EXPECT_EQ(shot.colorAt(shot.width() - 5, shot.height() - 5), plat::rgb(0, 0, 0));
    w->m_pPresenter = nullptr;
}


namespace more {

// The picture the renderer shows (frame and mixer bitmap), 32-bit rows.
struct Shown {
    std::vector<uint8_t> px;
    int32_t w = 0, h = 0;
};
Shown ShownImage(const plat::Ref<plat::Filter>& renderer) {
    Shown s;
    if (auto vr = plat::queryInterface<plat::VideoRendererFilter>(renderer)) vr->getShownImage(&s.px, &s.w, &s.h);
    return s;
}
// The top-left corner of what differs between two shown pictures (-1, -1: nothing).
plat::Point DiffCorner(const Shown& a, const Shown& b) {
    plat::Point best{-1, -1};
    if (a.w != b.w || a.h != b.h) return best;
    for (int y = 0; y < a.h; ++y)
        for (int x = 0; x < a.w; ++x) {
            const size_t i = (size_t(y) * a.w + x) * 4;
            bool differs = false;
            for (int c = 0; c < 3; ++c) differs |= std::abs(int(a.px[i + c]) - int(b.px[i + c])) > 60;
            if (!differs) continue;
            if (best.x < 0 || x < best.x) best.x = x;
            if (best.y < 0 || y < best.y) best.y = y;
        }
    return best;
}

class DVDWindowModes : public DVDWindow {
protected:
    // Plays title 1 and pauses on a picture.
    void PlayAndPause() {
        Driven([&] { w->Init(); });
        ASSERT_TRUE(Until([&] { return w->m_ulTitle == 1 && w->m_ulDomain == uint32_t(plat::DvdDomain::Title); }));
        ASSERT_TRUE(Until([&] { return Location().timeCode.seconds >= 1; }));
        Driven([&] { return w->pMC->pause(); });
        plat::FilterState st{};
        Driven([&] { return w->pMC->getState(5000, &st); });
        w->SetPlayState(true, true);
    }
    CBitmapHolder RedHolder() {
        CBitmapHolder h;
        h.name = "Global\\KetTVPVR_Image2";
        h.bitmap = plat::Image(100, 50);
        h.bitmap.fill(0xFFFF0000);
        // A hole of the colour key (red 0x0C, green 0x0D, blue 0x0E) stays clear.
        for (int y = 10; y < 20; ++y)
            for (int x = 10; x < 20; ++x) h.bitmap.setArgb(x, y, 0xFF0C0D0E);
        h.rect = plat::Rect{100, 100, 200, 150};
        return h;
    }
};

// The shell's bitmap over the windowless and enhanced renderers keeps its place on the
// visible part of a zoomed picture; a zero rectangle (no entry) removes it. The details
// record follows each renderer path.
TEST_F(DVDWindowModes, MixerBitmapAndDetailsPerRenderer) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> ints;
        plat::WParam detailsCode;
        std::vector<int> record;  // video size, destination
        double refHeight;         // the height the shell's rectangle is measured against
    } const cases[] = {
        // The windowless control: its source and destination (the disc's 4:3 in 720 x 480).
        {"mixing renderer 9, windowless", {}, 1, {720, 576, 40, 0, 640, 480}, 576},
        // The display control covers the client area; its source in parts of it.
        {"enhanced renderer", {{"UseEVP", 1}}, 1, {720, 480, 0, 0, 720, 480}, 480},
        // Plain mode: the client area.
        {"plain renderer behind the overlay mixer", {{"UseVMR", 0}}, 2, {720, 480, 0, 0, 720, 480}, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Prof().deleteSection(kSection);
        for (const auto& [k, v] : c.ints) Prof().writeInt(kSection, k, v);
        Open();
        PlayAndPause();
        w->SizeVideo();
        // Details: the record and event 207.
        infos.clear();
        shell.received.clear();
        w->ShowDetails();
        Pump();
        ASSERT_EQ(infos.size(), 1u);
        const CPlayerInfoRecord& r = infos[0];
        EXPECT_EQ(r.window, int32_t(w->handle()));
        EXPECT_EQ((std::vector<int>{r.videoWidth, r.videoHeight, r.x, r.y, r.width, r.height}), c.record);
        EXPECT_EQ(shell.received.front().wParam, c.detailsCode);
        EXPECT_EQ(Notices(WM_NDX_PLAYER_EVENT, 207).size(), 1u);
        if (c.detailsCode == 2) {
            Close();
            continue;
        }
        // The bitmap on the picture as laid out, then on a picture zoomed beyond the window.
        const Shown plain = ShownImage(w->m_pVideo);
        ASSERT_GT(plain.w, 0);
        const CBitmapHolder h = RedHolder();
        for (int zoom : {0, -10}) {
            w->m_nZoomX = w->m_nZoomY = zoom;
            w->SizeVideo();
            w->RenderBitmap(&h);
            const plat::Point at = DiffCorner(plain, ShownImage(w->m_pVideo));
            // 640 x 480 fitted at x 40; zoomed by 10 % it starts 24 pixels left of the window
            // and 48 above it.
            const double dstX = zoom ? -24 : 40, dstW = zoom ? 768 : 640, dstY = zoom ? -48 : 0, dstH = zoom ? 576 : 480;
            const double left = 100.0 / 720 - (dstX < 0 ? dstX / dstW : 0);
            const double top = 100.0 / c.refHeight - (dstY < 0 ? dstY / dstH : 0);
            EXPECT_NEAR(at.x, left * plain.w, 2) << zoom;
            EXPECT_NEAR(at.y, top * plain.h, 2) << zoom;
        }
        // No entry: removed.
        w->RenderBitmap(nullptr);
        EXPECT_EQ(DiffCorner(plain, ShownImage(w->m_pVideo)), (plat::Point{-1, -1}));
        // The disc's stored layout (kept at closing) back as it was for the tests after.
        w->m_nZoomX = w->m_nZoomY = 0;
        Close();
    }
}

// Exclusive mode: the shell's bitmap is "Info" over the middle of the screen, opacity from
// InfoTrans 20; going full screen brings the presenter's exclusive window, going back to
// the window takes it away; the graph keeps its state; codes 6, 1.
TEST_F(DVDWindowModes, ExclusivePresenterPlacementAndInfoBitmap) {
    Prof().writeInt(kSection, "VMR9ExclusiveMode", 1);
    Prof().writeInt(kSection, "InfoTrans", 20);
    Open();
    CAllocator* p = dynamic_cast<CAllocator*>(w->m_pPresenter.get());
    ASSERT_TRUE(p);
    EXPECT_FALSE(p->IsExclusive());
    // Stopped stays stopped.
    w->SetFullscreen();
    EXPECT_TRUE(w->IsFullScreen());
    EXPECT_TRUE(p->IsExclusive());
    const plat::WindowHandle exclusive = p->OutputWindow();
    EXPECT_NE(exclusive, w->handle());
    EXPECT_TRUE(plat::isWindow(exclusive));
    plat::FilterState st{};
    w->pMC->getState(0, &st);
    EXPECT_EQ(st, plat::FilterState::Stopped);
    Pump();
    EXPECT_EQ(Notices(WM_NDX_PLAYER_NOTIFY_WINDOWED, 6), std::vector<plat::LParam>{1});
    w->DoSetWindowPos(plat::Rect{10, 20, 330, 260});
    EXPECT_FALSE(w->IsFullScreen());
    EXPECT_FALSE(p->IsExclusive());
    Pump();
    EXPECT_FALSE(plat::isWindow(exclusive));
    w->pMC->getState(0, &st);
    EXPECT_EQ(st, plat::FilterState::Stopped);
    EXPECT_EQ(w->parent(), shell.handle());

    // Playing the disc's menu (a still, so the picture is always the same): full screen
    // again; the picture and the "Info" bitmap.
    Prof().writeInt(kSection, "AutoStartTitle", 0);
    Driven([&] { w->Init(); });
    ASSERT_TRUE(Until([&] { return w->m_ulDomain == uint32_t(plat::DvdDomain::VideoManagerMenu) && p->presented; }, 20000))
        << w->m_ulDomain << " " << p->presented;
    Driven([&] { return w->pMC->pause(); });
    Driven([&] { return w->pMC->getState(5000, &st); });
    w->SetPlayState(true, true);
    w->SetFullscreen();
    w->pMC->getState(1000, &st);
    EXPECT_EQ(st, plat::FilterState::Paused);
    const CBitmapHolder h = RedHolder();
    w->RenderBitmap(&h);
    ASSERT_EQ(p->BitmapCount(), 1u);
    COsdBitmap* b = p->scene.bitmaps[0];
    EXPECT_EQ(b->name, "Info");
    const plat::Size s = plat::screenSize();
    EXPECT_EQ(b->rect, (plat::RectL{s.cx / 10, s.cy / 6, s.cx - s.cx / 10, s.cy - s.cy / 6}));
    p->Redraw();
    const plat::Image shot = p->PresentedImage();
    ASSERT_FALSE(shot.isNull());
    // Opacity 0.8 of red over the picture; the colour-key hole shows the picture.
    const plat::Color c = shot.colorAt(s.cx / 10 + 2 * (s.cx - s.cx / 5) / 100 * 50 / 100 + 40, s.cy / 2);
    EXPECT_GT(plat::redOf(c), 150);
    playertest::ExpectReferencePicture(shot.scaled(320, 240, false), "dvd_info_exclusive.png");
    w->RenderBitmap(nullptr);
    EXPECT_EQ(p->BitmapCount(), 0u);
}

// Double clicks in each placement, clicks for an open panel, and a windowed drag.
TEST_F(DVDWindowModes, ClicksAndTheDrag) {
    struct Case {
        const char* what;
        bool fullScreen, windowMode, fullOnly, playing;
        bool closes;
        plat::WParam notice;  // 0: none
        bool goesFullScreen;
    } const cases[] = {
        {"full screen: back to the shell", true, true, false, true, false, 2, false},
        {"full screen, FullOnly: closes", true, true, true, true, true, 0, false},
        {"full screen before playback: closes", true, true, false, false, true, 0, false},
        {"window mode: full screen", false, true, false, true, false, 0, true},
        {"a plain window: asks the shell", false, false, false, true, false, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        App().m_bWindowMode = c.windowMode;
        if (c.fullScreen) w->SetFullScreen();
        w->m_bFullOnly = c.fullOnly;
        w->SetPlayState(c.playing, false);
        shell.received.clear();
        w->send(plat::WM_LBUTTONDBLCLK, plat::MK_LBUTTON, plat::makeLParam(50, 50));
        Pump();
        EXPECT_EQ(!w->exists(), c.closes);
        if (c.notice) {
            EXPECT_EQ(Notices(App().m_uNotifyMsg, c.notice).size(), 1u);
        }
        EXPECT_EQ(w->exists() && w->IsFullScreen(), c.goesFullScreen || (c.fullScreen && !c.closes));
        Close();
        App().m_bWindowMode = true;
    }
    // An open zoom panel takes the double click; the window stays as it is.
    Open();
    w->SetPlayState(true, false);
    w->ShowZoomControls();
    ASSERT_TRUE(w->m_pZoomCtrl);
    w->send(plat::WM_LBUTTONDBLCLK, plat::MK_LBUTTON, plat::makeLParam(50, 50));
    Pump();
    EXPECT_FALSE(w->IsFullScreen());
    // Closing it with 1 discards its values (the opening ones come back); with 0 keeps them.
    w->m_pZoomCtrl->m_aGeometry[0] = 0;
    w->m_nZoomX = 7;
    w->OnZoomClose(1, 0);
    EXPECT_FALSE(w->m_pZoomCtrl);
    EXPECT_EQ(w->m_nZoomX, 0);
    w->ShowZoomControls();
    w->m_nZoomX = 7;
    w->OnZoomClose(0, 0);
    EXPECT_EQ(w->m_nZoomX, 7);
    // The Alt keys post the zoom commands; Alt+/ resets.
    w->m_nZoomX = 0;
    w->send(plat::WM_SYSKEYDOWN, plat::VK_RIGHT, 0);
    w->send(plat::WM_SYSKEYDOWN, plat::VK_RIGHT, 0);
    w->send(plat::WM_SYSKEYDOWN, plat::VK_UP, 0);
    Pump();
    EXPECT_EQ(w->m_nZoomX, -2);
    EXPECT_EQ(w->m_nZoomY, -1);
    w->send(plat::WM_SYSKEYDOWN, 191, 0);
    Pump();
    EXPECT_EQ(w->m_nZoomX, 0);
    EXPECT_EQ(w->m_nZoomY, 0);
    // A windowed drag moves the shell's frame with the pointer.
    const plat::Rect before = shell.windowRect();
    w->send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::makeLParam(40, 40));
    EXPECT_EQ(w->cursorShape(), plat::CursorShape::SizeAll);
    w->send(plat::WM_MOUSEMOVE, plat::MK_LBUTTON, plat::makeLParam(60, 55));
    const plat::Rect after = shell.windowRect();
    EXPECT_EQ(after.left - before.left, 20);
    EXPECT_EQ(after.top - before.top, 15);
    w->send(plat::WM_LBUTTONUP, 0, plat::makeLParam(60, 55));
    EXPECT_NE(plat::getCapture(), w->handle());
    EXPECT_EQ(w->cursorShape(), plat::CursorShape::Arrow);
}

// Status panel with and without texts; the chapter list with its names and a jump; nothing
// off screen; nothing laid out before playback.
TEST_F(DVDWindowModes, StatusPanelChapterListAndLayoutBeforePlay) {
    Open();
    int32_t l = 0, t = 0, ww = 0, hh = 0;
    w->pVW->getWindowPosition(&l, &t, &ww, &hh);
    w->send(plat::WM_SIZE, 0, plat::makeLParam(700, 400));
    int32_t l2 = 0, t2 = 0, ww2 = 0, hh2 = 0;
    w->pVW->getWindowPosition(&l2, &t2, &ww2, &hh2);
    EXPECT_EQ((std::vector<int>{l, t, ww, hh}), (std::vector<int>{l2, t2, ww2, hh2})) << "laid out before playing";

    Driven([&] { w->Init(); });
    ASSERT_TRUE(Until([&] { return w->m_ulTitle == 1 && w->m_ulChapter >= 1; }));
    w->m_aChapters = {{"Opening", 1, 1, 0}, {"", 1, 2, 0}};
    ASSERT_TRUE(Until([&] { return Location().chapterNum == 1 || Location().chapterNum == 2; }, 5000));
    const plat::DvdPlaybackLocation here = Location();
    w->ShowStatusPanel(true);
    ASSERT_TRUE(w->m_Status && w->m_Status->exists());
    EXPECT_EQ(w->m_Status->m_sTitle, "Test Movie");
    EXPECT_EQ(w->m_Status->m_sChapterName, here.chapterNum == 1 ? "Opening" : "");
    EXPECT_TRUE(w->m_Status->isVisible());
    w->ShowStatusPanel(false);
    EXPECT_EQ(w->m_Status->m_sTitle, "");
    EXPECT_EQ(w->m_Status->m_sChapterName, "");

    std::vector<std::pair<int32_t, std::string>> listed;
    int32_t preselected = -2;
    w->m_chooseChapter = [&](const std::vector<std::pair<int32_t, std::string>>& items, int32_t sel) {
        listed = items;
        preselected = sel;
        return 3;
    };
    Driven([&] { w->ShowChapterList(); });
    EXPECT_EQ(listed, (std::vector<std::pair<int32_t, std::string>>{{1, "Opening"}, {2, "Chapter # 2"}, {3, "Chapter # 3"}}));
    EXPECT_EQ(preselected, int32_t(here.chapterNum) - 1);
    ASSERT_TRUE(Until([&] { return w->m_ulChapter == 3; }));
    // Closing the list without a choice changes nothing.
    w->m_chooseChapter = [](const auto&, int32_t) { return -1; };
    const uint32_t chapter = w->m_ulChapter;
    Driven([&] { w->ShowChapterList(); });
    EXPECT_EQ(w->m_ulChapter, chapter);
    // Off screen (neither full screen nor window mode) the three do nothing.
    App().m_bWindowMode = false;
    listed.clear();
    w->ShowChapterList();
    EXPECT_TRUE(listed.empty());
    infos.clear();
    w->ShowDetails();
    EXPECT_TRUE(infos.empty());
    w->m_Status->destroy();
    w->ShowStatusPanel(true);
    EXPECT_FALSE(w->m_Status->exists());
}

// A renderer that will not stop: the teardown tries five times and goes on; the store and
// code 0 follow.
TEST_F(DVDWindowModes, TeardownWithAGraphThatWillNotStop) {
    Open();
    auto stuck = plat::makeObject<StuckControl>();
    w->pMC = stuck;
    int waits = 0;
    w->m_settle = [&](int ms) { waits += ms; };
    shell.received.clear();
    Close();
    Pump();
    EXPECT_EQ(stuck->stops, 5);
    EXPECT_EQ(waits, 500);
    EXPECT_EQ(Notices(WM_NDX_PLAYER_NOTIFY_WINDOWED, 0).size(), 1u);
}

} // namespace more

} // namespace
