// The file player playing one name: the codec choice, the graph of each file kind with its
// renderer, the frames presented and the sound played, the failure messages and the start.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <gst/gst.h>
#include <unistd.h>

#include "FilePlayer.h"
#include "ffdshow.h"
#include "KetDVDPlayerApp.h"
#include "ndx_clockdriver.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "plat/base/testclock.h"
#include "plat/media/devices.h"
#include "plat/media/faults.h"
#include "plat/media/filters.h"
#include "plat/media/picture.h"
#include "plat/media/renderers.h"
#include "PictureWindows.h"
#include "QuickSel.h"
#include "Bars.h"
#include "plat/ui/loop.h"
#include "plat/ui/messages.h"
#include "ndx_loopback_web.h"
#include "ndxtsfile.h"
#include "plat/media/streambuffer.h"
#include "plat/media/streamselect.h"
#include "plat/registry/registry.h"
#include "plat/xml/dom_dispatch.h"
#include "plat/dialog/common.h"
#include "shell_frame.h"
#include "video/Presenter.h"
#include "ndx_ui.h"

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

// The muxer ffmpeg takes for a file name's extension (the shared copy is written under a
// name of its own, which does not end so); empty for one not listed here.
std::string MuxerOf(const std::string& name) {
    static const std::map<std::string, std::string> muxers = {
        {"avi", "avi"}, {"mkv", "matroska"}, {"mp4", "mp4"}, {"mov", "mov"}, {"flv", "flv"},
        {"asf", "asf"}, {"ts", "mpegts"},    {"mpg", "mpeg"}, {"rm", "rm"}};
    const size_t dot = name.rfind('.');
    auto it = dot == std::string::npos ? muxers.end() : muxers.find(name.substr(dot + 1));
    return it == muxers.end() ? std::string() : it->second;
}

std::string Quoted(const std::string& arg) {
    std::string q = "'";
    for (char ch : arg) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

// A short clip: 1.2 s of picture at 10 frames a second, with sound unless silent. Made once
// per run (the same clip serves many of the suite's processes) and linked into this test's
// media folder; a test never changes a clip, only what it writes beside it.
std::string Clip(const std::string& name, const std::vector<std::string>& codec, bool sound = true,
                 int channels = 2, const std::string& seconds = "1.2") {
    const std::string path = Media() + "/" + name;
    if (plat::fileExists(path)) return path;
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=" + seconds};
    if (sound) {
        args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + seconds, "-ac",
                                 std::to_string(channels)});
    }
    args.insert(args.end(), codec.begin(), codec.end());
    const bool muxerGiven = std::find(codec.begin(), codec.end(), "-f") != codec.end();
    const std::string muxer = muxerGiven ? std::string() : MuxerOf(name);
    if (muxerGiven || !muxer.empty()) {
        std::string cmd = "ffmpeg -v error -y";
        for (const std::string& a : args) cmd += " " + Quoted(a);
        if (!muxer.empty()) cmd += " -f " + muxer;
        const std::string shared = ndx::test::sharedMedia(name, cmd + " {out} </dev/null >/dev/null 2>&1");
        EXPECT_FALSE(shared.empty()) << name;
        if (!shared.empty() && plat::renameFile(shared, path)) return path;
    }
    args.push_back(path);
    EXPECT_TRUE(Ffmpeg(args)) << name;
    return path;
}

// The codec entry of a file kind's id with that renderer kind.
void UseKindFor(CFilePlayer* p, const char* id, int32_t kind) {
    p->m_SelCodecs.clear();
    auto r = std::make_unique<CSelCodecInfo>();
    r->m_nType = CSelCodecInfo::typeFile;
    r->m_sId = id;
    r->m_sName = id;
    r->m_nVideoType = kind;
    p->m_SelCodecs.push_back(std::move(r));
}

// The codec entry of AVI files with that renderer kind.
void UseKind(CFilePlayer* p, int32_t kind) { UseKindFor(p, "FAVI", kind); }

class PlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ndx::test::ensureUi();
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
    // Waits for what a playing graph shows or plays: a limit for a loaded machine, where
    // building a graph and decoding its first pictures take tens of seconds.
    static bool Until(const std::function<bool()>& done, int limitMs = 60000) {
        plat::LoopOptions o;
        o.timeoutMs = limitMs;
        o.pollMs = 10;
        plat::runUntil(done, o);
        return done();
    }
    // The graphs play on the suite's clock, paced by the renderers (as the kinds below): on a
    // busy machine no picture comes late and is dropped, so the pictures waited for are shown.
    void PlayOnPacedClock() {
        ASSERT_TRUE(plat::startTestClock(ndx::test::home() + "/clock", 1'700'000'000'000));
        pacedClock.emplace(1, 30, true);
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
    std::optional<ndx::test::ClockDriver> pacedClock;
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
        int channels = 2;
    };
    const Case cases[] = {
        {"a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"}, 1, {"Video Out"}},
        {"a.mkv", {"-c:v", "mpeg4", "-c:a", "mp3"}, 4, {"Video Out", "Audio Out", "Splitter"}},
        {"a.mp4", {"-c:v", "mpeg4", "-c:a", "aac"}, 5, {"Video Out", "Audio Out", "Splitter"}},
        {"a.mpg", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"}, 2, {"Video Out", "Splitter"}},
        // A RealMedia file on disk plays through the graph: the source loaded with the file
        // and its first output rendered.
        {"a.rm", {"-s", "176x144", "-c:v", "rv10", "-c:a", "ac3", "-f", "rm"}, 9, {"Video Out", "Audio Renderer", "File Reader"}},
        {"a.ts", {"-c:v", "mpeg2video", "-c:a", "mp2"}, 8, {"Video Out", "Audio Renderer", "File Reader"}},
        {"a.flv", {"-c:v", "flv", "-c:a", "mp3", "-ar", "44100"}, 6, {"Video Out", "Audio Out", "Splitter"}},
        {"a.mov", {"-c:v", "mpeg4", "-c:a", "aac"}, 10, {"Video Out", "Audio Out", "Splitter"}},
        {"a.asf", {"-c:v", "wmv2", "-c:a", "wmav2"}, 3, {"Video Out", "Audio Renderer"}},
        // 5.1 sound (AC-3: the Windows Media audio encoder here makes two channels at most):
        // the Windows Media audio decoder in the DMO wrapper, high-resolution output. The
        // media layer's splitter gives decoded sound, which the renderer takes directly.
        {"six.asf", {"-c:v", "wmv2", "-c:a", "ac3"}, 3, {"Video Out", "Audio Renderer"}, 6},
    };
    // The graphs play on the suite's clock, which runs at real speed but never more than a
    // few hundredths ahead of the pictures and sound the renderers were given: on a busy
    // machine the clock waits for the decoders, so no picture comes late and is dropped
    // (the clips are short: with most pictures dropped, a clip could end before three were
    // presented, and the player closes its graph at the end).
    ASSERT_TRUE(plat::startTestClock(ndx::test::home() + "/clock", 1'700'000'000'000));
    ndx::test::ClockDriver clock(1, 30, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Clip(c.name, c.codec, true, c.channels);
        CFilePlayer* p = Open();
        shell.received.clear();
        p->PlayFile(path, 0);
        ASSERT_TRUE(p->m_pFileGraph);
        EXPECT_EQ(p->m_nFileType, c.kind);
        EXPECT_TRUE(p->IsPlaying());
        const std::vector<std::string> names = FilterNames();
        std::string all;
        for (const std::string& n : names) all += n + "; ";
        for (const std::string& n : c.names) EXPECT_TRUE(HasName(names, n)) << n << " among " << all;
        EXPECT_EQ(p->m_nRendererType, 0);
        ASSERT_TRUE(p->m_pFileVideoFilter);
        EXPECT_TRUE(Until([&] { return Rendered(p->m_pFileVideoFilter) >= 3; })) << "frames presented";
        ASSERT_TRUE(p->m_pFileGraph) << "the player closed its graph before three frames were presented";
        // Sound reaches the audio renderer the graph plays through (the program stream's
        // sound stays with the demultiplexer).
        plat::Ref<plat::Filter> sound;
        for (const auto& f : p->m_pFileGraph->filters())
            if (dynamic_cast<plat::AudioRendererFilter*>(f.get())) sound = f;
        EXPECT_EQ(sound == nullptr, c.kind == 2);
        if (sound) {
            EXPECT_TRUE(Until([&] { return Rendered(sound) > 0; })) << "sound played";
        }
        EXPECT_GE(Notices(5), 1u);  // at the start, and again at the first graph event
        // The audio decoder of Windows Media files with more than two channels.
        auto wrapper = plat::queryInterface<plat::DmoWrapperFilter>(p->m_pFileAudioDecFilter);
        EXPECT_EQ(bool(wrapper), c.channels > 2);
        if (wrapper) {
            EXPECT_EQ(wrapper->hosted(), plat::CLSID_WMADecoderDMO);
            auto bag = plat::queryInterface<plat::PropertyBag>(p->m_pFileAudioDecFilter);
            ASSERT_TRUE(bag);
            plat::Variant hires, speakers;
            ASSERT_EQ(bag->read("_HIRESOUTPUT", &hires), plat::S_OK);
            EXPECT_TRUE(hires.toBool());
            ASSERT_EQ(bag->read("SpeakerConfig", &speakers), plat::S_OK);
            EXPECT_EQ(speakers.toInt32(-1), 0);
        }
        p->RemoveFilters(false);
        w->destroy();
    }
}

// ---- recordings, streams and the TV-out chain

// A filter or control library registered from its file (kept loaded for the run).
void RegisterLibrary(const char* library) {
    static std::vector<std::unique_ptr<plat::Library>> kept;
    auto lib = std::make_unique<plat::Library>(library);
    auto reg = lib->function<plat::HResult (*)()>("DllRegisterServer");
    ASSERT_TRUE(reg);
    ASSERT_EQ(reg(), plat::S_OK);
    kept.push_back(std::move(lib));
}

// The frames a video renderer presented, the sound an audio renderer played (the limit as
// Until's).
bool Presents(const plat::Ref<plat::Filter>& f, uint64_t n, int limitMs = 60000) {
    plat::LoopOptions o;
    o.timeoutMs = limitMs;
    o.pollMs = 10;
    auto stats = plat::queryInterface<plat::RenderStats>(f);
    if (!stats) return false;
    plat::runUntil([&] { return stats->samplesRendered() >= n; }, o);
    return stats->samplesRendered() >= n;
}
plat::Ref<plat::Filter> SoundOf(const plat::Ref<plat::FilterGraph>& g) {
    for (const auto& f : g->filters())
        if (dynamic_cast<plat::AudioRendererFilter*>(f.get())) return f;
    return nullptr;
}

