#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include <gst/gst.h>

#include "media_fixture.h"
#include "ndx_probe.h"
#include "plat/base/testclock.h"
#include "plat/media/encoders.h"
#include "plat/media/filters.h"
#include "plat/media/transportinfo.h"
#include "plat/media/tuner.h"
#include "plat/media/virtualtuner.h"

using namespace plat;
using media_test::MediaFixture;

namespace {

const std::string kDvbTable = std::string(NDX_TEST_DATA) + "/dvb-t-virtual.conf";
const std::string kTwoDvbTable = std::string(NDX_TEST_DATA) + "/dvb-t-two-multiplexes.conf";
const std::string kAtscTable = std::string(NDX_TEST_DATA) + "/atsc-virtual.conf";

// Moves the shared test clock on while a test waits for stream data.
struct ClockRunner {
    std::atomic<bool> done{false};
    std::thread t;
    ClockRunner() {
        t = std::thread([this] {
            while (!done) {
                // Never far ahead of the virtual tuner's stream nor of the pictures shown: on
                // a busy machine a clock running away from them makes every picture late, and
                // the renderer's lateness reports then have the decoder drop them all.
                advanceTestClockPaced(5, 200, true);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~ClockRunner() {
        done = true;
        t.join();
    }
};

// Appends the bytes by size and copy: vector::insert onto a vector built from a short list
// trips the optimiser's bounds warning on a reallocation path it cannot rule out.
void append(ts::Bytes& to, const ts::Bytes& bytes) {
    const size_t at = to.size();
    to.resize(at + bytes.size());
    std::copy(bytes.begin(), bytes.end(), to.begin() + ptrdiff_t(at));
}

ts::Bytes descriptor(uint8_t tag, const ts::Bytes& payload) {
    ts::Bytes d{tag, uint8_t(payload.size())};
    append(d, payload);
    return d;
}

// One SDT service entry with the given descriptors.
ts::Bytes sdtService(uint16_t sid, const ts::Bytes& descriptors, size_t declaredLength) {
    ts::Bytes e{uint8_t(sid >> 8), uint8_t(sid), 0xFC, uint8_t(0x80 | (declaredLength >> 8)), uint8_t(declaredLength)};
    append(e, descriptors);
    return e;
}

ts::Bytes serviceDescriptor(const ts::Bytes& provider, const ts::Bytes& name) {
    ts::Bytes p{0x01, uint8_t(provider.size())};
    p.insert(p.end(), provider.begin(), provider.end());
    p.push_back(uint8_t(name.size()));
    p.insert(p.end(), name.begin(), name.end());
    return descriptor(0x48, p);
}

ts::Bytes text(const std::string& s) { return ts::Bytes(s.begin(), s.end()); }

// A VCT channel entry (32 bytes) and its descriptors.
ts::Bytes vctChannel(const std::u16string& shortName, uint16_t major, uint16_t minor, uint16_t program,
                     const ts::Bytes& descriptors) {
    ts::Bytes c(32, 0);
    for (size_t i = 0; i < 7 && i < shortName.size(); ++i) {
        c[2 * i] = uint8_t(shortName[i] >> 8);
        c[2 * i + 1] = uint8_t(shortName[i]);
    }
    c[14] = uint8_t(0xF0 | (major >> 6));
    c[15] = uint8_t((major << 2) | (minor >> 8));
    c[16] = uint8_t(minor);
    c[22] = 0x07, c[23] = 0xC5;
    c[24] = uint8_t(program >> 8), c[25] = uint8_t(program);
    c[28] = 0x00, c[29] = uint8_t(program + 100);
    c[30] = uint8_t(0xFC | (descriptors.size() >> 8)), c[31] = uint8_t(descriptors.size());
    append(c, descriptors);
    return c;
}

TEST(TransportTables, ServicesFromCraftedSections) {
    TransportTables t;
    t.add(ts::makePat(0x1234, {{0, 0x10}, {0x101, 0x200}, {0x102, 0x300}}));
    EXPECT_FALSE(t.complete());

    // Control codes around a word are dropped, a Latin-1 letter is kept; the second
    // service's descriptor claims more than its loop holds and is not read; a service whose
    // loop runs past the section ends the section.
    ts::Bytes body{0x22, 0x22, 0xFF};
    ts::Bytes name{0x86};
    for (uint8_t b : text("Caf")) name.push_back(b);
    name.push_back(0xE9);
    name.push_back(0x87);
    auto add = [&body](const ts::Bytes& b) { body.insert(body.end(), b.begin(), b.end()); };
    ts::Bytes d1 = serviceDescriptor(text("Group"), name);
    add(sdtService(0x101, d1, d1.size()));
    ts::Bytes d2 = descriptor(0x48, {0x01, 0x05, 'A', 'B'});  // provider length beyond the descriptor
    add(sdtService(0x102, d2, d2.size()));
    ts::Bytes d3 = serviceDescriptor(text("X"), text("Lost"));
    add(sdtService(0x103, d3, d3.size() + 40));
    t.add(ts::longSection(0x42, 0x1234, 0, 0, 0, body));
    // A section whose CRC fails is ignored.
    ts::Bytes bad = ts::makeSdt(0x1234, 0x2222, {{0x101, 1, "Wrong", "Wrong"}});
    bad[bad.size() - 1] ^= 1;
    t.add(bad);
    ASSERT_TRUE(t.complete());

    auto s = t.services();
    ASSERT_EQ(s.size(), 2u);  // 0x103 never got past its cut loop
    EXPECT_EQ(s[0].programNumber, 0x101);
    EXPECT_EQ(s[0].pmtPid, 0x200);
    EXPECT_EQ(s[0].tsid, 0x1234);
    EXPECT_EQ(s[0].onid, 0x2222);
    EXPECT_EQ(s[0].name, "Caf\xC3\xA9");
    EXPECT_EQ(s[0].provider, "Group");
    EXPECT_EQ(s[0].serviceType, 1);
    EXPECT_EQ(s[1].programNumber, 0x102);
    EXPECT_EQ(s[1].pmtPid, 0x300);
    EXPECT_TRUE(s[1].name.empty());
    EXPECT_EQ(s[1].serviceType, -1);
}

TEST(TransportTables, DvbTextTables) {
    const struct { ts::Bytes in; std::string out; } cases[] = {
        {{'A', 0xE9, 'B'}, "A\xC3\xA9" "B"},
        {{0x15, 'O', 0xC3, 0xA9, 0xC3}, "O\xC3\xA9\xEF\xBF\xBD"},  // UTF-8, a cut character replaced
        {{0x11, 0x00, 'H', 0x04, 0x10}, "H\xD0\x90"},              // 16-bit
        {{0x10, 0x00}, ""},                                         // selector cut short
        {{0x05, 0x86, 'x', 0x87}, "x"},
    };
    for (const auto& c : cases) EXPECT_EQ(dvbTextToUtf8(c.in.data(), c.in.size()), c.out);
}

TEST(TransportTables, VirtualChannelTables) {
    ts::Bytes ext = descriptor(0xA0, {0x01, 'e', 'n', 'g', 0x01, 0x00, 0x00, 0x09, 'L', 'o', 'n', 'g', ' ', 'N', 'a', 'm', 'e'});
    ts::Bytes body{0x00, 0x03};  // protocol version, three channels
    auto add = [&body](const ts::Bytes& b) { body.insert(body.end(), b.begin(), b.end()); };
    add(vctChannel(u"KNDX", 7, 2, 4, ext));
    add(vctChannel(u"KNDX", 7, 1, 3, {}));
    add(vctChannel(u"ANALOG", 7, 0, 0xFFFF, {}));
    body.push_back(0xFC);
    body.push_back(0x00);  // no additional descriptors
    TransportTables t;
    t.add(ts::longSection(0xC8, 0x07C5, 0, 0, 0, body));
    auto s = t.services();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].minor, 1);
    EXPECT_EQ(s[0].name, "KNDX");
    EXPECT_EQ(s[0].programNumber, 3);
    EXPECT_EQ(s[1].major, 7);
    EXPECT_EQ(s[1].minor, 2);
    EXPECT_EQ(s[1].name, "Long Name");
    EXPECT_EQ(s[1].sourceId, 104);
    EXPECT_EQ(s[1].tsid, 0x07C5);

    // The same table cut inside the second channel's entry: only the first is read.
    ts::Bytes cut(body.begin(), body.begin() + 2 + 32 + ext.size() + 20);
    TransportTables t2;
    t2.add(ts::longSection(0xC8, 0x07C5, 0, 0, 0, cut));
    s = t2.services();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].minor, 2);
}

class DigitalGraph : public MediaFixture {
protected:
    // tuner → infinite tee → demultiplexer; the demultiplexer's table pins go to the
    // section reader and the transport information filter.
    void build(const std::string& table, const TuneRequest& request) {
        ASSERT_TRUE(startTestClock(tmpPath("clock"), 1'700'000'000'000));
        tuner = createVirtualTuner(table, 0);
        ASSERT_TRUE(tuner);
        ASSERT_EQ(createFilter(CLSID_InfTee, &tee), S_OK);
        ASSERT_EQ(createFilter(CLSID_MPEG2Demultiplexer, &demux), S_OK);
        ASSERT_EQ(createFilterByName("MPEG-2 Sections and Tables", &sections, KSCATEGORY_BDA_TRANSPORT_INFORMATION), S_OK);
        ASSERT_EQ(createFilterByName("BDA MPEG2 Transport Information Filter", &tif, KSCATEGORY_BDA_TRANSPORT_INFORMATION), S_OK);
        graph = FilterGraph::create();
        ASSERT_EQ(graph->addFilter(tuner, "BDA Tuner"), S_OK);
        ASSERT_EQ(graph->addFilter(tee, "Tee"), S_OK);
        ASSERT_EQ(graph->addFilter(demux, "Demux"), S_OK);
        ASSERT_EQ(graph->addFilter(tif, "TIF"), S_OK);
        ASSERT_EQ(graph->addFilter(sections, "SEC"), S_OK);
        ASSERT_EQ(graph->connect(tuner->findPin("MPEG2 Transport").get(), tee->findPin("Input").get()), S_OK);
        ASSERT_EQ(graph->connect(tee->findPin("Output1").get(), demux->findPin("MPEG-2 Stream").get()), S_OK);
        // The table pins come with the live stream; each reader takes only its own pin.
        Ref<Pin> psi = demux->findPin("PSI"), tifPin = demux->findPin("TIF");
        ASSERT_TRUE(psi && tifPin);
        EXPECT_EQ(graph->connectDirect(psi.get(), tif->findPin("Input").get()), VFW_E_NO_ACCEPTABLE_TYPES);
        EXPECT_EQ(graph->connectDirect(tifPin.get(), sections->findPin("In").get()), VFW_E_NO_ACCEPTABLE_TYPES);
        ASSERT_EQ(graph->connect(tifPin.get(), tif->findPin("Input").get()), S_OK);
        ASSERT_EQ(graph->connect(psi.get(), sections->findPin("In").get()), S_OK);
        auto dt = queryInterface<DigitalTuner>(tuner);
        ASSERT_TRUE(dt);
        ASSERT_EQ(dt->tune(request), S_OK);
        data = queryInterface<Mpeg2Data>(sections);
        info = queryInterface<TransportInformation>(tif);
        ASSERT_TRUE(data && info);
    }
    void TearDown() override {
        if (graph) graph->stop();
    }
    // The tuned service's picture and sound through a program-stream multiplexer (live or
    // not) to a file, in two runs.
    void ProgramStreamAcrossARestart(bool live);

