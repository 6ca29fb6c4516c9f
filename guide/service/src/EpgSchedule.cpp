/*
 * Turns the stored next run date and run time into a waiting time, and into the line of text that
 * reports the schedule. Dates are taken apart by character position, so they must be eight digits
 * in the order year, month, day. The caller passes in the current time and stores a new date
 * itself.
 */
#include "EpgSchedule.h"

#include "plat/base/text.h"

namespace {

// Gives 0 when the text ends before pos, where substr could throw.
int digits(const std::string& s, size_t pos, size_t n) {
    if (pos >= s.size())
        return 0;
    return static_cast<int>(plat::leadingInt(s.substr(pos, n)));
}

} // namespace

CScheduleResult ComputeScheduleSpan(const CScheduleSettings& s, plat::Seconds now, bool bReset) {
    CScheduleResult r;
    if (s.sNextRunDate.empty())
        return r;
    // The minute digits are characters 3 and 4 whatever the hour looks like ("4:30" is 04:00).
    const int hour = digits(s.sRunTime, 0, 2);
    const int minute = digits(s.sRunTime, 3, 2);
    plat::Seconds next;
    if (bReset) {
        // A run every 0 or fewer days would start the next download as soon as one ends.
        const int days = s.nRunDays < 1 ? 1 : s.nRunDays;
        // Only the local date is kept; the time of day comes from sRunTime. From 10:00 on the 1st,
        // 5 days and 04:00 give 04:00 on the 6th.
        const plat::LocalTime d = plat::toLocal(now + static_cast<plat::Seconds>(days) * 86400);
        r.sNewNextRunDate = plat::strprintf("%04d%02d%02d", d.year, d.month, d.day);
        next = plat::fromLocal(plat::makeTime(d.year, d.month, d.day, hour, minute, 0));
    } else {
        next = plat::fromLocal(plat::makeTime(digits(s.sNextRunDate, 0, 4),
                                              digits(s.sNextRunDate, 4, 2),
                                              digits(s.sNextRunDate, 6, 2), hour, minute, 0));
    }
    // A moment already past gives a negative difference. 93784 seconds become 1 day, 2 hours and 3
    // minutes, a delay of 93780.
    const int64_t diff = next - now;
    r.nDays = static_cast<int>(diff / 86400);
    r.nHours = static_cast<int>(diff / 3600 - static_cast<int64_t>(r.nDays) * 24);
    r.nMinutes = static_cast<int>(diff / 60 - (diff / 3600) * 60);
    r.nDelaySeconds = static_cast<int64_t>(r.nDays) * 86400 + r.nHours * 3600 + r.nMinutes * 60;
    r.bArmed = true;
    return r;
}

std::string ScheduleLine(const std::string& sNextRunDate, const std::string& sRunTime,
                         bool bTimerRunning) {
    if (sNextRunDate.empty())
        return "Scheduling Not Active";
    if (!bTimerRunning)
        return "Scheduling Not Running";
    return plat::strprintf("Next download at %02d/%02d/%04d %s", digits(sNextRunDate, 4, 2),
                           digits(sNextRunDate, 6, 2), digits(sNextRunDate, 0, 4),
                           sRunTime.c_str());
}
