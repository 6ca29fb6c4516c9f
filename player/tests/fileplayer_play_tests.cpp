// The file player playing one name: the codec choice, the graph of each file kind with its
// renderer, the frames presented and the sound played, the failure messages and the start.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include "FilePlayer.h"
#include "KetDVDPlayerApp.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/testclock.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "shell_frame.h"

namespace {

using namespace ketdvd;

std::string Media() {
    static const std::string dir = [] {
        std::string d = plat::joinPath(ndx::test::home(), "play-media");
        plat::makeFolders(d);
        return d;
    }();
    return dir;
}

bool Ffmpeg(const std::vector<std::string>& args) {
    plat::Process p;
    plat::ProcessOptions o;
    std::vector<std::string> all = {"-v", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    if (!p.start("ffmpeg", all, o)) return false;
    for (int i = 0; i < 1200 && !p.wait(100); ++i) {
    }
    return p.exitCode() == 0;
}

// A short clip: 1.2 s of picture at 10 frames a second, with sound unless silent.
std::string Clip(const std::string& name, const std::vector<std::string>& codec, bool sound = true,
                 int channels = 2) {
    const std::string path = Media() + "/" + name;
    if (plat::fileExists(path)) return path;
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1.2"};
    if (sound) {
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=1.2", "-ac", std::to_string(channels)});
    }
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(path);
    EXPECT_TRUE(Ffmpeg(args)) << name;
    return path;
}

class PlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int argc = 1;
        static char arg0[] = "player_play_tests";
        static char* argv[] = {arg0, nullptr};
        if (!plat::uiAvailable()) plat::initUi(argc, argv);
        wav = ndx::test::home() + "/play.wav";
        plat::removeFile(wav);
        plat::MediaDevice d;
        d.category = plat::DeviceCategory::AudioRenderer;
        d.friendlyName = "Zone";
        d.virtualKind = "null";
        d.virtualOptions = {{"default", "1"}, {"file", wav}};
        ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
        CKetDVDPlayerApp& app = App();
        app.m_sInstallFolder = NDX_STAGE_DIR;
        app.m_bWindowMode = true;
        app.m_profile.setProfileName("KetFilePlayer");
        ASSERT_TRUE(shell.Create(plat::Rect{0, 0, 320, 240}));
        app.m_hNotify = shell.handle();
        app.m_uNotifyMsg = ndx::ui::WM_NDX_PLAYER_NOTIFY_WINDOWED;
    }
    void TearDown() override {
        if (w && w->exists()) w->destroy();
        w.reset();
        CKetDVDPlayerApp& app = App();
        app.m_hNotify = plat::kNoWindow;
        app.m_bWindowMode = false;
        app.m_sInstallFolder.clear();
        shell.destroy();
        plat::removeFile(plat::deviceListPath());
    }
    CFilePlayer* Open() {
        w = std::make_unique<CFilePlayer>();
        w->m_settle = [](int) {};
        plat::CreateParams cp;
        cp.className = "KetFileClass";
        cp.title = "Ket File";
        cp.style = plat::WS_POPUP | plat::WS_VISIBLE;
        cp.rect = plat::Rect{0, 0, 320, 240};
        EXPECT_TRUE(w->create(cp));
        w->LoadDefCodecs();
        return w.get();
    }
    static bool Until(const std::function<bool()>& done, int limitMs = 15000) {
        plat::LoopOptions o;
        o.timeoutMs = limitMs;
        o.pollMs = 10;
        plat::runUntil(done, o);
        return done();
    }
    static uint64_t Rendered(const plat::Ref<plat::Filter>& f) {
        auto stats = plat::queryInterface<plat::RenderStats>(f);
        return stats ? stats->samplesRendered() : 0;
    }
    size_t Notices(plat::WParam code) const {
        size_t n = 0;
        for (const playertest::Recorded& r : shell.received) n += r.wParam == code;
        return n;
    }
    std::vector<std::string> FilterNames() const {
        std::vector<std::string> v;
        for (const auto& f : w->m_pFileGraph->filters()) v.push_back(f->name());
        return v;
    }
    static bool HasName(const std::vector<std::string>& names, const std::string& n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    }

