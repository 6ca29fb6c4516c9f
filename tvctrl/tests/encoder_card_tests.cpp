// The PVR card with two encoders on the virtual encoder card under the PVR card's name: its
// filter set with the driver's filters registered by the test, both ways of connecting it,
// its encoder settings through the card's property set, and the recording writer stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/media/analog.h"
#include "plat/media/capture.h"
#include "plat/media/tuner.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/media/propset.h"
#include "plat/media/renderers.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom_dispatch.h"
#include "tvctrl_fixture.h"

namespace {

using plat::Ref;
using Msgs = std::vector<std::pair<uint32_t, int64_t>>;

constexpr const char* kPvrName = "Hauppauge WinTV PVR PCI II Capture";
// The tests create this key before Build and read the Bitrate and AudioDataRate values back from
// it afterwards.
constexpr const char* kDriverKey = "SYSTEM\\CurrentControlSet\\Services\\Globespan\\Parameters\\ivac15\\Driver";

// Calls a registration export of the recording writer's library. The suite uses it to register the
// writer, and the missing-filter test uses it to take the writer away for a while.
plat::HResult CallExport(const char* name) { return tvtest::CallExport(KETFILEWRITER_LIBRARY, name); }

// The card driver's separate filters, registered under the names the PVR set looks up.
struct DriverFilter {
    // Kept as text and parsed at each use. The parse result is dereferenced without a check, so
    // this must be a well-formed GUID string.
    const char* clsid;
    const char* name;
    const plat::Guid* category;
};
// The order matters: EachRequiredFilterMissingFailsWithItsMessage picks entries by position, 0 for
// the crossbar and 3 for the decompressor. Insert new entries at the end, or adjust those indexes.
const DriverFilter kDriverFilters[] = {
    {"{6E1B3C20-4A5F-4D8E-9B71-0C2D3E4F5A61}", "Hauppauge WinTV PVR PCI II Crossbar", &plat::AM_KSCATEGORY_CROSSBAR},
    {"{6E1B3C21-4A5F-4D8E-9B71-0C2D3E4F5A62}", "Hauppauge WinTV PVR PCI II TvTuner", &plat::AM_KSCATEGORY_TVTUNER},
    {"{6E1B3C22-4A5F-4D8E-9B71-0C2D3E4F5A63}", "Hauppauge WinTV PVR PCI II TvAudio", &plat::AM_KSCATEGORY_TVAUDIO},
    // Holds the demultiplexer's place when nothing decodes the stream in software.
    {"{6E1B3C23-4A5F-4D8E-9B71-0C2D3E4F5A64}", "AVI Decompressor", &plat::CLSID_LegacyAmFilterCategory},
};
// No software decoder: the card's own preview is shown.
constexpr const char* kPreviewSettings =
    "<TV><UseVMR>0</UseVMR><MPEG2VideoDecoder>Not Installed</MPEG2VideoDecoder></TV>";

void RegisterDriverFilter(const DriverFilter& f) {
    plat::FilterRegistration r;
    r.clsid = *plat::Guid::parse(f.clsid);
    r.friendlyName = f.name;
    r.category = *f.category;
    // The driver's crossbar, tuner and TV audio carry no stream here: a tee stands for each.
    r.create = [] {
        // The lambda captures nothing, so the registration does not depend on the DriverFilter
        // passed in, and each call makes a new tee.
        Ref<plat::Filter> t;
        plat::createFilter(plat::CLSID_InfTee, &t);
        return t;
    };
    plat::FilterMapper::registerFilter(r);
}

// Replaces the device list with this one card, so the controller has a single capture device to
// find. The preview option is added on request. The ASSERT leaves just this helper on failure; the
// calling test carries on.
void UsePvrCard(bool preview = true) {
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::VideoCapture;
    d.friendlyName = kPvrName;
    d.virtualKind = "encoder";
    d.virtualOptions = {{"channels", "2,5,7"}};
    if (preview) d.virtualOptions.push_back({"preview", "1"});
    // The list file may be the first thing written there, so its folder has to be made before the
    // write.
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
}

class EncoderCard : public ::testing::Test {
protected:
    // The writer is registered once for the suite. A test that unregisters it has to register it
    // again before it ends, or the tests after it would build without a recording writer.
    static void SetUpTestSuite() { ASSERT_EQ(CallExport("DllRegisterServer"), plat::S_OK); }
    static void TearDownTestSuite() { EXPECT_EQ(CallExport("DllUnregisterServer"), plat::S_OK); }
    void SetUp() override {
        for (const DriverFilter& f : kDriverFilters) RegisterDriverFilter(f);
        UsePvrCard();
    }
    void TearDown() override {
        // The graph is stopped while the controller still exists and before the driver filters are
        // unregistered. The ctrl check must come first because Ctl() dereferences it, and one test
        // leaves it null.
        if (ctrl && Ctl().m_pMediaControl) Ctl().m_pMediaControl->stop();
        for (const DriverFilter& f : kDriverFilters) plat::FilterMapper::unregisterFilter(*plat::Guid::parse(f.clsid));
    }
    // Builds the live graph; the host's messages are returned for the caller to check.
    Msgs Build(const char* settingsXml, bool timeshift = false) {
        // The settings are loaded before they are wrapped for Init, and the host is attached
        // before Init so that messages sent during the build are recorded. A good build and a
        // failed one both give two messages here, so waiting for two suits both; the drain then
        // lets surplus messages show up in the result. Earlier entries in host.got are not
        // cleared, so a test that builds repeatedly must clear them itself.
        EXPECT_TRUE(settings.loadXml(settingsXml));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
        EXPECT_EQ(plat::call<&IZTVCtrl::EnableTrace>(ctrl, plat::VariantBool(true)), plat::S_OK);
        EXPECT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, host.handle(), 0x8140), plat::S_OK);
        EXPECT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(timeshift), 0, dom.get()), plat::S_OK);
        host.waitFor(2);
        host.drain();
        return host.got;
    }
    // Valid only while ctrl holds a control made by Build. The cast relies on ctrl having been
    // created as a CZTVCtrl.
    CTVCont& Ctl() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }
    std::string LastError() {
        std::string error;
        EXPECT_EQ(plat::call<&IZTVCtrl::LastError>(ctrl, &error), plat::S_OK);
        return error;
    }
    // An unreadable log gives an empty string, so a check that some text is absent would also pass
    // without a log. Pair such a check with one that needs text to be present.
    std::string TraceText() {
        return plat::readFile(Ctl().TraceLogPath()).value_or("");
    }
    // True when each text is found in the trace after the one before it.
    bool InOrder(const std::vector<std::string>& texts) {
        // The log is read once and searched forward from the end of the last match, so other lines
        // may lie between the texts, and a repeated text needs a second occurrence. In "abcab",
        // looking for "ab" twice matches at 0, moves on to 2 and matches again at 3.
        const std::string log = TraceText();
        size_t at = 0;
        for (const std::string& t : texts) {
            size_t p = log.find(t, at);
            if (p == std::string::npos) {
                ADD_FAILURE() << "not in order: " << t;
                return false;
            }
            at = p + t.size();
        }
        return true;
    }
    // Waits until the renderer has shown three samples and returns the real count, so a failing
    // check reports how far it got. The live graph must already be running. A renderer without
    // statistics gives 0 at once.
    uint64_t FramesShown() {
        auto video = plat::queryInterface<plat::RenderStats>(Ctl().m_pVideoFilter);
        if (!video) return 0;
        plat::LoopOptions o;
        // This is an upper limit for slow machines: the poll every 50 ms ends the wait as soon as
        // the third sample is counted.
        o.timeoutMs = 60000;
        o.pollMs = 50;
        plat::runUntil([&] { return video->samplesRendered() >= 3; }, o);
        return video->samplesRendered();
    }

    // Members are destroyed in reverse order, so the ctrl reference goes first, then dom, then the
    // settings document dom was given by pointer, and the message host last. Keep this order when
    // adding members.
    tvtest::Recorder host;
    plat::xml::Document settings;
    plat::DispatchRef dom;
    plat::DispatchRef ctrl;
};

