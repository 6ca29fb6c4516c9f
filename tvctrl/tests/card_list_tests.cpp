// MPEG-2 cards whose stream is made by the encoders and multiplexer the card definition
// list names, cards that deliver the stream themselves, and the renderer the hardware
// filter sets choose.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/media/devices.h"
#include "plat/media/encoders.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/media/renderers.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom_dispatch.h"
#include "tvctrl_fixture.h"

namespace {

using plat::Ref;
using Msgs = std::vector<std::pair<uint32_t, int64_t>>;

// A filter of another maker, stood in for by a built-in filter under the maker's name.
struct TestFilter {
    // The maker's name and class id come from the caller, while the object created is the built-in
    // filter madeAs names. A card list that asks for the name therefore gets a working filter. A
    // test declares this before the graph is built, since a filter has to be registered by the
    // time it is looked up.
    TestFilter(const char* name, const plat::Guid& madeAs, const char* clsid) {
        // The text must be a well-formed GUID, because the parsed result is dereferenced straight
        // away.
        reg.clsid = *plat::Guid::parse(clsid);
        reg.friendlyName = name;
        reg.category = plat::CLSID_LegacyAmFilterCategory;
        // madeAs is captured by value: the registration calls this function after the constructor
        // has returned, when the reference parameter may no longer refer to anything.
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

// A test first calls InstallCardList if it needs a list, then Build, which starts the control and
// lets it read that list, and then examines the controller through Ctl, Steps and PeerName. Tests
// that need another device or only part of the start-up set things up by hand and use just some of
// the helpers.
class CardList : public ::testing::Test {
protected:
    // Installs the card definition list (text form) where the control reads it.
    void InstallCardList(const std::string& text) {
        // The text is parsed and written back in the graph file's binary form, so a test can state
        // its list readably and the control still reads a real file.
        std::vector<CCardDef> cards;
        ASSERT_TRUE(CCardDefList::ParseText(text, &cards));
        // In this process's own home: the card-list tests run side by side.
        const std::string root = std::string(std::getenv("NDX_HOME")) + "/install";
        plat::makeFolders(root + "/Components");
        const std::vector<uint8_t> bytes = CCardDefList::FormatGraphFile(cards);
        ASSERT_TRUE(plat::writeFileAtomic(root + "/Components/mpgcap.ggrf",
                                          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        // The install folder is shared by the whole process, so TearDown sets it back to empty;
        // otherwise a test without a list of its own would still find this one.
        plat::setInstallFolder(root);
    }
    // Writes a device list with one card, loads the settings and runs Init to the end. The
    // "analog" kind is named "Test Card", the section name used in the lists; "encoder" takes the
    // virtual encoder card's name. A failed ASSERT in here leaves only this helper.
    void Build(const char* settingsXml, const char* kind = "analog") {
        plat::MediaDevice d;
        d.category = plat::DeviceCategory::VideoCapture;
        d.friendlyName = kind == std::string("encoder") ? plat::kVirtualEncoderCardName : "Test Card";
        d.virtualKind = kind;
        d.virtualOptions = {{"channels", "2,5,7"}};
        plat::makeFolders(plat::parentPath(plat::deviceListPath()));
        // The device list has to be on disk before Init.
        ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
        ASSERT_TRUE(settings.loadXml(settingsXml));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
        // Taken before tracing is switched on, so that Steps sees this control's lines and none
        // that earlier controls left in the shared log.
        logStart = plat::readFile(Ctl().TraceLogPath()).value_or("").size();
        Ctl().EnableTrace(true);
        // The host has to be registered before Init, or it would miss the messages Init sends. The
        // number given here comes back as the first half of each recorded pair.
        ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, host.handle(), 0x8140), plat::S_OK);
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), 0, dom.get()), plat::S_OK);
        ASSERT_TRUE(host.waitFor(2));
        host.drain();
        // The whole sequence is compared, so an extra message fails as surely as a missing one:
        // exactly 1 and then 2, both under 0x8140.
        EXPECT_EQ(host.got, (Msgs{{0x8140, 1}, {0x8140, 2}})) << Ctl().m_sLastError;
        ASSERT_TRUE(Ctl().m_bInitialized);
    }
    void TearDown() override {
        plat::setInstallFolder("");
        // ctrl is null when Build stopped early or when the test made its own CTVCont; the install
        // folder has been reset by then in either case.
        if (!ctrl) return;
        // A running graph is stopped while the controller and everything it uses still exist.
        if (Ctl().m_pMediaControl) Ctl().m_pMediaControl->stop();
    }
    CTVCont& Ctl() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }

    // Returns the messages one method logged, in log order and without the method name. For
    // "AddFiltersToGraph", the line "AddFiltersToGraph : Found the Muxer" yields "Found the
    // Muxer".
    std::vector<std::string> Steps(const std::string& method) {
        std::vector<std::string> out;
        const std::string prefix = method + " : ";
        const std::string log = plat::readFile(Ctl().TraceLogPath()).value_or("");
        // substr throws when its start lies past the end, so the offset is capped at the log's
        // length; a shorter log then gives no steps instead of an exception.
        for (std::string line : plat::split(log.substr(std::min(logStart, log.size())), '\n')) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
            // Searching backwards from position 0 can match only at the start of the line, so a
            // line that mentions the method further on is not taken. Spaces at the end of a
            // message are kept.
            if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
        }
        return out;
    }

    // Runs the graph until the picture and the sound arrive; the picture must not be one colour.
    void ExpectPictureAndSound() {
        CTVCont& tv = Ctl();
        ASSERT_TRUE(tv.m_pMediaControl);
        // Any result from zero up counts as success, since a graph may report that it is still on
        // its way to running.
        ASSERT_GE(tv.m_pMediaControl->run(), 0);
        auto video = plat::queryInterface<plat::RenderStats>(tv.m_pVideoFilter);
        auto audio = plat::queryInterface<plat::RenderStats>(tv.m_pAudioFilter);
        ASSERT_TRUE(video && audio);
        plat::LoopOptions o;
        o.timeoutMs = 60000;  // software encoders may run slower than real time on a busy machine
        o.pollMs = 50;
        // The wait ends at the limits or at the timeout, and its result is not used. The two
        // checks that follow repeat the limits, so a timeout shows whether picture, sound or both
        // failed to arrive.
        plat::runUntil([&] { return video->samplesRendered() >= 3 && audio->samplesRendered() > 4800; }, o);
        EXPECT_GE(video->samplesRendered(), 3u);
        EXPECT_GT(audio->samplesRendered(), 4800u);
        auto shown = plat::queryInterface<plat::BasicVideo>(tv.m_pVideoFilter);
        ASSERT_TRUE(shown);
        int32_t size = 0;
        // The first call passes no buffer and only asks for the size; the second fills a buffer of
        // exactly that size.
        ASSERT_EQ(shown->getCurrentImage(&size, nullptr), plat::S_OK);
        std::vector<uint8_t> image(size_t(size), 0);
        ASSERT_EQ(shown->getCurrentImage(&size, image.data()), plat::S_OK);
        bool varied = false;
        // The pixels start after a 40-byte bitmap header and take 4 bytes each. Every later pixel
        // is compared with the first: at i = 44, bytes 44 to 46 against 40 to 42, leaving out the
        // fourth byte. The loop stops at the first difference. An image under 48 bytes has no
        // second pixel and leaves varied false.
        for (size_t i = 40 + 4; i + 4 <= image.size() && !varied; i += 4)
            varied = std::memcmp(&image[40], &image[i], 3) != 0;
        EXPECT_TRUE(varied);
    }

    // The filter the pin's peer belongs to, by its graph name; empty when unconnected.
    std::string PeerName(const Ref<plat::Pin>& pin) {
        // A missing pin gives the same empty name as an unconnected one, so the result of findPin
        // can be passed in unchecked.
        if (!pin || !pin->connectedTo()) return {};
        return pin->connectedTo()->filter()->name();
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // control is released before the settings object it was given, the document behind that object
    // and the host it sends messages to.
    tvtest::Recorder host;
    plat::xml::Document settings;
    plat::DispatchRef dom;
    plat::DispatchRef ctrl;
    size_t logStart = 0;  // the log is shared by every control of the process
};

