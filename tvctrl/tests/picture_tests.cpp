// Picture, sound, captions, devices and property pages of the TV control on the virtual
// analogue card and the virtual sound card: the calls across processes, proc-amp and
// captions seen in the rendered picture, the balance of the volume, the deinterlace-mode
// block, and a change applied through a filter's property frame reaching the running graph.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "PlaybackGraph.h"
#include "TVCont.h"
#include "TVContMixer.h"
#include "ZTVCtrl.h"
#include "plat/com/runtime.h"
#include "plat/dialog/common.h"
#include "plat/dialog/control.h"
#include "plat/dialog/dialog.h"
#include "plat/media/deinterlace.h"
#include "plat/media/proppage.h"
#include "plat/media/renderers.h"
#include "plat/xml/dom_dispatch.h"
#include "tvctrl_fixture.h"
#include "live_picture.h"
#include "ndx_ui.h"

namespace {

using plat::VariantBool;
using tvtest::SetSpeakerVolume;
using tvtest::SpeakerVolume;
using tvtest::WaitFor;
using tvtest::WhenShown;

const std::string kHost = std::string(NDX_TEST_BIN_DIR) + "/tvctrl_picture_host";

// The card of the fixture and a sound card whose speaker volume has two channels.
void UseCardAndMixer(const std::string& lines = "Master,Line") {
    tvtest::UseVirtualCard();
    std::string xml = plat::readFile(plat::deviceListPath()).value_or("");
    const size_t end = xml.rfind("</Devices>");
    ASSERT_NE(end, std::string::npos);
    xml.insert(end, "<Device category=\"mixer\" name=\"Test Mixer\" virtual=\"1\" lines=\"" + lines + "\"/>\n");
    ASSERT_TRUE(plat::writeFileAtomic(plat::deviceListPath(), xml));
}

class Picture : public ::testing::Test {
protected:
    // The renderer and the caption decoder draw with the user interface.
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
    }
    void Build(const char* settingsXml) {
        UseCardAndMixer();
        plat::setInstallFolder(NDX_RESOURCES_DIR);  // the caption decoder's fonts
        ASSERT_TRUE(settings.loadXml(settingsXml));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
        ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, host.handle(), 0x8150), plat::S_OK);
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, VariantBool(false), 0, dom.get()), plat::S_OK);
        ASSERT_TRUE(host.waitFor(2));
        ASSERT_TRUE(Tv().m_bInitialized);
        ASSERT_GE(Tv().m_pMediaControl->run(), 0);
        ASSERT_FALSE(Settled().empty());
    }
    void TearDown() override {
        if (ctrl && Tv().m_pMediaControl) Tv().m_pMediaControl->stop();
    }
    CZTVCtrl& Ctl() { return *static_cast<CZTVCtrl*>(ctrl.get()); }
    CTVCont& Tv() { return *Ctl().Controller(); }
    std::vector<uint8_t> Shown() { return tvtest::ShownPicture(Tv()); }
    // The picture once two frames in a row agree.
    std::vector<uint8_t> Settled() {
        return tvtest::SettledPicture(Tv(), [](const auto& done) { return WaitFor(done); });
    }
    static uint64_t Sum(const std::vector<uint8_t>& px) { return tvtest::PictureSum(px); }

    tvtest::Recorder host;
    plat::xml::Document settings;
    plat::DispatchRef dom;
    plat::DispatchRef ctrl;
};

