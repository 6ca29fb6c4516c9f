/*
 * Tests how tuned channels are stored as XML, with one array type for analogue channels and
 * another for digital ones. Golden files fix the exact output, and small handwritten documents
 * probe the readers. The digital reader does more than copy attributes: it expands SubChannel
 * children and subchannels lists into separate entries that share the data of their channel.
 */
#include "tv/ChannelModel.h"
#include "tv/TvPaths.h"

#include "tv_test_util.h"

using namespace tvtest;

namespace {

class ChannelModelTest : public TvTest {
protected:
    // Set while the fixture object is constructed, which is before SetUp runs.
    std::string file = plat::dataPath("\\t.xml");
    // Wraps the body in a root element and sends it through a real file, so that each case takes
    // the same route as a stored list.
    CDTVChannelsArray readDigital(const std::string& body) {
        write(file, "<Channels>" + body + "</Channels>");
        CDTVChannelsArray a;
        a.LoadTunedFile(file);
        return a;
    }
};

CChanData chan(int32_t number, int32_t freq, int32_t custom) {
    CChanData d;
    d.m_nNumber = number;
    d.m_nFreq = freq;
    d.m_nCustom = custom;
    return d;
}

} // namespace

TEST_F(ChannelModelTest, AnalogueFileGolden) {
    CChansArray a;
    a.push_back(chan(2, 55250000, 0));
    a.push_back(chan(5, 77250000, 1));
    // 3000000000 does not fit into a signed 32-bit value and wraps to -1294967296; the comparison
    // after loading requires the same value back.
    a.push_back(chan(55250000, static_cast<int32_t>(3000000000u), 0));
    ASSERT_TRUE(a.SaveTuned(file));
    EXPECT_EQ(bytesOf(file), fixture("Tuned_analog.xml"));

    CChansArray r;
    ASSERT_TRUE(r.LoadTuned(NDX_DATA("Tuned_analog.xml")));
    EXPECT_EQ(r, a);
    EXPECT_EQ(r[0].m_nReserved1, 1);
    EXPECT_EQ(r[0].m_nReserved2, 0);
    EXPECT_EQ(r[0].m_nReserved3, -1);
}

TEST_F(ChannelModelTest, AnalogueReaderCases) {
    write(file, "<Any><Channel freq='1'/><Channel number=' 7x' custom='true'/><Channel number='8' custom='01'/>"
                "<Other number='9'/><Channel number='10' custom='1'/></Any>");
    CChansArray a;
    a.push_back(chan(99, 0, 0));
    // Numbers are read leniently, so " 7x" gives 7, but custom counts only when it is exactly "1":
    // "true" and "01" both give 0. The root name does not matter, the Other element is skipped,
    // and the old entry 99 is dropped.
    ASSERT_TRUE(a.LoadTuned(file));
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0], chan(0, 1, 0));  // no number: still an entry
    EXPECT_EQ(a[1], chan(7, 0, 0));
    EXPECT_EQ(a[2], chan(8, 0, 0));
    EXPECT_EQ(a[3], chan(10, 0, 1));

    write(file, "<Channels/>");
    // An empty list counts as success, unlike the missing file below, though both leave the array
    // empty.
    EXPECT_TRUE(a.LoadTuned(file));
    EXPECT_TRUE(a.empty());
    a.push_back(chan(1, 1, 1));
    EXPECT_FALSE(a.LoadTuned(plat::dataPath("\\missing.xml")));
    EXPECT_TRUE(a.empty());
    write(file, "<Channels><Channel");
    EXPECT_FALSE(a.LoadTuned(file));

    // The scanner does not create the tuner's folder.
    EXPECT_FALSE(CChansArray().SaveTuned("No Such Card", 0));
    EXPECT_FALSE(plat::fileExists(TunedChannelsPath("No Such Card", 0)));
}