    playertest::ShellFrame shell;
    std::unique_ptr<CFilePlayer> w;
    std::string wav;
};

// ---- the codec choice

TEST_F(PlayTest, CodecChoiceTable) {
    CFilePlayer* p = Open();
    auto entry = [&](int type, const std::string& id, const std::string& name, int videoType = 0) {
        auto r = std::make_unique<CSelCodecInfo>();
        r->m_nType = type;
        r->m_sId = id;
        r->m_sName = name;
        r->m_nVideoType = videoType;
        r->m_sVideoDec = "dec-" + id;
        CSelCodecInfo* raw = r.get();
        p->m_SelCodecs.push_back(std::move(r));
        return raw;
    };
    const std::string mkv = Clip("choice.mkv", {"-c:v", "mpeg4", "-tag:v", "DX50", "-c:a", "mp3"});
    p->m_SelCodecs.clear();
    entry(CSelCodecInfo::typeExtensions, "ext1", "mkv;divx", 1);
    entry(CSelCodecInfo::typeSpecific, "one", "  " + mkv + " ", 5);
    entry(CSelCodecInfo::typeFile, "FMKV", "Matroska", 2);
    // Type 4 beats type 3 beats the id.
    EXPECT_EQ(p->ChooseCodecs(mkv).renderer, 5);
    EXPECT_EQ(p->ChooseCodecs(Media() + "/other.mkv").renderer, 1);
    EXPECT_EQ(p->ChooseCodecs(Media() + "/movie.DIVX").renderer, 1);
    p->m_SelCodecs.erase(p->m_SelCodecs.begin(), p->m_SelCodecs.begin() + 2);
    CPlayChoice c = p->ChooseCodecs(mkv);
    EXPECT_EQ(c.renderer, 2);
    EXPECT_EQ(c.fileType, 4);

    // A probed DX50 picks the DIVX entry's decoder; an unlisted FourCC its own id.
    p->m_SelCodecs.clear();
    auto* avi = entry(CSelCodecInfo::typeFile, "FAVI", "AVI");
    avi->m_sVideoDec.clear();
    entry(CSelCodecInfo::typeVideo, "DIVX", "DivX");
    const std::string dx50 = Clip("dx50.avi", {"-c:v", "mpeg4", "-tag:v", "DX50", "-c:a", "mp3"});
    c = p->ChooseCodecs(dx50);
    EXPECT_EQ(c.videoCode, "DIVX");
    EXPECT_EQ(c.videoDec, "dec-DIVX");
    const std::string odd = Clip("odd.avi", {"-c:v", "ffv1", "-an"}, false);
    entry(CSelCodecInfo::typeVideo, "FFV1", "Odd");
    c = p->ChooseCodecs(odd);
    EXPECT_EQ(c.videoCode, "FFV1");
    EXPECT_EQ(c.videoDec, "dec-FFV1");
    // A name no rule classifies and no probe knows plays as AVI without an entry.
    p->m_SelCodecs.clear();
    c = p->ChooseCodecs(Media() + "/nothing.xyz");
    EXPECT_EQ(c.fileType, 1);
    EXPECT_FALSE(c.entry);
    EXPECT_EQ(c.deintPrefs, -1);
    // Streams: the flag and renderer kind 0 whatever the entry says.
    entry(CSelCodecInfo::typeFile, "FWMV", "WMV", 3);
    c = p->ChooseCodecs("http://127.0.0.1:1/live.asf");
    EXPECT_TRUE(c.stream);
    EXPECT_EQ(c.renderer, 0);
}

// ---- playing each kind