TEST_F(PlayTest, RecordingsAndStreamsPlayTheirRows) {
    // Played on the suite's clock, paced by the renderers (as the kinds above): on a busy
    // machine no picture comes late and is dropped before three were presented.
    ASSERT_TRUE(plat::startTestClock(ndx::test::home() + "/clock", 1'700'000'000'000));
    ndx::test::ClockDriver clock(1, 30, true);
    // A recording of the timeshift buffer: the buffer's transport stream (MPEG-2 pictures on
    // PID 0xE0, MPEG sound on 0xC0), played through the layer's Stream Buffer Source with the
    // catalogue's disc decoders.
    const std::string dvrms = Clip("rec.dvr-ms", {"-c:v", "mpeg2video", "-c:a", "mp2", "-streamid",
                                                  "0:" + std::to_string(plat::kStreamBufferVideoPid), "-streamid",
                                                  "1:" + std::to_string(plat::kStreamBufferAudioPid), "-f", "mpegts"});
    {
        CFilePlayer* p = Open();
        shell.received.clear();
        p->PlayFile(dvrms, 0);
        ASSERT_TRUE(p->m_pFileGraph);
        EXPECT_EQ(p->m_nFileType, 13);
        ASSERT_TRUE(p->m_pFileReader);
        EXPECT_EQ(p->m_pFileReader->classId(), plat::CLSID_StreamBufferSource);
        const std::vector<std::string> names = FilterNames();
        for (const char* n : {"File Reader", "Video Decoder", "Audio Decoder", "Video Out"})
            EXPECT_TRUE(HasName(names, n)) << n;
        EXPECT_EQ(p->m_nRendererType, 0);
        EXPECT_TRUE(p->m_pFileWindowlessCtrl);
        EXPECT_TRUE(Presents(p->m_pFileVideoFilter, 3)) << "frames presented";
        ASSERT_TRUE(p->m_pFileGraph) << "the player closed its graph before three frames were presented";
        const plat::Ref<plat::Filter> sound = SoundOf(p->m_pFileGraph);
        ASSERT_TRUE(sound);
        EXPECT_TRUE(Presents(sound, 1)) << "sound played";
        EXPECT_TRUE(Until([&] { return plat::fileSize(wav) > 44; })) << "sound recorded";
        EXPECT_TRUE(Until([&] { return Notices(5) >= 1; }));
        p->RemoveFilters(false);
        w->destroy();
    }

    // An ASF stream over HTTP from a loopback server: a stream on renderer kind 0 whatever
    // the entry says, with the stream animation shown until the graph reports ready.
    ndx::test::WebServer web;
    const std::string asf = Clip("a.asf", {"-c:v", "wmv2", "-c:a", "wmav2"});
    web.Set("/live.asf", {200, "Content-Type: video/x-ms-asf\r\n", plat::readFile(asf).value_or("")});
    {
        CFilePlayer* p = Open();
        UseKindFor(p, "FWMV", 2);
        shell.received.clear();
        p->PlayFile(web.Url("/live.asf"), 0);
        ASSERT_TRUE(p->m_pFileGraph);
        EXPECT_EQ(p->m_nFileType, 3);
        EXPECT_TRUE(p->m_bNetStream);
        EXPECT_EQ(p->m_nRendererType, 0);
        EXPECT_FALSE(p->m_pAllocator) << "no presenter for a stream";
        EXPECT_EQ(p->m_nReadyState, 0);
        EXPECT_TRUE(p->m_pPicture) << "the stream animation";
        EXPECT_TRUE(HasName(FilterNames(), "Audio Renderer"));
        EXPECT_TRUE(Presents(p->m_pFileVideoFilter, 3)) << "frames presented";
        ASSERT_TRUE(p->m_pFileGraph) << "the player closed its graph before three frames were presented";
        const plat::Ref<plat::Filter> sound = SoundOf(p->m_pFileGraph);
        ASSERT_TRUE(sound);
        EXPECT_TRUE(Presents(sound, 1)) << "sound played";
        EXPECT_GE(web.Hits("/live.asf"), 1);
        EXPECT_TRUE(Until([&] { return Notices(5) >= 1; }));
        p->RemoveFilters(false);
        w->destroy();
    }

    // A transport stream of two programmes plays the programme its recording information
    // names, through "NDX TS File" and the MPEG-2 demultiplexer.
    RegisterLibrary(NDXTSFILE_MODULE);
    const std::string two = Media() + "/two.ts";
    if (!plat::fileExists(two)) {
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1.2", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=1.2", "-f", "lavfi", "-i",
                            "testsrc=size=192x144:rate=10:duration=1.2", "-f", "lavfi", "-i",
                            "sine=frequency=660:duration=1.2", "-map", "0", "-map", "1", "-map", "2", "-map", "3",
                            "-c:v", "mpeg2video", "-c:a", "mp2", "-program", "program_num=101:st=0:st=1", "-program",
                            "program_num=102:st=2:st=3", "-f", "mpegts", two}));
    }
    ASSERT_TRUE(plat::writeFileAtomic(Media() + "/two.tvrinf",
                                      "<?xml version=\"1.0\"?>\n<recordedindo><channel name=\"Two\" number=\"5\" "
                                      "programnumber=\"2\"/><program><title>Second</title></program></recordedindo>\n"));
    {
        CFilePlayer* p = Open();
        shell.received.clear();
        p->PlayFile(two, 0);
        ASSERT_TRUE(p->m_pFileGraph);
        EXPECT_EQ(p->m_nFileType, 8);
        EXPECT_EQ(p->m_MediaInfo.programNumber, 2);
        EXPECT_EQ(p->m_MediaInfo.title, "Second");
        ASSERT_TRUE(p->m_pFileReader);
        EXPECT_EQ(p->m_pFileReader->friendlyName(), ndxtsfile::kFilterName);
        const std::vector<std::string> names = FilterNames();
        for (const char* n : {"File Reader", "Splitter", "Audio Renderer", "Video Out"}) EXPECT_TRUE(HasName(names, n)) << n;
        auto ts = plat::queryInterface<ndxtsfile::INdxTsProgram>(p->m_pFileReader);
        ASSERT_TRUE(ts);
        uint16_t count = 0, current = 0;
        ts->GetProgramCount(&count);
        ts->GetCurrentProgram(&current);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(current, 2);
        EXPECT_EQ(p->m_nRendererType, 0);
        EXPECT_TRUE(Presents(p->m_pFileVideoFilter, 3)) << "frames presented";
        // The pictures are the second programme's.
        ASSERT_TRUE(p->m_pFileWindowlessCtrl);
        int32_t vw = 0, vh = 0;
        p->m_pFileWindowlessCtrl->getNativeVideoSize(&vw, &vh, nullptr, nullptr);
        EXPECT_EQ(vw, 192);
        EXPECT_EQ(vh, 144);
        const plat::Ref<plat::Filter> sound = SoundOf(p->m_pFileGraph);
        ASSERT_TRUE(sound);
        EXPECT_TRUE(Presents(sound, 1)) << "sound played";
        EXPECT_TRUE(Until([&] { return Notices(5) >= 1; }));
        p->RemoveFilters(false);
        w->destroy();
    }
}

// The card's hardware decoder for TV-out: an input pin "Video/Muxed" taking MPEG-2 program
// streams, counting what reaches it.
const plat::Guid kTvOutDecoderClsid = *plat::Guid::parse("{7A1C3E50-2B4D-4F6A-8C9E-1D3F5A7B9C20}");
class TvOutDecoder final : public plat::Filter {
public:
    TvOutDecoder() : Filter(kTvOutDecoderClsid, "Hauppauge WinTV PVR PCI II Decoder") {
        if (!addElements("fakesink name=sink sync=false async=false")) return;
        GstPad* pad = gst_element_get_static_pad(byName("sink"), "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo* info, gpointer self) {
            static_cast<TvOutDecoder*>(self)->bytes += gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
            return GST_PAD_PROBE_OK;
        }, this, nullptr);
        gst_object_unref(pad);
        GstPad* target = gst_element_get_static_pad(byName("sink"), "sink");
        addInputPin("Video/Muxed", {plat::MediaType(plat::MEDIATYPE_Stream, plat::MEDIASUBTYPE_MPEG2_PROGRAM)}, target);
        gst_object_unref(target);
    }
    bool isRenderer() const override { return true; }
    std::atomic<uint64_t> bytes{0};
};

TEST_F(PlayTest, TvOutChainReadsThroughTheKetFileReader) {
    RegisterLibrary(KETFILEWRITER_MODULE);
    plat::FilterRegistration reg;
    reg.clsid = kTvOutDecoderClsid;
    reg.friendlyName = "Hauppauge WinTV PVR PCI II Decoder";
    reg.category = plat::CLSID_LegacyAmFilterCategory;
    reg.inputTypes = {plat::MediaType(plat::MEDIATYPE_Stream, plat::MEDIASUBTYPE_MPEG2_PROGRAM)};
    reg.create = [] { return plat::Ref<plat::Filter>(plat::makeObject<TvOutDecoder>()); };
    plat::FilterMapper::registerFilter(reg);
    const std::string mpg = Clip("a.mpg", {"-c:v", "mpeg2video", "-c:a", "mp2", "-f", "vob"});

    CFilePlayer* p = Open();
    p->m_bUseTVOut = true;
    shell.received.clear();
    p->PlayFile(mpg, 0);
    ASSERT_TRUE(p->m_pFileGraph);
    // The decoder's MPEG pin makes the renderer kind 4; without the card's own reader the
    // source is "KetFile Reader", connected to the decoder before the file is loaded.
    EXPECT_EQ(p->m_nRendererType, 4);
    ASSERT_TRUE(p->m_pFileVideoDec2Filter);
    const std::vector<std::string> names = FilterNames();
    for (const char* n : {"Video Decoder2", "File Reader"}) EXPECT_TRUE(HasName(names, n)) << n;
    EXPECT_FALSE(HasName(names, "Splitter")) << "the chain was built: no MPEG chain after it";
    // The pictures go out through the card: the renderer no picture reaches takes no part.
    EXPECT_FALSE(HasName(names, "Video Out"));
    EXPECT_FALSE(p->m_pFileVideoFilter);
    ASSERT_TRUE(p->m_pFileReader);
    std::string loaded;
    auto src = plat::queryInterface<plat::FileSourceFilter>(p->m_pFileReader);
    ASSERT_TRUE(src);
    EXPECT_EQ(src->getCurFile(&loaded, nullptr), plat::S_OK);
    EXPECT_EQ(loaded, mpg);
    bool ketReader = false;
    for (const plat::DeviceMoniker& m : plat::enumerateCategory(plat::CLSID_LegacyAmFilterCategory))
        ketReader |= m.friendlyName == "KetFile Reader";
    EXPECT_TRUE(ketReader);
    auto* dec = dynamic_cast<TvOutDecoder*>(p->m_pFileVideoDec2Filter.get());
    ASSERT_TRUE(dec);
    plat::Ref<plat::Pin> in = p->m_pFileVideoDec2Filter->pins().front();
    ASSERT_TRUE(in->connectedTo());
    EXPECT_EQ(in->connectedTo()->filter(), p->m_pFileReader.get());
    EXPECT_TRUE(Until([&] { return dec->bytes.load() >= uint64_t(plat::fileSize(mpg)); })) << "the file reached the decoder";
    EXPECT_TRUE(Until([&] { return Notices(5) >= 1; }));
    p->RemoveFilters(false);
    w->destroy();
    plat::FilterMapper::unregisterFilter(kTvOutDecoderClsid);
}

// The choices that fall back: a shortcut titled by its own name, a configured reader that
// is not installed, renderer kind 4 behind the overlay mixer, kind 1 without the mixing
// renderer 7.
TEST_F(PlayTest, ShortcutsAndFallbacksPlay) {
    PlayOnPacedClock();
    const std::string avi = Clip("a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"});
    const std::string links = Media() + "/links";
    plat::makeFolders(links);
    plat::removeFile(links + "/Trip.lnk");
    ASSERT_EQ(::symlink(avi.c_str(), (links + "/Trip.lnk").c_str()), 0);
    {
        CFilePlayer* p = Open();
        p->PlayFile(links + "/Trip.lnk", 0);
        EXPECT_EQ(p->m_sTitle, "Trip");
        EXPECT_EQ(p->m_sPlayingFile, avi);
        EXPECT_EQ(p->m_nFileType, 1);
        EXPECT_TRUE(Presents(p->m_pFileVideoFilter, 3)) << "the target plays";
        p->RemoveFilters(false);
        w->destroy();
    }
    {
        CFilePlayer* p = Open();
        UseKind(p, 0);
        p->m_SelCodecs.front()->m_sReader = "Absent Reader";
        p->PlayFile(avi, 0);
        EXPECT_TRUE(p->IsPlaying());
        EXPECT_TRUE(Presents(p->m_pFileVideoFilter, 3)) << "the layer's own source read the file";
        p->RemoveFilters(false);
        w->destroy();
    }
    {
        CFilePlayer* p = Open();
        UseKind(p, 4);
        p->PlayFile(avi, 0);
        EXPECT_EQ(p->m_nRendererType, 4);
        ASSERT_TRUE(p->m_pFileVideoFilter);
        EXPECT_EQ(p->m_pFileVideoFilter->friendlyName(), "Video Renderer");
        EXPECT_TRUE(p->IsPlaying());
        p->RemoveFilters(false);
        w->destroy();
    }
    // No mixing renderer 7: kind 1 plays on the mixing renderer 9 as kind 0.
    plat::FilterRegistration vmr7;
    for (const plat::FilterRegistration& r : plat::FilterMapper::enumMatchingFilters(0, nullptr, nullptr))
        if (r.clsid == plat::CLSID_VideoMixingRenderer) vmr7 = r;
    ASSERT_EQ(vmr7.clsid, plat::CLSID_VideoMixingRenderer);
    plat::FilterMapper::unregisterFilter(plat::CLSID_VideoMixingRenderer);
    {
        CFilePlayer* p = Open();
        UseKind(p, 1);
        p->PlayFile(avi, 0);
        EXPECT_EQ(p->m_nRendererType, 0);
        ASSERT_TRUE(p->m_pFileVideoFilter);
        EXPECT_EQ(p->m_pFileVideoFilter->classId(), plat::CLSID_VideoMixingRenderer9);
        EXPECT_TRUE(Presents(p->m_pFileVideoFilter, 3));
        p->RemoveFilters(false);
        w->destroy();
    }
    plat::FilterMapper::registerFilter(vmr7);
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

    // A name longer than the message record: the text is cut within it, never inside a
    // character.
    shell.messagesShown.clear();
    std::string longName;
    for (int i = 0; i < 60; ++i) longName += "\xC3\xA9";  // "é", two bytes each
    const std::string gone = Media() + "/" + longName + ".avi";
    p->PlayFile(gone, 0);
    ASSERT_EQ(shell.messagesShown.size(), 1u);
    const std::string& cut = shell.messagesShown[0];
    EXPECT_LE(cut.size(), 127u);
    EXPECT_EQ(cut.rfind("Sorry, Cannot play the '", 0), 0u);
    EXPECT_EQ(plat::truncateUtf8(cut, cut.size()), cut) << "cut inside a character";
    EXPECT_EQ((cut.size() - std::string("Sorry, Cannot play the '").size()) % 2, 0u);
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


// ---- renderer set-up and picture values


