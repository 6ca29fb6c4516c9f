// The Lineup dialog's files: channels.xml and lineups.xml written through the landed writers
// and read back by the guide channel reader and by the line-up loader the shell and the web
// server use; the copying rule and the tuned channels a line-up takes.
#include <gtest/gtest.h>

#include <string>

#include "guidestore/channellist.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "tv/ChannelModel.h"
#include "tv/Lineups.h"
#include "tv/TvPaths.h"
#include "tvcards/LineupFiles.h"

namespace {

class LineupFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::removeTree(plat::dataFolder());
        ASSERT_TRUE(plat::makeFolders(plat::dataFolder()));
    }
    static void write(const std::string& path, const std::string& text) {
        ASSERT_TRUE(plat::makeFolders(plat::parentPath(path)));
        ASSERT_TRUE(plat::writeFileAtomic(path, text));
    }
};

CChannelData guideChannel(const std::string& id, const std::string& name, int number) {
    CChannelData c;
    c.m_sId = id;
    c.m_sDesc = name;
    c.m_nNumber = number;
    return c;
}

void add(CChannelTransArray& arr, const CChannelData& c) {
    arr.push_back(std::make_unique<CChannelTrans>());
    arr.back()->m_Channel = c;
}

const char* kDevice = "Virtual Analog Capture";

// Names as they pass both files: the text read back equals the text written.
TEST_F(LineupFilesTest, TextsSurviveBothFiles) {
    struct Case {
        const char* name;
        const char* written;  // what a name becomes in the file
        const char* readBack;       // from lineups.xml
        const char* guideReadBack;  // from channels.xml, the guide service's form
    } cases[] = {
        {"Caf\xC3\xA9 \"A&B\"", "Caf&#233; &quot;A&amp;B&quot;", "Caf\xC3\xA9 \"A&B\"", "Caf\xC3\xA9 \"A&B\""},
        // A control byte is a blank in lineups.xml and left out of channels.xml; a tab is
        // written as it is and, as in every XML attribute, read as a blank.
        {"Bell\x07Tab\tEnd", "Bell Tab\tEnd", "Bell Tab End", "BellTab End"},
        {"<b>'x'</b>", "&lt;b&gt;&apos;x&apos;&lt;/b&gt;", "<b>'x'</b>", "<b>'x'</b>"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CChannelTransArray guide;
        CChannelData g = guideChannel("I&D", k.name, 5);
        g.m_sDesc2 = k.name;
        g.m_sAffiliate = "NBC";
        g.m_nFccNumber = 12;
        g.m_nMinorNumber = 3;
        add(guide, g);
        CLineupArray lineups(1);
        lineups[0].m_sName = "A & \"B\"";
        AppendGuideCopy(*lineups[0].m_pChannels, g);
        ASSERT_TRUE(SaveChannels(kDevice, guide, lineups));

        const std::string lineupText = plat::readFile(LineupsPath(kDevice)).value_or("");
        EXPECT_NE(lineupText.find(std::string("name=\"") + k.written + "\""), std::string::npos) << lineupText;
        EXPECT_NE(lineupText.find("<lineup name=\"A &amp; &quot;B&quot;\">\r\n"), std::string::npos);
        for (unsigned char ch : lineupText) EXPECT_LT(ch, 128) << "lineups.xml is plain ASCII";

        CChannelTransArray back;
        LoadGuideChannels(back);
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0]->m_Channel.m_sDesc, k.guideReadBack);
        EXPECT_EQ(back[0]->m_Channel.m_sDesc2, k.guideReadBack);
        EXPECT_EQ(back[0]->m_Channel.m_sId, "I&D");
        EXPECT_EQ(back[0]->m_Channel.m_nFccNumber, 12);
        EXPECT_EQ(back[0]->m_Channel.m_nMinorNumber, 3);

        CLineupArray read;
        LoadLineupFile(kDevice, read);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].m_sName, "A & \"B\"");
        ASSERT_EQ(read[0].m_pChannels->size(), 1u);
        EXPECT_EQ((*read[0].m_pChannels)[0]->m_Channel.m_sDesc, k.readBack);
        EXPECT_EQ((*read[0].m_pChannels)[0]->m_Channel.m_sId, "I&D");
    }
}

