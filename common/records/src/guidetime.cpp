/*
 * Converts guide times, whole seconds counted from 1970, to calendar fields, local time and texts,
 * and reads fixed-position texts back. The guide-form texts and their parsers rest on
 * GuideTimeFields and GuideTimeFromFields, plain calendar arithmetic without a time zone. The
 * short and long display texts go through localTm instead, so they show local time. GuideNow is
 * the one source of the current time here, and tests can replace it.
 */
#include "records/guidetime.h"

#include "plat/base/testclock.h"

#include <atomic>
#include <clocale>
#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include "plat/base/text.h"

namespace {

constexpr int64_t kLastSecond = 253402300799;  // 9999-12-31 23:59:59: four-digit years only

// 0 means not pinned, so storing 0 releases the clock and guide time 0 itself cannot be pinned.
std::atomic<int64_t> g_pinnedNow{0};

// Rounds down where plain division rounds toward zero: floorDiv(-1, 12) is -1, not 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, which puts the leap day last: 1970-01-01 becomes year 1969,
    // day 306, and the final sum is 0.
    y -= m <= 2;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// A piece of text at a fixed position read as leading decimal digits (0 when none).
int fieldAt(const std::string& s, size_t pos, size_t len) {
    // substr throws for a position past the end, so a text that is too short is caught here.
    if (pos >= s.size()) return 0;
    long long v = plat::leadingInt(std::string_view(s).substr(pos, len));
    return static_cast<int>(v);
}

locale_t userTimeLocale() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
        // When the environment names a locale that cannot be opened, the C formats are used.
        return l ? l : newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    }();
    return loc;
}

locale_t cLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

std::string strftimeIn(locale_t loc, const std::string& fmt, const struct tm& tm) {
    char buf[256];
    // strftime_l returns 0 when the result does not fit the buffer, which gives an empty text.
    size_t n = strftime_l(buf, sizeof buf, fmt.c_str(), &tm, loc);
    return std::string(buf, n);
}

bool localTm(GuideTime t, struct tm& out) {
    if (t < 0 || t > kLastSecond) return false;
    time_t tt = static_cast<time_t>(GuideToSystemTime(t));
    return localtime_r(&tt, &out) != nullptr;
}

// The locale's time-of-day format, with its seconds removed when asked.
std::string timeFormat(bool withSeconds) {
    std::string f = nl_langinfo_l(T_FMT, userTimeLocale());
    if (f.empty()) f = "%H:%M:%S";
    if (withSeconds) return f;
    f = plat::replaceAll(f, "%r", "%I:%M %p");
    f = plat::replaceAll(f, "%T", "%H:%M");
    // The forms with a separator go first: removing the bare %S first would leave "%H:%M:" with a
    // stray colon.
    for (const char* s : {":%S", ".%S", "%S"}) f = plat::replaceAll(f, s, "");
    return plat::trim(f);
}

} // namespace

GuideFields GuideTimeFields(GuideTime t) {
    GuideFields f;
    if (t < 0 || t > kLastSecond) return f;
    int64_t days = floorDiv(t, 86400);
    int64_t secs = t - days * 86400;
    // civil_from_days
    int64_t z = days + 719468;
    // Reverses daysFromCivil on the same March-based years: day 0 gives era 4, yoe 369, doy 306
    // and mp 10, which is January, so the year moves up to 1970.
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    f.year = static_cast<int>(yoe + era * 400 + (m <= 2));
    f.month = static_cast<int>(m);
    f.day = static_cast<int>(d);
    f.hour = static_cast<int>(secs / 3600);
    f.minute = static_cast<int>(secs / 60 % 60);
    f.second = static_cast<int>(secs % 60);
    f.dayOfWeek = static_cast<int>((days + 4) % 7);  // 1970-01-01 was a Thursday; t >= 0 here
    f.valid = true;
    return f;
}