TEST_F(PlayTest, KindsPlayThroughTheirChains) {
    struct Case {
        const char* name;
        std::vector<std::string> codec;
        int kind;
        std::vector<std::string> names;  // filter names the chain adds
    };
    const Case cases[] = {
        {"a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"}, 1, {"Video Out"}},
        {"a.mkv", {"-c:v", "mpeg4", "-c:a", "mp3"}, 4, {"Video Out", "Audio Out", "Splitter"}},
        {"a.mp4", {"-c:v", "mpeg4", "-c:a", "aac"}, 5, {"Video Out", "Audio Out", "Splitter"}},
        {"a.mpg", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}, 2, {"Video Out", "Splitter"}},
        {"a.ts", {"-c:v", "mpeg2video", "-c:a", "mp2"}, 8, {"Video Out", "Audio Renderer", "File Reader"}},
        {"a.flv", {"-c:v", "flv", "-c:a", "mp3", "-ar", "44100"}, 6, {"Video Out", "Audio Out", "Splitter"}},
        {"a.mov", {"-c:v", "mpeg4", "-c:a", "aac"}, 10, {"Video Out", "Audio Out", "Splitter"}},
        {"a.asf", {"-c:v", "wmv2", "-c:a", "wmav2"}, 3, {"Video Out", "Audio Renderer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Clip(c.name, c.codec);
        CFilePlayer* p = Open();
        shell.received.clear();
        p->PlayFile(path, 0);
        ASSERT_TRUE(p->m_pFileGraph);
        EXPECT_EQ(p->m_nFileType, c.kind);
        EXPECT_TRUE(p->IsPlaying());
        const std::vector<std::string> names = FilterNames();
        for (const std::string& n : c.names) EXPECT_TRUE(HasName(names, n)) << n;
        EXPECT_EQ(p->m_nRendererType, 0);
        ASSERT_TRUE(p->m_pFileVideoFilter);
        EXPECT_TRUE(Until([&] { return Rendered(p->m_pFileVideoFilter) >= 3; })) << "frames presented";
        // Sound reaches the audio renderer the graph plays through (the program stream's
        // sound stays with the demultiplexer).
        plat::Ref<plat::Filter> sound;
        for (const auto& f : p->m_pFileGraph->filters())
            if (dynamic_cast<plat::AudioRendererFilter*>(f.get())) sound = f;
        EXPECT_EQ(sound == nullptr, c.kind == 2);
        if (sound) {
            EXPECT_TRUE(Until([&] { return Rendered(sound) > 0; })) << "sound played";
        }
        EXPECT_EQ(Notices(5), 1u);
        p->RemoveFilters(false);
        w->destroy();
    }
}

// ---- failures and the start position

TEST_F(PlayTest, UnplayableEntriesAskOrClose) {
    const std::string bad = Media() + "/gone.avi";  // a play list entry whose file is gone
    const std::string good = Clip("a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"});

    // The second of three: asked; yes goes on to the next entry.
    CFilePlayer* p = Open();
    p->m_aFiles = {{good, {}}, {bad, {}}, {good, {}}};
    p->m_nCurrent = 1;
    shell.messageAnswers = {1};
    p->PlayFile(bad, 0);
    ASSERT_EQ(shell.messagesShown.size(), 1u);
    EXPECT_EQ(shell.messagesShown[0],
              "Sorry, Cannot play the 'gone.avi' file.\nDo you want to continue to the next file?");
    plat::Message m;
    ASSERT_TRUE(plat::peekMessage(m, p->handle(), plat::WM_APPCOMMAND, plat::WM_APPCOMMAND, true));
    EXPECT_EQ(plat::appCommandCode(m.lParam), plat::APPCOMMAND_MEDIA_NEXTTRACK);
    EXPECT_FALSE(plat::peekMessage(m, p->handle(), plat::WM_CLOSE, plat::WM_CLOSE, false));
    EXPECT_EQ(p->m_nReadyState, 0);

    // No: the window closes.
    shell.messageAnswers = {0};
    p->PlayFile(bad, 0);
    EXPECT_EQ(p->m_nReadyState, 2);
    EXPECT_TRUE(plat::peekMessage(m, p->handle(), plat::WM_CLOSE, plat::WM_CLOSE, true));

    // The last entry: the message alone.
    shell.messagesShown.clear();
    p->m_nCurrent = 2;
    p->PlayFile(bad, 0);
    ASSERT_EQ(shell.messagesShown.size(), 1u);
    EXPECT_EQ(shell.messagesShown[0], "Sorry, Cannot play the 'gone.avi' file.");
    EXPECT_EQ(p->m_nReadyState, 2);
    w->destroy();
}