TEST_F(PlayTest, RendererSetUpAndPictureValues) {
    plat::Profile& prof = App().m_profile;
    prof.deleteSection("Player");
    const std::string avi = Clip("a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"});
    CFilePlayer* p = Open();
    p->LoadPictureSettings();
    EXPECT_EQ(p->m_ProcAmp9.contrast, -1000.0f) << "never stored: not set";
    EXPECT_EQ(p->m_ColorControl.brightness, 750);

    // Windowless (kind 0): the window's own windowless control, no presenter; a fresh
    // profile's values become the renderer's defaults.
    UseKind(p, 0);
    p->PlayFile(avi, 0);
    ASSERT_TRUE(p->m_pFileVideoFilter);
    EXPECT_TRUE(p->m_pFileWindowlessCtrl);
    EXPECT_EQ(p->m_pAllocator, nullptr);
    auto pa = plat::vmrProcAmp9(p->m_pFileVideoFilter);
    ASSERT_TRUE(pa);
    plat::VMR9ProcAmpControlRange contrast;
    contrast.property = plat::ProcAmpControl9_Contrast;
    ASSERT_GE(pa->getProcAmpControlRange(0, &contrast), 0);
    EXPECT_EQ(p->m_ProcAmp9.contrast, contrast.defaultValue);
    plat::VMR9ProcAmpControl c;
    c.flags = plat::ProcAmpControl9_Mask;
    ASSERT_GE(pa->getProcAmpControl(0, &c), 0);
    EXPECT_NEAR(c.contrast, contrast.defaultValue, 0.01);

    // Cancel puts the stored values back; OK on kind 0 stores them as "%f".
    p->ShowProcAmp();
    ASSERT_TRUE(p->m_pProcAmpWnd && p->m_pProcAmpWnd->exists());
    c.brightness = 40;
    pa->setProcAmpControl(0, &c);
    p->send(WM_APP_PROCAMPCLOSE, 0, 0);
    EXPECT_FALSE(p->m_pProcAmpWnd);
    pa->getProcAmpControl(0, &c);
    EXPECT_NEAR(c.brightness, p->m_ProcAmp9.brightness, 0.01);
    EXPECT_FALSE(prof.hasEntry("Player", "VMR_Brightness"));
    p->ShowProcAmp();
    c.brightness = 12.5f;
    pa->setProcAmpControl(0, &c);
    p->send(WM_APP_PROCAMPCLOSE, 1, 0);
    EXPECT_EQ(prof.getString("Player", "VMR_Brightness", ""), plat::strprintf("%f", 12.5));
    EXPECT_EQ(p->m_ProcAmp9.brightness, 12.5f);

    // The zoom panel: 1 puts the opening values back, 0 keeps the change.
    p->m_nZoomX = p->m_nZoomY = 0;
    for (int32_t keep : {1, 0}) {
        p->ShowZoomCtrl();
        ASSERT_TRUE(p->m_pZoomCtrl);
        p->ZoomIn();
        EXPECT_EQ(p->m_nZoomX, -1);
        p->send(WM_APP_ZOOMCLOSE, plat::WParam(keep == 1 ? 1 : 0), 0);
        EXPECT_FALSE(p->m_pZoomCtrl);
        EXPECT_EQ(p->m_nZoomX, keep == 1 ? 0 : -1);
        p->m_nZoomX = p->m_nZoomY = 0;
    }

    // Kind 1 opens no panel.
    p->m_nRendererType = 1;
    p->ShowProcAmp();
    EXPECT_FALSE(p->m_pProcAmpWnd);
    p->m_nRendererType = 0;

    // Renderless kinds 2 and 3: the program's presenter, no windowless control; OK keeps
    // the change for the file and writes nothing.
    for (int32_t kind : {2, 3}) {
        SCOPED_TRACE(kind);
        prof.deleteSection("Player");
        UseKind(p, kind);
        p->PlayFile(avi, 0);
        ASSERT_EQ(p->m_nRendererType, kind);
        EXPECT_TRUE(p->m_pAllocator);
        EXPECT_FALSE(p->m_pFileWindowlessCtrl);
        auto pa2 = plat::vmrProcAmp9(p->m_pFileVideoFilter);
        ASSERT_TRUE(pa2);
        p->ShowProcAmp();
        ASSERT_TRUE(p->m_pProcAmpWnd);
        plat::VMR9ProcAmpControl k;
        k.flags = plat::ProcAmpControl9_Mask;
        pa2->getProcAmpControl(0, &k);
        k.hue = 30;
        pa2->setProcAmpControl(0, &k);
        p->send(WM_APP_PROCAMPCLOSE, 1, 0);
        for (const char* key : {"VMR_Brightness", "VMR_Contrast", "VMR_Hue", "VMR_Saturation"})
            EXPECT_FALSE(prof.hasEntry("Player", key)) << key;
        pa2->getProcAmpControl(0, &k);
        EXPECT_NEAR(k.hue, 30, 0.01);
    }
    p->RemoveFilters(false);
    w->destroy();
}

TEST_F(PlayTest, MixingFilterFallsBackGaussianBilinearPoint) {
    CFilePlayer* p = Open();
    p->m_nRendererType = 0;
    struct Case {
        uint32_t refused, want;
    };
    const Case cases[] = {{0, 0x100}, {0x100, 0x10}, {0x110, 0x20}};
    for (const Case& c : cases) {
        plat::Ref<plat::Filter> vmr;
        ASSERT_GE(plat::createFilter(plat::CLSID_VideoMixingRenderer9, &vmr), 0);
        ASSERT_TRUE(plat::refuseMixingPrefs(vmr, c.refused));
        EXPECT_TRUE(p->ConfigVMR(vmr));
        uint32_t prefs = 0;
        plat::queryInterface<plat::VmrMixerControl>(vmr)->getMixingPrefs(&prefs);
        EXPECT_EQ(prefs & 0x1F0u, c.want) << c.refused;
        EXPECT_EQ(prefs & 0xFu, 0x5u);
    }
    w->destroy();
}

// ---- transport

// A 40-second clip for the skips, made once per run and linked into this test's media folder.
std::string LongClip() {
    const std::string path = Media() + "/long.avi";
    if (plat::fileExists(path)) return path;
    const std::string shared = ndx::test::sharedMedia(
        "long.avi", "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=5:duration=40 -f lavfi -i "
                    "sine=frequency=440:duration=40 -c:v mpeg4 -c:a mp3 -f avi '{out}'");
    EXPECT_FALSE(shared.empty());
    EXPECT_TRUE(!shared.empty() && plat::renameFile(shared, path)) << path;
    return path;
}

TEST_F(PlayTest, TransportSkipsVolumeMuteAndBack) {
    CFilePlayer* p = Open();
    p->PlayFile(LongClip(), 0);
    ASSERT_TRUE(p->IsPlaying());
    ASSERT_TRUE(p->m_pMediaSeek);
    // Paused, so that the position moves only by the skips.
    EXPECT_EQ(p->PlayPause(1), 1);
    EXPECT_TRUE(p->IsPaused());
    plat::FilterState st = plat::FilterState::Running;
    p->m_pFileMediaControl->getState(1000, &st);
    EXPECT_EQ(st, plat::FilterState::Paused);
    ASSERT_TRUE(p->m_ProgBar && p->m_ProgBar->exists());
    EXPECT_EQ(p->m_ProgBar->m_nStateIcon, 302);

    // Three skips within the panel's time: 10, 10 and 12 seconds; each tells the shell.
    p->m_nSkipStep = 10;
    p->m_nCurrentItem = 2;
    plat::RefTime start = 0, stop = 0;
    // The length is known once the source has read the clip (a loaded machine takes a while).
    ASSERT_TRUE(Until([&] { return p->m_pMediaSeek->getStopPosition(&stop) == plat::S_OK && stop > 0; }));
    p->m_pMediaSeek->getCurrentPosition(&start);
    shell.received.clear();
    plat::RefTime at = start;
    for (int32_t seconds : {10, 10, 12}) {
        p->SkipForward();
        plat::RefTime now = 0;
        p->m_pMediaSeek->getCurrentPosition(&now);
        EXPECT_NEAR(double(now - at) / 1e7, seconds, 0.3);
        at = now;
    }
    Until([&] { return shell.Count(ndx::ui::WM_NDX_PLAYER_EVENT) >= 3; }, 3000);
    ASSERT_EQ(shell.Count(ndx::ui::WM_NDX_PLAYER_EVENT), 3u);
    const playertest::Recorded& last = shell.received.back();
    EXPECT_EQ(last.wParam, (plat::WParam(2) << 16) + 208);
    EXPECT_EQ(last.lParam >> 16, plat::LParam((start + 32 * 10000000LL) / 10000000));
    EXPECT_EQ(last.lParam & 0xFFFF, plat::LParam(stop / 10000000));

    // Three seconds before the end a skip lands on the stop position.
    plat::RefTime near = stop - 3 * 10000000LL;
    p->m_pMediaSeek->setPositions(&near, plat::AM_SEEKING_AbsolutePositioning, nullptr, plat::AM_SEEKING_NoPositioning);
    ASSERT_TRUE(Until([&] {
        plat::RefTime c = 0;
        p->m_pMediaSeek->getCurrentPosition(&c);
        return c >= near - 5000000;
    }));
    p->SkipForward();
    plat::RefTime now = 0;
    p->m_pMediaSeek->getCurrentPosition(&now);
    EXPECT_NEAR(double(now), double(stop), 0.05e7);
    // Backwards never before the start.
    p->m_nSkipStep = 0;
    plat::RefTime half = 5000000;
    p->m_pMediaSeek->setPositions(&half, plat::AM_SEEKING_AbsolutePositioning, nullptr, plat::AM_SEEKING_NoPositioning);
    ASSERT_TRUE(Until([&] {
        plat::RefTime c = 0;
        p->m_pMediaSeek->getCurrentPosition(&c);
        return c <= half + 1000000;
    }));
    p->SkipBackward();
    p->m_pMediaSeek->getCurrentPosition(&now);
    EXPECT_LT(now, 1000000);
    EXPECT_EQ(p->m_ProgBar->m_nStateIcon, 303);

    // Volume steps and mute.
    auto audio = plat::queryInterface<plat::BasicAudio>(p->m_pFileGraph);
    ASSERT_TRUE(audio);
    struct Vol {
        int32_t from;
        bool up;
        int32_t want;
    };
    const Vol vols[] = {{-9500, false, -10000}, {-150, true, 0}, {-2000, true, -1000}, {-2000, false, -3000},
                        {0, true, 0}, {-10000, false, -10000}};
    for (const Vol& v : vols) {
        audio->putVolume(v.from);
        if (v.up) p->VolumeUp();
        else p->VolumeDown();
        int32_t got = 1;
        audio->getVolume(&got);
        EXPECT_EQ(got, v.want) << v.from << (v.up ? " up" : " down");
    }
    audio->putVolume(-2000);
    EXPECT_TRUE(p->SetMute(-1));
    int32_t vol = 0;
    audio->getVolume(&vol);
    EXPECT_EQ(vol, -10000);
    EXPECT_TRUE(p->SetMute(-1));
    audio->getVolume(&vol);
    EXPECT_EQ(vol, 0) << "not back to the volume before muting";

    // A stopped graph: toggling does nothing, 1 pauses; 0 resumes.
    p->m_pFileMediaControl->stop();
    p->PlayPause(2);
    p->m_pFileMediaControl->getState(1000, &st);
    EXPECT_EQ(st, plat::FilterState::Stopped);
    p->PlayPause(1);
    p->m_pFileMediaControl->getState(2000, &st);
    EXPECT_EQ(st, plat::FilterState::Paused);
    p->PlayPause(0);
    EXPECT_FALSE(p->IsPaused());
    p->m_pFileMediaControl->getState(2000, &st);
    EXPECT_EQ(st, plat::FilterState::Running);

    // Back: in the shell's window the notify message 7; with FullOnly the window closes.
    const plat::MessageId notify = ndx::ui::WM_NDX_PLAYER_NOTIFY_WINDOWED;
    EXPECT_TRUE(Until([&] { return shell.Count(ndx::ui::WM_NDX_PLAYER_EVENT) == 5; }));  // every skip told
    shell.received.clear();
    p->send(plat::WM_COMMAND, 376, 0);
    EXPECT_FALSE(p->m_ProgBar && p->m_ProgBar->exists());
    Until([&] { return shell.Count(notify) > 0; }, 3000);
    ASSERT_EQ(shell.Count(notify), 1u);
    for (const playertest::Recorded& r : shell.received) {
        if (r.msg == notify) {
            EXPECT_EQ(r.wParam, 7u);
        }
    }
    plat::Message m;
    EXPECT_FALSE(plat::peekMessage(m, p->handle(), plat::WM_CLOSE, plat::WM_CLOSE, false));
    p->m_bFullOnly = true;
    p->send(plat::WM_COMMAND, 376, 0);
    EXPECT_TRUE(plat::peekMessage(m, p->handle(), plat::WM_CLOSE, plat::WM_CLOSE, true));
    p->RemoveFilters(false);
    w->destroy();
}

// Kind 3 enters and leaves the presenter's exclusive device with the graph where it was:
// paused stays paused, running stays running, at the position it had.
TEST_F(PlayTest, ExclusivePresenterInAndOutKeepsPositionAndState) {
    App().m_rcFullScreen = plat::Rect{0, 0, 320, 240};
    CFilePlayer* p = Open();
    UseKind(p, 3);
    // A start position lands where asked.
    const plat::RefTime from = 20 * 10000000LL;
    p->PlayFile(LongClip(), from);
    ASSERT_EQ(p->m_nRendererType, 3);
    ASSERT_TRUE(p->m_pAllocator);
    ASSERT_TRUE(p->m_pMediaSeek);
    EXPECT_FALSE(p->m_pAllocator->IsExclusive());
    plat::RefTime stop = 0;
    ASSERT_TRUE(Until([&] { return p->m_pMediaSeek->getStopPosition(&stop) == plat::S_OK && stop > 0; }));
    auto position = [&] {
        plat::RefTime c = -1;
        p->m_pMediaSeek->getCurrentPosition(&c);
        return c;
    };
    auto state = [&] {
        plat::FilterState st = plat::FilterState::Stopped;
        p->m_pFileMediaControl->getState(2000, &st);
        return st;
    };
    EXPECT_GE(position(), from - 5000000);
    EXPECT_LT(position(), from + 50000000);
    // Paused at 12 s, then full screen: the device goes exclusive, the graph comes back
    // paused at 12 s.
    p->PlayPause(1);
    const plat::RefTime at = 12 * 10000000LL;
    plat::RefTime want = at;
    p->m_pMediaSeek->setPositions(&want, plat::AM_SEEKING_AbsolutePositioning, nullptr, plat::AM_SEEKING_NoPositioning);
    ASSERT_TRUE(Until([&] { return std::llabs(position() - at) < 5000000; }));
    p->SetFullScreen();
    EXPECT_TRUE(p->IsFullScreen());
    EXPECT_TRUE(p->m_pAllocator->IsExclusive());
    EXPECT_EQ(state(), plat::FilterState::Paused);
    EXPECT_NEAR(double(position()), double(at), 0.5e7);
    // Running, then back into the shell's window: windowed device, still running, from
    // where it was.
    p->PlayPause(0);
    ASSERT_EQ(state(), plat::FilterState::Running);
    const uint64_t before = Rendered(p->m_pFileVideoFilter);
    p->SetWindowPos(plat::Rect{10, 10, 330, 250});
    EXPECT_FALSE(p->IsFullScreen());
    EXPECT_FALSE(p->m_pAllocator->IsExclusive());
    EXPECT_EQ(state(), plat::FilterState::Running);
    EXPECT_GE(position(), at - 5000000) << "not back at the start";
    EXPECT_TRUE(Until([&] { return Rendered(p->m_pFileVideoFilter) > before + 2; })) << "frames presented again";
    p->RemoveFilters(false);
    w->destroy();
}

