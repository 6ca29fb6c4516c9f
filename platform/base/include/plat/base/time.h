#pragma once
// Local time, time-zone biases, OLE dates and 64-bit second counts.
#include <cstdint>
#include <ctime>
#include <string>

namespace plat {

// Seconds since 1970-01-01 UTC.
using Seconds = int64_t;

// Broken-down time with the fields the system's time records carry.
struct LocalTime {
    int year = 1970;
    int month = 1;      // 1..12
    int day = 1;        // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int dayOfWeek = 4;  // 0 = Sunday
    int dayOfYear = 0;  // 0..365
    bool dst = false;
    bool operator==(const LocalTime&) const = default;
};

Seconds now();
int64_t nowMilliseconds();          // wall clock
int64_t monotonicMilliseconds();    // steady clock, for time-outs

LocalTime toLocal(Seconds t);
LocalTime toUtc(Seconds t);
// Local broken-down time to seconds; an hour skipped by a daylight-saving change moves
// forward, an hour repeated takes the first (standard mktime with isdst = -1).
Seconds fromLocal(const LocalTime& lt);
Seconds fromUtc(const LocalTime& ut);
LocalTime makeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Minutes to add to local time to get UTC (UTC = local + bias), as the system's
// time-zone information gives it: standard bias and the daylight bias (usually -60).
int timeZoneBiasMinutes();
int daylightBiasMinutes();
// The bias in force at time t (standard bias plus daylight bias when daylight time applies).
int biasAtMinutes(Seconds t);

// strftime of local (or UTC) time.
std::string formatTime(const char* fmt, Seconds t, bool utc = false);
std::string formatTime(const char* fmt, const LocalTime& lt);

// OLE automation date: days since 1899-12-30 00:00, fraction is the time of day.
// These convert broken-down times without any zone.
double toOleDate(const LocalTime& t);
LocalTime fromOleDate(double d);
// Convenience: OLE date of the local time of t, and back.
double secondsToOleDate(Seconds t);
Seconds oleDateToSeconds(double d);

// Re-read the TZ environment variable (tests pin a zone with setenv + this).
void resetTimeZone();

} // namespace plat
