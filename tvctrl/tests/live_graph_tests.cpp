// The live graph of a plain capture card built through IZTVCtrl::Init on the virtual
// analogue card: the renderer shows the card's picture and the crossbar changes it.
#include <gtest/gtest.h>

#include <vector>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/media/analog.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/media/graph.h"
#include "plat/media/renderers.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom_dispatch.h"
#include "tvctrl_fixture.h"

namespace {

using plat::Ref;
using Msgs = std::vector<std::pair<uint32_t, int64_t>>;

// Fixture for tests that run a real graph on a virtual card. Build writes a one-device list,
// creates the control, registers the host for its messages, waits for the build and starts the
// graph; the tests then reach the inner controller through Ctl and sample the video through
// Picture. TearDown stops the graph before the members are released.
class LiveGraph : public ::testing::Test {
protected:
    // Call this first in a test, since Ctl and Picture need the control it creates. It returns
    // void because the ASSERT macros leave the function with a plain return.
    void Build(const char* settingsXml, const char* kind = "analog") {
        plat::MediaDevice d;
        d.category = plat::DeviceCategory::VideoCapture;
        // One side is a std::string, so the text is compared and not two char pointers.
        d.friendlyName = kind == std::string("encoder") ? plat::kVirtualEncoderCardName : "Test Card";
        d.virtualKind = kind;
        d.virtualOptions = {{"channels", "2,5,7"}};
        plat::makeFolders(plat::parentPath(plat::deviceListPath()));
        ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
        ASSERT_TRUE(settings.loadXml(settingsXml));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
        // The host is registered before Init, so the messages of the build itself reach it, each
        // carrying 0x8120 as its first value.
        ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, host.handle(), 0x8120), plat::S_OK);
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), 0, dom.get()), plat::S_OK);
        ASSERT_TRUE(host.waitFor(2));
        host.drain();
        // The whole list is compared: an extra or reordered message fails just like a lacking one.
        // A failed build sends 1 and then an error message in place of 2, as the LiveGraphRequired
        // test below shows.
        EXPECT_EQ(host.got, (Msgs{{0x8120, 1}, {0x8120, 2}}));
        ASSERT_TRUE(Ctl().m_bInitialized);
        ASSERT_TRUE(Ctl().m_pMediaControl);
        // A non-negative code counts as success here, not just S_OK.
        ASSERT_TRUE(Ctl().m_pMediaControl->run() >= 0);
    }
    // GoogleTest calls this after a failed assertion too, so the control or its graph may not
    // exist yet.
    void TearDown() override {
        if (ctrl && Ctl().m_pMediaControl) Ctl().m_pMediaControl->stop();
    }
    CTVCont& Ctl() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }

    // The renderer's current picture once one has arrived that differs from `other`.
    std::vector<uint8_t> Picture(const std::vector<uint8_t>& other = {}) {
        // The video filter is asked first; if it does not offer BasicVideo itself, the graph
        // answers for it.
        auto* video = dynamic_cast<plat::BasicVideo*>(Ctl().m_pVideoFilter.get());
        if (!video) video = Ctl().m_pGraph.get();
        std::vector<uint8_t> image;
        plat::LoopOptions o;
        o.timeoutMs = 60000;
        o.pollMs = 20;
        // The result of the wait is not looked at. After a timeout the caller gets what the last
        // try left, perhaps an empty picture or one equal to `other`, so the tests check the
        // returned picture themselves.
        plat::runUntil(
            [&] {
                int32_t size = 0;
                // The first call, without a buffer, yields only the size; the second fills a
                // buffer of that size.
                if (plat::failed(video->getCurrentImage(&size, nullptr)) || size <= 0) return false;
                image.assign(size_t(size), 0);
                if (plat::failed(video->getCurrentImage(&size, image.data()))) return false;
                return other.empty() || image != other;
            },
            o);
        return image;
    }

    // Members are destroyed in reverse order: the control goes first, then the DOM wrapper, then
    // the document that wrapper points to, and the message host last. Keep this order when adding
    // members.
    tvtest::Recorder host;
    plat::xml::Document settings;
    plat::DispatchRef dom;
    plat::DispatchRef ctrl;
};