TEST_F(CardList, EncodersAndMultiplexerOfTheListMakeTheProgramStream) {
    InstallCardList(
        "[Test Card]\n"
        "MPEG-2 Multiplexer|1|4\n"
        "Microsoft MPEG-2 Video Encoder|6|6\n"
        "Microsoft MPEG-2 Audio Encoder|7|7\n");
    Build("<TV><UseVMR>0</UseVMR><ForceMPEG2>1</ForceMPEG2></TV>");
    CTVCont& tv = Ctl();
    ASSERT_TRUE(tv.m_bMPEG2Card);
    // Slot 0 of the chain holds the multiplexer, slot 1 the picture encoder and slot 2 the sound
    // encoder. Each entry pairs a filter name with the category to look for it in.
    EXPECT_EQ(tv.m_aCardChain[0].name, "MPEG-2 Multiplexer");
    EXPECT_EQ(tv.m_aCardChain[0].category, plat::KSCATEGORY_MULTIPLEXER);
    EXPECT_EQ(tv.m_aCardChain[1].name, "Microsoft MPEG-2 Video Encoder");
    EXPECT_EQ(tv.m_aCardChain[2].category, plat::CLSID_AudioCompressorCategory);
    EXPECT_EQ(Steps("AddFiltersToGraph"),
              (std::vector<std::string>{"First search the List", "Found in the list", "Found the Muxer",
                                        "Found the Video Encoder", "Found the Audio Encoder"}));
    EXPECT_EQ(Steps("AddFiltersForMPEG2"),
              (std::vector<std::string>{"Creating Enum", "Find MPEG2 Cap", "Find Inf Tee", "Find Dump",
                                        "Find Avi/MPEG2 Demux", "Find Sound Out", "Find Video Renderer"}));
    EXPECT_EQ(Steps("connectMPEG2"),
              (std::vector<std::string>{"Connect bar audio to cap. audio", "Cap. to tee", "tee to demux",
                                        "Demux to Audio", "Demux to Video", "Video to Out", "Connected"}));
    EXPECT_EQ(tv.m_nRecordingType, 2);

    // Capture -> Encoder1 (picture) and Encoder2 (sound) -> Mux -> tee -> demultiplexer.
    plat::FilterGraph* g = tv.m_pGraph.get();
    // Looking a filter up by its graph name and comparing it with the member shows both that it
    // was added to the graph and that the controller kept the same object.
    ASSERT_EQ(g->findFilterByName("Encoder1"), tv.m_pDVEncoder);
    ASSERT_EQ(g->findFilterByName("Encoder2"), tv.m_pDVEncoder2);
    ASSERT_EQ(g->findFilterByName("Mux"), tv.m_pMPEGMuxer);
    ASSERT_EQ(g->findFilterByName("Capture Filter"), tv.m_pCaptureFilter);
    // The graph name gives only the filter's role; the friendly name shows which registered filter
    // was picked for it.
    EXPECT_EQ(tv.m_pDVEncoder->friendlyName(), "Microsoft MPEG-2 Video Encoder");
    EXPECT_EQ(tv.m_pDVEncoder2->friendlyName(), "Microsoft MPEG-2 Audio Encoder");
    // The chain is followed from each input back to its source, so a wrongly joined pin shows up
    // by the name of the filter it reached.
    EXPECT_EQ(PeerName(tv.m_pDVEncoder->findPin("Input")), "Capture Filter");
    EXPECT_EQ(PeerName(tv.m_pDVEncoder2->findPin("Input")), "Capture Filter");
    EXPECT_EQ(PeerName(tv.m_pMPEGMuxer->findPin("Video")), "Encoder1");
    EXPECT_EQ(PeerName(tv.m_pMPEGMuxer->findPin("Audio")), "Encoder2");
    EXPECT_EQ(PeerName(tv.m_pMPEGMuxer->findPin("Output")), "Infinite Pin Tee Filter");
    for (const char* pin : {"Video Out", "Audio Out"}) {
        Ref<plat::Pin> p = tv.m_pMpegDemuxFilter->findPin(pin);
        ASSERT_TRUE(p && p->connectedTo()) << pin;
    }
    ExpectPictureAndSound();
}

