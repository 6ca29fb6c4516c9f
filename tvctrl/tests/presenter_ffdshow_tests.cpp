// The ffdshow stand-in library as the control finds it: registration, the parameter
// check of the lookup, and the presets listed and made active through IZTVCtrl.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "ffdshow.h"
#include "plat/base.h"
#include "plat/media/capture.h"
#include "plat/media/filters.h"
#include "plat/media/tuner.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/xml/dom_dispatch.h"
#include "tvctrl_fixture.h"
#include "ndx_ui.h"

namespace {

// Loads the library, calls one export that takes no arguments, and unloads it again. A library
// that won't load or a name it lacks gives E_FAIL, so callers only compare with S_OK. The result
// is taken before dlclose because the function's code may be unmapped after it.
plat::HResult CallExport(const char* name) {
    void* lib = ::dlopen(FFDSHOW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return plat::E_FAIL;
    auto fn = reinterpret_cast<plat::HResult (*)()>(::dlsym(lib, name));
    plat::HResult hr = fn ? fn() : plat::E_FAIL;
    ::dlclose(lib);
    return hr;
}

// The decoder's active preset; empty when it has none or is not the decoder.
std::string ActivePreset(CTVCont& tv) {
    std::string active;
    // dynamic_cast gives null for a null pointer as well as for a filter of another type, so one
    // test covers both cases.
    auto* dec = dynamic_cast<ffdshow::IffdshowDecVideo*>(tv.m_pFFDShow.get());
    if (!dec || dec->getActivePresetName(&active) != plat::S_OK) return {};
    return active;
}

class FFDShow : public ::testing::Test {
protected:
    // Registration runs once, ahead of every SetUp, because each SetUp builds a control that is
    // expected to find the decoder.
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
        ASSERT_EQ(CallExport("DllRegisterServer"), plat::S_OK);
    }
    // Runs after the last test's fixture, and the control it holds, has been destroyed.
    static void TearDownTestSuite() { EXPECT_EQ(CallExport("DllUnregisterServer"), plat::S_OK); }
    void SetUp() override {
        // The keys are created as Sport, then Movies, while the listing test expects Movies before
        // Sport, so that test can't pass on creation order alone.
        for (const char* p : {"Sport", "Movies"})
            ASSERT_TRUE(plat::RegKey::create(plat::Hive::CurrentUser, std::string(ffdshow::kPresetsKey) + "\\" + p));
        tvtest::UseVirtualCard();
        ASSERT_TRUE(settings.loadXml("<TV><UseVMR>1</UseVMR></TV>"));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
        // The third argument is the timeshift choice: false here, and true in the test that
        // expects m_bTimeshift to be set.
        ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), 0, dom.get()), plat::S_OK);
        ASSERT_TRUE(Tv().m_bInitialized);
    }
    void TearDown() override {
        // gtest calls TearDown even when an assertion in SetUp failed, so ctrl may still be null
        // here.
        if (ctrl && Tv().m_pMediaControl) Tv().m_pMediaControl->stop();
    }
    // The static_cast holds because ctrl is only ever filled with a CZTVCtrl. Call this only once
    // SetUp has created it.
    CTVCont& Tv() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }

    // Members are destroyed in reverse order, so this document outlives dom, which was built on
    // its address, and ctrl, which was given dom. Keep it declared first.
    plat::xml::Document settings;
    plat::DispatchRef dom;
    plat::DispatchRef ctrl;
};

TEST_F(FFDShow, TheBuildFindsTheDecoderAndItsParameterEndsAsItStarted) {
    CTVCont& tv = Tv();
    ASSERT_TRUE(tv.m_pFFDShow);
    EXPECT_EQ(tv.m_pFFDShow->friendlyName(), "ffdshow Video Decoder");
    auto* base = dynamic_cast<ffdshow::IffdshowBase*>(tv.m_pFFDShow.get());
    ASSERT_TRUE(base);
    // Starting from -1 shows that the 0 expected below was really written by getParam.
    int32_t v = -1;
    // Init already ran in SetUp, so this reads the value the build left behind.
    ASSERT_EQ(base->getParam(ffdshow::kParam1501, &v), plat::S_OK);
    EXPECT_EQ(v, 0);
    // Parameters are plain integers kept by the decoder.
    ASSERT_EQ(base->putParam(ffdshow::kParam1009, 1), plat::S_OK);
    ASSERT_EQ(base->getParam(ffdshow::kParam1009, &v), plat::S_OK);
    EXPECT_EQ(v, 1);
}

