// Channel changes through IZTVCtrl: the channel document, the lookups, the scanned
// channel list, and analogue channel changes and steps on the virtual card whose picture
// follows the channel.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "ChannelChangers.h"
#include "TVChannelInfo.h"
#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/media/analog.h"
#include "plat/media/devices.h"
#include "plat/media/renderers.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom_dispatch.h"
#include "tv/AutoTune.h"
#include "tv/TvPaths.h"
#include "tvctrl_fixture.h"

namespace fs = std::filesystem;

namespace {

using plat::Ref;

// A channel document served the way the shell hands it over.
struct ChannelDoc {
    // The dispatch object is built over the address of doc, so a ChannelDoc has to stay in scope
    // while the control may still read dom. A parse error is recorded with EXPECT, because a
    // constructor cannot use ASSERT, and the test then carries on.
    explicit ChannelDoc(const std::string& xml) {
        EXPECT_TRUE(doc.loadXml(xml));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&doc);
    }
    // doc stands before dom because members are destroyed in reverse order: the reference goes
    // first, while the document it was built over still exists.
    plat::xml::Document doc;
    plat::DispatchRef dom;
};

// ---- the channel record ----

TEST(ChannelRecord, ReadsTheAttributesTheChannelElementCarries) {
    ChannelDoc full(
        "<tvindo><channel number=\"12\" entry=\"3\" inputtype=\"1\" inputnumber=\"2\" videocap=\"x\" id=\"abc\" "
        "digitalid=\"d-1\" name=\"News\" image=\"n.png\" mapid=\"m\" profile=\"Sat\" digitalnumber=\"35\" "
        "subchannel=\"4\" programnumber=\"9\"/></tvindo>");
    CTVChannelInfo r;
    // Starts at a value other than 0, so the 0 checked below shows that the text "x" was converted
    // and written over the 5, and not skipped like an absent attribute.
    r.videocap = 5;
    ASSERT_TRUE(r.LoadXml(full.dom.get()));
    EXPECT_EQ(r.number, 12);
    EXPECT_EQ(r.entry, 3);
    EXPECT_EQ(r.inputtype, 1);
    EXPECT_EQ(r.inputnumber, 2);
    EXPECT_EQ(r.videocap, 0);  // text that is not a number
    EXPECT_EQ(r.id, "abc");
    EXPECT_EQ(r.digitalid, "d-1");
    EXPECT_EQ(r.name, "News");
    EXPECT_EQ(r.image, "n.png");
    EXPECT_EQ(r.mapid, "m");
    EXPECT_EQ(r.profile, "Sat");
    EXPECT_EQ(r.digitalnumber, 35);
    EXPECT_EQ(r.subchannel, 4);

    // Only the attributes present change the record.
    ChannelDoc numberOnly("<tvindo><channel number=\"7\"/><channel number=\"8\"/></tvindo>");
    // The copy starts with the full record. The document holds two channel elements, 7 and then 8,
    // and the result of 7 shows that the first one is read.
    CTVChannelInfo keep = r;
    ASSERT_TRUE(keep.LoadXml(numberOnly.dom.get()));
    EXPECT_EQ(keep.number, 7);
    EXPECT_EQ(keep.id, "abc");
    EXPECT_EQ(keep.subchannel, 4);

    // A document without a channel element leaves the record as it was; an object that
    // is no document gives no record.
    ChannelDoc none("<tvindo><other number=\"3\"/></tvindo>");
    CTVChannelInfo same = r;
    // True here does not mean that a channel was found, just that the object could be read as a
    // document. False is the answer for an object of another kind and for null, as the last two
    // checks show.
    EXPECT_TRUE(same.LoadXml(none.dom.get()));
    EXPECT_EQ(same.number, 12);
    plat::DispatchRef notADoc = plat::makeObject<CZTVCtrl>();
    EXPECT_FALSE(same.LoadXml(notADoc.get()));
    EXPECT_FALSE(same.LoadXml(nullptr));
}

// ---- lookups and the scanned list ----

TEST(ChannelLookups, DigitalChannelByIdOrNumberProfileByNameFrequencyByChannel) {
    CTVCont tv;
    // The list owns its entries through unique_ptr, and the lookups answer with an index into it:
    // "a" is at 0, "b" at 1 and "c" at 2.
    auto add = [&](const char* id, int number) {
        auto c = std::make_unique<CDgChan>();
        c->m_sId = id;
        c->m_nNumber = number;
        tv.m_aDTVChannels.push_back(std::move(c));
    };
    add("a", 4);
    add("b", 5);
    add("c", 5);
    // Two entries carry number 5. Without an id the first of them wins, index 1; with the id "c"
    // the search passes over it and gives index 2.
    EXPECT_EQ(tv.FindDigitalChannel(5, ""), 1);
    EXPECT_EQ(tv.FindDigitalChannel(5, "c"), 2);
    // Entry 0 does have number 4, yet the answer is -1: once an id is given, a matching number
    // does not make up for an id that differs.
    EXPECT_EQ(tv.FindDigitalChannel(4, "C"), -1);  // ids compare exactly
    EXPECT_EQ(tv.FindDigitalChannel(9, ""), -1);

    tv.m_aTuneProfiles.push_back(std::make_unique<CTVTuneProfile>());
    // The profile answers to "default" although no name is set on it here. The pointer returned is
    // the one the vector owns, so it is good for as long as the entry stays in m_aTuneProfiles.
    EXPECT_EQ(tv.FindTuneProfile("default"), tv.m_aTuneProfiles[0].get());
    EXPECT_EQ(tv.FindTuneProfile("Sat"), nullptr);

    // Channel 3 is in the table twice and the flag tells the two apart: true gives index 0, false
    // gives index 1. Channel 5 is missing, which gives -1.
    tv.m_aAutoTune = {{3, 100, true}, {3, 200, false}, {4, 300, false}};
    EXPECT_EQ(tv.FindFrequencyEntry(3, true), 0);
    EXPECT_EQ(tv.FindFrequencyEntry(3, false), 1);
    EXPECT_EQ(tv.FindFrequencyEntry(5, true), -1);
}