// The file's stored ffdshow preset is selected on the ffdshow of the new graph, after the
// codec entry's.
TEST_F(PlayTest, StoredPresetSelectedOnTheNewGraphsFFDShow) {
    RegisterLibrary(FFDSHOW_LIBRARY);
    {
        plat::Ref<plat::Filter> ffd;
        ASSERT_EQ(plat::createFilterByName(ffdshow::kFilterName, &ffd), plat::S_OK);
        auto d = plat::queryInterface<ffdshow::IffdshowDecVideo>(ffd);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->setActivePreset("Sharp", 1), plat::S_OK);  // a preset ffdshow knows
        ASSERT_EQ(d->setActivePreset("Entry", 1), plat::S_OK);
    }
    const std::string avi = Clip("a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"});
    ASSERT_TRUE(plat::writeFileAtomic(Media() + "/a.ffds", std::string("\x06\0\0\0Sharp\0", 10)));
    CFilePlayer* p = Open();
    UseKind(p, 0);
    p->m_SelCodecs.front()->m_nUseFFDShow = 1;
    p->m_SelCodecs.front()->m_sFFDPreset = "Entry";
    p->m_sStartPath = avi;
    p->PlayFile(avi, 0);
    ASSERT_TRUE(p->m_pFddShow);
    auto dec = plat::queryInterface<ffdshow::IffdshowDecVideo>(p->m_pFddShow);
    auto base = plat::queryInterface<ffdshow::IffdshowBase>(p->m_pFddShow);
    ASSERT_TRUE(dec && base);
    std::string active;
    dec->getActivePresetName(&active);
    EXPECT_EQ(active, "Sharp");
    int32_t on = -1;
    base->getParam(ffdshow::kParam1009, &on);
    EXPECT_EQ(on, 1);
    p->RemoveFilters(false);
    w->destroy();
    plat::removeFile(Media() + "/a.ffds");
}

// ---- hosted controls


std::vector<std::string> CallLog(const CHostedControlWnd& c) {
    std::string all;
    c.Site().get(0x4E4C, &all);
    return plat::split(all, '\n');
}

TEST_F(PlayTest, HostedControlsPlayTheirRows) {
    RegisterLibrary(REALPLAYER_MODULE);
    RegisterLibrary(FLASH_MODULE);
    CFilePlayer* p = Open();
    std::vector<uintptr_t> timers;
    p->onMessage(plat::WM_TIMER, [&](plat::WParam id, plat::LParam) { return timers.push_back(id), plat::LResult(0); });

    // A Flash movie: the control with the calls in their order, timers 1234 and 2665, the
    // mouse hook, and the shell told the player is ready.
    const std::string swf = Media() + "/movie.swf";
    ASSERT_TRUE(plat::writeFileAtomic(swf, std::string("FWS\x09", 4)));
    shell.received.clear();
    p->PlayFile(swf, 0);
    ASSERT_TRUE(p->m_wndFlash.GetSafeHwnd());
    EXPECT_TRUE(p->m_bFlash);
    EXPECT_EQ(p->m_nFileType, 12);
    EXPECT_EQ(p->m_nReadyState, 1);
    EXPECT_TRUE(p->IsPlaying());
    EXPECT_NE(g_hMouseHook, plat::HookHandle(0));
    EXPECT_TRUE(p->exStyle() & plat::WS_EX_NOACTIVATE);
    const std::vector<std::string> flashCalls = {
        "135 put false", "120 put 3", "123 put 0", "171 put never", "151 call autoPlay,1", "105 put 1",
        "141 put High", "102 put " + swf, "135 put false", "120 put 3", "123 put 0", "105 put 1", "141 put High",
        "151 call doPlay,1", "125 put true", "147 call /", "112 call"};
    EXPECT_EQ(CallLog(p->m_wndFlash), flashCalls);
    plat::Window* fw = p->m_wndFlash.GetWindow();
    ASSERT_TRUE(fw);
    EXPECT_EQ(plat::getParent(fw->handle()), p->handle());
    EXPECT_TRUE(Until([&] { return Notices(5) >= 1; }));
    EXPECT_TRUE(Until([&] {
        return std::count(timers.begin(), timers.end(), 1234u) > 0 && std::count(timers.begin(), timers.end(), 2665u) > 0;
    }));
    // Pause and resume by the playing property; skips by the control's own steps.
    p->PlayPause(2);
    p->SkipForward();
    p->SkipBackward();
    const std::vector<std::string> log = CallLog(p->m_wndFlash);
    const std::vector<std::string> tail(log.end() - 4, log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"125 get", "125 put false", "115 call", "116 call"}));

    // A SMIL presentation and RTSP and HTTP clips play in the RealPlayer control, as streams on
    // renderer kind 0.
    const std::string smil = Media() + "/show.smil";
    ASSERT_TRUE(plat::writeFileAtomic(smil, std::string("<smil></smil>")));
    for (const std::string& name : {smil, std::string("rtsp://127.0.0.1:9/clip.rm"), std::string("http://127.0.0.1:9/clip.rm")}) {
        SCOPED_TRACE(name);
        shell.received.clear();
        p->PlayFile(name, 0);
        EXPECT_FALSE(p->m_wndFlash.GetSafeHwnd()) << "the previous control went";
        ASSERT_TRUE(p->m_wndRealPlayer.GetSafeHwnd());
        EXPECT_EQ(p->m_nFileType, 9);
        EXPECT_EQ(p->m_nRendererType, 0);
        EXPECT_TRUE(p->m_bNetStream);
        EXPECT_EQ(p->m_nReadyState, 1);
        const std::vector<std::string> realCalls = {
            "105 put true", "275 call true", "326 call false", "338 call false", "277 call false", "106 put true",
            "104 put ImageWindow", "305 call true", "307 call true", "102 put " + name, "257 call"};
        EXPECT_EQ(CallLog(p->m_wndRealPlayer), realCalls);
        EXPECT_TRUE(Until([&] { return Notices(5) >= 1; }));
    }
    timers.clear();
    EXPECT_TRUE(Until([&] { return std::count(timers.begin(), timers.end(), 200u) > 0; }));
    // A skip moves a fiftieth of the length; pause toggles by the control's method.
    p->m_wndRealPlayer.SetPosition(1000);
    p->SkipForward();
    EXPECT_GE(p->m_wndRealPlayer.GetPosition(), 1000 + p->m_wndRealPlayer.GetLength() / 50);
    p->SkipBackward();
    p->PlayPause(2);
    const std::vector<std::string> realLog = CallLog(p->m_wndRealPlayer);
    EXPECT_EQ(realLog.back(), "201 call");
    p->RemoveFilters(false);
    EXPECT_FALSE(p->m_wndRealPlayer.GetSafeHwnd());
    p->onMessage(plat::WM_TIMER, plat::Window::Handler());
    w->destroy();
}

} // namespace

// ffdshow decoding the picture: a subtitle file name it kept from an earlier film is
// cleared when it shows subtitles, kept when it does not.
TEST_F(PlayTest, FFDShowInTheChainStartsWithoutASubtitleFile) {
    RegisterLibrary(FFDSHOW_LIBRARY);
    const std::string avi = Clip("a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"});
    for (const int32_t shown : {1, 0}) {
        SCOPED_TRACE(shown);
        {
            auto key = plat::RegKey::create(plat::Hive::CurrentUser, ffdshow::kRegistryKey);
            ASSERT_TRUE(key);
            key->setDword("801", uint32_t(shown));
            key->setString("821", "/films/old.srt");
        }
        CFilePlayer* p = Open();
        UseKind(p, 0);
        p->m_SelCodecs.front()->m_sVideoDec = ffdshow::kFilterName;  // the picture goes through it
        p->m_sStartPath = avi;
        p->PlayFile(avi, 0);
        plat::Ref<plat::Filter> f = p->FindAnyFFDShow();
        ASSERT_TRUE(f);
        auto base = plat::queryInterface<ffdshow::IffdshowBase>(f);
        ASSERT_TRUE(base);
        std::string text;
        base->getParamStr(ffdshow::kParam821, &text);
        EXPECT_EQ(text, shown == 1 ? "" : "/films/old.srt");
        p->RemoveFilters(false);
        w->destroy();
    }
    plat::RegKey::open(plat::Hive::CurrentUser, "Software\\GNU")->deleteSubKeyTree("ffdshow");
}

// ---- the play list, keys, events, stop, menus, panels and details

namespace {

// A resume record of the folder's bookmark store: the file's name and its position.
std::string ResumeRecord(const std::string& name, int64_t position) {
    std::string out;
    auto put32 = [&](int32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    put32(1);
    put32(int32_t(name.size() + 1));
    out += name;
    out.push_back('\0');
    out.append(reinterpret_cast<const char*>(&position), 8);
    return out;
}

plat::RefTime Now(CFilePlayer* p) {
    plat::RefTime now = 0;
    if (p->m_pMediaSeek) p->m_pMediaSeek->getCurrentPosition(&now);
    return now;
}

std::vector<int> PostedCommands(plat::WindowHandle h) {
    std::vector<int> v;
    plat::Message m;
    while (plat::peekMessage(m, h, plat::WM_COMMAND, plat::WM_COMMAND, true)) v.push_back(int(m.wParam & 0xFFFF));
    return v;
}

} // namespace

// An empty list says so and closes; a resume record of the second entry asks (AutoRestorePlace
// 2) or resumes at once (1), and the entry plays from the stored position.
TEST_F(PlayTest, PlayListResumesTheStoredEntry) {
    const std::string a = Clip("a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"});
    // Long enough that the resumed entry is still playing when a busy machine looks.
    const std::string b = Clip("b-long.avi", {"-c:v", "mpeg4", "-c:a", "mp3"}, true, 2, "8");
    CFilePlayer* p = Open();
    p->PlayFiles({});
    EXPECT_EQ(p->m_nReadyState, 2);
    ASSERT_FALSE(shell.messagesShown.empty());
    EXPECT_EQ(shell.messagesShown.back(), "Sorry, Cannot play this file.");
    EXPECT_TRUE(Until([&] { return Notices(5) >= 1; }));
    w->destroy();

    ASSERT_TRUE(plat::writeFileAtomic(Media() + "/VideoBookmarks.dat", ResumeRecord("b-long.avi", 6000000)));
    for (const int how : {2, 1}) {
        SCOPED_TRACE(how);
        App().m_profile.writeInt("Player", "AutoRestorePlace", how);
        shell.messagesShown.clear();
        shell.messageAnswers = {1};
        p = Open();
        UseKind(p, 0);
        p->m_sStartPath = a;
        p->PlayFiles({a, b});
        EXPECT_EQ(p->m_nCurFile, 1);
        EXPECT_EQ(p->m_sPlayingFile, b);
        EXPECT_EQ(shell.messagesShown.size(), how == 2 ? 1u : 0u);
        EXPECT_TRUE(Until([&] { return Now(p) >= 5000000; })) << Now(p);
        p->RemoveFilters(false);
        w->destroy();
    }
    plat::removeFile(Media() + "/VideoBookmarks.dat");
    App().m_profile.writeInt("Player", "AutoRestorePlace", 2);
}

