// The live graph's build, release and reset as the recording service and the shell call
// them (by dispatch id, the tuner calls from another program): the renderer set up on
// every card kind, the capture format and the recorder's mute at build, a recording
// finished when the control is released, the reset's defaults, the analogue tuner's
// function calls, and the digital calls on the virtual tuner.
#include <gtest/gtest.h>

#include <array>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TVCont.h"
#include "ndx_probe.h"
#include "ZTVCtrl.h"
#include "digital_fixture.h"
#include "plat/base.h"
#include "plat/base/process.h"
#include "plat/com/runtime.h"
#include "plat/media/analog.h"
#include "plat/media/devices.h"
#include "plat/media/encoders.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/media/propset.h"
#include "plat/media/renderers.h"
#include "plat/media/streamconfig.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom_dispatch.h"
#include "record_fixture.h"
#include "tvctrl_fixture.h"
#include "ndx_ui.h"

namespace {

using plat::Ref;
using Msgs = std::vector<std::pair<uint32_t, int64_t>>;
using tvtest::WaitFor;
constexpr uint32_t kHostMsg = 0x8170;
const std::string kCallsHost = std::string(NDX_TEST_BIN_DIR) + "/tvctrl_calls_host";

// A filter of another maker, stood in for by a built-in filter under the maker's name, in
// the device category its driver registers it in.
struct TestFilter {
    TestFilter(const char* name, const plat::Guid& madeAs, const char* clsid,
               const plat::Guid& category = plat::CLSID_LegacyAmFilterCategory) {
        reg.clsid = *plat::Guid::parse(clsid);
        reg.friendlyName = name;
        reg.category = category;
        reg.create = [madeAs] {
            Ref<plat::Filter> f;
            plat::createFilter(madeAs, &f);
            return f;
        };
        plat::FilterMapper::registerFilter(reg);
    }
    ~TestFilter() { plat::FilterMapper::unregisterFilter(reg.clsid); }
    plat::FilterRegistration reg;
};

void UseDevice(const char* name, const char* kind, bool preview = false) {
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::VideoCapture;
    d.friendlyName = name;
    d.virtualKind = kind;
    d.virtualOptions = {{"channels", "2,5,7"}};
    if (preview) d.virtualOptions.push_back({"preview", "1"});
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
}

class Control : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
        // The PVR family writes its stream with the stream writer.
        ASSERT_EQ(tvtest::CallExport(KETFILEWRITER_LIBRARY, "DllRegisterServer"), plat::S_OK);
    }
    static void TearDownTestSuite() { tvtest::CallExport(KETFILEWRITER_LIBRARY, "DllUnregisterServer"); }
    void TearDown() override {
        if (ctrl && Tv().m_pMediaControl) Tv().m_pMediaControl->stop();
    }
    // Init as the recording service calls it, with the settings of settingsXml.
    void Init(const std::string& settingsXml, bool trace = false) {
        ASSERT_TRUE(settings.loadXml(settingsXml));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
        if (trace) plat::call<&IZTVCtrl::EnableTrace>(ctrl, plat::VariantBool(true));
        ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, host.handle(), kHostMsg), plat::S_OK);
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), 0, dom.get()), plat::S_OK);
        host.waitFor(2);
        host.drain();
    }
    std::string LastError() {
        std::string e;
        plat::call<&IZTVCtrl::LastError>(ctrl, &e);
        return e;
    }
    bool Got(int64_t event) {
        for (auto& [m, w] : host.got)
            if (m == kHostMsg && w == event) return true;
        return false;
    }
    CTVCont& Tv() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }
    // Runs the other program against this control, registered as a running object; its
    // output lines by their first word.
    std::map<std::string, std::string> CallsFrom(const std::string& mode) {
        std::map<std::string, std::string> lines;
        const plat::Guid running = *plat::Guid::parse("{3D6E2A71-8B4C-4E59-9A13-5C7F0E2B6D84}");
        uint32_t cookie = 0;
        EXPECT_EQ(plat::registerActiveObject(ctrl.get(), running, &cookie), plat::S_OK);
        plat::Process peer;
        plat::ProcessOptions opt;
        opt.captureStdout = true;
        EXPECT_TRUE(peer.start(kCallsHost, {running.toString(), mode}, opt));
        WaitFor([&] { return peer.wait(0); }, 90000);
        const bool ended = peer.wait(0);
        if (!ended) peer.terminate();
        plat::revokeActiveObject(cookie);
        EXPECT_TRUE(ended);
        EXPECT_EQ(peer.exitCode(), 0);
        std::istringstream out(peer.readStdout(1000));
        for (std::string line; std::getline(out, line);) lines[line.substr(0, line.find(' '))] = line;
        return lines;
    }

    tvtest::Recorder host;
    plat::xml::Document settings;
    plat::DispatchRef dom;
    plat::DispatchRef ctrl;
};

// ---- the renderer of every card kind ----