TEST_F(CardList, MultiplexerAloneTakesTheCapturePinsBehindTheTee) {
    // The card's multiplexer encodes too: raw picture and sound in, program stream out.
    TestFilter mux("Test Card Multiplexer", plat::CLSID_MPEG2Encoder, "{3E1D5A40-7C2B-4F8E-9A61-2B4C6D8E0F13}");
    InstallCardList("[Test Card]\nTest Card Multiplexer|0|4\n");
    Build("<TV><UseVMR>0</UseVMR><ForceMPEG2>1</ForceMPEG2></TV>");
    CTVCont& tv = Ctl();
    ASSERT_TRUE(tv.m_bMPEG2Card);
    // With no encoders in the list the search ends at the multiplexer, and no encoder steps are
    // logged.
    EXPECT_EQ(Steps("AddFiltersToGraph"),
              (std::vector<std::string>{"First search the List", "Found in the list", "Found the Muxer"}));
    plat::FilterGraph* g = tv.m_pGraph.get();
    EXPECT_FALSE(g->findFilterByName("Encoder1"));
    ASSERT_EQ(g->findFilterByName("Mux"), tv.m_pMPEGMuxer);
    EXPECT_EQ(g->findFilterByName("Tee"), tv.m_pTeeFilter);  // back in the graph under its new name
    // With no encoder between them, both inputs hang directly on the capture filter, unlike in the
    // test before.
    EXPECT_EQ(PeerName(tv.m_pMPEGMuxer->findPin("Video")), "Capture Filter");
    EXPECT_EQ(PeerName(tv.m_pMPEGMuxer->findPin("Audio")), "Capture Filter");
    EXPECT_EQ(PeerName(tv.m_pMPEGMuxer->findPin("Output")), "Tee");
    ExpectPictureAndSound();
}