// The key table on a playing file: volume, aspect, rate, the commands posted to the window
// and the keys passed to the shell.
TEST_F(PlayTest, KeysActOnThePlayingFile) {
    const std::string a = Clip("a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"});
    CFilePlayer* p = Open();
    UseKind(p, 0);
    p->PlayFiles({a});
    ASSERT_TRUE(p->IsPlaying());
    std::vector<uint32_t> toShell;
    shell.onMessage(plat::WM_KEYDOWN, [&](plat::WParam k, plat::LParam) {
        toShell.push_back(uint32_t(k));
        return plat::LResult(0);
    });
    auto audio = plat::queryInterface<plat::BasicAudio>(p->m_pFileGraph);
    ASSERT_TRUE(audio);
    plat::setKeyDown(plat::VK_SHIFT, true);
    const std::pair<int32_t, std::pair<uint32_t, int32_t>> volume[] = {{-500, {plat::VK_UP, 0}},
                                                                       {-9500, {plat::VK_DOWN, -10000}},
                                                                       {-2000, {plat::VK_UP, -1000}}};
    for (const auto& [from, step] : volume) {
        audio->putVolume(from);
        p->OnKeyDown(step.first);
        int32_t v = 1;
        audio->getVolume(&v);
        EXPECT_EQ(v, step.second) << from;
    }
    plat::setKeyDown(plat::VK_SHIFT, false);

    plat::setKeyDown(plat::VK_CONTROL, true);
    p->m_nAspectMode = 0;
    std::vector<int32_t> cycle;
    for (int i = 0; i < 6; ++i) {
        p->OnKeyDown('0');
        cycle.push_back(p->m_nAspectMode);
    }
    EXPECT_EQ(cycle, (std::vector<int32_t>{1, 2, 3, 4, -1, 0}));
    const std::pair<uint32_t, int32_t> digits[] = {{'1', 0}, {'2', 1}, {plat::VK_NUMPAD0 + 3, 2}, {'4', 3}, {'5', -1}, {'6', 4}};
    for (const auto& [key, mode] : digits) {
        p->m_nZoomX = 5;
        p->OnKeyDown(key);
        EXPECT_EQ(p->m_nAspectMode, mode) << key;
        EXPECT_EQ(p->m_nZoomX, 0);
    }
    PostedCommands(p->handle());
    const std::pair<uint32_t, int> ctrl[] = {{'L', 40003}, {'M', 40007}, {'P', 40004}, {'S', 40005}};
    for (const auto& [key, cmd] : ctrl) {
        p->OnKeyDown(key);
        EXPECT_EQ(PostedCommands(p->handle()), std::vector<int>{cmd}) << key;
    }
    plat::setKeyDown(plat::VK_SHIFT, true);
    const std::pair<uint32_t, std::vector<int>> ctrlShift[] = {
        {'F', {328}}, {'B', {329}}, {'P', {40003}}, {'S', {}}};
    for (const auto& [key, cmds] : ctrlShift) {
        p->OnKeyDown(key);
        EXPECT_EQ(PostedCommands(p->handle()), cmds) << key;
    }
    plat::setKeyDown(plat::VK_SHIFT, false);
    plat::setKeyDown(plat::VK_CONTROL, false);
    p->OnKeyDown('P');
    p->OnKeyDown(plat::VK_F1 + 3);
    EXPECT_EQ(PostedCommands(p->handle()), (std::vector<int>{40004, 40005}));

    // Rate: keypad + doubles up to 8, - halves down to 1/8, 1 goes back to 1.
    double rate = 0;
    for (int i = 0; i < 5; ++i) p->OnKeyDown(plat::VK_ADD);
    p->m_pMediaSeek->getRate(&rate);
    EXPECT_EQ(rate, 8);
    for (int i = 0; i < 8; ++i) p->OnKeyDown(plat::VK_SUBTRACT);
    p->m_pMediaSeek->getRate(&rate);
    EXPECT_EQ(rate, 0.125);
    p->OnKeyDown('1');
    p->m_pMediaSeek->getRate(&rate);
    EXPECT_EQ(rate, 1);

    // In a window (not full screen): Backspace, the arrows and other keys go to the shell.
    for (uint32_t key : {uint32_t(plat::VK_BACK), uint32_t('X'), uint32_t('Y')}) p->OnKeyDown(key);
    Until([&] { return toShell.size() >= 3; }, 3000);
    EXPECT_EQ(toShell, (std::vector<uint32_t>{plat::VK_BACK, 'X', 'Y'}));
    shell.onMessage(plat::WM_KEYDOWN, plat::Window::Handler());
    p->RemoveFilters(false);
    w->destroy();
}

// The first graph event tells the shell the player is ready; the end of an entry plays the
// next; Stop reports the entry and the positions; the end of the last closes the window, or
// in full screen with saver minutes shows the idle screen.
TEST_F(PlayTest, GraphEventsPlayOnAndStopReports) {
    const std::string a = Clip("a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"});
    const std::string b = Clip("b.avi", {"-c:v", "mpeg4", "-c:a", "mp3"});
    CFilePlayer* p = Open();
    UseKind(p, 0);
    p->PlayFiles({a, b});
    ASSERT_TRUE(Until([&] { return p->m_nReadyState == 1; }));
    EXPECT_GE(Notices(5), 1u);
    ASSERT_TRUE(Until([&] { return p->m_nCurFile == 1 && p->IsPlaying(); }, 30000)) << "the second entry plays";
    ASSERT_TRUE(Until([&] { return Now(p) > 0; }));
    shell.received.clear();
    p->Stop(0);
    EXPECT_FALSE(p->IsPlaying());
    ASSERT_TRUE(Until([&] { return shell.Count(ndx::ui::WM_NDX_PLAYER_EVENT) > 0; }));
    for (const playertest::Recorded& r : shell.received) {
        if (r.msg != ndx::ui::WM_NDX_PLAYER_EVENT) continue;
        EXPECT_EQ(r.wParam, (1u << 16) | 204u);
        EXPECT_EQ(r.lParam & 0xFFFF, 1) << "the stop position in whole seconds";
    }
    EXPECT_TRUE(p->exists()) << "a stop without close keeps the window";

    // The last entry ends in a window: the window closes.
    p->PlayEntry(1, 0);
    ASSERT_TRUE(Until([&] { return !p->exists(); }, 30000));
    w.reset();

    // In full screen with saver minutes: the idle screen.
    p = Open();
    UseKind(p, 0);
    App().m_nScrSvrMinutes = 1;
    p->PlayFiles({b});
    p->SetFullScreen();
    ASSERT_TRUE(Until([&] { return p->m_bIdleScreen || !p->exists(); }, 30000));
    ASSERT_TRUE(p->exists());
    EXPECT_FALSE(p->IsPlaying());
    p->destroy();
}

// The marks list: the mark passed last is preselected; "Add New +" adds an unnamed mark at
// the position that the list shows as "Mark # n" next time.
TEST_F(PlayTest, MarksListPreselectsAndAdds) {
    const std::string a = Clip("a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"});
    plat::removeFile(CFilePlayer::MarksFilePath(a));
    CFilePlayer* p = Open();
    UseKind(p, 0);
    p->PlayFiles({a});
    ASSERT_TRUE(p->IsPlaying());
    p->PlayEntry(0, 7500000);  // from 0.75 s, held there
    p->PlayPause(1);
    const bool there = Until([&] { return !p->exists() || Now(p) >= 7000000; });
    ASSERT_TRUE(p->exists());
    ASSERT_TRUE(there) << Now(p) << " paused " << p->IsPaused();
    p->setFocus();
    // Shows the marks list and acts on it once it is up; the polling task keeps its own
    // state, since it may run once more after the list has gone.
    struct Poll {
        std::function<void(CQucikSel&)> act;
        bool acted = false, done = false;
    };
    auto run = [p](const std::function<void(CQucikSel&)>& act) {
        auto state = std::make_shared<Poll>();
        state->act = act;
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [p, state, weak = std::weak_ptr<std::function<void()>>(poll)] {
            if (state->done) return;
            if (p->m_pQuickSel && p->m_pQuickSel->m_menu.exists() && !state->acted) {
                state->acted = true;
                state->act(*p->m_pQuickSel);
            }
            if (auto next = weak.lock()) plat::postMainTask([next] { (*next)(); });
        };
        plat::postMainTask([poll] { (*poll)(); });
        p->ShowMarks();
        state->done = true;
        return state->acted;
    };
    // No marks: only "Add New +"; choosing it adds a mark here.
    ASSERT_TRUE(run([](CQucikSel& d) {
        ASSERT_EQ(d.m_menu.m_aItems.size(), 1u);
        EXPECT_EQ(d.m_menu.m_aItems[0].nId, 500);
        d.m_menu.SetSel(0);
        d.m_menu.post(plat::WM_KEYDOWN, plat::VK_RETURN, 0);
    }));
    ASSERT_EQ(p->m_aFilesToPlay[0].marks.size(), 1u);
    EXPECT_GE(p->m_aFilesToPlay[0].marks[0].position, 7000000u);
    EXPECT_TRUE(plat::fileExists(CFilePlayer::MarksFilePath(a)));
    // Marks 0.45 and 0.15 s before the held position and 0.15 s after it (0.3, 0.6 and 0.9 s
    // when the pause held at 0.75 s; a busy machine may pause a little later): the second is
    // preselected.
    ASSERT_TRUE(Until([&] {
        plat::FilterState st = plat::FilterState::Running;
        return p->m_pFileMediaControl->getState(0, &st) == plat::S_OK && st == plat::FilterState::Paused;
    }));
    const uint64_t at = uint64_t(Now(p));
    ASSERT_GE(at, 4500000u);
    p->m_aFilesToPlay[0].marks = {{"one", at - 4500000, 0}, {"", at - 1500000, 0}, {"three", at + 1500000, 0}};
    p->setFocus();
    ASSERT_TRUE(run([](CQucikSel& d) {
        EXPECT_EQ(d.m_nInitSel, 1);
        ASSERT_EQ(d.m_menu.m_aItems.size(), 4u);
        EXPECT_EQ(d.m_menu.m_aItems[1].sText, "Mark # 2");
        d.m_menu.post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    }));
    p->Stop(0);  // a paused graph is stopped before its filters go
    p->RemoveFilters(false);
    w->destroy();
    plat::removeFile(CFilePlayer::MarksFilePath(a));
}

// Subtitle files beside the film through ffdshow: the language from the file's own name
// (a dot in the folder's name is no tag), the one in use selected, and "None" last.
TEST_F(PlayTest, SubtitleFilesBesideTheFilmGiveTheirLanguages) {
    RegisterLibrary(FFDSHOW_LIBRARY);
    const std::string folder = Media() + "/films.new";
    plat::makeFolders(folder);
    const std::string movie = folder + "/movie.avi";
    if (!plat::fileExists(movie)) {
        ASSERT_TRUE(plat::copyFile(Clip("a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"}), movie));
    }
    for (const char* s : {"movie.eng.srt", "movie.ger.srt", "movie.srt", "movie.txt", "other.srt"})
        ASSERT_TRUE(plat::writeFileAtomic(folder + "/" + s, "1\n00:00:00,000 --> 00:00:01,000\nHello\n"));
    {
        auto key = plat::RegKey::create(plat::Hive::CurrentUser, ffdshow::kRegistryKey);
        key->setDword("801", 1);
        key->setString("821", "");
    }
    CFilePlayer* p = Open();
    UseKind(p, 0);
    p->m_SelCodecs.front()->m_sVideoDec = ffdshow::kFilterName;
    p->PlayFiles({movie});
    ASSERT_TRUE(p->IsPlaying());
    plat::Ref<plat::Filter> f = p->FindAnyFFDShow();
    ASSERT_TRUE(f);
    auto base = plat::queryInterface<ffdshow::IffdshowBase>(f);
    base->putParamStr(ffdshow::kParam821, folder + "/movie.ger.srt");
    std::vector<CStreamRec> list;
    p->FillSubtitleFileList(list);
    std::vector<std::string> names;
    for (const CStreamRec& r : list) names.push_back(r.name + (r.selected ? " *" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"English", "German *", "English", "None"}));
    // The row steps through them: the next file becomes ffdshow's.
    p->m_FFDSubStreams = list;
    std::string text;
    EXPECT_TRUE(p->QuickRowKey(155, plat::VK_RETURN, nullptr, &text));
    EXPECT_EQ(text, "Subtitles [^English^]");
    std::string now;
    base->getParamStr(ffdshow::kParam821, &now);
    EXPECT_EQ(now, folder + "/movie.srt");
    // Subtitles off: no list.
    base->putParam(ffdshow::kParam801, 0);
    list.clear();
    p->FillSubtitleFileList(list);
    EXPECT_TRUE(list.empty());
    p->RemoveFilters(false);
    w->destroy();
    plat::RegKey::open(plat::Hive::CurrentUser, "Software\\GNU")->deleteSubKeyTree("ffdshow");
}

// The tables of the pictures, the details and the rows.
TEST_F(PlayTest, PictureDetailsAndRowTables) {
    EXPECT_EQ(CFilePlayer::InfoRect(plat::Size{1920, 1080}), (plat::Rect{192, 180, 1728, 900}));
    struct Arg {
        int32_t kind, transparency;
        bool full;
        plat::WParam want;
    };
    const Arg args[] = {{4, 50, true, 2}, {4, 0, true, 2}, {3, 0, true, 1}, {3, 0, false, 2}, {0, 20, false, 1}, {0, 0, true, 2}};
    for (const Arg& a : args)
        EXPECT_EQ(CFilePlayer::DetailsArgument(a.kind, a.transparency, a.full), a.want) << a.kind << "/" << a.transparency;
    // Marks at 10 and 20 s: none before 10, the first at 15, the second after 20; unsorted
    // marks take the first that fits, never one after the position.
    const std::vector<CFileMark> marks = {{"ten", 100000000, 0}, {"twenty", 200000000, 0}};
    EXPECT_EQ(CFilePlayer::PassedMark(marks, 50000000), nullptr);
    EXPECT_EQ(CFilePlayer::PassedMark(marks, 150000000)->name, "ten");
    EXPECT_EQ(CFilePlayer::PassedMark(marks, 250000000)->name, "twenty");
    const std::vector<CFileMark> unsorted = {{"twenty", 200000000, 0}, {"ten", 100000000, 0}, {"thirty", 300000000, 0}};
    EXPECT_EQ(CFilePlayer::PassedMark(unsorted, 150000000)->name, "ten");
    // Subtitle languages from the file's name only.
    const std::pair<const char*, const char*> langs[] = {{"/f/movie.eng.srt", "English"}, {"/f/movie.ger.srt", "German"},
                                                         {"/f/movie.srt", "English"},     {"/f/m.es.srt", "Spanish"},
                                                         {"/f/m.fr.sub", "French"},       {"/f/m.ita.ssa", "Italian"},
                                                         {"/f/m.pt.srt", "pt"},           {"/a.b/movie.srt", "English"}};
    for (const auto& [path, lang] : langs) EXPECT_EQ(CFilePlayer::SubtitleLanguage(path), lang) << path;
    // The mixer bitmap: a picture moved off the left edge, and even sizes.
    CFilePlayer::CVideoPlace v;
    v.dl = -100, v.dt = 0, v.dw = 800, v.dh = 600, v.vw = 400, v.vh = 300;
    plat::Rect src;
    float l = 0, t = 0, r = 0, b = 0;
    ASSERT_TRUE(CFilePlayer::MixerBitmapPlace(plat::Rect{0, 0, 100, 51}, v, &src, &l, &t, &r, &b));
    EXPECT_EQ(src, (plat::Rect{0, 0, 201, 103}));
    EXPECT_FLOAT_EQ(l, 0.125f);
    EXPECT_FLOAT_EQ(r, 0.375f);
    EXPECT_FLOAT_EQ(b - t, 0.17f);
    EXPECT_FALSE(CFilePlayer::MixerBitmapPlace(plat::Rect{0, 0, 100, 50}, CFilePlayer::CVideoPlace{}, &src, &l, &t, &r, &b));
    // The aspect row steps 0 .. 4 then to the original.
    EXPECT_EQ(CFilePlayer::NextAspect(4), -1);
    EXPECT_EQ(CFilePlayer::NextAspect(-1), 0);
}

