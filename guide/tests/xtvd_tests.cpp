/*
 * Checks the XTVD guide reader on a sample file, on documents held in memory and on broken input.
 * The reader joins stations, line-up maps, schedules and programs into an array of channels, each
 * with its own list of programs, and reports the guide period and how the reading went. One test
 * carries that array on into a store and a channel list, so the result is also followed into the
 * files made from it.
 */
#include <gtest/gtest.h>

#include "guide/xtvdreader.h"
#include "ndx_test.h"
#include "plat/base/file.h"
#include "records/guidetime.h"

namespace {

// Names alone, in stored order, so one comparison checks both the number and the sequence of a
// channel's programs.
std::vector<std::string> Titles(const CChannelTrans& t) {
    std::vector<std::string> v;
    for (const auto& p : t.m_arProgs) v.push_back(p->m_sProgName);
    return v;
}

} // namespace

TEST(XtvdReader, SampleDocumentConverts) {
    CChannelDataArray arr;
    CXtvdReadResult r = ReadXtvdFile(NDX_DATA("sample.xtvd"), arr);
    ASSERT_TRUE(r.bParsed) << r.sError;
    ASSERT_TRUE(r.bEnded);
    EXPECT_EQ(r.tStart, GuideTimeFromFields(2008, 3, 7, 0, 0));
    EXPECT_EQ(r.tEnd, GuideTimeFromFields(2008, 3, 21, 0, 0));

    // One channel per map entry with a station; a station in two line-ups gives two.
    ASSERT_EQ(arr.size(), 4u);
    const CChannelData& wabc = arr[0]->m_Channel;
    EXPECT_EQ(wabc.m_sId, "10436");
    EXPECT_EQ(wabc.m_sDesc, "WABC");
    EXPECT_EQ(wabc.m_sDesc2, "WABC-TV & Friends");
    EXPECT_EQ(wabc.m_sAffiliate, "ABC Affiliate");
    EXPECT_EQ(wabc.m_nFccNumber, 7);
    EXPECT_EQ(wabc.m_nNumber, 7);
    EXPECT_EQ(wabc.m_nMinorNumber, 1);
    EXPECT_EQ(arr[1]->m_Channel.m_sDesc, "AMC");
    EXPECT_EQ(arr[1]->m_Channel.m_nNumber, 30);
    EXPECT_EQ(arr[1]->m_Channel.m_nFccNumber, 0);
    EXPECT_EQ(arr[2]->m_Channel.m_sId, "99999");  // a station never listed: no names
    EXPECT_EQ(arr[2]->m_Channel.m_sDesc, "");
    EXPECT_EQ(arr[2]->m_Channel.m_nNumber, 44);
    // The same station again, from the other line-up. The id belongs to the station but the
    // numbers to the map entry, hence minor number 0 here and 1 on the first channel.
    EXPECT_EQ(arr[3]->m_Channel.m_sId, "10436");
    EXPECT_EQ(arr[3]->m_Channel.m_nMinorNumber, 0);

    // Schedules, completed from programs, genres and the production crew.
    EXPECT_EQ(Titles(*arr[0]), (std::vector<std::string>{"News at Eight", ""}));
    EXPECT_EQ(Titles(*arr[3]), Titles(*arr[0]));
    // Both channels of station 10436 get the full schedule, but each has its own program objects,
    // so changing a program in one leaves the other as it was.
    EXPECT_NE(arr[3]->m_arProgs[0].get(), arr[0]->m_arProgs[0].get());
    EXPECT_TRUE(arr[2]->m_arProgs.empty());
    const CProgData& news = *arr[0]->m_arProgs[0];
    EXPECT_EQ(news.m_start, GuideTimeFromFields(2008, 3, 7, 20, 0));
    // A schedule entry gives a start and a duration, so the end is computed: 30 minutes add 1800
    // seconds.
    EXPECT_EQ(news.m_end, news.m_start + 1800);
    EXPECT_EQ(news.m_sProgRating, "TV-PG");
    // The flags are separate bits in one number, so two of them set give 5 here.
    EXPECT_EQ(news.m_iFlags, 1 | 4);
    EXPECT_EQ(news.m_sProgSubTitle, "Weekend Edition");
    EXPECT_EQ(news.m_sProgDesc, "The day's news,and the weather.");
    EXPECT_EQ(news.m_sProgSeriesID, "SH0001");
    EXPECT_EQ(news.m_sProgStarRating, "***");
    EXPECT_EQ(news.m_iRunTime, 30);
    EXPECT_EQ(news.m_arCategories, (std::vector<std::string>{"News"}));
    const CProgData& bare = *arr[0]->m_arProgs[1];  // no program record: schedule values only
    EXPECT_EQ(bare.m_end - bare.m_start, 3600);
    EXPECT_EQ(bare.m_iFlags, 0);

    ASSERT_EQ(arr[1]->m_arProgs.size(), 1u);
    const CProgData& film = *arr[1]->m_arProgs[0];
    EXPECT_EQ(film.m_sProgName, "The Long Film");
    EXPECT_EQ(film.m_iFlags, 8 | 2);  // "True" is not "true"
    EXPECT_EQ(film.m_end - film.m_start, 5400);
    EXPECT_EQ(film.m_iRunTime, 90);
    EXPECT_EQ(film.m_sProgMpaaRating, "PG-13");
    EXPECT_EQ(film.m_sProgYear, "1999");
    EXPECT_EQ(film.m_arCategories, (std::vector<std::string>{"Drama", "Romance", "Film"}));
    EXPECT_EQ(film.m_arCrew, (std::vector<CProgCrew>{{"Director", "Ann", "Lee"}, {"Actor", "Bob", "Smith"}}));
}