// The path of the list is made from the capture device's name and the profile's connect input,
// here 2. The capture index, the current profile and that input are therefore set first. A bare
// CTVCont is enough; no control or graph is built.
TEST(ChannelLookups, ScannedListComesFromTheProfilesTunedFile) {
    tvtest::UseVirtualCard("Scan Card");
    CTVCont tv;
    ASSERT_GT(tv.m_aCaptureDevices.GetCount(), 0);
    tv.m_nCaptureIndex = 0;
    tv.m_aTuneProfiles.push_back(std::make_unique<CTVTuneProfile>());
    tv.m_pCurProfile = tv.m_aTuneProfiles[0].get();
    tv.m_pCurProfile->m_nTunerConnectInput = 2;
    const std::string path = TunedChannelsPath(tv.m_aCaptureDevices.GetAt(0)->m_sDeviceName, 2);
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before LoadDigitalChannels reads it. The two SubChannel elements give two entries, with
    // none extra for the Channel around them. "Two" has no number or freq of its own and takes 27
    // and 522000 from its Channel.
    std::ofstream(path) << "<Channels><Channel number=\"27\" name=\"One\" id=\"x1\" freq=\"522000\" serviceid=\"4\">"
                           "<SubChannel name=\"One\" serviceid=\"4\"/><SubChannel name=\"Two\" serviceid=\"5\"/>"
                           "</Channel></Channels>";
    tv.LoadDigitalChannels();
    ASSERT_EQ(tv.m_aDTVChannels.size(), 2u);
    EXPECT_EQ(tv.m_aDTVChannels[1]->m_sName, "Two");
    EXPECT_EQ(tv.m_aDTVChannels[1]->m_nNumber, 27);
    EXPECT_EQ(tv.m_aDTVChannels[1]->m_nFreq, 522000);
    EXPECT_GE(tv.FindDigitalChannel(27, ""), 0);
    // With the file gone, loading again must leave an empty list. This shows that a load replaces
    // what was there: the two entries from before are neither kept nor added to.
    fs::remove(path);
    tv.LoadDigitalChannels();
    EXPECT_TRUE(tv.m_aDTVChannels.empty());
}

// ---- the live control on the virtual analogue card ----

class Channels : public ::testing::Test {
protected:
    void SetUp() override {
        plat::setInstallFolder(NDX_RESOURCES_DIR);  // the analogue channel tables
        // Channel changes wait through this hook, so the delays are recorded in sleeps and cost
        // the test no time. The lambda holds this, and therefore TearDown must take it out before
        // the fixture is destroyed.
        ChangerTiming::SetSleeper([this](uint32_t ms) { sleeps.push_back(ms); });
    }
    // Runs after a failed ASSERT as well, so ctrl or its media control may be missing and both are
    // checked. The graph is stopped while the control still exists, and the empty sleeper replaces
    // the one that points into this fixture.
    void TearDown() override {
        if (ctrl && Ctl().m_pMediaControl) Ctl().m_pMediaControl->stop();
        ChangerTiming::SetSleeper({});
    }
    // Brings the control up in the two steps a host uses: Init with the settings, then InitStage2
    // with the first channel, after which the graph is started. With stage2 false it stops after
    // Init: the tuner control exists, but firstChannel is not used and nothing runs.
    void Build(const std::string& settingsXml, const char* firstChannel = "<tvindo><channel number=\"2\"/></tvindo>",
               bool stage2 = true) {
        tvtest::UseVirtualCard();
        ASSERT_TRUE(settings.loadXml(settingsXml));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), 0, dom.get()), plat::S_OK);
        ASSERT_TRUE(Ctl().m_bInitialized);
        ASSERT_TRUE(Ctl().m_pTvTunerControl);
        if (!stage2) return;
        ChannelDoc first(firstChannel);
        ASSERT_EQ(plat::call<&IZTVCtrl::InitStage2>(ctrl, plat::VariantBool(false), first.dom.get()), plat::S_OK);
        ASSERT_TRUE(Ctl().m_bStage2Done);
        // A result of 0 or more counts as success here, so the check is not a comparison with
        // S_OK.
        ASSERT_TRUE(Ctl().m_pMediaControl->run() >= 0);
    }
    // The unchecked cast holds because Build and BuildHybrid both create ctrl as a CZTVCtrl. It
    // needs ctrl to be set, so it can be used once one of them has got that far.
    CTVCont& Ctl() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }
    // Asks the tuner itself, while Channel() below asks the control through its interface. The two
    // can differ: under a channel lock the tuner stays on 5 while the control reports 27. If the
    // tuner gives no answer, -1 comes back.
    int32_t TunerChannel() {
        int32_t c = -1;
        Ctl().m_pTvTunerControl->getChannel(&c);
        return c;
    }
    int32_t Channel() {
        int32_t c = -1;
        EXPECT_EQ(plat::call<&IZTVCtrl::Channel>(ctrl, &c), plat::S_OK);
        return c;
    }
    // The renderer's picture once one has arrived that differs from `other`.
    std::vector<uint8_t> Picture(const std::vector<uint8_t>& other = {}) {
        // The picture comes from the video filter when that offers BasicVideo, and otherwise from
        // the graph, which offers it too. The choice is made again on each call, since a switch
        // between analogue and digital may change the filters.
        auto* video = dynamic_cast<plat::BasicVideo*>(Ctl().m_pVideoFilter.get());
        if (!video) video = Ctl().m_pGraph.get();
        std::vector<uint8_t> image;
        plat::LoopOptions o;
        o.timeoutMs = 60000;
        o.pollMs = 20;
        plat::runUntil(
            [&] {
                // The first call, without a buffer, asks for the size in bytes; the second fills a
                // buffer of that size. A failure or an empty size means that no frame is there
                // yet, and the loop tries again 20 ms later.
                int32_t size = 0;
                if (plat::failed(video->getCurrentImage(&size, nullptr)) || size <= 0) return false;
                image.assign(size_t(size), 0);
                if (plat::failed(video->getCurrentImage(&size, image.data()))) return false;
                // Without an earlier picture to compare, the first frame will do. Otherwise frames
                // of the old channel, which may still arrive after the change, are passed over
                // until one differs in at least one byte.
                return other.empty() || image != other;
            },
            o);
        // After 60 seconds without success the last buffer is returned as it stands, possibly
        // empty or equal to other. Callers therefore check the result themselves with ASSERT_FALSE
        // on empty() or EXPECT_NE.
        return image;
    }

    // The order matters on destruction: ctrl is released first, then dom, and last the settings
    // document that dom was built over.
    plat::xml::Document settings;
    plat::DispatchRef dom;
    plat::DispatchRef ctrl;
    std::vector<uint32_t> sleeps;
};

