// DVB and ATSC front ends: tune requests as DVBv5 properties, statistics as the tuner
// reports them, and the tuner filter over a front end that replays recorded answers.
#include <gtest/gtest.h>

#include <libdvbv5/dvb-v5-std.h>
#include <linux/dvb/frontend.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "plat/media/devices.h"
#include "plat/media/dvbtuner.h"
#include "plat/media/virtualtuner.h"
#include "media_fixture.h"

using namespace plat;

namespace {

// Returns the first entry with the command. The marker for an absent property matches no expected
// value in these tests, so a property left out fails a comparison instead of reading as zero.
uint32_t valueOf(const std::vector<DvbProperty>& props, uint32_t cmd) {
    for (const DvbProperty& p : props)
        if (p.cmd == cmd) return p.value;
    return 0xDEADBEEF;
}

// Sets just these two fields; the others keep TuneRequest's defaults, which the tests use as "not
// given". A frequency of -1 likewise means none is named, as in the ATSC rows, which give a
// physical channel instead.
TuneRequest request(int32_t network, int64_t khz) {
    TuneRequest r;
    r.networkCode = network;
    r.frequencyKHz = khz;
    return r;
}

} // namespace

TEST(DvbTuner, TuneRequestsBecomeDvbv5Properties) {
    // An empty list puts no limit on the delivery systems: the DVB-T row then expects SYS_DVBT and
    // the DVB-C row SYS_DVBC_ANNEX_A, while a list with T2 or annex C alone moves the choice
    // there.
    const std::vector<uint32_t> any;
    struct Row {
        const char* what;
        TuneRequest req;
        std::vector<uint32_t> systems;
        // Holds the properties a row cares about; others in the result are not looked at, so the
        // default-bandwidth row can check one value.
        std::map<uint32_t, uint32_t> expect;
    };
    // Terrestrial and cable frequencies go from kHz to Hz: 506000 becomes 506000000, and 7 MHz of
    // bandwidth becomes 7000000.
    TuneRequest t = request(kNetworkCodeDvbT, 506000);
    t.bandwidthMHz = 7;
    TuneRequest t8 = request(kNetworkCodeDvbT, 506000);
    // A satellite frequency stays in kHz, since 11778000 kHz in Hz would not fit in 32 bits. The
    // symbol rate is still multiplied by 1000: 27500 becomes 27500000.
    TuneRequest s = request(kNetworkCodeDvbS, 11778000);
    s.symbolRate = 27500;
    s.modulation = BDA_MOD_QPSK;
    // Differs from the DVB-S request in its modulation alone, so it is 8PSK that must turn the
    // system into DVB-S2 when the front end offers both.
    TuneRequest s2 = s;
    s2.modulation = BDA_MOD_8PSK;
    TuneRequest c = request(kNetworkCodeDvbC, 346000);
    c.symbolRate = 6900;
    c.modulation = BDA_MOD_256QAM;
    TuneRequest cDefault = request(kNetworkCodeDvbC, 346000);
    // The frequency is derived from the channel as the middle of its 6 MHz: antenna channel 14
    // spans 470 to 476 MHz and gives 473000000 Hz; cable channel 100 spans 648 to 654 MHz and
    // gives 651000000 Hz.
    TuneRequest atsc = request(kNetworkCodeAtscAntenna, -1);
    atsc.physicalChannel = 14;
    TuneRequest qam = request(kNetworkCodeAtscCable, -1);
    qam.physicalChannel = 100;
    Row rows[] = {
        {"DVB-T 7 MHz", t, any,
         {{DTV_DELIVERY_SYSTEM, SYS_DVBT}, {DTV_FREQUENCY, 506000000}, {DTV_BANDWIDTH_HZ, 7000000}, {DTV_MODULATION, QAM_AUTO},
          {DTV_TRANSMISSION_MODE, TRANSMISSION_MODE_AUTO}, {DTV_GUARD_INTERVAL, GUARD_INTERVAL_AUTO}}},
        {"DVB-T default bandwidth", t8, any, {{DTV_BANDWIDTH_HZ, 8000000}}},
        {"DVB-T on a T2-only front end", t8, {SYS_DVBT2}, {{DTV_DELIVERY_SYSTEM, SYS_DVBT2}}},
        {"DVB-S keeps kHz for the LNB", s, {SYS_DVBS, SYS_DVBS2},
         {{DTV_DELIVERY_SYSTEM, SYS_DVBS}, {DTV_FREQUENCY, 11778000}, {DTV_SYMBOL_RATE, 27500000}, {DTV_MODULATION, QPSK},
          {DTV_POLARIZATION, POLARIZATION_V}, {DTV_INNER_FEC, FEC_AUTO}}},
        {"DVB-S2 by modulation", s2, {SYS_DVBS, SYS_DVBS2},
         {{DTV_DELIVERY_SYSTEM, SYS_DVBS2}, {DTV_MODULATION, PSK_8}, {DTV_ROLLOFF, ROLLOFF_AUTO}}},
        {"DVB-C", c, any, {{DTV_DELIVERY_SYSTEM, SYS_DVBC_ANNEX_A}, {DTV_FREQUENCY, 346000000}, {DTV_SYMBOL_RATE, 6900000}, {DTV_MODULATION, QAM_256}}},
        {"DVB-C defaults", cDefault, {SYS_DVBC_ANNEX_C}, {{DTV_DELIVERY_SYSTEM, SYS_DVBC_ANNEX_C}, {DTV_SYMBOL_RATE, 6900000}, {DTV_MODULATION, QAM_AUTO}}},
        {"ATSC by physical channel", atsc, any, {{DTV_DELIVERY_SYSTEM, SYS_ATSC}, {DTV_FREQUENCY, 473000000}, {DTV_MODULATION, VSB_8}}},
        {"ATSC cable", qam, any, {{DTV_DELIVERY_SYSTEM, SYS_DVBC_ANNEX_B}, {DTV_FREQUENCY, 651000000}, {DTV_MODULATION, QAM_256}}},
    };
    // The DVB-S request names no polarisation, so the POLARIZATION_V its row expects has to come
    // from this setting.
    DvbSatellite sat;
    sat.polarisation = 'V';
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<DvbProperty> props;
        // An assertion rather than an expectation, because front() below must not be called on an
        // empty list.
        ASSERT_EQ(dvbPropertiesFor(r.req, sat, r.systems, &props), S_OK);
        EXPECT_EQ(props.front().cmd, uint32_t(DTV_DELIVERY_SYSTEM));  // the system goes first
        for (auto [cmd, value] : r.expect) EXPECT_EQ(valueOf(props, cmd), value) << "property " << cmd;
    }

    struct Bad { const char* what; TuneRequest req; std::vector<uint32_t> systems; };
    // The bad requests are copies of good ones with one field spoiled, so the refusal can be put
    // down to that field.
    TuneRequest noRate = s;
    noRate.symbolRate = -1;
    TuneRequest unknown = t8;
    unknown.networkCode = 99;
    // Each request must be refused, not tuned to something near it: 8PSK does not fall back to
    // DVB-S on a front end without DVB-S2. In the last row 5000000 kHz would be 5000000000 Hz,
    // above the 4294967295 a 32-bit property value can hold.
    for (const Bad& b : {Bad{"no frequency", request(kNetworkCodeDvbT, -1), any},
                         Bad{"ATSC channel out of range", [] { auto r = request(kNetworkCodeAtscAntenna, -1); r.physicalChannel = 70; return r; }(), any},
                         Bad{"satellite without symbol rate", noRate, any},
                         Bad{"DVB-S2 on a DVB-S front end", s2, {SYS_DVBS}},
                         Bad{"DVB-C on a terrestrial front end", c, {SYS_DVBT, SYS_DVBT2}},
                         Bad{"unknown network", unknown, any},
                         Bad{"frequency overflowing Hz", request(kNetworkCodeDvbT, 5000000), any}}) {
        std::vector<DvbProperty> props{{1, 1}};
        EXPECT_EQ(dvbPropertiesFor(b.req, sat, b.systems, &props), E_INVALIDARG) << b.what;
    }
}