TEST_F(CardList, CardWithItsOwnProgramStreamNeedsNoEncoders) {
    // No list is installed and ForceMPEG2 is left out, so the card has to be recognised as an
    // MPEG-2 card by what it offers.
    Build("<TV><UseVMR>0</UseVMR></TV>", "encoder");
    CTVCont& tv = Ctl();
    ASSERT_TRUE(tv.m_bMPEG2Card);
    EXPECT_TRUE(tv.m_bEncodedStream);
    // The space at the end of the second message is part of the logged text and must stay, because
    // Steps strips only line ends.
    EXPECT_EQ(Steps("AddFiltersToGraph"),
              (std::vector<std::string>{"First search the List", "Checking if MPEG2 Capable ", "Is MPEG2 Card"}));
    plat::FilterGraph* g = tv.m_pGraph.get();
    for (const char* name : {"Encoder1", "Encoder2", "Mux", "Video Encoder"}) EXPECT_FALSE(g->findFilterByName(name)) << name;
    EXPECT_EQ(PeerName(tv.m_pCaptureFilter->findPin("Capture")), "Infinite Pin Tee Filter");
    EXPECT_EQ(PeerName(tv.m_pMpegDemuxFilter->findPin("Video Out")), "Video Decoder");
    EXPECT_EQ(PeerName(tv.m_pMpegDemuxFilter->findPin("Audio Out")), "Audio Decoder");
    ExpectPictureAndSound();
}