    // The ATSC multiplex on channel 14 with its "Video" pin shown.
    void buildShowingVideo() {
        atsc14.networkCode = kNetworkCodeAtscAntenna;
        atsc14.physicalChannel = 14;
        ASSERT_NO_FATAL_FAILURE(build(kAtscTable, atsc14));
        ASSERT_NO_FATAL_FAILURE(showVideo());
    }
    // The demultiplexer's "Video" pin through the decoder to a renderer.
    void showVideo() {
        auto dx = queryInterface<Mpeg2Demultiplexer>(demux);
        ASSERT_TRUE(dx);
        ASSERT_EQ(dx->createOutputPin(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), "Video", nullptr), S_OK);
        Ref<Filter> decoder;
        ASSERT_EQ(createFilterByName("Microsoft MPEG-2 Video Decoder", &decoder), S_OK);
        ASSERT_EQ(createFilter(CLSID_VideoRenderer, &video), S_OK);
        ASSERT_EQ(graph->addFilter(decoder, "Decoder"), S_OK);
        ASSERT_EQ(graph->addFilter(video, "Video"), S_OK);
        ASSERT_EQ(graph->connectDirect(demux->findPin("Video").get(), decoder->pins().front().get()), S_OK);
        Ref<Pin> decoded;
        for (const Ref<Pin>& p : decoder->pins())
            if (p->direction() == PinDirection::Output) decoded = p;
        ASSERT_EQ(graph->connectDirect(decoded.get(), video->findPin("Input").get()), S_OK);
        ASSERT_TRUE(dynamic_cast<RenderStats*>(video.get()) && dynamic_cast<BasicVideo*>(video.get()));
    }
    // Frames keep reaching the renderer from now on (two and a half minutes at most: on a
    // busy machine the renderer's lateness reports have the decoder drop most pictures for a
    // while after the program is taken up afresh).
    bool pictureRuns() {
        auto* stats = dynamic_cast<RenderStats*>(video.get());
        const uint64_t from = stats->samplesRendered();
        for (int i = 0; i < 15000 && stats->samplesRendered() < from + 10; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return stats->samplesRendered() >= from + 10;
    }

    Ref<Filter> tuner, tee, demux, sections, tif, video;
    TuneRequest atsc14;
    Ref<FilterGraph> graph;
    Ref<Mpeg2Data> data;
    Ref<TransportInformation> info;
};

TEST_F(DigitalGraph, DvbTablesAndServicesThroughTheDemultiplexer) {
    TuneRequest req;
    req.frequencyKHz = 474000;
    req.bandwidthMHz = 8;
    ASSERT_NO_FATAL_FAILURE(build(kDvbTable, req));
    ASSERT_EQ(graph->run(), S_OK);
    ClockRunner clock;
    std::vector<ts::Bytes> secs;
    ASSERT_EQ(data->getTable(0x0000, 0x00, 20000, &secs), S_OK);
    ASSERT_EQ(secs.size(), 1u);
    const uint16_t pmtPid = uint16_t(((secs[0][10] & 0x1F) << 8) | secs[0][11]);
    EXPECT_EQ(pmtPid, 0x120);
    for (auto [pid, tid] : {std::pair<uint16_t, uint8_t>{pmtPid, 0x02}, {0x10, 0x40}, {0x11, 0x42}}) {
        secs.clear();
        ASSERT_EQ(data->getTable(pid, tid, 12000, &secs), S_OK) << pid;
        ASSERT_FALSE(secs.empty());
        EXPECT_EQ(ts::crc32(secs[0].data(), secs[0].size()), 0u);
    }

    ASSERT_EQ(info->waitForServices(12000), S_OK);
    std::vector<TransportService> s;
    ASSERT_EQ(info->services(&s), S_OK);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].programNumber, 4164);
    EXPECT_EQ(s[0].pmtPid, 0x120);
    EXPECT_EQ(s[0].name, "News One");
    EXPECT_EQ(s[0].provider, "Channel Group");
    EXPECT_EQ(s[0].tsid, 4100);
    EXPECT_EQ(s[0].onid, 9018);
    EXPECT_EQ(s[1].programNumber, 4165);
    EXPECT_EQ(s[1].name, "Films Two");

    // A new tune forgets the old multiplex; a frequency without signal brings nothing.
    TuneRequest none;
    none.frequencyKHz = 600000;
    ASSERT_EQ(queryInterface<DigitalTuner>(tuner)->tune(none), S_OK);
    // Packets of the old multiplex still queued in the graph are no tables of this tune.
    info->reset();
    data->cancelRequests();
    EXPECT_EQ(info->waitForServices(3000), VFW_E_TIMEOUT);
    EXPECT_EQ(info->services(&s), S_FALSE);
    EXPECT_TRUE(s.empty());
}

