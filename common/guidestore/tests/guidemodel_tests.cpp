/*
 * Checks the guide model by round trips through real files in the test's home folder. Small
 * helpers build channels and programmes in memory; the tests write them as a store and a channel
 * list, load them again and compare. The last test uses the in-memory model as the yardstick for
 * the one that reads from disk, with a whole store, a replaced one, a truncated one and a missing
 * one.
 */
#include <gtest/gtest.h>

#include "guidestore/guidemodel.h"
#include "guidestore/guidestore.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "plat/base/time.h"
#include "records/guidetime.h"

namespace {

std::string ModelPath(const std::string& name) { return ndx::test::home() + "/" + name; }

// The reference stays valid while more channels are added, because the array holds pointers and
// the channel itself does not move. The tests rely on this.
CChannelTrans& AddChannel(CChannelDataArray& arr, const std::string& id, int number, const std::string& name) {
    auto t = std::make_unique<CChannelTrans>();
    t->m_Channel.m_sId = id;
    t->m_Channel.m_nNumber = number;
    t->m_Channel.m_sDesc = name;
    arr.push_back(std::move(t));
    return *arr.back();
}

// Times are stored as given, with no check of their order; the reference stays valid as in
// AddChannel.
CProgData& AddProg(CChannelTrans& t, const std::string& title, int64_t start, int64_t end) {
    auto p = std::make_unique<CProgData>();
    p->m_sProgName = title;
    p->m_start = start;
    p->m_end = end;
    t.m_arProgs.push_back(std::move(p));
    return *t.m_arProgs.back();
}

} // namespace

// Covers the renaming of ids, the header fields, and loading into models that do and do not have
// the stored channels.
TEST(GuideModel, WriteStoreRenamesChannelsAndReadsBack) {
    std::string source = ModelPath("guide.xtvd"), store = ModelPath("EpgData.db");
    ASSERT_TRUE(plat::writeFileAtomic(source, "<xtvd/>"));
    CChannelDataArray arr;
    CChannelTrans& a = AddChannel(arr, "10001", 5, "WABC");
    CProgData& p = AddProg(a, "News", 1000, 2000);
    p.m_arCategories = {"News"};
    p.m_arCrew = {{"Host", "Ann", "Lee"}};
    AddChannel(arr, "10002", 0, "KXYZ");   // number 0 keeps its id
    AddChannel(arr, "10003", 7, "");       // no name keeps its id
    std::array<uint8_t, 80> block{};
    // A byte outside the first four, which WriteHeader fills with the kind, so it must come back
    // unchanged.
    block[10] = 0x55;
    ASSERT_TRUE(arr.WriteStore(store, source, 2, 100, 200, block));
    EXPECT_EQ(arr[0]->m_Channel.m_sId, "5 WABC");
    EXPECT_EQ(arr[1]->m_Channel.m_sId, "10002");
    EXPECT_EQ(arr[2]->m_Channel.m_sId, "10003");

    ndx::CGuideStoreReader rd;
    ASSERT_TRUE(rd.Open(store));
    ndx::CGuideStoreHeader h;
    ASSERT_TRUE(rd.ReadHeader(h));
    EXPECT_EQ(h.SourceKind(), 2u);
    EXPECT_EQ(h.abBlock[10], 0x55);
    EXPECT_EQ(h.tStart, 100);
    EXPECT_EQ(h.tEnd, 200);

    EXPECT_TRUE(arr.ReadStore(store, source, true));
    // The load appends to the channels the model already has.
    CChannelDataArray model;
    // Taken after WriteStore, so these are the new ids; number and name play no part in the
    // matching.
    for (const auto& t : arr) AddChannel(model, t->m_Channel.m_sId, 0, "");
    ASSERT_TRUE(model.ReadStore(store, source, false));
    ASSERT_EQ(model[0]->m_arProgs.size(), 1u);
    EXPECT_EQ(*model[0]->m_arProgs[0], p);
    // A model without the stored channels cannot take the store.
    CChannelDataArray other;
    AddChannel(other, "5 WABC", 0, "");
    EXPECT_FALSE(other.ReadStore(store, source, false));
    // The first stored channel was found and filled before the reading stopped at the unknown
    // 10002, so its one programme stays.
    EXPECT_EQ(other[0]->m_arProgs.size(), 1u);

    // A missing guide file writes nothing.
    EXPECT_FALSE(arr.WriteStore(ModelPath("none.db"), ModelPath("none.xml"), 2, 0, 0, block));
    EXPECT_FALSE(plat::fileExists(ModelPath("none.db")));
}