TEST_F(CardList, EncoderThatTakesNoPictureLeavesTheCardsOwnPin) {
    // The list names a "video encoder" that takes nothing the card offers.
    InstallCardList("[Test Card]\nMPEG-2 Multiplexer|1|6\n");
    // Build is not used, because this test calls the steps of the connection one at a time on a
    // bare CTVCont. ctrl stays null, which TearDown allows for.
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::VideoCapture;
    d.friendlyName = "Test Card";
    d.virtualKind = "analog";
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
    CTVCont tv;
    const size_t start = plat::readFile(tv.TraceLogPath()).value_or("").size();
    tv.EnableTrace(true);
    ASSERT_TRUE(tv.InitCaptureGraph());
    // Enumeration reads the device list written above; with a single card in it, index 0 is that
    // card.
    tv.m_aCaptureDevices.Enumerate();
    tv.m_nCaptureIndex = 0;
    tv.m_bUseVMR = false;
    // Filled in by hand, as no Init has run to do it. Slot 1 is the picture encoder's place, so
    // the multiplexer put here becomes Encoder1.
    tv.m_aCardChain[1] = {plat::KSCATEGORY_MULTIPLEXER, "MPEG-2 Multiplexer"};
    tv.m_bMPEG2Card = true;
    ASSERT_TRUE(tv.AddFiltersForMPEG2());
    ASSERT_TRUE(tv.m_pDVEncoder);
    // The capture pin still carries raw pictures, so the last resort is the card's own pin.
    Ref<plat::Pin> ps = tv.FindProgramStreamPin("CTVCont::connectMPEG2");
    ASSERT_TRUE(ps);
    EXPECT_EQ(ps->filter(), tv.m_pCaptureFilter.get());
    // The unusable encoder stays in the graph; it is merely passed over when the stream's pin is
    // chosen.
    EXPECT_EQ(tv.m_pGraph->findFilterByName("Encoder1"), tv.m_pDVEncoder);
    const std::string log = plat::readFile(tv.TraceLogPath()).value_or("").substr(start);
    const size_t video = log.find("connectMPEG2 : << cap video to encoder failed >>");
    EXPECT_NE(video, std::string::npos);
    // The search starts where the picture message was found, so the sound message must come after
    // it. If the first was not found, this search starts past the end and fails too.
    EXPECT_NE(log.find("connectMPEG2 : << cap audio to encoder failed >>", video), std::string::npos);
}

TEST_F(CardList, DvSourceConvertsItsPictureAndShowsIt) {
    // The family's converters, stood in for by the software encoders.
    TestFilter mux("VBDVCRMUX", plat::CLSID_MPEG2Multiplexer, "{0B6B3A52-6C21-4F0E-9E55-0D7A1C2B3E41}");
    TestFilter video("VBDVCR to MPEG2 VIDEO", plat::CLSID_MPEG2VideoEncoder, "{5D2E8A17-3B4C-4E6F-9A01-7C8D2E3F4A55}");
    // As a device this differs from Build's analogue card only in its name. Build itself does not
    // fit, since it fixes the name and accepts exactly two messages.
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::VideoCapture;
    d.friendlyName = "Test VBDVCR Card";
    d.virtualKind = "analog";
    d.virtualOptions = {{"channels", "2,5,7"}};
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
    ASSERT_TRUE(settings.loadXml("<TV><UseVMR>0</UseVMR><Capture_VideoBitRate>6000</Capture_VideoBitRate></TV>"));
    dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
    ctrl = plat::makeObject<CZTVCtrl>();
    logStart = plat::readFile(Ctl().TraceLogPath()).value_or("").size();
    Ctl().EnableTrace(true);
    ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, host.handle(), 0x8140), plat::S_OK);
    ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), 0, dom.get()), plat::S_OK);
    // Five messages are due: 1, then 15 three times, then 2.
    ASSERT_TRUE(host.waitFor(5));
    host.drain();
    // The three capture settings the connection keeps are each told to the host.
    ASSERT_EQ(host.got, (Msgs{{0x8140, 1}, {0x8140, 15}, {0x8140, 15}, {0x8140, 15}, {0x8140, 2}}))
        << Ctl().m_sLastError;
    CTVCont& tv = Ctl();
    ASSERT_TRUE(tv.m_bDVCR);
    // The steps towards the file output are logged even though the file filter ends up outside the
    // graph, as checked further down.
    EXPECT_EQ(Steps("connectDVCR"),
              (std::vector<std::string>{"Connecting DVCR", "cap. video to video conv. to tee", "tee to decoder",
                                        "tee to file out", "cap. audio to audio tee", "tee audio to file out",
                                        "decoder to video out"}));
    // The bit rate from the settings must survive the connection and not be replaced by another
    // value.
    EXPECT_EQ(tv.GetSettingInt("TV", "Capture_VideoBitRate", 0), 6000);
    plat::FilterGraph* g = tv.m_pGraph.get();
    // For this family the picture converter is kept in m_pAVIMuxFilter, and the capture filter
    // also has another graph name than on the other cards.
    ASSERT_EQ(g->findFilterByName("DVCR to MPEG2"), tv.m_pAVIMuxFilter);
    EXPECT_EQ(PeerName(tv.m_pAVIMuxFilter->findPin("Input")), "VBDVCR Capture");
    EXPECT_EQ(PeerName(tv.m_pAVIMuxFilter->findPin("Output")), "Infinite Pin Tee Filter");
    EXPECT_EQ(g->findFilterByName("Audio Tee"), tv.m_pTeeFilter2);
    EXPECT_FALSE(tv.m_pOutFileFilter->graph());  // the stand-in multiplexer has no pins of the family's names
    ExpectPictureAndSound();
}