TEST_F(FFDShow, TheBuildSetsRawOutputByWhetherAPresetIsChosen) {
    // No preset here: raw output off, the decoder's first value kept.
    auto raw = [](CTVCont& tv) {
        auto* base = dynamic_cast<ffdshow::IffdshowBase*>(tv.m_pFFDShow.get());
        // A result of -1 means the interface was missing or nothing was read, which keeps that
        // case apart from the real values 0 and 1.
        int32_t v = -1;
        if (base) base->getParam(ffdshow::kParam1009, &v);
        return v;
    };
    ASSERT_TRUE(Tv().m_pFFDShow);
    EXPECT_EQ(raw(Tv()), 0);
    EXPECT_NE(Tv().m_nSavedFFDRaw, -1);

    // Declared before dom2 and second so that it is destroyed after both. The Sport preset it
    // names was created in SetUp.
    plat::xml::Document withPreset;
    ASSERT_TRUE(withPreset.loadXml("<TV><UseVMR>1</UseVMR><FFDPreset>Sport</FFDPreset></TV>"));
    plat::DispatchRef dom2 = plat::makeObject<plat::xml::DomDocumentServer>(&withPreset);
    plat::DispatchRef second = plat::makeObject<CZTVCtrl>();
    ASSERT_EQ(plat::call<&IZTVCtrl::Init>(second, 0, plat::VariantBool(false), 0, dom2.get()), plat::S_OK);
    CTVCont& tv = *static_cast<CZTVCtrl*>(second.get())->Controller();
    ASSERT_TRUE(tv.m_pFFDShow);
    EXPECT_EQ(raw(tv), 1);
    // The build makes the chosen preset the decoder's active one.
    EXPECT_EQ(ActivePreset(tv), "Sport");
    // TearDown stops only the fixture's control, so this second one is stopped here.
    if (tv.m_pMediaControl) tv.m_pMediaControl->stop();
}

TEST_F(FFDShow, TheTimeshiftedPictureGoesThroughTheDecoderWhenAPresetIsChosen) {
    plat::xml::Document withPreset;
    ASSERT_TRUE(withPreset.loadXml("<TV><UseVMR>0</UseVMR><FFDPreset>Sport</FFDPreset></TV>"));
    plat::DispatchRef dom2 = plat::makeObject<plat::xml::DomDocumentServer>(&withPreset);
    plat::DispatchRef second = plat::makeObject<CZTVCtrl>();
    ASSERT_EQ(plat::call<&IZTVCtrl::Init>(second, 0, plat::VariantBool(true), 0, dom2.get()), plat::S_OK);
    CTVCont& tv = *static_cast<CZTVCtrl*>(second.get())->Controller();
    ASSERT_TRUE(tv.m_bTimeshift);
    ASSERT_TRUE(tv.m_pFFDShow);
    // In the playback graph, between the buffer's picture and the renderer.
    EXPECT_EQ(tv.m_pFFDShow->graph(), tv.m_pSourceGraph.get());
    plat::Ref<plat::Pin> out = tv.m_pFFDShow->findPin("Out");
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->connectedTo());
    EXPECT_EQ(ActivePreset(tv), "Sport");
    if (tv.m_pMediaControl) tv.m_pMediaControl->stop();
    // A timeshifted control has a separate media control for its source graph, so both are
    // stopped.
    if (tv.m_pSourceMediaControl) tv.m_pSourceMediaControl->stop();
}

TEST_F(FFDShow, PresetsAreListedInOrderAndOneIsMadeActiveByName) {
    CTVCont& tv = Tv();
    ASSERT_TRUE(tv.m_pFFDShow);
    // Not in the graph: it joins for the question and leaves again.
    std::string list;
    ASSERT_EQ(plat::call<&IZTVCtrl::FFDShowPresets>(ctrl, &list), plat::S_OK);
    EXPECT_EQ(list, "default;Movies;Sport");
    // A null graph after the call shows that listing took the decoder out again.
    EXPECT_FALSE(tv.m_pFFDShow->graph());

    // In the graph with its output connected, the preset is made active.
    ASSERT_EQ(tv.m_pGraph->addFilter(tv.m_pFFDShow, "ffdshow Video Decoder"), plat::S_OK);
    plat::Ref<plat::Filter> sink;
    ASSERT_EQ(plat::createFilter(plat::CLSID_VideoRenderer, &sink), plat::S_OK);
    ASSERT_EQ(tv.m_pGraph->addFilter(sink, "ffdshow out"), plat::S_OK);
    plat::Ref<plat::Pin> out = tv.m_pFFDShow->findPin("Out"), in;
    // Keeps the last input pin found; if there is none, in stays null and the next assertion ends
    // the test.
    for (const plat::Ref<plat::Pin>& p : sink->pins())
        if (p->direction() == plat::PinDirection::Input) in = p;
    ASSERT_TRUE(out && in);
    ASSERT_TRUE(plat::succeeded(tv.m_pGraph->connect(out.get(), in.get())));
    // With the decoder added and connected, the lookup must return the same object the build
    // stored, not another instance.
    ASSERT_EQ(tv.FindFFDShow(), tv.m_pFFDShow);

    ASSERT_EQ(plat::call<&IZTVCtrl::SetFFDShowPreset>(ctrl, std::string("Movies")), plat::S_OK);
    auto* dec = dynamic_cast<ffdshow::IffdshowDecVideo*>(tv.m_pFFDShow.get());
    std::string active;
    ASSERT_EQ(dec->getActivePresetName(&active), plat::S_OK);
    EXPECT_EQ(active, "Movies");
    // A name the store does not hold changes nothing.
    ASSERT_EQ(plat::call<&IZTVCtrl::SetFFDShowPreset>(ctrl, std::string("Nothing")), plat::S_OK);
    dec->getActivePresetName(&active);
    EXPECT_EQ(active, "Movies");
    // Asked again with the decoder already in the graph and connected, the list must come out the
    // same.
    ASSERT_EQ(plat::call<&IZTVCtrl::FFDShowPresets>(ctrl, &list), plat::S_OK);
    EXPECT_EQ(list, "default;Movies;Sport");
}