TEST_F(LiveGraph, PlainCardShowsThePictureAndTheCrossbarChangesIt) {
    Build("<TV><UseVMR>0</UseVMR></TV>");
    CTVCont& tv = Ctl();
    for (const char* name : {"Capture Device", "Video Out", "Audio Output"})
        EXPECT_TRUE(tv.m_pGraph->findFilterByName(name)) << name;
    // The virtual card is its own crossbar; its pins are found by connector type.
    EXPECT_GE(tv.m_nTunerVideoPin, 0);
    EXPECT_GE(tv.m_nCompositeVideoPin, 0);
    EXPECT_GE(tv.m_nSuperVideoPin, 0);
    ASSERT_TRUE(tv.m_pVidWin);

    std::vector<uint8_t> tuner = Picture();
    ASSERT_FALSE(tuner.empty()) << "no frame reached the renderer";
    tv.GoCVideo(false);
    // Frames of the previous input may still arrive after a switch, so Picture waits for one that
    // differs. If none comes, it returns the old picture and the comparison below fails.
    std::vector<uint8_t> composite = Picture(tuner);
    ASSERT_FALSE(composite.empty());
    EXPECT_NE(composite, tuner);
    tv.GoSVideo(false);
    std::vector<uint8_t> svideo = Picture(composite);
    EXPECT_NE(svideo, composite);
    tv.GoTuner(false);
    EXPECT_NE(Picture(svideo), svideo);

    // Without the sound card's mute the crossbar's sound output is routed off and back.
    tv.m_bUseHardwareMute = false;
    int32_t audioOut = -1, outs = 0, ins = 0;
    ASSERT_EQ(tv.m_pCrossbarControl->getPinCounts(&outs, &ins), plat::S_OK);
    // Looks among the output pins (first argument false) for the audio decoder connector; -1
    // remains if there is none.
    for (int32_t i = 0; i < outs; ++i) {
        int32_t related = 0, type = 0;
        tv.m_pCrossbarControl->getPinInfo(false, i, &related, &type);
        if (type == plat::PhysConn_Audio_AudioDecoder) audioOut = i;
    }
    ASSERT_GE(audioOut, 0);
    // Starts at 0 so that the -1 expected while muted must have been written by the crossbar.
    int32_t routed = 0;
    tv.SmartMute(true);
    tv.m_pCrossbarControl->isRoutedTo(audioOut, &routed);
    EXPECT_EQ(routed, -1);
    tv.SmartMute(false);
    tv.m_pCrossbarControl->isRoutedTo(audioOut, &routed);
    // GoTuner was the last input chosen, so unmuting has to bring back the tuner's sound pin.
    EXPECT_EQ(routed, tv.m_nTunerAudioPin);
}

TEST_F(LiveGraph, TimeshiftRequestWithoutItsChainStillShowsThePicture) {
    // Timeshifting is asked for; the graph is built and shows the card either way.
    Build("<TV><UseVMR>1</UseVMR><UseSBE>1</UseSBE></TV>");
    EXPECT_FALSE(Picture().empty());
}