TEST_F(EncoderCard, PreviewPathShowsTheCardsOwnPictureAndDumpsTheStream) {
    // Message values 1 and then 2 mark a completed build; a failed one has the error message in
    // second place. LastError adds the controller's own reason to the failure output.
    ASSERT_EQ(Build(kPreviewSettings), (Msgs{{0x8140, 1}, {0x8140, 2}})) << LastError();
    CTVCont& tv = Ctl();
    ASSERT_TRUE(tv.m_pMediaControl);
    ASSERT_GE(tv.m_pMediaControl->run(), 0);
    EXPECT_TRUE(tv.m_bEncodedStream);
    EXPECT_FALSE(tv.m_bMPEG2Card);
    for (const char* name : {"Hauppauge WinTV PVR PCI II Capture - 0", "Hauppauge WinTV PVR PCI II Crossbar - 0",
                             "Tv Tuner - 0", "TvAudio - 0", "Infinite Pin Tee Filter", "MPEG-2 Demultiplexer",
                             "Video Out"})
        EXPECT_TRUE(tv.m_pGraph->findFilterByName(name)) << name;
    // The virtual card has no preview sound pins: the idle sound output does not hold the graph.
    EXPECT_FALSE(tv.m_pGraph->findFilterByName("Audio Output"));
    // The encoded stream reaches the recording writer through the tee.
    ASSERT_TRUE(tv.m_pOutFileFilter);
    EXPECT_EQ(tv.m_pOutFileFilter->graph(), tv.m_pGraph.get());
    // One connected pin on the writer is enough. Being in the graph would not prove it, since a
    // filter can be added and left unconnected.
    bool dumpFed = false;
    for (const Ref<plat::Pin>& p : tv.m_pOutFileFilter->pins()) dumpFed = dumpFed || p->connectedTo();
    EXPECT_TRUE(dumpFed);
    // The preview pin is checked apart from the writer, because the card feeds two branches at
    // once: the encoded stream through the tee and the raw picture to the renderer.
    Ref<plat::Pin> preview = tv.m_pCaptureFilter->findPin("Preview");
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->connectedTo());
    EXPECT_GE(FramesShown(), 3u);
    EXPECT_TRUE(InOrder({"AddFiltersForHauppauge : Creating Enum", "AddFiltersForHauppauge : Find WINTV Cap",
                         "AddFiltersForHauppauge : Find WINTV Bar", "AddFiltersForHauppauge : Find Inf Tee",
                         "AddFiltersForHauppauge : Find Dump", "AddFiltersForHauppauge : Find Avi/MPEG2 Demux",
                         "AddFiltersForHauppauge : Find Sound Out", "AddFiltersForHauppauge : Find WinTV Tuner",
                         "AddFiltersForHauppauge : Find WinTV TVAudio", "connectXTVInt : Connect cap. to file out",
                         "connectXTVInt : Connect tee to out", "connectXTVInt : Rendering preview video",
                         "connectXTVInt : Rendering preview audio"}));
    // The decoding path traces under connectXTVExt, so its absence shows that the preview path
    // alone was taken. InOrder above has already proved that the log is not empty.
    EXPECT_EQ(TraceText().find("connectXTVExt"), std::string::npos);
}