// Details over a playing file: the record and argument to the shell, then event 207.
TEST_F(PlayTest, DetailsTellTheShellWhereTheVideoIs) {
    const std::string a = Clip("a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"});
    CFilePlayer* p = Open();
    UseKind(p, 4);
    p->PlayFiles({a});
    ASSERT_TRUE(p->IsPlaying());
    CPlayerInfoRecord seen{};
    plat::WParam arg = 0;
    shell.onMessage(ndx::ui::WM_NDX_PLAYER_INFO, [&](plat::WParam w2, plat::LParam l) {
        arg = w2;
        if (l) seen = *reinterpret_cast<const CPlayerInfoRecord*>(l);
        return plat::LResult(0);
    });
    shell.received.clear();
    p->ShowDetails();
    EXPECT_EQ(arg, p->m_nRendererType == 4 ? 2u : arg);
    EXPECT_EQ(seen.window, int32_t(p->handle()));
    EXPECT_GT(seen.width, 0);
    ASSERT_TRUE(Until([&] { return shell.Count(ndx::ui::WM_NDX_PLAYER_EVENT) > 0; }));
    EXPECT_EQ(shell.received.back().wParam, 207u);
    shell.onMessage(ndx::ui::WM_NDX_PLAYER_INFO, plat::Window::Handler());
    p->RemoveFilters(false);
    w->destroy();
}

// The pointer: moves of 8 pixels change nothing, 9 show it with the hide timer; panels
// closed with nothing open ask the shell; the lights list switches nothing without a row.
TEST_F(PlayTest, PointerPanelsAndLights) {
    CFilePlayer* p = Open();
    p->m_bPointerShown = false;
    p->m_ptLastPointer = {-1, -1};
    EXPECT_EQ(p->CheckMouseMove(100, 100), (plat::Size{0, 0}));
    EXPECT_EQ(p->CheckMouseMove(108, 108), (plat::Size{0, 0}));
    EXPECT_FALSE(p->m_bPointerShown);
    EXPECT_EQ(p->CheckMouseMove(109, 100), (plat::Size{9, 0}));
    EXPECT_TRUE(p->m_bPointerShown);
    EXPECT_EQ(p->m_ptLastPointer, (plat::Point{109, 100}));
    SetCursorVisible(false);
    // The hot zone: the bottom sixth, shrunk at its edges.
    const plat::Rect c = p->clientRect();
    const plat::Rect zone = p->HotZone();
    EXPECT_EQ(zone.bottom, c.bottom - std::min((c.height() / 6) / 20, 20));
    EXPECT_EQ(zone.left, std::min(c.width() / 20, 20));
    // Nothing open: the shell is asked to close its information list, its answer returned.
    const size_t asked = shell.Count(ndx::ui::WM_NDX_PLAYER_INFO);
    EXPECT_FALSE(p->CloseOSDPanels());
    EXPECT_EQ(shell.Count(ndx::ui::WM_NDX_PLAYER_INFO), asked + 1);
    // Lights: no row selected switches nothing; a selected row switches its device.
    shell.devices = {{4, "Lamp"}};
    CHTPCMenu list;
    list.m_aItems.push_back(CMenuSel{5, "< Lamp >", 0});
    EXPECT_TRUE(CFilePlayer::HomeControlKey(plat::VK_LEFT, &list, p));
    EXPECT_TRUE(CFilePlayer::HomeControlKey(plat::VK_RIGHT, &list, p));
    EXPECT_TRUE(shell.switched.empty());
    list.m_nSel = 0;
    EXPECT_TRUE(CFilePlayer::HomeControlKey(plat::VK_LEFT, &list, p));
    EXPECT_FALSE(CFilePlayer::HomeControlKey(plat::VK_UP, &list, p));
    EXPECT_EQ(shell.switched, (std::vector<std::pair<int, bool>>{{4, true}}));
    shell.devices.clear();
    shell.switched.clear();
    w->destroy();
}

namespace {
// Chooses one command of the right-click menu and keeps the menu it was shown.
class ContextAnswer : public plat::AnswerSource {
public:
    int choice = 0;
    plat::MenuRequest shown;
    std::optional<int> menu(const plat::MenuRequest& r) override {
        shown = r;
        return choice;
    }
    const plat::MenuRequest::Item* Item(int id) const {
        for (const auto& i : shown.items)
            if (i.id == id) return &i;
        return nullptr;
    }
};
} // namespace

// The right-click menu: the aspect in force checked, the track items greyed for one entry
// and listed for two, and its commands: the aspect cycle, and Next Track acting as its key.
TEST_F(PlayTest, ContextMenuChecksAndCommands) {
    const std::string a = Clip("a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"});
    const std::string b = Clip("b.avi", {"-c:v", "mpeg4", "-c:a", "mp3"});
    ContextAnswer answer;
    plat::setAnswerSource(&answer);
    CFilePlayer* p = Open();
    UseKind(p, 0);
    p->PlayFiles({a});
    ASSERT_TRUE(p->IsPlaying());
    p->m_nAspectMode = 2;
    answer.choice = 365;
    p->ShowContextMenu(p->clientToScreen({10, 10}));
    ASSERT_TRUE(answer.Item(362));
    EXPECT_TRUE(answer.Item(362)->flags & plat::MF_CHECKED);
    ASSERT_TRUE(answer.Item(40040));
    EXPECT_TRUE(answer.Item(40040)->flags & plat::MF_GRAYED);
    EXPECT_FALSE(answer.Item(1600));
    EXPECT_EQ(p->m_nAspectMode, 3) << "the aspect cycle";
    p->RemoveFilters(false);
    w->destroy();

    p = Open();
    UseKind(p, 0);
    p->PlayFiles({a, b});
    answer.choice = 40040;
    p->ShowContextMenu(p->clientToScreen({10, 10}));
    ASSERT_TRUE(answer.Item(1600) && answer.Item(1601));
    EXPECT_TRUE(answer.Item(1600)->flags & plat::MF_CHECKED);
    EXPECT_FALSE(answer.Item(40040)->flags & plat::MF_GRAYED);
    EXPECT_EQ(p->m_nCurFile, 1) << "Next Track plays the next entry";
    EXPECT_EQ(p->m_sPlayingFile, b);
    plat::setAnswerSource(nullptr);
    p->RemoveFilters(false);
    w->destroy();
}