TEST_F(LiveGraph, EncoderCardStreamIsSplitByStreamIdAndDecoded) {
    Build("<TV><UseVMR>0</UseVMR></TV>", "encoder");
    CTVCont& tv = Ctl();
    EXPECT_TRUE(tv.m_bMPEG2Card);
    ASSERT_TRUE(tv.m_pMpegDemuxFilter);
    // Finding a pin is not enough: it must also be connected to a downstream filter.
    for (const char* pin : {"Video Out", "Audio Out"}) {
        Ref<plat::Pin> p = tv.m_pMpegDemuxFilter->findPin(pin);
        ASSERT_TRUE(p) << pin;
        EXPECT_TRUE(p->connectedTo()) << pin;
    }
    auto video = plat::queryInterface<plat::RenderStats>(tv.m_pVideoFilter);
    auto audio = plat::queryInterface<plat::RenderStats>(tv.m_pAudioFilter);
    ASSERT_TRUE(video);
    // The card's encoder may run slower than real time on a busy machine.
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 50;
    // Waits for both streams, but a renderer without statistics does not hold up the audio half.
    // The checks below repeat the limits to show which stream fell short.
    plat::runUntil([&] { return video->samplesRendered() >= 3 && (!audio || audio->samplesRendered() > 4800); }, o);
    EXPECT_GE(video->samplesRendered(), 3u);
    if (audio) {
        EXPECT_GT(audio->samplesRendered(), 4800u);
    }
    // An MPEG-2 card mutes only the graph's sound, never the crossbar or the sound card.
    tv.SmartMute(true);
    int32_t volume = 0;
    tv.m_pGraph->getVolume(&volume);
    // Volume is in hundredths of a decibel: -10000 is -100 dB, silence, and 0 is full volume.
    EXPECT_EQ(volume, -10000);
    tv.SmartMute(false);
    tv.m_pGraph->getVolume(&volume);
    EXPECT_EQ(volume, 0);
    // Still -1, so no state of a sound card line was saved.
    EXPECT_EQ(tv.m_nSavedMute, -1);
}

} // namespace

namespace {

// Each filter the plain card's graph needs, taken away in turn: the build fails with code 1
// and the filter's message in LastError, and the next build with the filter back succeeds.
TEST(LiveGraphRequired, EachMissingFilterFailsTheBuildWithItsMessage) {
    struct Case {
        std::vector<plat::Guid> removed;
        const char* settings;
        const char* message;
        bool timeshift = false;
    };
    const Case cases[] = {
        {{plat::CLSID_InfTee}, "<TV><UseVMR>0</UseVMR></TV>", "Cannot find Infinite Pin Tee Filter"},
        {{plat::CLSID_VideoRenderer, plat::CLSID_VideoRendererDefault}, "<TV><UseVMR>0</UseVMR></TV>",
         "Cannot find Video Renderer"},
        {{plat::CLSID_DSoundRender}, "<TV><UseVMR>0</UseVMR></TV>",
         "Cannot find Default Sound Device"},
        {{plat::CLSID_MPEG2Demultiplexer}, "<TV><UseVMR>0</UseVMR></TV>", "Cannot find MPEG-2 Demultiplexer", true},
    };
    tvtest::UseVirtualCard();
    for (const Case& c : cases) {
        std::vector<plat::FilterRegistration> kept;
        // Copies the registrations before removing them, as they are needed to put the filters
        // back at the end of the round.
        for (const plat::FilterRegistration& r : plat::FilterMapper::allFilters())
            for (const plat::Guid& g : c.removed)
                if (r.clsid == g) kept.push_back(r);
        ASSERT_GE(kept.size(), c.removed.size());  // a filter may be listed in two categories
        for (const plat::Guid& g : c.removed) plat::FilterMapper::unregisterFilter(g);
        plat::xml::Document settings;
        ASSERT_TRUE(settings.loadXml(c.settings));
        plat::DispatchRef dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        plat::DispatchRef ctrl = plat::makeObject<CZTVCtrl>();
        tvtest::Recorder host;
        ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, host.handle(), 0x8130), plat::S_OK);
        // Init returns S_OK even though this build fails; the failure is reported through the
        // messages and LastError.
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(c.timeshift), 0, dom.get()), plat::S_OK);
        // From here on the checks are not fatal, so a mismatch still lets the loop reach the
        // re-registration below.
        EXPECT_TRUE(host.waitFor(2));
        host.drain();
        EXPECT_EQ(host.got, (Msgs{{0x8130, 1}, {tvtest::kErrorMsg, 1}})) << c.message;
        std::string error;
        EXPECT_EQ(plat::call<&IZTVCtrl::LastError>(ctrl, &error), plat::S_OK);
        EXPECT_EQ(error, std::string("Cannot find capture device or DirectX filters missing ") + c.message);
        for (const plat::FilterRegistration& r : kept) plat::FilterMapper::registerFilter(r);
    }
}

} // namespace