TEST_F(Control, EveryCardKindSetsUpItsRenderer) {
    enum Kind { Plain, Mpeg2, Pvr, Dv, Client };
    struct Card {
        const char* what;
        Kind kind;
    };
    const Card cards[] = {{"plain", Plain}, {"MPEG-2 encoder", Mpeg2}, {"PVR", Pvr}, {"DV", Dv}, {"client", Client}};
    struct Mode {
        const char* what;
        const char* settings;
        bool presenter, windowless;
    };
    const Mode modes[] = {
        {"renderless", "<UseVMR>1</UseVMR><VMRRenderlessMode>1</VMRRenderlessMode>", true, false},
        {"windowless", "<UseVMR>1</UseVMR>", false, true},
        {"renderer 7", "<UseVMR>1</UseVMR><ForceVMR7>1</ForceVMR7>", false, true},
        {"no mixing renderer", "<UseVMR>0</UseVMR>", false, false},
    };
    // The filters the card families bring with their drivers.
    TestFilter dvMux("VBDVCRMUX", plat::CLSID_MPEG2Multiplexer, "{0B6B3A52-6C21-4F0E-9E55-0D7A1C2B3E41}");
    TestFilter netSource("Moonlight NetSource", plat::CLSID_InfTee, "{7C2D4E63-5A9B-4D7E-9F32-6C8A0B1E2D73}");
    TestFilter pvrBar("Hauppauge WinTV PVR PCI II Crossbar", plat::CLSID_InfTee, "{6E1B3C20-4A5F-4D8E-9B71-0C2D3E4F5A61}",
                      plat::AM_KSCATEGORY_CROSSBAR);
    TestFilter pvrTuner("Hauppauge WinTV PVR PCI II TvTuner", plat::CLSID_InfTee, "{6E1B3C21-4A5F-4D8E-9B71-0C2D3E4F5A62}",
                        plat::AM_KSCATEGORY_TVTUNER);
    TestFilter pvrAudio("Hauppauge WinTV PVR PCI II TvAudio", plat::CLSID_InfTee, "{6E1B3C22-4A5F-4D8E-9B71-0C2D3E4F5A63}",
                        plat::AM_KSCATEGORY_TVAUDIO);
    // Holds the demultiplexer's place when nothing decodes the PVR's stream in software.
    TestFilter aviDecompressor("AVI Decompressor", plat::CLSID_InfTee, "{6E1B3C23-4A5F-4D8E-9B71-0C2D3E4F5A64}");
    for (const Card& card : cards) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(card.what) + ", " + mode.what);
            std::string xml = std::string("<TV>") + mode.settings;
            switch (card.kind) {
            case Plain: ASSERT_NO_FATAL_FAILURE(UseDevice("Test Card", "analog")); break;
            case Mpeg2:
                ASSERT_NO_FATAL_FAILURE(UseDevice(plat::kVirtualEncoderCardName, "encoder"));
                xml += "<ForceMPEG2>1</ForceMPEG2>";
                break;
            case Pvr:
                ASSERT_NO_FATAL_FAILURE(UseDevice("Hauppauge WinTV PVR PCI II Capture", "encoder", true));
                xml += "<MPEG2VideoDecoder>Not Installed</MPEG2VideoDecoder>";
                break;
            case Dv: ASSERT_NO_FATAL_FAILURE(UseDevice("Test VBDVCR Card", "dv")); break;
            case Client:
                ASSERT_NO_FATAL_FAILURE(UseDevice("Test Card", "analog"));
                xml += "<StartInClientMode>1</StartInClientMode>";
                break;
            }
            host.got.clear();
            ASSERT_NO_FATAL_FAILURE(Init(xml + "</TV>"));
            ASSERT_TRUE(Tv().m_bInitialized) << LastError();
            if (card.kind == Mpeg2) {
                EXPECT_TRUE(Tv().m_bMPEG2Card);
            }
            EXPECT_EQ(bool(Tv().m_pAllocator), mode.presenter);
            EXPECT_EQ(bool(Tv().m_pWindowlessCtrl), mode.windowless);
            if (mode.presenter) {
                int32_t rendering = -1;
                auto* config = dynamic_cast<plat::VmrFilterConfig*>(Tv().m_pVideoFilter.get());
                ASSERT_TRUE(config);
                config->getRenderingMode(&rendering);
                EXPECT_EQ(rendering, plat::VMRMode_Renderless);
            }
            TearDown();
            ctrl = nullptr;
        }
    }
}

// The mixing renderers' preferences: the renderer 9 keeps what it had but the bit 2, the
// renderer 7 takes none; the renderer 7 mixes bilinear from its first filtering write.
TEST_F(Control, MixingRendererPreferences) {
    ASSERT_NO_FATAL_FAILURE(UseDevice("Test Card", "analog"));
    ASSERT_NO_FATAL_FAILURE(Init("<TV><UseVMR>1</UseVMR><ForceVMR7>1</ForceVMR7></TV>"));
    ASSERT_FALSE(Tv().m_bVMR9);
    uint32_t mixing = 0, rendering = 99;
    dynamic_cast<plat::VmrMixerControl*>(Tv().m_pVideoFilter.get())->getMixingPrefs(&mixing);
    dynamic_cast<plat::VmrFilterConfig*>(Tv().m_pVideoFilter.get())->getRenderingPrefs(&rendering);
    EXPECT_EQ(mixing, 0x11u);
    EXPECT_EQ(rendering, 0u);

    // The renderer 9 read again after its preferences were set from outside.
    CTVCont& tv = Tv();
    Ref<plat::Filter> nine;
    ASSERT_EQ(plat::createFilter(plat::CLSID_VideoMixingRenderer9, &nine), plat::S_OK);
    auto* config = dynamic_cast<plat::VmrFilterConfig*>(nine.get());
    config->setRenderingPrefs(0x7);
    tv.m_bVMR9 = true;
    tv.m_bVMRRenderlessMode = false;
    ASSERT_TRUE(tv.ConfigVMR(nine.get()));
    config->getRenderingPrefs(&rendering);
    EXPECT_EQ(rendering, 0x5u);
    dynamic_cast<plat::VmrMixerControl*>(nine.get())->getMixingPrefs(&mixing);
    EXPECT_EQ(mixing, 0xCu);  // no filtering at all
}

