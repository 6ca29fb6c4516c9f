/*
 * Checks how the channel line-ups of a capture device are gathered, saved and read back.
 * LoadLineups joins the guide's channels, the line-ups file and one tuned-channel file, in that
 * order, and gives a single empty "Default" when all of them are missing. The tests write the XML
 * files for one device name and then load them. The second argument is the tuner type, which
 * decides how a tuned channel's identifier, description and entry number are worked out.
 * SaveLineups is compared byte for byte with a fixture, and ReadLineupsFile is run on that same
 * fixture.
 */
#include "tv/ChannelModel.h"
#include "tv/Lineups.h"
#include "tv/TvPaths.h"

#include "tv_test_util.h"

using namespace tvtest;

namespace {

class LineupTest : public TvTest {
protected:
    const std::string dev = "Card A";
    CChannelTransArray guide;

    void addGuideChannel(const std::string& id, int number, int progs) {
        auto c = std::make_unique<CChannelTrans>();
        c->m_Channel.m_sId = id;
        c->m_Channel.m_nNumber = number;
        for (int i = 0; i < progs; ++i) {
            auto p = std::make_unique<CProgData>();
            p->m_sProgName = id + " show " + std::to_string(i);
            p->m_arCategories = {"News"};
            c->m_arProgs.push_back(std::move(p));
        }
        guide.push_back(std::move(c));
    }
    static std::vector<std::string> names(const CLineupArray& l) {
        std::vector<std::string> out;
        for (const CLineupData& d : l)
            out.push_back(d.m_sName);
        return out;
    }
};

// Serves both as input for the saved file and as the expected value when the fixture is read, so a
// change here needs the same change in lineups.xml. The description mixes UTF-8, quotes and an
// ampersand to exercise escaping.
CChannelData lineupChannel() {
    CChannelData c;
    c.m_sId = "Channel5";
    c.m_sDesc = "Caf\xC3\xA9 \"TV\" & more";
    c.m_nNumber = 5;
    c.m_nEntry = 5;
    c.m_nInputType = 0;
    c.m_nInputNumber = 1;
    c.m_sMapId = "I10.1";
    c.m_sProfile = "Default";
    return c;
}

} // namespace

TEST_F(LineupTest, NothingGivesOneEmptyDefault) {
    CLineupArray l = LoadLineups(dev, 0, 0, guide);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].m_sName, "Default");
    EXPECT_EQ(l[0].m_nKind, kLineupGuide);
    EXPECT_TRUE(l[0].m_pChannels->empty());

    addGuideChannel("I1", 1, 2);
    l = LoadLineups(dev, 0, -1, guide);
    ASSERT_EQ(names(l), std::vector<std::string>{"Guide Channels"});
    EXPECT_EQ(l[0].m_nKind, kLineupGuide);
}

TEST_F(LineupTest, GuideThenFileLineupsThenTuned) {
    addGuideChannel("I1", 1, 2);
    addGuideChannel("I2", 2, 0);
    // The root may have any name and elements other than lineup are passed over, but a lineup
    // without a name is kept with an empty one.
    write(LineupsPath(dev), "<x><lineup name='Cable'><channel number='4'/></lineup><other/>"
                            "<lineup><channel/></lineup></x>");
    write(TunedChannelsPath(dev, 1), "<Channels><Channel number='5'/></Channels>");
    CLineupArray l = LoadLineups(dev, 0, 1, guide);
    ASSERT_EQ(names(l), (std::vector<std::string>{"Guide Channels", "Cable", "", "Tuned Channels"}));
    EXPECT_EQ(l[1].m_nKind, kLineupFile);
    EXPECT_EQ(l[3].m_nKind, kLineupTuned);

    // The guide line-up holds copies of the guide's channels with their programmes.
    const CChannelTransArray& g = *l[0].m_pChannels;
    ASSERT_EQ(g.size(), 2u);
    // Different addresses with equal contents show a deep copy, so changing a line-up cannot alter
    // the guide. I2 has no programmes and is still included.
    EXPECT_NE(g[0].get(), guide[0].get());
    EXPECT_EQ(g[0]->m_Channel, guide[0]->m_Channel);
    ASSERT_EQ(g[0]->m_arProgs.size(), 2u);
    EXPECT_NE(g[0]->m_arProgs[1].get(), guide[0]->m_arProgs[1].get());
    EXPECT_EQ(*g[0]->m_arProgs[1], *guide[0]->m_arProgs[1]);

    // A channel without attributes has the reader's defaults.
    const CChannelData& bare = (*l[2].m_pChannels)[0]->m_Channel;
    CChannelData expected;
    EXPECT_EQ(bare, expected);
    // The comparison above would still pass if the defaults themselves changed, so these lines pin
    // three of them to -1.
    EXPECT_EQ(bare.m_nInputType, -1);
    EXPECT_EQ(bare.m_nVideoCap, -1);
    EXPECT_EQ(bare.m_nSubChannel, -1);
}