// Two channels share number 9 to show that equal numbers keep their order.
TEST(GuideModel, ChannelListInNumberOrder) {
    CChannelDataArray arr;
    AddChannel(arr, "x", 9, "Nine");
    AddChannel(arr, "y", 2, "Two");
    AddChannel(arr, "z", 9, "Nine again");
    AddChannel(arr, "w", 0, "Zero");
    std::string path = ModelPath("channels.xml");
    ASSERT_TRUE(arr.WriteChannelList(path));
    std::string text = plat::readFile(path).value_or("");
    size_t w = text.find("id=\"w\""), y = text.find("id=\"y\""), x = text.find("id=\"x\""), z = text.find("id=\"z\"");
    // Finding z is enough: a missing id gives npos, the largest value, and would break the chain
    // of comparisons below.
    ASSERT_NE(z, std::string::npos);
    EXPECT_LT(w, y);
    EXPECT_LT(y, x);
    EXPECT_LT(x, z);

    // The store and then the channel list make the service's loaded guide.
    std::string source = ModelPath("g.xml"), store = ModelPath("g.db");
    ASSERT_TRUE(plat::writeFileAtomic(source, "<tv/>"));
    // Channel y is the only one given a programme; with number 2 and name Two its id becomes "2
    // Two".
    AddProg(*arr[1], "Show", 10, 20);
    ASSERT_TRUE(arr.WriteStore(store, source, 1, 0, 0, {}));
    // Written again because WriteStore has just changed the ids. With the first list, the stored
    // "2 Two" would match no channel.
    ASSERT_TRUE(arr.WriteChannelList(path));
    CChannelDataArray loaded;
    ASSERT_TRUE(LoadGuide(loaded, store, path));
    ASSERT_EQ(loaded.size(), 1u);  // channels without programmes are dropped
    EXPECT_EQ(loaded[0]->m_Channel.m_sId, "2 Two");
}

// Two programmes meet at 21:30, which gives a gapless evening from 20:00 to 23:00 for the queries
// by index and by time.
TEST(GuideModel, Queries) {
    ::setenv("TZ", "UTC", 1);
    // With UTC set, a local time and the guide time made from it show the same clock reading, so
    // the expected values hold on every machine.
    plat::resetTimeZone();
    CChannelDataArray arr;
    EXPECT_EQ(arr.GetEPGDataCount("c1"), 0);
    CChannelTrans& c = AddChannel(arr, "c1", 3, "One");
    CProgData& p = AddProg(c, "Film", GuideTimeFromFields(2024, 5, 6, 20, 0), GuideTimeFromFields(2024, 5, 6, 21, 30));
    p.m_iRunTime = 90;
    p.m_arCategories = {"Drama"};
    AddProg(c, "Late", GuideTimeFromFields(2024, 5, 6, 21, 30), GuideTimeFromFields(2024, 5, 6, 23, 0));
    EXPECT_EQ(arr.GetEPGDataCount("c1"), 2);
    // Channel ids are compared with case.
    EXPECT_EQ(arr.GetEPGDataCount("C1"), 0);

    // Two programmes make 0 and 1 valid; these are the nearest values outside.
    for (int bad : {-1, 2}) EXPECT_TRUE(arr.GetEPGData("c1", bad).empty()) << bad;
    EXPECT_TRUE(arr.GetEPGData("nope", 0).empty());

    plat::xml::Document doc = arr.GetEPGData("c1", 0);
    ASSERT_FALSE(doc.empty());
    EXPECT_EQ(doc.documentElement().name(), "recordedindo");
    EXPECT_EQ(doc.selectSingleNode("//channel/@id").text(), "c1");
    EXPECT_EQ(doc.selectSingleNode("//program/runtime").text(), "90");
    EXPECT_EQ(doc.selectSingleNode("//program/flags").text(), "0");
    EXPECT_EQ(doc.selectSingleNode("//program/start").text(), "20240506 20:00");
    EXPECT_EQ(doc.selectSingleNode("//genres/genre").text(), "Drama");

    plat::LocalTime lt = plat::makeTime(2024, 5, 6, 21, 45);
    plat::xml::Document byDate = arr.GetEPGDataByDate("c1", plat::toOleDate(lt));
    EXPECT_EQ(byDate.selectSingleNode("//program/title").text(), "Late");
    // The minutes stay, so this asks for 23:45, after Late has ended at 23:00.
    lt.hour = 23;
    byDate = arr.GetEPGDataByDate("c1", plat::toOleDate(lt));
    EXPECT_TRUE(byDate.selectSingleNode("//channel"));  // the channel alone
    EXPECT_FALSE(byDate.selectSingleNode("//program"));

    auto copy = CopyWithProgrammes(c);
    ASSERT_EQ(copy->m_arProgs.size(), 2u);
    EXPECT_EQ(*copy->m_arProgs[0], p);
    // Equal content but different objects: the copy must not share programmes with its source.
    EXPECT_NE(copy->m_arProgs[0].get(), c.m_arProgs[0].get());
}