TEST_F(Channels, SetChannelUpDownAndLastTuneTheCardAndThePictureFollows) {
    // A delay of 40 and not 0 makes the waits visible in sleeps, where they are counted after the
    // first SetChannel.
    Build("<TV><UseVMR>0</UseVMR><DelayChannelChange>40</DelayChannelChange></TV>");
    EXPECT_EQ(TunerChannel(), 2);
    EXPECT_EQ(Channel(), 2);
    std::vector<uint8_t> two = Picture();
    ASSERT_FALSE(two.empty()) << "no frame reached the renderer";

    ChannelDoc five("<tvindo><channel number=\"5\" id=\"ch-5\" inputtype=\"0\" inputnumber=\"0\"/></tvindo>");
    ASSERT_EQ(plat::call<&IZTVCtrl::SetChannel>(ctrl, 5, five.dom.get()), plat::S_OK);
    EXPECT_EQ(TunerChannel(), 5);
    EXPECT_EQ(Channel(), 5);
    std::string id;
    EXPECT_EQ(plat::call<&IZTVCtrl::ChannelID>(ctrl, &id), plat::S_OK);
    EXPECT_EQ(id, "ch-5");
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{40, 40}));  // the first channel, then this one
    std::vector<uint8_t> fivePic = Picture(two);
    EXPECT_NE(fivePic, two);

    plat::DispatchRef window;
    // The document passed in still names channel 5 and the id "ch-5". The tuner ends on 7, so the
    // number argument decides, and the id left from the change before is emptied and not carried
    // over to the new channel.
    ASSERT_EQ(plat::call<&IZTVCtrl::GoUpChannel>(ctrl, 7, plat::VariantBool(true), five.dom.get(), &window),
              plat::S_OK);
    EXPECT_FALSE(window);  // the graph was not rebuilt
    EXPECT_EQ(TunerChannel(), 7);
    EXPECT_EQ(Channel(), 7);
    EXPECT_EQ(plat::call<&IZTVCtrl::ChannelID>(ctrl, &id), plat::S_OK);
    EXPECT_EQ(id, "");  // with bDelay the document is not read
    std::vector<uint8_t> seven = Picture(fivePic);
    EXPECT_NE(seven, fivePic);

    // Both the document and the place for the window may be null; the number alone is enough for
    // the step. The same holds for GoLastChannel below.
    ASSERT_EQ(plat::call<&IZTVCtrl::GoDownChannel>(ctrl, 5, plat::VariantBool(false), static_cast<plat::Dispatch*>(nullptr), static_cast<plat::DispatchRef*>(nullptr)), plat::S_OK);
    EXPECT_EQ(TunerChannel(), 5);
    std::vector<uint8_t> back = Picture(seven);
    EXPECT_NE(back, seven);

    ASSERT_EQ(plat::call<&IZTVCtrl::GoLastChannel>(ctrl, 2, plat::VariantBool(false), static_cast<plat::Dispatch*>(nullptr), static_cast<plat::DispatchRef*>(nullptr)), plat::S_OK);
    EXPECT_EQ(TunerChannel(), 2);
    EXPECT_EQ(Channel(), 2);  // a plain tuner goes through the full change
    EXPECT_NE(Picture(back), back);
}

TEST_F(Channels, SetChannelBeforeStageTwoDoesNothing) {
    Build("<TV><UseVMR>0</UseVMR><DelayChannelChange>0</DelayChannelChange></TV>", "", false);
    const int32_t before = TunerChannel();
    ChannelDoc seven("<tvindo><channel number=\"7\"/></tvindo>");
    // S_OK comes back although nothing is tuned, so a caller cannot tell from the result that the
    // control was not ready for a channel yet.
    EXPECT_EQ(plat::call<&IZTVCtrl::SetChannel>(ctrl, 7, seven.dom.get()), plat::S_OK);
    EXPECT_EQ(TunerChannel(), before);
    // Guards the check above: had the tuner already stood on 7, an unchanged channel would prove
    // nothing.
    EXPECT_NE(before, 7);
}

TEST_F(Channels, ChannelLockKeepsTheTunerAndTheProgramTunesTheBox) {
    // The process id keeps test runs side by side from seeing one another's files. The name ends
    // in a dash so that the channel number can follow it directly.
    const fs::path flag = fs::path(plat::tempFolder()) / ("lock-" + std::to_string(::getpid()) + "-");
    // In the program's command line, [c] is replaced by the channel number. For channel 27 touch
    // is given the flag path with 27 at its end, so the file that appears shows both that the
    // program ran and which number it got.
    Build("<TV><UseVMR>0</UseVMR><DelayChannelChange>0</DelayChannelChange><ChannelLock>5</ChannelLock>"
          "<ChannelSendDigit>0</ChannelSendDigit><ChannelProg>/usr/bin/touch " +
          flag.string() + "[c]</ChannelProg></TV>");
    // Build passes channel 2 as the first channel, yet the tuner stands on 5: the lock already
    // holds during stage two.
    EXPECT_EQ(TunerChannel(), 5);
    ASSERT_EQ(plat::call<&IZTVCtrl::SetChannel>(ctrl, 27, nullptr), plat::S_OK);
    EXPECT_EQ(TunerChannel(), 5);
    EXPECT_EQ(Channel(), 27);
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 10;
    // The program is a process of its own, and its file may appear after SetChannel has returned.
    // The file is therefore polled for and not checked once.
    EXPECT_EQ(plat::runUntil([&] { return fs::exists(flag.string() + "27"); }, o), plat::LoopResult::Done);
    // Channel 2 from Build may have left a file in the same way. fs::remove just returns false
    // when there is none.
    fs::remove(flag.string() + "2");
    fs::remove(flag.string() + "27");
}

