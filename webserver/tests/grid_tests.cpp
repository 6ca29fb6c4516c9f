/*
 * Renders guides built in memory and reads the HTML to check which programmes fall into the
 * two-hour window, how wide and in which style their cells are drawn, and which booking links they
 * carry. The fixture gathers channels in one snapshot and bookings in one list, renders them
 * through a tiny template and picks single cells out by programme title. A further test takes the
 * long way through files: a shifted sample guide is parsed, stored, loaded as a snapshot and
 * rendered with the real page template. The last one renders a small table directly.
 */
#include <gtest/gtest.h>

#include "pages.h"
#include "plat/base/paths.h"
#include "plat/base/process.h"
#include "records/guidetime.h"
#include "webtest.h"
#include "xmltvimport.h"

namespace {

int64_t At(int h, int m) { return GuideTimeFromFields(2008, 3, 5, h, m); }

class Grid : public ::testing::Test {
protected:
    void SetUp() override {
        webtest::UseUtc();
        // -1 marks a place without a device; the booking test later fills the first two places
        // with 0 and 1.
        snap_.deviceOrder.fill(-1);
    }
    // Puts one channel into both the line-up and the guide, with the id serving as description
    // too. A line-up entry without guide data has to be inserted by the test itself, as the orphan
    // below is.
    void AddChannel(const std::string& id, int number, std::vector<std::tuple<std::string, int64_t, int64_t>> progs) {
        CChannelData c;
        c.m_sId = id;
        c.m_sDesc = id;
        c.m_nNumber = number;
        snap_.lineup.push_back(c);
        auto t = std::make_unique<CChannelTrans>();
        t->m_Channel = c;
        for (auto& [title, s, e] : progs) {
            auto p = std::make_unique<CProgData>();
            p->m_sProgName = title;
            p->m_start = s;
            p->m_end = e;
            t->m_arProgs.push_back(std::move(p));
        }
        snap_.guide.push_back(std::move(t));
    }
    std::string Show(int64_t reference, int64_t now, int chans = 0) {
        ndxweb::GridInput in;
        in.reference = reference;
        in.now = now;
        in.channelOffset = chans;
        in.schedules = &schedules_;
        return ndxweb::ShowGuideGrid(
            "{#DataTable#}|{#PrevHours#} {#NextHours#} {#CurChan#} {#PrevChan#}", snap_, in);
    }
    // The cell whose text holds the title.
    static std::string CellOf(const std::string& page, const std::string& title) {
        // Finds the title in bold, steps back to the nearest guide cell and returns its opening
        // tag alone. An absent title gives an empty string, which the tests read as "not on the
        // page".
        const size_t at = page.find("<b>" + title + "</b>");
        if (at == std::string::npos)
            return {};
        const size_t td = page.rfind("<td class=\"TVList", at);
        return page.substr(td, page.find('>', td) - td + 1);
    }
    ndxweb::GuideSnapshot snap_;
    std::vector<CRecItem> schedules_;
};

TEST_F(Grid, WindowCellsAndWidths) {
    // Reference 10:29 opens the window at 10:00, so it ends at 12:00. Long is cut to 10:00-10:45
    // and fills three quarter-hour columns; Tiny1 lasts five minutes and still gets one.
    AddChannel("A", 1, {{"Early", At(9, 0), At(10, 0)},
                        {"Long", At(9, 0), At(10, 45)},
                        {"Tiny1", At(10, 45), At(10, 50)},
                        {"Tiny2", At(10, 50), At(11, 5)},
                        {"After", At(12, 0), At(13, 0)}});
    const std::string page = Show(At(10, 29), At(8, 0));
    EXPECT_EQ(CellOf(page, "Early"), "");  // ends at the window start
    EXPECT_EQ(CellOf(page, "After"), "");  // starts at the window end
    // A column is a ninth of the row: 100 / 9 gives 11 and 300 / 9 gives 33. The spans add up to 3
    // + 1 + 5 = 9.
    EXPECT_EQ(CellOf(page, "Long"), "<td class=\"TVListCellFuture\" valign=top width=\"33%\" colspan=3>");
    EXPECT_EQ(CellOf(page, "Tiny1"), "<td class=\"TVListCellFuture\" valign=top width=\"11%\">");
    // The last cell of a row takes up the columns left over.
    EXPECT_EQ(CellOf(page, "Tiny2"), "<td class=\"TVListCellFuture\" valign=top width=\"11%\" colspan=5>");
    // In template order: hours 1 and 5, channel offset 0, and the page before it at 0 - 10 = -10.
    EXPECT_NE(page.find("|1 5 0 -10"), std::string::npos);

    const std::string later = Show(At(10, 30), At(8, 0));
    // At 10:30 the window starts at 10:30: Long covers one unit only.
    EXPECT_EQ(CellOf(later, "Long"), "<td class=\"TVListCellFuture\" valign=top width=\"11%\">");
}

TEST_F(Grid, StatesAndBookingLinks) {
    // At 10:20 Past is over since 10:15, Now runs until 10:45 and Booked lies ahead.
    AddChannel("A", 1, {{"Past", At(9, 30), At(10, 15)}, {"Now", At(10, 15), At(10, 45)}, {"Booked", At(10, 45), At(11, 30)}});
    snap_.deviceNames = {"Tuner <One>", "Tuner Two"};
    snap_.deviceOrder = {0, 1, -1, -1, -1, -1, -1, -1, -1, -1};
    CRecItem rec;
    // The booking repeats the channel id and the exact times of the third programme.
    rec.m_sChannelID = "A";
    rec.m_start = At(10, 45);
    rec.m_end = At(11, 30);
    rec.m_nCapIndex = 0;
    rec.m_nStatus = 2;
    schedules_.push_back(rec);
    const std::string page = Show(At(10, 20), At(10, 20));
    EXPECT_EQ(CellOf(page, "Past"), "<td class=\"TVListCell\" valign=top width=\"11%\">");
    EXPECT_NE(CellOf(page, "Now").find("TVListCellNow"), std::string::npos);
    EXPECT_NE(CellOf(page, "Booked").find("TVListCellRecording"), std::string::npos);
    EXPECT_NE(page.find("  Recording"), std::string::npos);
    // Channel and Prog count from 0, so the third programme of the first channel is 0 and 2.
    EXPECT_NE(page.find("Action=Delete&amp;Channel=0&amp;Prog=2"), std::string::npos);
    EXPECT_NE(page.find("   Record with: "), std::string::npos);
    EXPECT_NE(page.find(">Tuner &lt;One&gt;</a>"), std::string::npos);
    EXPECT_NE(page.find("Cap=1&amp;Hours=0&amp;Chans=0\">Tuner Two</a>"), std::string::npos);
}

TEST_F(Grid, ChannelOffsetClampsAndUnknownChannelsAreLeftOut) {
    for (int i = 0; i < 12; ++i)
        AddChannel("C" + std::to_string(i), i + 1, {{"T" + std::to_string(i), At(10, 0), At(11, 0)}});
    CChannelData orphan;
    orphan.m_sId = "nowhere";
    // The line-up now has 13 entries: T0 at 0, the orphan at 1, and T1 to T11 at 2 to 12.
    snap_.lineup.insert(snap_.lineup.begin() + 1, orphan);
    std::string page = Show(At(10, 0), At(8, 0));
    EXPECT_NE(page.find("<b>T0</b>"), std::string::npos);
    // A page covers ten line-up entries, here 0 to 9, and T8 is the last of them.
    EXPECT_NE(page.find("<b>T8</b>"), std::string::npos);  // the orphan's place goes to the next
    EXPECT_EQ(page.find("<b>T9</b>"), std::string::npos);
    // Offset 99 is pulled back to the last entry, 12, where T11 stands; the page before starts at
    // 12 - 10 = 2.
    page = Show(At(10, 0), At(8, 0), 99);
    EXPECT_NE(page.find("<b>T11</b>"), std::string::npos);
    EXPECT_NE(page.find("|1 5 12 2"), std::string::npos);
    page = Show(At(10, 0), At(8, 0), -5);
    EXPECT_NE(page.find("<b>T0</b>"), std::string::npos);
}

// The run command moves the sample guide with the shift tool before it starts the server:
// at 01:00 (a faked clock) the first page of the guide shows programmes, as it does at
// midday.
TEST(SampleGuide, FirstPageShowsProgrammesWhateverTheHour) {
    webtest::UseUtc();
    const std::string data = plat::dataFolder();
    plat::makeFolders(data);
    for (int hour : {1, 5, 6, 12, 23}) {
        SCOPED_TRACE(hour);
        const std::string shifted = data + "/SampleGuide.xml";
        char now[32];
        // Hour 1 becomes 2026-03-05T01:00. The date must stay the same as the one given to the
        // grid below.
        std::snprintf(now, sizeof now, "2026-03-05T%02d:00", hour);
        plat::Process py;
        ASSERT_TRUE(py.start("/usr/bin/python3", {NDX_SHIFT_GUIDE, "--now", now, NDX_SAMPLE_GUIDE, shifted}));
        ASSERT_TRUE(py.wait(60000));
        ASSERT_EQ(py.exitCode(), 0);

        CXMLTVImport import;
        ASSERT_EQ(import.Parse(shifted), 0) << import.Error();
        CChannelDataArray guide;
        for (auto& c : import.Guide())
            guide.push_back(std::move(c));
        const std::string folder = data + "/Guide/Data";
        plat::makeFolders(folder);
        std::array<uint8_t, 80> block{};
        ASSERT_TRUE(guide.WriteStore(folder + "/EpgData.db", shifted, 1, 0, 0, block));
        ASSERT_TRUE(guide.WriteChannelList(folder + "/channels.xml"));

        auto snap = ndxweb::BuildGuideSnapshot(ndxweb::GuidePaths{data}, "Default", 0);
        ASSERT_TRUE(snap);
        ASSERT_FALSE(snap->guide.empty());
        const std::string tmpl = ndxweb::LoadPageTemplate(NDX_WEB_PAGES, "/EPG.ndx");
        ASSERT_FALSE(tmpl.empty());
        std::vector<CRecItem> none;
        ndxweb::GridInput in;
        // With the reference at the present moment, the window includes it, so a programme that is
        // on must show up in the Now style.
        in.reference = in.now = GuideTimeFromFields(2026, 3, 5, hour, 0);
        in.schedules = &none;
        const std::string page = ndxweb::ShowGuideGrid(tmpl, *snap, in);
        EXPECT_NE(page.find("TVListCellNow"), std::string::npos) << "nothing on now at " << now;
    }
}

TEST(Html, TableAttributes) {
    ndxweb::HtmlTable t(1);
    ndxweb::HtmlCell c;
    // Spans of 1 are left out of the tag, and align 3 is written as right.
    c.colspan = 1;
    c.rowspan = 1;
    c.align = 3;
    c.text = "x";
    t[0].cells.push_back(c);
    EXPECT_EQ(ndxweb::RenderHtmlTable(t), "<tr><td align=right>x</td></tr>\r\n");
}

} // namespace