TEST_F(CardList, TimeshiftedDvSourceFeedsTheBufferAndPlaysFromIt) {
    TestFilter mux("VBDVCRMUX", plat::CLSID_MPEG2Multiplexer, "{0B6B3A52-6C21-4F0E-9E55-0D7A1C2B3E41}");
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::VideoCapture;
    d.friendlyName = "Test VBDVCR Card";
    d.virtualKind = "analog";
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
    ASSERT_TRUE(settings.loadXml("<TV><UseVMR>0</UseVMR></TV>"));
    dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
    ctrl = plat::makeObject<CZTVCtrl>();
    logStart = plat::readFile(Ctl().TraceLogPath()).value_or("").size();
    Ctl().EnableTrace(true);
    ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, host.handle(), 0x8140), plat::S_OK);
    // The true passed here asks for timeshifting; the other tests pass false and get a single
    // graph.
    ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(true), 0, dom.get()), plat::S_OK);
    // The messages are only waited for and drained here; their values are not compared.
    ASSERT_TRUE(host.waitFor(5));
    host.drain();
    CTVCont& tv = Ctl();
    ASSERT_TRUE(tv.m_bDVCR);
    ASSERT_TRUE(tv.m_pStreamBufferSink && tv.m_pSourceGraph);
    const std::vector<std::string> steps = Steps("connectDVCR");
    const std::vector<std::string> golden = {"Connecting DVCR", "Connecting Timeshifting", "Remove Filters", "Add Filters",
                                             "Add Source Filters", "cap. to tee", "tee to out", "render audio"};
    // Only the beginning of the log is compared, so later steps may vary. The length has to be
    // checked first, because the range below would otherwise run past the end of steps.
    ASSERT_GE(steps.size(), golden.size());
    EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + long(golden.size())), golden);
    // The live side ends in the buffer; decoders and renderers wait in the second graph.
    EXPECT_EQ(tv.m_pGraph->findFilterByName("Buffer Sink"), tv.m_pStreamBufferSink);
    EXPECT_EQ(tv.m_pSourceGraph->findFilterByName("Buffer Source"), tv.m_pStreamBufferSource);
    // Each filter is looked for in both graphs, so one that was added to the live side as well
    // would be noticed.
    for (const char* name : {"Video Out", "Audio Out", "Video Decoder", "Audio Decoder"}) {
        EXPECT_TRUE(tv.m_pSourceGraph->findFilterByName(name)) << name;
        EXPECT_FALSE(tv.m_pGraph->findFilterByName(name)) << name;
    }
    EXPECT_EQ(PeerName(tv.m_pCaptureFilter->findPin("Capture")), "Infinite Pin Tee Filter");
}