// The maker's colour format converter, when installed, sits behind the card's preview pin
// and the renderer is fed from its output.
TEST_F(EncoderCard, PreviewGoesThroughTheMakersColourConverter) {
    // The filter is looked up by the maker's friendly name, while the object behind it is the
    // platform's colour converter. The controller puts it into the graph under another name,
    // "Color Converter".
    plat::FilterRegistration reg;
    reg.clsid = *plat::Guid::parse("{3B5E7A90-2C4D-4F1E-8A6B-9D0C1E2F3A4B}");
    reg.friendlyName = "Hauppauge WinTV Color Format Converter";
    reg.category = plat::CLSID_LegacyAmFilterCategory;
    reg.create = [] {
        Ref<plat::Filter> f;
        plat::createFilter(plat::CLSID_Colour, &f);
        return f;
    };
    plat::FilterMapper::registerFilter(reg);
    // The result is kept and checked only after the converter is unregistered. An ASSERT placed
    // directly on Build would return early on failure and leave the registration behind for later
    // tests.
    const Msgs got = Build(kPreviewSettings);
    plat::FilterMapper::unregisterFilter(reg.clsid);
    ASSERT_EQ(got, (Msgs{{0x8140, 1}, {0x8140, 2}})) << LastError();
    CTVCont& tv = Ctl();
    ASSERT_TRUE(tv.m_pColorConv);
    EXPECT_EQ(tv.m_pGraph->findFilterByName("Color Converter"), tv.m_pColorConv);
    Ref<plat::Pin> preview = tv.m_pCaptureFilter->findPin("Preview");
    ASSERT_TRUE(preview && preview->connectedTo());
    EXPECT_EQ(preview->connectedTo()->filter(), tv.m_pColorConv.get());
    bool fed = false;
    // The direction is tested because the converter's input is already connected to the preview
    // pin; without that condition the check would pass with nothing behind the converter.
    for (const Ref<plat::Pin>& p : tv.m_pColorConv->pins())
        fed = fed || (p->direction() == plat::PinDirection::Output && p->connectedTo());
    EXPECT_TRUE(fed);
    ASSERT_GE(tv.m_pMediaControl->run(), 0);
    EXPECT_GE(FramesShown(), 3u);
}