// Both forms of channels.xml, a line-up without channels, a channel without inputtype and
// the empty line-up name.
TEST_F(LineupFilesTest, FormsAndDefaultsRead) {
    for (const char* decl : {"", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"}) {
        SCOPED_TRACE(decl);
        write(GuideChannelsPath(), std::string(decl) +
                                       "<channels>\r\n\t<channel id=\"g1\" name=\"Caf&#233;\" othername=\"\" affiliate=\"\" "
                                       "fccnum=\"0\" number=\"7\" minornumber=\"0\" />\r\n</channels>\r\n");
        CChannelTransArray guide;
        LoadGuideChannels(guide);
        ASSERT_EQ(guide.size(), 1u);
        EXPECT_EQ(guide[0]->m_Channel.m_sDesc, "Caf\xC3\xA9");
        EXPECT_EQ(guide[0]->m_Channel.m_nNumber, 7);
    }
    write(LineupsPath(kDevice), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<lineups>\r\n"
                                "\t<lineup name=\"Empty\">\r\n\t</lineup>\r\n"
                                "\t<lineup name=\"\">\r\n\t\t<channel id=\"c\" number=\"4\" />\r\n\t</lineup>\r\n"
                                "</lineups>\r\n");
    CLineupArray read;
    LoadLineupFile(kDevice, read);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].m_sName, "Empty");
    EXPECT_TRUE(read[0].m_pChannels->empty());
    EXPECT_EQ(read[1].m_sName, "");
    ASSERT_EQ(read[1].m_pChannels->size(), 1u);
    const CChannelData& c = (*read[1].m_pChannels)[0]->m_Channel;
    EXPECT_EQ(c.m_nInputType, -1);
    EXPECT_EQ(c.m_nInputNumber, -1);
    EXPECT_EQ(c.m_nVideoCap, -1);
    EXPECT_EQ(c.m_nSubChannel, -1);
    EXPECT_EQ(c.m_nNumber, 4);

    // Written again with the empty name, it reads back with the empty name.
    CChannelTransArray none;
    ASSERT_TRUE(SaveChannels(kDevice, none, read));
    EXPECT_NE(plat::readFile(LineupsPath(kDevice)).value_or("").find("<lineup name=\"\">"), std::string::npos);
    CLineupArray again;
    LoadLineupFile(kDevice, again);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1].m_sName, "");
}

// Missing files are empty lists; a lineups.xml that cannot be written leaves channels.xml written.
TEST_F(LineupFilesTest, MissingAndUnwritableFiles) {
    CChannelTransArray guide;
    LoadGuideChannels(guide);
    EXPECT_TRUE(guide.empty());
    CLineupArray lineups;
    LoadLineupFile(kDevice, lineups);
    EXPECT_TRUE(lineups.empty());

    add(guide, guideChannel("g", "G", 2));
    // A plain file where the device's folder should be: lineups.xml cannot be written.
    write(plat::parentPath(plat::parentPath(LineupsPath(kDevice))) + "/" + MakeSafeFileNameCopy(kDevice), "x");
    CLineupArray one(1);
    one[0].m_sName = "Default";
    EXPECT_FALSE(SaveChannels(kDevice, guide, one));
    CChannelTransArray back;
    LoadGuideChannels(back);
    EXPECT_EQ(back.size(), 1u);
}

// What the configuration program commits, the shell's and the web server's loader and the
// guide channel reader see alike: the same line-ups, channels and order.
TEST_F(LineupFilesTest, CommittedFilesReadByTheViewers) {
    CChannelTransArray guide;
    for (int i = 0; i < 5; ++i) add(guide, guideChannel("g" + std::to_string(i), "Guide " + std::to_string(i), 10 - i));
    CLineupArray lineups(2);
    lineups[0].m_sName = "Default";
    lineups[1].m_sName = "My_Channels";
    for (const auto& g : guide) AppendGuideCopy(*lineups[0].m_pChannels, g->m_Channel);
    AppendGuideCopy(*lineups[1].m_pChannels, guide[3]->m_Channel).m_Channel.m_sProfile = "DTV_ANL1";
    ASSERT_TRUE(SaveChannels(kDevice, guide, lineups));

    CChannelTransArray readGuide;
    ASSERT_TRUE(ndx::ReadChannelList(GuideChannelsPath(), readGuide));
    ASSERT_EQ(readGuide.size(), guide.size());
    for (size_t i = 0; i < guide.size(); ++i) EXPECT_EQ(readGuide[i]->m_Channel, guide[i]->m_Channel) << i;

    CLineupArray seen = LoadLineups(kDevice, 0, -1, readGuide);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].m_sName, "Guide Channels");
    for (size_t l = 0; l < 2; ++l) {
        EXPECT_EQ(seen[l + 1].m_sName, lineups[l].m_sName);
        ASSERT_EQ(seen[l + 1].m_pChannels->size(), lineups[l].m_pChannels->size());
        for (size_t i = 0; i < lineups[l].m_pChannels->size(); ++i)
            EXPECT_EQ((*seen[l + 1].m_pChannels)[i]->m_Channel, (*lineups[l].m_pChannels)[i]->m_Channel);
    }
}

