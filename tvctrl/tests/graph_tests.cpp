// The controller's graph utilities, capture graph creation, card definitions and teardown,
// against the GStreamer-backed graph and the virtual capture cards.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gst/gst.h>

#include "plat/base/paths.h"
#include "plat/base/text.h"
#include "plat/media/analog.h"
#include "plat/media/devices.h"
#include "plat/media/faults.h"
#include "plat/media/streambuffer.h"
#include "plat/ui/loop.h"
#include "TVCont.h"
#include "ndx_ui.h"

using namespace plat;

namespace {

// A filter with named pins and, when given connector types, the crossbar face. Inputs
// come first among its pins, as capture filters order them.
class TestFilter final : public Filter, public Crossbar {
public:
    // An output with an empty type list gets RGB32 at 320 x 240, whereas an input's empty list is
    // passed on as it is.
    struct PinSpec {
        std::string name;
        int32_t connector = 0;  // crossbar connector type, 0 for a plain pin
        std::vector<MediaType> types = {};
    };
    // Builds one identity element per pin. The counter runs on from inputs to outputs, so the
    // element names stay unique within the filter: two inputs and one output give e0, e1 and e2.
    TestFilter(std::string name, std::vector<PinSpec> inputs, std::vector<PinSpec> outputs, bool crossbar)
        : Filter(guidOf("5B0E8C2D-1A3F-4E6B-9D7C-2F4A6E8B0C19"), std::move(name)), crossbar_(crossbar) {
        int n = 0;
        auto element = [&](const char* pad) {
            std::string id = "e" + std::to_string(n++);
            addElements(("identity name=" + id).c_str());
            // gst_element_get_static_pad returns a new reference, so the caller has to drop it
            // once the pin has been made.
            return gst_element_get_static_pad(byName(id.c_str()), pad);
        };
        for (PinSpec& s : inputs) {
            GstPad* pad = element("sink");
            addInputPin(s.name, s.types, pad);
            gst_object_unref(pad);
            // The lists are filled in pin order, so a position in in_ or out_ is also the
            // crossbar's pin index on that side.
            in_.push_back(s.connector);
        }
        for (PinSpec& s : outputs) {
            GstPad* pad = element("src");
            addOutputPin(s.name, s.types.empty() ? std::vector<MediaType>{videoType(MEDIASUBTYPE_RGB32, 320, 240)}
                                                 : s.types,
                         pad);
            gst_object_unref(pad);
            out_.push_back(s.connector);
        }
    }
    HResult getPinCounts(int32_t* outputs, int32_t* inputs) override {
        // With crossbar_ false the class still has the Crossbar interface but refuses to answer.
        // Code that searches by interface would find it, which is why plain test filters use
        // another class.
        if (!crossbar_) return E_NOTIMPL;
        *outputs = int32_t(out_.size());
        *inputs = int32_t(in_.size());
        return S_OK;
    }
    HResult getPinInfo(bool isInput, int32_t index, int32_t* related, int32_t* type) override {
        const auto& side = isInput ? in_ : out_;
        // The sign is tested before the cast to size_t; a negative index would otherwise turn into
        // a huge one. Indexes count within one side, so input 0 and output 0 both exist.
        if (!crossbar_ || index < 0 || size_t(index) >= side.size()) return E_INVALIDARG;
        *related = 0;
        *type = side[size_t(index)];
        return S_OK;
    }
    HResult canRoute(int32_t, int32_t) override { return S_OK; }
    // Records the route without checking either index, so -1, meaning no input, is stored like a
    // real one.
    HResult route(int32_t output, int32_t input) override {
        routes_[output] = input;
        return S_OK;
    }
    HResult isRoutedTo(int32_t output, int32_t* input) override {
        *input = routes_.count(output) ? routes_[output] : -1;
        return S_OK;
    }

private:
    bool crossbar_;
    std::vector<int32_t> in_, out_;
    std::map<int32_t, int32_t> routes_;
};

// Both faces of a test filter come from dynamic_cast; a plain filter must not look like a
// crossbar to the search, so plain ones are made without the face.
class PlainFilter final : public Filter {
public:
    // Pins are built as in TestFilter, one identity element each with a running name. Inputs
    // accept an empty type list and outputs offer RGB32 at 320 x 240, so an output of one plain
    // filter can be connected to an input of another.
    PlainFilter(std::string name, std::vector<std::string> inputs, std::vector<std::string> outputs)
        : Filter(guidOf("5B0E8C2D-1A3F-4E6B-9D7C-2F4A6E8B0C1A"), std::move(name)) {
        int n = 0;
        for (auto& in : inputs) {
            std::string id = "e" + std::to_string(n++);
            addElements(("identity name=" + id).c_str());
            GstPad* pad = gst_element_get_static_pad(byName(id.c_str()), "sink");
            addInputPin(in, {}, pad);
            gst_object_unref(pad);
        }
        for (auto& out : outputs) {
            std::string id = "e" + std::to_string(n++);
            addElements(("identity name=" + id).c_str());
            GstPad* pad = gst_element_get_static_pad(byName(id.c_str()), "src");
            addOutputPin(out, {videoType(MEDIASUBTYPE_RGB32, 320, 240)}, pad);
            gst_object_unref(pad);
        }
    }
};

Ref<Filter> plain(std::string name, std::vector<std::string> in, std::vector<std::string> out) {
    return Ref<Filter>(makeObject<PlainFilter>(std::move(name), std::move(in), std::move(out)));
}

Ref<Filter> crossbar(std::string name, std::vector<TestFilter::PinSpec> in, std::vector<TestFilter::PinSpec> out) {
    return Ref<Filter>(makeObject<TestFilter>(std::move(name), std::move(in), std::move(out), true));
}

// Binary mode keeps the "\r\n" line ends that traced() searches for. A missing file reads as an
// empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Describes an analogue card tuned to channels 2 and 5. The name is the one thing that varies,
// because the device tests tell cards apart by name and by position.
MediaDevice virtualCard(const std::string& name) {
    MediaDevice d;
    d.category = DeviceCategory::VideoCapture;
    d.friendlyName = name;
    d.virtualKind = "analog";
    d.virtualOptions = {{"channels", "2,5"}};
    return d;
}

class GraphTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ndx::test::ensureUi();
    }
    void SetUp() override {
        // The device list is in place before the controller is made. The old trace log is then
        // removed before tracing is switched on, so that traced() cannot match a line left by an
        // earlier test.
        ASSERT_TRUE(writeDeviceList(deviceListPath(), {virtualCard("NDX Virtual TV Card Deluxe")}, false));
        tv = std::make_unique<CTVCont>();
        std::remove(tv->TraceLogPath().c_str());
        tv->EnableTrace(true);
    }
    void TearDown() override { tv.reset(); }
    std::string trace() const { return readFile(tv->TraceLogPath()); }
    // The line end is part of the search but the start is not, so a text may match the tail of a
    // longer line. "Media stop" therefore does not match a line that goes on with "try".
    bool traced(const std::string& line) const { return trace().find(line + "\r\n") != std::string::npos; }
    // Adds filters to the live graph under their friendly names.
    void add(std::initializer_list<Ref<Filter>> filters) {
        // An ASSERT in a helper returns from the helper alone; the test goes on and shows its own
        // failures after this one.
        for (const Ref<Filter>& f : filters) ASSERT_EQ(tv->m_pGraph->addFilter(f, f->friendlyName()), S_OK);
    }
    // Connects two named pins with no filters put in between. The tests add both filters to the
    // live graph before calling it.
    void connect(const Ref<Filter>& a, const char* out, const Ref<Filter>& b, const char* in) {
        ASSERT_EQ(tv->m_pGraph->connectDirect(a->findPin(out).get(), b->findPin(in).get()), S_OK) << out << "->" << in;
    }

    std::unique_ptr<CTVCont> tv;
};