// The Deinterlace popup of a running graph: only "None" for progressive pictures; for the
// interlaced pictures of an MPEG-2 program stream and of an H.264 Matroska file (the format
// their decoders' pictures carry) the renderer's modes too. Choosing a mode keeps it,
// reconnects the renderer's input and the pictures go on; "None" takes it back.
TEST_F(PlayTest, DeinterlacePopupFollowsTheStreamAndTheChangeReconnects) {
    PlayOnPacedClock();
    ContextAnswer answer;
    plat::setAnswerSource(&answer);
    // The popup's entries, checked ones marked " *"; the menu acts with the choice.
    auto popup = [&](CFilePlayer* p, int choice) {
        answer.choice = choice;
        answer.shown = {};
        p->ShowContextMenu(p->clientToScreen({10, 10}));
        std::vector<std::string> v;
        for (int id = 42301; const auto* i = answer.Item(id); ++id) {
            const size_t b = i->text.find_first_not_of(' ');
            v.push_back(i->text.substr(b == std::string::npos ? 0 : b) + (i->flags & plat::MF_CHECKED ? " *" : ""));
        }
        return v;
    };
    struct Case {
        const char* name;
        std::vector<std::string> codec;
        bool interlaced;
    };
    const Case cases[] = {
        {"a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"}, false},
        {"interlaced.mpg", {"-c:v", "mpeg2video", "-flags", "+ilme+ildct", "-top", "1", "-c:a", "mp2", "-f", "vob"}, true},
        {"interlaced.mkv", {"-vf", "setfield=tff", "-c:v", "libx264", "-flags", "+ilme+ildct", "-x264opts", "tff=1", "-c:a", "mp3"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Clip(c.name, c.codec, true, 2, c.interlaced ? "20" : "1.2");
        CFilePlayer* p = Open();
        p->PlayFile(path, 0);
        ASSERT_TRUE(p->IsPlaying());
        ASSERT_EQ(p->m_nRendererType, 0);
        ASSERT_TRUE(Until([&] { return Rendered(p->m_pFileVideoFilter) >= 2; })) << "frames presented";
        std::vector<std::string> modes = popup(p, 0);
        ASSERT_FALSE(modes.empty());
        EXPECT_EQ(modes[0], "None *");
        if (!c.interlaced) {
            EXPECT_EQ(modes.size(), 1u) << "a progressive stream has no modes";
            p->RemoveFilters(false);
            w->destroy();
            continue;
        }
        ASSERT_EQ(modes.size(), p->m_DeintRecs.size() + 1);
        ASSERT_GE(modes.size(), 2u) << "the renderer's modes for interlaced pictures";
        for (size_t i = 1; i < modes.size(); ++i) EXPECT_EQ(modes[i], p->m_DeintRecs[i - 1].name);
        // A mode: kept with its GUID, the renderer's own, its input connected again, and the
        // pictures go on with it checked.
        const size_t pick = modes.size() - 1;
        const CDeintRec chosen = p->m_DeintRecs[pick - 1];
        const plat::Ref<plat::Filter> renderer = p->m_pFileVideoFilter;
        popup(p, 42302 + int(pick - 1));
        EXPECT_EQ(p->m_sDeinterlaceName, chosen.name);
        EXPECT_EQ(p->m_guidDeinterlace.toString(), chosen.guid);
        auto control = plat::queryInterface<plat::VmrDeinterlaceControl>(renderer);
        ASSERT_TRUE(control);
        plat::Guid mode;
        ASSERT_EQ(control->getDeinterlaceMode(0, &mode), plat::S_OK);
        EXPECT_EQ(mode.toString(), chosen.guid);
        for (const plat::Ref<plat::Pin>& in : renderer->pins())
            if (in->direction() == plat::PinDirection::Input && in->name() == "Input") {
                EXPECT_TRUE(in->connectedTo()) << "input reconnected";
            }
        uint64_t before = Rendered(renderer);
        EXPECT_TRUE(Until([&] { return Rendered(renderer) > before + 3; })) << "pictures go on after the change";
        modes = popup(p, 0);
        ASSERT_EQ(modes.size(), pick + 1);
        EXPECT_EQ(modes[pick], chosen.name + " *");
        EXPECT_EQ(modes[0], "None");
        // "None" again.
        popup(p, 42301);
        EXPECT_TRUE(p->m_guidDeinterlace.isNull());
        EXPECT_EQ(p->m_sDeinterlaceName, "");
        before = Rendered(renderer);
        EXPECT_TRUE(Until([&] { return Rendered(renderer) > before + 3; })) << "pictures go on without a mode";
        EXPECT_EQ(popup(p, 0)[0], "None *");
        p->RemoveFilters(false);
        w->destroy();
    }
    plat::setAnswerSource(nullptr);
}

// ---- the menu's value rows on real files

namespace {

// The tone of the last quarter second a recording sound output wrote: rising zero crossings
// of the first channel per second (0 while too little was written).
int ToneOfTail(const std::string& wavPath) {
    // Only the header and the tail are read: the waits ask every few milliseconds while the
    // recording grows.
    std::ifstream f(wavPath, std::ios::binary);
    uint8_t b[44];
    if (!f.read(reinterpret_cast<char*>(b), sizeof b)) return 0;
    const int channels = b[22] | b[23] << 8;
    const int rate = int(uint32_t(b[24]) | uint32_t(b[25]) << 8 | uint32_t(b[26]) << 16 | uint32_t(b[27]) << 24);
    if (channels <= 0 || rate <= 0) return 0;
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    if (size < 44) return 0;
    const size_t frame = size_t(2 * channels), frames = size_t(size - 44) / frame, want = size_t(rate / 4);
    if (frames < want) return 0;
    std::string tail(want * frame, '\0');
    f.seekg(std::streamoff(44 + (frames - want) * frame));
    if (!f.read(tail.data(), std::streamsize(tail.size()))) return 0;
    int rising = 0;
    int16_t last = 0;
    for (size_t i = 0; i < want; ++i) {
        int16_t s = 0;
        std::memcpy(&s, tail.data() + i * frame, 2);
        if (i > 0 && last < 0 && s >= 0) ++rising;
        last = s;
    }
    return rising * 4;
}

bool Near(int hz, int want) { return hz > want * 8 / 10 && hz < want * 12 / 10; }

// Shows the on-screen menu and hands it to act once it is up; the list ends when act
// closes it.
std::vector<CMenuSel> RunMainMenu(CFilePlayer* p, const std::function<void(CQucikSel&)>& act) {
    struct Poll {
        std::function<void(CQucikSel&)> act;
        std::vector<CMenuSel> rows;
        bool acted = false, done = false;
    };
    auto state = std::make_shared<Poll>();
    state->act = act;
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [p, state, weak = std::weak_ptr<std::function<void()>>(poll)] {
        if (state->done) return;
        if (p->m_pQuickSel && p->m_pQuickSel->m_menu.exists() && !state->acted) {
            state->acted = true;
            state->rows = p->m_pQuickSel->m_menu.m_aItems;
            state->act(*p->m_pQuickSel);
        }
        if (auto next = weak.lock()) plat::postMainTask([next] { (*next)(); });
    };
    plat::postMainTask([poll] { (*poll)(); });
    p->ShowMenu();
    state->done = true;
    return state->rows;
}

const CMenuSel* Row(const std::vector<CMenuSel>& rows, int32_t id) {
    for (const CMenuSel& r : rows)
        if (r.nId == id) return &r;
    return nullptr;
}

} // namespace

// A transport stream of two programmes, the first with two sound tracks (440 and 880 Hz):
// the programme and audio rows list them and switch them on the playing file.
TEST_F(PlayTest, ProgrammeAndAudioRowsSwitchTheTransportStream) {
    RegisterLibrary(NDXTSFILE_MODULE);
    const std::string ts = Media() + "/tracks.ts";
    if (!plat::fileExists(ts)) {
        ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=30", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=30", "-f", "lavfi", "-i", "sine=frequency=880:duration=30",
                            "-f", "lavfi", "-i", "testsrc=size=192x144:rate=10:duration=30", "-f", "lavfi", "-i",
                            "sine=frequency=660:duration=30", "-map", "0", "-map", "1", "-map", "2", "-map", "3",
                            "-map", "4", "-c:v", "mpeg2video", "-c:a", "mp2", "-ac", "1", "-program",
                            "program_num=1:st=0:st=1:st=2", "-program", "program_num=2:st=3:st=4", "-f", "mpegts",
                            ts}));
    }
    CFilePlayer* p = Open();
    shell.received.clear();
    p->PlayFiles({ts});
    ASSERT_TRUE(p->IsPlaying());
    ASSERT_TRUE(p->m_pFileReader);
    ASSERT_EQ(p->m_pFileReader->friendlyName(), ndxtsfile::kFilterName);
    auto prog = plat::queryInterface<ndxtsfile::INdxTsProgram>(p->m_pFileReader);
    ASSERT_TRUE(prog);
    const plat::Ref<plat::Filter> sound = SoundOf(p->m_pFileGraph);
    ASSERT_TRUE(Presents(sound, 1));
    EXPECT_TRUE(Until([&] { return Near(ToneOfTail(wav), 440); })) << ToneOfTail(wav);
    uint16_t tracks = 0, track = 9;
    ASSERT_EQ(prog->GetAudioTracks(&tracks, &track), plat::S_OK);
    EXPECT_EQ(tracks, 2);
    EXPECT_EQ(track, 0);

    // The menu lists both rows; Right on the audio row inside the list switches the sound.
    std::string audioText;
    const std::vector<CMenuSel> rows = RunMainMenu(p, [&](CQucikSel& d) {
        for (size_t i = 0; i < d.m_menu.m_aItems.size(); ++i)
            if (d.m_menu.m_aItems[i].nId == 26) d.m_menu.SetSel(int32_t(i));
        d.m_menu.send(plat::WM_KEYDOWN, plat::VK_RIGHT, 0);
        for (const CMenuSel& r : d.m_menu.m_aItems)
            if (r.nId == 26) audioText = r.sText;
        d.m_menu.post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    });
    ASSERT_TRUE(Row(rows, 22));
    EXPECT_EQ(Row(rows, 22)->sText, "< Program: 1/2 >");
    ASSERT_TRUE(Row(rows, 26));
    EXPECT_EQ(Row(rows, 26)->sText, "< Audio: 1/2 >");
    EXPECT_EQ(audioText, "< Audio: 2/2 >");
    prog->GetAudioTracks(&tracks, &track);
    EXPECT_EQ(track, 1);
    EXPECT_TRUE(Until([&] { return Near(ToneOfTail(wav), 880); })) << "the second track is heard: " << ToneOfTail(wav);

    // Right on the last track and Left on the first change nothing and are handled.
    std::string text;
    EXPECT_TRUE(p->QuickRowKey(26, plat::VK_RIGHT, nullptr, &text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(p->QuickRowKey(26, plat::VK_LEFT, nullptr, &text));
    EXPECT_EQ(text, "< Audio: 1/2 >");
    EXPECT_TRUE(Until([&] { return Near(ToneOfTail(wav), 440); })) << ToneOfTail(wav);
    text.clear();
    EXPECT_TRUE(p->QuickRowKey(26, plat::VK_LEFT, nullptr, &text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(p->QuickRowKey(26, plat::VK_RETURN, nullptr, &text));

    // The programme row: Left on the first does nothing; Right plays the second programme,
    // whose pictures are 192 x 144 and whose single track is 660 Hz.
    EXPECT_TRUE(p->QuickRowKey(22, plat::VK_LEFT, nullptr, &text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(p->QuickRowKey(22, plat::VK_RIGHT, nullptr, &text));
    EXPECT_EQ(text, "< Program: 2/2 >");
    uint16_t current = 0;
    prog->GetCurrentProgram(&current);
    EXPECT_EQ(current, 2);
    EXPECT_TRUE(Until([&] { return Near(ToneOfTail(wav), 660); })) << ToneOfTail(wav);
    ASSERT_TRUE(p->m_pFileWindowlessCtrl);
    EXPECT_TRUE(Until([&] {
        int32_t vw = 0, vh = 0;
        p->m_pFileWindowlessCtrl->getNativeVideoSize(&vw, &vh, nullptr, nullptr);
        return vw == 192 && vh == 144;
    }));
    prog->GetAudioTracks(&tracks, &track);
    EXPECT_EQ(tracks, 1);
    p->RemoveFilters(false);
    w->destroy();
}

// A Matroska film with two sound tracks (440 and 880 Hz) and three text subtitle streams:
// the stream rows list them from the splitter, the sound switch is heard, and Enter on the
// last subtitle stream comes back to the first.
TEST_F(PlayTest, StreamRowsSwitchTheSplittersStreams) {
    PlayOnPacedClock();
    const std::string mkv = Media() + "/streams.mkv";
    if (!plat::fileExists(mkv)) {
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=30", "-f", "lavfi",
                                         "-i", "sine=frequency=440:duration=30", "-f", "lavfi", "-i",
                                         "sine=frequency=880:duration=30"};
        const char* const langs[3] = {"eng", "ger", "fre"};
        for (int i = 0; i < 3; ++i) {
            const std::string srt = Media() + "/streams." + langs[i] + ".srt";
            std::string cues;
            for (int s = 0; s < 30; ++s)
                cues += plat::strprintf("%d\n00:00:%02d,000 --> 00:00:%02d,900\n%s %d\n\n", s + 1, s, s, langs[i], s);
            ASSERT_TRUE(plat::writeFileAtomic(srt, cues));
            args.insert(args.end(), {"-i", srt});
        }
        args.insert(args.end(), {"-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4", "-map", "5",
                                 "-c:v", "mpeg4", "-c:a", "mp3", "-ac", "1", "-c:s", "srt"});
        for (int i = 0; i < 3; ++i) args.insert(args.end(), {"-metadata:s:s:" + std::to_string(i), std::string("language=") + langs[i]});
        args.push_back(mkv);
        ASSERT_TRUE(Ffmpeg(args));
    }
    CFilePlayer* p = Open();
    UseKindFor(p, "FMKV", 0);
    p->PlayFiles({mkv});
    ASSERT_TRUE(p->IsPlaying());
    const plat::Ref<plat::Filter> sound = SoundOf(p->m_pFileGraph);
    ASSERT_TRUE(Presents(sound, 1));
    ASSERT_TRUE(Presents(p->m_pFileVideoFilter, 3));
    EXPECT_TRUE(Until([&] { return Near(ToneOfTail(wav), 440); })) << ToneOfTail(wav);
    const plat::Ref<plat::Filter> splitter = p->FindStreamSelector();
    ASSERT_TRUE(splitter);
    EXPECT_EQ(splitter->friendlyName(), "Media File Splitter");

    // The menu shows the sound and subtitle rows (one picture stream: no video row).
    const std::vector<CMenuSel> rows =
        RunMainMenu(p, [](CQucikSel& d) { d.m_menu.post(plat::WM_KEYDOWN, plat::VK_ESCAPE, 0); });
    EXPECT_FALSE(Row(rows, 150));
    ASSERT_TRUE(Row(rows, 151));
    ASSERT_TRUE(Row(rows, 152));
    EXPECT_EQ(Row(rows, 151)->sText, "Audio [^Track 1^]");
    EXPECT_EQ(Row(rows, 152)->sText, "Subtitles [^English^]");
    ASSERT_EQ(p->m_AudioStreams.size(), 2u);
    ASSERT_EQ(p->m_SubStreams.size(), 3u);
    ASSERT_EQ(p->m_VideoStreams.size(), 1u);
    EXPECT_TRUE(p->m_SubStreams[0].selected);

    // Enter on the sound row: the second track is heard.
    std::string text;
    EXPECT_TRUE(p->QuickRowKey(151, plat::VK_RETURN, nullptr, &text));
    EXPECT_EQ(text, "Audio [^Track 2^]");
    EXPECT_TRUE(p->m_AudioStreams[1].selected);
    EXPECT_TRUE(Until([&] { return Near(ToneOfTail(wav), 880); })) << "the second track is heard: " << ToneOfTail(wav);
    auto select = plat::queryInterface<plat::StreamSelect>(splitter);
    plat::StreamSelectInfo info;
    ASSERT_EQ(select->info(p->m_AudioStreams[1].index, &info), plat::S_OK);
    EXPECT_TRUE(info.flags & plat::AMSTREAMSELECTINFO_ENABLED);
    EXPECT_FALSE(p->QuickRowKey(151, plat::VK_LEFT, nullptr, &text)) << "only Enter";

    // The subtitle row steps eng, ger, fre and back to eng; the splitter follows.
    for (const char* want : {"German", "French", "English"}) {
        EXPECT_TRUE(p->QuickRowKey(152, plat::VK_RETURN, nullptr, &text));
        EXPECT_EQ(text, std::string("Subtitles [^") + want + "^]");
    }
    EXPECT_TRUE(p->m_SubStreams[0].selected);
    ASSERT_EQ(select->info(p->m_SubStreams[0].index, &info), plat::S_OK);
    EXPECT_TRUE(info.flags & plat::AMSTREAMSELECTINFO_ENABLED);
    EXPECT_TRUE(Presents(p->m_pFileVideoFilter, 10)) << "pictures go on with subtitles drawn";
    p->RemoveFilters(false);
    w->destroy();
}

// The ffdshow rows on a playing film: the preset row walks ffdshow's presets and back to
// none, writing the film's preset file each time; the subtitle row turns 801 on and off.
TEST_F(PlayTest, FFDShowRowsCyclePresetsAndSwitchSubtitles) {
    RegisterLibrary(FFDSHOW_LIBRARY);
    const std::string avi = Clip("a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"});
    const std::string ffds = Media() + "/a.ffds";
    plat::removeFile(ffds);
    CFilePlayer* p = Open();
    UseKind(p, 0);
    p->m_SelCodecs.front()->m_nUseFFDShow = 1;
    p->m_sStartPath = avi;  // the store keeps preset files beside the films
    p->PlayFiles({avi});
    ASSERT_TRUE(p->IsPlaying());
    ASSERT_TRUE(p->m_pFddShow);
    auto dec = plat::queryInterface<ffdshow::IffdshowDecVideo>(p->m_pFddShow);
    auto base = plat::queryInterface<ffdshow::IffdshowBase>(p->m_pFddShow);
    ASSERT_TRUE(dec && base);
    ASSERT_EQ(dec->setActivePreset("Soft", 1), plat::S_OK);
    ASSERT_EQ(dec->setActivePreset("Sharp", 1), plat::S_OK);
    base->putParam(ffdshow::kParam1009, 0);
    dec->initPresets();
    uint32_t n = 0;
    dec->getNumPresets(&n);
    ASSERT_GE(n, 2u);
    std::vector<std::string> presets;
    for (uint32_t i = 0; i < n; ++i) {
        std::string name;
        dec->getPresetName(i, &name);
        presets.push_back(name);
    }
    auto fileBytes = [](const std::string& name) {
        std::string b(4, '\0');
        b[0] = char(name.size() + 1);
        return b + name + std::string(1, '\0');
    };
    // No preset in use: the first; then each following one; after the last: none.
    std::vector<std::string> walk = presets;
    walk.push_back("");
    for (const std::string& want : walk) {
        std::string text;
        EXPECT_TRUE(p->QuickRowKey(38, plat::VK_RETURN, nullptr, &text));
        EXPECT_EQ(text, "FFDShow [^" + (want.empty() ? std::string("None") : want) + "^]");
        // After the last preset none is in use: ffdshow names none either.
        std::string active = "-";
        dec->getActivePresetName(&active);
        EXPECT_EQ(active, want);
        int32_t used = -1;
        base->getParam(ffdshow::kParam1009, &used);
        EXPECT_EQ(used, want.empty() ? 0 : 1);
        // The file holds what ffdshow names as its preset then.
        EXPECT_EQ(plat::readFile(ffds).value_or("-"), fileBytes(active)) << "the film's preset file";
    }
    // The cleared preset is what a decoder reading the store again finds.
    dec->initPresets();
    std::string active = "-";
    dec->getActivePresetName(&active);
    EXPECT_EQ(active, "");
    // 801 toggles with the subtitle row.
    ASSERT_TRUE(p->GetConnectedFFDShow(true));
    base->putParam(ffdshow::kParam801, 0);
    for (int32_t want : {1, 0, 1}) {
        std::string text;
        EXPECT_TRUE(p->QuickRowKey(55, plat::VK_RETURN, nullptr, &text));
        EXPECT_EQ(text, want ? "@SubTitle [^On^]" : "@SubTitle [^None^]");
        int32_t on = -1;
        base->getParam(ffdshow::kParam801, &on);
        EXPECT_EQ(on, want);
    }
    EXPECT_FALSE(p->QuickRowKey(55, plat::VK_LEFT, nullptr, nullptr));
    p->RemoveFilters(false);
    w->destroy();
    plat::removeFile(ffds);
    plat::RegKey::open(plat::Hive::CurrentUser, "Software\\GNU")->deleteSubKeyTree("ffdshow");
}

// The application commands, through WM_APPCOMMAND and the private 0x80C8: each acts on the
// playing list and every one counts as handled.
TEST_F(PlayTest, ApplicationCommandTable) {
    PlayOnPacedClock();
    const std::string a = Clip("long-a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"}, true, 2, "20");
    const std::string b = Clip("long-b.avi", {"-c:v", "mpeg4", "-c:a", "mp3"}, true, 2, "20");
    CFilePlayer* p = Open();
    UseKind(p, 0);
    p->PlayFiles({a, b});
    ASSERT_TRUE(p->IsPlaying());
    ASSERT_TRUE(Until([&] { return Now(p) > 0; }));
    std::vector<uint32_t> toShell;
    shell.onMessage(plat::WM_KEYDOWN, [&](plat::WParam k, plat::LParam) {
        toShell.push_back(uint32_t(k));
        return plat::LResult(0);
    });
    auto volume = [&] {
        int32_t v = 1;
        if (auto audio = plat::queryInterface<plat::BasicAudio>(p->m_pFileGraph)) audio->getVolume(&v);
        return v;
    };
    p->m_nSkipStep = 5;
    struct Case {
        int code;
        plat::MessageId via;
        std::function<bool()> acted;
        const char* what;
    };
    plat::RefTime before = 0;
    const Case cases[] = {
        {11, plat::WM_APPCOMMAND, [&] { return p->m_nCurFile == 1 && p->m_sPlayingFile == b; }, "next entry"},
        {49, kPrivateAppCommand, [&] { return Now(p) >= before + 4 * plat::kUnitsPerSecond; }, "skip forward"},
        {50, plat::WM_APPCOMMAND, [&] { return Now(p) + 3 * plat::kUnitsPerSecond <= before; }, "skip back"},
        {47, plat::WM_APPCOMMAND, [&] { return p->IsPaused(); }, "play/pause pauses"},
        {46, kPrivateAppCommand, [&] { return !p->IsPaused(); }, "play"},
        {8, plat::WM_APPCOMMAND, [&] { return volume() == -10000; }, "mute"},
        {8, kPrivateAppCommand, [&] { return volume() == 0; }, "mute again: sound back"},
        {12, plat::WM_APPCOMMAND, [&] { return p->m_nCurFile == 0 && p->m_sPlayingFile == a; }, "previous entry"},
        {1, plat::WM_APPCOMMAND, [&] { return toShell == std::vector<uint32_t>{plat::VK_BACK}; }, "back: to the shell"},
        {77, plat::WM_APPCOMMAND, [&] { return p->IsPlaying() && p->m_nCurFile == 0; }, "another code: nothing"},
        {13, plat::WM_APPCOMMAND, [&] { return !p->exists() || !p->IsPlaying(); }, "stop"},
    };
    for (const Case& c : cases) {
        if (c.code == 49 || c.code == 50) {
            ASSERT_TRUE(Until([&] { return Now(p) > 0; }));
            if (c.code == 50) {
                ASSERT_TRUE(Until([&] { return Now(p) >= 6 * plat::kUnitsPerSecond; })) << Now(p);
            }
            before = Now(p);
        }
        EXPECT_EQ(p->send(c.via, 0, plat::LParam(c.code) << 16), 1) << c.what;
        EXPECT_TRUE(Until(c.acted)) << c.what;
    }
    shell.onMessage(plat::WM_KEYDOWN, plat::Window::Handler());
    if (p->exists()) p->destroy();
}

// Ctrl+Q on a recording with its information: the picture shown is written beside it as a
// bitmap; on a film without recording information nothing is written.
TEST_F(PlayTest, CtrlQWritesTheRecordingsPicture) {
    PlayOnPacedClock();
    const std::string rec = Media() + "/snap.avi";
    if (!plat::fileExists(rec)) {
        ASSERT_TRUE(plat::copyFile(Clip("long-a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"}, true, 2, "20"), rec));
    }
    ASSERT_TRUE(plat::writeFileAtomic(Media() + "/snap.tvrinf",
                                      "<?xml version=\"1.0\"?>\n<recordedindo><channel name=\"One\" number=\"1\"/>"
                                      "<program><title>Snap</title></program></recordedindo>\n"));
    const std::string film = Clip("long-b.avi", {"-c:v", "mpeg4", "-c:a", "mp3"}, true, 2, "20");
    for (const std::string& bmp : {Media() + "/snap.bmp", Media() + "/long-b.bmp"}) plat::removeFile(bmp);
    for (const std::string& path : {rec, film}) {
        CFilePlayer* p = Open();
        UseKind(p, 0);
        p->PlayFiles({path});
        ASSERT_TRUE(p->IsPlaying());
        ASSERT_TRUE(Presents(p->m_pFileVideoFilter, 3));
        plat::setKeyDown(plat::VK_CONTROL, true);
        p->OnKeyDown('Q');
        plat::setKeyDown(plat::VK_CONTROL, false);
        const std::string bmp = CFilePlayer::SnapshotName(path);
        if (path == rec) {
            ASSERT_TRUE(p->m_MediaInfo.isRecording && p->m_MediaInfo.hasInfo);
            ASSERT_TRUE(Until([&] { return plat::fileExists(bmp); })) << bmp;
            const std::string bytes = plat::readFile(bmp).value_or("");
            ASSERT_GT(bytes.size(), 54u);
            EXPECT_EQ(bytes.substr(0, 2), "BM");
            int32_t width = 0, height = 0;
            std::memcpy(&width, bytes.data() + 18, 4);
            std::memcpy(&height, bytes.data() + 22, 4);
            EXPECT_EQ(width, 160);
            EXPECT_EQ(std::abs(height), 120);
        } else {
            // Timer 145 would have fired by the time a few more frames are presented.
            const uint64_t seen = Rendered(p->m_pFileVideoFilter);
            EXPECT_TRUE(Presents(p->m_pFileVideoFilter, seen + 5));
            EXPECT_FALSE(plat::fileExists(bmp));
        }
        p->RemoveFilters(false);
        w->destroy();
    }
    plat::removeFile(Media() + "/snap.tvrinf");
}

// The pointer over the playing film: with the zoom panel open a move in the hot zone goes
// to the panel; a click while the shell's picture shows goes to its information window; a
// press and move in the shell's window drags the shell; a double click acts by the state.
TEST_F(PlayTest, PointerClicksDragsAndDoubleClicks) {
    const std::string a = Clip("long-a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"}, true, 2, "20");
    CFilePlayer* p = Open();
    UseKind(p, 0);
    p->PlayFiles({a});
    ASSERT_TRUE(p->IsPlaying());
    auto at = [](int x, int y) { return plat::makeLParam(x, y); };

    // The hot zone with the zoom panel open: the move reaches the panel, no progress bar.
    p->ShowZoomControls();
    ASSERT_TRUE(p->m_pZoomCtrl && p->m_pZoomCtrl->exists());
    std::vector<plat::LParam> panelMoves, panelDouble;
    p->m_pZoomCtrl->onMessage(plat::WM_MOUSEMOVE, [&](plat::WParam, plat::LParam l) {
        panelMoves.push_back(l);
        return plat::LResult(0);
    });
    p->m_pZoomCtrl->onMessage(plat::WM_LBUTTONDBLCLK, [&](plat::WParam, plat::LParam l) {
        panelDouble.push_back(l);
        return plat::LResult(0);
    });
    const plat::Rect zone = p->HotZone();
    p->m_ptLastPointer = {-1, -1};
    p->send(plat::WM_MOUSEMOVE, 0, at(zone.left + 5, zone.top + 5));
    p->send(plat::WM_MOUSEMOVE, 0, at(zone.left + 40, zone.top + 10));
    EXPECT_GE(panelMoves.size(), 1u) << "the hot zone's move goes to the open zoom panel";
    EXPECT_FALSE(p->m_ProgBar && p->m_ProgBar->exists());
    p->send(plat::WM_LBUTTONDBLCLK, 0, at(30, 30));
    EXPECT_TRUE(Until([&] { return !panelDouble.empty(); })) << "a double click goes to the panel";
    p->DeletePicturePanels();
    ASSERT_FALSE(p->m_pZoomCtrl && p->m_pZoomCtrl->exists());

    // A click with the shell's picture shown goes to the shell's information window.
    auto mgr = plat::makeObject<playertest::UIMgr>();
    plat::Window info;
    plat::CreateParams icp;
    icp.className = "NdxInfoWindow";
    icp.style = plat::WS_POPUP | plat::WS_VISIBLE;
    icp.rect = plat::Rect{200, 100, 400, 300};
    ASSERT_TRUE(info.create(icp));
    std::vector<plat::LParam> clicks;
    info.onMessage(plat::WM_LBUTTONDOWN, [&](plat::WParam, plat::LParam l) {
        clicks.push_back(l);
        return plat::LResult(0);
    });
    mgr->infoWindow = int32_t(info.handle());
    App().m_pUIMgr = mgr;
    p->m_rcInfo = plat::Rect{192, 180, 1728, 900};
    p->send(plat::WM_LBUTTONDOWN, 0, at(250, 150));
    ASSERT_EQ(clicks.size(), 1u);
    const plat::Point inInfo = info.screenToClient(p->clientToScreen({250, 150}));
    EXPECT_EQ(clicks[0], at(inInfo.x, inInfo.y));
    EXPECT_NE(plat::getCapture(), p->handle()) << "no drag starts under the picture";
    p->m_rcInfo = plat::Rect{};
    App().m_pUIMgr = nullptr;
    info.destroy();

    // In the shell's window: press, move by (30, 20), release: the shell's frame follows.
    ASSERT_FALSE(p->IsFullScreen());
    const plat::Rect before = p->windowRect();
    p->send(plat::WM_LBUTTONDOWN, 0, at(50, 50));
    EXPECT_EQ(plat::getCapture(), p->handle());
    p->send(plat::WM_MOUSEMOVE, plat::MK_LBUTTON, at(80, 70));
    EXPECT_TRUE(Until([&] { return shell.windowRect().left == before.left + 30; })) << shell.windowRect().left;
    EXPECT_EQ(shell.windowRect().top, before.top + 20);
    p->send(plat::WM_LBUTTONUP, 0, at(80, 70));
    EXPECT_NE(plat::getCapture(), p->handle());

    // Double clicks: in the shell's window to full screen; in full screen back (code 2 to
    // the shell); outside the shell's window mode the shell is asked (code 3).
    shell.received.clear();
    p->send(plat::WM_LBUTTONDBLCLK, 0, at(40, 40));
    EXPECT_TRUE(p->IsFullScreen());
    p->send(plat::WM_LBUTTONDBLCLK, 0, at(40, 40));
    EXPECT_TRUE(Until([&] { return Notices(2) >= 1; })) << "back from full screen";
    p->ToggleFullScreen(0);
    ASSERT_FALSE(p->IsFullScreen());
    App().m_bWindowMode = false;
    p->send(plat::WM_LBUTTONDBLCLK, 0, at(40, 40));
    EXPECT_TRUE(Until([&] { return Notices(3) >= 1; })) << "the shell is asked";
    EXPECT_FALSE(p->IsFullScreen());
    App().m_bWindowMode = true;
    p->RemoveFilters(false);
    w->destroy();
}