TEST_F(LineupTest, AnalogueTunedChannels) {
    // Up to 10000 the number is a channel; above that it is a frequency in Hz. So 55250000 is
    // shown as 55.25 Mhz, and 10001, being 0.010001, is rounded to 0.01 Mhz. The identifier keeps
    // the full number in both cases.
    write(TunedChannelsPath(dev, 0), "<Channels><Channel number='5' freq='1'/><Channel number='10000'/>"
                                     "<Channel number='55250000' custom='1'/><Channel number='10001'/></Channels>");
    CLineupArray l = LoadLineups(dev, 0, 0, guide);
    ASSERT_EQ(names(l), std::vector<std::string>{"Tuned Channels"});
    const CChannelTransArray& c = *l[0].m_pChannels;
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0]->m_Channel.m_sId, "Channel5");
    EXPECT_EQ(c[0]->m_Channel.m_sDesc, "5");
    EXPECT_EQ(c[0]->m_Channel.m_nNumber, 5);
    EXPECT_EQ(c[1]->m_Channel.m_sDesc, "10000");
    EXPECT_EQ(c[2]->m_Channel.m_sDesc, "55.25 Mhz");
    EXPECT_EQ(c[2]->m_Channel.m_sId, "Channel55250000");
    EXPECT_EQ(c[3]->m_Channel.m_sDesc, "0.01 Mhz");
    EXPECT_EQ(c[0]->m_Channel.m_nInputType, -1);

    // The index -1 reads no tuned-channel file; a missing file gives no line-up.
    EXPECT_EQ(names(LoadLineups(dev, 0, -1, guide)), std::vector<std::string>{"Default"});
    EXPECT_EQ(names(LoadLineups(dev, 0, 3, guide)), std::vector<std::string>{"Default"});
}

TEST_F(LineupTest, DigitalTunedChannels) {
    // One file carries the attributes of both digital systems, so the two loads below differ by
    // tuner type alone: type 3 takes major and minor, type 4 takes transid and serviceid.
    write(TunedChannelsPath(dev, 0),
          "<Channels><Channel number='30' major='7' minor='1' transid='1024' serviceid='3' name='  KABC '/>"
          "<Channel number='31' transid='9' serviceid='99999999'/></Channels>");
    {
        CLineupArray l = LoadLineups(dev, 3, 0, guide);  // ATSC
        const CChannelData& c = (*l.at(0).m_pChannels)[0]->m_Channel;
        EXPECT_EQ(c.m_sId, "Channel30-1");
        EXPECT_EQ(c.m_nEntry, 30);
        EXPECT_EQ(c.m_nDigitalNumber, 7);
        EXPECT_EQ(c.m_nSubChannel, 1);
        EXPECT_EQ(c.m_sDesc, "KABC");
    }
    {
        CLineupArray l = LoadLineups(dev, 4, 0, guide);  // DVB-T
        const CChannelTransArray& c = *l.at(0).m_pChannels;
        EXPECT_EQ(c[0]->m_Channel.m_nDigitalNumber, 1024);
        EXPECT_EQ(c[0]->m_Channel.m_nSubChannel, 3);
        // The entry is the service id times 100 plus the channel number minus 100: 3 * 100 + 30 -
        // 100 = 230.
        EXPECT_EQ(c[0]->m_Channel.m_nEntry, 230);
        EXPECT_EQ(c[0]->m_Channel.m_nNumber, 30);
        EXPECT_EQ(c[1]->m_Channel.m_sDesc, "31-99999999");
        // The sum is formed in 64 bits and then cut to 32: 9999999831 becomes 1410065239. Without
        // a name the description is number and service id.
        EXPECT_EQ(c[1]->m_Channel.m_nEntry, static_cast<int32_t>(99999999ll * 100 + 31 - 100));
    }
}

TEST_F(LineupTest, LineupsFileGoldenAndRoundTrip) {
    // The second line-up stays unnamed and empty, to show that such an entry survives saving.
    CLineupArray l(2);
    l[0].m_sName = "Default";
    auto a = std::make_unique<CChannelTrans>();
    a->m_Channel = lineupChannel();
    l[0].m_pChannels->push_back(std::move(a));
    auto b = std::make_unique<CChannelTrans>();
    b->m_Channel.m_sId = "Channel30-1";
    b->m_Channel.m_sDigitalId = "30-1";
    b->m_Channel.m_sDesc = "KABC \a" "news";  // a control character becomes a blank
    b->m_Channel.m_nNumber = 30;
    b->m_Channel.m_nEntry = 30;
    b->m_Channel.m_nVideoCap = 0;
    b->m_Channel.m_sMapId = "<x>";
    b->m_Channel.m_sProfile = "Cable & Sat";
    b->m_Channel.m_nDigitalNumber = 7;
    b->m_Channel.m_nSubChannel = 1;
    l[0].m_pChannels->push_back(std::move(b));
    ASSERT_TRUE(SaveLineups(dev, l));
    EXPECT_EQ(bytesOf(LineupsPath(dev)), fixture("lineups.xml"));

    CLineupArray r;
    // Reads the fixture and not the file just saved, so a mistake shared by writer and reader
    // cannot hide.
    ASSERT_TRUE(ReadLineupsFile(NDX_DATA("lineups.xml"), r));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].m_sName, "Default");
    EXPECT_EQ(r[1].m_sName, "");
    EXPECT_TRUE(r[1].m_pChannels->empty());
    ASSERT_EQ(r[0].m_pChannels->size(), 2u);
    EXPECT_EQ((*r[0].m_pChannels)[0]->m_Channel, lineupChannel());
    EXPECT_EQ((*r[0].m_pChannels)[1]->m_Channel.m_sProfile, "Cable & Sat");
    EXPECT_EQ((*r[0].m_pChannels)[1]->m_Channel.m_sMapId, "<x>");

    CLineupArray none;
    EXPECT_FALSE(ReadLineupsFile(plat::dataPath("\\missing.xml"), none));
    EXPECT_TRUE(none.empty());
}