// ---- layout and full screen

TEST_F(PlayTest, LayoutTableStepsAndFullScreen) {
    CFilePlayer* p = Open();
    struct Case {
        int32_t mode, cw, ch, ax, ay, zoomX;
        plat::RectL want;
    };
    const Case cases[] = {
        {2, 800, 600, 0, 0, 0, {0, 75, 800, 525}},
        {1, 800, 600, 0, 0, 0, {0, 0, 800, 600}},
        {3, 1000, 500, 0, 0, 0, {56, 0, 944, 500}},      // 16:9 fits better than 4:3 (x 167)
        {4, 800, 600, 16, 9, 0, {-133, 0, 933, 600}},    // pan and scan: full height
        {-1, 800, 600, 0, 0, 0, {0, 0, 800, 600}},       // native aspect unknown: stretched
        {0, 800, 600, 0, 0, -10, {-80, -60, 880, 660}},  // zoom -10 moves each side out
    };
    for (const Case& c : cases) {
        p->m_nAspectMode = c.mode;
        p->m_nZoomX = p->m_nZoomY = c.zoomX;
        const plat::RectL d = p->LayoutDestination(c.cw, c.ch, c.ax, c.ay);
        EXPECT_EQ(d.left, c.want.left) << c.mode;
        EXPECT_EQ(d.top, c.want.top) << c.mode;
        EXPECT_EQ(d.right, c.want.right) << c.mode;
        EXPECT_EQ(d.bottom, c.want.bottom) << c.mode;
    }
    p->m_nZoomX = p->m_nZoomY = 0;
    p->m_rcCrop = plat::Rect{0, 2, 0, 2};
    p->CropLess();
    EXPECT_EQ(p->m_rcCrop, (plat::Rect{0, 1, 0, 1}));
    EXPECT_TRUE(p->m_bGeometryChanged);
    const plat::RectL s = p->CropSource(720, 480);
    EXPECT_EQ(s.top, 4);
    EXPECT_EQ(s.bottom, 475);  // 480 - 9 from 4

    // A hosted Flash control is 42 pixels taller than the picture unless asked exactly.
    App().m_rcFullScreen = plat::Rect{0, 0, 320, 240};
    p->PlayFile(Clip("a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"}), 0);
    ASSERT_TRUE(p->m_pFileVidWin);
    p->m_nAspectMode = 0;
    plat::Window flash;
    plat::CreateParams cp;
    cp.style = plat::WS_CHILD | plat::WS_VISIBLE;
    cp.parent = p->handle();
    cp.rect = plat::Rect{0, 0, 10, 10};
    ASSERT_TRUE(flash.create(cp));
    p->m_pHostedControl = &flash;
    p->m_bFlash = true;
    const plat::Rect c = p->clientRect();
    p->SizeVideo(false);
    EXPECT_EQ(flash.windowRect().height(), c.height() + 42);
    p->SizeVideo(true);
    EXPECT_EQ(flash.windowRect().height(), c.height());
    p->m_pHostedControl = nullptr;
    p->m_bFlash = false;
    flash.destroy();

    // Toggling both ways.
    EXPECT_FALSE(p->IsFullScreen());
    EXPECT_TRUE(p->ToggleFullScreen(2));
    EXPECT_FALSE(p->ToggleFullScreen(2));
    EXPECT_TRUE(p->ToggleFullScreen(1));
    EXPECT_FALSE(p->ToggleFullScreen(0));
}

} // namespace
