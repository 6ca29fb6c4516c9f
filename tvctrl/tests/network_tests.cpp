// Network modes: a server control on the virtual encoder card sends its program stream
// over UDP to a client control in another process (127.0.0.1), the render filter's page
// filled in without being shown, the client's stream address and player values.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gst/gst.h>

#include "TVCont.h"
#include "ZTVCtrl.h"
#include "plat/base.h"
#include "plat/media/analog.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/media/proppage.h"
#include "plat/registry/registry.h"
#include "plat/ui/loop.h"
#include "plat/ui/window.h"
#include "plat/xml/dom_dispatch.h"
#include "tvctrl_fixture.h"
#include "ndx_clockdriver.h"
#include "ndx_udp.h"
#include "ndx_ui.h"

namespace {

using plat::Ref;

plat::HResult CallExport(const char* name) { return tvtest::CallExport(NETSTREAM_LIBRARY, name); }

using ndx::test::FreeUdpPort;

std::string Field(plat::Filter* f, const char* name) {
    auto* pages = dynamic_cast<plat::SpecifyPropertyPages*>(f);
    if (!pages) return "<no pages>";
    auto list = pages->propertyPages();
    if (list.empty()) return "<no page>";
    list.front()->setObjects({Ref<plat::Filter>(f)});
    std::string v;
    list.front()->getField(name, &v);
    list.front()->setObjects({});
    return v;
}

class Network : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The render filter's page is a dialog: widgets need the application object.
        if (!plat::uiAvailable()) {
            ndx::test::ensureUi();
        }
        ASSERT_EQ(CallExport("DllRegisterServer"), plat::S_OK);
    }
    static void TearDownTestSuite() { EXPECT_EQ(CallExport("DllUnregisterServer"), plat::S_OK); }
    void TearDown() override {
        if (ctrl && Ctl().m_pMediaControl) Ctl().m_pMediaControl->stop();
    }
    CTVCont& Ctl() { return *static_cast<CZTVCtrl*>(ctrl.get())->Controller(); }
    CZTVCtrl& Z() { return *static_cast<CZTVCtrl*>(ctrl.get()); }
    // A control in server mode on the virtual DVB-T tuner (News One tuned, the graph running),
    // its tuned service going to the network renderer at 127.0.0.1:port (a free one).
    void StartDigitalServer() {
        port = FreeUdpPort();
        ASSERT_GT(port, 0);
        ASSERT_NO_FATAL_FAILURE(tvtest::UseVirtualDvbT());
        ASSERT_TRUE(settings.loadXml("<TV><UseVMR>0</UseVMR><StartInServerMode>1</StartInServerMode>"
                                     "<NETUDPGrp>127.0.0.1</NETUDPGrp><NETUDPPort>" + std::to_string(port) +
                                     "</NETUDPPort><NETRate>20000</NETRate></TV>"));
        dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
        ctrl = plat::makeObject<CZTVCtrl>();
        CZTVCtrl& z = Z();
        ASSERT_EQ(z.AddToMsgHost(host.handle(), 0x8120), plat::S_OK);
        ASSERT_EQ(z.Init(0, plat::VariantBool(false), 0, dom.get()), plat::S_OK);
        ASSERT_EQ(z.InitStage2(plat::VariantBool(true), nullptr), plat::S_OK);
        CTVCont& tv = Ctl();
        tv.EnableTrace(true);
        ASSERT_TRUE(tv.m_bDigitalMode);
        ASSERT_TRUE(tv.m_BDAGraph.m_bGraphBuilt);
        ASSERT_EQ(tv.m_nStartInServerMode, 1);
        ASSERT_TRUE(tv.m_pNetRender && tv.m_pNetRender->graph() == tv.m_pGraph.get())
            << plat::readFile(tv.TraceLogPath()).value_or("");
        ASSERT_TRUE(tv.m_pNetRender->pins().front()->connectedTo()) << "the tuned service goes to the network";
        EXPECT_EQ(tv.m_pNetRender->pins().front()->connectedTo()->filter(), tv.m_BDAGraph.m_pNetMux.get());
        EXPECT_EQ(Field(tv.m_pNetRender.get(), "Group"), "127.0.0.1");
        EXPECT_EQ(Field(tv.m_pNetRender.get(), "Port"), std::to_string(port));
        EXPECT_EQ(Field(tv.m_pNetRender.get(), "Rate"), "20000");
        // The live picture keeps its own chain.
        EXPECT_TRUE(tv.m_pMpegDemuxFilter->findPin("Video")->connectedTo());
        tv.TuneDVBChannel(474000, 8, 9018, 4100, 4164);
        ASSERT_TRUE(tv.m_pMediaControl);
        plat::FilterState state = plat::FilterState::Stopped;
        tv.m_pMediaControl->getState(0, &state);
        if (state != plat::FilterState::Running) {
            ASSERT_FALSE(plat::failed(tv.m_pMediaControl->run()));
        }
    }

    int port = 0;
    tvtest::Recorder host;
    plat::xml::Document settings;
    plat::DispatchRef dom;
    plat::DispatchRef ctrl;
};