TEST_F(EncoderCard, DecodedPathSplitsTheStreamAndShowsThePicture) {
    // A named video decoder takes the card's stream through the demultiplexer.
    ASSERT_EQ(Build("<TV><UseVMR>0</UseVMR><MPEG2VideoDecoder>Microsoft MPEG-2 Video Decoder</MPEG2VideoDecoder></TV>"),
              (Msgs{{0x8140, 1}, {0x8140, 2}}))
        << LastError();
    CTVCont& tv = Ctl();
    ASSERT_GE(tv.m_pMediaControl->run(), 0);
    ASSERT_TRUE(tv.m_pMpegDemuxFilter);
    Ref<plat::Pin> video = tv.m_pMpegDemuxFilter->findPin("Video Out");
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->connectedTo());
    EXPECT_GE(FramesShown(), 3u);
    EXPECT_NE(TraceText().find("connectXTVExt : Connect bar audio to cap. audio"), std::string::npos);
}

TEST_F(EncoderCard, TimeshiftingTakesTheStreamThroughTheBuffer) {
    ASSERT_EQ(Build("<TV><UseVMR>0</UseVMR></TV>", true), (Msgs{{0x8140, 1}, {0x8140, 2}})) << LastError();
    CTVCont& tv = Ctl();
    // The two graphs divide the work: the sink ends the live graph, and the renderer sits in the
    // source graph behind the buffer source. Finding the renderer still in the live graph would
    // mean the split did not happen.
    ASSERT_TRUE(tv.m_pStreamBufferSink);
    ASSERT_TRUE(tv.m_pSourceGraph);
    EXPECT_EQ(tv.m_pStreamBufferSink->graph(), tv.m_pGraph.get());
    EXPECT_EQ(tv.m_pVideoFilter->graph(), tv.m_pSourceGraph.get());
    EXPECT_TRUE(tv.m_pSourceGraph->findFilterByName("Buffer Source"));
    EXPECT_NE(TraceText().find("connectXTVExt : configMPEGDemux3"), std::string::npos);
}

TEST_F(EncoderCard, EachRequiredFilterMissingFailsWithItsMessage) {
    // One required filter: take removes it before a build, giveBack restores it, and message is
    // the text LastError must contain.
    struct Case {
        const char* message;
        std::function<void()> take;
        std::function<void()> giveBack;
        const char* settings = kPreviewSettings;
    };
    // The index is captured by value, since the returned closure runs after the outer lambda has
    // ended.
    auto without = [](int i) { return [i] { plat::FilterMapper::unregisterFilter(*plat::Guid::parse(kDriverFilters[i].clsid)); }; };
    auto with = [](int i) { return [i] { RegisterDriverFilter(kDriverFilters[i]); }; };
    const Case cases[] = {
        {"Cannot find Hauppauge Crossbar", without(0), with(0)},
        {"Cannot find Dump Filter", [] { CallExport("DllUnregisterServer"); }, [] { CallExport("DllRegisterServer"); }},
        {"Cannot find MPEG-2/AVI Demultiplexer", without(3), with(3)},
    };
    for (const Case& c : cases) {
        c.take();
        // EXPECT is used rather than ASSERT so that giveBack still runs after a mismatch.
        // Otherwise the next case would miss two filters and could report the wrong one.
        EXPECT_EQ(Build(c.settings), (Msgs{{0x8140, 1}, {tvtest::kErrorMsg, 1}})) << c.message;
        EXPECT_NE(LastError().find(c.message), std::string::npos) << LastError();
        c.giveBack();
        // Build returns the accumulated messages. Without the clear, the second case would see
        // four instead of two.
        host.got.clear();
        ctrl = nullptr;
    }
}