TEST_F(Channels, FrequencyTableTunesTheChannelsStoredFrequency) {
    // The stored table puts channel 9 on channel 7's carrier.
    auto table = plat::analogChannelTable(1, plat::TunerInput::Cable);
    uint32_t seven = 0;
    for (auto& [c, hz] : table)
        if (c == 7) seven = hz;
    ASSERT_NE(seven, 0u);
    // A frequency's place in the vector is its channel less one, and 0 means that nothing is
    // stored. Index 8 is channel 9, so the loaded table has a single entry although nine values
    // are written.
    std::vector<uint32_t> freqs(9, 0);
    freqs[8] = seven;
    // Written before Build, because the control loads the table while it is being set up. The
    // country 1 and the cable flag have to match the tuner's own, as they select the stored table
    // that is read.
    ASSERT_TRUE(WriteAutoTuneFrequencies(freqs, 1, true, true));
    Build("<TV><UseVMR>0</UseVMR><DelayChannelChange>0</DelayChannelChange><UseFreqs>1</UseFreqs></TV>");
    ASSERT_EQ(Ctl().FindFrequencyEntry(9, true), 0);
    int32_t count = 0, channel = 0, hz = 0;
    EXPECT_EQ(plat::call<&IZTVCtrl::TunedChannelsCount>(ctrl, &count), plat::S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(plat::call<&IZTVCtrl::GetTunedChannel>(ctrl, 0, &channel, &hz), plat::S_OK);
    EXPECT_EQ(channel, 9);
    EXPECT_EQ(uint32_t(hz), seven);
    // Marks both values so that a write would show. Index 1 is one past the single entry: the call
    // fails, and the channel keeps its -5.
    channel = hz = -5;
    EXPECT_EQ(plat::call<&IZTVCtrl::GetTunedChannel>(ctrl, 1, &channel, &hz), plat::E_FAIL);
    EXPECT_EQ(channel, -5);

    // A channel outside the table goes by number.
    std::vector<uint8_t> two = Picture();
    ASSERT_EQ(plat::call<&IZTVCtrl::SetChannel>(ctrl, 5, nullptr), plat::S_OK);
    EXPECT_EQ(TunerChannel(), 5);
    std::vector<uint8_t> five = Picture(two);
    ASSERT_EQ(plat::call<&IZTVCtrl::SetChannel>(ctrl, 9, nullptr), plat::S_OK);
    // The frequency is asked for here and not the tuner's channel: for channel 9 the stored value
    // is channel 7's carrier, while the control goes on to report 9.
    int32_t now = 0;
    Ctl().m_pTvTunerControl->getVideoFrequency(&now);
    EXPECT_EQ(uint32_t(now), seven);
    EXPECT_EQ(Channel(), 9);
    EXPECT_NE(Picture(five), five);
}

TEST_F(Channels, InputsFormatAndScanWithoutTuner) {
    Build("<TV><UseVMR>0</UseVMR><DelayChannelChange>0</DelayChannelChange></TV>", "", false);
    CTVCont& c = Ctl();
    int32_t type = 0;
    // Before stage two only the input to route to is chosen.
    EXPECT_EQ(plat::call<&IZTVCtrl::SetInputType>(ctrl, int32_t(citSVideo)), plat::S_OK);
    EXPECT_EQ(c.m_nDefaultPin, c.m_nSuperVideoPin);
    // The fallback of -99 would come back if the setting were missing, so equality with the pin
    // also shows that a value was stored.
    EXPECT_EQ(c.GetSettingInt("TV", "DefaultPin", -99), c.m_nSuperVideoPin);  // kept for the next start
    EXPECT_EQ(plat::call<&IZTVCtrl::InputType>(ctrl, &type), plat::S_OK);
    EXPECT_EQ(type, citSVideo);
    // No input uses pin 99. InputType then falls back to the tuner and reports no error.
    c.m_nDefaultPin = 99;
    EXPECT_EQ(plat::call<&IZTVCtrl::InputType>(ctrl, &type), plat::S_OK);
    EXPECT_EQ(type, citTuner);
    // 9 is no known input type. The call still returns S_OK, and the pin of 99 set by hand above
    // stays, which shows that the value was ignored.
    EXPECT_EQ(plat::call<&IZTVCtrl::SetInputType>(ctrl, 9), plat::S_OK);
    EXPECT_EQ(c.m_nDefaultPin, 99);
    EXPECT_EQ(plat::call<&IZTVCtrl::SetTVFormat>(ctrl, plat::AnalogVideo_PAL_B), plat::S_OK);
    EXPECT_EQ(c.m_nTunerVideoStandard, plat::AnalogVideo_PAL_B);
    // Takes the tuner away from a control that otherwise started normally. A scan has nothing to
    // step through the channels with and returns E_FAIL.
    c.m_pTvTunerControl = nullptr;
    EXPECT_EQ(plat::call<&IZTVCtrl::AutoTuneChannels>(ctrl, 1, int32_t(citCable)), plat::E_FAIL);
}

} // namespace