TEST_F(ChannelModelTest, DigitalFileGoldenRoundTrip) {
    CDTVChannelsArray a;
    a.LoadTunedFile(NDX_DATA("Tuned_digital.xml"));
    ASSERT_EQ(a.size(), 3u);
    const CDgChan& atsc = *a[0];
    EXPECT_EQ(atsc.m_sId, "30-1");
    EXPECT_EQ(atsc.m_sName, "KABC & Co");
    EXPECT_EQ(atsc.m_nNumber, 30);
    EXPECT_EQ(atsc.m_nMajor, 7);
    EXPECT_EQ(atsc.m_nMinor, 1);
    EXPECT_EQ(atsc.m_nServiceId, -1);
    const CDgChan& dvb = *a[1];
    EXPECT_EQ(dvb.m_sProviderName, "ARD \"1\"");
    EXPECT_EQ(dvb.m_nMajor, 0);  // a channel without major has 0, which is not stored
    EXPECT_EQ(dvb.m_nFreq, 506000);
    EXPECT_EQ(dvb.m_nNetId, 8468);
    EXPECT_EQ(dvb.m_nServiceId, 28106);
    EXPECT_EQ(dvb.m_nTransId, 1019);
    EXPECT_EQ(dvb.m_nType, 1);
    EXPECT_EQ(dvb.m_rc[2], -1);
    EXPECT_EQ(a[2]->m_sId, "");
    ASSERT_TRUE(a.SaveTunedFile(file));
    EXPECT_EQ(bytesOf(file), fixture("Tuned_digital.xml"));
}

// A zero or negative value is left out of the file, so it comes back as the field's default:
// service id 0 returns as -1, and major -3 returns as 0.
TEST_F(ChannelModelTest, DigitalValuesNotAboveZeroAreNotStored) {
    CDTVChannelsArray a;
    a.push_back(std::make_unique<CDgChan>());
    a[0]->m_nNumber = 5;
    a[0]->m_nServiceId = 0;
    a[0]->m_nMajor = -3;
    ASSERT_TRUE(a.SaveTunedFile(file));
    CDTVChannelsArray r;
    r.LoadTunedFile(file);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->m_nServiceId, -1);
    EXPECT_EQ(r[0]->m_nMajor, 0);
}


