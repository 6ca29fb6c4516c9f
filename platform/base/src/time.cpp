#include "plat/base/time.h"

#include <chrono>
#include <cmath>

namespace plat {

Seconds now() { return static_cast<Seconds>(::time(nullptr)); }

int64_t nowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t monotonicMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

namespace {
LocalTime fromTm(const struct tm& tm) {
    LocalTime lt;
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    lt.dayOfWeek = tm.tm_wday;
    lt.dayOfYear = tm.tm_yday;
    lt.dst = tm.tm_isdst > 0;
    return lt;
}

struct tm toTm(const LocalTime& lt) {
    struct tm tm {};
    tm.tm_year = lt.year - 1900;
    tm.tm_mon = lt.month - 1;
    tm.tm_mday = lt.day;
    tm.tm_hour = lt.hour;
    tm.tm_min = lt.minute;
    tm.tm_sec = lt.second;
    tm.tm_wday = lt.dayOfWeek;
    tm.tm_yday = lt.dayOfYear;
    tm.tm_isdst = -1;
    return tm;
}

// Days from 1970-01-01 for a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
}  // namespace

LocalTime toLocal(Seconds t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    localtime_r(&tt, &tm);
    return fromTm(tm);
}

LocalTime toUtc(Seconds t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    gmtime_r(&tt, &tm);
    return fromTm(tm);
}

Seconds fromUtc(const LocalTime& ut) {
    return daysFromCivil(ut.year, static_cast<unsigned>(ut.month), static_cast<unsigned>(ut.day)) * 86400 +
           ut.hour * 3600 + ut.minute * 60 + ut.second;
}

namespace {

bool inRange(const LocalTime& lt) {
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return lt.month >= 1 && lt.month <= 12 && lt.day >= 1 && lt.day <= kDays[lt.month - 1] && lt.hour >= 0 &&
           lt.hour <= 23 && lt.minute >= 0 && lt.minute <= 59 && lt.second >= 0 && lt.second <= 59;
}

// The local time at t and its offset east of UTC; false when the system cannot say.
bool localAt(Seconds t, struct tm& tm) {
    const time_t tt = static_cast<time_t>(t);
    return localtime_r(&tt, &tm) != nullptr;
}

}  // namespace

Seconds fromLocal(const LocalTime& lt) {
    // mktime re-reads the zone on every call (without TZ set, that is a file status query
    // each time), which made it the largest cost of reading many dated records. A local time
    // in range whose offset is the same a day before and after is unambiguous: read as UTC
    // and moved by that offset it is the one answer mktime gives, confirmed by converting it
    // back. Anything near an offset change, out of range or not confirmed goes to mktime.
    constexpr Seconds kDay = 86400;
    if (inRange(lt)) {
        const Seconds asUtc = fromUtc(lt);
        struct tm at {}, before {}, after {};
        if (localAt(asUtc, at)) {
            const Seconds guess = asUtc - at.tm_gmtoff;
            if (localAt(guess, at) && at.tm_year + 1900 == lt.year && at.tm_mon + 1 == lt.month &&
                at.tm_mday == lt.day && at.tm_hour == lt.hour && at.tm_min == lt.minute && at.tm_sec == lt.second &&
                localAt(guess - 2 * kDay, before) && localAt(guess + 2 * kDay, after) &&
                before.tm_gmtoff == at.tm_gmtoff && after.tm_gmtoff == at.tm_gmtoff)
                return guess;
        }
    }
    struct tm tm = toTm(lt);
    return static_cast<Seconds>(mktime(&tm));
}

LocalTime makeTime(int year, int month, int day, int hour, int minute, int second) {
    LocalTime lt;
    lt.year = year;
    lt.month = month;
    lt.day = day;
    lt.hour = hour;
    lt.minute = minute;
    lt.second = second;
    // normalise the weekday and day of year
    int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    lt.dayOfWeek = static_cast<int>(((days % 7) + 11) % 7);
    lt.dayOfYear = static_cast<int>(days - daysFromCivil(year, 1, 1));
    return lt;
}

namespace {
// UTC offset east of Greenwich in seconds at t.
long gmtOffsetAt(Seconds t) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm {};
    localtime_r(&tt, &tm);
    return tm.tm_gmtoff;
}

// Standard and daylight offsets of this year: the smaller and the larger of January's and July's.
void yearOffsets(long& standard, long& daylight) {
    LocalTime nowLt = toLocal(now());
    long jan = gmtOffsetAt(fromUtc(makeTime(nowLt.year, 1, 1, 12)));
    long jul = gmtOffsetAt(fromUtc(makeTime(nowLt.year, 7, 1, 12)));
    standard = jan < jul ? jan : jul;
    daylight = jan < jul ? jul : jan;
}
}  // namespace

int timeZoneBiasMinutes() {
    long standard, daylight;
    yearOffsets(standard, daylight);
    return static_cast<int>(-standard / 60);
}

int daylightBiasMinutes() {
    long standard, daylight;
    yearOffsets(standard, daylight);
    return static_cast<int>(-(daylight - standard) / 60);
}

int biasAtMinutes(Seconds t) { return static_cast<int>(-gmtOffsetAt(t) / 60); }

std::string formatTime(const char* fmt, const LocalTime& lt) {
    struct tm tm = toTm(lt);
    tm.tm_isdst = lt.dst ? 1 : 0;
    char buf[512];
    size_t n = strftime(buf, sizeof buf, fmt, &tm);
    return std::string(buf, n);
}

std::string formatTime(const char* fmt, Seconds t, bool utc) {
    return formatTime(fmt, utc ? toUtc(t) : toLocal(t));
}

double toOleDate(const LocalTime& t) {
    int64_t days = daysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) +
                   25569;  // 1899-12-30 to 1970-01-01
    double frac = (t.hour * 3600.0 + t.minute * 60.0 + t.second + t.millisecond / 1000.0) / 86400.0;
    // OLE dates before day 0 keep the time of day as a positive fraction after the sign
    return days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
}

LocalTime fromOleDate(double d) {
    double whole = std::trunc(d);
    double frac = std::fabs(d - whole);
    int64_t ms = std::llround(frac * 86400000.0);
    int64_t days = static_cast<int64_t>(whole);
    if (ms >= 86400000) {
        ms -= 86400000;
        days += d >= 0 ? 1 : -1;
    }
    LocalTime u = toUtc((days - 25569) * 86400 + ms / 1000);
    u.millisecond = static_cast<int>(ms % 1000);
    u.dst = false;
    return u;
}

double secondsToOleDate(Seconds t) { return toOleDate(toLocal(t)); }

Seconds oleDateToSeconds(double d) { return fromLocal(fromOleDate(d)); }

void resetTimeZone() { tzset(); }

}  // namespace plat