// ---- capture graph ----

TEST_F(GraphTest, CaptureGraphCreatesBothGraphsWithTheirBuilders) {
    ASSERT_TRUE(tv->InitCaptureGraph());
    // The same reference receives both answers in turn. Each builder must hand back its own graph,
    // or a timeshift build would put source filters into the live graph.
    Ref<FilterGraph> g;
    ASSERT_EQ(tv->m_pBuilder->getFiltergraph(&g), S_OK);
    EXPECT_EQ(g, tv->m_pGraph);
    ASSERT_EQ(tv->m_pSourceBuilder->getFiltergraph(&g), S_OK);
    EXPECT_EQ(g, tv->m_pSourceGraph);
    EXPECT_NE(tv->m_pGraph, tv->m_pSourceGraph);
    for (const char* step : {"Create Graph", "Create Source Graph", "Create Builder", "Setting Builder",
                             "Create Source Builder", "Setting Source Builder"})
        EXPECT_TRUE(traced(std::string("InitCaptureGraph : ") + step)) << step;
}

TEST_F(GraphTest, DevicesByWholeNameOrPrefixAndByInstance) {
    // Two cards share a name, so that picking by instance can be told apart from picking by name.
    ASSERT_TRUE(writeDeviceList(deviceListPath(),
                                {virtualCard("NDX Virtual TV Card Deluxe"), virtualCard("NDX Virtual TV Card Deluxe"),
                                 virtualCard("NDX Other Card")},
                                false));
    const Guid& cat = CLSID_VideoInputDeviceCategory;
    // With false as the last argument a prefix is enough, and case is ignored. With true the whole
    // name must match, still ignoring case, and a null name accepts the first device.
    Ref<Filter> f = FindDeviceByName(cat, "ndx virtual tv", false);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->friendlyName(), "NDX Virtual TV Card Deluxe");
    EXPECT_FALSE(FindDeviceByName(cat, "NDX Virtual TV", true));
    EXPECT_TRUE(FindDeviceByName(cat, "ndx virtual tv card deluxe", true));
    ASSERT_TRUE(FindDeviceByName(cat, nullptr, false));

    // Matching devices count from 0; the index picks one of the same name.
    Ref<Filter> first = tv->EnumerateAndBindFilter(cat, "NDX Virtual TV", false, 0);
    Ref<Filter> second = tv->EnumerateAndBindFilter(cat, "NDX Virtual TV", false, 1);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_FALSE(tv->EnumerateAndBindFilter(cat, "NDX Virtual TV", true, 0));
    // The index counts matching devices rather than all devices: just one card begins with "NDX
    // Other", so index 1 finds nothing although the list holds three.
    EXPECT_FALSE(tv->EnumerateAndBindFilter(cat, "NDX Other", false, 1));
    EXPECT_TRUE(tv->EnumerateAndBindFilter(cat, "NDX Other", false, 0));
    // A null name matches all three cards, at indexes 0 to 2, so 3 is one past the end.
    EXPECT_FALSE(tv->EnumerateAndBindFilter(cat, nullptr, false, 3));
}

TEST_F(GraphTest, DefaultDecodersAreTheRegisteredMpeg2Ones) {
    // The old content shows that the output string is replaced, not appended to. The name comes
    // back both ways, as the return value and through the argument.
    std::string video = "stale", audio;
    EXPECT_EQ(tv->GetDefaultVideoDecoder(video), "Microsoft MPEG-2 Video Decoder");
    EXPECT_EQ(video, "Microsoft MPEG-2 Video Decoder");
    EXPECT_EQ(tv->GetDefaultAudioDecoder(audio), "MPEG Audio Decoder");
    EXPECT_EQ(audio, "MPEG Audio Decoder");
}

TEST_F(GraphTest, Mpeg2PinsAndTheProgramStreamPinThatReallyConnects) {
    ASSERT_TRUE(tv->InitCaptureGraph());
    const MediaType mpeg2Video(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
    const MediaType programStream(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM);
    // The RGB32 pin comes first, so the search must pass over an unsuitable pin and trace its type
    // before it reaches the MPEG-2 one.
    Ref<Filter> videoOnly(makeObject<TestFilter>(
        "Encoder", std::vector<TestFilter::PinSpec>{},
        std::vector<TestFilter::PinSpec>{{"Preview", 0, {videoType(MEDIASUBTYPE_RGB32, 320, 240)}},
                                         {"Video", 0, {mpeg2Video}}},
        false));
    add({videoOnly});
    // Starts outside the two results used here: 1 for an MPEG-2 video pin and 0 for a program
    // stream pin.
    int kind = -1;
    Ref<Pin> pin = tv->FindMPEG2Pin(videoOnly.get(), &kind);
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->name(), "Video");
    EXPECT_EQ(kind, 1);
    EXPECT_TRUE(traced("media type for 0 : major= " + MEDIATYPE_Video.toString() + ", sub= " +
                       MEDIASUBTYPE_RGB32.toString()));
    // MPEG-2 video alone is no program stream for the demultiplexer.
    EXPECT_FALSE(tv->FindMPEG2CapturePin(tv->m_pGraph.get(), videoOnly.get()));
    // The capture pin search tries the connection with a temporary filter of this name. It must be
    // gone after a failed search as well as after a good one, or the later build would find a
    // stray filter in the graph.
    EXPECT_FALSE(tv->m_pGraph->findFilterByName("Check Demux"));

    Ref<Filter> ps(makeObject<TestFilter>("PS Card", std::vector<TestFilter::PinSpec>{},
                                          std::vector<TestFilter::PinSpec>{{"MPEG", 0, {programStream}}}, false));
    add({ps});
    kind = -1;
    EXPECT_TRUE(tv->FindMPEG2Pin(ps.get(), &kind));
    EXPECT_EQ(kind, 0);
    Ref<Pin> capture = tv->FindMPEG2CapturePin(tv->m_pGraph.get(), ps.get());
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->name(), "MPEG");
    // The pin comes back unconnected, so the caller can connect it to the real demultiplexer. The
    // count of two filters confirms that the trial left nothing behind.
    EXPECT_FALSE(capture->connectedTo());
    EXPECT_FALSE(tv->m_pGraph->findFilterByName("Check Demux"));
    EXPECT_EQ(tv->m_pGraph->filters().size(), 2u);

    EXPECT_FALSE(tv->FindMPEG2Pin(nullptr, &kind));
    EXPECT_TRUE(traced("FindMPEG2Pin : No capture filter !"));
}

TEST_F(GraphTest, ConnectTracesMissingPinsAndFailures) {
    ASSERT_TRUE(tv->InitCaptureGraph());
    Ref<Filter> a = plain("A", {}, {"Out"}), b = plain("B", {"In"}, {});
    add({a, b});
    EXPECT_FALSE(tv->Connect(nullptr, b->findPin("In").get()));
    EXPECT_TRUE(traced("Connect : <<< Failed (Src Pointer = NULL) >>>"));
    EXPECT_FALSE(tv->Connect(a->findPin("Out").get(), nullptr, 1));
    EXPECT_TRUE(traced("Connect : <<< Failed (Dst Pointer = NULL) >>>"));
    EXPECT_TRUE(tv->Connect(a->findPin("Out").get(), b->findPin("In").get()));
    // The same pair again: both pins are already taken, so the graph refuses and the failure is
    // traced. The earlier connection is the only thing that differs from the call above.
    EXPECT_FALSE(tv->Connect(a->findPin("Out").get(), b->findPin("In").get()));
    EXPECT_TRUE(traced("Connect : <<< Connect Failed >>>"));
}

