// The broadcast-table reader on crafted sections: its edge cases, sections cut short
// inside an entry or a descriptor, and sections whose CRC fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BDAGraph.h"
#include "PsiReader.h"
#include "plat/media/mpegts.h"

namespace {

using plat::ts::Bytes;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Desc(uint8_t tag, const Bytes& payload) { return Cat({{tag, uint8_t(payload.size())}, payload}); }

void Parse(CPsiReader& r, void (CPsiReader::*parser)(const uint8_t*, size_t), const Bytes& s) {
    (r.*parser)(s.data(), s.size());
}

// A virtual channel entry with its descriptors; the short name in UTF-16.
Bytes Channel(const std::u16string& shortName, uint16_t major, uint16_t minor, uint16_t program, const Bytes& descriptors,
              uint16_t channelTsid = 0x07C5) {
    Bytes c(32, 0);
    for (size_t i = 0; i < 7 && i < shortName.size(); ++i) {
        c[2 * i] = uint8_t(shortName[i] >> 8);
        c[2 * i + 1] = uint8_t(shortName[i]);
    }
    c[14] = uint8_t(0xF0 | (major >> 6));
    c[15] = uint8_t((major << 2) | (minor >> 8));
    c[16] = uint8_t(minor);
    c[22] = uint8_t(channelTsid >> 8), c[23] = uint8_t(channelTsid);
    c[24] = uint8_t(program >> 8), c[25] = uint8_t(program);
    c[26] = 0x4D;  // ETM location 1
    c[28] = 0x00, c[29] = uint8_t(program + 100);
    c[30] = uint8_t(0xFC | (descriptors.size() >> 8)), c[31] = uint8_t(descriptors.size());
    return Cat({c, descriptors});
}

// Extended channel name: one string of one uncompressed segment in the given mode.
Bytes ExtendedName(uint8_t mode, const Bytes& text) {
    return Desc(0xA0, Cat({{0x01, 'e', 'n', 'g', 0x01, 0x00, mode, uint8_t(text.size())}, text}));
}

Bytes Vct(uint8_t tableId, std::initializer_list<Bytes> channels, const Bytes& additional) {
    Bytes body{0x00, uint8_t(channels.size())};
    for (const Bytes& c : channels) body.insert(body.end(), c.begin(), c.end());
    body.push_back(uint8_t(0xFC | (additional.size() >> 8)));
    body.push_back(uint8_t(additional.size()));
    body.insert(body.end(), additional.begin(), additional.end());
    return plat::ts::longSection(tableId, 0x07C5, 0, 0, 0, body, true);
}

// Cuts a section's body after n bytes and closes it with a fresh length and CRC, so the
// cut lies inside the section (not a broken CRC).
Bytes CutBody(uint8_t tableId, uint16_t ext, const Bytes& section, size_t bodyBytes) {
    Bytes body(section.begin() + 8, section.begin() + 8 + bodyBytes);
    return plat::ts::longSection(tableId, ext, 0, 0, 0, body, tableId >= 0xC0);
}

TEST(PsiTables, ProgramAssociation) {
    CPsiReader r;
    // The first entry is the network PID's: it is taken as it stands.
    Parse(r, &CPsiReader::ParsePAT, plat::ts::makePat(0x1234, {{0, 0x10}, {0x101, 0x200}}));
    EXPECT_EQ(r.m_nProgram, 0);
    EXPECT_EQ(r.m_nPMTPid, 0x10);
    Parse(r, &CPsiReader::ParsePAT, plat::ts::makePat(0x1234, {{0x102, 0x300}}));
    EXPECT_EQ(r.m_nProgram, 0x102);
    EXPECT_EQ(r.m_nPMTPid, 0x300);
    // A table without entries (its CRC where the entry would be) changes nothing.
    Parse(r, &CPsiReader::ParsePAT, plat::ts::makePat(0x1234, {}));
    EXPECT_EQ(r.m_nPMTPid, 0x300);
}

TEST(PsiTables, ProgramMapStreamsAndNames) {
    // Program info (skipped), video, audio named by language and AC-3 text, audio without
    // descriptors, a data stream that is ignored, a second video that wins.
    Bytes esAudio1 = Cat({Desc(0x0A, {'d', 'e', 'u', 0x00}), Desc(0x52, {0x01}), Desc(0x6A, Cat({Text("AC3"), {0x00, 'x'}}))});
    Bytes body = Cat({{0xE1, 0x00, 0xF0, 0x03}, Desc(0x09, {0x01}),
                      {0x02, 0xE1, 0x01, 0xF0, 0x00},
                      {0x06, 0xE1, 0x02, 0xF0, uint8_t(esAudio1.size())}, esAudio1,
                      {0x03, 0xE1, 0x03, 0xF0, 0x00},
                      {0x05, 0xE1, 0x04, 0xF0, 0x00},
                      {0x01, 0xE1, 0x05, 0xF0, 0x00}});
    Bytes pmt = plat::ts::longSection(0x02, 0x101, 0, 0, 0, body);
    CPsiReader r;
    Parse(r, &CPsiReader::ParsePMT, pmt);
    EXPECT_EQ(r.m_nVideoPid, 0x105);
    ASSERT_EQ(r.m_aAudio.size(), 2u);
    EXPECT_EQ(r.m_aAudio[0].nPID, 0x102);
    EXPECT_EQ(r.m_aAudio[0].sName, "deu AC3");
    EXPECT_EQ(r.m_aAudio[1].nPID, 0x103);
    EXPECT_EQ(r.m_aAudio[1].sName, "");

    // Cut inside the first audio entry's descriptors: the video before it stays, nothing
    // after it is read, and a new section replaces what the last one gave.
    Parse(r, &CPsiReader::ParsePMT, CutBody(0x02, 0x101, pmt, 4 + 3 + 5 + 5 + 6));
    EXPECT_EQ(r.m_nVideoPid, 0x101);
    EXPECT_TRUE(r.m_aAudio.empty());
}

TEST(PsiTables, VirtualChannelTables) {
    struct Case {
        const char* what;
        uint8_t tableId;
        Bytes section;
        std::vector<std::tuple<int, int, int, std::string, std::string>> want;  // major, minor, program, short, long
    };
    const Bytes ext = ExtendedName(0x00, Cat({Text("Caf"), {0xE9}}));
    const Bytes utf16Ext = ExtendedName(0x3F, {0x00, 'N', 0x00, 0xE9, 0x04, 0x10});
    const Bytes otherDesc = Desc(0xA1, {0x01, 0x02, 0x03});
    const Case cases[] = {
        {"terrestrial, sorted by minor, UTF-16 names, no additional descriptors", 0xC8,
         Vct(0xC8, {Channel(u"KN\u00C9X", 7, 3, 5, Cat({otherDesc, ext})), Channel(u"KNDX", 7, 1, 3, {}),
                    Channel(u"TWO", 9, 2, 4, utf16Ext)}, {}),
         {{7, 1, 3, "KNDX", ""}, {9, 2, 4, "TWO", "N\xC3\xA9\xD0\x90"}, {7, 3, 5, "KN\xC3\x89X", "Caf\xC3\xA9"}}},
        {"additional descriptors give channels without a long name their short name", 0xC8,
         Vct(0xC8, {Channel(u"KNDX", 7, 1, 3, {}), Channel(u"TWO", 9, 2, 4, ext)}, Desc(0xAD, {0x00})),
         {{7, 1, 3, "KNDX", "KNDX"}, {9, 2, 4, "TWO", "Caf\xC3\xA9"}}},
        {"the minor channel alone is the key: the later entry's values win", 0xC8,
         Vct(0xC8, {Channel(u"ONE", 7, 1, 3, {}), Channel(u"OTHER", 8, 1, 6, {})}, {}),
         {{8, 1, 6, "ONE", ""}}},
        {"a cable entry with minor channel 0 creates no record", 0xC9,
         Vct(0xC9, {Channel(u"ANALOG", 7, 0, 0xFFFF, {}), Channel(u"CAB", 20, 4, 9, {})}, {}),
         {{20, 4, 9, "CAB", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPsiReader r;
        Parse(r, c.tableId == 0xC8 ? &CPsiReader::ParseTVCT : &CPsiReader::ParseCVCT, c.section);
        ASSERT_EQ(r.m_aChannels.size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) {
            const auto& [major, minor, program, shortName, longName] = c.want[i];
            const _CPsiChannel& ch = *r.m_aChannels[i];
            EXPECT_EQ(ch.nMajor, major);
            EXPECT_EQ(ch.nMinor, minor);
            EXPECT_EQ(ch.nProgram, program);
            EXPECT_EQ(ch.sShortName, shortName);
            EXPECT_EQ(ch.sLongName, longName);
            EXPECT_EQ(ch.nSourceId, program + 100);
            EXPECT_EQ(ch.nETM, 1);
            EXPECT_EQ(ch.nChannelId, c.tableId == 0xC8 ? 0x07C5 : -1);
        }
    }
}

TEST(PsiTables, TerrestrialChannelExaminesTenDescriptors) {
    Bytes many;
    for (int i = 0; i < 10; ++i) many = Cat({many, Desc(0xA1, {0x00})});
    CPsiReader t, c;
    Bytes tvct = Vct(0xC8, {Channel(u"A", 7, 1, 3, Cat({many, ExtendedName(0, Text("Late"))})), Channel(u"B", 7, 2, 4, {})}, {});
    Parse(t, &CPsiReader::ParseTVCT, tvct);
    ASSERT_EQ(t.m_aChannels.size(), 2u);  // the next entry starts after all descriptors
    EXPECT_EQ(t.m_aChannels[0]->sLongName, "");
    Bytes cvct = Vct(0xC9, {Channel(u"A", 7, 1, 3, Cat({many, ExtendedName(0, Text("Late"))}))}, {});
    Parse(c, &CPsiReader::ParseCVCT, cvct);
    ASSERT_EQ(c.m_aChannels.size(), 1u);
    EXPECT_EQ(c.m_aChannels[0]->sLongName, "Late");
}

TEST(PsiTables, CutShortVirtualChannelTable) {
    const Bytes ext = ExtendedName(0x00, Text("Long Name"));
    Bytes full = Vct(0xC8, {Channel(u"ONE", 7, 1, 3, ext), Channel(u"TWO", 7, 2, 4, ext)}, {});
    const size_t first = 32 + ext.size();
    // Inside the second entry's fixed part, inside its descriptor, inside the first
    // entry's extended name string: no record beyond the cut, nothing read past the end.
    for (size_t cut : {2 + first + 20, 2 + first + 32 + 5, size_t(2 + 32 + 6), size_t(2 + 10)}) {
        SCOPED_TRACE(cut);
        CPsiReader r;
        Bytes s = CutBody(0xC8, 0x07C5, full, cut);
        Parse(r, &CPsiReader::ParseTVCT, s);
        EXPECT_LE(r.m_aChannels.size(), 1u);
        if (!r.m_aChannels.empty()) {
            EXPECT_EQ(r.m_aChannels[0]->sLongName, "Long Name");
        }
    }
}

// An SDT service entry.
Bytes Service(uint16_t sid, const Bytes& descriptors) {
    return Cat({{uint8_t(sid >> 8), uint8_t(sid), 0xFC, uint8_t(0x80 | (descriptors.size() >> 8)), uint8_t(descriptors.size())},
                descriptors});
}
Bytes ServiceDesc(const Bytes& provider, const Bytes& name) {
    return Desc(0x48, Cat({{0x01, uint8_t(provider.size())}, provider, {uint8_t(name.size())}, name}));
}
Bytes Sdt(uint16_t tsid, uint16_t onid, std::initializer_list<Bytes> services) {
    Bytes body{uint8_t(onid >> 8), uint8_t(onid), 0xFF};
    for (const Bytes& s : services) body.insert(body.end(), s.begin(), s.end());
    return plat::ts::longSection(0x42, tsid, 0, 0, 0, body);
}

TEST(PsiTables, NetworkAndServiceDescriptions) {
    CPsiReader r;
    // The NIT comes first, while there are no records: its values reach the records the
    // SDT makes for that transport stream.
    Parse(r, &CPsiReader::ParseNIT,
          plat::ts::makeNit(0x3001, "Net", 0x1234, 0x2345, 474000000, 7000000, {}));
    EXPECT_TRUE(r.m_aChannels.empty());
    Bytes name = Cat({{0x86}, Text("Caf"), {0xE9, 0x87}});
    Parse(r, &CPsiReader::ParseSDT,
          Sdt(0x1234, 0x2345, {Service(0x101, Cat({Desc(0x5F, {0, 0, 0, 1}), ServiceDesc(Text("Group"), name)})),
                               Service(0x102, ServiceDesc({0x15, 'U', 0xC3, 0xBC}, Text("Zwei")))}));
    ASSERT_EQ(r.m_aChannels.size(), 2u);
    const _CPsiChannel& a = *r.m_aChannels[0];
    EXPECT_EQ(a.nTSID, 0x1234);  // network order
    EXPECT_EQ(a.nChannelId, 0x101);
    EXPECT_EQ(a.nProgram, 0x101);
    EXPECT_EQ(a.nONID, 0x2345);
    EXPECT_EQ(a.nFrequency, 474000);
    EXPECT_EQ(a.nBandwidth, 7);
    EXPECT_EQ(a.nOtherFrequency, 0);
    EXPECT_EQ(a.nServiceType, 1);
    EXPECT_EQ(a.sLongName, "Caf\xC3\xA9");
    EXPECT_EQ(a.sProvider, "Group");
    EXPECT_EQ(r.m_aChannels[1]->sProvider, "U\xC3\xBC");
    EXPECT_EQ(r.m_aChannels[1]->nFrequency, 474000);

    // A later SDT section updates a record by service id and keeps the first names; a
    // later NIT writes into every record.
    Parse(r, &CPsiReader::ParseSDT, Sdt(0x1234, 0x2345, {Service(0x101, ServiceDesc(Text("New"), Text("New")))}));
    EXPECT_EQ(r.m_aChannels.size(), 2u);
    EXPECT_EQ(r.m_aChannels[0]->sLongName, "Caf\xC3\xA9");
    Parse(r, &CPsiReader::ParseNIT, plat::ts::makeNit(0x3001, "Net", 0x1234, 0x7777, 522000000, 8000000, {}));
    EXPECT_EQ(r.m_aChannels[1]->nFrequency, 522000);
    EXPECT_EQ(r.m_aChannels[1]->nBandwidth, 8);
    EXPECT_EQ(r.m_aChannels[1]->nONID, 0x7777);

    // A service whose descriptor loop runs past the section ends it; a service descriptor
    // whose name length runs past the descriptor leaves the name empty.
    CPsiReader c;
    Bytes body = Cat({{0x23, 0x45, 0xFF}, Service(0x201, Desc(0x48, {0x01, 0x01, 'P', 0x09, 'X'})),
                      Service(0x202, ServiceDesc(Text("P"), Text("Lost")))});
    body[3 + 7 + 5 + 3] = 0x80, body[3 + 7 + 5 + 4] = 0x40;  // second loop claims 64 bytes
    Parse(c, &CPsiReader::ParseSDT, plat::ts::longSection(0x42, 0x1234, 0, 0, 0, body));
    ASSERT_EQ(c.m_aChannels.size(), 1u);
    EXPECT_EQ(c.m_aChannels[0]->nChannelId, 0x201);
    EXPECT_EQ(c.m_aChannels[0]->sProvider, "P");
    EXPECT_EQ(c.m_aChannels[0]->sLongName, "");
}

// Sections reach the parsers through the section collector the section reader uses: a
// section whose CRC fails, or whose packets are lost, never arrives.
TEST(PsiTables, SectionsFailingTheirCrcAreDropped) {
    Bytes good = Sdt(0x1234, 0x2345, {Service(0x101, ServiceDesc(Text("G"), Text("Good")))});
    Bytes bad = Sdt(0x1234, 0x2345, {Service(0x102, ServiceDesc(Text("B"), Text("Bad")))});
    bad[bad.size() - 2] ^= 0x40;
    Bytes lost = Sdt(0x1234, 0x2345, {Service(0x103, ServiceDesc(Text("L"), Text(std::string(300, 'x'))))});
    Bytes lostPackets = plat::ts::packetize(0x11, lost);
    ASSERT_GT(lostPackets.size(), 188u);
    lostPackets.resize(188);  // the section's second packet never comes

    plat::ts::SectionCollector collector;
    CPsiReader r;
    collector.onSection = [&](uint16_t, const Bytes& s) { Parse(r, &CPsiReader::ParseSDT, s); };
    Bytes stream = Cat({plat::ts::packetize(0x11, bad), lostPackets, plat::ts::packetize(0x11, good)});
    // Continuity counters as a stream writer sets them.
    for (size_t i = 0, n = 0; i + 188 <= stream.size(); i += 188, ++n) stream[i + 3] = uint8_t((stream[i + 3] & 0xF0) | (n & 0x0F));
    collector.feed(stream.data(), stream.size());
    ASSERT_EQ(r.m_aChannels.size(), 1u);
    EXPECT_EQ(r.m_aChannels[0]->sLongName, "Good");
    EXPECT_GE(collector.droppedSections(), 1u);
}

} // namespace

// ---- the digital graph's tuning rules without a tuner ----

namespace {

TEST(DigitalTuning, RulesWithoutADigitalGraph) {
    CBDAGraph g;
    // Before a build: no section reader, no tuner, no statistics.
    EXPECT_FALSE(g.ReadTables(false));
    EXPECT_FALSE(g.GetSignalStatistics());
    EXPECT_EQ(g.m_nSignal, 0);

    // Physical channel alone: 0 whatever the tune gave.
    EXPECT_EQ(g.Tune(20, -3, -1), plat::S_OK);
    EXPECT_EQ(g.m_nPhysical, 20);
    // Without a network provider a channel tune fails after storing the channel.
    EXPECT_EQ(g.Tune(21, 7, 2), plat::E_FAIL);
    EXPECT_EQ(g.m_nMajor, 7);
    EXPECT_EQ(g.m_nMinor, 2);

    // Input kind on an ATSC graph switches between antenna (3) and cable (5).
    g.m_nNetworkCode = plat::kNetworkCodeAtscAntenna;
    ASSERT_EQ(g.CreateTuningSpace(), plat::S_OK);
    g.SetATSCInputType(2);
    EXPECT_EQ(g.m_nNetworkCode, plat::kNetworkCodeAtscCable);
    ASSERT_TRUE(g.m_pTuningSpace);
    EXPECT_EQ(g.m_pTuningSpace->nNetworkCode, plat::kNetworkCodeAtscCable);
    g.SetATSCInputType(1);
    EXPECT_EQ(g.m_nNetworkCode, plat::kNetworkCodeAtscAntenna);
    // ... and only stores it on a DVB graph.
    g.m_nNetworkCode = plat::kNetworkCodeDvbT;
    g.SetATSCInputType(2);
    EXPECT_EQ(g.m_nATSCInput, 2);
    EXPECT_EQ(g.m_nNetworkCode, plat::kNetworkCodeDvbT);
}

TEST(DigitalTuning, TuneRequests) {
    CBDAGraph g;
    plat::TuneRequest r;
    EXPECT_EQ(g.CreateATSCTuneRequest(14, 7, 1, &r), plat::E_FAIL);  // no tuning space
    g.m_nNetworkCode = plat::kNetworkCodeAtscAntenna;
    ASSERT_EQ(g.CreateTuningSpace(), plat::S_OK);
    EXPECT_EQ(g.CreateATSCTuneRequest(14, -2, 3, nullptr), plat::E_POINTER);
    // -2 leaves a channel unset; a physical channel outside the space gives its highest.
    ASSERT_EQ(g.CreateATSCTuneRequest(14, -2, 3, &r), plat::S_OK);
    EXPECT_EQ(r.physicalChannel, 14);
    EXPECT_EQ(r.majorChannel, -1);
    EXPECT_EQ(r.minorChannel, 3);
    for (int32_t outside : {1, 70}) {
        ASSERT_EQ(g.CreateATSCTuneRequest(outside, 7, 1, &r), plat::S_OK);
        EXPECT_EQ(r.physicalChannel, 69);
    }
    // An ATSC space makes no DVB requests, and a DVB space no ATSC ones.
    EXPECT_EQ(g.CreateDVBTTuneRequest(474000, 8, 1, 2, 3, &r), plat::E_FAIL);
    g.m_pTuningSpace.reset();
    g.m_nNetworkCode = plat::kNetworkCodeDvbT;
    ASSERT_EQ(g.CreateTuningSpace(), plat::S_OK);
    EXPECT_EQ(g.m_pTuningSpace->sNetworkType, "{216C62DF-6D7F-4E9A-8571-05F14EDB766A}");
    ASSERT_EQ(g.CreateDVBTTuneRequest(474000, 8, -1, 2, 3, &r), plat::S_OK);
    EXPECT_EQ(r.frequencyKHz, 474000);
    EXPECT_EQ(r.bandwidthMHz, 8);
    EXPECT_EQ(r.onid, -1);
    EXPECT_EQ(r.tsid, 2);
    EXPECT_EQ(r.sid, 3);
    EXPECT_EQ(g.CreateATSCTuneRequest(14, 7, 1, &r), plat::E_FAIL);
    // A DVB tune stores its values and, without a network provider, fails.
    EXPECT_EQ(g.ChangeChannel(522000, 7, 1, 2, 3), plat::E_FAIL);
    EXPECT_EQ(g.m_nFrequency, 522000);
    EXPECT_EQ(g.m_nSID, 3);
}

} // namespace
