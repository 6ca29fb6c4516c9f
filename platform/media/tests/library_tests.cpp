// A filter library registered like any component library, found by friendly name and
// played through the null audio output.
#include "media_fixture.h"

#include "plat/base/process.h"
#include "plat/media/filters.h"
#include "plat/com/runtime.h"
#include "plat/media/dispatch.h"
#include "plat/media/source.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace plat;

namespace {

HResult callExport(const char* name) {
    void* lib = ::dlopen(TONE_FILTER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return E_FAIL;
    auto fn = reinterpret_cast<HResult (*)()>(::dlsym(lib, name));
    HResult hr = fn ? fn() : E_FAIL;
    ::dlclose(lib);
    return hr;
}

class FilterLibrary : public media_test::MediaFixture {};

} // namespace

TEST_F(FilterLibrary, RegistersIsFoundByNameAndPlaysThroughTheNullOutput) {
    Ref<Filter> tone;
    EXPECT_EQ(createFilterByName("Tone Source (test)", &tone), VFW_E_NOT_FOUND);
    ASSERT_EQ(callExport("DllRegisterServer"), S_OK);

    auto listed = FilterMapper::enumMatchingFilters(0, nullptr, nullptr);
    auto it = std::find_if(listed.begin(), listed.end(), [](const FilterRegistration& r) { return r.friendlyName == "Tone Source (test)"; });
    ASSERT_NE(it, listed.end());
    EXPECT_EQ(it->merit, MERIT_DO_NOT_USE);
    ASSERT_EQ(it->outputTypes.size(), 1u);
    EXPECT_EQ(it->outputTypes[0].subType, MEDIASUBTYPE_PCM);

    ASSERT_EQ(createFilterByName("tone source (TEST)", &tone), S_OK);
    ASSERT_TRUE(tone);
    Ref<FilterGraph> graph = FilterGraph::create();
    FilterGraph& g = *graph;
    ASSERT_EQ(g.addFilter(tone, ""), S_OK);
    Ref<Filter> out;
    ASSERT_EQ(createFilterByName("Null Audio Renderer", &out, CLSID_AudioRendererCategory), S_OK);
    ASSERT_EQ(g.addFilter(out, ""), S_OK);
    ASSERT_EQ(g.connect(tone->findPin("Output").get(), out->pins()[0].get()), S_OK);
    g.setSyncSource(false);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(succeeded(g.run()));
        int32_t code = 0;
        ASSERT_EQ(g.waitForCompletion(30000, &code), S_OK);
        EXPECT_EQ(code, EC_COMPLETE);
        ASSERT_EQ(g.stop(), S_OK);
        EXPECT_EQ(dynamic_cast<RenderStats*>(out.get())->samplesRendered(), uint64_t(48000 * (round + 1)));
        EXPECT_EQ(dynamic_cast<RenderStats*>(out.get())->lastStreamTime(), kUnitsPerSecond - kUnitsPerSecond / 10);
    }
    int32_t volume = 1;
    EXPECT_EQ(g.putVolume(-2000), S_OK);
    EXPECT_EQ(g.getVolume(&volume), S_OK);
    EXPECT_EQ(volume, -2000);
    EXPECT_EQ(g.putVolume(5), E_INVALIDARG);

    graph = nullptr;
    tone = nullptr;
    out = nullptr;
    ASSERT_EQ(callExport("DllUnregisterServer"), S_OK);
    EXPECT_EQ(createFilterByName("Tone Source (test)", &tone), VFW_E_NOT_FOUND);
}

TEST_F(FilterLibrary, SecondProgramRunsPausesAndStopsAGraph) {
    Ref<FilterGraph> graph = FilterGraph::create();
    ASSERT_EQ(graph->renderFile(transportStream()), S_OK);
    DispatchRef control = makeMediaControlDispatch(graph);
    const Guid clsid = guidOf("{3E0B7C52-1D4A-4F8E-9B26-5C7A1E3D9F41}");
    uint32_t cookie = 0;
    ASSERT_EQ(registerActiveObject(control.get(), clsid, &cookie), S_OK);
    Process peer;
    ASSERT_TRUE(peer.start(REMOTE_PEER, {clsid.toString()}));
    // Serve the peer's calls until it ends (bounded).
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
        pumpCalls(10);
        ended = peer.wait(0);
    }
    if (!ended) peer.terminate();
    revokeActiveObject(cookie);
    ASSERT_TRUE(ended);
    EXPECT_EQ(peer.exitCode(), 0);
    FilterState st{};
    EXPECT_EQ(graph->getState(0, &st), S_OK);
    EXPECT_EQ(st, FilterState::Stopped);
}