// The overlay mixer's input is set stretched and keyed on black; stretched is the only
// way this mixer places the picture.
TEST(OverlaySetUp, InputIsStretchedAndKeyedOnBlack) {
    Ref<plat::Filter> mixer;
    ASSERT_EQ(plat::createFilter(plat::CLSID_OverlayMixer, &mixer), plat::S_OK);
    auto* surface = dynamic_cast<plat::OverlaySurface*>(mixer.get());
    ASSERT_TRUE(surface);
    surface->setSourceColourKey(0x101010, 0x202020);
    CTVCont tv;
    tv.m_bVMRRenderlessMode = true;
    EXPECT_FALSE(tv.ConfigOverlay(nullptr));
    ASSERT_TRUE(tv.ConfigOverlay(mixer.get()));
    EXPECT_FALSE(tv.m_bVMRRenderlessMode);
    uint32_t low = 9, high = 9;
    surface->getSourceColourKey(&low, &high);
    EXPECT_EQ(low, 0u);
    EXPECT_EQ(high, 0u);
    Ref<plat::Pin> in;
    for (const Ref<plat::Pin>& p : mixer->pins())
        if (p->direction() == plat::PinDirection::Input) in = p;
    auto config = dynamic_cast<plat::MixerPinConfigPins*>(mixer.get())->mixerPinConfig(in.get());
    ASSERT_TRUE(config);
    int32_t mode = -1;
    config->getAspectRatioMode(&mode);
    EXPECT_EQ(mode, plat::kMixerPinStretched);
    EXPECT_EQ(config->setAspectRatioMode(1), plat::E_NOTIMPL);
}

// ---- capture format and the recorder's mute at build ----

TEST_F(Control, CaptureFormatIsSetOnTheCaptureFilterAtBuild) {
    struct Case {
        const char* settings;
        int32_t decoder, stored;
    };
    const Case cases[] = {
        {"<CaptureTVFormat>16</CaptureTVFormat><TunerVideoStandard>256</TunerVideoStandard>", 16, 16},
        // None chosen: the tuner's standard is taken and kept.
        {"<TunerVideoStandard>256</TunerVideoStandard>", 256, 256},
        {"", plat::AnalogVideo_NTSC_M, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_NO_FATAL_FAILURE(UseDevice("Test Card", "analog"));
        ASSERT_NO_FATAL_FAILURE(Init(std::string("<TV><UseVMR>0</UseVMR>") + c.settings + "</TV>"));
        ASSERT_TRUE(Tv().m_bInitialized);
        int32_t format = -1;
        auto* decoder = dynamic_cast<plat::AnalogVideoDecoder*>(Tv().m_pCaptureFilter.get());
        ASSERT_TRUE(decoder);
        decoder->getTVFormat(&format);
        EXPECT_EQ(format, c.decoder);
        EXPECT_EQ(Tv().m_nCaptureTVFormat, c.stored);
        TearDown();
        ctrl = nullptr;
    }
}

// The recording service's control is rebuilt after its video window went: the new graph
// is silent from the start.
TEST_F(Control, RecorderModeGraphIsBuiltMuted) {
    ASSERT_NO_FATAL_FAILURE(UseDevice("Test Card", "analog"));
    ASSERT_NO_FATAL_FAILURE(Init("<TV><UseVMR>0</UseVMR><UseHardwareMute>0</UseHardwareMute></TV>"));
    ASSERT_EQ(plat::call<&IZTVCtrl::InitStage2>(ctrl, plat::VariantBool(true), nullptr), plat::S_OK);
    ASSERT_TRUE(Tv().IsMute());
    plat::Window parent;
    ASSERT_TRUE(parent.create({}));
    plat::call<&IZTVCtrl::SetWindowParent>(ctrl, parent.handle());
    parent.destroy();
    plat::VariantBool legal(true);
    ASSERT_EQ(plat::call<&IZTVCtrl::CheckIfLegal>(ctrl, plat::VariantBool(true), &legal), plat::S_OK);
    EXPECT_FALSE(legal.value);
    ASSERT_FALSE(Tv().m_bInitialized);
    ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), 0, dom.get()), plat::S_OK);
    ASSERT_TRUE(Tv().m_bInitialized);
    EXPECT_TRUE(Tv().IsMute());
}

// ---- release during a recording ----