namespace {

TEST_F(Channels, ProfileInDigitalModeSwitchesTheGraphAndBack) {
    // The profile is stored as "Digital" and the channel below asks for "digital", so profile
    // names match without regard to case. Its TunerMode is what makes a channel of this profile
    // switch the graph.
    Build("<TV><UseVMR>0</UseVMR><DelayChannelChange>0</DelayChannelChange>"
          "<TuneProfiles><Profile name=\"Digital\"><TunerMode>16</TunerMode><DelayChannelChange>0</DelayChannelChange>"
          "</Profile></TuneProfiles></TV>");
    CTVCont& c = Ctl();
    std::vector<uint8_t> two = Picture();
    ASSERT_FALSE(two.empty());
    ChannelDoc digital("<tvindo><channel number=\"27\" profile=\"digital\"/></tvindo>");
    ASSERT_EQ(plat::call<&IZTVCtrl::SetChannel>(ctrl, 27, digital.dom.get()), plat::S_OK);
    EXPECT_TRUE(c.m_bDigitalMode);
    EXPECT_NE(c.m_nNetworkKind, 0);
    // The switch takes the analogue capture filter out of the graph, and a video output is there
    // for the digital side. Both lookups go through c.m_pGraph afresh, as the switch may put
    // another graph there.
    EXPECT_FALSE(c.m_pGraph->findFilterByName("Capture Device"));
    EXPECT_TRUE(c.m_pGraph->findFilterByName("Video Out"));
    // The same record again does not switch.
    ASSERT_EQ(plat::call<&IZTVCtrl::SetChannel>(ctrl, 27, digital.dom.get()), plat::S_OK);
    EXPECT_TRUE(c.m_bDigitalMode);

    // The settings list no profile named Default, yet a channel can name it to get back to the
    // analogue graph.
    ChannelDoc analogue("<tvindo><channel number=\"7\" profile=\"Default\"/></tvindo>");
    ASSERT_EQ(plat::call<&IZTVCtrl::SetChannel>(ctrl, 7, analogue.dom.get()), plat::S_OK);
    EXPECT_FALSE(c.m_bDigitalMode);
    EXPECT_EQ(c.m_nNetworkKind, 0);
    EXPECT_TRUE(c.m_pGraph->findFilterByName("Capture Device"));
    EXPECT_EQ(TunerChannel(), 7);
    // The graph is started here by the caller after the switch; without a running graph no frames
    // of channel 7 would arrive for Picture to find.
    ASSERT_TRUE(c.m_pMediaControl->run() >= 0);
    std::vector<uint8_t> seven = Picture(two);
    ASSERT_FALSE(seven.empty());
    EXPECT_NE(seven, two);
}

} // namespace

namespace {

TEST_F(Channels, ScanStoresTheChannelsWithSignalAndReloadsTheTable) {
    Build("<TV><UseVMR>0</UseVMR><DelayChannelChange>0</DelayChannelChange></TV>");
    ASSERT_EQ(plat::call<&IZTVCtrl::AutoTuneChannels>(ctrl, 1, int32_t(citCable)), plat::S_OK);
    int32_t count = 0;
    ASSERT_EQ(plat::call<&IZTVCtrl::TunedChannelsCount>(ctrl, &count), plat::S_OK);
    ASSERT_EQ(count, 3);  // the card's stations
    std::vector<int32_t> channels;
    // The entries are read by index from 0 to count - 1, in the order the scan stored them. The
    // comparison after the loop relies on that order: 2, 5, 7.
    for (int32_t i = 0; i < count; ++i) {
        int32_t ch = 0, hz = 0;
        ASSERT_EQ(plat::call<&IZTVCtrl::GetTunedChannel>(ctrl, i, &ch, &hz), plat::S_OK);
        EXPECT_GT(hz, 0);
        channels.push_back(ch);
    }
    EXPECT_EQ(channels, (std::vector<int32_t>{2, 5, 7}));
    // The store other programs read holds the same.
    std::vector<uint32_t> stored = ReadAutoTuneFrequencies(1, true);
    // The stored values are placed by channel less one, so at least seven are needed to reach
    // channel 7. Index 4 is channel 5, which has a station; index 3 is channel 4, which has none
    // and holds 0.
    ASSERT_GE(stored.size(), 7u);
    EXPECT_NE(stored[4], 0u);
    EXPECT_EQ(stored[3], 0u);
}

} // namespace

namespace {

// A hybrid card: the analogue virtual card and an ATSC tuner of the same name.
class HybridChannels : public Channels {
protected:
    // Repeats the steps of Build instead of calling it, because Build installs the plain virtual
    // card. Here the list of two devices must be in place before Init, and the device's type and
    // the service list before InitStage2.
    void BuildHybrid() {
        plat::MediaDevice card;
        card.category = plat::DeviceCategory::VideoCapture;
        card.friendlyName = "Test Card";
        card.virtualKind = "analog";
        card.virtualOptions = {{"channels", "2,5,7"}};
        plat::MediaDevice atsc;
        atsc.category = plat::DeviceCategory::Tuner;
        atsc.friendlyName = "Test Card ATSC";
        atsc.networks = plat::kNetworkAtsc;
        atsc.virtualKind = "digital";
        atsc.virtualOptions = {{"scantable", std::string(NDX_TEST_DATA) + "/atsc-virtual.conf"}};
        // The folder is made first so that the list can be written. The list has to exist by the
        // time Init looks for capture devices.
        plat::makeFolders(plat::parentPath(plat::deviceListPath()));
        ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {card, atsc}, false));
        ASSERT_TRUE(settings.loadXml("<TV><UseVMR>0</UseVMR><DelayChannelChange>0</DelayChannelChange>"
                                     "<TuneProfiles><Profile name=\"Air\"><TunerMode>16</TunerMode>"
                                     "<DelayChannelChange>0</DelayChannelChange></Profile></TuneProfiles></TV>"));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), 0, dom.get()), plat::S_OK);
        ASSERT_TRUE(Ctl().m_bInitialized);
        // GetAt gives a pointer to the entry the controller itself uses, so changing the type
        // through d changes what the controller sees from then on.
        CCaptureDevice* d = Ctl().m_aCaptureDevices.GetAt(Ctl().m_nCaptureIndex);
        ASSERT_TRUE(d);
        // The configuration program lists the card as the ATSC tuner it also is.
        d->m_nType = kDeviceATSC;
        // The scanner's list of the tuner's services.
        const std::string path = TunedChannelsPath(d->m_sDeviceName, 0);
        fs::create_directories(fs::path(path).parent_path());
        // One Channel with two SubChannel elements, which load as two services: both take the
        // major number 14, and the minor number tells them apart. The statement's end closes the
        // file, so it is complete before the switch to digital reads it.
        std::ofstream(path) << "<Channels><Channel number=\"14\" major=\"14\" minor=\"1\" name=\"KNDX-HD\" id=\"kndx-hd\">"
                               "<SubChannel name=\"KNDX-HD\" minor=\"1\"/><SubChannel name=\"KNDX-SD\" minor=\"2\"/>"
                               "</Channel></Channels>";
        ChannelDoc first("<tvindo><channel number=\"2\"/></tvindo>");
        ASSERT_EQ(plat::call<&IZTVCtrl::InitStage2>(ctrl, plat::VariantBool(false), first.dom.get()), plat::S_OK);
        ASSERT_TRUE(Ctl().m_pMediaControl->run() >= 0);
    }
};