TEST_F(FFDShow, TheDecoderPassesTheCardsPictureToARenderer) {
    // The fixture's control is stopped before a separate graph is built and run on the test card.
    Tv().m_pMediaControl->stop();
    plat::Ref<plat::FilterGraph> graph = plat::FilterGraph::create();
    plat::Ref<plat::CaptureGraphBuilder> builder = plat::CaptureGraphBuilder::create();
    ASSERT_EQ(builder->setFiltergraph(graph), plat::S_OK);
    plat::Ref<plat::Filter> card, decoder, sink;
    for (const plat::MediaDevice& d : plat::enumerateDevices(plat::DeviceCategory::VideoCapture))
        if (d.friendlyName == "Test Card") plat::createDeviceFilter(d, &card);
    ASSERT_TRUE(card);
    // Creating the decoder by class id relies on the registration done in SetUpTestSuite.
    ASSERT_EQ(plat::createFilter(*plat::Guid::parse(ffdshow::kClassId), &decoder), plat::S_OK);
    ASSERT_EQ(plat::createFilter(plat::CLSID_VideoRenderer, &sink), plat::S_OK);
    ASSERT_EQ(graph->addFilter(card, "card"), plat::S_OK);
    ASSERT_EQ(graph->addFilter(decoder, ffdshow::kFilterName), plat::S_OK);
    ASSERT_EQ(graph->addFilter(sink, "sink"), plat::S_OK);
    // Card, decoder and sink are passed as source, intermediate filter and renderer, so the
    // preview video has to pass through the decoder.
    ASSERT_TRUE(plat::succeeded(builder->renderStream(&plat::PIN_CATEGORY_PREVIEW, &plat::MEDIATYPE_Video, card, decoder, sink)));
    auto control = plat::Ref<plat::MediaControl>(graph.get());
    // Any non-negative result counts as success, not only S_OK.
    ASSERT_TRUE(control->run() >= 0);
    auto* stats = dynamic_cast<plat::RenderStats*>(sink.get());
    plat::LoopOptions o;
    o.timeoutMs = 60000;
    o.pollMs = 20;
    // Polls every 20 ms and ends at the third sample or after 60 seconds. A timeout shows up in
    // the count check that follows.
    plat::runUntil([&] { return stats->samplesRendered() >= 3; }, o);
    EXPECT_GE(stats->samplesRendered(), 3u);
    control->stop();
}

TEST_F(FFDShow, PictureControlsGoToTheRendererWhenAskedFor) {
    CTVCont& tv = Tv();
    // Set directly on the controller after Init, before the first picture control call.
    tv.m_bUseVideoProcAmp = true;
    int32_t mn = 0, mx = 0, st = 0, df = 0, val = 0;
    ASSERT_EQ(plat::call<&IZTVCtrl::SetProcAmp>(ctrl, 0, 2550), plat::S_OK);
    ASSERT_EQ(plat::call<&IZTVCtrl::GetProcAmp>(ctrl, 0, &mn, &mx, &st, &df, &val), plat::S_OK);
    EXPECT_EQ(mn, -10000);
    EXPECT_EQ(mx, 10000);
    EXPECT_EQ(df, 0);
    EXPECT_EQ(val, 2550);
    double balance = 0;
    auto* reader = dynamic_cast<plat::PictureControlReader*>(tv.m_pVideoFilter.get());
    ASSERT_TRUE(reader);
    reader->getPictureControl("brightness", &balance);
    // The value 2550 on a scale of 10000 reaches the renderer as 2550 / 10000 = 0.255. The
    // comparison allows for floating-point rounding.
    EXPECT_NEAR(balance, 0.255, 1e-6);
    // Sharpness is no mixing-renderer control.
    EXPECT_EQ(plat::call<&IZTVCtrl::GetProcAmp>(ctrl, 4, &mn, &mx, &st, &df, &val), plat::E_FAIL);
}

} // namespace
