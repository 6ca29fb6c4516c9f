/*
 * Exercises the capture side of the media layer against a virtual analog card: binding it from the
 * device catalogue, rendering its streams, finding decoders by merit, and the helpers that fail on
 * purpose. The fixture writes a one-card device list before each test, and boundCard() turns that
 * entry back into a filter. A rendering test adds its filters to the fixture's graph first, then
 * gives that graph to a CaptureGraphBuilder and checks the connections that result. Teardown stops
 * the graph and takes its filters out. The pin category test at the end works without the fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "media_fixture.h"
#include "plat/media/analog.h"
#include "plat/media/capture.h"
#include "plat/media/devices.h"
#include "plat/media/faults.h"

using namespace plat;
using media_test::MediaFixture;

namespace {

class CaptureBuilder : public MediaFixture {
protected:
    void SetUp() override {
        MediaDevice card;
        card.category = DeviceCategory::VideoCapture;
        card.friendlyName = "NDX Virtual TV Card";
        card.virtualKind = "analog";
        card.virtualOptions = {{"channels", "2,5"}};
        ASSERT_TRUE(writeDeviceList(deviceListPath(), {card}, false));
    }
    void TearDown() override {
        if (graph) {
            graph->stop();
            for (auto& f : graph->filters()) graph->removeFilter(f);
        }
    }
    // Binds the first video input moniker whose FriendlyName matches the card written in SetUp. A
    // failed bind is recorded without ending the test, and no match gives null, so callers assert
    // on the result before using it.
    Ref<Filter> boundCard() {
        for (const DeviceMoniker& m : enumerateCategory(CLSID_VideoInputDeviceCategory))
            if (m.property("FriendlyName") == "NDX Virtual TV Card") {
                Ref<Filter> f;
                EXPECT_EQ(m.bindToObject(&f), S_OK);
                return f;
            }
        return nullptr;
    }
    // Sorted, so two snapshots compare equal whatever order the graph lists its filters in; a
    // filter added or left behind still shows up as a difference.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto& f : graph->filters()) out.push_back(f->name());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Built with the fixture object, which the test framework makes anew for each test, so no
    // filters or connections carry over.
    Ref<FilterGraph> graph = FilterGraph::create();
};

TEST_F(CaptureBuilder, CatalogueDeviceBindsToItsVirtualCard) {
    Ref<Filter> card = boundCard();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->friendlyName(), "NDX Virtual TV Card");
    EXPECT_TRUE(card->findPin("Capture"));
    EXPECT_TRUE(queryInterface<Crossbar>(card));
    // A moniker the catalogue does not list binds to nothing.
    DeviceMoniker gone{"Removed Card", Guid{}, "/dev/video99"};
    Ref<Filter> none;
    EXPECT_EQ(gone.bindToObject(&none), VFW_E_NOT_FOUND);
    EXPECT_FALSE(none);
}

TEST_F(CaptureBuilder, PreviewWithoutPreviewPinSplitsTheCapturePinWithASmartTee) {
    Ref<Filter> card = boundCard(), renderer;
    ASSERT_TRUE(card);
    ASSERT_EQ(createFilter(CLSID_VideoRenderer, &renderer), S_OK);
    ASSERT_EQ(graph->addFilter(card, "Card"), S_OK);
    ASSERT_EQ(graph->addFilter(renderer, "Video"), S_OK);
    auto builder = CaptureGraphBuilder::create();
    ASSERT_EQ(builder->setFiltergraph(graph), S_OK);
    // A builder takes its graph once: even the same graph is refused the second time.
    EXPECT_EQ(builder->setFiltergraph(graph), E_UNEXPECTED);

    // The null argument means no filter is asked for between card and renderer, so the tee found
    // below was put in by the builder itself.
    ASSERT_EQ(builder->renderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, card, nullptr, renderer), S_OK);
    Ref<Pin> peer = card->findPin("Capture")->connectedTo();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->filter()->classId(), CLSID_SmartTee);
    Ref<Filter> tee(peer->filter());
    EXPECT_TRUE(tee->findPin("Preview")->connectedTo());
    // The tee's capture branch stays free, which leaves room for a capture stream to be rendered
    // beside the preview.
    EXPECT_FALSE(tee->findPin("Capture")->connectedTo());

    // The faces are found through the connections, upstream and downstream.
    Ref<Crossbar> xbar;
    EXPECT_EQ(builder->findInterface(&LOOK_UPSTREAM_ONLY, renderer, &xbar), S_OK);
    EXPECT_EQ(dynamic_cast<Filter*>(xbar.get()), card.get());
    // An upstream search leaves out the filter it starts from: the card has a crossbar, yet
    // nothing lies above it. With a null direction, as in the last lookup below, the starting
    // filter's own crossbar is found.
    EXPECT_EQ(builder->findInterface(&LOOK_UPSTREAM_ONLY, card, &xbar), E_NOINTERFACE);
    Ref<RenderStats> stats;
    EXPECT_EQ(builder->findInterface(&LOOK_DOWNSTREAM_ONLY, card, &stats), S_OK);
    EXPECT_EQ(builder->findInterface(nullptr, card, &xbar), S_OK);

    // The audio capture pin by category and type; it is still free.
    Ref<Pin> audio;
    // Capture and sound pins share the capture category, so the media type is what singles out the
    // sound pin. The true argument limits the search to unconnected pins.
    EXPECT_EQ(builder->findPin(card, PinDirection::Output, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, true, 0, &audio),
              S_OK);
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->name(), "Audio");
    EXPECT_EQ(builder->findPin(card, PinDirection::Output, &PIN_CATEGORY_VBI, nullptr, false, 0, &audio), E_FAIL);

    // Frames reach the renderer through the tee.
    EXPECT_FALSE(failed(graph->run()));
    FilterState st;
    graph->getState(5000, &st);
    EXPECT_EQ(graph->stop(), S_OK);
}

TEST_F(CaptureBuilder, AFailedRenderStreamLeavesTheGraphAsItWas) {
    Ref<Filter> card = boundCard(), demux, renderer;
    ASSERT_TRUE(card);
    ASSERT_EQ(createFilter(CLSID_MPEG2Demultiplexer, &demux), S_OK);
    ASSERT_EQ(createFilter(CLSID_VideoRenderer, &renderer), S_OK);
    ASSERT_EQ(graph->addFilter(card, "Card"), S_OK);
    ASSERT_EQ(graph->addFilter(demux, "Demux"), S_OK);
    ASSERT_EQ(graph->addFilter(renderer, "Video"), S_OK);
    auto builder = CaptureGraphBuilder::create();
    ASSERT_EQ(builder->setFiltergraph(graph), S_OK);
    // Taken once the three filters are in, so whatever a failed render adds and leaves behind
    // makes the later comparisons differ.
    const auto before = names();

    // Raw pictures do not go into a demultiplexer; nothing stays connected.
    EXPECT_TRUE(failed(builder->renderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, card, demux, renderer)));
    EXPECT_EQ(names(), before);
    for (auto& f : graph->filters())
        for (auto& p : f->pins()) EXPECT_FALSE(p->connectedTo()) << f->name() << "/" << p->name();

    // A preview whose tee cannot reach the sink takes the tee out again.
    EXPECT_TRUE(failed(builder->renderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, card, demux, renderer)));
    EXPECT_EQ(names(), before);

    // The same pin then renders directly; a filter outside the graph is refused.
    Ref<Filter> outside;
    ASSERT_EQ(createFilter(CLSID_VideoRenderer, &outside), S_OK);
    EXPECT_EQ(builder->renderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, card, nullptr, outside),
              VFW_E_NOT_IN_GRAPH);
    // Succeeds only because the failed attempts above left both the capture pin and the renderer
    // unconnected.
    EXPECT_EQ(builder->renderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, card, nullptr, renderer), S_OK);
    // Here the source is a pin rather than a filter, so no category or type is needed to choose
    // one. The render just before connected that pin, hence the refusal.
    EXPECT_EQ(builder->renderStream(nullptr, nullptr, card->findPin("Capture"), nullptr, nullptr),
              VFW_E_ALREADY_CONNECTED);
}

TEST_F(CaptureBuilder, DecoderQueryTakesExactTypesByMerit) {
    const Guid& v = MEDIASUBTYPE_MPEG2_VIDEO;
    // Adding 1 makes the threshold the lowest merit above do-not-use, so filters registered at
    // exactly that merit drop out. The final true asks for exact type matches, which keeps out
    // filters that accept anything.
    auto video = matchingFilters(MERIT_DO_NOT_USE + 1,
                                 {MediaType(MEDIATYPE_DVD_ENCRYPTED_PACK, v), MediaType(MEDIATYPE_MPEG2_PACK, v),
                                  MediaType(MEDIATYPE_MPEG2_PES, v), MediaType(MEDIATYPE_Video, v)},
                                 true);
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(video.front().friendlyName, "Microsoft MPEG-2 Video Decoder");
    for (const auto& r : video) {
        EXPECT_NE(r.clsid, CLSID_InfTee);  // wildcard inputs and merit do-not-use stay out
        EXPECT_NE(r.clsid, CLSID_VideoRenderer);
    }

    // A better decoder registered later comes first; equal ones keep catalogue order.
    FilterRegistration better;
    better.clsid = guidOf("0C1F6E8A-4B2D-4E3F-9A7C-5D8E1B2F3A40");
    better.friendlyName = "Better MPEG-2 Decoder";
    better.merit = MERIT_PREFERRED;
    better.category = CLSID_LegacyAmFilterCategory;
    better.inputTypes = {MediaType(MEDIATYPE_MPEG2_PES, v)};
    better.outputTypes = {MediaType(MEDIATYPE_Video, GUID_NULL)};
    FilterMapper::registerFilter(better);
    auto again = matchingFilters(MERIT_DO_NOT_USE + 1, {MediaType(MEDIATYPE_MPEG2_PES, v), MediaType(MEDIATYPE_Video, v)},
                                 true);
    // Registration outlives the query, so it is undone before the assertions: a failing ASSERT
    // returns from the test at once and would otherwise leave the extra decoder for later tests.
    FilterMapper::unregisterFilter(better.clsid);
    ASSERT_GE(again.size(), 2u);
    EXPECT_EQ(again[0].friendlyName, "Better MPEG-2 Decoder");
    EXPECT_EQ(again[1].friendlyName, "Microsoft MPEG-2 Video Decoder");
}

TEST_F(CaptureBuilder, FaultyFilterFailsItsReleaseButTheReferenceStillGoes) {
    Ref<Filter> faulty = createFaultyFilter("Faulty", {.faultOnRelease = true});
    ASSERT_TRUE(faulty);
    Ref<Filter> keep = faulty;  // watch the count from outside
    // Two references exist at this point. The throwing release still clears its own and lowers the
    // count from 2 to 1, so a caller that catches the fault must not release again.
    EXPECT_THROW(releaseChecked(faulty), ReleaseFault);
    EXPECT_FALSE(faulty);
    EXPECT_EQ(keep->refCount(), 1u);

    Ref<Filter> sound = createFaultyFilter("Sound", {});
    Ref<Filter> other = sound;
    // Without a fault the helper returns the count that remains: two references less one is 1.
    EXPECT_EQ(releaseChecked(sound), 1u);
    EXPECT_FALSE(sound);

    // A control that refuses to stop keeps saying it runs, whatever stop is asked.
    StopRefusingControl control(graph);
    EXPECT_EQ(control.stop(), S_FALSE);
    // Starts as Stopped so that reading Running afterwards proves getState wrote the value.
    FilterState st = FilterState::Stopped;
    EXPECT_EQ(control.getState(0, &st), VFW_S_STATE_INTERMEDIATE);
    EXPECT_EQ(st, FilterState::Running);
    // The refused stop is counted all the same.
    EXPECT_EQ(control.stops(), 1);
}

TEST(PinCategories, FromPinNames) {
    struct Case {
        const char* name;
        PinDirection dir;
        const Guid* category;
    } cases[] = {
        {"Capture", PinDirection::Output, &PIN_CATEGORY_CAPTURE},
        {"Audio", PinDirection::Output, &PIN_CATEGORY_CAPTURE},
        {"Preview", PinDirection::Output, &PIN_CATEGORY_PREVIEW},
        {"VBI", PinDirection::Output, &PIN_CATEGORY_VBI},
        {"CC", PinDirection::Output, &PIN_CATEGORY_CC},
        {"Analog Video In", PinDirection::Input, &PIN_CATEGORY_ANALOGVIDEOIN},
        {"Video In", PinDirection::Input, &PIN_CATEGORY_ANALOGVIDEOIN},
        {"Input", PinDirection::Input, &GUID_NULL},
    };
    // The pins have no owning filter and no media types, so the category has to come from name and
    // direction. "Audio" maps to the capture category, and a name without a category, such as
    // "Input", gives GUID_NULL.
    for (const Case& c : cases) {
        Ref<Pin> p = makeObject<Pin>(nullptr, c.name, c.dir, std::vector<MediaType>{});
        EXPECT_EQ(pinCategory(*p), *c.category) << c.name;
    }
}

} // namespace
