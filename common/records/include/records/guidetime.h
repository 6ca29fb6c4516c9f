#pragma once
// Guide time: how every guide and schedule time of the suite is held in memory and in the
// guide store (64-bit seconds).
//
// A guide time is the UTC instant in seconds since 1970; its broken-down fields
// (GuideFields) are the UTC wall-clock date and time that the files carry
// ("20080307 20:30"). Converting fields and times goes through these functions only —
// never through plat::toLocal/fromLocal — so that every program (shell, recording service,
// guide service, web server) agrees on the numbers. Unlike a local-time breakdown, this
// keeps every UTC minute distinct and exact across daylight-saving changes: no guide hour
// is skipped or doubled, durations stay true, and recording ids never collide.
//
// The present moment in guide time is GuideNow(); a guide time is shown to the user as
// the local time of the instant (GuideToLocal, FormatShortTime …).
#include <cstdint>
#include <string>

#include "plat/base/time.h"

using GuideTime = int64_t;

// UTC wall-clock fields of a guide time. A failed breakdown (a negative time, or one
// beyond year 9999) gives year, month and day 0 and hour and minute -1, as the files write
// it then.
struct GuideFields {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;
    int hour = -1;
    int minute = -1;
    int second = 0;
    int dayOfWeek = 0;  // 0 = Sunday
    bool valid = false;
};

GuideFields GuideTimeFields(GuideTime t);
// Fields to a guide time; out-of-range parts roll over into the next larger unit. -1 when
// the result lies before 1970 (a year 0 from an empty or broken text, for instance).
GuideTime GuideTimeFromFields(int year, int month, int day, int hour, int minute, int second = 0);

// The present moment in guide time (the system clock, or the clock set for tests).
GuideTime GuideNow();
// Tests pin the present moment; 0 returns to the system clock.
void SetGuideNowForTesting(GuideTime t);

// Guide time <-> system time (seconds since 1970, UTC), for wake timers, file times and
// anything compared with plat::now().
inline plat::Seconds GuideToSystemTime(GuideTime t) { return t; }
inline GuideTime SystemToGuideTime(plat::Seconds t) { return t; }
// The user's local wall-clock time of a guide time (what the screens show).
plat::LocalTime GuideToLocal(GuideTime t);
// A local wall-clock time (a manual booking's input) as a guide time.
GuideTime LocalToGuide(const plat::LocalTime& lt);

// "%04d%02d%02d %02d:%02d" of the UTC fields: the date-time text of `tvindo` programmes.
std::string FormatGuideDateTime(GuideTime t);
// Reads that form by position: year 0-3, month 4-5, day 6-7, hour 9-10, minute 12-13,
// each as leading decimal digits (0 when none).
GuideTime ParseGuideDateTime(const std::string& text);
// Schedule attributes: "%04d%02d%02d" and "%02d:%02d" of the UTC fields.
std::string FormatGuideDate(GuideTime t);
std::string FormatGuideClock(GuideTime t);
// Reads startdate (year 0-3, month 4-5, day 6-7) and starttime (hour 0-1, minute 3-4;
// the separator is not looked at).
GuideTime ParseGuideDateAndClock(const std::string& date, const std::string& clock);

// Display texts of a guide time in the user's local time. Empty for a negative time.
std::string FormatShortTime(GuideTime t);  // the locale's time of day without seconds
std::string FormatLongTime(GuideTime t);   // with seconds
std::string FormatShortDate(GuideTime t);  // "Fri, Mar 14"
// A calendar date (a guide's "2008-03-07", no time of day) in the locale's date form;
// empty for a date that does not exist.
std::string FormatLocaleDate(int year, int month, int day);
