// The stores the guide pages read (guide channel ids are "<number> <name>"): guide channels with their logos, the line-up in use and
// its trimming to the channels that have guide data.
#include <gtest/gtest.h>

#include "guide_data.h"
#include "plat/base/file.h"
#include "plat/base/paths.h"
#include "tv/CaptureDevices.h"
#include "webtest.h"

using namespace webtest;

namespace {

class GuideStores : public ::testing::Test {
protected:
    void SetUp() override {
        UseUtc();
        data_ = plat::joinPath(plat::dataFolder(), "stores-" + std::to_string(++counter_));
        const int64_t now = plat::now();
        const int64_t h = now - now % 3600 + 3600;
        ASSERT_TRUE(WriteGuide(data_, {{1, "One", {{"a", "", h, h + 3600}}}, {2, "Two", {{"b", "", h, h + 3600}}}}));
        std::vector<CCaptureDef> defs(1);
        defs[0].m_sDeviceName = "Card";
        defs[0].m_bInUse = true;
        defs[0].m_nRecPriority = 0;
        ASSERT_TRUE(plat::makeFolders(data_ + "/TV"));
        ASSERT_TRUE(WriteCaptureDefs(data_ + "/TV/CapDefs.dat", defs));
    }
    void WriteLineup(const std::string& channels) {
        ASSERT_TRUE(plat::makeFolders(data_ + "/Guide/Tuners/Card"));
        ASSERT_TRUE(plat::writeFileAtomic(data_ + "/Guide/Tuners/Card/lineups.xml",
                                          "<lineups><lineup name=\"Cable\">" + channels + "</lineup></lineups>"));
    }
    std::vector<std::string> LineupIds(const ndxweb::GuideSnapshot& s) {
        std::vector<std::string> ids;
        for (const auto& c : s.lineup) ids.push_back(c.m_sId);
        return ids;
    }
    std::string data_;
    static inline int counter_ = 0;
};

TEST_F(GuideStores, LogosFromTheLogoMap) {
    ASSERT_TRUE(plat::makeFolders(data_ + "/Guide/Data/Images"));
    ASSERT_TRUE(plat::writeFileAtomic(data_ + "/Guide/Data/Images/map.xml",
                                      "<imagemap><map id=\"1 One\" image=\"one.png\" />"
                                      "<map id=\"Nobody\" image=\"x.png\" /><map id=\"2 Two\" /></imagemap>"));
    const auto s = ndxweb::BuildGuideSnapshot({data_}, "Cable", 0);
    ASSERT_EQ(s->guide.size(), 2u);
    EXPECT_EQ(s->guide[0]->m_Channel.m_sImage, data_ + "/Guide/Data/Images/one.png");
    EXPECT_EQ(s->guide[1]->m_Channel.m_sImage, "");  // an entry without image sets nothing
    ASSERT_EQ(s->lineup.size(), 2u);                  // no lineups.xml: the guide channels
    EXPECT_EQ(s->lineup[0].m_sImage, data_ + "/Guide/Data/Images/one.png");
}

TEST_F(GuideStores, TheLineupKeepsTheChannelsWithGuideData) {
    // By the guide key: the map id when set, else the own id.
    WriteLineup("<channel id=\"c1\" infoid=\"1 One\" number=\"1\"/>"
                "<channel id=\"2 Two\" number=\"2\"/>"
                "<channel id=\"c3\" number=\"3\"/>"
                "<channel id=\"c4\" infoid=\"Nobody\" number=\"4\"/>");
    auto s = ndxweb::BuildGuideSnapshot({data_}, "Cable", 0);
    EXPECT_EQ(LineupIds(*s), (std::vector<std::string>{"c1", "2 Two"}));

    // Without guide channels nothing is removed.
    plat::removeFile(data_ + "/Guide/Data/channels.xml");
    s = ndxweb::BuildGuideSnapshot({data_}, "Cable", 0);
    EXPECT_TRUE(s->guide.empty());
    EXPECT_EQ(LineupIds(*s), (std::vector<std::string>{"c1", "2 Two", "c3", "c4"}));
}

TEST_F(GuideStores, AStoredChannelTheListLacksLeavesTheOthers) {
    // The channel list lost the store's first channel: the second still has its guide.
    ASSERT_TRUE(plat::writeFileAtomic(data_ + "/Guide/Data/channels.xml",
                                      "<channels><channel id=\"2 Two\" name=\"Two\" number=\"2\"/></channels>"));
    testing::internal::CaptureStderr();
    const auto s = ndxweb::BuildGuideSnapshot({data_}, "Cable", 0);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(s->guide.size(), 1u);
    EXPECT_EQ(s->guide[0]->m_Channel.m_sId, "2 Two");
    EXPECT_EQ(s->guide[0]->m_arProgs.size(), 1u);
    EXPECT_NE(err.find("\"1 One\""), std::string::npos) << err;
}

}  // namespace