TEST_F(Network, ServerStreamsToAClientInAnotherProcess) {
    const int port = FreeUdpPort();
    ASSERT_GT(port, 0);
    plat::MediaDevice d;
    d.category = plat::DeviceCategory::VideoCapture;
    d.friendlyName = plat::kVirtualEncoderCardName;
    d.virtualKind = "encoder";
    d.virtualOptions = {{"channels", "2,5,7"}};
    plat::makeFolders(plat::parentPath(plat::deviceListPath()));
    ASSERT_TRUE(plat::writeDeviceList(plat::deviceListPath(), {d}, false));
    ASSERT_TRUE(settings.loadXml("<TV><UseVMR>0</UseVMR><StartInServerMode>1</StartInServerMode>"
                                 "<NETUDPGrp>127.0.0.1</NETUDPGrp><NETUDPPort>" + std::to_string(port) +
                                 "</NETUDPPort><NETRate>20000</NETRate></TV>"));
    dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
    ctrl = plat::makeObject<CZTVCtrl>();
    ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, host.handle(), 0x8120), plat::S_OK);
    ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(false), 0, dom.get()), plat::S_OK);
    ASSERT_TRUE(host.waitFor(2));
    CTVCont& tv = Ctl();
    EXPECT_EQ(tv.m_nStartInServerMode, 1) << "the first network renderer's kind";
    ASSERT_TRUE(tv.m_pNetRender);
    EXPECT_EQ(tv.m_pNetRender->friendlyName(), "Moonlight NetRender");
    ASSERT_TRUE(tv.m_pNetRender->graph());
    EXPECT_TRUE(tv.m_pNetRender->pins().front()->connectedTo()) << "the program stream goes to the network";
    // The page received the configured group, port and rate.
    EXPECT_EQ(Field(tv.m_pNetRender.get(), "Group"), "127.0.0.1");
    EXPECT_EQ(Field(tv.m_pNetRender.get(), "Port"), std::to_string(port));
    EXPECT_EQ(Field(tv.m_pNetRender.get(), "Rate"), "20000");
    EXPECT_EQ(plat::findWindow("NDXPropClass", ""), plat::kNoWindow) << "the page's window is gone";
    ASSERT_TRUE(tv.m_pMediaControl);
    ASSERT_FALSE(plat::failed(tv.m_pMediaControl->run()));

    // Datagrams arrive at the configured address.
    {
        int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // The encoders' first packets take a while on a busy machine.
        timeval tv5{60, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv5, sizeof tv5);
        int datagrams = 0;
        char buf[2048];
        while (datagrams < 20 && ::recv(s, buf, sizeof buf, 0) > 0) ++datagrams;
        ::close(s);
        EXPECT_EQ(datagrams, 20) << "the server sends nothing";
    }
    plat::Process client;
    plat::ProcessOptions opt;
    opt.captureStdout = true;
    ASSERT_TRUE(client.start(NETWORK_CLIENT, {NETSTREAM_LIBRARY, std::to_string(port)}, opt));
    std::string out;
    // The client answers within a minute of its start, which itself takes tens of seconds
    // on a busy machine (a program under the address checker); its line ends the wait.
    plat::LoopOptions o;
    o.timeoutMs = 150000;
    o.pollMs = 20;
    plat::runUntil([&] {
        out += client.readStdout(0);
        return out.find('\n') != std::string::npos;
    }, o);
    client.wait(10000);
    EXPECT_EQ(out.rfind("PICTURE ", 0), 0u) << out;
    EXPECT_NE(out.find(" 320x240"), std::string::npos) << out;
}