// The section reader collects every program's map table in the pass that brings the
// association table, and a new multiplex's association table drops what was collected of
// the multiplex tuned before (its packets may arrive after the tune).
TEST_F(DigitalGraph, OnePassTakesEveryProgramMapAndANewMultiplexDropsTheOld) {
    TuneRequest req;
    req.frequencyKHz = 474000;
    req.bandwidthMHz = 8;
    ASSERT_NO_FATAL_FAILURE(build(kTwoDvbTable, req));
    ASSERT_EQ(graph->run(), S_OK);
    ClockRunner clock;
    std::vector<ts::Bytes> pat, secs;
    ASSERT_EQ(data->getTable(0x0000, 0x00, 20000, &pat), S_OK);
    ASSERT_EQ(pat.size(), 1u);
    // The service table follows the map tables in the stream: once it is whole, the map
    // tables nobody asked for are whole too.
    ASSERT_EQ(data->getTable(0x11, 0x42, 12000, &secs), S_OK);
    std::vector<uint16_t> pmts;
    for (size_t i = 8; i + 8 <= pat[0].size(); i += 4)
        if ((pat[0][i] << 8 | pat[0][i + 1]) != 0) pmts.push_back(uint16_t((pat[0][i + 2] & 0x1F) << 8 | pat[0][i + 3]));
    ASSERT_EQ(pmts.size(), 2u);
    for (uint16_t pid : pmts) {
        secs.clear();
        EXPECT_EQ(data->getTable(pid, 0x02, 0, &secs), S_OK) << pid;
    }

    // Another multiplex, without cancelling what was collected.
    TuneRequest other;
    other.frequencyKHz = 522000;
    other.bandwidthMHz = 7;
    ASSERT_EQ(queryInterface<DigitalTuner>(tuner)->tune(other), S_OK);
    int tsid = -1;
    for (int round = 0; round < 400 && tsid != 4200; ++round) {
        pat.clear();
        if (data->getTable(0x0000, 0x00, 50, &pat) == S_OK && !pat.empty()) tsid = pat[0][3] << 8 | pat[0][4];
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(tsid, 4200);
    secs.clear();
    ASSERT_EQ(data->getTable(0x11, 0x42, 12000, &secs), S_OK);
    ASSERT_FALSE(secs.empty());
    EXPECT_EQ(secs[0][3] << 8 | secs[0][4], 4200);
    secs.clear();
    ASSERT_EQ(data->getTable(0x0000, 0x00, 0, &secs), S_OK);
    EXPECT_EQ(secs[0][3] << 8 | secs[0][4], 4200);
}

TEST_F(DigitalGraph, AtscGuideAndVirtualChannelTables) {
    TuneRequest req;
    req.networkCode = kNetworkCodeAtscAntenna;
    req.physicalChannel = 14;
    ASSERT_NO_FATAL_FAILURE(build(kAtscTable, req));
    ASSERT_EQ(graph->run(), S_OK);
    ClockRunner clock;
    std::vector<ts::Bytes> mgt, tvct;
    ASSERT_EQ(data->getTable(0x1FFB, 0xC7, 10000, &mgt), S_OK);
    ASSERT_EQ(mgt.size(), 1u);
    // The guide table lists the terrestrial channel table (type 0) and its size.
    const ts::Bytes& m = mgt[0];
    ASSERT_GE(m.size(), 11u + 11u + 4u);
    EXPECT_EQ((m[9] << 8) | m[10], 1);
    EXPECT_EQ((m[11] << 8) | m[12], 0x0000);
    EXPECT_EQ(((m[13] & 0x1F) << 8) | m[14], 0x1FFB);
    ASSERT_EQ(data->getTable(0x1FFB, 0xC8, 10000, &tvct), S_OK);
    ASSERT_EQ(tvct.size(), 1u);
    EXPECT_EQ(uint32_t((m[16] << 24) | (m[17] << 16) | (m[18] << 8) | m[19]), tvct[0].size());
    EXPECT_EQ(ts::crc32(tvct[0].data(), tvct[0].size()), 0u);
    // No DVB tables on an ATSC multiplex.
    std::vector<ts::Bytes> sdt;
    EXPECT_EQ(data->getTable(0x11, 0x42, 2000, &sdt), VFW_E_TIMEOUT);

    ASSERT_EQ(info->waitForServices(10000), S_OK);
    std::vector<TransportService> s;
    ASSERT_EQ(info->services(&s), S_OK);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].name, "KNDX-HD");
    EXPECT_EQ(s[0].minor, 1);
    EXPECT_EQ(s[0].programNumber, 3);
    EXPECT_EQ(s[0].pmtPid, 0x100);
    EXPECT_EQ(s[1].name, "KNDX-SD");
    EXPECT_EQ(s[1].minor, 2);
    EXPECT_EQ(s[1].major, s[0].major);
    EXPECT_EQ(s[1].tsid, 1989);
}