TEST(DigitalTuner, AnalogueSideAndSharedOutputsArePrepared) {
    plat::MediaDevice analog;
    analog.category = plat::DeviceCategory::VideoCapture;
    analog.friendlyName = "Test Card";
    analog.virtualKind = "analog";
    analog.virtualOptions = {{"channels", "2,5,7"}};
    plat::MediaDevice digital;
    digital.category = plat::DeviceCategory::Tuner;
    digital.friendlyName = "Test DVB-T";
    digital.virtualKind = "digital";
    digital.networks = plat::kNetworkDvbT;
    digital.virtualOptions = {{"scantable", std::string(NDX_TEST_DATA) + "/dvb-t-two-multiplexes.conf"}};
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {analog, digital}, false));

    // Both rounds use the same device list but a new CTVCont and a new log offset, so nothing from
    // the first round counts in the second.
    for (bool withAnalogue : {true, false}) {
        SCOPED_TRACE(withAnalogue ? "with its analogue card" : "digital only");
        CTVCont tv;
        const size_t start = plat::readFile(tv.TraceLogPath()).value_or("").size();
        tv.EnableTrace(true);
        ASSERT_TRUE(tv.InitCaptureGraph());
        tv.m_aCaptureDevices.Enumerate();
        int analogIndex = -1, digitalIndex = -1;
        // The conditional picks which of the two variables receives i, so the order of enumeration
        // does not matter. With the analogue card at 0 and the digital one at 1, analogIndex
        // becomes 0 and digitalIndex 1. A kind that is not found stays at -1 and fails the checks
        // below.
        for (int i = 0; i < tv.m_aCaptureDevices.GetCount(); ++i)
            (tv.m_aCaptureDevices.GetAt(i)->m_bDigital ? digitalIndex : analogIndex) = i;
        ASSERT_GE(analogIndex, 0);
        ASSERT_GE(digitalIndex, 0);
        // m_nSpare links the digital tuner to its analogue card by index in the same device array;
        // -1 means it has none.
        tv.m_aCaptureDevices.GetAt(digitalIndex)->m_nSpare = withAnalogue ? analogIndex : -1;
        tv.m_nCaptureIndex = digitalIndex;
        tv.m_bUseVMR = false;
        ASSERT_TRUE(tv.AddFiltersForDTV());

        plat::FilterGraph* g = tv.m_pGraph.get();
        EXPECT_EQ(tv.m_bDigitalMode, !withAnalogue);
        EXPECT_EQ(g->findFilterByName("Analog Capture Device"), tv.m_pCaptureFilter);
        // Without an analogue card both sides of the comparison above are null and count as equal,
        // so this line settles which case it is.
        EXPECT_EQ(bool(tv.m_pCaptureFilter), withAnalogue);
        if (withAnalogue) {
            EXPECT_EQ(tv.m_pCaptureFilter->friendlyName(), "Test Card");
            // The card's tuner and crossbar are faces of its capture filter.
            EXPECT_EQ(tv.m_pTunerFilter, tv.m_pCaptureFilter);
            EXPECT_EQ(tv.m_pCrossbarFilter, tv.m_pCaptureFilter);
        } else {
            EXPECT_FALSE(tv.m_pTunerFilter);
        }
        EXPECT_EQ(g->findFilterByName("Infinite Pin Tee Filter"), tv.m_pTeeFilter);
        EXPECT_EQ(g->findFilterByName("Infinite Pin Tee Filter2"), tv.m_pTeeFilter2);
        EXPECT_EQ(g->findFilterByName("Video Out"), tv.m_pVideoFilter);
        EXPECT_EQ(g->findFilterByName("Audio Out"), tv.m_pAudioFilter);
        EXPECT_EQ(g->findFilterByName("Video Decoder"), tv.m_pVideoDecFilter);
        // Rules out that the comparison above held only because both sides were null.
        EXPECT_TRUE(tv.m_pVideoDecFilter);
        // The cast gives null for a missing filter as well as for one of another type, so this
        // checks both.
        EXPECT_TRUE(dynamic_cast<plat::Mpeg2Demultiplexer*>(tv.m_pMpegDemuxFilter.get()));
        EXPECT_FALSE(tv.m_pMpegDemuxFilter->graph());  // the digital graph adds it
        std::vector<std::string> steps;
        const std::string log = plat::readFile(tv.TraceLogPath()).value_or("");
        // The prefix is 19 characters long, 16 for the method name and 3 for " : ", hence the 19
        // in the substr below. Trimming also removes a carriage return left at the end of the
        // line.
        for (const std::string& line : plat::split(log.substr(std::min(start, log.size())), '\n'))
            if (line.rfind("AddFiltersForDTV : ", 0) == 0) steps.push_back(plat::trim(line.substr(19)));
        EXPECT_EQ(steps, (std::vector<std::string>{"Creating Enum", "Find Inf Tee", "Find File Writer", "Find Sound Out"}));
    }
}