TEST_F(GraphTest, RemoveFiltersEmptiesAGraphOfConnectedFilters) {
    ASSERT_TRUE(tv->InitCaptureGraph());
    // The chain forks at F3, which feeds F4 and F5, so removal has to deal with a filter that has
    // several connected outputs as well as with a simple line.
    Ref<Filter> f[5] = {plain("F1", {}, {"Out"}), plain("F2", {"In"}, {"Out"}), plain("F3", {"In"}, {"Out", "Out2"}),
                        plain("F4", {"In"}, {}), plain("F5", {"In"}, {})};
    add({f[0], f[1], f[2], f[3], f[4]});
    connect(f[0], "Out", f[1], "In");
    connect(f[1], "Out", f[2], "In");
    connect(f[2], "Out", f[3], "In");
    connect(f[2], "Out2", f[4], "In");
    tv->RemoveFilters(tv->m_pGraph.get());
    EXPECT_TRUE(tv->m_pGraph->filters().empty());
    // The array still holds references, so the filters outlive their removal and their pins can be
    // inspected. Leaving the graph must also break the connections.
    for (auto& x : f)
        for (auto& p : x->pins()) EXPECT_FALSE(p->connectedTo());
    tv->RemoveFilters(nullptr);
}

TEST_F(GraphTest, RemoveDownstreamTakesOutEverythingBelowAFilter) {
    ASSERT_TRUE(tv->InitCaptureGraph());
    Ref<Filter> src = plain("Src", {}, {"Out"}), mid = plain("Mid", {"In"}, {"Out", "Out2"});
    Ref<Filter> end1 = plain("End1", {"In"}, {}), end2 = plain("End2", {"In"}, {});
    add({src, mid, end1, end2});
    connect(src, "Out", mid, "In");
    connect(mid, "Out", end1, "In");
    connect(mid, "Out2", end2, "In");
    // The starting filter stays and both branches behind it go. Its own output must end up free,
    // ready for a new connection.
    RemoveDownstream(src.get(), tv->m_pGraph.get());
    ASSERT_EQ(tv->m_pGraph->filters().size(), 1u);
    EXPECT_EQ(tv->m_pGraph->filters().front(), src);
    EXPECT_FALSE(src->findPin("Out")->connectedTo());
}

// ---- rules of the connect operations ----

TEST_F(GraphTest, VideoIsRenderedThroughTheDeinterlacerWhenItIsUsed) {
    ASSERT_TRUE(tv->InitCaptureGraph());
    Ref<Filter> card = FindDeviceByName(CLSID_VideoInputDeviceCategory, "NDX Virtual TV Card", false);
    Ref<Filter> renderer, deint;
    ASSERT_TRUE(card);
    ASSERT_EQ(createFilter(CLSID_VideoRenderer, &renderer), S_OK);
    // The deinterlacer depends on an installed GStreamer element, so its absence skips the test
    // instead of failing it.
    if (failed(createFilter(CLSID_Deinterlace, &deint))) GTEST_SKIP() << "no deinterlace element";
    add({card, renderer});
    // RenderVideo works from these members: the renderer to end at, the deinterlacer to pass
    // through, and a type where 0 switches deinterlacing off.
    tv->m_pVideoFilter = renderer;
    tv->m_pDeinterlace = deint;
    tv->m_nDeinterlaceType = 1;
    // Puts the deinterlacer into the graph without connecting it; RenderVideo does that
    // afterwards. Without this step the picture would have no deinterlacer in the graph to go
    // through.
    AddVideoOptionFilters(*tv, tv->m_pGraph.get());
    EXPECT_EQ(tv->m_pGraph->findFilterByName("Deinterlace"), deint);
    ASSERT_TRUE(RenderVideo(*tv, tv->m_pBuilder.get(), {card->findPin("Capture"), nullptr}));
    Ref<Pin> next = card->findPin("Capture")->connectedTo();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->filter(), deint.get());
    Ref<CaptureGraphBuilder> b = tv->m_pBuilder;
    Ref<RenderStats> stats;
    // Finding the renderer's statistics downstream of the deinterlacer proves that the chain goes
    // on to the renderer and does not end at the deinterlacer.
    EXPECT_EQ(b->findInterface(&LOOK_DOWNSTREAM_ONLY, deint, &stats), S_OK);

    // Deinterlacing off: the picture goes straight to the renderer.
    tv->RemoveFilters(tv->m_pGraph.get());
    add({card, renderer});
    // m_pDeinterlace is still set here, so the type of 0 alone must keep it out. Two filters in
    // the graph, the card and the renderer, show that it was not added again.
    tv->m_nDeinterlaceType = 0;
    ASSERT_TRUE(RenderVideo(*tv, tv->m_pBuilder.get(), {card->findPin("Capture"), nullptr}));
    EXPECT_EQ(tv->m_pGraph->filters().size(), 2u);
    EXPECT_EQ(card->findPin("Capture")->connectedTo()->filter(), renderer.get());
    // Without a renderer there is nowhere to send the picture, and RenderVideo reports failure.
    tv->m_pVideoFilter = nullptr;
    EXPECT_FALSE(RenderVideo(*tv, tv->m_pBuilder.get(), {card->findPin("Audio"), nullptr}));
}

TEST_F(GraphTest, AudioClockNetworkTapAndTimeshiftSplit) {
    ASSERT_TRUE(tv->InitCaptureGraph());
    // The second argument names the calling method, so the trace lines appear under connectSoft.
    // Having no audio renderer is traced and is no error.
    SetAudioClock(*tv, "CTVCont::connectSoft");
    EXPECT_TRUE(traced("connectSoft : No Audio Filter"));
    Ref<Filter> audio, video, tee, net;
    ASSERT_EQ(createFilter(CLSID_NullAudioRenderer, &audio), S_OK);
    ASSERT_EQ(createFilter(CLSID_VideoRenderer, &video), S_OK);
    ASSERT_EQ(createFilter(CLSID_InfTee, &tee), S_OK);
    // A second video renderer plays the network renderer, because the tap needs just a filter that
    // accepts the tee's stream.
    ASSERT_EQ(createFilter(CLSID_VideoRenderer, &net), S_OK);
    Ref<Filter> card = FindDeviceByName(CLSID_VideoInputDeviceCategory, "NDX Virtual TV Card", false);
    ASSERT_TRUE(card);
    add({card, tee, audio, video});
    tv->m_pAudioFilter = audio;
    tv->m_pVideoFilter = video;
    SetAudioClock(*tv, "CTVCont::connectSoft");
    EXPECT_TRUE(traced("connectSoft : Found Audio Clock"));
    EXPECT_TRUE(traced("connectSoft : Setting Audio Clock"));
    EXPECT_TRUE(tv->m_pRefClock);

    // The server's network renderer hangs off the tee.
    tv->m_pTeeFilter = tee;
    tv->m_pNetRender = net;
    // Outside server mode the call succeeds and does nothing. The network renderer must not join
    // the graph, which the null graph() shows.
    EXPECT_TRUE(AddNetworkTap(*tv, "Output1"));  // not a server: nothing
    EXPECT_FALSE(net->graph());
    connect(card, "Capture", tee, "Input");
    tv->m_nStartInServerMode = 1;
    EXPECT_TRUE(AddNetworkTap(*tv, "Output1"));
    EXPECT_EQ(tv->m_pGraph->findFilterByName("Net Render"), net);
    EXPECT_EQ(tee->findPin("Output1")->connectedTo()->filter(), net.get());

    // Timeshifting: renderers move to the source graph behind the buffer source.
    StreamBufferConfig config;
    config.folder = tempFolder() + "/graph-tests-sbe";
    tv->m_pStreamBufferSink = createStreamBufferSink(config);
    ASSERT_TRUE(tv->m_pStreamBufferSink);
    // Takes the two renderers out of the live graph, where the sink is added, and puts them into
    // the source graph under the names "Video Out" and "Audio Out". The renderer objects stay the
    // same, so the members pointing to them remain valid.
    ASSERT_TRUE(SplitForTimeshift(*tv, "CTVCont::connectSoft"));
    EXPECT_EQ(video->graph(), tv->m_pSourceGraph.get());
    EXPECT_EQ(audio->graph(), tv->m_pSourceGraph.get());
    EXPECT_EQ(tv->m_pSourceGraph->findFilterByName("Video Out"), video);
    EXPECT_EQ(tv->m_pSourceGraph->findFilterByName("Audio Out"), audio);
    EXPECT_TRUE(tv->m_pSourceGraph->findFilterByName("Buffer Source"));
    EXPECT_EQ(tv->m_pGraph->findFilterByName("Buffer Sink"), tv->m_pStreamBufferSink);
    for (const char* step : {"Remove Filters", "Add Filters", "Add Source Filters"})
        EXPECT_TRUE(traced(std::string("connectSoft : ") + step)) << step;
    tv->CleanUp();
    EXPECT_FALSE(tv->m_pStreamBufferSink);
    EXPECT_FALSE(tv->m_pStreamBufferSource);
}