// A tune of the multiplex being played (a sub-channel step) starts the tuner's loop anew.
// After a restart of the graph the demultiplexer takes the program up afresh then, with
// new streams in place of the old ones, which it ends: the picture goes on from the new
// streams, on the program chosen and on the one chosen next.
TEST_F(DigitalGraph, PictureGoesOnWhenTheDemultiplexerTakesUpTheProgramAfresh) {
    ASSERT_NO_FATAL_FAILURE(buildShowingVideo());
    auto dx = queryInterface<Mpeg2Demultiplexer>(demux);
    ASSERT_EQ(dx->mapStream("Video", 0x101), S_OK);
    ASSERT_EQ(dx->selectProgram(3), S_OK);
    auto* basic = dynamic_cast<BasicVideo*>(video.get());
    auto picture = [&] {
        int32_t size = 0;
        std::vector<uint8_t> image;
        if (succeeded(basic->getCurrentImage(&size, nullptr)) && size > 0) {
            image.resize(size_t(size));
            if (failed(basic->getCurrentImage(&size, image.data()))) image.clear();
        }
        return image;
    };

    // How late the new programme's pictures reach the renderer (those after the stream's
    // start that follows the tune): the clock's running time as one comes in less the
    // running time it is due at, the most of them.
    struct Lateness {
        std::atomic<bool> watch{false}, fresh{false};
        std::atomic<int64_t> most{INT64_MIN};
        std::atomic<int> pictures{0}, onTime{0};
    } late;
    GstPad* shown = video->findPin("Input")->pad();
    const gulong watching = gst_pad_add_probe(shown, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                      [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
                          auto* l = static_cast<Lateness*>(data);
                          if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
                              if (l->watch && GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_STREAM_START) l->fresh = true;
                              return GST_PAD_PROBE_OK;
                          }
                          GstBuffer* buf = GST_PAD_PROBE_INFO_BUFFER(info);
                          if (!l->fresh || !buf || !GST_BUFFER_PTS_IS_VALID(buf)) return GST_PAD_PROBE_OK;
                          GstElement* owner = gst_pad_get_parent_element(pad);
                          GstClock* clock = owner ? gst_element_get_clock(owner) : nullptr;
                          GstEvent* ev = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
                          if (clock && ev) {
                              const GstSegment* seg = nullptr;
                              gst_event_parse_segment(ev, &seg);
                              const GstClockTime due = gst_segment_to_running_time(seg, GST_FORMAT_TIME, GST_BUFFER_PTS(buf));
                              const int64_t now = int64_t(gst_clock_get_time(clock)) - int64_t(gst_element_get_base_time(owner));
                              if (GST_CLOCK_TIME_IS_VALID(due)) {
                                  const int64_t by = now - int64_t(due);
                                  int64_t was = l->most;
                                  while (by > was && !l->most.compare_exchange_weak(was, by)) {
                                  }
                                  ++l->pictures;
                                  if (by < 100 * GST_MSECOND) ++l->onTime;
                              }
                          }
                          if (ev) gst_event_unref(ev);
                          if (clock) gst_object_unref(clock);
                          if (owner) gst_object_unref(owner);
                          return GST_PAD_PROBE_OK;
                      },
                      &late, nullptr);
    // The probe goes before what it counts into does (the graph runs until the teardown).
    struct Unwatch {
        GstPad* pad;
        gulong id;
        ~Unwatch() { gst_pad_remove_probe(pad, id); }
    } unwatch{shown, watching};

    ASSERT_TRUE(succeeded(graph->run()));  // the renderer completes the start with its first picture
    ClockRunner clock;
    ASSERT_TRUE(pictureRuns());
    // A restart, as a change of the mapped streams makes one.
    ASSERT_EQ(graph->stop(), S_OK);
    ASSERT_TRUE(succeeded(graph->run()));
    ASSERT_TRUE(pictureRuns());
    // A tune of the multiplex playing starts its stream again: the new programme's pictures
    // come in time, not with times that go on from the old stream's last picture or start
    // again from the stream's beginning while the clock has gone on (then every one would
    // be late and the decoder would drop them).
    late.watch = true;
    ASSERT_EQ(queryInterface<DigitalTuner>(tuner)->tune(atsc14), S_OK);
    EXPECT_TRUE(pictureRuns());
    EXPECT_FALSE(picture().empty());
    // With wrong times every picture stays late by the gap (0.6 s and more); with right ones the
    // pictures come in time once decoding keeps up, which on a busy machine can take a few.
    for (int i = 0; i < 15000 && late.onTime < 5 && late.pictures < 500; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(late.pictures, 5);
    EXPECT_GE(late.onTime, 5) << "of " << late.pictures << " pictures, the latest by " << late.most / GST_MSECOND << " ms";
}

