// A filter library registered like any component library, found by friendly name and
// played through the null audio output.
#include "media_fixture.h"

#include "plat/base/process.h"
#include "plat/media/filters.h"
#include "plat/com/runtime.h"
#include "plat/media/dispatch.h"
#include "plat/media/source.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <gtest/gtest.h>

using namespace plat;

namespace {

// Opens the library, calls one parameterless export and closes it again. A library that does not
// load and an export that is not there both come back as E_FAIL, so a caller's check against S_OK
// catches either.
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

    // Only the letter case differs from the registered name, so the lookup by friendly name must
    // ignore case.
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
    // The second round shows that a stopped graph can run again. The renderer's sample count goes
    // on growing, 48000 and then 96000, while the last stream time is 0.9 s both times, so it
    // starts afresh with each run.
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

    // The test lets go of the graph and both filters before the library is unregistered. From here
    // on g refers to a graph this test no longer holds and must not be used.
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
    // Registered before the peer starts, because the peer exits with 11 when its lookup fails.
    ASSERT_EQ(registerActiveObject(control.get(), clsid, &cookie), S_OK);
    Process peer;
    ASSERT_TRUE(peer.start(REMOTE_PEER, {clsid.toString()}));
    // Serve the peer's calls until it ends (bounded).
    bool ended = false;
    // wait(0) only polls, so the loop keeps coming back to pumpCalls. A blocking wait here would
    // leave the peer's calls unserved, and the two processes would wait for each other.
    for (int i = 0; i < 3000 && !ended; ++i) {
        pumpCalls(10);
        ended = peer.wait(0);
    }
    if (!ended) peer.terminate();
    // Revoked ahead of the assertion, which leaves the test at once after a timeout and would skip
    // it.
    revokeActiveObject(cookie);
    ASSERT_TRUE(ended);
    EXPECT_EQ(peer.exitCode(), 0);
    FilterState st{};
    EXPECT_EQ(graph->getState(0, &st), S_OK);
    EXPECT_EQ(st, FilterState::Stopped);
}

namespace {

// A source that delivers one PCM sample and then waits for data that never comes, until
// the graph stops it; the sample after a gap is marked as a discontinuity.
class StallingSource final : public SourceFilter {
public:
    // The buffer holds 4800 stereo frames of 4 bytes, 19200 bytes in all: the tenth of a second at
    // 48 kHz that fillBuffer stamps on its sample.
    StallingSource() : SourceFilter(guidOf("{0D7C3A51-6E2B-4B8F-9C14-7A5E2F3B8D60}"), "Stalling Source (test)") {
        addSourcePin("Output", pcmType(48000, 2), 4800 * 4);
    }
    HResult fillBuffer(Pin* pin, uint8_t* data, size_t capacity, size_t* size, RefTime* start,
                       RefTime* stop) override {
        if (delivered_++ == 0) {
            markDiscontinuity(pin);
            std::memset(data, 0, capacity);
            *size = capacity;
            *start = 0;
            *stop = kUnitsPerSecond / 10;
            return S_OK;
        }
        // From the second call on, the streaming thread reports through waiting_ that it is stuck
        // and sleeps until onStreamStop sets stopping_. The test thread waits on the same
        // condition variable, so each side checks its own flag on waking.
        std::unique_lock lock(m_);
        waiting_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return stopping_; });
        return S_FALSE;
    }
    // Clears what the last run left. A stopping_ still set would end the next wait at once, and an
    // old waiting_ would let waitUntilWaiting return too early.
    void onStreamStart(Pin*) override {
        std::lock_guard lock(m_);
        stopping_ = false;
        waiting_ = false;
        delivered_ = 0;
    }
    void onStreamStop(Pin*) override {
        std::lock_guard lock(m_);
        stopping_ = true;
        // Not reset by onStreamStart, so the count runs on over all runs of the object.
        ++stops_;
        cv_.notify_all();
    }
    bool waitUntilWaiting() {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_; });
    }
    int stops() {
        std::lock_guard lock(m_);
        return stops_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false, waiting_ = false;
    int stops_ = 0;
    std::atomic<int> delivered_{0};
};

} // namespace

TEST_F(FilterLibrary, StopReachesASourceWaitingForData) {
    Ref<StallingSource> src(makeObject<StallingSource>());
    Ref<FilterGraph> graph = FilterGraph::create();
    ASSERT_EQ(graph->addFilter(src, ""), S_OK);
    Ref<Filter> out;
    ASSERT_EQ(createFilterByName("Null Audio Renderer", &out, CLSID_AudioRendererCategory), S_OK);
    ASSERT_EQ(graph->addFilter(out, ""), S_OK);
    ASSERT_EQ(graph->connect(src->findPin("Output").get(), out->pins()[0].get()), S_OK);
    graph->setSyncSource(false);
    // Without the stop notice the streaming thread would never come back and stop would
    // run into its limit.
    graph->setStopLimit(20000);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(succeeded(graph->run()));
        // The stop must meet a source that is already blocked; an earlier stop could pass without
        // waking anything.
        ASSERT_TRUE(src->waitUntilWaiting());
        ASSERT_EQ(graph->stop(), S_OK);
        EXPECT_EQ(src->stops(), round + 1);
    }
}