// Another program asks for the devices, decoders, picture, captions, deinterlace modes
// and sound of the running control through its marshalled interface.
TEST_F(Picture, AnotherProgramCallsThePictureSoundAndDeviceMethods) {
    // Muting goes to the sound card's line.
    Build("<TV><UseVMR>1</UseVMR><EnableCC>1</EnableCC><UseHardwareMute>1</UseHardwareMute>"
          "<AudioLineConnection>Line</AudioLineConnection></TV>");
    const plat::Guid running = *plat::Guid::parse("{5C1F9D2B-3E8A-4F74-8B26-8D4E3C9F7A52}");
    uint32_t cookie = 0;
    ASSERT_EQ(plat::registerActiveObject(ctrl.get(), running, &cookie), plat::S_OK);
    plat::Process peer;
    plat::ProcessOptions opt;
    opt.captureStdout = true;
    ASSERT_TRUE(peer.start(kHost, {running.toString(), "calls"}, opt));
    WaitFor([&] { return peer.wait(0); }, 60000);
    const bool ended = peer.wait(0);
    if (!ended) peer.terminate();
    plat::revokeActiveObject(cookie);
    ASSERT_TRUE(ended);
    EXPECT_EQ(peer.exitCode(), 0);
    std::map<std::string, std::string> lines;
    std::istringstream out(peer.readStdout(1000));
    for (std::string line; std::getline(out, line);) lines[line.substr(0, line.find(' '))] = line;

    EXPECT_EQ(lines["CAPS"], "CAPS 1 0 [Test Card] [" + Tv().m_aCaptureDevices.GetAt(0)->m_sDeviceName + "] [untouched]");
    EXPECT_EQ(lines["DECODERS"],
              "DECODERS 16 15 [Microsoft MPEG-2 Video Decoder] [Microsoft MPEG-1/DD Audio Decoder] 0");
    // Brightness of the capture filter: -100 to 100 around 0.
    EXPECT_EQ(lines["PROCAMP"], "PROCAMP 0 0 -100 100 1 0 40");
    // From the original mode the first toggle gives stretch; after automatic comes stretch.
    EXPECT_EQ(lines["ASPECT"], "ASPECT 0 1 2 3 4");
    EXPECT_EQ(lines["ZOOM"], "ZOOM 15 15 4 3 CROP 1 2 3 4");
    EXPECT_EQ(lines["CC"], "CC -1 0 -1");
    std::istringstream modes(lines["MODES"]);
    std::string tag, type;
    size_t size = 0;
    int32_t index = -1, count = -1;
    modes >> tag >> size >> index >> count >> type;
    EXPECT_EQ(size, 8 + 260 * size_t(count));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(type, "VT_ARRAY|VT_I1");
    EXPECT_EQ(lines["SOUND"], "SOUND 0 65535 30000 0 -1");
    EXPECT_EQ(lines["PAGES"], "PAGES -1 0 -1 -1") << "the encoder kind answers, pin kind 3 writes nothing";
    // What the other program set stays with the control.
    EXPECT_EQ(Tv().m_live.nAspectMode, 0);
    EXPECT_TRUE(Tv().m_bCaptionsOn);
}