// A server on the virtual DVB-T tuner: the tee carries the whole multiplex, the client gets
// the tuned service alone as a program stream and shows its picture, and follows the server
// to the multiplex's other service and back (its stream's times start again each time the
// server's graph restarts): with the mixing renderer and with the classic one.
TEST_F(Network, DigitalServerSendsTheTunedServiceToAClient) {
    StartDigitalServer();
    if (HasFatalFailure()) return;
    CTVCont& tv = Ctl();

    struct Case {
        const char* renderer;  // "" for the mixing renderer
        const char* first;
        const char* then;
        uint16_t thenService;
    };
    const Case cases[] = {{"", "bars", "ball", 4165}, {"classic", "ball", "bars", 4164}};
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.renderer ? c.renderer : "mixing");
        plat::Process client;
        plat::ProcessOptions opt;
        opt.captureStdout = true;
        std::vector<std::string> args{NETSTREAM_LIBRARY, std::to_string(port)};
        if (*c.renderer) args.push_back(c.renderer);
        args.push_back(c.first);
        args.push_back(c.then);
        ASSERT_TRUE(client.start(NETWORK_CLIENT, args, opt));
        std::string out;
        plat::LoopOptions o;
        o.timeoutMs = 150000;
        o.pollMs = 20;
        // The client's lines, served while the control's own timers run.
        auto until = [&](const std::string& line) {
            plat::runUntil([&] {
                out += client.readStdout(0);
                return out.find(line) != std::string::npos || out.find("MISSED") != std::string::npos ||
                       out.find("NOPICTURE") != std::string::npos || !client.running();
            }, o);
            out += client.readStdout(0);
            return out.find(line) != std::string::npos;
        };
        ASSERT_TRUE(until(std::string("SHOWS ") + c.first)) << out;
        EXPECT_EQ(out.rfind("PICTURE ", 0), 0u) << out;
        EXPECT_NE(out.find(" 352x288"), std::string::npos) << out;
        // The multiplex's other service: the client follows with the server's picture.
        tv.TuneDVBChannel(474000, 8, 9018, 4100, c.thenService);
        EXPECT_TRUE(until(std::string("SHOWS ") + c.then)) << out;
        client.wait(10000);
        if (client.running()) client.terminate(5000);
    }
}