TEST_F(HybridChannels, ChannelDocumentTunesTheScannedServiceAndSwitchesBack) {
    // A failed ASSERT inside BuildHybrid leaves just that function. This wrapper ends the test
    // too, so the lines below do not run on a control that was half built.
    ASSERT_NO_FATAL_FAILURE(BuildHybrid());
    CTVCont& c = Ctl();
    std::vector<uint8_t> analogue = Picture();
    ASSERT_FALSE(analogue.empty());

    // The record names the digital profile and the service by physical channel and
    // sub-channel; the scanned list gives its major number.
    ChannelDoc sd("<tvindo><channel number=\"14\" digitalnumber=\"14\" subchannel=\"2\" id=\"sd\" profile=\"Air\"/>"
                  "</tvindo>");
    ASSERT_EQ(plat::call<&IZTVCtrl::SetChannel>(ctrl, 14, sd.dom.get()), plat::S_OK);
    ASSERT_TRUE(c.m_bDigitalMode);
    ASSERT_EQ(c.m_nNetworkKind, 3);
    EXPECT_FALSE(c.m_pGraph->findFilterByName("Capture Device"));
    EXPECT_TRUE(c.m_pGraph->findFilterByName("Video Out"));
    ASSERT_EQ(c.m_aDTVChannels.size(), 2u);
    plat::TuneRequest req;
    // CurrentRequest answers whether there is a request at all, so it is asserted before the
    // fields of req are read. Physical channel and minor number come from the document's
    // digitalnumber and subchannel.
    ASSERT_TRUE(c.m_BDAGraph.CurrentRequest(&req));
    EXPECT_EQ(req.physicalChannel, 14);
    EXPECT_EQ(req.majorChannel, 14);
    EXPECT_EQ(req.minorChannel, 2);
    EXPECT_GT(c.m_BDAGraph.SignalStrength(), 0);
    EXPECT_EQ(Channel(), 14);
    ASSERT_TRUE(c.m_pMediaControl->run() >= 0);
    std::vector<uint8_t> sdPic = Picture(analogue);
    ASSERT_FALSE(sdPic.empty());
    EXPECT_NE(sdPic, analogue);

    // Another sub-channel of the same multiplex stays in the digital graph.
    ChannelDoc hd("<tvindo><channel number=\"14\" digitalnumber=\"14\" subchannel=\"1\" id=\"hd\" profile=\"Air\"/>"
                  "</tvindo>");
    ASSERT_EQ(plat::call<&IZTVCtrl::SetChannel>(ctrl, 14, hd.dom.get()), plat::S_OK);
    // req is filled anew with the latest tune. Physical channel and profile are the same as
    // before, so the minor number, 1 and no longer 2, shows that the new service was taken.
    ASSERT_TRUE(c.m_BDAGraph.CurrentRequest(&req));
    EXPECT_EQ(req.minorChannel, 1);
    EXPECT_TRUE(c.m_bDigitalMode);
    std::vector<uint8_t> hdPic = Picture(sdPic);
    EXPECT_NE(hdPic, sdPic);

    // Back to the analogue graph with a channel of the default profile: its picture shows.
    ChannelDoc five("<tvindo><channel number=\"5\" profile=\"Default\"/></tvindo>");
    ASSERT_EQ(plat::call<&IZTVCtrl::SetChannel>(ctrl, 5, five.dom.get()), plat::S_OK);
    EXPECT_FALSE(c.m_bDigitalMode);
    EXPECT_EQ(c.m_nNetworkKind, 0);
    EXPECT_TRUE(c.m_pGraph->findFilterByName("Capture Device"));
    // Going back must remove the digital source as well as restore the capture filter; a graph
    // holding both would have two sources for the one picture.
    EXPECT_FALSE(c.m_pGraph->findFilterByName("Network Provider"));
    EXPECT_EQ(TunerChannel(), 5);
    ASSERT_TRUE(c.m_pMediaControl->run() >= 0);
    std::vector<uint8_t> five5 = Picture(analogue);
    ASSERT_FALSE(five5.empty());
    EXPECT_NE(five5, analogue);
}

} // namespace