// A client whose settings give only a video decoder lets the graph render the network
// stream and then puts its own decoder in place of the one chosen behind "Video 0".
TEST_F(GraphTest, ClientWithOnlyAVideoDecoderReplacesTheRenderedOne) {
    ASSERT_TRUE(tv->InitCaptureGraph());
    Ref<Filter> net = plain("Net Source", {}, {"Output"});
    Ref<Filter> sync = plain("Sync2Async", {"In"}, {"Out"});
    Ref<Filter> split = plain("Splitter", {"In"}, {"Video 0", "Audio 0"});
    Ref<Filter> chosen = plain("Rendered Decoder", {"In"}, {"Out"});
    Ref<Filter> renderer = plain("Renderer", {"In"}, {});
    // The chain imitates what rendering the network stream would have produced: source, converter,
    // splitter, chosen decoder, renderer. The splitter's "Video 0" pin is where the exchange
    // starts.
    add({net, sync, split, chosen, renderer});
    connect(net, "Output", sync, "In");
    connect(sync, "Out", split, "In");
    connect(split, "Video 0", chosen, "In");
    connect(chosen, "Out", renderer, "In");
    Ref<Filter> own = plain("Own Decoder", {"In"}, {"Out"});
    tv->m_pNetSource = net;
    // A video decoder without an audio decoder selects the case under test; the next line makes
    // sure that the controller did not start with an audio decoder.
    tv->m_pVideoDecFilter = own;
    ASSERT_FALSE(tv->m_pAudioDecFilter);
    EXPECT_TRUE(tv->connectClient());
    // Both ends of the new decoder are checked, since the exchange has to join the splitter to its
    // input and the renderer behind the old decoder to its output.
    EXPECT_EQ(split->findPin("Video 0")->connectedTo().get(), own->findPin("In").get());
    EXPECT_EQ(own->findPin("Out")->connectedTo().get(), renderer->findPin("In").get());
    EXPECT_EQ(tv->m_pGraph->findFilterByName("Video Decoder"), own);
    EXPECT_FALSE(chosen->graph()) << "the rendered decoder leaves the graph";
    EXPECT_EQ(net->findPin("Output")->connectedTo().get(), sync->findPin("In").get()) << "the stream is untouched";
}

// ---- pins and crossbars ----

TEST_F(GraphTest, PinByNameTakesTheFirstInEnumerationOrder) {
    Ref<Filter> f = plain("Enc", {"Audio In"}, {"Video/Muxed", "Video Out"});
    int index = -1;
    // The name matches as a prefix and without regard to case, so "Video" accepts both
    // "Video/Muxed" and "Video Out", and pin order decides. Here "Audio In" is pin 0, which makes
    // "Video/Muxed" pin 1.
    Ref<Pin> p = tv->FindPinByName(f.get(), "Video", &index);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->name(), "Video/Muxed");
    EXPECT_EQ(index, 1);  // counts every pin of the filter
    Ref<Filter> g = plain("Enc2", {}, {"Video Out", "Video/Muxed"});
    EXPECT_EQ(tv->FindPinByName(g.get(), "video", &index)->name(), "Video Out");
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(tv->FindPinByName(g.get(), "VBI", &index));
    // A miss resets the index to -1, so the 0 left by the search before it cannot be mistaken for
    // a result.
    EXPECT_EQ(index, -1);
}

TEST_F(GraphTest, OneCrossbarRoutingBothIsTheVideoCrossbarOnly) {
    ASSERT_TRUE(tv->InitCaptureGraph());
    Ref<Filter> capture = plain("Capture", {"Analog Video In"}, {"Capture"});
    Ref<Filter> bar = crossbar("Crossbar", {{"Video Tuner In", 1}, {"Video Composite In", 2}, {"Audio Tuner In", 0x1000}},
                               {{"Video Decoder Out", 12}, {"Audio Decoder Out", 0x1009}});
    // A second crossbar lies further upstream on the audio side. The first one already has an
    // audio decoder output, so the search must stop there and leave the second pair of members
    // empty.
    Ref<Filter> further = crossbar("Further", {{"Line In", 0x1001}}, {{"Audio Out", 0x1009}});
    add({capture, bar, further});
    connect(further, "Audio Out", bar, "Audio Tuner In");
    connect(bar, "Video Decoder Out", capture, "Analog Video In");
    tv->m_pCaptureFilter = capture;
    ASSERT_TRUE(tv->FindCrossbars());
    EXPECT_EQ(tv->m_pCrossbarFilter, bar);
    // Filter and Crossbar are separate bases of one object, so the control is cast back to Filter
    // before the two are compared.
    EXPECT_EQ(dynamic_cast<Filter*>(tv->m_pCrossbarControl.get()), bar.get());
    EXPECT_FALSE(tv->m_pCrossbarFilter2);
    EXPECT_FALSE(tv->m_pCrossbarControl2);

    int index = -1;
    Ref<Pin> out = FindCrossbarPin(bar.get(), false, 0x1009, &index);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->name(), "Audio Decoder Out");
    // This index counts within one side of the crossbar, unlike the one from FindPinByName: the
    // three inputs are not counted, and the audio output is number 1.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(FindCrossbarPin(bar.get(), true, 2, &index)->name(), "Video Composite In");
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(FindCrossbarPin(bar.get(), true, 3, &index));
    // A filter without the crossbar interface gives no pin instead of an error.
    EXPECT_FALSE(FindCrossbarPin(capture.get(), false, 12, &index));
}