// A sound the tap's multiplexer cannot take (the service's second, AC-3) would keep it waiting
// for sound and the tee's branch full, stalling the live picture: the tap leaves the service
// out (traced) while it plays with that sound, and carries it again with its MPEG sound, the
// live picture running.
TEST_F(Network, DigitalServerLeavesOutAServiceItCannotCarry) {
    StartDigitalServer();
    if (HasFatalFailure()) return;
    CTVCont& tv = Ctl();
    CBDAGraph& g = tv.m_BDAGraph;
    ASSERT_TRUE(tvtest::WaitFor([&] { return g.m_nMappedAudio == 0x122u; }, 30000));
    EXPECT_EQ(g.m_nTapVideo, 0x121u);
    EXPECT_EQ(g.m_nTapAudio, 0x122u);
    auto pictureRuns = [&] {
        g.ResetVideoSamples();
        return tvtest::WaitFor([&] { return g.VideoSamples() >= 150; }, 60000);
    };
    ASSERT_TRUE(pictureRuns());

    CZTVCtrl& z = Z();
    ASSERT_EQ(z.SetCurrentAudioPID(0x123), plat::S_OK);
    EXPECT_EQ(g.m_nMappedAudio, 0x123u) << "the live view plays the AC-3 sound";
    EXPECT_EQ(g.m_nTapVideo, 0u);
    EXPECT_EQ(g.m_nTapAudio, 0u);
    const std::string log = plat::readFile(tv.TraceLogPath()).value_or("");
    EXPECT_NE(log.find("Service 4164 Not Sent (video PID 289 type 0x02, audio PID 291 type 0x06)"), std::string::npos)
        << log;

    ASSERT_EQ(z.SetCurrentAudioPID(0x122), plat::S_OK);
    EXPECT_EQ(g.m_nTapVideo, 0x121u);
    EXPECT_EQ(g.m_nTapAudio, 0x122u);
    EXPECT_TRUE(pictureRuns());
}

// A client that cannot keep up costs the server nothing (here the tap's sender takes no
// more data at all): the tap drops what it cannot send, and the server's own picture and
// its recording of the multiplex go on long after the tap's queues would have filled.
TEST_F(Network, AStalledTapHoldsBackNeitherThePictureNorTheRecording) {
    // On the suite clock, moved on as fast as the tuner's stream and the picture keep up:
    // what is counted below is bytes and pictures, not seconds.
    ASSERT_TRUE(plat::makeFolders(plat::dataFolder()));
    ASSERT_TRUE(plat::startTestClock(plat::joinPath(plat::dataFolder(), "stall.clock"), plat::clockMilliseconds()));
    ndx::test::ClockDriver drive(20, 200, true);
    StartDigitalServer();
    if (HasFatalFailure()) return;
    CTVCont& tv = Ctl();
    CBDAGraph& g = tv.m_BDAGraph;
    ASSERT_TRUE(tv.m_pNetRender && !tv.m_pNetRender->pins().empty());
    ASSERT_TRUE(tvtest::WaitFor([&] { return g.m_nTapVideo == 0x121u && g.m_nTapAudio == 0x122u; }, 60000));

    // The sender's input holds the first buffer that reaches it, and every one after.
    std::atomic<bool> held{false};
    GstPad* sender = tv.m_pNetRender->pins().front()->pad();
    ASSERT_TRUE(sender);
    const gulong block = gst_pad_add_probe(
        sender, GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_BUFFER),
        [](GstPad*, GstPadProbeInfo*, gpointer data) {
            static_cast<std::atomic<bool>*>(data)->store(true);
            return GST_PAD_PROBE_OK;
        },
        &held, nullptr);
    const std::string file = plat::joinPath(plat::dataFolder(), "while stalled.tp");
    ASSERT_EQ(Z().RecordFile(file), plat::S_OK) << tv.m_sLastError;
    EXPECT_TRUE(tvtest::WaitFor([&] { return held.load(); }, 120000)) << "the tap sent nothing";

    // From then on: twice the multiplex the tap's queues hold (some seconds at 8 Mbit/s)
    // recorded, and as many seconds of the live picture shown.
    auto size = [&] {
        std::error_code ec;
        const auto n = std::filesystem::file_size(file, ec);
        return ec ? uintmax_t(0) : n;
    };
    const uintmax_t from = size();
    g.ResetVideoSamples();
    EXPECT_TRUE(tvtest::WaitFor([&] { return size() >= from + 24'000'000 && g.VideoSamples() >= 600; }, 240000))
        << "recorded " << size() - from << " bytes, " << g.VideoSamples() << " pictures shown";
    gst_pad_remove_probe(sender, block);
    EXPECT_EQ(Z().Stop(), plat::S_OK);
}

