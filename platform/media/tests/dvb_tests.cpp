/*
 * Exercises the digital television code from raw bytes up to a running graph: section writing and
 * collecting, scan table parsing, device files, the looped multiplex, and table readers behind a
 * virtual tuner. Expected values are worked out by hand from the broadcast formats or read from
 * one shared scan table. The looped stream is judged both by a local continuity check and by
 * external media tools. Two tests feed table readers: one pushes tagged buffers straight into
 * their sinks, the other tunes a virtual tuner in a graph and waits on a test clock. Files written
 * to temporary paths are removed by the test that made them.
 */
#include "../src/gst_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include "media_fixture.h"
#include "ndx_probe.h"
#include "ndx_clockdriver.h"
#include "plat/base/testclock.h"
#include "plat/media/devicenode.h"
#include "plat/media/devices.h"
#include "plat/media/filters.h"
#include "plat/media/analog.h"
#include "plat/media/transportinfo.h"
#include "plat/media/tuner.h"
#include "plat/media/virtualtuner.h"

using namespace plat;
using media_test::MediaFixture;

namespace {

// Several tests assert names, PIDs and frequencies held in this file, so an edit to it must be
// matched in their expectations.
const std::string kScanTable = std::string(NDX_TEST_DATA) + "/dvb-t-virtual.conf";

// Captures standard output alone, so a caller that needs diagnostics must add 2>&1 to the command.
// The exit status is dropped, and an empty string comes back when no pipe can be opened.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// Continuity errors of a transport stream: packets with payload whose counter does not
// follow the one before on their PID.
int continuityErrors(const ts::Bytes& data) {
    std::map<uint16_t, int> last;
    int errors = 0;
    for (size_t i = 0; i + ts::kPacketSize <= data.size(); i += ts::kPacketSize) {
        const uint8_t* p = data.data() + i;
        uint16_t pid = ts::pidOf(p);
        // Bit 0x10 says that the packet has payload. The counter does not advance on packets
        // without it, and null packets carry no meaningful counter, so both would raise false
        // errors here.
        if (pid == ts::kNullPid || !(p[3] & 0x10)) continue;
        int cc = p[3] & 0x0F;
        auto it = last.find(pid);
        if (it != last.end() && cc != ((it->second + 1) & 0x0F)) ++errors;
        last[pid] = cc;
    }
    return errors;
}

TEST(Sections, WriterAndCollectorAgreeAndBadSectionsAreDropped) {
    std::vector<ts::ServiceEntry> many;
    // Twenty named services make the section too long for two packets, which the lost-packet case
    // below relies on: it takes one packet out and must still leave a beginning and a later part.
    for (uint16_t i = 1; i <= 20; ++i) many.push_back({i, 1, "Service number " + std::to_string(i), "Provider"});
    const ts::Bytes sdt = ts::makeSdt(0x1234, 0x2222, many);  // spans several packets
    ASSERT_GT(sdt.size(), 2 * ts::kPacketSize);
    // The section ends with its own CRC, and running the MPEG CRC over data plus CRC leaves zero.
    // The same test is used on received sections further down.
    EXPECT_EQ(ts::crc32(sdt.data(), sdt.size()), 0u);
    EXPECT_EQ(sdt[3], 0x12);
    EXPECT_EQ(sdt[4], 0x34);

    ts::Bytes stream = ts::packetize(0x11, sdt);
    // Byte 3 becomes payload only, with counters 0, 1, 2 and so on, so the SDT's counters are
    // known when the damaged copy is appended later.
    for (size_t i = 0; i < stream.size() / ts::kPacketSize; ++i) stream[i * ts::kPacketSize + 3] = uint8_t(0x10 | i);
    ts::Bytes pat = ts::packetize(0, ts::makePat(7, {{1, 0x100}}));
    stream.insert(stream.end(), pat.begin(), pat.end());
    // A PAT with a damaged byte: its CRC fails.
    ts::Bytes bad = ts::packetize(0, ts::makePat(7, {{1, 0x100}}));
    // The index is 4 header bytes, 1 pointer byte and offset 9 in the section, which is the low
    // byte of the program number. Program 1 turns into 0 while the stored CRC still belongs to the
    // old bytes.
    bad[4 + 1 + 9] ^= 0x01;
    bad[3] = 0x11;
    stream.insert(stream.end(), bad.begin(), bad.end());
    // The SDT again with its middle packet lost: the counters jump.
    ts::Bytes cut = ts::packetize(0x11, sdt);
    for (size_t i = 0; i < cut.size() / ts::kPacketSize; ++i) cut[i * ts::kPacketSize + 3] = uint8_t(0x10 | ((i + 8) & 15));
    // Removes the second packet, so the counters run 8, 10 and onwards. The section starts
    // properly but has a hole, and the collector must give it up instead of joining the remaining
    // pieces.
    cut.erase(cut.begin() + long(ts::kPacketSize), cut.begin() + long(2 * ts::kPacketSize));
    stream.insert(stream.end(), cut.begin(), cut.end());
    ts::Bytes tdt = ts::packetize(0x14, ts::makeTdt(1'700'000'000));
    stream.insert(stream.end(), tdt.begin(), tdt.end());

    ts::SectionCollector c;
    std::vector<std::pair<uint16_t, ts::Bytes>> got;
    c.onSection = [&](uint16_t pid, const ts::Bytes& s) { got.push_back({pid, s}); };
    // Feed in odd-sized pieces so packets straddle calls.
    for (size_t i = 0; i < stream.size(); i += 77) c.feed(stream.data() + i, std::min<size_t>(77, stream.size() - i));
    // The three are the intact SDT, the good PAT and the TDT, in stream order. The TDT has no CRC
    // in its format, so the collector must accept it without one while still rejecting the damaged
    // PAT.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].first, 0x11);
    EXPECT_EQ(got[0].second, sdt);
    EXPECT_EQ(got[1].first, 0);
    EXPECT_EQ(got[2].first, 0x14);
    // 2023-11-14 22:13:20 UTC: MJD 60262, BCD time.
    EXPECT_EQ((got[2].second[3] << 8) | got[2].second[4], 60262);
    EXPECT_EQ(got[2].second[5], 0x22);
    EXPECT_EQ(got[2].second[6], 0x13);
    EXPECT_EQ(got[2].second[7], 0x20);
    // One for the PAT with the failed CRC, one for the SDT with the missing packet.
    EXPECT_EQ(c.droppedSections(), 2u);
}

TEST(ScanTable, ReadsMultiplexesServicesAndCaptureRange) {
    ScanTable t;
    ASSERT_TRUE(readScanTable(kScanTable, &t));
    ASSERT_EQ(t.multiplexes.size(), 2u);
    EXPECT_EQ(t.captureRange, 500000u);
    const auto& m = t.multiplexes[0];
    EXPECT_EQ(m.tsid, 4100);
    ASSERT_EQ(m.services.size(), 2u);
    EXPECT_EQ(m.services[0].name, "News One");
    EXPECT_EQ(m.services[0].pmtPid, 0x120);
    EXPECT_EQ(m.services[0].audioPids, (std::vector<uint16_t>{0x122, 0x123}));
    // Lookup is by nearness, not equality: a frequency of 474.4 MHz still reaches the first
    // multiplex, while one 200 kHz higher falls outside the capture range and finds nothing.
    EXPECT_EQ(t.find(474400000), &t.multiplexes[0]);
    EXPECT_EQ(t.find(474600000), nullptr);
    // A multiplex that does not lock is still listed with its services; the tuner test below tunes
    // to such a one.
    EXPECT_FALSE(t.multiplexes[1].lock);
    EXPECT_EQ(t.multiplexes[1].effectiveServices().size(), 2u);
    EXPECT_FALSE(readScanTable(kScanTable + ".missing", &t));
}

TEST(ScanTable, TakesEveryProgramPidAndRefusesOnlyWhatCannotBeCarried) {
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's file.
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/scan-" +
                             std::to_string(::getpid()) + ".conf";
    struct Case {
        const char* pids;
        const char* refusal;  // in the reason; null: taken
    } cases[] = {
        {"PMT_PID = 0x100\nVIDEO_PID = 0x101\nAUDIO_PID = 0x102", nullptr},
        {"PMT_PID = 0x20\nVIDEO_PID = 0x101\nAUDIO_PID = 0x102", nullptr},    // the first program PID
        {"PMT_PID = 0x100\nVIDEO_PID = 0x21\nAUDIO_PID = 0x3F", nullptr},     // below the muxer's own range
        {"PMT_PID = 0x200\nVIDEO_PID = 0x111\nAUDIO_PID = 0x202", nullptr},   // one stream, two services
        {"PMT_PID = 0x100\nVIDEO_PID = 0x101\nAUDIO_PID = 0x1FFF", "PID 0x1FFF is reserved"},
        {"PMT_PID = 0x100\nVIDEO_PID = 0x1F\nAUDIO_PID = 0x102", "PID 0x001F is reserved"},
        {"PMT_PID = 0x10\nVIDEO_PID = 0x101\nAUDIO_PID = 0x102", "program map PID 0x0010 is reserved"},
        {"PMT_PID = 0x100\nVIDEO_PID = 0x101\nAUDIO_PID = 0x101", "PID 0x0101 is given to two of its streams"},
        {"PMT_PID = 0x111\nVIDEO_PID = 0x201\nAUDIO_PID = 0x202", "program map PID 0x0111 also carries a stream"},
    };
    // Service One keeps PIDs 0x110 to 0x112 throughout and service Two varies, so a case can also
    // test a clash between services. Two may share One's video PID 0x111 as a stream, but may not
    // use 0x111 for its program map.
    for (const auto& c : cases) {
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file before it is read below.
        std::ofstream(path) << "[One]\nDELIVERY_SYSTEM = DVBT\nFREQUENCY = 474000000\nSERVICE_ID = 1\n"
                               "PMT_PID = 0x110\nVIDEO_PID = 0x111\nAUDIO_PID = 0x112\n"
                               "[Two]\nDELIVERY_SYSTEM = DVBT\nFREQUENCY = 474000000\nSERVICE_ID = 2\n"
                            << c.pids << "\n";
        ScanTable t;
        std::string why;
        EXPECT_EQ(readScanTable(path, &t, &why), c.refusal == nullptr) << c.pids;
        if (c.refusal) {
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
            EXPECT_NE(why.find("service 2 (\"Two\")"), std::string::npos) << why;
            // The separate problem query must give the same text as the reader's reason, so the
            // two cannot drift apart.
            EXPECT_EQ(scanTableProblem(path), why);
        } else {
            EXPECT_EQ(why, "");
        }
    }
    std::remove(path.c_str());
    std::string why;
    ScanTable t;
    // With the file just removed, the reason concerns the file itself and names no service.
    EXPECT_FALSE(readScanTable(path, &t, &why));
    EXPECT_EQ(why, "the file cannot be read");
}

TEST(VirtualDevices, DeviceFileDeclaresThemAndTheyAreMade) {
    MediaDevice card;
    card.category = DeviceCategory::VideoCapture;
    card.friendlyName = "Test Card";
    card.virtualKind = "analog";
    card.virtualOptions = {{"channels", "3,5"}};
    MediaDevice dvb;
    dvb.category = DeviceCategory::Tuner;
    dvb.friendlyName = "Test DVB-T";
    dvb.networks = kNetworkDvbT;
    dvb.virtualKind = "digital";
    dvb.virtualOptions = {{"scantable", kScanTable}, {"rate", "0"}};
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/Devices-" +
                             std::to_string(::getpid()) + ".xml";
    ASSERT_TRUE(writeDeviceList(path, {card, dvb}, false));
    auto back = readDeviceList(path);
    ASSERT_EQ(back.size(), 2u);
    // Comparing whole devices shows that the virtual kind and its options survive writing and
    // reading, not just the names.
    EXPECT_EQ(back[0], card);
    EXPECT_EQ(back[1], dvb);
    auto entries = readDeviceEntries(path);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].attribute("virtual"), "digital");
    std::remove(path.c_str());

    Ref<Filter> f;
    ASSERT_EQ(createDeviceFilter(back[0], &f), S_OK);
    EXPECT_EQ(f->friendlyName(), "Test Card");
    // The interface a filter offers shows which kind was built: a crossbar for the analog card, a
    // digital tuner for the other.
    EXPECT_TRUE(queryInterface<Crossbar>(f));
    ASSERT_EQ(createDeviceFilter(back[1], &f), S_OK);
    EXPECT_TRUE(queryInterface<DigitalTuner>(f));
    back[1].virtualOptions = {{"scantable", kScanTable + ".missing"}};
    EXPECT_EQ(createDeviceFilter(back[1], &f), E_INVALIDARG);
    // The options still name the missing scan table, yet the error changes: without a virtual kind
    // the device is treated as real hardware and the options no longer decide the result.
    back[1].virtualKind.clear();  // a tuner of the machine without a front end node
    EXPECT_EQ(createDeviceFilter(back[1], &f), E_DEVICE_NOT_CONNECTED);
}

class VirtualDvb : public MediaFixture {};

TEST_F(VirtualDvb, FfprobeReadsTheLoopedMultiplexWithoutContinuityErrors) {
    ScanTable t;
    ASSERT_TRUE(readScanTable(kScanTable, &t));
    auto seg = multiplexSegment(t.multiplexes[0]);
    ASSERT_TRUE(seg);
    // Padded to the default rate: the loop's rate is that rate.
    MultiplexLoop padded(seg, kDefaultMultiplexRate, 0);
    EXPECT_NEAR(double(padded.bitrate()), double(kDefaultMultiplexRate), kDefaultMultiplexRate * 0.001);

    // Three and a half loops at the segment's own rate.
    MultiplexLoop loop(seg, 0, 1'700'000'000'000);
    // The count is in packets, and so is the argument of read; the buffer is sized in bytes. Going
    // past the loop's end three times tests the joins, where counters and timestamps would break
    // if each round simply repeated the same bytes.
    const size_t count = loop.packetsPerLoop() * 7 / 2;
    ts::Bytes data(count * ts::kPacketSize);
    loop.read(data.data(), count);
    EXPECT_EQ(continuityErrors(data), 0);
    const std::string file = tmpPath("mux.ts");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));

    const ndx::test::MediaProbe probe(file, "-count_packets");
    // The returned text is a key prefix for the matching program, to which field names are
    // appended. The probe prints decimal numbers: program map PID 288 is 0x120 and 304 is 0x130.
    const std::string news = probe.item("programs.program", "program_num", "4164");
    EXPECT_EQ(probe[news + "pmt_pid"], "288") << probe.text();
    EXPECT_EQ(probe[news + "tags.service_name"], "News One") << probe.text();
    EXPECT_EQ(probe[news + "tags.service_provider"], "Channel Group") << probe.text();
    const std::string films = probe.item("programs.program", "program_num", "4165");
    EXPECT_EQ(probe[films + "pmt_pid"], "304") << probe.text();
    EXPECT_EQ(probe[films + "tags.service_name"], "Films Two") << probe.text();
    // The demuxer checks counters and timestamps on its own too.
    std::string log = run("ffmpeg -nostdin -v debug -i '" + file + "' -map 0 -c copy -f null - 2>&1");
    EXPECT_EQ(log.find("Continuity check failed"), std::string::npos);
    EXPECT_EQ(log.find("Non-monotonic"), std::string::npos);
    EXPECT_EQ(log.find("non monotonically"), std::string::npos);
    // Video frames of the whole run are all there: 60 per loop.
    const std::string frames = probe.stream("video", "nb_read_packets");
    // Three and a half loops of 60 frames make 210. The small tolerance allows for frames cut off
    // where the run ends in mid-loop.
    EXPECT_NEAR(std::atoi(frames.c_str()), 210, 3) << frames;
    std::remove(file.c_str());
}