TEST_F(GraphTest, SeparateVideoAndAudioCrossbars) {
    ASSERT_TRUE(tv->InitCaptureGraph());
    Ref<Filter> capture = plain("Capture", {"Analog Video In"}, {"Capture"});
    Ref<Filter> video = crossbar("Video Bar", {{"Video Tuner In", 1}, {"Video SVideo In", 3}}, {{"Video Decoder Out", 12}});
    Ref<Filter> audio = crossbar("Audio Bar", {{"Audio Tuner In", 0x1000}, {"Audio Line In", 0x1001}},
                                 {{"Audio Decoder Out", 0x1009}});
    add({capture, video, audio});
    // The audio bar is hung on the video bar's input so that a search going upstream from the
    // capture filter can reach it. The pin types of that link do not matter to the test.
    connect(audio, "Audio Decoder Out", video, "Video Tuner In");
    connect(video, "Video Decoder Out", capture, "Analog Video In");
    tv->m_pCaptureFilter = capture;
    ASSERT_TRUE(tv->FindCrossbars());
    EXPECT_EQ(tv->m_pCrossbarFilter, video);
    EXPECT_EQ(tv->m_pCrossbarFilter2, audio);
    EXPECT_TRUE(tv->m_pCrossbarControl2);

    // Pin discovery fills only the indexes still -1.
    tv->m_nTunerVideoPin = tv->m_nDefaultPin = tv->m_nCompositeVideoPin = tv->m_nSuperVideoPin = -1;
    tv->m_nTunerAudioPin = tv->m_nCompositeAudioPin = -1;
    tv->m_nSuperAudioPin = 7;
    tv->GetCrossbarPins();
    EXPECT_EQ(tv->m_nTunerVideoPin, 0);
    EXPECT_EQ(tv->m_nDefaultPin, 0);
    // The SVideo input is number 1 on the video bar. That bar has no composite input, so the
    // composite index below stays at -1, meaning not present.
    EXPECT_EQ(tv->m_nSuperVideoPin, 1);
    EXPECT_EQ(tv->m_nCompositeVideoPin, -1);
    EXPECT_EQ(tv->m_nTunerAudioPin, 0);
    // Composite has no sound input of its own; its sound is taken from the line input, number 1 on
    // the audio bar.
    EXPECT_EQ(tv->m_nCompositeAudioPin, 1);
    EXPECT_EQ(tv->m_nSuperAudioPin, 7);
    EXPECT_TRUE(traced("GetCrossbarPins : Find Video Bar Pins"));
    EXPECT_TRUE(traced("GetCrossbarPins : Find Audio Bar Pins"));

    // A capture filter without inputs has nothing upstream. The failed search must also clear the
    // control from the search before, or later routing would go to a crossbar that is no longer in
    // use.
    tv->m_pCaptureFilter = plain("Lonely", {}, {"Capture"});
    EXPECT_FALSE(tv->FindCrossbars());
    EXPECT_FALSE(tv->m_pCrossbarControl);
}

TEST_F(GraphTest, CrossbarPinsByNameWhenTheTypesSayNothing) {
    // None of these type numbers is one the controller knows, so the pins have to be recognised by
    // their names.
    Ref<Filter> bar = crossbar("Odd Bar", {{"Video Tuner In", 99}, {"Video Composite In", 98}, {"Audio Line In", 97}},
                               {{"Out", 96}});
    tv->m_pCrossbarFilter = bar;
    tv->m_nTunerVideoPin = tv->m_nDefaultPin = tv->m_nCompositeVideoPin = tv->m_nSuperVideoPin = -1;
    tv->m_nTunerAudioPin = tv->m_nCompositeAudioPin = tv->m_nSuperAudioPin = -1;
    tv->GetCrossbarPins();
    EXPECT_EQ(tv->m_nTunerVideoPin, 0);
    EXPECT_EQ(tv->m_nDefaultPin, 0);
    EXPECT_EQ(tv->m_nCompositeVideoPin, 1);
    EXPECT_EQ(tv->m_nSuperVideoPin, -1);
    // One line input serves composite and SVideo sound alike, and its index of 2 counts the two
    // video inputs before it. No pin is called an audio tuner, so that index stays at -1. The
    // sound pins are found on the video crossbar because no second one is set.
    EXPECT_EQ(tv->m_nCompositeAudioPin, 2);
    EXPECT_EQ(tv->m_nSuperAudioPin, 2);
    EXPECT_EQ(tv->m_nTunerAudioPin, -1);

    // The filter and its control are both cleared, so that neither is left to be searched.
    tv->m_pCrossbarFilter = nullptr;
    tv->m_pCrossbarControl = nullptr;
    tv->GetCrossbarPins();
    EXPECT_TRUE(traced("GetCrossbarPins :  < No Video Crossbar >"));
    EXPECT_TRUE(traced("GetCrossbarPins :  < No Audio Crossbar >"));
}

TEST_F(GraphTest, TunerAndCrossbarRouting) {
    ASSERT_TRUE(tv->InitCaptureGraph());
    Ref<Filter> tuner = plain("Tuner", {}, {"Analog Video", "Analog Audio"});
    Ref<Filter> tvAudio = plain("TV Audio", {"TVAudio In"}, {"TVAudio Out"});
    Ref<Filter> bar = crossbar("Crossbar", {{"Video Tuner In", 1}, {"Audio Tuner In", 0x1000}},
                               {{"Video Decoder Out", 12}, {"Audio Decoder Out", 0x1009}});
    Ref<Filter> capture = plain("Capture", {"Analog Video In"}, {"Capture"});
    add({tuner, tvAudio, bar, capture});
    tv->m_pTunerFilter = tuner;
    tv->m_pTvAudioFilter = tvAudio;
    tv->m_pCrossbarFilter = bar;
    tv->m_pCaptureFilter = capture;
    // Makes four links: tuner sound to the TV audio filter, tuner picture to the crossbar, TV
    // audio to the crossbar, and the crossbar to the capture filter. It also fills
    // m_pCrossbarControl from the filter, which the test had left unset.
    EXPECT_TRUE(tv->ConnectTunerAndCrossbar());
    EXPECT_EQ(tuner->findPin("Analog Audio")->connectedTo(), tvAudio->findPin("TVAudio In"));
    EXPECT_EQ(tuner->findPin("Analog Video")->connectedTo(), bar->findPin("Video Tuner In"));
    EXPECT_EQ(tvAudio->findPin("TVAudio Out")->connectedTo(), bar->findPin("Audio Tuner In"));
    EXPECT_EQ(bar->findPin("Video Decoder Out")->connectedTo(), capture->findPin("Analog Video In"));
    EXPECT_EQ(dynamic_cast<Filter*>(tv->m_pCrossbarControl.get()), bar.get());
    // Again: the crossbar's connection to the capture filter is made anew.
    EXPECT_TRUE(tv->ConnectTunerAndCrossbar());
    EXPECT_EQ(bar->findPin("Video Decoder Out")->connectedTo(), capture->findPin("Analog Video In"));

    // Without tuner or crossbar it still succeeds, tracing what it skipped.
    tv->m_pTunerFilter = tv->m_pTvAudioFilter = tv->m_pCrossbarFilter = nullptr;
    tv->m_pCrossbarControl = nullptr;
    EXPECT_TRUE(tv->ConnectTunerAndCrossbar());
}