TEST_F(Network, PageOfTheRenderFilterIsFilledInvisiblyEveryTime) {
    Ref<plat::Filter> render;
    ASSERT_EQ(plat::createFilterByName("Moonlight NetRender", &render), plat::S_OK);
    CTVCont tv;
    tv.m_sNETUDPGrp = "239.255.0.7";
    EXPECT_EQ(tv.ConfigureNetRender(render.get(), tv.m_sNETUDPGrp, tv.m_nNETUDPPort, tv.m_nNETRate, 1), plat::S_OK);
    EXPECT_EQ(plat::findWindow("NDXPropClass", ""), plat::kNoWindow) << "the page's window is gone";
    EXPECT_EQ(Field(render.get(), "Group"), "239.255.0.7");
    EXPECT_EQ(Field(render.get(), "Port"), "10201");
    EXPECT_EQ(Field(render.get(), "Rate"), "10000");
    EXPECT_EQ(tv.ConfigureNetRender(render.get(), tv.m_sNETUDPGrp, 4000, 1, 1), plat::S_OK) << "again";
    EXPECT_EQ(Field(render.get(), "Port"), "4000");
    EXPECT_EQ(Field(render.get(), "Rate"), "1");
    tv.m_nNETUDPPort = 4000;
    // Another layout's fields are not this page's: the values stay.
    EXPECT_EQ(tv.ConfigureNetRender(render.get(), "239.1.1.1", 5000, 1, 2), plat::S_OK);
    EXPECT_EQ(Field(render.get(), "Port"), "4000");
    // A refused value leaves the filter as it was.
    EXPECT_EQ(tv.ConfigureNetRender(render.get(), "not an address", 4000, 1, 1), plat::S_OK);
    EXPECT_EQ(Field(render.get(), "Group"), tv.m_sNETUDPGrp);
    EXPECT_EQ(tv.ConfigureNetRender(nullptr, "", 0, 0, 1), plat::E_FAIL);
    Ref<plat::Filter> tee;
    ASSERT_EQ(plat::createFilter(plat::CLSID_InfTee, &tee), plat::S_OK);
    EXPECT_EQ(tv.ConfigureNetRender(tee.get(), "", 0, 0, 1), plat::E_NOINTERFACE);
}

TEST_F(Network, ClientAddressAndPlayerValues) {
    CTVCont tv;
    tv.m_sServerUDPGrp = "239.1.2.3";
    tv.m_nServerUDPPort = 10201;
    tv.m_sServerIPName = "livingroom";
    EXPECT_EQ(tv.NetStreamAddress(), "moonlight://239.1.2.3:10201:s=livingroom/udp");
    Ref<plat::Filter> source;
    ASSERT_EQ(plat::createFilterByName("Moonlight NetSource", &source), plat::S_OK);
    auto* fs = dynamic_cast<plat::FileSourceFilter*>(source.get());
    ASSERT_TRUE(fs);
    EXPECT_EQ(fs->load(tv.NetStreamAddress(), nullptr), plat::S_OK);
    std::string cur;
    EXPECT_EQ(fs->getCurFile(&cur, nullptr), plat::S_OK);
    EXPECT_EQ(cur, tv.NetStreamAddress());
    EXPECT_EQ(fs->load("moonlight://239.1.2.3:99999:s=x/udp", nullptr), plat::E_INVALIDARG);
    EXPECT_EQ(fs->load("moonlight://evil host;rm:1:s=x/udp", nullptr), plat::E_INVALIDARG);

    // The vendor's key is written only when it exists.
    const char* key = "Software\\Moonlight\\NetPlayer";
    plat::deleteKey(plat::Hive::CurrentUser, key);
    tv.WriteNetPlayerValues();
    EXPECT_FALSE(plat::RegKey::open(plat::Hive::CurrentUser, key));
    ASSERT_TRUE(plat::RegKey::create(plat::Hive::CurrentUser, key));
    tv.WriteNetPlayerValues();
    auto k = plat::RegKey::open(plat::Hive::CurrentUser, key);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->getDword("Profile", 0), 7u);
    EXPECT_EQ(k->getDword("GraphMode", 0), 2u);
    EXPECT_EQ(k->getDword("ClockMode", 0), 1u);
    EXPECT_EQ(k->getDword("DecodeAllFrames", 0), 1u);
    plat::deleteKey(plat::Hive::CurrentUser, key);
}

} // namespace