// The copying rule keeps the entry's digital id, minor number, FCC number, other name and affiliate.
TEST_F(LineupFilesTest, CopyKeepsEntryOwnMembers) {
    CChannelData g = guideChannel("g", "Guide", 9);
    g.m_sDigitalId = "gd";
    g.m_nMinorNumber = 1;
    g.m_nFccNumber = 2;
    g.m_sDesc2 = "other";
    g.m_sAffiliate = "aff";
    g.m_sMapId = "map";
    g.m_sProfile = "P";
    g.m_nEntry = 4;
    g.m_nInputType = 1;
    g.m_nInputNumber = 2;
    g.m_nVideoCap = 3;
    g.m_nDigitalNumber = 5;
    g.m_nSubChannel = 6;
    CChannelData e;
    e.m_sDigitalId = "keep";
    e.m_nMinorNumber = 7;
    e.m_nFccNumber = 8;
    e.m_sDesc2 = "mine";
    e.m_sAffiliate = "own";
    CopyGuideChannel(g, e);
    CChannelData want = g;
    want.m_sDigitalId = "keep";
    want.m_nMinorNumber = 7;
    want.m_nFccNumber = 8;
    want.m_sDesc2 = "mine";
    want.m_sAffiliate = "own";
    EXPECT_EQ(e, want);
}

// Tuned channels: a guide channel of the same number is copied, else the number, or a
// frequency in MHz, names the entry; digital channels as tuned.
TEST_F(LineupFilesTest, TunedChannelsTakeTheGuideChannel) {
    CChansArray tuned;
    for (int n : {7, 55250000, 9}) tuned.push_back(CChanData{n, n, 0});
    ASSERT_TRUE(plat::makeFolders(TunerFolder(kDevice)));
    ASSERT_TRUE(tuned.SaveTuned(kDevice, 1));
    CChannelTransArray guide;
    add(guide, guideChannel("other", "Other", 8));
    add(guide, guideChannel("nine", "Nine", 9));
    add(guide, guideChannel("nine2", "Nine again", 9));
    CChannelTransArray lineup;
    AppendTunedToLineup(lineup, kDevice, 0, 1, guide);
    ASSERT_EQ(lineup.size(), 3u);
    EXPECT_EQ(lineup[0]->m_Channel.m_sId, "Channel7");
    EXPECT_EQ(lineup[0]->m_Channel.m_sDesc, "7");
    EXPECT_EQ(lineup[1]->m_Channel.m_sId, "Channel55250000");
    EXPECT_EQ(lineup[1]->m_Channel.m_sDesc, "55.25 Mhz");
    EXPECT_EQ(lineup[1]->m_Channel.m_nSubChannel, -1);
    EXPECT_EQ(lineup[2]->m_Channel.m_sId, "nine");
    EXPECT_EQ(lineup[2]->m_Channel.m_sDesc, "Nine");

    CDTVChannelsArray dtv;
    auto atsc = std::make_unique<CDgChan>();
    atsc->m_nNumber = 7;
    atsc->m_nMajor = 7;
    atsc->m_nMinor = 2;
    atsc->m_sId = "d7";
    dtv.push_back(std::move(atsc));
    ASSERT_TRUE(dtv.SaveTuned(kDevice, 2));
    CChannelTransArray digital;
    AppendTunedToLineup(digital, kDevice, 3, 2, guide);
    ASSERT_EQ(digital.size(), 1u);
    EXPECT_EQ(digital[0]->m_Channel.m_sId, "Channel7-2");
    EXPECT_EQ(digital[0]->m_Channel.m_nEntry, 107);
    EXPECT_EQ(digital[0]->m_Channel.m_nDigitalNumber, 7);
    EXPECT_EQ(digital[0]->m_Channel.m_nSubChannel, 2);
    EXPECT_EQ(digital[0]->m_Channel.m_sDigitalId, "d7");
    EXPECT_EQ(digital[0]->m_Channel.m_sDesc, "7-2");
}

} // namespace
