#pragma once
// The download schedule rule: the profile values to the next download moment.
#include <cstdint>
#include <string>

#include "plat/base/time.h"

struct CScheduleSettings {
    std::string sNextRunDate;  // "%04d%02d%02d"; empty: scheduling not active
    std::string sRunTime = "04:00";
    int nRunDays = 5;
    bool bWake = true;
};

struct CScheduleResult {
    bool bArmed = false;           // false: nothing to arm (no NextRunDate)
    int nDays = 0, nHours = 0, nMinutes = 0;
    int64_t nDelaySeconds = 0;     // days, hours and minutes in seconds (<= 0: at once)
    std::string sNewNextRunDate;   // set with reset: the value to store
};

// The time to wait from now for the next scheduled download; with bReset the next date is
// moved RunDays days on from now. Days, hours and minutes are truncated toward zero and the
// seconds dropped, as the timer is set.
CScheduleResult ComputeScheduleSpan(const CScheduleSettings& s, plat::Seconds now, bool bReset);

// The tray's schedule line: "Scheduling Not Active", "Next download at mm/dd/yyyy hh:mm"
// or "Scheduling Not Running".
std::string ScheduleLine(const std::string& sNextRunDate, const std::string& sRunTime,
                         bool bTimerRunning);