TEST_F(Control, ReleasedDuringARecordingFinishesTheFile) {
    ASSERT_NO_FATAL_FAILURE(UseDevice("Test Card", "analog"));
    ASSERT_NO_FATAL_FAILURE(Init(
        "<TV><UseVMR>0</UseVMR><AudioLineConnection>None</AudioLineConnection><RecordingType>0</RecordingType>"
        "<VideoCodec>Microsoft MPEG-2 Video Encoder</VideoCodec><AudioCodec>Microsoft MPEG-2 Audio Encoder</AudioCodec>"
        "</TV>"));
    ASSERT_TRUE(Tv().m_bInitialized) << LastError();
    ASSERT_GE(Tv().m_pMediaControl->run(), 0);
    const std::string file = rectest::TempDir() + "/released.avi";
    ASSERT_EQ(plat::call<&IZTVCtrl::RecordFile>(ctrl, file), plat::S_OK);
    ASSERT_TRUE(WaitFor([&] { return Got(7); }));
    // Once the encoders have written pictures, the service lets the control go.
    auto written = [&] {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        return !ec && size > 200000;
    };
    ASSERT_TRUE(WaitFor(written, 60000));
    ctrl = nullptr;
    EXPECT_TRUE(WaitFor([&] { return Got(10); })) << "the hosts were not told the recording ended";
    const ndx::test::MediaProbe probe(file, "-count_packets");
    const std::string streams = probe.streamTypes();
    EXPECT_NE(streams.find("video"), std::string::npos) << streams;
    const double duration = probe.duration();
    EXPECT_GT(duration, 0.5);
    const std::string frames = probe.stream("video", "nb_read_packets");
    EXPECT_GT(std::atoi(frames.c_str()), 0) << frames;
}

// ---- the tuner, TV audio and crossbar of a plain card ----

TEST(TunerNames, CandidatesDropTheLastWordsAndTheCommaPart) {
    struct Case {
        const char* device;
        std::array<std::string, 3> names;
    } cases[] = {
        {"  Tuner  ", {"Tuner", "Tuner", "Tuner"}},
        {"Test Card", {"Test", "Test", "Test"}},
        {"Maker 878, Rev B Video Capture", {"Maker 878, Rev B Video", "Maker 878, Rev B", "Maker 878"}},
        {"Maker TV, Capture", {"Maker TV,", "Maker", "Maker"}},
    };
    for (const Case& c : cases) EXPECT_EQ(CTVCont::TunerNameCandidates(c.device), c.names) << c.device;
}