// Brightness raised on the capture filter, or with UseVideoProcAmp on the renderer, makes
// the rendered picture brighter; the range is the one of the side that answers.
TEST_F(Picture, ProcAmpOnTheCaptureFilterAndOnTheRendererBrightensThePicture) {
    struct Case {
        const char* settings;
        int32_t value;
        bool onRenderer;
    };
    const Case cases[] = {
        {"<TV><UseVMR>1</UseVMR></TV>", 60, false},
        // The renderer's brightness in hundredths.
        {"<TV><UseVMR>1</UseVMR><UseVideoProcAmp>1</UseVideoProcAmp></TV>", 6000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Build(c.settings);
        int32_t mn = 0, mx = 0, st = 0, df = 0, before = 0, after = 0;
        ASSERT_EQ(Ctl().GetProcAmp(0, &mn, &mx, &st, &df, &before), plat::S_OK);
        const std::vector<uint8_t> plain = Settled();
        ASSERT_EQ(Ctl().SetProcAmp(0, c.value), plat::S_OK);
        ASSERT_EQ(Ctl().GetProcAmp(0, &mn, &mx, &st, &df, &after), plat::S_OK);
        EXPECT_EQ(after, c.value);
        EXPECT_TRUE(WaitFor([&] { return Sum(Shown()) > Sum(plain) + plain.size() / 20; })) << "no brighter picture";
        int32_t cardValue = 0;
        dynamic_cast<plat::VideoProcAmp*>(Tv().m_pCaptureFilter.get())->get(plat::ProcAmpProperty::Brightness, &cardValue);
        EXPECT_EQ(cardValue, c.onRenderer ? 0 : c.value) << "only the side asked changes";
        TearDown();
        ctrl = nullptr;
        host.got.clear();
    }
}

// Captions: available only with EnableCC; switched on, their pixels show over the picture.
TEST_F(Picture, CaptionsSwitchedThroughTheSurfaceShowOverThePicture) {
    Build("<TV><UseVMR>1</UseVMR><EnableCC>1</EnableCC></TV>");
    VariantBool can(false), on(true);
    Ctl().CanCC(&can);
    Ctl().IsCCOn(&on);
    EXPECT_EQ(can.value, -1);
    EXPECT_EQ(on.value, 0);
    const std::vector<uint8_t> plain = Settled();
    ASSERT_EQ(Ctl().SetCC(VariantBool(true)), plat::S_OK);
    Ctl().IsCCOn(&on);
    EXPECT_EQ(on.value, -1);
    EXPECT_TRUE(WaitFor([&] { return Shown() != plain; })) << "no caption pixels";
    ASSERT_EQ(Ctl().SetCC(VariantBool(false)), plat::S_OK);
    EXPECT_TRUE(WaitFor([&] { return Shown() == plain; })) << "captions stayed";

    // Without EnableCC: E_FAIL, and captions count as off even when switched on before.
    ASSERT_EQ(Ctl().SetCC(VariantBool(true)), plat::S_OK);
    Tv().m_bEnableCC = false;
    EXPECT_EQ(Ctl().SetCC(VariantBool(false)), plat::E_FAIL);
    Ctl().CanCC(&can);
    Ctl().IsCCOn(&on);
    EXPECT_EQ(can.value, 0);
    EXPECT_EQ(on.value, 0);
}

// The block lists the renderer's modes of the seven techniques, the current one's index
// first; a current mode outside the list gives index 0.
TEST_F(Picture, DeinterlaceModesBlockHoldsTheListedTechniques) {
    Build("<TV><UseVMR>1</UseVMR></TV>");
    auto block = [&] {
        plat::Variant v;
        EXPECT_EQ(Ctl().GetDeinterlaceModes(&v), plat::S_OK);
        return v.rawBytes();
    };
    auto int32At = [](const std::vector<uint8_t>& b, size_t at) {
        int32_t v = 0;
        std::memcpy(&v, &b[at], 4);
        return v;
    };
    const std::vector<uint8_t> b = block();
    ASSERT_GE(b.size(), 8u);
    const int32_t n = int32At(b, 4);
    ASSERT_EQ(b.size(), 8 + 260 * size_t(n));
    ASSERT_GT(n, 2) << "the deinterlacer offers its methods";
    EXPECT_EQ(int32At(b, 0), 0);
    const uint32_t listed = 0x1 | 0x2 | 0x4 | 0x10 | 0x20 | 0x40 | 0x80;
    std::vector<std::string> ids;
    for (int32_t i = 0; i < n; ++i) {
        const size_t at = 8 + 260 * size_t(i);
        const std::string id(reinterpret_cast<const char*>(&b[at]));
        ASSERT_LT(id.size(), 256u);
        EXPECT_EQ(id.front(), '{');
        EXPECT_EQ(id.back(), '}');
        const uint32_t technique = uint32_t(int32At(b, at + 256));
        EXPECT_TRUE((technique & listed) == technique && technique != 0) << id;
        ids.push_back(id);
    }
    for (const plat::DeinterlaceModeInfo& m : plat::deinterlaceModeTable()) {
        if ((m.technique & listed) == 0) {
            EXPECT_EQ(std::find(ids.begin(), ids.end(), m.id.toString()), ids.end()) << m.method << " is not listed";
        }
    }

    auto* control = dynamic_cast<plat::VmrDeinterlaceControl*>(Tv().m_pVideoFilter.get());
    ASSERT_TRUE(control);
    control->setDeinterlaceMode(0, *plat::Guid::parse(ids[2]));
    EXPECT_EQ(int32At(block(), 0), 2);

    // Without the mixing renderer a renderer made only for the question answers.
    Tv().m_bUseVMR = false;
    const std::vector<uint8_t> asked = block();
    EXPECT_EQ(int32At(asked, 4), n);
    EXPECT_EQ(int32At(asked, 0), 0);
}

// The capture filter's pages in the property frame, called from another program: the
// tuner's channel and the crossbar's routing applied there change the running picture,
// and the video standard is stored afterwards.
TEST_F(Picture, ChangesAppliedInTheFilterPropertyFrameReachTheRunningGraph) {
    Build("<TV><UseVMR>1</UseVMR></TV>");
    CTVCont& tv = Tv();
    // The frame's controls follow the pages' fields in order.
    std::vector<std::string> fields;
    for (const auto& page : plat::devicePropertyPages(tv.m_pCaptureFilter)) {
        page->setObjects({tv.m_pCaptureFilter});
        for (const plat::PropertyInfo& i : page->fields()) fields.push_back(i.name);
        page->setObjects({});
    }
    auto idOf = [&](const std::string& name) {
        auto it = std::find(fields.begin(), fields.end(), name);
        EXPECT_NE(it, fields.end()) << name;
        return 1000 + int(it - fields.begin());
    };
    const int channel = idOf("Channel"), route = idOf("Video Decoder Out 0");
    const std::vector<uint8_t> before = Settled();
    const size_t writesBefore = host.got.size();

    bool driven = false;
    WhenShown(tv.m_pCaptureFilter->friendlyName(), [&](plat::Dialog& f) {
        f.setDlgItemText(channel, "5");
        auto* combo = f.controlAs<plat::ComboBox>(route);
        ASSERT_TRUE(combo);
        const int composite = combo->findStringExact(-1, "1: Video Composite");
        ASSERT_GE(composite, 0);
        combo->setCurSel(composite);
        f.controlAs<plat::Button>(plat::IDOK)->click();
        driven = true;
    });
    const plat::Guid running = *plat::Guid::parse("{6D2A0E3C-4F9B-4A85-9C37-9E5F4DA08B63}");
    uint32_t cookie = 0;
    ASSERT_EQ(plat::registerActiveObject(ctrl.get(), running, &cookie), plat::S_OK);
    plat::Process peer;
    plat::ProcessOptions opt;
    opt.captureStdout = true;
    ASSERT_TRUE(peer.start(kHost, {running.toString(), "sheet", std::to_string(cftVideoCapture)}, opt));
    WaitFor([&] { return peer.wait(0); }, 60000);
    const bool ended = peer.wait(0);
    if (!ended) peer.terminate();
    plat::revokeActiveObject(cookie);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(driven);
    EXPECT_EQ(peer.readStdout(1000), "SHOWN 0\n");

    auto* tuner = dynamic_cast<plat::AnalogTvTuner*>(tv.m_pCaptureFilter.get());
    ASSERT_TRUE(tuner);
    int32_t now = 0, routed = -1;
    tuner->getChannel(&now);
    EXPECT_EQ(now, 5);
    tv.m_pCrossbarControl->isRoutedTo(0, &routed);
    EXPECT_EQ(routed, 1);
    EXPECT_TRUE(WaitFor([&] { return Shown() != before; })) << "the running picture did not change";
    plat::FilterState state = plat::FilterState::Stopped;
    tv.m_pMediaControl->getState(0, &state);
    EXPECT_EQ(state, plat::FilterState::Running);
    // The video standard read back into the settings (one write, one notification).
    int32_t format = 0;
    tuner->getTvFormat(&format);
    EXPECT_EQ(tv.GetSettingInt("TV", "CaptureTVFormat", -1), format);
    host.drain();
    EXPECT_EQ(std::count(host.got.begin() + long(writesBefore), host.got.end(), std::make_pair(0x8150u, int64_t(15))), 1);

    // Kinds without a filter show nothing and return at once.
    EXPECT_EQ(Ctl().ShowFilterPropertySheet(0, cftVideoEncoder), plat::S_OK);
    EXPECT_EQ(Ctl().ShowFilterPropertySheet(0, 99), plat::S_OK);
}

// Another program has the Windows Media writer configured: the writer joins the graph for
// its pages, and what the pages leave comes back.
TEST_F(Picture, TheWindowsMediaWriterIsConfiguredOnItsPagesForAnotherProgram) {
    Build("<TV><UseVMR>1</UseVMR></TV>");
    CTVCont& tv = Tv();
    ASSERT_TRUE(tv.m_pAsfWriterFilter);
    ASSERT_FALSE(tv.m_pAsfWriterFilter->graph());
    std::vector<std::string> fields;
    auto* pages = dynamic_cast<plat::SpecifyPropertyPages*>(tv.m_pAsfWriterFilter.get());
    ASSERT_TRUE(pages);
    for (const auto& page : pages->propertyPages()) {
        page->setObjects({tv.m_pAsfWriterFilter});
        for (const plat::PropertyInfo& i : page->fields()) fields.push_back(i.name);
        page->setObjects({});
    }
    const auto at = std::find(fields.begin(), fields.end(), "Index");
    ASSERT_NE(at, fields.end());
    const int indexField = 1000 + int(at - fields.begin());
    bool inGraph = false, driven = false;
    WhenShown(tv.m_pAsfWriterFilter->friendlyName(), [&](plat::Dialog& f) {
        inGraph = tv.m_pAsfWriterFilter->graph() == tv.m_pGraph.get();
        auto* combo = f.controlAs<plat::ComboBox>(indexField);
        ASSERT_TRUE(combo);
        combo->setCurSel(combo->findStringExact(-1, "Yes"));
        f.controlAs<plat::Button>(plat::IDOK)->click();
        driven = true;
    });
    const plat::Guid running = *plat::Guid::parse("{7E3B1F4D-5A0C-4B96-8D48-AF6E5EB19C74}");
    uint32_t cookie = 0;
    ASSERT_EQ(plat::registerActiveObject(ctrl.get(), running, &cookie), plat::S_OK);
    plat::Process peer;
    plat::ProcessOptions opt;
    opt.captureStdout = true;
    ASSERT_TRUE(peer.start(kHost, {running.toString(), "wmconfig"}, opt));
    WaitFor([&] { return peer.wait(0); }, 60000);
    const bool ended = peer.wait(0);
    if (!ended) peer.terminate();
    plat::revokeActiveObject(cookie);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(driven);
    EXPECT_TRUE(inGraph);
    // The default profile for an empty text; the options as given, the index as the page left it.
    const std::string profile = plat::Guid::parse("{0F10D9D3-3B04-4FB0-A3D3-88D4AC854ACC}")->toString();
    EXPECT_EQ(peer.readStdout(1000), "WM 0 " + profile + " 1 2 1\n");
    EXPECT_FALSE(tv.m_pAsfWriterFilter->graph()) << "the writer leaves the graph again";
    plat::FilterState state = plat::FilterState::Stopped;
    tv.m_pMediaControl->getState(0, &state);
    EXPECT_EQ(state, plat::FilterState::Running);
}

// The volume keeps the balance of two channels; one channel is held to the maximum.
TEST(PictureSound, SetVolumeKeepsTheBalance) {
    struct Case {
        const char* lines;
        std::vector<uint32_t> start;
        int32_t value;
        std::vector<uint32_t> expected;
        int32_t reported;
    };
    const Case cases[] = {
        {"Master,Line", {100, 50}, 80, {80, 40}, 80},
        {"Master,Line", {50, 100}, 80, {40, 80}, 80},
        {"Master,Line", {0, 0}, 500, {500, 500}, 500},
        {"Master:mono,Line", {10}, 300, {300}, 300},
        {"Master:mono,Line", {10}, 70000, {65535}, 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lines) + " to " + std::to_string(c.value));
        UseCardAndMixer(c.lines);
        SetSpeakerVolume(c.start);
        auto ctrl = plat::makeObject<CZTVCtrl>();
        EXPECT_EQ(ctrl->SetVolume(c.value), plat::S_OK);
        EXPECT_EQ(SpeakerVolume(), c.expected);
        int32_t mn = -1, mx = -1, now = -1;
        EXPECT_EQ(ctrl->GetVolume(&mn, &mx, &now), plat::S_OK);
        EXPECT_EQ(mn, 0);
        EXPECT_EQ(mx, 65535);
        EXPECT_EQ(now, c.reported);
    }
}