TEST_F(GraphTest, FilterPairConnectsOnePairPerCall) {
    ASSERT_TRUE(tv->InitCaptureGraph());
    Ref<Filter> up = plain("Up", {}, {"Out1", "Out2"}), down = plain("Down", {"In1", "In2"}, {});
    add({up, down});
    // Takes the first free output and the first free input, so repeated calls work through the
    // pins in order: Out1 to In1, then Out2 to In2. A caller that wants both links has to call
    // twice.
    EXPECT_EQ(tv->ConnectFilterPair(up.get(), down.get()), S_OK);
    EXPECT_EQ(up->findPin("Out1")->connectedTo(), down->findPin("In1"));
    EXPECT_FALSE(up->findPin("Out2")->connectedTo());
    EXPECT_EQ(tv->ConnectFilterPair(up.get(), down.get()), S_OK);
    EXPECT_EQ(up->findPin("Out2")->connectedTo(), down->findPin("In2"));
    // Fully connected: a failure, nothing changes.
    EXPECT_TRUE(failed(tv->ConnectFilterPair(up.get(), down.get())));
    EXPECT_EQ(up->findPin("Out1")->connectedTo(), down->findPin("In1"));
    EXPECT_EQ(up->findPin("Out2")->connectedTo(), down->findPin("In2"));

    // The pin-to-filter form and disconnecting.
    EXPECT_TRUE(tv->DisconnectPair(up->findPin("Out1").get(), down->findPin("In1").get()));
    EXPECT_FALSE(up->findPin("Out1")->connectedTo());
    // Out1 and In1 were just freed while Out2 and In2 are still joined, so the one free input is
    // In1.
    EXPECT_EQ(tv->ConnectPinToFilter(up->findPin("Out1").get(), down.get()), S_OK);
    EXPECT_EQ(tv->ConnectPinToFilter(nullptr, down.get()), E_INVALIDARG);
    // Called on the lower filter, it must free the pins at the upper end too, since a connection
    // is recorded on both sides.
    tv->DisconnectAllPins(down.get());
    EXPECT_FALSE(up->findPin("Out1")->connectedTo());
    EXPECT_FALSE(up->findPin("Out2")->connectedTo());
    // All pins are free at this point, so the failure does not come from an occupied pin: Up has
    // no input to connect to. A null pin gives E_INVALIDARG instead.
    EXPECT_EQ(tv->ConnectPinToFilter(down->findPin("In1").get(), up.get()), E_FAIL);
}

TEST_F(GraphTest, CategoryFilterIsAddedUnlessAlreadyInTheGraph) {
    ASSERT_TRUE(tv->InitCaptureGraph());
    Ref<Filter> src = plain("Src", {}, {"Out"});
    add({src});
    // Renderers take raw video; the first that connects stays.
    Ref<Filter> r = tv->AddCategoryFilterAndConnect(src->findPin("Out").get(), CLSID_LegacyAmFilterCategory);
    ASSERT_TRUE(r);
    EXPECT_EQ(src->findPin("Out")->connectedTo()->filter(), r.get());
    Ref<Filter> src2 = plain("Src2", {}, {"Out"});
    add({src2});
    // The same devices again: those already in the graph are passed over.
    size_t before = tv->m_pGraph->filters().size();
    Ref<Filter> r2 = tv->AddCategoryFilterAndConnect(src2->findPin("Out").get(), CLSID_LegacyAmFilterCategory);
    // Whether a second renderer can be found depends on what is registered, so both outcomes are
    // accepted, and the filter count must agree with the one that occurred.
    if (r2) {
        EXPECT_NE(r2->friendlyName(), r->friendlyName());
    }
    EXPECT_EQ(tv->m_pGraph->filters().size(), before + (r2 ? 1 : 0));
}

TEST_F(GraphTest, AudioRendererListHasNoFixedLimit) {
    std::vector<Guid> added;
    for (int i = 0; i < 25; ++i) {
        FilterRegistration r;
        // The loop number fills the last group of the GUID, so each entry gets its own: 7 becomes
        // 000000000007.
        r.clsid = guidOf(strprintf("7D3C9A10-4E2B-4F6A-8C1D-%012d", i).c_str());
        r.friendlyName = strprintf("Test Output %02d", i);
        r.category = CLSID_AudioRendererCategory;
        r.merit = MERIT_NORMAL;
        FilterMapper::registerFilter(r);
        added.push_back(r.clsid);
    }
    int n = tv->ListAudioRenderers();
    // Unregistered before the checks, so a failing expectation cannot leave the 25 entries behind
    // for other tests.
    for (const Guid& g : added) FilterMapper::unregisterFilter(g);
    EXPECT_GE(n, 25);
    EXPECT_EQ(size_t(n), tv->m_aAudioRenderers.size());
    int ours = 0;
    // rfind with position 0 can match only at the start, which makes it a prefix test. The machine
    // may have renderers of its own, so the total is checked as at least 25 and the test's entries
    // are counted apart.
    for (auto& m : tv->m_aAudioRenderers) ours += m.friendlyName.rfind("Test Output ", 0) == 0;
    EXPECT_EQ(ours, 25);
}

TEST_F(GraphTest, FFDShowOnlyWhenLoadedAndConnected) {
    ASSERT_TRUE(tv->InitCaptureGraph());
    EXPECT_FALSE(tv->FindFFDShow());
    Ref<Filter> ffd(makeObject<PlainFilter>("ffdshow Video Decoder", std::vector<std::string>{"In"},
                                            std::vector<std::string>{"Out"}));
    Ref<Filter> sink = plain("Sink", {"In"}, {});
    add({ffd, sink});
    tv->m_pFFDShow = ffd;
    // Being set and present in the graph is not enough. The filter counts as in use only once it
    // is connected, which the link to the sink below brings about.
    EXPECT_FALSE(tv->FindFFDShow());
    connect(ffd, "Out", sink, "In");
    EXPECT_EQ(tv->FindFFDShow(), ffd);
}

TEST(FileNames, UnsafeCharactersBecomeBlanks) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  x/y: z? ", "x y  z"},
        {"News: 10.00 \"Live\" <HD>|*", "News  10 00  Live   HD"},
        {"a\\b;c'd", "a b c d"},
        {"", ""},
        {"???", ""},
    };
    for (const Case& c : cases) {
        std::string s = c.in;
        // The string is changed in place and also returned, so both are compared.
        EXPECT_EQ(MakeFileNameSafe(s), c.out) << c.in;
        EXPECT_EQ(s, c.out);
    }
    EXPECT_EQ(FormatNameIndex("Recording", 3), "Recording - 3");
}

// ---- card definitions ----

TEST(CardDefinitions, TheInstalledFileIsTheTextPacked) {
    std::vector<CCardDef> fromText;
    ASSERT_TRUE(CCardDefList::ParseText(readFile(NDX_CARDS_TEXT), &fromText));
    ASSERT_FALSE(fromText.empty());
    const std::string installed = readFile(std::string(NDX_RESOURCES_DIR) + "/Components/mpgcap.ggrf");
    // Packing the parsed text again must give the installed file byte for byte. An edit to the
    // text that was not packed afterwards fails here.
    const std::vector<uint8_t> packed = CCardDefList::FormatGraphFile(fromText);
    EXPECT_EQ(std::string(packed.begin(), packed.end()), installed)
        << "run ggrfpack tvctrl/cards/mpgcap.txt resources/Components/mpgcap.ggrf";

    CCardDefList list;
    ASSERT_TRUE(list.LoadGraphFile(NDX_RESOURCES_DIR));
    EXPECT_EQ(list.m_aCards, fromText);
    // Loading selects no card. FindKind and GetItem work on the current card, so FindCard has to
    // come first.
    EXPECT_EQ(list.m_nCurrent, -1);
    ASSERT_TRUE(list.FindCard("Hauppauge WinTV PVR-150 (ivtv)"));
    EXPECT_EQ(list.GetItem(list.FindKind(4)).nCategory, 1);
    EXPECT_GE(list.FindKind(6), 0);
    EXPECT_GE(list.FindKind(7), 0);
    EXPECT_TRUE(list.FindCard("ndx virtual encoder card 1"));
    // The same kind now gives another item, because the FindCard call above moved the current
    // card.
    EXPECT_EQ(list.GetItem(list.FindKind(4)).sName, "Microsoft MPEG-2 Encoder");
}