TEST(XtvdReader, StoreAndChannelListFromTheJobsGuide) {
    std::string dir = ndx::test::home() + "/xtvd";
    ASSERT_TRUE(plat::makeFolders(dir));
    std::string source = dir + "/guide.xtvd";
    ASSERT_TRUE(plat::copyFile(NDX_DATA("sample.xtvd"), source));
    CChannelDataArray arr;
    CXtvdReadResult r = ReadXtvdFile(source, arr);
    ASSERT_TRUE(r.bEnded);
    ASSERT_TRUE(arr.WriteStore(dir + "/EpgData.db", source, 2, r.tStart, r.tEnd, {}));
    ASSERT_TRUE(arr.WriteChannelList(dir + "/channels.xml"));
    EXPECT_TRUE(arr.ReadStore(dir + "/EpgData.db", source, true));
    std::string list = plat::readFile(dir + "/channels.xml").value_or("");
    // The id joins channel number and call sign, so both WABC channels share "7 WABC" and differ
    // only in minornumber; without a call sign the station id stands alone. The numbers run 7, 7,
    // 30, 44, although the array held AMC second and the other WABC last.
    EXPECT_EQ(list,
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<channels>\r\n"
              "\t<channel id=\"7 WABC\" name=\"WABC\" othername=\"WABC-TV &amp; Friends\" affiliate=\"ABC Affiliate\" "
              "fccnum=\"7\" number=\"7\" minornumber=\"1\" />\r\n"
              "\t<channel id=\"7 WABC\" name=\"WABC\" othername=\"WABC-TV &amp; Friends\" affiliate=\"ABC Affiliate\" "
              "fccnum=\"7\" number=\"7\" minornumber=\"0\" />\r\n"
              "\t<channel id=\"30 AMC\" name=\"AMC\" othername=\"American Movie Classics\" affiliate=\"Satellite\" "
              "fccnum=\"0\" number=\"30\" minornumber=\"0\" />\r\n"
              "\t<channel id=\"99999\" name=\"\" othername=\"\" affiliate=\"\" fccnum=\"0\" number=\"44\" "
              "minornumber=\"0\" />\r\n"
              "</channels>\r\n");
}

TEST(XtvdReader, PrefixesLongTextsAndBrokenDocuments) {
    std::string longDesc(20000, 'x');
    // Every element has the prefix t:, which the reader must see past. Schedules come before
    // programs, so the title of P can be filled in only after the schedule entry that names it has
    // been read.
    std::string doc =
        "<t:xtvd xmlns:t='urn:TMSWebServices' from='2008-03-07T00:00:00Z'><t:stations><t:station id='1'>"
        "<t:callSign>K1</t:callSign></t:station></t:stations><t:lineups><t:lineup><t:map station='1' channel='2'/>"
        "</t:lineup></t:lineups><t:schedules><t:schedule program='P' station='1' time='2008-03-07T01:02:03Z' "
        "duration='PT00H10M'/></t:schedules><t:programs><t:program id='P'><t:title>T</t:title><t:description>" +
        longDesc + "</t:description></t:program></t:programs><t:genres/></t:xtvd>";
    CChannelDataArray arr;
    CXtvdReadResult r = ReadXtvdMemory(doc, arr);
    ASSERT_TRUE(r.bEnded) << r.sError;
    EXPECT_EQ(r.tEnd, 0);  // no "to"
    ASSERT_EQ(arr.size(), 1u);
    EXPECT_EQ(arr[0]->m_Channel.m_sDesc, "K1");
    const CProgData& p = *arr[0]->m_arProgs[0];
    EXPECT_EQ(p.m_start, GuideTimeFromFields(2008, 3, 7, 1, 2, 3));
    EXPECT_EQ(p.m_sProgName, "T");
    // Of 20000 characters the first 12191 are kept. The text is cut rather than dropped, and the
    // document is still read to its end.
    EXPECT_EQ(p.m_sProgDesc, std::string(12191, 'x'));

    // Three ways to fail: a document that stops inside the long description, a closing tag that
    // does not match, and no text at all. Each has to leave an error text and both flags false.
    for (std::string bad : {doc.substr(0, doc.size() / 2), std::string("<xtvd><stations></xtvd>"), std::string()}) {
        CChannelDataArray a;
        CXtvdReadResult b = ReadXtvdMemory(bad, a);
        EXPECT_FALSE(b.bParsed);
        EXPECT_FALSE(b.bEnded);
        EXPECT_FALSE(b.sError.empty());
    }
    CChannelDataArray none;
    EXPECT_FALSE(ReadXtvdFile(ndx::test::home() + "/missing.xtvd", none).bParsed);

    // Absurd numbers in times and durations are read, not overflowed.
    CChannelDataArray huge;
    // 99999999999 is beyond a 32-bit integer, whose largest value is 2147483647. It appears here
    // as year, channel, hour and duration, and with a minus sign in the run time.
    CXtvdReadResult h = ReadXtvdMemory(
        "<xtvd from='99999999999-01-01T00:00:00Z'><lineups><map station='1' channel='99999999999'/></lineups>"
        "<schedules><schedule program='P' station='1' time='2008-03-07T99999999999:00:00Z' "
        "duration='PT99999999999H99999999999M'/></schedules><programs><program id='P'>"
        "<runTime>PT99999999999H-99999999999M</runTime></program></programs></xtvd>",
        huge);
    ASSERT_TRUE(h.bEnded) << h.sError;
    ASSERT_EQ(huge.size(), 1u);
    ASSERT_EQ(huge[0]->m_arProgs.size(), 1u);
    // Only the order of the two times is checked, not their values. A duration that wrapped round
    // to a negative number would put the end before the start.
    EXPECT_GT(huge[0]->m_arProgs[0]->m_end, huge[0]->m_arProgs[0]->m_start);
}
