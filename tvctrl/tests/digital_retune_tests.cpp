// Right after a retune the section reader can still hand out the multiplex tuned before:
// the table reader waits for the new one. And the analogue tuner's property access.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <mutex>

#include "KsTuner.h"
#include "PsiReader.h"
#include "plat/base.h"
#include "plat/media/analog.h"
#include "plat/media/mpegts.h"

namespace {

using plat::ts::Bytes;

// Hands out association tables in a set order, as a section reader still collecting the
// packets of the previous multiplex would; every other table never comes.
class ScriptedSections : public plat::Mpeg2Data {
public:
    explicit ScriptedSections(std::deque<Bytes> pats) : pats_(std::move(pats)) {}
    plat::HResult getTable(uint16_t pid, uint8_t tableId, int32_t, std::vector<Bytes>* sections) override {
        std::lock_guard<std::mutex> g(m_);
        if (pid != 0 || tableId != 0 || pats_.empty()) return plat::VFW_E_TIMEOUT;
        sections->assign(1, pats_.front());
        return plat::S_OK;
    }
    // Forgets the table collected: the next one arrives. The last stays (the multiplex
    // keeps repeating it).
    void cancelRequests() override {
        std::lock_guard<std::mutex> g(m_);
        if (pats_.size() > 1) pats_.pop_front();
    }

private:
    std::mutex m_;
    std::deque<Bytes> pats_;
};

Bytes Pat(uint16_t tsid, uint16_t program) { return plat::ts::makePat(tsid, {{program, uint16_t(0x100 + program)}}); }

struct StaleCase {
    const char* what;
    int32_t staleTsid;
    std::vector<uint16_t> tsids;  // the tables the reader sees, in order
    uint16_t expectTsid;
    int32_t expectProgram;
};

TEST(PsiRetune, AssociationTableOfTheMultiplexTunedBeforeIsSkipped) {
    const StaleCase cases[] = {
        {"no multiplex before: the first table counts", -1, {4100, 4200}, 4100, 1},
        {"two old tables, then the new multiplex", 4100, {4100, 4100, 4200}, 4200, 3},
        {"the new multiplex at once", 4100, {4200}, 4200, 3},
        {"only the old id comes: taken once the wait is over", 4100, {4100}, 4100, 1},
    };
    for (const StaleCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::deque<Bytes> pats;
        for (uint16_t t : c.tsids) pats.push_back(Pat(t, t == 4100 ? 1 : 3));
        plat::Ref<ScriptedSections> src = plat::makeObject<ScriptedSections>(pats);
        CPsiReader r;
        r.m_pSectionReader = src;
        r.m_nNetworkCode = plat::kNetworkCodeDvbT;
        r.m_nStaleTSID = c.staleTsid;
        r.m_nStaleWaitMs = 100;
        r.BeginRead();
        r.Start();
        ASSERT_TRUE(r.WaitDone(10000));
        EXPECT_EQ(r.m_nPatTSID, c.expectTsid);
        EXPECT_EQ(r.m_nProgram, c.expectProgram);
        EXPECT_EQ(r.m_nPMTPid, 0x100 + c.expectProgram);
    }
}

TEST(PsiRetune, CancelEndsTheWaitForTheNewMultiplex) {
    // Only old tables: a tune arriving meanwhile ends the read without taking them.
    plat::Ref<ScriptedSections> src = plat::makeObject<ScriptedSections>(std::deque<Bytes>{Pat(4100, 1)});
    CPsiReader r;
    r.m_pSectionReader = src;
    r.m_nNetworkCode = plat::kNetworkCodeDvbT;
    r.m_nStaleTSID = 4100;
    r.m_nStaleWaitMs = 60000;
    r.BeginRead();
    r.Start();
    EXPECT_FALSE(r.WaitDone(50));
    r.Cancel();
    EXPECT_TRUE(r.IsDone());
    EXPECT_EQ(r.m_nPatTSID, -1);
    EXPECT_EQ(r.m_nPMTPid, 0);
}

// Whole tables by PID and table id, as a section reader holds them once one pass over the
// multiplex has brought them; the rest never comes.
class HeldSections : public plat::Mpeg2Data {
public:
    std::map<std::pair<uint16_t, uint8_t>, std::vector<Bytes>> tables;
    std::vector<std::pair<uint16_t, int32_t>> asked;  // PID and time limit of each request
    plat::HResult getTable(uint16_t pid, uint8_t tableId, int32_t timeoutMs, std::vector<Bytes>* sections) override {
        asked.emplace_back(pid, timeoutMs);
        auto it = tables.find({pid, tableId});
        if (it == tables.end()) return plat::VFW_E_TIMEOUT;
        *sections = it->second;
        return plat::S_OK;
    }
    void cancelRequests() override {}
};

// The read keeps every program's streams, taking the map tables the section reader
// already holds without waiting; the first program's streams stay the read's own.
TEST(PsiRetune, ReadKeepsTheStreamsOfEveryProgram) {
    plat::Ref<HeldSections> src = plat::makeObject<HeldSections>();
    src->tables[{0x0000, 0x00}] = {plat::ts::makePat(4100, {{4164, 0x120}, {4165, 0x130}, {4166, 0x140}})};
    src->tables[{0x0120, 0x02}] = {plat::ts::makePmt(4164, 0x121, {{0x02, 0x121, "", false}, {0x03, 0x122, "eng", false}})};
    src->tables[{0x0130, 0x02}] = {plat::ts::makePmt(4165, 0x131, {{0x02, 0x131, "", false}, {0x03, 0x132, "deu", false}})};
    // 4166's map table has not come yet.
    CPsiReader r;
    r.m_pSectionReader = src;
    r.m_nNetworkCode = plat::kNetworkCodeDvbT;
    r.BeginRead();
    r.Start();
    ASSERT_TRUE(r.WaitDone(10000));
    EXPECT_EQ(r.m_nProgram, 4164);
    EXPECT_EQ(r.m_nVideoPid, 0x121);
    ASSERT_EQ(r.m_aAudio.size(), 1u);
    EXPECT_EQ(r.m_aAudio[0].nPID, 0x122);
    int32_t video = 0, audio = 0;
    ASSERT_TRUE(r.StreamsOf(4165, &video, &audio));
    EXPECT_EQ(video, 0x131);
    EXPECT_EQ(audio, 0x132);
    ASSERT_TRUE(r.StreamsOf(4164, &video, &audio));
    EXPECT_EQ(video, 0x121);
    EXPECT_FALSE(r.StreamsOf(4166, &video, &audio));
    // The other programs' tables were taken as they stood.
    for (const auto& [pid, limit] : src->asked)
        if (pid == 0x130 || pid == 0x140) {
            EXPECT_EQ(limit, 0) << pid;
        }
    // A new tune forgets them.
    r.Clear();
    EXPECT_FALSE(r.StreamsOf(4165, &video, &audio));
}

// ---- the analogue tuner's property access ----

class KsTunerTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::setInstallFolder(NDX_RESOURCES_DIR);  // the analogue channel tables
        card = plat::createVirtualAnalogCard({2, 5, 7});
        ASSERT_TRUE(card);
        tuner = plat::queryInterface<plat::AnalogTvTuner>(card);
        ASSERT_TRUE(tuner);
    }
    int32_t Channel() {
        int32_t c = -1;
        tuner->getChannel(&c);
        return c;
    }
    uint32_t FrequencyOf(int32_t channel) {
        int32_t country = 1;
        tuner->getCountryCode(&country);
        plat::TunerInput input = plat::TunerInput::Cable;
        tuner->getInputType(&input);
        for (const auto& [ch, hz] : plat::analogChannelTable(country, input))
            if (ch == channel) return hz;
        return 0;
    }
    plat::Ref<plat::Filter> card;
    plat::Ref<plat::AnalogTvTuner> tuner;
};