TEST(HardwareRenderer, ChoiceFollowsTheSettings) {
    struct Case {
        const char* what;
        bool useVmr, forceVmr7, useEvp;
        plat::Guid clsid;
        bool vmr9;
        // The exact messages expected; an empty list means that the choice logs nothing under this
        // method's name.
        std::vector<std::string> steps;
    };
    // vmr9 is true only where renderer 9 is really used: in the forced case useVmr is on as well,
    // yet the flag must stay false.
    const Case cases[] = {
        {"plain renderer, mixing ones passed over", false, false, false, plat::CLSID_VideoRenderer, false,
         {"Find Video Renderer"}},
        {"mixing renderer 9", true, false, false, plat::CLSID_VideoMixingRenderer9, true, {"Create VMR"}},
        {"mixing renderer 7 forced", true, true, false, plat::CLSID_VideoMixingRenderer, false, {"Create VMR"}},
        {"enhanced renderer", false, false, true, plat::CLSID_EnhancedVideoRenderer, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CTVCont tv;
        const size_t logStart = plat::readFile(tv.TraceLogPath()).value_or("").size();
        tv.EnableTrace(true);
        // The graph has to exist first, because the chosen renderer is added to it as "Video Out".
        ASSERT_TRUE(tv.InitCaptureGraph());
        tv.m_bUseVMR = c.useVmr;
        tv.m_bForceVMR7 = c.forceVmr7;
        tv.m_bUseEVP = c.useEvp;
        // The first argument labels the trace lines. It is given with the class name, but the log
        // carries only the part after it, which is why the prefix below has no "CTVCont::".
        ASSERT_TRUE(tv.ChooseHardwareRenderer("CTVCont::AddFiltersForMPEG2", false));
        ASSERT_TRUE(tv.m_pVideoFilter);
        EXPECT_EQ(tv.m_pVideoFilter->classId(), c.clsid);
        EXPECT_EQ(tv.m_bVMR9, c.vmr9);
        EXPECT_EQ(tv.m_pGraph->findFilterByName("Video Out"), tv.m_pVideoFilter);
        if (!c.useVmr && !c.useEvp) {
            // The plain renderer must not offer the mixing renderers' configuration interface,
            // which shows that no mixing one was taken in its place.
            EXPECT_FALSE(plat::queryInterface<plat::VmrFilterConfig>(tv.m_pVideoFilter));
        }
        std::vector<std::string> steps;
        const std::string prefix = "AddFiltersForMPEG2 : ";
        const std::string log = plat::readFile(tv.TraceLogPath()).value_or("");
        for (const std::string& line : plat::split(log.substr(std::min(logStart, log.size())), '\n'))
            if (line.rfind(prefix, 0) == 0) steps.push_back(plat::trim(line.substr(prefix.size())));
        EXPECT_EQ(steps, c.steps);
    }
}

} // namespace