// A satellite request that names its polarisation is tuned with it, whatever the
// satellite setting holds; one that names none takes the setting's.
TEST(DvbTuner, TheRequestsPolarisationComesBeforeTheSatelliteSetting) {
    // Horizontal differs from both polarisations requested below, so a result taken from the wrong
    // source shows.
    DvbSatellite sat;
    sat.polarisation = 'H';
    TuneRequest r;
    r.networkCode = kNetworkCodeDvbS;
    r.frequencyKHz = 11225000;
    r.symbolRate = 23000;
    // Captures the request by reference, so each call converts it as it stands after the latest
    // change.
    auto polarisation = [&] {
        std::vector<DvbProperty> props;
        EXPECT_EQ(dvbPropertiesFor(r, sat, {}, &props), S_OK);
        for (const auto& p : props)
            if (p.cmd == DTV_POLARIZATION) return p.value;
        // Stands for "no such property". The unsigned suffix gives both return statements the same
        // type, which the lambda's deduced return type needs.
        return 99u;
    };
    EXPECT_EQ(polarisation(), uint32_t(POLARIZATION_H));
    r.polarisation = kPolarisationVertical;
    EXPECT_EQ(polarisation(), uint32_t(POLARIZATION_V));
    r.polarisation = kPolarisationRight;
    EXPECT_EQ(polarisation(), uint32_t(POLARIZATION_R));
}

