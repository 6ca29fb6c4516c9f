/*
 * Checks how scan results travel through the registry: a frequency table and separate hand-set
 * values are written under a key named by two arguments, then read back as channels. The last test
 * runs the full path, from a scan on a virtual card through the stored table to a second card that
 * tunes by it. The tests share the machine hive, so keys written here are real state for the code
 * under test.
 */
#include <gtest/gtest.h>

#include "plat/base/paths.h"
#include "plat/media/analog.h"
#include "plat/registry/registry.h"
#include "tv/AutoTune.h"

namespace {

using plat::S_OK;

TEST(AutoTune, KeyNameAndMissingKey) {
    EXPECT_EQ(AutoTuneKeyPath(44, true), "SOFTWARE\\Microsoft\\TV System Services\\TVAutoTune\\TS44-1");
    EXPECT_EQ(AutoTuneKeyPath(1, false), "SOFTWARE\\Microsoft\\TV System Services\\TVAutoTune\\TS1-0");
    CChansArray a;
    // The dummy entry shows that reading from a missing key still empties the array.
    a.push_back({});
    ReadAutoTune(a, 31, false, false);
    EXPECT_TRUE(a.empty());
    // The scanner never creates the key.
    EXPECT_FALSE(WriteAutoTune(a, 31, false, false));
    EXPECT_FALSE(plat::keyExists(plat::Hive::LocalMachine, AutoTuneKeyPath(31, false)));
}

TEST(AutoTune, TableLayoutAndHandSetValuesRoundTrip) {
    // Channels 1..5: signal on 2 and 5 only.
    ASSERT_TRUE(WriteAutoTuneFrequencies({0, 55250000, 0, 0, 77250000}, 1, true, true));
    auto bytes = plat::RegKey::open(plat::Hive::LocalMachine, AutoTuneKeyPath(1, true))->getBinary("AutoTune");
    ASSERT_TRUE(bytes);
    // Five channels take four bytes each, so channel n starts at 4 * (n - 1) and channel 2 at byte
    // 4.
    ASSERT_EQ(bytes->size(), 20u);
    EXPECT_EQ((*bytes)[4], 55250000 & 0xFF);  // 32-bit little-endian words
    EXPECT_EQ((*bytes)[7], 55250000 >> 24);

    CChansArray found;
    // The last argument here selects hand-set values or the table, while in the write functions it
    // allows the key to be created.
    ReadAutoTune(found, 1, true, false);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].m_nNumber, 2);
    EXPECT_EQ(found[0].m_nFreq, 55250000);
    EXPECT_EQ(found[0].m_nCustom, 0);
    EXPECT_EQ(found[1].m_nNumber, 5);

    // Hand-set values replace the earlier ones; only entries flagged as hand-set are kept.
    CChansArray custom;
    custom.push_back({3, 61000000, 1});
    // Channel 999 lies far outside the five-entry table, so a hand-set value must carry its own
    // number.
    custom.push_back({999, 860000000, 1});
    custom.push_back({4, 66000000, 0});
    ASSERT_TRUE(WriteAutoTune(custom, 1, true, true));
    // With channel 3 removed, the second write offers 999 and the unflagged 4, which leaves 999
    // alone.
    custom.erase(custom.begin());
    ASSERT_TRUE(WriteAutoTune(custom, 1, true, true));
    CChansArray back;
    ReadAutoTune(back, 1, true, true);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].m_nNumber, 999);
    EXPECT_EQ(back[0].m_nFreq, 860000000);
    EXPECT_EQ(back[0].m_nCustom, 1);
    // The table itself is untouched by the hand-set values.
    EXPECT_EQ(ReadAutoTuneFrequencies(1, true).size(), 5u);
}

TEST(AutoTune, ScanOfTheVirtualCardIsStoredAndTunedFrom) {
    plat::setInstallFolder(NDX_RESOURCES_DIR);
    auto card = plat::createVirtualAnalogCard({4, 9});
    auto tuner = plat::queryInterface<plat::AnalogTvTuner>(card);
    ASSERT_TRUE(tuner);
    ASSERT_EQ(tuner->putInputType(plat::TunerInput::Antenna), S_OK);
    int32_t mn = 0, mx = 0;
    ASSERT_EQ(tuner->channelMinMax(&mn, &mx), S_OK);
    // Both limits are inclusive, and the per-channel result is ignored because the tuner collects
    // the table itself.
    for (int32_t c = mn; c <= mx; ++c) {
        int32_t found = 0;
        ASSERT_EQ(tuner->autoTune(c, &found), S_OK);
    }
    std::vector<uint32_t> table;
    ASSERT_EQ(tuner->getAutoTuneTable(&table), S_OK);
    ASSERT_TRUE(WriteAutoTuneFrequencies(table, 1, false, true));
    CChansArray found;
    ReadAutoTune(found, 1, false, false);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].m_nNumber, 4);
    EXPECT_EQ(found[0].m_nFreq, 67250000);
    EXPECT_EQ(found[1].m_nNumber, 9);

    // Another card tunes by the stored table.
    auto other = plat::queryInterface<plat::AnalogTvTuner>(plat::createVirtualAnalogCard({4, 9}));
    ASSERT_EQ(other->putInputType(plat::TunerInput::Antenna), S_OK);
    ASSERT_EQ(other->setAutoTuneTable(ReadAutoTuneFrequencies(1, false)), S_OK);
    ASSERT_EQ(other->putChannel(9), S_OK);
    int32_t signal = 0;
    ASSERT_EQ(other->signalPresent(&signal), S_OK);
    EXPECT_EQ(signal, plat::AMTUNER_SIGNALPRESENT);
}

} // namespace