TEST(CardDefinitions, LookupsByNamePrefixAndKind) {
    CCardDefList list;
    // An item holds a name, a category code and a kind, in that order: Venc has category code 9
    // and kind 6.
    list.m_aCards = {{"Card A", {{"Mux", 1, 4}, {"Venc", 9, 6}}}, {"Card", {{"Aenc", 7, 7}}}};
    EXPECT_EQ(list.GetItem(0), CCardDefItem{});
    EXPECT_EQ(list.FindKind(4), -1);
    // A device name shorter than the card name does not match it.
    ASSERT_TRUE(list.FindCard("card "));
    EXPECT_EQ(list.m_nCurrent, 1);
    // This name begins with both card names, and the entry at index 0, the longer name, is the one
    // chosen.
    ASSERT_TRUE(list.FindCard("CARD A plus"));
    EXPECT_EQ(list.m_nCurrent, 0);
    EXPECT_EQ(list.FindKind(6), 1);
    EXPECT_EQ(list.FindKind(7), -1);
    EXPECT_EQ(list.GetItem(1).sName, "Venc");
    EXPECT_EQ(list.GetItem(5), CCardDefItem{});
    // No match leaves the current card.
    EXPECT_FALSE(list.FindCard("Car"));
    EXPECT_EQ(list.m_nCurrent, 0);
    Guid cat;
    std::string name;
    // Kind 6 leads to the Venc item, and its category code 9 is turned into the category GUID.
    // Kind 7 belongs to the other card, so the next call gives a null GUID.
    list.GetFilterCategory(&cat, 6, &name);
    EXPECT_EQ(cat, guidOf("19689BF6-C384-48FD-AD51-90E58C79F70B"));  // encoders
    EXPECT_EQ(name, "Venc");
    list.GetFilterCategory(&cat, 7, &name);
    EXPECT_TRUE(cat.isNull());
    EXPECT_EQ(CCardDefList::CategoryOfCode(6), CLSID_VideoCompressorCategory);
    // A code with no category of its own falls back to the general filter category.
    EXPECT_EQ(CCardDefList::CategoryOfCode(42), CLSID_LegacyAmFilterCategory);
}

TEST(CardDefinitions, DamagedFilesGiveAnEmptyList) {
    const std::vector<CCardDef> cards = {{"Card A", {{"Mux", 1, 4}, {"Venc", 9, 6}}}, {"Card B", {}}};
    const std::vector<uint8_t> good = CCardDefList::FormatGraphFile(cards);
    std::vector<CCardDef> out;
    ASSERT_TRUE(CCardDefList::ParseGraphFile(good, &out));
    EXPECT_EQ(out, cards);

    // Every cut of a good file is damaged.
    for (size_t n = 0; n < good.size(); ++n) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
        EXPECT_FALSE(CCardDefList::ParseGraphFile(cut, &out)) << n;
        EXPECT_TRUE(out.empty());
    }
    // Overwrites four bytes at an offset with a little-endian number, so 512 is stored as 00 02 00
    // 00. It works on a copy, which leaves the good file intact for the next case.
    auto patched = [&](size_t at, int32_t v) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
        return b;
    };
    // The offsets follow the file layout: the card count at 0, the first name's length at 4, the
    // six characters of "Card A" from 8, and its item count at 14.
    const std::vector<std::vector<uint8_t>> damaged = {
        patched(0, 1000000),    // more cards than bytes
        patched(0, -1),         // negative count
        patched(4, 512),        // name longer than allowed
        patched(4, 0x7FFFFFFF), // name length past the end
        patched(4 + 4 + 6, 1 << 28),  // item count past the end
    };
    for (const auto& b : damaged) EXPECT_FALSE(CCardDefList::ParseGraphFile(b, &out));
    std::vector<uint8_t> trailing = good;
    // A complete file with one byte too many is refused as well: the parser must use up its input
    // exactly.
    trailing.push_back(0);
    EXPECT_FALSE(CCardDefList::ParseGraphFile(trailing, &out));

    // Loading a damaged file empties a list that held cards.
    const std::string path = tempFolder() + "/damaged.ggrf";
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(damaged[0].data()), long(damaged[0].size()));
    }
    CCardDefList list;
    list.m_aCards = cards;
    EXPECT_FALSE(list.LoadFile(path));
    EXPECT_TRUE(list.m_aCards.empty());
    std::remove(path.c_str());
    // A missing file leaves the list as it was.
    list.m_aCards = cards;
    EXPECT_FALSE(list.LoadFile(path));
    EXPECT_EQ(list.m_aCards, cards);
    // An item line before the first card heading belongs to no card, and the next text has an item
    // with two fields where three are needed. Both are refused.
    EXPECT_FALSE(CCardDefList::ParseText("Mux|1|4\n", &out));
    EXPECT_FALSE(CCardDefList::ParseText("[Card]\nMux|1\n", &out));
}

// ---- teardown and media control ----

TEST_F(GraphTest, TeardownOfANeverBuiltControlReleasesNothing) {
    tv->CleanUp();
    const std::string t = trace();
    // Releasing a member that is set writes a line with " ic=". None may appear here, while the
    // step lines below must appear even with nothing to release.
    EXPECT_EQ(t.find(" ic="), std::string::npos);
    EXPECT_EQ(t.find("Stopping media"), std::string::npos);
    EXPECT_EQ(t.find("Stopping Source media"), std::string::npos);
    for (const char* step : {"Cleaning buffers", "Hiding video", "Removing Graph Filters", "Releasing Graphs",
                             "Releasing 1-12", "Releasing 2", "Releasing Captures", "Releasing 3"})
        EXPECT_TRUE(traced(std::string("CleanUp : ") + step)) << step;
    EXPECT_FALSE(tv->m_bInitialized);
}