TEST(DvbTuner, StatisticsScaledToTheTunersRanges) {
    struct Row {
        const char* what;
        DvbRawStatistics raw;
        SignalStatistics expect;
    };
    const uint32_t lockedAll = FE_HAS_SIGNAL | FE_HAS_CARRIER | FE_HAS_VITERBI | FE_HAS_SYNC | FE_HAS_LOCK;
    // Relative figures are parts of 65535, rounded down: 49151 * 100 / 65535 is 74.99 and gives
    // 74. Decibel figures are in thousandths: -60000 is -60 dBm and gives 50, 20000 is 20 dB and
    // gives 80; values beyond either end are clamped to 0 or 100. The status bits come first:
    // without a signal bit the strength is 0, without lock the quality is 0, and a lock with no
    // quality figure counts as 100.
    Row rows[] = {
        {"nothing", {0, {}, {}}, {false, false, 0, 0}},
        {"relative, locked", {lockedAll, {FE_SCALE_RELATIVE, 49151}, {FE_SCALE_RELATIVE, 32768}}, {true, true, 74, 50}},
        {"dBm and dB", {lockedAll, {FE_SCALE_DECIBEL, -60000}, {FE_SCALE_DECIBEL, 20000}}, {true, true, 50, 80}},
        {"dBm below the floor, CNR above the top", {lockedAll, {FE_SCALE_DECIBEL, -95000}, {FE_SCALE_DECIBEL, 31000}}, {true, true, 0, 100}},
        {"signal without lock has no quality", {FE_HAS_SIGNAL | FE_HAS_CARRIER, {FE_SCALE_RELATIVE, 65535}, {FE_SCALE_DECIBEL, 15000}}, {true, false, 100, 0}},
        {"locked without figures", {lockedAll, {}, {}}, {true, true, 0, 100}},
        {"strength but no signal bit", {0, {FE_SCALE_RELATIVE, 30000}, {}}, {false, false, 0, 0}},
    };
    for (const Row& r : rows) {
        SignalStatistics s = scaleStatistics(r.raw);
        EXPECT_EQ(s.present, r.expect.present) << r.what;
        EXPECT_EQ(s.locked, r.expect.locked) << r.what;
        EXPECT_EQ(s.strength, r.expect.strength) << r.what;
        EXPECT_EQ(s.quality, r.expect.quality) << r.what;
    }
}