// A service name with a broadcast control code (DVB's character-table byte) must not make
// the whole list unreadable.
TEST_F(ChannelModelTest, DigitalNamesWithControlCodesStayReadable) {
    CDTVChannelsArray a;
    // XML 1.0 does not permit these control characters, so they have to be gone after the round
    // trip while the rest of the name stays. The first literal is split because the "Da" of "Das"
    // would otherwise be read as hex digits.
    for (const char* name : {"\x05" "Das Erste", "ZDF\x1F"}) {
        a.push_back(std::make_unique<CDgChan>());
        a.back()->m_nNumber = 5;
        a.back()->m_sName = name;
        a.back()->m_sShortName = name;
        a.back()->m_sProviderName = name;
    }
    ASSERT_TRUE(a.SaveTunedFile(file));
    CDTVChannelsArray r;
    r.LoadTunedFile(file);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0]->m_sName, "Das Erste");
    EXPECT_EQ(r[0]->m_sProviderName, "Das Erste");
    EXPECT_EQ(r[1]->m_sShortName, "ZDF");
}
TEST_F(ChannelModelTest, DigitalReaderCases) {
    {
        SCOPED_TRACE("major overrides subchannels; a channel without number is skipped with its children");
        // The first subchannels value stands for the major number, so the explicit major 7 takes
        // precedence over the 5.
        auto a = readDigital("<Channel subchannels='5' major='7' number='9'/>"
                             "<Channel name='x'><SubChannel name='y'/></Channel>");
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0]->m_nMajor, 7);
    }
    {
        SCOPED_TRACE("SubChannel children");
        // Each SubChannel becomes one entry, and the channel adds none besides them. Frequency,
        // band and polarisation come from the parent, and the id is made from number and minor, as
        // in "30-2".
        auto a = readDigital("<Channel number='30' freq='600' band='6' polar='2'>"
                             "<SubChannel name='A' minor='1' serviceid='3'/><SubChannel name='B' minor='2'/></Channel>");
        ASSERT_EQ(a.size(), 2u);
        EXPECT_EQ(a[0]->m_sId, "30-1");
        EXPECT_EQ(a[0]->m_sName, "A");
        EXPECT_EQ(a[0]->m_nServiceId, 3);
        EXPECT_EQ(a[1]->m_sId, "30-2");
        EXPECT_EQ(a[1]->m_sName, "B");
        EXPECT_EQ(a[1]->m_nMinor, 2);
        EXPECT_EQ(a[1]->m_nFreq, 600);
        EXPECT_EQ(a[1]->m_nBand, 6);
        EXPECT_EQ(a[1]->m_nPolar, 2);
        // B names no service id, and the 3 of its sibling A must not carry over.
        EXPECT_EQ(a[1]->m_nServiceId, -1);
    }
    {
        SCOPED_TRACE("ids of the file stay; without SubChannel no id is made");
        // The id given in the file beats the generated form, even though the channel has a
        // SubChannel.
        auto a = readDigital("<Channel number='30' id='own'><SubChannel/></Channel><Channel number='31'/>");
        ASSERT_EQ(a.size(), 2u);
        EXPECT_EQ(a[0]->m_sId, "own");
        EXPECT_EQ(a[1]->m_sId, "");
    }
    {
        SCOPED_TRACE("further subchannels values are services of their own, each held once");
        // 7 is the major number. The channel itself comes first with minor -1, then 1 and 2
        // follow; the empty value and the repeated 1 and 2 add nothing, so channel 36 gives three
        // entries and channel 37 the fourth.
        auto a = readDigital("<Channel number='36' freq='9' subchannels='7,1,,2,1,2'/><Channel number='37'/>");
        ASSERT_EQ(a.size(), 4u);
        int32_t minors[] = {-1, 1, 2};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(a[i]->m_nNumber, 36);
            EXPECT_EQ(a[i]->m_nMajor, 7);
            EXPECT_EQ(a[i]->m_nFreq, 9);
            EXPECT_EQ(a[i]->m_nMinor, minors[i]);
        }
        EXPECT_EQ(a[3]->m_nNumber, 37);
        // Comparing pointers shows that each service is an object of its own, so changing one
        // cannot alter another.
        for (size_t i = 0; i < a.size(); ++i)
            for (size_t j = i + 1; j < a.size(); ++j)
                EXPECT_NE(a[i].get(), a[j].get());
    }
    {
        SCOPED_TRACE("a further value equal to the channel's own minor is the same service");
        // The list value 1 repeats the channel's own minor, so only 2 adds an entry.
        auto a = readDigital("<Channel number='36' minor='1' subchannels='7,1,2'/>");
        ASSERT_EQ(a.size(), 2u);
        EXPECT_EQ(a[1]->m_nMinor, 2);
    }
    CDTVChannelsArray a;
    a.LoadTunedFile(plat::dataPath("\\missing.xml"));
    EXPECT_TRUE(a.empty());
}

TEST_F(ChannelModelTest, EachInputHasItsOwnFile) {
    // The folder is made first because both files are written inside it.
    ASSERT_TRUE(plat::makeFolders(TunerFolder("Stick_DVBT")));
    for (int n : {0, 1}) {
        CDTVChannelsArray a;
        a.push_back(std::make_unique<CDgChan>());
        a[0]->m_nNumber = 20 + n;
        ASSERT_TRUE(a.SaveTuned("Stick_DVBT", n));
    }
    EXPECT_TRUE(plat::fileExists(TunerFolder("Stick_DVBT") + "/Tuned_1.xml"));
    // Reading starts after both files are written: if the inputs shared a file, the second save
    // would have replaced 20 with 21 and input 0 would fail here.
    for (int n : {0, 1}) {
        CDTVChannelsArray a;
        a.LoadTuned("Stick_DVBT", n);
        ASSERT_EQ(a.size(), 1u);
        EXPECT_EQ(a[0]->m_nNumber, 20 + n);
    }
}