GuideTime GuideTimeFromFields(int year, int month, int day, int hour, int minute, int second) {
    // A month outside 1 to 12 carries into the year: month 13 of 2008 is January 2009, month 0 is
    // December 2007. Days are simply added, so 30 February 2008 becomes 1 March.
    int64_t y = year + floorDiv(int64_t(month) - 1, 12);
    int64_t m = int64_t(month) - 1 - floorDiv(int64_t(month) - 1, 12) * 12 + 1;
    int64_t t = (daysFromCivil(y, m, 1) + (int64_t(day) - 1)) * 86400 + int64_t(hour) * 3600 +
                int64_t(minute) * 60 + second;
    // Results before 1970 become -1. An empty text ends here too, since its fields all read as 0.
    return t < 0 ? -1 : t;
}

GuideTime GuideNow() {
    int64_t pinned = g_pinnedNow.load();
    if (pinned)
        return pinned;
    // Tests that span processes share one simulated clock.
    if (plat::testClockActive()) {
        const int64_t ms = plat::clockMilliseconds();
        // Rounds down for times before 1970 as well: -1500 ms gives -2, not -1.
        return SystemToGuideTime(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
    }
    return SystemToGuideTime(plat::now());
}

void SetGuideNowForTesting(GuideTime t) { g_pinnedNow = t; }

plat::LocalTime GuideToLocal(GuideTime t) { return plat::toLocal(GuideToSystemTime(t)); }

GuideTime LocalToGuide(const plat::LocalTime& lt) { return SystemToGuideTime(plat::fromLocal(lt)); }

std::string FormatGuideDateTime(GuideTime t) {
    GuideFields f = GuideTimeFields(t);
    return plat::strprintf("%04d%02d%02d %02d:%02d", f.year, f.month, f.day, f.hour, f.minute);
}

GuideTime ParseGuideDateTime(const std::string& s) {
    // Reads "20080307 20:30" by position; the characters at 8 and 11 are not checked, and seconds
    // are not part of the form.
    return GuideTimeFromFields(fieldAt(s, 0, 4), fieldAt(s, 4, 2), fieldAt(s, 6, 2),
                               fieldAt(s, 9, 2), fieldAt(s, 12, 2));
}

std::string FormatGuideDate(GuideTime t) {
    GuideFields f = GuideTimeFields(t);
    return plat::strprintf("%04d%02d%02d", f.year, f.month, f.day);
}

std::string FormatGuideClock(GuideTime t) {
    GuideFields f = GuideTimeFields(t);
    return plat::strprintf("%02d:%02d", f.hour, f.minute);
}

GuideTime ParseGuideDateAndClock(const std::string& date, const std::string& clock) {
    return GuideTimeFromFields(fieldAt(date, 0, 4), fieldAt(date, 4, 2), fieldAt(date, 6, 2),
                               fieldAt(clock, 0, 2), fieldAt(clock, 3, 2));
}

std::string FormatShortTime(GuideTime t) {
    struct tm tm;
    if (!localTm(t, tm)) return {};
    return strftimeIn(userTimeLocale(), timeFormat(false), tm);
}

std::string FormatLongTime(GuideTime t) {
    struct tm tm;
    if (!localTm(t, tm)) return {};
    return strftimeIn(userTimeLocale(), timeFormat(true), tm);
}

std::string FormatShortDate(GuideTime t) {
    struct tm tm;
    if (!localTm(t, tm)) return {};
    // Day and month names come from the C locale whatever the user's is, and the day has no
    // leading zero: "Fri, Mar 7".
    return plat::strprintf("%s %d", strftimeIn(cLocale(), "%a, %b", tm).c_str(), tm.tm_mday);
}

std::string FormatLocaleDate(int year, int month, int day) {
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > 31) return {};
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    // At noon no valid date can yield -1, so that value from timegm can only mean failure.
    tm.tm_hour = 12;
    const time_t t = timegm(&tm);  // fills the weekday and the day of the year
    // timegm moves 30 February on to 1 March; the changed day shows that the date does not exist.
    if (t == static_cast<time_t>(-1) || tm.tm_mday != day) return {};
    return strftimeIn(userTimeLocale(), "%x", tm);
}