TEST(DvbTuner, FrontendPaths) {
    // Neither number occurs in the path, so the values checked must have been parsed from it.
    int a = -1, f = -1;
    EXPECT_TRUE(parseFrontendPath("/dev/dvb/adapter2/frontend1", &a, &f));
    EXPECT_EQ(a, 2);
    EXPECT_EQ(f, 1);
    // The whole string has to match: another device node, trailing characters, a negative adapter
    // number and a prefix before /dev are each refused.
    for (const char* bad : {"/dev/dvb/adapter0/dvr0", "/dev/dvb/adapter0/frontend0x", "/dev/null", "",
                            "/dev/dvb/adapter-1/frontend0", "/tmp/dev/dvb/adapter0/frontend0"})
        EXPECT_FALSE(parseFrontendPath(bad, &a, &f)) << bad;
}

namespace {

// A front end replaying recorded answers: a DVB-T/T2 stick that locks on 506 MHz.
struct RecordedFrontend final : DvbFrontendIo {
    // Has no cable system, which is why the filter test's DVB-C request is refused before it gets
    // here.
    std::vector<uint32_t> systems{SYS_DVBT, SYS_DVBT2};
    std::vector<DvbProperty> sent;
    DvbSatellite satellite;
    uint32_t frequency = 0;
    // An errno value to answer with; while it is set, tune() returns it before recording anything,
    // so the last good tune stays in place.
    int failTune = 0;
    std::vector<uint32_t> deliverySystems() override { return systems; }
    int tune(const std::vector<DvbProperty>& props, const DvbSatellite& sat) override {
        if (failTune) return failTune;
        sent = props;
        satellite = sat;
        // In Hz for a terrestrial request, as the properties carry it; statistics() compares it
        // with 506000000.
        frequency = valueOf(props, DTV_FREQUENCY);
        return 0;
    }
    // Succeeds on any frequency. Away from 506 MHz the cleared figures mean no signal, so a poor
    // tune shows in the statistics and not as an error.
    int statistics(DvbRawStatistics* raw) override {
        *raw = {};
        if (frequency == 506000000) *raw = {FE_HAS_SIGNAL | FE_HAS_CARRIER | FE_HAS_LOCK, {FE_SCALE_DECIBEL, -50000}, {FE_SCALE_DECIBEL, 22500}};
        return 0;
    }
    // The receiver: the read end of a pipe a test writes the stream into (none: the
    // adapter's devices are missing).
    int streamFd = -1;
    // ENOENT is what the filter test's prepareRun() meets, as it sets no descriptor. A descriptor
    // handed out stays recorded here, and closeTransportStream() closes it.
    int openTransportStream(int* fd) override {
        if (streamFd < 0) return ENOENT;
        *fd = streamFd;
        return 0;
    }
    // Resetting the number makes a second call harmless: the destructor calls this again, and by
    // then the same number could belong to another open file.
    void closeTransportStream() override {
        if (streamFd >= 0) ::close(streamFd);
        streamFd = -1;
    }
    ~RecordedFrontend() override { closeTransportStream(); }
};

} // namespace

