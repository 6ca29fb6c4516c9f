#include <gtest/gtest.h>

#include "media_fixture.h"
#include "plat/base/process.h"
#include "plat/com/runtime.h"
#include "plat/media/dispatch.h"
#include "plat/media/filters.h"
#include "plat/media/renderers.h"

using namespace plat;

namespace {

class CrossProcess : public media_test::MediaFixture {
protected:
    // Runs the peer against the object registered under clsid, serving its calls until it
    // ends (bounded); returns its exit code and what it printed.
    int runPeer(const DispatchRef& object, const Guid& clsid, std::vector<std::string> args, std::string* output) {
        uint32_t cookie = 0;
        EXPECT_EQ(registerActiveObject(object.get(), clsid, &cookie), S_OK);
        args.insert(args.begin(), clsid.toString());
        Process peer;
        ProcessOptions opt;
        opt.captureStdout = true;
        EXPECT_TRUE(peer.start(REMOTE_PEER, args, opt));
        bool ended = false;
        for (int i = 0; i < 6000 && !ended; ++i) {
            pumpCalls(10);
            ended = peer.wait(0);
        }
        if (!ended) peer.terminate();
        revokeActiveObject(cookie);
        bool eof = false;
        for (int i = 0; i < 50 && !eof; ++i) *output += peer.readStdout(100, &eof);
        return ended ? peer.exitCode() : -1;
    }
};

TEST_F(CrossProcess, SecondProgramBuildsTheGraphAndReadsTheRenderer) {
    Ref<FilterGraph> graph = FilterGraph::create();
    std::string out;
    EXPECT_EQ(runPeer(makeGraphBuilderDispatch(graph), guidOf("{6A1D3F20-58C4-4B7E-A913-2E6F0C8B5D71}"),
                      {"builder", transportStream()}, &out), 0)
        << out;
    EXPECT_NE(out.find("[Source]"), std::string::npos) << out;
    EXPECT_TRUE(graph->findFilterByName("Source"));
    EXPECT_FALSE(graph->findFilterByName("Spare Tee"));
    // The source was rendered down to a video renderer, in this process's graph.
    Ref<Filter> renderer;
    for (const Ref<Filter>& f : graph->filters())
        if (!renderer && makeVideoRendererDispatch(f)) renderer = f;
    ASSERT_TRUE(renderer) << out;
    EXPECT_FALSE(makeVideoRendererDispatch(graph->findFilterByName("Source"))) << "a source is no renderer";

    // Paused on the first picture, the renderer answers the other program.
    graph->setSyncSource(false);
    ASSERT_FALSE(failed(graph->pause()));
    FilterState st{};
    ASSERT_EQ(graph->getState(20000, &st), S_OK);
    out.clear();
    EXPECT_EQ(runPeer(makeVideoRendererDispatch(renderer), guidOf("{6A1D3F21-58C4-4B7E-A913-2E6F0C8B5D72}"),
                      {"renderer"}, &out), 0)
        << out;
    int32_t l = 0, t = 0, w = 0, h = 0;
    ASSERT_EQ(dynamic_cast<BasicVideo*>(renderer.get())->getDestinationPosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ(std::vector<int32_t>({l, t, w, h}), std::vector<int32_t>({10, 20, 160, 120}));
    graph->stop();
}

} // namespace

namespace {

// In this process the renderer's automation object reaches the renderer's other faces;
// other automation objects and filters without the face give none.
TEST(RendererDispatch, InProcessItReachesTheRenderersFaces) {
    Ref<Filter> renderer;
    ASSERT_EQ(createFilter(CLSID_VideoMixingRenderer9, &renderer), S_OK);
    DispatchRef d = makeVideoRendererDispatch(renderer);
    ASSERT_TRUE(d);
    Ref<BitmapMixer> mixer = dispatchFace<BitmapMixer>(d.get());
    EXPECT_EQ(mixer.get(), dynamic_cast<BitmapMixer*>(renderer.get()));
    EXPECT_EQ(dispatchFace<VideoRendererAuto>(d.get()).get(), dynamic_cast<VideoRendererAuto*>(d.get()));
    EXPECT_FALSE(dispatchFace<EvrDisplayControl>(d.get())) << "a mixing renderer 9 has no display control";
    EXPECT_FALSE(dispatchFace<BitmapMixer>(makeGraphBuilderDispatch(FilterGraph::create()).get()));
    EXPECT_FALSE(dispatchFace<BitmapMixer>(nullptr));

    Ref<Filter> evr;
    ASSERT_EQ(createFilter(CLSID_EnhancedVideoRenderer, &evr), S_OK);
    EXPECT_TRUE(dispatchFace<EvrDisplayControl>(makeVideoRendererDispatch(evr).get()));
}

} // namespace