TEST_F(KsTunerTest, WithoutATunerNothingAnswers) {
    CKsTuner ks;
    CKsTunerModeCaps caps;
    EXPECT_FALSE(ks.IsAttached());
    EXPECT_EQ(ks.GetCaps(), 0);
    EXPECT_EQ(ks.GetMode(), 0);
    EXPECT_EQ(ks.GetStatus(), 0);
    EXPECT_FALSE(ks.GetModeCaps(CKsTuner::kModeTV, &caps));
    EXPECT_FALSE(ks.SetMode(CKsTuner::kModeTV));
    EXPECT_FALSE(ks.SetFrequency(int32_t(FrequencyOf(5)), CKsTuner::kModeTV, 0));
}

TEST_F(KsTunerTest, FrequencyOfTheChannelTableTunesThatChannel) {
    CKsTuner ks;
    ks.Attach(tuner);
    ASSERT_TRUE(ks.IsAttached());
    EXPECT_EQ(ks.GetCaps(), CKsTuner::kModeTV);
    CKsTunerModeCaps caps;
    ASSERT_TRUE(ks.GetModeCaps(CKsTuner::kModeTV, &caps));
    EXPECT_LT(caps.nMinFrequency, caps.nMaxFrequency);
    EXPECT_EQ(caps.nStrategy, CKsTuner::kStrategyDriverTunes);
    EXPECT_FALSE(ks.GetModeCaps(2, &caps));  // radio: not offered
    EXPECT_FALSE(ks.SetMode(2));
    EXPECT_EQ(ks.GetMode(), CKsTuner::kModeTV);

    const uint32_t five = FrequencyOf(5), seven = FrequencyOf(7);
    ASSERT_NE(five, 0u);
    ASSERT_NE(seven, 0u);
    ASSERT_TRUE(ks.SetFrequency(int32_t(seven), CKsTuner::kModeTV, 0));
    EXPECT_EQ(Channel(), 7);
    EXPECT_EQ(ks.GetStatus(), int32_t(seven));
    ASSERT_TRUE(ks.SetFrequency(int32_t(five), CKsTuner::kModeTV, 0));
    EXPECT_EQ(Channel(), 5);

    // Outside the band: refused, the tuner stays.
    for (int32_t hz : {caps.nMinFrequency - 1, caps.nMaxFrequency + 1})
        EXPECT_FALSE(ks.SetFrequency(hz, CKsTuner::kModeTV, 0)) << hz;
    EXPECT_EQ(Channel(), 5);
    // Off the table's carriers (a hand-set frequency): tuned as it is, on the nearest channel.
    ASSERT_TRUE(ks.SetFrequency(int32_t(five) + 30000, CKsTuner::kModeTV, 0));
    EXPECT_EQ(Channel(), 5);
    EXPECT_EQ(ks.GetStatus(), int32_t(five) + 30000);

    // A standard given with the frequency goes to the tuner first.
    int32_t format = 0;
    tuner->getTvFormat(&format);
    const int32_t other = format == 1 ? 0x10 : 1;
    ASSERT_TRUE(ks.SetFrequency(int32_t(seven), CKsTuner::kModeTV, other));
    tuner->getTvFormat(&format);
    EXPECT_EQ(format, other);
    EXPECT_EQ(Channel(), 7);

    ks.Release();
    EXPECT_FALSE(ks.SetFrequency(int32_t(five), CKsTuner::kModeTV, 0));
    EXPECT_EQ(Channel(), 7);
}

} // namespace