TEST(DvbTuner, FilterTunesAndReportsThroughItsFrontEnd) {
    auto fe = std::make_unique<RecordedFrontend>();
    // Taken before the move empties the pointer; it stays usable while the filter, which now owns
    // the front end, is alive.
    RecordedFrontend* rec = fe.get();
    Ref<Filter> f = createDvbTunerFilter(std::move(fe), "Stick");
    ASSERT_TRUE(f);
    ASSERT_TRUE(f->findPin("MPEG2 Transport"));
    // Both interfaces are plain pointers into the one filter object and hold no reference; the
    // filter reference keeps them valid.
    auto* tuner = dynamic_cast<DigitalTuner*>(f.get());
    auto* sat = dynamic_cast<SatelliteTuning*>(f.get());
    ASSERT_TRUE(tuner && sat);

    SignalStatistics s;
    ASSERT_EQ(tuner->tune(request(kNetworkCodeDvbT, 506000)), S_OK);
    ASSERT_EQ(tuner->signalStatistics(&s), S_OK);
    EXPECT_TRUE(s.present && s.locked);
    // The front end reports -50 dBm and 22.5 dB here, which scale to 70 and 90.
    EXPECT_EQ(s.strength, 70);
    EXPECT_EQ(s.quality, 90);
    TuneRequest cur;
    ASSERT_EQ(tuner->currentRequest(&cur), S_OK);
    EXPECT_EQ(cur.frequencyKHz, 506000);

    // Tuning to a frequency with nothing on it still succeeds; the missing signal is seen in the
    // statistics alone.
    ASSERT_EQ(tuner->tune(request(kNetworkCodeDvbT, 514000)), S_OK);
    ASSERT_EQ(tuner->signalStatistics(&s), S_OK);
    EXPECT_FALSE(s.present || s.locked);

    // A request the stick cannot receive never reaches it, nor does a failed tune change
    // the current request.
    rec->sent.clear();
    TuneRequest cable = request(kNetworkCodeDvbC, 346000);
    EXPECT_EQ(tuner->tune(cable), E_INVALIDARG);
    EXPECT_TRUE(rec->sent.empty());
    // The errno comes out as E_FAIL. The current request must still be 514000 kHz, from the last
    // tune that worked, not the 506000 just refused.
    rec->failTune = EIO;
    EXPECT_EQ(tuner->tune(request(kNetworkCodeDvbT, 506000)), E_FAIL);
    ASSERT_EQ(tuner->currentRequest(&cur), S_OK);
    EXPECT_EQ(cur.frequencyKHz, 514000);

    DvbSatellite dish;
    dish.lnb = "EXTENDED";
    dish.satNumber = 2;
    dish.polarisation = 'V';
    EXPECT_EQ(sat->putSatellite(DvbSatellite{"UNIVERSAL", 4, 'H'}), E_INVALIDARG);  // DiSEqC has positions 0..3
    ASSERT_EQ(sat->putSatellite(dish), S_OK);
    DvbSatellite back;
    ASSERT_EQ(sat->getSatellite(&back), S_OK);
    EXPECT_EQ(back.lnb, "EXTENDED");
    EXPECT_EQ(back.satNumber, 2);

    // Running without the adapter's demux and DVR devices fails instead of hanging.
    EXPECT_EQ(f->prepareRun(), E_DEVICE_NOT_CONNECTED);
}