namespace {

// The video carrier of a channel in the tuner's current table.
uint32_t CarrierOf(plat::AnalogTvTuner& tuner, int32_t channel) {
    // The table depends on the country and on the input the tuner is set to, so both are asked of
    // the tuner. A channel that is not in that table gives 0, which callers must not take for a
    // frequency.
    int32_t country = 1;
    tuner.getCountryCode(&country);
    plat::TunerInput input = plat::TunerInput::Cable;
    tuner.getInputType(&input);
    for (const auto& [ch, hz] : plat::analogChannelTable(country, input))
        if (ch == channel) return hz;
    return 0;
}

TEST_F(Channels, TunerByFrequencyAndChannelRangeFollowTheRoutedInput) {
    Build("<TV><UseVMR>0</UseVMR><DelayChannelChange>0</DelayChannelChange></TV>");
    CTVCont& c = Ctl();
    plat::AnalogTvTuner& tuner = *c.m_pTvTunerControl;
    const uint32_t seven = CarrierOf(tuner, 7);
    ASSERT_NE(seven, 0u);

    // By frequency: the table's carrier tunes its channel, with the control's standard.
    ASSERT_TRUE(c.TuneFrequency(int32_t(seven), 0));
    EXPECT_EQ(TunerChannel(), 7);
    ASSERT_TRUE(c.TuneFrequencyKs(int32_t(CarrierOf(tuner, 5)), 0));
    EXPECT_EQ(TunerChannel(), 5);
    // A frequency off the table (a hand-set one) is tuned as it is, on the nearest channel;
    // one outside the television band is refused.
    ASSERT_TRUE(c.TuneFrequencyKs(int32_t(seven) + 30000, 0));
    EXPECT_EQ(TunerChannel(), 7);
    int32_t hz = 0;
    tuner.getVideoFrequency(&hz);
    EXPECT_EQ(hz, int32_t(seven) + 30000);
    // 20 MHz lies below the band. The second refusal takes its limit from the tuner's own
    // capabilities and goes 1 Hz above the highest frequency. Neither attempt moves the tuner,
    // which is still on 7 afterwards.
    EXPECT_FALSE(c.TuneFrequencyKs(20000000, 0));
    CKsTunerModeCaps caps;
    ASSERT_TRUE(c.m_KsTuner.GetModeCaps(CKsTuner::kModeTV, &caps));
    EXPECT_FALSE(c.TuneFrequencyKs(caps.nMaxFrequency + 1, 0));
    EXPECT_EQ(TunerChannel(), 7);

    // The range answers only while the tuner feeds the picture.
    ASSERT_GT(c.m_nMaxChannel, c.m_nMinChannel);
    // -1 is let through as a value of its own, apart from the range. Of the real channels both
    // ends count as inside, and one step beyond either end is refused.
    EXPECT_TRUE(c.IsChannelInRange(-1));
    EXPECT_TRUE(c.IsChannelInRange(c.m_nMinChannel));
    EXPECT_TRUE(c.IsChannelInRange(c.m_nMaxChannel));
    EXPECT_FALSE(c.IsChannelInRange(c.m_nMinChannel - 1));
    EXPECT_FALSE(c.IsChannelInRange(c.m_nMaxChannel + 1));
    // Channel 5 lies inside the range, but with composite video routed the answer is false;
    // routing back to the tuner makes it true again without any new tuning.
    c.GoCVideo(false);
    EXPECT_FALSE(c.IsChannelInRange(5));
    c.GoTuner(false);
    EXPECT_TRUE(c.IsChannelInRange(5));
    // The extra reference keeps the tuner alive while the controller's own is null; the local
    // reference tuner points at the same object. It is put back afterwards so that the controller
    // ends the test with its tuner.
    plat::Ref<plat::AnalogTvTuner> keep = c.m_pTvTunerControl;
    c.m_pTvTunerControl = nullptr;
    EXPECT_FALSE(c.IsChannelInRange(5));
    c.m_pTvTunerControl = keep;
}

TEST_F(Channels, StoredPictureControlsAndTunerValuesReachTheCard) {
    Build("<TV><UseVMR>0</UseVMR><DelayChannelChange>0</DelayChannelChange>"
          "<ProcAmp_0>40</ProcAmp_0><ProcAmp_3>150</ProcAmp_3><TunerTuningSpace>7</TunerTuningSpace></TV>");
    CTVCont& c = Ctl();
    auto amp = plat::queryInterface<plat::VideoProcAmp>(c.m_pCaptureFilter);
    ASSERT_TRUE(amp);
    auto value = [&](plat::ProcAmpProperty p) {
        int32_t v = -1;
        amp->get(p, &v);
        return v;
    };
    // Stage two applied them; a property without a stored value takes its default.
    EXPECT_EQ(value(plat::ProcAmpProperty::Brightness), 40);
    EXPECT_EQ(value(plat::ProcAmpProperty::Saturation), 150);
    EXPECT_EQ(value(plat::ProcAmpProperty::Contrast), 100);
    // Both values are changed on the card directly, past the control. ApplyProcAmp has to bring
    // back the stored 40 and also the default 100; had it written just the stored properties,
    // contrast would stay at 10.
    amp->set(plat::ProcAmpProperty::Brightness, -20);
    amp->set(plat::ProcAmpProperty::Contrast, 10);
    c.ApplyProcAmp();
    EXPECT_EQ(value(plat::ProcAmpProperty::Brightness), 40);
    EXPECT_EQ(value(plat::ProcAmpProperty::Contrast), 100);

    // Tuner values: the stored tuning space and the profile's input type.
    plat::AnalogTvTuner& tuner = *c.m_pTvTunerControl;
    c.m_pCurProfile->m_nTunerInputType = 1;
    c.ApplyTunerSettings();
    int32_t space = 0;
    tuner.getTuningSpace(&space);
    EXPECT_EQ(space, 7);
    plat::TunerInput input = plat::TunerInput::Cable;
    tuner.getInputType(&input);
    EXPECT_EQ(input, plat::TunerInput::Antenna);
    EXPECT_EQ(c.m_nInputType, 1);
    // A profile without a connect input leaves the tuner alone.
    c.m_pCurProfile->m_nTunerConnectInput = -1;
    // The input type is changed along with the connect input. That the tuner still says Antenna
    // shows that the call returned without handing the new value on.
    c.m_pCurProfile->m_nTunerInputType = 0;
    c.ApplyTunerSettings();
    tuner.getInputType(&input);
    EXPECT_EQ(input, plat::TunerInput::Antenna);
}

// The scanner writes the input a service was found on as its type (3 antenna, 5 cable);
// a file with another number there (an older scan's service type) still tunes.
TEST_F(HybridChannels, EntryTypeIsTheInputTheScannerFoundTheServiceOn) {
    ASSERT_NO_FATAL_FAILURE(BuildHybrid());
    CTVCont& c = Ctl();
    CCaptureDevice* d = c.m_aCaptureDevices.GetAt(c.m_nCaptureIndex);
    ASSERT_TRUE(d);
    // Opening the stream truncates the list BuildHybrid wrote, and the end of the statement closes
    // it. The two services now carry types 1 and 3, and LoadDigitalChannels below is needed for
    // them to replace the entries already in memory.
    std::ofstream(TunedChannelsPath(d->m_sDeviceName, 0))
        << "<Channels><Channel number=\"14\" major=\"14\" minor=\"1\" name=\"KNDX-HD\" id=\"kndx-hd\" type=\"1\">"
           "<SubChannel name=\"KNDX-HD\" minor=\"1\" type=\"1\"/><SubChannel name=\"KNDX-SD\" minor=\"2\" type=\"3\"/>"
           "</Channel></Channels>";
    c.LoadDigitalChannels();
    ChannelDoc sd("<tvindo><channel number=\"14\" digitalnumber=\"14\" subchannel=\"2\" id=\"sd\" profile=\"Air\"/>"
                  "</tvindo>");
    ASSERT_EQ(plat::call<&IZTVCtrl::SetChannel>(ctrl, 14, sd.dom.get()), plat::S_OK);
    ASSERT_TRUE(c.m_bDigitalMode);
    EXPECT_EQ(c.m_BDAGraph.m_nNetworkCode, plat::kNetworkCodeAtscAntenna);
    plat::TuneRequest req;
    ASSERT_TRUE(c.m_BDAGraph.CurrentRequest(&req));
    EXPECT_EQ(req.minorChannel, 2);
    EXPECT_GT(c.m_BDAGraph.SignalStrength(), 0);
    ASSERT_TRUE(c.m_pMediaControl->run() >= 0);
    ASSERT_FALSE(Picture().empty());

    // A second after the tune the window's timer finds pictures arrived.
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 20;
    // The timer's handler is called by hand below, so the test first waits until samples have been
    // counted; called sooner, it might find no picture yet.
    EXPECT_EQ(plat::runUntil([&] { return c.m_BDAGraph.VideoSamples() > 0; }, o), plat::LoopResult::Done);
    c.OnDigitalTuneTimer();
    EXPECT_TRUE(c.m_bDigitalPicture);

    // The first entry says 1: no input the scanner writes, so the space stays.
    c.TuneDigitalChannel(14, 14, 1, "kndx-hd");
    EXPECT_EQ(c.m_BDAGraph.m_nNetworkCode, plat::kNetworkCodeAtscAntenna);
    ASSERT_TRUE(c.m_BDAGraph.CurrentRequest(&req));
    EXPECT_EQ(req.minorChannel, 1);
    EXPECT_GT(c.m_BDAGraph.SignalStrength(), 0);
}

} // namespace

