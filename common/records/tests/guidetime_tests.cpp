#include <gtest/gtest.h>

#include <cstdlib>

#include "plat/base.h"
#include "records/guidetime.h"
#include "records/records.h"

namespace {

class GuideTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "Europe/Berlin", 1);
        setenv("LC_ALL", "C", 1);
        plat::resetTimeZone();
    }
};

// Guide texts carry UTC; Berlin leaves winter time at 01:00 UTC on 31 March 2024 and
// summer time at 01:00 UTC on 27 October 2024. Every UTC minute stays distinct and exact
// around both changes, although the local clock skips or repeats an hour.
TEST_F(GuideTimeTest, UtcFieldsAcrossDaylightSavingChanges) {
    struct Case { const char* text; int localHour; bool dst; };
    const Case spring[] = {{"20240331 00:30", 1, false}, {"20240331 01:30", 3, true}, {"20240331 02:30", 4, true}};
    const Case autumn[] = {{"20241027 00:30", 2, true}, {"20241027 01:30", 2, false}, {"20241027 02:30", 3, false}};
    for (const auto* cases : {spring, autumn}) {
        GuideTime prev = -1;
        for (int i = 0; i < 3; ++i) {
            const Case& c = cases[i];
            GuideTime t = ParseGuideDateTime(c.text);
            EXPECT_EQ(FormatGuideDateTime(t), c.text);
            if (prev >= 0) {
                EXPECT_EQ(t - prev, 3600) << c.text;  // an hour apart, as in UTC
            }
            plat::LocalTime lt = GuideToLocal(t);
            EXPECT_EQ(lt.hour, c.localHour) << c.text;
            EXPECT_EQ(lt.dst, c.dst) << c.text;
            // A local time of the repeated hour means its first pass (a manual booking
            // cannot tell them apart); every other local time maps back exactly.
            bool repeated = cases == autumn && i == 1;
            EXPECT_EQ(LocalToGuide(lt), repeated ? t - 3600 : t) << c.text;
            prev = t;
        }
    }
}

TEST_F(GuideTimeTest, RecordingIdsAcrossDaylightSavingChanges) {
    CRecItem r;
    r.m_sChannelID = "1001";
    r.m_nCapIndex = 0;
    std::vector<std::string> ids;
    for (const char* text : {"20240331 00:30", "20240331 01:30", "20240331 02:30", "20241027 00:30",
                             "20241027 01:30"}) {
        r.m_start = ParseGuideDateTime(text);
        r.MakeId();
        ids.push_back(r.m_sID);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"2024033100301001" "00", "2024033101301001" "00",
                                             "2024033102301001" "00", "2024102700301001" "00",
                                             "2024102701301001" "00"}));
    // The two airings at 02:30 local time on the autumn day stay two bookings.
    EXPECT_NE(ids[3], ids[4]);
}

TEST_F(GuideTimeTest, IdsAndFailedBreakdowns) {
    GuideTime t = GuideTimeFromFields(2008, 3, 5, 9, 5);
    EXPECT_EQ(CRecItem::MakeId(t, "ABC", 1), "200803050905ABC01");
    EXPECT_EQ(CRecItem::MakeId(t, "ABC", -1), "200803050905ABC-1");
    EXPECT_EQ(CRecItem::MakeId(t, "ABC", 1), CRecItem::MakeId(t + 59, "ABC", 1));  // same minute: same booking
    EXPECT_EQ(CRecItem::MakeId(-1, "ABC", 1), "00000000-1-1ABC01");

    CSerItem s;
    s.m_start = t;
    s.m_sChannelID = "ABC";
    s.m_nCapIndex = 2;
    s.MakeId();
    EXPECT_EQ(s.m_sID, "050905ABC02");
    s.m_start = -1;
    s.MakeId();
    EXPECT_EQ(s.m_sID, "00-1-1ABC02");

    EXPECT_EQ(FormatGuideDateTime(-1), "00000000 -1:-1");
    EXPECT_EQ(FormatGuideDate(-1), "00000000");
    EXPECT_EQ(FormatGuideClock(-1), "-1:-1");
}

TEST_F(GuideTimeTest, ParsingByPosition) {
    const GuideTime t = GuideTimeFromFields(2008, 3, 7, 20, 30);
    struct Case { const char* date; const char* clock; GuideTime want; };
    for (Case c : {Case{"20080307", "20:30", t}, Case{"20080307", "20.30", t},
                   Case{"20080306", "44:30", t},            // parts out of range roll over
                   Case{"20080229", "24:00", t - 6 * 86400 - 20 * 3600 - 30 * 60},
                   Case{"", "", -1},                           // year 0 cannot be a guide time
                   Case{"2008", "", GuideTimeFromFields(2007, 11, 30, 0, 0)}})  // month and day 0
        EXPECT_EQ(ParseGuideDateAndClock(c.date, c.clock), c.want) << c.date << " " << c.clock;
    EXPECT_EQ(ParseGuideDateTime("20080307 20:30"), t);
    EXPECT_EQ(ParseGuideDateTime("garbage"), -1);
}

TEST_F(GuideTimeTest, DisplayTexts) {
    GuideTime t = GuideTimeFromFields(2008, 3, 14, 12, 0, 5);  // 13:00:05 in Berlin
    EXPECT_EQ(FormatShortDate(t), "Fri, Mar 14");
    EXPECT_EQ(FormatShortTime(t), "13:00");
    EXPECT_EQ(FormatLongTime(t), "13:00:05");
    for (GuideTime neg : {GuideTime{-1}, GuideTime{-86400}}) {
        EXPECT_EQ(FormatShortDate(neg), "");
        EXPECT_EQ(FormatShortTime(neg), "");
        EXPECT_EQ(FormatLongTime(neg), "");
    }
}

TEST_F(GuideTimeTest, NowCanBePinned) {
    SetGuideNowForTesting(12345);
    EXPECT_EQ(GuideNow(), 12345);
    SetGuideNowForTesting(0);
    EXPECT_NEAR(static_cast<double>(GuideNow()), static_cast<double>(plat::now()), 5.0);
}

} // namespace