// Runs the same queries against both models and compares the XML, so a change to one that the
// other does not follow shows up here.
TEST(GuideModel, StoredGuideAnswersAsTheLoadedOne) {
    ::setenv("TZ", "UTC", 1);
    plat::resetTimeZone();
    // Duplicate ids, a channel without programmes, wide and long texts, crew and categories.
    CChannelDataArray arr;
    CChannelTrans& a = AddChannel(arr, "a", 1, "");
    CChannelTrans& b = AddChannel(arr, "b", 0, "Bee");
    AddChannel(arr, "empty", 0, "");
    // The list sorts to b, empty, a, a, while the store holds a, b, empty, a. The first stored a
    // goes to the first match at index 2, the last one matches at its own index 3, so both keep
    // their own programmes.
    CChannelTrans& a2 = AddChannel(arr, "a", 1, "");
    // Odd turns go to a and even ones to b, 20 each. From turn 24 on the hours repeat, so some
    // times are covered by two programmes and the first must win.
    for (int i = 0; i < 40; ++i) {
        CProgData& p = AddProg(i % 2 ? a : b, "T" + std::to_string(i), GuideTimeFromFields(2024, 5, 6, i % 24, 0),
                               GuideTimeFromFields(2024, 5, 6, i % 24, 50));
        // Lengths run from 0 to 3783 bytes plus a two-byte UTF-8 character, so record sizes vary
        // widely.
        p.m_sProgDesc = std::string(static_cast<size_t>(i * 97), 'd') + "\xC3\xA9";
        p.m_arCategories = {"Cat" + std::to_string(i)};
        p.m_arCrew = {CProgCrew{"Actor", "First " + std::to_string(i), "Last"}};
        p.m_iRunTime = i;
    }
    AddProg(a2, "second a", 1, 2);
    const std::string source = ModelPath("s.xml"), store = ModelPath("s.db"), list = ModelPath("s-channels.xml");
    ASSERT_TRUE(plat::writeFileAtomic(source, "<tv/>"));
    ASSERT_TRUE(arr.WriteStore(store, source, 1, 0, 0, {}));
    ASSERT_TRUE(arr.WriteChannelList(list));

    CChannelDataArray loaded;
    ASSERT_TRUE(LoadGuide(loaded, store, list));
    CStoredGuide stored;
    ASSERT_TRUE(stored.Load(store, list));
    ASSERT_EQ(stored.size(), loaded.size());
    // The store replaced by a new one: the loaded guide keeps answering from its own.
    ASSERT_TRUE(plat::writeFileAtomic(store, "replaced"));

    // No id was renamed here, since each channel lacks a number or a name; "1 a" and "Bee" are
    // therefore unknown ids, like "none".
    for (const char* id : {"1 a", "a", "Bee", "b", "empty", "none"}) {
        EXPECT_EQ(stored.GetEPGDataCount(id), loaded.GetEPGDataCount(id)) << id;
        // Valid indexes for a and b are 0 to 19, so the range goes past both ends.
        for (int i = -1; i <= 21; ++i)
            EXPECT_EQ(stored.GetEPGData(id, i).xml(), loaded.GetEPGData(id, i).xml()) << id << " " << i;
        // Each programme runs from the full hour to ten minutes to the next, so ten past falls
        // inside one. Hour 0 belongs to b, hours 5 and 23 to a.
        for (int h : {0, 5, 23}) {
            const double when = plat::toOleDate(plat::makeTime(2024, 5, 6, h, 10));
            EXPECT_EQ(stored.GetEPGDataByDate(id, when).xml(), loaded.GetEPGDataByDate(id, when).xml()) << id;
        }
    }

    // A damaged store: what was read before stays, as with the loaded guide.
    ASSERT_TRUE(arr.WriteStore(store, source, 1, 0, 0, {}));
    std::string bytes = plat::readFile(store).value_or("");
    // Two thirds of the file leaves the header whole and cuts into the programmes.
    ASSERT_TRUE(plat::writeFileAtomic(store, bytes.substr(0, bytes.size() * 2 / 3)));
    EXPECT_EQ(stored.Load(store, list), LoadGuide(loaded, store, list));
    ASSERT_EQ(stored.size(), loaded.size());
    for (size_t c = 0; c < loaded.size(); ++c)
        EXPECT_EQ(stored.GetEPGDataCount(loaded[c]->m_Channel.m_sId), loaded.GetEPGDataCount(loaded[c]->m_Channel.m_sId));
    EXPECT_FALSE(stored.Load(ModelPath("missing.db"), list));
    // With no store to index, the listed channels have no offsets, so Load drops them all. Nothing
    // from the earlier load remains either.
    EXPECT_TRUE(stored.empty());
}
