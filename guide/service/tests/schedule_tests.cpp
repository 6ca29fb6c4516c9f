#include <gtest/gtest.h>

#include <cstdlib>

#include "EpgSchedule.h"
#include "plat/base/time.h"

namespace {

class ScheduleTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        plat::resetTimeZone();
    }
    static plat::Seconds local(int y, int mo, int d, int h, int mi, int s = 0) {
        return plat::fromLocal(plat::makeTime(y, mo, d, h, mi, s));
    }
};

TEST_F(ScheduleTest, NoNextRunDateArmsNothing) {
    CScheduleSettings s;
    EXPECT_FALSE(ComputeScheduleSpan(s, local(2024, 5, 10, 10, 0), false).bArmed);
    EXPECT_FALSE(ComputeScheduleSpan(s, local(2024, 5, 10, 10, 0), true).bArmed);
}

TEST_F(ScheduleTest, SpansAsTheTimerIsSet) {
    struct Case {
        const char* next;
        const char* runTime;
        int runDays;
        bool reset;
        int days, hours, minutes;
        const char* newDate;
    } cases[] = {
        // Tomorrow at 04:00 from 10:00:30: the 30 seconds are dropped.
        {"20240511", "04:00", 5, false, 0, 17, 59, ""},
        // Reset moves the date RunDays on from today.
        {"20240511", "04:00", 5, true, 4, 17, 59, "20240515"},
        // "4:30" takes its minute from characters 3 and 4: 04:00.
        {"20240511", "4:30", 5, false, 0, 17, 59, ""},
        {"20240511", "23:15", 5, false, 1, 13, 14, ""},
        // A run every 0 days would repeat at once; it counts as every day.
        {"20240511", "04:00", 0, true, 0, 17, 59, "20240511"},
    };
    for (const auto& c : cases) {
        CScheduleSettings s{c.next, c.runTime, c.runDays, true};
        auto r = ComputeScheduleSpan(s, local(2024, 5, 10, 10, 0, 30), c.reset);
        SCOPED_TRACE(std::string(c.next) + " " + c.runTime);
        EXPECT_TRUE(r.bArmed);
        EXPECT_EQ(r.nDays, c.days);
        EXPECT_EQ(r.nHours, c.hours);
        EXPECT_EQ(r.nMinutes, c.minutes);
        EXPECT_EQ(r.nDelaySeconds, c.days * 86400 + c.hours * 3600 + c.minutes * 60);
        EXPECT_EQ(r.sNewNextRunDate, c.newDate);
    }
}

TEST_F(ScheduleTest, PastDateStartsAtOnceAndDaylightChangeIsInTheCalendar) {
    CScheduleSettings past{"20240501", "04:00", 5, true};
    EXPECT_LE(ComputeScheduleSpan(past, local(2024, 5, 10, 10, 0), false).nDelaySeconds, 0);

    // Across the spring change the local night has 23 hours: 04:00 next day is 17 hours on.
    CScheduleSettings spring{"20240331", "04:00", 5, true};
    auto r = ComputeScheduleSpan(spring, local(2024, 3, 30, 10, 0), false);
    EXPECT_EQ(r.nHours, 17);
    EXPECT_EQ(r.nDays, 0);
}

TEST(ScheduleLine, Texts) {
    EXPECT_EQ(ScheduleLine("", "04:00", true), "Scheduling Not Active");
    EXPECT_EQ(ScheduleLine("20241228", "04:00", false), "Scheduling Not Running");
    EXPECT_EQ(ScheduleLine("20241228", "04:00", true), "Next download at 12/28/2024 04:00");
}

} // namespace