// The information text under the shell's title: a file's name; for a stream from the web
// and for a Flash movie the details' overview, cut at 128 characters with "...".
TEST_F(PlayTest, InformationTextOfFilesStreamsAndFlash) {
    CKetDVDPlayerApp& app = App();
    app.m_sTitle = "Evening Film";
    std::string overview;
    for (int i = 0; overview.size() < 200; ++i) overview += "word" + std::to_string(i) + " ";
    app.m_pDetails = plat::makeObject<plat::xml::DomDocumentServer>();
    ASSERT_TRUE(plat::xml::localDocument(app.m_pDetails.get())
                    ->loadXml("<details><Overview>" + overview + "</Overview></details>"));
    const std::string cut = "Evening Film\n" + overview.substr(0, 128) + "...";

    const std::string a = Clip("long-a.avi", {"-c:v", "mpeg4", "-c:a", "mp3"}, true, 2, "20");
    ndx::test::WebServer web;
    const std::string asf = Clip("a.asf", {"-c:v", "wmv2", "-c:a", "wmav2"});
    web.Set("/live.asf", {200, "Content-Type: video/x-ms-asf\r\n", plat::readFile(asf).value_or("")});
    RegisterLibrary(FLASH_MODULE);
    const std::string swf = Media() + "/movie.swf";
    ASSERT_TRUE(plat::writeFileAtomic(swf, std::string("FWS\x09", 4)));
    struct Case {
        const char* what;
        std::string name;
        std::string text;
    } const cases[] = {
        {"a file: its name", a, "Evening Film\nlong-a"},
        {"a stream from the web", web.Url("/live.asf"), cut},
        {"a Flash movie", swf, cut},
    };
    for (const Case& c : cases) {
        CFilePlayer* p = Open();
        UseKindFor(p, c.name == a ? "FAVI" : "FWMV", 0);
        p->PlayFiles({c.name});
        ASSERT_TRUE(p->IsPlaying()) << c.what;
        EXPECT_EQ(p->InfoText(), c.text) << c.what;
        // Shown in the title bar for 8 s (no description).
        p->ShowInfoText();
        EXPECT_EQ(p->m_nLastInfoMs, 8000) << c.what;
        p->RemoveFilters(false);
        w->destroy();
    }
    // Without the shell's title: the recording or film information alone.
    app.m_sTitle.clear();
    app.m_pDetails = nullptr;
}