namespace {

// A client with timeshifting: the demultiplexed streams go into the buffer and the
// decoders and renderers play from the buffer's source in the second graph.
TEST_F(Network, TimeshiftedClientPlaysThroughItsDecodersFromTheBuffer) {
    ASSERT_TRUE(settings.loadXml("<TV><StartInClientMode>1</StartInClientMode><UseVMR>0</UseVMR>"
                                 "<ServerUDPGrp>127.0.0.1</ServerUDPGrp><ServerUDPPort>9</ServerUDPPort>"
                                 "<SBEPath>" + plat::tempFolder() + "/client-sbe</SBEPath></TV>"));
    dom = plat::makeObject<plat::xml::DomDocumentServer>(&settings);
    ctrl = plat::makeObject<CZTVCtrl>();
    Ctl().EnableTrace(true);
    ASSERT_EQ(plat::call<&IZTVCtrl::AddToMsgHost>(ctrl, host.handle(), 0x8120), plat::S_OK);
    ASSERT_EQ(plat::call<&IZTVCtrl::Init>(ctrl, 0, plat::VariantBool(true), 0, dom.get()), plat::S_OK);
    CTVCont& tv = Ctl();
    ASSERT_TRUE(tv.m_pVideoDecFilter && tv.m_pAudioDecFilter) << "the client's own chain";
    ASSERT_TRUE(tv.m_pStreamBufferSink && tv.m_pSourceGraph);
    EXPECT_EQ(tv.m_pGraph->findFilterByName("Buffer Sink"), tv.m_pStreamBufferSink);
    EXPECT_EQ(tv.m_pSourceGraph->findFilterByName("Buffer Source"), tv.m_pStreamBufferSource);
    for (const char* name : {"Video Out", "Audio Out", "Video Decoder", "Audio Decoder"}) {
        EXPECT_TRUE(tv.m_pSourceGraph->findFilterByName(name)) << name;
        EXPECT_FALSE(tv.m_pGraph->findFilterByName(name)) << name;
    }
    // The played picture and sound pass through the chosen decoders.
    for (const Ref<plat::Filter>& dec : {tv.m_pVideoDecFilter, tv.m_pAudioDecFilter}) {
        bool in = false, out = false;
        for (const Ref<plat::Pin>& p : dec->pins())
            (p->direction() == plat::PinDirection::Input ? in : out) |= bool(p->connectedTo());
        EXPECT_TRUE(in && out) << dec->name();
    }
    for (const char* pin : {"Video", "Audio"}) {
        Ref<plat::Pin> p = tv.m_pStreamBufferSink->findPin(pin);
        ASSERT_TRUE(p) << pin;
        EXPECT_TRUE(p->connectedTo()) << pin;
    }
    std::vector<std::string> steps;
    for (std::string line : plat::split(plat::readFile(tv.TraceLogPath()).value_or(""), '\n')) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        if (line.rfind("connectClient : ", 0) == 0) steps.push_back(line.substr(16));
    }
    for (const char* step : {"Remove Filters", "Add Filters", "render audio", "render video", "Add Source Filters",
                             "Rendering BufferSource", "Render Pins"})
        EXPECT_NE(std::find(steps.begin(), steps.end(), step), steps.end()) << step;
}

} // namespace