// One service of the tuned multiplex as a program stream: the demultiplexer's picture and
// sound into the program-stream multiplexer. What the live demultiplexer hands on has no
// times yet; the multiplexer's output is timed all the same, and after a stop and a new run
// (as a change of service makes one) it opens its stream again for the sink behind it. The
// second run's stream starts later than the first's (its times do not start at 0): a time
// given by arrival still falls inside it, so the picture does not push the sound aside.
void DigitalGraph::ProgramStreamAcrossARestart(bool live) {
    TuneRequest req;
    req.frequencyKHz = 474000;
    req.bandwidthMHz = 8;
    ASSERT_NO_FATAL_FAILURE(build(kDvbTable, req));
    auto dx = queryInterface<Mpeg2Demultiplexer>(demux);
    ASSERT_TRUE(dx);
    ASSERT_EQ(dx->createOutputPin(MediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO), "Video", nullptr), S_OK);
    ASSERT_EQ(dx->createOutputPin(MediaType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload), "Audio", nullptr), S_OK);
    ASSERT_EQ(dx->mapStream("Video", 0x121), S_OK);
    ASSERT_EQ(dx->mapStream("Audio", 0x122), S_OK);
    ASSERT_EQ(dx->selectProgram(4164), S_OK);
    Ref<Filter> mux, writer;
    ASSERT_EQ(createFilter(CLSID_MPEG2Multiplexer, &mux), S_OK);
    ASSERT_EQ(createFilter(CLSID_FileWriter, &writer), S_OK);
    auto sink = queryInterface<FileSinkFilter>(writer);
    ASSERT_TRUE(sink);
    auto liveMux = queryInterface<LiveMultiplexer>(mux);
    ASSERT_TRUE(liveMux);
    EXPECT_FALSE(liveMux->isLive());
    if (live) {
        ASSERT_EQ(liveMux->setLive(), S_OK);
    }
    EXPECT_EQ(liveMux->isLive(), live);
    ASSERT_EQ(graph->addFilter(mux, "Mux"), S_OK);
    ASSERT_EQ(graph->addFilter(writer, "Writer"), S_OK);
    ASSERT_EQ(graph->connectDirect(demux->findPin("Video").get(), mux->findPin("Video").get()), S_OK);
    ASSERT_EQ(graph->connectDirect(demux->findPin("Audio").get(), mux->findPin("Audio").get()), S_OK);
    ASSERT_EQ(graph->connectDirect(mux->findPin("Output").get(), writer->pins().front().get()), S_OK);

    // What reaches the writer: buffers that come timed inside an opened stream, and others.
    struct Seen {
        std::atomic<int> opened{0}, bare{0};
    } seen;
    gst_pad_add_probe(writer->pins().front()->pad(), GST_PAD_PROBE_TYPE_BUFFER,
                      [](GstPad* pad, GstPadProbeInfo* info, gpointer data) {
                          auto* s = static_cast<Seen*>(data);
                          GstEvent* segment = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
                          const bool timed = GST_BUFFER_PTS_IS_VALID(GST_PAD_PROBE_INFO_BUFFER(info));
                          ++(segment && timed ? s->opened : s->bare);
                          if (segment) gst_event_unref(segment);
                          return GST_PAD_PROBE_OK;
                      },
                      &seen, nullptr);
    auto writes = [&](const std::string& path) {
        seen.opened = seen.bare = 0;
        EXPECT_EQ(sink->setFileName(path, nullptr), S_OK);
        EXPECT_TRUE(succeeded(graph->run()));
        ClockRunner clock;
        // Enough of the stream, with its sound: a pack of the audio stream (id 0xC0) written.
        auto hasSound = [&] {
            std::ifstream in(path, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return bytes.find(std::string("\x00\x00\x01\xC0", 4)) != std::string::npos;
        };
        for (int i = 0; i < 12000 && (fileSize(path) < 300000 || !hasSound()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(graph->stop(), S_OK);
        EXPECT_GE(fileSize(path), 300000) << path;
        EXPECT_GT(seen.opened, 0) << path;
        EXPECT_EQ(seen.bare, 0) << path;
    };
    const std::string first = tmpPath("service-1.mpg"), second = tmpPath("service-2.mpg");
    writes(first);
    writes(second);
    for (const std::string& path : {first, second}) {
        const ndx::test::MediaProbe probe(path);
        EXPECT_EQ(probe["format.format_name"], "mpeg") << path;
        EXPECT_EQ(probe.codecStream("mpeg2video", "width"), "352") << path;
        EXPECT_EQ(probe.codecStream("mp2", "sample_rate"), "48000") << path;
    }
    // Live once its inputs are connected: too late, refused.
    if (!live) {
        EXPECT_EQ(liveMux->setLive(), VFW_E_ALREADY_CONNECTED);
    }
}

// A recording's multiplexer (the inputs' own times where they have them) and a live one
// (every input timed by its arrival).
TEST_F(DigitalGraph, ProgramStreamOfAServiceAcrossARestart) { ProgramStreamAcrossARestart(false); }
TEST_F(DigitalGraph, LiveProgramStreamOfAServiceAcrossARestart) { ProgramStreamAcrossARestart(true); }

// Streams mapped while the demultiplexer runs: one it offers (of the program it runs) is
// taken at once, nothing started again; one it does not offer (another program's) is
// mapped for the next start, which shows it.
TEST_F(DigitalGraph, AStreamMappedWhileRunningIsTakenAtOnceWhenOffered) {
    ASSERT_NO_FATAL_FAILURE(buildShowingVideo());
    auto dx = queryInterface<Mpeg2Demultiplexer>(demux);
    ASSERT_TRUE(succeeded(graph->run()));
    ClockRunner clock;
    // Nothing mapped: the pin takes the first program's picture.
    ASSERT_TRUE(pictureRuns());
    EXPECT_EQ(dx->mapStream("Video", 0x101), S_OK);
    EXPECT_EQ(graph->targetState(), FilterState::Running);
    EXPECT_TRUE(pictureRuns());
    // Program 4's picture is not offered while program 3 runs.
    EXPECT_EQ(dx->unmapStream("Video", 0x101), S_OK);
    EXPECT_EQ(dx->mapStream("Video", 0x111), S_FALSE);
    EXPECT_EQ(dx->selectProgram(4), S_OK);
    ASSERT_EQ(graph->stop(), S_OK);
    ASSERT_TRUE(succeeded(graph->run()));
    EXPECT_TRUE(pictureRuns());
    // Now program 4 runs: its picture, mapped again, is taken at once.
    EXPECT_EQ(dx->mapStream("Video", 0x111), S_OK);
    // Unknown streams never come.
    EXPECT_EQ(dx->mapStream("Video", 0x1234), S_FALSE);
}

// A writer of the tuner's stream tells how far on the clock the stream it wrote has come:
// the instant the last written sample stands for, never ahead of the clock.
TEST_F(DigitalGraph, AWriterTellsHowFarTheWrittenStreamHasCome) {
    TuneRequest req;
    req.networkCode = kNetworkCodeAtscAntenna;
    req.physicalChannel = 14;
    ASSERT_NO_FATAL_FAILURE(build(kAtscTable, req));
    Ref<Filter> writer;
    ASSERT_EQ(createFilter(CLSID_FileWriter, &writer), S_OK);
    auto sink = queryInterface<FileSinkFilter>(writer);
    ASSERT_TRUE(sink);
    ASSERT_EQ(sink->setFileName(tmpPath("written.ts"), nullptr), S_OK);
    ASSERT_EQ(graph->addFilter(writer, "Writer"), S_OK);
    ASSERT_EQ(graph->connect(tee->findPin("Output2").get(), writer->findPin("in").get()), S_OK);
    EXPECT_EQ(sink->writtenUntil(), -1);
    const int64_t from = clockMilliseconds();
    ASSERT_TRUE(succeeded(graph->run()));
    {
        ClockRunner clock;
        for (int i = 0; i < 3000 && sink->writtenUntil() < from + 1000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int64_t written = sink->writtenUntil();
        EXPECT_GE(written, from + 1000);
        EXPECT_LE(written, clockMilliseconds());
    }
    ASSERT_EQ(graph->stop(), S_OK);
    std::remove(tmpPath("written.ts").c_str());
}

// A file played back keeps the demultiplexer's elementary pins only.
TEST_F(DigitalGraph, FilePlaybackOffersNoTablePins) {
    auto graph2 = FilterGraph::create();
    Ref<Filter> src;
    ASSERT_EQ(graph2->addSourceFilter(transportStream(), "Source", &src), S_OK);
    Ref<Filter> dx;
    ASSERT_EQ(createFilter(CLSID_MPEG2Demultiplexer, &dx), S_OK);
    ASSERT_EQ(graph2->addFilter(dx, "Demux"), S_OK);
    ASSERT_EQ(graph2->connect(src->pins()[0].get(), dx->findPin("MPEG-2 Stream").get()), S_OK);
    EXPECT_FALSE(dx->findPin("PSI"));
    EXPECT_FALSE(dx->findPin("TIF"));
    EXPECT_TRUE(dx->findPin("Video"));
}

} // namespace