namespace {

// A stream buffer kept through an analogue switch starts again empty when the graph goes
// digital: the files left in TempSBE go (hidden ones stay), a new sink and source graph
// come, and the picture plays from the buffer pair again.
TEST_F(Channels, SwitchToDigitalRenewsAStreamBufferKeptFromBefore) {
    const fs::path sbe = fs::path(plat::tempFolder()) / ("sbe-" + std::to_string(::getpid()));
    // The inner folder is there to show how deep the clearing goes: the file in it must survive,
    // so just the files directly in TempSBE are removed.
    fs::create_directories(sbe / "TempSBE" / "inner");
    Build("<TV><UseVMR>0</UseVMR><DelayChannelChange>0</DelayChannelChange><SBEPath>" + sbe.string() +
          "</SBEPath></TV>");
    CTVCont& c = Ctl();
    ASSERT_FALSE(c.m_bSourceGraph);
    std::ofstream(sbe / "TempSBE" / "old.sbe") << "x";
    std::ofstream(sbe / "TempSBE" / ".keep") << "x";
    std::ofstream(sbe / "TempSBE" / "inner" / "deep.sbe") << "x";
    // What an analogue switch leaves: a sink, the pair not in use.
    ASSERT_TRUE(c.InitStreamBuffer());
    // Holding the old objects does more than allow the comparison: while they live, a new sink or
    // graph cannot be given the same address, so unequal pointers do prove new objects.
    const plat::Ref<plat::Filter> oldSink = c.m_pStreamBufferSink;
    const plat::Ref<plat::FilterGraph> oldSource = c.m_pSourceGraph;
    // Cleared by hand to get the state in question: a sink is still set but the pair is not in
    // use. In that state GoDigital builds the pair anew; with the flag still true it would keep
    // it, as the second call below shows.
    c.m_bSourceGraph = false;

    c.GoDigital();
    EXPECT_TRUE(c.m_bDigitalMode);
    EXPECT_TRUE(c.m_bSourceGraph);
    ASSERT_TRUE(c.m_pStreamBufferSink);
    EXPECT_NE(c.m_pStreamBufferSink, oldSink);
    ASSERT_TRUE(c.m_pSourceGraph);
    EXPECT_NE(c.m_pSourceGraph, oldSource);
    EXPECT_TRUE(c.m_pSourceMediaControl);
    // The pair spans two graphs: the sink sits in the main graph and writes the buffer, while the
    // source sits in the source graph and plays from it.
    EXPECT_EQ(c.m_pStreamBufferSink->graph(), c.m_pGraph.get());
    EXPECT_EQ(c.m_pStreamBufferSource->graph(), c.m_pSourceGraph.get());
    EXPECT_FALSE(fs::exists(sbe / "TempSBE" / "old.sbe"));
    EXPECT_TRUE(fs::exists(sbe / "TempSBE" / ".keep"));
    EXPECT_TRUE(fs::exists(sbe / "TempSBE" / "inner" / "deep.sbe"));

    // A second switch with the pair in use keeps it.
    const plat::Ref<plat::Filter> sink = c.m_pStreamBufferSink;
    c.GoDigital();
    EXPECT_EQ(c.m_pStreamBufferSink, sink);
    c.GoAnalog();
    EXPECT_FALSE(c.m_bSourceGraph);
    EXPECT_FALSE(c.m_bDigitalMode);
    std::error_code ec;
    // This overload reports through ec and does not throw, so a folder that cannot be removed does
    // not fail the test.
    fs::remove_all(sbe, ec);
}

} // namespace