// The encoder settings pushed into the card: each property block as the settings give it,
// and the two values the driver keeps in its key.
TEST_F(EncoderCard, EncoderSettingsGoIntoTheCardAndComeBack) {
    plat::RegKey::create(plat::Hive::LocalMachine, kDriverKey);
    ASSERT_EQ(Build("<TV><UseVMR>0</UseVMR><HPPSETS_Bitrate2>6000</HPPSETS_Bitrate2>"
                    "<HPPSETS_GopSizeN>15</HPPSETS_GopSizeN><HPPSETS_AudioDataRate>9</HPPSETS_AudioDataRate>"
                    "<OutputType>1</OutputType></TV>"),
              (Msgs{{0x8140, 1}, {0x8140, 2}}))
        << LastError();
    CTVCont& tv = Ctl();
    // A borrowed pointer into the capture filter, valid as long as the controller holds that
    // filter.
    auto* props = dynamic_cast<plat::KsPropertySet*>(tv.m_pCaptureFilter.get());
    ASSERT_TRUE(props);
    uint8_t block[10] = {};
    uint32_t got = 0;
    ASSERT_EQ(props->get(plat::PROPSETID_EncoderSettings, 1, nullptr, 0, block, sizeof block, &got), plat::S_OK);
    EXPECT_EQ(got, 10u);
    // The numbers are little-endian: 0x70 0x17 at offset 4 is 0x1770, or 6000, and 0x98 0x3A at
    // offset 6 is 0x3A98, or 15000. The settings above give just the 6000; the 15000 does not come
    // from them.
    const uint8_t bitrate[10] = {1, 0, 0, 0, 0x70, 0x17, 0x98, 0x3A, 0, 0};  // 1, 6000, 15000
    EXPECT_EQ(std::memcmp(block, bitrate, 10), 0);
    ASSERT_EQ(props->get(plat::PROPSETID_EncoderSettings, 6, nullptr, 0, block, 8, &got), plat::S_OK);
    const uint8_t gop[8] = {15, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(block, gop, 8), 0);
    std::optional<plat::RegKey> key = plat::RegKey::open(plat::Hive::LocalMachine, kDriverKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->getDword("Bitrate", 0), 6000u);
    EXPECT_EQ(key->getDword("AudioDataRate", 0), 9u);

    // What the driver's pages change reaches the settings document.
    const uint8_t closedGop[4] = {1, 0, 0, 0};
    // The change is made directly on the card, past the controller, so the setting can become 1
    // only through ReadEncoderSettings. The default of -1 tells a missing setting from a stored
    // one.
    ASSERT_EQ(props->set(plat::PROPSETID_EncoderSettings, 7, nullptr, 0, closedGop, 4), plat::S_OK);
    tv.ReadEncoderSettings();
    EXPECT_EQ(tv.GetSettingInt("TV", "HPPSETS_ClosedGop", -1), 1);
    EXPECT_EQ(tv.GetSettingInt("TV", "HPPSETS_Bitrate2", -1), 6000);
    // OutputType is written back under the HPPSETS section, although Build read it from TV.
    EXPECT_EQ(tv.GetSettingInt("HPPSETS", "OutputType", -1), 1);
    // Registry values outlive the fixture. They are removed so that the next test, which expects
    // 3200 and 11, does not start with 6000 and 9 in the key.
    key->deleteValue("Bitrate");
    key->deleteValue("AudioDataRate");
}

