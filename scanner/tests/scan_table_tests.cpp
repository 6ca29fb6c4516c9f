// Real scan tables of the Debian package dtv-scan-tables on the virtual tuner: every
// transponder taken once, satellite transponders told apart by polarisation, symbol rate and
// the request's LNB, and a multiplex made from a table carries the table's PIDs and names
// as ffprobe and the suite's own table reader read them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <unistd.h>

#include "plat/base/text.h"
#include "plat/media/transportinfo.h"
#include "plat/media/tuner.h"
#include "plat/media/virtualtuner.h"

namespace {

using namespace plat;

std::string Data(const std::string& name) { return std::string(NDX_TEST_DATA) + "/" + name; }

std::string Temp(const std::string& name) {
    const char* t = std::getenv("TMPDIR");
    return std::string(t && *t ? t : "/tmp") + "/scantable-" + std::to_string(::getpid()) + "-" + name;
}

std::string Run(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// (frequency, polarisation) of every section of a table, read on its own here.
std::set<std::pair<uint64_t, int32_t>> Transponders(const std::string& file) {
    std::ifstream in(Data(file));
    std::set<std::pair<uint64_t, int32_t>> out;
    std::string line;
    uint64_t f = 0;
    int32_t pol = kPolarisationNotSet;
    bool open = false;
    auto flush = [&] {
        if (open && f) out.insert({f, pol});
        f = 0;
        pol = kPolarisationNotSet;
    };
    while (std::getline(in, line)) {
        const std::string l = trim(line);
        if (l.empty() || l[0] == '#') continue;
        if (l[0] == '[') {
            flush();
            open = true;
        } else if (l.rfind("FREQUENCY", 0) == 0) {
            f = std::stoull(l.substr(l.find('=') + 1));
        } else if (l.rfind("POLARIZATION", 0) == 0) {
            pol = l.find("HORIZONTAL") != std::string::npos ? kPolarisationHorizontal : kPolarisationVertical;
        }
    }
    flush();
    return out;
}

struct TableCase {
    const char* file;
    size_t transponders;
};
const TableCase kTables[] = {
    {"es-Zaragoza", 9}, {"at-Innsbruck", 6}, {"us-ID-Boise", 6}, {"Astra-28.2E", 83}, {"de-Saarland", 4}, {"ax-Smedsbole", 2},
};

TEST(RealScanTables, EveryTableIsTakenWithEachTransponderOnce) {
    for (const TableCase& c : kTables) {
        SCOPED_TRACE(c.file);
        ScanTable t;
        std::string why;
        ASSERT_TRUE(readScanTable(Data(c.file), &t, &why)) << why;
        EXPECT_TRUE(why.empty());
        const auto want = Transponders(c.file);
        EXPECT_EQ(want.size(), c.transponders);
        ASSERT_EQ(t.multiplexes.size(), want.size());
        for (const auto& m : t.multiplexes) {
            EXPECT_TRUE(want.count({m.frequency, m.polarisation})) << m.frequency;
            // Each is found at its own frequency and polarisation, and is the only one there.
            EXPECT_EQ(t.find(m.frequency, m.polarisation), &m);
            if (m.polarisation != kPolarisationNotSet) {
                const int32_t other =
                    m.polarisation == kPolarisationHorizontal ? kPolarisationVertical : kPolarisationHorizontal;
                EXPECT_NE(t.find(m.frequency, other), &m);
            }
        }
    }
    // Services of a table, with their PIDs below 0x40 and a name written in ISO-8859-1.
    ScanTable z;
    ASSERT_TRUE(readScanTable(Data("es-Zaragoza"), &z));
    const VirtualMultiplex* aragon = z.find(626000000);
    ASSERT_TRUE(aragon);
    ASSERT_EQ(aragon->services.size(), 6u);
    EXPECT_EQ(aragon->services[2].name, "ARAGON HD");
    EXPECT_EQ(aragon->services[2].videoPid, 32);
    EXPECT_EQ(aragon->services[2].audioPids, (std::vector<uint16_t>{33, 34}));
    const VirtualMultiplex* rne = z.find(674000000);
    ASSERT_TRUE(rne);
    EXPECT_EQ(rne->services[5].name, "RNE Arag\xC3\xB3n");
}

// The tuner's side of the satellite match: the capture range in kHz, the polarisation, the
// symbol rate and the request's LNB values.
TEST(RealScanTables, ASatelliteTunerLocksOnlyOnTheTransponderItAsksFor) {
    Ref<Filter> f = createVirtualTuner(Data("Astra-28.2E"), 0, "Test DVB-S");
    ASSERT_TRUE(f);
    auto tuner = queryInterface<DigitalTuner>(f);
    ASSERT_TRUE(tuner);
    struct Case {
        int64_t khz;
        int32_t polarisation, symbolRate;
        int64_t lnbLow;
        bool present;
    } cases[] = {
        {11225000, kPolarisationHorizontal, -1, -1, true},
        {11225000, kPolarisationVertical, -1, -1, true},
        {11225000, kPolarisationVertical, 23000, -1, true},
        {11225000, kPolarisationVertical, 27500, -1, false},      // the vertical one sends 23 MSym/s
        {11225000, kPolarisationHorizontal, 27500, -1, true},
        {11226500, kPolarisationHorizontal, -1, -1, false},       // 1.5 MHz off: beyond the capture range
        {11225900, kPolarisationHorizontal, -1, -1, true},
        {11170750, kPolarisationVertical, -1, -1, false},         // only horizontal there
        {11170750, kPolarisationHorizontal, -1, -1, true},
        {11225000, kPolarisationHorizontal, -1, 9800000, false},  // another LNB: 50 MHz away
        {10964000 + 50000, kPolarisationNotSet, -1, 9800000, true},  // ... where that LNB finds one
        {9000000, kPolarisationHorizontal, -1, -1, false},        // no LNB brings it to the tuner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.khz) + " " + std::to_string(c.polarisation) + " " + std::to_string(c.symbolRate));
        TuneRequest r;
        r.networkCode = kNetworkCodeDvbS;
        r.frequencyKHz = c.khz;
        r.polarisation = c.polarisation;
        r.symbolRate = c.symbolRate;
        r.lnbLowKHz = c.lnbLow;
        ASSERT_EQ(tuner->tune(r), S_OK);
        SignalStatistics st;
        ASSERT_EQ(tuner->signalStatistics(&st), S_OK);
        EXPECT_EQ(st.present, c.present);
    }
}

// ffprobe and the suite's table reader of the transport stream a table's multiplex makes.
struct Probe {
    std::string ffprobe;
    std::vector<TransportService> services;
    std::vector<std::u16string> shortNames;  // of the ATSC channel table
};

Probe Capture(const VirtualMultiplex& m, const std::string& name) {
    Probe out;
    auto seg = multiplexSegment(m);
    if (!seg) return out;
    MultiplexLoop loop(seg, 0, 1'700'000'000'000);
    const size_t count = loop.packetsPerLoop() * 2;
    ts::Bytes data(count * ts::kPacketSize);
    loop.read(data.data(), count);
    const std::string file = Temp(name + ".ts");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    out.ffprobe = Run("ffprobe -v error -show_entries program=program_num,pmt_pid:program_stream=id:program_tags=service_name,"
                      "service_provider -of compact '" + file + "'");
    std::remove(file.c_str());
    TransportTables tables;
    ts::SectionCollector c;
    c.onSection = [&](uint16_t pid, const ts::Bytes& s) {
        tables.add(s);
        if (pid == 0x1FFB && (s[0] == 0xC8 || s[0] == 0xC9) && out.shortNames.empty())
            for (size_t i = 0, pos = 10; i < s[9] && pos + 32 <= s.size(); ++i) {
                std::u16string name;
                for (size_t k = 0; k < 14; k += 2)
                    if (char16_t u = char16_t(s[pos + k] << 8 | s[pos + k + 1])) name += u;
                out.shortNames.push_back(name);
                pos += 32 + (size_t(s[pos + 30] & 0x03) << 8 | s[pos + 31]);
            }
    };
    c.feed(data.data(), data.size());
    out.services = tables.services();
    return out;
}

TEST(RealScanTables, ACaptureCarriesTheTablesPidsAndNames) {
    ScanTable z;
    ASSERT_TRUE(readScanTable(Data("es-Zaragoza"), &z));
    const VirtualMultiplex* aragon = z.find(626000000);
    ASSERT_TRUE(aragon);
    Probe p = Capture(*aragon, "aragon");
    // ARAGON HD on PIDs 32-34 (two sounds are kept of its three).
    EXPECT_NE(p.ffprobe.find("program_num=10162|pmt_pid="), std::string::npos) << p.ffprobe;
    for (const char* s : {"stream|id=0x20", "stream|id=0x21", "stream|id=0x22", "tag:service_name=ARAGON HD",
                          "tag:service_name=ARAGON TV", "tag:service_name=ARAGON RADIO TERUEL"})
        EXPECT_NE(p.ffprobe.find(s), std::string::npos) << s << "\n" << p.ffprobe;
    EXPECT_EQ(p.services.size(), 6u);

    // Names outside ASCII: the same for ffprobe and for the suite's reader.
    const VirtualMultiplex* rne = z.find(674000000);
    ASSERT_TRUE(rne);
    p = Capture(*rne, "rne");
    EXPECT_NE(p.ffprobe.find("tag:service_name=RNE Arag\xC3\xB3n|"), std::string::npos) << p.ffprobe;
    ScanTable n;
    ASSERT_TRUE(readScanTable(Data("dvb-t-names.conf"), &n));
    p = Capture(n.multiplexes[0], "names");
    EXPECT_NE(p.ffprobe.find("program_num=701"), std::string::npos) << p.ffprobe;
    EXPECT_NE(p.ffprobe.find("stream|id=0x21|"), std::string::npos) << p.ffprobe;
    EXPECT_NE(p.ffprobe.find("tag:service_name=T\xC3\xA9l\xC3\xA9 \xC3\x91o\xC3\xB1o \xE2\x82\xAC|"
                             "tag:service_provider=M\xC3\xA9" "dias \xC3\x89t\xC3\xA9"),
              std::string::npos)
        << p.ffprobe;
    EXPECT_NE(p.ffprobe.find("tag:service_name=Plain Name"), std::string::npos) << p.ffprobe;
    std::map<int32_t, std::string> names;
    for (const auto& s : p.services) names[s.programNumber] = s.name;
    EXPECT_EQ(names[701], "T\xC3\xA9l\xC3\xA9 \xC3\x91o\xC3\xB1o \xE2\x82\xAC");
    EXPECT_EQ(names[702], "Plain Name");

    // ATSC: each virtual channel a short name of its own, the whole name beside it.
    ScanTable b;
    ASSERT_TRUE(readScanTable(Data("us-ID-Boise"), &b));
    p = Capture(b.multiplexes[0], "boise");
    ASSERT_EQ(p.services.size(), 2u);
    EXPECT_EQ(p.services[0].name, "Virtual 195-1");
    EXPECT_EQ(p.services[1].name, "Virtual 195-2");
    ASSERT_EQ(p.shortNames.size(), 2u);
    EXPECT_NE(p.shortNames[0], p.shortNames[1]);
    for (const auto& s : p.shortNames) EXPECT_EQ(s.size(), 7u);
}

} // namespace