TEST(DvbTuner, NodesThatAreNoFrontEndAreRefused) {
    const char* t = std::getenv("TMPDIR");
    // The process id keeps test runs sharing the temporary directory from using each other's file.
    const std::string plain = std::string(t && *t ? t : "/tmp") + "/dvb-plain-" + std::to_string(::getpid());
    FILE* f = std::fopen(plain.c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
    struct Row { std::string path; HResult expected; };
    // A missing node and a node of the wrong kind give different errors. /dev/null is a character
    // device like a real front end, so the file type alone cannot decide.
    for (const Row& r : {Row{"/dev/dvb/adapter97/frontend0", E_DEVICE_NOT_CONNECTED}, Row{plain, E_NOT_A_DEVICE},
                         Row{"/dev/null", E_NOT_A_DEVICE}}) {
        SCOPED_TRACE(r.path);
        // Starts as success, so a failure that left the code unset would be noticed.
        HResult hr = S_OK;
        EXPECT_FALSE(createDvbTuner(r.path, "Stick", &hr));
        EXPECT_EQ(hr, r.expected);
        // The same path through the device list's entry point must give the same error and leave
        // the filter reference empty.
        MediaDevice d;
        d.category = DeviceCategory::Tuner;
        d.friendlyName = "Stick";
        d.path = r.path;
        d.networks = kNetworkDvbT;
        Ref<Filter> out;
        EXPECT_EQ(createDeviceFilter(d, &out), r.expected);
        EXPECT_FALSE(out);
    }
    std::remove(plain.c_str());
}

// Adds nothing to the shared fixture; it gives the stream test a suite name of its own.
class DvbReceiver : public media_test::MediaFixture {};

// The tuner's stream takes the path the virtual tuner's takes: the section reader gets the
// multiplex's tables from it; when the stream ends (the adapter pulled out) the graph is
// told the device is lost instead of waiting for data.
TEST_F(DvbReceiver, SectionReaderReadsTheStreamAndAnEndedStreamIsADeviceLost) {
    ScanTable table;
    ASSERT_TRUE(readScanTable(std::string(NDX_TEST_DATA) + "/dvb-t-virtual.conf", &table));
    auto segment = multiplexSegment(table.multiplexes[0]);
    ASSERT_TRUE(segment);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    auto fe = std::make_unique<RecordedFrontend>();
    // The front end owns the read end from here on; the writer thread keeps and closes the other
    // end.
    fe->streamFd = fds[0];
    std::atomic<bool> done{false};
    std::thread writer([&] {
        MultiplexLoop loop(segment, 0, 1'700'000'000'000);
        ts::Bytes chunk(100 * ts::kPacketSize + 47);  // not a whole number of packets: reads tear packets apart
        while (!done) {
            loop.read(chunk.data(), 100);
            // The write end is left blocking, so a full pipe holds the writer back to the pace at
            // which the tuner reads.
            ssize_t n = ::write(fds[1], chunk.data(), chunk.size() - 47);
            // Leaving the loop on a failed write still reaches the close below, so the reader sees
            // the stream end.
            if (n <= 0) break;
        }
        ::close(fds[1]);
    });

    Ref<Filter> tuner = createDvbTunerFilter(std::move(fe), "Stick");
    Ref<Filter> sections = createSectionsFilter();
    auto graph = FilterGraph::create();
    ASSERT_EQ(graph->addFilter(tuner, "Tuner"), S_OK);
    ASSERT_EQ(graph->addFilter(sections, "SEC"), S_OK);
    ASSERT_EQ(graph->connectDirect(tuner->findPin("MPEG2 Transport").get(), sections->findPin("In").get()), S_OK);
    // The recorded front end has no signal at this frequency, but its stream comes from the pipe
    // whatever is tuned; the test asks for no statistics.
    ASSERT_EQ(queryInterface<DigitalTuner>(tuner)->tune(request(kNetworkCodeDvbT, 474166)), S_OK);
    ASSERT_EQ(graph->run(), S_OK);
    auto data = queryInterface<Mpeg2Data>(sections);
    std::vector<ts::Bytes> secs;
    // PID 0 with table id 0 is the programme association table, expected here as a single section.
    ASSERT_EQ(data->getTable(0x0000, 0x00, 20000, &secs), S_OK);
    ASSERT_EQ(secs.size(), 1u);
    // The CRC taken over a whole section, its own four CRC bytes included, is zero when the
    // section is intact.
    EXPECT_EQ(ts::crc32(secs[0].data(), secs[0].size()), 0u);
    // The first programme number follows the eight-byte section header, high byte first: 0x10 and
    // 0x44 make 4164.
    EXPECT_EQ((secs[0][8] << 8) | secs[0][9], 4164);
    secs.clear();
    // PID 0x11 with table id 0x42 is the service description table of the stream being received,
    // which carries the service names.
    ASSERT_EQ(data->getTable(0x11, 0x42, 20000, &secs), S_OK);
    std::string sdt(secs[0].begin(), secs[0].end());
    EXPECT_NE(sdt.find("News One"), std::string::npos);

    // The graph must still be running here: a writer blocked on a full pipe sees the flag only
    // after the tuner has read on. Its exit closes the write end, and that is the end of stream
    // the tuner reports.
    done = true;
    writer.join();
    bool lost = false;
    // Other events may be queued before the one awaited; they are taken and passed over, within a
    // bounded number of waits.
    for (int i = 0; i < 100 && !lost; ++i) {
        int32_t code = 0;
        intptr_t p1 = 0, p2 = 0;
        if (graph->getEvent(&code, &p1, &p2, 100) == S_OK) lost = code == EC_DEVICE_LOST;
    }
    EXPECT_TRUE(lost);
    // Stopping has to succeed even after the device was reported lost.
    EXPECT_EQ(graph->stop(), S_OK);
}