TEST_F(GraphTest, TeardownOfAHalfBuiltFaultyGraphCompletesAndTracesEveryMember) {
    ASSERT_TRUE(tv->InitCaptureGraph());
    Ref<Filter> card = FindDeviceByName(CLSID_VideoInputDeviceCategory, "NDX Virtual TV Card", false);
    ASSERT_TRUE(card);
    // Both filters raise a fault when released. The teardown has to catch it for each member and
    // go on, or the members behind them would keep their references.
    Ref<Filter> tee = createFaultyFilter("Stuck Tee", {.faultOnRelease = true});
    Ref<Filter> conv = createFaultyFilter("Faulty Converter", {.faultOnRelease = true});
    Ref<Filter> renderer;
    ASSERT_EQ(createFilter(CLSID_VideoRenderer, &renderer), S_OK);
    add({card, tee, conv, renderer});
    connect(card, "Capture", tee, "Input");
    connect(tee, "Output", conv, "Input");
    // The converter's output stays unconnected: the build stopped half-way.
    tv->m_pCaptureFilter = card;
    tv->m_pTeeFilter = tee;
    tv->m_pColorConv = conv;
    tv->m_pVideoFilter = renderer;
    // Four members share the one card object, so it is released several times through different
    // references, as with a card whose functions sit in a single filter.
    tv->m_pCrossbarFilter = card;
    tv->m_pCrossbarControl = queryInterface<Crossbar>(card);
    tv->m_pTvTunerControl = queryInterface<AnalogTvTuner>(card);
    // This control wraps the live graph, refuses to stop and counts the attempts, so the test can
    // see that the teardown does not try forever.
    auto refusing = makeObject<StopRefusingControl>(tv->m_pGraph);
    tv->m_pMediaControl = refusing;
    tv->m_pSourceMediaControl = Ref<MediaControl>(tv->m_pSourceGraph.get());
    tv->m_pMediaEvent = Ref<MediaEvent>(tv->m_pGraph.get());
    tv->m_bInitialized = true;
    // The graph must not be in the stopped state, or the teardown would have nothing to stop and
    // the refusal would not be put to the test.
    EXPECT_FALSE(failed(tv->m_pGraph->pause()));

    // This extra reference keeps the graph alive when the controller drops its own, so its filter
    // list can still be read.
    Ref<FilterGraph> graph = tv->m_pGraph;  // to look at after the teardown
    tv->CleanUp();

    EXPECT_EQ(refusing->stops(), 5);  // bounded, then given up
    EXPECT_TRUE(traced("CleanUp : Stopping media"));
    EXPECT_TRUE(traced("CleanUp : Media did not stop"));
    EXPECT_TRUE(traced("CleanUp : Stopping Source media"));
    EXPECT_TRUE(traced("Failed m_pTeeFilter release"));
    EXPECT_TRUE(traced("Failed m_pColorConv release"));
    const std::string t = trace();
    for (const char* member : {"m_pSourceMediaControl", "m_pSourceBuilder", "m_pSourceGraph", "m_pMediaEvent",
                               "m_pMediaControl", "m_pBuilder", "m_pGraph", "m_pTvTunerControl", "m_pCrossbarControl",
                               "m_pCrossbarFilter", "m_pCaptureFilter", "m_pVideoFilter"})
        EXPECT_NE(t.find(std::string(member) + " ic="), std::string::npos) << member;
    // Members after the failing ones are still released, in order.
    EXPECT_LT(t.find("Failed m_pTeeFilter release"), t.find("m_pGraph ic="));
    EXPECT_LT(t.find("Failed m_pColorConv release"), t.find("m_pCaptureFilter ic="));
    EXPECT_TRUE(traced("CleanUp : Releasing 3"));
    // No fault may escape to the teardown's outermost handler, since that would skip the steps
    // still to come.
    EXPECT_EQ(t.find("CleanUp : Exception"), std::string::npos);

    EXPECT_TRUE(graph->filters().empty());
    // The members are visited by address, so it is the controller's own references that are
    // tested, including the two whose release failed.
    for (Ref<Filter>* m : {&tv->m_pCaptureFilter, &tv->m_pTeeFilter, &tv->m_pColorConv, &tv->m_pVideoFilter,
                           &tv->m_pCrossbarFilter})
        EXPECT_FALSE(*m);
    EXPECT_FALSE(tv->m_pGraph);
    EXPECT_FALSE(tv->m_pSourceGraph);
    EXPECT_FALSE(tv->m_pMediaControl);
    EXPECT_FALSE(tv->m_pCrossbarControl);
    EXPECT_FALSE(tv->m_bInitialized);
    // The controller gave up on its refusing control, so the test stops the real graph itself
    // before letting go of it.
    graph->stop();

    // A second build on the same control works.
    ASSERT_TRUE(tv->InitCaptureGraph());
    EXPECT_TRUE(tv->m_pGraph->filters().empty());
}

// The card-preview connection never fails: without a graph it connects nothing, tells the
// trace log there was no clock to clear, and still reports the graph connected.
TEST_F(GraphTest, CardPreviewConnectionWithoutAGraphIsOnlyTraced) {
    EXPECT_TRUE(tv->connectXTVInt());
    EXPECT_TRUE(traced("connectXTVInt : < No Media Filter >"));
    EXPECT_TRUE(traced("connectXTVInt : Rendering preview audio"));
}

TEST_F(GraphTest, StopAndRunTheLiveGraph) {
    ASSERT_TRUE(tv->InitCaptureGraph());
    tv->m_pMediaControl = Ref<MediaControl>(tv->m_pGraph.get());
    // Already stopped: asked once, not stopped again.
    EXPECT_TRUE(tv->stopMedia());
    EXPECT_TRUE(traced("stopMedia : Media stop"));
    EXPECT_EQ(trace().find("Media stop try"), std::string::npos);

    auto refusing = makeObject<StopRefusingControl>(tv->m_pGraph);
    tv->m_pMediaControl = refusing;
    // Refusal does not make stopMedia fail: after five attempts it gives up and still returns
    // true, so its result does not prove that the graph has stopped.
    EXPECT_TRUE(tv->stopMedia());
    EXPECT_EQ(refusing->stops(), 5);
    EXPECT_TRUE(tv->runMedia());
    EXPECT_TRUE(traced("runMedia : Run"));
    tv->m_pMediaControl = nullptr;
    // Without a media control there is nothing to stop or run, and both calls count that as
    // success.
    EXPECT_TRUE(tv->stopMedia());
    EXPECT_TRUE(tv->runMedia());
}

TEST_F(GraphTest, MuteTogglesTheVolumeAndRoutesTheCrossbarAudio) {
    EXPECT_FALSE(tv->ToggleMute(1, false));  // no graph
    ASSERT_TRUE(tv->InitCaptureGraph());
    Ref<Filter> renderer;
    ASSERT_EQ(createFilter(CLSID_NullAudioRenderer, &renderer), S_OK);
    add({renderer});
    // Starts at a value that neither state has, so the first check passes only if getVolume wrote
    // to it.
    int32_t v = 1;
    // The first argument is 1 to mute, 0 to restore the sound and -1 to switch to the other state.
    // Volume runs from -10000, silence, to 0, full, so the four calls give -10000, 0, -10000 and
    // 0.
    EXPECT_TRUE(tv->ToggleMute(1, false));
    tv->m_pGraph->getVolume(&v);
    EXPECT_EQ(v, -10000);
    EXPECT_TRUE(tv->ToggleMute(-1, false));
    tv->m_pGraph->getVolume(&v);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(tv->ToggleMute(-1, false));
    tv->m_pGraph->getVolume(&v);
    EXPECT_EQ(v, -10000);
    EXPECT_TRUE(tv->ToggleMute(0, false));
    tv->m_pGraph->getVolume(&v);
    EXPECT_EQ(v, 0);

    // Without hardware mute the crossbar's audio output is routed off and back.
    Ref<Filter> card = FindDeviceByName(CLSID_VideoInputDeviceCategory, "NDX Virtual TV Card", false);
    ASSERT_TRUE(card);
    tv->m_pCrossbarFilter = card;
    tv->m_pCrossbarControl = queryInterface<Crossbar>(card);
    // This and the current input decide what happens to the crossbar: the sound is cut by routing
    // its audio output, number 1, to -1, and it comes back by routing that output to input 4
    // again. If the current input were not kept, the sound would return from the wrong source.
    tv->m_bUseHardwareMute = false;
    tv->m_nCurAudioInput = 4;
    int32_t input = 0;
    EXPECT_TRUE(tv->ToggleMute(1, true));
    tv->m_pCrossbarControl->isRoutedTo(1, &input);
    EXPECT_EQ(input, -1);
    EXPECT_TRUE(tv->ToggleMute(0, true));
    tv->m_pCrossbarControl->isRoutedTo(1, &input);
    EXPECT_EQ(input, 4);
}

} // namespace