// A driver that registers the card's tuner or crossbar as filters of their own: they are
// found by the card's name, else any of the category, and added to the live graph; what is
// not registered is the capture filter's own face.
TEST_F(Control, PlainCardTakesTheTunerAndCrossbarItsDriverRegisters) {
    TestFilter other("Another TvTuner", plat::CLSID_SmartTee, "{1A2B3C4D-0011-4E5F-8A9B-0C1D2E3F4A61}",
                     plat::AM_KSCATEGORY_TVTUNER);
    TestFilter tuner("Test TvTuner", plat::CLSID_InfTee, "{1A2B3C4D-0012-4E5F-8A9B-0C1D2E3F4A62}",
                     plat::AM_KSCATEGORY_TVTUNER);
    TestFilter bar("Maker Crossbar", plat::CLSID_InfTee, "{1A2B3C4D-0013-4E5F-8A9B-0C1D2E3F4A63}",
                   plat::AM_KSCATEGORY_CROSSBAR);
    ASSERT_NO_FATAL_FAILURE(UseDevice("Test Card", "analog"));
    const size_t logStart = plat::readFile(CTVCont().TraceLogPath()).value_or("").size();
    ASSERT_NO_FATAL_FAILURE(Init("<TV><UseVMR>0</UseVMR></TV>", true));
    CTVCont& tv = Tv();
    plat::FilterGraph* g = tv.m_pGraph.get();
    ASSERT_TRUE(g);
    Ref<plat::Filter> tunerIn = g->findFilterByName("TV Tuner");
    ASSERT_TRUE(tunerIn);
    EXPECT_EQ(tunerIn->classId(), plat::CLSID_InfTee) << "the one named like the card";
    Ref<plat::Filter> barIn = g->findFilterByName("Crossbar");
    ASSERT_TRUE(barIn) << "any of the category";
    EXPECT_EQ(barIn->classId(), plat::CLSID_InfTee);
    EXPECT_FALSE(g->findFilterByName("TV Audio")) << "the card's own TV audio is the capture filter";
    const std::string log = plat::readFile(tv.TraceLogPath()).value_or("").substr(logStart);
    for (const char* line : {"SearchTunerAndCrossbar : Looking for TV Tuner", "SearchTunerAndCrossbar : TV Audio Found",
                             "SearchTunerAndCrossbar : Crossbar Found"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(log.find("TV Tuner Not Found"), std::string::npos);
}

// ---- the DV and client filter sets ----

// The DV family's crossbar, tuner and TV audio come from their device categories, its sound
// from the first audio input; both sets look ffdshow up.
TEST_F(Control, DvAndClientSetsFindTheirFiltersWhereTheDriversRegisterThem) {
    TestFilter mux("VBDVCRMUX", plat::CLSID_MPEG2Multiplexer, "{0B6B3A52-6C21-4F0E-9E55-0D7A1C2B3E41}");
    TestFilter bar("VBDVCR Crossbar", plat::CLSID_InfTee, "{1A2B3C4D-0001-4E5F-8A9B-0C1D2E3F4A51}",
                   plat::AM_KSCATEGORY_CROSSBAR);
    TestFilter tuner("VBDVCR TvTuner", plat::CLSID_InfTee, "{1A2B3C4D-0002-4E5F-8A9B-0C1D2E3F4A52}",
                     plat::AM_KSCATEGORY_TVTUNER);
    TestFilter tvAudio("VBDVCR TvAudio", plat::CLSID_InfTee, "{1A2B3C4D-0003-4E5F-8A9B-0C1D2E3F4A53}",
                       plat::AM_KSCATEGORY_TVAUDIO);
    TestFilter lineIn("Test Line In", plat::CLSID_InfTee, "{1A2B3C4D-0004-4E5F-8A9B-0C1D2E3F4A54}",
                      plat::CLSID_AudioInputDeviceCategory);
    ASSERT_NO_FATAL_FAILURE(UseDevice("Test VBDVCR Card", "dv"));
    const size_t logStart = plat::readFile(CTVCont().TraceLogPath()).value_or("").size();
    ASSERT_NO_FATAL_FAILURE(Init("<TV><UseVMR>0</UseVMR></TV>", true));
    ASSERT_TRUE(Tv().m_bInitialized) << LastError();
    plat::FilterGraph* g = Tv().m_pGraph.get();
    for (const char* name : {"VBDVCR Crossbar", "Tv Tuner", "TvAudio", "Audio Capture"})
        EXPECT_TRUE(g->findFilterByName(name)) << name;
    EXPECT_TRUE(Tv().m_pCrossbarFilter && Tv().m_pTunerFilter && Tv().m_pTvAudioFilter && Tv().m_pAudioCaptureFilter);
    const std::string dvLog = plat::readFile(Tv().TraceLogPath()).value_or("").substr(logStart);
    EXPECT_NE(dvLog.find("LoadFFDShow : Checking ffdShow"), std::string::npos);
    TearDown();
    ctrl = nullptr;

    TestFilter netSource("Moonlight NetSource", plat::CLSID_InfTee, "{7C2D4E63-5A9B-4D7E-9F32-6C8A0B1E2D73}");
    ASSERT_NO_FATAL_FAILURE(UseDevice("Test Card", "analog"));
    const size_t clientStart = plat::readFile(CTVCont().TraceLogPath()).value_or("").size();
    ASSERT_NO_FATAL_FAILURE(Init("<TV><UseVMR>0</UseVMR><StartInClientMode>1</StartInClientMode></TV>", true));
    ASSERT_TRUE(Tv().m_bInitialized) << LastError();
    const std::string clientLog = plat::readFile(Tv().TraceLogPath()).value_or("").substr(clientStart);
    EXPECT_NE(clientLog.find("LoadFFDShow : Checking ffdShow"), std::string::npos);
}

// ---- screen capture ----

// With the own presenter the presenter's frame is written, once it shows one.
TEST_F(Control, ScreenCaptureThroughTheOwnPresenter) {
    ASSERT_NO_FATAL_FAILURE(UseDevice("Test Card", "analog"));
    ASSERT_NO_FATAL_FAILURE(Init("<TV><UseVMR>1</UseVMR><VMRRenderlessMode>1</VMRRenderlessMode></TV>"));
    ASSERT_TRUE(Tv().m_bInitialized);
    CAllocator* presenter = Tv().CurrentPresenter();
    ASSERT_TRUE(presenter);
    const std::string dir = rectest::TempDir();
    // Nothing shown yet: no file.
    ASSERT_EQ(plat::call<&IZTVCtrl::SaveScreenCap>(ctrl, dir + "/before.jpg"), plat::S_OK);
    EXPECT_FALSE(std::filesystem::exists(dir + "/before.bmp"));
    ASSERT_GE(Tv().m_pMediaControl->run(), 0);
    ASSERT_TRUE(WaitFor([&] { return !presenter->PresentedImage().isNull(); }, 20000));
    ASSERT_EQ(plat::call<&IZTVCtrl::SaveScreenCap>(ctrl, dir + "/shot.jpg"), plat::S_OK);
    const std::string bytes = plat::readFile(dir + "/shot.bmp").value_or("");
    ASSERT_GT(bytes.size(), 54u);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
}

// ---- saved capture formats ----

// The four video layouts keep their frame time, bit rate, size and subtype in the settings
// and get them back; an MPEG-1 block keeps its sequence header.
TEST(SavedFormat, EachVideoLayoutIsSavedAndLoaded) {
    plat::VideoInfo vi;
    vi.avgTimePerFrame = 400000;
    vi.bitRate = 1234;
    vi.bmi.width = 352;
    vi.bmi.height = 288;
    plat::VideoInfo2 vi2;
    vi2.avgTimePerFrame = 400000;
    vi2.bitRate = 1234;
    vi2.bmi.width = 352;
    vi2.bmi.height = 288;
    plat::Mpeg2VideoInfo m2;
    m2.hdr = vi2;
    m2.sequenceHeader = {0, 0, 1, 0xB3, 1, 2, 3, 4};
    std::vector<uint8_t> mpeg1 = plat::encodeVideoInfo(vi);
    const std::vector<uint8_t> tail = {0x11, 0x22, 0x33, 0x44, 8, 0, 0, 0, 0, 0, 1, 0xB3, 5, 6, 7, 8};
    mpeg1.insert(mpeg1.end(), tail.begin(), tail.end());
    struct Layout {
        const char* what;
        plat::Guid formatType;
        std::vector<uint8_t> block;
    };
    const Layout layouts[] = {
        {"VideoInfo", plat::FORMAT_VideoInfo, plat::encodeVideoInfo(vi)},
        {"VideoInfo2", plat::FORMAT_VideoInfo2, plat::encodeVideoInfo2(vi2)},
        {"MPEG-2", plat::FORMAT_MPEG2Video, plat::encodeMpeg2VideoInfo(m2)},
        {"MPEG-1", plat::FORMAT_MPEGVideo, mpeg1},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.what);
        CTVCont tv;
        plat::MediaType saved(plat::MEDIATYPE_Video, plat::MEDIASUBTYPE_RGB32);
        saved.formatType = l.formatType;
        saved.format = l.block;
        tv.SaveVideoMediaType("Capture", saved);
        EXPECT_EQ(tv.GetSettingString("TV", "CaptureTimePerFrame", ""), "400000");
        EXPECT_EQ(tv.GetSettingString("TV", "CaptureBitRate", ""), "1234");
        EXPECT_EQ(tv.GetSettingInt("TV", "CaptureWidth", 0), 352);
        EXPECT_EQ(tv.GetSettingInt("TV", "CaptureHeight", 0), 288);
        EXPECT_EQ(tv.GetSettingString("TV", "CaptureSubType", ""), plat::MEDIASUBTYPE_RGB32.toString());

        // Loaded into a format of the same layout that holds other values.
        tv.SetSettingInt("TV", "CaptureWidth", 640);
        tv.SetSettingInt("TV", "CaptureHeight", 480);
        plat::MediaType loaded(plat::MEDIATYPE_Video, plat::MEDIASUBTYPE_YUY2);
        loaded.formatType = l.formatType;
        loaded.format = l.block;
        ASSERT_TRUE(tv.LoadVideoMediaType("Capture", loaded));
        EXPECT_EQ(loaded.subType, plat::MEDIASUBTYPE_RGB32);
        EXPECT_EQ(loaded.width(), 640);
        EXPECT_EQ(loaded.height(), 480);
        EXPECT_EQ(loaded.format.size(), l.block.size());
        if (l.formatType == plat::FORMAT_MPEGVideo) {
            EXPECT_TRUE(std::equal(tail.begin(), tail.end(), loaded.format.end() - std::ptrdiff_t(tail.size())));
        }

        // Nothing saved: the format stays as it is.
        tv.SetSettingString("TV", "CaptureTimePerFrame", "");
        plat::MediaType untouched = saved;
        EXPECT_FALSE(tv.LoadVideoMediaType("Capture", untouched));
        EXPECT_EQ(untouched, saved);
    }
    // Another layout is neither saved nor loaded.
    CTVCont tv;
    plat::MediaType audio(plat::MEDIATYPE_Audio, plat::MEDIASUBTYPE_PCM);
    audio.formatType = plat::FORMAT_WaveFormatEx;
    audio.format = plat::encodeWaveFormat(plat::WaveFormat{});
    tv.SaveVideoMediaType("Capture", audio);
    EXPECT_EQ(tv.GetSettingString("TV", "CaptureTimePerFrame", "none"), "none");
    EXPECT_FALSE(tv.LoadVideoMediaType("Capture", audio));
}

// The capture pin of the card gets the saved format back, or YUY2 when forced.
TEST_F(Control, SavedCaptureFormatIsAppliedToThePin) {
    ASSERT_NO_FATAL_FAILURE(UseDevice("Test Card", "analog"));
    ASSERT_NO_FATAL_FAILURE(Init("<TV><UseVMR>0</UseVMR><CaptureWidth>240</CaptureWidth><CaptureHeight>176</CaptureHeight>"
                                 "<CaptureSubType>" + plat::MEDIASUBTYPE_RGB32.toString() +
                                 "</CaptureSubType><CaptureTimePerFrame>400000</CaptureTimePerFrame></TV>"));
    ASSERT_TRUE(Tv().m_bInitialized);
    CTVCont& tv = Tv();
    tv.m_pMediaControl->stop();
    Ref<plat::Pin> pin = tv.FindPinByName(tv.m_pCaptureFilter.get(), "Capture", nullptr);
    ASSERT_TRUE(pin);
    Ref<plat::StreamConfig> config = plat::queryStreamConfig(pin.get());
    ASSERT_TRUE(config);
    // As the switch back from digital finds it: the capture pin off its chain.
    if (Ref<plat::Pin> peer = pin->connectedTo()) {
        tv.m_pGraph->disconnect(peer.get());
        tv.m_pGraph->disconnect(pin.get());
    }
    tv.ApplySavedFormat(pin.get(), "Capture", false);
    plat::MediaType now;
    ASSERT_EQ(config->getFormat(&now), plat::S_OK);
    EXPECT_EQ(now.width(), 240);
    EXPECT_EQ(now.height(), 176);
    EXPECT_EQ(now.subType, plat::MEDIASUBTYPE_RGB32);
    tv.ApplySavedFormat(pin.get(), "Capture", true);
    ASSERT_EQ(config->getFormat(&now), plat::S_OK);
    EXPECT_EQ(now.subType, plat::MEDIASUBTYPE_YUY2);
    EXPECT_EQ(now.width(), 240);
}

// ---- reset ----

TEST_F(Control, ResetAfterTheHostWindowWentRestoresEveryDefault) {
    ASSERT_NO_FATAL_FAILURE(UseDevice("Test Card", "analog"));
    ASSERT_NO_FATAL_FAILURE(Init(
        "<TV><UseVMR>0</UseVMR><ForceVMR7>1</ForceVMR7><RecordingType>2</RecordingType><WMDeinterlace>3</WMDeinterlace>"
        "<UseSmartTee>1</UseSmartTee><TunerVideoPin>4</TunerVideoPin><SuperAudioPin>6</SuperAudioPin></TV>"));
    ASSERT_TRUE(Tv().m_bInitialized);
    plat::call<&IZTVCtrl::SetAspectRatio>(ctrl, 0);
    plat::call<&IZTVCtrl::SetZoom>(ctrl, 10, 20, 3, 4);
    plat::call<&IZTVCtrl::SetCrop>(ctrl, 1, 2, 3, 4);
    plat::Window parent;
    ASSERT_TRUE(parent.create({}));
    plat::call<&IZTVCtrl::SetWindowParent>(ctrl, parent.handle());
    parent.destroy();
    plat::VariantBool legal(true);
    ASSERT_EQ(plat::call<&IZTVCtrl::CheckIfLegal>(ctrl, plat::VariantBool(true), &legal), plat::S_OK);
    ASSERT_FALSE(legal.value);

    int32_t aspect = -9, z[4] = {-9, -9, -9, -9}, c[4] = {-9, -9, -9, -9};
    plat::call<&IZTVCtrl::AspectRatio>(ctrl, &aspect);
    plat::call<&IZTVCtrl::GetZoom>(ctrl, &z[0], &z[1], &z[2], &z[3]);
    plat::call<&IZTVCtrl::GetCrop>(ctrl, &c[0], &c[1], &c[2], &c[3]);
    EXPECT_EQ(aspect, 1);  // aspect mode 0: stretched
    EXPECT_EQ(std::vector<int32_t>(z, z + 4), std::vector<int32_t>(4, 0));
    EXPECT_EQ(std::vector<int32_t>(c, c + 4), std::vector<int32_t>(4, 0));

    CTVCont& tv = Tv();
    struct Default {
        const char* name;
        int64_t value, expected;
    };
    const Default table[] = {
        {"VideoCaptureIndex", tv.m_nCaptureIndex, -1},
        {"TunerVideoStandard", tv.m_nTunerVideoStandard, 0},
        {"TunerCountryCode", tv.m_nTunerCountryCode, 1},
        {"lowest channel", tv.m_nMinChannel, 1},
        {"highest channel", tv.m_nMaxChannel, 125},
        {"DefaultPin", tv.m_nDefaultPin, 0},
        {"crossbar audio input", tv.m_nCurAudioInput, 8},
        {"TunerVideoPin", tv.m_nTunerVideoPin, 0},
        {"CompositeVideoPin", tv.m_nCompositeVideoPin, 1},
        {"SuperVideoPin", tv.m_nSuperVideoPin, 2},
        {"TunerAudioPin", tv.m_nTunerAudioPin, 8},
        {"CompositeAudioPin", tv.m_nCompositeAudioPin, 3},
        {"SuperAudioPin", tv.m_nSuperAudioPin, 3},
        {"RecordingType", tv.m_nRecordingType, 0},
        {"WMDeinterlace", tv.m_nWMDeinterlace, 0},
        {"WMInverseTelecine", tv.m_nWMInverseTelecine, 0},
        {"ForceCapturePin", tv.m_bForceCapturePin, 0},
        {"UseSmartTee", tv.m_bUseSmartTee, 0},
        {"UseTVOut", tv.m_bUseTVOut, 0},
        {"UseVMR", tv.m_bUseVMR, 1},
        {"ForceVMR7", tv.m_bForceVMR7, 0},
        {"UseEVP", tv.m_bUseEVP, 0},
        {"sample rate", tv.m_nSampleRate, 48000},
        {"saved line mute", tv.m_nSavedMute, -1},
        {"host window", tv.m_hHostWnd, plat::kNoWindow},
        {"picture right", tv.m_rcPicture[2], 100},
        {"picture bottom", tv.m_rcPicture[3], 100},
        {"source right", tv.m_rcSource[2], 0},
    };
    for (const Default& d : table) EXPECT_EQ(d.value, d.expected) << d.name;
    EXPECT_TRUE(tv.m_sRecordedPath.empty());
    EXPECT_TRUE(tv.m_sDataFolder.empty());
}

// ---- the analogue tuner's function calls from another program ----

TEST_F(Control, TunerFunctionsAnswerOnlyForTheGets) {
    plat::setInstallFolder(NDX_RESOURCES_DIR);  // the channel tables
    ASSERT_NO_FATAL_FAILURE(UseDevice("Test Card", "analog"));
    ASSERT_NO_FATAL_FAILURE(Init("<TV><UseVMR>0</UseVMR></TV>"));
    ASSERT_TRUE(Tv().m_bInitialized);
    ASSERT_TRUE(Tv().m_pTvTunerControl);
    std::map<std::string, std::string> got = CallsFrom("tuner");
    // Functions 0 and 17 and every put leave the outputs as they were (-7).
    const std::map<std::string, std::string> expected = {
        {"NONE0", "NONE0 0 -7 -7 -7"},
        {"CONS", "CONS 0 1 -7 -7"},    // one tuner input on the crossbar
        {"CONIN", "CONIN 0 0 -7 -7"},  // the tuner's input is the one routed
        {"PUTCON", "PUTCON 0 -7 -7 -7"},
        {"PUTTYPE", "PUTTYPE 0 -7 -7 -7"},
        {"TYPE", "TYPE 0 1 -7 -7"},  // antenna
        {"PUTCHAN", "PUTCHAN 0 -7 -7 -7"},
        {"CHAN", "CHAN 0 5 -1 -1"},
        {"SIGNAL", "SIGNAL 0 1 -7 -7"},
        {"PUTMODE", "PUTMODE 0 -7 -7 -7"},
        {"MODE", "MODE 0 1 -7 -7"},
        {"PUTCOUNTRY", "PUTCOUNTRY 0 -7 -7 -7"},
        {"PUTSPACE", "PUTSPACE 0 -7 -7 -7"},
        {"STORE", "STORE 0 -7 -7 -7"},
        {"NONE17", "NONE17 0 -7 -7 -7"},
    };
    for (const auto& [tag, line] : expected) EXPECT_EQ(got[tag], line);
    // The range is the tuner's, for both outputs.
    int32_t lo = 0, hi = 0;
    Tv().m_pTvTunerControl->channelMinMax(&lo, &hi);
    EXPECT_EQ(got["RANGE"], "RANGE 0 " + std::to_string(lo) + " " + std::to_string(hi) + " -7");

    // Without a tuner: E_FAIL and nothing written.
    Tv().m_pTvTunerControl = nullptr;
    int32_t v = -7;
    EXPECT_EQ(plat::call<&IZTVCtrl::CallTunerFunc>(ctrl, 9, 0, 0, 0, &v, &v, &v), plat::E_FAIL);
    EXPECT_EQ(v, -7);
}

// ---- the digital calls on the virtual ATSC tuner, from another program ----

TEST_F(Control, DigitalCallsFromAnotherProgram) {
    ASSERT_NO_FATAL_FAILURE(
        tvtest::PrepareDigitalControl(ctrl, std::string(NDX_TEST_DATA) + "/atsc-virtual.conf", "ATSC", "Test ATSC"));
    CTVCont& tv = Tv();
    tv.m_BDAGraph.BuildGraph(&tv, false);
    ASSERT_TRUE(tv.m_BDAGraph.m_bGraphBuilt);
    ASSERT_GE(tv.m_pGraph->run(), 0);
    tv.m_BDAGraph.Tune(14, -1, -1);
    plat::FilterState st = plat::FilterState::Stopped;
    ASSERT_EQ(tv.m_pGraph->getState(10000, &st), plat::S_OK);
    // The scan's tables: the second programme's audio is the one listed first here.
    int32_t s = 0, type = 0, sub = 0;
    std::string net;
    ASSERT_EQ(static_cast<CZTVCtrl*>(ctrl.get())->TuneDigitalATSC(14, &s, &type, &sub, &net), plat::S_OK);
    ASSERT_EQ(s, 1);

    std::map<std::string, std::string> got = CallsFrom("digital");
    // What the tuner says here, for the other program's answers.
    plat::TuneRequest r;
    ASSERT_TRUE(tv.m_BDAGraph.CurrentRequest(&r));
    const int32_t strength = tv.m_BDAGraph.SignalStrength();
    tv.m_pGraph->stop();
    tv.m_BDAGraph.Reset(tv.m_pGraph.get());

    // The signal is the tuner's strength; the multiplex carries two programmes.
    EXPECT_GT(strength, 0);
    EXPECT_EQ(got["TUNE"], "TUNE 0 " + std::to_string(strength) + " 473 2");
    EXPECT_EQ(got["EMPTY"], "EMPTY 0 -1 0");
    // The tune request reaches the other program as an object of its own.
    EXPECT_EQ(r.majorChannel, 473);
    EXPECT_EQ(got["REQUEST"], "REQUEST 0 1 " + std::to_string(plat::kNetworkCodeAtscAntenna) + " 473 " +
                                  std::to_string(r.minorChannel) + " 14");
    // An ATSC request names no carrier frequency of its own: the sub-channel check is true.
    EXPECT_EQ(got["CHANNEL"], "CHANNEL 473 " + std::to_string(r.minorChannel) + " -1 " + std::to_string(strength));
    // The section reader: the interface is not handed out; the first programme association
    // section arrives as a byte array; a PID that carries nothing leaves the outputs alone.
    std::istringstream sections(got["SECTIONS"]);
    std::string tag, type1, type2;
    int face = -9, none = -9, read = -9, size = -9, first = -9, missed = -9, nothing = -9;
    size_t bytes = 0;
    sections >> tag >> face >> none >> read >> size >> bytes >> first >> type1 >> missed >> nothing >> type2;
    EXPECT_EQ(face, 0);
    EXPECT_EQ(none, 0);
    EXPECT_EQ(read, 1);  // S_FALSE in every case
    EXPECT_GT(size, 8);
    EXPECT_EQ(bytes, size_t(size));
    EXPECT_EQ(first, 0);  // table id of the programme association
    EXPECT_EQ(type1, "VT_ARRAY|VT_I1");
    EXPECT_EQ(missed, 1);
    EXPECT_EQ(nothing, -7);
    EXPECT_EQ(type2, "VT_EMPTY");
    std::istringstream audio(got["AUDIO"]);
    int count = -9, pid = -9, beyond = -9;
    std::string name, beyondName;
    audio >> tag >> count >> pid >> name >> beyond >> beyondName;
    EXPECT_GE(count, 1);
    EXPECT_TRUE(pid == 0x104 || pid == 0x114) << pid;
    EXPECT_EQ(beyond, 0);
    EXPECT_EQ(beyondName, "[untouched]");
    EXPECT_EQ(got["PIDS"], "PIDS 273 276");
}

} // namespace