// Aspect, zoom and crop go to the live record, or to the player's in file-player mode.
TEST(PicturePlacement, TheRecordInUseTakesTheValues) {
    tvtest::UseVirtualCard();
    auto ctrl = plat::makeObject<CZTVCtrl>();
    CTVCont& tv = *ctrl->Controller();
    for (bool player : {false, true}) {
        SCOPED_TRACE(player ? "player" : "live");
        tv.m_bPlayerMode = player;
        ctrl->SetAspectRatio(carStretch);
        std::vector<int32_t> seen;
        for (int i = 0; i < 4; ++i) {
            ctrl->ToggleAspectRatio();
            int32_t a = 0;
            ctrl->AspectRatio(&a);
            seen.push_back(a);
        }
        EXPECT_EQ(seen, (std::vector<int32_t>{carForce4x3, carForce16x9, carAuto, carStretch}));
        ctrl->SetZoom(1, 2, 3, 4);
        ctrl->ChangeZoom(10, 20, 30, 40);
        const CTVCont::CVideoPlacement r = tv.CurrentPlacement();
        EXPECT_EQ((std::vector<int32_t>{r.nAspectMode, r.nZoomX, r.nZoomY, r.nOffX, r.nOffY}),
                  (std::vector<int32_t>{0, 11, 22, 33, 44}));
    }
    EXPECT_EQ(tv.Playback().m_nFileZoomPresX, 11);
    EXPECT_EQ(tv.Playback().m_nFileZoomPresYTop, 44);
    EXPECT_EQ(tv.m_live.nZoomY, 22);
    tv.m_bPlayerMode = false;
}

} // namespace