TEST_F(EncoderCard, WithoutTheOutputSwitchOnlyTheDriverKeyChanges) {
    plat::RegKey::create(plat::Hive::LocalMachine, kDriverKey);
    ASSERT_EQ(Build("<TV><UseVMR>0</UseVMR></TV>"), (Msgs{{0x8140, 1}, {0x8140, 2}})) << LastError();
    CTVCont& tv = Ctl();
    auto* props = dynamic_cast<plat::KsPropertySet*>(tv.m_pCaptureFilter.get());
    ASSERT_TRUE(props);
    // Filled with nines so that the zeros checked below must have been written by get.
    uint8_t block[4] = {9, 9, 9, 9};
    ASSERT_EQ(props->get(plat::PROPSETID_EncoderSettings, 0, nullptr, 0, block, 4, nullptr), plat::S_OK);
    EXPECT_EQ(std::memcmp(block, "\0\0\0\0", 4), 0);  // never set
    std::optional<plat::RegKey> key = plat::RegKey::open(plat::Hive::LocalMachine, kDriverKey);
    ASSERT_TRUE(key);
    // The settings name neither value, so 3200 and 11 are the controller's defaults. They reach
    // the driver key even though the card's own property was left alone.
    EXPECT_EQ(key->getDword("Bitrate", 0), 3200u);
    EXPECT_EQ(key->getDword("AudioDataRate", 0), 11u);
    tv.ReadEncoderSettings();
    // The unusual default comes back unchanged, which shows that ReadEncoderSettings stored no
    // OutputType.
    EXPECT_EQ(tv.GetSettingInt("HPPSETS", "OutputType", -7), -7);
    key->deleteValue("Bitrate");
    key->deleteValue("AudioDataRate");
}

TEST(EncoderProperties, TheSetAnswersOnlyForItsIdsAndSizes) {
    UsePvrCard(false);
    Ref<plat::Filter> card;
    for (const plat::MediaDevice& m : plat::enumerateDevices(plat::DeviceCategory::VideoCapture))
        if (m.friendlyName == kPvrName) {
            ASSERT_EQ(plat::createDeviceFilter(m, &card), plat::S_OK);
        }
    // If no device matched the name, card is still null, the cast gives null, and the ASSERT below
    // stops the test.
    auto* props = dynamic_cast<plat::KsPropertySet*>(card.get());
    ASSERT_TRUE(props);
    uint32_t support = 0;
    for (uint32_t id : {0u, 1u, 3u, 5u, 6u, 7u, 11u, 12u, 13u, 50u}) {
        EXPECT_EQ(props->querySupported(plat::PROPSETID_EncoderSettings, id, &support), plat::S_OK) << id;
        EXPECT_EQ(support, plat::KSPROPERTY_SUPPORT_GET | plat::KSPROPERTY_SUPPORT_SET);
    }
    // The two refusals differ: an unknown id within the encoder set, and a set the card does not
    // have. Code that probes the card can tell them apart.
    EXPECT_EQ(props->querySupported(plat::PROPSETID_EncoderSettings, 2, &support), plat::E_PROP_ID_UNSUPPORTED);
    EXPECT_EQ(props->querySupported(plat::AM_KSCATEGORY_TVTUNER, 0, &support), plat::E_PROP_SET_UNSUPPORTED);
    uint8_t small[9] = {};
    // Property 1 is a ten-byte block, so nine bytes are refused for writing as well as for
    // reading; nothing is cut short.
    EXPECT_EQ(props->set(plat::PROPSETID_EncoderSettings, 1, nullptr, 0, small, 9), plat::E_INVALIDARG);
    EXPECT_EQ(props->get(plat::PROPSETID_EncoderSettings, 1, nullptr, 0, small, 9, nullptr), plat::E_INVALIDARG);

    // The plain analogue card has no encoder settings.
    tvtest::UseVirtualCard();
    Ref<plat::Filter> plain;
    for (const plat::MediaDevice& m : plat::enumerateDevices(plat::DeviceCategory::VideoCapture))
        ASSERT_EQ(plat::createDeviceFilter(m, &plain), plat::S_OK);
    // The plain card has the property interface too, so a successful cast does not prove that
    // there are encoder settings. The answer of querySupported decides.
    auto* none = dynamic_cast<plat::KsPropertySet*>(plain.get());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->querySupported(plat::PROPSETID_EncoderSettings, 0, &support), plat::E_PROP_SET_UNSUPPORTED);

    // Video4Linux: the bit rates go to the controls in bit/s, the picture size is no control.
    auto map = plat::encoderControlMap(1);
    ASSERT_EQ(map.size(), 3u);
    // Offset 4 and width 2 are where the 6000 lies in the block of property 1. With the scale of
    // 1000 it becomes 6,000,000 bit/s.
    EXPECT_EQ(map[1].offset, 4u);
    EXPECT_EQ(map[1].width, 2u);
    EXPECT_EQ(map[1].scale, 1000);
    EXPECT_TRUE(plat::encoderControlMap(3).empty());
    EXPECT_FALSE(plat::openV4l2EncoderProperties("/nonexistent/video0"));
}

} // namespace