// Packets of one ATSC multiplex's tables (association and channel table) as a tuner
// delivers them: one sample, marked with the tune it came from.
GstBuffer* AtscTables(uint16_t tsid, uint16_t major, const SampleTune& tune) {
    ts::Bytes data = ts::packetize(0, ts::makePat(tsid, {{1, 0x30}}));
    const ts::Bytes vct = ts::packetize(0x1FFB, ts::makeVct(0xC8, tsid, {{u"Chan", "", major, 1, tsid, 1, 1}}));
    data.insert(data.end(), vct.begin(), vct.end());
    GstBuffer* buf = gst_buffer_new_memdup(data.data(), data.size());
    attachSampleTune(buf, tune);
    return buf;
}

// A tune moves the tuner to another multiplex while samples of the one before are still
// queued on the way to the table readers: those arrive after the readers were reset for
// the new tune, and must not be taken for the new multiplex's tables (a scan would report
// the multiplex tuned before on a channel that has none).
TEST_F(VirtualDvb, TablesStillOnTheirWayFromAnEarlierTuneAreDropped) {
    const uint32_t tuner = openTuneSource();
    Ref<Filter> tif = createTransportInformationFilter();
    Ref<Filter> sections;
    ASSERT_EQ(createFilterByName("MPEG-2 Sections and Tables", &sections, KSCATEGORY_BDA_TRANSPORT_INFORMATION), S_OK);
    auto info = queryInterface<TransportInformation>(tif);
    auto data = queryInterface<Mpeg2Data>(sections);
    ASSERT_TRUE(info && data);
    // The readers' sinks, fed directly (the queues between them and a tuner left out).
    std::vector<GstPad*> inputs;
    for (const Ref<Filter>& f : {tif, sections}) {
        // Pads accept buffers once their element has reached the paused state; before that a
        // chained buffer would be refused.
        ASSERT_NE(gst_element_set_state(f->element(), GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
        GstElement* sink = gst_bin_get_by_name(GST_BIN(f->element()), "sink");
        ASSERT_TRUE(sink);
        // The pad reference is kept until the end of the test and released there, while the sink's
        // own reference is dropped at once.
        inputs.push_back(gst_element_get_static_pad(sink, "sink"));
        gst_object_unref(sink);
    }
    auto deliver = [&](uint16_t tsid, uint16_t major, const SampleTune& tune) {
        // Chaining a buffer hands over its ownership, so a fresh one is built for each reader.
        for (GstPad* pad : inputs) gst_pad_chain(pad, AtscTables(tsid, major, tune));
    };
    auto majors = [&] {
        std::vector<TransportService> list;
        std::vector<int32_t> out;
        if (info->services(&list) == S_OK)
            for (const TransportService& s : list) out.push_back(s.major);
        return out;
    };
    // Asks with a zero timeout, so it reports what has already been collected. Bytes 3 and 4 hold
    // the transport stream id, a 16-bit value that can never equal the -1 used for no table.
    auto patTsid = [&] {
        std::vector<ts::Bytes> secs;
        if (data->getTable(0, 0x00, 0, &secs) != S_OK || secs.empty()) return -1;
        return secs[0][3] << 8 | secs[0][4];
    };

    const SampleTune first{tuner, nextTune(tuner)};
    deliver(2014, 123, first);
    EXPECT_EQ(majors(), std::vector<int32_t>{123});
    EXPECT_EQ(patTsid(), 2014);

    // The tuner moves on (to a channel without a multiplex); the readers are reset after it.
    const SampleTune second{tuner, nextTune(tuner)};
    info->reset();
    data->cancelRequests();
    // These are the same tables that were accepted above, so their content cannot be why they are
    // ignored now: the tune they are marked with decides.
    deliver(2014, 123, first);  // still on its way
    EXPECT_EQ(majors(), std::vector<int32_t>{});
    EXPECT_EQ(patTsid(), -1);

    // The tables of the new tune are read, and so are samples of no tuner (a file).
    deliver(2069, 803, second);
    EXPECT_EQ(majors(), std::vector<int32_t>{803});
    EXPECT_EQ(patTsid(), 2069);
    // Clears the tables of the second tune, so the values read next can come from nothing but the
    // untagged buffer.
    info->reset();
    data->cancelRequests();
    deliver(2020, 509, SampleTune{});
    EXPECT_EQ(majors(), std::vector<int32_t>{509});
    EXPECT_EQ(patTsid(), 2020);

    for (GstPad* pad : inputs) gst_object_unref(pad);
    // GStreamer requires an element to be back in the null state before its last reference goes.
    for (const Ref<Filter>& f : {tif, sections}) gst_element_set_state(f->element(), GST_STATE_NULL);
    closeTuneSource(tuner);
}

TEST_F(VirtualDvb, SectionReaderGetsTablesFromTheVirtualTuner) {
    ASSERT_TRUE(startTestClock(tmpPath("clock"), 1'700'000'000'000));
    Ref<Filter> tuner = createVirtualTuner(kScanTable, kDefaultMultiplexRate);
    ASSERT_TRUE(tuner);
    Ref<Filter> sections;
    ASSERT_EQ(createFilterByName("MPEG-2 Sections and Tables", &sections, KSCATEGORY_BDA_TRANSPORT_INFORMATION), S_OK);
    auto graph = FilterGraph::create();
    ASSERT_EQ(graph->addFilter(tuner, "Tuner"), S_OK);
    ASSERT_EQ(graph->addFilter(sections, "SEC"), S_OK);
    ASSERT_EQ(graph->connectDirect(tuner->findPin("MPEG2 Transport").get(), sections->findPin("In").get()), S_OK);
    auto dt = queryInterface<DigitalTuner>(tuner);
    auto data = queryInterface<Mpeg2Data>(sections);
    ASSERT_TRUE(dt && data);

    TuneRequest off;
    off.frequencyKHz = 546000;  // a multiplex that does not lock
    // Tuning succeeds even where there is no usable signal, so the result has to be read from the
    // statistics: 546 MHz has a signal without lock, 600 MHz has no signal.
    ASSERT_EQ(dt->tune(off), S_OK);
    SignalStatistics st;
    ASSERT_EQ(dt->signalStatistics(&st), S_OK);
    EXPECT_TRUE(st.present);
    EXPECT_FALSE(st.locked);
    off.frequencyKHz = 600000;
    ASSERT_EQ(dt->tune(off), S_OK);
    ASSERT_EQ(dt->signalStatistics(&st), S_OK);
    EXPECT_FALSE(st.present);

    TuneRequest req;
    // Off the round 474 MHz channel frequency by 166 kHz, which is within the capture range, so
    // the tuner still locks.
    req.frequencyKHz = 474166;
    req.bandwidthMHz = 8;
    ASSERT_EQ(dt->tune(req), S_OK);
    ASSERT_EQ(dt->signalStatistics(&st), S_OK);
    EXPECT_TRUE(st.locked);
    EXPECT_EQ(st.strength, 71);
    EXPECT_EQ(st.quality, 88);

    ASSERT_EQ(graph->run(), S_OK);
    ndx::test::ClockDriver clock(5);
    std::vector<ts::Bytes> secs;
    ASSERT_EQ(data->getTable(0x0000, 0x00, 20000, &secs), S_OK);
    ASSERT_EQ(secs.size(), 1u);
    EXPECT_EQ(ts::crc32(secs[0].data(), secs[0].size()), 0u);
    EXPECT_EQ((secs[0][8] << 8) | secs[0][9], 4164);
    // The PID takes 13 bits, and the three bits above it are reserved and set. Bytes 0xE1 0x20
    // give (0xE1 & 0x1F) << 8 | 0x20 = 0x120.
    const uint16_t pmtPid = uint16_t(((secs[0][10] & 0x1F) << 8) | secs[0][11]);
    EXPECT_EQ(pmtPid, 0x120);
    // Program map, network and service description tables in turn. The last must stay last,
    // because the name check after the loop reads what it leaves in secs.
    for (auto [pid, tid] : {std::pair<uint16_t, uint8_t>{pmtPid, 0x02}, {0x10, 0x40}, {0x11, 0x42}}) {
        secs.clear();
        ASSERT_EQ(data->getTable(pid, tid, 12000, &secs), S_OK) << pid;
        ASSERT_FALSE(secs.empty());
        EXPECT_EQ(secs[0][0], tid);
        EXPECT_EQ(ts::crc32(secs[0].data(), secs[0].size()), 0u);
    }
    // The SDT names both services.
    std::string sdt(secs[0].begin(), secs[0].end());
    EXPECT_NE(sdt.find("News One"), std::string::npos);
    EXPECT_NE(sdt.find("Films Two"), std::string::npos);
    // A table that never comes times out on the clock; a cancelled request ends at once.
    EXPECT_EQ(data->getTable(0x1FFB, 0xC8, 300, &secs), VFW_E_TIMEOUT);
    // Cancelled until the request has ended (a cancel before it began waiting ends nothing).
    std::atomic<bool> ended{false};
    std::thread canceller([&] {
        while (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            data->cancelRequests();
        }
    });
    // The timeout is far too long to expire during the test, so the call can return only through
    // the other thread's cancel, and the code must be the abort one.
    EXPECT_EQ(data->getTable(0x1FFB, 0xC8, 1'000'000'000, &secs), E_ABORT);
    // Must be set before the join, since the other thread loops until it sees this flag.
    ended = true;
    canceller.join();
    EXPECT_EQ(graph->stop(), S_OK);
    ::unsetenv("NDX_TEST_CLOCK");
}

} // namespace
